// The closed word sets of the agent vocabulary: sources and phases.
#include "agent/event/phase.h"
#include "agent/event/source.h"
#include "platform/record/record.h"

namespace qm::agent {

namespace {

// Shared by both word sets. Of a failed read only the `reason` is kept, whereas `read_note` keeps
// the `display` form.
template <class E>
std::expected<E, std::string> read_word(const json::Value& value) {
  auto read = record::read_record<E>(value);
  if (!read) return std::unexpected(std::move(read.error().reason));
  return *read;
}

}  // namespace

std::string_view source_word(Source source) { return record::description_of<Source>().word_of(source); }

std::expected<Source, std::string> read_source(const json::Value& value) { return read_word<Source>(value); }

// A source added to the enum gets version 1 unless it is named here.
std::uint32_t envelope_version(Source source) { return source == Source::Sluice ? 2 : 1; }

json::Value source_json_schema(record::SchemaGen& gen) { return gen.definition_of<Source>(); }

// Returns a `$ref` and leaves the definition in `gen`, so the document that holds the reference
// must also carry the definitions of that same generator.
json::Value subschema_source(record::SchemaGen& gen) { return gen.schema_for<Source>(); }

json::Value schema_optional_source(record::SchemaGen& gen) {
  return record::SchemaGen::nullable(subschema_source(gen));
}

std::string_view phase_word(Phase phase) { return record::description_of<Phase>().word_of(phase); }

std::expected<Phase, std::string> read_phase(const json::Value& value) { return read_word<Phase>(value); }

json::Value phase_json_schema(record::SchemaGen& gen) { return gen.definition_of<Phase>(); }

}  // namespace qm::agent
