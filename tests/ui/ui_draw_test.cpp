#include "ui/ui_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/ui_layout.h"
#include "platform/sdl_test_kit.h"
#include "support/ui_canvas.h"
#include "support/allocation_count.h"
#include "support/malloc_count.h"

namespace ui_draw_test {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
using ui_test::canvas;
using ui_test::kClear;
using ui_test::kSceneFill;

const kestrin_ui_style kBody = {1, 24.0f, 0.0f, 0};

TEST(UiDrawTest, Colours) {
  EXPECT_EQ(kestrin_ui_rgb(0x123456), 0xFF563412u);
  struct alpha_case {
    float opacity;
    uint32_t alpha;
  };
  for (const alpha_case &c : {alpha_case{0.5f, 128}, alpha_case{1.0f, 255}, alpha_case{2.0f, 255}, alpha_case{-1.0f, 0},
                              alpha_case{0.2f, 51}, alpha_case{NAN, 0}})
    EXPECT_EQ(kestrin_ui_rgba(0x123456, c.opacity), 0x563412u | c.alpha << 24) << c.opacity;
  EXPECT_EQ(kestrin_ui_fade(0x80563412u, 0.5f), 0x40563412u);
  EXPECT_EQ(kestrin_ui_fade(0x80563412u, 3.0f), 0x80563412u);
  EXPECT_EQ(kestrin_ui_fade(0x80563412u, -3.0f), 0x00563412u);
  // Mixing rounds each byte and extrapolates past t = 1 (each byte stops at 255 or 0).
  EXPECT_EQ(kestrin_ui_mix(0xFF000000u, 0xFF0000FFu, 0.5f), 0xFF000080u);
  EXPECT_EQ(kestrin_ui_mix(0x00102030u, 0x80203040u, 0.25f), 0x20142434u);
  EXPECT_EQ(kestrin_ui_mix(0xFF0A0A0Au, 0xFF141414u, 2.0f), 0xFF1E1E1Eu);
  EXPECT_EQ(kestrin_ui_mix(0xFF0A0A0Au, 0xFF141414u, -2.0f), 0xFF000000u);
  EXPECT_EQ(kestrin_ui_mix(0xFFF0F0F0u, 0xFFFFFFFFu, 3.0f), 0xFFFFFFFFu);
}

TEST(UiDrawTest, PlacementFitsTheSceneIntoTheOutputOrBand) {
  struct place_case {
    int design, width, height, band_y, band_height;
    float scale, origin_x, origin_y;
  };
  const place_case cases[] = {
      {0, 1920, 1080, 0, 0, 1.0f, 0.0f, 0.0f},
      {1, 1440, 1080, 0, 0, 1.0f, 0.0f, 0.0f},
      {0, 1280, 1024, 0, 0, 2.0f / 3.0f, 0.0f, 152.0f},
      {1, 1280, 1024, 0, 0, 8.0f / 9.0f, 0.0f, 32.0f},
      {0, 1440, 1080, 0, 0, 0.75f, 0.0f, 135.0f},
      {1, 1920, 1080, 0, 0, 1.0f, 240.0f, 0.0f},
      {0, 800, 600, 0, 0, 800.0f / 1920.0f, 0.0f, 75.0f},
      {1, 800, 600, 0, 0, 600.0f / 1080.0f, 0.0f, 0.0f},
      {0, 1920, 1200, 60, 1080, 1.0f, 0.0f, 60.0f},
      {0, 1280, 1024, 100, 800, 2.0f / 3.0f, 0.0f, 140.0f},
      {1, 800, 600, 50, 500, 500.0f / 1080.0f, 66.6667f, 50.0f},
  };
  canvas c(8, 8);
  REQUIRE_CANVAS(c);
  for (const place_case &p : cases) {
    kestrin_ui_draw_layout(c.draw, p.design);
    kestrin_ui_draw_band(c.draw, p.band_y, p.band_height);
    int by = -1, bh = -1;
    kestrin_ui_draw_band_of(c.draw, p.height, &by, &bh);
    EXPECT_EQ(by, p.band_height > 0 ? p.band_y : 0);
    EXPECT_EQ(bh, p.band_height > 0 ? p.band_height : p.height);
    EXPECT_EQ(kestrin_ui_draw_begin(c.draw, p.width, p.height, 0.0), 1);
    const std::string label = std::to_string(p.width) + "x" + std::to_string(p.height) + " design " +
                              std::to_string(p.design) + " band " + std::to_string(p.band_height);
    EXPECT_NEAR(c.draw->scale, p.scale, 1e-5) << label;
    EXPECT_NEAR(c.draw->origin_x, p.origin_x, 1e-3) << label;
    EXPECT_NEAR(c.draw->origin_y, p.origin_y, 1e-3) << label;
    EXPECT_EQ(kestrin_ui_draw_overflows(c.draw), 0) << label;
    // The scene point under an output pixel, and back.
    float x = 0.0f, y = 0.0f;
    kestrin_ui_draw_to_scene(c.draw, p.origin_x + 300.0f * p.scale, p.origin_y + 700.0f * p.scale, &x, &y);
    EXPECT_NEAR(x, 300.0f, 1e-2) << label;
    EXPECT_NEAR(y, 700.0f, 1e-2) << label;
    kestrin_ui_draw_to_scene_anchored(c.draw, p.origin_x, p.origin_y, 0.0f, 1.0f, &x, &y);
    EXPECT_NEAR(x, 0.0f, 1e-3) << label;
    EXPECT_NEAR(y, 0.0f, 1e-3) << label;
    kestrin_ui_draw_end(c.draw);
  }
}

TEST(UiDrawTest, BeginOverOverflowsClipsToTheBandAndAnchors) {
  canvas c(800, 600);
  REQUIRE_CANVAS(c);
  c.begin();
  // A minimum scale below the fitting one: the centred scene, clipped to it.
  kestrin_ui_draw_begin_over(c.draw, 800, 600, 0.3f, 0.0);
  EXPECT_EQ(kestrin_ui_draw_overflows(c.draw), 0);
  EXPECT_FLOAT_EQ(kestrin_ui_draw_anchor_shift(c.draw, 0.0f, 1.0f), 0.0f);
  kestrin_ui_draw_anchor(c.draw, 1.0f, 1.0f);
  EXPECT_NEAR(c.draw->origin_y, 75.0f, 1e-3);
  kestrin_ui_fill_rect(c.draw, -200.0f, -200.0f, 3000.0f, 3000.0f, kWhite);
  EXPECT_EQ(c.at(400, 10), kClear);
  EXPECT_EQ(c.at(400, 300), kWhite);
  kestrin_ui_draw_end(c.draw);

  // Above it, with a band: the scene overflows and draws anywhere in the band.
  c.begin();
  kestrin_ui_draw_band(c.draw, 50, 500);
  ASSERT_EQ(kestrin_ui_draw_begin_over(c.draw, 800, 600, 0.5f, 0.0), 1);
  EXPECT_EQ(kestrin_ui_draw_overflows(c.draw), 1);
  EXPECT_FLOAT_EQ(c.draw->scale, 0.5f);
  EXPECT_NEAR(c.draw->origin_x, -80.0f, 1e-3);
  EXPECT_NEAR(c.draw->origin_y, 50.0f - 20.0f, 1e-3);
  EXPECT_NEAR(kestrin_ui_draw_anchor_shift(c.draw, 0.0f, 1.0f), -320.0f, 1e-3);
  EXPECT_NEAR(kestrin_ui_draw_anchor_shift(c.draw, 1.0f, 0.5f), 160.0f, 1e-3);
  float x = 0.0f, y = 0.0f;
  kestrin_ui_draw_to_scene_anchored(c.draw, 0.0f, 50.0f, 1.0f, 1.0f, &x, &y);
  EXPECT_NEAR(x, 320.0f, 1e-3);
  EXPECT_NEAR(y, 80.0f, 1e-3);
  kestrin_ui_draw_anchor(c.draw, 1.0f, 1.0f);
  EXPECT_NEAR(c.draw->origin_x, -160.0f, 1e-3);
  EXPECT_NEAR(c.draw->origin_y, 10.0f, 1e-3);
  kestrin_ui_draw_to_scene(c.draw, 0.0f, 50.0f, &x, &y);
  EXPECT_NEAR(x, 320.0f, 1e-3);
  EXPECT_NEAR(y, 80.0f, 1e-3);
  kestrin_ui_draw_anchor(c.draw, 0.0f, 0.0f);
  EXPECT_NEAR(c.draw->origin_x, 0.0f, 1e-3);
  EXPECT_NEAR(c.draw->origin_y, 50.0f, 1e-3);
  kestrin_ui_fill_rect(c.draw, -200.0f, -200.0f, 3000.0f, 3000.0f, kWhite);
  EXPECT_EQ(c.at(400, 40), kClear) << "above the band";
  EXPECT_EQ(c.at(2, 60), kWhite);
  EXPECT_EQ(c.at(797, 548), kWhite);
  EXPECT_EQ(c.at(400, 560), kClear) << "below the band";
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, BeginClearsAndFillsTheScene) {
  canvas c(200, 200);
  REQUIRE_CANVAS(c);
  SDL_FillSurfaceRect(c.surface, nullptr, 0xFF336699u);
  const std::vector<uint32_t> before = c.pixels();
  // A zero-sized output draws nothing, and nothing is placed to draw with.
  EXPECT_EQ(kestrin_ui_draw_begin(c.draw, 0, 0, 0.0), 1);
  EXPECT_EQ(kestrin_ui_draw_begin(c.draw, 200, 0, 0.0), 1);
  kestrin_ui_fill_rect(c.draw, 0.0f, 0.0f, 1920.0f, 1080.0f, kWhite);
  kestrin_ui_draw_text(c.draw, &kBody, 10.0f, 100.0f, "Kestrin", kWhite);
  kestrin_ui_draw_end(c.draw);
  EXPECT_EQ(c.pixels(), before);

  c.begin();
  // 16:9 at 200 wide: 112.5 pixels high, centred from 43.75.
  EXPECT_EQ(c.at(0, 0), kClear);
  EXPECT_EQ(c.at(199, 43), kClear);
  EXPECT_EQ(c.at(0, 44), kSceneFill);
  EXPECT_EQ(c.at(100, 100), kSceneFill);
  EXPECT_EQ(c.at(199, 156), kSceneFill);
  EXPECT_EQ(c.at(100, 157), kClear);
  // Drawing is clipped to the scene.
  kestrin_ui_fill_rect(c.draw, -500.0f, -500.0f, 3000.0f, 3000.0f, kWhite);
  EXPECT_EQ(c.at(100, 20), kClear);
  EXPECT_EQ(c.at(100, 100), kWhite);
  kestrin_ui_draw_end(c.draw);
}

float loop_area(const SDL_FPoint *p, int n) {
  float area = 0.0f;
  for (int i = 0; i < n; ++i) area += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
  return area;
}

TEST(UiDrawTest, RoundedOutline) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  c.begin();
  SDL_FPoint loop[kestrin_ui_loop_points];
  // A radius beyond half the box is limited to half the smaller side.
  kestrin_ui_round_rect_loop(c.draw, 100.0f, 200.0f, 100.0f, 40.0f, 50.0f, 0.0f, loop);
  EXPECT_GT(loop_area(loop, kestrin_ui_loop_points), 0.0f) << "clockwise on screen";
  EXPECT_NEAR(loop[0].x, 180.0f, 1e-3);  // the highest point of the upper-right arc, radius 20
  EXPECT_NEAR(loop[0].y, 200.0f, 1e-3);
  EXPECT_NEAR(loop[7].x, 200.0f, 1e-3);
  EXPECT_NEAR(loop[7].y, 220.0f, 1e-3);
  float left = 1e9f, right = -1e9f, upper = 1e9f, lower = -1e9f;
  for (const SDL_FPoint &p : loop) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    upper = std::min(upper, p.y), lower = std::max(lower, p.y);
  }
  EXPECT_NEAR(left, 100.0f, 1e-3);
  EXPECT_NEAR(right, 200.0f, 1e-3);
  EXPECT_NEAR(upper, 200.0f, 1e-3);
  EXPECT_NEAR(lower, 240.0f, 1e-3);
  // Half a pixel inward, radius 0: each corner's arc points coincide, the sides' at thirteenths.
  kestrin_ui_round_rect_loop(c.draw, 10.0f, 10.0f, 26.0f, 13.0f, 0.0f, -0.5f, loop);
  EXPECT_GT(loop_area(loop, kestrin_ui_loop_points), 0.0f);
  for (int j = 0; j < 8; ++j) {
    EXPECT_NEAR(loop[j].x, 35.5f, 1e-3);
    EXPECT_NEAR(loop[j].y, 10.5f, 1e-3);
    EXPECT_NEAR(loop[60 + j].x, 10.5f, 1e-3);
    EXPECT_NEAR(loop[60 + j].y, 10.5f, 1e-3);
  }
  EXPECT_NEAR(loop[8].x, 35.5f, 1e-3);
  EXPECT_NEAR(loop[8].y, 10.5f + 12.0f / 13.0f, 1e-3);
  EXPECT_NEAR(loop[79].x, 10.5f + 25.0f * 12.0f / 13.0f, 1e-3);
  // Half a pixel outward the radius grows by half a pixel.
  kestrin_ui_round_rect_loop(c.draw, 10.0f, 10.0f, 26.0f, 13.0f, 0.0f, 0.5f, loop);
  EXPECT_NEAR(loop[0].x, 36.0f, 1e-3);
  EXPECT_NEAR(loop[0].y, 9.5f, 1e-3);
  EXPECT_NEAR(loop[7].x, 36.5f, 1e-3);
  EXPECT_NEAR(loop[7].y, 10.0f, 1e-3);
  // A negative width collapses to a vertical line at the middle.
  kestrin_ui_round_rect_loop(c.draw, 100.0f, 100.0f, -20.0f, 50.0f, 4.0f, 0.0f, loop);
  for (const SDL_FPoint &p : loop) EXPECT_NEAR(p.x, 90.0f, 1e-3);
}

TEST(UiDrawTest, GeometryCounts) {
  canvas c(480, 270);
  REQUIRE_CANVAS(c);
  c.begin();
  const uint64_t calls = c.draw->counts.geometry_calls;
  kestrin_ui_fill_round_rect(c.draw, 100.0f, 100.0f, 200.0f, 100.0f, 16.0f, kWhite);
  EXPECT_EQ(c.draw->counts.last_vertices, 240);
  EXPECT_EQ(c.draw->counts.last_indices, 714);
  kestrin_ui_stroke_round_rect(c.draw, 100.0f, 100.0f, 200.0f, 100.0f, 16.0f, 6.0f, kWhite);
  EXPECT_EQ(c.draw->counts.last_vertices, 480);
  EXPECT_EQ(c.draw->counts.last_indices, 1440);
  kestrin_ui_stroke_round_rect(c.draw, 100.0f, 100.0f, 200.0f, 100.0f, 16.0f, 0.5f, kWhite);
  EXPECT_EQ(c.draw->counts.last_vertices, 480);
  EXPECT_EQ(c.draw->counts.last_indices, 1440);
  EXPECT_EQ(c.draw->counts.geometry_calls, calls + 3);
  for (int n : {3, 5, 16}) {
    float points[16][2];
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * i / n;
      points[i][0] = static_cast<float>(900.0 + 300.0 * std::cos(a));
      points[i][1] = static_cast<float>(500.0 + 300.0 * std::sin(a));
    }
    kestrin_ui_fill_polygon(c.draw, points, n, kWhite);
    EXPECT_EQ(c.draw->counts.last_vertices, 3 * n) << n;
    EXPECT_EQ(c.draw->counts.last_indices, 3 * (n - 2) + 6 * n) << n;
  }
  std::vector<float> rects(300 * 4);
  for (int i = 0; i < 300; ++i) {
    rects[i * 4] = static_cast<float>(i % 30) * 60.0f;
    rects[i * 4 + 1] = static_cast<float>(i / 30) * 100.0f;
    rects[i * 4 + 2] = rects[i * 4 + 3] = 30.0f;
  }
  const uint64_t before_rects = c.draw->counts.geometry_calls;
  kestrin_ui_fill_rects(c.draw, reinterpret_cast<const float(*)[4]>(rects.data()), 300, kWhite);
  EXPECT_EQ(c.draw->counts.geometry_calls, before_rects + 3);
  EXPECT_EQ(c.draw->counts.last_vertices, 44 * 4);
  kestrin_ui_fill_rects(c.draw, reinterpret_cast<const float(*)[4]>(rects.data()), 0, kWhite);
  EXPECT_EQ(c.draw->counts.geometry_calls, before_rects + 3);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, Builders) {
  int indices[64];
  EXPECT_EQ(kestrin_ui_fan(4, 5, indices), 9);
  const int fan[9] = {4, 5, 6, 4, 6, 7, 4, 7, 8};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(indices[i], fan[i]);
  const SDL_FPoint inner[3] = {{0, 0}, {1, 0}, {1, 1}}, outer[3] = {{-1, -1}, {2, -1}, {2, 2}};
  SDL_Vertex vertices[16];
  EXPECT_EQ(kestrin_ui_band(inner, {1, 1, 1, 1}, outer, {1, 1, 1, 0}, 3, vertices, 2, indices), 18);
  EXPECT_EQ(vertices[2].position.x, 0.0f);
  EXPECT_EQ(vertices[3].position.x, -1.0f);
  EXPECT_EQ(vertices[3].color.a, 0.0f);
  EXPECT_EQ(vertices[7].position.y, 2.0f);
  const int last[6] = {6, 7, 2, 2, 7, 3};  // the ring closes on its first pair
  for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[12 + i], last[i]);
  // A square's rings lie half a pixel inside and outside, whichever way it winds.
  const SDL_FPoint clockwise[4] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const SDL_FPoint counter[4] = {{10, 10}, {10, 20}, {20, 20}, {20, 10}};
  for (const SDL_FPoint *square : {clockwise, counter}) {
    SDL_FPoint in[4], out[4];
    kestrin_ui_polygon_rings(square, 4, in, out);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(std::fabs(in[i].x - 15.0f), 4.5f, 1e-4);
      EXPECT_NEAR(std::fabs(in[i].y - 15.0f), 4.5f, 1e-4);
      EXPECT_NEAR(std::fabs(out[i].x - 15.0f), 5.5f, 1e-4);
      EXPECT_NEAR(std::fabs(out[i].y - 15.0f), 5.5f, 1e-4);
    }
  }
}

TEST(UiDrawTest, CutIsAStripFromTheHighestPointWhereTheFanTurnsTheLoopsWay) {
  // A convex octagon whose highest point is its last: the whole fan is one run, cut into a strip from point 7
  // down: 0 (ahead), 6 (behind), 1 (ahead on the tie), ..., 4; its even triangles, then its odd ones.
  const SDL_FPoint octagon[8] = {{10, 2}, {12, 6}, {12, 10}, {10, 14}, {6, 14}, {4, 10}, {4, 6}, {6, 1}};
  int indices[3 * (kestrin_ui_loop_points - 2)];
  ASSERT_EQ(kestrin_ui_cut(octagon, 10, 8, indices), 18);
  const int strip[18] = {17, 10, 11, 16, 11, 12, 15, 12, 13, 16, 17, 11, 15, 16, 12, 15, 13, 14};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(indices[i], strip[i]) << i;
  for (int t = 0; t + 1 < 6; ++t) {  // no two triangles in a row share two points
    int shared = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) shared += indices[3 * t + a] == indices[3 * (t + 1) + b] ? 1 : 0;
    EXPECT_LE(shared, 1) << t;
  }
  // Point 1 stepped in: the fan's first triangle turns back and stays; the rest, 0 and 2 to 7, is the strip.
  SDL_FPoint dented[8];
  std::copy(octagon, octagon + 8, dented);
  dented[1] = {11.9f, 7.0f};  // (11, 7) in pixels
  ASSERT_EQ(kestrin_ui_cut(dented, 0, 8, indices), 18);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], 1);
  EXPECT_EQ(indices[2], 2);
  for (int i = 3; i < 18; ++i) EXPECT_NE(indices[i], 1) << i;
  // Too few points for a strip, and counts out of range.
  int fan[3 * 4];
  ASSERT_EQ(kestrin_ui_cut(octagon, 3, 6, indices), 12);
  kestrin_ui_fan(3, 6, fan);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[i], fan[i]) << i;
  EXPECT_EQ(kestrin_ui_cut(octagon, 0, 2, indices), 0);
  EXPECT_EQ(kestrin_ui_cut(octagon, 0, kestrin_ui_loop_points + 1, indices), 0);
}

// A round box filled as the fan of its loop, through the same builders.
void fanned_round_rect(kestrin_ui_draw *draw, float x, float y, float w, float h, float radius, uint32_t colour) {
  SDL_FPoint inner[kestrin_ui_loop_points], outer[kestrin_ui_loop_points];
  kestrin_ui_round_rect_loop(draw, x, y, w, h, radius, -0.5f, inner);
  kestrin_ui_round_rect_loop(draw, x, y, w, h, radius, 0.5f, outer);
  const auto channel = [&](int shift) { return static_cast<float>(colour >> shift & 0xFF) / 255.0f; };
  const SDL_FColor full = {channel(0), channel(8), channel(16), channel(24)};
  const SDL_FColor clear = {full.r, full.g, full.b, 0.0f};
  SDL_Vertex vertices[3 * kestrin_ui_loop_points];
  int indices[3 * (kestrin_ui_loop_points - 2) + 6 * kestrin_ui_loop_points];
  for (int i = 0; i < kestrin_ui_loop_points; ++i) vertices[i] = {inner[i], full, {0.0f, 0.0f}};
  int n = kestrin_ui_fan(0, kestrin_ui_loop_points, indices);
  n += kestrin_ui_band(inner, full, outer, clear, kestrin_ui_loop_points, vertices, kestrin_ui_loop_points,
                       indices + n);
  SDL_RenderGeometry(draw->renderer, nullptr, vertices, 3 * kestrin_ui_loop_points, indices, n);
}

TEST(UiDrawTest, RoundBoxesFillTheFansPixels) {
  // Boxes of every size, radius and opacity, overlapping, at three scales, drawn as the context draws them and as
  // fans of the same loops: the same pixels.
  for (const int width : {640, 1920, 2560}) {
    canvas drawn(width, width * 9 / 16), fanned(width, width * 9 / 16);
    REQUIRE_CANVAS(drawn);
    REQUIRE_CANVAS(fanned);
    drawn.begin();
    fanned.begin();
    int cut = 0;  // boxes whose inside was not cut as the fan
    uint32_t seed = 12345u + static_cast<uint32_t>(width);
    const auto next = [&seed](float range) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f * range;
    };
    constexpr int kBoxes = 400;
    for (int i = 0; i < kBoxes; ++i) {
      const float x = next(1900.0f) - 20.0f, y = next(1060.0f) - 20.0f;
      const float w = i % 4 == 0 ? next(12.0f) : next(700.0f), h = i % 3 == 0 ? next(10.0f) : next(300.0f);
      const float radius = i % 5 == 0 ? 0.0f : next(40.0f);
      const uint32_t alpha = i % 7 == 0 ? 255u : static_cast<uint32_t>(next(255.0f)) + 1u;
      const uint32_t colour = alpha << 24 | (static_cast<uint32_t>(next(16777215.0f)) & 0xFFFFFFu);
      kestrin_ui_fill_round_rect(drawn.draw, x, y, w, h, radius, colour);
      fanned_round_rect(fanned.draw, x, y, w, h, radius, colour);
      SDL_FPoint loop[kestrin_ui_loop_points];
      kestrin_ui_round_rect_loop(drawn.draw, x, y, w, h, radius, -0.5f, loop);
      int as_cut[3 * (kestrin_ui_loop_points - 2)], as_fan[3 * (kestrin_ui_loop_points - 2)];
      kestrin_ui_cut(loop, 0, kestrin_ui_loop_points, as_cut);
      kestrin_ui_fan(0, kestrin_ui_loop_points, as_fan);
      cut += std::equal(as_cut, as_cut + 3 * (kestrin_ui_loop_points - 2), as_fan) ? 0 : 1;
    }
    EXPECT_TRUE(drawn.pixels() == fanned.pixels()) << width;
    // Most were cut into strips, some stayed fans.
    EXPECT_GT(cut, kBoxes / 2) << width;
    EXPECT_LT(cut, kBoxes) << width;
    kestrin_ui_draw_end(drawn.draw);
    kestrin_ui_draw_end(fanned.draw);
  }
}

// The coverages of pixels along a row (or a column) from `from` to `to`, exclusive.
std::vector<float> profile(canvas &c, int fixed, int from, int to, bool vertical) {
  std::vector<float> out;
  for (int i = from; i < to; ++i) out.push_back(vertical ? c.coverage(fixed, i) : c.coverage(i, fixed));
  return out;
}

float sum(const std::vector<float> &v) {
  float total = 0.0f;
  for (float f : v) total += f;
  return total;
}

std::vector<float> partial(const std::vector<float> &v) {
  std::vector<float> out;
  for (float f : v)
    if (f > 0.02f && f < 0.98f) out.push_back(f);
  return out;
}

TEST(UiDrawTest, PixelProbes) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  c.begin();
  kestrin_ui_fill_rect(c.draw, 100.5f, 100.0f, 50.0f, 50.0f, kWhite);
  kestrin_ui_stroke_round_rect(c.draw, 300.25f, 300.0f, 100.0f, 100.0f, 0.0f, 0.5f, kWhite);
  kestrin_ui_stroke_round_rect(c.draw, 500.0f, 300.0f, 100.0f, 100.0f, 0.0f, 1.0f, kWhite);
  kestrin_ui_stroke_round_rect(c.draw, 700.0f, 300.0f, 100.0f, 100.0f, 10.0f, 4.0f, kWhite);
  const float triangle[3][2] = {{1000, 100}, {1200, 100}, {1000, 300}};
  kestrin_ui_fill_polygon(c.draw, triangle, 3, kestrin_ui_rgb(0xFF0000));
  // The filled box: its centre in full, one pixel at each edge about half covered, the box's area in all.
  EXPECT_EQ(c.at(125, 125), kWhite);
  for (const std::vector<float> &edge : {profile(c, 125, 95, 110, false), profile(c, 125, 95, 110, true)}) {
    ASSERT_EQ(partial(edge).size(), 1u);
    EXPECT_NEAR(partial(edge)[0], 0.5f, 0.02f);
  }
  EXPECT_NEAR(sum(profile(c, 125, 90, 160, false)), 50.0f, 0.05f);
  EXPECT_NEAR(sum(profile(c, 125, 90, 160, true)), 50.0f, 0.05f);
  // Strokes across their left and upper sides: 0.5 units wide draws a line at half alpha (its coverage is half
  // that of the 1-unit stroke, spread over two pixels), 4 units four pixels' worth.
  struct stroke_case {
    int x, y;  // the box's side at x, a row through the box at y
    float width;
    float peak;
  };
  for (const stroke_case &s :
       {stroke_case{300, 350, 0.5f, 0.25f}, stroke_case{500, 350, 1.0f, 0.5f}, stroke_case{700, 350, 4.0f, 1.0f}}) {
    const std::vector<float> across = profile(c, s.y, s.x - 4, s.x + 8, false);
    EXPECT_NEAR(sum(across), s.width, 0.03f) << s.width;
    EXPECT_NEAR(*std::max_element(across.begin(), across.end()), s.peak, 0.02f) << s.width;
    EXPECT_NEAR(sum(profile(c, s.x + 50, 296, 308, true)), s.width, 0.03f) << s.width;
    EXPECT_EQ(c.coverage(s.x + 6, s.y), 0.0f) << s.width;
  }
  EXPECT_EQ(c.at(1050, 150), 0xFFFF0000u);
  EXPECT_EQ(c.at(1150, 250), kSceneFill);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, ClearColourAndShortPolygonsDrawNothing) {
  canvas c(960, 540);
  REQUIRE_CANVAS(c);
  c.begin();
  kestrin_ui_fill_rect(c.draw, 0.0f, 0.0f, 200.0f, 200.0f, kestrin_ui_rgb(0x405060));
  const std::vector<uint32_t> before = c.pixels();
  const uint64_t calls = c.draw->counts.geometry_calls;
  const uint32_t none = 0x00FFFFFFu;
  const float rects[2][4] = {{0, 0, 100, 100}, {300, 300, 50, 50}};
  const float square[4][2] = {{10, 10}, {300, 10}, {300, 300}, {10, 300}};
  kestrin_ui_fill_round_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, 20.0f, none);
  kestrin_ui_fill_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, none);
  kestrin_ui_stroke_round_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, 20.0f, 4.0f, none);
  kestrin_ui_stroke_round_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, 20.0f, 0.5f, none);
  kestrin_ui_stroke_dashed_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, 8.0f, 4.0f, none);
  kestrin_ui_fill_rects(c.draw, rects, 2, none);
  kestrin_ui_fill_polygon(c.draw, square, 4, none);
  kestrin_ui_draw_text(c.draw, &kBody, 20.0f, 100.0f, "Kestrin", none);
  kestrin_ui_draw_motif(c.draw, 0, 0.0f, 0.0f);
  // A stroke so thin that its alpha rounds to 0, and a dashed box without width.
  kestrin_ui_stroke_round_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, 20.0f, 0.001f, kWhite);
  kestrin_ui_stroke_dashed_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, 8.0f, 0.0f, kWhite);
  kestrin_ui_stroke_dashed_rect(c.draw, 10.0f, 10.0f, 500.0f, 300.0f, 8.0f, NAN, kWhite);
  // Polygons of 2 and 17 points.
  float many[17][2];
  for (int i = 0; i < 17; ++i) {
    many[i][0] = static_cast<float>(500.0 + 200.0 * std::cos(2.0 * M_PI * i / 17));
    many[i][1] = static_cast<float>(500.0 + 200.0 * std::sin(2.0 * M_PI * i / 17));
  }
  kestrin_ui_fill_polygon(c.draw, many, 2, kWhite);
  kestrin_ui_fill_polygon(c.draw, many, 17, kWhite);
  EXPECT_EQ(c.draw->counts.geometry_calls, calls);
  EXPECT_EQ(c.pixels(), before);
  kestrin_ui_draw_end(c.draw);
}

// Dashes along a row (or a column) from `from` to `to`: each dash's first touched pixel and its coverage in all.
std::vector<std::pair<int, float>> dashes(canvas &c, int fixed, int from, int to, bool vertical) {
  std::vector<std::pair<int, float>> out;
  bool in = false;
  for (int i = from; i < to; ++i) {
    const float f = vertical ? c.coverage(fixed, i) : c.coverage(i, fixed);
    if (f > 0.02f && !in) out.emplace_back(i, 0.0f);
    if (f > 0.02f) out.back().second += f;
    in = f > 0.02f;
  }
  return out;
}

TEST(UiDrawTest, DashedBoxDashesAndGaps) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  c.begin();
  kestrin_ui_stroke_dashed_rect(c.draw, 500.0f, 500.0f, 200.0f, 100.0f, 10.0f, 4.0f, kWhite);
  // Along the upper edge dashes of 12 from x 510 every 24 (12 of gap), the last cut at 690.
  const auto upper = dashes(c, 502, 495, 705, false);
  ASSERT_EQ(upper.size(), 8u);
  EXPECT_GE(upper[0].first, 509);
  EXPECT_LE(upper[0].first, 510);
  for (size_t i = 0; i < upper.size(); ++i) {
    EXPECT_EQ(upper[i].first, upper[0].first + 24 * static_cast<int>(i)) << i;
    EXPECT_NEAR(upper[i].second, i + 1 < upper.size() ? 12.0f : 690.0f - 678.0f, 0.05f) << i;
  }
  EXPECT_EQ(dashes(c, 598, 495, 705, false), upper) << "the lower edge's dashes";
  EXPECT_EQ(c.coverage(600, 596), 0.0f);
  // Down the left edge from y 510 every 24 up to 590, the last cut to 8.
  const auto left = dashes(c, 502, 495, 605, true);
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[3].first, left[0].first + 72);
  EXPECT_NEAR(left[0].second, 12.0f, 0.05f);
  EXPECT_NEAR(left[3].second, 8.0f, 0.05f);
  EXPECT_EQ(dashes(c, 698, 495, 605, true), left) << "the right edge's dashes";
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, TextLandsOnWholePixels) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  c.begin();
  kestrin_ui_draw_text(c.draw, &kBody, 100.0f, 200.0f, "Kestrin toolkit", kWhite);
  const std::vector<uint32_t> at100 = c.region(90, 170, 300, 40);
  EXPECT_GT(c.ink(90, 170, 300, 40), 100);
  c.begin();
  kestrin_ui_draw_text(c.draw, &kBody, 101.0f, 200.0f, "Kestrin toolkit", kWhite);
  EXPECT_EQ(c.region(91, 170, 300, 40), at100);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, TextStopsAtItsHundredAndTwentyEighthGlyph) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  const kestrin_ui_style small = {4, 12.0f, 0.0f, 0};
  const auto drawn = [&](int length) {
    c.begin();
    kestrin_ui_draw_text(c.draw, &small, 10.0f, 100.0f, std::string(static_cast<size_t>(length), 'x').c_str(), kWhite);
    return c.region(0, 80, 1920, 30);
  };
  const std::vector<uint32_t> full = drawn(128);
  EXPECT_EQ(drawn(200), full);
  EXPECT_NE(drawn(127), full);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, TextBeforeAnyFrameDrawsNothing) {
  canvas c(200, 200);
  REQUIRE_CANVAS(c);
  SDL_FillSurfaceRect(c.surface, nullptr, 0xFF000000u);
  const std::vector<uint32_t> before = c.pixels();
  kestrin_ui_draw_text(c.draw, &kBody, 10.0f, 50.0f, "Kestrin", kWhite);
  EXPECT_EQ(c.pixels(), before);
  EXPECT_EQ(c.draw->atlas_count, 0);
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 0);
}

TEST(UiDrawTest, AtlasesAreRebuiltOnceTheScaleSettles) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  kestrin_ui_draw_begin(c.draw, 1920, 1080, 0.0);
  EXPECT_EQ(kestrin_ui_draw_due_ms(c.draw), -1.0);
  kestrin_ui_draw_text(c.draw, &kBody, 100.0f, 200.0f, "Kestrin", kWhite);
  ASSERT_EQ(c.draw->atlas_count, 1);
  const int64_t first = kestrin_ui_draw_glyphs_rasterised(c.draw);
  EXPECT_GT(first, 0);
  // A resize: the old atlas stays and text is scaled from it until the scale has been still for 150 ms.
  kestrin_ui_draw_begin(c.draw, 960, 540, 1000.0);
  EXPECT_EQ(kestrin_ui_draw_due_ms(c.draw), 1150.0);
  kestrin_ui_draw_begin(c.draw, 1000, 562, 1100.0);
  EXPECT_EQ(kestrin_ui_draw_due_ms(c.draw), 1250.0);
  kestrin_ui_draw_text(c.draw, &kBody, 100.0f, 200.0f, "Kestrin", kWhite);
  EXPECT_EQ(c.draw->raster_scale, 1.0f);
  EXPECT_EQ(c.draw->atlas_count, 1);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), first);
  EXPECT_GT(c.ink(40, 80, 150, 40), 50) << "text drawn from the old atlas";
  kestrin_ui_draw_begin(c.draw, 1000, 562, 1249.0);
  EXPECT_EQ(c.draw->raster_scale, 1.0f);
  kestrin_ui_draw_begin(c.draw, 1000, 562, 1250.0);
  EXPECT_FLOAT_EQ(c.draw->raster_scale, 562.0f / 1080.0f);
  EXPECT_EQ(c.draw->atlas_count, 0);
  EXPECT_EQ(kestrin_ui_draw_due_ms(c.draw), -1.0);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), first) << "the dropped glyphs stay counted";
  kestrin_ui_draw_text(c.draw, &kBody, 100.0f, 200.0f, "Kestrin", kWhite);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), 2 * first);

  // Frozen: no change of scale drops them.
  kestrin_ui_draw_freeze(c.draw, 1);
  kestrin_ui_draw_begin(c.draw, 1920, 1080, 2000.0);
  kestrin_ui_draw_begin(c.draw, 1920, 1080, 9000.0);
  EXPECT_FLOAT_EQ(c.draw->raster_scale, 562.0f / 1080.0f);
  EXPECT_EQ(c.draw->atlas_count, 1);
  kestrin_ui_draw_text(c.draw, &kBody, 100.0f, 200.0f, "Kestrin", kWhite);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), 2 * first);
  EXPECT_GT(c.ink(90, 170, 150, 40), 50) << "text scaled from the frozen atlas";
  kestrin_ui_draw_freeze(c.draw, 0);
  kestrin_ui_draw_begin(c.draw, 1920, 1080, 9001.0);
  EXPECT_EQ(c.draw->raster_scale, 1.0f);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, PrepareRasterisesAhead) {
  canvas c(640, 360);
  REQUIRE_CANVAS(c);
  const kestrin_ui_style styles[2] = {kBody, {0, 40.0f, 0.0f, 0}};
  const int glyphs = kestrin_ui_draw_prepare(c.draw, 1280, 720, 0.0f, styles, 2, "Resume game");
  EXPECT_GT(glyphs, 8);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), glyphs);
  EXPECT_FLOAT_EQ(c.draw->raster_scale, 2.0f / 3.0f);
  EXPECT_EQ(c.draw->atlas_count, 2);
  EXPECT_EQ(kestrin_ui_draw_prepare(c.draw, 1280, 720, 0.0f, styles, 2, "Resume game"), 0);
  EXPECT_EQ(kestrin_ui_draw_prepare(c.draw, 1280, 720, 0.0f, styles, 0, "Resume game"), 0);
  EXPECT_EQ(kestrin_ui_draw_prepare(c.draw, 0, 0, 0.0f, styles, 2, "Resume game"), 0);
  // The frame at that size draws from the prepared atlases without rasterising.
  kestrin_ui_draw_begin(c.draw, 1280, 720, 0.0);
  kestrin_ui_draw_text(c.draw, &styles[1], 10.0f, 100.0f, "Resume", kWhite);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), glyphs);
  // A long text is taken in pieces, none cut inside a character: every glyph is prepared.
  std::string long_text;
  for (int i = 0; i < 60; ++i) long_text += "é" + std::string(1, static_cast<char>('a' + i % 26));
  EXPECT_GT(kestrin_ui_draw_prepare(c.draw, 1280, 720, 0.0f, styles, 1, long_text.c_str()), 0);
  const int64_t prepared = kestrin_ui_draw_glyphs_rasterised(c.draw);
  kestrin_ui_draw_text(c.draw, &styles[0], 10.0f, 300.0f, long_text.c_str(), kWhite);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), prepared);
  kestrin_ui_draw_end(c.draw);
  // A minimum scale above the fitting one prepares at the minimum.
  EXPECT_GT(kestrin_ui_draw_prepare(c.draw, 800, 600, 0.5f, styles, 1, "Quit"), 0);
  EXPECT_FLOAT_EQ(c.draw->raster_scale, 0.5f);
}

TEST(UiDrawTest, FortyNinthAtlasDrawsNoText) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  c.begin();
  for (int i = 0; i < kestrin_ui_atlas_limit; ++i) {
    const kestrin_ui_style style = {i % kestrin_ui_face_count, 10.0f + static_cast<float>(i), 0.0f, 0};
    kestrin_ui_draw_text(c.draw, &style, 10.0f, 40.0f, "a", kWhite);
  }
  EXPECT_EQ(c.draw->atlas_count, kestrin_ui_atlas_limit);
  c.begin();
  const kestrin_ui_style one_more = {1, 100.0f, 0.0f, 0};
  kestrin_ui_draw_text(c.draw, &one_more, 100.0f, 300.0f, "Kestrin", kWhite);
  EXPECT_EQ(c.ink(0, 0, 1920, 1080), 0);
  EXPECT_EQ(c.draw->atlas_count, kestrin_ui_atlas_limit);
  const kestrin_ui_style first = {0, 10.0f, 0.0f, 0};
  kestrin_ui_draw_text(c.draw, &first, 100.0f, 300.0f, "Kestrin", kWhite);
  EXPECT_GT(c.ink(0, 0, 1920, 1080), 0) << "an existing pair still draws";
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, AtlasGrowsAlternately) {
  canvas c(640, 360);
  REQUIRE_CANVAS(c);
  const kestrin_ui_style big = {1, 120.0f, 0.0f, 0};
  std::vector<std::pair<int, int>> sizes = {{512, 256}};
  for (char ch = 33; ch < 127; ++ch) {
    const char one[2] = {ch, '\0'};
    ASSERT_GE(kestrin_ui_draw_prepare(c.draw, 1920, 1080, 0.0f, &big, 1, one), 0);
    const kestrin_ui_atlas &a = c.draw->atlases[0];
    if (sizes.back() != std::make_pair(a.width, a.height)) sizes.emplace_back(a.width, a.height);
  }
  // Each size the atlas is seen at comes later in the alternation than the one before (a glyph can take more
  // than one step: widening a full square leaves its new shelf still below the bottom).
  std::vector<std::pair<int, int>> steps = {{512, 256}};
  while (steps.size() < 8) {
    const auto [w, h] = steps.back();
    steps.emplace_back(h < w ? w : 2 * w, h < w ? 2 * h : h);
  }
  ASSERT_GE(sizes.size(), 3u);
  size_t at = 0;
  for (const auto &size : sizes) {
    while (at < steps.size() && steps[at] != size) ++at;
    EXPECT_LT(at, steps.size()) << size.first << "x" << size.second;
  }
  EXPECT_EQ(sizes[1], std::make_pair(512, 512));
  // A glyph wider than the atlas widens it: 512x256, 512x512, then 1024x512.
  canvas wide(64, 64);
  REQUIRE_CANVAS(wide);
  const kestrin_ui_style huge = {1, 700.0f, 0.0f, 0};
  ASSERT_EQ(kestrin_ui_draw_prepare(wide.draw, 1920, 1080, 0.0f, &huge, 1, "W"), 1);
  EXPECT_EQ(wide.draw->atlases[0].width, 1024);
  EXPECT_EQ(wide.draw->atlases[0].height, 512);
  // Every glyph found room and keeps its rectangle within the bitmap.
  const kestrin_ui_atlas &a = c.draw->atlases[0];
  EXPECT_EQ(a.glyph_count, 94);
  for (int g = 0; g < a.glyph_records; ++g) {
    const kestrin_ui_glyph &r = a.glyphs[g];
    if (!r.done || r.width == 0) continue;
    EXPECT_LE(r.x + r.width, a.width);
    EXPECT_LE(r.y + r.height, a.height);
  }
}

TEST(UiDrawTest, AtlasAtItsLimitLeavesLaterGlyphsUndrawn) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  c.begin();
  // Glyphs of about 1000 x 1300 pixels: 4096 x 4096 holds a dozen of them.
  const kestrin_ui_style huge = {1, 1400.0f, 0.0f, 0};
  const char *text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  kestrin_ui_draw_text(c.draw, &huge, 0.0f, 1000.0f, text, kWhite);
  const kestrin_ui_atlas &a = c.draw->atlases[0];
  EXPECT_EQ(a.width, 4096);
  EXPECT_EQ(a.height, 4096);
  EXPECT_GT(a.glyph_count, 4);
  EXPECT_LT(a.glyph_count, 26);
  kestrin_ui_placed_glyph run[26];
  ASSERT_EQ(kestrin_ui_text_glyphs(&huge, text, run, 26, nullptr), 26);
  const kestrin_ui_glyph &last = a.glyphs[run[25].glyph];
  EXPECT_EQ(last.done, 1);
  EXPECT_EQ(last.width, 0) << "no room for Z";
  // Drawn alone it stays undrawn, and is not tried again.
  const int64_t total = kestrin_ui_draw_glyphs_rasterised(c.draw);
  c.begin();
  kestrin_ui_draw_text(c.draw, &huge, 0.0f, 1000.0f, "Z", kWhite);
  EXPECT_EQ(c.ink(0, 0, 1920, 1080), 0);
  EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(c.draw), total);
  // The next re-rasterisation (a settled new scale) gives it a place.
  kestrin_ui_draw_begin(c.draw, 960, 540, 1000.0);
  kestrin_ui_draw_begin(c.draw, 960, 540, 1200.0);
  kestrin_ui_draw_text(c.draw, &huge, 0.0f, 1000.0f, "Z", kWhite);
  EXPECT_GT(c.ink(0, 0, 960, 540), 1000);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, GlyphIndexPastTheRecordsIsTheMissingGlyph) {
  canvas c(640, 360);
  REQUIRE_CANVAS(c);
  kestrin_ui_draw_begin(c.draw, 640, 360, 0.0);
  const kestrin_ui_style style = {1, 60.0f, 0.0f, 0};
  kestrin_ui_draw_text(c.draw, &style, 10.0f, 100.0f, "\xEF\xBF\xBF", kWhite);  // U+FFFF: glyph 0
  const std::vector<uint32_t> missing = c.pixels();
  // An atlas whose records end before the run's glyphs (as a face's count against a substitution's result).
  kestrin_ui_draw_begin(c.draw, 640, 360, 0.0);
  kestrin_ui_atlas &a = c.draw->atlases[0];
  ASSERT_EQ(a.glyph_records, kestrin_ui_font_glyph_count(1));
  a.glyph_records = 1;
  kestrin_ui_draw_text(c.draw, &style, 10.0f, 100.0f, "W", kWhite);
  EXPECT_EQ(c.pixels(), missing);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, PictureCache) {
  canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  c.begin();
  // Four columns of their own colours.
  uint32_t picture[2][4] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u},
                            {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u}};
  const float box[4] = {100.0f, 100.0f, 400.0f, 200.0f};
  const float everything[4] = {0.0f, 0.0f, 1920.0f, 1080.0f};
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 4, 2, box, everything);
  EXPECT_EQ(c.draw->counts.picture_uploads, 1u);
  EXPECT_EQ(c.at(150, 150), 0xFFFF0000u);
  EXPECT_EQ(c.at(450, 250), 0xFFFFFF00u);
  EXPECT_EQ(c.at(99, 150), kSceneFill);
  EXPECT_EQ(c.at(500, 150), kSceneFill);
  SDL_Texture *texture = c.draw->picture;
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 4, 2, box, everything);
  EXPECT_EQ(c.draw->counts.picture_uploads, 1u) << "unchanged pixels are not sent again";
  picture[1][3] = 0xFF00FFFFu;
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 4, 2, box, everything);
  EXPECT_EQ(c.draw->counts.picture_uploads, 2u);
  EXPECT_EQ(c.draw->picture, texture);
  EXPECT_EQ(c.at(450, 250), 0xFF00FFFFu);
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 2, 4, box, everything);
  EXPECT_EQ(c.draw->counts.picture_uploads, 3u);
  EXPECT_EQ(c.draw->picture_width, 2);
  // Under a clip box only the visible part is drawn, from the matching source columns.
  c.begin();
  const float clip[4] = {200.0f, 0.0f, 100.0f, 1080.0f};
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 4, 2, box, clip);
  EXPECT_EQ(c.at(199, 150), kSceneFill);
  EXPECT_EQ(c.at(200, 150), 0xFF00FF00u);
  EXPECT_EQ(c.at(299, 250), 0xFF00FF00u);
  EXPECT_EQ(c.at(300, 150), kSceneFill);
  // Empty boxes and pictures draw nothing.
  const std::vector<uint32_t> before = c.pixels();
  const float empty[4] = {100.0f, 100.0f, 0.0f, 200.0f};
  const float away[4] = {1000.0f, 0.0f, 10.0f, 10.0f};
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 4, 2, empty, everything);
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 4, 2, box, away);
  kestrin_ui_draw_picture(c.draw, &picture[0][0], 0, 2, box, everything);
  EXPECT_EQ(c.pixels(), before);
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, MotifsRasteriseLazilyAndInIdleTime) {
  canvas c(480, 270);
  REQUIRE_CANVAS(c);
  kestrin_ui_draw_motif(c.draw, 0, 0.0f, 1.0f);
  EXPECT_EQ(c.draw->counts.motif_rasters, 0u) << "nothing before the first frame";
  c.begin();
  kestrin_ui_draw_motif(c.draw, 1, 0.0f, 1.0f);
  ASSERT_NE(c.draw->motifs[1].texture, nullptr);
  EXPECT_EQ(c.draw->motifs[1].width, static_cast<int>(std::ceil((1920.0f + 860.0f) * 0.25f)));
  EXPECT_EQ(c.at(2, 2), 0xFF110C08u) << "the Seasons motif's background";
  // Idle work brings the other two up, one a step.
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 1);
  EXPECT_NE(c.draw->motifs[0].texture, nullptr);
  EXPECT_EQ(c.draw->motifs[2].texture, nullptr);
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 0);
  EXPECT_NE(c.draw->motifs[2].texture, nullptr);
  EXPECT_EQ(c.draw->counts.motif_rasters, 3u);
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 0);
  kestrin_ui_draw_motif(c.draw, 1, 0.0f, 1.0f);
  EXPECT_EQ(c.draw->counts.motif_rasters, 3u) << "an up-to-date motif is drawn as it is";

  // A design change: the next draw rasterises from motif x 800.
  SDL_Texture *sixteen_nine = c.draw->motifs[1].texture;
  kestrin_ui_draw_layout(c.draw, 1);
  c.begin();
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 1);
  kestrin_ui_draw_motif(c.draw, 1, 0.0f, 1.0f);
  EXPECT_NE(c.draw->motifs[1].texture, sixteen_nine);
  EXPECT_EQ(c.draw->motifs[1].x0, 800.0f);
  EXPECT_EQ(c.draw->counts.motif_rasters, 5u);

  // A resize: the motif waits until the scale has settled, then is drawn at it.
  kestrin_ui_draw_layout(c.draw, 0);
  kestrin_ui_draw_begin(c.draw, 480, 270, 0.0);
  while (kestrin_ui_draw_idle(c.draw) != 0) {
  }
  const uint64_t settled = c.draw->counts.motif_rasters;
  kestrin_ui_draw_begin(c.draw, 240, 135, 1000.0);
  kestrin_ui_draw_motif(c.draw, 0, 0.0f, 1.0f);
  EXPECT_EQ(c.draw->counts.motif_rasters, settled) << "still resizing";
  kestrin_ui_draw_begin(c.draw, 240, 135, 1200.0);
  kestrin_ui_draw_motif(c.draw, 0, 0.0f, 1.0f);
  EXPECT_EQ(c.draw->counts.motif_rasters, settled + 1);
  EXPECT_EQ(c.draw->motifs[0].texture_scale, 0.125f);
  kestrin_ui_draw_end(c.draw);
}

// One frame over a backdrop of a motif and a panel (key {motif, opacity}), a box and a line of text on it; the
// answer of kestrin_ui_draw_backdrop.
int backdrop_frame(canvas &c, const float key[2], int output_width = 0) {
  kestrin_ui_draw_begin(c.draw, output_width > 0 ? output_width : c.width(), c.height(), 0.0);
  const int drawn = kestrin_ui_draw_backdrop(c.draw, key, static_cast<int>(sizeof(float[2])));
  if (drawn) {
    kestrin_ui_draw_motif(c.draw, static_cast<int>(key[0]), 0.0f, key[1]);
    const float panel[4][2] = {{0, 0}, {1010, 0}, {430, 1080}, {0, 1080}};
    kestrin_ui_fill_polygon(c.draw, panel, 4, kestrin_ui_rgba(0x08080A, 0.94f));
    kestrin_ui_draw_backdrop_end(c.draw);
  }
  kestrin_ui_fill_round_rect(c.draw, 600.0f, 400.0f, 700.0f, 80.0f, 6.0f, kestrin_ui_rgba(0xFFFFFF, 0.07f));
  kestrin_ui_draw_text(c.draw, &kBody, 640.0f, 450.0f, "Start game", kWhite);
  kestrin_ui_draw_end(c.draw);
  return drawn;
}

TEST(UiDrawTest, BackdropIsKeptAndCopiedPixelForPixelWhileItsKeyStays) {
  canvas c(960, 540);
  REQUIRE_CANVAS(c);
  const float ages[2] = {0.0f, 1.0f}, seasons[2] = {1.0f, 0.5f};
  // Drawn straight on the first frame, into the texture on the second, copied from the third.
  EXPECT_EQ(backdrop_frame(c, ages), 1);
  const std::vector<uint32_t> picture = c.pixels();
  EXPECT_EQ(c.draw->backdrop.texture, nullptr);
  EXPECT_EQ(backdrop_frame(c, ages), 1);
  EXPECT_NE(c.draw->backdrop.texture, nullptr);
  EXPECT_EQ(c.draw->counts.backdrop_copies, 1u);
  EXPECT_TRUE(c.pixels() == picture);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(backdrop_frame(c, ages), 0) << frame;
    EXPECT_TRUE(c.pixels() == picture) << frame;
  }
  EXPECT_EQ(c.draw->counts.backdrop_copies, 4u);
  // Another key is drawn straight, then into the texture, then copied; going back draws the first again.
  EXPECT_EQ(backdrop_frame(c, seasons), 1);
  const std::vector<uint32_t> other = c.pixels();
  EXPECT_FALSE(other == picture);
  EXPECT_EQ(backdrop_frame(c, seasons), 1);
  EXPECT_EQ(backdrop_frame(c, seasons), 0);
  EXPECT_TRUE(c.pixels() == other);
  EXPECT_EQ(backdrop_frame(c, ages), 1);
  EXPECT_TRUE(c.pixels() == picture);
  // A backdrop that changes every frame is drawn straight each time, the one kept left as it is.
  uint64_t copies = c.draw->counts.backdrop_copies;
  for (int frame = 0; frame < 4; ++frame) {
    const float fading[2] = {0.0f, 0.9f - 0.1f * static_cast<float>(frame)};
    EXPECT_EQ(backdrop_frame(c, fading), 1) << frame;
  }
  EXPECT_EQ(c.draw->counts.backdrop_copies, copies);
  EXPECT_EQ(backdrop_frame(c, seasons), 0);
  EXPECT_TRUE(c.pixels() == other);
  // Another placement (the scene in part of the output) is drawn straight; the kept one is copied after it.
  EXPECT_EQ(backdrop_frame(c, seasons, 800), 1);
  EXPECT_EQ(c.at(400, 20), kClear);
  EXPECT_EQ(backdrop_frame(c, seasons), 0);
  EXPECT_TRUE(c.pixels() == other);
  // A motif rasterised since (here in idle time) draws it anew.
  kestrin_ui_draw_begin(c.draw, c.width(), c.height(), 0.0);
  while (kestrin_ui_draw_idle(c.draw) != 0) {
  }
  kestrin_ui_draw_end(c.draw);
  EXPECT_EQ(backdrop_frame(c, seasons), 1);
  EXPECT_TRUE(c.pixels() == other);
  copies = c.draw->counts.backdrop_copies;
  // Over a picture, with no key or a key too long, always straight.
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_ui_draw_begin_over(c.draw, c.width(), c.height(), 0.0f, 0.0);
    EXPECT_EQ(kestrin_ui_draw_backdrop(c.draw, ages, static_cast<int>(sizeof ages)), 1) << frame;
    kestrin_ui_draw_backdrop_end(c.draw);
    kestrin_ui_draw_end(c.draw);
  }
  const uint8_t long_key[kestrin_ui_backdrop_key_bytes + 1] = {};
  for (int frame = 0; frame < 3; ++frame) {
    c.begin();
    EXPECT_EQ(kestrin_ui_draw_backdrop(c.draw, long_key, static_cast<int>(sizeof long_key)), 1) << frame;
    kestrin_ui_draw_backdrop_end(c.draw);
    EXPECT_EQ(kestrin_ui_draw_backdrop(c.draw, nullptr, 4), 1) << frame;
    kestrin_ui_draw_backdrop_end(c.draw);
    kestrin_ui_draw_end(c.draw);
  }
  EXPECT_EQ(c.draw->counts.backdrop_copies, copies);
}

TEST(UiDrawTest, FailedMotifRasterKeepsItsTextureUntilTheScaleChanges) {
  canvas c(480, 270);
  REQUIRE_CANVAS(c);
  c.begin();
  while (kestrin_ui_draw_idle(c.draw) != 0) {
  }
  SDL_Texture *kept = c.draw->motifs[0].texture;
  ASSERT_NE(kept, nullptr);
  const uint64_t rasters = c.draw->counts.motif_rasters;
  // A renderer that takes no texture at all: every raster fails.
  c.draw->texture_limit = 0;
  kestrin_ui_draw_begin(c.draw, 240, 135, 1000.0);
  kestrin_ui_draw_begin(c.draw, 240, 135, 1200.0);
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 1);
  EXPECT_EQ(c.draw->motifs[0].texture, kept);
  EXPECT_EQ(c.draw->motifs[0].texture_scale, 0.25f);
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 1);
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 0);
  EXPECT_EQ(c.draw->counts.motif_rasters, rasters + 3);
  kestrin_ui_draw_motif(c.draw, 0, 0.0f, 1.0f);
  kestrin_ui_draw_motif(c.draw, 0, 0.0f, 1.0f);
  EXPECT_EQ(c.draw->counts.motif_rasters, rasters + 3) << "not retried at the same scale";
  EXPECT_EQ(c.at(2, 2), 0xFF090E12u) << "the old texture, drawn at the new scale";
  // Back to a renderer that can: the next scale change rasterises again.
  c.draw->texture_limit = 16384;
  kestrin_ui_draw_begin(c.draw, 480, 270, 2000.0);
  kestrin_ui_draw_begin(c.draw, 480, 270, 2200.0);
  EXPECT_EQ(kestrin_ui_draw_idle(c.draw), 1);
  EXPECT_NE(c.draw->motifs[0].texture, kept);
  EXPECT_EQ(c.draw->motifs[0].texture_scale, 0.25f);
  kestrin_ui_draw_end(c.draw);
}

// SDL's own allocations, seen through its memory functions, are reported beside the count.
std::atomic<uint64_t> sdl_allocations{0};
SDL_malloc_func sdl_malloc = nullptr;
SDL_calloc_func sdl_calloc = nullptr;
SDL_realloc_func sdl_realloc = nullptr;
SDL_free_func sdl_free = nullptr;
void *counted_sdl_malloc(size_t size) {
  sdl_allocations++;
  return sdl_malloc(size);
}
void *counted_sdl_calloc(size_t count, size_t size) {
  sdl_allocations++;
  return sdl_calloc(count, size);
}
void *counted_sdl_realloc(void *p, size_t size) {
  sdl_allocations++;
  return sdl_realloc(p, size);
}

void every_primitive(canvas &c, const uint32_t *picture) {
  c.begin();
  kestrin_ui_draw_motif(c.draw, 0, -100.0f, 0.8f);
  kestrin_ui_fill_round_rect(c.draw, 100.0f, 100.0f, 400.0f, 200.0f, 24.0f, kestrin_ui_rgba(0x203040, 0.9f));
  kestrin_ui_fill_rect(c.draw, 600.0f, 100.0f, 200.0f, 100.0f, kestrin_ui_rgb(0x804020));
  kestrin_ui_stroke_round_rect(c.draw, 100.0f, 400.0f, 400.0f, 200.0f, 24.0f, 3.0f, kWhite);
  kestrin_ui_stroke_round_rect(c.draw, 600.0f, 400.0f, 400.0f, 200.0f, 24.0f, 0.5f, kWhite);
  kestrin_ui_stroke_dashed_rect(c.draw, 1100.0f, 100.0f, 600.0f, 300.0f, 12.0f, 4.0f, kestrin_ui_rgb(0xC0A060));
  const float rects[3][4] = {{100, 700, 50, 50}, {200, 700, 50, 50}, {300, 700, 50, 50}};
  kestrin_ui_fill_rects(c.draw, rects, 3, kestrin_ui_rgb(0x40C040));
  const float diagonal[4][2] = {{1100, 500}, {1800, 500}, {1700, 900}, {1000, 900}};
  kestrin_ui_fill_polygon(c.draw, diagonal, 4, kestrin_ui_rgba(0x6040A0, 0.7f));
  const float box[4] = {400.0f, 700.0f, 320.0f, 288.0f};
  kestrin_ui_draw_picture(c.draw, picture, 160, 144, box, box);
  kestrin_ui_draw_text(c.draw, &kBody, 100.0f, 1000.0f, "The Kestrin Project", kWhite);
  const kestrin_ui_style title = {0, 72.0f, 0.05f, 1};
  kestrin_ui_draw_text(c.draw, &title, 1100.0f, 1000.0f, "Oracle of Ages", kestrin_ui_rgb(0xE0D0B0));
  kestrin_ui_draw_end(c.draw);
}

TEST(UiDrawTest, WarmFramesAllocateNothing) {
  canvas c(960, 540);
  REQUIRE_CANVAS(c);
  std::vector<uint32_t> picture(160 * 144);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  every_primitive(c, picture.data());
  SDL_FlushRenderer(c.renderer);

  SDL_GetOriginalMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
  SDL_SetMemoryFunctions(counted_sdl_malloc, counted_sdl_calloc, counted_sdl_realloc, sdl_free);
  sdl_allocations = 0;
  kestrin::test::allocations_counted = 0;
  kestrin::test::allocations_watched = true;
  every_primitive(c, picture.data());
  picture[5000] ^= 0xFFFFFFu;  // a changed picture is sent again, into the texture it has
  every_primitive(c, picture.data());
  kestrin::test::allocations_watched = false;
  const uint64_t ours = kestrin::test::allocations_counted;
  SDL_FlushRenderer(c.renderer);
  SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, sdl_free);
  EXPECT_EQ(ours, 0u);
  EXPECT_EQ(c.draw->counts.picture_uploads, 2u);
  RecordProperty("sdl_allocations", std::to_string(sdl_allocations.load()));
  std::printf("SDL allocations over two warm frames: %llu\n", static_cast<unsigned long long>(sdl_allocations.load()));
  // The counter sees the draw layer's allocations: a new glyph's rasterisation allocates.
  kestrin::test::allocations_watched = true;
  c.begin();
  kestrin_ui_draw_text(c.draw, &kBody, 100.0f, 100.0f, "@", kWhite);
  kestrin::test::allocations_watched = false;
  EXPECT_GT(kestrin::test::allocations_counted.load(), 0u);
  kestrin_ui_draw_end(c.draw);
}

}  // namespace
}  // namespace ui_draw_test
