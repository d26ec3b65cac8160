/*
 * Turns outside text or program constants into schema ids, and gives ids their text forms and
 * order. `parse` splits its text at the last `@` and then at the first `.`, checks the pieces in a
 * fixed order and returns the first reason that applies. `literal` holds constants to the same
 * word and dotted-name rules, but stops the program when one is broken. Parsed ids own their text
 * while literal ids only view theirs; comparison goes through the accessors, so the two kinds can
 * be mixed.
 */
#include "core/schema/schema_id.h"

#include "platform/fatal/fatal.h"
#include "platform/text/ascii.h"
#include "platform/text/decimal.h"
#include "platform/text/quote.h"

namespace qm::schema {
namespace {

bool is_word_byte(char c) {
  return text::is_ascii_alphanumeric(c) || c == '-' || c == '_';
}

bool is_word(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_word_byte(c)) return false;
  return true;
}

// The empty check comes first because `front` and `back` need at least one character. The other
// tests catch a leading, trailing or doubled dot: `.b`, `b.` and `b..c`.
bool has_empty_part(std::string_view name) {
  return name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos;
}

// Words joined by single dots.
bool is_dotted_name(std::string_view name) {
  if (has_empty_part(name)) return false;
  for (char c : name)
    if (c != '.' && !is_word_byte(c)) return false;
  return true;
}

// An unsigned 32-bit decimal: one optional `+`, then digits; 0 is refused.
bool parse_version(std::string_view text, std::uint32_t& out) {
  auto value = text::parse_plus_decimal(text);
  // The range is checked before the cast, which would otherwise cut 4294967296 down to 0.
  if (!value || *value == 0 || *value > 0xFFFFFFFFu) return false;
  out = static_cast<std::uint32_t>(*value);
  return true;
}

[[noreturn]] void broken_literal(const char* message) { fatal::broken_build(message); }

}  // namespace

std::string SchemaIdError::message() const {
  return fmt::format("{} is not a schema id: {}; a schema id is <namespace>.<name>@<version>, e.g. billing.invoice@1",
                     text::quoted_form(text), why);
}

std::expected<SchemaId, SchemaIdError> SchemaId::parse(std::string_view text) {
  auto refuse = [&](const char* why) { return std::unexpected(SchemaIdError{std::string(text), why}); };
  // With the last `@` as the split, `a.b@c@1` has the version `1` and the name `b@c`, which is
  // then refused for its `@`.
  const auto at = text.rfind('@');
  if (at == std::string_view::npos) return refuse("it names no version");
  const std::string_view head = text.substr(0, at);
  const std::string_view version_text = text.substr(at + 1);
  // The namespace ends at the first dot and the name keeps the rest, so `a.b.c@2` gives `a` and
  // `b.c`.
  const auto dot = head.find('.');
  if (dot == std::string_view::npos) return refuse("it names no namespace");
  const std::string_view ns = head.substr(0, dot);
  const std::string_view name = head.substr(dot + 1);
  if (ns.empty()) return refuse("its namespace is empty");
  if (!is_word(ns)) return refuse("its namespace is not letters, digits, `-` and `_`");
  if (name.empty()) return refuse("its name is empty");
  if (!is_dotted_name(name)) {
    // The empty-part reason wins even over an earlier bad character.
    if (has_empty_part(name)) return refuse("one of its name's dot-joined parts is empty");
    return refuse("its name is not letters, digits, `-` and `_`");
  }
  std::uint32_t version = 0;
  if (!parse_version(version_text, version)) return refuse("its version is not a positive integer");

  SchemaId id;
  // No separator is stored: `a.b.c@2` is kept as `ab.c` with a namespace size of 1, and the
  // accessors cut it there.
  id.owned_ = true;
  id.storage_.reserve(ns.size() + name.size());
  id.storage_.append(ns).append(name);
  id.namespace_size_ = ns.size();
  id.version_ = version;
  return id;
}

// The id keeps views of both texts, so they must outlive it and its copies.
SchemaId SchemaId::literal(const char* namespace_text, const char* name_text, std::uint32_t version) {
  const std::string_view ns(namespace_text);
  const std::string_view name(name_text);
  if (!is_word(ns))
    broken_literal("SchemaId::literal: the namespace is not a non-empty run of ASCII letters, digits, `-` and `_`");
  if (!is_dotted_name(name))
    broken_literal(
        "SchemaId::literal: the name is not non-empty runs of ASCII letters, digits, `-` and `_` joined by single "
        "dots");
  if (version == 0) broken_literal("SchemaId::literal: the version is not a positive integer");
  SchemaId id;
  id.literal_namespace_ = ns;
  id.literal_name_ = name;
  id.version_ = version;
  return id;
}

std::string SchemaId::to_string() const { return fmt::format("{}", *this); }

std::string SchemaId::family() const { return fmt::format("{}.{}", namespace_(), name()); }

std::strong_ordering operator<=>(const SchemaId& a, const SchemaId& b) {
  // std::string_view compares bytes as unsigned characters.
  if (auto c = a.namespace_().compare(b.namespace_()); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  if (auto c = a.name().compare(b.name()); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.version_ <=> b.version_;
}

}  // namespace qm::schema
