// The Enhanced view's composition at 480x270 on the fixture world with its status bar, along a scripted walk
// through the rooms: the time of kestrin_enhanced_view_compose (median, 99th percentile, largest) and the frames
// per second of the whole unpaced frame (core and composition). Cases: "walk" (whole pixels, no sprites) and
// "edges" (sprites on with the enemy walking out of its room and the area name after each load, Link walking
// diagonally in fractions of a pixel, neighbour objects and the sub-pixel camera on); --case picks one.
#include "bench_kit.h"

#include "core/core.h"
#include "support/fixture_world.h"
#include "view/view.h"
#include "view/view_subpixel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using kestrin::test::FixtureWorld;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

namespace {

struct bench_case {
  const char *name;
  WorldStart start;
  bool subpixel;    // and neighbour objects, whose live sprite tagger gives Link's layer
  uint8_t walk[4];  // 150 frames each, in turn
};

int run_case(const bench_case &c, const BenchOptions &options) {
  FixtureWorld world(c.start);
  if (!world.ok()) {
    std::fprintf(stderr, "bench_view: the fixture world: %s\n", world.error.c_str());
    return 1;
  }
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
    kestrin_enhanced_view_set_neighbour_objects(view, c.subpixel ? 1 : 0);
    kestrin_enhanced_view_set_subpixel(view, c.subpixel ? 1 : 0);
    std::vector<double> us;
    us.reserve(static_cast<size_t>(options.frames));
    uint32_t world_frames = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int frame = 0; frame < options.frames; ++frame) {
      run.frame(c.walk[(frame / 150) % 4]);  // 150 frames a direction: a room and a half at whole pixels
      const auto before = std::chrono::steady_clock::now();
      int32_t mode = 1;
      kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count());
      world_frames += mode == 0 ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::sort(us.begin(), us.end());
    uint32_t moved = 0, apart = 0, refused = 0;
    kestrin_enhanced_view_subpixel_counts(view, &moved, &apart, &refused);
    std::printf(
        "%s: compose 480x270, %d frames (%u world): p50 %.1f us, p99 %.1f us, largest %.1f us; unpaced %.0f "
        "frames/s; band moved by a fraction %u, Link apart %u, refused %u\n",
        c.name, options.frames, world_frames, us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)],
        us.back(), options.frames / seconds, moved, apart, refused);
    kestrin_enhanced_view_stop(view);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{3000, 1, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_view [--frames N] [--repeats N] [--case walk|edges]\n");
    return 2;
  }
  WorldStart plain;
  plain.status_bar = true;
  WorldStart edges = plain;
  edges.objects = edges.sprites = true;
  edges.area_name = 90;
  edges.speed = 0x60;
  const bench_case cases[] = {
      {"walk", plain, false, {kestrin_key_right, kestrin_key_down, kestrin_key_left, kestrin_key_up}},
      {"edges",
       edges,
       true,
       {kestrin_key_right | kestrin_key_down, kestrin_key_right, kestrin_key_left | kestrin_key_up, kestrin_key_left}},
  };
  for (const bench_case &c : cases) {
    if (!options.only.empty() && options.only != c.name) continue;
    if (run_case(c, options) != 0) return 1;
  }
  return 0;
}
