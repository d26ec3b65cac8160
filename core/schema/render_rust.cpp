#include "core/schema/render_rust.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include <fmt/ranges.h>

#include "core/schema/render_rust_lines.h"  // generated from render_rust_lines.txt
#include "platform/json/pointer.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace qm::schema {
namespace {

using json::Value;

const char* const kReservedWords[] = {
    "abstract", "as",    "async",   "await",  "become", "box",    "break",  "const",   "continue", "do",
    "dyn",      "else",  "enum",    "extern", "false",  "final",  "fn",     "for",     "gen",      "if",
    "impl",     "in",    "let",     "loop",   "macro",  "match",  "mod",    "move",    "mut",      "override",
    "priv",     "pub",   "ref",     "return", "static", "struct", "trait",  "true",    "try",      "type",
    "typeof",   "unsafe", "unsized", "use",   "virtual", "where", "while",  "yield"};

// The character that starts at byte `at`, between single quotes, escaped as
// the quoted form of a text escapes it except that `'` gets a backslash and
// `"` does not.
std::string quoted_character_at(std::string_view text, std::size_t at) {
  const text::Decoded d = text::decode_utf8(text, at);
  std::string out = "'";
  switch (d.code) {
    case U'\'': out += "\\'"; break;
    case U'"': out += '"'; break;
    default: {
      const std::string quoted = text::quoted_form(text.substr(at, d.length));
      out.append(quoted, 1, quoted.size() - 2);
    }
  }
  out += '\'';
  return out;
}

bool is_string_equal(const Value* v, std::string_view word) {
  return v != nullptr && v->is_string() && v->as_string() == word;
}

// A property key as a field name: capitals become `_` and the lower-case
// letter (not before the first character), `-` becomes `_`.
std::string snake_case(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (text::is_ascii_upper(c)) {
      if (i != 0) out.push_back('_');
      out.push_back(text::to_ascii_lower(c));
    } else if (c == '-') {
      out.push_back('_');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// An enum value as a variant name: blanks, `-` and `_` are dropped and start
// a word; the first letter of each word is raised; nothing is lowered.
std::string camel_case(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool word_start = true;
  for (char c : value) {
    if (c == ' ' || c == '-' || c == '_') {
      word_start = true;
      continue;
    }
    out.push_back(word_start ? text::to_ascii_upper(c) : c);
    word_start = false;
  }
  return out;
}

// Backslashes, then double quotes, get a backslash; nothing else is escaped.
std::string escape_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::vector<std::string_view> string_entries(const json::Array& array) {
  std::vector<std::string_view> out;
  for (const Value& v : array)
    if (v.is_string()) out.push_back(v.as_string());
  return out;
}

struct NameOrigin {
  std::string kind;
  std::string source;
};

// The names generated in one scope; an empty origin is the reserved mark.
struct NameScope {
  std::string word;
  std::map<std::string, std::optional<NameOrigin>> names;
};

using Result = std::expected<std::string, RenderError>;

class RustRenderer {
 public:
  RustRenderer(const SchemaId& id, std::string& out) : id_(id), out_(out) {}

  std::unexpected<RenderError> refuse(std::string location, std::string reason) const {
    return std::unexpected(render_refusal(id_, std::move(location), std::move(reason)));
  }

  // `text` and a line feed: the fixed lines are held without their last one.
  void append_line(std::string_view text) const { out_.append(text).push_back('\n'); }

  Result rust_identifier(const std::string& location, std::string_view kind, std::string_view source,
                         const std::string& candidate) const {
    auto refuse_name = [&](std::string_view reason) {
      std::string as;
      if (!candidate.empty() && candidate != source) as = fmt::format(" (as `{}`)", candidate);
      return refuse(location,
                    fmt::format("the {} {}{} is not a Rust identifier: {}", kind, text::quoted_form(source), as, reason));
    };
    if (candidate.empty()) return refuse_name(source.empty() ? "it is empty" : "nothing of it is left once mapped");
    if (text::is_ascii_digit(candidate.front())) return refuse_name("it starts with a digit");
    for (std::size_t i = 0; i < candidate.size(); ++i) {
      const char c = candidate[i];
      if (!text::is_ascii_alphanumeric(c) && c != '_')
        return refuse_name(fmt::format("{} is not an ASCII letter, digit or underscore",
                                       quoted_character_at(candidate, i)));
    }
    if (candidate == "_") return refuse_name("a lone `_` is a pattern, not a name");
    if (candidate == "self" || candidate == "Self" || candidate == "crate" || candidate == "super")
      return refuse_name(fmt::format("`{}` is a keyword Rust does not take even as a raw identifier", candidate));
    for (const char* word : kReservedWords)
      if (candidate == word) return "r#" + candidate;
    return candidate;
  }

  Result check_rendered_names(NameScope& scope, const std::string& location, std::string_view kind,
                              std::string_view source, const std::string& candidate) const {
    auto identifier = rust_identifier(location, kind, source, candidate);
    if (!identifier) return identifier;
    auto held = scope.names.find(*identifier);
    if (held != scope.names.end()) {
      if (!held->second)
        return refuse(location, fmt::format("the {} {} becomes `{}`, the {} the renderer declares for every other key",
                                            kind, text::quoted_form(source), *identifier, scope.word));
      return refuse(location, fmt::format("the {} {} and the {} {} both become the {} `{}`", held->second->kind,
                                          text::quoted_form(held->second->source), kind, text::quoted_form(source), scope.word,
                                          *identifier));
    }
    scope.names.emplace(*identifier, NameOrigin{std::string(kind), std::string(source)});
    return identifier;
  }

  void write_doc_lines(const Value* description, std::string_view indent) const {
    if (description == nullptr || !description->is_string()) return;
    std::string_view rest = description->as_string();
    // A lone carriage return ends a line too: copied into a `///` line it
    // would end the comment there and leave the rest as code.
    while (!rest.empty()) {
      const auto end = rest.find_first_of("\r\n");
      const std::string_view line = rest.substr(0, end);
      out_.append(indent).append("///");
      if (!line.empty()) out_.append(" ").append(line);
      out_.push_back('\n');
      if (end == std::string_view::npos) break;
      const bool crlf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
      rest.remove_prefix(end + (crlf ? 2 : 1));
    }
  }

  Result rust_type_of(const std::string& context, const Value& schema) const {
    const json::Object* object = schema.if_object();
    if ((schema.is_bool() && schema.as_bool()) ||
        (object != nullptr && (object->empty() || (object->size() == 1 && object->contains("description")))))
      return std::string(rust_lines::any_value_type);
    if (object == nullptr) return refuse(context, "a schema with no single type");

    if (const Value* ref = object->find("$ref"); ref != nullptr && ref->is_string()) {
      constexpr std::string_view prefix = "#/$defs/";
      const std::string& target = ref->as_string();
      if (!target.starts_with(prefix)) return refuse(context, "a reference outside the document's $defs");
      const std::string name = target.substr(prefix.size());
      return rust_identifier(context, "reference target", name, name);
    }

    const Value* type = object->find("type");
    if (type == nullptr || !type->is_string()) return refuse(context, "a schema with no single type");
    const Value* format_value = object->find("format");
    const std::string_view format = format_value != nullptr && format_value->is_string()
                                        ? std::string_view(format_value->as_string())
                                        : std::string_view();
    const std::string& word = type->as_string();
    if (word == "string") return std::string("String");
    if (word == "boolean") return std::string("bool");
    if (word == "number") return std::string(format == "float" ? "f32" : "f64");
    if (word == "integer") return std::string(integer_type(format));
    if (word == "array") {
      const Value* items = object->find("items");
      if (items == nullptr) return refuse(context, "an array with no item schema");
      auto inner = rust_type_of(context, *items);
      if (!inner) return inner;
      return fmt::format("Vec<{}>", *inner);
    }
    if (word == "object") {
      if (object->contains("properties")) return refuse(context, "an inline object with properties; declare it in $defs");
      const Value* additional = object->find("additionalProperties");
      if (additional == nullptr || (additional->is_bool() && additional->as_bool()))
        return std::string(rust_lines::open_map_type);
      auto inner = rust_type_of(context, *additional);
      if (!inner) return inner;
      return fmt::format("std::collections::BTreeMap<String, {}>", *inner);
    }
    return refuse(context, fmt::format("a `{}` schema", word));
  }

  std::expected<void, RenderError> render_rust_types(std::string_view source, const std::string& identifier,
                                                     const std::string& pointer, const Value& schema) const {
    const json::Object* object = schema.if_object();
    if (object != nullptr) write_doc_lines(object->find("description"), "");
    if (object != nullptr) {
      if (const Value* values = object->find("enum"); values != nullptr && values->is_array())
        return render_enum_from_values(source, identifier, pointer, values->as_array());
      if (const Value* branches = object->find("oneOf"); branches != nullptr && is_string_const_list(*branches))
        return render_enum_from_branches(source, identifier, pointer, branches->as_array());
      if (is_named_scalar(*object)) return render_named_scalar(source, identifier, *object);
      if (const Value* properties = object->find("properties"); properties != nullptr && properties->is_object())
        return render_struct(source, identifier, pointer, *object, properties->as_object());
    }
    return refuse(std::string(source), "a schema that is neither an object with properties, a string enum, nor a named scalar");
  }

 private:
  static std::string_view integer_type(std::string_view format) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kFormats{{
        {"int", "isize"},   {"uint", "usize"},  {"int8", "i8"},   {"uint8", "u8"},   {"int16", "i16"},
        {"uint16", "u16"}, {"int32", "i32"},   {"uint32", "u32"}, {"int64", "i64"}, {"uint64", "u64"},
    }};
    for (const auto& [name, type] : kFormats)
      if (format == name) return type;
    return "i64";
  }

  static bool is_string_const_list(const Value& branches) {
    if (!branches.is_array()) return false;
    return std::ranges::all_of(branches.as_array(), [](const Value& branch) {
      return branch.is_object() && is_string_equal(branch.find("type"), "string") && branch.find("const") != nullptr;
    });
  }

  static bool is_named_scalar(const json::Object& object) {
    const Value* type = object.find("type");
    if (!(is_string_equal(type, "string") || is_string_equal(type, "number") || is_string_equal(type, "integer") ||
          is_string_equal(type, "boolean")))
      return false;
    const Value* format = object.find("format");
    const bool unsigned_format = format != nullptr && format->is_string() && format->as_string().size() > 3 &&
                                 format->as_string().starts_with("uint");
    for (const auto& member : object) {
      if (member.key == "type" || member.key == "format" || member.key == "description") continue;
      if (unsigned_format && member.key == "minimum" && member.value.is_unsigned() && member.value.as_unsigned() == 0)
        continue;
      return false;
    }
    return true;
  }

  struct Variant {
    const Value* value;
    std::string pointer;
    const Value* description;
  };

  std::expected<void, RenderError> render_enum_from_values(std::string_view source, const std::string& identifier,
                                                           const std::string& pointer, const json::Array& values) const {
    std::vector<Variant> variants;
    for (std::size_t i = 0; i < values.size(); ++i)
      variants.push_back({&values[i], fmt::format("{}/enum/{}", pointer, i), nullptr});
    return render_enum(source, identifier, variants);
  }

  std::expected<void, RenderError> render_enum_from_branches(std::string_view source, const std::string& identifier,
                                                             const std::string& pointer,
                                                             const json::Array& branches) const {
    std::vector<Variant> variants;
    for (std::size_t i = 0; i < branches.size(); ++i)
      variants.push_back({branches[i].find("const"), fmt::format("{}/oneOf/{}/const", pointer, i),
                          branches[i].find("description")});
    return render_enum(source, identifier, variants);
  }

  std::expected<void, RenderError> render_enum(std::string_view source, const std::string& identifier,
                                               const std::vector<Variant>& variants) const {
    append_line(rust_lines::copyable_derive_line);
    out_.append(fmt::format("pub enum {} {{\n", identifier));
    NameScope scope{"variant", {}};
    for (const Variant& variant : variants) {
      if (!variant.value->is_string()) return refuse(std::string(source), "an enum value that is not a string");
      const std::string& value = variant.value->as_string();
      auto name = check_rendered_names(scope, variant.pointer, "enum value", value, camel_case(value));
      if (!name) return std::unexpected(std::move(name.error()));
      write_doc_lines(variant.description, "    ");
      append_line(fmt::format(fmt::runtime(rust_lines::variant_rename_attribute), escape_attribute(value)));
      out_.append(fmt::format("    {},\n", *name));
    }
    out_.append("}\n");
    return {};
  }

  std::expected<void, RenderError> render_named_scalar(std::string_view source, const std::string& identifier,
                                                       const json::Object& object) const {
    json::Object inner = object;
    inner.erase("description");
    auto type = rust_type_of(std::string(source), Value(std::move(inner)));
    if (!type) return std::unexpected(std::move(type.error()));
    append_line(rust_lines::derive_line);
    out_.append(fmt::format("pub struct {}(pub {});\n", identifier, *type));
    return {};
  }

  std::expected<void, RenderError> render_struct(std::string_view source, const std::string& identifier,
                                                 const std::string& pointer, const json::Object& object,
                                                 const json::Object& properties) const {
    const Value* additional = object.find("additionalProperties");
    const bool denies_unknown = additional != nullptr && additional->is_bool() && !additional->as_bool();
    const bool carries_extra = additional != nullptr && !denies_unknown;
    append_line(rust_lines::derive_line);
    if (denies_unknown) append_line(rust_lines::deny_unknown_fields_attribute);
    out_.append(fmt::format("pub struct {} {{\n", identifier));

    NameScope scope{"field", {}};
    if (carries_extra) scope.names.emplace("extra", std::nullopt);
    std::vector<std::string_view> required;
    if (const Value* r = object.find("required"); r != nullptr && r->is_array()) required = string_entries(r->as_array());
    for (const auto& property : properties) {
      const bool is_required = std::ranges::find(required, property.key.view()) != required.end();
      if (auto done = render_property(scope, source, pointer, property, is_required); !done) return done;
    }
    if (carries_extra) append_line(rust_lines::flattened_extra_field);
    out_.append("}\n");
    return {};
  }

  // The property's nullability and the schema its type is read from.
  struct Effective {
    bool nullable = false;
    Value schema;
  };

  static Effective effective_schema(const Value& property) {
    static const Value kNull = json::Object{{"type", "null"}};
    if (const Value* type = property.find("type"); type != nullptr && type->is_array()) {
      const auto entries = string_entries(type->as_array());
      if (entries.size() == 2 && (entries[0] == "null" || entries[1] == "null")) {
        Effective result{true, property};
        if (entries[0] != "null") result.schema.as_object().set("type", std::string(entries[0]));
        else if (entries[1] != "null") result.schema.as_object().set("type", std::string(entries[1]));
        return result;
      }
    }
    if (const Value* any_of = property.find("anyOf"); any_of != nullptr && any_of->is_array()) {
      const json::Array& branches = any_of->as_array();
      if (branches.size() == 2 && (branches[0] == kNull || branches[1] == kNull)) {
        if (branches[0] != kNull) return {true, branches[0]};
        if (branches[1] != kNull) return {true, branches[1]};
      }
    }
    return {false, property};
  }

  std::expected<void, RenderError> render_property(NameScope& scope, std::string_view source,
                                                   const std::string& pointer, const json::Member& property,
                                                   bool required) const {
    std::string location = pointer + "/properties";
    json::append_pointer_token(location, property.key);
    auto name = check_rendered_names(scope, location, "property name", property.key, snake_case(property.key));
    if (!name) return std::unexpected(std::move(name.error()));
    write_doc_lines(property.value.find("description"), "    ");

    const Effective effective = effective_schema(property.value);
    auto type = rust_type_of(fmt::format("{}.{}", source, property.key), effective.schema);
    if (!type) return std::unexpected(std::move(type.error()));

    std::vector<std::string> attributes;
    if (*name != property.key) attributes.push_back(fmt::format("rename = \"{}\"", escape_attribute(property.key)));
    if (!required) attributes.emplace_back("default");
    if (effective.nullable && !required) attributes.emplace_back("skip_serializing_if = \"Option::is_none\"");
    if (!attributes.empty()) append_line(fmt::format(fmt::runtime(rust_lines::field_attributes), fmt::join(attributes, ", ")));
    const std::string field_type = effective.nullable ? fmt::format("Option<{}>", *type) : *type;
    out_.append(fmt::format("    pub {}: {},\n", *name, field_type));
    return {};
  }

  const SchemaId& id_;
  std::string& out_;
};

struct RenderItem {
  std::string identifier;
  std::string pointer;
  std::string_view source;
  const Value* schema;
};

}  // namespace

std::expected<std::string, RenderError> render_rust_declarations(const SchemaId& id, const Value& document) {
  std::string out = fmt::format(
      "// Generated by `quillmere schema gen --lang rust {}`; regenerates the same document.\n"
      "// Do not edit by hand.\n",
      id);
  RustRenderer renderer(id, out);
  const Value* title = document.find("title");
  if (title == nullptr || !title->is_string())
    return std::unexpected(render_refusal(id, "", "the document has no title to name the type by"));

  // Every type name is judged before any declaration is written.
  NameScope types{"type", {}};
  std::vector<RenderItem> items;
  auto root_name = renderer.check_rendered_names(types, "/title", "title", title->as_string(), title->as_string());
  if (!root_name) return root_name;
  items.push_back({std::move(*root_name), "", title->as_string(), &document});
  if (const Value* defs = document.find("$defs"); defs != nullptr && defs->is_object()) {
    for (const auto& [key, schema] : defs->as_object()) {
      std::string pointer = "/$defs";
      json::append_pointer_token(pointer, key);
      auto name = renderer.check_rendered_names(types, pointer, "$defs name", key, key);
      if (!name) return name;
      items.push_back({std::move(*name), std::move(pointer), key, &schema});
    }
  }

  for (const RenderItem& item : items) {
    out.push_back('\n');
    if (auto done = renderer.render_rust_types(item.source, item.identifier, item.pointer, *item.schema); !done)
      return std::unexpected(std::move(done.error()));
  }
  return out;
}

}  // namespace qm::schema
