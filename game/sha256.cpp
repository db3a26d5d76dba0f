/*
 * Computes SHA-256 in two steps that can also be used apart: the whole blocks at the start of a
 * message become a saved state, and a later call continues from that state over the remaining
 * bytes and prints the digest. Hashing a message in one call is the same path with an empty
 * prefix. Finishing works on its own copy of the state, so one prefix can serve many messages.
 */
#include "game/sha256.h"

#include "game/digest_blocks.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// clang-format off
constexpr std::array<uint32_t, 64> round_constants{
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};
// clang-format on

constexpr std::array<uint32_t, 8> initial_hash{0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                               0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// n must be 1 to 31, as a shift by 32 is undefined; the callers pass constants from 2 to 25.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The first byte is the highest: 01 02 03 04 loads as 0x01020304 whatever the host's byte order,
// and p needs no alignment.
uint32_t load_be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// One round with the working variables named from a's position: only d and h change (d += t1, h = t1 + t2), so
// eight rounds with the names rotated make the usual shift of a..h without moving a value.
inline void round(uint32_t a, uint32_t b, uint32_t c, uint32_t &d, uint32_t e, uint32_t f, uint32_t g, uint32_t &h,
                  uint32_t kw) {
  // The term g ^ (e & (f ^ g)) picks the bit of f where e is 1 and the bit of g where e is 0.
  const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
  // The last term is the bitwise majority of a, b and c. Both sums must be taken before d and h
  // are overwritten, because t1 reads the old h.
  const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;
}

// One 64-byte block through the compression function.
void process_block(std::array<uint32_t, 8> &hash, const uint8_t *block) {
  // Left uninitialised because the two loops below write each word before it is read.
  std::array<uint32_t, 64> w;
  for (size_t t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  for (size_t t = 16; t < 64; ++t) {
    const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4], f = hash[5], g = hash[6], h = hash[7];
  // Each call shifts the argument names by one place; after eight the names are back where they
  // began, so the sums after the loop pair each variable with its own hash word.
  for (size_t t = 0; t < 64; t += 8) {
    round(a, b, c, d, e, f, g, h, round_constants[t] + w[t]);
    round(h, a, b, c, d, e, f, g, round_constants[t + 1] + w[t + 1]);
    round(g, h, a, b, c, d, e, f, round_constants[t + 2] + w[t + 2]);
    round(f, g, h, a, b, c, d, e, round_constants[t + 3] + w[t + 3]);
    round(e, f, g, h, a, b, c, d, round_constants[t + 4] + w[t + 4]);
    round(d, e, f, g, h, a, b, c, round_constants[t + 5] + w[t + 5]);
    round(c, d, e, f, g, h, a, b, round_constants[t + 6] + w[t + 6]);
    round(b, c, d, e, f, g, h, a, round_constants[t + 7] + w[t + 7]);
  }
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
  hash[5] += f;
  hash[6] += g;
  hash[7] += h;
}

}  // namespace

void kestrin_sha256_prefix_of(const void *data, size_t size, kestrin_sha256_prefix *out) {
  std::array<uint32_t, 8> h = initial_hash;
  const auto *bytes = static_cast<const uint8_t *>(data);
  // A size of 100 gives 64 here; the caller must pass the other 36 bytes as the rest.
  const size_t whole = size / 64 * 64;
  for (size_t off = 0; off < whole; off += 64) process_block(h, bytes + off);
  std::copy(h.begin(), h.end(), out->words);
  out->size = whole;
}

void kestrin_sha256_rest_hex(const kestrin_sha256_prefix *prefix, const void *rest, size_t size, char *out) {
  std::array<uint32_t, 8> h{};
  std::copy(prefix->words, prefix->words + h.size(), h.begin());
  // The prefix's byte count goes along because the length that ends a SHA-256 message covers the
  // whole message, not just the rest.
  kestrin_digest_blocks(
      rest, size, [&](const uint8_t *block) { process_block(h, block); }, prefix->size);
  kestrin_digest_hex(h, out);
}

void kestrin_sha256_hex(const void *data, size_t size, char *out) {
  kestrin_sha256_prefix start{};
  // With size 0 the block loop does not run, so the null pointer is not read and the prefix is
  // just the initial hash.
  kestrin_sha256_prefix_of(nullptr, 0, &start);
  kestrin_sha256_rest_hex(&start, data, size, out);
}
