// Storing a pass on disk: the directories it makes, the file it leaves, and
// what stands in its way.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/validator/pass_cache.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"

namespace qm::validator {
namespace {

// Returns only the permission bits. If stat fails, the expectation is recorded and the zeroed
// struct gives mode 0.
unsigned mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(PassStore, MakesTheLastDirectoryPrivateAndLeavesOnlyThePassFile) {
  fs::TempDir dir;
  // The umask belongs to the whole process. It is fixed so the parent's mode is predictable (0777
  // without 022 is 0755), and put back before the first assertion that could leave the test early.
  const mode_t old_mask = ::umask(022);
  auto key = make_pass_key({"check", "--strict"}, "{}", "rules v1");
  ASSERT_TRUE(key);
  const std::string cache = dir / "shared/passes";
  auto stored = store_pass(cache, *key);
  ::umask(old_mask);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
  EXPECT_EQ(mode_of(cache), 0700u);
  auto listed = fs::list_directory(cache);
  ASSERT_TRUE(listed);
  // One entry means that the staging file was renamed into place and not left beside the pass.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, pass_file_name(*key));
  EXPECT_TRUE(stored_pass_holds(cache, *key));
  ASSERT_TRUE(store_pass(cache, *key));  // once more over the file
  EXPECT_EQ(fs::list_directory(cache)->size(), 1u);
}

TEST(PassStore, AFileInTheWayIsAFailureToCreate) {
  fs::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "file", "x"));
  auto key = make_pass_key({"check"}, "{}", "");
  ASSERT_TRUE(key);
  // The first path is the file itself where the directory should be; the second needs that file as
  // a parent directory.
  for (const std::string& cache : {dir / "file", dir / "file/passes"}) {
    auto stored = store_pass(cache, *key);
    ASSERT_FALSE(stored) << cache;
    EXPECT_EQ(stored.error().operation, "create");
  }
}

}  // namespace
}  // namespace qm::validator
