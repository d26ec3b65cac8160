/*
 * Turns a command-line argument into document text, taken from the argument itself or from the
 * file it names, with each failure worded for the caller.
 */
#include "platform/yaml/named_document.h"

#include <cerrno>

#include "platform/fs/file.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::yaml {

bool is_inline_document(std::string_view argument) {
  // An empty or blank argument trims to nothing, so it is treated as a path.
  return text::trim_white_space(argument).starts_with('{');
}

std::expected<std::string, DocumentReadError> read_named_document(std::string_view argument) {
  if (is_inline_document(argument)) return std::string(argument);
  auto content = fs::read_file_limited(std::string(argument), kMaxNamedDocumentBytes);
  if (!content) {
    if (content.error().code == EFBIG)
      return std::unexpected(DocumentReadError{"it is larger than the 16 MiB a named document may be"});
    return std::unexpected(DocumentReadError{content.error().system_text()});
  }
  // Only file content is checked; inline text is returned as given.
  if (!text::is_valid_utf8(*content))
    return std::unexpected(DocumentReadError{"stream did not contain valid UTF-8"});
  return std::move(*content);
}

}  // namespace qm::yaml
