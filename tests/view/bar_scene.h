// A game screen with the status bar's buffers, for the status bar's tests: random tiles and palettes, the bar's
// tile and attribute buffers, a layout's signature written into them on request, and the picture rendered with
// the buffers shown as the background map's first two rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "render/ppu.h"
#include "render/ppu_scene.h"
#include "support/bar_signatures.h"
#include "view/status_bar.h"

namespace kestrin::test {

// The compositor's colour function as the renderer converts colours.
inline uint32_t bar_colour(void *, uint16_t colour) { return kestrin_ppu_rgb555(colour); }

struct BarScene {
  PpuScene scene;
  std::array<uint8_t, 64> tiles{};
  std::array<uint8_t, 64> attributes{};
  kestrin_enhanced_bar_source source{};
  std::vector<uint32_t> picture = std::vector<uint32_t>(160 * 144);

  explicit BarScene(uint32_t seed) {
    scene.randomise(seed);
    std::mt19937 random(seed);
    for (size_t i = 0; i < 64; ++i) {
      tiles[i] = static_cast<uint8_t>(random());
      attributes[i] = static_cast<uint8_t>(random() & 0x6F);  // no signature by chance: bit 7 clear
    }
    scene.snapshot.colour_table = nullptr;
    scene.lines({0x92, 0, 0, 0, 0});  // objects always over the background
    source = {tiles.data(), attributes.data(), scene.vram.data(), scene.vram.data() + 0x2000, scene.bg_palettes.data(),
              0x91};
  }
  void sign(int layout) {
    for (const auto &s : bar_signatures[layout - 1]) {
      tiles[s[0] * 32 + s[1]] = s[2];
      attributes[s[0] * 32 + s[1]] = s[3];
    }
  }
  void render() {
    for (size_t i = 0; i < 64; ++i) {
      scene.vram[0x1800 + i] = tiles[i];
      scene.vram[0x3800 + i] = attributes[i];
    }
    kestrin_ppu_render(&scene.snapshot, picture.data());
  }
};

}  // namespace kestrin::test
