// A schema's patterns mean in `schema register` and `schema check` what they
// mean in ECMAScript, whichever matcher runs them: a bracket that only looks
// like a POSIX class, a count written with a leading zero, a range with a
// surrogate at an end, an empty alternative after a non-empty one left
// to backtracking by a lookahead, a back reference to a group that has not
// taken part (it matches the empty string), and a `\u{...}` escape beside a
// `\uHHHH` one (no surrogate pair).
#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

constexpr std::string_view kCodes = R"json({"type": "object", "properties": {
  "code": {"type": "string", "pattern": "^[:alpha:]+$"},
  "pin": {"type": "string", "pattern": "^(\\d{04})$"},
  "name": {"type": "string", "pattern": "^[^\\uD800-\\uDFFF]+$"},
  "phone": {"type": "string", "pattern": "(\\+|)[+\\d]+?\\d{2}(?!\\d)"},
  "ref": {"type": "string", "pattern": "^(?:(a)|b)\\1c$"},
  "face": {"type": "string", "pattern": "^\\u{D83D}\\uDE00$"}}})json";

class PatternMeaning : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    write_file("codes.json", std::string(kCodes));
    Outcome registered = run({"schema", "register", "ops.codes@1", "--file", "codes.json", "--registry", "reg"});
    ASSERT_EQ(registered.status, 0) << registered.err;
  }
};

TEST_F(PatternMeaning, SchemaCheckGivesEcmaScriptVerdicts) {
  const std::vector<std::string> check = {"schema", "check", "ops.codes@1", "--registry", "reg"};
  expect_cases({
      {check, R"({"code": "ha:", "pin": "0042", "name": "jean-luc", "phone": "+12"})", "", "", 0},
      {check, R"({"code": "alpha"})", "", "", 0},
      {check, R"({"code": "b"})", "", "quillmere: ops.codes@1: at /code: \"b\" does not match \"^[:alpha:]+$\"\n", 1},
      {check, R"({"pin": "0{04}"})", "",
       "quillmere: ops.codes@1: at /pin: \"0{04}\" does not match \"^(\\\\d{04})$\"\n", 1},
      {check, R"({"pin": "042"})", "", "quillmere: ops.codes@1: at /pin: \"042\" does not match \"^(\\\\d{04})$\"\n",
       1},
      {check, R"({"ref": "bc"})", "", "", 0},
      {check, R"({"ref": "aac"})", "", "", 0},
      {check, R"({"ref": "bac"})", "",
       "quillmere: ops.codes@1: at /ref: \"bac\" does not match \"^(?:(a)|b)\\\\1c$\"\n", 1},
      {check, "{\"face\": \"\U0001F600\"}", "",
       "quillmere: ops.codes@1: at /face: \"\U0001F600\" does not match \"^\\\\u{D83D}\\\\uDE00$\"\n", 1},
      {check, R"({"phone": "+1"})", "",
       "quillmere: ops.codes@1: at /phone: \"+1\" does not match \"(\\\\+|)[+\\\\d]+?\\\\d{2}(?!\\\\d)\"\n", 1},
  });
}

}  // namespace
}  // namespace qm::e2e
