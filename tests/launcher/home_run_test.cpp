// The launcher's loop in process on SDL's offscreen driver, driven from its own turns with a games host that counts
// its calls: the window's size, quits while a file dialog is open, key repeats, the mods read on entering their page,
// the game starts and what follows them, idling and pacing, the update check's wake-up, every page by every input,
// and an update check that has no network.
#include "launcher/home_run.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "home_run_kit.h"
#include "home_run_pages.h"
#include "launcher/file_dialog.h"
#include "launcher/update_check.h"
#include "support/temp_dir.h"
#include "pages/cartridge.h"

namespace kestrin::test::home_run {
namespace {

// The lines of a text that match the pattern.
std::vector<std::string> lines_matching(const std::string &text, const std::string &pattern) {
  // Each line is tested by itself, so a ^ or $ in the pattern binds to that line and not to the
  // whole text.
  std::vector<std::string> found;
  const std::regex re(pattern);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts: in "a\nb" the second search finds nothing, end
    // becomes 3, the line is "b", and start moves to 4, which ends the loop. An empty text gives
    // no lines.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (std::regex_search(line, re)) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// Keeps the file dialog's test replacement and the update check's state from leaking into the next test.
struct seams_reset {
  // Resets on the way in as well as on the way out, so a test does not depend on what ran before
  // it. The tests declare it ahead of the host and the driver, so its destructor runs after both
  // are gone.
  seams_reset() { kestrin_update_check_test_reset(); }
  ~seams_reset() {
    kestrin_dialog_test_show(nullptr);
    kestrin_update_check_test_reset();
  }
};

// Each case is a separate launcher run that opens with the given size. The window is measured from
// inside the run, and the size the driver holds afterwards is compared with it.
TEST(HomeRun, TheWindowOpensAtASizeThatFitsAndWritesItBack) {
  struct size_case {
    const char *name;
    int32_t width, height;
    // Where this is false the whole size is replaced, not just the side that is short: 959x720
    // misses the 960 minimum by one pixel and becomes 1280x720, not 960x720.
    bool desktop;  // cut to the desktop; else 1280x720
  };
  const size_case cases[] = {
      {"too small", 900, 500, false},
      {"too narrow", 959, 720, false},
      {"larger than the desktop", 20000, 20000, true},
  };
  for (const size_case &c : cases) {
    SCOPED_TRACE(c.name);
    counting_host host;
    loop_driver driver;
    int desktop_w = 0, desktop_h = 0, window_w = 0, window_h = 0, min_w = 0, min_h = 0;
    const int result = driver.run(&host.table,
                                  {check([&](kestrin_home_loop *loop) {
                                    // The desktop is measured rather than assumed, because its
                                    // size belongs to the video driver the test runs on.
                                    const SDL_DisplayMode *mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
                                    // A fatal assertion leaves only this lambda. The sizes then
                                    // stay 0 and the expectations after the run still execute.
                                    ASSERT_NE(mode, nullptr);
                                    desktop_w = mode->w;
                                    desktop_h = mode->h;
                                    SDL_GetWindowSize(loop->window, &window_w, &window_h);
                                    SDL_GetWindowMinimumSize(loop->window, &min_w, &min_h);
                                  })},
                                  c.width, c.height);
    EXPECT_EQ(result, 0);
    const int want_w = c.desktop ? desktop_w : 1280, want_h = c.desktop ? desktop_h : 720;
    EXPECT_EQ(window_w, want_w);
    EXPECT_EQ(window_h, want_h);
    EXPECT_EQ(min_w, 960);
    EXPECT_EQ(min_h, 540);
    EXPECT_EQ(driver.width(), want_w);
    EXPECT_EQ(driver.height(), want_h);
    // Opening alone reads the host's files once; no page is entered in this run.
    EXPECT_EQ(host.refresh, 1);
  }
}

// The null host goes through a start from the home menu and a key on a page. Reaching the end of
// the script with result 0 shows that neither needed a host table.
TEST(HomeRun, WithoutAHostEveryHostOperationIsSkipped) {
  loop_driver driver;
  const int result = driver.run(nullptr, {check([](kestrin_home_loop *) { press_key(SDLK_RETURN); }),
                                          check([](kestrin_home_loop *loop) {
                                            EXPECT_EQ(loop->home.state, 0);
                                            // Sets the state directly instead of walking the menu,
                                            // so the next key is handled in state 4 with no host
                                            // behind it.
                                            loop->home.state = 4;
                                            press_key(SDLK_DOWN);
                                          }),
                                          check([](kestrin_home_loop *loop) { EXPECT_EQ(loop->home.state, 4); })});
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(driver.finished());
}

// The dialog that answers when the test says: the callback and its user are kept until then.
struct held_dialog {
  // Both are filled by show() and used by answer_soon(), so an answer may be asked for only after
  // a dialog has been opened.
  SDL_DialogFileCallback callback = nullptr;
  void *user = nullptr;
  // A single shared instance, because show() is passed as a plain function pointer and the timer
  // callback captures nothing; neither has another way to reach the held values.
  static held_dialog &instance() {
    static held_dialog d;
    return d;
  }
  static void show(SDL_DialogFileCallback callback, void *user, SDL_PropertiesID) {
    instance().callback = callback;
    instance().user = user;
  }
  // Answers from SDL's timer thread after 30 ms, as a dialog answers from its own thread.
  static void answer_soon() {
    // The timer fires once, since its callback returns 0, which tells SDL not to schedule it
    // again.
    SDL_AddTimer(
        30,
        [](void *, SDL_TimerID, Uint32) -> Uint32 {
          // The list ends with a null pointer, as SDL's dialog callbacks expect. The array lives
          // only for the duration of this callback, so the list itself must be read before the
          // call returns.
          const char *files[] = {"/fixtures/late.gbc", nullptr};
          instance().callback(instance().user, files, 0);
          // Wakes the loop after the answer has been handed over. When the filter has dropped the
          // answer's own event, the loop still needs a reason to turn and look in the slot.
          loop_driver::wake();
          return 0;
        },
        nullptr);
  }
};

// A filter that turns away the dialog's answer event, so that its answer waits in the slot.
bool refuse_user_events(void *, SDL_Event *event) {
  // SDL_EVENT_USER is 0x8000, so types from 0x8000 up to 0xEFFF are dropped. Keys, quits and other
  // system events lie below that range, and types from 0xF000 up still get through.
  return event->type < SDL_EVENT_USER || event->type >= SDL_EVENT_USER + 0x7000;
}

TEST(HomeRun, AQuitWhileAFileDialogIsOpenEndsTheLauncherOnlyAfterItsAnswer) {
  // The answer can reach the loop as an event or, when that event is refused, through the slot.
  // Both roads must deliver the file to the host and then honour the quit that was put off.
  for (const bool through_the_slot : {false, true}) {
    SCOPED_TRACE(through_the_slot ? "the answer in the slot" : "the answer's event");
    seams_reset reset;
    counting_host host;
    kestrin_dialog_test_show(held_dialog::show);
    // Choosing goes through the real file dialog code, whose show function has been replaced
    // above, so the pending answer is a genuine one. The host's own count of the call is checked
    // separately.
    host.on_choose = [](counting_host &, int32_t kind) { kestrin_choose_file(nullptr, kind, "", 0); };
    loop_driver driver;
    int32_t focus = -1;
    const int result = driver.run(
        &host.table,
        {// The Cartridge page, its ROM row: choose a ROM.
         check([](kestrin_home_loop *loop) {
           loop->home.state = 1;
           loop->home.focus_row = kestrin_cartridge_row_rom;
           press_key(SDLK_RETURN);
         }),
         check([&](kestrin_home_loop *loop) {
           ASSERT_EQ(host.choose[0], 1);
           ASSERT_EQ(loop->dialog_pending, 1);
           // The focus is noted while the dialog is pending, to be compared after the keys below
           // have been handled.
           focus = loop->home.focus_row;
           // The quit is queued ahead of the keys and the click, so they arrive when the launcher
           // has already been asked to end but must still wait for the dialog.
           SDL_Event quit{};
           quit.type = SDL_EVENT_QUIT;
           SDL_PushEvent(&quit);
           press_key(SDLK_DOWN);
           press_key(SDLK_ESCAPE);
           push_click({5.0f, 5.0f});
         }),
         check([&](kestrin_home_loop *loop) {
           // The quit is remembered in quit_asked while running stays 1: ending now would leave
           // the dialog's callback with nobody to answer to.
           EXPECT_EQ(loop->running, 1);
           EXPECT_EQ(loop->quit_asked, 1);
           EXPECT_EQ(loop->home.state, 1) << "a key acted during the dialog";
           EXPECT_EQ(loop->home.focus_row, focus) << "a key acted during the dialog";
           EXPECT_EQ(host.file_chosen, 0);
           // Installed only now, so the opening of the dialog and the input before it pass through
           // the queue unfiltered.
           if (through_the_slot) SDL_SetEventFilter(refuse_user_events, nullptr);
           held_dialog::answer_soon();
         }),
         // Nothing more: the answer ends the launcher.
         [](kestrin_home_loop *) { return false; }});
    // The event filter is global to SDL and would otherwise stay in force for the next pass and
    // the tests after it.
    SDL_SetEventFilter(nullptr, nullptr);
    EXPECT_EQ(result, 0);
    // The late answer is not thrown away because of the quit: the host receives the file exactly
    // once before the launcher ends.
    EXPECT_EQ(host.file_chosen, 1);
    ASSERT_EQ(host.chosen.size(), 1u);
    EXPECT_EQ(host.chosen[0], "/fixtures/late.gbc");
    // Unfinished is the wanted outcome here, because the last step always returns false.
    EXPECT_FALSE(driver.finished());
  }
}

TEST(HomeRun, AChooseWithoutAnAnswerToComeLeavesTheLauncherListening) {
  counting_host host;
  // The host takes the call but reports that no answer will follow. If the loop waited regardless,
  // dialog_pending would stay 1 and input would be held back for good.
  host.answers_come = 0;
  loop_driver driver;
  const int result = driver.run(&host.table, {check([](kestrin_home_loop *loop) {
                                                loop->home.state = 1;
                                                loop->home.focus_row = kestrin_cartridge_row_rom;
                                                press_key(SDLK_RETURN);
                                              }),
                                              check([&](kestrin_home_loop *loop) {
                                                EXPECT_EQ(host.choose[0], 1);
                                                EXPECT_EQ(loop->dialog_pending, 0);
                                                // Escape is the proof that input is still heard: it
                                                // must lead from the page back to state 0.
                                                press_key(SDLK_ESCAPE);
                                              }),
                                              check([](kestrin_home_loop *loop) { EXPECT_EQ(loop->home.state, 0); })});
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(driver.finished());
}

TEST(HomeRun, AHeldArrowRepeatsAndAHeldReturnDoesNot) {
  counting_host host;
  loop_driver driver;
  const int result = driver.run(&host.table,
                                {check([](kestrin_home_loop *loop) {
                                   EXPECT_EQ(loop->home.menu_focus, 0);
                                   // One press and two repeats move the focus three places, from 0
                                   // to 3. The release that follows adds no move.
                                   sdl_test::push_key(SDLK_DOWN, true);
                                   sdl_test::push_key(SDLK_DOWN, true, true);
                                   sdl_test::push_key(SDLK_DOWN, true, true);
                                   sdl_test::push_key(SDLK_DOWN, false);
                                 }),
                                 check([](kestrin_home_loop *loop) {
                                   EXPECT_EQ(loop->home.menu_focus, 3);
                                   loop->home.menu_focus = 1;  // Cartridge
                                   // Only repeats are sent, with no first press, as when Return is
                                   // still held down from something earlier. They must not open
                                   // the focused page.
                                   sdl_test::push_key(SDLK_RETURN, true, true);
                                   sdl_test::push_key(SDLK_RETURN, true, true);
                                 }),
                                 check([](kestrin_home_loop *loop) {
                                   EXPECT_EQ(loop->home.state, 0) << "a repeated Return opened the page";
                                   // A fresh press with the same focus opens the page, which shows
                                   // that the repeat flag alone made the difference.
                                   sdl_test::push_key(SDLK_RETURN, true);
                                 }),
                                 check([](kestrin_home_loop *loop) { EXPECT_EQ(loop->home.state, 1); })});
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(driver.finished());
}

// Every page opened, changed once and left by every input: one launcher run for each page and input. Entering Mods
// reads the mods once, whatever the road, and staying on the page reads them no more.
class HomeRunPages : public testing::TestWithParam<std::tuple<input, size_t>> {};

// The script is built in layers: the gamepad is connected if needed, page_script adds the steps
// for this page and input, and a last step removes the gamepad. The host's call counts are checked
// once the run is over.
TEST_P(HomeRunPages, OpenedChangedOnceAndLeft) {
  const input how = std::get<0>(GetParam());
  const page_case &c = page_cases()[std::get<1>(GetParam())];
  seams_reset reset;
  counting_host host;
  choose_through_the_dialog(&host);
  loop_driver driver;
  actor a;
  a.how = how;
  push_inputs(&a);
  std::vector<step> script;
  if (how == input::pad) {
    // The virtual gamepad is created inside the run, so the launcher meets it as a controller
    // plugged in while it is open.
    script.push_back(check([&](kestrin_home_loop *) { a.pad = std::make_unique<sdl_test::virtual_pad>(); }));
    // Repeats turn after turn until the launcher has opened the gamepad; input pushed before that
    // would have no controller to come from.
    script.push_back([](kestrin_home_loop *loop) { return loop->pads.count == 1; });
  }
  page_script(&a, c, &host, &script);
  // Removes the gamepad while the loop is still running. Left to the actor, it would be destroyed
  // only after run() had returned.
  script.push_back(check([&](kestrin_home_loop *) { a.pad.reset(); }));
  EXPECT_EQ(driver.run(&host.table, std::move(script), 960, 540), 0);  // the 16:9 design
  EXPECT_TRUE(driver.finished());
  expect_page_case_calls(host, c);
}

// Pages are passed by index, and the range is taken from the table's size, so a page added to
// page_cases() is run with all four inputs without a change here.
INSTANTIATE_TEST_SUITE_P(EveryPageByEveryInput, HomeRunPages,
                         testing::Combine(testing::Values(input::keys, input::pad, input::mouse, input::touch),
                                          testing::Range<size_t>(0, page_cases().size())),
                         page_input_name);

// A key first puts the launcher in its key form, device 1, and a picture is kept. The finger must
// turn device to 0 and change the drawn hints as well, not just the state.
TEST(HomeRun, AFingerDownTurnsTheHintsToThePointerForm) {
  counting_host host;
  loop_driver driver;
  picture keys;
  const int result = driver.run(
      &host.table, {check([](kestrin_home_loop *) { press_key(SDLK_DOWN); }),
                    check([&](kestrin_home_loop *loop) {
                      EXPECT_EQ(loop->home.device, 1);
                      keys = read_back(loop);
                      int ww = 0, wh = 0;
                      SDL_GetWindowSize(loop->window, &ww, &wh);
                      // SDL gives finger positions as fractions of the window, so the window's
                      // size is passed along with the point.
                      push_finger(SDL_EVENT_FINGER_DOWN, {10.0f, 10.0f}, ww, wh);
                    }),
                    check([&](kestrin_home_loop *loop) {
                      EXPECT_EQ(loop->home.device, 0);
                      const picture pointer = read_back(loop);
                      // Compares only the strip from y 1000 to 1080 across the full width of 1920,
                      // so a change elsewhere in the picture cannot satisfy the check.
                      EXPECT_GT(changed_pixels(loop, keys, pointer, 0.0f, 1000.0f, 1920.0f, 1080.0f), 0)
                          << "the hint bar did not change";
                    })});
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(driver.finished());
}

// ---------------------------------------------------------------------------------------------------------
// Game starts

TEST(HomeRun, AStartThatComesBackGivesFifteenSummariesOneSecondApartThenNone) {
  counting_host host;
  loop_driver driver;
  double returned = 0.0;
  // The summaries exist only as log lines on stderr. The capture starts before the run and is
  // taken right after it, so it holds this run's output.
  testing::internal::CaptureStderr();
  const int result = driver.run(&host.table,
                                {check([](kestrin_home_loop *) { press_key(SDLK_RETURN); }),
                                 check([&](kestrin_home_loop *loop) {
                                   ASSERT_EQ(host.starts, std::vector<int32_t>{1});
                                   // The moment of return on the driver's clock, from which the
                                   // twenty seconds are counted.
                                   returned = loop->watch.returned;
                                   EXPECT_GT(loop->watch.end, 0.0);
                                 }),
                                 // Twenty seconds, half a second a turn.
                                 [&](kestrin_home_loop *) {
                                   // Time moves only by this step, half a second per turn, so each
                                   // whole second is met without real waiting. It goes on five
                                   // seconds past the fifteenth summary to show that no sixteenth
                                   // follows.
                                   driver.now += 500.0;
                                   return driver.now > returned + 20000.0;
                                 },
                                 check([](kestrin_home_loop *loop) { EXPECT_EQ(loop->watch.end, 0.0); })});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  // The pattern accepts any number of seconds, so a surplus or repeated summary would raise the
  // count and fail the check below.
  const std::vector<std::string> summaries = lines_matching(log, "^kestrin: home screen, [0-9]+ s after the game: ");
  ASSERT_EQ(summaries.size(), 15u) << log;
  // Summary i must name second i + 1: the first says 1 s and the last 15 s. With position 0, rfind
  // matches only at the very start of the line.
  for (size_t i = 0; i < summaries.size(); ++i)
    EXPECT_EQ(summaries[i].rfind("kestrin: home screen, " + std::to_string(i + 1) + " s after the game: ", 0), 0u)
        << summaries[i];
  EXPECT_EQ(lines_matching(log, "^kestrin: home screen back from the game: display [0-9]+, input focus (yes|no), "
                                "windowed, 0 controller\\(s\\), 0 open$")
                .size(),
            1u)
      << log;
  EXPECT_GE(lines_matching(log, "^kestrin: home screen: frame [0-9]+ presented in [0-9.]+ ms$").size(), 1u) << log;
}

TEST(HomeRun, StartResultsEndRestartOrComeBack) {
  struct start_case {
    const char *name;
    // 0 returns to the home screen, 1 ends the launcher, and 2 starts the game again at once
    // without a key press.
    std::vector<int> results;  // what the starts answer, in turn
    std::vector<int32_t> starts;
    bool ends;  // the launcher ends with the start
  };
  const start_case cases[] = {
      {"back to the home", {0}, {1}, false},
      {"the window closed in the game", {1}, {1}, true},
      {"started again for a savestate", {2, 2, 0}, {1, 1, 1}, false},
  };
  for (const start_case &c : cases) {
    SCOPED_TRACE(c.name);
    counting_host host;
    size_t answered = 0;
    // Each start takes the next result, so a case needs one result for each start it expects: 2,
    // 2, 0 goes with three starts, and the third one comes back to the home.
    host.on_start = [&](counting_host &, SDL_Window *, SDL_Renderer *) { return c.results[answered++]; };
    loop_driver driver;
    const int result = driver.run(&host.table, {check([](kestrin_home_loop *loop) {
                                                  // A size other than the opening one, so that the
                                                  // size checked after the start can come only from
                                                  // this change.
                                                  SDL_SetWindowSize(loop->window, 1100, 650);
                                                  // Waits for the resize to be carried out, so that
                                                  // the next step finds it in the loop's own width and
                                                  // height.
                                                  SDL_SyncWindow(loop->window);
                                                }),
                                                check([](kestrin_home_loop *loop) {
                                                  EXPECT_EQ(loop->width, 1100);
                                                  EXPECT_EQ(loop->height, 650);
                                                  press_key(SDLK_RETURN);
                                                }),
                                                check([&](kestrin_home_loop *loop) {
                                                  // Reached only when the start comes back to the
                                                  // home. In the case that ends the launcher this step
                                                  // never runs, and finished() is therefore false.
                                                  EXPECT_EQ(loop->home.state, 0);
                                                  int w = 0, h = 0;
                                                  SDL_GetWindowSize(loop->window, &w, &h);
                                                  EXPECT_EQ(w, 1100);
                                                  EXPECT_EQ(h, 650);
                                                })});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.starts, c.starts);
    EXPECT_EQ(driver.finished(), !c.ends);
    // The changed size is written back whether the run ended through its script or because the
    // window was closed in the game.
    EXPECT_EQ(driver.width(), 1100);
    EXPECT_EQ(driver.height(), 650);
  }
}

// What a game's backend did to the launcher's window, and how the window stood before.
struct window_state {
  // The centre is kept instead of the corner, since a window that is resized about its middle
  // changes its corner and keeps its centre.
  int w = 0, h = 0, min_w = 0, min_h = 0, centre_x = 0, centre_y = 0;
  bool fullscreen = false;
};

window_state state_of(SDL_Window *window) {
  window_state s;
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &s.w, &s.h);
  SDL_GetWindowMinimumSize(window, &s.min_w, &s.min_h);
  // Integer halving drops half a pixel when a side is odd, which is why the centres are later
  // compared with a tolerance of 1.
  s.centre_x = x + s.w / 2;
  s.centre_y = y + s.h / 2;
  // The flags are a bit mask, so the single bit is tested and turned into a plain bool.
  s.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  return s;
}

TEST(HomeRun, AfterAStartTheWindowStandsAsItDidBeforeTheGamesBackendChangedIt) {
  for (const bool game_fullscreen : {false, true}) {
    SCOPED_TRACE(game_fullscreen ? "the game fullscreen" : "the game windowed");
    counting_host host;
    window_state before, during;
    // Plays the part of a game: a real backend is set up on the launcher's own window and
    // renderer, started, stopped and released in that order. The window is recorded before it and
    // while it runs.
    host.on_start = [&](counting_host &, SDL_Window *window, SDL_Renderer *renderer) {
      before = state_of(window);
      kestrin_sdl_config config{};
      config.window = window;
      config.renderer = renderer;
      // Three times a width of 160 is 480, well away from the 1000 the launcher opens with, so the
      // backend's resize cannot pass unnoticed.
      config.window_scale = 3;
      config.fullscreen = game_fullscreen ? 1 : 0;
      kestrin_backend backend{};
      EXPECT_EQ(kestrin_sdl_backend_init(&backend, &config), 1);
      EXPECT_EQ(backend.start(backend.context, 160, 144, 48000, 0), 1) << SDL_GetError();
      during = state_of(window);
      backend.stop(backend.context);
      kestrin_sdl_backend_release(&backend);
      // Result 0 brings the launcher back, so that its next step can record the window as it was
      // restored.
      return 0;
    };
    loop_driver driver;
    window_state after;
    const int result = driver.run(&host.table,
                                  {check([](kestrin_home_loop *) { press_key(SDLK_RETURN); }),
                                   check([&](kestrin_home_loop *loop) { after = state_of(loop->window); })},
                                  1000, 600);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(host.starts.size(), 1u);
    // The backend made the window the game's.
    EXPECT_EQ(during.min_w, 160);
    EXPECT_EQ(during.min_h, 144);
    EXPECT_EQ(during.fullscreen, game_fullscreen);
    // These checks on the middle state keep the test honest: if the backend had left the window
    // alone, the restored values below would prove nothing. A fullscreen window's width follows
    // the display, so it is not compared.
    if (!game_fullscreen) {
      EXPECT_NE(during.w, before.w);
    }
    // The launcher's again.
    EXPECT_FALSE(after.fullscreen);
    EXPECT_EQ(after.min_w, 960);
    EXPECT_EQ(after.min_h, 540);
    EXPECT_EQ(after.w, 1000);
    EXPECT_EQ(after.h, 600);
    // The position is compared only for the windowed game; after fullscreen just the size, the
    // minimum and the mode are checked.
    if (!game_fullscreen) {
      EXPECT_NEAR(after.centre_x, before.centre_x, 1);
      EXPECT_NEAR(after.centre_y, before.centre_y, 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Idle and pacing, on SDL's clock

// Ends the launcher after so many milliseconds, from SDL's timer thread.
void quit_after(Uint32 ms) {
  // The quit comes as an event from another thread, so it ends a loop that is asleep waiting for
  // events without the test having to turn it.
  SDL_AddTimer(
      ms,
      [](void *, SDL_TimerID, Uint32) -> Uint32 {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        return 0;
      },
      nullptr);
}

double ms_now() {
  // The counter becomes a double before it is multiplied, so the factor of 1000 cannot overflow an
  // integer. At 1,000,000,000 ticks a second, 2,500,000,000 ticks give 2500 ms.
  return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
}

TEST(HomeRun, WithNothingDueNoFrameIsPresentedForTwoSeconds) {
  counting_host host;
  loop_driver driver(false);
  uint32_t turns = 0, presents = 0;
  bool idle = false;
  driver.on_turn = [&](kestrin_home_loop *, int presented) {
    // Turns taken while the launcher is still opening do not count; only those after the step
    // below has set idle are measured.
    if (!idle) return;
    ++turns;
    presents += presented > 0 ? 1 : 0;
  };
  // The script is over after one step, and the driver would end the run there. The timer set in
  // that step ends it instead, two seconds later.
  driver.quit_at_end = false;
  const int result = driver.run(&host.table, {check([&](kestrin_home_loop *loop) {
    // The measurement is meaningful only if no animation is still running when it begins.
    EXPECT_EQ(loop->animating, 0);
    idle = true;
    quit_after(2000);
  })});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(presents, 0u);
  // A loop that woke every 16 ms would turn about 125 times in two seconds. Twelve leaves room for
  // a few stray events and no more.
  EXPECT_LE(turns, 12u) << "the idle launcher kept turning";
}

// On the driver's clock, moved on 4 ms a turn: the frames a toast draws, in milliseconds after its drop.
TEST(HomeRun, AToastDrawsAtSixteenMillisecondStepsUntilItHasFadedThenStops) {
  counting_host host;
  loop_driver driver;
  driver.keep_pace();
  std::vector<double> times;
  double dropped = 0.0;
  driver.on_turn = [&](kestrin_home_loop *loop, int presented) {
    // Zero stands for no drop yet, so frames and time before the drop are ignored.
    if (dropped == 0.0) return;
    if (presented > 0) times.push_back(loop->last_present - dropped);
    // Four turns of 4 ms make one 16 ms step, so the loop must hold back on the turns between and
    // the spacing can be compared exactly.
    driver.now += 4.0;
    if (driver.now - dropped < 5000.0) {
      loop_driver::wake();
    } else if (driver.now - dropped < 5004.0) {
      // The window for this branch is 4 ms wide and the clock moves 4 ms a turn, so it is met on
      // one turn and a single quit is pushed.
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
    }
  };
  // Static because the event carries only the pointer, and the text must still be there when the
  // loop handles the drop on a later turn.
  static char path[] = "/fixtures/dropped.gbc";
  driver.quit_at_end = false;
  const int result = driver.run(&host.table, {check([&](kestrin_home_loop *) {
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    drop.drop.data = path;
    SDL_PushEvent(&drop);
    dropped = driver.now;
  })});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(host.drop, 1);
  // Two bursts: the toast coming (250 ms) and, four seconds later, going (250 ms); nothing between or after.
  std::vector<double> coming, going;
  // Any split between the end of the first burst and the start of the second would do; 2000 ms
  // lies well inside the gap.
  for (const double t : times) (t < 2000.0 ? coming : going).push_back(t);
  for (const auto *burst : {&coming, &going}) {
    // 250 ms at 16 ms a frame is between 15 and 16 frames. The limits of 12 and 18 allow for where
    // the first and last frames fall.
    ASSERT_GE(burst->size(), 12u);
    EXPECT_LE(burst->size(), 18u);
    for (size_t i = 1; i < burst->size(); ++i) EXPECT_EQ((*burst)[i] - (*burst)[i - 1], 16.0) << i;
  }
  // One frame may still follow the end of the movement, which is why a whole 16 ms step is added
  // to the limit.
  EXPECT_LE(coming.back(), 260.0 + 16.0);
  EXPECT_GE(going.front(), 4000.0);
  EXPECT_LE(going.back(), 4260.0 + 16.0) << "frames went on after the toast had faded";
}

TEST(HomeRun, ANewerVersionArrivingWhileIdleWakesTheLauncher) {
  seams_reset reset;
  temp_dir dir("home-run");
  // The check is given a path to this file instead of a web address, so the answer arrives without
  // a network.
  const std::string answer = dir.file("latest.json");
  {
    FILE *f = std::fopen(answer.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"tag_name": "v1.9.0", "html_url": "https://example.invalid/releases/v1.9.0"})", f);
    std::fclose(f);
  }
  counting_host host;
  loop_driver driver(false);
  bool asked = false;
  picture before;
  double woken = 0.0;
  int update_line_changed = -1;
  driver.on_turn = [&](kestrin_home_loop *loop, int presented) {
    // Waits until the check has been started and a version has reached the home screen, and does
    // its work only once: woken stays above 0 from then on.
    if (!asked || loop->home.newer_version[0] == '\0' || woken > 0.0) return;
    // A picture taken while the line was still moving in would depend on timing, so the turn must
    // have presented a frame with no animation left.
    if (presented == 0 || loop->animating != 0) return;  // the update line has come in whole
    woken = ms_now();
    kestrin_home_item items[kestrin_home_items_max];
    const int32_t n = kestrin_home_items(&loop->home, items);
    // The update line is found as the hit of kind 1 whose position equals the number of items, so
    // it follows the menu when the menu's length changes.
    const spot where = find_spot(&loop->home, [n](const kestrin_home_hit &h) { return h.kind == 1 && h.position == n; });
    EXPECT_TRUE(where.found) << "no update line";
    // Only the line's own rectangle is compared with the picture from before the check, so the
    // rest of the screen cannot make the difference.
    update_line_changed = changed_pixels(loop, before, read_back(loop), where.left, where.top, where.right, where.bottom);
    quit_after(200);
  };
  driver.quit_at_end = false;
  const int result = driver.run(&host.table, {check([&](kestrin_home_loop *loop) {
    // The picture is taken before the check starts, so it cannot already hold the line that the
    // answer brings.
    before = read_back(loop);
    asked = true;
    // Events are switched on before the check starts, so that even an answer that comes at once
    // can wake the sleeping loop.
    kestrin_update_check_events(1);
    kestrin_update_check_start(answer.c_str(), "1.4.0");
  })});
  EXPECT_EQ(result, 0);
  EXPECT_GT(woken, 0.0) << "the launcher never showed the newer version";
  EXPECT_GT(update_line_changed, 0) << "the update line was not drawn";
  kestrin_update_status status{};
  kestrin_update_check_status(&status);
  EXPECT_EQ(status.status, 3);
  // The answer's tag is v1.9.0; the version is kept without its leading v.
  EXPECT_STREQ(status.version, "1.9.0");
}

// ---------------------------------------------------------------------------------------------------------
// No network

// A port on 127.0.0.1 that refuses connections (bound, then closed), or one that takes them and never answers.
struct loopback_port {
  // Stays -1 while no socket is held, which is what the destructor goes by.
  int fd = -1;
  int port = 0;
  explicit loopback_port(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port is left at 0, which asks the system for any free one, and getsockname then tells
    // which it was. Tests running side by side therefore do not fight over a fixed number.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    // The port comes back in network byte order. If an earlier call failed, port stays 0 and the
    // test stops at its own check.
    port = ntohs(address.sin_port);
    if (listening) {
      // Nothing ever accepts, yet the system completes connections for a listening socket by
      // itself. A client gets connected and then waits for an answer that does not come.
      listen(fd, 4);
    } else {
      close(fd);
      // Marks the socket as closed, so the destructor does not close the same number again after
      // it may have been given to something else.
      fd = -1;
    }
  }
  ~loopback_port() {
    if (fd >= 0) close(fd);
  }
};

TEST(HomeRun, WithoutANetworkTheLauncherOpensDrawsTakesInputAndExits) {
  for (const bool stalling : {false, true}) {
    SCOPED_TRACE(stalling ? "a server that never answers" : "a closed port");
    seams_reset reset;
    loopback_port port(stalling);
    ASSERT_GT(port.port, 0);
    const std::string address = "https://127.0.0.1:" + std::to_string(port.port) + "/latest";
    // Started before the launcher opens, so the check is under way or has already failed while the
    // window opens, draws and takes input.
    kestrin_update_check_start(address.c_str(), "1.4.0");
    counting_host host;
    loop_driver driver(false);
    static char path[] = "/fixtures/dropped.gbc";
    double quit = 0.0;
    uint32_t toast_frames = 0;
    driver.on_turn = [&](kestrin_home_loop *loop, int presented) {
      // Counts frames that were presented with a toast on them, as evidence that drawing went on
      // without a network.
      if (presented > 0 && loop->scene.toast_text[0] != '\0') ++toast_frames;
    };
    const int result = driver.run(
        &host.table, {check([](kestrin_home_loop *) {
                        SDL_Event drop{};
                        drop.type = SDL_EVENT_DROP_FILE;
                        drop.drop.data = path;
                        SDL_PushEvent(&drop);
                        press_key(SDLK_DOWN);
                      }),
                      check([](kestrin_home_loop *loop) { EXPECT_EQ(loop->home.menu_focus, 1); }),
                      // Until the toast has faded.
                      [](kestrin_home_loop *loop) {
                        if (loop->scene.toast_end == 0.0) return true;
                        // This run is on the real clock, so the step sleeps briefly between looks
                        // instead of spinning until the toast is gone.
                        SDL_Delay(20);
                        return false;
                      },
                      check([&](kestrin_home_loop *loop) {
                        EXPECT_EQ(loop->home.newer_version[0], '\0');
                        // Taken in the last step, so the time measured after the run covers just
                        // the closing of the launcher.
                        quit = ms_now();
                      })});
    const double closed = ms_now() - quit;
    EXPECT_EQ(result, 0);
    EXPECT_GT(toast_frames, 2u);
    // The stalling server never answers, so a launcher that joined its check on the way out would
    // be held here well beyond a normal close.
    EXPECT_LT(closed, 1500.0) << "the launcher waited for the update check";
    // The check may outlive the launcher. It is given up to three seconds to finish before its
    // status is read and the reset at the end of the pass clears it.
    kestrin_update_check_wait(3000);
    kestrin_update_status status{};
    kestrin_update_check_status(&status);
    EXPECT_EQ(status.status, 4);
  }
}

// On the Cartridge page a file no larger than a save goes to the import (its confirmation, as if chosen in the
// file dialog); a larger one is dropped as before. Entering the page reads its files again.
TEST(HomeRun, ASaveDroppedOnTheCartridgePageGoesToTheImport) {
  temp_dir dir("kestrin-drop-save");
  // 8192 bytes is a plausible save and 32768 bytes a small cartridge, so the pair falls on either
  // side of the size limit.
  dir.write("Ages.sav", std::vector<uint8_t>(8192, 0x3C));
  dir.write("Ages.gbc", std::vector<uint8_t>(32768, 0x3C));
  // The drop events carry bare pointers into these strings, so the strings are static and are not
  // changed once the run has begun.
  static std::string save, rom;
  save = dir.file("Ages.sav");
  rom = dir.file("Ages.gbc");
  const auto drop = [](std::string &path) {
    SDL_Event event{};
    event.type = SDL_EVENT_DROP_FILE;
    event.drop.data = path.data();
    SDL_PushEvent(&event);
  };
  counting_host host;
  loop_driver driver;
  int refreshed = 0;
  const int result = driver.run(&host.table, {check([&](kestrin_home_loop *loop) {
                                                // Opening the launcher has already read the files,
                                                // so the count is noted here and only a rise above
                                                // it shows that entering the page read them again.
                                                refreshed = host.refresh;
                                                loop->home.menu_focus = 1;
                                                press_key(SDLK_RETURN);  // Cartridge
                                              }),
                                              check([&](kestrin_home_loop *loop) {
                                                ASSERT_EQ(loop->home.state, 1);
                                                EXPECT_GT(host.refresh, refreshed) << "not read on entering";
                                                drop(save);
                                              }),
                                              check([&](kestrin_home_loop *) {
                                                EXPECT_EQ(host.save_chosen, 1);
                                                EXPECT_EQ(host.last_state, 0);
                                                // The save must take the import road alone: a count
                                                // here would mean the same file had been handled as
                                                // an ordinary drop too.
                                                EXPECT_EQ(host.drop, 0);
                                                drop(rom);
                                              }),
                                              check([&](kestrin_home_loop *) {
                                                // The import count stays at 1 while the drop count
                                                // rises, so the larger file took the other road and
                                                // only that one.
                                                EXPECT_EQ(host.save_chosen, 1);
                                                EXPECT_EQ(host.drop, 1);
                                              })});
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace kestrin::test::home_run
