/*
 * Exercises the validator through its public calls alone: read() turns JSON text into a value,
 * compiled() turns a schema into a Validator, and the tests hold the results of first_error and
 * is_valid against fixed expectations. Tables of schema, instance and outcome cover the keywords,
 * while other tests build their JSON in memory or by string assembly to reach sizes and depths no
 * literal would show well. Error texts and pointers are part of what is checked, often to the last
 * character, so rewording a message or changing the order of checks in the validator means
 * changing rows here. The tests share no state and can run in any order.
 */
#include "platform/jsonschema/validator.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/json/reader.h"

namespace qm::jsonschema {
namespace {

// Text that does not parse is recorded as a failure without ending the test, and a default value
// stands in for it, so the caller still gets something to work with.
json::Value read(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// For schemas that are expected to compile. A test of a refusal calls Validator::compile itself,
// because this helper hands on the validator and drops the error.
Validator compiled(std::string_view schema) {
  auto v = Validator::compile(read(schema));
  // error() may be called only on a result without a value, hence the empty text when compilation
  // succeeded.
  EXPECT_TRUE(v.has_value()) << schema << ": " << (v ? "" : v.error());
  return std::move(*v);
}

// One row: an instance that must fail its schema, with the exact place and text of its first
// error. The views point at string literals, which outlive the table.
struct ErrorCase {
  std::string_view schema;
  std::string_view instance;
  // A JSON Pointer, in which `~` in a member name is written `~0` and `/` is written `~1`: the
  // member `a/b~c` is found at `/a~1b~0c`.
  std::string_view pointer;
  std::string_view message;
};

TEST(Validator, FirstErrorHasPointerAndMessage) {
  // Some rows pin down a choice that is easy to change by accident. A member refused by
  // `"additionalProperties":false` is reported at the object, but one that fails an
  // `additionalProperties` schema is reported at the member. Lengths count characters, so "é", two
  // bytes in UTF-8, is still shorter than 2. Numbers are equal by value, so `[1,1.0]` has a
  // duplicate, yet the message writes them as they were given.
  const ErrorCase cases[] = {
      {R"({"type":"object"})", "5", "", R"(5 is not of type "object")"},
      {R"({"type":["string","null"]})", "5", "", R"(5 is not of type "string", "null")"},
      {R"({"properties":{"items":{"type":"array","items":{"type":"string"}}}})", R"({"items":["a",1]})", "/items/1",
       R"(1 is not of type "string")"},
      {R"({"properties":{"name":{"pattern":"^[a-z][a-z0-9-]{0,63}$"}}})", R"({"name":"Bad"})", "/name",
       R"("Bad" does not match "^[a-z][a-z0-9-]{0,63}$")"},
      {R"({"properties":{"a/b~c":{"type":"string"}}})", R"({"a/b~c":1})", "/a~1b~0c", R"(1 is not of type "string")"},
      {R"({"required":["x","y"]})", R"({"y":1})", "", R"("x" is a required property)"},
      {R"({"properties":{"a":true},"additionalProperties":false})", R"({"a":1,"b":2})", "",
       R"({"a":1,"b":2} has additional properties)"},
      {R"({"additionalProperties":{"type":"integer"}})", R"({"a":"x"})", "/a", R"("x" is not of type "integer")"},
      {R"({"unevaluatedProperties":false,"allOf":[{"properties":{"a":true}}]})", R"({"a":1,"b":2})", "",
       R"({"a":1,"b":2} has unevaluated properties)"},
      {R"({"prefixItems":[true],"items":false})", "[1,2]", "", "[1,2] has additional items"},
      {R"({"prefixItems":[true],"unevaluatedItems":false})", "[1,2]", "", "[1,2] has unevaluated items"},
      {R"({"dependentRequired":{"a":["b"]}})", R"({"a":1})", "", R"("b" is a dependency of "a")"},
      {R"({"propertyNames":{"maxLength":2}})", R"({"abc":1})", "", R"("abc" is longer than 2 characters)"},
      {R"({"enum":["a","b"]})", R"("c")", "", R"("c" is not one of ["a","b"])"},
      {R"({"const":{"a":1}})", R"({"a":2})", "", R"({"a":2} is not equal to {"a":1})"},
      {R"({"minimum":1.5})", "1", "", "1 is less than the minimum of 1.5"},
      {R"({"exclusiveMaximum":3})", "3", "", "3 is not less than the exclusive maximum of 3"},
      {R"({"multipleOf":0.5})", "1.25", "", "1.25 is not a multiple of 0.5"},
      {R"({"minLength":2})", R"("é")", "", R"("é" is shorter than 2 characters)"},
      {R"({"maxItems":1})", "[1,2]", "", "[1,2] has more than 1 items"},
      {R"({"uniqueItems":true})", "[1,1.0]", "", "[1,1.0] has non-unique items"},
      {R"({"contains":{"type":"string"}})", "[1]", "", "[1] contains no matching item"},
      {R"({"contains":{"type":"string"},"minContains":2})", R"(["a",1])", "", R"(["a",1] contains fewer than 2 matching items)"},
      {R"({"not":{"type":"string"}})", R"("a")", "", R"("a" must not be valid under the "not" schema)"},
      {R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", "1", "", "1 is valid under more than one of the given schemas"},
      {R"({"anyOf":[{"type":"string"},{"type":"null"}]})", "5", "", "5 is not valid under any of the given schemas"},
      // The branch that fails deepest inside the instance speaks for the whole.
      {R"({"anyOf":[{"type":"null"},{"$ref":"#/$defs/o"}],"$defs":{"o":{"properties":{"n":{"type":"integer"}}}}})",
       R"({"n":"x"})", "/n", R"("x" is not of type "integer")"},
      {R"({"if":{"type":"string"},"then":{"minLength":3},"else":{"minimum":0}})", "-1", "",
       "-1 is less than the minimum of 0"},
      {R"({"properties":{"a":false}})", R"({"a":[1]})", "/a", "[1] is not allowed"},
      // Presence keywords report before the members, whatever fails first in the walk.
      {R"({"required":["x"],"properties":{"a":{"type":"string"}}})", R"({"a":1})", "", R"("x" is a required property)"},
      {R"({"additionalProperties":false,"propertyNames":{"maxLength":2}})", R"({"abc":1})", "",
       R"("abc" is longer than 2 characters)"},
      {R"({"required":["a"],"properties":{"a":{"type":"string"}}})", R"({"a":1})", "/a", R"(1 is not of type "string")"},
  };
  for (const auto& c : cases) {
    Validator v = compiled(c.schema);
    auto error = v.first_error(read(c.instance));
    // Ends the test here when there is no error, since the lines below dereference it.
    ASSERT_TRUE(error.has_value()) << c.schema << " / " << c.instance;
    EXPECT_EQ(error->instance_location, c.pointer) << c.schema << " / " << c.instance;
    EXPECT_EQ(error->message, c.message) << c.schema << " / " << c.instance;
    // The yes-or-no answer must agree with the detailed one for every row.
    EXPECT_FALSE(v.is_valid(read(c.instance)));
  }
}

// Uses more names than a 64-bit set can number, and names alike at both ends, so that a lookup
// taking one property for another shows up as a wrong verdict.
TEST(Validator, ManyPropertiesAreToldApart) {
  json::Object properties;
  json::Array required;
  for (int i = 0; i < 70; ++i) {
    // Each property accepts only its own index, so `p7` must be 7: a name matched to a neighbour's
    // schema would fail on a correct instance.
    properties.push_back("p" + std::to_string(i), json::Object{{"const", i}});
    required.push_back("p" + std::to_string(i));
  }
  // Long names that share their first and last bytes.
  properties.push_back("shared-prefix-and-suffix-1-name", json::Object{{"const", "one"}});
  // Differs from the name before it in a single character, the 26th of 31, and has the same
  // length, so only a comparison that reaches the middle can separate them.
  properties.push_back("shared-prefix-and-suffix-2-name", json::Object{{"const", "two"}});
  // With additional properties refused, a declared name that the lookup misses is an error too,
  // instead of passing unnoticed. The two long names are declared but not required.
  json::Object schema{{"properties", std::move(properties)}, {"required", std::move(required)},
                      {"additionalProperties", false}};
  Validator v = *Validator::compile(schema);

  json::Object instance;
  for (int i = 0; i < 70; ++i) instance.push_back("p" + std::to_string(i), i);
  instance.push_back("shared-prefix-and-suffix-1-name", "one");
  instance.push_back("shared-prefix-and-suffix-2-name", "two");
  // The instance holds each declared name with the one value its `const` allows, so a single wrong
  // lookup is enough to fail here.
  EXPECT_TRUE(v.is_valid(instance));

  json::Object wrong = instance;
  // "one" is what the first long name allows. The error at the second name proves that its own
  // schema was applied and not its twin's.
  wrong.set("shared-prefix-and-suffix-2-name", "one");
  EXPECT_EQ(v.first_error(wrong)->instance_location, "/shared-prefix-and-suffix-2-name");
  json::Object missing = instance;
  // The last of the 70 required names, and the only one absent, so the message has to name it.
  missing.erase("p69");  // the 65th required name and on go without a bit of their own
  EXPECT_EQ(v.first_error(missing)->message, R"("p69" is a required property)");
  json::Object extra = instance;
  // `p70` is one past the last declared name. The instance is too long to be quoted whole, which
  // is why the message is checked by its ending, with the dots that mark the cut.
  extra.set("p70", 70);
  EXPECT_TRUE(v.first_error(extra)->message.ends_with("... has additional properties"));
}

TEST(Validator, LongInstancesAreShortenedInMessages) {
  Validator v = compiled(R"({"type":"number"})");
  std::string long_text(1000, 'x');
  auto error = v.first_error(json::Value(long_text));
  ASSERT_TRUE(error.has_value());
  // The quoted instance is cut after 200 characters of its JSON text: the opening quote and 199 of
  // the 1000 letters. The dots follow directly, and the closing quote is lost with the rest.
  EXPECT_EQ(error->message, "\"" + std::string(199, 'x') + "... is not of type \"number\"");
}

// One row: a document that compile must refuse, and the whole text of the refusal.
struct RefusalCase {
  std::string_view schema;
  std::string_view message;
};

TEST(Validator, CompileRefusalsSayWhy) {
  // The first rows fail the meta-schema, so their reason is an ordinary validation message with
  // the place put before it, and an empty pointer is written as "the root". The later rows pass
  // that check and fail on their dialect, a reference or a pattern. The last pattern sits in a
  // definition that nothing refers to: it is refused all the same, so an unused definition can
  // still make a schema fail.
  const RefusalCase cases[] = {
      {R"({"type":5})", "the 2020-12 meta-schema refuses it at /type: 5 is not valid under any of the given schemas"},
      {R"({"minLength":-1})", "the 2020-12 meta-schema refuses it at /minLength: -1 is less than the minimum of 0"},
      {"5", R"(the 2020-12 meta-schema refuses it at the root: 5 is not of type "object", "boolean")"},
      {R"({"$schema":"http://json-schema.org/draft-07/schema#"})",
       R"(the dialect "http://json-schema.org/draft-07/schema#" at the root is not known; the one dialect is "https://json-schema.org/draft/2020-12/schema")"},
      {R"({"properties":{"a":{"$ref":"other.json#/x"}}})",
       R"(the reference "other.json#/x" at /properties/a/$ref leaves the document; nothing outside it is fetched)"},
      {R"({"$ref":"https://example.com/schema"})",
       R"(the reference "https://example.com/schema" at /$ref leaves the document; nothing outside it is fetched)"},
      {R"({"$ref":"#/$defs/missing"})", R"(the reference "#/$defs/missing" at /$ref points at nothing in the document)"},
      {R"({"$ref":"#nowhere"})", R"(the reference "#nowhere" at /$ref names an anchor the document does not declare)"},
      {R"({"$defs":{"x":{"pattern":"a("}}})",
       R"(the pattern "a(" at /$defs/x/pattern is not a valid regular expression: missing closing parenthesis)"},
  };
  for (const auto& c : cases) {
    auto v = Validator::compile(read(c.schema));
    ASSERT_FALSE(v.has_value()) << c.schema;
    EXPECT_EQ(v.error(), c.message) << c.schema;
  }
}

// The value of `e` is plainly no email address and must still pass. In the last check `n` is
// refused by `type`, which shows that a `format` beside it does not switch off the other keywords.
TEST(Validator, FormatsAreAnnotationsOnly) {
  Validator v = compiled(R"({"properties":{"n":{"type":"integer","format":"uint64"},"e":{"format":"email"}}})");
  EXPECT_TRUE(v.is_valid(read(R"({"n":18446744073709551615,"e":"not an address"})")));
  EXPECT_FALSE(v.is_valid(read(R"({"n":"1"})")));
}

TEST(Validator, NumbersCompareExactlyAcrossKinds) {
  struct Case {
    std::string_view schema, instance;
    bool valid;
  };
  // Worked values: 18446744073709551615 is 2^64 - 1, and 1.8446744073709552e19 is 2^64 as a
  // double, so it lies above that exclusive minimum by exactly 1. 2^64 - 1 is 3 times
  // 6148914691236517205, so the number one below it is no multiple of 3. In doubles 0.3 / 0.1
  // gives 2.9999999999999996, so a plain division would refuse a true multiple, while 0.075 is 7.5
  // times 0.01 and must fail. The last row needs equality by value inside an array too, since -0.0
  // equals 0.
  const Case cases[] = {
      // Both sides round to 2^64 as doubles; only exact comparison tells them apart.
      {R"({"minimum":18446744073709551615})", "18446744073709551614", false},
      {R"({"maximum":18446744073709551614})", "18446744073709551615", false},
      {R"({"maximum":18446744073709551615})", "18446744073709551615", true},
      {R"({"exclusiveMinimum":18446744073709551615})", "1.8446744073709552e19", true},
      {R"({"minimum":-9223372036854775808})", "-9223372036854775807", true},
      {R"({"maximum":-9223372036854775807})", "-9223372036854775808", true},
      {R"({"multipleOf":3})", "18446744073709551615", true},
      {R"({"multipleOf":3})", "18446744073709551614", false},
      {R"({"multipleOf":7})", "-9223372036854775807", true},
      // Decimal multiples hold although binary floats cannot write them.
      {R"({"multipleOf":0.1})", "0.3", true},
      {R"({"multipleOf":0.01})", "0.07", true},
      {R"({"multipleOf":0.01})", "0.075", false},
      {R"({"multipleOf":1e-8})", "12391239123", true},
      {R"({"multipleOf":0.123456789})", "1e308", false},
      {R"({"type":"integer"})", "1.0", true},
      {R"({"type":"integer"})", "1.5", false},
      {R"({"const":1})", "1.0", true},
      {R"({"enum":[[0]]})", "[-0.0]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compiled(c.schema).is_valid(read(c.instance)), c.valid) << c.schema << " / " << c.instance;
}

// An absolute reference is refused as leaving the document, except to the meta-schema, which the
// validator has at hand. The instances here are therefore schemas themselves.
TEST(Validator, RefersToTheBuiltInMetaSchema) {
  Validator v = compiled(R"({"$ref":"https://json-schema.org/draft/2020-12/schema"})");
  EXPECT_TRUE(v.is_valid(read(R"({"type":"string","properties":{"a":{"minimum":1}}})")));
  auto error = v.first_error(read(R"({"properties":{"a":{"minimum":"1"}}})"));
  ASSERT_TRUE(error.has_value());
  // The bad `minimum` is inside a subschema of the instance, so it is found only if the
  // meta-schema applies itself again to each member of `properties`.
  EXPECT_EQ(error->instance_location, "/properties/a/minimum");
  EXPECT_EQ(error->message, R"("1" is not of type "number")");
}

TEST(Validator, ReferenceCyclesWithoutProgressEndInAnError) {
  // The first schema refers straight to itself; the second goes from `a` to `b` and back through
  // an `anyOf`, so the cycle is not visible in one reference. Both must compile, since a cycle is
  // legal in a schema, and the endless descent is stopped only during validation.
  for (std::string_view schema : {R"({"$ref":"#"})", R"({"$defs":{"a":{"$ref":"#/$defs/b"},"b":{"anyOf":[{"$ref":"#/$defs/a"}]}},"$ref":"#/$defs/a"})"}) {
    Validator v = compiled(schema);
    EXPECT_FALSE(v.is_valid(read("1")));
    auto error = v.first_error(read("1"));
    ASSERT_TRUE(error.has_value());
    // References do not move into the instance, so the place is still the root however many levels
    // were passed.
    EXPECT_EQ(error->instance_location, "");
    EXPECT_EQ(error->message,
              "validation went deeper than 1000 levels: the schema refers to itself without end, or the instance "
              "nests too deeply");
  }
}

TEST(Validator, DeepInstancesAndSchemasEndInAnError) {
  // Built in memory, past what the JSON reader would accept.
  json::Value deep = json::Array{};
  // 1500 wrappings are well past the bound of 1000 levels, and the schema below applies itself
  // once more to the items of each array.
  for (int i = 0; i < 1500; ++i) {
    json::Array wrap;
    // The nest is moved into the new array and back, so a round costs the same at any depth; a
    // copy would walk everything built so far.
    wrap.push_back(std::move(deep));
    deep = std::move(wrap);
  }
  Validator v = compiled(R"({"items":{"$ref":"#"}})");
  EXPECT_FALSE(v.is_valid(deep));
  ASSERT_TRUE(v.first_error(deep).has_value());

  json::Value schema = true;
  for (int i = 0; i < 1500; ++i) {
    json::Object wrap;
    wrap.push_back("not", std::move(schema));
    schema = std::move(wrap);
  }
  // Here the schema is the deep value: compile validates it against the meta-schema first, so the
  // same depth bound is hit and comes back as a refusal.
  auto refused = Validator::compile(schema);
  ASSERT_FALSE(refused.has_value());
  // Only a part is looked for, because compile puts its own words around the validation message.
  EXPECT_NE(refused.error().find("validation went deeper than 1000 levels"), std::string::npos) << refused.error();
}

// Forty definitions, each applying the next one twice (`allOf` or `anyOf` of
// two references): 2^40 paths lead to the last one. Evaluation stays
// polynomial by remembering what a schema gave at an instance location.
std::string doubling_chain(std::string_view applicator, std::string_view last, std::string_view root_extra = "") {
  std::string schema = R"({"$ref":"#/$defs/d0",)";
  // Must be empty or end in a comma, since the `$defs` member follows it directly.
  schema += root_extra;
  schema += R"("$defs":{)";
  // With `allOf`, `d0` becomes `{"allOf":[{"$ref":"#/$defs/d1"},{"$ref":"#/$defs/d1"}]}`. Each
  // entry may end in a comma because `d40`, which ends the chain, is still to come.
  for (int i = 0; i < 40; ++i) {
    const std::string next = "#/$defs/d" + std::to_string(i + 1);
    schema += "\"d" + std::to_string(i) + "\":{\"" + std::string(applicator) + "\":[{\"$ref\":\"" + next +
              "\"},{\"$ref\":\"" + next + "\"}]},";
  }
  schema += "\"d40\":" + std::string(last) + "}}";
  return schema;
}

TEST(Validator, ReferencesThatBranchAgainAndAgainStayPolynomial) {
  // The schema is owned here because it is assembled at run time; the other fields view literals.
  struct Case {
    std::string schema;
    std::string_view instance;
    std::string_view pointer;  // empty with an empty message: valid
    std::string_view message;
  };
  const std::string integer = doubling_chain("allOf", R"({"type":"integer"})");
  // Both branches of each `anyOf` fail alike, and the error from `d40` at `/a` must come up
  // through all forty of them instead of a general "not valid under any" at the root.
  const std::string member = doubling_chain("anyOf", R"({"properties":{"a":{"type":"integer"}}})");
  // The member `a` is evaluated only in `d40`, while `unevaluatedProperties` stands at the root.
  // `{"a":1}` passes only if the names seen below are carried up through each `allOf`, so a
  // remembered result has to include them and not just the verdict.
  const std::string unevaluated =
      doubling_chain("allOf", R"({"properties":{"a":true}})", R"("unevaluatedProperties":false,)");
  const Case cases[] = {
      {integer, "1", "", ""},
      {integer, R"("x")", "", R"("x" is not of type "integer")"},
      {member, R"({"a":1})", "", ""},
      {member, R"({"a":"x"})", "/a", R"("x" is not of type "integer")"},
      {unevaluated, R"({"a":1})", "", ""},
      {unevaluated, R"({"a":1,"b":2})", "", R"({"a":1,"b":2} has unevaluated properties)"},
  };
  for (const Case& c : cases) {
    Validator v = compiled(c.schema);
    json::Value instance = read(c.instance);
    EXPECT_EQ(v.is_valid(instance), c.message.empty()) << c.instance;
    auto error = v.first_error(instance);
    if (c.message.empty()) {
      // The streamed text is evaluated only when the expectation fails, which is when there is an
      // error to dereference.
      EXPECT_FALSE(error.has_value()) << c.instance << ": " << error->message;
      continue;
    }
    ASSERT_TRUE(error.has_value()) << c.instance;
    EXPECT_EQ(error->instance_location, c.pointer) << c.instance;
    EXPECT_EQ(error->message, c.message) << c.instance;
  }
}

TEST(Validator, HostilePatternIsAnErrorNotAHang) {
  // Without a back reference the linear-time matcher decides: a violation.
  Validator decided = compiled(R"({"items":{"pattern":"^(a|aa)+$"}})");
  // The run of letters can be split into ones and twos in exponentially many ways, and the final
  // `!` makes each of them fail, so plain backtracking would try them all.
  std::string subject(5000, 'a');
  subject.push_back('!');
  // The first item matches both patterns of this test: for the second, the group takes one `a` and
  // the back reference the other. The error must therefore point at item 1.
  json::Value instance = json::Array{json::Value("aa"), json::Value(subject)};
  auto violation = decided.first_error(instance);
  ASSERT_TRUE(violation.has_value());
  EXPECT_FALSE(violation->undecided);
  EXPECT_EQ(violation->instance_location, "/1");
  EXPECT_NE(violation->message.find(R"(does not match "^(a|aa)+$")"), std::string::npos) << violation->message;

  // With one, backtracking alone can answer, and it gives up: no verdict.
  Validator v = compiled(R"({"items":{"pattern":"^(a|aa)+\\1$"}})");
  // No verdict counts as not valid here, so a caller that must tell the two apart has to look at
  // `undecided`.
  EXPECT_FALSE(v.is_valid(instance));
  auto error = v.first_error(instance);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->undecided);
  EXPECT_EQ(error->instance_location, "/1");
  // The message writes the pattern as a JSON string, so its single backslash appears doubled in
  // this raw literal.
  EXPECT_NE(error->message.find(R"(could not be matched against "^(a|aa)+\\1$": the search needs too many steps)"),
            std::string::npos)
      << error->message;
}

// A search past the backtracking bounds is decided by the linear-time
// matcher where the pattern allows (no lookaround or back reference), and is
// otherwise a stop without a verdict, located at the value: never folded
// into valid or invalid, inside `not` included.
TEST(Validator, PatternsPastTheSearchBoundsAreDecidedOrUndecidedNeverGuessed) {
  // No match can begin in the first 36 letters, because a `z` ends their run; the match is the
  // `xxy` at the end. A search from the front spends its steps before it gets there.
  const std::string matching = std::string(36, 'x') + "zxxy";  // matches (x+x+)+y, at its end
  const std::string failing = std::string(39, 'x') + "z";
  const std::string undecidable = "y" + failing;  // holds the `y` the lookahead needs
  // Puts the schema under test two members down, so that an error located at `/k/z` cannot be
  // confused with one reported at the root. The four closing braces match the four opened before
  // it.
  auto at_kz = [](std::string_view inner) {
    return R"({"properties":{"k":{"properties":{"z":)" + std::string(inner) + "}}}}";
  };
  struct Case {
    std::string schema;
    std::string subject;
    bool undecided;
    std::string_view pointer;  // with an empty message: valid
    std::string_view message;
  };
  // The `j` delimiter is needed where a pattern ends in `)"`, which would close a plain raw string
  // early. `not` swaps the outcome of a decided search but leaves an undecided one as it is. In
  // the `anyOf` row the second branch, `true`, would accept anything, and the stop in the first
  // branch still wins.
  const Case cases[] = {
      {at_kz(R"({"pattern":"(x+x+)+y"})"), matching, false, "", ""},
      {at_kz(R"({"pattern":"(x+x+)+y"})"), failing, false, "/k/z", R"(does not match "(x+x+)+y")"},
      {at_kz(R"({"not":{"pattern":"(x+x+)+y"}})"), matching, false, "/k/z", R"(must not be valid under the "not")"},
      {at_kz(R"({"not":{"pattern":"(x+x+)+y"}})"), failing, false, "", ""},
      {at_kz(R"j({"pattern":"(x+x+)+(?=y)"})j"), undecidable, true, "/k/z", "the search needs too many steps"},
      {at_kz(R"j({"not":{"pattern":"(x+x+)+(?=y)"}})j"), undecidable, true, "/k/z", "the search needs too many steps"},
      {at_kz(R"j({"anyOf":[{"pattern":"(x+x+)+(?=y)"},true]})j"), undecidable, true, "/k/z", "too many steps"},
      // Without the `y` the lookahead needs, no match, at once.
      {at_kz(R"j({"pattern":"(x+x+)+(?=y)"})j"), failing, false, "/k/z", R"j(does not match "(x+x+)+(?=y)")j"},
      {at_kz(R"j({"not":{"pattern":"(x+x+)+(?=y)"}})j"), failing, false, "", ""},
  };
  for (const Case& c : cases) {
    Validator v = compiled(c.schema);
    // The subjects are plain letters, so they can be put between the quotes without escaping.
    json::Value instance = read(R"({"k":{"z":")" + c.subject + R"("}})");
    auto error = v.first_error(instance);
    EXPECT_EQ(v.is_valid(instance), c.message.empty()) << c.schema;
    if (c.message.empty()) {
      EXPECT_FALSE(error.has_value()) << c.schema << ": " << error->message;
      continue;
    }
    ASSERT_TRUE(error.has_value()) << c.schema;
    EXPECT_EQ(error->undecided, c.undecided) << c.schema;
    EXPECT_EQ(error->instance_location, c.pointer) << c.schema;
    // Messages here are fragments, as the quoted subject comes before them in the full text.
    EXPECT_NE(error->message.find(c.message), std::string::npos) << c.schema << ": " << error->message;
  }

  // A member name is located at the object that holds it.
  for (std::string_view schema : {R"j({"properties":{"k":{"patternProperties":{"(x+x+)+(?=y)":true}}}})j",
                                  R"j({"properties":{"k":{"propertyNames":{"pattern":"(x+x+)+(?=y)"}}}})j"}) {
    Validator v = compiled(schema);
    // The long string is now the member's name. Its value, 1, plays no part in either schema.
    auto error = v.first_error(read(R"({"k":{")" + undecidable + R"(":1}})"));
    ASSERT_TRUE(error.has_value()) << schema;
    EXPECT_TRUE(error->undecided) << schema;
    EXPECT_EQ(error->instance_location, "/k") << schema;
  }
}

TEST(Validator, CompiledValidatorIsReusableAcrossThreads) {
  Validator v = compiled(R"({"type":"array","items":{"type":"string","pattern":"^[a-z]+$"}})");
  Validator copy = v;  // shares the compiled tree
  json::Value good = json::Array{"abc", "def"};
  json::Value bad = json::Array{"abc", "DEF"};
  std::vector<std::thread> threads;
  // Counted atomically, as all four threads may add to it, and compared once after they have
  // ended.
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each round makes one call that must pass and one that must fail, so the threads make 4000
      // calls on the shared tree when all goes well.
      for (int i = 0; i < 500; ++i)
        if (!copy.is_valid(good) || copy.is_valid(bad)) ++wrong;
    });
  // The threads hold references to the locals above, so they must end before the count is read and
  // before the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  // The first validator still gives the right place after its copy was used from several threads.
  EXPECT_EQ(v.first_error(bad)->instance_location, "/1");
}

}  // namespace
}  // namespace qm::jsonschema
