// The camera model's cost: one step of each profile on a synchronised state following a walking Link; 600 steps
// of kestrin_e11_reduce on one observation (each writing and hashing its text: what a fast-forward would cost
// step by step); kestrin_enhanced_camera_settle on the slowest-settling state a search of 300,000 states found, and
// after a 40-pixel jump. One line per case gives the median and the 99th percentile in microseconds; the last
// lines give the fast-forward's cost per step and its bound of 600 steps (the first composed frame after an
// unseen picture runs it) as a share of the 1 ms goal of a composed 480x270 frame.
//
//   build/bench/bench/bench_camera [runs]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "world/camera.h"

#include "bench_kit.h"
#include "support/camera_model.h"

using kestrin::test::e11_stretch;
using kestrin::test::e11_walked;

constexpr int32_t px = 256;

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  const char *names[] = {"", "step v1", "step v5", "step v4"};
  for (uint32_t profile = 1; profile <= 3; ++profile) {
    kestrin_e11_config c{};
    kestrin_e11_config_make(profile, 256, &c);
    const kestrin_e11_state s = e11_walked(c, 20);
    const kestrin_e11_observation next = e11_stretch(21, 221 * px);
    volatile int32_t sink = 0;
    bench_measure(names[profile], runs, [&] { sink = kestrin_e11_reduce(&s, &next, &c).state.position; });
  }

  kestrin_e11_config v5{};
  kestrin_e11_config_make(kestrin_camera_profile_v5, 256, &v5);
  const kestrin_e11_state start = e11_walked(v5, 20);
  const int ff_runs = std::max(20, runs / 20);
  bench_measure("v5, 600 steps of kestrin_e11_reduce", ff_runs, [&] {
    kestrin_e11_state s = start;
    kestrin_e11_observation o = e11_stretch(start.ordinal, 220 * px);
    for (int i = 0; i < kestrin_e11_fast_forward_steps; ++i) {
      o.ordinal = o.tick = s.ordinal + 1;
      s = kestrin_e11_reduce(&s, &o, &v5).state;
    }
  });

  // The band braking from 2 px a frame to the right, 7 px from Link's left, with a lead to the left stored.
  kestrin_e11_state slow = start;
  slow.velocity = 499;
  slow.link_velocity = -459;
  slow.lead = -5671;
  slow.position = 220 * px - 1792;
  slow.rest_frames = 5;
  const kestrin_e11_observation still = e11_stretch(start.ordinal, 220 * px);
  kestrin_e11_state settled = slow;
  int steps = 0;
  kestrin::test::e11_settle_by_steps(settled, still, v5, steps);
  char name[64];
  std::snprintf(name, sizeof name, "v5 fast-forward, slowest state (%d steps)", steps);
  const BenchTiming slowest = bench_measure(name, ff_runs, [&] {
    kestrin_e11_state s = slow;
    kestrin_enhanced_camera_settle(&s, &still, &v5);
  });
  kestrin_e11_state jumped = start;
  const kestrin_e11_observation jump = e11_stretch(start.ordinal + 1, 260 * px);
  jumped = kestrin_e11_reduce(&jumped, &jump, &v5).state;
  bench_measure("v5 fast-forward after a 40 px jump", ff_runs, [&] {
    kestrin_e11_state s = jumped;
    kestrin_enhanced_camera_settle(&s, &jump, &v5);
  });
  const double per_step = slowest.median / steps, bound = per_step * kestrin_e11_fast_forward_steps;
  std::printf(
      "fast-forward per step (median): %.3f us; 600 steps: %.1f us, %.1f%% of the 1000 us goal of a composed "
      "480x270 frame\n",
      per_step, bound, bound / 10.0);
  return 0;
}
