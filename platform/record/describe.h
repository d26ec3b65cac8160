// Record and word-enum descriptions: one description per type drives its
// strict reader, its writer and its JSON Schema. A type is described by a
// `describe` function found next to it:
//
//   struct ArtifactRef { std::string id; std::string kind; std::uint64_t bytes = 0; };
//   inline auto describe(qm::record::Tag<ArtifactRef>) {
//     using namespace qm::record;
//     return record_type<ArtifactRef>("ArtifactRef", "Evidence too large ...",
//                                     field("id", &ArtifactRef::id, "Identifier, ..."),
//                                     field("kind", &ArtifactRef::kind, "What ..."),
//                                     field("bytes", &ArtifactRef::bytes, "Size ..."))
//         .read_positional();
//   }
//
//   enum class Phase { Development, Integrate };
//   inline auto describe(qm::record::Tag<Phase>) {
//     using namespace qm::record;
//     return enum_type<Phase>("Phase", "Which part ...",
//                             word(Phase::Development, "development", "The work is being made."),
//                             word(Phase::Integrate, "integrate", "..."));
//   }
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/json/value.h"
#include "platform/record/traits.h"

namespace qm::record {

template <class T>
struct Tag {};

enum class FieldMode : unsigned char {
  Required,   // missing: "missing field"
  Optional,   // missing or null: empty (the member is a std::optional or a Presence)
  Defaulted,  // missing: the default; not required in the schema, which shows the default
};

template <class T, class M>
struct Field {
  using Record = T;
  using Member = M;

  std::string_view name;
  M T::*member;
  std::string_view doc;
  FieldMode mode = FieldMode::Required;
  std::optional<M> fallback;     // the value of a missing defaulted field
  bool null_when_empty = false;  // write an empty optional as null instead of leaving it out
  bool schema_default = true;    // a defaulted field's schema shows its default

  Field write_null() const {
    Field f = *this;
    f.null_when_empty = true;
    return f;
  }
  // The schema of a defaulted field leaves `default` out (it is still not required).
  Field without_schema_default() const {
    Field f = *this;
    f.schema_default = false;
    return f;
  }
};

// A field: required, or optional when its type may be absent (std::optional,
// Presence).
template <class T, class M>
Field<T, M> field(std::string_view name, M T::*member, std::string_view doc = {}) {
  return Field<T, M>{name, member, doc, MayBeAbsent<M> ? FieldMode::Optional : FieldMode::Required, std::nullopt};
}

// An optional field: absent or null leaves it empty.
template <class T, class M>
  requires MayBeAbsent<M>
Field<T, M> optional(std::string_view name, M T::*member, std::string_view doc = {}) {
  return Field<T, M>{name, member, doc, FieldMode::Optional, std::nullopt};
}

// A field that takes `value` when it is absent.
template <class T, class M>
Field<T, M> defaulted(std::string_view name, M T::*member, std::string_view doc,
                      std::type_identity_t<M> value = M{}) {
  return Field<T, M>{name, member, doc, FieldMode::Defaulted, std::move(value)};
}

// What a record's schema says about keys it does not declare.
enum class ExtraKeys : unsigned char {
  Refused,  // the reader refuses them; the schema says "additionalProperties": false
  Kept,     // the reader keeps them (see keep_extras); "additionalProperties": true
  Unstated, // the reader refuses them; the schema says nothing
};

template <class T, class... F>
struct RecordDesc {
  std::string_view name;
  std::string_view doc;
  std::tuple<F...> fields;
  bool positional = false;               // also read from an array of the field values in order
  json::Object T::*extras = nullptr;     // where undeclared keys are kept, when they are
  ExtraKeys extra_keys = ExtraKeys::Refused;

  static constexpr std::size_t size = sizeof...(F);

  RecordDesc read_positional() const {
    RecordDesc d = *this;
    d.positional = true;
    return d;
  }
  // Keys the record does not declare are kept, in order, in `member`.
  RecordDesc keep_extras(json::Object T::*member) const {
    RecordDesc d = *this;
    d.extras = member;
    d.extra_keys = ExtraKeys::Kept;
    return d;
  }
  // The schema leaves `additionalProperties` out (the reader still refuses).
  RecordDesc unstated_extras() const {
    RecordDesc d = *this;
    d.extra_keys = ExtraKeys::Unstated;
    return d;
  }
  std::array<std::string_view, sizeof...(F)> names() const {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(F)>{f.name...}; },
                      fields);
  }
};

template <class T, class... F>
  requires(std::is_same_v<typename F::Record, T> && ...)
RecordDesc<T, F...> record_type(std::string_view name, std::string_view doc, F... fields) {
  return RecordDesc<T, F...>{name, doc, std::tuple<F...>(std::move(fields)...)};
}

template <class E>
struct Word {
  E value;
  std::string_view word;
  std::string_view doc;
};

template <class E>
Word<E> word(E value, std::string_view w, std::string_view doc = {}) {
  return Word<E>{value, w, doc};
}

// A choice of unit words, read from the word (exact case) or from a map with
// the word as its one key and null as its value.
template <class E, std::size_t N>
struct EnumDesc {
  std::string_view name;
  std::string_view doc;
  std::array<Word<E>, N> words;

  std::array<std::string_view, N> names() const {
    std::array<std::string_view, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = words[i].word;
    return out;
  }
  std::string_view word_of(E value) const {
    for (const Word<E>& w : words)
      if (w.value == value) return w.word;
    return {};
  }
};

template <class E, class... W>
  requires(std::is_same_v<W, Word<E>> && ...)
EnumDesc<E, sizeof...(W)> enum_type(std::string_view name, std::string_view doc, W... words) {
  return EnumDesc<E, sizeof...(W)>{name, doc, {std::move(words)...}};
}

template <class T>
concept Described = requires { describe(Tag<T>{}); };

template <class T>
struct IsRecordDesc : std::false_type {};
template <class T, class... F>
struct IsRecordDesc<RecordDesc<T, F...>> : std::true_type {};

template <class T>
struct IsEnumDesc : std::false_type {};
template <class E, std::size_t N>
struct IsEnumDesc<EnumDesc<E, N>> : std::true_type {};

// The description of T, made once.
template <class T>
  requires Described<T>
const auto& description_of() {
  static const auto d = describe(Tag<T>{});
  return d;
}

template <class T>
concept DescribedRecord = Described<T> && IsRecordDesc<std::decay_t<decltype(describe(Tag<T>{}))>>::value;
template <class T>
concept DescribedEnum = Described<T> && IsEnumDesc<std::decay_t<decltype(describe(Tag<T>{}))>>::value;

}  // namespace qm::record

#include "platform/record/describe_impl.h"
