// What every core answers alike. One table of cases runs on each kind of core, the fake included, over the same
// fixture images, a cartridge with battery RAM and one without; the running cases (boot, picture, audio, hooks,
// vertical blanks, savestates, battery RAM, keys, memory) run on each emulating kind this build has. A new kind
// of core is one line in core_makers and one in running_kinds.
#include "core/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "game/rom.h"
#include "game/state.h"
#include "support/core_fixtures.h"
#include "support/fake_core.h"
#include "support/fixture_world.h"
#include "support/sanitized_share.h"
#include "support/scroll_rom.h"
#include "support/test_rom.h"

namespace kestrin::test {
namespace {

// The battery RAM the header asks for: the RAM size code at 0x149 when the cartridge type at 0x147 has RAM.
size_t header_ram_size(const std::vector<uint8_t> &image) {
  constexpr uint8_t types_with_ram[] = {0x02, 0x03, 0x08, 0x09, 0x10, 0x12, 0x13, 0x1A, 0x1B, 0x1D, 0x1E};
  constexpr size_t sizes[] = {0, 2048, 8192, 32768, 131072, 65536};
  const bool has_ram =
      std::find(std::begin(types_with_ram), std::end(types_with_ram), image[0x147]) != std::end(types_with_ram);
  return has_ram && image[0x149] < std::size(sizes) ? sizes[image[0x149]] : 0;
}

CorePtr make_fake(const std::vector<uint8_t> &image) {
  return CorePtr(kestrin_fake_core_create(image.data(), image.size(), nullptr, header_ram_size(image)));
}

CorePtr make_mgba(const std::vector<uint8_t> &image) { return make_core(image, kestrin_core_kind_mgba); }
#if KESTRIN_HAVE_SAMEBOY
CorePtr make_sameboy(const std::vector<uint8_t> &image) { return make_core(image, kestrin_core_kind_sameboy); }
#endif

struct CoreMaker {
  const char *name;
  CorePtr (*make)(const std::vector<uint8_t> &image);
  int answers;  // the column of the cases' answers: 0 mGBA's (the fake follows it), 1 SameBoy's
};

// clang-format off
const CoreMaker core_makers[] = {
    {"fake",    make_fake,    0},
    {"mgba",    make_mgba,    0},
#if KESTRIN_HAVE_SAMEBOY
    {"sameboy", make_sameboy, 1},
#endif
};
// clang-format on

// A 32 KiB fixture that spins; without RAM its cartridge is MBC5 without RAM or battery.
std::vector<uint8_t> fixture(bool with_ram) {
  TestRom rom(Game::ages, rom_size_small);
  EXPECT_TRUE(rom.finish()) << rom.error;
  if (!with_ram) {
    rom.image[0x147] = 0x19;
    rom.image[0x149] = 0x00;
    kestrin_image_finish(rom.image.data(), rom.image.size());
  }
  return rom.image;
}

enum class Operation {
  sram_size,
  load_sram,            // of the reported size
  save_sram,            // of the reported size
  load_sram_one_more,   // one byte more than the reported size
  save_state,           // into a buffer of the reported state size
  load_own_state,       // a state saved just before (or the reported size of zeros when saving is refused)
  load_state_one_less,  // the saved state less its last byte
  save_state_one_more,  // into a buffer one byte larger than the state size
};

int64_t perform(kestrin_core *core, Operation operation) {
  const size_t ram = kestrin_core_sram_size(core);
  std::vector<uint8_t> bytes(ram + 1, 0x5A);
  std::vector<uint8_t> state(kestrin_core_state_size(core) + 1, 0);
  const size_t state_size = state.size() - 1;
  switch (operation) {
    case Operation::sram_size:
      return static_cast<int64_t>(ram);
    case Operation::load_sram:
      return kestrin_core_load_sram(core, bytes.data(), ram);
    case Operation::save_sram:
      return kestrin_core_save_sram(core, bytes.data(), ram);
    case Operation::load_sram_one_more:
      return kestrin_core_load_sram(core, bytes.data(), ram + 1);
    case Operation::save_state:
      return kestrin_core_save_state(core, state.data(), state_size);
    case Operation::load_own_state:
      kestrin_core_save_state(core, state.data(), state_size);
      return kestrin_core_load_state(core, state.data(), state_size);
    case Operation::load_state_one_less:
      kestrin_core_save_state(core, state.data(), state_size);
      return kestrin_core_load_state(core, state.data(), state_size - 1);
    case Operation::save_state_one_more:
      return kestrin_core_save_state(core, state.data(), state_size + 1);
  }
  return -2;
}

struct ContractCase {
  const char *name;
  bool with_ram;
  Operation operation;
  int64_t expected[2];  // mGBA's answer, SameBoy's
};

// A cartridge without RAM: mGBA has no battery to load or save, not even of size 0, and refuses savestates
// (its adapter's state ends with the cartridge RAM); SameBoy takes both.
// clang-format off
const ContractCase contract_cases[] = {
    {"battery RAM size",                      true,  Operation::sram_size,           {8192, 8192}},
    {"battery load",                          true,  Operation::load_sram,           {0, 0}},
    {"battery save",                          true,  Operation::save_sram,           {0, 0}},
    {"battery load of another size",          true,  Operation::load_sram_one_more,  {-1, -1}},
    {"savestate",                             true,  Operation::save_state,          {0, 0}},
    {"savestate loaded back",                 true,  Operation::load_own_state,      {0, 0}},
    {"short savestate",                       true,  Operation::load_state_one_less, {-1, -1}},
    {"savestate into a larger buffer",        true,  Operation::save_state_one_more, {-1, -1}},
    {"no RAM: battery RAM size",              false, Operation::sram_size,           {0, 0}},
    {"no RAM: battery load of size 0",        false, Operation::load_sram,           {-1, 0}},
    {"no RAM: battery save of size 0",        false, Operation::save_sram,           {-1, 0}},
    {"no RAM: battery load of 1 byte",        false, Operation::load_sram_one_more,  {-1, -1}},
    {"no RAM: savestate",                     false, Operation::save_state,          {-1, 0}},
    {"no RAM: savestate loaded back",         false, Operation::load_own_state,      {-1, 0}},
};
// clang-format on

class CoreContract : public testing::TestWithParam<CoreMaker> {};

TEST_P(CoreContract, AnswersEveryCaseAsTheTableSays) {
  for (bool with_ram : {true, false}) {
    const std::vector<uint8_t> image = fixture(with_ram);
    for (const ContractCase &c : contract_cases) {
      if (c.with_ram != with_ram) {
        continue;
      }
      CorePtr core = GetParam().make(image);
      ASSERT_NE(core, nullptr) << c.name;
      kestrin_core_run_frame(core.get());
      EXPECT_EQ(perform(core.get(), c.operation), c.expected[GetParam().answers]) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, CoreContract, testing::ValuesIn(core_makers),
                         [](const testing::TestParamInfo<CoreMaker> &param) { return std::string(param.param.name); });

// The running cases: each emulating kind in this build, on fixture games.

struct RunningKind {
  const char *name;
  int32_t kind;
};

// clang-format off
const RunningKind running_kinds[] = {
    {"mgba", kestrin_core_kind_mgba},
#if KESTRIN_HAVE_SAMEBOY
    {"sameboy", kestrin_core_kind_sameboy},
#endif
};
// clang-format on

class RunningCore : public testing::TestWithParam<RunningKind> {
 protected:
  CorePtr make(const std::vector<uint8_t> &image, uint32_t sample_rate = 48000) const {
    CorePtr core = make_core(image, GetParam().kind, sample_rate);
    EXPECT_NE(core, nullptr);
    return core;
  }
};

std::vector<uint8_t> finish(TestRom &rom) {
  EXPECT_TRUE(rom.finish()) << rom.error;
  return rom.image;
}

// Boot.

TEST_P(RunningCore, RunsOurBootProgramFromZeroAndHandsOverAt0100) {
  TestRom rom(Game::ages, rom_size_small);
  Asm main(rom_main);
  // In a vertical blank, colour 0 of background palette 0 to red through BCPS/BCPD: only a CGB-mode machine
  // takes it.
  main.label("wait").ldh_a_a8(0x44).cp(144).jr(Cond::NZ, "wait");
  main.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R8::A, 0x1F).ldh_a8_a(0x69).ld(R8::A, 0x00).ldh_a8_a(0x69);
  main.label("spin").jr("spin");
  CorePtr core = make(finish(rom.main(main)));
  ASSERT_NE(core, nullptr);
  kestrin_core_register_set registers{};
  EXPECT_EQ(kestrin_core_registers(&registers, core.get())->pc, 0x0000);

  struct Entry {
    bool seen = false;
    kestrin_core_register_set registers{};
    kestrin_core *core = nullptr;
  } entry;
  entry.core = core.get();
  kestrin_core_hooks hooks{};
  hooks.execute = [](void *user, uint16_t pc, uint8_t, uint16_t) {
    auto *e = static_cast<Entry *>(user);
    if (pc == 0x0100 && !e->seen) {
      e->seen = true;
      kestrin_core_registers(&e->registers, e->core);
    }
  };
  kestrin_core_set_hooks(core.get(), &hooks, &entry);
  for (int i = 0; i < 20 && !entry.seen; ++i) {
    kestrin_core_run_frame(core.get());
  }
  kestrin_core_set_hooks(core.get(), nullptr, nullptr);
  ASSERT_TRUE(entry.seen);
  EXPECT_EQ(entry.registers.af, 0x1180);
  EXPECT_EQ(entry.registers.bc, 0x0000);
  EXPECT_EQ(entry.registers.de, 0xFF56);
  EXPECT_EQ(entry.registers.hl, 0x000D);
  EXPECT_EQ(entry.registers.sp, 0xFFFE);
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xFF40), 0x91);
  for (int i = 0; i < 3; ++i) {
    kestrin_core_run_frame(core.get());
  }
  const std::vector<uint8_t> palettes = region(core.get(), kestrin_core_region_bg_palette);
  ASSERT_EQ(palettes.size(), 64u);
  EXPECT_EQ(palettes[0], 0x1F);
  EXPECT_EQ(palettes[1], 0x00);
  EXPECT_EQ(palettes[2], 0xFF);  // the boot program's white
  EXPECT_EQ(palettes[63], 0x7F);
  EXPECT_EQ(picture(core.get())[0], 0xFFFF0000u);
  EXPECT_EQ(region(core.get(), kestrin_core_region_obj_palette)[0], 0xFF);
}

// Picture.

TEST_P(RunningCore, PictureFollowsColourCorrection) {
  constexpr uint32_t plain = 0xFF00FF00;
  const std::vector<uint8_t> image = green_rom();
  CorePtr core = make(image);
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(run_past_boot(core.get()));
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  EXPECT_TRUE(all_of_colour(core.get(), plain));
  EXPECT_EQ(kestrin_core_convert_rgb555(core.get(), 0x03E0), plain);
  EXPECT_EQ(kestrin_core_convert_rgb555(core.get(), 0x7FFF), 0xFFFFFFFFu);
  kestrin_core_set_colour_correction(core.get(), 1);
  const uint32_t corrected = kestrin_core_convert_rgb555(core.get(), 0x03E0);
  EXPECT_NE(corrected, plain);
  kestrin_core_run_frame(core.get());
  EXPECT_TRUE(all_of_colour(core.get(), corrected));

  // A loaded state brings its palette under the current correction.
  std::vector<uint8_t> state(kestrin_core_state_size(core.get()));
  ASSERT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), 0);
  kestrin_core_set_colour_correction(core.get(), 0);
  kestrin_core_run_frame(core.get());
  EXPECT_TRUE(all_of_colour(core.get(), plain));
  kestrin_core_set_colour_correction(core.get(), 1);
  ASSERT_EQ(kestrin_core_load_state(core.get(), state.data(), state.size()), 0);
  kestrin_core_run_frame(core.get());
  EXPECT_TRUE(all_of_colour(core.get(), corrected));

  const kestrin_core_options options{0, 1, GetParam().kind, 0};
  CorePtr from_start(kestrin_core_create(image.data(), image.size(), &options));
  ASSERT_NE(from_start, nullptr);
  EXPECT_EQ(kestrin_core_colour_correction(from_start.get()), 1);
  ASSERT_TRUE(run_past_boot(from_start.get()));
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(from_start.get());
  }
  EXPECT_TRUE(all_of_colour(from_start.get(), corrected));
}

// Determinism and audio.

TEST_P(RunningCore, TwoRunsAreIdentical) {
  const std::vector<uint8_t> image = busy_rom();
  ASSERT_FALSE(image.empty());
  CorePtr first = make(image);
  CorePtr second = make(image);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::vector<int16_t> audio_first(4096), audio_second(4096);
  size_t audio_frames = 0;
  bool some_sound = false;
  for (int frame = 0; frame < 300; ++frame) {
    ASSERT_EQ(run_and_record(first.get()), run_and_record(second.get())) << frame;
    for (;;) {
      const size_t a = kestrin_core_take_audio(first.get(), audio_first.data(), audio_first.size());
      const size_t b = kestrin_core_take_audio(second.get(), audio_second.data(), audio_second.size());
      ASSERT_EQ(a, b) << frame;
      if (a == 0) {
        break;
      }
      ASSERT_TRUE(std::equal(audio_first.begin(), audio_first.begin() + a, audio_second.begin())) << frame;
      some_sound =
          some_sound || std::any_of(audio_first.begin(), audio_first.begin() + a, [](int16_t s) { return s != 0; });
      if (frame >= 10) {
        audio_frames += a / 2;
      }
    }
  }
  EXPECT_TRUE(some_sound);
  // After the boot (whose first frame runs for several), 290 frames of 70224 / 4194304 s at 48000 Hz; mGBA
  // hands its samples over in blocks of 128 (47 output frames at 48000 Hz).
  EXPECT_NEAR(static_cast<double>(audio_frames), 290 * 70224.0 / 4194304.0 * 48000.0, 48.0);
}

TEST_P(RunningCore, RateZeroStaysSilent) {
  CorePtr core = make(busy_rom(), 0);
  ASSERT_NE(core, nullptr);
  kestrin_core_set_sample_rate(core.get(), 48000);
  int16_t samples[64];
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
    ASSERT_EQ(kestrin_core_take_audio(core.get(), samples, 64), 0u) << frame;
  }
}

// Audio nobody takes fills the ring; what comes after is dropped, and the ring holds the oldest frames: those
// a twin whose audio is taken every frame gave first.
TEST_P(RunningCore, FullRingKeepsTheOldestFrames) {
  const std::vector<uint8_t> image = busy_rom();
  CorePtr kept = make(image);
  CorePtr taken = make(image);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(taken, nullptr);
  std::vector<int16_t> stream;
  std::vector<int16_t> buffer(4096);
  for (int frame = 0; frame < 40; ++frame) {
    kestrin_core_run_frame(kept.get());
    kestrin_core_run_frame(taken.get());
    while (const size_t n = kestrin_core_take_audio(taken.get(), buffer.data(), buffer.size())) {
      stream.insert(stream.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n));
    }
  }
  ASSERT_GT(stream.size(), 2 * kestrin_core_ring_frames + 2000) << "40 frames give more than the ring holds";
  std::vector<int16_t> ring(2 * kestrin_core_ring_frames + 2);
  ASSERT_EQ(kestrin_core_take_audio(kept.get(), ring.data(), ring.size()), 2 * kestrin_core_ring_frames);
  ring.resize(2 * kestrin_core_ring_frames);
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), stream.begin()));
}

// Hooks.

// Main calls `routine` once a vertical blank (VBlank interrupt, HALT). The routine reads C100, increments
// it and writes it back, and writes it again to C101; SP inside is DFEE (main's DFF0 less the return address).
std::vector<uint8_t> hook_rom() {
  constexpr uint16_t routine = 0x0200;
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0).xor_(R8::A).ld_a16_a(0xC100);
  main.ld(R8::A, 0x01).ldh_a8_a(0xFF).xor_(R8::A).ldh_a8_a(0x0F).ei();  // IE = VBlank, IF cleared
  main.label("loop").halt().call(routine).jr("loop");
  Asm code(routine);
  code.ld_a_a16(0xC100).inc(R8::A).ld_a16_a(0xC100).ld_a16_a(0xC101).ret();
  Asm vblank(vector_vblank);
  vblank.reti();
  TestRom rom(Game::ages, rom_size_small);
  rom.main(main).place(0, code).interrupt(vblank);
  return finish(rom);
}

struct HookCounts {
  int executes_at_routine = 0;
  uint8_t routine_opcode = 0;
  uint16_t execute_sp = 0;
  int reads_of_counter = 0;
  uint16_t read_sp = 0;
  int writes_of_counter = 0;
  int writes_of_copy = 0;
  bool write_values_in_order = true;
  uint8_t last_written = 0;
  int vblanks = 0;
};

kestrin_core_hooks counting_hooks() {
  kestrin_core_hooks hooks{};
  hooks.execute = [](void *user, uint16_t pc, uint8_t opcode, uint16_t sp) {
    auto *c = static_cast<HookCounts *>(user);
    if (pc == 0x0200) {
      ++c->executes_at_routine;
      c->routine_opcode = opcode;
      c->execute_sp = sp;
    }
  };
  hooks.read = [](void *user, uint16_t address, uint16_t sp) {
    auto *c = static_cast<HookCounts *>(user);
    if (address == 0xC100) {
      ++c->reads_of_counter;
      c->read_sp = sp;
    }
  };
  hooks.write = [](void *user, uint16_t address, uint8_t value) {
    auto *c = static_cast<HookCounts *>(user);
    if (address == 0xC100) {
      c->write_values_in_order =
          c->write_values_in_order && (c->writes_of_counter == 0 || value == static_cast<uint8_t>(c->last_written + 1));
      c->last_written = value;
      ++c->writes_of_counter;
    } else if (address == 0xC101) {
      ++c->writes_of_copy;
    }
  };
  hooks.vblank = [](void *user, uint32_t) { ++static_cast<HookCounts *>(user)->vblanks; };
  return hooks;
}

TEST_P(RunningCore, HooksFireAsTheRoutinePredictsAndStopWhenCleared) {
  CorePtr core = make(hook_rom());
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 10; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  const uint8_t before = kestrin_core_peek(core.get(), 0xC100);
  HookCounts counts;
  const kestrin_core_hooks hooks = counting_hooks();
  kestrin_core_set_hooks(core.get(), &hooks, &counts);
  for (int frame = 0; frame < 60; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  const int calls = static_cast<uint8_t>(kestrin_core_peek(core.get(), 0xC100) - before);
  EXPECT_GE(calls, 59);
  EXPECT_LE(calls, 61);
  EXPECT_EQ(counts.executes_at_routine, calls);
  EXPECT_EQ(counts.routine_opcode, 0xFA);  // LD A,(a16)
  EXPECT_EQ(counts.execute_sp, 0xDFEE);
  EXPECT_EQ(counts.reads_of_counter, calls);
  EXPECT_EQ(counts.read_sp, 0xDFEE);
  EXPECT_EQ(counts.writes_of_counter, calls);
  EXPECT_EQ(counts.writes_of_copy, calls);
  EXPECT_TRUE(counts.write_values_in_order);
  EXPECT_EQ(counts.last_written, kestrin_core_peek(core.get(), 0xC100));
  EXPECT_EQ(counts.vblanks, 60);

  kestrin_core_set_hooks(core.get(), nullptr, nullptr);
  const HookCounts cleared = counts;
  const uint8_t at_clear = kestrin_core_peek(core.get(), 0xC100);
  for (int frame = 0; frame < 10; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  EXPECT_GT(static_cast<uint8_t>(kestrin_core_peek(core.get(), 0xC100) - at_clear), 8);
  EXPECT_EQ(counts.executes_at_routine, cleared.executes_at_routine);
  EXPECT_EQ(counts.reads_of_counter, cleared.reads_of_counter);
  EXPECT_EQ(counts.writes_of_counter, cleared.writes_of_counter);
  EXPECT_EQ(counts.vblanks, cleared.vblanks);
}

TEST_P(RunningCore, HooksDoNotChangeTheGame) {
  const std::vector<uint8_t> image = busy_rom();
  CorePtr plain = make(image);
  CorePtr hooked = make(image);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(hooked, nullptr);
  HookCounts counts;
  const kestrin_core_hooks hooks = counting_hooks();
  kestrin_core_set_hooks(hooked.get(), &hooks, &counts);
  for (int frame = 0; frame < 120; ++frame) {
    ASSERT_EQ(run_and_record(plain.get()), run_and_record(hooked.get())) << frame;
  }
}

// DMA: the colour-VRAM DMA's reads and writes are not the game CPU's and reach neither hook; the writes to its
// registers do. OAM DMA's source reads reach the read hook on mGBA only (SameBoy's DMA reads are left out).
TEST_P(RunningCore, DmaReadsAndWritesKeptFromTheHooks) {
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0).xor_(R8::A).ld_a16_a(0xC000).ld_a16_a(0xC001);  // WRAM starts with a pattern
  // Wait for the test's go in C000, then DMA from C200 to OAM and from C300 to 8000.
  main.label("wait").ld_a_a16(0xC000).or_(R8::A).jr(Cond::Z, "wait");
  main.ld(R8::A, 0xC2).ldh_a8_a(0x46);  // OAM DMA from C200
  main.ld(R8::B, 60).label("dma_wait").dec(R8::B).jr(Cond::NZ, "dma_wait");
  main.ld(R8::A, 0xC3).ldh_a8_a(0x51).xor_(R8::A).ldh_a8_a(0x52);  // HDMA source C300
  main.ld(R8::A, 0x80).ldh_a8_a(0x53).xor_(R8::A).ldh_a8_a(0x54);  // destination 8000
  main.lcd_off().ld(R8::A, 0x00).ldh_a8_a(0x55);                   // general DMA of 16 bytes
  main.ld(R8::A, 0x01).ld_a16_a(0xC001);
  main.label("spin").jr("spin");
  TestRom rom(Game::ages, rom_size_small);
  CorePtr core = make(finish(rom.main(main)));
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(run_past_boot(core.get()));
  kestrin_core_run_frame(core.get());
  uint8_t *wram = kestrin_core_memory(core.get(), kestrin_core_region_wram, nullptr, nullptr);
  for (int i = 0; i < 16; ++i) {
    wram[0x200 + i] = static_cast<uint8_t>(0x50 + i);
    wram[0x300 + i] = static_cast<uint8_t>(0xA0 + i);
  }
  struct Log {
    int oam_source_reads = 0;
    int hdma_source_reads = 0;
    int vram_writes = 0;
    int oam_writes = 0;
    int hdma_register_writes = 0;
  } log;
  kestrin_core_hooks hooks{};
  hooks.read = [](void *user, uint16_t address, uint16_t) {
    auto *l = static_cast<Log *>(user);
    l->oam_source_reads += address >= 0xC200 && address < 0xC2A0;
    l->hdma_source_reads += address >= 0xC300 && address < 0xC310;
  };
  hooks.write = [](void *user, uint16_t address, uint8_t) {
    auto *l = static_cast<Log *>(user);
    l->vram_writes += address >= 0x8000 && address < 0xA000;
    l->oam_writes += address >= 0xFE00 && address < 0xFEA0;
    l->hdma_register_writes += address >= 0xFF51 && address <= 0xFF55;
  };
  kestrin_core_set_hooks(core.get(), &hooks, &log);
  wram[0] = 1;  // go
  for (int frame = 0; frame < 5 && wram[1] == 0; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  ASSERT_EQ(wram[1], 1);
  const std::vector<uint8_t> vram = region(core.get(), kestrin_core_region_vram);
  EXPECT_EQ(vram[0], 0xA0);
  EXPECT_EQ(vram[15], 0xAF);
  EXPECT_EQ(region(core.get(), kestrin_core_region_oam)[15], 0x5F);
  EXPECT_EQ(log.oam_source_reads, GetParam().kind == kestrin_core_kind_mgba ? 160 : 0);
  EXPECT_EQ(log.hdma_source_reads, 0);
  EXPECT_EQ(log.hdma_register_writes, 5);
  EXPECT_EQ(log.vram_writes, 0);
  EXPECT_EQ(log.oam_writes, 0);
}

// Vblank types.

// Ten frames with the LCD on (background colour 0 red), the LCD off for about three and a half frames, on
// again for five frames, then off and at once on again within a vertical blank.
std::vector<uint8_t> lcd_rom() {
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0);
  main.call("wait_vblank");
  set_red_background(main);
  main.ld(R8::C, 10).label("on_frames").call("wait_vblank").dec(R8::C).jr(Cond::NZ, "on_frames");
  main.xor_(R8::A).ldh_a8_a(0x40);
  // 8778 rounds of 7 machine cycles: 3.5 frames.
  main.ld(R16::BC, 8778).label("off").dec(R16::BC).ld(R8::A, R8::B).or_(R8::C).jr(Cond::NZ, "off");
  main.lcd_on(0x91);
  main.ld(R8::C, 5).label("on_again").call("wait_vblank").dec(R8::C).jr(Cond::NZ, "on_again");
  main.xor_(R8::A).ldh_a8_a(0x40).lcd_on(0x91);
  main.label("spin").jr("spin");
  add_wait_vblank(main);
  TestRom rom(Game::ages, rom_size_small);
  return finish(rom.main(main));
}

TEST_P(RunningCore, FourVblankTypesAcrossLcdOffAndOn) {
  CorePtr core = make(lcd_rom());
  ASSERT_NE(core, nullptr);
  struct Frame {
    uint32_t type;
    bool white;
    bool red;
  };
  std::vector<uint32_t> types;
  kestrin_core_hooks hooks{};
  hooks.vblank = [](void *user, uint32_t type) { static_cast<std::vector<uint32_t> *>(user)->push_back(type); };
  kestrin_core_set_hooks(core.get(), &hooks, &types);
  std::vector<Frame> frames;
  for (int i = 0; i < 40; ++i) {
    const std::vector<uint32_t> previous = picture(core.get());
    const size_t seen = types.size();
    kestrin_core_run_frame(core.get());
    ASSERT_EQ(types.size(), seen + 1) << "one frame end a run, frame " << i;
    const std::vector<uint32_t> now = picture(core.get());
    frames.push_back({types.back(), all_of_colour(core.get(), 0xFFFFFFFF), now[0] == 0xFFFF0000u});
    if (types.back() == kestrin_vblank_repeat) {
      EXPECT_EQ(now, previous) << "a repeated frame leaves the picture";
    }
  }
  std::string sequence;
  for (const Frame &f : frames) {
    sequence += static_cast<char>('0' + f.type);
  }
  // The boot program runs with the LCD off (frames of type 1), then switches it on: an artificial frame, and
  // a white one of type 0.
  const size_t boot_on = sequence.find('2');
  ASSERT_NE(boot_on, std::string::npos) << sequence;
  ASSERT_GE(boot_on, 1u) << sequence;
  EXPECT_EQ(sequence.find_first_not_of('1'), boot_on) << sequence;
  for (size_t i = 0; i <= boot_on + 1; ++i) {
    EXPECT_TRUE(frames[i].white) << i;
  }
  // Then the fixture's LCD-off stretch: three frames of type 1, the artificial frame at LCD-on, a white
  // frame of type 0, normal red frames, and the repeat after the quick off and on.
  const size_t off = sequence.find("111", boot_on);
  ASSERT_NE(off, std::string::npos) << sequence;
  EXPECT_EQ(sequence.substr(off, 5), "11120") << sequence;
  for (size_t i = off; i < off + 4; ++i) {
    EXPECT_TRUE(frames[i].white) << i;
  }
  EXPECT_TRUE(frames[off + 4].white) << "first frame after LCD-on is blank";
  const size_t repeat = sequence.find('3', off);
  ASSERT_NE(repeat, std::string::npos) << sequence;
  EXPECT_EQ(repeat, off + 4 + 5) << sequence;
  for (size_t i = off + 5; i < repeat; ++i) {
    EXPECT_EQ(frames[i].type, kestrin_vblank_normal);
    EXPECT_TRUE(frames[i].red) << i;
  }
  for (size_t i = boot_on + 1; i < off; ++i) {
    EXPECT_EQ(frames[i].type, kestrin_vblank_normal) << sequence;
  }
  EXPECT_EQ(sequence.find_first_not_of('0', repeat + 1), std::string::npos) << sequence;
}

// Savestates.

TEST_P(RunningCore, SavestateRoundTrip) {
  CorePtr core = make(busy_rom());
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 100; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  const size_t size = kestrin_core_state_size(core.get());
  std::vector<uint8_t> state(size);
  ASSERT_EQ(kestrin_core_save_state(core.get(), state.data(), size), 0);
  std::vector<FrameRecord> first;
  for (int frame = 0; frame < 120; ++frame) {
    first.push_back(run_and_record(core.get()));
  }
  ASSERT_EQ(kestrin_core_load_state(core.get(), state.data(), size), 0);
  for (int frame = 0; frame < 120; ++frame) {
    ASSERT_EQ(run_and_record(core.get()), first[frame]) << frame;
  }
}

// What a core without pictures must share with one with pictures that runs alike, the memories and the registers:
// the first that differs, or none.
const char *machine_difference(kestrin_core *a, kestrin_core *b) {
  constexpr uint16_t serial_registers[] = {0xFF01, 0xFF02, 0xFF0F};  // SB, SC, IF
  for (uint16_t address : serial_registers) {
    if (kestrin_core_peek(a, address) != kestrin_core_peek(b, address)) {
      return "serial registers";
    }
  }
  const struct {
    int index;
    const char *name;
  } parts[] = {{kestrin_core_region_wram, "WRAM"},
               {kestrin_core_region_vram, "VRAM"},
               {kestrin_core_region_oam, "OAM"},
               {kestrin_core_region_hram, "HRAM"},
               {kestrin_core_region_io, "IO"},
               {kestrin_core_region_bg_palette, "background palettes"},
               {kestrin_core_region_obj_palette, "object palettes"}};
  for (const auto &part : parts) {
    if (region(a, part.index) != region(b, part.index)) {
      return part.name;
    }
  }
  kestrin_core_register_set ra{}, rb{};
  kestrin_core_registers(&ra, a);
  kestrin_core_registers(&rb, b);
  return std::memcmp(&ra, &rb, sizeof ra) == 0 ? nullptr : "registers";
}

// How the states of one game fared; each count with the first frame it happened at.
struct Tally {
  int count = 0;
  int first = -1;
  const char *what = "";

  void add(int frame, const char *first_what = "") {
    if (count++ == 0) {
      first = frame;
      what = first_what;
    }
  }
};

std::ostream &operator<<(std::ostream &out, const Tally &tally) {
  out << tally.count << " (first after frame " << tally.first;
  return (*tally.what ? out << ", in " << tally.what : out) << ")";
}

// Every state a core writes while it runs loads again, however strict its checks, into a core with pictures and
// into one without (made as a ghost is): a state saved after every frame of the fixture games goes into both. The
// busy games bring the boot, the LCD switched off and on, both DMAs, the timer, a halt and the CPU's speed
// switched; the world objects, a status bar scrolled apart from the room and rooms walked through; the scrolling
// game lines drawn while the CPU sleeps, at every fine scroll and every window position, objects on the lines,
// the scroll changed mid-frame, double speed and the LCD switched off and on; the link games a serial transfer on
// the game's own clock under way at most frame ends (at about a third with the fast clock), polled at either clock
// speed or slept through until its interrupt. A frame after each load the core with pictures shows what the saved
// core shows, and both loaded cores hold the saved core's memories, registers and serial registers: the game goes
// on as if it had never been saved.
TEST_P(RunningCore, EveryStateSavedWhileRunningLoadsAgain) {
  WorldStart start;
  start.status_bar = true;
  start.objects = true;
  start.sprites = true;
  const FixtureWorld world(start);
  ASSERT_TRUE(world.ok()) << world.error;
  const struct {
    const char *name;
    std::vector<uint8_t> image;
  } games[] = {{"busy", busy_rom()},
               {"dma", dma_rom()},
               {"world", world.rom.image},
               {"scroll", scroll_rom()},
               {"link, polling", link_rom(LinkWait::poll)},
               {"link, fast clock", link_rom(LinkWait::fast_clock)},
               {"link, sleeping", link_rom(LinkWait::sleep)}};
  // A sanitized build saves through the first 700: the scrolling game's four phases with both speed switches and
  // the world's square walked nearly twice.
  constexpr int frames = sanitized_share(2000, 700);
  constexpr uint8_t walks[] = {kestrin_key_right, kestrin_key_down, kestrin_key_left, kestrin_key_up};
  for (const auto &game : games) {
    ASSERT_FALSE(game.image.empty()) << game.name;
    const kestrin_core_options ghost_options{0, 0, GetParam().kind, 1};
    CorePtr core = make(game.image);
    CorePtr shown = make(game.image);
    CorePtr ghost(kestrin_core_create(game.image.data(), game.image.size(), &ghost_options));
    ASSERT_NE(core, nullptr) << game.name;
    ASSERT_NE(shown, nullptr) << game.name;
    ASSERT_NE(ghost, nullptr) << game.name;
    std::vector<uint8_t> state(kestrin_core_state_size(core.get()));
    Tally refused_shown, refused_ghost, other_picture, other_machine;
    bool shown_loaded = false, ghost_loaded = false;
    for (int frame = 0; frame < frames; ++frame) {
      const uint8_t keys = walks[frame / 90 % std::size(walks)];
      for (kestrin_core *c : {core.get(), shown.get(), ghost.get()}) {
        kestrin_core_set_keys(c, keys);
      }
      kestrin_core_run_frame(core.get());
      if (shown_loaded) {
        kestrin_core_run_frame(shown.get());
        if (picture(shown.get()) != picture(core.get())) other_picture.add(frame - 1);
        if (const char *part = machine_difference(shown.get(), core.get())) other_machine.add(frame - 1, part);
      }
      if (ghost_loaded) {
        kestrin_core_run_frame(ghost.get());
        if (const char *part = machine_difference(ghost.get(), core.get())) other_machine.add(frame - 1, part);
      }
      ASSERT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), 0) << game.name << " " << frame;
      shown_loaded = kestrin_core_load_state(shown.get(), state.data(), state.size()) == 0;
      ghost_loaded = kestrin_core_load_state(ghost.get(), state.data(), state.size()) == 0;
      if (!shown_loaded) refused_shown.add(frame);
      if (!ghost_loaded) refused_ghost.add(frame);
    }
    EXPECT_EQ(refused_shown.count, 0) << game.name << ": states refused by a core with pictures: " << refused_shown;
    EXPECT_EQ(refused_ghost.count, 0) << game.name << ": states refused by a core without: " << refused_ghost;
    EXPECT_EQ(other_picture.count, 0) << game.name << ": loaded states that showed another picture: " << other_picture;
    EXPECT_EQ(other_machine.count, 0) << game.name
                                      << ": loaded states that went apart from the saved game: " << other_machine;
  }
}

TEST_P(RunningCore, RefusedStatesChangeNothing) {
  Twins twins(busy_rom(), GetParam().kind);
  ASSERT_NE(twins.core, nullptr);
  kestrin_core *core = twins.core.get();
  twins.run(50);
  const size_t size = kestrin_core_state_size(core);
  std::vector<uint8_t> state(size + 1);
  ASSERT_EQ(kestrin_core_save_state(core, state.data(), size), 0);
  twins.run(30);
  EXPECT_EQ(kestrin_core_load_state(core, state.data(), size - 1), -1);
  EXPECT_EQ(kestrin_core_load_state(core, state.data(), size + 1), -1);
  EXPECT_EQ(kestrin_core_load_state(core, state.data(), 0), -1);
  std::vector<uint8_t> corrupt = state;
  std::fill(corrupt.begin(), corrupt.begin() + static_cast<ptrdiff_t>(size / 2), uint8_t{0xFF});
  EXPECT_EQ(kestrin_core_load_state(core, corrupt.data(), size), -1);
  EXPECT_EQ(kestrin_core_save_state(core, state.data(), size + 1), -1);
  EXPECT_EQ(twins.frames_in_step(30), 30);
}

// Battery RAM.

TEST_P(RunningCore, BatteryRamSizeRules) {
  CorePtr core = make(busy_rom());
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(kestrin_core_sram_size(core.get()), 8192u);
  std::vector<uint8_t> ram(8193);
  for (size_t i = 0; i < ram.size(); ++i) {
    ram[i] = static_cast<uint8_t>(i * 7);
  }
  const std::vector<uint8_t> before = region(core.get(), kestrin_core_region_cart_ram);
  EXPECT_EQ(kestrin_core_load_sram(core.get(), ram.data(), 8191), -1);
  EXPECT_EQ(kestrin_core_load_sram(core.get(), ram.data(), 8193), -1);
  EXPECT_EQ(region(core.get(), kestrin_core_region_cart_ram), before);
  ASSERT_EQ(kestrin_core_load_sram(core.get(), ram.data(), 8192), 0);
  std::vector<uint8_t> out(8192);
  ASSERT_EQ(kestrin_core_save_sram(core.get(), out.data(), out.size()), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), ram.begin()));
  EXPECT_EQ(region(core.get(), kestrin_core_region_cart_ram)[100], ram[100]);
}

TEST_P(RunningCore, NoRamCartridgeHasNoRamRegion) {
  CorePtr core = make(recartridged(busy_rom(), 0x19, 0x00));  // MBC5 without RAM
  ASSERT_NE(core, nullptr);
  kestrin_core_run_frame(core.get());
  uint64_t size = 1;
  uint16_t bank = 1;
  EXPECT_EQ(kestrin_core_memory(core.get(), kestrin_core_region_cart_ram, &size, &bank), nullptr);
  EXPECT_EQ(size, 0u);
}

// Whatever cartridge the image names (its type with or without RAM, a RAM size code up to 128 KiB and the codes
// past the table), the core's state fits the savestate writer's bound for it.
TEST_P(RunningCore, EveryCartridgesStateFitsTheSavestatesBound) {
  size_t largest = 0;
  for (int type : {0x01, 0x03, 0x06, 0x10, 0x13, 0x1B, 0x1E, 0x22, 0xFC, 0xFD, 0xFE, 0xFF}) {
    for (uint8_t code = 0; code < 8; ++code) {
      CorePtr core = make(recartridged(busy_rom(), static_cast<uint8_t>(type), code));
      if (core) largest = std::max(largest, kestrin_core_state_size(core.get()));
    }
  }
  EXPECT_GT(largest, 131072u) << "a cartridge with 128 KiB of RAM was made";
  EXPECT_LE(largest, kestrin_state_core_limit);
}

// Keys and memory.

// Keys reach the game as held; of opposite directions held together the game sees right and up alone (mGBA's
// adapter clears left and down, SameBoy, given the mask as it is, does the same).
TEST_P(RunningCore, KeysReachTheGame) {
  Asm main(rom_main);
  main.label("loop").read_joypad().ld_a16_a(0xC000).jr("loop");
  TestRom rom(Game::ages, rom_size_small);
  CorePtr core = make(finish(rom.main(main)));
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(run_past_boot(core.get()));
  struct Case {
    uint8_t keys;
    uint8_t seen;  // the fixture's bits: A, B, select, start, right, left, up, down from bit 0
  };
  const Case cases[] = {
      {kestrin_key_left | kestrin_key_down | kestrin_key_a, 0xA1},
      {kestrin_key_right | kestrin_key_up | kestrin_key_b | kestrin_key_select, 0x56},
      {kestrin_key_start, 0x08},
      {0, 0x00},
      {kestrin_key_right | kestrin_key_left, 0x10},
      {kestrin_key_up | kestrin_key_down, 0x40},
      {0xFF, 0x5F},
  };
  for (const Case &c : cases) {
    kestrin_core_set_keys(core.get(), c.keys);
    kestrin_core_run_frame(core.get());
    kestrin_core_run_frame(core.get());
    EXPECT_EQ(kestrin_core_peek(core.get(), 0xC000), c.seen) << int{c.keys};
  }
}

TEST_P(RunningCore, MemoryRegionsPeekAndVramWrites) {
  CorePtr core = make(busy_rom());
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(kestrin_core_kind(core.get()), GetParam().kind);
  EXPECT_STREQ(kestrin_core_version(core.get()), kestrin_core_kind_version(GetParam().kind));
  const struct {
    int index;
    uint64_t size;
  } regions[] = {{0, 32768}, {1, 16384}, {2, 160}, {3, 127}, {4, 128}, {5, 32768}, {6, 8192}, {7, 64}, {8, 64}};
  for (const auto &r : regions) {
    uint64_t size = 0;
    EXPECT_NE(kestrin_core_memory(core.get(), r.index, &size, nullptr), nullptr) << r.index;
    EXPECT_EQ(size, r.size) << r.index;
  }
  uint64_t size = 1;
  uint16_t bank = 1;
  EXPECT_EQ(kestrin_core_memory(core.get(), 9, &size, &bank), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(bank, 0u);
  const uint8_t bytes[2] = {0x12, 0x34};
  kestrin_core_write_vram(core.get(), 0x1FFE, bytes, 2);
  EXPECT_EQ(region(core.get(), kestrin_core_region_vram)[0x1FFF], 0x34);
  kestrin_core_write_vram(core.get(), 0x3FFF, bytes, 2);
  EXPECT_EQ(region(core.get(), kestrin_core_region_vram)[0x3FFF], 0x00);
  EXPECT_EQ(kestrin_core_peek(core.get(), 0x0143), 0x80);
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  // The busy game writes its WRAM window at C000 from bank 0; peek sees what the region holds.
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xC010), region(core.get(), kestrin_core_region_wram)[0x10]);
}

// The registers set are the registers read, save that mGBA keeps the low four bits of F at 0, as the CPU does
// (SameBoy copies the six words as they are).
TEST_P(RunningCore, SetRegistersMovesTheProgramCounter) {
  Asm main(rom_main);
  main.label("spin").jr("spin");
  Asm other(0x0300);
  other.ld(R8::A, 0x5A).ld_a16_a(0xC000).label("stay").jr("stay");
  TestRom rom(Game::ages, rom_size_small);
  rom.main(main).place(0, other);
  CorePtr core = make(finish(rom));
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(run_past_boot(core.get()));
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, core.get());
  registers.pc = 0x0300;
  registers.bc = 0x1234;
  registers.af = 0x12FF;
  kestrin_core_set_registers(core.get(), &registers);
  kestrin_core_registers(&registers, core.get());
  EXPECT_EQ(registers.pc, 0x0300);
  EXPECT_EQ(registers.bc, 0x1234);
  EXPECT_EQ(registers.af, GetParam().kind == kestrin_core_kind_mgba ? 0x12F0 : 0x12FF);
  kestrin_core_run_frame(core.get());
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xC000), 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Cores, RunningCore, testing::ValuesIn(running_kinds),
                         [](const testing::TestParamInfo<RunningKind> &param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kestrin::test
