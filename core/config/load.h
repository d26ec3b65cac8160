// Loading a configuration file: read it whole as UTF-8 text, parse it, name
// the file in a document fault, and anchor its relative schema links at the
// file's directory.
#pragma once

#include <expected>
#include <string>

#include "core/config/config.h"
#include "core/config/error.h"

namespace qm::config {

// `path` as given (on the command line or in QUILLMERE_CONFIG).
std::expected<Config, ConfigError> load_config_file(const std::string& path);

}  // namespace qm::config
