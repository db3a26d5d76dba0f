// The UI draw context on SDL's software renderer over a 1920x1080 surface: the time of a frame of shapes (every
// shape kind), of a frame of 24 lines of text from warm atlases, and of rasterising the printable ASCII glyphs of
// two styles after a change of scale (the atlas rebuild a settled resize costs); and how many allocations SDL
// itself makes in a warm frame (seen through its memory functions; the draw layer makes none). One line per case
// gives the median and the 99th percentile in microseconds.
//
//   build/bench/bench/bench_ui_draw [runs]
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/ui_draw.h"

#include "bench_kit.h"

namespace {

std::atomic<uint64_t> sdl_allocations{0};
SDL_malloc_func sdl_malloc = nullptr;
SDL_calloc_func sdl_calloc = nullptr;
SDL_realloc_func sdl_realloc = nullptr;
SDL_free_func sdl_free = nullptr;
void *counted_malloc(size_t size) {
  sdl_allocations++;
  return sdl_malloc(size);
}
void *counted_calloc(size_t count, size_t size) {
  sdl_allocations++;
  return sdl_calloc(count, size);
}
void *counted_realloc(void *p, size_t size) {
  sdl_allocations++;
  return sdl_realloc(p, size);
}

void shapes(kestrin_ui_draw *draw) {
  kestrin_ui_draw_begin(draw, 1920, 1080, 0.0);
  for (int i = 0; i < 8; ++i) {
    const float x = 100.0f + static_cast<float>(i) * 220.0f;
    kestrin_ui_fill_round_rect(draw, x, 100.0f, 200.0f, 120.0f, 16.0f, kestrin_ui_rgba(0x203040, 0.9f));
    kestrin_ui_stroke_round_rect(draw, x, 260.0f, 200.0f, 120.0f, 16.0f, 2.0f, kestrin_ui_rgb(0xC0C0C0));
    kestrin_ui_stroke_dashed_rect(draw, x, 420.0f, 200.0f, 120.0f, 8.0f, 2.0f, kestrin_ui_rgb(0xC0A060));
  }
  float rects[64][4];
  for (int i = 0; i < 64; ++i) {
    rects[i][0] = 100.0f + static_cast<float>(i % 32) * 50.0f;
    rects[i][1] = 600.0f + static_cast<float>(i / 32) * 50.0f;
    rects[i][2] = rects[i][3] = 30.0f;
  }
  kestrin_ui_fill_rects(draw, rects, 64, kestrin_ui_rgb(0x40C040));
  const float panel[4][2] = {{1100, 750}, {1800, 750}, {1700, 1000}, {1000, 1000}};
  kestrin_ui_fill_polygon(draw, panel, 4, kestrin_ui_rgba(0x6040A0, 0.7f));
  kestrin_ui_draw_end(draw);
}

void text(kestrin_ui_draw *draw) {
  static const kestrin_ui_style body = {1, 28.0f, 0.0f, 0};
  kestrin_ui_draw_begin(draw, 1920, 1080, 0.0);
  for (int line = 0; line < 24; ++line)
    kestrin_ui_draw_text(draw, &body, 100.0f, 60.0f + static_cast<float>(line) * 42.0f,
                         "The quick brown fox jumps over the lazy dog: Oracle of Ages and Seasons", 0xFFFFFFFFu);
  kestrin_ui_draw_end(draw);
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  SDL_Surface *surface = SDL_CreateSurface(1920, 1080, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer *renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  kestrin_ui_draw *draw = renderer != nullptr ? kestrin_ui_draw_create(renderer) : nullptr;
  if (draw == nullptr) {
    std::fprintf(stderr, "bench_ui_draw: no software renderer: %s\n", SDL_GetError());
    return 1;
  }
  bench_measure("shapes frame", runs, [&] {
    shapes(draw);
    SDL_FlushRenderer(renderer);
  });
  bench_measure("text frame (24 lines)", runs, [&] {
    text(draw);
    SDL_FlushRenderer(renderer);
  });
  std::string ascii;
  for (char c = 32; c < 127; ++c) ascii += c;
  const kestrin_ui_style styles[2] = {{1, 28.0f, 0.0f, 0}, {0, 72.0f, 0.0f, 0}};
  int size = 0;
  bench_measure("rasterise 2 styles x 95 glyphs", runs, [&] {
    // A new scale each time drops the atlases and rasterises them again.
    size = size == 1080 ? 1079 : 1080;
    kestrin_ui_draw_prepare(draw, 1920, size, 0.0f, styles, 2, ascii.c_str());
  });

  SDL_GetOriginalMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
  SDL_SetMemoryFunctions(counted_malloc, counted_calloc, counted_realloc, sdl_free);
  shapes(draw);
  SDL_FlushRenderer(renderer);
  const uint64_t shape_allocations = sdl_allocations.exchange(0);
  text(draw);
  SDL_FlushRenderer(renderer);
  const uint64_t text_allocations = sdl_allocations.exchange(0);
  SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, sdl_free);
  std::printf("SDL allocations in a warm frame: shapes %llu, text %llu\n",
              static_cast<unsigned long long>(shape_allocations), static_cast<unsigned long long>(text_allocations));

  kestrin_ui_draw_destroy(draw);
  SDL_DestroyRenderer(renderer);
  SDL_DestroySurface(surface);
  return 0;
}
