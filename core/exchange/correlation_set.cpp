/*
 * An open-addressing hash set: `insert` appends the text to one byte buffer and records its place
 * in a table that `find_slot` probes linearly and `grow` doubles and rehashes.
 */
#include "core/exchange/correlation_set.h"

#include <functional>

namespace qm::exchange {

std::string_view CorrelationSet::text_at(std::uint64_t slot) const {
  const std::uint64_t packed = slot - 1;
  return std::string_view(bytes_).substr(packed >> 8, packed & 0xff);
}

std::size_t CorrelationSet::find_slot(std::string_view text) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(text) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == 0 || text_at(slots_[at]) == text) return at;
  }
}

void CorrelationSet::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (std::uint64_t slot : old) {
    if (slot != 0) slots_[find_slot(text_at(slot))] = slot;
  }
}

bool CorrelationSet::insert(const ask::Correlation& correlation) {
  const std::string_view text = correlation.text();
  // At most half the slots are ever used, so the probe in `find_slot` ends at a free one; with 64
  // slots the 33rd entry gives 66 > 64 and doubles the table.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t at = find_slot(text);
  if (slots_[at] != 0) return false;
  slots_[at] = ((static_cast<std::uint64_t>(bytes_.size()) << 8) | text.size()) + 1;
  bytes_.append(text);
  ++size_;
  return true;
}

bool CorrelationSet::contains(const ask::Correlation& correlation) const {
  return !slots_.empty() && slots_[find_slot(correlation.text())] != 0;
}

}  // namespace qm::exchange
