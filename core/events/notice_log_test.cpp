#include "core/events/notice_log.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace qm::events {
namespace {

// Offsets of any size and reasons repeated or not come back as added, file by
// file, each line under its own file's path.
TEST(BadLineLog, GivesBackEveryLineInOrder) {
  using Line = std::tuple<std::string, std::uint64_t, std::string>;
  const std::vector<Line> added = {
      {"a", 0, "blank"},          {"a", 1, "blank"},         {"a", 127, "other"}, {"a", 128, "blank"},
      {"a", 1ULL << 40, "other"}, {"b", 5, "third reason"},  {"b", 5 + 16384, "blank"},
  };
  BadLineLog log;
  EXPECT_TRUE(log.empty());
  std::string current;
  for (const auto& [path, offset, reason] : added) {
    if (path != current) log.start_file(current = path);
    log.add(offset, reason);
  }
  log.start_file("c");  // a file without bad lines
  EXPECT_FALSE(log.empty());
  std::vector<Line> seen;
  log.for_each([&](std::string_view path, std::uint64_t offset, std::string_view reason) {
    seen.emplace_back(std::string(path), offset, std::string(reason));
  });
  EXPECT_EQ(seen, added);

  std::string printed;
  log.print([&](std::string_view text) { printed += text; });
  EXPECT_EQ(printed.rfind("quillmere: a has a line at byte 0 that is not an envelope: blank\n"
                          "quillmere: a has a line at byte 1 that is not an envelope: blank\n",
                          0),
            0u);
  EXPECT_NE(printed.find("quillmere: b has a line at byte 16389 that is not an envelope: blank\n"), std::string::npos);
}

}  // namespace
}  // namespace qm::events
