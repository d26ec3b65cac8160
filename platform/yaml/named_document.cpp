#include "platform/yaml/named_document.h"

#include "platform/fs/file.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::yaml {

bool is_inline_document(std::string_view argument) {
  std::size_t i = 0;
  while (i < argument.size()) {
    text::Decoded d = text::decode_utf8(argument, i);
    if (!d.valid || !text::is_white_space(d.code)) break;
    i += d.length;
  }
  return i < argument.size() && argument[i] == '{';
}

std::expected<std::string, DocumentReadError> read_named_document(std::string_view argument) {
  if (is_inline_document(argument)) return std::string(argument);
  auto content = fs::read_file(std::string(argument));
  if (!content) return std::unexpected(DocumentReadError{content.error().system_text()});
  if (!text::is_valid_utf8(*content))
    return std::unexpected(DocumentReadError{"stream did not contain valid UTF-8"});
  return std::move(*content);
}

}  // namespace qm::yaml
