// The registry directory: the built-in registry every loading starts from,
// loading a directory of `<id>.json` registry documents into it, and writing
// one new document for `schema register`.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/schema/registry.h"

namespace qm::cli {

// A registry with the directory it was loaded from.
struct OpenedRegistry {
  // Present whenever a directory was named, also when it does not exist yet.
  std::optional<std::filesystem::path> dir;
  schema::SchemaRegistry registry;
};

struct RegistryDirError {
  enum class Kind { Unusable, NotADirectory, NotADocument, Misnamed, Registry, Write };

  Kind kind;
  std::string path;  // the directory or file concerned (Registry: unused)
  std::string why;   // the system error or the reader's message
  std::optional<schema::SchemaId> claimed;          // Misnamed: the id the file holds
  std::optional<schema::RegistryError> registry;    // Registry

  std::string message() const;
};

// The schemas every registry starts from. Built once per process; each call
// gives a copy sharing the compiled validators.
schema::SchemaRegistry builtin_schema_registry();

// The built-in registry, then every `*.json` document of `dir` in byte order
// of the names. No directory named: the built-in registry alone. A named
// directory that does not exist yet (under an existing one) loads as empty.
std::expected<OpenedRegistry, RegistryDirError> load_registry_dir(const std::optional<std::filesystem::path>& dir);

// Registers `document` under `id` in `opened.registry`, then writes it to
// "<dir>/<id>.json" by atomic replacement. The check against a file of that
// id written meanwhile by another process and the write are one step under a
// lock on the directory: a different document there is a conflict. Gives the
// path written.
std::expected<std::filesystem::path, RegistryDirError> write_registry_document(OpenedRegistry& opened,
                                                                                const schema::SchemaId& id,
                                                                                const json::Value& document);

}  // namespace qm::cli
