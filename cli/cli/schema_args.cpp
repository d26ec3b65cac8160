// Arguments of the `schema` sub-verbs (the registry) and of `schemas` (the
// schema cache).
#include "cli/cli/definitions.h"

namespace qm::cli {
namespace {

// Declares and extracts the arguments of two commands: `schema`, which needs a sub-command, and
// `schemas`, which can run with or without one. Each define function builds the sub-commands, and
// the matching extract function takes the chosen name and its own Matches, picks the record by
// comparing that name, and wraps it in a variant. The registry options are shared by the four
// `schema` sub-commands through one define and extract pair. Names, ids and kinds must agree
// between the two halves.
void define_registry_args(Command& c) {
  c.args.push_back(Arg::option("registry", "DIR", ValueKind::Path,
                               "A directory of registered documents, one `<id>.json` per schema, added to the "
                               "profile's own. `schema register` writes here")
                       .with_env("QUILLMERE_REGISTRY"));
  // No with_env here, unlike `registry` above and the `config` of `schemas fetch`, so the
  // environment cannot supply it.
  c.args.push_back(Arg::option("config", "PATH", ValueKind::Path,
                               "A configuration whose `schemas` links are resolved, and every document of every "
                               "linked bundle registered beside the registry's. Only this flag names it here: a "
                               "`schema` verb does not read `QUILLMERE_CONFIG`"));
}

// Call this only on the Matches of a command that went through define_registry_args; otherwise the
// first take aborts on an unknown id. Both paths may come back as nullopt.
RegistryArgs extract_registry_args(Matches& m) {
  RegistryArgs r;
  r.registry = m.take_path("registry");
  r.config = m.take_path("config");
  return r;
}

}  // namespace

void define_schema(Command& command) {
  Command list = make_command("list", "Every registered id, the profile's and the registry directory's");
  define_registry_args(list);
  list.args.push_back(format_option("How to render the list"));

  Command check = make_command("check",
                      "Validate a payload against a registered schema: exit 0 when it conforms, 1 naming the id and "
                      "the JSON pointer when it does not");
  check.args.push_back(Arg::positional_arg("id", "ID", ValueKind::Text,
                                           "The schema to check against, as `<namespace>.<name>@<version>`")
                           .make_required());
  check.args.push_back(Arg::option("file", "PATH", ValueKind::Path, "The payload file; stdin when absent"));
  define_registry_args(check);

  Command gen = make_command("gen",
                    "Render a registered schema for a language: the document itself for `json`, a declaration that "
                    "regenerates it for `rust`");
  gen.args.push_back(Arg::option("lang", "LANG", ValueKind::Lang, "The language to render for").make_required());
  gen.args.push_back(Arg::positional_arg("id", "ID", ValueKind::Text, "The schema to render").make_required());
  define_registry_args(gen);

  Command reg = make_command("register", "Record a JSON Schema document under an id in the registry directory");
  reg.args.push_back(Arg::positional_arg("id", "ID", ValueKind::Text, "The id to register under").make_required());
  // Required here, whereas `check` leaves its file optional and falls back to stdin.
  reg.args.push_back(
      Arg::option("file", "PATH", ValueKind::Path, "The file holding the JSON Schema document").make_required());
  define_registry_args(reg);

  command.subcommands = {std::move(list), std::move(check), std::move(gen), std::move(reg)};
}

Extracted<Schema> extract_schema(Matches& m) {
  auto chosen = m.take_subcommand();
  if (!chosen) return std::unexpected(missing_subcommand());
  auto& [name, s] = *chosen;
  // Every argument is defined on a sub-command, so `required` and the takes below work on `s`, the
  // chosen one's values, and not on `m`.
  RequiredValues required(s);
  if (name == "list") {
    SchemaList list;
    list.registry_args = extract_registry_args(s);
    // Can be read as required although users may omit it, because format_option gives it the
    // default `json`.
    list.format = required.format("format");
    return required.finish(Schema{std::move(list)});
  }
  if (name == "check") {
    SchemaCheck check;
    check.id = required.text("id");
    check.file = s.take_path("file");
    check.registry_args = extract_registry_args(s);
    return required.finish(Schema{std::move(check)});
  }
  if (name == "gen") {
    SchemaGen gen;
    // `lang` has no default in its definition, so the record's own initial value, Json, does not
    // stand in for a missing option.
    gen.lang = required.lang("lang");
    gen.id = required.text("id");
    gen.registry_args = extract_registry_args(s);
    return required.finish(Schema{std::move(gen)});
  }
  if (name == "register") {
    SchemaRegister reg;
    reg.id = required.text("id");
    // Stored as a plain path in the record, so it is read through `required`; `check` uses
    // take_path because its file may be absent.
    reg.file = required.path("file");
    reg.registry_args = extract_registry_args(s);
    return required.finish(Schema{std::move(reg)});
  }
  // Reached when a sub-command is defined above but has no branch here, so a new one needs both.
  return std::unexpected(unrecognized_subcommand(name));
}

void define_schemas(Command& command) {
  // This `format` belongs to `schemas` itself. `clear` and `fetch` each define another under the
  // same id, which does not clash because every sub-command has its own Matches.
  command.args.push_back(format_option("How to render the cache"));
  command.args_exclude_subcommands = true;

  Command clear = make_command("clear", "Remove every entry of the cache, and report how many there were");
  clear.args.push_back(format_option("How to render the count"));

  Command fetch = make_command("fetch",
                      "Resolve each named link \u2014 or every link the configuration names \u2014 revalidating "
                      "whatever the cache holds regardless of its age, and report how each ended");
  // Not required: an empty list is valid and means the links come from `config`.
  fetch.args.push_back(Arg::positional_arg("links", "LINK", ValueKind::Link,
                                           "The links to resolve: a URL or a path, each with an optional `@<pin>`; "
                                           "every link `--config` names when none is given")
                           .make_multiple());
  fetch.args.push_back(Arg::option("config", "PATH", ValueKind::Path,
                                   "The configuration whose `schemas` links are resolved when no link is named")
                           .with_env("QUILLMERE_CONFIG"));
  fetch.args.push_back(format_option("How to render the report"));

  command.subcommands = {std::move(clear), std::move(fetch)};
}

namespace {

// Takes the sub-command's Matches, not the parent's, and returns the variant that extract_schemas
// stores in `verb`.
Extracted<CacheVerb> extract_cache_verb(std::string_view name, Matches& s) {
  RequiredValues required(s);
  // The argument is evaluated before finish runs, so the format is read first, as in the other
  // branches.
  if (name == "clear") return required.finish(CacheVerb(CacheClear{required.format("format")}));
  if (name == "fetch") {
    CacheFetch fetch;
    // Links and config are both passed on as found; choosing between them is left to the code that
    // uses the record.
    fetch.links = s.take_links("links");
    fetch.config = s.take_path("config");
    fetch.format = required.format("format");
    return required.finish(CacheVerb(std::move(fetch)));
  }
  return std::unexpected(unrecognized_subcommand(name));
}

}  // namespace

Extracted<SchemasArgs> extract_schemas(Matches& m) {
  SchemasArgs out;
  // Having no sub-command is not an error here, unlike in extract_schema: `verb` stays empty,
  // which means listing the cache.
  if (auto chosen = m.take_subcommand()) {
    auto verb = extract_cache_verb(chosen->first, chosen->second);
    // The error is wrapped again because the two functions return different Extracted types.
    if (!verb) return std::unexpected(std::move(verb.error()));
    out.verb = std::move(*verb);
  }
  RequiredValues required(m);
  // Read even when a verb was chosen, so the parent's slot needs a value then too. For `schemas
  // fetch --format text` the fetch record holds Text, while this field comes from the parent's own
  // `format`.
  out.format = required.format("format");
  return required.finish(std::move(out));
}

}  // namespace qm::cli
