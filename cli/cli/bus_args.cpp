// The bus options of the queue verbs: where the bus comes from.
#include "cli/cli/definitions.h"

namespace qm::cli {

void define_bus_args(Command& command) {
  command.args.push_back(
      Arg::option("config", "PATH", ValueKind::Path, "The configuration file, `quillmere.yaml`")
          .with_env("QUILLMERE_CONFIG"));
  command.args.push_back(Arg::option("transport_dir", "DIR", ValueKind::Path,
                                     "The directory the transport keeps its queues in, overriding the "
                                     "configuration's; with no configuration, the planner-channel layout's")
                             .with_env("QUILLMERE_TRANSPORT_DIR"));
  command.args.push_back(Arg::option("registry", "DIR", ValueKind::Path,
                                     "A directory of registered documents, one `<id>.json` per schema, added to "
                                     "the profile's own: the schemas a queue's `schema` may name, and every record "
                                     "pushed onto it is validated against")
                             .with_env("QUILLMERE_REGISTRY"));
}

BusArgs extract_bus_args(Matches& m) {
  BusArgs bus;
  bus.config = m.take_path("config");
  bus.transport_dir = m.take_path("transport_dir");
  bus.registry = m.take_path("registry");
  return bus;
}

}  // namespace qm::cli
