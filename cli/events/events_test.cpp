/*
 * Tests the steps of the `events` verbs that need no stream file: choosing a vocabulary by its
 * word, the source and integer label rules of each vocabulary, and collecting `--label` texts. The
 * label tests pass a vocabulary's own `integer_label` to `collect_labels`, as `emit` does, so the
 * two are checked together. Results are compared as compact JSON and refusals as whole messages,
 * so a change of wording fails here.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/events/emit_labels.h"
#include "cli/events/vocabulary.h"
#include "platform/json/writer.h"

namespace qm::events {
namespace {

TEST(SelectVocabulary, ExactWordsOnly) {
  // No word at all selects the agent vocabulary; a word that is given must match exactly, with no
  // trimming or case folding.
  EXPECT_EQ(select_vocabulary(std::nullopt).value(), Vocabulary::Agent);
  EXPECT_EQ(select_vocabulary("agent").value(), Vocabulary::Agent);
  EXPECT_EQ(select_vocabulary("open").value(), Vocabulary::Open);
  for (const char* bad : {"Agent", " open", "", "agent "}) {
    auto r = select_vocabulary(std::string(bad));
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), fmt::format("`{}` is not a profile this build links; choose one of: agent, open", bad));
  }
}

TEST(EmitVocabularyRules, SourceWordsAndIntegerLabels) {
  using AgentRules = EmitVocabulary<agent::Agent>;
  EXPECT_EQ(AgentRules::source_word("grove"), agent::Source::Grove);
  EXPECT_FALSE(AgentRules::source_word("Grove").has_value());
  EXPECT_FALSE(AgentRules::source_word("quillmere").has_value());
  EXPECT_TRUE(AgentRules::integer_label("round"));
  EXPECT_FALSE(AgentRules::integer_label("run_id"));
  // Keys are compared untrimmed, so a leading space makes a different key, whose value stays text.
  EXPECT_FALSE(AgentRules::integer_label(" round"));
  EXPECT_EQ(EmitVocabulary<envelope::OpenVocabulary>::source_word("").value(), "");
}

// Compact JSON shows the order of the labels and their types at once: a number stands bare, a text
// in quotes.
std::expected<std::string, std::string> agent_labels(std::vector<std::string> texts) {
  auto r = collect_labels(texts, "agent", &EmitVocabulary<agent::Agent>::integer_label);
  if (!r) return std::unexpected(r.error());
  return json::to_compact(json::Value(std::move(*r)));
}

TEST(CollectLabels, SplitsAtTheFirstEqualsSign) {
  // `node=b` replaces `a` but keeps the first place of `node`, ahead of ` node`, which is a
  // separate key.
  EXPECT_EQ(agent_labels({"a=b=c", "k=", "node=a", " node=x", "node=b"}).value(),
            R"({"a":"b=c","k":"","node":"b"," node":"x"})");
  EXPECT_EQ(agent_labels({"round=+5", "round=007"}).value(), R"({"round":7})");
  // This is 2^64 - 1, the largest value that fits; the next number up is among the refusals below.
  EXPECT_EQ(agent_labels({"round=18446744073709551615"}).value(), R"({"round":18446744073709551615})");
}

TEST(CollectLabels, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"k", "`--label k` is not `key=value`"},
      {"=v", "`--label =v` names no key"},
      {" =v", "`--label  =v` names no key"},
      {"round=-1", "`--label round=-1`: the agent profile's `round` label is an integer"},
      {"round=", "`--label round=`: the agent profile's `round` label is an integer"},
      {"round=1.5", "`--label round=1.5`: the agent profile's `round` label is an integer"},
      {"round= 1", "`--label round= 1`: the agent profile's `round` label is an integer"},
      {"round=+", "`--label round=+`: the agent profile's `round` label is an integer"},
      {"round=18446744073709551616",
       "`--label round=18446744073709551616`: the agent profile's `round` label is an integer"},
  };
  for (const auto& [text, message] : cases) {
    // The bad text stands between a good one and another bad one, so the message must be that of
    // the first refusal, not of the later `k`.
    auto r = agent_labels({"ok=1", text, "k"});
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), message);
  }
  // The open vocabulary keeps every value as text.
  auto open = collect_labels({"round=-1"}, "open", &EmitVocabulary<envelope::OpenVocabulary>::integer_label);
  // `round` is no integer label in the open vocabulary, so the `-1` that the agent one refuses is
  // kept as a string.
  EXPECT_EQ(json::to_compact(json::Value(open.value())), R"({"round":"-1"})");
}

}  // namespace
}  // namespace qm::events
