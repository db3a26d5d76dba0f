// The tile animation of the neighbours on mGBA over the fixture world whose rooms show the animated tile: the
// live tracker marks the tile animated, the rooms the ghosts captured around the live one step it as the game
// does, and crossing an edge (the game's animation standing while its screen scrolls) the view animates the
// entered room through the scroll, ends the animation with the clock and hands the tiles back.
#include "view/view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view_cache.h"
#include "view/view_map.h"
#include "view/view_overlays.h"
#include "view/view_schedule.h"
#include "view/view_tiles.h"
#include "view/view_render.h"
#include "view/view_scroll.h"

namespace view_tiles_world_test {
namespace {

using kestrin::test::world_room;
using kestrin::test::WorldStart;
namespace kt = kestrin::test;

constexpr uint32_t tile_bytes = 16, image_0 = 0x0F, image_1 = 0xF0;  // every byte of the stream's two images

WorldStart with_animated_tiles() {
  WorldStart start;
  start.room = world_room(3, 2);
  start.objects = true;
  start.status_bar = true;
  start.animated_tiles = true;
  return start;
}

// The first byte of the animated tile in a bank's tile data, when its 16 bytes are one of the two images.
int image_of(const uint8_t *tiles) {
  const uint8_t *tile = tiles + kt::world_animated_tile * tile_bytes;
  for (uint32_t i = 1; i < tile_bytes; ++i) {
    if (tile[i] != tile[0]) return -1;
  }
  return tile[0] == image_0 || tile[0] == image_1 ? tile[0] : -1;
}

struct TilesWorld : kt::ViewWorld {
  TilesWorld() : ViewWorld(with_animated_tiles()) {}
  bool start() {
    if (!ready()) return false;
    kestrin_enhanced_view_set_size(view, uint64_t{270} << 32 | 480);
    kestrin_enhanced_view_set_neighbour_animation(view, 1);
    if (kestrin_enhanced_view_set_ghosts(view, 2) != 2) error = "no ghosts";
    kestrin_enhanced_view_set_sync_budget(view, 400);
    return error.empty();
  }
  int live_image() {
    uint64_t size = 0;
    const uint8_t *vram = kestrin_core_memory(live.core, kestrin_core_region_vram, &size, nullptr);
    return vram && size >= 0x2000 ? image_of(vram) : -1;
  }
};

TEST(TilesOnTheFixtureWorld, TheNeighboursAnimatedTileStepsAndAScrollAnimatesTheEnteredRoom) {
  TilesWorld w;
  ASSERT_TRUE(w.start()) << w.error;
  for (int i = 0; i < 120; ++i) w.frame();
  const uint8_t *mask = w.view->render.live_animated;
  EXPECT_NE(mask[kt::world_animated_tile / 8] & (1u << (kt::world_animated_tile % 8)), 0) << "marked animated";

  // Every neighbour around shows both images over two of the stream's frames, in step with the live tile.
  const uint8_t ring[] = {world_room(3, 1), world_room(4, 2), world_room(3, 3), world_room(2, 2)};
  std::set<int> seen[4];
  uint32_t in_step[4] = {};
  constexpr int frames = 2 * kt::world_tile_frames;
  for (int i = 0; i < frames; ++i) {
    w.frame();
    for (size_t side = 0; side < 4; ++side) {
      const kestrin_enhanced_entry *e = ev_find_entry(w.view, 0, ring[side]);
      ASSERT_TRUE(e && e->has_picture) << side;
      const int image = image_of(e->tile_data[0]);
      seen[side].insert(image);
      in_step[side] += image == w.live_image() ? 1u : 0u;
    }
  }
  for (size_t side = 0; side < 4; ++side) {
    EXPECT_EQ(seen[side], (std::set<int>{image_0, image_1})) << side;
    // The game shows a stepped image from its queue a frame later: each of the two changes may be a frame apart.
    EXPECT_GE(in_step[side], uint32_t{frames} - 2) << side;
  }

  // Right across the edge: the game's tile stands while the screen scrolls, the view's shown tile moves on.
  uint32_t counts[kestrin_scroll_count_values] = {};
  kestrin_enhanced_view_scroll_animation_counts(w.view, counts);
  const uint32_t ended = counts[0];
  std::set<int> live_in_scroll, shown_in_scroll;
  uint32_t scroll_frames = 0;
  for (int i = 0; i < 160 && w.live.room() != world_room(4, 2); ++i) w.frame(kestrin_key_right);
  ASSERT_EQ(w.live.room(), world_room(4, 2));
  for (int i = 0; i < 120 && w.live.transition_state() != 2; ++i) {
    w.frame();
    if (!w.view->scroll.active) continue;
    ++scroll_frames;
    live_in_scroll.insert(w.live_image());
    shown_in_scroll.insert(image_of(ev_shown_vram(w.view, 0)));
  }
  ASSERT_EQ(w.live.transition_state(), 2);
  for (int i = 0; i < 4; ++i) w.frame();
  EXPECT_GT(scroll_frames, 30u);
  EXPECT_EQ(live_in_scroll.size(), 1u) << "the game's animation stands in the scroll";
  EXPECT_EQ(shown_in_scroll, (std::set<int>{image_0, image_1}));
  kestrin_enhanced_view_scroll_animation_counts(w.view, counts);
  EXPECT_EQ(counts[0] - ended, 1u) << "one scroll animation ended";
  EXPECT_EQ(counts[1], 0u) << "no scroll without an animation";
  EXPECT_GE(counts[2], 1u) << "the clock saw the end";
  EXPECT_EQ(w.view->scroll.running, 0u);
}

// The view's read-only accessors over the same world: the neighbour shown toward each side with its room and the
// layout the game loads there, the map's answers, the pictures' and the animations' counts; zeros for no view.
TEST(TilesOnTheFixtureWorld, TheViewsAccessorsGiveTheNeighboursTheirLayoutsAndTheCounts) {
  TilesWorld w;
  ASSERT_TRUE(w.start()) << w.error;
  for (int i = 0; i < 120 + 2 * kt::world_tile_frames; ++i) w.frame();
  // Away from the animation's change (every world_tile_frames frames), a live tile that no neighbour's map shows
  // (the last of bank 1) changes: the shown tiles' hash changes, the pictures' details do not, and each is kept.
  for (int i = 0; i < kt::world_tile_frames / 2; ++i) w.frame();
  const uint32_t kept = kestrin_enhanced_view_live_renders_kept(w.view);
  const uint8_t unused[16] = {0x5A, 0xA5};
  kestrin_core_write_vram(w.live.core, 0x2000 + 383 * 16, unused, sizeof unused);
  w.frame();
  EXPECT_GE(kestrin_enhanced_view_live_renders_kept(w.view), kept + 4) << "each neighbour's picture kept";
  const kestrin_enhanced_view *view = w.view;
  const uint8_t ring[] = {world_room(3, 1), world_room(4, 2), world_room(3, 3), world_room(2, 2)};
  for (uint32_t side = 0; side < 4; ++side) {
    SCOPED_TRACE(side);
    uint32_t shown = 0;
    uint8_t room = 0;
    kestrin_enhanced_view_neighbour(view, side, &shown, &room);
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(room, ring[side]);
    uint8_t layout[176] = {};
    EXPECT_EQ(kestrin_enhanced_view_neighbour_layout(view, side, layout), 1);
    const kt::WorldGrid loaded = kt::world_layout(ring[side]);
    EXPECT_EQ(std::memcmp(layout, loaded.data(), loaded.size()), 0);
  }
  uint32_t shown = 7;
  uint8_t room = 7;
  kestrin_enhanced_view_neighbour(view, 4, &shown, &room);
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(room, 255);
  EXPECT_EQ(kestrin_enhanced_view_neighbour_layout(view, 4, nullptr), 0);
  EXPECT_EQ(kestrin_enhanced_view_isolated(view), 0);
  EXPECT_EQ(kestrin_enhanced_view_room_whole(view), 1) << "a small room in the far view is shown whole";
  EXPECT_GE(kestrin_enhanced_view_live_renders(view), 4u) << "each neighbour's picture rendered";
  EXPECT_GT(kestrin_enhanced_view_live_renders_kept(view), 0u) << "most frames keep the picture";
  EXPECT_LE(kestrin_enhanced_view_render_wait_max(view), 4u);
  EXPECT_LE(kestrin_enhanced_view_live_diff_max(view), 128u);
  uint32_t seen = 0, steps = 0, stopped = 9, matched = 0, copied = 0;
  kestrin_enhanced_view_animation_counts(view, &seen, &steps, &stopped);
  EXPECT_GT(seen, 0u) << "the game's animation steps";
  EXPECT_GT(steps, 0u) << "the neighbours' animations step";
  EXPECT_EQ(stopped, 0u);
  kestrin_enhanced_view_stream_counts(view, &matched, &copied);
  EXPECT_EQ(kestrin_enhanced_view_refreshed_parents(view), view->schedule.counters.parent_reruns);
  EXPECT_EQ(kestrin_enhanced_view_parents_run_for_kills(view), view->schedule.counters.killed_reruns);
  EXPECT_EQ(kestrin_enhanced_view_side_stale_frames(view), view->counters.side_stale_frames);
  EXPECT_EQ(kestrin_enhanced_view_blurb_drawn(view), view->overlays.blurb_frames);

  // No view: every accessor answers zero (and none for the room).
  kestrin_enhanced_view_neighbour(nullptr, 0, &shown, &room);
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(room, 255);
  uint32_t a = 1, b = 1, c = 1;
  kestrin_enhanced_view_large_object_counts(nullptr, &a, &b, &c);
  EXPECT_EQ(a + b + c, 0u);
  kestrin_enhanced_view_animation_counts(nullptr, &a, &b, &c);
  EXPECT_EQ(a + b + c, 0u);
  kestrin_enhanced_view_stream_counts(nullptr, &a, &b);
  EXPECT_EQ(a + b, 0u);
  const uint32_t none = kestrin_enhanced_view_live_renders(nullptr) + kestrin_enhanced_view_live_renders_kept(nullptr) +
                        kestrin_enhanced_view_render_wait_max(nullptr) + kestrin_enhanced_view_renders_forced(nullptr) +
                        kestrin_enhanced_view_live_lines_kept(nullptr) + kestrin_enhanced_view_live_diff_max(nullptr) +
                        kestrin_enhanced_view_refreshed_parents(nullptr) +
                        kestrin_enhanced_view_parents_run_for_kills(nullptr) +
                        kestrin_enhanced_view_side_stale_frames(nullptr) + kestrin_enhanced_view_blurb_drawn(nullptr);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(kestrin_enhanced_view_isolated(nullptr) + kestrin_enhanced_view_room_whole(nullptr), 0);
}

}  // namespace
}  // namespace view_tiles_world_test
