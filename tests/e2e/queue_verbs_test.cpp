// The queue verbs on the built program, over a local transport directory:
// send, next, status, validate with command validators, ask answered by a
// reply from another process, ask timing out and taken back, subscribe,
// transports, and the refusals of each.
#include <chrono>
#include <regex>
#include <thread>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// A plain queue, a numbered one, a question queue answered on `answers`,
// and a queue guarded by a validator that refuses records holding "bad"
// (its reason on standard error).
constexpr std::string_view kQueues = R"(  tally:
    numbered: true
  asks:
    policy:
      hold_pending: true
    answers: answers
  answers:
    numbered: true
  guarded: {}
validators:
  - on: guarded
    kind: command
    command: ["/bin/sh", "-c", "if grep -q bad; then printf 'holds bad' >&2; exit 1; fi; exit 0"]
)";

// The tests share one pattern: run a verb as its own process, then compare its status, output and
// error text, often to the byte. Queue state passes between calls through the bus directory, so
// the expected positions and counts follow from the calls made before them in the same test.
class QueueVerbs : public LocalBusTest {
 protected:
  // `kQueues` continues the queue list of the base fixture's configuration and then leaves it for
  // the top-level `validators`, so its order and indentation matter. `jobs` is not in it and comes
  // from the base.
  QueueVerbs() : LocalBusTest(kQueues) {}
  Outcome q(std::vector<std::string> args, std::string stdin_text = {}) const {
    return run(on_bus(std::move(args), std::move(stdin_text)));
  }
};

// A position here is the length of the log in bytes once the line has landed, so changing a
// payload shifts each later number. `{"a":1}` and its newline make 8.
TEST_F(QueueVerbs, SendPrintsLandingsAndNextClaimsInOrder) {
  Outcome first = q({"send", "jobs"}, R"({"a":1})");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "{\"queue\":\"jobs\",\"position\":8}\n");
  // The stamped id counts too: `{"id":0,"n":1}` and a newline are 15 bytes, and the second record
  // ends at 30.
  EXPECT_EQ(q({"send", "tally"}, R"({"n":1})").out, "{\"queue\":\"tally\",\"position\":15,\"id\":0}\n");
  EXPECT_EQ(q({"send", "tally"}, R"({"n":2})").out, "{\"queue\":\"tally\",\"position\":30,\"id\":1}\n");
  write_file("rec.json", "  \"text\"  \n");
  // The blanks around the value are not kept: `"text"` and a newline add 7 bytes to the 8 already
  // there. With them the position would be higher.
  EXPECT_EQ(q({"send", "jobs", "--file", "rec.json"}).out, "{\"queue\":\"jobs\",\"position\":15}\n");

  Outcome claimed = q({"next", "jobs"});
  EXPECT_EQ(claimed.status, 0) << claimed.err;
  EXPECT_EQ(claimed.out, "{\"queue\":\"jobs\",\"position\":8,\"record\":{\"a\":1}}\n");
  EXPECT_EQ(q({"next", "jobs", "--format", "text"}).out, "jobs 15 \"text\"\n");
  // Both records are behind the default consumer's cursor now, so there is nothing to claim, which
  // is status 1 and not the 2 of a malformed call. The `audit` claim below still gets the first
  // record, as cursors are kept per consumer.
  Outcome empty = q({"next", "jobs"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "quillmere: nothing on jobs to claim\n");
  // Another consumer starts from the beginning.
  EXPECT_EQ(q({"next", "jobs", "--consumer", "audit", "--format", "text"}).out, "jobs 8 {\"a\":1}\n");
  EXPECT_EQ(q({"next", "tally"}).out, "{\"queue\":\"tally\",\"position\":15,\"id\":0,\"record\":{\"id\":0,\"n\":1}}\n");
}

TEST_F(QueueVerbs, StatusReportsEveryQueueInNameOrder) {
  ASSERT_EQ(q({"send", "jobs"}, "{}").status, 0);
  Outcome text = q({"status", "--format", "text"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "answers records=0 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=-\n"
            "asks records=0 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=-\n"
            "guarded records=0 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=-\n"
            "jobs records=1 waiting=1 pending=- abandoned=0 unread=1\n  cursor default=-\n"
            "tally records=0 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=-\n");
  // The JSON form lists the waiting records themselves where the text form counts them, and writes
  // null where the text has a dash.
  Outcome json = q({"status", "jobs"});
  EXPECT_EQ(json.out,
            "[\n  {\n    \"queue\": \"jobs\",\n    \"events\": false,\n    \"records\": 1,\n    \"waiting\": [\n"
            "      {}\n    ],\n    \"pending\": null,\n    \"abandoned\": [],\n    \"unread\": 1,\n"
            "    \"cursors\": {\n      \"default\": null\n    }\n  }\n]\n");
}

TEST_F(QueueVerbs, Refusals) {
  struct Row {
    std::vector<std::string> args;
    std::string stdin_text;
    std::string err;
    int status;
  };
  // An empty `err` marks a payload that is not one JSON value, either two values or none; for
  // those only the start of the message is compared. Status 2 covers calls that could not work as
  // given, and 1 the well-formed question about a correlation that `asks` does not hold.
  const std::vector<Row> rows = {
      {{"send", "nope"}, "{}",
       "quillmere: `nope` is not a queue this configuration declares; it declares: answers, asks, guarded, jobs, "
       "tally\n",
       2},
      {{"send", "bad name"}, "{}", "quillmere: \"bad name\" is not a queue name: ' ' is not one of ASCII letters, digits, `-` and `_`\n", 2},
      {{"send", "jobs"}, "{} {}", "", 2},
      {{"send", "jobs"}, "", "", 2},
      {{"send", "tally"}, "\"s\"", "quillmere: tally: a record on this queue is a JSON object, and this is a string\n", 2},
      {{"next", "jobs", "--asker", " "}, "",
       "quillmere: --asker is set to a blank value, which names no asker; leave it unset for a session that listens "
       "on its own, or set it to the one value every session of this asker carries\n",
       2},
      {{"next", "jobs", "--asker", "a"}, "",
       "quillmere: jobs is a plain queue, so it has no listeners that abandon and attend; only a queue whose policy "
       "holds pending records, claims blocking records first, supersedes or keeps a projection does\n",
       2},
      {{"reply", "jobs"}, "{}",
       "quillmere: jobs declares no queue its replies are appended to (`answers`), so none of its records is "
       "answered with `reply`\n",
       2},
      {{"ask", "asks", "--correlation", "c-1"}, "", "quillmere: asks: no question on asks carries the correlation c-1\n", 1},
  };
  for (const Row& row : rows) {
    Outcome outcome = q(row.args, row.stdin_text);
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    if (!row.err.empty()) EXPECT_EQ(outcome.err, row.err);
    else EXPECT_TRUE(outcome.err.starts_with("quillmere: the payload is not JSON: ")) << outcome.err;
  }
  // Nothing reached the queues.
  EXPECT_EQ(q({"status", "--format", "text"}).out.find("records=1"), std::string::npos);
}

// `validate` gives the verdict without appending, and `send` applies the same validator first. The
// closing count of one record therefore stands for the `fine` payload alone, after two passes
// through `validate` and one refused send.
TEST_F(QueueVerbs, ValidateAndSendAreJudgedByTheQueuesValidators) {
  Outcome pass = q({"validate", "guarded"}, R"({"ok":true})");
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out, "{\"queue\":\"guarded\",\"verdict\":\"pass\"}\n");

  Outcome refused = q({"validate", "guarded"}, R"({"text":"bad"})");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "{\"queue\":\"guarded\",\"verdict\":\"refuse\",\"reason\":\"holds bad\"}\n");
  // The reason is what the validator's shell command printed on standard error; the program adds
  // the queue, the context and the newline.
  EXPECT_EQ(refused.err, "quillmere: guarded: refused, so it would not be sent: holds bad\n");

  Outcome not_sent = q({"send", "guarded"}, R"({"text":"bad"})");
  EXPECT_EQ(not_sent.status, 1);
  EXPECT_EQ(not_sent.err, "quillmere: guarded: refused before anything was appended: holds bad\n");
  EXPECT_EQ(q({"send", "guarded"}, R"({"text":"fine"})").status, 0);
  EXPECT_TRUE(q({"status", "guarded", "--format", "text"}).out.starts_with("guarded records=1 "));
}

TEST_F(QueueVerbs, AskIsAnsweredByAReplyFromAnotherProcess) {
  Outcome asked;
  // The ask blocks until it is answered or its 60 seconds run out, so it needs a thread while this
  // one replies. `asked` belongs to that thread until the join and must not be read earlier.
  std::thread asker([&] { asked = q({"ask", "asks", "--timeout", "60"}, R"({"question":"ship it?"})"); });
  // The reply binds to the one pending ask once the question has landed.
  const bool landed = holds_a_whole_line("bus/asks.jsonl");
  Outcome replied;
  // `landed` is kept and not asserted at once: a fatal assertion returns from the test, and
  // destroying a thread that has not been joined ends the whole program. If the question never
  // lands, no reply is sent and the join waits for the ask to finish.
  if (landed) replied = q({"reply", "asks"}, R"({"answer":"yes"})");
  asker.join();
  ASSERT_TRUE(landed) << asked.err;
  ASSERT_EQ(replied.status, 0) << replied.err;
  ASSERT_EQ(asked.status, 0) << asked.err;
  const std::regex correlation("c-[0-9a-f]{32}");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(asked.err, m, correlation)) << asked.err;
  const std::string c = m.str();
  // The search only picks out the random correlation; this comparison then shows that standard
  // error held that one line and nothing else.
  EXPECT_EQ(asked.err, "correlation: " + c + "\n");
  // The reply was sent without a correlation, yet its record carries the question's, stamped when
  // it was bound to the one pending ask. Its id 0 is numbered on `answers`, not on `asks`.
  EXPECT_EQ(asked.out, "{\"answer\":\"reply\",\"correlation\":\"" + c + "\",\"reply\":{\"id\":0,\"answer\":\"yes\",\"correlation\":\"" + c + "\"}}\n");
  // The question held no pending slot, so the reply shows it as answered by landing on `answers`.
  EXPECT_TRUE(std::regex_match(
      replied.out, std::regex("\\{\"answered\":\\{\"queue\":\"asks\",\"position\":[0-9]+,\"id\":0,\"record\":\\{\"id\":0,"
                              "\"question\":\"ship it\\?\",\"blocking\":false,\"correlation\":\"" + c +
                              "\"\\}\\},\"correlation\":\"" + c + "\",\"sent\":\\[\\{\"queue\":\"answers\",\"position\":[0-9]+,\"id\":0\\}\\]\\}\n")))
      << replied.out;
}

TEST_F(QueueVerbs, AskTimingOutIsAbandonedAndTakenBackByItsAsker) {
  // A timeout of 0 gives up as soon as the question is appended, which makes the abandonment
  // certain without a wait.
  Outcome asked = q({"ask", "asks", "--timeout", "0", "--asker", "planner", "--about", "release"}, R"({"q":1})");
  EXPECT_EQ(asked.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(asked.err, m, std::regex("c-[0-9a-f]{32}")));
  const std::string c = m.str();
  EXPECT_EQ(asked.out, "{\"answer\":\"timeout\",\"correlation\":\"" + c + "\"}\n");
  EXPECT_EQ(asked.err, "correlation: " + c + "\nquillmere: asks: no reply echoing " + c +
                           " arrived within 0 seconds; the question stands, abandoned until a listener of its asker "
                           "takes it back with `ask asks --correlation " + c + " --asker <asker>`\n");
  // `records` counts log lines, so the question and its abandonment make two. An abandoned
  // question still waits to be claimed, hence one in both counts.
  EXPECT_TRUE(q({"status", "asks", "--format", "text"}).out.starts_with("asks records=2 waiting=1 pending=- abandoned=1 unread=0"));

  // A listener of the same asker takes it back before claiming it.
  Outcome taken = q({"next", "asks", "--asker", "planner"});
  ASSERT_EQ(taken.status, 0) << taken.err;
  EXPECT_NE(taken.out.find("\"blocking\":false,\"asker\":\"planner\",\"about\":\"release\",\"correlation\":\"" + c + "\""),
            std::string::npos)
      << taken.out;
  EXPECT_EQ(taken.out.find("abandoned"), std::string::npos) << taken.out;
  // Taking the question back and claiming it added a line each, from 2 to 4. Nothing is pending
  // although the queue holds pending records, because this question was not a blocking one.
  EXPECT_TRUE(q({"status", "asks", "--format", "text"}).out.starts_with("asks records=4 waiting=0 pending=- abandoned=0"));
}

TEST_F(QueueVerbs, SubscribeStopsAtTheFirstAdmittedRecord) {
  for (const char* r : {R"({"n":1})", R"({"n":2})", R"({"n":3,"done":true})", R"({"n":4,"done":true})"}) {
    ASSERT_EQ(q({"send", "jobs"}, r).status, 0);
  }
  // The third record is the first with a `done` field. It is printed as well, and the fourth is
  // left out although it is already in the log.
  Outcome followed = q({"subscribe", "jobs", "--until", R"({"present":true,"field":"done"})"});
  ASSERT_EQ(followed.status, 0) << followed.err;
  EXPECT_EQ(followed.out,
            "{\"position\":8,\"record\":{\"n\":1}}\n{\"position\":16,\"record\":{\"n\":2}}\n"
            "{\"position\":36,\"record\":{\"n\":3,\"done\":true}}\n");
  // No record has `n` equal to 9, so this call runs into its one-second limit. It still prints
  // what it passed, starting again at position 8: the earlier subscription left no cursor behind.
  Outcome idle = q({"subscribe", "jobs", "--until", R"({"equals":9,"field":"n"})", "--timeout", "1", "--format", "text"});
  EXPECT_EQ(idle.status, 1);
  EXPECT_EQ(idle.out.substr(0, 10), "8 {\"n\":1}\n");
  EXPECT_EQ(idle.err, "quillmere: jobs: no record --until admits arrived within 1 seconds\n");
}

TEST_F(QueueVerbs, TransportsListsTheBuiltInKinds) {
  // PATH is narrowed to the test's own directory, which holds no plugin, so that plugins installed
  // on the machine cannot enter the list. The second run reuses the invocation and keeps that
  // PATH.
  Invocation bare{{"transports", "--format", "text"}, {}, {{"PATH", dir().string()}}, {}};
  Outcome text = run(bare);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "local builtin\nmemory builtin\n");
  bare.args = {"transports"};
  EXPECT_EQ(run(bare).out,
            "[\n  {\n    \"kind\": \"local\",\n    \"origin\": \"builtin\"\n  },\n  {\n    \"kind\": \"memory\",\n"
            "    \"origin\": \"builtin\"\n  }\n]\n");
}

}  // namespace
}  // namespace qm::e2e
