// The pause menu of a game started from the launcher: the home model in its paused state drawn over the game's
// last picture in the game's own window and renderer, with an event loop of its own that answers resume, save
// state, load state, quit to the launcher and the window's close through the session's callbacks record, and
// opens the Display, Controls and Cheats pages. The same record draws two toasts over the running game: the
// reminder of which key or button opens the menu, and notices. Its glyphs are rasterised ahead (prepare), so
// opening the menu does not stall; glyphs it still has to rasterise while open are counted as late.
//
// Times are UI milliseconds (the performance counter). Margins: 0 off, 1 auto, 2 small, 3 large. Games are home
// game indices (0..4), profiles 0 Faithful and 1 Enhanced, aspects as the settings' (0 auto, 1 16:9, 2 4:3), input
// devices as the home's (0 pointer or touch, 1 keys, 2 gamepad; -1 none). Main thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "pages/home.h"
#include "launcher/home_host.h"
#include "ui/ui_draw.h"
#include "launcher/home_scene.h"
#include "platform/safe_area.h"
#include "session/session_pause.h"

inline constexpr size_t kestrin_pause_reminder_bytes = 32;
inline constexpr size_t kestrin_pause_notice_bytes = 256;
// A toast shows at full opacity for this long, then fades out over the second time and is gone.
inline constexpr double kestrin_pause_toast_ms = 4000.0;
inline constexpr double kestrin_pause_toast_fade_ms = 600.0;
// The menu's toast after a state was saved.
inline constexpr char kestrin_pause_saved_text[] = "State saved";

// The menu's own model and animation while it runs; kept as the last run left them.
struct kestrin_pause_loop {
  kestrin_home home;
  kestrin_home_scene scene;
};

struct kestrin_pause {
  kestrin_ui_draw *draw;    // the launcher's draw context, not owned
  kestrin_home_host host;   // a copy of the games host's table; all absent without one
  int32_t game, profile;
  uint32_t aspect;
  kestrin_safe_area safe_area;  // of the current margin (safe_area.margin)
  int32_t margin;               // the margin given at creation
  int32_t prepared_width, prepared_height;  // the output the glyphs were prepared for; 0 before any
  int32_t prepared_band_y, prepared_band_height;
  uint32_t late_glyphs;
  int32_t reminder_pending;
  char reminder_text[kestrin_pause_reminder_bytes];  // the menu pad's name
  double reminder_start;                             // 0 until first drawn
  double reminder_held;  // when a notice began holding the reminder's timer; 0 while it runs
  int32_t reminder_drawn;
  char notice[kestrin_pause_notice_bytes];  // empty when none
  double notice_start;                      // 0 until first drawn
  int32_t device, key_used, mobile;         // the launcher home's, copied back after each pause
  kestrin_pause_loop loop;
};

// A zeroed record for one game; host may be null (no refresh or store). The margin is the game's screen margin;
// device, key-used and mobile flags come from the launcher's home (none: zero). None when memory runs out.
kestrin_pause *kestrin_pause_create(kestrin_ui_draw *draw, const kestrin_home_host *host, int32_t game,
                                    int32_t profile, uint32_t aspect, int32_t margin, const kestrin_home *home);
void kestrin_pause_destroy(kestrin_pause *pause);

// Before the game's first frame: the safe area of the current margin on the renderer's window, and the glyphs
// rasterised for the renderer's output ("before the first frame"). Nothing without a record, a draw context or
// an output size.
void kestrin_pause_prepare(kestrin_pause *pause, SDL_Renderer *renderer);

// Runs the menu over the game picture until the user resumes (0), quits to the launcher (1) or closes the window
// (2). The picture comes from the callbacks' game size and game image when they are set, else the whole texture
// at game_width x game_height. Afterwards the renderer's logical presentation is as it was, the clip is off, the
// blend mode none and the draw colour opaque black, and pending keyboard, mouse, joystick and gamepad events are
// dropped. Callbacks may be null (nothing to save, load or change). Without a record or draw context: 0 at once.
int kestrin_pause_run(kestrin_pause *pause, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *game_texture,
                      int32_t game_width, int32_t game_height, const kestrin_pause_callbacks *callbacks);

// One frame of the menu over the picture, as the run and the screenshot mode draw it: cleared to black, the
// picture in the draw context's band (whole scales, or filled keeping its aspect when fill), the veil, on the
// 4:3 design under a page the page's fill, then the home in its paused state with the home's design. Answers the
// home draw's animating flag.
int kestrin_pause_paint(kestrin_ui_draw *draw, SDL_Renderer *renderer, SDL_Texture *game_texture, int32_t game_width,
                        int32_t game_height, int fill, int32_t output_width, int32_t output_height,
                        kestrin_home_scene *scene, const kestrin_home *home, double now_ms,
                        const kestrin_pause_callbacks *callbacks);

// Called each game frame while kestrin_pause_overlay_pending: draws the notice, else (once the frame gives the
// go-ahead) the reminder, each at full opacity for 4000 ms and fading over 600 ms; the reminder's timer stands
// still while a notice shows. Leaves the renderer as the run does. 1 while a toast is shown or waits to be.
int kestrin_pause_overlay(kestrin_pause *pause, SDL_Renderer *renderer, const kestrin_pause_game_frame *frame);

// Arms the reminder with the menu pad's name (cut to 31 bytes; none: empty), its timer and drawn flag reset.
void kestrin_pause_reminder(kestrin_pause *pause, const char *menu_pad);
// Sets the notice (none or empty clears it) and restarts its timer. A notice of 256 bytes or more is kept as the
// 16:9 toast fits it (kestrin_ui_toast_text): its paths' middles, then its own, give way; its end stays. Nothing
// without a record.
void kestrin_pause_notice(kestrin_pause *pause, const char *text);

// Queries; 0 without a record.
int kestrin_pause_reminder_pending(const kestrin_pause *pause);
int kestrin_pause_overlay_pending(const kestrin_pause *pause);  // the reminder pending or a notice set
int kestrin_pause_reminder_drawn(const kestrin_pause *pause);
uint32_t kestrin_pause_late_glyphs(const kestrin_pause *pause);

// Copies the input device and key-used flag back into the launcher's home.
void kestrin_pause_input(const kestrin_pause *pause, kestrin_home *home);

#if KESTRIN_TEST_SEAMS
// The UI clock the pause menu and its toasts read (none: the performance counter again).
void kestrin_pause_test_clock(double (*clock)());
// Called as each run begins, once the menu's home is set up and before its first event, with the record and
// what the session handed it (none: nothing).
void kestrin_pause_test_run(void (*begin)(void *user, kestrin_pause *pause, const kestrin_pause_callbacks *callbacks),
                            void *user);
#endif
