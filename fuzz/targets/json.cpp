// JSON documents: the reader never fails without a message, the writer's
// compact and pretty forms read back to an equal value and print the same
// bytes again, the prefix reader agrees with the whole-document reader, the
// located reader agrees with both, and JSON Pointers reach every node.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/json/located.h"
#include "platform/json/pointer.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using namespace qm;

void check_round_trip(const json::Value& v, json::ParseOptions options) {
  std::string compact = json::to_compact(v);
  auto again = json::parse(compact, options);
  QM_FUZZ_CHECK(again.has_value());
  // Equality looks keys up by name, so a value with a repeated key is
  // compared by its bytes alone.
  QM_FUZZ_CHECK(options.keep_duplicate_keys || *again == v);
  QM_FUZZ_CHECK(json::to_compact(*again) == compact);
  QM_FUZZ_CHECK(compact.find('\n') == std::string::npos);

  std::string pretty = json::to_pretty(v);
  auto from_pretty = json::parse(pretty, options);
  QM_FUZZ_CHECK(from_pretty.has_value());
  QM_FUZZ_CHECK(options.keep_duplicate_keys || *from_pretty == v);
  QM_FUZZ_CHECK(json::to_pretty(*from_pretty) == pretty);
}

// Every node is reached by the pointer built from its keys and indexes
// (objects from the ordinary reader hold each key once).
void check_pointers(const json::Value& root, const json::Value& node, std::string& pointer, int& budget) {
  if (--budget < 0) return;
  QM_FUZZ_CHECK(json::resolve_pointer(root, pointer) == &node);
  std::size_t keep = pointer.size();
  if (const json::Array* items = node.if_array()) {
    for (std::size_t i = 0; i < items->size(); ++i) {
      pointer += '/';
      pointer += std::to_string(i);
      check_pointers(root, (*items)[i], pointer, budget);
      pointer.resize(keep);
    }
  } else if (const json::Object* members = node.if_object()) {
    for (const json::Member& m : *members) {
      json::append_pointer_token(pointer, m.key);
      check_pointers(root, m.value, pointer, budget);
      pointer.resize(keep);
    }
  }
}

void check_error(const json::ParseError& e) {
  QM_FUZZ_CHECK(!e.reason.empty());
  QM_FUZZ_CHECK(!e.message().empty());
}

void check_located(std::string_view text, const std::expected<json::Value, json::ParseError>& kept) {
  auto located = json::parse_located(text);
  QM_FUZZ_CHECK(located.has_value() == kept.has_value());
  if (!located) {
    QM_FUZZ_CHECK(located.error().reason == kept.error().reason);
    return;
  }
  QM_FUZZ_CHECK(json::to_compact(located->root) == json::to_compact(*kept));
  auto in_text = [&](const json::Span& s) { return s.begin <= s.end && s.end <= text.size(); };
  QM_FUZZ_CHECK(in_text(located->root_span));
  for (const auto& [node, span] : located->spans) {
    QM_FUZZ_CHECK(in_text(span));
    auto [line, column] = located->line_column(span.begin);
    QM_FUZZ_CHECK(line >= 1);
    (void)column;
  }
  for (const auto& [node, span] : located->key_spans) QM_FUZZ_CHECK(in_text(span));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);

  auto value = json::parse(text);
  auto kept = json::parse(text, {.keep_duplicate_keys = true});
  QM_FUZZ_CHECK(value.has_value() == kept.has_value());

  // The whole-document reader is the prefix reader plus the end check.
  auto prefix = json::parse_prefix(text);
  if (value) {
    QM_FUZZ_CHECK(prefix.has_value());
    QM_FUZZ_CHECK(prefix->value == *value);
    QM_FUZZ_CHECK(!json::check_end(text, prefix->end).has_value());
  } else if (prefix) {
    QM_FUZZ_CHECK(prefix->end <= text.size());
    auto trailing = json::check_end(text, prefix->end);
    QM_FUZZ_CHECK(trailing.has_value());
    check_error(*trailing);
  } else {
    check_error(prefix.error());
  }

  if (!value) {
    check_error(value.error());
    QM_FUZZ_CHECK(value.error().reason == kept.error().reason);
  } else {
    check_round_trip(*value, {});
    check_round_trip(*kept, {.keep_duplicate_keys = true});
    std::string pointer;
    int budget = 2000;
    check_pointers(*value, *value, pointer, budget);
    // Any text as a pointer: found or not, never a fault.
    json::resolve_pointer(*value, text.substr(0, text.find('\n')));
  }
  check_located(text, kept);
  return 0;
}
