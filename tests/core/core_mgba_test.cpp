// The mGBA back end on fixture ROMs built by the test-ROM builder.
#include "core/core.h"
#include "core/core_mgba.h"

#include "support/core_fixtures.h"
#include "support/scroll_rom.h"
#include "support/test_rom.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace kestrin::test;

CorePtr make_mgba(const std::vector<uint8_t> &rom, uint32_t sample_rate = 48000) {
  return make_core(rom, kestrin_core_kind_mgba, sample_rate);
}

std::vector<uint8_t> finish(TestRom &rom) {
  EXPECT_TRUE(rom.finish()) << rom.error;
  return rom.image;
}

std::vector<uint8_t> saved_state(kestrin_core *core) {
  std::vector<uint8_t> state(kestrin_core_state_size(core));
  EXPECT_EQ(kestrin_core_save_state(core, state.data(), state.size()), 0);
  return state;
}

// Rendering off.

TEST(CoreMgbaTest, RenderingOffLeavesThePicture) {
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 1};
  const std::vector<uint8_t> image = green_rom();
  CorePtr core(kestrin_core_create(image.data(), image.size(), &options));
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(run_past_boot(core.get()));
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  // Only the boot's frames with the LCD off and its artificial frame fill the picture (white); nothing is
  // drawn.
  EXPECT_TRUE(all_of_colour(core.get(), 0xFFFFFFFF));
  EXPECT_EQ(kestrin_core_peek(core.get(), 0xFF40), 0x91);
}

// Audio.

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

// Vblank types.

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

// The end of a state: the adapter's frame values (last frame end, last real frame end, the repeat window and
// LCD-on flags), then the link port's transfer (bits to come, the byte coming in, the bit period, the time to the
// next bit), then the picture shown (4 bytes a pixel). Offsets from the state's end.
constexpr size_t state_picture_part = 160 * 144 * 4;
constexpr size_t state_serial_part = 8;
constexpr size_t state_serial_at = state_picture_part + state_serial_part;
constexpr size_t state_frame_values = 10 + state_serial_at;
constexpr size_t state_last_end = state_frame_values, state_last_real_end = state_frame_values - 4;

// A little-endian 32-bit value of a state.
uint32_t le32(const std::vector<uint8_t> &state, size_t offset) {
  return static_cast<uint32_t>(state[offset] | state[offset + 1] << 8 | state[offset + 2] << 16 |
                               state[offset + 3] << 24);
}

uint32_t state_time(const std::vector<uint8_t> &state, size_t from_end) { return le32(state, state.size() - from_end); }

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
    picture = kestrin::test::picture(core.get());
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
    EXPECT_TRUE(all_of_colour(core, 0xFFFFFFFF));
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
      EXPECT_TRUE(all_of_colour(at.core.get(), 0xFFFFFFFF));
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
    EXPECT_TRUE(all_of_colour(at.core.get(), 0xFFFFFFFF)) << k;
  }
  ASSERT_EQ(run.writes.size(), 1u);
  EXPECT_GT(run.writes[0].time - last, 0u);
}

// Savestates. Offsets in mGBA 0.10.5's own state (GBSerializedState), the first 71680 bytes of the core's state.
constexpr size_t state_timer_next_event = 340;  // 32-bit time to the timer's next event
constexpr size_t state_video_flags = 205;       // bit 4: no mode event scheduled, bit 5: no frame event
constexpr size_t state_memory_flags = 404;      // bit 1: clock access, bits 5-7: the clock register selected

TEST(CoreMgbaTest, StateWithAnEventFarInThePastIsRefused) {
  Twins twins(busy_rom(), kestrin_core_kind_mgba);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  // mGBA would replay the timer's event without end (a hang), so the adapter refuses the state.
  for (uint8_t high : {uint8_t{0xCE}, uint8_t{0x80}, uint8_t{0x7F}}) {
    std::vector<uint8_t> corrupt = state;
    corrupt[state_timer_next_event + 3] = high;
    EXPECT_EQ(kestrin_core_load_state(core, corrupt.data(), corrupt.size()), -1) << int{high};
  }
  EXPECT_EQ(twins.frames_in_step(10), 10);
}

// A state whose frame values say the LCD came on just after its last frame end: the next frame end repeats
// the picture the state holds, which the core shows from the load on.
TEST(CoreMgbaTest, RepeatAfterALoadedStateLeavesThePicture) {
  CorePtr core = make_mgba(busy_rom());
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core.get());
  }
  std::vector<uint8_t> state(kestrin_core_state_size(core.get()));
  ASSERT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), 0);
  uint8_t *values = state.data() + state.size() - state_frame_values;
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

// Games that switch the LCD off in each vertical blank and on again at once, so that every frame end after it
// repeats the picture before it. The chain starts from the red background drawn over three frames, or, with the LCD
// left off for two frames before the blinking starts (an artificial frame, then a white one), from white.
std::vector<uint8_t> blinking_rom(bool from_white) {
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0).call("wait_vblank");
  set_red_background(main);
  main.ld(R8::C, 3).label("frames").call("wait_vblank").dec(R8::C).jr(Cond::NZ, "frames");
  if (from_white) {
    main.xor_(R8::A).ldh_a8_a(0x40).delay(2 * 17556).lcd_on(0x91);
  }
  main.label("blink").call("wait_vblank").xor_(R8::A).ldh_a8_a(0x40).lcd_on(0x91).jr("blink");
  add_wait_vblank(main);
  TestRom rom(Game::ages, rom_size_small);
  return finish(rom.main(main));
}

bool every_pixel_opaque(const std::vector<uint32_t> &p) {
  return std::all_of(p.begin(), p.end(), [](uint32_t pixel) { return pixel >> 24 == 0xFF; });
}

// A state saved at each of the game's first frame ends and loaded into a core that has run nothing shows, over the
// next three frames, the pictures that the game that ran on showed: the boot, the real frames, and the frames that
// repeat the red or the white picture.
TEST(CoreMgbaTest, LoadedStatesShowThePicturesOfTheGameThatRanOn) {
  constexpr int frames = 90, after = 3;
  for (const bool from_white : {false, true}) {
    SCOPED_TRACE(from_white ? "from white" : "from red");
    const std::vector<uint8_t> image = blinking_rom(from_white);
    CorePtr ran = make_mgba(image);
    std::vector<std::vector<uint8_t>> states;
    std::vector<std::vector<uint32_t>> pictures;
    for (int frame = 0; frame < frames + after; ++frame) {
      states.push_back(saved_state(ran.get()));
      kestrin_core_run_frame(ran.get());
      pictures.push_back(picture(ran.get()));
    }
    EXPECT_TRUE(red_background(pictures[frames]) != from_white) << "the chain repeats the picture it started from";
    std::vector<int> apart;
    for (int frame = 0; frame < frames; ++frame) {
      CorePtr loaded = make_mgba(image);
      ASSERT_EQ(kestrin_core_load_state(loaded.get(), states[frame].data(), states[frame].size()), 0) << frame;
      for (int k = 0; k < after; ++k) {
        kestrin_core_run_frame(loaded.get());
        const std::vector<uint32_t> shown = picture(loaded.get());
        if (shown != pictures[frame + k] || !every_pixel_opaque(shown)) {
          apart.push_back(frame);
          break;
        }
      }
    }
    EXPECT_EQ(apart, std::vector<int>{}) << apart.size() << " of " << frames;
  }
}

// The picture a state holds is shown from the load on, each pixel opaque whatever the state's bytes; a state as
// earlier builds wrote it, without the picture (or without the link port's part as well), loads with a white one.
// The game that blinks the LCD in each vertical blank then repeats that picture.
TEST(CoreMgbaTest, StatePictureIsShownFromTheLoadOn) {
  const std::vector<uint8_t> image = blinking_rom(false);
  CorePtr ran = make_mgba(image);
  for (int frame = 0; frame < 60; ++frame) {
    kestrin_core_run_frame(ran.get());
  }
  const std::vector<uint8_t> state = saved_state(ran.get());
  const std::vector<uint32_t> shown = picture(ran.get());
  ASSERT_TRUE(red_background(shown));
  std::vector<uint8_t> see_through = state;
  for (size_t at = state.size() - state_picture_part + 3; at < state.size(); at += 4) {
    see_through[at] = 0;
  }
  std::vector<uint8_t> without_picture = state, without_both = state;
  without_picture.resize(state.size() - state_picture_part);
  without_both.resize(state.size() - state_serial_at);
  const std::vector<uint32_t> white(shown.size(), 0xFFFFFFFFu);
  const struct {
    const char *name;
    const std::vector<uint8_t> &state;
    const std::vector<uint32_t> &picture;
  } cases[] = {
      {"the whole state", state, shown},
      {"pixels without their alpha", see_through, shown},
      {"without the picture", without_picture, white},
      {"without the picture and the link port's part", without_both, white},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CorePtr loaded = make_mgba(image);
    ASSERT_EQ(kestrin_core_load_state(loaded.get(), c.state.data(), c.state.size()), 0);
    EXPECT_EQ(picture(loaded.get()), c.picture);
    for (int frame = 0; frame < 3; ++frame) {
      kestrin_core_run_frame(loaded.get());
      EXPECT_EQ(picture(loaded.get()), c.picture) << frame;
    }
  }
}

// The cartridge's clock registers are five; a state that selects a sixth, seventh or eighth with clock access
// on is refused, one that selects the fifth is taken.
TEST(CoreMgbaTest, StateSelectingAClockRegisterBeyondTheFifthIsRefused) {
  Twins twins(busy_rom(), kestrin_core_kind_mgba);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  for (uint8_t reg : {uint8_t{5}, uint8_t{6}, uint8_t{7}}) {
    std::vector<uint8_t> corrupt = state;
    corrupt[state_memory_flags] = static_cast<uint8_t>((corrupt[state_memory_flags] & 0x1F) | 0x02 | reg << 5);
    EXPECT_EQ(kestrin_core_load_state(core, corrupt.data(), corrupt.size()), -1) << int{reg};
  }
  EXPECT_EQ(twins.frames_in_step(10), 10);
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
constexpr size_t state_hdma_dest = 378;           // where the colour-VRAM DMA writes its next byte
constexpr size_t state_mbc1_stride = 389;         // MBC1's multicart stride
constexpr size_t state_audio_sample_index = 476;  // index into the audio's batch of 32 samples

TEST(CoreMgbaTest, StatesWithUnboundedFieldsAreRefused) {
  Twins twins(busy_rom(), kestrin_core_kind_mgba);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  ASSERT_EQ(state[state_model], 0x80);
  const StateField blocked{"blocked", state_cpu_flags, {static_cast<uint8_t>(state[state_cpu_flags] | 0x20)}};
  const StateField dma_soon{"dma soon", state_hdma_next, {100, 0, 0, 0}};
  const StateField irq_pending{"irq", state_timer_flags, {static_cast<uint8_t>(state[state_timer_flags] | 1)}};
  const StateField step_at_20{"step", state_timer_next_event, {20, 0, 0, 0}};
  const StateField units_512{"units", state_timer_next_div, {0x00, 0x02, 0x00, 0x00}};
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
      {"timer event past its divider units", with_fields(state, {units_512, {"", state_timer_next_event, {1, 2, 0, 0}}})},
      {"timer event 0x10000 ahead", with_fields(state, {{"", state_timer_next_event, {0x00, 0x00, 0x01, 0x00}}})},
      {"timer event more than a step back",
       with_fields(state, {{"", state_timer_next_event, {0xDF, 0xFF, 0xFF, 0xFF}}})},
      {"timer event 16 steps back", with_fields(state, {{"", state_timer_next_event, {0x00, 0xFE, 0xFF, 0xFF}}})},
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
  EXPECT_EQ(twins.frames_in_step(10), 10);
  // The bounds themselves are taken, and the game runs on.
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } taken[] = {
      {"blocked by a DMA of 2048 bytes",
       with_fields(state,
                   {blocked, dma_soon, {"", state_hdma_remaining, {0, 8}}, {"", state_hdma_dest, {0x00, 0x80}}})},
      {"16 divider steps", with_fields(state, {{"", state_timer_next_div, {0x00, 0x02, 0x00, 0x00}}})},
      {"timer event at its divider units", with_fields(state, {units_512, {"", state_timer_next_event, {0, 2, 0, 0}}})},
      {"timer event a step back", with_fields(state, {{"", state_timer_next_event, {0xE0, 0xFF, 0xFF, 0xFF}}})},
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
  Twins twins(recartridged(busy_rom(), 0x03, 0x02),
              kestrin_core_kind_mgba);  // MBC1 with RAM and battery, one 8 KiB bank
  ASSERT_NE(twins.core, nullptr);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  kestrin_core *core = twins.core.get();
  ASSERT_EQ(state[state_mbc1_stride], 5);
  for (uint8_t stride : {uint8_t{4}, uint8_t{40}, uint8_t{255}}) {
    const std::vector<uint8_t> other = with_fields(state, {{"", state_mbc1_stride, {stride}}});
    EXPECT_EQ(kestrin_core_load_state(core, other.data(), other.size()), -1) << int{stride};
  }
  EXPECT_EQ(twins.frames_in_step(10), 10);
  EXPECT_EQ(kestrin_core_load_state(core, state.data(), state.size()), 0);
}

// Every field of mGBA's own state that the adapter's load checks, and those mGBA checks itself, each set out of
// the range the running core reaches: each state is refused, the core's state is the same afterwards and it runs
// on in step with its twin. At the checks' bounds the states are taken and run.
constexpr size_t state_master_cycles = 12;       // mGBA's time at the CPU's last event
constexpr size_t state_cpu_cycles = 44;          // the CPU's cycles since then
constexpr size_t state_execution_state = 57;     // the CPU's step within its instruction (3: a fetch)
constexpr size_t state_ei_pending = 60;          // time to the pending EI (cpu flags bit 3)
constexpr size_t state_noise_last_step = 156;    // the noise channel's last step, an absolute time
constexpr size_t state_audio_next_sample = 176;  // time to the audio's sample event
constexpr size_t state_video_x = 180;            // the video's position on its line
constexpr size_t state_video_ly = 182;           // the video's line
constexpr size_t state_video_next_frame = 184;   // time to the frame event
constexpr size_t state_video_next_mode = 192;    // time to the mode event
constexpr size_t state_rom_bank = 360;           // the ROM bank at 4000-7FFF
constexpr size_t state_dma_next = 364;           // time to the OAM DMA's next byte
constexpr size_t state_dma_dest = 370;           // the OAM DMA's next byte in OAM
constexpr size_t state_dma_remaining = 382;      // bytes the OAM DMA has still to move
constexpr size_t state_clock_latch = 388;        // a clock cartridge's last latch, 64-bit seconds since 1970
constexpr size_t state_audio_batch_time = 472;   // the time of the audio's sample batch
constexpr size_t state_nr52 = 768 + 0x26;        // bit 3: the noise channel plays
constexpr size_t state_hdma5 = 768 + 0x55;       // the colour-VRAM DMA's blocks to move, less one

constexpr uint8_t memory_flag_hblank_dma = 0x10;
constexpr uint32_t longest_noise_period = 7340032;
constexpr uint32_t audio_lag_longest = 16 * frame_units;

std::vector<uint8_t> le(uint64_t value, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return bytes;
}

uint32_t state_now(const std::vector<uint8_t> &state) {
  return le32(state, state_master_cycles) + le32(state, state_cpu_cycles);
}

struct StateCase {
  const char *name;
  std::vector<uint8_t> bytes;
};

// Loads each refused state into the twins' core: each is refused, the core's state stays as it was and it runs on
// in step with its twin. Then each taken state loads and runs.
void expect_refused_then_taken(Twins &twins, const std::vector<StateCase> &refused,
                               const std::vector<StateCase> &taken) {
  kestrin_core *core = twins.core.get();
  const std::vector<uint8_t> before = twins.state();
  for (const StateCase &c : refused) {
    EXPECT_EQ(kestrin_core_load_state(core, c.bytes.data(), c.bytes.size()), -1) << c.name;
  }
  EXPECT_EQ(twins.state(), before);
  EXPECT_EQ(twins.frames_in_step(10), 10);
  for (const StateCase &c : taken) {
    ASSERT_EQ(kestrin_core_load_state(core, c.bytes.data(), c.bytes.size()), 0) << c.name;
    for (int frame = 0; frame < 3; ++frame) {
      kestrin_core_run_frame(core);
    }
  }
}

TEST(CoreMgbaTest, StatesWithFieldsOutOfRangeAreRefusedAndTheGameRunsOn) {
  Twins twins(busy_rom(), kestrin_core_kind_mgba);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  ASSERT_FALSE(state.empty());
  const uint32_t now = state_now(state);
  const auto at = [&](size_t offset, uint64_t value, size_t size) { return StateField{"", offset, le(value, size)}; };
  const auto with_flag = [&](size_t offset, uint8_t bits) {
    return StateField{"", offset, {static_cast<uint8_t>(state[offset] | bits)}};
  };
  const auto event_far = [&](size_t offset) { return at(offset, 0x80000000u, 4); };
  const StateField noise_plays = with_flag(state_nr52, 0x08);
  const StateField hblank_dma = with_flag(state_memory_flags, memory_flag_hblank_dma);
  const StateField blocked = with_flag(state_cpu_flags, 0x20);
  // HDMA5 while a horizontal-blank DMA goes on: the blocks still to move, less one.
  const auto hdma_blocks = [&](uint8_t blocks) { return at(state_hdma5, blocks - 1, 1); };
  const std::vector<StateCase> refused = {
      // mGBA's own checks.
      {"execution state not at a fetch", with_fields(state, {at(state_execution_state, 0, 1)})},
      {"CPU cycles negative", with_fields(state, {at(state_cpu_cycles, 0xFFFFFFFF, 4)})},
      {"CPU cycles of a second", with_fields(state, {at(state_cpu_cycles, 4194304, 4)})},
      {"video position left of -7", with_fields(state, {at(state_video_x, 0xFFF8, 2)})},
      {"video position right of 160", with_fields(state, {at(state_video_x, 161, 2)})},
      {"video line past 154", with_fields(state, {at(state_video_ly, 155, 2)})},
      {"video line negative", with_fields(state, {at(state_video_ly, 0x8000, 2)})},
      {"vertical blank's line outside mode 1",
       with_fields(state, {at(state_video_ly, 150, 2), at(state_video_flags, state[state_video_flags] & 0xF3, 1)})},
      {"OAM DMA past OAM",
       with_fields(state, {at(state_dma_dest, 150, 2), at(state_dma_remaining, 20, 1), at(state_dma_next, 4, 4)})},
      // Model and event times.
      {"another model", with_fields(state, {at(state_model, 0x40, 1)})},
      {"timer's event far", with_fields(state, {event_far(state_timer_next_event)})},
      {"sample event far", with_fields(state, {event_far(state_audio_next_sample)})},
      {"EI far", with_fields(state, {with_flag(state_cpu_flags, 0x08), event_far(state_ei_pending)})},
      {"timer interrupt far", with_fields(state, {with_flag(state_timer_flags, 1), event_far(state_timer_next_irq)})},
      {"mode event far", with_fields(state, {at(state_video_flags, state[state_video_flags] & 0xEF, 1),
                                             event_far(state_video_next_mode)})},
      {"frame event far", with_fields(state, {at(state_video_flags, state[state_video_flags] & 0xDF, 1),
                                              event_far(state_video_next_frame)})},
      {"OAM DMA far", with_fields(state, {at(state_dma_remaining, 1, 1), event_far(state_dma_next)})},
      {"colour DMA far", with_fields(state, {blocked, at(state_hdma_remaining, 16, 2), at(state_hdma_dest, 0x8000, 2),
                                             event_far(state_hdma_next)})},
      // The colour-VRAM DMA's destination.
      {"colour DMA aimed at HDMA5", with_fields(state, {hblank_dma, at(state_hdma_dest, 0xFF55, 2)})},
      {"colour DMA below video RAM", with_fields(state, {hblank_dma, at(state_hdma_dest, 0x7FF0, 2)})},
      {"colour DMA block past A7FF", with_fields(state, {hblank_dma, at(state_hdma_dest, 0xA7F8, 2)})},
      {"colour DMA run past A7FF", with_fields(state, {blocked, at(state_hdma_remaining, 0x800, 2),
                                                       at(state_hdma_dest, 0xA010, 2), at(state_hdma_next, 4, 4)})},
      // Audio.
      {"sample index 255", with_fields(state, {at(state_audio_sample_index, 255, 1)})},
      {"sample batch far behind", with_fields(state, {at(state_audio_batch_time, now - 0x80000000u, 4)})},
      {"sample batch 16 frames and a unit behind",
       with_fields(state, {at(state_audio_batch_time, now - audio_lag_longest - 1, 4)})},
      {"sample batch a frame and a unit ahead",
       with_fields(state, {at(state_audio_batch_time, now + frame_units + 1, 4)})},
      {"noise step 2^31 behind", with_fields(state, {noise_plays, at(state_noise_last_step, now - 0x7FFFFFF0u, 4)})},
      {"noise step past its longest period",
       with_fields(state,
                   {noise_plays, at(state_noise_last_step, now - longest_noise_period - audio_lag_longest - 1, 4)})},
      // The cartridge (32 KiB: banks 0 and 1).
      {"ROM bank 2", with_fields(state, {at(state_rom_bank, 2, 2)})},
      {"ROM bank 65535", with_fields(state, {at(state_rom_bank, 0xFFFF, 2)})},
      {"hblank DMA aimed at LCDC", with_fields(state, {hblank_dma, hdma_blocks(8), at(state_hdma_dest, 0xFF40, 2)})},
  };
  const std::vector<StateCase> taken = {
      {"hblank DMA's first block at 8000",
       with_fields(state, {hblank_dma, hdma_blocks(8), at(state_hdma_dest, 0x8000, 2)})},
      {"hblank DMA's last block at A7F0",
       with_fields(state, {hblank_dma, hdma_blocks(1), at(state_hdma_dest, 0xA7F0, 2)})},
      {"colour DMA run to A7FF", with_fields(state, {blocked, at(state_hdma_remaining, 0x800, 2),
                                                     at(state_hdma_dest, 0xA000, 2), at(state_hdma_next, 4, 4)})},
      {"sample batch 16 frames behind", with_fields(state, {at(state_audio_batch_time, now - audio_lag_longest, 4)})},
      {"sample batch a frame ahead", with_fields(state, {at(state_audio_batch_time, now + frame_units, 4)})},
      {"noise step its longest period and the lag behind",
       with_fields(state, {noise_plays, at(state_noise_last_step, now - longest_noise_period - audio_lag_longest, 4)})},
      {"ROM bank 1", with_fields(state, {at(state_rom_bank, 1, 2)})},
  };
  expect_refused_then_taken(twins, refused, taken);
}

// A cartridge with a clock: its last latch is whatever the host's clock said, taken within 2^62 seconds of 1970
// either way (mGBA subtracts it from the clock now as a signed 64-bit count).
TEST(CoreMgbaTest, ClockStateWithALatchOutOfRangeIsRefused) {
  Twins twins(recartridged(busy_rom(), 0x10, 0x02), kestrin_core_kind_mgba);  // MBC3 with clock, RAM and battery
  ASSERT_NE(twins.core, nullptr);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  ASSERT_FALSE(state.empty());
  const auto latch = [&](int64_t seconds) {
    return with_fields(state, {{"", state_clock_latch, le(static_cast<uint64_t>(seconds), 8)}});
  };
  constexpr int64_t furthest = int64_t{1} << 62;
  expect_refused_then_taken(twins,
                            {{"latch 2^62 seconds on", latch(furthest)},
                             {"latch 2^62 seconds before 1970", latch(-furthest)},
                             {"latch at the end of time", latch(INT64_MIN)},
                             {"latch at the other end", latch(INT64_MAX)}},
                            {{"latch in 1970", latch(0)},
                             {"latch a second before 1970", latch(-1)},
                             {"latch past 2^40", latch((int64_t{1} << 40) + 1)},
                             {"latch just short of 2^62 seconds on", latch(furthest - 1)},
                             {"latch just short of 2^62 seconds before", latch(1 - furthest)}});
}

// A playing noise channel's last step of 0 (the 32-bit time wraps every 2^32 units) mGBA makes up again on loading,
// within a period of now, unless the channel's envelope is dead: 100 frames in, 0 lies far behind.
TEST(CoreMgbaTest, NoiseStepOfZeroIsTakenWhereMgbaMakesItUp) {
  constexpr size_t state_audio_flags = 164;  // bits 20-21: the noise channel's envelope dead (2: silent for good)
  Twins twins(busy_rom(), kestrin_core_kind_mgba);
  twins.run(100);
  const std::vector<uint8_t> state = twins.state();
  ASSERT_FALSE(state.empty());
  ASSERT_GT(state_now(state), longest_noise_period + audio_lag_longest);
  const auto noise_at_zero = [&](uint8_t dead) {
    return with_fields(
        state,
        {{"", state_nr52, {static_cast<uint8_t>(state[state_nr52] | 0x08)}},
         {"", state_noise_last_step, le(0, 4)},
         {"", state_audio_flags + 2, {static_cast<uint8_t>((state[state_audio_flags + 2] & 0xCF) | dead << 4)}}});
  };
  expect_refused_then_taken(twins, {{"envelope dead", noise_at_zero(2)}, {"envelope dead, 3", noise_at_zero(3)}},
                            {{"envelope alive", noise_at_zero(0)}, {"envelope silent", noise_at_zero(1)}});
}

std::vector<kestrin_core_seam_field> checked_fields(kestrin_core *core) {
  std::vector<kestrin_core_seam_field> fields(kestrin_core_mgba_seam_state_fields(core, nullptr, 0));
  EXPECT_EQ(kestrin_core_mgba_seam_state_fields(core, fields.data(), fields.size()), fields.size());
  return fields;
}

bool has_field(const std::vector<kestrin_core_seam_field> &fields, size_t offset, uint32_t size) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const kestrin_core_seam_field &f) { return f.offset == offset && f.size == size; });
}

// The checked fields as the seam names them, for the cartridge at hand; a short buffer gets only its capacity.
TEST(CoreMgbaTest, SeamNamesTheCheckedFieldsOfTheCartridge) {
  CorePtr plain = make_mgba(busy_rom());
  CorePtr mbc1 = make_mgba(recartridged(busy_rom(), 0x03, 0x02));
  CorePtr clock = make_mgba(recartridged(busy_rom(), 0x10, 0x02));
  const std::vector<kestrin_core_seam_field> fields = checked_fields(plain.get());
  const size_t serial_part = kestrin_core_state_size(plain.get()) - state_serial_at;
  for (const kestrin_core_seam_field &f : fields) {
    EXPECT_TRUE(f.size == 1 || f.size == 2 || f.size == 4) << f.offset;
    EXPECT_TRUE(f.offset + f.size <= 71680u || f.offset >= serial_part) << f.offset;  // mGBA's own, or the port's
    EXPECT_LE(f.offset + f.size, serial_part + state_serial_part) << f.offset;
  }
  EXPECT_TRUE(has_field(fields, serial_part, 1));      // bits to come
  EXPECT_TRUE(has_field(fields, serial_part + 2, 2));  // the period
  EXPECT_TRUE(has_field(fields, serial_part + 4, 4));  // the time to the next bit
  for (size_t offset : {state_model, state_cpu_flags, state_hdma_dest, state_hdma_remaining, state_noise_last_step,
                        state_audio_batch_time, state_nr52, state_rom_bank, state_video_ly, state_timer_next_div}) {
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [&](const auto &f) { return f.offset == offset; })) << offset;
  }
  EXPECT_FALSE(has_field(fields, state_mbc1_stride, 1));
  EXPECT_FALSE(has_field(fields, state_clock_latch, 4));
  const std::vector<kestrin_core_seam_field> with_stride = checked_fields(mbc1.get());
  EXPECT_EQ(with_stride.size(), fields.size() + 1);
  EXPECT_TRUE(has_field(with_stride, state_mbc1_stride, 1));
  const std::vector<kestrin_core_seam_field> with_clock = checked_fields(clock.get());
  EXPECT_TRUE(has_field(with_clock, state_clock_latch, 4));
  EXPECT_TRUE(has_field(with_clock, state_clock_latch + 4, 4));
  std::vector<kestrin_core_seam_field> three(4, kestrin_core_seam_field{99, 99});
  EXPECT_EQ(kestrin_core_mgba_seam_state_fields(plain.get(), three.data(), 3), fields.size());
  EXPECT_EQ(three[3].offset, 99u);
}

// What became of a state with a field at an extreme, found in a child process (see extreme_outcome).
enum class Outcome {
  refused = 0,        // refused, and the core's state is the one it had
  ran = 1,            // taken; frames ran within the picture and the ring, and the core took the first state back
  refused_changed,    // refused, but the core's state is not the one it had
  past_the_picture,   // taken; a frame wrote past the picture (into the ring) or moved the ring
  damaged,            // taken; with the first state back the core ran out of step with its twin
  stalled_or_killed,  // the child did not end within its time, or crashed
};

// Runs `trial` in a child process, which ends with the trial's answer (0 to 255); a child that does not end within
// `seconds` is ended by its alarm. A core that hangs or crashes in the child thus shows as -1, not as a hung test.
int in_child(const std::function<int()> &trial, unsigned seconds) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    ::_exit(trial());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

bool ring_untouched(const kestrin_core *core, int16_t canary) {
  return core->ring_read == 0 && core->ring_count == 0 &&
         std::all_of(std::begin(core->ring), std::end(core->ring), [&](int16_t s) { return s == canary; });
}

// The twins' core (drawing, without audio: its ring holds the canary and mGBA never writes it) loads `state`.
// Refused, it must keep its state. Taken, it runs three frames, after each of which the ring must still hold the
// canary untouched: a picture drawn past the core's 160x144 (the core's picture is followed by its ring, inside
// one allocation where the address sanitizer cannot see) lands there. Then the core takes `base` back, as its twin
// does, and both must run in step: nothing that the state does not bring back was damaged.
Outcome extreme_outcome(Twins &twins, const std::vector<uint8_t> &base, const std::vector<uint8_t> &state,
                        int16_t canary) {
  kestrin_core *core = twins.core.get();
  if (kestrin_core_load_state(core, state.data(), state.size()) != 0) {
    return twins.state() == base ? Outcome::refused : Outcome::refused_changed;
  }
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(core);
    if (!ring_untouched(core, canary)) {
      return Outcome::past_the_picture;
    }
  }
  if (kestrin_core_load_state(core, base.data(), base.size()) != 0 ||
      kestrin_core_load_state(twins.twin.get(), base.data(), base.size()) != 0 || twins.frames_in_step(10) != 10) {
    return Outcome::damaged;
  }
  return Outcome::ran;
}

// Each checked field at its extremes (zero, all ones, the top bit alone, all but the top bit), on cartridges with
// each set of checked fields, on a game whose DMAs, timer and speed switches run, on one that sleeps between its
// interrupts and on one with a link transfer under way: each state is refused with the core left as it was, or
// taken and run within the picture and the ring, without a stall, a crash or damage that outlives the state (see
// extreme_outcome). libmgba is built without the sanitizers: what mGBA does wrong must show here.
TEST(CoreMgbaTest, CheckedFieldsAtTheirExtremesAreRefusedOrRun) {
  constexpr int16_t canary = 0x5A3C;
  constexpr unsigned seconds = 20;
  const struct {
    const char *name;
    std::vector<uint8_t> image;
  } games[] = {{"busy", busy_rom()},
               {"busy on MBC1", recartridged(busy_rom(), 0x03, 0x02)},
               {"busy with a clock", recartridged(busy_rom(), 0x10, 0x02)},
               {"dma", dma_rom()},
               {"scroll", scroll_rom()},
               {"link", link_rom(LinkWait::poll)}};
  for (const auto &game : games) {
    SCOPED_TRACE(game.name);
    Twins twins(game.image, kestrin_core_kind_mgba);
    twins.core = make_mgba(game.image, 0);
    twins.twin = make_mgba(game.image, 0);
    ASSERT_NE(twins.core, nullptr);
    twins.run(30);
    const std::vector<uint8_t> base = twins.state();
    ASSERT_FALSE(base.empty());
    std::fill(std::begin(twins.core->ring), std::end(twins.core->ring), canary);
    int refused = 0, taken = 0;
    for (const kestrin_core_seam_field &f : checked_fields(twins.core.get())) {
      const uint64_t top = uint64_t{1} << (8 * f.size - 1);
      const uint64_t values[] = {0, 2 * top - 1, top, top - 1};
      // One child tries the field's four values in turn, the twins given `base` back after each; only when one of
      // them fails are they tried again, each in a child of its own, to name it.
      const int together = in_child(
          [&] {
            int ran = 0;
            for (size_t i = 0; i < std::size(values); ++i) {
              const std::vector<uint8_t> state = with_fields(base, {{"", f.offset, le(values[i], f.size)}});
              const Outcome outcome = extreme_outcome(twins, base, state, canary);
              if (outcome != Outcome::refused && outcome != Outcome::ran) return 255;
              ran |= outcome == Outcome::ran ? 1 << i : 0;
              if (kestrin_core_load_state(twins.core.get(), base.data(), base.size()) != 0 ||
                  kestrin_core_load_state(twins.twin.get(), base.data(), base.size()) != 0) {
                return 255;
              }
            }
            return ran;
          },
          seconds * static_cast<unsigned>(std::size(values)));
      if (together >= 0 && together < 1 << std::size(values)) {
        for (size_t i = 0; i < std::size(values); ++i) (together >> i & 1 ? taken : refused)++;
        continue;
      }
      for (const uint64_t value : values) {
        const std::vector<uint8_t> state = with_fields(base, {{"", f.offset, le(value, f.size)}});
        const int answer =
            in_child([&] { return static_cast<int>(extreme_outcome(twins, base, state, canary)); }, seconds);
        const Outcome outcome = answer < 0 ? Outcome::stalled_or_killed : static_cast<Outcome>(answer);
        EXPECT_TRUE(outcome == Outcome::refused || outcome == Outcome::ran)
            << "field at " << f.offset << " (" << f.size << " bytes) = " << value << ": outcome "
            << static_cast<int>(outcome);
        refused += outcome == Outcome::refused;
        taken += outcome == Outcome::ran;
      }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 0);
  }
}

// A state whose video schedules neither its line events nor its frame event ends no frame: each run ends after
// four frames' time anyway, on a game whose CPU runs and on one whose CPU sleeps with interrupts enabled until the
// video's (mGBA's event loop then steps from event to event and never leaves on its own). The state it had back,
// the core ends a frame again.
TEST(CoreMgbaTest, RunEndsWhenAStateEndsNoFrame) {
  const struct {
    const char *name;
    std::vector<uint8_t> image;
    int frames;
  } games[] = {{"busy", busy_rom(), 30}, {"scroll, halted", scroll_rom(), 211}};
  for (const auto &game : games) {
    SCOPED_TRACE(game.name);
    CorePtr core = make_mgba(game.image);
    ASSERT_NE(core, nullptr);
    for (int frame = 0; frame < game.frames; ++frame) {
      kestrin_core_run_frame(core.get());
    }
    const std::vector<uint8_t> state = saved_state(core.get());
    std::vector<uint8_t> stalled = state;
    stalled[state_video_flags] |= 0x30;  // neither the video's line events nor its frame event
    const int answer = in_child(
        [&] {
          if (kestrin_core_load_state(core.get(), stalled.data(), stalled.size()) != 0) {
            return 1;
          }
          int vblanks = 0;
          kestrin_core_hooks hooks{};
          hooks.vblank = [](void *user, uint32_t) { ++*static_cast<int *>(user); };
          kestrin_core_set_hooks(core.get(), &hooks, &vblanks);
          for (int run = 0; run < 2; ++run) {
            const uint32_t start = kestrin_core_mgba_seam_time(core.get());
            kestrin_core_run_frame(core.get());
            if (kestrin_core_mgba_seam_time(core.get()) - start < 4 * frame_units || vblanks != 0) {
              return 2;
            }
          }
          if (kestrin_core_load_state(core.get(), state.data(), state.size()) != 0) {
            return 3;
          }
          kestrin_core_run_frame(core.get());
          return vblanks == 1 ? 0 : 4;
        },
        20);
    EXPECT_EQ(answer, 0) << "1: refused, 2: a run ended early or with a frame, 3: the state back refused, "
                            "4: no frame end after it, -1: stalled";
  }
}

CorePtr make_blind(const std::vector<uint8_t> &image) {
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 1};
  return CorePtr(kestrin_core_create(image.data(), image.size(), &options));
}

// What a frame leaves of the game, pictures aside: memory, registers and the IO registers.
struct GameRecord {
  std::vector<uint8_t> wram, vram, io, hram;
  kestrin_core_register_set registers;
  bool operator==(const GameRecord &other) const {
    return wram == other.wram && vram == other.vram && io == other.io && hram == other.hram &&
           std::equal(&registers.af, &registers.af + 6, &other.registers.af);
  }
};

GameRecord game_record(kestrin_core *core) {
  GameRecord record{region(core, kestrin_core_region_wram),
                    region(core, kestrin_core_region_vram),
                    region(core, kestrin_core_region_io),
                    region(core, kestrin_core_region_hram),
                    {}};
  kestrin_core_registers(&record.registers, core);
  return record;
}

// Three cores run the game in step: one with audio that draws, one without audio that draws and one that neither
// draws nor makes audio. Every `apart` frames the state of the first or of the last, in turn, goes into the two
// others; every frame all three must show the same game, and the two that draw the same picture.
void expect_states_go_on(const char *name, const std::vector<uint8_t> &image) {
  SCOPED_TRACE(name);
  CorePtr sound = make_mgba(image);
  CorePtr drawing = make_mgba(image, 0);
  CorePtr blind = make_blind(image);
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(drawing, nullptr);
  ASSERT_NE(blind, nullptr);
  kestrin_core *const cores[] = {sound.get(), drawing.get(), blind.get()};
  constexpr int frames = 1400, apart = 37;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame % apart == apart - 1) {
      kestrin_core *from = frame / apart % 2 == 0 ? sound.get() : blind.get();
      const std::vector<uint8_t> state = saved_state(from);
      for (kestrin_core *to : cores) {
        ASSERT_TRUE(to == from || kestrin_core_load_state(to, state.data(), state.size()) == 0) << frame;
      }
    }
    for (kestrin_core *core : cores) {
      kestrin_core_run_frame(core);
    }
    const GameRecord game = game_record(sound.get());
    ASSERT_TRUE(game_record(drawing.get()) == game) << "the drawing core without audio, frame " << frame;
    ASSERT_TRUE(game_record(blind.get()) == game) << "the core without pictures, frame " << frame;
    ASSERT_EQ(picture(drawing.get()), picture(sound.get())) << frame;
  }
}

// A state saved while the core runs loads into a core that draws and into one that does not (rendering off, no
// audio, as the ghost cores run), whichever saved it, and the game goes on as in the core that saved it: on the
// games with the boot, both DMAs, the timer's interrupt, halts, the CPU's speed switched and the LCD switched off
// and on, and lines drawn while the CPU sleeps, scrolled finely and with the window.
TEST(CoreMgbaTest, StatesLoadIntoCoresThatDrawOrNotAndTheGameGoesOn) {
  expect_states_go_on("busy", busy_rom());
  expect_states_go_on("dma", dma_rom());
  expect_states_go_on("scroll", scroll_rom());
}

// mGBA reads the timer's period back as 32 bits over the state's timer flags, so that a state saved with the timer's
// interrupt pending would run its timer at another rate (here, with the timer stopped, at all). Such a state goes
// on as the same state with the interrupt taken (TIMA reloaded from TMA, the interrupt flag raised), which the game
// neither reads nor serves.
TEST(CoreMgbaTest, StateWithTheTimerInterruptPendingGoesOnAsItsInterruptTaken) {
  constexpr size_t state_tma = 768 + 0x06, state_if = 768 + 0x0F;
  Twins twins(busy_rom(), kestrin_core_kind_mgba);
  twins.run(30);
  const std::vector<uint8_t> state = twins.state();
  ASSERT_FALSE(state.empty());
  // The interrupt falls due before the timer's next step.
  ASSERT_GE(static_cast<int32_t>(le32(state, state_timer_next_event)), 8);
  const std::vector<uint8_t> pending =
      with_fields(state, {{"", state_timer_flags, {static_cast<uint8_t>(state[state_timer_flags] | 1)}},
                          {"", state_timer_next_irq, le(8, 4)},
                          {"", state_tima, {0}}});
  const std::vector<uint8_t> taken = with_fields(
      state, {{"", state_tima, {state[state_tma]}}, {"", state_if, {static_cast<uint8_t>(state[state_if] | 4)}}});
  ASSERT_EQ(kestrin_core_load_state(twins.core.get(), pending.data(), pending.size()), 0);
  ASSERT_EQ(kestrin_core_load_state(twins.twin.get(), taken.data(), taken.size()), 0);
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_EQ(run_and_record(twins.core.get()), run_and_record(twins.twin.get())) << frame;
    ASSERT_EQ(region(twins.core.get(), kestrin_core_region_io), region(twins.twin.get(), kestrin_core_region_io))
        << frame;
  }
}

// An image of an odd size: mGBA wraps a bank past its end with the size less one as a mask, which leaves bank 2 of a
// 40 KiB image (its last 8 KiB and 8 KiB past it, inside mGBA's buffer rounded up to 64 KiB). The state it saves
// there loads again.
TEST(CoreMgbaTest, OddSizedRomsStateOnItsWrappedBankLoads) {
  Asm main(rom_main);
  main.ld(R8::A, 3).ld_a16_a(0x2000).label("spin").jr("spin");
  TestRom rom(Game::ages, rom_size_small);
  std::vector<uint8_t> image = finish(rom.main(main));
  image.resize(0xA000, 0xFF);
  Twins twins(image, kestrin_core_kind_mgba);
  ASSERT_NE(twins.core, nullptr);
  twins.run(30);
  uint16_t bank = 0;
  kestrin_core_memory(twins.core.get(), kestrin_core_region_rom, nullptr, &bank);
  ASSERT_EQ(bank, 2);
  const std::vector<uint8_t> state = twins.state();
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(kestrin_core_load_state(twins.twin.get(), state.data(), state.size()), 0);
  EXPECT_EQ(twins.frames_in_step(10), 10);
  expect_refused_then_taken(twins,
                            {{"bank 3, which mGBA wraps", with_fields(state, {{"", state_rom_bank, {3, 0}}})},
                             {"bank 4", with_fields(state, {{"", state_rom_bank, {4, 0}}})}},
                            {{"bank 1", with_fields(state, {{"", state_rom_bank, {1, 0}}})}});
}

// The link port's part of a state, at the state's end: the bits to come, the byte coming in, the bit period and the
// time to the next bit.
std::vector<uint8_t> with_serial(std::vector<uint8_t> state, uint8_t bits, uint16_t period, int32_t until) {
  const size_t at = state.size() - state_serial_at;
  state[at] = bits;
  state[at + 2] = static_cast<uint8_t>(period);
  state[at + 3] = static_cast<uint8_t>(period >> 8);
  const std::vector<uint8_t> time = le(static_cast<uint32_t>(until), 4);
  std::copy(time.begin(), time.end(), state.begin() + static_cast<ptrdiff_t>(at + 4));
  return state;
}

// A state saved while a link game's transfer on its own clock is under way, in the slow clock's bits.
struct LinkMoment {
  Twins twins{link_rom(LinkWait::poll), kestrin_core_kind_mgba};
  std::vector<uint8_t> state;

  LinkMoment() {
    twins.run(30);
    state = twins.state();
  }
  uint8_t bits() const { return state[state.size() - state_serial_at]; }
};

// The transfer's part takes every value the adapter writes (1 to 8 bits to come, either period, the next bit up to
// 1024 units on and a little overdue; with no transfer, time 0 and either period or none yet) and refuses the rest,
// the core left as it was.
TEST(CoreMgbaTest, LinkPortsPartIsTakenWithinWhatTheAdapterWrites) {
  LinkMoment at;
  ASSERT_FALSE(at.state.empty());
  ASSERT_GE(at.bits(), 1);
  const std::vector<uint8_t> &s = at.state;
  std::vector<uint8_t> longer = s;
  longer.push_back(0);
  expect_refused_then_taken(at.twins,
                            {{"9 bits", with_serial(s, 9, 512, 100)},
                             {"255 bits", with_serial(s, 255, 512, 100)},
                             {"no period", with_serial(s, 8, 0, 100)},
                             {"period 17", with_serial(s, 8, 17, 100)},
                             {"period 1024", with_serial(s, 8, 1024, 100)},
                             {"next bit 1025 on", with_serial(s, 8, 512, 1025)},
                             {"next bit 9 overdue", with_serial(s, 8, 512, -9)},
                             {"next bit furthest overdue", with_serial(s, 8, 512, INT32_MIN)},
                             {"next bit furthest on", with_serial(s, 8, 512, INT32_MAX)},
                             {"no transfer with a time", with_serial(s, 0, 512, 1)},
                             {"no transfer, period 17", with_serial(s, 0, 17, 0)},
                             {"a byte past the part", longer}},
                            {{"8 bits", with_serial(s, 8, 512, 1024)},
                             {"1 bit, fast", with_serial(s, 1, 16, 32)},
                             {"next bit 8 overdue", with_serial(s, 3, 16, -8)},
                             {"next bit now", with_serial(s, 3, 512, 0)},
                             {"no transfer", with_serial(s, 0, 512, 0)},
                             {"no transfer, no period yet", with_serial(s, 0, 0, 0)}});
}

// A state as the adapter wrote it before it kept the link port's transfer (its frame values last) still loads, and
// loads as it did: the transfer it had under way is lost, and the game waits for its end for good. With the part the
// game goes on in step with the core that saved it.
TEST(CoreMgbaTest, StateWithoutTheLinkPortsPartLoadsAsBefore) {
  LinkMoment at;
  ASSERT_FALSE(at.state.empty());
  ASSERT_GE(at.bits(), 1);
  kestrin_core *core = at.twins.core.get();
  ASSERT_EQ(kestrin_core_load_state(core, at.state.data(), at.state.size()), 0);
  EXPECT_EQ(at.twins.frames_in_step(10), 10);
  at.twins.run(1);
  std::vector<uint8_t> older = at.state;
  older.resize(older.size() - state_serial_at);
  ASSERT_EQ(kestrin_core_load_state(core, older.data(), older.size()), 0);
  const uint8_t count = kestrin_core_peek(core, 0xC000);
  for (int frame = 0; frame < 3; ++frame) {
    kestrin_core_run_frame(core);
  }
  EXPECT_EQ(kestrin_core_peek(core, 0xC000), count);
  EXPECT_EQ(kestrin_core_peek(core, 0xFF02) & 0x80, 0x80);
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
  EXPECT_EQ(kestrin_core_state_size(core.get()), 71698u + state_picture_part);
  std::vector<uint8_t> state(71698u + state_picture_part);
  EXPECT_EQ(kestrin_core_save_state(core.get(), state.data(), state.size()), -1);
  EXPECT_EQ(kestrin_core_load_state(core.get(), state.data(), state.size()), -1);
  uint8_t byte = 0;
  EXPECT_EQ(kestrin_core_load_sram(core.get(), &byte, 0), -1);
  EXPECT_EQ(kestrin_core_save_sram(core.get(), &byte, 0), -1);
  uint64_t size = 1;
  EXPECT_EQ(kestrin_core_memory(core.get(), kestrin_core_region_cart_ram, &size, nullptr), nullptr);
  EXPECT_EQ(size, 0u);
}

// mGBA's own answers (what both cores answer alike is the contract suite's).
TEST(CoreMgbaTest, BackEndAnswers) {
  CorePtr core = make_mgba(busy_rom());
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(kestrin_core_set_joypad_bouncing(core.get(), 1), -1);
  EXPECT_EQ(kestrin_core_set_joypad_bouncing(core.get(), 0), 0);
  EXPECT_STREQ(kestrin_core_version(core.get()), "mgba-c3c8e5e8");
  kestrin_core_set_colour_correction(core.get(), 1);
  EXPECT_EQ(kestrin_core_convert_rgb555(core.get(), 0x03E0), 0xFF00D500u);
  // mGBA's state, the cartridge RAM, the frame values, the link port's transfer and the picture
  EXPECT_EQ(kestrin_core_state_size(core.get()), 71680u + 8192u + 10u + 8u + 160u * 144u * 4u);
}

}  // namespace
