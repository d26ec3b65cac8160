// `MemoryTransport`, the transport kind `memory`: queues, cursors and
// documents of one opened transport inside the process, under one mutex with
// one condition variable. `MemoryExclusive` is the view of a section's body.
// A wait's deadline is read on the clock of the `Env` the store was made
// with, which must outlive it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/transport/config.h"
#include "core/transport/transport.h"
#include "platform/env/env.h"

namespace qm::transport {

// The one shared state of an opened memory transport; lives as long as the
// transport or any view made from it.
struct MemoryStore {
  explicit MemoryStore(Env& env) : env(env) {}

  Env& env;  // the clock of waits
  std::mutex mutex;
  std::condition_variable changed;  // every waiter of the store waits here
  std::atomic<std::uint64_t> sections{0};

  // Guarded by `mutex`:
  std::map<QueueName, std::vector<std::string>> queues;
  std::map<std::pair<QueueName, ConsumerName>, Position> cursors;
  std::map<DocumentName, std::string> documents;
  std::map<QueueName, std::uint64_t> change_counters;  // appends and commits
  std::map<QueueName, std::uint64_t> holders;          // queue -> section number
};

// Both objects in one: the transport itself is a caller outside every
// section (number 0, nothing held); a view is inside its section for the
// queues it holds.
class MemoryAccess : public Transport {
 public:
  Result<Position> append(const QueueName& queue, std::string_view record) override;
  Result<ReadBatch> read(const QueueName& queue, std::optional<Position> from, std::uint64_t limit) override;
  Result<std::optional<Position>> cursor(const QueueName& queue, const ConsumerName& consumer) override;
  Result<void> commit(const QueueName& queue, const ConsumerName& consumer, Position at) override;
  Result<void> exclusive(const QueueName& queue, ExclusiveBody body) override;
  Result<Fingerprint> fingerprint(const QueueName& queue) override;
  Result<Change> wait_for_change(const QueueName& queue, const Fingerprint& since,
                                 std::chrono::milliseconds timeout) override;
  Result<std::optional<std::string>> document(const QueueName& queue, const DocumentName& name) override;
  Result<void> replace_document(const QueueName& queue, const DocumentName& name, std::string_view bytes) override;

 protected:
  MemoryAccess(std::shared_ptr<MemoryStore> store, std::uint64_t section, std::set<QueueName> held)
      : store_(std::move(store)), section_(section), held_(std::move(held)) {}

 private:
  // Locks the store and waits until no other section holds `queue`.
  std::unique_lock<std::mutex> take_for_write(const QueueName& queue, std::uint64_t section);
  Result<void> run_section(const QueueName& queue, std::uint64_t section, std::set<QueueName> held,
                           ExclusiveBody body);

  std::shared_ptr<MemoryStore> store_;
  std::uint64_t section_;  // 0: outside every section
  std::set<QueueName> held_;
};

class MemoryTransport : public MemoryAccess {
 public:
  // Takes only `kind`; each opening has a fresh, empty store.
  static Result<SharedTransport> open(const TransportConfig& config, Env& env);
  explicit MemoryTransport(Env& env) : MemoryAccess(std::make_shared<MemoryStore>(env), 0, {}) {}
};

class MemoryExclusive : public MemoryAccess {
 public:
  MemoryExclusive(std::shared_ptr<MemoryStore> store, std::uint64_t section, std::set<QueueName> held)
      : MemoryAccess(std::move(store), section, std::move(held)) {}
};

}  // namespace qm::transport
