/*
 * Checks SHA-256 against published digests, then checks that feeding the input in pieces gives the
 * same result as one call, and last the hexadecimal text on its own. The first two need a loadable
 * libcrypto; the last works on a hand-made array.
 */
#include "platform/digest/digest.h"

#include <gtest/gtest.h>

namespace qm::digest {
namespace {

std::string hex_of(std::string_view bytes) {
  auto digest = sha256(bytes);
  EXPECT_TRUE(digest) << digest.error().message();
  // On failure the empty text cannot equal a 64-character digest, so the caller's comparison fails
  // too, without reading a missing value.
  return digest ? hex_digest(*digest) : "";
}

TEST(Sha256, KnownDigests) {
  // FIPS 180-2 examples and the empty input.
  EXPECT_EQ(hex_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex_of(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string whole = "the quick brown fox";
  whole.push_back('\0');
  whole += "\xff jumps";
  Sha256Hasher hasher;
  hasher.update("the quick ");
  hasher.update("");
  // The length is explicit because a view made from the literal alone would stop at the NUL: nine
  // letters and spaces plus the NUL make 10.
  hasher.update(std::string_view("brown fox\0", 10));
  hasher.update("\xff jumps");
  auto pieces = hasher.finish();
  ASSERT_TRUE(pieces);
  EXPECT_EQ(hex_digest(*pieces), hex_of(whole));
  EXPECT_FALSE(hasher.finish());  // spent
}

TEST(HexDigest, LowerCaseHighNibbleFirst) {
  Sha256 digest{};
  digest[0] = 0x0f;
  digest[1] = 0xa0;
  digest[31] = 0xff;
  auto text = hex_digest(digest);
  ASSERT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 4), "0fa0");
  EXPECT_EQ(text.substr(60), "00ff");
}

}  // namespace
}  // namespace qm::digest
