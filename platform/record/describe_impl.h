// The reader, writer and schema of described records and word enums (the
// Traits specialisations behind describe.h; include describe.h, not this).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/record/describe.h"
#include "platform/record/traits.h"

namespace qm::record {

namespace detail {

// Calls fn(field, index) for every field in order.
template <class Tuple, class Fn>
void for_each_field(const Tuple& fields, Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(std::get<I>(fields), I), ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

// Calls fn(field) for the field at `index`.
template <class Tuple, class Fn>
void visit_field(const Tuple& fields, std::size_t index, Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (fn(std::get<I>(fields)), 0) : 0), ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& names, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == key) return i;
  return N;
}

std::string struct_expectation(std::string_view name);
std::string struct_length_expectation(std::string_view name, std::size_t fields);
inline constexpr std::string_view kFewerElements = "fewer elements in array";

// A member of a mapping, from a list of members or of pointers to them.
inline const json::Member& member_of(const json::Member& m) { return m; }
inline const json::Member& member_of(const json::Member* m) { return *m; }
}  // namespace detail

// Reads the record T from `members` of the mapping at `node` (all of them, or
// the ones a caller picked), as from a whole mapping: keys in order, an
// undeclared or repeated key refused when met, then the first missing
// required field in declaration order.
template <DescribedRecord T, class Members>
Result<T> read_members(const Node& node, const Members& members) {
  const auto& d = description_of<T>();
  constexpr std::size_t N = std::decay_t<decltype(d)>::size;
  static const std::array<std::string_view, N> names = d.names();
  T out{};
  std::array<bool, N> seen{};
  std::optional<RecordError> failed;
  for (const auto& item : members) {
    const json::Member& m = detail::member_of(item);
    std::size_t i = detail::index_of(names, m.key);
    if (i == N) {
      if (d.extras) {
        (out.*d.extras).set(m.key, *Traits<json::Value>::read(node.member(m)));  // never fails; merges repeated keys
        continue;
      }
      return std::unexpected(node.unknown_field(m, names));
    }
    if (seen[i]) return std::unexpected(node.duplicate_field(m));
    seen[i] = true;
    detail::visit_field(d.fields, i, [&](const auto& f) {
      using M = typename std::decay_t<decltype(f)>::Member;
      Result<M> value = Traits<M>::read(node.member(m));
      if (value) out.*(f.member) = std::move(*value);
      else failed = std::move(value.error());
    });
    if (failed) return std::unexpected(std::move(*failed));
  }
  detail::for_each_field(d.fields, [&](const auto& f, std::size_t i) {
    if (failed || seen[i]) return;
    if (f.mode == FieldMode::Required) failed = node.missing_field(f.name);
    else if (f.mode == FieldMode::Defaulted) out.*(f.member) = *f.fallback;
  });
  if (failed) return std::unexpected(std::move(*failed));
  return out;
}

template <DescribedRecord T>
struct Traits<T> {
  static const auto& desc() { return description_of<T>(); }
  static constexpr std::size_t N = std::decay_t<decltype(describe(Tag<T>{}))>::size;

  static std::string_view schema_name() { return desc().name; }

  static Result<T> read(const Node& node) {
    const auto& d = desc();
    static const std::string expected = detail::struct_expectation(d.name);
    if (d.positional && node.value().is_array()) return read_positional(node);
    RecordError error;
    const json::Object* object = object_of(node, expected, error);
    if (!object) return std::unexpected(std::move(error));
    return read_members<T>(node, *object);
  }

  static json::Value write(const T& v) {
    const auto& d = desc();
    json::Object out;
    out.reserve(N);
    detail::for_each_field(d.fields, [&](const auto& f, std::size_t) {
      using M = typename std::decay_t<decltype(f)>::Member;
      const M& value = v.*(f.member);
      if constexpr (MayBeAbsent<M>) {
        if (Traits<M>::is_absent(value)) {
          if (f.null_when_empty) out.push_back(std::string(f.name), json::Value());
          return;
        }
      }
      out.push_back(std::string(f.name), Traits<M>::write(value));
    });
    if (d.extras)
      for (const json::Member& m : v.*(d.extras)) out.push_back(m.key, m.value);
    return json::Value(std::move(out));
  }

  static json::Value definition(SchemaGen& gen) {
    const auto& d = desc();
    json::Object schema;
    schema.push_back("type", "object");
    if (d.extra_keys == ExtraKeys::Refused) schema.push_back("additionalProperties", false);
    if (d.extra_keys == ExtraKeys::Kept) schema.push_back("additionalProperties", true);
    json::Object properties;
    json::Array required;
    detail::for_each_field(d.fields, [&](const auto& f, std::size_t) {
      using M = typename std::decay_t<decltype(f)>::Member;
      json::Value piece = gen.schema_for<M>();
      if (f.mode == FieldMode::Defaulted && f.schema_default) {
        json::Value fallback = Traits<M>::write(*f.fallback);
        properties.push_back(std::string(f.name), SchemaGen::describe(std::move(piece), f.doc, &fallback));
      } else {
        properties.push_back(std::string(f.name), SchemaGen::describe(std::move(piece), f.doc));
      }
      if (f.mode == FieldMode::Required) required.push_back(json::Value(f.name));
    });
    schema.push_back("properties", std::move(properties));
    if (!required.empty()) schema.push_back("required", std::move(required));
    if (!d.doc.empty()) schema.push_back("description", d.doc);
    return json::Value(std::move(schema));
  }

 private:
  // The array form: the field values in declaration order.
  static Result<T> read_positional(const Node& node) {
    const auto& d = desc();
    static const std::string expected = detail::struct_length_expectation(d.name, N);
    const json::Array& items = node.value().as_array();
    T out{};
    std::optional<RecordError> failed;
    detail::for_each_field(d.fields, [&](const auto& f, std::size_t i) {
      using M = typename std::decay_t<decltype(f)>::Member;
      if (failed) return;
      if (i >= items.size()) {
        if (f.mode == FieldMode::Defaulted) out.*(f.member) = *f.fallback;
        else failed = node.invalid_length(items.size(), expected);
        return;
      }
      Result<M> value = Traits<M>::read(node.element(i));
      if (value) out.*(f.member) = std::move(*value);
      else failed = std::move(value.error());
    });
    if (failed) return std::unexpected(std::move(*failed));
    if (items.size() > N) return std::unexpected(node.invalid_length(items.size(), detail::kFewerElements));
    return out;
  }
};

// Reads a word of `words` from a node: the word itself, or a map with the
// word as its one key and null as its value. Gives the word's index.
Result<std::size_t> read_word(const Node& node, std::span<const std::string_view> words);
// The schema of a word choice: `oneOf` of documented words, or `enum` when
// some word has no documentation; then `description`.
json::Value word_choice_schema(std::span<const std::string_view> words, std::span<const std::string_view> docs,
                               std::string_view description);

template <DescribedEnum E>
struct Traits<E> {
  static const auto& desc() { return description_of<E>(); }

  static std::string_view schema_name() { return desc().name; }

  static Result<E> read(const Node& node) {
    static const auto names = desc().names();
    Result<std::size_t> i = read_word(node, names);
    if (!i) return std::unexpected(std::move(i.error()));
    return desc().words[*i].value;
  }

  static json::Value write(E value) { return json::Value(desc().word_of(value)); }

  static json::Value definition(SchemaGen&) {
    const auto& d = desc();
    static const auto names = d.names();
    std::array<std::string_view, names.size()> docs;
    for (std::size_t i = 0; i < names.size(); ++i) docs[i] = d.words[i].doc;
    return word_choice_schema(names, docs, d.doc);
  }
};

}  // namespace qm::record
