/*
 * Checks how an argument is told apart as inline text or a path, and what reading gives in each
 * case. The file cases use real files in a temporary directory, plus a device and a named pipe for
 * sources whose size is not known beforehand.
 */
#include "platform/yaml/named_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "platform/fs/temp_dir.h"

namespace qm::yaml {
namespace {

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller goes on.
void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(NamedDocument, InlineWhenABraceComesFirst) {
  const std::pair<std::string, bool> cases[] = {
      {"{a: 1}", true},
      {"  \t\n{\"a\": 1}", true},
      {"\xe3\x80\x80\xc2\xa0{}", true},  // U+3000 and U+00A0 are white space too
      {"x{}", false},
      {"\xc3\xa9{}", false},
      {"", false},
      {"   ", false},
      {"[1]", false},
  };
  for (const auto& [argument, expected] : cases) EXPECT_EQ(is_inline_document(argument), expected) << argument;
  // Inline text is the document itself, its leading white space included.
  EXPECT_EQ(read_named_document("  {a: 1}").value(), "  {a: 1}");
}

TEST(NamedDocument, OtherwiseAFileReadWholeAsUtf8) {
  fs::TempDir dir;
  write(dir / "filter.yaml", "include:\n  - kind: x\n");
  // 0xE9 opens a three-byte sequence in UTF-8, and the line feed after it cannot continue one.
  write(dir / "latin1.yaml", "a: \xe9\n");
  // The brace starts the file name, not the argument, which begins with the directory; so it is
  // read as a path.
  write(dir / "{braced", "b: 2\n");
  EXPECT_EQ(read_named_document(dir / "filter.yaml").value(), "include:\n  - kind: x\n");
  EXPECT_EQ(read_named_document(dir / "{braced").value(), "b: 2\n");

  // The empty argument is not inline, so it fails as a path that names nothing.
  const std::pair<std::string, std::string> failures[] = {
      {dir / "missing.yaml", "No such file or directory"},
      {"", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir / "latin1.yaml", "stream did not contain valid UTF-8"},
  };
  for (const auto& [argument, text] : failures) {
    auto r = read_named_document(argument);
    // Stops the test here on an unexpected success, as `error()` may not be called on a result
    // that holds a value.
    ASSERT_FALSE(r.has_value()) << argument;
    EXPECT_EQ(r.error().system_text, text) << argument;
  }
}

// An endless source is refused once past the limit, never read to its end;
// a pipe below the limit (process substitution) still reads.
TEST(NamedDocument, ASourceWithoutEndIsRefusedPastTheLimit) {
  auto endless = read_named_document("/dev/zero");
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().system_text, "it is larger than the 16 MiB a named document may be");

  fs::TempDir dir;
  const std::string fifo = dir / "filter.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for writing blocks until a reader opens it, so the writer needs its own thread.
  std::thread writer([&] { write(fifo, "include: []\n"); });
  auto piped = read_named_document(fifo);
  // Joined before the assertion, which returns on failure: destroying a thread still joinable
  // would end the whole program.
  writer.join();
  ASSERT_TRUE(piped.has_value()) << piped.error().system_text;
  EXPECT_EQ(*piped, "include: []\n");
}

}  // namespace
}  // namespace qm::yaml
