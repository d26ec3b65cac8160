// The waiting list's records kept as their text: read when looked at, their
// ids taken from the text as reading them would give them, and changes that
// leave the others as they were.
#include <gtest/gtest.h>

#include "core/queue/projection.h"
#include "core/queue/state.h"
#include "core/queue/test_support.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;

// A list read from the document written for these records.
WaitingList listed(const std::vector<std::string>& records) {
  QueueState state;
  for (const std::string& record : records) state.waiting.push_back(js(record));
  // Set before sealing: a state without `accounted` gets no seal.
  state.accounted = transport::Position::from_token(0);
  state.seal = QueueState::compute_seal(state);
  auto document = std::make_shared<std::string>(QueueState::to_document(state));
  auto scanned = scan_document(*document);
  EXPECT_TRUE(scanned) << *document;
  // The check above does not leave the function, so a failed scan has to return here before
  // `scanned` is used.
  if (!scanned) return WaitingList();
  // The list gets the very string that was scanned, through a shared pointer, as the local one
  // ends with this function.
  scanned->waiting.adopt(document);
  return std::move(scanned->waiting);
}

TEST(WaitingList, IdsFromTheTextAreTheIdsOfTheRecords) {
  // Some strings here spell out what an `id` line looks like in the indented document, and some
  // ids sit in nested objects; neither may be taken for the record's own. Negative, fractional,
  // exponent, text and null ids count as none.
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
    // `record_id` on the parsed value sets the expected answer, including none.
    EXPECT_EQ(list.id_of(i), record_id(js(records[i])));
  }
}

TEST(WaitingList, RecordsReadAsTheyWereWrittenAndChangesKeepTheRest) {
  const std::vector<std::string> records = {R"({"id":0,"s":"é\"\n"})", R"({"id":1,"f":[1.5,-0.0]})", R"({"id":2})",
                                            R"({"id":3,"deep":[[[{}]]]})"};
  WaitingList list = listed(records);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(same_value(list[i], js(records[i]))) << records[i];

  WaitingList changed = listed(records);
  // Taking index 1 moves the later records down, so the `replace(1, ...)` that follows hits the
  // record with id 2, not 3.
  EXPECT_EQ(compact(changed.take(1)), R"({"id":1,"f":[1.5,-0.0]})");
  changed.replace(1, js(R"({"id":2,"abandoned":true})"));
  changed.push_back(js(R"({"id":4})"));
  // Drops id 0 and leaves 2, 3, 4. A record without an id would stay, since an empty optional
  // never equals 0.
  changed.erase_if([](const json::Value& record) { return record_id(record) == 0u; });
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(compact(changed[0]), R"({"id":2,"abandoned":true})");
  EXPECT_EQ(compact(changed[1]), R"({"id":3,"deep":[[[{}]]]})");
  EXPECT_EQ(compact(changed[2]), R"({"id":4})");
  // The untouched record still has its text with the document's indentation, while the replaced
  // one at index 0 has none.
  EXPECT_EQ(changed.text_of(1), "{\n      \"id\": 3,\n      \"deep\": [\n        [\n          [\n            {}\n          ]\n        ]\n      ]\n    }");
  EXPECT_TRUE(changed.text_of(0).empty());

  // `values` is called on an rvalue, so `changed` is not looked at again afterwards.
  std::vector<json::Value> values = std::move(changed).values();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(compact(values[1]), R"({"id":3,"deep":[[[{}]]]})");
}

}  // namespace
}  // namespace qm::queue
