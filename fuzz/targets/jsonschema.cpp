// JSON Schemas: the input is a schema, then a NUL, then an instance. A
// schema is compiled or refused with a reason; a compiled one validates the
// instance the same way twice, its two answers agree, and a failure's
// location points into the instance.
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "platform/json/pointer.h"
#include "platform/json/reader.h"
#include "platform/jsonschema/validator.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [schema_text, instance_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  auto schema = json::parse(schema_text);
  if (!schema) return 0;
  auto validator = jsonschema::Validator::compile(*schema);
  if (!validator) {
    QM_FUZZ_CHECK(!validator.error().empty());
    return 0;
  }
  auto instance = json::parse(instance_text);
  if (!instance) return 0;
  auto error = validator->first_error(*instance);
  QM_FUZZ_CHECK(validator->is_valid(*instance) == !error.has_value());
  if (error) {
    QM_FUZZ_CHECK(!error->message.empty());
    QM_FUZZ_CHECK(json::resolve_pointer(*instance, error->instance_location) != nullptr);
    auto again = validator->first_error(*instance);
    QM_FUZZ_CHECK(again.has_value());
    QM_FUZZ_CHECK(again->instance_location == error->instance_location && again->message == error->message);
  }
  return 0;
}
