// What a typed reader says when it refuses a document, and the words its
// messages are made of ("invalid type: {found}, expected {expected}", ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qm::record {

struct RecordError {
  // The reader's own words, e.g. "missing field `id`".
  std::string reason;
  // The key path of the node the message is about: keys joined by ".", list
  // items as "[i]" ("validators[0].command"); empty for the top level.
  std::string path;
  // Where the message is located; line 0 when it has no position. JSON
  // columns count the bytes read on the line, YAML columns count characters
  // from 1.
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // The whole text as shown: for a plain value the message alone; for JSON
  // text "{message} at line {line} column {column}"; for YAML text
  // "{path}: {message} at line {line} column {column}" (no path at the top
  // level, no " at ..." for a node at the very first character).
  std::string display;

  const std::string& message() const { return display; }
};

// A refusal without a document behind it (the message is the whole text).
RecordError plain_error(std::string message);

// What a message calls a value it found: "null", "boolean `true`",
// "integer `5`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string found_word(const json::Value& v);

// "string \"x\"" with the text in its quoted form (see platform/text/quote.h).
std::string found_string(std::string_view text);

// The accepted names in backticks: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names);

// The standard messages.
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t length, std::string_view expected);
std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> words);
// "unknown field `{}`, expected {}", or "..., there are no fields" for none.
std::string unknown_field_message(std::string_view key, std::span<const std::string_view> fields);
std::string duplicate_field_message(std::string_view key);
std::string missing_field_message(std::string_view key);

}  // namespace qm::record
