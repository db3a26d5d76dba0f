// A game started from the launcher, end to end: the real games host (its table's start) over fresh settings in a
// scratch folder, the launcher's own window, renderer and draw context on SDL's offscreen video with the software
// renderer and dummy audio, and scripts that act inside the running game at chosen frames (the session's frame
// seam) and inside each pause as the menu's run begins (the pause menu's run seam), pushing what SDL delivers:
// keys, a virtual gamepad's buttons, a finger on the touch controls' pause button, the application going to the
// background, and the menu's own actions. The pause menu's UI clock is the kit's: it stands still unless a test
// moves it.
//
//   kestrin::test::launcher_game::world w;          // the fixture ROM as Oracle of Ages, mGBA
//   ASSERT_TRUE(w.ok()) << w.why;
//   kestrin::test::launcher_game::window win;       // SDL started; ends with it
//   w.frames.at[10] = [](kestrin_session *) { launcher_game::push_escape(); };
//   w.pauses.push_back([](kestrin_pause *, const kestrin_pause_callbacks &) { launcher_game::push_menu({5}); });
//   const auto run = w.start(win);                  // command 1, Ages
//   EXPECT_EQ(run.answer, 0);
//   EXPECT_EQ(w.handed.at(0).input_device, 1);
//
// For the launcher's whole loop (kestrin_home_run, which starts SDL and opens its window itself) leave the window
// out and hand w.host to the loop. A pause the script does not expect fails the test and closes the window, and a
// watchdog closes it when a run hangs, so that a broken script ends instead of waiting forever.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "launcher/home_games.h"
#include "launcher/home_host.h"
#include "launcher/pause.h"
#include "launcher/pause_kit.h"
#include "launcher/home_nav.h"
#include "ui/ui_draw.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_present.h"
#include "platform/sdl_test_kit.h"
#include "platform/touch_controls.h"
#include "session/session.h"
#include "session/session_options.h"
#include "session/settings.h"
#include "session_fixture.h"

namespace kestrin::test::launcher_game {

// The pause menu's and the toasts' UI clock while a world lives, in ms.
inline double ui_now = 1.0e6;
inline double ui_clock() { return ui_now; }

// The frame at which the tests open the menu: the game's picture is drawn by then.
inline constexpr uint32_t pause_frame = 10;

// ---------------------------------------------------------------------------------------------------------
// Inputs, as SDL delivers them

inline void push_key_press(SDL_Keycode key) {
  sdl_test::push_key(key, true);
  sdl_test::push_key(key, false);
}

inline void push_escape() { push_key_press(SDLK_ESCAPE); }

// The application going to the background (SDL on the desktop never sends it: the platform's tests push it too).
inline void push_background() {
  SDL_Event e{};
  e.type = SDL_EVENT_WILL_ENTER_BACKGROUND;
  SDL_PushEvent(&e);
}

// The game window's close, as the player's click on the window's close button reaches the menu or the game.
inline void push_close() {
  SDL_Event e{};
  e.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&e);
}

// A finger put down on the touch controls' pause button (the controls must be on: the command line's
// options' sdl.touch_controls) and lifted.
inline void push_pause_finger(kestrin_session *session) {
  const kestrin_sdl_context *c = sdl_test::context(session->backend);
  int w = 0, h = 0;
  if (c == nullptr || !SDL_GetCurrentRenderOutputSize(c->renderer, &w, &h) || w <= 0 || h <= 0) {
    ADD_FAILURE() << "the game's renderer has no output size";
    return;
  }
  kestrin_screen_band band;
  kestrin_touch_band(&band, w, h, &c->touch.safe_area);
  kestrin_touch_geometry g{};
  kestrin_touch_layout(band.width, band.height, &g);
  const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
  sdl_test::push_finger(SDL_EVENT_FINGER_DOWN, 1, band.x + g.pause_x, band.y + g.pause_y, fw, fh);
  sdl_test::push_finger(SDL_EVENT_FINGER_UP, 1, band.x + g.pause_x, band.y + g.pause_y, fw, fh);
}

// The menu's actions as their keys: 0 up, 1 down, 2 left, 3 right, 4 Return, 5 Escape.
inline void push_menu(const std::vector<int> &actions) { pause_kit::push_actions(actions); }

// The actions that take the menu's home (as the run set it up) to where `done` holds: `first`, then `action`
// repeated (at most 40 times); ADD_FAILURE and none when it never does.
inline std::vector<int> menu_actions_to(const kestrin_pause *pause, const std::vector<int> &first, int action,
                                        const std::function<bool(const kestrin_home &)> &done) {
  std::vector<int> actions = pause_kit::actions_to(pause->loop.home, first, action, done);
  if (actions.empty()) ADD_FAILURE() << "the menu never reaches what the test aims at";
  return actions;
}

// The focused item of the menu is the one of that id (kestrin_home_item: 2 Controls, 3 Display, 5 Cheats,
// 10 Resume, 11 Save state, 12 Load state, 13 Quit to launcher).
inline bool item_focused(const kestrin_home &home, int32_t id) {
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t count = kestrin_home_items(&home, items);
  const int32_t focus = kestrin_home_focus(&home);
  return home.state == 6 && focus >= 0 && focus < count && items[focus].id == id;
}

// The actions that open the menu's item of that id, from the menu as it opened.
inline std::vector<int> open_item(const kestrin_pause *pause, int32_t id) {
  std::vector<int> actions = menu_actions_to(pause, {}, 1, [id](const kestrin_home &h) { return item_focused(h, id); });
  actions.push_back(4);
  return actions;
}

// After `actions`, back to the menu and Resume.
inline std::vector<int> then_resume(const kestrin_pause *pause, const std::vector<int> &actions) {
  std::vector<int> all = menu_actions_to(pause, actions, 5, [](const kestrin_home &h) { return h.state == 6; });
  all.push_back(5);
  return all;
}

// ---------------------------------------------------------------------------------------------------------
// The launcher's window

// SDL started with the headless drivers, a window as the launcher opens one (resizable, 1000x600 unless told: the
// offscreen display is 1024x768) with a software renderer and the launcher's draw context; SDL quits with it.
struct window : pause_kit::window {
  explicit window(int width = 1000, int height = 600)
      : pause_kit::window(width, height, nullptr, pause_kit::window_kind::launcher) {}
};

// ---------------------------------------------------------------------------------------------------------
// The games host and the game

// Which game the world puts in Ages's ROM slot.
enum class game_kind {
  plain,      // the header-road fixture: an unknown ROM accepted by its header, Faithful
  synthetic,  // the synthetic game on its own profile (every feature: cheats, swim hold, item hotkeys, text)
};

// Done at a pause's start: the menu's record (its home set up) and what the session handed it.
using pause_step = std::function<void(kestrin_pause *pause, const kestrin_pause_callbacks &handed)>;

// What one start answered.
struct start_result {
  int answer = -1;  // 0 back to the home, 1 the window was closed, 2 start again
  std::string message;
  int32_t slow = -1;
  std::string log;  // standard error during the start
  bool has_line(const std::string &line) const { return log.find(line + "\n") != std::string::npos; }
};

class world {
 public:
  explicit world(game_kind kind = game_kind::plain) {
    if (dir.path.empty()) {
      why = "no scratch folder";
      return;
    }
    kestrin_settings_defaults(settings.get());
    std::snprintf(settings->path, sizeof settings->path, "%s", dir.file("settings.txt").c_str());
    settings->core = 1;          // Fast: mGBA
    settings->window_scale = 4;  // wide enough for the pause menu's pages, held by the offscreen display
    settings->update_check = 0;
    kestrin_session_defaults(&options);
    options.mute = 0;      // the dummy audio driver plays
    options.frames = 600;  // a run the script lets go on still ends
    games->settings = settings.get();
    games->options = &options;
    kestrin_home_games_host(games.get(), &host);
    kestrin_home_init(home.get());
    rom = dir.file(kind == game_kind::plain ? "fixture.gbc" : "synthetic.gbc");
    if (kind == game_kind::synthetic) {
      synthetic = std::make_unique<SessionGame>(true, true);
      if (!synthetic->ok) {
        why = "the synthetic game cannot be built";
        return;
      }
    }
    if (!write_bytes(rom, kind == game_kind::plain ? session_plain_rom() : synthetic->image)) {
      why = "cannot write " + rom;
      return;
    }
    std::snprintf(settings->rom[0], sizeof settings->rom[0], "%s", rom.c_str());
    kestrin_session_seam_frame(FrameScript::call, &frames);
    kestrin_pause_test_run(begin_pause, this);
    kestrin_pause_test_clock(ui_clock);
    ready_ = true;
  }
  ~world() {
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_pause_test_run(nullptr, nullptr);
    kestrin_pause_test_clock(nullptr);
    kestrin_home_games_end(games.get());
  }
  world(const world &) = delete;
  world &operator=(const world &) = delete;

  bool ok() const { return ready_; }

  // One start of the command (1 Ages) in the window, as the launcher's loop makes it; standard error captured.
  start_result start(const window &win, int32_t command = 1) {
    start_result r;
    if (host.start == nullptr) {
      ADD_FAILURE() << "the games host has no start";
      return r;
    }
    char message[256] = "untouched";
    const SDL_TimerID watchdog = SDL_AddTimer(120000, close_window, this);
    testing::internal::CaptureStderr();
    r.answer = host.start(host.context, command, home.get(), win.sdl, win.renderer, win.draw, message, sizeof message,
                          &r.slow);
    r.log = testing::internal::GetCapturedStderr();
    SDL_RemoveTimer(watchdog);
    EXPECT_FALSE(timed_out) << "the game did not end in time";
    r.message = message;
    return r;
  }

  // The game's battery save beside its ROM.
  std::string save_path() const {
    char path[kestrin_session_path_size];
    if (!kestrin_session_default_save_path(rom.c_str(), path, sizeof path)) return {};
    return path;
  }

  ScratchDir dir;
  std::unique_ptr<kestrin_settings> settings = std::make_unique<kestrin_settings>();
  kestrin_session_options options{};  // the command line's
  std::unique_ptr<kestrin_home_games> games = std::make_unique<kestrin_home_games>();
  kestrin_home_host host{};
  std::unique_ptr<kestrin_home> home = std::make_unique<kestrin_home>();
  std::unique_ptr<SessionGame> synthetic;  // the synthetic game, enrolled while the world lives
  std::string rom;
  std::string why;  // why the world is not ok

  FrameScript frames;                           // run at the chosen frames' begin
  std::vector<pause_step> pauses;               // the n-th at the n-th pause's start
  std::vector<kestrin_pause_callbacks> handed;  // what each pause was handed, in order
  std::atomic<bool> timed_out{false};           // set by the watchdog's thread

 private:
  static void begin_pause(void *user, kestrin_pause *pause, const kestrin_pause_callbacks *callbacks) {
    auto *w = static_cast<world *>(user);
    const size_t n = w->handed.size();
    w->handed.push_back(*callbacks);
    if (n < w->pauses.size()) return w->pauses[n](pause, *callbacks);
    ADD_FAILURE() << "pause " << n + 1 << " was not expected: the window is closed";
    push_close();
  }
  static Uint32 close_window(void *user, SDL_TimerID, Uint32) {
    static_cast<world *>(user)->timed_out = true;
    push_close();
    return 0;
  }
  bool ready_ = false;
};

}  // namespace kestrin::test::launcher_game
