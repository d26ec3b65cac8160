// The resident protocol's line schema: the JSON Schema document (2020-12)
// `ResidentLine` that every line between a resident and its clients must
// validate against, registered as `bus.resident-protocol@1`. The build has
// no resident; the document is what a resident or client built later
// writes and accepts. Each line type is described once below, so its reader,
// writer and schema come from the same definition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/schema/registry.h"
#include "core/schema/schema_id.h"
#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/traits.h"

namespace qm::resident {

// A capability, by its SDK method name.
enum class ResidentVerb : std::uint8_t {
  SchemaList, SchemaCheck, SchemaGen, SchemaRegister, EventsMerge, EventsEmit, Deliver, InboxCarried,
  Send, Next, Reply, Subscribe, Status, Transports, Validate, Ask, Serve, Schemas, SchemasClear, SchemasFetch,
};

// The exit status a refusal gets: 1 (a negative answer) or 2 (refused input).
struct ResidentExit {
  std::uint8_t code = 1;
};

// The constant `true`.
struct True {};

struct ResidentRequest {
  std::uint64_t id = 0;
  ResidentVerb verb = ResidentVerb::SchemaList;
  json::Object args;
  std::optional<std::string> input;
};

struct ResidentCancel {
  std::uint64_t id = 0;
  True cancel;
};

struct ResidentAnswer {
  std::uint64_t id = 0;
  json::Value ok;
};

struct ResidentRefusal {
  ResidentExit exit;
  std::string message;
  std::optional<json::Value> output;
};

struct ResidentFailure {
  std::optional<std::uint64_t> id;
  ResidentRefusal error;
};

struct ResidentEvent {
  std::uint64_t id = 0;
  json::Value event;
};

// `bus.resident-protocol@1`.
schema::SchemaId resident_protocol_schema_id();

// The `ResidentLine` document: `$schema`, `anyOf` (the five line types),
// `title`, `description`, `$defs`.
json::Value resident_protocol_schema_document();

// Registers the document under its id as a built-in of `registry`. The
// registry holds only the agent catalogue at that point, so a refusal is a
// broken invariant: the program stops with "the profile registers nothing
// under bus.resident-protocol@1".
void register_resident_protocol(schema::SchemaRegistry& registry);

inline auto describe(record::Tag<ResidentVerb>) {
  using namespace record;
  using V = ResidentVerb;
  return enum_type<V>("ResidentVerb", "A capability's SDK method, camelCase, as the capability manifest names it.",
                      word(V::SchemaList, "schemaList"), word(V::SchemaCheck, "schemaCheck"),
                      word(V::SchemaGen, "schemaGen"), word(V::SchemaRegister, "schemaRegister"),
                      word(V::EventsMerge, "eventsMerge"), word(V::EventsEmit, "eventsEmit"),
                      word(V::Deliver, "deliver"), word(V::InboxCarried, "inboxCarried"), word(V::Send, "send"),
                      word(V::Next, "next"), word(V::Reply, "reply"), word(V::Subscribe, "subscribe"),
                      word(V::Status, "status"), word(V::Transports, "transports"), word(V::Validate, "validate"),
                      word(V::Ask, "ask"), word(V::Serve, "serve"), word(V::Schemas, "schemas"),
                      word(V::SchemasClear, "schemasClear"), word(V::SchemasFetch, "schemasFetch"));
}

inline auto describe(record::Tag<ResidentRequest>) {
  using namespace record;
  return record_type<ResidentRequest>(
      "ResidentRequest", "Run one capability, as its SDK method, with its options.",
      field("id", &ResidentRequest::id, "Chosen by the client and echoed on every line answering this request."),
      field("verb", &ResidentRequest::verb,
            "The capability to run, by its SDK method: one of the manifest's and no other."),
      defaulted("args", &ResidentRequest::args,
                "The capability's options, keyed as its options root keys them (camelCase).")
          .without_schema_default(),
      field("input", &ResidentRequest::input,
            "The bytes the verb would read on stdin: a payload, a question, a reply, a\n"
            "message or a codec's frames."));
}

inline auto describe(record::Tag<ResidentCancel>) {
  using namespace record;
  return record_type<ResidentCancel>("ResidentCancel", "Stop the streaming request `id` names.",
                                     field("id", &ResidentCancel::id, "The request to stop."),
                                     field("cancel", &ResidentCancel::cancel, "Always `true`."));
}

inline auto describe(record::Tag<ResidentAnswer>) {
  using namespace record;
  return record_type<ResidentAnswer>(
      "ResidentAnswer", "What a request that did what it was asked answered.",
      field("id", &ResidentAnswer::id, "The request answered."),
      field("ok", &ResidentAnswer::ok,
            "The verb's output: the document of a `json` verb, the list of lines of a\n"
            "`jsonl` verb, the text of a `text` verb or a `--format text` rendering \u2014\n"
            "and, for `subscribe`, `\"until\"` when its predicate held or `\"cancelled\"`."));
}

inline auto describe(record::Tag<ResidentRefusal>) {
  using namespace record;
  return record_type<ResidentRefusal>(
      "ResidentRefusal", "Why a request was refused.",
      field("exit", &ResidentRefusal::exit, "The exit code the command line gives this refusal."),
      field("message", &ResidentRefusal::message,
            "The command line's refusal, as it writes it after `quillmere: `."),
      field("output", &ResidentRefusal::output,
            "The document the verb printed before refusing \u2014 `ask`'s answer,\n"
            "`validate`'s verdict \u2014 when it printed one."));
}

inline auto describe(record::Tag<ResidentFailure>) {
  using namespace record;
  return record_type<ResidentFailure>(
      "ResidentFailure", "A request the resident refused, in the command line's own words.",
      field("id", &ResidentFailure::id, "The request refused; `null` for a line that named no id to answer."),
      field("error", &ResidentFailure::error, "Why."));
}

inline auto describe(record::Tag<ResidentEvent>) {
  using namespace record;
  return record_type<ResidentEvent>(
      "ResidentEvent", "One line a streaming request produced: a `subscribe` log record.",
      field("id", &ResidentEvent::id, "The streaming request."),
      field("event", &ResidentEvent::event,
            "The line, as the verb prints it: a `{position, record}` log record, or its\n"
            "text rendering under `--format text`."));
}

}  // namespace qm::resident

namespace qm::record {

template <>
struct Traits<resident::ResidentExit> {
  static Result<resident::ResidentExit> read(const Node& node);
  static json::Value write(const resident::ResidentExit& e) { return json::Value(static_cast<unsigned>(e.code)); }
  static std::string_view schema_name() { return "ResidentExit"; }
  static json::Value definition(SchemaGen& gen);
};

// Written in place, never named.
template <>
struct Traits<resident::True> {
  static Result<resident::True> read(const Node& node);
  static json::Value write(const resident::True&) { return json::Value(true); }
  static json::Value schema(SchemaGen& gen);
};

}  // namespace qm::record
