// The view on mGBA over the fixture world with its status bar: as Link walks, every world composition holds the
// core picture's rows 16-143 at the live screen's place less the camera, pixel for pixel, the game's bar centred
// above the band, and the rest of the shown band uncovered; compositions after the first frames allocate
// nothing.
#include "view/view.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/core.h"
#include "support/allocation_count.h"
#include "support/fixture_world.h"
#include "support/heap_in_use.h"
#include "support/view_world.h"

namespace view_world_test {
namespace {

using kestrin::test::ViewWorld;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

constexpr uint32_t width = 480, height = 270;

struct Checked {
  uint32_t world = 0, framed = 0, compared = 0;
  uint32_t with_capture = 0;  // frames at rest with the room just left drawn from its capture
};

// The band of a world composition against the core's picture.
void check_world_frame(kestrin_enhanced_view *view, const uint32_t *core, Checked &checked) {
  const uint32_t *surface = kestrin_enhanced_view_surface(view);
  const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
  const int32_t sx = o->scroll_x - view->composed.last_x, sy = o->scroll_y - view->composed.last_y;
  int32_t shown_w = 0, shown_h = 0;
  kestrin_enhanced_view_shown(view, &shown_w, &shown_h);
  const int32_t left = (static_cast<int32_t>(width) - shown_w) / 2;
  const int32_t upper = (static_cast<int32_t>(view->band_height) - shown_h) / 2;
  for (int32_t row = 0; row < 128; ++row) {
    for (int32_t column = 0; column < 160; ++column) {
      const int32_t x = sx + column, y = sy + row;
      if (x < left || x >= left + shown_w || y < upper || y >= upper + shown_h) continue;
      ASSERT_EQ(surface[(16 + y) * width + x], core[(16 + row) * 160 + column])
          << "band (" << x << ", " << y << ") from core (" << column << ", " << 16 + row << ")";
    }
  }
  for (int32_t row = 0; row < 16; ++row) {
    for (int32_t column = 0; column < 160; ++column) {
      ASSERT_EQ(surface[row * width + 160 + column], core[row * 160 + column]) << "bar row " << row;
    }
  }
  if (sx >= left && sy >= upper && sx + 160 <= left + shown_w && sy + 128 <= upper + shown_h) {
    // Without neighbours only the room just left may stand beside the live screen: its live capture.
    const kestrin_enhanced_view_frame &f = view->composed;
    const uint32_t beside = static_cast<uint32_t>(shown_w * shown_h - 160 * 128);
    if (f.area_count == 0) {
      EXPECT_EQ(kestrin_enhanced_view_uncovered(view), beside);
    } else {
      ASSERT_EQ(f.area_count, 1u);
      EXPECT_EQ(f.areas[0].x, view->capture.x);
      EXPECT_EQ(f.areas[0].y, view->capture.y);
      EXPECT_LT(kestrin_enhanced_view_uncovered(view), beside);
      ++checked.with_capture;
    }
  }
  ++checked.compared;
}

TEST(ViewOnTheFixtureWorld, TheBandHoldsTheLiveScreenAtItsPlaceAsLinkWalks) {
  WorldStart start;
  start.status_bar = true;
  ViewWorld w(start);
  ASSERT_TRUE(w.start_view()) << w.error;
  kestrin_enhanced_view *view = w.view;
  WorldRun &run = w.live;
  // No lane is served, so no ghost runs: a ghost's worker allocates as it runs, and the counts here are the
  // whole program's.
  view->lane_count = 0;
  kestrin_enhanced_view_set_zoom_out(view, 1);
  ASSERT_TRUE(run.settle());
  Checked checked;
  uint64_t allocated = 0;
  uint32_t heap_changes = 0;
  uint32_t frames = 0;
  const auto compose = [&] {
    const uint64_t before = kestrin::test::allocations_counted.load();
    const size_t heap_before = kestrin::test::heap_in_use();
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    if (++frames > 10) {
      allocated += kestrin::test::allocations_counted.load() - before;
      if (kestrin::test::heap_in_use() != heap_before) ++heap_changes;
    }
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    if (mode == 0 && !view->mode.band_loaded && !o->not_at_rest) {
      ++checked.world;
      check_world_frame(view, kestrin_core_pixels(run.core), checked);
    } else if (mode == 1) {
      ++checked.framed;
    }
  };
  // Right into the next room and on, then down, then left.
  kestrin::test::allocations_watched = true;
  run.play({{200, kestrin_key_right}, {200, kestrin_key_down}, {200, kestrin_key_left}}, compose);
  kestrin::test::allocations_watched = false;
  EXPECT_GT(checked.world, 300u);
  EXPECT_EQ(checked.compared, checked.world);
  EXPECT_GT(checked.with_capture, 0u) << "each room left stays beside the live screen while it has no picture";
  EXPECT_EQ(allocated, 0u);
  EXPECT_EQ(heap_changes, 0u);
}

// The band glides through a crossing: walking right into room (2, 1) and back, the camera never moves more than a
// few pixels from one world composition to the next, neither during the game's scroll nor at its first frame at
// rest, when the entered room takes over from the room left.
TEST(ViewOnTheFixtureWorld, TheBandGlidesThroughACrossingAndBack) {
  constexpr int32_t most_per_frame = 4;  // the camera follows Link at up to 2 px a frame
  const WorldStart start = kestrin::test::crossing_start();
  ViewWorld w(start);
  ASSERT_TRUE(w.ready_to_cross(false)) << w.error;
  kestrin_enhanced_view *view = w.view;
  uint32_t crossings = 0, world_frames = 0;
  uint8_t room = start.room;
  bool seen = false;
  int32_t last_x = 0, last_y = 0;
  for (int frame = 0; frame < 160; ++frame) {
    w.live.frame(frame < 60 ? kestrin_key_right : frame < 110 ? kestrin_key_left : 0);
    int32_t mode = -1, x = 0, y = 0;
    kestrin_enhanced_view_compose(view, &mode, &x, &y);
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    if (!o->not_at_rest && o->room != room) {
      room = o->room;
      ++crossings;
    }
    if (mode != 0) {
      seen = false;
      continue;
    }
    if (seen) {
      EXPECT_LE(std::abs(x - last_x), most_per_frame) << "frame " << frame;
      EXPECT_LE(std::abs(y - last_y), most_per_frame) << "frame " << frame;
    }
    seen = true;
    last_x = x;
    last_y = y;
    ++world_frames;
  }
  EXPECT_EQ(crossings, 2u) << "into room (2, 1) and back";
  EXPECT_EQ(room, start.room);
  EXPECT_GT(world_frames, 150u);
}

}  // namespace
}  // namespace view_world_test
