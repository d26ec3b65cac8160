// Generated JSON Schema documents, compared byte for byte with documents the
// program publishes, and the writer's forms.
#include <gtest/gtest.h>

#include "platform/json/writer.h"
#include "platform/record/record.h"

namespace qm::record {
namespace {

// --- The artifact reference and the events filter over the agent vocabulary.

struct ArtifactRef {
  std::string id;
  std::string kind;
  // The initialiser does not make the key optional: a plain `field` of a type that cannot be
  // absent is listed under "required".
  std::uint64_t bytes = 0;
};
// With no call chained for extra keys, the schema closes the object with
// "additionalProperties":false. The Filter and PluginHello documents rely on the same default.
auto describe(Tag<ArtifactRef>) {
  return record_type<ArtifactRef>(
      "ArtifactRef",
      "Evidence too large for a payload: stored by the producing library and\n"
      "referenced by id, to be read back through that library.",
      field("id", &ArtifactRef::id, "Identifier, unique within the producing library's store."),
      field("kind", &ArtifactRef::kind, "What the artifact is — a gate log, a check log, a transcript, a report."),
      field("bytes", &ArtifactRef::bytes, "Size of the stored artifact."));
}

enum class Source { Grove, Vane, Sluice };
// Each word carries a doc text, so the schema is a "oneOf" of documented constants. A single empty
// doc would turn the whole enum into a plain "enum" list and change the expected document.
auto describe(Tag<Source>) {
  return enum_type<Source>("Source", "The library that produced an event.",
                           word(Source::Grove, "grove", "`quillgrove`."), word(Source::Vane, "vane", "`quillvane`."),
                           word(Source::Sluice, "sluice", "`quillsluice`."));
}

enum class Phase { Development, Integrate, Review, Release };
// The words are given in the order the schema lists them. The "\n" here is a real newline, which
// the JSON writer turns back into the two characters \n seen in the expected text.
auto describe(Tag<Phase>) {
  return enum_type<Phase>(
      "Phase",
      "Which part of a change's life an event belongs to.\n\nFour phases over one change: the work is made, it is "
      "brought together with\nthe base it is going onto, it is proposed and ruled on, and what carries it\nis "
      "released. Stamped by the producer, never derived by a reader: one kind's\nphase is not always a fact about "
      "the kind.",
      word(Phase::Development, "development", "The work is being made."),
      word(Phase::Integrate, "integrate", "The work is being brought together with the base."),
      word(Phase::Review, "review", "The change request is open and being ruled on."),
      word(Phase::Release, "release", "What carries the landed change is being released."));
}

// Each member is optional, so the Matcher definition has no "required" key at all, and a
// default-constructed Matcher has no field to write.
struct Matcher {
  std::optional<Source> source;
  std::optional<std::string> kind;
  std::optional<Phase> phase;
  std::optional<std::string> run_id, node, step, member, persona;
};
// unstated_extras leaves "additionalProperties" out of the schema, a third form beside the default
// `false` and the `true` that keep_extras gives. The keys follow the order of this list, both in
// the schema and in written values.
auto describe(Tag<Matcher>) {
  return record_type<Matcher>(
             "Matcher",
             "One matcher: every field it names must hold of an envelope, and a field it\ndoes not name is not "
             "consulted.",
             optional("source", &Matcher::source, "The producer, by exact equality."),
             optional("kind", &Matcher::kind,
                      "A glob over the kind's kebab-case wire string, where `*` stands for any\nrun of characters "
                      "including none and every other character is itself."),
             optional("phase", &Matcher::phase, "The phase the envelope was stamped at."),
             optional("run_id", &Matcher::run_id, "The `run_id` label."),
             optional("node", &Matcher::node, "The `node` label."), optional("step", &Matcher::step, "The `step` label."),
             optional("member", &Matcher::member, "The `member` label."),
             optional("persona", &Matcher::persona, "The `persona` label."))
      .unstated_extras();
}

struct Filter {
  std::vector<Matcher> include, exclude;
};
// `defaulted` keeps both lists out of "required", and without_schema_default drops the
// "default":[] that would otherwise stand after each description. Compare by_name in Counts, which
// keeps its "default":{}.
auto describe(Tag<Filter>) {
  return record_type<Filter>(
      "Filter", "Which envelopes pass.",
      defaulted("include", &Filter::include,
                "Matchers an envelope satisfies one of to pass. Absent or empty admits\nevery envelope, so a filter "
                "that only rejects need name nothing here.")
          .without_schema_default(),
      defaulted("exclude", &Filter::exclude,
                "Matchers that reject. A match here rejects whatever\n[`include`](Self::include) said, so a broad "
                "include beside a narrow\nexclude is how \"all of this except that\" is written.")
          .without_schema_default());
}

// --- The plugin hello line.

struct TransportKind {
  std::string word;
};

}  // namespace

// A specialisation of Traits has to be declared in the namespace of the primary template, so the
// unnamed namespace is closed before it and reopened after. It also has to come before the first
// use that would instantiate Traits<TransportKind>, here the description of TransportConfig.
template <>
struct Traits<TransportKind> {
  // Leaves the kind check to the string reader and passes its error on unchanged, so a number here
  // is refused with the same "a string" expectation as a plain text field.
  static Result<TransportKind> read(const Node& node) {
    Result<std::string> s = Traits<std::string>::read(node);
    if (!s) return std::unexpected(std::move(s.error()));
    return TransportKind{*s};
  }
  static json::Value write(const TransportKind& k) { return json::Value(k.word); }
  // Having schema_name() and definition() with these return types satisfies NamedSchema, so
  // schema_for writes a $ref and no schema() is needed. The name is both the key in "$defs" and
  // the last part of the reference.
  static std::string_view schema_name() { return "TransportKind"; }
  // The generator goes unused because this definition refers to no other type; one that did would
  // call schema_for on it, so that the other type is entered in "$defs" too.
  static json::Value definition(SchemaGen&) {
    return json::Object{{"type", "string"},
                        {"description",
                         "A transport kind: lowercase ASCII letters, digits and `-`, starting with a\nletter — "
                         "`local`, `nats`. A plugin serving it is named\n`quillmere-transport-<kind>`."}};
  }
};

namespace {

struct TransportConfig {
  TransportKind kind;
  std::optional<std::string> dir;
  // Holds the keys that match no described field. They are written back as members of the block
  // itself, not under a key named "extra".
  json::Object extra;
};
// keep_extras names the member that collects unknown keys and turns "additionalProperties" to
// true. `dir` uses plain `field`, yet stays out of "required" because its type is std::optional.
auto describe(Tag<TransportConfig>) {
  return record_type<TransportConfig>(
             "TransportConfig",
             "The `transport` block of a configuration: the kind, the directory a\ndirectory-backed transport keeps "
             "its queues in, and whatever else the kind\ntakes.",
             field("kind", &TransportConfig::kind,
                   "The kind: `local`, `memory`, or a kind registered in-process or served\nby a plugin."),
             field("dir", &TransportConfig::dir, "The directory a directory-backed transport keeps its queues in."))
      .keep_extras(&TransportConfig::extra);
}

struct PluginHello {
  std::string protocol;
  std::uint32_t version = 0;
  TransportConfig config;
};
// `config` is a named type, so its property is a $ref with the description set beside it. Dialect
// 2020-12 lets keywords stand next to $ref, so the text can differ from the description in the
// definition itself.
auto describe(Tag<PluginHello>) {
  return record_type<PluginHello>(
      "PluginHello", "The client's first line: which protocol, at which version, opening which\ntransport.",
      field("protocol", &PluginHello::protocol, "Always [`PROTOCOL`]."),
      field("version", &PluginHello::version, "The version the client speaks: [`PROTOCOL_VERSION`]."),
      field("config", &PluginHello::config, "The `transport` block of the configuration, with `dir` resolved."));
}

// A bare member without braces or commas, since it stands in the middle of a document: after the
// title, and before either the closing brace or "$defs".
constexpr std::string_view kDialect = R"("$schema":"https://json-schema.org/draft/2020-12/schema")";

// A root type is written out in place and is not entered in "$defs". ArtifactRef refers to no
// named type either, so the document ends right after "$schema".
TEST(Schema, ArtifactReferenceDocument) {
  // The comparison is on text, so key order counts: the record's own keys come first, then title,
  // then "$schema". In these raw strings \n is a backslash and an n, as JSON escapes a newline.
  std::string expected = std::string(
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("id":{"type":"string","description":"Identifier, unique within the producing library's store."},)"
      R"("kind":{"type":"string","description":"What the artifact is — a gate log, a check log, a transcript, a report."},)"
      R"("bytes":{"type":"integer","format":"uint64","minimum":0,"description":"Size of the stored artifact."}},)"
      R"("required":["id","kind","bytes"],)"
      R"("description":"Evidence too large for a payload: stored by the producing library and\nreferenced by id, to be read back through that library.",)"
      R"("title":"ArtifactRef",)") + std::string(kDialect) + "}";
  EXPECT_EQ(json::to_compact(json_schema<ArtifactRef>()), expected);
}

// `include` enters Matcher first; its place is taken before its fields are visited, so Source and
// Phase land behind it although they are finished earlier. `exclude` finds Matcher already entered
// and adds only a reference.
TEST(Schema, FilterDocumentListsDefinitionsInOrderOfFirstReference) {
  // Shared by the six std::optional<std::string> fields. `source` and `phase` are references,
  // which cannot be widened this way and become an "anyOf" with null.
  std::string optional_text = R"("type":["string","null"])";
  std::string expected =
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("include":{"type":"array","items":{"$ref":"#/$defs/Matcher"},"description":"Matchers an envelope satisfies one of to pass. Absent or empty admits\nevery envelope, so a filter that only rejects need name nothing here."},)"
      R"("exclude":{"type":"array","items":{"$ref":"#/$defs/Matcher"},"description":"Matchers that reject. A match here rejects whatever\n[`include`](Self::include) said, so a broad include beside a narrow\nexclude is how \"all of this except that\" is written."}},)"
      R"("description":"Which envelopes pass.","title":"Filter",)" + std::string(kDialect) +
      R"(,"$defs":{"Matcher":{"type":"object","properties":{)"
      R"("source":{"anyOf":[{"$ref":"#/$defs/Source"},{"type":"null"}],"description":"The producer, by exact equality."},)"
      R"("kind":{)" + optional_text + R"(,"description":"A glob over the kind's kebab-case wire string, where `*` stands for any\nrun of characters including none and every other character is itself."},)"
      R"("phase":{"anyOf":[{"$ref":"#/$defs/Phase"},{"type":"null"}],"description":"The phase the envelope was stamped at."},)"
      R"("run_id":{)" + optional_text + R"(,"description":"The `run_id` label."},)"
      R"("node":{)" + optional_text + R"(,"description":"The `node` label."},)"
      R"("step":{)" + optional_text + R"(,"description":"The `step` label."},)"
      R"("member":{)" + optional_text + R"(,"description":"The `member` label."},)"
      R"("persona":{)" + optional_text + R"(,"description":"The `persona` label."}},)"
      R"("description":"One matcher: every field it names must hold of an envelope, and a field it\ndoes not name is not consulted."},)"
      R"("Source":{"oneOf":[{"type":"string","const":"grove","description":"`quillgrove`."},)"
      R"({"type":"string","const":"vane","description":"`quillvane`."},)"
      R"({"type":"string","const":"sluice","description":"`quillsluice`."}],"description":"The library that produced an event."},)"
      R"("Phase":{"oneOf":[{"type":"string","const":"development","description":"The work is being made."},)"
      R"({"type":"string","const":"integrate","description":"The work is being brought together with the base."},)"
      R"({"type":"string","const":"review","description":"The change request is open and being ruled on."},)"
      R"({"type":"string","const":"release","description":"What carries the landed change is being released."}],)"
      R"("description":"Which part of a change's life an event belongs to.\n\nFour phases over one change: the work is made, it is brought together with\nthe base it is going onto, it is proposed and ruled on, and what carries it\nis released. Stamped by the producer, never derived by a reader: one kind's\nphase is not always a fact about the kind."}}})";
  EXPECT_EQ(json::to_compact(json_schema<Filter>()), expected);
}

// Covers a definition that comes from Traits written by hand beside ones that come from describe.
// TransportConfig is entered before TransportKind, because the kind is first met while the fields
// of the config are visited.
TEST(Schema, HelloDocumentWithAHandWrittenNamedType) {
  std::string expected =
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("protocol":{"type":"string","description":"Always [`PROTOCOL`]."},)"
      R"("version":{"type":"integer","format":"uint32","minimum":0,"description":"The version the client speaks: [`PROTOCOL_VERSION`]."},)"
      R"("config":{"$ref":"#/$defs/TransportConfig","description":"The `transport` block of the configuration, with `dir` resolved."}},)"
      R"("required":["protocol","version","config"],)"
      R"("description":"The client's first line: which protocol, at which version, opening which\ntransport.",)"
      R"("title":"PluginHello",)" + std::string(kDialect) +
      R"(,"$defs":{"TransportConfig":{"type":"object","additionalProperties":true,"properties":{)"
      R"("kind":{"$ref":"#/$defs/TransportKind","description":"The kind: `local`, `memory`, or a kind registered in-process or served\nby a plugin."},)"
      R"("dir":{"type":["string","null"],"description":"The directory a directory-backed transport keeps its queues in."}},)"
      R"("required":["kind"],)"
      R"("description":"The `transport` block of a configuration: the kind, the directory a\ndirectory-backed transport keeps its queues in, and whatever else the kind\ntakes."},)"
      R"("TransportKind":{"type":"string","description":"A transport kind: lowercase ASCII letters, digits and `-`, starting with a\nletter — `local`, `nats`. A plugin serving it is named\n`quillmere-transport-<kind>`."}}})";
  EXPECT_EQ(json::to_compact(json_schema<PluginHello>()), expected);
}

// --- Generator rules beyond those documents.

struct Counts {
  // The schema default comes from the argument given to `defaulted`, not from this initialiser:
  // the document says 3 although the member starts at 0.
  std::uint64_t total = 0;
  std::map<std::string, std::uint32_t> by_name;
  // The optional and the plain member of one type show both reference forms: `first` is an "anyOf"
  // of the $ref and null, `second` the bare $ref.
  std::optional<ArtifactRef> first;
  ArtifactRef second;
  // An inline schema is widened in place: "type" becomes ["array","null"] while "items" stays as
  // it was.
  std::optional<std::vector<std::string>> names;
  Phase phase = Phase::Review;
  // The schema of any value is an empty object, so only the description is left in it. The key is
  // still required, since json::Value is not a type that may be absent.
  json::Value any;
};
// Where `defaulted` gets no value, as for by_name, the schema shows the empty value of the type,
// {}. Phase::Review is written as its word, "review", the form the document itself uses.
auto describe(Tag<Counts>) {
  return record_type<Counts>("Counts", "", defaulted("total", &Counts::total, "How many.", 3),
                             defaulted("by_name", &Counts::by_name, ""), field("first", &Counts::first),
                             field("second", &Counts::second), field("names", &Counts::names),
                             defaulted("phase", &Counts::phase, "", Phase::Review), field("any", &Counts::any, "Any."));
}

TEST(Schema, DefaultsReferencesAndNullableForms) {
  // A prefix, not a whole document: it stops where the body of the first definition starts. The
  // rest is checked below through the parsed structure.
  std::string expected =
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("total":{"type":"integer","format":"uint64","minimum":0,"description":"How many.","default":3},)"
      R"("by_name":{"type":"object","additionalProperties":{"type":"integer","format":"uint32","minimum":0},"default":{}},)"
      R"("first":{"anyOf":[{"$ref":"#/$defs/ArtifactRef"},{"type":"null"}]},)"
      R"("second":{"$ref":"#/$defs/ArtifactRef"},)"
      R"("names":{"type":["array","null"],"items":{"type":"string"}},)"
      R"("phase":{"$ref":"#/$defs/Phase","default":"review"},)"
      R"("any":{"description":"Any."}},)"
      R"("required":["second","any"],"title":"Counts",)" + std::string(kDialect) + R"(,"$defs":{"ArtifactRef":)";
  std::string got = json::to_compact(json_schema<Counts>());
  // substr(0, n) cuts at the end of a shorter string instead of throwing, so a document that is
  // too short shows up as a failed comparison.
  EXPECT_EQ(got.substr(0, expected.size()), expected);
  // Kept in a variable because `defs` refers into it; calling find on the temporary would leave
  // that reference dangling. The call starts a new generator, so nothing carries over from `got`.
  json::Value doc = json_schema<Counts>();
  const json::Object& defs = doc.find("$defs")->as_object();
  // An ASSERT, since going on with fewer entries would make defs[1] read past the end.
  ASSERT_EQ(defs.size(), 2u);  // ArtifactRef referenced twice, entered once
  EXPECT_EQ(defs[1].key, "Phase");
}

// g++ 12 follows the writer of Filter, which keeps no extra keys, into the
// loop over extra keys it never runs, and warns that the keys it would read
// may be uninitialized (-Wmaybe-uninitialized); they are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(Writer, FieldsInOrderAndEmptyOptionalsLeftOut) {
  // `kind` is set before `source`, yet `source` is written first: the order comes from the
  // description, not from the assignments.
  Matcher m;
  m.kind = "gate-*";
  m.source = Source::Vane;
  EXPECT_EQ(json::to_compact(to_value(m)), R"({"source":"vane","kind":"gate-*"})");
  // The inner braces build the TransportKind. The empty `dir` leaves no key, and the extra key
  // follows the described ones.
  TransportConfig t{{"nats"}, std::nullopt, json::Object{{"shards", 4}}};
  EXPECT_EQ(json::to_compact(to_value(t)), R"({"kind":"nats","shards":4})");
  // `exclude` is an empty vector, not an absent value, so it is written as [] where an empty
  // optional would be dropped.
  Filter f;
  f.include.push_back(m);
  EXPECT_EQ(json::to_compact(to_value(f)), R"({"include":[{"source":"vane","kind":"gate-*"}],"exclude":[]})");
}
#pragma GCC diagnostic pop

struct Cursor {
  std::optional<std::uint64_t> at;
  std::uint64_t limit = 0;
};
// write_null changes how an empty `at` is written, from leaving the key out to "at":null; `limit`
// is written either way.
auto describe(Tag<Cursor>) {
  return record_type<Cursor>("Cursor", "", field("at", &Cursor::at).write_null(), field("limit", &Cursor::limit));
}

TEST(Writer, OptionalWrittenAsNullWhenAsked) {
  EXPECT_EQ(json::to_compact(to_value(Cursor{})), R"({"at":null,"limit":0})");
  // Braces fill the members in declaration order, so `at` is 7 and `limit` 2. The temporary JSON
  // value lives until the read has returned, and `back` owns its own Cursor.
  auto back = read_record<Cursor>(to_value(Cursor{7, 2}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at, 7u);
}

}  // namespace
}  // namespace qm::record
