// The BPS applier. Input: a flags byte, the source's length (16 bits, little-endian), the source, then the
// patch. With flag bit 0 the harness writes the right source CRC and patch CRC into the footer, so that
// mutations reach the header and the actions instead of stopping at the checksums.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/bps.h"
#include "game/zip.h"

namespace {

void put32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  size_t source_size = data[1] | data[2] << 8;
  if (source_size > size - 3) source_size = size - 3;
  const uint8_t *source = data + 3;
  std::vector<uint8_t> patch(data + 3 + source_size, data + size);
  if ((flags & 1) && patch.size() >= 12) {
    put32(patch.data() + patch.size() - 12, kestrin_crc32(source, source_size));
    put32(patch.data() + patch.size() - 4, kestrin_crc32(patch.data(), patch.size() - 4));
  }
  char msg[256];
  (void)kestrin_bps_check(patch.data(), patch.size(), msg, sizeof msg);
  size_t target_size = 0;
  uint8_t *target = kestrin_bps_apply(source, source_size, patch.data(), patch.size(), &target_size, msg, sizeof msg);
  if (target != nullptr && (target_size == 0 || target_size > 8388608)) std::abort();
  std::free(target);
  return 0;
}
