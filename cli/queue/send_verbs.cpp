// `send`, `validate` and `transports`.
#include <fmt/core.h>

#include "cli/bus/open_bus.h"
#include "cli/errors/error_table.h"
#include "cli/queue/inputs.h"
#include "cli/queue/profiles.h"
#include "cli/queue/queue_verbs.h"
#include "cli/queue/render.h"
#include "cli/verb/payload_input.h"
#include "core/exchange/open.h"
#include "core/exchange/send.h"
#include "core/transport_kinds/open.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"

namespace qm::cli {
namespace {

// The queue parsed, the bus opened, the queue checked as declared (before
// the record is read, so an undeclared queue leaves standard input unread),
// and the record read.
struct Prepared {
  transport::QueueName queue;
  bus::Bus bus;
  json::Value record;
};

// The shared first half of `send` and `validate`. The first step that fails ends it; an error from
// `open_queue` is still a bus error and is converted here, while the other steps already return a
// CliError.
std::expected<Prepared, CliError> prepare(const std::string& queue_text, const BusArgs& bus_args,
                                          const std::optional<std::filesystem::path>& file, Env& env) {
  auto queue = parse_queue_arg(queue_text);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto bus = open_bus_from_args(bus_args, linked_profiles(), env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  // Only success or failure matters here: the opened result goes out of scope with this check, and
  // the verbs later pass the bus and the queue name on again.
  if (auto opened = exchange::open_queue(*bus, *queue); !opened) {
    return std::unexpected(bus_error_to_cli(opened.error()));
  }
  auto record = read_payload_input(env, file);
  if (!record) return std::unexpected(std::move(record.error()));
  return Prepared{std::move(*queue), std::move(*bus), std::move(*record)};
}

}  // namespace

VerbResult run_send(SendArgs args, VerbContext& context) {
  auto prepared = prepare(args.queue, args.bus, args.file, context.env);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto sent = exchange::send_record(prepared->bus, context.env, prepared->queue, std::move(prepared->record));
  if (!sent) return std::unexpected(bus_error_to_cli(sent.error()));
  std::string out;
  // One line for each landing, gathered before anything is written, so a send that fails prints no
  // landings.
  for (const exchange::Sent& one : *sent) {
    write_landing(out, one.landing());
    out.push_back('\n');
  }
  return write_stdout(context.out, out);
}

VerbResult run_validate(ValidateArgs args, VerbContext& context) {
  auto prepared = prepare(args.queue, args.bus, args.file, context.env);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto verdict = exchange::run_validate(prepared->bus, context.env, prepared->queue, std::move(prepared->record));
  if (!verdict) return std::unexpected(bus_error_to_cli(verdict.error()));
  // The verdict is printed before it is turned into an exit result, so a refused or unjudged
  // record still leaves its JSON line on the output. A failed write is returned ahead of the
  // verdict's own failure.
  if (auto written = write_stdout(context.out, render_verdict(prepared->queue, *verdict)); !written) return written;
  if (const auto* refused = verdict->refused()) {
    return std::unexpected(CliError::failed(
        fmt::format("{}: refused, so it would not be sent: {}", prepared->queue.text(), refused->reason)));
  }
  // A record that could not be judged fails the verb just as a refused one does; only a pass
  // reaches the empty result at the end.
  if (const auto* unjudged = verdict->unjudged()) {
    return std::unexpected(CliError::failed(
        fmt::format("{}: could not be judged, so it would not be sent: {}", prepared->queue.text(), unjudged->why)));
  }
  return {};
}

// Lists the built-in transport kinds and the plugins found through the environment, as text or as
// JSON. The two formats treat a path that is not UTF-8 differently: text replaces the bad bytes,
// JSON refuses.
VerbResult run_transports(Transports args, VerbContext& context) {
  const std::vector<transport_kinds::ListedKind> listed =
      transport_kinds::list_transport_plugins(transport_kinds::builtin_transport_kinds(), context.env);
  std::string out;
  if (args.format == OutputFormat::Text) {
    for (const transport_kinds::ListedKind& entry : listed) {
      out += entry.kind;
      out.push_back(' ');
      out += transport_kinds::listed_origin_word(entry.origin);
      // An entry without a path ends after its origin, so a text line has two or three parts
      // separated by spaces.
      if (entry.path) {
        out.push_back(' ');
        out += text::to_lossy_utf8(*entry.path);
      }
      out.push_back('\n');
    }
    return write_stdout(context.out, out);
  }
  json::Array entries;
  for (const transport_kinds::ListedKind& entry : listed) {
    // Checked before the path becomes a JSON string. Nothing has been written by then, so a single
    // bad path fails the whole listing with no partial output.
    if (entry.path && !text::is_valid_utf8(*entry.path)) {
      return std::unexpected(CliError::failed("cannot render the kinds: path contains invalid UTF-8 characters"));
    }
    json::Object object;
    object.push_back("kind", json::Value(entry.kind));
    object.push_back("origin", json::Value(transport_kinds::listed_origin_word(entry.origin)));
    if (entry.path) object.push_back("path", json::Value(*entry.path));
    entries.push_back(json::Value(std::move(object)));
  }
  // This answer is one indented array over several lines, unlike the compact one-line answers of
  // the other verbs here.
  json::write_pretty(out, json::Value(std::move(entries)));
  out.push_back('\n');
  return write_stdout(context.out, out);
}

}  // namespace qm::cli
