#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/envelope/open_vocabulary.h"
#include "core/filter/open_matching.h"
#include "core/stream/recorder.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::stream {
namespace {

using Open = envelope::OpenVocabulary;
using Recorder = StreamRecorder<Open>;

class RecorderTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_ / name; }
  static std::string read(const std::string& p) { return fs::read_file(p).value(); }

  fs::TempDir dir_;
};

TEST_F(RecorderTest, FirstRecordCreatesTheFileAndPrintsWhatItWrote) {
  const std::string p = path("s.jsonl");
  const Recorder recorder = Recorder::create(p, "producer-1", "quillmere").with_secrets({});
  auto e = recorder.record("change-merged", json::Object{{"n", 1}}, {});
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(e->seq, 1u);
  EXPECT_EQ(e->v, 1u);
  EXPECT_EQ(e->ts.size(), 24u);
  EXPECT_EQ(read(p), envelope::write_envelope_json(*e) + "\n");

  // A recorder built anew continues the numbering from the file.
  auto again = Recorder::create(p, "producer-2", "x").record("k", {}, {});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->seq, 2u);
}

TEST_F(RecorderTest, NumbersFromCompleteLinesAndRepairsATornTail) {
  const std::string p = path("s.jsonl");
  ASSERT_TRUE(fs::write_file(p, "{}\n\n{}\n").has_value());
  auto e = Recorder::create(p, "s", "q").record("k", {}, {});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->seq, 4u);

  const std::string torn = path("torn.jsonl");
  ASSERT_TRUE(fs::write_file(torn, "{\"a\":1}\n{\"b\":").has_value());
  ::testing::internal::CaptureStderr();
  auto healed = Recorder::create(torn, "s", "q").record("k", {}, {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quillmere: healed a torn record of 5 bytes at byte 8 of " + torn + "\n");
  ASSERT_TRUE(healed.has_value());
  EXPECT_EQ(healed->seq, 2u);
  EXPECT_EQ(read(torn), "{\"a\":1}\n" + envelope::write_envelope_json(*healed) + "\n");
}

TEST_F(RecorderTest, AMissingDirectoryFailsToOrderAndWritesNothing) {
  const std::string p = path("missing/s.jsonl");
  auto e = Recorder::create(p, "s", "q").record("change-merged", json::Object{{"a", "b"}}, {});
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(), "cannot order a change-merged event in " + p + ": No such file or directory");
  EXPECT_EQ(e.error().envelope.seq, 0u);
  EXPECT_EQ(e.error().envelope.payload, (json::Object{{"a", "b"}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(RecorderTest, PayloadIsRedactedThenBoundedButLabelsAndIdsAreNot) {
  const std::string secret = "s3cret-value-123";
  const std::string p = path("s.jsonl");
  const Recorder recorder = Recorder::create(p, "stream-" + secret, "q")
                                .with_labels(json::Object{{"who", secret}})
                                .with_secrets({secret});
  json::Object payload{{secret, secret},
                       {"long", std::string(4097, 'x')},
                       {"nested", json::Object{{"t", "token " + secret}}},
                       {"count", 7}};
  auto e = recorder.record("k", std::move(payload), {{"a1", "gate-log", 12}});
  ASSERT_TRUE(e.has_value());
  const json::Object expected{{secret, "[redacted]"},
                              {"long", std::string(4096, 'x')},
                              {"nested", json::Object{{"t", "token [redacted]"}}},
                              {"count", 7},
                              {"truncated", true}};
  EXPECT_EQ(e->payload, expected);
  EXPECT_EQ(e->labels, (json::Object{{"who", secret}}));
  EXPECT_EQ(e->stream, "stream-" + secret);
  ASSERT_EQ(e->artifacts.size(), 1u);
  EXPECT_EQ(read(p), envelope::write_envelope_json(*e) + "\n");
}

TEST_F(RecorderTest, WithLabelsKeepsTheRecordersOwnValues) {
  const std::string p = path("s.jsonl");
  const Recorder recorder = Recorder::create(p, "s", "q")
                                .with_labels(json::Object{{"a", "1"}, {"b", "2"}})
                                .with_labels(json::Object{{"b", "3"}, {"c", "4"}});
  auto e = recorder.record("k", {}, {});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(json::to_compact(json::Value(e->labels)), R"({"b":"2","c":"4","a":"1"})");
}

TEST_F(RecorderTest, ConcurrentWritersGetDistinctConsecutiveSeqs) {
  const std::string p = path("shared.jsonl");
  constexpr int kWriters = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const Recorder recorder = Recorder::create(p, "w" + std::to_string(w), "q");
      for (int i = 0; i < kEach; ++i) {
        auto e = recorder.record("k", json::Object{{"i", i}}, {});
        EXPECT_TRUE(e.has_value());
      }
    });
  }
  for (auto& t : writers) t.join();

  const std::string content = read(p);
  std::set<std::uint64_t> seqs;
  std::size_t start = 0;
  for (std::size_t nl = content.find('\n'); nl != std::string::npos; nl = content.find('\n', start)) {
    auto line = envelope::read_envelope<Open>(std::string_view(content).substr(start, nl - start));
    ASSERT_TRUE(line.has_value()) << line.error();
    seqs.insert(line->seq);
    start = nl + 1;
  }
  EXPECT_EQ(start, content.size());
  ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(*seqs.begin(), 1u);
  EXPECT_EQ(*seqs.rbegin(), static_cast<std::uint64_t>(kWriters * kEach));
}

}  // namespace
}  // namespace qm::stream
