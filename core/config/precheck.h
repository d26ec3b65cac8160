// The checks loading runs on the generic reading of the text before the
// typed read: the keys of codec blocks and of codec bindings (whose allowed
// keys depend on the binding's `do` word), and the author names.
#pragma once

#include <optional>
#include <string>

#include "platform/json/value.h"

namespace qm::config {

// "codecs.{}: unknown field `{}`" or "codecs.{}.frames.{}.bindings[{}]:
// unknown field `{}`" for the first key, in document order, that its codec
// block or binding does not allow; what is not of the expected shape is left
// to the typed read.
std::optional<std::string> check_codec_keys(const json::Value& document);

// "authors.{}: invalid author name: {}" for the first author name, in
// document order, that the ConfiguredAuthor schema refuses.
std::optional<std::string> check_author_names(const json::Value& document);

}  // namespace qm::config
