// Fixture ROMs for the core's tests and benchmark, built with the test-ROM builder (32 KiB, header of the
// builder: CGB flag 0x80, MBC5 with RAM and battery, one 8 KiB RAM bank).
#pragma once

#include "core/core.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "support/sm83.h"

namespace kestrin::test {

// A busy game: the LCD stays on, the main loop writes VRAM (8000-97FF, in turn), a 256-byte WRAM window at
// C000 and the pitch of sound channel 2, which plays throughout. Its pictures, WRAM and audio depend only on
// the frames run.
std::vector<uint8_t> busy_rom();
// The busy game's program (at rom_main), for images that place more around it.
Asm busy_main();

// A core that destroys itself; made on an image with a kind and a sample rate (none when the kind is not in
// this build or the core refuses the image).
struct CoreDeleter {
  void operator()(kestrin_core *core) const { kestrin_core_destroy(core); }
};
using CorePtr = std::unique_ptr<kestrin_core, CoreDeleter>;
CorePtr make_core(const std::vector<uint8_t> &rom, int32_t kind, uint32_t sample_rate = 48000);

}  // namespace kestrin::test
