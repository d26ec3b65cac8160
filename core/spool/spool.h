// The offering side of the deliver spool: a directory a receiver in another
// process has bound (it holds an exclusive whole-file lock on
// `receiver.lock`). `deliver` offers one message as `<id>.offer.json`
// (staged under a fresh name and renamed into place once whole), then polls
// the spool every 20 ms through the `Env` clock until the receiver answers
// (`<id>.answer.json`, read and removed), closes its inbox (`closed.json`),
// lets the wait run out before taking the offer (the offer is withdrawn by
// renaming it away, or by removing it when it cannot be moved, so no stale
// offer is left), or took it and is no longer bound. Whichever side renames
// or removes the offer first owns it. An offer that can be neither moved nor
// removed ends the delivery with `OfferStays` rather than being retried: it
// is still in the spool, and a receiver may yet take it. Blocks the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/schema/registry.h"
#include "core/schema/schema_id.h"
#include "core/spool/documents.h"
#include "core/spool/spool_error.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::spool {

// How often the spool is looked at while nothing happens.
inline constexpr std::chrono::milliseconds kPollInterval{20};

// The spool's declaration, none without `spool.json`. Checks that the path
// names a directory first (NotA "a spool": "it is not a directory" /
// "nothing is there").
std::expected<std::optional<Declaration>, SpoolError> read_spool_declaration(const std::string& spool);

// Delivers `message` to the spool: reads its declaration; when the declared
// record type is one `known` holds, the message must be that type (a type it
// does not hold is offered unchecked); then offers the message and waits for
// its end. Gives the receiver's disposition, or the step that stopped it.
// `wait` bounds only the time until the offer is taken.
std::expected<json::Value, DeliverFailure> deliver(Env& env, const std::string& spool, const json::Value& message,
                                                   std::chrono::nanoseconds wait, const schema::SchemaRegistry& known);

// The steps of a delivery, in the order it uses them.
std::expected<void, SpoolError> open_spool(const std::string& spool);
// The `reason` of `closed.json`; none while the inbox is open.
std::expected<std::optional<std::string>, SpoolError> read_closed_record(const std::string& spool);
// "{time:039}-{pid}-{counter:020}": nanoseconds since 1970 by the wall clock
// of `env`, the process id, and a per-process counter from 0.
std::string make_offer_id(Env& env);
struct Answered {
  json::Value disposition;
  std::string answer_path;
};
std::expected<Answered, DeliverError> offer_to_spool(Env& env, const std::string& spool,
                                                     const std::optional<schema::SchemaId>& schema,
                                                     const json::Value& message, std::chrono::nanoseconds wait);
// The answer at `answer_path`, none while there is none; an answer file that
// reads is removed before its answer is looked at.
std::expected<std::optional<json::Value>, DeliverError> read_answer_document(const std::string& spool,
                                                                             const std::string& answer_path);
// Renames the offer away and removes it, or removes it where it is when the
// rename fails with the offer in place; false when the receiver took it
// first. An offer that is neither moved nor removed is `OfferStays`, and is
// left as it is.
std::expected<bool, SpoolError> withdraw_offer(const std::string& spool, const std::string& id);

}  // namespace qm::spool
