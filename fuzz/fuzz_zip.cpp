// The zip reader on arbitrary bytes: directory walk, entry choice, inflate and CRC, for both roles.
#include <cstdlib>

#include "game/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  (void)kestrin_zip_is_zip(data, size);
  (void)kestrin_zip_holds_patch(data, size);
  const int kinds[] = {kestrin_zip_kind_rom, kestrin_zip_kind_patch};
  const size_t limits[] = {kestrin_zip_rom_limit, kestrin_zip_patch_limit};
  for (int i = 0; i < 2; ++i) {
    char msg[256];
    size_t out_size = 0;
    uint8_t *out = kestrin_zip_extract(data, size, kinds[i], limits[i], &out_size, msg, sizeof msg);
    if (out != nullptr && out_size == 0) std::abort();  // an entry is never empty
    std::free(out);
  }
  return 0;
}
