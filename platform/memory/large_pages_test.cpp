#include "platform/memory/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qm::memory {
namespace {

// The flags the system shows for the mapping that holds `address`.
std::string flags_of_mapping(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

bool system_offers_large_pages() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  return std::getline(setting, text) && text.find("[never]") == std::string::npos;
}

TEST(LargePages, ALargeBlockIsAlignedAdvisedAndHoldsWhatIsWritten) {
  std::vector<std::uint32_t, LargePageAllocator<std::uint32_t>> block(3 * kLargePage / 4 + 5);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kLargePage, 0u);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint32_t>(i * 7);
  for (std::size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], i * 7) << i;
  if (!system_offers_large_pages()) GTEST_SKIP() << "no large pages on this system";
  EXPECT_NE(flags_of_mapping(block.data() + block.size() / 2).find(" hg"), std::string::npos);
}

TEST(LargePages, SmallBlocksAndOddRangesAreLeftAsTheyAre) {
  std::vector<char, LargePageAllocator<char>> small(100, 'x');
  small.push_back('y');
  EXPECT_EQ(std::string(small.begin(), small.end()), std::string(100, 'x') + "y");
  // Advice on a block too small for a large page, or not aligned to one,
  // changes nothing that reads or writes it.
  std::vector<char> odd(kLargePage + 3, 'z');
  const char* middle = odd.data() + odd.size() / 2;
  const bool advised_before = flags_of_mapping(middle).find(" hg") != std::string::npos;
  prefer_large_pages(odd.data() + 1, 10);
  // A range smaller than a large page is not worth advising: its mapping is left unadvised.
  if (!advised_before) {
    EXPECT_EQ(flags_of_mapping(middle).find(" hg"), std::string::npos);
  }
  prefer_large_pages(odd.data() + 1, odd.size() - 1);
  EXPECT_EQ(odd[0], 'z');
  EXPECT_EQ(odd[kLargePage + 2], 'z');
  if (!system_offers_large_pages()) GTEST_SKIP() << "no large pages on this system";
  EXPECT_NE(flags_of_mapping(middle).find(" hg"), std::string::npos);
}

}  // namespace
}  // namespace qm::memory
