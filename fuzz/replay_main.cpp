// Runs a fuzz target once over each file named on the command line (a
// directory stands for the files in it), as libFuzzer would, without
// libFuzzer: the g++ build replays the committed corpora with it. Built with
// QM_REPLAY_EVERY_PATH, it runs each input once on every processor path the
// build and this machine have.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(QM_REPLAY_EVERY_PATH)
#include "platform/text/processor.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Runs the target once on `data`, or once on each path.
void run_one(const std::uint8_t* data, std::size_t size) {
#if defined(QM_REPLAY_EVERY_PATH)
  for (qm::text::Path path : qm::text::available_paths()) {
    qm::text::ScopedPath forced(path);
    LLVMFuzzerTestOneInput(data, size);
  }
#else
  LLVMFuzzerTestOneInput(data, size);
#endif
}

bool replay_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy the size of the input, so that ASan sees reads past its end.
  std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
  run_one(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The empty input first, as an empty view without storage (libFuzzer
  // never passes one; the program's callers may).
  run_one(nullptr, 0);
  std::size_t replayed = 1;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
      if (ec) {
        std::fprintf(stderr, "cannot list %s: %s\n", argv[i], ec.message().c_str());
        ok = false;
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        ok = replay_file(file) && ok;
        ++replayed;
      }
    } else {
      ok = replay_file(arg) && ok;
      ++replayed;
    }
  }
#if defined(QM_REPLAY_EVERY_PATH)
  std::printf("replayed %zu inputs on each of %zu processor paths\n", replayed, qm::text::available_paths().size());
#else
  std::printf("replayed %zu inputs\n", replayed);
#endif
  return ok && replayed > 0 ? 0 : 1;
}
