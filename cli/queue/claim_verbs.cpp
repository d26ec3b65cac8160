// `next`, `status` and `subscribe`.
#include <fmt/core.h>

#include "cli/bus/open_bus.h"
#include "cli/errors/error_table.h"
#include "cli/queue/inputs.h"
#include "cli/queue/profiles.h"
#include "cli/queue/queue_verbs.h"
#include "cli/queue/render.h"
#include "core/converse/asks.h"
#include "core/converse/open.h"
#include "core/predicate/read_predicate.h"
#include "core/queue/batches.h"
#include "core/queue/next_operation.h"
#include "core/queue/state.h"
#include "platform/clock/clock.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::cli {
VerbResult run_next(NextArgs args, VerbContext& context) {
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto consumer = parse_consumer_arg(args.consumer);
  if (!consumer) return std::unexpected(std::move(consumer.error()));
  auto asker = parse_asker_arg(args.asker);
  if (!asker) return std::unexpected(std::move(asker.error()));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), context.env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  auto opened = converse::open_queue(*bus, context.env, *queue);
  if (!opened) return std::unexpected(bus_error_to_cli(opened.error()));

  std::optional<std::string> listener;
  if (*asker) listener = std::string((*asker)->text());
  auto claimed = queue::claim_next_record(std::move(*opened), *consumer, listener);
  if (!claimed) return std::unexpected(queue_error_to_cli(claimed.error()));
  if (!*claimed) return std::unexpected(CliError::failed(fmt::format("nothing on {} to claim", queue->text())));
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
  std::vector<transport::QueueName> names;
  if (args.queue) {
    auto queue = parse_queue_arg(*args.queue);
    if (!queue) return std::unexpected(std::move(queue.error()));
    names.push_back(std::move(*queue));
  } else {
    for (const auto& [name, declared] : bus->queues) names.push_back(name);
  }
  std::vector<queue::QueueStatus> report;
  for (const transport::QueueName& name : names) {
    auto opened = converse::open_queue(*bus, name);
    if (!opened) return std::unexpected(bus_error_to_cli(opened.error()));
    auto status = opened->status();
    if (!status) return std::unexpected(queue_error_to_cli(status.error()));
    report.push_back(std::move(*status));
  }
  std::string out;
  if (args.format == OutputFormat::Text) {
    for (const queue::QueueStatus& status : report) out += status.to_text();
  } else {
    json::Array entries;
    for (const queue::QueueStatus& status : report) entries.push_back(status.to_json());
    json::write_pretty(out, json::Value(std::move(entries)));
    out.push_back('\n');
  }
  return write_stdout(context.out, out);
}

VerbResult run_subscribe(SubscribeArgs args, VerbContext& context) {
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto until = predicate::read_predicate(args.until);
  if (!until) return std::unexpected(CliError::invocation(fmt::format("--until: {}", until.error())));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), context.env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  auto opened = converse::open_queue(*bus, *queue);
  if (!opened) return std::unexpected(bus_error_to_cli(opened.error()));

  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (args.timeout) deadline = clock::deadline_after_seconds(context.env.monotonic_now(), *args.timeout);
  std::optional<transport::Position> read_from;
  constexpr std::chrono::milliseconds kSlice{1000};
  for (;;) {
    auto fingerprint = opened->fingerprint();
    if (!fingerprint) return std::unexpected(queue_error_to_cli(fingerprint.error()));
    // Each record is printed as it is read, so the log never sits in memory whole.
    std::optional<VerbResult> ended;
    auto walked = queue::for_each_record(
        opened->transport(), *queue, read_from, queue::kReadBatch, [&](const transport::ReadRecord& read) {
          auto value = json::parse(read.bytes);
          if (!value) return true;  // not a JSON value: passed over
          std::string line;
          line.reserve(128);
          if (args.format == OutputFormat::Text) {
            line = fmt::format("{} ", read.position.token());
            json::write_compact(line, *value);
          } else {
            line = fmt::format("{{\"position\":{},\"record\":", read.position.token());
            json::write_compact(line, *value);
            line.push_back('}');
          }
          line.push_back('\n');
          if (auto written = write_stdout(context.out, line); !written) {
            ended = std::move(written);
            return false;
          }
          read_from = read.position;
          if (predicate::evaluate_predicate(*until, *value)) {
            ended = VerbResult();
            return false;
          }
          return true;
        });
    if (ended) return std::move(*ended);
    if (!walked) return std::unexpected(queue_error_to_cli(queue::QueueError(std::move(walked.error()))));
    std::chrono::milliseconds wait = kSlice;
    if (deadline) {
      const auto now = context.env.monotonic_now();
      if (now >= *deadline) {
        return std::unexpected(CliError::failed(fmt::format("{}: no record --until admits arrived within {} seconds",
                                                            queue->text(), *args.timeout)));
      }
      wait = std::min(kSlice, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
    auto changed = opened->wait_for_change(*fingerprint, wait);
    if (!changed) return std::unexpected(queue_error_to_cli(changed.error()));
  }
}

}  // namespace qm::cli
