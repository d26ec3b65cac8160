// Registration of the protocol's three documents.
#include "core/plugin/schemas.h"

#include "core/plugin/protocol.h"

namespace qm::plugin {

schema::SchemaId hello_schema_id() { return schema::SchemaId::literal("quillmere", "transport-hello", 1); }
schema::SchemaId request_schema_id() { return schema::SchemaId::literal("quillmere", "transport-request", 1); }
schema::SchemaId reply_schema_id() { return schema::SchemaId::literal("quillmere", "transport-reply", 1); }

// Each document is handed over as the function that returns it, not as a finished value.
std::expected<void, schema::RegistryError> register_transport_schemas(schema::SchemaRegistry& registry) {
  if (auto r = registry.register_builtin(hello_schema_id(), hello_schema_document); !r) return r;
  // A refusal here returns at once: the hello document registered before it is not taken back, and
  // the reply document is not tried.
  if (auto r = registry.register_builtin(request_schema_id(), request_schema_document); !r) return r;
  return registry.register_builtin(reply_schema_id(), reply_schema_document);
}

}  // namespace qm::plugin
