// `events emit` run as a user runs it: appending to stream files, concurrent
// writers, torn tails, redaction and bounding, and the refusals.
#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// Each test drives the built command and checks its exit status, both output streams and the bytes
// left in the stream file. Tests that need only arguments and a payload go through `emit`; those
// that set the environment or loop over a table call `run` themselves.
class EventsEmit : public E2eTest {
 protected:
  // The two command words go in front, so callers start their arguments with the stream file. The
  // payload travels on standard input, and `{}` is the smallest one accepted. Both parameters are
  // taken by value, so the insertion changes only this call's copy and threads can call it side by
  // side.
  Outcome emit(std::vector<std::string> args, std::string payload = "{}") const {
    args.insert(args.begin(), {"events", "emit"});
    return run(std::move(args), std::move(payload));
  }
};

TEST_F(EventsEmit, TwentyConcurrentWritersNumberOneToTwenty) {
  constexpr int kWriters = 20;
  std::vector<std::thread> writers;
  // Sized before any thread starts: each writer assigns its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<Outcome> outcomes(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    // `i` is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    writers.emplace_back([&, i] {
      outcomes[i] = emit({"shared.jsonl", "--kind", "step-finished", "--stream", "w" + std::to_string(i)},
                         R"({"i":)" + std::to_string(i) + "}");
    });
  }
  // The outcomes may be read only after every join, and the file is complete only then.
  for (auto& t : writers) t.join();
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
  }

  const std::string content = read_file("shared.jsonl");
  // Matched against a whole line, so two records mixed together fail. The groups are the writer's
  // number, the sequence number and the payload's number; a time stamp such as
  // 2026-01-01T00:00:00.000Z has 24 characters.
  static const std::regex whole_line(
      R"re(\{"v":2,"ts":"[^"]{24}","stream":"w(\d+)","seq":(\d+),"source":"sluice","kind":"step-finished","labels":\{\},"payload":\{"i":(\d+)\},"artifacts":\[\]\})re");
  std::set<int> seqs;
  std::size_t start = 0;
  for (std::size_t nl = content.find('\n'); nl != std::string::npos; nl = content.find('\n', start)) {
    const std::string line = content.substr(start, nl - start);
    std::smatch m;
    // Fatal on a mismatch, because the groups are converted to integers and used as an index
    // below.
    ASSERT_TRUE(std::regex_match(line, m, whole_line)) << line;
    EXPECT_EQ(m[1], m[3]);  // each writer's own payload on its own line
    seqs.insert(std::stoi(m[2]));
    // What a writer printed is the line it appended.
    EXPECT_EQ(outcomes[std::stoi(m[1])].out, line + "\n");
    start = nl + 1;
  }
  // `start` stands just past the last newline, so equality means that no unterminated bytes follow
  // it.
  EXPECT_EQ(start, content.size());
  // Twenty distinct integers with least 1 and greatest 20 can only be 1 to 20, without a gap or a
  // repeat. The size check is fatal because an empty set has no first element to read.
  ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(*seqs.begin(), 1);
  EXPECT_EQ(*seqs.rbegin(), kWriters);
}

TEST_F(EventsEmit, HealsATornTailAndContinuesTheNumbering) {
  const std::string complete = R"({"v":1,"ts":"2026-01-01T00:00:00.000Z","stream":"a","seq":1,"source":"grove","kind":"k","labels":{},"payload":{},"artifacts":[]})";
  // The second record stops after `{"v":`, which is 5 bytes, and has no newline. It begins one
  // byte past the complete record, whose newline takes the byte between; the notice below must
  // name that offset.
  write_file("s.jsonl", complete + "\n" + R"({"v":)");
  // Stream `b` has no earlier event, yet it gets number 2: numbering runs through the file, not
  // through each stream.
  Outcome o = emit({"s.jsonl", "--kind", "change-merged", "--stream", "b"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "quillmere: healed a torn record of 5 bytes at byte " + std::to_string(complete.size() + 1) +
                       " of s.jsonl\n");
  EXPECT_EQ(masked(o.out),
            R"({"v":2,"ts":"<time>","stream":"b","seq":2,"source":"sluice","kind":"change-merged","labels":{},"payload":{},"artifacts":[]})"
            "\n");
  // The torn bytes are gone, and the complete record before them is untouched.
  EXPECT_EQ(read_file("s.jsonl"), complete + "\n" + o.out);
}

TEST_F(EventsEmit, PrintsTheLineItAppendedRedactedAndBounded) {
  const std::string secret = "hunter2-is-my-password";
  // One byte over the 4096 that a top-level payload string keeps, so exactly one `x` must be cut.
  const std::string long_text(4097, 'x');
  Invocation inv;
  inv.args = {"events", "emit", "s.jsonl", "--kind", "gate-failed", "--stream", " spaced ", "--source", "vane",
              "--label", "step=s", "--label", "run_id=r", "--label", "phase=review", "--label", "who=" + secret,
              "--file", "payload.json"};
  // The value becomes a secret to redact by being in the command's environment under this name.
  inv.env_set = {{"DEPLOY_PASSWORD", secret}};
  write_file("payload.json", R"({"log":"login with )" + secret + R"( failed","text":")" + long_text +
                                 R"(","deep":{"t":")" + long_text + R"("},"n":1})");
  Outcome o = run(inv);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, read_file("s.jsonl"));
  // Redaction and cutting show only in the payload's top-level strings here: the label keeps its
  // value, and the nested string keeps all 4097 characters. The cut adds `truncated` as the last
  // payload member. `run_id` comes before `step` although it was given after it.
  EXPECT_EQ(masked(o.out),
            R"({"v":1,"ts":"<time>","stream":" spaced ","seq":1,"source":"vane","kind":"gate-failed",)"
            R"("labels":{"run_id":"r","step":"s","phase":"review","who":")" + secret + R"("},)"
            R"("payload":{"log":"login with [redacted] failed","text":")" + std::string(4096, 'x') +
                R"(","deep":{"t":")" + long_text + R"("},"n":1,"truncated":true},"artifacts":[]})" + "\n");
}

TEST_F(EventsEmit, VocabulariesAndTextRendering) {
  // The order matters: the first two cases append to the same file, so the second expects number
  // 2, while the third starts a new file at 1. The open profile keeps labels in the order given
  // and accepts an empty source. The agent profile turns `+5` into 5, the last `node` wins, and an
  // empty payload is left out of the text form.
  const std::vector<Case> cases = {
      {.args = {"events", "emit", "o.jsonl", "--kind", "k", "--stream", "s", "--profile", "open", "--label", "b=2",
                "--label", "a=1", "--format", "text"},
       .stdin_text = R"({"x":[1]})",
       .out = "<time> quillmere k stream=s seq=1 v=1 b=2 a=1 payload={\"x\":[1]}\n"},
      {.args = {"events", "emit", "o.jsonl", "--kind", "k", "--stream", "s", "--profile", "open", "--source", ""},
       .stdin_text = "{}",
       .out = R"({"v":1,"ts":"<time>","stream":"s","seq":2,"source":"","kind":"k","labels":{},"payload":{},"artifacts":[]})"
              "\n"},
      {.args = {"events", "emit", "a.jsonl", "--kind", "k", "--stream", "s", "--label", "round=+5", "--label",
                "node=a", "--label", "node=b", "--format", "text"},
       .stdin_text = " {} ",
       .out = "<time> sluice k stream=s seq=1 v=2 round=5 node=b\n"},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.args, c.stdin_text);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(masked(o.out), c.out);
  }
}

TEST_F(EventsEmit, RefusalsCreateNoFile) {
  const std::string kebab =
      " is not kebab-case: lowercase ASCII letters and digits in words joined by single hyphens, e.g. `change-merged`\n";
  const std::vector<std::string> ok = {"--kind", "k", "--stream", "s"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"events", "emit", "never.jsonl"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The valid flags come first and the one under test last, so a refusal can only come from the
  // added flag.
  const auto ok_and = [&](std::vector<std::string> more) {
    more.insert(more.begin(), ok.begin(), ok.end());
    return with(std::move(more));
  };
  // The case with both a blank kind and the payload `nope` fixes the order of checks: the payload
  // is parsed before the kind is looked at.
  const std::vector<Case> cases = {
      {.args = ok_and({"--profile", "Agent"}), .stdin_text = "{}",
       .err = "quillmere: `Agent` is not a profile this build links; choose one of: agent, open\n", .status = 2},
      {.args = ok_and({"--profile", " open"}), .stdin_text = "{}",
       .err = "quillmere: ` open` is not a profile this build links; choose one of: agent, open\n", .status = 2},
      {.args = ok_and({"--source", "Grove"}), .stdin_text = "{}",
       .err = "quillmere: `Grove` is not a source word of the agent profile\n", .status = 2},
      {.args = ok_and({"--label", "k"}), .stdin_text = "{}",
       .err = "quillmere: `--label k` is not `key=value`\n", .status = 2},
      {.args = ok_and({"--label", " =v"}), .stdin_text = "{}", .err = "quillmere: `--label  =v` names no key\n",
       .status = 2},
      {.args = ok_and({"--label", "round=-1"}), .stdin_text = "{}",
       .err = "quillmere: `--label round=-1`: the agent profile's `round` label is an integer\n", .status = 2},
      {.args = with(ok), .stdin_text = "[1]", .err = "quillmere: the payload must be a JSON object, not an array\n",
       .status = 2},
      {.args = with(ok), .stdin_text = "null", .err = "quillmere: the payload must be a JSON object, not null\n",
       .status = 2},
      {.args = with({"--kind", " ", "--stream", "s"}), .stdin_text = "nope",
       .err = "quillmere: the payload is not JSON: expected ident at line 1 column 2; pass it on stdin or with "
              "--file <path>\n",
       .status = 2},
      {.args = with({"--kind", " ", "--stream", "s"}), .stdin_text = "{}",
       .err = "quillmere: --kind must name the event's kind\n", .status = 2},
      {.args = with({"--kind", "a--b", "--stream", "s"}), .stdin_text = "{}", .err = "quillmere: --kind `a--b`" + kebab,
       .status = 2},
      {.args = with({"--kind", "Change", "--stream", "s"}), .stdin_text = "{}",
       .err = "quillmere: --kind `Change`" + kebab, .status = 2},
      {.args = with({"--kind", "k", "--stream", "\t"}), .stdin_text = "{}",
       .err = "quillmere: --stream must name the producing stream\n", .status = 2},
  };
  expect_cases(cases);
  // Every case names this same file, so one check after the table covers them all.
  EXPECT_FALSE(exists("never.jsonl"));
}

TEST_F(EventsEmit, AMissingDirectoryFailsWithClassZero) {
  Outcome o = emit({"no/such/s.jsonl", "--kind", "k", "--stream", "s"});
  EXPECT_EQ(o.err, "quillmere: cannot order a k event in no/such/s.jsonl: No such file or directory\n");
  EXPECT_EQ(o.out, "");
  // A stream file that cannot be used ends with 1; the refused arguments and payloads in the table
  // above end with 2.
  EXPECT_EQ(o.status, 1);
}

// The envelope adds a level to its payload: the deepest payload whose line
// `merge` still reads is written; one level more is refused and nothing is
// appended.
TEST_F(EventsEmit, APayloadTooDeepForTheEnvelopeReaderIsRefused) {
  // Builds objects one inside another: 1 level gives `{}`, and 3 levels give `{"a":{"a":{}}}`. The
  // loop starts at 1 because the first brace is already there.
  auto nested = [](int levels) {
    std::string text = "{";
    for (int i = 1; i < levels; ++i) text += "\"a\":{";
    return text + std::string(levels, '}');
  };
  // 126 payload levels and the envelope's own make 127, which `merge` must give back byte for
  // byte.
  Outcome deepest = emit({"s.jsonl", "--kind", "k", "--stream", "s"}, nested(126));
  ASSERT_EQ(deepest.status, 0) << deepest.err;
  Outcome merged = run({"events", "merge", "s.jsonl"});
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, deepest.out);

  // The accepted event is already in the file, so the refusal is checked against its bytes rather
  // than by the file's absence.
  const std::string before = read_file("s.jsonl");
  Outcome refused = emit({"s.jsonl", "--kind", "k", "--stream", "s"}, nested(127));
  EXPECT_EQ(refused.err,
            "quillmere: the payload nests 127 levels deep; an envelope carries at most 126, or no reader could read "
            "it back\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(read_file("s.jsonl"), before);
}

// A device or a FIFO as the stream file has no end to count to: refused by
// name at once instead of reading forever or waiting.
TEST_F(EventsEmit, AStreamFileThatIsNotARegularFileIsRefused) {
  // No process opens the other end, so a plain open for reading or for writing alone would block.
  ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0600), 0);
  for (const std::string path : {"/dev/zero", "/dev/full", "fifo"}) {
    Invocation inv;
    inv.args = {"events", "emit", path, "--kind", "k", "--stream", "s"};
    inv.stdin_text = "{}";
    Outcome o = run(inv);
    // Checked apart from the status, so a hang is reported as a hang, with the path that caused
    // it.
    EXPECT_FALSE(o.timed_out) << path;
    EXPECT_EQ(o.err, "quillmere: cannot order a k event in " + path + ": not a regular file\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 1);
  }
}

}  // namespace
}  // namespace qm::e2e
