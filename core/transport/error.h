// `TransportError`, the one error of every transport operation, and its
// worded messages.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/transport/names.h"
#include "core/transport/position.h"
#include "platform/fs/error.h"

namespace qm::transport {

class TransportError {
 public:
  // "cannot {operation} {path}: {error}".
  struct Io {
    std::string_view operation;  // "open", "read", "seek", "append to", ...
    std::string path;
    std::string error;  // the system's error text
  };
  // "{queue}: a record is one non-empty line of bytes, and this one {why}".
  struct BadRecord {
    QueueName queue;
    std::string_view why;  // "is empty" or "holds a newline"
  };
  struct PastEnd {
    QueueName queue;
    Position position;
    Position end;
  };
  struct NotABoundary {
    QueueName queue;
    Position position;
  };
  // "the {kind} transport: {message}": a kind's refusal without a variant of its own.
  struct Failed {
    std::string kind;
    std::string message;
  };
  // A refusal to open a transport from its configuration; shown as the message alone.
  struct Open {
    std::string kind;
    std::string message;
  };
  struct UnknownKind {
    std::string kind;
    std::string kinds;  // the kinds that can be opened, as the opener lists them
  };

  using Variant = std::variant<Io, BadRecord, PastEnd, NotABoundary, Failed, Open, UnknownKind>;

  TransportError(Io v) : value_(std::move(v)) {}
  TransportError(BadRecord v) : value_(std::move(v)) {}
  TransportError(PastEnd v) : value_(std::move(v)) {}
  TransportError(NotABoundary v) : value_(std::move(v)) {}
  TransportError(Failed v) : value_(std::move(v)) {}
  TransportError(Open v) : value_(std::move(v)) {}
  TransportError(UnknownKind v) : value_(std::move(v)) {}
  // An I/O failure with the file layer's word, path and error.
  static TransportError from(const fs::FsError& error);
  // The same, under another operation word.
  static TransportError from(std::string_view operation, const fs::FsError& error);

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }

  std::string message() const;

 private:
  Variant value_;
};

template <class T>
using Result = std::expected<T, TransportError>;

}  // namespace qm::transport
