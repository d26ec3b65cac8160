/*
 * Builds entries of several kinds in a temporary directory and compares `is_executable_file` with
 * a table of expected answers; "absent" is never created.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/fs/temp_dir.h"
#include "platform/process/executable.h"

namespace qm::process {
namespace {

void make_file(const std::string& path, ::mode_t mode) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  std::fputs("#!/bin/sh\n", file);
  std::fclose(file);
  // `fopen` gives a new file no execute bits, so the mode is set afterwards; `chmod` is not
  // narrowed by the umask.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(ExecutableFile, OnlyARegularFileThatMayBeExecutedCounts) {
  fs::TempDir dir;
  make_file(dir / "runnable", 0755);
  make_file(dir / "plain", 0644);
  ASSERT_EQ(::mkdir((dir / "directory").c_str(), 0755), 0);
  // A relative target resolves from the link's own directory, whatever the working directory is.
  ASSERT_EQ(::symlink("runnable", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  struct Case {
    std::string name;
    bool executable;
  } cases[] = {
      {"runnable", true}, {"link", true},       {"plain", false},
      {"directory", false}, {"dangling", false}, {"absent", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_executable_file(dir / c.name), c.executable) << c.name;
}

}  // namespace
}  // namespace qm::process
