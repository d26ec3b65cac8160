// The names an object schema knows (`properties` and `required`), looked
// up once per member of an instance by a small open-addressing table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qm::jsonschema {

using NodeId = std::int32_t;
inline constexpr NodeId kNoNode = -1;

// The names of `properties` and `required`, looked up once per member: each
// entry holds the member's schema (none for a name that is only required)
// and the entry's bit in the node's `required_mask`.
class PropertyTable {
 public:
  struct Entry {
    std::string name;
    NodeId node = kNoNode;
    std::uint64_t required_bit = 0;
    std::uint64_t head = 0, tail = 0;  // see `fingerprint`
  };

  // Two words that, with the length, tell names of up to 16 bytes apart
  // exactly: the first and the last 8 bytes (fewer for short names, read
  // without going past the end).
  static void fingerprint(std::string_view name, std::uint64_t& head, std::uint64_t& tail) {
    const char* p = name.data();
    std::size_t n = name.size();
    head = tail = 0;
    if (n >= 8) {
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      head = (std::uint64_t{a} << 32) | b;
    } else if (n > 0) {
      head = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
             (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
  }

  // The entry for `name`, added when new; returns its index.
  std::size_t add(std::string name);
  // The index of the entry for `name`, or -1.
  [[gnu::always_inline]] std::int32_t find(std::string_view name) const {
    if (slots_.empty()) return -1;
    std::uint64_t head, tail;
    fingerprint(name, head, tail);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slot_of(head, tail, name.size(), mask);; at = (at + 1) & mask) {
      std::int32_t i = slots_[at];
      if (i < 0) return -1;
      const Entry& e = entries_[static_cast<std::size_t>(i)];
      // Head, tail and length settle names of up to 16 bytes.
      if (e.head == head && e.tail == tail && e.name.size() == name.size() &&
          (name.size() <= 16 || same_middle(e.name, name)))
        return i;
    }
  }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  Entry& operator[](std::size_t i) { return entries_[i]; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  [[gnu::noinline]] static bool same_middle(std::string_view a, std::string_view b) {
    return std::memcmp(a.data() + 8, b.data() + 8, a.size() - 16) == 0;
  }
  static std::size_t slot_of(std::uint64_t head, std::uint64_t tail, std::size_t size, std::size_t mask) {
    std::uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ size) * 0xFF51AFD7ED558CCDULL;
    return static_cast<std::size_t>(h >> 32) & mask;
  }
  void rebuild_slots();

  std::vector<Entry> entries_;
  std::vector<std::int32_t> slots_;  // open addressing, -1 = empty; at least twice the entries
};

}  // namespace qm::jsonschema
