// The failures of the deliver spool and the carry store (`SpoolError`, whose
// `message()` is the text shown), the failure of an offer (`DeliverError`),
// of a whole delivery (`DeliverFailure`), and the shared refusal of a
// document of another `schema_version`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/schema/schema_id.h"
#include "platform/fs/error.h"
#include "platform/json/value.h"

namespace qm::spool {

// The one document version this build reads, for spool and carry documents.
inline constexpr std::uint32_t kSchemaVersion = 1;

// "it declares schema_version {declared}, and this build reads 1".
std::string version_refusal(std::string_view declared);

// What a document declares: its `schema_version` when it is an object whose
// `schema_version` is a non-negative integer, otherwise "none".
std::string declared_version(const json::Value& document);

struct SpoolError {
  enum class Kind { NotA, AlreadyBound, NotADocument, Withdrawn, OfferStays, ReceiverGone, Refused, Io, Serialize };

  Kind kind;
  // NotA, AlreadyBound: the path refused. NotADocument, Withdrawn,
  // OfferStays, ReceiverGone, Refused: the spool (or carry store). Io: the
  // path acted on.
  std::string path;
  // NotADocument: the document's path. ReceiverGone: the taken file.
  // OfferStays: the offer file.
  std::string document;
  // NotA, Serialize: a fixed phrase ("a spool"). Io, OfferStays: the
  // operation word.
  std::string what;
  // NotA, NotADocument, Refused: the reason. Io, OfferStays: the system's
  // error text. Serialize: the writer's message.
  std::string reason;
  std::chrono::nanoseconds wait{};  // Withdrawn

  static SpoolError not_a(std::string path, std::string what, std::string reason);
  static SpoolError not_a_document(std::string spool, std::string document, std::string reason);
  static SpoolError withdrawn(std::string spool, std::chrono::nanoseconds wait);
  // An offer that could be neither moved nor removed: it is still in the
  // spool, where a receiver may take it, so it is not a message lost.
  // `removal` is the last failure, the offer file's removal.
  static SpoolError offer_stays(std::string spool, const fs::FsError& removal);
  static SpoolError receiver_gone(std::string spool, std::string taken);
  static SpoolError refused(std::string spool, std::string reason);
  static SpoolError io(std::string operation, std::string path, std::string error);
  static SpoolError io(const fs::FsError& error);

  // Paths are shown with bytes that are not UTF-8 replaced.
  std::string message() const;
};

// A wait as `Withdrawn` shows it: "30s", or whole milliseconds ("1500ms")
// when it has a fraction of a second.
std::string wait_text(std::chrono::nanoseconds wait);

struct DeliverError {
  enum class Kind { Spool, InboxClosed };
  Kind kind;
  SpoolError spool{};  // Spool
  std::string reason;  // InboxClosed: the receiver's reason

  static DeliverError from(SpoolError error) { return {Kind::Spool, std::move(error), {}}; }
  static DeliverError inbox_closed(std::string reason) { return {Kind::InboxClosed, {}, std::move(reason)}; }

  // The spool error's text, or "the inbox is closed: {reason}".
  std::string message() const;
};

// A message the spool's declared record type refuses, or that could not be
// judged against it (a message too deep): it is not offered.
struct NotTheDeclaredType {
  schema::SchemaId schema;
  std::string reason;  // the violation's or the registry's text

  // "the message is not the {schema} the spool's receiver takes: {reason}"
  std::string message() const;
};

// Why a delivery gave no disposition, by the step that stopped it: the spool
// or its declaration unreadable, the message not the declared type, or the
// offer.
using DeliverFailure = std::variant<SpoolError, NotTheDeclaredType, DeliverError>;

}  // namespace qm::spool
