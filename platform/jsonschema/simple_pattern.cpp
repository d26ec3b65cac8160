/*
 * Turns a pattern that starts with `^` into a list of atoms, each a set of ASCII characters with a
 * repeat range, and matches a subject in one forward pass over that list. `SimplePattern::parse`
 * drives `Parser`, which moves one cursor through the pattern, then checks that greedy taking is
 * exact, and last spreads each set into the byte table that `match` reads. An empty optional from
 * `parse` or `match` leaves the answer to the full engine, whereas `false` from `match` is a real
 * answer.
 */
#include "platform/jsonschema/simple_pattern.h"

#include <algorithm>
#include <charconv>

#include "platform/text/ascii.h"

namespace qm::jsonschema {

namespace {

using Set = std::uint64_t[2];

// `c` has to be below 128, or `s[c >> 6]` lies outside the two words; the parser refuses larger
// bytes first. 'a' is 97, so it sets bit 33 of `s[1]`.
void add(Set& s, unsigned char c) { s[c >> 6] |= std::uint64_t{1} << (c & 63); }
void add_range(Set& s, unsigned char from, unsigned char to) {
  for (unsigned c = from; c <= to; ++c) add(s, static_cast<unsigned char>(c));
}
void add_all(Set& s, const Set& other) {
  s[0] |= other[0];
  s[1] |= other[1];
}
void complement(Set& s) {
  s[0] = ~s[0];
  s[1] = ~s[1];
}

// The ASCII sets of \d, \w and \s (ECMA-262 white space within ASCII).
void class_escape(char c, Set& out) {
  // Built apart from `out`, which may already hold other members: in `[a\D]` the complement must
  // turn over the digits alone, not the `a`.
  Set s = {0, 0};
  switch (c | 0x20) {
    case 'd':
      add_range(s, '0', '9');
      break;
    case 'w':
      add_range(s, '0', '9');
      add_range(s, 'a', 'z');
      add_range(s, 'A', 'Z');
      add(s, '_');
      break;
    case 's':
      add_range(s, '\t', '\r');
      add(s, ' ');
      break;
  }
  if (text::is_ascii_upper(c)) complement(s);
  add_all(out, s);
}

bool is_class_escape(char c) { return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S'; }

// A single-character escape that stands for one ASCII character.
std::optional<unsigned char> char_escape(char c) {
  switch (c) {
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 'f':
      return '\f';
    case 'v':
      return '\v';
    default:
      break;
  }
  unsigned char u = static_cast<unsigned char>(c);
  bool punctuation = u > 0x20 && u < 0x7F && !text::is_ascii_alphanumeric(c) && c != '_';
  if (punctuation) return u;
  return std::nullopt;
}

// The 128 bits of `s` as 128 bools, eight at a time.
void spread_bits(const Set& s, bool* out) {
  // Entry `b` holds the bits of `b`, lowest first, so bit order becomes character order. Below,
  // `byte` 9 takes bits 8 to 15 of `s[1]`, the characters 72 to 79.
  static constexpr auto kSpread = [] {
    std::array<std::array<bool, 8>, 256> spread{};
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned bit = 0; bit < 8; ++bit) spread[b][bit] = b >> bit & 1;
    return spread;
  }();
  for (unsigned byte = 0; byte < 16; ++byte) {
    const auto& eight = kSpread[(s[byte / 8] >> (8 * (byte % 8))) & 0xFF];
    std::copy(eight.begin(), eight.end(), out + 8 * byte);
  }
}

bool disjoint(const Set& a, const Set& b) { return (a[0] & b[0]) == 0 && (a[1] & b[1]) == 0; }

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  // Reads one atom at i_ into `set`; false when it is not of the simple kind.
  bool atom(Set& set) {
    // Reads without a bounds check, so the caller must ensure `i_ < p_.size()`, as the loop in
    // `parse` does. Bits are only added to `set`, which has to arrive empty.
    char c = p_[i_++];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c == '.') {
      add_range(set, 0, 127);
      set[0] &= ~((std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r'));
      return true;
    }
    if (c == '[') return char_class(set);
    if (c == '\\') {
      if (i_ >= p_.size()) return false;
      char e = p_[i_++];
      if (is_class_escape(e)) {
        class_escape(e, set);
        return true;
      }
      auto single = char_escape(e);
      if (!single) return false;
      add(set, *single);
      return true;
    }
    // A quantifier with nothing to repeat ends here too: in `a**` the second `*` is read as a new
    // atom and refused.
    if (std::string_view("^$*+?()[]{}|").find(c) != std::string_view::npos) return false;
    add(set, static_cast<unsigned char>(c));
    return true;
  }

  // One class member at i_: a character, or an escape.
  std::optional<unsigned char> class_char(Set& set, bool& was_set) {
    was_set = false;
    char c = p_[i_++];
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c != '\\') {
      if (c == '[') return std::nullopt;
      return static_cast<unsigned char>(c);
    }
    if (i_ >= p_.size()) return std::nullopt;
    char e = p_[i_++];
    if (is_class_escape(e)) {
      class_escape(e, set);
      was_set = true;
      // The 0 is a filler: the members are already in `set`, and the caller has to test `was_set`
      // before using the value.
      return 0;
    }
    return char_escape(e);
  }

  bool char_class(Set& set) {
    bool negated = i_ < p_.size() && p_[i_] == '^';
    if (negated) ++i_;
    Set members = {0, 0};
    bool any = false;
    while (i_ < p_.size() && p_[i_] != ']') {
      bool was_set = false;
      auto from = class_char(members, was_set);
      if (!from) return false;
      any = true;
      // A `-` right before `]` is a plain member: `[a-]` adds `a` now and reads `-` on the next
      // turn.
      const bool hyphen = i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']';
      if (!hyphen) {
        if (!was_set) add(members, *from);
        continue;
      }
      ++i_;
      bool to_set = false;
      auto to = class_char(members, to_set);
      if (!to) return false;
      if (was_set || to_set) {
        // A `-` beside a set forms no range: it and the members on either
        // side are members (`[\d-a-c]` holds `-`, `a` and `c`, not `b`).
        add(members, '-');
        if (!was_set) add(members, *from);
        if (!to_set) add(members, *to);
      } else {
        if (*to < *from) return false;
        add_range(members, *from, *to);
      }
    }
    if (i_ >= p_.size() || !any) return false;
    ++i_;  // ']'
    if (negated) complement(members);
    add_all(set, members);
    return true;
  }

  bool number(std::uint32_t& out) {
    const char* begin = p_.data() + i_;
    auto [end, ec] = std::from_chars(begin, p_.data() + p_.size(), out);
    if (ec != std::errc() || end == begin) return false;
    i_ += static_cast<std::size_t>(end - begin);
    return true;
  }

  // The quantifier at i_, if any.
  bool quantifier(std::uint32_t& min, std::uint32_t& max) {
    min = max = 1;
    if (i_ >= p_.size()) return true;
    char c = p_[i_];
    if (c == '*') {
      min = 0;
      max = UINT32_MAX;
      ++i_;
    } else if (c == '+') {
      min = 1;
      max = UINT32_MAX;
      ++i_;
    } else if (c == '?') {
      min = 0;
      max = 1;
      ++i_;
    } else if (c == '{') {
      ++i_;
      if (!number(min)) return false;
      max = min;
      if (i_ < p_.size() && p_[i_] == ',') {
        ++i_;
        max = UINT32_MAX;
        if (i_ < p_.size() && p_[i_] != '}' && !number(max)) return false;
      }
      if (i_ >= p_.size() || p_[i_] != '}' || max < min) return false;
      ++i_;
    } else {
      return true;
    }
    // A lazy quantifier asks for the shortest match: not this fast path.
    return !(i_ < p_.size() && p_[i_] == '?');
  }

  std::string_view p_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<SimplePattern> SimplePattern::parse(std::string_view pattern) {
  if (!pattern.starts_with('^')) return std::nullopt;
  SimplePattern out;
  // A final `\$` is a literal dollar, not an anchor. With `\\$` the `$` also stays in, and the
  // atom parser then refuses the pattern.
  if (pattern.size() > 1 && pattern.back() == '$' && pattern[pattern.size() - 2] != '\\') {
    out.anchored_end_ = true;
    pattern.remove_suffix(1);
  }
  Parser parser(pattern);
  parser.i_ = 1;
  while (parser.i_ < pattern.size()) {
    Atom atom;
    if (!parser.atom(atom.set) || !parser.quantifier(atom.min, atom.max)) return std::nullopt;
    out.atoms_.push_back(atom);
  }
  // Greedy is exact when what a variable atom leaves behind could not be
  // taken by the atoms after it, up to and including the next mandatory one.
  for (std::size_t i = 0; i < out.atoms_.size(); ++i) {
    const Atom& a = out.atoms_[i];
    // A fixed count leaves no choice, so overlap with later atoms does no harm. `^[a-z]+[0-9]x$`
    // passes because the digit must come first; `^[a-z]+[0-9]?x$` is refused, as the digit may be
    // absent and `x` lies in `[a-z]`.
    if (a.min == a.max) continue;
    for (std::size_t j = i + 1; j < out.atoms_.size(); ++j) {
      if (!disjoint(a.set, out.atoms_[j].set)) return std::nullopt;
      if (out.atoms_[j].min > 0) break;
    }
  }
  for (Atom& atom : out.atoms_) spread_bits(atom.set, atom.takes.data());
  return out;
}

std::optional<bool> SimplePattern::match(std::string_view subject) const {
  const auto* s = reinterpret_cast<const unsigned char*>(subject.data());
  std::size_t n = subject.size(), pos = 0;
  for (const Atom& atom : atoms_) {
    // Comparing `n - pos` with the maximum first keeps `pos + atom.max` from running past `n` or
    // overflowing.
    std::size_t start = pos, limit = n - pos > atom.max ? pos + atom.max : n;
    while (pos < limit && atom.takes[s[pos]]) ++pos;
    // `takes` is false from 0x80 up, yet `.` or a negated class might take such a character. This
    // test must precede the minimum test, which could otherwise answer false too early.
    if (pos < limit && s[pos] >= 0x80) return std::nullopt;
    if (pos - start < atom.min) return false;
  }
  if (!anchored_end_) return true;
  if (pos < n && s[pos] >= 0x80) return std::nullopt;
  return pos == n;
}

}  // namespace qm::jsonschema
