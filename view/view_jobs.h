// Ghost jobs: runs of the view's ghost cores into neighbouring rooms, one at a time on each lane.
//
// A lane is a ghost core, the buffer its results are polled into and the job it is running. The scheduler
// serves the lanes in turn (ev_lane_serve); the operations below act on the lane being served. A job starts
// from a savestate (the live game's, or a cached room's settled state) and, when collected, its result is
// checked against what the view knows now and fills a cache entry, or is counted as a failure, as stale (the
// cache changed under it) or, for a blind prerun, as wasted. Failures are counted by kind and the notable ones
// logged as short items in two fixed texts that stop growing when full.
//
// Everything here runs on the main thread; only the ghost's run itself may be on its worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/ghost_keys.h"

struct kestrin_enhanced_view;
struct kestrin_enhanced_entry;
struct kestrin_ghost_result;

inline constexpr size_t kestrin_enhanced_failure_log_size = 512;
inline constexpr size_t kestrin_enhanced_plain_log_size = 256;

// One job of a lane. A blind prerun (fresh_pick) has no entry until it ends.
struct kestrin_enhanced_job {
  uint32_t pending;  // a run is under way on this lane
  uint32_t entry_index;
  uint8_t target_group, target_room;
  uint32_t generation;         // the view's invalidation generation at the start
  uint32_t colour_correction;  // the core's colour correction at the start
  uint32_t chained;            // the run starts from a parent entry's settled state
  uint32_t check_reads_beside;
  uint32_t refresh_in_place;
  uint8_t killed[16];  // the killed-enemies list the entry will carry
  uint8_t key[kestrin_ghost_max_key];
  uint32_t key_length;  // the live key at the start
  uint32_t parent_index;
  uint8_t parent_room;
  uint32_t parent_accepted_frame;
  uint32_t sequence;  // this job's number; the view counts jobs from 1
  uint32_t fresh_pick;
  uint32_t routed;
  uint8_t routed_from_room;
  uint32_t direction;  // the side the ghost walks toward, 0..3
  uint32_t budget;     // frames after priming the run may take (160, or 320 with a level change or blind)
};

// Failures by kind, in the order the failure accessor gives them.
enum : uint32_t {
  kestrin_enhanced_failed_not_primed = 0,
  kestrin_enhanced_failed_not_loaded = 1,
  kestrin_enhanced_failed_budget_spent = 2,
  kestrin_enhanced_failed_elsewhere = 3,
  kestrin_enhanced_failed_other = 4,
  kestrin_enhanced_failure_kinds = 5,
};

// What the lanes share, the job counters and the logs.
struct kestrin_enhanced_view_jobs {
  uint32_t served;    // the lane served
  uint32_t sequence;  // the number of the last job started
  // The blind prerun's sides done (bit per side) during one visit of a room.
  uint32_t blind_visit_known;
  uint64_t blind_serial;
  uint8_t blind_room;
  uint32_t blind_sides_done;

  uint32_t started, accepted, failed;
  uint32_t failures[kestrin_enhanced_failure_kinds];
  uint32_t stale, sea_runs, chained, plain_renders, season_rejected, beside_refused, routed_delivered;
  uint32_t blind_delivered, blind_wasted;
  uint32_t objects_refresh_put_off;

  uint8_t live_key[kestrin_ghost_max_key];  // the live key read by the reads-beside check

  char failure_log[kestrin_enhanced_failure_log_size];  // items separated by " "
  char plain_log[kestrin_enhanced_plain_log_size];      // blank captures
};

// Makes `lane` the lane served; nothing when it already is or lane >= the number of lanes.
void ev_lane_serve(kestrin_enhanced_view *view, uint32_t lane);
// Every lane's run given up before the way runs are made changes: a worker's run is waited for and its result
// dropped, a synchronous one left; each job pending counts as stale and its entry no longer waits for it.
void ev_lanes_give_up_runs(kestrin_enhanced_view *view);

// Starts a run for `entry` on the lane served from a savestate (the live game's, or the settled state of
// `parent`, which may be NULL), the ghost walking toward `direction`. 1 when the run began or was queued;
// 0 when the entry or the lane already has a job pending (nothing changes), or the run was refused (counted,
// the entry marked failed).
int ev_start_job(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const uint8_t *state, size_t state_size,
                 uint32_t direction, kestrin_enhanced_entry *parent);
// May start a blind prerun from the live game on the lane served: while the live game cannot be primed yet, the
// ghost runs blind until it can and then walks into a side of the room; its entry is chosen when it ends.
void ev_blind_prerun(kestrin_enhanced_view *view);
// Collects the served lane's run when it is over and finishes it, unless its entry or the cache changed since.
void ev_advance_pending_run(kestrin_enhanced_view *view);

// Finishing a collected run (outcome 1: it ended with a result; -1: it did not) of the served lane's job.
void finish_job(kestrin_enhanced_view *view, const kestrin_ghost_result *result, int outcome);
// Fills the entry from the result.
void accept_result(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const kestrin_ghost_result *result);
// Marks the entry failed and counts (and logs) the failure by the result's status.
void record_failure(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const kestrin_ghost_result *result);
// 1 when the result is refused: a room of the season-following overworld captured in another season than the
// live one while no fade is in force.
int reject_other_season(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const kestrin_ghost_result *result);
// 1 when the result is refused as a blank capture (faded palettes or one colour nearly everywhere).
int reject_blank_capture(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                         const kestrin_ghost_result *result);
// 1 when the key bytes the ghost's game read while building the room still hold in the live game.
int beside_reads_hold(kestrin_enhanced_view *view, const kestrin_ghost_result *result);

// Appends `item` to the zero-terminated log of `size` bytes only when it fits whole (terminator included);
// 1 when appended.
int ev_log_append(char *log, size_t size, const char *item);

// 1 when every saved byte equals the live one of the same read, the mask bits ignored for reads of `address`.
int kestrin_enhanced_reads_hold(uint32_t count, const uint16_t *addresses, const uint8_t *saved, const uint8_t *live,
                                uint16_t address, uint8_t mask);

// Accessors (0 or empty for a NULL view; every out pointer may be NULL).
void kestrin_enhanced_view_ghost_counts(const kestrin_enhanced_view *view, uint32_t *started, uint32_t *accepted,
                                        uint32_t *failed);
// Not primed, savestate not loaded, frame budget spent, arrived elsewhere, other.
void kestrin_enhanced_view_ghost_failures(const kestrin_enhanced_view *view, uint32_t *not_primed, uint32_t *not_loaded,
                                          uint32_t *budget_spent, uint32_t *elsewhere, uint32_t *other);
const char *kestrin_enhanced_view_failure_log(const kestrin_enhanced_view *view);
const char *kestrin_enhanced_view_plain_log(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_stale_results(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_sea_runs(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_chained_results(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_plain_renders(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_season_rejected(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_beside_refused(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_routed_delivered(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_objects_refresh_put_off(const kestrin_enhanced_view *view);
// Blind preruns that got an entry, and those wasted.
void kestrin_enhanced_view_blind_runs(const kestrin_enhanced_view *view, uint32_t *delivered, uint32_t *wasted);
