#include "platform/null_backend.h"
#include "platform/run_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "core/host.h"
#include "support/fake_core.h"

namespace {

struct null_rig {
  kestrin_backend backend{};
  null_rig() { EXPECT_EQ(kestrin_null_backend_init(&backend), 1); }
  ~null_rig() { kestrin_null_backend_release(&backend); }
  null_rig(const null_rig &) = delete;
  null_rig &operator=(const null_rig &) = delete;
  void *ctx() const { return backend.context; }
  uint64_t clock() const { return static_cast<const kestrin_null_context *>(backend.context)->clock; }
};

TEST(NullBackend, FillsTheSlotsAndLeavesTheOptionalOnesEmpty) {
  null_rig r;
  ASSERT_NE(r.ctx(), nullptr);
  EXPECT_EQ(r.clock(), 1u);
  EXPECT_NE(r.backend.start, nullptr);
  EXPECT_NE(r.backend.poll_event, nullptr);
  EXPECT_NE(r.backend.present_frame, nullptr);
  EXPECT_NE(r.backend.queue_audio, nullptr);
  EXPECT_NE(r.backend.monotonic_ns, nullptr);
  EXPECT_NE(r.backend.sleep_ns, nullptr);
  EXPECT_NE(r.backend.stop, nullptr);
  EXPECT_EQ(r.backend.queued_frames, nullptr);
  EXPECT_EQ(r.backend.present_unpaced, nullptr);
  EXPECT_EQ(r.backend.watch_suspend, nullptr);
}

TEST(NullBackend, ReleaseClearsTheContextAndAcceptsNothing) {
  kestrin_backend backend{};
  ASSERT_EQ(kestrin_null_backend_init(&backend), 1);
  kestrin_null_backend_release(&backend);
  EXPECT_EQ(backend.context, nullptr);
  kestrin_null_backend_release(&backend);
  kestrin_null_backend_release(nullptr);
  EXPECT_EQ(kestrin_null_backend_init(nullptr), 0);
}

TEST(NullBackend, ClockAdvancesOneMicrosecondAReadingAndExactlyTheSleep) {
  null_rig r;
  EXPECT_EQ(r.backend.monotonic_ns(r.ctx()), 1001u);
  EXPECT_EQ(r.backend.monotonic_ns(r.ctx()), 2001u);
  EXPECT_EQ(r.backend.sleep_ns(r.ctx(), 5000), 1);
  EXPECT_EQ(r.backend.monotonic_ns(r.ctx()), 8001u);
}

TEST(NullBackend, NeverYieldsAnEvent) {
  null_rig r;
  kestrin_backend_event event{};
  uint32_t count = 7;
  EXPECT_EQ(r.backend.poll_event(r.ctx(), &event, &count), 1);
  EXPECT_EQ(count, 0u);
}

// SIGINT, SIGTERM and SIGHUP ask the loop to quit once, as a window's close does; they stay caught after the
// release, so that a second one while the session ends changes nothing: the end finishes its files.
TEST(NullBackend, QuitSignalsGiveOneQuitEventAndStayCaughtThroughTheEnd) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    struct sigaction by_default {
    }, before{};
    by_default.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(number, &by_default, &before), 0);
    {
      null_rig r;
      kestrin_backend_event event{};
      uint32_t count = 0;
      ASSERT_EQ(r.backend.poll_event(r.ctx(), &event, &count), 1);
      EXPECT_EQ(count, 0u);
      ASSERT_EQ(raise(number), 0);
      ASSERT_EQ(raise(number), 0);  // Ctrl-C pressed twice: one quit
      ASSERT_EQ(r.backend.poll_event(r.ctx(), &event, &count), 1);
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(event.kind, kestrin_event_quit);
      ASSERT_EQ(r.backend.poll_event(r.ctx(), &event, &count), 1);
      EXPECT_EQ(count, 0u);
    }
    // Released: a signal during the session's end is still only noted (a default handler would end the test).
    ASSERT_EQ(raise(number), 0);
    EXPECT_EQ(kestrin_run_signals_take(), 1);
    struct sigaction after {};
    ASSERT_EQ(sigaction(number, &before, &after), 0);
    EXPECT_NE(after.sa_handler, SIG_DFL);
  }
}

// A continue after a stop is counted, once each, and a stop keeps its meaning: Ctrl-Z's SIGTSTP is not caught.
TEST(NullBackend, AContinueIsCountedAndAStopStillStops) {
  null_rig r;
  const uint32_t before = kestrin_run_signals_continues();
  ASSERT_EQ(raise(SIGCONT), 0);
  ASSERT_EQ(raise(SIGCONT), 0);
  EXPECT_EQ(kestrin_run_signals_continues() - before, 2u);
  struct sigaction stop {};
  ASSERT_EQ(sigaction(SIGTSTP, nullptr, &stop), 0);
  EXPECT_TRUE(stop.sa_handler == SIG_DFL || stop.sa_handler == SIG_IGN);  // as the run was started
}

// A signal ignored before the backend (nohup's hangup) stays ignored.
TEST(NullBackend, AnIgnoredSignalStaysIgnored) {
  struct sigaction ignored {
  }, before{};
  ignored.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGHUP, &ignored, &before), 0);
  {
    null_rig r;
    ASSERT_EQ(raise(SIGHUP), 0);
    kestrin_backend_event event{};
    uint32_t count = 0;
    ASSERT_EQ(r.backend.poll_event(r.ctx(), &event, &count), 1);
    EXPECT_EQ(count, 0u);
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGHUP, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST(NullBackend, PresentAcceptsOnlyPicturesOfTheStartedSize) {
  std::vector<uint32_t> pixels(480 * 270);
  const kestrin_backend_frame small{pixels.data(), 160, 144, 640, {}, nullptr, {}, 0, 0, 0};
  const kestrin_backend_frame wide{pixels.data(), 480, 270, 1920, {}, nullptr, {}, 0, 0, 0};
  const kestrin_backend_frame no_pixels{nullptr, 160, 144, 640, {}, nullptr, {}, 0, 0, 0};
  null_rig r;
  ASSERT_EQ(r.backend.start(r.ctx(), 160, 144, 0, 0), 1);
  EXPECT_EQ(r.backend.present_frame(r.ctx(), &small), 1);
  EXPECT_EQ(r.backend.present_frame(r.ctx(), &wide), 0);
  EXPECT_EQ(r.backend.present_frame(r.ctx(), &no_pixels), 0);
  EXPECT_EQ(r.backend.present_frame(r.ctx(), nullptr), 0);
  null_rig w;
  ASSERT_EQ(w.backend.start(w.ctx(), 480, 270, 48000, 1), 1);
  EXPECT_EQ(w.backend.present_frame(w.ctx(), &small), 0);
  EXPECT_EQ(w.backend.present_frame(w.ctx(), &wide), 1);
}

TEST(NullBackend, AudioAcceptsWholeStereoFramesOnly) {
  std::vector<int16_t> samples(4096);
  null_rig r;
  ASSERT_EQ(r.backend.start(r.ctx(), 160, 144, 48000, 1), 1);
  const std::vector<std::pair<kestrin_backend_audio, int>> cases = {
      {{samples.data(), 4096, 48000}, 1}, {{samples.data(), 4095, 48000}, 0}, {{samples.data(), 2, 48000}, 1},
      {{samples.data(), 1, 48000}, 0},    {{samples.data(), 0, 48000}, 0},    {{nullptr, 4096, 48000}, 0}};
  for (const auto &[chunk, accepted] : cases) {
    SCOPED_TRACE(chunk.sample_count);
    EXPECT_EQ(r.backend.queue_audio(r.ctx(), &chunk), accepted);
  }
  EXPECT_EQ(r.backend.queue_audio(r.ctx(), nullptr), 0);
}

// Under the host loop the simulated clock advances by exactly one Game Boy frame a frame, so no frame is
// late however fast the machine runs, and audio chunks are taken as they come.
TEST(NullBackend, HostPacedRunTakesExactlyOneGameBoyFrameAFrame) {
  const std::vector<uint8_t> rom = kestrin_fake_core_rom();
  const kestrin_core_options options{48000, 0, kestrin_core_kind_sameboy, 0};
  kestrin_core *core = kestrin_fake_core_create(rom.data(), rom.size(), &options, 0);
  ASSERT_NE(core, nullptr);
  kestrin_fake_core_of(core)->audio_frames = 800;
  null_rig r;
  kestrin_host_config config{};
  config.core = core;
  config.sample_rate = 48000;
  config.host_paces = 1;
  config.frame_limit = 3000;
  kestrin_host_stats stats{};
  char message[256];
  ASSERT_EQ(kestrin_host_run(&config, &r.backend, &stats, message, sizeof message), 0) << message;
  EXPECT_EQ(stats.frames, 3000u);
  EXPECT_EQ(stats.late_frames, 0u);
  EXPECT_EQ(stats.resyncs, 0u);
  EXPECT_EQ(stats.over_one_frame, 0u);
  EXPECT_EQ(core->ring_count, 0u);  // every frame's audio went out
  // The first reading (1001) starts the schedule; the last reading finds the last deadline reached.
  const uint64_t carry = 3000ull * kestrin_host_frame_carry >> 22;
  EXPECT_EQ(r.clock(), 1001 + 3000 * kestrin_host_frame_ns + carry + 1000);
  kestrin_core_destroy(core);
}

TEST(NullBackend, RunEndsOnlyByItsFrameLimit) {
  const std::vector<uint8_t> rom = kestrin_fake_core_rom();
  kestrin_core *core = kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 0);
  ASSERT_NE(core, nullptr);
  null_rig r;
  kestrin_host_config config{};
  config.core = core;
  config.frame_limit = 500;
  kestrin_host_stats stats{};
  EXPECT_EQ(kestrin_host_run(&config, &r.backend, &stats, nullptr, 0), 0);
  EXPECT_EQ(stats.frames, 500u);
  EXPECT_EQ(kestrin_fake_core_of(core)->frames_run, 500u);
  kestrin_core_destroy(core);
}

}  // namespace
