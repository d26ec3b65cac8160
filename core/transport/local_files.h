// The files of a local transport directory and the steps shared by its
// operations: paths, the per-queue lock, the repair of a torn tail, reading
// and splitting a log, appending under a held lock, and atomic replacement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport/transport.h"
#include "platform/env/env.h"
#include "platform/fs/file.h"
#include "platform/fs/line_file.h"
#include "platform/fs/replace.h"

namespace qm::transport::local {

// Every file of the directory is opened through here. A symbolic link in its
// place is refused, so a planted link cannot carry a write or a cut outside
// the directory; so is anything but a regular file, without waiting, since a
// named pipe would hold the open until someone came to its other end. The
// directory itself may be reached through a link.
std::expected<fs::File, fs::FsError> open_file(const std::string& path, fs::OpenOptions options);
// A file of the directory read whole through `open_file`; failures, opening
// included, are "read".
std::expected<std::string, fs::FsError> read_file(const std::string& path);

std::string log_path(const std::string& dir, const QueueName& queue);   // "{}.jsonl"
std::string torn_log_path(const std::string& dir, const QueueName& queue);  // "{}.jsonl.torn"
// "{}-cursor.json" for the default consumer, "{}-cursor.{}.json" otherwise.
std::string cursor_file_name(const QueueName& queue, const ConsumerName& consumer);
std::string cursor_path(const std::string& dir, const QueueName& queue, const ConsumerName& consumer);

// The longest file name a queue's files take for one consumer: the staging
// file of its cursor, with room for any process id and counter (see
// `write_atomically`). No other file of the queue has a longer name.
std::size_t longest_file_name(const QueueName& queue, const ConsumerName& consumer);

// Whether a failure to open a file says there is no such file: it is missing,
// or its name is longer than any the file system holds.
bool names_no_file(const fs::FsError& error);

// A queue's lock, held while this lives. Meanwhile no look of the process is
// served from memory or remembered, and those remembered before are
// forgotten (fs::WritersHold): what the holder decides (the next id, the fold
// before a push) rests only on what it reads under the lock, whichever thread
// of the process looks meanwhile.
struct QueueLock {
  fs::WritersHold looks;  // let go after the file, whose closing releases the lock
  fs::File file;
};
// Opens ".lock/{queue}.lock" and takes its exclusive lock, waiting as long
// as it takes.
Result<QueueLock> lock_path(const std::string& dir, const QueueName& queue);

// Cuts a last line without its line feed off the open log and notes the
// repair, stamped with `env`'s wall clock, in the torn-record log. Reads only
// the last byte of a sound log.
Result<void> heal_torn_tail(const std::string& dir, const QueueName& queue, fs::File& log, Env& env);

// The log opened for reading, with its length, once `at` is found to lie
// within it on a record boundary (PastEnd, NotABoundary otherwise). No file
// when the log does not exist, which reads as empty.
struct CheckedLog {
  std::optional<fs::File> file;
  std::uint64_t size = 0;
};
Result<CheckedLog> open_log_at(const std::string& dir, const QueueName& queue, Position at);
// The same checks of `at` on a log already open; its length.
Result<std::uint64_t> check_log_at(const QueueName& queue, const fs::File& log, Position at);

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;  // of the content, before its line feed
};
struct Split {
  std::vector<Span> records;
  std::optional<Span> torn;
};
// Whole records (lines holding a byte that is not white space) and the torn
// rest after the last line feed.
Split split_records(std::string_view bytes);

// Calls `visit` for each line after `from` with a line feed, oldest first,
// reading the file in bounded pieces to its end or until `visit` returns
// false. When the walk reaches the end, the bytes after the last line feed
// (offsets within the file) are the torn rest, if any, as the walk's last look
// found them. Every line visited is one writers wrote, whatever a writer that
// repairs a torn tail does meanwhile (fs::LinePieces, platform/fs/line_file.h).
struct Walked {
  std::optional<Span> torn;
};
// Lines are handed out of one buffer of `piece_bytes` bytes, reused for every read
// and grown only for a line longer than it; a line's bytes are valid until
// `visit` returns.
struct WalkedLine {
  std::string_view line;  // without its line feed
  std::uint64_t end = 0;  // the offset just after its line feed
  // The bytes read with the line, from its first byte to the last line feed
  // of the same piece. Lines of one piece share one buffer and one `piece`
  // number, so a visitor may search `ahead` once for several lines.
  std::string_view ahead;
  std::uint64_t piece = 0;
};
//
// A walk with at least `read_ahead_at` settled bytes after `from` (0: any
// walk) reads on a thread of its own, a few pieces ahead of `visit`
// (fs::ReadAhead), so that reading overlaps the visits; the lines, offsets
// and torn rest are the same. Walks may run side by side (a long log's two
// halves, and another log): one that starts while another reads ahead
// reads fewer pieces ahead. Its pieces are read into separate buffers, so a
// line that one read leaves unfinished is put together in a buffer of its
// own and comes as a piece of its own, its `ahead` ending with its line feed.
// Smaller walks read on the caller's thread, which costs no thread's start.
// `readers` threads read ahead (fs::ReadAhead::Options): one, as the visits
// of a walk cost at least as much as its reads, and a second reader then
// only adds a thread.
using LineVisitor = FunctionRef<bool(const WalkedLine&)>;
inline constexpr std::size_t kWalkPiece = 256 * 1024;
inline constexpr std::uint64_t kWalkReadAheadAt = 8 << 20;
inline constexpr std::size_t kWalkReaders = 1;
inline constexpr std::size_t kWalkDepthAlone = 8;
inline constexpr std::size_t kWalkDepthBeside = 4;
// A log this long is worth reading in two halves side by side.
inline constexpr std::uint64_t kHalvesAt = 16 << 20;
//
// With `until`, a line end the caller has seen, the walk reads no further
// than it, needs no look and has no torn rest (nor when the log was cut under
// it: the walk then ends where the log ends).
Result<Walked> walk_lines(const fs::File& log, std::uint64_t from, LineVisitor visit,
                          std::size_t piece_bytes = kWalkPiece, std::uint64_t read_ahead_at = kWalkReadAheadAt,
                          std::size_t readers = kWalkReaders, std::optional<std::uint64_t> until = std::nullopt);

// The first offset at or after `offset` and before `size` where a line of
// the open log starts (0, or just past a line feed), looked for within
// `most` bytes; none when there is none there.
Result<std::optional<std::uint64_t>> line_start_from(const fs::File& log, std::uint64_t offset, std::uint64_t size,
                                                     std::uint64_t most = 1 << 20);

// The records of the open log whose line feeds lie at or after `from` (a
// record boundary) and before `until`, counted in one reused buffer without
// copying a record, by the rule of a walk's. `until` is a record boundary
// the caller has seen, so no look at the log's end is needed, or the largest
// value for the whole log. Read ahead as a walk is when at least
// `read_ahead_at` bytes are to be read.
Result<std::uint64_t> count_records(const fs::File& log, std::uint64_t from, std::uint64_t until,
                                    std::uint64_t read_ahead_at = kWalkReadAheadAt);

// The offset just past the line feed of the open log's `n`-th record, or of
// its last one when it holds fewer than `n` (0 when it holds none, or `n` is
// 0), and how many records end there. With `until`, a line end the caller
// has seen, only records before it count.
struct RecordEnd {
  std::uint64_t end = 0;
  std::uint64_t records = 0;
};
Result<RecordEnd> record_end(const fs::File& log, std::uint64_t n, std::uint64_t read_ahead_at = kWalkReadAheadAt,
                             std::optional<std::uint64_t> until = std::nullopt);

// The append of a record under a lock the caller holds: check, open or
// create the log, repair its tail, write the record and its line feed.
Result<Position> append_locked(const std::string& dir, const QueueName& queue, std::string_view record, Env& env);

// Atomic replacement through "{target}.{pid}.{counter}.staging", flushed to
// the disk before the rename unless `flush` skips that.
Result<void> write_atomically(const std::string& target, std::string_view bytes,
                              fs::Flush flush = fs::Flush::ToDisk);

// Whether a line (without its line feed) holds a byte that is not white space.
bool is_record_line(std::string_view line);

}  // namespace qm::transport::local
