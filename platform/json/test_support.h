// Test support for recognisers of the writer's exact form: texts made from
// the writer's output by one random edit, to check that a recogniser accepts
// only what reads back as the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::json::test_support {

// Replaces, inserts or removes one byte of `text` at a random place, the
// byte drawn from `alphabet`; a replacement or removal at the end changes
// nothing.
template <class Random>
void edit_once(std::string& text, Random& rng, std::string_view alphabet) {
  const std::size_t at = rng() % (text.size() + 1);
  const char c = alphabet[rng() % alphabet.size()];
  switch (rng() % 3) {
    case 0: if (at < text.size()) text[at] = c; break;
    case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
    default: if (at < text.size()) text.erase(at, 1); break;
  }
}

}  // namespace qm::json::test_support
