// The words of reader messages.
#include "platform/record/error.h"

#include <fmt/format.h>

#include "platform/json/writer.h"
#include "platform/text/quote.h"

namespace qm::record {

// Both texts start out the same. The copy into display must come before the move, which leaves
// message unspecified.
RecordError plain_error(std::string message) {
  RecordError e;
  e.display = message;
  e.reason = std::move(message);
  return e;
}

std::string found_string(std::string_view text) { return "string " + text::quoted_form(text); }

// Gives the "found" half of a type or value message. Scalars show their value, as in integer `5`,
// while arrays and objects show only their kind.
std::string found_word(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case json::Kind::Unsigned: return fmt::format("integer `{}`", v.as_unsigned());
    case json::Kind::Negative: return fmt::format("integer `{}`", v.as_negative());
    case json::Kind::Float: {
      std::string out = "floating point `";
      // Appends to the opened quote through the JSON writer, so the number reads as it would in
      // written JSON.
      json::write_float(out, v.as_float());
      out.push_back('`');
      return out;
    }
    case json::Kind::String: return found_string(v.as_string());
    case json::Kind::Array: return "sequence";
    case json::Kind::Object: return "map";
  }
  return "null";
}

// Three names give "one of `a`, `b`, `c`", two give "`a` or `b`". No names give an empty string,
// so callers word that case themselves.
std::string expected_list(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0: return {};
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
      }
      return out;
    }
  }
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

// A record of 3 fields read from an array of 4 gives "invalid length 4, expected fewer elements in
// array".
std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> words) {
  // Handled first because an empty list would leave nothing after "expected".
  if (words.empty()) return fmt::format("unknown variant `{}`, there are no variants", word);
  return fmt::format("unknown variant `{}`, expected {}", word, expected_list(words));
}

// For key x and fields id and kind this gives "unknown field `x`, expected `id` or `kind`".
std::string unknown_field_message(std::string_view key, std::span<const std::string_view> fields) {
  if (fields.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, expected_list(fields));
}

std::string duplicate_field_message(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string missing_field_message(std::string_view key) { return fmt::format("missing field `{}`", key); }

}  // namespace qm::record
