// ASCII character classes, case mapping and white space, for texts whose rule
// is written in ASCII (names, keys, environment settings, comma lists) rather
// than Unicode. Unlike <cctype> they never look at the locale, and a byte
// past 0x7F is in no class.
#pragma once

#include <string>
#include <string_view>

namespace qm::text {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_lower(c) || is_ascii_upper(c); }
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// 0-9 and a-f: the digits of hexadecimal as this program writes it.
constexpr bool is_lower_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }
// The value (0 to 15) of a hexadecimal digit of either case, or -1 for any
// other byte.
constexpr int ascii_hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An ASCII letter in the named case; every other byte as it is.
constexpr char to_ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// `text` with its ASCII upper-case letters in lower case.
std::string to_ascii_lower(std::string_view text);

// Whether `a` and `b` are equal once their ASCII letters are in one case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether `text` starts with `prefix`, ASCII letters compared in one case.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// Space, tab, line feed, vertical tab, form feed and carriage return: C's
// isspace, what settings, environment values and comma lists are trimmed
// of. Not the bytes that leave a record blank, which are another fact
// (`kRecordSpace` of platform/text/record_space.h), without the vertical tab.
constexpr bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without ASCII white space at either end; every other byte, a
// Unicode space included, is kept.
std::string_view trim_ascii_white_space(std::string_view text);

}  // namespace qm::text
