/*
 * Runs StreamRecorder over the open vocabulary against real files in a temporary directory, while
 * a fake environment supplies the clock and variables and captures standard error. The tests build
 * recorders, record events and check the outcome in the returned envelope, the file's bytes or the
 * notices. Together they cover numbering that continues from the file, repair of a torn tail,
 * redaction and bounding of payloads, label merging and several writers sharing one file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/envelope/open_vocabulary.h"
#include "core/filter/open_matching.h"
#include "core/stream/recorder.h"
#include "platform/env/fake_env.h"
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

  FakeEnv env_;
  fs::TempDir dir_;
};

TEST_F(RecorderTest, FirstRecordCreatesTheFileAndPrintsWhatItWrote) {
  const std::string p = path("s.jsonl");
  const Recorder recorder = Recorder::create(env_, p, "producer-1", "quillmere").with_secrets({});
  auto e = recorder.record("change-merged", json::Object{{"n", 1}}, {});
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(e->seq, 1u);
  EXPECT_EQ(e->v, 1u);
  EXPECT_EQ(e->ts, "2026-01-02T03:04:05.678Z");  // the environment's clock, to the millisecond
  EXPECT_EQ(read(p), envelope::write_envelope_json(*e) + "\n");

  // A recorder built anew continues the numbering from the file.
  auto again = Recorder::create(env_, p, "producer-2", "x").record("k", {}, {});
  ASSERT_TRUE(again.has_value());
  // The stream name differs, yet the number goes on from 1 to 2, because it comes from counting
  // the file's lines.
  EXPECT_EQ(again->seq, 2u);
}

TEST_F(RecorderTest, NumbersFromCompleteLinesAndRepairsATornTail) {
  const std::string p = path("s.jsonl");
  ASSERT_TRUE(fs::write_file(p, "{}\n\n{}\n").has_value());
  auto e = Recorder::create(env_, p, "s", "q").record("k", {}, {});
  ASSERT_TRUE(e.has_value());
  // The blank line counts as well: three line feeds are in the file, so the next number is 4.
  EXPECT_EQ(e->seq, 4u);

  const std::string torn = path("torn.jsonl");
  // The first 7 characters and their line feed make 8 bytes that stay; the 5 bytes after them have
  // no line feed and are cut.
  ASSERT_TRUE(fs::write_file(torn, "{\"a\":1}\n{\"b\":").has_value());
  auto healed = Recorder::create(env_, torn, "s", "q").record("k", {}, {});
  EXPECT_EQ(env_.err(),
            "quillmere: healed a torn record of 5 bytes at byte 8 of " + torn + "\n");
  ASSERT_TRUE(healed.has_value());
  EXPECT_EQ(healed->seq, 2u);
  EXPECT_EQ(read(torn), "{\"a\":1}\n" + envelope::write_envelope_json(*healed) + "\n");
}

TEST_F(RecorderTest, AMissingDirectoryFailsToOrderAndWritesNothing) {
  const std::string p = path("missing/s.jsonl");
  auto e = Recorder::create(env_, p, "s", "q").record("change-merged", json::Object{{"a", "b"}}, {});
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(), "cannot order a change-merged event in " + p + ": No such file or directory");
  // Opening failed before any line was counted, so the envelope keeps its initial number.
  EXPECT_EQ(e.error().envelope.seq, 0u);
  EXPECT_EQ(e.error().envelope.payload, (json::Object{{"a", "b"}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(RecorderTest, PayloadIsRedactedThenBoundedButLabelsAndIdsAreNot) {
  const std::string secret = "s3cret-value-123";
  const std::string p = path("s.jsonl");
  // The secret also goes into the stream name and a label, to show that redaction touches the
  // payload alone.
  const Recorder recorder = Recorder::create(env_, p, "stream-" + secret, "q")
                                .with_labels(json::Object{{"who", secret}})
                                .with_secrets({secret});
  json::Object payload{{secret, secret},
                       {"long", std::string(4097, 'x')},
                       {"nested", json::Object{{"t", "token " + secret}}},
                       {"count", 7}};
  auto e = recorder.record("k", std::move(payload), {{"a1", "gate-log", 12}});
  ASSERT_TRUE(e.has_value());
  // The secret survives as a member key, since only values are redacted, and `truncated` comes
  // last because the bound appends it.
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

TEST_F(RecorderTest, SecretsComeFromTheEnvironmentItWasCreatedIn) {
  // Set before `create`, which collects the secret values once; a variable set later would not be
  // redacted by this recorder.
  env_.set("DEPLOY_TOKEN", "env-secret-value");
  env_.set("PLAIN", "plain-env-value");
  const Recorder recorder = Recorder::create(env_, path("s.jsonl"), "s", "q");
  // The time is read at each `record`, not at `create`: 05.678 plus 1.001 seconds gives the 06.679
  // expected below.
  env_.advance(std::chrono::milliseconds(1'001));
  auto e = recorder.record("k", json::Object{{"a", "env-secret-value and plain-env-value"}}, {});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->payload, (json::Object{{"a", "[redacted] and plain-env-value"}}));
  EXPECT_EQ(e->ts, "2026-01-02T03:04:06.679Z");
}

TEST_F(RecorderTest, WithLabelsKeepsTheRecordersOwnValues) {
  const std::string p = path("s.jsonl");
  const Recorder recorder = Recorder::create(env_, p, "s", "q")
                                .with_labels(json::Object{{"a", "1"}, {"b", "2"}})
                                .with_labels(json::Object{{"b", "3"}, {"c", "4"}});
  auto e = recorder.record("k", {}, {});
  ASSERT_TRUE(e.has_value());
  // The second call starts from its own b and c, then lays the held a and b over them: b goes back
  // to "2" in its place and a, not yet there, is appended last.
  EXPECT_EQ(json::to_compact(json::Value(e->labels)), R"({"b":"2","c":"4","a":"1"})");
}

TEST_F(RecorderTest, ConcurrentWritersGetDistinctConsecutiveSeqs) {
  const std::string p = path("shared.jsonl");
  constexpr int kWriters = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Each thread builds its own recorder, so the numbering is coordinated only through the file
    // and its lock. `w` is copied because the loop changes it while threads run.
    writers.emplace_back([&, w] {
      const Recorder recorder = Recorder::create(env_, p, "w" + std::to_string(w), "q");
      for (int i = 0; i < kEach; ++i) {
        auto e = recorder.record("k", json::Object{{"i", i}}, {});
        EXPECT_TRUE(e.has_value());
      }
    });
  }
  // Joining first means all 200 appends have ended before the file is read.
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
  // `start` ends just past the last line feed, so equality shows that no partial line is left
  // over.
  EXPECT_EQ(start, content.size());
  // 200 distinct numbers with 1 the least and 200 the greatest leave room for neither a gap nor a
  // repeat.
  ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(*seqs.begin(), 1u);
  EXPECT_EQ(*seqs.rbegin(), static_cast<std::uint64_t>(kWriters * kEach));
}

}  // namespace
}  // namespace qm::stream
