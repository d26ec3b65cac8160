// A local transport directory with hostile things planted in it (symbolic
// links out of it, named pipes in place of its files) and queue names too long
// for its file system, on the built program.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

namespace stdfs = std::filesystem;

// A plain queue and a queue keeping its state in the projection tasks.json.
constexpr std::string_view kQueues = R"(  tasks:
    policy:
      hold_pending: true
      projection: tasks.json
)";

class HostileTransport : public LocalBusTest {
 protected:
  HostileTransport() : LocalBusTest(kQueues) {}
  void SetUp() override {
    LocalBusTest::SetUp();
    stdfs::create_directories(dir() / "bus" / ".lock");
  }
  // A verb that hangs is killed by the guard, and its outcome says so.
  Outcome q(std::vector<std::string> args, std::string stdin_text = {}) const {
    Invocation invocation = on_bus(std::move(args), std::move(stdin_text));
    invocation.timeout_seconds = 30;
    return run(invocation);
  }
  void link(const std::string& name, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), (dir() / name).c_str()), 0) << name;
  }
  void fifo(const std::string& name) const { ASSERT_EQ(::mkfifo((dir() / name).c_str(), 0600), 0) << name; }
};

std::string describe(const Outcome& o) {
  return "status " + std::to_string(o.status) + (o.timed_out ? " (hung)" : "") + ", err: " + o.err;
}

// A link in place of a log would have the repair of its torn tail cut the
// file it points to and the append land there.
TEST_F(HostileTransport, ALinkedLogIsRefusedAndTheFileItPointsToStaysAsItWas) {
  write_file("outside.jsonl", "keep\ntorn");
  link("bus/jobs.jsonl", "../outside.jsonl");
  Outcome sent = q({"send", "jobs"}, R"({"a":1})");
  EXPECT_EQ(sent.status, 1) << describe(sent);
  EXPECT_EQ(sent.out, "");
  EXPECT_EQ(sent.err, "quillmere: cannot open bus/jobs.jsonl: not a regular file\n");
  Outcome claimed = q({"next", "jobs"});
  EXPECT_EQ(claimed.status, 1) << describe(claimed);
  EXPECT_EQ(claimed.err, "quillmere: cannot open bus/jobs.jsonl: not a regular file\n");
  Outcome status = q({"status", "jobs"});
  EXPECT_EQ(status.status, 1) << describe(status);
  EXPECT_EQ(status.err, "quillmere: cannot read bus/jobs.jsonl: not a regular file\n");
  EXPECT_EQ(read_file("outside.jsonl"), "keep\ntorn");
}

TEST_F(HostileTransport, ALinkedLockFileIsRefusedWithoutCreatingWhatItPointsTo) {
  link("bus/.lock/jobs.lock", "../../outside.lock");
  Outcome sent = q({"send", "jobs"}, R"({"a":1})");
  EXPECT_EQ(sent.status, 1) << describe(sent);
  EXPECT_EQ(sent.err, "quillmere: cannot open bus/.lock/jobs.lock: not a regular file\n");
  EXPECT_FALSE(exists("outside.lock"));
  EXPECT_FALSE(exists("bus/jobs.jsonl"));
}

// The note of a repair is not worth more than the repair: a torn-record log
// that is a link or a pipe goes unwritten, and the send goes ahead.
TEST_F(HostileTransport, ATornRecordLogThatIsALinkOrAPipeIsLeftAloneAndTheRepairStands) {
  write_file("outside.torn", "elsewhere\n");
  link("bus/jobs.jsonl.torn", "../outside.torn");
  fifo("bus/tasks.jsonl.torn");
  write_file("bus/jobs.jsonl", "{\"a\":1}\n{\"b\"");
  write_file("bus/tasks.jsonl", "{\"event\":\"queued\",\"id\":0}\n{\"tor");
  Outcome jobs = q({"send", "jobs"}, R"({"c":3})");
  EXPECT_EQ(jobs.status, 0) << describe(jobs);
  EXPECT_EQ(jobs.out, "{\"queue\":\"jobs\",\"position\":16}\n");
  EXPECT_EQ(read_file("bus/jobs.jsonl"), "{\"a\":1}\n{\"c\":3}\n");
  EXPECT_EQ(read_file("outside.torn"), "elsewhere\n");
  Outcome tasks = q({"send", "tasks"}, R"({"d":4})");
  EXPECT_EQ(tasks.status, 0) << describe(tasks);
  EXPECT_EQ(tasks.out, "{\"queue\":\"tasks\",\"position\":58,\"id\":1}\n");
}

struct Planted {
  std::string pipe;                 // the file a named pipe stands in for
  std::vector<std::string> verb;    // run against it
  std::string stdin_text;
  int status;
  std::string err;
};

// A named pipe in place of a file would hold the open until a writer or
// reader came, for ever. Each verb ends at once, refusing the pipe by name,
// except where the file is a cache the queue rebuilds (the projection).
TEST_F(HostileTransport, ANamedPipeInPlaceOfAFileIsRefusedAtOnce) {
  const std::vector<Planted> cases = {
      {"bus/jobs.jsonl", {"send", "jobs"}, "{}", 1, "quillmere: cannot open bus/jobs.jsonl: not a regular file\n"},
      {"bus/jobs.jsonl", {"next", "jobs"}, "", 1, "quillmere: cannot open bus/jobs.jsonl: not a regular file\n"},
      {"bus/jobs.jsonl", {"status"}, "", 1, "quillmere: cannot read bus/jobs.jsonl: not a regular file\n"},
      {"bus/.lock/jobs.lock", {"send", "jobs"}, "{}", 1,
       "quillmere: cannot open bus/.lock/jobs.lock: not a regular file\n"},
      {"bus/.lock/tasks.lock", {"next", "tasks"}, "", 1,
       "quillmere: cannot open bus/.lock/tasks.lock: not a regular file\n"},
      {"bus/tasks.jsonl", {"send", "tasks"}, "{}", 1,
       "quillmere: cannot open bus/tasks.jsonl: not a regular file\n"},
      {"bus/jobs-cursor.json", {"next", "jobs"}, "", 1,
       "quillmere: cannot read bus/jobs-cursor.json: not a regular file\n"},
      {"bus/jobs-cursor.json", {"status", "jobs"}, "", 1,
       "quillmere: cannot read bus/jobs-cursor.json: not a regular file\n"},
      {"bus/tasks.json", {"status", "tasks"}, "", 0, ""},
      {"bus/tasks.json", {"send", "tasks"}, "{}", 0, ""},
      {"bus/tasks.json", {"next", "tasks"}, "", 1, "quillmere: nothing on tasks to claim\n"},
  };
  for (const Planted& c : cases) {
    stdfs::remove_all(dir() / "bus");
    stdfs::create_directories(dir() / "bus" / ".lock");
    fifo(c.pipe);
    Outcome o = q(c.verb, c.stdin_text);
    EXPECT_FALSE(o.timed_out) << c.pipe << " " << c.verb[0];
    EXPECT_EQ(o.status, c.status) << c.pipe << " " << c.verb[0] << ": " << describe(o);
    EXPECT_EQ(o.err, c.err) << c.pipe << " " << c.verb[0];
  }
}

// The directory itself may be reached through a link.
TEST_F(HostileTransport, TheDirectoryItselfMayBeALink) {
  stdfs::remove_all(dir() / "bus");
  stdfs::create_directories(dir() / "real");
  link("bus", "real");
  Outcome sent = q({"send", "tasks"}, R"({"a":1})");
  EXPECT_EQ(sent.status, 0) << describe(sent);
  Outcome claimed = q({"next", "tasks"});
  EXPECT_EQ(claimed.status, 0) << describe(claimed);
  EXPECT_EQ(claimed.out, "{\"queue\":\"tasks\",\"position\":65,\"id\":0,\"record\":{\"id\":0,\"a\":1}}\n");
  EXPECT_TRUE(exists("real/tasks.json"));
}

// A name whose files the file system cannot name is refused by the first verb
// that would make one of them, before it makes anything; such a queue holds
// nothing meanwhile, so the status of every queue still reads. A name one byte
// shorter works as before. (ext4, tmpfs and most file systems take names of up
// to 255 bytes.)
TEST_F(HostileTransport, AQueueNameTooLongForTheFileSystemIsRefusedBeforeAnyFileIsMade) {
  if (::pathconf(dir().c_str(), _PC_NAME_MAX) != 255) GTEST_SKIP() << "the figures below are for 255-byte names";
  // "{queue}-cursor.json" and ".{pid}.{counter}.staging" take 39 bytes; at
  // 248 the log's name fits but not the cursor's, at 250 neither does.
  const std::string longest(216, 'q');
  const std::vector<std::string> too_long = {std::string(217, 'q'), std::string(248, 'r'), std::string(250, 's')};
  std::string config = "version: 1\ntransport:\n  kind: local\n  dir: bus\nqueues:\n  jobs: {}\n  " + longest + ": {}\n";
  for (const std::string& name : too_long) config += "  " + name + ": {}\n";
  write_file("long.yaml", config);
  auto run_long = [&](std::vector<std::string> args, std::string stdin_text = {}) {
    args.push_back("--config");
    args.push_back("long.yaml");
    return run(Invocation{std::move(args), std::move(stdin_text), {}, {"QUILLMERE_CONFIG", "QUILLMERE_TRANSPORT_DIR"}});
  };
  stdfs::remove_all(dir() / "bus");
  for (const std::string& name : too_long) {
    const std::string refusal =
        "quillmere: the local transport: the queue name `" + name +
        "` is too long for bus: with their staging files, the queue's files need names of up to " +
        std::to_string(name.size() + 39) + " bytes, and the file system there takes at most 255\n";
    Outcome sent = run_long({"send", name}, "{}");
    EXPECT_EQ(sent.status, 1) << name.size() << ": " << describe(sent);
    EXPECT_EQ(sent.err, refusal) << name.size();
    Outcome claimed = run_long({"next", name});
    EXPECT_EQ(claimed.status, 1) << name.size() << ": " << describe(claimed);
    EXPECT_EQ(claimed.err, refusal) << name.size();
  }
  expect_names("bus", {});

  ASSERT_EQ(run_long({"send", "jobs"}, "{}").status, 0);
  Outcome kept = run_long({"send", longest}, "{}");
  EXPECT_EQ(kept.status, 0) << describe(kept);
  Outcome taken = run_long({"next", longest, "--format", "text"});
  EXPECT_EQ(taken.status, 0) << describe(taken);
  EXPECT_EQ(taken.out, longest + " 3 {}\n");
  Outcome status = run_long({"status", "--format", "text"});
  EXPECT_EQ(status.status, 0) << describe(status);
  std::string expected = "jobs records=1 waiting=1 pending=- abandoned=0 unread=1\n  cursor default=-\n" + longest +
                         " records=1 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=3\n";
  for (const std::string& name : too_long) {
    expected += name + " records=0 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=-\n";
  }
  EXPECT_EQ(status.out, expected);
}

// A consumer's name goes into its cursor file's name: one too long for it is
// refused when it would commit, and the record stays for the others.
TEST_F(HostileTransport, AConsumerNameTooLongForItsCursorFileIsRefusedAndTheRecordStays) {
  ASSERT_EQ(q({"send", "jobs"}, "{}").status, 0);
  if (::pathconf(dir().c_str(), _PC_NAME_MAX) != 255) GTEST_SKIP() << "the figures below are for 255-byte names";
  // "jobs-cursor.{consumer}.json" and ".{pid}.{counter}.staging" take 44 bytes.
  const std::string consumer(212, 'c');
  Outcome claimed = q({"next", "jobs", "--consumer", consumer});
  EXPECT_EQ(claimed.status, 1) << describe(claimed);
  EXPECT_EQ(claimed.err, "quillmere: the local transport: the consumer name `" + consumer +
                             "` of queue `jobs` is too long for bus: with its staging file, the consumer's cursor "
                             "file needs names of up to 256 bytes, and the file system there takes at most 255\n");
  Outcome shorter = q({"next", "jobs", "--consumer", consumer.substr(1), "--format", "text"});
  EXPECT_EQ(shorter.status, 0) << describe(shorter);
  EXPECT_EQ(shorter.out, "jobs 3 {}\n");
  EXPECT_EQ(q({"next", "jobs", "--format", "text"}).out, "jobs 3 {}\n");
}

}  // namespace
}  // namespace qm::e2e
