// For the tests of this directory: a small profile shaped like the one the
// program links (a stateful question queue answered on a numbered queue, a
// plain queue whose records name ops), and configurations read from YAML.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/bus/bus.h"
#include "core/bus/profile.h"
#include "platform/json/reader.h"

namespace qm::bus::testing {

// Text that does not parse fails the test but still yields a default value, so the caller carries
// on.
inline json::Value doc(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// The order matters: it becomes the order of `Grants::ops` and of the op list in error messages.
// The static vector is built once, so the returned reference stays valid between calls.
inline const std::vector<std::string>& twelve_ops() {
  static const std::vector<std::string> ops = {"add",      "drop",    "reparent", "retry",   "cancel", "requeue",
                                               "complete", "attest",  "finding",  "amend",   "note",   "settle"};
  return ops;
}

// The name is a constructor argument so that several instances with the same content can stand
// side by side under different names.
class TestProfile : public Profile {
 public:
  explicit TestProfile(std::string name = "test-channel") : name_(std::move(name)) {}

  std::string name() const override { return name_; }

  // `asks` points at `answers` by name, so the two literals must stay equal. `notes` keeps the
  // defaults and has no schema here; `route` is what restricts its records.
  std::vector<queue::DeclaredQueue> queues() const override {
    using transport::QueueName;
    queue::DeclaredQueue asks(QueueName::literal("asks"));
    asks.schema = schema::SchemaId::literal("test", "question", 1);
    asks.answers = QueueName::literal("answers");
    asks.policy.hold_pending = true;
    asks.policy.blocking_first = true;
    // The dereferences rely on these literals being valid paths, as nothing checks the parse
    // results.
    asks.policy.supersede_on = queue::Supersede{
        *predicate::FieldPath::parse("source"),
        predicate::Predicate(predicate::Predicate::Equals{*predicate::FieldPath::parse("source"), json::Value("check-in")})};
    asks.policy.projection = transport::DocumentName::literal("asks.json");

    queue::DeclaredQueue answers(QueueName::literal("answers"));
    answers.schema = schema::SchemaId::literal("test", "answer", 1);
    answers.numbered = true;
    answers.claims = predicate::Predicate(predicate::Predicate::Present{*predicate::FieldPath::parse("reply"), true});

    queue::DeclaredQueue notes(QueueName::literal("notes"));
    std::vector<queue::DeclaredQueue> all;
    all.push_back(std::move(asks));
    all.push_back(std::move(answers));
    all.push_back(std::move(notes));
    return all;
  }

  // `grant` touches only the author lists, so the vocabulary has to be set separately. No refusals
  // are declared, so without a configuration reviewer's missing ops get the fallback reason.
  Grants grants() const override {
    Grants grants;
    grants.ops = twelve_ops();
    for (const auto& op : twelve_ops()) grants.grant("planner", op);
    grants.grant("reviewer", "note");
    grants.grant("reviewer", "attest");
    return grants;
  }

  // The ids must match the ones `queues` gives to `asks` and `answers`. Both schemas ask only for
  // an object.
  schema::SchemaRegistry schemas() const override {
    schema::SchemaRegistry registry;
    EXPECT_TRUE(registry.register_schema(schema::SchemaId::literal("test", "question", 1), doc(R"({"type":"object"})")));
    EXPECT_TRUE(registry.register_schema(schema::SchemaId::literal("test", "answer", 1), doc(R"({"type":"object"})")));
    return registry;
  }

  // A record on `notes` names an `op` its `author` (default planner) must be granted.
  RouteResult route(Env&, const transport::QueueName& queue, json::Value record,
                    const Grants& grants) const override {
    // Only `notes` is judged by author and op; records for the other queues pass straight through.
    if (queue.text() == "notes") {
      const json::Value* author = record.find("author");
      // The name and the op are copied into strings because the pointers lead into `record`, which
      // is moved away below. An `author` that is missing or not a string counts as planner.
      std::string who = author && author->is_string() ? author->as_string() : "planner";
      const json::Value* op = record.find("op");
      std::string word = op && op->is_string() ? op->as_string() : "";
      // This has to come before the op check, since `refusal` would answer for an undeclared
      // author with its general text and hide the real cause.
      if (!grants.declares(who)) return std::unexpected("the author `" + who + "` is not declared");
      if (auto why = grants.refusal(who, word)) return std::unexpected("'" + word + "' is refused: " + *why);
    }
    std::vector<Routed> routed;
    routed.push_back({queue, std::move(record)});
    return routed;
  }

 private:
  std::string name_;
};

// A parse error fails the test and a default configuration is returned, so the caller's own
// expectations still run.
inline config::Config config_of(std::string_view yaml) {
  auto config = config::Config::parse(yaml);
  EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().message());
  return config ? std::move(*config) : config::Config{};
}

// Two profiles with the same content, so that choosing one by name has an alternative to pass
// over.
inline std::vector<SharedProfile> test_profiles() {
  return {std::make_shared<TestProfile>(), std::make_shared<TestProfile>("second-layout")};
}

}  // namespace qm::bus::testing
