// The `queues` blocks of the configuration: `QueueConfig`, its `policy`
// block `PolicyConfig` and the policy's `supersede_on` block `Supersede`
// (the queue's own, read whole). Every key is optional; a key absent, left
// empty or null is unset and leaves the queue's declaration as the profile
// (or the default) made it.
#pragma once

#include <optional>
#include <vector>

#include "core/config/predicate_field.h"
#include "core/config/single_word.h"
#include "core/predicate/field_path.h"
#include "core/predicate/predicate.h"
#include "core/predicate/predicate_wire.h"
#include "core/queue/declared_queue.h"
#include "core/schema/schema_id.h"
#include "core/schema/schema_id_traits.h"
#include "core/transport/names.h"
#include "core/transport/schema.h"
#include "platform/record/describe.h"

namespace qm::config {

// Each admits one word, checked when read and carried no further.
enum class Delivery { AtLeastOnce };
enum class Ordering { PerQueue };
enum class Retention { Keep };

template <>
struct SingleWord<Delivery> {
  static constexpr std::string_view word = "at-least-once";
  static constexpr std::string_view expected = "enum Delivery";
  static constexpr Delivery value = Delivery::AtLeastOnce;
};
template <>
struct SingleWord<Ordering> {
  static constexpr std::string_view word = "per-queue";
  static constexpr std::string_view expected = "enum Ordering";
  static constexpr Ordering value = Ordering::PerQueue;
};
template <>
struct SingleWord<Retention> {
  static constexpr std::string_view word = "keep";
  static constexpr std::string_view expected = "enum Retention";
  static constexpr Retention value = Retention::Keep;
};

}  // namespace qm::config

namespace qm::record {

template <>
struct Traits<config::Delivery> : config::SingleWordTraits<config::Delivery> {};
template <>
struct Traits<config::Ordering> : config::SingleWordTraits<config::Ordering> {};
template <>
struct Traits<config::Retention> : config::SingleWordTraits<config::Retention> {};

}  // namespace qm::record

namespace qm::queue {

// The configuration's reading of the queue's `Supersede`, in the queue's
// namespace where the reader looks for it; `when` is read as a configuration
// predicate (predicate_field.h).
inline auto describe(record::Tag<Supersede>) {
  using namespace record;
  return record_type<Supersede>(
      "Supersede", "A record entering the queue removes the waiting records that hold the same value at `key`.",
      field("key", &Supersede::key, "The path whose value two records are compared on."),
      field("when", &Supersede::when, "Only a record this predicate admits supersedes others."));
}

}  // namespace qm::queue

namespace qm::config {

struct PolicyConfig {
  std::optional<Delivery> delivery;
  std::optional<Ordering> ordering;
  std::optional<queue::Supersede> supersede_on;  // when set, replaces the declared one whole
  std::optional<bool> hold_pending;
  std::optional<bool> blocking_first;
  std::optional<Retention> retention;
  std::optional<transport::DocumentName> projection;
};

struct QueueConfig {
  PolicyConfig policy;  // absent or left empty: every policy key unset
  std::optional<schema::SchemaId> schema;
  std::optional<transport::QueueName> answers;
  std::optional<predicate::Predicate> claims;
  std::optional<std::vector<transport::ConsumerName>> consumers;  // set: replaces the declared list as given
  std::optional<bool> numbered;
};

inline auto describe(record::Tag<PolicyConfig>) {
  using namespace record;
  return record_type<PolicyConfig>(
      "PolicyConfig", "A queue's policy: its state and claim order.",
      field("delivery", &PolicyConfig::delivery, "Checked when read: `at-least-once`."),
      field("ordering", &PolicyConfig::ordering, "Checked when read: `per-queue`."),
      field("supersede_on", &PolicyConfig::supersede_on, "Which waiting records a new record supersedes."),
      field("hold_pending", &PolicyConfig::hold_pending,
            "A claimed blocking record holds the queue's pending slot until answered."),
      field("blocking_first", &PolicyConfig::blocking_first, "Claims hand out blocking records first."),
      field("retention", &PolicyConfig::retention, "Checked when read: `keep`."),
      field("projection", &PolicyConfig::projection, "The transport document the queue's state is kept in."));
}

inline auto describe(record::Tag<QueueConfig>) {
  using namespace record;
  return record_type<QueueConfig>(
      "QueueConfig", "What the configuration sets on one queue.",
      defaulted("policy", &QueueConfig::policy, "The queue's policy keys."),
      field("schema", &QueueConfig::schema, "Records pushed onto the queue are validated against this schema."),
      field("answers", &QueueConfig::answers, "The queue replies to this queue's questions are appended to."),
      field("claims", &QueueConfig::claims, "A claim on a plain queue hands out only records this admits."),
      field("consumers", &QueueConfig::consumers, "The queue's consumers, each with its own cursor."),
      field("numbered", &QueueConfig::numbered, "A push on a plain queue gives the record an `id`."));
}

}  // namespace qm::config
