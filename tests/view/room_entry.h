// A cache entry of the neighbour cache filled as a ghost's accepted capture would leave it, for the view's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "view/view_cache.h"
#include "view/view_render.h"

namespace kestrin::test {

// A room of random tiles, maps and palettes with a finished capture; `large` for a 240x176 room. Its animation is
// not the live room's (its animation group is 1, the game's reads 0), so its own tile changes count.
inline void fill_room(kestrin_enhanced_entry &e, uint32_t seed, bool large = false) {
  std::mt19937 random(seed);
  const auto byte = [&] { return static_cast<uint8_t>(random()); };
  e.in_use = 1;
  e.has_picture = 1;
  e.large = large ? 1 : 0;
  e.animation_group = 1;
  for (auto &bank : e.tile_data)
    for (uint8_t &b : bank) b = byte();
  for (uint32_t i = 0; i < 2048; ++i) {
    e.maps[0][i] = byte();
    e.maps[1][i] = static_cast<uint8_t>(byte() & 0x6F);  // palette, bank, flips; no priority
  }
  for (uint8_t &b : e.background_palettes) b = byte();
  for (uint8_t &b : e.object_palettes) b = byte();
  const uint8_t registers[6] = {
      0x91, static_cast<uint8_t>(large ? 40 : 8), static_cast<uint8_t>(large ? 60 : 4), 0, 167, 0};
  std::memcpy(e.registers, registers, sizeof registers);
  e.capture_scroll_x = large ? 60 : 4;  // the room's origin: the pictures start at its upper-left corner
  e.capture_scroll_y = large ? 40 : 0;
  for (uint32_t &pixel : e.terrain) pixel = 0xFF00FF00u;
  ev_entry_used_tiles(&e);
}

}  // namespace kestrin::test
