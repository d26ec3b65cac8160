#include "platform/jsonschema/regex.h"

#include <re2/re2.h>

#include <mutex>
#include <optional>

#include "platform/jsonschema/regex_options.h"
#include "platform/jsonschema/regex_wider.h"
#include "platform/jsonschema/regex_translate.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::jsonschema {

namespace {

// Bounds on the search from one start: backtracking steps, nested
// backtracking frames, and the heap the interpreter may use (in KiB).
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::uint32_t kHeapLimitKiB = 20'000;

// One match block per thread, shared by every pattern: only a yes or no is
// wanted, so a single pair of offsets is enough.
pcre2_match_data* thread_match_data() {
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  return holder.data;
}

// The JIT's stack, per thread, grown up to a bound for long subjects.
pcre2_jit_stack* thread_jit_stack(void*) {
  struct Holder {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    ~Holder() { pcre2_jit_stack_free(stack); }
  };
  thread_local Holder holder;
  return holder.stack;
}

// Skips a counted quantifier `{n}`, `{n,}` or `{n,m}` at `i` (which holds
// '{'); false, not moving, when none stands there (the brace is literal).
bool skip_counted_quantifier(std::string_view t, std::size_t& i) {
  std::size_t k = i + 1;
  auto digits = [&] {
    std::size_t start = k;
    while (k < t.size() && text::is_ascii_digit(t[k])) ++k;
    return k > start;
  };
  if (!digits()) return false;
  if (k < t.size() && t[k] == ',') {
    ++k;
    digits();
  }
  if (k >= t.size() || t[k] != '}') return false;
  i = k;
  return true;
}

// Whether a translated pattern means the same to RE2 as to PCRE2, so that
// the linear-time matcher may run it. Kept to the syntax both read alike: no
// back reference, lookaround or group other than `(?:`, no Unicode property
// (their tables differ), no possessive quantifier, no `{,n}`, and no `\B`
// (RE2 tries a search from every byte, and between the bytes of one
// character both sides are non-word: PCRE2 only looks between characters).
// RE2 then refuses what it cannot run (a count past its bound, say), and
// such a pattern stays with PCRE2 alone.
bool same_under_re2(std::string_view t) {
  bool in_class = false;
  bool after_quantifier = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const bool quantified = after_quantifier;
    after_quantifier = false;
    if (c == '\\') {
      if (++i >= t.size()) return false;
      const char e = t[i];
      if (text::is_ascii_digit(e) || e == 'k' || e == 'p' || e == 'P' || e == 'g' || e == 'B') return false;
      if (e == 'x' && i + 1 < t.size() && t[i + 1] == '{') {
        i = t.find('}', i);
        if (i == std::string_view::npos) return false;
      }
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        if (t.substr(i + 1).starts_with("]") || t.substr(i + 1).starts_with("^]")) return false;
        break;
      case '(':
        if (t.substr(i).starts_with("(?") && !t.substr(i).starts_with("(?:")) return false;
        break;
      case '*':
      case '+':
      case '?':
        if (quantified && c != '?') return false;  // possessive, or a repeated repetition
        after_quantifier = !quantified;
        break;
      case '{':
        if (t.substr(i).starts_with("{,")) return false;
        if (skip_counted_quantifier(t, i)) {
          if (quantified) return false;
          after_quantifier = true;
        }
        break;
      default:
        break;
    }
  }
  return !in_class;
}

// `pattern` compiled by RE2 over UTF-8 subjects, for a yes or no and where a
// match starts; null when RE2 refuses it.
std::unique_ptr<re2::RE2> re2_matcher(const std::string& pattern) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_never_capture(true);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  if (!re->ok()) return nullptr;
  return re;
}

// The linear-time matcher for a translated pattern, when `same_under_re2`
// allows it and RE2 can run it; null otherwise.
std::unique_ptr<re2::RE2> linear_matcher(const std::string& translated) {
  if (!same_under_re2(translated)) return nullptr;
  return re2_matcher(translated);
}

// A search with PCRE2's start-up shortcuts off tries every start, so only
// it may answer "no match": those shortcuts (a minimum length, a first or
// required character, the JIT skipping starts a failed one seemed to
// cover) have been seen to skip starts that match, in more than one
// release, so none is taken.
constexpr std::uint32_t kEveryStart = kPatternOptions | PCRE2_NO_START_OPTIMIZE | PCRE2_NO_DOTSTAR_ANCHOR;

// From this length on, a search first tries what costs time in proportion
// to the subject, where a search of every start may cost its square: the
// first start alone (for a match) and the wider pattern (for none, or where
// to begin).
constexpr std::size_t kLongSubject = 1024;

// The largest count the wider pattern keeps as written; one past a first
// try that RE2 cannot run, or whose program is larger than kWiderProgram.
constexpr unsigned kWiderCount = 32;
constexpr int kWiderProgram = 5'000;

// Whether `subject` (UTF-8) holds fewer than `least` characters: counted,
// unless its length in bytes tells (a character takes one to four).
bool too_short(std::string_view subject, std::size_t least) {
  if (subject.size() < least) return true;
  if (subject.size() / 4 >= least) return false;
  std::size_t characters = 0;
  for (const char byte : subject) characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return characters < least;
}

int run(const pcre2_code* code, bool jit, std::string_view subject, std::size_t from, pcre2_match_context* context) {
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  return jit ? pcre2_jit_match(code, text, subject.size(), from, 0, thread_match_data(), context)
             : pcre2_match(code, text, subject.size(), from, PCRE2_NO_UTF_CHECK, thread_match_data(), context);
}

// The wider pattern (see regex_wider.h) for RE2, when RE2 runs it within
// bounds; null otherwise.
std::unique_ptr<re2::RE2> wider_matcher(const std::string& translated) {
  for (unsigned largest : {kWiderCount, 1U}) {
    auto wider = wider_pattern(translated, largest);
    if (!wider) return nullptr;
    auto re = re2_matcher(*wider);
    if (re && re->ProgramSize() <= kWiderProgram) return re;
  }
  return nullptr;
}

}  // namespace

struct Regex::Code {
  std::optional<SimplePattern> simple;
  pcre2_code* code = nullptr;  // compiled to try every start
  pcre2_match_context* context = nullptr;
  std::string translated;
  // What runs the searches the fast path leaves, set up by the first of them
  // (most patterns take the fast path, and every run of the program compiles
  // its schemas): the linear-time matcher where it reads the pattern as
  // PCRE2 does, so that backtracking never runs; otherwise PCRE2, through
  // its JIT where the platform allows, after the characters every match
  // needs are looked for.
  mutable std::once_flag matcher_once;
  mutable std::unique_ptr<re2::RE2> linear;
  mutable bool jit = false;
  mutable std::optional<MatchNeeds> needs;
  // For subjects of kLongSubject bytes or more, set up by the first: the
  // pattern anchored at the subject's first start, and the wider pattern.
  mutable std::once_flag long_once;
  mutable pcre2_code* first_start = nullptr;
  mutable bool first_start_jit = false;
  mutable std::unique_ptr<re2::RE2> wider;

  void set_up_matcher() const {
    std::call_once(matcher_once, [this] {
      linear = linear_matcher(translated);
      if (linear) return;
      // Without JIT (refused by the platform) the interpreter runs the pattern.
      jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
      needs = match_needs(translated);
    });
  }

  void set_up_long_subjects() const {
    std::call_once(long_once, [this] {
      int error = 0;
      PCRE2_SIZE offset = 0;
      first_start = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                  kEveryStart | PCRE2_ANCHORED, &error, &offset, nullptr);
      first_start_jit = first_start && pcre2_jit_compile(first_start, PCRE2_JIT_COMPLETE) == 0;
      wider = wider_matcher(translated);
    });
  }

  ~Code() {
    pcre2_code_free(first_start);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

std::expected<Regex, std::string> Regex::compile(std::string_view ecma_pattern) {
  auto translated = translate_ecma_regex(ecma_pattern);
  if (!translated) return std::unexpected(translated.error());
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2 reads every pattern, also those RE2 will run, so that which
  // patterns are refused, and in which words, stays its own.
  auto code = std::make_shared<Code>();
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), kEveryStart,
                             &error, &offset, nullptr);
  if (!code->code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    return std::unexpected(std::string(reinterpret_cast<const char*>(buffer)));
  }
  code->context = pcre2_match_context_create(nullptr);
  if (!code->context) return std::unexpected(std::string("out of memory"));
  pcre2_set_match_limit(code->context, kMatchLimit);
  pcre2_set_depth_limit(code->context, kDepthLimit);
  pcre2_set_heap_limit(code->context, kHeapLimitKiB);
  pcre2_jit_stack_assign(code->context, thread_jit_stack, nullptr);
  code->translated = std::move(*translated);
  code->simple = SimplePattern::parse(ecma_pattern);
  const SimplePattern* simple = code->simple ? &*code->simple : nullptr;
  return Regex(std::move(code), simple, std::string(ecma_pattern));
}

Regex::Trace Regex::search_fully(std::string_view subject) const {
  // A subject that is not UTF-8 holds no characters to match. Checked here,
  // so that neither matcher sees one: PCRE2 can then skip its own check and
  // the JIT be entered directly (PCRE2's option for invalid subjects breaks
  // \D and \W under the JIT), and RE2 never meets a broken sequence.
  if (!text::is_valid_utf8(subject)) return {Result::NoMatch, Matcher::FastPath, false};
  code_->set_up_matcher();
  if (code_->linear) {
    bool found = code_->linear->Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(),
                                      re2::RE2::UNANCHORED, nullptr, 0);
    return {found ? Result::Match : Result::NoMatch, Matcher::Linear, false};
  }
  // Each answer on the way stands: a needed character missing, or the wider
  // pattern matching nowhere, means no match; a match from the first start
  // is a match. Only a search from every start that could hold a match
  // (none before the first the wider pattern matches from) says "no match"
  // by backtracking.
  if (code_->needs) {
    // Fewer bytes than every match has characters; a subject that must be
    // counted is counted only if backtracking runs out of its bounds.
    if (code_->needs->never || subject.size() < code_->needs->least_length)
      return {Result::NoMatch, Matcher::Backtracking, false};
    for (const std::string& c : code_->needs->characters) {
      if (subject.find(c) == std::string_view::npos) return {Result::NoMatch, Matcher::Backtracking, false};
    }
  }
  std::size_t from = 0;
  if (subject.size() >= kLongSubject) {
    // Searches that cost about one pass over the subject, before the search
    // of every start is left the rest: the first start alone (a pattern that
    // matches from it is searched once), then the wider pattern, which may
    // find no place to start at all, or else the first.
    code_->set_up_long_subjects();
    if (code_->first_start) {
      const int rc = run(code_->first_start, code_->first_start_jit, subject, 0, code_->context);
      if (rc >= 0) return {Result::Match, Matcher::Backtracking, true};
      if (rc == PCRE2_ERROR_NOMATCH) from = text::decode_utf8(subject, 0).length;  // the next start
    }
    if (code_->wider) {
      re2::StringPiece found;
      if (!code_->wider->Match(re2::StringPiece(subject.data(), subject.size()), from, subject.size(),
                               re2::RE2::UNANCHORED, &found, 1))
        return {Result::NoMatch, Matcher::Backtracking, true};
      from = static_cast<std::size_t>(found.data() - subject.data());
      // A character's start (an empty match may stand at the very end,
      // where there is no byte to look at).
      while (from > 0 && from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) --from;
    }
  }
  const int rc = run(code_->code, code_->jit, subject, from, code_->context);
  if (rc >= 0) return {Result::Match, Matcher::Backtracking, true};
  if (rc == PCRE2_ERROR_NOMATCH) return {Result::NoMatch, Matcher::Backtracking, true};
  // Past its bounds, backtracking gives no verdict, unless the subject has
  // fewer characters than every match.
  if (code_->needs && too_short(subject, code_->needs->least_length))
    return {Result::NoMatch, Matcher::Backtracking, true};
  return {Result::TooComplex, Matcher::Backtracking, true};
}

}  // namespace qm::jsonschema
