/*
 * Renders hand-built video states and compares pixels with the tile, map cell or palette entry
 * that should have produced them. A PpuScene holds the memory and a set of registers for each
 * line, and its palettes give each entry a colour of its own, so a wrong pixel shows where it came
 * from. Random tile data is checked against PpuScene::code_at, which decodes one map position at a
 * time; objects are drawn from simple tiles with known colours. The last tests ask for single
 * background positions and hold the answers against the picture and the same decoder.
 */
#include "render/ppu.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "render/ppu_scene.h"

namespace ppu_test {
namespace {

using kestrin::test::PpuScene;

// Bit 3 is clear in all three values, so the background comes from the 0x1800 map. With the window
// on the other map, random data lets a test tell the two apart.
constexpr uint8_t lcdc_bg = 0x91;                    // display, unsigned tiles, background
constexpr uint8_t lcdc_window = 0x91 | 0x20 | 0x40;  // ... with the window from the 0x1C00 map
constexpr uint8_t lcdc_objects = 0x93;               // display, unsigned tiles, background, objects

std::vector<uint32_t> render(const PpuScene &scene) {
  std::vector<uint32_t> out(160 * 144);
  kestrin_ppu_render(&scene.snapshot, out.data());
  return out;
}

// Row y of a picture of `width` matches background codes; `code(x)` gives the code expected at column x.
template <typename Code>
void expect_row(const std::vector<uint32_t> &picture, uint32_t width, uint32_t y, Code code) {
  for (uint32_t x = 0; x < width; ++x) {
    // Bit 7 of a code is the map's priority flag and has no part in the colour; the low five bits,
    // palette x 4 + colour, pick the expected one.
    ASSERT_EQ(picture[y * width + x], PpuScene::bg(code(x) & 0x1F)) << "row " << y << " column " << x;
  }
}

TEST(PpuRender, DisplayOffLineIsWhiteAtEveryWidthEvenWithAColourTable) {
  PpuScene scene;
  scene.randomise(1);
  // 0x7FFF is white in RGB555. With its entry changed, a display-off line that took its white from
  // the table would show 0xFF123456.
  scene.table[0x7FFF] = 0xFF123456;
  scene.snapshot.lines[5].lcdc = 0x11;
  for (uint32_t width : {160u, 200u, 256u, 300u}) {
    // Rows are capped at 256 pixels: a width of 300 is drawn as 256, with the rows 256 apart.
    const uint32_t stride = std::min(width, 256u);
    std::vector<uint32_t> out(stride * 144, 0);
    kestrin_ppu_render_wide(&scene.snapshot, out.data(), width);
    for (uint32_t x = 0; x < stride; ++x) {
      EXPECT_EQ(out[5 * stride + x], 0xFFFFFFFFu) << width << " " << x;
    }
    EXPECT_NE(out[4 * stride], 0xFFFFFFFFu);
  }
}

TEST(PpuRender, WindowLatchLineCounterAndPlacement) {
  struct Case {
    const char *name;
    uint8_t wy;
    int enable_from, disable_from, disable_to;  // window bit on from this line, off for [from, to)
    int wx_167_until;                           // lines before it have WX 167
    uint8_t wx;
    uint32_t row;
    int window_line;  // the window line shown on `row`, -1 for none
  };
  const Case cases[] = {
      {"WX 167 latches without drawing or counting", 10, 0, 0, 0, 20, 166, 20, 0},
      {"... and the next line shows window line 1", 10, 0, 0, 0, 20, 166, 21, 1},
      {"WX 167 on the WY line draws nothing", 10, 0, 0, 0, 20, 166, 15, -1},
      {"enabled after its WY line passed: never drawn", 10, 30, 0, 0, 0, 100, 40, -1},
      {"off and on again resumes with the next window line", 10, 0, 20, 30, 0, 100, 30, 10},
      {"WX 0 covers the line from window column 7", 10, 0, 0, 0, 0, 0, 12, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PpuScene scene;
    scene.randomise(2);
    for (int y = 0; y < 144; ++y) {
      const bool on = y >= c.enable_from && !(y >= c.disable_from && y < c.disable_to);
      // The fields are LCDC, SCY, SCX, WY and WX.
      scene.snapshot.lines[y] = {static_cast<uint8_t>(on ? lcdc_window : lcdc_bg), 3, 5, c.wy,
                                 static_cast<uint8_t>(y < c.wx_167_until ? 167 : c.wx)};
    }
    const auto picture = render(scene);
    const uint32_t y = c.row;
    // WX is 7 more than the window's first column: 166 leaves it column 159 alone, and 0 gives -7,
    // so column 0 shows window column 7.
    const int32_t left = c.wx - 7;
    expect_row(picture, 160, y, [&](uint32_t x) -> uint8_t {
      if (c.window_line >= 0 && static_cast<int32_t>(x) >= left) {
        return scene.code_at(true, lcdc_window, static_cast<uint32_t>(static_cast<int32_t>(x) - left),
                             static_cast<uint32_t>(c.window_line));
      }
      return scene.code_at(false, lcdc_bg, (x + 5) & 255, (y + 3) & 255);
    });
  }
}

TEST(PpuRender, WideWindowWrapsWithinItsMapRow) {
  PpuScene scene;
  scene.randomise(3);
  scene.lines({lcdc_window, 0, 0, 0, 0});
  std::vector<uint32_t> out(256 * 144);
  kestrin_ppu_render_wide(&scene.snapshot, out.data(), 256);
  for (uint32_t y : {0u, 9u, 143u}) {
    expect_row(out, 256, y, [&](uint32_t x) { return scene.code_at(true, lcdc_window, (x + 7) & 255, y); });
  }
}

TEST(PpuRender, ElevenObjectsOnALineOffScreenOnesCounting) {
  // The first entry lies left of the screen (X 0), right of it (168) or in view on columns 25 to
  // 32 (33). Each time it uses up one of the line's ten places, so entries 1 to 9 are drawn at
  // columns 12 to 108 and entry 10, at column 120, is not.
  for (uint8_t first_x : {uint8_t{0}, uint8_t{168}, uint8_t{33}}) {
    SCOPED_TRACE(static_cast<int>(first_x));
    PpuScene scene;
    scene.lines({lcdc_objects, 0, 0, 0, 0});
    scene.solid_tile(0, 1 * 16, 1);
    scene.object(0, 16, first_x, 1, 0);
    for (uint32_t i = 1; i <= 10; ++i) {
      scene.object(i, 16, static_cast<uint8_t>(8 + 12 * i), 1, static_cast<uint8_t>(i % 8));
    }
    const auto picture = render(scene);
    for (uint32_t i = 1; i <= 9; ++i) {
      EXPECT_EQ(picture[12 * i], PpuScene::obj(i % 8, 1)) << i;
    }
    EXPECT_EQ(picture[120], PpuScene::bg(0)) << "the eleventh entry is not drawn";
  }
}

TEST(PpuRender, TallObjectWithOddTileDrawsTheEvenTileAboveAndFlipsAndBanks) {
  PpuScene scene;
  scene.lines({lcdc_objects | 0x04, 0, 0, 0, 0});
  scene.solid_tile(0, 4 * 16, 1);
  scene.solid_tile(0, 5 * 16, 2);
  scene.solid_tile(1, 4 * 16, 3);
  scene.solid_tile(1, 5 * 16, 1);
  // For tall objects the lowest bit of the tile number is ignored: 5 means tile 4 above tile 5.
  // The vertical flip turns all 16 rows, which swaps the two tiles as well.
  scene.object(0, 16, 8, 5, 0);          // rows 0..15 at column 0
  scene.object(1, 16, 16, 5, 0x40);      // vertically flipped: the odd tile above
  scene.object(2, 16, 24, 4, 0x08 | 2);  // bank 1, palette 2
  const auto picture = render(scene);
  EXPECT_EQ(picture[3 * 160], PpuScene::obj(0, 1));
  EXPECT_EQ(picture[12 * 160], PpuScene::obj(0, 2));
  EXPECT_EQ(picture[3 * 160 + 8], PpuScene::obj(0, 2));
  EXPECT_EQ(picture[12 * 160 + 8], PpuScene::obj(0, 1));
  EXPECT_EQ(picture[3 * 160 + 16], PpuScene::obj(2, 3));
  EXPECT_EQ(picture[12 * 160 + 16], PpuScene::obj(2, 1));
}

TEST(PpuRender, ObjectRowsHorizontalFlipAndOverlapOrder) {
  PpuScene scene;
  scene.lines({lcdc_objects, 0, 0, 0, 0});
  // Tile 2: the left half colour 1, the right half transparent; tile 3 solid colour 3.
  for (uint32_t r = 0; r < 8; ++r) {
    // Sets the low bit plane alone, with bit 7 leftmost: colour 1 in columns 0 to 3, and colour 0,
    // which is transparent in objects, in 4 to 7.
    scene.vram[2 * 16 + 2 * r] = 0xF0;
  }
  scene.solid_tile(0, 3 * 16, 3);
  scene.object(0, 16, 8, 2, 0);  // columns 0..3 drawn, 4..7 let the next object show
  // In the same place as entry 0, which wins wherever it has a colour.
  scene.object(1, 16, 8, 3, 1);
  scene.object(2, 16, 24, 2, 0x20);  // flipped: columns 16..19 transparent, 20..23 drawn
  const auto picture = render(scene);
  EXPECT_EQ(picture[0], PpuScene::obj(0, 1));
  EXPECT_EQ(picture[4], PpuScene::obj(1, 3));
  EXPECT_EQ(picture[12], PpuScene::bg(0));
  EXPECT_EQ(picture[20], PpuScene::obj(0, 1));
}

// The object is hidden in three of the sixteen cases. That takes LCDC bit 0, a background colour
// other than 0, and a priority bit in the map attribute or the object. With LCDC bit 0 clear, both
// priority bits are ignored.
TEST(PpuRender, PriorityMatrix) {
  struct Case {
    uint8_t lcdc_priority, bg_colour, bg_attribute_priority, obj_priority;
    bool object_shown;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 0, 0, true}, {0, 0, 0, 1, true}, {0, 0, 1, 0, true}, {0, 0, 1, 1, true},
      {0, 2, 0, 0, true}, {0, 2, 0, 1, true}, {0, 2, 1, 0, true}, {0, 2, 1, 1, true},
      {1, 0, 0, 0, true}, {1, 0, 0, 1, true}, {1, 0, 1, 0, true}, {1, 0, 1, 1, true},
      {1, 2, 0, 0, true}, {1, 2, 0, 1, false}, {1, 2, 1, 0, false}, {1, 2, 1, 1, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.lcdc_priority} << int{c.bg_colour} << int{c.bg_attribute_priority}
                                    << int{c.obj_priority});
    PpuScene scene;
    scene.lines({static_cast<uint8_t>(c.lcdc_priority ? 0x93 : 0x92), 0, 0, 0, 0});
    scene.solid_tile(0, 0, c.bg_colour);
    // The first map cell gets palette 3, so its pixels are entry 3 x 4 + colour: 12 for colour 0
    // and 14 for colour 2.
    scene.vram[0x2000 + 0x1800] = static_cast<uint8_t>(c.bg_attribute_priority ? 0x80 | 3 : 3);
    scene.solid_tile(0, 16, 1);
    scene.object(0, 16, 8, 1, static_cast<uint8_t>(c.obj_priority ? 0x80 | 5 : 5));
    const auto picture = render(scene);
    EXPECT_EQ(picture[0], c.object_shown ? PpuScene::obj(5, 1) : PpuScene::bg(12 + c.bg_colour));
    const uint8_t code = static_cast<uint8_t>((c.bg_attribute_priority ? 0x80 : 0) | 12 | c.bg_colour);
    // Asks the same rule of the function alone, which answers 1 when the object is hidden.
    EXPECT_EQ(
        kestrin_ppu_hides_object(static_cast<uint8_t>(c.lcdc_priority ? 0x93 : 0x92), code, c.obj_priority ? 0x80 : 0),
        c.object_shown ? 0 : 1);
  }
}

TEST(PpuRender, WideRowShowsTheMapRowOnceFromScxWithObjectsOnlyOnScreen) {
  PpuScene scene;
  scene.randomise(4);
  scene.lines({lcdc_bg, 7, 93, 0, 0});
  std::vector<uint32_t> out(256 * 144);
  kestrin_ppu_render_wide(&scene.snapshot, out.data(), 256);
  for (uint32_t y : {0u, 77u, 143u}) {
    // From map column 93 the row reaches 255 at column 162 and wraps to 0 at column 163, so 256
    // pixels show each map column once.
    expect_row(out, 256, y, [&](uint32_t x) { return scene.code_at(false, lcdc_bg, (x + 93) & 255, (y + 7) & 255); });
  }
  // Objects: one ending at column 159, one at 160..167.
  scene.lines({lcdc_objects, 0, 0, 0, 0});
  scene.oam.fill(0);
  // Blanks tile 0 and points map cells 19 and 20, columns 152 to 167, at it with palette 0. The
  // random data would otherwise leave an unknown background under the pixels checked below.
  scene.solid_tile(0, 0, 0);
  scene.vram[0x1800 + 19] = 0;
  scene.vram[0x2000 + 0x1800 + 19] = 0;
  scene.vram[0x1800 + 20] = 0;
  scene.vram[0x2000 + 0x1800 + 20] = 0;
  scene.solid_tile(0, 0x10 * 16, 1);
  scene.object(0, 16, 160, 0x10, 0);
  // X 168 means columns 160 to 167. The picture is 256 wide, but objects stop at the 160-column
  // screen, so the background shows there.
  scene.object(1, 16, 168, 0x10, 0);
  kestrin_ppu_render_wide(&scene.snapshot, out.data(), 256);
  EXPECT_EQ(out[159], PpuScene::obj(0, 1));
  EXPECT_EQ(out[160], PpuScene::bg(0));
  EXPECT_EQ(out[167], PpuScene::bg(0));
}

TEST(PpuRender, LineRangeMatchesTheWholePictureAndTouchesNothingElse) {
  PpuScene scene;
  scene.randomise(5);
  for (uint32_t i = 0; i < 40; ++i) {
    scene.object(i, static_cast<uint8_t>(16 + 3 * i), static_cast<uint8_t>(4 * i), static_cast<uint8_t>(i),
                 static_cast<uint8_t>(i * 37));
  }
  for (int y = 0; y < 144; ++y) {
    scene.snapshot.lines[y] = {static_cast<uint8_t>(y % 50 == 7 ? 0x33 | 0x80 : 0xF3), static_cast<uint8_t>(y),
                               static_cast<uint8_t>(3 * y), 20, static_cast<uint8_t>(y < 60 ? 30 : 90)};
  }
  for (uint32_t width : {160u, 256u}) {
    std::vector<uint32_t> whole(width * 144);
    kestrin_ppu_render_wide(&scene.snapshot, whole.data(), width);
    std::vector<uint32_t> part(width * 144, 0xDEADBEEF);
    kestrin_ppu_render_wide_lines(&scene.snapshot, part.data(), width, 100, 500);
    for (uint32_t i = 0; i < width * 144; ++i) {
      ASSERT_EQ(part[i], i < width * 100 ? 0xDEADBEEF : whole[i]) << width << " " << i;
    }
    std::vector<uint32_t> none(width * 144, 0xDEADBEEF);
    kestrin_ppu_render_wide_lines(&scene.snapshot, none.data(), width, 80, 80);
    EXPECT_EQ(none, std::vector<uint32_t>(width * 144, 0xDEADBEEF));
  }
  std::vector<uint32_t> screen(160 * 144);
  kestrin_ppu_render(&scene.snapshot, screen.data());
  std::vector<uint32_t> wide(160 * 144);
  kestrin_ppu_render_wide(&scene.snapshot, wide.data(), 160);
  EXPECT_EQ(screen, wide);
}

TEST(PpuRender, FixedConversionWithoutAColourTable) {
  EXPECT_EQ(kestrin_ppu_rgb555(0x0000), 0xFF000000u);
  EXPECT_EQ(kestrin_ppu_rgb555(0x7FFF), 0xFFFFFFFFu);
  EXPECT_EQ(kestrin_ppu_rgb555(0x8000 | 0x001F), 0xFFFF0000u);
  EXPECT_EQ(kestrin_ppu_rgb555(0x03E0), 0xFF00FF00u);
  EXPECT_EQ(kestrin_ppu_rgb555(0x7C00), 0xFF0000FFu);
  // Five bits become eight by repeating the top three at the bottom: red 16 gives 0x84 and green 1
  // gives 0x08.
  EXPECT_EQ(kestrin_ppu_rgb555(0x0010 | 0x0001 << 5), 0xFF840800u);
  PpuScene scene;
  scene.snapshot.colour_table = nullptr;
  PpuScene::set_colour(scene.bg_palettes.data(), 0, 0x1234);
  const auto picture = render(scene);
  EXPECT_EQ(picture[0], kestrin_ppu_rgb555(0x1234));
}

TEST(PpuBackgroundAt, MatchesTheRenderOnScreenAndWrapsAnywhereOffIt) {
  PpuScene scene;
  scene.randomise(6);
  const kestrin_ppu_vram_parts parts = scene.parts();
  const kestrin_ppu_line lines[] = {
      {0x91, 17, 201, 0, 0}, {0x81, 250, 3, 0, 0}, {0xF1, 5, 9, 40, 60}, {0xB9, 0, 0, 0, 3}, {0xF1, 1, 1, 0, 167}};
  for (const kestrin_ppu_line &line : lines) {
    scene.lines(line);
    std::vector<uint32_t> picture(256 * 144);
    kestrin_ppu_render_wide(&scene.snapshot, picture.data(), 256);
    // With the window only from line WY on, the render's window line equals y - WY.
    for (int32_t y = 0; y < 144; ++y) {
      for (int32_t x = 0; x < 256; ++x) {
        const uint8_t code = kestrin_ppu_background_at(&parts, line, x, y);
        ASSERT_EQ(picture[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)], PpuScene::bg(code & 0x1F))
            << x << "," << y;
      }
    }
    const bool window = (line.lcdc & 0x20) && line.wx <= 166;
    const bool high = line.lcdc & 0x08;
    for (int32_t x : {-1, -7, -256, -1000001, 1000000, INT32_MIN, INT32_MAX}) {
      for (int32_t y : {-1, -9, -1000003, 5000000, INT32_MIN, INT32_MAX}) {
        // 64 bits wide, because these differences leave the 32-bit range at INT32_MIN. The & 255
        // below also folds negative positions into the map: -1 becomes 255.
        const int64_t wx = static_cast<int64_t>(x) - (line.wx - 7);
        const int64_t wy = static_cast<int64_t>(y) - line.wy;
        // Off the screen the window fills everything to the right of and below its corner,
        // repeating every 256 positions as the background does.
        const bool in_window = window && wx >= 0 && wy >= 0;
        const uint8_t expected =
            in_window ? scene.code_at((line.lcdc & 0x40) != 0, line.lcdc, static_cast<uint32_t>(wx & 255),
                                      static_cast<uint32_t>(wy & 255))
                      : scene.code_at(high, line.lcdc, static_cast<uint32_t>((x + int64_t{line.scx}) & 255),
                                      static_cast<uint32_t>((y + int64_t{line.scy}) & 255));
        EXPECT_EQ(kestrin_ppu_background_at(&parts, line, x, y), expected) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(kestrin_ppu_background_at(&parts, {0x11, 0, 0, 0, 0}, 3, 3), 0);
}

TEST(PpuBackgroundAt, SignedTileAddressingReadsBelowAndAboveTheMiddle) {
  PpuScene scene;
  // Signed tile numbers count from 0x1000: 0x7F is +127, so 0x1000 + 0x7F0, and 0x80 is -128, so
  // 0x1000 - 0x800. Read as unsigned, 0x7F would land on 0x07F0, which is blank here.
  scene.solid_tile(0, 0x1000 + 0x7F * 16, 1);  // tile 0x7F signed: 0x17F0
  scene.solid_tile(0, 0x0800, 2);              // tile 0x80 signed: 0x0800
  scene.vram[0x1800] = 0x7F;
  scene.vram[0x1801] = 0x80;
  const kestrin_ppu_vram_parts parts = scene.parts();
  EXPECT_EQ(kestrin_ppu_background_at(&parts, {0x81, 0, 0, 0, 0}, 0, 0), 1);
  EXPECT_EQ(kestrin_ppu_background_at(&parts, {0x81, 0, 0, 0, 0}, 8, 0), 2);
  scene.lines({0x81, 0, 0, 0, 0});
  const auto picture = render(scene);
  EXPECT_EQ(picture[0], PpuScene::bg(1));
  EXPECT_EQ(picture[8], PpuScene::bg(2));
}

}  // namespace
}  // namespace ppu_test
