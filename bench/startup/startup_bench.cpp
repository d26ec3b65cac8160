// Start-up time: runs each verb that does no I/O beyond its arguments
// (`quillmere --version`, `quillmere schema list`) and the hello-world
// alternately (so all see the same machine state), output to /dev/null, and
// prints the median and mean wall time of each and each verb's ratio to the
// hello-world (goal: at most 1.2).
// Usage: qm_startup_bench [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

extern char** environ;

namespace {

double run_once(const char* program, const char* const* args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (const char* const* a = args; *a != nullptr; ++a) argv.push_back(const_cast<char*>(*a));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(program);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s exited with status %d\n", program, status);
    std::exit(2);
  }
  return seconds;
}

void report(const char* name, std::vector<double>& times, double& median) {
  std::sort(times.begin(), times.end());
  median = times[times.size() / 2];
  double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
  std::printf("%-22s median %7.1f us  mean %7.1f us\n", name, median * 1e6, mean * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
  static const char* const kVersion[] = {"--version", nullptr};
  static const char* const kSchemaList[] = {"schema", "list", nullptr};
  static const char* const kNothing[] = {nullptr};
  struct Verb {
    const char* name;
    const char* const* args;
    std::vector<double> times;
  };
  Verb verbs[] = {{"quillmere --version", kVersion, {}}, {"quillmere schema list", kSchemaList, {}}};
  for (int i = 0; i < 50; ++i) {  // warm the page cache
    for (Verb& verb : verbs) run_once(QM_PROGRAM, verb.args);
    run_once(QM_HELLO, kNothing);
  }
  std::vector<double> hello;
  for (int i = 0; i < runs; ++i) {
    for (Verb& verb : verbs) verb.times.push_back(run_once(QM_PROGRAM, verb.args));
    hello.push_back(run_once(QM_HELLO, kNothing));
  }
  double hello_median = 0;
  report("C++ hello-world", hello, hello_median);
  for (Verb& verb : verbs) {
    double median = 0;
    report(verb.name, verb.times, median);
    std::printf("  ratio to hello-world (median): %.2f (goal: at most 1.20)\n", median / hello_median);
  }
  return 0;
}
