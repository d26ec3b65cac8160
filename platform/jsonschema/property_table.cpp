/*
 * Adds names and derives the slot array from the entries, whose indices stay fixed while slots are
 * refilled.
 */
#include "platform/jsonschema/property_table.h"

namespace qm::jsonschema {

std::size_t PropertyTable::add(std::string name) {
  if (std::int32_t found = find(name); found >= 0) return static_cast<std::size_t>(found);
  Entry entry{std::move(name), kNoNode, 0, 0, 0};
  fingerprint(entry.name, entry.head, entry.tail);
  entries_.push_back(std::move(entry));
  rebuild_slots();
  return entries_.size() - 1;
}

void PropertyTable::rebuild_slots() {
  // A power of two, so `size - 1` works as a mask; the spare room guarantees that probes end at an
  // empty slot. Three entries get 8.
  std::size_t size = 4;
  while (size < entries_.size() * 2) size *= 2;
  slots_.assign(size, -1);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    std::size_t at = slot_of(e.head, e.tail, e.name.size(), size - 1);
    while (slots_[at] >= 0) at = (at + 1) & (size - 1);
    slots_[at] = static_cast<std::int32_t>(i);
  }
}

}  // namespace qm::jsonschema
