// Savestates of a live core, patched and loaded, then run: real states of running fixture games (the busy game
// during the boot and after it, a game that keeps the colour-VRAM DMA, the timer interrupt and the LCD switching
// busy, at three moments), each loaded into a core of its own game and kind, which then runs a few frames. What
// is fuzzed is the core adapter's state checks and the core behind them.
//
// The core is made without audio, so its ring must keep the pattern written into it at creation: a core renders
// straight into `pixels`, and a write past the picture lands in the ring (inside the core's one allocation, where
// the address sanitizer cannot see it). The pattern, the ring's indices and the pixels' alpha are checked after
// each frame.
//
// Input: base state (byte, taken modulo the bases), frames to run (byte: 1 + b % 4), then patches of four bytes
// each: a 24-bit little-endian offset (modulo the state's size) and the byte written there.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/core.h"
#include "support/core_fixtures.h"
#include "support/test_rom.h"

namespace kestrin::fuzz {

inline constexpr int16_t ring_canary = 0x5A3C;

// A game that keeps the colour-VRAM DMA, the timer interrupt and the LCD switching busy: each round it copies
// 128 bytes from C000 to VRAM in the horizontal blanks, then switches the LCD off and on again.
inline std::vector<uint8_t> dma_rom() {
  using namespace kestrin::test;
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0);
  main.ld(R8::A, 0x05).ldh_a8_a(0x07).ld(R8::A, 0x04).ldh_a8_a(0xFF).ei();  // timer at 262144 Hz, its interrupt
  main.label("loop");
  main.ld(R8::A, 0xC0).ldh_a8_a(0x51).xor_(R8::A).ldh_a8_a(0x52);
  main.ld(R8::A, 0x80).ldh_a8_a(0x53).xor_(R8::A).ldh_a8_a(0x54);
  main.ld(R8::A, 0x87).ldh_a8_a(0x55);  // eight blocks of 16 bytes, one each horizontal blank
  main.label("dma").ldh_a_a8(0x55).cp(0xFF).jr(Cond::NZ, "dma");
  main.lcd_off().lcd_on(0x91);
  main.jr("loop");
  Asm timer(vector_timer);
  timer.reti();
  TestRom rom(Game::ages, rom_size_small);
  rom.main(main).interrupt(timer);
  if (!rom.finish()) {
    return {};
  }
  return rom.image;
}

inline kestrin_core *make_core(const std::vector<uint8_t> &rom, int32_t kind) {
  const kestrin_core_options options{0, 0, kind, 0};
  kestrin_core *core = rom.empty() ? nullptr : kestrin_core_create(rom.data(), rom.size(), &options);
  if (!core) std::abort();
  return core;
}

struct live_base {
  kestrin_core *core;
  std::vector<uint8_t> state;
};

inline live_base save_base(kestrin_core *core) {
  live_base base{core, std::vector<uint8_t>(kestrin_core_state_size(core))};
  if (kestrin_core_save_state(core, base.state.data(), base.state.size()) != 0) std::abort();
  return base;
}

// The bases of one core kind; the cores live as long as the process.
struct live_bases {
  kestrin_core *busy, *dma;
  std::vector<live_base> list;

  explicit live_bases(int32_t kind)
      : busy(make_core(kestrin::test::busy_rom(), kind)), dma(make_core(dma_rom(), kind)) {
    for (int frame = 1; frame <= 60; ++frame) {
      kestrin_core_run_frame(busy);
      kestrin_core_run_frame(dma);
      if (frame == 2 || frame == 40) list.push_back(save_base(busy));
      if (frame == 20 || frame == 41 || frame == 60) list.push_back(save_base(dma));
    }
    for (kestrin_core *core : {busy, dma}) {
      std::fill(std::begin(core->ring), std::end(core->ring), ring_canary);
    }
  }
  ~live_bases() {
    kestrin_core_destroy(busy);
    kestrin_core_destroy(dma);
  }
  live_bases(const live_bases &) = delete;
  live_bases &operator=(const live_bases &) = delete;
};

inline void check_boundary(const kestrin_core *core) {
  if (core->ring_read != 0 || core->ring_count != 0) std::abort();
  if (std::any_of(std::begin(core->ring), std::end(core->ring), [](int16_t s) { return s != ring_canary; }))
    std::abort();
  if (std::any_of(std::begin(core->pixels), std::end(core->pixels), [](uint32_t p) { return p >> 24 != 0xFF; }))
    std::abort();
}

inline void patch_and_run(const live_bases &bases, const uint8_t *data, size_t size) {
  if (size < 2) return;
  const live_base &base = bases.list[data[0] % bases.list.size()];
  std::vector<uint8_t> state = base.state;
  const int frames = 1 + data[1] % 4;
  for (size_t at = 2; at + 4 <= size; at += 4) {
    const size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % state.size();
    state[offset] = data[at + 3];
  }
  if (kestrin_core_load_state(base.core, state.data(), state.size()) != 0) return;
  check_boundary(base.core);
  for (int frame = 0; frame < frames; ++frame) {
    kestrin_core_run_frame(base.core);
    check_boundary(base.core);
  }
}

}  // namespace kestrin::fuzz
