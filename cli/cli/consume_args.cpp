// Arguments of `next` and `subscribe`.
#include "cli/cli/definitions.h"

namespace qm::cli {

void define_next(Command& command) {
  command.args.push_back(
      Arg::positional_arg("queue", "QUEUE", ValueKind::Text, "The queue to claim from").make_required());
  command.args.push_back(
      Arg::option("consumer", "NAME", ValueKind::Text, "Who claims: a plain queue keeps a cursor per consumer"));
  command.args.push_back(Arg::option("asker", "WORD", ValueKind::Raw,
                                     "The asker this claim listens for: what an earlier listener of the same asker "
                                     "abandoned is taken back first"));
  command.args.push_back(format_option("How to render the claimed record"));
  define_bus_args(command);
}

Extracted<NextArgs> extract_next(Matches& m) {
  RequiredValues required(m);
  NextArgs out;
  out.queue = required.text("queue");
  out.consumer = m.take_text("consumer");
  out.asker = m.take_raw("asker");
  out.format = required.format("format");
  out.bus = extract_bus_args(m);
  return required.finish(std::move(out));
}

void define_subscribe(Command& command) {
  command.args.push_back(Arg::positional_arg("queue", "QUEUE", ValueKind::Text, "The queue to stream").make_required());
  command.args.push_back(Arg::option("until", "PREDICATE", ValueKind::Text,
                                     "The predicate that ends the stream: inline JSON, or a path to a YAML document")
                             .make_required());
  command.args.push_back(Arg::option("timeout", "SECONDS", ValueKind::Unsigned,
                                     "Seconds to wait for a record the predicate admits; no bound when absent"));
  command.args.push_back(format_option("How to render each record"));
  define_bus_args(command);
}

Extracted<SubscribeArgs> extract_subscribe(Matches& m) {
  RequiredValues required(m);
  SubscribeArgs out;
  out.queue = required.text("queue");
  out.until = required.text("until");
  out.timeout = m.take_unsigned("timeout");
  out.format = required.format("format");
  out.bus = extract_bus_args(m);
  return required.finish(std::move(out));
}

}  // namespace qm::cli
