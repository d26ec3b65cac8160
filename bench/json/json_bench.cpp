// Parse + compact-write throughput over a generated NDJSON file of
// envelope-like records (~100 MB), ours against RapidJSON (the speed peer:
// goal at most 1.3x its time) and nlohmann-json's ordered_json in the same
// run; then the same over small records (goal: no slower, relative to the
// peers, than on large ones); then the memory of the trees of all records
// held at once against the input's size (goal: at most 3x).
// Usage: qm_json_bench [megabytes] [file]
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

// Builds one record as compact JSON without a line feed. Spacing, escapes and number forms must be
// those the compact writer produces, since main compares sampled lines byte for byte after parsing
// and writing them.
std::string make_record(std::mt19937_64& rng, std::uint64_t seq) {
  static const char* kinds[] = {"node-started", "node-finished", "gate-passed", "review-opened", "job-queued"};
  static const char* words[] = {"plan", "build", "check", "merge", "release", "the", "change", "with", "é", "—"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string summary;
  for (int i = 0, n = 8 + static_cast<int>(pick(24)); i < n; ++i) {
    if (i) summary += ' ';
    summary += words[pick(10)];
  }
  // About one summary in four ends with quotes, a backslash and a real tab, so the string code has
  // escapes to handle.
  if (pick(4) == 0) summary += " \"quoted\"\\tab\t";
  std::string out = "{\"v\":" + std::to_string(1 + pick(2)) + ",\"ts\":\"2026-12-15T05:52:" +
                    std::to_string(10 + pick(50)) + "." + std::to_string(100 + pick(900)) + "Z\",\"stream\":\"grove-" +
                    std::to_string(1000 + pick(9000)) + "\",\"seq\":" + std::to_string(seq) + ",\"source\":\"grove\"" +
                    ",\"kind\":\"" + kinds[pick(5)] + "\",\"phase\":\"review\",\"labels\":{\"run_id\":\"r-" +
                    std::to_string(rng() % 100000) + "\",\"round\":" + std::to_string(pick(9)) +
                    ",\"node\":\"plan\",\"extra\":null},\"payload\":{\"summary\":";
  qm::json::write_string(out, summary);
  // The numbers have one plain spelling: `ratio` runs from 1.25 to 99.25, exact in binary, and
  // `delta` from -1 to -1000, never -0.
  out += ",\"duration_ms\":" + std::to_string(rng() % 1000000) + ",\"ok\":" + (pick(2) ? "true" : "false") +
         ",\"ratio\":" + std::to_string(1 + pick(99)) + ".25" + ",\"delta\":-" + std::to_string(1 + pick(1000)) +
         ",\"items\":[1,2,3,{\"deep\":[[],{}]}]},\"artifacts\":[{\"id\":\"a-" + std::to_string(seq) +
         "\",\"kind\":\"log\",\"bytes\":" + std::to_string(rng() % 100000) + "}]}";
  return out;
}

// A small record: a handful of short members.
std::string make_small_record(std::mt19937_64& rng, std::uint64_t seq) {
  return "{\"id\":" + std::to_string(seq) + ",\"ok\":" + (rng() % 2 ? "true" : "false") + ",\"name\":\"n-" +
         std::to_string(rng() % 1000) + "\",\"tags\":[\"a\",\"b\"]}";
}

// The fixed seed makes equal arguments give equal lines within a build. Generation stops once the
// total reaches `bytes`, so it overshoots by less than one record; the total counts a line feed
// that the stored lines lack.
std::vector<std::string> generate(std::size_t bytes, bool small = false) {
  std::mt19937_64 rng(42);
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (std::uint64_t seq = 1; total < bytes; ++seq) {
    lines.push_back(small ? make_small_record(rng, seq) : make_record(rng, seq));
    total += lines.back().size() + 1;
  }
  return lines;
}

// Bytes malloc has handed out and not got back; callers use the difference of two readings, so
// earlier allocations cancel out.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

struct Timings {
  double ours = 0, rapid = 0, nlohmann = 0;
};

// Keeps the fastest run, because other load on the machine only adds time. `fn` is called `runs`
// times and must reset whatever it accumulates.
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

// The file at `path` is output, not input: it is overwritten here and deleted at the end. The size
// counts in MiB but is printed in units of 1e6 bytes, so 100 shows as about 104.9 MB.
int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  std::string path = argc > 2 ? argv[2] : "/tmp/quillmere-json-bench.ndjson";

  {
    // The enclosing scope flushes and closes the file before it is read back, and frees this first
    // copy of the lines.
    std::vector<std::string> lines = generate(megabytes << 20);
    std::ofstream out(path, std::ios::binary);
    for (const std::string& l : lines) out << l << '\n';
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  // `lines` holds views into this string, so it must stay alive and unchanged until the trees have
  // been measured.
  const std::string text = whole.str();
  std::vector<std::string_view> lines;
  // For "ab\ncd\n" the views are "ab" and "cd", and `at` goes 0, 3, 6. The last line needs its
  // line feed: without one, npos + 1 would wrap to 0 and the loop would start over.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    lines.push_back(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
  std::printf("%zu lines, %.1f MB in %s\n", lines.size(), text.size() / 1e6, path.c_str());

  // Each run restarts its byte counter, so the last run's count remains. The small-record pass
  // overwrites all three, so the large figures must be printed before it.
  std::size_t ours_bytes = 0, rapid_bytes = 0, theirs_bytes = 0, mismatches = 0;
  auto time_all = [&](const std::vector<std::string_view>& input, int runs) {
    Timings t;
    t.ours = best_seconds(
        [&] {
          ours_bytes = 0;
          std::string out;
          for (std::string_view line : input) {
            auto v = qm::json::parse(line);
            if (!v) std::abort();
            // Clearing keeps the capacity, so later records reuse the buffer; RapidJSON's buffer
            // is reused likewise.
            out.clear();
            qm::json::write_compact(out, *v);
            ours_bytes += out.size();
          }
        },
        runs);
    t.rapid = best_seconds(
        [&] {
          rapid_bytes = 0;
          rapidjson::StringBuffer out;
          for (std::string_view line : input) {
            rapidjson::Document d;
            // Full precision makes RapidJSON round decimals correctly instead of taking its
            // faster, slightly inexact default.
            d.Parse<rapidjson::kParseFullPrecisionFlag>(line.data(), line.size());
            if (d.HasParseError()) std::abort();
            out.Clear();
            rapidjson::Writer<rapidjson::StringBuffer> w(out);
            d.Accept(w);
            rapid_bytes += out.GetSize();
          }
        },
        runs);
    t.nlohmann = best_seconds(
        [&] {
          theirs_bytes = 0;
          for (std::string_view line : input) {
            // ordered_json keeps members in input order, where plain json would sort them by key.
            std::string out = nlohmann::ordered_json::parse(line).dump();
            theirs_bytes += out.size();
          }
        },
        runs);
    return t;
  };
  const Timings large = time_all(lines, 3);
  double ours = large.ours, theirs = large.nlohmann;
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
  std::printf("rapidjson:             %8.1f MB/s (%.3f s, %zu bytes written)\n", mb / large.rapid, large.rapid,
              rapid_bytes);
  std::printf("nlohmann ordered_json: %8.1f MB/s (%.3f s, %zu bytes written)\n", mb / theirs, theirs, theirs_bytes);
  // This is a ratio of speeds, so the times are inverted: 0.2 s against 0.6 s prints 3.00, and
  // higher is better for ours. The RapidJSON line and the small-record ratios divide times, where
  // lower is better.
  std::printf("ratio (ours / nlohmann): %.2f\n", theirs / ours);
  std::printf("time ours / rapidjson: %.2f (goal: at most 1.3)\n", ours / large.rapid);

  // Small records: the same comparison over about a tenth of the bytes.
  std::vector<std::string> small = generate((megabytes << 20) / 10, true);
  std::vector<std::string_view> small_views(small.begin(), small.end());
  std::size_t small_bytes = 0;
  // Adds the line feed these lines never had, to match how the large input's size is counted.
  for (const std::string& l : small) small_bytes += l.size() + 1;
  const Timings little = time_all(small_views, 5);
  std::printf("small records (%zu of %.0f bytes on average): ours %.1f MB/s, rapidjson %.1f MB/s, nlohmann %.1f MB/s\n",
              small.size(), static_cast<double>(small_bytes) / small.size(), small_bytes / 1e6 / little.ours,
              small_bytes / 1e6 / little.rapid, small_bytes / 1e6 / little.nlohmann);
  std::printf("small records time ours / rapidjson: %.2f, ours / nlohmann: %.2f\n", little.ours / little.rapid,
              little.ours / little.nlohmann);

  // Every record's tree held at once, as heap bytes in use.
  {
    const std::size_t before = heap_in_use();
    std::vector<qm::json::Value> trees;
    trees.reserve(lines.size());
    // Dereferenced unchecked because the timed runs already parsed every one of these lines and
    // abort on a failure.
    for (std::string_view line : lines) trees.push_back(*qm::json::parse(line));
    // Takes off the vector's own array, leaving what the values own beyond their fixed size.
    const std::size_t ours_tree = heap_in_use() - before - trees.capacity() * sizeof(qm::json::Value);
    // Clearing frees the trees and shrinking gives back the array. Both must precede the next
    // reading, as memory freed after it would lower RapidJSON's figure.
    trees.clear();
    trees.shrink_to_fit();
    const std::size_t rapid_before = heap_in_use();
    {
      // One pool for every document, as a program holding many would use it.
      rapidjson::MemoryPoolAllocator<> pool;
      // Declared after the pool so that the documents, which refer to it, are destroyed first.
      std::vector<rapidjson::Document> docs;
      docs.reserve(lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        docs.emplace_back(&pool);
        docs.back().Parse(lines[i].data(), lines[i].size());
      }
      // Unlike the figure for ours, nothing is taken off here for the array of documents.
      const std::size_t rapid_tree = heap_in_use() - rapid_before;
      std::printf("trees of every record: ours %.1f MiB (%.2fx the input; goal at most 3), "
                  "rapidjson %.1f MiB (%.2fx)\n",
                  ours_tree / 1048576.0, static_cast<double>(ours_tree) / text.size(), rapid_tree / 1048576.0,
                  static_cast<double>(rapid_tree) / text.size());
    }
  }
  if (mismatches) std::printf("warning: %zu sampled lines did not write back unchanged\n", mismatches);
  std::remove(path.c_str());
  // Only a failed write-back changes the exit status; missed speed or memory goals just show in
  // the output.
  return mismatches ? 1 : 0;
}
