// One mod: a folder of Lua files loaded for one game into a Lua state of its own.
//
// Contract in short:
// - kestrin_mod_load takes the mod's files from memory, checks its name and files, derives its identity from
//   them, loads the game's font from the ROM image (none: a blank font that draws nothing) and runs its
//   main.lua through the prelude under the load budget (engine/mods/mod_lua.h). It returns the mod, or none
//   with one sentence in the message buffer; a refused load leaves nothing behind.
// - The record is plain data: the mod's declarations (description, houses, NPCs, sprites), its runtime state,
//   the overlay it draws into and its counters. Every field belongs to the main thread.
// - kestrin_mod_free closes the Lua state and frees what the mod owns; it accepts none.
// - Beside the game, once attached to its guest, the mod runs one frame per host frame: it notices the player
//   talking to one of its NPCs (A pressed in front of a house's counter, or a game text in the room of an NPC it
//   took over, started once that text has closed), runs that NPC's conversation while the game gets no key,
//   and draws its 160x144 overlay, which kestrin_mod_present lays centred over the game's picture. After a
//   fault the mod is stopped for the rest of the session and shows a red bar for 240 frames.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct lua_State;
struct kestrin_guest;
struct kestrin_guest_event;

inline constexpr uint32_t kestrin_mod_file_limit = 32;
inline constexpr size_t kestrin_mod_file_size_limit = 1048576;  // bytes of one Lua file
inline constexpr size_t kestrin_mod_name_size = 64;             // names hold at most 63 bytes
inline constexpr uint32_t kestrin_mod_npc_limit = 8;
inline constexpr uint32_t kestrin_mod_house_limit = 4;
inline constexpr uint32_t kestrin_mod_sprite_limit = 64;
inline constexpr int kestrin_mod_width = 160;  // the overlay, in pixels
inline constexpr int kestrin_mod_height = 144;
inline constexpr size_t kestrin_mod_font_size = 4096;  // 256 characters of 16 rows
inline constexpr size_t kestrin_mod_description_limit = 100;
inline constexpr size_t kestrin_mod_error_size = 512;
inline constexpr uint32_t kestrin_mod_payment_limit = 16;
inline constexpr uint32_t kestrin_mod_slot_count = 3;  // one storage slot per save file of the game

// One Lua file given to kestrin_mod_load: its name ("main.lua") and its bytes.
struct kestrin_mod_source {
  const char *name;
  const char *text;
  size_t length;
};

struct kestrin_mod_file {
  char name[kestrin_mod_name_size];
  char *text;  // owned, zero-terminated; carriage returns before line feeds dropped
  size_t length;
};

struct kestrin_mod_npc {
  char name[kestrin_mod_name_size];
  uint8_t group;
  uint8_t room;
  int32_t house;  // the house whose keeper it is, or -1 for an NPC of the game
};

struct kestrin_mod_house {
  char name[kestrin_mod_name_size];
  uint8_t room;  // the overworld room (group 0) of the facade
  uint8_t col;   // the facade's upper-left metatile
  uint8_t row;
  uint8_t interior_group;
  uint8_t interior_room;
};

struct kestrin_mod_sprite {
  char name[kestrin_mod_name_size];
  int32_t width;
  int32_t height;
  uint32_t *pixels;  // owned, width x height 0xAARRGGBB row by row; alpha 0 is transparent
};

struct kestrin_mod_payment {
  uint32_t sequence;  // the call's sequence number in the guest's queue
  uint32_t amount;    // rupees
};

struct kestrin_mod_slot {
  uint8_t *bytes;  // owned, exactly length bytes; none when empty
  size_t length;
};

struct kestrin_mod {
  char name[kestrin_mod_name_size];
  char identity[128];  // "name@sha1 of the files"
  int32_t game;        // 1 Ages; any other value Seasons
  char description[kestrin_mod_description_limit + 1];
  int32_t description_given;
  kestrin_mod_file files[kestrin_mod_file_limit];  // in name order
  uint32_t file_count;
  uint8_t font[kestrin_mod_font_size];

  // The runtime (engine/mods/mod_lua.h).
  lua_State *lua;
  uint64_t heap;         // bytes the state holds now
  int32_t fault_report;  // set while a fault is reported: the ceiling rises to 33 MiB, nothing is charged
  int32_t budget;        // work units left; below zero the running Lua is stopped
  int32_t budget_whole;  // the running budgeted call's whole budget: the load's or a frame's, which its messages name
  int32_t charging;      // set while a budgeted call runs: only then do growing allocations cost budget
  int32_t over_budget;   // an allocation was refused for want of budget
  int entry_ref;         // registry references; LUA_NOREF (-2) when none
  int surface_ref;
  lua_State *thread;  // the running conversation, or none
  int thread_ref;
  int storage_ref;
  uint32_t printed_lines;  // lines print wrote in the running budgeted call
  // The processor-time bound of the running budgeted call: the state its timer's signal stops, the mark the
  // signal sets, and the bound of a call of its budget in microseconds (the sentence's figure).
  lua_State *volatile backstop_state;
  volatile std::sig_atomic_t backstop_fired;
  uint64_t backstop_us;
  // Processor time, in nanoseconds, of one count interval (1000 instructions) of plain Lua in this state,
  // measured when it opened: the budget's units turned into time.
  uint64_t interval_ns;
  uint64_t pace_debt_ns;     // processor time recent calls took beyond their bound, less what later calls left
  uint64_t *interval_marks;  // while measuring: the thread's processor time at each count
  uint32_t interval_mark_count;
  uint32_t interval_warming;  // counts not yet timed

  kestrin_mod_npc npcs[kestrin_mod_npc_limit];
  uint32_t npc_count;
  kestrin_mod_house houses[kestrin_mod_house_limit];
  uint32_t house_count;
  kestrin_mod_sprite sprites[kestrin_mod_sprite_limit];
  uint32_t sprite_count;

  kestrin_guest *guest;  // the running game's, or none
  int32_t pending_npc;   // -1 none
  uint32_t previous_keys;
  uint32_t held_mask;
  uint32_t last_keys;
  uint32_t random_state;
  uint32_t frame;

  uint32_t overlay[kestrin_mod_width * kestrin_mod_height];  // 0xAARRGGBB, alpha 0 transparent
  int32_t overlay_drawn;
  uint32_t *present;  // owned; the picture kestrin_mod_present returns
  size_t present_count;

  kestrin_mod_payment payments[kestrin_mod_payment_limit];
  uint32_t payment_count;

  char error[kestrin_mod_error_size];
  int32_t stopped;
  int32_t stop_bar_frames;
  uint32_t conversations;
  uint32_t frames_held;
  uint32_t calls_queued;
  uint32_t calls_refused;
  uint32_t errors;

  // Storage: the live table is storage_ref above.
  kestrin_mod_slot slots[kestrin_mod_slot_count];
  int32_t current_file;  // -1 none
  uint32_t storage_changes;
  uint64_t slots_hash;
};

// Loads a mod from its files for game 1 (Ages) or 2 (Seasons). rom may be none (size 0): the font stays blank.
// Returns the mod, or none with the message ("mod %s: ..." for a mod that fails while it loads).
kestrin_mod *kestrin_mod_load(const char *name, const kestrin_mod_source *files, uint32_t file_count, int32_t game,
                              const uint8_t *rom, size_t rom_size, char *msg, size_t msg_size);

void kestrin_mod_free(kestrin_mod *mod);

// ---- Beside the running game (the main thread, in the host loop's order: frame, present, fingerprint). Each
// accepts none: the keys and the picture pass as they are.

// Records the running game's guest (none detaches).
void mod_attach(kestrin_mod *mod, kestrin_guest *guest);
// A guest event: a text shown (event 16) in the room of one of the mod's NPCs makes that NPC pending (the last
// one declared there) while no conversation runs and the mod is not stopped; its conversation starts once the
// game's text has closed.
void mod_on_event(kestrin_mod *mod, const kestrin_guest_event *event);
// The mod's frame on host frame `frame` with the keys byte (right 1, left 2, up 4, down 8, A 16, B 32, select
// 64, start 128); answers the keys the game gets: none while a conversation runs, and a key held through the
// end of a conversation only once it is released and pressed again.
uint32_t kestrin_mod_frame(kestrin_mod *mod, uint32_t frame, uint32_t keys);
// The frame of a mod that waits while another mod's conversation runs.
void mod_idle_frame(kestrin_mod *mod, uint32_t frame, uint32_t keys);
// The picture (width x height, 0xAARRGGBB) with this frame's overlay over its centred 160x144 block, the
// picture darkened around it when the overlay covers the block whole; the picture itself without a mod, when
// nothing was drawn, for a picture under 160x144 or when memory runs out. The mod owns the returned pixels
// until its next present.
const uint32_t *kestrin_mod_present(kestrin_mod *mod, const uint32_t *picture, int width, int height);
// After a savestate load: the conversation dropped (no fault), nothing pending (NPC, held keys, payments).
void kestrin_mod_reset(kestrin_mod *mod);
int kestrin_mod_busy(const kestrin_mod *mod);  // 1 while a conversation runs
// FNV-1a 64 of the mod's state: conversation, pending NPC, held keys, generator, drawn flag, calls queued and
// refused, stopped, current file, the slots hash and, when drawn this frame, the overlay.
uint64_t kestrin_mod_fingerprint(const kestrin_mod *mod);
// "mod.NAME.KEY=VALUE" lines of the counters, and the error of a stopped mod.
void kestrin_mod_summary(const kestrin_mod *mod, FILE *file);

// Accessors; "" or 0 for none.
const char *kestrin_mod_identity(const kestrin_mod *mod);
const char *kestrin_mod_description(const kestrin_mod *mod);
uint32_t kestrin_mod_house_count(const kestrin_mod *mod);
uint32_t kestrin_mod_npc_count(const kestrin_mod *mod);
// The error text of a stopped mod, else none.
const char *kestrin_mod_error(const kestrin_mod *mod);

#if KESTRIN_TEST_SEAMS
// Test seam: from the k-th growing allocation of any mod's state on (1 the next one), every growing allocation
// is refused (Lua retries a refused one after a collection, so a single refusal would mostly go unseen); 0
// refuses none. Answers how many growing allocations were asked since the last call.
uint64_t kestrin_mod_seam_fail_allocation(uint64_t k);
// Test seam: each following budgeted call's processor-time timer fires after us microseconds of the thread's
// processor time instead of the call's allowance (0: the allowance again). Answers the value it replaces.
uint32_t kestrin_mod_seam_backstop_us(uint32_t us);
// Test seam: with keep set, kestrin_mod_free parks the mod's Lua state emptied (its stack, the mod's references,
// the libraries and the strings' metatable dropped, its garbage collected) instead of closing it, and the next
// kestrin_mod_load takes it: the libraries are opened afresh and the prelude it compiled at its first load builds
// a new sandbox, so a load skips compiling the prelude and no mod reaches what one before it left. One state is
// kept at a time; 0 closes it. Answers the value it replaces.
int kestrin_mod_seam_keep_states(int keep);
#endif
