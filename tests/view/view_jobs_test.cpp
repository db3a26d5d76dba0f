// Ghost jobs: the bounded logs, the reads-hold rule, the lanes and their jobs, collection, the checks a result
// passes and the failures counted by kind.
#include "view/view_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_map.h"

namespace view_jobs_test {
namespace {

// An item is appended only when it fits whole with the terminator; a refused item leaves the log as it was
// and a later shorter one may still go in. The log is a heap block of its exact size, so a write past it
// is caught under AddressSanitizer.
TEST(EnhancedJobsTest, LogTakesOnlyWholeItems) {
  struct Case {
    size_t size;
    size_t used;
    size_t item;
    bool taken;
  };
  // clang-format off
  const Case cases[] = {
      {256, 0, 255, true}, {256, 0, 256, false}, {256, 250, 5, true}, {256, 250, 6, false},
      {256, 0, 300, false}, {256, 255, 0, true}, {256, 255, 1, false}, {512, 500, 11, true},
      {512, 500, 12, false}, {512, 500, 300, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.used) + " " + std::to_string(c.item));
    auto log = std::make_unique<char[]>(c.size);
    std::memset(log.get(), 'a', c.used);
    log[c.used] = 0;
    const std::string item(c.item, 'b');
    EXPECT_EQ(ev_log_append(log.get(), c.size, item.c_str()), c.taken ? 1 : 0);
    EXPECT_EQ(std::strlen(log.get()), c.taken ? c.used + c.item : c.used);
    if (!c.taken && c.used + 1 < c.size) {
      EXPECT_EQ(ev_log_append(log.get(), c.size, "x"), 1);
      EXPECT_EQ(log[c.used], 'x');
    }
  }
}

TEST(EnhancedJobsTest, ReadsHoldIgnoreTheMaskOnlyAtItsAddress) {
  const uint16_t addresses[3] = {0xC100, 0xC6A3, 0xC200};
  const uint8_t saved[3] = {1, 0x10, 3};
  struct Case {
    uint8_t live[3];
    uint16_t address;
    uint8_t mask;
    int holds;
  };
  // clang-format off
  const Case cases[] = {
      {{1, 0x10, 3}, 0xC6A3, 0x00, 1}, {{1, 0x18, 3}, 0xC6A3, 0x08, 1}, {{1, 0x18, 3}, 0xC6A3, 0x00, 0},
      {{1, 0x18, 3}, 0xC200, 0x08, 0}, {{1, 0x30, 3}, 0xC6A3, 0x08, 0}, {{2, 0x10, 3}, 0xC6A3, 0xFF, 0},
      {{1, 0x10, 7}, 0xC6A3, 0xFF, 0}, {{1, 0xEF, 3}, 0xC6A3, 0xFF, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_enhanced_reads_hold(3, addresses, saved, c.live, c.address, c.mask), c.holds);
  }
  EXPECT_EQ(kestrin_enhanced_reads_hold(0, nullptr, nullptr, nullptr, 0, 0), 1);
}

// One composition without the view's own scheduling: with no lane to serve it starts no run, so that the tests
// start every job themselves.
const uint32_t *compose_without_runs(kestrin_enhanced_view *view, int32_t *mode = nullptr, int32_t *x = nullptr,
                                     int32_t *y = nullptr) {
  const uint32_t lanes = view->lane_count;
  view->lane_count = 0;
  const uint32_t *surface = kestrin_enhanced_view_compose(view, mode, x, y);
  view->lane_count = lanes;
  return surface;
}

using kestrin::test::world_room;
using kestrin::test::WorldRun;

constexpr uint8_t home = world_room(1, 1);
constexpr uint8_t right_of_home = world_room(2, 1);
constexpr uint8_t below_home = world_room(1, 2);
constexpr uint8_t routed_room = kestrin::test::world_self_routed;  // world_room(2, 2)

// The view on the fixture world on mGBA, Link settled in room (1, 1), one composition made (without runs) so
// the view has observed the game, the colour table built, ghost jobs run on the main thread.
struct JobsWorld : ::testing::Test, kestrin::test::ViewWorld {
  JobsWorld() : ViewWorld({.room = home, .x = 0x50, .y = 0x38}) {}
  void SetUp() override {
    ASSERT_TRUE(ready()) << error;
    ASSERT_NE(view->lanes[0].ghost, nullptr);
    compose_without_runs(view);
    ev_refresh_colours(view);
    kestrin_enhanced_view_set_sync_budget(view, 400);
  }

  // The live state saved into the view's buffer.
  void save_live() { ASSERT_EQ(kestrin_core_save_state(live.core, view->live_state.get(), view->live_state_size), 0); }
  kestrin_enhanced_entry *slot(uint8_t room) { return ev_take_slot(view, 0, room, nullptr, 0); }
  // A job for the room toward `side`, started from the live state.
  kestrin_enhanced_entry *start(uint8_t room, uint32_t side) {
    save_live();
    kestrin_enhanced_entry *entry = slot(room);
    EXPECT_NE(entry, nullptr);
    EXPECT_EQ(ev_start_job(view, entry, view->live_state.get(), view->live_state_size, side, nullptr), 1);
    return entry;
  }
  // A job whose run is made by hand: the served lane's job as a start would leave it, pending, for the entry.
  kestrin_enhanced_job &hand_job(kestrin_enhanced_entry *entry, uint32_t direction) {
    kestrin_enhanced_job &job = view->lanes[view->jobs.served].job;
    job = kestrin_enhanced_job{};
    job.pending = 1;
    job.entry_index = static_cast<uint32_t>(ev_entry_index(view, entry));
    job.target_group = entry->group;
    job.target_room = entry->room;
    job.generation = view->cache.generation;
    job.sequence = ++view->jobs.sequence;
    job.direction = direction;
    job.routed = entry->routed;
    job.routed_from_room = entry->from_room;
    entry->job_pending = 1;
    entry->job_sequence = job.sequence;
    return job;
  }

  std::unique_ptr<kestrin_ghost_result> result = std::make_unique<kestrin_ghost_result>();
};

// A captured result for a room of group 0 (status 0, captured, primed in `primed`).
void captured(kestrin_ghost_result *result, uint8_t room, uint8_t primed) {
  *result = kestrin_ghost_result{};
  result->room = room;
  result->room_at_priming = primed;
  result->frame_at_priming = 1;
  result->captured = 1;
  for (uint32_t i = 0; i < 160 * 128; ++i) result->terrain[i] = i;  // not one colour: not a blank capture
  for (uint32_t i = 0; i < 64; ++i)
    result->background_palettes[i] = result->palette_buffer[i] = static_cast<uint8_t>(i);
}

// A job run on the main thread from the live state: the entry takes the room the ROM lays out there.
TEST_F(JobsWorld, SynchronousRunFillsTheEntryWithTheRoomsLayout) {
  kestrin_enhanced_entry *entry = start(right_of_home, 1);
  EXPECT_EQ(entry->job_pending, 1u);
  EXPECT_EQ(entry->job_sequence, 1u);
  EXPECT_EQ(view->jobs.sequence, 1u);
  ev_advance_pending_run(view);
  uint32_t started = 0, accepted = 0, failed = 0;
  kestrin_enhanced_view_ghost_counts(view, &started, &accepted, &failed);
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(accepted, 1u);
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(entry->job_pending, 0u);
  EXPECT_EQ(entry->has_picture, 1u);
  EXPECT_EQ(entry->side_entered, 1u);
  EXPECT_EQ(entry->accepted_frame, view->frame);
  const kestrin::test::WorldGrid layout = kestrin::test::world_layout(right_of_home);
  EXPECT_EQ(0, std::memcmp(entry->tiles, layout.data(), layout.size()));
  const kestrin::test::WorldGrid collisions = kestrin::test::world_collisions(right_of_home);
  EXPECT_EQ(0, std::memcmp(entry->collision, collisions.data(), collisions.size()));
  EXPECT_GT(entry->settled_length, 0u);
  EXPECT_GT(entry->key_length, 0u);
  EXPECT_FALSE(view->lanes[0].job.pending);
  // A chained run from the entry's settled state into the room beyond.
  kestrin_enhanced_entry *beyond = slot(world_room(3, 1));
  ASSERT_EQ(ev_start_job(view, beyond, entry->settled_state, entry->settled_length, 1, entry), 1);
  EXPECT_EQ(view->lanes[0].job.chained, 1u);
  ev_advance_pending_run(view);
  EXPECT_EQ(beyond->has_picture, 1u);
  EXPECT_EQ(kestrin_enhanced_view_chained_results(view), 1u);
}

// A lane runs one job at a time: a start on a busy lane, or for an entry with a job pending, changes nothing.
// Neighbours filled by runs from the live state are drawn by the view's own renderer at 480x270: every one that
// meets the shown band is an area at its room's world place whose picture is a full render of the entry's
// capture (without sprites, fade or tint the ghost's terrain of the room), and the band shows it beside the live
// screen.
TEST_F(JobsWorld, NeighboursAreDrawnFromTheirCapturesAtTheirWorldPlaces) {
  kestrin_enhanced_view_set_zoom_out(view, 1);
  compose_without_runs(view);
  struct Side {
    uint8_t room;
    uint32_t side;
  };
  const Side sides[] = {{world_room(1, 0), 0}, {right_of_home, 1}, {below_home, 2}, {world_room(0, 1), 3}};
  for (const Side &s : sides) {
    kestrin_enhanced_entry *entry = start(s.room, s.side);
    ASSERT_NE(entry, nullptr);
    ev_advance_pending_run(view);
    ASSERT_EQ(entry->has_picture, 1u) << int{s.room};
  }
  int32_t mode = -1, x = 0, y = 0;
  const uint32_t *surface = compose_without_runs(view, &mode, &x, &y);
  ASSERT_EQ(mode, 0);
  const kestrin_enhanced_view_frame &f = view->composed;
  uint32_t drawn = 0;
  for (const Side &s : sides) {
    const kestrin_enhanced_entry *entry = ev_find_entry(view, 0, s.room);
    const int32_t rx = (s.room & 15) * 160, ry = (s.room >> 4) * 128;
    const kestrin_enhanced_area *area = nullptr;
    for (uint32_t i = 0; i < f.area_count; ++i)
      if (f.areas[i].x == rx && f.areas[i].y == ry) area = &f.areas[i];
    ASSERT_EQ(area != nullptr, ev_shown_meets(view, x, y, rx, ry, 160, 128, 0) != 0) << int{s.room};
    if (!area) continue;
    ++drawn;
    EXPECT_EQ(area->pixels, entry->rendered_picture);
    EXPECT_EQ(0, std::memcmp(area->pixels, entry->terrain, sizeof entry->terrain)) << int{s.room};
    EXPECT_EQ(f.rooms_drawn[s.room / 8] >> (s.room % 8) & 1, 1);
  }
  EXPECT_GE(drawn, 2u) << "the wide band shows the rooms left and right of the live one";
  const kestrin_enhanced_entry *right = ev_find_entry(view, 0, right_of_home);
  const int32_t px = 2 * 160 + 20, py = 128 + 60;
  ASSERT_TRUE(ev_shown_meets(view, x, y, px, py, 1, 1, 0));
  EXPECT_EQ(surface[(16 + py - y) * static_cast<int32_t>(view->width) + px - x], right->terrain[60 * 160 + 20]);
  const uint32_t rendered = kestrin_enhanced_view_live_renders(view);
  compose_without_runs(view);
  EXPECT_EQ(kestrin_enhanced_view_live_renders(view), rendered) << "nothing changed: nothing rendered";
}

TEST_F(JobsWorld, BusyLaneOrPendingEntryTakesNoSecondJob) {
  kestrin_enhanced_entry *first = start(right_of_home, 1);
  kestrin_enhanced_entry *other = slot(below_home);
  EXPECT_EQ(ev_start_job(view, other, view->live_state.get(), view->live_state_size, 2, nullptr), 0);
  EXPECT_EQ(ev_start_job(view, first, view->live_state.get(), view->live_state_size, 1, nullptr), 0);
  EXPECT_EQ(view->jobs.started, 1u);
  EXPECT_EQ(view->jobs.failed, 0u);
  EXPECT_EQ(other->failed, 0u);
  EXPECT_EQ(other->job_pending, 0u);
  EXPECT_EQ(view->lanes[0].job.target_room, right_of_home);
  ev_advance_pending_run(view);
  EXPECT_EQ(first->has_picture, 1u);
}

// With a level change the run warps to the same room of the other group before it walks into the neighbour
// there, with the longer budget, and counts as a sea run; a chained run never warps.
TEST_F(JobsWorld, LevelChangeWarpsIntoTheOtherGroup) {
  view->level_change = 1;
  save_live();
  const uint8_t above_home = world_room(1, 0);
  kestrin_enhanced_entry *entry = ev_take_slot(view, 1, above_home, nullptr, 0);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(ev_start_job(view, entry, view->live_state.get(), view->live_state_size, 0, nullptr), 1);
  EXPECT_EQ(view->lanes[0].job.budget, 320u);
  EXPECT_EQ(kestrin_enhanced_view_sea_runs(view), 1u);
  ev_advance_pending_run(view);
  ASSERT_EQ(entry->has_picture, 1u);
  EXPECT_EQ(entry->group, 1u);
  const kestrin::test::WorldGrid layout = kestrin::test::world_layout(above_home, 1);
  EXPECT_EQ(0, std::memcmp(entry->tiles, layout.data(), layout.size()));
  kestrin_enhanced_entry *beyond = ev_take_slot(view, 1, world_room(2, 0), nullptr, 0);
  ASSERT_EQ(ev_start_job(view, beyond, entry->settled_state, entry->settled_length, 1, entry), 1);
  EXPECT_EQ(view->lanes[0].job.budget, 160u);
  EXPECT_EQ(kestrin_enhanced_view_sea_runs(view), 1u);
  ev_advance_pending_run(view);
  EXPECT_EQ(beyond->has_picture, 1u);
}

// With a small synchronous budget the run takes several collections before it ends.
TEST_F(JobsWorld, SmallSynchronousBudgetCollectsOverSeveralCompositions) {
  kestrin_enhanced_view_set_sync_budget(view, 8);
  kestrin_enhanced_entry *entry = start(below_home, 2);
  int calls = 0;
  while (view->lanes[0].job.pending && calls < 100) {
    ev_advance_pending_run(view);
    ++calls;
  }
  EXPECT_GT(calls, 2);
  EXPECT_EQ(entry->has_picture, 1u);
}

// A run collected after the whole cache was invalidated is stale: the cache stays as the invalidation left it
// (but for the entry's job-pending flag, cleared at collection).
TEST_F(JobsWorld, RunCollectedAfterInvalidationIsStale) {
  kestrin_enhanced_entry *entry = start(right_of_home, 1);
  ev_invalidate_all(view);
  const size_t bytes = sizeof(kestrin_enhanced_entry) * view->cache_capacity;
  std::vector<uint8_t> before(bytes);
  std::memcpy(before.data(), view->cache.entries.get(), bytes);
  reinterpret_cast<kestrin_enhanced_entry *>(before.data())[ev_entry_index(view, entry)].job_pending = 0;
  ev_advance_pending_run(view);
  EXPECT_EQ(kestrin_enhanced_view_stale_results(view), 1u);
  EXPECT_EQ(0, std::memcmp(before.data(), view->cache.entries.get(), bytes));
  EXPECT_EQ(entry->has_picture, 0u);
  uint32_t accepted = 0;
  kestrin_enhanced_view_ghost_counts(view, nullptr, &accepted, nullptr);
  EXPECT_EQ(accepted, 0u);
}

// The entry was reused for another job (its sequence differs): stale, and the entry keeps its own job.
TEST_F(JobsWorld, RunForAReusedEntryIsStale) {
  kestrin_enhanced_entry *entry = start(right_of_home, 1);
  entry->job_sequence = 7;
  ev_advance_pending_run(view);
  EXPECT_EQ(kestrin_enhanced_view_stale_results(view), 1u);
  EXPECT_EQ(entry->job_pending, 1u);
  EXPECT_EQ(entry->has_picture, 0u);
  EXPECT_FALSE(view->lanes[0].job.pending);
}

// A job whose entry index lies past the cache (the cache was made smaller) is stale and reads nothing there.
TEST_F(JobsWorld, JobPastTheCacheIsStale) {
  start(right_of_home, 1);
  view->lanes[0].job.entry_index = view->cache_capacity;
  ev_advance_pending_run(view);
  EXPECT_EQ(kestrin_enhanced_view_stale_results(view), 1u);
}

// Two lanes: serving lane 0 keeps lane 1's job, collected when lane 1 is served again.
TEST_F(JobsWorld, LaneOnesJobSurvivesTheServingOfLaneZero) {
  kestrin_enhanced_view_set_sync_budget(view, 0);
  ASSERT_EQ(kestrin_enhanced_view_set_ghosts(view, 2), 2u);
  kestrin_enhanced_view_set_sync_budget(view, 400);
  ev_lane_serve(view, 1);
  kestrin_enhanced_entry *first = start(right_of_home, 1);
  ev_lane_serve(view, 0);
  EXPECT_EQ(view->jobs.served, 0u);
  kestrin_enhanced_entry *second = start(below_home, 2);
  ev_advance_pending_run(view);
  EXPECT_EQ(second->has_picture, 1u);
  EXPECT_EQ(first->has_picture, 0u);
  EXPECT_EQ(view->lanes[1].job.pending, 1u);
  EXPECT_EQ(view->lanes[1].job.target_room, right_of_home);
  ev_lane_serve(view, 5);
  EXPECT_EQ(view->jobs.served, 0u);
  ev_lane_serve(view, 1);
  ev_advance_pending_run(view);
  EXPECT_EQ(first->has_picture, 1u);
  uint32_t accepted = 0;
  kestrin_enhanced_view_ghost_counts(view, nullptr, &accepted, nullptr);
  EXPECT_EQ(accepted, 2u);
}

// A blind prerun primed in the self-routed room: kept only when it reached the map's room toward its side.
TEST_F(JobsWorld, BlindPrerunIntoAnotherRoomIsWasted) {
  const uint8_t toward_right = world_room(3, 2);
  struct Case {
    uint8_t reached;
    uint8_t group;
    uint32_t delivered, wasted;
  };
  const Case cases[] = {{toward_right, 0, 1, 0}, {world_room(2, 3), 0, 1, 1}, {toward_right, 1, 1, 2}};
  for (const Case &c : cases) {
    kestrin_enhanced_job &job = view->lanes[0].job;
    job = kestrin_enhanced_job{};
    job.fresh_pick = 1;
    job.direction = 1;
    job.generation = view->cache.generation;
    captured(result.get(), c.reached, routed_room);
    result->group = c.group;
    finish_job(view, result.get(), 1);
    uint32_t delivered = 0, wasted = 0;
    kestrin_enhanced_view_blind_runs(view, &delivered, &wasted);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(wasted, c.wasted);
    EXPECT_EQ(job.fresh_pick, 0u);
  }
  const kestrin_enhanced_entry *entry = ev_find_entry(view, 0, toward_right);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->has_picture, 1u);
  EXPECT_EQ(ev_find_entry(view, 0, world_room(2, 3)), nullptr);
}

// A routed result whose from-room does not route elsewhere: the entry becomes a plain entry of the room it
// reached, and the plain entry it duplicates is freed.
TEST_F(JobsWorld, RoutedResultThatRoutesNowhereElseTurnsPlain) {
  const uint8_t reached = world_room(3, 2);
  kestrin_enhanced_entry *plain = slot(reached);
  ASSERT_NE(plain, nullptr);
  kestrin_enhanced_entry *routed = ev_take_routed_slot(view, 0, routed_room, 1, nullptr, 0);
  ASSERT_NE(routed, nullptr);
  ASSERT_EQ(routed->routed, 1u);
  hand_job(routed, 1);
  captured(result.get(), reached, routed_room);
  finish_job(view, result.get(), 1);
  EXPECT_EQ(routed->routed, 0u);
  EXPECT_EQ(routed->room, reached);
  EXPECT_EQ(routed->has_picture, 1u);
  EXPECT_EQ(plain->in_use, 0u);
  EXPECT_EQ(ev_find_entry(view, 0, reached), routed);
  EXPECT_EQ(kestrin_enhanced_view_routed_delivered(view), 0u);
  // A routed result that arrives elsewhere than the map says stays routed and is counted delivered.
  kestrin_enhanced_entry *again = ev_take_routed_slot(view, 0, routed_room, 1, nullptr, 0);
  hand_job(again, 1);
  captured(result.get(), world_room(0, 5), routed_room);
  finish_job(view, result.get(), 1);
  EXPECT_EQ(again->routed, 1u);
  EXPECT_EQ(again->room, world_room(0, 5));
  EXPECT_EQ(again->has_picture, 1u);
  EXPECT_EQ(view->map.routing[0][routed_room], 1u << 1);
  EXPECT_EQ(kestrin_enhanced_view_routed_delivered(view), 1u);
}

// Each status of a failed run counts once under its kind; text and an arrival elsewhere tie the failure to
// Link's position; the log takes the items of the kinds that have one.
TEST_F(JobsWorld, FailuresAreCountedByKind) {
  struct Case {
    uint32_t status;
    uint8_t reached;  // the result's room (the job's is right of home)
    uint32_t captured;
    uint32_t kind;
    uint32_t held;
    const char *item;
  };
  // clang-format off
  const Case cases[] = {
      {kestrin_ghost_not_primed, right_of_home, 1, kestrin_enhanced_failed_not_primed, 0, nullptr},
      {kestrin_ghost_state_refused, right_of_home, 1, kestrin_enhanced_failed_not_loaded, 0, nullptr},
      {kestrin_ghost_budget_spent, right_of_home, 1, kestrin_enhanced_failed_budget_spent, 0, "0:11>0:12?"},
      {kestrin_ghost_done, below_home, 1, kestrin_enhanced_failed_elsewhere, 1, "0:11>0:12=0:21"},
      {kestrin_ghost_text_active, right_of_home, 1, kestrin_enhanced_failed_other, 1, "0:11>0:12#text"},
      {9, right_of_home, 1, kestrin_enhanced_failed_other, 0, nullptr},
      {kestrin_ghost_done, right_of_home, 0, kestrin_enhanced_failed_other, 0, nullptr},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    view->jobs = kestrin_enhanced_view_jobs{};
    kestrin_enhanced_entry *entry = slot(right_of_home);
    entry->held = 0;
    hand_job(entry, 1);
    captured(result.get(), c.reached, home);
    result->captured = c.captured;
    result->status = c.status;
    finish_job(view, result.get(), c.status == kestrin_ghost_done ? 1 : -1);
    uint32_t kinds[kestrin_enhanced_failure_kinds] = {};
    kestrin_enhanced_view_ghost_failures(view, &kinds[0], &kinds[1], &kinds[2], &kinds[3], &kinds[4]);
    for (uint32_t kind = 0; kind < kestrin_enhanced_failure_kinds; ++kind) EXPECT_EQ(kinds[kind], kind == c.kind);
    uint32_t failed = 0;
    kestrin_enhanced_view_ghost_counts(view, nullptr, nullptr, &failed);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(entry->has_picture, 0u);
    EXPECT_EQ(entry->held, c.held);
    EXPECT_EQ(entry->failed, c.held ? 0u : 1u);
    if (c.held) {
      EXPECT_EQ(entry->held_x, view->observation.link_x);
      EXPECT_EQ(entry->held_y, view->observation.link_y);
    }
    EXPECT_STREQ(kestrin_enhanced_view_failure_log(view), c.item ? c.item : "");
  }
}

// An unchained run that never left the room where it was primed: its job's entry fails, and the capture fills a
// slot of the primed room instead, unless that slot already holds a current picture for the result's key.
TEST_F(JobsWorld, RunThatStayedWherePrimedFillsThatRoomsSlot) {
  for (bool current : {false, true}) {
    kestrin_enhanced_entry *entry = slot(right_of_home);
    hand_job(entry, 1);
    captured(result.get(), home, home);
    result->tiles[0] = current ? 7 : 9;
    result->key_length = ev_read_key(view, result->key);
    finish_job(view, result.get(), 1);
    EXPECT_EQ(entry->has_picture, 0u);
    EXPECT_EQ(entry->failed, 1u);
    uint32_t elsewhere = 0;
    kestrin_enhanced_view_ghost_failures(view, nullptr, nullptr, nullptr, &elsewhere, nullptr);
    EXPECT_EQ(elsewhere, current ? 2u : 1u);
    const kestrin_enhanced_entry *primed = ev_find_entry(view, 0, home);
    ASSERT_NE(primed, nullptr);
    EXPECT_EQ(primed->has_picture, 1u);
    EXPECT_EQ(primed->tiles[0], 9u);  // the second capture is not taken over the current one
  }
}

// An arrived-elsewhere item goes into the failure log only while the log holds at most 487 characters (at 490 it
// would fit but is not taken); at 500 none is taken.
TEST_F(JobsWorld, FullFailureLogTakesNoArrivedElsewhereItem) {
  for (size_t used : {size_t{480}, size_t{487}, size_t{488}, size_t{490}, size_t{500}}) {
    view->jobs = kestrin_enhanced_view_jobs{};
    std::memset(view->jobs.failure_log, 'a', used);
    kestrin_enhanced_entry *entry = slot(right_of_home);
    hand_job(entry, 1);
    captured(result.get(), below_home, home);
    finish_job(view, result.get(), 1);
    const size_t length = std::strlen(kestrin_enhanced_view_failure_log(view));
    EXPECT_EQ(length, used <= 487 ? used + std::strlen(" 0:11>0:12=0:21") : used);
  }
}

// A capture of one colour is refused as blank, tied to Link's position, counted and logged.
TEST_F(JobsWorld, BlankCaptureIsRefused) {
  kestrin_enhanced_entry *entry = slot(right_of_home);
  hand_job(entry, 1);
  captured(result.get(), right_of_home, home);
  std::fill(std::begin(result->terrain), std::end(result->terrain), 0xFF000000u);
  finish_job(view, result.get(), 1);
  EXPECT_EQ(kestrin_enhanced_view_plain_renders(view), 1u);
  EXPECT_EQ(entry->has_picture, 0u);
  EXPECT_EQ(entry->held, 1u);
  EXPECT_STREQ(kestrin_enhanced_view_plain_log(view), "0:12");
}

// Another season's result, refused only under the seasons rules, in group 0 on both sides, in an area that holds
// the season, with no fade: failed (retried later) unless the ghost's key held the result's season when it was
// primed. The fixture world has no seasons: the view is given the seasons rules and the season variable's key
// range by hand.
TEST_F(JobsWorld, AResultOfAnotherSeasonIsRefused) {
  struct Case {
    const char *what;
    bool rules = true;
    uint8_t result_group = 0, live_group = 0, area = 0x01, live = 2, season = 1;
    int32_t fade = 0;
    int key_season = 2;  // the season in the result's key; -1: the season variable is not in the key
    int refused = 1, failed = 1;
  };
  // clang-format off
  const Case cases[] = {
      {.what = "another season, the key's another too"},
      {.what = "another season the key held when primed", .key_season = 1, .failed = 0},
      {.what = "the season not in the key", .key_season = -1},
      {.what = "the same season", .live = 1, .refused = 0},
      {.what = "without the seasons rules", .rules = false, .refused = 0},
      {.what = "a result of group 1", .result_group = 1, .refused = 0},
      {.what = "Link in group 1", .live_group = 1, .refused = 0},
      {.what = "an area of a fixed season", .area = 0xF0, .refused = 0},
      {.what = "a fade in force", .fade = 3, .refused = 0},
  };
  // clang-format on
  const kestrin_compat *own = view->profile;
  const uint16_t variable = kestrin_guest_address_of(world.game.tables.state_modifier);
  const int32_t ranges = view->key_range_count;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kestrin_compat compat = *own;
    compat.seasons_rules = c.rules ? 1 : 0;
    view->profile = &compat;
    view->key_range_count = ranges;
    if (c.key_season >= 0) view->key_ranges[view->key_range_count++] = {variable, 1};
    const int32_t position = ev_key_offset(view, variable);
    ASSERT_EQ(position >= 0, c.key_season >= 0);
    live.poke(variable, c.live);
    view->observation.group = c.live_group;
    view->fade = c.fade;
    view->jobs = kestrin_enhanced_view_jobs{};
    kestrin_enhanced_entry *entry = slot(right_of_home);
    ASSERT_NE(entry, nullptr);
    entry->failed = 7;
    captured(result.get(), right_of_home, home);
    result->group = c.result_group;
    result->five_bytes[3] = c.season;
    result->five_bytes[4] = c.area;
    result->key_length = static_cast<uint64_t>(std::max(position + 1, 1));
    if (position >= 0) result->key[position] = static_cast<uint8_t>(c.key_season);
    view->frame = 40;
    EXPECT_EQ(reject_other_season(view, entry, result.get()), c.refused);
    EXPECT_EQ(kestrin_enhanced_view_season_rejected(view), static_cast<uint32_t>(c.refused));
    EXPECT_EQ(view->jobs.failures[kestrin_enhanced_failed_other], static_cast<uint32_t>(c.refused));
    EXPECT_EQ(entry->failed, c.refused ? static_cast<uint32_t>(c.failed) : 7u);
    if (c.refused) {
      EXPECT_EQ(entry->failure_frame, 40u);
    }
    ev_clear_entry(entry);
  }
  view->profile = own;
  view->key_range_count = ranges;
  view->fade = 0;
  view->observation.group = 0;
}

// Through the collection: the refused result leaves the entry without a picture.
TEST_F(JobsWorld, ACollectedResultOfAnotherSeasonLeavesNoPicture) {
  const kestrin_compat *own = view->profile;
  kestrin_compat compat = *own;
  compat.seasons_rules = 1;
  view->profile = &compat;
  live.poke(kestrin_guest_address_of(world.game.tables.state_modifier), 2);
  kestrin_enhanced_entry *entry = slot(right_of_home);
  hand_job(entry, 1);
  captured(result.get(), right_of_home, home);
  result->five_bytes[3] = 1;
  result->five_bytes[4] = 0x01;
  finish_job(view, result.get(), 1);
  EXPECT_EQ(kestrin_enhanced_view_season_rejected(view), 1u);
  EXPECT_EQ(entry->has_picture, 0u);
  EXPECT_EQ(entry->failed, 1u);
  view->profile = own;
}

// A job asked to check the reads beside: the key bytes the ghost's game read must still hold in the live game.
// A refused refresh in place keeps the entry's picture asked for again without waiting (failed cleared, kept).
TEST_F(JobsWorld, ReadsBesideMustHoldWhenAsked) {
  const uint16_t enemy_gone = kestrin::test::world_key_variables + 2;
  ASSERT_GE(ev_key_offset(view, enemy_gone), 0);
  struct Case {
    bool changed;   // the result's key byte differs from the live one
    bool overflow;  // the trace overflowed
    bool in_place;
    bool accepted;
  };
  const Case cases[] = {{false, false, false, true},
                        {true, false, false, false},
                        {false, true, false, false},
                        {true, false, true, false},
                        {false, false, true, true}};
  uint32_t refused = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.changed) + std::to_string(c.overflow) + std::to_string(c.in_place));
    kestrin_enhanced_entry *entry = slot(right_of_home);
    ev_drop_entry(entry);
    kestrin_enhanced_job &job = hand_job(entry, 1);
    job.check_reads_beside = 1;
    job.refresh_in_place = c.in_place ? 1 : 0;
    captured(result.get(), right_of_home, home);
    result->key_length = ev_read_key(view, result->key);
    result->reads.addresses[0] = enemy_gone;
    result->reads.count = 1;
    result->reads.refused = c.overflow ? 1 : 0;
    if (c.changed) result->key[ev_key_offset(view, enemy_gone)] ^= 1;
    finish_job(view, result.get(), 1);
    refused += c.accepted ? 0 : 1;
    EXPECT_EQ(kestrin_enhanced_view_beside_refused(view), refused);
    EXPECT_EQ(entry->has_picture, c.accepted ? 1u : 0u);
    if (!c.accepted) {
      EXPECT_EQ(entry->failed, c.in_place ? 0u : 1u);
      EXPECT_EQ(entry->kept_after_refresh_failure, c.in_place ? 1u : 0u);
    }
  }
}

// An accepted entry keeps the capture's palette-set byte: the scene tint takes the live room's reference from it.
TEST_F(JobsWorld, AcceptedEntryKeepsThePaletteSet) {
  kestrin_enhanced_entry *entry = slot(right_of_home);
  hand_job(entry, 1);
  captured(result.get(), right_of_home, home);
  result->palette_set = 0x2A;
  finish_job(view, result.get(), 1);
  ASSERT_EQ(entry->has_picture, 1u);
  EXPECT_EQ(entry->palette_set, 0x2A);
}

// An objects-only refresh of a drawn room is put off while the live game cannot be primed, and taken once it can.
TEST_F(JobsWorld, ObjectsRefreshIsPutOffWhileTheGameCannotBePrimed) {
  kestrin_enhanced_entry *entry = slot(right_of_home);
  for (bool primeable : {false, true}) {
    live.poke(kestrin::test::world_cutscene_trigger, primeable ? 0 : 1);
    entry->has_picture = 1;
    entry->refresh_pending = 1;
    entry->objects_only = 1;
    entry->failed = 0;
    hand_job(entry, 1);
    captured(result.get(), right_of_home, home);
    finish_job(view, result.get(), 1);
    EXPECT_EQ(kestrin_enhanced_view_objects_refresh_put_off(view), 1u);
    EXPECT_EQ(entry->failed, primeable ? 0u : 1u);
    EXPECT_EQ(entry->refresh_pending, primeable ? 0u : 1u);
  }
  uint32_t accepted = 0;
  kestrin_enhanced_view_ghost_counts(view, nullptr, &accepted, nullptr);
  EXPECT_EQ(accepted, 1u);
}

// A game that cannot be primed refuses the synchronous begin: not primed, logged with the reason.
TEST_F(JobsWorld, UnprimeableGameRefusesTheStart) {
  live.poke(kestrin::test::world_cutscene_trigger, 1);
  save_live();
  kestrin_enhanced_entry *entry = slot(right_of_home);
  EXPECT_EQ(ev_start_job(view, entry, view->live_state.get(), view->live_state_size, 1, nullptr), 0);
  uint32_t not_primed = 0, other = 0;
  kestrin_enhanced_view_ghost_failures(view, &not_primed, nullptr, nullptr, nullptr, &other);
  EXPECT_EQ(not_primed, 1u);
  EXPECT_EQ(entry->failed, 1u);
  EXPECT_EQ(entry->job_pending, 0u);
  EXPECT_EQ(std::string(kestrin_enhanced_view_failure_log(view)).rfind("0:11>0:12!", 0), 0u);
  EXPECT_FALSE(view->lanes[0].job.pending);
}

// The blind prerun tries the sides left, right, up, down once each per room visit, one run at a time. A game
// that never reaches a primeable moment wastes each run. A primeable game is not run blind.
TEST_F(JobsWorld, BlindPrerunTriesEachSideOncePerVisit) {
  ev_blind_prerun(view);
  EXPECT_FALSE(view->lanes[0].job.pending);
  EXPECT_EQ(view->jobs.started, 0u);
  // No room loading and no cutscene: the game may be run blind, but not primed (it never settles here).
  live.poke(kestrin_guest_address_of(kestrin_guest_tables(live.guest)->play_submode), 0);
  ASSERT_EQ(kestrin_ghost_primeable(live.guest, nullptr), 0);
  ASSERT_EQ(kestrin_ghost_prerunnable(live.guest, nullptr), 1);
  const uint32_t masks[4] = {0x8, 0xA, 0xB, 0xF};
  const uint32_t sides[4] = {3, 1, 0, 2};
  for (uint32_t i = 0; i < 4; ++i) {
    ev_blind_prerun(view);
    EXPECT_EQ(view->jobs.blind_sides_done, masks[i]);
    EXPECT_EQ(view->jobs.started, i + 1);
    const kestrin_enhanced_job &job = view->lanes[0].job;
    ASSERT_EQ(job.pending, 1u);
    EXPECT_EQ(job.fresh_pick, 1u);
    EXPECT_EQ(job.direction, sides[i]);
    ev_blind_prerun(view);
    EXPECT_EQ(view->jobs.started, i + 1);
    for (int calls = 0; calls < 10 && job.pending; ++calls) ev_advance_pending_run(view);
    EXPECT_FALSE(job.pending);
    uint32_t wasted = 0;
    kestrin_enhanced_view_blind_runs(view, nullptr, &wasted);
    EXPECT_EQ(wasted, i + 1);
  }
  ev_blind_prerun(view);
  EXPECT_EQ(view->jobs.started, 4u);
  EXPECT_FALSE(view->lanes[0].job.pending);
}

// Starts a job on the lane served: a neighbour of Link's room without a picture (from the live state), else a
// room beyond a drawn neighbour (from the neighbour's settled state); nothing while Link is not at rest.
void start_one(kestrin_enhanced_view *view, WorldRun &live) {
  const kestrin_enhanced_observation &ob = view->observation;
  if (!ob.playing || ob.in_transition || ob.not_at_rest || ob.group != 0) return;
  const uint8_t here = ob.room;
  for (uint32_t side = 0; side < 4; ++side) {
    uint8_t room = 0;
    if (!ev_room_toward_in(view, 0, here, side, &room)) continue;
    const kestrin_enhanced_entry *found = ev_find_entry(view, 0, room);
    if (found && (found->has_picture || found->job_pending)) continue;
    kestrin_enhanced_entry *entry = ev_take_slot(view, 0, room, &here, 1);
    if (!entry || kestrin_core_save_state(live.core, view->live_state.get(), view->live_state_size) != 0) return;
    ev_start_job(view, entry, view->live_state.get(), view->live_state_size, side, nullptr);
    return;
  }
  for (uint32_t side = 0; side < 4; ++side) {
    uint8_t room = 0, beyond = 0;
    if (!ev_room_toward_in(view, 0, here, side, &room) || !ev_room_toward_in(view, 0, room, side, &beyond)) continue;
    kestrin_enhanced_entry *parent = ev_find_entry(view, 0, room);
    const kestrin_enhanced_entry *found = ev_find_entry(view, 0, beyond);
    if (!parent || !parent->has_picture || parent->settled_length == 0 ||
        (found && (found->has_picture || found->job_pending))) {
      continue;
    }
    const uint8_t keep[2] = {here, room};
    kestrin_enhanced_entry *entry = ev_take_slot(view, 0, beyond, keep, 2);
    if (!entry) return;
    ev_start_job(view, entry, parent->settled_state, parent->settled_length, side, parent);
    return;
  }
}

// The live game walks while a test loop keeps both lanes busy on their workers: each lane, when free, takes a
// neighbour of Link's room without a picture (from the live state) or a room beyond a drawn neighbour
// (chained from its settled state). Where Link stands the workers are waited for until no room around is left
// to run, so what is filled does not hang on the machine's speed; while he walks the runs go on beside the
// game. At the first frame from 150 on with runs pending the cache is invalidated: they come back stale and
// leave the cache as the invalidation left it. Every accepted entry holds the layout the ROM gives its room,
// and the live game ends where a run of the same keys without the view ends.
TEST(EnhancedJobsWorkers, TwoLanesFillTheNeighboursWhileTheGameWalks) {
  constexpr uint8_t start_room = world_room(2, 2);
  kestrin::test::ViewWorld w{{.room = start_room, .x = 0x50, .y = 0x38}, kestrin::test::with_alone};
  ASSERT_TRUE(w.ready()) << w.error;
  kestrin_enhanced_view *view = w.view;
  WorldRun &live = w.live, &alone = *w.alone;
  ASSERT_EQ(kestrin_enhanced_view_set_ghosts(view, 2), 2u);
  const auto pending = [&] { return view->lanes[0].job.pending + view->lanes[1].job.pending; };
  const auto serve_lanes = [&](bool start_more) {
    for (uint32_t lane = 0; lane < 2; ++lane) {
      ev_lane_serve(view, lane);
      ev_advance_pending_run(view);
      if (start_more && !view->lanes[lane].job.pending) start_one(view, live);
    }
    ev_lane_serve(view, 0);
  };
  // Serves the lanes until no run is pending, for at most 20 s (a run takes milliseconds).
  const auto run_dry = [&](bool start_more) {
    for (int wait = 0; wait < 20000 && pending() > 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      serve_lanes(start_more);
    }
    return pending() == 0;
  };
  uint32_t frame = 0, stale_checked = 0;
  for (const auto &[frames, key] : std::vector<std::pair<uint32_t, uint8_t>>{
           {30, 0}, {90, kestrin_key_right}, {40, 0}, {80, kestrin_key_down}, {60, 0}}) {
    for (uint32_t f = 0; f < frames; ++f, ++frame) {
      live.frame(key);
      alone.frame(key);
      compose_without_runs(view);
      ev_refresh_colours(view);
      serve_lanes(true);
      if (stale_checked == 0 && frame >= 150 && pending() > 0) {
        const uint32_t stale_before = kestrin_enhanced_view_stale_results(view);
        const uint32_t waiting = pending();
        ev_invalidate_all(view);
        const size_t bytes = sizeof(kestrin_enhanced_entry) * view->cache_capacity;
        std::vector<uint8_t> snapshot(bytes);
        std::memcpy(snapshot.data(), view->cache.entries.get(), bytes);
        ASSERT_TRUE(run_dry(false));
        auto *before = reinterpret_cast<kestrin_enhanced_entry *>(snapshot.data());
        for (uint32_t e = 0; e < view->cache_capacity; ++e) before[e].job_pending = 0;
        EXPECT_EQ(0, std::memcmp(snapshot.data(), view->cache.entries.get(), bytes));
        EXPECT_EQ(kestrin_enhanced_view_stale_results(view), stale_before + waiting);
        stale_checked = waiting;
      }
    }
    if (key == 0) {
      ASSERT_TRUE(run_dry(true)) << "frame " << frame;  // Link stands: the workers catch up
    }
  }
  EXPECT_GT(stale_checked, 0u);
  uint32_t accepted = 0;
  kestrin_enhanced_view_ghost_counts(view, nullptr, &accepted, nullptr);
  EXPECT_GE(accepted, 6u);
  EXPECT_GT(kestrin_enhanced_view_chained_results(view), 0u);
  const kestrin::test::DrawnRooms drawn = kestrin::test::drawn_rooms(view);
  EXPECT_EQ(drawn.not_as_loaded, std::vector<uint8_t>{});
  EXPECT_GT(drawn.drawn, 0u);
  EXPECT_EQ(live.room(), alone.room());
  EXPECT_EQ(live.link_x(), alone.link_x());
  EXPECT_EQ(live.link_y(), alone.link_y());
  EXPECT_EQ(kestrin_guest_live_wram_hash(live.guest), kestrin_guest_live_wram_hash(alone.guest));
}

// Runs on both lanes' workers when the view turns to synchronous runs: the change waits for them and gives them
// up (stale, their entries free to be asked for again), and the main thread then steps its own runs only. Before,
// the next composition stepped a ghost its worker still owned (the debug build's ownership check aborted; under
// ThreadSanitizer a race on the ghost).
TEST(EnhancedJobsWorkers, ASyncBudgetSetWithRunsOnBothLanesGivesThemUpFirst) {
  kestrin::test::ViewWorld w{{.room = world_room(2, 2), .x = 0x50, .y = 0x38}};
  ASSERT_TRUE(w.ready()) << w.error;
  kestrin_enhanced_view *view = w.view;
  ASSERT_EQ(kestrin_enhanced_view_set_ghosts(view, 2), 2u);
  w.live.frame(0);
  compose_without_runs(view);
  ev_refresh_colours(view);
  for (uint32_t lane = 0; lane < 2; ++lane) {
    ev_lane_serve(view, lane);
    start_one(view, w.live);
  }
  ev_lane_serve(view, 0);
  ASSERT_TRUE(view->lanes[0].job.pending && view->lanes[1].job.pending);
  const uint32_t entries[2] = {view->lanes[0].job.entry_index, view->lanes[1].job.entry_index};
  const uint32_t stale = kestrin_enhanced_view_stale_results(view);
  kestrin_enhanced_view_set_sync_budget(view, 40);
  EXPECT_EQ(kestrin_enhanced_view_stale_results(view), stale + 2);
  for (uint32_t lane = 0; lane < 2; ++lane) {
    EXPECT_FALSE(view->lanes[lane].job.pending);
    EXPECT_FALSE(view->cache.entries[entries[lane]].job_pending);
  }
  uint32_t accepted_before = 0, accepted = 0;
  kestrin_enhanced_view_ghost_counts(view, nullptr, &accepted_before, nullptr);
  for (int call = 0; call < 40; ++call) {
    for (uint32_t lane = 0; lane < 2; ++lane) {
      ev_lane_serve(view, lane);
      ev_advance_pending_run(view);
      if (!view->lanes[lane].job.pending) start_one(view, w.live);
    }
  }
  ev_lane_serve(view, 0);
  kestrin_enhanced_view_ghost_counts(view, nullptr, &accepted, nullptr);
  EXPECT_GT(accepted, accepted_before);
}

}  // namespace
}  // namespace view_jobs_test
