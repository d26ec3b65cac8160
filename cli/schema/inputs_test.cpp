/*
 * Checks both outcomes of `parse_schema_id_arg`: a well-formed id survives the round trip through
 * `to_string`, and one with a space in its namespace is refused.
 */
#include "cli/schema/inputs.h"

#include <gtest/gtest.h>

namespace qm::cli {
namespace {

TEST(SchemaIdArg, RefusalIsTheQuotedParseErrorOfClassOne) {
  auto id = parse_schema_id_arg("billing.invoice@1");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->to_string(), "billing.invoice@1");
  auto refused = parse_schema_id_arg("bill ing.invoice@1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().error_class, ErrorClass::Invocation);
  // The full text is compared, so a change to the wording of the parse error has to be made here
  // too.
  EXPECT_EQ(refused.error().message,
            "\"bill ing.invoice@1\" is not a schema id: its namespace is not letters, digits, `-` and `_`; a schema id "
            "is <namespace>.<name>@<version>, e.g. billing.invoice@1");
}

}  // namespace
}  // namespace qm::cli
