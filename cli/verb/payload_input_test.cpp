// Tests of reading a verb's payload document from a file.
#include "cli/verb/payload_input.h"

#include <gtest/gtest.h>

#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/writer.h"

namespace qm::cli {
namespace {

// One directory serves every case and `payload.json` is written anew for each, so the cases differ
// only in the file's bytes and the expected path in a refusal stays the same.
TEST(PayloadInput, ReadsOneDocumentFromAFile) {
  FakeEnv env;
  fs::TempDir dir;
  struct Case {
    std::string text;
    std::string value_or_message;  // compact value, or the refusal
    bool accepted;
  };
  // The column in a syntax refusal counts from 1: in `{} word` the braces are columns 1 and 2, the
  // space is 3, and the first stray character is column 4. An empty file has no character to point
  // at, hence column 0. The bad byte FF fails earlier, while reading, so that message names the
  // path and not the syntax.
  const Case cases[] = {
      {"  {\"b\": 1, \"a\": [true]}\n", R"({"b":1,"a":[true]})", true},
      {"\"just text\"", R"("just text")", true},
      {"{} word",
       "the payload is not JSON: trailing characters at line 1 column 4; pass it on stdin or with --file <path>",
       false},
      {"", "the payload is not JSON: EOF while parsing a value at line 1 column 0; pass it on stdin or with --file <path>",
       false},
      {"\"\xFF\"", "cannot read " + dir.path() + "/payload.json: stream did not contain valid UTF-8", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fs::write_file(dir / "payload.json", c.text).has_value());
    auto value = read_payload_input(env, std::filesystem::path(dir / "payload.json"));
    if (c.accepted) {
      ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().message;
      EXPECT_EQ(json::to_compact(*value), c.value_or_message);
    } else {
      ASSERT_FALSE(value.has_value()) << c.text;
      EXPECT_EQ(value.error().message, c.value_or_message);
      EXPECT_EQ(value.error().error_class, ErrorClass::Invocation);
    }
  }
  // Nothing has written `missing.json` in this directory, so the message ends in the system's own
  // error text.
  auto missing = read_payload_input(env, std::filesystem::path(dir / "missing.json"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "cannot read " + dir.path() + "/missing.json: No such file or directory");
}

TEST(PayloadInput, ReadsStandardInputWhenNoFileIsGiven) {
  struct Case {
    std::string stdin_text;
    std::string value_or_message;
  };
  const Case cases[] = {
      {" [1, {\"k\": null}]\n", R"([1,{"k":null}])"},
      {"", "the payload is not JSON: EOF while parsing a value at line 1 column 0; pass it on stdin or with --file <path>"},
      {"\"\xFF\"", "cannot read the payload on stdin: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // A new environment for each case keeps one case's input out of the next.
    FakeEnv env;
    env.set_stdin(c.stdin_text);
    auto value = read_payload_input(env, std::nullopt);
    // There is no accepted flag here: a payload wrongly accepted or refused fails because its
    // value is compared with a message, or the reverse.
    if (value) EXPECT_EQ(json::to_compact(*value), c.value_or_message);
    else EXPECT_EQ(value.error().message, c.value_or_message);
  }
}

}  // namespace
}  // namespace qm::cli
