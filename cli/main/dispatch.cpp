// The verb table: one line per verb, naming its body; a verb without a line
// does not compile. To add a verb, build its family's module (a
// `run_<verb>(Args, VerbContext&)`), include its header, add its line here and
// link the module in CMakeLists.txt.
#include "cli/main/dispatch.h"

#include <utility>
#include <variant>

#include "cli/command_line/command_line.h"
#include "cli/deliver/run_deliver.h"
#include "cli/events/run_events.h"
#include "cli/queue/queue_verbs.h"
#include "cli/schema/verb_schema.h"
#include "cli/schemas/run_schemas.h"
#include "cli/serve/serve_verb.h"

namespace qm::cli {
namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

VerbResult dispatch(Cli cli, VerbContext& context) {
  return std::visit(
      Overloaded{
          [&](Schema&& args) { return run_schema(std::move(args), context); },
          [&](SchemasArgs&& args) { return run_schemas(std::move(args), context); },
          [&](Events&& args) { return run_events(std::move(args), context); },
          [&](SendArgs&& args) { return run_send(std::move(args), context); },
          [&](ValidateArgs&& args) { return run_validate(std::move(args), context); },
          [&](Transports&& args) { return run_transports(std::move(args), context); },
          [&](NextArgs&& args) { return run_next(std::move(args), context); },
          [&](StatusArgs&& args) { return run_status(std::move(args), context); },
          [&](AskArgs&& args) { return run_ask(std::move(args), context); },
          [&](ReplyArgs&& args) { return run_reply(std::move(args), context); },
          [&](SubscribeArgs&& args) { return run_subscribe(std::move(args), context); },
          [&](ServeArgs&& args) { return run_serve(std::move(args), context); },
          [&](DeliverArgs&& args) { return run_deliver(std::move(args), context); },
          [&](Inbox&& args) { return run_inbox(std::move(args), context); },
      },
      std::move(cli.verb));
}

}  // namespace qm::cli
