/*
 * Checks the file-system helpers against real entries in a temporary directory, comparing what
 * they return with what plain system calls see. Directory tests set up modes, links and obstacles
 * first, then look at the resulting permission bits or at the failing path and code. The naming
 * and error-text tests touch no files. Several tests run threads that race on one tree, counter or
 * call; each thread records its outcome, and the main thread checks it after joining.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/staging.h"
#include "platform/fs/temp_dir.h"

namespace qm::fs {
namespace {

// Follows symbolic links, and keeps the set-id and sticky bits beside the permissions while
// dropping the file type.
unsigned mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  // The umask belongs to the whole process, so files made by other threads meanwhile are affected
  // too.
  explicit Umask(::mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  ::mode_t old_;
};

TEST(PrivateDirectory, IsOwnerOnlyAndItsParentsAreMadeAsAsked) {
  TempDir dir;
  Umask umask(022);
  // The umask leaves 0777 & ~022 = 0755 for the parents; 0700 has no bits for it to take away.
  ASSERT_TRUE(create_private_directory(dir / "usual/a/leaf", Parents::Usual));
  EXPECT_EQ(mode_of(dir / "usual"), 0755u);
  EXPECT_EQ(mode_of(dir / "usual/a"), 0755u);
  EXPECT_EQ(mode_of(dir / "usual/a/leaf"), 0700u);

  ASSERT_EQ(::mkdir((dir / "base").c_str(), 0751), 0);
  // `base` has 0751, which neither way of making a parent would give here, so a change to it would
  // show. The trailing slash must not count as one more component.
  ASSERT_TRUE(create_private_directory(dir / "base/private/a/leaf/", Parents::Private));
  EXPECT_EQ(mode_of(dir / "base/private"), 0700u);
  EXPECT_EQ(mode_of(dir / "base/private/a"), 0700u);
  EXPECT_EQ(mode_of(dir / "base/private/a/leaf"), 0700u);
  EXPECT_EQ(mode_of(dir / "base"), 0751u);  // an existing parent is left as it is
}

TEST(PrivateDirectory, AnExistingDirectoryOrLinkToOneIsFineAndKeepsItsMode) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0755), 0);
  // mkdir's mode is cut by the umask in force, so chmod sets the exact bits.
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("open", (dir / "link").c_str()), 0);
  for (auto parents : {Parents::Usual, Parents::Private}) {
    EXPECT_TRUE(create_private_directory(dir / "open", parents));
    EXPECT_TRUE(create_private_directory(dir / "link", parents));
  }
  EXPECT_EQ(mode_of(dir / "open"), 0755u);
  ASSERT_TRUE(create_private_directory(dir / "link/inner", Parents::Private));
  EXPECT_EQ(mode_of(dir / "open/inner"), 0700u);
}

TEST(PrivateDirectory, SomethingElseInTheWayIsNotADirectory) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "file", "x"));
  // stat finds nothing behind the link, but mkdir on its name gives EEXIST; as it still leads to
  // no directory, the code becomes ENOTDIR.
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    std::string failed_at;
    int code;
  } cases[] = {
      {dir / "file", dir / "file", ENOTDIR},             // the directory itself
      {dir / "file/sub/leaf", dir / "file", ENOTDIR},    // a parent
      {dir / "dangling/leaf", dir / "dangling", ENOTDIR},  // a link that leads nowhere
      {"", "", ENOENT},
  };
  for (const auto& c : cases) {
    for (auto parents : {Parents::Usual, Parents::Private}) {
      auto made = create_private_directory(c.path, parents);
      ASSERT_FALSE(made) << c.path;
      EXPECT_EQ(made.error().operation, "create");
      EXPECT_EQ(made.error().path, c.failed_at);
      EXPECT_EQ(made.error().code, c.code) << c.path;
    }
  }
}

TEST(PrivateDirectory, ManyThreadsMakingTheSameTreeAllSucceed) {
  TempDir dir;
  std::vector<std::thread> threads;
  // Ints rather than bools: `std::vector<bool>` packs its elements into shared words, so threads
  // writing neighbours would race.
  std::vector<int> made(8, 0);
  for (std::size_t i = 0; i < made.size(); ++i)
    threads.emplace_back([&, i] { made[i] = create_private_directory(dir / "a/b/c/d", Parents::Private) ? 1 : 0; });
  for (auto& t : threads) t.join();
  // A thread that loses the race gets EEXIST from mkdir and succeeds because a directory is there.
  for (int ok : made) EXPECT_EQ(ok, 1);
  EXPECT_EQ(mode_of(dir / "a/b/c/d"), 0700u);
}

TEST(RemoveEntry, RemovesFilesLinksAndEmptyDirectoriesOnly) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "file", "x"));
  ASSERT_TRUE(create_directories(dir / "empty"));
  ASSERT_TRUE(create_directories(dir / "full/inner"));
  ASSERT_EQ(::symlink("full", (dir / "link").c_str()), 0);

  EXPECT_TRUE(remove_entry(dir / "file"));
  EXPECT_TRUE(remove_entry(dir / "empty"));
  EXPECT_TRUE(remove_entry(dir / "link"));
  EXPECT_TRUE(metadata(dir / "full/inner"));  // the link went, not what it named

  // unlink fails with EISDIR, then rmdir with ENOTEMPTY, and the latter is the error reported.
  auto full = remove_entry(dir / "full");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "cannot remove " + (dir / "full") + ": Directory not empty");
  auto missing = remove_entry(dir / "file");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());

  auto listed = list_directory(dir.path());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "full");
}

TEST(LinkMetadata, DescribesTheLinkItself) {
  TempDir dir;
  ASSERT_TRUE(create_directories(dir / "d"));
  ASSERT_EQ(::symlink("d", (dir / "to-d").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);

  auto link = link_metadata(dir / "to-d");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is_symbolic_link);
  EXPECT_FALSE(link->is_directory);
  auto followed = metadata(dir / "to-d");
  ASSERT_TRUE(followed);
  EXPECT_TRUE(followed->is_directory);
  EXPECT_FALSE(followed->is_symbolic_link);

  // lstat needs only the link to exist, while following it fails for want of a target.
  EXPECT_TRUE(link_metadata(dir / "dangling"));
  EXPECT_FALSE(metadata(dir / "dangling"));
  auto missing = link_metadata(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "read");
  EXPECT_TRUE(missing.error().not_found());
}

TEST(StagingNames, CarryTheProcessIdAndEachCountersOwnNumbers) {
  const std::string pid = std::to_string(::getpid());
  // Without a counter the name holds only the process id, so a second call in this process would
  // give the same name.
  EXPECT_EQ(staging_name("/d/target", ".staging"), "/d/target." + pid + ".staging");
  StagingCounter one, other;
  EXPECT_EQ(staging_name("/d/.8.1.json", ".tmp", one), "/d/.8.1.json." + pid + ".0.tmp");
  EXPECT_EQ(staging_name("/d/.8.1.json", ".tmp", one), "/d/.8.1.json." + pid + ".1.tmp");
  EXPECT_EQ(staging_name("t", ".staging", other), "t." + pid + ".0.staging");
}

TEST(StagingNames, ThreadsSharingACounterNeverShareAName) {
  StagingCounter counter;
  std::vector<std::vector<std::string>> names(4);
  std::vector<std::thread> threads;
  for (auto& mine : names)
    threads.emplace_back([&counter, &mine] {
      for (int i = 0; i < 500; ++i) mine.push_back(staging_name("t", ".staging", counter));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  for (const auto& mine : names) distinct.insert(mine.begin(), mine.end());
  // Four threads times 500 names; the set drops duplicates, so one repeated name would make it
  // smaller.
  EXPECT_EQ(distinct.size(), 2000u);
}

TEST(SystemErrorText, IsTheSystemsWordsForAnyCode) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(system_error_text(ENOTDIR), "Not a directory");
  EXPECT_EQ(system_error_text(kNotRegularFile), "not a regular file");
  EXPECT_EQ(system_error_text(123456), "Unknown error 123456");
  // The same words from threads at once: nothing shared is overwritten.
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t i = 0; i < wrong.size(); ++i)
    threads.emplace_back([&, i] {
      // Neighbouring threads ask for different codes, so one thread's words landing in another's
      // result would be counted as wrong.
      const int code = i % 2 ? EACCES : ENOENT;
      const std::string expected = i % 2 ? "Permission denied" : "No such file or directory";
      for (int n = 0; n < 2000; ++n) wrong[i] += system_error_text(code) != expected;
    });
  for (auto& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace qm::fs
