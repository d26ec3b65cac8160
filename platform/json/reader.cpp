#include "platform/json/reader.h"

#include <charconv>
#include <vector>

#include "platform/json/located.h"
#include "platform/json/number_text.h"
#include "platform/text/utf8.h"

namespace qm::json {

std::string ParseError::to_string() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

ParseError error_at(std::string message, std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return ParseError{std::move(message), line, static_cast<std::uint32_t>(offset - line_start)};
}

namespace {

// Recursive descent over the text. Depth is bounded by kMaxDepth, so the
// native stack stays small whatever the input.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options, std::vector<Span>* nodes, std::vector<Span>* keys)
      : s_(text), options_(options), nodes_(nodes), keys_(keys) {}

  bool parse_value(Value& out) { return value(out); }
  std::size_t pos() const { return i_; }
  ParseError take_error() { return std::move(*error_); }
  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }

 private:
  // An error where reading stopped: after the bytes consumed so far.
  bool fail(const char* message) {
    error_ = error_at(message, s_, i_);
    return false;
  }
  // An error at the byte about to be read (it counts as read).
  bool fail_peek(const char* message) {
    error_ = error_at(message, s_, i_ < s_.size() ? i_ + 1 : i_);
    return false;
  }
  bool at_end() const { return i_ >= s_.size(); }

  bool value(Value& out) {
    skip_space();
    if (at_end()) return fail_peek("EOF while parsing a value");
    std::size_t node = 0;
    if (nodes_) {
      node = nodes_->size();
      nodes_->push_back(Span{static_cast<std::uint32_t>(i_), 0});
    }
    bool ok = value_at(out);
    if (ok && nodes_) (*nodes_)[node].end = static_cast<std::uint32_t>(i_);
    return ok;
  }

  bool value_at(Value& out) {
    switch (s_[i_]) {
      case 'n': return ident("null") && (out = Value(nullptr), true);
      case 't': return ident("true") && (out = Value(true), true);
      case 'f': return ident("false") && (out = Value(false), true);
      case '"': {
        ++i_;
        std::string text;
        if (!string_body(text)) return false;
        out = Value(std::move(text));
        return true;
      }
      case '[': return array(out);
      case '{': return object(out);
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return number(out);
        return fail_peek("expected value");
    }
  }

  bool ident(std::string_view word) {
    ++i_;  // the first letter was seen
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (at_end()) return fail("EOF while parsing a value");
      if (s_[i_++] != word[k]) return fail("expected ident");
    }
    return true;
  }

  bool enter() {
    if (++depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
    ++i_;
    return true;
  }

  bool array(Value& out) {
    if (!enter()) return false;
    Array items;
    skip_space();
    if (!at_end() && s_[i_] == ']') {
      ++i_;
    } else {
      for (;;) {
        items.emplace_back();
        if (!value(items.back())) return false;
        skip_space();
        if (at_end()) return fail_peek("EOF while parsing a list");
        char c = s_[i_];
        if (c == ']') {
          ++i_;
          break;
        }
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        skip_space();
        if (!at_end() && s_[i_] == ']') return fail_peek("trailing comma");
      }
    }
    --depth_;
    out = Value(std::move(items));
    return true;
  }

  bool object(Value& out) {
    if (!enter()) return false;
    Object members;
    skip_space();
    if (!at_end() && s_[i_] == '}') {
      ++i_;
    } else {
      for (bool first = true;; first = false) {
        skip_space();
        // After a comma the reader is looking for a value's key.
        if (at_end()) return fail_peek(first ? "EOF while parsing an object" : "EOF while parsing a value");
        if (s_[i_] != '"') {
          if (s_[i_] == '}') return fail_peek("trailing comma");
          return fail_peek("key must be a string");
        }
        std::size_t key_begin = i_;
        ++i_;
        std::string key;
        if (!string_body(key)) return false;
        if (keys_) keys_->push_back(Span{static_cast<std::uint32_t>(key_begin), static_cast<std::uint32_t>(i_)});
        skip_space();
        if (at_end()) return fail_peek("EOF while parsing an object");
        if (s_[i_] != ':') return fail_peek("expected `:`");
        ++i_;
        Value* slot;
        if (options_.keep_duplicate_keys) {
          slot = &members.push_back(std::move(key), Value());
        } else if (Value* existing = members.find(key)) {
          slot = existing;  // first place, last value
        } else {
          slot = &members.push_back(std::move(key), Value());
        }
        if (!value(*slot)) return false;
        skip_space();
        if (at_end()) return fail_peek("EOF while parsing an object");
        char c = s_[i_];
        if (c == '}') {
          ++i_;
          break;
        }
        if (c != ',') return fail_peek("expected `,` or `}`");
        ++i_;
      }
    }
    --depth_;
    out = Value(std::move(members));
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after `\u`.
  bool hex4(std::uint32_t& out) {
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      return fail("EOF while parsing a string");
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex_value(s_[i_]);
      ++i_;
      if (h < 0) return fail("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  // The rest of a string after its opening quote.
  bool string_body(std::string& out) {
    for (;;) {
      // Copy the plain run in one go.
      std::size_t start = i_;
      while (i_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      out.append(s_.data() + start, i_ - start);
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) {
        ++i_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        text::Decoded d = text::decode_utf8(s_, i_);
        if (!d.valid) {
          ++i_;
          return fail("invalid unicode code point");
        }
        out.append(s_.data() + i_, d.length);
        i_ += d.length;
        continue;
      }
      // Escape.
      ++i_;
      if (at_end()) return fail("EOF while parsing a string");
      char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              if (i_ < s_.size()) ++i_;
              return fail("unexpected end of hex escape");
            }
            i_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          text::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return fail("invalid escape");
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Value& out) {
    std::size_t start = i_;
    bool negative = s_[i_] == '-';
    if (negative) {
      ++i_;
      if (at_end()) return fail("EOF while parsing a value");
    }
    if (!digit(s_[i_])) return fail_peek("invalid number");
    if (s_[i_] == '0') {
      ++i_;
      if (!at_end() && digit(s_[i_])) return fail_peek("invalid number");
    } else {
      while (!at_end() && digit(s_[i_])) ++i_;
    }
    bool is_float = false;
    if (!at_end() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!digit(s_[i_])) return fail_peek("invalid number");
      while (!at_end() && digit(s_[i_])) ++i_;
    }
    if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!digit(s_[i_])) return fail_peek("invalid number");
      while (!at_end() && digit(s_[i_])) ++i_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    if (!is_float) {
      if (!negative) {
        std::uint64_t u;
        auto [p, ec] = std::from_chars(first, last, u);
        if (ec == std::errc() && p == last) {
          out = Value(u);
          return true;
        }
      } else {
        long long n;
        auto [p, ec] = std::from_chars(first, last, n);
        if (ec == std::errc() && p == last) {
          // `-0` has no integer form of its own: it reads as the float -0.0.
          out = n == 0 ? Value(-0.0) : Value(n);
          return true;
        }
      }
      // Integers beyond 64 bits are read as floating point.
    }
    double d;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused.
      if (decimal_magnitude(std::string_view(first + negative, last)) > 0) return fail("number out of range");
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || p != last) {
      return fail("invalid number");
    }
    out = Value(d);
    return true;
  }

  std::string_view s_;
  ParseOptions options_;
  std::vector<Span>* nodes_;
  std::vector<Span>* keys_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::optional<ParseError> error_;
};

}  // namespace

std::expected<Prefix, ParseError> parse_prefix(std::string_view text, ParseOptions options) {
  Parser p(text, options, nullptr, nullptr);
  Prefix out;
  if (!p.parse_value(out.value)) return std::unexpected(p.take_error());
  out.end = p.pos();
  return out;
}

std::optional<ParseError> check_end(std::string_view text, std::size_t end) {
  while (end < text.size() && is_space(text[end])) ++end;
  if (end < text.size()) return error_at("trailing characters", text, end + 1);
  return std::nullopt;
}

std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options) {
  auto prefix = parse_prefix(text, options);
  if (!prefix) return std::unexpected(std::move(prefix.error()));
  if (auto err = check_end(text, prefix->end)) return std::unexpected(std::move(*err));
  return std::move(prefix->value);
}

namespace {

// The value at the start of `text` with its spans; `end` is where it ends.
// The document's text is left to the caller.
std::expected<LocatedDocument, ParseError> located_value(std::string_view text, std::size_t& end) {
  std::vector<Span> nodes, keys;
  Parser p(text, ParseOptions{.keep_duplicate_keys = true}, &nodes, &keys);
  LocatedDocument doc;
  if (!p.parse_value(doc.root)) return std::unexpected(p.take_error());
  end = p.pos();
  doc.syntax = LocatedDocument::Syntax::Json;
  doc.attach_spans(nodes, keys);
  return doc;
}

}  // namespace

std::expected<LocatedDocument, ParseError> parse_located(std::string_view text) {
  std::size_t end = 0;
  auto doc = located_value(text, end);
  if (!doc) return doc;
  if (auto err = check_end(text, end)) return std::unexpected(std::move(*err));
  doc->text = std::string(text);
  return doc;
}

std::expected<LocatedDocument, ParseError> parse_located_prefix(std::string_view text) {
  std::size_t end = 0;
  auto doc = located_value(text, end);
  if (doc) doc->text = std::string(text.substr(0, end));
  return doc;
}

}  // namespace qm::json
