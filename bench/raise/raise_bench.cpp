// Frames per second of a codec session raising every frame onto a queue with
// state (hold_pending and a projection): the session reads the frames file on
// standard input, each frame is pushed (so the waiting list grows by one a
// frame, from empty) and answered. Best of three sessions, each on an empty
// queue; first with a tenth of the frames, then with all of them. Fails when
// a frame is not answered or not appended.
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

// Best seconds of three sessions raising the first `frames` frames, each on
// an empty queue.
double best_of_three(const fs::path& dir, std::size_t frames) {
  const fs::path in = dir / ("frames-" + std::to_string(frames) + ".ndjson");
  {
    std::ofstream out(in);
    for (std::size_t i = 0; i < frames; ++i) {
      out << R"({"kind":"order","n":)" << i << R"(,"item":"item-)" << i % 97 << "\"}\n";
    }
  }
  const std::vector<std::string> serve = {QM_PROGRAM, "serve",    "stock", "--codec", "stock",
                                          "--config",  "bus.yaml", "--registry", "reg"};
  const fs::path sink = dir / "out.ndjson";
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    for (const char* file : {"stock.jsonl", "stock.state"}) fs::remove(dir / "bus" / file);
    best = std::min(best, run_once(serve, in, sink, dir));
    if (count_lines(sink) != frames || count_lines(dir / "bus" / "stock.jsonl") != frames) {
      std::fprintf(stderr, "%zu frames: %zu answered, %zu appended\n", frames, count_lines(sink),
                   count_lines(dir / "bus" / "stock.jsonl"));
      std::exit(2);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000;
  const fs::path dir = fs::temp_directory_path() / ("quillmere-raise-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bus.yaml") << "version: 1\ntransport:\n  kind: local\n  dir: bus\nqueues:\n"
                                     "  stock:\n    policy:\n      hold_pending: true\n      projection: stock.state\n"
                                     "codecs:\n  stock:\n    select: kind\n    frames:\n      order:\n"
                                     "        schema: shop.order@1\n        bindings:\n          - do: raise\n"
                                     "            record: {item: \"{frame.item}\", n: \"{frame.n}\"}\n"
                                     "            response: {ok: true}\n";
  std::ofstream(dir / "order.json")
      << R"({"type":"object","required":["kind","n"],"properties":{"n":{"type":"integer"},"item":{"type":"string"}}})";
  run_once({QM_PROGRAM, "schema", "register", "shop.order@1", "--file", "order.json", "--registry", "reg"},
           "/dev/null", dir / "out.ndjson", dir);

  const std::size_t tenth = std::max<std::size_t>(frames / 10, 1);
  const double few = best_of_three(dir, tenth);
  const double all = best_of_three(dir, frames);
  std::printf("raise, 0 to %5zu waiting  %10.0f frames/s  (%.3f s)\n", tenth, tenth / few, few);
  std::printf("raise, 0 to %5zu waiting  %10.0f frames/s  (%.3f s; goal >= 5000)\n", frames, frames / all, all);
  fs::remove_all(dir);
  return 0;
}
