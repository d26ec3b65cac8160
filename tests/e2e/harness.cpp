// Children of end-to-end tests through the platform's process layer, in a
// hermetic environment; long-lived children read with poll and a deadline.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

// Builds child processes, collects what they print and turns it into comparable text. One-shot
// runs go through `run_program`, long-lived ones through `start_program`, and both take their
// options from `options_of`, so they share one environment. For a long-lived child, `pump` alone
// fills `out_` and `err_`; `next_line`, `wait_for_err` and `finish` call it in loops against a
// deadline, and `taken_` marks how far lines were handed out without removing them. The fixtures
// resolve names against `dir_`, so `SetUp` has to run before their other methods.
extern char** environ;

namespace qm::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The variables a child gets from the test process: only how the sanitizers
// report, never anything that changes what the program does.
constexpr std::string_view kPassedOn[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

process::Environment environment_of(const Invocation& inv) {
  process::Environment env;
  env.base = hermetic_environment();
  env.set = inv.env_set;
  env.unset = inv.env_unset;
  return env;
}

process::SpawnOptions options_of(const std::string& program, const Invocation& inv) {
  process::SpawnOptions options;
  options.program = program;
  options.args = inv.args;
  options.environment = environment_of(inv);
  options.working_directory = inv.cwd.string();
  return options;
}

void take_exit(const process::Exit& exit, Outcome& outcome) {
  outcome.status = exit.status.value_or(-1);
  outcome.signal = exit.signal;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
bool is_word(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// The length of the RFC 3339 UTC time at the start of `s`, 0 when there is none.
std::size_t time_at(std::string_view s) {
  // In the shape a `d` stands for a digit and any other character for itself; ranges are not
  // checked, so month 99 passes.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  // The extra character keeps `s[n]` below in range: after the 19 of the shape there must be at
  // least a `.` or the `Z`.
  if (s.size() < kShape.size() + 1) return 0;
  for (std::size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == 'd' ? !is_digit(s[i]) : s[i] != kShape[i]) return 0;
  std::size_t n = kShape.size();
  if (s[n] == '.') {
    std::size_t digits = n + 1;
    while (digits < s.size() && is_digit(s[digits])) ++digits;
    // A dot without digits after it is no fraction, so the text is no time.
    if (digits == n + 1) return 0;
    n = digits;
  }
  // For 2026-12-16T09:50:38.123Z the shape ends at 19 and the fraction at 23, where the `Z`
  // stands, giving 24.
  return n < s.size() && s[n] == 'Z' ? n + 1 : 0;
}

// The length of the correlation at the start of `s`, 0 when there is none.
std::size_t correlation_at(std::string_view s) {
  constexpr std::size_t kLength = 2 + 32;
  if (s.size() < kLength || !s.starts_with("c-")) return 0;
  if (!std::all_of(s.begin() + 2, s.begin() + kLength, is_hex)) return 0;
  // A further hexadecimal digit means a longer token, which is left alone rather than masked in
  // part.
  return s.size() == kLength || !is_hex(s[kLength]) ? kLength : 0;
}

// `match` gets the rest of the text and returns the length it recognises at its start. On 0 one
// character is copied, so the loop always advances.
template <class Match>
std::string replace_all(std::string_view text, Match match, std::string_view word, bool after_word_only) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Looks back in the original text, not in `out`. With `after_word_only` a match cannot begin
    // inside a word: the `c-` in `abc-` is preceded by `b` and stays.
    bool may_start = !after_word_only || i == 0 || !is_word(text[i - 1]);
    std::size_t n = may_start ? match(text.substr(i)) : 0;
    if (n > 0) {
      out += word;
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> hermetic_environment() {
  std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin"};
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(std::begin(kPassedOn), std::end(kPassedOn), name) != std::end(kPassedOn))
      env.emplace_back(entry);
  }
  return env;
}

Outcome run_program(const std::string& program, const Invocation& inv) {
  Outcome outcome;
  process::RunLimits limits;
  limits.timeout = std::chrono::seconds(inv.timeout_seconds);
  auto ran = process::run(options_of(program, inv), inv.stdin_text, limits);
  if (!ran) {
    // Only `failure` is set here; the status keeps its default of -1.
    outcome.failure = ran.error().message();
    return outcome;
  }
  outcome.out = std::move(ran->out);
  outcome.err = std::move(ran->err);
  outcome.timed_out = ran->timed_out;
  take_exit(ran->exit, outcome);
  return outcome;
}

std::string quillmere_binary() { return QM_BINARY_DIR "/cli/main/quillmere"; }

Running start_program(const std::string& program, const Invocation& inv) {
  Running running;
  auto child = process::spawn(options_of(program, inv));
  if (!child) {
    running.failure_ = child.error().message();
    return running;
  }
  running.child_ = std::move(*child);
  // `pump` reads after `poll`; with non-blocking descriptors a read that finds nothing returns
  // EAGAIN instead of holding the test past its deadline.
  for (int fd : {running.child_.stdout_fd(), running.child_.stderr_fd()})
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (!inv.stdin_text.empty()) running.feed(inv.stdin_text);
  return running;
}

bool Running::feed(std::string_view text) {
  if (child_.stdin_fd() < 0) return false;
  auto written = process::write_input(child_.stdin_fd(), text);
  // Both a failed write and a successful call that reports false come out as false.
  return written && *written;
}

void Running::close_input() { child_.close_stdin(); }

// Does one `poll` and at most one read per stream. True means "look again", not that something
// arrived, so callers check their own deadline.
bool Running::pump(Clock::time_point deadline) {
  pollfd fds[2];
  // `into[i]` belongs to `fds[i]`: a closed stream takes no slot, so standard error can be at
  // index 0.
  std::string* into[2];
  int n = 0;
  if (child_.stdout_fd() >= 0) {
    fds[n] = {child_.stdout_fd(), POLLIN, 0};
    into[n++] = &out_;
  }
  if (child_.stderr_fd() >= 0) {
    fds[n] = {child_.stderr_fd(), POLLIN, 0};
    into[n++] = &err_;
  }
  if (n == 0) return false;
  // Rounding up turns a remaining 0.4 ms into 1 ms; rounding down would give 0 and spin until the
  // deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  // The lower bound matters because a negative timeout makes `poll` wait forever.
  int ready = ::poll(fds, n, static_cast<int>(std::clamp<long long>(left.count(), 0, 1000)));
  if (ready <= 0) return true;
  char buffer[65536];
  for (int i = 0; i < n; ++i) {
    // Any event leads to a read, a hang-up included, since only the read shows the end of the
    // stream.
    if (fds[i].revents == 0) continue;
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      into[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      if (into[i] == &out_) child_.close_stdout();
      else child_.close_stderr();
    }
  }
  return true;
}

std::optional<std::string> Running::next_line(std::chrono::milliseconds within) {
  auto deadline = Clock::now() + within;
  for (;;) {
    // Buffered lines are looked for before the deadline or the stream's state, so they are still
    // returned after the child closed its output. With "a\nbc" read, the first call returns "a"
    // and sets `taken_` to 2; "bc" waits for its line feed.
    std::size_t feed = out_.find('\n', taken_);
    if (feed != std::string::npos) {
      std::string line = out_.substr(taken_, feed - taken_);
      taken_ = feed + 1;
      return line;
    }
    if (child_.stdout_fd() < 0 || Clock::now() >= deadline || !pump(deadline)) return std::nullopt;
  }
}

bool Running::wait_for_err(std::string_view text, std::chrono::milliseconds within) {
  auto deadline = Clock::now() + within;
  for (;;) {
    // Searches everything read so far and consumes nothing, so text that arrived before the call
    // counts.
    if (err_.find(text) != std::string::npos) return true;
    if (child_.stderr_fd() < 0 || Clock::now() >= deadline || !pump(deadline)) return false;
  }
}

void Running::signal(int signal) {
  // `kill` with pid 0 or -1 would reach a whole process group or more.
  if (child_.pid() > 0) ::kill(child_.pid(), signal);
}

Outcome Running::finish(std::chrono::milliseconds within) {
  Outcome outcome;
  if (!failure_.empty()) {
    outcome.failure = failure_;
    return outcome;
  }
  auto deadline = Clock::now() + within;
  // Output is drained before waiting, because a child blocked on a full pipe would never end. The
  // child's input is not closed here; a child that reads to its end needs `close_input` first.
  while (Clock::now() < deadline && pump(deadline)) {
  }
  auto ended = child_.wait_until(deadline);
  // The outer value tells whether waiting worked, the inner one whether the child has ended. After
  // a kill, `ended` is replaced, so the code below handles both paths.
  if (ended && !*ended) {
    outcome.timed_out = true;
    ended = child_.kill_and_reap();
  }
  if (!ended) {
    outcome.failure = ended.error().message();
  } else {
    take_exit(**ended, outcome);
  }
  outcome.out = out_;
  outcome.err = err_;
  return outcome;
}

Outcome Running::stop(int signal, std::chrono::milliseconds within) {
  this->signal(signal);
  return finish(within);
}

std::string mask_times(std::string_view text) { return replace_all(text, time_at, "<time>", true); }

std::string mask_correlations(std::string_view text) {
  return replace_all(text, correlation_at, "<correlation>", true);
}

std::string masked(std::string_view text) { return mask_correlations(mask_times(text)); }

void E2eTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-e2e-XXXXXX").string();
  // `mkdtemp` writes the final name into `pattern`; `dir_` is set only after success, and
  // `TearDown` removes nothing while it is empty.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  dir_ = pattern;
}

void E2eTest::TearDown() {
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::filesystem::path E2eTest::write_file(const std::string& name, const std::string& text) const {
  std::filesystem::path path = dir_ / name;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is flushed before a
  // child opens the file.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string E2eTest::read_file(const std::string& name) const { return file_text(dir_ / name); }

Outcome E2eTest::run(Invocation invocation) const {
  if (invocation.cwd.empty()) invocation.cwd = dir_;
  return run_program(program_, invocation);
}

Outcome E2eTest::run(std::vector<std::string> args, std::string stdin_text) const {
  return run(Invocation{std::move(args), std::move(stdin_text)});
}

Running E2eTest::start(Invocation invocation) const {
  if (invocation.cwd.empty()) invocation.cwd = dir_;
  return start_program(program_, invocation);
}

void E2eTest::expect_cases(const std::vector<Case>& cases) const {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    Outcome o = run(Invocation{c.args, c.stdin_text, c.env_set, c.env_unset});
    // Expectations rather than assertions: a failing row is reported with its arguments and the
    // later rows still run.
    EXPECT_EQ(o.failure, "") << "quillmere" << shown;
    EXPECT_FALSE(o.timed_out) << "quillmere" << shown;
    EXPECT_EQ(o.out, c.out) << "standard output of quillmere" << shown;
    EXPECT_EQ(o.err, c.err) << "standard error of quillmere" << shown;
    EXPECT_EQ(o.status, c.status) << "exit status of quillmere" << shown;
  }
}

std::vector<std::string> E2eTest::names_in(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code a missing directory gives an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / relative, error)) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory(error)) name += '/';
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void E2eTest::expect_names(const std::string& relative, std::vector<std::string> names) const {
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names_in(relative), names) << "the names in " << (relative.empty() ? "the test's directory" : relative);
}

bool E2eTest::exists(const std::string& name) const {
  std::error_code error;
  return std::filesystem::exists(dir_ / name, error);
}

bool E2eTest::holds_a_whole_line(const std::string& name, std::chrono::milliseconds within) const {
  return holds_within(
      [&] {
        // A missing file reads as empty, so waiting may begin before the other process has created
        // it.
        const std::string text = read_file(name);
        return text.find('\n') != std::string::npos;
      },
      within);
}

void LocalBusTest::SetUp() {
  // The base creates the directory that `write_file` needs.
  E2eTest::SetUp();
  write_file("bus.yaml", config_);
}

Invocation LocalBusTest::on_bus(std::vector<std::string> args, std::string stdin_text) const {
  args.insert(args.end(), {"--config", "bus.yaml"});
  // `cwd` stays empty, so `run` and `start` fill in the test's directory, where the relative
  // `bus.yaml` is found.
  return Invocation{std::move(args), std::move(stdin_text), {}, {"QUILLMERE_CONFIG", "QUILLMERE_TRANSPORT_DIR"}};
}

}  // namespace qm::e2e
