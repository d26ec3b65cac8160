// `events merge` run as a user runs it: ordering across files, torn tails and
// bad lines reported and skipped, filters, profiles and failures.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

class EventsMerge : public E2eTest {};

// One agent envelope line as a writer leaves it.
std::string line(const std::string& ts, const std::string& stream, int seq, const std::string& source = "grove",
                 const std::string& kind = "k", const std::string& rest = R"("labels":{},"payload":{},"artifacts":[])") {
  return R"({"v":1,"ts":")" + ts + R"(","stream":")" + stream + R"(","seq":)" + std::to_string(seq) +
         R"(,"source":")" + source + R"(","kind":")" + kind + R"(",)" + rest + "}";
}

TEST_F(EventsMerge, OrdersReportsAndFilters) {
  const std::string t1 = "2026-12-15T05:00:00.001Z";
  const std::string t2 = "2026-12-15T05:00:00.002Z";
  const std::string a_first = line(t2, "s", 10);
  const std::string a_bad = R"({"v":1})";
  const std::string a_second = line(t1, "s", 1, "vane", "step-started");
  const std::string a = a_first + "\n" + a_bad + "\n" + a_second + "\n" + R"({"v":1,"ts")";
  const std::string b_first = line(t2, "s", 9);
  const std::string b_second = line(t2, "r", 11, "sluice", "noise");
  const std::string b = b_first + "\r\n\n" + b_second + "\n" + "{";
  write_file("a.jsonl", a);
  write_file("b.jsonl", b);

  const std::string notices =
      "quillmere: a.jsonl ends in a torn record of 11 bytes at byte " + std::to_string(a.size() - 11) +
      "; it was left for its writer to finish\n"
      "quillmere: b.jsonl ends in a torn record of 1 bytes at byte " + std::to_string(b.size() - 1) +
      "; it was left for its writer to finish\n"
      "quillmere: a.jsonl has a line at byte " + std::to_string(a_first.size() + 1) +
      " that is not an envelope: missing field `ts`\n"
      "quillmere: b.jsonl has a line at byte " + std::to_string(b_first.size() + 2) +
      " that is not an envelope: an empty line, which no writer leaves\n";

  expect_cases({
      {.args = {"events", "merge", "a.jsonl", "b.jsonl"},
       .out = a_second + "\n" + b_second + "\n" + b_first + "\n" + a_first + "\n",
       .err = notices},
      {.args = {"events", "merge", "a.jsonl", "b.jsonl", "--filter", R"(  {"exclude":[{"kind":"noise"}]})"},
       .out = a_second + "\n" + b_first + "\n" + a_first + "\n",
       .err = notices},
      {.args = {"events", "merge", "a.jsonl", "b.jsonl", "--filter", R"({"include":[{"source":"vane"}]})", "--format",
                "text"},
       .out = t1 + " vane step-started stream=s seq=1 v=1\n",
       .err = notices},
      {.args = {"events", "merge", "a.jsonl", "b.jsonl", "--filter", R"({"include":[{"source":"nobody"}]})"},
       .err = "quillmere: the event filter is unusable: include[0]: source: unknown variant `nobody`, expected one of "
              "`grove`, `vane`, `sluice` at line 1 column 13\n",
       .status = 2},
  });
}

TEST_F(EventsMerge, FilterFromAFileAndItsFailures) {
  write_file("a.jsonl", line("t", "s", 1, "grove", "change-merged") + "\n" + line("t", "s", 2, "vane") + "\n");
  write_file("filter.yaml", "include:\n  - kind: change-*\n");
  expect_cases({
      {.args = {"events", "merge", "a.jsonl", "--filter", "filter.yaml"},
       .out = line("t", "s", 1, "grove", "change-merged") + "\n"},
      {.args = {"events", "merge", "a.jsonl", "--filter", "include: []"},
       .err = "quillmere: cannot read the event filter include: []: No such file or directory\n",
       .status = 2},
      {.args = {"events", "merge", "a.jsonl", "--filter", R"({"include":[{"kind":""}]})"},
       .err = "quillmere: include[0] {\"kind\":\"\"}: `kind` is empty, and nothing on the stream carries an empty "
              "kind \u2014 omit the field to leave it unasked\n",
       .status = 2},
  });
}

TEST_F(EventsMerge, AMissingFileStopsBeforeAnyOutputOrNotice) {
  write_file("a.jsonl", line("t", "s", 1) + "\n{torn");
  expect_cases({{.args = {"events", "merge", "a.jsonl", "missing.jsonl"},
                 .err = "quillmere: cannot read missing.jsonl: No such file or directory\n",
                 .status = 2}});
}

TEST_F(EventsMerge, TiesKeepFileOrderAndProfilesChooseTheReader) {
  const std::string open_line = R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"quillmere","kind":"k","labels":{"round":"3"},"payload":{},"artifacts":[]})";
  const std::string twin = line("t", "s", 1, "vane");
  write_file("a.jsonl", twin + "\n");
  write_file("o.jsonl", open_line + "\n");
  expect_cases({
      {.args = {"events", "merge", "a.jsonl", "a.jsonl"}, .out = twin + "\n" + twin + "\n"},
      {.args = {"events", "merge", "o.jsonl"},
       .err = "quillmere: o.jsonl has a line at byte 0 that is not an envelope: source: unknown variant `quillmere`, "
              "expected one of `grove`, `vane`, `sluice`\n"},
      {.args = {"events", "merge", "o.jsonl", "--profile", "open", "--format", "text"},
       .out = "t quillmere k stream=s seq=1 v=1 round=3\n"},
      {.args = {"events", "merge", "o.jsonl", "--profile", "Open"},
       .err = "quillmere: `Open` is not a profile this build links; choose one of: agent, open\n",
       .status = 2},
  });
}

// A device or a FIFO named as a stream file is refused by name before any
// read: /dev/zero never ends and a FIFO waits for a writer.
TEST_F(EventsMerge, AStreamFileThatIsNotARegularFileIsRefused) {
  ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0600), 0);
  write_file("a.jsonl", line("2026-12-15T05:00:00.001Z", "s", 1) + "\n\n");
  for (const std::string path : {"/dev/zero", "fifo"}) {
    Invocation inv;
    inv.args = {"events", "merge", "a.jsonl", path};
    Outcome o = run(inv);
    EXPECT_FALSE(o.timed_out) << path;
    EXPECT_EQ(o.err, "quillmere: cannot read " + path + ": not a regular file\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 2);
  }
}

// Many bad lines are each reported, in order, after every file is read;
// lines that are not written the way a writer writes them are still written
// anew (members reordered, blanks dropped) and merged with the rest.
TEST_F(EventsMerge, ManyBadLinesAndLinesWrittenAnew) {
  const std::string t1 = "2026-12-15T05:00:00.001Z";
  const std::string t2 = "2026-12-15T05:00:00.002Z";
  const std::string canonical = line(t2, "s", 2);
  const std::string reordered =
      R"({"ts":")" + t1 + R"(", "v":1,"stream":"s","seq":1,"source":"grove","kind":"k","artifacts":[],"payload":{}})";
  constexpr int kBlank = 100000;
  write_file("a.jsonl", canonical + "\n" + std::string(kBlank, '\n') + reordered + "\n");
  Outcome o = run({"events", "merge", "a.jsonl"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, line(t1, "s", 1) + "\n" + canonical + "\n");
  std::string expected;
  for (int i = 0; i < kBlank; ++i) {
    expected += "quillmere: a.jsonl has a line at byte " + std::to_string(canonical.size() + 1 + i) +
                " that is not an envelope: an empty line, which no writer leaves\n";
  }
  EXPECT_EQ(o.err, expected);
}

// Keys that a line holds escaped are ordered by their text, not by the bytes
// that stand for it in the line.
TEST_F(EventsMerge, EscapedKeysOrderByTheirText) {
  const std::string quoted = line(R"(t\"1)", "s", 1);  // written as the writer writes it
  const std::string escaped_stream = R"({"v":1,"ts":"t1","stream":"\u0061","seq":2,"source":"grove","kind":"k","labels":{},"payload":{},"artifacts":[]})";
  const std::string plain = line("t0", "b", 3);
  write_file("a.jsonl", plain + "\n" + escaped_stream + "\n" + quoted + "\n");
  Outcome o = run({"events", "merge", "a.jsonl"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  // '"' sorts before '0'; "t1" after "t0"; the escaped stream reads as "a".
  EXPECT_EQ(o.out, quoted + "\n" + plain + "\n" + line("t1", "a", 2) + "\n");
}

// A line already in the writer's form comes out byte for byte; a line that
// only reads like one (numbers, escapes, repeated keys, member order, a null
// phase, a carriage return) comes out as the writer writes its envelope.
TEST_F(EventsMerge, EveryLineComesOutInTheWritersForm) {
  const std::string as_written =
      line("t1", "s", 1, "grove", "k",
           "\"phase\":\"review\",\"labels\":{\"run_id\":\"r\",\"round\":2,\"x\":[1.5,-3,1e20]},"
           "\"payload\":{\"m\":\"q\\\"\\\\\\n\\u0001 /\xc3\xa9\"},\"artifacts\":[{\"id\":\"a\",\"kind\":\"log\",\"bytes\":9}]");
  const std::string other_form =
      line("t2", "s", 2, "grove", "k",
           R"("phase":null,"labels":{"node":"n","run_id":"r","node":"m"},"payload":{"a":1.50,"b":1E2,"c":"\/\u0041\u00e9","a":-0},"artifacts":[["i","k",3]])");
  const std::string rewritten =
      line("t2", "s", 2, "grove", "k",
           "\"labels\":{\"run_id\":\"r\",\"node\":\"m\"},\"payload\":{\"a\":-0.0,\"b\":100.0,\"c\":\"/A\xc3\xa9\"},"
           "\"artifacts\":[{\"id\":\"i\",\"kind\":\"k\",\"bytes\":3}]");
  write_file("a.jsonl", other_form + "\n" + as_written + "\r\n");
  Outcome o = run({"events", "merge", "a.jsonl"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, as_written + "\n" + rewritten + "\n");
}

// Within one file, lines out of time order are put in order and lines with
// equal keys keep their line order, whether the file is nearly in order or
// wholly reversed.
TEST_F(EventsMerge, OneFileInAnyOrderSortsStably) {
  constexpr int kTimes = 300;
  auto ts = [](int t) { return "2026-12-15T05:00:" + std::to_string(100000 + t) + "Z"; };
  std::string expected;
  for (int t = 0; t < kTimes; ++t) {
    for (const char* kind : {"first", "second"}) expected += line(ts(t), "s", 1, "grove", kind) + "\n";
  }
  const std::pair<std::string, std::vector<int>> orders[] = {
      {"jittered", [] {
         std::vector<int> v;
         for (int t = 0; t < kTimes; ++t) v.push_back(t % 3 == 0 && t + 2 < kTimes ? t + 2 : (t % 3 == 2 ? t - 2 : t));
         return v;
       }()},
      {"reversed", [] {
         std::vector<int> v;
         for (int t = kTimes - 1; t >= 0; --t) v.push_back(t);
         return v;
       }()},
  };
  for (const auto& [name, order] : orders) {
    // Each time stamp's "first" line comes before its "second" line in the file.
    std::string content;
    for (int t : order) content += line(ts(t), "s", 1, "grove", "first") + "\n";
    for (int t : order) content += line(ts(t), "s", 1, "grove", "second") + "\n";
    write_file(name + ".jsonl", content);
    Outcome o = run({"events", "merge", name + ".jsonl"});
    EXPECT_EQ(o.status, 0) << name;
    EXPECT_EQ(o.err, "") << name;
    EXPECT_EQ(o.out, expected) << name;
  }
}

}  // namespace
}  // namespace qm::e2e
