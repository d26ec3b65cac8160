// The three small values that travel with every question: the `Correlation`
// a question carries and its reply echoes, the `Asker` naming the side that
// asks, and the `Address` saying what a question is about. Each is checked
// where it enters (an option, a record read from a queue, a codec's
// environment variable) and trusted after that; all compare byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qm::ask {

inline constexpr std::size_t MAX_CORRELATION_LEN = 128;
inline constexpr std::size_t MAX_ADDRESS_BYTES = 512;

// 1 to 128 ASCII letters, digits, `.`, `_`, `:` and `-`, starting with a
// letter or a digit. A minted one is "c-" and 32 lower-case hex digits.
class Correlation {
 public:
  const std::string& text() const { return text_; }
  bool operator==(const Correlation&) const = default;
  auto operator<=>(const Correlation&) const = default;

 private:
  friend std::expected<Correlation, struct CorrelationError> check_correlation(std::string_view text);
  friend Correlation correlation_from_random(const std::array<std::uint8_t, 16>& bytes);
  std::string text_;
};

struct CorrelationError {
  std::string text;
  std::string reason;
  std::string message() const;
};

std::expected<Correlation, CorrelationError> check_correlation(std::string_view text);

// "c-" and the bytes as lower-case hex, first byte first, high half first.
// The bytes come from the kernel's random source (see `Env::random_bytes`).
Correlation correlation_from_random(const std::array<std::uint8_t, 16>& bytes);

// The JSON Schema of a correlation, which record schemas holding one refer to
// under the definition name `Correlation`.
json::Value correlation_schema();

inline constexpr std::string_view CORRELATION_DOC =
    "Which question a reply answers: the token the bus minted when it was asked.";

// What a question is about: kept exactly as given; not blank, at most 512
// bytes of UTF-8, no control character.
class Address {
 public:
  const std::string& text() const { return text_; }
  bool operator==(const Address&) const = default;

 private:
  friend std::expected<Address, struct AddressError> check_address(std::string_view text);
  std::string text_;
};

struct AddressError {
  std::string text;
  std::string reason;
  std::string message() const;
};

std::expected<Address, AddressError> check_address(std::string_view text);

// An asker's name, kept exactly as given and compared byte for byte.
class Asker {
 public:
  const std::string& text() const { return text_; }
  bool operator==(const Asker&) const = default;

 private:
  friend std::expected<Asker, struct AskerError> check_asker(std::string_view text, std::string_view source);
  std::string text_;
};

struct AskerError {
  enum class Kind { NotText, Blank };
  Kind kind;
  std::string source;  // where the value came from, e.g. "--asker"
  std::string message() const;
};

// Refuses a blank text (empty or only Unicode white space).
std::expected<Asker, AskerError> check_asker(std::string_view text, std::string_view source);
// For a value as the system hands it over (an argument, an environment
// variable): refuses bytes that are not UTF-8 before anything else.
std::expected<Asker, AskerError> check_asker_bytes(std::string_view bytes, std::string_view source);

// The JSON Schema of an asker: a string described by `ASKER_DOC`, which
// record schemas holding one refer to under the definition name `Asker`.
json::Value asker_schema();

inline constexpr std::string_view ASKER_DOC =
    "One asker's name: the word by which two listeners are one side.\n\n"
    "A listener is something an asker rents, never the asker itself: an asker may\n"
    "raise a question through one listener and wait for its answer through a\n"
    "succession of them. Two listeners carrying the same asker are one asker, and\n"
    "the later takes back over what the earlier left ([`RawQueue::attend`]).\n\n"
    "Compared for equality and never parsed. The two values that are not\n"
    "identities are refused where a name enters: a **blank** one, which every\n"
    "listener carrying it would match, and one that is **not Unicode**, which\n"
    "collapses onto every other such value when read as text.";

}  // namespace qm::ask
