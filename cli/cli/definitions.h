// The definition and the extraction of every verb's argument record: each
// definition adds the record's arguments (and sub-commands) to the verb's
// command; each extraction builds the record from the verb's parse result.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/cli/args.h"
#include "cli/cli/command.h"
#include "cli/cli/matches.h"
#include "cli/cli/parser.h"

namespace qm::cli {

// A failure of an extraction: a parser error of a refusal kind, whose text
// the entry renders as the parser renders its own.
struct ExtractError {
  ErrorKind kind;
  std::string message;  // e.g. "the following required argument was not provided: queue"
};

ExtractError missing_argument(std::string_view id);   // MissingRequiredArgument
ExtractError missing_subcommand();                    // MissingSubcommand
ExtractError unrecognized_subcommand(std::string_view name);  // InvalidSubcommand

template <typename T>
using Extracted = std::expected<T, ExtractError>;

// Takes the values a record must have: a missing one gives a placeholder and
// records the failure, so that the first missing value in reading order is
// the one `finish` reports.
class RequiredValues {
 public:
  explicit RequiredValues(Matches& matches) : matches_(matches) {}

  std::string text(std::string_view id) { return or_missing(matches_.take_text(id), id); }
  std::filesystem::path path(std::string_view id) { return or_missing(matches_.take_path(id), id); }
  bool switch_value(std::string_view id) { return or_missing(matches_.take_switch(id), id); }
  std::uint64_t number(std::string_view id) { return or_missing(matches_.take_unsigned(id), id); }
  OutputFormat format(std::string_view id) { return or_missing(matches_.take_format(id), id); }
  SchemaLang lang(std::string_view id) { return or_missing(matches_.take_lang(id), id); }

  template <typename Record>
  Extracted<Record> finish(Record record) {
    if (missing_) return std::unexpected(std::move(*missing_));
    return record;
  }

 private:
  template <typename T>
  T or_missing(std::optional<T> value, std::string_view id) {
    if (value) return std::move(*value);
    if (!missing_) missing_ = missing_argument(id);
    return T{};
  }

  Matches& matches_;
  std::optional<ExtractError> missing_;
};

// Bus options, added after a queue verb's own arguments and taken last.
void define_bus_args(Command& command);
BusArgs extract_bus_args(Matches& matches);

void define_schema(Command& command);
Extracted<Schema> extract_schema(Matches& matches);
void define_schemas(Command& command);
Extracted<SchemasArgs> extract_schemas(Matches& matches);

void define_events(Command& command);
Extracted<Events> extract_events(Matches& matches);

void define_deliver(Command& command);
Extracted<DeliverArgs> extract_deliver(Matches& matches);
void define_inbox(Command& command);
Extracted<Inbox> extract_inbox(Matches& matches);

void define_send(Command& command);
Extracted<SendArgs> extract_send(Matches& matches);
void define_validate(Command& command);
Extracted<ValidateArgs> extract_validate(Matches& matches);
void define_status(Command& command);
Extracted<StatusArgs> extract_status(Matches& matches);

void define_next(Command& command);
Extracted<NextArgs> extract_next(Matches& matches);
void define_subscribe(Command& command);
Extracted<SubscribeArgs> extract_subscribe(Matches& matches);

void define_ask(Command& command);
Extracted<AskArgs> extract_ask(Matches& matches);
void define_reply(Command& command);
Extracted<ReplyArgs> extract_reply(Matches& matches);

void define_serve(Command& command);
Extracted<ServeArgs> extract_serve(Matches& matches);

void define_transports(Command& command);
Extracted<Transports> extract_transports(Matches& matches);

// The `--format` option every verb that renders a listing takes.
Arg format_option(std::string help);

// A new command (a verb or sub-verb) with its description.
Command make_command(std::string name, std::string about);

}  // namespace qm::cli
