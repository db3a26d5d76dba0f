// The pause bridge in a real X11 window of a private Xvfb server: the fixture world started in Enhanced by the real
// games host in the launcher's window, paused with Escape, and the window read back from the screen with xwd while
// the menu waits for input: the game's last picture under the veil and the menu's focused item, written to the
// gallery as pause-window. Skipped only when Xvfb is not installed.
#include "launcher_world_kit.h"

#include "game/whole_file.h"
#include "support/gallery_picture.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace kestrin::test {
namespace pause_bridge_xvfb {

using namespace launcher_game;

constexpr const char *window_name = "The Kestrin Project";

using pause_kit::brightness;
using pause_kit::red;

TEST(PauseBridgeXvfbTest, TheMenuOverTheGamesLastPictureReachesTheScreen) {
  const std::string program = find_program("Xvfb");
  if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
  sdl_test::keep_system_libraries();
  xvfb_display server(program, "1920x1080x24");
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  WorldStart start;
  start.status_bar = true;
  enhanced_world e(start);
  ASSERT_TRUE(e.ready) << e.fixture.error << e.w.why;
  e.w.settings->window_scale = 2;
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  SDL_ShowWindow(win.sdl);
  SDL_SyncWindow(win.sdl);

  // As the menu's run begins the window still shows the game's last picture; the menu's first frame veils it. The
  // screen is read from another thread while the menu waits, which then closes the window.
  xwd_image game, menu;
  bool game_shot = false;
  std::atomic<bool> shown{false};
  std::unique_ptr<kestrin_home> model = std::make_unique<kestrin_home>();
  std::thread reader;
  e.w.frames.at[60] = [](kestrin_session *) { push_escape(); };
  e.w.pauses.push_back([&](kestrin_pause *pause, const kestrin_pause_callbacks &) {
    *model = pause->loop.home;
    game_shot = shoot_window(server.display(), window_name, &game);
    reader = std::thread([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (game_shot && !shown && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = shoot_window(server.display(), window_name, &menu) &&
                differing_pixels(game, menu) > static_cast<long>(game.pixels.size() / 2);
      }
      push_close();
    });
  });
  const start_result run = e.w.start(win);
  if (reader.joinable()) reader.join();
  EXPECT_EQ(run.answer, 1) << run.message << run.log;  // the window closed in the pause
  ASSERT_EQ(e.w.handed.size(), 1u) << run.log;
  ASSERT_TRUE(game_shot) << "the game's window cannot be read back";
  ASSERT_TRUE(shown) << "the screen never showed the menu";
  ASSERT_EQ(menu.width, game.width);
  ASSERT_EQ(menu.height, game.height);

  const gallery_folder gallery(KESTRIN_GALLERY_DIR);
  const std::string base = gallery.base("pause-window");
  EXPECT_EQ(kestrin_session_write_ppm(&kestrin_file_ops_system, (base + ".ppm").c_str(), menu.pixels.data(), menu.width,
                                      menu.height, menu.width),
            1);
  EXPECT_EQ(gallery.png_of(base), 0);

  // The game's picture under the veil, (6, 6, 9) from alpha 158 at the left edge to 230 at the right, where the menu
  // draws nothing: the left third above the hints.
  uint32_t probed = 0;
  for (uint32_t y = menu.height / 16; y < menu.height * 7 / 8; y += 9) {
    for (uint32_t x = 2; x < menu.width / 3; x += 7) {
      const int under = red(game(x, y));
      if (under < 40) continue;  // the game's dark pixels say little
      const int expected = pause_kit::veiled_red(under, static_cast<float>(x), static_cast<float>(menu.width));
      EXPECT_NEAR(red(menu(x, y)), expected, 3) << x << "," << y;
      ++probed;
    }
  }
  EXPECT_GT(probed, 100u) << "too little of the game's picture to probe";

  // The focused item, Resume, highlighted: brighter than Save state below it, left of their labels, where the
  // menu's scene (anchored at the output's lower right corner) lays them out.
  ASSERT_EQ(model->state, 6);
  ASSERT_EQ(model->menu_focus, 0);
  kestrin_ui_menu_item_layout boxes[kestrin_home_items_max];
  ASSERT_GE(pause_kit::menu_item_boxes(*model, boxes), 2);
  const float scene_x = (boxes[0].box.x + boxes[0].label.x) / 2.0f;
  const SDL_FPoint focused =
      pause_kit::window_point(win.draw, scene_x, boxes[0].box.y + boxes[0].box.height / 2, 1.0f, 1.0f);
  const SDL_FPoint next =
      pause_kit::window_point(win.draw, scene_x, boxes[1].box.y + boxes[1].box.height / 2, 1.0f, 1.0f);
  ASSERT_GE(focused.x, 0.0f);
  ASSERT_LT(focused.x, static_cast<float>(menu.width));
  ASSERT_LT(next.y, static_cast<float>(menu.height));
  EXPECT_GT(brightness(menu(static_cast<uint32_t>(focused.x), static_cast<uint32_t>(focused.y))),
            brightness(menu(static_cast<uint32_t>(next.x), static_cast<uint32_t>(next.y))) + 20);
}

}  // namespace pause_bridge_xvfb
}  // namespace kestrin::test
