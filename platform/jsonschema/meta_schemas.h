// The 2020-12 meta-schema and its vocabulary meta-schemas, built into the
// program so that schemas can be checked and can refer to them without
// anything being fetched.
#pragma once

#include <string_view>
#include <vector>

#include "platform/json/value.h"

namespace qm::jsonschema {

inline constexpr std::string_view kDialect2020 = "https://json-schema.org/draft/2020-12/schema";

struct MetaSchema {
  std::string_view uri;
  json::Value document;
};

// All of them, read once per process on first use; the first is the dialect's root.
const std::vector<MetaSchema>& meta_schemas();

// Whether `uri` (without fragment) names one of them.
bool is_meta_schema_uri(std::string_view uri);

}  // namespace qm::jsonschema
