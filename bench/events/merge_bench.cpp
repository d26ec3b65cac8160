// Benchmark: `quillmere events merge` of four stream files of 250k envelopes
// each, side by side with `jq -c -s 'sort_by(.ts)|.[]'` and `LC_ALL=C sort -m`
// on the same files (each file is already in time order, and every line
// starts with the same `{"v":1,"ts":"`, so sort -m of whole lines is the
// floor of a merge by time). Reports wall time, envelopes per second and peak
// memory of each, as /usr/bin/time -v measures them (merge and sort -m by
// their median of several alternated runs), then merge's time as a multiple
// of sort -m's and its peak memory as a multiple of the input.
// Usage: qm_events_merge_bench [envelopes per file=250000] [runs=5]
#include <fmt/core.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kFiles = 4;

// Writes one stream file. Time stamps interleave across files so the merge has
// real work to do; labels and payloads are the size real producers write.
void write_stream(const std::filesystem::path& path, int file_index, long count) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  const char* sources[] = {"grove", "vane", "sluice"};
  for (long i = 0; i < count; ++i) {
    const long ms = i * kFiles + (file_index * 7 + i * 13) % kFiles;  // near-sorted, with local disorder
    const long s = ms / 1000;
    line = fmt::format(
        R"({{"v":1,"ts":"2026-12-15T{:02}:{:02}:{:02}.{:03}Z","stream":"producer-{}","seq":{},"source":"{}",)"
        R"("kind":"step-finished","labels":{{"run_id":"run-42","round":{},"node":"node-{}","step":"build"}},)"
        R"("payload":{{"exit":0,"summary":"compiled {} units in {} ms","ok":true}},"artifacts":[]}})"
        "\n",
        (s / 3600) % 24, (s / 60) % 60, s % 60, ms % 1000, file_index, i + 1, sources[i % 3], i / 100, i % 17,
        i % 500, i % 9000);
    out << line;
  }
}

struct Measured {
  double seconds = 0;
  long max_rss_kb = 0;
  int status = -1;
  std::uintmax_t output_bytes = 0;
};

// "h:mm:ss" or "m:ss.ss" as /usr/bin/time -v prints the elapsed time.
double parse_elapsed(const std::string& text) {
  double total = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    total = total * 60 + std::strtod(text.substr(start, colon - start).c_str(), nullptr);
    if (colon == std::string::npos) return total;
    start = colon + 1;
  }
}

Measured run_timed(std::vector<std::string> argv, const std::filesystem::path& out_path,
                   const std::filesystem::path& time_path) {
  argv.insert(argv.begin(), {"/usr/bin/time", "-v", "-o", time_path.string()});
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Measured m;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return m;
  }
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  m.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;

  std::ifstream report(time_path);
  std::string line;
  while (std::getline(report, line)) {
    const std::string elapsed = "Elapsed (wall clock) time (h:mm:ss or m:ss): ";
    const std::string rss = "Maximum resident set size (kbytes): ";
    if (auto at = line.find(elapsed); at != std::string::npos) m.seconds = parse_elapsed(line.substr(at + elapsed.size()));
    if (auto at = line.find(rss); at != std::string::npos) m.max_rss_kb = std::atol(line.c_str() + at + rss.size());
  }
  std::error_code ec;
  m.output_bytes = std::filesystem::file_size(out_path, ec);
  return m;
}

// The run of median wall time; its peak memory is the largest of all runs and
// its status the first failure, if any.
Measured median_run(std::vector<Measured> all) {
  std::sort(all.begin(), all.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  Measured m = all[all.size() / 2];
  for (const Measured& r : all) {
    m.max_rss_kb = std::max(m.max_rss_kb, r.max_rss_kb);
    if (r.status != 0 && m.status == 0) m.status = r.status;
  }
  return m;
}

void report(const char* name, const Measured& m, long envelopes) {
  fmt::print("{:<22} exit {:>2}  {:>8.2f} s  {:>12.0f} envelopes/s  peak {:>8.1f} MiB  output {:>8.1f} MiB\n", name,
             m.status, m.seconds, m.seconds > 0 ? envelopes / m.seconds : 0.0, m.max_rss_kb / 1024.0,
             m.output_bytes / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  const long per_file = argc > 1 ? std::atol(argv[1]) : 250000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("qm-merge-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (int f = 0; f < kFiles; ++f) {
    files.push_back((dir / fmt::format("stream-{}.jsonl", f)).string());
    write_stream(files.back(), f, per_file);
  }
  const long envelopes = per_file * kFiles;
  fmt::print("{} files of {} envelopes ({:.1f} MiB in all)\n", kFiles, per_file,
             [&] {
               std::uintmax_t total = 0;
               for (const auto& f : files) total += std::filesystem::file_size(f);
               return total / 1048576.0;
             }());

  std::vector<std::string> merge = {QM_PROGRAM, "events", "merge"};
  merge.insert(merge.end(), files.begin(), files.end());
  std::vector<std::string> jq = {"jq", "-c", "-s", "sort_by(.ts)|.[]"};
  jq.insert(jq.end(), files.begin(), files.end());

  std::vector<std::string> sort_m = {"env", "LC_ALL=C", "sort", "-m"};
  sort_m.insert(sort_m.end(), files.begin(), files.end());

  // Merge and sort -m alternate, so a change in the machine's load hits both
  // alike; each is reported by its median run. jq, far slower, runs once.
  std::vector<Measured> merge_runs, sort_runs;
  for (int i = 0; i < runs; ++i) {
    merge_runs.push_back(run_timed(merge, dir / "merge.out", dir / "merge.time"));
    sort_runs.push_back(run_timed(sort_m, dir / "sort.out", dir / "sort.time"));
  }
  const Measured ours = median_run(merge_runs);
  const Measured floor = median_run(sort_runs);
  const Measured theirs = run_timed(jq, dir / "jq.out", dir / "jq.time");
  fmt::print("medians of {} runs (jq: one run)\n", runs);
  report("quillmere events merge", ours, envelopes);
  report("LC_ALL=C sort -m", floor, envelopes);
  report("jq sort_by(.ts)", theirs, envelopes);
  std::uintmax_t input = 0;
  for (const auto& f : files) input += std::filesystem::file_size(f);
  if (ours.seconds > 0 && theirs.seconds > 0) fmt::print("speed-up over jq: {:.1f}x\n", theirs.seconds / ours.seconds);
  if (ours.seconds > 0 && floor.seconds > 0) {
    fmt::print("time merge / sort -m: {:.2f} (goal: at most 4)\n", ours.seconds / floor.seconds);
  }
  fmt::print("peak memory merge / input: {:.2f} (goal: at most 2.2)\n", ours.max_rss_kb * 1024.0 / input);
  if (ours.output_bytes != floor.output_bytes) fmt::print("warning: merge and sort -m wrote different sizes\n");

  std::filesystem::remove_all(dir);
  return ours.status == 0 && theirs.status == 0 && floor.status == 0 ? 0 : 1;
}
