// The transport plugin protocol's schemas as built-in schemas of a registry:
// `quillmere.transport-hello@1`, `quillmere.transport-request@1` and
// `quillmere.transport-reply@1`, generated from the same descriptions that
// write and read the protocol's lines.
#pragma once

#include <expected>

#include "core/schema/registry.h"
#include "core/schema/schema_id.h"

namespace qm::plugin {

schema::SchemaId hello_schema_id();    // quillmere.transport-hello@1
schema::SchemaId request_schema_id();  // quillmere.transport-request@1
schema::SchemaId reply_schema_id();    // quillmere.transport-reply@1

// Registers the three documents in that order, stopping at the registry's
// first refusal. Registering them again into the same registry changes nothing.
std::expected<void, schema::RegistryError> register_transport_schemas(schema::SchemaRegistry& registry);

}  // namespace qm::plugin
