// Looking for an ask in a question log long enough to be read in two halves
// side by side gives what one pass over the whole log gives: the same ask
// and line, the same bound on the ids before it, and a tail that reads on
// from the same place. Each case puts what matters on either side of the
// halves' boundary, or on the records next to it.
#include "core/exchange/ask_search.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/queue/test_support.h"
#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/env/env.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/writer.h"

namespace qm::exchange {
namespace {

using transport::Position;
using transport::QueueName;
using transport::Result;
using transport::Transport;

// The local kind, but a log is never split: one pass reads it all.
class WholeLogs : public Transport {
 public:
  explicit WholeLogs(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}
  Result<Position> append(const QueueName& q, std::string_view record) override { return inner_->append(q, record); }
  Result<transport::ReadBatch> read(const QueueName& q, std::optional<Position> from, std::uint64_t limit) override {
    return inner_->read(q, from, limit);
  }
  Result<std::optional<Position>> cursor(const QueueName& q, const transport::ConsumerName& c) override {
    return inner_->cursor(q, c);
  }
  Result<void> commit(const QueueName& q, const transport::ConsumerName& c, Position at) override {
    return inner_->commit(q, c, at);
  }
  Result<void> exclusive(const QueueName& q, transport::ExclusiveBody body) override {
    return inner_->exclusive(q, body);
  }
  Result<transport::Fingerprint> fingerprint(const QueueName& q) override { return inner_->fingerprint(q); }
  Result<transport::Change> wait_for_change(const QueueName& q, const transport::Fingerprint& since,
                                            std::chrono::milliseconds timeout) override {
    return inner_->wait_for_change(q, since, timeout);
  }
  Result<std::optional<std::string>> document(const QueueName& q, const transport::DocumentName& name) override {
    return inner_->document(q, name);
  }
  Result<void> replace_document(const QueueName& q, const transport::DocumentName& name,
                                std::string_view bytes) override {
    return inner_->replace_document(q, name, bytes);
  }
  Result<void> visit_records(const QueueName& q, std::optional<Position> from, std::uint64_t batch,
                             transport::RecordVisitor visit) override {
    return inner_->visit_records(q, from, batch, visit);
  }
  bool visits_side_by_side() const override { return true; }

 private:
  std::shared_ptr<Transport> inner_;
};

queue::RawQueue questions_on(transport::SharedTransport transport) {
  queue::DeclaredQueue declared =
      queue::testing::make_declared("asks", {.hold_pending = true, .projection = "asks.state"});
  declared.answers = QueueName::literal("answers");
  return queue::RawQueue(std::move(declared), std::move(transport), nullptr);
}

// Lines of one width, so that a case can put another line of the same width
// anywhere and leave the halves' boundary where it was.
constexpr std::uint64_t kFirstId = 10000000;

std::string correlation_text(std::uint64_t n) { return fmt::format("c-{:032x}", n * 0x9e3779b97f4a7c15ULL); }

std::string ask_line(std::uint64_t id, const std::string& correlation, const char* event = "queued") {
  return fmt::format(R"({{"event":"{}","id":{},"task":"t","correlation":"{}"}})", event, id, correlation);
}

// What one search leaves: the ask and its line, the id bound and the tail.
struct Searched {
  std::string ask;
  std::string line;
  std::vector<bool> below;
  std::optional<Position> end;
};

const std::uint64_t kProbes[] = {0, kFirstId, kFirstId + 50000, kFirstId + 1000000, 99999999, 100000000};

Searched search(queue::RawQueue& questions, const std::string& correlation) {
  queue::LogTail tail;
  queue::IdCeiling ceiling;
  std::string line;
  auto found = next_ask_with(questions, *ask::check_correlation(correlation), tail, ceiling, &line);
  EXPECT_TRUE(found) << found.error().message();
  Searched searched;
  if (found && *found) {
    const AskRecord& ask = **found;
    searched.ask = fmt::format("{} at {}: {}", ask.id, ask.position.token(), json::to_compact(ask.record));
  }
  searched.line = line;
  for (std::uint64_t id : kProbes) searched.below.push_back(ceiling.all_below(id));
  searched.end = tail.end();
  // The tail reads on from where the search stopped: a record appended
  // later comes after whatever the search left unread.
  EXPECT_TRUE(questions.transport().append(questions.name(), R"({"appended":1})"));
  std::vector<std::string> rest;
  auto passed = tail.pass(
      questions.transport(), questions.name(), 1,
      [&](const transport::RecordView& record) {
        rest.push_back(std::string(record.bytes));
        return queue::LogTail::Step::Next;
      },
      [&] { rest.push_back("<start over>"); });
  EXPECT_TRUE(passed);
  searched.ask += fmt::format(" | {} after", rest.size()) + (rest.empty() ? "" : ", last " + rest.back());
  return searched;
}

TEST(AskSearch, ReadingALongLogInHalvesFindsWhatOnePassFinds) {
  fs::TempDir dir;
  const std::string path = dir / "asks.jsonl";
  auto local = std::make_shared<transport::LocalTransport>(dir.path(), Env::system());
  queue::RawQueue halves = questions_on(local);
  queue::RawQueue whole = questions_on(std::make_shared<WholeLogs>(local));

  std::vector<std::string> base;
  std::size_t size = 0;
  for (std::uint64_t n = 0; size < transport::local::kHalvesAt + 4096; ++n) {
    base.push_back(ask_line(kFirstId + n, correlation_text(n + 1), n % 2 == 0 ? "queued" : "claimed"));
    size += base.back().size() + 1;
  }
  auto join = [](const std::vector<std::string>& lines) {
    std::string log;
    for (const std::string& line : lines) log += line + "\n";
    return log;
  };
  ASSERT_TRUE(fs::write_file(path, join(base)));
  auto halfway = local->halfway_boundary(halves.name());
  ASSERT_TRUE(halfway && *halfway);
  // The line that ends at the boundary, and the one that starts there.
  std::size_t last_first = 0;
  for (std::uint64_t end = 0; end + base[last_first].size() + 1 < (*halfway)->token(); ++last_first) {
    end += base[last_first].size() + 1;
  }
  const std::size_t first_second = last_first + 1;
  const std::size_t last = base.size() - 1;
  const std::string wanted = fmt::format("c-{:032x}", 0xabcdefULL);

  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
  };
  // An ask carrying the wanted correlation, white space after it keeping
  // the line's width.
  auto ask_at = [&](std::size_t line, std::uint64_t id = 0) {
    return [=](std::vector<std::string>& lines) {
      std::string ask = ask_line(id != 0 ? id : kFirstId + line, wanted);
      ask.resize(lines[line].size(), ' ');
      lines[line] = ask;
    };
  };
  auto both = [](auto one, auto two) {
    return [=](std::vector<std::string>& lines) {
      one(lines);
      two(lines);
    };
  };
  // Another line of the same width.
  auto replaced = [&](std::size_t line, std::string by) {
    return [=](std::vector<std::string>& lines) {
      std::string same_width = by;
      same_width.resize(lines[line].size(), ' ');
      lines[line] = same_width;
    };
  };
  const Case cases[] = {
      {"no ask carries it", [](std::vector<std::string>&) {}},
      {"an ask early in the first half", ask_at(3)},
      {"the ask that ends at the boundary", ask_at(last_first)},
      {"the ask that starts the second half", ask_at(first_second)},
      {"an ask late in the second half", ask_at(last - 2)},
      {"the last record", ask_at(last)},
      {"one ask in each half", both(ask_at(10), ask_at(last - 10))},
      {"two asks in the second half", both(ask_at(first_second + 7), ask_at(last - 3, kFirstId + 1))},
      {"an unknown bound in the first half", replaced(20, R"( {"id":1})")},
      {"an unknown bound in the second half", replaced(last - 20, R"( {"id":1})")},
      {"an unknown bound after the ask", both(ask_at(first_second + 3), replaced(last - 20, R"( {"id":1})"))},
      {"the highest id in the second half", replaced(last - 5, R"({"id":99999999,"x":")")},
      {"the highest id on the boundary's record", replaced(last_first, R"({"id":99999999,"x":")")},
      {"a line that is not JSON in each half", both(replaced(5, "not json"), replaced(last - 5, "[1,2"))},
      // No record ends at the boundary: the first half reads on by itself.
      {"white space before the boundary", replaced(last_first, " ")},
      {"white space before the boundary and an ask after",
       both(replaced(last_first, " "), ask_at(first_second + 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = base;
    c.change(lines);
    ASSERT_TRUE(fs::write_file(path, join(lines)));
    auto split = local->halfway_boundary(halves.name());
    ASSERT_TRUE(split && *split);
    ASSERT_EQ(**split, **halfway);

    const Searched expected = search(whole, wanted);
    ASSERT_TRUE(fs::write_file(path, join(lines)));  // without the record that search appended
    const Searched got = search(halves, wanted);
    EXPECT_EQ(got.ask, expected.ask);
    EXPECT_EQ(got.line, expected.line);
    EXPECT_EQ(got.below, expected.below);
    EXPECT_EQ(got.end, expected.end);
  }
}

}  // namespace
}  // namespace qm::exchange
