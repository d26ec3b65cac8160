// Secret collection and the two redaction passes: secret values anywhere in a
// text, then token-shaped words.
#include "core/redact/redact.h"

#include <algorithm>
#include <array>
#include <unistd.h>

extern char** environ;

namespace qm::redact {
namespace {

constexpr std::size_t kMinSecretBytes = 8;

constexpr std::array<std::string_view, 8> kSecretNameWords = {
    "TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL", "APIKEY", "API_KEY", "PRIVATE_KEY"};

struct TokenShape {
  std::string_view prefix;
  std::size_t min_bytes;
};

// Published prefixes: a code-hosting service's personal, OAuth,
// server-to-server, user-to-server and refresh tokens, its fine-grained
// personal tokens, and a cloud provider's long-term access key ids.
constexpr std::array<TokenShape, 7> kTokenShapes = {{
    {"ghp_", 12}, {"gho_", 12}, {"ghs_", 12}, {"ghu_", 12}, {"ghr_", 12},
    {"github_pat_", 19},
    {"AKIA", 12},
}};

// Byte length of the Unicode White_Space character starting at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const unsigned char c = b(0);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  if (c == 0xC2 && left >= 2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  if (left < 3) return 0;
  if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;  // U+3000
  if (c != 0xE2) return 0;
  if (b(1) == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
    const unsigned char d = b(2);
    return ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) ? 3 : 0;
  }
  return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;  // U+205F
}

// Where the run of white space at the end of `s` begins.
std::size_t trailing_white_space_start(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t found = 0;
    for (std::size_t len = 1; len <= 3 && len <= end && found == 0; ++len) {
      if (white_space_at(s.substr(0, end), end - len) == len) found = len;
    }
    if (found == 0) break;
    end -= found;
  }
  return end;
}

bool is_trailing_punctuation(char c) {
  return c == '"' || c == '\'' || c == ')' || c == ',' || c == ';';
}

bool has_token_shape(std::string_view word) {
  return std::ranges::any_of(kTokenShapes, [&](const TokenShape& shape) {
    return word.size() >= shape.min_bytes && word.starts_with(shape.prefix);
  });
}

bool is_secret_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::ranges::any_of(kSecretNameWords,
                             [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

void replace_all(std::string& text, std::string_view needle) {
  std::size_t at = text.find(needle);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    out.append(REDACTED);
    from = at + needle.size();
    at = text.find(needle, from);
  }
  out.append(text, from);
  text = std::move(out);
}

void redact_in_place(const SecretList& secrets, json::Value& value) {
  switch (value.kind()) {
    case json::Kind::String:
      value.as_string() = redact_words(secrets, value.as_string());
      break;
    case json::Kind::Array:
      for (json::Value& element : value.as_array()) redact_in_place(secrets, element);
      break;
    case json::Kind::Object:
      for (json::Member& member : value.as_object()) redact_in_place(secrets, member.value);
      break;
    default:
      break;
  }
}

}  // namespace

SecretList secret_env_values() {
  SecretList secrets;
  if (environ == nullptr) return secrets;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    if (is_secret_name(text.substr(0, eq))) push_unique(secrets, std::string(text.substr(eq + 1)));
  }
  return secrets;
}

void push_unique(SecretList& secrets, std::string value) {
  if (value.size() < kMinSecretBytes) return;
  if (std::ranges::find(secrets, value) != secrets.end()) return;
  secrets.push_back(std::move(value));
}

json::Value redact_text(const SecretList& secrets, json::Value value) {
  redact_in_place(secrets, value);
  return value;
}

std::string redact_words(const SecretList& secrets, std::string_view text) {
  std::string replaced(text);
  for (const std::string& secret : secrets) replace_all(replaced, secret);

  std::string out;
  out.reserve(replaced.size());
  std::string_view rest(replaced);
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < rest.size()) {
    const std::size_t ws = white_space_at(rest, i);
    if (ws == 0) {
      ++i;
      continue;
    }
    i += ws;
    out += redact_token_word(rest.substr(piece_start, i - piece_start));
    piece_start = i;
  }
  if (piece_start < rest.size()) out += redact_token_word(rest.substr(piece_start));
  return out;
}

std::string redact_token_word(std::string_view piece) {
  const std::size_t body_end = trailing_white_space_start(piece);
  if (body_end == 0) return std::string(piece);
  std::size_t word_end = body_end;
  while (word_end > 0 && is_trailing_punctuation(piece[word_end - 1])) --word_end;
  if (word_end == 0 || !has_token_shape(piece.substr(0, word_end))) return std::string(piece);
  std::string out(REDACTED);
  out.append(piece.substr(word_end));
  return out;
}

}  // namespace qm::redact
