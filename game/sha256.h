// SHA-256 (FIPS 180-4) of one byte range, printed as 64 lowercase hexadecimal digits. Messages that share a
// beginning can hash its whole 64-byte blocks once (a prefix) and then each message's rest.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the digest of data[0, size) as 64 lowercase hexadecimal digits and a terminating zero into out, which
// holds at least 65 bytes. data may be null when size is 0.
void kestrin_sha256_hex(const void *data, size_t size, char *out);

// The hash state after the whole 64-byte blocks at the start of a message.
struct kestrin_sha256_prefix {
  uint32_t words[8];
  size_t size;  // bytes hashed: a multiple of 64
};
// Hashes the whole 64-byte blocks of data[0, size) (the last size % 64 bytes are left for the rest).
void kestrin_sha256_prefix_of(const void *data, size_t size, kestrin_sha256_prefix *out);
// The digest of the prefix's bytes followed by rest[0, size), written as kestrin_sha256_hex writes it.
void kestrin_sha256_rest_hex(const kestrin_sha256_prefix *prefix, const void *rest, size_t size, char *out);
