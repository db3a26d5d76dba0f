/*
 * Builds a reference picture by running the fixture world without the view: it visits each room in
 * turn, waits until it rests and copies its pixels once per animation image. mosaic_difference
 * then walks the view's band, turns each pixel into a world point through the camera and compares
 * it with that picture. The first failure stops the build and stays in error, so check ok() before
 * relying on the pictures.
 */
#include "support/world_mosaic.h"

#include <algorithm>

#include "core/core.h"
#include "view/view.h"

namespace kestrin::test {

namespace {

constexpr int32_t mosaic_width = world_columns * 160, mosaic_height = world_rows * 128;
// Pixels of one animation image. pictures_ holds two such blocks, and image 1 starts at this
// offset.
constexpr size_t image_pixels = size_t{mosaic_width} * mosaic_height;

// The world's backgrounds alone: no sprite is shown.
WorldStart backgrounds_of(WorldStart start) {
  start.sprites = false;
  start.items = false;
  start.area_name = 0;
  // This is also the first room the constructor visits.
  start.room = world_room(0, 0);
  return start;
}

bool at_rest(WorldRun &run) { return run.transition_state() == 2 && run.scroll_mode() == 1; }

// Frames until the run rests in `room` (a warp there asked first unless it is there already); false after 120.
bool rest_in(WorldRun &run, uint8_t room) {
  if (run.room() != room) {
    run.poke(world_warp + 1, room);
    run.poke(world_warp, 0x80);
  }
  // At least one frame runs even when the room is already reached and at rest.
  for (int i = 0; i < 120; ++i) {
    run.frame();
    if (run.room() == room && at_rest(run)) return true;
  }
  return false;
}

}  // namespace

uint32_t world_animation_image(const uint8_t *vram, const WorldStart &start) {
  // VRAM addresses begin at 0x8000 and a tile takes 16 bytes, so tiles at 0x9000 and tile number 2
  // give offset 0x1020, the tile's first byte.
  const size_t at = size_t{world_background_tiles(start)} - 0x8000 + 16u * world_animated_tile;
  // Image 0's rows are 0x0F, image 1's 0xF0 (the stream's sources).
  return vram && vram[at] == 0xF0 ? 1 : 0;
}

uint32_t world_animation_image(kestrin_core *core, const WorldStart &start) {
  uint64_t size = 0;
  uint16_t bank = 0;
  return world_animation_image(kestrin_core_memory(core, kestrin_core_region_vram, &size, &bank), start);
}

WorldMosaic::WorldMosaic(const WorldStart &start) : pictures_(2 * image_pixels) {
  const WorldStart backgrounds = backgrounds_of(start);
  FixtureWorld world(backgrounds);
  if (!world.ok()) {
    error = world.error;
    return;
  }
  WorldRun run(world);
  if (!run.ok() || !run.settle()) {
    error = "the mosaic's run did not settle";
    return;
  }
  for (int row = 0; row < world_rows && ok(); ++row) {
    for (int column = 0; column < world_columns && ok(); ++column) {
      const uint8_t room = world_room(column, row);
      if (!rest_in(run, room)) {
        error = "the mosaic's run did not rest in room " + std::to_string(room);
        break;
      }
      run.play({{8, 0}});  // the map drawn whole
      // Both images: the stream shows each for world_tile_frames frames while the room is at rest.
      bool taken[2] = {};
      // Two full cycles of the two images bound the wait, so a stream that never switches ends in
      // an error, not an endless loop.
      for (int i = 0; i < 4 * world_tile_frames && !(taken[0] && taken[1]); ++i) {
        const uint32_t image = backgrounds.animated_tiles ? world_animation_image(run.core, backgrounds) : 0;
        const uint32_t *pixels = kestrin_core_pixels(run.core);
        for (uint32_t k = 0; k < 2; ++k) {
          // Without animated tiles both images are filled from the first frame. With them, only
          // the image now shown is taken.
          if (taken[k] || (backgrounds.animated_tiles && k != image)) continue;
          taken[k] = true;
          for (int y = 0; y < 128; ++y) {
            // The top 16 screen rows are skipped. Room column 2, row 1 starts at mosaic column
            // 320, row 128.
            std::copy_n(pixels + size_t(16 + y) * 160, 160,
                        pictures_.begin() + k * image_pixels + size_t(row * 128 + y) * mosaic_width + column * 160);
          }
        }
        // The frame advances only after the copy, so the image number and the pixels are read with
        // no frame between them.
        run.frame();
      }
      if (!taken[0] || !taken[1]) error = "the mosaic's run did not show both images in room " + std::to_string(room);
    }
  }
}

uint32_t WorldMosaic::at(int32_t x, int32_t y, uint32_t image) const {
  if (!inside(x, y) || image > 1) return 0;
  return pictures_[image * image_pixels + size_t(y) * mosaic_width + size_t(x)];
}

namespace {

// Whether the composition drew world point (x, y): on the live screen, or in a room it drew as an area.
bool drawn_at(const kestrin_enhanced_view *view, int32_t x, int32_t y) {
  const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
  if (x >= o->scroll_x && x < o->scroll_x + 160 && y >= o->scroll_y && y < o->scroll_y + 128) return true;
  const uint32_t room = static_cast<uint32_t>(world_room(x / 160, y / 128));
  // One bit per room: room 0x13 is 19, which is bit 3 of byte 2.
  return (view->composed.rooms_drawn[room / 8] >> (room % 8) & 1) != 0;
}

}  // namespace

MosaicDifference mosaic_difference(const WorldMosaic &mosaic, const kestrin_enhanced_view *view, uint32_t image,
                                   const MosaicExcuse &excused) {
  MosaicDifference d;
  const uint32_t *surface = kestrin_enhanced_view_surface(view);
  const int32_t width = static_cast<int32_t>(view->width), height = static_cast<int32_t>(view->band_height);
  const int32_t camera_x = view->composed.last_x, camera_y = view->composed.last_y;
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const int32_t x = camera_x + column, y = camera_y + row;
      const uint32_t colour = surface[size_t(row + 16) * size_t(width) + size_t(column)];
      // inside() has to come first, because drawn_at divides the coordinates into a room and needs
      // them within the grid.
      if (!WorldMosaic::inside(x, y) || !drawn_at(view, x, y) || colour == mosaic.at(x, y, image)) continue;
      if (excused && excused(column, row, colour)) continue;
      ++d.pixels;
      // The box starts empty with left 1 and right 0. The first differing pixel sets it, and from
      // then on left <= right, so later pixels only widen it.
      if (d.left > d.right) {
        d.left = d.right = column;
        d.top = d.bottom = row;
      }
      d.left = std::min(d.left, column);
      d.right = std::max(d.right, column);
      d.top = std::min(d.top, row);
      d.bottom = std::max(d.bottom, row);
    }
  }
  return d;
}

}  // namespace kestrin::test
