// The launcher's home drawn warm (after one frame) on SDL's software renderer at 1920x1080 (the 16:9 design) and
// 1440x1080 (the 4:3 design): per design the median and 99th percentile frame time, the heap allocations of a
// warm frame (the program's C++ allocations, and SDL's apart through its memory functions) and the glyphs it
// rasterised, beside the renderer's own floor: a clear and one full-scene motif, the least any home frame costs.
// A warm frame copies its backdrop (the motif and the 16:9 panel) from the draw context's texture; the same
// picture with the backdrop drawn on every frame, as while the background slides or cross-fades, is timed too.
// The pause menu: the glyphs it prepares before a game's first frame and how long that takes in both designs, the
// glyphs still rasterised while the menu and each page reached from it are drawn (late glyphs, goal 0), and the
// overlay's cost per game frame while a toast shows over a 1920x1080 game picture: its 99th percentile (goal at or
// under 1 ms, the Enhanced frame's own budget) and its heap allocations per frame (goal 0).
//
//   build/test/bench/bench_launcher [runs]
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "pages/home.h"
#include "launcher/pause.h"
#include "ui/ui_draw.h"
#include "launcher/home_nav.h"
#include "launcher/home_scene.h"
#include "ui/ui_layout.h"

#include "bench_kit.h"

namespace {

std::atomic<uint64_t> allocations{0};      // SDL's
std::atomic<uint64_t> cpp_allocations{0};  // operator new's
SDL_malloc_func sdl_malloc = nullptr;
SDL_calloc_func sdl_calloc = nullptr;
SDL_realloc_func sdl_realloc = nullptr;
SDL_free_func sdl_free = nullptr;
void *counted_malloc(size_t size) {
  allocations++;
  return sdl_malloc(size);
}
void *counted_calloc(size_t count, size_t size) {
  allocations++;
  return sdl_calloc(count, size);
}
void *counted_realloc(void *p, size_t size) {
  allocations++;
  return sdl_realloc(p, size);
}

void design_case(const char *name, int width, int design, int runs) {
  SDL_Surface *surface = SDL_CreateSurface(width, 1080, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer *renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  kestrin_ui_draw *draw = renderer != nullptr ? kestrin_ui_draw_create(renderer) : nullptr;
  auto *home = static_cast<kestrin_home *>(std::calloc(1, sizeof(kestrin_home)));
  if (draw == nullptr || home == nullptr) {
    std::fprintf(stderr, "bench_launcher: no software renderer: %s\n", SDL_GetError());
    std::exit(1);
  }
  kestrin_home_init(home);
  home->design = design;
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home);
  kestrin_ui_draw_layout(draw, design);
  const auto frame = [&] {
    kestrin_ui_draw_begin(draw, width, 1080, 0.0);
    kestrin_ui_home_draw(draw, &scene, home, 0.0);
    kestrin_ui_draw_end(draw);
    SDL_FlushRenderer(renderer);
  };
  const auto floor = [&] {
    kestrin_ui_draw_begin(draw, width, 1080, 0.0);
    kestrin_ui_draw_motif(draw, 0, 0.0f, 1.0f);
    kestrin_ui_draw_end(draw);
    SDL_FlushRenderer(renderer);
  };
  // An opacity of 0.999 draws the motif as 1 does, but is another backdrop: drawn anew every frame.
  int frames = 0;
  const auto moving = [&] {
    kestrin_ui_tween_jump(&scene.dim, ++frames % 2 ? 0.999f : 1.0f);
    frame();
  };
  frame();
  char label[96];
  std::snprintf(label, sizeof label, "%s home frame", name);
  bench_measure(label, runs, frame);
  std::snprintf(label, sizeof label, "%s backdrop drawn each frame", name);
  bench_measure(label, runs, moving);
  kestrin_ui_tween_jump(&scene.dim, 1.0f);
  frame();
  std::snprintf(label, sizeof label, "%s floor (clear + one motif)", name);
  bench_measure(label, runs, floor);

  const int64_t glyphs = kestrin_ui_draw_glyphs_rasterised(draw);
  cpp_allocations = 0;
  frame();
  const uint64_t warm_cpp = cpp_allocations.exchange(0);
  SDL_GetOriginalMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
  SDL_SetMemoryFunctions(counted_malloc, counted_calloc, counted_realloc, sdl_free);
  allocations = 0;
  frame();
  SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, sdl_free);
  const uint64_t warm_sdl = allocations.exchange(0);
  std::printf(
      "%s warm frame: heap allocations %llu by the program (goal 0) and %llu inside SDL's software renderer, "
      "%lld glyphs rasterised (goal 0)\n",
      name, static_cast<unsigned long long>(warm_cpp), static_cast<unsigned long long>(warm_sdl),
      static_cast<long long>(kestrin_ui_draw_glyphs_rasterised(draw) - glyphs));
  std::free(home);
  kestrin_ui_draw_destroy(draw);
  SDL_DestroyRenderer(renderer);
  SDL_DestroySurface(surface);
}

// A software renderer over an ARGB8888 surface with a draw context, freed together.
struct offscreen {
  SDL_Surface *surface = nullptr;
  SDL_Renderer *renderer = nullptr;
  kestrin_ui_draw *draw = nullptr;
  offscreen(int width, int height) {
    surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
    if (renderer != nullptr) draw = kestrin_ui_draw_create(renderer);
    if (draw == nullptr) {
      std::fprintf(stderr, "bench_launcher: no software renderer: %s\n", SDL_GetError());
      std::exit(1);
    }
  }
  ~offscreen() {
    kestrin_ui_draw_destroy(draw);
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
  }
  offscreen(const offscreen &) = delete;
  offscreen &operator=(const offscreen &) = delete;
};

// A game picture of 160x144 as a texture of the renderer.
SDL_Texture *game_picture(SDL_Renderer *renderer) {
  std::vector<uint32_t> pixels(160 * 144);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 160, 144);
  if (texture != nullptr) SDL_UpdateTexture(texture, nullptr, pixels.data(), 160 * 4);
  return texture;
}

// The pause menu prepared on a fresh draw context, several times: glyphs and the median time.
void pause_prepare_case(const char *name, int width, int height, int repeats) {
  std::vector<double> ms;
  int64_t glyphs = 0;
  for (int i = 0; i < repeats; ++i) {
    offscreen out(width, height);
    kestrin_pause *pause = kestrin_pause_create(out.draw, nullptr, 0, 1, 0, 0, nullptr);
    const int64_t before = kestrin_ui_draw_glyphs_rasterised(out.draw);
    const auto start = std::chrono::steady_clock::now();
    kestrin_pause_prepare(pause, out.renderer);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    glyphs = kestrin_ui_draw_glyphs_rasterised(out.draw) - before;
    kestrin_pause_destroy(pause);
  }
  std::printf("%s pause menu prepared before the first frame: %lld glyphs in %.1f ms (median of %d)\n", name,
              static_cast<long long>(glyphs), bench_median(ms), repeats);
}

// The glyphs rasterised while the menu and each page reached from it are drawn, after the prepare.
void pause_late_case(const char *name, int width, int height) {
  offscreen out(width, height);
  SDL_Texture *picture = game_picture(out.renderer);
  kestrin_pause *pause = kestrin_pause_create(out.draw, nullptr, 0, 1, 0, 0, nullptr);
  kestrin_pause_prepare(pause, out.renderer);
  auto *home = static_cast<kestrin_home *>(std::calloc(1, sizeof(kestrin_home)));
  kestrin_home_init(home);
  home->design = kestrin_ui_layout_pause(width, height, 0);
  kestrin_home_pause(home, 0, 1, kestrin_ui_layout_narrow(home->design, width));
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home);
  const int64_t before = kestrin_ui_draw_glyphs_rasterised(out.draw);
  const auto paint = [&] {
    kestrin_pause_paint(out.draw, out.renderer, picture, 160, 144, 0, width, height, &scene, home, 0.0, nullptr);
    SDL_FlushRenderer(out.renderer);
  };
  const auto walk = [&](std::initializer_list<int> actions) {
    for (int action : actions) {
      kestrin_home_act(home, action);
      paint();
    }
  };
  paint();
  walk({1, 1, 1, 1, 1, 1, 1});                        // every item of the menu
  walk({1, 1, 1, 4, 1, 1, 3, 3, 4, 5, 0, 3, 3, 5});   // Controls, its rows, a capture and the tabs
  walk({1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 4, 1, 1, 1, 5});  // Display and a section
  walk({5, 1, 1, 1, 1, 1, 4, 1, 1, 3, 5});            // Cheats
  std::printf("%s pause menu and its pages: %lld late glyphs (goal 0)\n", name,
              static_cast<long long>(kestrin_ui_draw_glyphs_rasterised(out.draw) - before));
  std::free(home);
  kestrin_pause_destroy(pause);
  SDL_DestroyTexture(picture);
}

// The overlay over a 1920x1080 game frame while a toast shows: its time alone, and its allocations.
void pause_overlay_case(const char *name, bool reminder, int runs) {
  offscreen out(1920, 1080);
  kestrin_pause *pause = kestrin_pause_create(out.draw, nullptr, 0, 1, 0, 0, nullptr);
  kestrin_pause_prepare(pause, out.renderer);
  const kestrin_pause_game_frame frame{1, 1, 160, 144, 0};
  // Armed again before each frame, so that every frame is drawn at full opacity within the toast's time.
  const auto overlay = [&] {
    if (reminder)
      kestrin_pause_reminder(pause, "leftstick");
    else
      kestrin_pause_notice(pause, "The game stopped: the savestate needs the Enhanced profile.");
    kestrin_pause_overlay(pause, out.renderer, &frame);
    SDL_FlushRenderer(out.renderer);
  };
  overlay();
  char label[96];
  std::snprintf(label, sizeof label, "%s over the game", name);
  bench_measure(label, runs, overlay);
  const BenchTiming t = bench_measure_cpu(label, runs, overlay);
  cpp_allocations = 0;
  SDL_GetOriginalMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
  SDL_SetMemoryFunctions(counted_malloc, counted_calloc, counted_realloc, sdl_free);
  allocations = 0;
  constexpr int kFrames = 100;
  for (int i = 0; i < kFrames; ++i) overlay();
  SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, sdl_free);
  std::printf(
      "%s: p99 %.3f ms of processor time (goal <= 1 ms), heap allocations per frame %.2f by the program (goal 0) and %.2f inside "
      "SDL's software renderer\n",
      name, t.p99 / 1000.0, static_cast<double>(cpp_allocations.exchange(0)) / kFrames,
      static_cast<double>(allocations.exchange(0)) / kFrames);
  kestrin_pause_destroy(pause);
}

}  // namespace

// Every C++ allocation counts too.
void *operator new(size_t size) {
  cpp_allocations++;
  if (void *p = std::malloc(size > 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  design_case("16:9 1920x1080", 1920, 0, runs);
  design_case("4:3 1440x1080", 1440, 1, runs);
  pause_prepare_case("16:9 1920x1080", 1920, 1080, 5);
  pause_prepare_case("4:3 1440x1080", 1440, 1080, 5);
  pause_late_case("16:9 1920x1080", 1920, 1080);
  pause_late_case("4:3 1440x1080", 1440, 1080);
  pause_late_case("narrow 16:9 800x450", 800, 450);
  pause_overlay_case("notice toast 1920x1080", false, runs);
  pause_overlay_case("reminder toast 1920x1080", true, runs);
  return 0;
}
