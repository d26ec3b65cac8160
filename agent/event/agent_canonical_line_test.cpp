/*
 * Checks canonical_line_key, which gives the key of a line in the writer's form, against the
 * ordinary reader and writer. A recognised line must read as an envelope, write back to the same
 * bytes and give the same key; one helper holds that check, and both the fixed examples and the
 * random edits go through it. Lines that must not be recognised are only checked for being
 * declined, not for what the reader makes of them. The last test goes through read_stream_lines to
 * see the reason given for a bad source.
 */
#include "agent/event/agent_canonical_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/envelope/envelope.h"
#include "core/events/stream_lines.h"
#include "platform/json/test_support.h"

namespace qm::events {
namespace {

using envelope::OpenVocabulary;
using agent::Agent;

// An agent line with the given members after `kind` (phase, labels,
// payload, artifacts), in the writer's form when they are.
std::string agent_line(const std::string& after_kind, const std::string& head = R"("v":1,"ts":"2026-12-15T05:00:00.001Z","stream":"s","seq":7)") {
  // `head` and `after_kind` are spliced in without braces, and the commas around them are supplied
  // here, so neither may begin or end with one. Source and kind are fixed; cases that vary the
  // source write out the whole line.
  return "{" + head + R"(,"source":"vane","kind":"step-finished",)" + after_kind + "}";
}

// The three members are written even when empty; a line without `labels` or `artifacts` is among
// those declined below.
const std::string kEmptyTail = R"("labels":{},"payload":{},"artifacts":[])";

// What recognising a line promises: the line reads as an envelope, writes
// back as exactly itself, and the key is the envelope's.
template <class V>
void expect_recognised_faithfully(const std::string& line) {
  // ASSERT leaves only this helper, not the calling test, so a caller in a loop goes on unless it
  // asks HasFailure. Both ASSERTs come before `*e` and `key->`, which need a value to be there.
  auto key = canonical_line_key<V>(line);
  ASSERT_TRUE(key.has_value()) << line;
  auto e = envelope::read_envelope<V>(line);
  ASSERT_TRUE(e.has_value()) << line << "\n" << e.error();
  EXPECT_EQ(envelope::write_envelope_json(*e), line);
  EXPECT_EQ(key->ts, e->ts);
  EXPECT_EQ(key->stream, e->stream);
  EXPECT_EQ(key->seq, e->seq);
}

// Numbers sit at the edges: 4294967295 is the largest 32-bit `v`, 18446744073709551615 the largest
// unsigned and -9223372036854775808 the smallest signed 64-bit integer. `10.0` keeps its fraction,
// since `10` is the form of an integer. A `phase` inside `labels` is just another extra, apart
// from the envelope's own `phase`.
TEST(CanonicalLine, LinesInTheWritersFormAreRecognised) {
  const std::string lines[] = {
      agent_line(kEmptyTail),
      agent_line(R"("phase":"review",)" + kEmptyTail),
      agent_line(kEmptyTail, R"("v":0,"ts":"","stream":"","seq":0)"),
      agent_line(kEmptyTail, R"("v":4294967295,"ts":"t","stream":" s ","seq":18446744073709551615)"),
      // Every reserved label in order, stamped empty or not, then extras of every kind.
      agent_line(R"("labels":{"run_id":"r","round":0,"node":"","step":"s","member":"m","persona":"p",)"
                 R"("phase":"x","n":[1,-2,0,-9223372036854775808,18446744073709551615],"f":[0.5,-0.0,1.5e-7,1e20,10.0,)"
                 R"(123456789012.5],"o":{"a":{"b":[]}},"z":null,"t":true,"u":false},"payload":{},"artifacts":[])"),
      agent_line(R"("labels":{"round":3,"persona":"p"},"payload":{},"artifacts":[])"),
      // Strings escaped exactly as the writer escapes them; the solidus,
      // DEL and all non-ASCII text written as they are.
      agent_line("\"labels\":{},\"payload\":{\"text\":\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0000\\u001f\\u000b /\x7f"
                 "\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80\",\"\\\"key\\n\":1},\"artifacts\":[]"),
      agent_line(R"("labels":{},"payload":{},"artifacts":[{"id":"a","kind":"gate-log","bytes":0},)"
                 R"({"id":"","kind":"k\"","bytes":18446744073709551615}])"),
      // A kind and a time stamp that break their rules are carried as they are.
      agent_line(R"("labels":{},"payload":{},"artifacts":[])", R"("v":2,"ts":"not a time","stream":"s","seq":1)"),
  };
  for (const std::string& line : lines) expect_recognised_faithfully<Agent>(line);

  // In the open vocabulary the reserved labels have no fixed type, so `round` as text and a null
  // `run_id` pass, and the source may be another string, even one with an escaped quote or an
  // empty one.
  expect_recognised_faithfully<OpenVocabulary>(
      R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"quill\"mere","kind":"k","labels":{"round":"3","run_id":null,"a":{"b":1}},"payload":{"x":[]},"artifacts":[]})");
  expect_recognised_faithfully<OpenVocabulary>(
      R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"","kind":"","labels":{},"payload":{},"artifacts":[]})");
}

// Lines the reader accepts but the writer would write otherwise, lines the
// reader refuses, and lines left to the reader only to keep the scanner
// simple: none is recognised.
TEST(CanonicalLine, EverythingElseIsLeftToTheReader) {
  // Balanced arrays, 70 and 200 deep; both must be declined, though only the second is meant to be
  // past the reader's limit.
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const std::string too_deep = std::string(200, '[') + std::string(200, ']');
  std::string wide = R"("payload":{)";
  // Builds `"k0":0,"k1":1` up to `"k99":99`, all different, so that the number of keys and not a
  // repeat causes the decline. The inner parentheses make a std::string first; without them two
  // character pointers would be added, which does not compile.
  for (int i = 0; i < 100; ++i) wide += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":" + std::to_string(i));
  wide += R"(},"artifacts":[])";

  const std::pair<std::string, std::string> agent_cases[] = {
      {"carriage return", agent_line(kEmptyTail) + "\r"},
      {"blank after", agent_line(kEmptyTail) + " "},
      {"blank before", " " + agent_line(kEmptyTail)},
      {"blank inside", agent_line(R"("labels": {},"payload":{},"artifacts":[])")},
      {"text after", agent_line(kEmptyTail) + "x"},
      {"two objects", agent_line(kEmptyTail) + agent_line(kEmptyTail)},
      {"members out of order", R"({"ts":"t","v":1,"stream":"s","seq":1,"source":"vane","kind":"k",)" + kEmptyTail + "}"},
      {"labels left out", agent_line(R"("payload":{},"artifacts":[])")},
      {"artifacts left out", agent_line(R"("labels":{},"payload":{})")},
      {"phase after labels", agent_line(R"("labels":{},"phase":"review","payload":{},"artifacts":[])")},
      {"null phase", agent_line(R"("phase":null,)" + kEmptyTail)},
      {"unknown phase", agent_line(R"("phase":"Review",)" + kEmptyTail)},
      {"unknown field", agent_line(R"("note":1,)" + kEmptyTail)},
      {"repeated member", agent_line(kEmptyTail + R"(,"payload":{})")},
      {"source as a map", R"({"v":1,"ts":"t","stream":"s","seq":1,"source":{"vane":null},"kind":"k",)" + kEmptyTail + "}"},
      {"unknown source", R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"Vane","kind":"k",)" + kEmptyTail + "}"},
      {"v as a float", agent_line(kEmptyTail, R"("v":1.0,"ts":"t","stream":"s","seq":1)")},
      {"v with an exponent", agent_line(kEmptyTail, R"("v":1e0,"ts":"t","stream":"s","seq":1)")},
      {"v above 32 bits", agent_line(kEmptyTail, R"("v":4294967296,"ts":"t","stream":"s","seq":1)")},
      {"negative v", agent_line(kEmptyTail, R"("v":-1,"ts":"t","stream":"s","seq":1)")},
      {"leading zero", agent_line(kEmptyTail, R"("v":01,"ts":"t","stream":"s","seq":1)")},
      {"seq above 64 bits", agent_line(kEmptyTail, R"("v":1,"ts":"t","stream":"s","seq":18446744073709551616)")},
      {"seq as text", agent_line(kEmptyTail, R"("v":1,"ts":"t","stream":"s","seq":"1")")},
      {"escaped time stamp", agent_line(kEmptyTail, R"("v":1,"ts":"t\"1","stream":"s","seq":1)")},
      {"escaped stream", agent_line(kEmptyTail, R"("v":1,"ts":"t","stream":"\n","seq":1)")},
      {"reserved labels out of order", agent_line(R"("labels":{"node":"n","run_id":"r"},"payload":{},"artifacts":[])")},
      {"reserved label after an extra", agent_line(R"("labels":{"x":1,"run_id":"r"},"payload":{},"artifacts":[])")},
      {"reserved label twice", agent_line(R"("labels":{"run_id":"a","run_id":"b"},"payload":{},"artifacts":[])")},
      {"reserved label null", agent_line(R"("labels":{"run_id":null},"payload":{},"artifacts":[])")},
      {"round as text", agent_line(R"("labels":{"round":"3"},"payload":{},"artifacts":[])")},
      {"round as a float", agent_line(R"("labels":{"round":3.0},"payload":{},"artifacts":[])")},
      {"node as a number", agent_line(R"("labels":{"node":3},"payload":{},"artifacts":[])")},
      {"extra twice", agent_line(R"("labels":{"x":1,"x":2},"payload":{},"artifacts":[])")},
      {"payload key twice", agent_line(R"("labels":{},"payload":{"a":1,"b":2,"a":3},"artifacts":[])")},
      {"nested key twice", agent_line(R"("labels":{},"payload":{"a":[{"k":1,"k":1}]},"artifacts":[])")},
      {"payload null", agent_line(R"("labels":{},"payload":null,"artifacts":[])")},
      {"payload an array", agent_line(R"("labels":{},"payload":[],"artifacts":[])")},
      {"escaped solidus", agent_line(R"("labels":{},"payload":{"a":"\/"},"artifacts":[])")},
      {"escaped letter", agent_line(R"("labels":{},"payload":{"a":"\u0041"},"artifacts":[])")},
      {"upper-case hex", agent_line(R"("labels":{},"payload":{"a":"\u001F"},"artifacts":[])")},
      {"long form of a short escape", agent_line(R"("labels":{},"payload":{"a":"\u0008"},"artifacts":[])")},
      {"escaped non-ASCII", agent_line(R"("labels":{},"payload":{"a":"\u00e9"},"artifacts":[])")},
      {"surrogate pair", agent_line(R"("labels":{},"payload":{"a":"\ud83d\ude00"},"artifacts":[])")},
      {"raw control", agent_line("\"labels\":{},\"payload\":{\"a\":\"\t\"},\"artifacts\":[]")},
      {"bad escape", agent_line(R"("labels":{},"payload":{"a":"\x"},"artifacts":[])")},
      {"unterminated string", R"({"v":1,"ts":"t)"},
      {"float with a trailing zero", agent_line(R"("labels":{},"payload":{"a":1.50},"artifacts":[])")},
      {"integral float", agent_line(R"("labels":{},"payload":{"a":1e2},"artifacts":[])")},
      {"capital exponent", agent_line(R"("labels":{},"payload":{"a":1E20},"artifacts":[])")},
      {"signed exponent", agent_line(R"("labels":{},"payload":{"a":1e+20},"artifacts":[])")},
      {"float not shortest", agent_line(R"("labels":{},"payload":{"a":0.1e1},"artifacts":[])")},
      {"negative zero integer", agent_line(R"("labels":{},"payload":{"a":-0},"artifacts":[])")},
      {"integer above 64 bits", agent_line(R"("labels":{},"payload":{"a":18446744073709551616},"artifacts":[])")},
      {"integer below 64 bits", agent_line(R"("labels":{},"payload":{"a":-9223372036854775809},"artifacts":[])")},
      {"float out of range", agent_line(R"("labels":{},"payload":{"a":1e400},"artifacts":[])")},
      {"bare minus", agent_line(R"("labels":{},"payload":{"a":-},"artifacts":[])")},
      {"trailing comma", agent_line(R"("labels":{},"payload":{"a":[1,]},"artifacts":[])")},
      {"deep nesting", agent_line(R"("labels":{},"payload":{"a":)" + deep + R"(},"artifacts":[])")},
      {"nesting past the reader's limit", agent_line(R"("labels":{},"payload":{"a":)" + too_deep + R"(},"artifacts":[])")},
      {"wide payload", agent_line(R"("labels":{},)" + wide)},
      {"artifact as an array", agent_line(R"("labels":{},"payload":{},"artifacts":[["a","k",1]])")},
      {"artifact members out of order", agent_line(R"("labels":{},"payload":{},"artifacts":[{"kind":"k","id":"a","bytes":1}])")},
      {"artifact with an extra member", agent_line(R"("labels":{},"payload":{},"artifacts":[{"id":"a","kind":"k","bytes":1,"x":1}])")},
      {"artifact bytes negative", agent_line(R"("labels":{},"payload":{},"artifacts":[{"id":"a","kind":"k","bytes":-1}])")},
      {"not an object", "[1]"},
  };
  for (const auto& [why, line] : agent_cases) EXPECT_FALSE(canonical_line_key<Agent>(line).has_value()) << why;

  // The open vocabulary drops the fixed source words and label types, but repeated keys and a
  // source that is not a string still fail, and `phase` is not one of its members.
  const std::pair<std::string, std::string> open_cases[] = {
      {"a phase", R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"q","kind":"k","phase":"review",)" + kEmptyTail + "}"},
      {"labels twice a key", R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"q","kind":"k","labels":{"a":1,"a":1},"payload":{},"artifacts":[]})"},
      {"source not a string", R"({"v":1,"ts":"t","stream":"s","seq":1,"source":1,"kind":"k",)" + kEmptyTail + "}"},
  };
  for (const auto& [why, line] : open_cases) EXPECT_FALSE(canonical_line_key<OpenVocabulary>(line).has_value()) << why;
}

// Every line made from lines in the writer's form by one random edit (a byte
// replaced, inserted or removed) is either left to the reader or recognised
// faithfully; recognised edits are common enough for the check to matter.
template <class V>
void check_edits(const std::vector<std::string>& seeds, unsigned seed) {
  // mt19937 gives the same sequence for the same seed on every standard library, so the edits do
  // not hang on the platform's random source.
  std::mt19937 rng(seed);
  // Bytes that matter to JSON: structure, digits, exponent and escape letters, plus DEL, the two
  // bytes of an accented letter, a carriage return and a control byte. As an edit works on one
  // byte, half of the letter can land alone and leave broken UTF-8.
  const std::string alphabet = "{}[]\":,\\ -+.0123456789eEuabfnrtlsv\x7f\xc3\xa9\r\x01";
  int recognised = 0;
  for (int round = 0; round < 20000; ++round) {
    // A fresh copy each round keeps the line one edit away from a seed; edits do not add up.
    std::string line = seeds[rng() % seeds.size()];
    json::test_support::edit_once(line, rng, alphabet);
    if (precheck_line(line)) continue;  // merge refuses those before either reader
    // Declining is allowed here even for a line still in the writer's form; only recognition has
    // to be proved right.
    if (!canonical_line_key<V>(line)) continue;
    ++recognised;
    expect_recognised_faithfully<V>(line);
    // An ASSERT in the helper does not end this loop, so without the return one fault could be
    // reported thousands of times.
    if (testing::Test::HasFailure()) return;
  }
  // Without this a scanner that declined everything would pass. More than a tenth of the 20000
  // rounds must be recognised; an edit that swaps one letter inside a string, for example, can
  // leave the line in form.
  EXPECT_GT(recognised, 2000);
}

// The seeds must be in the writer's form themselves. The first agent seed covers a phase, reserved
// and extra labels, escapes, negative and exponent numbers and an artifact; the second, with its
// empty members, puts more of the edits on the structure.
TEST(CanonicalLine, EditedLinesAreRecognisedOnlyWhenFaithful) {
  check_edits<Agent>({agent_line(R"("phase":"integrate","labels":{"run_id":"r1","round":12,"node":"n","x":[1.5,-3,"\u0001",{"k":null}]},)"
                                 R"("payload":{"exit":0,"msg":"a\"b\\c\n","n":-0.25,"big":1e21},"artifacts":[{"id":"i","kind":"k","bytes":10}])"),
                      agent_line(kEmptyTail)},
                     1);
  check_edits<OpenVocabulary>(
      {R"({"v":1,"ts":"2026-12-15T05:00:00.001Z","stream":"s","seq":10,"source":"quillmere","kind":"k","labels":{"round":"3","t":true},"payload":{"a":[0,10.5,"x"]},"artifacts":[]})"},
      2);
}

// `quillmere` is accepted as a source in the open vocabulary, but is not one of the three agent
// words. The line must end up in `bad` with a reason that lists the words expected.
TEST(ReadStreamLines, AgentRefusesAnOpenSourceWord) {
  const std::string line = R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"quillmere","kind":"k"})";
  std::vector<envelope::Envelope<agent::Agent>> envelopes;
  std::vector<BadLine> bad;
  read_stream_lines<agent::Agent>(line + "\n", envelopes, bad);
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].reason, "source: unknown variant `quillmere`, expected one of `grove`, `vane`, `sluice`");
}

}  // namespace
}  // namespace qm::events
