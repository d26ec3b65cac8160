// Frames per second answered by a codec session, against `cat` of the same
// frames: both read the frames file on standard input and write to a file,
// best of three runs each. Then the same for one long frame (64 MB by
// default, the most a frame may hold), whose time should grow with its
// length, not with its square. Fails when the session does not answer every
// frame.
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
using qm::bench::count_lines;

namespace fs = std::filesystem;

// Seconds of the best of three sessions and of three `cat`s over the frames
// file `in`; every session must answer `expected` frames.
std::pair<double, double> best_of_three(const std::vector<std::string>& serve, const fs::path& in, const fs::path& sink,
                                        const fs::path& dir, std::size_t expected) {
  double best_serve = 1e300, best_cat = 1e300;
  for (int round = 0; round < 3; ++round) {
    best_serve = std::min(best_serve, run_once(serve, in, sink, dir));
    if (count_lines(sink) != expected) {
      std::fprintf(stderr, "serve answered %zu of %zu frames\n", count_lines(sink), expected);
      std::exit(2);
    }
    best_cat = std::min(best_cat, run_once({"cat"}, in, sink, dir));
  }
  return {best_serve, best_cat};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::size_t long_frame_bytes = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64) << 20;
  const fs::path dir = fs::temp_directory_path() / ("quillmere-serve-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bus.yaml") << "version: 1\ntransport:\n  kind: local\n  dir: bus\nqueues:\n  jobs: {}\n"
                                     "codecs:\n  shop:\n    select: kind\n    frames:\n      order:\n"
                                     "        schema: shop.order@1\n        bindings:\n          - do: answer\n"
                                     "            response: {ok: true, item: \"{frame.item}\", n: \"{frame.n}\"}\n";
  std::ofstream(dir / "order.json")
      << R"({"type":"object","required":["kind","n"],"properties":{"n":{"type":"integer"},"item":{"type":"string"}}})";
  {
    std::ofstream out(dir / "frames.ndjson");
    for (std::size_t i = 0; i < frames; ++i) {
      out << R"({"kind":"order","n":)" << i << R"(,"item":"item-)" << i % 97 << "\"}\n";
    }
  }
  const fs::path sink = dir / "out.ndjson";
  run_once({QM_PROGRAM, "schema", "register", "shop.order@1", "--file", "order.json", "--registry", "reg"},
           "/dev/null", sink, dir);

  const std::vector<std::string> serve = {QM_PROGRAM, "serve",    "jobs", "--codec", "shop",
                                          "--config",  "bus.yaml", "--registry", "reg"};
  const auto [best_serve, best_cat] = best_of_three(serve, dir / "frames.ndjson", sink, dir, frames);
  std::printf("frames          %zu\n", frames);
  std::printf("serve --codec   %10.0f frames/s  (%.3f s)\n", frames / best_serve, best_serve);
  std::printf("cat (floor)     %10.0f frames/s  (%.3f s)\n", frames / best_cat, best_cat);
  std::printf("ratio cat/serve %10.1f\n", best_serve / best_cat);

  {
    std::ofstream out(dir / "long.ndjson");
    const std::string head = R"({"kind":"order","n":1,"item":")";
    out << head << std::string(long_frame_bytes - head.size() - 2, 'x') << "\"}\n";
  }
  const auto [long_serve, long_cat] = best_of_three(serve, dir / "long.ndjson", sink, dir, 1);
  const double megabytes = static_cast<double>(long_frame_bytes) / (1 << 20);
  std::printf("one frame of    %10.0f MB\n", megabytes);
  std::printf("serve --codec   %10.3f s  (%.0f MB/s)\n", long_serve, megabytes / long_serve);
  std::printf("cat (floor)     %10.3f s\n", long_cat);
  fs::remove_all(dir);
  return 0;
}
