// Ghost cores on their workers over the fixture world, read trace on as the view runs them: neighbour
// captures per second, ghost frames per second (and as a multiple of the Game Boy's 59.73 frames a second)
// and frames per capture, with one ghost and with two. Each ghost is asked again as soon as it answers, for the
// four sides in turn, from the live game's state 120 frames in; medians over the repeats.
//
//   bench_ghost [--frames CAPTURES_PER_GHOST] [--repeats N] [--case one|two]
//   taskset -c 0,1 bench_ghost     (two cores)
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench_kit.h"
#include "support/fixture_world.h"
#include "world/ghost.h"

namespace {

using kestrin::test::FixtureWorld;
using kestrin::test::WorldRun;

constexpr double game_frames_per_second = 59.73;
constexpr uint32_t budget = 160;

struct Figures {
  double captures_per_second, frames_per_second, frames_per_capture;
};

struct Bench {
  FixtureWorld world{{.room = kestrin::test::world_room(2, 2), .x = 0x50, .y = 0x38, .objects = true}};
  std::vector<uint8_t> image = world.rom.image;
  std::vector<uint8_t> state;
  std::vector<uint32_t> colours;

  bool prepare() {
    if (!world.ok()) return false;
    WorldRun live(world);
    if (!live.ok()) return false;
    live.play({{120, 0}});
    state.resize(kestrin_core_state_size(live.core));
    if (kestrin_core_save_state(live.core, state.data(), state.size()) != 0) return false;
    colours.resize(kestrin_ghost_colour_table_size);
    for (size_t c = 0; c < colours.size(); ++c)
      colours[c] = kestrin_core_convert_rgb555(live.core, static_cast<uint16_t>(c));
    return true;
  }

  kestrin_ghost *make() {
    kestrin_ghost *ghost = kestrin_ghost_create(image.data(), image.size(), &world.game.compat, kestrin_core_kind_mgba);
    if (ghost) kestrin_ghost_set_trace(ghost, 1);
    return ghost;
  }

  int ask(kestrin_ghost *ghost, uint32_t direction) {
    return kestrin_ghost_request_ex(ghost, state.data(), state.size(), direction & 3, 1, colours.data(), budget);
  }

  // `captures` runs on each ghost, each asked again as soon as it answers. False when a run fails.
  bool serve(std::vector<kestrin_ghost *> &ghosts, int captures, Figures &out) {
    auto result = std::make_unique<kestrin_ghost_result>();
    std::vector<int> done(ghosts.size(), 0);
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t g = 0; g < ghosts.size(); ++g)
      if (ask(ghosts[g], 0) != 0) return false;
    for (size_t finished = 0; finished < ghosts.size();) {
      for (size_t g = 0; g < ghosts.size(); ++g) {
        if (done[g] == captures || kestrin_ghost_poll(ghosts[g], result.get()) != 1) continue;
        if (result->status != kestrin_ghost_done) return false;
        frames += result->frames_run;
        if (++done[g] == captures) {
          ++finished;
        } else if (ask(ghosts[g], static_cast<uint32_t>(done[g])) != 0) {
          return false;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double total = static_cast<double>(captures) * static_cast<double>(ghosts.size());
    out = {total / seconds, static_cast<double>(frames) / seconds, static_cast<double>(frames) / total};
    return true;
  }
};

bool run_case(Bench &bench, const char *name, size_t count, const BenchOptions &options) {
  std::vector<kestrin_ghost *> ghosts;
  for (size_t i = 0; i < count; ++i) ghosts.push_back(bench.make());
  bool ok = true;
  std::vector<double> captures, frames, per_capture;
  for (kestrin_ghost *ghost : ghosts) ok = ok && ghost != nullptr;
  Figures warm{};
  ok = ok && bench.serve(ghosts, 4, warm);
  for (int r = 0; ok && r < options.repeats; ++r) {
    Figures f{};
    ok = bench.serve(ghosts, options.frames, f);
    captures.push_back(f.captures_per_second);
    frames.push_back(f.frames_per_second);
    per_capture.push_back(f.frames_per_capture);
  }
  for (kestrin_ghost *ghost : ghosts) kestrin_ghost_destroy(ghost);
  if (!ok) {
    std::fprintf(stderr, "bench_ghost: a run of case %s failed\n", name);
    return false;
  }
  const double fps = bench_median(frames);
  std::printf("%-4s ghosts %zu: %8.1f captures/s  %9.0f ghost frames/s (%5.1fx real time)  %5.1f frames/capture\n",
              name, count, bench_median(captures), fps, fps / game_frames_per_second, bench_median(per_capture));
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{40, 5, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_ghost [--frames CAPTURES_PER_GHOST] [--repeats N] [--case one|two]\n");
    return 2;
  }
  Bench bench;
  if (!bench.prepare()) {
    std::fprintf(stderr, "bench_ghost: the fixture world did not start: %s\n", bench.world.error.c_str());
    return 1;
  }
  std::printf("bench_ghost: %d captures per ghost, %d repeats, read trace on, budget %u frames\n", options.frames,
              options.repeats, budget);
  bool ok = true;
  if (options.only.empty() || options.only == "one") ok = run_case(bench, "one", 1, options) && ok;
  if (options.only.empty() || options.only == "two") ok = run_case(bench, "two", 2, options) && ok;
  return ok ? 0 : 1;
}
