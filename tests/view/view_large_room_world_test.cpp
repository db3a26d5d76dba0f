// The large live room on mGBA over the fixture world: warped from the grid into the large rooms' group, the
// view renders the live room whole (240 x 176, the rows below the screen's first 128 from the second pass) from
// the live video state and draws it at the room's place; where it overlaps the live screen it equals the game's
// picture, wherever the camera stands in the room, and the surface shows the live screen inside the room's
// picture; the room's objects beyond the screen's edge are drawn beside it from the captures of the game's
// drawing pass. The live game goes as it goes without the view.
#include "view/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view_capture.h"
#include "view/view_overlays.h"

namespace view_large_room_world_test {
namespace {

using kestrin::test::world_room;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;
namespace kt = kestrin::test;

constexpr uint8_t large_room = 3;

// Link in the grid, about to be warped into a large room; with objects, each room has its enemy, drawn.
WorldStart large_room_start(bool objects) {
  WorldStart start;
  start.room = world_room(2, 2);
  start.x = 0x50;
  start.y = 0x38;
  start.objects = objects;
  start.sprites = objects;
  start.status_bar = true;
  start.large_room = true;
  return start;
}

struct LargeRoomWorld : kt::ViewWorld {
  explicit LargeRoomWorld(bool objects = false) : ViewWorld(large_room_start(objects), kt::with_alone) {}
  bool start() {
    if (!ready()) return false;
    kestrin_enhanced_view_set_size(view, uint64_t{height} << 32 | width);
    kestrin_enhanced_view_set_neighbour_objects(view, 1);
    return true;
  }
  void frame(uint8_t keys = 0) {
    live.frame(keys);
    alone->frame(keys);
    surface = kestrin_enhanced_view_compose(view, &mode, &band_x, &band_y);
  }
  // Both games warp into the large room; true once it is in normal play.
  bool warp() {
    for (WorldRun *run : {&live, alone.get()}) {
      run->poke(kt::world_warp + 1, large_room);
      run->poke(kt::world_warp, 0x80 | kt::world_large_group);
    }
    for (int i = 0; i < 120; ++i) {
      frame();
      if (live.group() == kt::world_large_group && live.transition_state() == 2 && live.scroll_mode() == 1) return true;
    }
    return false;
  }
  bool same_game() {
    return live.link_x() == alone->link_x() && live.link_y() == alone->link_y() &&
           kestrin_guest_live_wram_hash(live.guest) == kestrin_guest_live_wram_hash(alone->guest);
  }

  // One frame's comparisons: whether the large room's area is placed at the room (-1 none), the large picture
  // against the game's screen where they overlap, and the surface against the large picture (outside the live
  // screen) and the game's screen (inside it).
  struct Check {
    int area = -1;
    uint32_t screen_differ = 0, room_differ = 0, surface_differ = 0, surface_compared = 0;
  };
  Check check() {
    Check c;
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    const kestrin_enhanced_view_capture &capture = view->capture;
    const uint32_t *large = nullptr;
    for (uint32_t i = 0; i < view->composed.area_count; ++i) {
      const kestrin_enhanced_area &a = view->composed.areas[i];
      if (a.x == o->room_x && a.y == o->room_y && a.width == 240 && a.height == 176) {
        c.area = static_cast<int>(i);
        large = a.pixels;
      }
    }
    const uint32_t *core = kestrin_core_pixels(live.core);
    for (int32_t y = 0; y < 128; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        const uint32_t shown = core[(y + 16) * 160 + x];
        c.screen_differ += capture.large_argb[(o->camera_y + y) * 240 + o->camera_x + x] != shown;
      }
    }
    if (!large) return c;
    for (int32_t y = 0; y < 176; ++y) {
      for (int32_t x = 0; x < 240; ++x) {
        c.room_differ += large[y * 240 + x] != capture.large_argb[y * 240 + x];
        const int32_t column = o->room_x + x - band_x, row = o->room_y + y - band_y + 16;
        if (column < 0 || column >= width || row < 16 || row >= height) continue;
        const int32_t sx = x - o->camera_x, sy = y - o->camera_y;
        const bool on_screen = sx >= 0 && sx < 160 && sy >= 0 && sy < 128;
        const uint32_t want = on_screen ? core[(sy + 16) * 160 + sx] : large[y * 240 + x];
        ++c.surface_compared;
        c.surface_differ += surface[row * width + column] != want;
      }
    }
    return c;
  }

  static constexpr int32_t width = 480, height = 270;
  uint32_t *surface = nullptr;
  int32_t mode = -1, band_x = 0, band_y = 0;
};

TEST(LargeRoomOnTheFixtureWorld, TheLiveLargeRoomIsDrawnWholeAndEqualsTheLiveScreen) {
  LargeRoomWorld w;
  ASSERT_TRUE(w.start()) << w.error;
  for (int i = 0; i < 20; ++i) w.frame();
  ASSERT_TRUE(w.warp());
  const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(w.view);
  EXPECT_EQ(o->large_rooms, 1u);
  EXPECT_EQ(o->room_x, large_room * 240);
  // Link walks right, down and left: the camera goes across the room and down to its last rows.
  const kt::WorldScript walk = {{4, 0}, {40, kestrin_key_right}, {56, kestrin_key_down}, {70, kestrin_key_left}};
  uint32_t frames = 0, lowest = 0, rightmost = 0;
  for (const kt::WorldKeys &keys : walk) {
    for (uint32_t i = 0; i < keys.frames; ++i) {
      w.frame(keys.keys);
      const LargeRoomWorld::Check c = w.check();
      ASSERT_EQ(w.mode, 0) << "the world is shown";
      ASSERT_GE(c.area, 0) << "the large room's area at the room";
      EXPECT_EQ(w.view->capture.large_ready, 1u);
      EXPECT_EQ(c.screen_differ, 0u) << "camera " << o->camera_x << "," << o->camera_y;
      EXPECT_EQ(c.room_differ, 0u) << "the area shows the large picture rendered this frame";
      EXPECT_GT(c.surface_compared, 240u * 176 / 2);
      EXPECT_EQ(c.surface_differ, 0u);
      ++frames;
      lowest = std::max(lowest, static_cast<uint32_t>(o->camera_y));
      rightmost = std::max(rightmost, static_cast<uint32_t>(o->camera_x));
    }
  }
  EXPECT_EQ(frames, 170u);
  EXPECT_EQ(lowest, 48u) << "the screen's last rows came from the second pass";
  EXPECT_EQ(rightmost, 40u);
  EXPECT_TRUE(w.same_game());
}

// The room's enemy walks right out of the screen (not out of the room): the large objects' captures of the
// game's drawing pass follow the shown OAM every frame, and the enemy's sprites beyond the screen's edge are
// drawn beside it on the room's picture.
TEST(LargeRoomOnTheFixtureWorld, TheLargeRoomsObjectsBeyondTheScreenAreDrawnBesideIt) {
  LargeRoomWorld w(true);
  ASSERT_TRUE(w.start()) << w.error;
  for (int i = 0; i < 20; ++i) w.frame();
  ASSERT_TRUE(w.warp());
  for (int i = 0; i < 4; ++i) w.frame();
  const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(w.view);
  const uint32_t uncaptured = w.view->overlays.large_uncaptured_frames;
  // The sprite colour's pixels on the surface right of the live screen, inside the room.
  const auto beside = [&] {
    const uint32_t red = w.view->colours[kt::world_sprite_colour];
    uint32_t count = 0;
    for (int32_t y = 0; y < 128; ++y) {
      for (int32_t x = 160; x < 240 - o->camera_x; ++x) {
        const int32_t column = o->scroll_x + x - w.band_x, row = o->scroll_y + y - w.band_y + 16;
        if (column < 0 || column >= LargeRoomWorld::width || row < 16 || row >= LargeRoomWorld::height) continue;
        count += w.surface[row * LargeRoomWorld::width + column] == red;
      }
    }
    return count;
  };
  uint32_t on_screen_frames = 0;
  for (int i = 0; i < 100; ++i) {
    w.frame();
    ASSERT_EQ(o->camera_x, 0);
    if (w.live.byte(kt::world_enemy + 0x0D) <= 160 - 8) {  // its two sprites inside the screen
      EXPECT_EQ(beside(), 0u) << i;
      ++on_screen_frames;
    }
  }
  EXPECT_GT(on_screen_frames, 10u);
  ASSERT_EQ(w.live.byte(kt::world_enemy + 0x0D), kt::world_enemy_stop);
  EXPECT_GE(beside(), 2u * 8 * 16) << "both of its 8 x 16 sprites, solid in the sprite colour";
  EXPECT_NE(w.view->overlays.large_mask, 0u) << "the captured OAM entries are left to the overlay";
  EXPECT_EQ(w.view->overlays.large_uncaptured_frames, uncaptured) << "each frame's OAM has its capture";
  EXPECT_TRUE(w.same_game());
}

}  // namespace
}  // namespace view_large_room_world_test
