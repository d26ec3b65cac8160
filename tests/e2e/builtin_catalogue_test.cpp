// The built-in schemas as `schema` verbs show them with nothing configured:
// every id listed in order, every document rendered exactly as its reviewed
// golden file, and instances checked against them.
#include <fstream>
#include <sstream>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// run_clean passes these names with each invocation it builds; a test here that called run
// directly would leave them out.
const std::vector<std::string> kNothingConfigured = {"QUILLMERE_REGISTRY", "QUILLMERE_CONFIG",
                                                     "QUILLMERE_TRANSPORT_DIR"};

// The order is part of the expectation: the list test joins these ids as they stand and compares
// the result byte for byte, and the golden test takes its count from here. A new built-in needs
// its id at its sorted place and a golden file.
const char* const kBuiltinIds[] = {
    "agent.artifact-ref@1",    "agent.command-outcome@1", "agent.event-envelope@1", "agent.event-envelope@2",
    "agent.event-filter@1",    "agent.labels@1",          "agent.note@1",           "agent.planner-surface@1",
    "agent.queued-commands@1", "agent.queued-reply@1",    "agent.reply-envelope@2", "agent.reply-envelope@3",
    "bus.resident-protocol@1", "quillmere.transport-hello@1", "quillmere.transport-reply@1",
    "quillmere.transport-request@1",
};

class BuiltinCatalogue : public E2eTest {
 protected:
  Outcome run_clean(std::vector<std::string> args, std::string stdin_text = {}) const {
    return run(Invocation{std::move(args), std::move(stdin_text), {}, kNothingConfigured});
  }
};

TEST_F(BuiltinCatalogue, ListShowsEveryBuiltinIdInOrder) {
  std::string expected;
  // append returns the string itself, so the newline lands after the id. The last id gets one too,
  // so the listing must end in a newline.
  for (const char* id : kBuiltinIds) expected.append(id).push_back('\n');
  Outcome listed = run_clean({"schema", "list", "--format", "text"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out, expected);
}

// Each golden file was reviewed against the document's definition; every
// listed id must have one.
TEST_F(BuiltinCatalogue, GenPrintsEachDocumentAsItsGoldenFile) {
  Outcome listed = run_clean({"schema", "list", "--format", "text"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The ids come from the program's own output, not from kBuiltinIds, so an id that is listed
  // without a golden file fails below.
  std::istringstream ids(listed.out);
  int seen = 0;
  for (std::string id; std::getline(ids, id);) {
    ++seen;
    std::ifstream in(std::string(QM_SOURCE_DIR "/agent/registry/golden/") + id + ".json", std::ios::binary);
    // Fatal, unlike the checks after it: a missing file ends the test, while a document that
    // differs still lets the later ids be compared.
    ASSERT_TRUE(in) << "no golden file for " << id;
    std::stringstream golden;
    golden << in.rdbuf();
    Outcome gen = run_clean({"schema", "gen", "--lang", "json", id});
    EXPECT_EQ(gen.status, 0) << id << ": " << gen.err;
    EXPECT_EQ(gen.out, golden.str()) << id;
  }
  // An empty or shortened listing would pass through the loop without a failure; the count catches
  // it.
  EXPECT_EQ(seen, static_cast<int>(std::size(kBuiltinIds)));
}

TEST_F(BuiltinCatalogue, CheckAgainstBuiltinDocuments) {
  struct Check {
    std::string id;
    std::string document;
    int status;
    // Left empty, this means that stderr is not compared, not that it must be empty.
    std::string err;
  };
  // The same version 3 document is refused by agent.reply-envelope@2 and accepted by
  // agent.reply-envelope@3, so these rows also show that the pin selects the schema.
  const Check checks[] = {
      {"agent.reply-envelope@2", R"({"version": 2, "commands": [{"op": "settle", "landing": "x"}]})", 0, ""},
      {"agent.reply-envelope@2", R"({"version": 3, "commands": [{"op": "settle", "landing": "x"}]})", 1,
       "quillmere: agent.reply-envelope@2: at /version: 3 is not equal to 2\n"},
      {"agent.reply-envelope@3", R"({"version": 3, "commands": [{"op": "settle", "landing": "x"}]})", 0, ""},
      {"agent.note@1", R"({"addressee": "both", "text": "x"})", 0, ""},
      {"bus.resident-protocol@1", R"({"id": 0, "verb": "schemaList"})", 0, ""},
      {"bus.resident-protocol@1", R"({"id": 0, "cancel": false})", 1, ""},
      {"agent.planner-surface@1",
       R"({"id": 1, "kind": "k", "message": "m", "source": "check-in", "blocking": false, "queued_at": 0})", 0, ""},
  };
  for (const Check& c : checks) {
    Outcome checked = run_clean({"schema", "check", c.id}, c.document);
    EXPECT_EQ(checked.status, c.status) << c.id << " " << c.document << ": " << checked.err;
    if (!c.err.empty()) {
      EXPECT_EQ(checked.err, c.err) << c.id << " " << c.document;
    }
  }
}

}  // namespace
}  // namespace qm::e2e
