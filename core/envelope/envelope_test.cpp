/*
 * Exercises reading, writing and text rendering of envelopes through the open vocabulary, which
 * accepts free source text and labels but no extra keys. Output lines are compared whole, and so
 * are refusals apart from the nesting one, so a change of key order, escaping, number format or
 * wording shows up as a failure. Together the tests hold reader and writer to one another: what is
 * written must read back equal, and looser input must come out in the writer's single form.
 */
#include <gtest/gtest.h>

#include "core/envelope/envelope.h"
#include "core/envelope/open_vocabulary.h"
#include "core/envelope/text_line.h"

namespace qm::envelope {
namespace {

using Open = Envelope<OpenVocabulary>;

// The error is streamed only when the expectation fails, so error() is not called on a good
// result. A refused line yields an empty string, which makes the caller's comparison fail too
// instead of dereferencing a missing envelope.
std::string round_trip(std::string_view line) {
  auto e = read_envelope<OpenVocabulary>(line);
  EXPECT_TRUE(e.has_value()) << line << " -> " << e.error();
  return e ? write_envelope_json(*e) : std::string();
}

TEST(OpenEnvelope, WriteReadWriteGivesTheSameBytes) {
  Open e;
  e.v = 1;
  e.ts = "2026-12-15T05:52:21.123Z";
  e.stream = "s-\"1\"";
  // The largest 64-bit unsigned value: a detour through a signed integer or a double would change
  // its digits.
  e.seq = 18446744073709551615ull;
  e.source = "anything at all";
  e.kind = "Not Kebab";
  e.labels.push_back("round", json::Value(3));
  e.labels.push_back("list", json::Array{json::Value(1), json::Value("x")});
  e.labels.push_back("nothing", json::Value(nullptr));
  // The space after `\x01` ends the hex escape. The newline and the control character must be
  // escaped on output, while `é` and `/` go out as they are.
  e.payload.push_back("text", json::Value("line\nbreak \x01 é /"));
  // Must be written as `1.0`, not `1`, so that it reads back as a floating point number.
  e.payload.push_back("f", json::Value(1.0));
  e.artifacts.push_back({"a1", "gate log", 42});
  std::string line = write_envelope_json(e);
  EXPECT_EQ(line,
            "{\"v\":1,\"ts\":\"2026-12-15T05:52:21.123Z\",\"stream\":\"s-\\\"1\\\"\",\"seq\":18446744073709551615,"
            "\"source\":\"anything at all\",\"kind\":\"Not Kebab\",\"labels\":{\"round\":3,\"list\":[1,\"x\"],"
            "\"nothing\":null},\"payload\":{\"text\":\"line\\nbreak \\u0001 é /\",\"f\":1.0},"
            "\"artifacts\":[{\"id\":\"a1\",\"kind\":\"gate log\",\"bytes\":42}]}");
  auto back = read_envelope<OpenVocabulary>(line);
  ASSERT_TRUE(back.has_value()) << back.error();
  // Equality checks the values; writing again checks that the bytes settle, key order and number
  // format included.
  EXPECT_EQ(*back, e);
  EXPECT_EQ(write_envelope_json(*back), line);
}

TEST(OpenEnvelope, ReadsDefaultsRepeatsArraysAndSpace) {
  struct Case {
    std::string line;
    std::string written;
  };
  const Case cases[] = {
      // labels, payload and artifacts default to empty; seq and v of 0 pass
      {R"({"v":0,"ts":"t","stream":"","seq":0,"source":"","kind":""})",
       R"({"v":0,"ts":"t","stream":"","seq":0,"source":"","kind":"","labels":{},"payload":{},"artifacts":[]})"},
      // white space around, a carriage return after; key order of the line does not matter
      {" \t{\"kind\":\"k\",\"seq\":2,\"stream\":\"s\",\"ts\":\"t\",\"v\":1,\"source\":\"x\"}\r\n",
       R"({"v":1,"ts":"t","stream":"s","seq":2,"source":"x","kind":"k","labels":{},"payload":{},"artifacts":[]})"},
      // a repeated key keeps its first place and its last value
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"x","kind":"k","payload":{"a":1,"b":2,"a":3},"seq":7})",
       R"({"v":1,"ts":"t","stream":"s","seq":7,"source":"x","kind":"k","labels":{},"payload":{"a":3,"b":2},"artifacts":[]})"},
      // an artifact in array form is written back as an object
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"x","kind":"k","artifacts":[["i","log",5],{"bytes":1,"kind":"k","id":"j"}]})",
       R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"x","kind":"k","labels":{},"payload":{},"artifacts":[{"id":"i","kind":"log","bytes":5},{"id":"j","kind":"k","bytes":1}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.line), c.written) << c.line;
}

TEST(OpenEnvelope, RefusesWithTheFirstReasonInReadingOrder) {
  // Lacks `v` and both braces, so a case can supply its own `v` and add members after `kind`.
  const std::string head = R"("ts":"t","stream":"s","seq":1,"source":"x","kind":"k")";
  struct Case {
    std::string line;
    std::string reason;
  };
  // Some lines break two rules to pin the order: with `seq` -2 and `source` 7 the answer names
  // `seq`. 4294967296 is 2^32, one more than u32 holds. In the last case `{"v":1,` takes 7
  // columns, the shared members 53 and `}` one, so after a space the `x` stands at column 63.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1]", "invalid type: sequence, expected a map at line 1 column 0"},
      {"  \"x\"", "invalid type: string \"x\", expected a map at line 1 column 5"},
      {"7", "invalid type: integer `7`, expected a map at line 1 column 1"},
      {"{}", "missing field `v`"},
      {R"({"v":1.0,)" + head + "}", "v: invalid type: floating point `1.0`, expected u32"},
      {R"({"v":-1,)" + head + "}", "v: invalid value: integer `-1`, expected u32"},
      {R"({"v":4294967296,)" + head + "}", "v: invalid value: integer `4294967296`, expected u32"},
      {R"({"v":"1",)" + head + "}", "v: invalid type: string \"1\", expected u32"},
      {R"({"v":1,"ts":5})", "ts: invalid type: integer `5`, expected a string"},
      {R"({"v":1,"ts":"t","stream":null})", "stream: invalid type: null, expected a string"},
      {R"({"v":1,"ts":"t","stream":"s"})", "missing field `seq`"},
      {R"({"v":1,"ts":"t","stream":"s","seq":-2,"source":7})", "seq: invalid value: integer `-2`, expected u64"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1e3})", "seq: invalid type: floating point `1000.0`, expected u64"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":7})", "source: invalid type: integer `7`, expected a string"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"x"})", "missing field `kind`"},
      {"{\"v\":1," + head + R"(,"labels":[]})", "labels: invalid type: sequence, expected a map"},
      {"{\"v\":1," + head + R"(,"labels":null})", "labels: invalid type: null, expected a map"},
      {"{\"v\":1," + head + R"(,"payload":null})", "payload: invalid type: null, expected a map"},
      {"{\"v\":1," + head + R"(,"artifacts":null})", "artifacts: invalid type: null, expected a sequence"},
      {"{\"v\":1," + head + R"(,"artifacts":["i"]})", "artifacts: invalid type: string \"i\", expected struct ArtifactRef"},
      {"{\"v\":1," + head + R"(,"artifacts":[["i","k"]]})",
       "artifacts: invalid length 2, expected struct ArtifactRef with 3 elements"},
      {"{\"v\":1," + head + R"(,"artifacts":[[]]})",
       "artifacts: invalid length 0, expected struct ArtifactRef with 3 elements"},
      {"{\"v\":1," + head + R"(,"artifacts":[["i","k",1,2]]})",
       "artifacts: invalid length 4, expected fewer elements in array"},
      {"{\"v\":1," + head + R"(,"artifacts":[[1,"k"]]})", "artifacts: invalid type: integer `1`, expected a string"},
      {"{\"v\":1," + head + R"(,"artifacts":[["i","k",-1]]})", "artifacts: invalid value: integer `-1`, expected u64"},
      {"{\"v\":1," + head + R"(,"artifacts":[{"id":"i","kind":"k"}]})", "artifacts: missing field `bytes`"},
      {"{\"v\":1," + head + R"(,"artifacts":[{"bytes":1}]})", "artifacts: missing field `id`"},
      {"{\"v\":1," + head + R"(,"artifacts":[{"id":"i","size":1}]})",
       "artifacts: unknown field `size`, expected one of `id`, `kind`, `bytes`"},
      {"{\"v\":1," + head + R"(,"phase":"review"})", "unknown field `phase`, there are no fields"},
      // a bad key is reported before trailing characters
      {"{\"v\":1," + head + R"(,"note":1} x)", "unknown field `note`, there are no fields"},
      {"{\"v\":1," + head + "} x", "trailing characters at line 1 column 63"},
  };
  for (const Case& c : cases) {
    auto e = read_envelope<OpenVocabulary>(c.line);
    // Must stop the test here: error() may not be called on a result that holds an envelope.
    ASSERT_FALSE(e.has_value()) << c.line;
    EXPECT_EQ(e.error(), c.reason) << c.line;
  }
}

TEST(OpenEnvelope, RefusesNestingBeyondTheReaderLimit) {
  // The envelope and payload objects are two levels, so the arrays supply depth - 2: 125 brackets
  // for 127, which passes, and 126 for 128, which is refused.
  auto nested = [](int depth) {
    std::string payload(static_cast<std::size_t>(depth - 2), '[');
    payload += std::string(static_cast<std::size_t>(depth - 2), ']');
    return R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"x","kind":"k","payload":{"a":)" + payload + "}}";
  };
  EXPECT_TRUE(read_envelope<OpenVocabulary>(nested(127)).has_value());
  auto deep = read_envelope<OpenVocabulary>(nested(128));
  ASSERT_FALSE(deep.has_value());
  // Only the start is compared, leaving the column open.
  EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line 1")) << deep.error();
}

TEST(EnvelopeText, RendersTheOpenLine) {
  Open e;
  e.v = 1;
  e.ts = "2026-01-02T03:04:05.006Z";
  e.stream = "st";
  e.seq = 9;
  e.source = "some source";
  // The text line escapes nothing here, so the `=` and the newline in the kind appear as they are.
  e.kind = "a kind=x\ny";
  EXPECT_EQ(render_envelope_text(e), "2026-01-02T03:04:05.006Z some source a kind=x\ny stream=st seq=9 v=1");
  // The string "3" and the number 3 both render as `3`: the text form drops the type, so it cannot
  // be read back exactly.
  e.labels.push_back("t", json::Value("3"));
  e.labels.push_back("n", json::Value(3));
  e.labels.push_back("b", json::Value(true));
  e.labels.push_back("z", json::Value(nullptr));
  e.labels.push_back("o", json::Object{{"a", json::Array{json::Value(1)}}});
  // An empty string leaves `e=` with nothing after it, so the expected line has the separating
  // space directly behind the equals sign.
  e.labels.push_back("e", json::Value(""));
  // Inside the payload strings keep their quotes, unlike a string label, since the whole object is
  // written as JSON.
  e.payload.push_back("k", json::Value("v w"));
  e.artifacts.push_back({"i", "log", 3});
  EXPECT_EQ(render_envelope_text(e),
            "2026-01-02T03:04:05.006Z some source a kind=x\ny stream=st seq=9 v=1 t=3 n=3 b=true z=null "
            "o={\"a\":[1]} e= payload={\"k\":\"v w\"} artifacts=[{\"id\":\"i\",\"kind\":\"log\",\"bytes\":3}]");
}

}  // namespace
}  // namespace qm::envelope
