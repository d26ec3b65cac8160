// Files of the local transport and the steps its operations share.
#include "core/transport/local_files.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <limits>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/fs/line_file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/replace.h"
#include "platform/fs/staging.h"
#include "platform/text/line_feeds.h"
#include "platform/text/record_space.h"


namespace qm::transport::local {

// Names, opens, reads, repairs and extends the files of a queue, whose log is a sequence of lines,
// each made whole by its line feed. A position is a byte offset, 0 or just past a line feed, so
// `check_log_at` can judge one by a single byte. Walks, counts and searches take whole-line pieces
// from `fs::LinePieces`, while `split_records` works on bytes already in memory. Writers call
// `lock_path` first and hold its result through `append_locked`, which repairs the tail before it
// writes. Failures of the file system come back as `TransportError` from the operations returning
// `Result`.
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

// The room is 27 bytes, so for queue "jobs" and the default consumer "jobs-cursor.json" (16 bytes)
// gives 43.
std::size_t longest_file_name(const QueueName& queue, const ConsumerName& consumer) {
  return cursor_file_name(queue, consumer).size() + kStagingRoom;
}

bool names_no_file(const fs::FsError& error) { return error.not_found() || error.code == ENAMETOOLONG; }

// The lock is on a file of its own, so it can be taken before the log exists and still holds when
// another file is renamed over the log.
Result<QueueLock> lock_path(const std::string& dir, const QueueName& queue) {
  std::string lock_dir = fs::join(dir, ".lock");
  if (auto made = fs::create_directories(lock_dir); !made) return std::unexpected(TransportError::from(made.error()));
  auto file = open_file(fs::join(lock_dir, queue.text() + ".lock"), fs::OpenOptions::write_create());
  if (!file) return std::unexpected(TransportError::from(file.error()));
  if (auto locked = file->lock(fs::LockMode::Exclusive); !locked) {
    return std::unexpected(TransportError::from(locked.error()));
  }
  // The hold begins only once the lock is granted, so looks remembered during the wait are
  // forgotten too.
  return QueueLock{fs::WritersHold(), std::move(*file)};
}

namespace {

// Notes where the cut was made and how long it was, not the bytes lost: a log of 23 bytes whose
// last line feed ends at 16 gives offset 16 and bytes 7.
void note_repair(const std::string& dir, const QueueName& queue, std::uint64_t keep, std::uint64_t cut, Env& env) {
  std::string line = fmt::format("{{\"at\":\"{}\",\"offset\":{},\"bytes\":{},\"healed_by\":{}}}\n",
                                 clock::format_rfc3339_millis(env.now()), keep, cut, fs::process_id());
  // The repair stands even when it cannot be noted.
  if (auto torn = open_file(torn_log_path(dir, queue), fs::OpenOptions::append_create())) {
    (void)torn->write_all(line);
  }
}

}  // namespace

// The caller must hold the queue's lock: without it, another writer's append in progress would
// look like a torn tail and be cut.
Result<void> heal_torn_tail(const std::string& dir, const QueueName& queue, fs::File& log, Env& env) {
  auto size = log.size();
  if (!size) return std::unexpected(TransportError::from(size.error()));
  // An empty log has no last byte, and `*size - 1` would wrap around.
  if (*size == 0) return {};
  char last = 0;
  auto got = log.read_at(*size - 1, &last, 1);
  if (!got) return std::unexpected(TransportError::from(got.error()));
  if (*got == 1 && last == '\n') return {};
  auto keep = fs::last_line_end(log, *size);
  if (!keep) return std::unexpected(TransportError::from(keep.error()));
  // The cut comes before the note, so a repair is noted only once it has been made.
  if (auto cut = log.truncate(*keep); !cut) return std::unexpected(TransportError::from(cut.error()));
  note_repair(dir, queue, *keep, *size - *keep, env);
  return {};
}

Result<CheckedLog> open_log_at(const std::string& dir, const QueueName& queue, Position at) {
  CheckedLog checked;
  auto log = open_file(log_path(dir, queue), fs::OpenOptions::reading());
  if (!log) {
    if (!names_no_file(log.error())) return std::unexpected(TransportError::from("read", log.error()));
    // A missing log reads as empty, so only position 0 lies within it.
    if (at.token() > 0) return std::unexpected(TransportError::PastEnd{queue, at, Position::from_token(0)});
    return checked;
  }
  auto size = check_log_at(queue, *log, at);
  if (!size) return std::unexpected(size.error());
  // The length is the one the check found; records appended later are not in it.
  checked.size = *size;
  checked.file = std::move(*log);
  return checked;
}

// For a log "ab\ncd\n", positions 0, 3 and 6 pass, 4 is NotABoundary and 7 is PastEnd.
Result<std::uint64_t> check_log_at(const QueueName& queue, const fs::File& log, Position at) {
  const std::uint64_t start = at.token();
  auto size = log.size();
  if (!size) return std::unexpected(TransportError::from(size.error()));
  if (start > *size) return std::unexpected(TransportError::PastEnd{queue, at, Position::from_token(*size)});
  if (start > 0) {
    // Starts as something other than a line feed, so a read that gets nothing, the log having been
    // cut since its size was taken, ends in NotABoundary.
    char before = 0;
    auto got = log.read_at(start - 1, &before, 1);
    if (!got) return std::unexpected(TransportError::from(got.error()));
    if (before != '\n') return std::unexpected(TransportError::NotABoundary{queue, at});
  }
  return *size;
}

namespace {

// Visits the lines of `lines`, which ends with a line feed, as one piece.
// False when `visit` stopped the walk.
bool visit_lines(std::string_view lines, std::uint64_t base, std::uint64_t piece, LineVisitor visit) {
  // Views made from the pointer: a line per call, where `substr`'s checks cost.
  const char* data = lines.data();
  const std::size_t size = lines.size();
  std::size_t start = 0;
  return text::for_each_line_feed(lines, [&](std::size_t nl) {
    // With "ab\ncd\n" at base 100, the first line is "ab" with end 103 and all six bytes ahead,
    // the second "cd" with end 106 and "cd\n" ahead. Blank lines are visited as well; leaving them
    // out is up to the visitor.
    const WalkedLine walked{std::string_view(data + start, nl - start), base + nl + 1,
                            std::string_view(data + start, size - start), piece};
    start = nl + 1;
    return visit(walked);
  });
}

}  // namespace

Result<Walked> walk_lines(const fs::File& log, std::uint64_t from, LineVisitor visit, std::size_t piece_bytes,
                          std::uint64_t read_ahead_at, std::size_t readers, std::optional<std::uint64_t> until) {
  fs::LinePieces pieces(log, from,
                        {.piece = piece_bytes,
                         .read_ahead_at = read_ahead_at,
                         .readers = readers,
                         .depth = kWalkDepthAlone,
                         .depth_beside = kWalkDepthBeside,
                         .until = until});
  // Numbered from 1, so 0, the default in `WalkedLine`, is not the number of any piece.
  for (std::uint64_t piece = 1;; ++piece) {
    auto got = pieces.next();
    if (!got) return std::unexpected(TransportError::from(got.error()));
    if (got->lines.empty()) break;
    // A walk the visitor stops succeeds without a torn rest, even if the log has one, since the
    // end was not reached.
    if (!visit_lines(got->lines, got->offset, piece, visit)) return Walked{};
  }
  Walked walked;
  if (auto torn = pieces.torn()) {
    walked.torn = Span{static_cast<std::size_t>(torn->begin), static_cast<std::size_t>(torn->end)};
  }
  return walked;
}

namespace {

// Hands the open log's whole lines to `piece(bytes, offset)` in consecutive
// pieces, from `from` (a line start), until `piece` returns false or the log
// ends, or, with `until`, a line end the caller has seen: read ahead on two
// threads (counting a piece costs less than reading it) when at least
// `read_ahead_at` bytes are to be read, else in one reused buffer.
Result<void> scan_log(const fs::File& log, std::uint64_t from, std::optional<std::uint64_t> until,
                      std::uint64_t read_ahead_at, FunctionRef<bool(std::string_view, std::uint64_t)> piece) {
  fs::LinePieces pieces(log, from,
                        {.piece = kWalkPiece, .read_ahead_at = read_ahead_at, .readers = 2, .depth_beside = 8,
                         .until = until});
  for (;;) {
    auto got = pieces.next();
    if (!got) return std::unexpected(TransportError::from(got.error()));
    // The end of the log and a stop by `piece` return the same, so a caller that must tell them
    // apart keeps its own state, as `find_record` does with `end`.
    if (got->lines.empty() || !piece(got->lines, got->offset)) return {};
  }
}

// When `end` is set, `records` covers only the pieces before the one holding the record, not n -
// 1; when it is not set, `records` is the total.
struct Found {
  std::uint64_t records = 0;          // counted before the one looked for
  std::optional<std::uint64_t> end;   // past the `n`-th record's line feed
};

// The end of the `n`-th record (n >= 1), or how many records there are.
Result<Found> find_record(const fs::File& log, std::uint64_t n, std::uint64_t read_ahead_at,
                          std::optional<std::uint64_t> until) {
  Found found;
  text::FilledLines lines;
  auto scanned = scan_log(log, 0, until, read_ahead_at, [&](std::string_view bytes, std::uint64_t offset) {
    // Copied before the count, so that `find` can go over the same piece from the state the count
    // began with.
    const text::FilledLines before = lines;
    const std::uint64_t here = lines.count(bytes);
    // Strictly less: a piece whose last record is the `n`-th already holds it.
    if (found.records + here < n) {
      found.records += here;
      return true;
    }
    lines = before;
    // With n = 5 and 3 records in earlier pieces, this looks for the second of the piece; adding
    // `offset` turns a place in the piece into one in the file.
    found.end = offset + *lines.find(bytes, n - found.records);
    return false;
  });
  if (!scanned) return std::unexpected(scanned.error());
  return found;
}

}  // namespace

Result<std::optional<std::uint64_t>> line_start_from(const fs::File& log, std::uint64_t offset, std::uint64_t size,
                                                     std::uint64_t most) {
  // Offset 0 has no byte before it to look at, and `offset - 1` would wrap around; a line starts
  // there if the log holds anything.
  if (offset == 0) return size > 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
  constexpr std::size_t kStep = 64 * 1024;
  auto buffer = std::make_unique_for_overwrite<char[]>(kStep);
  // From the byte before `offset`: a line starts just past a line feed.
  const std::uint64_t stop = std::min(size, offset + most);
  // The byte at `stop - 1` is not read, as a line feed there would start a line only at `stop`. In
  // "abcdef\nx" from 1, `most` 6 puts `stop` at 7 and misses the line feed at 6; `most` 7 finds it
  // and gives 7.
  for (std::uint64_t at = offset - 1; at + 1 < stop;) {
    auto got = log.read_at(at, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kStep, stop - 1 - at)));
    if (!got) return std::unexpected(TransportError::from(got.error()));
    // The log is now shorter than `size`; without this the loop would not advance.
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
  // One counter serves all pieces of the scan, in order.
  text::FilledLines lines;
  // The largest value means no known end, so the scan finds the log's end itself.
  const std::optional<std::uint64_t> seen =
      until == std::numeric_limits<std::uint64_t>::max() ? std::nullopt : std::optional<std::uint64_t>(until);
  auto scanned = scan_log(log, from, seen, read_ahead_at, [&](std::string_view bytes, std::uint64_t) {
    count += lines.count(bytes);
    return true;
  });
  if (!scanned) return std::unexpected(scanned.error());
  return count;
}

Result<RecordEnd> record_end(const fs::File& log, std::uint64_t n, std::uint64_t read_ahead_at,
                             std::optional<std::uint64_t> until) {
  if (n == 0) return RecordEnd{};
  auto found = find_record(log, n, read_ahead_at, until);
  if (!found) return std::unexpected(found.error());
  if (found->end) return RecordEnd{*found->end, n};
  // Fewer records than `n`: the end of the last one.
  if (found->records == 0) return RecordEnd{};
  // The first scan kept a count but no offset, so a second one starts over: for n = 10 in a log of
  // 3 records, it looks for the third and returns its end with 3.
  auto last = find_record(log, found->records, read_ahead_at, until);
  if (!last) return std::unexpected(last.error());
  if (!last->end) return RecordEnd{};  // cut short meanwhile
  return RecordEnd{*last->end, found->records};
}

bool is_record_line(std::string_view line) { return text::is_filled_line(line); }

// Spans are offsets into `bytes`. "ab\n\ncd" gives the record {0, 2}, nothing for the blank line,
// and torn {4, 6}. The torn rest is reported even when it is only white space.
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
  // Checked before the log is opened, so a refused record neither creates nor repairs it.
  if (auto checked = check_record(queue, record); !checked) return std::unexpected(checked.error());
  auto log = open_file(log_path(dir, queue), fs::OpenOptions::read_write_create());
  if (!log) return std::unexpected(TransportError::from(log.error()));
  // Without the repair, the new record would join the torn bytes in one line. The end is sought
  // afterwards because the cut may move it.
  if (auto healed = heal_torn_tail(dir, queue, *log, env); !healed) return std::unexpected(healed.error());
  auto end = log->seek_end();
  if (!end) return std::unexpected(TransportError::from(end.error()));
  // Record and line feed in one write, so a reader never sees them apart
  // unless the write itself is cut short.
  std::string line;
  line.reserve(record.size() + 1);
  line.append(record);
  line.push_back('\n');
  // A failed write may leave part of the line, which is cut back to the old end. Should that cut
  // fail too, the part has no line feed and the next append's `heal_torn_tail` removes it.
  if (auto written = log->write_all(line); !written) {
    (void)log->truncate(*end);
    return std::unexpected(TransportError::from("append to", written.error()));
  }
  // The offset just past the new line feed: a 7-byte record appended at 16 gives 24.
  return Position::from_token(*end + line.size());
}

Result<void> write_atomically(const std::string& target, std::string_view bytes, fs::Flush flush) {
  // Shared by all calls in the process, so that replacements of one target running at once do not
  // write to the same staging file.
  static fs::StagingCounter counter;
  std::string staging = fs::staging_name(target, ".staging", counter);
  if (auto replaced = fs::replace_file(target, staging, bytes, flush); !replaced) {
    return std::unexpected(TransportError::from(replaced.error()));
  }
  return {};
}

}  // namespace qm::transport::local
