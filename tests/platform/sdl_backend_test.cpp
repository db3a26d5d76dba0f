#include "platform/sdl_backend.h"

#include "sdl_test_kit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace sdl_test;

namespace {

constexpr uint32_t rate = 48000;

std::vector<uint32_t> solid_picture(uint32_t colour, uint32_t w = 160, uint32_t h = 144) {
  return std::vector<uint32_t>(static_cast<size_t>(w) * h, colour);
}

kestrin_backend_frame frame_of(const std::vector<uint32_t> &pixels, uint32_t w = 160, uint32_t h = 144) {
  kestrin_backend_frame f{};
  f.pixels = pixels.data();
  f.width = w;
  f.height = h;
  f.pitch = uint64_t{w} * 4;
  return f;
}

std::vector<int16_t> silence(size_t samples) { return std::vector<int16_t>(samples, 0); }

int queue(const kestrin_backend &b, const std::vector<int16_t> &samples) {
  kestrin_backend_audio chunk{samples.data(), samples.size(), rate};
  return b.queue_audio(b.context, &chunk);
}

// Waits (at most two seconds) until the device has played everything queued.
bool wait_drained(const kestrin_backend &b) {
  for (int i = 0; i < 400; ++i) {
    if (b.queued_frames(b.context) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class SdlBackend : public ::testing::Test {
 protected:
  void SetUp() override { headless_drivers(); }
  void TearDown() override {
    if (started_) backend_.stop(backend_.context);
    kestrin_sdl_backend_release(&backend_);
    SDL_Quit();
  }
  void start(const kestrin_sdl_config *config, int audio = 1) {
    ASSERT_EQ(kestrin_sdl_backend_init(&backend_, config), 1);
    started_ = true;
    ASSERT_EQ(backend_.start(backend_.context, 160, 144, rate, audio), 1) << SDL_GetError();
  }
  kestrin_backend backend_{};
  bool started_ = false;
};

TEST_F(SdlBackend, StartsPresentsQueuesAudioAndStops) {
  start(nullptr);
  kestrin_sdl_context *c = context(backend_);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(c->window, &w, &h);
  EXPECT_EQ(w, 640);  // scale 4 without a config
  EXPECT_EQ(h, 576);
  std::vector<uint32_t> pixels = solid_picture(0xFF336699u);
  kestrin_backend_frame f = frame_of(pixels);
  EXPECT_EQ(backend_.present_frame(backend_.context, &f), 1);
  EXPECT_EQ(backend_.present_frame(backend_.context, &f), 1);

  // 2048 stereo frames (8192 bytes) are below the 50 ms resume threshold of 9600 bytes; two are above.
  std::vector<int16_t> chunk = silence(4096);
  EXPECT_EQ(queue(backend_, chunk), 1);
  EXPECT_EQ(c->playing, 0);
  EXPECT_EQ(backend_.queued_frames(backend_.context), 2048u);
  EXPECT_EQ(queue(backend_, chunk), 1);
  EXPECT_EQ(c->playing, 1);
  EXPECT_EQ(c->queued_after_chunk, 16384u);

  uint32_t underruns = 9, dropped = 9, largest = 0, average = 0;
  kestrin_sdl_backend_audio_report(&backend_, &underruns, &dropped, &largest, &average);
  EXPECT_EQ(underruns, 0u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(largest, 8192u / 192u);  // the depth before the second chunk, in ms
  EXPECT_EQ(average, 4096u / 192u);  // (0 + 8192) / 2 bytes

  uint32_t frames = 0;
  double seconds = -1;
  const char *name = nullptr;
  int vsync = -1;
  kestrin_sdl_backend_present_report(&backend_, &frames, &seconds, &name, &vsync);
  EXPECT_EQ(frames, 2u);
  EXPECT_GT(seconds, 0.0);
  EXPECT_STRNE(name, "unknown");
  double averages[3], worst[3];
  kestrin_sdl_backend_present_steps(&backend_, averages, worst);
  for (int i = 0; i < 3; ++i) EXPECT_LE(averages[i], worst[i]);
  EXPECT_EQ(kestrin_sdl_backend_whole_scale(&backend_), 4);

  backend_.stop(backend_.context);
  started_ = false;
  EXPECT_EQ(SDL_WasInit(0), 0u);  // its own window: SDL is shut down
}

TEST_F(SdlBackend, RefusesHugeFramesBeforeTouchingSdl) {
  ASSERT_EQ(kestrin_sdl_backend_init(&backend_, nullptr), 1);
  EXPECT_EQ(backend_.start(backend_.context, 1u << 28, 144, rate, 1), 0);
  EXPECT_EQ(backend_.start(backend_.context, 160, 0xFFFFFFFFu, rate, 1), 0);
  EXPECT_EQ(SDL_WasInit(0), 0u);
  backend_.stop(backend_.context);
}

TEST_F(SdlBackend, PresentRefusesPicturesItCannotRead) {
  start(nullptr, 0);
  std::vector<uint32_t> small = solid_picture(0xFF000000u, 80, 72);
  kestrin_backend_frame wrong = frame_of(small, 80, 72);
  EXPECT_EQ(backend_.present_frame(backend_.context, &wrong), 0);
  std::vector<uint32_t> pixels = solid_picture(0xFF000000u);
  kestrin_backend_frame f = frame_of(pixels);
  f.pitch = uint64_t{1} << 31;
  EXPECT_EQ(backend_.present_frame(backend_.context, &f), 0);
  f.pitch = 160;  // rows shorter than the picture
  EXPECT_EQ(backend_.present_frame(backend_.context, &f), 0);
}

TEST_F(SdlBackend, AudioOffAcceptsEverything) {
  start(nullptr, 0);
  EXPECT_EQ(queue(backend_, silence(4096)), 1);
  EXPECT_EQ(backend_.queued_frames(backend_.context), 0u);
  uint32_t u, d, largest = 9, average = 9;
  kestrin_sdl_backend_audio_report(&backend_, &u, &d, &largest, &average);
  EXPECT_EQ(largest, 0u);
  EXPECT_EQ(average, 0u);
}

TEST_F(SdlBackend, QueueBeyondOneSecondDropsChunks) {
  start(nullptr);
  std::vector<int16_t> chunk = silence(4096);
  ASSERT_EQ(queue(backend_, chunk), 1);
  ASSERT_EQ(queue(backend_, chunk), 1);
  ASSERT_EQ(context(backend_)->playing, 1);
  // Hold the device so that nothing drains while the queue is filled past one second.
  SDL_PauseAudioStreamDevice(context(backend_)->audio);
  int queued_chunks = 0;
  while (backend_.queued_frames(backend_.context) * 4 <= rate * 4 && queued_chunks < 200) {
    ASSERT_EQ(queue(backend_, chunk), 1);
    ++queued_chunks;
  }
  uint32_t before = backend_.queued_frames(backend_.context);
  EXPECT_EQ(queue(backend_, chunk), 1);  // dropped, still accepted
  EXPECT_EQ(context(backend_)->chunks_dropped, 1u);
  EXPECT_EQ(backend_.queued_frames(backend_.context), before);
  kestrin_backend_audio huge{chunk.data(), uint64_t{1} << 30, rate};
  kestrin_sdl_backend_suspend_audio(&backend_);
  EXPECT_EQ(backend_.queue_audio(backend_.context, &huge), 0);
}

TEST_F(SdlBackend, UnderrunsAreRecordedWhilePlayingOnly) {
  start(nullptr);
  kestrin_sdl_context *c = context(backend_);
  std::vector<uint32_t> pixels = solid_picture(0xFF000000u);
  kestrin_backend_frame f = frame_of(pixels);
  ASSERT_EQ(backend_.present_frame(backend_.context, &f), 1);
  std::vector<int16_t> chunk = silence(4096);
  // Paused with an empty queue: no underrun.
  EXPECT_EQ(queue(backend_, chunk), 1);
  EXPECT_EQ(c->underruns, 0u);
  for (uint32_t n = 1; n <= 17; ++n) {
    ASSERT_EQ(queue(backend_, chunk), 1);  // 16384 bytes queued: playing
    ASSERT_EQ(c->playing, 1);
    ASSERT_TRUE(wait_drained(backend_));
    ASSERT_EQ(queue(backend_, chunk), 1);  // ran dry: an underrun, paused again below 50 ms
    EXPECT_EQ(c->underruns, n);
    EXPECT_EQ(c->playing, 0);
  }
  const kestrin_sdl_underrun *records = nullptr;
  EXPECT_EQ(kestrin_sdl_backend_underruns(&backend_, &records), 16u);
  EXPECT_EQ(records[0].frames, 1u);
  EXPECT_EQ(records[0].queued_ms, 16384u * 1000 / (rate * 4));  // 85 ms right after the last chunk
  EXPECT_GT(records[0].since_chunk_ns, 0u);
  EXPECT_EQ(records[0].present_ns, c->last_present_ns);
}

TEST_F(SdlBackend, ClockAndSleep) {
  start(nullptr, 0);
  uint64_t a = backend_.monotonic_ns(backend_.context);
  uint64_t b = backend_.monotonic_ns(backend_.context);
  EXPECT_NE(a, 0u);
  EXPECT_GE(b, a);
  EXPECT_EQ(backend_.sleep_ns(backend_.context, 1500000), 1);
  uint64_t c = backend_.monotonic_ns(backend_.context);
  EXPECT_GE(c - b, 1500000u);
  EXPECT_EQ(backend_.sleep_ns(backend_.context, 5000000), 1);
  EXPECT_GE(backend_.monotonic_ns(backend_.context) - c, 5000000u);
}

TEST_F(SdlBackend, LauncherWindowStaysAliveAfterStop) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
  SDL_Window *window = SDL_CreateWindow("launcher", 960, 540, 0);
  ASSERT_NE(window, nullptr);
  SDL_Renderer *renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
  ASSERT_NE(renderer, nullptr);
  kestrin_sdl_config config{};
  config.window = window;
  config.renderer = renderer;
  config.window_scale = 3;
  start(&config);
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window, &w, &h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 432);
  std::vector<uint32_t> pixels = solid_picture(0xFF00FF00u);
  kestrin_backend_frame f = frame_of(pixels);
  EXPECT_EQ(backend_.present_frame(backend_.context, &f), 1);
  backend_.stop(backend_.context);
  started_ = false;
  EXPECT_EQ(SDL_GetWindowID(window) != 0, true);
  EXPECT_EQ(SDL_GetRenderer(window), renderer);
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_LETTERBOX;
  SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_DISABLED);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);  // started here, quit here
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // the launcher's
  EXPECT_TRUE(SDL_RenderClear(renderer));
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
}

TEST_F(SdlBackend, F11FlipsFullscreenWithoutAnEvent) {
  start(nullptr, 0);
  kestrin_sdl_context *c = context(backend_);
  drain(backend_);
  push_key(SDLK_F11, true);
  EXPECT_EQ(drain(backend_), std::vector<kestrin_backend_event>{});
  EXPECT_EQ(c->fullscreen, 1);
  SDL_SyncWindow(c->window);
  EXPECT_NE(SDL_GetWindowFlags(c->window) & SDL_WINDOW_FULLSCREEN, 0u);
  push_key(SDLK_F11, true);
  drain(backend_);
  EXPECT_EQ(c->fullscreen, 0);
}

// The live changes of a running game: window scale and fullscreen, vsync, screen margin, key bindings.
TEST_F(SdlBackend, LiveChangesReachTheWindowTheRendererAndTheBindings) {
  start(nullptr, 0);
  kestrin_sdl_context *c = context(backend_);
  const auto pixels = [&] {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(c->window, &w, &h);
    return std::pair{w, h};
  };
  EXPECT_EQ(pixels(), std::pair(640, 576));  // scale 4
  kestrin_sdl_backend_set_window(&backend_, 0, 2);
  EXPECT_EQ(c->window_scale, 2);
  EXPECT_EQ(pixels(), std::pair(320, 288));
  kestrin_sdl_backend_set_window(&backend_, 0, 0);  // scale 0: nothing changes
  EXPECT_EQ(c->window_scale, 2);
  EXPECT_EQ(pixels(), std::pair(320, 288));
  kestrin_sdl_backend_set_window(&backend_, 1, 3);
  SDL_SyncWindow(c->window);
  EXPECT_EQ(c->fullscreen, 1);
  EXPECT_NE(SDL_GetWindowFlags(c->window) & SDL_WINDOW_FULLSCREEN, 0u);
  kestrin_sdl_backend_set_window(&backend_, 0, 3);
  EXPECT_EQ(SDL_GetWindowFlags(c->window) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(pixels(), std::pair(480, 432));

  kestrin_sdl_size_window(c->window, 501, 299);
  EXPECT_EQ(pixels(), std::pair(501, 299));

  // The headless software renderer keeps no vsync of its own: the choice held is what the next renderer gets.
  for (int on : {1, 0}) {
    kestrin_sdl_backend_set_vsync(&backend_, on);
    EXPECT_EQ(c->vsync, on);
  }

  for (int margin : {2, 0, 3}) {
    kestrin_sdl_backend_set_screen_margin(&backend_, margin);
    EXPECT_EQ(c->touch.safe_area.margin, margin);
  }

  // Rebinding: Q becomes Right instead of the default; the left stick's held directions are forgotten.
  drain(backend_);
  push_key(SDLK_Q, true);
  EXPECT_EQ(drain(backend_), std::vector<kestrin_backend_event>{});
  kestrin_sdl_config config{};
  config.key_names[0] = "Q";
  c->stick_bits = 0x11;
  kestrin_sdl_backend_rebind(&backend_, &config);
  EXPECT_EQ(c->stick_bits, 0u);
  push_key(SDLK_Q, true);
  EXPECT_EQ(drain(backend_), std::vector<kestrin_backend_event>{button(1, true)});
}

// The game away between two presents, held by the pause menu or the process stopped and continued (the stop seen by
// its SIGCONT, which the run counts), is one notion: that interval is left out whole of the presenting time and of
// the rate. A frame as slow with the game not away counts.
TEST_F(SdlBackend, TheGameAwayIsLeftOutOfThePresentingTimeAndRate) {
  struct away_case {
    const char *name;
    std::function<void()> begin, end;  // around the time away
    bool left_out;
  };
  const away_case cases[] = {
      {"the pause menu", [&] { kestrin_sdl_backend_hold(&backend_, 1); }, [&] { kestrin_sdl_backend_hold(&backend_, 0); },
       true},
      {"a stop of the process", [] {}, [] { std::raise(SIGCONT); }, true},
      {"a slow frame", [] {}, [] {}, false},
  };
  start(nullptr, 0);
  std::vector<uint32_t> pixels = solid_picture(0xFF000000u);
  kestrin_backend_frame f = frame_of(pixels);
  for (const away_case &c : cases) {
    SCOPED_TRACE(c.name);
    kestrin_sdl_context *ctx = context(backend_);
    ctx->frames_presented = 0;
    ctx->away_ns = 0;
    ctx->intervals_away = 0;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(backend_.present_frame(backend_.context, &f), 1);
    ASSERT_EQ(backend_.present_frame(backend_.context, &f), 1);
    c.begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.end();
    ASSERT_EQ(backend_.present_frame(backend_.context, &f), 1);
    ASSERT_EQ(backend_.present_frame(backend_.context, &f), 1);
    const double around = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    uint32_t frames = 0;
    double seconds = 0;
    const char *name = nullptr;
    int vsync = 0;
    kestrin_sdl_backend_present_report(&backend_, &frames, &seconds, &name, &vsync);
    EXPECT_EQ(frames, 4u);
    // However slow the machine: the time away is out of the seconds, or in them; the rate counts the intervals kept.
    if (c.left_out) {
      EXPECT_LT(seconds, around - 0.3);
    } else {
      EXPECT_GE(seconds, 0.3);
    }
    EXPECT_NEAR(kestrin_sdl_backend_present_rate(&backend_) * seconds, c.left_out ? 2.0 : 3.0, 1e-6);
  }
}

TEST_F(SdlBackend, SettingsFolderFromTheEnvironment) {
  char buffer[64];
  setenv("KESTRIN_SETTINGS_DIR", "/tmp/kestrin", 1);
  EXPECT_EQ(kestrin_sdl_settings_dir(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/tmp/kestrin/");
  EXPECT_EQ(kestrin_sdl_settings_dir(buffer, 14), 1);
  EXPECT_EQ(kestrin_sdl_settings_dir(buffer, 13), 0);  // exactly its length + 1
  setenv("KESTRIN_SETTINGS_DIR", "C:\\kestrin\\", 1);
  EXPECT_EQ(kestrin_sdl_settings_dir(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "C:\\kestrin\\");
  unsetenv("KESTRIN_SETTINGS_DIR");
}

// The folder a windowless run finds is SDL's preference folder by SDL's rule (under XDG_DATA_HOME, else HOME),
// found without making it; the environment's first. (SDL reads the environment once: that its folder is this one
// is tried by the program's own test, a window's run storing there.)
TEST_F(SdlBackend, TheSettingsFolderIsFoundWithoutMakingIt) {
  const std::string scratch =
      std::filesystem::temp_directory_path().string() + "/kestrin-settings-found-" + std::to_string(::getpid());
  std::filesystem::remove_all(scratch);
  const char *home = std::getenv("HOME");
  const std::string kept_home = home ? home : "";
  const char *data = std::getenv("XDG_DATA_HOME");
  const std::string kept_data = data ? data : "";
  unsetenv("KESTRIN_SETTINGS_DIR");
  char found[4080];
  setenv("HOME", (scratch + "/home/").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(kestrin_sdl_settings_dir_found(found, sizeof found), 1);
  EXPECT_EQ(std::string(found), scratch + "/home/.local/share/the-kestrin-project/");
  setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
  ASSERT_EQ(kestrin_sdl_settings_dir_found(found, sizeof found), 1);
  EXPECT_EQ(std::string(found), scratch + "/data/the-kestrin-project/");
  EXPECT_EQ(kestrin_sdl_settings_dir_found(found, 8), 0);
  EXPECT_FALSE(std::filesystem::exists(scratch));
  setenv("KESTRIN_SETTINGS_DIR", "/tmp/kestrin", 1);
  EXPECT_EQ(kestrin_sdl_settings_dir_found(found, sizeof found), 1);
  EXPECT_STREQ(found, "/tmp/kestrin/");
  unsetenv("KESTRIN_SETTINGS_DIR");
  setenv("HOME", kept_home.c_str(), 1);
  if (data) {
    setenv("XDG_DATA_HOME", kept_data.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
