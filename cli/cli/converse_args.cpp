// Arguments of `ask` and `reply`.
#include "cli/cli/definitions.h"

namespace qm::cli {

void define_ask(Command& command) {
  command.args.push_back(Arg::positional_arg("queue", "QUEUE", ValueKind::Text, "The queue to ask on").make_required());
  command.args.push_back(Arg::switch_arg("blocking",
                                         "Whether the asker waits on the answer: a blocking question is claimed first "
                                         "and held pending until answered"));
  command.args.push_back(Arg::option("asker", "WORD", ValueKind::Raw,
                                     "Who asks: a later listener naming the same asker takes the question back when "
                                     "this one leaves it abandoned"));
  command.args.push_back(Arg::option("about", "ADDRESS", ValueKind::Text, "What the question is about"));
  command.args.push_back(
      Arg::option("timeout", "SECONDS", ValueKind::Unsigned, "Seconds to wait for the answer; no bound when absent"));
  command.args.push_back(Arg::option("correlation", "CORRELATION", ValueKind::Text,
                                     "Listen again for the question this correlation minted, raising nothing")
                             .conflicts({"blocking", "about", "file"}));
  command.args.push_back(Arg::option("file", "PATH", ValueKind::Path, "The question file; stdin when absent"));
  define_bus_args(command);
}

Extracted<AskArgs> extract_ask(Matches& m) {
  RequiredValues required(m);
  AskArgs out;
  out.queue = required.text("queue");
  out.blocking = required.switch_value("blocking");
  out.asker = m.take_raw("asker");
  out.about = m.take_text("about");
  out.timeout = m.take_unsigned("timeout");
  out.correlation = m.take_text("correlation");
  out.file = m.take_path("file");
  out.bus = extract_bus_args(m);
  return required.finish(std::move(out));
}

void define_reply(Command& command) {
  command.args.push_back(
      Arg::positional_arg("queue", "QUEUE", ValueKind::Text, "The queue whose pending ask is answered").make_required());
  command.args.push_back(Arg::positional_arg("position", "POSITION", ValueKind::Unsigned,
                                             "Where the pending record was claimed, as `next` printed it; the one "
                                             "pending ask when neither this nor `--correlation` is given"));
  command.args.push_back(Arg::option("correlation", "CORRELATION", ValueKind::Text,
                                     "The correlation of the ask the reply answers, as `ask` printed it")
                             .conflicts({"position"}));
  command.args.push_back(Arg::option("file", "PATH", ValueKind::Path, "The reply file; stdin when absent"));
  define_bus_args(command);
}

Extracted<ReplyArgs> extract_reply(Matches& m) {
  RequiredValues required(m);
  ReplyArgs out;
  out.queue = required.text("queue");
  out.position = m.take_unsigned("position");
  out.correlation = m.take_text("correlation");
  out.file = m.take_path("file");
  out.bus = extract_bus_args(m);
  return required.finish(std::move(out));
}

}  // namespace qm::cli
