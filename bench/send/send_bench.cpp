// `send` as a whole process: one record sent to a plain queue whose log
// already holds 1 thousand records, then one holding 1 million, alternated
// with a C++ hello-world so all see the same machine state; then the same to
// a numbered queue, whose push counts the records before it. Prints the
// median wall time of each and the ratios to the hello-world (goal for the
// plain queue: at most 2, and the two queue sizes within 20% of each other).
// Usage: qm_send_bench [runs] [work directory]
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

// A bus directory with a plain queue `jobs` and a numbered queue `tally`,
// each log holding `records` records ("{"id":N,"n":N}" lines).
std::string make_bus(const std::filesystem::path& root, const char* name, std::size_t records) {
  const std::filesystem::path dir = root / name;
  std::filesystem::create_directories(dir / "bus");
  for (const char* queue : {"jobs.jsonl", "tally.jsonl"}) {
    std::ofstream log(dir / "bus" / queue, std::ios::binary);
    std::string line;
    for (std::size_t i = 0; i < records; ++i) {
      line = "{\"id\":" + std::to_string(i) + ",\"n\":" + std::to_string(i) + "}\n";
      log << line;
    }
  }
  std::ofstream(dir / "bus.yaml") << "version: 1\ntransport:\n  kind: local\n  dir: " << (dir / "bus").string()
                                  << "\nqueues:\n  jobs: {}\n  tally:\n    numbered: true\n";
  return (dir / "bus.yaml").string();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::filesystem::path root =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "qm_send_bench";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string small = make_bus(root, "small", 1000);
  const std::string large = make_bus(root, "large", 1000000);
  const std::string record = (root / "record.json").string();
  std::ofstream(record) << "{\"n\":1}\n";

  const std::vector<std::string> hello = {QM_HELLO};
  const std::vector<std::string> send_small = {QM_PROGRAM, "send", "jobs", "--config", small};
  const std::vector<std::string> send_large = {QM_PROGRAM, "send", "jobs", "--config", large};
  const std::vector<std::string> tally_small = {QM_PROGRAM, "send", "tally", "--config", small};
  const std::vector<std::string> tally_large = {QM_PROGRAM, "send", "tally", "--config", large};
  std::vector<double> h, s, l, ts, tl;
  for (int i = 0; i < runs; ++i) {
    h.push_back(run_once(hello, record.c_str()));
    s.push_back(run_once(send_small, record.c_str()));
    l.push_back(run_once(send_large, record.c_str()));
    ts.push_back(run_once(tally_small, record.c_str()));
    tl.push_back(run_once(tally_large, record.c_str()));
  }
  const double mh = median(h), ms = median(s), ml = median(l), mts = median(ts), mtl = median(tl);
  std::printf("hello-world                  median %8.3f ms\n", mh * 1e3);
  std::printf("send, plain, 1e3 records     median %8.3f ms  %.2fx hello-world (goal <= 2)\n", ms * 1e3, ms / mh);
  std::printf("send, plain, 1e6 records     median %8.3f ms  %.2fx hello-world (goal <= 2)\n", ml * 1e3, ml / mh);
  std::printf("plain 1e6 / 1e3 records      %.2f (goal within 0.8 .. 1.2)\n", ml / ms);
  std::printf("send, numbered, 1e3 records  median %8.3f ms  %.2fx hello-world\n", mts * 1e3, mts / mh);
  std::printf("send, numbered, 1e6 records  median %8.3f ms  %.2fx hello-world\n", mtl * 1e3, mtl / mh);
  std::filesystem::remove_all(root);
  return 0;
}
