/*
 * Runs window sizes and aspect settings through the UI's layout functions and compares the
 * integers they return. The pause menu is expected separately from the general design because
 * small 4:3 windows fall back to design 0 for it alone.
 */
#include "ui/ui_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct layout_case {
  int32_t width, height;
  uint32_t aspect;
  int choose, pause;
};

TEST(UiLayoutTest, DesignChoiceAndPauseMenu) {
  // Aspect 0 decides by the window's shape, 1 gives design 0 and 2 gives design 1 whatever the
  // shape. With aspect 0 a zero or negative side gives design 0. At 2147483647 the products 27 x
  // width^2 and 64 x height^2 no longer fit 64 bits.
  const std::vector<layout_case> cases = {
      {1600, 1040, 0, 1, 1},                           // 27 x 1600^2 = 69120000 < 64 x 1040^2 = 69222400
      {1600, 1039, 0, 0, 0},    {1280, 800, 0, 0, 0},  // 16:10
      {1280, 1024, 0, 1, 1},    {1920, 1080, 2, 1, 1}, {1440, 1080, 1, 0, 0},
      {634, 475, 2, 1, 0},  // 475 / 1080 = 0.4398: the 16:9 pause menu
      {634, 476, 2, 1, 1},  // both scales at least 0.44
      {633, 476, 2, 1, 0},  // 633 / 1440 = 0.4396
      {634, 476, 0, 1, 1},      {0, 1080, 0, 0, 0},    {1440, 0, 0, 0, 0},
      {-1440, -1080, 0, 0, 0},  {0, 0, 2, 1, 0},       {2147483647, 2147483647, 0, 1, 1},
      {2147483647, 1, 0, 0, 0},
  };
  for (const layout_case &c : cases) {
    EXPECT_EQ(kestrin_ui_layout_choose(c.width, c.height, c.aspect), c.choose)
        << c.width << "x" << c.height << " " << c.aspect;
    EXPECT_EQ(kestrin_ui_layout_pause(c.width, c.height, c.aspect), c.pause)
        << c.width << "x" << c.height << " " << c.aspect;
  }
}

// The 960-pixel limit concerns design 0 only: design 1 is not narrow even at 100 pixels.
TEST(UiLayoutTest, NarrowBelow960PixelsIn16By9) {
  EXPECT_EQ(kestrin_ui_layout_narrow(0, 959), 1);
  EXPECT_EQ(kestrin_ui_layout_narrow(0, 960), 0);
  EXPECT_EQ(kestrin_ui_layout_narrow(0, 0), 1);
  EXPECT_EQ(kestrin_ui_layout_narrow(1, 959), 0);
  EXPECT_EQ(kestrin_ui_layout_narrow(1, 100), 0);
  // A 4:3 window too small for the 4:3 pause menu draws the 16:9 one, narrow under 960 pixels.
  const int design = kestrin_ui_layout_pause(634, 475, 2);
  EXPECT_EQ(kestrin_ui_layout_narrow(design, 634), 1);
}

TEST(UiLayoutTest, SceneWidthAndMotifEdgeOfEachDesign) {
  struct scene_case {
    int design, width, motif_x;
  };
  // A design out of range is the 16:9 one, as everywhere else.
  for (const scene_case &c :
       {scene_case{0, 1920, 0}, scene_case{1, 1440, -800}, scene_case{2, 1920, 0}, scene_case{-1, 1920, 0}}) {
    EXPECT_EQ(kestrin_ui_scene_width(c.design), c.width) << c.design;
    EXPECT_EQ(kestrin_ui_motif_x(c.design), c.motif_x) << c.design;
  }
}

}  // namespace
