#include "platform/jsonschema/regex_translate.h"

#include <array>
#include <cstdint>
#include <fmt/format.h>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::jsonschema {

namespace {

// ECMA-262 WhiteSpace and LineTerminator, the set of \s.
constexpr std::string_view kSpaceSet =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// `.` without the s flag: anything but a line terminator.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";

struct NamePair {
  std::string_view long_name;
  std::string_view short_name;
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

std::string_view category_short_name(std::string_view name) {
  for (const auto& c : kCategories)
    if (c.long_name == name) return c.short_name;
  if (name == "Surrogate") return "Cs";
  return name;
}

bool is_syntax_char(char c) {
  return std::string_view("^$\\.*+?()[]{}|/-").find(c) != std::string_view::npos;
}

class Translator {
 public:
  explicit Translator(std::string_view p) : p_(p) {}

  std::expected<std::string, std::string> run() {
    while (i_ < p_.size()) {
      char c = p_[i_];
      if (c == '\\') {
        if (auto e = escape(out_, false); !e) return std::unexpected(e.error());
      } else if (c == '[') {
        if (auto e = char_class(); !e) return std::unexpected(e.error());
      } else if (c == '.') {
        out_.append(kDot);
        ++i_;
      } else {
        copy_char(out_);
      }
    }
    return std::move(out_);
  }

 private:
  void copy_char(std::string& out) {
    std::size_t n = text::decode_utf8(p_, i_).length;
    out.append(p_.substr(i_, n));
    i_ += n;
  }

  static void code_point(std::string& out, std::uint32_t cp) { out.append(fmt::format("\\x{{{:X}}}", cp)); }

  // Reads exactly `n` hex digits at i_ (not consuming on failure).
  bool hex_digits(std::size_t n, std::uint32_t& value) {
    if (i_ + n > p_.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < n; ++k) {
      int h = text::ascii_hex_value(p_[i_ + k]);
      if (h < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(h);
    }
    i_ += n;
    return true;
  }

  // \u escapes: \uHHHH (joining a surrogate pair written as two escapes) or
  // \u{H...}. Sets `cp` to 0xFFFFFFFF for a lone surrogate, which UTF text
  // cannot hold.
  std::expected<bool, std::string> unicode_escape(std::uint32_t& cp) {
    if (i_ < p_.size() && p_[i_] == '{') {
      std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos || close == i_ + 1) return false;
      std::uint32_t v = 0;
      for (std::size_t k = i_ + 1; k < close; ++k) {
        int h = text::ascii_hex_value(p_[k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(h);
        if (v > 0x10FFFF) return std::unexpected(std::string("the escape \\u{...} names no Unicode code point"));
      }
      i_ = close + 1;
      cp = v;
    } else if (!hex_digits(4, cp)) {
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && p_.substr(i_).starts_with("\\u")) {
      std::size_t save = i_;
      i_ += 2;
      std::uint32_t low = 0;
      if (hex_digits(4, low) && low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        return true;
      }
      i_ = save;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFFFFFF;
    return true;
  }

  std::expected<void, std::string> property(std::string& out, bool negated) {
    if (i_ >= p_.size() || p_[i_] != '{') return std::unexpected(std::string("\\p must be followed by {name}"));
    std::size_t close = p_.find('}', i_);
    if (close == std::string_view::npos) return std::unexpected(std::string("\\p{ is not closed"));
    std::string_view body = p_.substr(i_ + 1, close - i_ - 1);
    i_ = close + 1;
    std::string name;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      std::string_view key = body.substr(0, eq), value = body.substr(eq + 1);
      if (key == "General_Category" || key == "gc") name = category_short_name(value);
      else if (key == "Script" || key == "sc") name = fmt::format("sc:{}", value);
      else if (key == "Script_Extensions" || key == "scx") name = fmt::format("scx:{}", value);
      else return std::unexpected(fmt::format("unknown Unicode property `{}`", key));
    } else {
      name = category_short_name(body);
    }
    out.append(negated ? "\\P{" : "\\p{");
    out.append(name);
    out.push_back('}');
    return {};
  }

  // One escape at i_ (which holds the backslash). In a class, \s and \S are
  // left to the caller through `space_`.
  std::expected<void, std::string> escape(std::string& out, bool in_class) {
    ++i_;
    if (i_ >= p_.size()) return std::unexpected(std::string("the pattern ends in a lone backslash"));
    char c = p_[i_++];
    switch (c) {
      case 'd': case 'D': case 'w': case 'W': case 'f': case 'n': case 'r': case 't':
        out.push_back('\\');
        out.push_back(c);
        return {};
      case 'b': case 'B':
        if (in_class) {
          if (c == 'b') out.append("\\x{8}"); else out.push_back('B');
        } else {
          out.push_back('\\');
          out.push_back(c);
        }
        return {};
      case 's':
        if (in_class) out.append(kSpaceSet); else { out.push_back('['); out.append(kSpaceSet); out.push_back(']'); }
        return {};
      case 'S':
        if (in_class) not_space_ = true; else { out.append("[^"); out.append(kSpaceSet); out.push_back(']'); }
        return {};
      case 'v': out.append("\\x{B}"); return {};
      case '0':
        if (i_ < p_.size() && text::is_ascii_digit(p_[i_])) break;  // not \0: fall to the generic case
        out.append("\\x{0}");
        return {};
      case 'c':
        if (i_ < p_.size() && text::is_ascii_letter(p_[i_])) {
          code_point(out, static_cast<std::uint32_t>(p_[i_++]) % 32);
        } else {
          out.append("\\\\c");  // no control letter follows: a backslash and a `c`
        }
        return {};
      case 'x': {
        std::uint32_t v = 0;
        if (hex_digits(2, v)) code_point(out, v); else out.push_back('x');
        return {};
      }
      case 'u': {
        std::uint32_t cp = 0;
        auto read = unicode_escape(cp);
        if (!read) return std::unexpected(read.error());
        if (!*read) { out.push_back('u'); return {}; }
        if (cp == 0xFFFFFFFF) {
          // A lone surrogate matches nothing in UTF-8 text.
          if (!in_class) out.append("(?!)");
          return {};
        }
        code_point(out, cp);
        return {};
      }
      case 'p': case 'P': return property(out, c == 'P');
      case 'k':
        if (i_ < p_.size() && p_[i_] == '<') { out.append("\\k"); return {}; }
        out.push_back('k');
        return {};
      default: break;
    }
    if (text::is_ascii_digit(c)) {  // a back reference (or, in a class, an octal escape)
      out.push_back('\\');
      out.push_back(c);
      return {};
    }
    if (is_syntax_char(c)) {
      out.push_back('\\');
      out.push_back(c);
      return {};
    }
    // Any other escaped character stands for itself (PCRE2 would read
    // letters such as \a or \e as its own escapes).
    --i_;
    if (static_cast<unsigned char>(c) < 0x80 && !text::is_ascii_alphanumeric(c) && c != '_') {
      out.push_back('\\');
    }
    copy_char(out);
    return {};
  }

  // A class at i_ (which holds '['), up to its closing ']'.
  std::expected<void, std::string> char_class() {
    ++i_;
    bool negated = i_ < p_.size() && p_[i_] == '^';
    if (negated) ++i_;
    std::string items;
    not_space_ = false;
    bool closed = false;
    while (i_ < p_.size()) {
      char c = p_[i_];
      if (c == ']') { ++i_; closed = true; break; }
      if (c == '\\') {
        if (auto e = escape(items, true); !e) return e;
      } else if (c == '[') {
        items.append("\\[");  // literal in ECMA-262; PCRE2 would read [: as a POSIX class
        ++i_;
      } else {
        copy_char(items);
      }
    }
    if (!closed) return std::unexpected(std::string("a character class is not closed"));
    if (not_space_) {
      // \S inside a class: the union (or its complement) of two sets, which
      // a single PCRE2 class cannot write.
      std::string others = items.empty() ? std::string("(?!)") : "[" + items + "]";
      if (negated) out_.append(fmt::format("(?:(?!{})[{}])", others, kSpaceSet));
      else out_.append(fmt::format("(?:{}|[^{}])", others, kSpaceSet));
      return {};
    }
    if (items.empty()) {
      out_.append(negated ? "[\\s\\S]" : "(?!)");  // [^] matches anything, [] nothing
      return {};
    }
    out_.append(negated ? "[^" : "[");
    out_.append(items);
    out_.push_back(']');
    return {};
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::string out_;
  bool not_space_ = false;
};

}  // namespace

std::expected<std::string, std::string> translate_ecma_regex(std::string_view pattern) {
  return Translator(pattern).run();
}

}  // namespace qm::jsonschema
