/*
 * Checks the built-in table and the transports its constructors make, calling the constructors
 * directly so that plugin lookup plays no part. The tests cover what the table holds, which
 * configurations each kind refuses and with what message, that two openings share no records, and
 * that a transport goes on using the environment it was opened with. Files go into temporary
 * directories, and time comes from the fake environment.
 */
#include <gtest/gtest.h>

#include "core/transport_kinds/table.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport_kinds {
namespace {

using transport::TransportConfig;
using transport::TransportKind;

TEST(Kinds, BuiltinTableHoldsLocalThenMemory) {
  TransportKinds table = builtin_transport_kinds();
  EXPECT_FALSE(table.plugin_dirs);
  std::vector<std::string> words;
  for (const auto& [word, entry] : table.kinds) {
    words.push_back(word);
    EXPECT_EQ(origin_word(entry.origin), "builtin");
  }
  EXPECT_EQ(words, (std::vector<std::string>{"local", "memory"}));
  EXPECT_EQ(table.find("nats"), nullptr);
  // Lookup is by exact bytes, so a differing capital is a miss.
  EXPECT_EQ(table.find("Local"), nullptr);
}

TEST(Kinds, ConstructorsRefuseWhatTheirKindDoesNotTake) {
  fs::TempDir dir;
  FakeEnv env;
  TransportKinds table = builtin_transport_kinds();
  struct Case {
    const char* kind;
    std::optional<std::string> dir;
    std::vector<std::string> extra;
    const char* message;  // nullptr: opens
  };
  // The third case has both a directory and an extra key, and the extra key is the one reported.
  // The fourth gives zeta before alpha and expects zeta, so the keys are reported in the order
  // given, not sorted.
  const Case cases[] = {
      {"memory", std::nullopt, {}, nullptr},
      {"memory", "/x", {}, "transport.dir is not a key the memory transport takes"},
      {"memory", "/x", {"region"}, "transport.region is not a key the memory transport takes"},
      {"local", dir / "q", {"zeta", "alpha"}, "transport.zeta is not a key the local transport takes"},
      {"local", std::nullopt, {}, "the local transport needs transport.dir, the directory it keeps its queues in"},
      {"local", dir / "q", {}, nullptr},
  };
  for (const auto& c : cases) {
    TransportConfig config{TransportKind::literal(c.kind), c.dir, {}};
    // The refusal depends on the key's name being there; `true` is just a value to fill it.
    for (const auto& key : c.extra) config.extra.push_back(key, true);
    auto opened = table.find(c.kind)->constructor(config, env);
    if (c.message == nullptr) {
      ASSERT_TRUE(opened) << opened.error().message();
      // A successful result could still hold a null pointer, so that is checked separately.
      EXPECT_NE(*opened, nullptr);
    } else {
      ASSERT_FALSE(opened) << c.kind;
      EXPECT_TRUE(opened.error().is<transport::TransportError::Open>());
      EXPECT_EQ(opened.error().message(), c.message);
    }
  }
  // Only the last local block, which opened, created its directory.
  auto listed = fs::list_directory(dir.path());
  ASSERT_TRUE(listed);
  // Two refused local blocks came before the one that opened; a count of one shows that they left
  // nothing behind under other names.
  EXPECT_EQ(listed->size(), 1u);
}

TEST(Kinds, EachOpeningIsANewTransport) {
  TransportKinds table = builtin_transport_kinds();
  TransportConfig config{TransportKind::literal("memory"), std::nullopt, {}};
  // Declared before the transports, so it is destroyed after them, as the constructors require.
  FakeEnv env;
  auto one = table.find("memory")->constructor(config, env);
  auto two = table.find("memory")->constructor(config, env);
  auto queue = transport::QueueName::literal("q");
  ASSERT_TRUE((*one)->append(queue, "x"));
  // Both transports come from the same table and configuration, so a record appended to one and
  // missing from the other proves that they are separate stores.
  EXPECT_TRUE((*two)->read(queue, std::nullopt, 1)->records.empty());
}

// The transport keeps the seam it was opened with: the repair of a torn
// tail is stamped with that clock.
TEST(Kinds, AnOpenedTransportReadsTheClockOfItsSeam) {
  fs::TempDir dir;
  FakeEnv env;
  // The last line has no line end, which makes `torn` the tail to be repaired.
  ASSERT_TRUE(fs::write_file(dir / "q.jsonl", "whole\ntorn"));
  // The temporary table lives until the end of this full expression, so the pointer from `find` is
  // still valid during the call; it must not be kept beyond it.
  auto opened = builtin_transport_kinds().find("local")->constructor(
      TransportConfig{TransportKind::literal("local"), dir.path(), {}}, env);
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE((*opened)->append(transport::QueueName::literal("q"), "next"));
  auto note = fs::read_file(dir / "q.jsonl.torn");
  ASSERT_TRUE(note);
  // The test never sets the clock, so the expected time is the one a FakeEnv starts with; a stamp
  // from the system clock would not match.
  EXPECT_TRUE(note->starts_with("{\"at\":\"2026-01-02T03:04:05.678Z\",")) << *note;
}

}  // namespace
}  // namespace qm::transport_kinds
