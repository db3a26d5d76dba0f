// The edge overlays and the sub-pixel camera on mGBA over the fixture world with sprites on: the enemy walking
// out of the room is drawn beyond the live screen's right edge, the area's name after a room load is taken out
// of the world and drawn fixed to the view, and a diagonal walk in fractions of a pixel shifts the band by
// fractions and cuts Link out into the sprite layer.
#include "view/view.h"

#include <gtest/gtest.h>

#include "core/core.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view_overlays.h"
#include "view/view_subpixel.h"

namespace view_edges_world_test {
namespace {

using kestrin::test::WorldStart;

constexpr uint32_t width = 480;

// A view over a running fixture world, composed once a frame.
struct EdgeWorld : kestrin::test::ViewWorld {
  explicit EdgeWorld(const WorldStart &start) : ViewWorld(start) {}
  // The view started and the world settled in normal play.
  bool start() {
    if (!start_view()) return false;
    kestrin_enhanced_view_set_zoom_out(view, 1);
    if (!live.settle()) return false;
    live.play({{3, 0}});  // the first drawing's OAM shown
    return true;
  }
  // A world composition at rest (mode 0, the band not loading).
  bool compose() {
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    return mode == 0 && !view->mode.band_loaded && !kestrin_enhanced_view_observation(view)->not_at_rest;
  }
  // The surface pixel at playfield (x, y) of the live screen as the last composition placed it.
  uint32_t at_playfield(int32_t x, int32_t y) const {
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    const int32_t column = o->scroll_x + x - view->composed.last_x, row = o->scroll_y + y - view->composed.last_y;
    if (column < 0 || column >= static_cast<int32_t>(width) || row < 0 ||
        row >= static_cast<int32_t>(view->band_height))
      return 0;
    return kestrin_enhanced_view_surface(view)[static_cast<size_t>(row + 16) * width + static_cast<size_t>(column)];
  }
  // The colour the core shows for the sprites' solid colour: a pixel of Link's left half in the core's picture.
  uint32_t sprite_colour() {
    const int32_t x = (live.link_x() >> 8) - 8, y = (live.link_y() >> 8) - 8 + 16;
    return kestrin_core_pixels(live.core)[static_cast<size_t>(y) * 160 + static_cast<size_t>(x)];
  }
};

WorldStart with_sprites() {
  WorldStart start;
  start.objects = true;
  start.sprites = true;
  start.status_bar = true;
  return start;
}

TEST(EdgesOnTheFixtureWorld, TheEnemyWalkingOutOfTheRoomIsDrawnBeyondTheScreensEdge) {
  EdgeWorld w(with_sprites());
  ASSERT_TRUE(w.start()) << w.error;
  const uint32_t red = w.sprite_colour();
  ASSERT_NE(red, w.at_playfield(0, 0));
  uint32_t beyond = 0;
  for (int frame = 0; frame < 160; ++frame) {
    w.live.frame();
    if (!w.compose()) continue;
    // The enemy's 16 x 16 pixels: OAM x = its x, OAM y = its y + 16 (8x16 sprites at playfield y 48).
    const int32_t x = w.live.byte(kestrin::test::world_enemy + 0x0D) - 8;
    if (x + 16 <= 160) continue;
    ++beyond;
  }
  EXPECT_GT(beyond, 20u);
  // Standing wholly beyond the edge, at playfield x 176 to 191: drawn in the wide picture, nothing around it.
  ASSERT_EQ(w.live.byte(kestrin::test::world_enemy + 0x0D), kestrin::test::world_enemy_stop);
  for (int32_t y = 48; y < 64; ++y) {
    for (int32_t x = 176; x < 192; ++x) ASSERT_EQ(w.at_playfield(x, y), red) << x << "," << y;
  }
  EXPECT_NE(w.at_playfield(175, 56), red);
  EXPECT_NE(w.at_playfield(192, 56), red);
  EXPECT_NE(w.at_playfield(184, 47), red);
  EXPECT_NE(w.at_playfield(184, 64), red);
}

TEST(EdgesOnTheFixtureWorld, TheAreasNameIsDrawnFixedToTheViewForItsFramesAfterARoomLoad) {
  WorldStart start = with_sprites();
  start.area_name = 90;
  start.x = 0x90;
  EdgeWorld w(start);
  ASSERT_TRUE(w.start()) << w.error;
  kestrin_enhanced_view_set_subpixel(w.view, 1);
  const uint32_t red = w.sprite_colour();
  // Its x 0x58 stretched to the 480 view: (88 - 16) x 3 + 16 = 232, its four columns from 216, rows 16 to 31.
  const auto name_shown = [&] {
    const uint32_t *surface = kestrin_enhanced_view_surface(w.view);
    for (uint32_t row = 16; row < 32; ++row) {
      for (uint32_t column = 216; column < 248; ++column) {
        if (surface[(row + 16) * width + column] != red) return false;
      }
    }
    return surface[(16 + 16) * width + 215] != red && surface[(16 + 16) * width + 248] != red;
  };
  uint32_t shown = 0, fixed = 0;
  for (int frame = 0; frame < 40; ++frame) {
    w.live.frame();
    if (!w.compose() || !w.view->overlays.blurb_found) continue;
    EXPECT_EQ(w.view->overlays.blurb_mask & ~uint64_t{0xF << 4}, 0u) << "its four entries after the enemy's and Link's";
    if (name_shown()) ++shown;
    const kestrin_frame_rect *list = nullptr;
    if (kestrin_enhanced_view_subpixel_fixed(w.view, &list) >= 1 && list[0].x == 216 && list[0].y == 32 &&
        list[0].width == 32 && list[0].height == 16)
      ++fixed;
  }
  EXPECT_GT(shown, 10u);
  EXPECT_EQ(fixed, shown);
  // Its frames run out; crossing into the next room shows it again.
  w.live.play({{60, 0}}, [&] { w.compose(); });
  EXPECT_EQ(w.live.byte(kestrin::test::world_area_name), 0);
  EXPECT_EQ(w.view->overlays.blurb_found, 0u);
  uint32_t again = 0;
  w.live.play({{80, kestrin_key_right}}, [&] {
    if (w.compose() && w.view->overlays.blurb_found && name_shown()) ++again;
  });
  EXPECT_EQ(w.live.room(), kestrin::test::world_room(1, 0));
  EXPECT_GT(again, 10u);
}

TEST(EdgesOnTheFixtureWorld, ADiagonalWalkShiftsTheBandByFractionsAndCutsLinkOut) {
  WorldStart start = with_sprites();
  start.room = kestrin::test::world_room(2, 1);
  start.speed = 0x60;
  start.x = 0x30;
  start.y = 0x28;
  EdgeWorld w(start);
  ASSERT_TRUE(w.start()) << w.error;
  kestrin_enhanced_view_set_neighbour_objects(w.view, 1);
  kestrin_enhanced_view_set_subpixel(w.view, 1);
  uint32_t fractional_x = 0, fractional_y = 0, layered = 0;
  w.live.play({{100, kestrin_key_right | kestrin_key_down}}, [&] {
    if (!w.compose()) return;
    int32_t x = 0, y = 0;
    const uint32_t *layer = nullptr;
    uint32_t lw = 0, lh = 0;
    kestrin_enhanced_view_subpixel(w.view, &x, &y, nullptr, nullptr, &layer, nullptr, nullptr, &lw, &lh, nullptr,
                                   nullptr);
    if (x != 0) ++fractional_x;
    if (y != 0) ++fractional_y;
    if (layer && lw && lh) ++layered;
  });
  uint32_t moved = 0, apart = 0, refused = 0;
  kestrin_enhanced_view_subpixel_counts(w.view, &moved, &apart, &refused);
  EXPECT_GT(fractional_x, 20u);
  EXPECT_GT(fractional_y, 20u);
  EXPECT_GT(layered, 20u) << "refused " << refused;
  EXPECT_GE(moved, fractional_x);
}

}  // namespace
}  // namespace view_edges_world_test
