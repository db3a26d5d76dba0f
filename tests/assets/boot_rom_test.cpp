#include "assets/boot_rom.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// CRC-32 with the reflected IEEE polynomial, bit by bit: independent of the program's own tables.
uint32_t crc32(const uint8_t *bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

TEST(BootRomTest, CrcIsTheRevisionEImagesThatMgbaAccepts) {
  EXPECT_EQ(kestrin_cgb_boot_rom_mgba.size(), 2304u);
  EXPECT_EQ(crc32(kestrin_cgb_boot_rom_mgba.data(), kestrin_cgb_boot_rom_mgba.size()), 0xE95DC95Du);
  EXPECT_EQ(kestrin_cgb_boot_rom_crc32, 0xE95DC95Du);
}

TEST(BootRomTest, LayoutOfTheImage) {
  const auto &image = kestrin_cgb_boot_rom_mgba;
  // The cartridge header shows through at 0100-01FF.
  EXPECT_TRUE(std::all_of(image.begin() + 0x100, image.begin() + 0x200, [](uint8_t b) { return b == 0; }));
  // LD SP,$FFFE first; LDH ($50),A at 00FE hands over at 0100.
  EXPECT_EQ(image[0x0000], 0x31);
  EXPECT_EQ(image[0x00FE], 0xE0);
  EXPECT_EQ(image[0x00FF], 0x50);
  // The colour flag goes to KEY0: LD A,($0143); LDH ($4C),A.
  const uint8_t key0[] = {0xFA, 0x43, 0x01, 0xE0, 0x4C};
  EXPECT_NE(std::search(image.begin(), image.begin() + 0x100, std::begin(key0), std::end(key0)), image.begin() + 0x100);
  EXPECT_EQ(&kestrin_cgb_boot_rom, &kestrin_cgb_boot_rom_mgba);
}

}  // namespace
