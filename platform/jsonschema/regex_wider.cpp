// A wider reading of a translated pattern: what its matches need, and a
// pattern RE2 runs that matches wherever it does.
#include "platform/jsonschema/regex_wider.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <fmt/format.h>

#include "platform/jsonschema/regex_options.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::jsonschema {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
// Characters a search checks for before it runs a matcher: a few suffice.
constexpr std::size_t kNeededCharacters = 4;
// A count PCRE2 accepts is at most 65535: anything larger stands for "many".
constexpr unsigned long kManyTimes = 1'000'000;
// Least lengths stop here rather than wrap: nested counts multiply.
constexpr std::size_t kLongest = std::numeric_limits<std::size_t>::max();

std::size_t added(std::size_t a, std::size_t b) { return b > kLongest - a ? kLongest : a + b; }
std::size_t multiplied(std::size_t a, unsigned long times) {
  return times != 0 && a > kLongest / times ? kLongest : a * times;
}

using CodePoints = std::vector<char32_t>;  // sorted, each once

CodePoints joined(const CodePoints& a, const CodePoints& b) {
  CodePoints out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

CodePoints common(const CodePoints& a, const CodePoints& b) {
  CodePoints out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// One part of the pattern as the wider reading has it.
struct Piece {
  std::string text;        // in RE2's syntax (when the reader writes it)
  bool never = false;      // nothing matches it
  bool assertion = false;  // it matches no character (`^`, `$`, or a dropped lookaround or word boundary)
  CodePoints needs;        // characters the subject holds wherever it matches (a lookaround reads past the match)
  std::size_t least = 0;   // characters every match of it consumes
  // For an unquantified positive lookahead, its body's wider text, to be
  // read as consumed where it ends a branch of the whole pattern.
  std::optional<std::string> ahead;
};

std::string code_point_text(char32_t cp) { return fmt::format("\\x{{{:X}}}", static_cast<std::uint32_t>(cp)); }

struct Range {
  char32_t first;
  char32_t last;
};

std::string class_text(const std::vector<Range>& ranges, bool negated) {
  std::string out = negated ? "[^" : "[";
  for (const Range& r : ranges) {
    out += code_point_text(r.first);
    if (r.last != r.first) out += "-" + code_point_text(r.last);
  }
  out += ']';
  return out;
}

// The ASCII members of a set (a class or an escape such as `\p{L}`, as
// written in a translated pattern), as PCRE2 reads it: each of the 128
// characters tried in turn. Nothing when PCRE2 cannot read it alone.
std::optional<std::array<bool, 128>> ascii_members(std::string_view set) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(set.data()), set.size(), kPatternOptions, &error, &offset, nullptr);
  if (!code) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  std::optional<std::array<bool, 128>> members;
  if (data) {
    members.emplace();
    for (int c = 0; c < 128; ++c) {
      const char one = static_cast<char>(c);
      const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(&one), 1, 0, PCRE2_ANCHORED, data, nullptr);
      if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        members.reset();
        break;
      }
      (*members)[static_cast<std::size_t>(c)] = rc >= 0;
    }
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return members;
}

// Reads a translated pattern as PCRE2 does (UTF mode, no option changes),
// keeping to the syntax the translation writes and failing on any other.
class Reader {
 public:
  Reader(std::string_view t, bool writing, unsigned largest_count)
      : t_(t), writing_(writing), largest_count_(largest_count) {}

  std::optional<Piece> run() {
    Piece whole = alternation();
    if (failed_ || i_ != t_.size()) return std::nullopt;
    return whole;
  }

 private:
  bool at(std::string_view s) const { return t_.substr(i_).starts_with(s); }
  bool more() const { return !failed_ && i_ < t_.size(); }
  Piece fail() {
    failed_ = true;
    return {};
  }

  // Branches that never match drop out; the rest are joined.
  Piece alternation() {
    Piece out;
    out.never = true;
    for (;;) {
      Piece branch = sequence();
      if (failed_) return {};
      if (!branch.never) {
        if (!out.never) out.text += '|';
        out.needs = out.never ? branch.needs : common(out.needs, branch.needs);
        out.least = out.never ? branch.least : std::min(out.least, branch.least);
        out.never = false;
        out.text += branch.text;
      }
      if (!more() || t_[i_] != '|') break;
      ++i_;
    }
    return out;
  }

  // In a branch of the whole pattern, `P(?=X)Q` is written `PX`: wherever
  // the branch matches from a start, P matches up to some point and X from
  // there. Nothing follows a branch of the whole pattern, so its match may
  // end anywhere; inside a group, what follows the group would have to go
  // on from where the lookahead stood. The last such lookahead keeps the
  // most of the branch; `never`, `needs` and `least` stay the whole's.
  Piece sequence() {
    Piece out;
    std::optional<std::string> through_lookahead;
    while (more() && t_[i_] != '|' && t_[i_] != ')') {
      Piece piece = atom();
      if (failed_) return {};
      count(piece);
      if (failed_) return {};
      if (piece.ahead && depth_ == 0) through_lookahead = out.text + *piece.ahead;
      out.never = out.never || piece.never;
      out.text += piece.text;
      out.needs = joined(out.needs, piece.needs);
      out.least = added(out.least, piece.least);
    }
    if (through_lookahead) out.text = std::move(*through_lookahead);
    return out;
  }

  // A quantifier at i_, if one stands there, applied to `piece`.
  void count(Piece& piece) {
    if (i_ >= t_.size()) return;
    unsigned long least = 0, most = 0;
    bool open = false;
    switch (t_[i_]) {
      case '*': open = true; ++i_; break;
      case '+': least = 1; open = true; ++i_; break;
      case '?': most = 1; ++i_; break;
      case '{':
        if (!counted(least, most, open)) fail();
        break;
      default: return;
    }
    if (failed_) return;
    piece.ahead.reset();  // a repeated lookahead is left to the plain reading
    if (i_ < t_.size() && t_[i_] == '?') ++i_;  // lazy: the same strings
    if (i_ < t_.size() && std::string_view("*+?{").find(t_[i_]) != std::string_view::npos) {
      fail();  // a quantifier on a quantifier
      return;
    }
    if (least == 0) {
      if (piece.assertion || piece.never) {
        piece = Piece{};
        return;
      }
      piece.needs.clear();
    }
    if (piece.assertion || piece.never) return;  // repeated, it asserts the same
    piece.least = multiplied(piece.least, least);
    if (!writing_) return;
    piece.text = "(?:" + piece.text + ")";
    if (!open && most <= largest_count_) {
      piece.text += least == most ? fmt::format("{{{}}}", least) : fmt::format("{{{},{}}}", least, most);
    } else if (least == 0) {
      piece.text += '*';
    } else {
      piece.text += fmt::format("{{{},}}", std::min<unsigned long>(least, std::max(largest_count_, 1U)));
    }
  }

  // `{n}`, `{n,}` or `{n,m}` at i_.
  bool counted(unsigned long& least, unsigned long& most, bool& open) {
    std::size_t k = i_ + 1;
    auto number = [&](unsigned long& value) {
      const std::size_t start = k;
      value = 0;
      while (k < t_.size() && text::is_ascii_digit(t_[k])) {
        value = std::min(value * 10 + static_cast<unsigned long>(t_[k] - '0'), kManyTimes);
        ++k;
      }
      return k > start;
    };
    if (!number(least)) return false;
    most = least;
    if (k < t_.size() && t_[k] == ',') {
      ++k;
      open = !number(most);
    }
    if (k >= t_.size() || t_[k] != '}' || (!open && most < least)) return false;
    i_ = k + 1;
    return true;
  }

  Piece atom() {
    const char c = t_[i_];
    switch (c) {
      case '\\': return escape();
      case '[': return char_class();
      case '(': return group();
      case '^':
      case '$': {
        ++i_;
        Piece anchor;
        anchor.assertion = true;
        anchor.text = std::string(1, c);  // RE2 reads both at the ends of the text only, as PCRE2 does here
        return anchor;
      }
      case '.':  // PCRE2's dot: anything but a newline
        ++i_;
        return any_character();
      case '*': case '+': case '?': case '{':
        return fail();
      default: {
        const auto cp = character();
        return cp ? literal(*cp) : Piece{};
      }
    }
  }

  // The character at i_, stepped over; nothing (and the reading fails) for
  // bytes that are no UTF-8.
  std::optional<char32_t> character() {
    const text::Decoded d = text::decode_utf8(t_, i_);
    if (!d.valid) {
      fail();
      return std::nullopt;
    }
    i_ += d.length;
    return d.code;
  }

  Piece literal(char32_t cp) {
    Piece piece;
    piece.needs = {cp};
    piece.least = 1;
    if (writing_) piece.text = code_point_text(cp);
    return piece;
  }

  Piece any_character() {
    Piece piece;
    piece.text = "(?s:.)";
    piece.least = 1;
    return piece;
  }

  // A hexadecimal code point `{H..}` at i_ (just past `\x`).
  std::optional<char32_t> braced_code_point() {
    if (i_ >= t_.size() || t_[i_] != '{') return std::nullopt;
    const std::size_t close = t_.find('}', i_);
    if (close == std::string_view::npos || close == i_ + 1) return std::nullopt;
    char32_t cp = 0;
    for (std::size_t k = i_ + 1; k < close; ++k) {
      const int h = text::ascii_hex_value(t_[k]);
      if (h < 0) return std::nullopt;
      cp = cp * 16 + static_cast<char32_t>(h);
      if (cp > kLastCodePoint) return std::nullopt;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
    i_ = close + 1;
    return cp;
  }

  // `{name}` at i_ (just past `\p` or `\P`): whether it stood there.
  bool property_name() {
    if (i_ >= t_.size() || t_[i_] != '{') return false;
    const std::size_t close = t_.find('}', i_);
    if (close == std::string_view::npos) return false;
    i_ = close + 1;
    return true;
  }

  // A group name at i_ up to `end`, then `end`.
  bool group_name(char end) {
    const std::size_t start = i_;
    while (i_ < t_.size() && (text::is_ascii_alphanumeric(t_[i_]) || t_[i_] == '_')) ++i_;
    if (i_ == start || text::is_ascii_digit(t_[start]) || i_ >= t_.size() || t_[i_] != end) return false;
    ++i_;
    return true;
  }

  // What the escape letter `e` stands for in a class and out of one: a
  // control character, or a set (with `\p` and `\P`, once its name is read).
  static std::optional<char32_t> control_character(char e) {
    switch (e) {
      case 'n': return 0x0A;
      case 't': return 0x09;
      case 'r': return 0x0D;
      case 'f': return 0x0C;
      default: return std::nullopt;
    }
  }
  static bool names_a_set(char e) { return std::string_view("dDwWsShHvVpP").find(e) != std::string_view::npos; }

  // Past a set's escape letter at i_ - 1: its name, for `\p` and `\P`;
  // whether it was read.
  bool set_escape(char e) { return (e != 'p' && e != 'P') || property_name(); }

  // An escape outside a class, at i_ (the backslash).
  Piece escape() {
    const std::size_t start = i_++;
    if (i_ >= t_.size()) return fail();
    const char e = t_[i_];
    const auto byte = static_cast<unsigned char>(e);
    if (byte >= 0x80) {  // a character past ASCII stands for itself
      const auto cp = character();
      return cp ? literal(*cp) : Piece{};
    }
    if (!text::is_ascii_alphanumeric(e)) {
      ++i_;
      return literal(static_cast<char32_t>(byte));
    }
    ++i_;
    if (auto cp = control_character(e)) return literal(*cp);
    if (names_a_set(e)) return set_escape(e) ? set(t_.substr(start, i_ - start)) : fail();
    switch (e) {
      case 'x':
        if (auto cp = braced_code_point()) return literal(*cp);
        return fail();
      case 'b': case 'B': case 'A': case 'z': case 'Z': {
        Piece dropped;
        dropped.assertion = true;
        return dropped;
      }
      case 'k':
        if (i_ >= t_.size() || t_[i_] != '<') return fail();
        ++i_;
        if (!group_name('>')) return fail();
        return any_text();
      case 'g': {  // `\g{N}`, a back reference
        const std::size_t digits = i_ + 1;
        if (!at("{")) return fail();
        i_ = digits;
        while (i_ < t_.size() && text::is_ascii_digit(t_[i_])) ++i_;
        if (i_ == digits || !at("}")) return fail();
        ++i_;
        return any_text();
      }
      default:
        break;
    }
    if (e >= '1' && e <= '9') {  // a back reference (or an octal escape): any text holds it
      while (i_ < t_.size() && text::is_ascii_digit(t_[i_])) ++i_;
      return any_text();
    }
    return fail();
  }

  Piece any_text() {
    Piece piece;
    piece.text = "(?s:.*)";
    return piece;
  }

  Piece group() {
    ++i_;
    enum { Plain, Ahead, Behind, Negative } kind = Plain;
    if (at("?(")) {
      i_ += 2;
      return conditional();
    }
    if (at("?")) {
      if (at("?:")) {
        i_ += 2;
      } else if (at("?=") || at("?<=")) {
        kind = at("?=") ? Ahead : Behind;
        i_ += kind == Ahead ? 2 : 3;
      } else if (at("?!") || at("?<!")) {
        i_ += at("?!") ? 2 : 3;
        kind = Negative;
      } else if (at("?<") || at("?P<")) {
        i_ += at("?<") ? 2 : 3;
        if (!group_name('>')) return fail();
      } else if (at("?'")) {
        i_ += 2;
        if (!group_name('\'')) return fail();
      } else {
        return fail();
      }
    } else if (at("*")) {
      return fail();
    }
    const std::size_t body = i_;
    ++depth_;
    Piece inner = alternation();
    --depth_;
    if (failed_) return {};
    if (!at(")")) return fail();
    const bool empty = i_ == body;
    ++i_;
    if (kind == Plain) {
      if (writing_) inner.text = "(?:" + inner.text + ")";
      return inner;
    }
    // A lookaround consumes nothing; a positive one holds where its body
    // matches, reading the subject, so the subject holds what that needs.
    Piece dropped;
    dropped.assertion = true;
    if (kind == Negative) {
      dropped.never = empty;  // `(?!)` never holds
      return dropped;
    }
    dropped.never = inner.never;
    dropped.needs = std::move(inner.needs);
    if (kind == Ahead && writing_) dropped.ahead = "(?:" + inner.text + ")";
    return dropped;
  }

  // The one conditional group the translation writes, `(?(N)B)` or
  // `(?(<name>)B)` around a repeated back reference, just past `(?(`: B
  // matches when the group took part, nothing otherwise, so it reads as
  // `(?:B)?`. Any other condition, or a second branch, is not read.
  Piece conditional() {
    const std::size_t start = i_;
    while (i_ < t_.size() && text::is_ascii_digit(t_[i_])) ++i_;
    if (i_ == start) {
      if (!at("<")) return fail();
      ++i_;
      if (!group_name('>')) return fail();
    }
    if (!at(")")) return fail();
    ++i_;
    ++depth_;
    Piece body = sequence();
    --depth_;
    if (failed_ || !at(")")) return fail();
    ++i_;
    Piece optional;
    if (writing_) optional.text = "(?:" + body.text + ")?";
    return optional;
  }

  // One member of a class at i_: its code point, or nothing for a set
  // (`\d`, `\p{..}`, ...), which sets `has_set`.
  std::optional<char32_t> class_member(bool& has_set) {
    const char c = t_[i_];
    if (c == '[') {  // a POSIX class, or a bracket the translation would have escaped
      fail();
      return std::nullopt;
    }
    if (c != '\\') return character();
    if (++i_ >= t_.size()) {
      fail();
      return std::nullopt;
    }
    const char e = t_[i_];
    const auto byte = static_cast<unsigned char>(e);
    if (byte >= 0x80) return character();  // a character past ASCII stands for itself
    ++i_;
    if (!text::is_ascii_alphanumeric(e)) return static_cast<char32_t>(byte);
    if (auto cp = control_character(e)) return cp;
    if (e == 'b') return 0x08;  // a backspace, in a class
    if (e == 'x') {
      if (auto cp = braced_code_point()) return cp;
    } else if (names_a_set(e) && set_escape(e)) {
      has_set = true;
      return std::nullopt;
    }
    fail();
    return std::nullopt;
  }

  Piece char_class() {
    const std::size_t start = i_++;
    const bool negated = at("^");
    if (negated) ++i_;
    std::vector<Range> ranges;
    bool has_set = false;
    for (bool first = true;; first = false) {
      if (!more()) return fail();
      if (t_[i_] == ']' && !first) {  // a bracket first in the class is a member
        ++i_;
        break;
      }
      auto from = class_member(has_set);
      if (failed_) return {};
      const bool hyphen = i_ + 1 < t_.size() && t_[i_] == '-' && t_[i_ + 1] != ']';
      if (!from) {  // a set
        if (hyphen) return fail();  // PCRE2 refuses a range from a set
        continue;
      }
      if (!hyphen) {
        ranges.push_back({*from, *from});
        continue;
      }
      ++i_;
      auto to = class_member(has_set);
      if (failed_ || !to || *to < *from) return fail();
      ranges.push_back({*from, *to});
      if (i_ + 1 < t_.size() && t_[i_] == '-' && t_[i_ + 1] != ']') return fail();  // a hyphen right after a range
    }
    if (has_set) return set(t_.substr(start, i_ - start));
    Piece piece;
    if (!negated && ranges.size() == 1 && ranges[0].first == ranges[0].last) piece.needs = {ranges[0].first};
    piece.least = 1;
    if (writing_) piece.text = class_text(ranges, negated);
    return piece;
  }

  // A set PCRE2 and RE2 might read apart: its ASCII members as PCRE2 finds
  // them, and every character past ASCII.
  Piece set(std::string_view written) {
    Piece piece;
    piece.least = 1;
    if (!writing_) return piece;
    auto known = sets_.find(written);
    if (known == sets_.end()) {
      auto members = ascii_members(written);
      if (!members) return fail();
      std::vector<Range> ranges;
      for (char32_t c = 0; c < 128; ++c) {
        if (!(*members)[c]) continue;
        if (!ranges.empty() && ranges.back().last + 1 == c) ranges.back().last = c;
        else ranges.push_back({c, c});
      }
      ranges.push_back({0x80, kLastCodePoint});
      known = sets_.emplace(written, class_text(ranges, false)).first;
    }
    piece.text = known->second;
    return piece;
  }

  std::string_view t_;
  std::size_t i_ = 0;
  unsigned depth_ = 0;  // groups open around i_
  bool failed_ = false;
  bool writing_;
  unsigned largest_count_;
  std::map<std::string_view, std::string, std::less<>> sets_;
};

}  // namespace

std::optional<MatchNeeds> match_needs(std::string_view translated) {
  auto whole = Reader(translated, false, 0).run();
  if (!whole) return std::nullopt;
  MatchNeeds needs;
  needs.never = whole->never;
  needs.least_length = whole->least;
  // Characters other than letters and digits first: they tend to be rarer.
  std::stable_partition(whole->needs.begin(), whole->needs.end(),
                        [](char32_t c) { return c >= 0x80 || !text::is_ascii_alphanumeric(static_cast<char>(c)); });
  for (char32_t c : whole->needs) {
    if (needs.characters.size() == kNeededCharacters) break;
    text::append_utf8(needs.characters.emplace_back(), c);
  }
  return needs;
}

std::optional<std::string> wider_pattern(std::string_view translated, unsigned largest_count) {
  auto whole = Reader(translated, true, largest_count).run();
  if (!whole || whole->never) return std::nullopt;
  return std::move(whole->text);
}

}  // namespace qm::jsonschema
