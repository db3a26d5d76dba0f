// The guest: the program's hold on the running game, and the only way into its memory.
//
// A guest sits on one kestrin_core and its profile's guest table set. Attached, it installs the core's hooks
// and turns what the game CPU does into events: entries and returns of hooked routines, writes to watched
// variables, frame ends. Events go first to the feature bound to their type, then to one sink, then to up to
// four listeners in the order they were added. A passive guest (kestrin_guest_reader) only reads memory.
//
// Contract in short:
// - A guest belongs to its core's thread; every hook and event runs inside kestrin_core_run_frame.
// - Memory views ask the core for the region afresh on every call and never reach outside it; a pointer is
//   valid until the core runs again. Guest addresses are those of guest/profile.h: C000-CFFF (WRAM bank 0),
//   D000-DFFF (WRAM bank n, 0 read as 1, over 7 nothing), FF00-FF7F (IO), FF80-FFFE (HRAM); bank 0xFF absent.
// - Bounded tables: 64 hooks, 16 pending returns, 4 listeners, 4096 journal entries per frame; what does not
//   fit is refused or dropped and counted. Nothing allocates after attach.
// - Records are owned by whoever attached them and freed by kestrin_guest_detach; getters accept none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "guest/profile.h"

struct kestrin_core;
struct kestrin_guest;

// One event, given by pointer; the receiver copies what it keeps. Registers are those of the moment the event
// was raised, pairs high byte first (bc[0] = B). Byte offsets are fixed: H and L are bytes 18 and 19.
struct kestrin_guest_event {
  uint32_t type;
  uint32_t frame;    // the guest's frame number
  uint16_t address;  // hook events: the PC reached; write events: the CPU's PC at the write; vblank: 0
  uint16_t value;    // write events: the address written; else 0
  uint8_t extra;     // write events: the value written; vblank: the vblank type; else 0
  uint8_t a;
  uint8_t bc[2];
  uint8_t de[2];
  uint8_t hl[2];
  uint8_t f;
};

// Event types the guest raises itself; the others (see kestrin_guest_add_hook) belong to their features.
enum : uint32_t {
  kestrin_guest_event_transition = 1,           // entry of the transition routine
  kestrin_guest_event_room_load = 2,            // entry of the room load routine
  kestrin_guest_event_room_loaded = 3,          // its return
  kestrin_guest_event_interaction_slot = 4,     // return of the interaction slot routine with Z set (H = slot)
  kestrin_guest_event_enemy_slot = 5,           // ... of the enemy slot routine
  kestrin_guest_event_part_slot = 6,            // ... of the part slot routine
  kestrin_guest_event_transition_decided = 14,  // extra & 3 = direction
  kestrin_guest_event_warp = 15,                // return of the warp routine
  kestrin_guest_event_text = 16,                // entry of the text routine (B, C = text)
  kestrin_guest_event_text_choice = 17,         // extra = the choice
  kestrin_guest_event_flag = 18,                // value = the flag's address, extra = the value
  kestrin_guest_event_treasure = 19,            // A = treasure, C = parameter
  kestrin_guest_event_menu = 20,                // A = menu
  kestrin_guest_event_save = 21,
  kestrin_guest_event_joypad = 22,             // return of the joypad routine
  kestrin_guest_event_enemy_killed = 23,       // value = the slot byte's address
  kestrin_guest_event_vblank = 24,             // extra = vblank type
  kestrin_guest_event_transition_return = 27,  // return of the transition routine
};
inline constexpr uint32_t kestrin_guest_event_types = 64;  // types are 1..63; 0 means none

// One write to a video register in the current frame.
struct kestrin_guest_journal_entry {
  uint8_t ly;    // LY at the write (0 without the IO region)
  uint8_t mode;  // STAT & 3 at the write (0 without the IO region)
  uint8_t reg;   // the low byte of the register's address
  uint8_t value;
};

inline constexpr int kestrin_guest_max_hooks = 64;
inline constexpr int kestrin_guest_max_returns = 16;
inline constexpr int kestrin_guest_max_listeners = 4;
inline constexpr int kestrin_guest_journal_capacity = 4096;
inline constexpr size_t kestrin_guest_dump_size = 4096 + 127;  // WRAM bank 0, then HRAM
inline constexpr uint64_t kestrin_guest_hash_basis = 0xcbf29ce484222325ull;

using kestrin_guest_event_fn = void (*)(void *user, const kestrin_guest_event *event);
using kestrin_guest_vblank_fn = void (*)(void *user, uint32_t type);
using kestrin_guest_read_trace_fn = void (*)(void *user, uint16_t address, uint16_t sp);

// Creation. Attach answers none without a core, without guest tables in the profile, when memory runs out,
// or unless all eleven built-in hooks (the table set's code points, all present and distinct) were added.
// A game that has not started yet (the boot program still mapped) raises nothing until its CPU first reaches
// the cartridge's entry area 0100-01FF.
kestrin_guest *kestrin_guest_attach(kestrin_core *core, const kestrin_compat *profile);
// A passive guest: the same views, no hooks; none without a core or guest tables.
kestrin_guest *kestrin_guest_reader(kestrin_core *core, const kestrin_compat *profile);
// Removes the core hooks (unless passive), releases the features and frees the guest. None is allowed.
void kestrin_guest_detach(kestrin_guest *guest);
const kestrin_guest_table_set *kestrin_guest_tables(const kestrin_guest *guest);
const kestrin_compat *kestrin_guest_profile(const kestrin_guest *guest);
// The core the guest sits on (none for none); the features read and set registers through it.
kestrin_core *kestrin_guest_core(const kestrin_guest *guest);

// Hooks. Event and return event are event types (1..63), 0 for none. An absent address is accepted and ignored; a
// hook equal in address, bank, event and return event to one present is accepted once. The 65th is refused
// (-1) and counted. A hook at 4000-7FFF fires only while its bank is the ROM bank switched in, one at
// D000-DFFF only in its WRAM bank; elsewhere in any bank. A return event fires when the routine returns to
// the address the CALL pushed with the stack as it was before the CALL.
int kestrin_guest_add_hook(kestrin_guest *guest, uint32_t guest_address, uint32_t event, uint32_t return_event);
// Empties the hook table and the pending returns.
void kestrin_guest_clear_hooks(kestrin_guest *guest);
// Awaits a return as a hook's return event does: `event` fires when the game reaches `address` with SP back at
// `sp`. -1 (counted as dropped) when 16 are pending or for no guest.
int kestrin_guest_await_return(kestrin_guest *guest, uint16_t address, uint16_t sp, uint32_t event);

// Delivery. The sink gets every event first; listeners follow in the order they were added. Adding answers
// -1 for a missing guest or function and when 4 are present. Removing takes out the first listener with the
// same function and user, keeping the order of the rest.
void kestrin_guest_set_event_sink(kestrin_guest *guest, kestrin_guest_event_fn function, void *user);
int kestrin_guest_add_event_listener(kestrin_guest *guest, kestrin_guest_event_fn function, void *user);
void kestrin_guest_remove_event_listener(kestrin_guest *guest, kestrin_guest_event_fn function, void *user);
void kestrin_guest_set_frame(kestrin_guest *guest, uint32_t frame);
uint32_t kestrin_guest_frame(const kestrin_guest *guest);
// Called at every vblank with its type, after the OAM snapshot and Link's position and before the features'
// vblank work and event 24.
void kestrin_guest_set_vblank_hook(kestrin_guest *guest, kestrin_guest_vblank_fn function, void *user);
// The read trace gets (user, address, SP) for the game CPU's reads outside interrupt handlers. The core's read
// hook is installed exactly while a trace function is set; enabling only switches delivery.
void kestrin_guest_set_read_trace(kestrin_guest *guest, kestrin_guest_read_trace_fn function, void *user);
void kestrin_guest_enable_read_trace(kestrin_guest *guest, int on);
// After a savestate load or a restart: interrupt depth 0, started, no pending returns, OAM snapshot invalid,
// Link's position read afresh, then every feature's reset.
void kestrin_guest_reset_execution_state(kestrin_guest *guest);

// Memory views; none when the region is missing or too small, or the argument is out of range.
const uint8_t *kestrin_guest_wram(kestrin_guest *guest, uint32_t bank);     // 4096 bytes, bank 0..7
uint8_t *kestrin_guest_wram_writable(kestrin_guest *guest, uint32_t bank);  // the same, writable
const uint8_t *kestrin_guest_vram(kestrin_guest *guest, uint32_t bank);     // 8192 bytes; bank 0 reaches both
const uint8_t *kestrin_guest_oam(kestrin_guest *guest);           // the last vblank's snapshot while valid, else live
const uint8_t *kestrin_guest_hram(kestrin_guest *guest);          // 127 bytes (FF80-FFFE)
const uint8_t *kestrin_guest_io(kestrin_guest *guest);            // 128 bytes (FF00-FF7F)
const uint8_t *kestrin_guest_bg_palettes(kestrin_guest *guest);   // 64 bytes
const uint8_t *kestrin_guest_obj_palettes(kestrin_guest *guest);  // 64 bytes
// 64 bytes at D000 + slot x 256 + part x 64 in WRAM bank 1; slot 0..15, part 0..3.
uint8_t *kestrin_guest_object(kestrin_guest *guest, uint32_t slot, uint32_t part);
// length bytes wholly inside one area (C000-CFFF, the D000 bank, FF00-FF7F, FF80-FFFE); none for length 0,
// an absent address or a range that leaves its area.
uint8_t *kestrin_guest_ptr(kestrin_guest *guest, uint32_t guest_address, size_t length);
uint8_t kestrin_guest_read8(kestrin_guest *guest, uint32_t guest_address);    // 0 when unmapped
uint16_t kestrin_guest_read16(kestrin_guest *guest, uint32_t guest_address);  // little-endian; 0 when it
                                                                              // would leave its area
// The byte at an address the table set may leave absent: `absent` for an absent address (a variable the game
// does not have), else as kestrin_guest_read8.
uint8_t kestrin_guest_read8_or(kestrin_guest *guest, uint32_t guest_address, uint8_t absent);
uint16_t kestrin_guest_sp(kestrin_guest *guest);
uint16_t kestrin_guest_pc(kestrin_guest *guest);
// The saved SP of thread 0..3 from the thread table; 0 for another thread or without the table.
uint16_t kestrin_guest_thread_sp(kestrin_guest *guest, uint32_t thread);
// Link's position as the screen shows it (object coordinates, pixel in the high byte); false until two
// vblanks have passed since attach or reset. Either output may be absent.
bool kestrin_guest_link_shown(const kestrin_guest *guest, uint16_t *x, uint16_t *y);

// Journal of the current frame's writes to LCDC..WX, VBK, HDMA1-5, BCPD and OCPD, in order.
const kestrin_guest_journal_entry *kestrin_guest_journal(const kestrin_guest *guest, size_t *count);
void kestrin_guest_journal_clear(kestrin_guest *guest);
uint64_t kestrin_guest_journal_dropped(const kestrin_guest *guest);

// FNV-1a 64 of the bytes continued from `start` (a fresh hash starts from kestrin_guest_hash_basis).
uint64_t kestrin_guest_hash(const void *bytes, size_t length, uint64_t start);
// FNV-1a 64 of work RAM without the dead parts of the game's stacks; 0 without work RAM.
uint64_t kestrin_guest_live_wram_hash(kestrin_guest *guest);
// WRAM bank 0 then HRAM (kestrin_guest_dump_size bytes) with every part whose contents do not matter set to
// 0; -1 without work RAM or high RAM.
int kestrin_guest_live_dump(kestrin_guest *guest, uint8_t *out);
// One line: the frame and fresh hashes of the picture, live WRAM, HRAM, the OAM view and VRAM.
void kestrin_guest_write_fingerprint(kestrin_guest *guest, kestrin_core *core, uint32_t frame, FILE *file);

// Counters; 0 for none.
uint32_t kestrin_guest_hook_count(const kestrin_guest *guest);
uint32_t kestrin_guest_hooks_refused(const kestrin_guest *guest);
uint32_t kestrin_guest_keys_polls(const kestrin_guest *guest);
// Returns of the interaction (0), enemy (1) and part (2) slot routines that came back without Z.
uint32_t kestrin_guest_slot_failures(const kestrin_guest *guest, uint32_t routine);
// Returns dropped because 16 were pending, and stale returns discarded; either output may be absent.
void kestrin_guest_dropped_returns(const kestrin_guest *guest, uint32_t *dropped, uint32_t *stale);

// Features (module side). The aids armed on a guest (game-routine calls, inventory, language, cheats, swim,
// compact text, host text box, transitions) each take one slot with their own state. Each of the functions
// may be absent:
// - event: runs before an event of a bound type reaches the sink; answers 0 to drop the event;
// - execute: runs before pending returns and hooks on every instruction while the slot is marked busy;
// - vblank: runs at each vblank in vblank order (text box, compact text, transition);
// - reset: runs at kestrin_guest_reset_execution_state in reset order (calls, compact text, text box,
//   transition, inventory);
// - release: frees the state at detach or when the slot is set again.
enum kestrin_guest_slot : uint32_t {
  kestrin_guest_slot_calls,
  kestrin_guest_slot_inventory,
  kestrin_guest_slot_language,
  kestrin_guest_slot_cheats,
  kestrin_guest_slot_swim,
  kestrin_guest_slot_compact_text,
  kestrin_guest_slot_text_box,
  kestrin_guest_slot_transition,
  kestrin_guest_slot_count,
};

// Where an event was raised, as the event will carry it; the feature reads registers through the core.
struct kestrin_guest_site {
  uint32_t type;
  uint16_t address;
  uint16_t value;
  uint8_t extra;
};

struct kestrin_guest_feature {
  int (*event)(void *state, kestrin_guest *guest, const kestrin_guest_site *site);
  void (*execute)(void *state, kestrin_guest *guest, uint16_t pc, uint8_t opcode, uint16_t sp);
  void (*vblank)(void *state, kestrin_guest *guest, uint32_t type);
  void (*reset)(void *state, kestrin_guest *guest);
  void (*release)(void *state);
  void *state;
};

// Sets (or with none clears) a slot, releasing what it held. Bindings of the slot stay.
void kestrin_guest_set_feature(kestrin_guest *guest, kestrin_guest_slot slot, const kestrin_guest_feature *feature);
// The state of a slot, or none.
void *kestrin_guest_feature_state(const kestrin_guest *guest, kestrin_guest_slot slot);
// Binds event type 1..63 to the slot (a type may be bound to several; they run in slot order). -1 for a type
// out of range.
int kestrin_guest_bind_event(kestrin_guest *guest, uint32_t type, kestrin_guest_slot slot);
// Marks the slot's execute step as due on every instruction (on) or not.
void kestrin_guest_set_feature_busy(kestrin_guest *guest, kestrin_guest_slot slot, int on);
// The live OAM (160 bytes), writable; none without the region.
uint8_t *kestrin_guest_oam_writable(kestrin_guest *guest);
// Link's position pending for the next vblank (see kestrin_guest_link_shown), and setting it.
void kestrin_guest_link_pending(const kestrin_guest *guest, uint16_t *x, uint16_t *y);
void kestrin_guest_set_link_pending(kestrin_guest *guest, uint16_t x, uint16_t y);

// The state of a slot, made (value-initialised) on first use together with the slot's functions (`functions`'
// state and release are supplied) and the bindings of `events`; none when memory runs out.
template <class State>
State *kestrin_guest_take_feature(kestrin_guest *guest, kestrin_guest_slot slot, kestrin_guest_feature functions,
                                  std::initializer_list<uint32_t> events) {
  if (auto *present = static_cast<State *>(kestrin_guest_feature_state(guest, slot))) {
    return present;
  }
  auto *state = new (std::nothrow) State{};
  if (!state) {
    return nullptr;
  }
  functions.state = state;
  functions.release = [](void *made) { delete static_cast<State *>(made); };
  kestrin_guest_set_feature(guest, slot, &functions);
  for (uint32_t event : events) {
    kestrin_guest_bind_event(guest, event, slot);
  }
  return state;
}
