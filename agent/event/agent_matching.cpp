/*
 * Supplies the agent side of filtering: the view of an envelope that matchers are tested against,
 * and the JSON schema of a matcher. fill_view lays phase, labels and extras into one flat set of
 * keys. The schema functions build a matcher's properties from source, kind and the MatchFields
 * schema, so a field added there reaches the matcher schema without a change here.
 */
#include "agent/event/agent_matching.h"

namespace qm::filter {

void MatchVocabulary<agent::Agent>::fill_view(EnvelopeView& view, const agent::Dimensions& dimensions,
                                              const agent::Labels& labels) {
  if (dimensions.phase) view.put("phase", ViewValue::text(agent::phase_word(*dimensions.phase)));
  if (labels.run_id) view.put("run_id", ViewValue::text(*labels.run_id));
  // Enters the view as a number, although no agent matcher can name `round`.
  if (labels.round) view.put("round", ViewValue::number(*labels.round));
  if (labels.node) view.put("node", ViewValue::text(*labels.node));
  if (labels.step) view.put("step", ViewValue::text(*labels.step));
  if (labels.member) view.put("member", ViewValue::text(*labels.member));
  if (labels.persona) view.put("persona", ViewValue::text(*labels.persona));
  // Extras go in last, so one named `phase` takes the place of the envelope's phase put above.
  for (const json::Member& m : labels.extras) view.put(m.key, ViewValue::json(m.value));
}

}  // namespace qm::filter

namespace qm::agent {

void set_schema_description(json::Value& schema, std::string_view text) {
  schema = record::SchemaGen::describe(std::move(schema), text);
}

json::Value matcher_json_schema(record::SchemaGen& gen) {
  json::Object properties;
  json::Value source = schema_optional_source(gen);
  set_schema_description(source, "The producer, by exact equality.");
  properties.push_back("source", std::move(source));
  json::Value kind = record::SchemaGen::nullable(json::Object{{"type", "string"}});
  set_schema_description(kind,
                         "A glob over the kind's kebab-case wire string, where `*` stands for any\n"
                         "run of characters including none and every other character is itself.");
  properties.push_back("kind", std::move(kind));
  json::Value fields = MatchFields::json_schema(gen);
  // Lifts the properties out of the MatchFields schema so they sit beside source and kind instead
  // of in a nested object. The members are moved, which is fine because `fields` is not used
  // again.
  if (json::Value* field_properties = fields.as_object().find("properties"))
    for (json::Member& m : field_properties->as_object()) properties.push_back(std::move(m.key), std::move(m.value));
  return json::Object{{"type", "object"},
                      {"properties", std::move(properties)},
                      {"description",
                       "One matcher: every field it names must hold of an envelope, and a field it\n"
                       "does not name is not consulted."}};
}

json::Value schema_matcher_list(record::SchemaGen& gen) {
  // Passes the builder function itself rather than a finished schema, leaving the generator to
  // enter the definition under `Matcher`.
  return json::Object{{"type", "array"}, {"items", gen.reference("Matcher", matcher_json_schema)}};
}

}  // namespace qm::agent
