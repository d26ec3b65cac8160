// Schema ids, `<namespace>.<name>@<version>`: the one parser of outside text,
// the builder of built-in ids from constants, their text form and order.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qm::schema {

// A text refused as a schema id, with the reason.
struct SchemaIdError {
  std::string text;  // as given
  std::string why;   // one of the eight reasons of `SchemaId::parse`

  // "{text} is not a schema id: {why}; a schema id is ..., e.g. billing.invoice@1"
  // with the text in its quoted form.
  std::string message() const;
};

class SchemaId {
 public:
  // An empty placeholder (".@0") that typed readers fill in; never a valid id.
  SchemaId() = default;

  // Parses outside text; never stops the program.
  static std::expected<SchemaId, SchemaIdError> parse(std::string_view text);

  // An id of a built-in schema: refers to the constant texts without copying
  // them. A malformed constant is a broken invariant and stops the program.
  static SchemaId literal(const char* namespace_text, const char* name_text, std::uint32_t version);

  std::string_view namespace_() const {
    return owned_ ? std::string_view(storage_).substr(0, namespace_size_) : literal_namespace_;
  }
  std::string_view name() const {
    return owned_ ? std::string_view(storage_).substr(namespace_size_) : literal_name_;
  }
  std::uint32_t version() const { return version_; }

  // "{namespace}.{name}@{version}"
  std::string to_string() const;
  // "{namespace}.{name}", the id without its version.
  std::string family() const;

  friend bool operator==(const SchemaId& a, const SchemaId& b) {
    return a.version_ == b.version_ && a.namespace_() == b.namespace_() && a.name() == b.name();
  }
  // Namespace, then name (bytes, a prefix first), then version as a number.
  friend std::strong_ordering operator<=>(const SchemaId& a, const SchemaId& b);

 private:
  // An owned id keeps its namespace and name back to back in `storage_`;
  // a literal refers to program constants.
  bool owned_ = false;
  std::string storage_;
  std::size_t namespace_size_ = 0;
  std::string_view literal_namespace_;
  std::string_view literal_name_;
  std::uint32_t version_ = 0;
};

}  // namespace qm::schema

template <>
struct fmt::formatter<qm::schema::SchemaId> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const qm::schema::SchemaId& id, Context& ctx) const {
    return fmt::format_to(ctx.out(), "{}.{}@{}", id.namespace_(), id.name(), id.version());
  }
};
