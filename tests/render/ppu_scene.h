// A hand-built video state for the renderer's tests: VRAM, OAM and palettes in one record with a snapshot over
// them. Colours are laid out so that a pixel names its source: with the scene's colour table (pixel = 0xFF000000
// | RGB555 value), background colour i (palette x 4 + colour) is the value i + 1 and object colour i is 0x100 + i.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/ppu.h"

namespace kestrin::test {

struct PpuScene {
  std::array<uint8_t, kestrin_ppu_vram_size> vram{};
  std::array<uint8_t, 160> oam{};
  std::array<uint8_t, 64> bg_palettes{};
  std::array<uint8_t, 64> obj_palettes{};
  std::vector<uint32_t> table = std::vector<uint32_t>(32768);
  kestrin_ppu_snapshot snapshot{};

  PpuScene() {
    for (uint32_t c = 0; c < 32768; ++c) {
      table[c] = 0xFF000000u | c;
    }
    for (uint32_t i = 0; i < 32; ++i) {
      set_colour(bg_palettes.data(), i, static_cast<uint16_t>(i + 1));
      set_colour(obj_palettes.data(), i, static_cast<uint16_t>(0x100 + i));
    }
    snapshot.vram = vram.data();
    snapshot.oam = oam.data();
    snapshot.bg_palettes = bg_palettes.data();
    snapshot.obj_palettes = obj_palettes.data();
    snapshot.colour_table = table.data();
    lines({0x91, 0, 0, 0, 0});
  }
  PpuScene(const PpuScene &) = delete;
  PpuScene &operator=(const PpuScene &) = delete;

  static void set_colour(uint8_t *palettes, uint32_t index, uint16_t value) {
    palettes[2 * index] = static_cast<uint8_t>(value);
    palettes[2 * index + 1] = static_cast<uint8_t>(value >> 8);
  }
  static uint32_t bg(uint32_t index) { return 0xFF000000u | (index + 1); }
  static uint32_t obj(uint32_t palette, uint32_t colour) { return 0xFF000000u | (0x100 + palette * 4 + colour); }

  // Every line gets the same registers.
  void lines(kestrin_ppu_line line) {
    for (auto &l : snapshot.lines) {
      l = line;
    }
  }
  // Tile data and both maps (numbers and attributes) from a seeded generator; OAM empty.
  void randomise(uint32_t seed) {
    std::mt19937 random(seed);
    for (auto &b : vram) {
      b = static_cast<uint8_t>(random());
    }
  }
  // Tile `number` at the byte offset `offset` of bank `bank`, every pixel of colour `colour`.
  void solid_tile(uint32_t bank, uint32_t offset, uint8_t colour) {
    for (uint32_t r = 0; r < 8; ++r) {
      vram[bank * 0x2000 + offset + 2 * r] = colour & 1 ? 0xFF : 0x00;
      vram[bank * 0x2000 + offset + 2 * r + 1] = colour & 2 ? 0xFF : 0x00;
    }
  }
  void object(uint32_t index, uint8_t y, uint8_t x, uint8_t tile, uint8_t attributes) {
    oam[4 * index] = y;
    oam[4 * index + 1] = x;
    oam[4 * index + 2] = tile;
    oam[4 * index + 3] = attributes;
  }
  // The background code at map position (mx, my) of the map at 0x1800 (high: 0x1C00), decoded pixel by pixel.
  uint8_t code_at(bool high_map, uint8_t lcdc, uint32_t mx, uint32_t my) const {
    const uint32_t offset = (high_map ? 0x1C00u : 0x1800u) + (my / 8) * 32 + mx / 8;
    const uint8_t number = vram[offset];
    const uint8_t attributes = vram[0x2000 + offset];
    const uint32_t start = (attributes & 8 ? 0x2000u : 0u) + kestrin_ppu_tile_offset(number, lcdc);
    const uint32_t row = attributes & 0x40 ? 7 - my % 8 : my % 8;
    const uint32_t bit = attributes & 0x20 ? mx % 8 : 7 - mx % 8;
    const uint32_t colour = (vram[start + 2 * row] >> bit & 1) | (vram[start + 2 * row + 1] >> bit & 1) << 1;
    return static_cast<uint8_t>((attributes & 0x80) | (attributes & 7) << 2 | colour);
  }
  kestrin_ppu_vram_parts parts() const {
    return {vram.data(), vram.data() + 0x2000, vram.data() + 0x1800, vram.data() + 0x3800};
  }
};

}  // namespace kestrin::test
