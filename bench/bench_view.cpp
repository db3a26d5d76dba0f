// The Enhanced view's composition at 480x270 on the fixture world with its status bar, along a scripted walk
// through the rooms: the time of kestrin_enhanced_view_compose (median, 99th percentile, largest) and the frames
// per second of the whole unpaced frame (core and composition).
#include "bench_kit.h"

#include "core/core.h"
#include "support/fixture_world.h"
#include "view/view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using kestrin::test::FixtureWorld;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

int main(int argc, char **argv) {
  BenchOptions options{3000, 1, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_view [--frames N] [--repeats N]\n");
    return 2;
  }
  WorldStart start;
  start.status_bar = true;
  FixtureWorld world(start);
  if (!world.ok()) {
    std::fprintf(stderr, "bench_view: the fixture world: %s\n", world.error.c_str());
    return 1;
  }
  static constexpr uint8_t walk[] = {kestrin_key_right, kestrin_key_down, kestrin_key_left, kestrin_key_up};
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    WorldRun run(world);
    kestrin_enhanced_view *view =
        run.ok() ? kestrin_enhanced_view_start(run.core, run.guest, world.rom.image.data(), world.rom.image.size())
                 : nullptr;
    if (!view || !run.settle()) {
      std::fprintf(stderr, "bench_view: the run cannot start\n");
      kestrin_enhanced_view_stop(view);
      return 1;
    }
    kestrin_enhanced_view_set_zoom_out(view, 1);
    std::vector<double> us;
    us.reserve(static_cast<size_t>(options.frames));
    uint32_t world_frames = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int frame = 0; frame < options.frames; ++frame) {
      run.frame(walk[(frame / 150) % 4]);  // 150 frames a direction: a room and a half
      const auto before = std::chrono::steady_clock::now();
      int32_t mode = 1;
      kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count());
      world_frames += mode == 0 ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::sort(us.begin(), us.end());
    std::printf(
        "compose 480x270, %d frames (%u world): p50 %.1f us, p99 %.1f us, largest %.1f us; unpaced %.0f "
        "frames/s\n",
        options.frames, world_frames, us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back(),
        options.frames / seconds);
    kestrin_enhanced_view_stop(view);
  }
  return 0;
}
