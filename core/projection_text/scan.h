// Reading a projection document the program wrote from its text: checking
// that every byte is as the writer writes the values it reads as, and
// sealing the waiting records over their own bytes, without reading them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/projection_text/waiting.h"
#include "core/queue_format/seal.h"
#include "platform/json/value.h"

namespace qm::queue {

// A document whose every byte is as the writer writes it: the keys in their
// order, two-space indentation, strings escaped and numbers spelled as the
// JSON writer does, no key twice, and nothing the reader would refuse.
struct ScannedDocument {
  WaitingList waiting;      // each record as its text, sealed on the way; no document adopted yet
  std::string_view pending;                // the pending value's text ("null": none)
  std::uint64_t next_id = 0;
  std::optional<std::uint64_t> accounted;
  std::optional<Seal> seal;
};

// From this many bytes on, a document's records are hashed on a second
// thread while they are checked: below it, starting the thread costs about
// what it saves.
inline constexpr std::size_t kHashApartFrom = std::size_t{1} << 20;

// The parts of `document` when it is such a document; otherwise none, and the
// caller reads the values.
std::optional<ScannedDocument> scan_document(std::string_view document,
                                             std::size_t hash_apart_from = kHashApartFrom);

// Whether two values are the same to the last bit: kinds, number bits,
// string bytes, members in order.
bool same_value(const json::Value& a, const json::Value& b);

}  // namespace qm::queue
