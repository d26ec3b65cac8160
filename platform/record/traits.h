// How each C++ type is read from a node, written as a JSON value and
// described by a schema. `Traits<T>` is specialised here for the built-in
// field kinds; records and word enums get theirs from `describe` (see
// describe.h); a type with rules of its own specialises `Traits` by hand:
//
//   template <> struct qm::record::Traits<SchemaId> {
//     static std::expected<SchemaId, RecordError> read(const Node& node);
//     static json::Value write(const SchemaId& id);
//     static json::Value schema(SchemaGen& gen);      // inline schema, or for a
//     // named type instead: static std::string_view schema_name() { return "..."; }
//     //                     static json::Value definition(SchemaGen& gen);
//   };
//
// A hand-written `read` refuses with the node's errors: `node.invalid_type(
// "a string")` for a value of the wrong kind, `node.custom(message)` for a
// value its own rule refuses.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"
#include "platform/record/error.h"
#include "platform/record/node.h"
#include "platform/record/schema.h"

namespace qm::record {

template <class T>
struct Traits;  // specialised per type

template <class T>
using Result = std::expected<T, RecordError>;

// A type a record field can hold.
template <class T>
concept Readable = requires(const Node& node, const T& value, SchemaGen& gen) {
  { Traits<T>::read(node) } -> std::same_as<Result<T>>;
  { Traits<T>::write(value) } -> std::same_as<json::Value>;
  gen.schema_for<T>();
};

// Types whose value may be missing from a record (`std::optional`,
// `Presence`): a field of such a type is never required, and the writer
// leaves an empty one out.
template <class T>
concept MayBeAbsent = requires(const T& v) {
  { Traits<T>::is_absent(v) } -> std::same_as<bool>;
};

template <class T>
Result<T> read_node(const Node& node) {
  return Traits<T>::read(node);
}

template <>
struct Traits<bool> {
  static Result<bool> read(const Node& node);
  static json::Value write(bool v) { return json::Value(v); }
  static json::Value schema(SchemaGen&);
};

template <>
struct Traits<std::uint32_t> {
  static Result<std::uint32_t> read(const Node& node);
  static json::Value write(std::uint32_t v) { return json::Value(v); }
  static json::Value schema(SchemaGen&);
};

template <>
struct Traits<std::uint64_t> {
  static Result<std::uint64_t> read(const Node& node);
  static json::Value write(std::uint64_t v) { return json::Value(static_cast<unsigned long long>(v)); }
  static json::Value schema(SchemaGen&);
};

template <>
struct Traits<std::int64_t> {
  static Result<std::int64_t> read(const Node& node);
  static json::Value write(std::int64_t v) { return json::Value(static_cast<long long>(v)); }
  static json::Value schema(SchemaGen&);
};

template <>
struct Traits<double> {
  static Result<double> read(const Node& node);
  static json::Value write(double v) { return json::Value(v); }
  static json::Value schema(SchemaGen&);
};

template <>
struct Traits<std::string> {
  static Result<std::string> read(const Node& node);
  static json::Value write(const std::string& v) { return json::Value(v); }
  static json::Value schema(SchemaGen&);
};

// Any JSON value, kept as it is.
template <>
struct Traits<json::Value> {
  static Result<json::Value> read(const Node& node);
  static json::Value write(const json::Value& v) { return v; }
  static json::Value schema(SchemaGen&);  // {} (every value)
};

// A map of any values, members in order (a repeated key keeps the place of
// its first occurrence and the value of its last).
template <>
struct Traits<json::Object> {
  static Result<json::Object> read(const Node& node);
  static json::Value write(const json::Object& v) { return json::Value(v); }
  static json::Value schema(SchemaGen&);  // {"type":"object","additionalProperties":true}
};

// Opens an object node for a map or a record: the object, or an empty one
// for a YAML value left empty; nullptr (with `error` set) otherwise.
const json::Object* object_of(const Node& node, std::string_view expected, RecordError& error);
// Same for a list.
const json::Array* array_of(const Node& node, std::string_view expected, RecordError& error);

template <class T>
struct Traits<std::vector<T>> {
  static Result<std::vector<T>> read(const Node& node) {
    RecordError error;
    const json::Array* items = array_of(node, "a sequence", error);
    if (!items) return std::unexpected(std::move(error));
    std::vector<T> out;
    out.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
      Result<T> item = Traits<T>::read(node.element(i));
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
  static json::Value write(const std::vector<T>& v) {
    json::Array out;
    out.reserve(v.size());
    for (const T& item : v) out.push_back(Traits<T>::write(item));
    return json::Value(std::move(out));
  }
  static json::Value schema(SchemaGen& gen) {
    return json::Object{{"type", "array"}, {"items", gen.schema_for<T>()}};
  }
};

// Absent or null (a YAML value left empty included) is empty.
template <class T>
struct Traits<std::optional<T>> {
  static Result<std::optional<T>> read(const Node& node) {
    if (node.value().is_null()) return std::optional<T>();
    Result<T> v = Traits<T>::read(node);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
  static json::Value write(const std::optional<T>& v) { return v ? Traits<T>::write(*v) : json::Value(); }
  static bool is_absent(const std::optional<T>& v) { return !v.has_value(); }
  static json::Value schema(SchemaGen& gen) { return SchemaGen::nullable(gen.schema_for<T>()); }
};

// A value whose four states a configuration block tells apart: the key was
// absent, written null (`~`, `null`), left empty (YAML: nothing after the
// colon), or given a value.
template <class T>
struct Presence {
  enum class State : unsigned char { Absent, Null, LeftEmpty, Given };
  State state = State::Absent;
  std::optional<T> value;  // set when Given

  bool given() const { return state == State::Given; }
  // Absent, null and left empty all leave a setting unset.
  bool unset() const { return state != State::Given; }
  friend bool operator==(const Presence&, const Presence&) = default;
};

template <class T>
struct Traits<Presence<T>> {
  using P = Presence<T>;
  static Result<P> read(const Node& node) {
    P out;
    if (node.value().is_null()) {
      out.state = node.left_empty() ? P::State::LeftEmpty : P::State::Null;
      return out;
    }
    Result<T> v = Traits<T>::read(node);
    if (!v) return std::unexpected(std::move(v.error()));
    out.state = P::State::Given;
    out.value = std::move(*v);
    return out;
  }
  static json::Value write(const P& v) { return v.given() ? Traits<T>::write(*v.value) : json::Value(); }
  static bool is_absent(const P& v) { return !v.given(); }
  static json::Value schema(SchemaGen& gen) { return SchemaGen::nullable(gen.schema_for<T>()); }
};

// The keys of a `std::map` field: text by default; specialise for a key
// type with a rule of its own (the refusal's message becomes the reader's
// error, located at the key).
template <class K>
struct KeyTraits;

template <>
struct KeyTraits<std::string> {
  static std::expected<std::string, std::string> read(std::string_view key) { return std::string(key); }
  static std::string write(const std::string& key) { return key; }
};

// A map ordered by key; a key given twice keeps the later value.
template <class K, class V>
struct Traits<std::map<K, V>> {
  static Result<std::map<K, V>> read(const Node& node) {
    RecordError error;
    const json::Object* object = object_of(node, "a map", error);
    if (!object) return std::unexpected(std::move(error));
    std::map<K, V> out;
    for (const json::Member& m : *object) {
      std::expected<K, std::string> key = KeyTraits<K>::read(m.key);
      if (!key) return std::unexpected(node.refused_key(m, std::move(key.error())));
      Result<V> value = Traits<V>::read(node.member(m));
      if (!value) return std::unexpected(std::move(value.error()));
      out.insert_or_assign(std::move(*key), std::move(*value));
    }
    return out;
  }
  static json::Value write(const std::map<K, V>& v) {
    json::Object out;
    out.reserve(v.size());
    for (const auto& [key, value] : v) out.push_back(KeyTraits<K>::write(key), Traits<V>::write(value));
    return json::Value(std::move(out));
  }
  static json::Value schema(SchemaGen& gen) {
    return json::Object{{"type", "object"}, {"additionalProperties", gen.schema_for<V>()}};
  }
};

}  // namespace qm::record
