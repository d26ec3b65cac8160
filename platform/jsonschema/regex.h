// A `pattern` regular expression compiled once (ECMA-262 syntax: what no
// reading of ECMA-262 accepts is refused in the translation's words, the
// rest read by PCRE2, which words its own refusals; see regex_translate.h)
// and searched any number of times, from any thread. A pattern without back
// references, lookaround, Unicode properties or `\B`, and within RE2's
// bounds on size and counts, is run by a linear-time matcher (RE2), so that
// a search costs time in proportion to the subject whatever the subject
// holds. Only the others backtrack (PCRE2, JIT-compiled where the platform
// allows), and only a search that tries every start answers "no match" by
// backtracking; before it, checks that cannot be wrong may answer at once (a
// character every match needs is missing, or the subject holds fewer
// characters than every match does; on a long subject, the first start
// alone holds a match, or a wider pattern RE2 runs finds none, or the first
// start worth trying: see regex_wider.h). The bound on backtracking
// (steps, depth, memory) holds for the search from each start: past it the
// search ends in a `TooComplex` answer (no verdict). A search that must try
// every start may still cost up to the square of the subject's length, as
// in an ECMAScript engine (`[^@\s]+@(?!\d)` over 100 KB of letters then
// "@1" takes seconds).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/jsonschema/simple_pattern.h"

namespace qm::jsonschema {

class Regex {
 public:
  enum class Result { Match, NoMatch, TooComplex };
  // FastPath: answered without a full matcher (a simple pattern, or a
  // subject that is not UTF-8).
  enum class Matcher { FastPath, Linear, Backtracking };
  // A search's answer, which matcher gave it, and whether bounded
  // backtracking ran on the way (a search left to backtracking may be
  // answered by its first checks, without it): for the tests and
  // benchmarks that watch what a search costs.
  struct Trace {
    Result result;
    Matcher matcher;
    bool backtracked;
  };

  // The pattern compiled, or why it is refused (as PCRE2 words it).
  static std::expected<Regex, std::string> compile(std::string_view ecma_pattern);

  // Whether the pattern matches anywhere in `subject` (patterns are not anchored).
  Result search(std::string_view subject) const { return trace(subject).result; }

  // `search`, telling how the answer was reached.
  Trace trace(std::string_view subject) const {
    if (simple_) {
      if (auto answer = simple_->match(subject))
        return {*answer ? Result::Match : Result::NoMatch, Matcher::FastPath, false};
    }
    return search_fully(subject);
  }

  const std::string& source() const { return source_; }

 private:
  struct Code;
  Regex(std::shared_ptr<const Code> code, const SimplePattern* simple, std::string source)
      : code_(std::move(code)), simple_(simple), source_(std::move(source)) {}
  Trace search_fully(std::string_view subject) const;

  std::shared_ptr<const Code> code_;
  const SimplePattern* simple_;  // the fast path, inside *code_, when the pattern has one
  std::string source_;
};

}  // namespace qm::jsonschema
