// The pause menu in a real X11 window of a private Xvfb server, read back from the screen with xwd while the menu
// waits for input: the test picture under the veil and the focused item's highlight. Skipped only when Xvfb is not
// installed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "pages/home_layout.h"
#include "launcher/home_nav.h"
#include "pause_kit.h"
#include "support/xvfb.h"

namespace pause_xvfb_test {

using namespace kestrin::test;
using pause_kit::brightness;
using pause_kit::red;

TEST(PauseXvfbTest, TheMenuOverATestPictureReachesTheScreen) {
  const std::string program = find_program("Xvfb");
  if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
  sdl_test::keep_system_libraries();
  xvfb_display server(program);
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  xwd_image shot;
  bool shown = false;
  int result = -1;
  std::unique_ptr<kestrin_home> model = std::make_unique<kestrin_home>();
  {
    pause_kit::window win(960, 540);
    ASSERT_TRUE(win.ok()) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    SDL_ShowWindow(win.sdl);
    SDL_SyncWindow(win.sdl);
    pause_kit::fake_game game(win.picture);
    kestrin_home launcher{};
    kestrin_home_init(&launcher);
    kestrin_pause *pause = kestrin_pause_create(win.draw, &game.host, 0, 1, 0, 0, &launcher);
    ASSERT_NE(pause, nullptr);
    kestrin_pause_prepare(pause, win.renderer);
    // The menu draws once and waits: the screen is read from another thread, which then closes the window.
    std::atomic<bool> drawn{false};
    game.steps.push_back([&] { drawn = true; });
    std::thread reader([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!drawn && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The picture at scale 3 from (240, 54): the menu is up once its black bars are veiled, not bare.
      while (!shown && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = shoot_window(server.display(), "The Kestrin Project", &shot) && shot.width == 960 &&
                shot.height == 540 && red(shot(240 + 3 * 80, 54 + 3 * 72)) > 0 &&
                red(shot(240 + 3 * 80, 54 + 3 * 72)) < red(pause_kit::picture_pixel(80, 72));
      }
      pause_kit::push_quit();
    });
    result = kestrin_pause_run(pause, win.sdl, win.renderer, win.picture, pause_kit::kPictureWidth,
                               pause_kit::kPictureHeight, &game.callbacks);
    reader.join();
    *model = pause->loop.home;
    kestrin_pause_destroy(pause);
  }
  EXPECT_EQ(result, 2);
  ASSERT_TRUE(shown) << "the screen never showed the menu";
  // The veil over the picture: (6, 6, 9) from alpha 158 at the left edge to 230 at the right.
  for (const auto &[px, py] : {std::pair{8, 20}, std::pair{80, 100}, std::pair{150, 140}}) {
    const int x = 240 + 3 * px + 1, y = 54 + 3 * py + 1;
    const int under = red(pause_kit::picture_pixel(px, py));
    EXPECT_NEAR(red(shot(x, y)), pause_kit::veiled_red(under, static_cast<float>(x), 960.0f), 3) << px << "," << py;
  }
  // The focused item, Resume, highlighted: brighter than Save state below it, at a place right of the picture and
  // left of the labels (the scene at a scale of 0.5 from the window's corner).
  ASSERT_EQ(model->menu_focus, 0);
  ASSERT_EQ(model->design, 0);
  kestrin_ui_menu_item_layout boxes[kestrin_home_items_max];
  ASSERT_GE(pause_kit::menu_item_boxes(*model, boxes), 2);
  const float scene_x = 1480.0f;
  ASSERT_LT(boxes[0].box.x, scene_x);
  ASSERT_GT(boxes[0].label.x, scene_x);
  const int x = static_cast<int>(scene_x * 0.5f);
  const int focused = static_cast<int>((boxes[0].box.y + boxes[0].box.height / 2) * 0.5f);
  const int next = static_cast<int>((boxes[1].box.y + boxes[1].box.height / 2) * 0.5f);
  EXPECT_GT(brightness(shot(static_cast<uint32_t>(x), static_cast<uint32_t>(focused))),
            brightness(shot(static_cast<uint32_t>(x), static_cast<uint32_t>(next))) + 20);
}

}  // namespace pause_xvfb_test
