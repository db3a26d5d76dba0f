// The session's side of the launcher's pause menu: the host loop's start, pause and pacing-query callbacks of a
// game started from the launcher. A pause holds the game (audio suspended, input released), runs the pause
// menu over the last picture with a callbacks record that describes the game and offers what the menu may do
// to it, applies the display settings the menu changes at once to the paused picture, queues the gameplay
// settings for the next frame and tells the host loop whether to resume or to end the run. The session is the
// user data of all three. Main thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

struct kestrin_session;
struct kestrin_settings;
struct kestrin_pause;  // the launcher's pause menu of one game, opaque here

// What the session hands the pause menu for one pause: the session as user, passed first to every operation,
// then the operations and the game's state in this order. An absent operation is skipped.
struct kestrin_pause_callbacks {
  void *user;
  // Save or load the session's savestate now: nonzero on success, else 0 with one sentence in the message.
  int32_t (*save)(void *user, char *message, size_t size);
  int32_t (*load)(void *user, char *message, size_t size);
  // The savestate's time as text ("%H:%M"), empty when there is none.
  void (*state_time)(void *user, char *text, size_t size);
  // Applies what the menu stored in the settings; answers the screen margin the game now uses.
  int32_t (*settings_changed)(void *user);
  // The menu's new cheat bits; 1 when they differ from those in force.
  int32_t (*cheats_changed)(void *user, int32_t bits);
  // The menu's window choice: 0 fullscreen, 2 to 4 a scale.
  void (*window_chosen)(void *user, int32_t choice);
  int32_t core_kind;          // 0 Accurate (SameBoy), 1 Fast (mGBA)
  int32_t neighbour_workers;  // the ghost workers choice: 0 auto, 1, 2
  int32_t input_device;       // the device that opened the menu; -1 when no input did
  int32_t cheat_bits;         // 1 no damage, 2 ammo, 4 rupees
  int32_t cheats_may_change;
  // Draws the paused game picture into the target rectangle (output pixels); nonzero when drawn.
  int32_t (*game_image)(void *user, SDL_Renderer *renderer, const SDL_FRect *target);
  int32_t swim_hold_may_change;
  int32_t item_hotkeys_may_change;
  int32_t window_choice;  // what the window shows: -1 not offered, -2 no choice's size, 0 fullscreen, 2..4 a scale
  int32_t window_width, window_height;  // the game window in pixels
  int32_t windows_refused;              // bit i: the window scale i + 2 is refused
  int32_t text_speed_may_change;
  // The paused picture's size.
  void (*game_size)(void *user, int32_t *width, int32_t *height);
  int32_t opened_by_key;  // an input opened the menu (0: the application went to the background)
};

// What the session tells the overlay each game frame.
struct kestrin_pause_game_frame {
  uint32_t go_ahead;     // the reminder may start its timer
  int32_t input_device;  // -1: the pause record's own
  int32_t width, height;  // the game picture's size (0: no picture; the toasts then sit at the top)
  uint32_t fill;          // the picture fills a fullscreen window
};

// The launcher's operations as the session reaches them: its pause menu's, used only with the menu record the
// launcher hands over in the options (each takes it first), and the game window's fitting, which the entry hands
// a game from the command line too. A session without the table has no pause menu and keeps its window's size.
struct kestrin_session_menu {
  // Before the game's first frame: the menu prepares its glyphs for the renderer's output.
  void (*prepare)(kestrin_pause *menu, SDL_Renderer *renderer);
  // Runs the menu over the game picture: 0 resume, 1 quit to the launcher, 2 the window was closed.
  int (*run)(kestrin_pause *menu, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *game_texture,
             int32_t game_width, int32_t game_height, const kestrin_pause_callbacks *callbacks);
  // The toasts over the running game: drawn each frame while pending.
  int (*overlay)(kestrin_pause *menu, SDL_Renderer *renderer, const kestrin_pause_game_frame *frame);
  int (*overlay_pending)(const kestrin_pause *menu);
  int (*reminder_pending)(const kestrin_pause *menu);
  void (*notice)(kestrin_pause *menu, const char *text);
  // The menu's input device for the backend's menu source (-1 none), and whether an input opened it.
  int32_t (*menu_device)(int32_t source);
  int32_t (*menu_by_key)(int32_t source);
  // The largest scale up to the one asked at which the picture fits the window's display.
  uint32_t (*fitting_scale)(SDL_Window *window, uint32_t scale, uint32_t width, uint32_t height);
  // The game window for a window scale setting; picture_size packs the width (low 32 bits) and height.
  void (*game_window)(const kestrin_settings *settings, int32_t window_scale, SDL_Window *window,
                      uint64_t picture_size, int32_t *fullscreen, uint32_t *scale);
};

// The host's start callback: once the backend started, the pause menu prepares its glyphs for the renderer.
void kestrin_session_started(void *session);
// The host's pause callback: runs the pause menu; 0 resumes the game, 1 ends the run (the menu quit to the
// launcher, the window was closed, or a load asked for the game to start again).
int kestrin_session_pause(void *session);
// The host's pacing query after a pause: -1 when the pause left the pacing alone, else 1 when the display
// paces the frames from now, 0 when the host does. Reported once (with its line) after the pause changed it.
int kestrin_session_display_paces_now(void *session);

// The record one pause hands the pause menu: the session's operations and what the menu shows of the game.
// `window` is the game's window (none: no window facts), `source` the backend's menu source (0 the application
// went to the background, 1 Escape, 2 a controller, 3 the touch pause button).
void kestrin_session_pause_record(kestrin_session *session, SDL_Window *window, int32_t source,
                                  kestrin_pause_callbacks *record);
