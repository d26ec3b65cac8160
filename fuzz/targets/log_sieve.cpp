// The byte tests a log read skips lines on: the input is a text, then a NUL,
// then one log line. When the line reads as JSON, a sieve that says the line
// cannot hold the text as a string (or, for a text of digits, as a
// non-negative integer) is right: no key or string value anywhere in it is
// the text, no integer anywhere is the number. An id read off the line's
// compact start is the `id` a reader of the record sees, and the bound of ids
// seen never lies below it.
#include <charconv>
#include <cstdint>
#include <string_view>

#include "core/log_scan/sieve.h"
#include "fuzz/check.h"
#include "platform/json/reader.h"

namespace {

using namespace qm;

bool holds_string(const json::Value& value, std::string_view text) {
  if (value.is_string()) return std::string_view(value.as_string()) == text;
  if (const json::Array* array = value.if_array()) {
    for (const json::Value& element : *array) {
      if (holds_string(element, text)) return true;
    }
  }
  if (const json::Object* object = value.if_object()) {
    for (const json::Member& member : *object) {
      if (std::string_view(member.key) == text || holds_string(member.value, text)) return true;
    }
  }
  return false;
}

bool holds_unsigned(const json::Value& value, std::uint64_t n) {
  if (value.is_unsigned()) return value.as_unsigned() == n;
  if (const json::Array* array = value.if_array()) {
    for (const json::Value& element : *array) {
      if (holds_unsigned(element, n)) return true;
    }
  }
  if (const json::Object* object = value.if_object()) {
    for (const json::Member& member : *object) {
      if (holds_unsigned(member.value, n)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TwoParts parts = fuzz::split_at_nul(fuzz::as_text(data, size));
  const std::string_view text = parts.first;
  const std::string_view line = parts.second;
  auto parsed = json::parse(line);

  if (!queue::StringSieve(text).may_hold(line) && parsed) QM_FUZZ_CHECK(!holds_string(*parsed, text));

  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error == std::errc() && end == text.data() + text.size()) {
    if (!queue::UnsignedSieve(n).may_hold(line) && parsed) QM_FUZZ_CHECK(!holds_unsigned(*parsed, n));
  }

  queue::IdCeiling ceiling;
  ceiling.see(line);
  if (std::optional<std::uint64_t> id = queue::leading_id(line); id && parsed && parsed->is_object()) {
    const json::Value* read = parsed->find("id");
    QM_FUZZ_CHECK(read != nullptr && read->is_unsigned() && read->as_unsigned() == *id);
  }
  if (parsed && parsed->is_object()) {
    const json::Value* read = parsed->find("id");
    if (read != nullptr && read->is_unsigned()) QM_FUZZ_CHECK(!ceiling.all_below(read->as_unsigned()));
  }
  return 0;
}
