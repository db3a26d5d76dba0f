// ROM identification and image finishing on arbitrary images, and the known-digest lookup on the image's
// first 40 bytes as a digest text.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/rom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin_rom_identity identity;
  char msg[256];
  if (kestrin_rom_identify(data, size, &identity, msg, sizeof msg) == 0) {
    if (identity.sha1[40] != '\0' || identity.title[11] != '\0' || identity.size != size) std::abort();
    if (identity.family != 1 && identity.family != 2) std::abort();
  }
  std::vector<uint8_t> image(data, data + size);
  kestrin_image_finish(image.data(), image.size());
  if (size >= 41) {
    char digest[41];
    std::memcpy(digest, data, 40);
    digest[40] = '\0';
    (void)kestrin_rom_known(digest, &identity);
  }
  return 0;
}
