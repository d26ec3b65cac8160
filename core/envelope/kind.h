// An event kind: what happened, as its producer named it. Any text on the
// wire, so that a relay carries another producer's kinds without
// interpreting them; the kebab-case rule holds only where an event is made.
#pragma once

#include <string>

#include "platform/json/value.h"
#include "platform/record/schema.h"

namespace qm::envelope {

using Kind = std::string;

// The `Kind` definition: a string with its description.
json::Value kind_json_schema(record::SchemaGen& gen);
// {"$ref": "#/$defs/Kind"}, entering the definition.
json::Value subschema_kind(record::SchemaGen& gen);

}  // namespace qm::envelope
