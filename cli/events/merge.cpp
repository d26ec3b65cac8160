// The body of `events merge`, once per vocabulary.
#include "cli/events/merge.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/events/envelope_line.h"
#include "cli/events/stream_lines.h"
#include "cli/lib/payload_input.h"
#include "core/filter/filter_reader.h"
#include "platform/fs/file.h"

namespace qm::events {
namespace {

template <class V>
struct Gathered {
  std::vector<envelope::Envelope<V>> envelopes;  // files in command-line order, lines in order
  std::string torn_notices;
  std::string bad_line_notices;
  std::size_t input_bytes = 0;
};

template <class V>
std::expected<Gathered<V>, cli::CliError> gather(const std::vector<std::filesystem::path>& files) {
  Gathered<V> g;
  std::vector<BadLine> bad_lines;
  for (const std::filesystem::path& path : files) {
    const std::string shown = cli::display_path(path);
    auto content = fs::read_file(path.string());
    if (!content) {
      return std::unexpected(
          cli::CliError::invocation(fmt::format("cannot read {}: {}", shown, content.error().system_text())));
    }
    g.input_bytes += content->size();
    bad_lines.clear();
    if (auto torn = read_stream_lines<V>(*content, g.envelopes, bad_lines)) {
      g.torn_notices += fmt::format(
          "quillmere: {} ends in a torn record of {} bytes at byte {}; it was left for its writer to finish\n", shown,
          torn->length, torn->offset);
    }
    for (const BadLine& bad : bad_lines) {
      g.bad_line_notices +=
          fmt::format("quillmere: {} has a line at byte {} that is not an envelope: {}\n", shown, bad.offset, bad.reason);
    }
  }
  return g;
}

// An envelope's merge key beside its place in the gathered list: sorting
// these small records keeps the envelopes where they are.
struct MergeKey {
  std::string_view ts;
  std::string_view stream;
  std::uint64_t seq;
  std::size_t index;
};

// `ts`, then `stream`, as bytes; then `seq` as a number.
bool merge_before(const MergeKey& a, const MergeKey& b) {
  if (int c = a.ts.compare(b.ts); c != 0) return c < 0;
  if (int c = a.stream.compare(b.stream); c != 0) return c < 0;
  return a.seq < b.seq;
}

template <class V>
cli::VerbResult merge_over(const cli::EventsMerge& args, cli::VerbContext& context) {
  filter::Filter<V> filter;
  if (args.filter) {
    auto read = filter::read_event_filter<V>(*args.filter);
    if (!read) return std::unexpected(cli::CliError::invocation(std::move(read.error())));
    filter = std::move(*read);
  }

  auto gathered = gather<V>(args.files);
  if (!gathered) return std::unexpected(std::move(gathered.error()));

  // Stable, so equal keys keep file order and then line order.
  const auto& envelopes = gathered->envelopes;
  std::vector<MergeKey> order;
  order.reserve(envelopes.size());
  for (std::size_t i = 0; i < envelopes.size(); ++i) {
    order.push_back({envelopes[i].ts, envelopes[i].stream, envelopes[i].seq, i});
  }
  std::stable_sort(order.begin(), order.end(), merge_before);

  const std::string notices = gathered->torn_notices + gathered->bad_line_notices;
  // Notices are best effort: a standard error that cannot be written does not stop the merge.
  if (!notices.empty()) (void)context.env.write_stderr(notices);

  std::string rendered;
  rendered.reserve(gathered->input_bytes);
  for (const MergeKey& key : order) {
    const envelope::Envelope<V>& e = envelopes[key.index];
    if (!filter::filter_admits(filter, e.source, e.kind, e.dimensions, e.labels)) continue;
    append_envelope_line(rendered, args.format, e);
  }
  if (rendered.empty()) return {};
  return cli::write_stdout(context.out, rendered);
}

}  // namespace

cli::VerbResult run_merge(Vocabulary vocabulary, const cli::EventsMerge& args, cli::VerbContext& context) {
  if (vocabulary == Vocabulary::Open) return merge_over<envelope::OpenVocabulary>(args, context);
  return merge_over<agent::Agent>(args, context);
}

}  // namespace qm::events
