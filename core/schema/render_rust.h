// The Rust declarations of a schema document of the shape the system's own
// generator writes: a titled root, named `$defs`, string enums, named
// scalars and structs. Anything else is refused with a located reason.
#pragma once

#include <expected>
#include <string>

#include "core/schema/render.h"

namespace qm::schema {

std::expected<std::string, RenderError> render_rust_declarations(const SchemaId& id, const json::Value& document);

}  // namespace qm::schema
