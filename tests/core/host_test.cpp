#include "core/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/null_backend.h"
#include "support/fake_backend.h"
#include "support/fake_core.h"
#include "support/test_rom.h"

namespace {

constexpr uint64_t F = kestrin_host_frame_ns;

// Whole nanoseconds of the carry after n frames: n x 0.298828125 ns, rounded down.
uint64_t carry_ns(uint64_t frames) { return frames * kestrin_host_frame_carry >> 22; }

struct store_log {
  kestrin_core *core = nullptr;
  std::vector<std::vector<uint8_t>> stores;
  std::vector<uint32_t> at_frames;  // frames the core had run at each store
  uint32_t fail_next = 0;           // this many stores fail, then they succeed
};

constexpr uint32_t always = 0xFFFFFFFF;

int record_store(void *user, const uint8_t *bytes, size_t length) {
  auto *log = static_cast<store_log *>(user);
  log->stores.emplace_back(bytes, bytes + length);
  log->at_frames.push_back(kestrin_fake_core_of(log->core)->frames_run);
  if (log->fail_next == 0) return 1;
  log->fail_next--;
  return 0;
}

// A fake core with 8 KiB of battery RAM, the fake backend and a config that stores into a log. The game
// "saves" (changes its battery RAM) at the 0-based frames listed in change_at.
struct rig {
  std::vector<uint8_t> rom = kestrin_fake_core_rom();
  kestrin_core *core = nullptr;
  kestrin_fake_core *fc = nullptr;
  kestrin_fake_backend fake;
  kestrin_backend backend{};
  kestrin_host_config config{};
  kestrin_host_stats stats{};
  store_log saves;
  std::vector<uint32_t> change_at;
  std::function<void(uint32_t frame)> each_frame;  // runs inside the core's frame
  char message[256] = "untouched";

  explicit rig(uint32_t sample_rate = 0, size_t battery = 8192) {
    const kestrin_core_options options{sample_rate, 0, kestrin_core_kind_sameboy, 0};
    core = kestrin_fake_core_create(rom.data(), rom.size(), &options, battery);
    fc = kestrin_fake_core_of(core);
    fc->on_frame = on_frame;
    fc->on_frame_user = this;
    backend = kestrin_fake_backend_table(&fake);
    config.core = core;
    config.sample_rate = sample_rate;
    config.store_save = record_store;
    config.store_save_user = &saves;
    saves.core = core;
  }
  ~rig() { kestrin_core_destroy(core); }
  rig(const rig &) = delete;
  rig &operator=(const rig &) = delete;

  static void on_frame(kestrin_core *core, void *user) {
    auto *r = static_cast<rig *>(user);
    const uint32_t frame = kestrin_fake_core_of(core)->frames_run - 1;
    if (std::find(r->change_at.begin(), r->change_at.end(), frame) != r->change_at.end()) r->fc->cart_ram[0]++;
    if (r->each_frame) r->each_frame(frame);
  }

  int run() { return kestrin_host_run(&config, &backend, &stats, message, sizeof message); }

  void event_at(uint32_t frame, uint32_t kind, uint32_t button = 0, uint32_t pressed = 0, uint32_t command = 0) {
    fake.events.push_back({frame, {kind, button, pressed, command}});
  }
};

TEST(HostLoop, RunsToTheFrameLimitPresentingTheCorePicture) {
  rig r;
  r.config.frame_limit = 3;
  r.fc->on_frame = nullptr;
  r.core->pixels[0] = 0xFF123456;
  ASSERT_EQ(r.run(), kestrin_host_ended);
  EXPECT_STREQ(r.message, "");
  EXPECT_EQ(r.stats.frames, 3u);
  EXPECT_EQ(r.fc->frames_run, 3u);
  EXPECT_EQ(r.fake.start_calls, 1u);
  EXPECT_EQ(r.fake.stop_calls, 1u);
  EXPECT_EQ(r.fake.start_width, 160u);
  EXPECT_EQ(r.fake.start_height, 144u);
  EXPECT_EQ(r.fake.start_audio_on, 0);
  ASSERT_EQ(r.fake.presents.size(), 3u);
  const kestrin_backend_frame &f = r.fake.presents[2].frame;
  EXPECT_EQ(f.width, 160u);
  EXPECT_EQ(f.height, 144u);
  EXPECT_EQ(f.pitch, 640u);
  EXPECT_EQ(r.fake.presents[2].first_pixel, 0xFF123456u);
  // The suspension watch is installed with a store callback and removed at the end.
  EXPECT_EQ(r.fake.watch_calls, 2u);
  EXPECT_EQ(r.fake.watch, nullptr);
  // Nothing paces: no clock is read.
  EXPECT_EQ(r.fake.clock_readings, 0u);
  EXPECT_TRUE(r.saves.stores.empty());
}

struct failure_case {
  const char *name;
  std::function<void(rig &)> setup;
  int result;
  const char *words;
};

TEST(HostLoop, ResultCodesCarryTheirSentences) {
  const std::vector<failure_case> cases = {
      {"no core", [](rig &r) { r.config.core = nullptr; }, 1, "invalid host configuration"},
      {"no start", [](rig &r) { r.backend.start = nullptr; }, 1, "invalid host configuration"},
      {"no poll", [](rig &r) { r.backend.poll_event = nullptr; }, 1, "invalid host configuration"},
      {"no present", [](rig &r) { r.backend.present_frame = nullptr; }, 1, "invalid host configuration"},
      {"no stop", [](rig &r) { r.backend.stop = nullptr; }, 1, "invalid host configuration"},
      {"host pacing without a clock",
       [](rig &r) {
         r.config.host_paces = 1;
         r.backend.monotonic_ns = nullptr;
       },
       1, "invalid host configuration"},
      {"display pacing without sleep",
       [](rig &r) {
         r.config.display_paces = 1;
         r.backend.sleep_ns = nullptr;
       },
       1, "invalid host configuration"},
      {"audio without a queue",
       [](rig &r) {
         r.config.sample_rate = 48000;
         r.backend.queue_audio = nullptr;
       },
       1, "invalid host configuration"},
      {"wide frame without a frame source", [](rig &r) { r.config.frame_width = 480; }, 1,
       "invalid host configuration"},
      {"start fails", [](rig &r) { r.fake.start_fails = true; }, 3, "backend initialisation failed"},
      {"clock fails at the start",
       [](rig &r) {
         r.config.host_paces = 1;
         r.fake.clock_readings_left = 0;
       },
       3, "backend clock failed"},
      {"poll fails", [](rig &r) { r.fake.poll_fails_at_frame = 2; }, 3, "backend event polling failed"},
      {"unknown event kind", [](rig &r) { r.event_at(1, 6); }, 3, "backend produced an invalid event"},
      {"event kind 0", [](rig &r) { r.event_at(1, 0); }, 3, "backend produced an invalid event"},
      {"present fails", [](rig &r) { r.fake.present_fails_at = 2; }, 3, "backend frame presentation failed"},
      {"audio queue fails",
       [](rig &r) {
         r.config.sample_rate = 48000;
         r.fc->sample_rate = 48000;
         r.fc->audio_frames = 800;
         r.fake.audio_fails_at = 1;
       },
       3, "backend audio queue failed"},
      {"sleep fails",
       [](rig &r) {
         r.config.host_paces = 1;
         r.fake.sleep_fails = true;
       },
       3, "backend pacing failed"},
      {"clock fails while pacing",
       [](rig &r) {
         r.config.host_paces = 1;
         r.fake.clock_readings_left = 4;
       },
       3, "backend pacing failed"},
      {"display sleep fails",
       [](rig &r) {
         r.config.display_paces = 1;
         r.fake.sleep_fails = true;
       },
       3, "backend pacing failed"},
      {"final save fails",
       [](rig &r) {
         r.change_at = {1};
         r.saves.fail_next = always;
       },
       4, "final save failed"},
      {"every store fails, the last at the end",
       [](rig &r) {
         r.change_at = {1};
         r.config.save_interval = 5;
         r.saves.fail_next = always;
       },
       4, "final save failed"},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.name);
    rig r;
    r.config.frame_limit = 10;
    c.setup(r);
    EXPECT_EQ(r.run(), c.result);
    EXPECT_STREQ(r.message, c.words);
    // The backend is started and stopped only once it was accepted; stop follows even a failed start.
    EXPECT_EQ(r.fake.start_calls, c.result == 1 ? 0u : 1u);
    EXPECT_EQ(r.fake.stop_calls, c.result == 1 ? 0u : 1u);
  }
}

TEST(HostLoop, RefusesAMissingConfigOrBackendAndWorksWithoutAMessageBuffer) {
  rig r;
  EXPECT_EQ(kestrin_host_run(nullptr, &r.backend, nullptr, r.message, sizeof r.message), 1);
  EXPECT_STREQ(r.message, "invalid host configuration");
  EXPECT_EQ(kestrin_host_run(&r.config, nullptr, &r.stats, nullptr, 0), 1);
  r.config.frame_limit = 1;
  r.fake.present_fails_at = 0;
  EXPECT_EQ(kestrin_host_run(&r.config, &r.backend, nullptr, nullptr, 0), 3);
}

TEST(HostLoop, AcceptsExactly4096EventsInOneFrame) {
  rig r;
  r.config.frame_limit = 1;
  for (uint32_t i = 0; i < 4096; ++i) r.event_at(0, kestrin_event_button, 1, i & 1);
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.stats.frames, 1u);
}

TEST(HostLoop, EndlessEventsEndTheRunAfter4096InOneFrame) {
  rig r;
  r.fake.endless_events = true;
  EXPECT_EQ(r.run(), 3);
  EXPECT_STREQ(r.message, "backend event queue did not drain");
  EXPECT_EQ(r.fake.polls, 4097u);
  EXPECT_TRUE(r.fake.presents.empty());
}

TEST(HostLoop, ButtonEventsMustBeOneJoypadBit) {
  const std::vector<std::pair<uint32_t, bool>> buttons = {{1, true},  {2, true},  {4, true},    {8, true},
                                                          {16, true}, {32, true}, {64, true},   {128, true},
                                                          {0, false}, {3, false}, {256, false}, {0x80000000u, false}};
  for (const auto &[button, valid] : buttons) {
    SCOPED_TRACE(button);
    rig r;
    r.config.frame_limit = 2;
    r.event_at(0, kestrin_event_button, button, 1);
    EXPECT_EQ(r.run(), valid ? 0 : 3);
    if (valid) {
      EXPECT_EQ(r.fc->keys, button);
      EXPECT_EQ(r.stats.joypad, button);
    } else {
      EXPECT_STREQ(r.message, "backend produced an invalid event");
    }
  }
}

struct joypad_log {
  std::vector<uint32_t> sunk;
  std::vector<uint32_t> keys;
};

TEST(HostLoop, JoypadPassesSourceOrFilterThenSinkThenTransform) {
  rig r;
  joypad_log log;
  r.config.frame_limit = 4;
  r.event_at(0, kestrin_event_button, kestrin_key_right, 1);
  r.event_at(0, kestrin_event_button, kestrin_key_a, 1);
  r.event_at(2, kestrin_event_button, kestrin_key_right, 0);
  // The source supplies frame 1 only; the filter adds B; the transform adds start.
  r.config.input_source = [](void *, uint32_t frame, uint8_t *joypad) {
    if (frame != 1) return 0;
    *joypad = kestrin_key_down;
    return 1;
  };
  r.config.input_filter = [](void *, uint32_t, uint32_t bits) { return bits | kestrin_key_b | 0x100u; };
  r.config.input_sink = [](void *user, uint32_t, uint32_t bits) {
    static_cast<joypad_log *>(user)->sunk.push_back(bits);
  };
  r.config.input_sink_user = &log;
  r.config.key_transform = [](void *, uint32_t, uint32_t bits) { return bits | kestrin_key_start | 0x200u; };
  r.each_frame = [&](uint32_t) { log.keys.push_back(r.fc->keys); };
  ASSERT_EQ(r.run(), 0);
  const uint32_t held = kestrin_key_right | kestrin_key_a | kestrin_key_b;
  EXPECT_EQ(log.sunk, (std::vector<uint32_t>{held, kestrin_key_down, kestrin_key_a | kestrin_key_b,
                                             kestrin_key_a | kestrin_key_b}));
  EXPECT_EQ(log.keys, (std::vector<uint32_t>{held | kestrin_key_start, kestrin_key_down | kestrin_key_start,
                                             kestrin_key_a | kestrin_key_b | kestrin_key_start,
                                             kestrin_key_a | kestrin_key_b | kestrin_key_start}));
  EXPECT_EQ(r.stats.joypad, kestrin_key_a);
}

TEST(HostLoop, CommandsReachTheCommandCallback) {
  rig r;
  std::vector<uint32_t> codes;
  r.config.frame_limit = 3;
  r.config.command = [](void *user, uint32_t code) { static_cast<std::vector<uint32_t> *>(user)->push_back(code); };
  r.config.command_user = &codes;
  r.event_at(1, kestrin_event_command, 0, 0, kestrin_command_save_state);
  r.event_at(2, kestrin_event_command, 0, 0, kestrin_command_hotkey_last);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(codes, (std::vector<uint32_t>{kestrin_command_save_state, kestrin_command_hotkey_last}));
}

TEST(HostLoop, QuitEndsTheRunBeforeTheFrameAndStoresAChangedSave) {
  rig r;
  r.change_at = {1};
  r.event_at(3, kestrin_event_quit);
  r.event_at(3, kestrin_event_button, 3, 1);  // never polled: the quit ends the draining
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.stats.frames, 3u);
  EXPECT_EQ(r.stats.saves, 1u);
  ASSERT_EQ(r.saves.stores.size(), 1u);
  EXPECT_EQ(r.saves.stores[0].size(), 8192u);
  EXPECT_EQ(r.saves.stores[0][0], 1);
}

// Host pacing keeps exact time: the deadline advances by 16742706 ns a frame and the 0.298828125 ns
// remainder is carried, so after 100000 frames the clock stands at exactly 100000 x 70224 / 4194304 s
// (rounded down to the nanosecond) past the start.
TEST(HostLoop, HostPacingCarriesTheFractionOver100000Frames) {
  rig r;
  r.fc->on_frame = nullptr;
  r.config.host_paces = 1;
  r.config.frame_limit = 100000;
  const uint64_t start = r.fake.now_ns;
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.fake.now_ns - start, 100000 * F + carry_ns(100000));
  EXPECT_EQ(r.fake.now_ns - start, 1674270600000u + 29882u);
  EXPECT_EQ(r.stats.late_frames, 0u);
  EXPECT_EQ(r.stats.resyncs, 0u);
  ASSERT_EQ(r.fake.sleeps.size(), 100000u);
  // Each frame's presentation follows the previous deadline exactly.
  for (uint64_t n : {1ull, 2ull, 1000ull, 99999ull}) EXPECT_EQ(r.fake.presents[n].time_ns - start, n * F + carry_ns(n));
}

TEST(HostLoop, HostPacingSleepsAgainWhenASleepWakesEarly) {
  rig r;
  r.config.host_paces = 1;
  r.config.frame_limit = 2;
  r.fake.sleep_max_ns = 4000000;
  const uint64_t start = r.fake.now_ns;
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.fake.now_ns - start, 2 * F);
  EXPECT_EQ(r.fake.sleeps.size(), 10u);  // five sleeps of at most 4 ms a frame
  EXPECT_EQ(r.stats.late_frames, 0u);
}

TEST(HostLoop, HostPacingGivesUpAfter4096Sleeps) {
  rig r;
  r.config.host_paces = 1;
  r.fake.sleep_max_ns = 0;  // the clock never reaches the deadline
  EXPECT_EQ(r.run(), 3);
  EXPECT_STREQ(r.message, "backend pacing failed");
  EXPECT_EQ(r.fake.sleeps.size(), 4096u);
}

struct lag_case {
  uint64_t behind;     // extra time of frame 10's presentation
  uint32_t lag_limit;  // config field
  uint32_t late;
  uint32_t resyncs;
};

// A frame that falls behind by less than the lag limit is caught up (later frames run without sleeping until
// the schedule is met again); further behind, the deadline restarts at now instead.
TEST(HostLoop, LagWithinTheLimitCatchesUpAndBeyondItResyncs) {
  const std::vector<lag_case> cases = {
      {5 * F + 1000, 0, 5, 0},        // default limit of 8 frames
      {9 * F + 1000, 0, 1, 1},        // late by 8 frames and a microsecond
      {20 * F + 1000, 30, 20, 0},     // within a limit of 30 frames
      {3601 * F + 1000, 5000, 1, 1},  // the limit is at most 3600 frames
  };
  for (const lag_case &c : cases) {
    SCOPED_TRACE(c.behind / F);
    rig r;
    r.fc->on_frame = nullptr;
    r.config.host_paces = 1;
    r.config.lag_limit = c.lag_limit;
    r.config.frame_limit = 40;
    r.fake.present_extra_ns.assign(11, 0);
    r.fake.present_extra_ns[10] = c.behind;
    const uint64_t start = r.fake.now_ns;
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.stats.late_frames, c.late);
    EXPECT_EQ(r.stats.resyncs, c.resyncs);
    if (c.resyncs == 0) {
      EXPECT_EQ(r.fake.now_ns - start, 40 * F + carry_ns(40));  // back on the original schedule
    } else {
      EXPECT_EQ(r.fake.now_ns - start, 10 * F + carry_ns(10) + c.behind + 29 * F + carry_ns(29));
    }
  }
}

struct display_case {
  const char *name;
  uint64_t present_ns;  // how long the display holds each present
  uint32_t gave_way;    // frame count at which the host took over, 0 = never
};

// Display pacing keeps frames at least 16 ms apart; a display that lets 60 frames pass in at most
// 975609755 ns is not pacing at the game's rate, and the host takes over at the first judged window.
TEST(HostLoop, DisplayPacingFallsBackToTheHostOnAFastDisplay) {
  const std::vector<display_case> cases = {
      {"60 Hz display", 16666667, 0},
      {"59.73 Hz display", F, 0},
      {"75 Hz display", 13333333, 120},
      {"vsync ignored", 0, 120},
  };
  for (const display_case &c : cases) {
    SCOPED_TRACE(c.name);
    rig r;
    r.fc->on_frame = nullptr;
    r.config.display_paces = 1;
    r.config.frame_limit = 400;
    r.fake.present_cost_ns = c.present_ns;
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.stats.vsync_gave_way, c.gave_way);
    EXPECT_EQ(r.fake.unpaced_calls, c.gave_way ? 1u : 0u);
    const auto &p = r.fake.presents;
    for (size_t i = 1; i < p.size(); ++i) ASSERT_GE(p[i].time_ns - p[i - 1].time_ns, 16000000u) << i;
    if (c.gave_way) {
      EXPECT_EQ(r.fake.unpaced_at_present, 120u);
      // Until the hand-over the frames come every 16 ms; after it, at the game's rate.
      EXPECT_EQ(p[100].time_ns - p[99].time_ns, 16000000u);
      // The host's deadline starts at the hand-over with no carry.
      EXPECT_EQ(p[300].time_ns - p[200].time_ns, 100 * F + carry_ns(180) - carry_ns(80));
    } else {
      EXPECT_TRUE(r.fake.sleeps.empty());
    }
  }
}

TEST(HostLoop, PauseWithoutACallbackStoresAndEndsAndSuspensionGoesOn) {
  rig r;
  r.change_at = {0, 3};
  r.config.frame_limit = 6;
  r.event_at(2, kestrin_event_suspended);
  r.event_at(5, kestrin_event_pause);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.stats.frames, 5u);
  EXPECT_EQ(r.saves.at_frames, (std::vector<uint32_t>{2, 5}));
  EXPECT_EQ(r.stats.saves, 2u);
  EXPECT_EQ(r.stats.pauses, 0u);
}

struct pause_rig {
  uint32_t calls = 0;
  int answer = 0;        // the pause callback's result
  int vsync = -1;        // the vsync query's answer
  uint64_t held_ns = 0;  // time spent in the pause menu
  kestrin_fake_backend *fake = nullptr;
};

void install_pause(rig &r, pause_rig &p) {
  p.fake = &r.fake;
  r.config.pause = [](void *user) {
    auto *pr = static_cast<pause_rig *>(user);
    pr->calls++;
    pr->fake->now_ns += pr->held_ns;
    return pr->answer;
  };
  r.config.vsync_query = [](void *user) { return static_cast<pause_rig *>(user)->vsync; };
  r.config.control_user = &p;
}

TEST(HostLoop, PauseCallbackCountsClearsTheButtonsAndMayEndTheRun) {
  rig r;
  pause_rig p;
  install_pause(r, p);
  r.config.frame_limit = 5;
  r.event_at(0, kestrin_event_button, kestrin_key_a, 1);
  r.event_at(2, kestrin_event_pause);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(p.calls, 1u);
  EXPECT_EQ(r.stats.pauses, 1u);
  EXPECT_EQ(r.stats.joypad, 0u);
  EXPECT_EQ(r.stats.frames, 5u);

  rig ending;
  pause_rig q;
  q.answer = 1;
  install_pause(ending, q);
  ending.event_at(2, kestrin_event_suspended);
  ASSERT_EQ(ending.run(), 0);
  EXPECT_EQ(ending.stats.frames, 2u);
}

TEST(HostLoop, AfterAPauseHostPacingIsNotLate) {
  rig r;
  pause_rig p;
  p.held_ns = 10000000000;  // ten seconds in the pause menu
  install_pause(r, p);
  r.config.host_paces = 1;
  r.config.frame_limit = 10;
  r.event_at(4, kestrin_event_pause);
  const uint64_t start = r.fake.now_ns;
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.stats.late_frames, 0u);
  EXPECT_EQ(r.stats.resyncs, 0u);
  // Four frames, the pause, then six frames from its end with a fresh carry.
  EXPECT_EQ(r.fake.now_ns - start, 4 * F + carry_ns(4) + p.held_ns + 6 * F + carry_ns(6));
}

TEST(HostLoop, VsyncQuerySwitchesPacingAfterAPause) {
  // Host to display: frames then come 16 ms apart.
  rig r;
  pause_rig p;
  p.vsync = 1;
  install_pause(r, p);
  r.config.host_paces = 1;
  r.config.frame_limit = 6;
  r.event_at(3, kestrin_event_pause);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.fake.presents[5].time_ns - r.fake.presents[4].time_ns, 16000000u);

  // Display to host: the game's rate.
  rig d;
  pause_rig q;
  q.vsync = 0;
  install_pause(d, q);
  d.config.display_paces = 1;
  d.config.frame_limit = 6;
  d.event_at(3, kestrin_event_pause);
  ASSERT_EQ(d.run(), 0);
  EXPECT_EQ(d.fake.presents[1].time_ns - d.fake.presents[0].time_ns, 16000000u);
  EXPECT_EQ(d.fake.presents[5].time_ns - d.fake.presents[4].time_ns, F);
  EXPECT_EQ(d.stats.vsync_gave_way, 0u);

  // -1 keeps display pacing.
  rig k;
  pause_rig s;
  install_pause(k, s);
  k.config.display_paces = 1;
  k.config.frame_limit = 6;
  k.event_at(3, kestrin_event_pause);
  ASSERT_EQ(k.run(), 0);
  EXPECT_EQ(k.fake.presents[5].time_ns - k.fake.presents[4].time_ns, 16000000u);
}

// Time spent in a pause does not count in the display's window: a fast display still hands pacing to the
// host at the first judged window.
TEST(HostLoop, PauseDoesNotCountInTheDisplayWindow) {
  rig r;
  pause_rig p;
  p.held_ns = 10000000000;
  install_pause(r, p);
  r.fc->on_frame = nullptr;
  r.config.display_paces = 1;
  r.config.frame_limit = 130;
  r.event_at(100, kestrin_event_pause);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.stats.pauses, 1u);
  EXPECT_EQ(r.stats.vsync_gave_way, 120u);
}

TEST(HostLoop, SuspensionWatchStoresAtOnce) {
  rig r;
  r.change_at = {0};
  r.config.frame_limit = 4;
  r.fake.suspend_at_frame = 2;
  ASSERT_EQ(r.run(), 0);
  // Stored by the watch inside the poll; the kind 5 event then finds nothing changed.
  EXPECT_EQ(r.saves.at_frames, (std::vector<uint32_t>{2}));
  EXPECT_EQ(r.stats.saves, 1u);
}

TEST(HostLoop, BatteryIsStoredEvery300FramesWhenChangedAndAtTheEnd) {
  rig r;
  r.config.save_interval = kestrin_host_save_interval;
  r.config.frame_limit = 1000;
  r.change_at = {100, 450, 950};
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.saves.at_frames, (std::vector<uint32_t>{300, 600, 1000}));
  EXPECT_EQ(r.stats.saves, 3u);
  ASSERT_EQ(r.saves.stores.size(), 3u);
  EXPECT_EQ(r.saves.stores[0][0], 1);
  EXPECT_EQ(r.saves.stores[2][0], 3);

  // The game's starting save is not stored again when nothing changes.
  rig quiet;
  quiet.config.save_interval = kestrin_host_save_interval;
  quiet.config.frame_limit = 900;
  quiet.fc->cart_ram[7] = 0x42;
  ASSERT_EQ(quiet.run(), 0);
  EXPECT_TRUE(quiet.saves.stores.empty());
  EXPECT_EQ(quiet.stats.saves, 0u);
}

TEST(HostLoop, NoBatteryMeansNoStores) {
  rig r(0, 0);
  r.config.frame_limit = 3;
  ASSERT_EQ(r.run(), 0);
  EXPECT_TRUE(r.saves.stores.empty());
}

TEST(HostLoop, FinalSaveFailureIsResultFour) {
  rig r;
  r.config.frame_limit = 3;
  r.change_at = {2};
  r.saves.fail_next = always;
  EXPECT_EQ(r.run(), 4);
  EXPECT_STREQ(r.message, "final save failed");
  EXPECT_EQ(r.saves.stores.size(), 1u);
  EXPECT_EQ(r.stats.saves, 0u);
  EXPECT_EQ(r.fake.stop_calls, 1u);
}

struct early_end_case {
  const char *name;
  std::function<void(rig &)> setup;
  int result;
  const char *words;
};

// A picture twice the core's size, which the frame source gives until frame 5 and then no more.
const uint32_t *large_picture_until_frame_5(void *user) {
  static const std::vector<uint32_t> picture(320 * 288, 0xFF102030);
  return static_cast<rig *>(user)->fc->frames_run <= 5 ? picture.data() : nullptr;
}

// Every early end of a started run stores the changed battery save once more: failures of the window, audio,
// pacing and events, and a frame source without a picture for its size. A failure of that last store is logged
// and the result stays the early end's. The game changes its save at frame 2; each end comes at frame 4 or later.
TEST(HostLoop, EveryEarlyEndStillStoresTheChangedSave) {
  const std::vector<early_end_case> cases = {
      {"present", [](rig &r) { r.fake.present_fails_at = 5; }, 3, "backend frame presentation failed"},
      {"poll", [](rig &r) { r.fake.poll_fails_at_frame = 5; }, 3, "backend event polling failed"},
      {"audio",
       [](rig &r) {
         r.fc->audio_frames = 800;
         r.fake.audio_fails_at = 5;
       },
       3, "backend audio queue failed"},
      {"pacing",
       [](rig &r) {
         r.config.host_paces = 1;
         r.each_frame = [&r](uint32_t frame) { r.fake.sleep_fails = frame >= 4; };
       },
       3, "backend pacing failed"},
      {"invalid event", [](rig &r) { r.event_at(5, kestrin_event_button, 3, 1); }, 3,
       "backend produced an invalid event"},
      {"endless events", [](rig &r) { r.each_frame = [&r](uint32_t frame) { r.fake.endless_events = frame >= 4; }; }, 3,
       "backend event queue did not drain"},
      {"no picture for the frame size",
       [](rig &r) {
         r.config.frame_width = 320;
         r.config.frame_height = 288;
         r.config.frame_source = large_picture_until_frame_5;
         r.config.frame_source_user = &r;
       },
       1, "invalid host configuration"},
  };
  for (const early_end_case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool store_fails : {false, true}) {
      SCOPED_TRACE(store_fails ? "the last store fails" : "the last store succeeds");
      rig r(48000);
      r.change_at = {2};
      r.saves.fail_next = store_fails ? always : 0;
      c.setup(r);
      testing::internal::CaptureStderr();
      EXPECT_EQ(r.run(), c.result);
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_STREQ(r.message, c.words);
      ASSERT_EQ(r.saves.stores.size(), 1u);
      EXPECT_EQ(r.saves.stores.back()[0], 1);
      EXPECT_EQ(r.stats.saves, store_fails ? 0u : 1u);
      EXPECT_EQ(log.empty(), !store_fails) << log;
      if (store_fails) {
        EXPECT_EQ(log.rfind("kestrin: ", 0), 0u) << log;
      }
    }
  }
  // Unchanged, nothing is stored.
  rig r;
  r.fake.present_fails_at = 5;
  EXPECT_EQ(r.run(), 3);
  EXPECT_TRUE(r.saves.stores.empty());
}

// A store that fails while the game runs (at the interval, a pause or a suspension: a full disk) leaves the game
// running; each later store tries the same bytes again, and the first success stores what the game holds then.
TEST(HostLoop, AFailedStoreDuringTheRunKeepsTheGameAndIsTriedAgain) {
  struct during_case {
    const char *name;
    std::function<void(rig &)> setup;
  };
  const std::vector<during_case> cases = {
      {"at the interval", [](rig &r) { r.config.save_interval = 4; }},
      {"at a pause", [](rig &r) { r.event_at(5, kestrin_event_pause); }},
      {"at a suspension", [](rig &r) { r.fake.suspend_at_frame = 5; }},
  };
  for (const during_case &c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t failures : {1u, always}) {
      rig r;
      r.config.frame_limit = 12;
      r.config.pause = [](void *) { return 0; };
      r.change_at = {2, 9};
      r.saves.fail_next = failures;
      c.setup(r);
      const int result = r.run();
      EXPECT_EQ(r.stats.frames, 12u);
      ASSERT_GE(r.saves.stores.size(), 2u);
      // The first store failed during the run; the one at the end stores (or fails on) the game's last bytes.
      EXPECT_LT(r.saves.at_frames.front(), 12u);
      EXPECT_EQ(r.saves.at_frames.back(), 12u);
      EXPECT_EQ(r.saves.stores.back()[0], 2);
      if (failures == always) {
        EXPECT_EQ(result, kestrin_host_save_failed);
        EXPECT_STREQ(r.message, "final save failed");
        EXPECT_EQ(r.stats.saves, 0u);
        EXPECT_EQ(r.stats.save_failures, r.saves.stores.size());
      } else {
        EXPECT_EQ(result, kestrin_host_ended);
        EXPECT_STREQ(r.message, "");
        EXPECT_GE(r.stats.saves, 1u);
        EXPECT_EQ(r.stats.save_failures, 1u);
      }
    }
  }
}

TEST(HostLoop, AudioGoesOutInChunksOfAtMost4096Samples) {
  rig r(48000);
  r.fc->audio_frames = 5000;  // 10000 samples a frame
  r.config.frame_limit = 2;
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.fake.start_audio_on, 1);
  EXPECT_EQ(r.fake.start_rate, 48000u);
  EXPECT_EQ(r.fake.chunk_samples, (std::vector<uint64_t>{4096, 4096, 1808, 4096, 4096, 1808}));
  for (uint32_t rate : r.fake.chunk_rates) EXPECT_EQ(rate, 48000u);
  ASSERT_EQ(r.fake.samples.size(), 20000u);
  for (int n = 0; n < 10000; n += 997) {
    EXPECT_EQ(r.fake.samples[2 * n], static_cast<int16_t>(n));
    EXPECT_EQ(r.fake.samples[2 * n + 1], static_cast<int16_t>(-n));
  }
}

TEST(HostLoop, AudioRateFollowsTheQueueWithinTwoPercent) {
  // 70 ms at 48000 Hz is 3360 stereo frames.
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {{0, 48960},    {1680, 48480}, {3360, 48000},
                                                            {5040, 47520}, {6720, 47040}, {1000000, 47040}};
  for (const auto &[queued, rate] : cases) {
    SCOPED_TRACE(queued);
    rig r(48000);
    r.config.frame_limit = 1;
    r.fake.queued_frames_answer = queued;
    ASSERT_EQ(r.run(), 0);
    EXPECT_NEAR(r.fc->sample_rate, rate, 1);
    EXPECT_GE(r.fc->sample_rate, 47040u);
    EXPECT_LE(r.fc->sample_rate, 48960u);
  }
  rig r(48000);
  r.config.frame_limit = 1;
  r.backend.queued_frames = nullptr;
  r.fake.queued_frames_answer = 0;
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.fc->sample_rate, 48000u);
}

struct picture_callbacks {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(480 * 270, 0xFF00FF00);
  kestrin_frame_rect crop{};
  int framed = 0;
  kestrin_subpixel_frame subpixel{};
  int shifted = 0;
  kestrin_frame_rect box{};
  uint32_t shown = 0, extent = 0, scale = 0;
  int boxed = 0;
};

void install_picture(rig &r, picture_callbacks &p) {
  r.config.frame_width = 480;
  r.config.frame_height = 270;
  r.config.frame_source = [](void *user) {
    return static_cast<const uint32_t *>(static_cast<picture_callbacks *>(user)->pixels.data());
  };
  r.config.frame_source_user = &p;
  r.config.crop = [](void *user, kestrin_frame_rect *out) {
    auto *pc = static_cast<picture_callbacks *>(user);
    *out = pc->crop;
    return pc->framed;
  };
  r.config.crop_user = &p;
  r.config.subpixel = [](void *user, kestrin_subpixel_frame *out) {
    auto *pc = static_cast<picture_callbacks *>(user);
    *out = pc->subpixel;
    return pc->shifted;
  };
  r.config.subpixel_user = &p;
  r.config.text_box = [](void *user, kestrin_frame_rect *out, uint32_t *shown, uint32_t *extent, uint32_t *scale) {
    auto *pc = static_cast<picture_callbacks *>(user);
    *out = pc->box;
    *shown = pc->shown;
    *extent = pc->extent;
    *scale = pc->scale;
    return pc->boxed;
  };
  r.config.text_box_user = &p;
  r.config.frame_limit = 1;
}

TEST(HostLoop, FrameRecordTakesOnlyRectanglesThatFitThePicture) {
  struct picture_case {
    const char *name;
    std::function<void(picture_callbacks &)> setup;
    std::function<void(const kestrin_fake_present &)> check;
  };
  const std::vector<picture_case> cases = {
      {"crop fits",
       [](picture_callbacks &p) {
         p.framed = 1;
         p.crop = {160, 63, 320, 207};
         p.shifted = 1;
       },
       [](const kestrin_fake_present &f) {
         EXPECT_EQ(f.frame.crop.x, 160u);
         EXPECT_EQ(f.frame.crop.height, 207u);
         EXPECT_FALSE(f.has_subpixel);  // a crop excludes the sub-pixel shift
       }},
      {"crop too wide",
       [](picture_callbacks &p) {
         p.framed = 1;
         p.crop = {161, 0, 320, 144};
       },
       [](const kestrin_fake_present &f) { EXPECT_EQ(f.frame.crop.width, 0u); }},
      {"crop overflowing 32 bits",
       [](picture_callbacks &p) {
         p.framed = 1;
         p.crop = {0xFFFFFFF0u, 0, 0x20, 144};
       },
       [](const kestrin_fake_present &f) { EXPECT_EQ(f.frame.crop.width, 0u); }},
      {"crop of zero height",
       [](picture_callbacks &p) {
         p.framed = 1;
         p.crop = {0, 0, 160, 0};
       },
       [](const kestrin_fake_present &f) { EXPECT_EQ(f.frame.crop.width, 0u); }},
      {"sub-pixel band fits",
       [](picture_callbacks &p) {
         p.shifted = 1;
         p.subpixel.shift_x = -77;
         p.subpixel.band_row = 16;
         p.subpixel.band_height = 254;
       },
       [](const kestrin_fake_present &f) {
         ASSERT_TRUE(f.has_subpixel);
         EXPECT_EQ(f.subpixel.shift_x, -77);
       }},
      {"sub-pixel band too tall",
       [](picture_callbacks &p) {
         p.shifted = 1;
         p.subpixel.band_row = 16;
         p.subpixel.band_height = 255;
       },
       [](const kestrin_fake_present &f) { EXPECT_FALSE(f.has_subpixel); }},
      {"sub-pixel not filled", [](picture_callbacks &p) { p.subpixel.band_height = 10; },
       [](const kestrin_fake_present &f) { EXPECT_FALSE(f.has_subpixel); }},
      {"text box fits",
       [](picture_callbacks &p) {
         p.boxed = 1;
         p.box = {160, 200, 160, 48};
         p.shown = 1;
         p.extent = 480;
         p.scale = 2;
       },
       [](const kestrin_fake_present &f) {
         EXPECT_EQ(f.frame.text_box.y, 200u);
         EXPECT_EQ(f.frame.box_shown, 1u);
         EXPECT_EQ(f.frame.box_extent, 480u);
         EXPECT_EQ(f.frame.box_scale, 2u);
       }},
      {"text box too low, extent too wide",
       [](picture_callbacks &p) {
         p.boxed = 1;
         p.box = {160, 230, 160, 48};
         p.shown = 1;
         p.extent = 481;
         p.scale = 2;
       },
       [](const kestrin_fake_present &f) {
         EXPECT_EQ(f.frame.text_box.height, 0u);
         EXPECT_EQ(f.frame.box_shown, 0u);
         EXPECT_EQ(f.frame.box_extent, 0u);
         EXPECT_EQ(f.frame.box_scale, 2u);
       }},
      {"no text box",
       [](picture_callbacks &p) {
         p.box = {160, 200, 160, 48};
         p.shown = 1;
         p.scale = 2;
       },
       [](const kestrin_fake_present &f) {
         EXPECT_EQ(f.frame.text_box.height, 0u);
         EXPECT_EQ(f.frame.box_scale, 0u);
       }},
  };
  for (const picture_case &c : cases) {
    SCOPED_TRACE(c.name);
    rig r;
    picture_callbacks p;
    install_picture(r, p);
    c.setup(p);
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.fake.start_width, 480u);
    EXPECT_EQ(r.fake.start_height, 270u);
    ASSERT_EQ(r.fake.presents.size(), 1u);
    EXPECT_EQ(r.fake.presents[0].frame.pitch, 1920u);
    EXPECT_EQ(r.fake.presents[0].first_pixel, 0xFF00FF00u);
    c.check(r.fake.presents[0]);
  }
}

struct timing_log {
  std::vector<uint32_t> frames;
  std::vector<uint64_t> presents;
};

TEST(HostLoop, MeasuredFramesReportTheirParts) {
  rig r;
  timing_log log;
  r.config.measure = 1;
  r.config.frame_limit = 70;
  r.fake.reading_cost_ns = 1000;
  r.fake.present_extra_ns.assign(70, 0);
  r.fake.present_extra_ns[3] = 20000000;   // a slow presentation
  r.fake.present_extra_ns[65] = 13000000;  // a present just over 12 ms
  r.each_frame = [&](uint32_t frame) {
    if (frame == 64) r.fake.now_ns += 17000000;  // work over one frame, counted from frame 60 on
  };
  r.config.timing_report = [](void *user, uint32_t frame, uint64_t, uint64_t, uint64_t present, uint64_t) {
    static_cast<timing_log *>(user)->frames.push_back(frame);
    static_cast<timing_log *>(user)->presents.push_back(present);
  };
  r.config.timing_report_user = &log;
  ASSERT_EQ(r.run(), 0);
  ASSERT_EQ(log.frames.size(), 70u);
  EXPECT_EQ(log.presents[3], 20000000u + 1000u);
  EXPECT_EQ(r.stats.worst_frame, 3u);
  EXPECT_EQ(r.stats.worst_present, 20000000u + 1000u);
  EXPECT_EQ(r.stats.worst_total, 20000000u + 5000u);
  EXPECT_EQ(r.stats.max_run, 17000000u + 1000u);
  EXPECT_EQ(r.stats.over_12ms, 3u);
  EXPECT_EQ(r.stats.over_one_frame, 2u);
  EXPECT_EQ(r.stats.work_over_one_frame, 1u);
  EXPECT_EQ(r.stats.time_total, 70u * 5000u + 20000000u + 13000000u + 17000000u);
  EXPECT_EQ(r.stats.time_presenting, 70u * 1000u + 20000000u + 13000000u);
}

// A stop of the process (Ctrl-Z then fg, SIGSTOP then SIGCONT), told by the backend's count of continues, is
// left out of the figures as a pause is, wherever it falls: the frame it is seen in is not timed and the pacing
// restarts after it, so no frame is late or over its time. A frame as slow without a continue counts.
TEST(HostLoop, AStopOfTheProcessIsLeftOutOfTheFiguresAsAPause) {
  constexpr uint64_t stop_ns = 3000000000;  // three seconds stopped
  struct stop_case {
    const char *name;
    bool in_work;    // the stop falls in the core's frame 70 (else in the pacing's sleep after frame 70)
    bool continued;  // the backend counts a continue
  };
  const stop_case cases[] = {
      {"stopped in the frame's work", true, true},
      {"stopped in the pacing's sleep", false, true},
      {"a frame as slow, no stop", true, false},
  };
  for (const stop_case &c : cases) {
    SCOPED_TRACE(c.name);
    rig r;
    r.config.host_paces = 1;
    r.config.measure = 1;
    r.config.frame_limit = 100;
    r.fake.reading_cost_ns = 1000;
    if (c.in_work) {
      r.each_frame = [&](uint32_t frame) {
        if (frame != 70) return;
        r.fake.now_ns += stop_ns;
        if (c.continued) r.fake.continues++;
      };
    } else {
      r.fake.stop_at_sleep = 70;
      r.fake.stopped_ns = stop_ns;
    }
    ASSERT_EQ(r.run(), 0) << r.message;
    EXPECT_EQ(r.stats.frames, 100u);
    if (c.continued) {
      EXPECT_EQ(r.stats.stops, 1u);
      EXPECT_LT(r.stats.worst_total, F);
      EXPECT_EQ(r.stats.over_one_frame, 0u);
      EXPECT_EQ(r.stats.work_over_one_frame, 0u);
      EXPECT_EQ(r.stats.late_frames, 0u);
      EXPECT_EQ(r.stats.resyncs, 0u);
      EXPECT_LT(r.stats.time_total, 100 * F);
    } else {
      EXPECT_EQ(r.stats.stops, 0u);
      EXPECT_EQ(r.stats.worst_frame, 70u);
      EXPECT_GT(r.stats.worst_run, stop_ns);
      EXPECT_EQ(r.stats.work_over_one_frame, 1u);
      EXPECT_EQ(r.stats.late_frames, 1u);
    }
  }
}

// The real core under the windowless backend: the game enables its battery RAM and writes one byte, which
// the loop stores at the first interval; host pacing on the simulated clock is never late.
TEST(HostLoop, RealCoreRunsPacedUnderTheWindowlessBackend) {
  if (!kestrin_core_kind_available(kestrin_core_kind_mgba)) GTEST_SKIP() << "no mGBA core in this build";
  kestrin::test::Asm main(kestrin::test::rom_main);
  using kestrin::test::R8;
  main.ld(R8::A, 0x0A).ld_a16_a(0x0000).ld(R8::A, 0x5A).ld_a16_a(0xA000).label("spin").jr("spin");
  kestrin::test::TestRom rom(kestrin::test::Game::ages, kestrin::test::rom_size_small);
  rom.main(main);
  ASSERT_TRUE(rom.finish()) << rom.error;
  const kestrin_core_options options{48000, 0, kestrin_core_kind_mgba, 0};
  kestrin_core *core = kestrin_core_create(rom.image.data(), rom.image.size(), &options);
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(kestrin_core_sram_size(core), 8192u);
  std::vector<std::vector<uint8_t>> stores;
  kestrin_backend backend{};
  ASSERT_EQ(kestrin_null_backend_init(&backend), 1);
  kestrin_host_config config{};
  config.core = core;
  config.sample_rate = 48000;
  config.host_paces = 1;
  config.frame_limit = 600;
  config.save_interval = kestrin_host_save_interval;
  config.store_save = [](void *user, const uint8_t *bytes, size_t length) {
    static_cast<std::vector<std::vector<uint8_t>> *>(user)->emplace_back(bytes, bytes + length);
    return 1;
  };
  config.store_save_user = &stores;
  kestrin_host_stats stats{};
  char message[256];
  EXPECT_EQ(kestrin_host_run(&config, &backend, &stats, message, sizeof message), 0) << message;
  EXPECT_EQ(stats.frames, 600u);
  EXPECT_EQ(stats.late_frames, 0u);
  EXPECT_EQ(stats.resyncs, 0u);
  EXPECT_EQ(stats.saves, 1u);
  ASSERT_EQ(stores.size(), 1u);
  ASSERT_EQ(stores[0].size(), 8192u);
  EXPECT_EQ(stores[0][0], 0x5A);
  // One Game Boy frame of simulated time per frame: the first reading (1001) plus 600 frames, and the one
  // reading that found the last deadline reached.
  const auto *clock = static_cast<kestrin_null_context *>(backend.context);
  EXPECT_EQ(clock->clock, 1001 + 600 * F + carry_ns(600) + 1000);
  kestrin_null_backend_release(&backend);
  kestrin_core_destroy(core);
}

// The windowless backend with nothing pacing runs flat out; the bench's "host" case is this.
TEST(HostLoop, RealCoreRunsUnpacedUnderTheWindowlessBackend) {
  if (!kestrin_core_kind_available(kestrin_core_kind_mgba)) GTEST_SKIP() << "no mGBA core in this build";
  kestrin::test::TestRom rom(kestrin::test::Game::seasons, kestrin::test::rom_size_small);
  ASSERT_TRUE(rom.finish()) << rom.error;
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  kestrin_core *core = kestrin_core_create(rom.image.data(), rom.image.size(), &options);
  ASSERT_NE(core, nullptr);
  kestrin_backend backend{};
  ASSERT_EQ(kestrin_null_backend_init(&backend), 1);
  kestrin_host_config config{};
  config.core = core;
  config.frame_limit = 120;
  kestrin_host_stats stats{};
  EXPECT_EQ(kestrin_host_run(&config, &backend, &stats, nullptr, 0), 0);
  EXPECT_EQ(stats.frames, 120u);
  EXPECT_EQ(static_cast<kestrin_null_context *>(backend.context)->clock, 1u);  // the clock was never read
  kestrin_null_backend_release(&backend);
  kestrin_core_destroy(core);
}

}  // namespace
