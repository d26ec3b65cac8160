#include "platform/memory/large_pages.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qm::memory {
namespace {

// The mapping that holds an address, as the system shows it.
struct Mapping {
  std::uintptr_t from = 0;
  std::uintptr_t to = 0;
  std::string flags;
};

Mapping mapping_of(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  Mapping found;
  bool inside = false;
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
      if (inside) found = Mapping{from, to, ""};
    } else if (inside && line.starts_with("VmFlags:")) {
      found.flags = line;
      return found;
    }
  }
  return found;
}

// The flags the system shows for the mapping that holds `address`.
std::string flags_of_mapping(const void* address) { return mapping_of(address).flags; }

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

// Whether the system places a mapping of whole large pages at a large-page
// boundary, as Linux does from 6.7 on where it has them.
bool system_aligns_whole_large_pages() {
  void* probe = ::mmap(nullptr, 3 * kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool aligned = reinterpret_cast<std::uintptr_t>(probe) % kLargePage == 0;
  ::munmap(probe, 3 * kLargePage);
  return aligned;
}

TEST(LargePages, AStringOfALargePageCapacityIsMappedFromOneLargePageBoundaryToAnother) {
  // As in a process that has freed no large block yet: the C library maps
  // every large block for it alone (freeing one raises the size from which
  // it does, which the blocks the other tests freed would have done here).
  // An allocator of a sanitizer's takes no such setting and maps its own way.
  const bool mapped_alone = ::mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
  EXPECT_EQ(large_page_capacity(100), 100u);
  EXPECT_EQ(large_page_capacity(kLargePage - 1), kLargePage - 1);
  for (std::size_t bytes : {kLargePage, 2 * kLargePage - 4096, 2 * kLargePage - 4095, 6 * kLargePage + 12345}) {
    SCOPED_TRACE(bytes);
    const std::size_t capacity = large_page_capacity(bytes);
    EXPECT_GE(capacity, bytes);
    EXPECT_LT(capacity, bytes + kLargePage);
    std::string text;
    text.reserve(capacity);
    ASSERT_GE(text.capacity(), bytes);
    text.assign(bytes, 'q');
    EXPECT_EQ(text.back(), 'q');
    if (!mapped_alone || !system_aligns_whole_large_pages()) continue;
    // The mapping starts at a large page with the allocator's words, the
    // text right after them; it ends with the large page the text ends in.
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    EXPECT_LT(at % kLargePage, 4096u);
    const Mapping mapping = mapping_of(text.data());
    EXPECT_LE(mapping.from, at - at % kLargePage);
    EXPECT_GE(mapping.to, at - at % kLargePage + capacity + 4096);
  }
}

}  // namespace
}  // namespace qm::memory
