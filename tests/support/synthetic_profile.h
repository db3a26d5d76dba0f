// Synthetic games for tests: a compat profile and guest table set over routines and variables that a fixture
// ROM places, and a synthetic digest that makes the fixture ROM identify as a known release with that profile.
//
//   kestrin::test::SyntheticGame game;              // the eleven built-in routines and the thread switch
//   game.routine("log", 3, [](Asm &a) { a.ld_a16_a(0xCB00).ret(); });   // a routine in ROM bank 3
//   kestrin::test::TestRom rom;
//   ASSERT_TRUE(game.place(rom));                   // routines, call table and the fixture's main loop
//   ASSERT_TRUE(rom.finish());
//   ASSERT_EQ(game.enroll(rom.image), 0);           // identify -> known, kestrin_compat_find -> &game.compat
//   ... create a core, attach a guest ...
//   synthetic_call(core, game.call_number("log"), {.a = 7});
//   ASSERT_TRUE(synthetic_serve(core));             // frames until the main loop has made the call
//
// Routines. Each has a name, a ROM bank and a body (a function that emits its code into an Asm whose next
// instruction is at the routine's address, labelled with its name). The routines of one bank follow each other in the
// order they were added, each as long as its body: bank 0 from synthetic_routines_base, any other bank from 0x4000. The
// routines of a bank are assembled together, so a body may name another routine of its bank (or of bank 0, from any
// bank) as a label; labels inside a body are shared by its bank, so prefix them with the routine's name. A new game has
// the eleven built-in routines of the guest's hook points, in the order of `Routine` (a RET each, except the
// three slot routines, which load synthetic_slot_result into A and OR it, Z set when it is 0, before they
// return), then "thread_switch" (below). routine() with a name present replaces that routine's bank and body;
// the table set's hook points follow wherever the built-in routines end up (kept up to date by routine()). Addresses
// are known from the start: address() assembles the layout as it stands.
//
// The fixture's main loop (placed at rom_main by place(); place_routines() leaves main to the test): it sets SP to
// the top of the main stack, prepares thread 0, then forever serves synthetic_request and switches to thread
// 0, which serves synthetic_thread_request and switches back. Serving a request n (1..255, a call number)
// switches the routine's ROM bank in (a bank-0 routine leaves the bank as it is), loads A, F, B, C, D, E, H, L
// from synthetic_call_args, CALLs the routine, stores the registers it returns with in synthetic_call_results
// (same order), clears the request byte and counts synthetic_calls_done. So a routine can be called on the
// main stack or on thread 0's stack, and a routine may call "thread_switch" to let the other run meanwhile.
//
// "thread_switch" keeps AF, BC, DE and HL: it pushes them, saves SP (the main thread's in synthetic_main_sp,
// thread 0's at +2 of its thread table entry, where the guest reads it), loads the other's, pops and returns.
//
// Variables lie in WRAM bank 0 (C0xx), the stacks at C400-C600, the dump's ignored parts in WRAM and HRAM.
// C060-C07F and C0A0-C0EF are left to tests. Enrolment (enroll) is process-wide (the registries are the
// program's own, filled through its test seams): it lasts until the game is destroyed, which unregisters it,
// so tests that run one after another in one process each enrol their own game without a clean-up step. It
// exists only in test builds.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "guest/profile.h"
#include "support/test_rom.h"

namespace kestrin::test {

// The built-in routines, in the order of the guest's eleven built-in hooks.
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
// The routine's name in a SyntheticGame ("transition", "room_load", ... "joypad").
std::string_view synthetic_routine_name(Routine routine);

// Where bank 0's routines start: rom_main up to here is left to the main program.
inline constexpr uint16_t synthetic_routines_base = 0x2000;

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
// The fixture main loop's variables.
inline constexpr uint16_t synthetic_request = 0xC080;         // call number for the main thread, 0 = none
inline constexpr uint16_t synthetic_thread_request = 0xC081;  // call number for thread 0
inline constexpr uint16_t synthetic_calls_done = 0xC082;      // counts served requests (wraps)
inline constexpr uint16_t synthetic_current_thread = 0xC083;  // 0 main, 1 thread 0
inline constexpr uint16_t synthetic_main_sp = 0xC084;         // the main thread's SP while thread 0 runs
inline constexpr uint16_t synthetic_call_target = 0xC086;     // the routine being called
inline constexpr uint16_t synthetic_loop_ready = 0xC088;      // synthetic_ready_mark once the loop runs
inline constexpr uint8_t synthetic_ready_mark = 0xA5;
inline constexpr uint16_t synthetic_call_args = 0xC090;     // A, F, B, C, D, E, H, L
inline constexpr uint16_t synthetic_call_results = 0xC098;  // A, F, B, C, D, E, H, L after the call

// Registers in and out of a served call.
struct SyntheticRegisters {
  uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
};

// A profile and its tables over the routines below. Not copyable: the profile points into the record.
// Change fields and routines before place() and enroll().
struct SyntheticGame {
  using Body = std::function<void(Asm &)>;

  SyntheticGame();
  ~SyntheticGame();
  SyntheticGame(const SyntheticGame &) = delete;
  SyntheticGame &operator=(const SyntheticGame &) = delete;

  // Adds a routine (or replaces the bank and body of the one with this name); answers its call number
  // (1..255, in the order routines were first added: the built-in ones 1..11, "thread_switch" 12).
  uint8_t routine(std::string_view name, uint32_t bank, Body body);
  uint8_t routine(Routine which, uint32_t bank, Body body);
  // The routine's call number, 0 for an unknown name.
  uint8_t call_number(std::string_view name) const;
  // The routine's CPU address as the layout stands (0 for an unknown name), and its guest address.
  uint16_t address(std::string_view name) const;
  uint16_t address(Routine which) const;
  uint32_t guest_address(std::string_view name) const;

  // Places the routines, their call table and the fixture main loop (at rom_main) into the ROM, or only the
  // routines. False (with rom.error or `error` set) when a routine or the loop does not assemble or fit.
  [[nodiscard]] bool place(TestRom &rom);
  [[nodiscard]] bool place_routines(TestRom &rom);

  // Counts the image's digest as a known release of this profile's family and kind (identity side) and makes
  // it find this profile; 0, or -1 when either registry is full.
  int enroll(std::span<const uint8_t> image);

  kestrin_guest_table_set tables;
  kestrin_data_tables data{};
  uint8_t room_flag_pages[8] = {0, 1, 0, 1, 2, 3, 2, 3};
  kestrin_compat compat{};
  std::string digest;  // set by enroll
  std::string error;   // the first assembly failure of place()

 private:
  struct Entry {
    std::string name;
    uint32_t bank;
    Body body;
  };
  struct Placed {
    std::vector<Asm> banks;  // one per bank that has routines, in the order of `bank_numbers`
    std::vector<uint32_t> bank_numbers;
  };
  Placed assemble() const;
  Asm assemble_bank(uint32_t bank, const Asm *bank0) const;
  Asm assemble_main(const Placed &placed) const;
  void place_banks(TestRom &rom, const Placed &placed);
  void point_hooks();
  const Entry *find(std::string_view name) const;

  std::vector<Entry> routines_;
  std::vector<std::string> enrolled_;  // digests given to the identity registry, one per enroll()
};

// Asks the fixture main loop to call routine `number` with `args` (on thread 0 with on_thread): runs frames
// until the loop is ready (its set-up clears the request bytes), then writes the arguments and the request
// byte into the core's work RAM. False without work RAM or when the loop is not ready within 60 frames.
bool synthetic_call(kestrin_core *core, uint8_t number, const SyntheticRegisters &args = {}, bool on_thread = false);
// Runs frames until the request byte reads 0 again (at most `limit` frames); true when it does.
bool synthetic_serve(kestrin_core *core, int limit = 60, bool on_thread = false);
// The registers the last served call returned with.
SyntheticRegisters synthetic_results(kestrin_core *core);

// ---- Aids: game-routine calls, cheats and the inventory
//
// synthetic_add_aids(game) adds these routines (bank 0 unless noted) and points the table set at them, at the
// variables below and at the ROM tables that synthetic_place_aid_tables(rom) writes after game.place(rom):
// - "call_site" CALLs "call_hook" once and returns. "call_hook" returns at once (RET Z) while
//   synthetic_hook_mode reads 0; otherwise it first passes RET NZ, RET NC, RET Z and RET C, none taken.
// - The six call targets "give_treasure", "lose_treasure", "pay", "play_sound", "set_flag", "unset_flag" append
//   (A, C, their call type 1..6) to the call log and return; "pay" then CALLs "subtract" with HL = the rupees.
// - "subtract" lowers the 16-bit BCD at HL by the rupee value A (ROM table in bank 0).
// - "damage" (bank 1) takes the damage byte of the object whose page D names (offset synthetic_damage_offset,
//   cleared) and adds it to the object's health (offset synthetic_health_offset).
// - "ammo" lowers the BCD count at HL by one; "ammo_exception" (bank 2 unless given) CALLs "ammo".
// - "inventory_change", "item_use" and "item_use_2" return at once.
// Each routine holds the byte pattern the guest looks for. Game state, text state and simulated input are the
// transition inputs' bytes (game.tables gives their addresses); the rest lie at C600-C6FF.
inline constexpr uint16_t synthetic_menu = 0xC600;
inline constexpr uint16_t synthetic_death = 0xC601;
inline constexpr uint16_t synthetic_boxing = 0xC602;
inline constexpr uint16_t synthetic_scroll = 0xC603;
inline constexpr uint16_t synthetic_menu_disabled = 0xC604;
inline constexpr uint16_t synthetic_collisions_disabled = 0xC605;
inline constexpr uint16_t synthetic_instrument = 0xC606;
inline constexpr uint16_t synthetic_status_bar_hidden = 0xC607;
inline constexpr uint16_t synthetic_refresh = 0xC608;
inline constexpr uint16_t synthetic_play_state = 0xC609;
inline constexpr uint16_t synthetic_inventory_pages = 0xC60A;  // 3 bytes: 1, 1, 0 on the item page
inline constexpr uint16_t synthetic_inventory_cursor = 0xC60D;
inline constexpr uint16_t synthetic_icon_alternative = 0xC60E;
inline constexpr uint16_t synthetic_extra_seeds = 0xC60F;
inline constexpr uint16_t synthetic_extra_second = 0xC610;
inline constexpr uint16_t synthetic_rupees = 0xC618;        // 16-bit BCD
inline constexpr uint16_t synthetic_inventory = 0xC620;     // B, A, storage 0..15
inline constexpr uint16_t synthetic_variants = 0xC632;      // 3 bytes
inline constexpr uint16_t synthetic_obtained = 0xC638;      // 16 bytes, one bit per treasure
inline constexpr uint16_t synthetic_global_flags = 0xC648;  // 16 bytes; flag 0 is the intro's
inline constexpr uint16_t synthetic_gates = 0xC660;         // item-button gates 1..14
inline constexpr uint16_t synthetic_item_objects = 0xC670;  // 5 x 4 bytes: in use, kind, buttons, state
inline constexpr uint16_t synthetic_call_log = 0xC690;      // count, then (A, C, type) per call, 16 at most
inline constexpr uint16_t synthetic_level_page = 0xC600;    // item levels and counts at C6D0-C6DF
inline constexpr uint16_t synthetic_ammo = 0xC6E0;          // a BCD count for "ammo"
inline constexpr uint16_t synthetic_hook_mode = 0xC6F0;
inline constexpr uint8_t synthetic_damage_offset = 0x25, synthetic_health_offset = 0x2A;  // in an object's page
// ROM tables: rupee values in bank 0 (0, 1, 10, 100 rupees), the treasure table in bank 5 (treasure 1 mode 0,
// 2 mode 1, 3 mode 4; identifiers "TREASURE_1".."TREASURE_3"); sounds 1 and 2 and flags 0..7 are named.
inline constexpr uint16_t synthetic_rupee_table = 0x3F00;
inline constexpr uint16_t synthetic_treasure_table = 0x4000;
inline constexpr uint32_t synthetic_aid_bank = 5;
// Constants: play value 1, inventory menu 3, item limit 0x40, biggoron 0x30, variant items 0x19 (satchel),
// 0x0F (shooter), 0x25 (harp), first seed treasure 0x20 (tunes from 0x25).
inline constexpr uint8_t synthetic_play_value = 1, synthetic_inventory_menu = 3;

void synthetic_add_aids(SyntheticGame &game, uint32_t exception_bank = 2);
[[nodiscard]] bool synthetic_place_aid_tables(TestRom &rom);

}  // namespace kestrin::test
