// The JSON value: objects keep their members in insertion order, and numbers
// keep the kind they were written as (unsigned integer, negative integer or
// floating point), so `1` and `1.0` are different values that print
// differently.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// An object: members in insertion order. Lookup is linear, which beats a hash
// map for the small objects records are made of.
//
// Objects built by the ordinary reader never hold a key twice. Documents read
// for typed records (see located.h) keep repeated keys, so that a record
// reader can refuse them; `find` then sees the first occurrence.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> members);
  // Defined below Member (as are the members that touch `members_`): clang
  // instantiates the vector's constexpr members where they are first used,
  // and Member is not complete yet here.
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  std::size_t size() const;
  bool empty() const { return members_.empty(); }
  const Member& operator[](std::size_t i) const;
  Member& operator[](std::size_t i);

  // The value under `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Sets `key`: in its place when present, appended at the end otherwise.
  Value& set(std::string key, Value value);
  // Appends without looking for an existing key (the caller knows it is new,
  // or is building a raw document that keeps repeated keys).
  Value& push_back(std::string key, Value value);
  // Removes `key`, keeping the order of the rest. Returns whether it was there.
  bool erase(std::string_view key);
  void reserve(std::size_t n);
  void clear();

  std::vector<Member>& members() { return members_; }
  const std::vector<Member>& members() const { return members_; }

 private:
  std::vector<Member> members_;
};

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) { set_signed(i); }
  Value(long i) { set_signed(i); }
  Value(long long i) { set_signed(i); }
  Value(unsigned i) : v_(static_cast<std::uint64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<std::uint64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<std::uint64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}


  Kind kind() const { return static_cast<Kind>(v_.index()); }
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
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number as a double (integers may round).
  double as_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Checked views: nullptr when the value is of another kind.
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  const Array* if_array() const { return std::get_if<Array>(&v_); }
  Array* if_array() { return std::get_if<Array>(&v_); }
  const Object* if_object() const { return std::get_if<Object>(&v_); }
  Object* if_object() { return std::get_if<Object>(&v_); }

  // Object member lookup; nullptr when not an object or no such key.
  const Value* find(std::string_view key) const;

  // Equality of JSON values: same kind, strings byte for byte, arrays element
  // by element, objects with the same keys holding equal values whatever
  // their order, numbers only when stored the same way with the same value.
  friend bool operator==(const Value& a, const Value& b);

 private:
  // A negative integer is stored as such; a non-negative one as unsigned.
  void set_signed(long long i) {
    if (i < 0) v_ = static_cast<std::int64_t>(i); else v_ = static_cast<std::uint64_t>(i);
  }
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
};

inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;
inline std::size_t Object::size() const { return members_.size(); }
inline const Member& Object::operator[](std::size_t i) const { return members_[i]; }
inline Member& Object::operator[](std::size_t i) { return members_[i]; }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline void Object::clear() { members_.clear(); }

bool operator==(const Object& a, const Object& b);

}  // namespace qm::json
