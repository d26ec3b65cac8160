// Inputs found by fuzzing the YAML reader, kept so that they stay read.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/yaml/reader.h"

namespace qm::yaml {
namespace {

// An empty view without storage (its data pointer is null) is an empty text.
TEST(YamlReaderRegression, EmptyViewWithoutStorage) {
  std::string_view nothing;
  ASSERT_EQ(nothing.data(), nullptr);
  auto v = parse(nothing);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().message, "EOF while parsing a value");
  auto doc = parse_located(nothing, ReadOptions{.empty_text_is_empty_node = true});
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->root.is_null());
}

}  // namespace
}  // namespace qm::yaml
