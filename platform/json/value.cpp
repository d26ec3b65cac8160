/*
 * Builds, copies, grows, compares and frees the tree of JSON values, where each string, array and
 * object is the sole owner of its block. Copies are deep, while growth and removal shift elements
 * as raw bytes without running constructors or destructors. Capacity and size both sit in the head
 * word, so a container's head and its data pointer must change together. Insertions go through
 * grow_for, then construct into the raw slot, and only then raise the size.
 */
#include "platform/json/value.h"
#include "platform/json/depth.h"

#include <algorithm>
#include <new>
#include <ostream>

namespace qm::json {

namespace detail {

void* allocate(std::size_t bytes) { return ::operator new(bytes); }
void release(void* block) noexcept { ::operator delete(block); }

}  // namespace detail

namespace {

// Items and members are moved by their bytes: they own their blocks by plain
// pointers, so a moved one needs no fix-up and the source is simply let go.
template <class T>
void relocate(T* to, T* from, std::size_t n) {
  // An empty container has a null block, and memcpy must not be given a null pointer even for zero
  // bytes.
  if (n) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(T));
}

// The capacity byte of a block grown to hold at least n elements.
std::uint8_t grown_log2(std::size_t n) {
  // Rounds up to a power of two, with 4 as the least: n = 1 gives bit_width(3) = 2, so 4 slots; n
  // = 5 gives bit_width(4) = 3, so 8. Taking 1 off first keeps an exact power from doubling.
  return static_cast<std::uint8_t>(std::bit_width(std::max<std::size_t>(n, 4) - 1));
}

// Works out the capacity from byte 1 of the head. An exact block has no capacity of its own and
// reports the element count, so removing an element lowers its capacity too, and the next
// insertion moves to a new block.
template <class T>
std::size_t capacity_of(std::uint64_t head, const T* data, std::uint8_t no_block, std::uint8_t exact) {
  const auto log2 = static_cast<std::uint8_t>(head >> 8);
  if (log2 == no_block || data == nullptr) return 0;
  if (log2 == exact) return static_cast<std::size_t>(head >> 16);
  return std::size_t{1} << log2;
}

}  // namespace

// String

void String::assign_new(const char* text, std::size_t n) {
  // Any earlier block must already be gone, since both words are simply overwritten. A 14-byte
  // text fills bytes 2 to 15; one of 15 bytes gets a block of exactly 15, with no terminating
  // zero.
  if (n <= kInline) {
    head_ = detail::pack_head(Kind::String, static_cast<std::uint8_t>(n), 0);
    tail_ = 0;
    // The text runs across both words, so it can only be copied once they are set.
    if (n) std::memcpy(reinterpret_cast<char*>(this) + 2, text, n);
    return;
  }
  char* block = static_cast<char*>(detail::allocate(n));
  std::memcpy(block, text, n);
  head_ = detail::pack_head(Kind::String, kLong, n);
  tail_ = reinterpret_cast<std::uint64_t>(block);
}

std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.view(); }

// Array

Array::Array(std::initializer_list<Value> items) : Array() {
  // One allocation up front; the block is rounded up to a power of two rather than exact.
  reserve(items.size());
  for (const Value& item : items) push_back(item);
}

Array::Array(const std::vector<Value>& items) : Array() {
  reserve(items.size());
  for (const Value& item : items) push_back(item);
}

Array::Array(const Array& other) : Array() {
  const std::size_t n = other.size();
  if (n == 0) return;
  data_ = static_cast<Value*>(detail::allocate(n * sizeof(Value)));
  std::size_t done = 0;
  try {
    for (; done < n; ++done) new (data_ + done) Value(other.data_[done]);
  } catch (...) {
    for (std::size_t k = 0; k < done; ++k) data_[k].~Value();
    detail::release(data_);
    throw;
  }
  // The copy is exactly full whatever spare room the source had, so its first push_back
  // reallocates.
  head_ = detail::pack_head(Kind::Array, kExact, n);
}

Array& Array::operator=(const Array& other) {
  if (this != &other) *this = Array(other);
  return *this;
}

Array& Array::operator=(Array&& other) noexcept {
  if (this != &other) {
    Array taken(std::move(other));  // `other` may be inside this array
    // Destroying first would free `other` along with the item holding it.
    destroy();
    head_ = taken.head_;
    data_ = taken.data_;
    // Ownership has passed to this array, so `taken` must not free the block when it goes out of
    // scope.
    taken.reset();
  }
  return *this;
}

Array::~Array() { destroy(); }

void Array::destroy() {
  for (Value& item : *this) item.~Value();
  if (data_) detail::release(data_);
  reset();
}

std::size_t Array::capacity() const { return capacity_of(head_, data_, kNoBlock, kExact); }

// Returns the block, moved if it had to grow, which invalidates pointers to the items. Appending
// to 4 items in a block of 4 asks for 5 and gets 8 slots, or 128 bytes. Allocation comes before
// any change, so a failure there leaves the array as it was.
Value* Array::grow_for(std::size_t n) {
  if (n <= capacity()) return data_;
  const std::uint8_t log2 = grown_log2(n);
  auto* block = static_cast<Value*>(detail::allocate(sizeof(Value) << log2));
  relocate(block, data_, size());
  // Plain memory release: the items live on in the new block, so their destructors must not run
  // here.
  if (data_) detail::release(data_);
  data_ = block;
  head_ = detail::pack_head(Kind::Array, log2, size());
  return data_;
}

void Array::push_back(Value value) { emplace_back(std::move(value)); }

// The array must not be empty.
void Array::pop_back() {
  const std::size_t n = size();
  data_[n - 1].~Value();
  set_size(n - 1);
}

Array::iterator Array::insert(const_iterator at, Value value) {
  // Taken as an index before growing, because `at` points into a block that may be released.
  const std::size_t index = static_cast<std::size_t>(at - data_);
  const std::size_t n = size();
  Value* items = grow_for(n + 1);
  std::memmove(static_cast<void*>(items + index + 1), static_cast<const void*>(items + index),
               (n - index) * sizeof(Value));
  // The old bytes here now belong to the next slot, so the new item is constructed over them, not
  // assigned, which would free what the shifted item owns.
  new (items + index) Value(std::move(value));
  set_size(n + 1);
  return items + index;
}

Array::iterator Array::erase(const_iterator at) {
  const std::size_t index = static_cast<std::size_t>(at - data_);
  const std::size_t n = size();
  // Destroyed before the shift overwrites it. Erasing index 1 of 4 then slides two items down, and
  // the stale bytes left in slot 3 fall outside the size, so they are never destroyed.
  data_[index].~Value();
  std::memmove(static_cast<void*>(data_ + index), static_cast<const void*>(data_ + index + 1),
               (n - index - 1) * sizeof(Value));
  set_size(n - 1);
  return data_ + index;
}

void Array::reserve(std::size_t n) { grow_for(n); }

// Keeps the block. A grown one can be refilled without allocating; an exact one now reports
// capacity 0 and is replaced at the next insertion.
void Array::clear() {
  for (Value& item : *this) item.~Value();
  set_size(0);
}

bool operator==(const Array& a, const Array& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Object

Object::Object(std::initializer_list<Member> members) : Object() {
  reserve(members.size());
  // Appends without a lookup, so a key listed twice is kept twice.
  for (const Member& m : members) push_back(m.key, m.value);
}

Object::Object(const Object& other) : Object() {
  const std::size_t n = other.size();
  if (n == 0) return;
  data_ = static_cast<Member*>(detail::allocate(n * sizeof(Member)));
  std::size_t done = 0;
  try {
    for (; done < n; ++done) new (data_ + done) Member(other.data_[done]);
  } catch (...) {
    for (std::size_t k = 0; k < done; ++k) data_[k].~Member();
    detail::release(data_);
    throw;
  }
  head_ = detail::pack_head(Kind::Object, kExact, n);
}

Object& Object::operator=(const Object& other) {
  if (this != &other) *this = Object(other);
  return *this;
}

Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    Object taken(std::move(other));  // `other` may be inside this object
    destroy();
    head_ = taken.head_;
    data_ = taken.data_;
    taken.reset();
  }
  return *this;
}

Object::~Object() { destroy(); }

void Object::destroy() {
  for (Member& m : *this) m.~Member();
  if (data_) detail::release(data_);
  reset();
}

std::size_t Object::capacity() const { return capacity_of(head_, data_, kNoBlock, kExact); }

Member* Object::grow_for(std::size_t n) {
  if (n <= capacity()) return data_;
  const std::uint8_t log2 = grown_log2(n);
  auto* block = static_cast<Member*>(detail::allocate(sizeof(Member) << log2));
  relocate(block, data_, size());
  if (data_) detail::release(data_);
  data_ = block;
  head_ = detail::pack_head(Kind::Object, log2, size());
  return data_;
}

const Value* Object::find(std::string_view key) const {
  for (const Member& m : *this)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (Member& m : *this)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value& Object::set(String key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return push_back(std::move(key), std::move(value));
}

// Key and value arrive by value, so they stay valid when growing releases the old block. The
// returned reference lasts until the next growth or removal.
Value& Object::push_back(String key, Value value) {
  const std::size_t n = size();
  Member* slot = grow_for(n + 1) + n;
  new (slot) Member{std::move(key), std::move(value)};
  set_size(n + 1);
  return slot->value;
}

bool Object::erase(std::string_view key) {
  const std::size_t n = size();
  for (std::size_t i = 0; i < n; ++i) {
    if (data_[i].key != key) continue;
    // Only the first match goes; a later member with the same key stays.
    data_[i].~Member();
    std::memmove(static_cast<void*>(data_ + i), static_cast<const void*>(data_ + i + 1), (n - i - 1) * sizeof(Member));
    set_size(n - 1);
    return true;
  }
  return false;
}

void Object::pop_back() {
  const std::size_t n = size();
  data_[n - 1].~Member();
  set_size(n - 1);
}

void Object::reserve(std::size_t n) { grow_for(n); }

void Object::clear() {
  for (Member& m : *this) m.~Member();
  set_size(0);
}

// Value

Value::Value(const Value& other) {
  switch (other.kind()) {
    case Kind::String: new (&str_) String(other.str_); break;
    case Kind::Array: new (&arr_) Array(other.arr_); break;
    case Kind::Object: new (&obj_) Object(other.obj_); break;
    // Null, booleans and numbers own nothing, so copying both words is enough.
    default: num_ = other.num_; break;
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is finished before the old contents are freed, so `other` may be an item inside this
  // value.
  if (this != &other) *this = Value(other);
  return *this;
}

double Value::as_double() const {
  switch (kind()) {
    // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992. Anything but a
    // number gives 0.
    case Kind::Unsigned: return static_cast<double>(as_unsigned());
    case Kind::Negative: return static_cast<double>(as_negative());
    case Kind::Float: return as_float();
    default: return 0;
  }
}

const Value* Value::find(std::string_view key) const {
  const Object* o = if_object();
  return o ? o->find(key) : nullptr;
}

// Scalars count 0 and an empty container 1, so [1,[2]] gives 2. Recurses once per level, so stack
// use grows with the depth.
int nesting_depth(const Value& v) {
  int deepest = 0;
  if (const Array* a = v.if_array()) {
    for (const Value& item : *a) deepest = std::max(deepest, nesting_depth(item));
  } else if (const Object* o = v.if_object()) {
    for (const Member& m : *o) deepest = std::max(deepest, nesting_depth(m.value));
  } else {
    return 0;
  }
  return deepest + 1;
}

// With unique keys, equal sizes and a match for each member of `a` leave no room for extras in
// `b`. Each lookup is linear, so the cost grows with the product of the sizes.
bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (const Member& m : a) {
    const Value* other = b.find(m.key);
    if (!other || !(m.value == *other)) return false;
  }
  return true;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case Kind::Negative: return a.as_negative() == b.as_negative();
    // Ordinary floating-point comparison: 0.0 equals -0.0, and a NaN differs even from itself.
    case Kind::Float: return a.as_float() == b.as_float();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: return a.as_array() == b.as_array();
    case Kind::Object: return a.as_object() == b.as_object();
  }
  return false;
}

}  // namespace qm::json
