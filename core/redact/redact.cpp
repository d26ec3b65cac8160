// Secret collection and the two redaction passes: secret values anywhere in a
// text, then token-shaped words.
#include "core/redact/redact.h"

#include <algorithm>
#include <array>

#include "platform/text/ascii.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::redact {
namespace {

constexpr std::size_t kMinSecretBytes = 8;

constexpr std::array<std::string_view, 8> kSecretNameWords = {
    "TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL", "APIKEY", "API_KEY", "PRIVATE_KEY"};

struct TokenShape {
  std::string_view prefix;
  // Counts the prefix too: "ghp_" with 12 needs at least 8 bytes after it.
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

// Where the run of white space at the end of `s` begins.
std::size_t trailing_white_space_start(std::string_view s) {
  // Reads forward, as UTF-8 is decoded from a character's first byte, and moves the end past each
  // character that is not white space. "ab \t" gives 2 and a text of white space alone gives 0;
  // invalid bytes count as body.
  std::size_t body_end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode_utf8(s, i);
    i += d.length;
    if (!d.valid || !text::is_white_space(d.code)) body_end = i;
  }
  return body_end;
}

bool is_trailing_punctuation(char c) {
  return c == '"' || c == '\'' || c == ')' || c == ',' || c == ';';
}

bool has_token_shape(std::string_view word) {
  return std::ranges::any_of(kTokenShapes, [&](const TokenShape& shape) {
    return word.size() >= shape.min_bytes && word.starts_with(shape.prefix);
  });
}

}  // namespace

bool is_secret_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = text::to_ascii_upper(c);
  // Found anywhere in the name, so QM_TOKENIZER_X is secret through TOKEN.
  return std::ranges::any_of(kSecretNameWords,
                             [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

namespace {

// `needle` must not be empty, or the search would never move on; `push_unique` keeps such values
// out of a list.
void replace_all(std::string& text, std::string_view needle) {
  std::size_t at = text.find(needle);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    out.append(REDACTED);
    // Goes on after the match, so matches do not overlap and the marker put in is not searched. In
    // "xyzxyzxyzxyzxy" the needle "xyzxyzxy" matches at 0, the search resumes at 8, and "zxyzxy"
    // stays.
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

SecretList secret_env_values(Env& env) {
  SecretList secrets;
  for (const std::string& entry : env.variables()) {
    std::string_view text(entry);
    // The first `=` ends the name; later ones belong to the value, as in
    // QM_PASSWD=with=an-equals-sign.
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    if (is_secret_name(text.substr(0, eq))) push_unique(secrets, std::string(text.substr(eq + 1)));
  }
  return secrets;
}

void push_unique(SecretList& secrets, std::string value) {
  if (value.size() < kMinSecretBytes) return;
  // Appending at the end keeps the order found, which is the order `redact_words` replaces in.
  if (std::ranges::find(secrets, value) != secrets.end()) return;
  secrets.push_back(std::move(value));
}

json::Value redact_text(const SecretList& secrets, json::Value value) {
  redact_in_place(secrets, value);
  return value;
}

std::string redact_words(const SecretList& secrets, std::string_view text) {
  std::string replaced(text);
  // Runs before the words are cut, so a secret that holds white space is still found whole.
  for (const std::string& secret : secrets) replace_all(replaced, secret);

  std::string out;
  out.reserve(replaced.size());
  std::string_view rest(replaced);
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < rest.size()) {
    const text::Decoded d = text::decode_utf8(rest, i);
    i += d.length;
    // A piece ends after each white space character and takes it along, so the pieces joined give
    // back the text. In a run of blanks the later ones are pieces of their own, which come back
    // unchanged.
    if (!d.valid || !text::is_white_space(d.code)) continue;
    out += redact_token_word(rest.substr(piece_start, i - piece_start));
    piece_start = i;
  }
  if (piece_start < rest.size()) out += redact_token_word(rest.substr(piece_start));
  return out;
}

std::string redact_token_word(std::string_view piece) {
  const std::size_t body_end = trailing_white_space_start(piece);
  // Nothing but white space, or an empty piece.
  if (body_end == 0) return std::string(piece);
  std::size_t word_end = body_end;
  while (word_end > 0 && is_trailing_punctuation(piece[word_end - 1])) --word_end;
  // The shape is tested without the trailing punctuation: "ghp_1234567," has 12 bytes, but its
  // word has 11 and stays. For "ghp_12345678\"),  " the word ends at 12 and the body at 15, and
  // everything from 12 on is kept after the marker.
  if (word_end == 0 || !has_token_shape(piece.substr(0, word_end))) return std::string(piece);
  std::string out(REDACTED);
  out.append(piece.substr(word_end));
  return out;
}

}  // namespace qm::redact
