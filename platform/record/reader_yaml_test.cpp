// Reading records from YAML-shaped located documents: key paths, 1-based
// character locations, values left empty, and refusals by a value's own rule
// located at the mapping that holds it.
#include <gtest/gtest.h>

#include <map>

#include "platform/record/record.h"

namespace qm::record {
namespace {

// A small block-style YAML subset, enough to lay out located documents for
// these tests: `key: scalar`, `key:` followed by a deeper block or by
// nothing (a value left empty), and `- scalar` items. Scalars: ~ and null,
// true and false, integers, "quoted text", plain text.
class MiniYaml {
 public:
  explicit MiniYaml(std::string text) {
    doc_.syntax = json::LocatedDocument::Syntax::Yaml;
    doc_.text = std::move(text);
    std::string_view t = doc_.text;
    for (std::size_t at = 0; at < t.size();) {
      std::size_t end = t.find('\n', at);
      if (end == std::string_view::npos) end = t.size();
      std::size_t indent = at;
      while (indent < end && t[indent] == ' ') ++indent;
      if (indent < end) lines_.push_back({indent - at, indent, end});
      at = end + 1;
    }
    if (lines_.empty()) {
      doc_.root_span = {0, 0, true};
      return;
    }
    doc_.root = block(lines_[0].indent);
    doc_.attach_spans(nodes_, keys_);
  }
  json::LocatedDocument take() { return std::move(doc_); }

 private:
  struct Line {
    std::size_t indent, begin, end;
  };

  std::string_view text(std::size_t b, std::size_t e) const { return std::string_view(doc_.text).substr(b, e - b); }

  json::Value block(std::size_t indent) {
    std::size_t node = nodes_.size();
    nodes_.push_back({static_cast<std::uint32_t>(lines_[next_].begin), 0});
    if (text(lines_[next_].begin, lines_[next_].end).starts_with("- ")) {
      json::Array items;
      while (next_ < lines_.size() && lines_[next_].indent == indent) {
        const Line& l = lines_[next_++];
        items.push_back(scalar(l.begin + 2, l.end));
      }
      nodes_[node].end = static_cast<std::uint32_t>(lines_[next_ - 1].end);
      return items;
    }
    json::Object members;
    while (next_ < lines_.size() && lines_[next_].indent == indent) {
      const Line& l = lines_[next_++];
      std::size_t colon = doc_.text.find(':', l.begin);
      keys_.push_back({static_cast<std::uint32_t>(l.begin), static_cast<std::uint32_t>(colon)});
      std::string key(text(l.begin, colon));
      std::size_t value = colon + 1;
      while (value < l.end && doc_.text[value] == ' ') ++value;
      if (value < l.end) {
        members.push_back(std::move(key), scalar(value, l.end));
      } else if (next_ < lines_.size() && lines_[next_].indent > indent) {
        members.push_back(std::move(key), block(lines_[next_].indent));
      } else {
        nodes_.push_back({static_cast<std::uint32_t>(colon + 1), static_cast<std::uint32_t>(colon + 1), true});
        members.push_back(std::move(key), json::Value());
      }
    }
    nodes_[node].end = static_cast<std::uint32_t>(lines_[next_ - 1].end);
    return members;
  }

  json::Value scalar(std::size_t b, std::size_t e) {
    nodes_.push_back({static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e)});
    std::string_view s = text(b, e);
    if (s == "~" || s == "null") return nullptr;
    if (s == "true" || s == "false") return s == "true";
    if (s.size() >= 2 && s.front() == '"') return std::string(s.substr(1, s.size() - 2));
    if (!s.empty() && s.find_first_not_of("-0123456789") == std::string_view::npos) return std::stoll(std::string(s));
    return std::string(s);
  }

  json::LocatedDocument doc_;
  std::vector<Line> lines_;
  std::size_t next_ = 0;
  std::vector<json::Span> nodes_, keys_;
};

enum class Ordering { PerQueue };
auto describe(Tag<Ordering>) { return enum_type<Ordering>("Ordering", "", word(Ordering::PerQueue, "per-queue")); }

struct Kind {
  std::string word;
};
struct QueueName {
  std::string text;
  friend auto operator<=>(const QueueName&, const QueueName&) = default;
};

}  // namespace

template <>
struct Codec<Kind> {
  static Result<Kind> read(const Node& node) {
    Result<std::string> s = Codec<std::string>::read(node);
    if (!s) return std::unexpected(std::move(s.error()));
    if (s->empty() || !std::islower(static_cast<unsigned char>((*s)[0])))
      return std::unexpected(node.custom(*s + " is not a kind"));
    return Kind{*s};
  }
  static json::Value write(const Kind& k) { return json::Value(k.word); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};

template <>
struct KeyCodec<QueueName> {
  static std::expected<QueueName, std::string> read(std::string_view key) {
    if (key.find(' ') != std::string_view::npos) return std::unexpected(std::string(key) + " is not a queue name");
    return QueueName{std::string(key)};
  }
  static std::string write(const QueueName& q) { return q.text; }
};

namespace {

struct Policy {
  std::optional<Ordering> ordering;
  Presence<std::string> projection;
  std::optional<bool> hold_pending;
};
auto describe(Tag<Policy>) {
  return record_type<Policy>("Policy", "", field("ordering", &Policy::ordering),
                             field("projection", &Policy::projection), field("hold_pending", &Policy::hold_pending));
}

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

Result<Conf> read_yaml(std::string text) {
  json::LocatedDocument doc = MiniYaml(std::move(text)).take();
  return read_record<Conf>(doc);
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

TEST(Yaml, ColumnsCountCharacters) {
  auto r = read_yaml("version: 1\ntransport:\n  dir: é\n  kind: 7é\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "transport: 7é is not a kind at line 3 column 3");
  r = read_yaml("version: 1\ntransport:\n  kind: local\nqueues:\n  é:\n    policy: [x]\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "queues.é.policy: invalid type: string \"[x]\", expected struct Policy at line 6 column 13");
}

TEST(Yaml, ReadsValuesLeftEmptyAndPlainScalarsAsText) {
  auto r = read_yaml(
      "version: 1\ntransport:\n  kind: nats\n  shards: 4\n  dir: ~\nprofile: 5\nqueues:\n  b:\n    policy:\n"
      "      projection:\n  a:\n    policy:\n      projection: ~\n    consumers:\n  c:\n    policy:\n"
      "      projection: q.json\n      ordering: per-queue\n    consumers:\n      - x\n");
  ASSERT_TRUE(r) << r.error().display;
  EXPECT_EQ(r->transport.kind.word, "nats");
  EXPECT_FALSE(r->transport.dir);
  EXPECT_EQ(r->transport.extra, (json::Object{{"shards", 4}}));
  EXPECT_EQ(r->profile, "5");
  ASSERT_EQ(r->queues.size(), 3u);
  auto it = r->queues.begin();  // ordered by name
  EXPECT_EQ(it->first.text, "a");
  EXPECT_EQ(it->second.policy.projection.state, Presence<std::string>::State::Null);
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

TEST(Yaml, EmptyDocumentReadsAsAnEmptyMapping) {
  auto r = read_yaml("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "missing field `version`");
}

}  // namespace
}  // namespace qm::record
