/*
 * Loads a directory of JSON schema documents on top of the built-in schemas, and writes new
 * documents back to it. Loading checks each file's name against the id inside it before
 * registering the schema. Writing registers the schema in memory first, then creates and locks the
 * directory, compares any file already there, and replaces it. If a step on disk fails, the opened
 * registry therefore already holds a schema the directory may lack. Failures travel as a
 * RegistryDirError, whose kind selects the text `message` builds.
 */
#include "cli/schema/registry_dir.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "agent/registry/catalogue.h"
#include "cli/verb/payload_input.h"
#include "core/resident/resident_protocol.h"
#include "core/schema/registry_document.h"
#include "platform/fs/error.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/replace.h"
#include "platform/text/utf8.h"

namespace qm::cli {
namespace {

using Kind = RegistryDirError::Kind;

// Leaves the claimed id and the registry error empty; `load_file` fills in the claimed id for a
// misnamed document, and registry failures are built without this helper.
RegistryDirError dir_error(Kind kind, std::string path, std::string why) {
  return RegistryDirError{kind, std::move(path), std::move(why), std::nullopt, std::nullopt};
}

// Whether the name's extension (what follows its last dot, when something
// stands before that dot) is exactly `json`.
bool has_json_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

// ENOTDIR counts as missing because it means some component above the directory is not a
// directory; `check_missing_dir` then finds that component and names it in the error.
bool is_missing(const fs::FsError& error) { return error.code == ENOENT || error.code == ENOTDIR; }

// A named directory that is not there: fine when its nearest existing
// ancestor is a directory (or nothing above it exists); `schema register`
// creates it.
std::expected<void, RegistryDirError> check_missing_dir(const std::filesystem::path& dir) {
  // For `a/b/c` where only `a` exists, `a/b` is tried and fails, then `a` decides. A relative name
  // such as `x` has an empty parent, so the loop does not run and the name is accepted.
  for (std::filesystem::path ancestor = dir.parent_path(); !ancestor.empty(); ancestor = ancestor.parent_path()) {
    auto found = fs::metadata(ancestor.string());
    if (found) {
      if (found->is_directory) return {};
      return std::unexpected(
          dir_error(Kind::Unusable, dir.string(), fmt::format("{} is not a directory", ancestor.string())));
    }
    // The parent of the root is the root itself, so without this stop the loop would never end.
    if (ancestor == ancestor.parent_path()) break;
  }
  return {};
}

// One registry document. Only a regular file is read: a named pipe under a
// document's name would hang every verb, a device would never end.
std::expected<schema::RegistryDocument, RegistryDirError> read_document_file(const std::filesystem::path& path) {
  auto bytes = fs::read_regular_file(path.string());
  if (!bytes) return std::unexpected(dir_error(Kind::NotADocument, path.string(), bytes.error().system_text()));
  if (!text::is_valid_utf8(*bytes))
    return std::unexpected(dir_error(Kind::NotADocument, path.string(), "stream did not contain valid UTF-8"));
  auto document = schema::read_registry_document_text(*bytes);
  if (!document) return std::unexpected(dir_error(Kind::NotADocument, path.string(), std::move(document.error())));
  return std::move(*document);
}

std::expected<void, RegistryDirError> load_file(schema::SchemaRegistry& registry, const std::filesystem::path& path,
                                                const std::string& name) {
  auto document = read_document_file(path);
  if (!document) return std::unexpected(std::move(document.error()));
  // The name must be exactly the id plus the extension, so an id has only one possible file in the
  // directory and `write_registry_document` knows where to look for it. A document with the id
  // `billing.invoice@1` stored as `invoice.json` is refused.
  if (name != document->id.to_string() + ".json") {
    RegistryDirError misnamed = dir_error(Kind::Misnamed, path.string(), {});
    misnamed.claimed = document->id;
    return std::unexpected(std::move(misnamed));
  }
  // The id and schema can be moved out because the document is not used again. The path stays
  // empty, since `message` shows a registry error by its own text alone.
  if (auto registered = registry.register_stored(std::move(document->id), std::move(document->schema)); !registered)
    return std::unexpected(RegistryDirError{Kind::Registry, {}, {}, std::nullopt, std::move(registered.error())});
  return {};
}

}  // namespace

std::string RegistryDirError::message() const {
  // Paths are shown as text: bytes that are not UTF-8 are replaced.
  const std::string path = text::to_lossy_utf8(this->path);
  switch (kind) {
    case Kind::Unusable: return fmt::format("cannot use the registry directory {}: {}", path, why);
    case Kind::NotADirectory:
      return fmt::format("the registry {} is not a directory; --registry names a directory of <id>.json documents",
                         path);
    case Kind::NotADocument: return fmt::format("{} is not a registry document: {}", path, why);
    case Kind::Misnamed:
      // The claimed id is optional in the type, so an empty one is shown as empty text instead of
      // being dereferenced.
      return fmt::format("{} claims to be {}, but a registry file is named by its id", path,
                         claimed ? claimed->to_string() : std::string());
    case Kind::Registry: return registry ? registry->message() : std::string();
    case Kind::Write: return fmt::format("cannot write {}: {}", path, why);
  }
  return {};
}

// Built once, on the first call, and returned by value, so a caller can add directory documents
// and linked bundles to its own registry object.
schema::SchemaRegistry builtin_schema_registry() {
  static const schema::SchemaRegistry builtin = [] {
    schema::SchemaRegistry registry = agent::register_agent_schemas();
    resident::register_resident_protocol(registry);
    return registry;
  }();
  return builtin;
}

std::expected<OpenedRegistry, RegistryDirError> load_registry_dir(const std::optional<std::filesystem::path>& dir) {
  OpenedRegistry opened{dir, builtin_schema_registry()};
  // Without a directory the built-in schemas are the whole registry. `dir` stays empty, which
  // `write_registry_document` later refuses.
  if (!dir) return opened;

  auto found = fs::metadata(dir->string());
  if (!found) {
    // An error other than a missing path, such as a denied permission, is reported at once and not
    // taken for an empty registry.
    if (!is_missing(found.error()))
      return std::unexpected(dir_error(Kind::Unusable, dir->string(), found.error().system_text()));
    if (auto usable = check_missing_dir(*dir); !usable) return std::unexpected(std::move(usable.error()));
    // A missing directory loads as one without documents. `dir` stays set, so a later write knows
    // what to create.
    return opened;
  }
  if (!found->is_directory) return std::unexpected(dir_error(Kind::NotADirectory, dir->string(), {}));

  auto entries = fs::list_directory(dir->string());
  if (!entries) return std::unexpected(dir_error(Kind::Unusable, dir->string(), entries.error().system_text()));
  std::vector<std::string> names;
  for (fs::DirEntry& entry : *entries)
    if (has_json_extension(entry.name)) names.push_back(std::move(entry.name));
  std::sort(names.begin(), names.end());  // byte order: loading is repeatable

  // The first document that fails ends the load, and the partly filled registry is not returned.
  for (const std::string& name : names)
    if (auto loaded = load_file(opened.registry, *dir / name, name); !loaded)
      return std::unexpected(std::move(loaded.error()));
  return opened;
}

std::expected<std::filesystem::path, RegistryDirError> write_registry_document(OpenedRegistry& opened,
                                                                                const schema::SchemaId& id,
                                                                                const json::Value& document) {
  if (!opened.dir)
    return std::unexpected(dir_error(Kind::Unusable, "<none>",
                                     "no registry directory: pass --registry <dir> or set QUILLMERE_REGISTRY"));
  // Done before the disk is touched, so a document the registry refuses creates no directory and
  // no file.
  if (auto registered = opened.registry.register_schema(id, document); !registered)
    return std::unexpected(RegistryDirError{Kind::Registry, {}, {}, std::nullopt, std::move(registered.error())});
  // Loading accepts a directory that does not exist yet, and the lock below needs one it can open.
  if (auto created = fs::create_directories(opened.dir->string()); !created)
    return std::unexpected(dir_error(Kind::Unusable, opened.dir->string(), created.error().system_text()));

  // Another `schema register` may have written the id since the directory
  // was loaded: the check against the file and the write happen under one
  // lock on the directory, so of two different documents exactly one wins.
  auto held = fs::File::open(opened.dir->string(), fs::OpenOptions::reading());
  // `held` stays in scope until the function returns, so the lock spans both the comparison and
  // the replacement. The directory is locked and not the document, because the document may not
  // exist yet and the rename puts a new file in its place.
  if (!held) return std::unexpected(dir_error(Kind::Unusable, opened.dir->string(), held.error().system_text()));
  if (auto locked = held->lock(fs::LockMode::Exclusive); !locked)
    return std::unexpected(dir_error(Kind::Unusable, opened.dir->string(), locked.error().system_text()));

  const std::filesystem::path path = *opened.dir / (id.to_string() + ".json");
  if (fs::metadata(path.string())) {
    auto existing = read_document_file(path);
    if (!existing) return std::unexpected(std::move(existing.error()));
    // An equal document under the same id is no conflict: it falls through and is written again,
    // so repeating a registration succeeds. A different schema, or a file whose inner id does not
    // match its name, is refused and left as it is.
    if (existing->id != id || existing->schema != document)
      return std::unexpected(
          RegistryDirError{Kind::Registry, {}, {}, std::nullopt, schema::RegistryError::conflict(id)});
  }
  // A staging file renamed over the target: a failed write never leaves a
  // truncated document behind.
  if (auto written = fs::replace_file(path.string(), schema::write_registry_document_text(id, document)); !written)
    return std::unexpected(dir_error(Kind::Write, path.string(), written.error().system_text()));
  return path;
}

}  // namespace qm::cli
