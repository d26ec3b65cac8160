// Arguments of `serve`: a codec session over a queue, or the resident core.
#include "cli/command_line/definitions.h"

namespace qm::cli {

using std::filesystem::path;

// What is required depends on `--resident`, so no argument is marked required on its own and the
// rules between arguments are declared on the command instead.
Extractor<ServeArgs> define_serve(Command& command) {
  auto queue = command.add(positional<std::string>("queue", "QUEUE", "The queue the codec raises and asks on"));
  auto codec = command.add(option<std::string>("codec", "NAME", "The codec the frames are read with"));
  auto resident = command.add(switch_arg("resident",
                                         "Run the resident core instead: hold the configured transport open and "
                                         "answer every capability, one request line at a time, on the unix socket "
                                         "`--socket` names"));
  auto socket = command.add(option<path>("socket", "PATH", "The unix socket the resident core listens on"));
  auto session_seconds = command.add(option<std::uint64_t>(
      "session_seconds", "SECONDS",
      "Seconds the session serves before it stops of its own accord, leaving what it asked counted; read from the "
      "codec's session variable when absent, and no bound when neither is set"));
  auto asker = command.add(
      option<std::string>("asker", "WORD", "Who the session listens for; read from the codec's asker variable when absent")
          .raw());
  auto file = command.add(option<path>("file", "PATH", "A file of frames, one per line; stdin when absent"));
  auto bus = define_bus_args(command);
  // Without `--resident` both the queue and the codec are needed: `serve q --codec c` passes,
  // `serve q` does not.
  command.required_unless(queue, {resident});
  command.required_unless(codec, {resident});
  // Together with the last rule below, this makes the switch and the socket a pair: giving either
  // one alone is refused.
  command.requires_all(resident, {socket});
  // Lists every argument that belongs only to a codec session; a new one must be added here, or
  // the resident core would accept it. The bus options are left out because both modes take them.
  command.conflicts(resident, {queue, codec, session_seconds, asker, file});
  command.requires_all(socket, {resident});
  // No `RequiredValues` is used: the rules above have already judged the combination, so each
  // field is copied as given or absent and the record is returned directly.
  return [=](Matches& m) -> Extracted<ServeArgs> {
    ServeArgs out;
    out.queue = m.take(queue);
    out.codec = m.take(codec);
    out.resident = m.take(resident);
    out.socket = m.take(socket);
    out.session_seconds = m.take(session_seconds);
    out.asker = m.take(asker);
    out.file = m.take(file);
    out.bus = bus.take(m);
    return out;
  };
}

}  // namespace qm::cli
