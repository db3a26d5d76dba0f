#include "game/layout.h"

#include <array>
#include <cstring>

#include "game/tileset.h"

namespace {

// Data-table entries read here.
constexpr uint32_t kLayoutGroups = 0;
constexpr uint32_t kRoomTilesets = 9;
constexpr uint32_t kExpandedCollisions = 32;

constexpr uint32_t kLastGroup = 7;
constexpr uint32_t kLastRoom = 255;

// Large-room pointers count from 512 (the data's first byte); without expanded tilesets the pointer table
// follows the rooms' shared 4096-byte dictionary.
constexpr uint16_t kLargeRoomPointerBase = 512;
constexpr uint64_t kLargeRoomDictionarySize = 4096;

// A small room is 10 by 8 metatiles in the 16-wide layout.
constexpr size_t kSmallRoomTiles = kestrin_small_room_size;
constexpr size_t kSmallRoomColumns = 10;

using Layout = std::array<uint8_t, kestrin_room_layout_size>;

bool room_in_range(uint32_t group, uint32_t room) { return group <= kLastGroup && room <= kLastRoom; }

// Spreads the 80 tiles of a small room (row by row, 10 a row) over the 16-wide layout.
void spread_small_room(const uint8_t *tiles, Layout &layout) {
  for (size_t i = 0; i < kSmallRoomTiles; ++i) layout[16 * (i / kSmallRoomColumns) + i % kSmallRoomColumns] = tiles[i];
}

// Encodings 1 and 2: blocks of 8 or 16 tiles, each with a flag byte or little-endian word; a nonzero flag is
// followed by a common byte, and each set bit (from bit 0) gives the common byte, each clear bit a literal.
int decode_blocks(const kestrin_rom_image *image, uint64_t source, uint8_t *tiles, unsigned block_tiles) {
  for (size_t block = 0; block < kSmallRoomTiles / block_tiles; ++block) {
    uint8_t low = 0, high = 0, common = 0;
    if (kestrin_rom_next8(image, &source, &low) != 0) return -1;
    if (block_tiles == 16 && kestrin_rom_next8(image, &source, &high) != 0) return -1;
    const unsigned flags = low | (high << 8u);
    if (flags != 0 && kestrin_rom_next8(image, &source, &common) != 0) return -1;
    for (unsigned bit = 0; bit < block_tiles; ++bit) {
      uint8_t tile = common;
      if ((flags & (1u << bit)) == 0 && kestrin_rom_next8(image, &source, &tile) != 0) return -1;
      *tiles++ = tile;
    }
  }
  return 0;
}

int decode_small_room(const kestrin_rom_image *image, uint64_t table, uint64_t data, uint32_t room, Layout &layout) {
  uint16_t pointer = 0;
  if (kestrin_rom_read16le(image, table + 2u * room, &pointer) != 0) return -1;
  const unsigned encoding = pointer >> 14;
  if (encoding == 3) return -2;  // the games never store a room in the fourth encoding
  std::array<uint8_t, kSmallRoomTiles> tiles{};
  if (const int result = kestrin_decode_small_room(image, data + (pointer & 0x3FFFu), encoding, tiles.data());
      result != 0)
    return result;
  spread_small_room(tiles.data(), layout);
  return 0;
}

int decode_large_room(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint64_t table, uint64_t data,
                      uint32_t room, Layout &layout) {
  // Games with expanded tilesets store large rooms uncompressed.
  const bool expanded = tables->entries[kExpandedCollisions].address != 0;
  const uint64_t pointers = expanded ? table : table + kLargeRoomDictionarySize;
  uint16_t pointer = 0;
  if (kestrin_rom_read16le(image, pointers + 2u * room, &pointer) != 0) return -1;
  if (pointer < kLargeRoomPointerBase) return -2;
  const uint64_t source = data + (pointer - kLargeRoomPointerBase);
  if (expanded) return kestrin_rom_read_bytes(image, source, layout.data(), layout.size());
  return kestrin_lz_dictionary(image, source, table, 0, layout.data(), layout.size());
}

}  // namespace

int kestrin_decode_small_room(const kestrin_rom_image *image, uint64_t source, uint32_t encoding, uint8_t *tiles) {
  switch (encoding) {
    case 0:
      return kestrin_rom_read_bytes(image, source, tiles, kSmallRoomTiles);
    case 1:
      return decode_blocks(image, source, tiles, 8);
    case 2:
    case 3:
      return decode_blocks(image, source, tiles, 16);
    default:
      return -2;
  }
}

int kestrin_room_tileset(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t group,
                         uint32_t room, uint8_t *tileset) {
  kestrin_data_table_entry entry{};
  if (!room_in_range(group, room) || kestrin_data_table_get(tables, kRoomTilesets, &entry) != 0) return -2;
  uint16_t address = 0;
  const uint64_t word = kestrin_rom_location(entry.bank, entry.address) + 2u * group;
  if (kestrin_rom_read16le(image, word, &address) != 0) return -1;
  return kestrin_rom_read8(image, kestrin_rom_location(entry.bank, uint64_t{address} + room), tileset);
}

int kestrin_decode_room_layout(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t group,
                               uint32_t room, uint8_t *layout, int *large) {
  kestrin_data_table_entry groups{};
  if (!room_in_range(group, room) || kestrin_data_table_get(tables, kLayoutGroups, &groups) != 0) return -2;
  // Group entry (8 bytes): kind (0 large, 1 small), pointer table bank and address (byte 1, word at 2), data
  // bank and address (byte 4, word at 5). Byte 7 carries nothing read here, so it need not be in the image.
  uint8_t entry[7];
  const uint64_t entry_offset = kestrin_rom_location(groups.bank, groups.address) + 8u * group;
  if (kestrin_rom_read_bytes(image, entry_offset, entry, sizeof entry) != 0) return -1;
  const uint8_t kind = entry[0];
  if (kind > 1) return -2;
  const uint64_t table = kestrin_rom_location(entry[1], static_cast<uint64_t>(entry[2] | (entry[3] << 8)));
  const uint64_t data = kestrin_rom_location(entry[4], static_cast<uint64_t>(entry[5] | (entry[6] << 8)));

  Layout decoded;
  std::memcpy(decoded.data(), layout, decoded.size());
  const int result = kind == 0 ? decode_large_room(image, tables, table, data, room, decoded)
                               : decode_small_room(image, table, data, room, decoded);
  if (result != 0) return result;
  std::memcpy(layout, decoded.data(), decoded.size());
  if (large != nullptr) *large = kind == 0 ? 1 : 0;
  return 0;
}
