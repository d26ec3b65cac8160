// Real processes sharing one local transport directory: pushers and
// claimers of a numbered queue with state, and two claimers acting as one
// consumer of a plain queue. Each child is forked from the test and reports
// what it claimed through a file.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "core/queue/queue.h"
#include "core/queue/test_support.h"
#include "core/transport/local.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::ConsumerName;

// Runs `body` in a child process; returns its pid.
template <class Body>
pid_t fork_child(Body&& body) {
  // The child gets a copy of the parent's memory, so a body may capture by reference, even a loop
  // variable: later changes in the parent do not reach it.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Nothing but `_exit` may end the child. An exception or a return would carry it on into the
    // rest of the test run as a second copy, so a throw is turned into a failing exit code.
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  return pid;
}

// Goes on waiting after a failure, so that the remaining children are still collected. A child
// killed by a signal counts as failed, like one with a nonzero exit code.
bool wait_all(const std::vector<pid_t>& pids) {
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  }
  return ok;
}

// Called within each child, so the processes share nothing but the files in the directory.
RawQueue open_queue(const std::string& dir, DeclaredQueue declared) {
  return RawQueue(std::move(declared), std::make_shared<transport::LocalTransport>(dir, Env::system()), nullptr);
}

// Claims until nothing is left once `done` exists, writing each claimed id
// on its own line to `out`.
bool claim_until_done(RawQueue& queue, const std::string& done, const std::string& out) {
  std::string ids;
  for (;;) {
    // Looked at before the claim, not after it. The other way round, a last push and the `done`
    // file could both arrive between an empty claim and the look, and that record would be left
    // unclaimed.
    bool finished = fs::metadata(done).has_value();
    auto claimed = queue.claim(ConsumerName::DEFAULT);
    if (!claimed) return false;
    if (*claimed) {
      // The tests tell records apart by id alone, so one without an id is a failure.
      if (!(*claimed)->id) return false;
      ids += std::to_string(*(*claimed)->id) + "\n";
      continue;
    }
    // The claim came back empty after `done` was seen, so no push can follow. Without `done`, an
    // empty queue only means waiting a little.
    if (finished) break;
    ::usleep(5000);
  }
  return fs::write_file(out, ids).has_value();
}

// A file that cannot be read gives no ids, which the callers' counts then show as missing records.
std::vector<std::uint64_t> read_ids(const std::string& path) {
  std::vector<std::uint64_t> ids;
  std::istringstream in(fs::read_file(path).value_or(""));
  for (std::uint64_t id; in >> id;) ids.push_back(id);
  return ids;
}

TEST(Processes, EightPushersAndFourClaimersOfANumberedQueueWithState) {
  constexpr int kPushers = 8, kPushes = 200, kClaimers = 4;
  fs::TempDir dir;
  DeclaredQueue declared = make_declared("work", Policy{.projection = "work.state"});
  std::string done = dir / "pushers-done";

  // The claimers start first, so that claims and pushes contend for the queue rather than follow
  // each other.
  std::vector<pid_t> claimers;
  for (int c = 0; c < kClaimers; ++c) {
    claimers.push_back(fork_child([&] {
      RawQueue queue = open_queue(dir.path(), declared);
      return claim_until_done(queue, done, dir / ("claimed-" + std::to_string(c)));
    }));
  }
  std::vector<pid_t> pushers;
  for (int p = 0; p < kPushers; ++p) {
    pushers.push_back(fork_child([&] {
      RawQueue queue = open_queue(dir.path(), declared);
      for (int i = 0; i < kPushes; ++i) {
        if (!queue.push(js(R"({"pusher":)" + std::to_string(p) + R"(,"n":)" + std::to_string(i) + "}"))) {
          return false;
        }
      }
      return true;
    }));
  }
  ASSERT_TRUE(wait_all(pushers));
  // Written only once every pusher has exited, since the claimers take it to mean that nothing
  // more will come.
  ASSERT_TRUE(fs::write_file(done, ""));
  ASSERT_TRUE(wait_all(claimers));

  std::vector<std::uint64_t> all;
  for (int c = 0; c < kClaimers; ++c) {
    auto ids = read_ids(dir / ("claimed-" + std::to_string(c)));
    all.insert(all.end(), ids.begin(), ids.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kPushers * kPushes));
  // Sorted, the 1600 ids must be exactly 0 to 1599: an id given out or claimed twice, or one
  // skipped, puts some place out of step.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i);

  RawQueue queue = open_queue(dir.path(), declared);
  auto before = queue.status();
  ASSERT_TRUE(before) << before.error().message();
  EXPECT_TRUE(before->waiting.empty());
  EXPECT_EQ(before->unread, 0u);
  // Two log lines for each record, one queued and one claimed: 2 * 8 * 200 = 3200.
  EXPECT_EQ(before->records, 2u * kPushers * kPushes);
  auto state = queue.refresh_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->next_id, static_cast<std::uint64_t>(kPushers * kPushes));

  // With the projection gone, the state has to come from the log again, and must equal the one
  // kept while twelve processes were writing.
  ASSERT_TRUE(fs::remove_file(dir / "work.state"));
  auto after = queue.status();
  ASSERT_TRUE(after);
  EXPECT_EQ(compact(after->to_json()), compact(before->to_json()));
  EXPECT_EQ(queue.refresh_state().value(), *state);
}

TEST(Processes, TwoClaimersAsOneConsumerOfAPlainQueueNeverShareARecord) {
  constexpr int kRecords = 300;
  fs::TempDir dir;
  DeclaredQueue declared = make_declared("plain", Policy{.state = false});
  // A plain queue gives no ids by itself here, and `claim_until_done` fails on a record without
  // one.
  declared.numbered = true;
  {
    RawQueue queue = open_queue(dir.path(), declared);
    for (int i = 0; i < kRecords; ++i) ASSERT_TRUE(queue.push(js("{}")));
  }
  std::string done = dir / "ready";
  // Everything is pushed already, so each claimer may stop at its first empty claim.
  ASSERT_TRUE(fs::write_file(done, ""));
  std::vector<pid_t> claimers;
  for (int c = 0; c < 2; ++c) {
    claimers.push_back(fork_child([&] {
      RawQueue queue = open_queue(dir.path(), declared);
      return claim_until_done(queue, done, dir / ("claimed-" + std::to_string(c)));
    }));
  }
  ASSERT_TRUE(wait_all(claimers));
  auto first = read_ids(dir / "claimed-0");
  auto second = read_ids(dir / "claimed-1");
  std::set<std::uint64_t> seen(first.begin(), first.end());
  // `insert` reports false for an id the other claimer has too. An id repeated within one file
  // shows below instead, where `seen` would hold fewer than the 300 claimed.
  for (std::uint64_t id : second) EXPECT_TRUE(seen.insert(id).second) << "claimed twice: " << id;
  EXPECT_EQ(first.size() + second.size(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRecords));
}

}  // namespace
}  // namespace qm::queue
