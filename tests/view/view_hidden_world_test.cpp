// Hidden rooms on mGBA over the fixture world: with the unvisited rooms hidden, the rooms around Link that the
// game has not marked visited are dark areas of the band, and each room he walks into is marked by its load
// and is no longer hidden.
#include "view/view.h"

#include <gtest/gtest.h>

#include "core/core.h"
#include "support/fixture_world.h"
#include "support/synthetic_profile.h"
#include "support/view_world.h"
#include "view/view_dark.h"
#include "view/view_hidden.h"

namespace view_hidden_world_test {
namespace {

using kestrin::test::ViewWorld;
using kestrin::test::world_room;
using kestrin::test::world_visited_bit;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

// One bit for each of 256 rooms, eight to a byte with the lowest room in bit 0: room 0x11 is bit 1
// of byte 2.
bool has(const uint8_t rooms[32], uint8_t room) { return (rooms[room >> 3] >> (room & 7) & 1) != 0; }

// Finds the dark area in the last composed frame by its place, since the areas are compared by
// position and not by room number. The low four bits of the room are its column of 160 pixels and
// the high four its row of 128, so room 0x12 is looked for at x 320, y 128. The result points into
// view->composed, so use it before composing again.
const kestrin_enhanced_area *dark_area_at(const kestrin_enhanced_view *view, uint8_t room) {
  const kestrin_enhanced_view_frame &f = view->composed;
  for (uint32_t i = 0; i < f.area_count; ++i) {
    const kestrin_enhanced_area &a = f.areas[i];
    if (a.x == (room & 15) * 160 && a.y == (room >> 4) * 128 && !a.pixels && a.veil >= 256) return &a;
  }
  return nullptr;
}

TEST(ViewHiddenOnTheFixtureWorld, UnvisitedRoomsStayDarkAroundLinkUntilHeWalksIn) {
  WorldStart start;
  start.status_bar = true;
  start.y = 0x40;
  ViewWorld v(start);
  ASSERT_TRUE(v.start_view(false)) << v.error;
  kestrin_enhanced_view *view = v.view;
  WorldRun &run = v.live;
  kestrin_enhanced_view_set_zoom_out(view, 1);
  kestrin_enhanced_view_set_unvisited_hidden(view, 1);
  ASSERT_EQ(kestrin_enhanced_view_check_dark(view, 1), 1);
  ASSERT_TRUE(run.settle());
  const uint16_t flags = kestrin::test::synthetic_room_flags;
  EXPECT_EQ(run.byte(flags + world_room(0, 0)) & world_visited_bit, world_visited_bit) << "the start's load";
  // Clear before the walk, so that the bit found set after it can only come from his entering the
  // room.
  EXPECT_EQ(run.byte(flags + world_room(1, 0)) & world_visited_bit, 0);

  uint32_t world_frames = 0, dark_right = 0, covered_less = 0, lit = 0, stray = 0, checked = 0;
  // The lit and stray counts are added before the early return, so frames of a transition count
  // too. The remaining counts take only world frames at rest, where the rooms' places are settled.
  const auto compose = [&] {
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    lit += kestrin_enhanced_view_dark_lit(view);
    stray += kestrin_enhanced_view_dark_stray(view);
    if (mode == 0 && view->hidden.hidden_count > 0) ++checked;
    if (mode != 0 || view->observation.not_at_rest) return;
    ++world_frames;
    if (view->observer.room == world_room(0, 0) && dark_area_at(view, world_room(1, 0))) ++dark_right;
    int32_t w = 0, h = 0;
    kestrin_enhanced_view_shown(view, &w, &h);
    // With nothing but one room of 160 x 128 drawn, w * h - 20480 pixels would stay uncovered.
    // Fewer than that means something else covers part of the band.
    if (kestrin_enhanced_view_uncovered(view) < static_cast<uint32_t>(w * h - 160 * 128)) ++covered_less;
  };
  for (int i = 0; i < 10; ++i) {
    run.frame();
    compose();
  }
  // The group starts at 9 so that the 0 expected below must have been written by the call.
  uint8_t group = 9, hidden[32] = {}, shown[32] = {};
  ASSERT_EQ(kestrin_enhanced_view_drawn_rooms(view, &group, hidden, shown), 1);
  EXPECT_EQ(group, 0);
  EXPECT_TRUE(has(hidden, world_room(1, 0)));
  EXPECT_TRUE(has(hidden, world_room(0, 1)));
  EXPECT_FALSE(has(hidden, world_room(0, 0))) << "Link's room";
  EXPECT_GT(dark_right, 0u);
  EXPECT_GT(covered_less, 0u) << "the dark rooms cover the band where they lie";

  // Right into the next room and on.
  run.play({{160, kestrin_key_right}, {20, 0}}, compose);
  ASSERT_EQ(run.room(), world_room(1, 0));
  EXPECT_EQ(run.byte(flags + world_room(1, 0)) & world_visited_bit, world_visited_bit);
  ASSERT_EQ(kestrin_enhanced_view_drawn_rooms(view, &group, hidden, shown), 1);
  EXPECT_FALSE(has(hidden, world_room(1, 0))) << "revealed as he walked in";
  EXPECT_FALSE(has(hidden, world_room(0, 0))) << "visited before";
  EXPECT_TRUE(has(hidden, world_room(2, 0)));
  EXPECT_TRUE(has(hidden, world_room(1, 1)));
  EXPECT_EQ(dark_area_at(view, world_room(0, 0)), nullptr);
  EXPECT_NE(dark_area_at(view, world_room(2, 0)), nullptr);
  kestrin_enhanced_unvisited_counts counts{};
  kestrin_enhanced_view_unvisited_counts(view, &counts);
  EXPECT_EQ(counts.not_visited, 0u) << "the game marks every room it loads";
  EXPECT_GT(counts.frames_hidden, 100u);
  EXPECT_GT(world_frames, 100u);
  // Without this, the zero lit and stray counts below could pass with hardly a hidden room ever
  // composed.
  EXPECT_GT(checked, 100u);
  EXPECT_EQ(lit, 0u) << "the dark checks ran on every world frame with a hidden room";
  EXPECT_EQ(stray, 0u);
}

}  // namespace
}  // namespace view_hidden_world_test
