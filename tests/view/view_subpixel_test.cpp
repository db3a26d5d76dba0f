// The Link walk phase, the sub-pixel camera's band shift, sprite layer and fixed rectangles, on a view over a
// fake core whose memory the tests write: Link's object, the OAM, the sprite tagger's passes and the picture.
#include "view/view_subpixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "support/fake_guest.h"
#include "support/sprite_pass.h"
#include "view/view.h"
#include "world/sprites.h"

namespace view_subpixel_test {
namespace {

using kestrin::test::FakeGuest;

constexpr uint16_t fill_at = 0xC0E0, pointer_at = 0xC0D0, shadow_oam_at = 0xCC00, registers_at = 0xC0F0;
constexpr uint8_t lcdc = 0x87;  // display, tall objects, objects, background

// One sprite of an object: its OAM entry and the object's page address (0xD000 Link, 0xD100 his object in
// slot 1, 0xD180 an enemy in slot 1).
using Sprite = kestrin::test::PassSprite;

struct SubpixelView {
  SubpixelView() {
    auto &t = g.game.tables;
    t.oam_fill = kestrin_guest_address(fill_at, 0);
    t.sprite_buffer = kestrin_guest_address(shadow_oam_at, 0);
    t.lcdc_copy = kestrin_guest_address(registers_at, 0);
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    view->live_sprites = kestrin_sprites_create(g.guest);
    *g.at(registers_at) = lcdc;
    g.fake->io[0x40] = lcdc;
    view->observer.started = 1;
    kestrin_enhanced_observation &o = view->observation;
    o.playing = 1;
    o.small_rooms = 1;
    o.epoch = 9;
    g.object(0, 0)[0] = 1;
    // Tiles 2 and 3 of bank 0 are solid colour 3 (an opaque 8x16 sprite); everything else is colour 0.
    std::memset(g.fake->vram + 32, 0xFF, 32);
    std::memset(g.fake->obj_palette, 0x1F, sizeof g.fake->obj_palette);
  }
  ~SubpixelView() { kestrin_enhanced_view_stop(view); }

  // The game's drawing pass: each sprite into the shadow OAM through its object's draw, then to OAM.
  void draw(const std::vector<Sprite> &sprites) {
    kestrin::test::SpritePass{fill_at, pointer_at, shadow_oam_at}.draw(g, view->live_sprites, sprites);
  }
  // Link's (or an object's) position in 8.8 (bytes 10-11 y, 12-13 x).
  void place(uint32_t object_class, uint32_t slot, int32_t x, int32_t y) {
    uint8_t *o = g.object(object_class, slot);
    o[0] = 1;
    o[10] = static_cast<uint8_t>(y);
    o[11] = static_cast<uint8_t>(y >> 8);
    o[12] = static_cast<uint8_t>(x);
    o[13] = static_cast<uint8_t>(x >> 8);
  }
  void next_frame() { ++view->frame; }
  // A frame in which the game drew these sprites (shown in the picture in red) and the camera's fraction is fx.
  void shift_over(const std::vector<Sprite> &sprites, int32_t fx);

  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

TEST(SubpixelTest, BandFractionMovesTheRemainderSixteenTowardZeroAndClamps) {
  for (int32_t remainder = -300; remainder <= 300; ++remainder) {
    const int32_t moved = remainder > 16 ? remainder - 16 : remainder < -16 ? remainder + 16 : 0;
    for (const int32_t target : {0, 100, -100, 255, -255}) {
      SCOPED_TRACE(testing::Message() << "target " << target << " remainder " << remainder);
      EXPECT_EQ(kestrin_enhanced_band_fraction(target, remainder), std::clamp(target + moved, -255, 255));
    }
  }
  EXPECT_EQ(kestrin_enhanced_band_fraction(0, -16), 0);  // symmetric: -16 reaches 0 as 16 does
  EXPECT_EQ(kestrin_enhanced_band_fraction(0, 16), 0);
  EXPECT_EQ(kestrin_enhanced_band_fraction(0, -17), -1);
}

TEST(SubpixelTest, FixedRectanglesMergeSideBySideAndTheSeventeenthWidensTheSixteenth) {
  SubpixelView m;
  kestrin_enhanced_view_set_subpixel(m.view, 1);
  ev_subpixel_begin(m.view);
  ev_subpixel_fixed(m.view, 10, 20, 30, 8);
  ev_subpixel_fixed(m.view, 40, 20, 12, 8);  // continues it to the right at the same row and height
  const kestrin_frame_rect *list = nullptr;
  ASSERT_EQ(kestrin_enhanced_view_subpixel_fixed(m.view, &list), 1u);
  EXPECT_EQ(list[0].x, 10u);
  EXPECT_EQ(list[0].y, 36u);  // the status bar's 16 rows added
  EXPECT_EQ(list[0].width, 42u);
  EXPECT_EQ(list[0].height, 8u);
  ev_subpixel_fixed(m.view, -4, 100, 20, 40);  // clipped: x from 0, the band's 128 rows
  ASSERT_EQ(kestrin_enhanced_view_subpixel_fixed(m.view, &list), 2u);
  EXPECT_EQ(list[1].x, 0u);
  EXPECT_EQ(list[1].width, 16u);
  EXPECT_EQ(list[1].height, 28u);
  for (int i = 2; i < 16; ++i) ev_subpixel_fixed(m.view, 8 * i, 2 * i, 4, 4);
  ASSERT_EQ(kestrin_enhanced_view_subpixel_fixed(m.view, &list), 16u);
  ev_subpixel_fixed(m.view, 200, 90, 10, 10);
  ASSERT_EQ(kestrin_enhanced_view_subpixel_fixed(m.view, &list), 16u);
  EXPECT_EQ(list[15].x, 120u);
  EXPECT_EQ(list[15].y, 46u);
  EXPECT_EQ(list[15].width, 90u);
  EXPECT_EQ(list[15].height, 70u);
  // Off: nothing is kept.
  kestrin_enhanced_view_set_subpixel(m.view, 0);
  ev_subpixel_begin(m.view);
  ev_subpixel_fixed(m.view, 10, 20, 30, 8);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_fixed(m.view, &list), 0u);
}

// The band over a scripted camera path: each frame the camera's fraction and the line offsets.
struct PathFrame {
  int32_t fraction;
  uint32_t lines_differ, per_line_effect;
};

std::vector<int32_t> shift_path(SubpixelView &m, const std::vector<PathFrame> &path) {
  std::vector<int32_t> shifts;
  for (size_t i = 0; i < path.size(); ++i) {
    m.next_frame();
    ev_subpixel_begin(m.view);
    m.view->mode.lines_differ = path[i].lines_differ;
    m.view->mode.per_line_effect = path[i].per_line_effect;
    ev_subpixel_shift(m.view, 1, path[i].fraction, 0, static_cast<int32_t>(i), 0);
    shifts.push_back(m.view->subpixel.band_shift_x);
  }
  return shifts;
}

TEST(SubpixelTest, AShakeStopsTheBandAtOnceForNinetyFramesAndAWaveDoesNot) {
  SubpixelView m;
  kestrin_enhanced_view_set_subpixel(m.view, 1);
  std::vector<PathFrame> path(3, {128, 0, 0});
  path.push_back({128, 1, 0});  // a shake: every line moved alike
  path.insert(path.end(), 105, {128, 0, 0});
  const std::vector<int32_t> shifts = shift_path(m, path);
  EXPECT_EQ(shifts[2], 128);
  EXPECT_EQ(shifts[3], 0);
  for (size_t i = 4; i < 3 + 1 + 89; ++i) EXPECT_EQ(shifts[i], 0) << "frame " << i;
  // Released, the band eases back to the camera's fraction.
  EXPECT_EQ(shifts[93], 16);
  EXPECT_EQ(shifts[94], 32);
  EXPECT_EQ(shifts.back(), 128);

  SubpixelView w;
  kestrin_enhanced_view_set_subpixel(w.view, 1);
  std::vector<PathFrame> wave(3, {128, 0, 0});
  wave.insert(wave.end(), 5, {128, 1, 1});  // the lines differ from line to line
  for (const int32_t shift : shift_path(w, wave)) EXPECT_EQ(shift, 128);
}

TEST(SubpixelTest, SwitchingOffFadesBySixteenAndTheCameraIsOffOnTheFirstFrameAtZero) {
  SubpixelView m;
  kestrin_enhanced_view_set_subpixel(m.view, 1);
  shift_path(m, std::vector<PathFrame>(2, {200, 0, 0}));
  ASSERT_EQ(m.view->subpixel.band_shift_x, 200);
  kestrin_enhanced_view_switch_subpixel(m.view, 0);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_on(m.view), 0);
  for (const int32_t want : {184, 168, 152, 136, 120, 104, 88, 72, 56, 40, 24, 8, 0}) {
    SCOPED_TRACE(testing::Message() << "shift " << want);
    EXPECT_EQ(shift_path(m, {{0, 0, 0}})[0], want);
    EXPECT_EQ(m.view->subpixel.on, want != 0 ? 1 : 0);
  }
  EXPECT_EQ(m.view->subpixel.on, 0);
  // Switching on again while it fades cancels the fade.
  SubpixelView n;
  kestrin_enhanced_view_set_subpixel(n.view, 1);
  shift_path(n, std::vector<PathFrame>(2, {200, 0, 0}));
  kestrin_enhanced_view_switch_subpixel(n.view, 0);
  shift_path(n, {{0, 0, 0}});
  kestrin_enhanced_view_switch_subpixel(n.view, 1);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_on(n.view), 1);
  EXPECT_EQ(n.view->subpixel.switching_off, 0);
}

// ---- The sprite layer.

// The picture the layer checks against: the live screen's background (colour 0) everywhere, and the sprites'
// pixels drawn in their own colour.
void paint_surface(SubpixelView &m, const std::vector<Sprite> &sprites, uint32_t sprite_colour) {
  const uint32_t background = kestrin_core_convert_rgb555(m.g.core, 0);
  uint32_t *surface = kestrin_enhanced_view_surface(m.view);
  std::fill(surface, surface + 256 * 144, background);
  for (const Sprite &s : sprites) {
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c) {
        const int x = s.x - 8 + c, y = s.y - 16 + r;
        if (x >= 0 && x < 160 && y >= 16 && y < 144) surface[y * 256 + x] = sprite_colour;
      }
  }
}

void SubpixelView::shift_over(const std::vector<Sprite> &sprites, int32_t fx) {
  draw(sprites);
  paint_surface(*this, sprites, 0xFFFF0000u);
  next_frame();
  ev_subpixel_begin(view);
  ev_subpixel_shift(view, 1, fx, 0, 0, 0);
}

TEST(SubpixelTest, LinksObjectMovingWithHimStaysInTheLayerAndAnEnemyBesideHimInTheBand) {
  SubpixelView m;
  kestrin_enhanced_view_set_subpixel(m.view, 1);
  m.place(0, 0, 0x5040, 0x4080);
  m.place(0, 1, 0x5840, 0x3880);  // a pot carried: Link's fractions
  m.place(2, 1, 0x6000, 0x4000);  // an enemy beside him
  const std::vector<Sprite> sprites = {
      {0xD000, 0x58, 0x50, 2}, {0xD000, 0x58, 0x58, 2}, {0xD100, 0x48, 0x54, 2}, {0xD180, 0x58, 0x60, 2}};
  m.shift_over(sprites, 128);
  EXPECT_EQ(m.view->subpixel.band_shift_x, 128);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_taken(m.view), 0x7u);  // Link's two entries and the pot's
  const uint32_t *layer = nullptr;
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  ASSERT_EQ(kestrin_enhanced_view_subpixel(m.view, nullptr, nullptr, nullptr, nullptr, &layer, &x, &y, &width, &height,
                                           nullptr, nullptr),
            1);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(x, 0x50 - 8);
  EXPECT_EQ(y, 0x48 - 16);
  EXPECT_EQ(width, 16u);
  EXPECT_EQ(height, 32u);
  const uint32_t *patch = kestrin_enhanced_view_subpixel_patch(m.view);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(layer[16 * 64 + 0], 0xFFFF0000u);                               // Link's pixel, drawn apart
  EXPECT_EQ(patch[16 * 64 + 0], kestrin_core_convert_rgb555(m.g.core, 0));  // the background under him
  EXPECT_EQ(layer[0], 0u);                                                  // beside the pot: empty
  EXPECT_EQ(layer[4], 0xFFFF0000u);
  uint32_t moved = 0, apart = 0, refused = 0;
  kestrin_enhanced_view_subpixel_counts(m.view, &moved, &apart, &refused);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(apart, 1u);
  EXPECT_EQ(refused, 0u);
  ev_subpixel_settle(m.view);  // nothing drew over it: the layer stays
  EXPECT_EQ(layer[16 * 64 + 0], 0xFFFF0000u);
}

TEST(SubpixelTest, ABoxOfSixtyFivePixelsRefusesTheFrameWhileTheBandStillShifts) {
  SubpixelView m;
  kestrin_enhanced_view_set_subpixel(m.view, 1);
  m.place(0, 0, 0x5040, 0x4080);
  m.place(0, 1, 0x9040, 0x4080);
  const std::vector<Sprite> sprites = {{0xD000, 0x58, 0x30, 2}, {0xD100, 0x58, 0x30 + 57, 2}};
  m.shift_over(sprites, 96);
  EXPECT_EQ(m.view->subpixel.band_shift_x, 96);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_patch(m.view), nullptr);
  uint32_t refused = 0;
  kestrin_enhanced_view_subpixel_counts(m.view, nullptr, nullptr, &refused);
  EXPECT_EQ(refused, 1u);
  // One pixel less fits.
  const std::vector<Sprite> narrower = {{0xD000, 0x58, 0x30, 2}, {0xD100, 0x58, 0x30 + 56, 2}};
  m.shift_over(narrower, 96);
  EXPECT_NE(kestrin_enhanced_view_subpixel_patch(m.view), nullptr);
}

TEST(SubpixelTest, APictureThatDiffersOutsideTheSpritesRefusesTheLayerUnlessItsTileIsAnimated) {
  SubpixelView m;
  kestrin_enhanced_view_set_subpixel(m.view, 1);
  m.place(0, 0, 0x5040, 0x4080);
  const std::vector<Sprite> sprites = {{0xD000, 0x58, 0x50, 2}, {0xD000, 0x68, 0x58, 2}};
  m.draw(sprites);
  paint_surface(m, sprites, 0xFFFF0000u);
  kestrin_enhanced_view_surface(m.view)[0x48 * 256 + 0x50] = 0xFF00FF00u;  // in his box, not his
  m.next_frame();
  ev_subpixel_begin(m.view);
  ev_subpixel_shift(m.view, 1, 64, 0, 0, 0);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_patch(m.view), nullptr);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_unexplained_frames(m.view), 1u);
  // The same difference over a tile the view shows animated (map byte 0 in signed addressing: tile 256 of bank
  // 0) is explained: the layer is made.
  m.view->render.live_animated[256 / 8] |= 1u << (256 % 8);
  m.next_frame();
  ev_subpixel_begin(m.view);
  ev_subpixel_shift(m.view, 1, 64, 0, 0, 0);
  EXPECT_NE(kestrin_enhanced_view_subpixel_patch(m.view), nullptr);
  EXPECT_EQ(kestrin_enhanced_view_subpixel_unexplained_frames(m.view), 1u);
}

// ---- The Link phase.

// Link walking down-right by `speed` a frame from (x, y) in 8.8, his two 8x16 sprites drawn at his pixel.
struct PhaseWalk {
  explicit PhaseWalk(int32_t x0, int32_t y0) : x(x0), y(y0) { kestrin_enhanced_view_set_link_phase(m.view, 1); }
  // One frame: the game's objects and OAM as they are, then the observation; answers dy.
  int32_t frame(int32_t dx, int32_t dy, int32_t oam_y = -1) {
    m.place(0, 0, x, y);
    const uint8_t sy = static_cast<uint8_t>(oam_y >= 0 ? oam_y : (y >> 8) + 16);
    const uint8_t sx = static_cast<uint8_t>((x >> 8) - 40);
    m.draw({{0xD000, sy, sx, 2}, {0xD000, sy, static_cast<uint8_t>(sx + 8), 2}});
    m.view->observation.phase_engaged = 0;
    ev_phase_observe(m.view);
    x += dx;
    y += dy;
    return m.view->phase.dy;
  }
  SubpixelView m;
  int32_t x, y;
};

TEST(LinkPhaseTest, EngagesWhereBothYAgreeCorrectsAtMostOnePixelAndReleasesWhenHeStops) {
  PhaseWalk walk(0x5000, 0x4040);  // x and y fractions a quarter pixel apart
  std::vector<int32_t> dys;
  int32_t first_engaged = -1;
  for (int i = 0; i < 40; ++i) {
    const int32_t engaged_before = walk.m.view->phase.engaged;
    const int32_t dy = walk.frame(0x60, 0x60);
    dys.push_back(dy);
    EXPECT_LE(std::abs(dy), 1) << "frame " << i;
    if (!engaged_before && walk.m.view->phase.engaged) {
      if (first_engaged < 0) first_engaged = i;
      EXPECT_EQ(dy, 0) << "engaged on frame " << i << " where the corrected and the actual y differ";
      EXPECT_EQ(walk.m.view->observation.phase_engaged, 1u);
    }
    if (walk.m.view->phase.engaged && i > first_engaged) {
      // Corrected, his y steps on the frames his x steps.
      const kestrin_link_phase &p = walk.m.view->phase;
      const int32_t x_step = (p.x[1] >> 8) - (p.x[2] >> 8);
      const int32_t y_now = (p.y[1] >> 8) + dy, y_before = (p.y[2] >> 8) + walk.m.view->phase.previous_dy;
      EXPECT_EQ(y_now - y_before, x_step) << "frame " << i;
    }
  }
  ASSERT_GE(first_engaged, 2);
  EXPECT_NE(std::count(dys.begin(), dys.end(), -1), 0);
  EXPECT_EQ(std::count(dys.begin(), dys.end(), 1), 0);
  uint32_t engagements = 0;
  kestrin_enhanced_view_link_phase_counts(walk.m.view, nullptr, &engagements);
  EXPECT_GE(engagements, 1u);
  // He stops on a frame with a correction: two frames later the release hands it to the camera.
  while (walk.m.view->phase.dy == 0) walk.frame(0x60, 0x60);
  walk.frame(0, 0);
  walk.frame(0, 0);  // the last step is still in the history
  const int32_t before_release = walk.m.view->phase.dy;
  walk.frame(0, 0);
  EXPECT_EQ(walk.m.view->observation.phase_release, before_release);
  EXPECT_EQ(walk.m.view->phase.engaged, 0);
  EXPECT_EQ(walk.m.view->phase.dy, 0);
}

TEST(LinkPhaseTest, ALinkSpriteInTheBandsFirstRowCancelsACorrectionUpward) {
  PhaseWalk walk(0x5000, 0x4040);
  int frame = 0;
  while (frame < 60) {
    walk.frame(0x60, 0x60);
    ++frame;
    if (walk.m.view->phase.dy == -1) break;
  }
  ASSERT_EQ(walk.m.view->phase.dy, -1);
  EXPECT_NE(walk.m.view->phase.mask, 0u);
  // The same walk again to that frame, with his sprites in the band's first row (OAM y 32) there.
  PhaseWalk again(0x5000, 0x4040);
  for (int i = 1; i < frame; ++i) again.frame(0x60, 0x60);
  again.frame(0x60, 0x60, 32);
  EXPECT_EQ(again.m.view->phase.dy, 0);
  EXPECT_EQ(again.m.view->phase.mask, 0u);
  EXPECT_EQ(again.m.view->phase.engaged, 0);
}

TEST(LinkPhaseTest, TheSubpixelCameraTurnsThePhaseOff) {
  SubpixelView m;
  kestrin_enhanced_view_set_link_phase(m.view, 1);
  EXPECT_EQ(m.view->phase.on, 1);
  kestrin_enhanced_view_set_subpixel(m.view, 1);
  EXPECT_EQ(m.view->phase.on, 0);
  kestrin_enhanced_view_set_link_phase(m.view, 1);
  EXPECT_EQ(m.view->phase.on, 0);
}

}  // namespace
}  // namespace view_subpixel_test
