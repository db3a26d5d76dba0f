// The pause bridge on a windowed session: the fixture world in the Enhanced view on mGBA, in SDL's offscreen
// window at a whole scale of 2 on the software renderer. Each operation of the pause menu's record is called
// directly on the running session between two frames (what the menu offers is set on the session's mirrors
// first), and the pause itself runs the real pause menu driven by pushed keys.
#include "session_windowed.h"

#include "support/failing_file_ops.h"

#include "launcher/home_games.h"
#include "launcher/pause.h"
#include "ui/ui_draw.h"
#include "platform/sdl_present.h"
#include "session/session_pause.h"
#include "view/view.h"
#include "view/view_hidden.h"
#include "view/view_text_box.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::test {
// Named, not anonymous: the folder's tests are compiled several to a unit.
namespace session_pause {

// The session's window, renderer and game texture as the pause takes them.
struct GameView {
  // The struct borrows these pointers: it has no destructor and releases nothing, so a GameView
  // can be made and dropped freely while the backend keeps the window, renderer and texture. Width
  // and height are the game texture's own size in pixels, without the window's scale.
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  int width = 0, height = 0;
  explicit GameView(kestrin_session *session) {
    kestrin_sdl_backend_pause_view(&session->backend, &window, &renderer, &texture, &width, &height);
  }
};

// The temporary GameView ends with this line, but the window it named lives on in the backend, so
// the returned pointer stays good.
SDL_Window *game_window(kestrin_session *session) { return GameView(session).window; }

// The record a pause opened by Escape hands the menu.
kestrin_pause_callbacks record_of(kestrin_session *session) {
  // The record starts zeroed and is filled from the session's state at the moment of the call.
  // Tests therefore ask for a new one to see a value that changed since, while the callbacks of an
  // older record still work, because they reach the session through record.user.
  kestrin_pause_callbacks record{};
  kestrin_session_pause_record(session, game_window(session), 1, &record);
  return record;
}

// The session offering every change the pause may make, each mirror holding the settings' value: what a start
// from the launcher sets for a profile with every feature.
void offer_everything(kestrin_session *session) {
  // Call this before changing a setting. The mirrors must hold the old values, since a mirror that
  // already equals the new setting leaves no difference to carry out.
  const kestrin_settings *settings = session->settings;
  session->cheats_may_change = 1;
  session->swim_hold_mirror = static_cast<int32_t>(settings->swim_hold);
  session->text_speed_mirror = static_cast<int32_t>(settings->text_speed);
  session->hotkeys_game = 0;
  session->hotkeys_mirror = static_cast<int32_t>(settings->item_hotkeys[0]);
  session->window_choice = 2;
  // The setting is text and the session keeps a number: "on" becomes 1, "off" becomes 2 and any
  // other text becomes 0.
  session->vsync_choice = std::string(settings->vsync) == "on" ? 1 : std::string(settings->vsync) == "off" ? 2 : 0;
  session->colour_correction_setting = settings->colour_correction;
}

// Changes asked but not to be carried out at the next frame: the test looks at them, then drops them.
void drop_pending(kestrin_session *session) {
  // Resetting the whole struct clears the pending flag and the value together, so the frames that
  // follow find nothing to take up.
  session->pending_cheats = {};
  session->pending_swim_hold = {};
  session->pending_text_speed = {};
  session->pending_hotkeys = {};
}

// Starts each run in the default fixture world and leaves the finished run to the test, which
// reads the lines the session wrote.
class SessionPauseTest : public WindowedWorldTest {
 protected:
  SessionPauseTest() : WindowedWorldTest(WorldStart{}) {}
  // A windowed run of 8 frames with `at` called at frame 4 on the session; several a test (SDL's hints are set
  // again for each).
  std::unique_ptr<SessionRun> run_with(const std::function<void(kestrin_session *)> &at,
                                       const std::function<void(SessionRun &)> &before = {}) {
    // The drivers are chosen before the windowed run is built and started. The optional `before`
    // comes after the options are set and ahead of the start, so it can change settings that the
    // session reads while starting.
    sdl_test::headless_drivers();
    // Assigning to the same frame's slot replaces the callback of an earlier call, so a test that
    // loops over cases runs just the current one. Callbacks often capture locals by reference,
    // which works because the run finishes before this function returns.
    script.at[4] = at;
    auto run = windowed(8);
    run->options.menu = &kestrin_home_games_menu;  // the launcher's operations on its menu
    if (before) before(*run);
    EXPECT_EQ(run->run(), 0) << run->err;
    return run;
  }
};

// The lines a settings change may write, one per change.
const std::vector<std::string> change_lines = {
    "kestrin: colour correction off",  "kestrin: scaling fill",
    "kestrin: status bar wide",        "kestrin: menus large",
    "kestrin: unvisited rooms hidden", "kestrin: text size large",
    "kestrin: screen margin small",    "kestrin: vsync on (setting on, display ",
};

// Whether a line is the change's line (the vsync line whatever the display's rate).
bool is_line(const std::string &line, const std::string &wanted) {
  // The last entry is a prefix, as the refresh rate is not known beforehand. It has 39 characters,
  // so a line must have more than 43: the prefix, at least one character of rate and the closing "
  // Hz)". A rate of 60 gives 45 and passes; an empty rate gives 43 and fails.
  if (wanted != change_lines.back()) return line == wanted;
  return line.rfind(wanted, 0) == 0 && line.size() > wanted.size() + 4 && line.substr(line.size() - 4) == " Hz)";
}

// The search by prefix may return longer lines that merely begin the same way, so each one is
// checked again with is_line before it counts.
size_t lines_of(const SessionRun &run, const std::string &wanted) {
  const std::vector<std::string> lines = run.lines_starting(wanted);
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const auto &l) { return is_line(l, wanted); }));
}

// Counts over the whole list, so a test can show that a change wrote its own line and none of the
// other settings' lines.
size_t change_lines_written(const SessionRun &run) {
  size_t count = 0;
  for (const std::string &line : change_lines) count += lines_of(run, line);
  return count;
}

// Each case runs in a session of its own, changes one setting and calls the record's
// settings_changed, as the menu would. The session must find out by itself what differs, because
// the callback is not told which setting moved.
TEST_F(SessionPauseTest, EachSettingTheMenuChangesIsAppliedWithItsLine) {
  struct Case {
    const char *name;
    std::function<void(kestrin_settings *)> change;
    const char *line;  // "" when the change writes none
    std::function<void(kestrin_session *)> check;
  };
  // The cases with a line take effect within the call, so their checks look at the view, the
  // backend or the core directly. Swim hold and text speed write no line and are left pending, so
  // their checks expect the mirror to be new while the value in force is still the old one.
  const std::vector<Case> cases = {
      {"colour correction", [](kestrin_settings *s) { s->colour_correction = 0; }, "kestrin: colour correction off",
       [](kestrin_session *session) {
         // The correction is held in three places, the value in force, the setting and the core's
         // own copy, and a change that missed one of them would leave them disagreeing.
         EXPECT_EQ(session->colour_correction, 0u);
         EXPECT_EQ(session->colour_correction_setting, 0u);
         EXPECT_EQ(session->core->colour_correction, 0);
       }},
      {"scaling", [](kestrin_settings *s) { s->fill = 1; }, "kestrin: scaling fill",
       [](kestrin_session *session) {
         EXPECT_EQ(session->sdl.fill, 1);
         EXPECT_EQ(sdl_test::context(session->backend)->fill_chosen, 1);
       }},
      {"status bar", [](kestrin_settings *s) { s->hud = 2; }, "kestrin: status bar wide",
       [](kestrin_session *session) { EXPECT_EQ(kestrin_enhanced_view_hud(session->view), 2u); }},
      {"menus", [](kestrin_settings *s) { s->large_menus = 1; }, "kestrin: menus large",
       [](kestrin_session *session) {
         EXPECT_EQ(session->large_menus, 1u);
         EXPECT_EQ(session->view->large_menus, 1u);
       }},
      {"unvisited rooms", [](kestrin_settings *s) { s->unvisited_hidden = 1; }, "kestrin: unvisited rooms hidden",
       [](kestrin_session *session) { EXPECT_EQ(kestrin_enhanced_view_unvisited_hidden(session->view), 1); }},
      {"text size", [](kestrin_settings *s) { s->text_size = 1; }, "kestrin: text size large",
       [](kestrin_session *session) { EXPECT_EQ(kestrin_enhanced_view_text_size(session->view), 1u); }},
      {"screen margin", [](kestrin_settings *s) { s->screen_margin = 2; }, "kestrin: screen margin small",
       [](kestrin_session *session) {
         EXPECT_EQ(session->sdl.screen_margin, 2);
         EXPECT_EQ(sdl_test::context(session->backend)->touch.safe_area.margin, 2);
       }},
      {"vsync", [](kestrin_settings *s) { std::snprintf(s->vsync, sizeof s->vsync, "on"); },
       "kestrin: vsync on (setting on, display ",
       [](kestrin_session *session) {
         EXPECT_EQ(session->vsync_choice, 1);
         EXPECT_EQ(session->sdl.vsync, 1);
         EXPECT_EQ(sdl_test::context(session->backend)->vsync, 1);
         // Cleared by hand so that the remaining frames of this run start with no change of pacing
         // waiting to be announced.
         session->display_pacing_changed = 0;
       }},
      {"swim hold", [](kestrin_settings *s) { s->swim_hold = 1; }, "",
       [](kestrin_session *session) {
         EXPECT_EQ(session->swim_hold_mirror, 1);
         EXPECT_EQ(session->pending_swim_hold.pending, 1u);
         EXPECT_EQ(session->pending_swim_hold.value, 1u);
         EXPECT_EQ(session->swim_hold, 0u);  // the game takes it at its next frame
       }},
      {"text speed", [](kestrin_settings *s) { s->text_speed = 1; }, "",
       [](kestrin_session *session) {
         EXPECT_EQ(session->text_speed_mirror, 1);
         EXPECT_EQ(session->pending_text_speed.pending, 1u);
         EXPECT_EQ(session->pending_text_speed.value, 1u);
         EXPECT_EQ(session->text_instant, 0u);
       }},
      {"nothing", [](kestrin_settings *) {}, "",
       [](kestrin_session *session) {
         // The flags are unsigned, so a sum of zero proves that each of the three is zero.
         EXPECT_EQ(session->pending_swim_hold.pending + session->pending_text_speed.pending +
                       session->pending_hotkeys.pending,
                   0u);
         EXPECT_EQ(session->display_pacing_changed, 0u);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_with([&c](kestrin_session *session) {
      offer_everything(session);
      // The change comes after offer_everything and before the callback. For swim hold the mirror
      // is 0, the setting becomes 1, and the callback then sees the difference and leaves 1
      // pending.
      c.change(session->settings);
      const kestrin_pause_callbacks record = record_of(session);
      // The callback answers with the screen margin after the change, so the screen margin case
      // must get 2 back from this very call, not the margin from before it.
      EXPECT_EQ(record.settings_changed(record.user), session->sdl.screen_margin) << "the margin in force";
      c.check(session);
      // The run still has frames to go after frame 4. Without this they would carry out the
      // pending change in the middle of a test that looks at the request alone.
      drop_pending(session);
    });
    const std::string line = c.line;
    // First the total is checked, then the line itself. Together they rule out a wrong line, a
    // line written twice and an extra line from a setting that did not change.
    EXPECT_EQ(change_lines_written(*run), line.empty() ? 0u : 1u) << run->err;
    if (!line.empty()) {
      EXPECT_EQ(lines_of(*run, line), 1u) << run->err;
    }
  }
}

TEST_F(SessionPauseTest, VsyncOffHandsThePacingToTheHostOnce) {
  uint32_t hz = 0;
  int vsync_in_backend = -1;
  std::vector<int> paces;
  auto run = run_with(
      [&](kestrin_session *session) {
        offer_everything(session);
        // Vsync must be on at the start, which the `before` function below arranges, or turning it
        // off would change nothing. A failed ASSERT leaves just this callback; the outer variables
        // then keep their starting values and the checks after the run fail too.
        ASSERT_EQ(session->sdl.vsync, 1);
        hz = session->refresh_hz;
        // The question is asked once before the change and twice after it, because the answer is a
        // one-time notice and asking uses it up.
        paces.push_back(kestrin_session_display_paces_now(session));
        std::snprintf(session->settings->vsync, sizeof session->settings->vsync, "off");
        const kestrin_pause_callbacks record = record_of(session);
        record.settings_changed(record.user);
        vsync_in_backend = sdl_test::context(session->backend)->vsync;
        EXPECT_EQ(session->vsync_choice, 2);
        paces.push_back(kestrin_session_display_paces_now(session));
        paces.push_back(kestrin_session_display_paces_now(session));
      },
      [](SessionRun &r) { std::snprintf(r.settings->vsync, sizeof r.settings->vsync, "on"); });
  EXPECT_EQ(vsync_in_backend, 0);
  // -1 means no change to report and 0 means that the host paces from now on. The second -1 shows
  // that the notice is given once, so the host is not told to switch again on a later frame.
  EXPECT_EQ(paces, (std::vector<int>{-1, 0, -1}));
  EXPECT_TRUE(run->has_line("kestrin: vsync off (setting off, display " + std::to_string(hz) + " Hz)")) << run->err;
  EXPECT_EQ(run->lines_starting("kestrin: the host paces the frames at 59.7275 Hz from here").size(), 1u) << run->err;
  EXPECT_TRUE(run->lines_starting("kestrin: the display paces the frames from here").empty()) << run->err;
}

TEST_F(SessionPauseTest, ItemHotkeysTurnedOnBindTheirKeysAtOnceAndWaitForTheNextFrame) {
  auto run = run_with([](kestrin_session *session) {
    offer_everything(session);
    const kestrin_sdl_context *c = sdl_test::context(session->backend);
    // Slot 0 must start without a name and without a key, otherwise the checks below could pass on
    // bindings that were there already.
    ASSERT_EQ(session->sdl.hotkey_key_names[0], nullptr);
    ASSERT_EQ(c->hotkey_keys[0], 0u);
    kestrin_settings *settings = session->settings;
    settings->item_hotkeys[0] = 1;
    const kestrin_pause_callbacks record = record_of(session);
    record.settings_changed(record.user);
    EXPECT_EQ(session->hotkeys_mirror, 1);
    EXPECT_EQ(session->pending_hotkeys.pending, 1u);
    EXPECT_EQ(session->pending_hotkeys.value, 1u);
    EXPECT_EQ(session->hotkeys_mode, 0u);  // the hotkeys session follows at the next frame
    for (int i = 0; i < 4; ++i) {
      // These comparisons are between addresses, not texts: the backend's options point into the
      // settings' own arrays. The settings must therefore stay in place for as long as the names
      // are set.
      EXPECT_EQ(session->sdl.hotkey_key_names[i], settings->hotkey_keys[i]);
      EXPECT_EQ(session->sdl.hotkey_pad_names[i], settings->hotkey_pads[i]);
      EXPECT_NE(c->hotkey_keys[i], 0u) << "slot " << i << " bound again at once";
    }
    EXPECT_EQ(session->sdl.bind_b_key_name, settings->bind_b_key);
    EXPECT_EQ(session->sdl.bind_a_key_name, settings->bind_a_key);
    // Off again: the names cleared and the keys unbound.
    settings->item_hotkeys[0] = 0;
    // The same record serves for the second change, since the callback reads the settings anew at
    // each call. The pending request is replaced by one with the value 0, and the keys are
    // released within the call.
    record.settings_changed(record.user);
    EXPECT_EQ(session->pending_hotkeys.value, 0u);
    EXPECT_EQ(session->sdl.hotkey_key_names[0], nullptr);
    EXPECT_EQ(session->sdl.bind_b_key_name, nullptr);
    EXPECT_EQ(c->hotkey_keys[0], 0u);
    drop_pending(session);
  });
  EXPECT_EQ(change_lines_written(*run), 0u) << run->err;
}

TEST_F(SessionPauseTest, CheatsWaitOnlyWhenTheyDifferAndOnlyWhenOffered) {
  run_with([](kestrin_session *session) {
    offer_everything(session);
    // Cheats 1 stands for the bits in force. Every request below is compared with this value, not
    // with the request that is waiting.
    session->cheats = 1;
    const kestrin_pause_callbacks record = record_of(session);
    EXPECT_EQ(record.cheats_changed(record.user, 1), 0) << "the bits in force";
    EXPECT_EQ(session->pending_cheats.pending, 0u);
    // 5 differs from the 1 in force, so it waits and the answer is 1. Asking for 1 again later
    // matches the bits in force, which withdraws the waiting request instead of queueing a second
    // one.
    EXPECT_EQ(record.cheats_changed(record.user, 5), 1);
    EXPECT_EQ(session->pending_cheats.pending, 1u);
    EXPECT_EQ(session->pending_cheats.value, 5u);
    EXPECT_EQ(record_of(session).cheat_bits, 5) << "the menu opens again on the bits waiting";
    EXPECT_EQ(record.cheats_changed(record.user, 1), 0) << "back to the bits in force";
    EXPECT_EQ(session->pending_cheats.pending, 0u);
    session->cheats_may_change = 0;
    EXPECT_EQ(record.cheats_changed(record.user, 4), 0) << "not offered";
    EXPECT_EQ(session->pending_cheats.pending, 0u);
    // The value is still the 1 of the last accepted call and not the refused 4, so a request that
    // is not offered leaves the pending struct untouched.
    EXPECT_EQ(session->pending_cheats.value, 1u);
    session->cheats = 0;
    drop_pending(session);
  });
}

TEST_F(SessionPauseTest, AWindowChoiceIsIgnoredWhenNotOffered) {
  int width = 0, height = 0, after_width = 0, after_height = 0;
  auto run = run_with([&](kestrin_session *session) {
    SDL_Window *window = game_window(session);
    SDL_GetWindowSizeInPixels(window, &width, &height);
    // -1 marks the window choice as not offered. The record passes it on to the menu, and
    // window_chosen must then change neither the choice, nor the value to be recorded, nor the
    // window itself.
    session->window_choice = -1;
    const kestrin_pause_callbacks record = record_of(session);
    EXPECT_EQ(record.window_choice, -1);
    EXPECT_EQ(record.windows_refused, 0);
    record.window_chosen(record.user, 3);
    EXPECT_EQ(session->window_choice, -1);
    EXPECT_EQ(session->window_to_record, -1);
    SDL_GetWindowSizeInPixels(window, &after_width, &after_height);
  });
  EXPECT_EQ(after_width, width);
  EXPECT_EQ(after_height, height);
  EXPECT_TRUE(run->lines_starting("kestrin: window: ").empty()) << run->err;
}

TEST_F(SessionPauseTest, AChosenWindowIsAppliedAtOnceAndWaitsForTheRoute) {
  int width = 0, height = 0, shown = -1;
  auto run = run_with([&](kestrin_session *session) {
    offer_everything(session);
    const kestrin_pause_callbacks record = record_of(session);
    record.window_chosen(record.user, 3);
    EXPECT_EQ(session->window_choice, 3);
    EXPECT_EQ(session->window_to_record, 3);
    SDL_Window *window = game_window(session);
    // A window system may carry out a resize later than the call that asks for it. Waiting here
    // makes sure the size read next is the new one.
    SDL_SyncWindow(window);
    SDL_GetWindowSizeInPixels(window, &width, &height);
    // A new record works out the choice from the window's real size: 768 x 432 is 3 times 256 x
    // 144 in both directions, so it reports 3.
    shown = record_of(session).window_choice;
  });
  EXPECT_EQ(width, 768) << "three times the 256 x 144 view";
  EXPECT_EQ(height, 432);
  EXPECT_EQ(shown, 3);
  EXPECT_TRUE(run->has_line("kestrin: window: scale 3")) << run->err;
}

TEST_F(SessionPauseTest, TheRecordTellsWhatOpenedTheMenuAndWhatTheGameOffers) {
  struct Source {
    int32_t source, device, by_key;
  };
  run_with([](kestrin_session *session) {
    offer_everything(session);
    // A mirror of -1 means that the game does not offer the setting, which the record turns into
    // text_speed_may_change 0 further down.
    session->text_speed_mirror = -1;
    SDL_Window *window = game_window(session);
    // Sources 1 and 2 keep their number as the input device, 3 becomes device 0, and all three
    // count as opened by a key. Source 0 has no device, given as -1, and does not count as a key.
    for (const Source s : {Source{1, 1, 1}, Source{2, 2, 1}, Source{3, 0, 1}, Source{0, -1, 0}}) {
      SCOPED_TRACE(s.source);
      kestrin_pause_callbacks record{};
      kestrin_session_pause_record(session, window, s.source, &record);
      EXPECT_EQ(record.input_device, s.device);
      EXPECT_EQ(record.opened_by_key, s.by_key);
    }
    const kestrin_pause_callbacks record = record_of(session);
    EXPECT_EQ(record.user, session);
    EXPECT_EQ(record.core_kind, 1);
    EXPECT_EQ(record.cheats_may_change, 1);
    EXPECT_EQ(record.swim_hold_may_change, 1);
    EXPECT_EQ(record.item_hotkeys_may_change, 1);
    EXPECT_EQ(record.text_speed_may_change, 0);
    // The window at exactly twice the 256 x 144 view: choice 2 is what it shows; choice 3 is not, but twice is.
    EXPECT_EQ(record.window_width, 512);
    EXPECT_EQ(record.window_height, 288);
    EXPECT_EQ(record.window_choice, 2);
    session->window_choice = 3;
    // The size on screen wins over the stored choice: 512 / 256 and 288 / 144 are both 2, so the
    // record says 2 although the session holds 3.
    EXPECT_EQ(record_of(session).window_choice, 2);
    session->window_choice = 0;
    EXPECT_EQ(record_of(session).window_choice, 2) << "windowed at twice the view";
    // 600 / 256 is about 2.34 and 300 / 144 about 2.08. Neither is whole, so no scale fits and the
    // record answers -2, which differs from the -1 of a choice not offered.
    SDL_SetWindowSize(window, 600, 300);
    SDL_SyncWindow(window);
    EXPECT_EQ(record_of(session).window_choice, -2) << "resized by hand to no multiple";
    SDL_SetWindowSize(window, 512, 288);
    SDL_SyncWindow(window);
    int32_t width = 0, height = 0;
    record.game_size(record.user, &width, &height);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 144);
  });
}

TEST_F(SessionPauseTest, TheStateTimeIsTheSavestatesMinuteOrNothing) {
  std::string missing = "x", folder = "x", stamped, expected;
  // Handed over below with a size of 0, where not even a terminating zero may be written, so the
  // text must come back as it was.
  char untouched[4] = "abc";
  run_with([&](kestrin_session *session) {
    const kestrin_pause_callbacks record = record_of(session);
    char text[32] = "x";
    // The buffer starts as "x", so an empty result proves that the callback cleared it and did not
    // just return early.
    record.state_time(record.user, text, sizeof text);
    missing = text;
    ASSERT_EQ(::mkdir(session->state_path, 0700), 0);  // a folder in the savestate's place is no savestate
    record.state_time(record.user, text, sizeof text);
    folder = text;
    // The folder has to go before the file can be created under the same path.
    ASSERT_EQ(::rmdir(session->state_path), 0);
    FILE *file = std::fopen(session->state_path, "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // A fixed past time, so that an answer taken from the clock would not pass for the file's
    // time. It is 1700001020, which is 22:30 in UTC; the expected text is made with the local
    // zone, as the menu shows local time.
    const time_t when = 1700000000 + 17 * 60;
    const timeval times[2] = {{when, 0}, {when, 0}};
    // Set after the file is closed, so that nothing written on closing can move the time again.
    // The file stays empty, because its time is all this test needs.
    ASSERT_EQ(utimes(session->state_path, times), 0);
    record.state_time(record.user, text, sizeof text);
    stamped = text;
    tm local{};
    char wanted[8] = "";
    localtime_r(&when, &local);
    std::strftime(wanted, sizeof wanted, "%H:%M", &local);
    expected = wanted;
    record.state_time(record.user, untouched, 0);
  });
  EXPECT_EQ(missing, "");
  EXPECT_EQ(folder, "");
  EXPECT_EQ(stamped, expected);
  EXPECT_EQ(stamped.size(), 5u);
  EXPECT_STREQ(untouched, "abc");
}

// The menu's save waits for its write: on success the file's time is there at once and the line is written;
// a write that fails answers 0 with the sentence the menu shows, which names the system's reason, and the earlier
// savestate stays.
TEST_F(SessionPauseTest, TheMenusSaveIsOnTheDiskWhenItAnswers) {
  struct said {
    int32_t saved;
    std::string message, time;
  };
  std::vector<said> saves;
  std::string state_path;
  const auto run = run_with([&](kestrin_session *session) {
    const kestrin_pause_callbacks record = record_of(session);
    state_path = session->state_path;
    // The file operations are replaced for the process and not for one session, as the call takes
    // no session. They have to be put back before the callback ends, or later tests would save
    // through them.
    kestrin_session_seam_state_file_ops(&failing_file_ops);
    // The successful save goes first, so that an earlier savestate exists when the second one
    // fails at the rename.
    for (const file_step fails : {file_step::none, file_step::rename}) {
      failing_step = fails;
      failing_error = EACCES;
      // The old text shows whether save writes the buffer on success too: the first pass must
      // leave it empty, not "stale".
      char message[256] = "stale";
      const int32_t saved = record.save(record.user, message, sizeof message);
      char time[32] = "x";
      record.state_time(record.user, time, sizeof time);
      saves.push_back({saved, message, time});
    }
    failing_step = file_step::none;
    failing_error = 0;
    kestrin_session_seam_state_file_ops(nullptr);
  });
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].saved, 1);
  EXPECT_EQ(saves[0].message, "");
  EXPECT_EQ(saves[0].time.size(), 5u) << "the savestate's time right after the save";
  EXPECT_EQ(saves[1].saved, 0);
  EXPECT_EQ(saves[1].message, std::string("The savestate could not be written: ") + std::strerror(EACCES));
  EXPECT_EQ(saves[1].time, saves[0].time) << "the earlier savestate stays";
  EXPECT_EQ(run->lines_starting("kestrin: state saved to ").size(), 1u) << run->err;
  EXPECT_EQ(run->lines_starting("kestrin: cannot write ").size(), 1u) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: cannot write " + state_path + ": " + std::strerror(EACCES))) << run->err;
}

// The real pause menu on the session's window and renderer: pushed keys end it, and the answers follow.
struct MenuOnSession {
  // The menu draws through `draw`, so `draw` is created first and destroyed last. Both stay null
  // if creation fails, and the test checks `pause` before using it.
  kestrin_ui_draw *draw = nullptr;
  kestrin_pause *pause = nullptr;
  explicit MenuOnSession(kestrin_session *session) {
    draw = kestrin_ui_draw_create(GameView(session).renderer);
    if (draw != nullptr) pause = kestrin_pause_create(draw, nullptr, 0, 1, 0, 0, nullptr);
    session->pause = pause;
  }
  // session->pause still holds the pointer at this point, so the test sets it to null before the
  // menu goes out of scope.
  ~MenuOnSession() {
    kestrin_pause_destroy(pause);
    kestrin_ui_draw_destroy(draw);
  }
  // A copy would destroy the same menu and drawing state a second time.
  MenuOnSession(const MenuOnSession &) = delete;
  MenuOnSession &operator=(const MenuOnSession &) = delete;
};

// Each key goes down and up again before the next one, so the menu sees separate presses and not
// keys held together.
void push_keys(std::initializer_list<SDL_Keycode> keys) {
  for (SDL_Keycode key : keys) {
    sdl_test::push_key(key, true);
    sdl_test::push_key(key, false);
  }
}

TEST_F(SessionPauseTest, ThePauseAnswersResumeQuitRestartAndTheClosedWindow) {
  struct Road {
    const char *name;
    std::vector<SDL_Keycode> keys;  // then the window closed, which ends a menu still open
    bool restart;
    int answer;
    bool closed, held;
  };
  for (const Road &r : {Road{"resume", {SDLK_RETURN}, false, 0, false, false},
                        Road{"Escape resumes", {SDLK_ESCAPE}, false, 0, false, false},
                        Road{"resume with a restart asked", {SDLK_RETURN}, true, 1, false, true},
                        Road{"quit to the launcher", {SDLK_UP, SDLK_RETURN}, false, 1, false, true},
                        Road{"the window closed", {}, false, 1, true, true}}) {
    SCOPED_TRACE(r.name);
    int answer = -1;
    int closed = -1;
    bool held = false, prepared = false;
    auto run = run_with([&](kestrin_session *session) {
      MenuOnSession menu(session);
      ASSERT_NE(menu.pause, nullptr);
      // Called after the menu is attached, because the start prepares whatever menu session->pause
      // names.
      kestrin_session_started(session);
      prepared = menu.pause->prepared_width > 0;
      session->restart_asked = r.restart ? 1 : 0;
      for (SDL_Keycode key : r.keys) push_keys({key});
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
      // This call blocks until the menu ends, so all its input is queued beforehand. The quit
      // event comes last: a key that ends the menu leaves it unread, and with no keys it ends the
      // menu itself, which keeps the test from waiting forever.
      answer = kestrin_session_pause(session);
      // Removes the quit event that a key-driven case left behind. Otherwise the next frames would
      // read it and take the window as closed.
      SDL_FlushEvent(SDL_EVENT_QUIT);
      closed = kestrin_sdl_backend_window_closed(&session->backend);
      held = sdl_test::context(session->backend)->held != 0;
      session->pause = nullptr;
      session->restart_asked = 0;
      // The run goes on to its frame limit: the test ends the hold the host loop would have ended with the run.
      kestrin_sdl_backend_hold(&session->backend, 0);
    });
    EXPECT_TRUE(prepared) << "the start prepares the menu for the game's renderer";
    EXPECT_EQ(answer, r.answer);
    EXPECT_EQ(closed, r.closed ? 1 : 0);
    EXPECT_EQ(held, r.held) << "the hold is released on resume only";
  }
}

class SessionPauseTextTest : public WindowedWorldTest {
 protected:
  SessionPauseTextTest() : WindowedWorldTest(world_host_text_box()) {}
};

// The game texture, read back whole at its own size.
std::vector<uint32_t> game_texture_pixels(kestrin_session *session) {
  // The texture is drawn unscaled into the renderer's output and read back from there. A null
  // renderer or an output smaller than the texture gives an empty vector, which cannot equal a
  // real picture.
  const GameView view(session);
  const int width = view.width, height = view.height;
  SDL_Renderer *renderer = view.renderer;
  if (renderer == nullptr) return {};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
  // Logical presentation would scale and shift the drawing. With it off, one texture pixel lands
  // on one output pixel from the top left corner; the old mode is put back after the read.
  SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_RenderClear(renderer);
  const SDL_FRect target{0, 0, static_cast<float>(width), static_cast<float>(height)};
  SDL_RenderTexture(renderer, view.texture, nullptr, &target);
  int ow = 0, oh = 0;
  const std::vector<uint32_t> out = sdl_test::read_output(renderer, &ow, &oh);
  SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
  std::vector<uint32_t> picture;
  if (ow < width || oh < height) return picture;
  // The output can be wider than the texture, so rows are stepped by the output's width and cut to
  // the texture's. With an output 512 wide and a texture 256 wide, row 1 starts at 512 and ends
  // before 768.
  for (int y = 0; y < height; ++y) picture.insert(picture.end(), out.begin() + y * ow, out.begin() + y * ow + width);
  return picture;
}

// A text shows from frame 40; at frame 55, while its host box is in the world, the menu's text size goes from
// normal to large (the box handed to the presenter to enlarge), then to very large: the box is drawn again at
// twice its size into the paused picture, which the game texture then holds.
TEST_F(SessionPauseTextTest, TheTextSizeChangedOverATextBoxRedrawsThePausedPicture) {
  script.at[40] = [](kestrin_session *session) { session_poke(session, world_text_delay, 1); };
  // Each variable starts with a value its check would reject, 1 where 0 is expected and 0 where
  // 208 is, so the test fails if the callback at frame 55 does not run.
  uint32_t box_before = 1, box_large = 0;
  bool changed = false, uploaded = false;
  script.at[55] = [&](kestrin_session *session) {
    offer_everything(session);
    const kestrin_sdl_context *c = sdl_test::context(session->backend);
    const uint32_t width = kestrin_enhanced_view_width(session->view);
    const uint32_t height = kestrin_enhanced_view_height(session->view);
    const uint32_t *surface = kestrin_enhanced_view_surface(session->view);
    const kestrin_pause_callbacks record = record_of(session);
    box_before = c->last_frame.text_box.width;
    session->settings->text_size = 1;
    record.settings_changed(record.user);
    EXPECT_EQ(kestrin_enhanced_view_text_size(session->view), 1u);
    box_large = c->last_frame.text_box.width;
    // A copy is needed because the redraw goes into the same surface; comparing through the
    // pointer alone would compare the new picture with itself.
    const std::vector<uint32_t> before(surface, surface + width * height);
    session->settings->text_size = 2;
    record.settings_changed(record.user);
    changed = !std::equal(before.begin(), before.end(), surface);
    std::vector<uint32_t> shown(surface, surface + width * height);
    // The top byte is dropped so that the comparison with the texture read back is about colour
    // alone.
    for (uint32_t &pixel : shown) pixel &= 0xFFFFFF;
    uploaded = game_texture_pixels(session) == shown;
  };
  auto run = windowed(60);
  run->options.menu = &kestrin_home_games_menu;  // the launcher's operations on its menu
  run->options.view = 3;
  run->options.screen_width = 1920;
  run->options.screen_height = 1080;
  run->options.text_box = 2;
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(box_before, 0u) << "no box enlarged at the normal size";
  EXPECT_EQ(box_large, 208u) << "the wide box handed to the presenter at once";
  EXPECT_TRUE(changed) << "the box drawn again at twice its size";
  EXPECT_TRUE(uploaded) << "the paused picture in the game texture";
  EXPECT_TRUE(run->has_line("kestrin: text size large")) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: text size very large")) << run->err;
}

}  // namespace session_pause
}  // namespace kestrin::test
