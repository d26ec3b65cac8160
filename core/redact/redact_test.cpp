/*
 * Checks redaction from the collecting of secrets up to whole JSON values. A fake environment
 * supplies the variables, and the lists collected from it are compared in order. The word and
 * secret passes are then run on tables of text, the first with an empty secret list so that only
 * token shapes can change anything. The last test sends a parsed document through both passes and
 * compares its compact text.
 */
#include <gtest/gtest.h>


#include "core/redact/redact.h"
#include "platform/env/fake_env.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::redact {
namespace {

TEST(SecretEnvValues, CollectsSecretNamedVariablesOnce) {
  FakeEnv env;
  env.set("qm_test_token", "lowercase-name-value");
  env.set("QM_TOKENIZER_X", "inside-a-longer-word");
  // Seven bytes, one short of the minimum, so it is left out; the eight bytes of the next value
  // are kept.
  env.set("QM_TEST_PASSWORD", "1234567");
  env.set("QM_TEST_API_KEY", "12345678");
  env.set("QM_A_SECRET", "the-same-value-twice");
  // A second name with the same value adds nothing, as values are compared and not names.
  env.set("QM_B_CREDENTIAL", "the-same-value-twice");
  env.set("QM_TEST_PLAIN", "not-a-secret-at-all");
  env.set("QM_TEST_PRIVATE_KEY", "  untrimmed  ");
  env.set("QM_PASSWD", "with=an-equals-sign");

  // In the order the environment holds them, each once.
  EXPECT_EQ(secret_env_values(env), (SecretList{"lowercase-name-value", "inside-a-longer-word", "12345678",
                                                "the-same-value-twice", "  untrimmed  ", "with=an-equals-sign"}));
}

// The repeat is dropped without disturbing the order of the others.
TEST(PushUnique, DropsShortAndRepeatedValues) {
  SecretList list;
  push_unique(list, "short");
  push_unique(list, "long-enough");
  push_unique(list, "long-enough");
  push_unique(list, "another-one");
  EXPECT_EQ(list, (SecretList{"long-enough", "another-one"}));
}

struct WordCase {
  std::string text;
  std::string expected;
};

// The rows sit on the edges of the rule: one byte under and at the minimum for "ghp_" and
// "github_pat_", a prefix in lower case, and a prefix that does not start its word. An opening
// quote or bracket is part of the word, while closing ones are set aside. U+3000 and U+00A0 part
// words as a blank does.
TEST(RedactWords, TokenShapedWords) {
  const WordCase cases[] = {
      {"ghp_12345678, next", "[redacted], next"},
      {"ghp_1234567, next", "ghp_1234567, next"},
      {"gho_abcdefgh ghs_abcdefgh ghu_abcdefgh ghr_abcdefgh", "[redacted] [redacted] [redacted] [redacted]"},
      {"github_pat_1234567", "github_pat_1234567"},
      {"github_pat_12345678", "[redacted]"},
      {"AKIA12345678", "[redacted]"},
      {"akia12345678", "akia12345678"},
      {"\"ghp_12345678\"", "\"ghp_12345678\""},
      {"(ghp_12345678\")", "(ghp_12345678\")"},
      {"see ghp_12345678\");\tend", "see [redacted]\");\tend"},
      {"token=ghp_12345678", "token=ghp_12345678"},
      {"a\nghp_12345678\u3000b\u00a0ghp_abcdefgh\r\n", "a\n[redacted]\u3000b\u00a0[redacted]\r\n"},
      {"  \t\n", "  \t\n"},
      {"", ""},
      {",;)", ",;)"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_words({}, c.text), c.expected) << c.text;
}

// Secrets match inside words, unlike token shapes, and two in a row give two markers.
TEST(RedactWords, SecretValuesAnywhere) {
  const SecretList secrets = {"s3cr3t-value", "s3cr3t-value-longer", "xyzxyzxy"};
  const WordCase cases[] = {
      {"https://host/?k=s3cr3t-value&x=1", "https://host/?k=[redacted]&x=1"},
      {"s3cr3t-values3cr3t-value", "[redacted][redacted]"},
      // The earlier secret is replaced first, so the later one no longer occurs whole.
      {"s3cr3t-value-longer", "[redacted]-longer"},
      {"xyzxyzxyzxyzxy", "[redacted]zxyzxy"},
      {"nothing here", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_words(secrets, c.text), c.expected) << c.text;
}

TEST(RedactTokenWord, KeepsTrailingPunctuationAndWhiteSpace) {
  EXPECT_EQ(redact_token_word("ghp_12345678\"),  "), "[redacted]\"),  ");
  EXPECT_EQ(redact_token_word("plain "), "plain ");
  // U+2028 is white space of three bytes, so the piece has no body and comes back whole.
  EXPECT_EQ(redact_token_word("\u2028"), "\u2028");
}

TEST(RedactText, WalksStringsAndKeepsEverythingElse) {
  const SecretList secrets = {"hunter2-secret"};
  // The secret is also a key here, and stays as one; the number and the other plain values must
  // come through too.
  auto doc = json::parse(
      R"({"hunter2-secret":"hunter2-secret","n":12345678,"deep":[{"t":"a ghp_12345678 b"},true,null,1.5],"k":"fine"})");
  ASSERT_TRUE(doc.has_value());
  // Compact text shows the members' order as well as their values.
  EXPECT_EQ(json::to_compact(redact_text(secrets, *doc)),
            R"({"hunter2-secret":"[redacted]","n":12345678,"deep":[{"t":"a [redacted] b"},true,null,1.5],"k":"fine"})");
}

}  // namespace
}  // namespace qm::redact
