/*
 * Runs the `schema` sub-verbs against a registry opened afresh for each call from the registry
 * arguments. `run_schema` picks the function by the type held in the variant. Where an id is given
 * it is parsed first, so a malformed one is refused before the registry directory is touched.
 * Listing and generating render into one buffer and write it in a single call; checking and
 * registering print nothing and report through their result alone.
 */
#include "cli/schema/verb_schema.h"

#include <fmt/format.h>

#include "cli/errors/error_table.h"
#include "cli/schema/inputs.h"
#include "cli/schema/open_registry.h"
#include "cli/verb/payload_input.h"
#include "core/schema/render.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::cli {
namespace {

// Text gives one id per line, e.g. "billing.invoice@1", and an empty buffer for no ids. The other
// format gives a JSON array, which is still written when it is empty.
std::string render_list(const std::vector<schema::SchemaId>& ids, OutputFormat format) {
  std::string buffer;
  if (format == OutputFormat::Text) {
    for (const auto& id : ids) {
      buffer.append(id.to_string());
      push_newline(buffer);
    }
    return buffer;
  }
  json::Array rows;
  rows.reserve(ids.size());
  for (const auto& id : ids)
    rows.push_back(json::Object{{"id", id.to_string()}, {"family", id.family()}, {"version", id.version()}});
  json::write_pretty(buffer, json::Value(std::move(rows)));
  push_newline(buffer);
  return buffer;
}

}  // namespace

std::expected<void, CliError> schema_list(const SchemaList& args, StdoutLock& out) {
  auto opened = open_registry_from_args(args.registry_args, out.env());
  if (!opened) return std::unexpected(std::move(opened.error()));
  return write_stdout(out, render_list(opened->registry.ids(), args.format));
}

std::expected<void, CliError> schema_check(const SchemaCheck& args, Env& env) {
  auto id = parse_schema_id_arg(args.id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto opened = open_registry_from_args(args.registry_args, env);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Read after the registry is open, so a bad registry is reported without consuming standard
  // input.
  auto document = read_payload_input(env, args.file);
  if (!document) return std::unexpected(std::move(document.error()));
  auto outcome = opened->registry.validate(*id, *document);
  // An error here means that the check could not run, for instance because the registered document
  // does not compile. The optional inside is the other negative result: the check ran and the
  // payload does not fit.
  if (!outcome) return std::unexpected(to_cli(outcome.error()));
  if (*outcome) return std::unexpected(to_cli(**outcome));
  return {};
}

std::expected<void, CliError> schema_gen(const SchemaGen& args, StdoutLock& out) {
  auto id = parse_schema_id_arg(args.id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto opened = open_registry_from_args(args.registry_args, out.env());
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The entry is borrowed from `opened->registry`, so `opened` has to stay alive until rendering
  // is done. Null means that the id is not registered.
  const schema::RegistryEntry* entry = opened->registry.get(*id);
  if (entry == nullptr)
    return std::unexpected(
        CliError::invocation(fmt::format("{} is not a registered schema; `quillmere schema list` names what is", *id)));
  auto rendered = schema::render_schema(args.lang, *id, entry->document);
  if (!rendered) return std::unexpected(to_cli(rendered.error()));
  return write_stdout(out, *rendered);
}

std::expected<void, CliError> schema_register(const SchemaRegister& args, Env& env) {
  auto id = parse_schema_id_arg(args.id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto opened = open_registry_from_args(args.registry_args, env);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Unlike the payload of `schema check`, the document comes from a named file only and is read
  // without a size limit.
  auto text = read_text_file(args.file);
  if (!text)
    return std::unexpected(
        CliError::invocation(fmt::format("cannot read {}: {}", display_path(args.file), text.error())));
  auto document = json::parse(*text);
  if (!document)
    return std::unexpected(CliError::invocation(
        fmt::format("{} is not a JSON document: {}", display_path(args.file), document.error().message())));
  // Registers in memory before writing, so a conflicting or unusable document is refused with no
  // file written.
  auto written = write_registry_document(*opened, *id, *document);
  if (!written) return std::unexpected(registry_dir_error_to_cli(written.error()));
  return {};
}

VerbResult run_schema(Schema args, VerbContext& context) {
  return std::visit(
      [&](const auto& verb) -> VerbResult {
        using Verb = std::decay_t<decltype(verb)>;
        // The branches must be chosen at compile time, as each function takes only its own
        // argument type. The last branch takes whatever type remains, so a new sub-verb needs its
        // own branch above it.
        if constexpr (std::is_same_v<Verb, SchemaList>) return schema_list(verb, context.out);
        else if constexpr (std::is_same_v<Verb, SchemaCheck>) return schema_check(verb, context.env);
        else if constexpr (std::is_same_v<Verb, SchemaGen>) return schema_gen(verb, context.out);
        else return schema_register(verb, context.env);
      },
      args.verb);
}

}  // namespace qm::cli
