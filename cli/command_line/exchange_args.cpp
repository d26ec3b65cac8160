// Arguments of `ask` and `reply`.
#include "cli/command_line/definitions.h"

namespace qm::cli {

using std::filesystem::path;

// Just the queue is required. The remaining arguments serve two uses, raising a new question or
// listening again for an old one, and the conflict declared below keeps these apart.
Extractor<AskArgs> define_ask(Command& command) {
  auto queue = command.add(positional<std::string>("queue", "QUEUE", "The queue to ask on").required());
  auto blocking = command.add(switch_arg("blocking",
                                         "Whether the asker waits on the answer: a blocking question is claimed "
                                         "first and held pending until answered"));
  auto asker = command.add(option<std::string>("asker", "WORD",
                                               "Who asks: a later listener naming the same asker takes the question "
                                               "back when this one leaves it abandoned")
                               .raw());
  auto about = command.add(option<std::string>("about", "ADDRESS", "What the question is about"));
  auto timeout = command.add(
      option<std::uint64_t>("timeout", "SECONDS", "Seconds to wait for the answer; no bound when absent"));
  auto correlation = command.add(option<std::string>(
      "correlation", "CORRELATION", "Listen again for the question this correlation minted, raising nothing"));
  auto file = command.add(option<path>("file", "PATH", "The question file; stdin when absent"));
  auto bus = define_bus_args(command);
  // Listening again raises nothing, so the options that describe a new question make no sense
  // beside a correlation. `ask q --correlation c --timeout 5` is accepted, while `ask q
  // --correlation c --file f` is refused. `--asker` and `--timeout` concern the listening itself
  // and stay allowed with both uses. An option added later that shapes the question belongs in
  // this list.
  command.conflicts(correlation, {blocking, about, file});
  // The conflicts were declared on the command, so this extraction does not test for them again
  // and simply copies what was given.
  return [=](Matches& m) -> Extracted<AskArgs> {
    RequiredValues required(m);
    AskArgs out;
    out.queue = required.take(queue);
    out.blocking = m.take(blocking);
    out.asker = m.take(asker);
    out.about = m.take(about);
    out.timeout = m.take(timeout);
    out.correlation = m.take(correlation);
    out.file = m.take(file);
    out.bus = bus.take(m);
    return required.finish(std::move(out));
  };
}

Extractor<ReplyArgs> define_reply(Command& command) {
  auto queue =
      command.add(positional<std::string>("queue", "QUEUE", "The queue whose pending ask is answered").required());
  // This positional is optional and comes after the required queue, so `reply q 7` reads `q` as
  // the queue and 7 as the position, while `reply q` leaves the position absent.
  auto position = command.add(positional<std::uint64_t>("position", "POSITION",
                                                        "Where the pending record was claimed, as `next` printed "
                                                        "it; the one pending ask when neither this nor "
                                                        "`--correlation` is given"));
  auto correlation = command.add(option<std::string>(
      "correlation", "CORRELATION", "The correlation of the ask the reply answers, as `ask` printed it"));
  auto file = command.add(option<path>("file", "PATH", "The reply file; stdin when absent"));
  auto bus = define_bus_args(command);
  // Position and correlation are two ways to name the same pending ask. Refusing the pair means no
  // later code has to decide which one wins when they disagree.
  command.conflicts(correlation, {position});
  return [=](Matches& m) -> Extracted<ReplyArgs> {
    RequiredValues required(m);
    ReplyArgs out;
    out.queue = required.take(queue);
    // Absence is kept for both selectors, since having neither is itself a meaningful choice: the
    // one pending ask.
    out.position = m.take(position);
    out.correlation = m.take(correlation);
    out.file = m.take(file);
    out.bus = bus.take(m);
    return required.finish(std::move(out));
  };
}

}  // namespace qm::cli
