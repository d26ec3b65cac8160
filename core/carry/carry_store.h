// Listing a carry store: a file of messages kept for a receiver that is not
// running, a header line then one carried entry per line, each line ended by
// a line feed (a carriage return before it allowed). The store is read whole
// under a shared whole-file lock (waiting while a writer holds it) and never
// changed. Every malformed line (a torn last line, an empty line, a line that
// is not an entry) refuses the whole listing, naming the entry; failures are
// `SpoolError` values (NotA "a carry store", NotADocument, Io).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/schema/schema_id.h"
#include "core/spool/spool_error.h"
#include "platform/json/value.h"

namespace qm::carry {

struct CarriedEntry {
  std::string ts;  // as stored: YYYY-MM-DDTHH:MM:SS.mmmZ
  schema::SchemaId schema;
  json::Value message;
};

// Opens, locks (shared) and reads the store at `path`.
std::expected<std::vector<CarriedEntry>, spool::SpoolError> open_carry_store(const std::string& path);

// Reads the text of the store at `path`.
std::expected<std::vector<CarriedEntry>, spool::SpoolError> read_carry_store(const std::string& path,
                                                                             std::string_view text);

// Whether `ts` is UTC in RFC 3339 form with milliseconds, exactly
// YYYY-MM-DDTHH:MM:SS.mmmZ, naming a real day and time.
bool is_carry_timestamp(std::string_view ts);

}  // namespace qm::carry
