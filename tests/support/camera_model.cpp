/*
 * Builds made-up observations and runs them through the reference reducer, for a walk of a given
 * number of frames or until the camera rests. Each reduction starts from the state the one before
 * it gave, so the ordinals rise by one from step to step.
 */
#include "support/camera_model.h"

#include <cstdio>
#include <cstring>

namespace kestrin::test {

kestrin_e11_observation e11_stretch(uint64_t ordinal, int32_t link_x, int64_t width, uint64_t epoch, const char *axis) {
  kestrin_e11_observation o{};
  std::snprintf(o.axis, sizeof o.axis, "%s", axis);
  std::strcpy(o.snapshot_identity, "f1");
  o.epoch = epoch;
  o.ordinal = o.tick = ordinal;
  o.link_x = link_x;
  o.link_y = 64 * 256;
  o.width = width;
  o.height = 128 * 256;
  return o;
}

kestrin_e11_state e11_walked(const kestrin_e11_config &config, int frames, uint64_t epoch, const char *axis) {
  kestrin_e11_state s{};
  kestrin_e11_state_fresh(&config, &s);
  for (int i = 1; i <= frames; ++i) {
    // Positions are in 1/256 pixel: frame 1 puts Link at 201 * 256 = 51456.
    const kestrin_e11_observation o = e11_stretch(static_cast<uint64_t>(i), (200 + i) * 256, 640 * 256, epoch, axis);
    s = kestrin_e11_reduce(&s, &o, &config).state;
  }
  return s;
}

bool e11_settle_by_steps(kestrin_e11_state &state, kestrin_e11_observation observation,
                         const kestrin_e11_config &config, int &steps) {
  // A copy, so a failed step leaves the caller's state alone, though steps already holds the steps
  // done before it.
  kestrin_e11_state s = state;
  observation.expected_digest[0] = '\0';
  steps = 0;
  while (steps < kestrin_e11_fast_forward_steps) {
    observation.ordinal = observation.tick = s.ordinal + 1;
    const kestrin_e11_result r = kestrin_e11_reduce(&s, &observation, &config);
    if (r.code != kestrin_e11_ok || r.state.mode != 1) return false;
    ++steps;
    const bool still =
        r.state.position == s.position && r.state.velocity == 0 && r.state.settling == 0 && r.state.rest_frames > 4;
    s = r.state;
    if (still) break;
  }
  state = s;
  return true;
}

}  // namespace kestrin::test
