// The session's host loop allocates nothing once it runs: mGBA with the fixture world and its status bar,
// "--enhanced --view far", the ghosts filling the neighbouring rooms as Link walks; after the first 400 frames
// no frame of the loop (events, core, composition, presentation, frame end) allocates on the main thread but
// for a cache slot's settled-state buffer, made once when the slot first takes a run's result, and the heap in
// use does not change between frames in which no ghost run started or ran.
#include "session_world.h"

#include "support/allocation_count.h"
#include "support/fake_backend.h"
#include "support/fixture_world.h"
#include "support/heap_in_use.h"
#include "view/view.h"
#include "view/view_jobs.h"
#include "world/ghost.h"

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

// The warm-up's frames wait for the ghosts' runs under way, so that every room Link walks into before the count
// begins has had its neighbours run and settled, however slowly a loaded machine runs the workers: the counts
// below (rooms filled, frames drawing a neighbour) follow from the walk, not from the workers' speed. The
// counted frames from warm to settle run unpaced beside the workers as the program does; Link stands from frame
// 560, and from settle on each frame waits again, so that the quiet frames the heap is checked in come.
constexpr uint32_t run_frames = 800, warm = 400;
constexpr uint32_t settle = 600;

void wait_for_ghosts(const kestrin_enhanced_view *view) {
  for (uint32_t lane = 0; lane < view->lane_count; ++lane) kestrin_ghost_wait(view->lanes[lane].ghost);
}

class SessionAllocationTest : public SessionWorldTest {
 protected:
  SessionAllocationTest() : SessionWorldTest(with_bar()) {}
  static WorldStart with_bar() {
    WorldStart start;
    start.status_bar = true;
    return start;
  }
};

// What each frame's begin sees: the allocations and heap since the last begin, and whether a ghost ran between.
struct LoopWatch {
  uint32_t allocating_frames = 0, first_allocating = 0;
  uint64_t allocated = 0;                       // beyond the slots' settled-state buffers
  uint32_t slot_buffers = 0;                    // settled-state buffers made while watched
  uint32_t quiet_frames = 0, heap_changes = 0;  // frames without a ghost run, and those whose heap changed
  uint32_t neighbour_frames = 0;                // frames whose composition drew a neighbouring room
  uint32_t accepted = 0;
  uint64_t last_count = 0;
  size_t last_heap = 0;
  uint32_t last_started = 0, last_buffers = 0;
  bool last_busy = true;

  static bool ghost_busy(const kestrin_enhanced_view *view) {
    for (uint32_t lane = 0; lane < view->lane_count; ++lane)
      if (view->lanes[lane].job.pending) return true;
    return false;
  }
  static uint32_t settled_buffers(const kestrin_enhanced_view *view) {
    uint32_t made = 0;
    for (uint32_t i = 0; i < view->cache_capacity; ++i) made += view->cache.settled[i] ? 1 : 0;
    return made;
  }
  static bool neighbour_drawn(const kestrin_enhanced_view *view) {
    const kestrin_enhanced_view_frame &f = view->composed;
    for (uint32_t i = 0; i < f.area_count; ++i)
      if (f.areas[i].pixels && f.areas[i].veil < 256) return true;
    return false;
  }

  static void at(void *user, kestrin_session *session, uint32_t frame) {
    auto *w = static_cast<LoopWatch *>(user);
    kestrin_enhanced_view *view = session->view;
    if (!view) return;
    // The world keeps only its first colours in the game's palette buffer; the games keep every shown one.
    if (frame >= 5 && frame < warm) world_copy_shown_palettes(session->core);
    if (frame < warm) {
      wait_for_ghosts(view);
      return;
    }
    allocations_watched = false;
    if (frame >= settle) wait_for_ghosts(view);
    const uint64_t count = allocations_counted.load();
    const size_t heap = heap_in_use();
    uint32_t started = 0, accepted = 0, failed = 0;
    kestrin_enhanced_view_ghost_counts(view, &started, &accepted, &failed);
    const bool busy = ghost_busy(view);
    const uint32_t buffers = settled_buffers(view);
    if (frame > warm) {
      const uint32_t made = buffers - w->last_buffers;
      w->slot_buffers += made;
      if (count - w->last_count != made) {
        if (w->allocating_frames++ == 0) w->first_allocating = frame - 1;
        w->allocated += count - w->last_count - made;
      }
      if (!busy && !w->last_busy && started == w->last_started) {
        ++w->quiet_frames;
        w->heap_changes += heap != w->last_heap ? 1 : 0;
      }
      w->neighbour_frames += view->composed.last_world && neighbour_drawn(view) ? 1 : 0;
    }
    w->accepted = accepted;
    w->last_started = started;
    w->last_busy = busy;
    w->last_heap = heap;
    w->last_buffers = buffers;
    w->last_count = allocations_counted.load();
    allocations_watched = true;
  }
};

TEST_F(SessionAllocationTest, TheLoopAllocatesNothingAfterItsFirstFrames) {
  kestrin_fake_backend fake;
  // Right from frame 30 to 250, down from 270 to 380, left from 420 to 560 (through rooms seen before), then
  // standing.
  fake.events = {{30, {kestrin_event_button, 1, 1, 0}},  {250, {kestrin_event_button, 1, 0, 0}},
                 {270, {kestrin_event_button, 8, 1, 0}}, {380, {kestrin_event_button, 8, 0, 0}},
                 {420, {kestrin_event_button, 2, 1, 0}}, {560, {kestrin_event_button, 2, 0, 0}}};
  // What the fake backend records grows by itself; it is made room for before the loop runs.
  fake.presents.reserve(run_frames + 1);
  fake.sleeps.reserve(4 * run_frames);
  fake.chunk_samples.reserve(4 * run_frames);
  fake.chunk_rates.reserve(4 * run_frames);
  fake.samples.reserve(size_t{run_frames} * 4096);
  const kestrin_backend table = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&table);
  LoopWatch watch;
  kestrin_session_seam_frame(LoopWatch::at, &watch);
  SessionRun run(path);
  run.options.enhanced = 1;
  run.options.view = 3;
  run.options.core = 2;
  run.options.frames = run_frames;
  const int status = run.run();
  allocations_watched = false;
  ASSERT_EQ(status, 0) << run.err;
  ASSERT_EQ(fake.presents.size(), run_frames);
  EXPECT_GT(watch.accepted, 4u) << "the ghosts filled no neighbouring room";
  EXPECT_GT(watch.neighbour_frames, 300u);
  EXPECT_EQ(watch.allocated, 0u) << watch.allocating_frames << " frames allocated, the first " << watch.first_allocating
                                 << "; settled-state buffers made " << watch.slot_buffers;
  EXPECT_GT(watch.quiet_frames, 100u);
  EXPECT_EQ(watch.heap_changes, 0u) << "of " << watch.quiet_frames << " frames without a ghost run";
}

}  // namespace
}  // namespace kestrin::test
