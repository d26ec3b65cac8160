// The `codecs.<name>` block of the configuration as typed records: the codec
// (`CodecConfig`), its frame entries (`FrameConfig`), their bindings
// (`Binding`: an optional `FieldEquals` condition and one `BindingAction`),
// with the readers that map YAML onto them, and the key sets the loading's
// pre-check holds codec blocks and bindings to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/codec/names.h"
#include "core/schema/schema_id.h"
#include "core/schema/schema_id_traits.h"
#include "core/transport/names.h"
#include "core/transport/schema.h"
#include "platform/json/value.h"
#include "platform/record/describe.h"

namespace qm::codec {

// A text template (`message`, `fail`): only a string is text here; a YAML
// number or boolean must be quoted to be one.
struct TextTemplate {
  std::string text;
  friend bool operator==(const TextTemplate&, const TextTemplate&) = default;
};

// `reply_window_seconds`: a whole number of seconds, never 0.
struct PositiveSeconds {
  std::uint64_t value = 1;
  friend bool operator==(const PositiveSeconds&, const PositiveSeconds&) = default;
};

// The condition of a binding: the frame's value at `field` equals `equals`.
struct FieldEquals {
  std::string field;   // an object path, checked by check_codec_config
  json::Value equals;  // a scalar, checked by check_codec_config
};

struct AnswerAction {
  json::Value response;  // a YAML null is a present JSON null
};

struct RefuseAction {
  TextTemplate message;
};

struct RaiseAction {
  json::Value record;
  std::optional<json::Value> response;  // a YAML null is none
  std::optional<TextTemplate> fail;
};

struct AskAction {
  json::Value record;
  bool blocking = false;
  json::Value response;  // may hold `reply` placeholders and mappings
  json::Value unanswered;
};

// In the order of the `do` words: answer, refuse, raise, ask.
using BindingAction = std::variant<AnswerAction, RefuseAction, RaiseAction, AskAction>;

// The `do` words, in the order of BindingAction's alternatives.
inline constexpr std::string_view kActionWords[] = {"answer", "refuse", "raise", "ask"};

struct Binding {
  std::optional<FieldEquals> when;
  BindingAction action;
};

struct FrameConfig {
  schema::SchemaId schema;
  std::vector<Binding> bindings;
};

struct CodecConfig {
  std::optional<transport::QueueName> queue;
  std::optional<PositiveSeconds> reply_window_seconds;
  std::optional<EnvVarName> session_env;
  std::optional<EnvVarName> asker_env;
  std::optional<EnvVarName> about_env;
  std::string select;
  std::map<std::string, FrameConfig> frames;  // by entry name, byte order
};

// The seven keys of a codec block, in declaration order.
std::span<const std::string_view> codec_block_keys();

// The keys a binding may hold, chosen by the value of its `do` key: a text
// naming an action allows `when`, `do` and the action's keys; anything else
// (none, not a text, another word) allows `when` and `do` alone.
std::span<const std::string_view> binding_keys(const json::Value* do_value);

inline auto describe(record::Tag<FieldEquals>) {
  using namespace record;
  return record_type<FieldEquals>(
      "FieldEquals", "The condition of a binding: the frame's value at `field` equals `equals`.",
      field("field", &FieldEquals::field, "Object path into the frame, keys joined by `.`."),
      field("equals", &FieldEquals::equals, "The JSON scalar the value must equal."));
}

inline auto describe(record::Tag<AnswerAction>) {
  using namespace record;
  return record_type<AnswerAction>("AnswerAction", "Answer the frame.",
                                   field("response", &AnswerAction::response, "Template of the answer line."));
}

inline auto describe(record::Tag<RefuseAction>) {
  using namespace record;
  return record_type<RefuseAction>("RefuseAction", "Refuse the frame and end the session.",
                                   field("message", &RefuseAction::message, "Text template of the refusal."));
}

inline auto describe(record::Tag<RaiseAction>) {
  using namespace record;
  return record_type<RaiseAction>(
      "RaiseAction", "Append a record to the queue, then answer or fail.",
      field("record", &RaiseAction::record, "Template of the appended record."),
      field("response", &RaiseAction::response, "Template of the answer line after the append."),
      field("fail", &RaiseAction::fail, "Text template of the failure that ends the session after the append."));
}

inline auto describe(record::Tag<AskAction>) {
  using namespace record;
  return record_type<AskAction>(
      "AskAction", "Ask a question on the queue and answer from its reply.",
      field("record", &AskAction::record, "Template of the question."),
      defaulted("blocking", &AskAction::blocking, "Whether the question is asked as blocking.", false),
      field("response", &AskAction::response, "Template of the answer line, built from the reply."),
      field("unanswered", &AskAction::unanswered, "Template of the answer line when no usable reply comes."));
}

inline auto describe(record::Tag<FrameConfig>) {
  using namespace record;
  return record_type<FrameConfig>(
      "FrameConfig", "One frame entry: its record type and its bindings, tried in order.",
      field("schema", &FrameConfig::schema, "The schema every frame of this entry must validate against."),
      field("bindings", &FrameConfig::bindings, "The bindings, in their written order."));
}

inline auto describe(record::Tag<CodecConfig>) {
  using namespace record;
  return record_type<CodecConfig>(
      "CodecConfig", "How a `serve --codec` session reads frames and acts on one queue.",
      field("queue", &CodecConfig::queue, "The queue this codec serves."),
      field("reply_window_seconds", &CodecConfig::reply_window_seconds,
            "Seconds an `ask` waits for its reply; 30 when unset."),
      field("session_env", &CodecConfig::session_env,
            "Variable whose value bounds the session in seconds when `--session-seconds` is not given."),
      field("asker_env", &CodecConfig::asker_env, "Variable whose value names the asker when `--asker` is not given."),
      field("about_env", &CodecConfig::about_env, "Variable whose value is the `about` of the questions asked."),
      field("select", &CodecConfig::select, "Object path of the frame field that names the frame's entry."),
      field("frames", &CodecConfig::frames, "The frame entries, by entry name."));
}

}  // namespace qm::codec

namespace qm::record {

template <>
struct Traits<codec::TextTemplate> {
  static Result<codec::TextTemplate> read(const Node& node);
  static json::Value write(const codec::TextTemplate& t) { return json::Value(t.text); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};

template <>
struct Traits<codec::PositiveSeconds> {
  static Result<codec::PositiveSeconds> read(const Node& node);
  static json::Value write(const codec::PositiveSeconds& n) { return json::Value(static_cast<unsigned long long>(n.value)); }
  static json::Value schema(SchemaGen&) {
    return json::Object{{"type", "integer"}, {"format", "uint64"}, {"minimum", 1}};
  }
};

// A binding is one flat mapping: `when`, `do` and the chosen action's keys.
template <>
struct Traits<codec::Binding> {
  static Result<codec::Binding> read(const Node& node);
};

}  // namespace qm::record
