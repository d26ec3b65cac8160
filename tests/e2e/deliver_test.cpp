// `deliver` against a real receiver process (tests/e2e/receiver) and
// `inbox carried` on real carry store files, through the built program.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kReceiver = std::string(QM_BINARY_DIR) + "/tests/e2e/qm_spool_receiver";
const std::string kNotDelivered = "quillmere: the message was not delivered: ";

// What the kernel shows of a process: whether it still runs, and how often it
// has waited (given up the processor of its own accord, as a polling sleep does).
struct ProcessView {
  bool running = false;
  long waits = 0;
};

ProcessView view_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  ProcessView view;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key, value;
    fields >> key >> value;
    if (key == "State:") view.running = value != "Z" && value != "X";
    if (key == "voluntary_ctxt_switches:") view.waits = std::stol(value);
  }
  return view;
}

// Whether process `pid` is blocked waiting for a whole-file lock (a "->" line
// of /proc/locks).
bool blocked_on_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, type, advisory, mode, holder;
    fields >> number >> arrow >> type >> advisory >> mode >> holder;
    if (arrow == "->" && type == "FLOCK" && holder == std::to_string(pid)) return true;
  }
  return false;
}

class Deliver : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    std::filesystem::create_directory(dir() / "spool");
  }

  // A receiver bound to the spool, in `mode`.
  Running receiver(std::vector<std::string> mode) {
    mode.insert(mode.begin(), (dir() / "spool").string());
    Running r = start_program(kReceiver, Invocation{.args = std::move(mode)});
    EXPECT_EQ(r.failure(), "");
    EXPECT_EQ(r.next_line(), "bound");
    return r;
  }

  // The name of the offer a running delivery has made in the spool; empty
  // when none is made within a minute.
  std::string offer_made() const {
    std::string offer;
    holds_within([&] {
      for (const std::string& name : names_in("spool"))
        if (name.ends_with(".offer.json")) offer = name;
      return !offer.empty();
    });
    return offer;
  }
};

TEST_F(Deliver, PrintsTheReceiversAnswerAsOneLine) {
  Running r = receiver({"echo"});
  const Outcome o = run({"deliver", "spool", "--message", R"({"b": 1, "a": [true, null]})"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  // The offer reached the receiver whole, keys in their order, without a
  // schema when the spool declares none.
  EXPECT_EQ(o.out, R"({"offer":{"schema_version":1,"message":{"b":1,"a":[true,null]}}})"
                   "\n");
  EXPECT_EQ(r.finish().status, 0);
}

TEST_F(Deliver, TheOfferCarriesTheDeclaredSchemaAndAnswersOfEveryKindArePrintedOrReported) {
  write_file("spool/spool.json", R"({"schema_version": 1, "schema": "billing.invoice@2"})");
  {
    Running r = receiver({"echo"});
    const Outcome o = run({"deliver", "spool", "--file", "m.json"});  // missing file: refused before offering
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.err.starts_with("quillmere: cannot read m.json: No such file")) << o.err;
    write_file("m.json", "{\"total\": 12}\n");
    const Outcome delivered = run({"deliver", "spool", "--file", "m.json"});
    EXPECT_EQ(delivered.out,
              R"({"offer":{"schema_version":1,"schema":"billing.invoice@2","message":{"total":12}}})"
              "\n");
    EXPECT_EQ(delivered.status, 0);
  }
  struct Row {
    std::string answer;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<Row> rows = {
      {R"({"disposition":null})", "null\n", "", 0},
      {R"({"refused":{"reason":"not today"}})", "",
       kNotDelivered + "the receiver of the spool at spool refused the message: not today\n", 1},
      {R"({"closed":{"reason":"shutting down","since":3}})", "", kNotDelivered + "the inbox is closed: shutting down\n",
       1},
  };
  for (const Row& row : rows) {
    Running r = receiver({"answer", row.answer});
    const Outcome o = run(Invocation{.args = {"deliver", "spool"}, .stdin_text = "[1]"});
    EXPECT_EQ(o.out, row.out) << row.answer;
    EXPECT_EQ(o.err, row.err) << row.answer;
    EXPECT_EQ(o.status, row.status) << row.answer;
    r.finish();
  }
}

TEST_F(Deliver, AnAnswerThatIsNotAnAnswerDocumentIsReportedAndLeftInTheSpool) {
  Running r = receiver({"answer", R"("refused")"});
  const Outcome o = run({"deliver", "spool", "--message", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with(kNotDelivered + "spool/")) << o.err;
  EXPECT_TRUE(o.err.ends_with(
      ".answer.json is not a document this build reads: invalid type: unit variant, expected struct variant\n"))
      << o.err;
  r.finish();
  const auto names = names_in("spool");
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".answer.json"); }),
            1);
}

TEST_F(Deliver, AnOfferNothingTakesIsWithdrawnAndLeavesNoFile) {
  const Outcome o = run({"deliver", "spool", "--message", "{}", "--wait", "0"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, kNotDelivered + "nothing took the message offered to the spool at spool within 0s; it was withdrawn\n");
  EXPECT_EQ(o.status, 1);
  expect_names("spool", {});
}

TEST_F(Deliver, AClosedInboxGetsNothingWritten) {
  write_file("spool/closed.json", R"({"schema_version": 1, "reason": "gone fishing"})");
  const Outcome o = run({"deliver", "spool", "--message", "{}"});
  EXPECT_EQ(o.err, kNotDelivered + "the inbox is closed: gone fishing\n");
  EXPECT_EQ(o.status, 1);
  expect_names("spool", {"closed.json"});
}

TEST_F(Deliver, AReceiverThatTakesTheOfferAndDiesIsReportedGone) {
  Running r = receiver({"die"});
  const Outcome o = run({"deliver", "spool", "--message", "{}"});
  EXPECT_EQ(o.status, 1);
  const std::string prefix = kNotDelivered + "the receiver of the spool at spool took the message (spool/";
  EXPECT_TRUE(o.err.starts_with(prefix)) << o.err;
  EXPECT_TRUE(o.err.ends_with(".taken.json) and is no longer bound, with no answer written\n")) << o.err;
  EXPECT_EQ(r.finish().status, 3);
  expect_names("spool", {"receiver.lock"});  // the taken file is cleared away
}

TEST_F(Deliver, WhileTheReceiverHoldsItsLockTheDeliveryWaitsPastTheWait) {
  Running r = receiver({"wait-line"});
  Running d = start(Invocation{.args = {"deliver", "spool", "--message", "7", "--wait", "1"}});
  d.close_input();  // standard input is not a source here
  ASSERT_TRUE(r.next_line().has_value());  // took the offer
  // The offer was made before it was taken, so a second from now the
  // delivery's own wait of one second has surely run out.
  std::this_thread::sleep_for(1s);
  // Then it is seen waiting on: still running, and gone back to sleep more
  // than once since (each poll sleeps), so no poll after the wait gave up.
  const ProcessView at_wait_end = view_of(d.pid());
  ASSERT_TRUE(at_wait_end.running);
  ASSERT_TRUE(holds_within([&] {
    const ProcessView now = view_of(d.pid());
    return !now.running || now.waits >= at_wait_end.waits + 3;
  }));
  EXPECT_TRUE(view_of(d.pid()).running);
  EXPECT_FALSE(d.next_line(0ms).has_value());
  EXPECT_EQ(d.out(), "");
  ASSERT_TRUE(r.feed("{\"disposition\":\"late but here\"}\n"));
  const Outcome o = d.finish();
  EXPECT_EQ(o.out, "\"late but here\"\n");
  EXPECT_EQ(o.status, 0);
}

// A non-empty directory where the offer is renamed to when withdrawn: the
// offer cannot be moved, at the deadline or when the inbox closes, so it is
// removed where it stands and the delivery ends as a withdrawal does.
TEST_F(Deliver, AnOfferThatCannotBeMovedIsRemovedAndTheDeliveryEndsAsWithdrawn) {
  struct Row {
    std::string label;
    std::string wait;
    bool inbox_closes;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"at the deadline", "2", false,
       kNotDelivered + "nothing took the message offered to the spool at spool within 2s; it was withdrawn\n"},
      {"the inbox closed", "600", true, kNotDelivered + "the inbox is closed: gone\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(dir() / "spool");
    std::filesystem::create_directory(dir() / "spool");
    Running d = start(Invocation{.args = {"deliver", "spool", "--message", "{}", "--wait", row.wait}});
    d.close_input();
    const std::string offer = offer_made();
    ASSERT_NE(offer, "");
    // The directory goes in within moments of the offer, long before its
    // wait of 2 s runs out; closed.json is written whole, then moved in.
    const std::string id = offer.substr(0, offer.size() - std::string_view(".offer.json").size());
    write_file("spool/" + id + ".withdrawn/keep", "x");
    if (row.inbox_closes) {
      write_file("closed.json", R"({"schema_version": 1, "reason": "gone"})");
      std::filesystem::rename(dir() / "closed.json", dir() / "spool/closed.json");
    }
    const Outcome o = d.finish(30s);
    ASSERT_FALSE(o.timed_out) << "the withdrawal was retried for ever";
    EXPECT_EQ(o.err, row.err);
    EXPECT_EQ(o.status, 1);
    std::vector<std::string> left = {id + ".withdrawn/"};
    if (row.inbox_closes) left.push_back("closed.json");
    expect_names("spool", left);
  }
}

// Sets or clears the immutable flag of the file at `path`: false when the
// file system or the process's rights refuse it.
bool set_immutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (set) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return set;
}

// An immutable offer can be neither moved nor removed: the delivery ends
// saying the message stays in the spool, not that it was not delivered, and
// a receiver that binds afterwards takes it.
TEST_F(Deliver, AnOfferThatCanBeNeitherMovedNorRemovedIsReportedStayingForAReceiver) {
  const std::filesystem::path probe = write_file("probe", "x");
  if (!set_immutable(probe, true)) GTEST_SKIP() << "files cannot be made immutable here";
  ASSERT_TRUE(set_immutable(probe, false));

  Running d = start(Invocation{.args = {"deliver", "spool", "--message", "{}", "--wait", "2"}});
  d.close_input();
  const std::string offer = offer_made();
  ASSERT_NE(offer, "");
  // Made immutable within moments of the offer, long before its wait of 2 s
  // runs out; made mutable again whatever happens below.
  const std::filesystem::path offer_path = dir() / "spool" / offer;
  struct Unfreeze {
    std::filesystem::path path;
    ~Unfreeze() { set_immutable(path, false); }
  } unfreeze{offer_path};
  ASSERT_TRUE(set_immutable(offer_path, true));
  const Outcome o = d.finish(30s);
  ASSERT_FALSE(o.timed_out) << "the withdrawal was retried for ever";
  EXPECT_EQ(o.err, "quillmere: the message offered to the spool at spool could not be withdrawn and stays there for "
                   "a receiver to take: cannot remove spool/" + offer + ": Operation not permitted\n");
  EXPECT_EQ(o.status, 1);
  expect_names("spool", {offer});

  ASSERT_TRUE(set_immutable(offer_path, false));
  const std::string id = offer.substr(0, offer.size() - std::string_view(".offer.json").size());
  Running r = receiver({"echo"});
  EXPECT_EQ(r.next_line(), "took " + id);
  r.finish();
}

TEST_F(Deliver, TheMessageComesFromExactlyOneSource) {
  write_file("m.json", "{}");
  const std::string once = "; pass it exactly one way: on stdin, with --file <path>, or with --message <json>\n";
  expect_cases({
      {{"deliver", "spool", "--file", "m.json"}, "{\"a\":1}", "",
       "quillmere: the message was given more than once, by stdin and --file" + once, 2},
      {{"deliver", "spool", "--file", "m.json", "--message", "1"}, "", "",
       "quillmere: the message was given more than once, by --file and --message" + once, 2},
      {{"deliver", "spool", "--file", "m.json", "--message", "1"}, "2", "",
       "quillmere: the message was given more than once, by stdin and --file and --message" + once, 2},
      {{"deliver", "spool"}, " \n\t ", "",
       "quillmere: no message to deliver: pass it on stdin, with --file <path>, or with --message <json>\n", 2},
      {{"deliver", "spool", "--message", "{"}, "", "",
       "quillmere: the message is not JSON: EOF while parsing an object at line 1 column 1\n", 2},
      {{"deliver", "nowhere", "--message", "1"}, "", "", "quillmere: nowhere is not a spool: nothing is there\n", 2},
      {{"deliver", "m.json", "--message", "1"}, "", "", "quillmere: m.json is not a spool: it is not a directory\n", 2},
  });
  expect_names("spool", {});
}

TEST_F(Deliver, TheDeclarationIsReadStrictlyAndAKnownSchemaIsCheckedBeforeOffering) {
  write_file("spool/spool.json", R"({"schema_version": 2, "schema": "a.b@1"})");
  expect_cases({{{"deliver", "spool", "--message", "1"}, "", "",
                 "quillmere: spool/spool.json is not a document this build reads: it declares schema_version 2, and "
                 "this build reads 1\n",
                 2}});
  write_file("spool/spool.json", R"({"schema_version": 1, "schema": "a.b@1", "extra": 0})");
  expect_cases({{{"deliver", "spool", "--message", "1"}, "", "",
                 "quillmere: spool/spool.json is not a document this build reads: unknown field `extra`, expected "
                 "`schema_version` or `schema`\n",
                 2}});
  write_file("spool/spool.json", R"({"schema_version": 1, "schema": "agent.labels@1"})");
  const Outcome o = run({"deliver", "spool", "--message", "5"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("quillmere: the message is not the agent.labels@1 the spool's receiver takes: "
                                "agent.labels@1: at "))
      << o.err;
  expect_names("spool", {"spool.json"});
}

class InboxCarried : public E2eTest {};

constexpr std::string_view kHeader = R"({"schema_version":1,"kind":"quillmere-carry-store"})";

TEST_F(InboxCarried, ListsEntriesInJsonAndTextTheSameWithEitherLineEnd) {
  const std::string entries[] = {
      R"({"message": {"z": 1, "a": "x y"}, "ts": "2024-02-29T12:00:00.000Z", "schema": "billing.invoice@1"})",
      R"(["2000-02-29T00:00:00.000Z", "a.b@3", [1, null]])",
  };
  for (const std::string end : {"\n", "\r\n"}) {
    write_file("store", std::string(kHeader) + end + entries[0] + end + entries[1] + end);
    expect_cases({
        {{"inbox", "carried", "store"}, "",
         R"({"ts":"2024-02-29T12:00:00.000Z","schema":"billing.invoice@1","message":{"z":1,"a":"x y"}})"
         "\n"
         R"({"ts":"2000-02-29T00:00:00.000Z","schema":"a.b@3","message":[1,null]})"
         "\n",
         "", 0},
        {{"inbox", "carried", "store", "--format", "text"}, "",
         "2024-02-29T12:00:00.000Z billing.invoice@1 {\"z\":1,\"a\":\"x y\"}\n"
         "2000-02-29T00:00:00.000Z a.b@3 [1,null]\n",
         "", 0},
    });
  }
  write_file("header-only", std::string(kHeader) + "\n");
  expect_cases({{{"inbox", "carried", "header-only"}, "", "", "", 0}});
}

TEST_F(InboxCarried, EveryMalformedLineRefusesTheListingAndNamesTheEntry) {
  const std::string good = R"({"ts":"2024-01-01T00:00:00.000Z","schema":"a.b@1","message":1})";
  const std::string h = std::string(kHeader) + "\n";
  const std::string store_refused = "quillmere: store is not a document this build reads: ";
  struct Row {
    std::string text;
    std::string err;
  };
  const std::vector<Row> rows = {
      {h + good + "\n" + good, store_refused + "it ends in a torn record\n"},
      {h + good + "\n\n" + good + "\n", store_refused + "record 2: EOF while parsing a value at line 1 column 0\n"},
      {h + good + "\n\r\n", store_refused + "record 2: EOF while parsing a value at line 1 column 0\n"},
      {h + good + "\r" + good + "\n", store_refused + "record 1: trailing characters at line 1 column 64\n"},
      {h + R"({"ts":"2024-01-01T00:00:00.000Z","schema":"a.b@1","message":1,"x":2})" + "\n",
       store_refused + "record 1: unknown field `x`, expected one of `ts`, `schema`, `message` at line 1 column 65\n"},
      {h + good + "\n" + R"({"ts":"2023-02-29T12:00:00.000Z","schema":"a.b@1","message":1})" + "\n",
       store_refused +
           "record 2: its ts \"2023-02-29T12:00:00.000Z\" is not RFC 3339 with millisecond precision in UTC\n"},
      {"", "quillmere: store is not a carry store: it is empty, and a carry store starts with its header line\n"},
      {std::string(kHeader), "quillmere: store is not a carry store: it has no header line\n"},
      {R"({"schema_version":1,"kind":"quillmere-carry-stores"})" "\n",
       "quillmere: store is not a carry store: its first line is not a carry store's header\n"},
      {R"({"schema_version":2,"kind":"quillmere-carry-store"})" "\n",
       store_refused + "it declares schema_version 2, and this build reads 1\n"},
  };
  for (const Row& row : rows) {
    write_file("store", row.text);
    const Outcome o = run({"inbox", "carried", "store"});
    EXPECT_EQ(o.out, "") << row.text;
    EXPECT_EQ(o.err, row.err) << row.text;
    EXPECT_EQ(o.status, 2) << row.text;
  }
  std::filesystem::create_directory(dir() / "a-dir");
  expect_cases({
      {{"inbox", "carried", "a-dir"}, "", "", "quillmere: a-dir is not a carry store: it is a directory\n", 2},
      {{"inbox", "carried", "nothing"}, "", "", "quillmere: nothing is not a carry store: nothing is there\n", 2},
  });
}

TEST_F(InboxCarried, WaitsWhileAWriterHoldsTheStore) {
  write_file("store", std::string(kHeader) + "\n" +
                          R"({"ts":"2024-01-01T00:00:00.000Z","schema":"a.b@1","message":1})" + "\n");
  const int fd = ::open((dir() / "store").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Running listing = start(Invocation{.args = {"inbox", "carried", "store"}});
  ASSERT_TRUE(holds_within([&] { return blocked_on_a_lock(listing.pid()); }));  // waiting on the writer
  EXPECT_FALSE(listing.next_line(0ms).has_value());
  ::close(fd);
  const Outcome o = listing.finish();
  EXPECT_EQ(o.out, R"({"ts":"2024-01-01T00:00:00.000Z","schema":"a.b@1","message":1})"
                   "\n");
  EXPECT_EQ(o.status, 0);
}

}  // namespace
}  // namespace qm::e2e
