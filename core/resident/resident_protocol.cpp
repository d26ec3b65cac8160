/*
 * Builds the JSON Schema for a protocol line, registers it, and reads the two value types that
 * allow less than their JSON kind does. One generator makes the references to all five line types
 * and then gives the definitions they point to. Registration hands over the function that builds
 * the document, not a finished document. The `Traits` members keep what is read in step with what
 * the schema says.
 */
#include "core/resident/resident_protocol.h"

#include "platform/fatal/fatal.h"
#include "platform/record/record.h"

namespace qm::resident {
namespace {

// One `anyOf` member: a reference to the line type, with what it is for.
template <class Line>
json::Value line_reference(record::SchemaGen& gen, std::string_view description) {
  return record::SchemaGen::describe(gen.schema_for<Line>(), description);
}

}  // namespace

schema::SchemaId resident_protocol_schema_id() { return schema::SchemaId::literal("bus", "resident-protocol", 1); }

json::Value resident_protocol_schema_document() {
  record::SchemaGen gen;
  json::Array lines;
  lines.push_back(line_reference<ResidentRequest>(gen, "Client to resident: run one capability."));
  lines.push_back(line_reference<ResidentCancel>(gen, "Client to resident: stop a streaming request."));
  lines.push_back(line_reference<ResidentAnswer>(gen, "Resident to client: a request did what it was asked."));
  lines.push_back(line_reference<ResidentFailure>(gen, "Resident to client: a request was refused."));
  lines.push_back(line_reference<ResidentEvent>(gen, "Resident to client: one line a streaming request produced."));
  // The definitions come from the generator that made the references above, and are asked for once
  // all five lines are in.
  return json::Object{{"$schema", record::kSchemaDialect},
                      {"anyOf", std::move(lines)},
                      {"title", "ResidentLine"},
                      {"description", "One line of the resident protocol, in either direction."},
                      {"$defs", gen.definitions()}};
}

void register_resident_protocol(schema::SchemaRegistry& registry) {
  // A refusal ends the program here, so no caller has to handle one.
  if (!registry.register_builtin(resident_protocol_schema_id(), resident_protocol_schema_document))
    fatal::broken_build("the profile registers nothing under bus.resident-protocol@1");
}

}  // namespace qm::resident

namespace qm::record {

// The range is checked before the cast to 8 bits, so nothing is cut off. A 3 is reported as a
// wrong value, a string as a wrong type.
Result<resident::ResidentExit> Traits<resident::ResidentExit>::read(const Node& node) {
  const json::Value& v = node.value();
  if (v.is_unsigned() && (v.as_unsigned() == 1 || v.as_unsigned() == 2))
    return resident::ResidentExit{static_cast<std::uint8_t>(v.as_unsigned())};
  if (v.is_integer()) return std::unexpected(node.invalid_value("1 or 2"));
  return std::unexpected(node.invalid_type("1 or 2"));
}

json::Value Traits<resident::ResidentExit>::definition(SchemaGen&) {
  return json::Object{{"type", "integer"},
                      {"enum", json::Array{1, 2}},
                      {"description", "1: well-formed input whose answer is no; 2: input the verb refuses."}};
}

Result<resident::True> Traits<resident::True>::read(const Node& node) {
  if (node.value().is_bool() && node.value().as_bool()) return resident::True{};
  // `false` has the right type and the wrong value, so it gets a different error from a number or
  // a string.
  if (node.value().is_bool()) return std::unexpected(node.invalid_value("`true`"));
  return std::unexpected(node.invalid_type("`true`"));
}

json::Value Traits<resident::True>::schema(SchemaGen&) { return json::Object{{"const", true}}; }

}  // namespace qm::record
