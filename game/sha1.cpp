/*
 * Hashes a byte range by running its 64-byte blocks, one after another, through a compression
 * function over five 32-bit words, then prints those words. A shared helper hands the blocks to a
 * callback; the words live in the calling function and carry over from block to block.
 */
#include "game/sha1.h"

#include "game/digest_blocks.h"

#include <array>
#include <cstdint>

namespace {

// n must be 1 to 31, since a 32-bit shift by 32 is undefined.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t load_be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// One 64-byte block through the compression function.
void process_block(std::array<uint32_t, 5> &h, const uint8_t *block) {
  std::array<uint32_t, 80> w{};
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  // Each word mixes four earlier ones, so the schedule has to be filled in rising order.
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  // The result is added to the old state, not stored over it, which chains this block to those
  // before it.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

void kestrin_sha1_hex(const void *data, size_t size, char *out) {
  std::array<uint32_t, 5> h{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  kestrin_digest_blocks(data, size, [&](const uint8_t *block) { process_block(h, block); });
  kestrin_digest_hex(h, out);
}
