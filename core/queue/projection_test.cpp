// The projection document: its seal, its form, and that every way of
// spoiling it (tampering, truncating, deleting, a log replaced under it)
// folds the log again to the same state.
#include <gtest/gtest.h>

#include "core/queue/state.h"
#include "core/queue/test_support.h"
#include "core/transport/local.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/depth.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::Position;

// Shared by the tests below. Holding the pending record means a claim moves a record into
// `pending`, so both parts of the state are filled.
Policy projected{.hold_pending = true, .projection = "q.state"};

// The seal covers four parts of the state: waiting, pending, next_id and accounted. This pins down
// the bytes that are hashed, then checks that a change in any one part changes the seal.
TEST(Seal, InputOfTheEmptyStateAndItsSensitivity) {
  QueueState state;
  state.accounted = Position::from_token(0);
  // The first three parts are a compact JSON array, followed by `accounted` as eight raw bytes.
  // The zero bytes are built with a count because a plain literal would end at the first one.
  EXPECT_EQ(seal_input(state), std::string("[[],null,0]") + std::string(8, '\0'));
  Seal empty = compute_seal(state).value();

  // Four copies of the same state, each changed in a single part, so a part left out of the hash
  // would show as an equal seal.
  std::vector<QueueState> changed(4, state);
  changed[0].waiting.push_back(js(R"({"id":0})"));
  changed[1].pending = js(R"({"id":0})");
  changed[2].next_id = 1;
  changed[3].accounted = Position::from_token(256);  // only the second byte of `accounted` differs
  for (const QueueState& other : changed) EXPECT_NE(compute_seal(other), empty);
  // Without `accounted` there is nothing to seal, which is why the state above sets it even though
  // its token is 0.
  EXPECT_FALSE(compute_seal(QueueState{}));

  EXPECT_EQ(seal_hex(empty).size(), 32u);
  EXPECT_EQ(parse_seal_hex(seal_hex(empty)), empty);
  // Parsing accepts one spelling only: exactly 32 digits in lower case. The three inputs break
  // this in turn with capitals, with 31 digits and with a `g` as the last digit.
  EXPECT_FALSE(parse_seal_hex("6C62272E07BB014262B821756295C58D"));
  EXPECT_FALSE(parse_seal_hex("6c62272e07bb014262b821756295c58"));
  EXPECT_FALSE(parse_seal_hex("6c62272e07bb014262b821756295c58g"));
  // The first digit is the most significant. `a1f` at the end is the number 0xa1f, while a leading
  // `f` fills the top four of 128 bits, hence the shift by 124 below.
  EXPECT_EQ(parse_seal_hex("00000000000000000000000000000a1f"), Seal{0xa1f});
  EXPECT_EQ(parse_seal_hex("f0000000000000000000000000000000"), Seal{0xf} << 124);
}

TEST(Seal, PublishedVectorsAndKeyOrder) {
  EXPECT_EQ(seal_hex(fnv1a_128("")), "6c62272e07bb014262b821756295c58d");
  EXPECT_EQ(seal_hex(fnv1a_128("a")), "d228cb696f1a8caf78912b704e4a8964");
  QueueState a, b;
  a.accounted = b.accounted = Position::from_token(0);
  // The same members in another order are equal as data but not as text. The seal is over the
  // text, so whatever rewrites a record must keep its member order.
  a.waiting.push_back(js(R"({"x":1,"y":2})"));
  b.waiting.push_back(js(R"({"y":2,"x":1})"));
  EXPECT_EQ(compute_seal(a), fnv1a_128(seal_input(a)));
  EXPECT_NE(compute_seal(a), compute_seal(b));
}

// Leaves a log and its document with ids 0 to 4 pushed, 0 claimed and so pending, and 1 to 4
// waiting with 2 flagged abandoned. The tests then damage one of the files and compare with
// `truth`.
class Projection : public ::testing::Test {
 protected:
  void SetUp() override {
    transport = std::make_shared<transport::LocalTransport>(dir.path(), Env::system());
    queue.emplace(make_declared("q", projected), transport, nullptr);
    for (int i = 0; i < 5; ++i) {
      // Even ids block and carry text that needs escaping; odd ids carry 1.5, the number one of
      // the tampering cases looks for.
      ASSERT_TRUE(queue->push(js(i % 2 == 0 ? R"({"blocking":true,"n":"é\"\u0001"})" : R"({"n":1.5})")));
    }
    ASSERT_TRUE(queue->claim(transport::ConsumerName::DEFAULT));
    ASSERT_TRUE(queue->set_abandoned(2, true));
    // Has to come after the last change, since it is the state all tests measure against.
    truth = load_fresh();
  }

  // The state folded from the whole log, the document aside.
  QueueState load_fresh() {
    // Only the copy loses its projection, so the load has no document to start from while
    // `projected` stays as it is for the queue.
    Policy no_projection = projected;
    no_projection.projection.clear();
    auto loaded = QueueState::load(make_declared("q", no_projection), RecordConversion(), *transport);
    EXPECT_TRUE(loaded);
    return loaded->state;
  }
  // Loads by way of the document. `moved` tells whether the state had to go beyond it: false when
  // the document was taken as it stood, true when log lines had to be folded.
  QueueState::Loaded load() {
    auto loaded = QueueState::load(queue->declared(), RecordConversion(), *transport);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return std::move(*loaded);
  }
  std::string document() { return fs::read_file(dir / "q.state").value_or("<missing>"); }

  // Declared first, so it is destroyed last and the directory outlives the transport and queue
  // that use it.
  fs::TempDir dir;
  std::shared_ptr<transport::LocalTransport> transport;
  std::optional<RawQueue> queue;
  QueueState truth;
};

TEST_F(Projection, TheDocumentHoldsTheSealedStateAndIsTrusted) {
  auto loaded = load();
  EXPECT_FALSE(loaded.moved);
  EXPECT_EQ(loaded.state, truth);
  // Compares bytes and not parsed values, so the layout is fixed too: two spaces of indent and no
  // newline at the end.
  EXPECT_EQ(document(), to_document(truth));
  EXPECT_TRUE(document().starts_with("{\n  \"waiting\": [\n"));
  EXPECT_FALSE(document().ends_with("\n"));
  auto read = json::parse(document());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->find("seal")->as_string(), seal_hex(*truth.seal));
  EXPECT_EQ(read->find("accounted")->as_unsigned(), truth.accounted->token());
}

// Each case spoils the document in one way and leaves the log alone. The load must then give
// `truth` with `moved` set, which shows that the damaged file was not used.
TEST_F(Projection, SpoiledDocumentsFoldTheWholeLogToTheSameState) {
  std::string good = document();
  std::string seal = json::parse(good)->find("seal")->as_string();
  // Replaces the first match only and works on its own copy, so `good` stays intact for the later
  // cases. The check on `from` fails when the layout changes, so a case cannot quietly turn into
  // an unspoiled document.
  auto replace = [&](std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Spoiled {
    std::string name;
    std::optional<std::string> bytes;  // none: deleted
  };
  std::string upper = seal;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<Spoiled> cases = {
      {"deleted", std::nullopt},
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"not an object", "[1]"},
      {"a waiting record tampered with", replace(good, "1.5", "2.5")},
      {"next_id tampered with", replace(good, "\"next_id\": 5", "\"next_id\": 9")},
      {"seal in capitals", replace(good, seal, upper)},
      {"seal of 31 digits", replace(good, seal, seal.substr(1))},
      {"seal not a string", replace(good, "\"" + seal + "\"", "7")},
      {"accounted without a seal", replace(good, ",\n  \"seal\": \"" + seal + "\"", "")},
      {"next_id null", replace(good, "\"next_id\": 5", "\"next_id\": null")},
      {"waiting not an array", replace(good, "\"waiting\": [", "\"waiting\": 1, \"w\": [")},
  };
  for (const Spoiled& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) {
      ASSERT_TRUE(fs::write_file(dir / "q.state", *c.bytes));
    } else {
      ASSERT_TRUE(fs::remove_file(dir / "q.state"));
    }
    auto loaded = load();
    EXPECT_EQ(loaded.state, truth);
    EXPECT_TRUE(loaded.moved);
    // A refresh writes the good document back.
    auto refreshed = queue->refresh_state();
    ASSERT_TRUE(refreshed);
    // The refold must give the very same bytes, seal included, not just an equal state.
    EXPECT_EQ(document(), good);
  }
}

TEST_F(Projection, ALogReplacedUnderTheDocumentIsFoldedAgain) {
  std::string log = fs::read_file(dir / "q.jsonl").value();
  // Keeps the first line with its newline, so only the push of id 0 remains.
  std::string shorter = log.substr(0, log.find('\n') + 1);
  ASSERT_TRUE(fs::write_file(dir / "q.jsonl", shorter));
  auto loaded = load();  // `accounted` lies past the end now
  EXPECT_TRUE(loaded.moved);
  EXPECT_EQ(loaded.state, load_fresh());
  // With one line left there is no claim, so record 0 is waiting again and next_id is 1, where the
  // document said 5.
  EXPECT_EQ(summary(loaded.state), R"(waiting=[{"id":0,"blocking":true,"n":"é\"\u0001"}] pending=null next_id=1)");

  // A boundary that is no longer one reads as replaced too.
  ASSERT_TRUE(fs::write_file(dir / "q.jsonl", "x" + log));
  // Puts the intact document back, so only the shifted log can cause the refold. The extra byte in
  // front moves every line end by one, which leaves `accounted` off a boundary.
  ASSERT_TRUE(fs::write_file(dir / "q.state", to_document(truth)));
  auto again = load();
  EXPECT_TRUE(again.moved);
  // Compared with a fresh fold and not with `truth`, because the leading `x` keeps the line for id
  // 0 from being read as JSON.
  EXPECT_EQ(again.state, load_fresh());
}

TEST_F(Projection, ADocumentWithoutAccountedIsTrustedAndFoldsOnlyNewerIds) {
  // No seal and no `accounted` here, unlike the case above that lost its seal alone. The member
  // `kept` appears nowhere in the log, so finding it afterwards proves the document was used.
  ASSERT_TRUE(fs::write_file(dir / "q.state", R"({"waiting":[{"id":1,"kept":true}],"pending":null,"next_id":4})"));
  auto loaded = load();
  EXPECT_TRUE(loaded.moved);
  // Lines for ids 0 to 3 are skipped; id 4 is queued on top.
  EXPECT_EQ(summary(loaded.state), R"(waiting=[{"id":1,"kept":true},{"id":4,"blocking":true,"n":"é\"\u0001"}] pending=null next_id=5)");
}

TEST(ProjectionDepth, RecordsAsDeepAsALogLineMayBeKeepTheDocumentReadable) {
  fs::TempDir dir;
  auto transport = std::make_shared<transport::LocalTransport>(dir.path(), Env::system());
  RawQueue queue(make_declared("q", projected), transport, nullptr);
  // The deepest record a log line holds: the reader's limit, less one.
  const int inner = json::kMaxDepth - 2;
  // The object is one level and the arrays are kMaxDepth - 2, which makes kMaxDepth - 1. In the
  // document a waiting record lies two levels further in, giving kMaxDepth + 1, so a document read
  // with the plain limit would be rejected.
  const std::string deepest =
      R"({"blocking":true,"d":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
  ASSERT_EQ(json::nesting_depth(js(deepest)), json::kMaxDepth - 1);
  ASSERT_TRUE(queue.push(js(deepest)));
  ASSERT_TRUE(queue.push(js(deepest)));
  ASSERT_TRUE(queue.claim(transport::ConsumerName::DEFAULT));  // one pending, one waiting

  auto loaded = QueueState::load(queue.declared(), RecordConversion(), *transport);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->moved) << "the document was passed over and the log folded again";
  EXPECT_EQ(loaded->state.waiting.size(), 1u);
  EXPECT_TRUE(loaded->state.pending);
}

// Nothing to fold counts as up to date: the state is sealed at token 0 and `moved` stays false. A
// refresh then has no reason to create the file.
TEST(ProjectionEmpty, AnEmptyLogLoadsSealedAndUnmovedAndARefreshWritesNothing) {
  fs::TempDir dir;
  auto transport = std::make_shared<transport::LocalTransport>(dir.path(), Env::system());
  RawQueue queue(make_declared("q", projected), transport, nullptr);
  auto loaded = QueueState::load(queue.declared(), RecordConversion(), *transport);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->moved);
  EXPECT_EQ(loaded->state.accounted, Position::from_token(0));
  EXPECT_TRUE(loaded->state.seal);
  ASSERT_TRUE(queue.refresh_state());
  EXPECT_FALSE(fs::read_file(dir / "q.state"));
}

}  // namespace
}  // namespace qm::queue
