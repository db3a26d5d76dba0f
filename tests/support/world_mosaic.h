// The fixture world's rooms as a run without the view shows them at rest, put side by side: the picture of the
// whole grid that the Enhanced view's world compositions must agree with.
//
//   kestrin::test::WorldMosaic mosaic(start);          // start as the view's run has it, with its status bar
//   ASSERT_TRUE(mosaic.ok()) << mosaic.error;
//   ... compose ...
//   const auto d = kestrin::test::mosaic_difference(mosaic, view, world_animation_image(live.core, start));
//   EXPECT_EQ(d.pixels, 0u);
//
// The pictures are taken in a run of the same world with its sprites, area name and items left out (the rooms'
// own backgrounds), one room after the other by the world's warp, each in both images of the tile animation. Room
// (c, r) of group 0 covers world pixels 160 c to 160 c + 159 and 128 r to 128 r + 127, the view's world place of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture_world.h"

struct kestrin_core;
struct kestrin_enhanced_view;

namespace kestrin::test {

class WorldMosaic {
 public:
  explicit WorldMosaic(const WorldStart &start);
  bool ok() const { return error.empty(); }
  // The colour the core shows at world point (x, y) of the grid with the animated tile in `image` (0 or 1);
  // 0 outside the grid.
  uint32_t at(int32_t x, int32_t y, uint32_t image) const;
  static bool inside(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < world_columns * 160 && y < world_rows * 128;
  }

  std::string error;  // the first failure of the build or of a room's picture

 private:
  std::vector<uint32_t> pictures_;  // [image][room row * 128 + y][room column * 160 + x]
};

// The image of the tile animation (0 or 1) that tile data shows (VRAM bank 0 from 0x8000, at least its 6144
// bytes of tiles: a core's, or what the view shows, ev_shown_vram), from the animated tile's rows.
uint32_t world_animation_image(const uint8_t *vram, const WorldStart &start);
uint32_t world_animation_image(kestrin_core *core, const WorldStart &start);

// The band pixels of the view's last composition (surface row 16 on, the band at the composition's camera) whose
// world point lies in the grid where the composition drew it (the live screen, or a room drawn as an area: a room
// whose picture has not come yet is not held to the mosaic) and whose colour is not the mosaic's there; `excused`
// (view column, band row, the composed colour) leaves a pixel out. The count and the box holding them (empty:
// left > right).
struct MosaicDifference {
  uint32_t pixels = 0;
  int32_t left = 1, top = 1, right = 0, bottom = 0;
};
using MosaicExcuse = std::function<bool(int32_t column, int32_t row, uint32_t colour)>;
MosaicDifference mosaic_difference(const WorldMosaic &mosaic, const kestrin_enhanced_view *view, uint32_t image,
                                   const MosaicExcuse &excused = {});

}  // namespace kestrin::test
