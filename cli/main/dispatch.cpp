// The verb table of the dispatcher, in the order of the command's verbs.
#include "cli/main/dispatch.h"

#include <utility>
#include <variant>

namespace qm::cli {
namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

VerbResult dispatch(Cli cli, StdoutLock& out, StopFlag stop) {
  return std::visit(
      Overloaded{
          [&](Schema&& a) { return run_schema(std::move(a), out); },
          [&](SchemasArgs&& a) { return run_schemas(std::move(a), out); },
          [&](Events&& a) { return run_events(std::move(a), out, stop); },
          [&](DeliverArgs&& a) { return run_deliver(std::move(a), out); },
          [&](Inbox&& a) { return run_inbox(std::move(a), out); },
          [&](SendArgs&& a) { return run_send(std::move(a), out); },
          [&](NextArgs&& a) { return run_next(std::move(a), out); },
          [&](AskArgs&& a) { return run_ask(std::move(a), out); },
          [&](ReplyArgs&& a) { return run_reply(std::move(a), out); },
          [&](SubscribeArgs&& a) { return run_subscribe(std::move(a), out, stop); },
          [&](StatusArgs&& a) { return run_status(std::move(a), out); },
          [&](Transports&& a) { return run_transports(std::move(a), out); },
          [&](ValidateArgs&& a) { return run_validate(std::move(a), out); },
          [&](ServeArgs&& a) { return run_serve(std::move(a), out); },
      },
      std::move(cli.verb));
}

}  // namespace qm::cli
