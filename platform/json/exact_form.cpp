// The writer's exact form, recognised token by token.
#include "platform/json/exact_form.h"

#include <charconv>

#include "platform/json/writer.h"
#include "platform/text/ascii.h"

namespace qm::json {

using text::is_ascii_digit;

// Recognition is a recursive descent that builds no values: value picks a scanner from the first
// byte, and object and array call it again one level deeper. Numbers are checked for grammar
// first, then integers for range and floats by printing them again. The methods share one position
// and one stack of open keys. A refusal does not rewind the position, so it ends the walk.
bool scan_exact_number(std::string_view text, std::size_t& at, std::string& room) {
  const std::size_t size = text.size();
  std::size_t p = at;
  const bool negative = p < size && text[p] == '-';
  if (negative) ++p;
  const std::size_t digits = p;
  while (p < size && is_ascii_digit(text[p])) ++p;
  // "0" passes, while "01" and a lone "-" do not.
  if (p == digits || (text[digits] == '0' && p - digits > 1)) return false;
  bool is_float = false;
  if (p < size && text[p] == '.') {
    is_float = true;
    const std::size_t fraction = ++p;
    while (p < size && is_ascii_digit(text[p])) ++p;
    if (p == fraction) return false;
  }
  // The writer's exponent is a lower-case `e`, signed only when negative:
  // a number spelled otherwise ends before it, where no value may go on.
  if (p < size && text[p] == 'e') {
    is_float = true;
    ++p;
    if (p < size && text[p] == '-') ++p;
    const std::size_t exponent = p;
    while (p < size && is_ascii_digit(text[p])) ++p;
    if (p == exponent) return false;
  }
  const char* first = text.data() + at;
  const char* last = text.data() + p;
  if (!is_float) {
    // Digits without a leading zero: up to 18 of them are within range
    // whatever the sign, and only "0" is zero.
    const std::size_t count = p - digits;
    bool exact = false;
    if (count <= 18) {
      // Refuses just "-0": a single digit after the sign that is zero.
      exact = !negative || count > 1 || text[digits] != '0';
    } else if (negative) {
      long long n = 0;
      const auto [end, error] = std::from_chars(first, last, n);
      exact = error == std::errc() && end == last;  // not zero: 19 digits and more
    } else {
      std::uint64_t u = 0;
      // Parsing decides the range: 18446744073709551615 fits, one more is refused.
      const auto [end, error] = std::from_chars(first, last, u);
      exact = error == std::errc() && end == last;
    }
    if (exact) at = p;
    return exact;
  }
  double d = 0;
  const auto [end, error] = std::from_chars(first, last, d);
  if (error != std::errc() || end != last) return false;
  room.clear();
  write_float(room, d);
  // "1.50" reads as 1.5 and prints as "1.5", so the bytes differ and it is refused.
  if (room != std::string_view(first, last)) return false;
  at = p;
  return true;
}

// Anything without a known first byte goes to the number scanner, which refuses what is not a
// number.
bool ExactCompactScanner::value(int level) {
  if (at_ == text_.size()) return false;
  switch (text_[at_]) {
    case '"': return string();
    case '{': return object(level);
    case '[': return array(level);
    case 'n': return take("null");
    case 't': return take("true");
    case 'f': return take("false");
    default: return scan_exact_number(text_, at_, room_);
  }
}

bool ExactCompactScanner::object(int level) {
  if (level > kMaxLevel || !take("{")) return false;
  if (take("}")) return true;
  // Keys from here up belong to this object. The count is put back whether or not the members
  // scan, so the enclosing object finds its own keys last again.
  const std::size_t base = key_count_;
  const bool ok = members(level, base);
  key_count_ = base;
  return ok;
}

// Keys are views into the scanned text, compared from base only: {"a":{"a":1}} passes,
// {"a":1,"a":1} does not.
bool ExactCompactScanner::new_key(std::size_t base, std::string_view& key) {
  bool escaped = false;
  if (!string(key, escaped) || !take(":")) return false;
  // The first test bounds this object's width; the second keeps the write below inside the array
  // shared by all open objects.
  if (key_count_ - base >= kMaxKeys || key_count_ == keys_.size()) return false;
  for (std::size_t k = base; k < key_count_; ++k)
    if (keys_[k] == key) return false;
  keys_[key_count_++] = key;
  return true;
}

bool ExactCompactScanner::members(int level, std::size_t base) {
  for (;;) {
    std::string_view key;
    // The key is pushed before its value is scanned, so a nested object's base lies above it.
    if (!new_key(base, key) || !value(level + 1)) return false;
    if (take("}")) return true;
    if (!take(",")) return false;
  }
}

// Levels start at the caller's number: from 0, 65 nested arrays pass and the 66th is refused.
bool ExactCompactScanner::array(int level) {
  if (level > kMaxLevel || !take("[")) return false;
  if (take("]")) return true;
  for (;;) {
    // A value must follow each comma, so "[1,]" fails here.
    if (!value(level + 1)) return false;
    if (take("]")) return true;
    if (!take(",")) return false;
  }
}

}  // namespace qm::json
