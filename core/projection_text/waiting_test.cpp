// The waiting list's records kept as their text: read when looked at, their
// ids taken from the text as reading them would give them, and changes that
// leave the others as they were.
#include <gtest/gtest.h>

#include "core/projection_text/scan.h"
#include "core/queue_format/log_line.h"
#include "core/queue_format/test_support.h"
#include "platform/json/writer.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;

// A list read from the document written for these records.
WaitingList listed(const std::vector<std::string>& records) {
  std::vector<json::Value> values;
  for (const std::string& record : records) values.push_back(js(record));
  const std::optional<std::uint64_t> accounted = 0;
  const std::optional<Seal> seal = compute_seal(values, std::nullopt, 0, accounted);
  auto document = std::make_shared<std::string>(to_document(values, std::nullopt, 0, accounted, seal));
  auto scanned = scan_document(*document);
  EXPECT_TRUE(scanned) << *document;
  if (!scanned) return WaitingList();
  scanned->waiting.adopt(document);
  return std::move(scanned->waiting);
}

TEST(WaitingList, IdsFromTheTextAreTheIdsOfTheRecords) {
  const std::vector<std::string> records = {
      R"({"id":7})",
      R"({"a":1,"id":8,"b":2})",
      R"({"a":{"id":9},"b":[{"id":9}]})",
      R"({"a":"\n      \"id\": 10,","id":11})",
      R"({"id":-1})",
      R"({"id":12.0})",
      R"({"id":1e3})",
      R"({"id":"13"})",
      R"({"id":null})",
      R"({"id":{"id":14}})",
      R"({"id":18446744073709551615})",
      R"({"x":1})",
      R"({})",
      R"(["id",15])",
      R"({"ids":16,"id ":17})",
      R"(["\n      \"id\": 18,"])",
      R"("id")",
      R"(19)",
  };
  WaitingList list = listed(records);
  ASSERT_EQ(list.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i]);
    EXPECT_EQ(list.id_of(i), record_id(js(records[i])));
  }
}

TEST(WaitingList, RecordsReadAsTheyWereWrittenAndChangesKeepTheRest) {
  const std::vector<std::string> records = {R"({"id":0,"s":"é\"\n"})", R"({"id":1,"f":[1.5,-0.0]})", R"({"id":2})",
                                            R"({"id":3,"deep":[[[{}]]]})"};
  WaitingList list = listed(records);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(same_value(list[i], js(records[i]))) << records[i];

  WaitingList changed = listed(records);
  EXPECT_EQ(compact(changed.take(1)), R"({"id":1,"f":[1.5,-0.0]})");
  changed.replace(1, js(R"({"id":2,"abandoned":true})"));
  changed.push_back(js(R"({"id":4})"));
  changed.erase_if([](const json::Value& record) { return record_id(record) == 0u; });
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(compact(changed[0]), R"({"id":2,"abandoned":true})");
  EXPECT_EQ(compact(changed[1]), R"({"id":3,"deep":[[[{}]]]})");
  EXPECT_EQ(compact(changed[2]), R"({"id":4})");
  EXPECT_EQ(changed.text_of(1), "{\n      \"id\": 3,\n      \"deep\": [\n        [\n          [\n            {}\n          ]\n        ]\n      ]\n    }");
  EXPECT_TRUE(changed.text_of(0).empty());

  std::vector<json::Value> values = std::move(changed).values();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(compact(values[1]), R"({"id":3,"deep":[[[{}]]]})");
}

// The seal's hash of the list, written out from the values.
SealHash reference_hash(const WaitingList& list) {
  std::string input = "[[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) input.push_back(',');
    json::write_compact(input, list[i]);
  }
  SealHash hash;
  hash.add(input);
  return hash;
}

// Claims take the first record most often: the hashes kept for the list
// without it must be those of the list that is left, whatever came before.
TEST(WaitingList, TakingTheFirstRecordKeepsTheSealOfWhatIsLeft) {
  auto records = [](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(R"({"id":)" + std::to_string(i) + R"(,"s":"é\"x\"","n":[1.5,-2]})");
    return out;
  };
  // Each step: t takes the first, m one in the middle, p pushes, s seals.
  struct Case {
    int records;
    std::string steps;
  };
  const std::vector<Case> cases = {
      {1, "t"},        {2, "t"},          {2, "tt"},         {64, "t"},       {65, "t"},      {65, "tt"},
      {129, "t"},      {129, "tsts"},     {200, "ptst"},     {200, "ttst"},   {200, "mts"},   {200, "stmt"},
      {130, "pspstst"}, {66, "tststststs"}, {3, "tptptptp"}, {200, "tm"},     {300, "tsm"},   {200, "stm"},
      {130, "psptm"},  {70, "pspspsptm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " " + c.steps);
    WaitingList list = listed(records(c.records));
    std::uint64_t next = static_cast<std::uint64_t>(c.records);
    for (std::size_t at = 0; at < c.steps.size(); ++at) {
      const char step = c.steps[at];
      SCOPED_TRACE(at);
      switch (step) {
        case 't':
          if (!list.empty()) list.take(0);
          break;
        case 'm':
          if (!list.empty()) list.take(list.size() / 2);
          break;
        case 'p': list.push_back(js(R"({"id":)" + std::to_string(next++) + "}")); break;
        case 's': break;
      }
      if (step == 's' || at + 1 == c.steps.size()) {
        EXPECT_TRUE(list.seal() == reference_hash(list));
      }
    }
  }
  // Lists folded from values, without text, sealed whole and then changed.
  for (std::string_view steps : {"t", "tt", "tm", "ptm", "tsm"}) {
    SCOPED_TRACE(steps);
    WaitingList folded;
    for (const std::string& record : records(140)) folded.push_back(js(record));
    folded.seal();
    for (char step : steps) {
      if (step == 't') folded.take(0);
      if (step == 'm') folded.take(folded.size() / 2);
      if (step == 'p') folded.push_back(js(R"({"id":1000})"));
      if (step == 's') folded.seal();
    }
    EXPECT_TRUE(folded.seal() == reference_hash(folded));
  }
}

}  // namespace
}  // namespace qm::queue
