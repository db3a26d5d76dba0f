// A mod beside a running fixture game on mGBA: the aids' routines and variables (guest/aid_fixture.h) with the
// mods' treasure ids, a treasure table of known kinds, names in the released games' form, a seed byte, the
// game's calls armed, the game in play in the keeper's room, and helpers that load a mod, attach it and run its
// conversations.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/mods/mod.h"
#include "engine/mods/mod_game.h"
#include "guest/aid_fixture.h"
#include "guest/guest_call.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_game_fixture {

using namespace kestrin::test;
using namespace mod_fixture;

// Treasure ids as the released games have them, and treasures of the kinds the game refuses to give freely.
inline constexpr uint8_t satchel = 0x19, ember_seeds = 0x20, rupees_id = 0x28, heart_refill = 0x29, ring_box = 0x2C,
                         ring = 0x2D, gasha_seed = 0x34;
inline constexpr uint8_t kind_2 = 1, kind_5 = 2, kind_6 = 3, kind_7 = 4, kind_10 = 5, kind_0 = 6;
inline constexpr uint8_t treasure_count = 0x40;
inline constexpr uint16_t seed_byte = 0xC060;
inline constexpr uint16_t treasure_table_address = 0x4100;  // in the aids' bank, after their own table
// The keeper's house of keeper_main ('0/48' in Ages) has its interior in group 2, room 0x48.
inline constexpr uint8_t keeper_group = 2, keeper_room = 0x48;

inline constexpr std::array<const char *, kestrin_treasure_name_count> treasure_names = [] {
  std::array<const char *, kestrin_treasure_name_count> names{};
  names.fill("");
  names[0] = "treasure_none";
  names[kind_2] = "treasure_counted";
  names[kind_5] = "treasure_set_as_given";
  names[kind_6] = "treasure_small_key";
  names[kind_7] = "treasure_boss_key";
  names[kind_10] = "treasure_heart_container";
  names[kind_0] = "treasure_plain";
  names[satchel] = "treasure_seed_satchel";
  names[ember_seeds] = "treasure_ember_seeds";
  names[rupees_id] = "treasure_rupees";
  names[heart_refill] = "treasure_heart_refill";
  names[ring_box] = "treasure_ring_box";
  names[ring] = "treasure_ring";
  names[gasha_seed] = "treasure_gasha_seed";
  return names;
}();
inline constexpr std::array<const char *, kestrin_sound_name_count> sound_names = [] {
  std::array<const char *, kestrin_sound_name_count> names{};
  names.fill("");
  names[0] = "mus_none";
  names[0x5E] = "snd_getseed";
  return names;
}();
inline constexpr std::array<const char *, kestrin_flag_name_count> flag_names = [] {
  std::array<const char *, kestrin_flag_name_count> names{};
  names.fill("");
  names[0] = "globalflag_intro_done";
  names[2] = "globalflag_beat_ganon";
  return names;
}();
inline constexpr std::array<const char *, kestrin_ring_name_count> ring_names = [] {
  std::array<const char *, kestrin_ring_name_count> names{};
  names.fill("");
  names[0] = "friendship_ring";
  names[5] = "armor_ring_l2";
  return names;
}();

// Treasure modes (the low four bits of byte 1 of each 3-byte entry).
inline std::vector<uint8_t> treasure_table() {
  std::vector<uint8_t> table(treasure_count * 3, 0);
  const auto mode = [&table](uint8_t id, uint8_t value) { table[id * 3 + 1] = value; };
  mode(kind_2, 2);
  mode(kind_5, 5);
  mode(kind_6, 6);
  mode(kind_7, 7);
  mode(kind_10, 10);
  mode(rupees_id, 14);     // a rupee value index
  mode(heart_refill, 12);  // up to 80 quarters of a heart
  mode(ring, 12);
  mode(gasha_seed, 4);  // a BCD count
  mode(ember_seeds, 4);
  return table;
}

class ModRun : public AidRun {
 public:
  ModRun() {
    kestrin_guest_table_set &t = game.tables;
    t.treasure_names = &treasure_names;
    t.sound_names = &sound_names;
    t.flag_names = &flag_names;
    t.ring_names = &ring_names;
    t.treasure_count = treasure_count;
    t.treasure_table = kestrin_guest_address(treasure_table_address, synthetic_aid_bank);
    t.obtained_treasures_size = 16;
    t.seed_byte = kestrin_guest_address(seed_byte, 0);
    t.rupees_treasure = rupees_id;
    t.heart_refill_treasure = heart_refill;
    t.ring_treasure = ring;
    t.ring_box_treasure = ring_box;
    t.gasha_seed_treasure = gasha_seed;
    t.seed_satchel_treasure = satchel;
    t.ember_seeds_treasure = ember_seeds;
  }
  ~ModRun() { mod.reset(); }

  // The game in play in the keeper's room with its calls armed (unless not asked), Link's object in use and no
  // rupees.
  bool start_game(bool arm = true) {
    const std::vector<uint8_t> table = treasure_table();
    if (!start_aids([&](TestRom &r) { r.place(synthetic_aid_bank, treasure_table_address, table); })) return false;
    if (arm) {
      EXPECT_EQ(kestrin_guest_arm_calls(guest), 0);
    }
    set(game.tables.active_group, keeper_group);
    set(game.tables.active_room, keeper_room);
    object()[0] = 1;
    return true;
  }

  // Loads main.lua (for Ages, with the solid font) and attaches the mod to the guest.
  bool load(const std::string &main, const char *name = "test") {
    load_result loaded = load_files({{"main.lua", main}}, 1, &font_rom, name);
    if (!loaded.mod) {
      ADD_FAILURE() << loaded.message;
      return false;
    }
    mod = std::move(loaded.mod);
    mod_attach(mod.get(), guest);
    return true;
  }

  // Starts NPC 0's conversation and runs its first frame; answers what the mod printed.
  std::string converse(uint32_t keys = 0) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_fixture::start(mod.get()), 0);
    mod_fixture::frame(mod.get(), keys);
    return testing::internal::GetCapturedStderr();
  }

  // The rupee count in BCD, and the bit of a treasure in the obtained array.
  void set_rupees(uint16_t bcd) {
    poke(synthetic_rupees, static_cast<uint8_t>(bcd));
    poke(synthetic_rupees + 1, static_cast<uint8_t>(bcd >> 8));
  }
  uint16_t rupees() { return static_cast<uint16_t>(peek(synthetic_rupees) | peek(synthetic_rupees + 1) << 8); }
  void obtain(uint8_t treasure) {
    const auto at = static_cast<uint16_t>(synthetic_obtained + treasure / 8);
    poke(at, static_cast<uint8_t>(peek(at) | 1 << (treasure % 8)));
  }

  uint8_t *object() { return kestrin_guest_object(guest, 0, 0); }
  // Link's object at x, y (pixels) facing a direction (0 up, 1 right, 2 down, 3 left).
  void place_link(uint8_t x, uint8_t y, uint8_t facing = 0) {
    object()[8] = facing;
    object()[11] = y;
    object()[13] = x;
  }

  // One frame of the mod as the host loop runs it, its standard error kept in `printed`.
  uint32_t mod_frame(uint32_t keys) {
    testing::internal::CaptureStderr();
    const uint32_t passed = kestrin_mod_frame(mod.get(), ++host_frame, keys);
    printed += testing::internal::GetCapturedStderr();
    return passed;
  }

  uint32_t host_frame = 100;
  std::string printed;

  std::vector<uint8_t> font_rom = solid_font_rom();
  mod_ptr mod;
};

// A conversation body that prints each value of `expressions` on a line of its own.
inline std::string printing(const std::vector<std::string> &expressions) {
  std::string body;
  for (const std::string &expression : expressions) body += "print(tostring(" + expression + "))\n";
  return body;
}

// What a mod printed, one value a line, without the "mod test: " prefix.
inline std::vector<std::string> printed_values(const std::string &printed) {
  std::vector<std::string> values;
  size_t at = 0;
  const std::string prefix = "mod test: ";
  while (at < printed.size()) {
    const size_t end = printed.find('\n', at);
    const std::string line = printed.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(prefix.size()));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return values;
}

}  // namespace mod_game_fixture
