// The bytes that leave a record, or a line of a log, blank: the one
// definition of them. The record rule, the walks and counts of a log's lines
// and their vector loops all test bytes against this list (the loops compare
// with each byte of it in turn), so the record format changes here and
// nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace qm::text {

// ASCII white space as records count it: space, tab, line feed, form feed
// and carriage return; not the vertical tab, which C's isspace (and
// `is_ascii_white_space`, for settings and lists) also takes. A record of
// only these bytes is empty, and a line of a log of only these is blank.
inline constexpr std::array kRecordSpace = {' ', '\t', '\n', '\f', '\r'};

// The same less the line feed, which ends a line rather than standing in
// one: the bytes a line's are tested against.
inline constexpr auto kLineSpace = [] {
  constexpr std::size_t kSize = [] {
    std::size_t n = 0;
    for (char c : kRecordSpace) n += c != '\n' ? 1 : 0;
    return n;
  }();
  std::array<char, kSize> bytes{};
  std::size_t at = 0;
  for (char c : kRecordSpace) {
    if (c != '\n') bytes[at++] = c;
  }
  return bytes;
}();

// Whether `c` is one of `kBytes`: one comparison each, or-ed together, as a
// test written out by hand is.
template <const auto& kBytes>
constexpr bool is_one_of(char c) {
  return [c]<std::size_t... I>(std::index_sequence<I...>) {
    return ((c == kBytes[I]) || ...);
  }(std::make_index_sequence<kBytes.size()>());
}

constexpr bool is_record_space(char c) { return is_one_of<kRecordSpace>(c); }
constexpr bool is_line_space(char c) { return is_one_of<kLineSpace>(c); }

// Whether a line of a log (without its line feed) holds a byte that is not
// record space: a record, not a blank line.
constexpr bool is_filled_line(std::string_view line) {
  for (char c : line) {
    if (!is_record_space(c)) return true;
  }
  return false;
}

}  // namespace qm::text
