#include <gtest/gtest.h>

#include "core/transport/error.h"
#include "core/transport/names.h"
#include "core/transport/position.h"

namespace qm::transport {
namespace {

struct NameCase {
  std::string text;
  const char* message;  // nullptr: accepted
};

template <class Parse>
void check_cases(const char* what, Parse parse, std::initializer_list<NameCase> cases) {
  for (const auto& c : cases) {
    auto r = parse(c.text);
    if (c.message == nullptr) {
      ASSERT_TRUE(r) << what << " " << c.text << ": " << r.error().message();
      EXPECT_EQ(r->text(), c.text);
    } else {
      ASSERT_FALSE(r) << what << " " << c.text;
      EXPECT_EQ(r.error().message(), c.message) << what << " " << c.text;
    }
  }
}

TEST(Names, QueueAndConsumerRule) {
  auto queue = [](std::string_view t) { return QueueName::parse(t); };
  check_cases("queue", queue,
              {{"surfaces", nullptr},
               {"command-outcomes", nullptr},
               {"9lives_x-y", nullptr},
               {"", "\"\" is not a queue name: it is empty"},
               {"_x", "\"_x\" is not a queue name: it does not start with a letter or digit"},
               {"-x", "\"-x\" is not a queue name: it does not start with a letter or digit"},
               {"-a b", "\"-a b\" is not a queue name: ' ' is not one of ASCII letters, digits, `-` and `_`"},
               {"queue.json", "\"queue.json\" is not a queue name: '.' is not one of ASCII letters, digits, `-` and `_`"},
               {"caf\xC3\xA9", "\"caf\xC3\xA9\" is not a queue name: '\xC3\xA9' is not one of ASCII letters, digits, `-` and `_`"},
               {"a'b", "\"a'b\" is not a queue name: '\\'' is not one of ASCII letters, digits, `-` and `_`"},
               {"a\"b", "\"a\\\"b\" is not a queue name: '\"' is not one of ASCII letters, digits, `-` and `_`"},
               {"a\tb", "\"a\\tb\" is not a queue name: '\\t' is not one of ASCII letters, digits, `-` and `_`"},
               {std::string("a\0b", 3), "\"a\\0b\" is not a queue name: '\\0' is not one of ASCII letters, digits, `-` and `_`"},
               {"a\x7f", "\"a\\u{7f}\" is not a queue name: '\\u{7f}' is not one of ASCII letters, digits, `-` and `_`"},
               {"a\xff", "\"a\\u{ff}\" is not a queue name: '\\u{ff}' is not one of ASCII letters, digits, `-` and `_`"},
               {"a\xCC\x81", "\"a\\u{301}\" is not a queue name: '\\u{301}' is not one of ASCII letters, digits, `-` and `_`"}});
  auto consumer = [](std::string_view t) { return ConsumerName::parse(t); };
  check_cases("consumer", consumer,
              {{"default", nullptr}, {"", "\"\" is not a consumer name: it is empty"}});
  EXPECT_EQ(ConsumerName::DEFAULT.text(), "default");
  EXPECT_TRUE(ConsumerName::parse(ConsumerName::DEFAULT.text()));
  EXPECT_TRUE(ConsumerName::DEFAULT.is_default());
}

TEST(Names, DocumentRule) {
  check_cases("document", check_document_name,
              {{"queue.json", nullptr},
               {"a-cursor", nullptr},
               {"", "\"\" is not a document name: it is empty"},
               {".x", "\".x\" is not a document name: it does not start with a letter or digit"},
               {"a b", "\"a b\" is not a document name: ' ' is not one of ASCII letters, digits, `-`, `_` and `.`"},
               {"q.jsonl", "\"q.jsonl\" is not a document name: it ends in `.jsonl`, which a queue's own files are kept under"},
               {"q.jsonl.torn", "\"q.jsonl.torn\" is not a document name: it ends in `.torn`, which a queue's own files are kept under"},
               {"x.staging", "\"x.staging\" is not a document name: it ends in `.staging`, which a queue's own files are kept under"},
               {"q.lock", "\"q.lock\" is not a document name: it ends in `.lock`, which a queue's own files are kept under"},
               {"q-cursor.json", "\"q-cursor.json\" is not a document name: it holds `-cursor.`, which a consumer's cursor file is named with"}});
}

TEST(Names, TransportKindRule) {
  const char* reason = "a kind is lowercase ASCII letters, digits and `-`, starting with a letter";
  for (const char* good : {"local", "memory", "s3-v2", "a1"}) EXPECT_TRUE(check_transport_kind(good)) << good;
  for (const char* bad : {"", "Local", "1x", "-x", "a_b", "a.b"}) {
    auto r = check_transport_kind(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, "transport kind");
    EXPECT_EQ(r.error().reason, reason);
  }
  EXPECT_EQ(check_transport_kind("A").error().message(), std::string("\"A\" is not a transport kind name: ") + reason);
}

// A literal name is the program's own: a malformed one is a broken build,
// reported and ended at once.
TEST(Names, AMalformedLiteralEndsTheProgramNamingIt) {
  EXPECT_DEATH(QueueName::literal("bad name"),
               "^quillmere: a built-in name is malformed: \"bad name\" is not a queue name: ' ' is not one of ");
  EXPECT_DEATH(TransportKind::literal("Local"), "^quillmere: a built-in name is malformed: \"Local\" is not a transport kind");
}

TEST(Tokens, DebugFormsAndEquality) {
  EXPECT_EQ(Position::from_token(42).debug(), "Position(42)");
  EXPECT_EQ(Fingerprint({1, 20, 3}).debug(), "Fingerprint([1, 20, 3])");
  EXPECT_EQ(Fingerprint().debug(), "Fingerprint([])");
  EXPECT_NE(Fingerprint({1, 2}), Fingerprint({1, 2, 0}));
  EXPECT_EQ(Fingerprint({1, 2}), Fingerprint({1, 2}));
}

TEST(TransportErrors, Messages) {
  auto q = QueueName::literal("jobs");
  struct Case {
    TransportError error;
    const char* message;
  };
  const Case cases[] = {
      {TransportError::Io{"append to", "/d/jobs.jsonl", "No space left on device"},
       "cannot append to /d/jobs.jsonl: No space left on device"},
      {TransportError::BadRecord{q, "is empty"}, "jobs: a record is one non-empty line of bytes, and this one is empty"},
      {TransportError::PastEnd{q, Position::from_token(12), Position::from_token(11)},
       "jobs: position 12 is past the end of the queue, which ends at 11; the log was replaced or truncated"},
      {TransportError::NotABoundary{q, Position::from_token(3)}, "jobs: position 3 is not a record boundary"},
      {TransportError::Failed{"nats", "the plugin went away"}, "the nats transport: the plugin went away"},
      {TransportError::Open{"local", "just this"}, "just this"},
      {TransportError::UnknownKind{"Bad\"kind", "local, memory"},
       "\"Bad\\\"kind\" is not a transport kind this build can open; the kinds there are: local, memory. A plugin "
       "serves a kind as an executable named quillmere-transport-<kind> on PATH"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace qm::transport
