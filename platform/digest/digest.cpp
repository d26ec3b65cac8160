// libcrypto is loaded with dlopen when the first digest is taken: linked at
// build time, its thousands of relocations were most of the start-up of every
// verb, and only validators and the schema cache take digests.
#include "platform/digest/digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/shared_library/shared_library.h"

namespace qm::digest {

namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

// The libcrypto functions used here, as pointers. decltype does not evaluate its operand, so the
// headers supply the exact types without a reference that the linker would have to resolve.
struct Crypto {
  decltype(&EVP_MD_CTX_new) md_ctx_new;
  decltype(&EVP_MD_CTX_free) md_ctx_free;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_DigestInit_ex) digest_init;
  decltype(&EVP_DigestUpdate) digest_update;
  decltype(&EVP_DigestFinal_ex) digest_final;
  decltype(&ERR_get_error) get_error;
  decltype(&ERR_error_string_n) error_string;
  decltype(&ERR_clear_error) clear_error;
};

// The names are plain strings that the compiler cannot match to the members, so each must name the
// function whose type its member has.
void bind_crypto(shared_library::Library& library, Crypto& crypto) {
  library.bind(crypto.md_ctx_new, "EVP_MD_CTX_new");
  library.bind(crypto.md_ctx_free, "EVP_MD_CTX_free");
  library.bind(crypto.sha256, "EVP_sha256");
  library.bind(crypto.digest_init, "EVP_DigestInit_ex");
  library.bind(crypto.digest_update, "EVP_DigestUpdate");
  library.bind(crypto.digest_final, "EVP_DigestFinal_ex");
  library.bind(crypto.get_error, "ERR_get_error");
  library.bind(crypto.error_string, "ERR_error_string_n");
  library.bind(crypto.clear_error, "ERR_clear_error");
}

// Loaded once; the error text when it could not be.
const Crypto* load_crypto(std::string& error) {
  // A function-local static is initialized once even when several threads arrive together, so all
  // hashers share one table.
  static shared_library::LoadOnce<Crypto> crypto(kLibrary, bind_crypto);
  auto loaded = crypto.get();
  if (!loaded) {
    error = loaded.error();
    return nullptr;
  }
  // Sha256Hasher passes its failure string here, and an empty one means that all is well.
  error.clear();
  return *loaded;
}

// Names the failed step and adds libcrypto's oldest queued error if there is one. The rest of the
// queue is cleared so that a later failure does not report stale errors.
std::string library_error(const Crypto& crypto, const char* step) {
  unsigned long code = crypto.get_error();
  std::string detail = step;
  if (code != 0) {
    char text[256];
    crypto.error_string(code, text, sizeof text);
    detail += ": ";
    detail += text;
  }
  crypto.clear_error();
  return detail;
}

}  // namespace

struct Sha256Hasher::State {
  const Crypto* crypto = nullptr;
  EVP_MD_CTX* context = nullptr;
  std::string failure;  // the first step that failed; empty while all is well
  ~State() {
    // Without the library there is no context to free and no function to call. A null context
    // after a failed allocation is fine, as EVP_MD_CTX_free ignores null.
    if (crypto) crypto->md_ctx_free(context);
  }
};

// Set-up failures do not throw; they are stored in failure, which update and finish test before
// they touch crypto or context.
Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->crypto = load_crypto(state_->failure);
  if (!state_->crypto) return;
  const Crypto& crypto = *state_->crypto;
  state_->context = crypto.md_ctx_new();
  if (state_->context == nullptr) {
    state_->failure = library_error(crypto, "EVP_MD_CTX_new");
  } else if (crypto.digest_init(state_->context, crypto.sha256(), nullptr) != 1) {
    state_->failure = library_error(crypto, "EVP_DigestInit_ex");
  }
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::string_view bytes) {
  // The failure test also keeps the null crypto and context of a failed set-up from being used.
  // Empty input adds nothing to a digest.
  if (!state_->failure.empty() || bytes.empty()) return;
  if (state_->crypto->digest_update(state_->context, bytes.data(), bytes.size()) != 1)
    state_->failure = library_error(*state_->crypto, "EVP_DigestUpdate");
}

std::expected<Sha256, DigestError> Sha256Hasher::finish() {
  if (!state_->failure.empty()) return std::unexpected(DigestError{state_->failure});
  Sha256 digest{};
  unsigned int length = 0;
  if (state_->crypto->digest_final(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    state_->failure = library_error(*state_->crypto, "EVP_DigestFinal_ex");
    return std::unexpected(DigestError{state_->failure});
  }
  // Marks the hasher as spent through the same string: later updates do nothing and a second
  // finish returns this text as its error.
  state_->failure = "the hasher was already finished";
  return digest;
}

std::expected<Sha256, DigestError> sha256(std::string_view bytes) {
  Sha256Hasher hasher;
  // Needs no check of its own, since an earlier failure stays in the hasher until finish returns
  // it.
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
