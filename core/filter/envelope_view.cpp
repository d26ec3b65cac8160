/*
 * Keeps the fields in a flat vector scanned from the front, so put and find take time linear in
 * the number of keys.
 */
#include "core/filter/envelope_view.h"

namespace qm::filter {

bool ViewValue::equals(const json::Value& value) const {
  switch (kind_) {
    case Kind::Text: return value.is_string() && value.as_string() == text_;
    case Kind::Unsigned: return value.is_unsigned() && value.as_unsigned() == number_;
    case Kind::Json: return *json_ == value;
  }
  return false;
}

void EnvelopeView::put(std::string_view key, ViewValue value) {
  for (Entry& e : entries_) {
    if (e.key == key) {
      e.value = value;
      return;
    }
  }
  entries_.push_back(Entry{key, value});
}

// The pointer aims into entries_, so a later put that grows the vector leaves it dangling.
const ViewValue* EnvelopeView::find(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.key == key) return &e.value;
  return nullptr;
}

}  // namespace qm::filter
