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

// The room's tileset byte: its low 7 bits are the tileset, bit 7 a flag the callers strip.
int kestrin_room_tileset(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t group,
                         uint32_t room, uint8_t *tileset);

// Decodes the room into layout (176 bytes) and sets large (when given) to 1 for a large room, 0 for a small
// one. A small room stored in the unused fourth compression mode is refused with -2.
int kestrin_decode_room_layout(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t group,
                               uint32_t room, uint8_t *layout, int *large);
