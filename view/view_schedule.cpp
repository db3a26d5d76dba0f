// Neighbour scheduling: the plans, the step lists, the passes and the runs from the live game or a parent.
#include "view/view_schedule.h"

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_hidden.h"
#include "view/view_jobs.h"
#include "view/view_map.h"
#include "view/view_render.h"
#include "world/ghost.h"
#include "world/objects.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// The order runs clockwise, which the code leans on: the opposite side is two steps on, an odd
// side is horizontal, and the first four ring places follow the same order, so a side also indexes
// plan->ring.
constexpr uint32_t up = 0, right = 1, down = 2, left = 3;
// A step holds 0 or 1 for its vertical and its side. These tables turn the bit into a direction,
// in step with the signs in run_step_now: 0 is up or left (-1), 1 is down or right (+1).
constexpr uint32_t plan_verticals[2] = {up, down};
constexpr uint32_t plan_sides[2] = {left, right};
// Marks a parent that cannot be made again from a known room; rerun_parent then starts nothing for
// it.
constexpr int32_t no_direction = -1;
// Pixels the main pass looks past the shown window of a wide band: a room the band is about to meet is asked for
// before it shows, whether or not the core's rooms are all settled (rooms that show come first in the band's order).
constexpr int32_t far_margin = 32;

// clang-format off
constexpr int8_t ring_places[10][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-2, 0}, {2, 0},
                                       {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
// Together with the ring above and the far corners below these are the 24 places of a 5 x 5 square
// around the centre. A place's index here is also its index in the plan's room and flag arrays, so
// reordering a table changes what plan->ring, outer and far mean.
constexpr int8_t outer_places[10][2] = {{-2, -1}, {2, -1}, {-2, 1}, {2, 1}, {0, -2}, {0, 2},
                                        {-1, -2}, {1, -2}, {-1, 2}, {1, 2}};
// Ordered so that index bit 1 is the vertical and bit 0 the side: index 2 is (-2, 2), down and
// left. list_steps derives both from the index.
constexpr int8_t far_places[4][2] = {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
// clang-format on

#if KESTRIN_TEST_SEAMS
kestrin_schedule_start_fn seam_start = nullptr;
void *seam_user = nullptr;
#endif

// For example left (3) gives (3 + 2) & 3 = 1, right.
uint32_t opposite(uint32_t side) { return (side + 2) & 3; }

// The room and flag fields of a plan's place (Plan const or not); none for the centre or outside the square.
template <typename Room, typename Flag>
struct Place {
  Room *room;
  Flag *flag;
};

// Rooms and flags are parallel to the table, so one index serves all three. Pointers are returned
// rather than values because plan_place writes through them.
template <size_t N, typename Room, typename Flag>
Place<Room, Flag> find_place(const int8_t (&places)[N][2], Room *rooms, Flag *flags, int32_t dx, int32_t dy) {
  for (size_t i = 0; i < N; ++i) {
    if (places[i][0] == dx && places[i][1] == dy) return {rooms + i, flags + i};
  }
  return {nullptr, nullptr};
}

// No offset stands in two tables, so the order of the searches does not change the answer. A null
// room means the centre or an offset outside the square.
template <typename Plan>
auto place_of(Plan *plan, int32_t dx, int32_t dy) {
  auto p = find_place(ring_places, plan->ring, plan->ring_flags, dx, dy);
  if (!p.room) p = find_place(outer_places, plan->outer, plan->outer_flags, dx, dy);
  if (!p.room) p = find_place(far_places, plan->far, plan->far_flags, dx, dy);
  return p;
}

// The room toward a side of a room, on the live map or, for the level plan, on the plan's own group.
int toward(const kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan, uint8_t room, uint32_t side,
           uint8_t *out) {
  // The level plan describes a group the game is not in, so its joins must be looked up by group
  // and not on the live map.
  return plan->level ? ev_room_toward_in(view, plan->group, room, side, out) : ev_room_toward(view, room, side, out);
}

// (dx, dy) := the room toward `side` of (from_dx, from_dy), when that exists; appended to the plan's list.
void plan_place(const kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, int32_t dx, int32_t dy, int32_t from_dx,
                int32_t from_dy, uint32_t side) {
  // A place exists only through the place it is reached from. When that one is missing this one
  // stays unflagged, and so does whatever hangs on it, which is why plan_runs must add nearer
  // places first.
  uint8_t from = 0, room = 0;
  if (!plan_room(plan, from_dx, from_dy, &from) || !toward(view, plan, from, side, &room)) return;
  // The result is not tested for null: (dx, dy) must be one of the 24 tabled offsets, never the
  // centre.
  const auto p = place_of(plan, dx, dy);
  *p.room = room;
  *p.flag = 1;
  // With a full list the place keeps its room and flag and is still found by plan_room; it is only
  // left out of the list used for protection and the core count.
  if (plan->count < kestrin_plan_rooms) plan->list[plan->count++] = room;
}

// The routed-beyond plan: the rooms beyond each valid routed exit of the centre.
void plan_beyond(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan) {
  const uint32_t width = ev_map_width(view, plan->group), height = ev_map_height(view, plan->group);
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    const kestrin_enhanced_entry &e = view->cache.entries[i];
    // An entry counts only with a picture and when its exit leaves this very centre, since the
    // rooms beyond depend on which room the exit led to.
    if (!e.in_use || !e.routed || !e.has_picture || e.group != plan->group || e.from_room != plan->centre) continue;
    uint8_t rooms[5] = {}, flags[5] = {};
    kestrin_enhanced_routed_beyond(plan->centre, e.direction, e.room,
                                   static_cast<uint32_t>(ev_self_routed(view, e.group, e.room)), width, height, rooms,
                                   flags);
    // The five results have fixed places in the arrays, so a missing room leaves a gap and the
    // flags must be tested one by one instead of stopping at the first clear one.
    for (uint32_t k = 0; k < 5 && plan->count < kestrin_plan_rooms; ++k) {
      if (flags[k]) plan->list[plan->count++] = rooms[k];
    }
  }
}

// ---- Where rooms are in the view.

struct Window {
  int32_t left, upper, width, height;
};

// The shown window of the last composition.
Window shown_window(const kestrin_enhanced_view *view) {
  // The shown part lies centred in the composed band. With a band 304 wide and 256 shown, the
  // window begins (304 - 256) / 2 = 24 pixels right of last_x. The casts keep the subtraction
  // signed.
  return {view->composed.last_x + (static_cast<int32_t>(view->width) - view->shown_width) / 2,
          view->composed.last_y + (static_cast<int32_t>(view->band_height) - view->shown_height) / 2, view->shown_width,
          view->shown_height};
}

// A room number is its grid place: low four bits the column, high four the row. Room 0x23 lies at
// x = 3 * 160 = 480 and, by room_y, y = 2 * 128 = 256.
int32_t room_x(uint8_t room) { return (room & 15) * 160; }
int32_t room_y(uint8_t room) { return (room >> 4) * 128; }

// Length shared by two spans, 0 when they are apart or only touch. Spans 100 to 260 and 200 to 456
// give 260 - 200 = 60.
int32_t overlap(int32_t a, int32_t a_length, int32_t b, int32_t b_length) {
  return std::max(0, std::min(a + a_length, b + b_length) - std::max(a, b));
}

// Appends without a bounds test, so the array must have space for kestrin_plan_max_steps. Area and
// distance are filled in here for the band order that list_steps applies in a wide view.
void add_step(const kestrin_enhanced_view *view, kestrin_enhanced_step *steps, uint32_t *count, uint8_t kind,
              uint8_t vertical, uint8_t side, uint8_t room) {
  kestrin_enhanced_step &s = steps[(*count)++];
  s = kestrin_enhanced_step{kind, vertical, side, room, 0, 0};
  const int32_t x = room_x(room), y = room_y(room);
  // Without a world composition the window means nothing; the area stays 0 and distance alone then
  // orders the steps.
  if (view->composed.last_world) {
    const Window w = shown_window(view);
    s.shown_area = overlap(x, 160, w.left, w.width) * overlap(y, 128, w.upper, w.height);
  }
  // Squared distance from the room's middle (80, 64) to the observed Link position. For room 0x11
  // the middle is (240, 192), and Link at (80, 192) gives 160 * 160 = 25600. The sum is made in 64
  // bits and capped, as the field has only 32.
  const int64_t dx = int64_t{x} + 80 - view->observation.link_x, dy = int64_t{y} + 64 - view->observation.link_y;
  s.distance = static_cast<int32_t>(std::min<int64_t>(dx * dx + dy * dy, INT32_MAX));
}

// ---- The cache as the scheduler sees it.

uint16_t live_place(const kestrin_enhanced_view *view) {
  // Group in the high byte, room in the low one: group 2, room 0x34 is 0x0234. Start waits are
  // compared with this value, so a wait begun from another live room does not count here.
  return static_cast<uint16_t>(view->observer.group << 8 | view->observer.room);
}

// Accepts null, so results of entry_at can be passed straight in. A picture waiting for a refresh
// is still valid; freshness is tested separately.
bool valid(const kestrin_enhanced_entry *e) { return e && e->has_picture; }

// Null both when the plan lacks the place and when the room has no cache entry.
kestrin_enhanced_entry *entry_at(kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan, int32_t dx,
                                 int32_t dy) {
  uint8_t room = 0;
  return plan_room(plan, dx, dy, &room) ? ev_find_entry(view, plan->group, room) : nullptr;
}

// Settled, for the margin and the far corners: failed, pending, valid or waiting for a start from here.
bool core_settled(kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan) {
  // Starts at 1 because list[0] is the centre itself. A core room without an entry counts as
  // unsettled.
  const uint16_t live = live_place(view);
  for (uint32_t i = 1; i < plan->core_count; ++i) {
    const kestrin_enhanced_entry *e = ev_find_entry(view, plan->group, plan->list[i]);
    if (!e || !kestrin_enhanced_fill_settled(static_cast<int>(e->failed), static_cast<int>(e->job_pending),
                                             static_cast<int>(e->has_picture), static_cast<int>(e->start_wait),
                                             e->start_wait_observer, live)) {
      return false;
    }
  }
  return true;
}

// Whether a parent's killed enemies give the room the live game's mask (always with neighbour objects off).
bool killed_agree(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *parent, uint8_t room) {
  // A parent's state carries its own record of killed enemies. Running on from it with a mask
  // unlike the live game's would give the neighbour the wrong objects; with neighbour objects off
  // the mask has no bearing.
  return !view->neighbour_objects ||
         kestrin_objects_killed_in_list(parent->killed_list, room) == kestrin_objects_killed_enemies(view->guest, room);
}

uint32_t live_key_length(const kestrin_enhanced_view *view) { return view->cache.live_key_length; }

// ---- Starting runs.

int start(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const uint8_t *state, size_t size,
          uint32_t direction, kestrin_enhanced_entry *parent) {
#if KESTRIN_TEST_SEAMS
  if (seam_start) return seam_start(seam_user, view, entry, state, direction, parent);
#endif
  return ev_start_job(view, entry, state, size, direction, parent);
}

// A run from the live game: the live savestate taken now (a failure starts nothing).
int start_from_live(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, uint32_t direction) {
  // Touched before the attempt, so the entry counts as used this frame even if the run fails to
  // start. Every caller tests plan->primeable first.
  entry->last_touched = view->frame;
#if KESTRIN_TEST_SEAMS
  // The seam is called before the savestate is made and gets a null state and a null parent, which
  // is how a test can tell a live start from a parent start.
  if (seam_start) return seam_start(seam_user, view, entry, nullptr, direction, nullptr);
#endif
  // The state goes into one buffer owned by the view and is overwritten by the next live start. A
  // missing buffer or a failed save leaves the entry without a run.
  if (!view->live_state || kestrin_core_save_state(view->core, view->live_state.get(), view->live_state_size) != 0) {
    return 0;
  }
  return start(view, entry, view->live_state.get(), view->live_state_size, direction, nullptr);
}

// The parent must have a settled state; callers check settled_length. Only the entry being filled
// is touched here, not the parent.
int start_from(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, kestrin_enhanced_entry *parent,
               uint32_t direction) {
  entry->last_touched = view->frame;
  return start(view, entry, parent->settled_state, parent->settled_length, direction, parent);
}

// The lane's marks for a run whose parent's key held only with other rooms' flags changed: the reads the
// ghost's game makes beside the room are checked, and a refused result marks the entry in place.
void mark_beside(kestrin_enhanced_view *view, bool refresh_in_place) {
  // Acts on the job of the lane being served, so it must directly follow a successful start,
  // before another lane is served; otherwise the marks land on a different run.
  kestrin_enhanced_job &job = view->lanes[view->jobs.served].job;
  job.check_reads_beside = 1;
  if (refresh_in_place) job.refresh_in_place = 1;
}

// Whether a parent's settled state may be run into (group, room): valid, settled, neither stale nor marked, its
// key holding against the live key but for exempt bytes and other rooms' flags, the killed enemies agreeing.
int parent_holds(kestrin_enhanced_view *view, const kestrin_enhanced_entry *parent, uint8_t group, uint8_t room) {
  // The cheap tests come first and rule out a null parent, which the lines below dereference.
  if (!valid(parent) || !parent->settled_length || parent->refresh_pending || parent->parent_run_wanted ||
      parent->parent_mark) {
    return 0;
  }
  const uint32_t length = live_key_length(view);
  // Keys of different lengths cannot be compared byte by byte, and the length must also fit the
  // schedule's scratch key that the next call fills.
  if (parent->key_length != length || length > sizeof view->schedule.key) return 0;
  ev_key_with_exemptions(view, parent->key, view->cache.live_key, length, group, room, view->schedule.key);
  // The entry's own flag byte must match exactly, because it decides how that room looks, while
  // other rooms' flags may differ. A negative offset makes the rule refuse any difference at all.
  const int32_t own = ev_key_offset(view, ev_room_flags_address(view, group, room));
  if (!kestrin_enhanced_parent_key_holds(parent->key, view->schedule.key, length, ev_room_flags_key_offset(view),
                                         kestrin_enhanced_room_flags_length, own)) {
    return 0;
  }
  return killed_agree(view, parent, room) ? 1 : 0;
}

// Offsets are from the plan's centre, not from the room to be filled; the direction is the one
// walked from the parent into that room.
struct Beside {
  int32_t dx, dy;
  uint32_t direction;
};

// Runs from the first of the parents (places of the plan) that holds and does not route itself.
int run_from_beside(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_entry *entry,
                    std::initializer_list<Beside> parents) {
  // The order of the list is the order of preference. A failed start ends the search with 0 rather
  // than trying the next parent.
  for (const Beside &b : parents) {
    kestrin_enhanced_entry *parent = entry_at(view, plan, b.dx, b.dy);
    // parent_holds must be asked first: it turns away a null parent before its group and room are
    // read.
    if (!parent_holds(view, parent, entry->group, entry->room) || ev_self_routed(view, parent->group, parent->room)) {
      continue;
    }
    if (!start_from(view, entry, parent, b.direction)) return 0;
    // parent_holds tolerates changed flags of other rooms, so the run's reads beside the room have
    // to be checked here without exception.
    mark_beside(view, false);
    return 1;
  }
  return 0;
}

// Describes a two-stage path: the live room or `other` leads to the parent, the parent to the
// entry. For place (-2, -1), `other` is (0, -1), the parent (-1, -1), and both later directions
// are left.
struct ParentRun {
  kestrin_enhanced_entry *parent;
  uint32_t direction;        // from the parent into the entry's room
  int32_t parent_direction;  // from the live room, or the other, into the parent's room; none: not made so
  bool judged;               // the key is judged on the other entry, from which the parent itself is made
  kestrin_enhanced_entry *other;
  uint32_t other_direction;  // from the live room into the other's
  // Keeps the key test from asking whether flags beside the room differ; set when the outer run
  // did not ask either.
  bool narrow;
};

// Without ask_out a null pointer is passed and *out keeps its value, so callers set it to 0
// beforehand.
bool key_current(kestrin_enhanced_view *view, const kestrin_enhanced_entry *judged, const kestrin_enhanced_entry *entry,
                 bool ask_out, int *out) {
  return ev_entry_key_current(view, judged, view->cache.live_key, live_key_length(view), entry->group, entry->room,
                              ask_out ? out : nullptr) != 0;
}

// Declared ahead because it and rerun_parent call each other: making a parent again is itself a
// run from a parent.
int run_from_parent_as(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_entry *entry,
                       const ParentRun &run);

// A self-routed parent serves only under the forest's rules or in the wide second pass, and then not before a
// plain neighbour of the room whose key holds (in a view wider than 256). -1: the parent may not serve; 0: go on
// with it; 1: a neighbour's run started.
int self_routed_parent(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_entry *entry,
                       const kestrin_enhanced_entry *parent) {
  const bool elsewhere = ev_routes_elsewhere(view, parent->group, parent->room) != 0;
  // When the live room is a routed candidate that does not route elsewhere under these rules, the
  // parent's own routing settles the matter and no plain neighbour is looked for.
  if (kestrin_compat_forest_scrambler_rules(view->profile) && ev_routed_candidate(view) &&
      !ev_routes_elsewhere(view, view->observer.group, view->observer.room)) {
    return elsewhere ? -1 : 0;
  }
  if (view->shown_width > 256) {
    for (uint32_t side = 0; side < 4; ++side) {
      uint8_t room = 0;
      // The parent itself is passed over, as it is the entry in doubt; what is sought is another
      // way into the room.
      if (!toward(view, plan, entry->room, side, &room) || room == parent->room) continue;
      kestrin_enhanced_entry *n = ev_find_entry(view, entry->group, room);
      if (!valid(n) || !n->settled_length || n->refresh_pending || n->parent_run_wanted || n->parent_mark ||
          ev_self_routed(view, n->group, n->room) || !killed_agree(view, n, entry->room)) {
        continue;
      }
      int out = 0;
      if (!key_current(view, n, entry, !entry->beside_failed && n->primeable_after, &out)) continue;
      // The neighbour lies toward `side` of the room, so the run into the room goes the other way:
      // a neighbour on the right (1) is left by walking left (3). If the start fails the loop ends
      // and the rule for the second pass decides.
      if (!start_from(view, entry, n, opposite(side))) break;
      if (out) mark_beside(view, true);
      return 1;
    }
  }
  // Reached with no neighbour's run started. A parent that routes elsewhere is refused even in the
  // second pass.
  return view->schedule.wide_second_pass && !elsewhere ? 0 : -1;
}

// Steps 6: the parent is made again, from the live game or from the entry it is judged by.
int rerun_parent(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_entry *entry,
                 const ParentRun &run, bool asked_out) {
  // Answers 1 when some run was started, which is for the parent or for `other` and not for the
  // entry; the entry gets its turn in a later frame, once the parent is fresh.
  kestrin_enhanced_entry *parent = run.parent;
  const uint32_t frame = view->frame;
  // Unsigned differences stay right when the frame counter wraps. The same number of frames is
  // waited in entry_wanting.
  if (parent->failed && frame - parent->failure_frame < kestrin_schedule_retry_frames) return 0;
  if (kestrin_enhanced_terrain_refresh_waits(parent->drops, frame - parent->last_drop_frame)) return 0;
  const uint16_t parent_place = static_cast<uint16_t>(parent->group << 8 | parent->room);
  // An entry already waiting on this parent from this live room does not have it made again at
  // once; see the 300-frame rule at the end.
  if (!kestrin_enhanced_parent_rerun_due(static_cast<int>(entry->start_wait), entry->start_wait_observer,
                                         entry->start_wait_parent, entry->start_wait_frame, live_place(view),
                                         parent_place, frame)) {
    return 0;
  }
  int started = 0;
  bool killed = false;
  // An unjudged parent was made straight from the live game, so that is where it is made again,
  // provided the game can be primed and the way into the parent's room is known.
  if (!run.judged) {
    if (plan->primeable && !parent->job_pending && run.parent_direction != no_direction) {
      started = start_from_live(view, parent, static_cast<uint32_t>(run.parent_direction));
    }
  } else if (valid(run.other)) {
    // If the killed enemies no longer agree in `other`, remaking the parent from it would repeat
    // the mismatch, so `other` is made again from the live game first.
    killed = !killed_agree(view, run.other, entry->room);
    if (killed) {
      if (plan->primeable && !run.other->job_pending) {
        started = start_from_live(view, run.other, run.other_direction);
      }
    } else if (run.parent_direction != no_direction) {
      // The roles shift by one: `other` becomes the parent and the parent the entry. This run is
      // unjudged, so a further rerun inside it can only start from the live game and the recursion
      // ends there.
      const ParentRun again{run.other,
                            static_cast<uint32_t>(run.parent_direction),
                            static_cast<int32_t>(run.other_direction),
                            false,
                            nullptr,
                            0,
                            !asked_out};
      started = run_from_parent_as(view, plan, parent, again);
    }
  }
  if (!started) return 0;
  // Only runs that really started are counted, and a rerun for killed enemies counts in both
  // numbers.
  ++view->schedule.counters.parent_reruns;
  if (killed) ++view->schedule.counters.killed_reruns;
  return 1;
}

int run_from_parent_as(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_entry *entry,
                       const ParentRun &run) {
  // Common path of the steps: use the parent's settled state if it is fresh, wait if the parent is
  // marked, and otherwise have the parent made again. A 1 means a run started, not necessarily one
  // for this entry.
  kestrin_enhanced_entry *parent = run.parent;
  if (!valid(parent) || !parent->settled_length) return 0;
  if (ev_self_routed(view, parent->group, parent->room)) {
    const int routed = self_routed_parent(view, plan, entry, parent);
    if (routed != 0) return routed > 0 ? 1 : 0;
  }
  // True here when the masks agree, the reverse of the variable of this name in rerun_parent.
  const bool killed = killed_agree(view, parent, entry->room);
  // Flags changed beside the room are tolerated only in a wide view, and not after such a run has
  // failed for this entry or when the parent could not be primed after its own run.
  const bool ask_out = view->shown_width > 256 && !run.narrow && !entry->beside_failed && parent->primeable_after;
  int out = 0;
  bool key = false;
  // The parent's own key is not consulted here; the key of the entry it is made from is. It must
  // also have been accepted no earlier than that one: with `other` accepted at frame 900 and the
  // parent at 850, the parent comes from an older state and is remade.
  if (run.judged) {
    key = valid(run.other) && key_current(view, run.other, entry, ask_out, &out) &&
          parent->accepted_frame >= run.other->accepted_frame;
  } else {
    key = key_current(view, parent, entry, ask_out, &out);
  }
  if (!parent->refresh_pending && !parent->parent_run_wanted && killed && key) {
    // A marked parent is otherwise good, so it is not remade; the entry records that it waits,
    // which core_settled and the rerun rule read later.
    if (parent->parent_mark) {
      ev_wait_for_start(view, entry, parent);
      return 0;
    }
    if (!start_from(view, entry, parent, run.direction)) return 0;
    // The key held only with differences beside the room, so the run's reads need checking.
    if (out) mark_beside(view, true);
    return 1;
  }
  return rerun_parent(view, plan, entry, run, ask_out);
}

// Shorthand for a parent judged by its own key, with no `other` behind it.
ParentRun from(kestrin_enhanced_entry *parent, uint32_t direction, int32_t parent_direction) {
  return {parent, direction, parent_direction, false, nullptr, 0, false};
}

// ---- The step kinds.

struct StepFrame {
  kestrin_enhanced_view *view;
  kestrin_enhanced_plan *plan;
  // The entry being filled, already taken from the cache for the step's room.
  kestrin_enhanced_entry *slot;
  int32_t sx, sy;  // -1 or +1
  uint32_t h, v;   // the step's side and vertical directions
};

kestrin_enhanced_entry *at(const StepFrame &f, int32_t dx, int32_t dy) { return entry_at(f.view, f.plan, dx, dy); }

// The level plan's centre is not the live room, so its neighbours come from the cached centre
// entry. Otherwise the live game is preferred; when it cannot be primed and a sub-state is
// running, cached rooms around the target are tried.
int direct_neighbour(const StepFrame &f, uint32_t side, std::initializer_list<Beside> cutscene) {
  if (f.plan->level) {
    return run_from_beside(f.view, f.plan, f.slot, {{0, 0, side}});
  }
  if (f.plan->primeable) return start_from_live(f.view, f.slot, side);
  if (f.view->observation.sub_state) return run_from_beside(f.view, f.plan, f.slot, cutscene);
  return 0;
}

int beyond_side(const StepFrame &f) {  // (∓2,0)
  kestrin_enhanced_entry *p = at(f, f.sx, 0);
  if (!valid(p)) return 0;
  // A marked parent would only make the entry wait, so the rooms above and below the target are
  // tried first, walking down or up into it. If neither holds, the normal path follows.
  if (p->parent_mark && run_from_beside(f.view, f.plan, f.slot, {{2 * f.sx, -1, down}, {2 * f.sx, 1, up}})) {
    return 1;
  }
  return run_from_parent_as(f.view, f.plan, f.slot, from(p, f.h, static_cast<int32_t>(f.h)));
}

// Fills an entry for the centre room itself by walking back in: right from the left neighbour, or
// left from the right one if that started nothing.
int centre_again(const StepFrame &f) {
  uint8_t room = 0;
  if (plan_room(f.plan, -1, 0, &room) && run_from_parent_as(f.view, f.plan, f.slot, from(at(f, -1, 0), right, left))) {
    return 1;
  }
  return plan_room(f.plan, 1, 0, &room) && run_from_parent_as(f.view, f.plan, f.slot, from(at(f, 1, 0), left, right));
}

// Two ways lead to a corner. For (-1, -1) these are left from (0, -1), or up from (-1, 0). The
// plan itself defines the corner through the vertical neighbour, so that way needs no check of the
// joins.
int corner(const StepFrame &f) {  // (∓1,∓1)
  kestrin_enhanced_entry *side = at(f, f.sx, 0), *vertical = at(f, 0, f.sy);
  uint8_t side_room = 0, below = 0;
  // Going round by the side is allowed only if it arrives in the same room. Where a map's joins
  // are irregular, the room above the left neighbour need not be the one left of the upper
  // neighbour.
  const bool through_side = valid(side) && plan_room(f.plan, f.sx, 0, &side_room) &&
                            toward(f.view, f.plan, side_room, f.v, &below) && below == f.slot->room;
  // The vertical way goes first unless it has no picture while the side way is open. A null
  // vertical is harmless, since run_from_parent_as answers 0 for it.
  if (!through_side || valid(vertical)) {
    if (run_from_parent_as(f.view, f.plan, f.slot, from(vertical, f.h, static_cast<int32_t>(f.v)))) return 1;
  }
  return through_side && run_from_parent_as(f.view, f.plan, f.slot, from(side, f.v, static_cast<int32_t>(f.h)));
}

int beyond_vertical(const StepFrame &f) {  // (0,∓2)
  kestrin_enhanced_entry *p = at(f, 0, f.sy);
  if (!valid(p)) return 0;
  if (p->parent_mark && run_from_beside(f.view, f.plan, f.slot, {{-1, 2 * f.sy, right}, {1, 2 * f.sy, left}})) {
    return 1;
  }
  return run_from_parent_as(f.view, f.plan, f.slot, from(p, f.v, static_cast<int32_t>(f.v)));
}

// (∓2,∓1) and (∓1,∓2): from the corner, judged on the vertical neighbour the corner is made from.
int beside_corner(const StepFrame &f, uint32_t direction, std::initializer_list<Beside> beside) {
  // The parent is two rooms from the live one, so a stale corner cannot be remade from the live
  // game directly; the vertical neighbour is carried along as the entry to remake it from.
  kestrin_enhanced_entry *c = at(f, f.sx, f.sy), *vertical = at(f, 0, f.sy);
  if (!valid(c)) return 0;
  if ((c->parent_mark || (vertical && vertical->parent_mark)) && run_from_beside(f.view, f.plan, f.slot, beside)) {
    return 1;
  }
  // Reading outward: live room by v to the vertical neighbour, by h to the corner, then by
  // `direction` to the target. For (2, 1) that is down, right, right.
  const ParentRun run{c, direction, static_cast<int32_t>(f.h), true, vertical, f.v, false};
  return run_from_parent_as(f.view, f.plan, f.slot, run);
}

int far_corner(const StepFrame &f) {  // (∓2,∓2), from P = (∓2,∓1)
  kestrin_enhanced_view *view = f.view;
  kestrin_enhanced_entry *p = at(f, 2 * f.sx, f.sy);
  if (!valid(p) || p->refresh_pending || p->parent_run_wanted) return 0;
  int out = 0;
  const bool ask_out = !f.slot->beside_failed && p->primeable_after;
  // A key that holds clears the mark, so that a later change may ask for the parent again. With
  // no_direction the run never tries to remake the parent from the live game.
  if (key_current(view, p, f.slot, ask_out, &out) && killed_agree(view, p, f.slot->room)) {
    p->far_corner_mark = 0;
    return run_from_parent_as(view, f.plan, f.slot, from(p, f.v, no_direction));
  }
  // The parent is asked for once per spell of a stale key: the mark keeps this from repeating each
  // frame. It is left until the core rooms are settled, so that far corners do not take lanes from
  // nearer rooms.
  if (!valid(f.slot) && !p->job_pending && !p->far_corner_mark && core_settled(view, f.plan)) {
    ev_entry_want_parent_run(view, p);
    p->far_corner_mark = 1;
  }
  return 0;
}

// Kinds by place: 0 beside, 1 two beside, 2 the centre, 3 above or below, 4 corners, 5 two above
// or below, 6 (2, 1), 7 (1, 2), 8 far corners, signs taken from the frame. An unknown kind starts
// nothing.
int run_kind(const StepFrame &f, uint8_t kind) {
  const int32_t sx = f.sx, sy = f.sy;
  switch (kind) {
    case 0:
      // The last choice enters from the far side, so it walks back toward the centre: for the left
      // neighbour, from (-2, 0) to the right.
      return direct_neighbour(f, f.h, {{sx, -1, down}, {sx, 1, up}, {2 * sx, 0, opposite(f.h)}});
    case 1:
      return beyond_side(f);
    case 2:
      return centre_again(f);
    case 3:
      return direct_neighbour(f, f.v, {{-1, sy, right}, {1, sy, left}, {0, 2 * sy, opposite(f.v)}});
    case 4:
      return corner(f);
    case 5:
      return beyond_vertical(f);
    case 6:
      return beside_corner(f, f.h, {{sx, sy, f.h}, {2 * sx, 0, f.v}});
    case 7:
      return beside_corner(f, f.v, {{sx, sy, f.v}, {0, 2 * sy, f.h}});
    case 8:
      return far_corner(f);
    default:
      return 0;
  }
}

bool has_free_entry(const kestrin_enhanced_view *view) {
  for (uint32_t i = 0; i < view->cache_capacity; ++i)
    if (!view->cache.entries[i].in_use) return true;
  return false;
}

// ---- The per-frame update's steps.

// Step 4: collect finished runs, then blind preruns, lane 0 served at the end.
void serve_lanes(kestrin_enhanced_view *view) {
  // Two sweeps, so that the results of all lanes are in before any prerun is considered.
  for (uint32_t lane = 0; lane < view->lane_count; ++lane) {
    ev_lane_serve(view, lane);
    ev_advance_pending_run(view);
  }
  // Cleared before scheduling: find_shown only writes sides that have a drawable entry, and off
  // the map it does not run at all, leaving the sides empty.
  std::fill(std::begin(view->schedule.toward), std::end(view->schedule.toward), kestrin_schedule_no_entry);
  for (uint32_t lane = 0; lane < view->lane_count; ++lane) {
    ev_lane_serve(view, lane);
    ev_blind_prerun(view);
  }
  // Leaves lane 0 as the served lane, which later code acts on by default, such as mark_beside
  // through jobs.served.
  ev_lane_serve(view, 0);
}

kestrin_enhanced_plan *plan_record(std::unique_ptr<kestrin_enhanced_plan> &plan) {
  // Allocated on first need and kept for later frames. Null when memory is short, which the
  // callers test.
  if (!plan) plan.reset(new (std::nothrow) kestrin_enhanced_plan{});
  return plan.get();
}

// There is a single protected list, so each call replaces the previous one, and null empties it.
// Rooms past the limit are cut from the tail of the plan, which holds the outermost ones.
void protect(kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan) {
  kestrin_enhanced_view_cache &cache = view->cache;
  if (!plan) {
    cache.wanted_count = 0;
    return;
  }
  cache.wanted_group = plan->group;
  cache.wanted_count = std::min(plan->count, kestrin_enhanced_max_wanted);
  std::memcpy(cache.wanted_rooms, plan->list, cache.wanted_count);
}

// Step 8: the entries shown toward each side.
void find_shown(kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan) {
  for (uint32_t side = 0; side < 4; ++side) {
    // A routed exit leads somewhere other than the map says, so its entry wins over the map's
    // neighbour. The side doubles as the ring index.
    kestrin_enhanced_entry *e =
        plan->routed ? ev_find_routed_entry(view, plan->group, plan->centre, static_cast<uint8_t>(side)) : nullptr;
    if (!e && plan->ring_flags[side]) e = ev_find_entry(view, plan->group, plan->ring[side]);
    if (!e) continue;
    // Touched even if it cannot be drawn yet; only drawable, connected entries are recorded for
    // the side.
    e->last_touched = view->frame;
    uint32_t connected_side = 0;
    if (ev_entry_drawable(view, e) && ev_entry_connected(view, e, &connected_side)) {
      view->schedule.toward[side] = static_cast<uint32_t>(ev_entry_index(view, e));
    }
  }
}

// Step 9.
void note_primeable(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan) {
  kestrin_enhanced_view_schedule &s = view->schedule;
  plan->primeable = view->observation.playing && kestrin_ghost_primeable(view->guest, nullptr) == 1 ? 1 : 0;
  // Counts frames in a row and stops at the cap instead of growing on; one frame that cannot be
  // primed starts it again at 0. entry_wanting uses it to hold back object refreshes.
  s.primeable_frames = plan->primeable ? std::min(s.primeable_frames + 1, kestrin_schedule_primeable_cap) : 0;
}

// The level plan's pass, its runs from the live game warping to its group, the main plan's rooms protected.
int level_pass(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_plan *level, uint32_t pass) {
  // Both plans draw on the same live game, so one answer serves both.
  level->primeable = plan->primeable;
  // While the level's rooms take slots, the main plan's must be protected; afterwards the level's
  // are protected again for the main passes. The plan being run passes its own list to
  // ev_take_slot.
  protect(view, plan);
  view->level_change = level->group;
  const int started = schedule_pass(view, level, pass);
  // Must be reset before any main-plan run, or that run would warp to the other group as well.
  view->level_change = -1;
  protect(view, level);
  return started;
}

}  // namespace

// ---- Plans.

int plan_room(const kestrin_enhanced_plan *plan, int32_t dx, int32_t dy, uint8_t *room) {
  // The centre always exists and has no flag. On 0 *room is left as it was.
  if (dx == 0 && dy == 0) {
    *room = plan->centre;
    return 1;
  }
  const auto p = place_of(plan, dx, dy);
  if (!p.room || !*p.flag) return 0;
  *room = *p.room;
  return 1;
}

void plan_runs(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, uint8_t group, int level) {
  *plan = kestrin_enhanced_plan{};
  plan->group = group;
  // The level plan uses the same room number in the other group.
  plan->centre = view->observer.room;
  plan->level = level ? 1 : 0;
  // The centre must be first in the list: core_settled skips index 0 on that ground.
  plan->count = 1;
  plan->list[0] = plan->centre;
  if (!level && ev_routed_candidate(view)) {
    plan->routed = 1;
    // In this zone the map's neighbours are not planned at all; only the centre and the rooms
    // beyond known exits remain, and all of them are core.
    if (ev_in_routed_zone(view)) {
      plan->routed_beyond = 1;
      plan_beyond(view, plan);
      plan->core_count = plan->count;
      return;
    }
  }
  for (uint32_t side = 0; side < 4; ++side) {
    plan_place(view, plan, ring_places[side][0], ring_places[side][1], 0, 0, side);
  }
  plan->wide = level || ev_on_overworld(view) || ev_open_water(view, group, plan->centre) ? 1 : 0;
  if (!plan->wide) {
    plan->core_count = plan->count;
    return;
  }
  // Each place names the nearer one it hangs on: (-2, 0) is left of (-1, 0), and (-1, -1) is left
  // of (0, -1). The four direct neighbours above must therefore be placed already.
  plan_place(view, plan, -2, 0, -1, 0, left);
  plan_place(view, plan, -1, -1, 0, -1, left);
  plan_place(view, plan, -1, 1, 0, 1, left);
  plan_place(view, plan, 2, 0, 1, 0, right);
  plan_place(view, plan, 1, -1, 0, -1, right);
  plan_place(view, plan, 1, 1, 0, 1, right);
  // Fixes the core as the centre plus at most the ten ring places; whatever is added below is
  // outer. plan_keep and core_settled depend on this split by list position.
  plan->core_count = plan->count;
  const bool far = view->shown_width > 256;
  for (const int32_t s : {-1, 1}) {
    const uint32_t v = s < 0 ? up : down;
    // The order inside the loop matters: (0, 2s) comes before (-1, 2s) and (1, 2s), and (-2, s)
    // before (-2, 2s).
    plan_place(view, plan, 0, 2 * s, 0, s, v);
    plan_place(view, plan, -2, s, -2, 0, v);
    plan_place(view, plan, -1, 2 * s, 0, 2 * s, left);
    if (far) plan_place(view, plan, -2, 2 * s, -2, s, v);
    plan_place(view, plan, 2, s, 2, 0, v);
    plan_place(view, plan, 1, 2 * s, 0, 2 * s, right);
    if (far) plan_place(view, plan, 2, 2 * s, 2, s, v);
  }
}

// Core rooms are kept, outer ones are not: with core_count 11, index 4 sets 1 and index 14 sets 0.
// Entries outside the plan keep their earlier mark.
void plan_keep(kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan) {
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    if (!e.in_use || e.routed || e.group != plan->group) continue;
    const uint8_t *end = plan->list + plan->count;
    const uint8_t *found = std::find(plan->list, end, e.room);
    if (found != end) e.kept = static_cast<uint32_t>(found - plan->list) < plan->core_count ? 1 : 0;
  }
}

// Returns at most 24 steps, reached in pass 0 of a wide view. Pass 0 is for shown rooms, pass 1
// for all but the far corners, pass 2 for the far corners alone.
uint32_t list_steps(const kestrin_enhanced_view *view, const kestrin_enhanced_plan *plan, uint32_t pass,
                    kestrin_enhanced_step *steps) {
  uint32_t count = 0;
  const auto add = [&](uint8_t kind, uint8_t vertical, uint8_t side, int32_t dx, int32_t dy) {
    uint8_t room = 0;
    if (plan_room(plan, dx, dy, &room)) add_step(view, steps, &count, kind, vertical, side, room);
  };
  if (pass == 2) {
    for (uint8_t i = 0; i < 4; ++i) add(8, i >> 1, i & 1, far_places[i][0], far_places[i][1]);
  } else {
    // For a routed plan the direct neighbours are left to schedule_routed_pass, which
    // schedule_pass runs beforehand.
    if (!plan->routed) {
      add(0, 0, 0, -1, 0);
      add(0, 0, 1, 1, 0);
    }
    add(1, 0, 0, -2, 0);
    add(1, 0, 1, 2, 0);
    if (pass == 1 && plan->wide) add(2, 0, 0, 0, 0);
    if (!plan->routed) {
      add(3, 0, 0, 0, -1);
      add(3, 1, 0, 0, 1);
    }
    for (uint8_t i = 0; i < 4; ++i) add(4, i >> 1, i & 1, i & 1 ? 1 : -1, i >> 1 ? 1 : -1);
    if (pass == 1 || view->shown_width > 256) {
      add(5, 0, 0, 0, -2);
      add(5, 1, 0, 0, 2);
      for (uint8_t i = 0; i < 4; ++i) {
        const uint8_t vertical = i >> 1, side = i & 1;
        const int32_t sx = side ? 1 : -1, sy = vertical ? 1 : -1;
        uint8_t room = 0;
        // Both places are made from this corner, so without it in the plan neither is listed.
        if (plan_room(plan, sx, sy, &room)) {
          add(6, vertical, side, 2 * sx, sy);
          add(7, vertical, side, sx, 2 * sy);
        }
        if (pass == 0) add(8, vertical, side, 2 * sx, 2 * sy);
      }
    }
  }
  // Nearness in the list gives way to what is seen: largest shown area first. The steps are copied
  // because the order comes back as indices and the array is rewritten in place.
  if (view->shown_width > 256 && count > 1) {
    int32_t areas[kestrin_plan_max_steps], distances[kestrin_plan_max_steps];
    uint32_t order[kestrin_plan_max_steps];
    kestrin_enhanced_step listed[kestrin_plan_max_steps];
    for (uint32_t i = 0; i < count; ++i) {
      areas[i] = steps[i].shown_area;
      distances[i] = steps[i].distance;
      listed[i] = steps[i];
    }
    kestrin_enhanced_band_order(areas, distances, count, order);
    for (uint32_t i = 0; i < count; ++i) steps[i] = listed[order[i]];
  }
  return count;
}

// ---- Passes.

int schedule_pass(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, uint32_t pass) {
  // Stops at the first run started, as a lane carries one job. Routed exits go before the plan's
  // steps.
  if (pass < 2) {
    const int shown_only = pass == 0 ? 1 : 0;
    if (plan->routed && schedule_routed_pass(view, plan, shown_only)) return 1;
    if (plan->routed_beyond && schedule_routed_beyond(view, plan, shown_only)) return 1;
  }
  // Passes 0 and 2 are decided by the last composed window and have nothing to go by without one;
  // pass 1 needs none.
  if (pass != 1 && !view->composed.last_world) return 0;
  const int32_t margin = pass == 0 && view->shown_width > 256 ? far_margin : 0;
  kestrin_enhanced_step steps[kestrin_plan_max_steps];
  const uint32_t count = list_steps(view, plan, pass, steps);
  const Window w = shown_window(view);
  for (uint32_t i = 0; i < count; ++i) {
    const kestrin_enhanced_step &s = steps[i];
    // While the view follows a scroll the visibility test is skipped and every listed step is
    // tried.
    if (pass == 0 && !view->observation.follows_scroll &&
        !ev_shown_meets(view, view->composed.last_x, view->composed.last_y, room_x(s.room), room_y(s.room), 160, 128,
                        margin)) {
      continue;
    }
    // A far corner is run only if one scroll could bring it into view, and only into its existing
    // entry or a free one, so it never pushes another room out.
    if (pass == 2 && (!kestrin_enhanced_scroll_brings(w.left, w.upper, w.width, w.height, s.room) ||
                      (!ev_find_entry(view, plan->group, s.room) && !has_free_entry(view)))) {
      continue;
    }
    if (run_step_now(view, plan, &s)) return 1;
  }
  return 0;
}

int schedule_routed_pass(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, int shown_only) {
  if (shown_only && !view->composed.last_world) return 0;
  uint32_t order[4] = {0, 1, 2, 3};
  ev_routed_run_order(view, plan->centre, order);
  const bool elsewhere = ev_routes_elsewhere(view, plan->group, plan->centre) != 0;
  for (const uint32_t side : order) {
    if (shown_only) {
      int32_t x = 0, y = 0;
      ev_routed_place(plan->centre, side, &x, &y);
      if (!ev_shown_meets(view, view->composed.last_x, view->composed.last_y, x, y, 160, 128, 0)) continue;
    }
    // If the centre does not route elsewhere, a routed slot is only worth having for a side with a
    // room whose ordinary entry has no picture yet.
    if (!elsewhere) {
      uint8_t room = 0;
      if (!ev_room_toward(view, plan->centre, side, &room) || valid(ev_find_entry(view, plan->group, room))) continue;
    }
    kestrin_enhanced_entry *slot =
        ev_take_routed_slot(view, plan->group, plan->centre, static_cast<uint8_t>(side), plan->list, plan->count);
    if (!slot) continue;
    slot->last_touched = view->frame;
    // Routed entries start only from the live game, hence the primeable test. entry_wanting is
    // asked first and may release a hold even when no run follows.
    if (entry_wanting(view, slot) && plan->primeable && !slot->job_pending && start_from_live(view, slot, side)) {
      return 1;
    }
  }
  return 0;
}

int schedule_routed_beyond(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, int shown_only) {
  const uint32_t width = ev_map_width(view, plan->group), height = ev_map_height(view, plan->group);
  for (uint32_t side = 0; side < 4; ++side) {
    kestrin_enhanced_entry *routed = ev_find_routed_entry(view, plan->group, plan->centre, static_cast<uint8_t>(side));
    if (!valid(routed)) continue;
    uint8_t rooms[5] = {}, flags[5] = {};
    kestrin_enhanced_routed_beyond(plan->centre, side, routed->room,
                                   static_cast<uint32_t>(ev_self_routed(view, routed->group, routed->room)), width,
                                   height, rooms, flags);
    // The two directions at right angles to the exit: up and down for a right or left exit (odd),
    // left and right otherwise.
    const uint32_t across[2] = {side & 1 ? up : left, side & 1 ? down : right};
    for (uint32_t k = 0; k < 5; ++k) {
      if (!flags[k] || (shown_only && !ev_room_in_view(view, rooms[k], 0))) continue;
      kestrin_enhanced_entry *slot = ev_take_slot(view, plan->group, rooms[k], plan->list, plan->count);
      if (!slot) continue;
      slot->last_touched = view->frame;
      if (!entry_wanting(view, slot)) continue;
      int started = 0;
      // Index 0 lies straight beyond the routed room and 1 and 2 on either side of it, all made
      // from the routed entry. Indices 3 and 4 lie on either side of room 0, so they are made from
      // it and judged on the routed entry.
      if (k == 0) {
        started = run_from_parent_as(view, plan, slot, from(routed, side, static_cast<int32_t>(side)));
      } else if (k < 3) {
        started = run_from_parent_as(view, plan, slot, from(routed, across[k - 1], static_cast<int32_t>(side)));
      } else {
        kestrin_enhanced_entry *first = ev_find_entry(view, plan->group, rooms[0]);
        const ParentRun run{first, across[k - 3], static_cast<int32_t>(side), true, routed, side, false};
        started = valid(first) ? run_from_parent_as(view, plan, slot, run) : 0;
      }
      if (started) return 1;
    }
  }
  return 0;
}

int run_step_now(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, const kestrin_enhanced_step *step) {
  // Passing the plan's list keeps the slot search from giving away an entry of this plan. No slot
  // means the step is passed over.
  kestrin_enhanced_entry *slot = ev_take_slot(view, plan->group, step->room, plan->list, plan->count);
  if (!slot) return 0;
  slot->last_touched = view->frame;
  if (!entry_wanting(view, slot)) return 0;
  const StepFrame f{view,
                    plan,
                    slot,
                    step->side ? 1 : -1,
                    step->vertical ? 1 : -1,
                    plan_sides[step->side & 1],
                    plan_verticals[step->vertical & 1]};
  return run_kind(f, step->kind);
}

// Besides answering, this may note a deferred refresh or release a hold, so it belongs just before
// an attempt to start.
int entry_wanting(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  if (!entry || entry->job_pending) return 0;
  const uint32_t frame = view->frame;
  if (entry->has_picture) {
    if (!entry->refresh_pending && !entry->parent_run_wanted) return 0;
    // An object-only refresh is the least urgent work. In the deferring pass it is merely noted,
    // and schedule_lane then repeats the pass if one was seen.
    if (entry->objects_only && !entry->parent_run_wanted) {
      if (view->schedule.defer) {
        view->schedule.deferred_seen = 1;
        return 0;
      }
      if (!kestrin_enhanced_objects_refresh_may_start(static_cast<int>(entry->objects_story),
                                                      view->schedule.primeable_frames)) {
        return 0;
      }
    }
    if (entry->terrain_refresh_due && !entry->parent_run_wanted &&
        kestrin_enhanced_terrain_refresh_waits(entry->drops, frame - entry->last_drop_frame)) {
      return 0;
    }
  }
  if (entry->held) {
    const int64_t dx = int64_t{view->observation.link_x} - entry->held_x;
    const int64_t dy = int64_t{view->observation.link_y} - entry->held_y;
    // The hold lasts while Link is within 16 pixels of the held place (256 = 16 * 16), and a faded
    // hold also ends once the fade is 0. Offsets 12 and 10 give 244 and keep it; 12 and 11 give
    // 265 and release it.
    if ((!entry->held_faded || view->fade != 0) && dx * dx + dy * dy < 256) return 0;
    ev_entry_release_hold(entry);
  }
  return !entry->failed || frame - entry->failure_frame > kestrin_schedule_retry_frames - 1 ? 1 : 0;
}

// One lane's search, most urgent first, ending at the first run started: shown rooms, shown rooms
// with object refreshes, all rooms, then the far corners, with the level plan's passes around
// these.
int schedule_lane(kestrin_enhanced_view *view, kestrin_enhanced_plan *plan, kestrin_enhanced_plan *level) {
  kestrin_enhanced_view_schedule &s = view->schedule;
  s.deferred_seen = 0;
  s.defer = 1;
  const int first = schedule_pass(view, plan, 0);
  // Cleared before the return, since later passes must not defer.
  s.defer = 0;
  if (first) return 1;
  if (s.deferred_seen && schedule_pass(view, plan, 0)) return 1;
  if (schedule_pass(view, plan, 1)) return 1;
  if (view->shown_width > 256) {
    // Lets self_routed_parent accept parents it refused in the pass before, so they serve only
    // when nothing better started. The flag must not outlive this pass.
    s.wide_second_pass = 1;
    const int second = schedule_pass(view, plan, 1);
    s.wide_second_pass = 0;
    if (second) return 1;
  }
  if (!level) return schedule_pass(view, plan, 2);
  if (level_pass(view, plan, level, 0)) return 1;
  if (schedule_pass(view, plan, 2)) return 1;
  return level_pass(view, plan, level, 1);
}

void ev_update_neighbours(kestrin_enhanced_view *view) {
  if (!view || !view->lanes[0].ghost || !view->cache.entries || !plan_record(view->schedule.plan)) return;
  // The order matters: the cache is brought up to date, finished runs are collected, and only then
  // are new ones chosen, so a lane freed in this frame can be used again at once.
  ev_cache_update(view);
  serve_lanes(view);
  ev_schedule_neighbours(view);
}

void ev_schedule_neighbours(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_schedule &s = view->schedule;
  kestrin_enhanced_plan *plan = plan_record(s.plan);
  if (!plan) return;
  // Off the map nothing is protected and the primeable count begins anew on return.
  if (!ev_on_map(view)) {
    view->cache.wanted_count = 0;
    s.primeable_frames = 0;
    return;
  }
  plan_runs(view, plan, view->observer.group, 0);
  kestrin_enhanced_plan *level = nullptr;
  uint32_t other = 0;
  // The level plan exists only where the sea has another side; if its record cannot be allocated,
  // scheduling goes on without it and protect(null) empties the list.
  if (ev_sea_other_side(view, &other)) level = plan_record(s.level_plan);
  if (level) plan_runs(view, level, static_cast<uint8_t>(other), 1);
  protect(view, level);
  plan_keep(view, plan);
  find_shown(view, plan);
  // Must precede the lanes, whose passes read plan->primeable.
  note_primeable(view, plan);
  // Each idle lane gets at most one new run a frame. Serving the lane first is required, because
  // starts and their marks go to the served lane.
  for (uint32_t lane = 0; lane < view->lane_count; ++lane) {
    ev_lane_serve(view, lane);
    if (view->lanes[lane].job.pending) continue;
    schedule_lane(view, plan, level);
  }
  ev_lane_serve(view, 0);
}

void ev_mark_neighbour_slots(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_schedule &s = view->schedule;
  for (uint32_t side = 0; side < 4; ++side) {
    const uint32_t index = s.toward[side];
    const kestrin_enhanced_entry *e =
        index < kestrin_enhanced_large_cache && index < view->cache_capacity && view->cache.entries
            ? &view->cache.entries[index]
            : nullptr;
    // A snapshot for the accessors below, which read shown[] and not the live search, so a hidden
    // room is reported as not shown.
    s.shown[side] = e && !ev_room_hidden(view, e->group, e->room) ? 1 : 0;
  }
}

namespace {

// The entry shown toward a side by the last world composition, or none.
const kestrin_enhanced_entry *shown_entry(const kestrin_enhanced_view *view, uint32_t side) {
  if (!view || side >= 4 || !view->schedule.shown[side]) return nullptr;
  const uint32_t index = view->schedule.toward[side];
  return index <= 55 && index < view->cache_capacity ? &view->cache.entries[index] : nullptr;
}

}  // namespace

// Both outputs are optional. A shown entry gives its own room, which for a routed exit can differ
// from the map's; otherwise the map's neighbour is given, or 255 when there is none.
void kestrin_enhanced_view_neighbour(const kestrin_enhanced_view *view, uint32_t side, uint32_t *shown, uint8_t *room) {
  const kestrin_enhanced_entry *entry = shown_entry(view, side);
  if (shown) *shown = entry ? 1 : 0;
  if (!room) return;
  uint8_t toward = 255;
  if (entry) {
    toward = entry->room;
  } else if (view && side < 4 && !ev_room_toward(view, view->observer.room, side, &toward)) {
    toward = 255;
  }
  *room = toward;
}

// 0: no entry shown; 1: layout current; 2: terrain stale or due for a refresh. The buffer must
// hold the entry's whole tile array.
int kestrin_enhanced_view_neighbour_layout(const kestrin_enhanced_view *view, uint32_t side, uint8_t *out) {
  const kestrin_enhanced_entry *entry = shown_entry(view, side);
  if (!entry) return 0;
  if (out) std::memcpy(out, entry->tiles, sizeof entry->tiles);
  return entry->terrain_stale || entry->terrain_refresh_due ? 2 : 1;
}

uint32_t kestrin_enhanced_view_refreshed_parents(const kestrin_enhanced_view *view) {
  return view ? view->schedule.counters.parent_reruns : 0;
}

uint32_t kestrin_enhanced_view_parents_run_for_kills(const kestrin_enhanced_view *view) {
  return view ? view->schedule.counters.killed_reruns : 0;
}

// ---- Pure rules.

int kestrin_enhanced_scroll_brings(int32_t leftmost, int32_t upper, int32_t width, int32_t height, uint8_t room) {
  // The room must share columns or rows with the window and lie within a room's length of it the
  // other way. For a window at (160, 128), 256 x 128, room 0x01 shares columns and is brought;
  // room 0x00 shares neither and would need two scrolls.
  const int64_t x = room_x(room), y = room_y(room), l = leftmost, u = upper, w = width, h = height;
  const bool across = x < l + w && x + 159 >= l, within_down = y - 127 <= u + h && y + 255 >= u;
  const bool downward = y < u + h && y + 127 >= u, within_across = x - 159 <= l + w && x + 319 >= l;
  return (across && within_down) || (downward && within_across) ? 1 : 0;
}

int kestrin_enhanced_fill_settled(int failed, int pending, int valid_entry, int waiting, uint32_t wait_live,
                                  uint32_t live) {
  return failed || pending || valid_entry || (waiting && wait_live == live) ? 1 : 0;
}

int kestrin_enhanced_parent_rerun_due(int waiting, uint32_t wait_live, uint32_t wait_parent, uint32_t wait_frame,
                                      uint32_t live, uint32_t parent, uint32_t frame) {
  // A wait blocks the rerun only for the same live room and parent, and for 300 frames at most:
  // begun at frame 1000, it still blocks at 1299 and no longer at 1300.
  return wait_live != live || !waiting || wait_parent != parent || frame - wait_frame >= 300 ? 1 : 0;
}

int kestrin_enhanced_parent_key_holds(const uint8_t *parent_key, const uint8_t *live_key, uint32_t length,
                                      int32_t range_start, uint32_t range_length, int32_t own) {
  // With a range from 16, length 8, and own 18, a difference at 17 passes, while 18 (own) and 24
  // (past the range) refuse. Equal keys hold even if the offsets are unknown.
  for (uint32_t i = 0; i < length; ++i) {
    if (parent_key[i] == live_key[i]) continue;
    if (range_start < 0 || own < 0) return 0;
    const int64_t at = i;
    if (at == own || at < range_start || at - range_start >= int64_t{range_length}) return 0;
  }
  return 1;
}

void kestrin_enhanced_band_order(const int32_t *areas, const int32_t *distances, uint32_t count, uint32_t *order) {
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  const auto before = [&](uint32_t a, uint32_t b) {
    return areas[a] > areas[b] || (areas[a] == areas[b] && distances[a] < distances[b]);
  };
  // Insertion sort with a strict comparison, so equal steps keep their listed order. Areas 0, 500,
  // 500 with distances 10, 90, 40 give the order 2, 1, 0.
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t item = order[i];
    uint32_t j = i;
    for (; j > 0 && before(item, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = item;
  }
}

#if KESTRIN_TEST_SEAMS
// A null function restores the real starts.
void kestrin_schedule_seam_starts(kestrin_schedule_start_fn start_fn, void *user) {
  seam_start = start_fn;
  seam_user = user;
}
#endif
