// Test support, never used by the program: JSON from text, and the seal's
// input, the seal and the projection document written out from a state's
// values by the plainest means (the JSON writer's compact and pretty forms
// of the values, put together as projection_document.h says), for tests to
// hold the program's writers and readers to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/queue_format/projection_document.h"
#include "core/queue_format/seal.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue::testing {

inline json::Value js(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

inline std::string compact(const json::Value& value) { return json::to_compact(value); }

// The bytes the seal hashes: the compact array [waiting, pending, next_id]
// followed by `accounted` (0 when none) as 8 bytes, least significant first.
// `Records` is a range of the waiting records.
template <class Records>
std::string seal_input(const Records& waiting, const std::optional<json::Value>& pending, std::uint64_t next_id,
                       std::optional<std::uint64_t> accounted) {
  std::string out = "[[";
  bool first = true;
  for (const json::Value& record : waiting) {
    if (!first) out.push_back(',');
    first = false;
    json::write_compact(out, record);
  }
  write_seal_rest(out, pending, next_id, accounted.value_or(0));
  return out;
}

// The seal of those values; none without `accounted`.
template <class Records>
std::optional<Seal> compute_seal(const Records& waiting, const std::optional<json::Value>& pending,
                                 std::uint64_t next_id, std::optional<std::uint64_t> accounted) {
  if (!accounted) return std::nullopt;
  return fnv1a_128(seal_input(waiting, pending, next_id, accounted));
}

// The projection document: the pretty JSON of an object with keys waiting,
// pending, next_id and (when present) accounted and seal, with no line end
// after it.
template <class Records>
std::string to_document(const Records& waiting, const std::optional<json::Value>& pending, std::uint64_t next_id,
                        std::optional<std::uint64_t> accounted, std::optional<Seal> seal) {
  json::Object document;
  json::Array records;
  for (const json::Value& record : waiting) records.push_back(record);
  document.push_back("waiting", json::Value(std::move(records)));
  document.push_back("pending", pending ? *pending : json::Value());
  document.push_back("next_id", json::Value(next_id));
  if (accounted) document.push_back("accounted", json::Value(*accounted));
  if (seal) document.push_back("seal", json::Value(seal_hex(*seal)));
  return json::to_pretty(json::Value(std::move(document)));
}

}  // namespace qm::queue::testing
