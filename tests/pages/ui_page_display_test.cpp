/*
 * Ties the quality level of the display page to the settings behind it, in both directions. The
 * first test reads a level back from the view, core and ghosts held in a home; the second asks for
 * a level and checks the three values written. Levels run from 0 to 4 and index the name table,
 * where 4, Custom, stands for a mix that matches no preset.
 */
#include "pages/ui_page_display.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/core.h"
#include "launcher/home.h"
#include "session/settings.h"

namespace ui_page_display_test {
namespace {

TEST(DisplayQualityTest, PresetsOfTheMirror) {
  struct quality_case {
    int32_t offered, view, core, ghosts, quality;
  };
  // With the Accurate core offered, levels 0 to 2 need core 1, no ghosts and the view of the same
  // number; level 3 needs view 2, core 0 and ghosts 2. So {1, 2, 1, 2} falls to 4, while {0, 2, 1,
  // 2} still counts as 3.
  const quality_case cases[] = {
      {1, 0, 1, 0, 0}, {1, 1, 1, 0, 1}, {1, 2, 1, 0, 2},  {1, 2, 0, 2, 3}, {1, 2, 1, 2, 4},
      {1, 0, 0, 0, 4}, {1, 1, 1, 1, 4}, {1, 2, 0, 0, 4},  {0, 0, 1, 0, 0}, {0, 1, 1, 0, 1},
      {0, 2, 1, 0, 2}, {0, 2, 1, 2, 3}, {0, 2, 0, 2, 3},  // without the Accurate core a mirror naming it runs the Fast
                                                          // one
      {0, 0, 0, 0, 0}, {0, 1, 1, 2, 4}, {1, -1, 1, 0, 4}, {1, 3, 1, 0, 4}, {1, 2, 0, -1, 4},
  };
  for (const quality_case &c : cases) {
    auto home = std::make_unique<kestrin_home>();
    kestrin_home_init(home.get());
    home->display.accurate_offered = c.offered;
    home->display.view = c.view;
    home->display.core = c.core;
    home->display.ghosts = c.ghosts;
    EXPECT_EQ(kestrin_display_quality(home.get()), c.quality) << c.offered << c.view << c.core << c.ghosts;
  }
}

TEST(DisplayQualityTest, MaxTakesTheOfferedCore) {
  // No preset checked here gives 9, so an output left unwritten fails.
  uint32_t view = 9, ghosts = 9;
  int32_t core = 9;
  ASSERT_EQ(kestrin_settings_quality_preset(3, kestrin_core_kind_sameboy, &view, &core, &ghosts), 1);
  EXPECT_EQ(view, 2u);  // Far
  EXPECT_EQ(core, kestrin_core_kind_sameboy);
  EXPECT_EQ(ghosts, 2u);
  ASSERT_EQ(kestrin_settings_quality_preset(3, kestrin_core_kind_mgba, &view, &core, &ghosts), 1);
  EXPECT_EQ(view, 2u);
  EXPECT_EQ(core, kestrin_core_kind_mgba);
  EXPECT_EQ(ghosts, 2u);
  const uint32_t views[3] = {0, 1, 2};
  for (uint32_t q = 0; q < 3; ++q) {
    ASSERT_EQ(kestrin_settings_quality_preset(q, kestrin_core_kind_sameboy, &view, &core, &ghosts), 1);
    EXPECT_EQ(view, views[q]);
    EXPECT_EQ(core, kestrin_core_kind_mgba);
    EXPECT_EQ(ghosts, 0u);
  }
  // Level 4 has no values to write, so the call returns 0.
  EXPECT_EQ(kestrin_settings_quality_preset(4, kestrin_core_kind_sameboy, &view, &core, &ghosts), 0);
}

TEST(DisplayQualityTest, Names) {
  const char *qualities[5] = {"Low", "Medium", "High", "Max", "Custom"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(kestrin_display_quality_names[i], qualities[i]);
  const char *views[3] = {"Near", "Medium", "Far"};
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(kestrin_display_view_names[i], views[i]);
}

}  // namespace
}  // namespace ui_page_display_test
