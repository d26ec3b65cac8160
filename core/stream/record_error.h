// The failure of recording one event: the envelope being recorded, its kind,
// and what went wrong.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/envelope/envelope.h"
#include "platform/fs/error.h"

namespace qm::stream {

// The stream file could not be opened or locked.
struct RecordOrderFailure {
  std::string path;
  fs::FsError error;
};

// Reading, repairing or appending to the locked stream file failed.
struct RecordIoFailure {
  std::string stream;
  fs::FsError error;
};

using RecordFailure = std::variant<RecordOrderFailure, RecordIoFailure>;

// "cannot order a {kind} event in {path}: {error}" or
// "cannot record a {kind} event on stream {stream}: {error}".
std::string record_failure_message(std::string_view kind, const RecordFailure& failure);

template <class V>
struct RecordError {
  envelope::Envelope<V> envelope;  // seq 0 when numbering had not happened
  std::string kind;
  RecordFailure failure;

  std::string message() const { return record_failure_message(kind, failure); }
};

}  // namespace qm::stream
