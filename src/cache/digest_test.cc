/*
 * Checks the digests against published values, and hashing in pieces against hashing at once.
 */
#include "cache/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace tandor {
namespace {

TEST(DigestTest, KnownVectors) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // RFC 4231, test case 2.
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Test case 6: a key longer than a block is hashed first.
  EXPECT_EQ(HmacSha256Hex(std::string(131, '\xaa'),
                          "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(DigestTest, PiecesGiveTheDigestOfTheWhole) {
  std::string whole(1 << 20, 'x');
  // One differing byte makes the content uneven, so pieces taken in the wrong order would show.
  whole[12345] = 'y';
  Sha256 hasher;
  // The 1048576 bytes make sixteen pieces of 65000 and a last one of 8576. 65000 is no multiple of
  // the 64-byte block, so pieces end inside a block.
  for (size_t at = 0; at < whole.size(); at += 65000) hasher.Update(whole.substr(at, 65000));
  EXPECT_EQ(hasher.FinishHex(), Sha256Hex(whole));
}

}  // namespace
}  // namespace tandor
