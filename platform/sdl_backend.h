// The SDL backend: the kestrin_backend that shows the game in a window (its own, or the launcher's window and
// renderer), plays its sound through an SDL audio stream, turns keys, gamepads and fingers into events, keeps
// time with SDL's performance counter and tells the host loop when the application goes to the background.
// Create it with kestrin_sdl_backend_init, hand it to the host loop, read its reports, then release it; a
// backend is started once. Everything runs on the main thread. Operations answer 1 for success, 0 for
// failure; getters and live operations accept a backend without a context and then do nothing (or answer 0).
// Also the window operations shared with the launcher (no context needed).
#pragma once

#include "core/backend.h"
#include "platform/safe_area.h"
#include "platform/sdl_input.h"
#include "platform/touch_controls.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

// Drawn over every presented frame; answering 0 retires it for the rest of the run.
using kestrin_sdl_overlay_fn = int (*)(void *user, SDL_Renderer *renderer);

// What the backend is built from. A null key, pad or menu pad name means its default; a null hotkey or bind
// name means unbound; an empty name always means unbound. Names are SDL's own.
struct kestrin_sdl_config {
  int32_t window_scale;  // whole scale of the picture in a window; 0 means 4
  int32_t fullscreen;
  SDL_Window *window;      // the launcher's window to reuse; null: the backend makes its own
  SDL_Renderer *renderer;  // the launcher's renderer (set together with window)
  int32_t vsync;
  const char *key_names[8];  // right, left, up, down, A, B, select, start
  const char *pad_names[4];  // A, B, select, start
  const char *hotkey_key_names[4];
  const char *hotkey_pad_names[4];
  const char *bind_b_key_name;  // held to bind a hotkey slot to B
  const char *bind_a_key_name;  // held to bind a hotkey slot to A
  const char *menu_pad_name;    // gamepad button or trigger that opens the pause menu
  int32_t pause_available;      // Escape and the menu button ask for a pause instead of quitting
  int32_t touch_controls;
  int32_t fill;           // scaling "fill" (0: "sharp")
  int32_t screen_margin;  // 0 off, 1 auto, 2 small, 3 large
  kestrin_sdl_overlay_fn overlay;
  void *overlay_user;
};

inline constexpr int kestrin_sdl_underrun_records = 16;
inline constexpr int kestrin_sdl_event_queue = 16;

// One audio underrun: frames presented so far, ns since the last accepted chunk, ms of audio queued right
// after that chunk, and the last present's duration in ns.
struct kestrin_sdl_underrun {
  uint32_t frames;
  uint64_t since_chunk_ns;
  uint32_t queued_ms;
  uint64_t present_ns;
};

// The backend's context, one zeroed heap record owned by the backend. Only the platform layer's own files
// touch its fields; the tests read them.
struct kestrin_sdl_context {
  // Bindings: SDL keycodes (0 unbound) and gamepad buttons (-1 unbound).
  uint32_t keys[8];
  int32_t pads[4];
  uint32_t hotkey_keys[4];
  uint32_t bind_b_key;
  uint32_t bind_a_key;
  int32_t hotkey_pads[4];
  int32_t menu_button;
  int32_t menu_axis;  // 4 or 5 when a trigger opens the menu, else -1
  int32_t menu_trigger_held;

  SDL_Window *window;
  SDL_Renderer *renderer;
  SDL_Texture *game_texture;
  SDL_Texture *layer_texture;  // sprite layer (left half) and patch (right half)
  int32_t layer_width, layer_height;
  // Under fill the picture is first enlarged by a whole factor with nearest sampling into this target,
  // which is then sampled linearly: sharp pixels at any scale without a pixel-art scale mode.
  SDL_Texture *prescale_texture;
  int32_t prescale_factor;
  int32_t prescale_stale;  // the game texture changed since the last enlargement

  // Presentation.
  kestrin_subpixel_frame subpixel;  // the last one drawn, pixel pointers cleared
  int32_t layer_uploaded;
  int32_t drawn_subpixel;            // the last frame was drawn with the sub-pixel shift
  kestrin_backend_frame shown_box;   // pointers cleared; its box width is 0 unless the last frame drew one
  kestrin_backend_frame last_frame;  // pointers cleared
  SDL_FRect shown_crop;
  int32_t crop_shown;

  int32_t game_width, game_height;
  int32_t logical_width, logical_height;
  int32_t logical_fill;  // the fill-in-force state the logical presentation was set for

  int32_t fill_chosen;
  int32_t fill_in_force;
  int32_t pause_available;
  int32_t launcher_window;     // the window and renderer belong to the launcher
  uint32_t started_subsystems;  // the SDL subsystems started here (launcher window), 0 for none
  int32_t window_closed;
  int32_t signals_waking;  // this backend (its own window) started the signals' wake-up

  kestrin_touch_controls touch;
  uint32_t touch_buttons;
  int32_t touch_in_use;

  kestrin_sdl_overlay_fn overlay;
  void *overlay_user;

  kestrin_backend_suspend_fn suspend_callback;
  void *suspend_data;
  int32_t suspended;  // set by the event watch, read by the next poll

  SDL_AudioStream *audio;
  int32_t silent;  // the game is heard but no sound device could be opened: it plays without sound
  kestrin_sdl_pads gamepads;
  uint32_t sample_rate;
  int32_t playing;
  uint32_t underruns;
  uint32_t chunks_dropped;
  uint64_t last_chunk_ns;
  uint32_t queued_after_chunk;  // bytes
  uint64_t last_present_ns;     // duration of the last SDL_RenderPresent

  uint64_t step_sum[3];  // upload, draw, present
  uint64_t step_max[3];
  uint64_t timed_presents;

  kestrin_sdl_underrun underrun_records[kestrin_sdl_underrun_records];

  uint32_t queue_largest;  // bytes
  uint64_t queue_sum;
  uint64_t queue_samples;

  int32_t window_scale;
  int32_t fullscreen;
  int32_t vsync;

  // The presenting time runs from the end of the first present to the end of the last, less the intervals between
  // two presents in which the game was away: held by the pause menu, or the process stopped (Ctrl-Z, SIGSTOP) and
  // continued. Those are left out whole, their time and themselves, so the rate counts frames that followed one
  // another as the player saw them.
  uint32_t frames_presented;
  uint64_t first_present_end, last_present_end, away_ns;
  uint32_t intervals_away;
  uint32_t continues_seen;  // the run's count of continues at the last present
  int32_t held;             // the pause menu holds the game
  int32_t away;             // since the last present the game was held or the process stopped

  char renderer_name[32];
  int32_t renderer_vsync;

  uint32_t stick_bits;  // left stick: right/left and up/down joypad bits
  int32_t menu_source;  // 0 nothing (or background), 1 Escape, 2 controller, 3 touch pause
  int32_t last_input;   // 1 keyboard, 2 controller, 3 touch
  kestrin_backend_event queue[kestrin_sdl_event_queue];
  uint32_t queue_count;

  // During a present only (read by the touch drawing's callbacks).
  const kestrin_backend_frame *presenting;
  SDL_FRect presenting_crop;
  int32_t presenting_crop_shown;
};

// Creation and release. Init copies the config (none: scale 4, everything off, default bindings), resolves
// the bindings and fills the slots; 0 when memory runs out. Release frees the context and clears the slot.
int kestrin_sdl_backend_init(kestrin_backend *backend, const kestrin_sdl_config *config);
void kestrin_sdl_backend_release(kestrin_backend *backend);

// Live changes while a game runs.
void kestrin_sdl_backend_set_vsync(kestrin_backend *backend, int on);
void kestrin_sdl_backend_set_fill(kestrin_backend *backend, int fill);
void kestrin_sdl_backend_set_window(kestrin_backend *backend, int fullscreen, int scale);
void kestrin_sdl_backend_set_screen_margin(kestrin_backend *backend, int margin);
void kestrin_sdl_backend_set_window_closed(kestrin_backend *backend);
void kestrin_sdl_backend_rebind(kestrin_backend *backend, const kestrin_sdl_config *config);
void kestrin_sdl_backend_suspend_audio(kestrin_backend *backend);
// on: entering the pause menu; off: leaving it (gamepads reopened, safe area recomputed).
void kestrin_sdl_backend_hold(kestrin_backend *backend, int on);

// Reports.
int kestrin_sdl_backend_scaling(kestrin_backend *backend, int *fill_chosen, int *fill_in_force);
int kestrin_sdl_backend_whole_scale(kestrin_backend *backend);
int kestrin_sdl_backend_window_closed(kestrin_backend *backend);
// 1 when the game was to be heard but no sound device could be opened: it played without sound.
int kestrin_sdl_backend_silent(kestrin_backend *backend);
// What asked for the pause menu last (0 nothing or the background, 1 Escape, 2 a controller, 3 the touch
// pause button) and the device used last (1 keyboard, 2 controller, 3 touch).
int kestrin_sdl_backend_menu_source(kestrin_backend *backend);
int kestrin_sdl_backend_last_input(kestrin_backend *backend);
void kestrin_sdl_backend_audio_report(kestrin_backend *backend, uint32_t *underruns, uint32_t *dropped,
                                      uint32_t *largest_ms, uint32_t *average_ms);
uint32_t kestrin_sdl_backend_underruns(kestrin_backend *backend, const kestrin_sdl_underrun **records);
// Presenting seconds leave out the intervals in which the game was away (the pause menu, a stop of the process);
// 0 with one frame or less. The rate is the intervals counted over those seconds; 0 without either.
void kestrin_sdl_backend_present_report(kestrin_backend *backend, uint32_t *frames, double *seconds,
                                        const char **renderer_name, int *renderer_vsync);
double kestrin_sdl_backend_present_rate(kestrin_backend *backend);
// Upload, draw and present steps in milliseconds: averages and worst.
void kestrin_sdl_backend_present_steps(kestrin_backend *backend, double averages[3], double worst[3]);

// The backend's clock: SDL's performance counter in ns, never 0 while the counter's frequency is known.
uint64_t sb_sdl_monotonic_ns(void *context);

// Window operations (sdl_window.cpp).
uint64_t kestrin_sdl_window_flags();
int kestrin_sdl_fullscreen_only();
int kestrin_sdl_screen_size(SDL_Window *window, int *width, int *height);
int kestrin_sdl_screen_4_3(SDL_Window *window);
// 1 when long side / short side is below 14/9.
int kestrin_sdl_size_is_4_3(int width, int height);
float kestrin_sdl_pixel_ratio(SDL_Window *window);
float kestrin_sdl_point_scale(SDL_Window *window);
SDL_Window *kestrin_sdl_create_window(int width, int height, uint64_t flags);
SDL_Renderer *kestrin_sdl_create_renderer(SDL_Window *window, int vsync);
void kestrin_sdl_size_window(SDL_Window *window, int pixel_width, int pixel_height);
void kestrin_sdl_place_window(SDL_Window *window, int centre_x, int centre_y);
int kestrin_sdl_display_refresh_hz();
// Whether SDL's video starts, that is whether the display opens (DISPLAY unset or naming no server: not): 1, else 0
// with the one line that says so, SDL's reason and the way out (a game's: --no-window or a virtual display; the
// launcher's: a virtual display). Asked before a window run says or writes anything; nothing stays started.
int kestrin_sdl_display_opens(int launcher, char *message, size_t size);
// That line, with SDL's last error as the reason, for a start of SDL's video that failed.
void kestrin_sdl_display_refused(int launcher, char *message, size_t size);
// Every window kestrin_sdl_create_window makes on X11 has its display watched: when the connection is lost (the
// X server gone, the window's client killed by another program), libX11 (1.7 and later) calls the program's exit
// handler in place of exit(1); when another client destroys the window (`xdotool windowclose`) once
// kestrin_sdl_create_renderer gave it its renderer, its DestroyNotify and Xlib's error about it are taken in place
// of Xlib's exit. While a game runs on it (its SDL backend started and not stopped) the loss is said on the log and
// noted: from then on this answers what became of the display, the SDL backend's poll answers a quit and its
// present does nothing, the waits below end at once, and neither the backend nor the launcher asks the display for
// anything more (its window, renderer and SDL are left to the process's end); SDL is handed no more events of a
// destroyed window, and its waits for that window's map or unmap end. A game holds the display from its backend's
// start until the session has finished its files, its end included: a loss after its quit was handed out (or with
// a signal not yet taken) is part of that end, said so, and leaves the run's status to the end asked for; so is a loss
// as the launcher's home ends (below). Without either a lost connection exits the process with 1 after the same line,
// as Xlib would; a destroyed window ends the launcher's loop, status 1. Elsewhere (Wayland, an older libX11) a lost display ends the run as SDL and the
// display library make it.
inline constexpr int kestrin_sdl_display_kept = 0;
inline constexpr int kestrin_sdl_display_connection_lost = 1;
inline constexpr int kestrin_sdl_display_window_destroyed = 2;
int kestrin_sdl_display_lost();
// "the display was lost" or "the game's window was destroyed by another program"; "" while the display is kept.
const char *kestrin_sdl_display_loss();
// 1 when the display was lost (or the window destroyed) after the game was asked to end.
int kestrin_sdl_display_lost_in_end();
// What the display holds: set by the SDL backend's start (plays), its poll's quit and its stop (ends, after plays
// only), and the backend's release once the session's files are finished (no game).
inline constexpr int kestrin_sdl_display_no_game = 0;
inline constexpr int kestrin_sdl_display_game_plays = 1;
inline constexpr int kestrin_sdl_display_game_ends = 2;
void kestrin_sdl_display_holds_game(int state);
// What the display holds of the launcher's home, in the same three states: shown from its window's opening, ending
// once its end is asked (a quit, a signal, its Exit, its game's window closed) until its settings are stored. A loss
// while it ends (or with a signal not yet taken) is part of that end, said so; one while it is shown with no request
// ends the process as above.
inline constexpr int kestrin_sdl_display_no_home = kestrin_sdl_display_no_game;
inline constexpr int kestrin_sdl_display_home_shown = kestrin_sdl_display_game_plays;
inline constexpr int kestrin_sdl_display_home_ends = kestrin_sdl_display_game_ends;
void kestrin_sdl_display_holds_home(int state);
// SDL's end for a run that started it, with the window and renderer it made (null: none left): on X11 its video,
// that window and renderer with it, is left to the process's end (SDL_Quit closes SDL's second connection to the
// server, which the program cannot watch, and the window's destruction waits without a bound for its unmap: on a
// server gone meanwhile Xlib would exit the process in the first, and the second would never end); elsewhere the
// renderer and the window are destroyed and SDL quit.
void kestrin_sdl_quit(SDL_Window *window, SDL_Renderer *renderer);
// The longest an event loop waits before it looks again at its notes: SDL's wait may never return on a broken
// connection, and a destroyed window sends nothing that wakes it.
inline constexpr int32_t kestrin_sdl_wait_most_ms = 250;
// An event within ms (0: only one already there; under 0: no due time), never waiting longer than
// kestrin_sdl_wait_most_ms; false at once once the display is lost.
bool kestrin_sdl_wait_event(SDL_Event *event, int32_t ms);
// For the signals' thread: the last window made here is sent a map through a connection of its own, which ends a
// wait of SDL's for the window's map that the server or a window manager never answers; SDL is not handed it.
// Nothing without a watched X11 window, or once the connection is lost.
void kestrin_sdl_unblock_waits();
// SDL_PushEvent for threads other than the main one, refused once the display is lost: SDL would wake the waiting
// main thread through a connection of its own, broken too, and Xlib would exit the process from that thread.
bool kestrin_sdl_push_event(SDL_Event *event);
// The settings folder with a final separator: KESTRIN_SETTINGS_DIR, else SDL's preference folder (which SDL makes
// when it is missing). 1, or 0 with none (also when it does not fit the buffer).
int kestrin_sdl_settings_dir(char *buffer, size_t size);
// The same folder found without making anything (a windowless run, which only reads what is there): where SDL's
// preference folder is or would be.
int kestrin_sdl_settings_dir_found(char *buffer, size_t size);
// SDL_SetRenderLogicalPresentation, then the viewport queued again: SDL 3.2 otherwise keeps drawing with the
// previous presentation's offset until something else moves the viewport.
bool kestrin_sdl_logical_presentation(SDL_Renderer *renderer, int width, int height,
                                      SDL_RendererLogicalPresentation mode);
// fill and fullscreen: letterbox, linear sampling after a whole pre-scale (2); else integer scale, nearest (0).
int kestrin_sdl_presentation(int fill, int fullscreen, SDL_RendererLogicalPresentation *mode,
                             SDL_ScaleMode *scale_mode);
