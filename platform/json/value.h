// The JSON value: objects keep their members in insertion order, and numbers
// keep the kind they were written as (unsigned integer, negative integer or
// floating point), so `1` and `1.0` are different values that print
// differently.
//
// The tree is compact: a value takes 16 bytes and a member 32. Strings up to
// 14 bytes (most keys and words) are held inside the value; longer ones, the
// items of an array and the members of an object live in blocks of their own
// that a value owns alone. The reader makes every block exactly as large as
// its contents; blocks grown by `push_back` double. Moving a value, string,
// array or object copies its 16 bytes and never touches the blocks, so
// references into a moved container's items stay valid.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::json {

static_assert(std::endian::native == std::endian::little, "the packed layouts below assume little-endian words");

class Value;
struct Member;

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

namespace detail {

// Blocks of the tree: plain memory, released with release().
void* allocate(std::size_t bytes);
void release(void* block) noexcept;

// The first word of every layout: byte 0 is the kind (so a value's kind can
// be read whatever it holds), byte 1 a small field, bytes 2-7 a 48-bit count.
constexpr std::uint64_t pack_head(Kind kind, std::uint8_t small, std::uint64_t count) {
  return static_cast<std::uint64_t>(kind) | (static_cast<std::uint64_t>(small) << 8) | (count << 16);
}

struct TreeBuilder;  // the reader's access to blocks it filled itself

}  // namespace detail

// A string of the tree: a string value or a member's key. It reads as a
// std::string_view (and converts to std::string where one is needed).
class alignas(8) String {
 public:
  String() noexcept : head_(detail::pack_head(Kind::String, 0, 0)), tail_(0) {}
  String(std::string_view text) { assign_new(text.data(), text.size()); }
  String(const char* text) : String(std::string_view(text)) {}
  String(const std::string& text) : String(std::string_view(text)) {}
  String(const String& other) { assign_new(other.data(), other.size()); }
  String(String&& other) noexcept : head_(other.head_), tail_(other.tail_) { other.reset(); }
  String& operator=(const String& other) {
    if (this != &other) *this = String(other);
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      release();
      head_ = other.head_;
      tail_ = other.tail_;
      other.reset();
    }
    return *this;
  }
  ~String() { release(); }

  std::size_t size() const { return is_long() ? static_cast<std::size_t>(head_ >> 16) : small(); }
  bool empty() const { return size() == 0; }
  const char* data() const { return is_long() ? long_data() : reinterpret_cast<const char*>(this) + 2; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](std::size_t i) const { return data()[i]; }
  std::string_view view() const { return std::string_view(data(), size()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }
  bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const { return view().ends_with(suffix); }

  // Against anything that reads as text, another String included.
  friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const String& a, std::string_view b) { return a.view() <=> b; }

  // Texts up to this length are held inline.
  static constexpr std::size_t kInline = 14;

 private:
  static constexpr std::uint8_t kLong = 0xFF;
  std::uint8_t small() const { return static_cast<std::uint8_t>(head_ >> 8); }
  bool is_long() const { return small() == kLong; }
  const char* long_data() const { return reinterpret_cast<const char*>(tail_); }
  void reset() {
    head_ = detail::pack_head(Kind::String, 0, 0);
    tail_ = 0;
  }
  void release() {
    if (is_long()) detail::release(reinterpret_cast<void*>(tail_));
  }
  void assign_new(const char* text, std::size_t n);

  // Inline: byte 1 the length, bytes 2-15 the text. Long: byte 1 kLong,
  // bytes 2-7 the length, tail_ the block.
  std::uint64_t head_;
  std::uint64_t tail_;
};

std::ostream& operator<<(std::ostream& out, const String& s);

// An array: items in a block of their own, vector-like.
class alignas(8) Array {
 public:
  using value_type = Value;
  using iterator = Value*;
  using const_iterator = const Value*;

  Array() noexcept : head_(detail::pack_head(Kind::Array, kNoBlock, 0)), data_(nullptr) {}
  Array(std::initializer_list<Value> items);
  explicit Array(const std::vector<Value>& items);
  Array(const Array& other);
  Array(Array&& other) noexcept : head_(other.head_), data_(other.data_) { other.reset(); }
  Array& operator=(const Array& other);
  Array& operator=(Array&& other) noexcept;
  ~Array();

  iterator begin() { return data_; }
  iterator end();
  const_iterator begin() const { return data_; }
  const_iterator end() const;
  std::size_t size() const { return static_cast<std::size_t>(head_ >> 16); }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const;
  Value& operator[](std::size_t i);
  const Value& operator[](std::size_t i) const;
  Value& front() { return *data_; }
  const Value& front() const { return *data_; }
  Value& back();
  const Value& back() const;

  void push_back(Value value);
  template <class... Args>
  Value& emplace_back(Args&&... args);
  void pop_back();
  iterator insert(const_iterator at, Value value);
  iterator erase(const_iterator at);
  void reserve(std::size_t n);
  void clear();

  friend bool operator==(const Array& a, const Array& b);

 private:
  friend struct detail::TreeBuilder;
  // Byte 1 of the head: log2 of the block's capacity, or one of these.
  static constexpr std::uint8_t kNoBlock = 0xFE;  // no block
  static constexpr std::uint8_t kExact = 0xFF;    // the block holds exactly size() items
  void reset() {
    head_ = detail::pack_head(Kind::Array, kNoBlock, 0);
    data_ = nullptr;
  }
  void set_size(std::size_t n) { head_ = (head_ & 0xFFFF) | (static_cast<std::uint64_t>(n) << 16); }
  Value* grow_for(std::size_t n);  // room for n items, the existing ones kept
  void destroy();

  std::uint64_t head_;
  Value* data_;
};

// An object: members in insertion order. Lookup is linear, which beats a hash
// map for the small objects records are made of.
//
// Objects built by the ordinary reader never hold a key twice. Documents read
// for typed records (see located.h) keep repeated keys, so that a record
// reader can refuse them; `find` then sees the first occurrence.
class alignas(8) Object {
 public:
  using value_type = Member;
  using iterator = Member*;
  using const_iterator = const Member*;

  Object() noexcept : head_(detail::pack_head(Kind::Object, kNoBlock, 0)), data_(nullptr) {}
  Object(std::initializer_list<Member> members);
  Object(const Object& other);
  Object(Object&& other) noexcept : head_(other.head_), data_(other.data_) { other.reset(); }
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();

  iterator begin() { return data_; }
  iterator end();
  const_iterator begin() const { return data_; }
  const_iterator end() const;
  std::size_t size() const { return static_cast<std::size_t>(head_ >> 16); }
  bool empty() const { return size() == 0; }
  Member& operator[](std::size_t i);
  const Member& operator[](std::size_t i) const;
  Member& back();
  const Member& back() const;

  // The value under `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Sets `key`: in its place when present, appended at the end otherwise.
  Value& set(String key, Value value);
  // Appends without looking for an existing key (the caller knows it is new,
  // or is building a raw document that keeps repeated keys).
  Value& push_back(String key, Value value);
  // Removes `key`, keeping the order of the rest. Returns whether it was there.
  bool erase(std::string_view key);
  void pop_back();
  void reserve(std::size_t n);
  void clear();

 private:
  friend struct detail::TreeBuilder;
  static constexpr std::uint8_t kNoBlock = 0xFE;
  static constexpr std::uint8_t kExact = 0xFF;
  void reset() {
    head_ = detail::pack_head(Kind::Object, kNoBlock, 0);
    data_ = nullptr;
  }
  void set_size(std::size_t n) { head_ = (head_ & 0xFFFF) | (static_cast<std::uint64_t>(n) << 16); }
  std::size_t capacity() const;
  Member* grow_for(std::size_t n);
  void destroy();

  std::uint64_t head_;
  Member* data_;
};

class Value {
 public:
  Value() noexcept : num_{0, {0}} {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : num_{detail::pack_head(Kind::Bool, b ? 1 : 0, 0), {0}} {}
  Value(int i) noexcept { set_signed(i); }
  Value(long i) noexcept { set_signed(i); }
  Value(long long i) noexcept { set_signed(i); }
  Value(unsigned i) noexcept : Value(static_cast<unsigned long long>(i)) {}
  Value(unsigned long i) noexcept : Value(static_cast<unsigned long long>(i)) {}
  Value(unsigned long long i) noexcept : num_{detail::pack_head(Kind::Unsigned, 0, 0), {.u = i}} {}
  Value(double d) noexcept : num_{detail::pack_head(Kind::Float, 0, 0), {.d = d}} {}
  Value(const char* s) : str_(s) {}
  Value(const std::string& s) : str_(s) {}
  Value(std::string_view s) : str_(s) {}
  Value(String s) noexcept : str_(std::move(s)) {}
  Value(Array a) noexcept : arr_(std::move(a)) {}
  Value(Object o) noexcept : obj_(std::move(o)) {}

  Value(const Value& other);
  // A move copies the 16 bytes and leaves `other` null.
  Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    other.num_.head = 0;
  }
  Value& operator=(const Value& other);
  // Safe when `other` lives inside this value (an item or member of it).
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Value taken(std::move(other));
      destroy();
      std::memcpy(static_cast<void*>(this), static_cast<const void*>(&taken), sizeof(Value));
      taken.num_.head = 0;
    }
    return *this;
  }
  ~Value() { destroy(); }

  Kind kind() const {
    unsigned char k;
    std::memcpy(&k, static_cast<const void*>(this), 1);
    return static_cast<Kind>(k);
  }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_unsigned() const { return kind() == Kind::Unsigned; }
  bool is_negative() const { return kind() == Kind::Negative; }
  bool is_integer() const { return is_unsigned() || is_negative(); }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors: the caller has checked the kind.
  bool as_bool() const { return (num_.head >> 8) & 1; }
  std::uint64_t as_unsigned() const { return num_.u; }
  std::int64_t as_negative() const { return num_.i; }
  double as_float() const { return num_.d; }
  // Any number as a double (integers may round).
  double as_double() const;
  const String& as_string() const { return str_; }
  String& as_string() { return str_; }
  const Array& as_array() const { return arr_; }
  Array& as_array() { return arr_; }
  const Object& as_object() const { return obj_; }
  Object& as_object() { return obj_; }

  // Checked views: nullptr when the value is of another kind.
  const String* if_string() const { return is_string() ? &str_ : nullptr; }
  const Array* if_array() const { return is_array() ? &arr_ : nullptr; }
  Array* if_array() { return is_array() ? &arr_ : nullptr; }
  const Object* if_object() const { return is_object() ? &obj_ : nullptr; }
  Object* if_object() { return is_object() ? &obj_ : nullptr; }

  // Object member lookup; nullptr when not an object or no such key.
  const Value* find(std::string_view key) const;

  // Equality of JSON values: same kind, strings byte for byte, arrays element
  // by element, objects with the same keys holding equal values whatever
  // their order, numbers only when stored the same way with the same value.
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct Number {
    std::uint64_t head;
    union {
      std::uint64_t u;
      std::int64_t i;
      double d;
    };
  };
  // A negative integer is stored as such; a non-negative one as unsigned.
  void set_signed(long long i) {
    if (i < 0) num_ = Number{detail::pack_head(Kind::Negative, 0, 0), {.i = static_cast<std::int64_t>(i)}};
    else num_ = Number{detail::pack_head(Kind::Unsigned, 0, 0), {.u = static_cast<std::uint64_t>(i)}};
  }
  void destroy() noexcept {
    switch (kind()) {
      case Kind::String: str_.~String(); break;
      case Kind::Array: arr_.~Array(); break;
      case Kind::Object: obj_.~Object(); break;
      default: break;
    }
  }

  union {
    Number num_;
    String str_;
    Array arr_;
    Object obj_;
  };
};

static_assert(sizeof(Value) == 16);

struct Member {
  String key;
  Value value;
};

static_assert(sizeof(Member) == 32);

template <class... Args>
Value& Array::emplace_back(Args&&... args) {
  Value item(std::forward<Args>(args)...);
  const std::size_t n = size();
  Value* slot = grow_for(n + 1) + n;
  new (slot) Value(std::move(item));
  set_size(n + 1);
  return *slot;
}

inline Array::iterator Array::end() { return data_ + size(); }
inline Array::const_iterator Array::end() const { return data_ + size(); }
inline Value& Array::operator[](std::size_t i) { return data_[i]; }
inline const Value& Array::operator[](std::size_t i) const { return data_[i]; }
inline Value& Array::back() { return data_[size() - 1]; }
inline const Value& Array::back() const { return data_[size() - 1]; }

inline Object::iterator Object::end() { return data_ + size(); }
inline Object::const_iterator Object::end() const { return data_ + size(); }
inline Member& Object::operator[](std::size_t i) { return data_[i]; }
inline const Member& Object::operator[](std::size_t i) const { return data_[i]; }
inline Member& Object::back() { return data_[size() - 1]; }
inline const Member& Object::back() const { return data_[size() - 1]; }

bool operator==(const Object& a, const Object& b);

}  // namespace qm::json
