// `serve --codec` on the built program over a local transport directory and
// a real registry: frames answered line by line, each kind of refusal and
// failure with its exit status, the settings read from options and
// environment, questions asked with a reply window, and the session bound.
#include <chrono>
#include <regex>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// After the plain queue `jobs`: a question queue answered on `answers`, and
// the codecs.
constexpr std::string_view kQueuesAndCodecs = R"(  asks:
    policy:
      hold_pending: true
    answers: answers
  answers:
    numbered: true
codecs:
  shop:
    select: head.kind
    reply_window_seconds: 1
    session_env: SHOP_SECONDS
    asker_env: SHOP_ASKER
    about_env: SHOP_ABOUT
    frames:
      order:
        schema: shop.order@1
        bindings:
          - when: {field: n, equals: 1}
            do: answer
            response: {ok: "{frame.n}", item: "{frame.item}"}
          - when: {field: n, equals: 2}
            do: raise
            record: {item: "{frame.item}"}
            fail: "could not ship {frame.item}"
          - when: {field: n, equals: 3}
            do: refuse
            message: "{frame.item} is out of stock"
          - when: {field: n, equals: 4}
            do: refuse
            message: "{frame.n}"
          - when: {field: n, equals: 5}
            do: ask
            record: {q: "{frame.item}"}
            response: {got: {from: reply.x}}
            unanswered: {none: "{frame.item}"}
          - when: {field: n, equals: 6}
            do: answer
            response: "{frame.n}"
          - when: {field: n, equals: 7}
            do: raise
            record: {item: "{frame.item}"}
            response: {raised: "{frame.item}"}
      note:
        schema: shop.note@1
        bindings:
          - when: {field: flag, equals: true}
            do: answer
            response: noted
  slow:
    select: kind
    reply_window_seconds: 30
    frames:
      order:
        schema: shop.order@1
        bindings:
          - do: ask
            record: {q: "{frame.item}"}
            response: {got: {from: reply.x}}
            unanswered: none
  elsewhere:
    queue: asks
    select: kind
    frames:
      order:
        schema: shop.order@1
        bindings:
          - do: answer
            response: ok
  unregistered:
    select: kind
    frames:
      order:
        schema: shop.missing@1
        bindings:
          - do: answer
            response: ok
)";

const std::vector<std::string> kUnset = {"QUILLMERE_CONFIG", "QUILLMERE_TRANSPORT_DIR", "QUILLMERE_REGISTRY",
                                         "SHOP_SECONDS",     "SHOP_ASKER",              "SHOP_ABOUT"};

class Serve : public LocalBusTest {
 protected:
  Serve() : LocalBusTest(kQueuesAndCodecs) {}
  void SetUp() override {
    LocalBusTest::SetUp();
    write_file("order.json", R"({"type":"object","required":["n"],"properties":{"n":{"type":"number"}}})");
    write_file("note.json", R"({"type":"object","required":["flag"]})");
    ASSERT_EQ(q({"schema", "register", "shop.order@1", "--file", "order.json"}, {}, false).status, 0);
    ASSERT_EQ(q({"schema", "register", "shop.note@1", "--file", "note.json"}, {}, false).status, 0);
  }
  Invocation inv(std::vector<std::string> args, std::string in = {}, bool bus = true,
                 std::vector<std::pair<std::string, std::string>> env = {}) const {
    if (bus) {
      args.insert(args.end(), {"--config", "bus.yaml"});
    }
    args.insert(args.end(), {"--registry", "reg"});
    return Invocation{std::move(args), std::move(in), std::move(env), kUnset};
  }
  Outcome q(std::vector<std::string> args, std::string in = {}, bool bus = true,
            std::vector<std::pair<std::string, std::string>> env = {}) const {
    return run(inv(std::move(args), std::move(in), bus, std::move(env)));
  }
  // Whether the session's question has landed on `asks`, so that a `reply`
  // from another process finds it: its line is whole in the queue's log.
  bool question_landed() const { return holds_a_whole_line("bus/asks.jsonl"); }
  Outcome serve(const std::string& codec, const std::string& queue, std::string frames,
                std::vector<std::pair<std::string, std::string>> env = {}) const {
    return q({"serve", queue, "--codec", codec}, std::move(frames), true, std::move(env));
  }
};

TEST_F(Serve, FramesAreAnsweredOneLineEachInOrder) {
  // CR LF, a blank line, blanks around a frame, and a last frame without LF.
  Outcome served = serve("shop", "jobs",
                         "{\"head\":{\"kind\":\"order\"},\"n\":1,\"item\":\"tea\"}\r\n"
                         "   \n"
                         "  {\"head\":{\"kind\":\"order\"},\"n\":7,\"item\":\"cup\"}  \n"
                         "{\"head\":{\"kind\":\"order\"},\"n\":6}\n"
                         "{\"head\":{\"kind\":\"note\"},\"flag\":true}");
  ASSERT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(served.out, "{\"ok\":1,\"item\":\"tea\"}\n{\"raised\":\"cup\"}\n6\n\"noted\"\n");
  EXPECT_EQ(served.err, "");
  Outcome claimed = q({"next", "jobs"});
  EXPECT_EQ(claimed.out, "{\"queue\":\"jobs\",\"position\":15,\"record\":{\"item\":\"cup\"}}\n");

  Outcome empty = serve("shop", "jobs", "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");

  // The frames from a file, the session's asker added to a raised record.
  write_file("frames.txt", "{\"head\":{\"kind\":\"order\"},\"n\":7,\"item\":\"pot\"}\n");
  Outcome filed = q({"serve", "jobs", "--codec", "shop", "--file", "frames.txt", "--asker", "bob"});
  ASSERT_EQ(filed.status, 0) << filed.err;
  EXPECT_EQ(filed.out, "{\"raised\":\"pot\"}\n");
  EXPECT_EQ(q({"next", "jobs"}).out,
            "{\"queue\":\"jobs\",\"position\":44,\"record\":{\"item\":\"pot\",\"asker\":\"bob\"}}\n");
}

TEST_F(Serve, RefusalsEndTheSessionWithTheirStatus) {
  const std::string first = "{\"head\":{\"kind\":\"order\"},\"n\":1,\"item\":\"tea\"}\n";
  const std::string answered = "{\"ok\":1,\"item\":\"tea\"}\n";
  struct Row {
    std::string frame;
    std::string err;
    int status;
  };
  const std::vector<Row> rows = {
      {"{\"head\":", "quillmere: the frame is not JSON: EOF while parsing a value at line 1 column 8\n", 2},
      {"[1,2]", "quillmere: the frame is not a JSON object\n", 2},
      {"{\"head\":{\"kind\":3}}", "quillmere: the frame's `head.kind` is absent or not a string; declared entries: note, order\n", 2},
      {"{\"head\":7}", "quillmere: the frame's `head.kind` is absent or not a string; declared entries: note, order\n", 2},
      {"{\"head\":{\"kind\":\"refund\"}}",
       "quillmere: the frame's `head.kind` is `refund`, not one of the declared entries: note, order\n", 2},
      {"{\"head\":{\"kind\":\"order\"},\"n\":\"1\"}",
       "quillmere: the frame does not validate against shop.order@1: shop.order@1: at /n: \"1\" is not of type \"number\"\n",
       2},
      {"{\"head\":{\"kind\":\"order\"},\"n\":1.0}", "quillmere: no binding holds for entry `order`\n", 2},
      {"{\"head\":{\"kind\":\"note\"},\"flag\":1}", "quillmere: no binding holds for entry `note`\n", 2},
      {"{\"head\":{\"kind\":\"order\"},\"n\":3,\"item\":\"tea\"}", "quillmere: tea is out of stock\n", 2},
      {"{\"head\":{\"kind\":\"order\"},\"n\":4}", "quillmere: \n", 2},
      {"{\"head\":{\"kind\":\"order\"},\"n\":2,\"item\":\"mug\"}", "quillmere: could not ship mug\n", 1},
  };
  for (const Row& row : rows) {
    // The frame after the refused one is never handled.
    Outcome served = serve("shop", "jobs", first + row.frame + "\n" + first);
    EXPECT_EQ(served.out, answered) << row.frame;
    EXPECT_EQ(served.err, row.err) << row.frame;
    EXPECT_EQ(served.status, row.status) << row.frame;
  }
  // The raise that ended with `fail` appended its record all the same.
  Outcome claimed = q({"next", "jobs"});
  EXPECT_EQ(claimed.out, "{\"queue\":\"jobs\",\"position\":15,\"record\":{\"item\":\"mug\"}}\n");

  Outcome not_text = serve("shop", "jobs", first + "{\"head\":\"\xff\"}\n");
  EXPECT_EQ(not_text.out, answered);
  EXPECT_EQ(not_text.err, "quillmere: the frame stream could not be read: stream did not contain valid UTF-8\n");
  EXPECT_EQ(not_text.status, 1);
}

TEST_F(Serve, TheVerbChecksItsSettingsBeforeAnyFrame) {
  const std::string frame = "{\"head\":{\"kind\":\"order\"},\"n\":1}\n";
  auto expect = [&](Outcome got, const std::string& err, int status) {
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, err);
    EXPECT_EQ(got.status, status);
  };
  expect(q({"serve", "--resident", "--socket", "s.sock"}, {}, false),
         "quillmere: serve --resident listens on a unix socket, which this platform does not have; run each verb as "
         "its own invocation instead\n",
         2);
  expect(serve("Jobs", "jobs", frame),
         "quillmere: --codec: \"Jobs\" is not a codec name: it does not start with a lowercase letter\n", 2);
  expect(serve("nope", "jobs", frame),
         "quillmere: --codec: `nope` is not declared by the configuration; declared codecs: elsewhere, shop, slow, "
         "unregistered\n",
         2);
  expect(serve("elsewhere", "jobs", frame),
         "quillmere: codecs.elsewhere.queue names `asks`, and serve was asked to serve `jobs`; name the same queue in "
         "both, or leave codecs.elsewhere.queue unset\n",
         2);
  Outcome missing = q({"serve", "jobs", "--codec", "shop", "--file", "absent.txt"});
  EXPECT_EQ(missing.err, "quillmere: cannot read absent.txt: No such file or directory\n");
  EXPECT_EQ(missing.status, 2);
  EXPECT_FALSE(exists("bus"));  // refused before the transport was opened
  EXPECT_EQ(serve("elsewhere", "asks", "{\"kind\":\"order\",\"n\":1}").out, "\"ok\"\n");
  expect(q({"serve", "jobs", "--codec", "shop", "--session-seconds", "0"}, frame, true, {{"SHOP_SECONDS", "5"}}),
         "quillmere: --session-seconds is a whole number of seconds greater than zero; leave it unset for a session "
         "that serves until its frame stream ends\n",
         2);
  for (const char* value : {"0", "-5", "x", ""}) {
    expect(serve("shop", "jobs", frame, {{"SHOP_SECONDS", value}}),
           std::string("quillmere: SHOP_SECONDS is a whole number of seconds greater than zero, and this session was "
                       "given \"") +
               value + "\"; leave it unset for a session that serves until its frame stream ends\n",
           2);
  }
  EXPECT_EQ(serve("shop", "jobs", frame, {{"SHOP_SECONDS", " +30 "}}).status, 0);
  expect(q({"serve", "jobs", "--codec", "shop", "--asker", "  "}, frame),
         "quillmere: --asker is set to a blank value, which names no asker; leave it unset for a session that listens "
         "on its own, or set it to the one value every session of this asker carries\n",
         2);
  expect(serve("shop", "jobs", frame, {{"SHOP_ASKER", " "}}),
         "quillmere: SHOP_ASKER is set to a blank value, which names no asker; leave it unset for a session that "
         "listens on its own, or set it to the one value every session of this asker carries\n",
         2);
  Outcome control = serve("shop", "jobs", frame, {{"SHOP_ABOUT", "a\tb"}});
  EXPECT_TRUE(control.err.starts_with("quillmere: SHOP_ABOUT: ")) << control.err;
  EXPECT_EQ(control.status, 2);
  Outcome undeclared = serve("shop", "ghosts", frame);
  EXPECT_TRUE(undeclared.err.starts_with("quillmere: `ghosts` is not a queue this configuration declares"))
      << undeclared.err;
  EXPECT_EQ(undeclared.status, 2);
  expect(serve("unregistered", "jobs", frame), "quillmere: codecs.unregistered: schema shop.missing@1 is not registered\n",
         2);
}

TEST_F(Serve, ASecretSessionVariableIsNotShown) {
  std::string secret = config();
  secret.replace(secret.find("SHOP_SECONDS"), 12, "SHOP_TOKEN");
  write_file("bus.yaml", secret);
  Outcome got = serve("shop", "jobs", "", {{"SHOP_TOKEN", "hunter2-secret"}});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.err.find("hunter2"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("SHOP_TOKEN is a whole number"), std::string::npos) << got.err;
}

TEST_F(Serve, AnUnansweredQuestionIsAbandonedAtTheEndAndTakenBack) {
  Outcome served = serve("shop", "asks", "{\"head\":{\"kind\":\"order\"},\"n\":5,\"item\":\"tea\"}\n",
                         {{"SHOP_ASKER", "bob"}, {"SHOP_ABOUT", "till"}});
  ASSERT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(served.out, "{\"none\":\"tea\"}\n");
  EXPECT_EQ(served.err, "");
  EXPECT_TRUE(q({"status", "asks", "--format", "text"}).out.starts_with("asks records=2 waiting=1 pending=- abandoned=1"));
  Outcome taken = q({"next", "asks", "--asker", "bob"});
  ASSERT_EQ(taken.status, 0) << taken.err;
  EXPECT_NE(taken.out.find("\"q\":\"tea\",\"blocking\":false,\"asker\":\"bob\",\"about\":\"till\""), std::string::npos)
      << taken.out;
}

TEST_F(Serve, AQuestionAnsweredByAnotherProcessIsAnsweredFromItsReply) {
  Running session = start(inv({"serve", "asks", "--codec", "slow"}));
  ASSERT_EQ(session.failure(), "");
  ASSERT_TRUE(session.feed("{\"kind\":\"order\",\"n\":1,\"item\":\"tea\"}\n"));
  ASSERT_TRUE(question_landed()) << session.err();
  Outcome replied = q({"reply", "asks"}, R"({"reply":{"x":42}})");
  ASSERT_EQ(replied.status, 0) << replied.err;
  EXPECT_EQ(session.next_line(), std::optional<std::string>("{\"got\":42}"));
  session.close_input();
  Outcome ended = session.finish();
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.err, "");
  // Answered, so not abandoned.
  EXPECT_NE(q({"status", "asks", "--format", "text"}).out.find("abandoned=0"), std::string::npos);
}

TEST_F(Serve, AReplyTheAnswersSchemaRefusesEndsTheFrameAsRefused) {
  // The session's configuration gives the answers a schema; the replier's,
  // over the same directory, does not, so its reply lands unchecked.
  write_file("verdict.json", R"({"type":"object","properties":{"reply":{"type":"object","properties":{"x":{"type":"number"}}}}})");
  ASSERT_EQ(q({"schema", "register", "shop.verdict@1", "--file", "verdict.json"}, {}, false).status, 0);
  std::string strict = config();
  const std::string answers = "  answers:\n    numbered: true\n";
  strict.replace(strict.find(answers), answers.size(), answers + "    schema: shop.verdict@1\n");
  write_file("strict.yaml", strict);

  Running session = start(inv({"serve", "asks", "--codec", "slow", "--config", "strict.yaml"}, {}, false));
  ASSERT_EQ(session.failure(), "");
  ASSERT_TRUE(session.feed("{\"kind\":\"order\",\"n\":1,\"item\":\"tea\"}\n"));
  ASSERT_TRUE(question_landed()) << session.err();
  Outcome replied = q({"reply", "asks"}, R"({"reply":{"x":"many"}})");
  ASSERT_EQ(replied.status, 0) << replied.err;

  Outcome ended = session.finish();
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(masked(ended.err),
            "quillmere: the answer was refused: the reply echoing <correlation> on answers is refused: "
            "shop.verdict@1: at /reply/x: \"many\" is not of type \"number\"\n");
}

TEST_F(Serve, TheBoundEndsASessionWhoseInputStaysOpen) {
  Running idle = start(inv({"serve", "jobs", "--codec", "shop", "--session-seconds", "2"}));
  ASSERT_EQ(idle.failure(), "");
  Outcome ended = idle.finish(std::chrono::seconds(30));
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.err,
            "quillmere: this serving session reached its 2-second bound with the frame stream still open; nothing it "
            "asked stands unanswered\n");

  // A question still open at the bound stays counted and is not abandoned.
  Running asking = start(inv({"serve", "asks", "--codec", "shop", "--asker", "bob"}, {}, true, {{"SHOP_SECONDS", "3"}}));
  ASSERT_TRUE(asking.feed("{\"head\":{\"kind\":\"order\"},\"n\":5,\"item\":\"tea\"}\n"));
  EXPECT_EQ(asking.next_line(), std::optional<std::string>("{\"none\":\"tea\"}"));
  Outcome bounded = asking.finish(std::chrono::seconds(30));
  EXPECT_EQ(bounded.status, 0);
  EXPECT_EQ(bounded.err,
            "quillmere: this serving session reached its 3-second bound with the frame stream still open; the 1 "
            "question(s) it asked stay on asks, still counted and still waiting for an answer\n");
  Outcome status = q({"status", "asks", "--format", "text"});
  EXPECT_TRUE(status.out.starts_with("asks records=1 waiting=1 pending=- abandoned=0")) << status.out;
}

}  // namespace
}  // namespace qm::e2e

namespace qm::e2e {
namespace {

TEST_F(Serve, StandardOutputThatIsGoneEndsTheSession) {
  std::string frames;
  for (int i = 0; i < 20000; ++i) frames += "{\"head\":{\"kind\":\"order\"},\"n\":1,\"item\":\"tea\"}\n";
  write_file("frames.txt", frames);
  // The pipe's reader is gone before the session writes (or once the pipe is full).
  const std::string script = "{ '" + program_ +
                             "' serve jobs --codec shop --config bus.yaml --registry reg --file frames.txt "
                             "2>err.txt; echo $? >status.txt; } | true";
  Outcome ran = run_program("/bin/sh", Invocation{{"-c", script}, {}, {}, kUnset, dir()});
  ASSERT_EQ(ran.status, 0) << ran.err << ran.failure;
  EXPECT_EQ(read_file("status.txt"), "1\n");
  EXPECT_EQ(read_file("err.txt"), "quillmere: a response could not be written: Broken pipe\n");
}

}  // namespace
}  // namespace qm::e2e
