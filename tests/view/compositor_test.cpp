/*
 * Composes small hand-built frames and compares chosen pixels, the returned count of uncovered
 * pixels and the side bits with values worked out here. A test fills the scene's areas and
 * composition fields, calls compose(), then reads the picture through at(), whose rows start below
 * the 16 rows of the status bar. The picture is not updated by later changes to the fields, so
 * each change needs another compose(). The HUD test calls the bar's drawing directly, and the last
 * test checks only text.
 */
#include "view/compositor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose_scene.h"

namespace compositor_test {
namespace {

using kestrin::test::core_picture;
using kestrin::test::solid;
using World = kestrin::test::ComposeScene;

constexpr uint32_t black = 0xFF000000;

// The expected mix of p towards d, where v is d's share of 256: 0 leaves p, 256 gives d. Channel
// 0x80 towards 0 at v = 128 is 0x80 x 128 >> 8 = 0x40. The alpha stays p's.
uint32_t blend(uint32_t p, uint32_t d, uint32_t v) {
  auto channel = [&](int shift) { return (((d >> shift & 0xFF) * v + (p >> shift & 0xFF) * (256 - v)) >> 8) << shift; };
  return (p & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

TEST(Compositor, WidthZeroDraws256By144AndFramedModeCentres) {
  World w(0, 0);
  w.c.screen_x = 0;
  w.c.screen_y = 0;
  // The live screen covers 160 of the 256 columns in all 128 band rows. The uncovered rest touches
  // the right, top and bottom of the band but not the left, so bit 1 stays clear.
  EXPECT_EQ(w.compose(), 256u * 128 - 160 * 128);
  EXPECT_EQ(w.out.size(), 256u * 144);
  for (uint32_t p : w.out) {
    ASSERT_NE(p, 0x12345678u);
  }
  EXPECT_EQ(w.at(0, 0), w.core[16 * 160]);
  EXPECT_EQ(w.at(160, 0), black);
  EXPECT_EQ(w.sides, 2u | 4u | 8u);

  // The whole 160x144 screen is centred with margins of (200 - 160) / 2 = 20 columns and (160 -
  // 144) / 2 = 8 rows, so its last pixel is at column 179 of row 151.
  World f(200, 160);
  f.c.mode = 1;
  EXPECT_EQ(f.compose(), 0u);
  EXPECT_EQ(f.out[0], 0xFF101010u);
  EXPECT_EQ(f.out[8 * 200 + 20], f.core[0]);
  EXPECT_EQ(f.out[151 * 200 + 179], f.core[143 * 160 + 159]);
  EXPECT_EQ(f.out[151 * 200 + 180], 0xFF101010u);
  EXPECT_EQ(f.sides, 0u);
  f.c.fade = 31;
  f.compose();
  EXPECT_EQ(f.out[0], 0xFFFFFFFFu) << "the fade grey frames the screen";
}

TEST(Compositor, VeilsDarkAndOverlapOrder) {
  // An area lists its world x and y, picture, picture width and height (0 for 160 by 128), a flag
  // that is 1 for finished 32-bit colours and 0 for 15-bit ones, its veil and its edge veil.
  World w(480, 144);
  const auto lit = solid(0xFF204060);
  const auto other = solid(0xFF0000FF);
  w.areas = {
      {0, 0, nullptr, 0, 0, 1, 0, 0},          // no picture, veil 0: ignored
      {160, 0, nullptr, 0, 0, 1, 256, 0},      // no picture, veil 256: dark
      {320, 0, lit.data(), 0, 0, 1, 128, 0},   // half veiled
      {320, 64, other.data(), 0, 0, 1, 0, 0},  // behind the one before
  };
  w.c.shown_width = 0;
  const uint32_t count = w.compose();
  // Only the ignored first area counts as uncovered. The dark room beside it is just as black on
  // screen but counts as covered, so black pixels alone do not tell the two apart.
  EXPECT_EQ(count, 160u * 128);
  EXPECT_EQ(w.at(5, 5), black);
  EXPECT_EQ(w.at(200, 5), black);
  // Half of 0xFF204060 is 0xFF102030. The picture behind it at this spot must not shine through
  // the veil.
  EXPECT_EQ(w.at(400, 70), blend(0xFF204060, black, 128));
  // A picture with veil 256 and no ragged edge shows nothing of itself.
  w.areas[2].veil = 256;
  w.compose();
  EXPECT_EQ(w.at(400, 5), black);
  // Overlap: the first in the list shows.
  w.areas[2].veil = 0;
  w.compose();
  EXPECT_EQ(w.at(400, 100), 0xFF204060u);
  std::swap(w.areas[2], w.areas[3]);
  w.compose();
  EXPECT_EQ(w.at(400, 100), 0xFF0000FFu);
}

TEST(Compositor, RgbPicturesFadeThroughTheTableAndFadeGreyIsTheDark) {
  std::vector<uint32_t> table(32768);
  for (uint32_t i = 0; i < table.size(); ++i) {
    // The low 15 bits repeat the index, so a result names the entry that was read, and alpha 0xAA
    // tells it from a colour made without the table.
    table[i] = 0xAA000000u | i;  // marks what went through the table
  }
  EXPECT_EQ(kestrin_enhanced_faded_pixel(nullptr, 0x7FFF, 0), 0xFFFFFFFFu);
  EXPECT_EQ(kestrin_enhanced_faded_pixel(nullptr, 0x0010, 0), 0xFF830000u);                // 16 x 255 / 31 = 131
  EXPECT_EQ(kestrin_enhanced_faded_pixel(table.data(), 0x0C63, 2), 0xAA000000u | 0x14A5);  // 3,3,3 -> 5,5,5
  // The fade is added to each 5-bit channel and held within 0 to 31: here 31 - 31 and 0 - 31 both
  // end at 0. In the next check 30 + 5 stops at 31 while the two empty channels become 5.
  EXPECT_EQ(kestrin_enhanced_faded_pixel(table.data(), 0x7C1F, -31), 0xAA000000u);
  EXPECT_EQ(kestrin_enhanced_faded_pixel(table.data(), 0x001E, 5), 0xAA000000u | 31 | 5 << 5 | 5 << 10);

  World w(320, 144);
  const auto rgb = solid(0x0C63);
  w.areas = {{0, 0, rgb.data(), 0, 0, 0, 0, 0}, {160, 0, nullptr, 0, 0, 1, 256, 0}};
  w.c.colour_table = table.data();
  w.c.fade = 31;
  w.compose();
  EXPECT_EQ(w.at(0, 0), 0xAA007FFFu);
  EXPECT_EQ(w.at(200, 0), 0xAA007FFFu) << "fade 31: the dark colour is the 15-bit white";
  w.c.fade = -5;
  w.compose();
  EXPECT_EQ(w.at(0, 0), 0xAA000000u);
  EXPECT_EQ(w.at(200, 0), 0xAA000000u) << "a negative fade: black through the table";
  w.c.fade = 0;
  w.compose();
  EXPECT_EQ(w.at(200, 0), black) << "no fade: plain black";
}

TEST(Compositor, LineOffsetsMoveRowsAndLeaveUncoveredPixelsCounted) {
  // The two rooms span world x -80 to 239, exactly the 320 columns seen from camera x -80. Without
  // line offsets no pixel would be uncovered.
  World w(320, 144);
  const auto room = solid(0xFF00FF00);
  w.areas = {{-80, 0, room.data(), 0, 0, 1, 0, 0}, {80, 0, room.data(), 0, 0, 1, 0, 0}};
  w.c.camera_x = -80;
  std::vector<int16_t> dx(128, 0), dy(128, 0);
  w.c.screen_y = 0;
  dy[10] = 200;  // band row 10 looks outside every area
  dx[20] = 5;    // band row 20 is shifted right by 5 - base 1 = 4 world pixels
  w.c.line_dx = dx.data();
  w.c.line_dy = dy.data();
  w.c.line_dx_base = 1;
  const uint32_t count = w.compose();
  // Row 20: columns show world x = camera x + shift + column, so its last 4 columns are past the right area;
  // every other row lies 1 pixel to the left, so its column 0 (world x -81) is uncovered.
  EXPECT_EQ(w.at(0, 10), black);
  EXPECT_EQ(w.at(319, 20), black);
  EXPECT_EQ(w.at(315, 20), 0xFF00FF00u);
  EXPECT_EQ(w.at(0, 20), 0xFF00FF00u);
  EXPECT_EQ(w.at(0, 21), black);
  // Row 10 lies wholly outside (320), row 20 misses its last 4 columns, and the other 126 rows
  // each miss column 0.
  EXPECT_EQ(count, 320u + 126 + 4);
  EXPECT_EQ(w.sides, 1u | 2u | 4u | 8u);
  // The large-room rectangle: only uncovered pixels inside it count.
  w.c.large_x = -81;
  w.c.large_y = 0;
  w.c.large_w = 1;
  w.c.large_h = 128;
  EXPECT_EQ(w.compose(), 126u);
  EXPECT_EQ(w.sides, 1u | 4u | 8u);
}

TEST(Compositor, LiveScreenOverTheAreasWithoutTheLineShift) {
  World w(480, 144);
  const auto room = solid(0xFF00FF00);
  w.areas = {{0, 0, room.data(), 0, 0, 1, 256, 0}};
  w.c.camera_x = -160;
  w.c.camera_y = -30;
  w.c.screen_x = -100;
  w.c.screen_y = -40;
  // If this shift of 7 reached the live screen, it would start at column 53 instead of 60.
  std::vector<int16_t> dx(128, 7);
  w.c.line_dx = dx.data();
  w.compose();
  // Band row 0 is world y -30, screen row 10 (core row 26); the screen starts at column -100 - -160 = 60.
  EXPECT_EQ(w.at(60, 0), w.core[26 * 160]);
  EXPECT_EQ(w.at(219, 0), w.core[26 * 160 + 159]);
  EXPECT_EQ(w.at(59, 0), black);
  // Band row 118 is world y 88, screen row 128: past the screen.
  EXPECT_EQ(w.at(60, 118), black);
}

// A dark room with a picture beside a lit room on its left, nothing else around: along the wave its left
// columns show the picture, then 3 columns at 169/256 of the light, 3 at 102/256, then dark.
TEST(Compositor, RaggedEdgeOfADarkRoomBesideALitRoom) {
  // Edge veil 0 lets the full picture through along the wave, 128 half of it, and 256 none, so the
  // dark room then starts black at its first column.
  for (uint32_t edge_veil : {0u, 128u, 256u}) {
    SCOPED_TRACE(edge_veil);
    World w(320, 144);
    const auto lit = solid(0xFF808080);
    const auto dark_room = solid(0xFF40C020);
    w.areas = {{0, 0, dark_room.data(), 0, 0, 1, 256, edge_veil}, {-160, 0, lit.data(), 0, 0, 1, 0, 0}};
    w.c.camera_x = -160;
    w.c.edge = 1;
    w.c.group = 2;
    w.compose();
    // q is the light left at the edge, 256 - edge_veil. At 128 the three steps are 128, 84 and 51.
    const uint32_t q = 256 * (256 - edge_veil) >> 8;
    for (uint32_t a = 0; a < 128; ++a) {
      // The wave is taken along the shared line at world x 0, with the world y as position. Its
      // depth is at most 5 and the two fading steps add 6 columns, so light ends by column 10 and
      // the rest of the 20 must be dark.
      const uint32_t depth = kestrin_enhanced_edge_wave(2, 0, 1, static_cast<int32_t>(a));
      ASSERT_LE(depth, 5u);
      for (uint32_t i = 0; i < 20; ++i) {
        uint32_t light = 0;
        if (edge_veil <= 255) {
          // At row 0 the depth is 1: column 0 shows the full picture, columns 1 to 3 get 169/256,
          // 4 to 6 get 102/256, and from 7 on it is dark.
          const int32_t d = static_cast<int32_t>(i) - static_cast<int32_t>(depth);
          light = d < 0 ? q : d <= 2 ? q * 169 / 256 : d <= 5 ? q * 102 >> 8 : 0;
        }
        const uint32_t expected = light ? blend(0xFF40C020, black, 256 - light) : black;
        ASSERT_EQ(w.at(160 + i, a), expected) << "row " << a << " column " << i;
      }
      ASSERT_EQ(w.at(159, a), 0xFF808080u);
    }
  }
  // The loop takes its depths from the function under test, so these fixed values pin the wave
  // itself.
  EXPECT_EQ(kestrin_enhanced_edge_wave(2, 0, 1, 0), 1u);
  EXPECT_EQ(kestrin_enhanced_edge_wave(2, 0, 1, 5), 4u);
}

// Below a lit room the upper rows follow the horizontal wave of the shared line; lower rows are dark.
TEST(Compositor, RaggedEdgeOfADarkRoomBelowALitRoom) {
  World w(320, 144);
  const auto lit = solid(0xFF808080);
  const auto dark_room = solid(0xFF40C020);
  w.areas = {{0, 128, dark_room.data(), 0, 0, 1, 256, 0}, {0, 0, lit.data(), 0, 0, 1, 0, 0}};
  // This camera puts the dark room's corner, world (0, 128), at column 80 of band row 28.
  w.c.camera_x = -80;
  w.c.camera_y = 100;
  w.c.edge = 1;
  w.c.group = 5;
  w.compose();
  for (uint32_t a = 0; a < 40; ++a) {
    for (uint32_t i = 0; i < 160; ++i) {
      const int32_t d = static_cast<int32_t>(a) -
                        static_cast<int32_t>(kestrin_enhanced_edge_wave(5, 128, 0, static_cast<int32_t>(i)));
      // The greatest depth, 5, plus 6 fading rows reaches row 10, so the cut at a > 10 agrees with
      // the steps after it.
      const uint32_t light = a > 10 ? 0 : d < 0 ? 256 : d <= 2 ? 169 : d <= 5 ? 102 : 0;
      const uint32_t expected = light ? blend(0xFF40C020, black, 256 - light) : black;
      ASSERT_EQ(w.at(80 + i, 28 + a), expected) << "row " << a << " column " << i;
    }
  }
}

// Positions -1 and 0 lie on either side of a segment border only if the division rounds down;
// rounding towards zero would put both in segment 0.
TEST(Compositor, EdgeWaveRunsThroughZeroWithFloorSegments) {
  struct Case {
    int32_t group, line;
    uint32_t vertical;
    int32_t position;
    uint32_t depth;
  };
  // Worked out independently from the hash, the smoothing table and floor division.
  const Case cases[] = {{0, 0, 0, -1, 1},   {0, 0, 0, 0, 0},   {3, -128, 1, -1, 3},
                        {3, -128, 1, 0, 3}, {7, 5, 0, -13, 2}, {1, 1000, 1, 123457, 4}};
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_enhanced_edge_wave(c.group, c.line, c.vertical, c.position), c.depth)
        << c.group << " " << c.line << " " << c.vertical << " " << c.position;
  }
  // Extremes wrap without fault.
  EXPECT_LE(kestrin_enhanced_edge_wave(INT32_MIN, INT32_MIN, 1, INT32_MIN), 5u);
  EXPECT_LE(kestrin_enhanced_edge_wave(INT32_MAX, INT32_MAX, 0, INT32_MAX), 5u);
}

// Combines negative positions, veils above 256, a large 15-bit picture, line offsets and a shown
// band smaller than the output. It checks bounds and completeness, not exact colours.
TEST(Compositor, NegativeCameraAndScreenPositionsWithEdgesAndOffsets) {
  World w(480, 270);
  const auto lit = solid(0xFF808080);
  const auto dark_room = solid(0xFF40C020);
  const auto large = solid(0x1234, 240, 176);
  w.areas = {{-480, -384, dark_room.data(), 0, 0, 1, 256, 0},
             {-320, -384, lit.data(), 0, 0, 1, 40, 0},
             {-640, -384, dark_room.data(), 0, 0, 1, 300, 10},
             {-480, -256, large.data(), 240, 176, 0, 200, 0},
             {-480, -512, nullptr, 0, 0, 1, 256, 0}};
  w.c.camera_x = -700;
  w.c.camera_y = -500;
  w.c.screen_x = -333;
  w.c.screen_y = -290;
  w.c.fade = -3;
  w.c.edge = 1;
  w.c.group = -9;
  w.c.shown_width = 400;
  w.c.shown_height = 200;
  std::vector<int16_t> dx(128), dy(128);
  for (int i = 0; i < 128; ++i) {
    dx[static_cast<size_t>(i)] = static_cast<int16_t>(i % 9 - 4);
    dy[static_cast<size_t>(i)] = static_cast<int16_t>(-(i % 5));
  }
  w.c.line_dx = dx.data();
  w.c.line_dy = dy.data();
  w.c.line_dx_base = -2;
  const uint32_t count = w.compose();
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, 400u * 200);
  EXPECT_EQ(w.at(0, 0), black) << "outside the shown band";
  // compose() fills the picture with 0x12345678 beforehand, so a pixel still holding it was not
  // drawn.
  for (uint32_t p : w.out) {
    ASSERT_NE(p, 0x12345678u);
  }
}

TEST(CompositorHud, SideFillsPlacementAndFold) {
  const auto core = core_picture();
  kestrin_enhanced_composition c{};
  c.width = 320;
  c.height = 144;
  c.border = 0xFF101010;
  // Entries 0 to 15 fill the left side of the bar's rows and 16 to 31 the right side. An entry of
  // 0 leaves the border colour, as rows 0 and 15 show.
  std::vector<uint32_t> fills(32, 0);
  fills[3] = 0xFFAA0000;
  fills[16 + 3] = 0xFF00AA00;
  c.bar_fills = fills.data();
  std::vector<uint32_t> out(320 * 16, 0x12345678);
  kestrin_enhanced_compose_hud(core.data(), &c, out.data());
  EXPECT_EQ(out[0], 0xFF101010u);
  EXPECT_EQ(out[3 * 320 + 79], 0xFFAA0000u);
  EXPECT_EQ(out[3 * 320 + 80], core[3 * 160]);
  EXPECT_EQ(out[3 * 320 + 239], core[3 * 160 + 159]);
  EXPECT_EQ(out[3 * 320 + 240], 0xFF00AA00u);
  EXPECT_EQ(out[15 * 320 + 319], 0xFF101010u);

  // Wide placement: items (80) to the right, money (24) beside them, hearts (56) to the margin.
  kestrin_enhanced_bar_placement p{80, 56, 0, 4, 4, 140, 236, 0, 0};
  // The core bar splits into items at columns 0 to 79, money at 80 to 103 and hearts at 104 to
  // 159. They land at 236, 140 and 4, which leaves a margin of 4 on both sides since 236 + 80 =
  // 316. The gap before the money takes the left fill and the one after it the right fill.
  c.bar_placement = &p;
  kestrin_enhanced_compose_hud(core.data(), &c, out.data());
  EXPECT_EQ(out[3 * 320 + 0], 0xFFAA0000u);
  EXPECT_EQ(out[3 * 320 + 4], core[3 * 160 + 104]);
  EXPECT_EQ(out[3 * 320 + 59], core[3 * 160 + 159]);
  EXPECT_EQ(out[3 * 320 + 60], 0xFFAA0000u);
  EXPECT_EQ(out[3 * 320 + 140], core[3 * 160 + 80]);
  EXPECT_EQ(out[3 * 320 + 163], core[3 * 160 + 103]);
  EXPECT_EQ(out[3 * 320 + 164], 0xFF00AA00u);
  EXPECT_EQ(out[3 * 320 + 236], core[3 * 160]);
  EXPECT_EQ(out[3 * 320 + 315], core[3 * 160 + 79]);
  EXPECT_EQ(out[3 * 320 + 316], 0xFF00AA00u);

  // Fold: rows 4..11 hold core row k - 4's hearts and, beside them, core row k + 4's.
  p.fold = 1;
  // The composition points at p, so the changed field takes effect without setting it again. Row 4
  // holds core rows 0 and 8 side by side, at columns 4 to 59 and 60 to 115; row 11 holds rows 7
  // and 15.
  kestrin_enhanced_compose_hud(core.data(), &c, out.data());
  EXPECT_EQ(out[3 * 320 + 4], 0xFFAA0000u) << "rows 0..3 get no hearts";
  EXPECT_EQ(out[4 * 320 + 4], core[0 * 160 + 104]);
  EXPECT_EQ(out[4 * 320 + 60], core[8 * 160 + 104]);
  EXPECT_EQ(out[11 * 320 + 115], core[15 * 160 + 159]);
  EXPECT_EQ(out[12 * 320 + 4], 0xFF101010u);
  // The world composition draws the same rows.
  std::vector<uint32_t> whole(320 * 144);
  kestrin_enhanced_compose(core.data(), &c, whole.data());
  // Only the first 16 rows of the whole picture are compared, since out holds no more.
  EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin()));
}

TEST(CompositorFarWords, CoveringFittedAndSmallScreens) {
  struct Case {
    uint32_t w, h, margin;
    const char *words;
  };
  const Case cases[] = {
      {1920, 1080, 0, "the far view at 480x270: it covers 100% of the 1920x1080 screen at 4x"},
      {1280, 960, 0, "the far view fitted to the 1280x960 screen: 426x320 at 3x, where 480x360 covers 56% of it at 2x"},
      {700, 400, 0,
       "the far view at 480x270: the 700x400 screen at 2x gives 350x200, under 400x224 or taller than wide"},
      {900, 500, 0, "the far view at 480x270: the 900x500 screen at 2x gives 450x250, not a size the view takes"},
      {1920, 1080, 120,
       "the far view at 480x270: the 1920x960 band the margin leaves on the 1920x1080 screen at 4x gives 480x240, "
       "not a size the view takes"},
      {1920, 1200, 120,
       "the far view at 480x270: it covers 100% of the 1920x1080 band the margin leaves on the 1920x1200 screen at 4x"},
      {1920, 1080, 1080, "the far view at 480x270: it covers 100% of the 1920x1080 screen at 4x"},
      {0, 0, 0, "the far view at 480x270: it covers 0% of the 0x0 screen at 0x"},
  };
  // The percentage compares areas: 480x360 at 2x is 960x720, or 691200 of 1228800 pixels, 56%. A
  // margin as tall as the screen gives the same words as none, and an empty screen gives 0% at 0x.
  for (const Case &c : cases) {
    char buffer[256];
    kestrin_enhanced_far_fitting_words(c.w, c.h, c.margin, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.words) << c.w << "x" << c.h << " margin " << c.margin;
  }
  // Twelve bytes hold eleven characters and the terminator; longer text is cut.
  char small[12];
  kestrin_enhanced_far_fitting_words(1920, 1080, 0, small, sizeof small);
  EXPECT_STREQ(small, "the far vie");
}

}  // namespace
}  // namespace compositor_test
