/*
 * Builds the schema for kinds, an unrestricted string, and the shared reference to it.
 */
#include "core/envelope/kind.h"

namespace qm::envelope {

// The generator is unnamed because this definition refers to no other.
json::Value kind_json_schema(record::SchemaGen&) {
  return json::Object{
      {"type", "string"},
      {"description",
       "What happened, as the kebab-case wire string.\n\n"
       "Open on the wire and a string here, because a relay carries a sibling's\n"
       "kinds without interpreting them; a producing library keeps its own closed\n"
       "enum and converts into this with `From`."}};
}

json::Value subschema_kind(record::SchemaGen& gen) { return gen.reference("Kind", kind_json_schema); }

}  // namespace qm::envelope
