// A receiver of a deliver spool, for the end-to-end tests only (not part of
// the program): binds the spool by holding an exclusive flock on
// `receiver.lock`, says "bound", takes the first offer by renaming it to its
// taken name, says "took <id>", then, by its mode:
//   answer <json>  writes {"schema_version":1,"answer":<json>} as the answer
//   echo           answers with the disposition {"offer": <the offer document>}
//   die            exits at once without answering (the lock goes with it)
//   wait-line      reads one line from stdin, then answers it like `answer`
// The answer is written to a staging name and renamed into place.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fsys = std::filesystem;

void say(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

void write_answer(const fsys::path& spool, const std::string& id, const std::string& answer) {
  const fsys::path staging = spool / (id + ".answer.staging");
  {
    std::ofstream out(staging, std::ios::binary);
    out << "{\"schema_version\":1,\"answer\":" << answer << "}";
  }
  fsys::rename(staging, spool / (id + ".answer.json"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: spool_receiver SPOOL MODE [JSON]\n";
    return 2;
  }
  const fsys::path spool = argv[1];
  const std::string mode = argv[2];
  const int lock = ::open((spool / "receiver.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::cerr << "cannot bind the spool\n";
    return 2;
  }
  say("bound");
  constexpr std::string_view kOffer = ".offer.json";
  for (;;) {
    for (const auto& entry : fsys::directory_iterator(spool)) {
      const std::string name = entry.path().filename().string();
      if (name.size() <= kOffer.size() || !name.ends_with(kOffer)) continue;
      const std::string id = name.substr(0, name.size() - kOffer.size());
      std::error_code failed;
      fsys::rename(entry.path(), spool / (id + ".taken.json"), failed);
      if (failed) continue;  // withdrawn first
      say("took " + id);
      if (mode == "die") ::_exit(3);
      if (mode == "echo") {
        std::ifstream in(spool / (id + ".taken.json"), std::ios::binary);
        std::stringstream offer;
        offer << in.rdbuf();
        write_answer(spool, id, "{\"disposition\":{\"offer\":" + offer.str() + "}}");
      } else if (mode == "wait-line") {
        std::string line;
        std::getline(std::cin, line);
        write_answer(spool, id, line);
      } else {
        write_answer(spool, id, argc > 3 ? argv[3] : "{\"disposition\":null}");
      }
      say("answered");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
