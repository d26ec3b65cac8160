// A full configuration read back into its records, and the readings whose
// outcome depends on how a value is written (left empty, null, repeated).
#include <gtest/gtest.h>

#include <string>

#include "core/config/config.h"
#include "platform/json/writer.h"

namespace qm::config {
namespace {

// Checks how configuration text is read into typed records by parsing YAML strings and comparing
// the results field by field. The large document here covers the queue, author, validator, codec
// and schema blocks in one parse; smaller tests then isolate repeated blocks, aliases and the
// schema for author names. Each parse result is asserted before use, because the lines after it
// read straight through it. The tests share no mutable state, so their order is free, but a change
// to this text must be matched by the expectations that quote it.
const char* const kExample = R"(version: 1
transport:
  kind: nats
  dir: /var/lib/bus
  servers: [a, b]
  tls: {verify: true, ca: ~}
profile: planner-channel
queues:
  replies:
    schema: agent.reply@1
  commands:
    answers: command-outcomes
    consumers: [worker, auditor]
    numbered: true
    claims: {field: op, equals: add}
    policy:
      delivery: at-least-once
      ordering: per-queue
      retention: keep
      hold_pending: true
      blocking_first: false
      projection: commands.state
      supersede_on:
        key: ' task.id'
        when: {field: superseding, present: true}
  audit:
    consumers: []
    policy:
  bare:
authors:
  planner:
    capabilities: [add, drop]
    refusals:
      settle: '  only the owner settles  '
  auditor:
    capabilities: []
validators:
  - on: commands
    kind: command
    command: [lint-command, --strict, '']
  - on: replies
    when: {carries: reply.completion}
    kind: command
    command: [check-reply]
    cache:
      dir: .cache/passes
      bar_fingerprint: [git, rev-parse, HEAD]
  - on: replies
    when: {field: kind, equals: final}
    kind: command
    command: [final-check]
codecs:
  zeta:
    select: kind
    frames:
      ping:
        schema: shop.ping@1
        bindings:
          - when:
            do: answer
            response: ~
  shop:
    queue: commands
    reply_window_seconds: 5
    session_env: SHOP_SESSION
    asker_env: SHOP_ASKER
    about_env: SHOP_ABOUT
    select: meta.kind
    frames:
      order:
        schema: shop.order@1
        bindings:
          - do: refuse
            message: replaced by the entry below
      order:
        schema: shop.order@2
        bindings:
          - when: {field: meta.urgent, equals: true}
            do: ask
            record: {item: '{frame.item}', qty: 2}
            response: {status: {from: [reply.status, reply.state], default: unknown}}
            unanswered: {status: timeout}
          - do: raise
            record: {item: '{frame.item}'}
            response: ~
            fail: 'could not take {frame.item}'
          - do: refuse
            message: 'no {frame.kind}'
schemas:
  - bundles/agent.json@2
  - https://schemas.example.com/b.json
)";

// Lists a map's keys in iteration order, so a comparison checks both the names and their order.
// Keys with a `text()`, such as QueueName, are unwrapped through it; others must convert to
// std::string. As this is a template, the branch that does not fit the key type is discarded and
// need not compile.
std::vector<std::string> names_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [name, value] : map) {
    if constexpr (requires { name.text(); }) out.push_back(name.text());
    else out.push_back(name);
  }
  return out;
}

TEST(ConfigParse, FullExampleReadsIntoItsRecords) {
  auto parsed = Config::parse(kExample);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  // A reference into `parsed`, which has to outlive every use of `c` and of the blocks taken from
  // it below.
  const Config& c = *parsed;

  EXPECT_EQ(c.version, 1u);
  EXPECT_EQ(c.transport.kind.text(), "nats");
  EXPECT_EQ(c.transport.dir, "/var/lib/bus");
  // Further transport keys stay in document order, as JSON values.
  EXPECT_EQ(json::to_compact(json::Value(c.transport.extra)),
            R"({"servers":["a","b"],"tls":{"verify":true,"ca":null}})");
  EXPECT_EQ(c.profile, "planner-channel");

  // Maps walk in name order, whatever the document's order.
  EXPECT_EQ(names_of(c.queues), (std::vector<std::string>{"audit", "bare", "commands", "replies"}));
  const QueueConfig& commands = c.queues.at(transport::QueueName::literal("commands"));
  EXPECT_EQ(commands.answers->text(), "command-outcomes");
  // ASSERT rather than EXPECT, since the size and index reads that follow are valid only when the
  // list is set and has two entries.
  ASSERT_TRUE(commands.consumers.has_value());
  ASSERT_EQ(commands.consumers->size(), 2u);
  EXPECT_EQ((*commands.consumers)[1].text(), "auditor");
  EXPECT_EQ(commands.numbered, true);
  ASSERT_TRUE(commands.claims.has_value());
  // The predicate is compared by what it admits: `{field: op, equals: add}` accepts a record whose
  // `op` is "add" and turns down "drop".
  EXPECT_TRUE(predicate::evaluate_predicate(*commands.claims, json::Object{{"op", "add"}}));
  EXPECT_FALSE(predicate::evaluate_predicate(*commands.claims, json::Object{{"op", "drop"}}));
  const PolicyConfig& policy = commands.policy;
  EXPECT_EQ(policy.delivery, Delivery::AtLeastOnce);
  EXPECT_EQ(policy.ordering, Ordering::PerQueue);
  EXPECT_EQ(policy.retention, Retention::Keep);
  EXPECT_EQ(policy.hold_pending, true);
  EXPECT_EQ(policy.blocking_first, false);
  EXPECT_EQ(policy.projection->text(), "commands.state");
  // The key is written `' task.id'`: the quotes stop YAML from trimming the space, and the dot
  // splits the path into " task" and "id".
  ASSERT_TRUE(policy.supersede_on.has_value());
  // Keys are kept as written, a leading space included.
  EXPECT_EQ(policy.supersede_on->key.keys(), (std::vector<std::string>{" task", "id"}));
  ASSERT_TRUE(policy.supersede_on->when.has_value());
  // The record holds 1 rather than true, which shows that `present: true` tests for the field and
  // not for its value.
  EXPECT_TRUE(predicate::evaluate_predicate(*policy.supersede_on->when, json::Object{{"superseding", 1}}));

  const QueueConfig& replies = c.queues.at(transport::QueueName::literal("replies"));
  EXPECT_EQ(replies.schema->to_string(), "agent.reply@1");
  EXPECT_FALSE(replies.consumers.has_value());
  EXPECT_FALSE(replies.numbered.has_value());
  EXPECT_FALSE(replies.policy.supersede_on.has_value());
  // An empty list of consumers is set; a block left empty sets nothing.
  const QueueConfig& audit = c.queues.at(transport::QueueName::literal("audit"));
  // The difference from `replies`, where the key is absent, matters: a set list replaces the
  // declared one, so reading `[]` as unset would leave the declared consumers in place.
  ASSERT_TRUE(audit.consumers.has_value());
  EXPECT_TRUE(audit.consumers->empty());
  EXPECT_FALSE(audit.policy.projection.has_value());
  const QueueConfig& bare = c.queues.at(transport::QueueName::literal("bare"));
  // `bare:` has no value at all, yet the queue is still entered in the map. One set optional would
  // make the whole expression true and fail the check.
  EXPECT_FALSE(bare.schema || bare.answers || bare.claims || bare.consumers || bare.numbered);

  EXPECT_EQ(names_of(c.authors), (std::vector<std::string>{"auditor", "planner"}));
  const AuthorConfig& planner = c.authors.at("planner");
  EXPECT_EQ(planner.capabilities, (std::vector<std::string>{"add", "drop"}));
  // The spaces inside the quotes survive at both ends, so refusal texts are not trimmed.
  EXPECT_EQ(planner.refusals.at("settle").text, "  only the owner settles  ");
  EXPECT_TRUE(c.authors.at("auditor").refusals.empty());

  // Validators form a list, so both entries for `replies` stay and the indexes below follow
  // document order.
  ASSERT_EQ(c.validators.size(), 3u);
  EXPECT_EQ(c.validators[0].on.text(), "commands");
  EXPECT_FALSE(c.validators[0].when.has_value());
  EXPECT_FALSE(c.validators[0].cache.has_value());
  // The quoted empty string counts as an argument, giving three elements and not two.
  EXPECT_EQ(c.validators[0].command, (std::vector<std::string>{"lint-command", "--strict", ""}));
  // The keys written under `when` choose the variant's alternative: `carries` gives Carries,
  // `field` with `equals` gives Predicate. get_if returns null for the other alternative, hence
  // the check before the path is read.
  const auto* carries = std::get_if<When::Carries>(&c.validators[1].when->test);
  ASSERT_NE(carries, nullptr);
  EXPECT_EQ(carries->path.keys(), (std::vector<std::string>{"reply", "completion"}));
  EXPECT_EQ(c.validators[1].cache->dir, ".cache/passes");
  EXPECT_EQ(c.validators[1].cache->bar_fingerprint, (std::vector<std::string>{"git", "rev-parse", "HEAD"}));
  const auto* test = std::get_if<When::Predicate>(&c.validators[2].when->test);
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(predicate::evaluate_predicate(test->test, json::Object{{"kind", "final"}}));
  // The parsed entry passes through a second step here, and its command and cache settings must
  // come out of it intact.
  auto settings = check_validator_config(c.validators[1], 1);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->command, (std::vector<std::string>{"check-reply"}));
  EXPECT_EQ(settings->cache->bar_fingerprint.front(), "git");

  EXPECT_EQ(names_of(c.codecs), (std::vector<std::string>{"shop", "zeta"}));
  const codec::CodecConfig& shop = c.codecs.at(*codec::check_codec_name("shop"));
  EXPECT_EQ(shop.queue->text(), "commands");
  EXPECT_EQ(shop.reply_window_seconds->value, 5u);
  EXPECT_EQ(shop.session_env->text(), "SHOP_SESSION");
  EXPECT_EQ(shop.asker_env->text(), "SHOP_ASKER");
  EXPECT_EQ(shop.about_env->text(), "SHOP_ABOUT");
  // `select` stays one string with its dot, unlike the `supersede_on` key, which is split into
  // steps.
  EXPECT_EQ(shop.select, "meta.kind");
  // An entry written twice keeps the later one.
  const codec::FrameConfig& order = shop.frames.at("order");
  // The earlier `order` had schema @1 and one binding. Three bindings rather than four show that
  // the later entry replaces it whole instead of adding to it.
  EXPECT_EQ(order.schema.to_string(), "shop.order@2");
  ASSERT_EQ(order.bindings.size(), 3u);
  // The `do` word decides which action the variant holds; std::get throws if it holds another,
  // which fails the test.
  const auto& ask = std::get<codec::AskAction>(order.bindings[0].action);
  EXPECT_EQ(order.bindings[0].when->field, "meta.urgent");
  EXPECT_EQ(order.bindings[0].when->equals, json::Value(true));
  // The binding does not write `blocking`, so this is the value an omitted key gets.
  EXPECT_FALSE(ask.blocking);
  // Placeholders such as `{frame.item}` are still plain text after parsing, and `qty` stays a
  // number.
  EXPECT_EQ(json::to_compact(ask.record), R"({"item":"{frame.item}","qty":2})");
  EXPECT_EQ(json::to_compact(ask.response), R"({"status":{"from":["reply.status","reply.state"],"default":"unknown"}})");
  EXPECT_EQ(json::to_compact(ask.unanswered), R"({"status":"timeout"})");
  // A raise's null response is none; an answer's null response is the JSON null.
  const auto& raise = std::get<codec::RaiseAction>(order.bindings[1].action);
  EXPECT_FALSE(raise.response.has_value());
  EXPECT_EQ(raise.fail->text, "could not take {frame.item}");
  EXPECT_EQ(std::get<codec::RefuseAction>(order.bindings[2].action).message.text, "no {frame.kind}");
  // This binding writes `when:` with nothing after it, which reads as no condition.
  const codec::Binding& ping = c.codecs.at(*codec::check_codec_name("zeta")).frames.at("ping").bindings.at(0);
  EXPECT_FALSE(ping.when.has_value());
  EXPECT_TRUE(std::get<codec::AnswerAction>(ping.action).response.is_null());

  ASSERT_EQ(c.schemas.size(), 2u);
  EXPECT_EQ(c.schemas[0].text(), "bundles/agent.json@2");
  EXPECT_EQ(c.schemas[1].text(), "https://schemas.example.com/b.json");
}

TEST(ConfigParse, LaterBlocksOfOneNameReplaceEarlierOnes) {
  auto parsed = Config::parse(
      "version: 1\ntransport: {kind: memory}\nqueues:\n  a: {numbered: true}\n  a: {schema: x.y@1}\n"
      "codecs:\n  c: {select: k, frames: {}}\n  c:\n    select: k\n    frames:\n      e:\n        schema: x.y@1\n"
      "        bindings: [{do: answer, response: 1}]\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  const QueueConfig& a = parsed->queues.at(transport::QueueName::literal("a"));
  // The first `a` sets only `numbered` and the second only `schema`, so a merge of the two would
  // leave `numbered` set.
  EXPECT_FALSE(a.numbered.has_value());
  EXPECT_EQ(a.schema->to_string(), "x.y@1");
  // Keeping the first `c` would give zero frames, as its `frames` is empty.
  EXPECT_EQ(parsed->codecs.begin()->second.frames.size(), 1u);
}

TEST(ConfigParse, AliasesAreReadAsIfWrittenInPlace) {
  auto parsed = Config::parse(
      "version: 1\ntransport: {kind: memory}\nqueues:\n  a: &block {consumers: [x, y]}\n  b: *block\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  // `b` holds only the alias, so its two consumers can come only from the block anchored under
  // `a`.
  EXPECT_EQ(parsed->queues.at(transport::QueueName::literal("b")).consumers->size(), 2u);
}

TEST(ConfigParse, AuthorNamesAreHeldToTheGeneratedConfiguredAuthorSchema) {
  // Compact text is compared, so the order of the members counts too. The pattern allows 1 to 64
  // characters: a lowercase letter, then up to 63 lowercase letters, digits or hyphens.
  EXPECT_EQ(json::to_compact(configured_author_schema()),
            R"({"type":"string","pattern":"^[a-z][a-z0-9-]{0,63}$","title":"ConfiguredAuthor",)"
            R"("$schema":"https://json-schema.org/draft/2020-12/schema"})");
}

}  // namespace
}  // namespace qm::config
