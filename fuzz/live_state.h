// Savestates of a live core, patched and loaded, then run: real states of running fixture games (the busy game
// during the boot and after it, a game that keeps both DMAs, the timer, the CPU's speed and the LCD switching
// busy, at three moments, a game that scrolls while its CPU sleeps, at five, and the three link games, each with a
// transfer on its own clock under way), each loaded into a core of its own game and kind, which then runs a few
// frames. What is fuzzed is the core adapter's state checks and the core
// behind them.
//
// The core is made without audio, so its ring must keep the pattern written into it at creation: a core renders
// straight into `pixels`, and a write past the picture lands in the ring (inside the core's one allocation, where
// the address sanitizer cannot see it). The pattern, the ring's indices and the pixels' alpha are checked after
// each frame.
//
// Input: base state (byte, taken modulo the bases), frames to run (byte: 1 + b % 4), then patches of four bytes
// each, of two kinds told by the top bit of the third byte:
// - clear: a 23-bit little-endian offset (modulo the state's size) and the byte written there;
// - set: a field the adapter's load checks (the first two bytes, little-endian, modulo the fields the back end
//   names) and one of its extreme values (the last byte: low four bits the kind of value, with the third
//   byte's low seven bits as its parameter), so that a short run reaches each field's edges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/core.h"
#include "support/core_fixtures.h"
#include "support/scroll_rom.h"
#include "support/test_rom.h"

namespace kestrin::fuzz {

inline constexpr int16_t ring_canary = 0x5A3C;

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

// The back end's test seam that names the fields its load checks (see core/core.h).
using state_fields_fn = size_t (*)(kestrin_core *core, kestrin_core_seam_field *out, size_t capacity);

inline std::vector<kestrin_core_seam_field> checked_fields(kestrin_core *core, state_fields_fn fields) {
  std::vector<kestrin_core_seam_field> list(fields(core, nullptr, 0));
  fields(core, list.data(), list.size());
  return list;
}

// A fixture game and the frames after which its states become bases (ascending).
struct live_game {
  std::vector<uint8_t> image;
  std::vector<int> frames;
};

// The bases of one core kind and the fields its load checks; the cores live as long as the process. The scrolling
// game's frames are moments of lines drawn at once (the window shown and hidden, at both CPU speeds) and of the
// LCD switched off.
struct live_bases {
  std::vector<kestrin_core *> cores;
  std::vector<live_base> list;
  std::vector<kestrin_core_seam_field> fields;

  live_bases(int32_t kind, state_fields_fn fields_of) {
    using kestrin::test::LinkWait;
    const live_game games[] = {{kestrin::test::busy_rom(), {2, 40}},
                               {kestrin::test::dma_rom(), {20, 41, 60}},
                               {kestrin::test::scroll_rom(), {22, 181, 211, 378, 526}},
                               {kestrin::test::link_rom(LinkWait::poll), {30}},
                               {kestrin::test::link_rom(LinkWait::fast_clock), {40}},
                               {kestrin::test::link_rom(LinkWait::sleep), {30}}};
    for (const live_game &game : games) {
      kestrin_core *core = make_core(game.image, kind);
      cores.push_back(core);
      for (int frame = 1; frame <= game.frames.back(); ++frame) {
        kestrin_core_run_frame(core);
        if (std::find(game.frames.begin(), game.frames.end(), frame) != game.frames.end()) {
          list.push_back(save_base(core));
        }
      }
      std::fill(std::begin(core->ring), std::end(core->ring), ring_canary);
    }
    fields = checked_fields(cores.front(), fields_of);
  }
  ~live_bases() {
    for (kestrin_core *core : cores) {
      kestrin_core_destroy(core);
    }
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

// One of a field's extreme values, or one near its value now (`kind` 0 to 15, `parameter` 0 to 127).
inline uint32_t extreme_value(uint32_t now, uint32_t width, uint32_t kind, uint32_t parameter) {
  const uint32_t sign = 1u << (8 * width - 1);
  const uint32_t values[16] = {0,
                               1,
                               0xFFFFFFFFu,
                               sign - 1,
                               sign,
                               0x10000,
                               0x100,
                               0xFF,
                               now + 1,
                               now - 1,
                               now + parameter,
                               now - parameter,
                               parameter,
                               now ^ (1u << (parameter % (8 * width))),
                               parameter << 8 | parameter,
                               now * 2};
  return values[kind % 16];
}

inline void write_extreme(std::vector<uint8_t> &state, const kestrin_core_seam_field &field, uint32_t kind,
                          uint32_t parameter) {
  if (field.offset + field.size > state.size()) std::abort();
  uint32_t now = 0;
  for (uint32_t byte = 0; byte < field.size; ++byte) {
    now |= static_cast<uint32_t>(state[field.offset + byte]) << (8 * byte);  // both back ends: little-endian
  }
  const uint32_t value = extreme_value(now, field.size, kind, parameter);
  for (uint32_t byte = 0; byte < field.size; ++byte) {
    state[field.offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
  }
}

inline void patch_and_run(const live_bases &bases, const uint8_t *data, size_t size) {
  if (size < 2) return;
  const live_base &base = bases.list[data[0] % bases.list.size()];
  std::vector<uint8_t> state = base.state;
  const int frames = 1 + data[1] % 4;
  for (size_t at = 2; at + 4 <= size; at += 4) {
    if ((data[at + 2] & 0x80) != 0 && !bases.fields.empty()) {
      const kestrin_core_seam_field &field = bases.fields[(data[at] | data[at + 1] << 8) % bases.fields.size()];
      write_extreme(state, field, data[at + 3] & 0x0F, data[at + 2] & 0x7F);
      continue;
    }
    const size_t offset = (data[at] | data[at + 1] << 8 | (data[at + 2] & 0x7F) << 16) % state.size();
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
