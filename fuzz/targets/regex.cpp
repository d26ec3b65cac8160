// `pattern` regular expressions: the input is a pattern (ECMA-262), then a
// NUL, then a subject. A pattern is compiled or refused with a reason. A
// compiled one answers a subject the same way every time, through `search`
// and `trace` alike, whether the subject is held in a std::string or in a
// buffer that ends where it does (nothing past it to read); only
// backtracking backtracks or gives up. A short subject is searched again
// repeated to at least 1 KiB, since long subjects take other paths (the
// first start alone, the wider pattern) before backtracking.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/jsonschema/regex.h"
#include "platform/jsonschema/regex_translate.h"

using namespace qm;
using jsonschema::Regex;

namespace {

// The length from which a search takes the long-subject paths (regex.cpp).
constexpr std::size_t kLongSubject = 1024;

// The answer to `subject`, checked against every other way of asking.
void check_search(const Regex& regex, std::string_view subject) {
  const std::string held(subject);
  // Asked twice: the first search of a pattern, and of a long subject, sets
  // up what runs it; the second finds it set up.
  const Regex::Trace trace = regex.trace(held);
  QM_FUZZ_CHECK(regex.search(held) == trace.result);
  // Only backtracking backtracks, and only running past its bounds leaves no verdict.
  if (trace.matcher != Regex::Matcher::Backtracking) QM_FUZZ_CHECK(!trace.backtracked);
  if (trace.result == Regex::Result::TooComplex) QM_FUZZ_CHECK(trace.backtracked);

  // A copy with nothing after its last byte, so that AddressSanitizer sees
  // any read past the end of the view.
  auto exact = std::make_unique<char[]>(subject.size());
  if (!subject.empty()) std::memcpy(exact.get(), subject.data(), subject.size());
  QM_FUZZ_CHECK(regex.search(std::string_view(exact.get(), subject.size())) == trace.result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [pattern, subject] = fuzz::split_at_nul(fuzz::as_text(data, size));
  auto translated = jsonschema::translate_ecma_regex(pattern);
  if (!translated) QM_FUZZ_CHECK(!translated.error().empty());
  auto regex = Regex::compile(pattern);
  if (!regex) {
    QM_FUZZ_CHECK(!regex.error().empty());
    return 0;
  }
  QM_FUZZ_CHECK(translated.has_value());  // what cannot be translated cannot compile
  check_search(*regex, subject);
  if (!subject.empty() && subject.size() < kLongSubject) {
    std::string longer;
    while (longer.size() < kLongSubject) longer.append(subject);
    check_search(*regex, longer);
  }
  return 0;
}
