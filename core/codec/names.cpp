// The codec name rule and the environment variable name rule.
#include "core/codec/names.h"

#include "platform/text/ascii.h"

namespace qm::codec {

namespace {

// Tests codec names and environment variable names byte by byte, and lets the configuration reader
// use the same tests. Each check runs from the cheapest test to the full scan and returns at the
// first failure, so a text with several faults has one predictable reason. The refusals built here
// own copies of their texts and can outlive the input. The two readers at the end call the checks
// and turn a refusal into the reader's own kind of error.
InvalidName refusal(std::string_view text, std::string_view what, std::string_view why) {
  return InvalidName{std::string(text), std::string(what), std::string(why)};
}

}  // namespace

std::expected<CodecName, InvalidName> check_codec_name(std::string_view text) {
  constexpr std::string_view what = "a codec name";
  if (text.empty()) return std::unexpected(refusal(text, what, "it is empty"));
  // Length comes before the first letter: `1` followed by 64 letters is 65 bytes and is refused as
  // too long, not for its digit.
  if (text.size() > 64) return std::unexpected(refusal(text, what, "it is longer than a codec name can be"));
  // Reading the first byte relies on the empty text having been refused above.
  if (!text::is_ascii_lower(text[0]))
    return std::unexpected(refusal(text, what, "it does not start with a lowercase letter"));
  for (char c : text) {
    if (!text::is_ascii_lower(c) && !text::is_ascii_digit(c) && c != '-')
      return std::unexpected(
          refusal(text, what, "it carries something other than lowercase letters, digits and `-`"));
  }
  // The constructor is private and this function is its friend, so a name built from text has
  // passed these tests.
  return CodecName(std::string(text));
}

std::expected<EnvVarName, InvalidName> check_env_var_name(std::string_view text) {
  constexpr std::string_view what = "an environment variable name";
  if (text.empty()) return std::unexpected(refusal(text, what, "it is empty"));
  if (text.size() > 128) return std::unexpected(refusal(text, what, "it is longer than a variable name can be"));
  // Only a leading digit is caught here; another bad first byte, such as `-`, falls to the scan
  // below.
  if (text::is_ascii_digit(text[0])) return std::unexpected(refusal(text, what, "it starts with a digit"));
  // The scan goes by bytes, so a UTF-8 letter outside ASCII is refused at its first byte.
  for (char c : text) {
    if (!text::is_ascii_letter(c) && !text::is_ascii_digit(c) && c != '_')
      return std::unexpected(
          refusal(text, what, "it carries something other than ASCII letters, digits and `_`"));
  }
  return EnvVarName(std::string(text));
}

}  // namespace qm::codec

namespace qm::record {

std::expected<codec::CodecName, std::string> KeyTraits<codec::CodecName>::read(std::string_view key) {
  auto name = codec::check_codec_name(key);
  // A key has no node of its own here, so the error is the bare message, without a position.
  if (!name) return std::unexpected(name.error().message());
  return std::move(*name);
}

Result<codec::EnvVarName> Traits<codec::EnvVarName>::read(const Node& node) {
  std::optional<std::string_view> text = node.string_text();
  // A node without text is a type error, kept apart from a text that breaks the name rule.
  if (!text) return std::unexpected(node.invalid_type("a string"));
  auto name = codec::check_env_var_name(*text);
  if (!name) return std::unexpected(node.custom(name.error().message()));
  return std::move(*name);
}

}  // namespace qm::record
