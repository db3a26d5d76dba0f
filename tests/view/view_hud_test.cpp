#include "view/view_hud.h"

#include <gtest/gtest.h>

#include <vector>

#include "view/bar_scene.h"

namespace {

TEST(ViewHud, WidePlacementTable) {
  struct Case {
    uint32_t width;
    int large, hotbar_on;
    int look;
    kestrin_enhanced_bar_placement placement;  // t, h, one row, u, u, money x, items x, fits, hotbar x
  };
  const Case cases[] = {
      {480, 0, 1, 1, {80, 56, 1, 8, 8, 120, 392, 1, 236}},  // N 372: hearts at 8
      {480, 1, 1, 1, {72, 64, 1, 8, 8, 136, 400, 1, 244}},  // N 380
      {379, 1, 1, 1, {72, 64, 0, 8, 8, 72, 299, 1, 143}},   // one pixel short of one row: N 316
      {372, 0, 1, 1, {80, 56, 1, 0, 0, 112, 292, 1, 136}},  // exactly N
      {320, 1, 1, 1, {72, 64, 0, 2, 2, 66, 246, 1, 90}},    // N 316, u 2
      {320, 1, 0, 0, {72, 64, 1, 0, 0, 128, 248, 1, 152}},  // hotbar off: compact, one row at 320
      {316, 0, 1, 1, {80, 56, 0, 0, 0, 56, 236, 1, 80}},    // the narrowest game-style hotbar
      {315, 0, 1, 0, {80, 56, 1, 1, 1, 113, 234, 1, 138}},  // compact: one row needs 312
      {256, 0, 1, 0, {80, 56, 0, 0, 0, 56, 176, 1, 80}},    // compact, two rows, N 256
      {255, 0, 1, 0, {80, 56, 0, 8, 8, 64, 167, 0, 71}},    // no hotbar: N 160
      {160, 1, 1, 0, {72, 64, 0, 0, 0, 64, 88, 0, 0}},      // the game's width: no room left of the items
  };
  for (const Case &c : cases) {
    kestrin_enhanced_bar_placement p;
    EXPECT_EQ(kestrin_enhanced_hud_place(c.width, c.large, c.hotbar_on, &p), c.look) << c.width;
    const kestrin_enhanced_bar_placement &e = c.placement;
    EXPECT_EQ(p.left_width, e.left_width) << c.width;
    EXPECT_EQ(p.right_width, e.right_width) << c.width;
    EXPECT_EQ(p.fold, e.fold) << c.width;
    EXPECT_EQ(p.margin, e.margin) << c.width;
    EXPECT_EQ(p.right_x, e.right_x) << c.width;
    EXPECT_EQ(p.middle_x, e.middle_x) << c.width;
    EXPECT_EQ(p.left_x, e.left_x) << c.width;
    EXPECT_EQ(p.hotbar_fits, e.hotbar_fits) << c.width;
    EXPECT_EQ(p.hotbar_x, e.hotbar_x) << c.width;
  }
}

TEST(ViewHud, VariantByLayoutAndHeartsWidth) {
  struct Case {
    int layout;
    int32_t hearts;
    int large;
  };
  const Case cases[] = {{1, -1, 0}, {2, -1, 1},  {3, 56, 0},  {3, 57, 1}, {3, 64, 1},
                        {3, 0, 0},  {3, -1, -1}, {0, 64, -1}, {4, 64, -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_enhanced_hud_large_variant(c.layout, c.hearts), c.large) << c.layout << " " << c.hearts;
  }
}

TEST(ViewHud, LayoutAndVariantChosenWithTheirMemory) {
  enum Scene { shown, buffers_only, picture_only };  // what carries the layout: both, the buffers, the picture
  struct Case {
    const char *name;
    Scene scene;
    int layout;
    kestrin_enhanced_hud_memory memory;
    int32_t hearts;
    int result, large;
    kestrin_enhanced_hud_memory after;
  };
  const Case cases[] = {
      {"layout 1 shown", shown, 1, {0, 0, 0}, -1, 1, 0, {1, 1, 0}},
      {"layout 2 shown", shown, 2, {0, 0, 0}, -1, 1, 1, {2, 1, 1}},
      {"layout 3 with wide hearts", shown, 3, {0, 0, 0}, 64, 1, 1, {3, 1, 1}},
      {"layout 3 with narrow hearts", shown, 3, {0, 0, 0}, 56, 1, 0, {3, 1, 0}},
      {"layout 3 unreadable, never told", shown, 3, {0, 0, 0}, -1, 0, 0, {3, 0, 0}},
      {"layout 3 unreadable, told before", shown, 3, {3, 1, 1}, -1, 1, 1, {3, 1, 1}},
      {"a new layout replaces the one in use", shown, 1, {2, 1, 1}, -1, 1, 0, {1, 1, 0}},
      {"not on the picture, but in use and in the buffers", buffers_only, 2, {2, 1, 1}, -1, 1, 1, {2, 1, 1}},
      {"not on the picture, none in use", buffers_only, 2, {0, 0, 0}, -1, 0, 0, {0, 0, 0}},
      {"another in use, not on the picture either", buffers_only, 2, {1, 1, 0}, -1, 0, 0, {0, 1, 0}},
      {"the buffers redrawn, the picture still shows the one in use", picture_only, 1, {1, 1, 0}, -1, 1, 0, {1, 1, 0}},
      {"the buffers redrawn, none in use", picture_only, 1, {0, 0, 0}, -1, 0, 0, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    kestrin::test::BarScene bar(static_cast<uint32_t>(40 + c.layout));
    bar.sign(c.layout);
    if (c.scene == buffers_only) bar.scene.lines({0x92 | 0x20 | 0x40, 0, 0, 0, 7});  // a menu over the screen
    bar.render();
    if (c.scene == picture_only) bar.tiles[kestrin::test::bar_signatures[c.layout - 1][0][1]] = 0;
    kestrin_enhanced_hud_memory memory = c.memory;
    int large = -1;
    EXPECT_EQ(kestrin_enhanced_hud_choose(&memory, &bar.source, kestrin::test::bar_colour, nullptr, bar.picture.data(),
                                          c.hearts, &large),
              c.result)
        << c.name;
    EXPECT_EQ(large, c.result == 1 ? c.large : -1) << c.name;  // untouched on failure
    EXPECT_EQ(memory.layout, c.after.layout) << c.name;
    EXPECT_EQ(memory.large_known, c.after.large_known) << c.name;
    EXPECT_EQ(memory.large, c.after.large) << c.name;
  }
}

TEST(ViewHud, PictureVariedInBarAndPlayfield) {
  struct Case {
    const char *name;
    std::vector<uint32_t> changed;  // pixels given another colour
    int varied;
  };
  const Case cases[] = {
      {"one colour", {}, 0},
      {"bar only", {5}, 0},
      {"playfield only", {2560 + 7}, 0},
      {"both", {2559, 23039}, 1},
      {"the playfield's first pixel differs from the rest", {0 + 1, 2560}, 1},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> picture(160 * 144, 0xFF102030);
    for (uint32_t i : c.changed) picture[i] = 0xFFFFFFFF;
    EXPECT_EQ(kestrin_enhanced_bar_picture_varied(picture.data()), c.varied) << c.name;
  }
}

}  // namespace
