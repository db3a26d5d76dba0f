// The core front's rules, on the fake core (the same creation step and forwarding as the real back ends).
#include "core/core.h"

#include "support/core_fixtures.h"
#include "support/fake_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using kestrin::test::CorePtr;

// Makes a fake core of the mGBA kind. The defaults give it audio at 48000 Hz, 8 KiB of cartridge
// RAM and the smallest image that creation accepts, so a test names just the value it is about.
CorePtr make_fake(uint32_t sample_rate = 48000, size_t cart_ram = 8192, size_t rom_size = 32768) {
  // The image lives until the return, so no test may count on this buffer afterwards.
  const std::vector<uint8_t> rom = kestrin_fake_core_rom(rom_size);
  const kestrin_core_options options{sample_rate, 0, kestrin_core_kind_mgba, 0};
  return CorePtr(kestrin_fake_core_create(rom.data(), rom.size(), &options, cart_ram));
}

TEST(CoreFrontTest, ImageSizeBoundary) {
  // One byte short of the 32768 that make_fake passes below: the limit itself is accepted.
  const std::vector<uint8_t> short_rom = kestrin_fake_core_rom(32767);
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  EXPECT_EQ(kestrin_fake_core_create(short_rom.data(), short_rom.size(), &options, 0), nullptr);
  // A size that would be accepted does not make up for an absent image.
  EXPECT_EQ(kestrin_fake_core_create(nullptr, 32768, &options, 0), nullptr);
  // Sample rate 0 and no cartridge RAM are valid, so neither can be the cause of a refusal here.
  CorePtr core = make_fake(0, 0, 32768);
  ASSERT_NE(core, nullptr);
  uint64_t size = 0;
  EXPECT_NE(kestrin_core_memory(core.get(), kestrin_core_region_rom, &size, nullptr), nullptr);
  EXPECT_EQ(size, 32768u);
}

TEST(CoreFrontTest, KindsAndAbsentOptions) {
  const std::vector<uint8_t> rom = kestrin_fake_core_rom();
  // Kinds 0 and 1 exist: -1 and 2 are their direct neighbours, and -1 also catches a check of the
  // upper bound alone.
  for (int32_t kind : {-1, 2, 7}) {
    const kestrin_core_options options{0, 0, kind, 0};
    EXPECT_EQ(kestrin_fake_core_create(rom.data(), rom.size(), &options, 0), nullptr) << kind;
    // The public creation must refuse the same kinds as the fake's, since both are meant to share
    // the step that checks them.
    EXPECT_EQ(kestrin_core_create(rom.data(), rom.size(), &options), nullptr) << kind;
  }
  // Absent options: kind 0 (SameBoy), no audio, colour correction off.
  CorePtr fake(kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 0));
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(kestrin_core_kind(fake.get()), kestrin_core_kind_sameboy);
  EXPECT_EQ(kestrin_core_colour_correction(fake.get()), 0);
  // Ten frames are 20 samples, which would fit in the 64 asked for below. The 0 therefore means
  // that a core created without audio stays silent, even when it is given a rate later.
  kestrin_fake_core_of(fake.get())->audio_frames = 10;
  kestrin_core_set_sample_rate(fake.get(), 48000);
  kestrin_core_run_frame(fake.get());
  int16_t samples[64];
  EXPECT_EQ(kestrin_core_take_audio(fake.get(), samples, 64), 0u);
}

TEST(CoreFrontTest, SameBoyAvailabilityDecidesDefaultCreation) {
  const std::vector<uint8_t> rom = kestrin_fake_core_rom();
  EXPECT_EQ(kestrin_core_kind_available(kestrin_core_kind_mgba), 1);
  EXPECT_EQ(kestrin_core_kind_available(2), 0);
  // Filled beforehand to show that a successful check leaves the caller's buffer alone; a message
  // is written on failure.
  char msg[256] = "untouched";
  EXPECT_EQ(kestrin_core_kind_check(kestrin_core_kind_mgba, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "untouched");
  EXPECT_EQ(kestrin_core_kind_check(2, msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "there is no core of kind 2");
#if KESTRIN_HAVE_SAMEBOY
  EXPECT_EQ(kestrin_core_kind_available(kestrin_core_kind_sameboy), 1);
  EXPECT_EQ(kestrin_core_kind_check(kestrin_core_kind_sameboy, msg, sizeof msg), 0);
  // Null options select kind 0, so this creation works just where SameBoy is built in.
  kestrin_core *sameboy = kestrin_core_create(rom.data(), rom.size(), nullptr);
  ASSERT_NE(sameboy, nullptr);
  EXPECT_EQ(kestrin_core_kind(sameboy), kestrin_core_kind_sameboy);
  kestrin_core_destroy(sameboy);
#else
  EXPECT_EQ(kestrin_core_kind_available(kestrin_core_kind_sameboy), 0);
  EXPECT_EQ(kestrin_core_kind_check(kestrin_core_kind_sameboy, msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "the Accurate core (SameBoy) is not part of this build");
  // Without SameBoy the default creation fails; it does not fall back to mGBA, so a caller has to
  // ask for that kind by name.
  EXPECT_EQ(kestrin_core_create(rom.data(), rom.size(), nullptr), nullptr);
  const kestrin_core_options sameboy{0, 0, kestrin_core_kind_sameboy, 0};
  EXPECT_EQ(kestrin_core_create(rom.data(), rom.size(), &sameboy), nullptr);
#endif
}

TEST(CoreFrontTest, VersionsByKind) {
  EXPECT_STREQ(kestrin_core_kind_version(1), "mgba-c3c8e5e8");
  // Outside the build condition above: the version string is given whether or not SameBoy can be
  // created.
  EXPECT_STREQ(kestrin_core_kind_version(0), "sameboy-1.0.3");
  // An unknown kind gets SameBoy's string and not null, so a version is no proof that the kind
  // exists.
  EXPECT_STREQ(kestrin_core_kind_version(7), "sameboy-1.0.3");
  CorePtr core = make_fake();
  // The core was created as the mGBA kind yet answers "fake": a core's version comes from its back
  // end, not from its kind.
  EXPECT_STREQ(kestrin_core_version(core.get()), "fake");
}

TEST(CoreFrontTest, SampleRateZeroIsIgnored) {
  CorePtr core = make_fake(48000);
  kestrin_fake_core *fake = kestrin_fake_core_of(core.get());
  kestrin_core_set_sample_rate(core.get(), 0);
  EXPECT_EQ(fake->sample_rate, 48000u);
  // A second, valid rate shows that rates do reach the back end, so the check above does not pass
  // merely because nothing is forwarded.
  kestrin_core_set_sample_rate(core.get(), 47000);
  EXPECT_EQ(fake->sample_rate, 47000u);
}

TEST(CoreFrontTest, TakeAudioByCapacity) {
  CorePtr core = make_fake();
  // Five stereo frames are 10 samples. The calls below count samples, both in the capacity and in
  // the result: 4 are taken first, then the other 6.
  kestrin_fake_core_of(core.get())->audio_frames = 5;
  kestrin_core_run_frame(core.get());
  int16_t samples[16] = {};
  // Capacity 1 holds no stereo frame.
  EXPECT_EQ(kestrin_core_take_audio(core.get(), samples, 1), 0u);
  EXPECT_EQ(kestrin_core_take_audio(core.get(), samples, 0), 0u);
  // An odd capacity moves capacity / 2 frames, oldest first, left then right.
  EXPECT_EQ(kestrin_core_take_audio(core.get(), samples, 5), 4u);
  // The fake's frame n holds n on the left and -n on the right, so a sample's value tells which
  // frame it came from.
  EXPECT_EQ(samples[0], 0);
  EXPECT_EQ(samples[1], 0);
  EXPECT_EQ(samples[2], 1);
  EXPECT_EQ(samples[3], -1);
  EXPECT_EQ(samples[4], 0);  // untouched beyond the frames written
  EXPECT_EQ(kestrin_core_take_audio(core.get(), samples, 16), 6u);
  // The second take goes on at frame 2 and ends with frame 4, whose right sample is -4.
  EXPECT_EQ(samples[0], 2);
  EXPECT_EQ(samples[5], -4);
  EXPECT_EQ(kestrin_core_take_audio(core.get(), samples, 16), 0u);
}

// A full ring drops the new frames and keeps those already waiting. After 3 of the first 10000
// frames are taken, 9997 wait; 6387 more fill the ring's 16384. Were the oldest overwritten
// instead, the first frame read would be 3616, not 3.
TEST(CoreFrontTest, RingOverflowKeepsTheOldest) {
  CorePtr core = make_fake();
  kestrin_fake_core_of(core.get())->audio_frames = 10000;
  kestrin_core_run_frame(core.get());
  // Take a few so that the ring's read index is not 0 when it wraps.
  std::vector<int16_t> samples(2 * 20000);
  EXPECT_EQ(kestrin_core_take_audio(core.get(), samples.data(), 2 * 3), 6u);
  kestrin_core_run_frame(core.get());  // frames 10000..19999: 6387 fit, the rest are dropped
  EXPECT_EQ(core->ring_count, kestrin_core_ring_frames);
  const size_t taken = kestrin_core_take_audio(core.get(), samples.data(), samples.size());
  ASSERT_EQ(taken, 2 * kestrin_core_ring_frames);
  for (size_t i = 0; i < kestrin_core_ring_frames; ++i) {
    // The fake numbers its frames on across runs, so an unbroken count from 3 to 16386 proves that
    // nothing was lost or swapped where the ring wraps or where the second run begins.
    const auto expected = static_cast<int16_t>(3 + i);
    ASSERT_EQ(samples[2 * i], expected) << i;
    ASSERT_EQ(samples[2 * i + 1], -expected) << i;
  }
}

TEST(CoreFrontTest, BatteryRamSizeMustMatch) {
  CorePtr core = make_fake(0, 8192);
  // One byte longer than the cartridge RAM, so that the size 8193 tried below still lies within
  // this buffer.
  std::vector<uint8_t> ram(8193, 0xA5);
  kestrin_fake_core *fake = kestrin_fake_core_of(core.get());
  EXPECT_EQ(kestrin_core_sram_size(core.get()), 8192u);
  for (size_t size : {size_t{8191}, size_t{8193}, size_t{0}}) {
    EXPECT_EQ(kestrin_core_load_sram(core.get(), ram.data(), size), -1) << size;
    EXPECT_EQ(kestrin_core_save_sram(core.get(), ram.data(), size), -1) << size;
  }
  // The refused loads copied nothing, not even the part that would have fitted.
  EXPECT_EQ(fake->cart_ram, std::vector<uint8_t>(8192, 0));
  EXPECT_EQ(kestrin_core_load_sram(core.get(), ram.data(), 8192), 0);
  // The last byte shows that the accepted load reached the end of the RAM.
  EXPECT_EQ(fake->cart_ram[8191], 0xA5);
}

TEST(CoreFrontTest, StateSizeMustMatchToSave) {
  CorePtr core = make_fake();
  const size_t size = kestrin_core_state_size(core.get());
  // The buffer really has room for size + 1 bytes, so the refusal is about the size not being
  // exact, and the fill shows that the refused save left the first byte alone.
  std::vector<uint8_t> state(size + 1, 0xEE);
  EXPECT_EQ(kestrin_core_save_state(core.get(), state.data(), size + 1), -1);
  EXPECT_EQ(state[0], 0xEE);
  EXPECT_EQ(kestrin_core_save_state(core.get(), state.data(), size), 0);
  // load_state leaves the size check to the back end; the fake refuses a wrong size.
  EXPECT_EQ(kestrin_core_load_state(core.get(), state.data(), size - 1), -1);
  EXPECT_EQ(kestrin_core_load_state(core.get(), state.data(), size), 0);
}

TEST(CoreFrontTest, MemoryRegionOutOfRange) {
  CorePtr core = make_fake();
  for (int region : {9, -1, 100}) {
    // Starting from 77 shows that an unknown region sets both outputs to 0, so a caller never
    // reads a stale size or bank.
    uint64_t size = 77;
    uint16_t bank = 77;
    EXPECT_EQ(kestrin_core_memory(core.get(), region, &size, &bank), nullptr) << region;
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bank, 0u);
  }
  uint64_t size = 0;
  EXPECT_NE(kestrin_core_memory(core.get(), kestrin_core_region_wram, &size, nullptr), nullptr);
  EXPECT_EQ(size, 32768u);
  // Both outputs are optional; a caller that wants just the pointer passes null for them.
  EXPECT_NE(kestrin_core_memory(core.get(), kestrin_core_region_obj_palette, nullptr, nullptr), nullptr);
}

TEST(CoreFrontTest, WriteVramOnlyWhenItFits) {
  CorePtr core = make_fake();
  kestrin_fake_core *fake = kestrin_fake_core_of(core.get());
  const uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    size_t offset, length;
    bool written;
  };
  // Video RAM is 16384 bytes, so 16380 + 4 just fits and 16381 + 4 does not. The last two cases
  // wrap: SIZE_MAX + 4 comes to 3 and SIZE_MAX - 1 + 2 to 0, which a plain test of offset + length
  // against the size would let through.
  const Case cases[] = {
      {16380, 4, true},  {16381, 4, false},    {16384, 0, true},
      {16385, 0, false}, {SIZE_MAX, 4, false}, {SIZE_MAX - 1, 2, false},
  };
  for (const Case &c : cases) {
    // Cleared for each case, or the bytes written by the first would count as a change in the
    // later ones.
    std::memset(fake->vram, 0, sizeof fake->vram);
    kestrin_core_write_vram(core.get(), c.offset, bytes, c.length);
    const bool changed = fake->vram[16380] == 1 && fake->vram[16383] == 4;
    // An empty write at the very end is in range but leaves nothing to see, hence the test of the
    // length.
    EXPECT_EQ(changed, c.written && c.length > 0) << c.offset << " " << c.length;
  }
}

TEST(CoreFrontTest, ColourCorrectionIsStoredAsZeroOrOne) {
  CorePtr core = make_fake();
  kestrin_core_set_colour_correction(core.get(), 5);
  EXPECT_EQ(kestrin_core_colour_correction(core.get()), 1);
  // The back end receives the reduced value too, not the 5 that was passed in.
  EXPECT_EQ(kestrin_fake_core_of(core.get())->colour_correction, 1);
  kestrin_core_set_colour_correction(core.get(), 0);
  EXPECT_EQ(kestrin_core_colour_correction(core.get()), 0);
  // With correction off, the five red bits, all set, widen from 31 to 255; the result has alpha on
  // top, then red, green and blue.
  EXPECT_EQ(kestrin_core_convert_rgb555(core.get(), 0x001F), 0xFFFF0000u);
}

// What the hooks saw. The hooks are plain function pointers and can capture nothing, so they reach
// this through the user pointer.
struct HookLog {
  int executes = 0;
  int writes = 0;
  uint16_t last_sp = 0;
};

TEST(CoreFrontTest, SetHooksCopiesAndClears) {
  CorePtr core = make_fake();
  kestrin_fake_core *fake = kestrin_fake_core_of(core.get());
  HookLog log;
  kestrin_core_hooks hooks{};
  hooks.execute = [](void *user, uint16_t, uint8_t, uint16_t sp) {
    auto *l = static_cast<HookLog *>(user);
    ++l->executes;
    l->last_sp = sp;
  };
  hooks.write = [](void *user, uint16_t, uint8_t) { ++static_cast<HookLog *>(user)->writes; };
  kestrin_core_set_hooks(core.get(), &hooks, &log);
  hooks.execute = nullptr;  // the core holds its own copy
  // The back end is told once for each call that sets or clears the hooks.
  EXPECT_EQ(fake->hooks_changed_calls, 1u);
  kestrin_fake_core_execute(core.get(), 0x150, 0x00);
  kestrin_fake_core_write(core.get(), 0xC000, 7);
  EXPECT_EQ(log.executes, 1);
  EXPECT_EQ(log.writes, 1);
  EXPECT_EQ(log.last_sp, 0xFFFE);
  // A user pointer passed along with null hooks is not kept: both are cleared together.
  kestrin_core_set_hooks(core.get(), nullptr, &log);
  EXPECT_EQ(fake->hooks_changed_calls, 2u);
  EXPECT_EQ(core->hook_user, nullptr);
  kestrin_fake_core_execute(core.get(), 0x150, 0x00);
  kestrin_fake_core_write(core.get(), 0xC000, 8);
  EXPECT_EQ(log.executes, 1);
  EXPECT_EQ(log.writes, 1);
  // The write still reached memory: clearing the hooks stops the reports, not the access.
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xC000), 8);
}

TEST(CoreFrontTest, RegistersGiveTheOutputBack) {
  CorePtr core = make_fake();
  const kestrin_core_register_set set{0x12FF, 0x3456, 0x789A, 0xBCDE, 0xDFF0, 0x4000};
  kestrin_core_set_registers(core.get(), &set);
  kestrin_core_register_set out{};
  EXPECT_EQ(kestrin_core_registers(&out, core.get()), &out);
  // The low four bits of F do not exist on this CPU, so 0x12FF reads back as 0x12F0.
  EXPECT_EQ(out.af, 0x12F0);
  EXPECT_EQ(out.bc, 0x3456);
  EXPECT_EQ(out.pc, 0x4000);
}

// Destroying none does nothing; destroying a core calls its back end's destroy once, with the core, before the
// record is freed (under ASan a use after the free or a second free would show).
int destroy_calls;
// Global, like the counter, because the destroy operation is a plain function pointer that
// receives nothing but the core.
kestrin_core *destroyed;

TEST(CoreFrontTest, DestroyAcceptsNoneAndDestroysACoreOnce) {
  // Static, so that the table outlives the core made with it. Every operation but destroy stays
  // null, so this test may do no more with the core than create and destroy it.
  static const kestrin_core_ops counting = [] {
    kestrin_core_ops ops{};
    ops.destroy = [](kestrin_core *core) {
      ++destroy_calls;
      destroyed = core;
      EXPECT_EQ(core->kind, kestrin_core_kind_mgba);  // the record is still whole
    };
    return ops;
  }();
  // Returning 0 reports success, which lets the creation go through without a real back end.
  const auto init = [](kestrin_core *, const uint8_t *, size_t, const kestrin_core_options *) { return 0; };
  const std::vector<uint8_t> rom = kestrin_fake_core_rom();
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  kestrin_core *core = kestrin_core_create_with(&counting, init, rom.data(), rom.size(), &options);
  ASSERT_NE(core, nullptr);
  destroy_calls = 0;
  kestrin_core_destroy(nullptr);
  EXPECT_EQ(destroy_calls, 0);
  kestrin_core_destroy(core);
  EXPECT_EQ(destroy_calls, 1);
  // By now the record is freed: the two addresses are compared, and neither may be followed.
  EXPECT_EQ(destroyed, core);
}

}  // namespace
