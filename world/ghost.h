// Ghost cores: a second core with its own guest and trackers on the same ROM image, run from a savestate of the
// live game into a neighbouring room to capture what that room looks like before the player gets there.
//
// A run loads the savestate, primes the game's own transition toward a side (or a warp to the same room of
// another group), runs until the room has loaded and, with settle, until play has resumed and the room is
// quiet, and captures it into a kestrin_ghost_result: terrain drawn by the program's own renderer, maps,
// tiles, palettes, OAM with tags, objects, the animation record, the key snapshot, the read trace and a
// savestate of the settled ghost for runs chained from it.
//
// Contract in short:
// - Synchronous: kestrin_ghost_begin_ex, then kestrin_ghost_step with the same result until it gives 1 (done,
//   status 0) or -1 (ended: status 1 to 4). On a worker thread of the ghost's own: kestrin_ghost_request_ex,
//   then kestrin_ghost_poll each frame.
// - Threads: request, poll, the setters and destroy take the ghost's lock and may be called from the owning
//   (main) thread at any time. Everything else belongs to whoever owns the ghost's core at that moment: the
//   worker while a request is pending, the main thread otherwise. Settings changed once the worker has started
//   take effect at the next request; before it they take effect at once.
// - Buffers are allocated once and reused; a run allocates nothing per frame.
// - Game memory is written only through table entries that lie in WRAM bank 0 (the freeze's drawn flags and the
//   edge placement in the objects of bank 1); steps whose entries are absent are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/animation.h"
#include "world/ghost_keys.h"
#include "world/objects.h"
#include "world/sprites.h"

struct kestrin_compat;
struct kestrin_core;
struct kestrin_guest;
struct kestrin_ghost;

inline constexpr int kestrin_ghost_terrain_rows = 128;  // screen rows 16 to 143
inline constexpr uint32_t kestrin_ghost_max_objects = 48;
inline constexpr size_t kestrin_ghost_colour_table_size = 32768;  // colours, one per RGB555 value

// Statuses of a run.
enum : uint32_t {
  kestrin_ghost_done = 0,
  kestrin_ghost_state_refused = 1,  // the core refused the savestate
  kestrin_ghost_not_primed = 2,     // the transition or warp was not set
  kestrin_ghost_budget_spent = 3,
  kestrin_ghost_text_active = 4,
};

// One run's result. A run clears it whole first.
struct kestrin_ghost_result {
  uint32_t status;
  uint8_t group, room, large;  // read when the room had loaded
  uint8_t tiles[176];          // the room's 16x11 tile bytes, when the room had loaded
  uint32_t frames_run;         // blind prerun included
  uint32_t reads_traced;
  kestrin_ghost_read_list reads;
  uint32_t captured;
  uint32_t terrain[kestrin_ghost_terrain_rows * 160];  // rows 16-143 of the room drawn without sprites
  uint8_t background_maps[2][2048];                    // VRAM banks 0 and 1 from 0x9800
  uint8_t lcd_shadows[6];                              // LCDC, SCY, SCX, WY, WX, LYC as the game keeps them
  uint8_t five_bytes[5];                               // animation group, two room bytes, season, area
  kestrin_animation animation;
  uint8_t room_bytes[176];  // all 0xFF when unreadable
  uint8_t tile_data[2][6144];
  uint8_t background_palettes[64];
  uint8_t palette_buffer[64];  // the background palettes when the game's buffer cannot be read
  uint8_t captured_byte;
  uint16_t camera_x, camera_y;
  uint8_t key[kestrin_ghost_max_key];
  uint64_t key_length;
  uint32_t frame_at_priming;
  uint32_t primeable_after;  // the settled ghost could be primed again (chained runs)
  uint32_t probe_frames;
  uint8_t group_at_priming, room_at_priming;
  kestrin_object_snapshot objects[kestrin_ghost_max_objects];  // animation_probed set by the probe
  uint32_t object_count;
  uint8_t killed_enemies;
  kestrin_ghost_watch_list watches;
  uint8_t oam[160];
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  uint32_t tag_count;
  uint8_t oam_before[160];
  kestrin_sprite_tag tags_before[kestrin_sprites_max_tags];
  uint32_t tag_count_before;
  uint8_t object_palettes[64];
  uint8_t palette_set;  // the room's palette-set byte at capture
};

// Creation: a core of `kind` (no audio, no colour correction, rendering off) over a copy of the image, then as
// kestrin_ghost_create_on. The image is read only during creation.
kestrin_ghost *kestrin_ghost_create(const uint8_t *rom, size_t size, const kestrin_compat *profile, int32_t kind);
// The same on a core already made (as kestrin_core_create_with serves it); the ghost owns the core from here,
// and destroys it when creation fails. Attaches a guest, replaces its hooks with the ghost's, arms language
// serving, makes the trackers and runs the ROM scans. None on any failure.
kestrin_ghost *kestrin_ghost_create_on(kestrin_core *core, const uint8_t *rom, size_t size,
                                       const kestrin_compat *profile);
// Stops and joins the worker (a run in progress finishes first), then frees everything. None is allowed.
void kestrin_ghost_destroy(kestrin_ghost *ghost);

size_t kestrin_ghost_state_size(const kestrin_ghost *ghost);

// Settings (see the contract for when they take effect). Prerun: frames a run may spend before it is
// primed (0: a game that cannot be primed is refused). Capture: objects, sprites and object palettes are
// captured and the objects frozen at the room's load. Probe: the object animation probe after a capture.
void kestrin_ghost_set_prerun(kestrin_ghost *ghost, uint32_t frames);
void kestrin_ghost_set_capture(kestrin_ghost *ghost, int on);
void kestrin_ghost_set_probe(kestrin_ghost *ghost, int on);
// The read trace (its counters are allocated when first switched on); -1 when they cannot be had.
int kestrin_ghost_set_trace(kestrin_ghost *ghost, int on);
// Held season: 0 to 3 a season, -2 the game's own, anything else none (-1). Level change: a warp to the same
// room of group 0 to 7, anything else none (-1).
void kestrin_ghost_set_held_season(kestrin_ghost *ghost, int32_t season);
void kestrin_ghost_set_level_change(kestrin_ghost *ghost, int32_t level);

// The tests a ghost (and the view, of the live game) makes before it may start a transition: whether the game
// can be primed now, or run blind toward such a moment. Both answer 1 or 0 and, for 0, put the reason's
// sentence in *reason (when given); the reason is "" for 1.
int kestrin_ghost_primeable(kestrin_guest *guest, const char **reason);
int kestrin_ghost_prerunnable(kestrin_guest *guest, const char **reason);

// Synchronous runs. Begin: 0 with the run active, -1 refused (status and last reason set). Step runs at most
// `frames` frames with a budget of `budget` frames after priming: 1 done, 0 still running, -1 ended (status
// in the result) or no run active. Run: a begin and one step whose count and budget are `frames`.
// A colour table (kestrin_ghost_colour_table_size colours) is copied; none renders through RGB555 directly.
int kestrin_ghost_begin_ex(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, int settle,
                           const uint32_t *colour_table, kestrin_ghost_result *result);
int kestrin_ghost_begin(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction,
                        kestrin_ghost_result *result);
int kestrin_ghost_step(kestrin_ghost *ghost, uint32_t frames, uint32_t budget, kestrin_ghost_result *result);
int kestrin_ghost_run_ex(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, int settle,
                         const uint32_t *colour_table, uint32_t frames, kestrin_ghost_result *result);
int kestrin_ghost_run(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, uint32_t frames,
                      kestrin_ghost_result *result);

// The worker. Request: -1 when the size is not the state size, a run is pending, a buffer cannot be had or
// the thread cannot be started (nothing is then pending); else 0 with the run queued. Poll: 1 with the result
// copied out, 0 while the run is pending, -1 when nothing was asked.
int kestrin_ghost_request_ex(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, int settle,
                             const uint32_t *colour_table, uint32_t budget);
int kestrin_ghost_request(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, uint32_t budget);
int kestrin_ghost_poll(kestrin_ghost *ghost, kestrin_ghost_result *result);
// Blocks until no request is pending (the worker's run in progress finishes); its result stays to be polled.
// None returns at once.
void kestrin_ghost_wait(kestrin_ghost *ghost);

// The reason of the last refused begin (a primeable or prerunnable reason, "the warp cannot be set", or "?"
// when a blind prerun ran out without one); "" otherwise.
const char *kestrin_ghost_last_reason(const kestrin_ghost *ghost);
// The last capture's settled savestate: its size (0 when none), copied when the buffer is given and holds it.
size_t kestrin_ghost_settled_state(const kestrin_ghost *ghost, uint8_t *buffer, size_t capacity);

// 1 when the guest address is present and lies in WRAM bank 0 (C000-CFFF): memory a ghost may write.
int kestrin_ghost_bank0_symbol(uint32_t guest_address);

// The animation probe's steps (called by the run; the update at each late-capture return while probing).
void kestrin_ghost_probe_update(kestrin_ghost *ghost);
void kestrin_ghost_probe_animation(kestrin_ghost *ghost, kestrin_ghost_result *result);

// Counters of the ghost's sprite tagger and guest.
void kestrin_ghost_sprite_stats(const kestrin_ghost *ghost, uint32_t *passes, uint32_t *mismatched, uint32_t *largest,
                                uint32_t *overflow);
uint32_t kestrin_ghost_frames_oam_full(const kestrin_ghost *ghost);
void kestrin_ghost_dropped_returns(const kestrin_ghost *ghost, uint32_t *dropped, uint32_t *stale);

// The read trace and the ROM scans the ghost holds (world/ghost_keys.h), for its owner.
const uint32_t *kestrin_ghost_read_counts(const kestrin_ghost *ghost);
int kestrin_ghost_set_trace_load(kestrin_ghost *ghost, int on);
const uint32_t *kestrin_ghost_load_read_counts(const kestrin_ghost *ghost);
const kestrin_ghost_rooms *kestrin_ghost_rooms_of(const kestrin_ghost *ghost);
int kestrin_ghost_room_open_water(const kestrin_ghost *ghost, uint32_t group, uint32_t room);
int kestrin_ghost_room_on_map(const kestrin_ghost *ghost, uint32_t group, uint32_t room);
int kestrin_ghost_open_water_extent(const kestrin_ghost *ghost, uint32_t group, uint8_t box[4]);
int kestrin_ghost_area_holds_season(const kestrin_ghost *ghost, uint32_t area);
int kestrin_ghost_room_self_routed(const kestrin_ghost *ghost, uint32_t group, uint32_t room);
int32_t kestrin_ghost_room_routine(const kestrin_ghost *ghost, uint32_t group, uint32_t room);
