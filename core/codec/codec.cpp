// check_codec_config: select, frames, bindings, conditions, then each
// action's templates in the order the action lists them.
#include "core/codec/codec.h"

#include <fmt/format.h>

#include "core/codec/template.h"

namespace qm::codec {

namespace {

// A template fault behind the binding's prefix.
std::optional<std::string> prefixed(const std::string& prefix, std::optional<std::string> fault) {
  // Passing an absent fault through unchanged lets callers wrap a check and return or test the
  // result directly.
  if (!fault) return std::nullopt;
  return fmt::format("{}: {}", prefix, *fault);
}

// Wraps plain text as a JSON string so that text fields go through the same `check_template` as
// JSON templates.
json::Value text_value(const TextTemplate& t) { return json::Value(t.text); }

std::optional<std::string> check_action(const std::string& p, const AnswerAction& a) {
  return prefixed(p, check_template(a.response, false));
}

std::optional<std::string> check_action(const std::string& p, const RefuseAction& a) {
  return prefixed(p, check_template(text_value(a.message), false));
}

std::optional<std::string> check_action(const std::string& p, const RaiseAction& a) {
  if (auto fault = prefixed(p, check_template(a.record, false))) return fault;
  // Equal answers mean both fields are set or neither is, and both cases are faults. Past this
  // point exactly one is set, which is what makes the dereference of `a.fail` below valid.
  if (a.response.has_value() == a.fail.has_value())
    return fmt::format("{}: raise takes exactly one of `response` and `fail`", p);
  if (a.response) return prefixed(p, check_template(*a.response, false));
  return prefixed(p, check_template(text_value(*a.fail), false));
}

// Only an ask's response is checked with the flag set to true, and it alone is also checked as a
// mapping. That check runs last, so a fault in `unanswered` is reported before a mapping fault,
// whose prefix reads like "codecs.shop.frames.order.bindings[2].response".
std::optional<std::string> check_action(const std::string& p, const AskAction& a) {
  if (auto fault = prefixed(p, check_template(a.record, false))) return fault;
  if (auto fault = prefixed(p, check_template(a.response, true))) return fault;
  if (auto fault = prefixed(p, check_template(a.unanswered, false))) return fault;
  return prefixed(p + ".response", check_mapping(a.response));
}

std::optional<std::string> check_binding(const std::string& p, const Binding& binding) {
  if (binding.when) {
    if (!is_object_path(binding.when->field)) return fmt::format("{}.when.field is not a dot-separated object path", p);
    // Strings, numbers, booleans and null may be compared with; arrays and objects may not.
    if (binding.when->equals.is_array() || binding.when->equals.is_object())
      return fmt::format("{}.when.equals is not a JSON scalar", p);
  }
  // The overload is chosen by the action's type, so a new action type without its own
  // `check_action` does not compile.
  return std::visit([&](const auto& action) { return check_action(p, action); }, binding.action);
}

}  // namespace

std::optional<std::string> check_codec_config(const CodecName& name, const CodecConfig& config) {
  const std::string& codec = name.text();
  if (!is_object_path(config.select)) return fmt::format("codecs.{}.select is not a dot-separated object path", codec);
  if (config.frames.empty()) return fmt::format("codecs.{}.frames is empty", codec);
  for (const auto& [entry, frame] : config.frames) {
    if (frame.bindings.empty()) return fmt::format("codecs.{}.frames.{}.bindings is empty", codec, entry);
    for (std::size_t i = 0; i < frame.bindings.size(); ++i) {
      // The index counts from 0, so `bindings[2]` in a message is the third binding of that frame.
      std::string prefix = fmt::format("codecs.{}.frames.{}.bindings[{}]", codec, entry, i);
      if (auto fault = check_binding(prefix, frame.bindings[i])) return fault;
    }
  }
  return std::nullopt;
}

// The constructor is private, so a block can become a `Codec` only through this check. The check
// must run before the moves, which would leave it nothing to read.
std::expected<Codec, std::string> Codec::create(CodecName name, CodecConfig config) {
  if (auto fault = check_codec_config(name, config)) return std::unexpected(std::move(*fault));
  return Codec(std::move(name), std::move(config));
}

}  // namespace qm::codec
