/*
 * Declares the planner channel's queues and offers them, with the op grants, the schemas and the
 * append hook, as a bus profile. Queue behaviour is expressed as data: policies, field paths and
 * predicates that the queue layer evaluates against each record. Apart from the name, each profile
 * method forwards to a free function and keeps no result.
 */
#include "agent/profile/planner_channel.h"

#include "agent/channel/ops.h"
#include "agent/channel/route.h"
#include "agent/registry/catalogue.h"
#include "core/predicate/field_path.h"
#include "core/predicate/predicate.h"

namespace qm::agent {
namespace {

using predicate::Predicate;

// The paths below are texts of the program; a refusal is a broken build.
predicate::FieldPath path(std::string_view text) { return predicate::FieldPath::parse(text).value(); }

Predicate present(std::string_view field) { return Predicate(Predicate::Present{path(field), true}); }

// A reply is claimed unless it carries commands and no verdict at all.
Predicate replies_claims() {
  // Presence is what counts here, not the value, so `completion` set to false is a verdict too.
  std::vector<Predicate> verdict;
  verdict.push_back(present("reply.completion"));
  verdict.push_back(present("reply.message"));
  verdict.push_back(present("reply.reason"));
  std::vector<Predicate> pure_edit;
  // With commands [drop] alone both parts hold, and the outer Not makes the reply unclaimed.
  // Adding a `message` makes the Any true and the inner Not false, so the reply is claimed. A
  // reply without commands fails NonEmpty and is claimed as well.
  pure_edit.push_back(Predicate(Predicate::NonEmpty{path("reply.commands"), true}));
  pure_edit.push_back(Predicate(Predicate::Not(Predicate(Predicate::Any{std::move(verdict)}))));
  return Predicate(Predicate::Not(Predicate(Predicate::All{std::move(pure_edit)})));
}

// Sets the name and schema only; whatever else a queue needs is set by the caller on the result.
queue::DeclaredQueue declare(std::string_view name, schema::SchemaId schema) {
  queue::DeclaredQueue declared(transport::QueueName::literal(name));
  declared.schema = std::move(schema);
  return declared;
}

}  // namespace

// g++ 12 takes the moves of the predicates built inline here for reads of a
// variant alternative that is not held (-Wmaybe-uninitialized); they are not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::vector<queue::DeclaredQueue> declare_channel_queues() {
  std::vector<queue::DeclaredQueue> queues;

  queue::DeclaredQueue surfaces = declare("surfaces", planner_surface_schema_id());
  surfaces.answers = transport::QueueName::literal("replies");
  surfaces.policy.hold_pending = true;
  surfaces.policy.blocking_first = true;
  // The path is what two surfaces are compared on, and the predicate limits replacement to
  // check-ins. Two waiting surfaces from `gate` therefore both stay.
  surfaces.policy.supersede_on =
      queue::Supersede{path("source"), Predicate(Predicate::Equals{path("source"), json::Value("check-in")})};
  surfaces.policy.projection = transport::DocumentName::literal("queue.json");
  queues.push_back(std::move(surfaces));

  queue::DeclaredQueue replies = declare("replies", queued_reply_schema_id());
  // This filters claims, not pushes: a pure edit still lands on the queue and uses up a number.
  replies.claims = replies_claims();
  replies.numbered = true;
  queues.push_back(std::move(replies));

  queue::DeclaredQueue commands = declare("commands", queued_commands_schema_id());
  commands.numbered = true;
  queues.push_back(std::move(commands));

  // Left unnumbered because an outcome arrives with its writer's id, which must survive: a record
  // sent with id 7 lands as 7.
  queues.push_back(declare("command-outcomes", command_outcome_schema_id()));
  return queues;
}
#pragma GCC diagnostic pop

std::string PlannerChannel::name() const { return "planner-channel"; }

std::vector<queue::DeclaredQueue> PlannerChannel::queues() const { return declare_channel_queues(); }

bus::Grants PlannerChannel::grants() const { return channel_grant_words(); }

schema::SchemaRegistry PlannerChannel::schemas() const { return register_agent_schemas(); }

// `grants` is the set the caller holds, which a configuration may have narrowed; it is not
// replaced by this profile's own `grants()`.
bus::RouteResult PlannerChannel::route(Env& env, const transport::QueueName& queue, json::Value record,
                                       const bus::Grants& grants) const {
  return route_channel_record(env, queue, std::move(record), grants);
}

bus::SharedProfile planner_channel() { return std::make_shared<const PlannerChannel>(); }

}  // namespace qm::agent
