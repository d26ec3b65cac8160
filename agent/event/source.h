// The agent vocabulary's source: which library produced an event.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/schema.h"

namespace qm::agent {

enum class Source : std::uint8_t {
  Grove,   // the agent graph, quillgrove
  Vane,    // the version-control tool, quillvane
  Sluice,  // the job runner, quillsluice
};

inline auto describe(record::Tag<Source>) {
  using namespace record;
  return enum_type<Source>("Source", "The library that produced an event.",
                           word(Source::Grove, "grove", "`quillgrove`."),
                           word(Source::Vane, "vane", "`quillvane`."),
                           word(Source::Sluice, "sluice", "`quillsluice`."));
}

// The wire word, which is also the text form: "grove", "vane" or "sluice".
std::string_view source_word(Source source);

// A source as its word, or as an object whose one key is the word and whose
// value is null. The refusal carries no key in front.
std::expected<Source, std::string> read_source(const json::Value& value);

// The envelope version a producer with this source writes: 2 for sluice, 1
// otherwise.
std::uint32_t envelope_version(Source source);

// The `Source` definition: `oneOf` of the three words, then its description.
json::Value source_json_schema(record::SchemaGen& gen);
// {"$ref": "#/$defs/Source"}, entering the definition.
json::Value subschema_source(record::SchemaGen& gen);
// `anyOf` of that reference and {"type": "null"}.
json::Value schema_optional_source(record::SchemaGen& gen);

}  // namespace qm::agent
