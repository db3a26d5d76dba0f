// SHA-256 (FIPS 180-4) of one byte range, printed as 64 lowercase hexadecimal digits. One call over the whole
// range; no streaming interface.
#pragma once

#include <cstddef>

// Writes the digest of data[0, size) as 64 lowercase hexadecimal digits and a terminating zero into out, which
// holds at least 65 bytes. data may be null when size is 0.
void kestrin_sha256_hex(const void *data, size_t size, char *out);
