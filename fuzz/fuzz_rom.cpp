// ROM identification and image finishing. The first input byte picks the road:
// - even: the input is the image itself (mostly refused early: real images are 1 MiB and more), and the
//   known-digest lookup runs on its first 40 bytes as a digest text;
// - odd: the 4 KiB head of a fixture image that the header road accepts but for its size is patched by the rest, in
//   records of 3 bytes (offset, value): an offset byte below 0x80 lands in the header (0x100 + offset), else
//   the record's value lands at a spot of the whole image chosen by the value and offset together; with bit 2
//   the checksums are written afresh before identification. The patched header is then identified once more
//   on a 1 MiB (bit 1 clear) or 2 MiB image of its own, whose SHA-1 is taken once and kept, so the road's last
//   check (the size) passes and an accepted identity is checked too. Nothing hashes or sums a whole released
//   size per input: the mode runs hundreds of times a second under the sanitizers.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "game/rom.h"
#include "game/sha1.h"
#include "support/test_rom.h"

namespace {

void check_identity(int result, const kestrin_rom_identity &identity, size_t size, const char *msg) {
  if (result == 0) {
    if (identity.sha1[40] != '\0' || identity.title[11] != '\0' || identity.size != size) std::abort();
    if (identity.family != 1 && identity.family != 2) std::abort();
  } else if (msg[0] == '\0') {
    std::abort();  // a refusal always says why
  }
}

void identify(const uint8_t *image, size_t size) {
  kestrin_rom_identity identity;
  char msg[256];
  const int result = kestrin_rom_identify(image, size, &identity, msg, sizeof msg);
  check_identity(result, identity, size, msg);
}

std::vector<uint8_t> fixture_image(kestrin::test::Game game, size_t size) {
  kestrin::test::TestRom rom(game, size);
  if (!rom.finish()) std::abort();
  return rom.image;
}

// A released size's image with its digest, taken once; its header is lent to each input and given back.
struct released_image {
  std::vector<uint8_t> image;
  char digest[41];
  explicit released_image(std::vector<uint8_t> from) : image(std::move(from)) {
    kestrin_sha1_hex(image.data(), image.size(), digest);
  }
};

released_image &released(bool two_mib) {
  static released_image images[2] = {released_image(fixture_image(kestrin::test::Game::ages, size_t{1} << 20)),
                                     released_image(fixture_image(kestrin::test::Game::seasons, size_t{2} << 20))};
  return images[two_mib ? 1 : 0];
}

// The patched header identified on a released size under the kept digest.
void identify_released(const std::vector<uint8_t> &patched, bool two_mib) {
  released_image &r = released(two_mib);
  constexpr size_t header = 0x100, header_end = 0x150;
  uint8_t kept[header_end - header];
  std::memcpy(kept, r.image.data() + header, sizeof kept);
  std::memcpy(r.image.data() + header, patched.data() + header, sizeof kept);
  kestrin_rom_identity identity;
  char msg[256];
  const int result = kestrin_rom_identify_digest(r.image.data(), r.image.size(), r.digest, &identity, msg, sizeof msg);
  check_identity(result, identity, r.image.size(), msg);
  std::memcpy(r.image.data() + header, kept, sizeof kept);
}

void fuzz_patched(uint8_t mode, const uint8_t *data, size_t size) {
  // The head of a fixture image: the header road and finishing need no more than its first 4 KiB.
  static const std::vector<uint8_t> base = [] {
    std::vector<uint8_t> image = fixture_image(kestrin::test::Game::ages, kestrin::test::rom_size_small);
    image.resize(0x1000);
    return image;
  }();
  std::vector<uint8_t> image = base;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const uint8_t where = data[i], spread = data[i + 1], value = data[i + 2];
    const size_t offset = where < 0x80
                              ? 0x100u + where
                              : ((size_t{where} << 16 | size_t{spread} << 8 | value) * 2654435761u) % image.size();
    image[offset] = value;
  }
  if (mode & 4) kestrin_image_finish(image.data(), image.size());
  identify(image.data(), image.size());
  identify_released(image, (mode & 2) != 0);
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
