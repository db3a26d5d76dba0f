// The games host's start in the launcher's window with its draw context: the game runs under its pause menu,
// whose reminder, drawn once the game has run long enough, counts one more game in the menu tip.
#include "launcher_game_kit.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "game/file_lock.h"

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

// A machine without a sound device: the game started from the launcher plays to its end without sound, the log
// says so at each start, and the toast says it once a run.
TEST(LauncherStartRun, AGameWithoutASoundDevicePlaysSilentAndTheToastSaysSoOnce) {
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  world w;
  ASSERT_TRUE(w.ok()) << w.why;
  w.settings->profile = 0;
  w.options.frames = 60;
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "no-such-driver");
  const start_result first = w.start(win);
  const start_result second = w.start(win);
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  const std::string told = "No sound device could be opened: the game played without sound.";
  for (const start_result *r : {&first, &second}) {
    EXPECT_EQ(r->answer, 0) << r->log;
    EXPECT_NE(r->log.find("kestrin: 60 frames"), std::string::npos) << r->log;
    const size_t line = r->log.find("kestrin: no sound device could be opened (");
    ASSERT_NE(line, std::string::npos) << r->log;
    EXPECT_EQ(r->log.find("kestrin: no sound device could be opened (", line + 1), std::string::npos) << r->log;
    EXPECT_NE(r->log.find("): the game plays without sound\n", line), std::string::npos) << r->log;
  }
  EXPECT_EQ(first.message, told);
  EXPECT_EQ(second.message, "");
}

// A save another run of the program plays: the launcher's game does not start on it, and its toast says whose save
// it is and the way out; once that run let it go, the game plays.
TEST(LauncherStartRun, AGameIsNotStartedOnASaveAnotherRunPlays) {
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  world w;
  ASSERT_TRUE(w.ok()) << w.why;
  w.settings->profile = 0;
  w.options.frames = 60;
  kestrin_save_hold *other = nullptr;
  int error = 0;
  ASSERT_EQ(kestrin_save_hold_take(w.save_path().c_str(), w.save_path().c_str(), &other, &error),
            kestrin_save_hold_taken);
  const start_result held = w.start(win);
  kestrin_save_hold_release(other);
  EXPECT_EQ(held.answer, 0) << held.log;
  EXPECT_EQ(held.message, "The game did not start: the battery save " + w.save_path() +
                              " is being played by another run of the program; end that game first.")
      << held.log;
  EXPECT_EQ(held.log.find("kestrin: 60 frames"), std::string::npos) << held.log;
  const start_result next = w.start(win);
  EXPECT_EQ(next.answer, 0) << next.log;
  EXPECT_NE(next.log.find("kestrin: 60 frames"), std::string::npos) << next.log;
}

// A save of another size than the cartridge's RAM beside the ROM: the game does not start, and the toast says so with
// the sizes and the way out; the save is kept as it is.
TEST(LauncherStartRun, AGameIsNotStartedOnASaveOfAnotherSize) {
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  world w;
  ASSERT_TRUE(w.ok()) << w.why;
  w.settings->profile = 0;
  w.options.frames = 60;
  const std::string bytes(100, 'x');
  FILE *save = std::fopen(w.save_path().c_str(), "wb");
  ASSERT_NE(save, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), save), bytes.size());
  std::fclose(save);
  const start_result run = w.start(win);
  EXPECT_EQ(run.answer, 0) << run.log;
  EXPECT_EQ(run.message, "The game did not start: " + w.save_path() +
                             " is not a raw SRAM image of the right size: 100 bytes, where a save has 8192 bytes; "
                             "move it away to start without it.")
      << run.log;
  EXPECT_EQ(run.log.find("kestrin: 60 frames"), std::string::npos) << run.log;
  EXPECT_EQ(std::filesystem::file_size(w.save_path()), 100u);
}

}  // namespace
}  // namespace kestrin::test::launcher_game
