/*
 * Runs small shell scripts as real validator processes and checks the verdicts they lead to, the
 * input and environment they get, the pass cache and the folding over queues. Each fixture starts
 * from a fresh temporary directory and a fake environment; the scripts, their logs and the cache
 * live in that directory. Scripts leave traces in files there, and the tests count or compare
 * those lines, because a verdict alone cannot tell a cache hit or a validator that did not apply
 * from one that ran and passed.
 */
#include "core/validator/validator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/validator/pass_cache.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/env/fake_env.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/reader.h"

namespace qm::validator {
namespace {

using transport::QueueName;

// A file that cannot be read gives empty text, so a log that no script has written yet looks like
// an empty one.
std::string read_text(const std::string& path) {
  auto text = fs::read_file(path);
  return text ? *text : std::string();
}

// Counts line ends, not files or words: scripts append one line per run, so the result is the
// number of runs so far, and 0 before the first.
std::size_t count_lines(const std::string& path) {
  auto text = read_text(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A text that does not parse marks the test as failed but lets it go on with a default value; an
// ASSERT could not be used here, since it needs a function returning void.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

// GoogleTest builds a new fixture for each test, so scripts, logs and changes to the environment
// do not carry over from one test to the next.
class ValidatorTest : public ::testing::Test {
 protected:
  ValidatorTest() {
    // The child's environment is made from `env`, not from that of the test process, so without
    // this PATH the scripts would not find `cat`, `head` or `tr`.
    env.set("PATH", "/usr/bin:/bin");
    env.set("HOME", "/nonexistent");
  }

  // An executable script in the test directory; the product runs it
  // directly (its #! line picks the interpreter), never through a shell.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir / name;
    // The stream is a temporary, so the file is written out and closed when this statement ends.
    // That must come before the script is run: Linux can refuse to execute a file that is still
    // open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // Without a cache and without a `when`, so each judgement starts the command.
  CommandValidator validator(std::vector<std::string> command) {
    CommandValidator v;
    v.command = std::move(command);
    return v;
  }

  // Skips `judge`, so no `when` is asked and `text` is handed on as given, not printed anew from a
  // parsed value.
  Verdict judge_text(const CommandValidator& v, std::string_view text,
                     std::optional<ask::Correlation> correlation = std::nullopt) {
    return run_command_validator(v, text, ValidatorContext{QueueName::literal("inbox"), std::move(correlation)},
                                 env);
  }

  fs::TempDir dir;
  FakeEnv env;
};

TEST_F(ValidatorTest, ExitStatusAndStandardErrorMakeTheVerdict) {
  struct Case {
    std::string name;
    std::string body;
    std::string word;
    std::string text;  // "{}" stands for the validator's path
  };
  // A refusal keeps standard error as it was written, spaces and line ends included, unless it is
  // all white space, when a stock text takes its place. The unjudged texts quote it trimmed, and
  // leave out "it said" when it is empty. The two bytes \377 and \376 are not valid UTF-8, and
  // each turns into one replacement character (EF BF BD).
  const Case cases[] = {
      {"pass", "cat >/dev/null; exit 0", "pass", ""},
      {"pass-unread", "exit 0", "pass", ""},
      {"pass-chatty", "echo fine >&2; exit 0", "pass", ""},
      {"refuse", "printf 'not allowed\\n' >&2; exit 1", "refuse", "not allowed\n"},
      {"refuse-untrimmed", "printf '  spaced out \\n\\n' >&2; exit 1", "refuse", "  spaced out \n\n"},
      {"refuse-stdout-only", "echo 'reason on stdout'; printf ' \\n\\t' >&2; exit 1", "refuse",
       "the validator `{}` refused the message and wrote no reason on stderr"},
      {"exit-2", "printf '  boom \\n' >&2; exit 2", "unjudged",
       "the validator `{}` exited 2, which is neither a pass (0) nor a refusal (1); it said: boom"},
      {"exit-255-silent", "exit 255", "unjudged",
       "the validator `{}` exited 255, which is neither a pass (0) nor a refusal (1)"},
      {"killed", "echo dying >&2; kill -9 $$", "unjudged",
       "the validator `{}` exited by signal 9 (SIGKILL), which is neither a pass (0) nor a refusal (1); it "
       "said: dying"},
      {"garbage", "printf 'bad \\377\\376 bytes' >&2; exit 1", "refuse", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the script's file name, so it must be unique within the table.
    std::string path = script(c.name, c.body);
    auto verdict = judge_text(validator({path}), R"({"a":1})");
    EXPECT_EQ(verdict.word(), c.word);
    std::string expected = c.text;
    // The path is known once the script is written, so it is filled in here; one replacement is
    // enough, as no expected text holds "{}" twice.
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path);
    EXPECT_EQ(verdict.text(), expected);
  }
}

// The script prints each argument followed by a bar, so the empty one shows up as "||" and "two
// words" stays in one piece. The verdict's text joins the arguments with single spaces and no
// quotes, so there the empty one leaves two spaces after "one".
TEST_F(ValidatorTest, ArgumentsReachTheChildAndAreJoinedInTexts) {
  std::string path = script("args", R"(printf '%s|' "$@" >&2; exit 3)");
  auto verdict = judge_text(validator({path, "one", "", "two words"}), "{}");
  EXPECT_EQ(verdict.text(), "the validator `" + path +
                                " one  two words` exited 3, which is neither a pass (0) nor a refusal (1); it said: "
                                "one||two words|");
}

TEST_F(ValidatorTest, ProgramsThatCannotBeStartedAreUnjudged) {
  // Written without the chmod that `script` does, so the file exists but has no execute bit.
  std::string not_executable = dir / "plain";
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  struct Case {
    std::vector<std::string> command;
    std::string text;
  };
  // A name with a slash reports the system's error for that path, while a bare name that is
  // nowhere on PATH has a text of its own. The empty vector has no program to name, so its text
  // tells how to configure one.
  const Case cases[] = {
      {{"/no/such/validator", "--strict"},
       "the validator `/no/such/validator --strict` could not be run: No such file or directory"},
      {{"no-such-validator-anywhere"},
       "the validator `no-such-validator-anywhere` could not be run: no such program on PATH"},
      {{not_executable}, "the validator `" + not_executable + "` could not be run: Permission denied"},
      {{}, "a command validator names no command; give its argv, the program first"},
  };
  for (const auto& c : cases) {
    auto verdict = judge_text(validator(c.command), "{}");
    // Compares whole verdicts, so a refusal with the same text would fail too.
    EXPECT_EQ(verdict, Verdict(Verdict::Unjudged{c.text}));
  }
}

TEST_F(ValidatorTest, ProgramNamesAreFoundOnTheEnvironmentsPath) {
  script("on-path-validator", "echo found >&2; exit 1");
  // The first entry does not exist and has to be passed over for the search to reach the second.
  // The script gets by with this PATH because `echo` and `exit` are built into the shell.
  env.set("PATH", "/no/such/dir:" + dir.path());
  EXPECT_EQ(judge_text(validator({"on-path-validator"}), "{}"), Verdict(Verdict::Refused{"found\n"}));
}

TEST_F(ValidatorTest, ChildGetsTheMessageAsOneLineOnStandardInput) {
  std::string seen = dir / "seen";
  std::string path = script("record", "cat > " + seen);
  // The odd spacing shows that the child gets a fresh compact print, not the source text. "b"
  // stands before "a" to show that members keep their order and are not sorted.
  auto message = parse(R"({ "b" : [1, 2.5, "x"], "a" : {"z": null} })");
  auto verdict = judge(validator({path}), message, ValidatorContext{QueueName::literal("inbox"), std::nullopt}, env);
  EXPECT_TRUE(verdict.passed()) << verdict.text();
  EXPECT_EQ(read_text(seen), "{\"b\":[1,2.5,\"x\"],\"a\":{\"z\":null}}\n");
}

// The script writes 3,000,000 bytes to standard error before it reads a message of over 2 MiB.
// Both are more than a pipe holds by default, so a parent that wrote all its input before reading
// standard error would wait for the child while the child waited for it.
TEST_F(ValidatorTest, MegabytesOnStandardErrorBeforeReadingAreTakenWhole) {
  std::string path = script("noisy", "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2; cat >/dev/null; exit 1");
  std::string big(2u << 20, 'm');
  auto verdict = judge_text(validator({path}), "\"" + big + "\"");
  ASSERT_TRUE(verdict.refused());
  // The full length is compared, so a cap on the reason would fail here.
  EXPECT_EQ(verdict.text(), std::string(3000000, 'e'));
}

TEST_F(ValidatorTest, TenMegabyteRecordToAValidatorThatExitsWithoutReading) {
  // Our process would die of SIGPIPE here if the refused input raised it.
  std::string path = script("early", "exit 0");
  std::string refuser = script("early-refuser", "echo 'no thanks' >&2; exit 1");
  // 10 MiB is far more than a pipe holds, so the whole record cannot have been written by the time
  // the child exits, and the write breaks off.
  json::Value record = json::Object{{"blob", json::Value(std::string(10u << 20, 'z'))}};
  auto context = ValidatorContext{QueueName::literal("inbox"), std::nullopt};
  auto began = std::chrono::steady_clock::now();
  // The broken write must not turn into a missing judgement: the exit status still decides, here a
  // pass and below a refusal with its reason.
  EXPECT_TRUE(judge(validator({path}), record, context, env).passed());
  EXPECT_EQ(judge(validator({refuser}), record, context, env), Verdict(Verdict::Refused{"no thanks\n"}));
  // A wide bound, meant to catch a judgement held up by the unread input, not a slow machine. The
  // steady clock keeps changes of the system time out of it.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
}

TEST_F(ValidatorTest, EnvironmentCarriesQueueAndCorrelationOnlyWhenGiven) {
  std::string seen = dir / "env-seen";
  std::string path = script("env", "env > " + seen);
  // The two variables start out with wrong values: the correlation has to be removed when the
  // caller gives none, and the queue has to be overwritten.
  env.set("QUILLMERE_VALIDATE_CORRELATION", "inherited");
  env.set("KEEP", "me");
  env.set("QUILLMERE_VALIDATE_QUEUE", "stale");
  // Reads the file again on each call, because the script's `>` replaces it on each run. Other
  // variables are dropped, since the shell may add some of its own, and the lines are sorted so
  // that the order of the environment does not matter.
  auto lines_of = [&] {
    std::vector<std::string> lines;
    std::istringstream in(read_text(seen));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("QUILLMERE_", 0) == 0 || line.rfind("KEEP=", 0) == 0) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };

  auto verdict = judge_text(validator({path}), "{}");
  ASSERT_TRUE(verdict.passed()) << verdict.text();
  EXPECT_EQ(lines_of(), (std::vector<std::string>{"KEEP=me", "QUILLMERE_VALIDATE_QUEUE=inbox"}));

  auto correlation = ask::check_correlation("c-0123abcd");
  ASSERT_TRUE(correlation);
  verdict = judge_text(validator({path}), "{}", *correlation);
  ASSERT_TRUE(verdict.passed()) << verdict.text();
  EXPECT_EQ(lines_of(), (std::vector<std::string>{"KEEP=me", "QUILLMERE_VALIDATE_CORRELATION=c-0123abcd",
                                                  "QUILLMERE_VALIDATE_QUEUE=inbox"}));
}

TEST_F(ValidatorTest, CarriesAppliesByTheValueAtThePath) {
  auto path = predicate::FieldPath::parse("reply.completion");
  ASSERT_TRUE(path);
  std::string runs = dir / "runs";
  // The script refuses whatever it gets, so a pass from `judge` can only mean that the validator
  // did not apply.
  CommandValidator v = validator({script("never", "echo run >> " + runs + "; exit 1")});
  v.when = config::When{config::When::Carries{*path}};
  struct Case {
    std::string record;
    bool applies;
  };
  // An object or array counts as soon as it has a member, whatever that is: {"k":null} and [0]
  // apply. The path steps through objects only, so the text "completion", an array holding an
  // object with that member, and a record that is itself an array carry nothing.
  const Case cases[] = {
      {R"({"reply":{"completion":false}})", true},  {R"({"reply":{"completion":0}})", true},
      {R"({"reply":{"completion":true}})", true},   {R"({"reply":{"completion":"done"}})", true},
      {R"({"reply":{"completion":[0]}})", true},    {R"({"reply":{"completion":{"k":null}}})", true},
      {R"({"reply":{"completion":null}})", false},  {R"({"reply":{"completion":""}})", false},
      {R"({"reply":{"completion":[]}})", false},    {R"({"reply":{"completion":{}}})", false},
      {R"({"reply":{}})", false},                   {R"({"reply":"completion"})", false},
      {R"({"reply":[{"completion":1}]})", false},   {R"([1])", false},
  };
  auto context = ValidatorContext{QueueName::literal("inbox"), std::nullopt};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    auto record = parse(c.record);
    EXPECT_EQ(applies(v, record), c.applies);
    // The log grows through the loop, so each case compares with the count just before it.
    std::size_t before = count_lines(runs);
    auto verdict = judge(v, record, context, env);
    EXPECT_EQ(verdict.passed(), !c.applies);
    EXPECT_EQ(count_lines(runs) - before, c.applies ? 1u : 0u);  // nothing starts when it does not apply
  }
}

// The same refusing script serves both records: "receipt" fails the test, so nothing starts and
// the record passes, while "invoice" meets it and is refused.
TEST_F(ValidatorTest, PredicateWhenDecidesApplicability) {
  predicate::PredicateWire wire;
  wire.field = *predicate::FieldPath::parse("kind");
  wire.equals = json::Value("invoice");
  auto test = predicate::parse_predicate(std::move(wire));
  ASSERT_TRUE(test);
  CommandValidator v = validator({script("refuser", "echo no >&2; exit 1")});
  v.when = config::When{config::When::Predicate{std::move(*test)}};
  auto context = ValidatorContext{QueueName::literal("inbox"), std::nullopt};
  EXPECT_TRUE(judge(v, parse(R"({"kind":"receipt"})"), context, env).passed());
  EXPECT_TRUE(judge(v, parse(R"({"kind":"invoice"})"), context, env).refused());
}

// Adds a validator with a pass cache whose script logs each run. Its fingerprint command is `cat`
// on a file, so a test moves the bar by rewriting that file.
class PassCacheTest : public ValidatorTest {
 protected:
  void SetUp() override {
    runs = dir / "runs";
    fingerprint_file = dir / "fingerprint";
    std::ofstream(fingerprint_file) << "rules v1\n";
    pass = script("pass", "cat >/dev/null; echo run >> " + runs + "; exit 0");
    // Several levels deep and not yet there, so the first stored pass has to create all of them.
    cache_dir = dir / "cache/nested/passes";
    // The script ignores "--strict"; the argument is there because the command is part of the bar.
    cached = validator({pass, "--strict"});
    cached.cache = config::CacheConfig{cache_dir, {"/bin/cat", fingerprint_file}};
  }

  // A directory that cannot be listed gives no names, so a cache that was never created and an
  // empty one look the same. The names are sorted because a listing has no fixed order.
  std::vector<std::string> pass_files() {
    std::vector<std::string> names;
    if (auto entries = fs::list_directory(cache_dir))
      for (const auto& e : *entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string runs, fingerprint_file, pass, cache_dir;
  CommandValidator cached;
};

TEST_F(PassCacheTest, HitStartsNoValidatorAndAMovedBarRunsItAgain) {
  const std::string message = R"({"n":1})";
  ASSERT_TRUE(judge_text(cached, message).passed());
  EXPECT_EQ(count_lines(runs), 1u);
  // Made from "rules v1" without the line end that the file holds, so the stored name matches only
  // if the fingerprint was trimmed before it went into the key.
  auto key = make_pass_key(cached.command, message, "rules v1");
  ASSERT_TRUE(key);
  ASSERT_EQ(pass_files(), std::vector<std::string>{pass_file_name(*key)});
  EXPECT_EQ(read_text(fs::join(cache_dir, pass_file_name(*key))), pass_file_text(*key));

  // Same message, same bar: passed from the cache.
  ASSERT_TRUE(judge_text(cached, message).passed());
  EXPECT_EQ(count_lines(runs), 1u);
  // Another message is judged.
  ASSERT_TRUE(judge_text(cached, R"({"n":2})").passed());
  EXPECT_EQ(count_lines(runs), 2u);

  // One argument changed: a new bar, the validator runs, old passes stay.
  CommandValidator changed = cached;
  // The last argument is "--strict", so the command keeps its length and differs in one argument.
  changed.command.back() = "--lenient";
  ASSERT_TRUE(judge_text(changed, message).passed());
  EXPECT_EQ(count_lines(runs), 3u);
  // The fingerprint output moved.
  std::ofstream(fingerprint_file) << "rules v2\n";
  ASSERT_TRUE(judge_text(cached, message).passed());
  EXPECT_EQ(count_lines(runs), 4u);
  // One file for each pair of message and bar so far: the first message under v1, the second
  // message under v1, the first with "--lenient", and the first under v2.
  EXPECT_EQ(pass_files().size(), 4u);
  // And the old bar still counts when it comes back.
  std::ofstream(fingerprint_file) << "  rules v1 \n";
  // The file now reads "  rules v1 " with a line end, which trims to the first fingerprint, so the
  // pass stored at the start is found and the count stays at 4.
  ASSERT_TRUE(judge_text(cached, message).passed());
  EXPECT_EQ(count_lines(runs), 4u);
}

TEST_F(PassCacheTest, DirectoryIsCreatedPrivate) {
  ASSERT_TRUE(judge_text(cached, "{}").passed());
  struct stat st;
  ASSERT_EQ(::stat(cache_dir.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be exactly the
  // owner's read, write and search.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PassCacheTest, NoFingerprintMeansNoCache) {
  struct Case {
    std::string name;
    std::vector<std::string> fingerprint;
  };
  // The failing command does print "v1", but its exit status rules that output out.
  const Case cases[] = {
      {"prints nothing", {script("silent", "exit 0")}},
      {"prints white space", {script("blank", "printf ' \\n\\t'")}},
      {"exits 1", {script("failing", "echo v1; exit 1")}},
      {"cannot start", {"/no/such/fingerprint"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so that each case starts from the fixture's own cache settings.
    CommandValidator v = cached;
    v.cache->bar_fingerprint = c.fingerprint;
    std::size_t before = count_lines(runs);
    ASSERT_TRUE(judge_text(v, "{}").passed());
    ASSERT_TRUE(judge_text(v, "{}").passed());
    // The same text is judged twice and must run twice; a pass stored under an empty or made-up
    // fingerprint would make the second a hit.
    EXPECT_EQ(count_lines(runs), before + 2);
    EXPECT_TRUE(pass_files().empty());
  }
}

TEST_F(PassCacheTest, RefusalsAreNeverCached) {
  CommandValidator refuser = cached;
  // Keeps the fixture's cache and working fingerprint, so the refusal is the one thing that keeps
  // a pass from being stored.
  refuser.command = {script("refuse", "echo run >> " + runs + "; echo no >&2; exit 1")};
  EXPECT_TRUE(judge_text(refuser, "{}").refused());
  EXPECT_TRUE(judge_text(refuser, "{}").refused());
  EXPECT_EQ(count_lines(runs), 2u);
  EXPECT_TRUE(pass_files().empty());
}

TEST_F(PassCacheTest, PassFilesThatDoNotParseOrDisagreeAreRewritten) {
  const std::string message = R"({"n":1})";
  // Working out the key beforehand gives the file name the cache will look up, so a bad file can
  // be put there before the first judgement.
  auto key = make_pass_key(cached.command, message, "rules v1");
  ASSERT_TRUE(key);
  std::string file = fs::join(cache_dir, pass_file_name(*key));
  std::string good = pass_file_text(*key);
  // Edits a copy of the good text at the first place `from` occurs. `from` must occur in it:
  // otherwise `find` gives npos and `replace` throws.
  auto with = [&](std::string from, std::string to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Most of these are well-formed JSON and differ from the good file in one point: a version of
  // another value or type, an unknown or repeated member, or a value that disagrees with the key.
  // The file name is right in each case, so a match by name alone would wrongly count as a hit.
  const std::string cases[] = {
      "",
      "not json",
      good + "\n{}",
      with("\"schema_version\": 1", "\"schema_version\": 2"),
      with("\"schema_version\": 1", "\"schema_version\": \"1\""),
      with("\"schema_version\": 1", "\"schema_version\": 1,\n  \"extra\": true"),
      with("\"schema_version\": 1", "\"schema_version\": 1,\n  \"schema_version\": 1"),
      with("\"fingerprint\": \"rules v1\"", "\"fingerprint\": \"rules v0\""),
      with("\"--strict\"", "\"--strict\",\n    \"more\""),
      with("\"content\": \"" + key->content, "\"content\": \"" + std::string(64, '0')),
      with(",\n  \"command\"", ",\n  \"x\": 1,\n  \"command\""),
  };
  // No judgement has run yet, so the cache has not made its directory and the planted file would
  // have nowhere to go.
  ASSERT_TRUE(fs::create_directories(cache_dir));
  std::size_t expected_runs = 0;
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(fs::write_file(file, bad));
    ASSERT_TRUE(judge_text(cached, message).passed());
    EXPECT_EQ(count_lines(runs), ++expected_runs);
    // The run after a bad file stores the pass anew over it, byte for byte as a first store would.
    EXPECT_EQ(read_text(file), good);
  }
  // White space after the document is fine.
  ASSERT_TRUE(fs::write_file(file, good + "\n \n"));
  ASSERT_TRUE(judge_text(cached, message).passed());
  EXPECT_EQ(count_lines(runs), expected_runs);
}

TEST_F(PassCacheTest, StoreFailureLeavesThePass) {
  std::string blocker = dir / "blocker";
  std::ofstream(blocker) << "a file where the directory should be";
  // The parent of this path is a regular file, so creating the directory fails for any user, where
  // one closed by its permissions would still let root in.
  cached.cache->dir = blocker + "/passes";
  ASSERT_TRUE(judge_text(cached, "{}").passed());
  ASSERT_TRUE(judge_text(cached, "{}").passed());
  // Both judgements pass, and both had to run, since the first could not store its pass.
  EXPECT_EQ(count_lines(runs), 2u);
}

TEST(PassKey, DigestsCoverTheTextTheArgumentsAndTheFingerprint) {
  auto key = make_pass_key({"check", "-x"}, "{\"a\":1}", "fp");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->content, digest::hex_digest(*digest::sha256("{\"a\":1}")));
  // The bar digests each argument followed by a NUL, then the byte FF, then the fingerprint: 6
  // bytes for "check", 3 for "-x", 1 and 2 make 12. The length is given because the text holds
  // NULs, and the literal is split before "fp" because its "f" would otherwise be read as part of
  // the hex escape.
  EXPECT_EQ(key->bar, digest::hex_digest(*digest::sha256(std::string("check\0-x\0\xff" "fp", 12))));
  EXPECT_EQ(key->schema_version, 1u);
  EXPECT_EQ(key->command, (std::vector<std::string>{"check", "-x"}));
  // Moving a byte between arguments moves the bar.
  auto shifted = make_pass_key({"check-", "x"}, "{\"a\":1}", "fp");
  auto joined = make_pass_key({"check-x"}, "{\"a\":1}", "fp");
  ASSERT_TRUE(shifted && joined);
  // Without the NUL after each argument, all three vectors would digest the same bytes, "check-x"
  // and the rest.
  EXPECT_NE(shifted->bar, key->bar);
  EXPECT_NE(joined->bar, key->bar);
  EXPECT_EQ(pass_file_name(*key), key->content + "." + key->bar + ".pass.json");
  // Fixes the layout to the byte, with no line end after the last brace; the test of bad pass
  // files edits this text by searching for pieces of it.
  EXPECT_EQ(pass_file_text(*key), "{\n  \"schema_version\": 1,\n  \"content\": \"" + key->content +
                                      "\",\n  \"bar\": \"" + key->bar +
                                      "\",\n  \"fingerprint\": \"fp\",\n  \"command\": [\n    \"check\",\n    "
                                      "\"-x\"\n  ]\n}");
}

TEST(FoldVerdicts, FirstRefusalThenFirstUnjudgedThenPass) {
  Verdict pass = Verdict::Pass{}, r1 = Verdict::Refused{"r1"}, r2 = Verdict::Refused{"r2"},
          u1 = Verdict::Unjudged{"u1"}, u2 = Verdict::Unjudged{"u2"};
  struct Case {
    std::vector<Verdict> in;
    Verdict out;
  };
  // A refusal wins over an unjudged verdict that stands before it, as in u1, r1, u2, r2, which
  // gives r1. Among equals the position decides, so r2 before r1 gives r2.
  const Case cases[] = {
      {{}, pass},
      {{pass, pass}, pass},
      {{pass, u1, u2}, u1},
      {{u1, r1, u2, r2}, r1},
      {{r2, r1}, r2},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_verdicts(c.in), c.out);
  EXPECT_EQ(pass.word(), "pass");
  EXPECT_EQ(r1.word(), "refuse");
  EXPECT_EQ(u1.word(), "unjudged");
}

// Adds validators that write down what they were given, so a test can check which ones ran, for
// which queue, with what message and in what order.
class JudgeTest : public ValidatorTest {
 protected:
  // A validator that logs "{tag} {queue} {message}" to the log, then exits.
  bus::SharedValidator logging(const std::string& tag, const std::string& tail) {
    // `$(cat)` drops the line end of the message, so each judgement makes one log line. `tail`
    // comes after the logging, so a validator that refuses or breaks has still logged. The tag
    // names the script file, so validators in one test need different tags.
    return std::make_shared<const CommandValidator>(validator({script(
        tag, "printf '%s %s %s\\n' " + tag + " \"$QUILLMERE_VALIDATE_QUEUE\" \"$(cat)\" >> " + log + "; " + tail)}));
  }
  std::string log_text() { return read_text(log); }
  // Can be set from `dir` here because the base fixture is built first.
  std::string log = dir / "log";
};

TEST_F(JudgeTest, EveryValidatorOfAQueueRunsAndRefusalsComeFirst) {
  auto refuse = logging("refuse", "echo nope >&2; exit 1");
  auto broken = logging("broken", "exit 3");
  auto queue = QueueName::literal("inbox");
  auto message = parse(R"({"m":1})");
  // The same two validators in both orders: the refusal wins either way, and the log below has
  // four lines because the one behind a refusal still runs.
  EXPECT_EQ(judge_on_queue({refuse, broken}, queue, std::nullopt, message, env), Verdict(Verdict::Refused{"nope\n"}));
  EXPECT_EQ(judge_on_queue({broken, refuse}, queue, std::nullopt, message, env), Verdict(Verdict::Refused{"nope\n"}));
  EXPECT_EQ(log_text(),
            "refuse inbox {\"m\":1}\nbroken inbox {\"m\":1}\nbroken inbox {\"m\":1}\nrefuse inbox {\"m\":1}\n");
  EXPECT_TRUE(judge_on_queue({}, queue, std::nullopt, message, env).passed());
}

TEST_F(JudgeTest, RecordAndItsRoutedCopiesAreJudgedByTheirQueues) {
  auto first = QueueName::literal("first"), second = QueueName::literal("second"),
       third = QueueName::literal("third");
  bus::Bus bus;
  bus.validators[first] = {logging("a", "exit 0")};
  bus.validators[second] = {logging("b", "exit 0")};
  auto record = parse(R"({"r":0})");
  // Each record has its own number, so the log shows which copies were judged: 1 goes to the
  // addressed queue and is left out, while 2 and 4 are each judged by `second`.
  std::vector<bus::Routed> routed = {{first, parse(R"({"r":1})")},
                                     {second, parse(R"({"r":2})")},
                                     {third, parse(R"({"r":3})")},
                                     {second, parse(R"({"r":4})")}};
  EXPECT_TRUE(judge_record(bus, first, record, routed, std::nullopt, env).passed());
  // Kept so that the last check can expect just the lines the second call adds.
  std::string earlier = log_text();
  // The copy routed back onto `first` is not judged again; `third` has no validators.
  EXPECT_EQ(log_text(), "a first {\"r\":0}\nb second {\"r\":2}\nb second {\"r\":4}\n");

  // Routed only elsewhere: still judged as addressed.
  std::vector<bus::Routed> elsewhere = {{second, parse(R"({"r":5})")}};
  EXPECT_TRUE(judge_record(bus, first, record, elsewhere, std::nullopt, env).passed());
  EXPECT_EQ(log_text(), earlier + "a first {\"r\":0}\nb second {\"r\":5}\n");
}

// The addressed queue is judged first and gives no judgement (exit 4), yet the result is the
// refusal of the routed copy: the fold covers all the queues together and does not stop at the
// addressed one.
TEST_F(JudgeTest, RoutedRefusalFoldsAfterTheAddressedQueuesUnjudged) {
  auto first = QueueName::literal("first"), second = QueueName::literal("second");
  bus::Bus bus;
  bus.validators[first] = {logging("broken", "exit 4")};
  bus.validators[second] = {logging("refuse", "echo routed no >&2; exit 1")};
  std::vector<bus::Routed> routed = {{second, parse("{}")}};
  EXPECT_EQ(judge_record(bus, first, parse("{}"), routed, std::nullopt, env),
            Verdict(Verdict::Refused{"routed no\n"}));
}

}  // namespace
}  // namespace qm::validator
