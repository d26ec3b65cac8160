// The queue verbs: `send`, `validate`, `transports`, `next`, `status`,
// `ask`, `reply` and `subscribe`. Each opens the bus it works on from its
// bus options (except `transports`, which reads no configuration), renders
// its answer into one buffer and writes it once; `subscribe` writes each
// record as it comes.
#pragma once

#include "cli/command_line/args.h"
#include "cli/verb/verb.h"

namespace qm::cli {

VerbResult run_send(SendArgs args, VerbContext& context);
VerbResult run_validate(ValidateArgs args, VerbContext& context);
VerbResult run_transports(Transports args, VerbContext& context);
VerbResult run_next(NextArgs args, VerbContext& context);
VerbResult run_status(StatusArgs args, VerbContext& context);
VerbResult run_ask(AskArgs args, VerbContext& context);
VerbResult run_reply(ReplyArgs args, VerbContext& context);
VerbResult run_subscribe(SubscribeArgs args, VerbContext& context);

}  // namespace qm::cli
