// The in-process store: every operation holds the mutex for its own step
// only; writers wait out sections held by others, and waiters for change sleep
// on the condition variable that appends, commits and section ends notify.
#include "core/transport/memory.h"

#include <algorithm>

#include "platform/clock/clock.h"

namespace qm::transport {

Result<SharedTransport> MemoryTransport::open(const TransportConfig& config, Env& env) {
  if (auto keys = refuse_extra_transport_keys(config); !keys) return std::unexpected(keys.error());
  if (config.dir) {
    return std::unexpected(
        TransportError::Open{config.kind.text(), "transport.dir is not a key the memory transport takes"});
  }
  return std::make_shared<MemoryTransport>(env);
}

namespace {

// The caller holds the mutex, so a waiter cannot miss the new count between its check and its
// sleep. All are woken because writers and waiters of every queue share the one condition
// variable, and a single wake-up could go to the wrong one.
void note_change(MemoryStore& store, const QueueName& queue) {
  ++store.change_counters[queue];
  store.changed.notify_all();
}

std::uint64_t record_count(const MemoryStore& store, const QueueName& queue) {
  auto it = store.queues.find(queue);
  return it == store.queues.end() ? 0 : it->second.size();
}

Fingerprint fingerprint_locked(const MemoryStore& store, const QueueName& queue) {
  auto it = store.change_counters.find(queue);
  return Fingerprint{it == store.change_counters.end() ? 0 : it->second};
}

}  // namespace

// With section 3 holding the queue, a caller numbered 3 passes while 0 or 4 sleeps. The lock is
// returned still held, so the check and the caller's write are one step. There is no timeout: a
// section's body that writes to its queue through the outer transport instead of its view waits
// for itself forever.
std::unique_lock<std::mutex> MemoryAccess::take_for_write(const QueueName& queue, std::uint64_t section) {
  std::unique_lock lock(store_->mutex);
  store_->changed.wait(lock, [&] {
    auto it = store_->holders.find(queue);
    return it == store_->holders.end() || (section != 0 && it->second == section);
  });
  return lock;
}

Result<Position> MemoryAccess::append(const QueueName& queue, std::string_view record) {
  if (auto checked = check_record(queue, record); !checked) return std::unexpected(checked.error());
  auto lock = take_for_write(queue, section_);
  auto& records = store_->queues[queue];
  records.emplace_back(record);
  note_change(*store_, queue);
  // A position counts the records up to and including its own: the first append returns 1, and
  // reading from 1 starts at the second record.
  return Position::from_token(records.size());
}

Result<ReadBatch> MemoryAccess::read(const QueueName& queue, std::optional<Position> from, std::uint64_t limit) {
  std::lock_guard lock(store_->mutex);
  std::uint64_t end = record_count(*store_, queue);
  std::uint64_t start = from ? from->token() : 0;
  // Tested before `end - start`, which is unsigned and would wrap. `from` is surely set here,
  // since without it `start` is 0.
  if (start > end) {
    return std::unexpected(TransportError::PastEnd{queue, from.value(), Position::from_token(end)});
  }
  ReadBatch batch;
  // With 3 records, `from` 1 and a limit of 5, n is min(5, 2) = 2: indexes 1 and 2 are returned
  // with positions 2 and 3.
  std::uint64_t n = std::min(limit, end - start);
  // A queue never appended to has no map entry, so returning here keeps the `find` below from
  // dereferencing the end iterator.
  if (n == 0) return batch;
  const auto& records = store_->queues.find(queue)->second;
  batch.records.reserve(n);
  for (std::uint64_t i = start; i < start + n; ++i) {
    batch.records.push_back(ReadRecord{records[i], Position::from_token(i + 1)});
  }
  return batch;
}

Result<std::optional<Position>> MemoryAccess::cursor(const QueueName& queue, const ConsumerName& consumer) {
  std::lock_guard lock(store_->mutex);
  auto it = store_->cursors.find({queue, consumer});
  // Never committed is an empty optional, distinct from a cursor committed at 0.
  if (it == store_->cursors.end()) return std::optional<Position>();
  return std::optional<Position>(it->second);
}

// The end is read under the same lock as the write. A position at the end or behind the current
// cursor is accepted, and committing the same position again still moves the fingerprint.
Result<void> MemoryAccess::commit(const QueueName& queue, const ConsumerName& consumer, Position at) {
  auto lock = take_for_write(queue, section_);
  std::uint64_t end = record_count(*store_, queue);
  if (at.token() > end) return std::unexpected(TransportError::PastEnd{queue, at, Position::from_token(end)});
  store_->cursors.insert_or_assign({queue, consumer}, at);
  note_change(*store_, queue);
  return {};
}

Result<void> MemoryAccess::exclusive(const QueueName& queue, ExclusiveBody body) {
  // Entering a queue already held would wait for this very section to end, so the body runs at
  // once and the outer call alone frees the queue.
  if (held_.contains(queue)) {
    MemoryExclusive view(store_, section_, held_);
    return body(view);
  }
  // A nested section over another queue keeps its number, so its view can write to both queues.
  // New numbers start at 1, as 0 means outside.
  std::uint64_t section = section_ != 0 ? section_ : store_->sections.fetch_add(1) + 1;
  // A copy, so that the outer view does not count the inner queue as held once that section has
  // ended.
  std::set<QueueName> held = held_;
  held.insert(queue);
  return run_section(queue, section, std::move(held), body);
}

Result<void> MemoryAccess::run_section(const QueueName& queue, std::uint64_t section, std::set<QueueName> held,
                                       ExclusiveBody body) {
  {
    // Entering waits until no section at all holds the queue, and wakes nobody.
    auto lock = take_for_write(queue, 0);
    // Still under the lock that found the queue free, so two sections cannot both enter. The lock
    // ends with this block because the body's own calls take the mutex.
    store_->holders[queue] = section;
  }
  // The result is kept until the queue is freed, so a body that returns an error frees it too;
  // what it wrote stays.
  Result<void> result = [&] {
    MemoryExclusive view(store_, section, std::move(held));
    return body(view);
  }();
  {
    std::lock_guard lock(store_->mutex);
    store_->holders.erase(queue);
  }
  // Lets blocked writers in. No counter moved, so waiters for change just check again and sleep
  // on.
  store_->changed.notify_all();
  return result;
}

Result<Fingerprint> MemoryAccess::fingerprint(const QueueName& queue) {
  std::lock_guard lock(store_->mutex);
  return fingerprint_locked(*store_, queue);
}

Result<Change> MemoryAccess::wait_for_change(const QueueName& queue, const Fingerprint& since,
                                             std::chrono::milliseconds timeout) {
  Env& env = store_->env;
  auto deadline = clock::deadline_after(env.monotonic_now(), timeout);
  std::unique_lock lock(store_->mutex);
  // Set after a full-length sleep, but acted on only after one more comparison, so a change that
  // arrives with the timeout is still reported as `Moved`.
  bool slept_out = false;
  for (;;) {
    Fingerprint now = fingerprint_locked(*store_, queue);
    if (since != now) return Change{Change::Moved, std::move(now)};
    if (!deadline) {
      // The hour only bounds one sleep; without a deadline just a change ends the loop.
      store_->changed.wait_for(lock, std::chrono::seconds(3600));
      continue;
    }
    // The deadline is the seam's; the condition variable sleeps for the time
    // left on that clock, and a sleep that ran its whole length ends the
    // wait too (a clock that stands still in a test would never get there).
    auto left = *deadline - env.monotonic_now();
    if (slept_out || left <= clock::Monotonic::duration::zero()) return Change{Change::Unchanged, std::move(now)};
    slept_out = store_->changed.wait_for(lock, left) == std::cv_status::timeout;
  }
}

Result<std::optional<std::string>> MemoryAccess::document(const QueueName&, const DocumentName& name) {
  std::lock_guard lock(store_->mutex);
  auto it = store_->documents.find(name);
  if (it == store_->documents.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> MemoryAccess::replace_document(const QueueName& queue, const DocumentName& name,
                                            std::string_view bytes) {
  // `queue` decides only whose section to wait for: documents are keyed by name alone, and
  // replacing one moves no fingerprint.
  auto lock = take_for_write(queue, section_);
  store_->documents.insert_or_assign(name, std::string(bytes));
  return {};
}

}  // namespace qm::transport

