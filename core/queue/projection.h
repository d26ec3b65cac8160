// The text of a projection document as a queue's state keeps it: where each
// waiting record's text lies in the document the state was read from or last
// written as, and the seal's running hash after each record. Writing the
// state again copies the text of every record that did not change and seals
// only what follows the first one that did; reading a document the program
// wrote checks its seal over the document's own bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/queue/seal.h"
#include "platform/json/value.h"

namespace qm::queue {

struct ProjectionText {
  struct Entry {
    std::size_t begin = 0;  // where the record's text starts in `document`
    std::size_t size = 0;   // 0: the record has no text there
    SealHash after;         // the seal's hash through this record, below `sealed`
  };

  std::shared_ptr<const std::string> document;
  std::vector<Entry> entries;  // one per waiting record, in their order
  std::size_t sealed = 0;      // how many leading entries hold a valid `after`
  // Whether every value of the state is what reading its records back from
  // their written text gives (true of whatever was read from a log or a
  // document); only such a state may stand for its document later.
  bool exact = false;

  // Whether the entries stand for a waiting list of `count` records; when not,
  // nothing here is used.
  bool fits(std::size_t count) const { return entries.size() == count; }
  std::string_view text_of(std::size_t i) const {
    return std::string_view(*document).substr(entries[i].begin, entries[i].size);
  }

  // Kept in step with the waiting list as the fold changes it.
  void erase(std::size_t i);
  void append();
  void change(std::size_t i);

  // Not part of the state's value: equal states may come from different texts.
  friend bool operator==(const ProjectionText&, const ProjectionText&) { return true; }
};

// When `document` is exactly a document the program writes (the keys in
// their order, two-space indentation, strings escaped and numbers spelled as
// the JSON writer does, no key twice), the text of its waiting records with
// the seal's hash after each; otherwise none, and the caller reads the values.
std::optional<ProjectionText> scan_document(std::shared_ptr<const std::string> document);

// Whether two values are the same to the last bit: kinds, number bits,
// string bytes, members in order.
bool same_value(const json::Value& a, const json::Value& b);

}  // namespace qm::queue
