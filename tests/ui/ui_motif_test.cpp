/*
 * Rasterises the three motifs and a small SVG at chosen scales and horizontal spans, then reads
 * single bytes of the result to check size, background, line art and alignment. The helper motif()
 * wraps each call in a raster, which owns the pixels and frees them. Bad arguments must give no
 * picture and zero sizes.
 */
#include "ui/ui_motif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace ui_motif_test {
namespace {

// Width and height start at -1, so a zero after a refused call was written by that call.
struct raster {
  int ok = 0, width = -1, height = -1;
  std::unique_ptr<uint8_t, decltype(&std::free)> pixels{nullptr, &std::free};

  // Rows are packed without padding, four bytes a pixel; x and y are not checked against the size.
  const uint8_t *at(int x, int y) const { return pixels.get() + (static_cast<size_t>(y) * width + x) * 4; }
};

raster motif(int index, float scale, float x0, float x1) {
  raster r;
  uint8_t *pixels = nullptr;
  r.ok = kestrin_ui_motif_raster(index, scale, x0, x1, &pixels, &r.width, &r.height);
  r.pixels.reset(pixels);
  return r;
}

TEST(UiMotifTest, SizesAndBackgrounds) {
  struct size_case {
    float scale, x0, x1;
    int width, height;
  };
  // Sizes are the span and the 1080 units of height times the scale, to whole pixels: 0.37 x 1440
  // = 532.8 gives 533, and 0.37 x 1080 = 399.6 gives 400.
  for (const size_case &c : {size_case{0.5f, 0.0f, 2780.0f, 1390, 540}, size_case{0.37f, 800.0f, 2240.0f, 533, 400},
                             size_case{1.0f, -1000.0f, 2920.0f, 3920, 1080}})
    for (int m = 0; m < 3; ++m) {
      const raster r = motif(m, c.scale, c.x0, c.x1);
      ASSERT_EQ(r.ok, 1);
      EXPECT_EQ(r.width, c.width);
      EXPECT_EQ(r.height, c.height);
    }
  const uint8_t background[3][3] = {{0x09, 0x0e, 0x12}, {0x11, 0x0c, 0x08}, {0x0e, 0x09, 0x0f}};
  for (int m = 0; m < 3; ++m) {
    // The canvas's top-left corner holds no line art.
    const raster corner = motif(m, 1.0f, -1000.0f, -990.0f);
    ASSERT_EQ(corner.ok, 1);
    const uint8_t *p = corner.at(0, 0);
    EXPECT_EQ(p[0], background[m][0]) << m;
    EXPECT_EQ(p[1], background[m][1]) << m;
    EXPECT_EQ(p[2], background[m][2]) << m;
    EXPECT_EQ(p[3], 255) << m;
    // The line art shows on the scenes' part of the canvas.
    const raster scene = motif(m, 0.25f, 0.0f, 2780.0f);
    int drawn = 0;
    // Only the red byte is compared, so line art with the background's red would go uncounted.
    for (int y = 0; y < scene.height; ++y)
      for (int x = 0; x < scene.width; ++x) drawn += scene.at(x, y)[0] != background[m][0] ? 1 : 0;
    EXPECT_GT(drawn, 200) << m;
  }
}

// Ages' waves roll on to the right edge of everything a scene shows: a 4:3 page slides the motif 860 units left,
// so that its right edge shows SVG x 2240 + 860. Each of the three waves crosses the last 20 units.
TEST(UiMotifTest, AgesWavesReachTheRightEdgeOfASlid4To3Page) {
  const raster edge = motif(0, 1.0f, 3080.0f, 3100.0f);
  ASSERT_EQ(edge.ok, 1);
  int waves = 0;
  bool in_wave = false;
  // A wave counts once, at the step from an unlit row to a lit one, however many rows it is thick.
  // Two waves that touch within the strip would count as one.
  for (int y = 700; y < edge.height; ++y) {
    bool lit = false;
    for (int x = 0; x < edge.width; ++x) lit = lit || edge.at(x, y)[1] > 0x20;
    if (lit && !in_wave) ++waves;
    in_wave = lit;
  }
  EXPECT_EQ(waves, 3);
}

TEST(UiMotifTest, LeftEdgeLandsOnColumnZero) {
  const char *svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-1000 0 3920 1080\" width=\"3920\" height=\"1080\">"
      "<rect x=\"-3000\" y=\"0\" width=\"8000\" height=\"1080\" fill=\"#000000\"/>"
      "<rect x=\"800\" y=\"0\" width=\"10\" height=\"1080\" fill=\"#ffffff\"/></svg>";
  struct edge_case {
    float x0;
    int first_white, first_black_after;
  };
  // The white bar spans SVG x 800 to 810, so at scale 1 it starts at column 800 - x0: 0, 10 and
  // 1800. The black rectangle is wider than the viewBox, so columns beyond the canvas, as with x0
  // + 2000 = 2800 or more, can still be drawn.
  for (const edge_case &c : {edge_case{800.0f, 0, 10}, edge_case{790.0f, 10, 20}, edge_case{-1000.0f, 1800, 1810}}) {
    raster r;
    uint8_t *pixels = nullptr;
    r.ok = kestrin_ui_svg_raster(svg, 1.0f, c.x0, c.x0 + 2000.0f, &pixels, &r.width, &r.height);
    r.pixels.reset(pixels);
    ASSERT_EQ(r.ok, 1);
    // With the bar at column 0 there is no column before it to read.
    if (c.first_white > 0) {
      EXPECT_EQ(r.at(c.first_white - 1, 500)[0], 0) << c.x0;
    }
    EXPECT_EQ(r.at(c.first_white, 500)[0], 255) << c.x0;
    EXPECT_EQ(r.at(c.first_black_after - 1, 500)[0], 255) << c.x0;
    EXPECT_EQ(r.at(c.first_black_after, 500)[0], 0) << c.x0;
  }
}

TEST(UiMotifTest, Refusals) {
  struct refusal {
    int motif;
    float scale, x0, x1;
  };
  // In order: an index past either end, a scale of zero, below zero and not a number, an empty
  // span, a reversed one, and a scale that would make the picture 10^11 pixels wide.
  for (const refusal &c :
       {refusal{3, 1.0f, 0.0f, 100.0f}, refusal{-1, 1.0f, 0.0f, 100.0f}, refusal{0, 0.0f, 0.0f, 100.0f},
        refusal{0, -1.0f, 0.0f, 100.0f}, refusal{0, std::nanf(""), 0.0f, 100.0f}, refusal{0, 1.0f, 100.0f, 100.0f},
        refusal{0, 1.0f, 200.0f, 100.0f}, refusal{0, 1e9f, 0.0f, 100.0f}}) {
    const raster r = motif(c.motif, c.scale, c.x0, c.x1);
    EXPECT_EQ(r.ok, 0) << c.motif << " " << c.scale << " " << c.x0 << " " << c.x1;
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
  }
}

}  // namespace
}  // namespace ui_motif_test
