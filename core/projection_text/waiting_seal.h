// The seal's hashes of the records of a projection document's `waiting`
// array, taken over their pretty text as it stands (their compact text is
// that text less the white space outside strings), so that they can be taken
// apart from checking the text, and at the same time on a second thread.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/projection_text/waiting.h"

namespace qm::queue {

struct WaitingTextHashes {
  WaitingList::Hashes hashes;
  std::size_t count = 0;  // records
  std::size_t end = 0;    // the offset of the `]` that closes the array
};

// The hashes of the records from `from`, just after the array's `[`, in
// `document`. Right for a document the writer wrote (one `scan_document`
// takes); for any other, whatever it gives, or none. Gives none once
// `stop` is asked to stop. The hashes go into `room` (whatever room its
// lists have).
std::optional<WaitingTextHashes> hash_waiting_text(std::string_view document, std::size_t from,
                                                   std::stop_token stop = {}, WaitingTextHashes room = {});

}  // namespace qm::queue
