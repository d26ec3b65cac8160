// Debug and JSON forms of positions and fingerprints.
#include "core/transport/position.h"

#include <fmt/core.h>

namespace qm::transport {

std::string Position::debug() const { return fmt::format("Position({})", token_); }

std::string Fingerprint::debug() const {
  std::string out = "Fingerprint([";
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("{}", parts_[i]);
  }
  out += "])";
  return out;
}

json::Value Fingerprint::to_json() const {
  json::Array array;
  array.reserve(parts_.size());
  for (std::uint64_t part : parts_) array.emplace_back(part);
  return json::Value(std::move(array));
}

}  // namespace qm::transport
