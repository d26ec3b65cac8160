// Loading a configuration file from disk.
#include "core/config/load.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::config {
namespace {

// Loads real files from a temporary directory made by each test, and compares the error text or
// the links that come back. The first test has files fail in parsing, in reading, in the UTF-8
// test and in the version check. The second checks that a relative link is joined to the directory
// part of the path given, not to the working directory.
TEST(LoadConfig, NamesTheFileInDocumentFaultsAndReadFailures) {
  fs::TempDir dir;
  std::string empty = dir / "empty.yaml";
  ASSERT_TRUE(fs::write_file(empty, "# nothing\n").has_value());
  EXPECT_EQ(load_config_file(empty).error().message(), empty + ": EOF while parsing a value");

  std::string missing = dir / "missing.yaml";
  EXPECT_EQ(load_config_file(missing).error().message(),
            "cannot read the configuration " + missing + ": No such file or directory");

  std::string latin1 = dir / "latin1.yaml";
  // The byte E9 starts a longer UTF-8 sequence that the line break cuts off, so the text is
  // refused before any YAML is read.
  ASSERT_TRUE(fs::write_file(latin1, "version: 1\nprofile: caf\xE9\n").has_value());
  EXPECT_EQ(load_config_file(latin1).error().message(),
            "cannot read the configuration " + latin1 + ": stream did not contain valid UTF-8");

  // A version fault carries no path.
  std::string v2 = dir / "v2.yaml";
  ASSERT_TRUE(fs::write_file(v2, "version: 2\ntransport: {kind: memory}\n").has_value());
  EXPECT_EQ(load_config_file(v2).error().message(),
            "version: 2 is not a configuration version this build reads; it reads 1");
}

TEST(LoadConfig, AnchorsRelativeLinksAtTheFilesDirectory) {
  fs::TempDir dir;
  std::string path = dir / "quillmere.yaml";
  ASSERT_TRUE(fs::write_file(path,
                             "version: 1\ntransport: {kind: memory}\nschemas:\n  - bundles/a.json@2\n"
                             "  - /srv/b.json\n  - https://example.com/c.json\n")
                  .has_value());
  auto config = load_config_file(path);
  ASSERT_TRUE(config.has_value()) << config.error().message();
  ASSERT_EQ(config->schemas.size(), 3u);
  // The pin `@2` stays on the link when its location is anchored.
  EXPECT_EQ(config->schemas[0].text(), dir.path() + "/bundles/a.json@2");
  EXPECT_EQ(config->schemas[1].text(), "/srv/b.json");
  EXPECT_EQ(config->schemas[2].text(), "https://example.com/c.json");

  // A path without a directory part anchors at the empty path: links stay relative.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto here = load_config_file("quillmere.yaml");
  // The working directory belongs to the whole process, so it is changed back before `here` is
  // tested; a failed load then cannot leave later tests in this directory.
  ASSERT_EQ(::chdir(previous), 0);
  // getcwd with a null buffer allocates the text itself, and the caller must free it.
  std::free(previous);
  ASSERT_TRUE(here.has_value()) << here.error().message();
  EXPECT_EQ(here->schemas[0].text(), "bundles/a.json@2");
}

}  // namespace
}  // namespace qm::config
