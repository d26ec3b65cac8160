// Runs the built `quillmere` binary the way a user would: arguments, standard
// input, environment changes and a working directory in, standard output,
// standard error and exit status out. `E2eTest` gives each test a temporary
// working directory (removed afterwards) and checks tables of runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::e2e {

struct Invocation {
  std::vector<std::string> args;  // after the program name
  std::string stdin_text;
  std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced
  std::vector<std::string> env_unset;                        // removed
  std::filesystem::path cwd;                                 // empty: the caller's
  int timeout_seconds = 120;  // a hung child is killed after this (a guard, not a check)
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;         // exit status, or -1 when the child did not exit normally
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // killed by the guard
  std::string failure;     // why the child could not be run at all
};

// Runs `program` (a path, not searched on PATH) with fork/exec and pipes.
Outcome run_program(const std::string& program, const Invocation& invocation);

// The built program in the build tree.
std::string quillmere_binary();

// One row of a verb's table.
struct Case {
  std::vector<std::string> args;
  std::string stdin_text;
  std::string out;
  std::string err;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> env_set = {};
  std::vector<std::string> env_unset = {};
};

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The temporary working directory of this test.
  const std::filesystem::path& dir() const { return dir_; }
  // Writes `text` to `name` under dir(), creating parent directories.
  std::filesystem::path write_file(const std::string& name, const std::string& text) const;
  std::string read_file(const std::string& name) const;

  // Runs the program in dir() (unless the invocation names another).
  Outcome run(Invocation invocation) const;
  Outcome run(std::vector<std::string> args, std::string stdin_text = {}) const;
  // Runs each case and checks its output, error text and status.
  void expect_cases(const std::vector<Case>& cases) const;

  // The program under test.
  std::string program_ = quillmere_binary();

 private:
  std::filesystem::path dir_;
};

}  // namespace qm::e2e
