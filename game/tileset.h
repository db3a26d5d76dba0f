// Tilesets read from the ROM image: a tileset's record, its layout records (metatile map and collision
// table, dictionary-compressed) and the collision tables of the fan games' expanded tilesets.
//
// Locations come from the game's kestrin_data_tables (entries 1 to 6 and 32); an entry whose address is 0
// is absent and every reader that needs it answers -2. Results: 0 on success, -1 when a read would leave
// the image, -2 for an argument or a structure outside the format. Outputs are written only on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/data_tables.h"
#include "game/text.h"

// One tileset's record as the tileset table gives it. Byte 1 holds flags (bit 0: a room on the map; the
// bits under mask 0x55 equal to 0x41: open water).
struct kestrin_tileset {
  uint8_t high_nibble;  // entry byte 0 >> 4
  uint8_t low_nibble;   // entry byte 0 & 0x0F
  uint8_t bytes_1_4[4];
  uint8_t bytes_5_6[2];
  uint8_t byte_7;
  uint8_t seasonal;  // 1 when the table's entry (byte 0 0xFF) led to four seasonal entries
};

// A tileset's expanded metatile map: 256 metatiles of 4 tile indices then 4 attributes.
inline constexpr size_t kestrin_tileset_metatiles_size = 2048;
// A collision table: one byte per metatile.
inline constexpr size_t kestrin_tileset_collisions_size = 256;

// The data-table entry at index (0 to 39), or -2 when the tables are null, the index is outside them or the
// entry's address is 0 (absent).
int kestrin_data_table_get(const kestrin_data_tables *tables, uint32_t index, kestrin_data_table_entry *entry);

// The dictionary decompression of tileset layouts and large rooms: count bytes into output from the
// compressed data at source. Each flag byte's bits, from bit 0, say literal (clear) or a dictionary
// reference (set): short form, two bytes lo, hi give offset ((hi & 0x0F) << 8) | lo and length (hi >> 4) + 3;
// long form, three bytes give the length (0 copies nothing) and a little-endian 16-bit offset. Output stops
// at count, also within a reference. 0, -1 when a read leaves the image, or -2 when the compressed data need
// more than 16 KiB (one bank window) of source bytes.
int kestrin_lz_dictionary(const kestrin_rom_image *image, uint64_t source, uint64_t dictionary, int long_form,
                          uint8_t *output, size_t count);

// The record of a tileset; an entry whose byte 0 is 0xFF leads to four seasonal entries, of which
// season & 3 is read (and seasonal is set). The layout group of the record is bytes_5_6[1] (entry byte 6).
int kestrin_read_tileset(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t tileset,
                         uint32_t season, kestrin_tileset *out);

// Walks the tileset's chain of layout records: the metatile map expanded into metatiles (2048 bytes) and
// the collision table into collisions (256 bytes), each when given. The found flags (when given) say
// whether the chain holds that record. A chain of more than 2048 records (one bank window) is refused.
int kestrin_decode_tileset_layout(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t tileset,
                                  uint8_t *metatiles, uint8_t *collisions, int *metatiles_found, int *collisions_found);

// The 256-byte collision table of an expanded tileset (tileset & 0x7F) for a season; -2 when the game has no
// expanded tilesets. Varies (when given) is 1 when the tileset's collisions differ between seasons (always
// for a seasonal tileset asked with a season above 3).
int kestrin_expanded_tileset_collisions(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                        uint32_t tileset, uint32_t season, uint8_t *collisions, int *varies);
