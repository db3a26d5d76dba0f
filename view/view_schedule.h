// Neighbour scheduling: once a composition, which neighbouring rooms are wanted, in which order, and from which
// starting state each is made -- the live game (a savestate taken now) or the settled savestate of a cached
// neighbour (its parent), so that rooms two screens away are made by chaining runs. At most one run starts on
// each ghost lane a composition: every pass stops at its first start and a lane with a run pending is skipped.
//
// A plan holds the rooms of the 5 x 5 square around the live room, by position (dx, dy) in rooms from its centre
// (dx to the right, dy down). Rooms are room bytes (row << 4 | column). Sides are 0 up, 1 right, 2 down, 3 left.
// A room's world rectangle is ((room & 15) * 160, (room >> 4) * 128, 160, 128). Frame numbers are the view's
// 32-bit counter; ages are unsigned differences. A failed room is not run again for 300 frames.
//
// Everything here runs on the main thread and allocates only the two plans, once, on the first frames that
// need them; a step list lives on the stack.
#pragma once

#include <cstdint>
#include <memory>

#include "world/ghost_keys.h"

struct kestrin_enhanced_view;
struct kestrin_enhanced_entry;

inline constexpr uint32_t kestrin_plan_rooms = 25;  // the 5 x 5 square
inline constexpr uint32_t kestrin_plan_max_steps = 24;
inline constexpr uint32_t kestrin_schedule_no_entry = 56;  // a drawable-toward slot without an entry
inline constexpr uint32_t kestrin_schedule_retry_frames = 300;
inline constexpr uint32_t kestrin_schedule_primeable_cap = 60;

// The rooms planned around a centre, for the live group or (the level plan) the other level of the sea.
struct kestrin_enhanced_plan {
  uint8_t group;
  uint8_t centre;
  // (0,-1) (1,0) (0,1) (-1,0), then (-2,0) (2,0) (-1,-1) (1,-1) (-1,1) (1,1).
  uint8_t ring[10];
  uint8_t list[kestrin_plan_rooms];  // the rooms in the order they were found, the centre first
  uint32_t ring_flags[10];
  // (-2,-1) (2,-1) (-2,1) (2,1) (0,-2) (0,2) (-1,-2) (1,-2) (-1,2) (1,2).
  uint8_t outer[10];
  uint32_t outer_flags[10];
  uint8_t far[4];  // (-2,-2) (2,-2) (-2,2) (2,2): only for shown widths above 256
  uint32_t far_flags[4];
  uint32_t count;
  uint32_t core_count;     // the centre, the ring of four, (-2,0), (2,0) and the diagonals: the kept rooms
  uint32_t routed;         // the live room routes its own exits
  uint32_t routed_beyond;  // the live room lies in a routed zone: only the rooms beyond its routed exits
  uint32_t wide;           // the overworld, open water or the level plan: rooms beyond the ring of four
  uint32_t level;          // rooms are found on the plan's own group
  uint32_t primeable;      // the live game can be primed for a run this frame
};

// One planned room run. Kinds 0-8: (∓1,0), (∓2,0), the centre, (0,∓1), (∓1,∓1), (0,∓2), (∓2,∓1), (∓1,∓2),
// (∓2,∓2); the side index picks the sign of x (0 left, 1 right), the vertical index that of y (0 up, 1 down).
struct kestrin_enhanced_step {
  uint8_t kind;
  uint8_t vertical;
  uint8_t side;
  uint8_t room;
  int32_t shown_area;  // pixels of the room inside the last frame's shown window; 0 when it was not the world
  int32_t distance;    // squared pixels from the room's centre to Link
};

// What the scheduler counts.
struct kestrin_enhanced_schedule_counters {
  uint32_t parent_reruns;
  uint32_t killed_reruns;  // parent reruns because the killed enemies disagreed
};

// The scheduler's part of the view.
struct kestrin_enhanced_view_schedule {
  std::unique_ptr<kestrin_enhanced_plan> plan;        // the live group's
  std::unique_ptr<kestrin_enhanced_plan> level_plan;  // the other level of the sea's
  uint32_t toward[4];                                 // the drawable, connected entries shown toward each side; 56 none
  uint32_t shown[4];                   // a world composition found the side's entry (below 56) and its room not hidden
  uint32_t primeable_frames;           // consecutive primeable frames, 0..60
  uint32_t defer;                      // objects-only refreshes are passed over (the first main pass)
  uint32_t deferred_seen;              // one was passed over
  uint32_t wide_second_pass;           // the near pass again in a view wider than 256: self-routed parents serve
  uint8_t key[kestrin_ghost_max_key];  // the live key with the bytes a room may differ in taken from its parent
  kestrin_enhanced_schedule_counters counters;
};

// The per-composition entry point, after the camera step and the frame counter's advance: judges the cache,
// serves the lanes (collecting finished runs), plans the live group (and the sea's other level) and starts at
// most one run on each lane. Nothing without a ghost core.
void ev_update_neighbours(kestrin_enhanced_view *view);

// The update's planning once the lanes are served: plans the live group (and the sea's other level), keeps the
// planned rooms, finds the entries shown toward each side and starts at most one run on each idle lane.
void ev_schedule_neighbours(kestrin_enhanced_view *view);
// Fills a plan for a group around the live room (level 1: the level plan, rooms on its own group).
void plan_runs(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, uint8_t group, int level);
// Ordinary entries of the plan's group found in its list are kept when among its core rooms, else not.
void plan_keep(kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan);
// The room at (dx, dy) of a plan: 1 with *room when it exists.
int plan_room(const kestrin_enhanced_plan *plan, int32_t dx, int32_t dy, uint8_t *room);
// The steps of a pass (0 main, 1 near, 2 far corners), at most 24; in a view wider than 256 ordered by shown
// area and distance. Returns the count.
uint32_t list_steps(const kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan, uint32_t pass,
                    kestrin_enhanced_step *steps);
// One pass on the lane served; 1 when a run was started.
int schedule_pass(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, uint32_t pass);
// The passes of a lane without a run pending, in their order, until one starts a run (level: the level plan or
// none); 1 when a run was started.
int schedule_lane(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_plan *level);
int schedule_routed_pass(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, int shown_only);
int schedule_routed_beyond(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, int shown_only);
// Tries one step; 1 when a run was started.
int run_step_now(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, const kestrin_enhanced_step *step);
// Whether an entry wants a run now: not pending; a drawn entry only when stale or marked for a rerun (and its
// refresh may start); not while held at Link's position; a failed one only 300 frames after its failure.
int entry_wanting(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// Step 14d of a world composition (after ev_hidden_begin): each side's neighbour is shown when its slot holds an
// entry (below 56) whose room is not hidden.
void ev_mark_neighbour_slots(kestrin_enhanced_view *view);
// Whether the last world composition showed the neighbour toward side 0..3 (0 for a NULL view or another side),
// and its room byte: the shown entry's room, else the map's room toward that side of Link's room, 255 when none.
// Either out may be NULL.
void kestrin_enhanced_view_neighbour(const kestrin_enhanced_view *view, uint32_t side, uint32_t *shown, uint8_t *room);
// The shown neighbour's 176 room tile bytes into out (176 bytes; none copies nothing): 0 when the side's neighbour
// is not shown (or its entry index is above 55), 2 when a refresh of its terrain is pending (terrain stale or its
// refresh due), else 1.
int kestrin_enhanced_view_neighbour_layout(const kestrin_enhanced_view *view, uint32_t side, uint8_t *out);
// Parents run again by the scheduler, in all and because their killed enemies disagreed (0 for a NULL view).
uint32_t kestrin_enhanced_view_refreshed_parents(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_parents_run_for_kills(const kestrin_enhanced_view *view);

// ---- Pure rules.

// Whether a scroll of one room would bring the room into the window (leftmost, upper, width, height in world
// pixels).
int kestrin_enhanced_scroll_brings(int32_t leftmost, int32_t upper, int32_t width, int32_t height, uint8_t room);
// A room counts as settled when it failed, is pending or valid, or waits for a start from the live room.
int kestrin_enhanced_fill_settled(int failed, int pending, int valid, int waiting, uint32_t wait_live, uint32_t live);
// Whether a parent is to be re-made: not waiting, waiting from another live room or for another parent, or
// waiting 300 frames or more.
int kestrin_enhanced_parent_rerun_due(int waiting, uint32_t wait_live, uint32_t wait_parent, uint32_t wait_frame,
                                      uint32_t live, uint32_t parent, uint32_t frame);
// 1 for length 0; with range_start or own negative every byte equal; else every differing byte inside
// [range_start, range_start + range_length) and not at own.
int kestrin_enhanced_parent_key_holds(const uint8_t *parent_key, const uint8_t *live_key, uint32_t length,
                                      int32_t range_start, uint32_t range_length, int32_t own);
// order := 0..count-1 sorted by larger area first, then smaller distance, equal pairs in list order.
void kestrin_enhanced_band_order(const int32_t *areas, const int32_t *distances, uint32_t count, uint32_t *order);

#if KESTRIN_TEST_SEAMS
// Test builds only: the view's runs are handed to `start` instead of the ghosts (state NULL for a run from the
// live game, whose savestate is then not taken); NULL restores the ghosts. Answers as ev_start_job.
using kestrin_schedule_start_fn = int (*)(void *user, kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                                          const uint8_t *state, uint32_t direction, kestrin_enhanced_entry *parent);
void kestrin_schedule_seam_starts(kestrin_schedule_start_fn start, void *user);
#endif
