// Tests of the short report, the error classes and writing to standard output.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/command_line/command_line.h"
#include "cli/verb/cli_error.h"
#include "cli/verb/output.h"
#include "cli/verb/report.h"
#include "platform/env/fake_env.h"

namespace qm::cli {
namespace {

// Runs the real parser on words that start at the verb, without the program's name, and with a
// lookup that finds no value. If the parser accepts them the test fails, and the empty string is
// returned because there is no error to read.
std::string refusal_of(std::vector<std::string> words) {
  auto cli = parse_arguments(words, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_FALSE(cli);
  return cli ? "" : cli.error().text;
}

TEST(SniffVerb, OnlyTheWordRightAfterTheProgramName) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string_view> verb;
  };
  const Case cases[] = {
      {{"quillmere", "ask"}, "ask"},
      {{"quillmere", "reply", "q"}, "reply"},
      {{"quillmere", "validate", "--help"}, "validate"},
      {{"quillmere"}, std::nullopt},
      {{"quillmere", "send"}, std::nullopt},
      {{"quillmere", "as"}, std::nullopt},
      {{"quillmere", "Ask"}, std::nullopt},
      {{"quillmere", "--config", "c", "ask"}, std::nullopt},
      {{"quillmere", "ask\xff"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_verb(c.args), c.verb) << c.args.back();
}

// The refusals come from the parser itself, so a change in its wording or paragraph layout shows
// up here as well as a change in the report.
TEST(ErrorReport, FromParserRefusals) {
  EXPECT_EQ(render_error_report("ask", refusal_of({"ask"})),
            "ask: the following required arguments were not provided: <QUEUE>; see `quillmere ask --help`");
  EXPECT_EQ(render_error_report("reply", refusal_of({"reply", "q", "--bogus"})),
            "reply: unexpected argument '--bogus' found; tip: to pass '--bogus' as a value, use '-- --bogus'; "
            "see `quillmere reply --help`");
  EXPECT_EQ(render_error_report("ask", refusal_of({"ask", "q", "--blocking", "--correlation", "c"})),
            "ask: the argument '--blocking' cannot be used with '--correlation <CORRELATION>'; see `quillmere ask "
            "--help`");
  EXPECT_EQ(render_error_report("validate", refusal_of({"validate"})),
            "validate: the following required arguments were not provided: <QUEUE>; see `quillmere validate --help`");
}

TEST(ErrorReport, ParagraphRules) {
  struct Case {
    std::string text;
    std::string report;
  };
  // These texts are written by hand to reach layouts independently of the parser. In the long case
  // the four newlines leave an empty paragraph that must not add a second "; ", and "error:"
  // without its space stays because the prefix removed includes the space.
  const Case cases[] = {
      // Every paragraph dropped: an empty middle.
      {"Usage: quillmere ask <QUEUE>\n\nFor more information, try '--help'.\n", "ask: ; see `quillmere ask --help`"},
      {"", "ask: ; see `quillmere ask --help`"},
      // Lines trimmed (Unicode white space too) and joined; CRLF endings; "error: " removed from every paragraph.
      {"error: first\r\n  \xe3\x80\x80item one \r\n\t item two\n\nerror: second\n\n\n\nUsage: x",
       "ask: first item one item two; second; see `quillmere ask --help`"},
      {"error:no space kept\n\ntip: a tip", "ask: error:no space kept; tip: a tip; see `quillmere ask --help`"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_error_report("ask", c.text), c.report) << c.text;
}

// Points standard output at a pipe for the test's length.
class StdoutToPipe {
 public:
  // The write end is copied onto descriptor 1 and its first descriptor closed, so descriptor 1 is
  // the only write end this class leaves open. `drain` depends on that to reach the end of the
  // data.
  StdoutToPipe() {
    EXPECT_EQ(::pipe(fds_), 0);
    // The real standard output must be duplicated before it is replaced, or there would be nothing
    // to restore.
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);
    ::close(fds_[1]);
  }
  // Restores standard output even when `drain` was not called; doing it a second time changes
  // nothing.
  ~StdoutToPipe() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  // Call this after the last write. With the write end gone, `read` returns 0 once the pipe is
  // empty instead of waiting for more. Nothing reads while the test writes, so the output has to
  // fit in the pipe's own buffer.
  std::string drain() {
    ::dup2(saved_, STDOUT_FILENO);  // closes the last write end
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  void close_reader() {
    ::close(fds_[0]);
    // The mark keeps the destructor from closing this number again, when it might already belong
    // to another open file.
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(WriteStdout, WritesTheWholeBuffer) {
  // Declared before the locks, so it is destroyed after them and the redirection outlasts both.
  StdoutToPipe pipe;
  StdoutLock lock(Env::system());
  StdoutLock again(Env::system());  // the lock is reentrant
  std::string buffer = "{\"queue\":\"q\"}";
  push_newline(buffer);
  ASSERT_TRUE(write_stdout(lock, buffer));
  ASSERT_TRUE(write_stdout(again, "second\n"));
  EXPECT_EQ(pipe.drain(), "{\"queue\":\"q\"}\nsecond\n");
}

// By default SIGPIPE would end the test process at the write. Ignoring it turns the same event
// into a write error, which can then be checked; the setting stays in force for the rest of the
// process.
TEST(WriteStdout, ABrokenPipeIsAFailedWrite) {
  ::signal(SIGPIPE, SIG_IGN);
  StdoutToPipe pipe;
  // The reader must be gone before the write: with one still open, the short text would simply be
  // buffered and the write would succeed.
  pipe.close_reader();
  StdoutLock lock(Env::system());
  auto written = write_stdout(lock, "lost\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "cannot write to stdout: Broken pipe");
  EXPECT_EQ(written.error().exit_status(), 1);
}

// No pipe is needed, because the fake environment collects the output. The failure is switched on
// only after the first write, so one lock is seen both to succeed and to fail.
TEST(WriteStdout, GoesThroughTheLocksEnv) {
  FakeEnv env;
  StdoutLock lock(env);
  ASSERT_TRUE(write_stdout(lock, "one\n"));
  EXPECT_EQ(env.out(), "one\n");
  env.fail_stdout("Input/output error");
  auto written = write_stdout(lock, "two\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "cannot write to stdout: Input/output error");
  EXPECT_EQ(written.error().error_class, ErrorClass::Failed);
}

}  // namespace
}  // namespace qm::cli
