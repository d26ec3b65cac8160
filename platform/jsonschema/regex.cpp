#include "platform/jsonschema/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <re2/re2.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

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

// A lower bound on the characters a match of the translated pattern spans,
// `kNever` where nothing can match (`(?!)`, what `[]` becomes, in every
// path): to check the minimum PCRE2 works out and skips short subjects by,
// which PCRE2 10.42 overstates when a lookahead asserts the character that
// the rest of the pattern requires (`(?=b)a?b`: 2).
class MinLength {
 public:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  static std::size_t of(std::string_view translated) {
    MinLength m(translated);
    return m.alternation();
  }

 private:
  explicit MinLength(std::string_view t) : t_(t) {}

  static std::size_t add(std::size_t a, std::size_t b) {
    if (a == kNever || b == kNever) return kNever;
    return std::min(a + b, kLarge);
  }
  static std::size_t times(std::size_t length, std::size_t count) {
    if (count == 0) return 0;
    if (length == kNever) return kNever;
    return length != 0 && count > kLarge / length ? kLarge : length * count;
  }

  bool at(std::string_view s) const { return t_.substr(i_).starts_with(s); }

  std::size_t alternation() {
    std::size_t least = sequence();
    while (i_ < t_.size() && t_[i_] == '|') {
      ++i_;
      least = std::min(least, sequence());
    }
    return least;
  }

  std::size_t sequence() {
    std::size_t total = 0;
    while (i_ < t_.size() && t_[i_] != '|' && t_[i_] != ')') {
      const std::size_t length = atom();
      total = add(total, times(length, least_count()));
    }
    return total;
  }

  // The least count of the quantifier at i_ (1 when there is none).
  std::size_t least_count() {
    if (i_ >= t_.size()) return 1;
    std::size_t count = 1;
    const char c = t_[i_];
    if (c == '*' || c == '?') {
      count = 0;
      ++i_;
    } else if (c == '+') {
      ++i_;
    } else if (std::size_t end = i_; c == '{' && skip_counted_quantifier(t_, end)) {
      count = 0;
      for (std::size_t k = i_ + 1; k < end && text::is_ascii_digit(t_[k]); ++k)
        count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(t_[k] - '0'), kLarge);
      i_ = end + 1;
    } else {
      return 1;
    }
    if (i_ < t_.size() && (t_[i_] == '?' || t_[i_] == '+')) ++i_;  // lazy or possessive
    return count;
  }

  // Skips an escape at i_ (the backslash); whether it stands for a character.
  bool escape() {
    ++i_;
    if (i_ >= t_.size()) return false;
    const char e = t_[i_++];
    if (text::is_ascii_digit(e)) {  // a back reference, which may match nothing
      while (i_ < t_.size() && text::is_ascii_digit(t_[i_])) ++i_;
      return false;
    }
    if ((e == 'x' || e == 'p' || e == 'P') && i_ < t_.size() && t_[i_] == '{') {
      i_ = std::min(t_.find('}', i_), t_.size() - 1) + 1;
      return true;
    }
    if (e == 'k' && i_ < t_.size() && t_[i_] == '<') {
      i_ = std::min(t_.find('>', i_), t_.size() - 1) + 1;
      return false;
    }
    i_ += text::decode_utf8(t_, i_ - 1).length - 1;
    return e != 'b' && e != 'B';
  }

  std::size_t atom() {
    const char c = t_[i_];
    if (c == '\\') return escape() ? 1 : 0;
    if (c == '^' || c == '$') {
      ++i_;
      return 0;
    }
    if (c == '[') {
      ++i_;
      if (i_ < t_.size() && t_[i_] == '^') ++i_;
      if (i_ < t_.size() && t_[i_] == ']') ++i_;  // a leading bracket is a member
      while (i_ < t_.size() && t_[i_] != ']') {
        if (t_[i_] == '\\') escape(); else ++i_;
      }
      ++i_;
      return 1;
    }
    if (c == '(') return group();
    i_ += text::decode_utf8(t_, i_).length;
    return 1;
  }

  std::size_t group() {
    ++i_;
    if (at(")")) {
      ++i_;
      return 0;
    }
    if (at("?!)")) {
      i_ += 3;
      return kNever;
    }
    enum { Plain, Ahead, Behind, Negative } kind = Plain;
    if (at("?:")) {
      i_ += 2;
    } else if (at("?=")) {
      i_ += 2;
      kind = Ahead;
    } else if (at("?<=")) {
      i_ += 3;
      kind = Behind;
    } else if (at("?!") || at("?<!")) {
      i_ += at("?!") ? 2 : 3;
      kind = Negative;
    } else if (at("?<")) {
      i_ = std::min(t_.find('>', i_), t_.size() - 1) + 1;
    }
    const std::size_t inner = alternation();
    if (i_ < t_.size()) ++i_;  // the closing parenthesis
    if (kind == Plain) return inner;
    if (kind == Negative) return 0;
    return inner == kNever ? kNever : 0;
  }

  static constexpr std::size_t kLarge = std::size_t{1} << 40;
  std::string_view t_;
  std::size_t i_ = 0;
};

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

// A member of a set (a class, `\d`, `\p{..}`, ...) written as in a
// translated pattern: the first of a few common characters it holds, if any.
std::optional<std::string_view> member_of(std::string_view set) {
  static constexpr std::string_view kCandidates[] = {"0", "a", "A", " ", "_", "-", ".", "@", "\xC3\xA9", "\xCE\xA9",
                                                      "\n", "\x01"};
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(set.data()), set.size(),
                                   kCompileOptions | PCRE2_ANCHORED, &error, &offset, nullptr);
  if (!code) return std::nullopt;
  std::optional<std::string_view> member;
  for (std::string_view c : kCandidates) {
    if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(c.data()), c.size(), 0, 0, thread_match_data(), nullptr) >= 0) {
      member = c;
      break;
    }
  }
  pcre2_code_free(code);
  return member;
}

// The characters a translated pattern names, in order, each once, and at
// most `limit` of them: the letters of the subjects the compile-time check
// below tries. A set (a class, `\d`, `\p{..}`) names one of its members;
// counts and group syntax name none.
std::vector<std::string> named_characters(std::string_view t, std::size_t limit) {
  std::vector<std::string> found;
  auto add_text = [&](std::string_view c) {
    if (found.size() < limit && std::find(found.begin(), found.end(), c) == found.end()) found.emplace_back(c);
  };
  auto add = [&](char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
    std::string c;
    text::append_utf8(c, cp);
    add_text(c);
  };
  auto add_member = [&](std::string_view set) {
    if (auto member = member_of(set)) add_text(*member);
  };
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '\\' && i + 1 < t.size()) {
      const std::size_t at = i;
      const char e = t[i + 1];
      i += 2;
      if (e == 'x' && i < t.size() && t[i] == '{') {
        const std::size_t close = t.find('}', i);
        if (close == std::string_view::npos) break;
        char32_t cp = 0;
        for (std::size_t k = i + 1; k < close && cp <= 0x10FFFF; ++k)
          cp = cp * 16 + static_cast<char32_t>(text::ascii_hex_value(t[k]));
        add(cp);
        i = close + 1;
      } else if ((e == 'p' || e == 'P') && i < t.size() && t[i] == '{') {
        i = std::min(t.find('}', i), t.size() - 1) + 1;
        add_member(t.substr(at, i - at));
      } else if (e == 'k' && i < t.size() && t[i] == '<') {
        i = std::min(t.find('>', i), t.size());
      } else if (e == 'd' || e == 'D' || e == 'w' || e == 'W') {
        add_member(t.substr(at, 2));
      } else if (!text::is_ascii_alphanumeric(e)) {
        text::Decoded d = text::decode_utf8(t, i - 1);
        if (d.valid) add(d.code);
        i += d.length - 1;
      }
      continue;
    }
    if (c == '[') {
      std::size_t k = i + 1;
      if (k < t.size() && t[k] == '^') ++k;
      if (k < t.size() && t[k] == ']') ++k;  // a leading bracket is a member
      while (k < t.size() && t[k] != ']') k += t[k] == '\\' ? 2 : 1;
      k = std::min(k + 1, t.size());
      add_member(t.substr(i, k - i));
      if (i + 1 < t.size() && t[i + 1] != '^') {  // and the characters it names
        for (std::string& named : named_characters(t.substr(i + 1, k - i - 2), limit)) add_text(named);
      }
      i = k;
      continue;
    }
    if (c == '(' && t.substr(i).starts_with("(?<") && !t.substr(i).starts_with("(?<=") &&
        !t.substr(i).starts_with("(?<!")) {
      i = std::min(t.find('>', i), t.size());
      continue;
    }
    if (c == '(' && t.substr(i).starts_with("(?")) {
      i += 3;  // `(?:`, `(?=`, `(?!` or the start of `(?<=`, `(?<!`
      continue;
    }
    if (std::size_t end = i; c == '{' && skip_counted_quantifier(t, end)) {
      i = end + 1;
      continue;
    }
    text::Decoded d = text::decode_utf8(t, i);
    if (d.valid && std::string_view("^$.|?*+()[]{}-=!").find(c) == std::string_view::npos) add(d.code);
    i += d.length;
  }
  return found;
}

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
    std::uint32_t min_length = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_MINLENGTH, &min_length) != 0) return false;
    if (min_length > MinLength::of(translated)) return false;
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
