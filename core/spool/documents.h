// The spool documents the offering side reads (`spool.json`, `closed.json`,
// `<id>.answer.json`), each read strictly by one rule: the whole file as
// UTF-8 (a missing file is absent, not an error; anything but a regular file
// is refused unread), JSON syntax, then `schema_version` before any other
// key, then the document's keys (every one required, no others). The offer
// document the offering side writes is rendered here too.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/schema/schema_id.h"
#include "core/spool/spool_error.h"
#include "platform/json/value.h"

namespace qm::spool {

// `spool.json`: the record type the receiver takes.
struct Declaration {
  std::uint32_t schema_version = kSchemaVersion;
  schema::SchemaId schema;
};

// `closed.json`: why the receiver closed its inbox.
struct ClosedRecord {
  std::uint32_t schema_version = kSchemaVersion;
  std::string reason;
};

// How the receiver answered an offer.
struct SpoolAnswer {
  enum class Kind { Disposition, Closed, Refused };
  Kind kind = Kind::Disposition;
  json::Value disposition;  // Disposition
  std::string reason;       // Closed, Refused
};

// `<id>.answer.json`.
struct AnswerDocument {
  std::uint32_t schema_version = kSchemaVersion;
  SpoolAnswer answer;
};

// Each reads the document at `path` (in the spool at `spool`, which errors
// name): none when the file does not exist.
std::expected<std::optional<Declaration>, SpoolError> read_declaration_file(const std::string& spool,
                                                                             const std::string& path);
std::expected<std::optional<ClosedRecord>, SpoolError> read_closed_file(const std::string& spool,
                                                                         const std::string& path);
std::expected<std::optional<AnswerDocument>, SpoolError> read_answer_file(const std::string& spool,
                                                                           const std::string& path);

// The offer: {"schema_version":1,"schema":...,"message":...} compact, with
// `schema` left out when the spool declares none.
std::string render_offer(const std::optional<schema::SchemaId>& schema, const json::Value& message);

}  // namespace qm::spool
