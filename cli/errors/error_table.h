// The one table of how the command line reports another subsystem's error:
// for each error and case, the class of the `CliError` (and so the exit
// status) and any words put before the error's own message. Every verb turns
// such an error into a `CliError` through the conversions below, which pick a
// row and nothing else; a verb's own steps (reading its inputs, writing its
// output) choose their class where they are written.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/verb/cli_error.h"
#include "core/ask/correlation.h"
#include "core/bus/bus_error.h"
#include "core/config/error.h"
#include "core/exchange/reply_operation.h"
#include "core/link/link_error.h"
#include "core/queue/error.h"
#include "core/schema/registry.h"
#include "core/schema/render.h"
#include "core/schema/schema_id.h"
#include "core/serve/codec_session.h"
#include "core/serve/session.h"
#include "core/spool/spool_error.h"
#include "core/transport/names.h"
#include "platform/text/word_error.h"

namespace qm::cli {

// One row per error and case, in the order of the table.
enum class ErrorSource : std::size_t {
  BusUndeclared,
  BusNotAsked,
  BusRouteRefused,
  BusUnbound,
  ReplyNoAnswers,
  QueueRegistry,
  QueueNotAnObject,
  QueuePlain,
  QueueOther,
  LinkOpeningFetch,
  LinkOpeningOther,
  LinkVerbNoCacheDir,
  LinkVerbOther,
  ServeRefused,
  ServeOther,
  ServeSetup,
  DeliverNotASpool,
  DeliverOfferStays,
  DeliverOther,
  Spool,
  Config,
  SchemaId,
  Registry,
  Violation,
  Render,
  RegistryDir,
  Name,
  Correlation,
  Address,
  Asker,
  Word,
  StreamRecord,
  Count
};

struct ErrorRow {
  ErrorSource source;
  std::string_view error;  // the error and its case, as a reader looks them up
  ErrorClass error_class;
  std::string_view prefix;  // put before the error's message
};

namespace table {
using enum ErrorClass;
using S = ErrorSource;

// A `BusError::Queue` takes the row of the `QueueError` it holds, and a
// `ServeError` holding a `BusError` the row of that `BusError`.
inline constexpr std::array<ErrorRow, static_cast<std::size_t>(S::Count)> kRows{{
    // source                 error and case                                               class       prefix
    {S::BusUndeclared,      "BusError::Undeclared (a queue the configuration does not declare)", Invocation, ""},
    {S::BusNotAsked,        "BusError::NotAsked (a queue no question is asked on)",        Invocation, ""},
    {S::BusRouteRefused,    "BusError::RouteRefused (the profile's route hook refused)",   Failed,     ""},
    {S::BusUnbound,         "BusError::Unbound (an ask or reply bound to no question)",    Failed,     ""},
    {S::ReplyNoAnswers,     "NoAnswersQueue (a reply to a queue that declares no answers)", Invocation, ""},
    {S::QueueRegistry,      "QueueError::Registry (the queue's schema is not usable)",     Invocation, ""},
    {S::QueueNotAnObject,   "QueueError::NotAnObject (a record that is not a JSON object)", Invocation, ""},
    {S::QueuePlain,         "QueueError::Plain (an operation a plain queue does not have)", Invocation, ""},
    {S::QueueOther,         "QueueError, every other case",                                Failed,     ""},
    {S::LinkOpeningFetch,   "LinkError opening a bus or registry: Unreachable, Cache",     Failed,     ""},
    {S::LinkOpeningOther,   "LinkError opening a bus or registry: every other case",       Invocation, "schemas: "},
    {S::LinkVerbNoCacheDir, "LinkError of the schemas verb: NoCacheDir",                   Invocation, ""},
    {S::LinkVerbOther,      "LinkError of the schemas verb: every other case",             Failed,     ""},
    {S::ServeRefused,       "ServeError::Refused (a frame refused)",                       Invocation, ""},
    {S::ServeOther,         "ServeError, every other case but a BusError",                 Failed,     ""},
    {S::ServeSetup,         "SetupError (a codec session that cannot be set up)",          Invocation, ""},
    {S::DeliverNotASpool,   "DeliverError of a path that is not a spool",                  Invocation, ""},
    {S::DeliverOfferStays,  "DeliverError of an offer left in the spool (OfferStays)",     Failed,     ""},
    {S::DeliverOther,       "DeliverError, every other case",                              Failed,     "the message was not delivered: "},
    {S::Spool,              "SpoolError (a spool declaration or carry store unreadable)",  Invocation, ""},
    {S::Config,             "ConfigError",                                                 Invocation, ""},
    {S::SchemaId,           "SchemaIdError",                                               Invocation, ""},
    {S::Registry,           "RegistryError",                                               Invocation, ""},
    {S::Violation,          "SchemaViolation (a document that fails its schema)",          Failed,     ""},
    {S::Render,             "RenderError",                                                 Invocation, ""},
    {S::RegistryDir,        "RegistryDirError",                                            Invocation, ""},
    {S::Name,               "NameError (a queue or consumer name)",                        Invocation, ""},
    {S::Correlation,        "CorrelationError",                                            Invocation, ""},
    {S::Address,            "AddressError",                                                Invocation, ""},
    {S::Asker,              "AskerError",                                                  Invocation, ""},
    {S::Word,               "WordError (a codec name)",                                    Invocation, ""},
    {S::StreamRecord,       "an event stream's RecordError (an event not recorded)",       Failed,     ""},
}};
}  // namespace table

inline constexpr const auto& kErrorTable = table::kRows;

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kErrorTable.size(); ++i)
    if (static_cast<std::size_t>(kErrorTable[i].source) != i) return false;
  return true;
}
static_assert(rows_in_order(), "each row stands at the place of its source");

constexpr const ErrorRow& error_row(ErrorSource source) { return kErrorTable[static_cast<std::size_t>(source)]; }

// The row's class and prefix around `message`.
CliError from_table(ErrorSource source, std::string_view message);

// The row each error falls under.
ErrorSource error_source(const bus::BusError& error);
ErrorSource error_source(const queue::QueueError& error);

CliError bus_error_to_cli(const bus::BusError& error);
CliError queue_error_to_cli(const queue::QueueError& error);
// A link failure met while opening a bus or a registry.
CliError schemas_error(const link::LinkError& error);
// A link failure of the `schemas` verb.
CliError link_error_to_cli(const link::LinkError& error);
CliError to_cli(const exchange::NoAnswersQueue& error);
CliError to_cli(const serve::ServeError& error);
CliError to_cli(const serve::SetupError& error);
CliError to_cli(const spool::DeliverError& error);
CliError to_cli(const spool::SpoolError& error);
CliError to_cli(const config::ConfigError& error);
CliError to_cli(const schema::SchemaIdError& error);
CliError to_cli(const schema::RegistryError& error);
CliError to_cli(const schema::SchemaViolation& error);
CliError to_cli(const schema::RenderError& error);
CliError to_cli(const transport::NameError& error);
CliError to_cli(const ask::CorrelationError& error);
CliError to_cli(const ask::AddressError& error);
CliError to_cli(const ask::AskerError& error);
CliError to_cli(const text::WordError& error);

}  // namespace qm::cli
