// Benchmark: pushes and claims per second on a local queue with state whose
// log already holds a thousand records, and one whose log holds a million,
// both in one run. Goal: the two rates within 20% of each other.
// Usage: qm_queue_bench [operations per run] [runs]
// The projection holds the waiting records, so an operation costs in
// proportion to how many wait (up to the operations per run here), never to
// the length of the log.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/queue/queue.h"
#include "core/transport/local.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/reader.h"

namespace {

using namespace qm;

// A log of `count` records: records queued and then claimed, so the state
// stays small while the log grows, and a handful left waiting.
bool fill_log(const std::string& path, long count) {
  auto file = fs::File::open(path, fs::OpenOptions::write_truncate());
  if (!file) return false;
  std::string chunk;
  long id = 0;
  for (long i = 0; i < count; ++i) {
    bool claim = i % 2 == 1 && i + 10 < count;
    chunk += fmt::format(R"({{"event":"{}","id":{},"task":"build","node":"node-{}","ok":true}})"
                         "\n",
                         claim ? "claimed" : "queued", claim ? id - 1 : id, id % 97);
    if (!claim) ++id;
    if (chunk.size() > (1 << 20) || i + 1 == count) {
      if (!file->write_all(chunk)) return false;
      chunk.clear();
    }
  }
  return true;
}

queue::DeclaredQueue declared(std::string_view name) {
  queue::DeclaredQueue declared{transport::QueueName::literal(name)};
  declared.policy.projection = transport::DocumentName::literal(std::string(name) + ".state");
  return declared;
}

[[noreturn]] void fail(std::string_view what, const std::string& why) {
  fmt::print(stderr, "{} failed: {}\n", what, why);
  std::exit(1);
}

struct Rates {
  double pushes = 0;
  double claims = 0;
  double reads = 0;
};

double per_second(long count, std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(count) / took.count();
}

// Best of `runs`: `ops` pushes, then `ops` claims, then `ops` one-record
// reads at the start of the log.
Rates measure(queue::RawQueue& q, long ops, int runs) {
  json::Value record = json::parse(R"({"task":"build","node":"node-1","ok":true})").value();
  Rates best;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < ops; ++i) {
      if (auto pushed = q.push(record); !pushed) fail("push", pushed.error().message());
    }
    best.pushes = std::max(best.pushes, per_second(ops, start));
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < ops; ++i) {
      auto claimed = q.claim(transport::ConsumerName::DEFAULT);
      if (!claimed) fail("claim", claimed.error().message());
      if (!*claimed) fail("claim", "nothing to claim");
    }
    best.claims = std::max(best.claims, per_second(ops, start));
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < ops; ++i) {
      auto read = q.transport().read(q.name(), std::nullopt, 1);
      if (!read || read->records.size() != 1) fail("read", read ? "no record" : read.error().message());
    }
    best.reads = std::max(best.reads, per_second(ops, start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long ops = argc > 1 ? std::atol(argv[1]) : 500;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  fs::TempDir dir;
  if (dir.path().empty()) return 1;
  if (!fill_log(dir / "small.jsonl", 1'000) || !fill_log(dir / "large.jsonl", 1'000'000)) {
    fmt::print(stderr, "cannot write the logs under {}\n", dir.path());
    return 1;
  }
  auto transport = std::make_shared<transport::LocalTransport>(dir.path(), Env::system());
  queue::RawQueue small(declared("small"), transport, nullptr);
  queue::RawQueue large(declared("large"), transport, nullptr);
  // The first load folds each log whole and writes its projection; what is
  // measured is every operation after that.
  for (queue::RawQueue* q : {&small, &large}) {
    if (auto state = q->refresh_state(); !state) fail("the first fold", state.error().message());
  }
  // Interleave the two so both see the same machine state.
  Rates a, b;
  for (int round = 0; round < 3; ++round) {
    Rates s = measure(small, ops, runs);
    Rates l = measure(large, ops, runs);
    a = {std::max(a.pushes, s.pushes), std::max(a.claims, s.claims), std::max(a.reads, s.reads)};
    b = {std::max(b.pushes, l.pushes), std::max(b.claims, l.claims), std::max(b.reads, l.reads)};
  }
  fmt::print("pushes/s with 1e3 records in the log: {:.0f}\n", a.pushes);
  fmt::print("pushes/s with 1e6 records in the log: {:.0f}\n", b.pushes);
  fmt::print("claims/s with 1e3 records in the log: {:.0f}\n", a.claims);
  fmt::print("claims/s with 1e6 records in the log: {:.0f}\n", b.claims);
  fmt::print("one-record reads/s at the start, 1e3: {:.0f}\n", a.reads);
  fmt::print("one-record reads/s at the start, 1e6: {:.0f}\n", b.reads);
  fmt::print("ratio pushes (1e6 / 1e3): {:.3f}, claims: {:.3f} (goal: within 20%)\n", b.pushes / a.pushes,
             b.claims / a.claims);
  return 0;
}
