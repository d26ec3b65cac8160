// The bus options of the queue verbs: where the bus comes from.
#include "cli/command_line/definitions.h"

namespace qm::cli {

using std::filesystem::path;

// Registers the three options on `command` and returns their handles, which `take` later redeems
// against the parse result. Braced initializers are evaluated left to right, so the help lists
// --config, --transport-dir and --registry in this order.
BusOptions define_bus_args(Command& command) {
  return BusOptions{
      command.add(option<path>("config", "PATH", "The configuration file, `quillmere.yaml`")
                      .with_env("QUILLMERE_CONFIG")),
      command.add(option<path>("transport_dir", "DIR",
                               "The directory the transport keeps its queues in, overriding the configuration's; "
                               "with no configuration, the planner-channel layout's")
                      .with_env("QUILLMERE_TRANSPORT_DIR")),
      command.add(option<path>("registry", "DIR",
                               "A directory of registered documents, one `<id>.json` per schema, added to the "
                               "profile's own: the schemas a queue's `schema` may name, and every record pushed "
                               "onto it is validated against")
                      .with_env("QUILLMERE_REGISTRY")),
  };
}

// Returns a plain `BusArgs`, so it cannot report a refusal: an option given neither as a word nor
// by its variable leaves its field empty.
BusArgs BusOptions::take(Matches& m) const {
  BusArgs bus;
  bus.config = m.take(config);
  bus.transport_dir = m.take(transport_dir);
  bus.registry = m.take(registry);
  return bus;
}

}  // namespace qm::cli
