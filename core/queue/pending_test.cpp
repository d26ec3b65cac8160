// Where the pending record was claimed: the end of the last `claimed` line
// of its id, whatever the spelling of the word and whatever else mentions
// the id or the word.
#include <gtest/gtest.h>

#include "core/queue/state.h"
#include "core/queue/test_support.h"
#include "core/transport/local.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;

TEST(PendingPosition, TheLastClaimOfTheIdInAnySpelling) {
  fs::TempDir dir;
  const std::vector<std::string> lines = {
      R"({"event":"queued","id":5,"blocking":true})",
      R"({"event":"claimed","id":5,"blocking":true})",
      R"({"event":"cl\u0061imed","id":5})",
      R"({"event":"claimed","id":5.0})",
      R"({"event":"queued","id":6,"note":"claimed 5"})",
      R"({"event":"claimed","id":15})",
      R"({"event":"claimed","id":55})",
      R"({"event":"claimed ","id":5})",
      R"(not a record: "claimed" 5)",
  };
  std::string log;
  std::vector<std::uint64_t> ends;
  for (const std::string& line : lines) {
    log += line + "\n";
    ends.push_back(log.size());
  }
  ASSERT_TRUE(fs::write_file(dir / "q.jsonl", log));
  auto transport = std::make_shared<transport::LocalTransport>(dir.path(), Env::system());
  RawQueue queue(make_declared("q", {.hold_pending = true}), transport, nullptr);
  auto pending = queue.state();
  ASSERT_TRUE(pending);
  ASSERT_TRUE(*pending);
  EXPECT_EQ((*pending)->id, 5u);
  EXPECT_EQ((*pending)->position.token(), ends[2]);
  auto status = queue.status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->pending_position->token(), ends[2]);
}

}  // namespace
}  // namespace qm::queue
