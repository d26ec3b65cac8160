/*
 * Feeds one hand-built content through the splitter, the precheck and the envelope reader, and
 * checks which of the three outputs each line reaches. The expected offsets are added up from the
 * lengths of the lines before, so a change to a line of the content moves the offsets after it.
 */
#include "core/events/stream_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/envelope/open_vocabulary.h"

namespace qm::events {
namespace {

TEST(ReadStreamLines, EnvelopesBadLinesAndTheTornTail) {
  const std::string good = R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"x","kind":"k"})";
  const std::string content = good + "\n" +          // 0
                              "\r\n" +                // blank
                              "{\"v\":1,\xff}\n" +    // not UTF-8
                              good + "{}\n" +         // two values
                              good + "\r\n" +         // CRLF reads
                              "  ";                   // torn tail
  std::vector<envelope::Envelope<envelope::OpenVocabulary>> envelopes;
  std::vector<BadLine> bad;
  auto torn = read_stream_lines<envelope::OpenVocabulary>(content, envelopes, bad);
  EXPECT_EQ(envelopes.size(), 2u);
  ASSERT_EQ(bad.size(), 3u);
  const std::uint64_t blank_at = good.size() + 1;
  EXPECT_EQ(bad[0].offset, blank_at);
  EXPECT_EQ(bad[0].reason, "an empty line, which no writer leaves");
  EXPECT_EQ(bad[1].offset, blank_at + 2);
  EXPECT_EQ(bad[1].reason, "not UTF-8: invalid utf-8 sequence from index 7");
  // The line before is ten bytes with its line feed: seven up to the comma, the 0xff at index 7,
  // the brace and the feed.
  EXPECT_EQ(bad[2].offset, blank_at + 2 + 10);
  EXPECT_TRUE(bad[2].reason.starts_with("trailing characters at line 1 column")) << bad[2].reason;
  ASSERT_TRUE(torn.has_value());
  // Two blanks would be refused as an empty line, but without a line feed they are not judged at
  // all.
  EXPECT_EQ(torn->offset, content.size() - 2);
  EXPECT_EQ(torn->length, 2u);

  envelopes.clear();
  bad.clear();
  EXPECT_FALSE(read_stream_lines<envelope::OpenVocabulary>("", envelopes, bad).has_value());
  EXPECT_FALSE(read_stream_lines<envelope::OpenVocabulary>(good + "\n", envelopes, bad).has_value());
}

}  // namespace
}  // namespace qm::events
