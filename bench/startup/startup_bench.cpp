// Start-up time: runs each verb that does no I/O beyond its arguments
// (`quillmere --version`, `quillmere schema list`) and the hello-world
// alternately (so all see the same machine state), output to /dev/null, and
// prints the median and mean wall time of each and each verb's ratio to the
// hello-world (goal: at most 1.2).
// Usage: qm_startup_bench [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "bench/support/process_timer.h"

namespace {

using qm::bench::run_once;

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
