// SHA-256 digests (through the system's libcrypto, loaded at the first
// digest) and their hexadecimal text. `Sha256Hasher` takes its input in pieces, so a digest of several
// parts is computed in one pass without joining them first.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qm::digest {

using Sha256 = std::array<std::uint8_t, 32>;

// The digest library refused to work (it could not allocate or set up the
// algorithm); never caused by the input.
struct DigestError {
  std::string detail;
  std::string message() const { return "cannot compute a SHA-256 digest: " + detail; }
};

class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given; the hasher is spent afterwards. A failure
  // at any step (set-up included) shows here.
  std::expected<Sha256, DigestError> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::expected<Sha256, DigestError> sha256(std::string_view bytes);

// The 32 bytes in order, each as two lower-case hexadecimal digits, high
// half first: 64 characters.
std::string hex_digest(const Sha256& digest);

}  // namespace qm::digest
