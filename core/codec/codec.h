// The rules a codec block meets beyond its shape (`check_codec_config`), and
// `Codec`, a checked block with its name, as a serving session holds it.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/codec/codec_config.h"
#include "core/codec/names.h"

namespace qm::codec {

// Nothing when the block holds; otherwise the first failing rule's message,
// e.g. "codecs.shop.frames.order.bindings[2]: an opening `{` has no closing `}`".
std::optional<std::string> check_codec_config(const CodecName& name, const CodecConfig& config);

class Codec {
 public:
  // Checks the block (check_codec_config) and keeps it with its name.
  static std::expected<Codec, std::string> create(CodecName name, CodecConfig config);

  const CodecName& name() const { return name_; }
  const CodecConfig& config() const { return config_; }

 private:
  Codec(CodecName name, CodecConfig config) : name_(std::move(name)), config_(std::move(config)) {}
  CodecName name_;
  CodecConfig config_;
};

}  // namespace qm::codec
