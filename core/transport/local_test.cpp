/*
 * Exercises a queue transport that keeps each log as lines in a directory, checking the results of
 * its calls and the exact bytes left on disk. Most tests share a fixture that gives each of them a
 * fresh directory; they write a log by hand where an append could not produce it, then call the
 * transport and compare records, positions and error messages. Positions are byte offsets just
 * after a line feed, so the expected numbers follow from the lengths of the lines. The later tests
 * cover how an append repairs an unfinished last line and how documents are replaced beside the
 * logs.
 */
#include <gtest/gtest.h>

#include "core/transport/expect_ok.h"
#include "core/transport/local.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/reader.h"

namespace qm::transport {
namespace {

using testing::ok;

const QueueName kJobs = QueueName::literal("jobs");

std::vector<std::string> contents(const ReadBatch& batch) {
  std::vector<std::string> out;
  for (const auto& r : batch.records) out.push_back(r.bytes);
  return out;
}

// A record's position is where it ends, its line feed counted, so passing it back to a read
// resumes with the next record.
std::vector<std::uint64_t> positions(const ReadBatch& batch) {
  std::vector<std::uint64_t> out;
  for (const auto& r : batch.records) out.push_back(r.position.token());
  return out;
}

// The transport is built from the directory and the environment, and members are initialized in
// declaration order, so both must stay declared above it.
class Local : public ::testing::Test {
 protected:
  std::string log() const { return dir / "jobs.jsonl"; }
  void write_log(std::string_view bytes) { ASSERT_TRUE(fs::write_file(log(), bytes)); }
  // A failed read gives a marker text, so a comparison with the expected bytes fails readably
  // instead of dereferencing an error.
  std::string read_file(const std::string& path) { return fs::read_file(path).value_or("<missing>"); }

  fs::TempDir dir;
  FakeEnv env;
  LocalTransport transport{dir.path(), env};
};

TEST(LocalOpen, CreatesTheDirectoryOrRefusesWithoutOne) {
  fs::TempDir dir;
  // Neither `a` nor `a/b` exists yet, so opening has to create the parent as well.
  TransportConfig config{TransportKind::literal("local"), dir / "a/b", {}};
  FakeEnv env;
  auto opened = LocalTransport::open(config, env);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(ok(fs::metadata(dir / "a/b")).is_directory);

  config.dir.reset();
  auto refused = LocalTransport::open(config, env);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<TransportError::Open>());
  EXPECT_EQ(refused.error().message(), "the local transport needs transport.dir, the directory it keeps its queues in");

  config.dir = dir / "c";
  // Both keys are unknown; the message names `region`, which was pushed first, although `bucket`
  // sorts before it.
  config.extra.push_back("region", "eu");
  config.extra.push_back("bucket", "x");
  refused = LocalTransport::open(config, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "transport.region is not a key the local transport takes");
  EXPECT_FALSE(fs::metadata(dir / "c"));  // nothing created
}

TEST_F(Local, AppendReturnsTheEndAndWritesOneLine) {
  auto first = transport.append(kJobs, "{\"a\":1}");
  ASSERT_TRUE(first);
  // Seven bytes of record and one line feed end at 8; the next record adds two bytes and a line
  // feed, ending at 11.
  EXPECT_EQ(first->token(), 8u);
  auto second = transport.append(kJobs, "x\r");  // a carriage return is kept
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->token(), 11u);
  EXPECT_EQ(read_file(log()), "{\"a\":1}\nx\r\n");

  auto batch = transport.read(kJobs, std::nullopt, 10);
  ASSERT_TRUE(batch);
  EXPECT_EQ(contents(*batch), (std::vector<std::string>{"{\"a\":1}", "x\r"}));
  EXPECT_EQ(positions(*batch), (std::vector<std::uint64_t>{8, 11}));
  EXPECT_FALSE(batch->torn);
}

TEST_F(Local, BadRecordsAreRefusedAndLeaveTheLogAlone) {
  write_log("a\n");
  struct Case {
    std::string record;
    const char* message;
  };
  // A lone newline is reported as empty, not as holding a newline: white space alone makes a
  // record empty, whichever characters it consists of.
  const Case cases[] = {
      {"", "jobs: a record is one non-empty line of bytes, and this one is empty"},
      {" \t ", "jobs: a record is one non-empty line of bytes, and this one is empty"},
      {"\n", "jobs: a record is one non-empty line of bytes, and this one is empty"},
      {"a\nb", "jobs: a record is one non-empty line of bytes, and this one holds a newline"},
  };
  for (const auto& c : cases) {
    auto r = transport.append(kJobs, c.record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(read_file(log()), "a\n");
  // The lock is taken before the record is checked.
  EXPECT_TRUE(fs::metadata(dir / ".lock/jobs.lock"));
}

TEST_F(Local, ReadSkipsBlankLinesAndChecksPositions) {
  // The line ends are 4, 8 and 12. The blank line yields no record but still takes up its four
  // bytes, so `two` ends at 12.
  write_log("one\n  \t\ntwo\n");
  auto all = transport.read(kJobs, std::nullopt, 10);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(contents(*all), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(positions(*all), (std::vector<std::uint64_t>{4, 12}));

  // Just after the blank line is a boundary too.
  auto after_blank = transport.read(kJobs, Position::from_token(8), 10);
  ASSERT_TRUE(after_blank);
  EXPECT_EQ(contents(*after_blank), (std::vector<std::string>{"two"}));

  auto at_end = transport.read(kJobs, Position::from_token(12), 10);
  ASSERT_TRUE(at_end);
  EXPECT_TRUE(at_end->records.empty());

  // 12 is the end of the log and reads as an empty batch; one byte further is an error, so a
  // reader notices a log that shrank beneath its saved position.
  auto past = transport.read(kJobs, Position::from_token(13), 10);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(),
            "jobs: position 13 is past the end of the queue, which ends at 12; the log was replaced or truncated");

  auto inside = transport.read(kJobs, Position::from_token(2), 10);
  ASSERT_FALSE(inside);
  EXPECT_TRUE(inside.error().is<TransportError::NotABoundary>());
  EXPECT_EQ(inside.error().message(), "jobs: position 2 is not a record boundary");
}

// A log that does not exist behaves as one of length zero: position 0 is its end, and any later
// one is past it.
TEST_F(Local, MissingLogReadsEmptyFromTheStartOnly) {
  auto empty = transport.read(kJobs, Position::from_token(0), 10);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->records.empty());
  EXPECT_FALSE(empty->torn);
  auto past = transport.read(kJobs, Position::from_token(1), 10);
  ASSERT_FALSE(past);
  const auto* e = past.error().get_if<TransportError::PastEnd>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->end.token(), 0u);
}

TEST_F(Local, TornTailIsReportedOnlyWhenTheBatchReachesIt) {
  // The records end at 2 and 4, the blank line at 5, and the torn tail covers bytes 5 to 8.
  write_log("a\nb\n\nxyz");
  struct Case {
    std::uint64_t limit;
    std::size_t records;
    bool torn;
  };
  // With a limit of 1 the batch stops while `b` is still unread, so no tail is reported. With 2
  // the limit is met exactly, yet only a blank line lies between `b` and the tail, so the tail is
  // reported.
  for (Case c : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 2, true}, Case{9, 2, true}}) {
    auto batch = transport.read(kJobs, std::nullopt, c.limit);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->records.size(), c.records) << c.limit;
    ASSERT_EQ(batch->torn.has_value(), c.torn) << c.limit;
    if (c.torn) {
      EXPECT_EQ(batch->torn->at.token(), 5u);
      EXPECT_EQ(batch->torn->bytes, 3u);
    }
  }
  // From the end of the last whole record, a limit of zero still reaches it.
  auto tail = transport.read(kJobs, Position::from_token(5), 0);
  ASSERT_TRUE(tail && tail->torn);
  EXPECT_EQ(tail->torn->at.token(), 5u);
}

TEST_F(Local, AppendCutsATornTailAndNotesIt) {
  // Two whole lines of eight bytes put the torn tail at 16, with four bytes in it. The append cuts
  // the log back to 16 and writes eight more, hence the end at 24.
  write_log("{\"n\":1}\n{\"n\":2}\n{\"n\"");
  auto read = transport.read(kJobs, std::nullopt, 100);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->records.size(), 2u);
  ASSERT_TRUE(read->torn);
  EXPECT_EQ(read->torn->at.token(), 16u);
  EXPECT_EQ(read->torn->bytes, 4u);

  auto landed = transport.append(kJobs, "{\"n\":3}");
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->token(), 24u);
  EXPECT_EQ(read_file(log()), "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");

  std::string torn = read_file(dir / "jobs.jsonl.torn");
  ASSERT_EQ(torn.back(), '\n');
  // Parsing the whole file as one value also shows that a single cut left a single note.
  auto note = json::parse(torn);
  ASSERT_TRUE(note) << torn;
  const auto& members = note->as_object();
  // The members are checked by index, so their order in the note is part of what is tested.
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].key, "at");
  EXPECT_EQ(members[0].value.as_string(), "2026-01-02T03:04:05.678Z");  // the seam's wall clock
  EXPECT_EQ(members[1].key, "offset");
  EXPECT_EQ(members[1].value.as_unsigned(), 16u);
  EXPECT_EQ(members[2].key, "bytes");
  EXPECT_EQ(members[2].value.as_unsigned(), 4u);
  EXPECT_EQ(members[3].key, "healed_by");
  EXPECT_EQ(members[3].value.as_unsigned(), static_cast<std::uint64_t>(fs::process_id()));
}

TEST_F(Local, ALogWithoutAnyLineFeedIsCutToEmpty) {
  // Longer than one backward read, so the search crosses pieces.
  write_log(std::string(200'000, 'x'));
  // With no line feed to cut back to, the cut falls at offset 0 and the new record starts the
  // file, ending at 2.
  auto landed = transport.append(kJobs, "r");
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->token(), 2u);
  EXPECT_EQ(read_file(log()), "r\n");
  auto note = json::parse(read_file(dir / "jobs.jsonl.torn"));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->find("offset")->as_unsigned(), 0u);
  EXPECT_EQ(note->find("bytes")->as_unsigned(), 200'000u);
}

TEST_F(Local, DocumentsAreReplacedWholeWithoutStagingLeftovers) {
  auto name = DocumentName::literal("queue.json");
  auto none = transport.document(kJobs, name);
  // A document that was never written is a success holding an empty optional, not an error, hence
  // the two separate checks.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(transport.replace_document(kJobs, name, "{\"v\":1}"));
  ASSERT_TRUE(transport.replace_document(kJobs, name, "{\"v\":2}"));
  // Documents are one namespace: the queue is not part of the name.
  auto got = transport.document(QueueName::literal("other"), name);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "{\"v\":2}");
  auto entries = fs::list_directory(dir.path());
  ASSERT_TRUE(entries);
  // One entry after two replacements: whatever a replacement stages must be gone from the
  // directory once it returns.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, "queue.json");
}

TEST_F(Local, ReplacingADocumentOverADirectoryReportsRenameOnto) {
  auto name = DocumentName::literal("doc");
  // A directory at the document's own path makes the final rename fail, after the new content has
  // been staged. The error must carry the destination path, not that of the staged file.
  ASSERT_TRUE(fs::create_directories(dir / "doc/inner"));
  auto r = transport.replace_document(kJobs, name, "x");
  ASSERT_FALSE(r);
  const auto* io = r.error().get_if<TransportError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->operation, "rename onto");
  EXPECT_EQ(io->path, dir / "doc");
}

}  // namespace
}  // namespace qm::transport
