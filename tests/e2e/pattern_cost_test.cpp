// Records whose strings make a backtracking matcher explode, under schemas
// with ordinary patterns: `schema check` and `send` give them the verdicts
// that strings which match get, each string answered in time proportional to
// its length (platform/jsonschema's Regex tests show which matcher answers).
#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// A queue's tags: words separated by single spaces, or anything long enough.
constexpr std::string_view kTagged = R"({"type": "object", "properties": {"tags": {"type": "array",
  "items": {"anyOf": [{"type": "string", "pattern": "^([a-z]+\\s?)*$"}, {"type": "string", "minLength": 20}]}}}})";
// Strings that must not be runs of `a`.
constexpr std::string_view kRuns = R"({"type": "array", "items": {"not": {"pattern": "^(a|a)*$"}}})";

class PatternCost : public LocalBusTest {
 protected:
  PatternCost() : LocalBusTest("  tagged:\n    schema: ops.tagged@1\n  runs:\n    schema: ops.runs@1\n") {}
  void SetUp() override {
    LocalBusTest::SetUp();
    write_file("tagged.json", std::string(kTagged));
    write_file("runs.json", std::string(kRuns));
    ASSERT_EQ(run({"schema", "register", "ops.tagged@1", "--file", "tagged.json", "--registry", "reg"}).status, 0);
    ASSERT_EQ(run({"schema", "register", "ops.runs@1", "--file", "runs.json", "--registry", "reg"}).status, 0);
  }
  Outcome send(const std::string& queue, const std::string& file) const {
    return run(on_bus({"send", queue, "--file", file, "--registry", "reg"}));
  }
  Outcome check(const std::string& id, const std::string& file) const {
    return run({"schema", "check", id, "--file", file, "--registry", "reg"});
  }
  // `count` copies of `item` as a JSON array, then `last` when given.
  static std::string array_of(int count, const std::string& item, const std::string& last = {}) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? ",\"" : "\"") + item + "\"";
    if (!last.empty()) out += ",\"" + last + "\"";
    return out + "]";
  }
};

TEST_F(PatternCost, StringsThatDefeatBacktrackingGetTheVerdictsOfStringsThatMatch) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  const std::string runs = std::string(30, 'a');
  write_file("words.json", "{\"tags\": " + array_of(2000, alphabet) + "}");
  write_file("long.json", "{\"tags\": " + array_of(2000, alphabet + "!") + "}");  // 62 KB, each long enough
  write_file("short.json", "{\"tags\": " + array_of(2000, alphabet + "!", "tag!") + "}");
  write_file("not_runs.json", array_of(10000, runs + "b"));
  write_file("a_run.json", array_of(10000, runs + "b", runs));
  struct Row {
    std::string id, queue, file;
    int status;
    std::string violation;
  };
  const Row rows[] = {
      {"ops.tagged@1", "tagged", "words.json", 0, ""},
      {"ops.tagged@1", "tagged", "long.json", 0, ""},
      {"ops.tagged@1", "tagged", "short.json", 1, "at /tags/2000: \"tag!\" is not valid under any of the given schemas"},
      {"ops.runs@1", "runs", "not_runs.json", 0, ""},
      {"ops.runs@1", "runs", "a_run.json", 1, "at /10000: \"" + runs + "\" must not be valid under the \"not\" schema"},
  };
  for (const Row& row : rows) {
    Outcome checked = check(row.id, row.file);
    EXPECT_EQ(checked.status, row.status) << row.file << ": " << checked.err;
    Outcome sent = send(row.queue, row.file);
    EXPECT_EQ(sent.status, row.status) << row.file << ": " << sent.err;
    if (row.status == 0) {
      EXPECT_EQ(checked.err, "") << row.file;
      EXPECT_TRUE(sent.out.starts_with("{\"queue\":\"" + row.queue + "\",\"position\":")) << row.file << ": " << sent.out;
    } else {
      EXPECT_EQ(checked.err, "quillmere: " + row.id + ": " + row.violation + "\n") << row.file;
      EXPECT_EQ(sent.out, "") << row.file;
      EXPECT_EQ(sent.err, "quillmere: " + row.queue + ": the record is not a " + row.id + ": " + row.violation + "\n")
          << row.file;
    }
  }
}

}  // namespace
}  // namespace qm::e2e
