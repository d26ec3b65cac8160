// The projection document as the queue keeps its text: a document written
// by copying the text of the records that did not change, and sealed over its
// own bytes, is byte for byte the document and seal written out from the
// values; a document spelled any other way is read from its values as before;
// and a state kept from a write stands for its document only when it is what
// reading the document gives.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/projection_text/scan.h"
#include "core/queue/document.h"
#include "core/queue/state.h"
#include "core/queue/test_support.h"
#include "core/transport/memory.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::DocumentName;
using transport::Position;

const DocumentName kDocument = DocumentName::literal("q.state");

// The document and seal as written out from the values alone.
std::string reference_document(QueueState state) {
  state.seal = compute_seal(state);
  return to_document(state);
}

// Both ways a document's records are hashed: on the thread that checks the
// text, and on a second one at the same time.
constexpr std::size_t kHashedHere = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kHashedApart = 0;
constexpr std::size_t kHashedEitherWay[] = {kHashedHere, kHashedApart};

// Records of every shape the writer has a rule for.
class Records {
 public:
  explicit Records(unsigned seed) : random_(seed) {}

  json::Value record() {
    json::Object object;
    const int keys = pick(0, 4);
    for (int i = 0; i < keys; ++i) object.set(key(), value(2));
    if (pick(0, 3) == 0) object.set("blocking", json::Value(true));
    if (pick(0, 5) == 0) object.set("abandoned", json::Value(pick(0, 1) == 0));
    if (pick(0, 2) == 0) object.set("k", json::Value(pick(0, 3)));
    return json::Value(std::move(object));
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::string key() {
    static const char* const kKeys[] = {"a", "b", "é", "tab\tkey", "quote\"", "", "long key of more than fourteen"};
    return kKeys[pick(0, 6)];
  }
  std::string text() {
    static const char* const kPieces[] = {"x", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f", "é", "☃", "😀", " ", ": "};
    std::string out;
    const int n = pick(0, 20);
    for (int i = 0; i < n; ++i) out += kPieces[pick(0, 13)];
    return out;
  }
  json::Value value(int depth) {
    switch (pick(0, depth > 0 ? 9 : 6)) {
      case 0: return json::Value();
      case 1: return json::Value(pick(0, 1) == 0);
      case 2: return json::Value(static_cast<std::uint64_t>(pick(0, 1000000)) * 18446744073ULL);
      case 3: return json::Value(-static_cast<long long>(pick(1, 1000000)));
      case 4: {
        static const double kFloats[] = {0.5, -0.0, 1e300, 2.5e-8, 1.0, 123456.789, -1e-7, 1e16, 1e15};
        return json::Value(kFloats[pick(0, 8)]);
      }
      case 5:
      case 6: return json::Value(text());
      case 7:
      case 8: {
        json::Array array;
        const int n = pick(0, 3);
        for (int i = 0; i < n; ++i) array.push_back(value(depth - 1));
        return json::Value(std::move(array));
      }
      default: {
        json::Object object;
        const int n = pick(0, 3);
        for (int i = 0; i < n; ++i) object.set(key(), value(depth - 1));
        return json::Value(std::move(object));
      }
    }
  }

  std::mt19937 random_;
};

// Random runs of pushes, claims and flags, lines appended behind the
// document's back, and documents spelled otherwise, spoiled or put back
// stale: after every change the document is byte for byte the one written
// out from the state folded from the whole log.
TEST(DocumentText, WrittenDocumentsAreTheOnesWrittenFromTheValues) {
  const std::vector<Policy> policies = {
      {.hold_pending = true, .projection = "q.state"},
      {.hold_pending = true, .blocking_first = true, .projection = "q.state"},
      {.supersede_key = "k", .projection = "q.state"},
      {.supersede_key = "k", .supersede_when = R"({"field":"blocking","equals":true})", .projection = "q.state"},
  };
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    Records records(seed);
    const Policy& policy = policies[seed % policies.size()];
    auto transport = std::make_shared<transport::MemoryTransport>(Env::system());
    RawQueue queue(make_declared("q", policy), transport, nullptr);
    Policy unprojected = policy;
    unprojected.projection.clear();
    const DeclaredQueue whole_log = make_declared("q", unprojected);
    std::optional<std::string> stale;
    auto document = [&]() -> std::optional<std::string> {
      auto bytes = transport->document(queue.name(), kDocument);
      EXPECT_TRUE(bytes);
      return bytes ? *bytes : std::nullopt;
    };
    // Whether the document is the one the last change wrote.
    bool current = true;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      switch (records.pick(0, 11)) {
        case 0:
        case 1:
        case 2:
        case 3:
          ASSERT_TRUE(queue.push(records.record()));
          current = true;
          break;
        case 4:
        case 5:
          ASSERT_TRUE(queue.claim(transport::ConsumerName::DEFAULT));
          current = true;
          break;
        case 6: {
          auto set = queue.set_abandoned(static_cast<std::uint64_t>(records.pick(0, 20)), records.pick(0, 1) == 0);
          ASSERT_TRUE(set);
          if (*set) current = true;
          break;
        }
        case 7: {
          std::string line = json::to_compact(records.record());
          line.insert(1, R"("event":"queued","id":)" + std::to_string(records.pick(0, 40)) + (line.size() > 2 ? "," : ""));
          ASSERT_TRUE(transport->append(queue.name(), line));
          current = false;
          break;
        }
        case 8: {
          // The same values in another spelling: compact, escapes kept.
          auto bytes = document();
          if (!bytes) break;
          auto parsed = json::parse(*bytes, {.max_depth = 130});
          if (!parsed) break;
          ASSERT_TRUE(transport->replace_document(queue.name(), kDocument, json::to_compact(*parsed)));
          current = false;
          break;
        }
        case 9:
          if (stale && records.pick(0, 1) == 0) {
            ASSERT_TRUE(transport->replace_document(queue.name(), kDocument, *stale));
            current = false;
          } else {
            stale = document();
          }
          break;
        case 10:
          ASSERT_TRUE(transport->replace_document(queue.name(), kDocument, "{\n  \"waiting\": [\n    {"));
          current = false;
          break;
        default: {
          auto before = document();
          ASSERT_TRUE(queue.refresh_state());
          if (document() != before) current = true;
          break;
        }
      }
      auto written = document();
      if (!current || !written) continue;
      auto truth = QueueState::load(whole_log, RecordConversion(), *transport);
      ASSERT_TRUE(truth);
      EXPECT_EQ(*written, reference_document(truth->state));
    }
  }
}

// Long lists: changes at the front, in the middle and at the end of a few
// hundred records, each loaded from the document the last one wrote.
TEST(DocumentText, ChangesAnywhereInALongListWriteTheDocumentFromTheValues) {
  auto transport = std::make_shared<transport::MemoryTransport>(Env::system());
  const Policy policy{.hold_pending = true, .supersede_key = "k", .projection = "q.state"};
  RawQueue queue(make_declared("q", policy), transport, nullptr);
  Policy unprojected = policy;
  unprojected.projection.clear();
  const DeclaredQueue whole_log = make_declared("q", unprojected);
  Records records(11);
  auto check = [&](std::string_view what) {
    SCOPED_TRACE(what);
    auto truth = QueueState::load(whole_log, RecordConversion(), *transport);
    ASSERT_TRUE(truth);
    EXPECT_EQ(transport->document(queue.name(), kDocument).value().value_or(""), reference_document(truth->state));
  };
  for (int i = 0; i < 300; ++i) {
    json::Value record = records.record();
    record.as_object().erase("abandoned");
    // Each its own key: a record without one would supersede every other.
    record.as_object().set("k", json::Value(i));
    ASSERT_TRUE(queue.push(std::move(record)));
  }
  check("pushed");
  ASSERT_EQ(QueueState::load(whole_log, RecordConversion(), *transport)->state.waiting.size(), 300u);
  for (std::uint64_t id : {150u, 64u, 63u, 128u, 0u, 299u, 200u}) {
    auto set = queue.set_abandoned(id, true);
    ASSERT_TRUE(set && *set) << id;
    check("abandoned " + std::to_string(id));
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue.claim(transport::ConsumerName::DEFAULT));
    check("claimed");
  }
  ASSERT_TRUE(queue.push(js(R"({"k":107,"supersedes":"a record in the middle"})")));
  check("superseded in the middle");
  auto attended = queue.set_abandoned(150, false);
  ASSERT_TRUE(attended && *attended);
  check("attended");
  ASSERT_TRUE(queue.push(js(R"({"last":true})")));
  check("pushed at the end");
}

// One state written over and over in one process, as a long-running one
// does: claims of the first record, which leave the records after it where
// they stand, claims at and around the seal's kept hashes, and records added
// at the end. Each document is the one written out from the values, reads
// back as its own text, and its buffer holds not much more than it.
TEST(DocumentText, RepeatedClaimsInOneProcessWriteTheDocumentFromTheValues) {
  DeclaredQueue declared = make_declared("q", {.hold_pending = true, .projection = "q.state"});
  QueueState state;
  std::uint64_t next = 0;
  auto push = [&] {
    json::Object record;
    record.push_back("id", json::Value(next));
    record.push_back("note", json::Value(std::string(next % 13, 'x') + "é\"" + std::to_string(next)));
    state.waiting.push_back(json::Value(std::move(record)));
    state.next_id = ++next;
  };
  for (int i = 0; i < 200; ++i) push();
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    if (step % 7 == 3 || state.waiting.size() < 80) push();
    if (step % 5 == 4) {
      static constexpr std::size_t kAround[] = {63, 64, 65, 127, 128, 1};
      const std::size_t at = kAround[(step / 5) % 6];
      QueueState::apply(declared, RecordConversion(), state, QueueEvent::Claimed,
                        json::Value(json::Object{{"id", json::Value(*state.waiting.id_of(at))}}));
    } else if (step > 0) {
      QueueState::apply(declared, RecordConversion(), state, QueueEvent::Claimed,
                        json::Value(json::Object{{"id", json::Value(*state.waiting.id_of(0))}}));
    }
    state.accounted = Position::from_token(static_cast<std::uint64_t>(step) * 977 + 1);
    const std::string written(seal_and_render(state));
    ASSERT_EQ(written, reference_document(state));
    ASSERT_LE(state.waiting.document()->size(), 2 * written.size() + 256);
    auto scanned = scan_document(written);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->seal, compute_seal(state));
  }
}

TEST(DocumentText, ResealingAndRenderingAfterEveryFoldStepMatchTheDefinitions) {
  Records records(7);
  DeclaredQueue declared = make_declared("q", {.hold_pending = true, .supersede_key = "k", .projection = "q.state"});
  QueueState state;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    json::Value record = records.record();
    const std::uint64_t id = static_cast<std::uint64_t>(records.pick(0, 30));
    record.as_object().set("id", json::Value(id));
    static const std::optional<QueueEvent> kEvents[] = {std::nullopt,          QueueEvent::Queued,   QueueEvent::Queued,
                                                        QueueEvent::Claimed,   QueueEvent::Answered, QueueEvent::Abandoned,
                                                        QueueEvent::Attended};
    QueueState::apply(declared, RecordConversion(), state, kEvents[records.pick(0, 6)], record);
    state.accounted = Position::from_token(static_cast<std::uint64_t>(step) * 977);
    if (records.pick(0, 2) == 0) {
      EXPECT_EQ(reseal(state), compute_seal(state));
    } else {
      EXPECT_EQ(seal_and_render(state), reference_document(state));
    }
  }
}

// A document whose every byte is as the writer writes it is read from its
// text; one spelled any other way is not.
TEST(DocumentText, OnlyTheWritersOwnSpellingIsReadFromTheText) {
  QueueState state;
  state.waiting.push_back(js(R"({"id":0,"s":"é \"q\" \\ \n \u0001 \u007f ☃","f":[1.5,-0.0,1e300,2.5e-8],"o":{},"a":[]})"));
  state.waiting.push_back(js(R"({"id":1,"n":-7,"u":18446744073709551615})"));
  state.pending = js(R"({"id":2,"blocking":true})");
  state.next_id = 3;
  state.accounted = Position::from_token(4242);
  const std::string good = reference_document(state);
  auto scanned = scan_document(good);
  ASSERT_TRUE(scanned);
  ASSERT_EQ(scanned->waiting.size(), 2u);
  scanned->waiting.adopt(std::make_shared<std::string>(good));
  EXPECT_EQ(scanned->waiting.text_of(1),
            "{\n      \"id\": 1,\n      \"n\": -7,\n      \"u\": 18446744073709551615\n    }");
  SealHash through_all;
  through_all.add("[[");
  through_all.add(json::to_compact(state.waiting[0]) + "," + json::to_compact(state.waiting[1]));
  EXPECT_EQ(scanned->waiting.seal(), through_all);
  EXPECT_EQ(scanned->pending, "{\n    \"id\": 2,\n    \"blocking\": true\n  }");
  EXPECT_EQ(scanned->next_id, 3u);
  EXPECT_EQ(scanned->accounted, 4242u);
  EXPECT_EQ(scanned->seal, compute_seal(state));

  auto respelled = [&](std::string_view from, std::string_view to) {
    std::string bytes = good;
    auto at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return bytes.replace(at, from.size(), to);
  };
  const std::vector<std::string> others = {
      respelled("é", "\\u00e9"),
      respelled("é", "\xc3"),
      respelled("é", "\xed\xa0\x80"),
      respelled("\\u0001", "\\u0001\\/"),
      respelled("\\n", "\\u000a"),
      respelled("\\u0001", "\\u0001\\u00E9"),
      respelled("1.5", "1.50"),
      respelled("1e300", "1E300"),
      respelled("2.5e-8", "0.000000025"),
      respelled("\"n\": -7", "\"n\": -0"),
      respelled("18446744073709551615", "18446744073709551616"),
      respelled("\"o\": {}", "\"o\": { }"),
      respelled("\"id\": 1,", "\"id\": 1 ,"),
      respelled("\"id\": 1,", "\"id\":1,"),
      respelled("\n      \"n\"", "\n       \"n\""),
      respelled("\n      \"n\"", "\r\n      \"n\""),
      respelled("\"n\": -7", "\"n\": -7,\n      \"n\": -7"),
      respelled("\"pending\"", "\"other\": 1,\n  \"pending\""),
      good + "\n",
      " " + good,
      json::to_compact(*json::parse(good)),
  };
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    for (std::size_t hashed : kHashedEitherWay) EXPECT_FALSE(scan_document(other, hashed));
  }
}

// Every character a string holds, at every place within the first sixteen
// bytes of a longer string: the writer's own spelling of it is read from the
// text, sealed as its value; any other bytes there are not read.
TEST(DocumentText, EveryCharacterAtEveryPlaceInAStringIsCheckedAsWritten) {
  const std::vector<std::string> characters = {
      "\"", "\\", "\n", "\x01", "\x1f", " ", "~", "\x7f", "é", "☃", "\xf0\x9f\x98\x80"};
  const std::vector<std::string> foreign = {
      "\x01", "\x1f", "\t", "\"", "\\/", "\\u00e9", "\\u000A", "\\x", "\xc3", "\x80", "\xed\xa0\x80", "\xc0\xaf"};
  const std::string filler(24, 'a');
  for (std::size_t at = 0; at <= 16; ++at) {
    auto document_with = [&](std::string_view text) {
      QueueState state;
      json::Object record;
      record.push_back("id", json::Value(std::uint64_t{0}));
      record.push_back("s", json::Value(filler.substr(0, at) + std::string(text) + filler.substr(at)));
      state.waiting.push_back(json::Value(std::move(record)));
      state.next_id = 1;
      state.accounted = Position::from_token(99);
      return std::pair(reference_document(state), compute_seal(state));
    };
    for (const std::string& character : characters) {
      for (std::size_t hashed : kHashedEitherWay) {
        SCOPED_TRACE(::testing::Message() << at << " " << character << " " << hashed);
        auto [document, seal] = document_with(character);
        auto scanned = scan_document(document, hashed);
        ASSERT_TRUE(scanned);
        EXPECT_EQ(scanned->seal, seal);
        SealHash hash = scanned->waiting.seal();
        hash.add("],null,1]");
        hash.add(std::string("c\0\0\0\0\0\0\0", 8));
        EXPECT_EQ(hash.value(), *seal);
      }
    }
    const std::string placed = document_with("Z").first;
    const std::size_t z = placed.find('Z');
    ASSERT_NE(z, std::string::npos);
    for (const std::string& bytes : foreign) {
      SCOPED_TRACE(::testing::Message() << at << " " << ::testing::PrintToString(bytes));
      std::string document = placed;
      document.replace(z, 1, bytes);
      for (std::size_t hashed : kHashedEitherWay) EXPECT_FALSE(scan_document(document, hashed));
    }
  }
}

// Integers at the edges of their range and of their count of digits are read
// from the text; spellings beyond the range, or of a negative zero, are not.
TEST(DocumentText, IntegersAtTheEdgesOfTheirRangeAreCheckedAsWritten) {
  for (const char* number : {"0", "7", "-7", "999999999999999999", "1000000000000000000", "18446744073709551615",
                             "-999999999999999999", "-1000000000000000000", "-9223372036854775808"}) {
    SCOPED_TRACE(number);
    QueueState state;
    state.waiting.push_back(js(std::string(R"({"id":0,"n":)") + number + "}"));
    state.next_id = 1;
    state.accounted = Position::from_token(5);
    const std::string document = reference_document(state);
    ASSERT_NE(document.find(std::string("\"n\": ") + number + "\n"), std::string::npos);
    auto scanned = scan_document(document);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->seal, compute_seal(state));
  }
  QueueState state;
  state.waiting.push_back(js(R"({"id":0,"n":5})"));
  state.next_id = 1;
  state.accounted = Position::from_token(5);
  const std::string document = reference_document(state);
  const std::size_t at = document.find("\"n\": 5") + 5;
  for (const char* number : {"-0", "00", "05", "-05", "18446744073709551616", "-9223372036854775809"}) {
    SCOPED_TRACE(number);
    std::string other = document;
    EXPECT_FALSE(scan_document(other.replace(at, 1, number)));
  }
}

// The seal's hash of `records` in order, from their values.
SealHash seal_of(const std::vector<json::Value>& records) {
  SealHash hash;
  hash.add("[[");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) hash.add(',');
    hash.add(json::to_compact(records[i]));
  }
  return hash;
}

// Lists of every length around the hashes kept every 64 records, of records
// of every shape (strings holding quotes, backslashes, colons and blanks),
// hashed here and on a second thread: the list's seal, and the seals after
// taking a record at the front (which takes on the hashes kept of the list
// without its first record), in the middle or at the end, then changing one
// further on, are those of the values.
TEST(DocumentText, RecordsHashedHereOrApartSealAsTheirValues) {
  Records records(5);
  for (std::size_t count : {0u, 1u, 2u, 3u, 63u, 64u, 65u, 66u, 127u, 128u, 129u, 130u, 193u, 300u}) {
    QueueState state;
    std::vector<json::Value> values;
    for (std::size_t i = 0; i < count; ++i) {
      values.push_back(records.record());
      state.waiting.push_back(values.back());
    }
    state.next_id = count;
    state.accounted = Position::from_token(count * 31);
    auto document = std::make_shared<std::string>(reference_document(state));
    for (std::size_t hashed : kHashedEitherWay) {
      for (std::size_t taken : {std::size_t{0}, count / 2, std::size_t{63}, std::size_t{64}, count - 1}) {
        SCOPED_TRACE(::testing::Message() << count << " records, hashed " << (hashed == 0 ? "apart" : "here")
                                          << ", taking " << taken);
        auto scanned = scan_document(*document, hashed);
        ASSERT_TRUE(scanned);
        WaitingList& list = scanned->waiting;
        list.adopt(document);
        ASSERT_EQ(list.size(), count);
        EXPECT_EQ(list.seal(), seal_of(values));
        if (taken >= count) continue;
        std::vector<json::Value> left = values;
        EXPECT_TRUE(same_value(list.take(taken), left[taken]));
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(taken));
        EXPECT_EQ(list.seal(), seal_of(left));
        // From the furthest on, so each change takes on from the hashes kept
        // before it.
        for (std::size_t changed : {taken + 130, taken + 70, taken + 1}) {
          if (changed >= left.size()) continue;
          left[changed] = js(R"({"changed":true})");
          list.replace(changed, left[changed]);
          EXPECT_EQ(list.seal(), seal_of(left)) << "changed " << changed;
        }
      }
    }
  }
}

// Documents a little smaller and a little larger than the size from which
// their records are hashed on a second thread seal as their values.
TEST(DocumentText, DocumentsAroundTheSizeHashedApartSealAsTheirValues) {
  for (double share : {0.9, 1.1}) {
    SCOPED_TRACE(share);
    QueueState state;
    std::vector<json::Value> values;
    json::Value record = js(R"({"id":0,"task":"build","note":"caf\u00e9 \"x\": y"})");
    const std::size_t count = static_cast<std::size_t>(share * static_cast<double>(kHashApartFrom) / 90.0);
    for (std::size_t i = 0; i < count; ++i) {
      record.as_object().set("id", json::Value(static_cast<std::uint64_t>(i)));
      values.push_back(record);
      state.waiting.push_back(record);
    }
    state.next_id = count;
    state.accounted = Position::from_token(7);
    const std::string document = reference_document(state);
    EXPECT_EQ(document.size() >= kHashApartFrom, share > 1);
    auto scanned = scan_document(document);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->seal, compute_seal(state));
    EXPECT_EQ(scanned->waiting.seal(), seal_of(values));
    scanned->waiting.adopt(std::make_shared<std::string>(document));
    scanned->waiting.take(0);
    values.erase(values.begin());
    EXPECT_EQ(scanned->waiting.seal(), seal_of(values));
  }
}

class DocumentLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* record : {R"({"n":1.5,"s":"é"})", R"({"blocking":true})", R"({"s":"\"x\""})"}) {
      ASSERT_TRUE(queue.push(js(record)));
    }
    truth = load().state;
  }
  QueueState::Loaded load() {
    auto loaded = QueueState::load(queue.declared(), RecordConversion(), *transport);
    EXPECT_TRUE(loaded);
    return std::move(*loaded);
  }
  std::string document() { return transport->document(queue.name(), kDocument).value().value_or("<none>"); }
  void put(std::string_view bytes) { ASSERT_TRUE(transport->replace_document(queue.name(), kDocument, bytes)); }

  std::shared_ptr<transport::MemoryTransport> transport = std::make_shared<transport::MemoryTransport>(Env::system());
  RawQueue queue{make_declared("q", {.hold_pending = true, .projection = "q.state"}), transport, nullptr};
  QueueState truth;
};

// The same values spelled otherwise, with the seal of those values, are
// trusted as before.
TEST_F(DocumentLoads, AnotherSpellingWithTheValuesSealIsTrusted) {
  std::string good = document();
  put(json::to_compact(*json::parse(good)));
  auto loaded = load();
  EXPECT_FALSE(loaded.moved);
  EXPECT_EQ(loaded.state, truth);
  ASSERT_TRUE(queue.refresh_state());
  EXPECT_NE(document(), good);  // an unmoved state writes nothing back
}

// A document in another spelling sealed over its own bytes rather than its
// values does not hold: the log is folded again.
TEST_F(DocumentLoads, ASealOverAnotherSpellingsBytesDoesNotHold) {
  // Tampered: the first record's number changes, in a spelling of its own.
  QueueState tampered = truth;
  tampered.waiting.replace(0, js(R"({"id":0,"n":2.5,"s":"é"})"));
  tampered.seal = compute_seal(tampered);
  std::string bytes = to_document(tampered);
  bytes.replace(bytes.find("é"), std::string("é").size(), "\\u00e9");
  // Sealed over the bytes as they stand, less their layout.
  SealHash hash;
  std::string waiting = bytes.substr(bytes.find('['), bytes.find("\n  ]") + 4 - bytes.find('['));
  hash.add("[");
  hash.add_pretty(waiting);
  std::string rest = ",";
  json::write_compact(rest, *tampered.pending);
  rest += "," + std::to_string(tampered.next_id) + "]";
  for (int i = 0; i < 8; ++i) rest.push_back(static_cast<char>((tampered.accounted->token() >> (8 * i)) & 0xff));
  hash.add(rest);
  bytes.replace(bytes.find(seal_hex(*tampered.seal)), 32, seal_hex(hash.value()));
  put(bytes);
  auto loaded = load();
  EXPECT_TRUE(loaded.moved);
  EXPECT_EQ(loaded.state, truth);
}

// What a write keeps for a later load is what reading the document gives:
// values the document cannot spell as they are (a key twice, a float that is
// no number) are read back from the document, as without it.
TEST_F(DocumentLoads, AStateKeptFromAWriteIsWhatReadingTheDocumentGives) {
  json::Object twice;
  twice.push_back("a", json::Value(1));
  twice.push_back("a", json::Value(2));
  ASSERT_TRUE(queue.push(json::Value(std::move(twice))));
  auto loaded = load();
  EXPECT_TRUE(loaded.moved) << "the document's seal, over both keys, does not hold for what it reads as";
  EXPECT_EQ(compact(loaded.state.waiting.back()), R"({"id":3,"a":2})");

  json::Object nan;
  nan.push_back("x", json::Value(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(queue.push(json::Value(std::move(nan))));
  loaded = load();
  EXPECT_EQ(compact(loaded.state.waiting.back()), R"({"id":4,"x":null})");
  EXPECT_TRUE(loaded.state.waiting.back().find("x")->is_null());

  // An ordinary push is kept, and the load that follows is the same.
  ASSERT_TRUE(queue.push(js(R"({"plain":"é"})")));
  auto kept = load();
  EXPECT_FALSE(kept.moved);
  const std::string written = document();
  put(written + " ");  // the same values, other bytes: read from the values
  auto read = load();
  EXPECT_FALSE(read.moved);
  EXPECT_EQ(kept.state, read.state);
  EXPECT_EQ(kept.state.seal, read.state.seal);
}

}  // namespace
}  // namespace qm::queue
