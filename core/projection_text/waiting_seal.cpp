// The seal's hashes of a document's waiting records, from their pretty text.
#include "core/projection_text/waiting_seal.h"

namespace qm::queue {

std::optional<WaitingTextHashes> hash_waiting_text(std::string_view document, std::size_t from,
                                                   std::stop_token stop, WaitingTextHashes room) {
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
      if (out.count % kEvery == 0 && stop.stop_requested()) return std::nullopt;
      p = out.count == 0 ? SealHash::add_pretty_value<false>(p, end, all, rest)
                         : SealHash::add_pretty_value<true>(p, end, all, rest);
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
