#include "core/spool/spool.h"

#include <atomic>

#include <fmt/format.h>

#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/replace.h"

namespace qm::spool {
namespace {

constexpr std::string_view kSpool = "a spool";

std::atomic<std::uint64_t> offer_counter{0};

bool exists(const std::string& path) { return fs::metadata(path).has_value(); }

enum class Probe { Bound, Gone, Unknown };

// Whether the receiver still holds its lock. The probe opens the lock file
// read-only (a lock needs no write access), never creates it, and holds the
// lock only for the instant of the try.
Probe probe_receiver(const std::string& spool) {
  auto lock = fs::File::open(fs::join(spool, "receiver.lock"), fs::OpenOptions::reading_regular());
  if (!lock) return Probe::Gone;
  auto granted = lock->try_lock(fs::LockMode::Exclusive);
  lock->close();
  if (!granted) return Probe::Unknown;
  return *granted ? Probe::Gone : Probe::Bound;
}

// The offer is taken and its receiver gone (or never found): one last look
// for an answer, then the inbox, then the taken file is cleared away.
std::expected<Answered, DeliverError> final_check(const std::string& spool, const std::string& taken,
                                                  const std::string& answer) {
  auto answered = read_answer_document(spool, answer);
  if (!answered) return std::unexpected(std::move(answered.error()));
  if (*answered) return Answered{std::move(**answered), answer};
  auto closed = read_closed_record(spool);
  if (!closed) return std::unexpected(DeliverError::from(std::move(closed.error())));
  (void)fs::remove_file(taken);
  if (*closed) return std::unexpected(DeliverError::inbox_closed(std::move(**closed)));
  return std::unexpected(DeliverError::from(SpoolError::receiver_gone(spool, taken)));
}

// A type `known` does not hold passes unchecked; a message that gets no
// verdict (too deep to judge) does not.
std::expected<void, NotTheDeclaredType> check_declared_type(const schema::SchemaId& schema, const json::Value& message,
                                                            const schema::SchemaRegistry& known) {
  auto verdict = known.validate(schema, message);
  if (!verdict) {
    if (verdict.error().kind == schema::RegistryError::Kind::Unknown) return {};
    return std::unexpected(NotTheDeclaredType{schema, verdict.error().message()});
  }
  if (*verdict) return std::unexpected(NotTheDeclaredType{schema, (*verdict)->message()});
  return {};
}

}  // namespace

std::expected<void, SpoolError> open_spool(const std::string& spool) {
  auto meta = fs::metadata(spool);
  if (meta && meta->is_directory) return {};
  if (meta) return std::unexpected(SpoolError::not_a(spool, std::string(kSpool), "it is not a directory"));
  if (meta.error().not_found() || meta.error().code == ENOTDIR)
    return std::unexpected(SpoolError::not_a(spool, std::string(kSpool), "nothing is there"));
  return std::unexpected(SpoolError::io(meta.error()));
}

std::expected<std::optional<Declaration>, SpoolError> read_spool_declaration(const std::string& spool) {
  if (auto open = open_spool(spool); !open) return std::unexpected(std::move(open.error()));
  return read_declaration_file(spool, fs::join(spool, "spool.json"));
}

std::expected<std::optional<std::string>, SpoolError> read_closed_record(const std::string& spool) {
  auto record = read_closed_file(spool, fs::join(spool, "closed.json"));
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*record)->reason));
}

std::string make_offer_id(Env& env) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(env.now().time_since_epoch()).count();
  const std::uint64_t nanos = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
  const std::uint64_t counter = offer_counter.fetch_add(1);
  return fmt::format("{:039}-{}-{:020}", nanos, fs::process_id(), counter);
}

std::expected<std::optional<json::Value>, DeliverError> read_answer_document(const std::string& spool,
                                                                             const std::string& answer_path) {
  auto document = read_answer_file(spool, answer_path);
  if (!document) return std::unexpected(DeliverError::from(std::move(document.error())));
  if (!*document) return std::optional<json::Value>();
  (void)fs::remove_file(answer_path);
  SpoolAnswer& answer = (*document)->answer;
  switch (answer.kind) {
    case SpoolAnswer::Kind::Disposition:
      return std::optional<json::Value>(std::move(answer.disposition));
    case SpoolAnswer::Kind::Closed:
      return std::unexpected(DeliverError::inbox_closed(std::move(answer.reason)));
    case SpoolAnswer::Kind::Refused:
      return std::unexpected(DeliverError::from(SpoolError::refused(spool, std::move(answer.reason))));
  }
  return std::optional<json::Value>();
}

std::expected<bool, SpoolError> withdraw_offer(const std::string& spool, const std::string& id) {
  const std::string offer = fs::join(spool, id + ".offer.json");
  const std::string withdrawn = fs::join(spool, id + ".withdrawn");
  auto renamed = fs::rename(offer, withdrawn);
  if (renamed) {
    (void)fs::remove_file(withdrawn);
    return true;
  }
  // A missing source is the receiver's rename having won.
  if (renamed.error().not_found()) return false;
  // The offer cannot be moved (something stands at the withdrawn name), so it
  // is removed instead: the removal races the receiver's rename as the rename
  // does, and whichever comes first owns the offer.
  auto removed = fs::remove_file(offer);
  if (removed) return true;
  if (removed.error().not_found()) return false;
  // Only a look that finds no offer tells that the receiver took it; one that
  // cannot look (the spool's permissions changed) cannot tell.
  if (auto look = fs::metadata(offer); !look && look.error().not_found()) return false;
  // Neither moved nor removed, it is still there for a receiver to take (or
  // may be), and would fail the same way at every retry.
  return std::unexpected(SpoolError::offer_stays(spool, removed.error()));
}

std::expected<Answered, DeliverError> offer_to_spool(Env& env, const std::string& spool,
                                                     const std::optional<schema::SchemaId>& schema,
                                                     const json::Value& message, std::chrono::nanoseconds wait) {
  if (auto open = open_spool(spool); !open) return std::unexpected(DeliverError::from(std::move(open.error())));
  auto closed = read_closed_record(spool);
  if (!closed) return std::unexpected(DeliverError::from(std::move(closed.error())));
  if (*closed) return std::unexpected(DeliverError::inbox_closed(std::move(**closed)));

  const std::string id = make_offer_id(env);
  const std::string offer = fs::join(spool, id + ".offer.json");
  const std::string taken = fs::join(spool, id + ".taken.json");
  const std::string answer = fs::join(spool, id + ".answer.json");

  // Staged under a name no one else uses (created exclusively, never through
  // a link) and renamed into place whole, so a receiver never sees half an offer.
  if (auto written = fs::replace_file(offer, offer + ".staging", render_offer(schema, message)); !written)
    return std::unexpected(DeliverError::from(SpoolError::io(written.error())));

  const auto started = env.monotonic_now();
  for (;;) {
    auto answered = read_answer_document(spool, answer);
    if (!answered) return std::unexpected(std::move(answered.error()));
    if (*answered) return Answered{std::move(**answered), answer};

    if (exists(offer)) {
      auto now_closed = read_closed_record(spool);
      if (!now_closed) return std::unexpected(DeliverError::from(std::move(now_closed.error())));
      if (!*now_closed && env.monotonic_now() - started < wait) {
        env.sleep_for(kPollInterval);
        continue;
      }
      auto withdrawn = withdraw_offer(spool, id);
      if (!withdrawn) return std::unexpected(DeliverError::from(std::move(withdrawn.error())));
      if (!*withdrawn) continue;  // taken meanwhile
      if (*now_closed) return std::unexpected(DeliverError::inbox_closed(std::move(**now_closed)));
      return std::unexpected(DeliverError::from(SpoolError::withdrawn(spool, wait)));
    }

    if (exists(taken)) {
      const Probe probe = probe_receiver(spool);
      if (probe != Probe::Gone) {
        env.sleep_for(kPollInterval);
        continue;
      }
    }
    return final_check(spool, taken, answer);
  }
}

std::expected<json::Value, DeliverFailure> deliver(Env& env, const std::string& spool, const json::Value& message,
                                                   std::chrono::nanoseconds wait, const schema::SchemaRegistry& known) {
  auto declaration = read_spool_declaration(spool);
  if (!declaration) return std::unexpected(std::move(declaration.error()));
  std::optional<schema::SchemaId> schema;
  if (*declaration) {
    schema = (*declaration)->schema;
    if (auto checked = check_declared_type(*schema, message, known); !checked)
      return std::unexpected(std::move(checked.error()));
  }
  auto answered = offer_to_spool(env, spool, schema, message, wait);
  if (!answered) return std::unexpected(std::move(answered.error()));
  return std::move(answered->disposition);
}

}  // namespace qm::spool
