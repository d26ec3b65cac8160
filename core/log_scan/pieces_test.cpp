// Readers that search a piece of a log once for several records (the
// records' `ahead`) against reading record by record, over logs handed out
// in random pieces of one reused buffer, as a walk of a long log hands
// them out: a reader that kept what it found in one piece for the next, or
// past the record it was shown, answers differently here.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/log_scan/batches.h"
#include "core/log_scan/sieve.h"
#include "core/transport/memory.h"
#include "platform/env/env.h"

namespace qm::queue {
namespace {

using transport::Position;
using transport::QueueName;
using transport::RecordView;

// A memory transport whose visits hand the records out in pieces of a
// random number of records, written one after another (with blank lines
// now and then) into one buffer that every piece reuses.
class PiecedTransport : public transport::MemoryTransport {
 public:
  explicit PiecedTransport(std::uint32_t seed) : MemoryTransport(Env::system()), random_(seed) {}

  transport::Result<void> visit_records(const QueueName& queue, std::optional<Position> from, std::uint64_t,
                                        transport::RecordVisitor visit) override {
    auto batch = read(queue, from, ~std::uint64_t{0});
    if (!batch) return std::unexpected(batch.error());
    const auto& records = batch->records;
    for (std::size_t first = 0; first < records.size();) {
      const std::size_t count = std::min<std::size_t>(1 + random_() % 6, records.size() - first);
      buffer_.clear();
      std::vector<std::size_t> starts;
      for (std::size_t i = first; i < first + count; ++i) {
        if (random_() % 5 == 0) buffer_ += " \n";
        starts.push_back(buffer_.size());
        buffer_ += records[i].bytes;
        buffer_ += '\n';
      }
      if (random_() % 5 == 0) buffer_ += "\t\n";
      const std::uint64_t piece = transport::new_piece_number();
      for (std::size_t i = 0; i < count; ++i) {
        const std::string_view ahead = std::string_view(buffer_).substr(starts[i]);
        const RecordView view{ahead.substr(0, records[first + i].bytes.size()), records[first + i].position, ahead,
                              piece};
        if (!visit(view)) return {};
      }
      first += count;
    }
    return {};
  }

 private:
  std::mt19937 random_;
  std::string buffer_;
};

// Lines with and without a leading id, a repeated or nested `id` key, a
// `\u` escape, or another form.
std::string random_line(std::mt19937& random) {
  const std::string id = std::to_string(random() % 50);
  switch (random() % 8) {
    case 0: return "{\"id\":" + id + ",\"x\":{\"id\":1}}";
    case 1: return "{\"event\":\"queued\",\"id\":" + id + ",\"i\\u0064\":2}";
    case 2: return "{ \"id\":" + id + "}";
    case 3: return "[" + id + "]";
    case 4: return "{\"event\":\"claimed\",\"id\":" + id + ",\"note\":\"\\\"id\\\"\"}";
    default: return "{\"event\":\"queued\",\"id\":" + id + ",\"task\":\"t" + id + "\"}";
  }
}

TEST(IdCeiling, BoundsIdsAlikeWhetherShownRecordsOrLines) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    PiecedTransport pieces(static_cast<std::uint32_t>(round));
    const QueueName log = QueueName::parse("log").value();
    std::vector<std::string> lines;
    const int count = 1 + static_cast<int>(random() % 40);
    // Mostly lines in the compact form, so that the bound stays known for long.
    for (int i = 0; i < count; ++i) {
      lines.push_back(random() % 4 == 0 ? random_line(random)
                                        : "{\"event\":\"queued\",\"id\":" + std::to_string(random() % 50) + "}");
      ASSERT_TRUE(pieces.append(log, lines.back()));
    }
    IdCeiling by_record, by_line;
    std::size_t shown = 0;
    auto visited = pieces.visit_records(log, std::nullopt, 1, [&](const RecordView& record) {
      by_record.see(record);
      by_line.see(lines[shown++]);
      for (std::uint64_t id : {0, 10, 25, 49, 50}) {
        EXPECT_EQ(by_record.all_below(id), by_line.all_below(id)) << "round " << round << ", line " << shown;
      }
      return true;
    });
    ASSERT_TRUE(visited);
    EXPECT_EQ(shown, lines.size());
  }
}

TEST(LogTail, PassesOverPiecesReadEveryRecordOnceWithoutStartingOver) {
  // Passes that stop before or after a record now and then, while the log
  // grows: each record is visited exactly once, in order, and the tail
  // never mistakes the log for a replaced one.
  std::mt19937 random(5);
  for (std::uint32_t round = 0; round < 100; ++round) {
    PiecedTransport pieces(round);
    const QueueName log = QueueName::parse("log").value();
    LogTail tail;
    std::vector<std::string> appended, visited;
    int restarts = 0;
    for (int pass = 0; pass < 12; ++pass) {
      for (std::uint32_t i = 0, n = random() % 8; i < n; ++i) {
        appended.push_back("{\"n\":" + std::to_string(appended.size()) + "}");
        ASSERT_TRUE(pieces.append(log, appended.back()));
      }
      auto walked = tail.pass(
          pieces, log, 1,
          [&](const RecordView& record) {
            switch (random() % 6) {
              case 0: return LogTail::Step::StopBefore;
              case 1:
                visited.emplace_back(record.bytes);
                return LogTail::Step::StopAfter;
              default:
                visited.emplace_back(record.bytes);
                return LogTail::Step::Next;
            }
          },
          [&] { ++restarts; });
      ASSERT_TRUE(walked);
    }
    EXPECT_EQ(restarts, 0) << "round " << round;
    ASSERT_LE(visited.size(), appended.size());
    EXPECT_TRUE(std::equal(visited.begin(), visited.end(), appended.begin())) << "round " << round;
  }
}

}  // namespace
}  // namespace qm::queue
