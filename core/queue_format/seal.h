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
  // The same for the one value of pretty text that starts at `p` (after any
  // white space), added to `a`, and to `b` too when `Both`; gives where it
  // ends: at the `,` or `]` that follows it outside it. None at the end of
  // the text.
  template <bool Both>
  static const char* add_pretty_value(const char* p, const char* const end, SealHash& a, SealHash& b) {
    // As in `add`, the states stay in registers.
    std::uint64_t a_low = a.low_, a_high = a.high_, b_low = b.low_, b_high = b.high_;
    const std::uint64_t prime = prime_in_register();
    auto hash_byte = [&](unsigned char c) {
      step(a_low, a_high, c, prime);
      if constexpr (Both) step(b_low, b_high, c, prime);
    };
    int depth = 0;
    const char* ends_at = nullptr;
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == ' ' || c == '\n') {
        ++p;
        continue;
      }
      if (depth == 0 && (c == ',' || c == ']')) {
        ends_at = p;
        break;
      }
      ++p;
      hash_byte(c);
      if (c == '"') {
        // To the closing quote; an escaped quote does not close the string.
        bool closed = false;
        while (p < end) {
          const auto s = static_cast<unsigned char>(*p++);
          hash_byte(s);
          if (s == '"') {
            closed = true;
            break;
          }
          if (s == '\\') {
            if (p == end) break;
            hash_byte(static_cast<unsigned char>(*p++));
          }
        }
        if (!closed) break;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        --depth;
      }
    }
    a.low_ = a_low;
    a.high_ = a_high;
    if constexpr (Both) {
      b.low_ = b_low;
      b.high_ = b_high;
    }
    return ends_at;
  }

  Seal value() const { return (static_cast<Seal>(high_) << 64) | low_; }

  friend bool operator==(const SealHash&, const SealHash&) = default;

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
