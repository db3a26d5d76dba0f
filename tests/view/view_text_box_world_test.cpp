// The host-drawn wide box on mGBA over the fixture world with its status bar and host text: the guest's wide box
// armed as the session arms it (192 pixels, the fixed font), the view composing 480 x 270 frames with the wide box
// set. While the text shows, the box the view draws at its destination equals the text box model's drawing of the
// game's cells (read here from video memory where the game drew them) and the guest's lines, at size 1 and doubled
// at text size 2.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_text_box.h"
#include "support/fixture_world.h"
#include "view/text_box.h"
#include "view/view.h"
#include "view/view_text_box.h"

namespace view_text_box_world_test {
namespace {

using kestrin::test::FixtureWorld;
using kestrin::test::world_host_text_box;
using kestrin::test::WorldRun;

constexpr int32_t width = 480, height = 270;
constexpr uint32_t wide = 192, box_width = wide + 16, box_height = 40;

struct WideBoxWorld {
  explicit WideBoxWorld(uint32_t text_size) : world(world_host_text_box()) {
    if (!world.ok()) return;
    run = std::make_unique<WorldRun>(world);
    if (!run->ok() || kestrin_guest_arm_wide_text_box(run->guest, wide, 1) != 0) return;
    view = kestrin_enhanced_view_start(run->core, run->guest, world.rom.image.data(), world.rom.image.size());
    if (!view) return;
    kestrin_enhanced_view_set_size(view, uint64_t{width} | uint64_t{height} << 32);
    kestrin_enhanced_view_set_text_box(view, wide, 2);
    kestrin_enhanced_view_set_text_size(view, text_size);
  }
  ~WideBoxWorld() { kestrin_enhanced_view_stop(view); }
  // One host frame: the core's frame and the composition, the journal cleared as the session's frame end does.
  int32_t frame(uint8_t keys = 0) {
    kestrin_guest_set_frame(run->guest, ++run->frame_number);
    kestrin_core_set_keys(run->core, keys);
    kestrin_core_run_frame(run->core);
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    kestrin_guest_journal_clear(run->guest);
    return mode;
  }
  // The model's drawing of the box the game drew in the start room (its map at the origin): its 5 x 18 cells from
  // video memory, the guest's three lines revealed as the guest reports, the live palettes in the view's colours.
  std::vector<uint32_t> drawn_box() {
    kestrin_guest *guest = run->guest;
    const uint8_t *vram = kestrin_guest_vram(guest, 0);
    uint8_t tiles[kestrin_text_box_cells], attributes[kestrin_text_box_cells], present[3] = {};
    for (uint32_t r = 0; r < kestrin_text_box_rows; ++r) {
      for (uint32_t c = 0; c < kestrin_text_box_columns; ++c) {
        const uint32_t cell = 0x1800 + (kestrin::test::world_box_row + r) * 32 + kestrin::test::world_box_first_column + c;
        tiles[r * kestrin_text_box_columns + c] = vram[cell];
        attributes[r * kestrin_text_box_columns + c] = vram[0x2000 + cell];
      }
    }
    kestrin_text_box_sources sources{};
    for (uint32_t i = 0; i < 3; ++i) {
      sources.lines[i] = kestrin_guest_text_box_line(guest, i);
      present[i] = sources.lines[i] && sources.lines[i]->present ? 1 : 0;
    }
    kestrin_text_box_model model{};
    EXPECT_EQ(kestrin_text_box_read(tiles, attributes, present, &model), kestrin_text_box_read_box);
    kestrin_text_box_reveal_state state{};
    kestrin_guest_text_box_reveal_state(guest, &state);
    kestrin_text_box_reveal(&model, &state, sources.lines);
    sources.vram = vram;
    sources.tile_addressing = kestrin_guest_io(guest)[0x40] & 0x10 ? 0 : 1;
    sources.bg_palettes = kestrin_guest_bg_palettes(guest);
    sources.colour_table = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
    std::vector<uint32_t> box(box_width * box_height);
    kestrin_text_box_draw(&model, &sources, wide, 2, box.data(), box_width, box_width, box_height);
    return box;
  }

  FixtureWorld world;
  std::unique_ptr<WorldRun> run;
  kestrin_enhanced_view *view = nullptr;
};

TEST(ViewTextBoxOnTheFixtureWorld, TheWideBoxIsTheModelsDrawingOfTheGuestsLinesAtItsDestination) {
  struct Case {
    uint32_t text_size;
    int32_t scale;
  };
  for (const Case c : {Case{0, 1}, Case{2, 2}}) {
    SCOPED_TRACE(testing::Message() << "text size " << c.text_size);
    WideBoxWorld w(c.text_size);
    ASSERT_TRUE(w.world.ok()) << w.world.error;
    ASSERT_NE(w.view, nullptr);
    ASSERT_EQ(w.view->wide_box_width, wide) << "the guest's armed width";
    ASSERT_TRUE(w.run->settle());

    uint32_t shown = 0;
    for (int i = 0; i < 45; ++i) {
      ASSERT_EQ(w.frame(i == 0 ? kestrin_key_a : 0), 0) << "frame " << i;
      const kestrin_view_text_box &tb = w.view->text_box;
      if (!tb.shown.flag) continue;
      ++shown;
      // The start room's box: its cells from screen (8, 80), a box in the lower half.
      ASSERT_EQ(tb.left, 8);
      ASSERT_EQ(tb.upper, 80);
      const int32_t x = (width - c.scale * static_cast<int32_t>(box_width)) / 2;
      const int32_t y = tb.y_base + tb.upper + 16 - (c.scale == 2 ? static_cast<int32_t>(box_height) : 0);
      ASSERT_EQ(tb.shown.x, x);
      ASSERT_EQ(tb.shown.y, y);
      ASSERT_EQ(tb.shown.scale, c.scale);
      ASSERT_EQ(tb.shown.box.width, static_cast<int32_t>(box_width));
      const std::vector<uint32_t> box = w.drawn_box();
      const uint32_t *surface = kestrin_enhanced_view_surface(w.view);
      for (int32_t r = 0; r < c.scale * static_cast<int32_t>(box_height); ++r) {
        for (int32_t k = 0; k < c.scale * static_cast<int32_t>(box_width); ++k) {
          ASSERT_EQ(surface[(y + r) * width + x + k], box[(r / c.scale) * box_width + k / c.scale])
              << "frame " << i << " at (" << k << ", " << r << ")";
        }
      }
      // At size 1 the box is offered to the presenter where it lies; doubled it is not.
      ASSERT_EQ(tb.enlarged.flag, c.scale == 1 ? 1 : 0);
      if (c.scale == 1) {
        ASSERT_EQ(tb.enlarged.x, x);
        ASSERT_EQ(tb.enlarged.y, y);
        ASSERT_EQ(tb.enlarged.box_width, static_cast<int32_t>(box_width));
        ASSERT_EQ(tb.enlarged.source_flag, 0);
      }
    }
    // The text shows for 30 frames; the box is followed two frames more.
    EXPECT_GE(shown, 30u);
    uint32_t drawn = 0, drawn_framed = 0, not_drawn = 0;
    kestrin_enhanced_view_text_box_counts(w.view, &drawn, &drawn_framed, &not_drawn);
    EXPECT_EQ(drawn, shown);
    EXPECT_EQ(drawn_framed, 0u);
  }
}

}  // namespace
}  // namespace view_text_box_world_test
