// The program runs and names its version; the harness passes input,
// environment and working directory through.
#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

class Version : public E2eTest {};

TEST_F(Version, PrintsNameAndVersion) {
  expect_cases({{.args = {"--version"}, .stdin_text = {}, .out = "quillmere 0.7.0\n", .err = "", .status = 0}});
}

TEST(Harness, PassesInputEnvironmentAndDirectory) {
  Invocation inv;
  inv.args = {"-c", "cat; printf '%s|%s|' \"$QM_E2E_SET\" \"${HOME-unset}\"; pwd; echo oops >&2; exit 3"};
  inv.stdin_text = std::string(200000, 'x');  // more than a pipe holds
  inv.env_set = {{"QM_E2E_SET", "yes"}};
  inv.env_unset = {"HOME"};
  inv.cwd = "/";
  Outcome o = run_program("/bin/sh", inv);
  EXPECT_EQ(o.out, std::string(200000, 'x') + "yes|unset|/\n");
  EXPECT_EQ(o.err, "oops\n");
  EXPECT_EQ(o.status, 3);
}

TEST(Harness, ChildThatIgnoresItsInput) {
  Invocation inv;
  inv.args = {"-c", "exit 0"};
  inv.stdin_text = std::string(1 << 20, 'x');
  Outcome o = run_program("/bin/sh", inv);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.failure, "");
}

TEST(Harness, ReportsAProgramThatCannotStart) {
  Outcome o = run_program("/nonexistent/quillmere", {});
  EXPECT_EQ(o.failure, "cannot start /nonexistent/quillmere: No such file or directory");
}

}  // namespace
}  // namespace qm::e2e
