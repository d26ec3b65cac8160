// Config::parse: the generic read and its pre-checks, the typed read, then
// the version, validator and codec checks, the first fault ending it.
#include <fmt/format.h>

#include "core/codec/codec.h"
#include "core/config/config.h"
#include "core/config/precheck.h"
#include "core/config/projections.h"
#include "platform/record/record.h"
#include "platform/yaml/reader.h"

namespace qm::config {

std::expected<Config, ConfigError> Config::parse(std::string_view text) {
  auto refuse = [](std::string message) {
    return std::unexpected(ConfigError(ConfigError::Document{{}, std::move(message)}));
  };

  std::expected<json::Value, yaml::YamlError> generic = yaml::parse(text);
  if (!generic) return refuse(std::move(generic.error().message));
  if (auto fault = check_codec_keys(*generic)) return refuse(std::move(*fault));
  if (auto fault = check_author_names(*generic)) return refuse(std::move(*fault));

  // The typed read reads the text afresh, located, rather than the value above.
  std::expected<json::LocatedDocument, yaml::YamlError> document = yaml::parse_located(text);
  if (!document) return refuse(std::move(document.error().message));
  std::expected<Config, record::RecordError> config = record::read_record<Config>(*document);
  if (!config) return refuse(std::move(config.error().display));
  if (auto fault = check_shared_projections(*config, *document)) return refuse(std::move(fault->display));

  if (config->version != kConfigVersion) return std::unexpected(ConfigError(ConfigError::Version{config->version}));
  for (std::size_t i = 0; i < config->validators.size(); ++i) {
    auto settings = check_validator_config(config->validators[i], i);
    if (!settings) return refuse(std::move(settings.error()));
  }
  for (const auto& [name, block] : config->codecs)
    if (auto fault = codec::check_codec_config(name, block)) return refuse(std::move(*fault));
  return std::move(*config);
}

}  // namespace qm::config
