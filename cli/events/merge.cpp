// The body of `events merge`, once per vocabulary.
//
// Memory is the point of its shape: each file is read once into a buffer of
// its own length; each line is read as an envelope once, judged by the
// filter, and rendered; a rendering equal to the line itself (as every line a
// recorder wrote is, in the `json` format) is then kept as a place in that
// buffer, any other in an arena. What the sort holds per envelope is its key
// and where its rendering is, never the envelope's tree.
#include "cli/events/merge.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/events/envelope_line.h"
#include "cli/events/notice_log.h"
#include "cli/events/stream_lines.h"
#include "cli/events/stream_read.h"
#include "cli/lib/payload_input.h"
#include "core/filter/filter_reader.h"
#include "core/stream/stream_file.h"

namespace qm::events {
namespace {

// Text that must stay where it is once stored: blocks that are never moved.
class TextArena {
 public:
  std::string_view store(std::string_view text) {
    if (text.size() > left_) {
      const std::size_t size = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    std::memcpy(next_, text.data(), text.size());
    const std::string_view stored(next_, text.size());
    next_ += text.size();
    left_ -= text.size();
    return stored;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// An admitted envelope: its merge key and its rendering, both pointing into
// a file's buffer or the arena.
struct Entry {
  std::string_view ts;
  std::string_view stream;
  std::uint64_t seq;
  const char* text;
  std::size_t text_length;
};

// `ts`, then `stream`, as bytes; then `seq` as a number.
bool merge_before(const Entry& a, const Entry& b) {
  if (int c = a.ts.compare(b.ts); c != 0) return c < 0;
  if (int c = a.stream.compare(b.stream); c != 0) return c < 0;
  return a.seq < b.seq;
}

struct Gathered {
  std::vector<std::string> contents;  // the files' bytes that entries point into
  TextArena arena;
  std::vector<Entry> entries;  // files in command-line order, lines in order
  std::string torn_notices;
  BadLineLog bad_lines;
  std::size_t output_bytes = 0;
};

// Where `text` stands inside `line` at `at`, when it does.
bool holds_at(std::string_view line, std::size_t at, std::string_view text) {
  return at <= line.size() && line.size() - at >= text.size() && std::memcmp(line.data() + at, text.data(), text.size()) == 0;
}

template <class V>
std::expected<void, cli::CliError> gather(const std::vector<std::filesystem::path>& files, const filter::Filter<V>& filter,
                                          cli::OutputFormat format, Gathered& g) {
  std::string rendered;
  for (const std::filesystem::path& path : files) {
    const std::string shown = cli::display_path(path);
    auto content = read_stream_file(path.string());
    if (!content) {
      return std::unexpected(
          cli::CliError::invocation(fmt::format("cannot read {}: {}", shown, stream::stream_error_text(content.error()))));
    }
    g.bad_lines.start_file(shown);
    bool referenced = false;
    auto torn = split_stream_lines(*content, [&](std::uint64_t offset, std::string_view line) {
      if (auto refused = precheck_line(line)) {
        g.bad_lines.add(offset, *refused);
        return;
      }
      auto e = envelope::read_envelope<V>(line);
      if (!e) {
        g.bad_lines.add(offset, e.error());
        return;
      }
      if (!filter::filter_admits(filter, e->source, e->kind, e->dimensions, e->labels)) return;
      rendered.clear();
      append_envelope_line(rendered, format, *e);
      rendered.pop_back();  // the line feed goes in at output
      Entry entry{e->ts, e->stream, e->seq, nullptr, rendered.size()};
      if (rendered == line) {
        // The line is its own rendering: keep its place, and find the key in
        // it where the writer puts it (`{"v":N,"ts":"…","stream":"…"`).
        entry.text = line.data();
        referenced = true;
        const std::size_t ts_at = line.find("\"ts\":\"") + 6;
        const std::size_t stream_at = ts_at + e->ts.size() + 12;  // `","stream":"`
        entry.ts = holds_at(line, ts_at, e->ts) ? line.substr(ts_at, e->ts.size()) : g.arena.store(e->ts);
        entry.stream =
            holds_at(line, stream_at, e->stream) ? line.substr(stream_at, e->stream.size()) : g.arena.store(e->stream);
      } else {
        entry.text = g.arena.store(rendered).data();
        entry.ts = g.arena.store(e->ts);
        entry.stream = g.arena.store(e->stream);
      }
      g.output_bytes += rendered.size() + 1;
      g.entries.push_back(entry);
    });
    if (torn) {
      g.torn_notices += fmt::format(
          "quillmere: {} ends in a torn record of {} bytes at byte {}; it was left for its writer to finish\n", shown,
          torn->length, torn->offset);
    }
    if (referenced) g.contents.push_back(std::move(*content));
  }
  return {};
}

template <class V>
cli::VerbResult merge_over(const cli::EventsMerge& args, cli::VerbContext& context) {
  filter::Filter<V> filter;
  if (args.filter) {
    auto read = filter::read_event_filter<V>(*args.filter);
    if (!read) return std::unexpected(cli::CliError::invocation(std::move(read.error())));
    filter = std::move(*read);
  }

  // The filter is a pure judgement of each envelope, so it is asked while
  // gathering: what it refuses is neither kept nor sorted.
  Gathered gathered;
  if (auto ok = gather<V>(args.files, filter, args.format, gathered); !ok) return std::unexpected(std::move(ok.error()));

  // Stable, so equal keys keep file order and then line order.
  std::stable_sort(gathered.entries.begin(), gathered.entries.end(), merge_before);

  // Notices are best effort: a standard error that cannot be written does not stop the merge.
  if (!gathered.torn_notices.empty() || !gathered.bad_lines.empty()) {
    if (!gathered.torn_notices.empty()) (void)context.env.write_stderr(gathered.torn_notices);
    gathered.bad_lines.print([&](std::string_view text) { (void)context.env.write_stderr(text); });
  }

  if (gathered.entries.empty()) return {};
  std::string rendered;
  rendered.resize_and_overwrite(gathered.output_bytes, [&](char* data, std::size_t) {
    char* at = data;
    for (const Entry& e : gathered.entries) {
      std::memcpy(at, e.text, e.text_length);
      at += e.text_length;
      *at++ = '\n';
    }
    return static_cast<std::size_t>(at - data);
  });
  return cli::write_stdout(context.out, rendered);
}

}  // namespace

cli::VerbResult run_merge(Vocabulary vocabulary, const cli::EventsMerge& args, cli::VerbContext& context) {
  if (vocabulary == Vocabulary::Open) return merge_over<envelope::OpenVocabulary>(args, context);
  return merge_over<agent::Agent>(args, context);
}

}  // namespace qm::events
