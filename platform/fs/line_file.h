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
//  - Bytes before a line feed that a read has returned are settled: every
//    later read finds them as they are.
//  - Bytes past the settled point are handed out only as a read made after
//    their last line feed was seen returns them (`read_settled`). That read
//    lies wholly before a line feed already in the file, so no cut reaches
//    it: what it returns is what writers wrote.
// A pass over such a file first finds where the file's last line feed stands
// (`settled_end`); the bytes before it, usually all but what writers append
// during the pass, are read once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/fs/error.h"
#include "platform/fs/file.h"

namespace qm::fs {

// The offset just past the last line feed of the file before `end`, or
// `floor` when there is none at or after `floor`: read backwards in pieces,
// so a long torn tail costs only itself.
std::expected<std::uint64_t, FsError> last_line_end(const File& file, std::uint64_t end, std::uint64_t floor = 0);

// Where the bytes from `from` (a line start) on that a pass may trust as it
// reads them end: just past the last line feed the file holds from `from` to
// `size`, its length as the caller just found it; `from` when there is none.
std::expected<std::uint64_t, FsError> settled_end(const File& file, std::uint64_t from, std::uint64_t size);

// Reads the file's bytes [begin, end) into `into`, where `begin` is a line
// start and `end` is just past a line feed that an earlier read returned,
// reading on after short reads. Returns how many bytes were read: fewer only
// when the file no longer reaches `end`, which only a writer that ignores
// the rules above brings about.
std::expected<std::size_t, FsError> read_settled(const File& file, std::uint64_t begin, std::uint64_t end, char* into);

// The whole file, read without a lock: every byte up to its last line feed is
// as writers wrote it; the bytes after it, if any, are the torn tail as the
// read found it. Read from the file's length into one buffer (backed by
// large pages where the system allows), which bytes appended meanwhile join.
std::expected<std::string, FsError> read_lines(const File& file);

}  // namespace qm::fs
