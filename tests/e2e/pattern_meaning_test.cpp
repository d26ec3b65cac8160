// A schema's patterns mean in `schema register` and `schema check` what they
// mean in ECMAScript, whichever matcher runs them: a bracket that only looks
// like a POSIX class, a count written with a leading zero, a range with a
// surrogate at an end, an empty alternative after a non-empty one left
// to backtracking by a lookahead, a back reference to a group that has not
// taken part (it matches the empty string), a `\u{...}` escape beside a
// `\uHHHH` one (no surrogate pair), and a lookahead under a count of any
// size (it holds once); syntax of other dialects is refused.
#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

constexpr std::string_view kCodes = R"json({"type": "object", "properties": {
  "code": {"type": "string", "pattern": "^[:alpha:]+$"},
  "pin": {"type": "string", "pattern": "^(\\d{04})$"},
  "name": {"type": "string", "pattern": "^[^\\uD800-\\uDFFF]+$"},
  "phone": {"type": "string", "pattern": "(\\+|)[+\\d]+?\\d{2}(?!\\d)"},
  "ref": {"type": "string", "pattern": "^(?:(a)|b)\\1c$"},
  "face": {"type": "string", "pattern": "^\\u{D83D}\\uDE00$"},
  "ahead": {"type": "string", "pattern": "^(?=[a-z]){8191}\\w+$"}}})json";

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
      {check, R"({"ahead": "lives9"})", "", "", 0},
      {check, R"({"ahead": "9lives"})", "",
       "quillmere: ops.codes@1: at /ahead: \"9lives\" does not match \"^(?=[a-z]){8191}\\\\w+$\"\n", 1},
      {check, R"({"phone": "+1"})", "",
       "quillmere: ops.codes@1: at /phone: \"+1\" does not match \"(\\\\+|)[+\\\\d]+?\\\\d{2}(?!\\\\d)\"\n", 1},
  });
}

// Syntax no reading of ECMAScript accepts is refused when a schema is
// registered (a possessive count once crashed every later check of
// it); a registry that already holds such a schema refuses it where it is
// used, and its other schemas still work.
TEST_F(PatternMeaning, PatternsOfAnotherDialectAreRefused) {
  const std::string usable = "quillmere: x.y@1: the document is not a usable JSON Schema: the pattern ";
  struct Refused {
    std::string pattern;  // as JSON text
    std::string reason;
  };
  const Refused refused[] = {
      {R"p("(c\\1*){3,}+")p", "nothing to repeat: the quantifier `+` follows another quantifier"},
      {R"p("(?i)a")p", "`(?i` starts no group of ECMAScript syntax"},
      {R"p("(?>a+)b")p", "`(?>` starts no group of ECMAScript syntax"},
      {R"p("(*UCP)\\d")p", "nothing to repeat: the quantifier `*` follows no item"},
      {R"p("(a|b(?R))")p", "`(?R` starts no group of ECMAScript syntax"},
  };
  for (const Refused& r : refused) {
    write_file("bad.json", R"({"type": "string", "pattern": )" + r.pattern + "}");
    Outcome registered = run({"schema", "register", "x.y@1", "--file", "bad.json", "--registry", "reg"});
    EXPECT_EQ(registered.status, 2) << r.pattern;
    EXPECT_EQ(registered.err, usable + r.pattern + " at /pattern is not a valid regular expression: " + r.reason + "\n");
  }
  expect_names("reg", {"ops.codes@1.json"});

  // As an earlier build wrote it.
  write_file("reg/x.y@1.json", R"({"id": "x.y@1", "schema": {"type": "string", "pattern": "(c\\1*){3,}+"}})");
  const std::string refusal = usable + R"("(c\\1*){3,}+" at /pattern is not a valid regular expression: )" +
                              "nothing to repeat: the quantifier `+` follows another quantifier\n";
  expect_cases({
      {{"schema", "check", "x.y@1", "--registry", "reg"}, R"("ccc")", "", refusal, 2},
      {{"schema", "check", "ops.codes@1", "--registry", "reg"}, R"({"code": "alpha"})", "", "", 0},
      {{"schema", "check", "ops.codes@1", "--registry", "reg"}, R"({"code": "b"})", "",
       "quillmere: ops.codes@1: at /code: \"b\" does not match \"^[:alpha:]+$\"\n", 1},
  });
  write_file("good.json", R"({"type": "string", "pattern": "(c\\1*){3,}"})");
  ASSERT_EQ(run({"schema", "register", "x.y@2", "--file", "good.json", "--registry", "reg"}).status, 0);
  expect_cases({
      {{"schema", "check", "x.y@2", "--registry", "reg"}, R"("ccc")", "", "", 0},
  });
}

}  // namespace
}  // namespace qm::e2e
