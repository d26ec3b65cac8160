// Arguments of `deliver` and `inbox carried`.
#include "cli/command_line/definitions.h"

namespace qm::cli {

using std::filesystem::path;

// Neither `--message` nor `--file` is required, and no conflict between them is declared here. The
// rule of exactly one source is kept by `read_message_input`, because stdin is a third source and
// whether it counts is known only once it has been read.
Extractor<DeliverArgs> define_deliver(Command& command) {
  auto address = command.add(
      positional<path>("address", "ADDRESS", "The spool's address: the directory its receiver bound").required());
  auto message = command.add(
      option<std::string>("message", "JSON", "The message, as JSON. Exactly one of this, `--file` and stdin"));
  auto file = command.add(
      option<path>("file", "PATH", "The file holding the message. Exactly one of this, `--message` and stdin"));
  // The default is a word, read as the option's own integer type, so `deliver` without `--wait`
  // carries 30 into `wait_of`, which turns the seconds into nanoseconds.
  auto wait = command.add(
      option<std::uint64_t>("wait", "SECONDS",
                            "Seconds to wait for the message to be taken before it is withdrawn and reported lost")
          .with_default("30"));
  return [=](Matches& m) -> Extracted<DeliverArgs> {
    RequiredValues required(m);
    DeliverArgs out;
    out.address = required.take(address);
    out.message = m.take(message);
    out.file = m.take(file);
    out.wait = required.take(wait);
    return required.finish(std::move(out));
  };
}

namespace {

// Handed to `define_inbox` as a function, so that the sub-verb's arguments go on its own command
// and not on `inbox`.
Extractor<Carried> define_carried(Command& command) {
  auto store = command.add(positional<path>("store", "STORE", "The carry store").required());
  auto format = add_format(command, "How to render the list");
  return [=](Matches& m) -> Extracted<Carried> {
    RequiredValues required(m);
    Carried out;
    out.store = required.take(store);
    out.format = required.take(format);
    return required.finish(std::move(out));
  };
}

}  // namespace

Extractor<Inbox> define_inbox(Command& command) {
  // With a single sub-verb, its record serves as the verb type itself; `run_inbox` reads it back
  // as `args.carried`.
  Subcommands<Carried> verbs;
  verbs.add(command, "carried",
            "List every message a carry store holds, in the order they were carried, without draining it",
            define_carried);
  return verbs.extractor<Inbox>();
}

}  // namespace qm::cli
