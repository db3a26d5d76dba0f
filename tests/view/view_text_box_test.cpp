// The game's dialogue box in the wide frame: the hold rule, the find and the room drawn back, the placement's
// distance from the shown area's edges, the presenter's callback, the doubled box at the band's first row and
// the pause redraw.
#include "view/view_text_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_subpixel.h"

namespace view_text_box_test {
namespace {

using kestrin::test::FakeGuest;

constexpr uint32_t marker = 0xFF123456u;      // what the surface held before the overlay
constexpr uint32_t box_colour = 0xFF0000FFu;  // the game's picture where its box is
constexpr uint16_t text_flag = 0xC0A0;
constexpr uint16_t room_tiles = 0xD100;  // WRAM bank 3
constexpr uint16_t room_attributes = 0xD400;
constexpr uint16_t registers = 0xC0A8;
constexpr uint8_t room_tile = 0x10, box_tile = 0x20;

uint64_t size_of(uint32_t width, uint32_t height) { return uint64_t{height} << 32 | width; }

// A view on a fake game whose room is tile 0x10 everywhere (all colour 3 of palette 0, red) with its background
// map at 0x1800 equal to the room; the box is written into the map as tile 0x20 cells.
struct BoxScene {
  explicit BoxScene(uint32_t width = 256, uint32_t height = 144) {
    kestrin_guest_table_set &t = g.game.tables;
    t.text_state = kestrin_guest_address(text_flag, 0);
    t.room_map_tiles = kestrin_guest_address(room_tiles, 3);
    t.room_map_attributes = kestrin_guest_address(room_attributes, 3);
    t.lcdc_copy = kestrin_guest_address(registers, 0);
    g.game.compat.text_size = 1;
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    kestrin_enhanced_view_set_size(view, size_of(width, height));
    kestrin_fake_core &f = *g.fake;
    f.io[0x40] = 0x91;  // LCD on, tiles from 0x8000, background on
    *g.at(registers) = 0x91;
    std::fill(f.vram + 16 * room_tile, f.vram + 16 * room_tile + 16, uint8_t{0xFF});
    f.bg_palette[6] = 0x1F;  // palette 0 colour 3: red
    for (uint32_t i = 0; i < 704; ++i) {
      g.at(room_tiles, 3)[i] = room_tile;
      g.at(room_attributes, 3)[i] = 0;
    }
    for (uint32_t i = 0; i < 1024; ++i) f.vram[0x1800 + i] = room_tile;
    std::fill(std::begin(g.core->pixels), std::end(g.core->pixels), box_colour);
    clear_surface();
  }
  ~BoxScene() { kestrin_enhanced_view_stop(view); }

  void clear_surface() { std::fill(view->surface.get(), view->surface.get() + view->width * view->height, marker); }
  // Cells of the room (rows r0..r1, columns c0..c1, inclusive) overwritten by the box.
  void box(int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    for (int32_t r = r0; r <= r1; ++r) {
      for (int32_t c = c0; c <= c1; ++c) g.fake->vram[0x1800 + 32 * r + c] = box_tile;
    }
  }
  // The screen's offset in the room and the camera: the game's screen at world (0, 0).
  void place(int32_t offset_x, int32_t offset_y) {
    view->observation.camera_x = offset_x;
    view->observation.camera_y = offset_y;
    view->observation.scroll_x = 0;
    view->observation.scroll_y = 0;
  }
  // One find with the text flag set, the shown area `shown_height` high, the camera at the game's screen.
  void find(int32_t shown_height) {
    view->shown_height = shown_height;
    *g.at(text_flag) = 1;
    ev_overlay_text_box(view, 0, 0);
  }
  uint32_t pixel(int32_t x, int32_t band_row) const {
    return view->surface[static_cast<size_t>(band_row + 16) * view->width + static_cast<size_t>(x)];
  }

  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

TEST(ViewTextBoxTest, HoldRule) {
  struct Case {
    int flag, differ;
    int32_t hold;
    int follow;
    int32_t hold_out;
  };
  const Case cases[] = {
      {1, 1, 0, 1, 2}, {1, 0, 1, 1, 2}, {0, 1, 2, 1, 1}, {0, 1, 1, 1, 0},
      {0, 1, 0, 0, 0}, {0, 0, 2, 0, 0}, {0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.differ) + " " + std::to_string(c.hold));
    int32_t out = -1;
    EXPECT_EQ(kestrin_enhanced_text_box_holds(c.flag, c.differ, c.hold, &out), c.follow);
    EXPECT_EQ(out, c.hold_out);
  }
}

TEST(ViewTextBoxTest, TheTextFlagClearingFollowsTheBoxTwoFramesThenDropsIt) {
  BoxScene s;
  s.box(10, 12, 2, 4);
  s.place(0, 0);
  *s.g.at(text_flag) = 1;
  ev_overlay_text_box(s.view, -48, 0);
  EXPECT_EQ(s.view->text_box.world_hold, 2);
  *s.g.at(text_flag) = 0;
  const int32_t holds[] = {1, 0, 0};
  const uint32_t restored[] = {0xFFFF0000u, 0xFFFF0000u, marker};
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    s.clear_surface();
    ev_overlay_text_box(s.view, -48, 0);
    EXPECT_EQ(s.view->text_box.world_hold, holds[frame]);
    EXPECT_EQ(s.pixel(48 + 16, 80), restored[frame]);
  }
  // Cells gone while the hold is still up: dropped at once.
  *s.g.at(text_flag) = 1;
  ev_overlay_text_box(s.view, -48, 0);
  *s.g.at(text_flag) = 0;
  for (uint32_t i = 0; i < 1024; ++i) s.g.fake->vram[0x1800 + i] = room_tile;
  ev_overlay_text_box(s.view, -48, 0);
  EXPECT_EQ(s.view->text_box.world_hold, 0);
}

// Cells 8 pixels beyond the screen's left edge do not count towards the box's bounds; 7 pixels beyond do. The
// room comes back under the box at its place in the world (the camera 48 to the left of the screen), and the
// box is drawn again centred at its size.
TEST(ViewTextBoxTest, FindsTheBoxAndDrawsTheRoomBackUnderIt) {
  struct Case {
    int32_t offset_x;
    int32_t left, right;
  };
  const Case cases[] = {{8, 0, 24}, {7, -7, 25}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset_x);
    BoxScene s;
    s.box(10, 12, 0, 3);
    s.place(c.offset_x, 0);
    *s.g.at(text_flag) = 1;
    ev_overlay_text_box(s.view, -48, 0);
    const kestrin_view_text_box &tb = s.view->text_box;
    EXPECT_EQ(tb.left, c.left);
    EXPECT_EQ(tb.right, c.right);
    EXPECT_EQ(tb.upper, 80);
    EXPECT_EQ(tb.bottom, 104);
    EXPECT_EQ(tb.y_base, 0);
    // The room drawn back: screen x 0 .. the box's right edge at world x + 48, rows 80-103; nothing left of it.
    for (int32_t row = 80; row < 104; ++row) {
      EXPECT_EQ(s.pixel(47, row), marker);
      for (int32_t x = 0; x < c.right; ++x) ASSERT_EQ(s.pixel(48 + x, row), 0xFFFF0000u) << x << "," << row;
    }
    EXPECT_EQ(s.pixel(48 + c.right, 80), marker);
    EXPECT_EQ(s.pixel(48, 79), marker);
    // The game's box at its size, centred: (256 - width) / 2 on, in the box's own rows.
    const int32_t width = c.right - c.left, x0 = (256 - width) / 2;
    const int32_t drawn_from = x0 + std::max(0, -c.left);  // the playfield's part of the box
    EXPECT_EQ(s.pixel(drawn_from, 80), box_colour);
    EXPECT_EQ(s.pixel(x0 + width - 1, 103), box_colour);
    EXPECT_EQ(s.pixel(x0 + width, 90), marker);
    EXPECT_EQ(s.pixel(x0 + width / 2, 79), marker);
  }
}

// The y base keeps a box in the upper half at its distance from the shown area's upper edge and one in the lower
// half at its distance from the lower edge.
TEST(ViewTextBoxTest, YBaseFollowsTheShownAreasNearerEdge) {
  struct Case {
    int32_t shown_height, offset_y, upper, y_base;
  };
  // 320x240: a band of 224.
  const Case cases[] = {
      {128, 1, 63, 48},
      {128, 0, 64, 48},
      {144, 1, 63, 40},
      {144, 0, 64, 56},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.shown_height) + " " + std::to_string(c.upper));
    BoxScene s(320, 240);
    s.box(8, 12, 2, 19);
    s.place(0, c.offset_y);
    s.find(c.shown_height);
    EXPECT_EQ(s.view->text_box.upper, c.upper);
    EXPECT_EQ(s.view->text_box.y_base, c.y_base);
    EXPECT_EQ(s.pixel(100, c.y_base + c.upper), box_colour);
    EXPECT_NE(s.pixel(100, c.y_base + c.upper - 1), box_colour);
  }
}

// The presenter's callback over the game's box found in a frame, and over the host box's records.
TEST(ViewTextBoxTest, CallbackCases) {
  // Text size 2 in a view 256 wide: the game's box at its size, offered for three halves with width 144.
  {
    BoxScene s(256, 144);
    kestrin_enhanced_view_set_text_size(s.view, 2);
    s.box(10, 14, 1, 18);
    s.place(0, 0);
    *s.g.at(text_flag) = 1;
    ev_overlay_text_box(s.view, 0, 0);
    ev_overlay_text_box_above(s.view);
    kestrin_frame_rect rect{};
    uint32_t anchor = 9, width = 9, factor = 9;
    EXPECT_EQ(kestrin_enhanced_view_text_box_enlarged(s.view, &rect, &anchor, &width, &factor), 1);
    EXPECT_EQ(rect.x, 56u);
    EXPECT_EQ(rect.y, 96u);
    EXPECT_EQ(rect.width, 144u);
    EXPECT_EQ(rect.height, 40u);
    EXPECT_EQ(anchor, 1u);
    EXPECT_EQ(width, 144u);
    EXPECT_EQ(factor, 1u);
  }
  // Text size 2 in a view 320 wide: the game's box doubled (288 x 80) at x 16; the callback answers 0, width 0.
  {
    BoxScene s(320, 240);
    kestrin_enhanced_view_set_text_size(s.view, 2);
    s.box(10, 14, 1, 18);
    s.place(0, 0);
    s.find(224);
    ev_overlay_text_box_above(s.view);
    int32_t destination[2], source[2], size[2];
    ASSERT_EQ(kestrin_enhanced_view_text_box_scaled(s.view, destination, source, size), 1);
    EXPECT_EQ(destination[0], 16);
    EXPECT_EQ(size[0], 144);
    EXPECT_EQ(size[1], 40);
    EXPECT_EQ(s.pixel(16, destination[1] - 16), box_colour);
    EXPECT_EQ(s.pixel(16 + 287, destination[1] - 16 + 79), box_colour);
    EXPECT_EQ(s.pixel(15, destination[1] - 16), marker);
    kestrin_frame_rect rect{};
    uint32_t anchor = 0, width = 9, factor = 9;
    EXPECT_EQ(kestrin_enhanced_view_text_box_enlarged(s.view, &rect, &anchor, &width, &factor), 0);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(factor, 1u);
  }
  // The callback's rules over the state the placements leave: (view width, wide width, text size, large menus,
  // enlarged flag, framed, box width) -> (answer, width out, factor out).
  struct Case {
    uint32_t view_width, wide, size, menus, on, framed, box_width;
    int answer;
    uint32_t width, factor;
  };
  const Case cases[] = {
      {256, 0, 0, 0, 1, 0, 144, 0, 0, 1},      // normal size: nothing
      {256, 0, 0, 1, 1, 0, 144, 0, 0, 0},      // ... with large menus: factor 0
      {256, 0, 1, 0, 0, 0, 0, 0, 144, 1},      // large, no box: room for it
      {320, 0, 2, 0, 0, 0, 0, 0, 0, 1},        // twice fits: no room needed
      {256, 0, 2, 0, 0, 0, 0, 0, 144, 1},      // twice does not fit
      {256, 0, 2, 1, 0, 0, 0, 0, 144, 2},      // large menus: factor s
      {480, 192, 1, 0, 1, 0, 208, 1, 208, 1},  // the wide box at size 1: offered for three halves
      {384, 192, 2, 0, 1, 0, 208, 1, 208, 1},  // at size 2 in 384: 416 does not fit, offered
      {426, 192, 2, 0, 0, 0, 0, 0, 0, 1},      // in 426 it was drawn doubled: nothing offered
      {320, 0, 2, 1, 1, 1, 144, 1, 144, 2},    // framed with large menus: twice by the presenter
      {320, 0, 2, 0, 1, 1, 144, 0, 0, 1},      // framed, doubled in the frame already
  };
  BoxScene s;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.view_width) + " " + std::to_string(c.wide) + " " + std::to_string(c.size));
    s.view->width = c.view_width;
    s.view->wide_box_width = c.wide;
    s.view->text_size = c.size;
    s.view->large_menus = c.menus;
    // The framed picture's offer for a framed box, the world's otherwise.
    const kestrin_enhanced_text_offer offer{static_cast<int32_t>(c.on),
                                            1,
                                            static_cast<int32_t>(c.framed),
                                            static_cast<int32_t>(c.box_width),
                                            4,
                                            5,
                                            6,
                                            7,
                                            0,
                                            0,
                                            0};
    s.view->text_box.enlarged = c.framed ? kestrin_enhanced_text_offer{} : offer;
    s.view->text_framed.offer = c.framed ? offer : kestrin_enhanced_text_offer{};
    kestrin_frame_rect rect{};
    uint32_t anchor = 0, width = 99, factor = 99;
    EXPECT_EQ(kestrin_enhanced_view_text_box_enlarged(s.view, &rect, &anchor, &width, &factor), c.answer);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(factor, c.factor);
    if (c.answer) {
      EXPECT_EQ(rect.x, 4u);
      EXPECT_EQ(rect.height, 7u);
      EXPECT_EQ(anchor, 1u);
    }
  }
  s.view->width = 256;
}

// A box in the lower half doubled: it grows upwards past the band's first row; the rows above the band stay as
// they were and the band's first row holds the box's own pixels.
TEST(ViewTextBoxTest, DoubledLowerBoxReachingAboveTheBand) {
  BoxScene s(320, 240);
  kestrin_enhanced_view_set_text_size(s.view, 2);
  s.box(8, 12, 1, 18);
  s.place(0, 0);
  s.find(224);
  ASSERT_EQ(s.view->text_box.pending_mode, 1);
  // Move the placement so that the doubled box starts 11 rows above the band: the band's first row repeats a
  // row that was not drawn.
  s.view->text_box.pending.y = 16 - 11;
  s.clear_surface();
  ev_overlay_text_box_above(s.view);
  uint32_t *surface = s.view->surface.get();
  for (int32_t y = 0; y < 16; ++y) ASSERT_EQ(surface[y * 320 + 100], marker) << y;
  for (int32_t y = 16; y < 16 + 69; ++y) ASSERT_EQ(surface[y * 320 + 100], box_colour) << y;
  EXPECT_EQ(surface[(16 + 69) * 320 + 100], marker);
}

// The pause redraw: the rows kept under the doubled box come back, the box is placed again at the new text size; the
// counters keep their values.
TEST(ViewTextBoxTest, PauseRedrawRestoresTheKeptRows) {
  BoxScene s(320, 240);
  kestrin_enhanced_view_set_text_size(s.view, 2);
  s.box(10, 14, 1, 18);
  s.place(0, 0);
  s.view->composed.last_world = 1;
  ev_text_box_frame_start(s.view);
  s.find(224);
  ev_overlay_text_box_above(s.view);
  const kestrin_view_text_box &tb = s.view->text_box;
  ASSERT_EQ(tb.saved, 1u);
  // y base 96, upper 80: the doubled box from band row 136 to 215, x 16 to 303.
  EXPECT_EQ(tb.saved_x, 16);
  EXPECT_EQ(tb.saved_width, 288);
  EXPECT_EQ(tb.saved_row, 136);
  EXPECT_EQ(tb.saved_rows, 80);
  EXPECT_EQ(s.pixel(16, 136), box_colour);
  uint32_t scaled = 0;
  kestrin_enhanced_view_text_scale_counts(s.view, &scaled, nullptr);
  EXPECT_EQ(scaled, 1u);
  kestrin_enhanced_view_set_text_size(s.view, 0);
  ASSERT_EQ(kestrin_enhanced_view_redraw_text_box(s.view), 1);
  EXPECT_EQ(s.pixel(16, 136), marker);  // the kept row under the doubled box
  EXPECT_EQ(s.pixel(303, 215), marker);
  EXPECT_EQ(s.pixel(88, 176), box_colour);  // the game's box at its size, centred
  EXPECT_EQ(s.pixel(231, 215), box_colour);
  EXPECT_EQ(s.pixel(87, 176), marker);
  uint32_t scaled_after = 0, drawn = 0;
  kestrin_enhanced_view_text_scale_counts(s.view, &scaled_after, nullptr);
  kestrin_enhanced_view_text_box_counts(s.view, &drawn, nullptr, nullptr);
  EXPECT_EQ(scaled_after, 1u);
  EXPECT_EQ(drawn, 0u);
  // Not after a framed frame.
  s.view->composed.last_world = 0;
  EXPECT_EQ(kestrin_enhanced_view_redraw_text_box(s.view), 0);
}

std::vector<kestrin_frame_rect> fixed_of(const kestrin_enhanced_view *view) {
  const kestrin_frame_rect *list = nullptr;
  const uint32_t count = kestrin_enhanced_view_subpixel_fixed(view, &list);
  return std::vector<kestrin_frame_rect>(list, list + count);
}

void expect_rects(const std::vector<kestrin_frame_rect> &got, const std::vector<std::array<uint32_t, 4>> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].x, want[i][0]);
    EXPECT_EQ(got[i].y, want[i][1]);
    EXPECT_EQ(got[i].width, want[i][2]);
    EXPECT_EQ(got[i].height, want[i][3]);
  }
}

// With the sub-pixel camera on the box stays still while the band moves: the game's box at its size registers
// each cell row (its cells merged), the doubled box and the host box their whole rectangles (rows counting the
// status bar). Without the sub-pixel camera nothing is registered.
TEST(ViewTextBoxTest, TheBoxIsScreenFixedForTheSubpixelCamera) {
  {
    BoxScene s(256, 144);
    kestrin_enhanced_view_set_subpixel(s.view, 1);
    s.box(10, 14, 1, 18);
    s.place(0, 0);
    s.find(128);
    ev_overlay_text_box_above(s.view);
    // x offset 48: the 144 pixels from 56; rows 80.. of the screen at y base 0.
    expect_rects(fixed_of(s.view),
                 {{56, 96, 144, 8}, {56, 104, 144, 8}, {56, 112, 144, 8}, {56, 120, 144, 8}, {56, 128, 144, 8}});
  }
  {
    BoxScene s(320, 240);
    kestrin_enhanced_view_set_subpixel(s.view, 1);
    kestrin_enhanced_view_set_text_size(s.view, 2);
    s.box(10, 14, 1, 18);
    s.place(0, 0);
    s.find(224);
    EXPECT_TRUE(fixed_of(s.view).empty());  // placed above the black outside, not yet
    ev_overlay_text_box_above(s.view);
    expect_rects(fixed_of(s.view), {{16, 152, 288, 80}});
    // A source outside the game's picture draws nothing but the rectangle still stays.
    ev_text_box_frame_start(s.view);
    s.view->subpixel.fixed_count = 0;
    s.view->text_box.pending_mode = 1;
    s.view->text_box.pending.source_y = 140;
    ev_overlay_text_box_above(s.view);
    expect_rects(fixed_of(s.view), {{16, 152, 288, 80}});
  }
  {
    BoxScene s(480, 270);
    kestrin_enhanced_view_set_subpixel(s.view, 1);
    const std::vector<uint32_t> host(208 * 40, box_colour);
    s.view->text_box.pending_mode = 2;
    s.view->text_box.pending =
        kestrin_text_box_pending{{host.data(), 208, 40, 0x1800, 10, 1, 0}, 2, 208, 40, 1, 0, 0, 32, 120};
    ev_overlay_text_box_above(s.view);
    expect_rects(fixed_of(s.view), {{32, 120, 416, 80}});
    EXPECT_EQ(s.pixel(32, 104), box_colour);
  }
  {
    BoxScene s(256, 144);
    s.box(10, 14, 1, 18);
    s.place(0, 0);
    s.find(128);
    ev_overlay_text_box_above(s.view);
    EXPECT_TRUE(fixed_of(s.view).empty());
  }
}

// The pause redraw puts the rectangles back to the mark taken with the kept rows, so a redraw at the same size
// gives the frame's list again even when the box's first row continued the rectangle before it, and a redraw at
// another size replaces the box's rectangles only.
TEST(ViewTextBoxTest, PauseRedrawPutsTheFixedRectanglesBackToTheMark) {
  BoxScene s(320, 240);
  kestrin_enhanced_view_set_subpixel(s.view, 1);
  s.box(10, 14, 1, 18);
  s.place(0, 0);
  s.view->composed.last_world = 1;
  ev_text_box_frame_start(s.view);
  ev_subpixel_fixed(s.view, 0, 8, 20, 8);    // something else's, before the box
  ev_subpixel_fixed(s.view, 0, 176, 88, 8);  // the box's first row continues it
  s.find(224);
  ev_overlay_text_box_above(s.view);
  const std::vector<kestrin_frame_rect> frame = fixed_of(s.view);
  expect_rects(
      frame,
      {{0, 24, 20, 8}, {0, 192, 232, 8}, {88, 200, 144, 8}, {88, 208, 144, 8}, {88, 216, 144, 8}, {88, 224, 144, 8}});
  ASSERT_EQ(s.view->text_box.fixed_mark, 2u);
  ASSERT_EQ(kestrin_enhanced_view_redraw_text_box(s.view), 1);
  const std::vector<kestrin_frame_rect> again = fixed_of(s.view);
  ASSERT_EQ(again.size(), frame.size());
  for (size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(std::memcmp(&again[i], &frame[i], sizeof frame[i]), 0) << i;
  kestrin_enhanced_view_set_text_size(s.view, 2);
  ASSERT_EQ(kestrin_enhanced_view_redraw_text_box(s.view), 1);
  expect_rects(fixed_of(s.view), {{0, 24, 20, 8}, {0, 192, 88, 8}, {16, 152, 288, 80}});
}

TEST(ViewTextBoxTest, SettingsAreTakenOnlyWhenTheGameAllowsThem) {
  BoxScene s;
  kestrin_enhanced_view_set_text_size(s.view, 2);
  EXPECT_EQ(kestrin_enhanced_view_text_size(s.view), 2u);
  kestrin_enhanced_view_set_text_size(s.view, 3);
  EXPECT_EQ(kestrin_enhanced_view_text_size(s.view), 0u);
  s.g.game.compat.text_size = 0;
  kestrin_enhanced_view_set_text_size(s.view, 1);
  EXPECT_EQ(kestrin_enhanced_view_text_size(s.view), 0u);
  // No box armed in the guest: the game's own box.
  kestrin_enhanced_view_set_text_box(s.view, 192, 5);
  EXPECT_EQ(s.view->wide_box_width, 0u);
  EXPECT_EQ(s.view->wide_box_lines, 3u);
  kestrin_enhanced_view_set_large_menus(s.view, 7);
  EXPECT_EQ(s.view->large_menus, 1u);
  EXPECT_EQ(kestrin_enhanced_view_text_size(nullptr), 0u);
}

}  // namespace
}  // namespace view_text_box_test
