#include "support/fixture_world.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "support/bar_signatures.h"
#include "support/synthetic_text.h"

namespace kestrin::test {

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Where things lie

// clang-format off
// Bank 0 data, between the main program and the routines.
constexpr uint16_t angle_table = 0x1800;    // 16: held angle by the held direction bits (keys >> 4)
constexpr uint16_t facing_table = 0x1810;   // 16: facing by the held direction bits, 0xFF keeps it
constexpr uint16_t room_steps = 0x1820;     // 4: room number step by direction
constexpr uint16_t origin_steps = 0x1824;   // 8: screen offset step (x, y) by direction
constexpr uint16_t end_steps = 0x182C;      // 16: (Link's pixel byte, its step, offset byte, its step) by direction
constexpr uint16_t border_list = 0x1840;    // 36 positions of a small room's collision border
constexpr uint16_t tile_graphics = 0x1880;  // 8 tiles of 16 bytes
constexpr uint16_t palette = 0x1900;        // 4 colours
constexpr uint16_t init_table = 0x1910;     // (address low, address high, value), ended by a high byte 0
constexpr uint16_t enemy_template = 0x1A00;  // 64: the enemy's record as created (objects)
constexpr uint16_t dma_code = 0x1A40;        // 10: the OAM DMA routine, copied to dma_routine (objects)
constexpr uint16_t area_name_template = 0x1A60;  // 64: the area-name object as created (area name)
constexpr uint16_t part_template = 0x1AC0;       // 64: the part as created (part)
constexpr uint16_t background_palettes = 0x1B00; // 56: background palettes 1 to 7
constexpr uint16_t object_palette = 0x1908;      // 4 colours of object palette 0 (sprites)
constexpr uint16_t fade_palettes = 0x1C00;       // 4 x 8: background palette 0 by fade level (effects)
constexpr uint16_t fade_objects = 0x1C20;        // 4 x 8: object palette 0 by fade level (effects, sprites)
constexpr uint16_t wave_source = 0x1C80;         // 128: the wave table as the game starts (effects)
constexpr uint16_t bar_table = 0x1D00;           // 128: the bar's tile numbers, then its attributes (items)
constexpr uint16_t item_oam = 0x1D80;            // 160: OAM with the items' sprites (items)
constexpr uint16_t item_palettes = 0x1E20;       // 64: the object palettes (items)
constexpr uint16_t item_looks = 0x1E60;          // 5 per item with sprites, then the blank look (items)
constexpr uint16_t box_cell_table = 0x1F00;      // 180: the box's tile numbers, then its attributes (text box)
constexpr uint16_t box_cell_count = 5 * 18;
constexpr uint32_t aid_exception_bank = 4;       // the aids' routine outside banks 0 and 1 (items)

// ROM banks of the data tables.
constexpr uint32_t animation_bank = 2;   // Link's animations, special rooms, regions, excluded rooms
constexpr uint32_t tile_type_bank = 3;
constexpr uint32_t layout_bank = 8;      // layout groups, room pointers, room data
constexpr uint32_t tileset_bank = 9;     // tileset records, room tilesets, layout chains and their data
constexpr uint32_t metatile_bank = 10;   // metatile records, tile indices, attributes
constexpr uint32_t list_bank = 11;       // the game's (empty) lists of layout changes

constexpr uint16_t layout_groups = 0x4000, room_pointers = 0x4100, room_data = 0x4400, group1_pointers = 0x7000;
// The large rooms' table: a dictionary of 4096 bytes (unused), then the pointers (each the dictionary's size 512
// past the data's start); the data as the dictionary compression with literals only.
constexpr uint16_t large_table = 0x5000, large_pointers = 0x6000, large_room_data = 0x6200, large_pointer = 512;
constexpr uint16_t tilesets = 0x4000, room_tileset_words = 0x4100, room_tileset_bytes = 0x4200,
                   tileset_layouts = 0x4400, dictionary_words = 0x4420, dictionary_record = 0x4430,
                   dictionary = 0x4440, layout_chains = 0x4500, compressed = 0x4600;
constexpr uint16_t metatile_records = 0x4000, metatile_words = 0x4300, tile_indices = 0x4400, attributes = 0x4800;
constexpr uint16_t animation_table = 0x4000, animation_list = 0x4010, walk_animation = 0x4040,
                   standing_animation = 0x4050, special_rooms = 0x4100, regions = 0x4200, excluded_rooms = 0x4A00;
constexpr uint16_t empty_pairs = 0x4100, empty_positions = 0x4108, self_routed_table = 0x4200;
// clang-format on
constexpr uint16_t compressed_stride = 0x400, compressed_collisions = 0x280;  // per tileset; its collision table

// Objects and tile animation (WorldStart::objects).
constexpr uint32_t object_bank = 12;     // poses, the shadow list, the enemy's animation and pose tables
constexpr uint32_t tile_anim_bank = 13;  // the image table, the stream script, the images
constexpr uint16_t poses = 0x4000, shadow_list = 0x4020, enemy_animations = 0x4100, enemy_pose_table = 0x4200,
                   enemy_animation_list = 0x4300, enemy_script = 0x4400, enemy_pose_list = 0x4500;
constexpr uint16_t link_pose = 0x0030, area_name_pose = 0x0040;  // pose pointers, like the enemy's
// The part's animation data (object bank) and its poses (the bank after it, reached by pose pointers 0x4000 up).
constexpr uint16_t part_animations = 0x4600, part_pose_table = 0x4700, part_animation_list = 0x4800,
                   part_script = 0x4810, part_pose_list = 0x4820;
constexpr uint16_t anim_images = 0x4000, anim_script = 0x4101, anim_sources = 0x4200;
constexpr uint8_t enemy_id = 0x30;
constexpr uint16_t dma_routine = 0xFFE0;
constexpr uint16_t late_pending = 0xC2A4, draw_y = 0xC2A5, draw_x = 0xC2A6, draw_z = 0xC2A7, draw_xor = 0xC2A8,
                   draw_base = 0xC2A9, draw_flags = 0xC2AA, draw_slot = 0xC2AB;
constexpr uint16_t anim_index = 0xC0C0, anim_flags = 0xC0C1, anim_streams = 0xC0C2, anim_head = 0xC0CE,
                   anim_tail = 0xC0CF, anim_queue = 0xD000;  // the queue in WRAM bank 2

constexpr uint16_t room_tiles = 0xCD00, room_collisions = 0xCE00;
constexpr uint16_t view_x = synthetic_view_x, view_y = synthetic_view_y;
constexpr int tileset_count = 2;                          // layout tilesets; tileset 2 (group 1) uses layout tileset 0
constexpr int group1_index = world_columns * world_rows;  // group 1's one layout follows the grid's

// ---- The rooms

constexpr uint8_t block = 0x10, by_tileset = 0x11, half = 0x12, marker = 0x20;

int room_index(uint8_t room) {
  const int column = room & 0x0F, row = room >> 4;
  return column < world_columns && row < world_rows ? row * world_columns + column : -1;
}
int tileset_of(uint8_t room) { return std::max(room_index(room), 0) % tileset_count; }
// The layout index and the collision set of a room of group 0 or 1.
int layout_of(uint8_t room, uint8_t group) { return group == 1 ? group1_index : room_index(room); }
int collision_set_of(uint8_t room, uint8_t group) { return group == 1 ? 0 : tileset_of(room); }

// The room's 80 metatiles, row by row.
Bytes room_metatiles(int index) {
  Bytes tiles(80, static_cast<uint8_t>(1 + index % 3));
  const auto put = [&tiles](int row, int column, uint8_t tile) {
    tiles[static_cast<size_t>(10 * row + column)] = tile;
  };
  put(1, 2, block);
  put(6, 7, block);
  put(2, 7, by_tileset);
  put(5, 2, half);
  put(0, index % 10, static_cast<uint8_t>(marker + index));
  return tiles;
}

std::array<uint8_t, 256> collision_table(int tileset) {
  std::array<uint8_t, 256> table{};
  table[block] = 0x0F;
  table[by_tileset] = tileset == 0 ? 0x0F : 0x10;
  table[half] = tileset == 0 ? 0x03 : 0x0C;
  return table;
}

uint8_t tile_of(int metatile) {
  if (metatile >= 1 && metatile <= 3) return static_cast<uint8_t>(metatile);
  if (metatile >= block && metatile <= half) return static_cast<uint8_t>(4 + metatile - block);
  return metatile >= marker ? 7 : 0;
}

// The positions whose collision a small room marks 0xFF.
Bytes border_positions() {
  Bytes positions;
  for (uint8_t row = 0; row < 8; ++row) {
    positions.push_back(static_cast<uint8_t>(16 * row + 10));
    positions.push_back(static_cast<uint8_t>(16 * row + 15));
  }
  for (uint8_t p = 128; p < 144; ++p) positions.push_back(p);
  for (int p : {154, 159, 170, 175}) positions.push_back(static_cast<uint8_t>(p));
  return positions;
}

// The dictionary compression with literals only: a flag byte 0 before every 8 bytes.
Bytes literal_stream(std::span<const uint8_t> bytes) {
  Bytes out;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    out.push_back(0);
    out.insert(out.end(), bytes.begin() + static_cast<long>(i),
               bytes.begin() + static_cast<long>(std::min(bytes.size(), i + 8)));
  }
  return out;
}

void push_word(Bytes &out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
Bytes words(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) push_word(out, v);
  return out;
}
Bytes repeated_word(uint16_t value, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) push_word(out, value);
  return out;
}

// ---- ROM data

void place_layouts(TestRom &rom, kestrin_data_tables &data, bool large_room) {
  Bytes groups;
  for (int g = 0; g < 8; ++g) {
    const bool large = large_room && g == world_large_group;
    const uint16_t table = large ? large_table : g == 1 ? group1_pointers : room_pointers;
    const uint16_t at = large ? large_room_data : room_data;
    groups.insert(groups.end(), {large ? uint8_t{0} : uint8_t{1}, layout_bank, static_cast<uint8_t>(table),
                                 static_cast<uint8_t>(table >> 8), layout_bank, static_cast<uint8_t>(at),
                                 static_cast<uint8_t>(at >> 8), 0});
  }
  if (large_room) {
    const WorldGrid large = world_large_layout();
    rom.place(layout_bank, large_pointers, repeated_word(large_pointer, 256));
    rom.place(layout_bank, large_room_data, literal_stream(large));
  }
  rom.place(layout_bank, layout_groups, groups);
  Bytes pointers, rooms;
  for (int room = 0; room < 256; ++room) {
    const int index = std::max(room_index(static_cast<uint8_t>(room)), 0);
    const Bytes p = words({static_cast<uint16_t>(80 * index)});  // mode 0
    pointers.insert(pointers.end(), p.begin(), p.end());
  }
  for (int index = 0; index <= group1_index; ++index) {
    const Bytes tiles = room_metatiles(index);
    rooms.insert(rooms.end(), tiles.begin(), tiles.end());
  }
  rom.place(layout_bank, room_pointers, pointers);
  rom.place(layout_bank, group1_pointers, repeated_word(static_cast<uint16_t>(80 * group1_index), 256));
  rom.place(layout_bank, room_data, rooms);
  data.entries[0] = {layout_bank, layout_groups};
  data.entries[kestrin_data_layout_groups] = {list_bank, 0x40B0};
}

// Tileset records (collision set s, on the map, layout tileset s, layout group 0), the room tileset table,
// each tileset's chain of two layout records (the metatile map, then the collision table) and their data.
void place_tilesets(TestRom &rom, kestrin_data_tables &data) {
  // Tileset s < 2: collision set s, layout tileset s; tileset 2 (group 1's): collision set 0, layout tileset 0
  // and layout group 1.
  Bytes records(8 * (tileset_count + 1), 0);
  for (uint8_t s = 0; s <= tileset_count; ++s) {
    const uint8_t set = s < tileset_count ? s : 0;
    records[8u * s] = static_cast<uint8_t>(set << 4 | 0x0F);
    records[8u * s + 1] = 0x01;
    records[8u * s + 5] = set;
    records[8u * s + 6] = s < tileset_count ? 0 : 1;
  }
  rom.place(tileset_bank, tilesets, records);
  Bytes table_words = repeated_word(room_tileset_bytes, 8);
  table_words[2] = static_cast<uint8_t>(room_tileset_bytes + 0x100);
  table_words[3] = static_cast<uint8_t>((room_tileset_bytes + 0x100) >> 8);
  rom.place(tileset_bank, room_tileset_words, table_words);
  Bytes bytes(256);
  for (int room = 0; room < 256; ++room)
    bytes[static_cast<size_t>(room)] = static_cast<uint8_t>(tileset_of(static_cast<uint8_t>(room)));
  rom.place(tileset_bank, room_tileset_bytes, bytes);
  rom.place(tileset_bank, room_tileset_bytes + 0x100, Bytes(256, 2));

  Bytes chains_words, chains;
  for (uint16_t s = 0; s < tileset_count; ++s) {
    const uint16_t chain = static_cast<uint16_t>(layout_chains + 16 * s);
    const Bytes w = words({chain});
    chains_words.insert(chains_words.end(), w.begin(), w.end());
    const uint16_t map_at = static_cast<uint16_t>(compressed + compressed_stride * s);
    const uint16_t collisions_at = static_cast<uint16_t>(map_at + compressed_collisions);
    // dictionary 0, bank, address, destination, size (high bytes first); bit 7 of byte 6: another follows
    chains.insert(chains.end(), {0, tileset_bank, static_cast<uint8_t>(map_at >> 8), static_cast<uint8_t>(map_at), 0xDC,
                                 0x00, 0x82, 0x00});
    chains.insert(chains.end(), {0, tileset_bank, static_cast<uint8_t>(collisions_at >> 8),
                                 static_cast<uint8_t>(collisions_at), 0xDB, 0x00, 0x01, 0x00});
    Bytes map;
    for (int m = 0; m < 256; ++m) map.insert(map.end(), {static_cast<uint8_t>(m), 0});
    rom.place(tileset_bank, map_at, literal_stream(map));
    rom.place(tileset_bank, collisions_at, literal_stream(collision_table(s)));
  }
  rom.place(tileset_bank, tileset_layouts, chains_words);
  rom.place(tileset_bank, layout_chains, chains);
  rom.place(tileset_bank, dictionary_words, words({dictionary_record}));
  rom.place(tileset_bank, dictionary_record, Bytes{tileset_bank, dictionary >> 8, static_cast<uint8_t>(dictionary)});
  rom.place(tileset_bank, dictionary, Bytes(16, 0));
  data.entries[1] = {tileset_bank, tilesets};
  data.entries[2] = {tileset_bank, tileset_layouts};
  data.entries[3] = {tileset_bank, dictionary_words};
  data.entries[9] = {tileset_bank, room_tileset_words};
  data.entries[kestrin_data_tileset_count] = {0, tileset_count};
}

// Metatile m: record (m, 0, m), so its four tile indices and attributes lie at 4 m of their tables. With
// animated tiles the markers show the animated tile.
void place_metatiles(TestRom &rom, kestrin_data_tables &data, bool animated_tiles) {
  Bytes records, indices, attribute_bytes(1024, 0);
  for (int m = 0; m < 256; ++m) {
    records.insert(records.end(), {static_cast<uint8_t>(m), 0, static_cast<uint8_t>(m)});
    indices.insert(indices.end(), 4, animated_tiles && m >= marker ? world_animated_tile : tile_of(m));
  }
  rom.place(metatile_bank, metatile_records, records);
  rom.place(metatile_bank, metatile_words, words({tile_indices, attributes}));
  rom.place(metatile_bank, tile_indices, indices);
  rom.place(metatile_bank, attributes, attribute_bytes);
  data.entries[4] = {metatile_bank, metatile_records};
  data.entries[5] = {metatile_bank, metatile_words};
  data.entries[6] = {metatile_bank, metatile_words + 2};
}

// The game's lists of layout changes, all empty: pair lists end with a key 0, position lists with 0xFF.
void place_change_lists(TestRom &rom, kestrin_data_tables &data) {
  const std::pair<uint32_t, uint16_t> per_group[] = {{kestrin_data_room_codes, 0x4000},
                                                     {kestrin_data_after_graphics, 0x4010},
                                                     {kestrin_data_flag_tiles, 0x4020},
                                                     {kestrin_data_room_positions, 0x4030}};
  for (const auto &[entry, at] : per_group) {
    rom.place(list_bank, at, repeated_word(entry == kestrin_data_room_positions ? empty_positions : empty_pairs, 8));
    data.entries[entry] = {list_bank, at};
  }
  rom.place(list_bank, 0x4040, repeated_word(empty_pairs, 40));
  data.entries[kestrin_data_flag_bit_lists] = {list_bank, 0x4040};
  rom.place(list_bank, 0x4090, Bytes(16, 0xFF));
  data.entries[kestrin_data_flagged_rooms] = {list_bank, 0x4090};
  const std::pair<uint32_t, uint16_t> pairs[] = {{kestrin_data_key_replacements_1, 0x40A0},
                                                 {kestrin_data_key_replacements_2, 0x40A2},
                                                 {kestrin_data_replacements_1, 0x40A4},
                                                 {kestrin_data_replacements_2, 0x40A6},
                                                 {kestrin_data_rooms_list, 0x40A8}};
  for (const auto &[entry, at] : pairs) {
    rom.place(list_bank, at, Bytes{0, 0});
    data.entries[entry] = {list_bank, at};
  }
  rom.place(list_bank, 0x40B0, Bytes(8, 0));  // the layout group of each group
  // Self-routed rooms: group 0's list holds one room (routine 0); the other groups' lists are empty.
  Bytes routed = repeated_word(self_routed_table + 0x20, 8);
  routed[0] = static_cast<uint8_t>(self_routed_table + 0x10);
  rom.place(list_bank, self_routed_table, routed);
  rom.place(list_bank, self_routed_table + 0x10, Bytes{world_self_routed, 0, 0});
  rom.place(list_bank, self_routed_table + 0x20, Bytes{0});
  rom.place(list_bank, empty_pairs, Bytes(8, 0));
  rom.place(list_bank, empty_positions, Bytes(8, 0xFF));
}

// Link's animations (walk: two frames of 8, then a jump back to the first; standing: one frame of 16 that
// jumps to itself), the special rooms (none), the region bytes (all 0) and the tile types (none).
void place_game_tables(TestRom &rom, kestrin_guest_table_set &t) {
  rom.place(animation_bank, animation_table, words({animation_list}));
  Bytes list = repeated_word(walk_animation, 16);
  const Bytes standing = words({standing_animation});
  list.insert(list.end(), standing.begin(), standing.end());
  rom.place(animation_bank, animation_list, list);
  rom.place(animation_bank, walk_animation, Bytes{8, 0, 1, 8, 0, 2, 0xFF, 255 - 6});
  rom.place(animation_bank, standing_animation, Bytes{16, 0, 0, 0xFF, 255 - 3});
  rom.place(animation_bank, special_rooms, repeated_word(special_rooms + 0x20, 8));
  rom.place(animation_bank, special_rooms + 0x20, Bytes{0, 0});
  rom.place(animation_bank, regions, Bytes(0x800, 0));
  rom.place(animation_bank, excluded_rooms, Bytes(5, 0xFE));
  rom.place(tile_type_bank, 0x4000, repeated_word(0x4020, 8));
  rom.place(tile_type_bank, 0x4020, Bytes{0, 0});
  t.rom_addresses[0] = kestrin_guest_address(animation_table, animation_bank);
  t.rom_addresses[1] = kestrin_guest_address(special_rooms, animation_bank);
  t.rom_addresses[2] = kestrin_guest_address(regions, animation_bank);
  t.rom_addresses[3] = kestrin_guest_address(excluded_rooms, animation_bank);
  t.tile_type_table = kestrin_guest_address(0x4000, tile_type_bank);
}

// clang-format off
// Bank 0: the small tables of the game's own code and the graphics.
void place_bank0_tables(TestRom &rom) {
  Bytes angles(16, 0xFF), facings(16, 0xFF);
  // held bits: 1 right, 2 left, 4 up, 8 down
  const std::pair<int, uint8_t> angle_of[] = {{1, 8}, {2, 24}, {4, 0}, {8, 16}, {5, 4}, {9, 12}, {6, 28}, {10, 20}};
  for (const auto &[bits, angle] : angle_of) {
    angles[static_cast<size_t>(bits)] = angle;
    facings[static_cast<size_t>(bits)] = (bits & 1) ? 1 : (bits & 2) ? 3 : (bits & 4) ? 0 : 2;
  }
  rom.place(0, angle_table, angles);
  rom.place(0, facing_table, facings);
  rom.place(0, room_steps, Bytes{0xF0, 0x01, 0x10, 0xFF});
  rom.place(0, origin_steps, Bytes{0x00, 0x80, 0xA0, 0x00, 0x00, 0x80, 0x60, 0x00});
  // at the end of a crossing Link's pixel moves back by the room, and the screen offset on by it
  const uint8_t y_pixel = (world_link_y + 1) & 0xFF, x_pixel = (world_link_x + 1) & 0xFF;
  const uint8_t offset_x = world_screen_offset & 0xFF, offset_y = (world_screen_offset + 1) & 0xFF;
  rom.place(0, end_steps, Bytes{y_pixel, 0x80, offset_y, 0x80,   x_pixel, 0x60, offset_x, 0xA0,
                                y_pixel, 0x80, offset_y, 0x80,   x_pixel, 0xA0, offset_x, 0x60});
  rom.place(0, border_list, border_positions());
  Bytes graphics;
  for (int tile = 0; tile < 8; ++tile) {
    for (int row = 0; row < 8; ++row) {
      const auto low = static_cast<uint8_t>(tile == 0 ? 0 : 0x55 << (row & 1) | (tile & 1 ? 0x81 : 0));
      const auto high = static_cast<uint8_t>(tile >= 4 ? 0xFF >> (tile - 4) : tile & 2 ? 0x3C : 0);
      graphics.insert(graphics.end(), {low, high});
    }
  }
  rom.place(0, tile_graphics, graphics);
  rom.place(0, palette, words({0x7FFF, 0x5294, 0x294A, 0x0000}));
  Bytes others;
  for (uint32_t p = 1; p < 8; ++p) {
    for (uint32_t c = 0; c < 4; ++c) push_word(others, world_background_colour(p, c));
  }
  rom.place(0, background_palettes, others);
}
// clang-format on

uint16_t entry_address(uint32_t entry) { return kestrin_guest_address_of(entry); }

// The room's display: background and tiles from 0x8000; with sprites or items, 8x16 sprites too; with effects the
// window layer (kept below the screen until a menu shows it) from the second map.
// The background's tile data (world_background_tiles): with the host text from 0x9000 (numbers 0-127, as the games
// keep it), so that the text's copy requests to 0x9400 and 0x9600 land on the box's glyph tiles.

uint8_t room_lcdc(const WorldStart &start) {
  const uint8_t window = start.effects ? 0x60 : 0x00;
  const uint8_t addressing = start.host_text ? 0x00 : 0x10;
  return static_cast<uint8_t>(((start.objects && start.sprites) || start.items ? 0x87 : 0x81) | addressing | window);
}

// The values the game starts with: normal play in the start room, Link standing on foot.
Bytes init_values(const kestrin_guest_table_set &t, const WorldStart &start) {
  Bytes out;
  const auto set = [&out](uint16_t address, uint8_t value) {
    for (const uint8_t byte : {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), value})
      out.push_back(byte);
  };
  set(entry_address(t.game_state), 2);
  set(entry_address(t.play_submode), 1);
  set(entry_address(t.link_slot_page), 0xD0);
  set(entry_address(t.policy_input_11), 0x80);
  set(entry_address(t.link_mode), 16);
  set(entry_address(t.policy_input_28), 20);
  set(entry_address(t.policy_input_29), 16);
  set(entry_address(t.steering), 0xFF);
  set(entry_address(t.bound_x), world_edge_right);
  set(entry_address(t.bound_y), world_edge_bottom);
  set(entry_address(t.active_room), start.room);
  set(synthetic_transition_state, 2);
  set(synthetic_scroll_mode, 1);
  set(synthetic_transition_direction, start.facing);
  set(world_link, 1);      // in use
  set(world_link + 4, 1);  // Link's state: under the player's control
  set(world_link_facing, start.facing);
  set(world_link_angle, 0xFF);
  set(world_link_y + 1, start.y);
  set(world_link_x + 1, start.x);
  set(synthetic_lcdc_copy, room_lcdc(start));
  set(world_edge_gates + 1, 0x80);                                 // a prime may place Link at the edge
  const uint8_t colours[] = {0xFF, 0x7F, 0x94, 0x52, 0x4A, 0x29};  // the palette as the game keeps it
  for (uint16_t i = 0; i < sizeof colours; ++i) set(static_cast<uint16_t>(world_palette_buffer + i), colours[i]);
  if (start.objects && start.sprites) {
    set(world_link + 0x1A, 0x80);  // visible
    set(world_link + 0x1E, link_pose & 0xFF);
    set(world_link + 0x1F, link_pose >> 8);
  }
  if (start.effects) set(world_menu, 0xFF);
  if (start.text_box) set(world_box_state, 0xFF);
  if (start.host_text) set(synthetic_text_gate_at, 0xFF);  // the kit's line routine never waits
  if (start.items) {
    set(synthetic_play_state, synthetic_play_value);
    set(synthetic_global_flags, 1);  // the intro is done
    set(synthetic_inventory, world_item_b);
    set(synthetic_inventory + 1, world_item_a);
    set(synthetic_inventory + 2, world_item_stored);
    set(icon_sword_level, 1);
  }
  if (start.objects) {
    set(anim_index, 1);
    set(anim_flags, 1);
    set(anim_streams, 1);
    set(anim_streams + 1, anim_script & 0xFF);
    set(anim_streams + 2, anim_script >> 8);
  }
  out.insert(out.end(), {0, 0});
  return out;
}

// ---- The game's code

struct Vars {
  uint16_t state = synthetic_transition_state, mode = synthetic_scroll_mode, direction = synthetic_transition_direction;
  uint16_t room, axis, phase, step, counter, frame_counter, held, pressed, steering, area, collision_set, tileset,
      layout_group, loaded_tileset, group, text, cutscene, lcd_shadows;
  explicit Vars(const kestrin_guest_table_set &t)
      : room(entry_address(t.active_room)),
        axis(entry_address(t.transition_substate)),
        phase(entry_address(t.policy_input_6)),
        step(entry_address(t.speed)),
        counter(entry_address(t.policy_input_7)),
        frame_counter(entry_address(t.policy_input_35)),
        held(entry_address(t.held_keys)),
        pressed(entry_address(t.pressed_keys)),
        steering(entry_address(t.steering)),
        area(entry_address(t.link_flags)),
        collision_set(entry_address(t.policy_input_30)),
        tileset(entry_address(t.policy_input_42)),
        layout_group(entry_address(t.policy_input_43)),
        loaded_tileset(entry_address(t.policy_input_44)),
        group(entry_address(t.active_group)),
        text(entry_address(t.text_state)),
        cutscene(entry_address(t.play_submode)),
        lcd_shadows(entry_address(t.lcdc_copy)) {}
};

// HL += DE for the word at HL (little-endian).
void add_word_at_hl(Asm &a) {
  a.ld(R8::A, R8::AtHL).add(R8::E).ld_hli_a().ld(R8::A, R8::AtHL).adc(R8::D).ld(R8::AtHL, R8::A);
}

// Keys: held, newly pressed, the held angle.
void joypad_routine(Asm &a, const Vars &v) {
  a.read_joypad().ld_a16_a(synthetic_keys).ld_a16_a(v.held).ld(R8::B, R8::A);
  a.ld_a_a16(world_joypad_last).cpl().and_(R8::B).ld_a16_a(v.pressed);
  a.ld(R8::A, R8::B).ld_a16_a(world_joypad_last);
  a.swap(R8::A).and_(0x0F).ld(R8::E, R8::A).ld(R8::D, 0).ld(R16::HL, angle_table).add_hl(R16::DE);
  a.ld(R8::A, R8::AtHL).ld_a16_a(v.steering).ret();
}

// Z set when the collision under Link's feet at (B, C) is 0.
void feet_free_routine(Asm &a) {
  a.ld(R8::A, R8::C).add(5).and_(0xF0).ld(R8::L, R8::A);
  a.ld(R8::A, R8::B).swap(R8::A).and_(0x0F).add(R8::L).ld(R8::L, R8::A).ld(R8::H, room_collisions >> 8);
  a.ld(R8::A, R8::AtHL).or_(R8::A).ret();
}

// The next walk frame from the animation pointer: a counter above 1 counts down; else the entry at the
// pointer (a 0xFF entry jumps by its second byte less 255) gives duration, extra and frame.
void animation_next_routine(Asm &a) {
  const uint16_t counter = synthetic_animation, frame = counter + 1, extra = counter + 2, pointer = counter + 3;
  a.ld_a_a16(counter).cp(2).jr(Cond::C, "world_anim_read").dec(R8::A).ld_a16_a(counter).ret();
  a.label("world_anim_read").select_rom_bank(animation_bank);
  a.ld_a_a16(pointer).ld(R8::L, R8::A).ld_a_a16(pointer + 1).ld(R8::H, R8::A);
  a.ld(R8::A, R8::AtHL).cp(0xFF).jr(Cond::NZ, "world_anim_entry");
  a.inc(R16::HL).ld(R8::E, R8::AtHL).dec(R16::HL).ld(R8::D, 0).add_hl(R16::DE).ld(R16::DE, 0xFF01).add_hl(R16::DE);
  a.ld(R8::A, R8::AtHL);
  a.label("world_anim_entry").ld_a16_a(counter).inc(R16::HL).ld_a_hli().ld_a16_a(extra).ld_a_hli().ld_a16_a(frame);
  a.ld(R8::A, R8::L).ld_a16_a(pointer).ld(R8::A, R8::H).ld_a16_a(pointer + 1).ret();
}

// Link's standing frame: the animation list of Link's id, its standing animation's first entry.
void standing_routine(Asm &a) {
  const uint16_t counter = synthetic_animation, pointer = counter + 3;
  a.select_rom_bank(animation_bank).ld(R16::HL, animation_table).ld_a_hli().ld(R8::H, R8::AtHL).ld(R8::L, R8::A);
  a.ld(R16::DE, 32).add_hl(R16::DE).ld_a_hli().ld(R8::H, R8::AtHL).ld(R8::L, R8::A);
  a.ld(R8::A, R8::L).ld_a16_a(pointer).ld(R8::A, R8::H).ld_a16_a(pointer + 1);
  a.ld(R8::A, 1).ld_a16_a(counter).jp("world_anim_next");
}

// One direction of Link's walk: `bit` of the held keys; at the edge (compared with `edge`, `beyond` telling
// on which side) a room beyond asks a transition; else a step toward it when the feet stay free.
void walk_step(Asm &a, const Vars &v, uint8_t speed, int bit, uint16_t pixel, uint8_t edge, bool at_or_above,
               uint8_t room_mask, uint8_t last, uint8_t direction) {
  const std::string next = "world_link_not_" + std::to_string(bit), move = "world_link_move_" + std::to_string(bit);
  a.ld_a_a16(v.held).bit(static_cast<uint8_t>(bit), R8::A).jr(Cond::Z, next);
  a.ld_a_a16(pixel).cp(edge).jr(at_or_above ? Cond::C : Cond::NC, move);
  a.ld_a_a16(v.room).and_(room_mask).cp(last).jr(Cond::Z, next);
  a.ld(R8::A, static_cast<uint8_t>(0x80 | direction)).ld_a16_a(v.direction).ret();
  a.label(move).ld_a_a16(world_link_x + 1).ld(R8::B, R8::A).ld_a_a16(world_link_y + 1).ld(R8::C, R8::A);
  const R8 changed = pixel == world_link_x + 1 ? R8::B : R8::C;
  const bool forward = direction == 1 || direction == 2;
  if (speed == 0) {
    forward ? a.inc(changed) : a.dec(changed);
    a.push(R16::BC).call("world_feet_free").pop(R16::BC).jr(Cond::NZ, next);
    a.ld(R8::A, changed).ld_a16_a(pixel);
  } else {
    // The fraction byte below the pixel moves by the speed; its carry moves the pixel.
    const uint16_t fraction = static_cast<uint16_t>(pixel - 1);
    a.ld_a_a16(fraction);
    forward ? a.add(speed) : a.sub(speed);
    a.ld(R8::D, R8::A).ld(R8::A, changed);
    forward ? a.adc(0) : a.sbc(0);
    a.ld(changed, R8::A);
    a.push(R16::BC).push(R16::DE).call("world_feet_free").pop(R16::DE).pop(R16::BC).jr(Cond::NZ, next);
    a.ld(R8::A, changed).ld_a16_a(pixel).ld(R8::A, R8::D).ld_a16_a(fraction);
  }
  a.label(next);
}

// Normal play: Link walks toward the held keys, faces them, animates, or stands.
void link_routine(Asm &a, const Vars &v, uint8_t speed) {
  const uint16_t pointer = synthetic_animation + 3;
  a.ld_a_a16(v.steering).ld_a16_a(world_link_angle).cp(0xFF).jr(Cond::NZ, "world_link_walk");
  a.ld_a_a16(world_walking).or_(R8::A).ret(Cond::Z).xor_(R8::A).ld_a16_a(world_walking).jp("world_stand");
  a.label("world_link_walk").ld_a_a16(v.held).swap(R8::A).and_(0x0F).ld(R8::E, R8::A).ld(R8::D, 0);
  a.ld(R16::HL, facing_table).add_hl(R16::DE).ld(R8::A, R8::AtHL).cp(0xFF).jr(Cond::Z, "world_link_faced");
  a.ld_a16_a(world_link_facing);
  a.label("world_link_faced");
  const uint16_t x = world_link_x + 1, y = world_link_y + 1;
  walk_step(a, v, speed, 4, x, world_edge_right, true, 0x0F, world_columns - 1, 1);
  walk_step(a, v, speed, 5, x, world_edge_near + 1, false, 0x0F, 0, 3);
  walk_step(a, v, speed, 6, y, world_edge_near + 1, false, 0xF0, 0, 0);
  walk_step(a, v, speed, 7, y, world_edge_bottom, true, 0xF0, 16 * (world_rows - 1), 2);
  a.ld_a_a16(world_walking).or_(R8::A).jp(Cond::NZ, "world_anim_next");
  a.inc(R8::A).ld_a16_a(world_walking).ld_a16_a(synthetic_animation);
  a.ld(R8::A, walk_animation & 0xFF).ld_a16_a(pointer).ld(R8::A, walk_animation >> 8).ld_a16_a(pointer + 1);
  a.jp("world_anim_next");
}

// The tileset of the active room: its tileset record gives the collision set, the area flags, the layout's
// tileset and layout group.
void room_tileset_routine(Asm &a, const Vars &v) {
  a.select_rom_bank(tileset_bank).ld_a_a16(v.group).and_(7).add(R8::A).ld(R8::E, R8::A).ld(R8::D, 0);
  a.ld(R16::HL, room_tileset_words).add_hl(R16::DE).ld_a_hli().ld(R8::H, R8::AtHL).ld(R8::L, R8::A);
  a.ld_a_a16(v.room).ld(R8::E, R8::A).ld(R8::D, 0).add_hl(R16::DE).ld(R8::A, R8::AtHL).and_(0x7F);
  a.ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).add_hl(R16::HL).add_hl(R16::HL).ld(R16::DE, tilesets).add_hl(R16::DE);
  a.ld_a_hli().swap(R8::A).and_(7).ld_a16_a(v.collision_set);
  a.ld_a_hli().ld_a16_a(v.area).ld(R16::DE, 3).add_hl(R16::DE);
  a.ld_a_hli().ld_a16_a(v.tileset).ld(R8::A, R8::AtHL).ld_a16_a(v.layout_group).ret();
}

// Transition state 3, scroll mode 4: the room beyond is named, with its tileset, and where it will be drawn.
void name_room_routine(Asm &a, const Vars &v) {
  a.ld_a_a16(v.direction).and_(3).ld(R8::E, R8::A).ld(R8::D, 0).ld(R16::HL, room_steps).add_hl(R16::DE);
  a.ld_a_a16(v.room).add(R8::AtHL).ld_a16_a(v.room);
  a.ld(R16::HL, origin_steps).add_hl(R16::DE).add_hl(R16::DE);
  for (uint16_t axis = 0; axis < 2; ++axis) {
    a.ld_a_a16(static_cast<uint16_t>(world_screen_offset + axis)).add(R8::AtHL).rrca().rrca().rrca().and_(31);
    a.ld_a16_a(static_cast<uint16_t>(world_draw_origin + axis)).inc(R16::HL);
  }
  a.call("world_room_tileset").ld(R8::A, 8).ld_a16_a(v.mode);
  // Across, the columns left for the scroll: 6-9 to the right, 0-3 to the left.
  a.xor_(R8::A);
  for (uint16_t i = 0; i < 3; ++i) a.ld_a16_a(static_cast<uint16_t>(world_draw_deferred + i));
  a.ld_a_a16(v.direction).and_(3).cp(1).jr(Cond::NZ, "world_name_not_right");
  a.ld(R8::A, 6).ld_a16_a(world_draw_deferred).ld(R8::A, 10).ld_a16_a(world_draw_deferred + 1).ret();
  a.label("world_name_not_right").cp(3).ret(Cond::NZ);
  a.ld(R8::A, 4).ld_a16_a(world_draw_deferred + 1).ret();
}

// A = a metatile column of the drawing: NZ when the drawing leaves it out (see world_draw_deferred).
void draw_skips_routine(Asm &a) {
  a.ld(R8::B, R8::A).ld_a_a16(world_draw_deferred + 2).or_(R8::A).jr(Cond::Z, "world_skips_room");
  a.dec(R8::A).cp(R8::B).jr(Cond::Z, "world_skips_no").jr("world_skips_yes");
  a.label("world_skips_room").ld(R8::A, R8::B).ld(R16::HL, world_draw_deferred).cp(R8::AtHL);
  a.jr(Cond::C, "world_skips_no").inc(R16::HL).cp(R8::AtHL).jr(Cond::C, "world_skips_yes");
  a.label("world_skips_no").xor_(R8::A).ret();
  a.label("world_skips_yes").ld(R8::A, 1).or_(R8::A).ret();
}

// In a crossing's scroll, at the counts 17, 15, 13 and 11 (24 to 72 px scrolled): the next column left out by the
// room load, the one nearest the screen first.
void draw_step_routine(Asm &a, const Vars &v) {
  a.ld_a_a16(v.counter).cp(18).ret(Cond::NC).bit(0, R8::A).ret(Cond::Z);
  a.ld(R16::HL, world_draw_deferred).ld_a_hli().cp(R8::AtHL).ret(Cond::Z);
  a.ld_a_a16(v.direction).and_(3).cp(3).jr(Cond::Z, "world_step_left");
  a.ld_a_a16(world_draw_deferred).ld(R8::B, R8::A).inc(R8::A).ld_a16_a(world_draw_deferred).jr("world_step_draw");
  a.label("world_step_left").ld_a_a16(world_draw_deferred + 1).dec(R8::A).ld_a16_a(world_draw_deferred + 1);
  a.ld(R8::B, R8::A);
  a.label("world_step_draw").ld(R8::A, R8::B).inc(R8::A).ld_a16_a(world_draw_deferred + 2).call("world_draw");
  a.xor_(R8::A).ld_a16_a(world_draw_deferred + 2).ret();
}

// Waits until video memory may be written (STAT mode 0 or 1; at once with the LCD off).
void wait_video_routine(Asm &a) {
  a.label("world_wait_video_loop").ldh_a_a8(0x41).and_(2).jr(Cond::NZ, "world_wait_video_loop").ret();
}

// Four bytes from DE to the metatile's 2 x 2 cells of the background map at HL (waiting for video memory), or
// of a copy of the map in work RAM.
void put_four_routine(Asm &a, bool video) {
  const auto wait = [&a, video] {
    if (video) a.call("world_wait_video");
  };
  wait();
  a.ld_a_at(R16::DE).inc(R16::DE).ld_hli_a().ld_a_at(R16::DE).inc(R16::DE).ld(R8::AtHL, R8::A);
  a.push(R16::DE).ld(R16::DE, 31).add_hl(R16::DE).pop(R16::DE);
  wait();
  a.ld_a_at(R16::DE).inc(R16::DE).ld_hli_a().ld_a_at(R16::DE).ld(R8::AtHL, R8::A).ret();
}

// With the text box: the room's copy (world_room_copy, WRAM bank 3) of every metatile's tile numbers and
// attributes, as the drawing puts them into the map.
void room_copy_routine(Asm &a) {
  a.select_wram_bank(3).select_rom_bank(metatile_bank).ld(R8::C, 0);
  a.label("world_copy_loop").ld(R8::A, R8::C).cp(128).jr(Cond::NC, "world_copy_done");
  a.and_(0x0F).cp(10).jr(Cond::NC, "world_copy_next");
  // DE = 4 x the metatile, HL = the copy's cell (64 row + 2 column)
  a.ld(R8::E, R8::C).ld(R8::D, room_tiles >> 8).ld_a_at(R16::DE).ld(R8::E, R8::A).ld(R8::D, 0);
  a.sla(R8::E).rl(R8::D).sla(R8::E).rl(R8::D);
  a.ld(R8::A, R8::C).and_(0xF0).ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).add_hl(R16::HL);
  a.ld(R8::A, R8::C).and_(0x0F).add(R8::A).add(R8::L).ld(R8::L, R8::A);
  a.ld(R8::A, R8::H).add(static_cast<uint8_t>(world_room_copy >> 8)).ld(R8::H, R8::A);
  a.push(R16::BC).push(R16::HL).push(R16::DE).ld(R16::HL, tile_indices).add_hl(R16::DE);
  a.ld(R8::D, R8::H).ld(R8::E, R8::L).pop(R16::BC).pop(R16::HL).push(R16::HL).push(R16::BC);
  a.call("world_copy_four").pop(R16::DE).pop(R16::HL).ld(R16::BC, 0x300).add_hl(R16::BC);
  a.push(R16::HL).ld(R16::HL, attributes).add_hl(R16::DE).ld(R8::D, R8::H).ld(R8::E, R8::L).pop(R16::HL);
  a.call("world_copy_four").pop(R16::BC);
  a.label("world_copy_next").inc(R8::C).jr("world_copy_loop");
  a.label("world_copy_done").select_wram_bank(1).ret();
}

// With the text box, E = 0: the box's cells into the background map; E = 1: the room's cells from its copy.
void box_cells_routine(Asm &a) {
  const auto origin_x = world_draw_origin, origin_y = static_cast<uint16_t>(world_draw_origin + 1);
  a.ld(R8::A, R8::E).ld_a16_a(world_scratch).select_wram_bank(3).ld(R8::B, 0);
  a.label("world_box_row").ld(R8::C, 0);
  // HL = 0x9800 + 32 ((origin y + box row + B) & 31) + ((origin x + first column + C) & 31)
  a.label("world_box_cell").ld_a_a16(origin_y).add(world_box_row).add(R8::B).and_(31);
  a.ld(R8::L, R8::A).ld(R8::H, 0);
  for (int i = 0; i < 5; ++i) a.add_hl(R16::HL);
  a.ld_a_a16(origin_x).add(world_box_first_column).add(R8::C).and_(31).add(R8::L).ld(R8::L, R8::A);
  a.ld(R8::A, R8::H).add(0x98).ld(R8::H, R8::A).push(R16::HL);
  // D, E = the box's cell 18 B + C from the table
  a.ld(R8::A, R8::B).add(R8::A).ld(R8::E, R8::A).add(R8::A).add(R8::A).add(R8::A).add(R8::E).add(R8::C);
  a.ld(R8::E, R8::A).ld(R8::D, 0).ld(R16::HL, box_cell_table).add_hl(R16::DE).ld(R8::D, R8::AtHL);
  a.push(R16::DE).ld(R16::DE, box_cell_count).add_hl(R16::DE).pop(R16::DE).ld(R8::E, R8::AtHL);
  a.ld_a_a16(world_scratch).or_(R8::A).jr(Cond::Z, "world_box_write");
  // the room's copy: 0xD000 + 32 (box row + B) + first column + C; attributes 0x300 on
  a.ld(R8::A, R8::B).add(world_box_row).ld(R8::L, R8::A).ld(R8::H, 0);
  for (int i = 0; i < 5; ++i) a.add_hl(R16::HL);
  a.ld(R8::A, R8::C).add(world_box_first_column).add(R8::L).ld(R8::L, R8::A);
  a.ld(R8::A, R8::H).add(static_cast<uint8_t>(world_room_copy >> 8)).ld(R8::H, R8::A).ld(R8::D, R8::AtHL);
  a.ld(R8::A, R8::H).add(3).ld(R8::H, R8::A).ld(R8::E, R8::AtHL);
  a.label("world_box_write").pop(R16::HL).call("world_wait_video").ld(R8::AtHL, R8::D);
  a.ld(R8::A, 1).ldh_a8_a(0x4F).call("world_wait_video").ld(R8::AtHL, R8::E).xor_(R8::A).ldh_a8_a(0x4F);
  a.inc(R8::C).ld(R8::A, R8::C).cp(18).jr(Cond::NZ, "world_box_cell");
  a.inc(R8::B).ld(R8::A, R8::B).cp(5).jr(Cond::NZ, "world_box_row");
  a.select_wram_bank(1).ret();
}

// With the text box: the text shows its box (its position, first column less one and state noted), or the room
// comes back when it ends.
void box_show_routine(Asm &a, bool host_text) {
  if (host_text) a.call("world_box_lines");
  a.ld_a_a16(static_cast<uint16_t>(world_draw_origin + 1)).add(world_box_row).and_(31).ld(R8::L, R8::A).ld(R8::H, 0);
  for (int i = 0; i < 5; ++i) a.add_hl(R16::HL);
  a.ld(R8::A, R8::L).ld_a16_a(world_box_position).ld(R8::A, R8::H).add(0x98).ld_a16_a(world_box_position + 1);
  a.ld_a_a16(world_draw_origin)
      .add(static_cast<uint8_t>(world_box_first_column - 1))
      .and_(31)
      .ld_a16_a(world_box_column);
  a.xor_(R8::A).ld_a16_a(world_box_state).ld(R8::E, R8::A).jp("world_box_cells");
}
void box_hide_routine(Asm &a) { a.ld(R8::A, 0xFF).ld_a16_a(world_box_state).ld(R8::E, 1).jp("world_box_cells"); }

// With the host text: the box's two lines drawn by the text kit's line routine in WRAM bank 7 (the text's bank and
// address noted as the games note them), each followed by the copy request of its tiles (to 0x9400, then 0x9600).
void box_lines_routine(Asm &a, const std::vector<uint16_t> &texts) {
  a.select_wram_bank(7);
  for (size_t i = 0; i < texts.size(); ++i) {
    a.xor_(R8::A).ld_a16_a(synthetic_text_bank);
    a.ld(R8::A, static_cast<uint8_t>(texts[i])).ld_a16_a(synthetic_text_address);
    a.ld(R8::A, static_cast<uint8_t>(texts[i] >> 8)).ld_a16_a(synthetic_text_address + 1);
    a.ld(R16::HL, texts[i]).call("text_line");
    a.ld(R8::A, static_cast<uint8_t>(0x94 + 2 * i)).call("world_box_request");
  }
  a.select_wram_bank(1).ret();
}

// The copy request of the line's 32 tile columns (WRAM bank 7's work area) to the video memory page in A: a call
// of the kit's request routine followed by its 7 bytes and a return, written at world_text_request and run; then
// the copy carried out by the horizontal-blank DMA (a block of 16 bytes a line), waited for.
void box_request_routine(Asm &a) {
  a.ld(R8::B, R8::A).ld(R16::HL, world_text_request).ld(R8::A, 0xCD).ld_hli_a();
  a.ld(R16::DE, "text_request").ld(R8::A, R8::E).ld_hli_a().ld(R8::A, R8::D).ld_hli_a();
  // source bank, source (high byte first), flags, destination page and low byte, 16-byte blocks less one
  const uint8_t request[7] = {7, synthetic_text_tiles >> 8, synthetic_text_tiles & 0xFF, 0, 0, 0, 31};
  for (int i = 0; i < 7; ++i) {
    if (i == 4) {
      a.ld(R8::A, R8::B);  // the destination's page
    } else {
      a.ld(R8::A, request[i]);
    }
    a.ld_hli_a();
  }
  a.ld(R8::A, 0xC9).ld(R8::AtHL, R8::A).push(R16::BC).call(world_text_request).pop(R16::BC);
  a.xor_(R8::A).ldh_a8_a(0x4F).ld(R8::A, synthetic_text_tiles >> 8).ldh_a8_a(0x51);
  a.ld(R8::A, synthetic_text_tiles & 0xFF).ldh_a8_a(0x52).ld(R8::A, R8::B).ldh_a8_a(0x53).xor_(R8::A).ldh_a8_a(0x54);
  a.ld(R8::A, 0x80 | 31).ldh_a8_a(0x55);
  a.label("box_request_copy").ldh_a_a8(0x55).cp(0xFF).jr(Cond::NZ, "box_request_copy").ret();
}

// Every metatile of the tile buffer into the background map at the drawing origin: tile indices in video
// bank 0, attributes in bank 1. A small room's 10 x 8, a large room's 15 x 11.
void draw_routine(Asm &a, const Vars &v, bool large_room) {
  a.select_rom_bank(metatile_bank).ld(R8::C, 0);
  if (large_room) {  // the buffer's end and the row's width: 176 and 15 in a large room, else 128 and 10
    a.ld(R8::A, 128).ld_a16_a(world_draw_limits).ld(R8::A, 10).ld_a16_a(world_draw_limits + 1);
    a.ld_a_a16(v.group).and_(4).jr(Cond::Z, "world_draw_loop");
    a.ld(R8::A, 176).ld_a16_a(world_draw_limits).ld(R8::A, 15).ld_a16_a(world_draw_limits + 1);
    a.label("world_draw_loop").ld(R8::A, R8::C).ld(R16::HL, world_draw_limits).cp(R8::AtHL).ret(Cond::NC);
    a.and_(0x0F).inc(R16::HL).cp(R8::AtHL).jr(Cond::NC, "world_draw_next");
  } else {
    a.label("world_draw_loop").ld(R8::A, R8::C).cp(128).ret(Cond::NC).and_(0x0F).cp(10).jr(Cond::NC, "world_draw_next");
  }
  a.call("world_draw_skips").jr(Cond::NZ, "world_draw_next");
  // HL = 0x9800 + 32 y + x
  a.ld(R8::A, R8::C)
      .swap(R8::A)
      .and_(0x0F)
      .add(R8::A)
      .ld(R8::B, R8::A)
      .ld_a_a16(world_draw_origin + 1)
      .add(R8::B)
      .and_(31);
  a.ld(R8::L, R8::A).ld(R8::H, 0);
  for (int i = 0; i < 5; ++i) a.add_hl(R16::HL);
  a.ld(R8::A, R8::C).and_(0x0F).add(R8::A).ld(R8::B, R8::A).ld_a_a16(world_draw_origin).add(R8::B).and_(31);
  a.add(R8::L).ld(R8::L, R8::A).ld(R8::A, R8::H).add(0x98).ld(R8::H, R8::A);
  // DE = 4 x the metatile
  a.ld(R8::E, R8::C).ld(R8::D, room_tiles >> 8).ld_a_at(R16::DE).ld(R8::E, R8::A).ld(R8::D, 0);
  a.sla(R8::E).rl(R8::D).sla(R8::E).rl(R8::D);
  a.push(R16::BC).push(R16::HL).push(R16::DE);
  a.ld(R16::HL, tile_indices).add_hl(R16::DE).ld(R8::D, R8::H).ld(R8::E, R8::L);
  a.pop(R16::BC).pop(R16::HL).push(R16::HL).push(R16::BC);
  a.call("world_put_four");
  a.pop(R16::DE).pop(R16::HL).ld(R8::A, 1).ldh_a8_a(0x4F);
  a.push(R16::HL).ld(R16::HL, attributes).add_hl(R16::DE).ld(R8::D, R8::H).ld(R8::E, R8::L).pop(R16::HL);
  a.call("world_put_four").xor_(R8::A).ldh_a8_a(0x4F).pop(R16::BC);
  a.label("world_draw_next").inc(R8::C).jr("world_draw_loop");
}

// The collision grid: each tile's byte from the tileset's collision table, read in its literal stream
// (the table's byte t is byte 9 (t / 8) + 1 + t % 8 of the stream), then the small room's border.
void collisions_routine(Asm &a, const Vars &v, bool large_room) {
  a.select_rom_bank(tileset_bank);
  a.ld_a_a16(v.tileset).add(R8::A).ld(R8::E, R8::A).ld(R8::D, 0).ld(R16::HL, tileset_layouts).add_hl(R16::DE);
  a.ld_a_hli().ld(R8::H, R8::AtHL).ld(R8::L, R8::A).ld(R16::DE, 10).add_hl(R16::DE);
  a.ld_a_hli().ld_a16_a(world_scratch + 1).ld(R8::A, R8::AtHL).ld_a16_a(world_scratch);
  a.ld(R16::DE, room_tiles);
  a.label("world_collisions_loop").ld_a_at(R16::DE).ld(R8::C, R8::A).srl(R8::A).srl(R8::A).srl(R8::A);
  a.ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).add_hl(R16::HL).add_hl(R16::HL);
  a.add(R8::L).ld(R8::L, R8::A).ld(R8::A, R8::H).adc(0).ld(R8::H, R8::A);
  a.ld(R8::A, R8::C).and_(7).inc(R8::A).add(R8::L).ld(R8::L, R8::A).ld(R8::A, R8::H).adc(0).ld(R8::H, R8::A);
  a.ld_a_a16(world_scratch).add(R8::L).ld(R8::L, R8::A).ld_a_a16(world_scratch + 1).adc(R8::H).ld(R8::H, R8::A);
  a.ld(R8::A, R8::AtHL).ld(R8::H, room_collisions >> 8).ld(R8::L, R8::E).ld(R8::AtHL, R8::A);
  a.inc(R8::E).ld(R8::A, R8::E).cp(176).jr(Cond::NZ, "world_collisions_loop");
  if (large_room) a.ld_a_a16(v.group).and_(4).ret(Cond::NZ);  // a large room has no small room's border
  a.ld(R16::HL, border_list).ld(R8::B, static_cast<uint8_t>(border_positions().size())).ld(R8::D, room_collisions >> 8);
  a.label("world_collisions_border").ld_a_hli().ld(R8::E, R8::A).ld(R8::A, 0xFF).ld_at_a(R16::DE);
  a.dec(R8::B).jr(Cond::NZ, "world_collisions_border").ret();
}

// The room load: the active room's layout (mode 0: 80 bytes) into the cleared tile buffer (with the switch
// room's block when the switch is on), its collision grid, its drawing and, with the text box, the room's copy.
void room_load_routine(Asm &a, const Vars &v, const WorldStart &start) {
  a.ld(R16::HL, room_tiles).ld(R8::B, 176).xor_(R8::A);
  a.label("room_load_clear").ld_hli_a().dec(R8::B).jr(Cond::NZ, "room_load_clear");
  a.select_rom_bank(layout_bank);
  if (start.large_room) {  // a group with bit 2 set: the large layout, 16 bytes a row, 8 literals a flag byte
    a.ld_a_a16(v.group).and_(4).jr(Cond::Z, "room_load_small");
    a.ld(R16::HL, large_room_data).ld(R16::DE, room_tiles).ld(R8::C, 176 / 8);
    a.label("room_load_large").inc(R16::HL).ld(R8::B, 8);
    a.label("room_load_literal").ld_a_hli().ld_at_a(R16::DE).inc(R16::DE).dec(R8::B).jr(Cond::NZ, "room_load_literal");
    a.dec(R8::C).jr(Cond::NZ, "room_load_large").jr("room_load_built");
    a.label("room_load_small");
  }
  a.ld_a_a16(v.room).ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).ld(R16::DE, room_pointers);
  a.ld_a_a16(v.layout_group).or_(R8::A).jr(Cond::Z, "room_load_pointers").ld(R16::DE, group1_pointers);
  a.label("room_load_pointers").add_hl(R16::DE);
  a.ld_a_hli().ld(R8::H, R8::AtHL).ld(R8::L, R8::A).ld(R8::A, R8::H).and_(0x3F).ld(R8::H, R8::A);
  a.ld(R16::DE, room_data).add_hl(R16::DE).ld(R16::DE, room_tiles).ld(R8::C, 8);
  a.label("room_load_row").ld(R8::B, 10);
  a.label("room_load_column").ld_a_hli().ld_at_a(R16::DE).inc(R16::DE).dec(R8::B).jr(Cond::NZ, "room_load_column");
  a.ld(R8::A, R8::E).add(6).ld(R8::E, R8::A).dec(R8::C).jr(Cond::NZ, "room_load_row");
  if (start.large_room) {  // the large-room byte: not 0 in a large room
    a.label("room_load_built").ld_a_a16(v.group).and_(4).ld_a16_a(world_large_flag);
  }
  if (start.switch_room) {  // the switch room of group 0 reads the switch: on, a block stands at its position
    a.ld_a_a16(v.group).or_(R8::A).jr(Cond::NZ, "room_load_unswitched");
    a.ld_a_a16(v.room).cp(world_switch_room).jr(Cond::NZ, "room_load_unswitched");
    a.ld_a_a16(world_switch).or_(R8::A).jr(Cond::Z, "room_load_unswitched");
    a.ld(R8::A, block).ld_a16_a(static_cast<uint16_t>(room_tiles + world_switch_position));
    a.label("room_load_unswitched");
  }
  a.call("world_collisions").call("world_draw");
  if (start.text_box) a.call("world_room_copy");
  // The room's flag byte (page 0 for group 0, 1 for group 1) takes the visited bit, as the games set it.
  a.ld_a_a16(v.group).and_(1).add(static_cast<uint8_t>(synthetic_room_flags >> 8)).ld(R8::H, R8::A);
  a.ld_a_a16(v.room).ld(R8::L, R8::A).ld(R8::A, R8::AtHL).or_(world_visited_bit).ld(R8::AtHL, R8::A);
  a.ld_a_a16(v.tileset).ld_a16_a(v.loaded_tileset).ret();
}

// Normal play: a shown text counts down while Link waits (with the text box, its end brings the room's cells
// back); with the switch, B newly pressed toggles it; the A button newly pressed or the scripted delay running out
// shows one (with the text box, drawn); an asked warp starts loading its room where the screen is; else Link
// walks, unless the prime lock holds him. With effects the menu comes first.
void play_routine(Asm &a, const Vars &v, const WorldStart &start) {
  if (start.effects) a.call("world_menu").ret(Cond::NZ);
  a.ld_a_a16(world_text_timer).or_(R8::A).jr(Cond::Z, "world_play_no_text");
  a.dec(R8::A).ld_a16_a(world_text_timer).ret(Cond::NZ).ld_a16_a(v.text);
  start.text_box ? a.jp("world_box_hide") : a.ret();
  a.label("world_play_no_text");
  if (start.switch_room) {  // B newly pressed toggles the switch
    a.ld_a_a16(v.pressed).bit(1, R8::A).jr(Cond::Z, "world_play_no_switch");
    a.ld_a_a16(world_switch).xor_(1).ld_a16_a(world_switch);
    a.label("world_play_no_switch");
  }
  a.ld_a_a16(v.pressed).bit(0, R8::A).jr(Cond::NZ, "world_play_text");
  a.ld_a_a16(world_text_delay).or_(R8::A).jr(Cond::Z, "world_play_warp");
  a.dec(R8::A).ld_a16_a(world_text_delay).jr(Cond::NZ, "world_play_warp");
  a.label("world_play_text").ld(R8::A, 1).ld_a16_a(v.text).ld(R8::A, world_text_frames).ld_a16_a(world_text_timer);
  start.text_box ? a.jp("world_box_show") : a.ret();
  a.label("world_play_warp").ld_a_a16(world_warp).bit(7, R8::A).jr(Cond::Z, "world_play_link");
  a.and_(7).ld_a16_a(v.group).xor_(R8::A).ld_a16_a(world_warp).ld_a16_a(v.cutscene);
  a.ld_a_a16(world_warp + 1).ld_a16_a(v.room).ld(R8::A, 1).ld_a16_a(world_warping);
  a.ld(R8::A, 3).ld_a16_a(v.state).ld(R8::A, 8).ld_a16_a(v.mode);
  for (uint16_t axis = 0; axis < 2; ++axis) {
    a.ld_a_a16(static_cast<uint16_t>(world_screen_offset + axis)).rrca().rrca().rrca().and_(31);
    a.ld_a16_a(static_cast<uint16_t>(world_draw_origin + axis));
  }
  a.jp("world_room_tileset");
  a.label("world_play_link").ld_a_a16(world_prime_lock).or_(R8::A).ret(Cond::NZ).jp("world_link");
}

// After a room load: the scroll follows, or after a warp normal play at once.
void loaded_routine(Asm &a, const Vars &v) {
  a.ld_a_a16(world_warping).or_(R8::A).ld(R8::A, 4).jr(Cond::Z, "world_loaded_state");
  a.xor_(R8::A).ld_a16_a(world_warping).inc(R8::A).ld_a16_a(v.cutscene).ld_a16_a(v.mode).ld(R8::A, 2);
  a.label("world_loaded_state").ld_a16_a(v.state).ret();
}

// In a large room's normal play the camera follows Link: his pixel less half the screen (80 across, 64 down),
// held inside the room (0 to 80 across, 0 to 48 down).
void large_camera_routine(Asm &a) {
  struct Axis {
    uint16_t pixel, camera;
    uint8_t half, most;
    const char *positive, *store;
  };
  const Axis axes[] = {{world_link_x + 1, view_x, 80, 240 - 160, "world_camera_x_on", "world_camera_x_store"},
                       {world_link_y + 1, view_y, 64, 176 - 128, "world_camera_y_on", "world_camera_y_store"}};
  for (const Axis &axis : axes) {
    a.ld_a_a16(axis.pixel).sub(axis.half).jr(Cond::NC, axis.positive).xor_(R8::A);
    a.label(axis.positive).cp(static_cast<uint8_t>(axis.most + 1)).jr(Cond::C, axis.store).ld(R8::A, axis.most);
    a.label(axis.store).ld_a16_a(axis.camera).xor_(R8::A).ld_a16_a(static_cast<uint16_t>(axis.camera + 1));
  }
  a.ret();
}

// Transition state 4: the scroll's set-up.
void scroll_setup_routine(Asm &a, const Vars &v) {
  a.ld(R8::A, 5).ld_a16_a(v.state).xor_(R8::A).ld_a16_a(v.phase).ld_a16_a(world_scroll_sub);
  a.ld_a_a16(v.direction).and_(1).jr(Cond::Z, "world_setup_down");
  a.ld(R8::A, 2).ld_a16_a(v.axis).ld(R8::A, 20).ld_a16_a(v.counter).jr("world_setup_step");
  a.label("world_setup_down").ld(R8::A, 1).ld_a16_a(v.axis).ld(R8::A, 16).ld_a16_a(v.counter);
  a.label("world_setup_step").ld_a_a16(v.direction).and_(3).dec(R8::A).cp(2).ld(R8::A, 4);
  a.jr(Cond::C, "world_setup_store").ld(R8::A, 0xFC);
  a.label("world_setup_store").ld_a16_a(v.step).ret();
}

// One frame of phase 2: the camera moves by the step, Link by the game's share, the counter by the 8 px done.
void scroll_routine(Asm &a, const Vars &v) {
  a.ld_a_a16(v.direction).and_(1).ld(R16::HL, view_y).jr(Cond::Z, "world_scroll_view").ld(R16::HL, view_x);
  a.label("world_scroll_view").ld_a_a16(v.step).ld(R8::E, R8::A).add(R8::A).sbc(R8::A).ld(R8::D, R8::A);
  add_word_at_hl(a);
  a.ld_a_a16(v.direction).and_(1).ld(R16::HL, world_link_y).ld(R8::C, 0x80).jr(Cond::Z, "world_scroll_link");
  a.ld(R16::HL, world_link_x).ld(R8::C, 0x60);
  a.label("world_scroll_link").ld_a_a16(v.direction).and_(3).dec(R8::A).cp(2).ld(R8::D, 0).ld(R8::E, R8::C);
  a.jr(Cond::C, "world_scroll_move").xor_(R8::A).sub(R8::C).ld(R8::E, R8::A).ld(R8::D, 0xFF);
  a.label("world_scroll_move");
  add_word_at_hl(a);
  a.ld_a_a16(v.step).bit(7, R8::A).jr(Cond::Z, "world_scroll_units").cpl().inc(R8::A);
  a.label("world_scroll_units").ld(R16::HL, world_scroll_sub).add(R8::AtHL).ld(R8::AtHL, R8::A);
  a.label("world_scroll_count").ld_a_a16(world_scroll_sub).cp(8).ret(Cond::C).sub(8).ld_a16_a(world_scroll_sub);
  a.ld_a_a16(v.counter).dec(R8::A).ld_a16_a(v.counter).call("world_draw_step");
  a.ld_a_a16(v.counter).or_(R8::A).jr(Cond::NZ, "world_scroll_count");
  a.ld(R8::A, 3).ld_a16_a(v.phase).ret();
}

// Phase 3: Link into the new room's coordinates, the screen offset on by a room, the camera back to 0,
// normal play.
void scroll_end_routine(Asm &a, const Vars &v) {
  a.ld_a_a16(v.direction).and_(3).add(R8::A).add(R8::A).ld(R8::E, R8::A).ld(R8::D, 0);
  a.ld(R16::HL, end_steps).add_hl(R16::DE);
  for (uint8_t page : {uint8_t{world_link >> 8}, uint8_t{world_screen_offset >> 8}}) {
    a.ld_a_hli().ld(R8::C, R8::A).ld(R8::B, page).ld_a_at(R16::BC).add(R8::AtHL).inc(R16::HL).ld_at_a(R16::BC);
  }
  a.xor_(R8::A);
  for (uint16_t address : {view_x, uint16_t(view_x + 1), view_y, uint16_t(view_y + 1), v.phase, v.axis, v.step,
                           world_draw_deferred, uint16_t(world_draw_deferred + 1)}) {
    a.ld_a16_a(address);
  }
  a.ld(R8::A, 2).ld_a16_a(v.state).ld(R8::A, 1).ld_a16_a(v.mode).ret();
}

// The screen-transition routine: in normal play it starts an asked transition; in state 5 it runs the scroll.
void transition_routine(Asm &a, const Vars &v) {
  a.ld_a_a16(v.state).cp(2).jr(Cond::Z, "transition_play").cp(5).ret(Cond::NZ);
  a.ld_a_a16(v.phase).or_(R8::A).jr(Cond::NZ, "transition_phase_1").inc(R8::A).ld_a16_a(v.phase).ret();
  a.label("transition_phase_1").cp(1).jr(Cond::NZ, "transition_phase_2").ld(R8::A, 2).ld_a16_a(v.phase);
  a.label("transition_phase_2").cp(3).jp(Cond::NC, "world_scroll_end").jp("world_scroll");
  a.label("transition_play").ld_a_a16(v.direction).bit(7, R8::A).ret(Cond::Z).and_(3).ld_a16_a(v.direction);
  a.ld(R8::A, 3).ld_a16_a(v.state).ld(R8::A, 4).ld_a16_a(v.mode).ret();
}

// ---- Objects and tile animation (WorldStart::objects)

// The enemy slot routine: slot 1 of the enemies, Z set, H its page.
void enemy_slot_routine(Asm &a) { a.ld(R8::H, 0xD1).xor_(R8::A).ret(); }

// The room load's enemy, unless the enemy-gone byte is set (then the slot is freed): created through the slot
// routine (between the random-placement routines in odd rooms), its record from the template with the room as
// its second identity byte, in the air in odd rooms.
void enemy_create_routine(Asm &a, const Vars &v) {
  a.ld_a_a16(world_key_variables + 2).or_(R8::A).jr(Cond::Z, "enemy_create_make");
  a.xor_(R8::A).ld_a16_a(world_enemy).ret();
  a.label("enemy_create_make").ld_a_a16(v.room).and_(1).push(R16::AF).call(Cond::NZ, "world_placing_begin");
  a.call("enemy_slot").ld(R8::L, 0x80).ld(R16::DE, enemy_template).ld(R8::B, 64);
  a.label("enemy_create_copy").ld_a_at(R16::DE).ld_hli_a().inc(R16::DE).dec(R8::B).jr(Cond::NZ, "enemy_create_copy");
  a.ld_a_a16(v.room).ld_a16_a(world_enemy + 2).and_(1).jr(Cond::Z, "enemy_create_ground");
  a.ld(R8::A, 0xF8).ld_a16_a(world_enemy + 0x0F);
  a.label("enemy_create_ground").pop(R16::AF).call(Cond::NZ, "world_placing_end");
  a.ld(R8::A, 1).ld_a16_a(late_pending).ret();
}

// One frame of an object's animation in the object-animation format: the counter counts down; at 1 the frame
// at the animation pointer (a loop frame followed once) gives counter, parameter, pointer and the pose (the
// word at the id's pose list + the frame's offset, low 14 bits, + 0x4000 for classes 1 and 3).
void animate_routine(Asm &a, uint16_t e, uint16_t pose_table, bool high_poses, const std::string &name) {
  const std::string read = name + "_read", frame = name + "_frame";
  a.ld(R16::HL, e + 0x20).ld(R8::A, R8::AtHL).cp(1).jr(Cond::Z, read).dec(R8::AtHL).ret();
  a.label(read).select_rom_bank(object_bank);
  a.ld_a_a16(e + 0x22).ld(R8::L, R8::A).ld_a_a16(e + 0x23).ld(R8::H, R8::A);
  a.ld(R8::A, R8::AtHL).cp(0xFF).jr(Cond::NZ, frame);
  a.inc(R16::HL).ld(R8::A, R8::AtHL).add(R8::L).ld(R8::L, R8::A).ld(R8::A, R8::H).adc(0).dec(R8::A).ld(R8::H, R8::A);
  a.label(frame).ld_a_hli().ld_a16_a(e + 0x20).ld_a_hli().ld(R8::C, R8::A);
  a.ld_a_hli().ld_a16_a(e + 0x21).ld(R8::A, R8::L).ld_a16_a(e + 0x22).ld(R8::A, R8::H).ld_a16_a(e + 0x23);
  a.ld_a_a16(e + 1).ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).ld(R16::DE, pose_table).add_hl(R16::DE);
  a.ld_a_hli().ld(R8::H, R8::AtHL).ld(R8::L, R8::A).ld(R8::B, 0).add_hl(R16::BC);
  a.ld_a_hli().ld_a16_a(e + 0x1E).ld(R8::A, R8::AtHL).and_(0x3F);
  if (high_poses) a.or_(0x40);
  a.ld_a16_a(e + 0x1F).ret();
}

// Appends a list's entries (count at HL) to the shadow OAM at the fill position. The placement per entry:
// y = C + dy, x = B + dx; with D set the tile base and attribute XOR of the drawing apply.
void put_sprites(Asm &a, const char *name, bool own) {
  a.ld_a_hli().ld(R8::D, R8::A).ld_a_a16(world_oam_fill).ld(R8::E, R8::A);
  a.label(name).push(R16::DE).ld(R8::D, synthetic_sprite_buffer >> 8);
  a.ld_a_hli().add(R8::C).ld_at_a(R16::DE).inc(R8::E).ld_a_hli().add(R8::B).ld_at_a(R16::DE).inc(R8::E);
  if (own) {
    a.push(R16::BC).ld_a_a16(draw_base).ld(R8::B, R8::A).ld_a_hli().add(R8::B).ld_at_a(R16::DE).inc(R8::E);
    a.ld_a_a16(draw_xor).ld(R8::B, R8::A).ld_a_hli().xor_(R8::B).ld_at_a(R16::DE).inc(R8::E).pop(R16::BC);
  } else {
    a.ld_a_hli().ld_at_a(R16::DE).inc(R8::E).ld_a_hli().ld_at_a(R16::DE).inc(R8::E);
  }
  a.ld(R8::A, R8::E).ld_a16_a(world_oam_fill).pop(R16::DE).ld(R8::E, R8::A).dec(R8::D).jr(Cond::NZ, name);
}

// The game's object drawing (HL at the object's address): its pose at (y + z - camera y + 16, x - camera x),
// tiles plus the tile base, attributes XOR its bits; then its shadow when in the air on its frames (not with
// the camera below 150 or effects suppressed by bit 5 of the area flags).
// With banked poses a pose pointer's top two bits add to the pose bank (the part's poses lie in the next one).
void draw_object_routine(Asm &a, const Vars &v, bool banked_poses) {
  a.ld_a_hli().ld(R8::E, R8::A).ld(R8::D, R8::AtHL).ld(R8::A, R8::D).sub(0xD0).ld_a16_a(draw_slot);
  a.ld(R16::HL, 0x0B).add_hl(R16::DE).ld_a_hli().ld_a16_a(draw_y).inc(R16::HL).ld_a_hli().ld_a16_a(draw_x);
  a.inc(R16::HL).ld(R8::A, R8::AtHL).ld_a16_a(draw_z).ld(R16::DE, 0x0B).add_hl(R16::DE);
  a.ld_a_hli().ld_a16_a(draw_flags).inc(R16::HL).ld_a_hli().ld_a16_a(draw_xor).ld_a_hli().ld_a16_a(draw_base);
  if (banked_poses) {
    a.ld_a_hli().ld(R8::E, R8::A).ld(R8::A, R8::AtHL).ld(R8::D, R8::A).and_(0x3F).or_(0x40).ld(R8::H, R8::A);
    a.ld(R8::L, R8::E).ld(R8::A, R8::D).rlca().rlca().and_(3).add(object_bank).ld_a16_a(0x2000);
    a.xor_(R8::A).ld_a16_a(0x3000);
  } else {
    a.ld_a_hli().ld(R8::E, R8::A).ld(R8::A, R8::AtHL).and_(0x3F).or_(0x40).ld(R8::H, R8::A).ld(R8::L, R8::E);
    a.select_rom_bank(object_bank);
  }
  // C = y + z - camera y + 16, B = x - camera x
  a.ldh_a_a8(view_y & 0xFF).cpl().inc(R8::A).ld(R8::C, R8::A).ld_a_a16(draw_y).add(R8::C).ld(R8::C, R8::A);
  a.ld_a_a16(draw_z).add(R8::C).add(16).ld(R8::C, R8::A);
  a.ldh_a_a8(view_x & 0xFF).cpl().inc(R8::A).ld(R8::B, R8::A).ld_a_a16(draw_x).add(R8::B).ld(R8::B, R8::A);
  put_sprites(a, "draw_object_put", true);
  a.ld_a_a16(draw_z).bit(7, R8::A).ret(Cond::Z).ld_a_a16(draw_flags).bit(6, R8::A).ret(Cond::Z);
  a.ldh_a_a8(view_y & 0xFF).cp(151).ret(Cond::NC).ld_a_a16(v.area).bit(5, R8::A).ret(Cond::NZ);
  a.ld_a_a16(v.frame_counter).ld(R8::C, R8::A).ld_a_a16(draw_slot).xor_(R8::C).bit(0, R8::A).ret(Cond::Z);
  a.jp("world_draw_shadow");
}

// The game's shadow drawing: the shadow list at the object's ground position (y - camera y + 16, x - camera x).
void draw_shadow_routine(Asm &a) {
  a.select_rom_bank(object_bank).ld(R16::HL, shadow_list);
  a.ldh_a_a8(view_y & 0xFF).cpl().inc(R8::A).ld(R8::C, R8::A).ld_a_a16(draw_y).add(R8::C).add(16).ld(R8::C, R8::A);
  a.ldh_a_a8(view_x & 0xFF).cpl().inc(R8::A).ld(R8::B, R8::A).ld_a_a16(draw_x).add(R8::B).ld(R8::B, R8::A);
  put_sprites(a, "draw_shadow_put", false);
  a.ret();
}

// The game's drawing of the object at `object`.
void draw_object_at(Asm &a, uint16_t object) {
  a.ld(R16::HL, world_object_pointer)
      .ld(R8::A, static_cast<uint8_t>(object))
      .ld_hli_a()
      .ld(R8::A, static_cast<uint8_t>(object >> 8))
      .ld_hld_a();
  a.call("world_draw_object");
}

// The objects' share of a frame: the late capture once after a load (every frame while the objects-disable
// byte has bit 2 without bit 7), from an empty shadow OAM (from entry `first_entry` on) the part's first step,
// animation and drawing (in normal play only), the enemy's (animations held while the byte has bit 7), and the
// rest of the shadow OAM cleared; with a part the late capture comes last, every frame.
void objects_frame_routine(Asm &a, bool extras, bool part, uint8_t first_entry) {
  if (!part) {
    a.ld_a_a16(world_objects_disable).and_(0x84).cp(4).jr(Cond::Z, "objects_frame_late");
    a.ld_a_a16(late_pending).or_(R8::A).jr(Cond::Z, "objects_frame_enemy");
    a.label("objects_frame_late").xor_(R8::A).ld_a16_a(late_pending).call("world_late_capture");
  }
  a.label("objects_frame_enemy").xor_(R8::A).ld_a16_a(world_shadow_queue);
  a.ld(R8::A, static_cast<uint8_t>(4 * first_entry)).ld_a16_a(world_oam_fill);
  if (part) {
    a.ld_a_a16(synthetic_transition_state).cp(2).jr(Cond::NZ, "objects_frame_no_part");
    a.ld_a_a16(world_part).or_(R8::A).jr(Cond::Z, "objects_frame_no_part");
    a.ld(R8::A, 1).ld_a16_a(world_part + 4).ld_a_a16(world_objects_disable).bit(7, R8::A);
    a.call(Cond::Z, "world_part_animate");
    draw_object_at(a, world_part);
    a.label("objects_frame_no_part");
  }
  a.ld_a_a16(world_enemy).or_(R8::A).jr(Cond::Z, "objects_frame_clear");
  a.ld(R8::A, 1).ld_a16_a(world_enemy + 4).ld_a_a16(world_objects_disable).bit(7, R8::A);
  a.call(Cond::Z, "world_enemy_animate");
  a.ld(R16::HL, world_object_pointer).ld(R8::A, world_enemy & 0xFF).ld_hli_a().ld(R8::A, world_enemy >> 8);
  a.ld_hld_a().call("world_draw_object");
  if (extras) a.call("world_sprites_frame");
  a.label("objects_frame_clear").ld_a_a16(world_oam_fill).ld(R8::L, R8::A).ld(R8::H, synthetic_sprite_buffer >> 8);
  a.label("objects_frame_zero").ld(R8::A, R8::L).cp(160);
  // With a part the update ends with the late capture, so that a capture sees this frame's steps and drawing.
  part ? a.jp(Cond::NC, "world_late_capture") : a.ret(Cond::NC);
  a.xor_(R8::A).ld_hli_a().jr("objects_frame_zero");
}

// One image (index C) from the image table into VRAM: one tile from the entry's source in this bank to its
// destination in VRAM bank 0.
void copy_image_routine(Asm &a) {
  a.select_rom_bank(tile_anim_bank).ld(R8::L, R8::C).ld(R8::H, 0).ld(R8::D, R8::H).ld(R8::E, R8::L);
  a.add_hl(R16::HL).add_hl(R16::DE).add_hl(R16::HL).ld(R16::DE, anim_images).add_hl(R16::DE).inc(R16::HL);
  a.ld_a_hli().ld(R8::D, R8::A).ld_a_hli().ld(R8::E, R8::A).ld_a_hli().ld(R8::B, R8::A).ld(R8::A, R8::AtHL);
  a.and_(0xF0).ld(R8::L, R8::A).ld(R8::H, R8::B).ld(R8::B, 16);
  a.label("copy_image_bytes").ld_a_at(R16::DE).ld_hli_a().inc(R16::DE).dec(R8::B).jr(Cond::NZ, "copy_image_bytes");
  a.ret();
}

// One frame of the tile animation: one queued image copied (flag bit 6), then stream 0 counted down or, with
// flag bit 7, advanced; an advance reads the script step (a delay of 0xFF jumps to p + b - 254, whose byte is
// the delay) and pushes its image unless the ring is full; bit 7 is cleared.
void tile_animation_routine(Asm &a) {
  a.ld_a_a16(anim_index).cp(0xFF).ret(Cond::Z).ld(R16::HL, anim_flags).res(6, R8::AtHL);
  a.ld_a_a16(anim_tail).ld(R8::B, R8::A).ld_a_a16(anim_head).cp(R8::B).jr(Cond::Z, "tile_anim_streams");
  a.inc(R8::A).and_(31).ld_a16_a(anim_head).ld(R8::E, R8::A).ld(R8::D, anim_queue >> 8).select_wram_bank(2);
  a.ld_a_at(R16::DE).ld(R8::C, R8::A).select_wram_bank(1).call("world_copy_image");
  a.ld(R16::HL, anim_flags).set(6, R8::AtHL);
  a.label("tile_anim_streams").ld_a_a16(anim_flags).bit(0, R8::A).jr(Cond::Z, "tile_anim_done");
  a.bit(7, R8::A).jr(Cond::NZ, "tile_anim_advance");
  a.ld(R16::HL, anim_streams).dec(R8::AtHL).jr(Cond::NZ, "tile_anim_done");
  a.label("tile_anim_advance").select_rom_bank(tile_anim_bank);
  a.ld_a_a16(anim_streams + 1).ld(R8::L, R8::A).ld_a_a16(anim_streams + 2).ld(R8::H, R8::A);
  a.ld_a_hli().ld(R8::C, R8::A).ld_a_hli().cp(0xFF).jr(Cond::NZ, "tile_anim_store");
  a.ld(R8::A, R8::AtHL).add(R8::L).ld(R8::L, R8::A).ld(R8::A, R8::H).adc(0).dec(R8::A).ld(R8::H, R8::A).ld_a_hli();
  a.label("tile_anim_store").ld_a16_a(anim_streams).ld(R8::A, R8::L).ld_a16_a(anim_streams + 1);
  a.ld(R8::A, R8::H).ld_a16_a(anim_streams + 2);
  a.ld_a_a16(anim_tail).inc(R8::A).and_(31).ld(R8::B, R8::A).ld_a_a16(anim_head).cp(R8::B);
  a.jr(Cond::Z, "tile_anim_done").ld(R8::A, R8::B).ld_a16_a(anim_tail).ld(R8::E, R8::A).ld(R8::D, anim_queue >> 8);
  a.select_wram_bank(2).ld(R8::A, R8::C).ld_at_a(R16::DE).select_wram_bank(1);
  a.label("tile_anim_done").ld(R16::HL, anim_flags).res(7, R8::AtHL).ret();
}

// With sprites: the enemy's walk to the right, a pixel a frame until world_enemy_stop.
void enemy_walk_routine(Asm &a) {
  a.ld_a_a16(world_enemy + 0x0D).cp(world_enemy_stop).ret(Cond::NC).inc(R8::A).ld_a16_a(world_enemy + 0x0D).ret();
}

// The part from its template (at a room load), in the slot the part-slot routine gives.
void part_create_routine(Asm &a) {
  a.call("part_slot").ld(R8::L, world_part & 0xFF).ld(R16::DE, part_template).ld(R8::B, 64);
  a.label("part_copy").ld_a_at(R16::DE).ld_hli_a().inc(R16::DE).dec(R8::B).jr(Cond::NZ, "part_copy");
  a.ret();
}

// The part-slot routine: slot 0 of the parts, Z set, H its page.
void part_slot_routine(Asm &a) { a.ld(R8::H, world_part >> 8).xor_(R8::A).ret(); }

// The area-name object from its template (at a room load).
void area_name_create_routine(Asm &a) {
  a.ld(R16::HL, world_area_name).ld(R16::DE, area_name_template).ld(R8::B, 64);
  a.label("area_name_copy").ld_a_at(R16::DE).ld_hli_a().inc(R16::DE).dec(R8::B).jr(Cond::NZ, "area_name_copy");
  a.ret();
}

// After the enemy's drawing: with sprites the enemy's walk and Link's drawing; with an area name the object's
// frames counted down (freed at 0) and its drawing.
void sprites_frame_routine(Asm &a, const WorldStart &start) {
  if (start.sprites) {
    a.call("world_enemy_walk");
    draw_object_at(a, world_link);
  }
  if (start.area_name) {
    a.ld_a_a16(world_area_name).or_(R8::A).ret(Cond::Z);
    a.ld(R16::HL, world_area_name + 0x10).dec(R8::AtHL).jr(Cond::NZ, "area_name_draw");
    a.xor_(R8::A).ld_a16_a(world_area_name).ret();
    a.label("area_name_draw");
    draw_object_at(a, world_area_name);
  }
  a.ret();
}

// With sprites, at the start with the display off: the solid sprite tiles and object palette 0.
void sprites_setup_routine(Asm &a) {
  a.ld(R16::HL, 0x8200).ld(R8::B, 0);
  a.label("sprites_bank0").ld(R8::A, 0xFF).ld_hli_a().dec(R8::B).jr(Cond::NZ, "sprites_bank0");
  a.ld(R8::A, 1).ldh_a8_a(0x4F).ld(R16::HL, 0x8700).ld(R8::B, 64);
  a.label("sprites_bank1").ld(R8::A, 0xFF).ld_hli_a().dec(R8::B).jr(Cond::NZ, "sprites_bank1");
  a.xor_(R8::A).ldh_a8_a(0x4F).ld(R8::A, 0x80).ldh_a8_a(0x6A).ld(R16::HL, object_palette).ld(R8::B, 8);
  a.label("sprites_palette").ld_a_hli().ldh_a8_a(0x6B).dec(R8::B).jr(Cond::NZ, "sprites_palette");
  a.ret();
}

void add_object_routines(SyntheticGame &game, const WorldStart &start) {
  const Vars v(game.tables);
  const bool extras = start.sprites || start.area_name;
  // The room load: its body, then the objects' creation, the last one's routine reached by a jump.
  std::vector<std::string> made = {"world_enemy_create"};
  if (start.area_name) made.push_back("world_area_name_create");
  if (start.part) made.push_back("world_part_create");
  game.routine(Routine::room_load, 0, [made](Asm &a) {
    a.call("world_room_load_body");
    for (size_t i = 0; i + 1 < made.size(); ++i) a.call(made[i]);
    a.jp(made.back());
  });
  if (start.area_name) game.routine("world_area_name_create", 0, area_name_create_routine);
  if (start.part) {
    game.routine("world_part_create", 0, part_create_routine);
    game.routine(Routine::part_slot, 0, part_slot_routine);
    game.routine("world_part_animate", 0,
                 [](Asm &a) { animate_routine(a, world_part, part_pose_table, true, "part_animate"); });
  }
  if (extras) game.routine("world_sprites_frame", 0, [start](Asm &a) { sprites_frame_routine(a, start); });
  if (start.sprites) {
    game.routine("world_enemy_walk", 0, enemy_walk_routine);
    game.routine("world_sprites_setup", 0, sprites_setup_routine);
  }
  game.routine(Routine::transition, 0, [](Asm &a) { a.call("world_transition_body").jp("world_objects_frame"); });
  game.routine(Routine::enemy_slot, 0, enemy_slot_routine);
  game.routine("world_transition_body", 0, [v](Asm &a) { transition_routine(a, v); });
  for (const char *name : {"world_placing_begin", "world_placing_end", "world_late_capture"})
    game.routine(name, 0, [](Asm &a) { a.ret(); });
  game.routine("world_enemy_create", 0, [v](Asm &a) { enemy_create_routine(a, v); });
  game.routine("world_enemy_animate", 0,
               [](Asm &a) { animate_routine(a, world_enemy, enemy_pose_table, false, "enemy_animate"); });
  const bool part = start.part;
  game.routine("world_draw_object", 0, [v, part](Asm &a) { draw_object_routine(a, v, part); });
  game.routine("world_draw_shadow", 0, draw_shadow_routine);
  const uint8_t first_entry = start.items ? world_objects_first_entry : 0;
  game.routine("world_objects_frame", 0,
               [extras, part, first_entry](Asm &a) { objects_frame_routine(a, extras, part, first_entry); });
  game.routine("world_copy_image", 0, copy_image_routine);
  game.routine("world_tile_animation", 0, tile_animation_routine);
}

// The part's template, its two-pose animation in the format of class 3 (frames of world_part_frames), its
// poses in the bank after the object bank, and the class-3 animation tables.
void place_part(TestRom &rom, kestrin_guest_table_set &t) {
  Bytes part(64, 0);
  part[0] = 1;
  part[1] = world_part_id;
  part[0x0B] = world_part_y;
  part[0x0D] = world_part_x;
  part[0x1A] = 0x80;                        // visible, no terrain effects, priority 0
  part[0x1E] = world_part_poses[0] & 0xFF;  // made showing its first pose
  part[0x1F] = world_part_poses[0] >> 8;
  part[0x20] = 1;  // the first frame is read at once
  part[0x22] = part_script & 0xFF;
  part[0x23] = part_script >> 8;
  rom.place(0, part_template, part);
  rom.place(object_bank, part_animations + 2 * world_part_id, words({part_animation_list}));
  rom.place(object_bank, part_animation_list, words({part_script}));
  rom.place(object_bank, part_script, Bytes{world_part_frames, 0, 0, world_part_frames, 2, 0, 0xFF, 255 - 6});
  rom.place(object_bank, part_pose_table + 2 * world_part_id, words({part_pose_list}));
  rom.place(object_bank, part_pose_list, words({world_part_poses[0] & 0x3FFF, world_part_poses[1] & 0x3FFF}));
  rom.place(object_bank + 1, world_part_poses[0], Bytes{2, 0, 0, 0x24, 0x00, 0, 8, 0x26, 0x00});
  rom.place(object_bank + 1, world_part_poses[1], Bytes{2, 0xFC, 0, 0x24, 0x00, 0xFC, 8, 0x26, 0x00});
  t.object_animations[4] = kestrin_guest_address(part_animations, object_bank);
  t.object_animations[5] = kestrin_guest_address(part_pose_table, object_bank);
}

// The ROM data of the objects and the tile animation, and the table set naming it all.
void place_objects(TestRom &rom, SyntheticGame &game, const WorldStart &start) {
  // Poses 0 and 1 (pose pointers 0x0000 and 0x0010 in the pose bank), the shadow list.
  rom.place(object_bank, poses, Bytes{2, 0, 0, 0x20, 0x00, 0, 8, 0x22, 0x00});
  rom.place(object_bank, poses + 0x10, Bytes{2, 0, 0, 0x24, 0x20, 0, 8, 0x26, 0x20});
  rom.place(object_bank, shadow_list, Bytes{1, 6, 4, 0x28, 0x00});
  // The enemy's animation: frames of 8 showing poses 0 and 1, then a loop to the first frame.
  rom.place(object_bank, enemy_animations + 2 * enemy_id, words({enemy_animation_list}));
  rom.place(object_bank, enemy_animation_list, words({enemy_script}));
  rom.place(object_bank, enemy_script, Bytes{8, 0, 0, 8, 2, 0, 0xFF, 255 - 6});
  rom.place(object_bank, enemy_pose_table + 2 * enemy_id, words({enemy_pose_list}));
  rom.place(object_bank, enemy_pose_list, words({0x0000, 0x0010}));
  Bytes enemy(64, 0);
  enemy[0] = 1;
  enemy[1] = enemy_id;
  enemy[3] = 7;
  enemy[0x0B] = 0x40;
  enemy[0x0D] = 0x60;
  enemy[0x1A] = 0xC0;  // visible, takes terrain effects, priority 0
  enemy[0x1D] = 2;     // tile base
  enemy[0x20] = 1;     // the first frame is read at once
  enemy[0x22] = enemy_script & 0xFF;
  enemy[0x23] = enemy_script >> 8;
  rom.place(0, enemy_template, enemy);
  if (start.sprites) {
    rom.place(object_bank, 0x4000 + link_pose, Bytes{2, 8, 0, 0x70, 0x08, 8, 8, 0x72, 0x08});
    rom.place(0, object_palette,
              Bytes{0, 0, 0, 0, 0, 0, static_cast<uint8_t>(world_sprite_colour), world_sprite_colour >> 8});
  }
  if (start.area_name) {
    rom.place(object_bank, 0x4000 + area_name_pose,
              Bytes{4, 8, 0xF8, 0x28, 0, 8, 0, 0x2A, 0, 8, 8, 0x2C, 0, 8, 16, 0x2E, 0});
    Bytes name(64, 0);
    name[0] = 1;
    name[1] = 0xE0;
    name[4] = 1;
    name[0x0B] = world_area_name_y;
    name[0x0D] = world_area_name_x;
    name[0x10] = start.area_name;
    name[0x1A] = 0x80;
    name[0x1E] = area_name_pose & 0xFF;
    name[0x1F] = area_name_pose >> 8;
    rom.place(0, area_name_template, name);
  }
  rom.place(0, dma_code, Bytes{0x3E, synthetic_sprite_buffer >> 8, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
  // The tile animation: images 0 and 1, one tile each, to the background's tile 16; the stream shows each for 12
  // frames.
  const auto animated = static_cast<uint8_t>((world_background_tiles(start) + 16 * world_animated_tile) >> 8);
  rom.place(tile_anim_bank, anim_images,
            Bytes{tile_anim_bank, anim_sources >> 8, 0x00, animated, 0x00, 0, tile_anim_bank, anim_sources >> 8, 0x10,
                  animated, 0x00, 0});
  rom.place(tile_anim_bank, anim_script - 1, Bytes{world_tile_frames, 0, world_tile_frames, 1, 0xFF, 251});
  Bytes sources(32);
  for (size_t i = 0; i < sources.size(); ++i) sources[i] = static_cast<uint8_t>(i < 16 ? 0x0F : 0xF0);
  rom.place(tile_anim_bank, anim_sources, sources);

  kestrin_guest_table_set &t = game.tables;
  t.late_capture_routine = game.guest_address("world_late_capture");
  t.placing_begin_routine = game.guest_address("world_placing_begin");
  t.placing_end_routine = game.guest_address("world_placing_end");
  t.object_draw_routine = game.guest_address("world_draw_object");
  t.shadow_draw_routine = game.guest_address("world_draw_shadow");
  t.oam_fill = kestrin_guest_address(world_oam_fill, 0);
  t.shadow_queue = kestrin_guest_address(world_shadow_queue, 0);
  t.sprite_buffer = kestrin_guest_address(synthetic_sprite_buffer, 0);
  t.animation_index = kestrin_guest_address(anim_index, 0);
  t.animation_flags = kestrin_guest_address(anim_flags, 0);
  t.animation_streams = kestrin_guest_address(anim_streams, 0);
  t.animation_queue = kestrin_guest_address(anim_queue, 2);
  t.animation_head = kestrin_guest_address(anim_head, 0);
  t.animation_tail = kestrin_guest_address(anim_tail, 0);
  t.animation_scripts = kestrin_guest_address(anim_script, tile_anim_bank);
  t.animation_images = kestrin_guest_address(anim_images, tile_anim_bank);
  t.effect_sprites = kestrin_guest_address(shadow_list, object_bank);
  t.object_animations[2] = kestrin_guest_address(enemy_animations, object_bank);
  t.object_animations[3] = kestrin_guest_address(enemy_pose_table, object_bank);
  t.pose_bank_base = object_bank;
  t.tile_animation_routine = game.guest_address("world_tile_animation");
  if (start.part) place_part(rom, t);
}

// ---- Screen effects (WorldStart::effects)

// NZ (A = 1): the menu holds the frame. Z: play goes on.
void hold_frame(Asm &a) { a.ld(R8::A, 1).or_(R8::A).ret(); }

// The menu's phases, the shake and the wave's switch (see WorldStart::effects). Fading phases move the fade
// level by one every world_fade_frames frames; at black the menu variable changes, at the room's colours the
// phase moves on.
void menu_routine(Asm &a, const Vars &v, uint16_t game_state) {
  a.ld_a_a16(world_menu_phase).or_(R8::A).jr(Cond::Z, "menu_closed").cp(3).jr(Cond::Z, "menu_up");
  a.ld(R16::HL, world_fade_timer).dec(R8::AtHL).jp(Cond::NZ, "menu_hold").ld(R8::AtHL, world_fade_frames);
  a.cp(2).jr(Cond::Z, "menu_in").cp(5).jr(Cond::Z, "menu_in");
  a.ld(R16::HL, world_fade_level).ld(R8::A, R8::AtHL).cp(3).jr(Cond::Z, "menu_switch").inc(R8::AtHL).jr("menu_hold");
  a.label("menu_switch")
      .ld_a_a16(world_menu_phase)
      .cp(1)
      .ld(R8::A, world_menu_value)
      .jr(Cond::Z, "menu_black")
      .ld(R8::A, 0xFF);
  a.label("menu_black").ld_a16_a(world_menu).ld(R8::A, 2).ld_a16_a(game_state);
  a.ld(R16::HL, world_menu_phase).inc(R8::AtHL).jr("menu_hold");
  a.label("menu_in").ld(R16::HL, world_fade_level).ld(R8::A, R8::AtHL).or_(R8::A).jr(Cond::Z, "menu_lit");
  a.dec(R8::AtHL).jr("menu_hold");
  a.label("menu_lit").ld_a_a16(world_menu_phase).inc(R8::A).cp(6).jr(Cond::NZ, "menu_phase").xor_(R8::A);
  a.label("menu_phase").ld_a16_a(world_menu_phase).jr("menu_hold");
  a.label("menu_up").ld_a_a16(v.pressed).bit(3, R8::A).jr(Cond::Z, "menu_hold");
  a.ld(R8::A, 4).jr("menu_fade_out");
  a.label("menu_closed").ld_a_a16(v.pressed).bit(3, R8::A).jr(Cond::NZ, "menu_open");
  a.bit(2, R8::A).jr(Cond::Z, "menu_no_shake").ld(R8::A, world_shake_frames).ld_a16_a(world_shake);
  a.ld_a_a16(v.pressed);
  a.label("menu_no_shake").bit(1, R8::A).jr(Cond::Z, "menu_plays");
  a.ld_a_a16(world_effect_flags).xor_(0x40).ld_a16_a(world_effect_flags);
  a.label("menu_plays").xor_(R8::A).ret();
  a.label("menu_open").ld(R8::A, 1);
  a.label("menu_fade_out").ld_a16_a(world_menu_phase).ld(R8::A, 1).ld_a16_a(game_state);
  a.ld(R8::A, world_fade_frames).ld_a16_a(world_fade_timer);
  a.label("menu_hold");
  hold_frame(a);
}

// Eight colour bytes from HL into a palette through its index and data registers.
void put_palette(Asm &a, uint8_t index_register, const char *name) {
  a.ld(R8::A, 0x80).ldh_a8_a(index_register).ld(R8::B, 8);
  a.label(name).ld_a_hli().ldh_a8_a(static_cast<uint8_t>(index_register + 1)).dec(R8::B).jr(Cond::NZ, name);
}

// In the vertical blank, before the scroll is written: the palettes at the fade level, the window (the menu's
// screen while a menu is shown), the shake's SCY addition, and the wave's phase, its line-16 SCX addition and
// the horizontal-blank interrupt (on only while the wave runs).
void effects_frame_routine(Asm &a, bool sprites) {
  a.ld_a_a16(world_fade_level).add(R8::A).add(R8::A).add(R8::A).ld(R8::E, R8::A).ld(R8::D, 0);
  a.ld(R16::HL, fade_palettes).add_hl(R16::DE);
  put_palette(a, 0x68, "effects_background");
  if (sprites) {
    a.ld(R16::HL, fade_objects).add_hl(R16::DE);
    put_palette(a, 0x6A, "effects_objects");
  }
  a.ld_a_a16(world_menu).inc(R8::A).ld(R8::A, 144).ld(R8::B, 167).jr(Cond::Z, "effects_window");
  a.xor_(R8::A).ld(R8::B, 7);
  a.label("effects_window").ldh_a8_a(0x4A).ld(R8::A, R8::B).ldh_a8_a(0x4B);
  a.xor_(R8::A).ld_a16_a(world_scroll_deltas).ld_a16_a(world_scroll_deltas + 1);
  a.ld(R16::HL, world_shake).ld(R8::A, R8::AtHL).or_(R8::A).jr(Cond::Z, "effects_wave");
  a.dec(R8::AtHL).and_(2).ld(R8::A, world_shake_offset).jr(Cond::NZ, "effects_shake");
  a.ld(R8::A, static_cast<uint8_t>(-world_shake_offset));
  a.label("effects_shake").ld_a16_a(world_scroll_deltas + 1);
  a.label("effects_wave").ld_a_a16(world_effect_flags).bit(6, R8::A).ld(R8::A, 1).jr(Cond::Z, "effects_interrupts");
  a.ld(R16::HL, world_wave_phase).inc(R8::AtHL).ld_a_a16(synthetic_view_y).add(R8::AtHL).sub(32);
  a.ld_a16_a(world_wave_shift).add(16).and_(127).or_(world_wave_table & 0xFF).ld(R8::L, R8::A);
  a.ld(R8::H, world_wave_table >> 8).ld(R8::A, R8::AtHL).ld_a16_a(world_scroll_deltas);
  a.ld_a_a16(synthetic_view_x).ld(R8::B, R8::A).ld_a_a16(world_screen_offset).add(R8::B).ld_a16_a(world_wave_base);
  // A horizontal blank flagged while the interrupt was off must not run now, in the vertical blank.
  a.ldh_a_a8(0x0F).and_(0xFD).ldh_a8_a(0x0F).ld(R8::A, 3);
  a.label("effects_interrupts").ldh_a8_a(0xFF).ret();
}

// The horizontal-blank interrupt of line LY (16-142): SCX for line LY + 1 from the wave table; from line 142
// on the interrupt is turned off until the next frame's wave.
void wave_line_routine(Asm &a) {
  a.push(R16::AF).push(R16::HL).ldh_a_a8(0x44).ld(R8::L, R8::A).cp(16).jr(Cond::C, "wave_line_done");
  a.cp(142).jr(Cond::C, "wave_line_write").ld(R8::A, 1).ldh_a8_a(0xFF);
  a.label("wave_line_write").ld(R8::A, R8::L).inc(R8::A).ld(R16::HL, world_wave_shift).add(R8::AtHL).and_(127);
  a.or_(world_wave_table & 0xFF).ld(R8::L, R8::A).ld(R8::H, world_wave_table >> 8).ld(R8::A, R8::AtHL);
  a.ld(R16::HL, world_wave_base).add(R8::AtHL).ldh_a8_a(0x43);
  a.label("wave_line_done").pop(R16::HL).pop(R16::AF).reti();
}

void add_effects_routines(SyntheticGame &game, const WorldStart &start) {
  const Vars v(game.tables);
  const uint16_t game_state = entry_address(game.tables.game_state);
  const bool sprites = start.objects && start.sprites;
  game.routine("world_menu", 0, [v, game_state](Asm &a) { menu_routine(a, v, game_state); });
  game.routine("world_effects_frame", 0, [sprites](Asm &a) { effects_frame_routine(a, sprites); });
  game.routine("world_wave_line", 0, wave_line_routine);
}

// The fade's palettes, the wave's table, and the table set naming the variables.
void place_effects(TestRom &rom, kestrin_guest_table_set &t) {
  const uint16_t background[4][4] = {
      {0x7FFF, 0x5294, 0x294A, 0}, {0x5294, 0x294A, 0, 0}, {0x294A, 0, 0, 0}, {0, 0, 0, 0}};
  const uint16_t red[4] = {world_sprite_colour, 0x0010, 0x0008, 0};
  Bytes palettes, objects, wave;
  for (int level = 0; level < 4; ++level) {
    for (uint16_t colour : background[level]) push_word(palettes, colour);
    for (uint16_t colour : {uint16_t{0}, uint16_t{0}, uint16_t{0}, red[level]}) push_word(objects, colour);
  }
  for (int i = 0; i < 128; ++i) {  // a triangle of -2..2 over 32 lines
    const int up = i & 31, height = up < 16 ? up : 32 - up;
    wave.push_back(static_cast<uint8_t>(height / 4 - 2));
  }
  rom.place(0, fade_palettes, palettes);
  rom.place(0, fade_objects, objects);
  rom.place(0, wave_source, wave);
  const auto bank0 = [](uint16_t address) { return kestrin_guest_address(address, 0); };
  t.view_menu = bank0(world_menu);
  t.full_menus[0] = world_menu_value;
  t.fade_states[0] = bank0(world_fade_level);
  t.shake_counters[0] = bank0(world_shake);
  t.effect_flags = bank0(world_effect_flags);
  t.wave_table = bank0(world_wave_table);
  t.wave_phase = bank0(world_wave_phase);
}

void add_routines(SyntheticGame &game, const WorldStart &start) {
  const Vars v(game.tables);
  const uint8_t speed = start.speed;
  game.routine(Routine::joypad, 0, [v](Asm &a) { joypad_routine(a, v); });
  game.routine(Routine::transition, 0, [v](Asm &a) { transition_routine(a, v); });
  game.routine(Routine::room_load, 0, [](Asm &a) { a.call("world_room_load_body").ret(); });
  game.routine("world_room_load_body", 0, [v, start](Asm &a) { room_load_routine(a, v, start); });
  game.routine("world_play", 0, [v, start](Asm &a) { play_routine(a, v, start); });
  game.routine("world_loaded", 0, [v](Asm &a) { loaded_routine(a, v); });
  game.routine("world_feet_free", 0, feet_free_routine);
  game.routine("world_anim_next", 0, animation_next_routine);
  game.routine("world_stand", 0, standing_routine);
  game.routine("world_link", 0, [v, speed](Asm &a) { link_routine(a, v, speed); });
  game.routine("world_room_tileset", 0, [v](Asm &a) { room_tileset_routine(a, v); });
  game.routine("world_name_room", 0, [v](Asm &a) { name_room_routine(a, v); });
  game.routine("world_wait_video", 0, wait_video_routine);
  game.routine("world_put_four", 0, [](Asm &a) { put_four_routine(a, true); });
  const bool large = start.large_room;
  game.routine("world_draw", 0, [v, large](Asm &a) { draw_routine(a, v, large); });
  game.routine("world_draw_skips", 0, draw_skips_routine);
  game.routine("world_draw_step", 0, [v](Asm &a) { draw_step_routine(a, v); });
  game.routine("world_collisions", 0, [v, large](Asm &a) { collisions_routine(a, v, large); });
  if (large) game.routine("world_large_camera", 0, large_camera_routine);
  game.routine("world_scroll_setup", 0, [v](Asm &a) { scroll_setup_routine(a, v); });
  game.routine("world_scroll", 0, [v](Asm &a) { scroll_routine(a, v); });
  game.routine("world_scroll_end", 0, [v](Asm &a) { scroll_end_routine(a, v); });
  if (!start.text_box) return;
  game.routine("world_copy_four", 0, [](Asm &a) { put_four_routine(a, false); });
  game.routine("world_room_copy", 0, room_copy_routine);
  game.routine("world_box_cells", 0, box_cells_routine);
  game.routine("world_box_show", 0, [start](Asm &a) { box_show_routine(a, start.host_text); });
  game.routine("world_box_hide", 0, box_hide_routine);
  kestrin_guest_table_set &t = game.tables;
  t.room_map_tiles = kestrin_guest_address(world_room_copy, 3);
  t.room_map_attributes = kestrin_guest_address(world_room_copy + 0x300, 3);
  t.text_box_position = kestrin_guest_address(world_box_position, 0);
  t.text_box_column = kestrin_guest_address(world_box_column, 0);
  t.text_box_state = kestrin_guest_address(world_box_state, 0);
}

// With the host text: the text kit's routines with the box's texts in ROM (the kit's work area named in the table
// set, the world's text flag kept), the lines' routine and the copy request's.
void add_host_text(SyntheticGame &game, TestRom &rom) {
  kestrin_guest_table_set &t = game.tables;
  const uint32_t text_flag = t.text_state;
  synthetic_add_text_routines(game);
  t.text_state = text_flag;
  const std::vector<uint16_t> texts = synthetic_place_texts(rom, {world_box_texts[0], world_box_texts[1]});
  game.routine("world_box_lines", 0, [texts](Asm &a) { box_lines_routine(a, texts); });
  game.routine("world_box_request", 0, box_request_routine);
}

// The box's cells, tile numbers then attributes, as box_cells_routine reads them.
Bytes box_cell_bytes(const WorldStart &start) {
  Bytes out(2 * box_cell_count);
  for (uint32_t row = 0; row < 5; ++row) {
    for (uint32_t column = 0; column < 18; ++column) {
      const WorldBoxCell cell = world_box_cell(start, row, column);
      out[18 * row + column] = cell.tile;
      out[box_cell_count + 18 * row + column] = cell.attributes;
    }
  }
  return out;
}

// Clears WRAM banks 0 and 1, sets the start values, loads the graphics and the start room, then runs frames.
// With objects, each frame's vblank also copies the shadow OAM to OAM by DMA and steps the tile animation.
// The status bar's frame, a routine: the bar's registers in the vertical blank, then the band's scroll and
// display in the horizontal blank of line 15; the LCD shadows get the band's scroll as the room shows it.
void status_bar_routine(Asm &a, const Vars &v, uint8_t lcdc, bool effects) {
  a.ld(R8::A, static_cast<uint8_t>(lcdc | 0x08)).ldh_a8_a(0x40).xor_(R8::A).ldh_a8_a(0x43).ldh_a8_a(0x42);
  for (uint16_t axis = 0; axis < 2; ++axis) {
    a.ld_a_a16(static_cast<uint16_t>(axis == 0 ? view_x : view_y)).ld(R8::D, R8::A);
    a.ld_a_a16(static_cast<uint16_t>(world_screen_offset + axis)).add(R8::D);
    if (axis == 1) a.sub(16);  // the band's SCY: 16 above the room's first line
    a.ld_a16_a(static_cast<uint16_t>(v.lcd_shadows + (axis == 0 ? 2 : 1)));
    a.ld(axis == 0 ? R8::B : R8::C, R8::A);
  }
  if (effects) {  // the wave's line 16 and the shake move the band's scroll, not the shadows
    a.ld_a_a16(world_scroll_deltas).add(R8::B).ld(R8::B, R8::A);
    a.ld_a_a16(world_scroll_deltas + 1).add(R8::C).ld(R8::C, R8::A);
  }
  a.label("bar_line").ldh_a_a8(0x44).cp(15).jr(Cond::NZ, "bar_line");
  a.label("bar_blank").ldh_a_a8(0x41).and_(3).jr(Cond::NZ, "bar_blank");
  a.ld(R8::A, R8::B).ldh_a8_a(0x43).ld(R8::A, R8::C).ldh_a8_a(0x42).ld(R8::A, lcdc).ldh_a8_a(0x40).ret();
}

// With effects, at the start with the display off: the window kept below the screen, the menu's screen (tile 3
// over the second map's rows 2-17), the wave table, and the LCD's horizontal-blank interrupt selected (it is
// enabled only while a wave runs).
void effects_setup(Asm &a) {
  a.ld(R8::A, 144).ldh_a8_a(0x4A).ld(R8::A, 167).ldh_a8_a(0x4B);
  a.ld(R16::HL, 0x9C40).ld(R16::BC, 512);
  a.label("effects_menu_screen").ld(R8::A, 3).ld_hli_a().dec(R16::BC).ld(R8::A, R8::B).or_(R8::C);
  a.jr(Cond::NZ, "effects_menu_screen");
  a.ld(R16::HL, wave_source).ld(R16::DE, world_wave_table).ld(R8::B, 128);
  a.label("effects_wave_table").ld_a_hli().ld_at_a(R16::DE).inc(R16::DE).dec(R8::B).jr(Cond::NZ, "effects_wave_table");
  a.ld(R8::A, 0x08).ldh_a8_a(0x41);
}

// count bytes (1..256, 0 for 256) from `from` to `to`.
void copy_bytes(Asm &a, const std::string &label, uint16_t from, uint16_t to, uint8_t count) {
  a.ld(R16::HL, from).ld(R16::DE, to).ld(R8::B, count);
  a.label(label).ld_a_hli().ld_at_a(R16::DE).inc(R16::DE).dec(R8::B).jr(Cond::NZ, label);
}

// The items' sprites as the bar shows them: the sword's two, then the shooter's (its second blank), 8x16 each,
// their tile data in VRAM from item_first_tile whichever button holds them.
constexpr ItemIconSprites item_sprites[2] = {sword_level_1_sprites, shooter_sprites};
constexpr uint8_t item_first_tile = 0x40;
constexpr uint8_t item_blank_tile = item_first_tile + 6;
constexpr uint16_t item_tile_data = 0x8000 + 16 * item_first_tile;
constexpr uint8_t item_with_sprites[2] = {world_item_b, world_item_a};

// An item's look on the bar: the tile and attributes of its two OAM entries; blank for an item without sprites.
std::array<uint8_t, 4> item_look(uint8_t item) {
  for (size_t i = 0; i < 2; ++i) {
    if (item != item_with_sprites[i]) continue;
    const ItemIconSprites &icon = item_sprites[i];
    const auto first = static_cast<uint8_t>(item_first_tile + 4 * i);
    return {first, icon.attributes[0], static_cast<uint8_t>(icon.count > 1 ? first + 2 : item_blank_tile),
            icon.attributes[icon.count > 1 ? 1 : 0]};
  }
  return {item_blank_tile, 0, item_blank_tile, 0};
}

// The inventory change: B's and A's looks from the ROM's table into the game's copy of the bar's OAM entries,
// which each vertical blank writes out.
void inventory_change_routine(Asm &a) {
  a.ld(R16::DE, world_item_oam + 2).ld_a_a16(synthetic_inventory).call("inventory_change_look");
  a.ld(R16::DE, world_item_oam + 10).ld_a_a16(synthetic_inventory + 1);
  a.label("inventory_change_look").ld(R8::C, R8::A).ld(R16::HL, item_looks);
  a.label("inventory_change_find").ld_a_hli().or_(R8::A).jr(Cond::Z, "inventory_change_found");
  a.cp(R8::C).jr(Cond::Z, "inventory_change_found").inc(R16::HL).inc(R16::HL).inc(R16::HL).inc(R16::HL);
  a.jr("inventory_change_find");
  a.label("inventory_change_found").ld(R8::B, 4);
  a.label("inventory_change_copy").ld_a_hli().ld_at_a(R16::DE).inc(R16::DE).ld(R8::A, R8::B).cp(3);
  a.jr(Cond::NZ, "inventory_change_next").inc(R16::DE).inc(R16::DE);  // over the next entry's y and x
  a.label("inventory_change_next").dec(R8::B).jr(Cond::NZ, "inventory_change_copy").ret();
}

// With the LCD off: the bar's buffers from the ROM, the bar's map from the buffers, the items' tile data from
// the icons' tile bank, OAM and the object palettes.
void items_setup(Asm &a) {
  a.select_wram_bank(synthetic_bar_bank);
  copy_bytes(a, "items_tiles", bar_table, synthetic_bar_tiles, 64);
  copy_bytes(a, "items_attributes", bar_table + 64, synthetic_bar_attributes, 64);
  copy_bytes(a, "items_map", synthetic_bar_tiles, 0x9C00, 64);
  a.ld(R8::A, 1).ldh_a8_a(0x4F);
  copy_bytes(a, "items_map_attributes", synthetic_bar_attributes, 0x9C00, 64);
  a.xor_(R8::A).ldh_a8_a(0x4F).select_wram_bank(1).select_rom_bank(item_tile_bank);
  for (uint16_t k = 0; k < 4; ++k) {
    const ItemIconSprites &icon = item_sprites[k / 2];
    const auto to = static_cast<uint16_t>(item_tile_data + 32 * k);
    const std::string label = "items_sprite_" + std::to_string(k);
    if (k % 2 < icon.count) {
      copy_bytes(a, label, icon.tiles[k % 2], to, 32);
    } else {
      a.ld(R16::HL, to).ld(R8::B, 32).xor_(R8::A).label(label).ld_hli_a().dec(R8::B).jr(Cond::NZ, label);
    }
  }
  copy_bytes(a, "items_oam", item_oam, 0xFE00, 160);
  copy_bytes(a, "items_oam_copy", item_oam, world_item_oam, 16);
  a.ld(R8::A, 0x80).ldh_a8_a(0x6A).ld(R16::HL, item_palettes).ld(R8::B, 64);
  a.label("items_palettes").ld_a_hli().ldh_a8_a(0x6B).dec(R8::B).jr(Cond::NZ, "items_palettes");
}

// The bar's buffers (layout 1: tiles 1-7 by column and row, the signature's four cells), OAM and the object
// palettes that items_setup copies.
void place_items(TestRom &rom) {
  Bytes bar(128, 0);
  for (size_t cell = 0; cell < 64; ++cell) bar[cell] = static_cast<uint8_t>(1 + (3 * (cell % 32) + cell / 32) % 7);
  for (const auto &cell : bar_signatures[0]) {
    bar[32u * cell[0] + cell[1]] = cell[2];
    bar[64 + 32u * cell[0] + cell[1]] = cell[3];
  }
  rom.place(0, bar_table, bar);
  Bytes oam(160, 0);
  for (size_t k = 0; k < 4; ++k) {
    const std::array<uint8_t, 4> look = item_look(item_with_sprites[k / 2]);
    const auto x = static_cast<uint8_t>(world_bar_item_x[k / 2] + 8 + 8 * (k % 2));
    const std::initializer_list<uint8_t> entry = {16, x, look[2 * (k % 2)], look[2 * (k % 2) + 1]};
    std::copy(entry.begin(), entry.end(), oam.begin() + static_cast<long>(4 * k));
  }
  rom.place(0, item_oam, oam);
  Bytes looks;
  for (const uint8_t item : {item_with_sprites[0], item_with_sprites[1], uint8_t{0}}) {
    looks.push_back(item);
    for (const uint8_t byte : item_look(item)) looks.push_back(byte);
  }
  rom.place(0, item_looks, looks);
  Bytes colours;
  for (uint32_t i = 0; i < 32; ++i) push_word(colours, world_object_colour(i / 4, i % 4));
  rom.place(0, item_palettes, colours);
}

Asm main_program(const SyntheticGame &game, const WorldStart &start) {
  const Vars v(game.tables);
  const bool objects = start.objects, status_bar = start.status_bar, sprites = start.objects && start.sprites;
  Asm a(rom_main);
  for (const char *name : {"joypad", "transition", "room_load", "world_play", "world_loaded", "world_room_tileset",
                           "world_name_room", "world_scroll_setup"}) {
    a.equ(name, game.address(name));
  }
  if (objects) a.equ("world_tile_animation", game.address("world_tile_animation"));
  if (sprites) a.equ("world_sprites_setup", game.address("world_sprites_setup"));
  if (start.items) {
    a.equ("call_site", game.address("call_site"));
    a.equ("inventory_change", game.address("inventory_change"));
  }
  if (status_bar) a.equ("world_status_bar", game.address("world_status_bar"));
  if (start.effects) a.equ("world_effects_frame", game.address("world_effects_frame"));
  if (start.large_room) a.equ("world_large_camera", game.address("world_large_camera"));
  a.di().xor_(R8::A).ldh_a8_a(0xFF).select_wram_bank(1).ld(R16::HL, 0xC000);
  a.label("clear").xor_(R8::A).ld_hli_a().ld(R8::A, R8::H).cp(0xE0).jr(Cond::NZ, "clear");
  a.ld(R16::SP, synthetic_stacks[0][1]).lcd_off();
  a.ld(R16::HL, init_table);
  a.label("init").ld_a_hli().ld(R8::E, R8::A).ld_a_hli().or_(R8::A).jr(Cond::Z, "init_done").ld(R8::D, R8::A);
  a.ld_a_hli().ld_at_a(R16::DE).jr("init");
  a.label("init_done").ld(R16::HL, tile_graphics).ld(R16::DE, world_background_tiles(start)).ld(R8::B, 128);
  a.label("graphics").ld_a_hli().ld_at_a(R16::DE).inc(R16::DE).dec(R8::B).jr(Cond::NZ, "graphics");
  a.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R16::HL, palette).ld(R8::B, 8);
  a.label("palette").ld_a_hli().ldh_a8_a(0x69).dec(R8::B).jr(Cond::NZ, "palette");
  // Palettes 1 to 7, into the game's palette buffer too (WRAM bank 1 is switched in).
  a.ld(R16::HL, background_palettes).ld(R16::DE, world_palette_buffer + 8).ld(R8::B, 56);
  a.label("palette_rest").ld_a_hli().ldh_a8_a(0x69).ld_at_a(R16::DE).inc(R16::DE).dec(R8::B);
  a.jr(Cond::NZ, "palette_rest");
  if (objects) {
    a.ld(R16::HL, dma_code).ld(R8::C, dma_routine & 0xFF).ld(R8::B, 10);
    a.label("dma_copy").ld_a_hli().ldh_c_a().inc(R8::C).dec(R8::B).jr(Cond::NZ, "dma_copy");
  }
  if (status_bar) {  // the bar: tile 2 over the second map's first two rows
    a.ld(R16::HL, 0x9C00).ld(R8::B, 64);
    a.label("bar_tiles").ld(R8::A, 2).ld_hli_a().dec(R8::B).jr(Cond::NZ, "bar_tiles");
  }
  if (start.effects) effects_setup(a);
  if (start.items) items_setup(a);
  if (sprites) a.call("world_sprites_setup");  // after the items' palettes: object palette 0 is the sprites'
  a.call("world_room_tileset").call("room_load").lcd_on(room_lcdc(start)).ld(R8::A, 1).ldh_a8_a(0xFF);
  if (start.effects) a.ei();

  a.label("frame").xor_(R8::A).ldh_a8_a(0x0F);
  if (start.link_gate) a.ld(R8::A, 0xFF).ld_a16_a(synthetic_link_gate);
  a.label("frame_wait").halt().nop();
  // With the wave's interrupts a horizontal blank ends the halt too: wait on to the vertical blank.
  if (start.effects) a.ldh_a_a8(0x44).cp(144).jr(Cond::C, "frame_wait");
  if (start.link_gate) a.xor_(R8::A).ld_a16_a(synthetic_link_gate);
  if (objects && start.animated_tiles) {
    a.call(dma_routine).ld_a_a16(synthetic_transition_state).cp(2).call(Cond::Z, "world_tile_animation");
  } else if (objects) {
    a.call(dma_routine).call("world_tile_animation");
  }
  // After the objects' DMA, whose shadow OAM leaves the bar's entries empty.
  if (start.items) copy_bytes(a, "items_oam_frame", world_item_oam, 0xFE00, 16);
  if (start.effects) a.call("world_effects_frame");
  if (status_bar) {
    a.call("world_status_bar");
  } else {
    for (uint16_t axis = 0; axis < 2; ++axis) {
      a.ld_a_a16(static_cast<uint16_t>(axis == 0 ? view_x : view_y)).ld(R8::B, R8::A);
      a.ld_a_a16(static_cast<uint16_t>(world_screen_offset + axis)).add(R8::B);
      a.ld_a16_a(static_cast<uint16_t>(v.lcd_shadows + (axis == 0 ? 2 : 1)));
      if (start.effects) a.ld(R8::B, R8::A).ld_a_a16(static_cast<uint16_t>(world_scroll_deltas + axis)).add(R8::B);
      a.ldh_a8_a(axis == 0 ? 0x43 : 0x42);
    }
  }
  a.ld(R16::HL, v.frame_counter).inc(R8::AtHL).call("joypad");
  if (start.items) {  // the guest's exchanges set bit 0 of the refresh byte at the call site's write point
    a.call("call_site").ld(R16::HL, synthetic_refresh).bit(0, R8::AtHL).jr(Cond::Z, "items_kept");
    a.res(0, R8::AtHL).call("inventory_change").label("items_kept");
  }
  a.ld_a_a16(v.state).cp(3).jr(Cond::NZ, "not_loading");
  a.ld_a_a16(v.mode).cp(4).jr(Cond::NZ, "load").call("world_name_room").jr("frame");
  a.label("load").call("room_load").call("world_loaded").jr("frame");
  a.label("not_loading").cp(4).call(Cond::Z, "world_scroll_setup");
  a.ld_a_a16(v.state).cp(2).call(Cond::Z, "world_play");
  if (start.large_room) {
    a.ld_a_a16(v.state).cp(2).jr(Cond::NZ, "not_large").ld_a_a16(v.group).and_(4).call(Cond::NZ, "world_large_camera");
    a.label("not_large");
  }
  a.ld_a_a16(v.state).cp(2).jr(Cond::Z, "run_transition").cp(5).jr(Cond::NZ, "frame");
  a.label("run_transition").call("transition").jr("frame");
  return a;
}

// What a ghost reads and writes: the priming, warp, freeze and capture variables, the key variables, the
// routines of the read trace and the self-routed room table.
void name_ghost_variables(SyntheticGame &game) {
  kestrin_guest_table_set &t = game.tables;
  const auto bank0 = [](uint16_t address) { return kestrin_guest_address(address, 0); };
  t.prime_lock = bank0(world_prime_lock);
  t.objects_disable = bank0(world_objects_disable);
  t.cutscene_trigger = bank0(world_cutscene_trigger);
  t.link_state_forced = bank0(world_link_forced);
  t.menu_state = bank0(synthetic_menu);
  t.area = bank0(world_area);
  t.next_area = bank0(world_next_area);
  t.palette_buffer = kestrin_guest_address(world_palette_buffer, 1);
  for (uint16_t i = 0; i < 3; ++i) t.edge_gates[i] = bank0(static_cast<uint16_t>(world_edge_gates + i));
  for (uint16_t i = 0; i < 4; ++i) {
    t.warp_variables[i] = bank0(static_cast<uint16_t>(world_warp + i));
    t.captured_variables[i] = bank0(static_cast<uint16_t>(world_captured + i));
  }
  for (uint16_t i = 0; i < 7; ++i) t.key_variables[i] = bank0(static_cast<uint16_t>(world_key_variables + i));
  t.traced_routine = game.guest_address("world_room_load_body");
  t.untraced_routine = game.guest_address("world_draw");
  if (game.call_number("world_enemy_create")) t.watch_routines[2] = game.guest_address("world_enemy_create");
  t.self_routed_rooms = kestrin_guest_address(self_routed_table, list_bank);
}

void fill_tables(SyntheticGame &game) {
  kestrin_guest_table_set &t = game.tables;
  t.flag_ranges[1] = {kestrin_guest_address(synthetic_room_flags, 0), 0x400};  // four pages of room flags
  t.screen_offset_x = kestrin_guest_address(world_screen_offset, 0);
  t.screen_offset_y = kestrin_guest_address(world_screen_offset + 1, 0);
  game.compat.map_width = world_columns;
  game.compat.map_height = world_rows;
  game.compat.zoom_out = 1;
}

}  // namespace

uint16_t world_background_tiles(const WorldStart &start) { return start.host_text ? 0x9000 : 0x8000; }

WorldGrid world_layout(uint8_t room, uint8_t group) {
  WorldGrid grid{};
  const int index = layout_of(room, group);
  if (index < 0) return grid;
  const Bytes tiles = room_metatiles(index);
  for (size_t i = 0; i < tiles.size(); ++i) grid[16 * (i / 10) + i % 10] = tiles[i];
  return grid;
}

WorldBoxCell world_box_cell(const WorldStart &start, uint32_t row, uint32_t column) {
  constexpr WorldBoxCell blank{world_box_blank, world_box_blank_attributes},
      picture{world_box_tile, world_box_attributes};
  if (!start.host_text) return picture;
  if ((row == 3 && column == 16) || (row == 4 && column >= 16)) return picture;
  if (column == 0 || column == 17 || row == 4) return blank;
  const uint32_t line_tile = row < 2 ? 0x40 : 0x60;
  return {static_cast<uint8_t>(line_tile + 2 * (column - 1) + (row & 1)), world_box_blank_attributes};
}

WorldGrid world_switched_layout() {
  WorldGrid grid = world_layout(world_switch_room);
  grid[world_switch_position] = block;
  return grid;
}

WorldGrid world_large_layout() {
  WorldGrid grid{};
  for (int row = 0; row < 11; ++row) {
    for (int column = 0; column < 15; ++column)
      grid[static_cast<size_t>(16 * row + column)] = static_cast<uint8_t>(1 + (row + 2 * column) % 3);
  }
  // Blocks and markers beyond the screen's first 160 x 128, away from Link's way.
  for (const int at : {16 * 2 + 12, 16 * 9 + 3, 16 * 10 + 13}) grid[static_cast<size_t>(at)] = block;
  for (const int at : {14, 16 * 8 + 14, 16 * 10}) grid[static_cast<size_t>(at)] = marker;
  return grid;
}

WorldGrid world_collisions(uint8_t room, uint8_t group) {
  const WorldGrid layout = world_layout(room, group);
  const std::array<uint8_t, 256> table = collision_table(collision_set_of(room, group));
  WorldGrid grid{};
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = table[layout[i]];
  for (uint8_t p : border_positions()) grid[p] = 0xFF;
  return grid;
}

FixtureWorld::FixtureWorld(const WorldStart &start) {
  fill_tables(game);
  add_routines(game, start);
  if (start.status_bar) {
    const Vars v(game.tables);
    const uint8_t lcdc = room_lcdc(start);
    const bool effects = start.effects;
    game.routine("world_status_bar", 0, [v, lcdc, effects](Asm &a) { status_bar_routine(a, v, lcdc, effects); });
  }
  if (start.objects) {
    add_object_routines(game, start);
    place_objects(rom, game, start);
  }
  if (start.effects) {
    add_effects_routines(game, start);
    place_effects(rom, game.tables);
  }
  if (start.items) {
    if (!start.status_bar) {
      error = "items need the status bar";
      return;
    }
    synthetic_add_aids(game, aid_exception_bank);
    game.routine("inventory_change", 0, inventory_change_routine);
    name_item_icons(game.tables);
    place_item_icons(rom);
    place_items(rom);
    if (!synthetic_place_aid_tables(rom)) {
      error = rom.error;
      return;
    }
  }
  if (start.host_text) {
    if (!start.text_box) {
      error = "the host text needs the text box";
      return;
    }
    add_host_text(game, rom);
  }
  if (start.text_box) rom.place(0, box_cell_table, box_cell_bytes(start));
  name_ghost_variables(game);
  place_layouts(rom, game.data, start.large_room);
  if (start.large_room) game.tables.large_room = kestrin_guest_address(world_large_flag, 0);
  place_tilesets(rom, game.data);
  place_metatiles(rom, game.data, start.objects && start.animated_tiles);
  place_change_lists(rom, game.data);
  place_game_tables(rom, game.tables);
  place_bank0_tables(rom);
  rom.place(0, init_table, init_values(game.tables, start));
  if (!game.place_routines(rom)) {
    error = game.error.empty() ? rom.error : game.error;
    return;
  }
  const Asm main = main_program(game, start);
  if (!main.ok()) {
    error = "main program: " + main.error();
    return;
  }
  if (main.here() > angle_table) {
    error = "the main program runs into the tables";
    return;
  }
  rom.main(main);
  if (start.effects) {  // the vertical blank's handler returns; the horizontal blank's draws the wave
    rom.interrupt(Asm(vector_vblank).reti());
    rom.interrupt(Asm(vector_stat).jp(game.address("world_wave_line")));
  }
  if (!rom.finish()) {
    error = rom.error;
    return;
  }
  if (game.enroll(rom.image) != 0) error = "the world cannot be enrolled";
}

WorldRun::WorldRun(const FixtureWorld &w, bool attach, int32_t core_kind) : world(w), attached_(attach) {
  const kestrin_core_options options{0, 0, core_kind, 0};
  core = kestrin_core_create(world.rom.image.data(), world.rom.image.size(), &options);
  if (core && attach) guest = kestrin_guest_attach(core, &world.game.compat);
}

WorldRun::~WorldRun() {
  kestrin_guest_detach(guest);
  kestrin_core_destroy(core);
}

void WorldRun::frame(uint8_t keys) {
  ++frame_number;
  if (guest) kestrin_guest_set_frame(guest, frame_number);
  if (guest && journal_kept) kestrin_guest_journal_clear(guest);
  kestrin_core_set_keys(core, keys);
  kestrin_core_run_frame(core);
  if (guest && !journal_kept) kestrin_guest_journal_clear(guest);
}

void WorldRun::play(const WorldScript &script, const std::function<void()> &each) {
  for (const WorldKeys &step : script) {
    for (uint32_t i = 0; i < step.frames; ++i) {
      frame(step.keys);
      if (each) each();
    }
  }
}

bool WorldRun::settle(int limit) {
  const uint16_t frame_counter = kestrin_guest_address_of(world.game.tables.policy_input_35);
  for (int i = 0; i < limit; ++i) {
    const uint8_t before = byte(frame_counter);
    frame(0);
    const bool counted = byte(frame_counter) != before;
    if (counted && transition_state() == 2 && scroll_mode() == 1 && (byte(0xFF40) & 0x80) != 0) return true;
  }
  return false;
}

uint8_t *WorldRun::at(uint16_t address) {
  uint64_t size = 0;
  uint16_t bank = 0;
  if (address >= 0xC000 && address < 0xE000) {
    uint8_t *wram = kestrin_core_memory(core, kestrin_core_region_wram, &size, &bank);
    return wram && size >= 0x2000 ? wram + (address - 0xC000) : nullptr;
  }
  if (address >= 0xFF80 && address < 0xFFFF) {
    uint8_t *hram = kestrin_core_memory(core, kestrin_core_region_hram, &size, &bank);
    return hram && size >= 127 ? hram + (address - 0xFF80) : nullptr;
  }
  if (address >= 0xFF00 && address < 0xFF80) {
    uint8_t *io = kestrin_core_memory(core, kestrin_core_region_io, &size, &bank);
    return io && size >= 128 ? io + (address - 0xFF00) : nullptr;
  }
  return nullptr;
}

uint8_t WorldRun::byte(uint16_t address) {
  const uint8_t *p = at(address);
  return p ? *p : 0;
}

void world_copy_shown_palettes(kestrin_core *core) {
  uint64_t size = 0, wram_size = 0;
  uint16_t bank = 0;
  const uint8_t *shown = kestrin_core_memory(core, kestrin_core_region_bg_palette, &size, &bank);
  uint8_t *wram = kestrin_core_memory(core, kestrin_core_region_wram, &wram_size, &bank);
  constexpr size_t buffer = 0x1000 + (world_palette_buffer - 0xD000);  // WRAM bank 1
  if (!shown || size < 64 || !wram || wram_size < buffer + 64) return;
  std::memcpy(wram + buffer, shown, 64);
}

void WorldRun::copy_shown_palettes() { world_copy_shown_palettes(core); }

void WorldRun::poke(uint16_t address, uint8_t value) {
  if (uint8_t *p = at(address)) *p = value;
}

uint16_t WorldRun::word(uint16_t address) {
  return static_cast<uint16_t>(byte(address) | byte(static_cast<uint16_t>(address + 1)) << 8);
}

uint8_t WorldRun::room() { return byte(kestrin_guest_address_of(world.game.tables.active_room)); }
uint8_t WorldRun::group() { return byte(kestrin_guest_address_of(world.game.tables.active_group)); }
uint8_t WorldRun::transition_state() { return byte(synthetic_transition_state); }
uint8_t WorldRun::scroll_mode() { return byte(synthetic_scroll_mode); }

uint8_t world_keys_toward(WorldRun &run, uint8_t room, uint8_t next) {
  const auto x = static_cast<uint8_t>(run.link_x() >> 8), y = static_cast<uint8_t>(run.link_y() >> 8);
  if ((next & 0xF0) == (room & 0xF0)) {
    if (y != 0x38) return y < 0x38 ? kestrin_key_down : kestrin_key_up;
    return (next & 15) > (room & 15) ? kestrin_key_right : kestrin_key_left;
  }
  if (x != 0x50) return x < 0x50 ? kestrin_key_right : kestrin_key_left;
  return next > room ? kestrin_key_down : kestrin_key_up;
}

WorldOam WorldRun::oam() {
  uint64_t size = 0;
  uint16_t bank = 0;
  const uint8_t *memory = kestrin_core_memory(core, kestrin_core_region_oam, &size, &bank);
  WorldOam entries{};
  if (memory && size >= entries.size()) std::copy(memory, memory + entries.size(), entries.begin());
  return entries;
}

WorldGrid WorldRun::layout() {
  WorldGrid grid{};
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = byte(static_cast<uint16_t>(room_tiles + i));
  return grid;
}

WorldGrid WorldRun::collisions() {
  WorldGrid grid{};
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = byte(static_cast<uint16_t>(room_collisions + i));
  return grid;
}

}  // namespace kestrin::test
