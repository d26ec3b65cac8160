// Queues under unlucky conditions, on the built program over real
// directories: records as deep as a log line may be on a queue with a
// projection.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// `jobs` keeps a projection.
constexpr const char* kConfig = R"(version: 1
transport:
  kind: local
  dir: bus
queues:
  jobs:
    policy:
      hold_pending: true
      projection: jobs.state
)";

class QueueFaults : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    write_file("bus.yaml", kConfig);
  }
  Outcome q(std::vector<std::string> args, std::string stdin_text = {}) const {
    args.push_back("--config");
    args.push_back("bus.yaml");
    return run(Invocation{std::move(args), std::move(stdin_text), {}, {"QUILLMERE_CONFIG", "QUILLMERE_TRANSPORT_DIR"}});
  }
};

TEST_F(QueueFaults, ARecordAsDeepAsTheReaderTakesIsServedFromTheProjection) {
  // 127 levels: the record's object and 126 arrays, the deepest payload read.
  const std::string arrays = std::string(126, '[') + std::string(126, ']');
  Outcome sent = q({"send", "jobs"}, "{\"d\":" + arrays + "}");
  ASSERT_EQ(sent.status, 0) << sent.err;
  ASSERT_EQ(sent.out, "{\"queue\":\"jobs\",\"position\":" + std::to_string(31 + arrays.size()) + ",\"id\":0}\n");

  // Spoil the log line in place, same length: a load that trusts the
  // projection still hands the record out; one that folds the log again
  // finds nothing it can read.
  std::string log = read_file("bus/jobs.jsonl");
  const std::size_t at = log.find("[[");
  ASSERT_NE(at, std::string::npos);
  log[at] = ' ';
  write_file("bus/jobs.jsonl", log);

  Outcome claimed = q({"next", "jobs"});
  EXPECT_EQ(claimed.status, 0) << claimed.err;
  EXPECT_EQ(claimed.out, "{\"queue\":\"jobs\",\"position\":" + std::to_string(log.size() * 2 + 1) +
                             ",\"id\":0,\"record\":{\"id\":0,\"d\":" + arrays + "}}\n");
}

}  // namespace
}  // namespace qm::e2e
