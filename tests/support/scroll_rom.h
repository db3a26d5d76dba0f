// A fixture game that draws while its CPU sleeps: after its set-up the main loop halts until the next interrupt
// and touches neither video memory nor the display's registers while lines are drawn, so an emulator may draw
// each line at once (SameBoy does, when nothing on the line can change the picture). The interrupts do the work:
// - the vertical blank, frame n (8 bits) and step m (0..159, one a frame): SCX = SCY = n, so the fine scroll
//   takes every value 0..7 and steps every frame; WX = 7 + m, the window at every WX from 7 to 166 (from line
//   48 down, to the last line); LYC = m; eleven objects, one every 14 lines down to the last, move right by one;
// - the STAT interrupt at LY = LYC adds 3 to SCX, so the scroll changes mid-frame, on every line in turn;
// - each time m comes back to 0 a new phase starts: the LCD goes off for about a frame's time and on again,
//   with the window shown in even phases and hidden in odd ones; from phase 2 on the CPU switches its speed
//   every other phase (double speed in phases 2-3, 6-7, ...), its STOP made from the main loop.
// A cycle of four phases takes 640 frames; the set-up (video memory copied with the LCD off) a few frames more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/test_rom.h"

namespace kestrin::test {

inline constexpr int scroll_phase_frames = 160;

// The game on an image of `size` bytes (rom_size_small for the cores, rom_size_default for the program, which
// identifies nothing smaller); empty when it could not be built.
std::vector<uint8_t> scroll_rom(size_t size = rom_size_small);

}  // namespace kestrin::test
