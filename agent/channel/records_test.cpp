#include "agent/channel/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ask/correlation.h"
#include "platform/json/value.h"
#include "platform/record/record.h"

namespace qm::agent {
namespace {

json::Value surface_with(std::string_view key, const std::string& value) {
  json::Object surface{{"id", 0}, {"kind", "k"}, {"message", "m"}, {"source", "s"}, {"blocking", true},
                       {"queued_at", 5}};
  surface.push_back(std::string(key), json::Value(value));
  return json::Value(std::move(surface));
}

json::Value queued_reply_with(const std::string& correlation) {
  return json::Value(json::Object{{"id", 0}, {"reply", json::Object{}}, {"at", 1}, {"correlation", correlation}});
}

// What the record's writer writes under `key`.
template <class T>
std::string written(const T& record, std::string_view key) {
  const json::Value value = record::to_value(record);
  const json::Value* found = value.find(key);
  return found != nullptr && found->is_string() ? found->as_string() : "(not written)";
}

// A record read from a queue refuses and accepts exactly the correlations
// the bus refuses and accepts where one enters, with the same words.
TEST(PlannerChannelRecords, ACorrelationIsReadByTheBusRule) {
  const std::vector<std::string> texts = {
      "c-0123456789abcdef0123456789abcdef", "A", "x.y_z:w-1", std::string(128, 'a'), std::string(129, 'a'),
      "", "-c", ".c", "c 1", "c/1", "c\xC3\xA9", "\xC3\xA9"};
  for (const std::string& text : texts) {
    auto rule = ask::check_correlation(text);
    auto in_reply = record::read_record<QueuedReply>(queued_reply_with(text));
    auto in_surface = record::read_record<Surface>(surface_with("correlation", text));
    ASSERT_EQ(in_reply.has_value(), rule.has_value()) << text;
    ASSERT_EQ(in_surface.has_value(), rule.has_value()) << text;
    if (rule) {
      EXPECT_EQ(written(*in_reply, "correlation"), rule->text());
      EXPECT_EQ(written(*in_surface, "correlation"), rule->text());
    } else {
      EXPECT_NE(in_reply.error().message().find(rule.error().message()), std::string::npos)
          << in_reply.error().message();
      EXPECT_NE(in_surface.error().message().find(rule.error().message()), std::string::npos)
          << in_surface.error().message();
    }
  }
}

// The same for the asker of a surface raised as a question: a blank one
// names nobody, and one with spaces around a word is kept as it is.
TEST(PlannerChannelRecords, AnAskerIsReadByTheBusRule) {
  const std::vector<std::string> texts = {"planner", " planner ", "", " \t\n", "\xC2\xA0", "\xE3\x80\x80x"};
  for (const std::string& text : texts) {
    auto rule = ask::check_asker(text, "the recorded asker");
    auto read = record::read_record<Surface>(surface_with("asker", text));
    ASSERT_EQ(read.has_value(), rule.has_value()) << '"' << text << '"';
    if (rule) {
      EXPECT_EQ(written(*read, "asker"), text);  // kept as given, spaces and all
    } else {
      EXPECT_NE(read.error().message().find(rule.error().message()), std::string::npos) << read.error().message();
    }
  }
}

}  // namespace
}  // namespace qm::agent
