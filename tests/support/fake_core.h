// A fake emulation core for tests: a kestrin_core_ops table over plain memory arrays, with registers, audio
// and savestates that the test scripts. It is created through the front's own creation step, so the front's
// rules (image size, kind, options) apply to it as to the real back ends.
//
// What it does:
// - run_frame counts the frame, calls the script's on_frame (which may fire hooks through the helpers
//   below), appends `audio_frames` stereo frames to the ring (left = n, right = -n, n counting every frame
//   appended since creation) unless the sample rate is 0, then calls the vblank hook with `vblank_type`.
// - Memory regions are the arrays below; the ROM is a copy of the image. peek follows the Game Boy map with
//   bank 1 at 4000 and D000 and VRAM bank 0.
// - A savestate is the memory arrays, the registers, the frame count and the cartridge RAM; load_state
//   refuses a wrong size and a state whose first byte is not the fake's marker.
// - On a cartridge without RAM it answers as mGBA does: battery load and save (of size 0) give -1, and
//   savestates are refused (tests/core/core_contract_test.cpp runs the same cases on both).
#pragma once

#include "core/core.h"

#include <cstdint>
#include <vector>

struct kestrin_fake_core {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> cart_ram;
  uint8_t wram[32768];
  uint8_t vram[16384];
  uint8_t oam[160];
  uint8_t hram[127];
  uint8_t io[128];
  uint8_t bg_palette[64];
  uint8_t obj_palette[64];
  uint8_t ie;
  kestrin_core_register_set registers;

  // Script.
  uint32_t audio_frames;  // stereo frames appended per run_frame
  uint32_t vblank_type;   // given to the vblank hook at each frame end
  void (*on_frame)(kestrin_core *core, void *user);
  void *on_frame_user;

  // What the front forwarded.
  uint8_t keys;
  int joypad_bouncing;
  int colour_correction;
  uint32_t sample_rate;
  uint32_t frames_run;
  uint32_t hooks_changed_calls;
  int16_t next_sample;
};

// A fake core over a copy of `rom`; `cart_ram_size` bytes of battery RAM (0 = none). None on the front's
// refusals (missing or short image, kind other than 0 and 1).
kestrin_core *kestrin_fake_core_create(const uint8_t *rom, size_t size, const kestrin_core_options *options,
                                       size_t cart_ram_size);
// The fake's state behind a core made by kestrin_fake_core_create.
kestrin_fake_core *kestrin_fake_core_of(kestrin_core *core);

// Hook helpers for scripts: each fires the matching hook (when set) as a CPU would. fake_write fires the
// write hook and then stores the value where peek would read it (ROM addresses are left alone).
void kestrin_fake_core_execute(kestrin_core *core, uint16_t pc, uint8_t opcode);
uint8_t kestrin_fake_core_read(kestrin_core *core, uint16_t address);
void kestrin_fake_core_write(kestrin_core *core, uint16_t address, uint8_t value);

// A small ROM image (32 KiB, zero-filled, CGB flag 0x80) for tests that need an image but not a program.
std::vector<uint8_t> kestrin_fake_core_rom(size_t size = 32768);
