// Video memory of the fixture games that draw, loaded from the ROM while the LCD is off: both VRAM banks (tile
// data, maps and, in bank 1, the maps' colour attributes), the OAM and both palette memories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/sm83.h"

namespace kestrin::test {

// Where the data lies in the ROM: VRAM's two banks one after the other (0x4000 bytes) in bank 1, the OAM (160
// bytes) and the palettes (64 bytes of background then 64 of objects) in bank 0.
struct VideoData {
  uint16_t vram;
  uint16_t objects;
  uint16_t palettes;
};

// The same bytes for the same seed on every run.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed);
// The routines the load calls: "copy" (BC bytes from HL to DE) and "palettes" (64 bytes from HL into the palette
// data port C, from index 0 through port C - 1).
void add_video_routines(Asm &a);
// The load, with the LCD off and ROM bank 1 in place; leaves VRAM bank 0 selected. Clobbers A, BC, DE and HL.
void load_video(Asm &a, const VideoData &data);

}  // namespace kestrin::test
