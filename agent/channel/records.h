// The records of the planner channel's four queues: the planner surface, the
// reply envelope, the queued reply, the queued command envelope and the
// reconciler's command outcome. Each is described once (record/describe.h),
// which gives its reader, its writer and its JSON Schema document; the
// catalogue registers the documents. The profile itself handles the records
// as JSON values and reads only the reply envelope into its typed form
// (reply_envelope.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ask/correlation.h"
#include "core/ask/record_traits.h"
#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/traits.h"

namespace qm::agent {

// A question's asker and correlation are the bus's own (core/ask): one rule
// for every place they enter, these records included.
using ask::Asker;
using ask::Correlation;

// Who wrote a record: an open word.
struct Author {
  std::string text;
  friend bool operator==(const Author&, const Author&) = default;
};

// A list of commands as the records carry them: JSON values, each meant to
// be an object naming its `op`, kept exactly as written.
struct CommandList {
  json::Array items;
  friend bool operator==(const CommandList&, const CommandList&) = default;
};

// The commands of a reply envelope as its reader takes them: every element
// must be a JSON object (the schema still says "any value", as the record
// type's own generated form does).
struct CommandObjects {
  std::vector<json::Object> items;
  friend bool operator==(const CommandObjects&, const CommandObjects&) = default;
};

struct Surface {
  std::uint64_t id = 0;
  std::string kind;
  std::string message;
  std::string source;
  bool blocking = false;
  std::uint64_t queued_at = 0;
  std::optional<std::string> workstream;
  bool abandoned = false;
  std::optional<Asker> asker;
  std::optional<Correlation> correlation;
  json::Object extra;  // the queue's own bookkeeping keys travel on the same object
};

// The reply envelope version an envelope with commands must be written against.
inline constexpr std::uint32_t REPLY_ENVELOPE_VERSION = 3;

struct ReplyEnvelope {
  std::optional<std::uint32_t> version;
  std::string author = "planner";
  std::optional<bool> completion;
  std::optional<std::string> message;
  std::optional<std::string> reason;
  CommandObjects commands;
};

struct QueuedReply {
  std::uint64_t id = 0;
  ReplyEnvelope reply;
  std::uint64_t at = 0;
  std::optional<Correlation> correlation;
  json::Object extra;
};

struct QueuedCommands {
  std::uint64_t id = 0;
  Author author{"planner"};
  CommandList commands;
  json::Object extra;
};

enum class CommandVerdict : std::uint8_t { Applied, Validated, Delivered, Refused };

struct CommandResult {
  std::uint64_t index = 0;
  std::string op;
  CommandVerdict outcome = CommandVerdict::Refused;
  std::optional<std::string> reason;
  json::Object extra;
};

struct CommandOutcome {
  std::uint64_t id = 0;
  bool applied = false;
  std::optional<std::string> reason;
  std::vector<CommandResult> results;
  json::Object extra;
};

// The generated documents the catalogue registers.
json::Value surface_schema_document();          // agent.planner-surface@1
json::Value queued_reply_schema_document();     // agent.queued-reply@1
json::Value queued_commands_schema_document();  // agent.queued-commands@1
json::Value command_outcome_schema_document();  // agent.command-outcome@1

}  // namespace qm::agent

namespace qm::record {

template <>
struct Traits<agent::Author> {
  static Result<agent::Author> read(const Node& node);
  static json::Value write(const agent::Author& a) { return json::Value(a.text); }
  static std::string_view schema_name() { return "Author"; }
  static json::Value definition(SchemaGen& gen);
};

template <>
struct Traits<agent::CommandList> {
  static Result<agent::CommandList> read(const Node& node);
  static json::Value write(const agent::CommandList& c) { return json::Value(c.items); }
  static json::Value schema(SchemaGen& gen);  // an array of any values: {"type":"array","items":true}
};

template <>
struct Traits<agent::CommandObjects> {
  static Result<agent::CommandObjects> read(const Node& node);
  static json::Value write(const agent::CommandObjects& c);
  static json::Value schema(SchemaGen& gen);  // the same as CommandList's
};

}  // namespace qm::record

namespace qm::agent {

inline auto describe(record::Tag<Surface>) {
  using namespace record;
  auto d = record_type<Surface>(
      "Surface", "One planner surface, as `surfaces.jsonl` and `queue.json` hold it.",
      field("id", &Surface::id, "Allocated by the queue: one past the highest the log has queued."),
      field("kind", &Surface::kind, "What it is asking about."),
      field("message", &Surface::message, "Its text."),
      field("source", &Surface::source, "What raised it: see [`source`]."),
      field("blocking", &Surface::blocking, "Whether the run waits on its answer."),
      field("queued_at", &Surface::queued_at, "When it was queued, in epoch milliseconds."),
      field("workstream", &Surface::workstream, "The node that provoked it."),
      defaulted("abandoned", &Surface::abandoned,
                "Whether nobody is listening for its answer any more. Omitted while false.", false)
          .without_schema_default(),
      field("asker", &Surface::asker, "Who raised it, when a session naming an asker did. Omitted while absent."),
      field("correlation", &Surface::correlation,
            "The correlation a reply echoes to answer it, when it was raised as a\n"
            "question (`quillmere::ask`). Omitted while absent, so a surface\n"
            "raised any other way is written byte for byte as `quillsluice` writes it."));
  // Other keys are kept and written back; the schema says nothing of them.
  d = d.keep_extras(&Surface::extra);
  d.extra_keys = ExtraKeys::Unstated;
  return d;
}

inline auto describe(record::Tag<ReplyEnvelope>) {
  using namespace record;
  return record_type<ReplyEnvelope>(
      "ReplyEnvelope",
      "One reply envelope: a verdict, a list of graph edits, or both.\n\n"
      "The commands are carried as JSON, in the order and with the fields their\n"
      "author wrote: which ops exist and what each means is `quillsluice`'s to\n"
      "define, and this layout reads only each command's `op`.",
      field("version", &ReplyEnvelope::version,
            "The version it was written against, read at [`REPLY_ENVELOPE_VERSION`]."),
      defaulted("author", &ReplyEnvelope::author, "Who wrote it. Omitted, the planner.", "planner"),
      field("completion", &ReplyEnvelope::completion, "The verdict: whether the author considers the run complete."),
      field("message", &ReplyEnvelope::message, "The verdict's message."),
      field("reason", &ReplyEnvelope::reason, "Why the author reached that verdict."),
      defaulted("commands", &ReplyEnvelope::commands, "The graph edits, each an object naming its `op`.")
          .without_schema_default());
}

inline auto describe(record::Tag<QueuedReply>) {
  using namespace record;
  auto d = record_type<QueuedReply>(
      "QueuedReply", "One reply as `replies.jsonl` holds it.",
      field("id", &QueuedReply::id, "The number of replies before it."),
      field("reply", &QueuedReply::reply, "The envelope."),
      field("at", &QueuedReply::at, "When it was written, in epoch milliseconds."),
      field("correlation", &QueuedReply::correlation,
            "The correlation of the question it answers, when it answers one asked\n"
            "through `quillmere::ask`. Omitted while absent."));
  d = d.keep_extras(&QueuedReply::extra);
  d.extra_keys = ExtraKeys::Unstated;
  return d;
}

inline auto describe(record::Tag<QueuedCommands>) {
  using namespace record;
  auto d = record_type<QueuedCommands>(
      "QueuedCommands", "One command envelope as `commands.jsonl` holds it.",
      field("id", &QueuedCommands::id, "The number of envelopes before it."),
      defaulted("author", &QueuedCommands::author, "Who submitted it.", Author{"planner"}),
      field("commands", &QueuedCommands::commands, "The commands, each an object naming its `op`."));
  d = d.keep_extras(&QueuedCommands::extra);
  d.extra_keys = ExtraKeys::Unstated;
  return d;
}

inline auto describe(record::Tag<CommandVerdict>) {
  using namespace record;
  return enum_type<CommandVerdict>(
      "CommandVerdict", "What became of one command of an envelope.",
      word(CommandVerdict::Applied, "applied", "Validated and committed."),
      word(CommandVerdict::Validated, "validated",
           "Validated, and nothing of it happened: something else in the envelope\nrefused."),
      word(CommandVerdict::Delivered, "delivered", "A note a conversation took, in an envelope refused after that."),
      word(CommandVerdict::Refused, "refused", "Refused."));
}

inline auto describe(record::Tag<CommandResult>) {
  using namespace record;
  auto d = record_type<CommandResult>(
      "CommandResult", "The answer to one command of an envelope.",
      field("index", &CommandResult::index, "Its index in the envelope's `commands`."),
      field("op", &CommandResult::op, "Its op."),
      field("outcome", &CommandResult::outcome, "What became of it."),
      field("reason", &CommandResult::reason, "Why it refused, or what refused around it."));
  d = d.keep_extras(&CommandResult::extra);
  d.extra_keys = ExtraKeys::Unstated;
  return d;
}

inline auto describe(record::Tag<CommandOutcome>) {
  using namespace record;
  auto d = record_type<CommandOutcome>(
      "CommandOutcome", "The reconciler's answer to one envelope, as `command-outcomes.jsonl` holds\nit.",
      field("id", &CommandOutcome::id, "The envelope it answers."),
      field("applied", &CommandOutcome::applied, "Whether every command in it was applied."),
      field("reason", &CommandOutcome::reason, "Why not."),
      defaulted("results", &CommandOutcome::results, "One entry per command, in order. Omitted when empty.")
          .without_schema_default());
  d = d.keep_extras(&CommandOutcome::extra);
  d.extra_keys = ExtraKeys::Unstated;
  return d;
}

}  // namespace qm::agent
