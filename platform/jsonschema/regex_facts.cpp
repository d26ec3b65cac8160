// What a translated pattern's own text tells of it.
#include "platform/jsonschema/regex_facts.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::jsonschema {

namespace {

// A lower bound on the characters a match of the translated pattern spans,
// `kNever` where nothing can match (`(?!)`, what `[]` becomes, in every
// path): to check the minimum PCRE2 works out and skips short subjects by,
// which PCRE2 10.42 overstates when a lookahead asserts the character that
// the rest of the pattern requires (`(?=b)a?b`: 2).
class MinLength {
 public:
  static constexpr std::size_t kNever = kNeverMatches;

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

// A member of a set (a class, `\d`, `\p{..}`, ...) written as in a
// translated pattern: the first of a few common characters it holds, if any.
std::optional<std::string_view> member_of(std::string_view set) {
  static constexpr std::string_view kCandidates[] = {"0", "a", "A", " ", "_", "-", ".", "@", "\xC3\xA9", "\xCE\xA9",
                                                      "\n", "\x01"};
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(set.data()), set.size(),
                                   PCRE2_UTF | PCRE2_ANCHORED, &error, &offset, nullptr);
  if (!code) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  std::optional<std::string_view> member;
  for (std::string_view c : kCandidates) {
    if (data != nullptr && pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(c.data()), c.size(), 0, 0, data, nullptr) >= 0) {
      member = c;
      break;
    }
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return member;
}

}  // namespace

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

std::size_t min_length(std::string_view translated) { return MinLength::of(translated); }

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

}  // namespace qm::jsonschema
