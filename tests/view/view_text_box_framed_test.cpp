// The game's text box over the framed picture: the registers each line was drawn with, the box found through
// them, the game's box offered or doubled, the host box drawn doubled or line by line.
#include "view/view_text_box_framed.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fake_core.h"
#include "support/fake_guest.h"
#include "view/line_registers.h"
#include "view/view.h"

namespace view_text_box_framed_test {
namespace {

using kestrin::test::FakeGuest;

constexpr uint32_t untouched = 0xFF00FF00u;

// A picture whose every pixel names its place.
uint32_t picture_pixel(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(y) << 8 | x; }
uint32_t host_pixel(int32_t c, int32_t p) { return 0xFE000000u | static_cast<uint32_t>(p) << 12 | c; }

struct Frame {
  Frame(int32_t w, int32_t h) : width(w), height(h), surface(static_cast<size_t>(w * h), untouched) {
    for (int32_t y = 0; y < kestrin_ppu_height; ++y) {
      for (int32_t x = 0; x < kestrin_ppu_width; ++x) picture[static_cast<size_t>(y * 160 + x)] = picture_pixel(x, y);
    }
    lines.fill(kestrin_ppu_line{0x91, 0, 0, 0, 0});
  }
  kestrin_text_box_framed_frame frame(uint32_t text_size, uint32_t large_menus = 0) {
    return {surface.data(), width, height, picture.data(), lines.data(), text_size, large_menus};
  }
  uint32_t at(int32_t x, int32_t y) const { return surface[static_cast<size_t>(y * width + x)]; }
  int32_t fx() const { return (width - 160) / 2; }
  int32_t fy() const { return (height - 144) / 2; }
  int32_t width, height;
  std::vector<uint32_t> surface;
  std::array<uint32_t, 160 * 144> picture{};
  std::array<kestrin_ppu_line, 144> lines{};
};

// ---- The registers in force on each line, on the running game.

TEST(ViewTextFramedTest, LineRegistersFromTheIoRegistersAndTheFramesJournal) {
  struct Write {
    uint8_t ly, mode, reg, value;
  };
  struct Case {
    const char *name;
    std::vector<Write> writes;
    std::vector<std::pair<int, uint8_t>> scy;  // line, SCY expected
  };
  const Case cases[] = {
      {"a horizontal-blank write on line 50 applies to line 51", {{50, 0, 0x42, 7}}, {{50, 3}, {51, 7}, {143, 7}}},
      {"a mode-3 write on line 50 applies to line 50", {{50, 3, 0x42, 7}}, {{49, 3}, {50, 7}, {51, 7}}},
      {"vertical-blank writes act first, wherever the journal has them",
       {{50, 0, 0x42, 7}, {150, 1, 0x42, 9}},
       {{0, 9}, {50, 9}, {51, 7}}},
      {"in journal order within a line", {{20, 2, 0x42, 1}, {20, 3, 0x42, 2}}, {{19, 3}, {20, 2}}},
      {"no write: the registers as they are now", {}, {{0, 3}, {143, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeGuest g(true);
    ASSERT_NE(g.guest, nullptr);
    uint8_t *io = g.fake->io;
    io[0x40] = 0x91;
    io[0x42] = 3;
    io[0x43] = 5;
    io[0x4A] = 100;
    io[0x4B] = 7;
    kestrin_guest_journal_clear(g.guest);
    for (const Write &w : c.writes) {
      io[0x44] = w.ly;
      io[0x41] = static_cast<uint8_t>(0x80 | w.mode);
      kestrin_fake_core_write(g.core, static_cast<uint16_t>(0xFF00 | w.reg), w.value);
    }
    size_t journaled = 0;
    kestrin_guest_journal(g.guest, &journaled);
    ASSERT_EQ(journaled, c.writes.size());
    // The IO registers now hold the frame's last values; the walk starts from them.
    io[0x42] = 3;
    kestrin_ppu_line lines[144];
    ASSERT_EQ(kestrin_line_registers_now(g.guest, lines), 1);
    for (const auto &[line, value] : c.scy) EXPECT_EQ(lines[line].scy, value) << "line " << line;
    EXPECT_EQ(lines[77].lcdc, 0x91);
    EXPECT_EQ(lines[77].scx, 5);
    EXPECT_EQ(lines[77].wy, 100);
    EXPECT_EQ(lines[77].wx, 7);
  }
}

// ---- Finding the box through the lines' registers.

TEST(ViewTextFramedTest, TheBoxIsFoundOnTheFirstLineThatShowsIt) {
  struct Case {
    const char *name;
    kestrin_ppu_line line;  // every line's registers
    kestrin_text_box_map_place place;
    int found;
    kestrin_text_box_screen_place at;
  };
  const Case cases[] = {
      {"row 13 at scroll 0", {0x91, 0, 0, 0, 0}, {0x1800, 13, 1}, 1, {104, 8, 104}},
      {"the other map", {0x99, 0, 0, 0, 0}, {0x1800, 13, 1}, 0, {}},
      {"map 0x1C00 with LCDC bit 3", {0x99, 0, 0, 0, 0}, {0x1C00, 13, 1}, 1, {104, 8, 104}},
      {"display off", {0x11, 0, 0, 0, 0}, {0x1800, 13, 1}, 0, {}},
      {"scrolled 4 down: the box's row 4 of its first cell row shows on line 100",
       {0x91, 4, 0, 0, 0},
       {0x1800, 13, 1},
       1,
       {100, 8, 100}},
      {"rows past the map's end wrap", {0x91, 240, 0, 0, 0}, {0x1800, 30, 0}, 1, {0, 0, 0}},
      {"the box's last rows at the top", {0x91, 16, 0, 0, 0}, {0x1800, 0, 0}, 1, {0, 0, -16}},
      {"column 31 scrolled: x wraps below 0", {0x91, 0, 0, 0, 0}, {0x1800, 2, 30}, 1, {16, -16, 16}},
      {"x 192 stays", {0x91, 0, 0x08, 0, 0}, {0x1800, 2, 25}, 1, {16, 192, 16}},
      {"x 193 is -63", {0x91, 0, 0x07, 0, 0}, {0x1800, 2, 25}, 1, {16, -63, 16}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::array<kestrin_ppu_line, 144> lines;
    lines.fill(c.line);
    kestrin_text_box_screen_place at{-1, -1, -1};
    ASSERT_EQ(kestrin_text_box_on_screen(lines.data(), c.place, &at), c.found);
    if (!c.found) continue;
    EXPECT_EQ(at.line, c.at.line);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

// ---- Drawing at a scale.

TEST(ViewTextFramedTest, PutScaledTakesRowsNotDrawnAboveFromTheSource) {
  // A 3 x 3 source doubled at (1, -1) into 8 x 6 with rows from 2: output row 3 (a repeat) lands on surface row
  // 2, the first drawn, so it comes from the source, not from the stale row 1 of the surface.
  const uint32_t source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint32_t> surface(48, untouched);
  kestrin_enhanced_put_scaled(surface.data(), 8, source, 3, 3, 3, 2, 1, -1, 6, 2, 5);
  const std::vector<uint32_t> want = {
      untouched, untouched, untouched, untouched, untouched, untouched, untouched, untouched,  //
      untouched, untouched, untouched, untouched, untouched, untouched, untouched, untouched,  //
      untouched, 4,         4,         5,         5,         6,         untouched, untouched,  //
      untouched, 7,         7,         8,         8,         9,         untouched, untouched,  //
      untouched, 7,         7,         8,         8,         9,         untouched, untouched,  //
      untouched, untouched, untouched, untouched, untouched, untouched, untouched, untouched,
  };
  EXPECT_EQ(surface, want);
  // Left of the surface: columns from -x.
  std::vector<uint32_t> left(16, untouched);
  kestrin_enhanced_put_scaled(left.data(), 4, source, 3, 3, 1, 2, -3, 0, 4, 0, 4);
  EXPECT_EQ(left[0], 2u);
  EXPECT_EQ(left[1], 3u);
  EXPECT_EQ(left[2], 3u);
  EXPECT_EQ(left[3], untouched);
}

// ---- The game's own box.

TEST(ViewTextFramedTest, TheGamesBoxIsDoubledOrOffered) {
  struct Case {
    const char *name;
    int32_t width, height;
    uint32_t text_size, large_menus;
    kestrin_text_box_screen_place at;
    int doubled, drawn;
    kestrin_enhanced_text_offer offer;
  };
  // 320 x 240: fx 80, fy 48; 256 x 144: fx 48, fy 0.
  const Case cases[] = {
      {"at (8, 104) at text size 2 in 320: doubled at left 16", 320, 240, 2, 0, {104, 8, 104}, 1, 1, {}},
      {"at y 105: counted, not drawn", 320, 240, 2, 0, {105, 8, 105}, 1, 0, {}},
      {"at x 17: counted, not drawn", 320, 240, 2, 0, {104, 17, 104}, 1, 0, {}},
      {"at y -1: counted, not drawn", 320, 240, 2, 0, {0, 8, -1}, 1, 0, {}},
      {"large menus: offered for twice",
       320,
       240,
       2,
       1,
       {104, 8, 104},
       0,
       0,
       {1, 1, 1, 144, 88, 152, 144, 40, 8, 104, 1}},
      {"text size 1: offered", 320, 240, 1, 0, {24, 8, 24}, 0, 0, {1, 0, 1, 144, 88, 72, 144, 40, 8, 24, 1}},
      {"text size 2 in 256: offered", 256, 144, 2, 0, {104, 8, 104}, 0, 0, {1, 1, 1, 144, 56, 104, 144, 40, 8, 104, 1}},
      {"y 51 anchors at the top", 256, 144, 0, 0, {51, 0, 51}, 0, 0, {1, 0, 1, 144, 48, 51, 144, 40, 0, 51, 1}},
      {"off the view: not offered", 256, 144, 1, 0, {105, 8, 105}, 0, 0, {}},
      {"left of the view: not offered", 256, 144, 1, 0, {0, -49, 8}, 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Frame f(c.width, c.height);
    kestrin_enhanced_view_text_framed state{};
    kestrin_text_box_framed_own(f.frame(c.text_size, c.large_menus), c.at, &state);
    EXPECT_EQ(state.doubled, static_cast<uint32_t>(c.doubled));
    EXPECT_EQ(state.scaled.flag, c.drawn);
    EXPECT_EQ(state.offer.flag, c.offer.flag);
    if (c.offer.flag) {
      const kestrin_enhanced_text_offer &o = state.offer;
      EXPECT_EQ(o.anchor, c.offer.anchor);
      EXPECT_EQ(o.framed, 1);
      EXPECT_EQ(o.box_width, 144);
      EXPECT_EQ(o.x, c.offer.x);
      EXPECT_EQ(o.y, c.offer.y);
      EXPECT_EQ(o.width, 144);
      EXPECT_EQ(o.height, 40);
      EXPECT_EQ(o.source_x, c.offer.source_x);
      EXPECT_EQ(o.source_y, c.offer.source_y);
      EXPECT_EQ(o.source_flag, 1);
    }
    if (!c.drawn) {
      EXPECT_EQ(std::count(f.surface.begin(), f.surface.end(), untouched), c.width * c.height) << "nothing drawn";
      continue;
    }
    // Doubled: left = 80 + 8 - 72 = 16, upper = 48 + 104 - 40 = 112, 288 x 80 from the picture at (8, 104).
    const kestrin_enhanced_text_scaled &s = state.scaled;
    EXPECT_EQ(s.x, 16);
    EXPECT_EQ(s.y, 112);
    EXPECT_EQ(s.source_x, 8);
    EXPECT_EQ(s.source_y, 104);
    EXPECT_EQ(s.width, 144);
    EXPECT_EQ(s.height, 40);
    int wrong = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const bool in = x >= 16 && x < 16 + 288 && y >= 112 && y < 112 + 80;
        const uint32_t want = in ? picture_pixel(8 + (x - 16) / 2, 104 + (y - 112) / 2) : untouched;
        wrong += f.at(x, y) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ViewTextFramedTest, ADoubledBoxPastTheViewsTopIsClipped) {
  // 426 x 320 (fx 133, fy 88): a box at (0, 52) grows upwards from 88 + 52 - 40 = 100; at (16, 0) it starts at
  // 88 and its left edge 133 + 16 - 72 = 77.
  Frame f(426, 320);
  kestrin_enhanced_view_text_framed state{};
  kestrin_text_box_framed_own(f.frame(2), {52, 0, 52}, &state);
  EXPECT_EQ(state.scaled.x, 61);
  EXPECT_EQ(state.scaled.y, 100);
  EXPECT_EQ(f.at(61, 100), picture_pixel(0, 52));
  EXPECT_EQ(f.at(61 + 287, 100 + 79), picture_pixel(143, 91));
  EXPECT_EQ(f.at(60, 100), untouched);
  EXPECT_EQ(f.at(61, 99), untouched);
  EXPECT_EQ(f.at(61, 180), untouched);
}

// ---- The host box.

struct HostBox {
  HostBox(int32_t text_width, int32_t lines) : pixels(static_cast<size_t>((text_width + 16) * (16 * lines + 8))) {
    box.width = text_width + 16;
    box.height = 16 * lines + 8;
    for (int32_t p = 0; p < box.height; ++p) {
      for (int32_t c = 0; c < box.width; ++c) pixels[static_cast<size_t>(p * box.width + c)] = host_pixel(c, p);
    }
    box.pixels = pixels.data();
    box.map = 0x1800;
  }
  std::vector<uint32_t> pixels;
  kestrin_host_text_box box{};
};

TEST(ViewTextFramedTest, TheHostBoxFollowsAHalfScrolledGameBoxLineByLine) {
  // 320 x 240 (fx 80, fy 48). The box's first row is map row 13 (y 104); lines 104-123 show the other map, lines
  // 124-143 show the box's pixel rows 20-39: the host box (208 x 40) is drawn there only, centred on the game's
  // box at screen x 8 - 32 = -24.
  Frame f(320, 240);
  HostBox h(192, 2);
  h.box.map_row = 13;
  h.box.first_column = 1;
  for (int i = 104; i < 124; ++i) f.lines[static_cast<size_t>(i)].lcdc = 0x99;
  kestrin_enhanced_view_text_framed state{};
  kestrin_text_box_framed_host(f.frame(1), h.box, &state);
  ASSERT_EQ(state.shown.flag, 1);
  EXPECT_EQ(state.shown.scale, 1);
  EXPECT_EQ(state.shown.x, 80 - 24);
  EXPECT_EQ(state.shown.y, 48 + 104);
  EXPECT_EQ(state.shown.box.pixels, h.box.pixels);
  EXPECT_EQ(state.drawn, 1u);
  EXPECT_EQ(state.doubled, 0u);
  int wrong = 0;
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      const int32_t i = y - 48, c = x - 56;
      const bool in = i >= 124 && i < 144 && c >= 0 && c < 208;
      wrong += f.at(x, y) != (in ? host_pixel(c, i - 104) : untouched);
    }
  }
  EXPECT_EQ(wrong, 0);
  // Inside the view: offered (anchor from the box's upper edge at screen y 104).
  ASSERT_EQ(state.offer.flag, 1);
  EXPECT_EQ(state.offer.anchor, 1);
  EXPECT_EQ(state.offer.framed, 1);
  EXPECT_EQ(state.offer.box_width, 208);
  EXPECT_EQ(state.offer.x, 56);
  EXPECT_EQ(state.offer.y, 152);
  EXPECT_EQ(state.offer.width, 208);
  EXPECT_EQ(state.offer.height, 40);
  EXPECT_EQ(state.offer.source_flag, 0);

  // Half off the screen's lower edge (map row 15: lines 120-143 show rows 0-23): drawn, not offered in 256 x 144.
  Frame low(256, 144);
  h.box.map_row = 15;
  kestrin_enhanced_view_text_framed low_state{};
  kestrin_text_box_framed_host(low.frame(1), h.box, &low_state);
  EXPECT_EQ(low_state.shown.flag, 1);
  EXPECT_EQ(low_state.offer.flag, 0);
  EXPECT_EQ(low.at(48 - 24 + 30, 143), host_pixel(30, 23));
  EXPECT_EQ(low.at(48 - 24 + 30, 119), untouched);

  // No line shows the box: nothing.
  Frame none(320, 240);
  none.lines.fill(kestrin_ppu_line{0x99, 0, 0, 0, 0});
  kestrin_enhanced_view_text_framed none_state{};
  kestrin_text_box_framed_host(none.frame(1), h.box, &none_state);
  EXPECT_EQ(none_state.shown.flag, 0);
  EXPECT_EQ(none_state.drawn, 0u);
  EXPECT_EQ(std::count(none.surface.begin(), none.surface.end(), untouched), 320 * 240);
}

TEST(ViewTextFramedTest, TheWindowHidesTheHostBoxOverTheScreenOnly) {
  // The window is on from line 110 with WX 7: from there the host box (x' = -24) shows only beyond the
  // screen's sides (screen x -24..-1 and 160..183).
  Frame f(320, 240);
  HostBox h(192, 2);
  h.box.map_row = 13;
  h.box.first_column = 1;
  for (auto &line : f.lines) line = {0xB1, 0, 0, 110, 7};
  kestrin_enhanced_view_text_framed state{};
  kestrin_text_box_framed_host(f.frame(0), h.box, &state);
  ASSERT_EQ(state.shown.flag, 1);
  for (int32_t i : {104, 109, 110, 143}) {
    SCOPED_TRACE(i);
    const bool hidden = i >= 110;
    const int32_t y = 48 + i, p = i - 104;
    EXPECT_EQ(f.at(80 - 24, y), host_pixel(0, p));
    EXPECT_EQ(f.at(80 - 1, y), host_pixel(23, p));
    EXPECT_EQ(f.at(80, y), hidden ? untouched : host_pixel(24, p));
    EXPECT_EQ(f.at(80 + 159, y), hidden ? untouched : host_pixel(183, p));
    EXPECT_EQ(f.at(80 + 160, y), host_pixel(184, p));
    EXPECT_EQ(f.at(80 + 183, y), host_pixel(207, p));
  }
  // WX 87 hides from screen x 80; off below WY's line; a window switched off hides nothing.
  for (auto &line : f.lines) line = {0xB1, 0, 0, 110, 87};
  f.lines[120].lcdc = 0x91;
  kestrin_text_box_framed_host(f.frame(0), h.box, &state);
  EXPECT_EQ(f.at(80 + 79, 48 + 115), host_pixel(103, 11));
  EXPECT_EQ(f.at(80 + 80, 48 + 115), untouched);
  EXPECT_EQ(f.at(80 + 80, 48 + 120), host_pixel(104, 16));
}

TEST(ViewTextFramedTest, TheHostBoxDoubledAtTextSizeTwo) {
  // 480 x 270 (fx 160, fy 63), a 208 x 40 host box over a game box at (8, 104): left = 160 + 8 + 72 - 208 = 32,
  // upper = 63 + 104 - 40 = 127, 416 x 80.
  Frame f(480, 270);
  HostBox h(192, 2);
  h.box.map_row = 13;
  h.box.first_column = 1;
  kestrin_enhanced_view_text_framed state{};
  kestrin_text_box_framed_host(f.frame(2), h.box, &state);
  ASSERT_EQ(state.shown.flag, 1);
  EXPECT_EQ(state.shown.scale, 2);
  EXPECT_EQ(state.shown.x, 32);
  EXPECT_EQ(state.shown.y, 127);
  EXPECT_EQ(state.drawn, 1u);
  EXPECT_EQ(state.doubled, 1u);
  EXPECT_EQ(state.offer.flag, 0);
  EXPECT_EQ(f.at(32, 127), host_pixel(0, 0));
  EXPECT_EQ(f.at(33, 128), host_pixel(0, 0));
  EXPECT_EQ(f.at(32 + 415, 127 + 79), host_pixel(207, 39));
  EXPECT_EQ(f.at(31, 127), untouched);
  EXPECT_EQ(f.at(32, 127 + 80), untouched);
  // In 384 (below 2 x 208) or with large menus: at its size and offered.
  for (const auto &[w, h_, menus] : {std::tuple{384, 216, 0u}, std::tuple{480, 270, 1u}}) {
    Frame g(w, h_);
    kestrin_enhanced_view_text_framed s{};
    kestrin_text_box_framed_host(g.frame(2, menus), h.box, &s);
    EXPECT_EQ(s.shown.scale, 1);
    EXPECT_EQ(s.offer.flag, 1);
    EXPECT_EQ(s.doubled, 0u);
  }
}

// ---- In the view's framed frames.

struct FramedView {
  static constexpr uint16_t text_flag_at = 0xC300, box_state_at = 0xC301, position_at = 0xC302, column_at = 0xC304;
  FramedView() {
    SyntheticTables();
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    kestrin_enhanced_view_set_size(view, uint64_t{320} | uint64_t{240} << 32);
    for (int32_t y = 0; y < 144; ++y) {
      for (int32_t x = 0; x < 160; ++x) g.core->pixels[y * 160 + x] = picture_pixel(x, y);
    }
    g.fake->io[0x40] = 0x91;
    // The box at map row 13, first column 1 (column byte 0), its side cells blank.
    *g.at(position_at) = 0xA0;
    *g.at(position_at + 1) = 0x99;
    *g.at(column_at) = 0;
    for (uint32_t r = 0; r < 5; ++r) {
      for (uint32_t c : {1u, 18u}) {
        const uint32_t cell = 0x1800 + (13 + r) * 32 + c;
        g.fake->vram[cell] = 2;
        g.fake->vram[0x2000 + cell] = 0x80;
      }
    }
    *g.at(text_flag_at) = 1;
  }
  void SyntheticTables() {
    kestrin_guest_table_set &t = g.game.tables;
    t.text_state = uint32_t{text_flag_at} << 16;
    t.text_box_state = uint32_t{box_state_at} << 16;
    t.text_box_position = uint32_t{position_at} << 16;
    t.text_box_column = uint32_t{column_at} << 16;
  }
  ~FramedView() { kestrin_enhanced_view_stop(view); }
  int32_t compose() {
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    return mode;
  }
  uint32_t at(int32_t x, int32_t y) const { return kestrin_enhanced_view_surface(view)[y * 320 + x]; }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

TEST(ViewTextFramedTest, FramedFramesOfferOrDoubleTheGamesBox) {
  FramedView v;
  ASSERT_NE(v.view, nullptr);
  ASSERT_EQ(v.compose(), 1);
  kestrin_enhanced_text_offer o = ev_text_box_framed_offer(v.view);
  ASSERT_EQ(o.flag, 1) << "text size 0: offered";
  EXPECT_EQ(o.x, 88);
  EXPECT_EQ(o.y, 152);
  EXPECT_EQ(o.anchor, 1);
  EXPECT_EQ(o.framed, 1);

  v.view->text_size = 2;
  ASSERT_EQ(v.compose(), 1);
  EXPECT_EQ(ev_text_box_framed_offer(v.view).flag, 0) << "cleared by the composition";
  EXPECT_EQ(v.view->text_framed.scaled.flag, 1);
  EXPECT_EQ(v.view->text_framed.doubled, 1u);
  EXPECT_EQ(v.at(16, 112), picture_pixel(8, 104));
  EXPECT_EQ(v.at(16 + 287, 112 + 79), picture_pixel(151, 143));

  // The text flag clears: the box is followed for two more frames.
  *v.g.at(FramedView::text_flag_at) = 0;
  v.compose();
  v.compose();
  EXPECT_EQ(v.view->text_framed.doubled, 3u);
  v.compose();
  EXPECT_EQ(v.view->text_framed.doubled, 3u);
  EXPECT_EQ(v.view->text_framed.scaled.flag, 0);

  // A box state above 1 holds no box either; a side cell that is not blank finds none.
  *v.g.at(FramedView::text_flag_at) = 1;
  *v.g.at(FramedView::box_state_at) = 2;
  v.compose();
  EXPECT_EQ(v.view->text_framed.doubled, 3u);
  *v.g.at(FramedView::box_state_at) = 1;
  v.g.fake->vram[0x1800 + 17 * 32 + 1] = 3;
  v.compose();
  EXPECT_EQ(v.view->text_framed.doubled, 3u);
  v.g.fake->vram[0x1800 + 17 * 32 + 1] = 2;
  v.compose();
  EXPECT_EQ(v.view->text_framed.doubled, 4u);

  // A position outside the background maps finds none.
  *v.g.at(FramedView::position_at + 1) = 0x97;
  v.compose();
  EXPECT_EQ(v.view->text_framed.doubled, 4u);
}

}  // namespace
}  // namespace view_text_box_framed_test
