// `Agent`: the event vocabulary of the agent profile, the type argument of
// every envelope, filter and matcher the `agent` profile reads or writes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "agent/event/dimensions.h"
#include "agent/event/labels.h"
#include "agent/event/source.h"
#include "platform/json/value.h"

namespace qm::agent {

// Holds no data and only static members, so it is passed as a type and needs no object. Calls to
// free functions of the same name are written `agent::`, because inside the struct the bare name
// would find the member itself and recurse.
struct Agent {
  using Source = agent::Source;
  using Dimensions = agent::Dimensions;
  using Labels = agent::Labels;

  static constexpr std::string_view kName = "agent";

  static std::expected<Source, std::string> read_source(const json::Value& value) {
    return agent::read_source(value);
  }
  // `value` has a name and so counts as an lvalue; without the move it would not be passed on as
  // an rvalue.
  static std::expected<Labels, std::string> read_labels(json::Value&& value) {
    return agent::read_labels(std::move(value));
  }
  static std::expected<Dimensions, std::string> read_dimensions(std::span<json::Member* const> rest) {
    return agent::read_dimensions(rest);
  }

  // No escaping is done, so a source word must hold no quote, backslash or control character.
  static void write_source(std::string& out, Source source) {
    out.push_back('"');
    out.append(source_word(source));
    out.push_back('"');
  }
  static void write_dimensions(std::string& out, const Dimensions& d) { agent::write_dimensions(out, d); }
  static void write_labels(std::string& out, const Labels& labels) { agent::write_labels(out, labels); }

  static std::string_view source_text(Source source) { return source_word(source); }
  static std::uint32_t envelope_version(Source source) { return agent::envelope_version(source); }
  static json::Object dimension_view(const Dimensions& d) { return agent::dimension_view(d); }
  static json::Object label_view(const Labels& labels) { return agent::label_view(labels); }
};

}  // namespace qm::agent
