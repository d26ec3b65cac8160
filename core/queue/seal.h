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
    for (unsigned char byte : bytes) add(byte);
  }
  // The state times the prime 2^88 + 315, modulo 2^128: the low word times
  // 315, and the high word times 315 plus the carry plus the low word shifted
  // by 88 - 64.
  void add(unsigned char byte) {
    const std::uint64_t low = low_ ^ byte;
    const unsigned __int128 product = static_cast<unsigned __int128>(low) * 315u;
    high_ = high_ * 315u + static_cast<std::uint64_t>(product >> 64) + (low << 24);
    low_ = static_cast<std::uint64_t>(product);
  }
  void add(char c) { add(static_cast<unsigned char>(c)); }

  // Adds the compact form of the pretty text `json::write_pretty` writes for a
  // value: every byte but the line breaks, the indentation and the blank after
  // each key's colon, none of which a string holds as it is written.
  void add_pretty(std::string_view pretty);

  Seal value() const { return (static_cast<Seal>(high_) << 64) | low_; }

  friend bool operator==(const SealHash&, const SealHash&) = default;

 private:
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
