// The protocol's lines: the exact text the client writes, the strict reading
// of replies with its messages and positions, and the diagnostic rendering.
#include "core/plugin/protocol.h"

#include <gtest/gtest.h>

namespace qm::plugin {
namespace {

using transport::Position;
using transport::QueueName;

// Each pair sets a request beside its exact line, so a changed member order, an added space or an
// empty optional written as null fails here.
TEST(PluginLines, RequestsAndTheHelloAreWrittenCompactInDeclarationOrder) {
  const QueueName q = QueueName::literal("surfaces");
  const std::pair<PluginRequest, std::string> cases[] = {
      {{request::Append{q, "{\"id\":1}\t\x01"}}, R"({"op":"append","queue":"surfaces","record":"{\"id\":1}\t\u0001"})"},
      {{request::Read{q, std::nullopt, 100}}, R"({"op":"read","queue":"surfaces","limit":100})"},
      {{request::Read{q, Position::from_token(42), 100}}, R"({"op":"read","queue":"surfaces","from":42,"limit":100})"},
      {{request::Commit{q, transport::ConsumerName::DEFAULT, Position::from_token(42)}},
       R"({"op":"commit","queue":"surfaces","consumer":"default","at":42})"},
      {{request::EndExclusive{q, true}}, R"({"op":"end_exclusive","queue":"surfaces","failed":true})"},
      {{request::WaitForChange{q, transport::Fingerprint{1, 42, 7}, 50}},
       R"({"op":"wait_for_change","queue":"surfaces","since":[1,42,7],"timeout_ms":50})"},
      {{request::ReplaceDocument{q, transport::DocumentName::literal("queue.json"), "{}"}},
       R"({"op":"replace_document","queue":"surfaces","name":"queue.json","bytes":"{}"})"},
  };
  for (const auto& [request, line] : cases) {
    auto written = write_plugin_request(request);
    // ASSERT ends the test before the next line would read a value that is not there.
    ASSERT_TRUE(written) << line;
    EXPECT_EQ(*written, line);
  }
  // One config is built up through the remaining checks. With kind alone, neither dir nor extra
  // leaves a trace in the line.
  transport::TransportConfig config;
  config.kind = transport::TransportKind::literal("nats");
  EXPECT_EQ(*write_plugin_hello({"quillmere-transport", 1, config}),
            R"({"protocol":"quillmere-transport","version":1,"config":{"kind":"nats"}})");
  config.dir = "/srv/bus";
  // Members of `extra` are written straight into the config object after dir, so the line has
  // "shards":4 and no "extra".
  config.extra.push_back("shards", json::Value(4));
  EXPECT_EQ(*write_plugin_hello({"quillmere-transport", 1, config}),
            R"({"protocol":"quillmere-transport","version":1,"config":{"kind":"nats","dir":"/srv/bus","shards":4}})");
  // The byte 0xff cannot occur in UTF-8, so the path has no JSON text, and the whole hello fails
  // instead of going out with a replaced character.
  config.dir = "/srv/\xff";
  EXPECT_EQ(write_plugin_hello({"quillmere-transport", 1, config}).error(), "path contains invalid UTF-8 characters");
}

// Turns each outcome into one string so that the tables below can compare text: a refusal as
// "refused: " and its message, an answer through debug_answer, an error by number only. The
// message and members of an error are thus not compared.
std::string read_back(std::string_view line) {
  auto reply = read_plugin_reply_line(line);
  if (!reply) return "refused: " + reply.error();
  if (auto* answer = std::get_if<PluginAnswer>(&reply->value)) return debug_answer(*answer);
  // The number is the alternative's index in PluginError, from 0 for PastEnd to 3 for Protocol, so
  // reordering that variant changes the expected texts. std::get finds its alternative here
  // because PluginReply has just the two.
  return "error #" + std::to_string(std::get<PluginError>(reply->value).value.index());
}

// Fixes the freedom the reader allows: `torn` as null or missing gives None, `done` may be a word
// or {"done":null}, and a trailing \r\n is accepted. `kind` may come last, so a refusal's members
// can arrive before the word that says which ones belong.
TEST(PluginLines, RepliesAreReadWhateverTheOrderOfTheirMembers) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ok":{"hello":{"protocol":"quillmere-transport","version":1}}})",
       R"(Hello { protocol: "quillmere-transport", version: 1 })"},
      {R"({"ok":{"position":42}})", "Position(Position(42))"},
      {R"({"ok":{"batch":{"records":[{"record":"abc","after":42}],"torn":null}}})",
       R"(Batch { records: [PluginStored { record: "abc", after: Position(42) }], torn: None })"},
      {R"({"ok":{"batch":{"torn":{"bytes":17,"at":42},"records":[]}}})",
       "Batch { records: [], torn: Some(PluginTorn { at: Position(42), bytes: 17 }) }"},
      {R"({"ok":{"batch":{"records":[{"after":1,"record":"say \"hi\""}]}}})",
       R"(Batch { records: [PluginStored { record: "say \"hi\"", after: Position(1) }], torn: None })"},
      {R"({"ok":{"cursor":null}})", "Cursor(None)"},
      {R"({"ok":{"cursor":42}})", "Cursor(Some(Position(42)))"},
      {R"({"ok":{"fingerprint":[1,42,7]}})", "Fingerprint(Fingerprint([1, 42, 7]))"},
      {R"({"ok":{"moved":[1,57,8]}})", "Moved(Fingerprint([1, 57, 8]))"},
      {R"({"ok":{"unchanged":[1,42,7]}})", "Unchanged(Fingerprint([1, 42, 7]))"},
      {R"({"ok":{"document":null}})", "Document(None)"},
      {"{\"ok\":\"done\"}\r\n", "Done"},
      {R"({"ok":{"done":null}})", "Done"},
      {R"({"error":{"kind":"past_end","message":"m","queue":"surfaces","position":99,"end":42}})", "error #0"},
      {R"({"error":{"message":"inside","queue":"surfaces","position":17,"kind":"not_a_boundary"}})", "error #1"},
      {R"({"error":{"kind":"refused","message":"the store is read-only"}})", "error #2"},
      {R"({"error":{"kind":"protocol","message":"end_exclusive with no open section"}})", "error #3"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(read_back(line), expected) << line;
}

// Columns count from 1 and point at the last character read when the refusal became certain. In
// {"maybe":1} that is the closing quote of the key, column 8. A missing field is known only at the
// closing brace, so {"error":{"message":"m"}} gives 24. The number 4294967296 is 2^32, one more
// than a u32 holds.
TEST(PluginLines, WhatIsNotAReplyIsRefusedWithTheReadersMessageAndPosition) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("ok")", "invalid type: unit variant, expected newtype variant at line 1 column 4"},
      {R"("yes")", "unknown variant `yes`, expected `ok` or `error` at line 1 column 5"},
      {R"({"maybe":1})", "unknown variant `maybe`, expected `ok` or `error` at line 1 column 8"},
      {R"({"ok":"hello"})", "invalid type: unit variant, expected struct variant at line 1 column 13"},
      {R"({"ok":"position"})", "invalid type: unit variant, expected newtype variant at line 1 column 16"},
      {R"({"ok":"fine"})",
       "unknown variant `fine`, expected one of `hello`, `position`, `batch`, `cursor`, `fingerprint`, `moved`, "
       "`unchanged`, `document`, `done` at line 1 column 12"},
      {R"({"ok":{"batch":{"records":[],"torn":{"at":1,"bytes":2,"more":3}}}})",
       "unknown field `more`, expected `at` or `bytes` at line 1 column 60"},
      {R"({"ok":{"hello":{"protocol":"quillmere-transport"}}})", "missing field `version` at line 1 column 49"},
      {R"({"ok":{"hello":{"protocol":"quillmere-transport","version":4294967296}}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 69"},
      {R"({"ok":{"position":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"error":{"message":"m"}})", "missing field `kind` at line 1 column 24"},
      {R"({"error":{"kind":"refused","kind":"refused","message":"m"}})", "duplicate field `kind` at line 1 column 33"},
      {R"({"error":{"kind":"past_end","message":"m","queue":"surfaces","position":9}})",
       "missing field `end` at line 1 column 74"},
      {R"({"error":{"kind":"refused","message":"m","queue":"q"}})",
       "unknown field `queue`, expected `message` at line 1 column 48"},
      {R"({"error":{"kind":"later","message":"m"}})",
       "unknown variant `later`, expected one of `past_end`, `not_a_boundary`, `refused`, `protocol` at line 1 column 24"},
      {R"({"error":{"kind":"past_end","message":"m","queue":"","position":9,"end":1}})",
       "\"\" is not a queue name: it is empty at line 1 column 52"},
      {R"({"ok":"done"} x)", "trailing characters at line 1 column 15"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(read_back(line), std::string("refused: ") + expected) << line;
  // For an empty line, one of white space alone and one with both `ok` and `error`, only the
  // refusal itself is fixed, not its wording or position.
  EXPECT_TRUE(read_back("").starts_with("refused: "));
  EXPECT_TRUE(read_back(" \r\n").starts_with("refused: "));
  EXPECT_TRUE(read_back(R"({"ok":"done","error":{"kind":"refused","message":"m"}})").starts_with("refused: "));
}

}  // namespace
}  // namespace qm::plugin
