// Parse + compact-write throughput over a generated NDJSON file of
// envelope-like records (~100 MB), ours against nlohmann-json's ordered_json
// in the same run. Usage: qm_json_bench [megabytes] [file]
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

std::string make_record(std::mt19937_64& rng, std::uint64_t seq) {
  static const char* kinds[] = {"node-started", "node-finished", "gate-passed", "review-opened", "job-queued"};
  static const char* words[] = {"plan", "build", "check", "merge", "release", "the", "change", "with", "é", "—"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string summary;
  for (int i = 0, n = 8 + static_cast<int>(pick(24)); i < n; ++i) {
    if (i) summary += ' ';
    summary += words[pick(10)];
  }
  if (pick(4) == 0) summary += " \"quoted\"\\tab\t";
  std::string out = "{\"v\":" + std::to_string(1 + pick(2)) + ",\"ts\":\"2026-12-15T05:52:" +
                    std::to_string(10 + pick(50)) + "." + std::to_string(100 + pick(900)) + "Z\",\"stream\":\"grove-" +
                    std::to_string(1000 + pick(9000)) + "\",\"seq\":" + std::to_string(seq) + ",\"source\":\"grove\"" +
                    ",\"kind\":\"" + kinds[pick(5)] + "\",\"phase\":\"review\",\"labels\":{\"run_id\":\"r-" +
                    std::to_string(rng() % 100000) + "\",\"round\":" + std::to_string(pick(9)) +
                    ",\"node\":\"plan\",\"extra\":null},\"payload\":{\"summary\":";
  qm::json::write_string(out, summary);
  out += ",\"duration_ms\":" + std::to_string(rng() % 1000000) + ",\"ok\":" + (pick(2) ? "true" : "false") +
         ",\"ratio\":" + std::to_string(1 + pick(99)) + ".25" + ",\"delta\":-" + std::to_string(1 + pick(1000)) +
         ",\"items\":[1,2,3,{\"deep\":[[],{}]}]},\"artifacts\":[{\"id\":\"a-" + std::to_string(seq) +
         "\",\"kind\":\"log\",\"bytes\":" + std::to_string(rng() % 100000) + "}]}";
  return out;
}

std::vector<std::string> generate(std::size_t bytes) {
  std::mt19937_64 rng(42);
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (std::uint64_t seq = 1; total < bytes; ++seq) {
    lines.push_back(make_record(rng, seq));
    total += lines.back().size() + 1;
  }
  return lines;
}

template <class Fn>
double best_seconds(Fn&& fn, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  std::string path = argc > 2 ? argv[2] : "/tmp/quillmere-json-bench.ndjson";

  {
    std::vector<std::string> lines = generate(megabytes << 20);
    std::ofstream out(path, std::ios::binary);
    for (const std::string& l : lines) out << l << '\n';
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    lines.push_back(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
  std::printf("%zu lines, %.1f MB in %s\n", lines.size(), text.size() / 1e6, path.c_str());

  std::size_t ours_bytes = 0, theirs_bytes = 0, mismatches = 0;
  double ours = best_seconds(
      [&] {
        ours_bytes = 0;
        std::string out;
        for (std::string_view line : lines) {
          auto v = qm::json::parse(line);
          if (!v) std::abort();
          out.clear();
          qm::json::write_compact(out, *v);
          ours_bytes += out.size();
        }
      },
      3);
  double theirs = best_seconds(
      [&] {
        theirs_bytes = 0;
        for (std::string_view line : lines) {
          std::string out = nlohmann::ordered_json::parse(line).dump();
          theirs_bytes += out.size();
        }
      },
      3);
  // Both must give back the compact input unchanged.
  for (std::size_t i = 0; i < lines.size(); i += 97) {
    auto v = qm::json::parse(lines[i]);
    if (!v || qm::json::to_compact(*v) != lines[i]) {
      if (!mismatches) std::printf("not written back unchanged:\n%.*s\n%s\n", static_cast<int>(lines[i].size()), lines[i].data(), v ? qm::json::to_compact(*v).c_str() : "");
      ++mismatches;
    }
  }
  double mb = text.size() / 1e6;
  std::printf("quillmere json:        %8.1f MB/s (%.3f s, %zu bytes written)\n", mb / ours, ours, ours_bytes);
  std::printf("nlohmann ordered_json: %8.1f MB/s (%.3f s, %zu bytes written)\n", mb / theirs, theirs, theirs_bytes);
  std::printf("ratio (ours / nlohmann): %.2f\n", theirs / ours);
  if (mismatches) std::printf("warning: %zu sampled lines did not write back unchanged\n", mismatches);
  std::remove(path.c_str());
  return mismatches ? 1 : 0;
}
