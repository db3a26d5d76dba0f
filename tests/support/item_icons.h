// Item icons in synthetic ROM tables, as the game's icon and graphics tables hold them, for the guest's icon
// reader (kestrin_guest_item_sprites) and what draws its icons. The icon table (bank 6 at 0x4000) holds records
// (kind, level byte, graphics index): the sword with its level at C6D1, the shooter with its variant byte
// (C633) and, next, its alternative, then the end record (level from C6D5). The graphics table (0x4100) points at
// 7-byte graphics records: the sword's at 0x4200 (level 0 one sprite, level 1 two sprites with extra type 0
// counting treasure 3, level 2 no sprite), the shooter's at 0x4300, the alternative's at 0x4400, the end
// record's at 0x4500. The tile bank (7) holds in every byte its offset's low byte XOR its 16-byte row number.
//
//   rom.place(...); place_item_icons(rom);           // a TestRom of at least 8 banks
//   name_item_icons(game.tables);                      // with the aids' variables (synthetic_add_aids)
#pragma once

#include <cstdint>
#include <vector>

#include "guest/profile.h"
#include "support/test_rom.h"

namespace kestrin::test {

inline constexpr uint32_t item_icon_bank = 6;
inline constexpr uint32_t item_tile_bank = 7;
inline constexpr uint8_t icon_sword = 0x01, icon_shooter = 0x0F, icon_harp = 0x25, icon_unlisted = 0x11;
inline constexpr uint16_t icon_sword_level = 0xC6D1;  // the sword's level byte (0, 1 or 2)

// The sprites the game's status bar shows for an icon of these tables, as Ages numbers its item sprites' tiles
// (tile t's 32 bytes at 16 x ((2t, plus 4 above tile 162) mod 256) into the tile bank): each sprite's tile data
// address in the tile bank and its OAM attributes (a tile below 132 holds its attributes less 3, bit 0 set).
struct ItemIconSprites {
  uint8_t count;  // 1 or 2
  uint16_t tiles[2];
  uint8_t attributes[2];
};
inline constexpr ItemIconSprites sword_level_1_sprites{2, {0x44A0, 0x4080}, {0x02, 0x06}};  // tiles 0xA3, 0x84
inline constexpr ItemIconSprites shooter_sprites{1, {0x4200, 0}, {0x07, 0}};                // variant 0: tile 0x90

// The tile bank's 16 KiB.
std::vector<uint8_t> item_tile_bytes();
// The icon and graphics tables (the sword's level-0 tile given) and the tile bank.
void place_item_icons(TestRom &rom, uint8_t sword_tile = 0x81);
// The table set's icon table, graphics table and tile bank base (its address in bank 7).
void name_item_icons(kestrin_guest_table_set &tables, uint16_t tile_base = 0x4000);

}  // namespace kestrin::test
