// Reading a validator's `when`, and the check of a validator entry.
#include "core/config/validator_config.h"

#include <fmt/format.h>

namespace qm::config {

// The first fault wins, so an entry with both faults reports only the command. Only the first word
// of an argv is tested for being empty; later words may be empty, and `on`, `when` and `cache.dir`
// are not looked at here.
std::expected<ValidatorSettings, std::string> check_validator_config(const ValidatorConfig& config,
                                                                     std::size_t index) {
  if (config.command.empty() || config.command.front().empty())
    return std::unexpected(fmt::format("validators[{}].command: a command validator names no command; give its argv, "
                                       "the program first",
                                       index));
  // An entry without a cache skips this test. `empty()` has to come before `front()`, which is
  // undefined on an empty vector.
  if (config.cache && (config.cache->bar_fingerprint.empty() || config.cache->bar_fingerprint.front().empty()))
    return std::unexpected(
        fmt::format("validators[{}].cache.bar_fingerprint: a pass cache names no bar fingerprint command; give the "
                    "argv whose output fingerprints the bar, so a moved bar invalidates what was passed under the "
                    "old one",
                    index));
  return ValidatorSettings{config.command, config.cache};
}

}  // namespace qm::config

namespace qm::record {

// The value is read whole first, because its form is chosen by whether it is an object with the
// key `carries`.
Result<config::When> Traits<config::When>::read(const Node& node) {
  Result<json::Value> value = Traits<json::Value>::read(node);
  if (!value) return std::unexpected(std::move(value.error()));
  if (const json::Object* object = value->if_object(); object && object->contains("carries")) {
    // Collects the extra keys for the refusal: `carries` beside `x` and `y` gives "x and y".
    std::string others;
    for (const json::Member& m : *object) {
      if (m.key == "carries") continue;
      if (!others.empty()) others += " and ";
      others += m.key;
    }
    if (!others.empty())
      return std::unexpected(node.custom(fmt::format("`carries` stands alone in a `when`, and this also names {}", others)));
    // `find` has a member to return here, since the branch was entered on `contains("carries")`.
    const json::String* text = object->find("carries")->if_string();
    if (!text) return std::unexpected(node.custom("`carries` names a field path"));
    auto path = predicate::FieldPath::parse(*text);
    if (!path) return std::unexpected(node.custom(path.error().message()));
    return config::When{config::When::Carries{std::move(*path)}};
  }
  // Values that are not objects come here too, so the predicate reader is what refuses them.
  auto wire = predicate::predicate_wire_from_value(*value);
  if (!wire) return std::unexpected(node.custom(std::move(wire.error().reason)));
  auto parsed = predicate::parse_predicate(std::move(*wire));
  if (!parsed) return std::unexpected(node.custom(std::move(parsed.error())));
  return config::When{config::When::Predicate{std::move(*parsed)}};
}

}  // namespace qm::record
