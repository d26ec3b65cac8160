// `Config`, the configuration file's top level as typed records, and
// `Config::parse`, which turns the file's text into a checked `Config`.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec/codec_config.h"
#include "core/codec/names.h"
#include "core/config/author_config.h"
#include "core/config/error.h"
#include "core/config/link_field.h"
#include "core/config/queue_config.h"
#include "core/config/transport_block.h"
#include "core/config/validator_config.h"
#include "core/link/schema_link.h"
#include "core/transport/config.h"
#include "core/transport/names.h"
#include "platform/record/describe.h"

namespace qm::config {

struct Config {
  std::uint32_t version = 0;  // checked after the typed read: this build reads 1
  transport::TransportConfig transport;
  std::optional<std::string> profile;  // the linked profile's name; none: the configuration stands alone
  std::map<transport::QueueName, QueueConfig> queues;
  std::map<std::string, AuthorConfig> authors;  // names checked before the typed read
  std::vector<ValidatorConfig> validators;
  std::map<codec::CodecName, codec::CodecConfig> codecs;
  std::vector<link::SchemaLink> schemas;  // relative paths anchored by the loader

  // The checked configuration of a whole configuration text, or the first
  // fault: ConfigError::Document (with an empty path) or ConfigError::Version.
  static std::expected<Config, ConfigError> parse(std::string_view text);
};

inline auto describe(record::Tag<Config>) {
  using namespace record;
  return record_type<Config>(
      "Config", "The configuration file: a bus's transport, layout, queues, authors, validators, codecs and schemas.",
      field("version", &Config::version, "The configuration format's version; this build reads 1."),
      field("transport", &Config::transport, "The storage under every queue."),
      field("profile", &Config::profile, "The linked layout the configuration is resolved against."),
      defaulted("queues", &Config::queues, "The declared queues, by name."),
      defaulted("authors", &Config::authors, "The authors this configuration narrows, by name."),
      defaulted("validators", &Config::validators, "Command validators, in order."),
      defaulted("codecs", &Config::codecs, "Codecs for `serve --codec`, by name."),
      defaulted("schemas", &Config::schemas, "Schema bundles to register, as links, in order."));
}

}  // namespace qm::config
