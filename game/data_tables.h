// The data-tables record: where a game keeps its data tables in its ROM image. A plain record of ROM
// locations that the game readers (layouts, tilesets) and the profiles (guest/profile.h) share.
#pragma once

#include <cstdint>

// Locations of the game's data tables in its ROM image: forty entries of (ROM bank, 16-bit address). An
// entry's image offset is bank * 0x4000 + (address - 0x4000) for a bank other than 0, else the address. An
// entry whose address is 0 is absent (the fan games lack many); readers answer -2 for it.
struct kestrin_data_table_entry {
  uint32_t bank;
  uint32_t address;
};

inline constexpr int kestrin_data_table_count = 40;

// Data-table entries of the next-room prediction: the game's layout changes for flags and room codes. Lists
// named "per group" hold one 16-bit pointer per group in the entry's bank. The number of tilesets is held in
// its entry's address (bank 0).
inline constexpr uint32_t kestrin_data_flag_tiles = 14;          // per group: (room, condition, position, tile)
inline constexpr uint32_t kestrin_data_flag_bit_lists = 15;      // pointers to (replacement, old tile) lists
inline constexpr uint32_t kestrin_data_room_positions = 16;      // per group: (position, room, -, -)
inline constexpr uint32_t kestrin_data_room_codes = 17;          // per group: (room, code) pairs
inline constexpr uint32_t kestrin_data_after_graphics = 18;      // per group: (room, code) pairs
inline constexpr uint32_t kestrin_data_flagged_rooms = 19;       // room bytes, eight per byte of a flag page
inline constexpr uint32_t kestrin_data_key_replacements_1 = 20;  // (key, value) pairs
inline constexpr uint32_t kestrin_data_key_replacements_2 = 21;
inline constexpr uint32_t kestrin_data_replacements_1 = 22;  // (replacement, old tile) pairs
inline constexpr uint32_t kestrin_data_replacements_2 = 23;
inline constexpr uint32_t kestrin_data_rooms_list = 24;     // room bytes ending with 0
inline constexpr uint32_t kestrin_data_layout_groups = 25;  // one layout group byte per group
inline constexpr uint32_t kestrin_data_tileset_count = 26;
// Data-table entry of the continuous transitions: the game's swim velocity table (signed 16-bit y and x
// velocities by speed and angle); absent when its bank is 0.
inline constexpr uint32_t kestrin_data_swim_velocities = 27;

// Data-table entries of the mod houses. The three warp entries lie in one bank (4 in both games): the warp
// source table and the warp destination table hold one address per group (8 groups); the bank's bytes from the
// end of the warp data up to 0x8000 are free. The room objects and the model-room bytes hold one address per
// group, each leading to one object list address (in the objects' bank) or one byte per room. The objects' bank
// is a number, held as that bank with address 0x4000 (its first byte); its free tail is free space at its end.
inline constexpr uint32_t kestrin_data_warp_sources = 7;
inline constexpr uint32_t kestrin_data_warp_destinations = 8;
inline constexpr uint32_t kestrin_data_warp_end = 10;
inline constexpr uint32_t kestrin_data_room_objects = 11;
inline constexpr uint32_t kestrin_data_model_room_bytes = 12;
inline constexpr uint32_t kestrin_data_objects_bank = 13;
inline constexpr uint32_t kestrin_data_objects_free_tail = 28;

struct kestrin_data_tables {
  kestrin_data_table_entry entries[kestrin_data_table_count];
};
