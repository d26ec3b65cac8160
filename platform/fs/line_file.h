// Files of lines that writers append to under a lock of their own, and whose
// torn last line (the bytes after the last line feed, left by a write cut
// short) the next writer cuts off before it appends: queue logs and event
// stream files. Their writers change a file in two ways only: they append,
// and they cut bytes after its last line feed. So a line feed, once in the
// file, stays, and so do the bytes before it.
//
// A reader that takes no lock relies on that and on nothing else, whatever
// one read returns: the system copies one read in batches of pages and may
// let a writer cut and append between two of them, so even a single read may
// join the start of a torn line to the rest of the record that replaced it.
// Every byte such a read returns was in the file at that offset at some
// moment, so a line feed it returns is in the file for good.
//
// The rule, kept in this one place: a reader reads only bytes that lie before
// a line feed it found before the read began (the settled point). No cut
// reaches such a read, so what it returns is what writers wrote. A pass
// finds the settled point by a look: the file's last line feed, searched for
// backwards from its end. When its reads reach that point it looks again,
// and it ends when a look finds no line past it; the bytes from there to the
// file's end are its torn tail, as that look found them. A writer that
// appends without pause therefore keeps a pass reading; a pass ends once
// writers pause.
//
// A look reads the file backwards from its end in pieces, the first of
// kLookFirstRead bytes: one read for a file that ends with a line feed, and
// the whole torn tail for one that does not. So that a torn tail is read once
// however many passes a process makes over the file, a look is served from
// the process's last look at the file while its stamp (identity, length,
// modification and change times) is as it was. That relies on the times
// moving with every change, the change time included: a tool may set the
// modification time back (utimensat), but none sets the change time, which
// the system moves with every change. A file system that reports the change
// time as a copy of the modification time (a FUSE mount told to) does not
// keep that: after a change of the same length whose modification time a
// tool then sets back, a reader is served the look from before until the
// file changes again (a waiting `subscribe` misses the record until it times
// out). A writer is not affected: it takes no remembered look.
//
// The times are kept to the file system's tick, a whole second or two on some
// (FAT, ext4 with small inodes, a file system shared over the network), and a
// writer within the same tick could change the file and leave them as they
// were; so a look is remembered only when the file's last change lies further
// back than the coarsest such tick (kCoarsestTickSeconds), and any change after the
// look then bears later times. That holds while the file system stamps times
// from a clock that does not lag this machine's by more than that: not on a
// network file system whose server's clock does.
//
// A writer decides only on what it read under its lock: while the process
// holds a writers' lock (WritersHold), no look is served from memory or
// remembered, whichever thread makes it, and taking one forgets those
// remembered before. A verb whose passes want the file at one moment takes
// one look and gives every pass its settled point (`until`).
//
// Outside the rule: a writer that cuts a file under a line feed (a rotation
// that truncates the file in place). A read then finds the file shorter than
// a settled point; the pass ends there, and what it handed out may end with a
// piece of a line that was cut. A pass that looks takes its torn tail as the
// span up to the length its last look found, bytes no longer in the file; a
// pass given `until` reports none (see LinePieces::torn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <time.h>

#include "platform/fs/error.h"
#include "platform/fs/file.h"
#include "platform/memory/growing_block.h"

namespace qm::fs {

class ReadAhead;

// The coarsest tick of the file systems covered: FAT keeps its times to two
// seconds. A look is remembered only when the file's last change lies further
// back than this before the look began.
inline constexpr std::int64_t kCoarsestTickSeconds = 2;

// The bytes a look reads first, back from the file's end: enough for the last
// line feed of most files, and little more than one page.
inline constexpr std::uint64_t kLookFirstRead = 4 * 1024;

// The offset just past the last line feed of the file before `end`, or
// `floor` when there is none at or after `floor`: read backwards in pieces,
// so a long torn tail costs only itself. For writers, which hold the lock,
// and for looks.
std::expected<std::uint64_t, FsError> last_line_end(const File& file, std::uint64_t end, std::uint64_t floor = 0);

// What a look at a file of lines found, for a pass from a line start `from`.
struct LineLook {
  // Bytes before this offset, and after `from`, every later read finds as
  // writers wrote them: just past the file's last line feed, or `from` when
  // none lies after it.
  std::uint64_t settled = 0;
  // The file's length at the look; [settled, size) held no line feed then.
  std::uint64_t size = 0;
};

// Looks at the file for a pass from `from`, a line start (0, or just past a
// line feed a read has returned). `tail`, when given, receives the bytes
// [settled, size) as the look read them.
std::expected<LineLook, FsError> look(const File& file, std::uint64_t from, std::string* tail = nullptr);

// Lives while the process holds a writers' lock on a file of lines: taken
// as the lock is taken and let go once it is. While any lives, no look of the
// process, on any thread, is served from memory or remembered; taking one
// forgets every look remembered before, and a look begun before is not
// remembered either. So a writer decides only on what it read under its lock.
class WritersHold {
 public:
  WritersHold();
  ~WritersHold();
  WritersHold(WritersHold&& other) noexcept;
  WritersHold& operator=(WritersHold&&) = delete;

 private:
  bool held_ = true;
};

// For tests of looks on file systems with coarser times, or at a later moment:
// `stat`, when set, may change what fstat told of a file (round its times to
// whole seconds, say); `clock`, when set, stands in for the clock that looks
// compare a file's times with. Unset by default.
struct LookHooks {
  void (*stat)(const File& file, struct stat& st, void* context) = nullptr;
  timespec (*clock)(void* context) = nullptr;
  void* context = nullptr;
};
void set_look_hooks(LookHooks hooks);

// A pass over a file of lines from `from` (a line start) that hands out its
// whole lines in pieces, by the rule above. Each piece ends with a line feed;
// a line longer than one read is joined in a buffer of its own. Pieces are
// read on the caller's thread into one reused buffer, or, for a long run of
// settled bytes, ahead on threads of their own (ReadAhead).
class LinePieces {
 public:
  struct Options {
    std::size_t piece = 256 * 1024;  // bytes a read asks for, at least 1
    // Read ahead when at least this many settled bytes lie before the reads
    // (0: always; the largest value: never).
    std::uint64_t read_ahead_at = ~std::uint64_t{0};
    std::size_t readers = 1;
    // Pieces in the ring of a pass that reads ahead alone, and of one that
    // starts while another pass of the process reads ahead.
    std::size_t depth = 8;
    std::size_t depth_beside = 4;
    // A line end the caller has seen (just past a line feed), which the pass
    // reads no further than and needs no look for; none: to the file's end.
    std::optional<std::uint64_t> until;
  };
  struct Piece {
    std::string_view lines;   // whole lines, each with its line feed; empty at the end
    std::uint64_t offset = 0;  // of `lines`' first byte in the file
  };

  LinePieces(const File& file, std::uint64_t from, Options options);
  ~LinePieces();
  LinePieces(LinePieces&&) noexcept;
  LinePieces& operator=(LinePieces&&) = delete;

  // The next piece: valid until the next call. Empty once the pass ends,
  // and then again. Failure: "read" with the file's path.
  std::expected<Piece, FsError> next();

  // Once the pass has ended: the torn tail [begin, end) past its last line,
  // as its last look found it; none when the file ended with a line feed, and
  // none for a pass given `until`, which makes no look: it stops at `until`
  // or, when the file was cut under it, where the file ends.
  struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  std::optional<Span> torn() const;

 private:
  struct Ahead;
  // Moves the settled point on, looking again at the file; false when the
  // pass has nothing more to read.
  std::expected<bool, FsError> settle_more();
  // The pass ends; bytes from `unfinished` to the file's length at the last
  // look, if any, are its torn tail.
  void finish(std::uint64_t unfinished);
  // The next piece of the run of settled bytes in hand; empty when the run
  // is read.
  std::expected<Piece, FsError> next_in_buffer();
  std::expected<Piece, FsError> next_reading_ahead();

  const File* file_;
  Options options_;
  std::uint64_t offset_;   // of the next byte to read
  std::uint64_t settled_;  // reads stay before it
  std::uint64_t size_;     // the file's length at the last look
  bool until_taken_ = false;  // the settled point `until` gives is in use
  bool ended_ = false;
  std::optional<Span> torn_;  // set as the pass ends
  // A line that needs more memory than the system has: a failed read.
  FsError no_memory() const;
  // Appends `bytes` to the line that pieces left unfinished.
  bool carry(std::string_view bytes);

  // On the caller's thread: the buffer holds the bytes from `base_` to
  // `offset_`; the first `handed_` were handed out by the last piece, and the
  // rest are an unfinished line.
  bool in_buffer_ = false;
  memory::GrowingBlock buffer_;
  std::size_t filled_ = 0;
  std::size_t handed_ = 0;
  std::uint64_t base_;
  // Reading ahead: the reader of the run in hand, the rest of its last piece
  // (from `rest_at_`), and a line that pieces left unfinished (`carried_`
  // bytes from `carry_at_`), handed out last when `carry_out_`.
  std::unique_ptr<Ahead> ahead_;
  std::string_view rest_;
  std::uint64_t rest_at_ = 0;
  memory::GrowingBlock carry_;
  std::size_t carried_ = 0;
  std::uint64_t carry_at_ = 0;
  bool carry_out_ = false;
};

// The whole file, read without a lock by the rule above, into one buffer
// (backed by large pages where the system allows): its lines as writers wrote
// them, then the torn tail, if any, as the last look found it. Unless a look
// is served from memory, a torn tail is read twice: by the first look, and by
// the look that finds no line after the lines read.
std::expected<std::string, FsError> read_lines(const File& file);

}  // namespace qm::fs
