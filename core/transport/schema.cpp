// Reading, writing and schema definitions of the transport's names and tokens.
#include "core/transport/schema.h"

namespace qm::record {

using namespace transport;

namespace {

json::Value unsigned_integer() {
  return json::Object{{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}};
}

json::Value described_string(std::string_view description) {
  return json::Object{{"type", "string"}, {"description", description}};
}

// A name: read as a string, then held to its rule.
template <class Name, class Check>
Result<Name> read_name(const Node& node, Check check) {
  Result<std::string> text = Traits<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  auto name = check(*text);
  if (!name) return std::unexpected(node.custom(name.error().message()));
  return std::move(*name);
}

}  // namespace

Result<Position> Traits<Position>::read(const Node& node) {
  Result<std::uint64_t> token = Traits<std::uint64_t>::read(node);
  if (!token) return std::unexpected(std::move(token.error()));
  return Position::from_token(*token);
}

json::Value Traits<Position>::definition(SchemaGen&) {
  json::Value schema = unsigned_integer();
  schema.as_object().push_back(
      "description",
      "Where in a queue a record ends: opaque to consumers, and meaningful only to\n"
      "the transport that handed it out.\n"
      "\n"
      "A consumer receives positions from [`Transport::append`] and\n"
      "[`Transport::read`] and hands them back; it never builds one from a number\n"
      "it made up. It serializes as its token so a cursor survives a process.\n"
      "[`from_token`](Self::from_token) and [`token`](Self::token) exist for a\n"
      "transport's own implementation: [`LocalTransport`]'s token is the byte offset\n"
      "at a record boundary, [`MemoryTransport`]'s the count of records before it.");
  return schema;
}

Result<Fingerprint> Traits<Fingerprint>::read(const Node& node) {
  Result<std::vector<std::uint64_t>> parts = Traits<std::vector<std::uint64_t>>::read(node);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return Fingerprint(std::move(*parts));
}

json::Value Traits<Fingerprint>::definition(SchemaGen&) {
  return json::Object{
      {"type", "array"},
      {"items", unsigned_integer()},
      {"description",
       "A cheap change token for a queue: two fingerprints of one queue are equal\n"
       "when nothing observable about it moved.\n"
       "\n"
       "Opaque, like [`Position`]: a transport builds one from whatever it can\n"
       "observe cheaply ([`LocalTransport`] from each file's length and modification\n"
       "time, as `quillsluice` does), and a consumer only compares them."}};
}

Result<QueueName> Traits<QueueName>::read(const Node& node) {
  return read_name<QueueName>(node, [](std::string_view t) { return QueueName::parse(t); });
}

json::Value Traits<QueueName>::definition(SchemaGen&) {
  return described_string(
      "A queue's name: a non-empty run of ASCII letters, digits, `-` and `_`,\n"
      "starting with a letter or digit \u2014 `surfaces`, `command-outcomes`.");
}

Result<ConsumerName> Traits<ConsumerName>::read(const Node& node) {
  return read_name<ConsumerName>(node, [](std::string_view t) { return ConsumerName::parse(t); });
}

json::Value Traits<ConsumerName>::definition(SchemaGen&) {
  return described_string(
      "A consumer's name, held to the same rule as a queue's. The consumer named\n"
      "[`ConsumerName::DEFAULT`] is the one a queue with a single reader has.");
}

Result<DocumentName> Traits<DocumentName>::read(const Node& node) {
  return read_name<DocumentName>(node, [](std::string_view t) { return check_document_name(t); });
}

json::Value Traits<DocumentName>::definition(SchemaGen&) {
  return described_string(
      "A document's name: ASCII letters, digits, `-`, `_` and `.`, starting with\n"
      "a letter or digit \u2014 `queue.json`. A name a queue's own files are kept\n"
      "under locally (one ending `.jsonl`, `.torn`, `.staging` or `.lock`, or\n"
      "holding `-cursor.`) is refused, so a document never overwrites a queue.");
}

Result<TransportKind> Traits<TransportKind>::read(const Node& node) {
  return read_name<TransportKind>(node, [](std::string_view t) { return check_transport_kind(t); });
}

json::Value Traits<TransportKind>::definition(SchemaGen&) {
  return described_string(
      "A transport kind: lowercase ASCII letters, digits and `-`, starting with a\n"
      "letter \u2014 `local`, `nats`. A plugin serving it is named\n"
      "`quillmere-transport-<kind>`.");
}

std::expected<QueueName, std::string> KeyTraits<QueueName>::read(std::string_view key) {
  auto name = QueueName::parse(key);
  if (!name) return std::unexpected(name.error().message());
  return std::move(*name);
}

}  // namespace qm::record
