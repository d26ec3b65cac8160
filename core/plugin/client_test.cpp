// The client against the test plugin (tests/e2e/fake_plugin): a real child
// process over pipes, keeping its queues in a temporary directory.
#include "core/plugin/client.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include <fmt/format.h>

#include "platform/fs/temp_dir.h"
#include "platform/json/writer.h"

namespace qm::plugin {
namespace {

using namespace std::chrono_literals;
using transport::ConsumerName;
using transport::DocumentName;
using transport::QueueName;

const QueueName kQueue = QueueName::literal("surfaces");

// The silence limit of the tests that meet it: seconds for a child to start
// and answer, and forty times the fake plugin's pauses of 50 ms, so that a
// busy machine cannot stretch a pause or a start to it.
constexpr auto kSilence = 2s;

class PluginClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("FAKE_PLUGIN_LOG", log_path().c_str(), 1);
    ::unsetenv("FAKE_PLUGIN_MODE");
  }
  void TearDown() override {
    ::unsetenv("FAKE_PLUGIN_LOG");
    ::unsetenv("FAKE_PLUGIN_MODE");
  }
  std::string log_path() const { return dir_.path() + "/plugin.log"; }
  std::vector<std::string> logged() const {
    std::ifstream in(log_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  transport::TransportConfig config() const {
    transport::TransportConfig c;
    c.kind = transport::TransportKind::literal("fake");
    c.dir = dir_.path();
    c.extra.push_back("shards", json::Value(4));
    return c;
  }
  // One transport for each case, its plugin started in the case's mode and
  // with the silence limit; fewer (and a failure reported) when one will not
  // start.
  template <class Case, std::size_t N>
  std::vector<transport::SharedTransport> open_each(const Case (&cases)[N]) {
    std::vector<transport::SharedTransport> transports;
    for (const auto& c : cases) {
      ::setenv("FAKE_PLUGIN_MODE", c.mode, 1);
      auto t = open(PluginLimits{kSilence, 1s});
      if (!t) {
        ADD_FAILURE() << c.mode << ": " << t.error().message();
        break;
      }
      transports.push_back(std::move(*t));
    }
    return transports;
  }
  transport::Result<transport::SharedTransport> open(PluginLimits limits = {}) {
    auto client = spawn_transport_plugin(QM_FAKE_PLUGIN, config(), Env::system(), limits);
    if (!client) return std::unexpected(client.error());
    return plugin_transport(std::move(*client));
  }

  fs::TempDir dir_;
};

TEST_F(PluginClientTest, QueuesLiveInThePluginAcrossTwoStartsAndItSeesExactLines) {
  {
    auto t = open();
    ASSERT_TRUE(t) << t.error().message();
    auto first = (*t)->append(kQueue, "{\"id\":1,\"text\":\"a \\\"quoted\\\"\ttab\"}");
    ASSERT_TRUE(first) << first.error().message();
    auto second = (*t)->append(kQueue, "{\"id\":2}");
    ASSERT_TRUE(second) << second.error().message();
    ASSERT_TRUE((*t)->commit(kQueue, ConsumerName::DEFAULT, *first));
    ASSERT_TRUE((*t)->replace_document(kQueue, DocumentName::literal("queue.json"), "{\"n\":2}\n"));
  }
  auto t = open();
  ASSERT_TRUE(t) << t.error().message();
  auto cursor = (*t)->cursor(kQueue, ConsumerName::DEFAULT);
  ASSERT_TRUE(cursor && *cursor);
  auto rest = (*t)->read(kQueue, *cursor, 100);
  ASSERT_TRUE(rest) << rest.error().message();
  ASSERT_EQ(rest->records.size(), 1u);
  EXPECT_EQ(rest->records[0].bytes, "{\"id\":2}");
  EXPECT_EQ(rest->records[0].position.token(), 2u);
  auto all = (*t)->read(kQueue, std::nullopt, 100);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->records.size(), 2u);
  EXPECT_EQ(all->records[0].bytes, "{\"id\":1,\"text\":\"a \\\"quoted\\\"\ttab\"}");
  auto doc = (*t)->document(kQueue, DocumentName::literal("queue.json"));
  ASSERT_TRUE(doc && *doc);
  EXPECT_EQ(**doc, "{\"n\":2}\n");
  auto none = (*t)->cursor(kQueue, ConsumerName::literal("other"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  const std::string hello = fmt::format(
      "{{\"protocol\":\"quillmere-transport\",\"version\":1,\"config\":{{\"kind\":\"fake\",\"dir\":{},\"shards\":4}}}}",
      json::quote(dir_.path()));
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          hello,
                          R"({"op":"append","queue":"surfaces","record":"{\"id\":1,\"text\":\"a \\\"quoted\\\"\ttab\"}"})",
                          R"({"op":"append","queue":"surfaces","record":"{\"id\":2}"})",
                          R"({"op":"commit","queue":"surfaces","consumer":"default","at":1})",
                          R"({"op":"replace_document","queue":"surfaces","name":"queue.json","bytes":"{\"n\":2}\n"})",
                          hello,
                          R"({"op":"cursor","queue":"surfaces","consumer":"default"})",
                          R"({"op":"read","queue":"surfaces","from":1,"limit":100})",
                          R"({"op":"read","queue":"surfaces","limit":100})",
                          R"({"op":"document","queue":"surfaces","name":"queue.json"})",
                          R"({"op":"cursor","queue":"surfaces","consumer":"other"})",
                      }));
}

TEST_F(PluginClientTest, AStartThatFailsIsRefusedWithItsReasonWithinTheLimit) {
  const std::string path = QM_FAKE_PLUGIN;
  struct Case {
    const char* mode;
    std::vector<std::string> messages;  // any of them
  };
  const Case cases[] = {
      {"version2",
       {fmt::format("the fake transport: the plugin {} speaks quillmere-transport version 2, and this build speaks "
                    "quillmere-transport version 1",
                    path)}},
      // Gone before or after the hello was written.
      {"exit",
       {fmt::format("the fake transport: the plugin {} exited without answering", path),
        "the fake transport: cannot write to the plugin: Broken pipe"}},
      {"done-hello", {fmt::format("the fake transport: the plugin {} answered the hello with Done", path)}},
      {"refuse-hello", {"the fake transport: the store is read-only"}},
      {"malformed",
       {"the fake transport: the plugin answered with a line that is not a quillmere-transport reply: expected value "
        "at line 1 column 1: hello there"}},
      {"silent",
       {fmt::format("the fake transport: the plugin {} stopped answering and sent no byte for 2000 ms", path)}},
  };
  for (const auto& c : cases) {
    ::setenv("FAKE_PLUGIN_MODE", c.mode, 1);
    const auto started = std::chrono::steady_clock::now();
    auto t = open(PluginLimits{kSilence, 1s});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(t) << c.mode;
    const std::string message = t.error().message();
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), message), c.messages.end())
        << c.mode << ": " << message;
    // The silent plugin sleeps for an hour: only the limit ends its start.
    EXPECT_LT(took, 30s) << c.mode;
  }
}

TEST_F(PluginClientTest, TheLimitBoundsSilenceSoAPluginThatKeepsAnsweringOrReadingIsWaitedFor) {
  // A note that makes the answer to its read 53 bytes long.
  const std::string note = "a note read a byte at a time..";
  std::ofstream(dir_.path() + "/document.note.json", std::ios::binary) << note;
  const std::string record = "{\"x\":\"" + std::string(768u << 10, 'x') + "\"}";
  struct Case {
    const char* mode;
    std::function<transport::Result<void>(transport::Transport&)> exchange;
  };
  const Case cases[] = {
      // Every byte of the answer 50 ms after the one before: 2.65 s in all.
      {"dribble",
       [&](transport::Transport& t) -> transport::Result<void> {
         auto doc = t.document(kQueue, DocumentName::literal("note.json"));
         if (!doc) return std::unexpected(doc.error());
         EXPECT_EQ(doc->value_or("none"), note);
         return {};
       }},
      // A request twelve times what a pipe holds, taken 16 KiB every 50 ms:
      // 2.4 s in all.
      {"slow-reader",
       [&](transport::Transport& t) -> transport::Result<void> {
         auto at = t.append(kQueue, record);
         if (!at) return std::unexpected(at.error());
         return {};
       }},
  };
  std::vector<transport::SharedTransport> transports = open_each(cases);
  ASSERT_EQ(transports.size(), std::size(cases));
  // The exchanges go on side by side.
  std::vector<std::future<void>> exchanges;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    exchanges.push_back(std::async(std::launch::async, [&c = cases[i], &t = transports[i]] {
      SCOPED_TRACE(c.mode);
      const auto started = std::chrono::steady_clock::now();
      auto exchanged = c.exchange(*t);
      const auto took = std::chrono::steady_clock::now() - started;
      ASSERT_TRUE(exchanged) << exchanged.error().message();
      EXPECT_GT(took, kSilence);  // the whole exchange outlasted the limit
    }));
  }
  for (auto& exchange : exchanges) exchange.get();
  transports.clear();
  // The plugin took the long request whole.
  ::unsetenv("FAKE_PLUGIN_MODE");
  auto t = open();
  ASSERT_TRUE(t) << t.error().message();
  auto read = (*t)->read(kQueue, std::nullopt, 10);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->records.size(), 1u);
  EXPECT_EQ(read->records[0].bytes, record);
}

TEST_F(PluginClientTest, APluginSilentForTheLimitFailsWithinItIsKilledAndEveryLaterRequestReportsThatFailure) {
  const std::string path = QM_FAKE_PLUGIN;
  struct Case {
    const char* mode;
    std::size_t record_bytes;
    std::string message;
  };
  const std::string not_answering =
      fmt::format("the fake transport: the plugin {} stopped answering and sent no byte for 2000 ms", path);
  const Case cases[] = {
      // Takes its request, then never answers.
      {"deaf", 10, not_answering},
      // Half an answer, then nothing.
      {"stall", 10, not_answering},
      // A request far larger than a pipe holds: the pipe takes a part of it,
      // then the plugin takes no more.
      {"deaf", 1u << 20,
       fmt::format("the fake transport: the plugin {} stopped reading its request and took no byte of it for 2000 ms",
                   path)},
  };
  std::vector<transport::SharedTransport> transports = open_each(cases);
  ASSERT_EQ(transports.size(), std::size(cases));
  // The cases wait out the limit side by side.
  std::vector<std::future<void>> appends;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    appends.push_back(std::async(std::launch::async, [&c = cases[i], &t = transports[i]] {
      SCOPED_TRACE(fmt::format("{} with a record of {} bytes", c.mode, c.record_bytes));
      const auto started = std::chrono::steady_clock::now();
      auto appended = t->append(kQueue, "{\"x\":\"" + std::string(c.record_bytes, 'x') + "\"}");
      const auto took = std::chrono::steady_clock::now() - started;
      ASSERT_FALSE(appended);
      EXPECT_EQ(appended.error().message(), c.message);
      EXPECT_GE(took, kSilence);
      EXPECT_LT(took, kSilence + 20s);
    }));
  }
  for (auto& append : appends) append.get();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    transport::Transport& t = *transports[i];
    SCOPED_TRACE(fmt::format("{} with a record of {} bytes", c.mode, c.record_bytes));
    // The plugin was killed and the client gave up on it: every later
    // request reports the first failure at once, through a section too,
    // without waiting for the limit again.
    const auto later = std::chrono::steady_clock::now();
    auto fingerprint = t.fingerprint(kQueue);
    ASSERT_FALSE(fingerprint);
    EXPECT_EQ(fingerprint.error().message(), c.message);
    auto document = t.document(kQueue, DocumentName::literal("queue.json"));
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message(), c.message);
    bool ran = false;
    auto section = t.exclusive(kQueue, [&](transport::Transport&) -> transport::Result<void> {
      ran = true;
      return {};
    });
    ASSERT_FALSE(section);
    EXPECT_EQ(section.error().message(), c.message);
    EXPECT_FALSE(ran);
    EXPECT_LT(std::chrono::steady_clock::now() - later, kSilence);
  }
}

TEST_F(PluginClientTest, AReadWhoseRecordsDoNotMovePastItsStartFails) {
  ::setenv("FAKE_PLUGIN_MODE", "stuck-reads", 1);
  auto t = open();
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_TRUE((*t)->append(kQueue, "{\"id\":1}"));
  // From the start the records end past it; asked again from their end, they do not move.
  auto first = (*t)->read(kQueue, std::nullopt, 3);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->records.size(), 3u);
  auto again = (*t)->read(kQueue, first->records.back().position, 3);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            fmt::format("the fake transport: the plugin {} answered a read of surfaces after position 1 with records "
                        "that do not move past it",
                        QM_FAKE_PLUGIN));
}

TEST_F(PluginClientTest, AReplyLineManyTimesTheReadBufferIsReadWholeAndTheNextOneAfterIt) {
  auto t = open();
  ASSERT_TRUE(t) << t.error().message();
  std::string big;
  for (int i = 0; big.size() < (4u << 20); ++i) big += fmt::format("{} \"quoted\"\t", i);
  std::ofstream(dir_.path() + "/document.big.json", std::ios::binary) << big;
  auto doc = (*t)->document(kQueue, DocumentName::literal("big.json"));
  ASSERT_TRUE(doc && *doc) << (doc ? "none" : doc.error().message());
  EXPECT_EQ(**doc, big);
  auto none = (*t)->document(kQueue, DocumentName::literal("other.json"));
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(*none);
}

TEST_F(PluginClientTest, TimedWaitsGoInSlicesOfAtMostFiftyMilliseconds) {
  auto t = open();
  ASSERT_TRUE(t) << t.error().message();
  auto since = (*t)->fingerprint(kQueue);
  ASSERT_TRUE(since) << since.error().message();
  // Long enough that however a busy machine stretches the first slice, more
  // than one is asked for.
  auto quiet = (*t)->wait_for_change(kQueue, *since, 2s);
  ASSERT_TRUE(quiet) << quiet.error().message();
  EXPECT_EQ(quiet->kind, transport::Change::Unchanged);
  EXPECT_EQ(quiet->now, *since);
  // How many slices fit follows the clock, which a busy machine slows: every
  // request but the last asks for 50 ms, the last for the rest of the time.
  auto lines = logged();
  ASSERT_GE(lines.size(), 4u);
  const std::string prefix = R"({"op":"wait_for_change","queue":"surfaces","since":[0,0],"timeout_ms":)";
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], prefix + "50}");
  ASSERT_TRUE(lines.back().starts_with(prefix)) << lines.back();
  EXPECT_LE(std::stoul(lines.back().substr(prefix.size())), 50u) << lines.back();

  // A stale fingerprint: moved at once, with the plugin's fingerprint.
  auto moved = (*t)->wait_for_change(kQueue, transport::Fingerprint{9}, 1h);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->kind, transport::Change::Moved);
  EXPECT_EQ(moved->now, *since);
}

TEST_F(PluginClientTest, SectionsNestAndSendOneBeginAndEndPerQueue) {
  auto t = open();
  ASSERT_TRUE(t) << t.error().message();
  const QueueName b = QueueName::literal("b");
  auto result = (*t)->exclusive(kQueue, [&](transport::Transport& view) -> transport::Result<void> {
    return view.exclusive(kQueue, [&](transport::Transport& same) {
      return same.exclusive(b, [&](transport::Transport& inner) -> transport::Result<void> {
        auto at = inner.append(b, "x");
        if (!at) return std::unexpected(at.error());
        return {};
      });
    });
  });
  ASSERT_TRUE(result) << result.error().message();
  auto failing = (*t)->exclusive(kQueue, [&](transport::Transport& view) -> transport::Result<void> {
    return view.commit(kQueue, ConsumerName::DEFAULT, transport::Position::from_token(7));
  });
  ASSERT_FALSE(failing);
  const auto* past = failing.error().get_if<transport::TransportError::PastEnd>();
  ASSERT_NE(past, nullptr) << failing.error().message();
  EXPECT_EQ(past->end.token(), 0u);
  auto lines = logged();
  lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"op":"begin_exclusive","queue":"surfaces"})",
                       R"({"op":"begin_exclusive","queue":"b"})",
                       R"({"op":"append","queue":"b","record":"x"})",
                       R"({"op":"end_exclusive","queue":"b","failed":false})",
                       R"({"op":"end_exclusive","queue":"surfaces","failed":false})",
                       R"({"op":"begin_exclusive","queue":"surfaces"})",
                       R"({"op":"commit","queue":"surfaces","consumer":"default","at":7})",
                       R"({"op":"end_exclusive","queue":"surfaces","failed":true})",
                   }));
  // The plain transport goes on once the sections ended.
  EXPECT_TRUE((*t)->fingerprint(kQueue));
}

TEST_F(PluginClientTest, RecordsAndDocumentsThatAreNotUtf8AreRefusedBeforeSending) {
  auto t = open();
  ASSERT_TRUE(t) << t.error().message();
  auto record = (*t)->append(kQueue, "\xff");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message(),
            "surfaces: a record is one non-empty line of bytes, and this one is not UTF-8, which the plugin protocol "
            "carries records as");
  auto document = (*t)->replace_document(kQueue, DocumentName::literal("d.json"), "\xc3");
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message(),
            "the fake transport: document d.json is not UTF-8, which the plugin protocol carries documents as");
  EXPECT_EQ(logged().size(), 1u);  // the hello only
}

}  // namespace
}  // namespace qm::plugin
