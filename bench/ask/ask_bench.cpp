// `ask --timeout 0` as a whole process: a new question raised on a question
// queue whose log already holds 1 thousand questions, then one holding
// 1 million, alternated so both see the same machine state. Every question in
// the logs was claimed and answered (its reply is on the answers queue), so
// the queue's state stays small while its history grows. Beside it the same
// for listening again (`ask --correlation` for an answered question) and for
// `reply --correlation` to the question the run before raised. Prints the
// median wall time and the largest peak resident memory of each, and the
// ratios of the 1e6 to the 1e3 queue (goal for `ask`: time at most 10x, peak
// memory at most 2x).
// Usage: qm_ask_bench [runs] [work directory] [program to run instead of the built one]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "bench/support/process_timer.h"

namespace {

using qm::bench::median;

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  std::string err;  // standard error, for the correlation a new ask printed
};

Run run_once(const std::vector<std::string>& args, const std::string& stdin_path, const std::string& err_path,
             int expected_status) {
  const qm::bench::TimedRun timed = qm::bench::spawn_and_time(args, {.in = stdin_path, .err = err_path});
  const int status = timed.status;
  Run run;
  run.seconds = timed.seconds;
  run.peak_kib = timed.peak_kib;
  std::ifstream in(err_path);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) {
    std::fprintf(stderr, "%s %s exited with status %d, not %d: %s\n", args[0].c_str(), args[1].c_str(), status,
                 expected_status, run.err.c_str());
    std::exit(2);
  }
  return run;
}

std::string correlation_for(std::size_t i) {
  char text[40];
  std::snprintf(text, sizeof text, "c-%016llx%016llx", static_cast<unsigned long long>(i * 0x9e3779b97f4a7c15ULL), static_cast<unsigned long long>(i + 1));
  return text;
}

// A bus directory whose question queue `asks` (holding pending records, with
// a projection) holds `questions` questions, each queued and claimed, and
// whose plain answers queue `replies` holds a reply to each.
std::string make_bus(const std::filesystem::path& root, const char* name, std::size_t questions) {
  const std::filesystem::path dir = root / name;
  std::filesystem::create_directories(dir / "bus");
  std::ofstream asks(dir / "bus" / "asks.jsonl", std::ios::binary);
  std::ofstream replies(dir / "bus" / "replies.jsonl", std::ios::binary);
  for (std::size_t i = 0; i < questions; ++i) {
    const std::string c = correlation_for(i);
    const std::string body = "\"id\":" + std::to_string(i) + ",\"task\":\"summarise report " + std::to_string(i) +
                             "\",\"blocking\":false,\"asker\":\"planner\",\"correlation\":\"" + c + "\"}\n";
    asks << "{\"event\":\"queued\"," << body << "{\"event\":\"claimed\"," << body;
    replies << "{\"summary\":\"done " << i << "\",\"correlation\":\"" << c << "\"}\n";
  }
  std::ofstream(dir / "bus.yaml") << "version: 1\ntransport:\n  kind: local\n  dir: " << (dir / "bus").string()
                                  << "\nqueues:\n  asks:\n    policy:\n      hold_pending: true\n"
                                     "      projection: asks.state\n    answers: replies\n  replies: {}\n";
  return (dir / "bus.yaml").string();
}

struct Series {
  std::vector<double> seconds;
  long peak_kib = 0;
  void add(const Run& run) {
    seconds.push_back(run.seconds);
    peak_kib = std::max(peak_kib, run.peak_kib);
  }
};

// The correlation a new ask wrote on standard error ("correlation: c-...").
std::string printed_correlation(const std::string& err) {
  const std::string tag = "correlation: ";
  const std::size_t at = err.find(tag);
  if (at == std::string::npos) return {};
  return err.substr(at + tag.size(), err.find('\n', at) - at - tag.size());
}

void report(const char* what, const Series& small, const Series& large, const char* goal) {
  const double ms = median(small.seconds), ml = median(large.seconds);
  std::printf("%-22s 1e3: %8.2f ms %7.1f MB   1e6: %8.2f ms %7.1f MB   1e6/1e3: time %6.2fx, peak %5.2fx%s\n", what,
              ms * 1e3, small.peak_kib / 1024.0, ml * 1e3, large.peak_kib / 1024.0, ml / ms,
              double(large.peak_kib) / double(small.peak_kib), goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  const std::filesystem::path root =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "qm_ask_bench";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string configs[2] = {make_bus(root, "small", 1000), make_bus(root, "large", 1000000)};
  const std::string question = (root / "question.json").string();
  std::ofstream(question) << "{\"task\":\"summarise the bench\"}\n";
  const std::string answer = (root / "answer.json").string();
  std::ofstream(answer) << "{\"summary\":\"benched\"}\n";
  const std::string err = (root / "stderr").string();
  const std::string program = argc > 3 ? argv[3] : QM_PROGRAM;
  const std::string answered[2] = {correlation_for(500), correlation_for(500000)};

  auto ask = [&](int size) {
    return std::vector<std::string>{program, "ask", "asks", "--timeout", "0", "--config", configs[size]};
  };
  auto listen = [&](int size) {
    return std::vector<std::string>{program, "ask",    "asks",          "--correlation", answered[size],
                                    "--timeout", "0",     "--config",      configs[size]};
  };
  auto reply = [&](int size, const std::string& correlation) {
    return std::vector<std::string>{program, "reply", "asks", "--correlation", correlation, "--config", configs[size]};
  };
  // Not timed: the first operation on each queue folds its log into the projection.
  for (int size : {0, 1}) (void)run_once(ask(size), question, err, 1);

  Series asks[2], listens[2], replies[2];
  for (int i = 0; i < runs; ++i) {
    for (int size : {0, 1}) {
      const Run raised = run_once(ask(size), question, err, 1);
      asks[size].add(raised);
      listens[size].add(run_once(listen(size), question, err, 0));
      replies[size].add(run_once(reply(size, printed_correlation(raised.err)), answer, err, 0));
    }
  }
  report("ask --timeout 0", asks[0], asks[1], "  (goal: time <= 10x, peak <= 2x)");
  report("ask --correlation", listens[0], listens[1], "");
  report("reply --correlation", replies[0], replies[1], "");
  std::filesystem::remove_all(root);
  return 0;
}
