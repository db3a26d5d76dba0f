// The camera model's cost: one step of each profile on a synchronised state following a walking Link, the
// worst v5 fast-forward (600 steps, each writing and hashing its observation, as the first composed frame
// after an unseen picture runs it) and a fast-forward after a 40-pixel jump. One line per case gives the
// median and the 99th percentile in microseconds; the last line gives the worst fast-forward's share of the
// 1 ms goal of a composed 480x270 frame.
//
//   build/bench/bench/bench_camera [runs]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "world/camera.h"

#include "bench_kit.h"

namespace {

constexpr int32_t px = 256;

// An overworld stretch of 640x128 pixels with Link at (x, 64).
kestrin_e11_observation observation(uint64_t ordinal, int32_t link_x) {
  kestrin_e11_observation o{};
  std::strcpy(o.axis, "ages");
  std::strcpy(o.snapshot_identity, "f1");
  o.epoch = 9;
  o.ordinal = o.tick = ordinal;
  o.link_x = link_x;
  o.link_y = 64 * px;
  o.width = 640 * px;
  o.height = 128 * px;
  return o;
}

// A state synchronised on Link walking right at one pixel a frame from x = 200 for `frames` frames.
kestrin_e11_state walked(const kestrin_e11_config &c, int frames) {
  kestrin_e11_state s{};
  kestrin_e11_state_fresh(&c, &s);
  for (int i = 1; i <= frames; ++i) {
    const kestrin_e11_observation o = observation(static_cast<uint64_t>(i), (200 + i) * px);
    s = kestrin_e11_reduce(&s, &o, &c).state;
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  const char *names[] = {"", "step v1", "step v5", "step v4"};
  for (uint32_t profile = 1; profile <= 3; ++profile) {
    kestrin_e11_config c{};
    kestrin_e11_config_make(profile, 256, &c);
    const kestrin_e11_state s = walked(c, 20);
    const kestrin_e11_observation next = observation(21, 221 * px);
    volatile int32_t sink = 0;
    bench_measure(names[profile], runs, [&] { sink = kestrin_e11_reduce(&s, &next, &c).state.position; });
  }

  kestrin_e11_config v5{};
  kestrin_e11_config_make(kestrin_camera_profile_v5, 256, &v5);
  const kestrin_e11_state start = walked(v5, 20);
  // The worst case of kestrin_enhanced_camera_settle: all 600 steps on the same observation.
  const int ff_runs = std::max(20, runs / 20);
  const double worst = bench_measure("v5 fast-forward, 600 steps", ff_runs, [&] {
    kestrin_e11_state s = start;
    kestrin_e11_observation o = observation(start.ordinal, 220 * px);
    for (int i = 0; i < kestrin_e11_fast_forward_steps; ++i) {
      o.ordinal = o.tick = s.ordinal + 1;
      s = kestrin_e11_reduce(&s, &o, &v5).state;
    }
  });
  kestrin_e11_state jumped = start;
  const kestrin_e11_observation jump = observation(start.ordinal + 1, 260 * px);
  jumped = kestrin_e11_reduce(&jumped, &jump, &v5).state;
  bench_measure("v5 fast-forward after a 40 px jump", ff_runs, [&] {
    kestrin_e11_state s = jumped;
    kestrin_enhanced_camera_settle(&s, &jump, &v5);
  });
  std::printf("worst fast-forward p99: %.1f%% of the 1000 us goal of a composed 480x270 frame\n", worst / 10.0);
  return 0;
}
