// Easing curves and tweens: all of the launcher's motion. Time is UI time, milliseconds in a double from the
// performance counter.
#pragma once

// A cubic Bezier from (0, 0) to (1, 1) with the control points (x1, y1) and (x2, y2), as a CSS timing function.
struct kestrin_ui_curve {
  float x1, y1, x2, y2;
};

extern const kestrin_ui_curve kestrin_ui_ease;        // 0.25, 0.1, 0.25, 1
extern const kestrin_ui_curve kestrin_ui_ease_swift;  // 0.2, 0.7, 0.2, 1

// A value moving from `from` to `to` over `duration` ms from `start` on `curve`. Duration 0 rests at `to`.
struct kestrin_ui_tween {
  float from, to;
  double start;
  float duration;
  const kestrin_ui_curve *curve;
};

// The eased value: 0 for x <= 0, 1 for x >= 1, else the curve's y at the point whose x is x.
float kestrin_ui_curve_at(const kestrin_ui_curve *curve, float x);
// Rests the tween at the value at once (duration 0, curve kestrin_ui_ease).
void kestrin_ui_tween_jump(kestrin_ui_tween *tween, float value);
// Starts a move to the target from the tween's present value when the target differs from its `to`; asked again
// for the target it already has, it keeps its course and timing. Returns the value it starts from (`to` when
// nothing changed).
float kestrin_ui_tween_to(kestrin_ui_tween *tween, float target, double now, float duration,
                          const kestrin_ui_curve *curve);
// The value at `now`: `to` once the duration is over (or 0 or less), `from` until it starts.
float kestrin_ui_tween_value(const kestrin_ui_tween *tween, double now);
// 1 while the tween still moves at `now`.
int kestrin_ui_tween_running(const kestrin_ui_tween *tween, double now);
