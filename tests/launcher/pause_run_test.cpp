// The pause menu's own loop on an offscreen window, driven by pushed keys, a virtual gamepad, mouse events and touch
// taps, with a fake game session: what each command asks of the session, what it shows, when it prepares its glyphs
// again, and the renderer as it leaves it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "launcher/home_input.h"
#include "launcher/home_nav.h"
#include "pause_kit.h"
#include "pages/cheats.h"
#include "pages/display.h"

namespace pause_run_test {

using pause_kit::actions_to;
using pause_kit::fake_game;
using pause_kit::push_actions;
using pause_kit::push_quit;

struct pause_free {
  void operator()(kestrin_pause *p) const { kestrin_pause_destroy(p); }
};
using pause_ptr = std::unique_ptr<kestrin_pause, pause_free>;

// A window, a game and its pause record for Ages (Enhanced, automatic aspect, no margin), prepared as before the
// game's first frame.
struct session {
  pause_kit::window win;
  std::unique_ptr<fake_game> game;
  pause_ptr pause;

  session(int width, int height) : win(width, height) {
    if (!win.ok()) return;
    game = std::make_unique<fake_game>(win.picture);
    kestrin_home launcher{};
    kestrin_home_init(&launcher);
    pause.reset(kestrin_pause_create(win.draw, &game->host, 0, 1, 0, 0, &launcher));
    kestrin_pause_prepare(pause.get(), win.renderer);
  }
  // One pause; a quit pushed as a guard behind events that ended the menu first is dropped with it.
  int run() {
    const int result = kestrin_pause_run(pause.get(), win.sdl, win.renderer, win.picture, pause_kit::kPictureWidth,
                                         pause_kit::kPictureHeight, &game->callbacks);
    SDL_FlushEvent(SDL_EVENT_QUIT);
    return result;
  }
  const kestrin_home &home() const { return pause->loop.home; }
  const char *toast() const { return pause->loop.scene.toast_text; }
};

#define REQUIRE_SESSION(s) ASSERT_TRUE((s).win.ok() && (s).pause != nullptr) << SDL_GetError()

TEST(PauseRunTest, TheCommandsAnswerResumeQuitAndTheWindowsClose) {
  struct road {
    const char *name;
    std::vector<int> actions;  // then a quit, which ends a menu still open
    int result;
  };
  for (const road &r : {road{"Resume", {4}, 0},
                        road{"Escape", {5}, 0},
                        road{"Quit to launcher", {0, 4}, 1},
                        road{"the window closed", {}, 2},
                        road{"a page's back stays in the menu", {1, 1, 1, 4, 5}, 2}}) {
    SCOPED_TRACE(r.name);
    session s(960, 540);
    REQUIRE_SESSION(s);
    push_actions(r.actions);
    push_quit();
    EXPECT_EQ(s.run(), r.result);
    EXPECT_EQ(s.game->saves + s.game->loads, 0);
    EXPECT_EQ(s.game->refreshes, 1);
    EXPECT_GT(s.game->images, 0);  // the picture came through the session's game image
    EXPECT_EQ(kestrin_pause_late_glyphs(s.pause.get()), 0u);
  }
}

// The run's seam sees the record and what the session handed it once the home is set up, before any event:
// events it pushes are the menu's.
TEST(PauseRunTest, TheRunSeamSeesTheRecordWithItsHomeSetUpBeforeTheFirstEvent) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  struct seen {
    const kestrin_pause *pause = nullptr;
    const kestrin_pause_callbacks *callbacks = nullptr;
    int32_t state = -1, device = -1;
    int calls = 0;
  } seen;
  kestrin_pause_test_run(
      [](void *user, kestrin_pause *pause, const kestrin_pause_callbacks *callbacks) {
        auto *v = static_cast<struct seen *>(user);
        ++v->calls;
        v->pause = pause;
        v->callbacks = callbacks;
        v->state = pause->loop.home.state;
        v->device = pause->loop.home.device;
        push_actions({0, 4});  // Quit to launcher
        push_quit();           // a guard behind them, never reached
      },
      &seen);
  s.game->callbacks.input_device = 2;
  const int result = s.run();
  kestrin_pause_test_run(nullptr, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.pause, s.pause.get());
  EXPECT_EQ(seen.callbacks, &s.game->callbacks);
  EXPECT_EQ(seen.state, 6);  // the pause menu itself
  EXPECT_EQ(seen.device, 2);
}

TEST(PauseRunTest, SavingShowsItsSentenceAndReadsTheTimeAgainLoadingResumes) {
  {
    SCOPED_TRACE("a refused save");
    session s(960, 540);
    REQUIRE_SESSION(s);
    s.game->save_ok = false;
    push_actions({1, 4});
    push_quit();
    EXPECT_EQ(s.run(), 2);  // still open after the save
    EXPECT_EQ(s.game->saves, 1);
    EXPECT_STREQ(s.toast(), "cannot save now: a mod is talking");
    EXPECT_EQ(s.game->state_times, 2);
    EXPECT_STREQ(s.home().savestate_text, "");
  }
  {
    SCOPED_TRACE("a save");
    session s(960, 540);
    REQUIRE_SESSION(s);
    s.game->times = {"", "21:07"};
    push_actions({1, 4});
    push_quit();
    EXPECT_EQ(s.run(), 2);
    EXPECT_EQ(s.game->saves, 1);
    EXPECT_STREQ(s.toast(), "State saved");
    EXPECT_STREQ(s.home().savestate_text, "from 21:07");
    // Load state, now offered, is the next item.
    kestrin_home_item items[kestrin_home_items_max];
    kestrin_home_items(&s.home(), items);
    EXPECT_EQ(items[2].disabled, 0);
  }
  {
    SCOPED_TRACE("a refused load, then a load");
    session s(960, 540);
    REQUIRE_SESSION(s);
    s.game->times = {"08:15"};
    s.game->load_ok = false;
    push_actions({1, 1, 4});
    push_quit();
    EXPECT_EQ(s.run(), 2);
    EXPECT_EQ(s.game->loads, 1);
    EXPECT_STREQ(s.toast(), "cannot save now: a mod is talking");
    s.game->load_ok = true;
    push_actions({1, 1, 4});
    push_quit();
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.game->loads, 2);
    EXPECT_STREQ(s.home().savestate_text, "from 08:15");
  }
}

TEST(PauseRunTest, TheInputDeviceThatOpenedTheMenuGivesTheHints) {
  struct device_case {
    int32_t device;
    const char *select;
  };
  for (const device_case c : {device_case{1, "Enter"}, {2, "A"}, {0, "Enter / A"}, {-1, "Enter / A"}}) {
    SCOPED_TRACE(c.device);
    session s(960, 540);
    REQUIRE_SESSION(s);
    s.game->callbacks.input_device = c.device;
    push_quit();
    EXPECT_EQ(s.run(), 2);
    kestrin_home_hint hints[kestrin_home_hints_max];
    ASSERT_EQ(kestrin_home_hints(&s.home(), hints), 3);
    EXPECT_STREQ(hints[1].key, c.select);
    // The record keeps the device for the launcher.
    kestrin_home launcher{};
    kestrin_pause_input(s.pause.get(), &launcher);
    EXPECT_EQ(launcher.device, c.device >= 0 ? c.device : 0);
  }
}

TEST(PauseRunTest, AKeyThatOpensTheMenuDropsTheReminderTheBackgroundOnlyOnceItShowed) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  kestrin_pause *p = s.pause.get();
  kestrin_pause_reminder(p, "leftstick");
  s.game->callbacks.opened_by_key = 0;
  push_quit();
  s.run();
  EXPECT_EQ(kestrin_pause_reminder_pending(p), 1);
  EXPECT_EQ(s.game->stored_menu_tip, -100);  // no tip counted: nothing stored
  // Drawn over the game once, it is not shown again after a pause, whatever opened it.
  const kestrin_pause_game_frame frame{1, -1, pause_kit::kPictureWidth, pause_kit::kPictureHeight, 0};
  EXPECT_EQ(kestrin_pause_overlay(p, s.win.renderer, &frame), 1);
  EXPECT_EQ(kestrin_pause_reminder_drawn(p), 1);
  push_quit();
  s.run();
  EXPECT_EQ(kestrin_pause_reminder_pending(p), 0);
  // Opened by a key before it showed: dropped, and the tip counted as done.
  kestrin_pause_reminder(p, "leftstick");
  s.game->callbacks.opened_by_key = 1;
  push_quit();
  s.run();
  EXPECT_EQ(kestrin_pause_reminder_pending(p), 0);
  EXPECT_EQ(kestrin_pause_reminder_drawn(p), 0);
  EXPECT_EQ(s.game->stored_menu_tip, -1);
}

TEST(PauseRunTest, TheSessionsChoicesGoIntoTheMenusModel) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  kestrin_pause_callbacks &c = s.game->callbacks;
  c.core_kind = 0;
  c.neighbour_workers = 2;
  c.cheat_bits = 5;
  c.swim_hold_may_change = 0;
  c.item_hotkeys_may_change = 0;
  c.text_speed_may_change = 0;
  c.window_choice = 3;
  c.window_width = 1440;
  c.window_height = 1080;
  c.windows_refused = 1;
  push_quit();
  EXPECT_EQ(s.run(), 2);
  const kestrin_home &h = s.home();
  EXPECT_EQ(h.state, 6);
  EXPECT_EQ(h.paused, 1);
  EXPECT_EQ(h.paused_profile, 1);
  EXPECT_EQ(h.display.running_margin, 1);
  EXPECT_EQ(h.display.core, 0);
  EXPECT_EQ(h.display.ghosts, 2);
  EXPECT_EQ(h.games[0].cheats, 5);
  EXPECT_EQ(h.cheats_unavailable, 0);
  EXPECT_EQ(h.swim_hold_locked, 1);
  EXPECT_EQ(h.item_hotkeys_locked, 1);
  EXPECT_EQ(h.text_speed_locked, 1);
  EXPECT_EQ(h.display.window, 1);
  EXPECT_EQ(h.display.game_window_width, 1440);
  EXPECT_EQ(h.display.refused_windows, 1);
  for (const auto &[choice, window] : std::vector<std::pair<int32_t, int32_t>>{{-2, -1}, {0, 3}, {2, 0}, {4, 2}}) {
    c.window_choice = choice;
    push_quit();
    s.run();
    EXPECT_EQ(s.home().display.window, window) << choice;
  }
  // Without cheats in this session the Cheats item is gone.
  c.cheats_may_change = 0;
  push_quit();
  s.run();
  EXPECT_EQ(s.home().cheats_unavailable, 1);
  kestrin_home_item items[kestrin_home_items_max];
  EXPECT_EQ(kestrin_home_items(&s.home(), items), 6);
}

// The lines the pause menu logged while it was prepared.
std::vector<std::string> ready_lines(const std::string &err) {
  std::vector<std::string> out;
  const std::regex line("kestrin: pause menu ready for [^\n]*");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

TEST(PauseRunTest, GlyphsArePreparedAheadAndAgainOnlyForAnotherWindowOrMargin) {
  testing::internal::CaptureStderr();
  session s(960, 540);
  REQUIRE_SESSION(s);
  std::vector<std::string> lines = ready_lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("kestrin: pause menu ready for 960x540 in 16:9 before the first "
                                                    "frame: [1-9][0-9]* glyphs in [0-9]+\\.[0-9] ms")))
      << lines[0];
  // The same window: nothing prepared.
  testing::internal::CaptureStderr();
  push_quit();
  s.run();
  EXPECT_TRUE(ready_lines(testing::internal::GetCapturedStderr()).empty());
  // A resized window.
  SDL_SetWindowSize(s.win.sdl, 1280, 720);
  SDL_SyncWindow(s.win.sdl);
  testing::internal::CaptureStderr();
  push_quit();
  s.run();
  lines = ready_lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("for 1280x720 in 16:9 at the pause (the window's size or its band changed): "),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(s.pause->prepared_width, 1280);
  EXPECT_EQ(kestrin_pause_late_glyphs(s.pause.get()), 0u);

  // A margin changed on the Display page: the session answers the margin stored.
  int32_t command = 0;
  const std::vector<int> to_margin = actions_to(s.home(), {1, 1, 1, 1, 4}, 1, [](const kestrin_home &h) {
    return h.state == 2 && h.focus_row == kestrin_display_row_picture;
  });
  ASSERT_FALSE(to_margin.empty());
  std::vector<int> actions = actions_to(
      s.home(),
      [&] {
        auto a = to_margin;
        a.push_back(4);
        return a;
      }(),
      1, [](const kestrin_home &h) { return h.picture_open != 0 && h.focus_row == kestrin_display_row_margin; });
  ASSERT_FALSE(actions.empty());
  actions.push_back(3);
  actions_to(s.home(), actions, 3, [](const kestrin_home &) { return true; }, &command);
  ASSERT_EQ(command, 15);
  testing::internal::CaptureStderr();
  push_actions(actions);
  push_quit();
  s.run();
  lines = ready_lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("at the pause (the screen margin changed)"), std::string::npos) << lines[0];
  EXPECT_EQ(s.game->margin, 1);
  EXPECT_EQ(s.pause->safe_area.margin, 1);
  EXPECT_EQ(s.game->settings_changes, 1);
  EXPECT_EQ(kestrin_pause_late_glyphs(s.pause.get()), 0u);
}

TEST(PauseRunTest, ADisplayChangeTellsTheSessionAndACheatsChangeItsBits) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  push_quit();
  s.run();
  // The Window row to its next smaller choice, and No damage on the Cheats page, from the menu as it opens.
  int32_t window_command = 0, cheats_command = 0;
  std::vector<int> window = actions_to(s.home(), {1, 1, 1, 1, 4}, 1, [](const kestrin_home &h) {
    return h.state == 2 && h.focus_row == kestrin_display_row_window;
  });
  ASSERT_FALSE(window.empty());
  window.push_back(2);
  actions_to(s.home(), window, 2, [](const kestrin_home &) { return true; }, &window_command);
  ASSERT_EQ(window_command, 15);
  std::vector<int> cheats = actions_to(s.home(), {1, 1, 1, 1, 1, 4}, 1, [](const kestrin_home &h) { return h.state == 5; });
  ASSERT_FALSE(cheats.empty());
  cheats.push_back(4);
  actions_to(s.home(), cheats, 4, [](const kestrin_home &) { return true; }, &cheats_command);
  ASSERT_EQ(cheats_command, 15);

  // The session applies a window choice at once (here a larger window), then the settings.
  s.game->on_window = [&](int32_t) {
    SDL_SetWindowSize(s.win.sdl, 1280, 720);
    SDL_SyncWindow(s.win.sdl);
  };
  testing::internal::CaptureStderr();
  push_actions(window);
  push_quit();
  EXPECT_EQ(s.run(), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.game->windows, 1);
  EXPECT_EQ(s.game->window_choice, 2 + s.home().display.window);
  EXPECT_EQ(s.home().display.window_chosen, 0);
  EXPECT_EQ(s.game->settings_changes, 1);
  EXPECT_EQ(s.game->cheats_changes, 0);
  EXPECT_NE(err.find("ready for 1280x720 in 16:9 at the pause (the window changed)"), std::string::npos) << err;

  push_actions(cheats);
  push_quit();
  EXPECT_EQ(s.run(), 2);
  EXPECT_EQ(s.game->cheats_changes, 1);
  EXPECT_EQ(s.game->cheat_bits, 1);
  EXPECT_EQ(s.game->settings_changes, 2);
  EXPECT_EQ(s.game->windows, 1);
  EXPECT_EQ(kestrin_pause_late_glyphs(s.pause.get()), 0u);
}

// A change of the Window row keeps the focus on it: the motion SDL reports when the window changes under a still
// pointer (over the View row here) is no hover; a motion that moves the pointer there is.
TEST(PauseRunTest, AWindowChangeUnderAStillPointerKeepsTheFocus) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  push_quit();
  s.run();
  std::vector<int> window = actions_to(s.home(), {1, 1, 1, 1, 4}, 1, [](const kestrin_home &h) {
    return h.state == 2 && h.focus_row == kestrin_display_row_window;
  });
  ASSERT_FALSE(window.empty());
  push_actions(window);
  push_quit();
  s.run();
  ASSERT_EQ(s.home().focus_row, kestrin_display_row_window);
  SDL_FPoint view{-1, -1};
  const auto width = static_cast<float>(kestrin_ui_scene_width(s.home().design));
  for (float y = 4; y < 1080 && view.x < 0; y += 8)
    for (float x = 4; x < width; x += 8) {
      const kestrin_home_hit hit = kestrin_ui_home_hit(&s.home(), x, y);
      if (hit.kind == 4 && hit.position == kestrin_display_row_view) {
        view = pause_kit::window_point(s.win.draw, x, y, 0.5f, 0.5f);
        break;
      }
    }
  ASSERT_GE(view.x, 0.0f);
  for (const float moved : {0.0f, 1.0f}) {
    SCOPED_TRACE(moved);
    s.game->on_window = [&](int32_t) {
      pause_kit::push_mouse(SDL_EVENT_MOUSE_MOTION, view.x, view.y, 1, moved);
      push_quit();
    };
    push_actions(window);
    push_actions({2});
    s.run();
    EXPECT_EQ(s.game->window_choice, 2 + s.home().display.window);
    EXPECT_EQ(s.home().focus_row, moved == 0.0f ? kestrin_display_row_window : kestrin_display_row_view);
  }
}

// A change whose settings cannot be written says so at once, in the menu's toast: it lasts this run only.
TEST(PauseRunTest, AChangeWhoseSettingsCannotBeWrittenSaysSoAtOnce) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  push_quit();
  s.run();
  int32_t command = 0;
  std::vector<int> cheats =
      actions_to(s.home(), {1, 1, 1, 1, 1, 4}, 1, [](const kestrin_home &h) { return h.state == 5; });
  ASSERT_FALSE(cheats.empty());
  cheats.push_back(4);
  actions_to(s.home(), cheats, 4, [](const kestrin_home &) { return true; }, &command);
  ASSERT_EQ(command, 15);
  s.game->store_answer = 0;
  push_actions(cheats);
  push_quit();
  EXPECT_EQ(s.run(), 2);
  EXPECT_EQ(s.game->cheats_changes, 1);
  EXPECT_STREQ(s.toast(), pause_kit::unwritten_toast);
}

// Every page the pause reaches, in each design and the narrow form: no glyph is rasterised while the menu is open.
TEST(PauseRunTest, NoGlyphIsLateInAnyMenuStateOrPage) {
  struct size_case {
    int width, height;
    int design;
  };
  for (const size_case z : {size_case{1920, 1080, 0}, {1440, 1080, 1}, {800, 450, 0}}) {
    SCOPED_TRACE(std::to_string(z.width) + "x" + std::to_string(z.height));
    session s(z.width, z.height);
    REQUIRE_SESSION(s);
    s.game->times = {"12:00"};
    push_quit();
    s.run();
    ASSERT_EQ(s.home().design, z.design);
    std::vector<std::vector<int>> roads = {
        {1, 1, 1, 1, 1, 1, 1},                       // every item focused, around
        {1, 4},                                      // a save's toast
        {3, 2, 3, 0, 0}};                            // keys the menu ignores
    if (z.width >= 960) {
      roads.push_back({1, 1, 1, 4, 1, 1, 3, 3, 0, 0, 4});                 // Controls, a capture
      roads.push_back({1, 1, 1, 4, 0, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1});  // Controls' tabs and rows
      roads.push_back({1, 1, 1, 1, 1, 4, 1, 1, 3});                       // Cheats
      for (int section : {5, 7, 19}) {
        std::vector<int> a = actions_to(s.home(), {1, 1, 1, 1, 4}, 1,
                                        [=](const kestrin_home &h) { return h.focus_row == section; });
        ASSERT_FALSE(a.empty());
        a.insert(a.end(), {4, 1, 1, 1, 1, 1, 1, 1, 1});
        roads.push_back(a);
      }
    }
    const int64_t before = kestrin_ui_draw_glyphs_rasterised(s.win.draw);
    for (const std::vector<int> &road : roads) {
      pause_kit::step_actions(s.game.get(), road);
      EXPECT_EQ(s.run(), 2);
    }
    EXPECT_EQ(kestrin_pause_late_glyphs(s.pause.get()), 0u);
    EXPECT_EQ(kestrin_ui_draw_glyphs_rasterised(s.win.draw), before);
  }
}

TEST(PauseRunTest, TheRendererIsLeftAsTheGameHadIt) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  SDL_Renderer *r = s.win.renderer;
  pause_kit::dress_renderer(r);
  push_actions({1});
  push_quit();
  EXPECT_EQ(s.run(), 2);
  pause_kit::expect_given_back(r);
  // The viewport is the presentation's again: the whole window holds the 160x144 picture at scale 3.
  SDL_Rect viewport{};
  SDL_GetRenderViewport(r, &viewport);
  EXPECT_EQ(viewport.w, 160);
  EXPECT_EQ(viewport.h, 144);
  // Input events still queued are dropped, others kept.
  push_quit();
  push_actions({4});
  sdl_test::push_finger(SDL_EVENT_FINGER_DOWN, 1, 5, 5, 960, 540);
  push_actions({1});
  EXPECT_EQ(s.run(), 2);
  EXPECT_FALSE(SDL_HasEvents(SDL_EVENT_KEY_DOWN, SDL_EVENT_GAMEPAD_REMAPPED));
  EXPECT_TRUE(SDL_HasEvent(SDL_EVENT_FINGER_DOWN));
}

TEST(PauseRunTest, AVirtualGamepadDrivesTheMenu) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  sdl_test::virtual_pad pad;
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  SDL_Gamepad *gamepad = SDL_OpenGamepad(pad.id());
  ASSERT_NE(gamepad, nullptr) << SDL_GetError();
  s.game->callbacks.input_device = 1;
  for (SDL_GamepadButton b : {SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_EAST}) {
    pad.button(b, true);
    pad.button(b, false);
  }
  push_quit();
  EXPECT_EQ(s.run(), 0);  // B resumed
  EXPECT_EQ(s.game->saves, 1);
  EXPECT_EQ(s.home().device, 2);
  SDL_CloseGamepad(gamepad);
}

TEST(PauseRunTest, MouseAndTouchHitTheMenuAnchoredAtItsCorner) {
  for (const bool touch : {false, true}) {
    for (const int width : {960, 800}) {
      SCOPED_TRACE(std::string(touch ? "touch " : "mouse ") + std::to_string(width));
      const int height = width * 9 / 16;
      session s(width, height);
      REQUIRE_SESSION(s);
      push_quit();
      s.run();
      ASSERT_EQ(s.home().narrow, width < 960 ? 1 : 0);
      ASSERT_EQ(s.win.draw->overflows, width < 960 ? 1 : 0);
      const auto tap = [&](const SDL_FPoint &scene, float ax, float ay) {
        ASSERT_GE(scene.x, 0.0f);
        const SDL_FPoint p = pause_kit::window_point(s.win.draw, scene.x, scene.y, ax, ay);
        if (touch)
          pause_kit::push_tap(p.x, p.y, static_cast<float>(width), static_cast<float>(height));
        else
          pause_kit::push_click(p.x, p.y);
      };
      // Save state, then the back mark.
      tap(pause_kit::item_point(s.home(), 1), 1.0f, 1.0f);
      tap(pause_kit::back_point(s.home()), 0.5f, 1.0f);
      push_quit();
      EXPECT_EQ(s.run(), 0);
      EXPECT_EQ(s.game->saves, 1);
      EXPECT_EQ(s.home().device, 0);
      // Hovering focuses an item; "Quit to launcher" clicked.
      kestrin_home_item items[kestrin_home_items_max];
      const int32_t quit = kestrin_home_items(&s.home(), items) - 1;
      const SDL_FPoint load = pause_kit::item_point(s.home(), 2);
      const SDL_FPoint hover = pause_kit::window_point(s.win.draw, load.x, load.y, 1.0f, 1.0f);
      pause_kit::push_mouse(SDL_EVENT_MOUSE_MOTION, hover.x, hover.y);
      push_quit();
      s.run();
      EXPECT_EQ(s.home().menu_focus, 2);
      tap(pause_kit::item_point(s.home(), quit), 1.0f, 1.0f);
      push_quit();
      EXPECT_EQ(s.run(), 1);
    }
  }
}

TEST(PauseRunTest, PointerOnAPageHitsItsRows) {
  session s(960, 540);
  REQUIRE_SESSION(s);
  push_actions({1, 1, 1, 1, 1, 4});  // Cheats
  push_quit();
  s.run();
  ASSERT_EQ(s.home().state, 5);
  // The scene is not anchored on a page; the chip "On" of the first row.
  SDL_FPoint on{-1, -1};
  const auto width = static_cast<float>(kestrin_ui_scene_width(s.home().design));
  for (float y = 4; y < 1080 && on.x < 0; y += 8)
    for (float x = 4; x < width; x += 8) {
      const kestrin_home_hit hit = kestrin_ui_home_hit(&s.home(), x, y);
      if (hit.kind == 4 && hit.position == kestrin_cheats_row_no_damage && hit.choice == kestrin_cheats_chip_on) {
        on = {x, y};
        break;
      }
    }
  ASSERT_GE(on.x, 0.0f);
  // The run opens on the menu again: Cheats first, then the click.
  push_actions({1, 1, 1, 1, 1, 4});
  const SDL_FPoint p = pause_kit::window_point(s.win.draw, on.x, on.y, 0.5f, 0.5f);
  pause_kit::push_click(p.x, p.y);
  push_quit();
  s.run();
  EXPECT_EQ(s.game->cheats_changes, 1);
  EXPECT_EQ(s.game->cheat_bits, 1);
}

}  // namespace pause_run_test
