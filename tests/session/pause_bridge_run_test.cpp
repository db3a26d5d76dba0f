// The pause bridge end to end on mGBA: the fixture ROM started from the launcher by the real games host in the
// launcher's window (offscreen video, software renderer, dummy audio), paused by each input that opens the menu,
// and the menu's choices reaching the running game.
#include "launcher_game_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrin::test::launcher_game {
namespace {

TEST(PauseBridgeRun, TheKitsWorldOffersItsGameAsAgesInTheLaunchersWindow) {
  for (const game_kind kind : {game_kind::plain, game_kind::synthetic}) {
    SCOPED_TRACE(kind == game_kind::plain ? "the header-road fixture" : "the synthetic game");
    world w(kind);
    ASSERT_TRUE(w.ok()) << w.why;
    window win;
    ASSERT_TRUE(win.ok()) << SDL_GetError();
    testing::internal::CaptureStderr();
    w.host.refresh(w.host.context, w.home.get(), win.sdl);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.home->games[0].ready, 1) << log;
    EXPECT_STREQ(w.home->games[0].rom_name, kind == game_kind::plain ? "fixture.gbc" : "synthetic.gbc");
    int width = 0, height = 0;
    ASSERT_TRUE(SDL_GetCurrentRenderOutputSize(win.renderer, &width, &height)) << SDL_GetError();
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
  }
}

}  // namespace
}  // namespace kestrin::test::launcher_game
