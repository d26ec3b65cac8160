// Arguments of the `schema` sub-verbs (the registry) and of `schemas` (the
// schema cache).
#include "cli/command_line/definitions.h"

namespace qm::cli {
namespace {

using std::filesystem::path;

// `--registry` and `--config` of every `schema` sub-verb, added after its own arguments.
struct RegistryOptions {
  // The order of these two fields matters: `define_registry_args` fills them by position, and as
  // both have the same type, swapping them would still compile while making each flag set the
  // other's value.
  Arg<path> registry;
  Arg<path> config;

  // `RegistryArgs` is filled by position too, so registry must stay first and configuration
  // second.
  RegistryArgs take(Matches& m) const { return RegistryArgs{m.take(registry), m.take(config)}; }
};

// Elements of a braced list are evaluated from left to right, so `--registry` is added to the
// command before `--config`. Only the registry has an environment variable to fall back on; the
// `--config` of `schemas fetch` does read one, so the two options of the same name are defined
// separately.
RegistryOptions define_registry_args(Command& c) {
  return RegistryOptions{
      c.add(option<path>("registry", "DIR",
                         "A directory of registered documents, one `<id>.json` per schema, added to the profile's "
                         "own. `schema register` writes here")
                .with_env("QUILLMERE_REGISTRY")),
      c.add(option<path>("config", "PATH",
                         "A configuration whose `schemas` links are resolved, and every document of every linked "
                         "bundle registered beside the registry's. Only this flag names it here: a `schema` verb "
                         "does not read `QUILLMERE_CONFIG`")),
  };
}

// Nothing has to be typed: the registry options may both be absent and the format has a default.
Extractor<SchemaList> define_list(Command& command) {
  auto registry = define_registry_args(command);
  auto format = add_format(command, "How to render the list");
  return [=](Matches& m) -> Extracted<SchemaList> {
    RequiredValues required(m);
    SchemaList out;
    out.registry_args = registry.take(m);
    out.format = required.take(format);
    return required.finish(std::move(out));
  };
}

Extractor<SchemaCheck> define_check(Command& command) {
  // The id is read as a plain string, so the parser does not judge whether it has the form the
  // help describes.
  auto id = command.add(positional<std::string>("id", "ID",
                                                "The schema to check against, as `<namespace>.<name>@<version>`")
                            .required());
  auto file = command.add(option<path>("file", "PATH", "The payload file; stdin when absent"));
  auto registry = define_registry_args(command);
  return [=](Matches& m) -> Extracted<SchemaCheck> {
    RequiredValues required(m);
    SchemaCheck out;
    out.id = required.take(id);
    // An absent file is not an error: it stands for stdin.
    out.file = m.take(file);
    out.registry_args = registry.take(m);
    return required.finish(std::move(out));
  };
}

Extractor<SchemaGen> define_gen(Command& command) {
  // The words accepted are those of `schema_lang_values`, listed in the order of the enum's
  // values: `rust` is the second word and so stands for the second `SchemaLang`. There is no
  // default, so leaving the option out is refused.
  auto lang = command.add(
      option<SchemaLang>("lang", "LANG", "The language to render for").values(schema_lang_values()).required());
  auto id = command.add(positional<std::string>("id", "ID", "The schema to render").required());
  auto registry = define_registry_args(command);
  return [=](Matches& m) -> Extracted<SchemaGen> {
    RequiredValues required(m);
    SchemaGen out;
    out.lang = required.take(lang);
    out.id = required.take(id);
    out.registry_args = registry.take(m);
    return required.finish(std::move(out));
  };
}

Extractor<SchemaRegister> define_register(Command& command) {
  auto id = command.add(positional<std::string>("id", "ID", "The id to register under").required());
  // The file is required here, with no fallback to stdin as in `schema check`.
  auto file = command.add(option<path>("file", "PATH", "The file holding the JSON Schema document").required());
  auto registry = define_registry_args(command);
  return [=](Matches& m) -> Extracted<SchemaRegister> {
    RequiredValues required(m);
    SchemaRegister out;
    out.id = required.take(id);
    out.file = required.take(file);
    out.registry_args = registry.take(m);
    return required.finish(std::move(out));
  };
}

Extractor<CacheClear> define_clear(Command& command) {
  auto format = add_format(command, "How to render the count");
  return [=](Matches& m) -> Extracted<CacheClear> {
    RequiredValues required(m);
    // The format is taken while the argument is being built, which happens before the body of
    // `finish` runs, so a failed take is already known when the result is settled.
    return required.finish(CacheClear{required.take(format)});
  };
}

Extractor<CacheFetch> define_fetch(Command& command) {
  // Each word passes through `read_schema_link` during parsing, so a malformed link is refused
  // with its reason before any record is built. The list is not marked required, because an empty
  // one means the links of the configuration.
  auto links = command.add(positionals<link::SchemaLink>("links", "LINK",
                                                         "The links to resolve: a URL or a path, each with an "
                                                         "optional `@<pin>`; every link `--config` names when none "
                                                         "is given")
                               .parsed_by(read_schema_link));
  auto config = command.add(
      option<path>("config", "PATH", "The configuration whose `schemas` links are resolved when no link is named")
          .with_env("QUILLMERE_CONFIG"));
  auto format = add_format(command, "How to render the report");
  return [=](Matches& m) -> Extracted<CacheFetch> {
    RequiredValues required(m);
    CacheFetch out;
    out.links = m.take(links);
    // The configuration is taken even when links are named, for instance when the environment
    // variable is set; choosing between the two is left to the code that runs the verb.
    out.config = m.take(config);
    out.format = required.take(format);
    return required.finish(std::move(out));
  };
}

}  // namespace

// The four sub-verbs share `RegistryOptions`, each adding it to its own command, so `--registry`
// and `--config` belong after the sub-verb's name and not directly after `schema`.
Extractor<Schema> define_schema(Command& command) {
  Subcommands<SchemaVerb> verbs;
  verbs.add(command, "list", "Every registered id, the profile's and the registry directory's", define_list);
  verbs.add(command, "check",
            "Validate a payload against a registered schema: exit 0 when it conforms, 1 naming the id and the JSON "
            "pointer when it does not",
            define_check);
  verbs.add(command, "gen",
            "Render a registered schema for a language: the document itself for `json`, a declaration that "
            "regenerates it for `rust`",
            define_gen);
  verbs.add(command, "register", "Record a JSON Schema document under an id in the registry directory",
            define_register);
  return verbs.extractor<Schema>();
}

// `schemas` has an option of its own beside its sub-verbs, so it cannot return the ready-made
// extractor `define_schema` uses and builds its record by hand.
Extractor<SchemasArgs> define_schemas(Command& command) {
  auto format = add_format(command, "How to render the cache");
  // The parent and both sub-verbs each define a `--format`. Keeping the parent's arguments apart
  // from a sub-verb avoids a line such as `schemas --format text clear`, where it would be unclear
  // which one was meant.
  command.args_exclude_subcommands = true;
  Subcommands<CacheVerb> verbs;
  verbs.add(command, "clear", "Remove every entry of the cache, and report how many there were", define_clear);
  verbs.add(command, "fetch",
            "Resolve each named link \u2014 or every link the configuration names \u2014 revalidating whatever the "
            "cache holds regardless of its age, and report how each ended",
            define_fetch);
  return [=](Matches& m) -> Extracted<SchemasArgs> {
    SchemasArgs out;
    // The sub-verb is extracted first, and its error is returned as it stands, before anything of
    // the parent is read.
    auto verb = verbs.extract_chosen(m);
    if (!verb) return std::unexpected(std::move(verb.error()));
    out.verb = std::move(*verb);
    RequiredValues required(m);
    // Taken whether or not a sub-verb was chosen; the default `json` fills it, so a sub-verb is
    // not refused for want of the parent's format.
    out.format = required.take(format);
    return required.finish(std::move(out));
  };
}

}  // namespace qm::cli
