// The `schema` verbs on the built program: register, check, gen and list over
// a registry directory, and the refusals of a directory and of a document.
#include <algorithm>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

std::string source_file(const std::string& name) { return file_text(std::string(QM_SOURCE_DIR "/tests/e2e/") + name); }

class SchemaVerbs : public E2eTest {
 protected:
  Case row(std::vector<std::string> args, std::string out, std::string err, int status, std::string stdin_text = {}) {
    return Case{std::move(args), std::move(stdin_text), std::move(out), std::move(err), status};
  }

  const std::string invoice_ = R"({"type": "object", "required": ["total"],
    "properties": {"total": {"type": "integer"}, "lines": {"type": "array", "items": {"type": "string"}}}})";
};

TEST_F(SchemaVerbs, RegisterWritesThePrettyDocumentOnceAndRefusesAnother) {
  write_file("s.json", invoice_);
  write_file("other.json", R"({"type": "string"})");
  const std::string conflict =
      "quillmere: billing.invoice@1 is already registered with a different document; register a new version "
      "instead\n";
  expect_cases({
      row({"schema", "register", "billing.invoice@1", "--file", "s.json", "--registry", "reg"}, "", "", 0),
      row({"schema", "register", "billing.invoice@1", "--file", "s.json", "--registry", "reg"}, "", "", 0),
      row({"schema", "register", "billing.invoice@1", "--file", "other.json", "--registry", "reg"}, "", conflict, 2),
  });
  EXPECT_EQ(read_file("reg/billing.invoice@1.json"),
            "{\n  \"id\": \"billing.invoice@1\",\n  \"schema\": {\n    \"type\": \"object\",\n    \"required\": [\n"
            "      \"total\"\n    ],\n    \"properties\": {\n      \"total\": {\n        \"type\": \"integer\"\n"
            "      },\n      \"lines\": {\n        \"type\": \"array\",\n        \"items\": {\n"
            "          \"type\": \"string\"\n        }\n      }\n    }\n  }\n}\n");

  // The registry directory may also come from the environment.
  Outcome from_env = run(Invocation{{"schema", "register", "billing.invoice@2", "--file", "other.json"},
                                    {}, {{"QUILLMERE_REGISTRY", "reg"}}, {}});
  EXPECT_EQ(from_env.status, 0) << from_env.err;
  EXPECT_EQ(read_file("reg/billing.invoice@2.json"),
            "{\n  \"id\": \"billing.invoice@2\",\n  \"schema\": {\n    \"type\": \"string\"\n  }\n}\n");
}

TEST_F(SchemaVerbs, RegisterRefusals) {
  write_file("s.json", invoice_);
  write_file("bad.json", "{\"type\": ");
  write_file("unusable.json", R"({"type": 5})");
  const std::string not_an_id =
      " is not a schema id: it names no version; a schema id is <namespace>.<name>@<version>, e.g. "
      "billing.invoice@1\n";
  expect_cases({
      row({"schema", "register", "billing.invoice@1", "--file", "s.json"}, "",
          "quillmere: cannot use the registry directory <none>: no registry directory: pass --registry <dir> or set "
          "QUILLMERE_REGISTRY\n",
          2),
      row({"schema", "register", "billing.invoice", "--file", "missing.json", "--registry", "reg"}, "",
          "quillmere: \"billing.invoice\"" + not_an_id, 2),
      row({"schema", "register", "billing.invoice@1", "--file", "missing.json", "--registry", "reg"}, "",
          "quillmere: cannot read missing.json: No such file or directory\n", 2),
      row({"schema", "register", "billing.invoice@1", "--file", "bad.json", "--registry", "reg"}, "",
          "quillmere: bad.json is not a JSON document: EOF while parsing a value at line 1 column 9\n", 2),
  });
  Outcome unusable = run({"schema", "register", "a.b@1", "--file", "unusable.json", "--registry", "reg"});
  EXPECT_EQ(unusable.status, 2);
  EXPECT_TRUE(unusable.err.starts_with("quillmere: a.b@1: the document is not a usable JSON Schema: ")) << unusable.err;
  EXPECT_FALSE(std::filesystem::exists(dir() / "reg" / "a.b@1.json"));
}

TEST_F(SchemaVerbs, CheckValidatesAgainstARegisteredSchema) {
  write_file("s.json", invoice_);
  write_file("good.json", R"({"total": 3, "lines": ["a"]})");
  write_file("bad.json", R"({"total": 3, "lines": ["a", 7]})");
  ASSERT_EQ(run({"schema", "register", "billing.invoice@1", "--file", "s.json", "--registry", "reg"}).status, 0);

  expect_cases({
      row({"schema", "check", "billing.invoice@1", "--file", "good.json", "--registry", "reg"}, "", "", 0),
      row({"schema", "check", "billing.invoice@1", "--registry", "reg"}, "", "", 0, " {\"total\": 1}\n"),
      row({"schema", "check", "billing.invoice@1", "--registry", "reg"}, "",
          "quillmere: the payload is not JSON: EOF while parsing a value at line 1 column 0; pass it on stdin or with "
          "--file <path>\n",
          2, ""),
      // A refused id is reported before standard input is read.
      row({"schema", "check", "billing.invoice", "--registry", "reg"}, "",
          "quillmere: \"billing.invoice\" is not a schema id: it names no version; a schema id is "
          "<namespace>.<name>@<version>, e.g. billing.invoice@1\n",
          2, "not json"),
  });

  Outcome bad = run({"schema", "check", "billing.invoice@1", "--file", "bad.json", "--registry", "reg"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("quillmere: billing.invoice@1: at /lines/1: ")) << bad.err;
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;

  Outcome top = run({"schema", "check", "billing.invoice@1", "--registry", "reg"}, "5");
  EXPECT_EQ(top.status, 1);
  EXPECT_TRUE(top.err.starts_with("quillmere: billing.invoice@1: at : ")) << top.err;

  Outcome unknown = run({"schema", "check", "billing.invoice@9", "--registry", "reg"}, "{}");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.starts_with("quillmere: billing.invoice@9 is not a registered schema; registered: "))
      << unknown.err;
  EXPECT_NE(unknown.err.find("billing.invoice@1"), std::string::npos) << unknown.err;
}

TEST_F(SchemaVerbs, GenRendersJsonAndRustDeclarations) {
  write_file("order.json", source_file("schema_gen_order.schema.json"));
  ASSERT_EQ(run({"schema", "register", "shop.order@3", "--file", "order.json", "--registry", "reg"}).status, 0);
  const std::string sdk = "` declarations are generated by the ";
  expect_cases({
      row({"schema", "gen", "--lang", "json", "shop.order@3", "--registry", "reg"},
          source_file("schema_gen_order.json"), "", 0),
      row({"schema", "gen", "--lang", "rust", "shop.order@3", "--registry", "reg"},
          source_file("schema_gen_order.rs"), "", 0),
      row({"schema", "gen", "--lang", "python", "shop.order@3", "--registry", "reg"}, "",
          "quillmere: shop.order@3: `python" + sdk + "python SDK package, not by this build; ask for `json` or `rust`\n",
          2),
      row({"schema", "gen", "--lang", "typescript", "shop.order@3", "--registry", "reg"}, "",
          "quillmere: shop.order@3: `typescript" + sdk +
              "typescript SDK package, not by this build; ask for `json` or `rust`\n",
          2),
      row({"schema", "gen", "--lang", "python", "shop.order@4", "--registry", "reg"}, "",
          "quillmere: shop.order@4 is not a registered schema; `quillmere schema list` names what is\n", 2),
  });
}

TEST_F(SchemaVerbs, GenRefusesNamesRustCannotTake) {
  struct Refusal {
    std::string document;
    std::string message;
  };
  const Refusal refusals[] = {
      {R"({"title": "A", "properties": {}, "$defs": {"A": {"type": "string"}}})",
       R"(cannot render /$defs/A as Rust: the title "A" and the $defs name "A" both become the type `A`)"},
      {R"({"title": "T", "properties": {"fooBar": {}, "foo_bar": {}}})",
       R"(cannot render /properties/foo_bar as Rust: the property name "fooBar" and the property name "foo_bar" both become the field `foo_bar`)"},
      {R"({"title": "T", "properties": {"self": {}}})",
       R"(cannot render /properties/self as Rust: the property name "self" is not a Rust identifier: `self` is a keyword Rust does not take even as a raw identifier)"},
      {R"({"title": "T", "properties": {"_": {}}})",
       R"(cannot render /properties/_ as Rust: the property name "_" is not a Rust identifier: a lone `_` is a pattern, not a name)"},
      {R"({"title": "E", "enum": ["at-least-once", "at least once"]})",
       R"(cannot render /enum/1 as Rust: the enum value "at-least-once" and the enum value "at least once" both become the variant `AtLeastOnce`)"},
      {R"({"title": "E", "enum": ["--"]})",
       R"(cannot render /enum/0 as Rust: the enum value "--" is not a Rust identifier: nothing of it is left once mapped)"},
      {R"({"title": "E", "enum": ["9lives"]})",
       R"(cannot render /enum/0 as Rust: the enum value "9lives" is not a Rust identifier: it starts with a digit)"},
      {R"({"title": "T", "additionalProperties": true, "properties": {"extra": {}}})",
       R"(cannot render /properties/extra as Rust: the property name "extra" becomes `extra`, the field the renderer declares for every other key)"},
      {R"({"type": "string"})", "cannot render the document as Rust: the document has no title to name the type by"},
  };
  int version = 1;
  for (const auto& r : refusals) {
    write_file("doc.json", r.document);
    const std::string id = "t.x@" + std::to_string(version++);
    ASSERT_EQ(run({"schema", "register", id, "--file", "doc.json", "--registry", "reg"}).status, 0) << r.document;
    Outcome o = run({"schema", "gen", "--lang", "rust", id, "--registry", "reg"});
    EXPECT_EQ(o.status, 2) << r.document;
    EXPECT_EQ(o.out, "") << r.document;
    EXPECT_EQ(o.err, "quillmere: " + id + ": " + r.message + "\n") << r.document;
  }
}

TEST_F(SchemaVerbs, ListShowsRegisteredIdsInOrder) {
  write_file("s.json", R"({})");
  for (const char* id : {"billing.invoice@10", "billing.invoice@9", "billing.credit-note@1"})
    ASSERT_EQ(run({"schema", "register", id, "--file", "s.json", "--registry", "reg"}).status, 0);

  Outcome text = run({"schema", "list", "--format", "text", "--registry", "reg"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("billing.credit-note@1\nbilling.invoice@9\nbilling.invoice@10\n"), std::string::npos)
      << text.out;

  Outcome json = run({"schema", "list", "--registry", "reg"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("[\n")) << json.out;
  EXPECT_TRUE(json.out.ends_with("\n]\n")) << json.out;
  EXPECT_NE(json.out.find("  {\n    \"id\": \"billing.invoice@10\",\n    \"family\": \"billing.invoice\",\n"
                          "    \"version\": 10\n  }"),
            std::string::npos)
      << json.out;

  // Without a registry directory only the built-in schemas are listed.
  Outcome builtin = run({"schema", "list", "--format", "text"});
  EXPECT_EQ(builtin.status, 0) << builtin.err;
  EXPECT_EQ(builtin.out.find("billing."), std::string::npos) << builtin.out;
}

TEST_F(SchemaVerbs, RegistryDirectoryRefusals) {
  struct Refusal {
    std::string file;
    std::string text;
    std::string message;  // after "quillmere: reg/"
  };
  const Refusal refusals[] = {
      {"billing.invoice@1.json", R"({"id": "billing.invoice@2", "schema": {}})",
       "billing.invoice@1.json claims to be billing.invoice@2, but a registry file is named by its id"},
      {"billing.invoice@1.json", R"({"id": "billing.invoice@1", "schema": {}, "description": "x"})",
       "billing.invoice@1.json is not a registry document: unknown field `description`, expected `id` or `schema` at "
       "line 1 column 55"},
      {"notes.json", "these are notes", "notes.json is not a registry document: expected ident at line 1 column 2"},
  };
  for (const auto& r : refusals) {
    std::filesystem::remove_all(dir() / "reg");
    write_file("reg/" + r.file, r.text);
    write_file("reg/readme.txt", "ignored");
    Outcome o = run({"schema", "list", "--registry", "reg"});
    EXPECT_EQ(o.status, 2) << r.file;
    EXPECT_EQ(o.out, "") << r.file;
    EXPECT_EQ(o.err, "quillmere: reg/" + r.message + "\n") << r.file;
  }

  write_file("plain", "x");
  expect_cases({
      row({"schema", "list", "--registry", "plain"}, "",
          "quillmere: the registry plain is not a directory; --registry names a directory of <id>.json documents\n", 2),
      row({"schema", "list", "--registry", "plain/reg"}, "",
          "quillmere: cannot use the registry directory plain/reg: plain is not a directory\n", 2),
  });
}

}  // namespace
}  // namespace qm::e2e
