/*
 * Turns a spec argument into document text: one whose first character after any leading white
 * space is `{` is returned as given, and anything else is taken as a file path whose content must
 * be valid UTF-8.
 */
#include "platform/yaml/spec_document.h"

#include "platform/fs/file.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::yaml {

bool is_inline_spec(std::string_view spec) {
  std::size_t i = 0;
  while (i < spec.size()) {
    text::Decoded d = text::decode_utf8(spec, i);
    if (!d.valid || !text::is_white_space(d.code)) break;
    i += d.length;
  }
  // Empty or all-blank text runs off the end here and so counts as a path.
  return i < spec.size() && spec[i] == '{';
}

std::expected<std::string, SpecReadError> read_spec_document(std::string_view spec) {
  if (is_inline_spec(spec)) return std::string(spec);
  auto content = fs::read_file(std::string(spec));
  if (!content) return std::unexpected(SpecReadError{content.error().system_text()});
  if (!text::is_valid_utf8(*content))
    return std::unexpected(SpecReadError{"stream did not contain valid UTF-8"});
  return std::move(*content);
}

}  // namespace qm::yaml
