// Merging stream files read without their writers' locks: every complete
// line of each file judged once, bad lines and torn tails kept as notices,
// the admitted envelopes put in `(ts, stream, seq)` order and rendered as one
// text.
//
// Memory is the point of its shape: each file is read once into a buffer of
// its own length. Without a filter, in the `json` format, a line that is
// already in the writer's form (as every line a recorder wrote is) is its own
// rendering: it is kept as a place in that buffer and its key is taken from
// it, with no envelope built. Every other line is read as an envelope, judged
// by the filter and rendered; a rendering equal to the line is again kept as
// a place in the buffer, any other in an arena. What the sort holds per
// envelope is its key and where its rendering is, never the envelope's tree.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/events/canonical_line.h"
#include "core/events/notice_log.h"
#include "core/events/stream_lines.h"
#include "core/events/stream_read.h"
#include "core/envelope/envelope.h"
#include "core/envelope/text_line.h"
#include "core/filter/filter.h"
#include "platform/fs/error.h"
#include "platform/memory/large_pages.h"
#include "platform/text/line_feeds.h"

namespace qm::events {

// A stream file to merge: the path it is read by, and how notices show it.
struct MergeFile {
  std::string path;
  std::string shown;
};

// How the admitted envelopes are rendered: compact JSON or their text line.
enum class MergeFormat { Json, Text };

// A file that could not be read. It stops the merge before anything is
// printed; the error's text is core/stream's stream_error_text.
struct UnreadFile {
  std::string shown;
  fs::FsError error;
};

class StreamMerge {
 public:
  // Reads every file whole, in order, and keeps the envelopes the filter
  // admits, rendered in `format`; stops at the first file that cannot be read.
  template <class V>
  std::expected<void, UnreadFile> gather(const std::vector<MergeFile>& files, const filter::Filter<V>& filter,
                                         MergeFormat format);

  // "quillmere: {path} ends in a torn record of {n} bytes at byte {offset};
  // it was left for its writer to finish" for each torn file, then the
  // bad-line notices (BadLineLog), handed to `write` in pieces.
  void print_notices(const std::function<void(std::string_view)>& write) const;

  // Whether any envelope was admitted.
  bool empty() const { return output_bytes_ == 0; }
  // The admitted envelopes in merge order, each rendering ending in a line
  // feed; among equal keys, files in the order gathered and lines in file
  // order. One text of exactly their size.
  std::string render() const;

 private:
  // An admitted envelope: its merge key and its rendering, both pointing
  // into a file's buffer or the arena. The key is laid out as a writer lays
  // it out in a line, the stream id 12 bytes (`","stream":"`) after the end
  // of the time stamp, so one pointer finds both. Lengths of the key's texts
  // are 32 bits, to keep an entry at 40 bytes; a longer text (4 GiB or more)
  // is reached through a LongKey instead.
  struct Entry {
    const char* key;
    const char* text;
    std::uint64_t text_length;
    std::uint64_t seq;
    std::uint32_t ts_length;  // kLongKey: `key` points at a LongKey
    std::uint32_t stream_length;
  };
  static constexpr std::string_view kStreamGap = "\",\"stream\":\"";
  static constexpr std::uint32_t kLongKey = 0xffffffff;
  struct LongKey {
    std::string_view ts;
    std::string_view stream;
  };

  // Text that must stay where it is once stored: blocks that are never moved.
  class TextArena {
   public:
    std::string_view store(std::string_view text);

   private:
    static constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
  };

  // `key` holds the time stamp at its start and the stream id after it, as
  // Entry says.
  Entry entry(const char* key, std::string_view ts, std::string_view stream, std::uint64_t seq,
              std::string_view text) {
    Entry e{key, text.data(), text.size(), seq, static_cast<std::uint32_t>(ts.size()),
            static_cast<std::uint32_t>(stream.size())};
    if (ts.size() >= kLongKey || stream.size() >= kLongKey) {
      long_keys_.push_back(std::make_unique<LongKey>(LongKey{ts, stream}));
      e.key = reinterpret_cast<const char*>(long_keys_.back().get());
      e.ts_length = kLongKey;
    }
    return e;
  }

  // Where `text` stands inside `line` at `at`, when it does.
  static bool holds_at(std::string_view line, std::size_t at, std::string_view text) {
    return at <= line.size() && line.size() - at >= text.size() &&
           std::memcmp(line.data() + at, text.data(), text.size()) == 0;
  }

  static std::string_view ts_of(const Entry& e);
  static std::string_view stream_of(const Entry& e);
  static int compare_keys(const Entry& a, const Entry& b);
  static bool merge_before(const Entry& a, const Entry& b) { return compare_keys(a, b) < 0; }
  static void sort_run(std::vector<Entry>& run);
  template <class F>
  void merge_runs(F&& visit) const;

  std::vector<std::string> contents_;  // the files' bytes that entries point into
  TextArena arena_;
  std::vector<std::unique_ptr<LongKey>> long_keys_;
  // One run per file, in the order gathered, each sized to its lines and
  // sorted stably on its own; the runs are then merged.
  std::vector<std::vector<Entry>> runs_;
  std::string torn_notices_;
  BadLineLog bad_lines_;
  std::size_t output_bytes_ = 0;
};

template <class V>
std::expected<void, UnreadFile> StreamMerge::gather(const std::vector<MergeFile>& files,
                                                    const filter::Filter<V>& filter, MergeFormat format) {
  // Without a filter, a line in the writer's own form is admitted and is its
  // own `json` rendering: its key is taken from it and nothing is built.
  const bool as_written = format == MergeFormat::Json && filter.include.empty() && filter.exclude.empty();
  std::string rendered;
  for (const MergeFile& file : files) {
    auto content = read_stream_file(file.path);
    if (!content) return std::unexpected(UnreadFile{file.shown, std::move(content.error())});
    bad_lines_.start_file(file.shown);
    bool referenced = false;
    std::vector<Entry>& run = runs_.emplace_back();
    run.reserve(text::count_line_feeds(*content));
    memory::prefer_large_pages(run.data(), run.capacity() * sizeof(Entry));
    auto torn = split_stream_lines(*content, [&](std::uint64_t offset, std::string_view line) {
      if (auto refused = precheck_line(line)) {
        bad_lines_.add(offset, *refused);
        return;
      }
      if (as_written) {
        if (auto key = canonical_line_key<V>(line)) {
          referenced = true;
          run.push_back(entry(key->ts.data(), key->ts, key->stream, key->seq, line));
          output_bytes_ += line.size() + 1;
          return;
        }
      }
      auto e = envelope::read_envelope<V>(line);
      if (!e) {
        bad_lines_.add(offset, e.error());
        return;
      }
      if (!filter::filter_admits(filter, e->source, e->kind, e->dimensions, e->labels)) return;
      rendered.clear();
      if (format == MergeFormat::Text) {
        envelope::render_envelope_text(rendered, *e);
      } else {
        envelope::write_envelope_json(rendered, *e);
      }
      // A key laid out in the arena as a line lays it out.
      auto stored_key = [&]() -> const char* {
        std::string key = e->ts;
        key += kStreamGap;
        key += e->stream;
        return arena_.store(key).data();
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
        run.push_back(entry(key, {key, e->ts.size()}, {key + e->ts.size() + kStreamGap.size(), e->stream.size()},
                            e->seq, line));
      } else {
        const char* key = stored_key();
        run.push_back(entry(key, {key, e->ts.size()}, {key + e->ts.size() + kStreamGap.size(), e->stream.size()},
                            e->seq, arena_.store(rendered)));
      }
      output_bytes_ += rendered.size() + 1;
    });
    run.shrink_to_fit();
    sort_run(run);
    if (torn) {
      torn_notices_ += fmt::format(
          "quillmere: {} ends in a torn record of {} bytes at byte {}; it was left for its writer to finish\n",
          file.shown, torn->length, torn->offset);
    }
    if (referenced) contents_.push_back(std::move(*content));
  }
  return {};
}

}  // namespace qm::events
