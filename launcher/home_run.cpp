/*
 * Runs the launcher's window from SDL's start to its end, with any games started in between. Each
 * turn waits for an event, handles all that are queued, writes due log summaries and then draws at
 * most one frame. Input becomes a home command through the navigation, and changed reads the
 * entered page, marks the home dirty and carries the command out through the host's operations.
 * The dirty, animating and idle_pending fields decide both how long a turn sleeps and whether it
 * draws, so a change that must be seen has to set dirty. Closing runs after every outcome,
 * including a failed opening.
 */
#include "launcher/home_run.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/file_dialog.h"
#include "launcher/home_input.h"
#include "launcher/home_nav.h"
#include "launcher/save_transfer.h"
#include "ui/ui_layout.h"
#include "launcher/update_check.h"
#include "pages/cartridge.h"
#include "platform/run_signals.h"
#include "platform/sdl_backend.h"

namespace {

#if KESTRIN_TEST_SEAMS
// The clock replaces the real time everywhere in the loop while set; the turn hook is called at
// the end of each turn that neither ends the loop nor fails to draw. Null means unused for both.
double (*test_clock)(void *) = nullptr;
void *test_clock_user = nullptr;
void (*test_turn)(void *, kestrin_home_loop *, int) = nullptr;
void *test_turn_user = nullptr;
#endif

constexpr size_t kMessageSize = 256;
constexpr size_t kPathSize = 4096;
// The least time in milliseconds between two frames while something is animating.
constexpr double kPaceMs = 16.0;
// After a game the log gets a summary each second for fifteen seconds: the watch opens with its
// first summary due at 1000 ms and its end at 15000 ms.
constexpr double kSummaryMs = 1000.0;
constexpr double kWatchMs = 15000.0;
constexpr int32_t kDefaultWidth = 1280, kDefaultHeight = 720;
constexpr int32_t kMinimumWidth = 960, kMinimumHeight = 540;
// Only this many inputs are logged in the whole run of the loop, which keeps the log short.
constexpr uint32_t kInputsLogged = 3;
constexpr const char *kPlace = "home screen";

double now_ms() {
#if KESTRIN_TEST_SEAMS
  if (test_clock != nullptr) return test_clock(test_clock_user);
#endif
  // The one clock for the scene, the draw context and the watch; their due times can be compared
  // only because they all use it.
  return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

// The integer nearest to x, halves away from zero.
int nearest(double x) { return static_cast<int>(std::lround(x)); }

// A size in points as pixels of a display whose content scale is s.
int to_pixels(int32_t points, float s) { return nearest(static_cast<double>(points) * s); }

// The host has that operation (a null host has none).
template <typename F>
bool host_has(const kestrin_home_loop *loop, F kestrin_home_host::*operation) {
  return loop->host != nullptr && loop->host->*operation != nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Opening and the window

// The size asked, cut to the primary display's desktop and never under 960 x 540 (then 1280 x 720).
void fit_size(kestrin_home_loop *loop) {
  // No window exists yet, so the scale is asked without one.
  const float s = kestrin_sdl_point_scale(nullptr);
  if (const SDL_DisplayMode *mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay())) {
    // The mode is in pixels and the size in points. At scale 2, 1280 x 720 points need 2560 x 1440
    // pixels; on a 1920 x 1080 desktop they are cut to 960 x 540. The cast rounds down, so the
    // result does not exceed the desktop.
    if (to_pixels(loop->width, s) > mode->w) loop->width = static_cast<int32_t>(static_cast<float>(mode->w) / s);
    if (to_pixels(loop->height, s) > mode->h) loop->height = static_cast<int32_t>(static_cast<float>(mode->h) / s);
  }
  // One side below its minimum replaces both, so the pair keeps a usable shape instead of mixing a
  // cut side with a default one.
  if (loop->width < kMinimumWidth || loop->height < kMinimumHeight) {
    loop->width = kDefaultWidth;
    loop->height = kDefaultHeight;
  }
}

void set_minimum_size(SDL_Window *window, float s) {
  // The minimum is held in points, so it must be set again whenever the scale may have changed. At
  // scale 1.5 it is 1440 x 810 pixels.
  SDL_SetWindowMinimumSize(window, to_pixels(kMinimumWidth, s), to_pixels(kMinimumHeight, s));
}

// Opens the window, its renderer, the gamepads and the draw context in that order, since each
// drawing step needs the one before. On failure it returns at once and leaves what did open in the
// loop for close_all.
bool open_window(kestrin_home_loop *loop) {
  const float s = kestrin_sdl_point_scale(nullptr);
  const bool only = kestrin_sdl_fullscreen_only() != 0;
  const uint64_t flags = kestrin_sdl_window_flags() | SDL_WINDOW_RESIZABLE | (only ? SDL_WINDOW_FULLSCREEN : 0);
  loop->fullscreen = only ? 1 : 0;
  loop->window = kestrin_sdl_create_window(to_pixels(loop->width, s), to_pixels(loop->height, s), flags);
  if (loop->window == nullptr) return false;
  set_minimum_size(loop->window, s);
  loop->renderer = kestrin_sdl_create_renderer(loop->window, only ? 0 : 1);
  if (loop->renderer == nullptr) return false;
  kestrin_sdl_pads_open(&loop->pads);
  loop->draw = kestrin_ui_draw_create(loop->renderer);
  return loop->draw != nullptr;
}

// Everything opened, in reverse, the update check, then SDL with the window and its renderer, as a game's end leaves
// SDL. A lost display is asked nothing more, looked at before each step that asks it something (it may go meanwhile,
// a part of this end): what it holds goes with the process.
void close_all(kestrin_home_loop *loop) {
  kestrin_run_signals_wake_stop();
  // The draw context was made from the renderer, so it goes before the renderer does.
  if (!kestrin_sdl_display_lost()) kestrin_ui_draw_destroy(loop->draw);
  kestrin_sdl_pads_close(&loop->pads);
  kestrin_update_check_close();
  if (!kestrin_sdl_display_lost()) kestrin_sdl_quit(loop->window, loop->renderer);
}

// The home's end asked (a quit, a signal, Exit, its game's window closed): the loop ends, and a display lost from now
// on is part of that end.
void end_home(kestrin_home_loop *loop) {
  kestrin_sdl_display_holds_home(kestrin_sdl_display_home_ends);
  loop->running = 0;
}

// ---------------------------------------------------------------------------------------------------------
// The home's upkeep

void check_safe_area(kestrin_home_loop *loop) {
  // The edges depend on the player's margin setting, so they are computed again only when that
  // setting differs from the one they were made for.
  if (loop->home.display.screen_margin == loop->safe_area.margin) return;
  kestrin_safe_area_edges(loop->window, loop->home.display.screen_margin, &loop->safe_area);
  loop->dirty = 1;
}

// Brings the home up to date with the host, then repairs what that may have upset: the focused row
// may no longer be available and the margin may have changed. Hence the host's call comes first.
void refresh(kestrin_home_loop *loop) {
  if (host_has(loop, &kestrin_home_host::refresh))
    loop->host->refresh(loop->host->context, &loop->home, loop->window);
  kestrin_page_keep_row(&loop->home);
  check_safe_area(loop);
}

// A page entered reads what it shows afresh: the Mods page its folder; the Cartridge page its files, the save
// beside the ROM among them (one put there meanwhile shows at once).
void follow(kestrin_home_loop *loop) {
  // The value is -1 while the page stays the same, so the folder and files are read once on entry
  // and not at every key press within the page.
  const int32_t entered = loop->home.state != loop->followed_state ? loop->home.state : -1;
  if (entered == kestrin_home_page_mods && host_has(loop, &kestrin_home_host::read_mods))
    loop->host->read_mods(loop->host->context, &loop->home);
  if (entered == kestrin_home_page_cartridge) refresh(loop);
  // Recorded only after the reads; without it each later call would count as another entry.
  loop->followed_state = loop->home.state;
  kestrin_ui_home_follow(&loop->scene, &loop->home, now_ms());
}

void toast(kestrin_home_loop *loop, const char *message) {
  // Callers pass their message buffer whether or not the host wrote to it; an empty one shows
  // nothing.
  if (message[0] == '\0') return;
  kestrin_ui_home_toast(&loop->scene, message, now_ms());
  loop->dirty = 1;
}

// A newer version the update check found goes into the home once; 1 when it did now.
bool take_newer_version(kestrin_home_loop *loop) {
  // The stored version is itself the mark that it was taken, so later calls return early and do
  // not redraw for the same news.
  if (loop->home.newer_version[0] != '\0') return false;
  return kestrin_update_check_newer(loop->home.newer_version, sizeof loop->home.newer_version) != 0;
}

// SDL numbers its events by group, so this range covers keyboard, mouse, joystick and gamepad
// events, while quit and window events stay in the queue.
void drop_input_events() { SDL_FlushEvents(SDL_EVENT_KEY_DOWN, SDL_EVENT_GAMEPAD_REMAPPED); }

// ---------------------------------------------------------------------------------------------------------
// After a game

// The window as the launcher keeps it: its fullscreen choice, its minimum size and, windowed, its stored size
// around the centre it had.
void restore_window(kestrin_home_loop *loop) {
  SDL_Window *window = loop->window;
  SDL_SetWindowFullscreen(window, loop->fullscreen != 0);
  // Window changes may be applied later by the system, so each is waited for before the next step
  // reads or builds on its result.
  SDL_SyncWindow(window);
  // The scale is read again here because the window may now be on a display with another scale.
  const float s = kestrin_sdl_point_scale(window);
  set_minimum_size(window, s);
  // In fullscreen the stored windowed size is left untouched, ready for when the player leaves
  // fullscreen.
  if (loop->fullscreen != 0) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  SDL_SetWindowSize(window, to_pixels(loop->width, s), to_pixels(loop->height, s));
  SDL_SyncWindow(window);
  // The centre comes from the position and size read before the resize. A window at x 100 and 800
  // wide has its centre at 500, and stays around it at its new width.
  kestrin_sdl_place_window(window, x + w / 2, y + h / 2);
  SDL_SyncWindow(window);
}

void log_return(const kestrin_home_loop *loop) {
  char pads[256];
  kestrin_sdl_pads_describe(&loop->pads, pads, sizeof pads);
  int connected = 0;
  // Only the count is wanted; SDL hands the list over to the caller, so it is freed at once.
  SDL_free(SDL_GetGamepads(&connected));
  const SDL_WindowFlags flags = SDL_GetWindowFlags(loop->window);
  kestrin_log("kestrin: home screen %s: display %u, input focus %s, %s, %d controller(s), %s\n", "back from the game",
              static_cast<unsigned>(SDL_GetDisplayForWindow(loop->window)),
              (flags & SDL_WINDOW_INPUT_FOCUS) != 0 ? "yes" : "no", loop->fullscreen != 0 ? "fullscreen" : "windowed",
              connected, pads);
}

void open_watch(kestrin_home_loop *loop) {
  const double now = now_ms();
  // Clears the counts of an earlier watch, so a game started within its fifteen seconds begins a
  // new one.
  loop->watch = {};
  loop->watch.returned = now;
  loop->watch.next_summary = now + kSummaryMs;
  loop->watch.end = now + kWatchMs;
}

// The home as a game leaves it: the window put back, the gamepads reopened, the home page with its first item.
void come_back(kestrin_home_loop *loop, const char *message) {
  // Where only fullscreen exists there is no windowed state to put back, and the vertical sync is
  // left as it is too.
  const bool only = kestrin_sdl_fullscreen_only() != 0;
  if (!only) restore_window(loop);
  if (!only) SDL_SetRenderVSync(loop->renderer, 1);
  kestrin_safe_area_edges(loop->window, loop->home.display.screen_margin, &loop->safe_area);
  loop->dirty = 1;
  kestrin_sdl_pads_close(&loop->pads);
  kestrin_sdl_pads_open(&loop->pads);
  // Read after the pads are reopened and before any event is handled: a trigger still held from
  // the game then counts as held already, and does not act as a fresh press of back.
  loop->trigger_held = kestrin_home_trigger_held(&loop->home);
  loop->home.state = kestrin_home_page_home;
  loop->home.menu_focus = 0;
  loop->home.dialog_state = kestrin_home_dialog_none;
  // Presses left over from the game would otherwise move or activate the menu that has just
  // appeared.
  drop_input_events();
  log_return(loop);
  open_watch(loop);
  // The files are read again because the game may have changed them, and the scene follows the
  // result. The toast comes last, over the finished home.
  refresh(loop);
  take_newer_version(loop);
  follow(loop);
  toast(loop, message);
}

// Blocks for as long as the game runs. The caller has checked that the host and its start
// operation exist.
void start_game(kestrin_home_loop *loop, int32_t code) {
  for (;;) {
    char message[kMessageSize] = "";
    int32_t slow = 0;
    const int result = loop->host->start(loop->host->context, code, &loop->home, loop->window, loop->renderer,
                                         loop->draw, message, sizeof message, &slow);
    loop->home.slow_notice = slow;
    // Done before the result is looked at, so the draw context is released from its freeze on
    // every way out.
    kestrin_ui_draw_freeze(loop->draw, 0);
    if (result == kestrin_home_start_closed) {
      end_home(loop);
      return;
    }
    come_back(loop, message);
    // The answer to start again repeats the same command, but only after the home has been fully
    // restored, so each run begins from the same window and gamepad state.
    if (result != kestrin_home_start_again) return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Commands

void command(kestrin_home_loop *loop, int32_t code) {
  // The commands up to the release page need neither a host nor a selected game, so they come
  // before the check that demands both.
  if (code == kestrin_home_command_exit) {
    end_home(loop);
    return;
  }
  if (code == kestrin_home_command_mods_limit) {
    toast(loop, "Eight mods at most play together");
    return;
  }
  if (code == kestrin_home_command_release_page) {
    char message[kMessageSize] = "";
    // The message is shown only when the page did not open; a successful opening is its own
    // answer.
    if (kestrin_update_check_open(message, sizeof message) == 0) toast(loop, message);
    return;
  }
  const int32_t game = kestrin_home_game(&loop->home);
  if (loop->host == nullptr || game < 0) return;
  const kestrin_home_host &host = *loop->host;
  char message[kMessageSize] = "";
  switch (code) {
    case kestrin_home_command_start_ages:
    case kestrin_home_command_start_seasons:
    case kestrin_home_command_start_kinomi:
    case kestrin_home_command_start_moonrise:
    case kestrin_home_command_start_temple:
    case kestrin_home_command_mods_start_ages:
    case kestrin_home_command_mods_start_seasons:
      // The code itself goes to the host, which tells the games and their starts with mods apart
      // by it.
      if (host.start != nullptr) start_game(loop, code);
      return;
    case kestrin_home_command_choose_rom:
    case kestrin_home_command_choose_patch:
    case kestrin_home_command_choose_eu: {
      // Without a receiver for the answer no dialog is opened at all, since its result would be
      // lost.
      if (host.file_chosen == nullptr) return;
      int (*choose)(void *, int32_t, SDL_Window *) = code == kestrin_home_command_choose_rom     ? host.choose_rom
                                                     : code == kestrin_home_command_choose_patch ? host.choose_patch
                                                                                                 : host.choose_eu_rom;
      // Only an answer that will come holds the launcher's input.
      if (choose != nullptr && choose(host.context, game, loop->window) != 0) loop->dialog_pending = 1;
      return;
    }
    case kestrin_home_command_save_folder:
    case kestrin_home_command_mods_folder:
      if (code == kestrin_home_command_save_folder && host.open_folder != nullptr)
        host.open_folder(host.context, game, message, sizeof message);
      if (code == kestrin_home_command_mods_folder && host.open_mods != nullptr)
        host.open_mods(host.context, message, sizeof message);
      // Input queued while the folder was being opened is discarded, so it does not act on the
      // home afterwards.
      drop_input_events();
      // The folder operation may have created or changed what the page lists, so the page is read
      // again in the same step.
      refresh(loop);
      follow(loop);
      loop->dirty = 1;
      toast(loop, message);
      return;
    case kestrin_home_command_store_settings:
      // A result of 0 brings the message up; any other result stays silent.
      if (host.store != nullptr && host.store(host.context, &loop->home, message, sizeof message) == 0)
        toast(loop, message);
      // The display settings may be what was changed, so the margin is checked even when storing
      // gave a message.
      check_safe_area(loop);
      return;
    case kestrin_home_command_import_save:
    case kestrin_home_command_export_save:
    case kestrin_home_command_export_save_mods: {
      if (host.save_chosen == nullptr) return;
      const int32_t kind = code == kestrin_home_command_import_save   ? kestrin_dialog_import
                           : code == kestrin_home_command_export_save ? kestrin_dialog_export
                                                                      : kestrin_dialog_export_mods;
      // When a dialog is under way the page is left alone until its answer arrives; otherwise the
      // home is refreshed at once, to show whatever the host did instead.
      if (host.choose_save != nullptr && host.choose_save(host.context, game, kind, loop->window) != 0) {
        loop->dialog_pending = 1;
        return;
      }
      refresh(loop);
      follow(loop);
      loop->dirty = 1;
      return;
    }
    case kestrin_home_command_confirm_import:
      if (host.replace_save != nullptr) host.replace_save(host.context, game, &loop->home);
      // The save on the page is no longer the one read before, so it is read again after the
      // host's call.
      refresh(loop);
      follow(loop);
      loop->dirty = 1;
      return;
    default:
      return;
  }
}

// A change of the home: follow, redraw, and carry out the command it answered.
void changed(kestrin_home_loop *loop, int32_t code) {
  // This comes before the command because a start command does not return until its game ends, and
  // by then come_back has set a different state.
  follow(loop);
  loop->dirty = 1;
  command(loop, code);
}

// ---------------------------------------------------------------------------------------------------------
// Pointer

// What a hover can change on a page, to tell whether it needs a redraw.
struct hover_marks {
  // A field that a page's hover can alter must be listed here and in marks_of, in the same order,
  // or its change will not be drawn until something else causes a redraw.
  int32_t focus_row, eu_button, save_button, dialog_choice, column, row, tab;
  bool operator==(const hover_marks &) const = default;
};

hover_marks marks_of(const kestrin_home &home) {
  return {home.focus_row,           home.eu_button,           home.save_button, home.dialog_choice,
          home.controls.cursor_column, home.controls.cursor_row, home.controls.tab};
}

void pointer(kestrin_home_loop *loop, float x, float y, bool click) {
  int ow = 0, oh = 0, ww = 0, wh = 0;
  // Events give window coordinates, while drawing uses the renderer's pixels. With a window 1280
  // wide and an output of 2560, x 100 becomes 200 before it is mapped into the scene.
  SDL_GetCurrentRenderOutputSize(loop->renderer, &ow, &oh);
  SDL_GetWindowSize(loop->window, &ww, &wh);
  // A window that reports no width or height leaves the coordinate unscaled and avoids a division
  // by zero.
  if (ww > 0) x = x * static_cast<float>(ow) / static_cast<float>(ww);
  if (wh > 0) y = y * static_cast<float>(oh) / static_cast<float>(wh);
  float sx = 0.0f, sy = 0.0f;
  kestrin_ui_draw_to_scene(loop->draw, x, y, &sx, &sy);
  const kestrin_home_hit hit = kestrin_ui_home_hit(&loop->home, sx, sy);
  kestrin_home &home = loop->home;
  switch (hit.kind) {
    case kestrin_home_hit_menu:
      if (click) {
        changed(loop, kestrin_home_click(&home, hit.position));
      } else if (home.menu_focus != hit.position) {
        kestrin_home_hover(&home, hit.position);
        changed(loop, kestrin_home_command_none);
      }
      return;
    case kestrin_home_hit_hero:
      if (click) {
        // Heroes react to clicks alone; hovering one changes nothing.
        kestrin_home_select(&home, hit.hero_kind);
        changed(loop, kestrin_home_command_none);
      }
      return;
    case kestrin_home_hit_back:
      // The back control takes the same path as the back key, so pages treat both alike.
      if (click) changed(loop, kestrin_home_act(&home, kestrin_home_action_back));
      return;
    case kestrin_home_hit_row:
    case kestrin_home_hit_cell: {
      const bool cell = hit.kind == kestrin_home_hit_cell;
      // A cell has its own column and row; a plain row carries its number in position and gets
      // column 0. The pages thus receive one record for both.
      const kestrin_home_page_hit page{cell ? hit.column : 0, cell ? hit.row : hit.position, hit.choice};
      if (click) {
        changed(loop, kestrin_home_page_click(&home, &page));
        return;
      }
      const hover_marks before = marks_of(home);
      const int32_t code = kestrin_home_page_hover(&home, &page);
      // Redraws when the hover moved a mark or answered a command. The marks are needed because
      // some pages answer 0 even when their focus moved.
      if (!(marks_of(home) == before) || code != kestrin_home_command_none) changed(loop, code);
      return;
    }
    case kestrin_home_hit_notice:
      if (click) {
        kestrin_home_slow_open(&home);
        changed(loop, kestrin_home_command_none);
      }
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Events

void answer(kestrin_home_loop *loop, int32_t state, int32_t kind, int32_t game, const char *path, int32_t copied) {
  // The launcher takes input again from here on, whatever the dialog's result was.
  loop->dialog_pending = 0;
  // A quit that came during the dialog takes effect now. The answer is still passed to the host
  // below, so a file chosen before the end is not lost.
  if (loop->quit_asked != 0) loop->running = 0;
  char message[kMessageSize] = "";
  if (loop->host != nullptr) {
    const kestrin_home_host &host = *loop->host;
    // The save kinds are tested as a range, so they must stay next to each other in their enum,
    // with import first and the mods export last. Every other kind is taken as a ROM or patch
    // choice.
    if (kind >= kestrin_dialog_import && kind <= kestrin_dialog_export_mods) {
      if (host.save_chosen != nullptr) host.save_chosen(host.context, game, kind, state, path, &loop->home);
    } else if (host.file_chosen != nullptr) {
      host.file_chosen(host.context, game, kind, state, path, copied, message, sizeof message);
    }
  }
  refresh(loop);
  follow(loop);
  loop->dirty = 1;
  toast(loop, message);
}

// A dialog's answer in the event, or one waiting in the dialogs' slot: carried out; true when there was one.
bool take_answer(kestrin_home_loop *loop, const SDL_Event *event) {
  int32_t state = 0, kind = 0, game = 0, copied = 0;
  char path[kPathSize];
  // Without an event the slot is asked instead, which catches an answer whose event did not reach
  // the loop. The path lives in this function's buffer, so it is valid only during the call to
  // answer.
  const int got = event != nullptr
                      ? kestrin_dialog_answer(event, &state, &kind, &game, path, sizeof path, &copied)
                      : kestrin_dialog_answer_undelivered(&state, &kind, &game, path, sizeof path, &copied);
  if (got == 0) return false;
  answer(loop, state, kind, game, path, copied);
  return true;
}

// Lists the events dropped while a dialog is open. Window events and gamepads coming or going are
// not among them, so the window's size and the list of pads stay right meanwhile.
bool is_input_while_dialog(uint32_t type) {
  switch (type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_EDITING:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_DROP_FILE:
    case SDL_EVENT_DROP_TEXT:
    case SDL_EVENT_DROP_BEGIN:
    case SDL_EVENT_DROP_COMPLETE:
    case SDL_EVENT_DROP_POSITION:
      return true;
    default:
      return false;
  }
}

void log_input(kestrin_home_loop *loop, const SDL_Event &e) {
  // Stays null for events that are not logged; these do not use up the limit. A finger has no code
  // and is logged with 0.
  const char *what = nullptr;
  int value = 0;
  if (e.type == SDL_EVENT_KEY_DOWN) {
    what = "key";
    value = static_cast<int>(e.key.key);
  } else if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    what = "controller button";
    value = e.gbutton.button;
  } else if (e.type == SDL_EVENT_FINGER_DOWN) {
    what = "finger";
  }
  if (what == nullptr || loop->inputs_logged >= kInputsLogged) return;
  ++loop->inputs_logged;
  kestrin_log("kestrin: home screen input: %s %d\n", what, value);
}

bool is_press(uint32_t type) {
  return type == SDL_EVENT_KEY_DOWN || type == SDL_EVENT_FINGER_DOWN || type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
}

bool is_window_event(uint32_t type) { return type >= SDL_EVENT_WINDOW_FIRST && type <= SDL_EVENT_WINDOW_LAST; }

void watch_event(kestrin_home_loop *loop, const SDL_Event &e) {
  kestrin_home_watch &w = loop->watch;
  // An end of 0 means that no watch is running.
  if (w.end == 0.0) return;
  ++w.events;
  if (is_press(e.type)) ++w.inputs;
  if (is_window_event(e.type)) ++w.window_events;
  // Finds the event's type in a small table, adding it if there is room. Once the table is full,
  // new types still count in the total but are not listed by type.
  uint32_t i = 0;
  while (i < w.type_count && w.types[i] != e.type) ++i;
  if (i < w.type_count) {
    ++w.type_counts[i];
  } else if (w.type_count < kestrin_home_watch_types) {
    w.types[w.type_count] = e.type;
    w.type_counts[w.type_count++] = 1;
  }
  // SDL numbers the application's life-cycle events in one run, from terminating to having entered
  // the foreground. They are logged one by one, as are window events, because they show what the
  // system did with the launcher after the game.
  const bool application = e.type >= SDL_EVENT_TERMINATING && e.type <= SDL_EVENT_DID_ENTER_FOREGROUND;
  if (application || is_window_event(e.type))
    kestrin_log("kestrin: home screen event 0x%x, %.0f ms after the game\n", e.type, now_ms() - w.returned);
}

void window_event(kestrin_home_loop *loop, const SDL_Event &e) {
  const char *said = nullptr;
  switch (e.type) {
    case SDL_EVENT_WINDOW_SHOWN:
      said = "shown";
      break;
    case SDL_EVENT_WINDOW_HIDDEN:
      said = "hidden";
      break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
      said = "focus gained";
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      said = "focus lost";
      break;
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
      said = "moved to another display";
      break;
    default:
      break;
  }
  if (said != nullptr) kestrin_log("kestrin: home screen window: %s\n", said);
  // Back from elsewhere (a file manager, say) on the Cartridge page: its files are read again.
  if (e.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED ||
      (e.type == SDL_EVENT_WINDOW_FOCUS_GAINED && loop->home.state == kestrin_home_page_cartridge)) {
    refresh(loop);
    follow(loop);
  }
  const SDL_WindowFlags flags = SDL_GetWindowFlags(loop->window);
  // Sizes in fullscreen or maximised are not stored, so the player's windowed size survives them.
  // The event's pixels are turned back into points: 1920 at scale 1.5 is kept as 1280.
  if (e.type == SDL_EVENT_WINDOW_RESIZED && (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) == 0) {
    const double s = kestrin_sdl_point_scale(loop->window);
    loop->width = nearest(e.window.data1 / s);
    loop->height = nearest(e.window.data2 / s);
  }
  // Any window event redraws, as the window's contents may have been lost or its size changed.
  loop->dirty = 1;
}

// A save dropped on the Cartridge page while its import is offered: the import's confirmation, as if chosen in
// the file dialog (the import's read and check judge it); true when it went there.
bool drop_save(kestrin_home_loop *loop, const char *path, int32_t game) {
  const kestrin_home_host &host = *loop->host;
  // The game is -1 when another page is open, which rules a save out there. All the conditions
  // must hold before the host is called, since a refusal sends the file on to the ordinary drop.
  if (game < 0 || host.save_chosen == nullptr ||
      kestrin_page_save_action_live(&loop->home, kestrin_home_save_button_import) == 0 ||
      kestrin_save_transfer_save_sized(path) == 0)
    return false;
  host.save_chosen(host.context, game, kestrin_dialog_import, kestrin_dialog_chosen, path, &loop->home);
  refresh(loop);
  follow(loop);
  loop->dirty = 1;
  return true;
}

void drop_file(kestrin_home_loop *loop, const char *path) {
  if (loop->host == nullptr || loop->host->drop == nullptr || path == nullptr) return;
  char message[kMessageSize] = "";
  const int32_t game = loop->home.state == kestrin_home_page_cartridge ? kestrin_home_game(&loop->home) : -1;
  // The save is tried first; the host's general drop sees the file only when it was not taken as
  // one.
  if (drop_save(loop, path, game)) return;
  const int32_t hero = loop->host->drop(loop->host->context, path, game, message, sizeof message);
  refresh(loop);
  // A result of 0 or more is the hero the file belongs to, and its tab is selected; a negative one
  // leaves the selection. It happens before follow, so the scene takes up the new hero in the same
  // step.
  if (hero >= 0) kestrin_home_select(&loop->home, hero);
  follow(loop);
  loop->dirty = 1;
  toast(loop, message);
}

void key_down(kestrin_home_loop *loop, const SDL_KeyboardEvent &key) {
  if (key.key == SDLK_F11) {
    // Repeats are ignored, or holding the key would switch back and forth. The choice is kept in
    // the loop so that restore_window can put it back after a game.
    if (!key.repeat && kestrin_sdl_fullscreen_only() == 0) {
      loop->fullscreen = loop->fullscreen != 0 ? 0 : 1;
      SDL_SetWindowFullscreen(loop->window, loop->fullscreen != 0);
    }
    return;
  }
  int32_t action = 0;
  if (kestrin_home_key_action(key.key, &action) == 0) return;
  // Actions 0 to 3 are the directions and may repeat while a key is held. Ok and back act once per
  // press, so a held Enter does not also activate what the first press opened.
  if (key.repeat && action > kestrin_home_action_right) return;
  changed(loop, kestrin_home_act(&loop->home, action));
}

// The order of the steps is a ranking: a dialog's answer, the hold while a dialog is open, a
// capture of a binding, and only then ordinary input. An event taken by an earlier step does not
// reach the later ones.
void handle(kestrin_home_loop *loop, const SDL_Event &e) {
  if (take_answer(loop, &e)) return;
  if (loop->dialog_pending != 0) {
    if (e.type == SDL_EVENT_QUIT) {
      // The loop keeps running so that the dialog can still answer. The end is only noted, and a
      // display lost from now on already counts as part of it.
      kestrin_sdl_display_holds_home(kestrin_sdl_display_home_ends);
      loop->quit_asked = 1;
    }
    if (e.type == SDL_EVENT_QUIT || is_input_while_dialog(e.type)) return;
  }
  int32_t device = kestrin_home_device_none;
  // The device is noted before the capture takes the event, so the hints follow the device even
  // while a binding is awaited.
  if (kestrin_home_input_device(&e, &device) != 0 && kestrin_home_input(&loop->home, device) != 0) loop->dirty = 1;
  int32_t captured = kestrin_home_command_none;
  // A captured key must not act as well, or binding an arrow would also move the focus.
  if (kestrin_home_capture(&loop->home, &e, &captured) != 0) {
    // The newly bound trigger is probably still pressed at this moment. Reading its state now
    // keeps that same pull from counting as back.
    if (captured == kestrin_home_command_store_settings) loop->trigger_held = kestrin_home_trigger_held(&loop->home);
    changed(loop, captured);
    return;
  }
  log_input(loop, e);
  watch_event(loop, e);
  if (kestrin_safe_area_event(loop->window, kPlace, &e, &loop->safe_area) != 0) loop->dirty = 1;
  const uint32_t update = kestrin_update_check_event();
  // An update type of 0 means that there is no such event to compare with. The version is taken at
  // most once, so a later event of this type changes nothing.
  if (update != 0 && e.type == update && take_newer_version(loop)) {
    follow(loop);
    loop->dirty = 1;
  }
  if (is_window_event(e.type)) {
    window_event(loop, e);
    return;
  }
  int32_t action = 0;
  switch (e.type) {
    case SDL_EVENT_QUIT:
      end_home(loop);
      return;
    case SDL_EVENT_MOUSE_MOTION:
      pointer(loop, e.motion.x, e.motion.y, false);
      return;
    case SDL_EVENT_MOUSE_BUTTON_UP:
      // The click acts on release, so pressing the button alone does nothing.
      if (e.button.button == SDL_BUTTON_LEFT) pointer(loop, e.button.x, e.button.y, true);
      return;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      // trigger_held carries the trigger's state from one axis event to the next; without it, each
      // movement of a pulled trigger would count as a new press.
      if (kestrin_home_button_action(&loop->home, &e, &loop->trigger_held, &action) != 0)
        changed(loop, kestrin_home_act(&loop->home, action));
      return;
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
      kestrin_sdl_pads_event(&loop->pads, &e);
      return;
    case SDL_EVENT_DROP_FILE:
      drop_file(loop, e.drop.data);
      return;
    case SDL_EVENT_KEY_DOWN:
      key_down(loop, e.key);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The turn

// The earliest of the scene's, the draw context's and the watch's due times; -1 for none.
double due_ms(const kestrin_home_loop *loop) {
  // Negative times mean that nothing is due and are passed over. Candidates of -1, 500 and 300
  // give 300.
  double due = -1.0;
  const double candidates[] = {kestrin_ui_home_due_ms(&loop->scene), kestrin_ui_draw_due_ms(loop->draw),
                               loop->watch.end != 0.0 ? loop->watch.next_summary : -1.0};
  for (const double d : candidates)
    if (d >= 0.0 && (due < 0.0 || d < due)) due = d;
  return due;
}

// How long the turn may sleep: 0 to poll, -1 when nothing is due (the wait still ends within
// kestrin_sdl_wait_most_ms, so that a lost display or a destroyed window is seen).
int wait_ms(const kestrin_home_loop *loop, double now) {
  if (loop->dirty != 0) return 0;
  // Sleeps for the rest of the frame's time: 6 ms after the last frame, 10 ms remain. A late frame
  // gives 0 rather than a negative number, which would mean an open-ended wait.
  if (loop->animating != 0) return std::max(0, static_cast<int>(kPaceMs - (now - loop->last_present)));
  // Idle work is left to do, so the turn only polls and goes on to it.
  if (loop->idle_pending != 0) return 0;
  const double due = due_ms(loop);
  if (due < 0.0) return -1;
  if (due <= now) return 0;
  // The cast cuts the fraction off, so one is added to avoid waking too early: 3.4 ms becomes a
  // sleep of 4.
  return static_cast<int>(due - now) + 1;
}

// "; by type 0x300 x2, ..." within 128 bytes.
void types_text(const kestrin_home_watch &w, char *out, size_t size) {
  // Terminated first, so the caller can print the text even when there are no types.
  out[0] = '\0';
  if (w.type_count == 0) return;
  size_t used = static_cast<size_t>(std::snprintf(out, size, "; by type "));
  for (uint32_t i = 0; i < w.type_count && used < size; ++i) {
    char item[32];
    const int n = std::snprintf(item, sizeof item, "%s0x%x x%u", i == 0 ? "" : ", ", w.types[i], w.type_counts[i]);
    // An entry that does not fit whole, with its terminator, is left out together with those after
    // it, so the text never ends in half a number.
    if (n < 0 || used + static_cast<size_t>(n) >= size) break;
    std::memcpy(out + used, item, static_cast<size_t>(n) + 1);
    used += static_cast<size_t>(n);
  }
}

void summarise(kestrin_home_loop *loop) {
  kestrin_home_watch &w = loop->watch;
  char types[128];
  types_text(w, types, sizeof types);
  char state[256];
  kestrin_android_activity_text("inputState", state, sizeof state);
  const SDL_WindowFlags flags = SDL_GetWindowFlags(loop->window);
  kestrin_log(
      "kestrin: home screen, %.0f s after the game: %u events (%u inputs, %u of the window%s), %u frames "
      "presented (at most %.1f ms), input focus %s%s%s%s\n",
      (w.next_summary - w.returned) / 1000.0, w.events, w.inputs, w.window_events, types, w.frames, w.longest,
      (flags & SDL_WINDOW_INPUT_FOCUS) != 0 ? "yes" : "no", (flags & SDL_WINDOW_HIDDEN) != 0 ? ", hidden" : "",
      state[0] != '\0' ? "; " : "", state);
  // The counts start again from zero for the next second, while the time of return, the frame
  // number and the end carry on.
  const kestrin_home_watch kept = w;
  w = {};
  w.returned = kept.returned;
  w.last_frame_logged = kept.last_frame_logged;
  // Counted from the planned time and not from now, so a turn that comes late writes one summary
  // for each second missed.
  w.next_summary = kept.next_summary + kSummaryMs;
  // The summary at 15000 ms moves the next to 16000, past the end, and closes the watch by setting
  // its end to 0.
  w.end = w.next_summary > kept.end ? 0.0 : kept.end;
}

// The renderer's output drawn from the home and presented; 1 when presented, 0 for an output with no pixels,
// -1 when its size cannot be read.
int draw_frame(kestrin_home_loop *loop, double now) {
  int w = 0, h = 0;
  if (!SDL_GetCurrentRenderOutputSize(loop->renderer, &w, &h)) {
    kestrin_log("kestrin: the launcher cannot draw: %s\n", SDL_GetError());
    return -1;
  }
  // Cleared even when there turns out to be nothing to draw on; a dirty home with an empty output
  // would make the loop poll without rest.
  loop->dirty = 0;
  if (w <= 0 || h <= 0) {
    loop->animating = 0;
    return 0;
  }
  // The design depends on the output's shape and the aspect setting, so it is chosen anew for each
  // frame, before the layout and the drawing read it.
  loop->home.design = kestrin_ui_layout_choose(w, h, static_cast<uint32_t>(loop->home.display.aspect));
  kestrin_ui_draw_layout(loop->draw, kestrin_ui_home_scene(&loop->home));
  kestrin_screen_band band{};
  // Works out the part of the output that the safe area leaves, and gives it to the draw context
  // in whole pixels before the frame begins.
  kestrin_touch_band(&band, w, h, &loop->safe_area);
  kestrin_ui_draw_band(loop->draw, nearest(band.y), nearest(band.height));
  kestrin_ui_draw_begin(loop->draw, w, h, now);
  loop->animating = kestrin_ui_home_draw(loop->draw, &loop->scene, &loop->home, now);
  kestrin_ui_draw_end(loop->draw);
  kestrin_home_watch &watch = loop->watch;
  if (watch.end != 0.0) {
    ++watch.frames;
    // Logged before the present as well as after it, so a present that hangs can be seen in the
    // log as a frame without its second line.
    kestrin_log("kestrin: home screen: presenting frame %u after the game\n", ++watch.last_frame_logged);
  }
  const double before = now_ms();
  SDL_RenderPresent(loop->renderer);
  if (watch.end != 0.0) {
    const double took = now_ms() - before;
    watch.longest = std::max(watch.longest, took);
    kestrin_log("kestrin: home screen: frame %u presented in %.1f ms\n", watch.last_frame_logged, took);
  }
  // This is the time from before the drawing, so the pace runs from the start of one frame to the
  // start of the next and the drawing time is not added to it.
  loop->last_present = now;
  // Each presented frame allows the draw context's idle work again, to be done once nothing needs
  // drawing.
  loop->idle_pending = 1;
  return 1;
}

// Leaves out the watch's due time, which can wake the turn: a summary needs no new frame.
bool draw_due(const kestrin_home_loop *loop, double now) {
  if (loop->dirty != 0) return true;
  if (loop->animating != 0 && now - loop->last_present >= kPaceMs) return true;
  const double scene = kestrin_ui_home_due_ms(&loop->scene), draw = kestrin_ui_draw_due_ms(loop->draw);
  return (scene >= 0.0 && scene <= now) || (draw >= 0.0 && draw <= now);
}

// One turn; -1 when the launcher cannot draw.
int turn(kestrin_home_loop *loop) {
  SDL_Event e;
  // Only the first event is waited for. The rest of the queue is handled before drawing, so a
  // burst of mouse motion costs one frame.
  if (kestrin_sdl_wait_event(&e, wait_ms(loop, now_ms()))) {
    handle(loop, e);
    while (loop->running != 0 && SDL_PollEvent(&e)) handle(loop, e);
  }
  // A signal asking the run to end is the window's close (also before its wake-up event came); a lost display
  // ends the launcher at once.
  if (kestrin_run_signals_take()) {
    // The signal goes through handle as a quit event, so it obeys the same rule as a closed window
    // and waits for an open dialog.
    e = SDL_Event{};
    e.type = SDL_EVENT_QUIT;
    handle(loop, e);
  }
  if (kestrin_sdl_display_lost()) loop->running = 0;
  // Looks once more for an answer waiting in the slot; with a dialog pending and no event to bring
  // it, the launcher would go on ignoring input.
  if (loop->running != 0) take_answer(loop, nullptr);
  if (loop->running == 0) return 0;
  // Read after the events, because handling one may have taken as long as a whole game.
  double now = now_ms();
  while (loop->watch.end != 0.0 && loop->watch.next_summary <= now) summarise(loop);
  int presented = 0;
  if (draw_due(loop, now)) {
    presented = draw_frame(loop, now);
    if (presented < 0) return -1;
  } else if (loop->idle_pending != 0 && loop->animating == 0) {
    // Done only in turns without a frame and with nothing moving, so it does not delay an
    // animation. The result says whether more remains, and keeps the loop polling until it is 0.
    loop->idle_pending = kestrin_ui_draw_idle(loop->draw);
  }
#if KESTRIN_TEST_SEAMS
  if (test_turn != nullptr) test_turn(test_turn_user, loop, presented);
#endif
  return 0;
}

// Steps 4 to 6 of opening: the home filled and shown as it stands.
void open_home(kestrin_home_loop *loop) {
  SDL_SetEventEnabled(SDL_EVENT_DROP_FILE, true);
  kestrin_home_init(&loop->home);
  // The margin setting is not known yet, so the edges start with 0. The refresh that follows
  // computes them again if the host fills in another margin.
  kestrin_safe_area_edges(loop->window, 0, &loop->safe_area);
  refresh(loop);
  kestrin_safe_area_report(loop->window, kPlace, "opened", &loop->safe_area);
  // The scene starts from the filled home, so this must come after the refresh.
  kestrin_ui_home_start(&loop->scene, &loop->home);
  // The update check may have finished before the home opened, in which case its version is taken
  // here and not at its event.
  if (take_newer_version(loop)) follow(loop);
  loop->dirty = 1;
  loop->running = 1;
}

int run(kestrin_home_loop *loop) {
  kestrin_run_signals_catch();  // before SDL's start, which would otherwise take SIGINT and SIGTERM until SDL_Quit
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    char message[512];
    kestrin_sdl_display_refused(1, message, sizeof message);
    kestrin_log("kestrin: %s\n", message);
    return 1;
  }
  kestrin_run_signals_wake_start();  // a signal wakes the loop's wait, and the pause menu's
  kestrin_update_check_events(1);
  // Asks for the desktop's mode, so it needs SDL's video to be started, and it must come before
  // the window is made with the size.
  fit_size(loop);
  if (!open_window(loop)) {
    kestrin_log("kestrin: the launcher's window cannot open: %s\n", SDL_GetError());
    return 1;
  }
  kestrin_sdl_display_holds_home(kestrin_sdl_display_home_shown);
  open_home(loop);
  // A turn that cannot draw ends the launcher with 1. Otherwise the loop runs until running is
  // cleared, and the result then depends on whether the display was lost before an end was asked.
  while (loop->running != 0)
    if (turn(loop) != 0) return 1;
  // A display lost as the end asked ends as asked.
  return kestrin_sdl_display_lost() && !kestrin_sdl_display_lost_in_end() ? 1 : 0;
}

}  // namespace

int kestrin_home_run(const kestrin_home_host *host, int32_t *width, int32_t *height) {
  const auto loop = std::make_unique<kestrin_home_loop>();
  loop->host = host;
  loop->width = *width;
  loop->height = *height;
  // The size is written back for every result, so the caller gets the last windowed size in
  // points, or the fitted one if the window was never resized.
  const int result = run(loop.get());
  *width = loop->width;
  *height = loop->height;
  // Runs after failures too, as run returns early and leaves its cleaning up to this call.
  close_all(loop.get());
  return result;
}

#if KESTRIN_TEST_SEAMS
// Passing null brings the real clock back; the user pointer is handed to each call unchanged.
void kestrin_home_run_test_clock(double (*clock)(void *user), void *user) {
  test_clock = clock;
  test_clock_user = user;
}

// The hook receives the loop itself and whether this turn presented a frame, so a test can inspect
// or change the state between turns.
void kestrin_home_run_test_turn(void (*turn)(void *user, kestrin_home_loop *loop, int presented), void *user) {
  test_turn = turn;
  test_turn_user = user;
}
#endif
