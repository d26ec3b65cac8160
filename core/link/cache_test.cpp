// The cache on disk: keys, the metadata file's strict reading, storing side
// by side, skipping what does not read back, and clearing with its count.
#include "core/link/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::link {
namespace {

namespace fsys = std::filesystem;

const std::string kUrl = "https://example.com/b.json";

std::string bundle_text(const std::string& version) {
  return R"({"version": ")" + version + R"(", "schemas": [{"id": "ext.a@1", "schema": {}}]})";
}

schema::BundleVersion version(const std::string& text) { return *schema::BundleVersion::parse(text); }

// Each test gets a fresh temporary directory, which serves as the cache directory itself. The
// helpers all use the one URL, so every stored version lands in the same key directory, and tests
// then damage or add files there by name.
class CacheOnDisk : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs it. A failure here ends this helper only, not the test
  // that called it.
  void store(const std::string& v, std::optional<std::string> etag = std::nullopt) {
    auto stored = store_cache_entry(key_dir(), kUrl, version(v), FetchedDocument{bundle_text(v), etag, std::nullopt},
                                    1789566143);
    ASSERT_TRUE(stored) << stored.error().message();
  }
  fsys::path key_dir() const { return cache_key_path(fsys::path(dir.path()), kUrl); }
  CacheSettings settings() const { return CacheSettings{fsys::path(dir.path()), 3600, false}; }

  fs::TempDir dir;
};

TEST_F(CacheOnDisk, KeyAndTimeForms) {
  EXPECT_EQ(cache_key_path("/c", kUrl).filename().string().size(), 32u);
  EXPECT_EQ(cache_key_path("/c", kUrl), cache_key_path("/c", kUrl));
  // The key is taken from the whole URL text, so a query alone makes another key.
  EXPECT_NE(cache_key_path("/c", kUrl), cache_key_path("/c", kUrl + "?x"));
  // 1789566143 is 20712 days of 86400 seconds and 49343 seconds more; 20712 days after 1970-01-01
  // is 2026-09-16, and 49343 seconds is 13:42:23.
  EXPECT_EQ(format_utc_second(1789566143), "2026-09-16T13:42:23Z");
  EXPECT_EQ(parse_utc_second("2026-09-16T13:42:23Z"), 1789566143);
  // A fraction, an offset instead of Z, a day that is not in the calendar, and no text at all.
  for (const char* bad : {"2026-09-16T13:42:23.5Z", "2026-09-16T13:42:23+01:00", "2026-02-30T00:00:00Z", ""})
    EXPECT_FALSE(parse_utc_second(bad)) << bad;
}

TEST_F(CacheOnDisk, StoresVersionsSideBySideInAPrivateDirectory) {
  // The quotation marks belong to the etag's value, so they must come back escaped in the JSON
  // compared below.
  store("8.1", "\"e1\"");
  store("8.2");
  auto entries = cache_entries_for_url(key_dir(), kUrl);
  // Storing 8.2 does not replace 8.1.
  ASSERT_EQ(entries.size(), 2u);
  struct stat info{};
  ASSERT_EQ(::stat(key_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Pins the written form byte for byte: key order, two-space indent and final newline. The
  // last_modified that was not given is left out, not written as null.
  std::string meta = *fs::read_file((key_dir() / "8.1.meta.json").string());
  EXPECT_EQ(meta, "{\n  \"url\": \"" + kUrl +
                      "\",\n  \"version\": \"8.1\",\n  \"confirmed_at\": \"2026-09-16T13:42:23Z\",\n  \"etag\": "
                      "\"\\\"e1\\\"\"\n}\n");
  auto rows = list_cache(settings());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].version.text(), "8.1");
  EXPECT_EQ((*rows)[1].version.text(), "8.2");
}

TEST_F(CacheOnDisk, MetadataThatDoesNotReadBackIsSkipped) {
  store("8.1");
  const std::string path = (key_dir() / "8.1.meta.json").string();
  const std::string good = *fs::read_file(path);
  // A valid start left open, so that the cases built on it go wrong only in what follows.
  const std::string head = "{\"url\": \"" + kUrl + "\", \"version\": \"8.1\", ";
  // In order: an unknown key, a repeated key, a fractional second, an etag of 513 bytes, text
  // after the object, another URL (http, not https), and a valid object padded with spaces past
  // kMaxMetaBytes.
  const std::string bad[] = {
      head + "\"confirmed_at\": \"2026-09-16T13:42:23Z\", \"extra\": 1}",
      head + "\"confirmed_at\": \"2026-09-16T13:42:23Z\", \"version\": \"8.1\"}",
      head + "\"confirmed_at\": \"2026-09-16T13:42:23.1Z\"}",
      head + "\"confirmed_at\": \"2026-09-16T13:42:23Z\", \"etag\": \"" + std::string(513, 'e') + "\"}",
      head + "\"confirmed_at\": \"2026-09-16T13:42:23Z\"} x",
      "{\"url\": \"http://example.com/b.json\", \"version\": \"8.1\", \"confirmed_at\": \"2026-09-16T13:42:23Z\"}",
      head + "\"confirmed_at\": \"2026-09-16T13:42:23Z\"}" + std::string(65536, ' '),
  };
  // 8.1.json stays in place throughout, so it is the metadata alone that makes the entry vanish.
  for (const auto& text : bad) {
    ASSERT_TRUE(fs::write_file(path, text));
    EXPECT_TRUE(cache_entries_for_url(key_dir(), kUrl).empty()) << text.substr(0, 200);
  }
  // A null etag is accepted and reads as no etag.
  const std::string null_etag = head + "\"confirmed_at\": \"2026-09-16T13:42:23Z\", \"etag\": null}";
  ASSERT_TRUE(fs::write_file(path, null_etag));
  auto entries = cache_entries_for_url(key_dir(), kUrl);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].meta.etag);
  // Renamed to another version's name while it still says 8.1: ignored.
  ASSERT_TRUE(fs::write_file(path, good));
  // Now 8.1.json has no metadata, and 8.2.meta.json has no document and names 8.1 inside, so
  // neither version makes an entry.
  fsys::rename(path, key_dir() / "8.2.meta.json");
  EXPECT_TRUE(cache_entries_for_url(key_dir(), kUrl).empty());
}

TEST_F(CacheOnDisk, ClearingRemovesEntriesLeftoversAndCounts) {
  store("8.1");
  store("8.2");
  // Three leftovers that clearing must remove without counting: metadata that does not parse, a
  // document without metadata, and the temporary file of an interrupted write.
  ASSERT_TRUE(fs::write_file((key_dir() / "9.meta.json").string(), "broken"));
  ASSERT_TRUE(fs::write_file((key_dir() / "7.json").string(), bundle_text("7")));
  ASSERT_TRUE(fs::write_file((key_dir() / ".8.1.json.1.0.tmp").string(), "partial"));
  // Not 32 hexadecimal digits, so not a key directory, and left alone.
  fsys::create_directory(fsys::path(dir.path()) / "NOTAKEY");
  // A proper key name, but the file in it is not one the cache writes. The file stays, and so does
  // its directory.
  const fsys::path other = cache_key_path(fsys::path(dir.path()), kUrl + "/other");
  fsys::create_directory(other);
  ASSERT_TRUE(fs::write_file((other / "notes.txt").string(), "keep"));
  auto removed = clear_cache(settings());
  ASSERT_TRUE(removed) << removed.error().message();
  // 8.1 and 8.2 only.
  EXPECT_EQ(*removed, 2u);
  EXPECT_FALSE(fsys::exists(key_dir()));
  EXPECT_TRUE(fsys::exists(fsys::path(dir.path()) / "NOTAKEY"));
  EXPECT_TRUE(fsys::exists(other / "notes.txt"));
  EXPECT_EQ(*clear_cache(settings()), 0u);
  // Settings that name no cache directory are an error, unlike a directory that is absent or
  // empty.
  EXPECT_TRUE(clear_cache(CacheSettings{}).error().is<NoCacheDir>());
}

TEST_F(CacheOnDisk, AKeyPathThatIsAFileRefusesStores) {
  fsys::create_directories(fsys::path(dir.path()));
  // A plain file where the key directory belongs; the store must report it and not replace it.
  ASSERT_TRUE(fs::write_file(key_dir().string(), "x"));
  auto stored = store_cache_entry(key_dir(), kUrl, version("1"), FetchedDocument{bundle_text("1")}, 0);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(),
            "the schema cache at " + key_dir().string() + ": cannot write it: it is not a directory of the cache");
}

TEST(ReadLimited, Limits) {
  fs::TempDir dir;
  const std::string path = dir / "f";
  // One byte over the first limit and exactly at the second: the limit itself is still allowed.
  ASSERT_TRUE(fs::write_file(path, std::string(65537, 'a')));
  EXPECT_EQ(read_limited(path, 65536).error(), "the document is larger than the 65536 bytes it may be");
  EXPECT_TRUE(read_limited(path, 65537));
  // The document limit has a message of its own, in MiB.
  ASSERT_TRUE(fs::write_file(path, std::string(kMaxDocumentBytes + 1, 'a')));
  EXPECT_EQ(read_limited(path, kMaxDocumentBytes).error(), "the document is larger than the 16 MiB a bundle may be");
}

}  // namespace
}  // namespace qm::link
