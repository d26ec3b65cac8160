// The cache's dealings with the file system at its edges: what is in the way
// of a store, directories that cannot be listed, symbolic links in the
// listing, and the temporary file of a write that fails.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/link/cache.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"

namespace qm::link {
namespace {

using Path = std::filesystem::path;

const std::string kUrl = "https://example.com/b.json";

std::string bundle_text(const std::string& version) {
  return R"({"version": ")" + version + R"(", "schemas": [{"id": "ext.a@1", "schema": {}}]})";
}

schema::BundleVersion version(const std::string& text) { return *schema::BundleVersion::parse(text); }

// Hands the result back unasserted, so a test can look at a refusal as well as a success. The URL
// is fixed, so stores into two cache directories use the same key directory name, and the link
// test below relies on that.
std::expected<void, LinkError> store(const Path& cache_dir, const std::string& v) {
  return store_cache_entry(cache_key_path(cache_dir, kUrl), kUrl, version(v), FetchedDocument{bundle_text(v)},
                           1789566143);
}

// Sorted, because a directory listing comes in no fixed order and the tests compare whole lists. A
// failed listing is a non-fatal EXPECT, since gtest's ASSERT macros need a function returning
// void; the result is then empty.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  auto listed = fs::list_directory(dir);
  EXPECT_TRUE(listed) << dir;
  if (listed)
    for (const auto& entry : *listed) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Follows symbolic links and keeps the nine permission bits, so the file type does not disturb the
// comparison with 0700.
unsigned mode_of(const Path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(CachePaths, EveryDirectoryAStoreMakesIsPrivate) {
  fs::TempDir dir;
  const Path cache = Path(dir.path()) / "home/.cache/quillmere/schemas";
  ASSERT_TRUE(store(cache, "1"));
  // Climbs from the key directory through schemas, quillmere, .cache and home, five directories in
  // all, and stops before the temporary directory, which the store did not make.
  for (Path p = cache_key_path(cache, kUrl); p != Path(dir.path()); p = p.parent_path())
    EXPECT_EQ(mode_of(p), 0700u) << p;
}

TEST(CachePaths, WhatStandsInTheWayOfAStore) {
  fs::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "file", "x"));
  // A file where the cache directory's parent should be.
  const Path under_file = Path(dir.path()) / "file/cache";
  // Here a parent cannot be made, so the text ends "not a directory". The cases below, where the
  // key path itself is taken, end "not a directory of the cache".
  auto stored = store(under_file, "1");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "the schema cache at " + cache_key_path(under_file, kUrl).string() +
                                          ": cannot write it: it is not a directory");

  // A dangling symbolic link at the key's path is in the way too.
  const Path cache = Path(dir.path()) / "cache";
  ASSERT_TRUE(fs::create_directories(cache.string()));
  const Path key = cache_key_path(cache, kUrl);
  // The link's target does not exist, so a check that follows links would take the path for free.
  ASSERT_EQ(::symlink("nowhere", key.c_str()), 0);
  stored = store(cache, "1");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(),
            "the schema cache at " + key.string() + ": cannot write it: it is not a directory of the cache");

  // So is a link to a directory: nothing is written through it, and the
  // entries behind it are neither found nor listed.
  ASSERT_EQ(::unlink(key.c_str()), 0);
  // A complete store under the same URL, so what lies behind the link would be a valid entry if it
  // were reached. Only the link can explain the empty results below.
  const Path elsewhere = Path(dir.path()) / "elsewhere";
  ASSERT_TRUE(store(elsewhere, "1"));
  ASSERT_EQ(::symlink(cache_key_path(elsewhere, kUrl).c_str(), key.c_str()), 0);
  stored = store(cache, "2");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(),
            "the schema cache at " + key.string() + ": cannot write it: it is not a directory of the cache");
  // Writing through the link would have added 2.json and 2.meta.json here.
  EXPECT_EQ(names_in(cache_key_path(elsewhere, kUrl)), (std::vector<std::string>{"1.json", "1.meta.json"}));
  EXPECT_TRUE(cache_entries_for_url(key, kUrl).empty());
  auto rows = list_cache(CacheSettings{cache, 3600, false});
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

TEST(CachePaths, ACacheDirectoryThatCannotBeListed) {
  fs::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "file", "x"));
  // The cache directory is itself a plain file, so listing it fails. Clearing must give the same
  // message as listing.
  const CacheSettings file{Path(dir.path()) / "file", 3600, false};
  auto rows = list_cache(file);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(), "the schema cache at " + (dir / "file") + ": cannot read it: Not a directory");
  auto cleared = clear_cache(file);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message(), rows.error().message());

  // An absent cache directory counts as an empty cache, not as a failure.
  const CacheSettings missing{Path(dir.path()) / "absent", 3600, false};
  EXPECT_EQ(list_cache(missing)->size(), 0u);
  EXPECT_EQ(*clear_cache(missing), 0u);
  EXPECT_FALSE(fs::metadata(dir / "absent"));  // neither makes it
}

TEST(CachePaths, ClearingTakesLinksAsFilesAndLeavesDirectoriesInside) {
  fs::TempDir dir;
  const Path cache = Path(dir.path()) / "cache";
  ASSERT_TRUE(store(cache, "1"));
  const Path key = cache_key_path(cache, kUrl);
  ASSERT_TRUE(fs::write_file(dir / "kept.json", "{}"));
  // Both names end in .json like a stored document, so the outcome turns on the kind of file: the
  // link is unlinked, while the directory stays and keeps its parent from being empty.
  ASSERT_EQ(::symlink((dir / "kept.json").c_str(), (key / "linked.json").c_str()), 0);
  ASSERT_TRUE(fs::create_directories((key / "sub.json").string()));
  auto cleared = clear_cache(CacheSettings{cache, 3600, false});
  ASSERT_TRUE(cleared) << cleared.error().message();
  // Only version 1 is a usable entry; the link is removed but not counted.
  EXPECT_EQ(*cleared, 1u);
  EXPECT_EQ(names_in(key.string()), std::vector<std::string>{"sub.json"});  // the key directory stays
  EXPECT_TRUE(fs::metadata(dir / "kept.json"));                             // the link went, not its file
}

TEST(CachePaths, AFailedWriteLeavesNoTemporaryFile) {
  fs::TempDir dir;
  // A file cannot be renamed over a directory, so the write fails at its last step, after the
  // temporary file exists. That file would lie beside the target, which is why the parent
  // directory is listed.
  ASSERT_TRUE(fs::create_directories(dir / "target/inner"));
  auto written = write_cache_file(Path(dir.path()) / "target", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  ASSERT_TRUE(write_cache_file(Path(dir.path()) / "file.json", "bytes"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file.json", "target"}));
  EXPECT_EQ(*fs::read_file(dir / "file.json"), "bytes");
}

}  // namespace
}  // namespace qm::link
