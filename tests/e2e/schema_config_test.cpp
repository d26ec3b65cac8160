// `--config` on the `schema` verbs: the configuration's schema links are
// resolved (relative to the configuration's directory) and their bundles
// registered after the registry directory; nothing else of the configuration
// is used.
#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

class SchemaConfig : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    write_file("conf/bundle.json", R"({"version": "3", "schemas": [
      {"id": "ext.thing@1", "schema": {"type": "object", "required": ["name"]}}]})");
    // A layout this build does not link and an unknown transport kind do not
    // matter here: no bus is opened.
    write_file("conf/quillmere.yaml",
               "version: 1\ntransport: {kind: nats}\nprofile: nope\nschemas: [bundle.json@3]\n");
  }
  Outcome run_clean(std::vector<std::string> args, std::string stdin_text = {}) const {
    return run(Invocation{std::move(args), std::move(stdin_text), {}, {"QUILLMERE_REGISTRY", "QUILLMERE_CONFIG"}});
  }
};

TEST_F(SchemaConfig, LinkedBundlesJoinTheRegistry) {
  Outcome plain = run_clean({"schema", "list", "--format", "text"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  Outcome linked = run_clean({"schema", "list", "--format", "text", "--config", "conf/quillmere.yaml"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.err, "");
  // The bundle's id, in its place, and nothing else changed.
  auto at = linked.out.find("ext.thing@1\n");
  ASSERT_NE(at, std::string::npos) << linked.out;
  EXPECT_TRUE(at == 0 || linked.out[at - 1] == '\n');
  EXPECT_EQ(std::string(linked.out).erase(at, 12), plain.out);

  expect_cases({
      {{"schema", "check", "ext.thing@1", "--config", "conf/quillmere.yaml"}, R"({"name": "x"})", "", "", 0},
      {{"schema", "check", "ext.thing@1", "--config", "conf/quillmere.yaml"}, "{}", "",
       "quillmere: ext.thing@1: at : \"name\" is a required property\n", 1},
      {{"schema", "gen", "--lang", "json", "ext.thing@1", "--config", "conf/quillmere.yaml"}, "",
       "{\n  \"type\": \"object\",\n  \"required\": [\n    \"name\"\n  ]\n}\n", "", 0},
  });
}

TEST_F(SchemaConfig, FaultsOfTheConfigurationAndItsLinks) {
  write_file("reg/ext.thing@1.json", R"({"id": "ext.thing@1", "schema": {"type": "string"}})");
  write_file("pinned.yaml", "version: 1\ntransport: {kind: memory}\nschemas: [conf/bundle.json@2]\n");
  write_file("remote.yaml",
             "version: 1\ntransport: {kind: memory}\nschemas: ['http://me:secret@127.0.0.1:1/b.json', nowhere.json]\n");
  write_file("broken.yaml", "version: 1\ntransport: {kind: memory}\nqueue: {}\n");
  expect_cases({
      {{"schema", "list", "--config", "missing.yaml"}, "", "",
       "quillmere: cannot read the configuration missing.yaml: No such file or directory\n", 2},
      {{"schema", "list", "--config", "broken.yaml"}, "", "",
       "quillmere: broken.yaml: unknown field `queue`, expected one of `version`, `transport`, `profile`, `queues`, "
       "`authors`, `validators`, `codecs`, `schemas` at line 3 column 1\n",
       2},
      // A configuration fault comes before a directory fault.
      {{"schema", "list", "--config", "missing.yaml", "--registry", "reg/ext.thing@1.json"}, "", "",
       "quillmere: cannot read the configuration missing.yaml: No such file or directory\n", 2},
      {{"schema", "list", "--config", "conf/quillmere.yaml", "--registry", "reg"}, "", "",
       "quillmere: schemas: conf/bundle.json@3: ext.thing@1 is already registered with a different document; "
       "register a new version instead\n",
       2},
      {{"schema", "list", "--config", "pinned.yaml"}, "", "",
       "quillmere: schemas: conf/bundle.json@2: the bundle declares version 3, which the pin @2 does not admit\n", 2},
      {{"schema", "list", "--config", "remote.yaml"}, "", "",
       // Port 1 on the loopback host: nothing listens there.
       "quillmere: http://[redacted]@127.0.0.1:1/b.json: cannot fetch the bundle: Couldn't connect to server\n",
       1},
  });
}

TEST_F(SchemaConfig, ConfigurationVariableIsNotRead) {
  Outcome o = run(Invocation{{"schema", "list", "--format", "text"}, "", {{"QUILLMERE_CONFIG", "missing.yaml"}},
                             {"QUILLMERE_REGISTRY"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.find("ext.thing@1"), std::string::npos);
}

}  // namespace
}  // namespace qm::e2e
