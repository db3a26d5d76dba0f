// The neighbour cache: one entry per neighbouring room a ghost core ran into, kept for as long as the room still
// looks the way it looked when it was captured.
//
// Each entry keeps, with its pictures, the key snapshot the ghost's run started from, the key addresses the
// ghost's game read while building the room (tracked reads) and those its objects read. Every composition
// compares them with the live game and drops or refreshes what went out of date. The entries live in an array
// inside the view (48 for the small sizes, 56 for the large ones), allocated zeroed with the view and on every
// resize, when all entries are lost; entries are never freed one by one. Each slot's settled-state buffer is
// owned by the cache, allocated once (the live core's state size) and kept when the slot is reused.
//
// Everything here runs on the main thread. A missing game variable makes its rule inactive; a missing key range
// list makes every key empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "view/view_poses.h"
#include "view/view_render.h"
#include "world/animation.h"
#include "world/ghost.h"
#include "world/ghost_keys.h"
#include "world/objects.h"
#include "world/sprites.h"

struct kestrin_enhanced_view;

inline constexpr uint32_t kestrin_enhanced_max_tracked = 64;
inline constexpr uint32_t kestrin_enhanced_tracked_overflow = 65;  // the tracked reads' count of an overflowed trace
inline constexpr uint32_t kestrin_enhanced_max_object_reads = 32;
inline constexpr uint32_t kestrin_enhanced_max_animation_images = 192;
inline constexpr uint32_t kestrin_enhanced_max_wanted = 27;
inline constexpr uint32_t kestrin_enhanced_drop_slots = 16;
inline constexpr uint32_t kestrin_enhanced_max_coarse = 64;
inline constexpr uint32_t kestrin_enhanced_room_flags_length = 1024;  // four pages of 256 room bytes
inline constexpr uint32_t kestrin_enhanced_large_pixels = 240 * 176;

// One neighbouring room.
struct kestrin_enhanced_entry {
  uint32_t in_use;
  uint8_t group;
  uint8_t room;  // for a routed entry the room the ghost arrived in
  uint32_t has_picture;
  uint32_t failed;  // the last job for it failed
  uint32_t failure_frame;
  uint32_t held;          // "failed at a position": the failure is tied to Link's position
  uint32_t held_faded;    // "fade at failure": a fade was in force at that failure
  int32_t held_x;         // "held position" (the failure position): Link's x and y in world pixels
  int32_t held_y;         //
  uint32_t last_touched;  // "last wanted": the composition count when the scheduler last asked for it
  uint32_t terrain[160 * 128];
  uint32_t colour_correction;
  uint8_t tiles[176];
  uint8_t maps[2][2048];  // background tile maps of VRAM banks 0 and 1
  uint8_t registers[6];   // the game's copy of LCDC, SCY, SCX, WY, WX at capture
  kestrin_animation animation;
  int16_t animation_tiles[kestrin_enhanced_max_animation_images];
  int32_t animation_positions[kestrin_enhanced_max_animation_images];
  uint32_t animation_image_count;
  kestrin_animation_follow_list animation_follow;  // stepping state against the live animation
  uint8_t second_palettes[64];  // the game's palette variable at capture (the background palettes without it)
  uint8_t palette_flag;         // handed to the blank test
  uint32_t refresh_pending;
  uint32_t terrain_stale;  // the terrain, not only the objects, is out of date
  uint32_t refresh_failures;
  uint32_t accepted_frame;
  uint32_t kept;  // the "routed slot" mark (the scheduler's "kept flag", also set on core rooms): given up last
  uint32_t parent_run_wanted;
  uint32_t parent_run_frame;
  uint32_t parent_mark;  // this entry's settled state did not lead where expected
  uint32_t start_wait;
  uint32_t start_wait_frame;
  uint16_t start_wait_parent;    // the parent's group << 8 | room
  uint16_t start_wait_observer;  // the observer's group << 8 | room
  uint32_t kept_after_refresh_failure;
  uint32_t primeable_after;
  uint8_t season;
  uint32_t follows_season;  // the picture follows the season (set at acceptance)
  uint8_t collision[176];   // 11 rows of 16
  uint8_t tile_data[2][6144];
  uint8_t background_palettes[64];
  uint8_t oam[160];
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  uint32_t tag_count;
  uint8_t oam_before[160];  // the previous frame's sprites
  kestrin_sprite_tag tags_before[kestrin_sprites_max_tags];
  uint32_t tag_count_before;
  kestrin_object_snapshot objects[kestrin_ghost_max_objects];
  uint32_t object_count;
  uint8_t killed_list[16];  // the game's eight (room, killed-enemies mask) pairs when the job began
  uint16_t capture_scroll_x, capture_scroll_y;
  uint32_t large;  // the pictures are 240x176
  uint32_t routed;
  uint8_t from_room;  // for a routed entry: the room it was run from, and the side
  uint8_t direction;
  uint8_t routing_key[4];
  uint8_t routing_key_length;
  uint8_t *settled_state;  // owned by the cache's slot; kept when the slot is reused
  size_t settled_length;   // 0: none
  uint16_t tracked_addresses[kestrin_enhanced_max_tracked];
  uint8_t tracked_values[kestrin_enhanced_max_tracked];
  uint32_t tracked_count;  // 0..64, kestrin_enhanced_tracked_overflow when the trace overflowed
  uint8_t key[kestrin_ghost_max_key];
  uint32_t key_length;
  uint16_t object_read_addresses[kestrin_enhanced_max_object_reads];
  uint8_t object_read_values[kestrin_enhanced_max_object_reads];
  uint32_t object_read_count;
  uint32_t objects_only;  // the pending refresh is for the objects only
  uint32_t lift_when_beside;
  uint32_t terrain_refresh_due;
  uint32_t last_drop_frame;
  uint32_t drops;        // changes of tracked reads within 300 compositions of one another
  uint32_t stale_since;  // 0: not stale
  uint32_t objects_window_frame;
  uint32_t objects_window_count;
  uint32_t objects_story;  // the last objects refresh came from a change of the object reads
  uint32_t shows_objects;
  uint8_t side_entered;
  uint32_t animated_picture[kestrin_enhanced_large_pixels];  // pictures for drawing
  uint32_t rendered_picture[kestrin_enhanced_large_pixels];
  uint8_t animated_tile_data[2][6144];
  uint32_t colours_valid;  // the drawn picture was converted with the current colour table
  uint32_t job_pending;    // the entry is not given up while set
  uint32_t queue_failed;
  uint32_t job_sequence;
  uint8_t palette_set;  // the room's palette-set byte at capture: its second palettes are the scene tint's reference
  kestrin_enhanced_entry_poses poses;  // its animated objects (view/view_poses.h)
  // The room's own tile animation (filled at acceptance; stepped with the live room's animation).
  uint8_t animation_group;                             // the game's animation group byte at capture
  uint8_t changed_tiles[kestrin_picture_bitmap_size];  // tiles its own animation rewrote in tile_data
  uint32_t animation_changes;                          // grows each time its own animation changed tiles
  uint32_t animation_follow_key;  // the live room its follow list was matched against (view/view_tiles.h); 0 none
  uint8_t object_palettes[64];
  // The picture cache (view/view_render.h): rendered_picture under the keys of what shaped it.
  uint32_t picture_present;  // rendered since the entry was filled or its colours were invalidated
  uint64_t outer_key;        // the inputs that change all at once: live tiles, sprites, fade, colours, palettes
  uint64_t inner_key;        // the outer key and the room's own animation progress
  uint64_t detail_key;       // the tiles and palettes the picture depends on
  uint64_t render_key;       // LCDC, palettes (and sprites) of the last render
  uint8_t rendered_tiles[2][6144];
  uint8_t rendered_oam[160];
  kestrin_enhanced_picture_wait wait;
  uint8_t used_tiles[kestrin_picture_bitmap_size];  // tiles its background map at 0x9800 shows
  uint32_t far_corner_mark;  // marked for a rerun so that the far corner beyond it can be made from it
  uint32_t beside_failed;    // a run into it was refused because the reads beside it no longer held
};

// One address of the drop log with the drops it caused.
struct kestrin_enhanced_drop_slot {
  uint16_t address;
  uint32_t drops;
};

// What the cache counts, read by the view's accessors and report.
struct kestrin_enhanced_cache_counters {
  uint32_t coarse_drops, objects_outdated, terrain_given_up, terrain_refreshes;
  uint32_t story_refreshes, side_refreshes, refresh_given_up, objects_story_dropped;
  uint32_t objects_stale_frames, terrain_stale_frames;
};

// The cache's part of the view.
struct kestrin_enhanced_view_cache {
  std::unique_ptr<kestrin_enhanced_entry[]> entries;      // the view's cache_capacity of them
  std::unique_ptr<std::unique_ptr<uint8_t[]>[]> settled;  // each slot's settled-state buffer, once allocated
  uint8_t coarse[kestrin_enhanced_max_coarse];
  uint32_t coarse_length;  // 0: no snapshot yet
  kestrin_enhanced_drop_slot drop_log[kestrin_enhanced_drop_slots];
  uint32_t drop_total;
  uint32_t generation;  // incremented by every whole invalidation
  uint8_t wanted_group;
  uint8_t wanted_rooms[kestrin_enhanced_max_wanted];  // the frame's wanted rooms, protected from eviction
  uint32_t wanted_count;
  uint8_t live_key[kestrin_ghost_max_key];  // the live game's key of this composition
  uint32_t live_key_length;
  kestrin_enhanced_cache_counters counters;
};

// A zeroed cache of `capacity` entries into `cache` (the old one freed); false, with `cache` untouched, when it
// cannot be had.
bool ev_cache_allocate(kestrin_enhanced_view_cache *cache, uint32_t capacity);

// ---- Slots.

// The first unrouted entry in use with that group and room, or NULL.
kestrin_enhanced_entry *ev_find_entry(kestrin_enhanced_view *view, uint8_t group, uint8_t room);
// The routed entry in use with those, or NULL.
kestrin_enhanced_entry *ev_find_routed_entry(kestrin_enhanced_view *view, uint8_t group, uint8_t from_room,
                                             uint8_t direction);
// The existing entry, else a victim cleared wholly (its settled-state buffer kept, length 0) and taken for the
// room; NULL when none can be given up. Rooms among wanted_rooms (in `group`) and the frame's wanted rooms are
// protected, and so are entries with a job pending.
kestrin_enhanced_entry *ev_take_slot(kestrin_enhanced_view *view, uint8_t group, uint8_t room,
                                     const uint8_t *wanted_rooms, uint32_t count);
kestrin_enhanced_entry *ev_take_routed_slot(kestrin_enhanced_view *view, uint8_t group, uint8_t from_room,
                                            uint8_t direction, const uint8_t *wanted_rooms, uint32_t count);
// An entry cleared wholly but its settled-state buffer, whose length becomes 0.
void ev_clear_entry(kestrin_enhanced_entry *entry);
// The slot's settled-state buffer of the live core's state size, allocated the first time; NULL when it cannot
// be had (or the view keeps no live state).
uint8_t *ev_entry_settled_buffer(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// The entry's slot number, or -1 when it is not one of the cache's.
int32_t ev_entry_index(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry);

// ---- Keys. The key is the key ranges' bytes in range order, the group and room variables' ranges left out.

// The live game's key (kestrin_ghost_key_snapshot, at most 2048 bytes); its length, 0 when it does not fit.
uint32_t ev_read_key(kestrin_enhanced_view *view, uint8_t *buffer);
// 1 when the address lies in a key range and is neither the group nor the room variable.
int ev_tracked_read(const kestrin_enhanced_view *view, uint16_t address);
// The address's position in the key, -1 when in no range (or in the group's or room's).
int32_t ev_key_offset(const kestrin_enhanced_view *view, uint16_t address);
// The key's length when every range fits: the key ranges but the group's and room's.
uint32_t ev_key_ranges_length(const kestrin_enhanced_view *view);
// The live byte at a 16-bit address (WRAM bank 0, or bank 1 at D000-DFFF).
uint8_t ev_live_byte(const kestrin_enhanced_view *view, uint16_t address);
// The 16-bit address of a room's flag byte: its group's page x 256 past the room flags, plus the room.
uint16_t ev_room_flags_address(const kestrin_enhanced_view *view, uint8_t group, uint8_t room);
// Whether a key byte that differs may be left out of a comparison for a room of group and room: the paired
// group and room when neither key's pair names that room, or the zero-gated byte when its saved value is 0.
// Positions at or past length are never read (and never exempt).
int ev_key_byte_exempt(const kestrin_enhanced_view *view, int32_t position, const uint8_t *saved_key,
                       const uint8_t *live_key, uint32_t length, uint8_t group, uint8_t room);
// Whether a changed paired group or room concerns the room (group, room), from the saved and live pair.
int ev_pair_change_counts(uint8_t saved_group, uint8_t saved_room, uint8_t live_group, uint8_t live_room, uint8_t group,
                          uint8_t room);
// The live key (length bytes) into out, every byte that ev_key_byte_exempt lets differ for (group, room) taken
// from the saved key.
void ev_key_with_exemptions(const kestrin_enhanced_view *view, const uint8_t *saved_key, const uint8_t *live_key,
                            uint32_t length, uint8_t group, uint8_t room, uint8_t *out);
// The key position of the room flags' first byte; -1 without the room flags or when they lie outside the key.
int32_t ev_room_flags_key_offset(const kestrin_enhanced_view *view);
// 1 when the live key is current for the entry: the same length (at most 2048) and equal but for exempt bytes,
// the ignored bits of the entry's room flag and, with out given, other rooms' flags (then *out := 1).
int ev_entry_key_current(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry,
                         const uint8_t *live_key, uint32_t length, uint8_t group, uint8_t room, int *out);
// 1 when the keys are equal but the mask bits at the room flag position and, with out given, differences inside
// the room flags area [flags_position, flags_position + flags_length) (then *out := 1); 1 for length 0.
int kestrin_enhanced_parent_key_current(const uint8_t *saved_key, const uint8_t *live_key, uint32_t length,
                                        int32_t flags_position, uint32_t flags_length, int32_t room_flag_position,
                                        uint8_t mask, int *out);

// ---- Invalidation and refresh, once per composition and at the events named.

// The cache's share of a composition with a ghost core: the colour table, the live key (into the cache's
// live_key), the tracked and object reads, the parent marks, the routing keys and the overflowed entries whose
// whole key is no longer current.
void ev_cache_update(kestrin_enhanced_view *view);
// Every entry dropped, and the generation moved on so that jobs under way are stale.
void ev_invalidate_all(kestrin_enhanced_view *view);
// Picture and refresh state cleared; the entry stays in use with its room, key and tracked reads.
void ev_drop_entry(kestrin_enhanced_entry *entry);
void ev_invalidate_by_reads(kestrin_enhanced_view *view);
// Routed entries whose routing key no longer gives the answer they were run under are cleared wholly.
void ev_check_routing_keys(kestrin_enhanced_view *view);
// Routed entries without a routing key are cleared wholly (a busy period begins).
void ev_drop_routed_entries(kestrin_enhanced_view *view);
// A refresh job failed: the second failure gives the refresh up (a terrain refresh) or drops the objects.
void ev_refresh_failed(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// The result's object reads of key addresses with their values in the job's key (the live key when the job
// began), at most 32.
void ev_record_object_reads(const kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                            const kestrin_ghost_result *result, const uint8_t *job_key, uint32_t job_key_length);
void ev_lift_parent_marks(kestrin_enhanced_view *view);
int ev_entered_by_other_side(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry);
// 1 when the room of the observer's group lies toward one of the four sides of the current room.
int ev_beside_ref(const kestrin_enhanced_view *view, uint8_t group, uint8_t room);
// The colour table rebuilt for the core's colour correction when it changed; every entry's colours invalid.
void ev_refresh_colours(kestrin_enhanced_view *view);
// 0 after a framed composition; 1 in a dungeon group; else whether the room's 160x128 rectangle meets the shown
// band at the last camera position, widened by margin.
int ev_room_in_view(const kestrin_enhanced_view *view, uint8_t room, int32_t margin);
// An address in the drop log: counted in its slot, or a free one; the total counted in every case.
void ev_log_drop(kestrin_enhanced_view *view, uint16_t address);
// Up to 16 "%04x:%u" items separated by " " (each written only when it fits whole); answers the total.
uint32_t kestrin_enhanced_view_drop_log(const kestrin_enhanced_view *view, char *text, size_t size);

// ---- An entry's lifecycle. Its flags (picture, failure, hold at Link's position, waits, parent marks, refreshes)
// change here and in the invalidation above only, so where an entry settles, fails, is held or loses its
// picture reads in one place. The callers (jobs, scheduler) decide when.

// A ghost's picture accepted: the entry settles as of this frame, every failure, wait, mark and refresh of it
// lifted and its colours to be made again.
void ev_entry_settle(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// A job for the entry failed on this frame; it no longer waits for its start.
void ev_entry_fail(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// A picture of another season refused on this frame: failed, or not when the entry's key holds the season.
void ev_entry_season_refused(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, bool failed);
void ev_entry_clear_failure(kestrin_enhanced_entry *entry);
// The entry is not asked for again while Link stays near where he is now (and, after a fade, until one).
void ev_entry_hold_at_link(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
void ev_entry_release_hold(kestrin_enhanced_entry *entry);
void ev_entry_lose_picture(kestrin_enhanced_entry *entry);
// A refresh in place failed and the entry keeps the picture it had.
void ev_entry_keep_after_refresh_failure(kestrin_enhanced_entry *entry);
// The parent's settled state did not lead where expected: marked until it is run again, the entry waiting for
// its start (failure cleared).
void ev_entry_mark_parent(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, kestrin_enhanced_entry *parent,
                          uint32_t lift_when_beside);
// The parent is wanted for a run from its settled state, as of this frame.
void ev_entry_want_parent_run(kestrin_enhanced_view *view, kestrin_enhanced_entry *parent);
// Notes that runs from `parent` wait for their start (kept when already noted for the same rooms).
void ev_wait_for_start(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                       const kestrin_enhanced_entry *parent);

// The cache's counts (0 for a NULL view).
uint32_t kestrin_enhanced_view_coarse_drops(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_objects_outdated(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_objects_story_refreshes(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_objects_story_dropped(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_objects_stale_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_objects_side_refreshes(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_terrain_refreshes(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_terrain_stale_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_terrain_given_up(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_refresh_given_up(const kestrin_enhanced_view *view);

// ---- Pure rules.
int kestrin_enhanced_objects_refresh_may_start(int story, uint32_t count);  // count >= 60 for a story refresh
int kestrin_enhanced_objects_refresh_put_off(int primeable);
int kestrin_enhanced_terrain_refresh_waits(uint32_t drops, uint32_t frames_since_last_drop);
int kestrin_enhanced_left_entry_yields(int shows, int32_t side_entered, int32_t left_side, int busy, int other_side);
int kestrin_enhanced_entry_side_holds(int flag, int32_t a, int32_t b);
int kestrin_enhanced_left_entry_side_holds(int flag, int32_t a, int32_t b);
int kestrin_enhanced_parent_mark_lifts(int a, int b);
// 1 when every saved value equals the live one, the bits of mask ignored for addresses in [base, base + length).
int kestrin_enhanced_object_reads_hold(uint32_t count, const uint16_t *addresses, const uint8_t *saved,
                                       const uint8_t *live, uint16_t base, uint32_t length, uint8_t mask);
