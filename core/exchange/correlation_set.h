// A set of correlations kept compactly: the bytes of all of them in one
// buffer and an open-addressing table of where each starts, so that a set
// of a million costs tens of megabytes rather than a node and an allocation
// each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ask/correlation.h"

namespace qm::exchange {

class CorrelationSet {
 public:
  // True when the correlation was not in the set yet.
  bool insert(const ask::Correlation& correlation);
  bool contains(const ask::Correlation& correlation) const;
  std::size_t size() const { return size_; }

 private:
  // A used slot holds one more than the text's offset in `bytes_` shifted
  // left by 8 bits, or'ed with its length; 0 is a free slot.
  static_assert(ask::MAX_CORRELATION_LEN <= 0xff);
  std::size_t find_slot(std::string_view text) const;
  std::string_view text_at(std::uint64_t slot) const;
  void grow();

  std::string bytes_;
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace qm::exchange
