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

// A game that keeps the DMAs, the timer, the CPU's speed and the LCD busy: each round it copies 128 bytes from C000
// to VRAM in the horizontal blanks (the colour-VRAM DMA), copies C100-C19F to the OAM (the OAM DMA), halts until
// the timer's interrupt, switches the CPU's speed and switches the LCD off and on again.
std::vector<uint8_t> dma_rom();

// Games that talk on the link port on their own clock with nobody at the other end (each byte comes in as FFh). Each
// round puts the round's count (C000) in SB, starts a transfer, waits for its end, keeps the byte that came in
// (C001), counts the round and pauses for 1 to 16 turns of a loop, so that transfers end at other moments of the
// frames:
// - poll: the slow clock (SC = 81h, a bit every 512 clocks), SC's bit 7 read until it clears;
// - fast_clock: the colour model's fast clock (SC = 83h, a bit every 16 clocks), SC polled likewise; each time the
//   count comes back to 0 the CPU switches its speed (at double speed a transfer takes half the time);
// - sleep: the slow clock, the CPU halted until the serial interrupt (the only one enabled).
enum class LinkWait { poll, fast_clock, sleep };
std::vector<uint8_t> link_rom(LinkWait wait);

// A core that destroys itself; made on an image with a kind and a sample rate (none when the kind is not in
// this build or the core refuses the image).
struct CoreDeleter {
  void operator()(kestrin_core *core) const { kestrin_core_destroy(core); }
};
using CorePtr = std::unique_ptr<kestrin_core, CoreDeleter>;
CorePtr make_core(const std::vector<uint8_t> &rom, int32_t kind, uint32_t sample_rate = 48000);

// Background colour 0 of palette 0 set to green (RGB555 0x03E0) in a vertical blank, then a spin.
std::vector<uint8_t> green_rom();
// The routine "wait_vblank": returns at the start of a vertical blank (LY becomes 144).
void add_wait_vblank(Asm &code);
// Background colour 0 becomes red (while the LCD draws a line, palette memory ignores writes).
void set_red_background(Asm &code);
// The image with another cartridge type and RAM size code; the header checksum made again over 0134-014C.
std::vector<uint8_t> recartridged(std::vector<uint8_t> image, uint8_t type, uint8_t ram_code);

// The core's picture, and a copy of a memory region (empty for none).
std::vector<uint32_t> picture(kestrin_core *core);
std::vector<uint8_t> region(kestrin_core *core, int index);
bool all_of_colour(kestrin_core *core, uint32_t colour);
// Runs frames until the boot program has handed over at 0100 (it clears VRAM with the LCD off, several
// frames); false when it has not after 30.
bool run_past_boot(kestrin_core *core);

// What one frame shows: the picture, WRAM, VRAM and the CPU's AF, PC, SP and HL.
struct FrameRecord {
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> wram;
  std::vector<uint8_t> vram;
  kestrin_core_register_set registers;

  bool operator==(const FrameRecord &other) const;
};
// Runs one frame and records it.
FrameRecord run_and_record(kestrin_core *core);

// Two cores of one kind on one image, run in step: after a refused state `core` must still be where `twin` is.
struct Twins {
  CorePtr core;
  CorePtr twin;

  Twins(const std::vector<uint8_t> &image, int32_t kind);
  void run(int frames);
  // The core's savestate (empty when saving fails).
  std::vector<uint8_t> state();
  // Runs both up to `frames` frames; gives the frames that showed the same on both before the first that did not.
  int frames_in_step(int frames);
};

}  // namespace kestrin::test
