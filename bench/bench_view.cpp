// The Enhanced view's composition at 480x270 on the fixture world with its status bar, along a scripted walk
// through the rooms: the time of kestrin_enhanced_view_compose (median, 99th percentile, largest) and the frames
// per second of the whole unpaced frame (core and composition). Each composition's own time is measured too (the
// main thread's CPU time, which being switched out does not stretch), with the number of slow compositions (over 1 ms)
// during which the system took the thread off its core: on a loaded machine those set the 99th percentile. The
// game's palette buffer holds every colour the screen shows, so the ghosts' captures are accepted and the
// neighbouring rooms drawn. Cases: "walk" (whole pixels, no sprites), "edges" (sprites on with the enemy walking
// out of its room and the area name after each load, Link walking diagonally in fractions of a pixel, neighbour
// objects and the sub-pixel camera on), each alone (no ghosts, so no neighbours) and with the unvisited rooms
// hidden with their ragged edges ("hidden" is the walk's); --case picks one. After the repeats a line gives the medians
// of their figures.
//
// The snake cases: two ghosts on their worker threads, Link walking a snake through the grid (never into the
// self-routed room) into 30 rooms not visited before and standing in each until every map neighbour meeting the
// shown band is drawn (at most 300 frames; in the start room too, apart: the cold start); the repeats run unpaced,
// then paced to real time on the monotonic clock. "neighbours" walks the plain world; "everything" and
// "everything-bar" have everything on that the fixture world can drive: the status bar, the game's text box (a
// text in every other room entered), Link walking 3/4 pixel a frame, neighbour objects and the sub-pixel camera,
// with the world's objects (enemy, part, animated tiles, sprites, area name); "everything-bar" adds its items (the
// wide bar and the hotbar) and the host-drawn wide text box in place of the game's. Each walk's line gives the
// frames per second and the ratio to real time (59.7275 Hz), the frames to neighbours (median and worst), the
// composition's wall and own p50/p99, the pictures rendered against those reused, the text box's frames (the
// host box's among them), the scroll frames that drew the kept left image of the room being left (with their own
// composition p99, and the view's count of frames in which a neighbour picture gave way to that image), the
// sub-pixel camera's frames (band moved by a fraction, Link drawn apart in the sprite layer, layer refused), the peak
// resident size (VmHWM) and the load average before and after; a line of medians follows each pacing's repeats.
//
// --core fast|accurate runs every case on mGBA (the default) or SameBoy, the ghosts on the same kind. Run it under
// `taskset -c 0,1` for the two-core figures.
// --soak: 215,000 frames (an hour of the game) unpaced round a loop of four rooms with the view's features on
// (two ghosts, the sub-pixel camera, neighbour objects with the world's objects, hidden rooms, the wide status bar
// and hotbar, a text in the host-drawn wide box and a hotkey exchange each lap), the resident size (VmRSS) read
// every 10,000 frames; it exits 1 when that grew by more than 4 MiB from the first reading to the last, or when
// the wide box was never drawn. `make soak` runs it in a build with LeakSanitizer.
#include "bench_kit.h"

#include "core/core.h"
#include "guest/guest_text_box.h"
#include "session/item_hotkeys.h"
#include "support/fixture_world.h"
#include "support/world_neighbours.h"
#include "view/view.h"
#include "view/view_handoff.h"
#include "view/view_hidden.h"
#include "view/view_hotbar.h"
#include "view/view_jobs.h"
#include "view/view_render.h"
#include "view/view_scroll.h"
#include "view/view_subpixel.h"

#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using kestrin::test::FixtureWorld;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

namespace {

struct bench_case {
  const char *name;
  WorldStart start;
  bool subpixel;    // and neighbour objects, whose live sprite tagger gives Link's layer
  bool neighbours;  // the view has the ROM image, so ghosts
  bool hidden;      // the unvisited rooms hidden with ragged edges
  uint8_t walk[4];  // 150 frames each, in turn
};

// One composition's wall time, the thread's CPU time and whether the thread was switched out against its will.
struct frame_time {
  double wall_us, cpu_us;
  bool preempted;
};

long involuntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

template <typename Compose>
frame_time time_frame(Compose compose) {
  const long switches = involuntary_switches();
  const double cpu = bench_thread_us();
  const auto before = std::chrono::steady_clock::now();
  compose();
  const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count();
  return {wall, bench_thread_us() - cpu, involuntary_switches() != switches};
}

// 0 for no values.
double percentile(std::vector<double> values, size_t per_hundred) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * per_hundred / 100)];
}

struct repeat_figures {
  double p50, p99, own_p99;
};

// The neighbouring rooms' pictures among the composition's areas (the live screen is not an area).
bool neighbour_drawn(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_view_frame &f = view->composed;
  for (uint32_t i = 0; i < f.area_count; ++i)
    if (f.areas[i].pixels && f.areas[i].veil < 256) return true;
  return false;
}

int run_repeat(const bench_case &c, const BenchOptions &options, int32_t core_kind, const FixtureWorld &world,
               repeat_figures &out) {
  WorldRun run(world, true, core_kind);
  kestrin_enhanced_view *view =
      run.ok() ? kestrin_enhanced_view_start(run.core, run.guest, c.neighbours ? world.rom.image.data() : nullptr,
                                             c.neighbours ? world.rom.image.size() : 0)
               : nullptr;
  if (!view || !run.settle()) {
    std::fprintf(stderr, "bench_view: the run cannot start\n");
    kestrin_enhanced_view_stop(view);
    return 1;
  }
  run.copy_shown_palettes();
  kestrin_enhanced_view_set_zoom_out(view, 1);
  kestrin_enhanced_view_set_neighbour_objects(view, c.subpixel ? 1 : 0);
  kestrin_enhanced_view_set_subpixel(view, c.subpixel ? 1 : 0);
  kestrin_enhanced_view_set_unvisited_hidden(view, c.hidden ? 1 : 0);
  kestrin_enhanced_view_set_unvisited_edge(view, c.hidden ? 1 : 0);
  std::vector<double> wall, cpu;
  wall.reserve(static_cast<size_t>(options.frames));
  cpu.reserve(static_cast<size_t>(options.frames));
  uint32_t world_frames = 0, neighbour_frames = 0, slow = 0, slow_preempted = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (int frame = 0; frame < options.frames; ++frame) {
    run.frame(c.walk[(frame / 150) % 4]);  // 150 frames a direction: a room and a half at whole pixels
    int32_t mode = 1;
    const frame_time t = time_frame([&] { kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr); });
    wall.push_back(t.wall_us);
    cpu.push_back(t.cpu_us);
    world_frames += mode == 0 ? 1 : 0;
    neighbour_frames += mode == 0 && neighbour_drawn(view) ? 1 : 0;
    if (t.wall_us > 1000) {
      ++slow;
      slow_preempted += t.preempted ? 1 : 0;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  out = {percentile(wall, 50), percentile(wall, 99), percentile(cpu, 99)};
  uint32_t started = 0, accepted = 0, failed = 0, moved = 0, apart = 0, refused = 0;
  kestrin_enhanced_view_ghost_counts(view, &started, &accepted, &failed);
  kestrin_enhanced_view_subpixel_counts(view, &moved, &apart, &refused);
  kestrin_enhanced_unvisited_counts hidden{};
  kestrin_enhanced_view_unvisited_counts(view, &hidden);
  std::printf(
      "%s: compose 480x270, %d frames (%u world, %u with neighbours drawn): p50 %.1f us, p99 %.1f us, largest "
      "%.1f us; own time p50 %.1f us, p99 %.1f us; over 1 ms %u (%u switched out); unpaced %.0f frames/s; "
      "ghost runs %u, accepted %u; band moved by a fraction %u, Link apart %u, refused %u; frames with hidden "
      "rooms %u, reveals %u, edge reveals %u\n",
      c.name, options.frames, world_frames, neighbour_frames, out.p50, out.p99, percentile(wall, 100),
      percentile(cpu, 50), out.own_p99, slow, slow_preempted, options.frames / seconds, started, accepted, moved, apart,
      refused, hidden.frames_hidden, hidden.reveals, hidden.edge_reveals);
  kestrin_enhanced_view_stop(view);
  return 0;
}

int run_case(const bench_case &c, const BenchOptions &options, int32_t core_kind) {
  FixtureWorld world(c.start);
  if (!world.ok()) {
    std::fprintf(stderr, "bench_view: the fixture world: %s\n", world.error.c_str());
    return 1;
  }
  std::vector<double> p50, p99, own;
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    repeat_figures figures{};
    if (run_repeat(c, options, core_kind, world, figures) != 0) return 1;
    p50.push_back(figures.p50);
    p99.push_back(figures.p99);
    own.push_back(figures.own_p99);
  }
  std::printf("%s: median of %d: p50 %.1f us, p99 %.1f us, own time p99 %.1f us\n", c.name, options.repeats,
              bench_median(p50), bench_median(p99), bench_median(own));
  return 0;
}

// ---- The snake walks: "neighbours" and the everything-on cases

constexpr double game_hz = 59.7275;

// A snake walk's world and what its view has on besides two ghosts at 480x270. `everything` turns on the
// neighbour objects and the sub-pixel camera and shows a text in every other room entered; a world with items
// also gets the wide status bar and the hotbar of the item hotkeys' four slots.
struct snake_case {
  const char *name;
  WorldStart start;
  bool everything;
};

// The rooms of the snake in order: row 0 left to right, row 1 back, down column 0 to row 3, then rows 3 to 5
// in turn; Link starts in the first.
std::vector<uint8_t> snake_rooms() {
  using kestrin::test::world_room;
  std::vector<uint8_t> rooms;
  for (int c = 0; c < 6; ++c) rooms.push_back(world_room(c, 0));
  for (int c = 5; c >= 0; --c) rooms.push_back(world_room(c, 1));
  rooms.push_back(world_room(0, 2));
  for (int row = 3; row < 6; ++row) {
    for (int i = 0; i < 6; ++i) rooms.push_back(world_room(row == 4 ? 5 - i : i, row));
  }
  return rooms;
}

// A size line of /proc/self/status ("VmHWM:", "VmRSS:") in KiB, 0 when unknown.
long status_kib(const std::string &field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

// The peak resident size of the process in KiB (VmHWM), 0 when unknown.
long peak_resident_kib() { return status_kib("VmHWM:"); }

// The machine's load average over the last minute (the figures' context on a shared machine), 0 when unknown.
double load_average() {
  std::ifstream loadavg("/proc/loadavg");
  double one_minute = 0;
  loadavg >> one_minute;
  return one_minute;
}

struct snake_result {
  int frames = 0;
  double seconds = 0, load_before = 0, load_after = 0;
  std::vector<double> compose_us, own_us;
  std::vector<int> to_neighbours;  // per room entered
  uint64_t neighbours_drawn = 0;   // rooms drawn as areas, summed over the compositions
  uint32_t box_frames = 0;         // world frames with a text box placed in the wide frame
  uint32_t host_box_frames = 0;    // those with the host-drawn wide box
  uint32_t scroll_frames = 0;      // world frames while the game is not at rest
  uint32_t left_yields = 0;        // frames a neighbour picture gave way to the left image (the view's count)
  // The wall and own times of the scroll frames' compositions that drew the kept left image.
  std::vector<double> left_us, left_own_us;
  kestrin_enhanced_render_counters renders{};
  uint32_t moved = 0, apart = 0, refused = 0;  // the sub-pixel camera's frames: band moved, Link apart, refused
};

// The wide text box as the session arms it: the guest first, then the view; false when the guest refuses it.
constexpr uint32_t wide_box_pixels = 192;
bool arm_wide_box(WorldRun &run, kestrin_enhanced_view *view) {
  if (kestrin_guest_arm_wide_text_box(run.guest, wide_box_pixels, 1) != 0) return false;
  kestrin_enhanced_view_set_text_box(view, wide_box_pixels, 2);
  return true;
}

// The hotbar's slots in a world with items: the item on B, the item on A, the stored one and one the inventory
// lacks, shown under the keys 1, 2, Q and E.
constexpr kestrin_hotkey_slot hotbar_slots[4] = {{1, kestrin::test::world_item_b, 0xFF, 0},
                                                 {1, kestrin::test::world_item_a, 0xFF, 1},
                                                 {1, kestrin::test::world_item_stored, 0xFF, 0},
                                                 {1, kestrin::test::icon_unlisted, 0xFF, 1}};
constexpr const char *hotbar_keys[4] = {"1", "2", "Q", "E"};

// The view of a snake walk over a started run: two ghosts at 480x270 with the case's settings, for a world
// with items the item hotkeys whose description the hotbar is given each frame, as the session gives it, and for
// a world with the host text the wide text box.
class SnakeView {
 public:
  SnakeView(const snake_case &c, WorldRun &run) {
    const FixtureWorld &world = run.world;
    view = kestrin_enhanced_view_start(run.core, run.guest, world.rom.image.data(), world.rom.image.size());
    if (!view) return;
    kestrin_enhanced_view_set_size(view, uint64_t{270} << 32 | 480);
    ghosts = kestrin_enhanced_view_set_ghosts(view, 2);
    kestrin_enhanced_view_set_neighbour_objects(view, c.everything ? 1 : 0);
    kestrin_enhanced_view_set_subpixel(view, c.everything ? 1 : 0);
    if (c.everything && c.start.host_text) wide_box_refused = !arm_wide_box(run, view);
    if (!c.everything || !c.start.items) return;
    kestrin_enhanced_view_set_hud(view, 2);
    hotkeys = kestrin_item_hotkeys_start(run.guest, 2);
    for (uint32_t i = 0; i < 4; ++i) kestrin_item_hotkeys_set_slot(hotkeys, i, &hotbar_slots[i]);
  }
  ~SnakeView() {
    kestrin_enhanced_view_stop(view);
    kestrin_item_hotkeys_stop(hotkeys);
  }
  SnakeView(const SnakeView &) = delete;
  SnakeView &operator=(const SnakeView &) = delete;

  bool ok() const { return view && ghosts == 2 && !wide_box_refused; }
  // What the session hands the view before each composition.
  void frame_begin() {
    if (!hotkeys) return;
    kestrin_hotbar_model(hotkeys, hotbar_keys, 0, &description);
    kestrin_enhanced_view_set_hotbar(view, &description);
  }

  kestrin_enhanced_view *view = nullptr;

 private:
  uint32_t ghosts = 0;
  bool wide_box_refused = false;
  kestrin_item_hotkeys *hotkeys = nullptr;
  kestrin_hotbar_description description{};
};

// The keys of one frame of the walk: toward the next room while walking; with `texts`, A on the first frame at
// rest in every other room entered, which shows the world's text (Link waits while it shows).
uint8_t snake_keys(WorldRun &run, const std::vector<uint8_t> &rooms, size_t next, int waited, bool texts) {
  const bool at_rest = run.transition_state() == 2 && run.scroll_mode() == 1;
  if (texts && waited == 0 && next % 2 == 0) return kestrin_key_a;
  if (waited >= 0 || next >= rooms.size() || !at_rest) return 0;
  return kestrin::test::world_keys_toward(run, run.room(), rooms[next]);
}

// Whether the composition drew the kept left image: its picture, or its copy patched by the scroll's animation,
// is one of the frame's areas.
bool left_image_drawn(const kestrin_enhanced_view *view) {
  const kestrin_kept_left_image &k = view->handoff.kept;
  const kestrin_enhanced_view_frame &f = view->composed;
  for (uint32_t i = 0; k.valid && i < f.area_count; ++i) {
    if (f.areas[i].pixels == k.rgb555 || f.areas[i].pixels == view->scroll.pictures.capture[1]) return true;
  }
  return false;
}

// One composition of the walk, timed (wall and own time), with its counts.
void snake_compose(SnakeView &sv, snake_result &out) {
  sv.frame_begin();
  int32_t mode = 1;
  const frame_time t = time_frame([&] { kestrin_enhanced_view_compose(sv.view, &mode, nullptr, nullptr); });
  out.compose_us.push_back(t.wall_us);
  out.own_us.push_back(t.cpu_us);
  ++out.frames;
  for (const uint8_t bits : sv.view->composed.rooms_drawn)
    out.neighbours_drawn += static_cast<uint64_t>(std::popcount(bits));
  out.box_frames += mode == 0 && sv.view->text_box.saved ? 1 : 0;
  if (mode != 0 || !sv.view->observation.not_at_rest) return;
  ++out.scroll_frames;
  if (!left_image_drawn(sv.view)) return;
  out.left_us.push_back(t.wall_us);
  out.left_own_us.push_back(t.cpu_us);
}

// One walk of the snake on a fresh run and view; paced sleeps to each frame's time on the monotonic clock.
bool walk_snake(const snake_case &c, const FixtureWorld &world, int32_t core_kind, bool paced, snake_result &out) {
  const std::vector<uint8_t> rooms = snake_rooms();
  WorldRun run(world, true, core_kind);
  if (!run.ok() || !run.settle()) return false;
  SnakeView sv(c, run);
  if (!sv.ok()) return false;
  run.copy_shown_palettes();
  out.compose_us.reserve(20000);
  out.own_us.reserve(20000);
  out.left_us.reserve(20000);
  out.left_own_us.reserve(20000);
  out.load_before = load_average();
  size_t next = 1;
  int waited = 0;  // frames at rest in the room entered (the start room first, cold); -1 while walking
  const auto begin = std::chrono::steady_clock::now();
  const auto period = std::chrono::duration<double>(1.0 / game_hz);
  while (next < rooms.size() || waited >= 0) {
    run.frame(snake_keys(run, rooms, next, waited, c.everything && c.start.text_box));
    snake_compose(sv, out);
    const bool rest_now = run.transition_state() == 2 && run.scroll_mode() == 1;
    if (waited < 0 && rest_now && next < rooms.size() && run.room() == rooms[next]) {
      waited = 0;  // the first frame of normal play in the new room
      ++next;
    } else if (waited >= 0) {
      if (kestrin::test::world_shown_neighbours_drawn(sv.view, run.room()) || waited >= 300) {
        out.to_neighbours.push_back(waited);
        waited = -1;
      } else {
        ++waited;
      }
    }
    if (out.frames > 40000) break;  // a walk that lost its way
    if (paced) std::this_thread::sleep_until(begin + out.frames * period);
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  out.load_after = load_average();
  const kestrin_enhanced_view *v = sv.view;
  out.renders = {.forced = kestrin_enhanced_view_renders_forced(v),
                 .longest_wait = kestrin_enhanced_view_render_wait_max(v),
                 .lines_spared = kestrin_enhanced_view_live_lines_kept(v),
                 .most_changed = kestrin_enhanced_view_live_diff_max(v),
                 .reused = kestrin_enhanced_view_live_renders_kept(v),
                 .rendered = kestrin_enhanced_view_live_renders(v)};
  kestrin_enhanced_view_text_box_counts(sv.view, &out.host_box_frames, nullptr, nullptr);
  kestrin_enhanced_view_left_image_counts(sv.view, &out.left_yields, nullptr, nullptr);
  kestrin_enhanced_view_subpixel_counts(sv.view, &out.moved, &out.apart, &out.refused);
  return out.to_neighbours.size() == rooms.size();
}

// The figures of one walk.
struct snake_figures {
  double ratio, p99, own_p99, left_p99, left_own_p99;
  int median, worst;
};

snake_figures print_snake(const char *name, const char *pacing, snake_result &r) {
  std::vector<int> sorted(r.to_neighbours.begin() + 1, r.to_neighbours.end());  // the start room apart
  std::sort(sorted.begin(), sorted.end());
  const double fps = r.frames / r.seconds;
  const double per_render = r.renders.rendered ? static_cast<double>(r.neighbours_drawn) / r.renders.rendered : 0.0;
  const snake_figures f{fps / game_hz,
                        percentile(r.compose_us, 99),
                        percentile(r.own_us, 99),
                        percentile(r.left_us, 99),
                        percentile(r.left_own_us, 99),
                        sorted.empty() ? -1 : sorted[sorted.size() / 2],
                        sorted.empty() ? -1 : sorted.back()};
  std::printf(
      "%s %s: %d frames, %.0f frames/s, %.1fx real time; frames to neighbours: cold start %d, over %zu rooms "
      "entered median %d, worst %d; compose p50 %.1f us, p99 %.1f us, largest %.1f us; own time p50 %.1f us, p99 "
      "%.1f us; neighbours drawn %llu, pictures rendered %u (%.1f drawn a render), reused by detail %u, lines "
      "spared %u, forced %u; text box frames %u, host box %u; scroll frames %u, the left image drawn in %zu (compose "
      "p99 %.1f us, own time p99 %.1f us), a neighbour picture gave way to it in %u frames (scrolls and rest); band "
      "moved by a fraction %u, Link apart %u, refused %u; VmHWM %.1f MiB; load average %.1f -> %.1f\n",
      name, pacing, r.frames, fps, f.ratio, r.to_neighbours.front(), sorted.size(), f.median, f.worst,
      percentile(r.compose_us, 50), f.p99, percentile(r.compose_us, 100), percentile(r.own_us, 50), f.own_p99,
      static_cast<unsigned long long>(r.neighbours_drawn), r.renders.rendered, per_render, r.renders.reused,
      r.renders.lines_spared, r.renders.forced, r.box_frames, r.host_box_frames, r.scroll_frames, r.left_us.size(),
      f.left_p99, f.left_own_p99, r.left_yields, r.moved, r.apart, r.refused,
      static_cast<double>(peak_resident_kib()) / 1024.0, r.load_before, r.load_after);
  return f;
}

// The medians over the repeats of one pacing.
void print_snake_medians(const char *name, const char *pacing, const std::vector<snake_figures> &all) {
  std::vector<double> ratio, p99, own, left, left_own, median, worst;
  for (const snake_figures &f : all) {
    ratio.push_back(f.ratio);
    p99.push_back(f.p99);
    own.push_back(f.own_p99);
    left.push_back(f.left_p99);
    left_own.push_back(f.left_own_p99);
    median.push_back(f.median);
    worst.push_back(f.worst);
  }
  std::printf(
      "%s %s: median of %zu: %.1fx real time, frames to neighbours median %.1f, worst %.1f; compose p99 %.1f us, "
      "own time p99 %.1f us; with the left image in a scroll p99 %.1f us, own time p99 %.1f us; VmHWM %.1f MiB\n",
      name, pacing, all.size(), bench_median(ratio), bench_median(median), bench_median(worst), bench_median(p99),
      bench_median(own), bench_median(left), bench_median(left_own), static_cast<double>(peak_resident_kib()) / 1024.0);
}

int run_snake(const snake_case &c, const BenchOptions &options, int32_t core_kind) {
  FixtureWorld world(c.start);
  if (!world.ok()) {
    std::fprintf(stderr, "bench_view: the fixture world: %s\n", world.error.c_str());
    return 1;
  }
  for (const bool paced : {false, true}) {
    const char *pacing = paced ? "paced" : "unpaced";
    std::vector<snake_figures> all;
    for (int repeat = 0; repeat < options.repeats; ++repeat) {
      snake_result r;
      if (!walk_snake(c, world, core_kind, paced, r)) {
        std::fprintf(stderr, "bench_view: the snake walk did not reach its rooms (%zu)\n", r.to_neighbours.size());
        return 1;
      }
      all.push_back(print_snake(c.name, pacing, r));
    }
    print_snake_medians(c.name, pacing, all);
  }
  return 0;
}

// "--core fast|accurate" taken out of the arguments (mGBA when absent); false for another value or a missing one.
bool take_core_option(int &argc, char **argv, int32_t &kind) {
  kind = kestrin_core_kind_mgba;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--core") != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string_view value = argv[++i];
    if (value != "fast" && value != "accurate") return false;
    kind = value == "fast" ? kestrin_core_kind_mgba : kestrin_core_kind_sameboy;
  }
  argc = kept;
  return true;
}

// The snake cases: the plain walk, and everything on with the world's objects (the enemy, the part, the animated
// tiles, sprites and the area name), the status bar, a text box and Link walking 3/4 of a pixel a frame; then
// the same with the items (the wide bar and the hotbar) and the text in the host-drawn wide box.
int run_snakes(const BenchOptions &options, int32_t core_kind) {
  WorldStart plain;
  plain.room = kestrin::test::world_room(0, 0);
  plain.x = 0x50;
  plain.y = 0x38;
  WorldStart everything = plain;
  everything.status_bar = everything.text_box = true;
  everything.speed = 0xC0;
  WorldStart objects = everything;
  objects.objects = objects.sprites = objects.part = objects.animated_tiles = true;
  objects.area_name = 90;
  WorldStart bar = objects;
  bar.items = bar.host_text = true;
  const snake_case cases[] = {
      {"neighbours", plain, false}, {"everything", objects, true}, {"everything-bar", bar, true}};
  for (const snake_case &c : cases) {
    if (!options.only.empty() && options.only != c.name) continue;
    if (run_snake(c, options, core_kind) != 0) return 1;
  }
  return 0;
}

// ---- The soak

constexpr int soak_frames = 215000;           // an hour of the game at 59.7275 Hz
constexpr int soak_reading_frames = 10000;    // the resident size is read this often
constexpr long soak_growth_bound_kib = 4096;  // the most it may grow from its first reading to its last

// The loop walked round and round: four rooms in the middle of the grid (each with rooms on every side, none
// self-routed). Link starts in the first where its crossing row and column meet.
constexpr uint8_t soak_rooms[4] = {kestrin::test::world_room(3, 3), kestrin::test::world_room(4, 3),
                                   kestrin::test::world_room(4, 4), kestrin::test::world_room(3, 4)};

// The world with everything the view draws over a walk: the status bar with its items (the hotbar's icons), the
// text box served to the host-drawn wide box, the objects (enemy, part, animated tiles, sprites, area name);
// Link walking in fractions of a pixel for the sub-pixel camera.
WorldStart soak_start() {
  WorldStart start;
  start.room = soak_rooms[0];
  start.status_bar = start.items = start.text_box = start.host_text = true;
  start.objects = start.sprites = start.part = start.animated_tiles = true;
  start.area_name = 90;
  start.speed = 0x60;
  return start;
}

// The view as the session sets it up with its features on: 480x270, two ghosts, the sub-pixel camera,
// neighbour objects, unvisited rooms hidden with their ragged edges, the wide status bar with the hotbar, the
// wide text box and the game's box at twice its size. None when it cannot start.
kestrin_enhanced_view *soak_view(WorldRun &run, const FixtureWorld &world) {
  kestrin_enhanced_view *view =
      kestrin_enhanced_view_start(run.core, run.guest, world.rom.image.data(), world.rom.image.size());
  if (!view || !run.settle()) {
    kestrin_enhanced_view_stop(view);
    return nullptr;
  }
  run.copy_shown_palettes();
  kestrin_enhanced_view_set_size(view, uint64_t{270} << 32 | 480);
  kestrin_enhanced_view_set_subpixel(view, 1);
  kestrin_enhanced_view_set_neighbour_objects(view, 1);
  kestrin_enhanced_view_set_unvisited_hidden(view, 1);
  kestrin_enhanced_view_set_unvisited_edge(view, 1);
  kestrin_enhanced_view_set_hud(view, 2);
  const bool armed = arm_wide_box(run, view);
  kestrin_enhanced_view_set_text_size(view, 2);
  if (!armed || kestrin_enhanced_view_set_ghosts(view, 2) != 2) {
    kestrin_enhanced_view_stop(view);
    return nullptr;
  }
  return view;
}

// Where the walk stands: the loop's room it heads for, and what it has done in this lap.
struct soak_walk {
  size_t next = 1;
  bool text_shown = false;   // a text in the first room
  bool hotkey_down = false;  // the stored item's hotkey, pressed in the second room and let go the frame after
  bool hotkey_used = false;
};

// This frame's keys: at rest in the first room a text (A) once a lap, in the second the stored item's hotkey
// once a lap (equipping it, or putting back what it replaced), else toward the loop's next room. The hotkey's
// release and the hotkeys' own presses go through their key filter.
uint8_t soak_keys(WorldRun &run, kestrin_item_hotkeys *hotkeys, soak_walk &walk) {
  const bool at_rest = run.transition_state() == 2 && run.scroll_mode() == 1;
  const uint8_t room = run.room();
  if (walk.hotkey_down) {
    kestrin_item_hotkeys_key(hotkeys, 2, 0, 0);
    walk.hotkey_down = false;
  }
  if (at_rest && room == soak_rooms[walk.next]) {
    walk.next = (walk.next + 1) % std::size(soak_rooms);
    if (walk.next == 1) walk.text_shown = walk.hotkey_used = false;
  }
  uint8_t keys = 0;
  if (at_rest && room == soak_rooms[0] && !walk.text_shown) {
    keys = kestrin_key_a;
    walk.text_shown = true;
  } else if (at_rest && room == soak_rooms[1] && !walk.hotkey_used) {
    kestrin_item_hotkeys_key(hotkeys, 2, 1, 0);
    walk.hotkey_down = walk.hotkey_used = true;
  } else if (at_rest) {
    keys = kestrin::test::world_keys_toward(run, room, soak_rooms[walk.next]);
  }
  return kestrin_item_hotkeys_filter_keys(hotkeys, run.frame_number, keys);
}

// What the soak counts besides the resident size.
struct soak_counts {
  uint32_t laps = 0, world_frames = 0, hotbar_frames = 0, bar_frames = 0;
};

// The frames, unpaced; the resident size (VmRSS) read every soak_reading_frames frames into `readings`.
void soak_run(WorldRun &run, kestrin_enhanced_view *view, kestrin_item_hotkeys *hotkeys, int frames,
              std::vector<long> &readings, soak_counts &counts) {
  soak_walk walk;
  kestrin_hotbar_description description{};
  for (int frame = 1; frame <= frames; ++frame) {
    const size_t next = walk.next;
    run.frame(soak_keys(run, hotkeys, walk));
    counts.laps += next != 1 && walk.next == 1 ? 1 : 0;
    kestrin_hotbar_model(hotkeys, hotbar_keys, 0, &description);
    kestrin_enhanced_view_set_hotbar(view, &description);
    int32_t mode = 1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    counts.world_frames += mode == 0 ? 1 : 0;
    counts.hotbar_frames += kestrin_enhanced_view_hotbar_drawn(view);
    counts.bar_frames += view->bar.placement_active;
    if (frame % soak_reading_frames != 0) continue;
    readings.push_back(status_kib("VmRSS:"));
    std::printf("soak: frame %d: resident %.1f MiB, %u laps\n", frame, static_cast<double>(readings.back()) / 1024.0,
                counts.laps);
    std::fflush(stdout);
  }
}

// The figures of the run; 0 when the resident size stayed within the bound and the wide box was drawn, else 1.
int soak_report(const WorldRun &run, kestrin_enhanced_view *view, kestrin_item_hotkeys *hotkeys,
                const std::vector<long> &readings, const soak_counts &counts, int frames, double seconds) {
  kestrin_item_hotkeys_stats stats{};
  kestrin_item_hotkeys_live_stats(hotkeys, &stats);
  uint32_t started = 0, accepted = 0, failed = 0;
  kestrin_enhanced_view_ghost_counts(view, &started, &accepted, &failed);
  std::printf(
      "soak: %d frames in %.0f s (%.0f frames/s, %.1fx real time), %u laps, %u world frames, wide bar %u, hotbar "
      "%u; text box: wide %u px, size %u, host box drawn %u, doubled %u; hotkey exchanges %u; ghost runs %u, "
      "accepted %u, failed %u; frame %u\n",
      frames, seconds, frames / seconds, frames / seconds / game_hz, counts.laps, counts.world_frames,
      counts.bar_frames, counts.hotbar_frames, view->wide_box_width, view->text_size, view->text_box.drawn,
      view->text_box.scaled_frames, stats.exchanges, started, accepted, failed, run.frame_number);
  if (view->text_box.drawn == 0) {
    std::fprintf(stderr, "bench_view: the wide text box was never drawn\n");
    return 1;
  }
  if (readings.empty()) {
    std::printf("soak: no resident size read (fewer than %d frames)\n", soak_reading_frames);
    return 0;
  }
  const long growth = readings.back() - readings.front();
  std::printf("soak: resident size first %.1f MiB, last %.1f MiB, grown %ld KiB (bound %ld KiB)\n",
              static_cast<double>(readings.front()) / 1024.0, static_cast<double>(readings.back()) / 1024.0, growth,
              soak_growth_bound_kib);
  if (growth <= soak_growth_bound_kib) return 0;
  std::fprintf(stderr, "bench_view: the resident size grew beyond the bound\n");
  return 1;
}

// --soak [--frames N]: the loop walked for an hour of the game (or N frames) with the view's features on.
int run_soak(int argc, char **argv) {
  BenchOptions options{soak_frames, 1, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_view --soak [--frames N]\n");
    return 2;
  }
  FixtureWorld world(soak_start());
  if (!world.ok()) {
    std::fprintf(stderr, "bench_view: the fixture world: %s\n", world.error.c_str());
    return 1;
  }
  WorldRun run(world);
  kestrin_item_hotkeys *hotkeys = run.ok() ? kestrin_item_hotkeys_start(run.guest, 2) : nullptr;
  kestrin_enhanced_view *view = hotkeys ? soak_view(run, world) : nullptr;
  int result = 1;
  if (view) {
    for (uint32_t i = 0; i < 4; ++i) kestrin_item_hotkeys_set_slot(hotkeys, i, &hotbar_slots[i]);
    std::vector<long> readings;
    soak_counts counts;
    const auto begin = std::chrono::steady_clock::now();
    soak_run(run, view, hotkeys, options.frames, readings, counts);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    result = soak_report(run, view, hotkeys, readings, counts, options.frames, seconds);
  } else {
    std::fprintf(stderr, "bench_view: the soak cannot start\n");
  }
  kestrin_enhanced_view_stop(view);
  kestrin_item_hotkeys_stop(hotkeys);
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--soak") == 0) return run_soak(argc - 1, argv + 1);
  BenchOptions options{3000, 1, ""};
  int32_t core_kind = kestrin_core_kind_mgba;
  if (!take_core_option(argc, argv, core_kind) || !bench_parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_view [--core fast|accurate] [--frames N] [--repeats N] [--case walk|walk-alone|hidden|"
                 "edges|edges-alone|edges-hidden|neighbours|everything|everything-bar]\n"
                 "       bench_view --soak [--frames N]\n");
    return 2;
  }
  char message[256];
  if (kestrin_core_kind_check(core_kind, message, sizeof message) != 0) {
    std::fprintf(stderr, "bench_view: %s\n", message);
    return 1;
  }
  WorldStart plain;
  plain.status_bar = true;
  WorldStart edges = plain;
  edges.objects = edges.sprites = true;
  edges.area_name = 90;
  edges.speed = 0x60;
  const uint8_t straight[4] = {kestrin_key_right, kestrin_key_down, kestrin_key_left, kestrin_key_up};
  const uint8_t diagonal[4] = {kestrin_key_right | kestrin_key_down, kestrin_key_right,
                               kestrin_key_left | kestrin_key_up, kestrin_key_left};
  const auto walk = [](const uint8_t(&keys)[4], bench_case c) {
    std::copy(std::begin(keys), std::end(keys), c.walk);
    return c;
  };
  // clang-format off
  const bench_case cases[] = {
      walk(straight, {"walk", plain, false, true, false, {}}),
      walk(straight, {"walk-alone", plain, false, false, false, {}}),
      walk(straight, {"hidden", plain, false, true, true, {}}),
      walk(diagonal, {"edges", edges, true, true, false, {}}),
      walk(diagonal, {"edges-alone", edges, true, false, false, {}}),
      walk(diagonal, {"edges-hidden", edges, true, true, true, {}}),
  };
  // clang-format on
  for (const bench_case &c : cases) {
    if (!options.only.empty() && options.only != c.name) continue;
    if (run_case(c, options, core_kind) != 0) return 1;
  }
  return run_snakes(options, core_kind);
}
