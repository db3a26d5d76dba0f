// Synthetic games for tests: a compat profile and guest table set over routines and variables that a fixture
// ROM places, and a synthetic digest that makes the fixture ROM identify as a known release with that profile.
//
//   kestrin::test::TestRom rom;
//   kestrin::test::place_synthetic_routines(rom);
//   rom.main(program);                              // calls synthetic_routine(...) as it likes
//   ASSERT_TRUE(rom.finish());
//   kestrin::test::SyntheticGame game;              // tables pointing at the routines and variables below
//   ASSERT_EQ(game.enroll(rom.image), 0);          // identify -> known, kestrin_compat_find -> &game.compat
//
// The routines sit in bank 0 from 0x0200, 8 bytes apart, in the order of the guest's eleven built-in hooks;
// each is a RET, except the three slot routines, which load the slot-result byte into A and OR it (Z set when
// it is 0) before they return. Variables lie in WRAM bank 0 (C0xx), the stacks at C400-C600, the dump's
// ignored parts in WRAM and HRAM. Enrolment lasts until synthetic_clear(); it exists only in test builds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "guest/profile.h"
#include "support/test_rom.h"

namespace kestrin::test {

enum class Routine : uint32_t {
  transition,
  room_load,
  interaction_slot,
  enemy_slot,
  part_slot,
  warp,
  text,
  treasure,
  menu,
  save,
  joypad,
};
inline constexpr uint32_t synthetic_routine_count = 11;
inline constexpr uint16_t synthetic_routines_base = 0x0200;
constexpr uint16_t synthetic_routine(Routine routine) {
  return static_cast<uint16_t>(synthetic_routines_base + 8 * static_cast<uint32_t>(routine));
}

// Variables (WRAM bank 0 unless noted).
inline constexpr uint16_t synthetic_slot_result = 0xC0F0;  // read by the slot routines: 0 means Z set
inline constexpr uint16_t synthetic_text_choice = 0xC010;
inline constexpr uint16_t synthetic_transition_state = 0xC011;
inline constexpr uint16_t synthetic_scroll_mode = 0xC012;
inline constexpr uint16_t synthetic_transition_direction = 0xC013;
inline constexpr uint16_t synthetic_keys = 0xC014;
inline constexpr uint16_t synthetic_link_gate = 0xC015;
inline constexpr uint16_t synthetic_thread_table = 0xC020;  // 4 x 8 bytes, saved SP at +2
inline constexpr uint16_t synthetic_flags_a = 0xC100;       // 16 bytes
inline constexpr uint16_t synthetic_flags_b = 0xC180;       // 8 bytes
inline constexpr uint16_t synthetic_room_flags = 0xC700;    // 4 pages of 256
inline constexpr uint16_t synthetic_dump_buffer = 0xC200;   // 32 bytes
inline constexpr uint16_t synthetic_dump_fill = 0xFF90;     // HRAM
// The picture's bookkeeping: the LCD byte, the status bar's buffers and the LCDC copy.
inline constexpr uint16_t synthetic_lcd_byte = 0xFF9B;        // HRAM
inline constexpr uint16_t synthetic_bar_tiles = 0xD240;       // WRAM bank 4, 64 bytes
inline constexpr uint16_t synthetic_bar_attributes = 0xD640;  // WRAM bank 4, 64 bytes
inline constexpr uint8_t synthetic_bar_bank = 4;
inline constexpr uint16_t synthetic_lcdc_copy = 0xC040;

inline constexpr uint16_t synthetic_hram_ignored_start = 0xFFA0, synthetic_hram_ignored_end = 0xFFB0;
inline constexpr uint16_t synthetic_wram_ignored_start = 0xC300, synthetic_wram_ignored_end = 0xC320;
// Transition policy inputs: one byte each from synthetic_policy_inputs on, in the order of
// place_transition_inputs (tests find them through the tables); the larger pieces at their own addresses.
inline constexpr uint16_t synthetic_policy_inputs = 0xCB00;
inline constexpr uint16_t synthetic_sprite_buffer = 0xCC00;   // 160 bytes
inline constexpr uint16_t synthetic_room_tiles = 0xCD00;      // 176 bytes
inline constexpr uint16_t synthetic_room_tiles_b = 0xCE00;    // 176 bytes
inline constexpr uint16_t synthetic_flags_c = 0xCF00;         // 16 bytes
inline constexpr uint16_t synthetic_flags_d = 0xCF20;         // 16 bytes
inline constexpr uint16_t synthetic_swim_variables = 0xD080;  // 4 bytes, WRAM bank 1
inline constexpr uint16_t synthetic_animation = 0xD090;       // 3 bytes and a word, WRAM bank 1
inline constexpr uint16_t synthetic_hram_flags = 0xFF95;
inline constexpr uint16_t synthetic_view_x = 0xFFC0, synthetic_view_y = 0xFFC2;  // words
// Stacks: the main stack, then threads 0..3 (start, end = the SP of the empty stack).
inline constexpr uint16_t synthetic_stacks[kestrin_guest_stack_count][2] = {
    {0xC400, 0xC500}, {0xC500, 0xC540}, {0xC540, 0xC580}, {0xC580, 0xC5C0}, {0xC5C0, 0xC600}};

// Writes the eleven routines into bank 0 of the ROM.
void place_synthetic_routines(TestRom &rom);

// A profile and its tables. Not copyable: the profile points into the record. Change fields before enrol().
struct SyntheticGame {
  SyntheticGame();
  SyntheticGame(const SyntheticGame &) = delete;
  SyntheticGame &operator=(const SyntheticGame &) = delete;

  // Counts the image's digest as a known release of this profile's family and kind (identity side) and makes
  // it find this profile; 0, or -1 when either registry is full.
  int enroll(std::span<const uint8_t> image);

  kestrin_guest_table_set tables;
  kestrin_data_tables data{};
  uint8_t room_flag_pages[8] = {0, 1, 0, 1, 2, 3, 2, 3};
  kestrin_compat compat{};
  std::string digest;  // set by enroll
};

// Forgets every enrolled digest and profile.
void synthetic_clear();

}  // namespace kestrin::test
