/*
 * Exercises loading a directory of registry documents and writing one back, on real files in a
 * temporary directory. Tests put files under `root()`, load them, and compare the registry's size
 * with the built-in count or the refusal with its expected message. Most refusals are compared in
 * full or by a long prefix, so a change of wording in the loader, the reader or the registry shows
 * up here. The writing test goes the whole way round: load, write, write again, conflict, reload.
 */
#include "cli/schema/registry_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/writer.h"

namespace qm::cli {
namespace {

namespace fsys = std::filesystem;

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary
// directory and sees no file left by another.
class RegistryDirTest : public ::testing::Test {
 protected:
  // A failed assertion here returns from this helper only. The test goes on with the failure
  // recorded, so later checks may fail as a consequence.
  void write(const std::string& name, std::string_view text) {
    ASSERT_TRUE(fs::write_file((root() / name).string(), text).has_value()) << name;
  }
  fsys::path root() const { return fsys::path(temp_.path()); }
  std::vector<std::string> ids(const schema::SchemaRegistry& registry) const {
    std::vector<std::string> out;
    for (const auto& id : registry.ids()) out.push_back(id.to_string());
    return out;
  }
  // Loads a directory that must be refused and gives the message. If the load succeeds, the
  // failure is recorded and an empty string comes back, so `error()` is not read from a result
  // that holds a value.
  std::string failure(const fsys::path& dir) {
    auto opened = load_registry_dir(dir);
    EXPECT_FALSE(opened.has_value()) << dir;
    return opened ? std::string() : opened.error().message();
  }

  fs::TempDir temp_;
  // Sizes are compared relative to this count, so adding a built-in schema does not break the
  // tests.
  const std::size_t builtin_count_ = builtin_schema_registry().size();
};

TEST_F(RegistryDirTest, NoDirectoryIsTheBuiltInRegistry) {
  auto opened = load_registry_dir(std::nullopt);
  ASSERT_TRUE(opened.has_value());
  EXPECT_FALSE(opened->dir.has_value());
  EXPECT_EQ(opened->registry.size(), builtin_count_);
}

TEST_F(RegistryDirTest, LoadsJsonDocumentsAndIgnoresOtherEntries) {
  // A document has two accepted shapes: an object with `id` and `schema`, or a two-element array
  // holding them in that order.
  write("billing.invoice@1.json", R"({"id": "billing.invoice@1", "schema": {"type": "object"}})");
  write("billing.invoice@2.json", R"(["billing.invoice@2", {"type": "string"}])");
  // None of these three names counts as a document: another extension, a bare ".json" with nothing
  // before it, and an upper-case extension. Their text is not JSON, so reading one of them would
  // fail the load.
  write("notes.txt", "not json");
  write(".json", "not json");
  write("shout.JSON", "not json");
  ASSERT_EQ(::mkdir((root() / "sub").c_str(), 0755), 0);
  auto opened = load_registry_dir(root());
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->dir, root());
  EXPECT_EQ(opened->registry.size(), builtin_count_ + 2);
  // The outer result tells whether the check could run, the inner optional holds the mismatch.
  // Empty inside means that the string "x" fits version 2, which also shows that the array form
  // was read properly.
  auto valid = opened->registry.validate(*schema::SchemaId::parse("billing.invoice@2"), json::Value("x"));
  ASSERT_TRUE(valid.has_value());
  EXPECT_FALSE(valid->has_value());
}

TEST_F(RegistryDirTest, MissingDirectoryUnderAnExistingOneLoadsEmpty) {
  // Neither "later" nor "reg" exists, so the existing directory may be more than one level up.
  auto opened = load_registry_dir(root() / "later" / "reg");
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->dir, root() / "later" / "reg");
  EXPECT_EQ(opened->registry.size(), builtin_count_);
  // A relative name with no parent part is accepted as well. This relies on the working directory
  // having no entry of that name.
  EXPECT_TRUE(load_registry_dir(fsys::path("no-such-dir-for-registry-tests")).has_value());
}

TEST_F(RegistryDirTest, RefusalsNameTheFirstBadFile) {
  write("file", "x");
  const std::string dir = root().string();
  const std::string not_id =
      " is not a schema id: it names no version; a schema id is <namespace>.<name>@<version>, e.g. billing.invoice@1";

  // The named path is itself a file here, while in the next check a file stands where a parent
  // directory is needed. The two get different messages.
  EXPECT_EQ(failure(root() / "file"),
            "the registry " + dir + "/file is not a directory; --registry names a directory of <id>.json documents");
  EXPECT_EQ(failure(root() / "file" / "reg"),
            "cannot use the registry directory " + dir + "/file/reg: " + dir + "/file is not a directory");

  struct Case {
    std::string file;
    std::string text;
    std::string message;
  };
  // The columns count from 1 and point at the closing quote of the offending string. In the
  // `description` case the key fills columns 31 to 43; "billing.invoice" fills 8 to 24, and the
  // two-character escape `\n` moves its end to 26. The name holding the byte 0xFF is expected with
  // the replacement character in its place, since messages are UTF-8.
  const Case cases[] = {
      {"billing.invoice@1.json", R"({"id": "billing.invoice@2", "schema": {}})",
       dir + "/billing.invoice@1.json claims to be billing.invoice@2, but a registry file is named by its id"},
      {"\xFF.json", R"({"id": "a.b@1", "schema": {}})",
       dir + "/\xEF\xBF\xBD.json claims to be a.b@1, but a registry file is named by its id"},
      {"a.json", R"({"id": "a.b@1", "schema": {}, "description": "x"})",
       dir + "/a.json is not a registry document: unknown field `description`, expected `id` or `schema` at line 1 "
             "column 43"},
      {"a.json", R"({"id": "billing.invoice", "schema": {}})",
       dir + "/a.json is not a registry document: \"billing.invoice\"" + not_id + " at line 1 column 24"},
      {"a.json", R"({"id": "billing.invoice\n", "schema": {}})",
       dir + "/a.json is not a registry document: \"billing.invoice\\n\"" + not_id + " at line 1 column 26"},
      {"a.json", "{\"id\": \"a.b@1\", \"schema\": \"\xFF\"}",
       dir + "/a.json is not a registry document: stream did not contain valid UTF-8"},
      {"a.json", "", dir + "/a.json is not a registry document: EOF while parsing a value at line 1 column 0"},
  };
  // Each case gets its own directory, as several share the name a.json. The extra bad file must
  // sort last even against "\xFF.json": the first bytes are equal, then 0xFF is greater than the
  // dot.
  for (const auto& c : cases) {
    fs::TempDir case_dir;
    ASSERT_TRUE(fs::write_file(case_dir.path() + "/" + c.file, c.text).has_value());
    // A later bad file is never read.
    ASSERT_TRUE(fs::write_file(case_dir.path() + "/\xFF\xFFzz.json", "{").has_value());
    auto opened = load_registry_dir(fsys::path(case_dir.path()));
    ASSERT_FALSE(opened.has_value()) << c.file;
    std::string message = opened.error().message();
    const std::string here = case_dir.path();
    // The message names the case's directory but the expectations were built with the fixture's,
    // so each occurrence is swapped. The search restarts from the front, so it ends only as long
    // as `dir` does not contain `here`.
    for (auto at = message.find(here); at != std::string::npos; at = message.find(here)) message.replace(at, here.size(), dir);
    EXPECT_TRUE(message.starts_with(c.message)) << message << "\n" << c.message;
  }
}

// A document the running build cannot compile (one an earlier build wrote
// with a pattern this one refuses, or written by hand) fails only what uses
// it, with the refusal that registering it would give: the directory's
// other documents stay usable.
TEST_F(RegistryDirTest, ADocumentThatDoesNotCompileFailsOnlyWhereItIsUsed) {
  write("a.b@1.json", R"({"id": "a.b@1", "schema": {"type": 5}})");
  write("a.c@1.json", R"({"id": "a.c@1", "schema": {"type": "string", "pattern": "a*+"}})");
  write("billing.invoice@1.json", R"({"id": "billing.invoice@1", "schema": {"type": "string"}})");
  auto opened = load_registry_dir(root());
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  // The two documents that do not compile are counted too: loading registers them and leaves the
  // refusal to their first use.
  EXPECT_EQ(opened->registry.size(), builtin_count_ + 3);
  auto by_type = opened->registry.validate(*schema::SchemaId::parse("a.b@1"), json::Value("x"));
  ASSERT_FALSE(by_type.has_value());
  EXPECT_TRUE(by_type.error().message().starts_with("a.b@1: the document is not a usable JSON Schema: "))
      << by_type.error().message();
  auto by_pattern = opened->registry.validate(*schema::SchemaId::parse("a.c@1"), json::Value("x"));
  ASSERT_FALSE(by_pattern.has_value());
  EXPECT_EQ(by_pattern.error().message(),
            "a.c@1: the document is not a usable JSON Schema: the pattern \"a*+\" at /pattern is not a valid regular "
            "expression: nothing to repeat: the quantifier `+` follows another quantifier");
  // Asked last, after two failed validations on the same registry, to show that they leave the
  // other documents working.
  auto fine = opened->registry.validate(*schema::SchemaId::parse("billing.invoice@1"), json::Value("x"));
  ASSERT_TRUE(fine.has_value());
  EXPECT_FALSE(fine->has_value());
}

TEST_F(RegistryDirTest, SubdirectoryNamedJsonIsNotADocument) {
  // The name decides, not the kind of entry: "sub" is passed over in the test above, but this
  // directory ends in .json, is taken for a document and fails on reading.
  ASSERT_EQ(::mkdir((root() / "x.json").c_str(), 0755), 0);
  EXPECT_TRUE(failure(root()).starts_with(root().string() + "/x.json is not a registry document: "));
}

TEST_F(RegistryDirTest, WritingRegistersThenReplacesTheFile) {
  // "reg" does not exist yet, so the first write also has to create the directory.
  auto opened = load_registry_dir(root() / "reg");
  ASSERT_TRUE(opened.has_value());
  const auto id = *schema::SchemaId::parse("billing.invoice@1");
  const json::Value document = json::Object{{"type", "object"}};
  // The exact bytes matter: `id` before `schema`, two-space indentation and a final newline.
  const std::string expected = "{\n  \"id\": \"billing.invoice@1\",\n  \"schema\": {\n    \"type\": \"object\"\n  }\n}\n";

  // The second round registers an equal document under the same id, which is accepted and leaves
  // the same bytes.
  for (int round = 0; round < 2; ++round) {
    auto path = write_registry_document(*opened, id, document);
    ASSERT_TRUE(path.has_value()) << path.error().message();
    EXPECT_EQ(*path, root() / "reg" / "billing.invoice@1.json");
    EXPECT_EQ(*fs::read_file(path->string()), expected);
  }
  auto conflict = write_registry_document(*opened, id, json::Object{{"type", "string"}});
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error().message(),
            "billing.invoice@1 is already registered with a different document; register a new version instead");
  EXPECT_EQ(*fs::read_file((root() / "reg" / "billing.invoice@1.json").string()), expected);

  // Registering compiles the document at once, unlike loading, so a bad `type` is refused before a
  // file appears.
  auto unusable = write_registry_document(*opened, *schema::SchemaId::parse("a.b@1"), json::Object{{"type", 5}});
  ASSERT_FALSE(unusable.has_value());
  EXPECT_EQ(unusable.error().kind, RegistryDirError::Kind::Registry);
  EXPECT_FALSE(fs::metadata((root() / "reg" / "a.b@1.json").string()).has_value());

  // Only the document remains: no staging file is left beside it.
  auto entries = fs::list_directory((root() / "reg").string());
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u);

  // Reading the directory afresh shows that the loader accepts what the writer produced, not just
  // that the registry in memory holds it.
  auto reloaded = load_registry_dir(root() / "reg");
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_NE(reloaded->registry.get(id), nullptr);
}

TEST_F(RegistryDirTest, WritingWithoutADirectoryIsRefused) {
  OpenedRegistry opened{std::nullopt, builtin_schema_registry()};
  // An empty object is a usable schema, so the refusal can only come from the missing directory.
  auto path = write_registry_document(opened, *schema::SchemaId::parse("a.b@1"), json::Object{});
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error().message(),
            "cannot use the registry directory <none>: no registry directory: pass --registry <dir> or set "
            "QUILLMERE_REGISTRY");
}

TEST_F(RegistryDirTest, BuiltInIdsTakeOnlyTheirOwnDocument) {
  const auto builtin = builtin_schema_registry();
  const auto filter = *schema::SchemaId::parse("agent.event-filter@1");
  ASSERT_NE(builtin.get(filter), nullptr);
  // The file is made from the built-in document itself, so it stays equal when that schema
  // changes. An equal document under a built-in id is accepted and not counted twice.
  write("agent.event-filter@1.json",
        R"({"id": "agent.event-filter@1", "schema": )" + json::to_compact(builtin.get(filter)->document) + "}");
  auto same = load_registry_dir(root());
  ASSERT_TRUE(same.has_value()) << same.error().message();
  EXPECT_EQ(same->registry.size(), builtin_count_);

  // Overwrites the same file with a different document, which turns the accepted load into a
  // conflict.
  write("agent.event-filter@1.json", R"({"id": "agent.event-filter@1", "schema": {"type": "null"}})");
  EXPECT_EQ(failure(root()),
            "agent.event-filter@1 is already registered with a different document; register a new version instead");
}

}  // namespace
}  // namespace qm::cli
