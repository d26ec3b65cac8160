// Whole processes whose cost is counting a queue's records: `send` to a
// numbered queue and `next` on a plain queue whose default cursor stands a few
// records before the end, each against a log of 1 thousand and one of 1
// million records, the four alternated so all see the same machine state.
// Prints the median wall time of each and the 1e6 / 1e3 ratio of each verb
// (goals: numbered send at most 4, next near the end at most 2).
// Also `status` (which counts the records and walks the waiting ones) on a
// queue whose log holds one line of `long` MiB and a few bytes, so that the
// line is a little longer than a power of two: its time, the CPU time it
// spends outside the system, and its peak memory, a little more than the
// line's size where the line is joined at its own cost (0 MiB: not run).
// Usage: qm_counting_bench [runs=30] [work directory] [long=256]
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

// A bus with a numbered queue `tally` and a plain queue `jobs`, each log
// holding `records` records like those a numbered push writes; the default
// cursor of `jobs` stands `margin` records before its end.
std::string make_bus(const std::filesystem::path& root, const char* name, std::size_t records, std::size_t margin) {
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
  std::ofstream(dir / "bus" / "jobs-cursor.json") << records - margin;
  std::ofstream(dir / "bus.yaml") << "version: 1\ntransport:\n  kind: local\n  dir: " << (dir / "bus").string()
                                  << "\nqueues:\n  jobs: {}\n  tally:\n    numbered: true\n";
  return (dir / "bus.yaml").string();
}

// A bus whose queue `jobs` holds one line of `bytes` bytes (line feed included).
std::string make_long_line_bus(const std::filesystem::path& root, std::size_t bytes) {
  const std::filesystem::path dir = root / "long";
  std::filesystem::create_directories(dir / "bus");
  std::ofstream log(dir / "bus" / "jobs.jsonl", std::ios::binary);
  const std::string block(1 << 20, 'x');
  for (std::size_t left = bytes - 1; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    log.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  log << '\n';
  std::ofstream(dir / "bus.yaml") << "version: 1\ntransport:\n  kind: local\n  dir: " << (dir / "bus").string()
                                  << "\nqueues:\n  jobs: {}\n";
  return (dir / "bus.yaml").string();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::filesystem::path root =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "qm_counting_bench";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  // Every `next` takes one record, so the cursor stays near the end.
  const std::size_t margin = static_cast<std::size_t>(runs) + 10;
  const std::size_t long_mib = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 256;
  const std::size_t long_bytes = (long_mib << 20) + 52;
  const std::string small = make_bus(root, "small", 1000, margin);
  const std::string large = make_bus(root, "large", 1000000, margin);
  const std::string record = (root / "record.json").string();
  std::ofstream(record) << "{\"n\":1}\n";

  const std::vector<std::string> send_small = {QM_PROGRAM, "send", "tally", "--config", small};
  const std::vector<std::string> send_large = {QM_PROGRAM, "send", "tally", "--config", large};
  const std::vector<std::string> next_small = {QM_PROGRAM, "next", "jobs", "--config", small};
  const std::vector<std::string> next_large = {QM_PROGRAM, "next", "jobs", "--config", large};
  const std::vector<std::string> status_long = {QM_PROGRAM, "status", "jobs", "--config",
                                                long_mib > 0 ? make_long_line_bus(root, long_bytes) : ""};
  std::vector<double> ss, sl, ns, nl, lw, lu;
  long long_peak_kib = 0;
  for (int i = 0; i < runs; ++i) {
    ss.push_back(run_once(send_small, record.c_str()));
    sl.push_back(run_once(send_large, record.c_str()));
    ns.push_back(run_once(next_small, "/dev/null"));
    nl.push_back(run_once(next_large, "/dev/null"));
    if (long_mib > 0) {
      const qm::bench::TimedRun run = qm::bench::spawn_and_time(status_long, {.in = "/dev/null"});
      if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        std::fprintf(stderr, "status on the long line exited with status %d\n", run.status);
        return 2;
      }
      lw.push_back(run.seconds);
      lu.push_back(run.user_seconds);
      long_peak_kib = std::max(long_peak_kib, run.peak_kib);
    }
  }
  const double mss = median(ss), msl = median(sl), mns = median(ns), mnl = median(nl);
  std::printf("send, numbered, 1e3 records      median %8.3f ms\n", mss * 1e3);
  std::printf("send, numbered, 1e6 records      median %8.3f ms\n", msl * 1e3);
  std::printf("numbered send 1e6 / 1e3          %.2f (goal <= 4)\n", msl / mss);
  std::printf("next near the end, 1e3 records   median %8.3f ms\n", mns * 1e3);
  std::printf("next near the end, 1e6 records   median %8.3f ms\n", mnl * 1e3);
  std::printf("next near the end 1e6 / 1e3      %.2f (goal <= 2)\n", mnl / mns);
  if (long_mib > 0) {
    const std::string label = "status, one line of " + std::to_string(long_mib) + " MiB + 52";
    std::printf("%-33s median %8.3f ms, user %8.3f ms, peak %.1f MiB (%.2f x the line)\n", label.c_str(),
                median(lw) * 1e3, median(lu) * 1e3, long_peak_kib / 1024.0,
                long_peak_kib * 1024.0 / static_cast<double>(long_bytes));
  }
  std::filesystem::remove_all(root);
  return 0;
}
