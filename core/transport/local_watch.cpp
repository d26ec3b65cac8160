// Fingerprints of local queues and the polling wait for a change.
#include <algorithm>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "core/transport/wait.h"
#include "platform/fs/metadata.h"

namespace qm::transport {

using namespace local;

namespace {

// [0] for a file whose metadata cannot be read; else [1, length, seconds,
// nanoseconds] of its modification time (0 and 0 before 1970).
void append_file_part(std::vector<std::uint64_t>& parts, const std::string& path) {
  auto meta = fs::metadata(path);
  if (!meta) {
    parts.push_back(0);
    return;
  }
  // The parts are unsigned, so casting a negative time would wrap round to a huge number.
  bool after_epoch = meta->modified_seconds >= 0;
  parts.push_back(1);
  parts.push_back(meta->size);
  parts.push_back(after_epoch ? static_cast<std::uint64_t>(meta->modified_seconds) : 0);
  parts.push_back(after_epoch ? meta->modified_nanos : 0);
}

}  // namespace

// A log whose metadata cannot be read adds a 0 and is no error, while a directory that cannot be
// listed fails the call. With no cursor files, a log of 120 bytes modified at 50 s and 7 ns gives
// [1, 120, 50, 7].
Result<Fingerprint> LocalBase::fingerprint(const QueueName& queue) {
  std::vector<std::uint64_t> parts;
  append_file_part(parts, log_path(dir(), queue));
  auto entries = fs::list_directory(dir());
  if (!entries) return std::unexpected(TransportError::from(entries.error()));
  std::string prefix = queue.text() + "-cursor.";
  std::vector<std::string> cursors;
  for (auto& entry : *entries) {
    if (entry.name.starts_with(prefix) && entry.name.ends_with(".json")) cursors.push_back(std::move(entry.name));
  }
  // The listing may come in another order next time, and the same files must still give an equal
  // fingerprint.
  std::sort(cursors.begin(), cursors.end());
  for (const std::string& name : cursors) append_file_part(parts, fs::join(dir(), name));
  return Fingerprint(std::move(parts));
}

Result<Change> LocalBase::wait_for_change(const QueueName& queue, const Fingerprint& since,
                                          std::chrono::milliseconds timeout) {
  // `since` compares meaningfully only if it came from `fingerprint` of the same queue.
  return poll_for_change(env(), since, timeout, [&] { return fingerprint(queue); });
}

}  // namespace qm::transport
