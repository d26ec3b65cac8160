// Reading one word of a closed set written plainly: a string, or in YAML any
// plain scalar taken as its text. A mapping or a list is refused as being of
// the wrong type, never taken as a tagged form of the word.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/record/traits.h"

namespace qm::codec {

// The index of the word in `words`; "unknown variant" for another word;
// "invalid type: {found}, expected {expected}" for any other node.
record::Result<std::size_t> read_plain_word(const record::Node& node, std::span<const std::string_view> words,
                                            std::string_view expected);

}  // namespace qm::codec
