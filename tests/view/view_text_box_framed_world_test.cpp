// The framed picture's text box on mGBA over the fixture world with its status bar: the lines' registers come
// from the frame's real journal (the bar's scroll in the vertical blank, the room's in the horizontal blank of
// line 15), and a box the test writes into the room's background map while the game shows a text is doubled
// from the core's picture at the place those registers give, for as long as the text shows and two frames more.
#include <gtest/gtest.h>

#include <array>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fixture_world.h"
#include "view/line_registers.h"
#include "view/view.h"

namespace view_text_box_framed_world_test {
namespace {

using kestrin::test::FixtureWorld;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

constexpr uint16_t position_at = 0xC0F8, column_at = 0xC0FA, box_state_at = 0xC0FB;  // free in the fixture
constexpr int32_t width = 320, height = 240, fx = (width - 160) / 2, fy = (height - 144) / 2;

struct Framed {
  Framed() : world(start()) {
    kestrin_guest_table_set &t = world.game.tables;
    t.text_box_position = uint32_t{position_at} << 16;
    t.text_box_column = uint32_t{column_at} << 16;
    t.text_box_state = uint32_t{box_state_at} << 16;
    run = std::make_unique<WorldRun>(world);
    view = kestrin_enhanced_view_start(run->core, run->guest, world.rom.image.data(), world.rom.image.size());
  }
  ~Framed() { kestrin_enhanced_view_stop(view); }
  static WorldStart start() {
    WorldStart s;
    s.status_bar = true;
    return s;
  }
  // One host frame: the core's frame, the composition, the lines' registers as the view saw them, then the
  // journal cleared as the session's frame end does.
  int32_t frame(uint8_t keys = 0) {
    kestrin_guest_set_frame(run->guest, ++run->frame_number);
    kestrin_core_set_keys(run->core, keys);
    kestrin_core_run_frame(run->core);
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    kestrin_line_registers_now(run->guest, lines.data());
    kestrin_guest_journal_clear(run->guest);
    return mode;
  }
  FixtureWorld world;
  std::unique_ptr<WorldRun> run;
  kestrin_enhanced_view *view = nullptr;
  std::array<kestrin_ppu_line, 144> lines{};
};

TEST(ViewTextFramedOnTheFixtureWorld, TheGamesBoxIsDoubledWhereTheLinesShowIt) {
  Framed f;
  ASSERT_TRUE(f.world.ok()) << f.world.error;
  ASSERT_NE(f.view, nullptr);
  kestrin_enhanced_view_set_size(f.view, uint64_t{width} | uint64_t{height} << 32);
  kestrin_enhanced_view_toggle(f.view);
  f.view->text_size = 2;
  ASSERT_TRUE(f.run->settle());
  ASSERT_EQ(f.frame(), 1);

  // The bar's lines from the second map at scroll 0, the room's from line 16.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f.lines[i].lcdc, 0x99) << i;
    EXPECT_EQ(f.lines[i].scy, 0) << i;
    EXPECT_EQ(f.lines[i].scx, 0) << i;
  }
  const kestrin_ppu_line room = f.lines[16];
  EXPECT_EQ(room.lcdc, 0x91);
  for (int i = 16; i < 144; ++i) {
    EXPECT_EQ(f.lines[i].lcdc, room.lcdc) << i;
    EXPECT_EQ(f.lines[i].scy, room.scy) << i;
    EXPECT_EQ(f.lines[i].scx, room.scx) << i;
  }

  // A blank box of 5 x 18 cells in the room's map whose first line is screen line 40-47, first column 0-7.
  const uint32_t row = ((room.scy + 47u) / 8) & 31, column = ((room.scx + 7u) / 8) & 31;
  const int32_t x = static_cast<int32_t>((8 * column - room.scx) & 255);
  const int32_t y = static_cast<int32_t>((8 * row - room.scy) & 255);
  ASSERT_GE(y, 40);
  ASSERT_LE(y, 47);
  const uint8_t tile = 2, attributes = 0x80;
  for (uint32_t r = 0; r < 5; ++r) {
    for (uint32_t c = 0; c < 18; ++c) {
      const size_t cell = 0x1800 + ((row + r) & 31) * 32 + ((column + c) & 31);
      kestrin_core_write_vram(f.run->core, cell, &tile, 1);
      kestrin_core_write_vram(f.run->core, 0x2000 + cell, &attributes, 1);
    }
  }
  const uint16_t position = static_cast<uint16_t>(0x9800 + row * 32);
  f.run->poke(position_at, static_cast<uint8_t>(position));
  f.run->poke(position_at + 1, static_cast<uint8_t>(position >> 8));
  f.run->poke(column_at, static_cast<uint8_t>((column - 1) & 31));
  f.run->poke(box_state_at, 0);
  ASSERT_EQ(f.frame(), 1);
  EXPECT_EQ(f.view->text_framed.doubled, 0u) << "no text shown";

  // The A button shows a text: the box is doubled from the core's picture at (x, y), centred on itself.
  uint32_t shown = 0;
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(f.frame(i == 0 ? kestrin_key_a : 0), 1);
    const kestrin_enhanced_text_scaled &s = f.view->text_framed.scaled;
    if (!s.flag) continue;
    ++shown;
    ASSERT_EQ(s.source_x, x);
    ASSERT_EQ(s.source_y, y);
    ASSERT_EQ(s.x, fx + x - 72);
    ASSERT_EQ(s.y, fy + y);
    const uint32_t *picture = kestrin_core_pixels(f.run->core);
    const uint32_t *surface = kestrin_enhanced_view_surface(f.view);
    for (int32_t r = 0; r < 80; ++r) {
      for (int32_t c = 0; c < 288; ++c) {
        ASSERT_EQ(surface[(s.y + r) * width + s.x + c], picture[(y + r / 2) * 160 + x + c / 2])
            << "frame " << i << " at (" << c << ", " << r << ")";
      }
    }
  }
  // The text shows for 30 frames; the box is held two frames after its flag clears.
  EXPECT_EQ(shown, 32u);
  EXPECT_EQ(f.view->text_framed.doubled, 32u);
}

}  // namespace
}  // namespace view_text_box_framed_world_test
