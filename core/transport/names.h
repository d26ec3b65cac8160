// The names a transport is addressed with (queue, consumer, document, kind),
// each tested by its rule where it enters the program and trusted afterwards,
// and `NameError`, the refusal of one.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm::transport {

struct NameError {
  std::string text;       // as given
  std::string_view kind;  // "queue", "consumer", "document" or "transport kind"
  std::string reason;

  // "{text, quoted} is not a {kind} name: {reason}".
  std::string message() const;
};

// The rule behind queue, consumer and document names: non-empty; ASCII
// letters, digits, `-`, `_` (and `.` when `allow_dot`); first a letter or digit.
std::expected<void, NameError> check_name(std::string_view kind, std::string_view text, bool allow_dot);

// Shared by the name types: the text, compared and ordered by its bytes.
class NameText {
 public:
  const std::string& text() const { return text_; }
  friend bool operator==(const NameText&, const NameText&) = default;
  friend std::strong_ordering operator<=>(const NameText& a, const NameText& b) {
    return a.text_.compare(b.text_) <=> 0;
  }

 protected:
  NameText() = default;
  explicit NameText(std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

class QueueName : public NameText {
 public:
  static std::expected<QueueName, NameError> parse(std::string_view text);
  // For names written in the program itself; a bad one is a broken invariant.
  static QueueName literal(std::string_view text);

 private:
  using NameText::NameText;
};

class ConsumerName : public NameText {
 public:
  static std::expected<ConsumerName, NameError> parse(std::string_view text);
  static ConsumerName literal(std::string_view text);
  // "default": the consumer of a queue with a single reader.
  static const ConsumerName DEFAULT;
  bool is_default() const { return text() == "default"; }

 private:
  using NameText::NameText;
};

inline const ConsumerName ConsumerName::DEFAULT = ConsumerName(std::string("default"));

class DocumentName : public NameText {
 public:
  static DocumentName literal(std::string_view text);

 private:
  friend std::expected<DocumentName, NameError> check_document_name(std::string_view text);
  using NameText::NameText;
};

// The name rule with `.` allowed, then refused when it could be one of a
// queue's own files (ending ".jsonl", ".torn", ".staging", ".lock"; holding
// "-cursor.").
std::expected<DocumentName, NameError> check_document_name(std::string_view text);

class TransportKind : public NameText {
 public:
  static TransportKind literal(std::string_view text);

 private:
  friend std::expected<TransportKind, NameError> check_transport_kind(std::string_view text);
  using NameText::NameText;
};

// Lower-case ASCII letters, digits and `-`, starting with a letter.
std::expected<TransportKind, NameError> check_transport_kind(std::string_view text);

}  // namespace qm::transport
