// SHA-1 (FIPS 180-4) of one byte range, printed as the system's 40-digit identities of ROMs, saves, mods and
// packs. One call over the whole range; no streaming interface.
#pragma once

#include <cstddef>

// Writes the digest of data[0, size) as 40 lowercase hexadecimal digits and a terminating zero into out, which
// holds at least 41 bytes. data may be null when size is 0.
void kestrin_sha1_hex(const void *data, size_t size, char *out);
