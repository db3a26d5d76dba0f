// The pause menu's ends of a game seen from the launcher's loop: the fixture started from the home with Return
// by the real games host, then Quit to launcher (the home back in the launcher's window as it was) or the
// window closed in the pause (the launcher ends).
#include "launcher_game_kit.h"

#include "launcher/home_run_kit.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kestrin::test::launcher_game {
namespace {

using home_run::loop_driver;
using home_run::press_key;
using home_run::step;

// Gives back whole lines, without their newline, in the order they stand in the text. The pattern
// may match anywhere in a line, so callers anchor it with ^ or $ where the place matters; no match
// gives an empty vector.
std::vector<std::string> lines_matching(const std::string &text, const std::string &pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, re)) found.push_back(line);
  return found;
}

// The home with Ages's Start game focused: Return starts it.
step start_ages() {
  // The checks here are expectations, not assertions, so Return is pressed even after one fails
  // and the test goes on to show what followed.
  return [](kestrin_home_loop *loop) {
    kestrin_home_item items[kestrin_home_items_max];
    const int32_t count = kestrin_home_items(&loop->home, items);
    const int32_t focus = kestrin_home_focus(&loop->home);
    EXPECT_EQ(loop->home.state, 0);
    EXPECT_EQ(kestrin_home_game(&loop->home), 0);
    // The range is tested first: a focus of -1, or one at or past count, must not index items.
    EXPECT_TRUE(focus >= 0 && focus < count && items[focus].id == 0) << "Start game is not focused";
    press_key(SDLK_RETURN);
    return true;
  };
}

TEST(PauseBridgeLauncher, QuitToLauncherBringsTheHomeBackFillingTheRestoredWindow) {
  world w;
  ASSERT_TRUE(w.ok()) << w.why;
  // Scale 2 makes the game's window 320 x 288, well away from the home's 1000 x 600, so a window
  // left at the game's size can't pass for a restored one.
  w.settings->window_scale = 2;
  int game_width = 0, game_height = 0;
  // Measured inside a game frame, while the game still has the window, and before Escape is
  // pushed.
  w.frames.at[pause_frame] = [&](kestrin_session *s) {
    SDL_GetWindowSize(sdl_test::context(s->backend)->window, &game_width, &game_height);
    push_escape();
  };
  w.pauses.push_back([](kestrin_pause *pause, const kestrin_pause_callbacks &) { push_menu(open_item(pause, 13)); });
  loop_driver driver;
  // The starting values here and below differ from what is expected at the end, so a second step
  // that never ran fails the checks instead of passing by luck.
  int width = 0, height = 0, min_width = 0, min_height = 0, logical_w = -1, logical_h = -1;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_INTEGER_SCALE;
  bool fullscreen = true;
  int32_t output_width = 0, band_height = 0, state = -1;
  testing::internal::CaptureStderr();
  // The first step starts the game; the second runs once the home is back and only records,
  // leaving the checks until the log has been captured and can be printed with them.
  const int result = driver.run(&w.host,
                                {start_ages(),
                                 [&](kestrin_home_loop *loop) {
                                   SDL_GetWindowSize(loop->window, &width, &height);
                                   SDL_GetWindowMinimumSize(loop->window, &min_width, &min_height);
                                   fullscreen = (SDL_GetWindowFlags(loop->window) & SDL_WINDOW_FULLSCREEN) != 0;
                                   SDL_GetRenderLogicalPresentation(loop->renderer, &logical_w, &logical_h, &mode);
                                   output_width = loop->draw->output_width;
                                   band_height = loop->draw->band_in_use;
                                   state = loop->home.state;
                                   return true;
                                 }},
                                1000, 600);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0) << log;
  EXPECT_TRUE(driver.finished()) << log;
  ASSERT_EQ(w.handed.size(), 1u) << log;
  // The game had the window at its own size; the home has it back as it was, and draws over all of it.
  EXPECT_EQ(game_width, 2 * 160);
  EXPECT_EQ(game_height, 2 * 144);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(min_width, 960);
  EXPECT_EQ(min_height, 540);
  EXPECT_FALSE(fullscreen);
  // A logical size left over from the game would scale the home's drawing, so the mode must be off
  // and both sizes 0.
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_DISABLED);
  EXPECT_EQ(logical_w, 0);
  EXPECT_EQ(logical_h, 0);
  EXPECT_EQ(output_width, 1000);
  EXPECT_EQ(band_height, 600);
  EXPECT_EQ(state, 0);
  // Exactly one return is logged. The display number and input focus depend on the machine, so the
  // pattern leaves them open, while windowed and no controllers are fixed.
  EXPECT_EQ(lines_matching(log,
                           "^kestrin: home screen back from the game: display [0-9]+, input focus (yes|no), "
                           "windowed, 0 controller\\(s\\), ")
                .size(),
            1u)
      << log;
  EXPECT_GE(lines_matching(log, "^kestrin: home screen: presenting frame [0-9]+ after the game$").size(), 1u) << log;
}

TEST(PauseBridgeLauncher, TheWindowClosedInThePauseEndsTheLauncher) {
  world w;
  ASSERT_TRUE(w.ok()) << w.why;
  w.frames.at[pause_frame] = [](kestrin_session *) { push_escape(); };
  w.pauses.push_back([](kestrin_pause *, const kestrin_pause_callbacks &) { push_close(); });
  loop_driver driver;
  // Set only by the second step, which must not run: it stays false, and the step left over is why
  // the driver isn't finished although the result is 0.
  bool came_back = false;
  testing::internal::CaptureStderr();
  const int result = driver.run(&w.host,
                                {start_ages(),
                                 [&](kestrin_home_loop *) {
                                   came_back = true;
                                   return true;
                                 }},
                                1000, 600);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0) << log;
  ASSERT_EQ(w.handed.size(), 1u) << log;
  EXPECT_FALSE(came_back) << "the home came back after the window was closed";
  EXPECT_FALSE(driver.finished());
  EXPECT_EQ(driver.width(), 1000);
  EXPECT_EQ(driver.height(), 600);
  EXPECT_TRUE(lines_matching(log, "^kestrin: home screen back from the game").empty()) << log;
}

}  // namespace
}  // namespace kestrin::test::launcher_game
