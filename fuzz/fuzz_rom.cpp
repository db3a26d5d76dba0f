// ROM identification and image finishing. The first input byte picks the road:
// - even: the input is the image itself (mostly refused early: real images are 1 MiB and more), and the
//   known-digest lookup runs on its first 40 bytes as a digest text;
// - odd: a 1 MiB (bit 1 clear) or 2 MiB fixture image that the header road accepts is patched by the rest, in
//   records of 3 bytes (offset, value): an offset byte below 0x80 lands in the header (0x100 + offset), else
//   the record's value lands at a spot of the whole image chosen by the value and offset together; with bit 2
//   the checksums are written afresh before identification, so the checks after the checksums are reached.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/rom.h"
#include "support/test_rom.h"

namespace {

void identify(const uint8_t *image, size_t size) {
  kestrin_rom_identity identity;
  char msg[256];
  if (kestrin_rom_identify(image, size, &identity, msg, sizeof msg) == 0) {
    if (identity.sha1[40] != '\0' || identity.title[11] != '\0' || identity.size != size) std::abort();
    if (identity.family != 1 && identity.family != 2) std::abort();
  } else if (msg[0] == '\0') {
    std::abort();  // a refusal always says why
  }
}

const std::vector<uint8_t> &base_image(size_t size) {
  static const std::vector<uint8_t> images[2] = {
      [] {
        kestrin::test::TestRom rom(kestrin::test::Game::ages, size_t{1} << 20);
        if (!rom.finish()) std::abort();
        return rom.image;
      }(),
      [] {
        kestrin::test::TestRom rom(kestrin::test::Game::seasons, size_t{2} << 20);
        if (!rom.finish()) std::abort();
        return rom.image;
      }(),
  };
  return images[size == (size_t{1} << 20) ? 0 : 1];
}

void fuzz_patched(uint8_t mode, const uint8_t *data, size_t size) {
  std::vector<uint8_t> image = base_image((mode & 2) ? size_t{2} << 20 : size_t{1} << 20);
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const uint8_t where = data[i], spread = data[i + 1], value = data[i + 2];
    const size_t offset = where < 0x80
                              ? 0x100u + where
                              : ((size_t{where} << 16 | size_t{spread} << 8 | value) * 2654435761u) % image.size();
    image[offset] = value;
  }
  if (mode & 4) kestrin_image_finish(image.data(), image.size());
  identify(image.data(), image.size());
  // Finishing is idempotent: a finished image finished again does not change.
  kestrin_image_finish(image.data(), image.size());
  const std::vector<uint8_t> once = image;
  kestrin_image_finish(image.data(), image.size());
  if (image != once) std::abort();
}

void fuzz_raw(const uint8_t *data, size_t size) {
  identify(data, size);
  std::vector<uint8_t> image(data, data + size);
  kestrin_image_finish(image.data(), image.size());
  if (size >= 41) {
    char digest[41];
    std::memcpy(digest, data, 40);
    digest[40] = '\0';
    kestrin_rom_identity identity;
    (void)kestrin_rom_known(digest, &identity);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    fuzz_patched(data[0], data + 1, size - 1);
  } else {
    fuzz_raw(data, size);
  }
  return 0;
}
