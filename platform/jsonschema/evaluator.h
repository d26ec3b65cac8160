// Validation: walks a compiled schema over an instance, collecting the
// annotations `unevaluated*` needs, and stops at the first error.
#pragma once

#include <string>
#include <vector>

#include "platform/json/value.h"
#include "platform/jsonschema/compiled_schema.h"

namespace qm::jsonschema {

// Evaluation may nest this deep (schemas entered, counting references); a
// reference cycle that makes no progress, or an instance nested deeper than
// this, ends in an error instead of exhausting the stack.
inline constexpr int kMaxEvaluationDepth = 1000;

struct FirstError {
  std::string message;
  std::string instance_location;  // JSON Pointer
  // Evaluation stopped at `instance_location` without a verdict (a pattern
  // past its search bounds, nesting past kMaxEvaluationDepth).
  bool undecided = false;
};

// Whether `instance` conforms (false also when evaluation stopped without a
// verdict); when not and `error` is given, the first error or the stop.
bool evaluate(const CompiledSchema& schema, const json::Value& instance, FirstError* error);

}  // namespace qm::jsonschema
