// Fixture ROMs for the core's tests and benchmark, built with the test-ROM builder (32 KiB, header of the
// builder: CGB flag 0x80, MBC5 with RAM and battery, one 8 KiB RAM bank).
#pragma once

#include <cstdint>
#include <vector>

#include "support/sm83.h"

namespace kestrin::test {

// A busy game: the LCD stays on, the main loop writes VRAM (8000-97FF, in turn), a 256-byte WRAM window at
// C000 and the pitch of sound channel 2, which plays throughout. Its pictures, WRAM and audio depend only on
// the frames run.
std::vector<uint8_t> busy_rom();
// The busy game's program (at rom_main), for images that place more around it.
Asm busy_main();

}  // namespace kestrin::test
