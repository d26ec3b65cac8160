#include "platform/json/reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <charconv>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/json/located.h"
#include "platform/json/number_text.h"
#include "platform/json/scan.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::json {

std::string ParseError::message() const {
  if (!has_position()) return reason;
  return reason + " at line " + std::to_string(line) + " column " + std::to_string(column);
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

// The keys of one wide object under reading, by hash: a small object is
// searched from end to end instead, which is faster below Parser::kWide
// members. Slots hold a member's place in the object plus one; 0 is free.
struct KeyIndex {
  std::vector<std::uint32_t> slots;
  std::size_t used = 0;
  void clear() {
    if (used) std::fill(slots.begin(), slots.end(), 0u);
    used = 0;
  }
};

// A stack of values or members under reading. A finished container's run is
// moved out by its bytes into a block of exactly its size (see value.h: a
// value owns its blocks by plain pointers, so moving one is copying it).
template <class T>
class ByteStack {
 public:
  ByteStack() = default;
  ByteStack(ByteStack&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteStack& operator=(ByteStack&& other) noexcept {
    if (this != &other) {
      truncate(0);
      detail::release(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~ByteStack() {
    truncate(0);
    detail::release(data_);
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  T& push() {
    if (size_ == capacity_) grow();
    return *new (data_ + size_++) T();
  }
  void pop() { data_[--size_].~T(); }
  // Destroys everything above `base`.
  void truncate(std::size_t base) {
    while (size_ > base) data_[--size_].~T();
  }
  // Moves everything above `base` into a new block of exactly that many.
  T* take_from(std::size_t base) {
    const std::size_t n = size_ - base;
    auto* block = static_cast<T*>(detail::allocate(n * sizeof(T)));
    std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_ + base), n * sizeof(T));
    size_ = base;
    return block;
  }

 private:
  void grow() {
    const std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
    auto* block = static_cast<T*>(detail::allocate(capacity * sizeof(T)));
    if (size_) std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_), size_ * sizeof(T));
    detail::release(data_);
    data_ = block;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The reader's work stacks: items and members of the containers being read,
// and the text of a string with escapes.
struct Stacks {
  ByteStack<Value> items;
  ByteStack<Member> members;
  std::vector<KeyIndex> key_indexes;  // by depth
  std::string unescaped;
};
thread_local Stacks spare_stacks;

// Stacks larger than this many elements are let go after a document, so one
// huge document does not pin its memory for the thread's life.
constexpr std::size_t kKeptStackElements = 1 << 14;

}  // namespace

// Containers made from the blocks the stacks hand over.
struct detail::TreeBuilder {
  static Array array(Value* block, std::size_t n) {
    Array a;
    if (n) {
      a.data_ = block;
      a.head_ = pack_head(Kind::Array, Array::kExact, n);
    }
    return a;
  }
  static Object object(Member* block, std::size_t n) {
    Object o;
    if (n) {
      o.data_ = block;
      o.head_ = pack_head(Kind::Object, Object::kExact, n);
    }
    return o;
  }
};

namespace {

// Recursive descent over the text. Depth is bounded by the options' limit (the
// default, or the few levels a caller's own wrapping adds), so the native
// stack stays small whatever the input.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options, std::vector<Span>* nodes, std::vector<Span>* keys)
      : s_(text), options_(options), nodes_(nodes), keys_(keys) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() {
    items_.truncate(0);
    members_.truncate(0);
    if (items_.capacity() > kKeptStackElements || members_.capacity() > kKeptStackElements ||
        unescaped_.capacity() > kKeptStackElements)
      return;
    for (KeyIndex& index : key_indexes_) {
      if (index.slots.size() > kKeptStackElements) return;  // all freed with the parser
      index.clear();
    }
    spare_stacks = std::move(stacks_);
  }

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
        String text;
        if (!string_body(text)) return false;
        out = Value(std::move(text));
        return true;
      }
      case '[': return array(out);
      case '{': return object(out);
      default:
        if (s_[i_] == '-' || text::is_ascii_digit(s_[i_])) return number(out);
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
    if (++depth_ >= options_.max_depth) return fail_peek("recursion limit exceeded");
    ++i_;
    return true;
  }

  // Reads a value into the stack slot `slot()` gives. A container is read
  // into a value of its own first: its items and members go on the same
  // stacks, which may move as they grow. A scalar goes straight into place.
  template <class Slot>
  bool value_into_stack(Slot slot) {
    skip_space();
    if (!at_end() && (s_[i_] == '{' || s_[i_] == '[')) {
      Value item;
      if (!value(item)) return false;
      slot() = std::move(item);
      return true;
    }
    return value(slot());
  }

  // Items and members are collected on stacks shared by every level (an
  // inner container is finished before its parent goes on), then moved into
  // a block of exactly their number: no growth, no spare capacity.
  bool array(Value& out) {
    if (!enter()) return false;
    const std::size_t base = items_.size();
    skip_space();
    if (!at_end() && s_[i_] == ']') {
      ++i_;
    } else {
      for (;;) {
        const std::size_t at = items_.size();
        items_.push();
        if (!value_into_stack([&]() -> Value& { return items_[at]; })) return false;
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
    const std::size_t n = items_.size() - base;
    out = Value(detail::TreeBuilder::array(n ? items_.take_from(base) : nullptr, n));
    return true;
  }

  bool object(Value& out) {
    if (!enter()) return false;
    const std::size_t base = members_.size();
    const auto level = static_cast<std::size_t>(depth_);
    if (level < key_indexes_.size()) key_indexes_[level].clear();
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
        // The key is read in place, at the top of the stack.
        const std::size_t at = members_.size();
        members_.push();
        if (!string_body(members_[at].key)) return false;
        if (keys_) keys_->push_back(Span{static_cast<std::uint32_t>(key_begin), static_cast<std::uint32_t>(i_)});
        skip_space();
        if (at_end()) return fail_peek("EOF while parsing an object");
        if (s_[i_] != ':') return fail_peek("expected `:`");
        ++i_;
        if (!value_into_stack([&]() -> Value& { return members_[at].value; })) return false;
        if (!options_.keep_duplicate_keys) {
          // A repeated key keeps its first place and takes the last value.
          if (const std::size_t found = find_key(base, level); found != kNone) {
            members_[found].value = std::move(members_[at].value);
            members_.pop();
          } else {
            note_key(base, level);
          }
        }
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
    const std::size_t n = members_.size() - base;
    out = Value(detail::TreeBuilder::object(n ? members_.take_from(base) : nullptr, n));
    return true;
  }

  static constexpr std::size_t kWide = 16;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  static std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // The stack place of an earlier member of the object at `base` with the
  // key of the member on top of the stack, or kNone.
  std::size_t find_key(std::size_t base, std::size_t level) const {
    const String& key = members_.back().key;
    const std::size_t top = members_.size() - 1;
    const std::size_t count = top - base;
    if (count <= kWide) {
      for (std::size_t k = base; k < top; ++k)
        if (members_[k].key == key) return k;
      return kNone;
    }
    const KeyIndex& index = key_indexes_[level];
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t at = index.slots[slot];
      if (at == 0) return kNone;
      if (members_[base + at - 1].key == key) return base + at - 1;
    }
  }

  // Records the member just pushed, once the object is wide; the index is
  // built from every member when it first becomes so.
  void note_key(std::size_t base, std::size_t level) {
    const std::size_t count = members_.size() - base;
    if (count <= kWide) return;
    if (key_indexes_.size() <= level) key_indexes_.resize(level + 1);
    KeyIndex& index = key_indexes_[level];
    if (index.used == 0 || (count * 2 > index.slots.size())) {
      std::size_t size = index.slots.size() < 64 ? 64 : index.slots.size();
      while (count * 2 > size) size *= 2;
      index.slots.assign(size, 0u);
      index.used = 0;
      for (std::size_t k = 0; k < count; ++k) insert_key(index, base, k);
      return;
    }
    insert_key(index, base, count - 1);
  }

  void insert_key(KeyIndex& index, std::size_t base, std::size_t k) {
    const std::size_t mask = index.slots.size() - 1;
    std::size_t slot = hash_key(members_[base + k].key) & mask;
    while (index.slots[slot] != 0) slot = (slot + 1) & mask;
    index.slots[slot] = static_cast<std::uint32_t>(k + 1);
    ++index.used;
  }

  // Four hex digits after `\u`.
  bool hex4(std::uint32_t& out) {
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      return fail("EOF while parsing a string");
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
      int h = text::ascii_hex_value(s_[i_]);
      ++i_;
      if (h < 0) return fail("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  // The rest of a string after its opening quote. A string without escapes
  // is made straight from the text; one with escapes is unescaped first.
  bool string_body(String& out) {
    const std::size_t start = i_;
    i_ += detail::plain_run<true>(s_.data() + i_, s_.size() - i_);
    if (i_ < s_.size() && s_[i_] == '"') {
      out = String(s_.substr(start, i_ - start));
      ++i_;
      return true;
    }
    unescaped_.assign(s_.data() + start, i_ - start);
    if (!unescape_rest(unescaped_)) return false;
    out = String(unescaped_);
    return true;
  }

  // The rest of a string, its start already in `out`.
  bool unescape_rest(std::string& out) {
    for (;;) {
      // Copy the plain run in one go.
      std::size_t start = i_;
      i_ += detail::plain_run<true>(s_.data() + i_, s_.size() - i_);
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


  bool number(Value& out) {
    std::size_t start = i_;
    bool negative = s_[i_] == '-';
    if (negative) {
      ++i_;
      if (at_end()) return fail("EOF while parsing a value");
    }
    if (!text::is_ascii_digit(s_[i_])) return fail_peek("invalid number");
    if (s_[i_] == '0') {
      ++i_;
      if (!at_end() && text::is_ascii_digit(s_[i_])) return fail_peek("invalid number");
    } else {
      while (!at_end() && text::is_ascii_digit(s_[i_])) ++i_;
    }
    bool is_float = false;
    if (!at_end() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!text::is_ascii_digit(s_[i_])) return fail_peek("invalid number");
      while (!at_end() && text::is_ascii_digit(s_[i_])) ++i_;
    }
    if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!text::is_ascii_digit(s_[i_])) return fail_peek("invalid number");
      while (!at_end() && text::is_ascii_digit(s_[i_])) ++i_;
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
  // Borrowed from the thread's spare stacks and given back, so reading many
  // small documents allocates them once.
  Stacks stacks_ = std::exchange(spare_stacks, Stacks{});
  ByteStack<Value>& items_ = stacks_.items;
  ByteStack<Member>& members_ = stacks_.members;
  std::vector<KeyIndex>& key_indexes_ = stacks_.key_indexes;
  std::string& unescaped_ = stacks_.unescaped;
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
