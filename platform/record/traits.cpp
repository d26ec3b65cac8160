// Readers, writers and schemas of the built-in field kinds and of word choices.
#include "platform/record/traits.h"

#include <fmt/format.h>

#include "platform/record/describe.h"

namespace qm::record {

namespace {

// Turns document nodes into the built-in C++ kinds and gives the schema for each. The scalar
// readers test the kind of the value first; the integer readers report a number outside their
// range as an invalid value and other kinds as an invalid type. Maps and lists go through
// object_of and array_of, which lend out a pointer, either into the document or to one of two
// shared empty constants. Word enums go through read_word, whose result is an index into the
// caller's list.
const json::Object kEmptyObject;
const json::Array kEmptyArray;

// Unsigned kinds state "minimum":0; a signed one has no bound beyond what its format implies.
json::Value integer_schema(std::string_view format, bool unsigned_only) {
  json::Object s{{"type", "integer"}, {"format", format}};
  if (unsigned_only) s.push_back("minimum", 0);
  return json::Value(std::move(s));
}

// A copy in which a key repeated in an object keeps the place of its first
// occurrence and the value of its last (located documents keep repeats so
// that records can refuse them; free-form values do not).
json::Value without_repeats(const json::Value& v);

// {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}: set replaces the value where the key already stands.
json::Object without_repeats(const json::Object& o) {
  json::Object out;
  out.reserve(o.size());
  for (const json::Member& m : o) out.set(m.key, without_repeats(m.value));
  return out;
}

// Rebuilds arrays too, since an object with repeats may sit inside one at any depth. The recursion
// goes as deep as the document is nested.
json::Value without_repeats(const json::Value& v) {
  if (const json::Array* a = v.if_array()) {
    json::Array out;
    out.reserve(a->size());
    for (const json::Value& item : *a) out.push_back(without_repeats(item));
    return json::Value(std::move(out));
  }
  if (const json::Object* o = v.if_object()) return json::Value(without_repeats(*o));
  return v;
}

}  // namespace

// The pointer is borrowed, so it must not outlive the document behind the node. `error` is written
// just when nullptr is returned.
const json::Object* object_of(const Node& node, std::string_view expected, RecordError& error) {
  if (const json::Object* o = node.value().if_object()) return o;
  if (node.left_empty()) return &kEmptyObject;  // YAML: `key:` with nothing reads as an empty mapping
  error = node.invalid_type(expected);
  return nullptr;
}

const json::Array* array_of(const Node& node, std::string_view expected, RecordError& error) {
  if (const json::Array* a = node.value().if_array()) return a;
  if (node.left_empty()) return &kEmptyArray;
  error = node.invalid_type(expected);
  return nullptr;
}

Result<bool> Traits<bool>::read(const Node& node) {
  if (node.value().is_bool()) return node.value().as_bool();
  return std::unexpected(node.invalid_type("a boolean"));
}
json::Value Traits<bool>::schema(SchemaGen&) { return json::Object{{"type", "boolean"}}; }

Result<std::uint32_t> Traits<std::uint32_t>::read(const Node& node) {
  const json::Value& v = node.value();
  // The range is tested before the cast, which would otherwise wrap: 4294967295 passes, while
  // 4294967296 falls through to the invalid value below.
  if (v.is_unsigned() && v.as_unsigned() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.as_unsigned());
  if (v.is_integer()) return std::unexpected(node.invalid_value("u32"));
  return std::unexpected(node.invalid_type("u32"));
}
json::Value Traits<std::uint32_t>::schema(SchemaGen&) { return integer_schema("uint32", true); }

Result<std::uint64_t> Traits<std::uint64_t>::read(const Node& node) {
  const json::Value& v = node.value();
  if (v.is_unsigned()) return v.as_unsigned();
  if (v.is_negative()) return std::unexpected(node.invalid_value("u64"));
  return std::unexpected(node.invalid_type("u64"));
}
json::Value Traits<std::uint64_t>::schema(SchemaGen&) { return integer_schema("uint64", true); }

Result<std::int64_t> Traits<std::int64_t>::read(const Node& node) {
  const json::Value& v = node.value();
  // Integers are held as either negative or unsigned, so both halves are handled apart. The limit
  // is compared as unsigned, which lets 9223372036854775807 through and refuses
  // 9223372036854775808 before the cast could turn it negative.
  if (v.is_negative()) return v.as_negative();
  if (v.is_unsigned() && v.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.as_unsigned());
  if (v.is_unsigned()) return std::unexpected(node.invalid_value("i64"));
  return std::unexpected(node.invalid_type("i64"));
}
json::Value Traits<std::int64_t>::schema(SchemaGen&) { return integer_schema("int64", false); }

Result<double> Traits<double>::read(const Node& node) {
  // Whole numbers are accepted too, so 7 reads as 7.0; beyond 2^53 a double cannot hold every
  // integer exactly.
  if (node.value().is_number()) return node.value().as_double();
  return std::unexpected(node.invalid_type("f64"));
}
json::Value Traits<double>::schema(SchemaGen&) { return json::Object{{"type", "number"}, {"format", "double"}}; }

Result<std::string> Traits<std::string>::read(const Node& node) {
  // The view is copied into a string of its own, so the result does not depend on the document.
  if (std::optional<std::string_view> s = node.string_text()) return std::string(*s);
  return std::unexpected(node.invalid_type("a string"));
}
json::Value Traits<std::string>::schema(SchemaGen&) { return json::Object{{"type", "string"}}; }

// Refuses nothing, null included.
Result<json::Value> Traits<json::Value>::read(const Node& node) { return without_repeats(node.value()); }
json::Value Traits<json::Value>::schema(SchemaGen&) { return json::Object{}; }

Result<json::Object> Traits<json::Object>::read(const Node& node) {
  RecordError error;
  const json::Object* o = object_of(node, "a map", error);
  if (!o) return std::unexpected(std::move(error));
  return without_repeats(*o);
}
json::Value Traits<json::Object>::schema(SchemaGen&) {
  return json::Object{{"type", "object"}, {"additionalProperties", true}};
}

// Accepts a word as plain text, "review", or as an object with that one key and a null value,
// {"review":null}. The result is a position in `words`, so the caller's values must be in the same
// order.
Result<std::size_t> read_word(const Node& node, std::span<const std::string_view> words) {
  if (std::optional<std::string_view> text = node.string_text()) {
    for (std::size_t i = 0; i < words.size(); ++i)
      if (words[i] == *text) return i;
    return std::unexpected(node.unknown_variant(*text, words));
  }
  if (const json::Object* o = node.value().if_object()) {
    // Refuses {} as well as two or more keys, and so makes the access to the first member valid.
    if (o->size() != 1) return std::unexpected(node.invalid_value_found("map", "map with a single key"));
    const json::Member& m = (*o)[0];
    std::size_t i = 0;
    while (i < words.size() && words[i] != m.key) ++i;
    // An unknown word is reported at the key, a value other than null at the value.
    if (i == words.size()) return std::unexpected(node.refused_key(m, unknown_variant_message(m.key, words)));
    if (!m.value.is_null()) return std::unexpected(node.member(m).invalid_type("unit"));
    return i;
  }
  return std::unexpected(node.invalid_type("string or map"));
}

// `docs` runs parallel to `words` and needs an entry for each word once the documented form is
// chosen.
json::Value word_choice_schema(std::span<const std::string_view> words, std::span<const std::string_view> docs,
                               std::string_view description) {
  // With no words the loop could leave this true and give an empty "oneOf", so an empty list takes
  // the "enum" form.
  bool documented = !words.empty();
  for (std::string_view d : docs) documented = documented && !d.empty();
  json::Object out;
  if (documented) {
    json::Array choices;
    for (std::size_t i = 0; i < words.size(); ++i)
      choices.push_back(json::Object{{"type", "string"}, {"const", words[i]}, {"description", docs[i]}});
    out.push_back("oneOf", std::move(choices));
  } else {
    json::Array list;
    for (std::string_view w : words) list.push_back(json::Value(w));
    out.push_back("type", "string");
    out.push_back("enum", std::move(list));
  }
  if (!description.empty()) out.push_back("description", description);
  return json::Value(std::move(out));
}

namespace detail {

std::string struct_expectation(std::string_view name) { return fmt::format("struct {}", name); }

// Artifact with 3 fields gives "struct Artifact with 3 elements".
std::string struct_length_expectation(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} elements", name, fields);
}

}  // namespace detail

}  // namespace qm::record
