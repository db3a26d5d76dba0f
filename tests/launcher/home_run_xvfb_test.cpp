// The launcher's loop in a real X11 window of a private Xvfb server: every page opened, changed once and left by
// keys and mouse clicks that come through the X server (xdotool), by the virtual gamepad and by pushed taps (Xvfb
// has no touch device), each change probed on the window read back from the screen with xwd. Skipped only when
// Xvfb or xdotool is not installed.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "home_run_kit.h"
#include "home_run_pages.h"
#include "launcher/file_dialog.h"
#include "support/xvfb.h"

namespace kestrin::test::home_run {
namespace {

constexpr const char *kWindowName = "The Kestrin Project";

class HomeRunX11 : public testing::TestWithParam<std::tuple<input, size_t>> {
 protected:
  void SetUp() override {
    const std::string server = find_program("Xvfb");
    if (server.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    sdl_test::keep_system_libraries();
    display_ = std::make_unique<xvfb_display>(server, "1920x1080x24");
    ASSERT_TRUE(display_->running()) << "Xvfb did not start";
  }
  void TearDown() override {
    kestrin_dialog_test_show(nullptr);
    SDL_Quit();  // the launcher leaves SDL's X11 video to the process's end; the next test meets another server
    display_.reset();
  }
  std::unique_ptr<xvfb_display> display_;
};

// xdotool on the test's display (DISPLAY names it); true when it ran.
bool xdotool(const std::string &arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits (pumping SDL's events) until an event of that type is queued: what xdotool sent has come back from the
// X server. At most two seconds.
bool came_back(SDL_EventType type) {
  for (int i = 0; i < 400; ++i) {
    SDL_PumpEvents();
    if (SDL_HasEvent(type)) return true;
    SDL_Delay(5);
  }
  return false;
}

std::string window_id(const kestrin_home_loop *loop) {
  const Sint64 id = SDL_GetNumberProperty(SDL_GetWindowProperties(loop->window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
  return std::to_string(id);
}

// The window as the X server shows it, read back with xwd.
picture shoot(const std::string &display) {
  picture p;
  xwd_image image;
  if (!shoot_window(display, kWindowName, &image)) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.pixels = image.pixels;
  return p;
}

// Keys and clicks through the X server; the gamepad and taps pushed as the offscreen test pushes them.
void x11_inputs(actor *a, const std::string &display) {
  push_inputs(a);
  a->shoot = [display](kestrin_home_loop *loop) {
    SDL_SyncWindow(loop->window);
    return shoot(display);
  };
  if (a->how == input::keys) {
    a->act = [](int32_t action) {
      static constexpr const char *names[6] = {"Up", "Down", "Left", "Right", "Return", "Escape"};
      EXPECT_TRUE(xdotool(std::string("key ") + names[action]));
      EXPECT_TRUE(came_back(SDL_EVENT_KEY_UP)) << names[action];
    };
  } else if (a->how == input::mouse) {
    a->point = [](kestrin_home_loop *loop, SDL_FPoint at) {
      const std::string where = std::to_string(static_cast<int>(std::lround(at.x))) + " " +
                                std::to_string(static_cast<int>(std::lround(at.y)));
      EXPECT_TRUE(xdotool("mousemove --sync --window " + window_id(loop) + " " + where + " click 1"));
      EXPECT_TRUE(came_back(SDL_EVENT_MOUSE_BUTTON_UP));
    };
  }
}

TEST_P(HomeRunX11, OpenedChangedOnceAndLeft) {
  const input how = std::get<0>(GetParam());
  const page_case &c = page_cases()[std::get<1>(GetParam())];
  counting_host host;
  choose_through_the_dialog(&host);
  loop_driver driver;
  actor a;
  a.how = how;
  x11_inputs(&a, display_->display());
  std::vector<step> script;
  script.push_back(check([&](kestrin_home_loop *loop) {
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    SDL_ShowWindow(loop->window);
    SDL_SyncWindow(loop->window);
    // Keys go where the pointer is: no window manager gives the focus.
    EXPECT_TRUE(xdotool("mousemove --sync --window " + window_id(loop) + " 4 4"));
    came_back(SDL_EVENT_MOUSE_MOTION);
    if (how == input::pad) a.pad = std::make_unique<sdl_test::virtual_pad>();
  }));
  if (how == input::pad) script.push_back([](kestrin_home_loop *loop) { return loop->pads.count == 1; });
  page_script(&a, c, &host, &script);
  script.push_back(check([&](kestrin_home_loop *) { a.pad.reset(); }));
  EXPECT_EQ(driver.run(&host.table, std::move(script), 1280, 720), 0);
  EXPECT_TRUE(driver.finished());
  expect_page_case_calls(host, c);
}

INSTANTIATE_TEST_SUITE_P(EveryPageByEveryInput, HomeRunX11,
                         testing::Combine(testing::Values(input::keys, input::pad, input::mouse, input::touch),
                                          testing::Range<size_t>(0, page_cases().size())),
                         page_input_name);

}  // namespace
}  // namespace kestrin::test::home_run
