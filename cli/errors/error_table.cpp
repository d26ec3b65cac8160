// The conversions pick a row of the table; the row decides the rest.
#include "cli/errors/error_table.h"


namespace qm::cli {

// The row supplies the prefix and the error class, and the caller only the message, so changing
// how a failure is worded or classed means editing its row, not the conversions.
CliError from_table(ErrorSource source, std::string_view message) {
  const ErrorRow& row = error_row(source);
  std::string text(row.prefix);
  text.append(message);
  return CliError{std::move(text), row.error_class};
}

// A kind not tested here falls to `QueueOther`, so a new one compiles without a warning and needs
// a line only if it deserves its own row.
ErrorSource error_source(const queue::QueueError& error) {
  if (error.is<queue::QueueError::Registry>()) return ErrorSource::QueueRegistry;
  if (error.is<queue::QueueError::NotAnObject>()) return ErrorSource::QueueNotAnObject;
  if (error.is<queue::QueueError::Plain>()) return ErrorSource::QueuePlain;
  return ErrorSource::QueueOther;
}

ErrorSource error_source(const bus::BusError& error) {
  using bus::BusError;
  // A queue error carried inside a bus error is classed by the overload above, so it gets the same
  // row whether it arrives through the bus or directly. The other kinds are tested after it, and
  // what remains is reported as `BusUnbound`, including any kind added later.
  if (const auto* queued = error.get_if<BusError::Queue>()) return error_source(queued->error);
  if (error.get_if<BusError::Undeclared>()) return ErrorSource::BusUndeclared;
  if (error.get_if<BusError::NotAsked>()) return ErrorSource::BusNotAsked;
  if (error.get_if<BusError::RouteRefused>()) return ErrorSource::BusRouteRefused;
  return ErrorSource::BusUnbound;
}

CliError bus_error_to_cli(const bus::BusError& error) { return from_table(error_source(error), error.message()); }

CliError queue_error_to_cli(const queue::QueueError& error) { return from_table(error_source(error), error.message()); }

// Separates links that could not be fetched, meaning unreachable ones and cache failures, from
// every other link error. `link_error_to_cli` splits the same type differently, singling out a
// missing cache directory, so the choice of function decides the row.
CliError schemas_error(const link::LinkError& error) {
  const bool fetch = error.is<link::Unreachable>() || error.is<link::Cache>();
  return from_table(fetch ? ErrorSource::LinkOpeningFetch : ErrorSource::LinkOpeningOther, error.message());
}

CliError link_error_to_cli(const link::LinkError& error) {
  return from_table(error.is<link::NoCacheDir>() ? ErrorSource::LinkVerbNoCacheDir : ErrorSource::LinkVerbOther,
                    error.message());
}

CliError to_cli(const serve::ServeError& error) {
  // Bus errors go first to their own conversion, so serving reports them just as the other verbs
  // do.
  if (const auto* bus_error = error.get_if<bus::BusError>()) return bus_error_to_cli(*bus_error);
  const bool refused = error.get_if<serve::ServeError::Refused>() != nullptr;
  return from_table(refused ? ErrorSource::ServeRefused : ErrorSource::ServeOther, error.message());
}

CliError to_cli(const exchange::NoAnswersQueue& error) {
  return from_table(ErrorSource::ReplyNoAnswers, error.message());
}
CliError to_cli(const serve::SetupError& error) { return from_table(ErrorSource::ServeSetup, error.message); }

// An offer left in the spool may still be taken and answered, so its
// failure does not say the message was not delivered.
CliError to_cli(const spool::DeliverError& error) {
  // Starts from the general row and narrows it only when the failure came from the spool;
  // `error.spool` is consulted just in that case. A spool error of another kind keeps
  // `DeliverOther`.
  ErrorSource source = ErrorSource::DeliverOther;
  if (error.kind == spool::DeliverError::Kind::Spool) {
    if (error.spool.kind == spool::SpoolError::Kind::NotA) source = ErrorSource::DeliverNotASpool;
    if (error.spool.kind == spool::SpoolError::Kind::OfferStays) source = ErrorSource::DeliverOfferStays;
  }
  return from_table(source, error.message());
}

// A spool error that arrives on its own gets one row whatever its kind; only one wrapped in a
// `DeliverError` is split by kind. The conversions from here on map each type to a single row.
CliError to_cli(const spool::SpoolError& error) { return from_table(ErrorSource::Spool, error.message()); }
CliError to_cli(const config::ConfigError& error) { return from_table(ErrorSource::Config, error.message()); }
CliError to_cli(const schema::SchemaIdError& error) { return from_table(ErrorSource::SchemaId, error.message()); }
CliError to_cli(const schema::RegistryError& error) { return from_table(ErrorSource::Registry, error.message()); }
CliError to_cli(const schema::SchemaViolation& error) { return from_table(ErrorSource::Violation, error.message()); }
CliError to_cli(const schema::RenderError& error) { return from_table(ErrorSource::Render, error.message()); }
CliError to_cli(const transport::NameError& error) { return from_table(ErrorSource::Name, error.message()); }
CliError to_cli(const ask::CorrelationError& error) { return from_table(ErrorSource::Correlation, error.message()); }
CliError to_cli(const ask::AddressError& error) { return from_table(ErrorSource::Address, error.message()); }
CliError to_cli(const ask::AskerError& error) { return from_table(ErrorSource::Asker, error.message()); }
CliError to_cli(const text::WordError& error) { return from_table(ErrorSource::Word, error.message()); }

}  // namespace qm::cli
