// What a matcher sees of an envelope: its dimensions and then its labels as
// one ordered map from key to value. A later entry whose key is already in
// the map replaces that entry's value in its place. The view refers to the
// envelope's own fields instead of copying them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/json/value.h"

namespace qm::filter {

// One value of the view: a text, an unsigned integer, or a JSON value of the
// envelope.
class ViewValue {
 public:
  static ViewValue text(std::string_view s) { return ViewValue(Kind::Text, s, 0, nullptr); }
  static ViewValue number(std::uint64_t n) { return ViewValue(Kind::Unsigned, {}, n, nullptr); }
  static ViewValue json(const json::Value& v) { return ViewValue(Kind::Json, {}, 0, &v); }

  // JSON equality with `value` (texts byte for byte, numbers within their kind).
  bool equals(const json::Value& value) const;

 private:
  enum class Kind : std::uint8_t { Text, Unsigned, Json };
  ViewValue(Kind kind, std::string_view text, std::uint64_t number, const json::Value* json)
      : kind_(kind), text_(text), number_(number), json_(json) {}
  Kind kind_;
  std::string_view text_;
  std::uint64_t number_;
  const json::Value* json_;
};

class EnvelopeView {
 public:
  void put(std::string_view key, ViewValue value);
  const ViewValue* find(std::string_view key) const;

 private:
  struct Entry {
    std::string_view key;
    ViewValue value;
  };
  std::vector<Entry> entries_;
};

}  // namespace qm::filter
