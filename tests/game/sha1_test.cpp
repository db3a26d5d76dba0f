/*
 * Compares SHA-1 hex digests of known messages with fixed texts; sha1_of wraps the buffer-filling
 * call for the table, while the null-pointer case makes the call directly.
 */
#include "game/sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string sha1_of(const std::string &text) {
  // Forty hex digits and the closing zero; the returned string is built up to that zero.
  char out[41];
  kestrin_sha1_hex(text.data(), text.size(), out);
  return out;
}

struct sha1_vector {
  std::string message;
  const char *digest;
};

// FIPS 180-4 example messages and the usual padding-boundary lengths: 55 bytes ends in one final block, 56
// and 64 need a second.
TEST(Sha1Test, MatchesPublishedVectors) {
  // Padding adds at least one byte and an eight-byte length: 55 + 9 = 64 fills one block exactly,
  // 56 + 9 = 65 spills into the next.
  const sha1_vector vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const sha1_vector &v : vectors) EXPECT_EQ(sha1_of(v.message), v.digest) << v.message.size() << " bytes";
}

TEST(Sha1Test, EmptyRangeAcceptsNullData) {
  char out[41];
  kestrin_sha1_hex(nullptr, 0, out);
  EXPECT_STREQ(out, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
