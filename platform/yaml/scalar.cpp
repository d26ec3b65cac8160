/*
 * Turns the text and tag of one scalar into a JSON value by the YAML 1.2 core schema, and checks
 * the tags of collections. An untagged plain scalar is tried as null, boolean, integer and float
 * in turn, and stays text when none fits; a tag goes straight to the reader it names. The number
 * readers have three outcomes: nothing when the text is no such number, so that another reading
 * can be tried, an error when it is one that cannot be held, or the value. Messages carry no
 * location, which the caller adds.
 */
#include "platform/yaml/scalar.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/json/number_text.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace qm::yaml::detail {
namespace {

// Tags arrive with `!!` already expanded to this prefix, so `!!int` is compared as
// `tag:yaml.org,2002:int`.
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

using Resolved = std::optional<std::expected<json::Value, std::string>>;

// Empty text counts as null, which is how `a:` and a bare `!!null` read.
bool is_null_word(std::string_view t) {
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

// Only these three spellings of each word count; `tRUE` stays text.
std::optional<bool> bool_word(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

std::string not_finite(std::string_view t) {
  return fmt::format("`{}` is not a finite number, and a JSON value holds only finite numbers", t);
}

// A double from an unsigned decimal text (digits, a point, an exponent); a
// value too small for a double reads as zero, one too large is refused.
std::expected<double, std::string> read_double(std::string_view unsigned_text, std::string_view written) {
  double d = 0;
  // `from_chars` ignores the locale and takes no leading `+`, so callers strip the sign first.
  auto [p, ec] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), d);
  // This one code covers both ends of the range, and the decimal magnitude tells them apart:
  // `1e400` is refused, `1e-400` reads as zero.
  if (ec == std::errc::result_out_of_range) {
    if (json::decimal_magnitude(unsigned_text) > 0) return std::unexpected(not_finite(written));
    return 0.0;
  }
  if (ec != std::errc() || p != unsigned_text.data() + unsigned_text.size()) {
    return std::unexpected(fmt::format("`{}` is not a number", written));
  }
  return d;
}

// Negating the double keeps the sign of a zero, so `-1e-400` gives `-0.0`.
json::Value signed_value(bool negative, double d) { return json::Value(negative ? -d : d); }

// `[-+]? ( 0o[0-7]+ | 0x[0-9a-fA-F]+ | [0-9]+ )`, as an unsigned or negative
// integer, or as floating point beyond 64 bits.
Resolved read_integer(std::string_view t) {
  std::string_view written = t;
  bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  int base = 10;
  // A prefix needs at least one character after it. `0x` alone stays in base 10, fails on the `x`,
  // and ends up as text.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'o' || t[1] == 'x')) {
    base = t[1] == 'o' ? 8 : 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return std::nullopt;
  // Every character is checked first because `from_chars` stops quietly at one it cannot use:
  // `1_000` would read as 1. After this, the conversion can fail only by overflow.
  for (char c : t) {
    bool ok = base == 8    ? c >= '0' && c <= '7'
              : base == 10 ? text::is_ascii_digit(c)
                           : text::is_ascii_hex_digit(c);
    if (!ok) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  if (ec == std::errc()) {
    // `-0` has no negative integer form and becomes unsigned 0.
    if (!negative || magnitude == 0) return json::Value(magnitude);
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    if (magnitude < kMostNegative) return json::Value(-static_cast<long long>(magnitude));
    // 2^63 does not fit a `long long` before it is negated, so the lowest value is named directly.
    if (magnitude == kMostNegative) return json::Value(std::numeric_limits<long long>::min());
    // The magnitude fits 64 bits but its negative does not, as with `-9223372036854775809`.
    return signed_value(true, static_cast<double>(magnitude));
  }
  // Beyond 64 bits.
  if (base == 10) {
    auto d = read_double(t, written);
    if (!d) return std::unexpected(d.error());
    return signed_value(negative, *d);
  }
  double d = 0;
  // Octal digits have the same values as hex digits, so one helper serves both bases. A text too
  // long for a double grows to infinity here, which the next check refuses.
  for (char c : t) d = d * base + text::ascii_hex_value(c);
  if (d > std::numeric_limits<double>::max()) return std::unexpected(not_finite(written));
  return signed_value(negative, d);
}

// `[-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE][-+]?[0-9]+ )?` and the
// infinities and NaN, which are refused.
Resolved read_float(std::string_view t) {
  std::string_view written = t;
  bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  if (t == ".inf" || t == ".Inf" || t == ".INF") return std::unexpected(not_finite(written));
  // NaN is compared with its sign still on, so `-.nan` is not refused here; it has no digits and
  // ends up as text.
  if (written == ".nan" || written == ".NaN" || written == ".NAN")
    return std::unexpected(not_finite(written));
  std::size_t i = 0;
  std::size_t whole = 0, fraction = 0;
  while (i < t.size() && text::is_ascii_digit(t[i])) ++i, ++whole;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && text::is_ascii_digit(t[i])) ++i, ++fraction;
  }
  // `.5` and `1.` have a digit on one side of the point and pass; `.` and `e3` have none.
  if (whole == 0 && fraction == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < t.size() && text::is_ascii_digit(t[i])) ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  // Whatever is left over makes it no number: `0.1.2` stops at the second point.
  if (i != t.size()) return std::nullopt;
  auto d = read_double(t, written);
  if (!d) return std::unexpected(d.error());
  return signed_value(negative, *d);
}

// A failure is told only by a non-empty `error`; the null returned with it means nothing, so the
// caller must look at `error` first.
json::Value core_schema(std::string_view t, std::string& error) {
  if (is_null_word(t)) return json::Value();
  if (auto b = bool_word(t)) return json::Value(*b);
  Resolved r = read_integer(t);
  // An error from `read_integer` also fills the optional, so a hex number too large for a double
  // is not tried again as a float.
  if (!r) r = read_float(t);
  if (!r) return json::Value(t);
  if (!*r) {
    error = r->error();
    return json::Value();
  }
  return std::move(**r);
}

std::string shown_tag(std::string_view tag) {
  if (tag.starts_with(kCoreTagPrefix)) return fmt::format("!!{}", tag.substr(kCoreTagPrefix.size()));
  return std::string(tag);
}

std::string unsupported(std::string_view tag) {
  return fmt::format(
      "the tag `{}` is not supported; the tags read are `!`, `!!str`, `!!null`, `!!bool`, `!!int`, "
      "`!!float`, `!!seq` and `!!map`",
      shown_tag(tag));
}

std::string misfit(std::string_view tag, std::string_view what) {
  return fmt::format("the tag `{}` does not fit {}", shown_tag(tag), what);
}

}  // namespace

// `plain` matters only without a tag: `!!int "12"` reads as 12 although quoted. The caller may
// also use this just to learn whether a tag refuses a key, dropping the value.
std::expected<json::Value, std::string> resolve_scalar(std::string_view text, std::string_view tag,
                                                       bool plain) {
  if (tag.empty()) {
    if (!plain) return json::Value(text);
    std::string error;
    json::Value v = core_schema(text, error);
    if (!error.empty()) return std::unexpected(std::move(error));
    return v;
  }
  if (tag == "!") return json::Value(text);
  if (!tag.starts_with(kCoreTagPrefix)) return std::unexpected(unsupported(tag));
  std::string_view name = tag.substr(kCoreTagPrefix.size());
  auto wrong = [&] {
    return std::unexpected(fmt::format("{} cannot be read as `{}`", text::quoted_form(text), shown_tag(tag)));
  };
  if (name == "str") return json::Value(text);
  if (name == "null") {
    if (is_null_word(text)) return json::Value();
    return wrong();
  }
  if (name == "bool") {
    if (auto b = bool_word(text)) return json::Value(*b);
    return wrong();
  }
  if (name == "int" || name == "float") {
    Resolved r = read_integer(text);
    // `!!float 1` reads as an integer first and is converted to 1.0.
    if (r && *r && name == "float") return json::Value((*r)->as_double());
    if (!r && name == "float") r = read_float(text);
    if (!r) return wrong();
    // Either the value or the "not finite" error passes through. `!!int` on an integer beyond 64
    // bits therefore gives floating point.
    return std::move(*r);
  }
  if (name == "seq" || name == "map") return std::unexpected(misfit(tag, "a scalar"));
  return std::unexpected(unsupported(tag));
}

std::expected<void, std::string> check_collection_tag(std::string_view tag, bool sequence) {
  if (tag.empty() || tag == "!") return {};
  std::string_view own = sequence ? "tag:yaml.org,2002:seq" : "tag:yaml.org,2002:map";
  if (tag == own) return {};
  // These names separate a known tag on the wrong kind of node, such as `!!int` on a sequence,
  // from a tag that is not supported at all.
  static constexpr std::string_view kKnown[] = {"str", "null", "bool", "int", "float", "seq", "map"};
  for (std::string_view known : kKnown) {
    // Size, prefix and ending together amount to equality without building a string. Without the
    // size, a tag ending in `point` would match `int`.
    if (tag.size() == kCoreTagPrefix.size() + known.size() && tag.starts_with(kCoreTagPrefix) &&
        tag.ends_with(known)) {
      return std::unexpected(misfit(tag, sequence ? "a sequence" : "a mapping"));
    }
  }
  return std::unexpected(unsupported(tag));
}

}  // namespace qm::yaml::detail
