// Files of the local transport and the steps its operations share.
#include "core/transport/local_files.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/fs/line_file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/read_ahead.h"
#include "platform/fs/replace.h"
#include "platform/fs/staging.h"
#include "platform/text/line_feeds.h"
#include "platform/text/record_space.h"


namespace qm::transport::local {

std::expected<fs::File, fs::FsError> open_file(const std::string& path, fs::OpenOptions options) {
  return fs::open_plain(path, options);
}

std::expected<std::string, fs::FsError> read_file(const std::string& path) { return fs::read_plain_file(path); }

std::string log_path(const std::string& dir, const QueueName& queue) {
  return fs::join(dir, queue.text() + ".jsonl");
}

std::string torn_log_path(const std::string& dir, const QueueName& queue) {
  return fs::join(dir, queue.text() + ".jsonl.torn");
}

std::string cursor_file_name(const QueueName& queue, const ConsumerName& consumer) {
  if (consumer.is_default()) return queue.text() + "-cursor.json";
  return fmt::format("{}-cursor.{}.json", queue.text(), consumer.text());
}

std::string cursor_path(const std::string& dir, const QueueName& queue, const ConsumerName& consumer) {
  return fs::join(dir, cursor_file_name(queue, consumer));
}

namespace {

// What a staging name adds to its target's: ".{pid}.{counter}.staging" with a
// process id of up to 7 digits (Linux hands out none larger than 4194304) and
// a counter of up to 10, more replacements than one process makes.
constexpr std::size_t kStagingRoom = 1 + 7 + 1 + 10 + 8;

}  // namespace

std::size_t longest_file_name(const QueueName& queue, const ConsumerName& consumer) {
  return cursor_file_name(queue, consumer).size() + kStagingRoom;
}

bool names_no_file(const fs::FsError& error) { return error.not_found() || error.code == ENAMETOOLONG; }

Result<fs::File> lock_path(const std::string& dir, const QueueName& queue) {
  std::string lock_dir = fs::join(dir, ".lock");
  if (auto made = fs::create_directories(lock_dir); !made) return std::unexpected(TransportError::from(made.error()));
  auto file = open_file(fs::join(lock_dir, queue.text() + ".lock"), fs::OpenOptions::write_create());
  if (!file) return std::unexpected(TransportError::from(file.error()));
  if (auto locked = file->lock(fs::LockMode::Exclusive); !locked) {
    return std::unexpected(TransportError::from(locked.error()));
  }
  return std::move(*file);
}

namespace {

void note_repair(const std::string& dir, const QueueName& queue, std::uint64_t keep, std::uint64_t cut, Env& env) {
  std::string line = fmt::format("{{\"at\":\"{}\",\"offset\":{},\"bytes\":{},\"healed_by\":{}}}\n",
                                 clock::format_rfc3339_millis(env.now()), keep, cut, fs::process_id());
  // The repair stands even when it cannot be noted.
  if (auto torn = open_file(torn_log_path(dir, queue), fs::OpenOptions::append_create())) {
    (void)torn->write_all(line);
  }
}

}  // namespace

Result<void> heal_torn_tail(const std::string& dir, const QueueName& queue, fs::File& log, Env& env) {
  auto size = log.size();
  if (!size) return std::unexpected(TransportError::from(size.error()));
  if (*size == 0) return {};
  char last = 0;
  auto got = log.read_at(*size - 1, &last, 1);
  if (!got) return std::unexpected(TransportError::from(got.error()));
  if (*got == 1 && last == '\n') return {};
  auto keep = fs::last_line_end(log, *size);
  if (!keep) return std::unexpected(TransportError::from(keep.error()));
  if (auto cut = log.truncate(*keep); !cut) return std::unexpected(TransportError::from(cut.error()));
  note_repair(dir, queue, *keep, *size - *keep, env);
  return {};
}

Result<CheckedLog> open_log_at(const std::string& dir, const QueueName& queue, Position at) {
  std::uint64_t start = at.token();
  CheckedLog checked;
  auto log = open_file(log_path(dir, queue), fs::OpenOptions::reading());
  if (!log) {
    if (!names_no_file(log.error())) return std::unexpected(TransportError::from("read", log.error()));
  } else {
    auto size = log->size();
    if (!size) return std::unexpected(TransportError::from(size.error()));
    checked.size = *size;
    checked.file = std::move(*log);
  }
  if (start > checked.size) {
    return std::unexpected(TransportError::PastEnd{queue, at, Position::from_token(checked.size)});
  }
  if (start > 0) {
    char before = 0;
    auto got = checked.file->read_at(start - 1, &before, 1);
    if (!got) return std::unexpected(TransportError::from(got.error()));
    if (before != '\n') return std::unexpected(TransportError::NotABoundary{queue, at});
  }
  return checked;
}

namespace {

// Visits the lines of data[start, lines_end) as one piece, `lines_end` just
// past a line feed; the first line feed is looked for from `search` on.
// False when `visit` stopped the walk.
bool visit_lines(const char* data, std::size_t start, std::size_t search, std::size_t lines_end, std::uint64_t base,
                 std::uint64_t piece, LineVisitor visit) {
  return text::for_each_line_feed(std::string_view(data + search, lines_end - search), [&](std::size_t offset) {
    const std::size_t nl = search + offset;
    const WalkedLine walked{std::string_view(data + start, nl - start), base + nl + 1,
                            std::string_view(data + start, lines_end - start), piece};
    start = nl + 1;
    return visit(walked);
  });
}

// The log's bytes [begin, end) read again into `into`, `end` just past a line
// feed an earlier read returned: what a walk hands out past its settled point
// comes from here (see platform/fs/line_file.h). False when the log no longer
// reaches `end`: cut under a line feed, by no writer of ours.
Result<bool> read_lines_again(const fs::File& log, std::uint64_t begin, std::uint64_t end, char* into) {
  auto got = fs::read_settled(log, begin, end, into);
  if (!got) return std::unexpected(TransportError::from(got.error()));
  return *got == end - begin;
}

Result<bool> read_lines_again(const fs::File& log, std::uint64_t begin, std::uint64_t end, std::string& into) {
  into.resize(static_cast<std::size_t>(end - begin));
  return read_lines_again(log, begin, end, into.data());
}

// The walk on the caller's thread, in one buffer.
Result<Walked> walk_in_one_buffer(const fs::File& log, std::uint64_t from, std::uint64_t settled, LineVisitor visit,
                                  std::size_t piece_bytes) {
  std::size_t capacity = std::max<std::size_t>(piece_bytes, 1);
  // Allocated without zero-filling, and reused for every read of the walk.
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::uint64_t base = from;  // the file offset of buffer[0]
  std::size_t filled = 0;     // bytes of the buffer read, all of one unfinished line
  std::uint64_t piece = 0;    // reads so far
  for (;;) {
    auto got = log.read_at(base + filled, buffer.get() + filled, capacity - filled);
    if (!got) return std::unexpected(TransportError::from(got.error()));
    if (*got == 0) {
      Walked walked;
      if (filled > 0) walked.torn = Span{base, base + filled};
      return walked;
    }
    char* data = buffer.get();
    const std::size_t end = filled + *got;
    ++piece;
    // Past the last line feed of what the buffer holds: where `ahead` ends
    // and the unfinished line starts (0: the whole buffer is one).
    const void* last = memrchr(data + filled, '\n', end - filled);
    const std::size_t at = last == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
    if (at > 0) {
      // The first line feed is looked for past the bytes of the unfinished
      // line, and past the settled point in what is read again.
      std::size_t search = filled;
      if (base + at > settled) {
        const std::size_t again = static_cast<std::size_t>(std::max(base, settled) - base);
        auto read = read_lines_again(log, base + again, base + at, data + again);
        if (!read) return std::unexpected(read.error());
        if (!*read) {
          filled = 0;
          continue;
        }
        search = std::min(search, again);
        settled = base + at;
      }
      if (!visit_lines(data, 0, search, at, base, piece, visit)) return Walked{};
    }
    // Keep the unfinished line at the buffer's start; a line longer than
    // the buffer grows it.
    filled = end - at;
    if (at > 0) {
      std::memmove(buffer.get(), data + at, filled);
      base += at;
    } else if (filled == capacity) {
      capacity *= 2;
      std::unique_ptr<char[]> grown(new char[capacity]);
      std::memcpy(grown.get(), buffer.get(), filled);
      buffer = std::move(grown);
    }
  }
}

// Walks of this process reading ahead at this moment.
std::atomic<unsigned> walks_reading_ahead{0};

// The walk over pieces read ahead on another thread. Whole lines are handed
// out of the pieces they were read in; a line that a piece leaves unfinished
// is gathered in `carry` until a line feed ends it. Lines past the settled
// point are handed out of `again`, read once more.
Result<Walked> walk_reading_ahead(const fs::File& log, std::uint64_t from, std::uint64_t settled, LineVisitor visit,
                                  std::size_t piece_bytes, std::size_t readers) {
  // A walk alone has a ring of eight pieces, one large page, into which the
  // system copies fastest; one that starts while another runs has four, so
  // that walks side by side add less to the process's peak memory.
  struct Counted {
    Counted() : others(walks_reading_ahead.fetch_add(1, std::memory_order_relaxed)) {}
    ~Counted() { walks_reading_ahead.fetch_sub(1, std::memory_order_relaxed); }
    const unsigned others;
  } counted;
  const fs::ReadAhead::Options options{.piece = std::max<std::size_t>(piece_bytes, 1),
                                       .depth = counted.others == 0 ? kWalkDepthAlone : kWalkDepthBeside,
                                       .readers = readers};
  std::optional<fs::ReadAhead> reader;
  reader.emplace(log, from, options);
  std::string carry;
  std::string again;
  std::uint64_t base = from;  // the file offset of the piece in hand
  std::uint64_t piece = 0;    // pieces handed out so far
  for (;;) {
    auto got = reader->next();
    if (!got) return std::unexpected(TransportError::from(got.error()));
    const std::string_view bytes = *got;
    if (bytes.empty()) {
      Walked walked;
      if (!carry.empty()) walked.torn = Span{base - carry.size(), base};
      return walked;
    }
    const char* data = bytes.data();
    std::size_t at = 0;  // where the piece's first line of its own starts
    if (!carry.empty()) {
      const void* found = std::memchr(data, '\n', bytes.size());
      if (found == nullptr) {
        carry.append(bytes);
        base += bytes.size();
        continue;
      }
      at = static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
      const std::uint64_t line_start = base - carry.size();
      std::size_t search = carry.size();
      carry.append(data, at);
      if (base + at > settled) {
        const std::size_t kept = static_cast<std::size_t>(std::max(line_start, settled) - line_start);
        auto read = read_lines_again(log, line_start + kept, base + at, carry.data() + kept);
        if (!read) return std::unexpected(read.error());
        if (!*read) {
          reader.reset();
          reader.emplace(log, line_start, options);
          carry.clear();
          base = line_start;
          continue;
        }
        search = std::min(search, kept);
        settled = base + at;
      }
      if (!visit_lines(carry.data(), 0, search, carry.size(), line_start, ++piece, visit)) return Walked{};
      carry.clear();
    }
    const void* last = memrchr(data + at, '\n', bytes.size() - at);
    const std::size_t lines_end = last == nullptr ? at : static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
    if (lines_end > at) {
      // Lines before the settled point out of the piece; the rest read again.
      const std::size_t trusted = static_cast<std::size_t>(std::clamp(settled, base + at, base + lines_end) - base);
      if (trusted > at && !visit_lines(data, at, at, trusted, base, ++piece, visit)) return Walked{};
      if (trusted < lines_end) {
        auto read = read_lines_again(log, base + trusted, base + lines_end, again);
        if (!read) return std::unexpected(read.error());
        if (!*read) {
          reader.reset();
          reader.emplace(log, base + trusted, options);
          base += trusted;
          continue;
        }
        settled = base + lines_end;
        if (!visit_lines(again.data(), 0, 0, again.size(), base + trusted, ++piece, visit)) return Walked{};
      }
      at = lines_end;
    }
    carry.append(data + at, bytes.size() - at);
    base += bytes.size();
  }
}

// Whether a walk from `from` has enough to read to be worth a thread.
bool worth_reading_ahead(std::uint64_t size, std::uint64_t from, std::uint64_t read_ahead_at) {
  return read_ahead_at == 0 || (size > from && size - from >= read_ahead_at);
}

// Where the bytes a pass from `from` trusts as it reads them end, and whether
// it is worth reading ahead, from one look at the log's length.
struct PassStart {
  std::uint64_t settled = 0;
  bool ahead = false;
};
Result<PassStart> start_pass(const fs::File& log, std::uint64_t from, std::uint64_t read_ahead_at) {
  auto size = log.size();
  if (!size) return std::unexpected(TransportError::from(size.error()));
  auto settled = fs::settled_end(log, from, *size);
  if (!settled) return std::unexpected(TransportError::from(settled.error()));
  return PassStart{*settled, worth_reading_ahead(*size, from, read_ahead_at)};
}

}  // namespace

Result<Walked> walk_lines(const fs::File& log, std::uint64_t from, LineVisitor visit, std::size_t piece_bytes,
                          std::uint64_t read_ahead_at, std::size_t readers) {
  auto pass = start_pass(log, from, read_ahead_at);
  if (!pass) return std::unexpected(pass.error());
  if (pass->ahead) return walk_reading_ahead(log, from, pass->settled, visit, piece_bytes, readers);
  return walk_in_one_buffer(log, from, pass->settled, visit, piece_bytes);
}

namespace {

// Hands the open log's whole lines to `piece(bytes, offset)` in consecutive
// pieces, from `from` (a line start), until `piece` returns false or the log
// ends: read ahead on threads of their own (as a walk is) when at least
// `read_ahead_at` bytes lie after `from`, else in one reused buffer. Each
// piece ends with a line feed; the bytes after the last one are never handed
// out. A line that two reads split is handed out by itself, read again in
// one once its line feed is read; so is what lies past the settled point
// (see platform/fs/line_file.h).
Result<void> scan_log(const fs::File& log, std::uint64_t from, std::uint64_t read_ahead_at,
                      FunctionRef<bool(std::string_view, std::uint64_t)> piece) {
  constexpr std::size_t kPiece = kWalkPiece;  // the pieces a walk reads
  auto pass = start_pass(log, from, read_ahead_at);
  if (!pass) return std::unexpected(pass.error());
  std::uint64_t settled = pass->settled;
  // Counting a piece costs less than reading it: two threads read.
  const bool ahead = pass->ahead;
  std::optional<fs::ReadAhead> reader;
  std::unique_ptr<char[]> buffer;
  std::uint64_t offset = from;  // of the next piece read
  // Where a line that the pieces so far leave unfinished starts, if one does.
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::uint64_t split = kNone;
  auto read_from = [&](std::uint64_t at) {
    offset = at;
    split = kNone;
    if (!ahead) return;
    reader.reset();
    reader.emplace(log, at, fs::ReadAhead::Options{.piece = kPiece, .readers = 2});
  };
  if (ahead) {
    read_from(from);
  } else {
    buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  }
  std::string again;
  for (;;) {
    std::string_view bytes;
    if (ahead) {
      auto got = reader->next();
      if (!got) return std::unexpected(TransportError::from(got.error()));
      bytes = *got;
    } else {
      auto got = log.read_at(offset, buffer.get(), kPiece);
      if (!got) return std::unexpected(TransportError::from(got.error()));
      bytes = std::string_view(buffer.get(), *got);
    }
    if (bytes.empty()) return {};
    std::uint64_t at = offset;  // of `bytes`
    offset += bytes.size();
    if (split != kNone) {
      const void* found = std::memchr(bytes.data(), '\n', bytes.size());
      if (found == nullptr) continue;
      const std::size_t line_end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
      const std::uint64_t line_start = std::exchange(split, kNone);
      auto read = read_lines_again(log, line_start, at + line_end, again);
      if (!read) return std::unexpected(read.error());
      if (!*read) {
        read_from(line_start);
        continue;
      }
      settled = std::max(settled, at + line_end);
      if (!piece(again, line_start)) return {};
      bytes.remove_prefix(line_end);
      at += line_end;
    }
    const void* last = memrchr(bytes.data(), '\n', bytes.size());
    const std::size_t lines_end = last == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(last) - bytes.data()) + 1;
    if (lines_end > 0) {
      // Lines before the settled point out of the piece; the rest read again.
      const std::size_t trusted = static_cast<std::size_t>(std::clamp(settled, at, at + lines_end) - at);
      if (trusted > 0 && !piece(bytes.substr(0, trusted), at)) return {};
      if (trusted < lines_end) {
        auto read = read_lines_again(log, at + trusted, at + lines_end, again);
        if (!read) return std::unexpected(read.error());
        if (!*read) {
          read_from(at + trusted);
          continue;
        }
        settled = at + lines_end;
        if (!piece(again, at + trusted)) return {};
      }
    }
    if (lines_end < bytes.size()) split = at + lines_end;
  }
}

struct Found {
  std::uint64_t records = 0;          // counted before the one looked for
  std::optional<std::uint64_t> end;   // past the `n`-th record's line feed
};

// The end of the `n`-th record (n >= 1), or how many records there are.
Result<Found> find_record(const fs::File& log, std::uint64_t n, std::uint64_t read_ahead_at) {
  Found found;
  text::FilledLines lines;
  auto scanned = scan_log(log, 0, read_ahead_at, [&](std::string_view bytes, std::uint64_t offset) {
    const text::FilledLines before = lines;
    const std::uint64_t here = lines.count(bytes);
    if (found.records + here < n) {
      found.records += here;
      return true;
    }
    lines = before;
    found.end = offset + *lines.find(bytes, n - found.records);
    return false;
  });
  if (!scanned) return std::unexpected(scanned.error());
  return found;
}

}  // namespace

Result<std::optional<std::uint64_t>> line_start_from(const fs::File& log, std::uint64_t offset, std::uint64_t size,
                                                     std::uint64_t most) {
  if (offset == 0) return size > 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
  constexpr std::size_t kStep = 64 * 1024;
  auto buffer = std::make_unique_for_overwrite<char[]>(kStep);
  // From the byte before `offset`: a line starts just past a line feed.
  const std::uint64_t stop = std::min(size, offset + most);
  for (std::uint64_t at = offset - 1; at + 1 < stop;) {
    auto got = log.read_at(at, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kStep, stop - 1 - at)));
    if (!got) return std::unexpected(TransportError::from(got.error()));
    if (*got == 0) break;
    if (const void* nl = std::memchr(buffer.get(), '\n', *got)) {
      const std::uint64_t start = at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buffer.get()) + 1;
      return start < size ? std::optional<std::uint64_t>(start) : std::nullopt;
    }
    at += *got;
  }
  return std::optional<std::uint64_t>();
}

Result<std::uint64_t> count_records(const fs::File& log, std::uint64_t from, std::uint64_t until,
                                    std::uint64_t read_ahead_at) {
  std::uint64_t count = 0;
  text::FilledLines lines;
  // What lies after `until` is not counted: only what lies before it is worth a thread.
  const std::uint64_t worth = until - std::min(until, from) >= read_ahead_at ? read_ahead_at : ~std::uint64_t{0};
  auto scanned = scan_log(log, from, worth, [&](std::string_view bytes, std::uint64_t offset) {
    if (offset >= until) return false;
    count += lines.count(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), until - offset))));
    return true;
  });
  if (!scanned) return std::unexpected(scanned.error());
  return count;
}

Result<RecordEnd> record_end(const fs::File& log, std::uint64_t n, std::uint64_t read_ahead_at) {
  if (n == 0) return RecordEnd{};
  auto found = find_record(log, n, read_ahead_at);
  if (!found) return std::unexpected(found.error());
  if (found->end) return RecordEnd{*found->end, n};
  // Fewer records than `n`: the end of the last one.
  if (found->records == 0) return RecordEnd{};
  auto last = find_record(log, found->records, read_ahead_at);
  if (!last) return std::unexpected(last.error());
  if (!last->end) return RecordEnd{};  // cut short meanwhile
  return RecordEnd{*last->end, found->records};
}

bool is_record_line(std::string_view line) { return text::is_filled_line(line); }

Split split_records(std::string_view bytes) {
  Split split;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (found == nullptr) {
      split.torn = Span{at, bytes.size()};
      break;
    }
    std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (is_record_line(bytes.substr(at, nl - at))) split.records.push_back(Span{at, nl});
    at = nl + 1;
  }
  return split;
}

Result<Position> append_locked(const std::string& dir, const QueueName& queue, std::string_view record, Env& env) {
  if (auto checked = check_record(queue, record); !checked) return std::unexpected(checked.error());
  auto log = open_file(log_path(dir, queue), fs::OpenOptions::read_write_create());
  if (!log) return std::unexpected(TransportError::from(log.error()));
  if (auto healed = heal_torn_tail(dir, queue, *log, env); !healed) return std::unexpected(healed.error());
  auto end = log->seek_end();
  if (!end) return std::unexpected(TransportError::from(end.error()));
  // Record and line feed in one write, so a reader never sees them apart
  // unless the write itself is cut short.
  std::string line;
  line.reserve(record.size() + 1);
  line.append(record);
  line.push_back('\n');
  if (auto written = log->write_all(line); !written) {
    (void)log->truncate(*end);
    return std::unexpected(TransportError::from("append to", written.error()));
  }
  return Position::from_token(*end + line.size());
}

Result<void> write_atomically(const std::string& target, std::string_view bytes, fs::Flush flush) {
  static fs::StagingCounter counter;
  std::string staging = fs::staging_name(target, ".staging", counter);
  if (auto replaced = fs::replace_file(target, staging, bytes, flush); !replaced) {
    return std::unexpected(TransportError::from(replaced.error()));
  }
  return {};
}

}  // namespace qm::transport::local
