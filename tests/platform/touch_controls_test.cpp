/*
 * Checks the touch controls as plain arithmetic on bands of a given size, without a window. The
 * layout function turns the band's size into positions, and the hit tests and finger tracking are
 * then tried at points taken from them. A kestrin_touch_controls value carries the tracked fingers
 * from call to call: where a finger is first tracked settles what it may do later, and the answer
 * to each call is the bits of all fingers together.
 */
#include "platform/touch_controls.h"

#include <gtest/gtest.h>

namespace {

constexpr float band_w = 1280.0f, band_h = 720.0f;
constexpr uint32_t right = 1, left = 2, up = 4, down = 8, a_bit = 16, b_bit = 32, select_bit = 64, start_bit = 128;

kestrin_touch_geometry layout() {
  kestrin_touch_geometry g;
  kestrin_touch_layout(band_w, band_h, &g);
  return g;
}

// Kinds are 0 for down, 1 for motion and 2 for up. The result is the mask held by all tracked
// fingers, not this one's share. `asked` starts at 0 on each call, so an earlier pause request
// cannot linger in *pause.
uint32_t finger(kestrin_touch_controls &c, uint64_t id, int kind, float x, float y, int *pause = nullptr) {
  int asked = 0;
  uint32_t bits = kestrin_touch_finger(&c, band_w, band_h, id, kind, x, y, &asked);
  if (pause) *pause = asked;
  return bits;
}

TEST(TouchControls, LayoutOf1280x720) {
  kestrin_touch_geometry g = layout();
  // Sizes follow the band's shorter side, here 720: 0.17 x 720 = 122.4 for the d-pad and 0.085 x
  // 720 = 61.2 for A and B.
  EXPECT_FLOAT_EQ(g.dpad_radius, 122.4f);
  EXPECT_FLOAT_EQ(g.dpad_x, 158.4f);
  EXPECT_FLOAT_EQ(g.dpad_y, 561.6f);
  EXPECT_FLOAT_EQ(g.a_radius, 61.2f);
  EXPECT_FLOAT_EQ(g.a_x, 1182.8f);
  EXPECT_FLOAT_EQ(g.a_y, 549.36f);
  EXPECT_FLOAT_EQ(g.b_radius, 61.2f);
  EXPECT_FLOAT_EQ(g.b_x, 1035.92f);
  EXPECT_FLOAT_EQ(g.b_y, 616.68f);
  EXPECT_FLOAT_EQ(g.pause_radius, 36.0f);
  EXPECT_FLOAT_EQ(g.pause_x, 1208.0f);
  EXPECT_FLOAT_EQ(g.pause_y, 72.0f);
  // Select and start sit at the bottom, centred between the d-pad's and B's reach.
  EXPECT_FLOAT_EQ(g.select_width, 93.6f);
  EXPECT_FLOAT_EQ(g.select_height, 39.6f);
  // Both pills and the gap take 187.2 + 57.6 = 244.8 pixels, so select begins at (1280 - 244.8) /
  // 2 = 517.6 and start at 668.8.
  EXPECT_FLOAT_EQ(g.select_x, (1280.0f - (2 * 93.6f + 57.6f)) / 2);
  EXPECT_FLOAT_EQ(g.select_y, 720.0f - 0.6f * 36.0f - 39.6f);
  EXPECT_FLOAT_EQ(g.start_x, g.select_x + 93.6f + 57.6f);
}

TEST(TouchControls, NarrowBandLiftsSelectAndStartAboveTheReaches) {
  kestrin_touch_geometry g;
  kestrin_touch_layout(400.0f, 720.0f, &g);  // portrait: no room between the d-pad and B
  float m = 400.0f;
  float pair = 2 * 0.13f * m + 0.08f * m;
  EXPECT_FLOAT_EQ(g.select_x, (400.0f - pair) / 2);
  // Starts from the higher of the two reaches' upper edges and goes up by a gap of 0.03 x 400 =
  // 12, then by 1.3 pill heights, 1.3 x 22 = 28.6. The extra 0.3 is the pill's own reach below its
  // edge, so the reaches stay 12 pixels apart.
  float expected_y =
      std::min(g.dpad_y - 1.3f * g.dpad_radius, g.a_y - 1.3f * g.a_radius) - 0.03f * m - 1.3f * 0.055f * m;
  EXPECT_FLOAT_EQ(g.select_y, expected_y);
}

TEST(TouchControls, DpadDirections) {
  kestrin_touch_geometry g = layout();
  float x = g.dpad_x, y = g.dpad_y, r = g.dpad_radius;
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x, y), 0u);
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x + 0.19f * r, y), 0u);  // dead zone
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x + 0.5f * r, y), right);
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x - 0.5f * r, y), left);
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x, y - 0.5f * r), up);
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x, y + 0.5f * r), down);
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x + 0.5f * r, y - 0.5f * r), right | up);
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x - 0.5f * r, y + 0.5f * r), left | down);
  // 20 degrees off the horizontal is still plain right.
  EXPECT_EQ(kestrin_touch_dpad(x, y, r, x + 0.94f * r, y - 0.34f * r), right);
}

TEST(TouchControls, ButtonHitTests) {
  kestrin_touch_geometry g = layout();
  EXPECT_EQ(kestrin_touch_button_at(&g, g.a_x, g.a_y), a_bit);
  EXPECT_EQ(kestrin_touch_button_at(&g, g.b_x, g.b_y), b_bit);
  // A's reach ends at 1.3 radii, 79.56 pixels: 1.29 gives 78.95, inside, and 1.31 gives 80.17,
  // outside.
  EXPECT_EQ(kestrin_touch_button_at(&g, g.a_x + 1.29f * g.a_radius, g.a_y), a_bit);
  EXPECT_EQ(kestrin_touch_button_at(&g, g.a_x + 1.31f * g.a_radius, g.a_y), 0u);
  // Where both reach (only with the two closer than in the layout): the nearer wins, A on a tie.
  kestrin_touch_geometry close = g;
  // With the centres 100 pixels apart, the midpoint lies 50 to the left of A. At 49 A is nearer,
  // at 50 the distances are equal, and at 51 B is 49 away and wins.
  close.b_x = g.a_x - 100.0f;
  close.b_y = g.a_y;
  EXPECT_EQ(kestrin_touch_button_at(&close, g.a_x - 49.0f, g.a_y), a_bit);
  EXPECT_EQ(kestrin_touch_button_at(&close, g.a_x - 50.0f, g.a_y), a_bit);
  EXPECT_EQ(kestrin_touch_button_at(&close, g.a_x - 51.0f, g.a_y), b_bit);
  EXPECT_EQ(kestrin_touch_button_at(&g, g.select_x + 1, g.select_y + 1), select_bit);
  EXPECT_EQ(kestrin_touch_button_at(&g, g.start_x + 1, g.start_y + 1), start_bit);
  // The pill's reach grows by 0.3 of its height.
  EXPECT_EQ(kestrin_touch_button_at(&g, g.select_x - 0.29f * g.select_height, g.select_y), select_bit);
  EXPECT_EQ(kestrin_touch_button_at(&g, g.select_x - 0.31f * g.select_height, g.select_y), 0u);
  EXPECT_EQ(kestrin_touch_button_at(&g, 640, 100), 0u);
  EXPECT_EQ(kestrin_touch_on_pause(&g, g.pause_x + 1.29f * g.pause_radius, g.pause_y), 1);
  EXPECT_EQ(kestrin_touch_on_pause(&g, g.pause_x, g.pause_y + 1.31f * g.pause_radius), 0);
}

TEST(TouchControls, PauseFingerAsksOnceAndPressesNothing) {
  kestrin_touch_controls c{};
  kestrin_touch_geometry g = layout();
  int pause = 0;
  EXPECT_EQ(finger(c, 1, 0, g.pause_x, g.pause_y, &pause), 0u);
  EXPECT_EQ(pause, 1);
  EXPECT_EQ(c.shown, 1);
  // The finger went down on pause, so sliding onto A presses nothing.
  EXPECT_EQ(finger(c, 1, 1, g.a_x, g.a_y, &pause), 0u);
  EXPECT_EQ(pause, 0);
  EXPECT_EQ(finger(c, 1, 2, g.a_x, g.a_y, &pause), 0u);
}

TEST(TouchControls, DpadFingerSteersUntilLifted) {
  kestrin_touch_controls c{};
  kestrin_touch_geometry g = layout();
  EXPECT_EQ(finger(c, 7, 0, g.dpad_x, g.dpad_y - 0.5f * g.dpad_radius), up);
  EXPECT_EQ(finger(c, 7, 1, g.dpad_x, 5.0f), up);      // far above the d-pad: still up
  EXPECT_EQ(finger(c, 7, 1, g.a_x, g.dpad_y), right);  // over A it still steers
  EXPECT_EQ(finger(c, 7, 2, g.a_x, g.dpad_y), 0u);     // lifted outside
}

TEST(TouchControls, FingerBetweenControlsNeverPresses) {
  kestrin_touch_controls c{};
  kestrin_touch_geometry g = layout();
  EXPECT_EQ(finger(c, 3, 0, 640, 200), 0u);
  // Having gone down on no control, the finger stays idle even over A. A finger that began on a
  // button can slide off and press again, as the next test shows.
  EXPECT_EQ(finger(c, 3, 1, g.a_x, g.a_y), 0u);
}

TEST(TouchControls, SlidingAcrossButtonsMovesThePress) {
  kestrin_touch_controls c{};
  kestrin_touch_geometry g = layout();
  EXPECT_EQ(finger(c, 4, 0, g.a_x, g.a_y), a_bit);
  EXPECT_EQ(finger(c, 4, 1, g.b_x, g.b_y), b_bit);
  EXPECT_EQ(finger(c, 4, 1, 640, 100), 0u);  // slid off every button
  EXPECT_EQ(finger(c, 4, 1, g.a_x, g.a_y), a_bit);
  EXPECT_EQ(finger(c, 4, 2, 10, 10), 0u);
}

TEST(TouchControls, TwoFingersHoldTwoBits) {
  kestrin_touch_controls c{};
  kestrin_touch_geometry g = layout();
  EXPECT_EQ(finger(c, 1, 0, g.a_x, g.a_y), a_bit);
  EXPECT_EQ(finger(c, 2, 0, g.b_x, g.b_y), a_bit | b_bit);
  EXPECT_EQ(finger(c, 1, 2, g.a_x, g.a_y), b_bit);
  EXPECT_EQ(kestrin_touch_pressed(&c), b_bit);
  // Release forgets the fingers but leaves the controls shown; it takes hide to clear that.
  kestrin_touch_release(&c);
  EXPECT_EQ(kestrin_touch_pressed(&c), 0u);
  EXPECT_EQ(c.shown, 1);
  kestrin_touch_hide(&c);
  EXPECT_EQ(c.shown, 0);
}

TEST(TouchControls, EleventhFingerIgnoredAndUntrackedMotionTakesASlot) {
  kestrin_touch_controls c{};
  kestrin_touch_geometry g = layout();
  // Ten fingers between the controls press nothing, yet each fills a slot, so the eleventh finds
  // none, by down or by motion, until finger 5 is lifted.
  for (uint64_t id = 1; id <= 10; ++id) finger(c, id, 0, 640, 200);
  EXPECT_EQ(finger(c, 11, 0, g.a_x, g.a_y), 0u);
  EXPECT_EQ(finger(c, 11, 1, g.a_x, g.a_y), 0u);
  finger(c, 5, 2, 640, 200);
  EXPECT_EQ(finger(c, 11, 1, g.a_x, g.a_y), a_bit);          // an untracked motion over A takes the free slot
  EXPECT_EQ(finger(c, 12, 1, g.pause_x, g.pause_y), a_bit);  // no slot left
}

TEST(TouchControls, UntrackedMotionNeverPauses) {
  kestrin_touch_controls c{};
  kestrin_touch_geometry g = layout();
  int pause = 0;
  finger(c, 9, 1, g.pause_x, g.pause_y, &pause);
  EXPECT_EQ(pause, 0);
  // The moving finger does take the first slot, but in the role that does nothing: it has to go
  // down on pause to ask for it.
  EXPECT_EQ(c.fingers[0].role, kestrin_touch_role_nothing);
}

}  // namespace
