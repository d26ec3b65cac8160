// The seal's hashes of a document's waiting records, from their pretty text.
#include "core/queue/waiting_seal.h"

#include <cstdint>

namespace qm::queue {

class PrettyListHash {
 public:
  // Hashes the compact text of the one value that starts at `p` (after any
  // white space) into `a`, and into `b` too when `Both`, and gives where it
  // ends: at the `,` or `]` that follows it outside it. None at the end of
  // the text.
  template <bool Both>
  static const char* value(const char* p, const char* const end, SealHash& a, SealHash& b) {
    // As in `SealHash::add`, the states stay in registers.
    std::uint64_t a_low = a.low_, a_high = a.high_, b_low = b.low_, b_high = b.high_;
    const std::uint64_t prime = SealHash::prime_in_register();
    auto step = [&](unsigned char c) {
      SealHash::step(a_low, a_high, c, prime);
      if constexpr (Both) SealHash::step(b_low, b_high, c, prime);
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
      step(c);
      if (c == '"') {
        // To the closing quote; an escaped quote does not close the string.
        bool closed = false;
        while (p < end) {
          const auto s = static_cast<unsigned char>(*p++);
          step(s);
          if (s == '"') {
            closed = true;
            break;
          }
          if (s == '\\') {
            if (p == end) break;
            step(static_cast<unsigned char>(*p++));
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
};

std::optional<WaitingTextHashes> hash_waiting_text(std::string_view document, std::size_t from,
                                                   const std::atomic<bool>* stop, WaitingTextHashes room) {
  if (from > document.size()) return std::nullopt;
  const char* const data = document.data();
  const char* const end = data + document.size();
  const char* p = data + from;
  WaitingTextHashes out = std::move(room);
  out.hashes.every.clear();
  out.hashes.rest_every.clear();
  out.count = 0;
  SealHash all;
  all.add("[[");
  // The list without its first record: the same bytes from the second record
  // on, without the comma before it.
  SealHash rest = all;
  while (p < end && (*p == ' ' || *p == '\n')) ++p;
  if (p == end) return std::nullopt;
  if (*p != ']') {
    constexpr std::size_t kEvery = WaitingList::kSealEvery;
    for (;;) {
      if (stop != nullptr && out.count % kEvery == 0 && stop->load(std::memory_order_relaxed)) return std::nullopt;
      p = out.count == 0 ? PrettyListHash::value<false>(p, end, all, rest)
                         : PrettyListHash::value<true>(p, end, all, rest);
      if (p == nullptr) return std::nullopt;
      ++out.count;
      if (out.count % kEvery == 0) out.hashes.every.push_back(all);
      if (out.count > 1 && (out.count - 1) % kEvery == 0) out.hashes.rest_every.push_back(rest);
      if (*p == ']') break;
      ++p;
      all.add(',');
      if (out.count > 1) rest.add(',');
    }
  }
  out.hashes.last = all;
  out.hashes.rest_last = rest;
  out.end = static_cast<std::size_t>(p - data);
  return out;
}

}  // namespace qm::queue
