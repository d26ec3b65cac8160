// Name rules and their refusals.
#include "core/transport/names.h"

#include <fmt/core.h>

#include "platform/fatal/fatal.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::transport {

namespace {

// The character at the start of `text` between single quotes, escaped as the
// quoted form escapes it, except that `'` takes a backslash and `"` does not.
std::string character_literal(std::string_view text) {
  text::Decoded d = text::decode_utf8(text, 0);
  std::string out = "'";
  if (!d.valid) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d.code));
  } else {
    switch (d.code) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\'': out += "\\'"; break;
      case U'\\': out += "\\\\"; break;
      default:
        // A combining mark printed raw would attach itself to the opening quote, so it is escaped
        // like an unprintable character.
        if (text::is_grapheme_extend(d.code) || !text::is_printable(d.code)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d.code));
        } else {
          out.append(text.substr(0, d.length));
        }
    }
  }
  out += "'";
  return out;
}

// Must not return: `literal_or_abort` dereferences its argument right after the test that leads
// here.
[[noreturn]] void broken_literal(const NameError& error) {
  fatal::broken_build("quillmere: a built-in name is malformed: " + error.message());
}

template <class Name>
Name literal_or_abort(std::expected<Name, NameError> name) {
  if (!name) broken_literal(name.error());
  return std::move(*name);
}

}  // namespace

std::string NameError::message() const {
  return fmt::format("{} is not a {} name: {}", text::quoted_form(text), kind, reason);
}

// The characters are tested before the first position, which decides the reason given: `.a` as a
// queue name is refused for its dot, but as a document name for its start. `kind` is kept in the
// error as a view, so it must outlive that error; the callers here pass string literals.
std::expected<void, NameError> check_name(std::string_view kind, std::string_view text, bool allow_dot) {
  auto refuse = [&](std::string reason) {
    return std::unexpected(NameError{std::string(text), kind, std::move(reason)});
  };
  // Comes first because `text[0]` is read below.
  if (text.empty()) return refuse("it is empty");
  // Going byte by byte is enough: the bytes accepted so far are all ASCII, so the first one
  // refused cannot lie in the middle of a valid multi-byte character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (text::is_ascii_alphanumeric(c) || c == '-' || c == '_' || (allow_dot && c == '.')) continue;
    // A byte outside the set starts the character it belongs to.
    return refuse(fmt::format("{} is not one of {}", character_literal(text.substr(i)),
                              allow_dot ? "ASCII letters, digits, `-`, `_` and `.`"
                                        : "ASCII letters, digits, `-` and `_`"));
  }
  if (!text::is_ascii_alphanumeric(text[0])) return refuse("it does not start with a letter or digit");
  return {};
}

std::expected<QueueName, NameError> QueueName::parse(std::string_view text) {
  if (auto checked = check_name("queue", text, false); !checked) return std::unexpected(checked.error());
  return QueueName(std::string(text));
}

QueueName QueueName::literal(std::string_view text) { return literal_or_abort(parse(text)); }

std::expected<ConsumerName, NameError> ConsumerName::parse(std::string_view text) {
  if (auto checked = check_name("consumer", text, false); !checked) return std::unexpected(checked.error());
  return ConsumerName(std::string(text));
}

ConsumerName ConsumerName::literal(std::string_view text) { return literal_or_abort(parse(text)); }

// Applies the common rule first, so a bare `.lock` is refused for its first character and not for
// its ending.
std::expected<DocumentName, NameError> check_document_name(std::string_view text) {
  if (auto checked = check_name("document", text, true); !checked) return std::unexpected(checked.error());
  // `a.jsonl` is refused here, while `queue.json` passes because `.json` is none of these endings.
  for (std::string_view ending : {".jsonl", ".torn", ".staging", ".lock"}) {
    if (text.ends_with(ending)) {
      return std::unexpected(NameError{
          std::string(text), "document",
          fmt::format("it ends in `{}`, which a queue's own files are kept under", ending)});
    }
  }
  // Searched for anywhere, since a consumer's name and `.json` follow it in a cursor file, as in
  // `a-cursor.x.json`. A name that merely ends in `-cursor` has no dot after it and passes.
  if (text.find("-cursor.") != std::string_view::npos) {
    return std::unexpected(NameError{std::string(text), "document",
                                     "it holds `-cursor.`, which a consumer's cursor file is named with"});
  }
  return DocumentName(std::string(text));
}

DocumentName DocumentName::literal(std::string_view text) { return literal_or_abort(check_document_name(text)); }

// Does not go through `check_name`, whose rule is looser: it would let in capitals, `_` and a
// leading digit. So `s3` is a kind, but `3s` and `S3` are not.
std::expected<TransportKind, NameError> check_transport_kind(std::string_view text) {
  // The empty test guards `text[0]`, and an empty text skips the loop and stays refused.
  bool good = !text.empty() && text::is_ascii_lower(text[0]);
  for (char c : text) {
    if (!(text::is_ascii_lower(c) || text::is_ascii_digit(c) || c == '-')) good = false;
  }
  if (!good) {
    return std::unexpected(NameError{std::string(text), "transport kind",
                                     "a kind is lowercase ASCII letters, digits and `-`, starting with a letter"});
  }
  return TransportKind(std::string(text));
}

TransportKind TransportKind::literal(std::string_view text) { return literal_or_abort(check_transport_kind(text)); }

}  // namespace qm::transport
