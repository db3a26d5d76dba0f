// The pause bridge end to end on mGBA: the fixture ROM started from the launcher by the real games host in the
// launcher's window (offscreen video, software renderer, dummy audio), paused by each input that opens the menu,
// and the menu's choices reaching the running game.
#include "launcher_game_kit.h"

#include "core/core.h"
#include "session/session_options.h"
#include "support/synthetic_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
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
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 600);
  }
}

// The battery save as the pause finds it: the fixture wrote 0..255 into the first bytes of its cartridge RAM.
bool save_holds_the_fixtures_bytes(const std::string &path) {
  const std::vector<uint8_t> save = read_bytes(path);
  if (save.size() < 256) return false;
  for (size_t i = 0; i < 256; ++i)
    if (save[i] != static_cast<uint8_t>(i)) return false;
  return true;
}

TEST(PauseBridgeRun, EachInputThatOpensTheMenuIsHandedToIt) {
  struct opener {
    const char *name;
    std::function<void(kestrin_session *, sdl_test::virtual_pad *)> push;
    int32_t input_device, opened_by_key;
  };
  const opener openers[] = {
      {"Escape", [](kestrin_session *, sdl_test::virtual_pad *) { push_escape(); }, 1, 1},
      {"the gamepad's menu button",
       [](kestrin_session *, sdl_test::virtual_pad *pad) {
         pad->button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);  // menu_pad's default
         pad->button(SDL_GAMEPAD_BUTTON_LEFT_STICK, false);
       },
       2, 1},
      {"the touch controls' pause button", [](kestrin_session *s, sdl_test::virtual_pad *) { push_pause_finger(s); }, 0,
       1},
      {"the application going to the background", [](kestrin_session *, sdl_test::virtual_pad *) { push_background(); },
       -1, 0},
  };
  for (const opener &o : openers) {
    SCOPED_TRACE(o.name);
    world w;
    ASSERT_TRUE(w.ok()) << w.why;
    w.options.frames = 30;
    w.options.sdl.touch_controls = 1;
    window win;
    ASSERT_TRUE(win.ok()) << SDL_GetError();
    sdl_test::virtual_pad pad;  // attached before the game opens the gamepads
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    w.frames.at[pause_frame] = [&](kestrin_session *s) { o.push(s, &pad); };
    bool stored = false;
    w.pauses.push_back([&](kestrin_pause *, const kestrin_pause_callbacks &) {
      stored = save_holds_the_fixtures_bytes(w.save_path());
      push_menu({5});  // Resume
    });
    const start_result run = w.start(win);
    EXPECT_EQ(run.answer, 0) << run.log;
    ASSERT_EQ(w.handed.size(), 1u) << run.log;
    EXPECT_EQ(w.handed[0].input_device, o.input_device);
    EXPECT_EQ(w.handed[0].opened_by_key, o.opened_by_key);
    EXPECT_EQ(w.handed[0].core_kind, 1);  // mGBA
    EXPECT_TRUE(stored) << "the battery save was not stored before the pause";
    EXPECT_TRUE(save_holds_the_fixtures_bytes(w.save_path()));
  }
}

TEST(PauseBridgeRun, TheWindowChoiceNowIsWhatTheGamesWindowShows) {
  struct shape {
    const char *name;
    uint32_t window_scale;  // the settings'
    std::function<void(SDL_Window *)> change;
    int32_t choice_now;
  };
  const shape shapes[] = {
      {"exactly three times the picture, though the settings say 2", 2,
       [](SDL_Window *win) { SDL_SetWindowSize(win, 3 * 160, 3 * 144); }, 3},
      {"a window resized by hand", 2, [](SDL_Window *win) { SDL_SetWindowSize(win, 3 * 160 + 7, 3 * 144 - 5); }, -2},
      {"fullscreen", 0, nullptr, 0},
  };
  for (const shape &c : shapes) {
    SCOPED_TRACE(c.name);
    world w;
    ASSERT_TRUE(w.ok()) << w.why;
    w.options.frames = 30;
    w.settings->window_scale = c.window_scale;
    window win;
    ASSERT_TRUE(win.ok()) << SDL_GetError();
    int width = 0, height = 0;
    bool fullscreen = false;
    w.frames.at[pause_frame - 2] = [&](kestrin_session *) {
      if (c.change) c.change(win.sdl);
      SDL_SyncWindow(win.sdl);
    };
    w.frames.at[pause_frame] = [&](kestrin_session *) {
      SDL_GetWindowSizeInPixels(win.sdl, &width, &height);
      fullscreen = (SDL_GetWindowFlags(win.sdl) & SDL_WINDOW_FULLSCREEN) != 0;
      push_escape();
    };
    w.pauses.push_back([](kestrin_pause *, const kestrin_pause_callbacks &) { push_menu({5}); });
    const start_result run = w.start(win);
    EXPECT_EQ(run.answer, 0) << run.log;
    ASSERT_EQ(w.handed.size(), 1u) << run.log;
    EXPECT_EQ(fullscreen, c.window_scale == 0);
    EXPECT_EQ(w.handed[0].window_choice, c.choice_now) << width << "x" << height;
    EXPECT_EQ(w.handed[0].window_width, width);
    EXPECT_EQ(w.handed[0].window_height, height);
  }
}

// Vsync changed in the pause: the backend and the pacing follow from the frame after the resume, and the end's
// vsync line says who paced which part of the run (the pause opens at frame 10, so the change holds from 11).
TEST(PauseBridgeRun, VsyncChangedInThePauseHandsThePacingOverAfterTheResume) {
  struct Case {
    const char *before, *after;
    int32_t choice;  // the Vsync row's value after: 1 on, 2 off
    const char *from_here, *end;
  };
  const Case cases[] = {
      {"on", "off", 2, "kestrin: the host paces the frames at 59.7275 Hz from here",
       "the display paced from frame 0, the host from frame 11\n"},
      {"off", "on", 1, "kestrin: the display paces the frames from here",
       "the host paced from frame 0, the display from frame 11\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    world w;
    ASSERT_TRUE(w.ok()) << w.why;
    w.options.frames = 30;
    std::snprintf(w.settings->vsync, sizeof w.settings->vsync, "%s", c.before);
    window win;
    ASSERT_TRUE(win.ok()) << SDL_GetError();
    kestrin_session *session = nullptr;
    int32_t vsync_before = -1, backend_vsync_in_pause = -1, config_vsync_in_pause = -1;
    uint32_t refresh_hz = 0;
    w.frames.at[pause_frame] = [&](kestrin_session *s) {
      session = s;
      vsync_before = sdl_test::context(s->backend)->vsync;
      refresh_hz = s->refresh_hz;
      push_escape();
    };
    w.pauses.push_back([&](kestrin_pause *pause, const kestrin_pause_callbacks &) {
      // Display, Advanced, the Vsync row to the value, then back to the game.
      std::vector<int> actions = open_item(pause, 3);
      actions =
          menu_actions_to(pause, actions, 1, [](const kestrin_home &h) { return h.state == 2 && h.focus_row == 7; });
      actions.push_back(4);
      actions = menu_actions_to(pause, actions, 3, [&](const kestrin_home &h) { return h.display.vsync == c.choice; });
      push_menu(then_resume(pause, actions));
    });
    w.frames.at[pause_frame + 1] = [&](kestrin_session *s) {
      backend_vsync_in_pause = sdl_test::context(s->backend)->vsync;
      config_vsync_in_pause = s->sdl.vsync;
    };
    const start_result run = w.start(win);
    EXPECT_EQ(run.answer, 0) << run.log;
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(w.handed.size(), 1u) << run.log;
    const int32_t on_after = c.choice == 1 ? 1 : 0;
    EXPECT_EQ(vsync_before, 1 - on_after);
    EXPECT_EQ(backend_vsync_in_pause, on_after);
    EXPECT_EQ(config_vsync_in_pause, on_after);
    EXPECT_STREQ(w.settings->vsync, c.after);
    const std::string changed = "kestrin: vsync " + std::string(on_after ? "on" : "off") + " (setting " + c.after +
                                ", display " + std::to_string(refresh_hz) + " Hz)";
    EXPECT_TRUE(run.has_line(changed)) << run.log;
    EXPECT_TRUE(run.has_line(c.from_here)) << run.log;
    EXPECT_LT(run.log.find(changed + "\n"), run.log.find(std::string(c.from_here) + "\n")) << run.log;
    // The end's line: vsync as it was at the end, then each part of the run with its pacer.
    const size_t end = run.log.find("kestrin: vsync " + std::string(on_after ? "on" : "off") + ": renderer ");
    ASSERT_NE(end, std::string::npos) << run.log;
    const std::string line = run.log.substr(end, run.log.find('\n', end) + 1 - end);
    EXPECT_NE(line.find(std::string("; ") + c.end), std::string::npos) << line;
  }
}

// The synthetic game's inventory (B, A, storage) through the session's core.
std::vector<uint8_t> inventory_of(kestrin_session *s) {
  uint64_t size = 0;
  const uint8_t *wram = kestrin_core_memory(s->core, kestrin_core_region_wram, &size, nullptr);
  const uint8_t *inventory = wram + (synthetic_inventory - 0xC000);
  return {inventory, inventory + session_inventory.size()};
}

TEST(PauseBridgeRun, ItemHotkeysOffToUseMakeTheHotkeyKeysWorkFromTheNextFrame) {
  constexpr uint8_t boomerang = 0x06;
  constexpr uint32_t paused = 30;  // the game has set its inventory by then
  world w(game_kind::synthetic);
  ASSERT_TRUE(w.ok()) << w.why;
  w.options.frames = 70;
  w.settings->profile = 0;  // Faithful: the game at scale 4, where the menu has its pages
  w.settings->item_hotkeys[0] = 0;
  w.settings->hotkey_slots[0][0] = {1, boomerang, 0xFF, 0};
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  const SDL_Keycode slot_1 = SDL_GetKeyFromName(w.settings->hotkey_keys[0]);
  ASSERT_NE(slot_1, SDLK_UNKNOWN);
  const std::vector<uint8_t> start(session_inventory.begin(), session_inventory.end());
  std::vector<uint8_t> before_pause, after_pause;
  uint32_t hotkeys_at_resume = 9, hotkeys_after = 9;
  uint32_t bound_before = 1, bound_at_resume = 0;  // the backend's key of slot 1
  // Off: the key does nothing.
  w.frames.at[paused - 6] = [&](kestrin_session *) { push_key_press(slot_1); };
  w.frames.at[paused] = [&](kestrin_session *s) {
    before_pause = inventory_of(s);
    bound_before = sdl_test::context(s->backend)->hotkey_keys[0];
    push_escape();
  };
  w.pauses.push_back([&](kestrin_pause *pause, const kestrin_pause_callbacks &handed) {
    EXPECT_EQ(handed.item_hotkeys_may_change, 1);
    // Controls, its Hotkeys tab, the Item hotkeys row to Use, then back to the game.
    std::vector<int> actions = open_item(pause, 2);
    actions = menu_actions_to(pause, actions, 0, [](const kestrin_home &h) { return h.controls.cursor_row == -2; });
    actions = menu_actions_to(pause, actions, 3, [](const kestrin_home &h) { return h.controls.tab == 1; });
    actions = menu_actions_to(pause, actions, 1, [](const kestrin_home &h) { return h.controls.cursor_row == -1; });
    actions = menu_actions_to(pause, actions, 3, [](const kestrin_home &h) { return h.games[0].item_hotkeys == 1; });
    push_menu(then_resume(pause, actions));
  });
  w.frames.at[paused + 1] = [&](kestrin_session *s) {
    hotkeys_at_resume = s->hotkeys_mode;
    bound_at_resume = sdl_test::context(s->backend)->hotkey_keys[0];
    sdl_test::push_key(slot_1, true);  // works from this frame on
  };
  w.frames.at[paused + 3] = [&](kestrin_session *) { sdl_test::push_key(slot_1, false); };
  w.frames.at[paused + 20] = [&](kestrin_session *s) {
    after_pause = inventory_of(s);
    hotkeys_after = s->hotkeys_mode;
  };
  const start_result run = w.start(win);
  EXPECT_EQ(run.answer, 0) << run.log;
  ASSERT_EQ(w.handed.size(), 1u) << run.log;
  EXPECT_EQ(before_pause, start);
  EXPECT_EQ(w.settings->item_hotkeys[0], 1u);
  // The keys were bound again in the menu; the mode is taken at the next frame's begin.
  EXPECT_EQ(bound_before, 0u);
  EXPECT_EQ(bound_at_resume, static_cast<uint32_t>(slot_1));
  EXPECT_EQ(hotkeys_at_resume, 0u);
  EXPECT_EQ(hotkeys_after, 1u);
  ASSERT_EQ(after_pause.size(), start.size());
  EXPECT_EQ(after_pause[0], boomerang) << run.log;  // the boomerang went onto B
  EXPECT_TRUE(run.has_line("kestrin: item hotkeys use from frame " + std::to_string(paused + 1))) << run.log;
}

TEST(PauseBridgeRun, TheSameCheatBitsAnswerZeroAndLeaveNothingPending) {
  world w(game_kind::synthetic);
  ASSERT_TRUE(w.ok()) << w.why;
  w.options.frames = 30;
  w.settings->profile = 0;
  w.settings->cheats[0] = 1;  // No damage
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  int32_t same = -1, other = -1, same_again = -1;
  uint32_t pending_after = 9, cheats_after = 9;
  w.frames.at[pause_frame] = [&](kestrin_session *) { push_escape(); };
  w.pauses.push_back([&](kestrin_pause *pause, const kestrin_pause_callbacks &handed) {
    auto *s = static_cast<kestrin_session *>(handed.user);
    EXPECT_EQ(handed.cheats_may_change, 1);
    EXPECT_EQ(handed.cheat_bits, 1);
    same = handed.cheats_changed(handed.user, 1);
    EXPECT_EQ(s->pending_cheats.pending, 0u);
    other = handed.cheats_changed(handed.user, 3);
    EXPECT_EQ(s->pending_cheats.pending, 1u);
    same_again = handed.cheats_changed(handed.user, 1);
    // The Cheats page: Ammo on and off again, ending with the bits in force.
    std::vector<int> actions = open_item(pause, 5);
    actions = menu_actions_to(pause, actions, 1, [](const kestrin_home &h) { return h.focus_row == 1; });
    actions.push_back(4);
    actions.push_back(4);
    push_menu(then_resume(pause, actions));
  });
  w.frames.at[pause_frame + 1] = [&](kestrin_session *s) {
    pending_after = s->pending_cheats.pending;
    cheats_after = s->cheats;
  };
  const start_result run = w.start(win);
  EXPECT_EQ(run.answer, 0) << run.log;
  ASSERT_EQ(w.handed.size(), 1u) << run.log;
  EXPECT_EQ(same, 0);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(same_again, 0);
  EXPECT_EQ(pending_after, 0u);
  EXPECT_EQ(cheats_after, 1u);
  EXPECT_EQ(run.log.find("kestrin: cheats from frame "), std::string::npos) << run.log;
}

}  // namespace
}  // namespace kestrin::test::launcher_game
