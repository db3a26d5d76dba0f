// Synthetic game images for the composition of mod houses: 1 MiB Ages or Seasons images that hold, at the
// released games' locations of their data tables (the program's own kestrin_tables_ages and kestrin_tables_seasons),
// everything the composition reads and writes:
//
//   kestrin::test::HouseImage ages(kestrin::test::Game::ages);
//   ages.layout(0, 0x48, 2, tiles);          // room 0x48 of layout group 0 stored in blocks of 16
//   ages.objects(2, 0x48);                   // room 2/48 holds an object
//   ... mod_compose(mods, n, ages.bytes.data(), ages.bytes.size(), ...)
//
// What an image holds (bank:address, Ages / Seasons):
// - The layout group table (4:4F6C, 6 entries / 4:4C4C, 7 entries): small-room groups 0-3 (Seasons 0-4), then two
//   large-room groups. Small group g has its pointer table at 08:4000 + 0x200 x g and its data at 09+g:4000; every
//   room starts at the group's own raw layout (data offset 0, see default_layout), rooms set by layout() are
//   appended, raw or in blocks of 8 or 16 with their flag bytes.
// - The tileset table (4:4F9C, 103 entries / 4:4C84, 215 entries), byte 6 each entry's layout group: the town
//   tileset 00 in group 0 (Seasons: a seasonal 0xFF entry leading to four entries at 4:5E00 in groups 0-3), the
//   interior tileset 28 in group 2 (Seasons 2C in group 4), every other tileset in group 1.
// - Room tilesets (4:52D4 / 4:533C): one address per map group; groups 0-3 own an array each at 4:5400 + 0x100 x g,
//   groups 4-7 share one at 4:5800. Group 0's rooms have the town tileset (rooms 0x80-0x8F with bit 7 set too);
//   Ages group 2: all 28; Seasons group 3: rooms C0-FF 2C, the others 10; every other room 01.
// - Model-room bytes (4:495C / 4:483C): arrays like the room tilesets' at 4:5900; each room's byte is its number
//   xor 0x5A.
// - Room objects (15:432B / 11:5B3B): one array of 256 words per map group at +0x200 x g from 15:4400 / 11:5C00;
//   every room points at the empty list (0xFF) at 12:4000 / 11:6C00; objects() points a room at a list of one
//   object beside it. The objects' free tail (12:7E8F / 11:7EB0) is zeros.
// - Bank 4's warp tables (destinations 4:6F5B / 4:6D4E, sources 4:759E / 4:7457, end 4:7EDE / 4:7E03), written by
//   support/warp_image.h from `warps` (default_warps): group 0's rooms 0x31 (a whole-room entry, then an edge
//   entry) and 0x52 (a pointer to a position list) lead to group 1, room 0x60's edges to the interior group's room
//   0x10, which leads back; every other room of groups 0 and the interior group has no entry. Unused destinations
//   fill each group's list (about 66 / 74 a group) up to the source table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/data_tables.h"
#include "game/text.h"
#include "support/test_rom.h"
#include "support/warp_image.h"

namespace kestrin::test {

using room_tiles = std::array<uint8_t, 80>;

struct HouseImage {
  explicit HouseImage(Game game);

  // The layout group of the town tileset (Seasons: of its first season) and of the interior tileset.
  uint32_t town_layout_group() const { return 0; }
  uint32_t interior_layout_group() const { return game == Game::ages ? 2 : 4; }
  uint32_t interior_group() const { return game == Game::ages ? 2 : 3; }
  uint8_t interior_tileset() const { return game == Game::ages ? 0x28 : 0x2C; }

  // The raw layout every room of a small-room layout group starts with.
  static room_tiles default_layout(uint32_t layout_group);
  // Stores a room's layout in an encoding (0 raw, 1 blocks of 8, 2 or 3 blocks of 16) after the group's data.
  void layout(uint32_t layout_group, uint32_t room, uint32_t encoding, const room_tiles &tiles);
  // Stores bytes as they are after the group's data and points the room at them with the encoding.
  void layout_bytes(uint32_t layout_group, uint32_t room, uint32_t encoding, std::span<const uint8_t> bytes);
  // Points a room at a data offset (bits 0-13) with an encoding.
  void layout_pointer(uint32_t layout_group, uint32_t room, uint16_t pointer);

  void room_tileset(uint32_t group, uint32_t room, uint8_t tileset);
  // Byte 6 of a (not seasonal) tileset's entry.
  void tileset_layout_group(uint32_t tileset, uint8_t layout_group);
  // Group `group` reads its room tilesets from group `with`'s array.
  void share_room_tilesets(uint32_t group, uint32_t with);
  // Gives a room a list of one object.
  void objects(uint32_t group, uint32_t room);
  // Writes `warps` into bank 4 again (after a test changed them); false when they do not fit.
  bool write_warps();
  static warp_tables default_warps(Game game);

  // Image offsets of a room's entries in the per-group tables.
  uint64_t room_tileset_at(uint32_t group, uint32_t room) const;
  uint64_t model_byte_at(uint32_t group, uint32_t room) const;
  uint64_t object_pointer_at(uint32_t group, uint32_t room) const;
  // The objects' free tail's image offset and address.
  uint64_t free_tail_at() const;
  uint16_t free_tail_address() const;
  // Where a table of the data tables lies in the image (the entry's image offset).
  uint64_t table_at(uint32_t index) const;

  // The image ranges that hold the tables above and what they point to (for fuzzing them).
  struct region {
    uint64_t offset, size;
  };
  std::vector<region> table_regions() const;

  kestrin_rom_image image() const { return {bytes.data(), bytes.size()}; }

  Game game;
  const kestrin_data_tables &tables;
  std::vector<uint8_t> bytes;
  warp_tables warps;

 private:
  void put(uint64_t at, std::span<const uint8_t> data);
  void word(uint64_t at, uint16_t value);
  std::array<uint16_t, 8> data_end_{};  // per small-room layout group: the next free data offset
};

// Encodes 80 tiles in blocks of 8 (encoding 1) or 16 (2 and 3), each block's fill byte its most common tile.
std::vector<uint8_t> encode_room_blocks(const room_tiles &tiles, uint32_t encoding);

}  // namespace kestrin::test
