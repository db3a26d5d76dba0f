#include "game/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string sha256_of(const std::string &text) {
  char out[65];
  kestrin_sha256_hex(text.data(), text.size(), out);
  return out;
}

struct sha256_vector {
  std::string message;
  const char *digest;
};

// FIPS 180-4 example messages (empty, "abc", the 448- and 896-bit messages, one million "a") and the padding
// boundaries: 55 bytes end in one final block, 56 and 64 need a second.
TEST(Sha256Test, MatchesPublishedVectors) {
  const sha256_vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const sha256_vector &v : vectors) EXPECT_EQ(sha256_of(v.message), v.digest) << v.message.size() << " bytes";
}

TEST(Sha256Test, EmptyRangeAcceptsNullData) {
  char out[65];
  kestrin_sha256_hex(nullptr, 0, out);
  EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A prefix of whole blocks hashed once, then the rest: the same digest as the message in one call, wherever the
// prefix's range ends (its last partial block goes with the rest) and whatever the rest's length.
TEST(Sha256Test, APrefixAndTheRestGiveTheWholeMessagesDigest) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>('a' + i * 7 % 26);
  for (const size_t length : {0u, 1u, 55u, 64u, 119u, 120u, 128u, 191u, 300u})
    for (const size_t split : {0u, 10u, 63u, 64u, 65u, 127u, 128u, 200u}) {
      if (split > length) continue;
      kestrin_sha256_prefix prefix{};
      kestrin_sha256_prefix_of(message.data(), split, &prefix);
      EXPECT_EQ(prefix.size, split / 64 * 64);
      char out[65];
      kestrin_sha256_rest_hex(&prefix, message.data() + prefix.size, length - prefix.size, out);
      EXPECT_EQ(out, sha256_of(message.substr(0, length))) << length << " split at " << split;
    }
  kestrin_sha256_prefix prefix{};
  const std::string abc_run = std::string(64, 'x') + "abc";
  kestrin_sha256_prefix_of(abc_run.data(), 64, &prefix);
  char out[65];
  kestrin_sha256_rest_hex(&prefix, "abc", 3, out);
  EXPECT_EQ(out, sha256_of(abc_run));
}

}  // namespace
