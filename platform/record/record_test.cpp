// A record with every field kind, read and written back.
#include "platform/record/record.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::record {
namespace {

// Takes one JSON text through parse, read and write, then compares the struct and the final text
// with what is expected. The describe overloads tie C++ members to JSON keys, and both directions
// run from those same lists. The output differs from the input in three places: the artifact goes
// in as an array and comes out as an object, counts comes out sorted by key, and the null note is
// left out.
enum class Phase { Development, Review };

auto describe(Tag<Phase>) {
  return enum_type<Phase>("Phase", "Which part of a change's life.", word(Phase::Development, "development", "Made."),
                          word(Phase::Review, "review", "Ruled on."));
}

struct Artifact {
  std::string id;
  std::string kind;
  std::uint64_t bytes = 0;
  friend bool operator==(const Artifact&, const Artifact&) = default;
};

// read_positional also admits an array, matched to the fields in the order listed here:
// ["a","log",3] gives id "a", kind "log" and bytes 3. Reordering the fields would change what such
// an array means.
auto describe(Tag<Artifact>) {
  return record_type<Artifact>("Artifact", "Evidence.", field("id", &Artifact::id, "Id."),
                               field("kind", &Artifact::kind, "Kind."), field("bytes", &Artifact::bytes, "Size."))
      .read_positional();
}

struct Every {
  bool flag = false;
  std::uint32_t small = 0;
  std::uint64_t big = 0;
  // The underscore is there because `signed` is a keyword; the JSON key is still "signed".
  std::int64_t signed_ = 0;
  double ratio = 0;
  std::string text;
  json::Value any;
  json::Object map;
  std::vector<Artifact> artifacts;
  std::optional<Phase> phase;
  std::map<std::string, std::uint32_t> counts;
  Presence<std::string> note;
};

auto describe(Tag<Every>) {
  return record_type<Every>(
      "Every", "Every kind.", field("flag", &Every::flag), field("small", &Every::small), field("big", &Every::big),
      field("signed", &Every::signed_), field("ratio", &Every::ratio), field("text", &Every::text),
      field("any", &Every::any), defaulted("map", &Every::map, "A map."), defaulted("artifacts", &Every::artifacts, ""),
      field("phase", &Every::phase), defaulted("counts", &Every::counts, ""), field("note", &Every::note));
}

TEST(Record, ReadsEveryFieldKind) {
  // `big` is 2^64 - 1, the largest std::uint64_t, which a detour through double would round.
  auto v = json::parse(
      R"({"flag":true,"small":7,"big":18446744073709551615,"signed":-3,"ratio":0.5,"text":"t","any":[1,{"a":null}],)"
      R"("map":{"k":1},"artifacts":[["a","log",3]],"phase":"review","counts":{"b":2,"a":1},"note":null})");
  ASSERT_TRUE(v);
  auto r = read_record<Every>(*v);
  ASSERT_TRUE(r) << r.error().display;
  EXPECT_EQ(r->artifacts, (std::vector<Artifact>{{"a", "log", 3}}));
  EXPECT_EQ(r->phase, Phase::Review);
  EXPECT_EQ(r->note.state, Presence<std::string>::State::Null);
  EXPECT_EQ(json::to_compact(to_value(*r)),
            R"({"flag":true,"small":7,"big":18446744073709551615,"signed":-3,"ratio":0.5,"text":"t","any":[1,{"a":null}],)"
            R"("map":{"k":1},"artifacts":[{"id":"a","kind":"log","bytes":3}],"phase":"review","counts":{"a":1,"b":2}})");
}

}  // namespace
}  // namespace qm::record
