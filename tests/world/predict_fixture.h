// A small synthetic ROM for the next-room prediction: one small room per group, an expanded tileset's
// collision table and the game's lists of layout changes, each placed by the test-ROM builder and changed in
// place by the cases; and the game memory a snapshot points at.
#pragma once

#include <array>
#include <vector>

#include "guest/guest_transaction.h"
#include "guest/profile.h"
#include "support/test_rom.h"
#include "world/room_predict.h"

namespace predict_fixture {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t base_tile = 0x01;  // collision 0
constexpr uint8_t room = 0x10;

// clang-format off
// Bank 1: layout groups at 0x4000 (groups 0 to 3 share one pointer table at 0x4100 and data at 0x4400);
// bank 2: expanded tileset entries; bank 3: the collision block; bank 4: the game's lists.
constexpr uint16_t codes_at = 0x4000, after_at = 0x4100, flag_tiles_at = 0x4200, bit_lists_at = 0x4300,
                   positions_at = 0x4400, flagged_at = 0x4500, keys1_at = 0x4600, keys2_at = 0x4640,
                   replacements1_at = 0x4680, replacements2_at = 0x46C0, empty_at = 0x4700;
// clang-format on
constexpr uint16_t list_of_group = 0x0800;  // each group's list lies this far into bank 4, 0x100 apart

struct PredictRom {
  PredictRom() {
    Bytes groups;
    for (int g = 0; g < 8; ++g) groups.insert(groups.end(), {1, 1, 0x00, 0x41, 1, 0x00, 0x44, 0});
    rom.place(1, 0x4000, groups);
    Bytes pointers(512, 0);  // every room in mode 0 at the data's start
    rom.place(1, 0x4100, pointers);
    rom.place(1, 0x4400, Bytes(80, base_tile));
    tables.entries[0] = {1, 0x4000};
    tables.entries[32] = {2, 0x4000};
    Bytes tilesets(3 * 128, 0);
    for (int t = 0; t < 128; ++t) {
      tilesets[3 * t] = 0x50;
      tilesets[3 * t + 2] = 3;
    }
    rom.place(2, 0x4000, tilesets);
    Bytes collision_table(256);
    for (int i = 0; i < 256; ++i) collision_table[i] = static_cast<uint8_t>(i / 2);
    rom.place(3, 0x5800, collision_table);
    // The lists: every group's pointer leads to its own empty list; the flag-bit lists all lead to one.
    for (uint16_t table : {codes_at, after_at, flag_tiles_at, positions_at}) {
      Bytes words;
      for (int g = 0; g < 8; ++g) {
        const uint16_t list = static_cast<uint16_t>(0x4000 + list_of_group + 0x100 * g + (table - 0x4000) / 8);
        words.insert(words.end(), {static_cast<uint8_t>(list), static_cast<uint8_t>(list >> 8)});
      }
      rom.place(4, table, words);
    }
    Bytes bit_pointers;
    for (int i = 0; i < 40; ++i) bit_pointers.insert(bit_pointers.end(), {0x00, 0x47});
    rom.place(4, bit_lists_at, bit_pointers);
    rom.place(4, positions_list(0), Bytes{0xFF});
    for (int g = 1; g < 8; ++g) rom.place(4, positions_list(g), Bytes{0xFF});
    // Bank 5: the region bytes (256 per group, all 0); bank 6: the tileset records at 0x4000 (collision set
    // 2, flags 1, low nibble F) and the room tileset bytes (all 3) through group words at 0x5000.
    rom.place(5, 0x4000, Bytes(0x800, 0));
    Bytes records;
    for (int t = 0; t < 128; ++t) records.insert(records.end(), {0x2F, 0x01, 0, 0, 0, 3, 0, 0});
    rom.place(6, 0x4000, records);
    Bytes words;
    for (int g = 0; g < 8; ++g) words.insert(words.end(), {0x00, 0x51});
    rom.place(6, 0x5000, words);
    rom.place(6, 0x5100, Bytes(256, 3));
    tables.entries[1] = {6, 0x4000};
    tables.entries[9] = {6, 0x5000};
    EXPECT_TRUE(rom.finish()) << rom.error;
    tables.entries[kestrin_data_room_codes] = {4, codes_at};
    tables.entries[kestrin_data_after_graphics] = {4, after_at};
    tables.entries[kestrin_data_flag_tiles] = {4, flag_tiles_at};
    tables.entries[kestrin_data_flag_bit_lists] = {4, bit_lists_at};
    tables.entries[kestrin_data_room_positions] = {4, positions_at};
    tables.entries[kestrin_data_flagged_rooms] = {4, flagged_at};
    tables.entries[kestrin_data_key_replacements_1] = {4, keys1_at};
    tables.entries[kestrin_data_key_replacements_2] = {4, keys2_at};
    tables.entries[kestrin_data_replacements_1] = {4, replacements1_at};
    tables.entries[kestrin_data_replacements_2] = {4, replacements2_at};
  }

  static uint16_t list(uint16_t table, int group) {
    return static_cast<uint16_t>(0x4000 + list_of_group + 0x100 * group + (table - 0x4000) / 8);
  }
  static uint16_t positions_list(int group) { return list(positions_at, group); }

  void poke(uint32_t bank, uint16_t address, const Bytes &bytes) {
    const uint64_t at = uint64_t{bank} * 0x4000 + (address - 0x4000);
    std::copy(bytes.begin(), bytes.end(), rom.image.begin() + static_cast<long>(at));
  }
  // The (room, value) lists of room codes and after-graphics codes.
  void code(int group, uint8_t r, uint8_t value) { poke(4, list(codes_at, group), {r, value, 0}); }
  void after(int group, uint8_t r, uint8_t value) { poke(4, list(after_at, group), {r, value, 0}); }
  void flag_tiles(int group, const Bytes &entries) { poke(4, list(flag_tiles_at, group), entries); }

  kestrin_rom_image image() const { return {rom.image.data(), rom.image.size()}; }

  kestrin::test::TestRom rom{kestrin::test::Game::ages, 0x20000};
  kestrin_data_tables tables{};
};

struct World {
  std::array<uint8_t, 8> global{};
  std::array<uint8_t, 256> group_flags{};
  std::array<uint8_t, 1024> all_flags{};
  std::array<uint8_t, 16> page141{};
  std::array<uint8_t, 16> page220{};

  kestrin_transition_snapshot snapshot(uint32_t family = 1) {
    kestrin_transition_snapshot s{};
    s.family = family;
    s.group = 0;
    s.room = room;
    s.scroll_mode = 8;
    s.input_42 = 3;
    s.input_43 = 0;
    s.input_44 = 0x7F;
    s.table_constant = 0xFFFF'4099;  // tile 99, mask 40, nibble and rule flag 1 absent
    s.table_constants_16[0] = s.table_constants_16[1] = 0xFFFF;
    s.room_code_replay = 1;
    s.six_bytes_read = 0x3F;
    s.global_flags = global.data();
    s.global_flags_length = static_cast<uint16_t>(global.size());
    s.room_flags = group_flags.data();
    s.room_flags_all = all_flags.data();
    s.room_flags_length = static_cast<uint16_t>(all_flags.size());
    s.flags_c = page141.data();
    s.flags_c_length = 1;
    s.flags_d = page220.data();
    s.flags_d_length = static_cast<uint16_t>(page220.size());
    return s;
  }
};

struct Prediction {
  int verdict;
  std::array<uint8_t, 176> tiles, collisions;
};

inline Prediction predict(const PredictRom &rom, const kestrin_transition_snapshot &s) {
  Prediction p{};
  const auto image = rom.image();
  p.verdict = kestrin_room_predict(&image, &rom.tables, &s, p.tiles.data(), p.collisions.data());
  return p;
}

}  // namespace predict_fixture
