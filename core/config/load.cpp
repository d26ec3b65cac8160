// Reading the configuration file and finishing what Config::parse leaves to its caller.
#include "core/config/load.h"

#include <filesystem>

#include "platform/fs/file.h"
#include "platform/text/utf8.h"

namespace qm::config {

std::expected<Config, ConfigError> load_config_file(const std::string& path) {
  std::expected<std::string, fs::FsError> text = fs::read_file(path);
  if (!text) return std::unexpected(ConfigError(ConfigError::Read{path, text.error().system_text()}));
  if (!text::is_valid_utf8(*text))
    return std::unexpected(ConfigError(ConfigError::Read{path, "stream did not contain valid UTF-8"}));
  std::expected<Config, ConfigError> config = Config::parse(*text);
  if (!config) {
    if (auto* document = config.error().get_if<ConfigError::Document>()) document->path = path;
    return config;
  }
  // A path without a directory part anchors at the empty path.
  std::filesystem::path base = std::filesystem::path(path).parent_path();
  for (link::SchemaLink& link : config->schemas) link = link.relative_to(base);
  return config;
}

}  // namespace qm::config
