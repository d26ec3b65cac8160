#include "platform/jsonschema/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <re2/re2.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/jsonschema/regex_facts.h"
#include "platform/jsonschema/regex_translate.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::jsonschema {

namespace {

// Bounds on one search: backtracking steps, nested backtracking frames, and
// the heap the interpreter may use (in KiB).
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

// The linear-time matcher for a translated pattern, when `same_under_re2`
// allows it and RE2 can run it; null otherwise.
std::unique_ptr<re2::RE2> linear_matcher(const std::string& translated) {
  if (!same_under_re2(translated)) return nullptr;
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_never_capture(true);
  auto re = std::make_unique<re2::RE2>(translated, options);
  if (!re->ok()) return nullptr;
  return re;
}

// How every pattern is compiled. A back reference to a group that has not
// taken part matches the empty string, as in ECMA-262.
constexpr std::uint32_t kCompileOptions =
    PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF;

// Start positions a search without start-up shortcuts may try on one
// subject: a budget over the subject's length, so that every start of a
// subject up to 4 KiB is tried and a longer one costs no more than that.
constexpr std::size_t kStartBudget = std::size_t{1} << 24;

thread_local std::size_t starts_left = 0;

// Called by PCRE2 at each start position of a bounded search: past the
// budget, it abandons the search.
int count_start(pcre2_callout_block*, void*) {
  if (starts_left == 0) return PCRE2_ERROR_CALLOUT;
  --starts_left;
  return 0;
}

int run(const pcre2_code* code, bool jit, std::string_view subject, pcre2_match_context* context) {
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  return jit ? pcre2_jit_match(code, text, subject.size(), 0, 0, thread_match_data(), context)
             : pcre2_match(code, text, subject.size(), 0, PCRE2_NO_UTF_CHECK, thread_match_data(), context);
}

}  // namespace

struct Regex::Code {
  std::optional<SimplePattern> simple;
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  std::string translated;
  // What runs the searches the fast path leaves, set up by the first of them
  // (most patterns take the fast path, and every run of the program compiles
  // its schemas): the linear-time matcher where it reads the pattern as
  // PCRE2 does, so that backtracking never runs; otherwise PCRE2, through
  // its JIT where the platform allows, with its start-up shortcuts (which
  // turn at once a subject down that lacks a character every match needs,
  // and skip starts a failed one has already covered). Where those
  // shortcuts are not to be trusted with this pattern (see
  // `trust_shortcuts`), a "no match" they give is checked by a search
  // that tries every start, bounded by a count of starts.
  mutable std::once_flag matcher_once;
  mutable std::unique_ptr<re2::RE2> linear;
  mutable bool jit = false;
  mutable bool shortcuts_trusted = true;
  mutable pcre2_code* every_start = nullptr;
  mutable pcre2_match_context* every_start_context = nullptr;

  void set_up_matcher() const {
    std::call_once(matcher_once, [this] {
      linear = linear_matcher(translated);
      if (linear) return;
      // Without JIT (refused by the platform) the interpreter runs the pattern.
      jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
      set_up_every_start();
      if (every_start) shortcuts_trusted = trust_shortcuts();
      if (shortcuts_trusted) release_every_start();
    });
  }

  // The pattern without start-up shortcuts, with a callout at its start that
  // counts the starts tried.
  void set_up_every_start() const {
    const std::string counted = "(?C1)(?:" + translated + ")";
    int error = 0;
    PCRE2_SIZE offset = 0;
    every_start = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(counted.data()), counted.size(),
                                kCompileOptions | PCRE2_NO_START_OPTIMIZE, &error, &offset, nullptr);
    every_start_context = pcre2_match_context_copy(context);
    if (!every_start || !every_start_context) return release_every_start();
    pcre2_set_callout(every_start_context, count_start, nullptr);
    if (jit && pcre2_jit_compile(every_start, PCRE2_JIT_COMPLETE) != 0) release_every_start();
  }

  void release_every_start() const {
    pcre2_match_context_free(every_start_context);
    pcre2_code_free(every_start);
    every_start_context = nullptr;
    every_start = nullptr;
  }

  // Whether the start-up shortcuts answer this pattern as a search of every
  // start does. PCRE2 10.42 gets two kinds wrong: its minimum length for
  // some patterns (checked here against a sound lower bound), and its JIT's
  // skipping of starts already covered, which after a group whose
  // alternatives differ in length (`(b|)a*b`) skips starts that match. The
  // second shows on short subjects made of the pattern's own characters and
  // one other, which both searches try, within a small bound each.
  bool trust_shortcuts() const {
    std::uint32_t pcre2_minimum = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_MINLENGTH, &pcre2_minimum) != 0) return false;
    if (pcre2_minimum > min_length(translated)) return false;
    std::vector<std::string> letters = named_characters(translated, kLetters);
    for (std::string_view other : {"!", "~", "#"}) {
      if (std::find(letters.begin(), letters.end(), other) == letters.end()) {
        letters.emplace_back(other);
        break;
      }
    }
    pcre2_match_context* small = pcre2_match_context_copy(every_start_context);
    if (!small) return false;
    pcre2_set_match_limit(small, kProbeMatchLimit);
    pcre2_set_depth_limit(small, kProbeMatchLimit);
    // The longest subjects that keep the count of subjects within its bound.
    std::size_t longest = 0;
    for (std::size_t count = 1, power = 1; longest < kLongestProbe;) {
      power *= letters.size();
      if (count + power > kProbes) break;
      count += power;
      ++longest;
    }
    bool trusted = true;
    int undecided = 0;
    std::vector<std::size_t> digits;
    std::string subject;
    while (trusted && undecided < kUndecidedProbes) {
      subject.clear();
      for (std::size_t d : digits) subject.append(letters[d]);
      if (run(code, jit, subject, small) == PCRE2_ERROR_NOMATCH) {
        starts_left = subject.size() + 1;
        const int rc = run(every_start, jit, subject, small);
        if (rc >= 0) trusted = false;
        else if (rc != PCRE2_ERROR_NOMATCH) ++undecided;
      }
      // The next subject: the digits counted up, one longer past the last.
      std::size_t k = 0;
      while (k < digits.size() && ++digits[k] == letters.size()) digits[k++] = 0;
      if (k == digits.size()) {
        if (digits.size() == longest) break;
        digits.push_back(0);
      }
    }
    pcre2_match_context_free(small);
    return trusted;
  }

  static constexpr std::size_t kLetters = 30;
  static constexpr std::size_t kProbes = 1000;
  static constexpr std::size_t kLongestProbe = 5;
  static constexpr std::uint32_t kProbeMatchLimit = 10'000;
  static constexpr int kUndecidedProbes = 16;

  ~Code() {
    release_every_start();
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
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), kCompileOptions,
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
  int rc = run(code_->code, code_->jit, subject, code_->context);
  if (rc == PCRE2_ERROR_NOMATCH && !code_->shortcuts_trusted) {
    starts_left = kStartBudget / (subject.size() + 1);
    rc = run(code_->every_start, code_->jit, subject, code_->every_start_context);
  }
  if (rc >= 0) return {Result::Match, Matcher::Backtracking, true};
  if (rc == PCRE2_ERROR_NOMATCH) return {Result::NoMatch, Matcher::Backtracking, true};
  // Past its bounds, backtracking gives no verdict.
  return {Result::TooComplex, Matcher::Backtracking, true};
}

}  // namespace qm::jsonschema
