// The launcher: its own SDL window and renderer, the home model and scene, and one event loop on the main thread
// until the user exits or the window closes. The loop sleeps in SDL's event wait until something is due (a
// toast's end, a tween, a glyph rebuild, a post-game summary), draws only when something changed and paces at
// 16 ms only while the scene moves. Everything it asks of the application (refresh the home, store the settings,
// choose files, start a game) goes through the home host table; a game runs nested inside the loop in the
// launcher's window, and the loop puts the window back afterwards. File dialogs answer through SDL events and the
// dialogs' answer slot, the update check through its registered event. SDL is started and quit here. Main thread.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

#include "pages/home.h"
#include "launcher/home_host.h"
#include "ui/ui_draw.h"
#include "launcher/home_scene.h"
#include "platform/safe_area.h"
#include "platform/sdl_input.h"

// Runs the launcher. host may be null (every host operation is then skipped). width and height hold the launcher
// window's size in points (the settings' launcher_window); the size the window last had is written back on every
// return. 0 when the user exits (Exit, the window's close, or a game whose window was closed); 1 when SDL, the
// window, the renderer or the draw context cannot be had, or the renderer's output size cannot be read, with the
// line on the standard error stream.
int kestrin_home_run(const kestrin_home_host *host, int32_t *width, int32_t *height);

// The six event types a post-game watch counts by.
inline constexpr int kestrin_home_watch_types = 6;

// What the launcher watches for 15 s after a game returned: a summary a second on the standard error stream.
struct kestrin_home_watch {
  double returned;      // ms
  double end;           // ms; 0 = no watch
  double next_summary;  // ms
  double longest;       // the longest present, ms
  uint32_t events, inputs, window_events;
  uint32_t frames;             // frames presented
  uint32_t last_frame_logged;  // the number of the last frame logged
  uint32_t types[kestrin_home_watch_types];
  uint32_t type_counts[kestrin_home_watch_types];
  uint32_t type_count;  // types seen, at most 6
};

// The loop's one record, zeroed at the start. Only the loop changes it; the tests read it.
struct kestrin_home_loop {
  const kestrin_home_host *host;
  SDL_Window *window;
  SDL_Renderer *renderer;
  kestrin_sdl_pads pads;
  kestrin_ui_draw *draw;
  kestrin_home home;
  int32_t followed_state;  // the page state at the last follow
  kestrin_home_scene scene;
  int32_t width, height;  // points
  int32_t fullscreen;
  kestrin_safe_area safe_area;
  int32_t dirty;         // redraw at the next turn
  int32_t animating;     // the last draw reported motion
  int32_t idle_pending;  // the draw context may have idle work left
  int32_t running;
  int32_t dialog_pending;  // a file dialog's answer is awaited
  int32_t quit_asked;      // a quit came while a dialog was open
  uint32_t inputs_logged;
  int32_t trigger_held;  // the menu trigger
  kestrin_home_watch watch;
  double last_present;  // ms
};

#if KESTRIN_TEST_SEAMS
// The loop's clock in milliseconds (none: SDL's performance counter).
void kestrin_home_run_test_clock(double (*clock)(void *user), void *user);
// Called at the end of every turn of the loop (none: nothing); presented is 1 when the turn presented a frame.
void kestrin_home_run_test_turn(void (*turn)(void *user, kestrin_home_loop *loop, int presented), void *user);
#endif
