// The guest's side of continuous room transitions, and the swim hold and continuous line aids (the inventory
// and its item buttons are guest/guest_inventory.h).
//
// Transition policy. A policy installed on a guest is asked at the entry (event 1) and return (event 27) of
// the game's transition routine and at vblank. Each time the guest fills a kestrin_transition_snapshot from
// game memory, zeroes a kestrin_transition_action, calls policy(owner, snapshot, action) and applies the
// answer: Link's position (1/256 pixel), facing, sprites and swim stroke, the game's scroll step, animation,
// transition request and respawn point. Every write is made only when its table entry is present and lies
// in its area (WRAM bank 0 C000-CFFF, Link's page D000-D0FF of WRAM bank 1, or HRAM) and only in the game
// states the guest finds safe; a write that cannot be made is skipped and the rest goes on. Vblank calls
// outside transition states 3 and 4 are skipped and counted; the next call receives the count.
//
// Swim hold and the continuous line hook single instructions found by byte patterns inside the game's own
// routines and change register A there: swim hold adds the held keys to the newly pressed ones where the game
// tests for a stroke; the line moves the game's screen-edge thresholds to the room's real edge.
//
// Everything runs on the guest's thread inside kestrin_core_run_frame; pointers in a snapshot are valid only
// during the policy call. Getters answer 0 for no guest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guest/guest.h"
#include "guest/profile.h"

struct kestrin_guest;

// What the guest reads for the policy; zeroed, then filled before each call. A byte of a game variable is
// 0 when unreadable. Each field is noted with what the game keeps there.
struct kestrin_transition_snapshot {
  uint32_t family;  // 1 Ages, 2 Seasons
  uint8_t group;
  uint8_t large_room;
  uint8_t play_mode;            // the game state: 2 while playing
  uint8_t play_submode;         // 0 a room loads, 1 normal, 2 and up a cutscene
  uint8_t menu_state;           // a text or menu is active
  uint8_t link_flags;           // area flags: 0x40 water without swimming, 0x20 out of play, 0x01 map edge
  uint8_t scroll_mode;          // 1 normal play, 4 or 8 in a transition (8 once the next room is set up)
  uint8_t transition_state;     // 2 none, 3 to 5 a transition, 5 while scrolling
  uint8_t transition_substate;  // the scroll axis: 1 vertical, 2 across
  uint8_t input_6;              // the scroll phase
  uint8_t direction;            // the transition direction & 3: 0 up, 1 right, 2 down, 3 left
  uint8_t speed;                // the scroll step, pixels a frame with the direction's sign
  uint8_t input_7;              // scroll steps left
  uint8_t fine_scroll;          // (SCY along a vertical direction, else SCX) & 7; 0xFF without IO
  uint8_t input_8;              // the control lock
  uint8_t link_slot_page;       // 0xD0 while the player controls Link
  uint8_t input_10;             // Link's object id
  uint8_t link_state;           // Link's object byte 4: 1 in play; 0xFF without work RAM
  uint8_t input_11;             // Link's flags: bit 7 while he takes part
  uint8_t link_mode;            // Link's action: 16 on foot, 11 and 12 swimming
  uint8_t link_animation_counter;  // Link's animation counter
  uint8_t link_animation_frame;    // ... frame
  uint8_t link_animation_extra;    // ... extra
  uint16_t scroll_word;         // ... pointer
  uint8_t input_13;             // Link holds something
  uint8_t swim_mode;            // non-zero while swimming; & 0x4F is 3 in the swim the policy carries
  uint8_t input_15, input_16, input_17, input_18, input_19, input_20, input_21;  // Link busy
  uint8_t input_22;                                                              // Link blocked
  uint8_t input_23_set;                  // 1 when the 16-bit Link-blocked value is non-zero
  uint8_t input_24_set;                  // 1 when any of five object slots that take the controls is in use
  uint8_t input_25, input_26, input_27;  // Link's timers
  uint16_t view_x, view_y;               // the game's camera
  uint16_t link_x, link_y;               // Link's position: pixel in the high byte; 0 without work RAM
  uint8_t input_28, input_29;
  const uint8_t *room_tiles_b;     // 176-byte collision grid set up for the transition (scroll mode 8,
  const uint8_t *room_tiles_a;     // ... and tile layout; not at a vblank call in state 3), else none
  const uint8_t *entered_tiles_b;  // the same two of the room played, at a call from the transition routine
  const uint8_t *entered_tiles_a;  // ... in scroll mode 1 and state 2, else none
  uint8_t input_30;                // the collision set 0..7
  uint8_t table_address_bank;      // the tile-type table: ROM bank (0xFF none)
  uint16_t table_address;          // ... and address
  uint8_t link_speed;              // Link's speed
  uint8_t link_other_flags;        // Link's other flags (bit 6)
  uint8_t input_31;                // shape E passable; 0 without the entry
  uint8_t direction_byte;          // the whole direction byte: bit 7 while the game asks for a transition
  uint8_t link_enabled;            // Link's object byte 0; 0 without work RAM
  uint8_t link_angle;              // 0..31 or 0xFF; 0xFF without work RAM
  uint8_t input_32;                // the held direction as an angle, 0xFF none
  uint8_t link_direction;          // Link's facing
  uint8_t stroke_phase;            // the stroke phase
  uint8_t stroke_maximum;          // the stroke maximum
  uint8_t stroke_timer;            // the stroke timer
  uint8_t stroke_period;           // the stroke period
  uint8_t link_counter;            // the phase counter (Link's object byte 6)
  uint8_t stroke_counter;          // the stroke counter
  uint8_t held_keys, pressed_keys;
  uint8_t swim_sped;              // kestrin_guest_swim_sped
  uint8_t swim_hold;              // swim hold on
  uint8_t ages_water_rules;       // the profile's rule
  uint8_t input_35;               // the game's frame counter
  uint8_t input_36;               // the screen lock
  uint8_t input_37;               // transitions disabled
  uint8_t input_38;               // swimming blocked
  uint8_t simulated_input;        // kestrin_guest_simulated_input
  uint8_t bound_x, bound_y;       // the room's right and bottom edge limits in pixels
  uint8_t room;                   // column in the low four bits, row in the high four
  uint8_t input_41;               // the tile under Link
  uint8_t map_width, map_height;  // the group's map in rooms
  uint8_t map_x, map_y;           // its first column and row
  uint16_t rom_addresses[4][2];   // bank word (0xFF none), then address: object animations, special rooms,
                                  // regions, excluded rooms
  uint8_t palette_thread_mode, tileset_palette, loaded_tileset_palette;
  uint8_t input_42;            // the tileset
  uint8_t input_43;            // the layout group
  uint8_t input_44;            // the loaded tileset; 0xFF without the entry
  uint8_t room_flag;           // the room's byte in the room flags, when the range holds it
  const uint8_t *room_flags;   // the group's 256 room flags, when the range holds them all
  const uint8_t *link_object;  // WRAM bank 1 (4096 bytes); none at a vblank call
  uint8_t state_modifier;      // the season in Seasons
  uint8_t input_45;
  uint8_t input_46[3];  // 0 unless the three bytes can be read
  uint8_t input_47, input_48, input_49;
  const uint8_t *global_flags;                   // the first flag range
  const uint8_t *flags_c;                        // a third flag range
  uint16_t global_flags_length, flags_c_length;  // 0 when the pointer is none
  const uint8_t *room_flags_all;                 // the second flag range: the room flags of every group
  const uint8_t *flags_d;                        // a fourth flag range
  uint16_t room_flags_length, flags_d_length;    // 0 when the pointer is none
  uint8_t six_bytes[6];
  uint8_t six_bytes_read;          // bit i set when six_bytes[i] could be read
  uint8_t room_code_replay;        // the profile's flag
  uint8_t tileset_override_rules;  // the profile's rule
  uint32_t table_constant;         // the table set's policy constants, as they are
  uint16_t table_constants_16[2];
  uint32_t frame;            // the guest's frame number
  uint32_t skipped_vblanks;  // vblank calls skipped since the last call
};

// What the policy answers; zeroed before the call.
struct kestrin_transition_action {
  uint8_t scroll_end;       // set the scroll step (at transition state 5) ...
  uint8_t walk_speed;       // ... to 4, 8, 0xF8 or 0xFC
  int16_t dx, dy;           // Link's move in 1/256 pixel
  uint8_t set_scroll;       // write Link's animation ...
  uint8_t scroll_bytes[3];  // ... counter, frame, extra
  uint16_t scroll_pointer;  // ... and pointer (written only when it lies in 4000-7FFF)
  uint8_t hram_bits;        // palette refresh: bits 2..7 ORed into the HRAM flags byte
  uint8_t edge_mode;        // 0 none, 1 push across the edge, 2 cancel the game's request, 3 start the crossing
  uint8_t edge_direction;   // 0..3
  uint8_t shift_sprites;    // Link was carried: his sprites follow (counted)
  uint8_t set_facing;       // write Link's facing ...
  uint8_t facing;           // ... 0..3
  uint8_t end_check;        // the move needs the end-of-transition test
  uint8_t set_respawn;      // write the respawn point ...
  uint8_t respawn_1;        // ... y
  uint8_t respawn_2;        // ... x
  uint8_t set_swim;         // write the swim stroke:
  uint8_t swim_angle;       // Link's object byte 9
  uint8_t swim_speed;       // Link's object byte 16
  uint8_t swim_1;           // stroke maximum
  uint8_t swim_2;           // stroke timer
  uint8_t swim_3;           // stroke period
  uint8_t swim_53;          // stroke phase (Link's object byte 53)
  uint8_t swim_counter;     // phase counter (Link's object byte 6)
  uint8_t swim_4;           // stroke counter
};

using kestrin_transition_policy_fn = void (*)(void *owner, const kestrin_transition_snapshot *snapshot,
                                              kestrin_transition_action *action);
using kestrin_transition_reset_fn = void (*)(void *owner);

// ---- Transition policy

// Installs the policy (none removes it) with its reset and owner; the reset runs at
// kestrin_guest_reset_execution_state.
void kestrin_guest_set_transition_policy(kestrin_guest *guest, kestrin_transition_policy_fn policy,
                                         kestrin_transition_reset_fn reset, void *owner);
bool kestrin_guest_has_transition_policy(const kestrin_guest *guest);
// Switches: carrying Link while he swims, and the steps after a transition. Answer the 0/1 stored.
int kestrin_guest_set_transition_swim(kestrin_guest *guest, int on);
int kestrin_guest_set_transition_steps(kestrin_guest *guest, int on);
// The transition state the policy last saw, restored from a savestate.
void kestrin_guest_set_transition_last_state(kestrin_guest *guest, uint8_t state);
// Reason 0: from the transition routine; 1: from vblank. The guest calls both itself.
void kestrin_guest_apply_transition_policy(kestrin_guest *guest, int reason);
// At the transition routine's entry: with steps on, right after a scroll (last state 5), in state 2 and
// scroll mode 1, the policy runs here and not again at the routine's return.
void kestrin_guest_apply_transition_entry(kestrin_guest *guest);

uint32_t kestrin_guest_transition_carried(const kestrin_guest *guest);
uint32_t kestrin_guest_transition_end_steps(const kestrin_guest *guest);
uint32_t kestrin_guest_transition_respawns(const kestrin_guest *guest);
uint32_t kestrin_guest_transition_back_forced(const kestrin_guest *guest);
uint32_t kestrin_guest_transition_put_back(const kestrin_guest *guest);
uint32_t kestrin_guest_transition_cross_started(const kestrin_guest *guest);
uint32_t kestrin_guest_transition_swim_steps(const kestrin_guest *guest);
uint32_t kestrin_guest_vblank_policy_skipped(const kestrin_guest *guest);
// Vblank calls that changed the game, by the transition state (& 7) they saw.
void kestrin_guest_vblank_write_counts(const kestrin_guest *guest, uint32_t out[8]);

// Whether Link swims at the raised speed: the table's bit of the fourth flag range, or with bit 0xFF the
// swim-speed variable holding the table's value; 0 when the entries are absent.
bool kestrin_guest_swim_sped(kestrin_guest *guest);

// ---- Swim hold and the continuous line

// Swim hold. Turning it on finds and hooks the game's stroke tests the first time (needs the profile's swim
// hold, the flippers routine and the newly-pressed-keys variable; the mermaid routine is optional): -1 when
// they cannot be found, nothing changed. -1 for no guest; else 0.
int kestrin_guest_set_swim_hold(kestrin_guest *guest, int on);
int kestrin_guest_arm_swim_hold(kestrin_guest *guest);  // the same as turning it on
bool kestrin_guest_swim_hold(const kestrin_guest *guest);
// Strokes added with the mermaid suit and with the flippers; either output may be absent.
void kestrin_guest_swim_strokes(const kestrin_guest *guest, uint32_t *mermaid, uint32_t *flippers);

// What the mermaid suit's stroke test sees: the newly pressed keys (register A), the held keys, the held
// direction as an angle (0xFF none), Link's angle and speed, and the stroke maximum, timer, period and counter.
struct kestrin_stroke_record {
  uint8_t pressed, held, steering, angle, speed, swim_1, swim_2, swim_3, swim_4;
};
// The direction bits (held & 0xF0) to add to the newly pressed keys, or 0.
uint8_t kestrin_guest_mermaid_press(const kestrin_stroke_record *record);
// The A bit (1) to add for the flippers, or 0.
uint8_t kestrin_guest_flippers_press(uint8_t pressed, uint8_t held, uint8_t steering);
// The hook address of a stroke test in the routine: the AND of LD A,(variable); AND mask; 0 when not found
// exactly once or the variable is absent.
uint16_t kestrin_guest_find_stroke_test(const uint8_t *rom, size_t rom_length, uint32_t routine, uint32_t variable,
                                        uint8_t mask);

// The continuous line. Turning it on finds and hooks the game's four edge compares the first time (needs the
// profile's continuous line, the edge routine and both bounds): -1 when they cannot be found. -1 for no
// guest; else 0.
int kestrin_guest_set_transition_line(kestrin_guest *guest, int on);
bool kestrin_guest_transition_line(const kestrin_guest *guest);
// The hook address of the edge compare of direction 0..3 in the edge routine, or 0.
uint16_t kestrin_guest_find_edge_test(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                      uint32_t direction);
// The map's last column and row as the edge routine compares them (0 when not found); either may be absent.
void kestrin_guest_find_map_edges(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                  uint8_t *first, uint8_t *second);
// Held back, still triggered, triggered from beyond the edge, triggered as the game would.
void kestrin_guest_line_counts(const kestrin_guest *guest, uint32_t out[4]);
// The host drives the game's scene walks itself: the guest then reads no simulated input.
void kestrin_guest_set_scene_walks_taken(kestrin_guest *guest, int on);
// The keys the game plays by itself in a scene; 0 when scene walks are taken or the table has no such variable.
uint8_t kestrin_guest_simulated_input(kestrin_guest *guest);
