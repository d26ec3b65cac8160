// The reader's fast paths: wide objects, strings scanned several bytes at a
// time, containers collected on shared stacks.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::json {
namespace {

std::string wide_object(int members, const std::string& extra = "") {
  std::string text = "{";
  for (int i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + extra + "}";
}

// Objects past the width where keys are looked up by hash: a repeated key
// far from its first place keeps that place and takes the last value.
TEST(JsonTree, WideObjectsFindARepeatedKeyFarApart) {
  for (int members : {15, 16, 17, 40, 1000}) {
    auto v = parse(wide_object(members, ",\"k0\":\"last\",\"k" + std::to_string(members - 1) + "\":true"));
    ASSERT_TRUE(v.has_value()) << members;
    const Object& o = v->as_object();
    ASSERT_EQ(o.size(), static_cast<std::size_t>(members));
    EXPECT_EQ(o[0].key, "k0");
    EXPECT_EQ(o[0].value, Value("last"));
    EXPECT_EQ(o[static_cast<std::size_t>(members) - 1].value, Value(true));
    EXPECT_EQ(o[1].value, Value(1));
  }
  // Nested wide objects at one depth after another: each starts afresh.
  auto nested = parse("[" + wide_object(30, ",\"k3\":0") + "," + wide_object(20) + "," + wide_object(30, ",\"new\":1") + "]");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->as_array()[0].as_object().size(), 30u);
  EXPECT_EQ(nested->as_array()[1].as_object().size(), 20u);
  EXPECT_EQ(nested->as_array()[2].as_object().size(), 31u);
  // Kept as written when repeated keys are asked for.
  auto raw = parse(wide_object(40, ",\"k7\":1"), ParseOptions{.keep_duplicate_keys = true});
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->as_object().size(), 41u);
}

// Every special byte at every place within and across the 16-byte steps.
TEST(JsonTree, StringsScanEverySpecialByteAtEveryPlace) {
  const std::pair<std::string, std::string> specials[] = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xE2\x80\x94", "\xE2\x80\x94"},
      {"\\u001f", "\x1f"}, {"\x7f", "\x7f"},
  };
  for (const auto& [written, read] : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string before(at, 'a'), after(37 - at % 37, 'b');
      auto v = parse("\"" + before + written + after + "\"");
      ASSERT_TRUE(v.has_value()) << written << " at " << at;
      EXPECT_EQ(v->as_string(), before + read + after);
      // The writer escapes the same bytes back.
      std::string expected_out = "\"" + before + (read == "\x1f" ? "\\u001f" : written) + after + "\"";
      EXPECT_EQ(to_compact(*v), expected_out);
    }
  }
  for (std::size_t at = 0; at < 34; ++at) {
    auto bad = parse("\"" + std::string(at, 'a') + "\t\"");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().column, at + 2);
  }
}

// A document refused midway leaves nothing behind for the next one read on
// the same thread.
TEST(JsonTree, AFailedDocumentLeavesNothingForTheNext) {
  EXPECT_FALSE(parse("[1,[2,{\"a\":[3,4],\"b\":").has_value());
  EXPECT_FALSE(parse(wide_object(50, ",") ).has_value());
  auto v = parse("[[1,2],{\"a\":[3]},[]]");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_compact(*v), "[[1,2],{\"a\":[3]},[]]");
  auto o = parse(wide_object(20));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(to_compact(*o), wide_object(20));
}

}  // namespace
}  // namespace qm::json
