// The launcher's home drawn warm (after one frame) on SDL's software renderer at 1920x1080 (the 16:9 design) and
// 1440x1080 (the 4:3 design): per design the median and 99th percentile frame time, the heap allocations of a
// warm frame (the program's C++ allocations, and SDL's apart through its memory functions) and the glyphs it
// rasterised, beside the renderer's own floor: a clear and one full-scene motif, the least any home frame costs.
// A warm frame copies its backdrop (the motif and the 16:9 panel) from the draw context's texture; the same
// picture with the backdrop drawn on every frame, as while the background slides or cross-fades, is timed too.
//
//   build/test/bench/bench_launcher [runs]
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "launcher/home.h"
#include "launcher/ui_draw.h"
#include "launcher/ui_home_scene.h"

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
  return 0;
}
