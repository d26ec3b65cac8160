// YAML documents: the value reader and the located reader agree, a refusal
// always has a message, what is read is a JSON value that the JSON writer and
// reader carry unchanged, and every span and plain-scalar source lies inside
// the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/yaml/reader.h"

namespace {

using namespace qm;

void check_sources(const json::LocatedDocument& doc, const json::Value& node, int& budget) {
  if (--budget < 0) return;
  if (auto source = yaml::plain_scalar_source(doc, &node)) {
    QM_FUZZ_CHECK(source->data() >= doc.text.data());
    QM_FUZZ_CHECK(source->data() + source->size() <= doc.text.data() + doc.text.size());
  }
  if (const json::Array* items = node.if_array())
    for (const json::Value& item : *items) check_sources(doc, item, budget);
  else if (const json::Object* members = node.if_object())
    for (const json::Member& m : *members) check_sources(doc, m.value, budget);
}

void check_text(std::string_view text, yaml::ReadOptions options) {
  auto value = yaml::parse(text, options);
  auto located = yaml::parse_located(text, options);
  QM_FUZZ_CHECK(value.has_value() == located.has_value());
  if (!value) {
    QM_FUZZ_CHECK(!value.error().message.empty());
    QM_FUZZ_CHECK(value.error().message == located.error().message);
    return;
  }
  // A YAML document is read into a JSON value: no NaN, no infinity.
  std::string compact = json::to_compact(*value);
  auto again = json::parse(compact);
  QM_FUZZ_CHECK(again.has_value());
  QM_FUZZ_CHECK(*again == *value);

  QM_FUZZ_CHECK(located->syntax == json::LocatedDocument::Syntax::Yaml);
  QM_FUZZ_CHECK(located->text == text);
  auto in_text = [&](const json::Span& s) { return s.begin <= s.end && s.end <= text.size(); };
  QM_FUZZ_CHECK(in_text(located->root_span));
  for (const auto& [node, span] : located->spans) QM_FUZZ_CHECK(in_text(span));
  for (const auto& [node, span] : located->key_spans) QM_FUZZ_CHECK(in_text(span));
  int budget = 5000;
  check_sources(*located, located->root, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  check_text(text, {});
  check_text(text, {.empty_text_is_empty_node = true});
  return 0;
}
