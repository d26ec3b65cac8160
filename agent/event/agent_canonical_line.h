// How a line of the agent vocabulary is recognised in the writer's form:
// its source and phase as one of their words, its labels as write_labels
// writes them.
#pragma once

#include "agent/event/agent.h"
#include "core/events/canonical_line.h"
#include "platform/json/exact_form.h"

namespace qm::events {

template <>
struct CanonicalLineVocabulary<agent::Agent> {
  // A source word.
  static bool source(json::ExactCompactScanner& in);
  // `,"phase":` and a phase word, or nothing.
  static bool dimensions(json::ExactCompactScanner& in);
  // The stamped reserved labels in their order (`round` an integer, the
  // others strings; never null, which the writer leaves out), then the
  // extras, all with different keys.
  static bool labels(json::ExactCompactScanner& in);
};

}  // namespace qm::events
