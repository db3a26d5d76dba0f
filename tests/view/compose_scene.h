// One frame's composition built by hand for the compositor's tests and the dark checks: areas over a band, the
// live screen away from them unless a test places it, and the composed picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/compositor.h"

namespace kestrin::test {

// A live screen whose pixel names its place: row y, column x.
inline std::vector<uint32_t> core_picture() {
  std::vector<uint32_t> p(160 * 144);
  for (uint32_t y = 0; y < 144; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      p[y * 160 + x] = 0xFF000000u | y << 8 | x;
    }
  }
  return p;
}

// A picture of one colour.
inline std::vector<uint32_t> solid(uint32_t colour, uint32_t w = 160, uint32_t h = 128) {
  return std::vector<uint32_t>(size_t{w} * h, colour);
}

// One composition with its areas and picture.
struct ComposeScene {
  std::vector<uint32_t> core = core_picture();
  std::vector<kestrin_enhanced_area> areas;
  kestrin_enhanced_composition c{};
  std::vector<uint32_t> out;
  uint32_t sides = 0xFFFF;

  ComposeScene(uint32_t width, uint32_t height) {
    c.width = width;
    c.height = height;
    c.border = 0xFF101010;
    c.screen_x = 100000;  // the live screen far away unless a test places it
    c.screen_y = 100000;
    c.uncovered_sides = &sides;
  }
  uint32_t compose() {
    c.areas = areas.data();
    c.area_count = static_cast<uint32_t>(areas.size());
    const uint32_t w = c.width ? c.width : 256, h = c.width ? c.height : 144;
    out.assign(size_t{w} * h, 0x12345678);
    return kestrin_enhanced_compose(core.data(), &c, out.data());
  }
  uint32_t at(uint32_t x, uint32_t band_y) const { return out[(16 + band_y) * (c.width ? c.width : 256) + x]; }
};

}  // namespace kestrin::test
