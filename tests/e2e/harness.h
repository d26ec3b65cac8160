// Runs the built `quillmere` binary the way a user would: arguments, standard
// input, environment changes and a working directory in, standard output,
// standard error and exit status out. `E2eTest` gives each test a temporary
// working directory (removed afterwards), checks tables of runs, starts
// long-lived runs (`Running`) and checks the files a run leaves.
//
// Children are hermetic: each starts from `hermetic_environment()`, never
// from the developer's shell, so no QUILLMERE_* setting and no secret-named
// variable of the test process reaches them; an invocation adds or removes
// variables on top of that base.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/process.h"

namespace qm::e2e {

struct Invocation {
  std::vector<std::string> args;  // after the program name
  std::string stdin_text;
  std::vector<std::pair<std::string, std::string>> env_set;  // added to the hermetic base, or replaced
  std::vector<std::string> env_unset;                        // removed from it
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

// The environment every child starts from: PATH holding only the system's
// directories, and the sanitizer options of the test process (so that a
// sanitizer build checks its children as it checks itself). NAME=value.
std::vector<std::string> hermetic_environment();

// Runs `program` (a path, not searched on PATH) with its input written whole.
Outcome run_program(const std::string& program, const Invocation& invocation);

// The built program in the build tree.
std::string quillmere_binary();

// A child that keeps running while the test talks to it (an `ask` waiting for
// its reply, a `serve`): fed lines, its output read as it comes with a
// deadline, its input closed, stopped by a signal, and its outcome taken.
// Standard error is read alongside, so a chatty child never blocks on it. A
// `Running` that goes out of scope with its child still alive kills it.
class Running {
 public:
  Running() = default;
  Running(Running&&) = default;
  Running& operator=(Running&&) = default;

  // Why the child could not be started; empty when it runs.
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return child_.pid(); }

  // Writes all of `text` to its standard input; false when the child closed
  // it. Meant for lines, not for more than a pipe holds.
  bool feed(std::string_view text);
  void close_input();

  // The next whole line of standard output not taken yet (without its line
  // feed), waiting up to `within` for it; nothing when the output ended or
  // the time passed first.
  std::optional<std::string> next_line(std::chrono::milliseconds within = std::chrono::seconds(30));
  // Waits up to `within` until standard error holds `text`.
  bool wait_for_err(std::string_view text, std::chrono::milliseconds within = std::chrono::seconds(30));
  // Everything read so far.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Sends `signal` (SIGTERM, SIGINT...) to the child.
  void signal(int signal);
  // Waits up to `within` for the child to end, reading the rest of its
  // output; past that it is killed and the outcome says `timed_out`. The
  // outcome's output is all of it, lines taken by `next_line` included.
  Outcome finish(std::chrono::milliseconds within = std::chrono::seconds(30));
  // `signal`, then `finish`.
  Outcome stop(int signal, std::chrono::milliseconds within = std::chrono::seconds(30));

 private:
  friend Running start_program(const std::string& program, const Invocation& invocation);
  // Reads what the child wrote, waiting until `deadline` for something; false
  // once both outputs have ended (or reading failed).
  bool pump(std::chrono::steady_clock::time_point deadline);

  process::Child child_;
  std::string out_, err_;
  std::size_t taken_ = 0;  // bytes of out_ handed out by next_line
  std::string failure_;
};

// Starts `program` with `invocation`'s arguments, environment and directory
// (its input text, if any, is fed at once; its timeout is not used).
Running start_program(const std::string& program, const Invocation& invocation);

// The run-to-run parts of a text replaced by fixed words, so outputs compare
// whole: RFC 3339 UTC times (2026-12-16T09:50:38.123Z, the fraction
// optional) become "<time>", correlations ("c-" and 32 lower-case
// hexadecimal digits) become "<correlation>".
std::string mask_times(std::string_view text);
std::string mask_correlations(std::string_view text);
std::string masked(std::string_view text);  // both

// The whole of the file at `path`; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// Whether `condition` holds within `within`, looked at every 10 ms: a wait for
// something another process does, which returns as soon as it has happened;
// the limit is a guard for a loaded machine, not a measure.
template <class Condition>
bool holds_within(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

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
  // Starts the program in dir() (unless the invocation names another) and
  // leaves it running.
  Running start(Invocation invocation) const;
  // Runs each case and checks its output, error text and status.
  void expect_cases(const std::vector<Case>& cases) const;

  // The names directly in `relative` (a directory under dir(); "" for dir()
  // itself), sorted; a directory's name ends in '/'. Nothing for a missing
  // directory.
  std::vector<std::string> names_in(const std::string& relative = "") const;
  // Expects `relative` to hold exactly `names` (in any order; a directory's
  // name ends in '/'): what a run leaves, nothing more, nothing less.
  void expect_names(const std::string& relative, std::vector<std::string> names) const;
  bool exists(const std::string& name) const;
  // Whether the file `name` under dir() comes to hold a whole line (one
  // ending in a line feed) within `within` (see holds_within): a record that
  // another process appends to a queue's log has landed.
  bool holds_a_whole_line(const std::string& name, std::chrono::milliseconds within = std::chrono::seconds(60)) const;

  // The program under test.
  std::string program_ = quillmere_binary();

 private:
  std::filesystem::path dir_;
};

// A test over the bus that bus.yaml in dir() declares (written before each
// test): the local transport directory `bus`, its plain queue `jobs`, and
// what the test adds after them.
class LocalBusTest : public E2eTest {
 protected:
  // Every such configuration's head, up to and with `jobs`.
  static constexpr std::string_view kHead = "version: 1\ntransport:\n  kind: local\n  dir: bus\nqueues:\n  jobs: {}\n";

  // `rest`: what follows the head (more queues, then the other keys).
  explicit LocalBusTest(std::string_view rest) : config_(std::string(kHead).append(rest)) {}
  void SetUp() override;

  // The whole text of bus.yaml.
  const std::string& config() const { return config_; }
  // `args` on that bus: `--config bus.yaml` after them, and the settings that
  // would name another bus removed from the environment.
  Invocation on_bus(std::vector<std::string> args, std::string stdin_text = {}) const;

 private:
  std::string config_;
};

}  // namespace qm::e2e
