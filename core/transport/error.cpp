// Messages of transport errors.
#include "core/transport/error.h"

#include <fmt/core.h>

#include "platform/text/quote.h"

namespace qm::transport {

// Builds transport errors from file-layer failures and words every error for the user: from fills
// an Io value, and message hands the stored variant to Render, which picks the wording by the
// alternative held. This overload passes on the file layer's own operation word.
TransportError TransportError::from(const fs::FsError& error) { return from(error.operation, error); }

// Io keeps the operation as a view, so its characters must outlive the error: a literal does, a
// temporary string does not. The path and the error text are owned strings.
TransportError TransportError::from(std::string_view operation, const fs::FsError& error) {
  return TransportError(Io{operation, error.path, error.system_text()});
}

namespace {

// std::visit needs an overload for each alternative of Variant, so a new alternative without its
// wording here does not compile.
struct Render {
  std::string operator()(const TransportError::Io& e) const {
    return fmt::format("cannot {} {}: {}", e.operation, e.path, e.error);
  }
  std::string operator()(const TransportError::BadRecord& e) const {
    return fmt::format("{}: a record is one non-empty line of bytes, and this one {}", e.queue.text(), e.why);
  }
  std::string operator()(const TransportError::PastEnd& e) const {
    return fmt::format(
        "{}: position {} is past the end of the queue, which ends at {}; the log was replaced or truncated",
        e.queue.text(), e.position.token(), e.end.token());
  }
  std::string operator()(const TransportError::NotABoundary& e) const {
    return fmt::format("{}: position {} is not a record boundary", e.queue.text(), e.position.token());
  }
  std::string operator()(const TransportError::Failed& e) const {
    return fmt::format("the {} transport: {}", e.kind, e.message);
  }
  std::string operator()(const TransportError::Open& e) const { return e.message; }
  std::string operator()(const TransportError::UnknownKind& e) const {
    return fmt::format(
        "{} is not a transport kind this build can open; the kinds there are: {}. A plugin serves a kind as an "
        "executable named quillmere-transport-<kind> on PATH",
        text::quoted_form(e.kind), e.kinds);
  }
};

}  // namespace

std::string TransportError::message() const { return std::visit(Render{}, value_); }

}  // namespace qm::transport
