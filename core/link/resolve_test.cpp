// Tests of resolving file links and registering what they name.
#include "core/link/resolve.h"

#include <gtest/gtest.h>

#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::link {
namespace {

class ResolveLink : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir / name;
    EXPECT_TRUE(fs::write_file(path, text));
    return path;
  }
  static SchemaLink link(const std::string& text) {
    auto parsed = SchemaLink::parse(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
  }

  fs::TempDir dir;
  FakeEnv env_;
  CacheSettings settings_;
  const std::string bundle_ = R"({"version": "8.2", "schemas": [{"id": "ext.a@1", "schema": {"type": "object"}}]})";
};

TEST_F(ResolveLink, FileLinkIsReadAndItsPinChecked) {
  const std::string path = write("b.json", bundle_);
  for (const std::string pin : {"", "@8", "@8.2"}) {
    auto resolved = resolve_link(env_, settings_, link(path + pin), ResolveMode::WhenExpired);
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(resolved->link, path + pin);
    EXPECT_EQ(resolved->bundle.version().text(), "8.2");
    EXPECT_TRUE(std::holds_alternative<ResolveOutcome::Read>(resolved->outcome.value));
    EXPECT_EQ(resolved->stale_reason(), nullptr);
  }
}

TEST_F(ResolveLink, Refusals) {
  const std::string good = write("b.json", bundle_);
  const std::string latin1 = write("latin1.json", "{\"version\": \"1\", \"description\": \"caf\xe9\"}");
  const std::string notes = write("notes.json", "these are notes");
  struct Case {
    std::string link;
    std::string message;
  };
  const Case cases[] = {
      {dir / "missing.json",
       dir / "missing.json" + ": cannot read the bundle: " + dir / "missing.json" + ": No such file or directory"},
      {latin1, latin1 + ": cannot read the bundle: " + latin1 + ": stream did not contain valid UTF-8"},
      {notes, notes + ": not a schema bundle: the document is not JSON: expected ident at line 1 column 2"},
      {good + "@8.1", good + "@8.1: the bundle declares version 8.2, which the pin @8.1 does not admit"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_link(env_, settings_, link(c.link), ResolveMode::WhenExpired);
    ASSERT_FALSE(resolved) << c.link;
    EXPECT_EQ(resolved.error().message(), c.message);
  }
}

TEST_F(ResolveLink, AnUnreachableOriginIsNamedWithoutItsUserInformation) {
  // Port 1 on the loopback host: nothing listens there.
  auto resolved = resolve_link(env_, settings_, link("http://me:token@127.0.0.1:1/b.json@8"), ResolveMode::WhenExpired);
  ASSERT_FALSE(resolved);
  const std::string message = resolved.error().message();
  EXPECT_TRUE(message.starts_with("http://[redacted]@127.0.0.1:1/b.json@8: cannot fetch the bundle: ")) << message;
  EXPECT_EQ(message.find("token"), std::string::npos) << message;
}

TEST_F(ResolveLink, RegisteringAConflictingBundleNamesTheLink) {
  auto resolved = resolve_link(env_, settings_, link(write("b.json", bundle_)), ResolveMode::WhenExpired);
  ASSERT_TRUE(resolved);
  schema::SchemaRegistry registry;
  ASSERT_TRUE(register_resolution(*resolved, registry));
  ASSERT_TRUE(register_resolution(*resolved, registry)) << "the same documents again change nothing";
  schema::SchemaRegistry other;
  ASSERT_TRUE(other.register_schema(schema::SchemaId::literal("ext", "a", 1), json::Value(json::Object{})));
  auto refused = register_resolution(*resolved, other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), resolved->link +
                                             ": ext.a@1 is already registered with a different document; register a "
                                             "new version instead");
}

}  // namespace
}  // namespace qm::link
