#include "platform/jsonschema/regex_translate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <fmt/format.h>

#include "platform/text/ascii.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::jsonschema {

namespace {

// ECMA-262 WhiteSpace and LineTerminator, the set of \s.
constexpr std::string_view kSpaceSet =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// The other sets' escapes inside a class, written out as ranges. PCRE2 reads
// its own \D and \W in a negated class that also holds a Unicode property
// as taking in characters past Latin-1 that the class excludes, and its \S
// is not ECMA-262's; ranges it reads alike everywhere, and a class of them
// stays one item, so a count over it stays one repeated item however large.
constexpr std::string_view kDigitRanges = "0-9";
constexpr std::string_view kNotDigitRanges = "\\x{0}-\\x{2F}\\x{3A}-\\x{10FFFF}";
constexpr std::string_view kWordRanges = "0-9A-Z_a-z";
constexpr std::string_view kNotWordRanges = "\\x{0}-\\x{2F}\\x{3A}-\\x{40}\\x{5B}-\\x{5E}\\x{60}\\x{7B}-\\x{10FFFF}";
constexpr std::string_view kNotSpaceRanges =
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}\\x{200B}-\\x{2027}"
    "\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}\\x{3001}-\\x{FEFE}\\x{FF00}-\\x{10FFFF}";
// `.` without the s flag: anything but a line terminator.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";

// Why a group name is refused.
constexpr std::string_view kNoGroupName =
    "a group name is an identifier (letters, digits, `$` and `_`, not starting with a digit), then `>`";

constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
// The largest count PCRE2 reads; larger ones are written as counts of it.
constexpr std::uint64_t kPcreCount = 65535;
// The largest count read at all (as blocks of kPcreCount, PCRE2 holds about
// three hundred of even the widest set the translation writes).
constexpr std::uint64_t kLargestCount = 10'000'000;

// A name as ECMA-262 reads it, and as PCRE2 is given it.
struct NamePair {
  std::string_view name;
  std::string_view written;
};

// General category long names (and the ECMA-262 aliases) -> PCRE2's short ones.
constexpr std::array<NamePair, 42> kCategories{{
    {"Letter", "L"}, {"Cased_Letter", "L&"}, {"LC", "L&"}, {"Uppercase_Letter", "Lu"},
    {"Lowercase_Letter", "Ll"}, {"Titlecase_Letter", "Lt"}, {"Modifier_Letter", "Lm"},
    {"Other_Letter", "Lo"}, {"Mark", "M"}, {"Combining_Mark", "M"}, {"Nonspacing_Mark", "Mn"},
    {"Spacing_Mark", "Mc"}, {"Enclosing_Mark", "Me"}, {"Number", "N"}, {"Decimal_Number", "Nd"},
    {"digit", "Nd"}, {"Letter_Number", "Nl"}, {"Other_Number", "No"}, {"Punctuation", "P"},
    {"punct", "P"}, {"Connector_Punctuation", "Pc"}, {"Dash_Punctuation", "Pd"},
    {"Open_Punctuation", "Ps"}, {"Close_Punctuation", "Pe"}, {"Initial_Punctuation", "Pi"},
    {"Final_Punctuation", "Pf"}, {"Other_Punctuation", "Po"}, {"Symbol", "S"},
    {"Math_Symbol", "Sm"}, {"Currency_Symbol", "Sc"}, {"Modifier_Symbol", "Sk"},
    {"Other_Symbol", "So"}, {"Separator", "Z"}, {"Space_Separator", "Zs"},
    {"Line_Separator", "Zl"}, {"Paragraph_Separator", "Zp"}, {"Other", "C"}, {"Control", "Cc"},
    {"cntrl", "Cc"}, {"Format", "Cf"}, {"Private_Use", "Co"}, {"Unassigned", "Cn"},
}};

// The general categories' short names, which PCRE2 reads as they stand.
constexpr std::array<std::string_view, 37> kCategoryShortNames{
    "C", "Cc", "Cf", "Cn", "Co", "Cs", "L",  "Ll", "Lm", "Lo", "Lt", "Lu", "M",  "Mc", "Me", "Mn", "N",  "Nd", "Nl",
    "No", "P", "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "S",  "Sc", "Sk", "Sm", "So", "Z",  "Zl", "Zp", "Zs",
};

// A general category as ECMA-262 names it (short or long name, or an
// alias), as PCRE2 writes it; nothing for any other name (PCRE2 would read
// names loosely, and names of its own such as `Xan` or `L&`).
std::optional<std::string_view> category_short_name(std::string_view name) {
  for (const auto& c : kCategories)
    if (c.name == name) return c.written;
  if (name == "Surrogate") return "Cs";
  if (std::find(kCategoryShortNames.begin(), kCategoryShortNames.end(), name) != kCategoryShortNames.end())
    return name;
  return std::nullopt;
}

// The binary properties ECMA-262 reads, under their names and aliases ->
// their long names, which PCRE2 reads alike (but for `Assigned`, which it
// lacks, and `Changes_When_NFKC_Casefolded`, which it refuses).
constexpr std::array<NamePair, 98> kBinaryProperties{{
    {"ASCII", "ASCII"}, {"ASCII_Hex_Digit", "ASCII_Hex_Digit"}, {"AHex", "ASCII_Hex_Digit"},
    {"Alphabetic", "Alphabetic"}, {"Alpha", "Alphabetic"}, {"Any", "Any"}, {"Assigned", "Assigned"},
    {"Bidi_Control", "Bidi_Control"}, {"Bidi_C", "Bidi_Control"}, {"Bidi_Mirrored", "Bidi_Mirrored"},
    {"Bidi_M", "Bidi_Mirrored"}, {"Case_Ignorable", "Case_Ignorable"}, {"CI", "Case_Ignorable"}, {"Cased", "Cased"},
    {"Changes_When_Casefolded", "Changes_When_Casefolded"}, {"CWCF", "Changes_When_Casefolded"},
    {"Changes_When_Casemapped", "Changes_When_Casemapped"}, {"CWCM", "Changes_When_Casemapped"},
    {"Changes_When_Lowercased", "Changes_When_Lowercased"}, {"CWL", "Changes_When_Lowercased"},
    {"Changes_When_NFKC_Casefolded", "Changes_When_NFKC_Casefolded"}, {"CWKCF", "Changes_When_NFKC_Casefolded"},
    {"Changes_When_Titlecased", "Changes_When_Titlecased"}, {"CWT", "Changes_When_Titlecased"},
    {"Changes_When_Uppercased", "Changes_When_Uppercased"}, {"CWU", "Changes_When_Uppercased"}, {"Dash", "Dash"},
    {"Default_Ignorable_Code_Point", "Default_Ignorable_Code_Point"}, {"DI", "Default_Ignorable_Code_Point"},
    {"Deprecated", "Deprecated"}, {"Dep", "Deprecated"}, {"Diacritic", "Diacritic"}, {"Dia", "Diacritic"},
    {"Emoji", "Emoji"}, {"Emoji_Component", "Emoji_Component"}, {"EComp", "Emoji_Component"},
    {"Emoji_Modifier", "Emoji_Modifier"}, {"EMod", "Emoji_Modifier"}, {"Emoji_Modifier_Base", "Emoji_Modifier_Base"},
    {"EBase", "Emoji_Modifier_Base"}, {"Emoji_Presentation", "Emoji_Presentation"}, {"EPres", "Emoji_Presentation"},
    {"Extended_Pictographic", "Extended_Pictographic"}, {"ExtPict", "Extended_Pictographic"},
    {"Extender", "Extender"}, {"Ext", "Extender"}, {"Grapheme_Base", "Grapheme_Base"}, {"Gr_Base", "Grapheme_Base"},
    {"Grapheme_Extend", "Grapheme_Extend"}, {"Gr_Ext", "Grapheme_Extend"}, {"Hex_Digit", "Hex_Digit"},
    {"Hex", "Hex_Digit"}, {"IDS_Binary_Operator", "IDS_Binary_Operator"}, {"IDSB", "IDS_Binary_Operator"},
    {"IDS_Trinary_Operator", "IDS_Trinary_Operator"}, {"IDST", "IDS_Trinary_Operator"},
    {"ID_Continue", "ID_Continue"}, {"IDC", "ID_Continue"}, {"ID_Start", "ID_Start"}, {"IDS", "ID_Start"},
    {"Ideographic", "Ideographic"}, {"Ideo", "Ideographic"}, {"Join_Control", "Join_Control"},
    {"Join_C", "Join_Control"}, {"Logical_Order_Exception", "Logical_Order_Exception"},
    {"LOE", "Logical_Order_Exception"}, {"Lowercase", "Lowercase"}, {"Lower", "Lowercase"}, {"Math", "Math"},
    {"Noncharacter_Code_Point", "Noncharacter_Code_Point"}, {"NChar", "Noncharacter_Code_Point"},
    {"Pattern_Syntax", "Pattern_Syntax"}, {"Pat_Syn", "Pattern_Syntax"},
    {"Pattern_White_Space", "Pattern_White_Space"}, {"Pat_WS", "Pattern_White_Space"},
    {"Quotation_Mark", "Quotation_Mark"}, {"QMark", "Quotation_Mark"}, {"Radical", "Radical"},
    {"Regional_Indicator", "Regional_Indicator"}, {"RI", "Regional_Indicator"},
    {"Sentence_Terminal", "Sentence_Terminal"}, {"STerm", "Sentence_Terminal"}, {"Soft_Dotted", "Soft_Dotted"},
    {"SD", "Soft_Dotted"}, {"Terminal_Punctuation", "Terminal_Punctuation"}, {"Term", "Terminal_Punctuation"},
    {"Unified_Ideograph", "Unified_Ideograph"}, {"UIdeo", "Unified_Ideograph"}, {"Uppercase", "Uppercase"},
    {"Upper", "Uppercase"}, {"Variation_Selector", "Variation_Selector"}, {"VS", "Variation_Selector"},
    {"White_Space", "White_Space"}, {"space", "White_Space"}, {"XID_Continue", "XID_Continue"},
    {"XIDC", "XID_Continue"}, {"XID_Start", "XID_Start"}, {"XIDS", "XID_Start"},
}};

std::optional<std::string_view> binary_property(std::string_view name) {
  for (const auto& p : kBinaryProperties)
    if (p.name == name) return p.written;
  return std::nullopt;
}

bool is_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

bool is_syntax_char(char c) {
  return std::string_view("^$\\.*+?()[]{}|/-").find(c) != std::string_view::npos;
}

// Exactly `n` hex digits at `k` in `text`, `k` past them; nothing, not
// moving, when they do not stand there.
std::optional<std::uint32_t> hex_digits(std::string_view text, std::size_t& k, std::size_t n) {
  if (k + n > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t d = 0; d < n; ++d) {
    const int h = text::ascii_hex_value(text[k + d]);
    if (h < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(h);
  }
  k += n;
  return value;
}

// The code point of a `\u` escape at `k` in `text` (just past `\u`), `k`
// past it: `HHHH`, joining a surrogate pair written as two such escapes, or
// `{H...}`. Nothing, not moving, when no escape stands there; a number
// past kLastCodePoint when the braces hold one.
std::optional<std::uint32_t> unicode_escape_at(std::string_view text, std::size_t& k) {
  if (k < text.size() && text[k] == '{') {
    // The digits as they come, up to what ends them, which must be `}`: an
    // unclosed brace costs no search on to the pattern's end.
    std::size_t close = k + 1;
    std::uint32_t value = 0;
    for (; close < text.size(); ++close) {
      const int h = text::ascii_hex_value(text[close]);
      if (h < 0) break;
      value = std::min<std::uint32_t>(value * 16 + static_cast<std::uint32_t>(h), kLastCodePoint + 1);
    }
    if (close == k + 1 || close >= text.size() || text[close] != '}') return std::nullopt;
    k = close + 1;
    return value;
  }
  auto cp = hex_digits(text, k, 4);
  if (!cp || *cp < 0xD800 || *cp > 0xDBFF || !text.substr(k).starts_with("\\u")) return cp;
  std::size_t low_at = k + 2;
  const auto low = hex_digits(text, low_at, 4);
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return cp;
  k = low_at;
  return 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
}

// Group names and their numbers. Most patterns name a few groups at most,
// looked for one by one; past those, a flat table of slots finds them, as a
// pattern may name tens of thousands, and a table that allocates a node for
// each spends most of its time between them.
class GroupNames {
 public:
  // The number of the group named `name`; 0 for none.
  std::size_t find(std::string_view name) const {
    if (slots_.empty()) {
      for (const Name& held : names_)
        if (spelled(held) == name) return held.number;
      return 0;
    }
    const std::uint64_t slot = slots_[slot_of(name, hash(name))];
    return slot == 0 ? 0 : names_[index(slot)].number;
  }

  // Names group `number` (from 1) `name`, unless a group has the name
  // already; false then.
  bool add(std::string_view name, std::size_t number) {
    if (names_.size() < kListed) {
      if (find(name) != 0) return false;
      names_.push_back(Name{0, text_.size(), name.size(), number});
      text_.append(name);
      return true;
    }
    if (2 * (names_.size() + 1) > slots_.size()) grow();
    const std::size_t hashed = hash(name);
    std::uint64_t& slot = slots_[slot_of(name, hashed)];
    if (slot != 0) return false;
    slot = slot_for(names_.size(), hashed);
    names_.push_back(Name{hashed, text_.size(), name.size(), number});
    text_.append(name);
    return true;
  }

 private:
  static constexpr std::size_t kListed = 8;

  struct Name {
    std::size_t hash;  // once there are slots
    std::size_t at;  // in text_
    std::size_t length;
    std::size_t number;
  };

  // A slot holds one more than the index of a name in its low 40 bits (an
  // index past them would take names_ past 32 TiB) and the top bits of the
  // name's hash above them, so that a probe mostly passes other names
  // without reading them.
  static constexpr int kIndexBits = 40;
  static std::uint64_t slot_for(std::size_t n, std::size_t hashed) {
    return (static_cast<std::uint64_t>(hashed) >> kIndexBits << kIndexBits) | (n + 1);
  }
  static std::size_t index(std::uint64_t slot) { return (slot & ((std::uint64_t{1} << kIndexBits) - 1)) - 1; }

  static std::size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  std::string_view spelled(const Name& name) const { return std::string_view(text_).substr(name.at, name.length); }

  // The slot that holds `name`, or the empty one where it would go.
  std::size_t slot_of(std::string_view name, std::size_t hashed) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = static_cast<std::uint64_t>(hashed) >> kIndexBits;
    for (std::size_t k = hashed & mask;; k = (k + 1) & mask) {
      const std::uint64_t slot = slots_[k];
      if (slot == 0) return k;
      if (slot >> kIndexBits != tag) continue;
      const Name& held = names_[index(slot)];
      if (held.hash == hashed && spelled(held) == name) return k;
    }
  }

  // Twice the slots (the first time, four for each name listed), every
  // name put back.
  void grow() {
    if (slots_.empty())
      for (Name& listed : names_) listed.hash = hash(spelled(listed));
    slots_.assign(std::max<std::size_t>(4 * kListed, 2 * slots_.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t n = 0; n < names_.size(); ++n) {
      std::size_t k = names_[n].hash & mask;
      while (slots_[k] != 0) k = (k + 1) & mask;
      slots_[k] = slot_for(n, names_[n].hash);
    }
  }

  std::string text_;  // the names, one after another
  std::vector<Name> names_;
  // None while the names are listed; then a power of two of them, at most
  // half used, each empty (0) or holding a name.
  std::vector<std::uint64_t> slots_;
};

// What one walk over a whole pattern finds of its capturing groups: how
// many there are, so that `\N` can be told for a back reference (N at most
// their number) before the groups it names are read; whether any is named,
// when ECMA-262 reads `\k` only as a reference; and the number of the first
// group of each name, for a reference to one not yet met.
struct Survey {
  std::size_t groups = 0;
  bool named = false;
  GroupNames names;
};

class Translator {
 public:
  explicit Translator(std::string_view p) : p_(p) {}

  std::expected<std::string, std::string> run() {
    while (i_ < p_.size()) {
      const char c = p_[i_];
      bool done = true;
      // Where the item read next starts, should it be one.
      const std::size_t item_at = out_.size();
      switch (c) {
        case '\\': done = escape_item(); break;
        case '[':
          if (auto e = char_class(); !e) return std::unexpected(e.error());
          last_ = Last::Item;
          break;
        case '.': out_.append(kDot); ++i_; last_ = Last::Item; break;
        case '(': done = open_group(); break;
        case ')': close_group(); break;
        case '|': out_.push_back(c); ++i_; last_ = Last::Nothing; break;
        case '^': case '$': out_.push_back(c); ++i_; last_ = Last::Assertion; break;
        case '*': case '+': case '?': done = quantifier(1, nullptr); break;
        case '{':
          if (auto counted = count()) {
            done = quantifier(counted->length, &*counted);
          } else {
            out_.append("\\{");  // a brace that starts no count is itself
            ++i_;
            last_ = Last::Item;
          }
          break;
        default: copy_char(out_); last_ = Last::Item; break;
      }
      if (last_ == Last::Item) item_at_ = item_at;
      if (!done) return std::unexpected(std::move(error_));
    }
    return std::move(out_);
  }

 private:
  // What the text written last was, for what may follow it: a quantifier
  // only follows an item (a character, a set, a group, or a lookahead, which
  // ECMA-262 lets a count follow), never nothing, an assertion or another
  // quantifier. PCRE2 reads `a*+` and `a{2}+` as possessive and repeats
  // assertions; no ECMAScript reading has either.
  // A single item (one character, a set, or what is written as one) starts
  // at `item_at_` in out_; a back reference is one that `reference_` tells
  // of. A back reference inside its own group, which always matches the
  // empty string, is written as nothing, and so is any count of it.
  enum class Last { Nothing, Item, Group, Lookahead, Reference, Vanished, Assertion, Quantifier };
  // A group being read, as `open_groups_` holds it.
  enum class Group : char { Plain = 'p', Capturing = 'c', Named = 'n', Lookahead = 'a', Lookbehind = 'b' };
  // A group name as read: its length in the pattern, up to the `>` that
  // ends it, and the name it spells (its escapes read).
  struct ReadName {
    std::size_t length;
    std::string name;
  };
  // What an escape or a member of a class stands for: one character (a
  // lone surrogate among them), a set of them (or, outside a class, an
  // assertion), a Unicode property, or bytes that are no UTF-8 (which PCRE2
  // refuses).
  struct Member {
    enum Kind { Character, Set, Property, Invalid } kind;
    std::uint32_t code = 0;  // for a Character
    static Member character(std::uint32_t cp) { return {Character, cp}; }
    static Member set() { return {Set}; }
  };
  // A count as read: its length in the pattern, and its numbers as written.
  struct Counted {
    std::size_t length;
    std::string_view low;
    std::string_view high;  // empty for `{n}` and `{n,}`
    bool comma;
  };
  // The back reference written last, at `at` in out_, to group `group`.
  struct BackReference {
    std::size_t at = 0;
    std::size_t group = 0;
  };

  // The survey, walked when first asked for.
  const Survey& survey() {
    if (!survey_) {
      Survey& found = survey_.emplace();
      for_each_group([&](std::string_view opening) {
        ++found.groups;
        if (!opening.starts_with("(?<")) return false;
        found.named = true;
        if (auto read = read_name(opening.substr(3))) found.names.add(read->name, found.groups);
        return false;
      });
    }
    return *survey_;
  }

  // Calls `each` with the text from each capturing group's `(` on, in
  // order (classes and escapes skipped, as the translation reads them),
  // until it returns true.
  template <typename Each>
  void for_each_group(Each each) const {
    bool in_class = false;
    for (std::size_t k = 0; k < p_.size(); ++k) {
      const char c = p_[k];
      if (c == '\\') { ++k; continue; }
      if (in_class) { in_class = c != ']'; continue; }
      if (c == '[') in_class = true;
      if (c != '(') continue;
      const std::string_view at = p_.substr(k);
      const bool capturing =
          !at.starts_with("(?") || (at.starts_with("(?<") && !at.starts_with("(?<=") && !at.starts_with("(?<!"));
      if (capturing && each(at)) return;
    }
  }

  // A group's opening at i_. Only the groups of ECMA-262 pass: the rest of
  // PCRE2's `(?` syntax (option settings, atomic groups, comments, branch
  // resets, calls, conditions) is refused rather than given PCRE2's meaning.
  bool open_group() {
    const std::string_view at = p_.substr(i_);
    Group kind = Group::Capturing;
    std::size_t length = 1;
    if (!at.starts_with("(?")) {
      // a capturing group
    } else if (at.starts_with("(?:")) {
      kind = Group::Plain;
      length = 3;
    } else if (at.starts_with("(?=") || at.starts_with("(?!")) {
      kind = Group::Lookahead;
      length = 3;
    } else if (at.starts_with("(?<=") || at.starts_with("(?<!")) {
      kind = Group::Lookbehind;
      length = 4;
    } else if (at.starts_with("(?<")) {
      auto name = read_name(at.substr(3));
      if (!name) return fail(std::string(kNoGroupName));
      if (!names_.add(name->name, groups_seen_ + 1))
        return fail(fmt::format("two groups are named `{}`", name->name));
      kind = Group::Named;
      length = 3 + name->length + 1;
    } else if (at.starts_with("(?")) {
      const std::size_t shown = 2 + (at.size() > 2 ? text::decode_utf8(at, 2).length : 0);
      return fail(fmt::format("`{}` starts no group of ECMAScript syntax", at.substr(0, shown)));
    }
    // A named group is written as a plain capturing one, numbered alike:
    // references name it by its number, so PCRE2 never reads a name (it
    // would refuse `$`, and names past 32 characters).
    out_.append(kind == Group::Named ? at.substr(0, 1) : at.substr(0, length));
    i_ += length;
    open_groups_.push_back(static_cast<char>(kind));
    if (kind == Group::Capturing || kind == Group::Named) {
      ++groups_seen_;  // PCRE2 refuses more groups than a char16_t counts
      open_captures_.push_back(static_cast<char16_t>(std::min<std::size_t>(groups_seen_, 0xFFFF)));
    }
    last_ = Last::Nothing;
    return true;
  }

  void close_group() {
    out_.push_back(')');
    ++i_;
    // An unmatched parenthesis is left for PCRE2 to refuse.
    const Group kind = open_groups_.empty() ? Group::Plain : static_cast<Group>(open_groups_.back());
    if (!open_groups_.empty()) open_groups_.pop_back();
    if ((kind == Group::Capturing || kind == Group::Named) && !open_captures_.empty()) open_captures_.pop_back();
    last_ = kind == Group::Lookbehind ? Last::Assertion : kind == Group::Lookahead ? Last::Lookahead : Last::Group;
  }

  // A quantifier of `length` characters at i_ (a count, when `counted`
  // says how to write it), and a lazy `?` after it. A repeated back
  // reference is written as a condition on its group, `(?(N)\g{N}+)`:
  // PCRE2's JIT fails a back reference to a group that has not taken part
  // when it repeats it at least once, where the interpreter and ECMA-262
  // match the empty string; so its repetition runs only when the group has
  // taken part.
  bool quantifier(std::size_t length, const Counted* counted) {
    if (last_ == Last::Nothing || last_ == Last::Assertion || last_ == Last::Quantifier) {
      return fail(fmt::format("nothing to repeat: the quantifier `{}` follows {}", p_.substr(i_, length),
                                         last_ == Last::Nothing      ? "no item"
                                         : last_ == Last::Assertion  ? "an assertion"
                                                                     : "another quantifier"));
    }
    std::uint64_t low = 0;
    std::optional<std::uint64_t> high;  // none: no bound
    bool large = false;
    if (counted) {
      low = count_number(counted->low);
      if (!counted->comma) high = low;
      else if (!counted->high.empty()) high = count_number(counted->high);
      if (high && *high < low) return fail("numbers out of order in {} quantifier");
      if (low > kLargestCount || (high && *high > kLargestCount)) {
        return fail(fmt::format("the count `{}` is too large: a count is at most {}", p_.substr(i_, length),
                                kLargestCount));
      }
      large = low > kPcreCount || (high && *high > kPcreCount);
    }
    const std::size_t at = i_;
    const bool lazy = i_ + length < p_.size() && p_[i_ + length] == '?';
    i_ += length + (lazy ? 1 : 0);
    const Last repeated = last_;
    last_ = Last::Quantifier;
    if (repeated == Last::Vanished) return true;  // nothing, repeated
    if (counted && repeated == Last::Lookahead) {
      // A lookahead holds alike however often it is tried at one place, so
      // a count on it means once, optionally, or never. PCRE2 repeats an
      // assertion at most once but copies it for each time a count asks,
      // and refuses a pattern so grown.
      out_.append(low > 0 ? "{1}" : high == 0 ? "{0}" : "{0,1}");
      if (lazy) out_.push_back('?');
      return true;
    }
    if (large) return large_count(p_.substr(at, length), repeated, low, high, lazy);
    const bool reference = repeated == Last::Reference;
    if (reference) out_.insert(reference_.at, condition(reference_.group));
    if (counted) {
      out_.push_back('{');
      out_.append(counted->low);
      if (counted->comma) out_.push_back(',');
      out_.append(counted->high);
      out_.push_back('}');
      if (lazy) out_.push_back('?');
    } else {
      out_.append(p_.data() + at, i_ - at);  // `*`, `+` or `?`, and a lazy `?`
    }
    if (reference) out_.push_back(')');
    return true;
  }

  // The count `shown` on what was written last (`repeated`), `low` to
  // `high` times, some past PCRE2's largest count.
  bool large_count(std::string_view shown, Last repeated, std::uint64_t low, std::optional<std::uint64_t> high,
                   bool lazy) {
    if (repeated == Last::Group)
      return fail(fmt::format("the count `{}` is too large: a group repeats at most {} times", shown, kPcreCount));
    const bool reference = repeated == Last::Reference;
    const std::size_t at = reference ? reference_.at : item_at_;
    const std::string item = out_.substr(at);
    out_.resize(at);
    if (reference) out_.append(condition(reference_.group));
    write_large_count(out_, item, low, high, lazy);
    if (reference) out_.push_back(')');
    return true;
  }

  // `before`, the group number `group`, then `after`, in one append.
  static void append_group(std::string& out, std::string_view before, std::size_t group, char after) {
    char text[32];
    char* end = std::copy(before.begin(), before.end(), text);
    end = std::to_chars(end, text + sizeof text - 1, group).ptr;
    *end++ = after;
    out.append(text, static_cast<std::size_t>(end - text));
  }

  // `(?(N)`, which opens what runs only when group N has taken part.
  static std::string condition(std::size_t group) {
    std::string opening;
    append_group(opening, "(?(", group, ')');
    return opening;
  }

  // A count's number; any number past kLargestCount reads as one more.
  static std::uint64_t count_number(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char d : digits) {
      value = value * 10 + static_cast<std::uint64_t>(d - '0');
      if (value > kLargestCount) return kLargestCount + 1;
    }
    return value;
  }

  // `item` (one character, a set or a back reference, which PCRE2 repeats
  // in place) repeated `low` to `high` times, for counts past PCRE2's
  // largest, as counts of blocks of at most that many (PCRE2 copies a
  // repeated group once for each time, so the blocks are few). Each block
  // holds a fixed number of repetitions but the last, so that the ways to
  // split a number among them stay as few as the number.
  static void write_large_count(std::string& out, std::string_view item, std::uint64_t low,
                                std::optional<std::uint64_t> high, bool lazy) {
    const std::string_view lazily = lazy ? "?" : "";
    auto exactly = [&](std::string& into, std::uint64_t times) {
      const std::uint64_t blocks = times / kPcreCount;
      const std::uint64_t rest = times % kPcreCount;
      if (blocks > 1) into.append("(?:");
      if (blocks > 0) into.append(fmt::format("{}{{{}}}", item, kPcreCount));
      if (blocks > 1) into.append(fmt::format("){{{}}}", blocks));
      if (rest > 0) into.append(fmt::format("{}{{{}}}", item, rest));
    };
    exactly(out, low);
    if (!high) {
      out.append(fmt::format("{}*{}", item, lazily));
      return;
    }
    const std::uint64_t more = *high - low;
    if (more <= kPcreCount) {
      if (more > 0) out.append(fmt::format("{}{{0,{}}}{}", item, more, lazily));
      return;
    }
    // Up to `more` further: fewer than all the whole blocks and up to a
    // block besides, or all of them and up to the rest.
    const std::uint64_t blocks = more / kPcreCount;
    const std::uint64_t rest = more % kPcreCount;
    std::string fewer;
    if (blocks > 1) fewer.append(fmt::format("(?:{}{{{}}}){{0,{}}}{}", item, kPcreCount, blocks - 1, lazily));
    fewer.append(fmt::format("{}{{0,{}}}{}", item, kPcreCount, lazily));
    if (rest == 0) {
      out.append(fewer);
      return;
    }
    std::string all;
    exactly(all, blocks * kPcreCount);
    all.append(fmt::format("{}{{0,{}}}{}", item, rest, lazily));
    out.append(fmt::format("(?:{}|{})", lazy ? fewer : all, lazy ? all : fewer));
  }

  // An escape at i_ outside a class: a back reference, an assertion, or
  // an item (see `escape`).
  bool escape_item() {
    const std::size_t at = out_.size();
    if (auto group = back_reference()) {
      if (*group == 0) return false;  // refused
      if (is_open(*group)) {
        // Inside the group it names, a back reference meets that group
        // before it has taken part (ECMA-262 clears a group's capture each
        // time a count repeats it), so it matches the empty string, where
        // PCRE2 would match the text of the group's last repetition.
        last_ = Last::Vanished;
        return true;
      }
      // `\g{N}`, which PCRE2 reads as nothing but a reference (`\10` it
      // reads as octal unless ten groups stand before it).
      append_group(out_, "\\g{", *group, '}');
      reference_ = BackReference{at, *group};
      last_ = Last::Reference;
      return true;
    }
    last_ = Last::Item;
    const bool boundary = i_ + 1 < p_.size() && (p_[i_ + 1] == 'b' || p_[i_ + 1] == 'B');
    if (auto e = escape(out_, false); !e) return fail(std::move(e.error()));
    if (boundary) last_ = Last::Assertion;
    return true;
  }

  bool is_open(std::size_t group) const {
    return std::binary_search(open_captures_.begin(), open_captures_.end(),
                              static_cast<char16_t>(std::min<std::size_t>(group, 0xFFFF)));
  }

  // The group name at the start of `text` (just past `<`), which a `>`
  // ends, as ECMA-262 reads one: an identifier (its first character of
  // ID_Start, `$` or `_`, the rest of ID_Continue, `$`, U+200C or U+200D),
  // any of whose characters may be written as a `\u` escape. Nothing for
  // any other text.
  static std::optional<ReadName> read_name(std::string_view text) {
    // Most names are ASCII letters, digits, `_` and `$`, as they stand.
    std::size_t plain = 0;
    while (plain < text.size() && (text::is_ascii_alphanumeric(text[plain]) || text[plain] == '_' || text[plain] == '$'))
      ++plain;
    if (plain > 0 && plain < text.size() && text[plain] == '>' && !text::is_ascii_digit(text[0]))
      return ReadName{plain, std::string(text.substr(0, plain))};
    ReadName read{0, {}};
    while (read.length < text.size() && text[read.length] != '>') {
      std::uint32_t cp = 0;
      if (text[read.length] == '\\') {
        std::size_t k = read.length + 1;
        if (k >= text.size() || text[k] != 'u') return std::nullopt;
        ++k;
        const auto escaped = unicode_escape_at(text, k);
        if (!escaped || *escaped > kLastCodePoint) return std::nullopt;
        cp = *escaped;
        read.length = k;
      } else {
        const text::Decoded d = text::decode_utf8(text, read.length);
        if (!d.valid) return std::nullopt;
        cp = static_cast<std::uint32_t>(d.code);
        read.length += d.length;
      }
      const bool first = read.name.empty();
      const bool allowed = cp == '$' || (first ? cp == '_' || text::is_id_start(cp)
                                               : cp == 0x200C || cp == 0x200D || text::is_id_continue(cp));
      if (!allowed || is_surrogate(cp)) return std::nullopt;
      text::append_utf8(read.name, cp);
    }
    if (read.name.empty() || read.length >= text.size()) return std::nullopt;
    return read;
  }

  // The number of the group named `name`; 0 for none. A name not yet met
  // is looked for among all the pattern's groups.
  std::size_t named_group(std::string_view name) {
    if (const std::size_t met = names_.find(name)) return met;
    return survey().names.find(name);
  }

  // A back reference at i_ (its backslash): `\N` with N at most the number
  // of groups, or `\k<name>`. The group's number, i_ past it; nothing, not
  // moving, for any other escape (`\N` past the groups is not one); 0 for
  // a `\k<` that names no group, refused.
  std::optional<std::size_t> back_reference() {
    const std::string_view at = p_.substr(i_);
    if (at.starts_with("\\k<")) {
      auto name = read_name(at.substr(3));
      if (!name) {
        fail(std::string(kNoGroupName));
        return 0;
      }
      const std::size_t number = named_group(name->name);
      if (number == 0) fail(fmt::format("no group is named `{}`", name->name));
      i_ += 3 + name->length + 1;
      return number;
    }
    if (at.size() < 2 || at[1] < '1' || at[1] > '9') return std::nullopt;
    std::size_t end = 1;
    std::size_t number = 0;
    while (end < at.size() && text::is_ascii_digit(at[end]) && number <= p_.size()) {
      number = number * 10 + static_cast<std::size_t>(at[end] - '0');
      ++end;
    }
    // A group already opened is there; past those, the pattern is counted.
    if (number > groups_seen_ && number > survey().groups) return std::nullopt;
    i_ += end;
    return number;
  }

  // Copies the character at i_; its code point, when it is valid UTF-8.
  std::optional<std::uint32_t> copy_char(std::string& out) {
    text::Decoded d = text::decode_utf8(p_, i_);
    out.append(p_.substr(i_, d.length));
    i_ += d.length;
    if (!d.valid) return std::nullopt;
    return static_cast<std::uint32_t>(d.code);
  }

  static void code_point(std::string& out, std::uint32_t cp) { out.append(fmt::format("\\x{{{:X}}}", cp)); }

  // \u escapes at i_ (just past `\u`): \uHHHH (joining a surrogate pair
  // written as two such escapes) or \u{H...}, always one code point; false
  // when none stands there. `cp` may be a lone surrogate, which no UTF-8
  // text holds.
  std::expected<bool, std::string> unicode_escape(std::uint32_t& cp) {
    const auto read = unicode_escape_at(p_, i_);
    if (!read) return false;
    if (*read > kLastCodePoint) return std::unexpected(std::string("the escape \\u{...} names no Unicode code point"));
    cp = *read;
    return true;
  }

  std::expected<void, std::string> property(std::string& out, bool negated) {
    if (i_ >= p_.size() || p_[i_] != '{') return std::unexpected(std::string("\\p must be followed by {name}"));
    std::size_t close = p_.find('}', i_);
    if (close == std::string_view::npos) return std::unexpected(std::string("\\p{ is not closed"));
    std::string_view body = p_.substr(i_ + 1, close - i_ - 1);
    i_ = close + 1;
    // Only names ECMA-262 reads, exactly as it spells them, reach PCRE2.
    std::string name;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      std::string_view key = body.substr(0, eq), value = body.substr(eq + 1);
      const bool script = key == "Script" || key == "sc";
      if (key == "General_Category" || key == "gc") {
        auto category = category_short_name(value);
        if (!category) return std::unexpected(fmt::format("unknown general category `{}`", value));
        name = *category;
      } else if (script || key == "Script_Extensions" || key == "scx") {
        if (!text::is_script_name(value)) return std::unexpected(fmt::format("unknown script `{}`", value));
        name = fmt::format("{}:{}", script ? "sc" : "scx", value);
      } else {
        return std::unexpected(fmt::format("unknown Unicode property `{}`", key));
      }
    } else if (auto category = category_short_name(body)) {
      name = *category;
    } else if (auto binary = binary_property(body)) {
      name = *binary;
      if (name == "Assigned") {  // every character but the unassigned ones
        name = "Cn";
        negated = !negated;
      }
    } else {
      return std::unexpected(fmt::format("unknown Unicode property `{}`", body));
    }
    out.append(negated ? "\\P{" : "\\p{");
    out.append(name);
    out.push_back('}');
    return {};
  }

  // One escape at i_ (which holds the backslash), written to `out`; what
  // it stands for (an assertion outside a class stands for no character).
  std::expected<Member, std::string> escape(std::string& out, bool in_class) {
    ++i_;
    if (i_ >= p_.size()) return std::unexpected(std::string("the pattern ends in a lone backslash"));
    char c = p_[i_++];
    switch (c) {
      case 'd': case 'D': case 'w': case 'W':
        if (in_class) {
          out.append(c == 'd' ? kDigitRanges : c == 'D' ? kNotDigitRanges : c == 'w' ? kWordRanges : kNotWordRanges);
        } else {
          out.push_back('\\');
          out.push_back(c);
        }
        return Member::set();
      case 'f': case 'n': case 'r': case 't':
        out.push_back('\\');
        out.push_back(c);
        return Member::character(c == 'f' ? 0x0C : c == 'n' ? 0x0A : c == 'r' ? 0x0D : 0x09);
      case 'b': case 'B':
        if (!in_class) {
          out.push_back('\\');
          out.push_back(c);
          return Member::set();
        }
        if (c == 'b') out.append("\\x{8}"); else out.push_back('B');
        return Member::character(c == 'b' ? 0x08 : 'B');
      case 's':
        if (in_class) out.append(kSpaceSet); else { out.push_back('['); out.append(kSpaceSet); out.push_back(']'); }
        return Member::set();
      case 'S':
        if (in_class) out.append(kNotSpaceRanges); else { out.append("[^"); out.append(kSpaceSet); out.push_back(']'); }
        return Member::set();
      case 'v': out.append("\\x{B}"); return Member::character(0x0B);
      case 'c':
        // A control letter, and in a class a digit or `_` too (`\c1` is
        // U+0011); otherwise the backslash is itself, and the `c` is read
        // next as what it is.
        if (i_ < p_.size() && (text::is_ascii_letter(p_[i_]) ||
                               (in_class && (text::is_ascii_digit(p_[i_]) || p_[i_] == '_')))) {
          const std::uint32_t cp = static_cast<std::uint32_t>(p_[i_++]) % 32;
          code_point(out, cp);
          return Member::character(cp);
        }
        --i_;
        out.append("\\\\");
        return Member::character('\\');
      case 'x': {
        auto v = hex_digits(p_, i_, 2);
        if (!v) { out.push_back('x'); return Member::character('x'); }
        code_point(out, *v);
        return Member::character(*v);
      }
      case 'u': {
        std::uint32_t cp = 0;
        auto read = unicode_escape(cp);
        if (!read) return std::unexpected(read.error());
        if (!*read) { out.push_back('u'); return Member::character('u'); }
        if (is_surrogate(cp)) {
          if (!in_class) out.append("(?!)");
          return Member::character(cp);
        }
        code_point(out, cp);
        return Member::character(cp);
      }
      case 'p': case 'P':
        if (auto e = property(out, c == 'P'); !e) return std::unexpected(e.error());
        return Member{Member::Property};
      case 'k':
        // The letter, unless the pattern names groups: then ECMA-262 reads
        // `\k` only as a reference to one.
        if (survey().named) return std::unexpected(std::string(kNoGroupName));
        out.push_back('k');
        return Member::character('k');
      default: break;
    }
    if (text::is_ascii_digit(c)) {
      // No back reference (those are read before): an octal escape, or
      // the digit `8` or `9`. PCRE2 would read three octal digits (`\400`
      // as U+0100) and, in a class, `\1` as octal where a reference is out.
      const std::uint32_t cp = legacy_octal(c);
      code_point(out, cp);
      return Member::character(cp);
    }
    if (is_syntax_char(c)) {
      out.push_back('\\');
      out.push_back(c);
      return Member::character(static_cast<std::uint32_t>(c));
    }
    // Any other escaped character stands for itself (PCRE2 would read
    // letters such as \a or \e as its own escapes).
    --i_;
    if (static_cast<unsigned char>(c) < 0x80 && !text::is_ascii_alphanumeric(c) && c != '_') {
      out.push_back('\\');
    }
    const auto cp = copy_char(out);
    return cp ? Member::character(*cp) : Member{Member::Invalid};
  }

  // The escape `\` `first` (a digit, i_ past it) as ECMA-262 without the
  // u flag reads it where it is no back reference: `\8` and `\9` are the
  // digit; otherwise an octal escape of up to three digits, at most 0377
  // (`\0` alone is NUL, `\400` is a space and a `0`).
  std::uint32_t legacy_octal(char first) {
    if (first >= '8') return static_cast<std::uint32_t>(first);
    std::uint32_t value = static_cast<std::uint32_t>(first - '0');
    for (int more = first <= '3' ? 2 : 1; more > 0 && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7'; --more)
      value = value * 8 + static_cast<std::uint32_t>(p_[i_++] - '0');
    return value;
  }

  // A brace at i_: a counted quantifier `{n}`, `{n,}` or `{n,m}`, its
  // length and its numbers without leading zeros (which ECMA-262 reads as
  // a number and the linear-time matcher as literal text); nothing when the
  // brace starts no count, and is itself (PCRE2 releases after 10.42 read
  // `{,n}` and `{ n }` as counts, so the caller writes it escaped).
  std::optional<Counted> count() const {
    std::size_t k = i_ + 1;
    auto number = [&]() -> std::optional<std::string_view> {
      std::size_t start = k;
      while (k < p_.size() && text::is_ascii_digit(p_[k])) ++k;
      if (k == start) return std::nullopt;
      std::string_view digits = p_.substr(start, k - start);
      return digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    };
    auto low = number();
    std::optional<std::string_view> high;
    bool comma = false;
    if (low && k < p_.size() && p_[k] == ',') {
      ++k;
      high = number();
      comma = true;
    }
    if (!low || k >= p_.size() || p_[k] != '}') return std::nullopt;
    return Counted{k + 1 - i_, *low, high.value_or(std::string_view()), comma};
  }

  // One member of a class at i_, written to `items`.
  std::expected<Member, std::string> class_atom(std::string& items) {
    char c = p_[i_];
    if (c == '\\') return escape(items, true);
    if (c == '[' || c == ':' || c == '.' || c == '=' || c == '-' || c == '^') {
      // Literal here in ECMA-262. PCRE2 would read `[:`, `[.` or `[=` as a
      // POSIX class, or refuse the class, were they left bare; a bare `-`
      // as a range; and a bare `^` that ends up first in a class written
      // anew (where \S joins the members) as the class's negation.
      items.push_back('\\');
      items.push_back(c);
      ++i_;
      return Member::character(static_cast<std::uint32_t>(c));
    }
    const auto cp = copy_char(items);
    return cp ? Member::character(*cp) : Member{Member::Invalid};
  }

  // A range with a lone surrogate at an end (which PCRE2 cannot write):
  // the characters it holds outside the surrogates, none when it holds only
  // surrogates.
  static void range_around_surrogates(std::string& items, std::uint32_t from, std::uint32_t to) {
    auto write = [&](std::uint32_t low, std::uint32_t high) {
      if (low > high) return;
      code_point(items, low);
      if (high == low) return;
      items.push_back('-');
      code_point(items, high);
    };
    write(from, std::min<std::uint32_t>(to, 0xD7FF));
    write(std::max<std::uint32_t>(from, 0xE000), to);
  }

  // A class at i_ (which holds '['), up to its closing ']'. Only a range
  // between two characters is written with a bare `-`: ECMA-262 without
  // the u flag reads a `-` beside a set (`[+-\d]`, `[\w-.]`) as the
  // character, and every other `-` is written `\-`, so that no set written
  // out as ranges lends PCRE2 an end for a range.
  std::expected<void, std::string> char_class() {
    ++i_;
    bool negated = i_ < p_.size() && p_[i_] == '^';
    if (negated) ++i_;
    // Written in place: `[` or `[^`, then the members, as they are read.
    const std::size_t opened = out_.size();
    out_.append(negated ? "[^" : "[");
    const std::size_t first = out_.size();
    bool closed = false;
    while (i_ < p_.size()) {
      if (p_[i_] == ']') { ++i_; closed = true; break; }
      const std::size_t start = out_.size();
      auto from = class_atom(out_);
      if (!from) return std::unexpected(from.error());
      if (i_ + 1 >= p_.size() || p_[i_] != '-' || p_[i_ + 1] == ']') continue;
      // A property has no place in a range (as with the u flag, which it is read by).
      if (from->kind == Member::Property || from->kind == Member::Invalid)
        return std::unexpected(std::string("invalid range in character class"));
      ++i_;
      const std::size_t hyphen = out_.size();
      out_.push_back('-');
      auto to = class_atom(out_);
      if (!to) return std::unexpected(to.error());
      if (to->kind == Member::Property) return std::unexpected(std::string("invalid range in character class"));
      const bool range = from->kind == Member::Character && to->kind != Member::Set;
      if (!range) {
        out_.insert(hyphen, 1, '\\');  // the character `-`
        continue;
      }
      if (to->kind == Member::Invalid) return std::unexpected(std::string("invalid range in character class"));
      if (from->code > to->code) return std::unexpected(std::string("range out of order in character class"));
      if (is_surrogate(from->code) || is_surrogate(to->code)) {
        out_.resize(start);
        range_around_surrogates(out_, from->code, to->code);
      }
    }
    if (!closed) return std::unexpected(std::string("a character class is not closed"));
    if (out_.size() == first) {
      out_.resize(opened);
      out_.append(negated ? "[\\s\\S]" : "(?!)");  // [^] matches anything, [] nothing
      return {};
    }
    out_.push_back(']');
    return {};
  }

  // Records why the pattern is refused; false, for the caller to return.
  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::string out_;
  std::string error_;
  std::optional<Survey> survey_;
  // The groups being read, innermost last (a few deep in most patterns, so
  // strings that hold them without allocating), and the numbers of the
  // capturing ones among them, which rise, as groups are numbered in the
  // order they open.
  std::string open_groups_;
  std::u16string open_captures_;
  std::size_t groups_seen_ = 0;
  // The named groups met so far, each with its number.
  GroupNames names_;
  std::size_t item_at_ = 0;
  Last last_ = Last::Nothing;
  BackReference reference_;
};

}  // namespace

std::expected<std::string, std::string> translate_ecma_regex(std::string_view pattern) {
  return Translator(pattern).run();
}

}  // namespace qm::jsonschema
