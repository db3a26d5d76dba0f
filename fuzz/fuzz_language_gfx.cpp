// Fuzz target: the graphics codec and the graphics headers. The first two bytes choose a mode and an output size
// (any size up to 4 KiB, a multiple of 16 or not) for decompressing the rest into a buffer of exactly that size;
// the rest, cut to a multiple of 16 of at most 2048 bytes, is compressed and must decompress into itself,
// consuming exactly its compressed length; and the whole input is read as an image of graphics headers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/language/language_gfx.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "language gfx: %s\n", what);
  std::abort();
}

void decompress(const uint8_t *data, size_t size) {
  if (size < 2) return;
  const uint32_t mode = data[0] & 3;
  const size_t wanted = (static_cast<size_t>(data[0] >> 2) << 8 | data[1]) & 0xFFF;
  std::unique_ptr<uint8_t[]> out(new uint8_t[wanted + 1]);
  size_t consumed = 0;
  if (language_gfx_decompress(data, size, 2, mode, out.get(), wanted, &consumed) == 0 && consumed > size - 2) {
    fail("more consumed than there is");
  }
}

void round_trip(const uint8_t *data, size_t size) {
  const size_t length = std::min(size - size % 16, language_gfx_max);
  if (length == 0) return;
  std::vector<uint8_t> compressed(length);
  uint32_t mode = 9;
  const size_t written = language_gfx_compress(data, length, compressed.data(), compressed.size(), &mode);
  if (written == 0 || written > length || mode > 3) fail("a compression failed");
  std::vector<uint8_t> back(length);
  size_t consumed = 0;
  if (language_gfx_decompress(compressed.data(), written, 0, mode, back.data(), length, &consumed) != 0 ||
      consumed != written || std::memcmp(back.data(), data, length) != 0) {
    fail("a compressed graphic does not decompress into itself");
  }
}

void headers(const uint8_t *data, size_t size) {
  if (size < 4) return;
  kestrin_gfx_header_entry entries[language_gfx_header_entries_max];
  const uint64_t table = data[0] | static_cast<uint64_t>(data[1]) << 8;
  const int count = language_gfx_header_entries(data, size, table, data[2], data[3] % 5, entries);
  for (int n = 0; n < count; ++n) {
    if (entries[n].position + 19 > size || entries[n].tiles > 127 || entries[n].mode > 3) fail("an entry out of range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  decompress(data, size);
  round_trip(data, size);
  headers(data, size);
  return 0;
}
