// Mod houses composed into a 2 MiB copy of the ROM: facades, interiors, the keeper's objects and the warps.
#include "engine/mods/mod_compose.h"
#include "core/log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/message.h"
#include "engine/mods/mod_warps.h"
#include "game/layout.h"
#include "game/rom.h"
#include "game/tileset.h"
#include "guest/profile.h"

namespace {

constexpr uint32_t mod_limit = 8;  // the mod set's limit
constexpr uint32_t house_limit = mod_limit * kestrin_mod_house_limit;
constexpr size_t bank_size = 0x4000;
constexpr uint64_t window_start = 0x4000;
// Copies of layout groups end here at the latest; the image's last 256 KiB stay free.
constexpr size_t copies_limit = 0x1C0000;
constexpr uint32_t layout_group_count = 16;
constexpr size_t pointer_table_size = 512;  // 256 little-endian layout pointers
constexpr size_t layout_read_limit = 176;   // a layout is read at most this far from its start
constexpr uint32_t layout_offset_mask = 0x3FFF;
constexpr size_t room_tiles = kestrin_small_room_size;
constexpr uint32_t room_columns = 10;
constexpr uint32_t map_groups = 8;
constexpr uint64_t free_tail_last = 0x7FFA;  // the object list's 6 bytes end inside the window

// Data-table entries read here beside the ones game/data_tables.h names.
constexpr uint32_t table_layout_groups = 0;
constexpr uint32_t table_room_tilesets = 9;

constexpr char tables_unreadable[] = "the ROM's tables for houses cannot be read";

// What the game needs to draw and enter a house: fixed per game, in the unpatched US ROM's terms.
struct house_template {
  uint8_t facade[9];  // 3 rows of 3 metatiles
  uint8_t door_front;
  uint8_t town_tileset;  // the tileset a town room must have
  uint8_t interior_layout[room_tiles];
  uint8_t interior_tileset;
  uint8_t interior_group;
  uint8_t model_room;
  uint8_t exit_edges;       // the interior's edges that lead out
  uint32_t first_interior;  // the first interior index tried; 0: the town room's own number
  uint8_t object_list[6];   // the keeper, then the list's end
};

constexpr house_template ages_house = {
    {0x86, 0x87, 0x88, 0x96, 0x97, 0x98, 0xF6, 0xDE, 0xF6},
    0x0C,
    0x00,
    {0xB8, 0x80, 0x5A, 0x6A, 0x5A, 0x5A, 0x6A, 0x5A, 0x80, 0xB9,  //
     0xB3, 0x81, 0x6C, 0x6B, 0x6C, 0x6C, 0x6B, 0x6C, 0x81, 0xB1,  //
     0xB3, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xB1,  //
     0xB3, 0xA1, 0xA1, 0x8E, 0x8D, 0x8D, 0x8F, 0xA1, 0xA1, 0xB1,  //
     0xB3, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xB1,  //
     0xB3, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xB1,  //
     0xB3, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xB1,  //
     0xBA, 0xB2, 0xB2, 0xB2, 0xE0, 0xE1, 0xB2, 0xB2, 0xB2, 0xBB},
    0x28,
    2,
    0xEE,
    0x0C,
    0,
    {0xF2, 0x3A, 0x03, 0x28, 0x50, 0xFF},
};

constexpr house_template seasons_house = {
    {0xA3, 0xA4, 0xA5, 0xB3, 0xB4, 0xB5, 0xF6, 0xEA, 0xF6},
    0x2B,
    0x00,
    {0xB8, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xB9,  //
     0xB3, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0xB1,  //
     0xB3, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xB1,  //
     0xB3, 0xA0, 0xA0, 0x8E, 0x8D, 0x8D, 0x8F, 0xA0, 0xA0, 0xB1,  //
     0xB3, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xB1,  //
     0xB3, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xB1,  //
     0xB3, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xB1,  //
     0xBA, 0xB2, 0xB2, 0xB2, 0xE0, 0xE1, 0xB2, 0xB2, 0xB2, 0xBB},
    0x2C,
    3,
    0x83,
    0x04,
    192,
    {0xF2, 0x2C, 0x00, 0x28, 0x50, 0xFF},
};

// One house being composed: its mod, its place in the mod, and what the composition decides for it.
struct house_work {
  kestrin_mod *mod;
  uint32_t index;  // in the mod's houses
  const kestrin_mod_house *house;
  uint8_t door;      // the door's position byte
  uint8_t interior;  // S, the interior's room in the interior group
  uint8_t layout_groups[4];
  uint32_t layout_group_count;  // 1, or 4 for a seasonal town tileset
  int32_t whole_room;           // the door became a plain entry for the whole town room
};

// A layout group moved to fresh banks: its pointer table at `table`, its data at `data`, new layouts appended at
// data + `next`.
struct group_copy {
  uint32_t layouts;  // new layouts asked of it
  uint64_t table;
  uint64_t data;
  uint64_t next;
};

struct free_image {
  void operator()(uint8_t *bytes) const { std::free(bytes); }
};
using image_ptr = std::unique_ptr<uint8_t, free_image>;
struct close_warps {
  void operator()(kestrin_mod_warps *warps) const { mod_warps_close(warps); }
};

struct composition {
  const house_template *t;
  const kestrin_data_tables *tables;
  bool ages;
  uint8_t *image;  // kestrin_mod_compose_size bytes: the caller's, or mod_compose's own
  size_t rom_size;
  size_t used;  // bytes of the image in use: the ROM, then the copies
  std::unique_ptr<kestrin_mod_warps, close_warps> warps;
  std::array<house_work, house_limit> houses;
  uint32_t house_count;
  std::array<group_copy, layout_group_count> groups;
  uint8_t interior_group_layouts;  // H, the layout group of the interior's tileset
  uint64_t interior_layout;        // the shared interior layout's offset in group H's data
  uint16_t object_list;            // the keeper's object list's address in the objects' bank
  char *msg;
  size_t msg_size;
};

// The ROM as it was copied into the new image: what the game's tables may point into.
kestrin_rom_image rom_view(const composition &c) { return {c.image, c.rom_size}; }

bool inside(const composition &c, uint64_t offset, uint64_t count) {
  return offset <= c.rom_size && count <= c.rom_size - offset;
}

int refuse_house(const composition &c, const house_work &h, const char *reason) {
  return kestrin_message_refuse(c.msg, c.msg_size, "mod %s: house %s in 0/%02x: %s", h.mod->name, h.house->name,
                                h.house->room, reason);
}

bool table_entry(const composition &c, uint32_t index, kestrin_data_table_entry *entry) {
  return kestrin_data_table_get(c.tables, index, entry) == 0;
}

// The image offset of room `room`'s element (width bytes) in a per-group table: one address per map group in the
// table's bank, each leading to one element per room in that bank. False when a read or the element would leave
// the ROM. The group's address, when asked for, comes back in list.
bool group_element(const composition &c, uint32_t index, uint32_t group, uint32_t room, uint32_t width,
                   uint64_t *offset, uint16_t *list = nullptr) {
  kestrin_data_table_entry table{};
  if (!table_entry(c, index, &table)) return false;
  const kestrin_rom_image rom = rom_view(c);
  uint16_t address = 0;
  if (kestrin_rom_read16le(&rom, kestrin_rom_location(table.bank, table.address) + 2u * group, &address) != 0)
    return false;
  *offset = kestrin_rom_location(table.bank, uint64_t{address} + uint64_t{width} * room);
  if (list != nullptr) *list = address;
  return inside(c, *offset, width);
}

// Whether room S of a map group has no objects: its object list (in the objects' bank) begins with 0xFF.
bool objects_empty(const composition &c, uint32_t group, uint32_t room, bool *empty) {
  kestrin_data_table_entry bank{};
  uint64_t pointer = 0;
  if (!table_entry(c, kestrin_data_objects_bank, &bank) ||
      !group_element(c, kestrin_data_room_objects, group, room, 2, &pointer))
    return false;
  const kestrin_rom_image rom = rom_view(c);
  uint16_t list = 0;
  uint8_t first = 0;
  if (kestrin_rom_read16le(&rom, pointer, &list) != 0 ||
      kestrin_rom_read8(&rom, kestrin_rom_location(bank.bank, list), &first) != 0)
    return false;
  *empty = first == 0xFF;
  return true;
}

// Room S is free when, in every map group that shares group M's room tilesets, it has no objects, is no used
// warp destination and has no warp source entry. -1 when a table cannot be read.
int interior_free(const composition &c, uint32_t room) {
  const uint32_t m = c.t->interior_group;
  uint64_t unused = 0;
  uint16_t tilesets_m = 0;
  if (!group_element(c, table_room_tilesets, m, room, 1, &unused, &tilesets_m)) return -1;
  for (uint32_t g = 0; g < map_groups; ++g) {
    uint16_t tilesets = 0;
    if (!group_element(c, table_room_tilesets, g, room, 1, &unused, &tilesets)) return -1;
    if (tilesets != tilesets_m) continue;
    bool empty = false;
    if (!objects_empty(c, g, room, &empty)) return -1;
    if (!empty || mod_warps_is_destination(c.warps.get(), g, room) != 0 ||
        mod_warps_has_sources(c.warps.get(), g, room) != 0)
      return 0;
  }
  return 1;
}

bool room_tileset(const composition &c, uint32_t group, uint32_t room, uint8_t *tileset) {
  const kestrin_rom_image rom = rom_view(c);
  return kestrin_room_tileset(&rom, c.tables, group, room, tileset) == 0;
}

// Step 1: the houses of all mods, checked against each other.
int gather(composition &c, kestrin_mod *const *mods, uint32_t mod_count) {
  if (mod_count > mod_limit) return kestrin_message_refuse(c.msg, c.msg_size, "at most %u mods at once", mod_limit);
  for (uint32_t m = 0; m < mod_count; ++m) {
    kestrin_mod *mod = mods[m];
    for (uint32_t i = 0; mod != nullptr && i < mod->house_count && i < kestrin_mod_house_limit; ++i) {
      house_work &h = c.houses[c.house_count];
      h = house_work{mod, i, &mod->houses[i], 0, 0, {}, 0, 0};
      if ((mod->game == 1) != (c.houses[0].mod->game == 1)) return refuse_house(c, h, "the mods are for two games");
      if (h.house->col > 7 || h.house->row > 4)
        return refuse_house(c, h, "the facade leaves the room (three by three, the door's front below it)");
      for (uint32_t e = 0; e < c.house_count; ++e) {
        const house_work &earlier = c.houses[e];
        if (earlier.house->room != h.house->room) continue;
        return kestrin_message_refuse(c.msg, c.msg_size,
                                      "mod %s: house %s and mod %s: house %s are both in 0/%02x: one house a room",
                                      earlier.mod->name, earlier.house->name, mod->name, h.house->name, h.house->room);
      }
      h.door = static_cast<uint8_t>((h.house->row + 2) * 16 + h.house->col + 1);
      ++c.house_count;
    }
  }
  return 0;
}

// Step 4: the town room's tileset, then the interior room S.
int choose_interior(composition &c, house_work &h) {
  const house_template &t = *c.t;
  uint8_t town = 0;
  if (!room_tileset(c, 0, h.house->room, &town)) return refuse_house(c, h, tables_unreadable);
  if ((town & 0x7F) != t.town_tileset) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "the facade is drawn for rooms of tileset $%02x, this room has $%02x (its metatiles would draw "
                  "something else)",
                  t.town_tileset, town & 0x7F);
    return refuse_house(c, h, reason);
  }
  if (t.first_interior == 0) {
    const uint32_t s = h.house->room;
    uint8_t tileset = 0;
    if (!room_tileset(c, t.interior_group, s, &tileset)) return refuse_house(c, h, tables_unreadable);
    if (tileset != t.interior_tileset)
      return refuse_house(c, h, "the interior's index has a room of its own (another tileset)");
    const int free = interior_free(c, s);
    if (free < 0) return refuse_house(c, h, tables_unreadable);
    if (free == 0) return refuse_house(c, h, "the interior's index is used by the game (objects or warps)");
    h.interior = static_cast<uint8_t>(s);
    return 0;
  }
  uint8_t model = 0;
  if (!room_tileset(c, t.interior_group, 255, &model)) return refuse_house(c, h, tables_unreadable);
  for (uint32_t s = t.first_interior; s <= 255; ++s) {
    bool taken = false;
    for (const house_work *e = c.houses.data(); e != &h; ++e) taken = taken || e->interior == s;
    uint8_t tileset = 0;
    if (taken) continue;
    if (!room_tileset(c, t.interior_group, s, &tileset)) return refuse_house(c, h, tables_unreadable);
    if (tileset != model) continue;
    const int free = interior_free(c, s);
    if (free < 0) return refuse_house(c, h, tables_unreadable);
    if (free == 1) {
      h.interior = static_cast<uint8_t>(s);
      return 0;
    }
  }
  return refuse_house(c, h, "no unused interior index is left");
}

// The layout groups of a tileset's record: one, or four for a seasonal tileset. False when unreadable.
bool tileset_layout_groups(const composition &c, uint8_t tileset, uint8_t *groups, uint32_t *count) {
  const kestrin_rom_image rom = rom_view(c);
  kestrin_tileset record{};
  if (kestrin_read_tileset(&rom, c.tables, tileset, 0, &record) != 0) return false;
  groups[0] = record.bytes_5_6[1];
  *count = 1;
  for (uint32_t season = 1; record.seasonal != 0 && season < 4; ++season) {
    if (kestrin_read_tileset(&rom, c.tables, tileset, season, &record) != 0) return false;
    groups[(*count)++] = record.bytes_5_6[1];
  }
  return true;
}

// Step 5: which layout groups gain layouts, and how many each.
int count_layouts(composition &c) {
  uint8_t interior[4] = {};
  uint32_t interior_count = 0;
  const bool interior_read = tileset_layout_groups(c, c.t->interior_tileset, interior, &interior_count);
  // A seasonal interior tileset would show the interior in one season only: its layout group is not known.
  const bool interior_known = interior_read && interior_count == 1 && interior[0] < layout_group_count;
  c.interior_group_layouts = interior[0];
  for (uint32_t i = 0; i < c.house_count; ++i) {
    house_work &h = c.houses[i];
    uint8_t town = 0;
    if (!interior_read || !room_tileset(c, 0, h.house->room, &town) ||
        !tileset_layout_groups(c, town & 0x7F, h.layout_groups, &h.layout_group_count))
      return refuse_house(c, h, tables_unreadable);
    for (uint32_t k = 0; k < h.layout_group_count; ++k)
      if (h.layout_groups[k] >= layout_group_count || !interior_known)
        return refuse_house(c, h, "the room's layout group is unknown");
    for (uint32_t k = 0; k < h.layout_group_count; ++k) {
      if (h.layout_groups[k] == c.interior_group_layouts)
        return refuse_house(c, h, "the town and the interior share a layout group");
      ++c.groups[h.layout_groups[k]].layouts;
    }
  }
  ++c.groups[c.interior_group_layouts].layouts;
  return 0;
}

void put16(uint8_t *at, uint64_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Step 6: one layout group's pointer table and data copied to two fresh banks, its table entry pointed at them.
int move_group(composition &c, uint32_t g) {
  group_copy &copy = c.groups[g];
  kestrin_data_table_entry groups{};
  uint8_t entry[7];  // byte 7 is not used
  const kestrin_rom_image rom = rom_view(c);
  if (!table_entry(c, table_layout_groups, &groups))
    return kestrin_message_refuse(c.msg, c.msg_size, tables_unreadable);
  const uint64_t entry_at = kestrin_rom_location(groups.bank, groups.address) + 8u * g;
  if (kestrin_rom_read_bytes(&rom, entry_at, entry, sizeof entry) != 0)
    return kestrin_message_refuse(c.msg, c.msg_size, tables_unreadable);
  if (entry[0] != 1)
    return kestrin_message_refuse(c.msg, c.msg_size, "a house's room is not in a small-room layout group");
  const uint64_t table = kestrin_rom_location(entry[1], static_cast<uint64_t>(entry[2] | (entry[3] << 8)));
  const uint64_t data = kestrin_rom_location(entry[4], static_cast<uint64_t>(entry[5] | (entry[6] << 8)));
  if (!inside(c, table, pointer_table_size)) return kestrin_message_refuse(c.msg, c.msg_size, tables_unreadable);
  uint8_t *image = c.image;
  uint64_t length = 0;
  for (uint32_t room = 0; room < 256; ++room) {
    const uint64_t pointer = image[table + 2 * room] | (image[table + 2 * room + 1] << 8);
    length = std::max(length, (pointer & layout_offset_mask) + layout_read_limit);
  }
  if (!inside(c, data, length)) return kestrin_message_refuse(c.msg, c.msg_size, tables_unreadable);
  const uint64_t start = (c.used + bank_size - 1) / bank_size * bank_size;
  const uint64_t asked = uint64_t{room_tiles} * copy.layouts;
  if (asked + length > bank_size || start + bank_size + layout_read_limit + asked + length > copies_limit) {
    const size_t room_left = length >= bank_size ? 0 : (bank_size - length) / room_tiles;
    return kestrin_message_refuse(c.msg, c.msg_size,
                                  "too many houses: the rooms of layout group %u have room for %zu new layouts, %u "
                                  "are asked",
                                  g, room_left, copy.layouts);
  }
  std::memcpy(image + start, image + table, pointer_table_size);
  std::memcpy(image + start + bank_size, image + data, length);
  const uint8_t bank = static_cast<uint8_t>(start / bank_size);
  const uint8_t moved[6] = {bank, 0x00, 0x40, static_cast<uint8_t>(bank + 1), 0x00, 0x40};
  std::memcpy(image + entry_at + 1, moved, sizeof moved);
  copy.table = start;
  copy.data = start + bank_size;
  copy.next = length;
  c.used = start + bank_size + layout_read_limit + asked + length;
  return 0;
}

// Appends a raw layout to a group's copy and points a room at it.
void append_layout(composition &c, group_copy &copy, uint32_t room, const uint8_t *tiles) {
  uint8_t *image = c.image;
  std::memcpy(image + copy.data + copy.next, tiles, room_tiles);
  put16(image + copy.table + 2 * room, copy.next);
  copy.next += room_tiles;
}

// Step 7: the town room's layouts with the facade stamped, and the interior's.
int stamp_layouts(composition &c, const house_work &h, bool first) {
  const house_template &t = *c.t;
  const kestrin_mod_house &house = *h.house;
  for (uint32_t k = 0; k < h.layout_group_count; ++k) {
    group_copy &copy = c.groups[h.layout_groups[k]];
    const uint8_t *image = c.image;
    const uint32_t pointer = image[copy.table + 2 * house.room] | (image[copy.table + 2 * house.room + 1] << 8);
    const uint64_t source = copy.data + (pointer & layout_offset_mask);
    const kestrin_rom_image bounded{image, source + layout_read_limit};
    uint8_t tiles[room_tiles];
    if (kestrin_decode_small_room(&bounded, source, pointer >> 14, tiles) != 0)
      return refuse_house(c, h, "the room's layout cannot be decoded");
    for (uint32_t row = 0; row < 3; ++row)
      std::memcpy(tiles + (house.row + row) * room_columns + house.col, t.facade + 3 * row, 3);
    tiles[(house.row + 3) * room_columns + house.col + 1] = t.door_front;
    append_layout(c, copy, house.room, tiles);
  }
  group_copy &interior = c.groups[c.interior_group_layouts];
  if (first) {
    c.interior_layout = interior.next;
    append_layout(c, interior, h.interior, t.interior_layout);
  } else {
    put16(c.image + interior.table + 2 * h.interior, c.interior_layout);
  }
  return 0;
}

// Step 8: the keeper's object list at the free tail of the objects' bank.
int place_objects(composition &c) {
  kestrin_data_table_entry bank{}, tail{};
  const bool found =
      table_entry(c, kestrin_data_objects_bank, &bank) && table_entry(c, kestrin_data_objects_free_tail, &tail);
  const uint64_t at = kestrin_rom_location(tail.bank, tail.address);
  if (!found || tail.bank != bank.bank || tail.address < window_start || tail.address > free_tail_last ||
      !inside(c, at, sizeof c.t->object_list))
    return kestrin_message_refuse(c.msg, c.msg_size, "the objects' bank has no free tail");
  std::memcpy(c.image + at, c.t->object_list, sizeof c.t->object_list);
  c.object_list = static_cast<uint16_t>(tail.address);
  return 0;
}

// Step 9: the interior's tables, its warps and the door.
int furnish(composition &c, house_work &h) {
  const house_template &t = *c.t;
  const uint32_t m = t.interior_group;
  uint64_t tileset = 0, model = 0, model_byte = 0, objects = 0;
  if (!group_element(c, table_room_tilesets, m, h.interior, 1, &tileset) ||
      !group_element(c, kestrin_data_model_room_bytes, m, t.model_room, 1, &model) ||
      !group_element(c, kestrin_data_model_room_bytes, m, h.interior, 1, &model_byte) ||
      !group_element(c, kestrin_data_room_objects, m, h.interior, 2, &objects))
    return refuse_house(c, h, tables_unreadable);
  uint8_t *image = c.image;
  image[tileset] = t.interior_tileset;
  image[model_byte] = image[model];
  put16(image + objects, c.object_list);

  kestrin_mod_warps *warps = c.warps.get();
  const uint8_t room = h.house->room;
  const uint8_t to_interior[3] = {h.interior, 0xFF, 0x93};
  const uint8_t to_door[3] = {room, h.door, 0x01};
  uint32_t index_m = 0, index_0 = 0;
  if (mod_warps_destination(warps, m, to_interior, &index_m) != 0 ||
      mod_warps_destination(warps, 0, to_door, &index_0) != 0)
    return refuse_house(c, h, "the warp destinations do not fit bank 04");
  const uint8_t door[4] = {0x00, h.door, static_cast<uint8_t>(index_m), static_cast<uint8_t>(m * 16 + 4)};
  const uint8_t exit[4] = {t.exit_edges, h.interior, static_cast<uint8_t>(index_0), 0x03};
  const int whole_room = mod_warps_door(warps, room, door);
  if (whole_room < 0 || mod_warps_append(warps, m, exit) != 0)
    return refuse_house(c, h, "the warp lists do not fit bank 04");
  h.whole_room = whole_room;
  kestrin_log(
      "kestrin: mod %s: house %s in 0/%02x (door %02x), interior %u/%02x, warp destinations 0:%02x and "
      "%u:%02x\n",
      h.mod->name, h.house->name, room, h.door, m, h.interior, index_0, m, index_m);
  return 0;
}

// Step 10: the warps written back and checked against the game's own.
int commit_warps(composition &c) {
  if (mod_warps_commit(c.warps.get(), c.msg, c.msg_size) != 0) return -1;
  std::array<kestrin_mod_warps_house, house_limit> records{};
  for (uint32_t i = 0; i < c.house_count; ++i) {
    const house_work &h = c.houses[i];
    records[i] = kestrin_mod_warps_house{h.house->room, h.door, h.interior, 0, static_cast<uint32_t>(h.whole_room)};
  }
  return mod_warps_check_opened(c.warps.get(), records.data(), c.house_count, c.t->interior_group, c.t->exit_edges,
                                c.msg, c.msg_size);
}

// Once everything held: the houses record their interiors and their keepers move in.
void settle(const composition &c) {
  for (uint32_t i = 0; i < c.house_count; ++i) {
    const house_work &h = c.houses[i];
    kestrin_mod_house &house = h.mod->houses[h.index];
    house.interior_group = c.t->interior_group;
    house.interior_room = h.interior;
    for (uint32_t n = 0; n < h.mod->npc_count && n < kestrin_mod_npc_limit; ++n) {
      kestrin_mod_npc &npc = h.mod->npcs[n];
      if (npc.house != static_cast<int32_t>(h.index)) continue;
      npc.group = c.t->interior_group;
      npc.room = h.interior;
    }
  }
}

// Steps 2 to 10 into c.image: the ROM, zeros after it, then the houses.
int compose(composition &c, const uint8_t *rom) {
  std::memcpy(c.image, rom, c.rom_size);
  std::memset(c.image + c.rom_size, 0, kestrin_mod_compose_size - c.rom_size);
  c.used = c.rom_size;

  kestrin_mod_warps *warps = nullptr;
  if (mod_warps_open(&warps, c.image, c.rom_size, c.tables, c.ages ? 1 : 0, c.msg, c.msg_size) != 0) return -1;
  c.warps.reset(warps);

  for (uint32_t i = 0; i < c.house_count; ++i)
    if (choose_interior(c, c.houses[i]) != 0) return -1;
  if (count_layouts(c) != 0) return -1;
  for (uint32_t g = 0; g < layout_group_count; ++g)
    if (c.groups[g].layouts > 0 && move_group(c, g) != 0) return -1;
  for (uint32_t i = 0; i < c.house_count; ++i)
    if (stamp_layouts(c, c.houses[i], i == 0) != 0) return -1;
  if (place_objects(c) != 0) return -1;
  for (uint32_t i = 0; i < c.house_count; ++i)
    if (furnish(c, c.houses[i]) != 0) return -1;
  if (commit_warps(c) != 0) return -1;
  kestrin_image_finish(c.image, kestrin_mod_compose_size);
  const unsigned left = static_cast<unsigned>(mod_warps_free_bytes(warps));
  kestrin_log("kestrin: %u house%s composed, %u byte%s of bank 04 left\n", c.house_count,
              kestrin_message_plural(c.house_count), left, kestrin_message_plural(left));
  return 0;
}

// The houses gathered and the game chosen: 0 (none gathered when no mod declares a house), or -1 with the message.
int prepare(composition &c, kestrin_mod *const *mods, uint32_t mod_count, size_t rom_size) {
  if (gather(c, mods, mod_count) != 0) return -1;
  if (c.house_count == 0) return 0;
  c.ages = c.houses[0].mod->game == 1;
  c.t = c.ages ? &ages_house : &seasons_house;
  c.tables = c.ages ? &kestrin_tables_ages : &kestrin_tables_seasons;
  if (rom_size >= kestrin_mod_compose_size)
    return kestrin_message_refuse(c.msg, c.msg_size, "the ROM is already extended");
  c.rom_size = rom_size;
  return 0;
}

// Gathers the houses and, when there are some, composes them into the room of kestrin_mod_compose_size bytes that
// room_of() gives (none: out of memory). 0 with *composed set when an image was composed, or -1 with the message.
template <typename Room>
int compose_houses(kestrin_mod *const *mods, uint32_t mod_count, const uint8_t *rom, size_t rom_size, Room room_of,
                   bool *composed, char *msg, size_t msg_size) {
  *composed = false;
  const std::unique_ptr<composition> c(new (std::nothrow) composition{});
  if (!c) return kestrin_message_refuse(msg, msg_size, "out of memory");
  c->msg = msg;
  c->msg_size = msg_size;
  if (prepare(*c, mods, mod_count, rom_size) != 0) return -1;
  if (c->house_count == 0) return 0;
  c->image = room_of();
  if (!c->image) return kestrin_message_refuse(msg, msg_size, "out of memory");
  if (compose(*c, rom) != 0) return -1;
  settle(*c);
  *composed = true;
  return 0;
}

}  // namespace

int mod_compose(kestrin_mod *const *mods, uint32_t mod_count, const uint8_t *rom, size_t rom_size, uint8_t **out,
                size_t *out_size, char *msg, size_t msg_size) {
  *out = nullptr;
  *out_size = 0;
  image_ptr image;
  const auto allocate = [&image] {
    image.reset(static_cast<uint8_t *>(std::malloc(kestrin_mod_compose_size)));
    return image.get();
  };
  bool composed = false;
  const int result = compose_houses(mods, mod_count, rom, rom_size, allocate, &composed, msg, msg_size);
  if (composed) {
    *out = image.release();
    *out_size = kestrin_mod_compose_size;
  }
  return result;
}

int mod_compose_into(kestrin_mod *const *mods, uint32_t mod_count, const uint8_t *rom, size_t rom_size, uint8_t *image,
                     size_t *image_size, char *msg, size_t msg_size) {
  bool composed = false;
  const int result = compose_houses(
      mods, mod_count, rom, rom_size, [image] { return image; }, &composed, msg, msg_size);
  *image_size = composed ? kestrin_mod_compose_size : 0;
  return result;
}
