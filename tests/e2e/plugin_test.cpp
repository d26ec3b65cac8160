// Transport plugins as a user meets them: fakes of the test plugin on a
// temporary PATH, listed by `transports`.
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

class Plugins : public E2eTest {
 protected:
  // The test plugin under the name of `kind` in `dir` (a link to it).
  std::string install(const std::string& dir, const std::string& kind) const {
    std::filesystem::create_directories(this->dir() / dir);
    auto path = this->dir() / dir / ("quillmere-transport-" + kind);
    std::filesystem::create_symlink(QM_FAKE_PLUGIN, path);
    return path.string();
  }
};

TEST_F(Plugins, TransportsListsBuiltinKindsThenPluginsTheFirstPathEntryWinning) {
  const std::string first = install("one", "nats");
  install("two", "nats");  // shadowed
  const std::string zmq = install("two", "zmq");
  install("two", "local");  // a kind the program serves itself: never listed
  std::filesystem::create_directories(dir() / "zero/quillmere-transport-amqp");  // a directory is no plugin
  const std::string path = (dir() / "zero").string() + "::" + (dir() / "one").string() + ":" + (dir() / "two").string();

  Outcome text = run(Invocation{{"transports", "--format", "text"}, "", {{"PATH", path}}, {}});
  if (text.err.find("not available in this build") != std::string::npos)
    GTEST_SKIP() << "the transports verb is not in this build";
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "local builtin\nmemory builtin\nnats plugin " + first + "\nzmq plugin " + zmq + "\n");

  Outcome json = run(Invocation{{"transports"}, "", {{"PATH", path}}, {}});
  EXPECT_EQ(json.status, 0) << json.err;
  for (const std::string& piece : {std::string("\"kind\": \"local\""), std::string("\"origin\": \"builtin\""),
                                   "\"path\": \"" + first + "\"", "\"path\": \"" + zmq + "\"",
                                   std::string("\"origin\": \"plugin\"")})
    EXPECT_NE(json.out.find(piece), std::string::npos) << piece << " in " << json.out;
  EXPECT_EQ(json.out.find("two/quillmere-transport-nats"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("amqp"), std::string::npos) << json.out;
  EXPECT_LT(json.out.find("\"local\""), json.out.find("\"nats\""));
}

}  // namespace
}  // namespace qm::e2e
