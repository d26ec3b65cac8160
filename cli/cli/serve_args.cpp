// Arguments of `serve`: a codec session over a queue, or the resident core.
#include "cli/cli/definitions.h"

namespace qm::cli {

// Declares and extracts the arguments of `serve`, which has two forms: a codec session, such as
// `serve q --codec c`, and the resident core, `serve --resident --socket PATH`. The definition
// carries the rules that keep the forms apart, and extraction copies the values into one record
// without checking them again. The bus arguments belong to both forms.
void define_serve(Command& command) {
  command.args.push_back(
      Arg::positional_arg("queue", "QUEUE", ValueKind::Text, "The queue the codec raises and asks on")
          .required_unless_present({"resident"}));
  command.args.push_back(Arg::option("codec", "NAME", ValueKind::Text, "The codec the frames are read with")
                             .required_unless_present({"resident"}));
  command.args.push_back(
      Arg::switch_arg("resident",
                      "Run the resident core instead: hold the configured transport open and answer every "
                      "capability, one request line at a time, on the unix socket `--socket` names")
          .requires_({"socket"})
          .conflicts({"queue", "codec", "session_seconds", "asker", "file"}));
  command.args.push_back(Arg::option("socket", "PATH", ValueKind::Path, "The unix socket the resident core listens on")
                             .requires_({"resident"}));
  command.args.push_back(Arg::option("session_seconds", "SECONDS", ValueKind::Unsigned,
                                     "Seconds the session serves before it stops of its own accord, leaving what it "
                                     "asked counted; read from the codec's session variable when absent, and no "
                                     "bound when neither is set"));
  command.args.push_back(Arg::option("asker", "WORD", ValueKind::Raw,
                                     "Who the session listens for; read from the codec's asker variable when absent"));
  command.args.push_back(
      Arg::option("file", "PATH", ValueKind::Path, "A file of frames, one per line; stdin when absent"));
  define_bus_args(command);
}

Extracted<ServeArgs> extract_serve(Matches& m) {
  RequiredValues required(m);
  ServeArgs out;
  // Taken as optional because the resident form has neither queue nor codec.
  out.queue = m.take_text("queue");
  out.codec = m.take_text("codec");
  out.resident = required.switch_value("resident");
  out.socket = m.take_path("socket");
  // An absent value stays nullopt; the fallback to the codec's variable is not applied here.
  out.session_seconds = m.take_unsigned("session_seconds");
  // Defined as Raw, so it needs take_raw; take_text would abort on the kind.
  out.asker = m.take_raw("asker");
  out.file = m.take_path("file");
  out.bus = extract_bus_args(m);
  return required.finish(std::move(out));
}

}  // namespace qm::cli
