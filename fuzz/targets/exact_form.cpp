// Recognising the writer's exact form from the text alone: the input is read
// as one compact value, as the tokens at its start, and as a projection
// document. Whatever is recognised reads as JSON that the writer writes back
// as the same bytes; a compact value the writer wrote within the scanner's
// limits is recognised. A recognised document's parts are those its values
// give: each waiting record's text, the seal of the records taken from their
// text (here and on a second thread alike), the pending value, the ids.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/projection_text/scan.h"
#include "core/queue_format/seal.h"
#include "fuzz/check.h"
#include "platform/json/exact_form.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using namespace qm;
using json::ExactCompactScanner;

// Whether the compact scanner keeps within its limits over `v`, standing at
// `level` with `open` keys of the objects around it kept.
bool within_limits(const json::Value& v, int level, std::size_t open) {
  if (const json::Array* array = v.if_array()) {
    if (level > ExactCompactScanner::kMaxLevel) return false;
    for (const json::Value& item : *array) {
      if (!within_limits(item, level + 1, open)) return false;
    }
  } else if (const json::Object* object = v.if_object()) {
    if (level > ExactCompactScanner::kMaxLevel || object->size() > ExactCompactScanner::kMaxKeys) return false;
    for (std::size_t i = 0; i < object->size(); ++i) {
      if (open + i + 1 > ExactCompactScanner::kMaxOpenKeys) return false;
      if (!within_limits((*object)[i].value, level + 1, open + i + 1)) return false;
    }
  }
  return true;
}

// `text` is exactly the writer's compact form of what it reads as.
bool written_as_is(std::string_view text) {
  auto read = json::parse(text);
  return read && json::to_compact(*read) == text;
}

void check_compact(std::string_view text) {
  ExactCompactScanner in(text);
  const bool recognised = in.value(0) && in.done();
  if (recognised) QM_FUZZ_CHECK(written_as_is(text));
  if (!recognised) {
    auto read = json::parse(text);
    if (read && json::to_compact(*read) == text) QM_FUZZ_CHECK(!within_limits(*read, 0, 0));
  }

  // The tokens at the start of the text.
  std::size_t at = 0;
  bool escaped = false;
  if (json::scan_exact_string(text, at, escaped)) {
    const std::string_view token = text.substr(0, at);
    QM_FUZZ_CHECK(written_as_is(token));
    QM_FUZZ_CHECK(escaped == (token.find('\\') != std::string_view::npos));
  }
  at = 0;
  std::string room;
  if (json::scan_exact_number(text, at, room)) QM_FUZZ_CHECK(written_as_is(text.substr(0, at)));
  at = 0;
  std::uint64_t value = 0;
  if (json::scan_exact_whole_number(text, at, value)) {
    auto read = json::parse(text.substr(0, at));
    QM_FUZZ_CHECK(read && read->is_unsigned() && read->as_unsigned() == value);
    QM_FUZZ_CHECK(json::to_compact(*read) == text.substr(0, at));
  }
}

// The pretty text of `v` standing `level` levels into a document.
std::string pretty_at(const json::Value& v, int level) {
  std::string out;
  json::write_pretty(out, v, level);
  return out;
}

void check_document(std::string_view text) {
  auto document = std::make_shared<const std::string>(text);
  auto here = queue::scan_document(*document, ~std::size_t{0});
  auto apart = queue::scan_document(*document, 0);
  QM_FUZZ_CHECK(here.has_value() == apart.has_value());
  if (!here) return;

  auto read = json::parse(text);
  QM_FUZZ_CHECK(read && read->is_object() && json::to_pretty(*read) == text);
  const json::Value* waiting = read->find("waiting");
  const json::Value* pending = read->find("pending");
  const json::Value* next_id = read->find("next_id");
  QM_FUZZ_CHECK(waiting && waiting->is_array() && pending && next_id && next_id->is_unsigned());
  QM_FUZZ_CHECK(next_id->as_unsigned() == here->next_id && here->next_id == apart->next_id);
  QM_FUZZ_CHECK(pretty_at(*pending, 1) == here->pending && here->pending == apart->pending);
  const json::Value* accounted = read->find("accounted");
  QM_FUZZ_CHECK(accounted ? accounted->is_unsigned() && here->accounted == accounted->as_unsigned()
                          : !here->accounted);
  QM_FUZZ_CHECK(here->accounted == apart->accounted && here->seal == apart->seal);
  if (here->seal) {
    const json::Value* seal = read->find("seal");
    QM_FUZZ_CHECK(seal && seal->is_string() && queue::seal_hex(*here->seal) == seal->as_string().view());
  }

  const json::Array& records = waiting->as_array();
  queue::SealHash from_values;
  from_values.add("[[");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) from_values.add(',');
    from_values.add(json::to_compact(records[i]));
  }
  for (auto* scanned : {&*here, &*apart}) {
    queue::WaitingList& list = scanned->waiting;
    QM_FUZZ_CHECK(list.size() == records.size());
    list.adopt(document);
    for (std::size_t i = 0; i < records.size(); ++i) QM_FUZZ_CHECK(list.text_of(i) == pretty_at(records[i], 2));
    QM_FUZZ_CHECK(list.seal() == from_values);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_compact(text);
  check_document(text);
  return 0;
}
