// A fast path for the patterns schemas mostly hold: anchored at the start,
// a run of characters and ASCII classes each with a quantifier, perhaps
// anchored at the end (`^[a-z][a-z0-9-]{0,63}$`). Such a pattern is matched
// greedily, without backtracking, where that gives the same answer as the
// full ECMA-262 search; other patterns, and subjects beyond ASCII, are left
// to PCRE2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qm::jsonschema {

class SimplePattern {
 public:
  // The pattern, when it has the simple shape and greedy matching is exact for it.
  static std::optional<SimplePattern> parse(std::string_view pattern);

  // Whether `subject` matches; nothing when the answer needs the full engine
  // (the match looked at a byte beyond ASCII).
  std::optional<bool> match(std::string_view subject) const;

 private:
  struct Atom {
    std::uint64_t set[2] = {0, 0};  // which ASCII characters it takes
    std::uint32_t min = 1, max = 1;
    std::array<bool, 256> takes{};  // `set` as a table by byte, for matching
  };
  std::vector<Atom> atoms_;
  bool anchored_end_ = false;
};

}  // namespace qm::jsonschema
