// The save check of an import over any bytes, for both families, with the language set to English and not.
// Input: a flags byte, then the file's bytes. With flag bit 0 the harness seals every copy's checksum, so that
// mutations reach the signatures and the language bytes instead of stopping at the checksums.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/save.h"
#include "launcher/save_transfer.h"

namespace {

void check_once(const std::vector<uint8_t> &file, uint32_t family, int32_t english) {
  uint8_t out[kestrin_save_size];
  std::memset(out, 0xA5, sizeof out);
  int32_t language_set = -1;
  const int result = kestrin_save_transfer_check(file.data(), file.size(), family, english, out, &language_set);
  const uint32_t valid = kestrin_save_valid(file.data(), file.size(), family);
  if (result != (valid != 0 ? 1 : 0)) std::abort();
  if (result == 0) {
    for (uint8_t byte : out) {
      if (byte != 0xA5) std::abort();  // a refused file leaves the output alone
    }
    if (language_set != -1) std::abort();
    return;
  }
  // The same copies stay valid, and only the language bytes of valid copies may change.
  if (kestrin_save_valid(out, sizeof out, family) != valid) std::abort();
  const bool changed = std::memcmp(out, file.data(), sizeof out) != 0;
  if (language_set != (changed ? 1 : 0) || (english == 0 && changed)) std::abort();
  for (size_t copy = 0; copy < kestrin_save_copy_count; ++copy) {
    const size_t at = kestrin_save_copy_offset(copy);
    if ((valid & 1u << copy) == 0) {
      if (std::memcmp(out + at, file.data() + at, kestrin_save_copy_size) != 0) std::abort();
    } else if (english != 0 && out[at + kestrin_save_language] != 0) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if ((data[0] & 1) != 0 && file.size() == kestrin_save_size) {
    for (size_t copy = 0; copy < kestrin_save_copy_count; ++copy)
      kestrin_save_seal(file.data(), kestrin_save_copy_offset(copy));
  }
  for (uint32_t family : {1u, 2u}) {
    for (int32_t english : {0, 1}) check_once(file, family, english);
  }
  return 0;
}
