// The harness itself: what a child's environment holds, long-lived children,
// the masks and the expectations on files.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>

#include <gtest/gtest-spi.h>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

using std::chrono::milliseconds;

// Exercises the end-to-end harness against small system programs and against files it writes
// itself. The environment test plants variables in the test process through ShellVariables, runs
// env as a child and splits its output with lines_of to see what got through. The running tests
// talk to live children line by line, then end them with finish or stop and check the Outcome. The
// last tests cover the text masks and the directory expectations, including that expect_names
// itself fails when it should.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last line feed is dropped: "a\nb" gives only "a", and empty text gives no
  // lines.
  for (std::size_t feed = text.find('\n'); feed != std::string::npos; feed = text.find('\n', start)) {
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

// Sets (or, with no value, removes) variables of the test process for the
// life of a test, as a developer's shell would have them, and puts back what
// was there.
class ShellVariables {
 public:
  using Settings = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // Names in one list must be distinct. A repeated name would save its first new value as the old
  // one, and the destructor, going in the same order, would leave that value behind.
  explicit ShellVariables(const Settings& settings) {
    for (const auto& [name, value] : settings) {
      const char* was = ::getenv(name.c_str());
      // The old value is copied before put runs, because changing the environment may invalidate
      // the pointer from getenv. An empty optional records that the variable was unset, which
      // differs from set but empty.
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      put(name, value);
    }
  }
  ~ShellVariables() {
    for (const auto& [name, value] : saved_) put(name, value);
  }

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  Settings saved_;
};

TEST(HarnessEnvironment, ChildrenSeeNothingOfTheDevelopersShell) {
  // The last two entries remove sanitizer options the test process may have inherited; they would
  // be passed on and break the exact comparison below.
  ShellVariables shell({{"QUILLMERE_REGISTRY", "/somewhere/registry"},
                        {"QUILLMERE_CONFIG", "/somewhere/bus.yaml"},
                        {"DEPLOY_TOKEN", "abcdefgh12345678"},
                        {"QM_E2E_FROM_SHELL", "yes"},
                        {"ASAN_OPTIONS", "detect_leaks=1"},
                        {"UBSAN_OPTIONS", std::nullopt},
                        {"LSAN_OPTIONS", std::nullopt}});
  Invocation inv;
  inv.env_set = {{"QM_E2E_SET", "yes"}, {"PATH", "/bin"}};
  Outcome o = run_program("/usr/bin/env", inv);
  ASSERT_EQ(o.failure, "");
  std::vector<std::string> seen = lines_of(o.out);
  // Sorted because env prints variables in no promised order.
  std::sort(seen.begin(), seen.end());
  // The sanitizer options are passed on; the invocation's own settings are added.
  EXPECT_EQ(seen, (std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=1", "PATH=/bin", "QM_E2E_SET=yes"}));

  // With env_set emptied, env_unset is the only setting that concerns PATH.
  inv.env_set.clear();
  inv.env_unset = {"PATH"};
  o = run_program("/usr/bin/env", inv);
  EXPECT_EQ(lines_of(o.out), std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=1"});
}

TEST(HarnessRunning, FeedsLinesAndReadsThemAsTheyCome) {
  Running cat = start_program("/bin/cat", {});
  ASSERT_EQ(cat.failure(), "");
  ASSERT_TRUE(cat.feed("one\n"));
  EXPECT_EQ(cat.next_line(), "one");
  // One write carries a whole line and the start of another, so the reader must hold "three" back.
  ASSERT_TRUE(cat.feed("two\nthree"));
  EXPECT_EQ(cat.next_line(), "two");
  // A line without its line feed is not whole yet.
  EXPECT_EQ(cat.next_line(milliseconds(50)), std::nullopt);
  cat.close_input();
  // At the end of the output the part line stays unread by next_line.
  EXPECT_EQ(cat.next_line(), std::nullopt);
  Outcome o = cat.finish();
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(o.timed_out);
  // The outcome holds the whole output: lines already taken by next_line as well as the part line.
  EXPECT_EQ(o.out, "one\ntwo\nthree");
}

TEST(HarnessRunning, StopsAChildThatWaitsAndKeepsItsOutput) {
  Invocation inv;
  // With exec, sleep takes over the shell's process, so the signal hits the sleeper itself and no
  // grandchild is left holding the output pipes.
  inv.args = {"-c", "echo ready; echo started >&2; exec sleep 60"};
  Running sleeper = start_program("/bin/sh", inv);
  ASSERT_EQ(sleeper.next_line(), "ready");
  EXPECT_TRUE(sleeper.wait_for_err("started"));
  Outcome o = sleeper.stop(SIGTERM);
  EXPECT_EQ(o.signal, SIGTERM);
  // A child ended by a signal has no exit status, which shows as -1.
  EXPECT_EQ(o.status, -1);
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.out, "ready\n");
  EXPECT_EQ(o.err, "started\n");
}

TEST(HarnessRunning, AChildThatOutlivesItsDeadlineIsKilled) {
  Invocation inv;
  // The trap is set before "ready" is printed, so once that line is read SIGTERM is sure to be
  // ignored.
  inv.args = {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"};
  Running stubborn = start_program("/bin/sh", inv);
  ASSERT_EQ(stubborn.next_line(), "ready");
  // SIGTERM has no effect, so after 200 ms the child gets SIGKILL, and the outcome names that
  // signal.
  Outcome o = stubborn.stop(SIGTERM, milliseconds(200));
  EXPECT_TRUE(o.timed_out);
  EXPECT_EQ(o.signal, SIGKILL);
}

TEST(HarnessRunning, ReportsAProgramThatCannotStart) {
  Running missing = start_program("/nonexistent/quillmere", {});
  EXPECT_EQ(missing.failure(), "cannot start /nonexistent/quillmere: No such file or directory");
  // After a failed start the object can still be used: feeding returns false, reading gives
  // nothing, and finish repeats the failure.
  EXPECT_FALSE(missing.feed("x\n"));
  EXPECT_EQ(missing.next_line(milliseconds(10)), std::nullopt);
  EXPECT_EQ(missing.finish().failure, "cannot start /nonexistent/quillmere: No such file or directory");
}

TEST(HarnessMasks, TimesAndCorrelations) {
  // 32 lower-case hex digits, the exact length a correlation needs after "c-".
  const std::string hex = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    std::string masked;
  };
  const Case cases[] = {
      {R"({"ts":"2026-12-16T09:50:38.123Z","n":1})", R"({"ts":"<time>","n":1})"},
      {"2026-12-16T09:50:38Z step\n2026-01-01T00:00:00.5Z next", "<time> step\n<time> next"},
      {"c-" + hex, "<correlation>"},
      {"reply to c-" + hex + ": done", "reply to <correlation>: done"},
      {R"({"correlation":"c-)" + hex + R"("})", R"({"correlation":"<correlation>"})"},
      // Not a time: no zone, a bad field, a lone dot.
      {"2026-12-16T09:50:38.123", "2026-12-16T09:50:38.123"},
      {"2026-12-16 09:50:38Z", "2026-12-16 09:50:38Z"},
      {"2026-12-16T09:50:38.Z", "2026-12-16T09:50:38.Z"},
      // Not a correlation: upper case, one digit short or long, inside a word.
      {"c-0123456789ABCDEF0123456789abcdef", "c-0123456789ABCDEF0123456789abcdef"},
      {"c-" + hex.substr(1), "c-" + hex.substr(1)},
      {"c-" + hex + "0", "c-" + hex + "0"},
      {"abc-" + hex, "abc-" + hex},
  };
  for (const Case& c : cases) EXPECT_EQ(masked(c.text), c.masked) << c.text;
  // Each single mask leaves the other's text alone, while masked applies both.
  EXPECT_EQ(mask_times("at 2026-12-16T09:50:38Z c-" + hex), "at <time> c-" + hex);
  EXPECT_EQ(mask_correlations("at 2026-12-16T09:50:38Z c-" + hex), "at 2026-12-16T09:50:38Z <correlation>");
}

class HarnessFiles : public E2eTest {};

TEST_F(HarnessFiles, NamesOfADirectory) {
  EXPECT_EQ(names_in(), std::vector<std::string>{});
  write_file("b.jsonl", "x\n");
  write_file("a/inner.json", "{}");
  write_file(".lock/b.lock", "");
  // Names come back sorted, directories end in a slash, and nested files such as a/inner.json are
  // not listed. expect_names accepts its list in any order.
  EXPECT_EQ(names_in(), (std::vector<std::string>{".lock/", "a/", "b.jsonl"}));
  expect_names("", {"b.jsonl", ".lock/", "a/"});
  expect_names("a", {"inner.json"});
  // A missing directory reads like an empty one, so an empty result does not prove that the
  // directory exists.
  EXPECT_EQ(names_in("missing"), std::vector<std::string>{});
  EXPECT_TRUE(exists("a/inner.json"));
  EXPECT_FALSE(exists("a/other.json"));
}

TEST_F(HarnessFiles, ExpectNamesFailsOnAnExtraOrAMissingName) {
  write_file("kept.json", "{}");
  write_file("stray.staging", "");
  // The macro demands exactly one failure containing the given text, so expect_names has to report
  // a mismatch once and name the stray file.
  EXPECT_NONFATAL_FAILURE(expect_names("", {"kept.json"}), "stray.staging");
  EXPECT_NONFATAL_FAILURE(expect_names("", {"kept.json", "stray.staging", "more.json"}), "more.json");
}

}  // namespace
}  // namespace qm::e2e
