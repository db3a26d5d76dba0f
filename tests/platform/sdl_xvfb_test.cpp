// A real X11 window under a private Xvfb server: the presented picture is read back from the screen with
// xwd. Skipped only when Xvfb is not installed.
#include "platform/sdl_backend.h"

#include "sdl_test_kit.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace sdl_test;
using namespace kestrin::test;

namespace {

class SdlXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = find_program("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    keep_system_libraries();
    server_ = std::make_unique<xvfb_display>(program);
    ASSERT_TRUE(server_->running()) << "Xvfb did not start";
    silent_audio();
  }
  void TearDown() override {
    SDL_Quit();
    server_.reset();
  }
  std::unique_ptr<xvfb_display> server_;
};

// Four quadrants of distinct colours with a white pixel at the top left.
std::vector<uint32_t> quadrants() {
  std::vector<uint32_t> pixels(160 * 144);
  for (uint32_t y = 0; y < 144; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      uint32_t colour = y < 72 ? (x < 80 ? 0xFFC02010u : 0xFF10C020u) : (x < 80 ? 0xFF2010C0u : 0xFFC0C000u);
      pixels[y * 160 + x] = colour;
    }
  }
  pixels[0] = 0xFFFFFFFFu;
  return pixels;
}

// Presents the frame a few times and reads the window back from the screen.
bool present_and_shoot(const kestrin_backend &backend, const kestrin_backend_frame &f, const std::string &display,
                       xwd_image *image) {
  for (int i = 0; i < 10; ++i) {
    drain(backend);
    if (!backend.present_frame(backend.context, &f)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return shoot_window(display, "The Kestrin Project", image);
}

TEST_F(SdlXvfb, PresentedFrameReachesTheScreen) {
  kestrin_sdl_config config{};
  config.window_scale = 2;
  kestrin_backend backend{};
  ASSERT_EQ(kestrin_sdl_backend_init(&backend, &config), 1);
  ASSERT_EQ(backend.start(backend.context, 160, 144, 48000, 0), 1) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  std::vector<uint32_t> pixels = quadrants();
  kestrin_backend_frame f{};
  f.pixels = pixels.data();
  f.width = 160;
  f.height = 144;
  f.pitch = 640;
  SDL_Window *window = context(backend)->window;
  SDL_ShowWindow(window);
  SDL_SyncWindow(window);

  xwd_image image;
  ASSERT_TRUE(present_and_shoot(backend, f, server_->display(), &image));
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 288u);
  EXPECT_EQ(image(0, 0), 0xFFFFFFu);
  EXPECT_EQ(image(1, 1), 0xFFFFFFu);  // one picture pixel is 2 x 2 screen pixels
  EXPECT_EQ(image(2, 2), 0xC02010u);
  EXPECT_EQ(image(100, 100), 0xC02010u);
  EXPECT_EQ(image(220, 100), 0x10C020u);
  EXPECT_EQ(image(100, 200), 0x2010C0u);
  EXPECT_EQ(image(319, 287), 0xC0C000u);
  EXPECT_EQ(image(159, 143), 0xC02010u);  // the quadrants meet exactly at the picture's centre
  EXPECT_EQ(image(160, 144), 0xC0C000u);

  // A 128-wide crop at scale 2 is 256 pixels wide, centred with 32 black pixels each side.
  f.crop = {16, 0, 128, 144};
  ASSERT_TRUE(present_and_shoot(backend, f, server_->display(), &image));
  EXPECT_EQ(image(31, 100), 0u);
  EXPECT_EQ(image(32, 100), 0xC02010u);
  EXPECT_EQ(image(159, 100), 0xC02010u);
  EXPECT_EQ(image(160, 100), 0x10C020u);
  EXPECT_EQ(image(287, 100), 0x10C020u);
  EXPECT_EQ(image(288, 100), 0u);
  backend.stop(backend.context);
  kestrin_sdl_backend_release(&backend);
}

TEST_F(SdlXvfb, PlaceWindowKeepsEdgesInsideTheUsableBounds) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("place", 200, 100, 0);
  ASSERT_NE(window, nullptr);
  SDL_SyncWindow(window);
  SDL_Rect usable{};
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window), &usable));
  struct place_case {
    int cx, cy, x, y;
  };
  const place_case cases[] = {
      {usable.x + 300, usable.y + 200, usable.x + 200, usable.y + 150},
      {usable.x - 1000, usable.y - 1000, usable.x, usable.y},
      {usable.x + usable.w + 1000, usable.y + usable.h + 1000, usable.x + usable.w - 200, usable.y + usable.h - 100},
  };
  for (const place_case &c : cases) {
    kestrin_sdl_place_window(window, c.cx, c.cy);
    SDL_SyncWindow(window);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(x, c.x) << c.cx;
    EXPECT_EQ(y, c.y) << c.cy;
  }
  // A window larger than the usable bounds keeps its left and upper edges inside.
  SDL_SetWindowSize(window, usable.w + 300, usable.h + 300);
  SDL_SyncWindow(window);
  kestrin_sdl_place_window(window, usable.x + usable.w / 2, usable.y + usable.h / 2);
  SDL_SyncWindow(window);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ(x, usable.x);
  EXPECT_EQ(y, usable.y);
  SDL_DestroyWindow(window);
}

// A loop's wait with nothing due still ends within its bound, so that the loop looks at its notes again; and the
// program's own window made again for its renderer and destroyed by SDL is no window destroyed by another program.
TEST_F(SdlXvfb, AWaitEndsWithinItsBoundAndTheProgramsOwnDestructionIsNoLoss) {
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = kestrin_sdl_create_window(320, 288, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer *renderer = kestrin_sdl_create_renderer(window, 0);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_Event event;
  int quiet = 0;  // waits that ended without an event, each within the bound and a scheduler's slack
  for (int i = 0; i < 200 && quiet < 2; ++i) {
    const auto before = std::chrono::steady_clock::now();
    if (kestrin_sdl_wait_event(&event, -1)) continue;  // the window's own events as it opens
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kestrin_sdl_wait_most_ms + 500));
    ++quiet;
  }
  EXPECT_EQ(quiet, 2);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  while (kestrin_sdl_wait_event(&event, 50)) {
  }
  EXPECT_EQ(kestrin_sdl_display_lost(), kestrin_sdl_display_kept);
}

TEST_F(SdlXvfb, ScreenQueries) {
  int w = 0, h = 0;
  ASSERT_EQ(kestrin_sdl_screen_size(nullptr, &w, &h), 1);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_EQ(kestrin_sdl_screen_4_3(nullptr), 1);
  EXPECT_FLOAT_EQ(kestrin_sdl_pixel_ratio(nullptr), 1.0f);
}

}  // namespace
