// Arguments of `deliver` and `inbox carried`.
#include "cli/cli/definitions.h"

namespace qm::cli {

void define_deliver(Command& command) {
  command.args.push_back(Arg::positional_arg("address", "ADDRESS", ValueKind::Path,
                                             "The spool's address: the directory its receiver bound")
                             .make_required());
  command.args.push_back(Arg::option("message", "JSON", ValueKind::Text,
                                     "The message, as JSON. Exactly one of this, `--file` and stdin"));
  command.args.push_back(Arg::option("file", "PATH", ValueKind::Path,
                                     "The file holding the message. Exactly one of this, `--message` and stdin"));
  command.args.push_back(
      Arg::option("wait", "SECONDS", ValueKind::Unsigned,
                  "Seconds to wait for the message to be taken before it is withdrawn and reported lost")
          .with_default("30"));
}

Extracted<DeliverArgs> extract_deliver(Matches& m) {
  RequiredValues required(m);
  DeliverArgs out;
  out.address = required.path("address");
  out.message = m.take_text("message");
  out.file = m.take_path("file");
  out.wait = required.number("wait");
  return required.finish(std::move(out));
}

void define_inbox(Command& command) {
  Command carried = make_command(
      "carried", "List every message a carry store holds, in the order they were carried, without draining it");
  carried.args.push_back(Arg::positional_arg("store", "STORE", ValueKind::Path, "The carry store").make_required());
  carried.args.push_back(format_option("How to render the list"));
  command.subcommands = {std::move(carried)};
}

Extracted<Inbox> extract_inbox(Matches& m) {
  auto chosen = m.take_subcommand();
  if (!chosen) return std::unexpected(missing_subcommand());
  auto& [name, s] = *chosen;
  if (name != "carried") return std::unexpected(unrecognized_subcommand(name));
  RequiredValues required(s);
  Carried carried;
  carried.store = required.path("store");
  carried.format = required.format("format");
  return required.finish(Inbox{std::move(carried)});
}

}  // namespace qm::cli
