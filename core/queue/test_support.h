// Helpers the queue tests share: JSON from text, a queue's declaration from
// a few policy words, the log of a queue as text lines, and the seal's input,
// the seal and the projection document of a state written out from its
// values alone (core/queue_format/test_support.h), which the program's own
// writers and readers are held to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/predicate/predicate.h"
#include "core/predicate/predicate_wire.h"
#include "core/queue/queue.h"
#include "core/queue/state.h"
#include "core/queue_format/test_support.h"
#include "platform/json/writer.h"

namespace qm::queue::testing {

inline predicate::Predicate pred(std::string_view text) {
  auto wire = predicate::predicate_wire_from_value(js(text));
  EXPECT_TRUE(wire);
  auto parsed = predicate::parse_predicate(std::move(*wire));
  EXPECT_TRUE(parsed) << text;
  return std::move(*parsed);
}

struct Policy {
  bool hold_pending = false;
  bool blocking_first = false;
  std::string supersede_key;   // empty: none
  std::string supersede_when;  // a predicate as JSON; empty: none
  std::string projection;      // empty: none
  bool state = true;           // false: no policy at all (a plain queue)
};

inline DeclaredQueue make_declared(std::string_view name, const Policy& policy) {
  DeclaredQueue declared{transport::QueueName::literal(name)};
  if (!policy.state) return declared;
  declared.policy.hold_pending = policy.hold_pending;
  declared.policy.blocking_first = policy.blocking_first;
  if (!policy.supersede_key.empty()) {
    Supersede supersede{predicate::FieldPath::parse(policy.supersede_key).value(), std::nullopt};
    if (!policy.supersede_when.empty()) supersede.when = pred(policy.supersede_when);
    declared.policy.supersede_on = std::move(supersede);
  }
  if (!policy.projection.empty()) declared.policy.projection = transport::DocumentName::literal(policy.projection);
  return declared;
}

inline std::vector<std::string> log_lines(transport::Transport& transport, const transport::QueueName& queue) {
  std::vector<std::string> lines;
  auto batch = transport.read(queue, std::nullopt, ~0ull);
  EXPECT_TRUE(batch);
  if (batch) {
    for (auto& record : batch->records) lines.push_back(record.bytes);
  }
  return lines;
}

// "waiting=[...] pending=... next_id=N", the three folded fields at a glance.
inline std::string summary(const QueueState& state) {
  std::string out = "waiting=[";
  for (std::size_t i = 0; i < state.waiting.size(); ++i) {
    if (i > 0) out += ",";
    out += compact(state.waiting[i]);
  }
  out += "] pending=" + (state.pending ? compact(*state.pending) : std::string("null"));
  out += " next_id=" + std::to_string(state.next_id);
  return out;
}

// The state's `accounted` as the seal and the document write it.
inline std::optional<std::uint64_t> accounted_token(const QueueState& state) {
  return state.accounted ? std::optional<std::uint64_t>(state.accounted->token()) : std::nullopt;
}

// The bytes the seal hashes for the state.
inline std::string seal_input(const QueueState& state) {
  return seal_input(state.waiting, state.pending, state.next_id, accounted_token(state));
}

// The seal of the state's other fields; none without `accounted`.
inline std::optional<Seal> compute_seal(const QueueState& state) {
  return compute_seal(state.waiting, state.pending, state.next_id, accounted_token(state));
}

// The state's projection document, with the seal it holds.
inline std::string to_document(const QueueState& state) {
  return to_document(state.waiting, state.pending, state.next_id, accounted_token(state), state.seal);
}

}  // namespace qm::queue::testing
