// The picture functions' share of an Enhanced frame: the time of a 160x144 render with 40 objects, of a
// 256-wide render of 144 lines, and of a 480x270 world composition with nine room areas, veils and ragged
// edges. Each case runs many times; one line per case gives the median and the 99th percentile in
// microseconds.
//
//   build/bench/bench/bench_render [runs]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "render/ppu.h"
#include "view/compositor.h"

#include "bench_kit.h"

namespace {

struct Scene {
  std::vector<uint8_t> vram = std::vector<uint8_t>(kestrin_ppu_vram_size);
  std::vector<uint8_t> oam = std::vector<uint8_t>(160);
  std::vector<uint8_t> palettes = std::vector<uint8_t>(128);
  std::vector<uint32_t> table = std::vector<uint32_t>(32768);
  kestrin_ppu_snapshot snapshot{};

  Scene() {
    std::mt19937 random(7);
    for (auto *bytes : {&vram, &palettes}) {
      for (uint8_t &b : *bytes) {
        b = static_cast<uint8_t>(random());
      }
    }
    for (uint32_t i = 0; i < 40; ++i) {  // every object on screen, several lines crowded
      oam[4 * i] = static_cast<uint8_t>(16 + (i * 37) % 144);
      oam[4 * i + 1] = static_cast<uint8_t>(8 + (i * 53) % 160);
      oam[4 * i + 2] = static_cast<uint8_t>(random());
      oam[4 * i + 3] = static_cast<uint8_t>(random());
    }
    for (uint32_t c = 0; c < table.size(); ++c) {
      table[c] = kestrin_ppu_rgb555(static_cast<uint16_t>(c));
    }
    snapshot = {vram.data(), oam.data(), palettes.data(), palettes.data() + 64, table.data(), {}};
    for (uint32_t y = 0; y < kestrin_ppu_height; ++y) {
      snapshot.lines[y] = {0xE3, static_cast<uint8_t>(y / 3), static_cast<uint8_t>(y), 100, 87};
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  Scene scene;
  std::vector<uint32_t> picture(160 * 144);
  std::vector<uint32_t> wide(256 * 144);
  bench_measure("render 160x144, 40 objects", runs, [&] { kestrin_ppu_render(&scene.snapshot, picture.data()); });
  bench_measure("render 256 wide, 144 lines", runs,
                [&] { kestrin_ppu_render_wide(&scene.snapshot, wide.data(), 256); });

  // Nine rooms around the live screen: the centre lit, two veiled, three dark with ragged edges, three lit.
  std::vector<uint32_t> room(160 * 128);
  for (size_t i = 0; i < room.size(); ++i) {
    room[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  }
  std::vector<kestrin_enhanced_area> areas;
  const uint32_t veils[9] = {256, 0, 128, 0, 0, 256, 64, 0, 256};
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t col = 0; col < 3; ++col) {
      areas.push_back({(col - 1) * 160, (r - 1) * 128, room.data(), 0, 0, 1, veils[r * 3 + col], 0});
    }
  }
  std::vector<int16_t> dx(128), dy(128);
  for (size_t i = 0; i < 128; ++i) {
    dx[i] = static_cast<int16_t>(i % 7 - 3);
  }
  kestrin_enhanced_composition c{};
  c.camera_x = -160;
  c.camera_y = -63;
  c.screen_x = 0;
  c.screen_y = 0;
  c.border = 0xFF101010;
  c.line_dx = dx.data();
  c.line_dy = dy.data();
  c.areas = areas.data();
  c.area_count = static_cast<uint32_t>(areas.size());
  c.width = 480;
  c.height = 270;
  c.edge = 1;
  c.group = 1;
  std::vector<uint32_t> frame(480 * 270);
  bench_measure("compose 480x270, nine rooms, veils and edges", runs,
                [&] { kestrin_enhanced_compose(picture.data(), &c, frame.data()); });
  return 0;
}
