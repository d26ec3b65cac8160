// The protocol's documents against the lines they describe.
#include "core/plugin/schemas.h"

#include <gtest/gtest.h>

#include "core/plugin/protocol.h"
#include "platform/json/reader.h"
#include "platform/jsonschema/validator.h"

namespace qm::plugin {
namespace {

// Compiles the document, parses the line and validates it. A failed compile or parse records a
// test failure as well as returning false, so an EXPECT_FALSE caller cannot succeed on a malformed
// line. EXPECT lets the function go on, which is why the return tests both results before it reads
// them.
bool passes(const json::Value& document, std::string_view line) {
  auto validator = jsonschema::Validator::compile(document);
  // error() may be read only when there is no value, hence the choice.
  EXPECT_TRUE(validator) << (validator ? "" : validator.error());
  auto instance = json::parse(line);
  EXPECT_TRUE(instance) << line;
  return validator && instance && validator->is_valid(*instance);
}

TEST(PluginSchemas, WorkedLinesPassTheirDocuments) {
  const json::Value hello = hello_schema_document(), request = request_schema_document(),
                    reply = reply_schema_document();
  EXPECT_TRUE(passes(hello, R"({"protocol":"quillmere-transport","version":1,"config":{"kind":"nats","dir":"/srv/bus","shards":4}})"));
  // A config member the document does not know passes, here `x` with an array holding null. `kind`
  // is required, so the next line fails.
  EXPECT_TRUE(passes(hello, R"({"protocol":"quillmere-transport","version":1,"config":{"kind":"nats","x":[null]}})"));
  EXPECT_FALSE(passes(hello, R"({"protocol":"quillmere-transport","version":1,"config":{"dir":"/srv"}})"));
  // The third line has "from":null, which the document accepts though the client leaves an empty
  // `from` out.
  for (const char* line : {R"({"op":"append","queue":"surfaces","record":"{\"id\":1}"})",
                           R"({"op":"read","queue":"surfaces","limit":100})",
                           R"({"op":"read","queue":"surfaces","from":null,"limit":100})",
                           R"({"op":"commit","queue":"surfaces","consumer":"default","at":42})",
                           R"({"op":"end_exclusive","queue":"surfaces","failed":true})",
                           R"({"op":"wait_for_change","queue":"surfaces","since":[1,42,7],"timeout_ms":50})",
                           R"({"op":"replace_document","queue":"surfaces","name":"queue.json","bytes":"{}"})"})
    EXPECT_TRUE(passes(request, line)) << line;
  // This request takes a queue alone and, unlike config, is closed to unknown members, so `extra`
  // makes the line fail.
  EXPECT_FALSE(passes(request, R"({"op":"fingerprint","queue":"surfaces","extra":1})"));
  for (const char* line : {R"({"ok":{"hello":{"protocol":"quillmere-transport","version":1}}})",
                           R"({"ok":{"batch":{"records":[{"record":"{\"id\":1}","after":42}],"torn":null}}})",
                           R"({"ok":{"batch":{"records":[],"torn":{"at":42,"bytes":17}}}})",
                           R"({"ok":{"cursor":null}})", R"({"ok":{"unchanged":[1,42,7]}})", R"({"ok":"done"})",
                           R"({"error":{"kind":"past_end","message":"m","queue":"surfaces","position":99,"end":42}})",
                           R"({"error":{"kind":"protocol","message":"end_exclusive with no open section"}})"})
    EXPECT_TRUE(passes(reply, line)) << line;
  // The client reads this form; the document does not list it.
  EXPECT_FALSE(passes(reply, R"({"ok":{"done":null}})"));
}

TEST(PluginSchemas, RegisteringTwiceKeepsOneCopyOfEach) {
  schema::SchemaRegistry registry;
  ASSERT_TRUE(register_transport_schemas(registry));
  // The second call must succeed too, and the list below must still hold three ids rather than
  // six.
  ASSERT_TRUE(register_transport_schemas(registry));
  std::vector<std::string> ids;
  // The ids are expected in text order, not in order of registration: request is registered before
  // reply, but "rep" sorts before "req".
  for (const auto& id : registry.ids()) ids.push_back(id.to_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"quillmere.transport-hello@1", "quillmere.transport-reply@1",
                                           "quillmere.transport-request@1"}));
}

}  // namespace
}  // namespace qm::plugin
