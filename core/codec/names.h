// The names a codec block is keyed and configured by: codec names (the keys
// of `codecs` and the value of `--codec`) and environment variable names
// (`session_env`, `asker_env`, `about_env`), each tested by its own rule.
#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>

#include "platform/record/traits.h"
#include "platform/text/word_error.h"

namespace qm::codec {

// The refusal of a codec name or a variable name: "{} is not {}: {}".
using InvalidName = text::WordError;

class CodecName {
 public:
  const std::string& text() const { return text_; }
  friend bool operator==(const CodecName&, const CodecName&) = default;
  friend std::strong_ordering operator<=>(const CodecName& a, const CodecName& b) {
    return a.text_.compare(b.text_) <=> 0;
  }

 private:
  friend std::expected<CodecName, InvalidName> check_codec_name(std::string_view text);
  explicit CodecName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// 1 to 64 bytes; a lowercase ASCII letter first; then lowercase ASCII
// letters, digits and `-`. Tested in that order, the first failure reported.
std::expected<CodecName, InvalidName> check_codec_name(std::string_view text);

class EnvVarName {
 public:
  const std::string& text() const { return text_; }
  friend bool operator==(const EnvVarName&, const EnvVarName&) = default;

 private:
  friend std::expected<EnvVarName, InvalidName> check_env_var_name(std::string_view text);
  explicit EnvVarName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// 1 to 128 bytes of ASCII letters, digits and `_`, not starting with a digit.
std::expected<EnvVarName, InvalidName> check_env_var_name(std::string_view text);

}  // namespace qm::codec

namespace qm::record {

// `codecs` keys: a refused name is the reader's error at the `codecs` mapping.
template <>
struct KeyTraits<codec::CodecName> {
  static std::expected<codec::CodecName, std::string> read(std::string_view key);
  static std::string write(const codec::CodecName& key) { return key.text(); }
};

// A variable name read as text (in YAML any plain scalar is text) and held to its rule.
template <>
struct Traits<codec::EnvVarName> {
  static Result<codec::EnvVarName> read(const Node& node);
  static json::Value write(const codec::EnvVarName& name) { return json::Value(name.text()); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};

}  // namespace qm::record
