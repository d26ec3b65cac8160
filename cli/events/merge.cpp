// The body of `events merge`, once per vocabulary.
//
// Memory is the point of its shape: each file is read once into a buffer of
// its own length. Without a filter, in the `json` format, a line that is
// already in the writer's form (as every line a recorder wrote is) is its own
// rendering: it is kept as a place in that buffer and its key is taken from
// it, with no envelope built. Every other line is read as an envelope, judged
// by the filter and rendered; a rendering equal to the line is again kept as
// a place in the buffer, any other in an arena. What the sort holds per
// envelope is its key and where its rendering is, never the envelope's tree.
#include "cli/events/merge.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/events/canonical_line.h"
#include "cli/events/envelope_line.h"
#include "cli/events/notice_log.h"
#include "cli/events/stream_lines.h"
#include "cli/events/stream_read.h"
#include "cli/verb/payload_input.h"
#include "core/filter/filter_reader.h"
#include "core/stream/stream_file.h"
#include "platform/memory/large_pages.h"
#include "platform/text/line_feeds.h"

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
// a file's buffer or the arena. The key is laid out as a writer lays it out
// in a line, the stream id 12 bytes (`","stream":"`) after the end of the
// time stamp, so one pointer finds both. Lengths of the key's texts are 32
// bits, to keep an entry at 40 bytes; a longer text (4 GiB or more) is
// reached through a LongKey instead.
struct Entry {
  const char* key;
  const char* text;
  std::uint64_t text_length;
  std::uint64_t seq;
  std::uint32_t ts_length;  // kLongKey: `key` points at a LongKey
  std::uint32_t stream_length;
};

constexpr std::string_view kStreamGap = "\",\"stream\":\"";
constexpr std::uint32_t kLongKey = 0xffffffff;

struct LongKey {
  std::string_view ts;
  std::string_view stream;
};

std::string_view ts_of(const Entry& e) {
  if (e.ts_length == kLongKey) return reinterpret_cast<const LongKey*>(e.key)->ts;
  return {e.key, e.ts_length};
}

std::string_view stream_of(const Entry& e) {
  if (e.ts_length == kLongKey) return reinterpret_cast<const LongKey*>(e.key)->stream;
  return {e.key + e.ts_length + kStreamGap.size(), e.stream_length};
}

// The byte order of two texts (bytes unsigned, a proper prefix first), eight
// bytes a step and inline: the sort and the merge spend most of their
// comparisons here, on time stamps that differ only near their end.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      // As big-endian numbers, words compare as their bytes do.
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// `ts`, then `stream`, as bytes; then `seq` as a number.
int compare_keys(const Entry& a, const Entry& b) {
  if (int c = compare_bytes(ts_of(a), ts_of(b)); c != 0) return c;
  if (int c = compare_bytes(stream_of(a), stream_of(b)); c != 0) return c;
  return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
}

bool merge_before(const Entry& a, const Entry& b) { return compare_keys(a, b) < 0; }

struct Gathered {
  std::vector<std::string> contents;  // the files' bytes that entries point into
  TextArena arena;
  std::vector<std::unique_ptr<LongKey>> long_keys;
  // One run per file, in command-line order, each sized to its lines and
  // sorted stably on its own; the runs are then merged.
  std::vector<std::vector<Entry>> runs;
  std::string torn_notices;
  BadLineLog bad_lines;
  std::size_t output_bytes = 0;

  // `key` holds the time stamp at its start and the stream id after it, as
  // Entry says.
  Entry entry(const char* key, std::string_view ts, std::string_view stream, std::uint64_t seq,
              std::string_view text) {
    Entry e{key, text.data(), text.size(), seq, static_cast<std::uint32_t>(ts.size()),
            static_cast<std::uint32_t>(stream.size())};
    if (ts.size() >= kLongKey || stream.size() >= kLongKey) {
      long_keys.push_back(std::make_unique<LongKey>(LongKey{ts, stream}));
      e.key = reinterpret_cast<const char*>(long_keys.back().get());
      e.ts_length = kLongKey;
    }
    return e;
  }
};

// Where `text` stands inside `line` at `at`, when it does.
bool holds_at(std::string_view line, std::size_t at, std::string_view text) {
  return at <= line.size() && line.size() - at >= text.size() && std::memcmp(line.data() + at, text.data(), text.size()) == 0;
}

// Sorts one file's entries stably, so equal keys keep line order. A stream
// file is in time order up to the jitter of writers that stamp before they
// lock, so an insertion sort, which moves an entry only past greater ones and
// compares mostly neighbours, finishes most files in about one pass; a file
// that needs many moves is handed to the general stable sort part-way, which
// keeps equal keys in the order it finds them.
void sort_run(std::vector<Entry>& run) {
  const std::size_t budget = 8 * run.size() + 64;
  std::size_t moves = 0;
  for (std::size_t i = 1; i < run.size(); ++i) {
    if (!merge_before(run[i], run[i - 1])) continue;
    const Entry e = run[i];
    std::size_t j = i;
    do {
      run[j] = run[j - 1];
      --j;
      ++moves;
    } while (j > 0 && merge_before(e, run[j - 1]));
    run[j] = e;
    if (moves > budget) {
      std::stable_sort(run.begin(), run.end(), merge_before);
      return;
    }
  }
}

// Visits the entries of every run in merge order; among equal keys the run
// of the file named first goes first, so the whole is a stable sort of the
// gathered list.
template <class F>
void merge_runs(const std::vector<std::vector<Entry>>& runs, F&& visit) {
  std::vector<std::size_t> next(runs.size(), 0);
  // A heap of run numbers whose top is the run holding the smallest next entry.
  auto after = [&](std::size_t a, std::size_t b) {
    if (int c = compare_keys(runs[a][next[a]], runs[b][next[b]]); c != 0) return c > 0;
    return a > b;
  };
  std::vector<std::size_t> heap;
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (!runs[r].empty()) heap.push_back(r);
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    const std::size_t r = heap.back();
    visit(runs[r][next[r]]);
    if (++next[r] < runs[r].size()) {
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      heap.pop_back();
    }
  }
}

template <class V>
std::expected<void, cli::CliError> gather(const std::vector<std::filesystem::path>& files, const filter::Filter<V>& filter,
                                          cli::OutputFormat format, Gathered& g) {
  // Without a filter, a line in the writer's own form is admitted and is its
  // own `json` rendering: its key is taken from it and nothing is built.
  const bool as_written = format == cli::OutputFormat::Json && filter.include.empty() && filter.exclude.empty();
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
    std::vector<Entry>& run = g.runs.emplace_back();
    run.reserve(text::count_line_feeds(*content));
    memory::prefer_large_pages(run.data(), run.capacity() * sizeof(Entry));
    auto torn = split_stream_lines(*content, [&](std::uint64_t offset, std::string_view line) {
      if (auto refused = precheck_line(line)) {
        g.bad_lines.add(offset, *refused);
        return;
      }
      if (as_written) {
        if (auto key = canonical_line_key<V>(line)) {
          referenced = true;
          run.push_back(g.entry(key->ts.data(), key->ts, key->stream, key->seq, line));
          g.output_bytes += line.size() + 1;
          return;
        }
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
      // A key laid out in the arena as a line lays it out.
      auto stored_key = [&]() -> const char* {
        std::string key = e->ts;
        key += kStreamGap;
        key += e->stream;
        return g.arena.store(key).data();
      };
      if (rendered == line) {
        // The line is its own rendering: keep its place, and find the key in
        // it where the writer puts it (`{"v":N,"ts":"…","stream":"…"`).
        referenced = true;
        const std::size_t ts_at = line.find("\"ts\":\"") + 6;
        const std::size_t stream_at = ts_at + e->ts.size() + kStreamGap.size();
        const bool in_line = holds_at(line, ts_at, e->ts) && holds_at(line, ts_at + e->ts.size(), kStreamGap) &&
                             holds_at(line, stream_at, e->stream);
        const char* key = in_line ? line.data() + ts_at : stored_key();
        run.push_back(g.entry(key, {key, e->ts.size()}, {key + e->ts.size() + kStreamGap.size(), e->stream.size()},
                              e->seq, line));
      } else {
        const char* key = stored_key();
        run.push_back(g.entry(key, {key, e->ts.size()}, {key + e->ts.size() + kStreamGap.size(), e->stream.size()},
                              e->seq, g.arena.store(rendered)));
      }
      g.output_bytes += rendered.size() + 1;
    });
    run.shrink_to_fit();
    sort_run(run);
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

  // Notices are best effort: a standard error that cannot be written does not stop the merge.
  if (!gathered.torn_notices.empty() || !gathered.bad_lines.empty()) {
    if (!gathered.torn_notices.empty()) (void)context.env.write_stderr(gathered.torn_notices);
    gathered.bad_lines.print([&](std::string_view text) { (void)context.env.write_stderr(text); });
  }

  if (gathered.output_bytes == 0) return {};
  std::string rendered;
  rendered.resize_and_overwrite(gathered.output_bytes, [&](char* data, std::size_t size) {
    memory::prefer_large_pages(data, size);
    char* at = data;
    merge_runs(gathered.runs, [&](const Entry& e) {
      std::memcpy(at, e.text, e.text_length);
      at += e.text_length;
      *at++ = '\n';
    });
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
