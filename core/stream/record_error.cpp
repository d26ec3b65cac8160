// Messages of recording failures.
#include "core/stream/record_error.h"

#include <fmt/core.h>

#include "core/stream/stream_file.h"

namespace qm::stream {

std::string record_failure_message(std::string_view kind, const RecordFailure& failure) {
  // Failing to open or lock names the file's path; a later failure names the stream instead.
  if (const auto* order = std::get_if<RecordOrderFailure>(&failure)) {
    return fmt::format("cannot order a {} event in {}: {}", kind, order->path, stream_error_text(order->error));
  }
  // The order case has returned, so this is the one alternative left for std::get.
  const auto& io = std::get<RecordIoFailure>(failure);
  return fmt::format("cannot record a {} event on stream {}: {}", kind, io.stream, stream_error_text(io.error));
}

}  // namespace qm::stream
