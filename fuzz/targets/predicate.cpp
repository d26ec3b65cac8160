// Record predicates: the input is a predicate document, then a NUL, then a
// JSON record. The predicate is read inline (as `--until` reads it), from its
// JSON value and from YAML; each refusal has a message, and a parsed
// predicate evaluates the record. Field paths read back as written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/predicate/field_path.h"
#include "core/predicate/predicate.h"
#include "core/predicate/predicate_wire.h"
#include "core/predicate/read_predicate.h"
#include "fuzz/check.h"
#include "platform/json/reader.h"
#include "platform/record/node.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/named_document.h"

namespace {

using namespace qm;

void use(std::expected<predicate::Predicate, std::string> parsed, const json::Value* record) {
  if (!parsed) {
    QM_FUZZ_CHECK(!parsed.error().empty());
    return;
  }
  if (record) {
    bool once = predicate::evaluate_predicate(*parsed, *record);
    QM_FUZZ_CHECK(predicate::evaluate_predicate(*parsed, *record) == once);
  }
}

void use_wire(std::expected<predicate::PredicateWire, record::RecordError> wire, const json::Value* record) {
  if (!wire) {
    QM_FUZZ_CHECK(!wire.error().display.empty());
    return;
  }
  use(predicate::parse_predicate(std::move(*wire)), record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [document, record_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  auto record = json::parse(record_text);
  const json::Value* target = record ? &*record : nullptr;

  // Only inline text: anything else names a file to read.
  if (yaml::is_inline_document(document)) use(predicate::read_predicate(document), target);

  if (auto value = json::parse(document)) use_wire(predicate::predicate_wire_from_value(*value), target);
  if (auto located = yaml::parse_located(document))
    use_wire(predicate::predicate_wire_from_yaml(record::Node::root(*located)), target);

  auto path = predicate::FieldPath::parse(document);
  if (path) {
    QM_FUZZ_CHECK(predicate::join_field_path(*path) == document);
    if (target) path->resolve(*target);
  } else {
    QM_FUZZ_CHECK(!path.error().message().empty());
  }
  return 0;
}
