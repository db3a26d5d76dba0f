/*
 * Evaluates cubic Bezier easing curves and drives tweens with them. A tween is plain data owned by
 * the caller: jump and to fill it in, while value and running work everything out from it and the
 * time passed in, so nothing here ticks or allocates. The curve is kept by pointer and must
 * outlive its use.
 */
#include "ui/ui_anim.h"

#include <cmath>

const kestrin_ui_curve kestrin_ui_ease = {0.25f, 0.1f, 0.25f, 1.0f};
const kestrin_ui_curve kestrin_ui_ease_swift = {0.2f, 0.7f, 0.2f, 1.0f};

namespace {

constexpr double kEpsilon = 1e-6;

// One coordinate of the Bezier at t, with the control coordinates a and b (the end points are 0 and 1).
double bezier(double a, double b, double t) {
  const double u = 1.0 - t;
  return 3.0 * u * u * t * a + 3.0 * u * t * t * b + t * t * t;
}

double bezier_slope(double a, double b, double t) {
  const double u = 1.0 - t;
  return 3.0 * u * u * a + 6.0 * u * t * (b - a) + 3.0 * t * t * (1.0 - b);
}

// The t whose x is x: Newton's method from t = x (at most 7 steps), else bisection (at most 40 halvings).
double solve_t(const kestrin_ui_curve &c, double x) {
  double t = x;
  for (int step = 0; step < 8; ++step) {
    const double error = bezier(c.x1, c.x2, t) - x;
    if (std::fabs(error) < kEpsilon) return t;
    // The eighth pass only tests the result of the seventh step.
    if (step == 7) break;
    const double slope = bezier_slope(c.x1, c.x2, t);
    // Dividing by a slope near 0 would throw t far away, so bisection takes over.
    if (std::fabs(slope) < kEpsilon) break;
    t -= error / slope;
  }
  double lo = 0.0, hi = 1.0;
  t = x;
  for (int halving = 0; halving < 40; ++halving) {
    const double bx = bezier(c.x1, c.x2, t);
    if (std::fabs(bx - x) < kEpsilon) return t;
    (bx < x ? lo : hi) = t;
    t = (lo + hi) / 2.0;
  }
  return t;
}

}  // namespace

float kestrin_ui_curve_at(const kestrin_ui_curve *curve, float x) {
  if (x <= 0.0f) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  return static_cast<float>(bezier(curve->y1, curve->y2, solve_t(*curve, x)));
}

void kestrin_ui_tween_jump(kestrin_ui_tween *tween, float value) {
  *tween = {value, value, 0.0, 0.0f, &kestrin_ui_ease};
}

float kestrin_ui_tween_to(kestrin_ui_tween *tween, float target, double now, float duration,
                          const kestrin_ui_curve *curve) {
  if (target == tween->to) return tween->to;
  // Read before the tween is overwritten, so a move cut short at the value 4 goes on from 4
  // without a jump.
  const float from = kestrin_ui_tween_value(tween, now);
  *tween = {from, target, now, duration, curve};
  return from;
}

float kestrin_ui_tween_value(const kestrin_ui_tween *tween, double now) {
  // Tested first, so the division below has a positive duration.
  if (tween->duration <= 0.0f || now >= tween->start + tween->duration) return tween->to;
  if (now <= tween->start) return tween->from;
  const float x = static_cast<float>((now - tween->start) / tween->duration);
  return tween->from + (tween->to - tween->from) * kestrin_ui_curve_at(tween->curve, x);
}

int kestrin_ui_tween_running(const kestrin_ui_tween *tween, double now) {
  // A move to its own starting value counts as at rest.
  return tween->duration > 0.0f && now < tween->start + tween->duration && tween->from != tween->to ? 1 : 0;
}
