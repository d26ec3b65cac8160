#include "platform/digest/digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace qm::digest {

namespace {

std::string library_error(const char* step) {
  unsigned long code = ERR_get_error();
  std::string detail = step;
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    detail += ": ";
    detail += text;
  }
  ERR_clear_error();
  return detail;
}

}  // namespace

struct Sha256Hasher::State {
  EVP_MD_CTX* context = nullptr;
  std::string failure;  // the first step that failed; empty while all is well
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr) {
    state_->failure = library_error("EVP_MD_CTX_new");
  } else if (EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    state_->failure = library_error("EVP_DigestInit_ex");
  }
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::string_view bytes) {
  if (!state_->failure.empty() || bytes.empty()) return;
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
    state_->failure = library_error("EVP_DigestUpdate");
}

std::expected<Sha256, DigestError> Sha256Hasher::finish() {
  if (!state_->failure.empty()) return std::unexpected(DigestError{state_->failure});
  Sha256 digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    state_->failure = library_error("EVP_DigestFinal_ex");
    return std::unexpected(DigestError{state_->failure});
  }
  state_->failure = "the hasher was already finished";
  return digest;
}

std::expected<Sha256, DigestError> sha256(std::string_view bytes) {
  Sha256Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string hex_digest(const Sha256& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0f]);
  }
  return text;
}

}  // namespace qm::digest
