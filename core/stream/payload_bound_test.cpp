/*
 * Checks the payload bound on both sides of its 4096-byte limit, and the kebab-case rule on
 * accepted and refused words.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/stream/kebab_case.h"
#include "core/stream/payload_bound.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::stream {
namespace {

json::Object object_of(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v->as_object();
}

TEST(BoundPayloadTexts, CutsOnlyLongTopLevelTexts) {
  const std::string exact(4096, 'a');
  const std::string over(4097, 'b');
  const std::string two_byte_at_end = std::string(4095, 'c') + "\xC3\xA9";  // 4097 bytes
  const std::string nested(5000, 'd');

  // Exactly 4096 bytes is within the limit, and the 5000-byte texts sit inside an object and an
  // array, which the bound passes over, so the payload comes back equal with no `truncated` added.
  json::Object kept{{"t", exact}, {"deep", json::Object{{"x", nested}}}, {"list", json::Array{nested}}};
  EXPECT_EQ(bound_payload_texts(kept), kept);

  json::Object cut = bound_payload_texts(json::Object{{"t", over}, {"n", 1}});
  // The two given members plus the appended `truncated`; a wrong size must stop the test before
  // index 2 is read.
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[0].value.as_string(), std::string(4096, 'b'));
  EXPECT_EQ(cut[2].key, "truncated");
  EXPECT_EQ(cut[2].value, json::Value(true));

  // Byte 4096 is 0xA9, a continuation byte, so the cut steps back to 4095 and drops 0xC3 too.
  json::Object boundary = bound_payload_texts(json::Object{{"t", two_byte_at_end}});
  EXPECT_EQ(boundary[0].value.as_string(), std::string(4095, 'c'));
}

TEST(BoundPayloadTexts, TruncatedMemberKeepsItsPlace) {
  const std::string over(4097, 'x');
  json::Object cut = bound_payload_texts(json::Object{{"truncated", false}, {"t", over}});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].key, "truncated");
  // Overwritten where it stood, ahead of `t`, not appended a second time.
  EXPECT_EQ(cut[0].value, json::Value(true));

  // Nothing cut: an existing `truncated` stays as it was.
  json::Object untouched = object_of(R"({"truncated":false,"t":"short"})");
  EXPECT_EQ(json::to_compact(json::Value(bound_payload_texts(untouched))), R"({"truncated":false,"t":"short"})");
}

TEST(IsKebabCase, Words) {
  for (const char* good : {"change-merged", "a1-2b", "x", "0"}) EXPECT_TRUE(is_kebab_case(good)) << good;
  for (const char* bad : {"", "-a", "a-", "a--b", "Change", "change_merged", "caf\xC3\xA9", "a b"}) {
    EXPECT_FALSE(is_kebab_case(bad)) << bad;
  }
}

}  // namespace
}  // namespace qm::stream
