// Per-game compat profiles and tables.
//
// The program knows five games, each with one static, read-only `kestrin_compat`: the features it can honour,
// its world-map sizes, the rule sets the view, ghosts and transitions follow, the bank of its composed
// language, and two constant tables: the guest table set (addresses in the running game) and the data tables
// (locations in the ROM image). A profile is found once from the ROM's identity; every feature asks its flag
// here. Every accessor answers 0 (or none) for no profile, so a game without one has every feature off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/data_tables.h"

struct kestrin_rom_identity;

// Guest address: the Game Boy address in the high 16 bits and a bank in the low 16 bits, of which only the
// low byte counts (the ROM bank for 4000-7FFF, the WRAM bank for D000-DFFF, else 0). Bank 0xFF marks an entry
// the game lacks; the absent form is exactly bank 0xFF with address 0.
inline constexpr uint32_t kestrin_guest_absent = 0x000000FFu;

constexpr uint32_t kestrin_guest_address(uint16_t address, uint8_t bank) {
  return static_cast<uint32_t>(address) << 16 | bank;
}
constexpr uint16_t kestrin_guest_address_of(uint32_t guest_address) {
  return static_cast<uint16_t>(guest_address >> 16);
}
constexpr uint8_t kestrin_guest_bank_of(uint32_t guest_address) { return static_cast<uint8_t>(guest_address & 0xFF); }
constexpr bool kestrin_guest_present(uint32_t guest_address) { return kestrin_guest_bank_of(guest_address) != 0xFF; }

// A range of game memory between two guest addresses: [start, end). For a stack, end is the SP of the empty
// stack. Absent when either bound is absent.
struct kestrin_guest_range {
  uint32_t start = kestrin_guest_absent;
  uint32_t end = kestrin_guest_absent;
};

// A range given by its first byte and its length in bytes: [start, start + length). Absent when start is.
struct kestrin_guest_span {
  uint32_t start = kestrin_guest_absent;
  uint16_t length = 0;
};

inline constexpr size_t kestrin_item_code_count = 19;
inline constexpr size_t kestrin_item_name_count = 96;
inline constexpr size_t kestrin_treasure_name_count = 128;
inline constexpr size_t kestrin_sound_name_count = 256;
inline constexpr size_t kestrin_flag_name_count = 128;
inline constexpr size_t kestrin_ring_name_count = 64;

inline constexpr int kestrin_guest_stack_count = 5;  // the main stack, then threads 0..3
inline constexpr int kestrin_guest_thread_count = 4;

// The running game's constants, one static instance per profile, every instance of this one layout. Fields
// left out of an instance keep their absent defaults. Groups in order: code points (hook sites), game
// variables, memory ranges, small constants, ROM data locations; features append groups of their own, each in
// that inner order.
struct kestrin_guest_table_set {
  // Code points: the eleven built-in hook sites of the guest, then routines features hook.
  uint32_t transition_routine = kestrin_guest_absent;  // the screen-transition routine
  uint32_t room_load_routine = kestrin_guest_absent;
  uint32_t interaction_slot_routine = kestrin_guest_absent;  // returns Z set when a slot was taken (H = slot)
  uint32_t enemy_slot_routine = kestrin_guest_absent;
  uint32_t part_slot_routine = kestrin_guest_absent;
  uint32_t warp_routine = kestrin_guest_absent;
  uint32_t text_routine = kestrin_guest_absent;      // B, C = the text's identifier at entry
  uint32_t treasure_routine = kestrin_guest_absent;  // A = treasure, C = parameter at entry
  uint32_t menu_routine = kestrin_guest_absent;      // A = menu at entry
  uint32_t save_routine = kestrin_guest_absent;
  uint32_t joypad_routine = kestrin_guest_absent;
  uint32_t file_routine = kestrin_guest_absent;  // C = the file operation at entry

  // Game variables (bytes unless noted).
  uint32_t active_group = kestrin_guest_absent;
  uint32_t active_room = kestrin_guest_absent;
  uint32_t transition_state = kestrin_guest_absent;      // 3 while a transition is decided
  uint32_t scroll_mode = kestrin_guest_absent;           // 4 in a transition
  uint32_t transition_direction = kestrin_guest_absent;  // low two bits: 0 up, 1 right, 2 down, 3 left
  uint32_t text_choice = kestrin_guest_absent;
  uint32_t keys = kestrin_guest_absent;                // written once per joypad poll
  uint32_t link_position_gate = kestrin_guest_absent;  // 0xFF when Link's position is to be recorded
  uint32_t room_flags = kestrin_guest_absent;          // 4 pages of 256 bytes, one byte per room
  uint32_t global_flags = kestrin_guest_absent;        // bit array of global_flags_size bytes
  uint32_t rupees = kestrin_guest_absent;              // 16-bit BCD
  uint32_t thread_table = kestrin_guest_absent;        // 4 entries of 8 bytes; the saved SP at +2
  uint32_t dump_buffer = kestrin_guest_absent;         // a WRAM buffer of dump_buffer_length bytes
  uint32_t dump_buffer_fill = kestrin_guest_absent;    // HRAM byte: bytes of dump_buffer in use

  // Memory ranges.
  kestrin_guest_span flag_ranges[2] = {};                      // writes in either are game flags
  kestrin_guest_range stacks[kestrin_guest_stack_count] = {};  // ascending inside C000-CFFF
  kestrin_guest_range dump_hram_ignored = {};                  // HRAM whose contents do not matter
  kestrin_guest_range dump_wram_ignored = {};                  // WRAM (C000-CFFF) whose contents do not matter

  // Small constants; 0 means none.
  uint16_t global_flags_size = 0;   // bytes
  uint16_t dump_buffer_length = 0;  // bytes

  // ROM data locations, as guest addresses with the ROM bank.
  uint32_t font = kestrin_guest_absent;  // 4096 bytes of glyphs

  // ---- Game-routine calls, the inventory and its item buttons, cheats.
  // Code points. The call-site routine CALLs the call-hook routine exactly once in its first 126 bytes; the
  // return of that CALL is where requested routines start and inventory operations are written. The call
  // routines, the call site, the call hook and the subtract routine lie in bank 0.
  uint32_t call_site_routine = kestrin_guest_absent;
  uint32_t call_hook_routine = kestrin_guest_absent;
  uint32_t give_treasure_routine = kestrin_guest_absent;  // A = treasure, C = its parameter
  uint32_t lose_treasure_routine = kestrin_guest_absent;  // A = treasure
  uint32_t pay_routine = kestrin_guest_absent;            // A = rupee value id; CALLs the subtract routine
  uint32_t play_sound_routine = kestrin_guest_absent;     // A = sound
  uint32_t set_flag_routine = kestrin_guest_absent;       // A = global flag
  uint32_t unset_flag_routine = kestrin_guest_absent;     // A = global flag
  uint32_t subtract_routine = kestrin_guest_absent;       // lowers the 16-bit BCD at HL by rupee value A
  uint32_t inventory_change_routine = kestrin_guest_absent;
  uint32_t item_use_routines[2] = {kestrin_guest_absent, kestrin_guest_absent};  // two steps of an item's use
  uint32_t damage_routine = kestrin_guest_absent;          // takes the damage of an object's damage variable
  uint32_t ammo_routine = kestrin_guest_absent;            // lowers a BCD count at HL by one
  uint32_t ammo_exception_routine = kestrin_guest_absent;  // CALLs the ammo routine for a use that must count

  // Game variables (bytes unless noted).
  uint32_t damage = kestrin_guest_absent;  // Link's damage variable; its high byte is the page of Link's object
  uint32_t item_b = kestrin_guest_absent;  // item on B; A's and the 16 storage slots follow it in the game
  uint32_t item_a = kestrin_guest_absent;
  uint32_t item_storage = kestrin_guest_absent;  // 16 bytes
  uint32_t item_variants[3] = {kestrin_guest_absent, kestrin_guest_absent,
                               kestrin_guest_absent};  // satchel's seed, shooter's seed, harp's tune
  uint32_t obtained_treasures = kestrin_guest_absent;  // bit array: treasure t at bit t & 7 of byte t >> 3
  uint32_t game_state = kestrin_guest_absent;          // 2 in play
  uint32_t play_state = kestrin_guest_absent;
  uint32_t menu_state = kestrin_guest_absent;  // the open menu, 0 for none
  uint32_t text_state = kestrin_guest_absent;  // not 0 while a text is shown
  uint32_t death_state = kestrin_guest_absent;
  uint32_t simulated_input = kestrin_guest_absent;  // only bit 1 may be set for play
  uint32_t boxing = kestrin_guest_absent;           // Seasons only
  uint32_t scroll_state = kestrin_guest_absent;
  uint32_t menu_disabled = kestrin_guest_absent;
  uint32_t collisions_disabled = kestrin_guest_absent;
  uint32_t instrument = kestrin_guest_absent;
  uint32_t status_bar_hidden = kestrin_guest_absent;
  uint32_t inventory_refresh = kestrin_guest_absent;  // bit 0 makes the game redraw its item buttons
  // The five item object slots (their first byte, the in-use byte); the kind, button bits and state lie at
  // the offsets below.
  uint32_t item_objects[5] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                              kestrin_guest_absent};
  // Item-button gates 1..14 at indexes 0..13. Gates 10 and 13 are bytes of objects (Link's byte 47, byte 1 of
  // slot 1) and their entries are not read; gate 8 holds the game's button-use bits.
  uint32_t item_button_gates[14] = {
      kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
      kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
      kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};
  // The inventory menu shows its item page when pages 0 and 1 read 1 and page 2 reads 0; the cursor is the
  // storage slot 0..15 it points at.
  uint32_t inventory_pages[3] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};
  uint32_t inventory_cursor = kestrin_guest_absent;
  // The page of item levels and counts: an item's level and a treasure's BCD count lie at (this page's high
  // byte, a low byte from the ROM) in its bank.
  uint32_t item_level_page = kestrin_guest_absent;
  uint32_t item_icon_alternative = kestrin_guest_absent;  // Seasons: 2 picks the record after variant item 2's
  uint32_t item_extra_seeds = kestrin_guest_absent;       // Seasons: bits 0-3 draw the four marks of extra type 2
  uint32_t item_extra_second = kestrin_guest_absent;      // Seasons: bit 0 draws a mark over its item

  // Small constants. Item kinds and treasure ids 0 mean none; item_limit 0 allows no item kind; a bit number,
  // kind or flag that can be 0 uses the value named beside it for none.
  uint8_t item_object_kind_offset = 0;
  uint8_t item_object_buttons_offset = 0;  // bit 0 the A button, bit 1 the B button
  uint8_t item_object_state_offset = 0;
  uint8_t item_limit = 0;         // item kinds must be below it
  uint8_t biggoron_item = 0;      // never moved
  uint8_t variant_items[3] = {};  // the items whose variants item_variants hold
  uint8_t throwable_items[2] = {};
  uint8_t play_value = 0;          // play_state of normal play
  uint8_t play_value_seasons = 0;  // Seasons' second one
  uint8_t scroll_play_value = 0;   // play_state during a scroll
  uint8_t button_bit = 0xFF;       // bit numbers in gate 8; 0xFF none
  uint8_t button_bit_2 = 0xFF;
  uint8_t inventory_menu = 0;  // menu_state of the inventory menu (0: none)
  uint8_t object_kind = 0;     // object kinds compared with gate 13
  uint8_t object_kind_ages = 0;
  uint8_t minigame_kind_ages = 0;  // kinds of the minigame object (part 1, second byte); 0 none
  uint8_t minigame_kind_seasons = 0;
  uint8_t first_seed_treasure = 0;      // five seed treasures from here
  uint8_t second_variant_treasure = 0;  // three tunes from here, when it is first_seed_treasure + 5
  uint16_t intro_flag = 0xFFFF;         // the global flag set once the intro is done; 0xFFFF none
  uint8_t treasure_count = 0;           // entries of the treasure table (ids below 128 are read)
  uint8_t treasure_limit = 0;           // counted treasures of the item icons must be below it
  uint8_t treasure_parameter_count = 0;
  uint8_t rupee_value_count = 0;
  uint8_t mode9_limit = 0;  // parameters of a mode-9 treasure must be below it

  // ROM data locations.
  uint32_t treasure_table = kestrin_guest_absent;            // 3 bytes per treasure; mode = byte 1 & 15
  uint32_t treasure_parameter_table = kestrin_guest_absent;  // 4 bytes per treasure
  // The parameter lists' bank with the address where the last list ends.
  uint32_t treasure_parameter_lists_end = kestrin_guest_absent;
  uint32_t rupee_value_table = kestrin_guest_absent;    // 16-bit BCD words
  uint32_t item_icon_table = kestrin_guest_absent;      // 3-byte records, ended by one of kind 0
  uint32_t item_graphics_table = kestrin_guest_absent;  // 16-bit pointers to 7-byte graphics records
  uint32_t item_tiles = kestrin_guest_absent;           // the item sprites' tile base in their tile bank

  // ---- Names (the released games only; the fan games' instances hold none). Texts are shared static
  // strings; an array is none when absent and holds "" at an unused index.
  const char *item_codes[kestrin_item_code_count] = {};  // four-letter item codes ("SHIE", "BOMB", ...)
  const std::array<const char *, kestrin_item_name_count> *item_names = nullptr;          // display names
  const std::array<const char *, kestrin_treasure_name_count> *treasure_names = nullptr;  // identifiers
  const std::array<const char *, kestrin_sound_name_count> *sound_names = nullptr;        // music, sound effects
  const std::array<const char *, kestrin_flag_name_count> *flag_names = nullptr;          // global flags

  // The picture: what the view's frame check and status bar read of the game's own video bookkeeping.
  uint32_t lcd_byte = kestrin_guest_absent;        // HRAM: the game's LCD interrupt mode (0/1 scroll, 5/6 ...)
  uint32_t bar_tiles = kestrin_guest_absent;       // 64 bytes: the status bar's tile numbers, two rows of 32
  uint32_t bar_attributes = kestrin_guest_absent;  // 64 bytes: their attributes, same layout
  uint32_t lcdc_copy = kestrin_guest_absent;       // the game's copy of LCDC, written out at vblank

  // Transition policy, swim hold and the continuous line (guest/guest_transaction.h). The guest hands the
  // policy inputs to the policy and compares a few of them; those without a role of their own in the guest are
  // named by their number, with what the game keeps there. Bytes unless noted. Input 1 is game_state, input 3
  // text_state; the simulated input is simulated_input.
  uint32_t mermaid_stroke_routine = kestrin_guest_absent;   // masks the newly pressed keys with F0 (optional)
  uint32_t flippers_stroke_routine = kestrin_guest_absent;  // masks the newly pressed keys with 01
  uint32_t edge_routine = kestrin_guest_absent;             // tests Link's pixel against the screen edges
  uint32_t large_room = kestrin_guest_absent;
  uint32_t play_submode = kestrin_guest_absent;         // input 2: 0 a room loads, 1 normal, 2+ a cutscene
  uint32_t link_flags = kestrin_guest_absent;           // input 4: area flags (0x40 water, 0x20 out of play)
  uint32_t transition_substate = kestrin_guest_absent;  // input 5: the scroll axis (1 vertical, 2 across)
  uint32_t policy_input_6 = kestrin_guest_absent;       // the scroll phase
  uint32_t speed = kestrin_guest_absent;                // the scroll step in pixels a frame (signed)
  uint32_t policy_input_7 = kestrin_guest_absent;       // scroll steps left
  uint32_t policy_input_8 = kestrin_guest_absent;       // the control lock
  uint32_t link_slot_page = kestrin_guest_absent;       // input 9: 0xD0 while the player controls Link
  uint32_t policy_input_10 = kestrin_guest_absent;      // Link's object id
  uint32_t policy_input_11 = kestrin_guest_absent;      // Link's flags: bit 7 while he takes part
  uint32_t link_mode = kestrin_guest_absent;            // input 12: 16 on foot, 11 and 12 swimming
  uint32_t policy_input_13 = kestrin_guest_absent;      // Link holds something
  uint32_t swim_mode = kestrin_guest_absent;            // input 14: non-zero while swimming
  uint32_t policy_input_15 = kestrin_guest_absent;      // 15..21: Link busy; 22: Link blocked
  uint32_t policy_input_16 = kestrin_guest_absent;
  uint32_t policy_input_17 = kestrin_guest_absent;
  uint32_t policy_input_18 = kestrin_guest_absent;
  uint32_t policy_input_19 = kestrin_guest_absent;
  uint32_t policy_input_20 = kestrin_guest_absent;
  uint32_t policy_input_21 = kestrin_guest_absent;
  uint32_t policy_input_22 = kestrin_guest_absent;
  uint32_t policy_input_23 = kestrin_guest_absent;  // 16-bit: Link blocked while non-zero
  uint32_t policy_input_24 = kestrin_guest_absent;  // five bytes: object slots that take the controls
  uint32_t policy_input_25 = kestrin_guest_absent;  // 25..27: Link's timers
  uint32_t policy_input_26 = kestrin_guest_absent;
  uint32_t policy_input_27 = kestrin_guest_absent;
  uint32_t view_x = kestrin_guest_absent;  // 16-bit: the game's camera across
  uint32_t view_y = kestrin_guest_absent;  // 16-bit: the game's camera down
  uint32_t policy_input_28 = kestrin_guest_absent;
  uint32_t policy_input_29 = kestrin_guest_absent;
  uint32_t room_tiles = kestrin_guest_absent;       // 176 bytes: the tile layout set up for the transition
  uint32_t room_tiles_b = kestrin_guest_absent;     // 176 bytes: its collision grid
  uint32_t policy_input_30 = kestrin_guest_absent;  // the collision set
  uint32_t policy_input_31 = kestrin_guest_absent;  // whether shape E tiles are passable
  uint32_t steering = kestrin_guest_absent;         // input 32: the held direction as an angle, 0xFF none
  uint32_t swim_variables[4] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                                kestrin_guest_absent};  // stroke maximum, timer, period, counter (D0xx)
  uint32_t held_keys = kestrin_guest_absent;
  uint32_t pressed_keys = kestrin_guest_absent;     // the keys newly pressed this frame
  uint32_t policy_input_35 = kestrin_guest_absent;  // the game's frame counter
  uint32_t policy_input_36 = kestrin_guest_absent;  // the screen lock
  uint32_t policy_input_37 = kestrin_guest_absent;  // transitions disabled
  uint32_t policy_input_38 = kestrin_guest_absent;  // swimming blocked
  uint32_t bound_x = kestrin_guest_absent;          // input 39: the room's right edge limit in pixels
  uint32_t bound_y = kestrin_guest_absent;          // input 40: the room's bottom edge limit in pixels
  uint32_t policy_input_41 = kestrin_guest_absent;  // the tile under Link
  uint32_t policy_input_42 = kestrin_guest_absent;  // the tileset
  uint32_t policy_input_43 = kestrin_guest_absent;  // the layout group
  uint32_t policy_input_44 = kestrin_guest_absent;  // the loaded tileset
  uint32_t policy_input_45 = kestrin_guest_absent;
  uint32_t policy_input_46 = kestrin_guest_absent;  // three bytes
  uint32_t policy_input_47 = kestrin_guest_absent;  // the warp's transition: its low nibble names how Link enters
  uint32_t policy_input_48 = kestrin_guest_absent;  // the warp's destination position
  uint32_t policy_input_49 = kestrin_guest_absent;
  uint32_t six_bytes[6] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                           kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};  // inputs 50..55
  uint32_t scroll_variables[3] = {kestrin_guest_absent, kestrin_guest_absent,
                                  kestrin_guest_absent};  // Link's animation counter, frame, extra (D0xx)
  uint32_t scroll_pointer = kestrin_guest_absent;         // 16-bit: Link's animation pointer (D0xx)
  uint32_t scroll_request = kestrin_guest_absent;         // 0x80 asks the game to scroll (C000-CFFF)
  uint32_t sprite_buffer = kestrin_guest_absent;          // 160 bytes: the game's copy of OAM (C000-CFFF)
  uint32_t respawn_point = kestrin_guest_absent;          // two bytes: y, then x (C000-CFFF)
  uint32_t hram_flags = kestrin_guest_absent;             // the dirty-palette bits (FF80-FFFE)
  uint32_t palette_thread_mode = kestrin_guest_absent;
  uint32_t tileset_palette = kestrin_guest_absent;
  uint32_t loaded_tileset_palette = kestrin_guest_absent;
  uint32_t state_modifier = kestrin_guest_absent;       // the season in Seasons
  uint32_t swim_speed_variable = kestrin_guest_absent;  // read when swim_speed_bit is 0xFF
  kestrin_guest_span flags_c = {};                      // a third flag range, handed to the policy
  kestrin_guest_span flags_d = {};                      // a fourth flag range; holds the swim-speed bit
  uint8_t swim_speed_value = 0;                         // swim_speed_variable holds this while Link swims fast
  uint8_t swim_speed_bit = 0xFF;  // bit of flags_d set while Link swims fast; 0xFF: compare the variable
  // The prediction's eight rule bytes (tile, room mask, nibble, rule flag 1; rule flags 2 to 5), handed to the
  // policy as they are. Each byte 0xFF means none: a game whose values are not known names no rule, where 0
  // would name tile 0 and global flag 0.
  uint32_t policy_constant = 0xFFFFFFFF;
  uint16_t policy_constants_16[2] = {0xFFFF, 0xFFFF};
  uint32_t tile_type_table = kestrin_guest_absent;  // ROM: the tile-type table
  uint32_t rom_addresses[4] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                               kestrin_guest_absent};  // ROM: object animations, special rooms, regions,
                                                       // excluded rooms

  // ---- Text aids: language serving, instant text, compact text and the host text box (guest/guest_text_box.h).
  // The text work area lies in WRAM bank 7; per-position arrays hold 16 bytes, one per cell of a line.
  // Code points.
  uint32_t text_lookup_routine = kestrin_guest_absent;     // returns a text's bank in A and its address in HL
  uint32_t text_wait_routine = kestrin_guest_absent;       // waits for A or B among the newly pressed keys
  uint32_t text_loop_routine = kestrin_guest_absent;       // the reveal loop: bit 0 of the byte at the loop variable
  uint32_t text_line_routine = kestrin_guest_absent;       // draws one line of a text box
  uint32_t text_character_routine = kestrin_guest_absent;  // A = code: draws its glyph at BC, its bytes at DE
  uint32_t text_cursor_routine = kestrin_guest_absent;     // places the cursor after a line's text
  uint32_t text_reveal_routine = kestrin_guest_absent;     // shows the next position of a line
  uint32_t text_copy_routine = kestrin_guest_absent;       // copies a line's tiles with the LCD off (A = 0 or 2)
  uint32_t text_request_routine = kestrin_guest_absent;    // queues a video memory copy (request at the word at SP)
  // Game variables (bytes unless noted).
  uint32_t text_group = kestrin_guest_absent;  // the text looked up: its group and index
  uint32_t text_index = kestrin_guest_absent;
  uint32_t text_bank = kestrin_guest_absent;           // the ROM bank the text is read from
  uint32_t text_address = kestrin_guest_absent;        // 16-bit: the text's address in that bank
  uint32_t text_joypad = kestrin_guest_absent;         // the keys newly pressed, as the text routines test them
  uint32_t text_loop_variable = kestrin_guest_absent;  // the pointer's low byte the reveal loop loads
  uint32_t text_box_flag = kestrin_guest_absent;       // bank 0: 0 a plain box, 1 a box with a tile list
  uint32_t text_delay_counter = kestrin_guest_absent;  // frames spent on the position being revealed
  uint32_t text_tiles = kestrin_guest_absent;          // 512 bytes: the line's 16 composed tile columns
  // 80 bytes: five per-position arrays, in this order: reveal boundary (bit 7: composed), tile map attribute,
  // delay, style and voice. The character routine writes a position's bytes at DE, DE + 16, ... DE + 64.
  uint32_t text_positions = kestrin_guest_absent;
  uint32_t text_characters = kestrin_guest_absent;  // per position: the character code drawn there
  uint32_t text_reveal_position = kestrin_guest_absent;
  uint32_t text_first_tile = kestrin_guest_absent;      // 0x40 the first line, 0x60 the second
  uint32_t text_map_base = kestrin_guest_absent;        // the box's first tile map column
  uint32_t text_routine_state = kestrin_guest_absent;   // the text routine's state
  uint32_t text_map_tiles = kestrin_guest_absent;       // 128 bytes: rows of 32 (line 1 upper, lower, line 2 ...)
  uint32_t text_map_attributes = kestrin_guest_absent;  // 128 bytes, the same rows
  uint32_t text_tile_list = kestrin_guest_absent;       // 8 bytes: tile numbers + 1, ended by 0
  uint32_t text_kept = kestrin_guest_absent;            // 24 bytes: characters read from here keep their cells
  // ROM data locations of the game's texts and pictures, read by the languages (engine/language/language_rom.h).
  // The texts point holds three bytes, the texts table's address (low, high) and bank; the second and third
  // points hold the bank and address (low, high) of the first and second bank bases, which a text's 16-bit
  // pointer is added to; groups below the split group take the first base. The graphics header point is the
  // table of 16-bit pointers to the game's graphics headers, in the same bank.
  uint32_t text_table_point = kestrin_guest_absent;
  uint32_t text_second_point = kestrin_guest_absent;
  uint32_t text_third_point = kestrin_guest_absent;
  uint32_t graphics_header_point = kestrin_guest_absent;
  uint8_t text_split_group = 0;  // 0 none

  // ---- The camera's observation: where a room lies in a dungeon and the game's screen offsets. The sub-state
  // is play_state, the held buttons held_keys and the game's camera view_x and view_y.
  uint32_t dungeon_index = kestrin_guest_absent;     // 255 outside a dungeon
  uint32_t dungeon_floor = kestrin_guest_absent;     // the floor shown; its low two bits index the layout
  uint32_t dungeon_position = kestrin_guest_absent;  // Link's place on the floor's map: row << 3 | column
  uint32_t dungeon_layout = kestrin_guest_absent;    // WRAM bank 2: 4 floors of 64 bytes, one room a byte
  uint32_t screen_offset_x = kestrin_guest_absent;   // added to the camera for the hardware scroll
  uint32_t screen_offset_y = kestrin_guest_absent;

  // ---- Objects, sprites and animation (world/objects, sprites, animation, object_sprites, object_animation).
  // Reused: the per-frame routine is transition_routine, the slot routines the built-in ones, the shadow OAM
  // sprite_buffer, the camera bytes the low bytes of view_x and view_y, the frame counter policy_input_35, the
  // effect-suppression byte (bit 5) link_flags, the room layout room_tiles (256 bytes read).
  // Code points.
  uint32_t late_capture_routine = kestrin_guest_absent;   // its return ends the late capture of identity bytes
  uint32_t placing_begin_routine = kestrin_guest_absent;  // the random placement of objects begins
  uint32_t placing_end_routine = kestrin_guest_absent;    // ... ends
  uint32_t object_draw_routine = kestrin_guest_absent;    // HL points at the object's address, low byte first
  uint32_t shadow_draw_routine = kestrin_guest_absent;    // draws the shadow list at the fill position
  // Game variables (bytes unless noted).
  uint32_t oam_fill = kestrin_guest_absent;           // OAM entries written so far, times 4
  uint32_t shadow_queue = kestrin_guest_absent;       // grows by 4 for each shadow an object's drawing queues
  uint32_t player_y_offset = kestrin_guest_absent;    // added to the player's y when drawn (Ages)
  uint32_t draw_flags = kestrin_guest_absent;         // bit 2: of class 0 slots 0..5 only the player is drawn
  uint32_t killed_enemies = kestrin_guest_absent;     // 16 bytes: 8 (room, killed-enemies mask) pairs
  uint32_t water_effect = kestrin_guest_absent;       // 16-bit: the water list's address
  uint32_t grass_frame = kestrin_guest_absent;        // added to the grass list's address
  uint32_t animation_index = kestrin_guest_absent;    // 0xFF: the room has no tile animation
  uint32_t animation_flags = kestrin_guest_absent;    // bits 0-3 streams on, 6 copied, 7 advance all
  uint32_t animation_streams = kestrin_guest_absent;  // 12 bytes: counter, pointer (16-bit) per stream
  uint32_t animation_queue = kestrin_guest_absent;    // 32 bytes, a ring of image indices
  uint32_t animation_head = kestrin_guest_absent;
  uint32_t animation_tail = kestrin_guest_absent;
  // Small constants: tile ranges of the room layout bytes under an object's feet, the pose bank base.
  uint8_t grass_tiles[3] = {1, 0, 0};  // lower bound, upper bound in group 0, upper bound elsewhere (none)
  uint8_t water_tiles[2] = {1, 0};     // lower and upper bound (none)
  uint8_t pose_bank_base = 0;
  // ROM data locations.
  uint32_t effect_sprites = kestrin_guest_absent;     // the shadow list; its bank holds the grass and water lists
  uint32_t grass_sprites = kestrin_guest_absent;      // the grass lists' base address (in the effects' bank)
  uint32_t animation_scripts = kestrin_guest_absent;  // only its bank counts: the stream scripts' bank
  uint32_t animation_images = kestrin_guest_absent;   // 6-byte image entries
  // Per class 1..3: the animation table (its bank holds both tables), then the pose table.
  uint32_t object_animations[6] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                                   kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};

  // ---- Ghost keys, read trace and ROM room scans (world/ghost_keys.h). Reused: the group, room, season
  // (state_modifier), the room layout (room_tiles, 256 bytes excluded from the read list), the direction byte,
  // the global and room flags with their lengths (flag_ranges), the stacks, and the policy's inputs that hold
  // key variables (the three bytes of policy_input_46, policy_input_45, _47, _48, _49, six_bytes, flags_c,
  // flags_d, policy_input_30, policy_input_43, link_flags, scroll_mode, link_slot_page).
  // Code points.
  uint32_t traced_routine = kestrin_guest_absent;    // the room load's routine whose reads the trace records
  uint32_t untraced_routine = kestrin_guest_absent;  // a routine called inside it whose reads are not traced
  // Routines inside which object reads are watched; the third gates them all.
  uint32_t watch_routines[5] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                                kestrin_guest_absent};
  // Game variables (bytes unless noted).
  // Bytes kept in a room's key besides the reused ones, in key order: the first three before the season, the
  // next two after it, the last two among the flag-like bytes (see kestrin_ghost_key_ranges).
  uint32_t key_variables[7] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                               kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};
  // Bytes a comparison of keys may leave out, besides the reused ones.
  uint32_t exempt_variables[6] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                                  kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};
  uint32_t exempt_area = kestrin_guest_absent;  // 256 bytes
  kestrin_guest_range exempt_range = {};
  uint32_t coarse_variables[2] = {kestrin_guest_absent, kestrin_guest_absent};   // world-changing bytes
  uint32_t routing_variables[2] = {kestrin_guest_absent, kestrin_guest_absent};  // where a self-routed exit leads
  // What decides whether a ghost may start a transition (world/ghost.h). Reused: game_state, play_submode (the
  // cutscene state), scroll_mode, transition_state, text_state, menu_state, policy_input_37 (transitions
  // disabled) and policy_input_47 (a warp request).
  uint32_t cutscene_trigger = kestrin_guest_absent;   // non-zero: a cutscene is about to start
  uint32_t link_state_forced = kestrin_guest_absent;  // non-zero: Link's state is forced
  uint32_t season_reload = kestrin_guest_absent;      // non-zero: a season change is reloading the room
  // Small constants.
  uint8_t coarse_flags[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // global flags that change the world; 0xFF none
  uint8_t coarse_special_room = 0xFF;  // the one room of group 0 the last coarse flag changes; 0xFF none
  uint8_t coarse_room_flag_mask = 0;   // room-flag bits a coarse comparison ignores
  // The first page of interaction slots the game hands out (the slots' records start lower); 0 none.
  uint8_t interaction_page = 0;
  uint8_t entry_tiles[2] = {1, 0};  // tiles whose look depends on the entry: lower, upper bound (none)
  // ROM data locations.
  uint32_t season_areas = kestrin_guest_absent;       // 256 area bytes, one per room of group 0
  uint32_t self_routed_rooms = kestrin_guest_absent;  // 8 pointers to (room, routine) lists ended by room 0

  // ---- Ghost cores (world/ghost.h). Reused: the per-frame, room-load and slot routines and the objects' and
  // sprites' routines (hooked as the trackers hook them), large_room, room_tiles (176 tile bytes) and
  // room_tiles_b (176 more room bytes), bound_x and bound_y (where a primed Link is placed), policy_input_47
  // (the warp request), _48 (the warp's destination position) and _49, link_slot_page (the page of Link's
  // object), palette_thread_mode (busy while not 0), view_x and view_y (the camera words captured),
  // lcdc_copy (six bytes from there: LCDC, SCY, SCX, WY, WX, LYC), state_modifier (the season).
  // Code points.
  uint32_t season_routine = kestrin_guest_absent;  // Seasons: picks the season of the room being loaded
  // Game variables (bytes unless noted).
  uint32_t objects_disable = kestrin_guest_absent;  // the freeze ORs 0x8E into it, the probe sets bit 2
  uint32_t prime_lock = kestrin_guest_absent;       // 1 while a ghost's transition request stands: no tile warp
  // What decides whether a primed Link is moved to the edge of a small room, as the game decides whether he may
  // cross it: a byte that must be 0 (his knockback), a byte whose bit 7 allows it (jumping down a ledge), and a
  // byte (0x80 when absent) whose bit 7 forbids it (over a hole) and whose other bits allow it.
  uint32_t edge_gates[3] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};
  // The warp request: destination group (| 0x80), room, the byte that starts the warp (3: with a fade-out),
  // and the byte the destination position is copied from (the tile Link stands on). With policy_input_47 and
  // _48 they are the game's warp to the same room of another group.
  uint32_t warp_variables[4] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent};
  // Bytes a capture keeps: one of the room's, the animation group, two more of the room's.
  uint32_t captured_variables[4] = {kestrin_guest_absent, kestrin_guest_absent, kestrin_guest_absent,
                                    kestrin_guest_absent};
  uint32_t area = kestrin_guest_absent;            // the area the season was last chosen for
  uint32_t next_area = kestrin_guest_absent;       // group 0: the area of the room being loaded
  uint32_t palette_buffer = kestrin_guest_absent;  // 64 bytes: the background palettes the game fades from

  // ---- Fade and scene tint (view/view_tint.h). Reused: the group and room, palette_buffer (the palettes the game
  // means to show).
  // Game variables (bytes).
  uint32_t palette_set = kestrin_guest_absent;     // the room's palette set
  uint32_t palette_effect = kestrin_guest_absent;  // 8 while the game fades its palettes toward the buffer
  uint32_t effect_start = kestrin_guest_absent;    // 255 as a palette effect begins
  // ---- The Enhanced view's mode, band and world map (view/view.h). Reused: game_state, the dungeon's
  // variables, Link's object, the game's scroll view_x / view_y and its screen offsets.
  uint32_t tile_animation_routine = kestrin_guest_absent;  // runs once per step of the room's tile animation
  uint32_t view_menu = kestrin_guest_absent;               // the menu shown; 0xFF none
  uint8_t full_menus[4] = {0xFF, 0xFF, 0xFF, 0xFF};        // menus that cover the whole screen; 0xFF none
  // Menus drawn over the room in the window layer: the first eleven also while the display is off.
  uint8_t overlay_menus[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t screen_mode = kestrin_guest_absent;    // 5 and 6: screens drawn apart from the world
  uint32_t fade_variable = kestrin_guest_absent;  // not 0 while the game fades the screen
  uint32_t window_record = kestrin_guest_absent;  // 6 bytes; the sixth is the window's first screen line
  uint32_t shake_counters[2] = {kestrin_guest_absent, kestrin_guest_absent};  // frames of shake left
  uint32_t effect_flags = kestrin_guest_absent;                               // bit 6: the band waves line by line
  uint32_t wave_table = kestrin_guest_absent;                                 // 128 signed bytes of horizontal offsets
  uint32_t wave_phase = kestrin_guest_absent;
  uint32_t isolation = kestrin_guest_absent;        // 2: the room stands alone (the Maku Tree's rules)
  uint32_t sea_level = kestrin_guest_absent;        // not 0: the sea's lower level shows
  uint32_t room_collisions = kestrin_guest_absent;  // 176 bytes: the room's collision map, 16 a row
  // ---- The game's text box in the view (view/view_text_box_framed.h). Reused: text_state, not 0 while a text
  // shows.
  uint32_t text_box_state = kestrin_guest_absent;     // the box is in use while 0 or 1
  uint32_t text_box_position = kestrin_guest_absent;  // 16-bit: map address 0x9800-0x9FFF of the box's first row
  uint32_t text_box_column = kestrin_guest_absent;    // the box's first column is this byte + 1 (modulo 32)
  // The room's copy the wide frame draws back under the box (view/view_text_box.h); lcdc_copy gives the game's
  // LCDC, WY and WX for its render.
  uint32_t room_map_tiles = kestrin_guest_absent;       // 704 bytes: the room's tile numbers, 22 rows of 32
  uint32_t room_map_attributes = kestrin_guest_absent;  // 704 bytes: their attributes, same layout
  // ---- The neighbour cache (view/view_cache.h). Reused: the group and room, room_flags (4 pages), the season
  // (state_modifier) and the killed-enemies list.
  // Game variables (bytes unless noted). A group and a room the game keeps together (the room two bytes): a
  // change of either counts for a cached room only when it concerns that room.
  uint32_t paired_group = kestrin_guest_absent;
  uint32_t paired_room = kestrin_guest_absent;
  uint32_t zero_gated = kestrin_guest_absent;  // its change counts only when its saved value was not 0
  // Small constants.
  uint8_t room_flag_ignored = 0;  // room-flag bits whose change leaves a cached room as it is

  // ---- Edge overlays (view/view_overlays.h). Reused: the shadow OAM sprite_buffer, oam_fill, large_room,
  // scroll_mode, the group and room, the game's camera view_x / view_y, swim_mode (swimming) and link_flags
  // (bit 6: in water), the register copy lcdc_copy.
  // Game variables (bytes).
  uint32_t screen_states[2] = {kestrin_guest_absent, kestrin_guest_absent};    // 1 and 2 while the warp curtain runs
  uint32_t curtain_columns[2] = {kestrin_guest_absent, kestrin_guest_absent};  // its left and right map columns

  // ---- The status bar and the hotbar in the view (view/view_hud.h, view/view_hotbar.h). Reused: bar_tiles,
  // bar_attributes, lcdc_copy (the status bar byte the bar's tiles are drawn with), play_state (below 2 in
  // ordinary play), fade_variable, text_state, inventory_change_routine.
  uint32_t hearts_width = kestrin_guest_absent;  // the hearts' width in pixels where the bar has layout 3
  // Per item 0..31: its short name on the hotbar when it has no icon (up to 4 characters; "" none).
  const std::array<std::array<char, 5>, 32> *item_short_names = nullptr;
  // 16-bit: the item buttons are busy while any of its low 9 bits is set; the hotbar watches the buttons only
  // while they are clear (absent: never busy).
  uint32_t item_busy_bits = kestrin_guest_absent;

  // ---- Dark and hidden rooms (view/view_hidden.h). Reused: room_flags, the group and room.
  uint8_t visited_mask = 0;  // the room-flag bit the game sets once Link has been in the room; 0 none

  // ---- Tile animation of the neighbouring rooms (view/view_tiles.h). Reused: captured_variables[1] (the
  // animation group byte), the animation record's variables, scroll_mode, game_state, tile_animation_routine.
  uint32_t fade_states[2] = {kestrin_guest_absent, kestrin_guest_absent};  // both 0 unless the screen fades

  // ---- Mods (engine/mods/mod_game.h). Reused: the group and room, text_state, global_flags and its size,
  // rupees, obtained_treasures, the rupee values, the treasure, sound and flag names.
  uint32_t seed_byte = kestrin_guest_absent;    // a byte that changes as the game plays; seeds conversations
  uint32_t active_file = kestrin_guest_absent;  // HRAM: the save file in play (0..2)
  uint16_t obtained_treasures_size = 0;         // bytes of the obtained_treasures bit array
  // Treasure ids; 0 none.
  uint8_t rupees_treasure = 0;
  uint8_t heart_refill_treasure = 0;
  uint8_t ring_treasure = 0;
  uint8_t ring_box_treasure = 0;
  uint8_t gasha_seed_treasure = 0;
  uint8_t seed_satchel_treasure = 0;
  uint8_t ember_seeds_treasure = 0;
  // The rings' identifiers by ring id, as the other names (none for the fan games).
  const std::array<const char *, kestrin_ring_name_count> *ring_names = nullptr;
};

// The text at `index` of a name array; none when the array is absent or the index past its end.
template <size_t N>
constexpr const char *kestrin_guest_name(const std::array<const char *, N> *names, size_t index) {
  return names && index < N ? (*names)[index] : nullptr;
}
// Whether a name is there and not empty.
constexpr bool kestrin_guest_named(const char *name) { return name && *name; }

// One game's profile. Flags are 0 or 1; map sizes and offsets are in rooms.
struct kestrin_compat {
  const char *id;
  const char *name;
  uint32_t kind;    // the ROM kind served, 1..5 as in kestrin_rom_identity
  uint32_t family;  // 1 Ages, 2 Seasons: the released game it is built on
  uint32_t continuous_transitions;
  uint32_t item_hotkeys;  // also game-routine calls and the inventory policy
  uint32_t continuous_swim;
  uint32_t zoom_out;
  uint32_t swim_hold;
  uint32_t continuous_diagonal;
  uint32_t predict_collisions;
  uint32_t room_code_replay;
  uint32_t continuous_steps;
  uint32_t continuous_line;
  uint32_t cheats;
  uint32_t compact_text;
  uint32_t host_text_box;
  uint32_t text_size;
  uint32_t text_instant;
  const kestrin_guest_table_set *guest_tables;
  const kestrin_data_tables *data_tables;
  const uint8_t *room_flag_pages;  // 8 bytes: the room-flag page (0..3) of map groups 0..7
  uint8_t map_width, map_height;   // the overworld (group 0)
  uint8_t map_x, map_y;
  uint8_t group1_map_width, group1_map_height;  // 0: group 1 uses the overworld's
  uint8_t group1_map_x, group1_map_y;           // used only where group 1's own size is not 0
  int32_t open_water_rules;
  int32_t maku_tree_rules;
  int32_t maku_isolation_rules;
  int32_t seasons_rules;
  int32_t ages_water_rules;
  int32_t sea_level_rules;
  int32_t forest_scrambler_rules;
  int32_t lost_woods_rules;
  int32_t own_routing_rules;
  int32_t tileset_map_rules;
  int32_t tileset_override_rules;  // 0 none; 1 and 2 are two variants
  int32_t interior_area_rules;
  uint32_t language_bank;  // the ROM bank of the composed language
};

extern const kestrin_guest_table_set kestrin_guest_tables_ages;
extern const kestrin_guest_table_set kestrin_guest_tables_seasons;
extern const kestrin_guest_table_set kestrin_guest_tables_moonrise;
extern const kestrin_guest_table_set kestrin_guest_tables_temple;
extern const kestrin_guest_table_set kestrin_guest_tables_kinomi;
extern const kestrin_data_tables kestrin_tables_ages;
extern const kestrin_data_tables kestrin_tables_seasons;
extern const kestrin_data_tables kestrin_tables_moonrise;
extern const kestrin_data_tables kestrin_tables_temple;
extern const kestrin_data_tables kestrin_tables_kinomi;

// The profile of a known release of kind 1..5 whose family matches; none for no identity, an identity not
// marked known, any other kind (0, the European releases 6 and 7) or a family that does not match.
const kestrin_compat *kestrin_compat_find(const kestrin_rom_identity *identity);

const char *kestrin_compat_id(const kestrin_compat *profile);
const char *kestrin_compat_name(const kestrin_compat *profile);
uint32_t kestrin_compat_family(const kestrin_compat *profile);
uint32_t kestrin_compat_continuous_transitions(const kestrin_compat *profile);
uint32_t kestrin_compat_item_hotkeys(const kestrin_compat *profile);
uint32_t kestrin_compat_continuous_swim(const kestrin_compat *profile);
uint32_t kestrin_compat_zoom_out(const kestrin_compat *profile);
uint32_t kestrin_compat_swim_hold(const kestrin_compat *profile);
uint32_t kestrin_compat_continuous_diagonal(const kestrin_compat *profile);
uint32_t kestrin_compat_continuous_steps(const kestrin_compat *profile);
uint32_t kestrin_compat_continuous_line(const kestrin_compat *profile);
uint32_t kestrin_compat_predict_collisions(const kestrin_compat *profile);
uint32_t kestrin_compat_room_code_replay(const kestrin_compat *profile);
uint32_t kestrin_compat_cheats(const kestrin_compat *profile);
uint32_t kestrin_compat_compact_text(const kestrin_compat *profile);
uint32_t kestrin_compat_host_text_box(const kestrin_compat *profile);
uint32_t kestrin_compat_text_size(const kestrin_compat *profile);
uint32_t kestrin_compat_text_instant(const kestrin_compat *profile);
const kestrin_guest_table_set *kestrin_compat_guest_tables(const kestrin_compat *profile);
const kestrin_data_tables *kestrin_compat_data_tables(const kestrin_compat *profile);
uint32_t kestrin_compat_map_width(const kestrin_compat *profile);
uint32_t kestrin_compat_map_height(const kestrin_compat *profile);
int32_t kestrin_compat_open_water_rules(const kestrin_compat *profile);
int32_t kestrin_compat_maku_tree_rules(const kestrin_compat *profile);
int32_t kestrin_compat_maku_isolation_rules(const kestrin_compat *profile);
int32_t kestrin_compat_seasons_rules(const kestrin_compat *profile);
int32_t kestrin_compat_ages_water_rules(const kestrin_compat *profile);
int32_t kestrin_compat_sea_level_rules(const kestrin_compat *profile);
int32_t kestrin_compat_forest_scrambler_rules(const kestrin_compat *profile);
int32_t kestrin_compat_lost_woods_rules(const kestrin_compat *profile);
int32_t kestrin_compat_own_routing_rules(const kestrin_compat *profile);
int32_t kestrin_compat_tileset_map_rules(const kestrin_compat *profile);
int32_t kestrin_compat_tileset_override_rules(const kestrin_compat *profile);
int32_t kestrin_compat_interior_area_rules(const kestrin_compat *profile);
uint32_t kestrin_compat_language_bank(const kestrin_compat *profile);

// Groups are read modulo 8 (group & 7). The page (0..3) of the room flags that holds the group's rooms; a
// room's flag byte lies at the room-flags address + 256 x page + room.
uint32_t kestrin_compat_room_flag_page(const kestrin_compat *profile, uint32_t group);
// Group 1 with a map of its own answers its size and offset; every other group the overworld's.
uint32_t kestrin_compat_group_map_width(const kestrin_compat *profile, uint32_t group);
uint32_t kestrin_compat_group_map_height(const kestrin_compat *profile, uint32_t group);
uint32_t kestrin_compat_group_map_left(const kestrin_compat *profile, uint32_t group);
uint32_t kestrin_compat_group_map_top(const kestrin_compat *profile, uint32_t group);

#if KESTRIN_TEST_SEAMS
// Test builds only: an identity that is marked known and carries this digest finds `profile` (kept by the
// caller for as long as it is registered), before the released games' rows are looked at. At most 16 at a
// time: 0, or -1 when full, the digest is not 40 characters or the profile is missing.
int kestrin_compat_seam_add(const char *digest, const kestrin_compat *profile);
// Forgets every digest registered with `profile` (its owner calls this before the profile goes away).
void kestrin_compat_seam_remove(const kestrin_compat *profile);
// Forgets every synthetic profile.
void kestrin_compat_seam_clear();
#endif
