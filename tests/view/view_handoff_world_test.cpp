// The hand-off on mGBA over the fixture world with its enemy and part in every room, neighbour objects and
// animation on: the ghosts capture the rooms around the live one with their objects; crossing an edge into a room
// whose enemy stands where the game always puts it, the hand-off pairs the live objects with the picture's and
// counts no orphan; entering a room whose enemy the game placed at random, that enemy fades in over 16 frames;
// the objects of the room left that its picture does not show where the game had them vanish from the kept left
// image. Throughout, the live game goes as it goes without the view.
#include "view/view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view_handoff.h"
#include "world/ghost.h"

namespace view_handoff_world_test {
namespace {

using kestrin::test::world_room;
using kestrin::test::WorldStart;

// Link starts by the right edge of an even room: its enemy is not placed at random; the rooms on its left and
// right are odd (placed at random), those above and below even.
constexpr uint8_t start_room = world_room(4, 2);

WorldStart with_objects() {
  WorldStart start;
  start.room = start_room;
  start.x = 0x90;
  start.objects = true;
  start.sprites = true;
  start.status_bar = true;
  start.part = true;
  return start;
}

struct Counts {
  uint32_t appear_frames = 0, appear_objects = 0, vanish_frames = 0, vanish_boxes = 0;
  uint32_t made = 0, moved = 0, hidden = 0, open = 0, orphans = 0;
};

Counts counts_of(const kestrin_enhanced_view *view) {
  Counts c;
  kestrin_enhanced_view_fade_counts(view, &c.appear_frames, &c.appear_objects);
  kestrin_enhanced_view_fade_out_counts(view, &c.vanish_frames, &c.vanish_boxes);
  kestrin_enhanced_view_handoff_counts(view, &c.made, &c.moved, &c.hidden, &c.open);
  c.orphans = kestrin_enhanced_view_handoff_orphans(view);
  return c;
}

struct GhostDeleter {
  void operator()(kestrin_ghost *ghost) const { kestrin_ghost_destroy(ghost); }
};

// The live game with the view, and the same game without it given the same keys.
struct HandoffWorld : kestrin::test::ViewWorld {
  HandoffWorld() : ViewWorld(with_objects(), kestrin::test::with_alone) {}
  bool start() {
    if (!ready()) return false;
    kestrin_enhanced_view_set_size(view, uint64_t{height} << 32 | width);
    kestrin_enhanced_view_set_neighbour_objects(view, 1);
    kestrin_enhanced_view_set_neighbour_animation(view, 1);
    if (kestrin_enhanced_view_set_ghosts(view, 2) != 2) return false;
    kestrin_enhanced_view_set_sync_budget(view, 400);  // the lanes serve at once (a second lane only before it)
    return true;
  }
  void frame(uint8_t keys = 0) {
    live.frame(keys);
    alone->frame(keys);
    surface = kestrin_enhanced_view_compose(view, nullptr, &band_x, &band_y);
  }
  // How the surface's picture of the live screen's world part differs from the core's picture: the pixels that
  // differ and the sum of their channels' differences.
  struct Difference {
    uint32_t pixels = 0, distance = 0;
  };
  Difference live_screen_difference() {
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    const uint32_t *core = kestrin_core_pixels(live.core);
    Difference d;
    for (int32_t y = 0; y < 128; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        const int32_t column = o->scroll_x + x - band_x, row = o->scroll_y + y - band_y + 16;
        if (column < 0 || column >= width || row < 16 || row >= height) continue;
        const uint32_t a = surface[row * width + column], b = core[(y + 16) * 160 + x];
        if (a == b) continue;
        ++d.pixels;
        for (int shift = 0; shift < 24; shift += 8)
          d.distance += static_cast<uint32_t>(std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
      }
    }
    return d;
  }
  // A ghost's fresh capture of the room toward a side of the live one, from the live game's state now.
  std::unique_ptr<kestrin_ghost_result> capture_toward(uint32_t side) {
    std::vector<uint8_t> image = world.rom.image, state(kestrin_core_state_size(live.core));
    std::vector<uint32_t> colours(kestrin_ghost_colour_table_size);
    for (size_t c = 0; c < colours.size(); ++c)
      colours[c] = kestrin_core_convert_rgb555(live.core, static_cast<uint16_t>(c));
    auto result = std::make_unique<kestrin_ghost_result>();
    if (kestrin_core_save_state(live.core, state.data(), state.size()) != 0) return nullptr;
    const std::unique_ptr<kestrin_ghost, GhostDeleter> ghost(
        kestrin_ghost_create(image.data(), image.size(), &world.game.compat, kestrin_core_kind_mgba));
    if (!ghost) return nullptr;
    kestrin_ghost_set_capture(ghost.get(), 1);  // objects and sprites, as the view's lanes with neighbour objects
    if (kestrin_ghost_run_ex(ghost.get(), state.data(), state.size(), side, 1, colours.data(), 400, result.get()) != 1)
      return nullptr;
    return result;
  }
  bool same_game() {
    return live.link_x() == alone->link_x() && live.link_y() == alone->link_y() && live.room() == alone->room() &&
           kestrin_guest_live_wram_hash(live.guest) == kestrin_guest_live_wram_hash(alone->guest);
  }

  static constexpr int32_t width = 480, height = 270;
  uint32_t *surface = nullptr;  // the last composition's, whose band starts at world (band_x, band_y)
  int32_t band_x = 0, band_y = 0;
};

TEST(HandoffOnTheFixtureWorld, ACrossingPairsTheEnemiesAndARandomEnemyFadesInOverSixteenFrames) {
  HandoffWorld w;
  ASSERT_TRUE(w.start()) << w.error;
  for (int i = 0; i < 120; ++i) w.frame();

  // Each room beside holds the objects a fresh capture of it finds.
  for (uint32_t side = 0; side < 4; ++side) {
    const auto result = w.capture_toward(side);
    ASSERT_NE(result, nullptr) << side;
    EXPECT_EQ(kestrin_enhanced_view_beside_orphans(w.view, side, result.get()), 0) << side;
  }
  const Counts at_rest = counts_of(w.view);
  EXPECT_EQ(at_rest.made, 0u);

  // Right into the odd room: its enemy was placed at random and pairs with nothing, so it fades in by
  // sixteenths while the screen scrolls; the part pairs (one record) and nothing is an orphan.
  const uint8_t odd = world_room(5, 2);
  struct Step {
    uint32_t e;
    HandoffWorld::Difference difference;
  };
  std::vector<Step> steps;
  for (int i = 0; i < 200 && w.live.room() != odd; ++i) w.frame(kestrin_key_right);
  ASSERT_EQ(w.live.room(), odd);
  for (int i = 0; i < 120 && w.live.transition_state() != 2; ++i) {
    w.frame();
    const uint32_t e = counts_of(w.view).appear_frames - at_rest.appear_frames;
    if (steps.empty() ? e != 0 : e != steps.back().e) steps.push_back({e, w.live_screen_difference()});
  }
  ASSERT_EQ(w.live.transition_state(), 2);
  for (int i = 0; i < 40; ++i) {
    w.frame();
    EXPECT_EQ(w.live_screen_difference().pixels, 0u) << "after the fade the live screen shows the enemy alone";
  }
  const Counts odd_done = counts_of(w.view);
  EXPECT_EQ(odd_done.appear_objects - at_rest.appear_objects, 1u);
  EXPECT_EQ(odd_done.appear_frames - at_rest.appear_frames, kestrin_handoff_fade_frames - 1);
  ASSERT_EQ(steps.size(), kestrin_handoff_fade_frames - 1) << "one step a frame";
  // The enemy's sprites differ from the live screen's by (16 - e) / 16 of the way: compared between steps that
  // cover as many pixels (with or without its shadow), within the rounding of the blend.
  uint32_t compared = 0;
  for (const Step &a : steps) {
    for (const Step &b : steps) {
      if (a.e >= b.e || a.difference.pixels == 0 || a.difference.pixels != b.difference.pixels) continue;
      const double left = static_cast<double>(a.difference.distance) * (16 - b.e);
      const double right = static_cast<double>(b.difference.distance) * (16 - a.e);
      EXPECT_NEAR(left / right, 1.0, 0.05) << "steps " << a.e << " and " << b.e;
      EXPECT_GT(a.difference.distance, b.difference.distance);
      ++compared;
    }
  }
  EXPECT_GE(compared, 20u);
  EXPECT_EQ(odd_done.made - at_rest.made, 1u) << "the part's record; the enemy has no pair";
  // The room left keeps its last picture; its objects were made before the view started (no creation numbers),
  // so neither pairs with its picture's: the part and the enemy beyond the screen's edge vanish from it, 240/256
  // down to 16/256 after the scroll.
  EXPECT_EQ(odd_done.vanish_boxes - at_rest.vanish_boxes, 2u);
  EXPECT_EQ(odd_done.vanish_frames - at_rest.vanish_frames, kestrin_handoff_fade_frames - 1);
  EXPECT_EQ(odd_done.orphans, 0u);
  EXPECT_EQ(odd_done.open, 0u);
  EXPECT_TRUE(w.same_game());

  // Back left into the even room: its enemy and part pair with the picture's; nothing fades in, no orphan.
  for (int i = 0; i < 200 && w.live.room() != start_room; ++i) w.frame(kestrin_key_left);
  ASSERT_EQ(w.live.room(), start_room);
  for (int i = 0; i < 120 && w.live.transition_state() != 2; ++i) w.frame();
  for (int i = 0; i < 40; ++i) w.frame();
  const Counts even_done = counts_of(w.view);
  EXPECT_EQ(even_done.made - odd_done.made, 2u);
  EXPECT_EQ(even_done.appear_objects, odd_done.appear_objects);
  EXPECT_EQ(even_done.appear_frames, odd_done.appear_frames);
  EXPECT_EQ(even_done.orphans, 0u);
  EXPECT_EQ(even_done.open, 0u);
  // Leaving the odd room: its part stands where its picture shows it and its enemy beyond the world's edge, so
  // nothing vanishes.
  EXPECT_EQ(even_done.vanish_boxes, odd_done.vanish_boxes);
  EXPECT_EQ(even_done.vanish_frames, odd_done.vanish_frames);
  EXPECT_TRUE(w.same_game());
}

}  // namespace
}  // namespace view_handoff_world_test
