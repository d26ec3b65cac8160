// A queue's records as its operations handle them: numbering one
// (`record_with_id`), the flags they carry, and the abandoned flag of one id
// as the log's lines leave it. The lines themselves are in
// core/queue_format/log_line.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/log_scan/record_sieve.h"
#include "core/queue/error.h"
#include "core/queue_format/log_line.h"
#include "core/transport/names.h"
#include "platform/json/value.h"

namespace qm::queue {

// "null", "a boolean", "a number", "a string", "an array" or "an object".
std::string_view json_kind_word(const json::Value& value);

// The record as an object whose `id` is `id`: in place of an existing `id`,
// else as its first key. NotAnObject for any other value.
QueueResult<json::Value> record_with_id(const transport::QueueName& queue, json::Value record, std::uint64_t id);

// The record with `abandoned` taken out and, when `flag`, put back as true at
// the end; passed through the conversion (a refusal keeps the record as it
// was). A value that is not an object comes back unchanged.
json::Value set_abandoned_flag(const RecordConversion& conversion, json::Value record, bool flag);

// Whether the value is an object whose `key` holds the JSON value true.
bool is_flag_true(const json::Value& record, std::string_view key);

// The abandoned flag of the record with one id as a log's lines leave it,
// folded a line at a time: a `queued` or plain line of the id sets it to the
// record's own `abandoned` when that is a boolean and clears it otherwise,
// `abandoned` sets it, `attended` clears it, other lines leave it. Beside it,
// the record of the first `queued` or plain line of the id: the question's
// own record.
//
// A fold that begins at the log's start ends with both as the whole log
// leaves them. One that begins later knows the flag once it has met a
// `queued` or plain line of the id (that line sets it whatever came before),
// and the question's record too when no line before its beginning could be
// a record of the id.
struct AbandonedFold {
  explicit AbandonedFold(std::uint64_t id) : id(id), sieve_(id) {}
  // A fold that begins after the log's start; `clean_before`: no line
  // before the beginning is a record of the id.
  static AbandonedFold after_start(std::uint64_t id, bool clean_before);

  std::uint64_t id = 0;
  bool abandoned = false;
  std::optional<json::Value> question;
  bool from_start = true;
  bool clean_before = false;
  bool met_question = false;  // a `queued` or plain line of the id was folded

  // Lines that cannot be a record of the id (see RecordSieve) are passed
  // over without parsing.
  void fold(std::string_view line, const RecordConversion& conversion);
  bool flag_known() const { return from_start || met_question; }
  bool whole() const { return from_start || (clean_before && met_question); }

 private:
  RecordSieve sieve_;
};

}  // namespace qm::queue
