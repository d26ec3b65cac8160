// Reading a plain word of a closed set.
#include "core/codec/plain_word.h"

#include <string>

namespace qm::codec {

// Compares the node's text exactly, case included, with `words` in order and returns the first
// matching index, so the order of `words` gives the result its meaning.
record::Result<std::size_t> read_plain_word(const record::Node& node, std::span<const std::string_view> words,
                                            std::string_view expected) {
  std::optional<std::string_view> text = node.string_text();
  if (!text) return std::unexpected(node.invalid_type(expected));
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == *text) return i;
  return std::unexpected(node.unknown_variant(*text, words));
}

}  // namespace qm::codec
