/*
 * Builds the errors of the spool and renders them as text. Each factory fills only the slots its
 * kind uses, and `message` reads those same slots back by kind, so a factory and its case must
 * change together. A `DeliverError` either wraps such an error and passes its text on, or carries
 * the reason of a closed inbox.
 */
#include "core/spool/spool_error.h"

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace qm::spool {
namespace {

// Applied only while rendering, so the stored paths keep their original bytes.
std::string shown(std::string_view path) { return text::to_lossy_utf8(path); }

}  // namespace

std::string version_refusal(std::string_view declared) {
  return fmt::format("it declares schema_version {}, and this build reads {}", declared, kSchemaVersion);
}

std::string declared_version(const json::Value& document) {
  const json::Value* version = document.find("schema_version");
  // A version of -1 or "1" counts as undeclared, just like a missing key. The result is text so
  // that "none" fits straight into the refusal.
  if (version == nullptr || !version->is_unsigned()) return "none";
  return std::to_string(version->as_unsigned());
}

SpoolError SpoolError::not_a(std::string path, std::string what, std::string reason) {
  // These initializers are positional, in the order kind, path, document, what, reason, wait. An
  // empty {} holds the place of an unused slot, so reordering the fields would silently put text
  // in the wrong one.
  return {Kind::NotA, std::move(path), {}, std::move(what), std::move(reason)};
}
SpoolError SpoolError::not_a_document(std::string spool, std::string document, std::string reason) {
  return {Kind::NotADocument, std::move(spool), std::move(document), {}, std::move(reason)};
}
SpoolError SpoolError::withdrawn(std::string spool, std::chrono::nanoseconds wait) {
  return {Kind::Withdrawn, std::move(spool), {}, {}, {}, wait};
}
SpoolError SpoolError::offer_stays(std::string spool, const fs::FsError& removal) {
  // `path` names the spool here, so the offer file that could not be removed goes into `document`.
  return {Kind::OfferStays, std::move(spool), removal.path, std::string(removal.operation), removal.system_text()};
}
SpoolError SpoolError::receiver_gone(std::string spool, std::string taken) {
  return {Kind::ReceiverGone, std::move(spool), std::move(taken)};
}
SpoolError SpoolError::refused(std::string spool, std::string reason) {
  return {Kind::Refused, std::move(spool), {}, {}, std::move(reason)};
}
SpoolError SpoolError::io(std::string operation, std::string path, std::string error) {
  // `path` is the file or directory acted on, not the spool as in most other kinds.
  return {Kind::Io, std::move(path), {}, std::move(operation), std::move(error)};
}
SpoolError SpoolError::io(const fs::FsError& error) {
  return io(std::string(error.operation), error.path, error.system_text());
}

std::string SpoolError::message() const {
  switch (kind) {
    case Kind::NotA:
      return fmt::format("{} is not {}: {}", shown(path), what, reason);
    case Kind::AlreadyBound:
      return fmt::format("{} is already bound by another receiver; a spool has one receiver at a time", shown(path));
    case Kind::NotADocument:
      return fmt::format("{} is not a document this build reads: {}", shown(document), reason);
    case Kind::Withdrawn:
      return fmt::format("nothing took the message offered to the spool at {} within {}; it was withdrawn",
                         shown(path), wait_text(wait));
    case Kind::OfferStays:
      return fmt::format(
          "the message offered to the spool at {} could not be withdrawn and stays there for a receiver to take: "
          "cannot {} {}: {}",
          shown(path), what, shown(document), reason);
    case Kind::ReceiverGone:
      return fmt::format(
          "the receiver of the spool at {} took the message ({}) and is no longer bound, with no answer written",
          shown(path), shown(document));
    case Kind::Refused:
      return fmt::format("the receiver of the spool at {} refused the message: {}", shown(path), reason);
    case Kind::Io:
      return fmt::format("cannot {} {}: {}", what, shown(path), reason);
    case Kind::Serialize:
      return fmt::format("the {} does not serialize: {}", what, reason);
  }
  // Reached only when `kind` holds none of the listed values.
  return {};
}

std::string wait_text(std::chrono::nanoseconds wait) {
  using namespace std::chrono;
  // The cast drops any fraction, so comparing back shows whether there was one. 30 s survives and
  // gives "30s"; 1.5 s becomes 1 s, differs, and gives "1500ms". Parts below a millisecond are cut
  // off.
  const auto whole = duration_cast<seconds>(wait);
  if (whole == wait) return fmt::format("{}s", whole.count());
  return fmt::format("{}ms", duration_cast<milliseconds>(wait).count());
}

std::string DeliverError::message() const {
  // For a closed inbox `spool` is only value-initialized, and its kind would read as `NotA`, so it
  // must not be rendered.
  if (kind == Kind::InboxClosed) return "the inbox is closed: " + reason;
  return spool.message();
}

std::string NotTheDeclaredType::message() const {
  return fmt::format("the message is not the {} the spool's receiver takes: {}", schema, reason);
}

}  // namespace qm::spool
