/*
 * Checks session setup on its own first, then whole sessions over an in-memory transport. The
 * setup tests print a prepared session or its refusal as one line and compare that, so a wrong
 * value in one setting cannot hide behind the others, and the order in which settings are judged
 * shows in which refusal comes out. The run tests resolve a bus from a small configuration, put
 * frames on a fake standard input before the session is prepared, since preparing opens the
 * stream, and gather the answer lines in a string.
 */
#include "core/serve/codec_session.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/bus/test_profile.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::serve {
namespace {

using transport::QueueName;
using Vars = std::vector<std::pair<std::string, std::string>>;

// The name has to be one the check accepts, since its result is dereferenced without being tested.
codec::EnvVarName var(std::string_view name) { return *codec::check_env_var_name(name); }

// `shop` names every variable and a reply window; `bare` names nothing;
// `pinned` is declared for `asks` only; `hidden` reads secret variables.
const std::map<codec::CodecName, codec::CodecConfig>& codecs() {
  // Built once on first use and shared by reference, so no test may depend on changing it. The
  // insertion order does not matter: the undeclared-codec case expects the names sorted, as bare,
  // hidden, pinned, shop.
  static const auto all = [] {
    std::map<codec::CodecName, codec::CodecConfig> out;
    codec::CodecConfig shop;
    shop.session_env = var("SHOP_SECONDS");
    shop.asker_env = var("SHOP_ASKER");
    shop.about_env = var("SHOP_ABOUT");
    // Differs from the default of 30, so the printed window tells whether the codec's value or the
    // default was used.
    shop.reply_window_seconds = codec::PositiveSeconds{5};
    out.emplace(*codec::check_codec_name("shop"), shop);
    out.emplace(*codec::check_codec_name("bare"), codec::CodecConfig{});
    codec::CodecConfig pinned;
    pinned.queue = QueueName::literal("asks");
    out.emplace(*codec::check_codec_name("pinned"), pinned);
    codec::CodecConfig hidden;
    hidden.session_env = var("SHOP_TOKEN");
    out.emplace(*codec::check_codec_name("hidden"), hidden);
    return out;
  }();
  return all;
}

// The settled session in one line, or the refusal's kind and text.
std::string outcome(const std::expected<PreparedSession, SetupError>& prepared) {
  // The kind is printed as its number, so a refusal with the right text but the wrong kind still
  // fails the comparison. A refused bound, for instance, starts with "refused 2:".
  if (!prepared) return fmt::format("refused {}: {}", static_cast<int>(prepared.error().kind), prepared.error().message);
  const ServeSettings& s = prepared->settings;
  // An unset value prints as "-". The format below puts brackets around the asker and address so
  // that kept spaces show: " planner " comes out as "[ planner ]".
  auto or_none = [](const auto& value, auto text) { return value ? std::string(text(*value)) : std::string("-"); };
  return fmt::format("bound {} asker [{}] about [{}] window {}",
                     or_none(s.bound_seconds, [](std::uint64_t n) { return std::to_string(n); }),
                     or_none(s.asker, [](const ask::Asker& a) { return a.text(); }),
                     or_none(s.about, [](const ask::Address& a) { return a.text(); }), s.reply_window_seconds);
}

// Has to keep the same format as the refusal branch of `outcome`, because the two strings are
// compared whole.
std::string refused(SetupError::Kind kind, std::string_view message) {
  return fmt::format("refused {}: {}", static_cast<int>(kind), message);
}

// Ends the refusal of the option as well as that of the variable, so both give the same advice.
constexpr std::string_view kBoundTail = "leave it unset for a session that serves until its frame stream ends";
constexpr std::string_view kBlankTail =
    "is set to a blank value, which names no asker; leave it unset for a session that listens on its own, or set it "
    "to the one value every session of this asker carries";

// `shown` arrives ready for print, with its own quotes where it has them: a plain value is passed
// as "\"0\"", while a secret one is the bare word [redacted].
std::string env_bound_refused(std::string_view name, std::string_view shown) {
  return refused(SetupError::Kind::Bound,
                 fmt::format("{} is a whole number of seconds greater than zero, and this session was given {}; {}",
                             name, shown, kBoundTail));
}

TEST(PrepareSession, SettlesEachSettingFromItsOptionOrTheVariableTheCodecNames) {
  using Kind = SetupError::Kind;
  struct Case {
    const char* what;
    std::string codec;
    SessionOptions options;
    Vars vars;
    std::string expected;
  };
  // Options are given in field order: seconds, asker, frames file. `{0, {}, {}}` is a bound that
  // was given as 0, unlike `{}`, where none was given. " +90\t" loses its blanks and its plus sign
  // and gives 90; 18446744073709551616 is 2^64, one more than 64 bits hold. The later rows make
  // several settings bad at once to fix the order of judgement: bound, asker, address, and the
  // frames file after the bound.
  const Case cases[] = {
      {"nothing named: no bound, asker or address, the default window", "bare", {}, {{"SHOP_SECONDS", "9"}},
       "bound - asker [-] about [-] window 30"},
      {"named variables unset: nothing but the codec's window", "shop", {}, {}, "bound - asker [-] about [-] window 5"},
      {"every variable read; the asker and address kept as given", "shop", {},
       {{"SHOP_SECONDS", " +90\t"}, {"SHOP_ASKER", " planner "}, {"SHOP_ABOUT", "task 7"}},
       "bound 90 asker [ planner ] about [task 7] window 5"},
      {"the options win over the variables, which are then not read", "shop", {7, "me", {}},
       {{"SHOP_SECONDS", "x"}, {"SHOP_ASKER", " "}}, "bound 7 asker [me] about [-] window 5"},
      {"--session-seconds 0, even beside a good variable", "shop", {0, {}, {}}, {{"SHOP_SECONDS", "5"}},
       refused(Kind::Bound,
               fmt::format("--session-seconds is a whole number of seconds greater than zero; {}", kBoundTail))},
      {"a bound of 0", "shop", {}, {{"SHOP_SECONDS", "0"}}, env_bound_refused("SHOP_SECONDS", "\"0\"")},
      {"a negative bound", "shop", {}, {{"SHOP_SECONDS", "-5"}}, env_bound_refused("SHOP_SECONDS", "\"-5\"")},
      {"a bound that is not a number", "shop", {}, {{"SHOP_SECONDS", "abc"}},
       env_bound_refused("SHOP_SECONDS", "\"abc\"")},
      {"an empty bound", "shop", {}, {{"SHOP_SECONDS", ""}}, env_bound_refused("SHOP_SECONDS", "\"\"")},
      {"a bound past 64 bits", "shop", {}, {{"SHOP_SECONDS", "18446744073709551616"}},
       env_bound_refused("SHOP_SECONDS", "\"18446744073709551616\"")},
      {"a secret variable's value is not shown", "hidden", {}, {{"SHOP_TOKEN", "hunter2-secret"}},
       env_bound_refused("SHOP_TOKEN", "[redacted]")},
      {"a blank --asker", "shop", {{}, "  ", {}}, {}, refused(Kind::Asker, fmt::format("--asker {}", kBlankTail))},
      {"a blank asker variable", "shop", {}, {{"SHOP_ASKER", " "}},
       refused(Kind::Asker, fmt::format("SHOP_ASKER {}", kBlankTail))},
      {"an asker variable that is not text", "shop", {}, {{"SHOP_ASKER", "\xff"}},
       refused(Kind::Asker,
               "SHOP_ASKER is set to a value this host cannot read as text; an asker is compared to other askers as "
               "one word, and two values that are not text read as the same word — set it to a name in Unicode, or "
               "leave it unset for a session that listens on its own")},
      {"an address variable that is not text", "shop", {}, {{"SHOP_ABOUT", "a\xff"}},
       refused(Kind::About, "SHOP_ABOUT is set to a value this host cannot read as text")},
      {"an address variable with a control character", "shop", {}, {{"SHOP_ABOUT", "a\tb"}},
       refused(Kind::About,
               "SHOP_ABOUT: \"a\\tb\" is not an address: it carries a control character; an address names what a "
               "question is about, in one line of up to 512 bytes")},
      {"the bound is settled first", "shop", {}, {{"SHOP_SECONDS", "0"}, {"SHOP_ASKER", " "}, {"SHOP_ABOUT", "\t"}},
       env_bound_refused("SHOP_SECONDS", "\"0\"")},
      {"then the asker", "shop", {}, {{"SHOP_ASKER", " "}, {"SHOP_ABOUT", "\t"}},
       refused(Kind::Asker, fmt::format("SHOP_ASKER {}", kBlankTail))},
      {"a codec the configuration does not declare", "nope", {}, {},
       refused(Kind::Undeclared,
               "--codec: `nope` is not declared by the configuration; declared codecs: bare, hidden, pinned, shop")},
      {"a codec that names another queue", "pinned", {}, {},
       refused(Kind::OtherQueue,
               "codecs.pinned.queue names `asks`, and serve was asked to serve `jobs`; name the same queue in both, "
               "or leave codecs.pinned.queue unset")},
      {"the settings before the frames file", "shop", {0, {}, "/nonexistent/frames"}, {},
       refused(Kind::Bound,
               fmt::format("--session-seconds is a whole number of seconds greater than zero; {}", kBoundTail))},
      {"a frames file that cannot be opened", "shop", {{}, {}, "/nonexistent/frames"}, {},
       refused(Kind::Frames, "cannot read /nonexistent/frames: No such file or directory")},
  };
  for (const Case& c : cases) {
    // A new environment for each row keeps one row's variables from reaching the next.
    FakeEnv env;
    for (const auto& [name, value] : c.vars) env.set(name, value);
    // The queue is `jobs` in each row, which is what makes `pinned`, declared for `asks`, a
    // refusal here.
    auto prepared = prepare_session(codecs(), *codec::check_codec_name(c.codec), QueueName::literal("jobs"),
                                    c.options, env);
    // A failed row is reported under its description and the loop goes on, so one run shows all
    // the rows that differ.
    EXPECT_EQ(outcome(prepared), c.expected) << c.what;
  }
}

TEST(PrepareSession, AQueuedCodecServesItsOwnQueueAndAnUnqueuedOneAny) {
  FakeEnv env;
  // `pinned` is paired with the queue it names, and `shop`, which names none, with two different
  // queues to show that neither is preferred.
  for (auto [codec, queue] : {std::pair{"pinned", "asks"}, {"shop", "jobs"}, {"shop", "asks"}}) {
    auto prepared =
        prepare_session(codecs(), *codec::check_codec_name(codec), QueueName::literal(queue), {}, env);
    // Stops the test on a refusal, because the lines below read the prepared session.
    ASSERT_TRUE(prepared) << codec << " on " << queue << ": " << prepared.error().message;
    EXPECT_EQ(prepared->codec_name.text(), codec);
    EXPECT_EQ(prepared->queue.text(), queue);
  }
}

TEST(PrepareSession, ReadsFramesFromTheFileWhenGivenElseFromStandardInput) {
  FakeEnv env;
  // The two sources hold different text, so the piece that is read tells which one was opened.
  env.set_stdin("{\"from\":\"stdin\"}\n");
  auto from_stdin = prepare_session(codecs(), *codec::check_codec_name("bare"), QueueName::literal("jobs"), {}, env);
  ASSERT_TRUE(from_stdin) << from_stdin.error().message;
  // The source hands over raw bytes, line end included; cutting them into frames is not its work.
  // One read is expected to bring the whole of so short a text.
  auto piece = from_stdin->frames->read_some(kFrameReadBuffer);
  ASSERT_TRUE(piece);
  EXPECT_EQ(*piece, "{\"from\":\"stdin\"}\n");

  fs::TempDir dir;
  const std::string path = dir.path() + "/frames.jsonl";
  // The file has to exist before `prepare_session` is called, since a file that cannot be opened
  // is refused there and not at the first read.
  ASSERT_TRUE(fs::write_file(path, "{\"from\":\"file\"}\n"));
  SessionOptions options;
  options.frames_file = path;
  auto from_file =
      prepare_session(codecs(), *codec::check_codec_name("bare"), QueueName::literal("jobs"), options, env);
  ASSERT_TRUE(from_file) << from_file.error().message;
  piece = from_file->frames->read_some(kFrameReadBuffer);
  ASSERT_TRUE(piece);
  EXPECT_EQ(*piece, "{\"from\":\"file\"}\n");
}

// A session on a bus over the memory transport, its frames on standard input.
class RunSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two codecs differ in what the test needs from them: `echo` copies the frame's `item`
    // into its answer, so "a" gives {"item":"a"}, while `missing` names a schema that is not
    // registered. The bus must still resolve with `missing` in the configuration, so that the
    // schema is left for `run_session` to report.
    config = bus::testing::config_of(R"(version: 1
transport: {kind: memory}
profile: test-channel
codecs:
  echo:
    select: kind
    frames:
      note:
        schema: test.question@1
        bindings:
          - do: answer
            response: {item: "{frame.item}"}
  missing:
    select: kind
    frames:
      note:
        schema: test.missing@1
        bindings:
          - do: answer
            response: ok
)");
    auto resolved = bus::resolve_profile_over(config, profiles, std::make_shared<transport::MemoryTransport>(env),
                                              schema::SchemaRegistry());
    // A fatal failure in SetUp keeps the test body from running, so `run` can dereference `bus`
    // without testing it.
    ASSERT_TRUE(resolved) << resolved.error().message();
    bus.emplace(std::move(*resolved));
  }

  // Takes both steps as a caller would. A refusal from either comes back in the same
  // `SessionFailure`, the setup error being converted into the variant.
  std::expected<ServeOutcome, SessionFailure> run(std::string_view codec, std::string_view queue, std::string frames) {
    env.set_stdin(std::move(frames));
    auto prepared = prepare_session(config.codecs, *codec::check_codec_name(codec), QueueName::literal(queue), {}, env);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // The sink reports success for each line and only appends, so `answers` grows across several
    // runs in one test.
    return run_session(*bus, env, std::move(*prepared), [&](std::string_view line) -> std::expected<void, StreamError> {
      answers += line;
      return {};
    });
  }

  // The prefix tells which step's error type the failure holds. `std::get` is reached only when
  // the variant is not a `SetupError`, which leaves `ServeError` as its one other alternative.
  static std::string failure_text(const SessionFailure& failure) {
    if (const auto* setup = std::get_if<SetupError>(&failure)) return "setup: " + setup->message;
    return "serve: " + std::get<ServeError>(failure).message();
  }

  // Declared first so that it is destroyed last: the bus holds a transport that was made with this
  // environment.
  FakeEnv env;
  std::vector<bus::SharedProfile> profiles = bus::testing::test_profiles();
  config::Config config;
  std::optional<bus::Bus> bus;
  std::string answers;
};

TEST_F(RunSession, AnswersEachFrameOnItsOwnLineUntilTheStreamEnds) {
  // The input has two edge cases: an empty line between the frames, which gives neither an answer
  // nor a refusal, and a last frame without a line end, which is still served.
  auto outcome = run("echo", "notes", "{\"kind\":\"note\",\"item\":\"a\"}\n\n{\"kind\":\"note\",\"item\":\"b\"}");
  ASSERT_TRUE(outcome) << failure_text(outcome.error());
  // `echo` names no session variable and no option is passed, so there is no bound to reach, and
  // an answer binding asks no question that could stay open.
  EXPECT_FALSE(outcome->bound_reached);
  EXPECT_EQ(outcome->unanswered_questions, 0u);
  EXPECT_EQ(answers, "{\"item\":\"a\"}\n{\"item\":\"b\"}\n");
}

TEST_F(RunSession, ChecksTheQueueAndTheFrameSchemasBeforeAnyFrame) {
  const std::string frame = "{\"kind\":\"note\",\"item\":\"a\"}\n";
  // Each run has one thing wrong. Here the codec and the frame are good and only the queue is
  // undeclared; in the second run the queue is good, so the check gets as far as the schemas.
  auto undeclared = run("echo", "ghosts", frame);
  ASSERT_FALSE(undeclared);
  const auto* serve_error = std::get_if<ServeError>(&undeclared.error());
  ASSERT_NE(serve_error, nullptr) << failure_text(undeclared.error());
  // The cause is looked up by type through both layers, the serve error and the bus error inside
  // it, so the test does not rest on the wording.
  ASSERT_NE(serve_error->get_if<bus::BusError>(), nullptr) << serve_error->message();
  EXPECT_NE(serve_error->get_if<bus::BusError>()->get_if<bus::BusError::Undeclared>(), nullptr);

  auto unregistered = run("missing", "notes", frame);
  ASSERT_FALSE(unregistered);
  EXPECT_EQ(failure_text(unregistered.error()), "setup: codecs.missing: schema test.missing@1 is not registered");
  const auto* setup = std::get_if<SetupError>(&unregistered.error());
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->kind, SetupError::Kind::Unregistered);
  // Covers both runs, since `answers` is not cleared between them: a good frame was waiting each
  // time and neither run answered it.
  EXPECT_EQ(answers, "");
}

}  // namespace
}  // namespace qm::serve
