// The codec name and environment variable name rules.
#include "core/codec/names.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::codec {
namespace {

// Runs tables of texts through the two name checks and compares the outcome with an expected
// reason. One helper serves both rules, since each check returns either a name with `text()` or an
// error with `why`. Texts that break two rules at once pin down the order of the tests, and sizes
// at and just past the limit pin down the lengths.
struct NameCase {
  std::string text;
  const char* reason;  // nullptr: accepted
};

// Each text is accepted as it is, or refused with the reason.
template <std::size_t N, class Check>
void expect_rule(const NameCase (&cases)[N], Check check) {
  for (const NameCase& c : cases) {
    auto name = check(c.text);
    if (!c.reason) {
      // A fatal failure leaves this helper at once, skipping the remaining cases, but the calling
      // test goes on.
      ASSERT_TRUE(name.has_value()) << c.text;
      EXPECT_EQ(name->text(), c.text);
      continue;
    }
    ASSERT_FALSE(name.has_value()) << c.text;
    // Only the reason is compared here; the full sentence is checked once in each test.
    EXPECT_EQ(name.error().why, c.reason) << c.text;
  }
}

// `1` plus 64 letters breaks both the length and the first-letter rule, and must be reported for
// its length.
TEST(CodecName, RuleTestsInOrder) {
  const NameCase cases[] = {
      {"a", nullptr},
      {"a-1", nullptr},
      {std::string(64, 'x'), nullptr},
      {"", "it is empty"},
      {"1" + std::string(64, 'x'), "it is longer than a codec name can be"},
      {"-a", "it does not start with a lowercase letter"},
      {"1a", "it does not start with a lowercase letter"},
      {"Billing", "it does not start with a lowercase letter"},
      {"a_b", "it carries something other than lowercase letters, digits and `-`"},
      {"aB", "it carries something other than lowercase letters, digits and `-`"},
  };
  expect_rule(cases, check_codec_name);
  EXPECT_EQ(check_codec_name("Billing").error().message(),
            "\"Billing\" is not a codec name: it does not start with a lowercase letter");
}

// The 129-byte text starting with `1` must likewise be refused as too long before its digit is
// looked at.
TEST(EnvVarName, RuleTestsInOrder) {
  const NameCase cases[] = {
      {"QUILLMERE_SESSION", nullptr},
      {"_x9", nullptr},
      {std::string(128, 'A'), nullptr},
      {"", "it is empty"},
      {std::string(129, 'A'), "it is longer than a variable name can be"},
      {"1" + std::string(128, 'A'), "it is longer than a variable name can be"},
      {"9LIVES", "it starts with a digit"},
      {"MY-VAR", "it carries something other than ASCII letters, digits and `_`"},
      {"caf\xC3\xA9", "it carries something other than ASCII letters, digits and `_`"},
  };
  expect_rule(cases, check_env_var_name);
  // A quote inside the refused text comes out escaped, so the quoted name in the message stays
  // unambiguous.
  EXPECT_EQ(check_env_var_name("a\"b").error().message(),
            "\"a\\\"b\" is not an environment variable name: it carries something other than ASCII letters, "
            "digits and `_`");
}

}  // namespace
}  // namespace qm::codec
