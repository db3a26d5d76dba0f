/*
 * Writes a small set of icon records, graphics records and tile bytes into a test ROM, then names
 * their addresses in a table set so that a reader finds them. Both halves rely on the same fixed
 * addresses, so a table moved in one must move in the other.
 */
#include "support/item_icons.h"

namespace kestrin::test {

std::vector<uint8_t> item_tile_bytes() {
  std::vector<uint8_t> bytes(0x4000);
  // The byte at offset 0x4A0 is the low byte of 0x4A0 xor 0x4A, which is 0xEA.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 4));
  return bytes;
}

void place_item_icons(TestRom &rom, uint8_t sword_tile) {
  const uint8_t icons[] = {icon_sword, 0xD1, 0, icon_shooter, 0x33, 1, icon_shooter, 0x33, 2, 0x00, 0xD5, 3};
  // Addresses stored low byte first, picked by the third byte of an icon record: index 1 leads to
  // 0x4300.
  const uint8_t pointers[] = {0x00, 0x42, 0x00, 0x43, 0x00, 0x44, 0x00, 0x45};
  // One 7-byte record per level, so level 2 is read at 0x420E.
  const uint8_t swords[] = {0, sword_tile, 0x05, 0x00, 0x00, 0xFF, 0,  //
                            3, 0xA3,       0x02, 0x84, 0x06, 0x00, 0,  //
                            0, 0x01,       0x05, 0x00, 0x00, 0xFF, 0};
  const uint8_t shooters[] = {0, 0x90, 0x07, 0, 0, 0xFF, 0, 0, 0x91, 0x07, 0, 0, 0xFF, 0, 0, 0x92, 0x07, 0, 0, 0xFF, 0};
  const uint8_t alternatives[] = {0, 0x98, 0x07, 0, 0, 0xFF, 0, 0, 0x99, 0x07, 0, 0, 0xFF, 0};
  const uint8_t end[] = {0, 0x9A, 0x05, 0, 0, 0xFF, 0};
  rom.place(item_icon_bank, 0x4000, icons);
  rom.place(item_icon_bank, 0x4100, pointers);
  rom.place(item_icon_bank, 0x4200, swords);
  rom.place(item_icon_bank, 0x4300, shooters);
  rom.place(item_icon_bank, 0x4400, alternatives);
  rom.place(item_icon_bank, 0x4500, end);
  rom.place(item_tile_bank, 0x4000, item_tile_bytes());
}

void name_item_icons(kestrin_guest_table_set &tables, uint16_t tile_base) {
  tables.item_icon_table = kestrin_guest_address(0x4000, item_icon_bank);
  tables.item_graphics_table = kestrin_guest_address(0x4100, item_icon_bank);
  tables.item_tiles = kestrin_guest_address(tile_base, item_tile_bank);
}

}  // namespace kestrin::test
