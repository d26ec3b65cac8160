/*
 * Turns raw text into correlations, addresses and askers, or into an error that can explain the
 * refusal. Each check runs its tests in a fixed order, returns the first that fails, and fills the
 * private text, as a friend of the class, only once all have passed. Minting builds a correlation
 * straight from sixteen bytes without the check, since its form meets the rules by construction.
 * The schema builders describe the same values for records.
 */
#include "core/ask/correlation.h"

#include <fmt/core.h>

#include "platform/text/ascii.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::ask {
namespace {

// Works on single bytes: each byte of a non-ASCII character is 0x80 or above and so is refused.
bool is_correlation_char(char c) {
  return text::is_ascii_alphanumeric(c) || c == '.' || c == '_' || c == ':' || c == '-';
}

// Takes a decoded character, not a byte. The UTF-8 form of `À` is C3 80, and its second byte would
// wrongly fall in the range 7F to 9F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string CorrelationError::message() const {
  return fmt::format(
      "{} is not a correlation: {}; a correlation is the token `ask` printed: 1 to {} ASCII letters, digits, "
      "`.`, `_`, `:` and `-`, starting with a letter or a digit",
      text::quoted_form(text), reason, MAX_CORRELATION_LEN);
}

std::expected<Correlation, CorrelationError> check_correlation(std::string_view text) {
  // Copies the text into the error, so the error may outlive the view that was checked.
  auto refuse = [&](std::string_view reason) {
    return std::unexpected(CorrelationError{std::string(text), std::string(reason)});
  };
  // Must come before `front()`, which is undefined on an empty view.
  if (text.empty()) return refuse("it is empty");
  if (text.size() > MAX_CORRELATION_LEN) return refuse("it is longer than a correlation can be");
  if (!text::is_ascii_alphanumeric(text.front())) return refuse("it does not start with a letter or a digit");
  for (char c : text) {
    if (!is_correlation_char(c)) return refuse("it carries a character a correlation does not");
  }
  Correlation accepted;
  accepted.text_ = std::string(text);
  return accepted;
}

// Sixteen bytes give 2 + 16 * 2 = 34 characters. The high half goes first, so 0x1b becomes "1b".
Correlation correlation_from_random(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  Correlation minted;
  minted.text_.reserve(34);
  minted.text_ = "c-";
  for (std::uint8_t b : bytes) {
    minted.text_.push_back(digits[b >> 4]);
    minted.text_.push_back(digits[b & 0xF]);
  }
  return minted;
}

// The pattern repeats the rules of `check_correlation`: one leading character and up to 127 more
// make 128. It is a literal, so a change to `MAX_CORRELATION_LEN` or to the allowed characters
// must be made here too.
json::Value correlation_schema() {
  json::Object schema;
  schema.push_back("type", json::Value("string"));
  schema.push_back("description", json::Value(std::string(CORRELATION_DOC)));
  schema.push_back("pattern", json::Value("^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$"));
  return json::Value(std::move(schema));
}

json::Value asker_schema() {
  json::Object schema;
  schema.push_back("type", json::Value("string"));
  schema.push_back("description", json::Value(std::string(ASKER_DOC)));
  return json::Value(std::move(schema));
}

std::string AddressError::message() const {
  return fmt::format("{} is not an address: {}; an address names what a question is about, in one line of up to {} bytes",
                     text::quoted_form(text), reason, MAX_ADDRESS_BYTES);
}

std::expected<Address, AddressError> check_address(std::string_view text) {
  auto refuse = [&](std::string_view reason) {
    return std::unexpected(AddressError{std::string(text), std::string(reason)});
  };
  // Blank is tested first, so 600 spaces are reported as blank rather than too long, and a lone
  // tab as blank rather than as a control character.
  if (text::is_blank(text)) return refuse("it is blank");
  if (text.size() > MAX_ADDRESS_BYTES) return refuse("it is longer than an address can be");
  for (std::size_t at = 0; at < text.size();) {
    const text::Decoded d = text::decode_utf8(text, at);
    if (d.valid && is_control(d.code)) return refuse("it carries a control character");
    at += d.length;
  }
  Address accepted;
  accepted.text_ = std::string(text);
  return accepted;
}

std::string AskerError::message() const {
  if (kind == Kind::NotText) {
    return fmt::format(
        "{} is set to a value this host cannot read as text; an asker is compared to other askers as one word, "
        "and two values that are not text read as the same word — set it to a name in Unicode, or leave it unset "
        "for a session that listens on its own",
        source);
  }
  return fmt::format(
      "{} is set to a blank value, which names no asker; leave it unset for a session that listens on its own, or "
      "set it to the one value every session of this asker carries",
      source);
}

// The text is tested for blankness but not trimmed: " planner " is accepted and is a different
// asker from "planner".
std::expected<Asker, AskerError> check_asker(std::string_view text, std::string_view source) {
  if (text::is_blank(text)) return std::unexpected(AskerError{AskerError::Kind::Blank, std::string(source)});
  Asker accepted;
  accepted.text_ = std::string(text);
  return accepted;
}

std::expected<Asker, AskerError> check_asker_bytes(std::string_view bytes, std::string_view source) {
  if (!text::is_valid_utf8(bytes)) return std::unexpected(AskerError{AskerError::Kind::NotText, std::string(source)});
  return check_asker(bytes, source);
}

}  // namespace qm::ask
