// Queues under unlucky conditions, on the built program over real
// directories: a file system that fills up under a queue with a projection,
// repliers racing for one question, and records as deep as a log line may
// be on a queue with a projection.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// `jobs` keeps a projection; `asks` is a question queue answered on
// `answers`. The transport directory is named by the fixture.
std::string config(const std::string& dir) {
  return "version: 1\ntransport:\n  kind: local\n  dir: " + dir +
         R"(
queues:
  jobs:
    policy:
      hold_pending: true
      projection: jobs.state
  asks:
    policy:
      hold_pending: true
    answers: answers
  answers: {}
)";
}

class QueueFaults : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    write_file("bus.yaml", config(bus_dir_));
  }
  Outcome q(std::vector<std::string> args, std::string stdin_text = {}) const {
    return run(invocation(std::move(args), std::move(stdin_text)));
  }
  Invocation invocation(std::vector<std::string> args, std::string stdin_text = {}) const {
    args.push_back("--config");
    args.push_back("bus.yaml");
    return Invocation{std::move(args), std::move(stdin_text), {}, {"QUILLMERE_CONFIG", "QUILLMERE_TRANSPORT_DIR"}};
  }
  std::string bus_dir_ = "bus";
};

// ---- A full file system ----------------------------------------------------

// The bus on a file system of 1 MiB of its own, which the test fills to the
// last page.
class FullDisk : public QueueFaults {
 protected:
  void SetUp() override {
    bus_dir_ = "fs/bus";
    QueueFaults::SetUp();
    std::filesystem::create_directory(dir() / "fs");
    if (::mount("tmpfs", (dir() / "fs").c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "this test needs a file system it can fill, and a tmpfs cannot be mounted here: "
                   << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2((dir() / "fs").c_str(), MNT_DETACH);
    QueueFaults::TearDown();
  }

  // Writes a filler file until no page is left: whatever needs a new page
  // fails from then on, while a file's last page still takes what fits.
  void fill() const {
    const int fd = ::open((dir() / "fs" / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string chunk(65536, 'x');
    for (const std::size_t size : {std::size_t{65536}, std::size_t{4096}, std::size_t{1}}) {
      while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    ::close(fd);
  }
  void make_room() const { std::filesystem::remove(dir() / "fs" / "filler"); }

  bool mounted_ = false;
};

TEST_F(FullDisk, AnOperationWhoseLineLandedStandsWhenItsProjectionCannotBeWritten) {
  ASSERT_EQ(q({"send", "jobs"}, R"({"n":0})").status, 0);
  fill();
  const std::string notice =
      "quillmere: jobs: the projection jobs.state could not be written, so the next operation brings it up to date "
      "from the log: cannot ";
  auto told = [&](const Outcome& outcome) {
    EXPECT_TRUE(outcome.err.starts_with(notice)) << outcome.err;
    EXPECT_NE(outcome.err.find("No space left on device"), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  };

  // The `queued` line fits the log's last page; the document needs a page.
  Outcome sent = q({"send", "jobs"}, R"({"n":1})");
  EXPECT_EQ(sent.status, 0);
  EXPECT_EQ(sent.out, "{\"queue\":\"jobs\",\"position\":64,\"id\":1}\n");
  told(sent);

  Outcome claimed = q({"next", "jobs"});
  EXPECT_EQ(claimed.status, 0);
  EXPECT_EQ(claimed.out, "{\"queue\":\"jobs\",\"position\":97,\"id\":0,\"record\":{\"id\":0,\"n\":0}}\n");
  told(claimed);

  // A line that cannot land is a failure, and the log stays as it was.
  const std::string log = read_file("fs/bus/jobs.jsonl");
  Outcome refused = q({"send", "jobs"}, "{\"pad\":\"" + std::string(8192, 'p') + "\"}");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("quillmere: cannot append to ")) << refused.err;
  EXPECT_EQ(read_file("fs/bus/jobs.jsonl"), log);

  // With room again, the next operation folds what the document missed.
  make_room();
  Outcome next = q({"next", "jobs"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, "{\"queue\":\"jobs\",\"position\":130,\"id\":1,\"record\":{\"id\":1,\"n\":1}}\n");
  EXPECT_EQ(next.err, "");
  EXPECT_NE(read_file("fs/bus/jobs.state").find("\"accounted\": 130,"), std::string::npos);
  EXPECT_EQ(q({"status", "jobs", "--format", "text"}).out,
            "jobs records=4 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=-\n");
}

// ---- Racing replies ----------------------------------------------------------

class RacingReplies : public QueueFaults {
 protected:
  // Raises a question (the ask gives up at once; the question stands) and
  // gives back its correlation.
  std::string raise(bool blocking) const {
    std::vector<std::string> args = {"ask", "asks", "--timeout", "0"};
    if (blocking) args.push_back("--blocking");
    Outcome asked = q(args, R"({"q":1})");
    std::smatch found;
    const std::regex correlation(R"re("correlation":"(c-[0-9a-f]{32})")re");
    EXPECT_TRUE(std::regex_search(asked.out, found, correlation)) << asked.out << asked.err;
    return found.empty() ? std::string() : found[1].str();
  }

  // Starts every reply, then hands each its record {"by":i} at once, so
  // that they race for the queue.
  std::vector<Outcome> reply_at_once(const std::vector<std::vector<std::string>>& replies) const {
    std::vector<Running> running;
    for (const std::vector<std::string>& args : replies) running.push_back(start(invocation(args)));
    for (std::size_t i = 0; i < running.size(); ++i) {
      EXPECT_EQ(running[i].failure(), "");
      running[i].feed("{\"by\":" + std::to_string(i) + "}");
    }
    for (Running& one : running) one.close_input();
    std::vector<Outcome> outcomes;
    for (Running& one : running) outcomes.push_back(one.finish(std::chrono::seconds(120)));
    return outcomes;
  }

  // The `by` of the reply the asker of `correlation` reads.
  std::string read_by_asker(const std::string& correlation) const {
    Outcome heard = q({"ask", "asks", "--correlation", correlation, "--timeout", "0"});
    EXPECT_EQ(heard.status, 0) << heard.err;
    std::smatch found;
    EXPECT_TRUE(std::regex_search(heard.out, found, std::regex(R"("reply":\{"by":(\d+),)"))) << heard.out;
    return found.empty() ? std::string() : found[1].str();
  }

  // The one reply told it answered the question of `c`; every other one
  // failed, its error checked by `lost(index, err)`. Nothing unless exactly
  // one won.
  template <class Lost>
  std::optional<std::size_t> sole_winner(const std::vector<Outcome>& outcomes, const std::string& c, Lost lost) const {
    std::vector<std::size_t> winners;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& outcome = outcomes[i];
      if (outcome.status == 0) {
        winners.push_back(i);
        EXPECT_TRUE(outcome.out.starts_with("{\"answered\":{\"queue\":\"asks\",")) << outcome.out;
        EXPECT_NE(outcome.out.find("\"correlation\":\"" + c + "\",\"sent\":[{\"queue\":\"answers\""), std::string::npos)
            << outcome.out;
        continue;
      }
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      lost(i, outcome.err);
    }
    EXPECT_EQ(winners.size(), 1u);
    if (winners.size() != 1) return std::nullopt;
    return winners.front();
  }

  static std::string unbound(const std::string& c) {
    return "quillmere: asks: no pending ask carries the correlation " + c +
           ", so the reply echoing it answers nothing; nothing is pending there\n";
  }

  std::size_t answers_lines() const {
    const std::string log = exists("bus/answers.jsonl") ? read_file("bus/answers.jsonl") : "";
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
};

TEST_F(RacingReplies, OfTenRepliesEchoingOneCorrelationExactlyOneLands) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string c = raise(false);
    const std::size_t before = answers_lines();
    const std::vector<Outcome> outcomes =
        reply_at_once(std::vector<std::vector<std::string>>(10, {"reply", "asks", "--correlation", c}));
    const std::optional<std::size_t> winner =
        sole_winner(outcomes, c, [&](std::size_t, const std::string& err) { EXPECT_EQ(err, unbound(c)); });
    ASSERT_TRUE(winner);
    EXPECT_EQ(answers_lines(), before + 1);
    EXPECT_EQ(read_by_asker(c), std::to_string(*winner));
  }
}

TEST_F(RacingReplies, ByCorrelationAndByPositionOneReplyAnswersAClaimedQuestion) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string c = raise(true);
    Outcome claimed = q({"next", "asks", "--format", "text"});
    ASSERT_EQ(claimed.status, 0) << claimed.err;
    const std::string position = claimed.out.substr(5, claimed.out.find(' ', 5) - 5);

    std::vector<std::vector<std::string>> replies;
    for (int i = 0; i < 10; ++i) {
      replies.push_back(i % 2 == 0 ? std::vector<std::string>{"reply", "asks", "--correlation", c}
                                   : std::vector<std::string>{"reply", "asks", position});
    }
    const std::optional<std::size_t> winner =
        sole_winner(reply_at_once(replies), c, [&](std::size_t i, const std::string& err) {
          if (i % 2 == 0) {
            EXPECT_EQ(err, unbound(c));
            return;
          }
          // Beaten after its reply landed, or (having looked after the
          // winner) before it read its record.
          const bool beaten = err.starts_with("quillmere: asks: the record pending at position " + position +
                                              " was answered by another reply first; this reply was appended to "
                                              "answers at position ") &&
                              err.ends_with(" and answers nothing\n");
          EXPECT_TRUE(beaten || err == "quillmere: asks: nothing is pending, so there is nothing to answer\n") << err;
        });
    ASSERT_TRUE(winner);
    // The reply the asker reads is the one that was told it answered.
    EXPECT_EQ(read_by_asker(c), std::to_string(*winner));
    EXPECT_NE(q({"status", "asks", "--format", "text"}).out.find(" pending=- "), std::string::npos);
  }
}

// ---- Deep records ------------------------------------------------------------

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
