// The projection documents, seals and reports of a table of logs, byte for
// byte as an earlier, plainer writer of the document produced them: records
// with escapes, non-ASCII text, numbers of every form, deep nesting, repeated
// keys, abandoned flags and pending records, each folded from its log, then
// changed by pushes and claims through the document, with a line appended
// behind the document's back.
//
// To write the table anew (only when the document's form is meant to
// change), run this test with QM_PROJECTION_GOLDEN_OUT set to a file and
// take that file as projection_golden.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/queue/state.h"
#include "core/queue/status.h"
#include "core/queue/test_support.h"
#include "core/transport/local.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::queue {
namespace {

#include "core/queue/projection_golden.h"

using namespace qm::queue::testing;

// One row of the table. The log lines go to disk as raw text before any queue exists, so they may
// be malformed on purpose. The name is also the key by which the expected bytes are looked up in
// kGolden, so it has to be unique and must match the entry there.
struct GoldenCase {
  std::string name;
  Policy policy;
  std::vector<std::string> log;
};

// Every policy names `q.state` as its projection because run_case reads that file back after each
// step. The rows differ in which rules of the fold and of claiming they reach.
std::vector<GoldenCase> golden_cases() {
  Policy held{.hold_pending = true, .projection = "q.state"};
  // With `blocking_first` a claim passes over waiting records that do not block, so this case
  // claims in another order than `held` would.
  Policy first{.hold_pending = true, .blocking_first = true, .projection = "q.state"};
  Policy superseding{.supersede_key = "k", .projection = "q.state"};
  Policy dropping{.projection = "q.state"};
  return {
      {"escapes and non-ASCII",
       held,
       {
           R"({"event":"queued","id":0,"s":"quote \" backslash \\ slash \/ nl \n tab \t cr \r bs \b ff \f ctrl \u0001 \u001f del \u007f","k\u00e9y":"caf\u00e9","raw":"café ☃ 😀","sur":"\ud83d\ude00","blocking":true})",
           R"({"event":"queued","id":1,"\"weird key\\":"x","":"","long":"a string that is longer than fourteen bytes","tab\tkey":1})",
           "not json at all",
           "   ",
           R"({"event":"QUEUED","id":5})",
           R"({"event":"queued","id":2.0})",
           R"({"event":7,"id":2})",
           R"({"event":"queued","id":-1})",
           R"({"id":3,"plain":true,"note":"id \u0033"})",
           R"({"event":"claimed","id":0})",
           R"({"event":"abandoned","id":3})",
           R"({"event":null,"id":4,"null event":true})",
       }},
      {"numbers and nesting",
       held,
       {
           R"({"event":"queued","id":0,"f":[1.5,0.1,1e300,1E2,-0.0,2.5e-8,123456789012345678901234567890,-9223372036854775808,18446744073709551615,-1,0,1.0,100000000000000000000.0,1e-7],"deep":{"a":[{"b":[[[{"c":{}}]]]}],"e":[]},"n":null,"t":true,"f2":false})",
           R"({"event":"queued","id":1,"d":[[[[[[[[[[[[[[[[[[[[1,{"x":[{}]}]]]]]]]]]]]]]]]]]]]]})",
           R"({"event":"queued","id":2,"a":1,"a":2,"b":3,"a":{"again":true}})",
           R"({"event":"queued","id":3,"abandoned":false,"blocking":"true"})",
           R"({"event":"queued","id":18446744073709551615})",
           R"({"event":"queued","id":9,"after":"a gap in the ids"})",
           R"({"event":"queued","id":7,"below":"next_id"})",
       }},
      {"pending and abandoned",
       first,
       {
           R"({"event":"queued","id":0,"blocking":true,"q":"first"})",
           R"({"event":"queued","id":1,"q":"not blocking"})",
           R"({"event":"queued","id":2,"blocking":true,"q":"third"})",
           R"({"event":"claimed","id":0,"blocking":true,"q":"first"})",
           R"({"event":"abandoned","id":0,"blocking":true,"q":"first","abandoned":true})",
           R"({"event":"claimed","id":2,"blocking":true,"q":"third"})",
           R"({"event":"abandoned","id":1,"q":"not blocking","abandoned":true})",
           R"({"event":"attended","id":0,"blocking":true,"q":"first"})",
           R"({"id":2,"abandoned":true})",
           R"({"event":"queued","id":3,"blocking":true,"q":"fourth","abandoned":true})",
       }},
      {"supersede",
       superseding,
       {
           R"({"event":"queued","id":0,"k":"a","v":1})",
           R"({"event":"queued","id":1,"k":"b","v":2})",
           R"({"event":"queued","id":2,"v":3})",
           R"({"event":"queued","id":3,"k":"a","v":4})",
           R"({"event":"queued","id":4,"k":1,"v":5})",
           R"({"event":"queued","id":5,"k":1.0,"v":6})",
       }},
      {"claims drop without hold_pending", dropping,
       {
           R"({"event":"queued","id":0,"blocking":true})",
           R"({"event":"queued","id":1,"x":"é"})",
           R"({"event":"claimed","id":0})",
       }},
      {"empty log", held, {}},
  };
}

// What one case gives: the document after each step, then the status report.
std::string run_case(const GoldenCase& c) {
  fs::TempDir dir;
  std::string log;
  // Each line gets its newline, the last one too, so what the queue appends later starts on a line
  // of its own.
  for (const std::string& line : c.log) log += line + "\n";
  // The empty case leaves no log file at all, so its first step starts from a missing log and not
  // from a file of zero bytes.
  if (!log.empty()) {
    EXPECT_TRUE(fs::write_file(dir / "q.jsonl", log));
  }
  auto transport = std::make_shared<transport::LocalTransport>(dir.path(), Env::system());
  RawQueue queue(make_declared("q", c.policy), transport, nullptr);
  std::string out;
  auto step = [&](std::string_view what) {
    out += "--- " + std::string(what) + "\n";
    out += fs::read_file(dir / "q.state").value_or("<none>");
    out += "\n";
  };
  // Nothing has written a document yet, so this first one comes from folding the log lines above.
  EXPECT_TRUE(queue.refresh_state());
  step("folded from the log");
  EXPECT_TRUE(queue.push(js(R"({"blocking":true,"x":"new \" é \u0002","f":-2.5e-300})")));
  step("pushed");
  // A claim that finds nothing waiting still succeeds with an empty result; these checks fail only
  // on an error. What was claimed shows in the document.
  EXPECT_TRUE(queue.claim(transport::ConsumerName::DEFAULT));
  step("claimed");
  // The value `b` under `k` is the one record 1 of the supersede case carries, so this push brings
  // that key up again under the superseding policy.
  EXPECT_TRUE(queue.push(js(R"({"y":[1.5,{"z":null}],"blocking":true,"k":"b"})")));
  step("pushed again");
  // Goes through the transport and not the queue, so the log grows while `q.state` stays as it
  // was. The next claim has to take in this line first, and its id 40 leaves a gap in the
  // numbering.
  EXPECT_TRUE(transport->append(queue.name(), R"({"event":"queued","id":40,"behind":"the document's back"})"));
  EXPECT_TRUE(queue.claim(transport::ConsumerName::DEFAULT));
  step("claimed after a line the document missed");
  EXPECT_TRUE(queue.claim(transport::ConsumerName::DEFAULT));
  step("claimed again");
  // Taken last, so the report covers all changes above. A failure is written as text as well,
  // which keeps the result comparable.
  auto status = queue.status();
  EXPECT_TRUE(status);
  out += "--- status\n" + (status ? compact(status->to_json()) : std::string("<failed>")) + "\n";
  return out;
}

TEST(ProjectionGolden, DocumentsSealsAndReportsAreByteForByteTheWrittenOnes) {
  // Unset, the test compares with the table; set, it writes a new table and compares nothing.
  const char* record = std::getenv("QM_PROJECTION_GOLDEN_OUT");
  std::ofstream written;
  if (record != nullptr) {
    written.open(record);
    // The table is included inside the unnamed namespace of this test, so it declares its own
    // struct and needs no includes.
    written << "// Written by projection_golden_test.cpp (see there); one entry per case.\n"
               "struct Golden {\n  const char* name;\n  const char* bytes;\n};\n"
               "constexpr Golden kGolden[] = {\n";
  }
  for (const GoldenCase& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    const std::string actual = run_case(c);
    if (record != nullptr) {
      // The bytes go into a raw string, so quotes, backslashes and newlines of a document need no
      // escaping; they must not contain the closing `)golden"`. The case name sits in an ordinary
      // literal, so it must hold no quote or backslash.
      written << "    {\"" << c.name << "\", R\"golden(" << actual << ")golden\"},\n";
      continue;
    }
    // Found by name, so the order of the entries does not matter.
    const Golden* expected = nullptr;
    for (const Golden& g : kGolden) {
      if (c.name == g.name) expected = &g;
    }
    // Ends the whole test at a case the table lacks, before the pointer is used; the cases after
    // it are not run.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(actual, expected->bytes);
  }
  // Closes the array opened before the loop, so the file compiles only after a run that got this
  // far.
  if (record != nullptr) written << "};\n";
}

}  // namespace
}  // namespace qm::queue
