// Registry documents: the input is a document's text, then a NUL, then an
// instance. A refused document has a message; one that was read writes a
// text that reads back to the same id and schema, registers (or is refused
// with a message), validates the instance with a violation that points into
// it, and renders for `schema gen` as JSON and as Rust or is refused.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/schema/registry.h"
#include "core/schema/registry_document.h"
#include "core/schema/render.h"
#include "fuzz/check.h"
#include "platform/json/pointer.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using namespace qm;

void check_rendering(const schema::SchemaId& id, const json::Value& document) {
  for (schema::SchemaLang lang : {schema::SchemaLang::Json, schema::SchemaLang::Rust, schema::SchemaLang::Python}) {
    auto rendered = schema::render_schema(lang, id, document);
    if (rendered) QM_FUZZ_CHECK(!rendered->empty());
    else QM_FUZZ_CHECK(!rendered.error().message().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [text, instance_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  auto document = schema::read_registry_document_text(text);
  if (!document) {
    QM_FUZZ_CHECK(!document.error().empty());
    return 0;
  }
  std::string written = schema::write_registry_document_text(document->id, document->schema);
  auto again = schema::read_registry_document_text(written);
  QM_FUZZ_CHECK(again.has_value());
  QM_FUZZ_CHECK(again->id == document->id);
  QM_FUZZ_CHECK(json::to_compact(again->schema) == json::to_compact(document->schema));

  check_rendering(document->id, document->schema);

  schema::SchemaRegistry registry;
  auto registered = registry.register_schema(document->id, document->schema);
  if (!registered) {
    QM_FUZZ_CHECK(!registered.error().message().empty());
    return 0;
  }
  QM_FUZZ_CHECK(registry.register_schema(document->id, document->schema).has_value());
  auto instance = json::parse(instance_text);
  if (!instance) return 0;
  auto verdict = registry.validate(document->id, *instance);
  if (!verdict) {
    // Only a search that could not finish leaves no verdict.
    QM_FUZZ_CHECK(verdict.error().kind == schema::RegistryError::Kind::Undecided);
    QM_FUZZ_CHECK(!verdict.error().message().empty());
    return 0;
  }
  if (*verdict) {
    QM_FUZZ_CHECK(!(*verdict)->message().empty());
    QM_FUZZ_CHECK(json::resolve_pointer(*instance, (*verdict)->pointer) != nullptr);
  }
  return 0;
}
