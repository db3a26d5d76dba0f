// The games host's start in the launcher's window with its draw context: the game runs under its pause menu,
// whose reminder, drawn once the game has run long enough, counts one more game in the menu tip.
#include "launcher_game_kit.h"

namespace kestrin::test::launcher_game {
namespace {

TEST(LauncherStartRun, AGameThatDrewTheReminderCountsItInTheSettings) {
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  world w;
  ASSERT_TRUE(w.ok()) << w.why;
  w.settings->menu_tip = 0;
  w.settings->profile = 0;
  w.settings->window_scale = 3;
  w.options.frames = 200;
  const start_result r = w.start(win);
  EXPECT_EQ(r.answer, 0) << r.log;
  EXPECT_EQ(r.message, "") << r.log;
  EXPECT_TRUE(
      r.has_line("kestrin: starting Oracle of Ages in the faithful profile (160x144), windowed at scale 3, "
                 "continuous transitions off, item hotkeys off, 0 mods, language en"))
      << r.log;
  EXPECT_NE(r.log.find("kestrin: pause menu ready for 480x432 in 16:9 before the first frame: "), std::string::npos)
      << r.log;
  EXPECT_EQ(w.settings->menu_tip, 1);
  const std::vector<uint8_t> stored = read_bytes(w.settings->path);
  EXPECT_NE(std::string(stored.begin(), stored.end()).find("\nmenu_tip=1\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::test::launcher_game
