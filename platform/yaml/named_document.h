// Documents named by a command-line argument: inline text when the first
// character after leading white space (Unicode White_Space) is `{`, otherwise
// the path of a file read whole as UTF-8. Either way the text goes to the
// YAML reader, which also reads JSON.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace qm::yaml {

struct DocumentReadError {
  // The system's error text (e.g. "No such file or directory"), "stream did
  // not contain valid UTF-8", or that it is longer than the limit; the
  // caller words the message around it.
  std::string system_text;
};

// A named file longer than this is refused unread past it: a filter or a
// predicate is small, and a device or an endless pipe must not fill memory.
inline constexpr std::size_t kMaxNamedDocumentBytes = 16 * 1024 * 1024;

// Whether `argument` is inline text by the rule above.
bool is_inline_document(std::string_view argument);

// The document text: `argument` itself, untrimmed, when it is inline; otherwise
// the content of the file at path `argument`, unchanged.
std::expected<std::string, DocumentReadError> read_named_document(std::string_view argument);

}  // namespace qm::yaml
