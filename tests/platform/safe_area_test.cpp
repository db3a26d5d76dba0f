/*
 * Checks where the picture may go on a screen. kestrin_touch_band turns an output size and a safe
 * area into a full-width band between the margins, and kestrin_touch_frame scales and centres an
 * image. The last test asks for the safe area without a window, where no edge is covered.
 */
#include "platform/safe_area.h"

#include <gtest/gtest.h>

namespace {

kestrin_safe_area area(int32_t margin, float scale, int32_t above = 0, int32_t below = 0) {
  return kestrin_safe_area{margin, scale, above, below};
}

void expect_band(const kestrin_screen_band &band, float y, float width, float height) {
  EXPECT_FLOAT_EQ(band.x, 0.0f);
  EXPECT_FLOAT_EQ(band.y, y);
  EXPECT_FLOAT_EQ(band.width, width);
  EXPECT_FLOAT_EQ(band.height, height);
}

// Margin 2 is 24 pixels and margin 3 is 48, times the scale: at scale 2 the small one leaves 1080
// - 2 * 48 = 984. Margin 1 adds nothing to the insets, and margin 0 ignores even insets of 30.
TEST(SafeArea, BandFollowsMarginAndScale) {
  kestrin_screen_band band;
  kestrin_safe_area small = area(2, 2.0f);
  kestrin_touch_band(&band, 1920, 1080, &small);
  expect_band(band, 48, 1920, 984);
  kestrin_safe_area large = area(3, 2.0f);
  kestrin_touch_band(&band, 1920, 1080, &large);
  expect_band(band, 96, 1920, 888);
  kestrin_safe_area automatic = area(1, 2.0f);
  kestrin_touch_band(&band, 1920, 1080, &automatic);
  expect_band(band, 0, 1920, 1080);
  kestrin_safe_area off = area(0, 2.0f, 30, 30);
  kestrin_touch_band(&band, 1920, 1080, &off);
  expect_band(band, 0, 1920, 1080);
}

// Each edge takes the larger of margin and inset on its own: 60 beats 24 above, 24 beats 10 below.
// A negative inset counts as 0.
TEST(SafeArea, InsetsWinOverSmallerMargins) {
  kestrin_screen_band band;
  kestrin_safe_area a = area(2, 1.0f, 60, 10);  // small = 24 pixels at scale 1
  kestrin_touch_band(&band, 800, 600, &a);
  expect_band(band, 60, 800, 600 - 60 - 24);
  kestrin_safe_area negative = area(1, 1.0f, -1, 0);
  kestrin_touch_band(&band, 800, 600, &negative);
  expect_band(band, 0, 800, 600);
}

TEST(SafeArea, MarginsTakingMoreThanHalfGiveTheWholeOutput) {
  kestrin_screen_band band;
  kestrin_safe_area large = area(3, 1.0f);  // 48 + 48 > 50
  kestrin_touch_band(&band, 300, 100, &large);
  expect_band(band, 0, 300, 100);
  kestrin_touch_band(&band, 300, 192, &large);  // exactly half still fits
  expect_band(band, 48, 300, 96);
}

TEST(SafeArea, MarginRoundsHalfUpAndIgnoresBadScale) {
  kestrin_screen_band band;
  kestrin_safe_area half = area(2, 1.0625f);  // 25.5 pixels
  kestrin_touch_band(&band, 640, 480, &half);
  EXPECT_FLOAT_EQ(band.y, 26.0f);
  // A scale of 0 counts as 1.
  kestrin_safe_area unknown = area(2, 0.0f);
  kestrin_touch_band(&band, 640, 480, &unknown);
  EXPECT_FLOAT_EQ(band.y, 24.0f);
}

struct frame_case {
  int32_t sw, sh, iw, ih, fill;
  float x, y, w, h;
};

TEST(SafeArea, FramePlacesTheImage) {
  const frame_case cases[] = {
      {1280, 720, 160, 144, 0, 240, 0, 800, 720},   {1280, 720, 160, 144, 1, 240, 0, 800, 720},
      {1280, 1024, 160, 144, 0, 80, 8, 1120, 1008}, {1280, 1024, 160, 144, 1, 71.5f, 0, 1137, 1024},
      {1920, 1080, 480, 270, 1, 0, 0, 1920, 1080},  // same aspect: the whole screen
      {1000, 1000, 160, 80, 1, 0, 250, 1000, 500},  // wider image: full width, centred down
      {100, 100, 160, 144, 0, -30, -22, 160, 144},  // smaller screen: scale 1 anyway
  };
  for (const frame_case &c : cases) {
    SDL_FRect r;
    kestrin_touch_frame(&r, c.sw, c.sh, c.iw, c.ih, c.fill);
    EXPECT_FLOAT_EQ(r.x, c.x) << c.sw << "x" << c.sh << " fill " << c.fill;
    EXPECT_FLOAT_EQ(r.y, c.y) << c.sw << "x" << c.sh << " fill " << c.fill;
    EXPECT_FLOAT_EQ(r.w, c.w) << c.sw << "x" << c.sh << " fill " << c.fill;
    EXPECT_FLOAT_EQ(r.h, c.h) << c.sw << "x" << c.sh << " fill " << c.fill;
  }
}

TEST(SafeArea, DesktopEdgesHaveNoInsets) {
  kestrin_safe_area a{};
  kestrin_safe_area_edges(nullptr, 0, &a);
  EXPECT_EQ(a.margin, 0);
  EXPECT_FLOAT_EQ(a.scale, 1.0f);
  EXPECT_EQ(a.inset_above, 0);
  EXPECT_EQ(a.inset_below, 0);
  // Starts non-empty, so the call must clear it.
  char text[8] = "x";
  kestrin_android_activity_text("inputState", text, sizeof text);
  EXPECT_STREQ(text, "");
}

}  // namespace
