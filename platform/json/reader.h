// Strict JSON reading: exactly one document (RFC 8259) with JSON white space
// around it, nesting bounded at 128 levels, strings held to UTF-8 with no lone
// surrogates. Errors carry the reader's message and where reading stopped:
// the line counted from 1 and the column as the number of bytes read on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qm::json {

// Containers may nest this deep at most; the 128th level is refused.
inline constexpr int kMaxDepth = 128;

struct ParseError {
  std::string reason;       // e.g. "EOF while parsing a value"
  std::uint32_t line = 0;   // 0 when the error has no position
  std::uint32_t column = 0;

  bool has_position() const { return line != 0; }
  // "{reason} at line {line} column {column}", or the reason alone.
  std::string message() const;
};

// The line and column of the byte offset `offset` in `text`, as errors give them.
ParseError error_at(std::string message, std::string_view text, std::size_t offset);

struct ParseOptions {
  // Keep every member of an object, repeated keys included, in document order
  // (for record readers, which refuse a repeated field). Otherwise a repeated
  // key keeps the place of its first occurrence and the value of its last.
  bool keep_duplicate_keys = false;
  // Containers may nest below this many levels; a document that wraps values
  // read under the default limit in levels of its own raises it by as many.
  int max_depth = kMaxDepth;
};

// Reads exactly one document; only JSON white space may follow it.
std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options = {});

// Reads one value at the start of `text` (after white space) and says where it
// ended, without looking at what follows.
struct Prefix {
  Value value;
  std::size_t end = 0;
};
std::expected<Prefix, ParseError> parse_prefix(std::string_view text, ParseOptions options = {});

// The "trailing characters" error when anything but white space follows `end`.
std::optional<ParseError> check_end(std::string_view text, std::size_t end);

// Whether `c` is JSON white space (blank, tab, line feed, carriage return):
// the one definition, which the byte sieves before a parse take too.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace qm::json
