// Documents named by a command-line argument: inline text when the first
// character after leading white space (Unicode White_Space) is `{`, otherwise
// the path of a file read whole as UTF-8. Either way the text goes to the
// YAML reader, which also reads JSON.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::yaml {

struct DocumentReadError {
  // The system's error text (e.g. "No such file or directory"), or "stream
  // did not contain valid UTF-8"; the caller words the message around it.
  std::string system_text;
};

// Whether `argument` is inline text by the rule above.
bool is_inline_document(std::string_view argument);

// The document text: `argument` itself, untrimmed, when it is inline; otherwise
// the content of the file at path `argument`, unchanged.
std::expected<std::string, DocumentReadError> read_named_document(std::string_view argument);

}  // namespace qm::yaml
