// `LocalTransport`, the transport kind `local`: every queue, cursor and
// document is a plain file in one directory, so processes on one machine share
// a bus through the file system. `LocalExclusive` is the view an exclusive
// section's body works through. Both reach the clock (the time stamp of a torn
// tail's repair, the deadline and sleeps of a wait) only through the `Env`
// they are given, which must outlive them.
#pragma once

#include <set>
#include <string>

#include "core/transport/config.h"
#include "core/transport/transport.h"
#include "platform/env/env.h"
#include "platform/fs/file.h"

namespace qm::transport {

// What both local objects do alike; they differ in `append` and `exclusive`.
class LocalBase : public Transport {
 public:
  const std::string& dir() const { return dir_; }
  Env& env() const { return env_; }
  // The longest file name the directory's file system takes, in bytes.
  std::optional<std::size_t> name_limit() const { return name_limit_; }

  Result<ReadBatch> read(const QueueName& queue, std::optional<Position> from, std::uint64_t limit) override;
  Result<std::optional<Position>> cursor(const QueueName& queue, const ConsumerName& consumer) override;
  Result<void> commit(const QueueName& queue, const ConsumerName& consumer, Position at) override;
  Result<Fingerprint> fingerprint(const QueueName& queue) override;
  Result<Change> wait_for_change(const QueueName& queue, const Fingerprint& since,
                                 std::chrono::milliseconds timeout) override;
  Result<std::optional<std::string>> document(const QueueName& queue, const DocumentName& name) override;
  Result<void> replace_document(const QueueName& queue, const DocumentName& name, std::string_view bytes) override;
  // Counted in the log's bytes, no record copied out.
  Result<std::uint64_t> count_records(const QueueName& queue) override;
  // Out of one reused buffer, no record copied out.
  Result<void> visit_records(const QueueName& queue, std::optional<Position> from, std::uint64_t batch,
                             RecordVisitor visit) override;
  // A visit opens the log for itself, or, within `at_one_moment`, reads the
  // log the moment holds open, as other visits may at once (reads at an
  // offset, which threads may share); it changes nothing another call uses.
  bool visits_side_by_side() const override { return true; }
  // For a log of local::kHalvesAt bytes or more: the first line start after
  // its middle byte.
  Result<std::optional<Position>> halfway_boundary(const QueueName& queue) override;
  // Reads of the queue's log, but for those under its lock, read the file one
  // look found, kept open, so that a log renamed over it meanwhile is not
  // read, and no further than that look found whole lines. A log cut under
  // that point (outside the writers' rule) reads as far as it now holds,
  // with no torn record.
  Result<void> at_one_moment(const QueueName& queue, FunctionRef<Result<void>()> body) override;

 protected:
  LocalBase(std::string dir, Env& env, std::optional<std::size_t> name_limit)
      : dir_(std::move(dir)), env_(env), name_limit_(name_limit) {}

  // Refuses a queue, or a consumer of it, whose files would have names longer
  // than the directory's file system takes, before any of them is made.
  Result<void> check_names_fit(const QueueName& queue,
                               const ConsumerName& consumer = ConsumerName::DEFAULT) const;

  // Whether this object is a section's view holding the queue's lock.
  virtual bool holds(const QueueName&) const { return false; }

  // How many records lie before a boundary of a held queue's log, remembered
  // by a section's view from a cursor or commit: while the section is open
  // no other writer appends, and none ever changes a log below a boundary,
  // so a later commit counts on from there rather than from the start.
  struct CountedPrefix {
    QueueName queue;
    std::uint64_t end = 0;
    std::uint64_t records = 0;
    std::uint64_t device = 0;  // of the log counted, so that a log replaced
    std::uint64_t inode = 0;   // meanwhile is counted again
  };
  std::optional<CountedPrefix> counted_;

  // The log `at_one_moment` looked at, which the reads of its queue read
  // while its body runs, and the settled point it gives them.
  struct Moment {
    QueueName queue;
    std::uint64_t settled = 0;
    fs::File log;
  };
  std::optional<Moment> moment_;

  // The log a read of `queue` goes through: the moment's, to its settled
  // point, or the log as it is now, opened for the read, to its end by looks.
  // With `at`, checked to lie within it on a record boundary (PastEnd,
  // NotABoundary otherwise). No file when there is no log, which reads as
  // empty.
  struct LogToRead {
    std::optional<fs::File> opened;
    const fs::File* moment = nullptr;
    std::optional<std::uint64_t> until;
    std::uint64_t size = 0;  // when `at` was checked
    const fs::File* file() const { return opened ? &*opened : moment; }
  };
  Result<LogToRead> log_to_read(const QueueName& queue, std::optional<Position> at) const;

 private:
  std::string dir_;
  Env& env_;
  std::optional<std::size_t> name_limit_;  // in bytes; none when the file system sets none
};

class LocalTransport : public LocalBase {
 public:
  // Takes only `kind` and `dir`; creates the directory and its parents.
  static Result<SharedTransport> open(const TransportConfig& config, Env& env);
  // The directory should exist, for the longest file name it takes is read now.
  LocalTransport(std::string dir, Env& env);

  // Under the queue's lock file, for this one append.
  Result<Position> append(const QueueName& queue, std::string_view record) override;
  // Takes the queue's lock, repairs its torn tail and runs the body with a view.
  Result<void> exclusive(const QueueName& queue, ExclusiveBody body) override;
};

class LocalExclusive : public LocalBase {
 public:
  LocalExclusive(const LocalBase& outer, std::set<QueueName> held)
      : LocalBase(outer.dir(), outer.env(), outer.name_limit()), held_(std::move(held)) {}

  const std::set<QueueName>& held() const { return held_; }
  bool holds(const QueueName& queue) const override { return held_.contains(queue); }

  // Without a lock on a held queue; under that queue's lock on any other.
  Result<Position> append(const QueueName& queue, std::string_view record) override;
  // At once on a held queue; a nested section (no repair) on any other.
  Result<void> exclusive(const QueueName& queue, ExclusiveBody body) override;

 private:
  std::set<QueueName> held_;  // the locks belong to the exclusive calls that took them
};

}  // namespace qm::transport
