// The projection as a cache of the log. The program writes it by atomic
// replacement without forcing it to the disk, as the log's appends are not
// forced either: after a crash the copy may be missing, cut short, left from
// an earlier change or not a document at all. Each of these folds the log
// again to the same state, and the next write puts back the very document.
#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

class ProjectionCache : public LocalBusTest {
 protected:
  ProjectionCache()
      : LocalBusTest("  tasks:\n    policy:\n      hold_pending: true\n      projection: tasks.state\n") {}

  void send(int n) {
    Outcome sent = run(on_bus({"send", "tasks"}, "{\"n\":" + std::to_string(n) + "}\n"));
    ASSERT_EQ(sent.status, 0) << sent.err;
  }
};

TEST_F(ProjectionCache, AMissingTornStaleOrForeignCopyFoldsTheLogToTheSameState) {
  for (int n = 0; n < 3; ++n) send(n);
  const std::string stale = read_file("bus/tasks.state");
  for (int n = 3; n < 7; ++n) send(n);
  Outcome claimed = run(on_bus({"next", "tasks"}));
  ASSERT_EQ(claimed.status, 0) << claimed.err;
  const std::string good = read_file("bus/tasks.state");
  Outcome truth = run(on_bus({"status", "tasks"}));
  ASSERT_EQ(truth.status, 0) << truth.err;
  ASSERT_NE(truth.out.find("\"n\": 6"), std::string::npos) << truth.out;
  ASSERT_NE(good, stale);

  struct Copy {
    std::string name;
    std::optional<std::string> bytes;  // none: missing
  };
  const std::vector<Copy> copies = {
      {"missing", std::nullopt},
      {"cut short", good.substr(0, good.size() / 2)},
      {"cut to nothing", ""},
      {"left from an earlier change", stale},
      {"not a document", "\x01garbage"},
  };
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.name);
    if (copy.bytes) {
      write_file("bus/tasks.state", *copy.bytes);
    } else {
      std::filesystem::remove(dir() / "bus" / "tasks.state");
    }
    Outcome status = run(on_bus({"status", "tasks"}));
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, truth.out);
    EXPECT_EQ(read_file("bus/tasks.state"), good);
  }

  // Claimed from a folded state and from the document alike.
  std::filesystem::remove(dir() / "bus" / "tasks.state");
  Outcome next = run(on_bus({"next", "tasks"}));
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.out.find("\"n\":1"), std::string::npos) << next.out;
  Outcome after = run(on_bus({"status", "tasks"}));
  EXPECT_EQ(after.out.find("\"n\": 1,"), std::string::npos) << after.out;
}

}  // namespace
}  // namespace qm::e2e
