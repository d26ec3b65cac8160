// The root command, the verb table, and the extraction of the `Cli`.
#include "cli/command_line/command_line.h"

#include <array>
#include <string_view>

#include "cli/command_line/definitions.h"
#include "cli/parser/render.h"

namespace qm::cli {

namespace {

// The version `--version` prints: the project's, set in the top CMakeLists.txt.
constexpr const char* kVersion = QM_VERSION;

// Works in two steps: the option is added while the definition is built, and the returned lambda
// runs after a parse. It captures the handle by value because `format` is a local that is gone by
// then. `required` notes a missing value, and `finish` turns that into the failure.
Extractor<Transports> define_transports(Command& command) {
  auto format = add_format(command, "How to render the list");
  return [=](Matches& m) -> Extracted<Transports> {
    RequiredValues required(m);
    return required.finish(Transports{required.take(format)});
  };
}

// String views and a plain function pointer keep a row usable in a constant expression, which the
// constexpr `kVerbs` relies on.
struct VerbEntry {
  std::string_view name;
  std::string_view about;
  Extractor<Verb> (*define)(Command&);
  bool needs_subverb;  // `schema`, `events`, `inbox`: their help is shown when nothing follows
};

// A verb's definition, its extraction giving the verb's alternative of `Verb`.
template <auto Define>
Extractor<Verb> verb_definition(Command& command) {
  // The return converts the verb's own extractor, such as `Extractor<Transports>`, to
  // `Extractor<Verb>`. Each instantiation thus has the one signature that `VerbEntry::define` can
  // point to.
  return Define(command);
}

// The verb table: the order of the help's list and of `Verb`'s alternatives.
// Plain data: the definitions are built only when a command line is parsed.
constexpr std::array<VerbEntry, 14> kVerbs{{
    {"schema", "The schema registry: what this build knows, and what a `--registry` directory adds",
     verb_definition<define_schema>, true},
    {"schemas",
     "The schema cache: the bundles a configuration's `schemas` links resolved to. Alone, it lists the cache; "
     "`clear` empties it; `fetch` warms it",
     verb_definition<define_schemas>, false},
    {"events", "NDJSON streams: merge several, or append to one", verb_definition<define_events>, true},
    {"deliver", "Send one message to the spool a running receiver bound, and print the disposition it answered",
     verb_definition<define_deliver>, false},
    {"inbox", "Carry stores: messages kept for a receiver that is not running", verb_definition<define_inbox>, true},
    {"send", "Append one record to a queue, validated against its schema, and print where it landed",
     verb_definition<define_send>, false},
    {"next", "Claim the next record of a queue and print it", verb_definition<define_next>, false},
    {"ask",
     "Ask a question on a queue and wait for its answer: a reply echoing the question's correlation, a timeout, an "
     "abandoned listener, or a refusal",
     verb_definition<define_ask>, false},
    {"reply",
     "Answer a pending ask \u2014 by its correlation, the one pending, or the record claimed at a position \u2014 "
     "with a reply",
     verb_definition<define_reply>, false},
    {"subscribe", "Stream a queue's log as it grows, ending on the first record a predicate admits",
     verb_definition<define_subscribe>, false},
    {"status",
     "What each queue holds: waiting, pending and abandoned records, the unread count, and each consumer's cursor",
     verb_definition<define_status>, false},
    {"transports", "Every transport kind this build can open: built in, and plugins on PATH",
     verb_definition<define_transports>, false},
    {"validate", "Judge a record by a queue's validators, appending nothing, and print the verdict",
     verb_definition<define_validate>, false},
    {"serve",
     "Serve a member protocol: frames of a codec's protocol in, one response per frame out, over a queue \u2014 or, "
     "with `--resident`, hold the configured transport open and answer every capability over a unix socket",
     verb_definition<define_serve>, false},
}};

}  // namespace

// Compares the counts only. Two swapped rows still compile, so the order has to be kept by hand.
static_assert(std::tuple_size_v<decltype(kVerbs)> == std::variant_size_v<Verb>, "one table entry per verb");

// Runs each row's `define` through `verbs.add`, which puts the verb under `root` and keeps its
// extractor for `Definition::verbs`.
Subcommands<Verb> build_verb_table(Command& root) {
  Subcommands<Verb> verbs;
  for (const VerbEntry& v : kVerbs) {
    // Must stay a reference: the flags below have to land on the command inside `root`, not on a
    // copy.
    Command& verb = verbs.add(root, std::string(v.name), std::string(v.about), v.define);
    if (v.needs_subverb) {
      // Both flags go together, so that `quillmere schema` alone is refused with the help as its
      // text. `schemas` has neither, since alone it lists the cache.
      verb.subcommand_required = true;
      verb.help_when_empty = true;
    }
  }
  return verbs;
}

Definition cli_definition() {
  Definition d;
  d.root.name = "quillmere";
  d.verbs = build_verb_table(d.root);
  // The root gets the same pair of flags as a verb that needs a sub-verb, so no words at all also
  // end in the help.
  d.root.subcommand_required = true;
  d.root.help_when_empty = true;
  d.root.about = "The quillmere command line: schema registry verbs and NDJSON stream verbs over the agent profile.";
  d.root.version = kVersion;
  return d;
}

// Passes a failure on with its kind and bare message, leaving the rendering to `parse_arguments`.
Extracted<Cli> parse_command_line(const Definition& definition, Matches matches) {
  auto verb = definition.verbs.extract(matches);
  if (!verb) return std::unexpected(std::move(verb.error()));
  return Cli{std::move(*verb)};
}

// Parses first, then extracts. A refusal by the parser already carries its full text and is
// returned as it is; an extraction failure has only a message and is rendered here. The definition
// is built anew on each call and lives until the return, as `root` below points into it.
std::expected<Cli, ParseError> parse_arguments(std::span<const std::string> words, const EnvLookup& env) {
  const Definition definition = cli_definition();
  auto matches = parse_words(definition.root, words, env);
  if (!matches) return std::unexpected(std::move(matches.error()));
  auto cli = parse_command_line(definition, std::move(*matches));
  if (cli) return std::move(*cli);
  // Rendered as the parser renders its own refusals, against the root.
  const Command* const root[] = {&definition.root};
  // The kind is kept, so callers can still tell the failures apart; only the message becomes a
  // full text.
  return std::unexpected(ParseError{cli.error().kind, render_refusal(root, cli.error().message)});
}

}  // namespace qm::cli
