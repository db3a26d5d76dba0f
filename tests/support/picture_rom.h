// A fixture game that exercises the picture: random tile data, maps with colour attributes (banks, flips,
// priorities, palettes), random palettes and 40 random objects (16 of them crowding lines 34-50, four behind the
// background apart from the others on lines 124-139), a scrolled background, the window, and per frame (counter n, 16
// bits, counted by the main loop after each vblank, frame 1 first):
// - LCDC = 0xE2 | (n & 0x1D): the background priority, 8x16 objects, the 0x1C00 background map and unsigned
//   tile numbers change every 1, 4, 8 and 16 frames; SCY = n, SCX = 3n, WY = 100, WX = 7 + (n & 63);
// - the game's LCD byte (synthetic_lcd_byte) = 0, 1, 2 or 5 as bits 6-7 of n are 0..3;
// - with bit 6 of n set, the STAT interrupt in every horizontal blank writes SCX = LY;
// - when n & 63 is 10, a background palette write on line 60, while lines are drawn;
// - at n = 100 and n = 300 the LCD goes off for about two frames' time and on again.
// Its routines and variables stay clear of the synthetic profile's (support/synthetic_profile.h).
#pragma once

#include "support/test_rom.h"

namespace kestrin::test {

// Places the program (a jump at main to 0x0300, the vblank and STAT handlers) and its data (bank 0 from 0x1000,
// bank 1) into a ROM whose synthetic routines the caller places.
void place_picture_program(TestRom &rom);

}  // namespace kestrin::test
