// The mGBA back end on fixture ROMs built by the test-ROM builder.
#include "core/core.h"
#include "core/core_mgba.h"

#include "support/core_fixtures.h"
#include "support/test_rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace kestrin::test;

struct CoreDeleter {
  void operator()(kestrin_core *core) const { kestrin_core_destroy(core); }
};
using CorePtr = std::unique_ptr<kestrin_core, CoreDeleter>;

CorePtr make_mgba(const std::vector<uint8_t> &rom, uint32_t sample_rate = 48000) {
  const kestrin_core_options options{sample_rate, 0, kestrin_core_kind_mgba, 0};
  return CorePtr(kestrin_core_create(rom.data(), rom.size(), &options));
}

std::vector<uint8_t> finish(TestRom &rom) {
  EXPECT_TRUE(rom.finish()) << rom.error;
  return rom.image;
}

std::vector<uint8_t> region(kestrin_core *core, int index) {
  uint64_t size = 0;
  const uint8_t *bytes = kestrin_core_memory(core, index, &size, nullptr);
  return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

std::vector<uint32_t> picture(kestrin_core *core) {
  const uint32_t *pixels = kestrin_core_pixels(core);
  return std::vector<uint32_t>(pixels, pixels + kestrin_core_width * kestrin_core_height);
}

bool all_white(kestrin_core *core) {
  const std::vector<uint32_t> p = picture(core);
  return std::all_of(p.begin(), p.end(), [](uint32_t c) { return c == 0xFFFFFFFF; });
}

// Runs frames until the boot program has handed over (it clears VRAM with the LCD off, several frames);
// gives the frames run.
int run_past_boot(kestrin_core *core) {
  kestrin_core_register_set registers{};
  int frames = 0;
  do {
    kestrin_core_run_frame(core);
    ++frames;
    kestrin_core_registers(&registers, core);
  } while (registers.pc < 0x0100 && frames < 30);
  EXPECT_GE(registers.pc, 0x0100) << "the boot program did not hand over";
  return frames;
}

// What one frame shows: the picture, WRAM, VRAM and the CPU's registers.
struct FrameRecord {
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> wram;
  std::vector<uint8_t> vram;
  kestrin_core_register_set registers;

  bool operator==(const FrameRecord &other) const {
    return pixels == other.pixels && wram == other.wram && vram == other.vram && registers.af == other.registers.af &&
           registers.pc == other.registers.pc && registers.sp == other.registers.sp &&
           registers.hl == other.registers.hl;
  }
};

FrameRecord run_and_record(kestrin_core *core) {
  kestrin_core_run_frame(core);
  FrameRecord record{picture(core), region(core, kestrin_core_region_wram), region(core, kestrin_core_region_vram), {}};
  kestrin_core_registers(&record.registers, core);
  return record;
}

// Two cores on one image, run in step: after a refused state `core` must still be where `twin` is.
struct Twins {
  CorePtr core;
  CorePtr twin;

  explicit Twins(const std::vector<uint8_t> &image) : core(make_mgba(image)), twin(make_mgba(image)) {}

  void run(int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      kestrin_core_run_frame(core.get());
      kestrin_core_run_frame(twin.get());
    }
  }

  std::vector<uint8_t> state() {
    std::vector<uint8_t> bytes(kestrin_core_state_size(core.get()));
    EXPECT_EQ(kestrin_core_save_state(core.get(), bytes.data(), bytes.size()), 0);
    return bytes;
  }

  void expect_in_step(int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      ASSERT_EQ(run_and_record(core.get()), run_and_record(twin.get())) << frame;
    }
  }
};

// Boot.

TEST(CoreMgbaTest, KeepsTheBootProgramAndRunsIt) {
  TestRom rom(Game::ages, rom_size_small);
  Asm main(rom_main);
  // In a vertical blank, colour 0 of background palette 0 to red through BCPS/BCPD: only a CGB-mode machine
  // takes it.
  main.label("wait").ldh_a_a8(0x44).cp(144).jr(Cond::NZ, "wait");
  main.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R8::A, 0x1F).ldh_a8_a(0x69).ld(R8::A, 0x00).ldh_a8_a(0x69);
  main.label("spin").jr("spin");
  const std::vector<uint8_t> image = finish(rom.main(main));
  CorePtr core = make_mgba(image);
  ASSERT_NE(core, nullptr);
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, core.get());
  EXPECT_EQ(registers.pc, 0x0000);  // mGBA starts at 0100 when it drops a boot ROM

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

// Background colour 0 of palette 0 set to green (0x03E0) in a vertical blank, then a spin.
std::vector<uint8_t> green_rom() {
  Asm main(rom_main);
  main.label("wait").ldh_a_a8(0x44).cp(144).jr(Cond::NZ, "wait");
  main.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R8::A, 0xE0).ldh_a8_a(0x69).ld(R8::A, 0x03).ldh_a8_a(0x69);
  main.label("spin").jr("spin");
  TestRom rom(Game::ages, rom_size_small);
  return finish(rom.main(main));
}

bool all_of_colour(kestrin_core *core, uint32_t colour) {
  const std::vector<uint32_t> p = picture(core);
  return std::all_of(p.begin(), p.end(), [colour](uint32_t c) { return c == colour; });
}

TEST(CoreMgbaTest, PictureFollowsColourCorrection) {
  constexpr uint32_t plain = 0xFF00FF00, corrected = 0xFF00D500;
  const std::vector<uint8_t> image = green_rom();
  CorePtr core = make_mgba(image);
  ASSERT_NE(core, nullptr);
  run_past_boot(core.get());
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  EXPECT_TRUE(all_of_colour(core.get(), plain));
  kestrin_core_set_colour_correction(core.get(), 1);
  kestrin_core_run_frame(core.get());
  EXPECT_TRUE(all_of_colour(core.get(), corrected));
  EXPECT_EQ(kestrin_core_convert_rgb555(core.get(), 0x03E0), corrected);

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

  const kestrin_core_options options{0, 1, kestrin_core_kind_mgba, 0};
  CorePtr from_start(kestrin_core_create(image.data(), image.size(), &options));
  ASSERT_NE(from_start, nullptr);
  EXPECT_EQ(kestrin_core_colour_correction(from_start.get()), 1);
  run_past_boot(from_start.get());
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(from_start.get());
  }
  EXPECT_TRUE(all_of_colour(from_start.get(), corrected));
}

TEST(CoreMgbaTest, RenderingOffLeavesThePicture) {
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 1};
  const std::vector<uint8_t> image = green_rom();
  CorePtr core(kestrin_core_create(image.data(), image.size(), &options));
  ASSERT_NE(core, nullptr);
  run_past_boot(core.get());
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  // Only the boot's frames with the LCD off and its artificial frame fill the picture (white); nothing is
  // drawn.
  EXPECT_TRUE(all_white(core.get()));
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xFF40), 0x91);
}

// Determinism.

TEST(CoreMgbaTest, TwoRunsAreIdentical) {
  const std::vector<uint8_t> image = busy_rom();
  ASSERT_FALSE(image.empty());
  CorePtr first = make_mgba(image);
  CorePtr second = make_mgba(image);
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

TEST(CoreMgbaTest, RateZeroStaysSilent) {
  CorePtr core = make_mgba(busy_rom(), 0);
  ASSERT_NE(core, nullptr);
  kestrin_core_set_sample_rate(core.get(), 48000);
  int16_t samples[64];
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
    ASSERT_EQ(kestrin_core_take_audio(core.get(), samples, 64), 0u) << frame;
  }
}

// The most stereo frames mGBA held for the adapter at a frame end over `frames` runs (the adapter takes them
// after the frame end, at the end of the run).
int most_audio_pending(kestrin_core *core, int frames) {
  struct Seen {
    kestrin_core *core;
    int most;
  } seen{core, 0};
  kestrin_core_hooks hooks{};
  hooks.vblank = [](void *user, uint32_t) {
    auto *s = static_cast<Seen *>(user);
    s->most = std::max(s->most, kestrin_core_mgba_seam_audio_pending(s->core));
  };
  kestrin_core_set_hooks(core, &hooks, &seen);
  for (int frame = 0; frame < frames; ++frame) {
    kestrin_core_run_frame(core);
  }
  kestrin_core_set_hooks(core, nullptr, nullptr);
  return seen.most;
}

size_t drain_audio(kestrin_core *core) {
  std::vector<int16_t> samples(4096);
  size_t taken = 0;
  for (size_t got; (got = kestrin_core_take_audio(core, samples.data(), samples.size())) > 0;) {
    taken += got;
  }
  return taken;
}

// A core without a sample rate has mGBA make no audio at all, whatever rate is asked for later. With one, a
// frame's audio (about 2185 frames at 131072 Hz) waits at the frame end and reaches the ring.
TEST(CoreMgbaTest, MgbaMakesAudioOnlyWhileTheCoreHasARate) {
  CorePtr silent = make_mgba(busy_rom(), 0);
  ASSERT_NE(silent, nullptr);
  kestrin_core_set_sample_rate(silent.get(), 48000);
  EXPECT_EQ(most_audio_pending(silent.get(), 30), 0);
  EXPECT_EQ(drain_audio(silent.get()), 0u);

  CorePtr sound = make_mgba(busy_rom(), 48000);
  ASSERT_NE(sound, nullptr);
  EXPECT_GT(most_audio_pending(sound.get(), 30), 2000);
  EXPECT_GT(drain_audio(sound.get()), 0u);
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

TEST(CoreMgbaTest, HooksFireAsTheRoutinePredictsAndStopWhenCleared) {
  CorePtr core = make_mgba(hook_rom());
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

TEST(CoreMgbaTest, HooksDoNotChangeTheGame) {
  const std::vector<uint8_t> image = busy_rom();
  CorePtr plain = make_mgba(image);
  CorePtr hooked = make_mgba(image);
  HookCounts counts;
  const kestrin_core_hooks hooks = counting_hooks();
  kestrin_core_set_hooks(hooked.get(), &hooks, &counts);
  for (int frame = 0; frame < 120; ++frame) {
    ASSERT_EQ(run_and_record(plain.get()), run_and_record(hooked.get())) << frame;
  }
}

// DMA: OAM DMA's reads reach the read hook; the colour-VRAM DMA's writes do not reach the write hook.
// OAM DMA's source reads are reported; the colour-VRAM DMA's reads and writes are not the game CPU's and reach
// neither hook.
TEST(CoreMgbaTest, OamDmaReadsReportedAndColourVramDmaKeptFromTheHooks) {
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
  CorePtr core = make_mgba(finish(rom.main(main)));
  ASSERT_NE(core, nullptr);
  run_past_boot(core.get());
  kestrin_core_run_frame(core.get());
  uint8_t *wram = kestrin_core_memory(core.get(), kestrin_core_region_wram, nullptr, nullptr);
  for (int i = 0; i < 16; ++i) {
    wram[0x300 + i] = static_cast<uint8_t>(0xA0 + i);
  }
  struct Log {
    int oam_source_reads = 0;
    int hdma_source_reads = 0;
    int vram_writes = 0;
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
  EXPECT_EQ(log.oam_source_reads, 160);
  EXPECT_EQ(log.hdma_source_reads, 0);
  EXPECT_EQ(log.hdma_register_writes, 5);
  EXPECT_EQ(log.vram_writes, 0);
}

// Vblank types.

// The routine "wait_vblank": returns at the start of a vertical blank (LY becomes 144).
void add_wait_vblank(Asm &code) {
  code.label("wait_vblank");
  code.label("leave").ldh_a_a8(0x44).cp(144).jr(Cond::Z, "leave");
  code.label("enter").ldh_a_a8(0x44).cp(144).jr(Cond::NZ, "enter");
  code.ret();
}

// Background colour 0 becomes red (while the LCD draws a line, palette memory ignores writes).
void set_red_background(Asm &code) {
  code.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R8::A, 0x1F).ldh_a8_a(0x69).ld(R8::A, 0x00).ldh_a8_a(0x69);
}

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

TEST(CoreMgbaTest, FourVblankTypesAcrossLcdOffAndOn) {
  CorePtr core = make_mgba(lcd_rom());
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
  std::vector<uint32_t> before_repeat;
  for (int i = 0; i < 40; ++i) {
    const std::vector<uint32_t> previous = picture(core.get());
    const size_t seen = types.size();
    kestrin_core_run_frame(core.get());
    ASSERT_EQ(types.size(), seen + 1) << "one frame end a run, frame " << i;
    const std::vector<uint32_t> now = picture(core.get());
    frames.push_back({types.back(), all_white(core.get()), now[0] == 0xFFFF0000u});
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

// Frame timing, in mGBA's time (its GB timing units: 8 a machine cycle at single speed, 140448 a frame).

constexpr uint32_t frame_units = 140448;
constexpr uint16_t switch_marker = 0xC0A0;

// After the boot: a red background, three vertical blanks, the marker at C0A0 set, and the next vertical blank, in
// which the LCD goes off at once. With a delay it goes on again after that many machine cycles more; then the
// program spins.
std::vector<uint8_t> lcd_switch_rom(std::optional<uint32_t> delay) {
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0).call("wait_vblank");
  set_red_background(main);  // in the vertical blank, where palette memory can be written
  main.ld(R8::C, 3).label("frames").call("wait_vblank").dec(R8::C).jr(Cond::NZ, "frames");
  main.ld(R8::A, 1).ld_a16_a(switch_marker).call("wait_vblank");
  main.xor_(R8::A).ldh_a8_a(0x40);
  if (delay) {
    main.delay(*delay).lcd_on(0x91);
  }
  main.label("spin").jr("spin");
  add_wait_vblank(main);
  TestRom rom(Game::ages, rom_size_small);
  return finish(rom.main(main));
}

// Between the off write and the on write: the delay and five cycles (LD A,d8; LDH (a8),A up to its write).
uint32_t units_between_switches(uint32_t delay) { return 8 * (delay + 5); }

// LCDC writes and frame ends as the hooks see them, each with mGBA's time.
struct Timeline {
  struct Write {
    uint8_t value;
    uint32_t time;
  };
  struct End {
    uint32_t type;
    uint32_t time;
    bool operator==(const End &) const = default;
  };
  kestrin_core *core;
  std::vector<Write> writes;
  std::vector<End> ends;

  explicit Timeline(kestrin_core *watched) : core(watched) {
    kestrin_core_hooks hooks{};
    hooks.write = [](void *user, uint16_t address, uint8_t value) {
      auto *self = static_cast<Timeline *>(user);
      if (address == 0xFF40) {
        self->writes.push_back({value, kestrin_core_mgba_seam_time(self->core)});
      }
    };
    hooks.vblank = [](void *user, uint32_t type) {
      auto *self = static_cast<Timeline *>(user);
      self->ends.push_back({type, kestrin_core_mgba_seam_time(self->core)});
    };
    kestrin_core_set_hooks(core, &hooks, this);
  }
  ~Timeline() { kestrin_core_set_hooks(core, nullptr, nullptr); }
};

// The adapter's frame values at the end of a state: last frame end, then last real frame end.
constexpr size_t state_last_end = 10, state_last_real_end = 6;

uint32_t state_time(const std::vector<uint8_t> &state, size_t from_end) {
  const uint8_t *at = state.data() + state.size() - from_end;
  return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
}

void set_state_time(std::vector<uint8_t> &state, size_t from_end, uint32_t time) {
  for (size_t i = 0; i < 4; ++i) {
    state[state.size() - from_end + i] = static_cast<uint8_t>(time >> (8 * i));
  }
}

// The fixture run to the frame end in whose vertical blank it switches the LCD off, with the state there.
struct AtSwitch {
  CorePtr core;
  std::vector<uint8_t> state;
  std::vector<uint32_t> picture;

  explicit AtSwitch(const std::vector<uint8_t> &rom) : core(make_mgba(rom)) {
    for (int frame = 0; frame < 60 && kestrin_core_peek(core.get(), switch_marker) != 1; ++frame) {
      kestrin_core_run_frame(core.get());
    }
    EXPECT_EQ(kestrin_core_peek(core.get(), switch_marker), 1);
    state.resize(kestrin_core_state_size(core.get()));
    EXPECT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), 0);
    picture = ::picture(core.get());
  }
  uint32_t last_end() const { return state_time(state, state_last_end); }
};

// The fixture's picture: the red background (under the boot's logo).
bool red_background(const std::vector<uint32_t> &p) { return p[0] == 0xFFFF0000u; }

// What a run shows after the LCD came on at `on`, `since` units after the last frame end: beyond 9120 an
// artificial white frame at once, which ends the run; up to 9120 none, and the run goes on to a frame end.
void expect_switch_on(kestrin_core *core, const Timeline &run, uint32_t on, uint32_t since) {
  ASSERT_EQ(run.writes.size(), 2u);
  EXPECT_EQ(run.writes[0].value, 0x00);
  EXPECT_EQ(run.writes[1].value, 0x91);
  ASSERT_EQ(run.writes[1].time, on);
  ASSERT_EQ(run.ends.size(), 1u);
  if (since > 9120) {
    EXPECT_EQ(run.ends[0], (Timeline::End{kestrin_vblank_artificial, on}));
    EXPECT_LT(kestrin_core_mgba_seam_time(core) - on, 8u) << "the run ends with the write's instruction";
    EXPECT_TRUE(all_white(core));
  } else {
    EXPECT_EQ(run.ends[0].type, kestrin_vblank_normal);
    EXPECT_GT(run.ends[0].time - on, frame_units / 2);
  }
}

// The fixture's own switches, one machine cycle (8 units) apart, fall on either side of 9120 units after the
// frame end (the vertical blank's length). The state's last frame end moved by single units then puts the
// later switch exactly 9120 and 9121 units after it.
TEST(CoreMgbaTest, LcdOnMoreThan9120UnitsAfterAFrameEndIsAnArtificialFrame) {
  constexpr uint32_t before = 1117, beyond = 1118;  // machine cycles from the off write
  uint32_t on = 0;
  for (const uint32_t delay : {before, beyond}) {
    SCOPED_TRACE(delay);
    AtSwitch at(lcd_switch_rom(delay));
    ASSERT_TRUE(red_background(at.picture));
    Timeline probe(at.core.get());
    kestrin_core_run_frame(at.core.get());
    ASSERT_EQ(probe.writes.size(), 2u);
    EXPECT_EQ(probe.writes[1].time - probe.writes[0].time, units_between_switches(delay));
    on = probe.writes[1].time;
    const uint32_t since = on - at.last_end();
    EXPECT_EQ(since > 9120, delay == beyond) << since;
    EXPECT_LT(since, 9120u + 8u) << since;
    expect_switch_on(at.core.get(), probe, on, since);
  }
  for (const uint32_t since : {9120u, 9121u}) {
    SCOPED_TRACE(since);
    AtSwitch at(lcd_switch_rom(beyond));
    std::vector<uint8_t> state = at.state;
    set_state_time(state, state_last_end, on - since);
    ASSERT_EQ(kestrin_core_load_state(at.core.get(), state.data(), state.size()), 0);
    Timeline run(at.core.get());
    kestrin_core_run_frame(at.core.get());
    expect_switch_on(at.core.get(), run, on, since);
  }
}

// The LCD goes off and at once on again in the vertical blank; the first frame end after it repeats the last
// picture when it comes less than 134968 units after the last real frame end. The state's last real frame end
// moved by single units puts it exactly 134967 or 134968 units after.
TEST(CoreMgbaTest, FrameEndAfterLcdOnRepeatsUpTo134967UnitsAfterTheLastRealOne) {
  uint32_t end = 0;
  {
    AtSwitch at(lcd_switch_rom(0));
    Timeline probe(at.core.get());
    kestrin_core_run_frame(at.core.get());
    ASSERT_EQ(probe.ends.size(), 1u);
    EXPECT_EQ(probe.ends[0].type, kestrin_vblank_repeat) << "the fixture's own timing repeats";
    end = probe.ends[0].time;
  }
  for (const uint32_t since : {134967u, 134968u}) {
    SCOPED_TRACE(since);
    AtSwitch at(lcd_switch_rom(0));
    ASSERT_TRUE(red_background(at.picture));
    std::vector<uint8_t> state = at.state;
    set_state_time(state, state_last_real_end, end - since);
    ASSERT_EQ(kestrin_core_load_state(at.core.get(), state.data(), state.size()), 0);
    Timeline run(at.core.get());
    kestrin_core_run_frame(at.core.get());
    ASSERT_EQ(run.ends.size(), 1u);
    if (since < 134968) {
      EXPECT_EQ(run.ends[0], (Timeline::End{kestrin_vblank_repeat, end}));
      EXPECT_EQ(picture(at.core.get()), at.picture);
    } else {
      EXPECT_EQ(run.ends[0], (Timeline::End{kestrin_vblank_normal, end}));
      EXPECT_TRUE(all_white(at.core.get()));
    }
  }
}

// With the LCD off, frames end every 140448 units counted from the last frame end (not from the off write),
// each white and of type 1.
TEST(CoreMgbaTest, LcdOffFramesEndEvery140448Units) {
  AtSwitch at(lcd_switch_rom(std::nullopt));
  const uint32_t last = at.last_end();
  Timeline run(at.core.get());
  for (uint32_t k = 1; k <= 5; ++k) {
    kestrin_core_run_frame(at.core.get());
    ASSERT_EQ(run.ends.size(), k);
    EXPECT_EQ(run.ends.back(), (Timeline::End{kestrin_vblank_lcd_off, last + k * frame_units})) << k;
    EXPECT_TRUE(all_white(at.core.get())) << k;
  }
  ASSERT_EQ(run.writes.size(), 1u);
  EXPECT_GT(run.writes[0].time - last, 0u);
}

// The image with another cartridge type and RAM size code; the header checksum is made again over 0134-014C.
std::vector<uint8_t> recartridged(std::vector<uint8_t> image, uint8_t type, uint8_t ram_code) {
  image[0x147] = type;
  image[0x149] = ram_code;
  uint8_t sum = 0;
  for (size_t i = 0x134; i <= 0x14C; ++i) {
    sum = static_cast<uint8_t>(sum - image[i] - 1);
  }
  image[0x14D] = sum;
  return image;
}

// Savestates.

TEST(CoreMgbaTest, SavestateRoundTrip) {
  CorePtr core = make_mgba(busy_rom());
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 100; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  const size_t size = kestrin_core_state_size(core.get());
  EXPECT_EQ(size, 8192u + 71690u);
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

TEST(CoreMgbaTest, RefusedStatesChangeNothing) {
  Twins twins(busy_rom());
  kestrin_core *core = twins.core.get();
  twins.run(50);
  const size_t size = kestrin_core_state_size(core);
  std::vector<uint8_t> state(size + 1);
  ASSERT_EQ(kestrin_core_save_state(core, state.data(), size), 0);
  twins.run(30);
  EXPECT_EQ(kestrin_core_load_state(core, state.data(), size - 1), -1);
  EXPECT_EQ(kestrin_core_load_state(core, state.data(), size + 1), -1);
  std::vector<uint8_t> corrupt = state;
  std::fill(corrupt.begin(), corrupt.begin() + 71680, uint8_t{0xFF});
  EXPECT_EQ(kestrin_core_load_state(core, corrupt.data(), size), -1);
  EXPECT_EQ(kestrin_core_save_state(core, state.data(), size + 1), -1);
  twins.expect_in_step(30);
}

// Offsets in mGBA 0.10.5's own state (GBSerializedState), the first 71680 bytes of the core's state.
constexpr size_t state_timer_next_event = 340;  // 32-bit time to the timer's next event
constexpr size_t state_video_flags = 205;       // bit 4: no mode event scheduled, bit 5: no frame event
constexpr size_t state_memory_flags = 404;      // bit 1: clock access, bits 5-7: the clock register selected

TEST(CoreMgbaTest, StateWithAnEventFarInThePastIsRefused) {
  Twins twins(busy_rom());
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  // mGBA would replay the timer's event without end (a hang), so the adapter refuses the state.
  for (uint8_t high : {uint8_t{0xCE}, uint8_t{0x80}, uint8_t{0x7F}}) {
    std::vector<uint8_t> corrupt = state;
    corrupt[state_timer_next_event + 3] = high;
    EXPECT_EQ(kestrin_core_load_state(core, corrupt.data(), corrupt.size()), -1) << int{high};
  }
  twins.expect_in_step(10);
}

// A state whose frame values say the LCD came on just after its last frame end: the next frame end repeats
// the picture the core shows when the state is loaded.
TEST(CoreMgbaTest, RepeatAfterALoadedStateLeavesThePicture) {
  CorePtr core = make_mgba(busy_rom());
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  std::vector<uint8_t> state(kestrin_core_state_size(core.get()));
  ASSERT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), 0);
  uint8_t *values = state.data() + state.size() - 10;
  const uint32_t last_end = static_cast<uint32_t>(values[0] | values[1] << 8 | values[2] << 16 | values[3] << 24);
  const uint32_t last_real_end = last_end + 10000;  // the next frame end lies 130448 after it
  for (int i = 0; i < 4; ++i) {
    values[4 + i] = static_cast<uint8_t>(last_real_end >> (8 * i));
  }
  values[8] = 1;  // repeat window open
  values[9] = 1;  // LCD turned on
  ASSERT_EQ(kestrin_core_load_state(core.get(), state.data(), state.size()), 0);
  std::vector<uint32_t> types;
  kestrin_core_hooks hooks{};
  hooks.vblank = [](void *user, uint32_t type) { static_cast<std::vector<uint32_t> *>(user)->push_back(type); };
  kestrin_core_set_hooks(core.get(), &hooks, &types);
  const std::vector<uint32_t> before = picture(core.get());
  kestrin_core_run_frame(core.get());
  ASSERT_EQ(types, std::vector<uint32_t>{kestrin_vblank_repeat});
  EXPECT_EQ(picture(core.get()), before);
}

// The cartridge's clock registers are five; a state that selects a sixth, seventh or eighth with clock access
// on is refused, one that selects the fifth is taken.
TEST(CoreMgbaTest, StateSelectingAClockRegisterBeyondTheFifthIsRefused) {
  Twins twins(busy_rom());
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  for (uint8_t reg : {uint8_t{5}, uint8_t{6}, uint8_t{7}}) {
    std::vector<uint8_t> corrupt = state;
    corrupt[state_memory_flags] = static_cast<uint8_t>((corrupt[state_memory_flags] & 0x1F) | 0x02 | reg << 5);
    EXPECT_EQ(kestrin_core_load_state(core, corrupt.data(), corrupt.size()), -1) << int{reg};
  }
  twins.expect_in_step(10);
  std::vector<uint8_t> fifth = state;
  fifth[state_memory_flags] = static_cast<uint8_t>((fifth[state_memory_flags] & 0x1F) | 0x02 | 4 << 5);
  EXPECT_EQ(kestrin_core_load_state(core, fifth.data(), fifth.size()), 0);
}

// Fields of mGBA's own state that it uses as a model, an index, a size, a shift or a loop count without a bound:
// a state with any of them out of what mGBA itself writes is refused before mGBA sees it.
struct StateField {
  const char *name;
  size_t offset;
  std::vector<uint8_t> bytes;  // little-endian
};

std::vector<uint8_t> with_fields(std::vector<uint8_t> state, std::initializer_list<StateField> fields) {
  for (const StateField &field : fields) {
    std::copy(field.bytes.begin(), field.bytes.end(), state.begin() + static_cast<ptrdiff_t>(field.offset));
  }
  return state;
}

constexpr size_t state_model = 8;                 // the machine model (0x80 colour Game Boy)
constexpr size_t state_cpu_flags = 68;            // bit 5: CPU blocked by the colour-VRAM DMA
constexpr size_t state_timer_next_irq = 344;      // time to the timer's pending interrupt
constexpr size_t state_timer_next_div = 348;      // units to the next divider step
constexpr size_t state_timer_flags = 357;         // bit 0: the timer's interrupt pending
constexpr size_t state_tima = 768 + 0x05;         // the timer's counter among the IO registers
constexpr size_t state_timer_reserved = 358;      // read by mGBA as the high half of the timer's period
constexpr size_t state_hdma_next = 372;           // time to the colour-VRAM DMA's next byte
constexpr size_t state_hdma_remaining = 380;      // bytes the colour-VRAM DMA has still to move
constexpr size_t state_mbc1_stride = 389;         // MBC1's multicart stride
constexpr size_t state_audio_sample_index = 476;  // index into the audio's batch of 32 samples

TEST(CoreMgbaTest, StatesWithUnboundedFieldsAreRefused) {
  Twins twins(busy_rom());
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  ASSERT_EQ(state[state_model], 0x80);
  const StateField blocked{"blocked", state_cpu_flags, {static_cast<uint8_t>(state[state_cpu_flags] | 0x20)}};
  const StateField dma_soon{"dma soon", state_hdma_next, {100, 0, 0, 0}};
  const StateField irq_pending{"irq", state_timer_flags, {static_cast<uint8_t>(state[state_timer_flags] | 1)}};
  const StateField step_at_20{"step", state_timer_next_event, {20, 0, 0, 0}};
  const auto irq_at = [](uint8_t time) { return StateField{"irq time", state_timer_next_irq, {time, 0, 0, 0}}; };
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"Super Game Boy", with_fields(state, {{"model", state_model, {0x20}}})},
      {"Super Game Boy in colour", with_fields(state, {{"model", state_model, {0xA0}}})},
      {"original Game Boy", with_fields(state, {{"model", state_model, {0x00}}})},
      {"Game Boy Advance", with_fields(state, {{"model", state_model, {0xC0}}})},
      {"blocked without a DMA", with_fields(state, {blocked, {"none", state_hdma_remaining, {0, 0}}})},
      {"DMA with the CPU running", with_fields(state, {dma_soon, {"", state_hdma_remaining, {0x10, 0}}})},
      {"DMA longer than 2048 bytes", with_fields(state, {blocked, dma_soon, {"", state_hdma_remaining, {1, 8}}})},
      {"timer period's high half", with_fields(state, {{"", state_timer_reserved, {0x00, 0x80}}})},
      {"divider steps beyond 16", with_fields(state, {{"", state_timer_next_div, {0x01, 0x02, 0x00, 0x00}}})},
      {"divider step far ahead", with_fields(state, {{"", state_timer_next_div, {0x81, 0x92, 0x08, 0x00}}})},
      {"divider step before now", with_fields(state, {{"", state_timer_next_div, {0xF0, 0xFF, 0xFF, 0xFF}}})},
      {"timer interrupt later than 14", with_fields(state, {irq_pending, step_at_20, irq_at(15)})},
      {"timer interrupt after the next step",
       with_fields(state, {irq_pending, {"", state_timer_next_event, {9, 0, 0, 0}}, irq_at(10)})},
      {"timer interrupt with the counter near overflow",
       with_fields(state, {irq_pending, step_at_20, irq_at(14), {"", state_tima, {0xFE}}})},
      {"sample index past the batch", with_fields(state, {{"", state_audio_sample_index, {32}}})},
  };
  for (const auto &c : refused) {
    EXPECT_EQ(kestrin_core_load_state(core, c.bytes.data(), c.bytes.size()), -1) << c.name;
  }
  twins.expect_in_step(10);
  // The bounds themselves are taken, and the game runs on.
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } taken[] = {
      {"blocked by a DMA of 2048 bytes", with_fields(state, {blocked, dma_soon, {"", state_hdma_remaining, {0, 8}}})},
      {"16 divider steps", with_fields(state, {{"", state_timer_next_div, {0x00, 0x02, 0x00, 0x00}}})},
      {"timer interrupt at 14 before the step at 20",
       with_fields(state, {irq_pending, step_at_20, irq_at(14), {"", state_tima, {0xFD}}})},
      {"last sample of the batch", with_fields(state, {{"", state_audio_sample_index, {31}}})},
  };
  for (const auto &c : taken) {
    ASSERT_EQ(kestrin_core_load_state(core, c.bytes.data(), c.bytes.size()), 0) << c.name;
    for (int frame = 0; frame < 3; ++frame) {
      kestrin_core_run_frame(core);
    }
  }
}

// An MBC1 cartridge's state carries its multicart stride, which mGBA uses as a shift.
TEST(CoreMgbaTest, Mbc1StateWithAnotherStrideIsRefused) {
  Twins twins(recartridged(busy_rom(), 0x03, 0x02));  // MBC1 with RAM and battery, one 8 KiB bank
  ASSERT_NE(twins.core, nullptr);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  ASSERT_EQ(state[state_mbc1_stride], 5);
  for (uint8_t stride : {uint8_t{4}, uint8_t{40}, uint8_t{255}}) {
    const std::vector<uint8_t> other = with_fields(state, {{"", state_mbc1_stride, {stride}}});
    EXPECT_EQ(kestrin_core_load_state(core, other.data(), other.size()), -1) << int{stride};
  }
  twins.expect_in_step(10);
  EXPECT_EQ(kestrin_core_load_state(core, state.data(), state.size()), 0);
}

TEST(CoreMgbaTest, RunEndsWhenAStateEndsNoFrame) {
  CorePtr core = make_mgba(busy_rom());
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  std::vector<uint8_t> state(kestrin_core_state_size(core.get()));
  ASSERT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), 0);
  std::vector<uint8_t> stalled = state;
  stalled[state_video_flags] |= 0x30;  // neither the video's line events nor its frame event
  ASSERT_EQ(kestrin_core_load_state(core.get(), stalled.data(), stalled.size()), 0);
  int vblanks = 0;
  kestrin_core_hooks hooks{};
  hooks.vblank = [](void *user, uint32_t) { ++*static_cast<int *>(user); };
  kestrin_core_set_hooks(core.get(), &hooks, &vblanks);
  kestrin_core_run_frame(core.get());  // returns after four frames' time without a frame end
  kestrin_core_run_frame(core.get());
  EXPECT_EQ(vblanks, 0);
  ASSERT_EQ(kestrin_core_load_state(core.get(), state.data(), state.size()), 0);
  kestrin_core_run_frame(core.get());
  EXPECT_EQ(vblanks, 1);
}

std::vector<uint8_t> no_ram_rom() {
  TestRom rom(Game::ages, rom_size_small);
  return recartridged(finish(rom), 0x19, 0x00);  // MBC5 without RAM
}

TEST(CoreMgbaTest, NoRamCartridgeRefusesStatesAndBatteryRam) {
  CorePtr core = make_mgba(no_ram_rom());
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 5; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  EXPECT_EQ(kestrin_core_sram_size(core.get()), 0u);
  EXPECT_EQ(kestrin_core_state_size(core.get()), 71690u);
  std::vector<uint8_t> state(71690);
  EXPECT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), -1);
  EXPECT_EQ(kestrin_core_load_state(core.get(), state.data(), state.size()), -1);
  uint8_t byte = 0;
  EXPECT_EQ(kestrin_core_load_sram(core.get(), &byte, 0), -1);
  EXPECT_EQ(kestrin_core_save_sram(core.get(), &byte, 0), -1);
  uint64_t size = 1;
  EXPECT_EQ(kestrin_core_memory(core.get(), kestrin_core_region_cart_ram, &size, nullptr), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(CoreMgbaTest, BatteryRamSizeRules) {
  CorePtr core = make_mgba(busy_rom());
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

// Keys.

TEST(CoreMgbaTest, OppositeDirectionsAreCleared) {
  Asm main(rom_main);
  main.label("loop").read_joypad().ld_a16_a(0xC000).jr("loop");
  TestRom rom(Game::ages, rom_size_small);
  CorePtr core = make_mgba(finish(rom.main(main)));
  ASSERT_NE(core, nullptr);
  run_past_boot(core.get());
  struct Case {
    uint8_t keys;
    uint8_t seen;  // the fixture's bits: A, B, select, start, right, left, up, down from bit 0
  };
  const Case cases[] = {
      {kestrin_key_right | kestrin_key_left, 0x10},
      {kestrin_key_up | kestrin_key_down, 0x40},
      {kestrin_key_left | kestrin_key_down | kestrin_key_a, 0xA1},
      {0xFF, 0x5F},
      {kestrin_key_start, 0x08},
  };
  for (const Case &c : cases) {
    kestrin_core_set_keys(core.get(), c.keys);
    kestrin_core_run_frame(core.get());
    kestrin_core_run_frame(core.get());
    EXPECT_EQ(kestrin_core_peek(core.get(), 0xC000), c.seen) << int{c.keys};
  }
}

TEST(CoreMgbaTest, BackEndAnswers) {
  CorePtr core = make_mgba(busy_rom());
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(kestrin_core_set_joypad_bouncing(core.get(), 1), -1);
  EXPECT_EQ(kestrin_core_set_joypad_bouncing(core.get(), 0), 0);
  EXPECT_STREQ(kestrin_core_version(core.get()), "mgba-c3c8e5e8");
  EXPECT_EQ(kestrin_core_kind(core.get()), kestrin_core_kind_mgba);
  EXPECT_EQ(kestrin_core_convert_rgb555(core.get(), 0x7FFF), 0xFFFFFFFFu);
  kestrin_core_set_colour_correction(core.get(), 1);
  EXPECT_EQ(kestrin_core_convert_rgb555(core.get(), 0x03E0), 0xFF00D500u);
  const struct {
    int index;
    uint64_t size;
  } regions[] = {{0, 32768}, {1, 16384}, {2, 160}, {3, 127}, {4, 128}, {5, 32768}, {6, 8192}, {7, 64}, {8, 64}};
  for (const auto &r : regions) {
    uint64_t size = 0;
    EXPECT_NE(kestrin_core_memory(core.get(), r.index, &size, nullptr), nullptr) << r.index;
    EXPECT_EQ(size, r.size) << r.index;
  }
  // peek sees the current banks without side effects; write_vram lands in the region.
  const uint8_t bytes[2] = {0x12, 0x34};
  kestrin_core_write_vram(core.get(), 0x1FFE, bytes, 2);
  EXPECT_EQ(region(core.get(), kestrin_core_region_vram)[0x1FFF], 0x34);
  kestrin_core_write_vram(core.get(), 0x3FFF, bytes, 2);
  EXPECT_EQ(region(core.get(), kestrin_core_region_vram)[0x3FFF], 0x00);
  EXPECT_EQ(kestrin_core_peek(core.get(), 0x0143), 0x80);
}

TEST(CoreMgbaTest, SetRegistersMovesTheProgramCounter) {
  Asm main(rom_main);
  main.label("spin").jr("spin");
  Asm other(0x0300);
  other.ld(R8::A, 0x5A).ld_a16_a(0xC000).label("stay").jr("stay");
  TestRom rom(Game::ages, rom_size_small);
  rom.main(main).place(0, other);
  CorePtr core = make_mgba(finish(rom));
  ASSERT_NE(core, nullptr);
  run_past_boot(core.get());
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, core.get());
  registers.pc = 0x0300;
  registers.af = 0x12FF;
  kestrin_core_set_registers(core.get(), &registers);
  kestrin_core_registers(&registers, core.get());
  EXPECT_EQ(registers.af, 0x12F0);
  kestrin_core_run_frame(core.get());
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xC000), 0x5A);
}

}  // namespace
