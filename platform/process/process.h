// Child processes: start a program from an argument vector (never through a
// shell) with piped standard input, output and error and an explicit
// environment; feed, read, wait with a deadline, kill and reap. Every
// descriptor of ours is close-on-exec, so a child inherits only its three;
// every signal is back to its default and none is blocked in the child. A
// `Child` that goes out of scope still running is killed and reaped: no path
// leaves a zombie.
//
// SIGPIPE: a child that closes its input makes our write fail with EPIPE and
// raises SIGPIPE on the writing thread, which ends a process that has not
// ignored it. The program's `main` ignores SIGPIPE process-wide, but this
// module does not count on it (its tests and other users need not): every
// write to a child goes through `write_input`, which blocks SIGPIPE on its
// own thread for the write and takes back the signal it raised. Callers that
// write to `Child::stdin_fd()` themselves use `write_input` too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::process {

// A failure to start or talk to a child: the operation word ("start",
// "write to", "read from", "wait for", "kill"), the program and the system's
// error text.
struct ProcessError {
  std::string operation;
  std::string program;
  std::string detail;
  int error_number = 0;  // errno when the system gave one (ENOENT for a missing program)

  std::string message() const;  // "cannot {operation} {program}: {detail}"
};

template <typename T>
using Result = std::expected<T, ProcessError>;

// The environment a child gets: the whole environment given in `base`
// (NAME=value entries), less `unset`, with `set` added or replacing.
struct Environment {
  std::vector<std::string> base;
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;

  std::vector<std::string> entries() const;  // the result, NAME=value
};

// How each of the child's standard streams is connected.
enum class Stream { Pipe, Null, Inherit };

struct SpawnOptions {
  std::string program;             // a path; not searched on PATH (see find_program)
  std::vector<std::string> args;   // after argv[0] (argv[0] is `program`)
  Environment environment;
  std::string working_directory;   // empty: ours
  Stream in = Stream::Pipe;
  Stream out = Stream::Pipe;
  Stream err = Stream::Pipe;
  // The child is killed (SIGKILL) when the program dies, so a child that
  // waits for ever does not outlive a program killed while it waited. Only
  // for children that keep nothing of their own (a validator), never for one
  // that may be writing storage when its input closes (a transport plugin).
  // On Linux the signal is tied to the THREAD that starts the child: start
  // such a child on a thread that outlives it (`run` starts its child on the
  // calling thread and waits for it there; its writer thread only feeds it).
  bool end_with_parent = false;
};

// How a child ended.
struct Exit {
  std::optional<int> status;  // the exit status when it exited
  int signal = 0;             // the signal that ended it, when one did
};

// The C library's short name of a signal, without "SIG" ("KILL" for
// SIGKILL); nullptr for a number it names none.
const char* signal_abbreviation(int signal);

class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills (SIGKILL) and reaps a child still running

  pid_t pid() const { return pid_; }
  // Our ends of the pipes, -1 when that stream is not piped or was closed.
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }

  void close_stdin();
  void close_stdout();
  void close_stderr();
  // Hands our end of the input pipe to the caller, who closes it; -1 when
  // there is none.
  int release_stdin();
  // Waits for the child to end; with a deadline, nothing when it passed
  // first (the child keeps running). `try_wait` does not wait.
  Result<Exit> wait();
  Result<std::optional<Exit>> try_wait();
  Result<std::optional<Exit>> wait_until(std::chrono::steady_clock::time_point deadline);
  // SIGKILL, then reap.
  Result<Exit> kill_and_reap();

 private:
  friend Result<Child> spawn(const SpawnOptions& options);
  void release();
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string program_;
  std::optional<Exit> exited_;
};

// Starts the child. A program that does not exist or cannot be executed
// fails here ("start", with its errno); no child is left behind.
Result<Child> spawn(const SpawnOptions& options);

// The directories a PATH value lists, split at ':' and in order. Empty
// entries are left out rather than read as the working directory: a program
// is looked for there only when PATH names it (".").
std::vector<std::string> path_directories(std::string_view path_variable);

// The program a bare name (no '/') stands for: the first regular, executable
// file of that name in the `path_directories` of `path_variable`. A name with
// a '/' is returned as it is. Fails with "start" and ENOENT (or EACCES when
// only non-executable files were found).
Result<std::string> find_program(const std::string& name, std::string_view path_variable);

// Writes all of `bytes` to `fd` (a pipe to a child) with SIGPIPE blocked on
// this thread. True when everything was written; false when the child
// closed its end first (EPIPE), or when `cancel_fd` (>= 0) became readable
// or hung up, which stops the write. Other failures are "write to" errors.
Result<bool> write_input(int fd, std::string_view bytes, int cancel_fd = -1);

// What `run` gathers of a child fed `input` whole on standard input.
struct Ran {
  Exit exit;
  std::string out;
  std::string err;
  bool timed_out = false;   // killed because the deadline passed
  bool input_refused = false;  // the child closed its input before taking all of it
};

// Starts the child, writes `input` to it (from a writer thread, so a child
// that writes before it reads cannot deadlock us), gathers standard output
// and error (each kept up to `output_limit` bytes, the rest read and
// dropped), and waits; past `timeout` the child is killed and reaped. Once
// the child has ended only what is already in its pipes is read, so a
// descendant that keeps them open does not hold us. Without a timeout a
// child that never ends is waited for.
// Failures: "start" as for `spawn`; "write to" when the writer thread cannot
// be started (the child is then waited for, up to the timeout, and reaped);
// "read from" and "wait for" when gathering fails (the child is killed and
// reaped). A child's refusal of its input is not a failure: see
// `input_refused`.
struct RunLimits {
  std::optional<std::chrono::milliseconds> timeout;
  std::size_t output_limit = 16u << 20;
  // The writer thread's name; Linux keeps its first 15 bytes.
  std::string writer_thread_name = "qm-child-stdin";
};
Result<Ran> run(const SpawnOptions& options, std::string_view input, const RunLimits& limits = {});

}  // namespace qm::process
