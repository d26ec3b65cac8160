/*
 * Exercises files, locks, directories and atomic replacement against the real file system, and
 * checks both what succeeds and the exact words and codes of failures. Each test works in a
 * TempDir of its own, so the names it uses cannot collide with another test's. Most set up a state
 * on disk, act through the library, then look at the disk again by a separate call, so that a
 * wrong side effect shows as well as a wrong result. ASSERT guards a value that later lines
 * dereference, while EXPECT lets the test go on. Symbolic links and named pipes are made by direct
 * system calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/replace.h"
#include "platform/fs/temp_dir.h"

namespace qm::fs {
namespace {

// The flag belongs to the descriptor, hence F_GETFD; F_GETFL reads the status flags, such as
// O_NONBLOCK, that other tests check.
bool close_on_exec(const File& f) { return (::fcntl(f.fd(), F_GETFD) & FD_CLOEXEC) != 0; }

TEST(Files, FailuresNameTheOperationPathAndSystemError) {
  TempDir dir;
  // The parent directory is missing, not just the file. The message must still name the full path
  // that was asked for.
  auto missing = File::open(dir / "nope/x", OpenOptions::reading());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_EQ(missing.error().message(), "cannot open " + (dir / "nope/x") + ": No such file or directory");

  // Here the open is what fails, yet the word is "read": the whole-file helpers report the
  // caller's operation, where File::open says "open".
  auto read = read_file(dir / "absent");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "cannot read " + (dir / "absent") + ": No such file or directory");

  auto listed = list_directory(dir / "absent");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().operation, "list");
}

TEST(Files, WriteReadSeekTruncate) {
  TempDir dir;
  std::string path = dir / "f";
  ASSERT_TRUE(write_file(path, "hello\nworld"));
  EXPECT_EQ(*read_file(path), "hello\nworld");

  auto f = File::open(path, OpenOptions::read_write());
  ASSERT_TRUE(f);
  EXPECT_TRUE(close_on_exec(*f));
  EXPECT_EQ(*f->size(), 11u);
  char last = 0;
  // The text is 11 bytes, so offset 10 holds the final 'd'. A read at offset 11 is at the end and
  // succeeds with 0 bytes; it is not an error.
  EXPECT_EQ(*f->read_at(10, &last, 1), 1u);
  EXPECT_EQ(last, 'd');
  EXPECT_EQ(*f->read_at(11, &last, 1), 0u);
  ASSERT_TRUE(f->truncate(6));
  // Neither read_at nor truncate moves the offset, which is still 0 here. Without this seek the
  // write would land on "hello\n" and leave "there\n" alone in the file.
  EXPECT_EQ(*f->seek_end(), 6u);
  ASSERT_TRUE(f->write_all("there\n"));
  // The write left the offset at 12, the end, and read_to_end starts from the current offset, so
  // without going back it would add nothing.
  ASSERT_TRUE(f->seek(0));
  std::string all;
  ASSERT_TRUE(f->read_to_end(all));
  EXPECT_EQ(all, "hello\nthere\n");

  auto meta = metadata(path);
  ASSERT_TRUE(meta);
  // Six bytes kept by the cut and six written make 12, seen here through the path rather than the
  // open file.
  EXPECT_EQ(meta->size, 12u);
  EXPECT_TRUE(meta->is_regular);
  EXPECT_GT(meta->modified_seconds, 0);
}

// Reading to the end takes every byte whatever the size, after what the text
// already holds, from a regular file and from a pipe alike.
TEST(Files, ReadToEndTakesEveryByte) {
  TempDir dir;
  // The sizes sit on and just beside 4096 and 65536, where a loop reading in blocks of such a size
  // would most likely drop or repeat a byte, with the empty file and one of many blocks besides.
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 65536u, 65537u, 300000u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // The pattern repeats every 23 bytes, which divides no power of two. A lost block of 4096
    // bytes would shift the letters after it by two (4096 = 178 * 23 + 2), so the comparison
    // catches a misplaced block as well as a wrong length.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    ASSERT_TRUE(write_file(dir / "f", bytes));
    auto f = File::open(dir / "f", OpenOptions::reading());
    ASSERT_TRUE(f);
    std::string all = "kept";
    ASSERT_TRUE(f->read_to_end(all));
    EXPECT_EQ(all, "kept" + bytes);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe holds a limited number of bytes, so writing 300000 from this thread would block
    // before the reading began. The writer closes its end when done, since the reader sees the end
    // only once no writing end is open.
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fds[1]);
    });
    // Opening the /proc entry gives the File a descriptor of its own for the same pipe. The first
    // one is closed right after, which leaves the File as the sole holder of the reading end.
    auto pipe = File::open("/proc/self/fd/" + std::to_string(fds[0]), OpenOptions::reading());
    ::close(fds[0]);
    std::string piped;
    // The result is kept rather than asserted: an ASSERT would return from the test with the
    // thread still joinable, which terminates the process. Closing the reading end before the join
    // keeps a writer from waiting on a full pipe that nobody empties.
    const bool read = pipe && pipe->read_to_end(piped);
    if (pipe) pipe->close();
    writer.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(piped, bytes);
  }
}

TEST(Files, AppendModeWritesAtTheEnd) {
  TempDir dir;
  std::string path = dir / "log";
  for (const char* line : {"a\n", "b\n"}) {
    // Each round opens the file anew, with its offset at 0. Without append mode the second write
    // would replace "a\n" and the file would hold only "b\n".
    auto f = File::open(path, OpenOptions::append_create());
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write_all(line));
  }
  EXPECT_EQ(*read_file(path), "a\nb\n");
}

TEST(Locks, ExclusiveLockExcludesOtherHandlesOfTheSameProcess) {
  TempDir dir;
  std::string path = dir / "l.lock";
  // Two opens of one path make two open files, and the lock belongs to the open file. Locks owned
  // by the process, as classic POSIX record locks are, would not conflict here.
  auto a = File::open(path, OpenOptions::write_create());
  auto b = File::open(path, OpenOptions::write_create());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->lock(LockMode::Exclusive));
  // The dereferenced value is the answer "not granted"; being refused is a result of try_lock, not
  // a failure.
  EXPECT_FALSE(*b->try_lock(LockMode::Exclusive));
  EXPECT_FALSE(*b->try_lock(LockMode::Shared));
  a->close();
  EXPECT_TRUE(*b->try_lock(LockMode::Exclusive));
}

TEST(Locks, SharedLocksCoexistAndKeepWritersOut) {
  TempDir dir;
  std::string path = dir / "s.lock";
  // The writer comes first because it creates the file; the reading options do not.
  auto a = File::open(path, OpenOptions::write_create());
  auto b = File::open(path, OpenOptions::reading());
  auto c = File::open(path, OpenOptions::reading());
  ASSERT_TRUE(a && b && c);
  // A shared lock is taken through a descriptor opened for reading alone, so readers need no write
  // access to the lock file.
  ASSERT_TRUE(b->lock(LockMode::Shared));
  EXPECT_TRUE(*c->try_lock(LockMode::Shared));
  EXPECT_FALSE(*a->try_lock(LockMode::Exclusive));
}

TEST(Locks, ExcludeOtherProcessesAndGoWithTheHandle) {
  TempDir dir;
  std::string path = dir / "p.lock";
  auto held = File::open(path, OpenOptions::write_create());
  ASSERT_TRUE(held && held->lock(LockMode::Exclusive));
  // Tells whether another process can take the lock: exit code 0 when granted, 3 when refused or
  // when the open fails.
  auto probe = [&] {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child opens the path itself, because the descriptor it inherits shares the parent's
      // open file and with it the lock. It leaves by _exit so that no destructor copied from the
      // parent, the TempDir's included, runs in the child.
      auto f = File::open(path, OpenOptions::write_create());
      ::_exit(f && *f->try_lock(LockMode::Exclusive) ? 0 : 3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(probe(), 3);
  // The first child has been waited for, so its inherited copy of the descriptor is gone and this
  // close is the last one, which releases the lock.
  held->close();
  EXPECT_EQ(probe(), 0);
}

TEST(Directories, CreateWithParentsAndList) {
  TempDir dir;
  std::string deep = dir / "a/b/c";
  ASSERT_TRUE(create_directories(deep));
  ASSERT_TRUE(create_directories(deep));  // an existing directory is fine
  ASSERT_TRUE(write_file(dir / "a/file", "x"));

  auto listed = list_directory(dir / "a");
  ASSERT_TRUE(listed);
  // A directory is listed in no promised order, so the entries are sorted before they are checked
  // by position.
  std::sort(listed->begin(), listed->end(), [](auto& l, auto& r) { return l.name < r.name; });
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "b");
  EXPECT_TRUE((*listed)[0].is_directory);
  EXPECT_EQ((*listed)[1].name, "file");
  EXPECT_FALSE((*listed)[1].is_directory);

  // A regular file stands where a parent directory is needed. The error names the whole path asked
  // for, not the component that stopped it.
  auto over_file = create_directories(dir / "a/file/sub");
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().message(), "cannot create " + (dir / "a/file/sub") + ": Not a directory");
}

TEST(Replace, ReplacesWholeAndLeavesNoStagingFile) {
  TempDir dir;
  std::string target = dir / "doc.json";
  ASSERT_TRUE(replace_file(target, "old"));
  ASSERT_TRUE(replace_file(target, "new content"));
  EXPECT_EQ(*read_file(target), "new content");
  auto listed = list_directory(dir.path());
  // One entry in the whole directory shows that the staging file is gone under whatever name it
  // had.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "doc.json");
}

// Skipping the flush changes only what survives a crash of the machine: the
// target is replaced whole, nothing is left behind, and a link at the staging
// name is not written through.
TEST(Replace, WithoutFlushReplacesTheSameWay) {
  TempDir dir;
  std::string target = dir / "cache.json";
  std::string victim = dir / "victim";
  ASSERT_TRUE(write_file(victim, "keep me"));
  // The staging name starts out as a link to the victim. Opening it plainly for writing would
  // follow the link and overwrite "keep me".
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "stage").c_str()), 0);
  ASSERT_TRUE(replace_file(target, dir / "stage", "old", Flush::Skip));
  ASSERT_TRUE(replace_file(target, dir / "stage", "new content", Flush::Skip));
  EXPECT_EQ(*read_file(target), "new content");
  EXPECT_EQ(*read_file(victim), "keep me");
  EXPECT_FALSE(metadata(dir / "stage"));
  // What remains is the target and the victim.
  EXPECT_EQ(list_directory(dir.path())->size(), 2u);

  // The staging file is written before the target is touched, so its path is the one in the error.
  auto w = replace_file(dir / "t", dir / "no/such/dir/stage", "x", Flush::Skip);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "cannot write " + (dir / "no/such/dir/stage") + ": No such file or directory");

  // A target that is no regular file is renamed over as without the option.
  ASSERT_TRUE(create_directories(dir / "is-a-dir/inner"));
  auto r = replace_file(dir / "is-a-dir", dir / "stage", "x", Flush::Skip);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().operation, "rename onto");
  EXPECT_FALSE(metadata(dir / "stage"));
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "link").c_str()), 0);
  // A rename replaces the link itself, so afterwards "link" is a file with the new text and the
  // victim keeps its own.
  ASSERT_TRUE(replace_file(dir / "link", dir / "stage", "through no link", Flush::Skip));
  EXPECT_EQ(*read_file(dir / "link"), "through no link");
  EXPECT_EQ(*read_file(victim), "keep me");
}

TEST(Replace, StaleStagingFileAndSymlinkAreNotWrittenThrough) {
  TempDir dir;
  std::string target = dir / "t";
  std::string victim = dir / "victim";
  ASSERT_TRUE(write_file(victim, "keep me"));
  // The link is planted at the name staging_path gives for the target, which the two-argument
  // replace_file has to use for the last check, that this name is gone, to hold.
  ASSERT_EQ(::symlink(victim.c_str(), staging_path(target).c_str()), 0);
  ASSERT_TRUE(replace_file(target, "fresh"));
  EXPECT_EQ(*read_file(target), "fresh");
  EXPECT_EQ(*read_file(victim), "keep me");
  EXPECT_FALSE(metadata(staging_path(target)));
}

TEST(Replace, FailedRenameReportsTheTargetAndRemovesTheStagingFile) {
  TempDir dir;
  std::string target = dir / "is-a-dir";
  ASSERT_TRUE(create_directories(target + "/inner"));
  auto r = replace_file(target, dir / "stage", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().operation, "rename onto");
  // A failed rename is reported against the target, whereas the failed write below names the
  // staging path.
  EXPECT_EQ(r.error().path, target);
  EXPECT_FALSE(metadata(dir / "stage"));

  auto w = replace_file(dir / "t", dir / "no/such/dir/stage", "x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "cannot write " + (dir / "no/such/dir/stage") + ": No such file or directory");
}

}  // namespace
}  // namespace qm::fs

namespace qm::fs {
namespace {

// A named pipe with no writer would block a plain open forever, and a device
// can feed a reader without end: both are refused by what they are.
TEST(RegularFiles, OnlyARegularFileIsOpenedAndNothingWaits) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "doc.json", "{}"));
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  ASSERT_TRUE(create_directories(dir / "sub.json"));

  auto doc = read_regular_file(dir / "doc.json");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(*doc, "{}");

  auto pipe = read_regular_file(dir / "pipe.json");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message(), "cannot read " + (dir / "pipe.json") + ": not a regular file");
  auto device = File::open("/dev/zero", OpenOptions::reading_regular());
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message(), "cannot open /dev/zero: not a regular file");
  // A directory is told apart by its own code, EISDIR, rather than by the "not a regular file" of
  // pipes and devices.
  auto sub = read_regular_file(dir / "sub.json");
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error().code, EISDIR);

  // The descriptor of a regular file reads as usual (not left non-blocking).
  auto opened = File::open(dir / "doc.json", OpenOptions::reading_regular());
  ASSERT_TRUE(opened);
  EXPECT_EQ(::fcntl(opened->fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(close_on_exec(*opened));
}


// Without following a link, a link and a pipe opened for writing (which
// fails at once for want of a reader) are refused by what they are too.
TEST(RegularFiles, WithoutFollowingALinkOnlyARegularFileIsOpenedForAnyAccess) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "target", "keep"));
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  // With a create option, an open that followed this link would make "absent"; the check after the
  // loop shows that none did.
  ASSERT_EQ(::symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const OpenOptions read{.read = true, .nofollow = true, .regular = true};
  const OpenOptions create{.write = true, .create = true, .nofollow = true, .regular = true};
  const OpenOptions append{.write = true, .append = true, .create = true, .nofollow = true, .regular = true};
  for (const OpenOptions& options : {read, create, append}) {
    for (const char* name : {"link", "dangling", "pipe"}) {
      auto opened = File::open(dir / name, options);
      ASSERT_FALSE(opened) << name;
      EXPECT_EQ(opened.error().message(), "cannot open " + (dir / name) + ": not a regular file");
    }
    // It is the parent that is missing, so the two creating options fail as well as the reading
    // one, and a missing path stays distinct from a refused kind.
    auto missing = File::open(dir / "nope/x", options);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
  }
  EXPECT_FALSE(metadata(dir / "absent"));
  EXPECT_EQ(read_file(dir / "target").value(), "keep");
  // The options that were refused above accept a regular file, and the descriptor comes back in
  // blocking mode.
  auto plain = File::open(dir / "target", append);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(::fcntl(plain->fd(), F_GETFL) & O_NONBLOCK, 0);
}

// The open of the program's own files refuses a link, a pipe and a device
// whatever else it is asked, and lets a file be made, written and read.
TEST(RegularFiles, APlainOpenTakesOnlyARegularFileInPlace) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "target", "keep"));
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "zero", "pipe"}) {
    auto read = read_plain_file(dir / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().message(), "cannot read " + (dir / name) + ": not a regular file");
    // None of these presets sets nofollow or regular, so the refusal must come from open_plain
    // itself. With write_truncate, following "link" would also empty the target, which is read
    // again below.
    for (const OpenOptions& options : {OpenOptions::reading(), OpenOptions::write_truncate(), OpenOptions::append_create()}) {
      auto opened = open_plain(dir / name, options);
      ASSERT_FALSE(opened) << name;
      EXPECT_EQ(opened.error().code, kNotRegularFile) << name;
    }
  }
  EXPECT_EQ(read_file(dir / "target").value(), "keep");  // what the link names is untouched
  EXPECT_EQ(read_plain_file(dir / "absent").error().operation, "read");

  auto made = open_plain(dir / "made", OpenOptions::write_create());
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_TRUE(made->write_all("new"));
  made->close();
  EXPECT_EQ(read_plain_file(dir / "made").value(), "new");
}

TEST(Directories, TheLongestFileNameIsWhatTheFileSystemTakes) {
  TempDir dir;
  auto limit = name_limit(dir.path());
  ASSERT_TRUE(limit);
  // POSIX guarantees at least 14 bytes for a file name. The two writes then test the limit from
  // both sides: with 255, a name of 255 bytes is taken and one of 256 refused.
  ASSERT_GE(*limit, 14u);
  EXPECT_TRUE(write_file(dir / std::string(*limit, 'n'), "x"));
  auto over = write_file(dir / std::string(*limit + 1, 'n'), "x");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, ENAMETOOLONG);
  EXPECT_FALSE(name_limit(dir / "absent"));
}

TEST(RegularFiles, LimitedReadStopsPastTheLimitWhateverTheSource) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "ten", "0123456789"));
  // A file of exactly the limit is accepted. With a limit of 9 the read reaches the tenth byte,
  // one past the limit, and that is what turns it into EFBIG.
  auto exact = read_file_limited(dir / "ten", 10);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, "0123456789");
  auto over = read_file_limited(dir / "ten", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, EFBIG);
  EXPECT_EQ(over.error().operation, "read");

  // An endless source ends in the refusal, having kept at most the limit.
  auto endless = read_file_limited("/dev/zero", 1 << 20);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().code, EFBIG);

  // A pipe is read to its end below the limit.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Three bytes fit in the pipe, so no second thread is needed. The writing end must be closed
  // before the read, or the reader would wait for more instead of finding the end.
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  ::close(fds[1]);
  // The limit equals the bytes waiting, so the boundary holds for a pipe as for a file. The path
  // given serves only to name the source in messages.
  auto piped = read_descriptor_limited(fds[0], "<pipe>", 3);
  ::close(fds[0]);
  ASSERT_TRUE(piped);
  EXPECT_EQ(*piped, "abc");
}

}  // namespace
}  // namespace qm::fs
