// The body of `events merge`, once per vocabulary: the filter settled and the
// files named, then the stream merge's notices and text printed.
#include "cli/events/merge.h"

#include <fmt/core.h>

#include <string>
#include <vector>

#include "agent/event/agent_canonical_line.h"
#include "cli/verb/payload_input.h"
#include "core/events/stream_merge.h"
#include "core/filter/filter_reader.h"
#include "core/stream/stream_file.h"

namespace qm::events {
namespace {

template <class V>
cli::VerbResult merge_over(const cli::EventsMerge& args, cli::VerbContext& context) {
  filter::Filter<V> filter;
  if (args.filter) {
    auto read = filter::read_event_filter<V>(*args.filter);
    if (!read) return std::unexpected(cli::CliError::invocation(std::move(read.error())));
    filter = std::move(*read);
  }
  std::vector<MergeFile> files;
  files.reserve(args.files.size());
  for (const std::filesystem::path& path : args.files) files.push_back({path.string(), cli::display_path(path)});
  const MergeFormat format = args.format == cli::OutputFormat::Text ? MergeFormat::Text : MergeFormat::Json;

  // The filter is a pure judgement of each envelope, so it is asked while
  // gathering: what it refuses is neither kept nor sorted.
  StreamMerge merge;
  if (auto gathered = merge.gather(files, filter, format); !gathered) {
    const UnreadFile& unread = gathered.error();
    return std::unexpected(cli::CliError::invocation(
        fmt::format("cannot read {}: {}", unread.shown, stream::stream_error_text(unread.error))));
  }

  // Notices are best effort: a standard error that cannot be written does not stop the merge.
  merge.print_notices([&](std::string_view text) { (void)context.env.write_stderr(text); });

  if (merge.empty()) return {};
  return cli::write_stdout(context.out, merge.render());
}

}  // namespace

cli::VerbResult run_merge(Vocabulary vocabulary, const cli::EventsMerge& args, cli::VerbContext& context) {
  if (vocabulary == Vocabulary::Open) return merge_over<envelope::OpenVocabulary>(args, context);
  return merge_over<agent::Agent>(args, context);
}

}  // namespace qm::events
