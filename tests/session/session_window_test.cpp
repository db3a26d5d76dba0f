// A session in a real X11 window under a private Xvfb server: 120 frames, the window read back while the game
// runs, and the lines only a window gives. Skipped only when Xvfb is not installed.
#include "session_fixture.h"

#include "core/core.h"
#include "session/route.h"
#include "platform/sdl_test_kit.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

namespace kestrin::test {
namespace {

class SessionWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string program = find_program("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    sdl_test::keep_system_libraries();
    server = std::make_unique<xvfb_display>(program);
    ASSERT_TRUE(server->running()) << "Xvfb did not start";
    sdl_test::silent_audio();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, SDL_SOFTWARE_RENDERER);
  }
  void TearDown() override {
    kestrin_session_seam_frame(nullptr, nullptr);
    SDL_Quit();
    server.reset();
  }
  std::unique_ptr<xvfb_display> server;
};

struct Shot {
  std::string display;
  bool taken = false;
  xwd_image image;
  std::vector<uint32_t> picture;  // the core's last picture when the window was read
};

TEST_F(SessionWindowTest, AHundredAndTwentyFramesInAWindow) {
  ScratchDir dir;
  SessionGame game;
  ASSERT_TRUE(game.ok);
  const std::string rom = dir.file("game.gbc");
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.no_window = 0;
  run.options.frames = 120;
  run.options.sdl.window_scale = 2;
  run.options.diagnostics = 1;  // the guest's frame_begin lets the test look at the window mid-run
  Shot shot;
  shot.display = server->display();
  kestrin_session_seam_frame(
      [](void *user, kestrin_session *session, uint32_t frame) {
        auto *s = static_cast<Shot *>(user);
        if (frame != 100) return;
        const uint32_t *pixels = kestrin_core_pixels(session->core);
        s->picture.assign(pixels, pixels + kestrin_core_width * kestrin_core_height);
        s->taken = shoot_window(s->display, "The Kestrin Project", &s->image);
      },
      &shot);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(run.result.frames, 120u);
  EXPECT_EQ(run.result.window_closed, 0u);

  // The window shows the game's picture at scale 2: each picture pixel is 2 x 2 screen pixels.
  ASSERT_TRUE(shot.taken);
  ASSERT_EQ(shot.image.width, 320u);
  ASSERT_EQ(shot.image.height, 288u);
  std::set<uint32_t> colours;
  for (uint32_t y = 0; y < 144; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      const uint32_t expected = shot.picture[y * 160 + x] & 0xFFFFFF;
      colours.insert(expected);
      ASSERT_EQ(shot.image(2 * x, 2 * y), expected) << x << "," << y;
      ASSERT_EQ(shot.image(2 * x + 1, 2 * y + 1), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(colours.size(), 4u);  // the four stripes of the game's palette

  // The lines a window adds: the vsync line at the start, timings, audio, presentation and scaling at the end.
  EXPECT_EQ(run.lines_starting("kestrin: vsync ").size(), 2u) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: frame work ").size(), 1u) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: the worst frame, ").size(), 1u) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: frame budget ").size(), 1u) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: audio: ").size(), 1u) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: presentation by step: ").size(), 1u) << run.err;
  EXPECT_TRUE(run.has_line("kestrin: scaling sharp: the image at its largest whole scale")) << run.err;
  const std::vector<std::string> presented = run.lines_starting("kestrin: vsync off: renderer software");
  ASSERT_EQ(presented.size(), 1u) << run.err;
  EXPECT_NE(presented[0].find("120 frames presented"), std::string::npos) << presented[0];
  EXPECT_NE(presented[0].find("the host paced the whole run"), std::string::npos) << presented[0];
}

// A hangup (the terminal the game was started from closed) ends a game in a window as its close does: through
// the window's events, in order, the route recorded put in place and the battery save stored with the bytes of
// the game's last frame. The signal stays caught after the game: a second one while a run ends changes nothing.
TEST_F(SessionWindowTest, AHangupEndsTheGameInOrder) {
  ScratchDir dir;
  SessionGame game;
  ASSERT_TRUE(game.ok);
  const std::string rom = dir.file("game.gbc"), route = dir.file("run.route");
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.no_window = 0;
  run.options.record = route.c_str();
  run.options.diagnostics = 1;  // the guest's frame_begin runs the script
  FrameScript script;
  script.at[40] = [](kestrin_session *) { std::raise(SIGHUP); };
  kestrin_session_seam_frame(FrameScript::call, &script);
  ASSERT_EQ(run.run(), 0) << run.err;
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_NE(after.sa_handler, SIG_DFL);
  EXPECT_NE(after.sa_handler, SIG_IGN);

  EXPECT_EQ(run.result.window_closed, 1u);
  EXPECT_GE(run.result.frames, 40u);
  EXPECT_LE(run.result.frames, 42u);
  EXPECT_TRUE(run.has_line("kestrin: route recording finished, written to " + route)) << run.err;
  kestrin_route read{};
  char message[1024] = "";
  EXPECT_EQ(kestrin_route_read(route.c_str(), &read, message, sizeof message), 0) << message;
  kestrin_route_free(&read);
  EXPECT_EQ(read_bytes(dir.file("game.sav")), run_core(game.image, run.result.frames).sram);
}

}  // namespace
}  // namespace kestrin::test
