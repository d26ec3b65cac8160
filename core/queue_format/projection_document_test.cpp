// The projection document's parts as the writer puts them together, the
// seal's input after the waiting records, and reading a document's values
// in any spelling.
#include "core/queue_format/projection_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/queue_format/test_support.h"
#include "platform/json/writer.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;

// Makes each document twice, from the head, the waiting array and `write_document_rest`, and then
// by `to_document` from one JSON object, and holds the two to the same bytes.
TEST(ProjectionDocument, TheWritersPartsMakeTheDocumentOfTheValues) {
  const std::vector<json::Value> waiting = {js(R"({"id":1,"s":"é\"","o":{"a":[]}})"), js(R"({"id":2})")};
  const json::Value pending = js(R"({"id":0,"blocking":true,"deep":[{"x":[1,2]}]})");
  struct Case {
    std::vector<json::Value> waiting;
    std::optional<json::Value> pending;
    std::uint64_t next_id;
    std::optional<std::uint64_t> accounted;
  };
  // An empty state without a seal, the same state sealed with `accounted` 0 (which is not the same
  // as none), a full state, and the largest 64-bit numbers, which must be written without loss or
  // sign.
  const std::vector<Case> cases = {
      {{}, std::nullopt, 0, std::nullopt},
      {{}, std::nullopt, 0, 0},
      {waiting, pending, 3, 4242},
      {waiting, std::nullopt, 18446744073709551615u, 18446744073709551615u},
  };
  for (const Case& c : cases) {
    // Gives none exactly when `accounted` is none, so a seal being there is enough to read
    // `*c.accounted` below.
    const std::optional<Seal> seal = compute_seal(c.waiting, c.pending, c.next_id, c.accounted);
    std::string written(kDocumentHead);
    json::Array records;
    for (const json::Value& record : c.waiting) records.push_back(record);
    json::write_pretty(written, json::Value(std::move(records)), 1);
    std::optional<SealedAt> sealed;
    if (seal) sealed = SealedAt{*c.accounted, *seal};
    write_document_rest(written, c.pending, c.next_id, sealed);
    EXPECT_EQ(written, to_document(c.waiting, c.pending, c.next_id, c.accounted, seal));
  }

  std::string rest;
  write_seal_rest(rest, js(R"({"a":[1,"x"]})"), 12, 0x0102);
  // The length 8 is given because the literal holds zero bytes: taken as a plain C string it would
  // end after 02 01.
  EXPECT_EQ(rest, std::string(R"(],{"a":[1,"x"]},12])") + std::string("\x02\x01\0\0\0\0\0\0", 8));
  rest.clear();
  write_seal_rest(rest, std::nullopt, 0, 0xffffffffffffffffu);
  EXPECT_EQ(rest, "],null,0]" + std::string(8, '\xff'));
}

TEST(ProjectionDocument, ValuesAreReadFromAnySpellingOfTheKeysKinds) {
  // The hash's starting state, high word then low word, so it is also what `fnv1a_128` gives for
  // no bytes.
  const std::string seal = "6c62272e07bb014262b821756295c58d";
  struct Case {
    std::string bytes;
    bool reads;
    std::string values;  // waiting, pending, next_id, accounted, seal, as the check below writes them
  };
  // A refused row leaves `values` empty, as the loop moves on before comparing it. The two seals
  // refused as text differ from the good one in one way each: upper-case digits, and 4 digits
  // instead of 32.
  const std::vector<Case> cases = {
      {R"({})", true, "[] - 0 - -"},
      {R"({"waiting":[{"id":1}, 2],"pending":{"id":0},"next_id":3,"accounted":9,"seal":")" + seal + R"("})", true,
       R"([{"id":1},2] {"id":0} 3 9 )" + seal},
      {" {\"next_id\" : 3 , \"other\": [1] } ", true, "[] - 3 - -"},
      {R"({"pending":null,"accounted":null,"seal":null})", true, "[] - 0 - -"},
      {R"({"waiting":"a"})", false, ""},
      {R"({"waiting":{}})", false, ""},
      {R"({"next_id":-1})", false, ""},
      {R"({"next_id":1.0})", false, ""},
      {R"({"next_id":null})", false, ""},
      {R"({"accounted":"9"})", false, ""},
      {R"({"seal":5})", false, ""},
      {R"({"seal":"6C62272E07BB014262B821756295C58D"})", false, ""},
      {R"({"seal":"6c62"})", false, ""},
      {R"([])", false, ""},
      {R"(not json)", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::optional<DocumentValues> read = read_document(c.bytes);
    ASSERT_EQ(read.has_value(), c.reads);
    if (!read) continue;
    // Puts the five values on one line, with "-" for an empty one. A missing `next_id` shows as 0,
    // since it has no empty state.
    std::string values = compact(json::Value(read->waiting));
    values += " " + (read->pending ? compact(*read->pending) : std::string("-"));
    values += " " + std::to_string(read->next_id);
    values += " " + (read->accounted ? std::to_string(*read->accounted) : std::string("-"));
    values += " " + (read->seal ? seal_hex(*read->seal) : std::string("-"));
    EXPECT_EQ(values, c.values);
  }
}

}  // namespace
}  // namespace qm::queue
