// Ghost jobs: the lanes, starting and collecting runs, the checks a result passes, failures and logs.
#include "view/view_jobs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_map.h"
#include "view/view_poses.h"
#include "view/view_tint.h"
#include "world/animation.h"
#include "world/ghost.h"
#include "world/objects.h"

// Runs the game ahead in hidden ghosts, one per lane, and turns what they capture into cache
// entries for the rooms around the player. A lane is chosen first with ev_lane_serve, and what
// follows works on that lane's ghost, job and result. ev_start_job (for a known entry) and
// ev_blind_prerun (for a room not known yet) fill the lane's job; ev_advance_pending_run later
// collects the outcome, drops it when slot or cache has changed, and calls finish_job. That leads
// to accept_result or a recorded failure, with counters and logs kept in view->jobs. Only
// ev_lanes_give_up_runs goes over all lanes.
void ev_lane_serve(kestrin_enhanced_view *view, uint32_t lane) {
  if (!view || lane >= view->lane_count || lane == view->jobs.served) return;
  view->jobs.served = lane;
}

namespace {

constexpr uint32_t plain_budget = 160;  // frames after priming for a walk into a neighbour
constexpr uint32_t long_budget = 320;   // a level change's warp, or a blind prerun
constexpr uint32_t retry_frames = 300;  // a parent run is not asked for again sooner
constexpr size_t terrain_pixels = size_t{160} * kestrin_ghost_terrain_rows;

// The index is not checked here; ev_lane_serve ignores one at or above lane_count. A reference
// taken from this stays on its lane even if another lane is served afterwards, so the served lane
// must not change between starting to finish a job and its end.
kestrin_enhanced_lane &served(kestrin_enhanced_view *view) { return view->lanes[view->jobs.served]; }

// The entry of a job's index; none past the cache (a job of a cache since replaced).
kestrin_enhanced_entry *entry_at(kestrin_enhanced_view *view, uint32_t index) {
  // A job holds an index, not a pointer, so that a cache of another size can be noticed. Callers
  // have to test for null.
  return index < view->cache_capacity ? &view->cache.entries[index] : nullptr;
}

uint32_t index_of(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry) {
  return static_cast<uint32_t>(ev_entry_index(view, entry));
}

const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

bool seasons(const kestrin_enhanced_view *view) { return kestrin_compat_seasons_rules(view->profile) != 0; }

// The live season variable; -1 when the game has none.
int32_t live_season(const kestrin_enhanced_view *view) {
  // The value is a byte, 0 to 255, so -1 cannot be mistaken for a season.
  const kestrin_guest_table_set *tables = tables_of(view);
  if (!tables || !kestrin_guest_present(tables->state_modifier)) return -1;
  return kestrin_guest_read8(view->guest, tables->state_modifier);
}

// The game's list of eight (room, killed-enemies mask) pairs, zeros when absent.
void read_killed_list(const kestrin_enhanced_view *view, uint8_t out[16]) {
  const kestrin_guest_table_set *tables = tables_of(view);
  const uint8_t *list = tables ? kestrin_guest_ptr(view->guest, tables->killed_enemies, 16) : nullptr;
  if (list) {
    std::memcpy(out, list, 16);
  } else {
    std::memset(out, 0, 16);
  }
}

// One log item, formatted apart and appended only whole.
void log_item(char *log, size_t size, const char *format, ...) {
  // vsnprintf answers the length the whole text needed, so a length equal to or above the buffer
  // size means the item was cut; it is then dropped and not logged in part.
  char item[kestrin_enhanced_failure_log_size];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(item, sizeof item, format, arguments);
  va_end(arguments);
  if (length < 0 || static_cast<size_t>(length) >= sizeof item) return;
  ev_log_append(log, size, item);
}

const char *separator(const char *log) { return log[0] ? " " : ""; }

// Begins (synchronous budget) or queues the run on the lane served; 1 when it began.
bool begin_run(kestrin_enhanced_view *view, const uint8_t *state, size_t size, uint32_t direction, uint32_t budget) {
  // There are two ways to run. With a synchronous budget the ghost begins here and
  // ev_advance_pending_run steps it; without one the run is queued with its frame budget and only
  // polled later. Both count as started, even when the ghost refuses.
  kestrin_enhanced_lane &lane = served(view);
  // The colour table is handed over only once it has been built; a negative colours_built_for
  // means there is none yet.
  const uint32_t *colours = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  ++view->jobs.started;
  if (view->sync_budget) {
    return kestrin_ghost_begin_ex(lane.ghost, state, size, direction, 1, colours, lane.result.get()) == 0;
  }
  return kestrin_ghost_request_ex(lane.ghost, state, size, direction, 1, colours, budget) == 0;
}

// What a job takes from the view when it begins.
void open_job(kestrin_enhanced_view *view, kestrin_enhanced_job &job, uint32_t direction, uint32_t budget) {
  // The live key is kept as it was at the start, because by the time the result arrives the game
  // has moved on; accept_result hands it to ev_record_object_reads. The cache generation is noted
  // for the same reason and compared when the run is collected.
  job.key_length = static_cast<uint32_t>(ev_read_key(view, job.key));
  job.pending = 1;
  job.generation = view->cache.generation;
  job.colour_correction = static_cast<uint32_t>(kestrin_core_colour_correction(view->core));
  // Both flags are cleared on each start, so a caller that wants either one has to set it after
  // ev_start_job has answered 1.
  job.check_reads_beside = 0;
  job.refresh_in_place = 0;
  job.direction = direction;
  job.budget = budget;
}

}  // namespace

int ev_start_job(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const uint8_t *state, size_t state_size,
                 uint32_t direction, kestrin_enhanced_entry *parent) {
  kestrin_enhanced_lane &lane = served(view);
  // One lane carries one job, and one entry waits for one job. A refusal here changes neither the
  // entry nor the counters, unlike a ghost that refuses the run further down.
  if (!lane.ghost || !lane.result || lane.job.pending || entry->job_pending) return 0;
  // Both ghost settings are written before each start, with -1 for none, so that a value from the
  // lane's previous run does not carry over.
  kestrin_ghost_set_held_season(lane.ghost, seasons(view) ? live_season(view) : -1);
  // A level change counts only for a run from the live game, not for one chained to a parent, and
  // only with a value from 0 to 7. Such a run gets 320 frames where others get 160.
  const bool level = !parent && view->level_change >= 0 && view->level_change <= 7;
  kestrin_ghost_set_level_change(lane.ghost, level ? view->level_change : -1);
  const uint32_t budget = level ? long_budget : plain_budget;
  if (!begin_run(view, state, state_size, direction, budget)) {
    ++view->jobs.failed;
    ev_entry_fail(view, entry);
    entry->queue_failed = view->sync_budget ? 0 : 1;
    // Only the synchronous begin was given lane.result. For a refused request the number of
    // failure kinds stands in as the status, so that a status left by an earlier run is not read
    // as the reason.
    const uint32_t status = view->sync_budget ? lane.result->status : kestrin_enhanced_failure_kinds;
    if (status == kestrin_ghost_not_primed) {
      // The run could not be primed from the parent's state, so the parent is marked along with
      // the entry.
      if (parent) ev_entry_mark_parent(view, entry, parent, 0);
      ++view->jobs.failures[kestrin_enhanced_failed_not_primed];
      char *log = view->jobs.failure_log;
      if (std::strlen(log) + 40 < kestrin_enhanced_failure_log_size) {
        log_item(log, kestrin_enhanced_failure_log_size, "%s%u:%02x>%u:%02x!%s", separator(log),
                 unsigned{view->observer.group}, unsigned{view->observer.room}, unsigned{entry->group},
                 unsigned{entry->room}, kestrin_ghost_last_reason(lane.ghost));
      }
    } else if (status == kestrin_ghost_state_refused) {
      ++view->jobs.failures[kestrin_enhanced_failed_not_loaded];
    } else {
      ++view->jobs.failures[kestrin_enhanced_failed_other];
    }
    return 0;
  }
  if (parent) ++view->jobs.chained;
  if (level) ++view->jobs.sea_runs;
  if (entry->routed) {
    // The routing key is taken from the live game right after the start, so that the entry records
    // the conditions under which its destination was worked out.
    const int32_t routine = kestrin_ghost_room_routine(lane.ghost, entry->group, entry->from_room);
    entry->routing_key_length = static_cast<uint8_t>(
        kestrin_ghost_routing_key_snapshot(view->guest, routine, entry->routing_key, sizeof entry->routing_key));
  }
  kestrin_enhanced_job &job = lane.job;
  // A chained run carries on from its parent's room, so it inherits the killed-enemies list
  // recorded with the parent; the live list may have changed since. accept_result compares this
  // list with what the ghost ended up with.
  if (parent) {
    std::memcpy(job.killed, parent->killed_list, sizeof job.killed);
  } else {
    read_killed_list(view, job.killed);
  }
  open_job(view, job, direction, budget);
  job.entry_index = index_of(view, entry);
  job.target_group = entry->group;
  job.target_room = entry->room;
  job.chained = parent ? 1 : 0;
  job.parent_index = parent ? index_of(view, parent) : 0;
  job.parent_room = parent ? parent->room : 0;
  // Room and group alone would not show that the parent has been captured again in the meantime;
  // parent_holds compares this frame to notice it.
  job.parent_accepted_frame = parent ? parent->accepted_frame : 0;
  job.fresh_pick = 0;
  // The same new number goes into the job and the entry. When the slot is later given to another
  // job the numbers differ, and the old result is dropped instead of landing in the wrong entry.
  job.sequence = ++view->jobs.sequence;
  job.routed = entry->routed;
  job.routed_from_room = entry->from_room;
  entry->job_pending = 1;
  entry->queue_failed = 0;
  entry->job_sequence = job.sequence;
  return 1;
}

namespace {

// Step 1 of the blind prerun: a moment when the live game may be run blind toward priming.
bool blind_moment(kestrin_enhanced_view *view) {
  // The mask 6 lets through groups 0 and 1 and refuses, for example, group 2. The run is also
  // refused when the live state can already be primed, since a blind run is only for a state that
  // has to be run on before it can be.
  const kestrin_enhanced_observation &ob = view->observation;
  if (served(view).job.pending || !ob.playing || ob.in_transition || !ob.small_rooms || (ob.group & 6) != 0) {
    return false;
  }
  return !kestrin_ghost_primeable(view->guest, nullptr) && kestrin_ghost_prerunnable(view->guest, nullptr);
}

// Step 3: the first side (3, 1, 0, 2) not done that is worth a run; the ones passed over are marked done.
int32_t blind_side(kestrin_enhanced_view *view) {
  constexpr uint32_t order[4] = {3, 1, 0, 2};
  // blind_sides_done has one bit per side. With sides 3 and 1 done it holds 8 + 2 = 10, and the
  // next side looked at is 0. When all four bits are set the answer is -1 until a new visit clears
  // them.
  kestrin_enhanced_view_jobs &jobs = view->jobs;
  const kestrin_enhanced_observation &ob = view->observation;
  for (uint32_t side : order) {
    if (jobs.blind_sides_done & (1u << side)) continue;
    // While the observer has not started or still stands in another room, the cache is not
    // consulted and the side is simply taken.
    if (!view->observer.started || ob.room != view->observer.room) return static_cast<int32_t>(side);
    uint8_t room = 0;
    if (ev_room_toward(view, ob.room, side, &room)) {
      const kestrin_enhanced_entry *entry = ev_find_entry(view, ob.group, room);
      if (!entry || (!entry->has_picture && !entry->job_pending)) return static_cast<int32_t>(side);
    }
    // There is no room on this side, or its entry already has a picture or a job under way; the
    // mark keeps it from being looked up again during this visit.
    jobs.blind_sides_done |= 1u << side;
  }
  return -1;
}

}  // namespace

// Starts at most one run per call and tries each side at most once per visit. The job has no entry
// yet: which room the run will be primed in is known only from its result, so finish_job picks the
// slot then.
void ev_blind_prerun(kestrin_enhanced_view *view) {
  kestrin_enhanced_lane &lane = served(view);
  if (!lane.ghost || !lane.result || !view->live_state || !blind_moment(view)) return;
  kestrin_enhanced_view_jobs &jobs = view->jobs;
  const kestrin_enhanced_observation &ob = view->observation;
  // A visit is told by epoch and room together, so coming back to the same room in a later epoch
  // opens all four sides again.
  if (!jobs.blind_visit_known || jobs.blind_serial != ob.epoch || jobs.blind_room != ob.room) {
    jobs.blind_visit_known = 1;
    jobs.blind_serial = ob.epoch;
    jobs.blind_room = ob.room;
    jobs.blind_sides_done = 0;
  }
  const int32_t side = blind_side(view);
  if (side < 0) return;
  // Marked before the state is saved and the run begun, so a side whose save or start fails is not
  // tried again on each frame of the visit.
  jobs.blind_sides_done |= 1u << side;
  if (kestrin_core_save_state(view->core, view->live_state.get(), view->live_state_size) != 0) return;
  kestrin_ghost_set_held_season(lane.ghost, seasons(view) ? -2 : -1);
  kestrin_ghost_set_level_change(lane.ghost, -1);
  const auto direction = static_cast<uint32_t>(side);
  if (!begin_run(view, view->live_state.get(), view->live_state_size, direction, long_budget)) {
    ++jobs.failed;
    ++jobs.failures[kestrin_enhanced_failed_other];
    return;
  }
  kestrin_enhanced_job &job = lane.job;
  read_killed_list(view, job.killed);
  open_job(view, job, direction, long_budget);
  // With fresh_pick set, the job's entry index and target are not valid until take_blind_slot
  // fills them; the code that collects or gives up a run tests this flag before it looks up an
  // entry.
  job.fresh_pick = 1;
  job.routed = 0;
  job.chained = 0;
}

void ev_lanes_give_up_runs(kestrin_enhanced_view *view) {
  for (uint32_t i = 0; i < view->lane_count; ++i) {
    kestrin_enhanced_lane &lane = view->lanes[i];
    // The ghost is waited for first and its outcome then taken without a result buffer, so nothing
    // of the old run is left to be collected by the lane's next job.
    kestrin_ghost_wait(lane.ghost);
    kestrin_ghost_poll(lane.ghost, nullptr);
    kestrin_enhanced_job &job = lane.job;
    if (!job.pending) continue;
    job.pending = 0;
    ++view->jobs.stale;
    kestrin_enhanced_entry *entry = job.fresh_pick ? nullptr : entry_at(view, job.entry_index);
    // The entry is released only if it still waits for this very job; a slot given to a newer job
    // keeps its pending mark.
    if (entry && entry->job_sequence == job.sequence) entry->job_pending = 0;
  }
}

// Collects the served lane's run, if it has ended. The lane is freed first, then the entry, and
// only then is the result judged, so a dropped result leaves neither of them waiting.
void ev_advance_pending_run(kestrin_enhanced_view *view) {
  kestrin_enhanced_lane &lane = served(view);
  kestrin_enhanced_job &job = lane.job;
  if (!job.pending || !lane.ghost || !lane.result) return;
  kestrin_ghost_result *result = lane.result.get();
  int outcome = 0;
  if (view->sync_budget) {
    // The synchronous run moves forward only through these calls; a queued one is merely asked
    // whether it has ended. An outcome of 0 means still running and leaves the job as it is.
    outcome = kestrin_ghost_step(lane.ghost, view->sync_budget, job.budget, result);
  } else {
    outcome = kestrin_ghost_poll(lane.ghost, result);
  }
  if (outcome == 0) return;
  job.pending = 0;
  if (!job.fresh_pick) {
    // The slot has been given to another job, whose pending mark must stay, so only the stale
    // count changes.
    kestrin_enhanced_entry *entry = entry_at(view, job.entry_index);
    if (!entry || entry->job_sequence != job.sequence) {
      ++view->jobs.stale;
      return;
    }
    entry->job_pending = 0;
  }
  // The cache has entered a new generation since the start, so the result no longer belongs in it.
  // Blind runs are caught here too, as they have no entry for the check above.
  if (job.generation != view->cache.generation) {
    ++view->jobs.stale;
    return;
  }
  finish_job(view, result, outcome);
}

namespace {

// All three are needed: a run can end with an outcome of 1 and still have stopped for another
// reason or without a picture.
bool ran_through(const kestrin_ghost_result *result, int outcome) {
  return outcome == 1 && result->status == kestrin_ghost_done && result->captured;
}

bool overworld(uint32_t group) { return (group & 6) == 0; }

// The rooms a blind prerun's slot must not take: the primed room, its four neighbours, its four diagonals and
// the rooms two steps left and right of it, each when it exists.
uint32_t blind_protected(const kestrin_enhanced_view *view, uint32_t group, uint8_t primed, uint8_t rooms[11]) {
  // The array of 11 is exactly filled at most: the primed room, 4 neighbours, 4 diagonals and 2
  // rooms two steps away. A lookup that fails leaves count where it is, and the next one uses the
  // same place.
  uint32_t count = 0;
  rooms[count++] = primed;
  uint8_t beside[4] = {};
  uint32_t found = 0;
  for (uint32_t side = 0; side < 4; ++side) {
    if (ev_room_toward_in(view, group, primed, side, &beside[side])) {
      rooms[count++] = beside[side];
      found |= 1u << side;
    }
  }
  // Diagonals are reached through the rooms on sides 0 and 2, so where one of those does not exist
  // its two diagonals are left out as well.
  for (uint32_t vertical : {0u, 2u}) {
    if (!(found & (1u << vertical))) continue;
    for (uint32_t across : {1u, 3u}) {
      if (ev_room_toward_in(view, group, beside[vertical], across, &rooms[count])) ++count;
    }
  }
  for (uint32_t across : {1u, 3u}) {
    if ((found & (1u << across)) && ev_room_toward_in(view, group, beside[across], across, &rooms[count])) ++count;
  }
  return count;
}

// Step 1 of finishing: a blind prerun's result goes to a slot of its own room, or is wasted.
kestrin_enhanced_entry *take_blind_slot(kestrin_enhanced_view *view, kestrin_enhanced_job &job,
                                        const kestrin_ghost_result *result, int outcome) {
  // Cleared whatever the result, so that from here on the job passes for an ordinary unrouted one.
  job.fresh_pick = 0;
  const uint8_t group = result->group_at_priming;
  const uint8_t primed = result->room_at_priming;
  uint8_t toward = 0;
  // The room reached must be the one the map gives on the chosen side of the primed room, in the
  // same overworld group, and the primed room must route to itself. A run that was carried
  // anywhere else says nothing reliable about that neighbour.
  const bool taken = ran_through(result, outcome) && overworld(group) && ev_self_routed(view, group, primed) &&
                     ev_room_toward_in(view, group, primed, job.direction, &toward) && toward == result->room &&
                     result->group == group;
  kestrin_enhanced_entry *slot = nullptr;
  if (taken) {
    // The rooms around the primed one are protected, so that a run made on a guess does not push
    // out pictures about to be needed.
    uint8_t rooms[11];
    slot = ev_take_slot(view, group, result->room, rooms, blind_protected(view, group, primed, rooms));
  }
  if (!slot) {
    ++view->jobs.blind_wasted;
    return nullptr;
  }
  // The target is written from the slot, because finish_unrouted compares the two and would
  // otherwise count the result as stale.
  job.entry_index = index_of(view, slot);
  job.target_group = slot->group;
  job.target_room = slot->room;
  ++view->jobs.blind_delivered;
  return slot;
}

// Frees every other unrouted entry of the group and room: the routed entry now stands for that room.
void free_duplicates(kestrin_enhanced_view *view, const kestrin_enhanced_entry *keep) {
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &other = view->cache.entries[i];
    // The kept entry has just had its routed mark cleared, so it would match the test itself; the
    // pointer comparison is what saves it.
    if (&other == keep || !other.in_use || other.routed || other.group != keep->group || other.room != keep->room) {
      continue;
    }
    ev_clear_entry(&other);
  }
}

// Step 3: a routed job.
void finish_routed(kestrin_enhanced_view *view, kestrin_enhanced_job &job, kestrin_enhanced_entry *entry,
                   const kestrin_ghost_result *result, int outcome) {
  // A routed entry is recognised by the room it leaves from and the side, not by its room, which
  // is only learned from the result.
  if (!entry->in_use || !entry->routed || entry->group != job.target_group ||
      entry->from_room != job.routed_from_room || entry->direction != job.direction) {
    ++view->jobs.stale;
    return;
  }
  if (!ran_through(result, outcome) || result->group != job.target_group) {
    record_failure(view, entry, result);
    return;
  }
  // Entry and job both take the room reached before the checks. record_failure compares result and
  // target room, and with the old target a refused capture would be counted as a run that went
  // elsewhere.
  entry->room = result->room;
  job.target_room = result->room;
  if (reject_other_season(view, entry, result) || reject_blank_capture(view, entry, result)) return;
  // The routing has to be noted before the next line asks about it. If the room turns out not to
  // route elsewhere, the entry becomes an ordinary one and takes the place of the others for that
  // room.
  ev_note_routing(view, job.target_group, job.routed_from_room, job.direction, result->room);
  if (ev_routes_elsewhere(view, job.target_group, job.routed_from_room)) {
    ++view->jobs.routed_delivered;
  } else {
    entry->routed = 0;
    free_duplicates(view, entry);
  }
  accept_result(view, entry, result);
}

// The key addresses among the result's traced reads.
uint32_t traced_key_reads(const kestrin_enhanced_view *view, const kestrin_ghost_result *result) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < result->reads.count && i < 256; ++i) {
    if (ev_tracked_read(view, result->reads.addresses[i])) ++count;
  }
  return count;
}

// Steps 4d and 4e: the season and blank checks, then the reads beside when asked for.
void accept_checked(kestrin_enhanced_view *view, const kestrin_enhanced_job &job, kestrin_enhanced_entry *entry,
                    const kestrin_ghost_result *result) {
  // A refresh in place still has an older picture to show, so each refusal in this method ends by
  // keeping the entry and not leaving it as failed.
  if (reject_other_season(view, entry, result) || reject_blank_capture(view, entry, result)) {
    if (job.refresh_in_place) ev_entry_keep_after_refresh_failure(entry);
    return;
  }
  if (job.check_reads_beside) {
    // A refresh in place must also have a complete trace that fits the entry's tracked list;
    // otherwise later changes could not be checked against everything the run read.
    const bool whole = !job.refresh_in_place ||
                       (result->reads.refused == 0 && traced_key_reads(view, result) <= kestrin_enhanced_max_tracked);
    if (!beside_reads_hold(view, result) || !whole) {
      ++view->jobs.beside_refused;
      entry->beside_failed = 1;
      record_failure(view, entry, result);
      if (job.refresh_in_place) {
        // record_failure has just marked the entry as failed; for a refresh in place that mark is
        // taken back, while the failure stays in the counters.
        ev_entry_clear_failure(entry);
        ev_entry_keep_after_refresh_failure(entry);
      }
      return;
    }
  }
  accept_result(view, entry, result);
}

// Step 4f: the failure, and a chained run its parent could not prime sends the parent back.
void fail_unrouted(kestrin_enhanced_view *view, const kestrin_enhanced_job &job, kestrin_enhanced_entry *entry,
                   const kestrin_ghost_result *result) {
  record_failure(view, entry, result);
  kestrin_enhanced_entry *parent = entry_at(view, job.parent_index);
  if (job.chained && result->status == kestrin_ghost_not_primed && parent) ev_entry_mark_parent(view, entry, parent, 0);
}

bool parent_holds(kestrin_enhanced_view *view, const kestrin_enhanced_job &job) {
  // Checks that the parent is still the capture the run began from. A slot that was freed, given
  // to another room or captured again makes the chained result stale.
  const kestrin_enhanced_entry *parent = entry_at(view, job.parent_index);
  return parent && parent->in_use && parent->has_picture && parent->group == job.target_group &&
         parent->room == job.parent_room && parent->accepted_frame == job.parent_accepted_frame;
}

// Step 4c for an unchained run that ended where it was primed: the capture is of the primed room.
void arrived_where_primed(kestrin_enhanced_view *view, kestrin_enhanced_job &job, kestrin_enhanced_entry *entry,
                          const kestrin_ghost_result *result) {
  // The walk did not leave its room: the entry asked for gets nothing, but the capture is still a
  // good picture of the primed room and is offered to that room's slot. If the primed room is 14
  // and the target 15, entry 15 fails and the picture goes to 14.
  ev_entry_lose_picture(entry);
  ev_entry_fail(view, entry);
  ++view->jobs.failed;
  ++view->jobs.failures[kestrin_enhanced_failed_elsewhere];
  uint8_t rooms[2] = {result->room, job.target_room};
  kestrin_enhanced_entry *slot = ev_take_slot(view, job.target_group, result->room, rooms, 2);
  if (!slot) return;
  // That room already has a picture whose key still matches, so the capture adds nothing.
  if (slot->has_picture && result->key_length <= kestrin_ghost_max_key &&
      ev_entry_key_current(view, slot, result->key, static_cast<uint32_t>(result->key_length), result->group,
                           result->room, nullptr)) {
    return;
  }
  // The job now aims at the room captured, so that a refusal in accept_checked is judged against
  // that room.
  job.target_room = result->room;
  accept_checked(view, job, slot, result);
}

// Step 4: an unrouted job.
void finish_unrouted(kestrin_enhanced_view *view, kestrin_enhanced_job &job, kestrin_enhanced_entry *entry,
                     const kestrin_ghost_result *result, int outcome) {
  if (!entry->in_use || entry->routed || entry->group != job.target_group || entry->room != job.target_room ||
      (job.chained && !parent_holds(view, job))) {
    ++view->jobs.stale;
    return;
  }
  const bool success = ran_through(result, outcome);
  // Only the objects were to be renewed and the picture is otherwise good, so the result is put
  // aside when the game is not in play or its state speaks for waiting. This comes before the
  // success test, so a run that failed is also counted as put off here and not among the failures.
  if (entry->refresh_pending && entry->objects_only && entry->has_picture && !entry->terrain_stale &&
      (!view->observation.playing ||
       kestrin_enhanced_objects_refresh_put_off(kestrin_ghost_primeable(view->guest, nullptr)))) {
    ev_entry_fail(view, entry);
    ++view->jobs.objects_refresh_put_off;
    return;
  }
  if (!success) {
    fail_unrouted(view, job, entry, result);
    return;
  }
  // Say the target is room 15 and the run was primed in 14. Ending in 15 is accepted after the
  // checks, ending in 14 goes to the slot of 14 unless the run was chained, and ending in 24 or in
  // another group is a failure.
  if (result->group != job.target_group) {
    fail_unrouted(view, job, entry, result);
  } else if (result->room == job.target_room) {
    accept_checked(view, job, entry, result);
  } else if (!job.chained && result->room == result->room_at_priming && result->group == result->group_at_priming) {
    arrived_where_primed(view, job, entry, result);
  } else {
    fail_unrouted(view, job, entry, result);
  }
}

}  // namespace

// take_blind_slot clears fresh_pick and fills entry and target, so a blind job goes on through
// finish_unrouted. When it finds no slot it has already counted the run as wasted, and nothing
// more is to be done.
void finish_job(kestrin_enhanced_view *view, const kestrin_ghost_result *result, int outcome) {
  kestrin_enhanced_job &job = served(view).job;
  kestrin_enhanced_entry *entry = nullptr;
  if (job.fresh_pick) {
    entry = take_blind_slot(view, job, result, outcome);
    if (!entry) return;
  } else {
    entry = entry_at(view, job.entry_index);
  }
  if (!entry) {
    ++view->jobs.stale;
  } else if (job.routed) {
    finish_routed(view, job, entry, result, outcome);
  } else {
    finish_unrouted(view, job, entry, result, outcome);
  }
}

namespace {

// The season byte's position in a key, -1 when the key does not hold it.
int32_t season_position(const kestrin_enhanced_view *view, uint64_t key_length) {
  const kestrin_guest_table_set *tables = tables_of(view);
  if (!tables || !kestrin_guest_present(tables->state_modifier)) return -1;
  // The offset may lie past the end of a shorter key, so it is checked against the length before
  // anyone indexes with it.
  const int32_t position = ev_key_offset(view, kestrin_guest_address_of(tables->state_modifier));
  return position >= 0 && static_cast<uint64_t>(position) < key_length ? position : -1;
}

// The result's tracked reads: each traced key address with its value (the result's key byte, or the live one
// outside the key); 65 when a 65th is needed or the trace overflowed.
void take_tracked_reads(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                        const kestrin_ghost_result *result) {
  entry->tracked_count = 0;
  for (uint32_t i = 0; i < result->reads.count && i < 256; ++i) {
    const uint16_t address = result->reads.addresses[i];
    if (!ev_tracked_read(view, address)) continue;
    // The test stands before the write, so the arrays are not overrun. The overflow value replaces
    // the count and tells readers that the list is incomplete.
    if (entry->tracked_count == kestrin_enhanced_max_tracked) {
      entry->tracked_count = kestrin_enhanced_tracked_overflow;
      return;
    }
    const int32_t position = ev_key_offset(view, address);
    const bool inside = position >= 0 && static_cast<uint64_t>(position) < result->key_length;
    entry->tracked_addresses[entry->tracked_count] = address;
    entry->tracked_values[entry->tracked_count] = inside ? result->key[position] : ev_live_byte(view, address);
    ++entry->tracked_count;
  }
  // A trace that refused addresses is incomplete even when few reads were kept, so it overrides
  // the count.
  if (result->reads.refused) entry->tracked_count = kestrin_enhanced_tracked_overflow;
}

void take_sprites(kestrin_enhanced_entry *entry, const kestrin_ghost_result *result) {
  std::memcpy(entry->oam, result->oam, sizeof entry->oam);
  // Each count is limited before it sizes a copy, as the entry has room for
  // kestrin_ghost_max_objects of each.
  entry->tag_count = std::min<uint32_t>(result->tag_count, kestrin_ghost_max_objects);
  std::memcpy(entry->tags, result->tags, entry->tag_count * sizeof entry->tags[0]);
  std::memcpy(entry->oam_before, result->oam_before, sizeof entry->oam_before);
  entry->tag_count_before = std::min<uint32_t>(result->tag_count_before, kestrin_ghost_max_objects);
  std::memcpy(entry->tags_before, result->tags_before, entry->tag_count_before * sizeof entry->tags_before[0]);
  entry->object_count = std::min<uint32_t>(result->object_count, kestrin_ghost_max_objects);
  std::memcpy(entry->objects, result->objects, entry->object_count * sizeof entry->objects[0]);
}

// The settled state into the slot's buffer; length 0 when there is none or no buffer.
void take_settled_state(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  // Set to 0 first, so that without a buffer the entry does not keep the length of its previous
  // state. The state comes from the served lane's ghost, not from the result, so that lane must be
  // the one that ran the job.
  entry->settled_length = 0;
  uint8_t *buffer = ev_entry_settled_buffer(view, entry);
  if (!buffer) return;
  const size_t size = kestrin_ghost_settled_state(served(view).ghost, buffer, view->live_state_size);
  entry->settled_length = size <= view->live_state_size ? size : 0;
}

}  // namespace

// Copies the whole capture into the entry; the served lane's job must be the one that produced the
// result, as colour correction, killed list, start key and direction come from it. ev_entry_settle
// comes after all fields are filled, and the poses are delivered after that.
void accept_result(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const kestrin_ghost_result *result) {
  const kestrin_enhanced_job &job = served(view).job;
  std::memcpy(entry->terrain, result->terrain, sizeof entry->terrain);
  entry->colour_correction = job.colour_correction;
  std::memcpy(entry->tiles, result->tiles, sizeof entry->tiles);
  std::memcpy(entry->maps, result->background_maps, sizeof entry->maps);
  std::memcpy(entry->registers, result->lcd_shadows, sizeof entry->registers);
  entry->animation = result->animation;
  entry->animation_image_count = kestrin_animation_images(
      &result->animation, tables_of(view), view->rom.get(), view->rom_size, entry->animation_tiles,
      entry->animation_positions, kestrin_enhanced_max_animation_images);
  std::memcpy(entry->collision, result->room_bytes, sizeof entry->collision);
  std::memcpy(entry->tile_data, result->tile_data, sizeof entry->tile_data);
  std::memcpy(entry->background_palettes, result->background_palettes, sizeof entry->background_palettes);
  std::memcpy(entry->second_palettes, result->palette_buffer, sizeof entry->second_palettes);
  entry->palette_flag = result->captured_byte;
  entry->palette_set = result->palette_set;
  ev_entry_animation_taken(entry, result->five_bytes[0]);
  std::memcpy(entry->object_palettes, result->object_palettes, sizeof entry->object_palettes);
  ev_entry_take_live_phase(view, entry);
  ev_entry_used_tiles(entry);
  entry->picture_present = 0;
  take_sprites(entry, result);
  std::memcpy(entry->killed_list, job.killed, sizeof entry->killed_list);
  // The ghost's mask of killed enemies for this room differs from the list the run started with,
  // so its objects would show the wrong enemies. Only objects and tags are dropped; the terrain is
  // kept.
  if (view->neighbour_objects && result->killed_enemies != kestrin_objects_killed_in_list(job.killed, result->room)) {
    entry->object_count = 0;
    entry->tag_count = 0;
    entry->tag_count_before = 0;
    ++view->cache.counters.objects_outdated;
  }
  entry->capture_scroll_x = result->camera_x;
  entry->capture_scroll_y = result->camera_y;
  entry->large = result->large;
  entry->season = result->five_bytes[3];
  const kestrin_ghost *ghost = served(view).ghost;
  // The same conditions under which reject_other_season judges a result, apart from the live
  // game's group.
  entry->follows_season =
      seasons(view) && (result->group & 7) == 0 && kestrin_ghost_area_holds_season(ghost, result->five_bytes[4]) ? 1
                                                                                                                 : 0;
  entry->key_length = static_cast<uint32_t>(std::min<uint64_t>(result->key_length, kestrin_ghost_max_key));
  std::memcpy(entry->key, result->key, entry->key_length);
  take_tracked_reads(view, entry, result);
  ev_record_object_reads(view, entry, result, job.key, job.key_length);
  // Taken from the result and not from the entry, whose object count may have been set to 0 above.
  entry->shows_objects = result->object_count != 0 ? 1 : 0;
  entry->side_entered = static_cast<uint8_t>(job.direction);
  take_settled_state(view, entry);
  entry->primeable_after = result->primeable_after;
  ev_entry_settle(view, entry);
  ++view->jobs.accepted;
  ev_poses_deliver(view, entry);
  if (result->probe_frames) {
    ++view->poses.counters.probed_results;
    view->poses.counters.probe_frames += result->probe_frames;
  }
}

// Marks the entry as failed, counts the failure under one kind by the ghost's status, and for a
// run that ended in the wrong room works out what it says about routing and the parent. The result
// need not come from a failed run: refused captures arrive here with the status done.
void record_failure(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const kestrin_ghost_result *result) {
  const kestrin_enhanced_job &job = served(view).job;
  kestrin_enhanced_view_jobs &jobs = view->jobs;
  ev_refresh_failed(view, entry);
  // A pending refresh keeps the old picture. Otherwise the picture is given up when there was none
  // or when a new run of the parent is wanted.
  if (!entry->refresh_pending && (!entry->has_picture || entry->parent_run_wanted)) ev_entry_lose_picture(entry);
  ev_entry_fail(view, entry);
  ++jobs.failed;
  char *log = jobs.failure_log;
  const unsigned from_group = view->observer.group, from_room = view->observer.room;
  const unsigned group = job.target_group, room = job.target_room;
  switch (result->status) {
    case kestrin_ghost_done: {
      // The run reached the right room but its capture was not usable, so there is nothing to
      // learn about the way there.
      if (result->group == job.target_group && result->room == job.target_room) {
        ++jobs.failures[kestrin_enhanced_failed_other];
        return;
      }
      // The parent's room was taken to route to itself, yet the run came out elsewhere; the
      // destination is noted so that later runs from it can expect this.
      if (job.chained && result->group == job.target_group && ev_self_routed(view, group, job.parent_room)) {
        ev_note_routing(view, group, job.parent_room, job.direction, result->room);
      }
      kestrin_enhanced_entry *parent = entry_at(view, job.parent_index);
      if (job.chained && result->frame_at_priming != 0 && parent && parent->in_use && parent->has_picture &&
          parent->room == job.parent_room && parent->group == job.target_group) {
        // A parent in the observer's group that is not beside the observer is marked itself. In
        // the other cases a new run of the parent is asked for, and the child's failure is cleared
        // because the fault is looked for in the parent.
        if (parent->group == view->observer.group && !ev_beside_ref(view, parent->group, parent->room)) {
          ev_entry_mark_parent(view, entry, parent, 1);
        } else {
          // While a parent run is already wanted it is asked for again only after 300 frames:
          // asked for at frame 1000, not again at 1299, but at 1300.
          if (!parent->parent_run_wanted || view->frame - parent->parent_run_frame >= retry_frames) {
            ev_entry_want_parent_run(view, parent);
          }
          ev_entry_clear_failure(entry);
        }
      }
      // The run did leave its room but came out somewhere other than asked. Repeating it from the
      // same place would likely end the same way, so the entry is held.
      if (!job.chained && (result->room != result->room_at_priming || result->group != result->group_at_priming)) {
        ev_entry_hold_at_link(view, entry);
      }
      ++jobs.failures[kestrin_enhanced_failed_elsewhere];
      if (std::strlen(log) + 24 <= kestrin_enhanced_failure_log_size - 1) {
        // An item reads from, asked for and reached, as in 0:14>0:15=0:24. A spent budget ends in
        // a question mark instead, and a run stopped by text in #text.
        log_item(log, kestrin_enhanced_failure_log_size, "%s%u:%02x>%u:%02x=%u:%02x", separator(log), from_group,
                 from_room, group, room, unsigned{result->group}, unsigned{result->room});
      }
      return;
    }
    case kestrin_ghost_state_refused:
      ++jobs.failures[kestrin_enhanced_failed_not_loaded];
      return;
    case kestrin_ghost_not_primed:
      ++jobs.failures[kestrin_enhanced_failed_not_primed];
      return;
    case kestrin_ghost_budget_spent:
      ++jobs.failures[kestrin_enhanced_failed_budget_spent];
      log_item(log, kestrin_enhanced_failure_log_size, "%s%u:%02x>%u:%02x?", separator(log), from_group, from_room,
               group, room);
      return;
    default:
      ++jobs.failures[kestrin_enhanced_failed_other];
      // Of the remaining statuses only active text is logged and, for an unchained run, holds the
      // entry.
      if (result->status != kestrin_ghost_text_active) return;
      if (!job.chained) ev_entry_hold_at_link(view, entry);
      log_item(log, kestrin_enhanced_failure_log_size, "%s%u:%02x>%u:%02x#text", separator(log), from_group, from_room,
               group, room);
      return;
  }
}

// Answers 1 when the capture shows a season other than the live one; the failure is then already
// counted and the caller only has to stop. It judges only when both the result and the live game
// are in a group whose low three bits are 0.
int reject_other_season(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                        const kestrin_ghost_result *result) {
  if (!seasons(view) || (result->group & 7) != 0 || (view->observation.group & 7) != 0 ||
      !kestrin_ghost_area_holds_season(served(view).ghost, result->five_bytes[4])) {
    return 0;
  }
  const int32_t live = live_season(view);
  const uint8_t season = result->five_bytes[3];
  // With no season to read, or during a fade, the comparison is not made and the capture passes.
  if (live < 0 || live == season || view->fade != 0) return 0;
  const int32_t position = season_position(view, result->key_length);
  // The last argument is 1 when the key cannot vouch for the season captured: it has no season
  // byte, or that byte differs from the season the run ended in.
  ev_entry_season_refused(view, entry, position < 0 || result->key[position] != season);
  ev_refresh_failed(view, entry);
  ++view->jobs.failed;
  ++view->jobs.failures[kestrin_enhanced_failed_other];
  ++view->jobs.season_rejected;
  return 1;
}

int reject_blank_capture(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                         const kestrin_ghost_result *result) {
  // Pixels are looked at only for small rooms; a large room is judged by its palettes alone.
  const uint32_t *pixels = result->large ? nullptr : result->terrain;
  if (!kestrin_enhanced_capture_blank(result->background_palettes, result->palette_buffer,
                                      static_cast<int8_t>(result->captured_byte), pixels, terrain_pixels)) {
    return 0;
  }
  // record_failure has to come first, since the hold is placed on an entry already marked as
  // failed.
  record_failure(view, entry, result);
  ev_entry_hold_at_link(view, entry);
  ++view->jobs.plain_renders;
  char *log = view->jobs.plain_log;
  if (std::strlen(log) + 8 < kestrin_enhanced_plain_log_size) {
    log_item(log, kestrin_enhanced_plain_log_size, "%s%u:%02x", separator(log), unsigned{result->group},
             unsigned{result->room});
  }
  return 1;
}

// Answers 1 when the key bytes the run read still have the same values in the live game. An empty
// trace holds; one with refused addresses does not, because an unseen read could differ.
int beside_reads_hold(kestrin_enhanced_view *view, const kestrin_ghost_result *result) {
  if (result->reads.refused) return 0;
  if (result->reads.count == 0) return 1;
  uint8_t *live = view->jobs.live_key;
  const size_t live_length = ev_read_key(view, live);
  // The exemption compares the two keys position by position, so it is only asked for when both
  // have the same length.
  const bool same_length = live_length == result->key_length;
  const uint16_t flag_address = ev_room_flags_address(view, result->group, result->room);
  const kestrin_guest_table_set *tables = tables_of(view);
  const uint8_t mask = tables ? tables->room_flag_ignored : 0;
  uint32_t compared = 0;
  for (uint32_t i = 0; i < result->reads.count && i < 256 && compared < 256; ++i) {
    const uint16_t address = result->reads.addresses[i];
    if (!ev_tracked_read(view, address)) continue;
    const int32_t position = ev_key_offset(view, address);
    // An address outside the result's key has no saved value to compare and is passed over.
    if (position < 0 || static_cast<uint64_t>(position) >= result->key_length) continue;
    if (same_length && ev_key_byte_exempt(view, position, result->key, live, static_cast<uint32_t>(live_length),
                                          result->group, result->room)) {
      continue;
    }
    ++compared;
    // Bits in the mask are ignored at the room's flag address only. With mask 40 hex, a saved 50
    // against a live 10 differs in bit 40 alone and holds there, but fails at another address.
    const uint8_t ignored = address == flag_address ? mask : 0;
    if ((result->key[position] ^ ev_live_byte(view, address)) & ~ignored) return 0;
  }
  return 1;
}

int ev_log_append(char *log, size_t size, const char *item) {
  const size_t used = strnlen(log, size);
  const size_t length = std::strlen(item);
  // The terminator needs a byte too. In a log of 16 bytes with 10 used, an item of 5 fits exactly
  // (10 + 5 + 1) and one of 6 is refused, leaving the log as it was.
  if (used >= size || length >= size - used) return 0;
  std::memcpy(log + used, item, length + 1);
  return 1;
}

int kestrin_enhanced_reads_hold(uint32_t count, const uint16_t *addresses, const uint8_t *saved, const uint8_t *live,
                                uint16_t address, uint8_t mask) {
  // The same masked comparison as in beside_reads_hold, on arrays alone: saved and live are
  // indexed in step with the addresses, and a count of 0 holds.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t ignored = addresses[i] == address ? mask : 0;
    if ((saved[i] ^ live[i]) & ~ignored) return 0;
  }
  return 1;
}

void kestrin_enhanced_view_ghost_counts(const kestrin_enhanced_view *view, uint32_t *started, uint32_t *accepted,
                                        uint32_t *failed) {
  if (started) *started = view ? view->jobs.started : 0;
  if (accepted) *accepted = view ? view->jobs.accepted : 0;
  if (failed) *failed = view ? view->jobs.failed : 0;
}

void kestrin_enhanced_view_ghost_failures(const kestrin_enhanced_view *view, uint32_t *not_primed, uint32_t *not_loaded,
                                          uint32_t *budget_spent, uint32_t *elsewhere, uint32_t *other) {
  // The position in this array is the failure kind, so the pointers must stay in the order of the
  // kinds' values.
  uint32_t *outs[kestrin_enhanced_failure_kinds] = {not_primed, not_loaded, budget_spent, elsewhere, other};
  for (uint32_t kind = 0; kind < kestrin_enhanced_failure_kinds; ++kind) {
    if (outs[kind]) *outs[kind] = view ? view->jobs.failures[kind] : 0;
  }
}

const char *kestrin_enhanced_view_failure_log(const kestrin_enhanced_view *view) {
  // The text is the view's own buffer, not a copy: it grows with later failures and must not be
  // used after the view is gone.
  return view ? view->jobs.failure_log : "";
}
const char *kestrin_enhanced_view_plain_log(const kestrin_enhanced_view *view) {
  return view ? view->jobs.plain_log : "";
}
uint32_t kestrin_enhanced_view_stale_results(const kestrin_enhanced_view *view) { return view ? view->jobs.stale : 0; }
uint32_t kestrin_enhanced_view_sea_runs(const kestrin_enhanced_view *view) { return view ? view->jobs.sea_runs : 0; }
// Counted when a chained run starts, whether or not its result is accepted later.
uint32_t kestrin_enhanced_view_chained_results(const kestrin_enhanced_view *view) {
  return view ? view->jobs.chained : 0;
}
// Counts the captures refused as blank, which are also among the failures.
uint32_t kestrin_enhanced_view_plain_renders(const kestrin_enhanced_view *view) {
  return view ? view->jobs.plain_renders : 0;
}
uint32_t kestrin_enhanced_view_season_rejected(const kestrin_enhanced_view *view) {
  return view ? view->jobs.season_rejected : 0;
}
uint32_t kestrin_enhanced_view_beside_refused(const kestrin_enhanced_view *view) {
  return view ? view->jobs.beside_refused : 0;
}
uint32_t kestrin_enhanced_view_routed_delivered(const kestrin_enhanced_view *view) {
  return view ? view->jobs.routed_delivered : 0;
}
uint32_t kestrin_enhanced_view_objects_refresh_put_off(const kestrin_enhanced_view *view) {
  return view ? view->jobs.objects_refresh_put_off : 0;
}
// Wasted covers blind results that found no slot. A delivered one has its slot but can still be
// refused by the checks after it.
void kestrin_enhanced_view_blind_runs(const kestrin_enhanced_view *view, uint32_t *delivered, uint32_t *wasted) {
  if (delivered) *delivered = view ? view->jobs.blind_delivered : 0;
  if (wasted) *wasted = view ? view->jobs.blind_wasted : 0;
}
