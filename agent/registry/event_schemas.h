// The JSON Schema documents (2020-12) of the agent event types: the envelope
// (once per envelope version), the artifact reference and the events filter.
// They depend on nothing but the version, so building them cannot fail.
#pragma once

#include <cstdint>

#include "platform/json/value.h"

namespace qm::agent {

// `agent.event-envelope@{version}`: the envelope over the agent vocabulary,
// its `v` held to `version`. No `additionalProperties`: the document admits
// further top-level keys, which the envelope reader refuses.
json::Value envelope_schema_document(std::uint32_t version);

// `agent.artifact-ref@1`.
json::Value artifact_ref_schema_document();

// `agent.event-filter@1`.
json::Value filter_schema_document();

}  // namespace qm::agent
