// The Enhanced view through the session, in-process on the windowless backend: the picture fixture game (a
// synthetic game through the profile seam) runs with "--enhanced" or a view choice; the loop presents the
// view's surface at the view's size, F3 frames, and the screenshot is the view's picture.
#include "session_fixture.h"

#include "core/backend.h"
#include "core/core.h"
#include "support/fake_backend.h"
#include "support/picture_rom.h"
#include "support/synthetic_text.h"
#include "view/frame_check.h"
#include "view/view.h"
#include "view/view_text_box.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace kestrin::test {
namespace {

// Each test sets a SessionRun's options and settings, runs a whole session in-process, and judges
// it by its exit status, the lines in err, the result and the frames the fake backend received.
// What shows only while a session lives, such as fields of its view, is read through a hook on the
// frame seam, which copies the values into the test's locals. Both seams are global to the
// process, so a test installs its hook before run() and the fixture clears both afterwards.
// Several tests change game.compat after SetUp and rely on the run seeing the change. The wide
// text box test stands outside the fixture, builds its own game and clears its hook itself.
class SessionViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    path = dir.file("picture.gbc");
    std::string why;
    ASSERT_TRUE(write_picture_game(game, path, why, true)) << why;
    table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
  }
  // GoogleTest calls this even when an ASSERT has left the test body early. The hooks' user
  // pointers refer to locals of that body, which are gone by now, so a hook left installed would
  // hand the next session a dangling pointer.
  void TearDown() override {
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
  }
  ScratchDir dir;
  SyntheticGame game;
  std::string path;
  kestrin_fake_backend fake;
  kestrin_backend table{};
};

// Collects the distinct addresses of the view's surface over a run and presses the toggle at
// frames 100 and 200. A set of size one at the end means that neither switch moved the picture to
// another buffer.
struct Surfaces {
  std::set<uintptr_t> view;
  static void note(void *user, kestrin_session *session, uint32_t frame) {
    // The seam passes the user pointer untyped, so it must be registered with the address of a
    // Surfaces.
    auto *surfaces = static_cast<Surfaces *>(user);
    surfaces->view.insert(reinterpret_cast<uintptr_t>(kestrin_enhanced_view_surface(session->view)));
    if (frame == 100) kestrin_session_on_command(session, kestrin_command_enhanced_toggle);
    if (frame == 200) kestrin_session_on_command(session, kestrin_command_enhanced_toggle);
  }
};

// "--unvisited-rooms hidden" (or the settings' line) hides them in the view; the end writes the black lines.
TEST_F(SessionViewTest, UnvisitedRoomsHiddenFromTheOptionOrTheSettings) {
  // An option of 0 leaves the choice to the settings, 1 shows the rooms and 2 hides them. The case
  // {1, 1} shows that the option wins over settings that hide them. The source is null where
  // nothing is hidden, and is read only under the check of hidden below.
  struct Case {
    uint32_t option, settings;
    int hidden;
    const char *source;
  };
  for (const Case &c : {Case{2, 0, 1, "--unvisited-rooms"}, Case{0, 1, 1, "unvisited_rooms= in the settings"},
                        Case{1, 1, 0, nullptr}, Case{0, 0, 0, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.settings));
    SessionRun run(path);
    run.options.enhanced = 1;
    run.options.unvisited_rooms = c.option;
    run.settings->unvisited_hidden = c.settings;
    run.options.frames = 20;
    ASSERT_EQ(run.run(), 0) << run.err;
    const std::vector<std::string> lines = run.lines_starting("kestrin: unvisited rooms hidden: ");
    ASSERT_EQ(lines.size(), c.hidden ? 1u : 0u) << run.err;
    if (c.hidden) {
      EXPECT_EQ(lines[0], std::string("kestrin: unvisited rooms hidden: the rooms around Link that he has never "
                                      "entered stay dark (") +
                              c.source + ")");
    }
    // The lines on black are expected in all four cases, with hidden rooms or without.
    EXPECT_EQ(run.lines_starting("kestrin: black in the band: ").size(), 1u) << run.err;
    EXPECT_EQ(run.lines_starting("kestrin: black episodes by cause ").size(), 1u) << run.err;
  }
}

TEST_F(SessionViewTest, TheLoopPresentsTheViewsSurfaceAndF3Frames) {
  Surfaces surfaces;
  kestrin_session_seam_frame(Surfaces::note, &surfaces);
  SessionRun run(path);
  run.options.enhanced = 1;
  run.options.frames = 300;
  run.options.screenshot = nullptr;
  // The options keep only the character pointer, so this string has to live until run() has
  // returned.
  const std::string shot = dir.file("shot.ppm");
  run.options.screenshot = shot.c_str();
  ASSERT_EQ(run.run(), 0) << run.err;
  // The line names the machine's own count of logical cores, so the expected text is built from
  // SDL's answer at run time and not written as a fixed number.
  const std::vector<std::string> ghosts = run.lines_starting("kestrin: neighbour ghosts: ");
  ASSERT_EQ(ghosts.size(), 1u) << run.err;
  EXPECT_NE(ghosts[0].find(" (auto, " + std::to_string(SDL_GetNumLogicalCPUCores()) + " processor cores)"),
            std::string::npos)
      << ghosts[0];
  EXPECT_TRUE(
      run.has_line("kestrin: Enhanced profile on screen (256x144): the wide world band, neighbours from the "
                   "ghost instance with their objects frozen (Low quality), the framed fallback; F3 switches to "
                   "the framed core; camera profile 2"))
      << run.err;
  EXPECT_TRUE(
      run.has_line("kestrin: WARNING: the wide view runs without some of its hooks: the neighbours' tile "
                   "animations stepped once a composition"))
      << run.err;
  // The first toggle, at frame 100, gives this line, and the second, at 200, gives the next one,
  // so the run ends in the wide world.
  EXPECT_TRUE(run.has_line("kestrin: Enhanced shows the framed core")) << run.err;
  EXPECT_TRUE(run.has_line("kestrin: Enhanced shows the wide world")) << run.err;
  EXPECT_EQ(run.result.enhanced, 1u);
  ASSERT_EQ(surfaces.view.size(), 1u);
  // One present for each of the 300 frames. The loop below covers the framed stretch between the
  // toggles too: the framed core is also presented from the view's surface at 256x144, not at the
  // core's own 160x144.
  ASSERT_EQ(fake.presents.size(), 300u);
  for (const kestrin_fake_present &present : fake.presents) {
    ASSERT_EQ(present.pixels_address, *surfaces.view.begin());
    ASSERT_EQ(present.frame.width, 256u);
    ASSERT_EQ(present.frame.height, 144u);
  }
  // A binary PPM opens with P6 and then, here, a line with the width and height. 256 by 144 shows
  // that the screenshot holds the view's picture and not the core's.
  std::ifstream picture(shot, std::ios::binary);
  std::string head;
  std::getline(picture, head);
  EXPECT_EQ(head, "P6");
  std::getline(picture, head);
  EXPECT_EQ(head, "256 144");
}

// Only the view is chosen here, without the enhanced option: that choice alone is enough to bring
// up the view at its own size.
TEST_F(SessionViewTest, TheFarViewWithoutAScreenSaysSo) {
  SessionRun run(path);
  run.options.view = 3;
  run.options.frames = 10;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_TRUE(run.has_line("kestrin: the far view at 480x270, no screen to fit it to")) << run.err;
  ASSERT_FALSE(fake.presents.empty());
  EXPECT_EQ(fake.presents.back().frame.width, 480u);
  EXPECT_EQ(fake.presents.back().frame.height, 270u);
}

// The refusal is an exit status of 1 with the sentence in result.message, so this test reads the
// message and not the lines in err.
TEST_F(SessionViewTest, AViewDrawnBackNeedsTheProfilesZoomOut) {
  game.compat.zoom_out = 0;
  SessionRun run(path);
  run.options.zoom_out = 1;
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(std::string(run.result.message),
            "Synthetic game does not support a view drawn back (--view medium or far, --zoom-out) yet");
}

// The option alone turns Enhanced on, as result.enhanced shows. With no input in five frames Link
// crosses nothing, so the closing line counts 0 taken over.
TEST_F(SessionViewTest, ContinuousTransitionsStartInEnhancedAndReportAtTheEnd) {
  game.compat.continuous_transitions = 1;
  SessionRun run(path);
  run.options.continuous = 1;
  run.options.frames = 5;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_TRUE(
      run.has_line("kestrin: continuous transitions on: Link keeps walking through scrolling transitions; "
                   "the game's state differs from a native session's"))
      << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: continuous transitions: 0 taken over").size(), 1u) << run.err;
  EXPECT_EQ(run.result.enhanced, 1u);
}

TEST_F(SessionViewTest, AProfileWithoutContinuousTransitionsRefusesThem) {
  game.compat.continuous_transitions = 0;
  SessionRun run(path);
  run.options.continuous = 1;
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(std::string(run.result.message), "Synthetic game does not support --continuous-transitions");
}

TEST_F(SessionViewTest, TheViewTakesTheSettingsStatusBarMode) {
  struct Case {
    uint32_t setting, mode;
  };
  // Settings 0 to 2 pass through unchanged, while 3, which names no mode, falls back to 0.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}}) {
    // 99 is no valid mode, so a hook that never ran fails the comparison below instead of passing
    // as mode 0.
    uint32_t seen = 99;
    FrameScript script;
    script.at[2] = [&seen](kestrin_session *session) { seen = kestrin_enhanced_view_hud(session->view); };
    // The script is a local of this iteration, so each pass has to register its own before it
    // runs.
    kestrin_session_seam_frame(FrameScript::call, &script);
    SessionRun run(path);
    run.options.enhanced = 1;
    run.options.frames = 4;
    run.settings->hud = c.setting;
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_EQ(seen, c.mode) << c.setting;
  }
}

// The neighbours are animated by the host (their ghosts probe their objects' animations) unless the quality is Low.
TEST_F(SessionViewTest, TheNeighboursAreAnimatedUnlessTheQualityIsLow) {
  struct Case {
    uint32_t view;  // option: 0 the settings' (the Low quality's), 3 far (a Custom quality)
    uint32_t animated;
    const char *words;
  };
  for (const Case c : {Case{0, 0, " frozen (Low quality)"}, Case{3, 1, " animated in place"}}) {
    uint32_t seen = 99;
    FrameScript script;
    script.at[2] = [&seen](kestrin_session *session) { seen = session->view->neighbour_animation; };
    kestrin_session_seam_frame(FrameScript::call, &script);
    SessionRun run(path);
    run.options.enhanced = 1;
    run.options.view = c.view;
    run.options.frames = 4;
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_EQ(seen, c.animated) << c.view;
    const std::vector<std::string> lines = run.lines_starting("kestrin: Enhanced profile on screen");
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(c.words), std::string::npos) << lines[0];
  }
}

// Step 24's text size (the choice less one, else the settings') and step 28's large menus reach the view; a
// profile without the text size keeps the game's box at its size and says so.
TEST_F(SessionViewTest, TheViewTakesTheTextSizeAndTheLargeMenus) {
  struct Case {
    uint32_t profile, choice, setting, menus;
    uint32_t size;
    bool line;
  };
  // With a profile that has the text size, choice 2 gives size 1 and choice 1 gives size 0, both
  // over a setting of 2, while choice 0 takes the setting itself. Without it the size stays 0, and
  // the line appears only when a size was asked for: choice 3 brings it, choice 0 with setting 0
  // does not.
  const Case cases[] = {
      {1, 0, 2, 1, 2, false}, {1, 2, 2, 0, 1, false}, {1, 1, 2, 1, 0, false},
      {0, 3, 0, 0, 0, true},  {0, 0, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.profile) + " " + std::to_string(c.choice) + " " + std::to_string(c.setting));
    game.compat.text_size = c.profile;
    uint32_t size = 99, menus = 99;
    FrameScript script;
    script.at[2] = [&](kestrin_session *session) {
      size = kestrin_enhanced_view_text_size(session->view);
      menus = session->view->large_menus;
    };
    kestrin_session_seam_frame(FrameScript::call, &script);
    SessionRun run(path);
    run.options.enhanced = 1;
    run.options.frames = 4;
    run.options.text_size = c.choice;
    run.settings->text_size = c.setting;
    run.settings->large_menus = c.menus;
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(menus, c.menus);
    EXPECT_EQ(run.has_line("kestrin: text size is not qualified for Synthetic game; this game keeps the game's box "
                           "at its size"),
              c.line)
        << run.err;
  }
}

// The wide box on the text game: armed by the guest at 192 pixels, taken by the view, reported at the end.
TEST(SessionWideTextBoxTest, TheViewDrawsTheWideBoxAndTheEndReportsIt) {
  SyntheticGame game;
  synthetic_add_text_routines(game);
  TestRom built;
  // The order matters: the routines are added to the game before it is placed in the ROM, the
  // texts go in before finish(), and the game is enrolled with the same finished bytes that are
  // written to disk.
  ASSERT_TRUE(game.place(built)) << game.error << built.error;
  synthetic_place_texts(built, {"wamw"});
  ASSERT_TRUE(built.finish()) << built.error;
  ASSERT_EQ(game.enroll(built.image), 0);
  ScratchDir dir;
  const std::string rom = dir.file("text.gbc");
  ASSERT_TRUE(write_bytes(rom, built.image));
  uint32_t wide = 0;
  std::string identity;
  FrameScript script;
  script.at[2] = [&wide, &identity](kestrin_session *session) {
    wide = session->view->wide_box_width;
    identity = session->identity_text;
  };
  kestrin_session_seam_frame(FrameScript::call, &script);
  SessionRun run(rom);
  run.options.enhanced = 1;
  run.options.text_box = 2;
  run.options.frames = 4;
  const int status = run.run();
  // No fixture clears the seam here. It is done before the status is asserted, because a failed
  // ASSERT returns at once and would leave the seam pointing at this test's script.
  kestrin_session_seam_frame(nullptr, nullptr);
  ASSERT_EQ(status, 0) << run.err;
  EXPECT_EQ(wide, 192u);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves what
  // follows the @ open.
  EXPECT_EQ(identity.rfind("text-classic-192x2@", 0), 0u) << identity;  // the English laid out for the box
  EXPECT_TRUE(run.has_line("kestrin: wide text box on: 192 pixels of text a line, the classic text")) << run.err;
  // No text is opened in these four frames, so the counts are all zero; the line is still written
  // because the box was on.
  EXPECT_TRUE(
      run.has_line("kestrin: wide text box: drawn on 0 frames (0 in the world, 0 over the framed core), 0 "
                   "frames of a text whose box it could not draw"))
      << run.err;
}

TEST_F(SessionViewTest, F3WithoutTheViewDoesNothing) {
  struct Toggle {
    static void at(void *, kestrin_session *session, uint32_t frame) {
      if (frame == 2) kestrin_session_on_command(session, kestrin_command_enhanced_toggle);
    }
  };
  // The hook ignores its user pointer, so null will do.
  kestrin_session_seam_frame(Toggle::at, nullptr);
  SessionRun run(path);
  run.options.frames = 5;
  ASSERT_EQ(run.run(), 0) << run.err;
  // The trailing space makes this match any line beginning with Enhanced, the start-up line as
  // well as the two the toggle writes, so it also shows that no view was announced.
  EXPECT_EQ(run.err.find("kestrin: Enhanced "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kestrin::test
