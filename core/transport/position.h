// The two opaque tokens a transport hands out: `Position`, where in a queue a
// record ends, and `Fingerprint`, a cheap change token of a queue.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/value.h"

namespace qm::transport {

// Only the transport that handed a position out interprets its token: the
// local kind's is a byte offset at a record boundary, the memory kind's a
// count of records.
class Position {
 public:
  constexpr Position() = default;
  static constexpr Position from_token(std::uint64_t token) { return Position(token); }
  constexpr std::uint64_t token() const { return token_; }
  friend constexpr bool operator==(Position, Position) = default;

  // "Position(42)".
  std::string debug() const;
  json::Value to_json() const { return json::Value(token_); }

 private:
  explicit constexpr Position(std::uint64_t token) : token_(token) {}
  std::uint64_t token_ = 0;
};

// Consumers only compare two fingerprints of one queue for equality.
class Fingerprint {
 public:
  Fingerprint() = default;
  explicit Fingerprint(std::vector<std::uint64_t> parts) : parts_(std::move(parts)) {}
  Fingerprint(std::initializer_list<std::uint64_t> parts) : parts_(parts) {}

  const std::vector<std::uint64_t>& parts() const { return parts_; }
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;

  // "Fingerprint([1, 20, 3])".
  std::string debug() const;
  json::Value to_json() const;

 private:
  std::vector<std::uint64_t> parts_;
};

}  // namespace qm::transport
