// Reading records from located YAML documents: key paths, 1-based character
// locations, values left empty, plain scalars taken as text, and refusals by
// a value's own rule located at the mapping that holds it.
#include <gtest/gtest.h>

#include <map>

#include "platform/record/record.h"
#include "platform/yaml/reader.h"

namespace qm::record {
namespace {

// Reads YAML texts into a Conf through read_yaml, then compares the error text or the fields. Conf
// holds a Transport and a map from QueueName to QueueBlock, so refusals can be provoked at several
// depths. Kind and QueueName add rules of their own: Kind refuses through the node it is reading,
// while QueueName's key reader returns only a message, which is then located at the mapping.
enum class Ordering { PerQueue };
auto describe(Tag<Ordering>) { return enum_type<Ordering>("Ordering", "", word(Ordering::PerQueue, "per-queue")); }

struct Kind {
  std::string word;
};
struct QueueName {
  std::string text;
  // std::map needs an ordering for its keys; this one compares the text, so queues come out sorted
  // by name and not in document order.
  friend auto operator<=>(const QueueName&, const QueueName&) = default;
};

}  // namespace

template <>
struct Traits<Kind> {
  // Reading goes through the string reader, so an unquoted YAML number also arrives as text and is
  // then judged by the rule below.
  static Result<Kind> read(const Node& node) {
    Result<std::string> s = Traits<std::string>::read(node);
    if (!s) return std::unexpected(std::move(s.error()));
    // Only the first byte is judged: "Local" and "7é" fail, "local" passes. The cast matters
    // because islower is undefined for negative values, which bytes outside ASCII have where char
    // is signed.
    if (s->empty() || !std::islower(static_cast<unsigned char>((*s)[0])))
      return std::unexpected(node.custom(*s + " is not a kind"));
    return Kind{*s};
  }
  static json::Value write(const Kind& k) { return json::Value(k.word); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};

template <>
struct KeyTraits<QueueName> {
  // There is no node here, so only the message is returned. The error for "a b" is placed at the
  // start of the `queues` mapping, with the path `queues` and not the key's.
  static std::expected<QueueName, std::string> read(std::string_view key) {
    if (key.find(' ') != std::string_view::npos) return std::unexpected(std::string(key) + " is not a queue name");
    return QueueName{std::string(key)};
  }
  static std::string write(const QueueName& q) { return q.text; }
};

namespace {

struct Policy {
  std::optional<Ordering> ordering;
  // Presence, unlike optional, tells four cases apart: no key, a written null, a key with nothing
  // after it, and a value.
  Presence<std::string> projection;
  std::optional<bool> hold_pending;
};
auto describe(Tag<Policy>) {
  return record_type<Policy>("Policy", "", field("ordering", &Policy::ordering),
                             field("projection", &Policy::projection), field("hold_pending", &Policy::hold_pending));
}

// An absent policy gives a default Policy, but one written as `~` is refused, since a null is not
// a mapping.
struct QueueBlock {
  Policy policy;
  std::optional<std::vector<std::string>> consumers;
};
auto describe(Tag<QueueBlock>) {
  return record_type<QueueBlock>("QueueBlock", "", defaulted("policy", &QueueBlock::policy, ""),
                                 field("consumers", &QueueBlock::consumers));
}

struct Transport {
  Kind kind;
  std::optional<std::string> dir;
  json::Object extra;
};
// keep_extras collects keys that are not fields into extra. Conf has no such call, so there a
// stray `queue` is refused.
auto describe(Tag<Transport>) {
  return record_type<Transport>("Transport", "", field("kind", &Transport::kind), field("dir", &Transport::dir))
      .keep_extras(&Transport::extra);
}

struct Conf {
  std::uint32_t version = 0;
  Transport transport;
  std::optional<std::string> profile;
  std::map<QueueName, QueueBlock> queues;
};
auto describe(Tag<Conf>) {
  return record_type<Conf>("Conf", "", field("version", &Conf::version), field("transport", &Conf::transport),
                           field("profile", &Conf::profile), defaulted("queues", &Conf::queues, ""));
}

Result<Conf> read_yaml(std::string_view text) {
  // The option lets an empty text through as an empty node, so reading it ends in a missing field
  // and not a parse failure.
  auto doc = yaml::parse_located(text, {.empty_text_is_empty_node = true});
  // A parse failure becomes a plain error, with neither path nor line set.
  if (!doc) return std::unexpected(plain_error(doc.error().message));
  return read_record<Conf>(*doc);
}

TEST(Yaml, RefusalsCarryPathAndLocation) {
  struct Case {
    const char* text;
    const char* display;
  };
  const Case cases[] = {
      {"transport:\n  kind: local\n", "missing field `version`"},
      {"version: 1\n", "missing field `transport`"},
      {"version: 1\ntransport:\nqueues:\n", "transport: missing field `kind` at line 2 column 11"},
      {"version: 1\ntransport:\n  kind: local\nqueue:\n", "unknown field `queue`, expected one of `version`, `transport`, `profile`, `queues` at line 4 column 1"},
      {"version: \"1\"\n", "version: invalid type: string \"1\", expected u32 at line 1 column 10"},
      {"version: -1\n", "version: invalid value: integer `-1`, expected u32 at line 1 column 10"},
      {"version: 1\nversion: 2\n", "duplicate field `version`"},
      {"version: 1\ntransport:\n  dir: d\n  kind: Local\n", "transport: Local is not a kind at line 3 column 3"},
      {"version: 1\ntransport:\n  kind: local\nqueues:\n  a b:\n", "queues: a b is not a queue name at line 5 column 3"},
      {"version: 1\ntransport:\n  kind: local\nqueues:\n  inbox:\n    policy: 5\n", "queues.inbox.policy: invalid type: integer `5`, expected struct Policy at line 6 column 13"},
      {"version: 1\ntransport:\n  kind: local\nqueues:\n  inbox:\n    policy: ~\n", "queues.inbox.policy: invalid type: null, expected struct Policy at line 6 column 13"},
      {"version: 1\ntransport:\n  kind: local\nqueues:\n  inbox: null\n", "queues.inbox: invalid type: null, expected struct QueueBlock at line 5 column 10"},
      {"version: 1\ntransport:\n  kind: local\nqueues:\n  inbox:\n    policy:\n      ordering: fifo\n", "queues.inbox.policy.ordering: unknown variant `fifo`, expected `per-queue` at line 7 column 17"},
      {"version: 1\ntransport:\n  kind: local\nqueues:\n  inbox:\n    consumers:\n      - 7\n      - \"\"\n      - ~\n", "queues.inbox.consumers[2]: invalid type: null, expected a string at line 9 column 9"},
      {"version: 1\ntransport:\n  kind: local\nqueues:\n  inbox:\n    consumers: x\n", "queues.inbox.consumers: invalid type: string \"x\", expected a sequence at line 6 column 16"},
      {"versión: 1\n", "unknown field `versión`, expected one of `version`, `transport`, `profile`, `queues`"},
      {"version: 1\nñ: 1\n", "unknown field `ñ`, expected one of `version`, `transport`, `profile`, `queues` at line 2 column 1"},
  };
  for (const Case& c : cases) {
    auto r = read_yaml(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().display, c.display) << c.text;
  }
}

// `é` takes two bytes in UTF-8. As a queue name it stands one line above the refused `[x]`, which
// is still found at column 13, and it appears unchanged in the path.
TEST(Yaml, ColumnsCountCharacters) {
  auto r = read_yaml("version: 1\ntransport:\n  dir: é\n  kind: 7é\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "transport: 7é is not a kind at line 3 column 3");
  r = read_yaml("version: 1\ntransport:\n  kind: local\nqueues:\n  é:\n    policy: [x]\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "queues.é.policy: invalid type: sequence, expected struct Policy at line 6 column 13");
}

TEST(Yaml, ReadsValuesLeftEmptyAndPlainScalarsAsText) {
  auto r = read_yaml(
      "version: 1\ntransport:\n  kind: nats\n  shards: 4\n  dir: ~\nprofile: 5\nqueues:\n  b:\n    policy:\n"
      "      projection:\n  a:\n    policy:\n      projection: ~\n    consumers:\n  c:\n    policy:\n"
      "      projection: q.json\n      ordering: per-queue\n    consumers:\n      - x\n");
  ASSERT_TRUE(r) << r.error().display;
  EXPECT_EQ(r->transport.kind.word, "nats");
  // A null is an absent value for an optional string, not the text "~".
  EXPECT_FALSE(r->transport.dir);
  // Extras keep their JSON type: `shards: 4` stays a number, while `profile: 5` becomes the text
  // "5" because its field is a string.
  EXPECT_EQ(r->transport.extra, (json::Object{{"shards", 4}}));
  EXPECT_EQ(r->profile, "5");
  // Fatal, so the iterator steps below cannot run past the end.
  ASSERT_EQ(r->queues.size(), 3u);
  auto it = r->queues.begin();  // ordered by name
  EXPECT_EQ(it->first.text, "a");
  EXPECT_EQ(it->second.policy.projection.state, Presence<std::string>::State::Null);
  // `consumers:` with nothing after it gives no list at all, not an empty one.
  EXPECT_FALSE(it->second.consumers);
  ++it;
  EXPECT_EQ(it->first.text, "b");
  EXPECT_EQ(it->second.policy.projection.state, Presence<std::string>::State::LeftEmpty);
  ++it;
  EXPECT_EQ(it->second.policy.projection.value, "q.json");
  EXPECT_EQ(it->second.policy.ordering, Ordering::PerQueue);
  EXPECT_FALSE(it->second.policy.hold_pending);
  EXPECT_EQ(it->second.consumers, std::vector<std::string>{"x"});
  EXPECT_EQ(Presence<std::string>().state, Presence<std::string>::State::Absent);
}

// The anchored `local` serves both as a string field and as a list item. The item tagged !!int is
// still taken by its source text, "7", because the list holds strings.
TEST(Yaml, AliasesReadAsIfWrittenInPlace) {
  auto r = read_yaml("version: 1\ntransport: &t\n  kind: &k local\nprofile: *k\nqueues:\n  a:\n    consumers: [*k, !!int 7]\n");
  ASSERT_TRUE(r) << r.error().display;
  EXPECT_EQ(r->profile, "local");
  EXPECT_EQ(r->queues.begin()->second.consumers, (std::vector<std::string>{"local", "7"}));
}

// Kept values merge a repeated key: the last value, 3, wins but stays in the first place, before
// `b`. A repeated field of Conf, such as `version`, is refused.
TEST(Yaml, KeptExtraKeysMergeTheirRepeatedKeys) {
  auto r = read_yaml("version: 1\ntransport:\n  kind: nats\n  opts:\n    a: 1\n    b: 2\n    a: 3\n");
  ASSERT_TRUE(r) << r.error().display;
  EXPECT_EQ(json::Value(r->transport.extra), json::Value(json::Object{{"opts", json::Object{{"a", 3}, {"b", 2}}}}));
  EXPECT_EQ(r->transport.extra[0].value.as_object()[0].key, "a");
}

TEST(Yaml, EmptyDocumentReadsAsAnEmptyMapping) {
  auto r = read_yaml("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "missing field `version`");
}

}  // namespace
}  // namespace qm::record
