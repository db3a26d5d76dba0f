// Synthetic finger events through the backend's poll, on a 640 x 576 offscreen window (scale 4).
#include "platform/sdl_backend.h"

#include "sdl_test_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace sdl_test;
using events = std::vector<kestrin_backend_event>;

namespace {

// The window that start() opens, 160 x 4 by 144 x 4. Both the layout in g_ and the finger
// positions are worked out from these numbers, so they must match the size the backend is started
// with.
constexpr float out_w = 640.0f, out_h = 576.0f;

class SdlTouch : public ::testing::Test {
 protected:
  void start(int margin = 0) {
    headless_drivers();
    kestrin_sdl_config config{};
    config.touch_controls = 1;
    config.pause_available = 1;
    config.screen_margin = margin;
    ASSERT_EQ(kestrin_sdl_backend_init(&backend_, &config), 1);
    // Set before start is called: init has filled in the stop function by now, so TearDown also
    // stops a backend whose start failed.
    started_ = true;
    ASSERT_EQ(backend_.start(backend_.context, 160, 144, 48000, 0), 1) << SDL_GetError();
    // Throws away the events of the window opening, so that later drains can be compared with
    // exact lists.
    drain(backend_);
    kestrin_touch_layout(out_w, out_h, &g_);
  }
  void TearDown() override {
    if (started_) backend_.stop(backend_.context);
    kestrin_sdl_backend_release(&backend_);
    SDL_Quit();
  }
  void finger(SDL_EventType kind, SDL_FingerID id, float x, float y) { push_finger(kind, id, x, y, out_w, out_h); }

  kestrin_backend backend_{};
  bool started_ = false;
  kestrin_touch_geometry g_{};
};

TEST_F(SdlTouch, FingerSlidesAcrossButtonsAndLiftsOutside) {
  start();
  finger(SDL_EVENT_FINGER_DOWN, 1, g_.a_x, g_.a_y);
  EXPECT_EQ(drain(backend_), (events{button(16, true)}));
  EXPECT_EQ(kestrin_sdl_backend_last_input(&backend_), 3);
  EXPECT_EQ(context(backend_)->touch.shown, 1);
  finger(SDL_EVENT_FINGER_MOTION, 1, g_.b_x, g_.b_y);
  EXPECT_EQ(drain(backend_), (events{button(16, false), button(32, true)}));
  finger(SDL_EVENT_FINGER_MOTION, 1, 320, 50);  // off every button
  EXPECT_EQ(drain(backend_), (events{button(32, false)}));
  finger(SDL_EVENT_FINGER_MOTION, 1, g_.a_x, g_.a_y);
  EXPECT_EQ(drain(backend_), (events{button(16, true)}));
  finger(SDL_EVENT_FINGER_UP, 1, 5, 5);  // lifted far outside
  // The release follows from the finger's id, not its position: (5, 5) is over no button, yet bit
  // 16 is let go.
  EXPECT_EQ(drain(backend_), (events{button(16, false)}));
  EXPECT_EQ(context(backend_)->touch_buttons, 0u);
}

TEST_F(SdlTouch, DpadFingerSteersAndSelectStartPills) {
  start();
  finger(SDL_EVENT_FINGER_DOWN, 2, g_.dpad_x, g_.dpad_y - 0.6f * g_.dpad_radius);
  EXPECT_EQ(drain(backend_), (events{button(4, true)}));
  finger(SDL_EVENT_FINGER_MOTION, 2, g_.a_x, g_.dpad_y);  // far right, over A: still the d-pad
  // The finger is now level with the d-pad's centre, so up ends and right begins. The events come
  // in order of bit value, 1 before 4, not releases first.
  EXPECT_EQ(drain(backend_), (events{button(1, true), button(4, false)}));
  finger(SDL_EVENT_FINGER_DOWN, 3, g_.start_x + 2, g_.start_y + 2);
  EXPECT_EQ(drain(backend_), (events{button(128, true)}));
  // A cancelled finger ends like a lifted one, and the position 0, 0 plays no part: each finger
  // lets go of the bit it held.
  finger(SDL_EVENT_FINGER_CANCELED, 2, 0, 0);
  finger(SDL_EVENT_FINGER_UP, 3, 0, 0);
  EXPECT_EQ(drain(backend_), (events{button(1, false), button(128, false)}));
}

TEST_F(SdlTouch, PauseButtonAsksForThePause) {
  start();
  finger(SDL_EVENT_FINGER_DOWN, 4, g_.pause_x, g_.pause_y);
  EXPECT_EQ(drain(backend_), (events{kind(kestrin_event_pause)}));
  EXPECT_EQ(kestrin_sdl_backend_menu_source(&backend_), 3);
}

TEST_F(SdlTouch, KeysHideTheControlsAndReleaseFingers) {
  start();
  finger(SDL_EVENT_FINGER_DOWN, 5, g_.a_x, g_.a_y);
  finger(SDL_EVENT_FINGER_DOWN, 6, g_.select_x + 2, g_.select_y + 2);
  EXPECT_EQ(drain(backend_), (events{button(16, true), button(64, true)}));
  push_key(SDLK_Z, true);  // the game's B key
  // Both fingers' bits are released before the key's own press, although 32 is lower than 64: the
  // touch release is a step of its own, ahead of the key.
  EXPECT_EQ(drain(backend_), (events{button(16, false), button(64, false), button(32, true)}));
  EXPECT_EQ(context(backend_)->touch.shown, 0);
  EXPECT_EQ(kestrin_sdl_backend_last_input(&backend_), 1);
}

TEST_F(SdlTouch, PauseMenuReleasesFingersWithoutEvents) {
  start();
  finger(SDL_EVENT_FINGER_DOWN, 7, g_.a_x, g_.a_y);
  drain(backend_);
  // Holding clears the pressed bits at once and queues no release events, so nothing may wait for
  // them. Unlike a key press, it leaves the controls shown.
  kestrin_sdl_backend_hold(&backend_, 1);
  EXPECT_EQ(context(backend_)->touch_buttons, 0u);
  EXPECT_EQ(context(backend_)->touch.shown, 1);
  kestrin_sdl_backend_hold(&backend_, 0);
  EXPECT_EQ(drain(backend_), events{});
  finger(SDL_EVENT_FINGER_UP, 7, g_.a_x, g_.a_y);  // forgotten: nothing to release
  EXPECT_EQ(drain(backend_), events{});
}

TEST_F(SdlTouch, ControlsKeepToTheScreenMarginBand) {
  start(3);  // large: 48 pixels above and below
  kestrin_touch_geometry band;
  // Laid out for the band, 576 - 2 x 48 = 480 pixels high, with y counted from the band's top.
  // Adding 48 below turns it into a window position.
  kestrin_touch_layout(out_w, out_h - 96, &band);
  finger(SDL_EVENT_FINGER_DOWN, 8, band.a_x, band.a_y + 48);
  EXPECT_EQ(drain(backend_), (events{button(16, true)}));
}

}  // namespace

namespace {

// A plain SDL window without a backend, since the safe area functions take the window directly.
// TearDown runs after a failed SetUp too, hence its null check.
class SdlSafeArea : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_drivers();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    window_ = SDL_CreateWindow("safe area", 640, 480, 0);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  SDL_Window *window_ = nullptr;
};

TEST_F(SdlSafeArea, ReportLine) {
  kestrin_safe_area area;
  kestrin_safe_area_edges(window_, 3, &area);
  EXPECT_FLOAT_EQ(area.scale, 1.0f);
  // The captured text is compared whole, so the second call, with a null window, must add nothing.
  testing::internal::CaptureStderr();
  kestrin_safe_area_report(window_, "game", "started", &area);
  kestrin_safe_area_report(nullptr, "game", "started", &area);  // nothing without a window
  std::string line = testing::internal::GetCapturedStderr();
  SDL_DisplayID display = SDL_GetDisplayForWindow(window_);
  SDL_Rect bounds{};
  SDL_GetDisplayBounds(display, &bounds);
  char expected[512];
  // The display's id and bounds depend on the video driver, so they are read from SDL, and the
  // usable bounds are expected to equal the full ones. Margin 3 takes 48 pixels at each end: 480 -
  // 96 = 384.
  std::snprintf(expected, sizeof expected,
                "kestrin: game started: safe area 0,0 640x480 of the window's 640x480 (640x480 pixels), windowed; "
                "display %u %d,%d %dx%d, usable %d,%d %dx%d; screen margin large (cutout insets 0 above, 0 below; "
                "1.00 pixels a dp): band 0,48 640x384\n",
                static_cast<unsigned>(display), bounds.x, bounds.y, bounds.w, bounds.h, bounds.x, bounds.y, bounds.w,
                bounds.h);
  EXPECT_EQ(line, expected);
}

TEST_F(SdlSafeArea, EventsForThisWindowRecomputeTheArea) {
  // Margin 2 and a scale of 5.0, unlike the 1.0 expected for this window. A scale still at 5.0
  // shows that the area was left alone, 1.0 that it was recomputed.
  kestrin_safe_area area{2, 5.0f, 0, 0};
  SDL_Event e{};
  e.type = SDL_EVENT_WINDOW_DISPLAY_CHANGED;
  e.window.windowID = SDL_GetWindowID(window_) + 1;  // another window
  EXPECT_EQ(kestrin_safe_area_event(window_, "game", &e, &area), 0);
  EXPECT_FLOAT_EQ(area.scale, 5.0f);
  e.window.windowID = SDL_GetWindowID(window_);
  EXPECT_EQ(kestrin_safe_area_event(window_, "game", &e, &area), 1);
  EXPECT_FLOAT_EQ(area.scale, 1.0f);
  // The margin is the caller's setting and survives the recomputation.
  EXPECT_EQ(area.margin, 2);
  e.type = SDL_EVENT_WINDOW_RESIZED;  // logged on fullscreen-only platforms, never recomputed
  EXPECT_EQ(kestrin_safe_area_event(window_, "game", &e, &area), 0);
  e.type = SDL_EVENT_KEY_DOWN;
  EXPECT_EQ(kestrin_safe_area_event(window_, "game", &e, &area), 0);
  EXPECT_EQ(kestrin_safe_area_event(nullptr, "game", &e, &area), 0);
}

}  // namespace
