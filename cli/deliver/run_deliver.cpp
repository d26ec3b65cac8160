/*
 * Runs two verbs that each produce their whole output in a string and write it to stdout once at
 * the end. Delivering settles on a single message source, parses the text as JSON, offers it to
 * the spool with the agent schemas at hand, and prints the answer as one line of compact JSON.
 * Listing opens a carry store and prints one line per entry. A failure on the way returns as a
 * `CliError` before any output is written.
 */
#include "cli/deliver/run_deliver.h"

#include <chrono>
#include <limits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "agent/registry/catalogue.h"
#include "cli/errors/error_table.h"
#include "cli/verb/payload_input.h"
#include "core/carry/carry_store.h"
#include "core/spool/spool.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::cli {
namespace {

bool is_blank(std::string_view text) {
  // Empty text has no such character either, so it counts as blank.
  return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// `--wait` in whole seconds; a wait past what the clock can count is as good
// as forever.
std::chrono::nanoseconds wait_of(std::uint64_t seconds) {
  // With a 64-bit count of nanoseconds the limit is 9223372036 seconds; 9223372037 would overflow
  // when converted.
  constexpr auto kMaxSeconds =
      static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max() / 1'000'000'000);
  // Compared while still unsigned and before the cast, so a huge value cannot turn negative.
  if (seconds > kMaxSeconds) return std::chrono::nanoseconds::max();
  return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// Each step's failure as the table classes it; a message that is not the
// declared type is a failure, with no words before it.
CliError failure_to_cli(const spool::DeliverFailure& failure) {
  if (const auto* unreadable = std::get_if<spool::SpoolError>(&failure)) return to_cli(*unreadable);
  if (const auto* refused = std::get_if<spool::NotTheDeclaredType>(&failure))
    return CliError::failed(refused->message());
  // `std::get` throws when the variant holds something else, so a new kind of `DeliverFailure`
  // needs its own branch above.
  return to_cli(std::get<spool::DeliverError>(failure));
}

}  // namespace

std::expected<std::string, CliError> read_message_input(const DeliverArgs& args, Env& env) {
  std::optional<std::string> from_stdin;
  // A terminal is not read, so a user who passed `--message` is not left waiting for typed input.
  // Any other stdin is read even when a flag is given, and blank text counts as absent, so a
  // script with an empty stdin can still use `--file`.
  if (!env.stdin_is_terminal()) {
    auto text = read_stdin_text(env);
    if (!text) return std::unexpected(CliError::invocation("cannot read the message on stdin: " + text.error()));
    if (!is_blank(*text)) from_stdin = std::move(*text);
  }
  // Every source is collected before judging, so the refusal can name them all, for example
  // `--file and --message`.
  std::vector<std::string_view> given;
  if (from_stdin) given.push_back("stdin");
  if (args.file) given.push_back("--file");
  if (args.message) given.push_back("--message");
  if (given.size() > 1)
    return std::unexpected(CliError::invocation(
        fmt::format("the message was given more than once, by {}; pass it exactly one way: on stdin, with --file "
                    "<path>, or with --message <json>",
                    fmt::join(given, " and "))));
  if (given.empty())
    return std::unexpected(
        CliError::invocation("no message to deliver: pass it on stdin, with --file <path>, or with --message <json>"));
  if (from_stdin) return std::move(*from_stdin);
  if (args.message) return *args.message;
  // Exactly one source was given and the other two are ruled out, so `args.file` holds a value
  // here.
  auto text = read_payload_file(*args.file);
  if (!text)
    return std::unexpected(CliError::invocation(fmt::format("cannot read {}: {}", display_path(*args.file), text.error())));
  return std::move(*text);
}

VerbResult run_deliver(DeliverArgs args, VerbContext& context) {
  auto text = read_message_input(args, context.env);
  if (!text) return std::unexpected(std::move(text.error()));
  auto message = json::parse(*text);
  if (!message) return std::unexpected(CliError::invocation("the message is not JSON: " + message.error().message()));

  const schema::SchemaRegistry known = agent::register_agent_schemas();
  auto disposition = spool::deliver(context.env, args.address.string(), *message, wait_of(args.wait), known);
  if (!disposition) return std::unexpected(failure_to_cli(disposition.error()));
  std::string buffer = json::to_compact(*disposition);
  push_newline(buffer);
  return write_stdout(context.out, buffer);
}

VerbResult run_inbox(Inbox args, VerbContext& context) {
  const Carried& carried = args.carried;
  auto entries = carry::open_carry_store(carried.store.string());
  if (!entries) return std::unexpected(to_cli(entries.error()));
  std::string buffer;
  // An empty store skips the loop, leaving an empty buffer and no error.
  for (const carry::CarriedEntry& entry : *entries) {
    // Both forms keep the message as compact JSON on one line; text only puts the time and schema
    // before it instead of wrapping all three in an object.
    if (carried.format == OutputFormat::Text) {
      buffer += fmt::format("{} {} ", entry.ts, entry.schema);
      json::write_compact(buffer, entry.message);
    } else {
      json::Object line;
      line.push_back("ts", json::Value(entry.ts));
      line.push_back("schema", json::Value(entry.schema.to_string()));
      line.push_back("message", entry.message);
      json::write_compact(buffer, json::Value(std::move(line)));
    }
    push_newline(buffer);
  }
  return write_stdout(context.out, buffer);
}

}  // namespace qm::cli
