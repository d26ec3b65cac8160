#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/spool/spool.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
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

// The id the next offer of this process gets: a FakeEnv's clock stands
// still, so only the counter moves on.
std::string next_offer_id(Env& env) {
  const std::string id = make_offer_id(env);
  const std::size_t counter = id.rfind('-') + 1;
  return id.substr(0, counter) + fmt::format("{:020}", std::stoull(id.substr(counter)) + 1);
}

// A non-empty directory where a withdrawn offer goes: no rename can replace it.
void block_withdrawal(const std::string& spool, const std::string& id) {
  const std::filesystem::path blocker = std::filesystem::path(spool) / (id + ".withdrawn");
  std::filesystem::create_directories(blocker);
  std::ofstream(blocker / "keep") << "x";
}

// How the removal of an offer that cannot be moved goes: made, refused by
// the file system, beaten by the receiver's rename to its taken name, or
// denied as every look at the offer is (the spool lost its search permission).
enum class Removal { Made, Refused, TakenFirst, Denied };

// Stands in for every removal and look of the process while it lives: the
// removal of `offer`, and with `Denied` a look at it, go as `how` says; any
// other file's is made.
class OfferRemoval {
 public:
  OfferRemoval(std::string offer, Removal how) : offer_(std::move(offer)), how_(how) {
    fs::set_remove_hook(&OfferRemoval::hook, this);
    fs::set_metadata_hook(&OfferRemoval::look, this);
  }
  ~OfferRemoval() {
    fs::set_metadata_hook(nullptr, nullptr);
    fs::set_remove_hook(nullptr, nullptr);
  }
  OfferRemoval(const OfferRemoval&) = delete;
  OfferRemoval& operator=(const OfferRemoval&) = delete;

 private:
  static std::expected<fs::Metadata, int> look(const std::string& path, void* context) {
    const auto* self = static_cast<const OfferRemoval*>(context);
    if (path == self->offer_ && self->how_ == Removal::Denied) return std::unexpected(EACCES);
    return fs::metadata_unhooked(path);
  }
  static std::expected<void, int> hook(const std::string& path, void* context) {
    const auto* self = static_cast<const OfferRemoval*>(context);
    if (path == self->offer_ && self->how_ == Removal::Refused) return std::unexpected(EPERM);
    if (path == self->offer_ && self->how_ == Removal::Denied) return std::unexpected(EACCES);
    if (path == self->offer_ && self->how_ == Removal::TakenFirst) {
      const std::string taken = path.substr(0, path.size() - std::string_view(".offer.json").size()) + ".taken.json";
      if (!fs::rename(path, taken)) return std::unexpected(EIO);
    }
    return fs::remove_unhooked(path);
  }

  std::string offer_;
  Removal how_;
};

TEST_F(Deliver, AWithdrawalRenamesOrRemovesTheOfferUnlessTheReceiverTookIt) {
  struct Row {
    std::string label;
    bool offered;              // the offer file is in the spool (not taken)
    std::string at_withdrawn;  // "", "file" or "directory"
    Removal removal;
    std::expected<bool, std::string> result;
    std::vector<std::string> left;
  };
  const std::string id = "7-1-00000000000000000000";
  const std::string offer = id + ".offer.json";
  const auto stays = [&](std::string_view why) {
    return "the message offered to the spool at " + spool_ +
           " could not be withdrawn and stays there for a receiver to take: cannot remove " + spool_ + "/" + offer +
           ": " + std::string(why);
  };
  const std::vector<Row> rows = {
      {"withdrawn", true, "", Removal::Made, true, {}},
      {"a stale file replaced", true, "file", Removal::Made, true, {}},
      {"taken first", false, "", Removal::Made, false, {id + ".taken.json"}},
      {"taken first, a directory in the way", false, "directory", Removal::Made, false,
       {id + ".taken.json", id + ".withdrawn"}},
      {"cannot move, removed", true, "directory", Removal::Made, true, {id + ".withdrawn"}},
      {"cannot move, taken before the removal", true, "directory", Removal::TakenFirst, false,
       {id + ".taken.json", id + ".withdrawn"}},
      {"neither moved nor removed", true, "directory", Removal::Refused,
       std::unexpected(stays("Operation not permitted")), {offer, id + ".withdrawn"}},
      // A look that cannot tell whether the offer is there is no sign that
      // the receiver took it.
      {"neither moved nor removed, nor seen", true, "directory", Removal::Denied,
       std::unexpected(stays("Permission denied")), {offer, id + ".withdrawn"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(spool_);
    ASSERT_TRUE(fs::create_directories(spool_));
    write(row.offered ? offer : id + ".taken.json", "{}");
    if (row.at_withdrawn == "file") write(id + ".withdrawn", "old");
    if (row.at_withdrawn == "directory") block_withdrawal(spool_, id);

    std::expected<bool, SpoolError> result;
    {
      const OfferRemoval removal(fs::join(spool_, offer), row.removal);
      result = withdraw_offer(spool_, id);
    }
    if (row.result) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, *row.result);
    } else {
      ASSERT_FALSE(result) << *result;
      EXPECT_EQ(result.error().kind, SpoolError::Kind::OfferStays);
      EXPECT_EQ(result.error().message(), row.result.error());
    }
    EXPECT_EQ(names(), row.left);
  }
}

// An offer that cannot be moved, at the deadline or when the inbox closes, is
// removed where it stands and the delivery ends as a withdrawal does; one
// that cannot be removed either ends the delivery saying so, and stays in the
// spool as it is.
TEST_F(Deliver, AnOfferThatCannotBeMovedIsRemovedOrReportedStaying) {
  struct Row {
    std::string label;
    std::chrono::nanoseconds wait;
    bool inbox_closes;
    Removal removal;
  };
  const std::vector<Row> rows = {
      {"at the deadline", 1s, false, Removal::Made},
      {"the inbox closed", 24h * 365, true, Removal::Made},
      {"at the deadline, not removed", 1s, false, Removal::Refused},
      {"the inbox closed, not removed", 24h * 365, true, Removal::Refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(spool_);
    ASSERT_TRUE(fs::create_directories(spool_));
    const std::string id = next_offer_id(env_);
    const std::string offer = fs::join(spool_, id + ".offer.json");
    block_withdrawal(spool_, id);

    const OfferRemoval removal(offer, row.removal);
    auto delivery =
        std::async(std::launch::async, [&] { return offer_to_spool(env_, spool_, {}, json::Value(7), row.wait); });
    if (row.inbox_closes) {
      while (!fs::metadata(offer) && delivery.wait_for(0s) != std::future_status::ready) std::this_thread::yield();
      std::ofstream(fs::join(spool_, "closed.staging")) << R"({"schema_version": 1, "reason": "gone"})";
      ASSERT_TRUE(fs::rename(fs::join(spool_, "closed.staging"), fs::join(spool_, "closed.json")));
    }
    // A delivery that retries the withdrawal for ever is freed by clearing the
    // way, so the test fails rather than hangs.
    const bool ended = delivery.wait_for(60s) == std::future_status::ready;
    if (!ended) std::filesystem::remove_all(fs::join(spool_, id + ".withdrawn"));
    auto result = delivery.get();
    ASSERT_TRUE(ended) << "the withdrawal was retried for ever";
    ASSERT_FALSE(result);

    std::vector<std::string> left = {id + ".withdrawn"};
    if (row.inbox_closes) left.push_back("closed.json");
    if (row.removal == Removal::Refused) {
      EXPECT_EQ(result.error().message(), "the message offered to the spool at " + spool_ +
                                              " could not be withdrawn and stays there for a receiver to take: "
                                              "cannot remove " + offer + ": Operation not permitted");
      auto text = fs::read_file(offer);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, R"({"schema_version":1,"message":7})");
      left.push_back(id + ".offer.json");
    } else if (row.inbox_closes) {
      EXPECT_EQ(result.error().message(), "the inbox is closed: gone");
    } else {
      EXPECT_EQ(result.error().message(),
                "nothing took the message offered to the spool at " + spool_ + " within 1s; it was withdrawn");
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(), left);
  }
}

}  // namespace
}  // namespace qm::spool
