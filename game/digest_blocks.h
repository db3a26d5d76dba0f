// The framing SHA-1 and SHA-256 share (FIPS 180-4): whole 64-byte blocks, then the tail with the 0x80 marker and
// the 64-bit big-endian bit count in one or two final blocks; and the digest words printed as hexadecimal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Calls process(block) for every 64-byte block of the padded message data[0, size), which follows `before` bytes
// (a multiple of 64) already processed.
template <typename Process>
void kestrin_digest_blocks(const void *data, size_t size, Process &&process, uint64_t before = 0) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  const size_t whole = size / 64 * 64;
  for (size_t off = 0; off < whole; off += 64) process(bytes + off);
  // The tail leaves fewer than 9 bytes free in the first final block: a second one follows.
  std::array<uint8_t, 128> tail{};
  const size_t rest = size - whole;
  if (rest != 0) std::memcpy(tail.data(), bytes + whole, rest);
  tail[rest] = 0x80;
  const size_t end = rest + 9 > 64 ? 128 : 64;
  const uint64_t bits = (before + static_cast<uint64_t>(size)) * 8;
  for (size_t i = 0; i < 8; ++i) tail[end - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  process(tail.data());
  if (end == 128) process(tail.data() + 64);
}

// Writes the words as 8 lowercase hexadecimal digits each, most significant first, and a terminating zero.
template <size_t N>
void kestrin_digest_hex(const std::array<uint32_t, N> &words, char *out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < 8; ++j) out[i * 8 + j] = digits[(words[i] >> (28 - 4 * j)) & 0xF];
  out[N * 8] = '\0';
}
