// Redaction of secrets in text that leaves the program: the values of
// secret-named environment variables and token-shaped words become
// "[redacted]".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::redact {

inline constexpr std::string_view REDACTED = "[redacted]";

// Distinct secret values, each at least 8 bytes, in the order they were found.
using SecretList = std::vector<std::string>;

// Whether a variable's upper-cased name contains TOKEN, SECRET, PASSWORD,
// PASSWD, CREDENTIAL, APIKEY, API_KEY or PRIVATE_KEY.
bool is_secret_name(std::string_view name);

// The values of the environment's variables whose names are secret (above).
// Collect once per owner, not once per text.
SecretList secret_env_values(Env& env);

// Appends `value` unless it is shorter than 8 bytes or already listed.
void push_unique(SecretList& secrets, std::string value);

// Every string at any depth redacted; keys, numbers, booleans and null kept,
// members in their order.
json::Value redact_text(const SecretList& secrets, json::Value value);

// Replaces each secret's occurrences, then every token-shaped word.
std::string redact_words(const SecretList& secrets, std::string_view text);

// One word with its trailing white space: unchanged, or "[redacted]" followed
// by the word's trailing quotes, `)`, `,`, `;` and the white space.
std::string redact_token_word(std::string_view piece);

}  // namespace qm::redact
