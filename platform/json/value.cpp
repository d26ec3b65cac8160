#include "platform/json/value.h"
#include "platform/json/depth.h"

#include <algorithm>

namespace qm::json {

Object::Object(std::initializer_list<Member> members) : members_(members) {}

const Value* Object::find(std::string_view key) const {
  for (const Member& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (Member& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value& Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return push_back(std::move(key), std::move(value));
}

Value& Object::push_back(std::string key, Value value) {
  members_.push_back(Member{std::move(key), std::move(value)});
  return members_.back().value;
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->key == key) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

double Value::as_double() const {
  switch (kind()) {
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
    case Kind::Float: return a.as_float() == b.as_float();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: return a.as_array() == b.as_array();
    case Kind::Object: return a.as_object() == b.as_object();
  }
  return false;
}

}  // namespace qm::json
