/*
 * Pins down how reply envelopes are read and written: what may be absent or null, which refusal
 * text each bad input gets, and which keys come back out in what order. Inputs are JSON text and
 * outputs are compared as compact text, so key order counts.
 */
#include "agent/channel/reply_envelope.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::agent {
namespace {

// `value()` is taken at once, so `text` must be well-formed JSON; only the envelope's shape is
// under test.
std::expected<ReplyEnvelope, std::string> read(const char* text) { return read_reply_envelope(json::parse(text).value()); }

TEST(ReplyEnvelope, EmptyObjectIsAnEnvelopeOfThePlanner) {
  auto envelope = read("{}");
  ASSERT_TRUE(envelope.has_value()) << envelope.error();
  EXPECT_FALSE(envelope->version);
  EXPECT_EQ(envelope->author, "planner");
  EXPECT_FALSE(envelope->completion || envelope->message || envelope->reason);
  EXPECT_TRUE(envelope->commands.items.empty());
  // The default author is not written, so the empty object survives a round trip.
  EXPECT_EQ(json::to_compact(write_reply_envelope(*envelope)), "{}");
}

TEST(ReplyEnvelope, NullReadsAsAbsentExceptForTheAuthorAndCommands) {
  // These four are optional members; null for `author` or `commands` is refused, as the cases
  // below show.
  auto envelope = read(R"({"version":null,"completion":null,"message":null,"reason":null})");
  ASSERT_TRUE(envelope.has_value()) << envelope.error();
  EXPECT_FALSE(envelope->version || envelope->completion || envelope->message || envelope->reason);
}

TEST(ReplyEnvelope, RefusalsNameTheFirstFailingMember) {
  // Each case pairs an input with its whole refusal. A string "3" has the wrong type, while -1 and
  // 4294967296, one past the largest u32, are integers out of range. The case with both an unknown
  // key and a bad version reports the unknown key.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"author":null})", "invalid type: null, expected a string"},
      {R"({"commands":null})", "invalid type: null, expected a sequence"},
      {R"({"verdict":true,"version":"x"})",
       "unknown field `verdict`, expected one of `version`, `author`, `completion`, `message`, `reason`, `commands`"},
      {R"({"version":"3"})", "invalid type: string \"3\", expected u32"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"completion":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"version":3,"commands":["drop"]})", "invalid type: string \"drop\", expected a map"},
      {R"({"commands":{"op":"drop"}})", "invalid type: map, expected a sequence"},
      {"[]", "a reply envelope is a JSON object"},
      {"null", "a reply envelope is a JSON object"},
  };
  for (const auto& [text, message] : cases) {
    auto envelope = read(text);
    ASSERT_FALSE(envelope.has_value()) << text;
    EXPECT_EQ(envelope.error(), message) << text;
  }
}

TEST(ReplyEnvelope, WrittenBackInItsOwnKeyOrder) {
  // The envelope's members come back in the writer's order, without the default author, while the
  // keys inside the command stay as written: `z`, `op`, `landing`.
  auto envelope = read(R"({"commands":[{"z":1,"op":"settle","landing":"x"}],"author":"planner","version":3,"message":"m"})");
  ASSERT_TRUE(envelope.has_value()) << envelope.error();
  EXPECT_EQ(json::to_compact(write_reply_envelope(*envelope)),
            R"({"version":3,"message":"m","commands":[{"z":1,"op":"settle","landing":"x"}]})");

  // `completion` is written although false, because the optional holds a value; the empty
  // `commands` is dropped.
  auto other = read(R"({"reason":"r","completion":false,"author":"critic","commands":[]})");
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_EQ(json::to_compact(write_reply_envelope(*other)), R"({"author":"critic","completion":false,"reason":"r"})");
}

}  // namespace
}  // namespace qm::agent
