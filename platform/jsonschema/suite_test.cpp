// Runs the official 2020-12 test suite (the required tests) against the
// validator. Cases whose schema needs a document from the suite's remotes/
// folder are refused by design, since nothing is ever fetched; they are
// listed, and a refusal with the expected reason is the only way to skip.
// The suite's data lives outside the repository, in ../shared beside it; on a
// clone without it the test is skipped, saying where the data is expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/uri.h"
#include "platform/jsonschema/validator.h"

namespace qm::jsonschema {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(QM_SOURCE_DIR) / ".." / "shared" / "testdata" / "json-schema-test-suite";
constexpr std::string_view kRemoteHost = "http://localhost:1234/";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The addresses a schema refers to that it does not define itself and that
// the suite serves from remotes/: found by resolving `$id`, `$ref`,
// `$dynamicRef` and `$schema` the way the suite's own runner does.
struct Reference {
  std::string target;
  bool is_dialect;  // named by `$schema`, not by a reference
};
struct Walk {
  std::vector<std::string> defined;
  std::vector<Reference> referenced;
};

void walk(const json::Value& v, const std::string& base, Walk& out) {
  if (const json::Array* a = v.if_array()) {
    for (const auto& item : *a) walk(item, base, out);
    return;
  }
  const json::Object* o = v.if_object();
  if (!o) return;
  std::string here = base;
  if (const json::Value* id = o->find("$id"); id && id->is_string()) {
    here = std::string(split_fragment(resolve_uri(base, id->as_string())).resource);
    out.defined.push_back(here);
  }
  for (std::string_view key : {"$ref", "$dynamicRef", "$schema"})
    if (const json::Value* r = o->find(key); r && r->is_string())
      out.referenced.push_back(
          {std::string(split_fragment(resolve_uri(here, r->as_string())).resource), key == "$schema"});
  for (const auto& m : *o)
    if (m.key != "enum" && m.key != "const") walk(m.value, here, out);
}

std::vector<Reference> remote_needs(const json::Value& schema) {
  Walk w;
  walk(schema, "urn:suite:root", w);
  std::vector<Reference> needs;
  for (const auto& r : w.referenced)
    if (r.target.starts_with(kRemoteHost) &&
        std::find(w.defined.begin(), w.defined.end(), r.target) == w.defined.end())
      needs.push_back(r);
  return needs;
}

TEST(JsonSchemaSuite, Draft2020RequiredTestsPass) {
  if (!fs::is_directory(kSuite))
    GTEST_SKIP() << "the official JSON Schema test suite is not present: expected at "
                 << kSuite.lexically_normal().string() << " (../shared beside the repository)";
  fs::path dir = kSuite / "tests" / "draft2020-12";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 40u);

  std::size_t passed = 0, skipped = 0;
  std::vector<std::string> skip_list;
  for (const auto& file : files) {
    auto cases = json::parse(read_file(file));
    ASSERT_TRUE(cases.has_value()) << file;
    for (const auto& c : cases->as_array()) {
      std::string name = file.filename().string() + ": " + c.find("description")->as_string().str();
      const json::Value& schema = *c.find("schema");
      auto needs = remote_needs(schema);
      auto validator = Validator::compile(schema);
      if (!needs.empty()) {
        // Refused for the reference that leaves the document, or for the
        // dialect when its meta-schema is the document that lies outside.
        ASSERT_FALSE(validator.has_value()) << name << " needs " << needs.front().target << " but compiled";
        const std::string& why = validator.error();
        bool dialect = std::all_of(needs.begin(), needs.end(), [](const Reference& r) { return r.is_dialect; });
        EXPECT_NE(why.find(dialect ? "is not known" : "leaves the document"), std::string::npos) << name << ": " << why;
        skip_list.push_back(name + " (needs " + needs.front().target + " from remotes/: " + why + ")");
        skipped += c.find("tests")->as_array().size();
        continue;
      }
      ASSERT_TRUE(validator.has_value()) << name << ": " << validator.error();
      for (const auto& t : c.find("tests")->as_array()) {
        const json::Value& data = *t.find("data");
        bool expected = t.find("valid")->as_bool();
        bool valid = validator->is_valid(data);
        auto error = validator->first_error(data);
        EXPECT_EQ(valid, expected) << name << " / " << t.find("description")->as_string();
        EXPECT_EQ(!error.has_value(), valid) << name << " / " << t.find("description")->as_string();
        if (valid == expected) ++passed;
      }
    }
  }
  for (const auto& s : skip_list) std::cout << "skipped: " << s << "\n";
  std::cout << "draft2020-12 suite: " << passed << " tests passed, " << skipped << " skipped in " << skip_list.size()
            << " cases that need remotes/\n";
}

}  // namespace
}  // namespace qm::jsonschema
