// A game started from the launcher, on the session's side: what the pause menu may change is mirrored at the
// start (-1 when the game does not offer it); the menu's notice carries the restart's savestate, its refusal after
// all and a refused F7; the reminder waits for the game's ordinary play; window choices resize the game's window
// (a replayed route's among them); and a start without a pause menu keeps Escape as the way out.
#include "session_windowed.h"
#include "support/failing_file_ops.h"

#include "game/state.h"
#include "launcher/home_choices.h"
#include "launcher/home_games.h"
#include "launcher/pause.h"
#include "launcher/pause_kit.h"
#include "ui/ui_draw.h"
#include "platform/sdl_present.h"
#include "session/route.h"
#include "session/session_state.h"
#include "session/session_view.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::test {
// Named, not anonymous: the folder's tests are compiled several to a unit.
namespace session_pause_start {

// A pause menu record as the games host creates it (no draw context: its toasts are text only).
struct PauseRecord {
  PauseRecord() : pause(kestrin_pause_create(nullptr, nullptr, 0, 0, 0, 0, nullptr)) {}
  explicit PauseRecord(kestrin_ui_draw *draw) : pause(kestrin_pause_create(draw, nullptr, 0, 0, 0, 0, nullptr)) {}
  ~PauseRecord() { kestrin_pause_destroy(pause); }
  PauseRecord(const PauseRecord &) = delete;
  PauseRecord &operator=(const PauseRecord &) = delete;
  kestrin_pause *pause;
};

// The pause mirrors as the session holds them at its first frame.
struct Mirrors {
  uint32_t cheats_may_change = 9;
  int32_t swim_hold = 9, text_speed = 9, hotkeys_game = 9, hotkeys = 9, window = 9, vsync = 9;
  uint32_t colour_correction = 9;
  bool operator==(const Mirrors &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Mirrors &m) {
  return out << "{cheats " << m.cheats_may_change << " swim " << m.swim_hold << " text " << m.text_speed << " game "
             << m.hotkeys_game << " hotkeys " << m.hotkeys << " window " << m.window << " vsync " << m.vsync
             << " colour " << m.colour_correction << "}";
}

Mirrors mirrors_of(const kestrin_session *s) {
  return {s->cheats_may_change, s->swim_hold_mirror, s->text_speed_mirror, s->hotkeys_game,
          s->hotkeys_mirror,    s->window_choice,    s->vsync_choice,      s->colour_correction_setting};
}

// The settings a pause mirrors: swim hold on, instant text, Ages' item hotkeys equip, vsync off, colour
// correction on.
void mirrored_settings(kestrin_settings *settings) {
  settings->swim_hold = 1;
  settings->text_speed = 1;
  settings->item_hotkeys[0] = 2;
  settings->item_hotkeys[1] = 1;
  std::snprintf(settings->vsync, sizeof settings->vsync, "off");
  settings->colour_correction = 1;
}

class SessionPauseStartTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
  void TearDown() override { kestrin_session_seam_frame(nullptr, nullptr); }
  // The mirrors at the first frame of a short windowless run of the ROM with the pause menu given (or none), the
  // settings mirrored_settings' and then changed by `adjust`.
  Mirrors mirrors_at_start(const std::string &rom, kestrin_pause *pause,
                           const std::function<void(kestrin_settings *)> &adjust = {}) {
    SessionRun run(rom);
    mirrored_settings(run.settings.get());
    if (adjust) adjust(run.settings.get());
    run.options.pause = pause;
    run.options.menu = &kestrin_home_games_menu;
    run.options.frames = 2;
    Mirrors mirrors;
    script.at[0] = [&mirrors](kestrin_session *s) { mirrors = mirrors_of(s); };
    kestrin_session_seam_frame(FrameScript::call, &script);
    EXPECT_EQ(run.run(), 0) << run.err;
    return mirrors;
  }
  ScratchDir dir;
  FrameScript script;
};

TEST_F(SessionPauseStartTest, ThePauseMirrorsWhatTheProfileOffersAndTheRestIsNotOffered) {
  struct Case {
    const char *name;
    std::function<void(kestrin_compat &)> profile;
    bool pause;
    Mirrors expected;
  };
  // Windowless: no window choice is offered whatever the settings say.
  const std::vector<Case> cases = {
      {"every feature", [](kestrin_compat &) {}, true, {1, 1, 1, 0, 2, -1, 2, 1}},
      {"no cheats", [](kestrin_compat &c) { c.cheats = 0; }, true, {0, 1, 1, 0, 2, -1, 2, 1}},
      {"no swim hold", [](kestrin_compat &c) { c.swim_hold = 0; }, true, {1, -1, 1, 0, 2, -1, 2, 1}},
      {"no instant text", [](kestrin_compat &c) { c.text_instant = 0; }, true, {1, 1, -1, 0, 2, -1, 2, 1}},
      {"no item hotkeys", [](kestrin_compat &c) { c.item_hotkeys = 0; }, true, {1, 1, 1, -1, -1, -1, 2, 1}},
      {"from the command line", [](kestrin_compat &) {}, false, {0, -1, -1, -1, -1, -1, 2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SessionGame game;
    ASSERT_TRUE(game.ok);
    c.profile(game.game.compat);
    const std::string rom = dir.file("synthetic.gbc");
    ASSERT_TRUE(write_bytes(rom, game.image));
    PauseRecord record;
    EXPECT_EQ(mirrors_at_start(rom, c.pause ? record.pause : nullptr), c.expected);
  }
}

TEST_F(SessionPauseStartTest, AGameWithoutAProfileOffersNothingButItsDisplay) {
  struct Case {
    const char *vsync;
    uint32_t colour_correction;
    Mirrors expected;
  };
  const Case cases[] = {{"auto", 0, {0, -1, -1, -1, -1, -1, 0, 0}},
                        {"on", 1, {0, -1, -1, -1, -1, -1, 1, 1}},
                        {"off", 0, {0, -1, -1, -1, -1, -1, 2, 0}}};
  const std::string rom = dir.file("fixture.gbc");
  ASSERT_TRUE(write_bytes(rom, session_plain_rom()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vsync);
    PauseRecord record;
    const Mirrors mirrors = mirrors_at_start(rom, record.pause, [&c](kestrin_settings *settings) {
      std::snprintf(settings->vsync, sizeof settings->vsync, "%s", c.vsync);
      settings->colour_correction = c.colour_correction;
    });
    EXPECT_EQ(mirrors, c.expected);
  }
}

TEST_F(SessionPauseStartTest, WithoutAWindowNoWindowChoiceIsApplied) {
  const std::string rom = dir.file("fixture.gbc");
  ASSERT_TRUE(write_bytes(rom, session_plain_rom()));
  PauseRecord record;
  SessionRun run(rom);
  run.options.pause = record.pause;
  run.options.menu = &kestrin_home_games_menu;
  run.options.frames = 4;
  script.at[2] = [](kestrin_session *s) {
    for (int32_t choice : {0, 2, 3, 4}) kestrin_session_apply_window(s, choice);
  };
  kestrin_session_seam_frame(FrameScript::call, &script);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: window:").empty()) << run.err;
}

// A savestate of the header-road game taken at frame 50 of a first run, beside its battery save.
class SessionPauseNoticeTest : public SessionPauseStartTest {
 protected:
  void SetUp() override {
    SessionPauseStartTest::SetUp();
    rom = dir.file("fixture.gbc");
    state = dir.file("fixture.state");
    ASSERT_TRUE(write_bytes(rom, session_plain_rom()));
  }
  void take_state() {
    FrameScript saving;
    saving.at[50] = [](kestrin_session *s) {
      char message[256];
      ASSERT_EQ(kestrin_session_save_state(s, message, sizeof message), 1) << message;
      kestrin_state_writer_settle(s->state_writer);
    };
    kestrin_session_seam_frame(FrameScript::call, &saving);
    SessionRun first(rom);
    first.options.frames = 60;
    ASSERT_EQ(first.run(), 0) << first.err;
    kestrin_session_seam_frame(nullptr, nullptr);
  }
  std::string rom, state;
};

TEST_F(SessionPauseNoticeTest, ARestartsStartShowsItsNoticeAndLoadsAtItsFirstFrame) {
  take_state();
  PauseRecord record;
  SessionRun run(rom);
  const char *notice = "Display set to Enhanced to load this savestate";
  run.options.pause = record.pause;
  run.options.menu = &kestrin_home_games_menu;
  run.options.load_at_start = 1;
  run.options.notice = notice;
  run.options.frames = 5;
  std::string at_start = "none";
  script.at[0] = [&](kestrin_session *) { at_start = record.pause->notice; };
  kestrin_session_seam_frame(FrameScript::call, &script);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(at_start, notice) << "shown from the start";
  EXPECT_STREQ(record.pause->notice, notice) << "a load that went through leaves it";
  EXPECT_TRUE(run.has_line("kestrin: state loaded from " + state)) << run.err;
  EXPECT_EQ(run.result.load_pending, 0u);
}

TEST_F(SessionPauseNoticeTest, AFirstFrameLoadRefusedAfterAllSaysSoInTheNotice) {
  // Made at the first frame with another ROM's digest, in the savestate's place.
  PauseRecord record;
  SessionRun run(rom);
  kestrin_state_display display{0, -1, 0, 0, 0, 1, 1, 2};
  run.options.pause = record.pause;
  run.options.menu = &kestrin_home_games_menu;
  run.options.load_at_start = 1;
  run.options.notice = "Display set to Enhanced to load this savestate";
  run.options.display = &display;
  run.options.frames = 5;
  script.at[0] = [&](kestrin_session *s) {
    kestrin_state_parts parts{};
    parts.game = s->game;
    parts.rom = "0123456789012345678901234567890123456789";
    parts.mods = s->identity_text;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    char message[256];
    ASSERT_EQ(kestrin_state_serialize(s->core, &parts, &bytes, &size, message, sizeof message), 0) << message;
    ASSERT_TRUE(write_bytes(state, std::vector<uint8_t>(bytes, bytes + size)));
    std::free(bytes);
  };
  kestrin_session_seam_frame(FrameScript::call, &script);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_STREQ(record.pause->notice,
               "The savestate was refused after all, Display is back as it was. Refused: the savestate was made with "
               "another ROM");
}

// A full disk at the battery store of a launcher game, whose player has no terminal: the toast says it once
// (not at every store that fails), and once more when a store succeeds again; a game from the command line
// has its log lines alone.
TEST_F(SessionPauseNoticeTest, AFailedBatteryStoreIsToastedOnceAndOnceMoreWhenStoredAgain) {
  for (const bool launcher : {true, false}) {
    SCOPED_TRACE(launcher ? "launcher game" : "command-line game");
    std::filesystem::remove(dir.file("fixture.sav"));  // each run starts without a save, as the first did
    LauncherToasts launcher_menu;
    SessionRun run(rom);
    if (launcher) launcher_menu.give(run);
    run.options.frames = 700;
    ASSERT_EQ(run_on_full_disk(run, 2), 0) << run.err;
    EXPECT_EQ(run.lines_starting("kestrin: the battery save could not be stored in ").size(), 1u) << run.err;
    EXPECT_EQ(run.lines_starting("kestrin: the battery save is stored in ").size(), 1u) << run.err;
    const std::vector<std::string> expected = {
        std::string("The battery save could not be stored: ") + std::strerror(ENOSPC),
        "The battery save is stored again"};
    EXPECT_EQ(LauncherToasts::toasts, launcher ? expected : std::vector<std::string>{});
  }
}

// F5 on a full disk: its write, on the writer's own thread, fails after F5 answered; a launcher game toasts it
// from the session's thread at the next frame, with the reason, each time it happens. An F7 coming before that
// frame tells it first, then loads the older savestate. A game from the command line has its log lines alone.
TEST_F(SessionPauseNoticeTest, AnF5ThatCannotBeStoredIsToastedAndAnF7AfterItTellsItFirst) {
  take_state();
  const std::string told = std::string("The savestate could not be stored: ") + std::strerror(ENOSPC);
  for (const bool launcher : {true, false}) {
    SCOPED_TRACE(launcher ? "launcher game" : "command-line game");
    LauncherToasts launcher_menu;
    SessionRun run(rom);
    if (launcher) launcher_menu.give(run);
    run.options.frames = 30;
    size_t toasts_after_f5 = 9, toasts_next_frame = 9;
    std::vector<std::string> toasts_at_load;
    script.at[10] = [&](kestrin_session *s) {
      kestrin_session_on_command(s, kestrin_command_save_state);
      kestrin_state_writer_settle(s->state_writer);  // the write has failed: the frame has not said so yet
      toasts_after_f5 = LauncherToasts::toasts.size();
    };
    script.at[12] = [&](kestrin_session *) { toasts_next_frame = LauncherToasts::toasts.size(); };
    script.at[20] = [&](kestrin_session *s) {
      kestrin_session_on_command(s, kestrin_command_save_state);
      kestrin_state_writer_settle(s->state_writer);
      kestrin_session_on_command(s, kestrin_command_load_state);
      toasts_at_load = LauncherToasts::toasts;
    };
    kestrin_session_seam_frame(FrameScript::call, &script);
    int status = 0;
    {
      const FailingSteps full_disk(file_step::write, ENOSPC, -1);
      kestrin_session_seam_state_file_ops(&failing_file_ops);
      status = run.run();
      kestrin_session_seam_state_file_ops(nullptr);
    }
    kestrin_session_seam_frame(nullptr, nullptr);
    ASSERT_EQ(status, 0) << run.err;
    EXPECT_EQ(toasts_after_f5, 0u);
    EXPECT_EQ(toasts_next_frame, launcher ? 1u : 0u);
    const std::vector<std::string> expected =
        launcher ? std::vector<std::string>{told, told} : std::vector<std::string>{};
    EXPECT_EQ(toasts_at_load, expected);
    EXPECT_EQ(LauncherToasts::toasts, toasts_at_load) << "each failure told once";
    const std::string unwritten = "kestrin: cannot write " + state + ": " + std::strerror(ENOSPC);
    ASSERT_EQ(run.lines_starting(unwritten).size(), 2u) << run.err;
    const size_t loaded = run.err.find("kestrin: state loaded from " + state);
    ASSERT_NE(loaded, std::string::npos) << run.err;
    EXPECT_LT(run.err.rfind(unwritten), loaded) << "the load comes after its failure was said";
  }
}

TEST_F(SessionPauseNoticeTest, F7sRefusalIsThePauseMenusNotice) {
  struct Case {
    const char *name;
    bool pause;
    bool state;
  };
  const Case cases[] = {{"no savestate", true, false}, {"a savestate", true, true}, {"no pause menu", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.state) take_state();
    PauseRecord record;
    SessionRun run(rom);
    if (c.pause) run.options.pause = record.pause;
    run.options.menu = &kestrin_home_games_menu;
    run.options.frames = 10;
    std::string refusal;
    script.at[5] = [&](kestrin_session *s) {
      char message[256] = "";
      if (!kestrin_session_load_state(s, message, sizeof message)) refusal = message;
      kestrin_pause_notice(record.pause, "");
      kestrin_session_on_command(s, kestrin_command_load_state);
    };
    kestrin_session_seam_frame(FrameScript::call, &script);
    ASSERT_EQ(run.run(), 0) << run.err;
    kestrin_session_seam_frame(nullptr, nullptr);
    if (c.state) {
      EXPECT_TRUE(refusal.empty()) << refusal;
      EXPECT_STREQ(record.pause->notice, "") << "a load that went through shows nothing";
    } else {
      EXPECT_FALSE(refusal.empty());
      EXPECT_EQ(record.pause->notice, c.pause ? refusal : "");
    }
    std::remove(state.c_str());
  }
}

// The launcher's window (offscreen, the software renderer and a draw context) and the pause menu it hands a game.
struct Launcher {
  pause_kit::window window{960, 540};
  PauseRecord record{window.draw};
  bool ok() const { return window.ok() && record.pause != nullptr; }
};

// A windowed run on mGBA, muted; under the launcher when one is given (with its pause menu unless told).
namespace kestrin_session_test {
void windowed(SessionRun &run, Launcher *launcher, bool pause = true) {
  sdl_test::headless_drivers();
  run.options.no_window = 0;
  run.options.mute = 1;
  run.options.core = 2;
  run.options.menu = &kestrin_home_games_menu;  // as the entry and the launcher hand it
  if (!launcher) return;
  run.options.sdl.window = launcher->window.sdl;
  run.options.sdl.renderer = launcher->window.renderer;
  if (pause) run.options.pause = launcher->record.pause;
}
}  // namespace kestrin_session_test
using kestrin_session_test::windowed;

// The window's size in pixels and whether it is fullscreen.
struct WindowState {
  int width = 0, height = 0;
  bool fullscreen = false;
};
WindowState window_state(kestrin_session *s) {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  int w = 0, h = 0;
  WindowState state;
  if (!kestrin_sdl_backend_pause_view(&s->backend, &window, &renderer, &texture, &w, &h)) return state;
  SDL_GetWindowSizeInPixels(window, &state.width, &state.height);
  state.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  return state;
}

class SessionPauseWindowTest : public SessionPauseStartTest {
 protected:
  void SetUp() override {
    SessionPauseStartTest::SetUp();
    rom = dir.file("fixture.gbc");
    ASSERT_TRUE(write_bytes(rom, session_plain_rom()));
  }
  void TearDown() override {
    SessionPauseStartTest::TearDown();
    SDL_Quit();
  }
  std::string rom;
};

TEST_F(SessionPauseWindowTest, ThePauseIsAvailableWithAWindowAndThePauseMenu) {
  struct Case {
    const char *name;
    bool launcher, pause;
    uint32_t window_scale;
    int32_t choice, available;
  };
  const Case cases[] = {
      {"under the launcher", true, true, 3, 3, 1},
      {"fullscreen under the launcher", true, true, 0, 0, 1},
      {"under the launcher without a pause menu", true, false, 2, 2, 0},
      {"from the command line", false, false, 4, 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Launcher> launcher = c.launcher ? std::make_unique<Launcher>() : nullptr;
    if (launcher) {
      ASSERT_TRUE(launcher->ok());
    }
    SessionRun run(rom);
    windowed(run, launcher.get(), c.pause);
    run.settings->window_scale = c.window_scale;
    run.options.frames = 3;
    int32_t choice = -9, available = -9;
    bool overlay = false, user = false;
    script.at[1] = [&](kestrin_session *s) {
      choice = s->window_choice;
      available = s->sdl.pause_available;
      overlay = s->sdl.overlay != nullptr;
      user = s->sdl.overlay_user == s;
    };
    kestrin_session_seam_frame(FrameScript::call, &script);
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(available, c.available);
    EXPECT_EQ(overlay, c.available == 1) << "the reminder's overlay with the pause";
    EXPECT_TRUE(user);
    if (!launcher) SDL_Quit();
  }
}

TEST_F(SessionPauseWindowTest, WithoutAProfileEveryFrameCountsForTheReminder) {
  Launcher launcher;
  ASSERT_TRUE(launcher.ok());
  kestrin_pause_reminder(launcher.record.pause, "leftstick");
  SessionRun run(rom);
  windowed(run, &launcher);
  run.options.frames = 130;
  std::map<uint32_t, uint32_t> counts;
  for (uint32_t frame : {1u, 50u, 119u, 128u}) {
    script.at[frame] = [&counts, frame](kestrin_session *s) { counts[frame] = s->reminder_frames; };
  }
  kestrin_session_seam_frame(FrameScript::call, &script);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(counts[50] - counts[1], 49u);
  EXPECT_EQ(counts[119] - counts[50], 69u);
  EXPECT_EQ(counts[128], 120u);
  EXPECT_EQ(kestrin_pause_reminder_drawn(launcher.record.pause), 1);
}

// The window settings of a route file, as frame and value.
std::vector<std::pair<uint32_t, uint32_t>> window_settings(const std::string &path) {
  kestrin_route route{};
  char message[256];
  std::vector<std::pair<uint32_t, uint32_t>> found;
  if (kestrin_route_read(path.c_str(), &route, message, sizeof message) != 0) return found;
  for (size_t i = 0; i < route.setting_count; ++i) {
    const kestrin_route_setting &setting = route.settings[i];
    if (setting.setting == kestrin_route_setting_window) found.emplace_back(setting.frame, setting.value);
  }
  kestrin_route_free(&route);
  return found;
}

// A window choice made in the pause at frame 5 of a game recorded under the launcher is replayed at frame 5 from the
// command line: the window takes the scale, and a recording made during the replay writes it again.
TEST_F(SessionPauseWindowTest, AReplayedRoutesWindowSettingResizesTheWindow) {
  const std::string route = dir.file("first.route"), again = dir.file("again.route");
  {
    Launcher launcher;
    ASSERT_TRUE(launcher.ok());
    SessionRun run(rom);
    windowed(run, &launcher);
    run.options.record = route.c_str();
    run.options.frames = 20;
    script.at[5] = [](kestrin_session *s) { s->window_to_record = 3; };
    kestrin_session_seam_frame(FrameScript::call, &script);
    ASSERT_EQ(run.run(), 0) << run.err;
  }
  ASSERT_EQ(window_settings(route), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 3}}));
  SessionRun run(rom);
  windowed(run, nullptr);
  run.options.sdl.window_scale = 2;
  run.options.play = route.c_str();
  run.options.record = again.c_str();
  run.options.frames = 15;
  WindowState before, after;
  script.at.clear();
  script.at[4] = [&](kestrin_session *s) { before = window_state(s); };
  script.at[6] = [&](kestrin_session *s) { after = window_state(s); };
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: window: "), std::vector<std::string>{"kestrin: window: scale 3"}) << run.err;
  EXPECT_EQ(before.width, 2 * 160);
  EXPECT_EQ(after.width, 3 * 160);
  EXPECT_EQ(after.height, 3 * 144);
  EXPECT_EQ(window_settings(again), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 3}}));
}

// The pause menu's clock, moved by the test.
double pause_clock_ms = 1000.0;
double pause_clock() { return pause_clock_ms; }

// Once the reminder has shown and faded, the overlay stays over the game: a refused F7 later still shows its notice.
TEST_F(SessionPauseWindowTest, TheOverlayStaysForANoticeAfterTheReminderFaded) {
  Launcher launcher;
  ASSERT_TRUE(launcher.ok());
  kestrin_pause *pause = launcher.record.pause;
  kestrin_pause_reminder(pause, "leftstick");
  pause_clock_ms = 1000.0;
  kestrin_pause_test_clock(pause_clock);
  SessionRun run(rom);
  windowed(run, &launcher);
  run.options.frames = 140;
  bool drawn = false, faded = false, kept = false;
  script.at[125] = [&](kestrin_session *) {
    drawn = kestrin_pause_reminder_drawn(pause) != 0;
    pause_clock_ms += 5000.0;  // past the reminder's 4600 ms
  };
  script.at[130] = [&](kestrin_session *s) {
    faded = kestrin_pause_overlay_pending(pause) == 0;
    kept = sdl_test::context(s->backend)->overlay != nullptr;
    kestrin_session_on_command(s, kestrin_command_load_state);  // no savestate: refused
  };
  double notice_start = 0.0;
  script.at[135] = [&](kestrin_session *) { notice_start = pause->notice_start; };
  kestrin_session_seam_frame(FrameScript::call, &script);
  ASSERT_EQ(run.run(), 0) << run.err;
  kestrin_pause_test_clock(nullptr);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(faded);
  EXPECT_TRUE(kept) << "the overlay was retired with the reminder";
  EXPECT_NE(pause->notice[0], '\0');
  EXPECT_EQ(notice_start, pause_clock_ms) << "the notice drawn over the game";
}

// Escape, pushed as SDL delivers it at frame 10 of a run of 600: without the pause menu it ends the run in order,
// the battery save stored.
TEST_F(SessionPauseWindowTest, WithoutThePauseMenuEscapeEndsTheRunWithTheSaveStored) {
  struct Case {
    const char *name;
    bool launcher;
  };
  const Case cases[] = {{"from the command line", false}, {"under the launcher, its pause menu out of memory", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Launcher> launcher = c.launcher ? std::make_unique<Launcher>() : nullptr;
    if (launcher) {
      ASSERT_TRUE(launcher->ok());
    }
    const std::string save = dir.file("fixture.sav");
    std::remove(save.c_str());
    SessionRun run(rom);
    windowed(run, launcher.get(), false);
    run.options.frames = 600;
    script.at[10] = [](kestrin_session *) { sdl_test::push_key(SDLK_ESCAPE, true); };
    kestrin_session_seam_frame(FrameScript::call, &script);
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_LT(run.result.frames, 20u) << run.err;
    EXPECT_EQ(run.result.window_closed, 0u);
    EXPECT_EQ(run.result.restart, 0u);
    EXPECT_EQ(read_bytes(save).size(), 8192u) << "the battery save stored";
    if (!launcher) SDL_Quit();
  }
}

// The fixture world with the games' status bar, in SDL's offscreen window under the launcher with its pause menu.
class SessionPauseWorldTest : public WindowedWorldTest {
 protected:
  static WorldStart with_bar() {
    WorldStart start;
    start.status_bar = true;
    start.items = true;  // the bar of a known layout, with its items
    return start;
  }
  SessionPauseWorldTest() : WindowedWorldTest(with_bar()) {}
  // A run of `frames` frames under the launcher, the reminder armed before the start unless told.
  std::unique_ptr<SessionRun> under_launcher(Launcher &launcher, uint32_t frames, bool enhanced) {
    auto run = windowed(frames);
    run->options.enhanced = enhanced ? 1 : 0;
    kestrin_session_test::windowed(*run, &launcher);
    return run;
  }
};

// The count of frames ready for the reminder, read at chosen frames' begin, and whether it was drawn.
struct ReminderLog {
  std::map<uint32_t, uint32_t> counts;
  bool reader = false, guest = false;
  void watch(FrameScript &script, std::initializer_list<uint32_t> frames) {
    for (uint32_t frame : frames) {
      script.at[frame] = [this, frame](kestrin_session *s) {
        counts[frame] = s->reminder_frames;
        reader = s->reader != nullptr;
        guest = s->guest != nullptr;
      };
    }
  }
};

// Faithful, no guest attached: a reminder armed before the start has the passive reader count the frames of the bar
// in play; one armed once the game runs has no reader, and a game with a profile that no guest reads never counts.
TEST_F(SessionPauseWorldTest, ThePassiveReaderWaitsForTheBarInPlayWithoutAGuest) {
  for (const bool before_start : {true, false}) {
    SCOPED_TRACE(before_start ? "armed before the start" : "armed once the game runs");
    Launcher launcher;
    ASSERT_TRUE(launcher.ok());
    kestrin_pause *pause = launcher.record.pause;
    if (before_start) kestrin_pause_reminder(pause, "leftstick");
    ReminderLog log;
    log.watch(script, {50, 100, 150});
    script.at[1] = [&](kestrin_session *) {
      if (!before_start) kestrin_pause_reminder(pause, "leftstick");
    };
    auto run = under_launcher(launcher, 152, false);
    ASSERT_EQ(run->run(), 0) << run->err;
    EXPECT_EQ(log.reader, before_start);
    EXPECT_FALSE(log.guest);
    if (before_start) {
      // The bar is up from the game's first frames on: a frame more each frame, up to the reminder's go-ahead.
      EXPECT_GT(log.counts[50], 0u);
      EXPECT_EQ(log.counts[100], log.counts[50] + 50);
      EXPECT_EQ(log.counts[150], 120u);
    } else {
      EXPECT_EQ(log.counts[50] + log.counts[100] + log.counts[150], 0u);
    }
    EXPECT_EQ(kestrin_pause_reminder_drawn(pause), before_start ? 1 : 0);
    script.at.clear();
  }
}

TEST_F(SessionPauseWorldTest, AFramedPictureStartsTheCountAgain) {
  Launcher launcher;
  ASSERT_TRUE(launcher.ok());
  kestrin_pause_reminder(launcher.record.pause, "leftstick");
  ReminderLog log;
  log.watch(script, {60, 62, 70, 80, 100});
  script.at[61] = [](kestrin_session *s) { kestrin_session_toggle_view(s); };  // F3: the framed core
  script.at[71] = [](kestrin_session *s) { kestrin_session_toggle_view(s); };  // the wide world again
  auto run = under_launcher(launcher, 102, true);
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_TRUE(log.guest);
  EXPECT_FALSE(log.reader) << "the attached guest serves it";
  EXPECT_GT(log.counts[60], 30u);
  EXPECT_EQ(log.counts[62], 0u);
  EXPECT_EQ(log.counts[70], 0u);
  EXPECT_EQ(log.counts[100], log.counts[80] + 20);
  EXPECT_LT(log.counts[100], 30u);
  EXPECT_EQ(kestrin_pause_reminder_drawn(launcher.record.pause), 0);
}

// The far view (480x270) under the launcher: each window choice applied with its line, a scale the display cannot
// hold lowered to the largest it holds.
TEST_F(SessionPauseWorldTest, AWindowChoiceResizesTheGamesWindowWithItsLine) {
  Launcher launcher;
  ASSERT_TRUE(launcher.ok());
  struct Applied {
    int32_t choice;
    uint32_t fitting = 0;
    WindowState state;
  };
  std::vector<Applied> applied;
  for (int32_t choice : {2, 4, 0, 3}) applied.push_back({choice, 0, {}});
  uint32_t width = 0, height = 0;
  script.at[3] = [&](kestrin_session *s) {
    kestrin_session_window_surface(s, &width, &height);
    for (Applied &a : applied) {
      SDL_Window *window = launcher.window.sdl;
      a.fitting = a.choice > 0 ? kestrin_home_fitting_scale(window, static_cast<uint32_t>(a.choice), width, height) : 0;
      kestrin_session_apply_window(s, a.choice);
      a.state = window_state(s);
    }
  };
  auto run = under_launcher(launcher, 5, true);
  run->options.view = 3;
  run->options.screen_width = 1920;
  run->options.screen_height = 1080;
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(width, 480u);
  EXPECT_EQ(height, 270u);
  ASSERT_LT(applied[1].fitting, 4u) << "the display holds the far view at 4 times: nothing to lower";
  std::vector<std::string> expected;
  for (const Applied &a : applied) {
    SCOPED_TRACE(a.choice);
    if (a.choice == 0) {
      expected.push_back("kestrin: window: fullscreen");
      EXPECT_TRUE(a.state.fullscreen);
      continue;
    }
    const bool lowered = a.fitting < static_cast<uint32_t>(a.choice);
    expected.push_back("kestrin: window: scale " + std::to_string(a.fitting) +
                       (lowered ? ", lowered to what the display holds" : ""));
    EXPECT_FALSE(a.state.fullscreen);
    EXPECT_EQ(a.state.width, static_cast<int>(a.fitting * width));
    EXPECT_EQ(a.state.height, static_cast<int>(a.fitting * height));
  }
  EXPECT_EQ(run->lines_starting("kestrin: window: "), expected) << run->err;
}

}  // namespace session_pause_start
}  // namespace kestrin::test
