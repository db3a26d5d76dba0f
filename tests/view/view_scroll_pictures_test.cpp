// The scroll's pictures on a view over the fake core: a hand-made VRAM in which the scroll animation has written
// one tile, the core's picture rendered from the live VRAM, and the pictures the view patches from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "render/ppu_scene.h"
#include "support/fake_guest.h"
#include "support/synthetic_profile.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_capture.h"
#include "view/view_handoff.h"
#include "view/view_scroll.h"

namespace view_scroll_pictures_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::PpuScene;

constexpr uint32_t width = 160, lines = 144, bar = 16;
constexpr uint8_t lcdc = 0x93;              // display, objects, unsigned tiles, background
constexpr uint8_t plain = 2, animated = 1;  // tile numbers of bank 0
constexpr uint32_t sprite_colour = 0xFF123456u;

struct Cell {
  uint32_t x, y;  // map cell
};
// Cells of the animated tile: three on the world lines (the camera shows map row 0 at screen line 16) and one on
// map row 30, which the status bar rows show.
constexpr Cell animated_cells[] = {{2, 1}, {5, 3}, {19, 15}};
constexpr Cell bar_cell{0, 30};

struct ViewScrollPicturesTest : ::testing::Test {
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
  std::vector<uint32_t> expected = std::vector<uint32_t>(width * lines);

  void SetUp() override {
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    ASSERT_NE(view, nullptr);
    for (uint32_t i = 0; i < 32; ++i)
      PpuScene::set_colour(g.fake->bg_palette, i, static_cast<uint16_t>(0x421 * (i % 4) + 4 * i));
    const uint8_t registers[5] = {lcdc, 0, 0, 0, 0};
    std::memcpy(g.at(kestrin::test::synthetic_lcdc_copy), registers, sizeof registers);
    ev_refresh_colours(view);
  }
  void TearDown() override { kestrin_enhanced_view_stop(view); }

  uint8_t *map(Cell c) { return g.fake->vram + 0x1800 + c.y * 32 + c.x; }
  void solid(uint8_t *vram, uint32_t tile, uint8_t colour) {
    for (uint32_t r = 0; r < 8; ++r) {
      vram[16 * tile + 2 * r] = colour & 1 ? 0xFF : 0;
      vram[16 * tile + 2 * r + 1] = colour & 2 ? 0xFF : 0;
    }
  }
  // The live VRAM: the plain tile everywhere, the animated tile (colour 1) on its cells; the animation has written
  // its tile as colour 3 in this composition.
  void animation_ran() {
    std::memset(g.fake->vram + 0x1800, plain, 0x400);
    solid(g.fake->vram, plain, 2);
    solid(g.fake->vram, animated, 1);
    for (Cell c : animated_cells) *map(c) = animated;
    *map(bar_cell) = animated;
    kestrin_enhanced_view_scroll &s = view->scroll;
    solid(s.tiles[0], animated, 3);
    s.written[animated / 8] = static_cast<uint8_t>(1u << (animated % 8));
    std::memcpy(s.shown_vram[0], g.fake->vram, sizeof s.shown_vram);
    ev_scroll_write_tiles(&s, s.shown_vram[0]);
    s.active = s.changed = 1;
  }
  // A background rendering of `vram` under the camera's registers (SCY 16 above the band), each line's SCX
  // moved by dx[line - 16] on the world lines.
  std::vector<uint32_t> render(const uint8_t *vram, const int16_t *dx = nullptr) {
    static const uint8_t no_oam[160] = {};
    kestrin_ppu_snapshot snapshot{vram, no_oam, g.fake->bg_palette, g.fake->bg_palette, view->colours.get(), {}};
    for (uint32_t line = 0; line < lines; ++line) {
      const int16_t shift = dx && line >= bar ? dx[line - bar] : 0;
      snapshot.lines[line] = {lcdc, static_cast<uint8_t>(-16), static_cast<uint8_t>(shift), 0, 0};
    }
    std::vector<uint32_t> out(width * lines);
    kestrin_ppu_render(&snapshot, out.data());
    return out;
  }
  uint32_t *core_picture() { return g.core->pixels; }
  bool in_animated_cell(uint32_t x, uint32_t line) {
    return line >= bar && std::any_of(std::begin(animated_cells), std::end(animated_cells),
                                      [&](Cell c) { return x / 8 == c.x && (line - bar) / 8 == c.y; });
  }
  uint32_t patched() {
    uint32_t out[kestrin_scroll_count_values] = {};
    kestrin_enhanced_view_scroll_animation_counts(view, out);
    return out[12];
  }
};

TEST_F(ViewScrollPicturesTest, ThePatchedWindowDiffersFromTheCorePictureExactlyOnTheAnimatedTilesPixels) {
  animation_ran();
  const std::vector<uint32_t> game = render(g.fake->vram);
  std::copy(game.begin(), game.end(), core_picture());
  const uint32_t sprite_at = (bar + 3 * 8 + 2) * width + 5 * 8 + 4;  // a sprite's pixel over an animated tile
  core_picture()[sprite_at] = sprite_colour;
  const std::vector<uint32_t> animation = render(view->scroll.shown_vram[0]);

  const uint32_t *window = ev_scroll_window(view);
  ASSERT_NE(window, core_picture());
  uint32_t differing = 0;
  for (uint32_t line = 0; line < lines; ++line) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t i = line * width + x;
      if (window[i] != core_picture()[i]) ++differing;
      if (in_animated_cell(x, line) && i != sprite_at) {
        EXPECT_EQ(window[i], animation[i]) << x << "," << line;
        EXPECT_NE(window[i], core_picture()[i]) << x << "," << line;
      } else {
        EXPECT_EQ(window[i], core_picture()[i]) << x << "," << line << ": the bar, a sprite, or a frozen tile";
      }
    }
  }
  EXPECT_EQ(differing, 3u * 64 - 1);
  EXPECT_EQ(patched(), 3u * 64 - 1);
}

TEST_F(ViewScrollPicturesTest, TheCorePictureIsShownUnlessTheAnimationRanWithTilesOfItsOwnOnEvenLines) {
  struct Case {
    const char *what;
    uint32_t active, changed, lines_differ;
  };
  const Case cases[] = {
      {"the animation did not run in this composition", 0, 1, 0},
      {"it copied nothing since the hand-back", 1, 0, 0},
      {"the game scrolled its lines apart", 1, 1, 1},
  };
  for (const Case &c : cases) {
    animation_ran();
    view->scroll.active = c.active;
    view->scroll.changed = c.changed;
    view->mode.lines_differ = c.lines_differ;
    EXPECT_EQ(ev_scroll_window(view), core_picture()) << c.what;
  }
  EXPECT_EQ(patched(), 0u);
}

TEST_F(ViewScrollPicturesTest, TheSwayWindowRendersAgainOnlyTheLinesWhoseHorizontalScrollDiffers) {
  PpuScene scene;
  scene.randomise(29);
  std::memcpy(g.fake->vram, scene.vram.data(), sizeof g.fake->vram);
  for (uint32_t i = 0; i < 0x400; ++i) g.fake->vram[0x3800 + i] &= 0x0F;  // no priority, flips in the maps only
  kestrin_enhanced_view_frame &f = view->composed;
  std::array<int16_t, kestrin_enhanced_band_lines> table{};
  for (uint32_t k = 40; k < 50; ++k) view->mode.dx[k] = table[k] = 3;  // the game's offsets, shown alike
  for (uint32_t k = 60; k < 64; ++k) table[k] = 5;
  table[100] = -2;
  view->mode.lines_differ = 1;
  f.sway = 1;
  f.line_dx_used = table.data();
  const std::vector<uint32_t> game = render(g.fake->vram, view->mode.dx);
  const std::vector<uint32_t> shown = render(g.fake->vram, table.data());
  std::vector<uint32_t> window = game;
  const uint32_t marks[] = {(bar + 10) * width + 7, (bar + 45) * width + 9, (bar + 61) * width + 11};
  for (uint32_t m : marks) window[m] = sprite_colour;

  const uint32_t *out = ev_sway_window(view, window.data());
  ASSERT_NE(out, window.data());
  uint32_t changed_lines = 0;
  for (uint32_t line = 0; line < lines; ++line) {
    const uint32_t k = line - bar;
    const bool differs = line >= bar && ((k >= 60 && k < 64) || k == 100);
    bool changed = false;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t i = line * width + x;
      const bool marked = std::find(std::begin(marks), std::end(marks), i) != std::end(marks);
      const uint32_t want = differs && !marked ? shown[i] : window[i];
      EXPECT_EQ(out[i], want) << x << "," << line;
      changed = changed || out[i] != window[i];
    }
    changed_lines += changed ? 1u : 0u;
  }
  EXPECT_EQ(changed_lines, 5u) << "lines 76-79 and 116 move; the others keep the window's pixels";

  f.sway = 0;  // without the sway the view shows the game's own offsets
  out = ev_sway_window(view, window.data());
  EXPECT_EQ(std::memcmp(out, window.data(), window.size() * sizeof window[0]), 0);
}

TEST_F(ViewScrollPicturesTest, TheSwayWindowOfThePatchedWindowDrawsTheAnimationsTiles) {
  animation_ran();
  std::array<int16_t, kestrin_enhanced_band_lines> table{};
  table[12] = 4;  // band line 12 shows map row 1, where an animated tile lies
  const std::vector<uint32_t> game = render(g.fake->vram);
  std::copy(game.begin(), game.end(), core_picture());
  const std::vector<uint32_t> shown = render(view->scroll.shown_vram[0], table.data());
  const uint32_t *window = ev_scroll_window(view);
  view->composed.sway = 1;
  view->composed.line_dx_used = table.data();
  const uint32_t *out = ev_sway_window(view, window);
  const uint32_t line = bar + 12;
  EXPECT_EQ(std::memcmp(out + line * width, shown.data() + line * width, width * sizeof *out), 0)
      << "the line drawn with the animation's tile at the view's scroll";
  EXPECT_NE(std::memcmp(out + line * width, window + line * width, width * sizeof *out), 0);
  EXPECT_EQ(std::memcmp(out, window, line * width * sizeof *out), 0) << "the lines above keep the window's";
  EXPECT_EQ(ev_sway_window(view, nullptr), nullptr) << "no window, nothing to draw";
}

// The captured pictures: the live capture kept from the live VRAM (the animated tile frozen at colour 1) with
// its source area rendered through the identity table.
struct ViewScrollCaptureTest : ViewScrollPicturesTest {
  const kestrin_ppu_line line{lcdc, static_cast<uint8_t>(-16), 0, 0, 0};
  std::vector<uint32_t> expected_patch;  // the source area with colour 3 on the animated cells

  void capture_live_room() {
    animation_ran();
    ASSERT_EQ(ev_scroll_keep_capture(view, &line, g.fake->bg_palette), 0);
    kestrin_enhanced_view_capture &c = view->capture;
    c.registers = line;
    c.render_pending = 1;
    c.valid = 1;
    c.group = view->observer.group = 0;
    c.room = view->observer.room = 0x11;
    c.x = 160;
    c.y = 128;
    c.epoch = view->observation.epoch = 7;
    c.colours = view->colours_built_for;
    view->observation.in_transition = 1;
  }
  // What a patch of `picture` (the room's 128 world rows, RGB555) must be: colour 3 (the palette's colour, as
  // the identity table gives it) on the animated cells, the picture elsewhere.
  std::vector<uint32_t> patched_from(const uint32_t *picture, uint32_t colour) {
    std::vector<uint32_t> out(picture, picture + width * 128);
    const uint32_t rgb555 =
        static_cast<uint32_t>(g.fake->bg_palette[2 * colour] | g.fake->bg_palette[2 * colour + 1] << 8);
    for (uint32_t y = 0; y < 128; ++y)
      for (uint32_t x = 0; x < width; ++x)
        if (in_animated_cell(x, y + bar)) out[y * width + x] = rgb555;
    return out;
  }
  std::vector<uint32_t> rows(kestrin_rgb555_rows r) { return {r.words, r.words + width * 128}; }
};

TEST_F(ViewScrollCaptureTest, TheLiveCaptureIsPatchedOncePerGenerationAndAgainWhenKeptAgain) {
  capture_live_room();
  const kestrin_rgb555_rows source = ev_source_area(view);
  ASSERT_NE(source.words, nullptr);
  const std::vector<uint32_t> frozen = rows(source);
  const std::vector<uint32_t> want = patched_from(source.words, 3);
  ASSERT_NE(frozen, want);

  kestrin_rgb555_rows patched = ev_scroll_capture(view, 0);
  ASSERT_NE(patched.words, source.words);
  EXPECT_EQ(patched.width, 160u);
  EXPECT_EQ(patched.height, 128u);
  EXPECT_EQ(rows(patched), want);

  solid(view->scroll.tiles[0], animated, 0);  // the animation moves on within the same generation
  EXPECT_EQ(rows(ev_scroll_capture(view, 0)), want) << "the second call reuses the patch";
  ++view->scroll.generation;
  EXPECT_EQ(rows(ev_scroll_capture(view, 0)), patched_from(source.words, 0)) << "a new generation patches anew";

  solid(view->scroll.tiles[0], animated, 3);
  ASSERT_EQ(ev_scroll_keep_capture(view, &line, g.fake->bg_palette), 0);  // captured again, same generation
  EXPECT_EQ(rows(ev_scroll_capture(view, 0)), want);

  view->scroll.active = 0;
  EXPECT_EQ(ev_scroll_capture(view, 0).words, source.words) << "without the animation, the capture itself";
  view->scroll.active = 1;
  view->scroll.changed = 0;
  EXPECT_EQ(ev_scroll_capture(view, 0).words, source.words) << "nothing of its own since the hand-back";
  EXPECT_EQ(ev_scroll_capture(view, 1).words, nullptr) << "no left image is kept";
}

TEST_F(ViewScrollCaptureTest, TheKeptLeftImageIsPatchedWithItsOwnCopiesOncePerGenerationAndKeep) {
  capture_live_room();
  view->neighbour_objects = 1;
  ev_keep_left_image(view, 0, 0);
  const kestrin_kept_left_image &k = view->handoff.kept;
  ASSERT_EQ(k.valid, 1u);
  const std::vector<uint32_t> frozen(k.rgb555, k.rgb555 + width * 128);
  // The live VRAM moves on after the keep: the image is patched from its own copy.
  std::memset(g.fake->vram, 0x55, 0x1800);
  const kestrin_rgb555_rows patched = ev_scroll_capture(view, 1);
  ASSERT_NE(patched.words, nullptr);
  EXPECT_EQ(patched.words, view->scroll.pictures.capture[1]);
  EXPECT_EQ(rows(patched), patched_from(k.rgb555, 3));

  solid(view->scroll.tiles[0], animated, 0);  // the same generation: the patch is reused
  EXPECT_EQ(rows(ev_scroll_capture(view, 1)), patched_from(k.rgb555, 3));
  ev_keep_left_image(view, 0, 0);  // kept again: patched anew
  EXPECT_EQ(rows(ev_scroll_capture(view, 1)), patched_from(k.rgb555, 0));
  EXPECT_EQ(rows(kestrin_rgb555_rows{k.rgb555, width, 128}), frozen) << "the image itself is never written";

  view->scroll.changed = 0;
  EXPECT_EQ(ev_scroll_capture(view, 1).words, k.rgb555) << "nothing of the animation's own: the image itself";
  ev_handoff_forget(view);
  EXPECT_EQ(ev_scroll_capture(view, 1).words, nullptr) << "no left image";
}

TEST_F(ViewScrollCaptureTest, TheScrollSourceBecomesAnAreaWithItsEdgeSource) {
  capture_live_room();
  kestrin_enhanced_view_frame &f = view->composed;
  ev_place_scroll_captures(view, 0);
  ASSERT_EQ(f.area_count, 1u);
  const kestrin_enhanced_area &area = f.areas[0];
  EXPECT_EQ(area.x, 160);
  EXPECT_EQ(area.y, 128);
  EXPECT_EQ(area.ready, 0u) << "RGB555, converted when drawn";
  EXPECT_EQ(area.pixels, view->scroll.pictures.capture[0]);
  EXPECT_EQ(f.rooms_drawn[0x11 / 8], 1u << (0x11 % 8));
  const kestrin_enhanced_edge_area &edge = f.edge_areas[1];
  ASSERT_NE(edge.tiles, nullptr);
  EXPECT_EQ(std::memcmp(edge.tiles + 6144 + 16, g.fake->vram + 0x2000 + 16, 16), 0) << "bank 1 after 6144 bytes";
  EXPECT_EQ(edge.maps, view->scroll.kept.vram + 0x1800);
  EXPECT_EQ(edge.scy, line.scy);

  f.area_count = 0;
  kestrin_enhanced_entry &e = view->cache.entries[0];
  e.in_use = e.has_picture = 1;
  e.group = 0;
  e.room = 0x11;
  ev_place_scroll_captures(view, 0);
  EXPECT_EQ(f.area_count, 0u) << "the room's own picture is drawn instead";
  e.in_use = 0;
  view->observation.epoch = 8;
  ev_place_scroll_captures(view, 0);
  EXPECT_EQ(f.area_count, 0u) << "a capture of another room serial is no scroll source";
}

}  // namespace
}  // namespace view_scroll_pictures_test
