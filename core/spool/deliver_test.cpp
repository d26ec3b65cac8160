#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "core/spool/spool.h"
#include "platform/env/fake_env.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/reader.h"

namespace qm::spool {
namespace {

using namespace std::chrono_literals;

// A spool no receiver binds: an offer is made and, once the fake clock has
// run through the wait, withdrawn; so a withdrawal shows the message was offered.
class Deliver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(fs::create_directories(spool_));
    ASSERT_TRUE(known_.register_builtin(schema::SchemaId::literal("t", "counted", 1),
                                        json::Value(json::Object{{"type", "object"}, {"required", json::Array{"n"}}})));
    ASSERT_TRUE(known_.register_builtin(schema::SchemaId::literal("t", "nested", 1),
                                        json::Value(json::Object{{"items", json::Object{{"$ref", "#"}}}})));
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(fs::join(spool_, name)) << text; }
  void declare(const std::string& schema) {
    write("spool.json", R"({"schema_version": 1, "schema": ")" + schema + "\"}");
  }
  std::expected<json::Value, DeliverFailure> deliver_message(const json::Value& message) {
    return deliver(env_, spool_, message, 1s, known_);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto entries = fs::list_directory(spool_);
    EXPECT_TRUE(entries);
    if (entries)
      for (const fs::DirEntry& entry : *entries) out.push_back(entry.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::TempDir dir_;
  std::string spool_ = dir_ / "spool";
  FakeEnv env_;
  schema::SchemaRegistry known_;
};

// The kind of failure a delivery stopped at.
const SpoolError* spool_error(const DeliverFailure& f) { return std::get_if<SpoolError>(&f); }
const NotTheDeclaredType* not_declared(const DeliverFailure& f) { return std::get_if<NotTheDeclaredType>(&f); }
const DeliverError* offer_error(const DeliverFailure& f) { return std::get_if<DeliverError>(&f); }

bool withdrawn(const std::expected<json::Value, DeliverFailure>& result) {
  if (result) return false;
  const DeliverError* e = offer_error(result.error());
  return e && e->kind == DeliverError::Kind::Spool && e->spool.kind == SpoolError::Kind::Withdrawn;
}

// Arrays inside arrays `levels` deep: past the depth where a verdict is reached.
json::Value nested(int levels) {
  json::Value value = json::Array{};
  for (int i = 1; i < levels; ++i) value = json::Array{std::move(value)};
  return value;
}

TEST_F(Deliver, AKnownDeclaredTypeIsCheckedAndAnUnknownOneOfferedUnchecked) {
  struct Row {
    std::string declared;  // empty: no spool.json
    json::Value message;
    bool offered;
  };
  const std::vector<Row> rows = {
      {"", json::Value(7), true},
      {"t.counted@1", json::Object{{"n", 1}}, true},
      {"t.counted@1", json::Object{{"m", 1}}, false},
      {"t.counted@1", json::Array{}, false},
      {"t.elsewhere@1", json::Value(7), true},
      {"t.nested@1", nested(3), true},
      {"t.nested@1", nested(1100), false},  // no verdict: not offered unchecked
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.declared);
    if (row.declared.empty()) (void)fs::remove_file(fs::join(spool_, "spool.json"));
    else declare(row.declared);
    auto result = deliver_message(row.message);
    ASSERT_FALSE(result);
    if (row.offered) {
      EXPECT_TRUE(withdrawn(result));
    } else {
      const NotTheDeclaredType* refused = not_declared(result.error());
      ASSERT_NE(refused, nullptr);
      EXPECT_EQ(refused->schema.to_string(), row.declared);
      EXPECT_TRUE(refused->message().starts_with("the message is not the " + row.declared +
                                                 " the spool's receiver takes: " + row.declared))
          << refused->message();
    }
    std::vector<std::string> left = names();
    std::erase(left, "spool.json");
    EXPECT_EQ(left, std::vector<std::string>{});  // nothing left behind
  }
}

// The spool and its declaration are read first, the message checked next and
// the inbox looked at last.
TEST_F(Deliver, EachStepStopsTheDeliveryInItsOrder) {
  const json::Value wrong = json::Object{{"m", 1}};
  const json::Value right = json::Object{{"n", 1}};

  auto nowhere = deliver(env_, dir_ / "nowhere", right, 1s, known_);
  ASSERT_FALSE(nowhere);
  ASSERT_NE(spool_error(nowhere.error()), nullptr);
  EXPECT_EQ(spool_error(nowhere.error())->message(), dir_ / "nowhere" + " is not a spool: nothing is there");

  write("spool.json", R"({"schema_version": 2, "schema": "t.counted@1"})");
  write("closed.json", R"({"schema_version": 1, "reason": "gone"})");
  auto unreadable = deliver_message(wrong);
  ASSERT_FALSE(unreadable);
  ASSERT_NE(spool_error(unreadable.error()), nullptr);
  EXPECT_EQ(spool_error(unreadable.error())->kind, SpoolError::Kind::NotADocument);

  declare("t.counted@1");
  auto refused = deliver_message(wrong);
  ASSERT_FALSE(refused);
  EXPECT_NE(not_declared(refused.error()), nullptr);

  auto closed = deliver_message(right);
  ASSERT_FALSE(closed);
  ASSERT_NE(offer_error(closed.error()), nullptr);
  EXPECT_EQ(offer_error(closed.error())->message(), "the inbox is closed: gone");
  EXPECT_EQ(names(), (std::vector<std::string>{"closed.json", "spool.json"}));
}

}  // namespace
}  // namespace qm::spool
