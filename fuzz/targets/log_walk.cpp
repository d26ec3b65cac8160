// Walking a local log in one reused buffer, and read ahead on another thread
// in buffers of the same size: the input's first byte sets that size (1 to
// 256 bytes, far below any line's length), the rest is the log. Each walk
// must see the records, positions and torn rest a split of the whole log
// gives, and a visit of the transport, from the start and from every
// boundary, the records and failures a read hands out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "fuzz/check.h"
#include "platform/env/env.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace {

using namespace qm;
using namespace qm::transport;

const QueueName kLog = QueueName::literal("log");

struct Seen {
  std::vector<std::pair<std::string, std::uint64_t>> records;
  bool failed = false;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen by_read(Transport& t, std::optional<Position> from) {
  Seen seen;
  auto batch = t.read(kLog, from, ~0ull);
  if (!batch) return Seen{{}, true};
  for (const ReadRecord& r : batch->records) seen.records.emplace_back(r.bytes, r.position.token());
  return seen;
}

Seen by_visit(Transport& t, std::optional<Position> from) {
  Seen seen;
  auto visit = t.visit_records(kLog, from, 1, [&](const RecordView& r) {
    seen.records.emplace_back(std::string(r.bytes), r.position.token());
    return true;
  });
  seen.failed = !visit;
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static fs::TempDir dir;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  const std::string_view log = fuzz::as_text(data + 1, size - 1);
  const std::string path = dir / "log.jsonl";
  QM_FUZZ_CHECK(fs::write_file(path, log).has_value());

  // The walk in a small buffer against a split of the whole log, on the
  // caller's thread and read ahead on one thread or two.
  auto file = local::open_file(path, fs::OpenOptions::reading());
  QM_FUZZ_CHECK(file.has_value());
  const local::Split split = local::split_records(log);
  constexpr std::pair<std::uint64_t, std::size_t> kWalks[] = {{local::kWalkReadAheadAt, 1}, {0, 1}, {0, 2}};
  for (const auto& [read_ahead_at, readers] : kWalks) {
    std::vector<std::pair<std::size_t, std::size_t>> walked_records;
    std::uint64_t piece = 0;
    const char* piece_end = nullptr;
    auto walked = local::walk_lines(*file, 0, [&](const local::WalkedLine& walked) {
      const std::string_view line = walked.line;
      const std::uint64_t end = walked.end;
      QM_FUZZ_CHECK(line == log.substr(end - 1 - line.size(), line.size()) && log[end - 1] == '\n');
      QM_FUZZ_CHECK(walked.ahead.data() == line.data() && walked.ahead.size() > line.size() &&
                    walked.ahead.back() == '\n' && walked.ahead == log.substr(end - 1 - line.size(), walked.ahead.size()));
      // Lines of one piece share the end of their `ahead`; numbers never decrease.
      const char* ahead_end = walked.ahead.data() + walked.ahead.size();
      QM_FUZZ_CHECK(walked.piece >= piece && (walked.piece != piece || ahead_end == piece_end));
      piece = walked.piece;
      piece_end = ahead_end;
      if (local::is_record_line(line)) walked_records.emplace_back(end - 1 - line.size(), end - 1);
      return true;
    }, chunk, read_ahead_at, readers);
    QM_FUZZ_CHECK(walked.has_value());
    QM_FUZZ_CHECK(walked_records.size() == split.records.size());
    for (std::size_t i = 0; i < split.records.size(); ++i) {
      QM_FUZZ_CHECK(walked_records[i].first == split.records[i].begin && walked_records[i].second == split.records[i].end);
    }
    QM_FUZZ_CHECK(walked->torn.has_value() == split.torn.has_value());
    if (split.torn) QM_FUZZ_CHECK(walked->torn->begin == split.torn->begin && walked->torn->end == split.torn->end);
  }

  // A visit against a read, from the start, every line's end, a byte within
  // a line and a byte past the end.
  LocalTransport transport(dir.path(), Env::system());
  std::vector<std::optional<Position>> starts = {std::nullopt, Position::from_token(log.size() + 1)};
  for (std::size_t i = 0; i < log.size() && starts.size() < 66; ++i) {
    if (log[i] == '\n') starts.push_back(Position::from_token(i + 1));
    if (i + 1 < log.size() && log[i] != '\n' && starts.size() < 4) starts.push_back(Position::from_token(i + 1));
  }
  for (const auto& from : starts) QM_FUZZ_CHECK(by_visit(transport, from) == by_read(transport, from));
  return 0;
}
