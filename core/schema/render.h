// Rendering a registered schema for `schema gen`: the document as pretty JSON,
// or Rust declarations that regenerate it; other languages are refused.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/schema/schema_id.h"
#include "platform/json/value.h"

namespace qm::schema {

// The languages `schema gen --lang` takes, in this order.
enum class SchemaLang { Json, Rust, Python, Typescript };

// "json", "rust", "python", "typescript"
std::string_view schema_lang_word(SchemaLang lang);

struct RenderError {
  enum class Kind { Unsupported, Refused };

  Kind kind;
  SchemaId id;
  std::string language;  // Unsupported: the language word
  std::string location;  // Refused: where in the document ("the document" for the whole)
  std::string reason;    // Refused: why

  std::string message() const;
};

// A refusal of the Rust renderer; an empty location names "the document".
RenderError render_refusal(const SchemaId& id, std::string location, std::string reason);

// The text `schema gen` prints, line ends included.
std::expected<std::string, RenderError> render_schema(SchemaLang lang, const SchemaId& id,
                                                      const json::Value& document);

}  // namespace qm::schema
