// The seal of a queue's state: FNV-1a in its published 128-bit form, fed
// piece by piece, and its text of 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::queue {

using Seal = unsigned __int128;

class SealHash {
 public:
  // The offset basis.
  SealHash() = default;

  void add(std::string_view bytes) {
    // The state stays in registers through the loop; written back at every
    // byte, it would wait on each store, as a byte read might alias it.
    std::uint64_t low = low_;
    std::uint64_t high = high_;
    const std::uint64_t prime = prime_in_register();
    for (unsigned char byte : bytes) step(low, high, byte, prime);
    low_ = low;
    high_ = high;
  }
  void add(unsigned char byte) { step(low_, high_, byte, 315u); }
  void add(char c) { add(static_cast<unsigned char>(c)); }

  // Adds the compact form of the pretty text `json::write_pretty` writes for a
  // value: every byte but the line breaks, the indentation and the blank after
  // each key's colon, none of which a string holds as it is written.
  void add_pretty(std::string_view pretty);

  Seal value() const { return (static_cast<Seal>(high_) << 64) | low_; }

  friend bool operator==(const SealHash&, const SealHash&) = default;

  // Walks pretty text a byte at a time with the states in registers.
  friend class PrettyListHash;

 private:
  // 315, the prime's low part, read where the compiler cannot see its value:
  // as a known constant it turns each multiplication of the high word into
  // three instructions instead of one, and a byte's step is bound by how many
  // instructions it takes, not by how long they wait on each other.
  static std::uint64_t prime_in_register() {
    static volatile std::uint64_t low_part = 315;
    return low_part;
  }

  // The state times the prime 2^88 + 315, modulo 2^128: the low word times
  // 315, and the high word times 315 plus the carry plus the low word shifted
  // by 88 - 64.
  static void step(std::uint64_t& low, std::uint64_t& high, unsigned char byte, std::uint64_t prime) {
    const std::uint64_t mixed = low ^ byte;
    const unsigned __int128 product = static_cast<unsigned __int128>(mixed) * prime;
    high = high * prime + static_cast<std::uint64_t>(product >> 64) + (mixed << 24);
    low = static_cast<std::uint64_t>(product);
  }

  std::uint64_t low_ = 0x62b821756295c58dULL;
  std::uint64_t high_ = 0x6c62272e07bb0142ULL;
};

// FNV-1a in its published 128-bit form over `bytes`.
Seal fnv1a_128(std::string_view bytes);

// 32 lower-case hexadecimal digits, most significant first.
std::string seal_hex(Seal seal);
// The value of exactly 32 lower-case hexadecimal digits, else none.
std::optional<Seal> parse_seal_hex(std::string_view text);

}  // namespace qm::queue
