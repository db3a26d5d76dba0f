// What only the SameBoy back end does: its joypad bouncing, one randomisation switch for all threads, and
// its guard against hostile savestates. (The behaviour both back ends share is the contract suite's.)
#include "core/core.h"

#if KESTRIN_HAVE_SAMEBOY

#include "core/core_sameboy.h"

#include "support/core_fixtures.h"

#include "core/sameboy_include.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace kestrin::test;

CorePtr make_sameboy(const std::vector<uint8_t> &rom) { return make_core(rom, kestrin_core_kind_sameboy); }

std::vector<uint8_t> state_of(kestrin_core *core) {
  std::vector<uint8_t> state(kestrin_core_state_size(core));
  EXPECT_EQ(kestrin_core_save_state(core, state.data(), state.size()), 0);
  return state;
}

uint8_t region_byte(kestrin_core *core, int region, size_t at) {
  return kestrin_core_memory(core, region, nullptr, nullptr)[at];
}

TEST(CoreSameBoyTest, JoypadBouncingAnswersZeroBothWays) {
  CorePtr core = make_sameboy(busy_rom());
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(kestrin_core_set_joypad_bouncing(core.get(), 1), 0);
  EXPECT_EQ(kestrin_core_set_joypad_bouncing(core.get(), 0), 0);
  EXPECT_STREQ(kestrin_core_version(core.get()), "sameboy-1.0.3");
}

// SameBoy's own side-effect-free read calls its read callback; a peek must not reach the read hook.
TEST(CoreSameBoyTest, PeekDoesNotReachTheReadHook) {
  CorePtr core = make_sameboy(busy_rom());
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  int reads = 0;
  kestrin_core_hooks hooks{};
  hooks.read = [](void *user, uint16_t, uint16_t) { ++*static_cast<int *>(user); };
  kestrin_core_set_hooks(core.get(), &hooks, &reads);
  EXPECT_EQ(kestrin_core_peek(core.get(), 0x0143), 0x80);
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xC000), region_byte(core.get(), kestrin_core_region_wram, 0));
  EXPECT_EQ(reads, 0);
  kestrin_core_run_frame(core.get());
  EXPECT_GT(reads, 0) << "the read hook stays in place after a peek";
}

// Cores made on four threads at once: SameBoy's process-wide switch is set once, and every core runs the same.
TEST(CoreSameBoyTest, CoresMadeOnFourThreadsSetTheSwitchOnce) {
  const std::vector<uint8_t> image = busy_rom();
  constexpr int threads = 4;
  std::latch start(threads);
  std::array<std::vector<uint32_t>, threads> pictures;
  std::array<std::vector<uint8_t>, threads> wram;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      CorePtr core = make_sameboy(image);
      if (!core) {
        return;
      }
      for (int frame = 0; frame < 40; ++frame) {
        kestrin_core_run_frame(core.get());
      }
      pictures[i] = picture(core.get());
      uint64_t size = 0;
      const uint8_t *bytes = kestrin_core_memory(core.get(), kestrin_core_region_wram, &size, nullptr);
      wram[i].assign(bytes, bytes + size);
    });
  }
  for (std::thread &worker : workers) {
    worker.join();
  }
  EXPECT_EQ(kestrin_core_sameboy_seam_switch_sets(), 1);
  for (int i = 0; i < threads; ++i) {
    ASSERT_FALSE(pictures[i].empty()) << i;
    EXPECT_EQ(pictures[i], pictures[0]) << i;
    EXPECT_EQ(wram[i], wram[0]) << i;
  }
}

// SameBoy's code assumes its truth values are 0 or 1 (the VRAM bank becomes a 0x2000 step of the VRAM
// offset, double speed a shift); a state holding another byte there is refused before SameBoy sees it and the
// core stays as it was.
TEST(CoreSameBoyTest, StateWithATruthValueOtherThanZeroOrOneIsRefused) {
  using instance = GB_gameboy_internal_s;
  const std::vector<uint8_t> image = busy_rom();
  CorePtr core = make_sameboy(image);
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  const std::vector<uint8_t> state = state_of(core.get());
  struct Case {
    size_t field;
    uint8_t value;
    int result;
  };
  const Case cases[] = {
      {offsetof(instance, cgb_vram_bank), 0xFF, -1},
      {offsetof(instance, cgb_vram_bank), 2, -1},
      {offsetof(instance, cgb_double_speed), 0xDA, -1},
      {offsetof(instance, halted), 0x2F, -1},
      {offsetof(instance, apu.wave_channel.pulsed), 3, -1},
      {offsetof(instance, hdma_on), 0x80, -1},
      {offsetof(instance, cgb_vram_bank), 1, 0},
  };
  for (const Case &c : cases) {
    const size_t at = kestrin_core_sameboy_seam_state_offset(core.get(), c.field);
    ASSERT_LT(at, state.size());
    std::vector<uint8_t> changed = state;
    changed[at] = c.value;
    EXPECT_EQ(kestrin_core_load_state(core.get(), changed.data(), changed.size()), c.result) << c.field;
    if (c.result != 0) {
      EXPECT_EQ(state_of(core.get()), state) << c.field;
    }
  }
  EXPECT_EQ(kestrin_core_sameboy_seam_state_offset(core.get(), offsetof(instance, rom)), SIZE_MAX);
}

// A number SameBoy uses as an index, a position, a counter, a length or a machine's state, set outside the range
// the running core keeps it in, is refused before SameBoy sees it, and the core runs on exactly as its twin that
// never saw the state. A few rows inside the ranges show the checks take what a core can hold. The state is
// saved in the vertical blank (the display machine in its line-144 state, the LCD on).
TEST(CoreSameBoyTest, StatesWithANumberOutOfItsRangeAreRefused) {
  using instance = GB_gameboy_internal_s;
  struct Patch {
    size_t field;  // offsetof in the instance
    uint32_t width;
    int64_t value;
  };
  struct Case {
    const char *name;
    std::vector<Patch> patches;
    int result;
  };
#define AT(field) offsetof(instance, field), sizeof(std::declval<instance &>().field)
  const size_t lcdc = offsetof(instance, io_registers) + 0x40;
  const size_t square_index = offsetof(instance, apu.square_channels[1].current_sample_index);
  const size_t fifo_item = offsetof(instance, bg_fifo.fifo[5]);
  const Case cases[] = {
      // The display machine: its state, its line, its time and where it draws.
      {"display state that does not exist", {{AT(display_state), 18}}, -1},
      {"display state of the original Game Boy", {{AT(display_state), 23}}, -1},
      {"display state past the last", {{AT(display_state), 44}}, -1},
      {"display state negative", {{AT(display_state), -1}}, -1},
      {"line past the frame", {{AT(current_line), 154}}, -1},
      {"drawing state below the picture", {{AT(display_state), 21}, {AT(current_line), 150}}, -1},
      {"drawing state on a drawn line", {{AT(display_state), 21}, {AT(current_line), 100}}, 0},
      {"vertical blank state on a drawn line", {{AT(current_line), 143}}, -1},
      {"vertical blank state on another of its lines", {{AT(current_line), 150}}, 0},
      {"last line's state on another line", {{AT(display_state), 17}, {AT(current_line), 152}}, -1},
      {"LCD off in a line's state", {{lcdc, 1, 0x11}}, -1},
      {"LCD-off state with the LCD on", {{AT(display_state), 1}}, -1},
      {"display time ahead outside a batch", {{AT(display_cycles), 1}}, -1},
      {"display time 0x10000 ahead", {{AT(display_cycles), 0x10000}}, -1},
      {"display time at the lowest int", {{AT(display_cycles), INT32_MIN}}, -1},
      {"display time below a frame", {{AT(display_cycles), -2 * 70224 - 1}}, -1},
      {"OAM search batch ahead by its length",
       {{AT(display_state), 5}, {AT(current_line), 10}, {AT(display_cycles), 160}},
       -1},
      {"OAM search batch ahead within it",
       {{AT(display_state), 5}, {AT(current_line), 10}, {AT(display_cycles), 159}},
       0},
      {"drawing batch longer than a line", {{AT(mode3_batching_length), 301}}, -1},
      {"line clocks past the line", {{AT(cycles_for_line), 0xFFFF}}, -1},
      {"line clocks at the most a line holds", {{AT(cycles_for_line), 457}}, 0},
      {"line clocks at the range's margin, the sleep under way owing the rest",
       {{AT(display_state), 21}, {AT(current_line), 100}, {AT(cycles_for_line), 464}, {AT(display_cycles), -16}},
       0},
      {"line clocks one past the range's margin",
       {{AT(display_state), 21}, {AT(current_line), 100}, {AT(cycles_for_line), 465}, {AT(display_cycles), -18}},
       -1},
      {"drawing at the line's end, a sleep of 2 under way",
       {{AT(display_state), 21}, {AT(current_line), 100}, {AT(cycles_for_line), 457}, {AT(display_cycles), -2}},
       0},
      {"drawing a half clock past the line's end",
       {{AT(display_state), 21}, {AT(current_line), 100}, {AT(cycles_for_line), 457}, {AT(display_cycles), -1}},
       -1},
      {"LCD position past the picture", {{AT(lcd_x), 161}}, -1},
      {"drawing position past the line", {{AT(position_in_line), 200}}, -1},
      {"drawing position before the line", {{AT(position_in_line), 240}}, 0},
      {"fetcher step left by a line drawn at once", {{AT(fetcher_state), 7}}, 0},
      {"fetcher step past the last", {{AT(fetcher_state), 8}}, -1},
      {"FIFO longer than its pixels", {{AT(bg_fifo.size), 9}}, -1},
      {"FIFO pixel colour past 3", {{fifo_item + offsetof(GB_fifo_item_t, pixel), 1, 4}}, -1},
      {"FIFO pixel palette past 7", {{fifo_item + offsetof(GB_fifo_item_t, palette), 1, 8}}, -1},
      {"FIFO pixel priority not a truth value", {{fifo_item + offsetof(GB_fifo_item_t, bg_priority), 1, 2}}, -1},
      {"objects on the line past 10", {{AT(n_visible_objs), 11}}, -1},
      {"objects found on the line past 10", {{AT(orig_n_visible_objs), 200}}, -1},
      {"object on the line past the OAM", {{offsetof(instance, visible_objs[3]), 1, 40}}, -1},
      {"OAM search past its 40 objects", {{AT(oam_search_index), 41}}, -1},
      {"OAM row past the OAM", {{AT(accessed_oam_row), 0xA8}}, -1},
      {"tile data address past video RAM", {{AT(last_tile_data_address), 0x4000}}, -1},
      // The DMAs.
      {"OAM DMA destination past the OAM", {{AT(dma_current_dest), 0xA2}}, -1},
      {"OAM DMA destination in its first cycle", {{AT(dma_current_dest), 0xFF}}, 0},
      {"colour DMA longer than 128 blocks", {{AT(hdma_steps_left), 0x81}}, -1},
      // The timers and the CPU's speed switch.
      {"divider time ahead", {{AT(div_cycles), 1}}, -1},
      {"divider time at the lowest int", {{AT(div_cycles), INT32_MIN}}, -1},
      {"divider state past the last", {{AT(div_state), 3}}, -1},
      {"timer reload state past the last", {{AT(tima_reload_state), 3}}, -1},
      {"serial bit count past 7", {{AT(serial_count), 8}}, -1},
      {"speed switch halt past its length", {{AT(speed_switch_halt_countdown), 0x20009}}, -1},
      {"speed switch halt negative", {{AT(speed_switch_halt_countdown), -1}}, -1},
      {"speed switch countdown past 6", {{AT(speed_switch_countdown), 7}}, -1},
      {"speed switch freeze past 5", {{AT(speed_switch_freeze), 6}}, -1},
      // The sound.
      {"square duty position past 7", {{square_index, 1, 8}}, -1},
      {"wave position past 31", {{AT(apu.wave_channel.current_sample_index), 32}}, -1},
      {"wave shift past 4", {{AT(apu.wave_channel.shift), 0xFF}}, -1},
      {"sweep countdown past 7", {{AT(apu.square_sweep_countdown), 8}}, -1},
      {"divider event skip past the last", {{AT(apu.skip_div_event), 3}}, -1},
      // The model, the CPU and the banks.
      {"another model", {{AT(model), GB_MODEL_AGB_A}}, -1},
      {"interrupts' master switch not a truth value", {{AT(ime), 2}}, -1},
      {"infrared counter negative", {{AT(ir_sensor), -1}}, -1},
      {"work RAM bank 0", {{AT(cgb_ram_bank), 0}}, -1},
      {"work RAM bank past 7", {{AT(cgb_ram_bank), 8}}, -1},
      {"work RAM bank 7", {{AT(cgb_ram_bank), 7}}, 0},
  };
#undef AT
  Twins twins(busy_rom(), kestrin_core_kind_sameboy);
  ASSERT_NE(twins.core, nullptr);
  twins.run(30);
  const std::vector<uint8_t> base = twins.state();
  ASSERT_FALSE(base.empty());
  for (const Case &c : cases) {
    // Both cores start each case from the saved state.
    ASSERT_EQ(kestrin_core_load_state(twins.core.get(), base.data(), base.size()), 0);
    ASSERT_EQ(kestrin_core_load_state(twins.twin.get(), base.data(), base.size()), 0);
    std::vector<uint8_t> state = base;
    for (const Patch &patch : c.patches) {
      const size_t at = kestrin_core_sameboy_seam_state_offset(twins.core.get(), patch.field);
      ASSERT_LE(at + patch.width, state.size()) << c.name;
      const auto value = static_cast<uint64_t>(patch.value);
      for (uint32_t byte = 0; byte < patch.width; ++byte) {
        state[at + byte] = static_cast<uint8_t>(value >> (8 * byte));  // the machine's order: little-endian
      }
    }
    EXPECT_EQ(kestrin_core_load_state(twins.core.get(), state.data(), state.size()), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(twins.state(), base) << c.name;
      EXPECT_EQ(twins.frames_in_step(20), 20) << c.name;
    }
  }
}

// The serial clock's mask is the divider's bit whose fall moves a transfer's bit: SameBoy stores 0x80 (the slow
// clock) or 0x04 (the fast one). Each link game's state with another mask (0, 1 and 2 are bits that never fall,
// the transfer never ends) is refused and leaves the core as it was; with either of SameBoy's, the game's rounds
// of transfers (counted at C000) go on.
TEST(CoreSameBoyTest, StatesWithASerialClockMaskSameBoyNeverStoresAreRefused) {
  using instance = GB_gameboy_internal_s;
  for (const LinkWait wait : {LinkWait::poll, LinkWait::fast_clock, LinkWait::sleep}) {
    SCOPED_TRACE(static_cast<int>(wait));
    CorePtr core = make_sameboy(link_rom(wait));
    ASSERT_NE(core, nullptr);
    for (int frame = 0; frame < 30; ++frame) {
      kestrin_core_run_frame(core.get());
    }
    const std::vector<uint8_t> base = state_of(core.get());
    const size_t at = kestrin_core_sameboy_seam_state_offset(core.get(), offsetof(instance, serial_mask));
    ASSERT_LT(at, base.size());
    for (const int mask : {0x00, 0x01, 0x02, 0x08, 0x84, 0xFF, 0x80, 0x04}) {
      std::vector<uint8_t> state = base;
      state[at] = static_cast<uint8_t>(mask);
      const bool sameboys = mask == 0x80 || mask == 0x04;
      ASSERT_EQ(kestrin_core_load_state(core.get(), state.data(), state.size()), sameboys ? 0 : -1) << mask;
      if (!sameboys) {
        EXPECT_EQ(state_of(core.get()), base) << mask;
        continue;
      }
      const uint8_t rounds = region_byte(core.get(), 0, 0);
      for (int frame = 0; frame < 10; ++frame) {
        kestrin_core_run_frame(core.get());
      }
      EXPECT_NE(region_byte(core.get(), 0, 0), rounds) << mask;
    }
  }
}

// Each field the load checks at its extremes (zero, all ones, the top bit alone, all but the top bit): the state
// is refused, or taken and run for a few frames without harm. The core has no audio, so its ring keeps the
// pattern written into it: a write past the picture would land there, inside the core's own allocation where the
// address sanitizer cannot see it.
TEST(CoreSameBoyTest, CheckedFieldsAtTheirExtremesAreRefusedOrRunWithinThePicture) {
  constexpr int16_t canary = 0x5A3C;
  CorePtr core = make_core(busy_rom(), kestrin_core_kind_sameboy, 0);
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  const std::vector<uint8_t> base = state_of(core.get());
  std::vector<kestrin_core_seam_field> fields(kestrin_core_sameboy_seam_state_fields(core.get(), nullptr, 0));
  ASSERT_EQ(kestrin_core_sameboy_seam_state_fields(core.get(), fields.data(), fields.size()), fields.size());
  std::fill(std::begin(core->ring), std::end(core->ring), canary);
  int refused = 0, taken = 0;
  for (const kestrin_core_seam_field &f : fields) {
    ASSERT_LE(f.offset + f.size, base.size());
    const uint64_t top = uint64_t{1} << (8 * f.size - 1);
    for (const uint64_t value : {uint64_t{0}, 2 * top - 1, top, top - 1}) {
      std::vector<uint8_t> state = base;
      for (uint32_t byte = 0; byte < f.size; ++byte) {
        state[f.offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
      }
      if (kestrin_core_load_state(core.get(), state.data(), state.size()) != 0) {
        ++refused;
        continue;
      }
      ++taken;
      for (int frame = 0; frame < 2; ++frame) {
        kestrin_core_run_frame(core.get());
      }
      ASSERT_TRUE(std::all_of(std::begin(core->ring), std::end(core->ring), [](int16_t s) { return s == canary; }))
          << "a write past the picture, field at " << f.offset << " = " << value;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(taken, 0);
}

// Hostile states: states saved on fixture runs, with bytes changed, ranges cut out or the end cut off, are
// loaded one after the other, each followed by frames. A refused state leaves the core's state as it was;
// none may crash or stall the core (the sanitizer builds run SameBoy's own code instrumented too).
TEST(CoreSameBoyTest, MutatedStatesNeitherCrashNorStall) {
  const std::vector<uint8_t> image = busy_rom();
  CorePtr core = make_sameboy(image);
  ASSERT_NE(core, nullptr);
  std::vector<std::vector<uint8_t>> saved;
  for (int frame = 1; frame <= 90; ++frame) {
    kestrin_core_run_frame(core.get());
    if (frame == 3 || frame == 30 || frame == 90) {  // during the boot program, and twice in the game
      saved.push_back(state_of(core.get()));
    }
  }
  const size_t size = saved.front().size();
  std::mt19937 random(19);
  const auto below = [&](size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random); };
  // Most changes go to SameBoy's own sections at the start, where its values live; the rest anywhere.
  const size_t sections_end = std::min<size_t>(size, 4096);
  int refused = 0, taken = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> mutated = saved[below(saved.size())];
    const size_t kind = below(10);
    if (kind < 7) {
      const size_t changes = 1 + below(8);
      for (size_t i = 0; i < changes; ++i) {
        const size_t at = below(4) ? below(sections_end) : below(size);
        mutated[at] =
            below(2) ? static_cast<uint8_t>(mutated[at] ^ (1u << below(8))) : static_cast<uint8_t>(below(256));
      }
    } else if (kind < 9) {
      // A range cut out and the rest moved up, the size kept by zeros at the end.
      const size_t from = below(sections_end);
      const size_t length = 1 + below(64);
      mutated.erase(mutated.begin() + static_cast<ptrdiff_t>(from),
                    mutated.begin() + static_cast<ptrdiff_t>(std::min(size, from + length)));
      mutated.resize(size, 0);
    } else {
      mutated.resize(below(size));
    }
    const std::vector<uint8_t> before = state_of(core.get());
    if (kestrin_core_load_state(core.get(), mutated.data(), mutated.size()) != 0) {
      ++refused;
      ASSERT_EQ(state_of(core.get()), before) << "round " << round;
    } else {
      ++taken;
    }
    kestrin_core_run_frame(core.get());
    kestrin_core_run_frame(core.get());
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(taken, 0);
  // The core still runs a good state as a fresh core does.
  CorePtr twin = make_sameboy(image);
  ASSERT_EQ(kestrin_core_load_state(core.get(), saved.back().data(), size), 0);
  ASSERT_EQ(kestrin_core_load_state(twin.get(), saved.back().data(), size), 0);
  for (int frame = 0; frame < 10; ++frame) {
    kestrin_core_run_frame(core.get());
    kestrin_core_run_frame(twin.get());
    ASSERT_EQ(picture(core.get()), picture(twin.get())) << frame;
  }
}

}  // namespace

#endif
