// Cursors, exclusive sections, fingerprints and waiting of the local kind,
// with real files and real processes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <map>

#include "core/transport/expect_ok.h"
#include "core/transport/local.h"
#include "core/transport/wait.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/reader.h"

namespace qm::transport {
namespace {

using std::chrono::milliseconds;
using testing::ok;

// The tests below spell out the file names that come from this queue name, such as jobs.jsonl,
// jobs-cursor.json and .lock/jobs.lock, so a new name here means changing those strings too.
const QueueName kJobs = QueueName::literal("jobs");

// Runs `child` in a forked process; returns its exit status (0: it returned true).
template <class F>
pid_t spawn(F child) {
  // The parent gets the process id back at once, while the child still runs; join() later turns
  // that id into an exit status. The child works on its own copy of the test's memory, so only
  // files and its exit status carry results back.
  pid_t pid = ::fork();
  // _exit ends the child here without returning into the test and without running destructors or
  // exit handlers. A normal return would let the child carry on with the remaining tests and
  // remove the temporary directory the parent still uses.
  if (pid == 0) ::_exit(child() ? 0 : 1);
  return pid;
}

// Section bodies return Result<void> while append returns a position. This drops the position and
// keeps the error, so a body can end with its append.
Result<void> landed(Result<Position> appended) {
  if (!appended) return std::unexpected(appended.error());
  return {};
}

int join(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status. It yields 128, which cannot be taken for the 0
  // or 1 that spawn's children exit with.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Whether another open file (in a child process) could take the lock now.
bool lock_is_free(const std::string& lock_file) {
  // The probe's lock goes away when the child exits, so asking does not leave the lock taken. A
  // failed open or an error from try_lock also counts as not free.
  return join(spawn([&] {
           auto f = fs::File::open(lock_file, fs::OpenOptions::write_create());
           return f && f->try_lock(fs::LockMode::Exclusive).value_or(false);
         })) == 0;
}

class LocalSections : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir / name; }
  void write(const std::string& name, std::string_view bytes) { ASSERT_TRUE(fs::write_file(path(name), bytes)); }
  // A file that cannot be read gives "<missing>", which keeps it apart from an empty file in the
  // comparisons.
  std::string read(const std::string& name) { return fs::read_file(path(name)).value_or("<missing>"); }

  // The directory must stay declared before the transport: members are built in this order, and
  // the transport is built from its path.
  fs::TempDir dir;
  // Real time: these tests wait for other processes.
  LocalTransport transport{dir.path(), Env::system()};
};

TEST_F(LocalSections, CursorFileContents) {
  write("jobs.jsonl", "a\n\nb\nc\n");  // records end at 2, 5 and 7
  struct Case {
    std::string content;
    std::optional<std::uint64_t> position;
  };
  // A cursor file holds a count of records, not a byte offset: "2" maps to 5, where the second
  // record ends. A count above the three records, such as 7, stops at the end of the last one.
  // Padding around the digits is ignored, but a sign, a leading zero, a fraction, an exponent or
  // quotes make the content no cursor. The last row is one more than 64 bits can hold, and must
  // not wrap round to 0.
  const Case cases[] = {
      {"0", 0},          {"1", 2},           {"2", 5},           {"3", 7},
      {"7", 7},          {"2\n", 5},         {" 2\t", 5},        {"\xC2\xA0" "2\xE2\x80\x83", 5},
      {"-1", std::nullopt}, {"1.5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
      {"01", std::nullopt}, {"1e1", std::nullopt}, {"2 3", std::nullopt}, {"\"2\"", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    write("jobs-cursor.json", c.content);
    auto got = transport.cursor(kJobs, ConsumerName::DEFAULT);
    // Content that is no number is not an error: the call succeeds and the optional inside is
    // empty.
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->has_value(), c.position.has_value()) << "[" << c.content << "]";
    if (c.position) {
      EXPECT_EQ((*got)->token(), *c.position) << "[" << c.content << "]";
    }
  }
  // A cursor file that does not exist reads the same way as an unusable one: success, with no
  // position.
  ASSERT_TRUE(fs::remove_file(path("jobs-cursor.json")));
  EXPECT_FALSE(ok(transport.cursor(kJobs, ConsumerName::DEFAULT)));

  // Against a missing or empty log a count maps to the start.
  write("idle-cursor.json", "4");
  auto idle = transport.cursor(QueueName::literal("idle"), ConsumerName::DEFAULT);
  ASSERT_TRUE(idle && *idle);
  EXPECT_EQ((*idle)->token(), 0u);
}

TEST_F(LocalSections, CommitStoresACountOfRecords) {
  // The records end at 2, 5 and 7, and the unfinished "tor" fills bytes 7 to 10. The positions
  // committed below are chosen against these offsets.
  write("jobs.jsonl", "a\n\nb\nc\ntor");
  auto b = ConsumerName::literal("b");
  ASSERT_TRUE(transport.commit(kJobs, ConsumerName::DEFAULT, Position::from_token(0)));
  EXPECT_EQ(read("jobs-cursor.json"), "0");
  EXPECT_EQ(ok(transport.cursor(kJobs, ConsumerName::DEFAULT)), Position::from_token(0));
  ASSERT_TRUE(transport.commit(kJobs, b, Position::from_token(5)));
  EXPECT_EQ(read("jobs-cursor.b.json"), "2");  // the blank line is not counted
  EXPECT_EQ(ok(transport.cursor(kJobs, b)), Position::from_token(5));
  ASSERT_TRUE(transport.commit(kJobs, b, Position::from_token(7)));
  EXPECT_EQ(read("jobs-cursor.b.json"), "3");

  struct Refusal {
    std::uint64_t at;
    const char* message;
  };
  // Position 11 lies past all ten bytes. Position 4 falls between "b" and its line feed, and 9
  // inside the unfinished tail, so neither is the end of a record, though both are within the
  // file.
  for (Refusal r : {Refusal{11, "jobs: position 11 is past the end of the queue, which ends at 10; the log was "
                                "replaced or truncated"},
                    Refusal{4, "jobs: position 4 is not a record boundary"},
                    Refusal{9, "jobs: position 9 is not a record boundary"}}) {
    auto refused = transport.commit(kJobs, b, Position::from_token(r.at));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), r.message);
  }
  // A refused commit leaves the cursor as the last good one wrote it.
  EXPECT_EQ(read("jobs-cursor.b.json"), "3");
  // Only the two cursor files and the log: no staging file is left.
  EXPECT_EQ(ok(fs::list_directory(dir.path())).size(), 3u);
}

TEST_F(LocalSections, FingerprintListsTheLogThenCursorsByName) {
  // With neither a log nor a cursor, the fingerprint is the single part 0.
  EXPECT_EQ(ok(transport.fingerprint(kJobs)), Fingerprint({0}));
  // Ten one-digit records with their line feeds make the 20 bytes expected below.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(transport.append(kJobs, fmt::format("{}", i)));
  auto all = transport.read(kJobs, std::nullopt, 100);
  ASSERT_TRUE(all && !all->records.empty());
  auto end = all->records.back().position;
  // b is committed before a, so finding a first in the parts shows that the order is by name and
  // not by time of writing.
  ASSERT_TRUE(transport.commit(kJobs, ConsumerName::literal("b"), Position::from_token(2)));  // "1"
  ASSERT_TRUE(transport.commit(kJobs, ConsumerName::literal("a"), end));                      // "10"
  write("jobs-other.json", "not a cursor");
  write("jobsx-cursor.json", "not ours");

  auto print = transport.fingerprint(kJobs);
  ASSERT_TRUE(print);
  const auto& parts = print->parts();
  // Three files give four parts each: a 1, the size, then the modification time in seconds and
  // nanoseconds. The log takes parts 0 to 3, a's cursor 4 to 7 and b's 8 to 11. The two files
  // written just above would raise the count if they were taken for cursors.
  ASSERT_EQ(parts.size(), 12u);
  auto log = fs::metadata(path("jobs.jsonl"));
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_EQ(std::vector<std::uint64_t>(parts.begin(), parts.begin() + 4),
            (std::vector<std::uint64_t>{1, 20, static_cast<std::uint64_t>(log->modified_seconds),
                                        log->modified_nanos}));
  EXPECT_EQ(parts[4], 1u);
  EXPECT_EQ(parts[5], 2u);  // a's cursor, "10"
  EXPECT_EQ(parts[8], 1u);
  EXPECT_EQ(parts[9], 1u);  // b's cursor, "1"

  // Replacing a document must leave the fingerprint alone, while an append or a new cursor, even
  // one at position 0, must change it.
  ASSERT_TRUE(transport.replace_document(kJobs, DocumentName::literal("queue.json"), "{}"));
  EXPECT_EQ(ok(transport.fingerprint(kJobs)), *print);
  ASSERT_TRUE(transport.append(kJobs, "more"));
  auto appended = ok(transport.fingerprint(kJobs));
  EXPECT_NE(appended, *print);
  ASSERT_TRUE(transport.commit(kJobs, ConsumerName::literal("c"), Position::from_token(0)));
  EXPECT_NE(ok(transport.fingerprint(kJobs)), appended);
}

TEST_F(LocalSections, WaitForChange) {
  auto since = ok(transport.fingerprint(kJobs));
  // On a clock that only sleeping moves, a quiet wait ends exactly at its
  // deadline.
  FakeEnv env;
  LocalTransport timed(dir.path(), env);
  auto started = env.monotonic_now();
  auto quiet = timed.wait_for_change(kJobs, since, milliseconds(50));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->kind, Change::Unchanged);
  EXPECT_EQ(quiet->now, since);
  EXPECT_EQ(env.monotonic_now() - started, milliseconds(50));

  // A zero timeout still compares once. The same `since` gives Unchanged, and a fingerprint that
  // differs from the current one gives Moved without any sleep.
  EXPECT_EQ(ok(transport.wait_for_change(kJobs, since, milliseconds(0))).kind, Change::Unchanged);
  EXPECT_EQ(ok(transport.wait_for_change(kJobs, Fingerprint({7}), milliseconds(0))).kind, Change::Moved);

  // Another process appends while this one waits.
  pid_t writer = spawn([&] {
    ::usleep(100'000);
    return LocalTransport(dir.path(), Env::system()).append(kJobs, "hello").has_value();
  });
  // The 30 seconds are only an upper bound for a slow machine; the wait ends soon after the
  // child's append, about 100 ms in.
  auto moved = transport.wait_for_change(kJobs, since, milliseconds(30'000));
  // The child is joined before the assertions that can leave the test, so it does not outlive the
  // directory it writes to.
  EXPECT_EQ(join(writer), 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, Change::Moved);
  EXPECT_NE(moved->now, since);

  // And commits.
  since = moved->now;
  pid_t committer = spawn([&] {
    ::usleep(100'000);
    // Position 6 is the end of "hello" and its line feed, the only record in the log.
    return LocalTransport(dir.path(), Env::system()).commit(kJobs, ConsumerName::DEFAULT, Position::from_token(6)).has_value();
  });
  auto committed = transport.wait_for_change(kJobs, since, milliseconds(30'000));
  EXPECT_EQ(join(committer), 0);
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_EQ(committed->kind, Change::Moved);
}

// The polling loop on a clock that only its sleeps move: when each
// fingerprint is taken, and how the wait ends.
TEST(PollForChange, TakesAFingerprintEvery20MsAndOneLastAtTheDeadline) {
  struct Case {
    const char* name;
    milliseconds timeout;
    int moves_at_take;  // the take (from 1) that sees a change; 0: none
    std::vector<int> taken_at_ms;
    Change::Kind kind;
  };
  // The last sleep is cut to the time left: with 50 ms, the takes at 0, 20 and 40 are followed by
  // one at 50, not 60. With 7 ms the first sleep is already the short one. The last row passes the
  // largest duration, so adding it to the current time would overflow.
  const Case cases[] = {
      {"quiet", milliseconds(50), 0, {0, 20, 40, 50}, Change::Unchanged},
      {"zero timeout", milliseconds(0), 0, {0}, Change::Unchanged},
      {"shorter than a poll", milliseconds(7), 0, {0, 7}, Change::Unchanged},
      {"moves on the third look", std::chrono::hours(1), 3, {0, 20, 40}, Change::Moved},
      {"no deadline", milliseconds::max(), 5, {0, 20, 40, 60, 80}, Change::Moved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    const auto start = env.monotonic_now();
    std::vector<int> taken_at;
    // Each take notes the fake time first, then answers {0}, equal to `since`, or {1} on the
    // chosen take. Takes count from 1, so a row with 0 never sees a change.
    auto change = poll_for_change(env, Fingerprint({0}), c.timeout, [&]() -> Result<Fingerprint> {
      taken_at.push_back(static_cast<int>(
          std::chrono::duration_cast<milliseconds>(env.monotonic_now() - start).count()));
      bool moved = static_cast<int>(taken_at.size()) == c.moves_at_take;
      return Fingerprint({moved ? 1u : 0u});
    });
    ASSERT_TRUE(change) << change.error().message();
    EXPECT_EQ(change->kind, c.kind);
    EXPECT_EQ(taken_at, c.taken_at_ms);
  }

  // A failing fingerprint ends the wait with its error.
  FakeEnv env;
  auto failed = poll_for_change(env, Fingerprint({0}), milliseconds(50), []() -> Result<Fingerprint> {
    return std::unexpected(TransportError::Failed{"test", "no listing"});
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "the test transport: no listing");
}

TEST_F(LocalSections, SectionRepairsTheTailAndCreatesNoLog) {
  // An empty section over a queue without a log leaves a lock file behind but no log.
  ASSERT_TRUE(transport.exclusive(kJobs, [&](Transport&) -> Result<void> { return {}; }));
  EXPECT_FALSE(fs::metadata(path("jobs.jsonl")));
  EXPECT_TRUE(fs::metadata(path(".lock/jobs.lock")));

  write("jobs.jsonl", "a\npartial");
  ASSERT_TRUE(transport.exclusive(kJobs, [&](Transport& view) -> Result<void> {
    // The tail is already cut when the body starts, so the append lands right after "a" and ends
    // at 2 + 2 = 4.
    EXPECT_EQ(read("jobs.jsonl"), "a\n");
    auto landed = view.append(kJobs, "b");
    if (!landed) return std::unexpected(landed.error());
    EXPECT_EQ(landed->token(), 4u);
    return {};
  }));
  EXPECT_EQ(read("jobs.jsonl"), "a\nb\n");
  // The bytes cut from the log go to a file beside it.
  EXPECT_NE(read("jobs.jsonl.torn"), "<missing>");
}

TEST_F(LocalSections, NestedSectionsHoldTheirLocksUntilTheirBodiesReturn) {
  auto second = QueueName::literal("second");
  auto third = QueueName::literal("third");
  std::string lock_jobs = path(".lock/jobs.lock");
  std::string lock_second = path(".lock/second.lock");
  std::string lock_third = path(".lock/third.lock");
  auto result = transport.exclusive(kJobs, [&](Transport& outer) -> Result<void> {
    EXPECT_FALSE(lock_is_free(lock_jobs));
    // Over the same queue: at once, through the same section.
    auto same = outer.exclusive(kJobs, [&](Transport& inner) -> Result<void> {
      return landed(inner.append(kJobs, "same"));
    });
    EXPECT_TRUE(same);
    // The inner section adds its lock to the outer one's, and its view can append to both queues.
    auto nested = outer.exclusive(second, [&](Transport& inner) -> Result<void> {
      EXPECT_FALSE(lock_is_free(lock_jobs));
      EXPECT_FALSE(lock_is_free(lock_second));
      EXPECT_TRUE(inner.append(second, "two"));
      EXPECT_TRUE(inner.append(kJobs, "one"));
      // A queue no section holds: its lock for that one append.
      EXPECT_TRUE(inner.append(third, "three"));
      EXPECT_TRUE(lock_is_free(lock_third));
      return {};
    });
    EXPECT_TRUE(nested);
    // The second lock is released as soon as its own body returns, while the outer section keeps
    // the first.
    EXPECT_TRUE(lock_is_free(lock_second));
    EXPECT_FALSE(lock_is_free(lock_jobs));
    return {};
  });
  ASSERT_TRUE(result);
  EXPECT_TRUE(lock_is_free(lock_jobs));
  EXPECT_EQ(read("jobs.jsonl"), "same\none\n");
  EXPECT_EQ(read("second.jsonl"), "two\n");
}

TEST_F(LocalSections, AFailingBodyEndsTheSectionWithItsError) {
  auto result = transport.exclusive(kJobs, [&](Transport& view) -> Result<void> {
    EXPECT_TRUE(view.append(kJobs, "kept"));
    return std::unexpected(TransportError::Failed{"test", "the body gave up"});
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "the test transport: the body gave up");
  EXPECT_TRUE(lock_is_free(path(".lock/jobs.lock")));
  // An error does not undo the body's work: a record appended before it stays in the log. The
  // error comes back unchanged and the lock is released.
  EXPECT_EQ(read("jobs.jsonl"), "kept\n");
}

TEST_F(LocalSections, EightProcessesAppendAtOnceWithoutInterleaving) {
  constexpr int kProcesses = 8;
  constexpr int kEach = 500;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(spawn([&, p] {
      // Each child builds its own transport after the fork, so the processes share nothing but the
      // files.
      LocalTransport own(dir.path(), Env::system());
      std::uint64_t last = 0;
      for (int n = 0; n < kEach; ++n) {
        // Records of different lengths, so a torn interleaving would show.
        auto landed = own.append(kJobs, fmt::format("{{\"p\":{},\"n\":{},\"pad\":\"{}\"}}", p, n,
                                                    std::string(static_cast<std::size_t>(n % 37), 'x')));
        // Positions must rise within one process even though others append in between; a repeated
        // or smaller one makes the child exit with 1.
        if (!landed || landed->token() <= last) return false;
        last = landed->token();
      }
      return true;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(join(child), 0);

  auto batch = transport.read(kJobs, std::nullopt, 1'000'000);
  ASSERT_TRUE(batch);
  EXPECT_FALSE(batch->torn);
  ASSERT_EQ(batch->records.size(), static_cast<std::size_t>(kProcesses * kEach));
  // Records of different processes may mix in any order, but those of one process must keep
  // theirs. A missing entry starts at 0, so each process has to begin with n = 0 and go up by one.
  std::map<std::uint64_t, std::uint64_t> next;  // process -> next n expected
  std::uint64_t previous = 0;
  for (const auto& record : batch->records) {
    auto value = json::parse(record.bytes);
    ASSERT_TRUE(value) << record.bytes;
    std::uint64_t p = value->find("p")->as_unsigned();
    EXPECT_EQ(value->find("n")->as_unsigned(), next[p]++);
    EXPECT_GT(record.position.token(), previous);
    previous = record.position.token();
  }
  // Together with the total of 8 * 500 = 4000 records, this shows that all eight processes wrote.
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kProcesses));
}

TEST_F(LocalSections, SectionsOfSeveralProcessesAreSerialised) {
  // Each process reads the last record and appends the next number inside a
  // section: without mutual exclusion, numbers would repeat.
  constexpr int kProcesses = 4;
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(spawn([&] {
      LocalTransport own(dir.path(), Env::system());
      for (int i = 0; i < kEach; ++i) {
        auto done = own.exclusive(kJobs, [&](Transport& view) -> Result<void> {
          auto batch = view.read(kJobs, std::nullopt, 1'000'000);
          if (!batch) return std::unexpected(batch.error());
          // An empty log counts as 0, so the first record is "1".
          std::uint64_t last = batch->records.empty() ? 0 : std::stoull(batch->records.back().bytes);
          // The read and the append must stay in one section. If two processes both read 7 before
          // either appended, both would write 8.
          return landed(view.append(kJobs, fmt::format("{}", last + 1)));
        });
        if (!done) return false;
      }
      return true;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(join(child), 0);
  auto batch = transport.read(kJobs, std::nullopt, 1'000'000);
  ASSERT_TRUE(batch) << batch.error().message();
  ASSERT_EQ(batch->records.size(), static_cast<std::size_t>(kProcesses * kEach));
  // The 4 * 40 = 160 records must read 1 to 160 in file order, whichever process wrote each; a
  // repeated number would put every later one out of step.
  for (std::size_t i = 0; i < batch->records.size(); ++i) EXPECT_EQ(batch->records[i].bytes, fmt::format("{}", i + 1));
}

}  // namespace
}  // namespace qm::transport
