// `send` and `next` as whole processes on a queue with state (hold_pending and
// a projection) with 1 thousand records waiting and with 100 thousand, all
// four alternated so they see the same machine state. Each send adds one
// waiting record and each next claims one, so the sizes hold. Prints the
// median wall time of each and the 1e5 / 1e3 ratio (goal: at most 6).
// Usage: qm_state_bench [runs=30] [work directory] [program] [other program]
// A program given runs instead of this build's; a second one runs beside the
// first over buses of its own, alternated with it, for a before-and-after
// comparison on the same machine state.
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
std::string make_bus(const std::string& program, const fs::path& root, const std::string& name,
                     std::size_t waiting) {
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
  run_once({program, "status", "jobs", "--config", config}, "/dev/null");
  if (!fs::exists(dir / "bus" / "jobs.state")) {
    std::fprintf(stderr, "the first status wrote no projection under %s\n", dir.c_str());
    std::exit(2);
  }
  return config;
}

// One program's four measures, on buses of its own.
struct Program {
  std::string path;
  std::vector<std::string> send_small, send_large, next_small, next_large;
  std::vector<double> ss, sl, ns, nl;

  Program(std::string program, const fs::path& root, const std::string& tag) : path(std::move(program)) {
    const std::string small = make_bus(path, root, tag + "small", 1000);
    const std::string large = make_bus(path, root, tag + "large", 100000);
    send_small = {path, "send", "jobs", "--config", small};
    send_large = {path, "send", "jobs", "--config", large};
    next_small = {path, "next", "jobs", "--config", small};
    next_large = {path, "next", "jobs", "--config", large};
  }

  void run(const std::string& record) {
    ss.push_back(run_once(send_small, record.c_str()));
    sl.push_back(run_once(send_large, record.c_str()));
    ns.push_back(run_once(next_small, "/dev/null"));
    nl.push_back(run_once(next_large, "/dev/null"));
  }

  void print() const {
    const double mss = median(ss), msl = median(sl), mns = median(ns), mnl = median(nl);
    std::printf("%s\n", path.c_str());
    std::printf("send, 1e3 waiting   median %9.3f ms\n", mss * 1e3);
    std::printf("send, 1e5 waiting   median %9.3f ms\n", msl * 1e3);
    std::printf("next, 1e3 waiting   median %9.3f ms\n", mns * 1e3);
    std::printf("next, 1e5 waiting   median %9.3f ms\n", mnl * 1e3);
    std::printf("ratio 1e5 / 1e3: send %.2f, next %.2f (goal <= 6)\n", msl / mss, mnl / mns);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "qm_state_bench";
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<Program> programs;
  programs.emplace_back(argc > 3 ? argv[3] : QM_PROGRAM, root, "a-");
  if (argc > 4) programs.emplace_back(argv[4], root, "b-");
  const std::string record = (root / "record.json").string();
  std::ofstream(record) << R"({"task":"build","node":"node-1","ok":true,"note":"caf\u00e9 \"x\""})" << '\n';

  for (int i = 0; i < runs; ++i) {
    for (Program& program : programs) program.run(record);
  }
  for (const Program& program : programs) program.print();
  fs::remove_all(root);
  return 0;
}
