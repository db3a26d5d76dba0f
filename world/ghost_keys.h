// Ghost keys, read trace and ROM room scans: what tells whether a room a ghost core prepared has gone stale.
//
// - Key ranges: the game variables whose bytes, snapshotted when a ghost run is primed, key a cached room.
// - Coarse ranges: world-changing flags and variables whose change makes every cached room stale (or one).
// - Routing keys: the variables that decide where an exit of a self-routed room leads.
// - The read trace: the game memory the room-loading code read while a ghost loaded a room, and the reads of
//   object variables inside the watched routines.
// - ROM scans made once per ghost: fixed-season areas, open-water rooms, map rooms, self-routed rooms.
//
// Ranges are 16-bit Game Boy addresses with a length; the snapshots read the table set's entries with their
// banks, in list order, concatenated. An absent entry adds nothing. Everything here runs on the thread that
// owns the guest asked (the main thread for the live game, a ghost's worker during its run).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "guest/profile.h"

struct kestrin_guest;

struct kestrin_ghost_key_range {
  uint16_t address;
  uint16_t length;
};

inline constexpr int kestrin_ghost_max_ranges = 48;
inline constexpr size_t kestrin_ghost_max_key = 2048;  // bytes of a key snapshot

// The key ranges of the profile, at most max (and 48); 0 without a table set.
int kestrin_ghost_key_ranges(const kestrin_compat *profile, kestrin_ghost_key_range *ranges, int max);
// The bytes of the key ranges of the guest's profile without the group and room variables; 0 when a range
// cannot be read or the bytes would pass the capacity (or 2048).
size_t kestrin_ghost_key_snapshot(kestrin_guest *guest, uint8_t *buffer, size_t capacity);
// The key ranges without the group, the room and the two variables after them: what an object may read.
int kestrin_ghost_object_watch_ranges(const kestrin_compat *profile, kestrin_ghost_key_range *ranges, int max);
// Game memory a comparison of keys may leave out: position, warp and scroll bytes, the in-use byte of every
// interaction slot page, and the like.
int kestrin_ghost_key_exempt_ranges(const kestrin_compat *profile, kestrin_ghost_key_range *ranges, int max);

// The coarse ranges: the global-flag bytes holding the coarse flags (each byte once), then the world bytes.
int kestrin_ghost_key_coarse_ranges(const kestrin_guest_table_set *tables, kestrin_ghost_key_range *ranges, int max);
// Their bytes; 0 when a range cannot be read or does not fit.
size_t kestrin_ghost_coarse_snapshot(kestrin_guest *guest, uint8_t *buffer, size_t capacity);
// 1 when something that matters changed between the snapshots (compared over at most length bytes): room
// flags without the coarse mask's bits, global flags only in the coarse flags' bits, other bytes whole.
// address (when given) gets the first general change's address, or the first change's when all are special;
// room (when given) the special flag's room when every change was the special flag alone, else -1.
int kestrin_ghost_coarse_changed(const kestrin_guest_table_set *tables, const uint8_t *old_snapshot,
                                 const uint8_t *new_snapshot, size_t length, uint16_t *address, int32_t *room);

// The routing keys of a self-routed room's routine: with the lost-woods rules and routine 0 only.
int kestrin_ghost_routing_key_ranges(const kestrin_compat *profile, int32_t routine, kestrin_ghost_key_range *ranges,
                                     int max);
size_t kestrin_ghost_routing_key_snapshot(kestrin_guest *guest, int32_t routine, uint8_t *buffer, size_t capacity);

// 1 when the tile lies between the table set's entry-tile bounds (inclusive).
int kestrin_ghost_entry_dependent_tile(const kestrin_guest_table_set *tables, uint32_t tile);

// ---- The read trace.

// The read list of a run: distinct addresses of game memory the traced routine read.
struct kestrin_ghost_read_list {
  uint16_t addresses[256];
  uint32_t count;
  uint32_t refused;        // distinct addresses past the 256th
  uint32_t outside_stack;  // reads made while the stack pointer was outside the stack window
};

// The object watch reads of a run: reads of key variables inside the watched routines during the load.
struct kestrin_ghost_watch_list {
  uint16_t addresses[32];
  uint32_t count;
  uint32_t refused;        // distinct addresses past the 32nd
  uint8_t direction_read;  // the direction byte was read while objects were not being placed at random
};

// Guest event types the trace acts on (hooks the ghost adds with these numbers).
enum : uint32_t {
  kestrin_ghost_event_traced = 25,           // the traced routine starts
  kestrin_ghost_event_traced_return = 26,    // ... returns
  kestrin_ghost_event_untraced = 29,         // the untraced routine starts
  kestrin_ghost_event_untraced_return = 30,  // ... returns
  kestrin_ghost_event_watch = 31,            // a watched routine starts
  kestrin_ghost_event_watch_return = 32,     // ... returns
  kestrin_ghost_event_late_capture = 34,     // the objects' late capture ends: no watched routine is running
};

// The trace state of one ghost. Set up once for its guest; counters allocated when asked for and kept.
struct kestrin_ghost_trace {
  kestrin_guest *guest = nullptr;
  int on = 0;
  std::unique_ptr<uint32_t[]> counts;       // 65536 read counters while the trace is on
  std::unique_ptr<uint32_t[]> load_counts;  // 65536 counters of every read during a load; none by default
  uint32_t reads_traced = 0;
  std::bitset<65536> seen;   // addresses listed (or refused) in this run
  std::bitset<65536> watch;  // the object watch ranges
  std::bitset<65536> watch_seen;
  uint16_t tile_start = 0, tile_end = 0;     // excluded: the room's tile area [start, end)
  uint16_t stack_start = 0, stack_end = 0;   // excluded: the game's stacks [start, end)
  uint16_t window_low = 0, window_high = 0;  // the stack window (inclusive); 0, 0 none
  int inside_traced = 0, inside_untraced = 0, load_window = 0, depth = 0;
  uint16_t direction = 0;  // the direction byte's address; 0 when absent or outside WRAM bank 0
  int placing = 0;         // the game is placing objects at random
  int primed = 0;
  kestrin_ghost_read_list *reads = nullptr;  // the run's lists being filled; none between runs
  kestrin_ghost_watch_list *watches = nullptr;
};

// Notes the guest's tile area, stacks, object watch bitmap and direction byte; the trace is off.
void kestrin_ghost_trace_setup(kestrin_ghost_trace *trace, kestrin_guest *guest);
// On: allocates the counters (once, zeroed), installs kestrin_ghost_on_read with the trace as its user and
// switches delivery off (the events switch it). Off: removes the function. -1 when the counters cannot be had.
int kestrin_ghost_set_trace(kestrin_ghost_trace *trace, int on);
const uint32_t *kestrin_ghost_read_counts(const kestrin_ghost_trace *trace);
// On allocates zeroed load counters (-1 when they cannot be had); off frees them.
int kestrin_ghost_set_trace_load(kestrin_ghost_trace *trace, int on);
const uint32_t *kestrin_ghost_load_read_counts(const kestrin_ghost_trace *trace);
// The guest's read function (user = the trace).
void kestrin_ghost_on_read(void *user, uint16_t address, uint16_t sp);
// The stack window: the last of the five stacks holding the present stack pointer; 1 when one does, else 0
// (no window).
int kestrin_ghost_trace_stack_of_entry(kestrin_ghost_trace *trace);

// A run begins: counts of the run cleared, the lists given (or none), delivery off, routine state cleared.
void kestrin_ghost_trace_begin(kestrin_ghost_trace *trace, kestrin_ghost_read_list *reads,
                               kestrin_ghost_watch_list *watches);
// The run is primed: the run's addresses seen and reads traced cleared (and the read list's count and
// refusals), delivery on when the trace is on with load counters.
void kestrin_ghost_trace_primed(kestrin_ghost_trace *trace);
// A guest event of the ghost's run (the types above, 7 and 8 the random placement's begin and end).
void kestrin_ghost_trace_event(kestrin_ghost_trace *trace, uint32_t type);
// The room of a primed run begins to load: the load window opens.
void kestrin_ghost_trace_load_begins(kestrin_ghost_trace *trace);
// The room is captured: the load window closes.
void kestrin_ghost_trace_capture(kestrin_ghost_trace *trace);

// ---- ROM scans, made once from the ROM image; the lookups take groups modulo 8.
struct kestrin_ghost_rooms {
  uint8_t fixed_season[256];  // per area
  uint8_t room_area[256];     // per room of group 0
  uint8_t open_water[8][256];
  uint8_t on_map[2][256];
  uint16_t routine[8][256];  // routine + 1; 0 none
};

void kestrin_ghost_find_fixed_seasons(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                      size_t size);
void kestrin_ghost_find_open_water_rooms(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                         size_t size);
void kestrin_ghost_find_map_rooms(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                  size_t size);
void kestrin_ghost_find_self_routed_rooms(kestrin_ghost_rooms *rooms, const kestrin_compat *profile, const uint8_t *rom,
                                          size_t size);

int kestrin_ghost_room_open_water(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room);
int kestrin_ghost_room_on_map(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room);  // groups 0, 1
// The bounding box of the group's open-water rooms: first column, first row, width, height; 0 when none.
int kestrin_ghost_open_water_extent(const kestrin_ghost_rooms *rooms, uint32_t group, uint8_t box[4]);
int kestrin_ghost_area_holds_season(const kestrin_ghost_rooms *rooms, uint32_t area);
int kestrin_ghost_room_self_routed(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room);
int32_t kestrin_ghost_room_routine(const kestrin_ghost_rooms *rooms, uint32_t group, uint32_t room);
