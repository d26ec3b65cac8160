// Passing over the lines of a queue's log that cannot be a record of one id
// (with one event, when given) as the queue reads its lines, through its
// record conversion. Under the identity conversion a line reads as what its
// bytes say, so a line whose bytes hold no spelling of the id, or of the
// event's word, is no such record and need not be parsed. Any other
// conversion may give a record another id than its line holds, so under it
// every line may be one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/log_scan/sieve.h"
#include "core/queue_format/log_line.h"

namespace qm::queue {

class RecordSieve {
 public:
  explicit RecordSieve(std::uint64_t id) : id_(id) {}
  RecordSieve(std::uint64_t id, QueueEvent event) : id_(id), word_(std::in_place, event_word(event)) {}

  bool may_hold(std::string_view line, const RecordConversion& conversion) const {
    if (!conversion.is_identity()) return true;
    return id_.may_hold(line) && (!word_ || word_->may_hold(line));
  }

 private:
  UnsignedSieve id_;
  std::optional<StringSieve> word_;
};

}  // namespace qm::queue
