// Reading what a verb takes from a file or standard input: a whole UTF-8
// text file, a path as shown to a person, and one JSON payload document.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/verb/cli_error.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::cli {

// Reads a whole file as UTF-8 text; the failure is the system's error text.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// The same for a payload: at most 64 MiB, from any kind of file (a named
// pipe, a process substitution), so an endless source cannot exhaust memory.
std::expected<std::string, std::string> read_payload_file(const std::filesystem::path& path);

// Standard input of `env` read to its end as UTF-8 text, at most 64 MiB;
// the failure is the system's error text.
std::expected<std::string, std::string> read_stdin_text(Env& env);

// A path as shown to a person: bytes that are not UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

// One JSON document from the file `path` names, or from the standard input
// of `env` read to its end; any JSON value. Failures are class 1.
std::expected<json::Value, CliError> read_payload_input(Env& env, const std::optional<std::filesystem::path>& path);

}  // namespace qm::cli
