// Reading argument words into values.
#include "cli/parser/values.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/decimal.h"
#include "platform/text/utf8.h"

namespace qm::cli {
namespace {

// Turns one argument word into a typed value according to the argument's kind, or into a finished
// error sentence. read_value checks the encoding first and then branches on the kind. Numbers go
// through parse_unsigned, which gives only a bare reason, and invalid adds the word and the
// argument's display form around it.
std::string possible_list(std::span<const PossibleValue> values) {
  std::string out;
  for (const PossibleValue& v : values) {
    if (!out.empty()) out += ", ";
    out += v.name;
  }
  return out;
}

std::string invalid(const ArgDef& arg, std::string_view shown, std::string_view why) {
  return fmt::format("invalid value '{}' for '{}': {}", shown, arg.display(), why);
}

}  // namespace

std::string shown_word(std::string_view word) { return text::to_lossy_utf8(word); }

std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view word) {
  // Has to come first: front() below is undefined on an empty view.
  if (word.empty()) return std::unexpected("it is empty");
  if (auto value = text::parse_plus_decimal(word)) return *value;
  // Refused: say whether for its form or for its size.
  std::string_view digits = word;
  if (digits.front() == '+') digits.remove_prefix(1);
  // Digits alone can only have been refused for their size, as with 18446744073709551616. A lone
  // "+" leaves no digits and, like "1x", gets the message about form.
  if (!digits.empty() && std::ranges::all_of(digits, text::is_ascii_digit))
    return std::unexpected("it is larger than 18446744073709551615");
  return std::unexpected("it is not a whole number: ASCII digits, after one optional '+'");
}

std::expected<ArgValue, std::string> read_value(const ArgDef& arg, std::string_view word) {
  // Path and Raw are left out, so their bytes pass through unchanged even when they are not UTF-8.
  // A custom parser is only called with valid text.
  const bool must_be_text =
      arg.kind == ValueKind::Text || arg.kind == ValueKind::Choice || arg.kind == ValueKind::Custom;
  if (must_be_text && !text::is_valid_utf8(word))
    return std::unexpected(invalid(arg, shown_word(word), "it is not valid UTF-8"));

  switch (arg.kind) {
    case ValueKind::Text:
    case ValueKind::Path:
    case ValueKind::Raw:
      return ArgValue(std::string(word));
    case ValueKind::Switch:
      // The word is not looked at; reaching this point is what sets the switch.
      return ArgValue(true);
    case ValueKind::Unsigned: {
      auto number = parse_unsigned(word);
      if (!number) return std::unexpected(invalid(arg, shown_word(word), number.error()));
      return ArgValue(*number);
    }
    case ValueKind::Choice: {
      // The match is exact, case included, and the value kept is the index into `possible`, so
      // reordering that list changes what a stored Choice refers to.
      for (std::size_t i = 0; i < arg.possible.size(); ++i)
        if (arg.possible[i].name == word) return ArgValue(Choice{i});
      return std::unexpected(fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", shown_word(word),
                                         arg.display(), possible_list(arg.possible)));
    }
    case ValueKind::Custom: {
      // Without a parser the word falls through to the general refusal at the end.
      if (arg.parse == nullptr) break;
      auto value = arg.parse(word);
      if (!value) return std::unexpected(invalid(arg, value.error().shown, value.error().reason));
      return ArgValue(std::move(*value));
    }
  }
  return std::unexpected(invalid(arg, shown_word(word), "it is not a value this argument takes"));
}

}  // namespace qm::cli
