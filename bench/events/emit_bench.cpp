// Benchmark: `quillmere events emit` into a long stream file, which counts
// every line feed of the file under its lock, against the same emit into an
// empty file and against `wc -l` counting the same file, in one run.
// Usage: qm_events_emit_bench [megabytes=1100] [runs=11]
#include <fmt/core.h>

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace {

// Wall time of one run of `argv`, standard input from /dev/null (a payload
// file is given with --file), standard output to /dev/null.
double run_seconds(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "{} failed\n", argv[0]);
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("qm-emit-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string long_stream = (dir / "long.jsonl").string();
  const std::string empty_stream = (dir / "empty.jsonl").string();
  const std::string payload = (dir / "payload.json").string();
  {
    std::ofstream(payload) << R"({"exit":0,"summary":"compiled 12 units"})";
    std::string block;
    for (int i = 0; block.size() < (1 << 20); ++i) {
      block += fmt::format(
          R"({{"v":1,"ts":"2026-12-15T05:52:{:02}.{:03}Z","stream":"producer-{}","seq":{},"source":"grove",)"
          R"("kind":"step-finished","labels":{{"run_id":"run-42","round":3}},"payload":{{"exit":0}},"artifacts":[]}})"
          "\n",
          i % 60, i % 1000, i % 7, i + 1);
    }
    std::ofstream out(long_stream, std::ios::binary);
    for (std::size_t written = 0; written < (megabytes << 20); written += block.size()) out << block;
  }
  const double size_mb = std::filesystem::file_size(long_stream) / 1e6;

  auto emit = [&](const std::string& stream) {
    return std::vector<std::string>{QM_PROGRAM, "events", "emit", stream, "--kind", "step-finished",
                                    "--stream",  "bench",  "--file", payload};
  };
  // Warm the page cache, then alternate the three so load changes hit all alike.
  run_seconds({"wc", "-l", long_stream});
  std::vector<double> into_long, into_empty, wc;
  for (int i = 0; i < runs; ++i) {
    std::filesystem::remove(empty_stream);
    into_empty.push_back(run_seconds(emit(empty_stream)));
    into_long.push_back(run_seconds(emit(long_stream)));
    wc.push_back(run_seconds({"wc", "-l", long_stream}));
  }
  const double l = median(into_long), e = median(into_empty), w = median(wc);
  fmt::print("stream of {:.0f} MB, medians of {} runs\n", size_mb, runs);
  fmt::print("emit into the long stream: {:.3f} s ({:.1f} GB/s of counting beyond the empty emit)\n", l,
             size_mb / 1000 / std::max(l - e, 1e-6));
  fmt::print("emit into an empty stream: {:.3f} s\n", e);
  fmt::print("wc -l of the long stream:  {:.3f} s\n", w);
  fmt::print("ratio long emit / wc -l: {:.2f}   (goal: long emit at most 0.15 s for 1.1 GB)\n", l / w);
  std::filesystem::remove_all(dir);
  return 0;
}
