// Room layouts read from the ROM image: a room's tileset byte and its 176 metatile numbers.
//
// Locations come from the game's kestrin_data_tables (entries 0 and 9, and entry 32's address, which marks a
// game with expanded tilesets); an absent entry (address 0) answers -2. Groups are 0 to 7 and rooms 0 to 255;
// anything else answers -2. Results: 0 on success, -1 when a read would leave the image, -2 for an argument
// or a structure outside the format. Outputs are written only on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/data_tables.h"
#include "game/text.h"

// A room layout: 16 metatile numbers a row, 11 rows. A large room fills it all; a small room (10 by 8)
// fills columns 0 to 9 of rows 0 to 7 and leaves the other bytes as the caller set them.
inline constexpr size_t kestrin_room_layout_size = 176;

// A small room's layout as the game stores it: 80 metatile numbers, 10 a row, row by row.
inline constexpr size_t kestrin_small_room_size = 80;

// Decodes a small room's layout stored at image offset source in an encoding (a layout pointer's bits 14-15):
// 0 raw, 1 blocks of 8, 2 and 3 blocks of 16. A block begins with its flags (a byte, or a little-endian word for
// blocks of 16); flags 0 mean the block's bytes follow literally, otherwise a fill byte follows and each flag bit
// from bit 0 gives the fill byte (set) or the next literal (clear). Writes kestrin_small_room_size tiles row by
// row into tiles, which may be partly written on failure. A caller that bounds the source passes an image cut
// where reading must stop. 0, -1 when a read would leave the image, -2 for an encoding above 3.
int kestrin_decode_small_room(const kestrin_rom_image *image, uint64_t source, uint32_t encoding, uint8_t *tiles);

// The room's tileset byte: its low 7 bits are the tileset, bit 7 a flag the callers strip.
int kestrin_room_tileset(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t group,
                         uint32_t room, uint8_t *tileset);

// Decodes the room into layout (176 bytes) and sets large (when given) to 1 for a large room, 0 for a small
// one. A small room stored in the unused fourth compression mode is refused with -2.
int kestrin_decode_room_layout(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t group,
                               uint32_t room, uint8_t *layout, int *large);
