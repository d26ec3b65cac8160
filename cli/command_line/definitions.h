// The definition of every verb's argument record: each `define_*` adds the
// record's arguments (and sub-commands) to the verb's command and returns the
// extraction that builds the record from the verb's parse result, reading
// each argument through the handle its definition returned.
#pragma once

#include <any>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_line/args.h"
#include "cli/parser/command.h"
#include "cli/parser/extract.h"
#include "cli/parser/matches.h"

namespace qm::cli {

// The words of `OutputFormat` and `SchemaLang`, in the order of their values.
std::span<const PossibleValue> output_format_values();
std::span<const PossibleValue> schema_lang_values();

// Adds the `--format` option every verb that renders a listing takes.
Arg<OutputFormat> add_format(Command& command, std::string help);

// Reads a schema link; a refusal shows the word as links are shown in messages.
std::expected<std::any, ValueRefusal> read_schema_link(std::string_view word);

// The bus options, added after a queue verb's own arguments and taken last.
struct BusOptions {
  Arg<std::filesystem::path> config;
  Arg<std::filesystem::path> transport_dir;
  Arg<std::filesystem::path> registry;

  BusArgs take(Matches& matches) const;
};
BusOptions define_bus_args(Command& command);

Extractor<Schema> define_schema(Command& command);
Extractor<SchemasArgs> define_schemas(Command& command);
Extractor<Events> define_events(Command& command);
Extractor<DeliverArgs> define_deliver(Command& command);
Extractor<Inbox> define_inbox(Command& command);
Extractor<SendArgs> define_send(Command& command);
Extractor<ValidateArgs> define_validate(Command& command);
Extractor<StatusArgs> define_status(Command& command);
Extractor<NextArgs> define_next(Command& command);
Extractor<SubscribeArgs> define_subscribe(Command& command);
Extractor<AskArgs> define_ask(Command& command);
Extractor<ReplyArgs> define_reply(Command& command);
Extractor<ServeArgs> define_serve(Command& command);
Extractor<Transports> define_transports(Command& command);

}  // namespace qm::cli
