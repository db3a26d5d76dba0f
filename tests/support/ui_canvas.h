// A software renderer over an ARGB8888 surface with a UI draw context on it, for tests that look at the pixels
// the launcher's drawing makes.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/ui_draw.h"
#include "platform/sdl_test_kit.h"

namespace ui_test {

inline constexpr uint32_t kClear = 0xFF050507u;  // ARGB words as the surface holds them
inline constexpr uint32_t kSceneFill = 0xFF0C0B0Fu;

struct canvas {
  SDL_Surface *surface = nullptr;
  SDL_Renderer *renderer = nullptr;
  kestrin_ui_draw *draw = nullptr;

  canvas(int width, int height) {
    sdl_test::headless_drivers();
    surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
    if (renderer != nullptr) draw = kestrin_ui_draw_create(renderer);
  }
  ~canvas() {
    kestrin_ui_draw_destroy(draw);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (surface != nullptr) SDL_DestroySurface(surface);
  }
  canvas(const canvas &) = delete;
  canvas &operator=(const canvas &) = delete;

  bool ok() const { return draw != nullptr; }
  int width() const { return surface->w; }
  int height() const { return surface->h; }
  void begin(double now = 0.0) { kestrin_ui_draw_begin(draw, surface->w, surface->h, now); }
  uint32_t at(int x, int y) {
    SDL_FlushRenderer(renderer);
    return static_cast<const uint32_t *>(surface->pixels)[static_cast<size_t>(y) * (surface->pitch / 4) + x];
  }
  // The red byte of a pixel as the coverage of white drawn over the scene fill (0..1).
  float coverage(int x, int y) { return static_cast<float>(static_cast<int>(at(x, y) >> 16 & 0xFF) - 12) / 243.0f; }
  std::vector<uint32_t> pixels() {
    SDL_FlushRenderer(renderer);
    std::vector<uint32_t> out(static_cast<size_t>(surface->w) * surface->h);
    for (int y = 0; y < surface->h; ++y)
      std::memcpy(out.data() + static_cast<size_t>(y) * surface->w,
                  static_cast<const uint8_t *>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                  static_cast<size_t>(surface->w) * 4);
    return out;
  }
  // The pixels of a rectangle of the output.
  std::vector<uint32_t> region(int x, int y, int w, int h) {
    SDL_FlushRenderer(renderer);
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(w) * h);
    for (int row = y; row < y + h; ++row) {
      const auto *line = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(surface->pixels) +
                                                            static_cast<size_t>(row) * surface->pitch);
      out.insert(out.end(), line + x, line + x + w);
    }
    return out;
  }
  int ink(int x, int y, int w, int h) {
    int count = 0;
    for (uint32_t p : region(x, y, w, h)) count += p != kSceneFill ? 1 : 0;
    return count;
  }
};

}  // namespace ui_test

#define REQUIRE_CANVAS(c) ASSERT_TRUE((c).ok()) << SDL_GetError()
