// Game-routine calls, cheats, and the readers of the game's own code and tables they stand on.
//
// Calls: the host asks the running game to run one of six of its own routines (give or lose a treasure, pay
// rupees, play a sound, set or clear a global flag). A request is checked against the game's tables in the ROM
// and queued (at most 16); it starts when the game returns from the call-hook routine to its one call site: the
// guest puts the routine's address on the stack in front of the real return address, so that the game's own
// return enters the routine (A = id, C = value, other registers as the game left them) and the routine's
// return goes back to the game's caller. No frame is spent and nothing runs outside the game's instructions.
//
// Cheats: "no-damage", "ammo" and "rupees", each an execution hook at a place in the game's code found by a
// byte pattern near the start of a known routine, where the guest changes one register so that the game's
// next instruction stores the old value. No game memory is written.
//
// Both keep their state in the guest's feature slots (calls, cheats). ROM readers take the image as bytes and
// answer none, 0 or -1 for anything outside it; guest addresses are those of guest/profile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "guest/guest.h"
#include "guest/guest_inventory.h"

// ---- ROM readers

// The guest's core's ROM image; empty without a guest or core.
std::span<const uint8_t> kestrin_guest_rom(kestrin_guest *guest);
// `length` bytes of the ROM at a guest address: bank 0 takes 0000-3FFF (offset = address), any other bank
// 4000-7FFF (offset = bank x 0x4000 + address - 0x4000). None for an absent address, one that does not fit its
// bank, or bytes past the image's end.
const uint8_t *kestrin_guest_rom_at(std::span<const uint8_t> rom, uint32_t guest_address, size_t length);
// A treasure's mode (the low four bits of byte 1 of its 3-byte entry), 0..15; -1 when the id is not below the
// treasure count, the table is absent or the entry lies outside the ROM.
int kestrin_guest_treasure_mode(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom, uint32_t treasure);
// The rupees of a rupee value id: the little-endian word at the rupee value table + 2 x id read as four BCD
// digits; -1 when the id is not below the count, the table is absent, the word lies outside the ROM or a digit
// is over 9.
int32_t kestrin_guest_rupee_amount(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom, uint32_t id);

// ---- Requests

// One request to run a game routine.
struct kestrin_guest_call {
  uint32_t type;    // 0..6, below
  uint8_t id;       // what the routine acts on: treasure, rupee value, sound or flag
  uint8_t value;    // the treasure's parameter (give treasure only; 0 otherwise)
  uint8_t in_menu;  // may run while the inventory menu is open (sound calls)
  uint8_t spare;    // 0
};

enum : uint32_t {
  kestrin_call_refused = 0,  // never allowed
  kestrin_call_give_treasure = 1,
  kestrin_call_lose_treasure = 2,
  kestrin_call_pay = 3,
  kestrin_call_play_sound = 4,
  kestrin_call_set_flag = 5,
  kestrin_call_unset_flag = 6,
};

// 1 when the game's tables allow the request, else 0 (also for type 0 and types over 6):
// - give treasure: id below 128 and the treasure count, its identifier not empty, the value fitting its mode;
// - lose treasure: id below 128 and the treasure count, its identifier not empty, its mode not 6 or 7;
// - pay: id below the rupee value count; play sound: id not 0 with a sound identifier;
// - set and unset flag: flag below 128 with a flag identifier.
int kestrin_guest_call_allowed(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom,
                               const kestrin_guest_call *call);

// ---- Calls

// Event types of the calls and cheats.
enum : uint32_t {
  kestrin_guest_event_call_point = 39,  // entry of the call-hook routine
  kestrin_guest_event_no_damage = 44,   // the cheats' hook points, in cheat order
  kestrin_guest_event_ammo = 45,
  kestrin_guest_event_rupees = 46,
};
inline constexpr uint32_t kestrin_guest_max_calls = 16;

// The return address of the one CALL to the call-hook routine in the first 126 bytes of the call-site routine
// (both in bank 0, the ROM holding the call site's 128 bytes, which end at 0x4000 at most); 0 when there is
// not exactly one.
uint16_t kestrin_guest_find_call_site(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom);
// Arms the calls: the six routines, the call site and the call hook in bank 0, the call site found (and the
// same as any found before), a hook on the call-hook routine (event 39). 0, also when already armed; -1 without
// a guest, without the profile's item_hotkeys flag, or when any of that fails.
int kestrin_guest_arm_calls(kestrin_guest *guest);
// Checks and queues a request; 0 with its sequence number (pending + done before it) when asked. -1 without a
// guest or request, while the calls are not armed, with 16 pending, or when the tables refuse it.
int kestrin_guest_queue_call(kestrin_guest *guest, const kestrin_guest_call *call, uint32_t *sequence);
uint32_t kestrin_guest_calls_pending(const kestrin_guest *guest);
uint32_t kestrin_guest_calls_done(const kestrin_guest *guest);  // calls started; kept over resets
// 1 when nothing in the snapshot refuses, or when the only refusal is an open menu, the request is a sound
// call marked in_menu and the menu is the inventory menu; else 0.
int kestrin_guest_call_may_run(const kestrin_inventory_state *snapshot, const kestrin_guest_call *call);
// The two halves of a run (the calls' guest slot drives them): at the call point the first request may start
// and its stack address is remembered; the step before every instruction starts it at the return the game
// takes at that address.
void kestrin_guest_call_point(kestrin_guest *guest, uint16_t sp);
void kestrin_guest_call_step(kestrin_guest *guest, uint16_t sp, uint8_t opcode);

// Pattern finder. The routine's guest address gives its start in the ROM (below 0x4000 bank 0, whose end is
// 0x4000; from 0x4000 the bank's, which ends at 0x8000). The pattern is compared at each start position from
// there while it lies wholly inside the ROM and the bank: 64 positions, or `positions`. The game address of
// the match when exactly one position matches, else 0 (also for an absent routine, an address from 0x8000 on,
// no ROM or an empty pattern).
uint16_t kestrin_guest_find_in_routine(const uint8_t *rom, size_t rom_length, uint32_t routine, const uint8_t *pattern,
                                       size_t pattern_length);
uint16_t kestrin_guest_find_in_routine_within(const uint8_t *rom, size_t rom_length, uint32_t routine,
                                              const uint8_t *pattern, size_t pattern_length, size_t positions);

// ---- Cheat lists

// Cheats as a bit mask, in this order.
enum : uint32_t {
  kestrin_cheat_no_damage = 1,
  kestrin_cheat_ammo = 2,
  kestrin_cheat_rupees = 4,
  kestrin_cheats_all = 7,
};
inline constexpr uint32_t kestrin_cheat_count = 3;

// "no-damage", "ammo", "rupees" for cheat 0..2; none beyond.
const char *kestrin_cheat_name(uint32_t index);
// Parses a comma-separated list of names. Items that do not begin with `prefix` (none: "") are skipped; after
// the prefix an item must be one of the three names. One trailing comma ends the list. The mask of the names
// recognised is written in any case (when `mask` is given); -1 when a prefixed item was not a name (with the
// empty prefix an empty item counts as such), else 0. No text or an empty one: mask 0 and 0.
int kestrin_cheats_parse(const char *text, const char *prefix, uint32_t *mask);
// The names of the mask's bits in cheat order, each after the prefix, joined by ","; the empty text for no
// bit. Cut at `size` as formatted printing cuts; answers the buffer.
char *kestrin_cheats_format(uint32_t mask, const char *prefix, char *buffer, size_t size);
// A cheat's hook point (cheat bit 1, 2 or 4) in the game's code, or 0 when it cannot be found exactly once in
// the first 64 positions of its routine, the routine lies from 0x8000 on, or a needed entry is absent.
uint16_t kestrin_guest_find_cheat_point(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                        uint32_t cheat);

// ---- Cheats in the running game

struct kestrin_cheat_counts {
  uint32_t no_damage_hits;        // hits that cost no heart
  uint32_t damage_prevented;      // sum of the damage values cleared
  uint32_t ammo_kept;             // seeds, bombs or Bombchus kept
  uint32_t rupee_payments;        // payments that cost nothing
  uint32_t rupees_kept;           // sum
  uint32_t payments_let_through;  // payments of game-routine calls, charged as asked
};

// Switches the cheats of the mask on (the others off). Hooks are installed on a cheat's first switch-on and
// stay. -1 without a guest, for a mask over 7, without the profile's cheats flag (a mask not 0), for "rupees"
// when rupee value 0 is worth rupees, for "ammo" when the exception routine does not CALL the ammo routine
// exactly once, when a hook point is missing or a hook refused (the mask then stays as it was); else 0.
int kestrin_guest_set_cheats(kestrin_guest *guest, uint32_t mask);
uint32_t kestrin_guest_cheats(const kestrin_guest *guest);
// All 0 without a guest.
void kestrin_guest_cheat_counts(const kestrin_guest *guest, kestrin_cheat_counts *counts);
// The work at a cheat's hook point (events 44..46; the cheats' guest slot runs it).
void kestrin_guest_cheat_point(kestrin_guest *guest, uint32_t event);
