// Arguments of `next` and `subscribe`.
#include "cli/command_line/definitions.h"

namespace qm::cli {

// The queue is the only argument a caller has to type. `consumer` and `asker` have no default and
// are taken straight from the matches, so leaving them out is not refused here.
Extractor<NextArgs> define_next(Command& command) {
  auto queue = command.add(positional<std::string>("queue", "QUEUE", "The queue to claim from").required());
  auto consumer =
      command.add(option<std::string>("consumer", "NAME", "Who claims: a plain queue keeps a cursor per consumer"));
  auto asker = command.add(option<std::string>("asker", "WORD",
                                               "The asker this claim listens for: what an earlier listener of the "
                                               "same asker abandoned is taken back first")
                               .raw());
  auto format = add_format(command, "How to render the claimed record");
  auto bus = define_bus_args(command);
  // Copies of the handles are captured because this runs after `define_next` has returned, when
  // its locals no longer exist; capturing by reference would leave them dangling.
  return [=](Matches& m) -> Extracted<NextArgs> {
    RequiredValues required(m);
    NextArgs out;
    out.queue = required.take(queue);
    out.consumer = m.take(consumer);
    out.asker = m.take(asker);
    out.format = required.take(format);
    out.bus = bus.take(m);
    // `finish` comes after every `required.take`, since it settles the outcome for all of them.
    return required.finish(std::move(out));
  };
}

Extractor<SubscribeArgs> define_subscribe(Command& command) {
  auto queue = command.add(positional<std::string>("queue", "QUEUE", "The queue to stream").required());
  auto until = command.add(option<std::string>("until", "PREDICATE",
                                               "The predicate that ends the stream: inline JSON, or a path to a "
                                               "YAML document")
                               .required());
  // No default is declared, so that an absent timeout stays distinct from any number typed and can
  // mean waiting without bound.
  auto timeout = command.add(option<std::uint64_t>(
      "timeout", "SECONDS", "Seconds to wait for a record the predicate admits; no bound when absent"));
  auto format = add_format(command, "How to render each record");
  auto bus = define_bus_args(command);
  return [=](Matches& m) -> Extracted<SubscribeArgs> {
    RequiredValues required(m);
    SubscribeArgs out;
    out.queue = required.take(queue);
    // Stored as typed: nothing here parses the predicate or opens a file, so a bad one is not
    // noticed at this point.
    out.until = required.take(until);
    out.timeout = m.take(timeout);
    // `--format` is never marked required, but `add_format` gives it the default `json`, which is
    // why it can be taken as a required value even when the flag is left out.
    out.format = required.take(format);
    out.bus = bus.take(m);
    return required.finish(std::move(out));
  };
}

}  // namespace qm::cli
