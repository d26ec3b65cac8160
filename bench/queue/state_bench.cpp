// `send` and `next` as whole processes on a queue with state (hold_pending and
// a projection) with 1 thousand records waiting and with 100 thousand, all
// four alternated so they see the same machine state. Each send adds one
// waiting record and each next claims one, so the sizes hold. Prints the
// median wall time of each and the 1e5 / 1e3 ratio (goal: at most 6).
// Usage: qm_state_bench [runs=30] [work directory]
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

using qm::bench::run_once;
using qm::bench::median;

namespace fs = std::filesystem;

// A bus whose queue `jobs` holds pending records and keeps the projection
// `jobs.state`, with `waiting` queued records in its log; a first `status`
// folds them and writes the projection, so every measured run loads it.
std::string make_bus(const fs::path& root, const char* name, std::size_t waiting) {
  const fs::path dir = root / name;
  fs::create_directories(dir / "bus");
  {
    std::ofstream log(dir / "bus" / "jobs.jsonl", std::ios::binary);
    for (std::size_t i = 0; i < waiting; ++i) {
      log << R"({"event":"queued","id":)" << i << R"(,"task":"build","node":"node-)" << i % 97
          << R"(","ok":true,"note":"caf\u00e9 \"x\""})" << '\n';
    }
  }
  std::ofstream(dir / "bus.yaml") << "version: 1\ntransport:\n  kind: local\n  dir: " << (dir / "bus").string()
                                  << "\nqueues:\n  jobs:\n    policy:\n      hold_pending: true\n"
                                     "      projection: jobs.state\n";
  const std::string config = (dir / "bus.yaml").string();
  run_once({QM_PROGRAM, "status", "jobs", "--config", config}, "/dev/null");
  if (!fs::exists(dir / "bus" / "jobs.state")) {
    std::fprintf(stderr, "the first status wrote no projection under %s\n", dir.c_str());
    std::exit(2);
  }
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "qm_state_bench";
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string small = make_bus(root, "small", 1000);
  const std::string large = make_bus(root, "large", 100000);
  const std::string record = (root / "record.json").string();
  std::ofstream(record) << R"({"task":"build","node":"node-1","ok":true,"note":"caf\u00e9 \"x\""})" << '\n';

  const std::vector<std::string> send_small = {QM_PROGRAM, "send", "jobs", "--config", small};
  const std::vector<std::string> send_large = {QM_PROGRAM, "send", "jobs", "--config", large};
  const std::vector<std::string> next_small = {QM_PROGRAM, "next", "jobs", "--config", small};
  const std::vector<std::string> next_large = {QM_PROGRAM, "next", "jobs", "--config", large};
  std::vector<double> ss, sl, ns, nl;
  for (int i = 0; i < runs; ++i) {
    ss.push_back(run_once(send_small, record.c_str()));
    sl.push_back(run_once(send_large, record.c_str()));
    ns.push_back(run_once(next_small, "/dev/null"));
    nl.push_back(run_once(next_large, "/dev/null"));
  }
  const double mss = median(ss), msl = median(sl), mns = median(ns), mnl = median(nl);
  std::printf("send, 1e3 waiting   median %9.3f ms\n", mss * 1e3);
  std::printf("send, 1e5 waiting   median %9.3f ms\n", msl * 1e3);
  std::printf("next, 1e3 waiting   median %9.3f ms\n", mns * 1e3);
  std::printf("next, 1e5 waiting   median %9.3f ms\n", mnl * 1e3);
  std::printf("ratio 1e5 / 1e3: send %.2f, next %.2f (goal <= 6)\n", msl / mss, mnl / mns);
  fs::remove_all(root);
  return 0;
}
