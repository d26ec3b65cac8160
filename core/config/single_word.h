// The configuration's closed sets of one word each (`delivery`, `ordering`,
// `retention`, a validator's `kind`): the word is read plainly, any other
// word is an unknown variant, a mapping or a list is of the wrong type.
#pragma once

#include <array>
#include <string_view>

#include "core/codec/plain_word.h"
#include "platform/record/traits.h"

namespace qm::config {

// The one word of E and the name the type's refusals use.
template <class E>
struct SingleWord;

template <class E>
struct SingleWordTraits {
  static record::Result<E> read(const record::Node& node) {
    static constexpr std::array<std::string_view, 1> words = {SingleWord<E>::word};
    auto index = codec::read_plain_word(node, words, SingleWord<E>::expected);
    if (!index) return std::unexpected(std::move(index.error()));
    return SingleWord<E>::value;
  }
  static json::Value write(E) { return json::Value(SingleWord<E>::word); }
  static json::Value schema(record::SchemaGen&) {
    return json::Object{{"type", "string"}, {"const", SingleWord<E>::word}};
  }
};

}  // namespace qm::config
