/*
 * Pins down the easing curves and the tween that moves a value along them. The curves are sampled
 * on their own first; then one tween is carried through jump, start, repeat, retarget and zero
 * duration, so each step relies on the state the previous one left.
 */
#include "ui/ui_anim.h"

#include <gtest/gtest.h>

namespace {

TEST(UiAnimTest, CurvesRunFromZeroToOneWithoutGoingBack) {
  for (const kestrin_ui_curve *curve : {&kestrin_ui_ease, &kestrin_ui_ease_swift}) {
    EXPECT_EQ(kestrin_ui_curve_at(curve, 0.0f), 0.0f);
    EXPECT_EQ(kestrin_ui_curve_at(curve, 1.0f), 1.0f);
    EXPECT_EQ(kestrin_ui_curve_at(curve, -0.5f), 0.0f);
    EXPECT_EQ(kestrin_ui_curve_at(curve, 1.5f), 1.0f);
    EXPECT_GT(kestrin_ui_curve_at(curve, 0.5f), 0.5f);
    float last = 0.0f;
    for (int i = 1; i <= 4000; ++i) {
      const float y = kestrin_ui_curve_at(curve, static_cast<float>(i) / 4000.0f);
      // The tiny slack admits float rounding between neighbouring samples, not a real step back.
      ASSERT_GE(y, last - 1e-6f) << i;
      ASSERT_LE(y, 1.0f);
      last = y;
    }
  }
  // The CSS "ease" curve at its middle: 0.8024 (to the solver's tolerance).
  EXPECT_NEAR(kestrin_ui_curve_at(&kestrin_ui_ease, 0.5f), 0.8024f, 1e-3f);
}

TEST(UiAnimTest, TweensKeepTheirCourse) {
  kestrin_ui_tween t;
  kestrin_ui_tween_jump(&t, 10.0f);
  EXPECT_EQ(kestrin_ui_tween_value(&t, 0.0), 10.0f);
  EXPECT_EQ(kestrin_ui_tween_running(&t, 0.0), 0);

  // A new target returns the value held at that moment, here the 10 from the jump.
  EXPECT_EQ(kestrin_ui_tween_to(&t, 110.0f, 1000.0, 200.0f, &kestrin_ui_ease), 10.0f);
  EXPECT_EQ(kestrin_ui_tween_value(&t, 1000.0), 10.0f);
  EXPECT_EQ(kestrin_ui_tween_running(&t, 1100.0), 1);
  // Asked again for its own target it keeps its start and duration.
  EXPECT_EQ(kestrin_ui_tween_to(&t, 110.0f, 1100.0, 500.0f, &kestrin_ui_ease_swift), 110.0f);
  EXPECT_EQ(t.start, 1000.0);
  EXPECT_EQ(t.duration, 200.0f);
  EXPECT_EQ(t.curve, &kestrin_ui_ease);

  // Retargeted mid-way it starts where it stands: no jump.
  const float midway = kestrin_ui_tween_value(&t, 1100.0);
  // Halfway through 200 ms the ease curve gives about 0.8024, so the value is near 10 + 100 *
  // 0.8024 = 90.24.
  EXPECT_GT(midway, 60.0f);
  EXPECT_LT(midway, 110.0f);
  EXPECT_EQ(kestrin_ui_tween_to(&t, 0.0f, 1100.0, 300.0f, &kestrin_ui_ease_swift), midway);
  EXPECT_EQ(kestrin_ui_tween_value(&t, 1100.0), midway);
  EXPECT_NEAR(kestrin_ui_tween_value(&t, 1100.5), midway, 1.0f);
  // 1100 + 300 is the exact end, where the tween must equal its target and no longer run.
  EXPECT_EQ(kestrin_ui_tween_value(&t, 1400.0), 0.0f);
  EXPECT_EQ(kestrin_ui_tween_running(&t, 1400.0), 0);

  // Duration 0 rests at its target at once.
  kestrin_ui_tween_to(&t, 42.0f, 2000.0, 0.0f, &kestrin_ui_ease);
  EXPECT_EQ(kestrin_ui_tween_value(&t, 2000.0), 42.0f);
  // Even a time before the start gives the target, not the old value.
  EXPECT_EQ(kestrin_ui_tween_value(&t, 1999.0), 42.0f);
  EXPECT_EQ(kestrin_ui_tween_running(&t, 2000.0), 0);
}

}  // namespace
