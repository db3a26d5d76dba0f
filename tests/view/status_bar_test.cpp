/*
 * Checks how the status bar is recognised, read pixel by pixel and extended sideways. BarScene
 * supplies tiles, attributes and a rendered picture. The tests first pick a layout from the cells
 * alone, then confirm it against the picture, then derive fill colours from the bar's edge pixels,
 * and last check the pixel lookup that returns a palette index plus one. Cells and picture can
 * disagree, as when a menu covers the bar, so a test must render again after changing the scene.
 */
#include "view/status_bar.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "render/ppu.h"
#include "render/ppu_scene.h"
#include "view/bar_scene.h"
#include "view/compositor.h"

namespace status_bar_test {
namespace {

using kestrin::test::bar_colour;
using kestrin::test::BarScene;

// Each sign() call stamps one layout's cells over the earlier ones. With several layouts matching,
// the lowest number wins, and once layout 1 is broken the answer is 3, so layout 2's cells no
// longer match by then either.
TEST(StatusBar, LayoutBySignatureInOrder) {
  BarScene bar(1);
  EXPECT_EQ(kestrin_enhanced_bar_layout(&bar.source), 0);
  bar.sign(2);
  EXPECT_EQ(kestrin_enhanced_bar_layout(&bar.source), 2);
  bar.sign(3);
  EXPECT_EQ(kestrin_enhanced_bar_layout(&bar.source), 2) << "2 before 3";
  bar.sign(1);
  EXPECT_EQ(kestrin_enhanced_bar_layout(&bar.source), 1);
  bar.attributes[9] ^= 0x20;  // (0, 9) of layout 1 no longer matches; layout 3 does
  EXPECT_EQ(kestrin_enhanced_bar_layout(&bar.source), 3);
}

TEST(StatusBar, LayoutShownOnTheRenderedPictureAndNotUnderAMenu) {
  for (int layout = 1; layout <= 3; ++layout) {
    SCOPED_TRACE(layout);
    BarScene bar(static_cast<uint32_t>(10 + layout));
    bar.sign(layout);
    bar.render();
    EXPECT_EQ(kestrin_enhanced_bar_layout_shown(&bar.source, layout, bar_colour, nullptr, bar.picture.data()), 1);
    // The expression layout % 3 + 1 gives another valid layout (1 to 2, 2 to 3, 3 to 1), so the
    // refusal comes from the mismatch and not from the range, which 0 and 4 test.
    EXPECT_EQ(kestrin_enhanced_bar_layout_shown(&bar.source, layout % 3 + 1, bar_colour, nullptr, bar.picture.data()),
              0);
    EXPECT_EQ(kestrin_enhanced_bar_layout_shown(&bar.source, 0, bar_colour, nullptr, bar.picture.data()), 0);
    EXPECT_EQ(kestrin_enhanced_bar_layout_shown(&bar.source, 4, bar_colour, nullptr, bar.picture.data()), 0);
    EXPECT_EQ(kestrin_enhanced_bar_layout_shown(&bar.source, layout, bar_colour, nullptr, nullptr), 0);
    // A menu in the window over the whole screen.
    bar.scene.lines({0x92 | 0x20 | 0x40, 0, 0, 0, 7});
    bar.render();
    EXPECT_EQ(kestrin_enhanced_bar_layout(&bar.source), layout);
    EXPECT_EQ(kestrin_enhanced_bar_layout_shown(&bar.source, layout, bar_colour, nullptr, bar.picture.data()), 0);
  }
}

TEST(StatusBar, SideFillsFollowTheBarsOwnEdgePixels) {
  BarScene bar(20);
  bar.scene.solid_tile(0, 0x40 * 16, 1);
  bar.scene.object(0, 16 + 3, 8, 0x40, 2);  // an object's pixel at (0, 3)..(7, 10)
  bar.render();
  std::fill(bar.picture.begin() + 12 * 160, bar.picture.begin() + 13 * 160, 0xFF123456u);  // line 12: one colour
  uint32_t fills[32];
  std::fill(std::begin(fills), std::end(fills), 0xDEADBEEF);
  const uint32_t count = kestrin_enhanced_hud_fill(&bar.source, bar_colour, nullptr, bar.picture.data(), fills);
  uint32_t expected_count = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    const bool object_line = k >= 3 && k <= 10;
    const uint32_t left = k == 12 ? 0xFF123456u : object_line ? 0u : bar.picture[k * 160];
    EXPECT_EQ(fills[k], left) << k;
    // The second half of the array holds the right edge, taken from column 159.
    EXPECT_EQ(fills[16 + k], bar.picture[k * 160 + 159]) << k;
    expected_count += (left != 0) + (fills[16 + k] != 0);
  }
  EXPECT_EQ(count, expected_count);
  // Without a colour function the bar's colours convert as c x 255 / 31.
  std::vector<uint32_t> picture(160 * 144);
  for (size_t i = 0; i < picture.size(); ++i) {
    picture[i] = 0xFF000000u | static_cast<uint32_t>(i % 160);
  }
  picture[2 * 160] = kestrin_enhanced_faded_pixel(nullptr, kestrin_enhanced_bar_pixel(&bar.source, 0, 2, nullptr), 0);
  EXPECT_EQ(kestrin_enhanced_hud_fill(&bar.source, nullptr, nullptr, picture.data(), fills), 1u);
  EXPECT_EQ(fills[2], picture[2 * 160]);
}

TEST(StatusBar, TilePixelsAddressingBanksAndBounds) {
  BarScene bar(30);
  bar.source.lcdc = 0x81;  // signed tile numbers, priority on
  bar.scene.solid_tile(0, 0x0800, 2);
  bar.scene.solid_tile(1, 0x1000 + 0x10 * 16, 3);
  int number = -1;
  // The result is palette x 4 + colour + 1. Palette 1 with colour 2 gives 7, which leaves 0 free
  // to mean no pixel.
  EXPECT_EQ(kestrin_enhanced_bar_tile_pixel(&bar.source, 0x80, 0x01, 3, 5, &number), 4 + 2 + 1);
  EXPECT_EQ(number, 2);
  // Attribute bit 3 selects bank 1, and number 0x10 is found at 0x1000 + 0x100. Coordinates 9 and
  // 12 exceed a tile's 8 pixels and still read from it.
  EXPECT_EQ(kestrin_enhanced_bar_tile_pixel(&bar.source, 0x10, 0x08 | 0x07, 9, 12, &number), 28 + 3 + 1);
  EXPECT_EQ(number, 3);
  // A bar pixel hides objects with the priority bit on and colour not 0.
  bar.tiles[33] = 0x80;
  bar.attributes[33] = 0x80;
  int hides = -1;
  // Pixel (12, 9) lies in column 1 of row 1, which is cell 1 x 32 + 1 = 33.
  EXPECT_EQ(kestrin_enhanced_bar_pixel(&bar.source, 8 + 4, 8 + 1, &hides), 2 + 1);
  EXPECT_EQ(hides, 1);
  // With LCDC bit 0 clear, the cell's priority bit no longer hides objects.
  bar.source.lcdc = 0x80;
  kestrin_enhanced_bar_pixel(&bar.source, 8 + 4, 8 + 1, &hides);
  EXPECT_EQ(hides, 0);
  for (auto [x, y] : {std::pair{-1, 0}, {256, 0}, {0, -1}, {0, 16}, {INT32_MIN, INT32_MAX}}) {
    // Presetting -1 proves that an outside pixel still writes 0 to the flag.
    hides = -1;
    EXPECT_EQ(kestrin_enhanced_bar_pixel(&bar.source, x, y, &hides), 0) << x << "," << y;
    EXPECT_EQ(hides, 0);
  }
  EXPECT_EQ(kestrin_enhanced_bar_pixel(&bar.source, 255, 15, nullptr),
            kestrin_enhanced_bar_tile_pixel(&bar.source, bar.tiles[63], bar.attributes[63], 7, 7, nullptr));
}

}  // namespace
}  // namespace status_bar_test
