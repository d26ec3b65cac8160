/*
 * Exercises the registry through its public calls: registering, looking up, listing and
 * validating. The cases follow a document through its ways in (checked at once, stored, built in,
 * or from a bundle) and show when each is compiled and what a refusal leaves behind. Results of
 * `validate` have two layers, which the tests check in turn: the outer one says whether a verdict
 * was reached, the inner one holds a violation or nothing. Several cases rest on copies of a
 * registry sharing their entries.
 */
#include "core/schema/registry.h"

#include <gtest/gtest.h>

#include "core/schema/bundle.h"
#include "core/schema/json_value_schema.h"
#include "core/schema/test_documents.h"
#include "platform/json/writer.h"

namespace qm::schema {
namespace {

// The text must be a valid id, since the parse result is dereferenced unchecked.
SchemaId id(std::string_view text) { return *SchemaId::parse(text); }

TEST(SchemaRegistry, EqualDocumentAgainIsKeptOnce) {
  SchemaRegistry registry;
  ASSERT_TRUE(registry.register_schema(id("a.b@1"), doc(R"({"type": "object", "required": ["x"]})")));
  // Only the key order differs, and equality ignores it. The document registered first is the one
  // kept, so the text read back below still has `type` before `required`.
  ASSERT_TRUE(registry.register_schema(id("a.b@1"), doc(R"({"required": ["x"], "type": "object"})")));
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(json::to_compact(registry.get(id("a.b@1"))->document), R"({"type":"object","required":["x"]})");
}

TEST(SchemaRegistry, DifferentDocumentConflictsAndTheFirstStays) {
  SchemaRegistry registry;
  ASSERT_TRUE(registry.register_schema(id("billing.invoice@1"), doc(R"({"maximum": 1})")));
  // Three ways to differ: `1.0` does not equal the integer `1`, `{"type": 5}` would not even
  // compile, and `{}` is usable but different. The second still reports a conflict, so the held
  // document is compared before the new one is compiled.
  const char* others[] = {R"({"maximum": 1.0})", R"({"type": 5})", R"({})"};
  for (const char* other : others) {
    auto r = registry.register_schema(id("billing.invoice@1"), doc(other));
    ASSERT_FALSE(r.has_value()) << other;
    EXPECT_EQ(r.error().kind, RegistryError::Kind::Conflict);
    EXPECT_EQ(r.error().message(),
              "billing.invoice@1 is already registered with a different document; register a new version instead");
  }
  EXPECT_EQ(json::to_compact(registry.get(id("billing.invoice@1"))->document), R"({"maximum":1})");
}

TEST(SchemaRegistry, UnusableDocumentIsNotASchemaAndNotInserted) {
  SchemaRegistry registry;
  auto r = registry.register_schema(id("billing.invoice@1"), doc(R"({"type": 5})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, RegistryError::Kind::NotASchema);
  EXPECT_FALSE(r.error().detail.empty());
  EXPECT_EQ(r.error().message(),
            "billing.invoice@1: the document is not a usable JSON Schema: " + r.error().detail);
  // A refused document leaves no trace: the id stays free, and a usable document could still be
  // registered under it.
  EXPECT_EQ(registry.get(id("billing.invoice@1")), nullptr);
  EXPECT_TRUE(registry.ids().empty());

  // A reference leaving the document is never fetched.
  auto remote = registry.register_schema(id("a.b@1"), doc(R"({"$ref": "https://example.com/s.json"})"));
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error().kind, RegistryError::Kind::NotASchema);
}

// A stored document this build cannot compile (a pattern it refuses, say)
// is held under its id: validating against it fails as registering it
// would, and the other documents stay usable.
TEST(SchemaRegistry, StoredDocumentThatDoesNotCompileFailsWhenUsed) {
  SchemaRegistry registry;
  const json::Value unusable = doc(R"({"type": "string", "pattern": "(c\\1*){3,}+"})");
  ASSERT_TRUE(registry.register_stored(id("a.old@1"), unusable).has_value());
  ASSERT_TRUE(registry.register_stored(id("a.new@1"), doc(R"({"type": "string", "pattern": "^c+$"})")).has_value());
  // Registering the same document the strict way, under a third id, yields the wording that the
  // stored one must repeat when it is used.
  const std::string refusal = registry.register_schema(id("a.other@1"), unusable).error().message();
  EXPECT_EQ(refusal,
            "a.other@1: the document is not a usable JSON Schema: the pattern \"(c\\\\1*){3,}+\" at /pattern is not a "
            "valid regular expression: nothing to repeat: the quantifier `+` follows another quantifier");

  auto used = registry.validate(id("a.old@1"), doc(R"("ccc")"));
  ASSERT_FALSE(used.has_value());
  EXPECT_EQ(used.error().kind, RegistryError::Kind::NotASchema);
  // The two messages may differ only in the id they begin with, so `a.other@1` is cut off the
  // front and `a.old@1` put in its place.
  EXPECT_EQ(used.error().message(), "a.old@1" + refusal.substr(std::string_view("a.other@1").size()));
  EXPECT_EQ(registry.get(id("a.old@1"))->document, unusable);
  // Only the two stored ids are listed; the refused `a.other@1` was not inserted.
  EXPECT_EQ(registry.ids().size(), 2U);

  auto fine = registry.validate(id("a.new@1"), doc(R"("ccc")"));
  ASSERT_TRUE(fine.has_value());
  EXPECT_FALSE(fine->has_value());
  // The `d` breaks `^c+$`, so the inner layer holds a violation while the call itself succeeds.
  ASSERT_TRUE(registry.validate(id("a.new@1"), doc(R"("cd")")).value().has_value());

  // Held, it conflicts with a different document as any other.
  auto again = registry.register_stored(id("a.old@1"), doc(R"({"type": "string"})"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, RegistryError::Kind::Conflict);
  // An equal document succeeds again even though it can't be compiled, so reading the same store
  // twice is no error.
  EXPECT_TRUE(registry.register_stored(id("a.old@1"), unusable).has_value());
}

TEST(SchemaRegistry, UnknownIdNamesWhatIsRegistered) {
  SchemaRegistry registry;
  auto empty = registry.validate(id("a.b@1"), json::Value(5));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "a.b@1 is not a registered schema; registered: nothing");

  ASSERT_TRUE(registry.register_schema(id("z.a@1"), doc("{}")));
  ASSERT_TRUE(registry.register_schema(id("b.a@10"), doc("{}")));
  // Registered out of order on purpose: versions sort as numbers, so `b.a@9` comes before
  // `b.a@10`, where plain text order would reverse them.
  ASSERT_TRUE(registry.register_schema(id("b.a@9"), doc("{}")));
  auto two = registry.validate(id("a.b@1"), json::Value(5));
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().kind, RegistryError::Kind::Unknown);
  EXPECT_EQ(two.error().message(), "a.b@1 is not a registered schema; registered: b.a@9, b.a@10, z.a@1");

  std::vector<std::string> ids;
  for (const auto& i : registry.ids()) ids.push_back(i.to_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"b.a@9", "b.a@10", "z.a@1"}));
}

TEST(SchemaRegistry, ViolationsCarryTheirPointer) {
  SchemaRegistry registry;
  ASSERT_TRUE(registry.register_schema(
      id("billing.invoice@1"),
      doc(R"({"type": "object", "properties": {"items": {"type": "array", "items": {"type": "string"}}}})")));

  // The whole document is the wrong type, and the JSON Pointer to the root is the empty string.
  // The message therefore has nothing between `at ` and the second colon.
  auto top = registry.validate(id("billing.invoice@1"), json::Value(5));
  ASSERT_TRUE(top.has_value());
  ASSERT_TRUE(top->has_value());
  EXPECT_EQ((*top)->pointer, "");
  EXPECT_TRUE((*top)->message().starts_with("billing.invoice@1: at : ")) << (*top)->message();

  // The integer `1` is the first element of `items`, which gives the pointer `/items/0`.
  auto inner = registry.validate(id("billing.invoice@1"), doc(R"({"items": [1]})"));
  ASSERT_TRUE(inner.has_value() && inner->has_value());
  EXPECT_EQ((*inner)->pointer, "/items/0");
  EXPECT_EQ((*inner)->message(), "billing.invoice@1: at /items/0: " + (*inner)->reason);

  auto good = registry.validate(id("billing.invoice@1"), doc(R"({"items": ["x"]})"));
  ASSERT_TRUE(good.has_value());
  EXPECT_FALSE(good->has_value());
}

TEST(SchemaRegistry, CopiesShareEntriesAndGrowApart) {
  SchemaRegistry base;
  ASSERT_TRUE(base.register_schema(id("a.b@1"), doc("{}")));
  SchemaRegistry copy = base;
  ASSERT_TRUE(copy.register_schema(id("a.b@2"), doc("{}")));
  // Compares addresses, not contents: the copy refers to the very same entry, while the id added
  // to the copy stays out of the original.
  EXPECT_EQ(copy.get(id("a.b@1")), base.get(id("a.b@1")));
  EXPECT_EQ(base.size(), 1u);
  EXPECT_EQ(copy.size(), 2u);
}

// A built-in document is compiled only when first validated against: a
// registry that only lists or renders its built-ins compiles nothing.
TEST(SchemaRegistry, BuiltinIsCompiledOnFirstUse) {
  SchemaRegistry registry;
  ASSERT_TRUE(registry.register_builtin(id("a.lazy@1"), doc(R"({"type": "string"})")));
  // Registration alone does not look at whether the document compiles.
  ASSERT_TRUE(registry.register_builtin(id("a.broken@1"), doc(R"({"type": 5})")));
  EXPECT_EQ(registry.size(), 2u);
  // The registration rules are the same as for any document.
  EXPECT_TRUE(registry.register_schema(id("a.lazy@1"), doc(R"({"type": "string"})")));
  // The comparison needs only the document, so a conflict is found for a built-in before anything
  // has validated against it.
  auto conflict = registry.register_schema(id("a.lazy@1"), doc(R"({"type": "object"})"));
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error().kind, RegistryError::Kind::Conflict);

  auto ok = registry.validate(id("a.lazy@1"), doc(R"("x")"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(ok->has_value());
  auto violation = registry.validate(id("a.lazy@1"), doc("5"));
  ASSERT_TRUE(violation.has_value());
  EXPECT_TRUE(violation->has_value());
  // Copies share the compiled validator.
  const SchemaRegistry copy = registry;
  // Equal addresses show that one validator serves both registries, so it isn't compiled again for
  // the copy.
  EXPECT_EQ(&copy.get(id("a.lazy@1"))->validator(), &registry.get(id("a.lazy@1"))->validator());
  // A built-in that does not compile is a broken build: its first use stops the program.
  EXPECT_DEATH((void)registry.validate(id("a.broken@1"), doc("1")), "a built-in schema is not a usable JSON Schema");
}

// A document builder is a plain function pointer and can't capture anything, so the count of its
// runs has to live outside the test.
int built_documents = 0;
json::Value counted_document() {
  ++built_documents;
  return doc(R"({"type": "integer"})");
}

// A built-in made by a builder is built when first looked at, once, and
// shared by copies of the registry.
TEST(SchemaRegistry, BuiltinDocumentIsBuiltWhenFirstLookedAt) {
  // Set back to zero so that the counts below hold when the test is repeated in one process.
  built_documents = 0;
  SchemaRegistry registry;
  ASSERT_TRUE(registry.register_builtin(id("a.built@1"), counted_document));
  EXPECT_EQ(registry.ids(), std::vector<SchemaId>{id("a.built@1")});
  EXPECT_EQ(built_documents, 0);
  // Copied while the document is still unbuilt. The first look goes through the copy and the later
  // validation through the original, yet the count stays at 1, because both hold the same slot.
  const SchemaRegistry copy = registry;
  EXPECT_EQ(json::to_compact(copy.get(id("a.built@1"))->document), R"({"type":"integer"})");
  EXPECT_EQ(built_documents, 1);
  auto outcome = registry.validate(id("a.built@1"), doc("1"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
  EXPECT_EQ(built_documents, 1);
  // Registering under its id compares with the built document.
  EXPECT_TRUE(registry.register_schema(id("a.built@1"), doc(R"({"type": "integer"})")));
  EXPECT_FALSE(registry.register_builtin(id("a.built@1"), doc(R"({"type": "string"})")));
}

TEST(JsonValueSchema, EveryValueConforms) {
  SchemaRegistry registry;
  ASSERT_TRUE(register_json_value_schema(registry));
  // Registering the schema twice is harmless: the second document equals the first, so the size
  // stays 1.
  ASSERT_TRUE(register_json_value_schema(registry));
  EXPECT_EQ(registry.size(), 1u);
  const SchemaId any = json_value_schema_id();
  EXPECT_EQ(any.to_string(), "quillmere.json-value@1");
  EXPECT_EQ(json::to_compact(registry.get(any)->document),
            R"({"title":"AnyValue","$schema":"https://json-schema.org/draft/2020-12/schema"})");
  // The text above fixes the order in which the keys are written, `title` first; this comparison
  // holds with the keys the other way round.
  EXPECT_EQ(registry.get(any)->document,
            doc(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "title": "AnyValue"})"));
  for (const char* text : {"null", "true", "0", "-1.5", "\"\"", "[]", R"({"a": {"b": [1, {"c": null}]}})"}) {
    auto r = registry.validate(any, doc(text));
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_FALSE(r->has_value()) << text;
  }
}

TEST(SchemaRegistry, BundleRegistrationStopsAtTheFirstFailureKeepingEarlierDocuments) {
  SchemaRegistry registry;
  // Occupies `a.c@1` with a different document, so the bundle's second of three entries conflicts:
  // `a.b@1` is already in by then and stays, and `a.d@1` is not reached.
  ASSERT_TRUE(registry.register_schema(*SchemaId::parse("a.c@1"), json::Object{{"type", "string"}}));
  auto bundle = Bundle::parse(R"({"version": "1", "schemas": [
      {"id": "a.b@1", "schema": {}}, {"id": "a.c@1", "schema": {"type": "integer"}}, {"id": "a.d@1", "schema": {}}]})");
  ASSERT_TRUE(bundle.has_value());
  auto r = registry.register_bundle(*bundle);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "a.c@1 is already registered with a different document; register a new version instead");
  EXPECT_NE(registry.get(*SchemaId::parse("a.b@1")), nullptr);
  EXPECT_EQ(registry.get(*SchemaId::parse("a.d@1")), nullptr);
}

}  // namespace
}  // namespace qm::schema
