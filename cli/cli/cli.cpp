// The root command, the verb table, and the extraction of the `Cli`.
#include "cli/cli/cli.h"

#include <array>
#include <string_view>

#include "cli/cli/render.h"

namespace qm::cli {

void define_transports(Command& command) { command.args.push_back(format_option("How to render the list")); }

Extracted<Transports> extract_transports(Matches& m) {
  RequiredValues required(m);
  Transports out{required.format("format")};
  return required.finish(out);
}

namespace {

template <auto Extract>
Extracted<Verb> as_verb(Matches& m) {
  auto record = Extract(m);
  if (!record) return std::unexpected(std::move(record.error()));
  return Verb(std::move(*record));
}

struct VerbEntry {
  std::string_view name;
  std::string_view about;
  void (*define)(Command&);
  Extracted<Verb> (*extract)(Matches&);
  bool needs_subverb;  // `schema`, `events`, `inbox`: their help is shown when nothing follows
};

// The verb table: the order of the help's list and of `Verb`'s alternatives.
const std::array<VerbEntry, 14> kVerbs{{
    {"schema", "The schema registry: what this build knows, and what a `--registry` directory adds", define_schema,
     as_verb<extract_schema>, true},
    {"schemas",
     "The schema cache: the bundles a configuration's `schemas` links resolved to. Alone, it lists the cache; "
     "`clear` empties it; `fetch` warms it",
     define_schemas, as_verb<extract_schemas>, false},
    {"events", "NDJSON streams: merge several, or append to one", define_events, as_verb<extract_events>, true},
    {"deliver", "Send one message to the spool a running receiver bound, and print the disposition it answered",
     define_deliver, as_verb<extract_deliver>, false},
    {"inbox", "Carry stores: messages kept for a receiver that is not running", define_inbox, as_verb<extract_inbox>,
     true},
    {"send", "Append one record to a queue, validated against its schema, and print where it landed", define_send,
     as_verb<extract_send>, false},
    {"next", "Claim the next record of a queue and print it", define_next, as_verb<extract_next>, false},
    {"ask",
     "Ask a question on a queue and wait for its answer: a reply echoing the question's correlation, a timeout, an "
     "abandoned listener, or a refusal",
     define_ask, as_verb<extract_ask>, false},
    {"reply",
     "Answer a pending ask \u2014 by its correlation, the one pending, or the record claimed at a position \u2014 "
     "with a reply",
     define_reply, as_verb<extract_reply>, false},
    {"subscribe", "Stream a queue's log as it grows, ending on the first record a predicate admits", define_subscribe,
     as_verb<extract_subscribe>, false},
    {"status",
     "What each queue holds: waiting, pending and abandoned records, the unread count, and each consumer's cursor",
     define_status, as_verb<extract_status>, false},
    {"transports", "Every transport kind this build can open: built in, and plugins on PATH", define_transports,
     as_verb<extract_transports>, false},
    {"validate", "Judge a record by a queue's validators, appending nothing, and print the verdict", define_validate,
     as_verb<extract_validate>, false},
    {"serve",
     "Serve a member protocol: frames of a codec's protocol in, one response per frame out, over a queue \u2014 or, "
     "with `--resident`, hold the configured transport open and answer every capability over a unix socket",
     define_serve, as_verb<extract_serve>, false},
}};

}  // namespace

static_assert(std::tuple_size_v<decltype(kVerbs)> == std::variant_size_v<Verb>, "one table entry per verb");

std::string_view verb_name(const Verb& verb) { return kVerbs[verb.index()].name; }

Command build_verb_table(Command root) {
  for (const VerbEntry& v : kVerbs) {
    Command verb;
    verb.name = std::string(v.name);
    v.define(verb);
    if (v.needs_subverb) {
      verb.subcommand_required = true;
      verb.help_when_empty = true;
    }
    verb.about = std::string(v.about);
    root.subcommands.push_back(std::move(verb));
  }
  return root;
}

Command cli_command() {
  Command root;
  root.name = "quillmere";
  root = build_verb_table(std::move(root));
  root.subcommand_required = true;
  root.help_when_empty = true;
  root.about = "The quillmere command line: schema registry verbs and NDJSON stream verbs over the agent profile.";
  root.version = kVersion;
  return root;
}

Extracted<Cli> parse_command_line(Matches matches) {
  auto chosen = matches.take_subcommand();
  if (!chosen) return std::unexpected(ExtractError{ErrorKind::MissingSubcommand,
                                                   "a subcommand is required but one was not provided"});
  auto& [name, verb_matches] = *chosen;
  for (const VerbEntry& v : kVerbs) {
    if (v.name != name) continue;
    auto verb = v.extract(verb_matches);
    if (!verb) return std::unexpected(std::move(verb.error()));
    return Cli{std::move(*verb)};
  }
  return std::unexpected(unrecognized_subcommand(name));
}

std::expected<Cli, ParseError> parse_arguments(std::span<const std::string> words, const EnvLookup& env) {
  const Command command = cli_command();
  auto matches = parse_words(command, words, env);
  if (!matches) return std::unexpected(std::move(matches.error()));
  auto cli = parse_command_line(std::move(*matches));
  if (cli) return std::move(*cli);
  // Rendered against a fresh definition, as the parser renders its own refusals.
  const Command fresh = cli_command();
  const Command* const root[] = {&fresh};
  return std::unexpected(ParseError{cli.error().kind, render_refusal(root, cli.error().message)});
}

}  // namespace qm::cli
