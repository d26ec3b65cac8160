// `next`, `status` and `subscribe`.
#include <fmt/core.h>

#include "cli/bus/open_bus.h"
#include "cli/errors/error_table.h"
#include "cli/queue/inputs.h"
#include "cli/queue/profiles.h"
#include "cli/queue/queue_verbs.h"
#include "cli/queue/render.h"
#include "core/exchange/open.h"
#include "core/exchange/status_operation.h"
#include "core/predicate/read_predicate.h"
#include "core/queue/next_operation.h"
#include "core/queue/subscribe_operation.h"
#include "platform/json/writer.h"

namespace qm::cli {
// Runs three verbs that read a queue: one claims the next record, one reports statuses, and one
// streams records until a predicate admits one. Each checks its arguments, opens the bus, calls a
// core operation and writes text or JSON to the context's output. A failing step returns at once
// with a command-line error, so later steps work only on checked values. Single results are
// written once at the end, while run_subscribe writes from inside a callback.
VerbResult run_next(NextArgs args, VerbContext& context) {
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto consumer = parse_consumer_arg(args.consumer);
  if (!consumer) return std::unexpected(std::move(consumer.error()));
  auto asker = parse_asker_arg(args.asker);
  if (!asker) return std::unexpected(std::move(asker.error()));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), context.env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  auto opened = exchange::open_queue(*bus, context.env, *queue);
  if (!opened) return std::unexpected(bus_error_to_cli(opened.error()));

  std::optional<std::string> listener;
  // `asker` is an optional inside an expected: the error was ruled out above, and this tests
  // whether an asker was given at all.
  if (*asker) listener = std::string((*asker)->text());
  // The opened queue is moved into the claim and must not be used after this line.
  auto claimed = queue::claim_next_record(std::move(*opened), *consumer, listener);
  if (!claimed) return std::unexpected(queue_error_to_cli(claimed.error()));
  // Finding nothing to claim is not an error of the operation, but the verb still ends as failed
  // instead of succeeding with no output.
  if (!*claimed) return std::unexpected(CliError::failed(fmt::format("nothing on {} to claim", queue->text())));
  // Refers into `claimed`, which has to stay alive and unmoved until the output is built.
  const queue::StoredRecord& record = **claimed;

  std::string out;
  if (args.format == OutputFormat::Text) {
    out = fmt::format("{} {} ", queue->text(), record.position.token());
    json::write_compact(out, record.record);
  } else {
    out.reserve(128);
    write_claimed_record(out, ClaimedView{*queue, record.position, record.id, record.record});
  }
  out.push_back('\n');
  return write_stdout(context.out, out);
}

VerbResult run_status(StatusArgs args, VerbContext& context) {
  auto bus = open_bus_from_args(args.bus, linked_profiles(), context.env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  // Stays empty when no queue is named and is handed to queue_statuses in that state.
  std::optional<transport::QueueName> named;
  if (args.queue) {
    auto queue = parse_queue_arg(*args.queue);
    if (!queue) return std::unexpected(std::move(queue.error()));
    named = std::move(*queue);
  }
  auto report = exchange::queue_statuses(*bus, named);
  if (!report) return std::unexpected(bus_error_to_cli(report.error()));
  std::string out;
  if (args.format == OutputFormat::Text) {
    for (const queue::QueueStatus& status : *report) out += status.to_text();
  } else {
    // JSON output is one array whatever the number of statuses, so an empty report still prints an
    // array, whereas the text form prints nothing.
    json::Array entries;
    for (const queue::QueueStatus& status : *report) entries.push_back(status.to_json());
    json::write_pretty(out, json::Value(std::move(entries)));
    out.push_back('\n');
  }
  return write_stdout(context.out, out);
}

VerbResult run_subscribe(SubscribeArgs args, VerbContext& context) {
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  // Read before the bus is opened, so a malformed predicate is refused without touching it.
  auto until = predicate::read_predicate(args.until);
  if (!until) return std::unexpected(CliError::invocation(fmt::format("--until: {}", until.error())));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), context.env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  auto opened = exchange::open_queue(*bus, *queue);
  if (!opened) return std::unexpected(bus_error_to_cli(opened.error()));

  // Each record is written as it is read; a write that fails ends the verb with its error.
  VerbResult written;
  // The sink captures locals by reference, so it must not be kept beyond this call. It leaves the
  // result of the latest write in `written` and returns false when that write failed, which tells
  // subscribe to stop.
  queue::RecordSink sink = [&](transport::Position position, const json::Value& record) {
    std::string line;
    line.reserve(128);
    if (args.format == OutputFormat::Text) {
      line = fmt::format("{} ", position.token());
      json::write_compact(line, record);
    } else {
      // Doubled braces are fmt's escape for a single one. A token of 7 and a record of [1] give
      // {"position":7,"record":[1]}; the token goes in unquoted, so it has to be valid JSON by
      // itself.
      line = fmt::format("{{\"position\":{},\"record\":", position.token());
      json::write_compact(line, record);
      line.push_back('}');
    }
    line.push_back('\n');
    written = write_stdout(context.out, line);
    return written.has_value();
  };
  auto ended = queue::subscribe(*opened, context.env, *until, args.timeout, sink);
  if (!ended) return std::unexpected(queue_error_to_cli(ended.error()));
  switch (*ended) {
    case queue::SubscribeEnd::Admitted: return {};
    // The sink's own write error becomes the verb's result here, since subscribe only learns that
    // it was told to stop.
    case queue::SubscribeEnd::Stopped: return written;
    case queue::SubscribeEnd::TimedOut: break;
  }
  return std::unexpected(CliError::failed(
      fmt::format("{}: no record --until admits arrived within {} seconds", queue->text(), args.timeout.value_or(0))));
}

}  // namespace qm::cli
