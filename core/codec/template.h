// Codec templates and ask mappings: JSON values whose strings hold
// placeholders (`{frame.a.b}`, `{reply.x}`; `{{` and `}}` stand for single
// braces) filled from the frame and the reply root, and mappings (objects
// with `from` and an optional `default`) that pick a value out of a reply.
// The checks run when a configuration is loaded; rendering and evaluating
// are pure functions that build new values.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"

namespace qm::codec {

struct Placeholder {
  enum class Root : unsigned char { Frame, Reply };
  Root root = Root::Frame;
  std::string path;  // keys joined by `.`, none empty

  friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

// The object path rule: not empty, and no key between dots is empty.
bool is_object_path(std::string_view path);

// The placeholders of a text template in text order, or the first fault.
std::expected<std::vector<Placeholder>, std::string> parse_template(std::string_view text);

// Checks every string of a template at any depth; `reply` placeholders only
// where `allow_reply`. Nothing, or the first message.
std::optional<std::string> check_template(const json::Value& value, bool allow_reply);

// Checks the mappings of an ask's `response`. Nothing, or the first message.
std::optional<std::string> check_mapping(const json::Value& value);

// The value at an object path (keys joined by `.`, exact keys, objects
// only), or nullptr.
const json::Value* frame_path_lookup(const json::Value& value, std::string_view path);

// What `reply` placeholders and mapping paths read: the answer's member
// `reply` when the answer is an object that has it, else the answer.
const json::Value& reply_root(const json::Value& answer);

// The template rendered against the frame and, for an ask's `response`
// only, the reply root (nullptr elsewhere).
std::expected<json::Value, std::string> render_template(const json::Value& value, const json::Value& frame,
                                                         const json::Value* reply_root);

// An ask's `response` evaluated against the frame and the reply root: a
// value, nothing (a mapping found no value and has no default), or a message.
std::expected<std::optional<json::Value>, std::string> apply_mapping(const json::Value& value,
                                                                     const json::Value& frame,
                                                                     const json::Value& reply_root);

}  // namespace qm::codec
