// The view on mGBA over the fixture world's screen effects: a menu opened with a fade keeps the live screen at
// its world place until the core's picture is one colour, is framed while it is up, and the room comes back at
// its place; a shake and a wave the game draws into the band are found line by line in the frame's journal and
// handed to the compositor as the game drew them, the live screen staying the core's picture.
#include "view/view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/core.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/line_registers.h"

namespace view_effects_world_test {
namespace {

using kestrin::test::WorldStart;
namespace kt = kestrin::test;

constexpr int32_t width = 480, height = 270;

WorldStart effects_start() {
  WorldStart start;
  start.status_bar = true;
  start.effects = true;
  return start;
}

struct EffectsView : kt::ViewWorld {
  EffectsView() : ViewWorld(effects_start()) {
    live.journal_kept = true;
    if (start_view()) {
      view->lane_count = 0;  // no ghost runs: the live screen alone
      kestrin_enhanced_view_set_zoom_out(view, 1);
    }
  }
  bool ok() const { return ViewWorld::ok() && view; }

  // One frame with these keys, then its composition; answers the mode.
  int32_t frame(uint8_t keys = 0) {
    live.frame(keys);
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    return mode;
  }
  const uint32_t *core() const { return kestrin_core_pixels(live.core); }
  bool one_colour() const {
    return std::all_of(core(), core() + 160 * 144, [&](uint32_t p) { return p == core()[0]; });
  }
  // The live screen's place in the surface after a world composition (x, and y of its first band row).
  void world_place(int32_t *x, int32_t *y) const {
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    *x = o->scroll_x - view->composed.last_x;
    *y = o->scroll_y - view->composed.last_y + 16;
  }
  // The core's band rows 16-143 at (x, y) of the surface.
  bool band_at(int32_t x, int32_t y) const {
    const uint32_t *surface = kestrin_enhanced_view_surface(view);
    for (int32_t row = 0; row < 128; ++row) {
      for (int32_t column = 0; column < 160; ++column) {
        if (surface[(y + row) * width + x + column] != core()[(16 + row) * 160 + column]) return false;
      }
    }
    return true;
  }
  // The core's whole picture centred on the surface.
  bool framed_in_the_middle() const {
    const uint32_t *surface = kestrin_enhanced_view_surface(view);
    const int32_t left = (width - 160) / 2, top = (height - 144) / 2;
    for (int32_t row = 0; row < 144; ++row) {
      for (int32_t column = 0; column < 160; ++column) {
        if (surface[(top + row) * width + left + column] != core()[row * 160 + column]) return false;
      }
    }
    return true;
  }
  uint8_t byte(uint16_t address) { return live.byte(address); }
};

TEST(ViewEffectsOnTheFixtureWorld, AMenuKeepsTheLiveScreenInPlaceUntilItsPictureIsOneColourThenFrames) {
  EffectsView v;
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_TRUE(v.live.settle());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(v.frame(kestrin_key_right), 0);
  int32_t x = 0, y = 0;
  v.world_place(&x, &y);
  ASSERT_TRUE(v.band_at(x, y));

  // Opening: game state 1 while the room fades; the live screen stays at its world place while it shows more
  // than one colour, and the first one-colour picture is framed.
  EXPECT_EQ(v.frame(kestrin_key_start), 1);
  EXPECT_EQ(v.view->mode.band_loaded, 1u);
  uint32_t kept = 0, framed = 0, menu_framed = 0, black = 0, after = 0;
  bool seen_black = false;
  for (int i = 0; i < 200 && v.byte(kt::world_menu_phase) != 3; ++i) {
    const int32_t mode = v.frame();
    const uint8_t phase = v.byte(kt::world_menu_phase);
    if (!seen_black && !v.one_colour()) {
      ASSERT_EQ(phase, 1) << "frame " << i;
      ASSERT_EQ(mode, 1) << "frame " << i;  // a loaded band counts as framed
      ASSERT_EQ(v.view->mode.band_loaded, 1u);
      ASSERT_EQ(v.view->mode.band_x, x);
      ASSERT_EQ(v.view->mode.band_y, y);
      ASSERT_TRUE(v.band_at(x, y)) << "frame " << i;
      ++kept;
      continue;
    }
    if (v.one_colour() && !seen_black) {
      EXPECT_EQ(mode, 1);
      EXPECT_EQ(v.view->mode.band_loaded, 0u);
      seen_black = true;
    }
    if (v.byte(kt::world_menu) == 0xFF) {
      EXPECT_EQ(v.view->mode.band_loaded, 0u) << "frame " << i;
    }
    ++after;
    black += v.one_colour() ? 1u : 0u;
    if (mode == 1) ++framed;
    // The menu's screen fades in framed: a full-screen menu in play.
    if (v.byte(kt::world_menu) == kt::world_menu_value) {
      EXPECT_EQ(mode, 1) << "frame " << i;
      EXPECT_TRUE(v.framed_in_the_middle()) << "frame " << i;
      ++menu_framed;
    }
  }
  ASSERT_EQ(v.byte(kt::world_menu_phase), 3);
  // Levels 0 (the frames before the first step), 1 and 2 still show the room.
  EXPECT_EQ(kept, 3u * kt::world_fade_frames);
  EXPECT_GE(black, uint32_t{kt::world_fade_frames});
  EXPECT_EQ(menu_framed, 4u * kt::world_fade_frames + 1);  // black, levels 2 and 1, and the room's colours
  EXPECT_EQ(framed, after);                                // every frame from the first one-colour picture on
  EXPECT_EQ(v.view->counters.band_loads, kept + 1);        // and the frame Start was pressed

  // Up: framed frame after frame, the menu's picture in the middle.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(v.frame(), 1);
    EXPECT_TRUE(v.framed_in_the_middle());
    EXPECT_EQ(v.view->mode.band_loaded, 0u);
  }

  // Closing: the room comes back at its world place and Link walks again.
  v.frame(kestrin_key_start);
  int closing = 0;
  while (v.byte(kt::world_menu_phase) != 0 && closing++ < 200) v.frame();
  ASSERT_EQ(v.byte(kt::world_menu), 0xFF);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(v.frame(kestrin_key_right), 0);
  int32_t back_x = 0, back_y = 0;
  v.world_place(&back_x, &back_y);
  EXPECT_TRUE(v.band_at(back_x, back_y));
  EXPECT_EQ(v.view->mode.band_loaded, 0u);
}

// The band's lines as the game drew them this frame: SCX and SCY at each band line less the band's scroll.
struct DrawnLines {
  int16_t dx[128], dy[128];
};
DrawnLines drawn(EffectsView &v) {
  kestrin_ppu_line lines[kestrin_ppu_height];
  EXPECT_EQ(kestrin_line_registers_now(v.live.guest, lines), 1);
  const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(v.view);
  DrawnLines d{};
  for (uint32_t i = 0; i < 128; ++i) {
    d.dx[i] = static_cast<int8_t>(static_cast<uint8_t>(lines[16 + i].scx - o->camera_x - o->screen_offset_x));
    d.dy[i] = static_cast<int8_t>(static_cast<uint8_t>(lines[16 + i].scy - o->camera_y - o->screen_offset_y + 16));
  }
  return d;
}

TEST(ViewEffectsOnTheFixtureWorld, AShakeMovesEveryBandLineAlikeAndIsCountedAsAShake) {
  EffectsView v;
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_TRUE(v.live.settle());
  for (int i = 0; i < 10; ++i) ASSERT_EQ(v.frame(), 0);
  EXPECT_EQ(v.view->mode.lines_differ, 0u);
  v.frame(kestrin_key_select);
  const uint32_t shakes = v.view->counters.shake_frames;
  uint32_t up = 0, down = 0;
  for (int i = 0; i < kt::world_shake_frames; ++i) {
    ASSERT_EQ(v.frame(), 0) << "frame " << i;
    const DrawnLines d = drawn(v);
    const int8_t offset = static_cast<int8_t>(v.byte(kt::world_scroll_deltas + 1));
    ASSERT_TRUE(offset == kt::world_shake_offset || offset == -kt::world_shake_offset);
    (offset > 0 ? up : down) += 1;
    EXPECT_EQ(v.view->mode.lines_differ, 1u) << "frame " << i;
    EXPECT_EQ(v.view->mode.per_line_effect, 0u);
    for (uint32_t line = 0; line < 128; ++line) {
      ASSERT_EQ(d.dx[line], 0);
      ASSERT_EQ(d.dy[line], offset) << "line " << line;
      ASSERT_EQ(v.view->mode.dy[line], offset) << "line " << line;
    }
    int32_t x = 0, y = 0;
    v.world_place(&x, &y);
    EXPECT_TRUE(v.band_at(x, y)) << "frame " << i;
  }
  EXPECT_EQ(v.view->counters.shake_frames - shakes, uint32_t{kt::world_shake_frames});
  EXPECT_GT(up, 0u);
  EXPECT_GT(down, 0u);
  ASSERT_EQ(v.frame(), 0);  // still: the lines agree again
  EXPECT_EQ(v.view->mode.lines_differ, 0u);
  EXPECT_EQ(v.view->counters.shake_frames - shakes, uint32_t{kt::world_shake_frames});
}

TEST(ViewEffectsOnTheFixtureWorld, AWaveDrawnLineByLineIsHandedToTheCompositorFromTheGamesTable) {
  EffectsView v;
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_TRUE(v.live.settle());
  for (int i = 0; i < 10; ++i) ASSERT_EQ(v.frame(), 0);
  v.frame(kestrin_key_b);
  const uint32_t sways = v.view->counters.sway_frames;
  const uint16_t link_x = v.live.link_x();
  constexpr int wave_frames = 40;
  for (int i = 0; i < wave_frames; ++i) {
    // Link walks right through the wave: the band's place moves with the camera.
    ASSERT_EQ(v.frame(kestrin_key_right), 0) << "frame " << i;
    const DrawnLines d = drawn(v);
    const uint8_t shift = v.byte(kt::world_wave_shift);
    bool waves = false;
    for (uint32_t line = 0; line < 128; ++line) {
      const auto expected = static_cast<int8_t>(v.byte(kt::world_wave_table + ((16 + line + shift) & 127)));
      ASSERT_EQ(d.dx[line], expected) << "frame " << i << " line " << line;
      ASSERT_EQ(d.dy[line], 0);
      ASSERT_EQ(v.view->mode.dx[line], expected);
      ASSERT_NE(v.view->composed.line_dx_used, nullptr);
      ASSERT_EQ(v.view->composed.line_dx_used[line], expected) << "frame " << i << " line " << line;
      waves = waves || expected != d.dx[0];
    }
    EXPECT_TRUE(waves);
    EXPECT_EQ(v.view->mode.per_line_effect, 1u);
    EXPECT_EQ(v.view->composed.sway, 1u);
    int32_t x = 0, y = 0;
    v.world_place(&x, &y);
    EXPECT_TRUE(v.band_at(x, y)) << "frame " << i;
  }
  EXPECT_EQ(v.view->counters.sway_frames - sways, uint32_t{wave_frames});
  EXPECT_EQ(v.live.link_x() - link_x, wave_frames * 256);  // the game kept a frame's pace through the interrupts
  v.frame(kestrin_key_b);                                 // off: the next frame's lines agree
  ASSERT_EQ(v.frame(), 0);
  EXPECT_EQ(v.view->mode.lines_differ, 0u);
  EXPECT_EQ(v.view->mode.per_line_effect, 0u);
}

}  // namespace
}  // namespace view_effects_world_test
