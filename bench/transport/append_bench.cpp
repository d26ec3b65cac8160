// Benchmark: appends per second of one process to a local queue holding a
// thousand existing records and to one holding a million. Goal: within 10% of
// each other. Usage: qm_transport_append_bench [appends per run] [runs]
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/transport/local.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace {

using namespace qm;

// A log of `count` records of the size queues carry, written directly.
bool fill_log(const std::string& path, long count) {
  auto file = fs::File::open(path, fs::OpenOptions::write_truncate());
  if (!file) return false;
  std::string chunk;
  for (long i = 0; i < count; ++i) {
    chunk += fmt::format(R"({{"event":"pushed","id":{},"record":{{"task":"build","node":"node-{}","ok":true}}}})"
                         "\n",
                         i + 1, i % 97);
    if (chunk.size() > (1 << 20) || i + 1 == count) {
      if (!file->write_all(chunk)) return false;
      chunk.clear();
    }
  }
  return true;
}

// Appends per second over `appends` appends, best of `runs`.
double measure(transport::LocalTransport& t, const transport::QueueName& queue, long appends, int runs) {
  std::string record =
      R"({"event":"pushed","id":0,"record":{"task":"build","node":"node-1","ok":true}})";
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < appends; ++i) {
      if (!t.append(queue, record)) {
        fmt::print(stderr, "append failed\n");
        std::exit(1);
      }
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(appends) / took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long appends = argc > 1 ? std::atol(argv[1]) : 20'000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  fs::TempDir dir;
  if (dir.path().empty()) return 1;
  transport::LocalTransport t(dir.path(), Env::system());
  auto small = transport::QueueName::literal("small");
  auto large = transport::QueueName::literal("large");
  if (!fill_log(dir / "small.jsonl", 1'000) || !fill_log(dir / "large.jsonl", 1'000'000)) {
    fmt::print(stderr, "cannot write the logs under {}\n", dir.path());
    return 1;
  }
  // Interleave the two so both see the same machine state.
  std::vector<double> at_thousand, at_million;
  for (int round = 0; round < 3; ++round) {
    at_thousand.push_back(measure(t, small, appends, runs));
    at_million.push_back(measure(t, large, appends, runs));
  }
  double a = *std::max_element(at_thousand.begin(), at_thousand.end());
  double b = *std::max_element(at_million.begin(), at_million.end());
  fmt::print("appends/s with 1e3 existing records: {:.0f}\n", a);
  fmt::print("appends/s with 1e6 existing records: {:.0f}\n", b);
  fmt::print("ratio (1e6 / 1e3): {:.3f} (goal: within 10%)\n", b / a);
  return 0;
}
