// Observations and states for the camera's reference model, shared by its tests and its benchmark.
//
//   const kestrin_e11_state s = kestrin::test::e11_walked(config, 20);       // synchronised, ordinal 20
//   const kestrin_e11_observation o = kestrin::test::e11_stretch(21, 221 * 256);
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/camera.h"

namespace kestrin::test {

// An overworld stretch from the origin, `width` (1/256 pixel) wide and 128 pixels high, on `axis` (the camera's
// names: "ages" horizontal, "ages-y" vertical) with
// snapshot "f1" in `epoch`: Link at (link_x, 64 pixels), ordinal and tick `ordinal`. The model takes any epoch;
// the view's observer makes room counter x 8 + area kind, here 8 for the overworld's first room counted.
kestrin_e11_observation e11_stretch(uint64_t ordinal, int32_t link_x, int64_t width = 640 * 256, uint64_t epoch = 9,
                                    const char *axis = "ages");
inline constexpr uint64_t e11_observed_epoch = 8;

// Offsets in an axis state's savestate record (kestrin_e11_state_record): the epoch, the area kind plus 1 and the
// restarts, Link's fix flag and the ordinal (numbers big-endian, 8 bytes).
inline constexpr size_t e11_record_name = 71, e11_record_epoch = 167, e11_record_kind = 175, e11_record_restarts = 176,
                        e11_record_fix = 212, e11_record_ordinal = 222;

// A fresh state of the configuration stepped through `frames` stretches (ordinals 1, 2, ...) of Link walking
// right a pixel a frame from x = 200 pixels, in `epoch`.
kestrin_e11_state e11_walked(const kestrin_e11_config &config, int frames, uint64_t epoch = 9,
                             const char *axis = "ages");

// kestrin_enhanced_camera_settle done as its definition reads, one kestrin_e11_reduce after another with the
// same early stop, as a reference: true with the state after the last step (its ordinal and observation digest as
// that step left them) and the count of steps, false (state untouched) when a step failed or lost the sequence.
bool e11_settle_by_steps(kestrin_e11_state &state, kestrin_e11_observation observation,
                         const kestrin_e11_config &config, int &steps);

}  // namespace kestrin::test
