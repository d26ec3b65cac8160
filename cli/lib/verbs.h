// The bodies of the fourteen verbs, one function per verb, each in its own
// file (verb_<name>.cpp). A body takes its argument record and the locked
// standard output, renders its result into one buffer written once, and
// returns success or the verb's `CliError`. The bodies of `events` and
// `subscribe` also receive the optional stop flag.
//
// A verb built in another module replaces its stub file here: the module
// defines the function (or one `dispatch` calls instead) and the stub file is
// removed, and the program links the module.
#pragma once

#include <atomic>
#include <expected>

#include "cli/cli/args.h"
#include "cli/lib/errors.h"
#include "cli/lib/output.h"

namespace qm::cli {

using VerbResult = std::expected<void, CliError>;

// Set by the caller to ask a streaming verb to stop; `main` gives none.
using StopFlag = const std::atomic<bool>*;

VerbResult run_schema(Schema args, StdoutLock& out);
VerbResult run_schemas(SchemasArgs args, StdoutLock& out);
VerbResult run_events(Events args, StdoutLock& out, StopFlag stop);
VerbResult run_deliver(DeliverArgs args, StdoutLock& out);
VerbResult run_inbox(Inbox args, StdoutLock& out);
VerbResult run_send(SendArgs args, StdoutLock& out);
VerbResult run_next(NextArgs args, StdoutLock& out);
VerbResult run_ask(AskArgs args, StdoutLock& out);
VerbResult run_reply(ReplyArgs args, StdoutLock& out);
VerbResult run_subscribe(SubscribeArgs args, StdoutLock& out, StopFlag stop);
VerbResult run_status(StatusArgs args, StdoutLock& out);
VerbResult run_transports(Transports args, StdoutLock& out);
VerbResult run_validate(ValidateArgs args, StdoutLock& out);
VerbResult run_serve(ServeArgs args, StdoutLock& out);

}  // namespace qm::cli
