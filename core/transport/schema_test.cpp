#include <gtest/gtest.h>

#include "core/transport/schema.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::transport {
namespace {

TEST(TransportSchemas, DefinitionsEnterDefsOnceInOrderOfFirstReference) {
  record::SchemaGen gen;
  json::Object properties;
  properties.push_back("queue", gen.schema_for<QueueName>());
  properties.push_back("at", gen.schema_for<Position>());
  properties.push_back("from", gen.schema_for<std::optional<Position>>());
  properties.push_back("dir", gen.schema_for<std::optional<std::string>>());
  properties.push_back("since", gen.schema_for<Fingerprint>());
  json::Value root = gen.root(json::Object{{"type", "object"}, {"properties", json::Value(properties)}}, "Doc");

  const json::Object& props = root.find("properties")->as_object();
  EXPECT_EQ(json::to_compact(*props.find("at")), R"({"$ref":"#/$defs/Position"})");
  EXPECT_EQ(json::to_compact(*props.find("from")), R"({"anyOf":[{"$ref":"#/$defs/Position"},{"type":"null"}]})");
  EXPECT_EQ(json::to_compact(*props.find("dir")), R"({"type":["string","null"]})");

  const json::Object& defs = root.find("$defs")->as_object();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].key, "QueueName");
  EXPECT_EQ(defs[1].key, "Position");
  EXPECT_EQ(defs[2].key, "Fingerprint");
  EXPECT_EQ(json::to_compact(defs[1].value),
            R"({"type":"integer","format":"uint64","minimum":0,"description":"Where in a queue a record ends: opaque to consumers, and meaningful only to\nthe transport that handed it out.\n\nA consumer receives positions from [`Transport::append`] and\n[`Transport::read`] and hands them back; it never builds one from a number\nit made up. It serializes as its token so a cursor survives a process.\n[`from_token`](Self::from_token) and [`token`](Self::token) exist for a\ntransport's own implementation: [`LocalTransport`]'s token is the byte offset\nat a record boundary, [`MemoryTransport`]'s the count of records before it."})");
  EXPECT_EQ(json::to_compact(defs[2].value),
            R"({"type":"array","items":{"type":"integer","format":"uint64","minimum":0},"description":"A cheap change token for a queue: two fingerprints of one queue are equal\nwhen nothing observable about it moved.\n\nOpaque, like [`Position`]: a transport builds one from whatever it can\nobserve cheaply ([`LocalTransport`] from each file's length and modification\ntime, as `quillsluice` does), and a consumer only compares them."})");
}

TEST(TransportSchemas, NameDefinitions) {
  record::SchemaGen gen;
  struct Case {
    json::Value definition;
    const char* compact;
  };
  const Case cases[] = {
      {record::Traits<QueueName>::definition(gen),
       "{\"type\":\"string\",\"description\":\"A queue's name: a non-empty run of ASCII letters, digits, `-` and "
       "`_`,\\nstarting with a letter or digit \u2014 `surfaces`, `command-outcomes`.\"}"},
      {record::Traits<ConsumerName>::definition(gen),
       "{\"type\":\"string\",\"description\":\"A consumer's name, held to the same rule as a queue's. The consumer "
       "named\\n[`ConsumerName::DEFAULT`] is the one a queue with a single reader has.\"}"},
      {record::Traits<DocumentName>::definition(gen),
       "{\"type\":\"string\",\"description\":\"A document's name: ASCII letters, digits, `-`, `_` and `.`, starting "
       "with\\na letter or digit \u2014 `queue.json`. A name a queue's own files are kept\\nunder locally (one ending "
       "`.jsonl`, `.torn`, `.staging` or `.lock`, or\\nholding `-cursor.`) is refused, so a document never "
       "overwrites a queue.\"}"},
      {record::Traits<TransportKind>::definition(gen),
       "{\"type\":\"string\",\"description\":\"A transport kind: lowercase ASCII letters, digits and `-`, starting "
       "with a\\nletter \u2014 `local`, `nats`. A plugin serving it is named\\n`quillmere-transport-<kind>`.\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_compact(c.definition), c.compact);
}

TEST(TransportSchemas, NamesAreReadByTheirRules) {
  auto good = record::read_node<QueueName>(record::Node::root(json::Value("jobs")));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->text(), "jobs");
  auto bad = record::read_node<QueueName>(record::Node::root(json::Value("a.b")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display, "\"a.b\" is not a queue name: '.' is not one of ASCII letters, digits, `-` and `_`");
  auto key = record::KeyTraits<QueueName>::read("");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "\"\" is not a queue name: it is empty");

  auto position = record::read_node<Position>(record::Node::root(json::Value(12u)));
  ASSERT_TRUE(position);
  EXPECT_EQ(position->token(), 12u);
  EXPECT_FALSE(record::read_node<Position>(record::Node::root(json::Value(-1))));
  auto print = record::read_node<Fingerprint>(record::Node::root(*json::parse("[1,2,3]")));
  ASSERT_TRUE(print);
  EXPECT_EQ(*print, Fingerprint({1, 2, 3}));
  EXPECT_EQ(json::to_compact(print->to_json()), "[1,2,3]");
}

}  // namespace
}  // namespace qm::transport
