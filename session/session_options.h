// The options of one run or one game start: what the command line (or the launcher's games host) asks of a
// session. Texts are borrowed (command-line arguments, or the launcher's buffers) and must outlive the
// session; choices are small numbers with 0 meaning not given. Fill with kestrin_session_defaults first.
#pragma once

#include "platform/sdl_backend.h"

#include <cstdint>

struct kestrin_pause;          // the launcher's pause menu of one game
struct kestrin_settings;       // session/settings.h
struct kestrin_session_menu;   // its operations (session/session_pause.h)
struct kestrin_state_display;  // display choices a savestate needs

inline constexpr uint32_t kestrin_session_mods_max = 8;

struct kestrin_session_options {
  const char *rom;                             // a ROM file or a zip holding one
  const char *patch;                           // BPS patch applied to the ROM in memory
  const char *save;                            // battery save path; null: derived from the patch or the ROM
  const char *screenshot;                      // PPM written at the end
  const char *record;                          // route file to record
  const char *play;                            // route file to replay
  const char *item_hotkeys;                    // "off", "use" or "equip"
  const char *mods[kestrin_session_mods_max];  // mod folders
  uint32_t mod_count;                          // 0 to 8
  int32_t mods_refused_off;                    // a mod whose load is refused plays as off (a launcher start)
  const char *start_at_house;                  // mod house name, "NAME" or "MOD/NAME"
  const char *language;                        // language code
  const char *eu_rom;                          // European ROM file or folder
  const char *language_pack;                   // language pack file
  const char *colour_correction;               // "on" or "off"
  const char *vsync;                           // "auto", "on" or "off"
  uint32_t frames;                             // frame limit; 0 none
  uint32_t no_window;                          // windowless backend, no audio, no settings file
  uint32_t mute;                               // no audio
  uint32_t diagnostics;                        // the game event log
  uint32_t native_renderer;                    // the frame check and its picture
  uint32_t enhanced;                           // play in the Enhanced view
  uint32_t zoom_out;                           // the view drawn back (far)
  uint32_t continuous;                         // continuous room transitions
  uint32_t view;                               // 1 near, 2 medium, 3 far
  uint32_t view_4_3;                           // the view's shape is 4:3 (settled before the start)
  uint32_t screen_width;                       // the screen the far view is fitted to, in pixels; 0: no screen found
  uint32_t screen_height;
  uint32_t margin_height;  // the screen's height less the height of the band kept to
  uint32_t aspect;         // 1 auto, 2 16:9, 3 4:3
  uint32_t ghosts;         // 1 auto, 2 one, 3 two
  uint32_t core;           // 1 SameBoy, 2 mGBA
  uint32_t screen_margin;  // 1 off, 2 auto, 3 small, 4 large
  uint32_t continuous_swim;
  uint32_t continuous_diagonal;
  uint32_t continuous_steps;
  uint32_t continuous_line;
  uint32_t swim_hold;
  uint32_t cheats;           // 1 no-damage, 2 ammo, 4 rupees
  uint32_t cheats_given;     // "--cheats" was given
  uint32_t text;             // 1 classic, 2 compact
  uint32_t text_size;        // 1 normal, 2 large, 3 xlarge
  uint32_t text_speed;       // 1 classic, 2 instant
  uint32_t unvisited_rooms;  // 1 shown, 2 hidden
  uint32_t text_box;         // 1 standard, 2 wide
  uint32_t neighbours;       // neighbour objects (1 by default)
  uint32_t camera;           // camera profile 1 or 2; 0: the settings' camera
  uint32_t pretend_slow;     // the run counts as one that ran slowly
  // The backend's part: window scale (4 by default), fullscreen, the launcher's window and renderer to reuse
  // (none from the command line), vsync, bindings, pause available, touch controls, fill, screen margin and
  // overlay. A start whose window is the launcher's is a start under the launcher.
  kestrin_sdl_config sdl;
  kestrin_pause *pause;  // the launcher's pause menu for this game; none from the command line
  const kestrin_session_menu *menu;  // its operations, filled by the launcher; none: no pause menu
  // A launcher start: the command line's options carrying this game's profile allowed (1: the image may play
  // Enhanced). A savestate's restart settles the display choices it would play from it; none from the command line.
  const kestrin_session_options *launcher_options;
  uint32_t profile_allowed;  // the same flag, as the launcher's start settled it
  uint32_t load_at_start;          // a savestate is loaded at the first frame (a restart asked by the pause menu)
  const char *notice;              // the pause menu's notice shown with that load
  kestrin_state_display *display;  // the display choices to put back if that load is refused after all
  // A windowless run's settings file as it is (kestrin_settings_read_names): no setting is taken from it, but the
  // files it names and keeps are the game's own to every output (session/own_files.h). None: the run's settings
  // record is the file's.
  const kestrin_settings *settings_file;
};

// Zeroes the record, then neighbour objects on and the window scale 4.
void kestrin_session_defaults(kestrin_session_options *options);

struct SDL_Window;

// The values the pause bridge last applied, compared with the settings by kestrin_session_settings_changed;
// a field at -1 is not followed.
struct kestrin_session_settings_previous {
  int32_t colour_correction;
  int32_t fill;
  int32_t hud;  // the status bar mode
  int32_t margin;
  int32_t text_size;
  int32_t swim_hold;
  int32_t hotkeys_game;  // 0 Ages, 1 Seasons; the item hotkeys mode is followed only for these
  int32_t hotkeys_mode;
  int32_t text_speed;
  int32_t vsync;  // 0 auto, 1 on, 2 off
  int32_t large_menus;
  int32_t unvisited_hidden;
};

// Operations on the options and the settings shared by the entry, the session, the pause bridge, the
// savestates and the launcher's games host. They keep no state. "display" is the window whose display is
// asked, none for the primary display.

// The screen margin in force, 0 off to 3 large: the choice less one when it is 1 to 4, else the settings'.
int kestrin_session_screen_margin(uint32_t choice, const kestrin_settings *settings);
// The screen's height less the height of the band the margin (0 off to 3 large) keeps to, for a screen of
// width x height pixels and the safe area of the window's display (none: the primary display's).
uint32_t kestrin_session_margin_height(SDL_Window *window, int margin, int width, int height);
// 1 when the view is 4:3: the aspect choice, else the settings' aspect, auto asking the display.
int kestrin_session_view_4_3(const kestrin_session_options *options, const kestrin_settings *settings,
                             SDL_Window *display);
// The settings' vsync text as a choice: 1 "on", 2 "off", 0 anything else (auto).
uint32_t kestrin_session_vsync_choice(const char *text);
// 1 for "on"; for "auto" on at 59 to 61 Hz; 0 otherwise.
int kestrin_session_vsync_on(const char *text, float refresh_hz);
// The screen the far view is fitted to. Clears the outputs; with a named aspect (choice or settings) or the
// far view fixed answers that non-zero value and fits nothing; else reads the display's size (0 when it gives
// none) and the height the margin band leaves out, and answers 0.
int kestrin_session_far_screen(const kestrin_session_options *options, const kestrin_settings *settings,
                               SDL_Window *display, uint32_t *width, uint32_t *height, uint32_t *margin_height);
// The surface of a view in pixels, by view (0 near, 1 medium, 2 far; above 2 far) and screen shape (16:9, or
// 4:3 with four_three): 256x144, 384x216, 480x270 and 213x160, 320x240, 480x360; the far one unfitted.
void kestrin_session_view_surface(uint32_t view, int four_three, uint32_t *width, uint32_t *height);
// The view's size for the view index (0 near, 1 medium, 2 far, above 2 near), fitted to the options' screen.
void kestrin_session_view_size(const kestrin_session_options *options, uint32_t view, uint32_t *width,
                               uint32_t *height);
// Settles the display options of a launcher start in the options: 1 Enhanced, 0 Faithful; the out size is
// the view's (160x144 when Faithful).
int kestrin_session_display_options(kestrin_session_options *options, const kestrin_settings *settings,
                                    int profile_allowed, SDL_Window *display, uint32_t *width, uint32_t *height);
// Compares what the pause may change with the previous values, takes the current ones and answers the bits
// that changed: 1 colour correction, 2 fill, 4 status bar, 8 margin, 16 swim hold, 32 item hotkeys,
// 64 text size, 128 text speed, 256 vsync, 512 large menus, 1024 unvisited rooms.
uint32_t kestrin_session_settings_changed(const kestrin_settings *settings, uint32_t margin_choice,
                                          uint32_t text_size_choice, kestrin_session_settings_previous *previous);
// 1 when a text layout is needed (an allowed compact text or wide box asked in the Enhanced view), with the
// pixels a line (192 wide, else 128), lines a box 0 (the language's default) and classic unless compact.
int kestrin_session_text_layout(int compact_allowed, int wide_allowed, int enhanced, int compact_asked, int wide_asked,
                                uint32_t *line_pixels, uint32_t *lines, int *classic);
// The window choice the game's window shows now: a negative choice as it is, 0 fullscreen, the choice when the
// window is exactly scale times the surface, else 2 to 4 when it is that multiple, else -2.
int32_t kestrin_session_window_now(int32_t choice, uint32_t scale, int fullscreen, int32_t window_width,
                                   int32_t window_height, int32_t surface_width, int32_t surface_height);
// Bit i set when the pause menu at scales[i] times the surface would be narrow; layout is the aspect setting.
uint32_t kestrin_session_windows_refused(const uint32_t scales[3], int32_t surface_width, int32_t surface_height,
                                         uint32_t layout);
// The path with its extension replaced by ".sav". 0 when it does not fit the size (out then empty).
int kestrin_session_default_save_path(const char *path, char *out, size_t size);
// The start's check of a battery save's size: 1 when a file of `length` bytes is no save for a cartridge RAM of
// `ram` bytes, 0 when it is of the RAM's size; the sizes go into reason either way ("32768 bytes, where a save has
// 8192 bytes").
// The start refuses such a save with its path, the reason and the way out (kestrin_session_save_misfit_way); the
// launcher's game page tells it the same before Play.
int kestrin_session_save_misfit(uint64_t length, size_t ram, char *reason, size_t size);
inline constexpr const char *kestrin_session_save_misfit_way = "move it away to start without it";
// The battery save's path: "--save" as given; else beside the patch, or the ROM, with mods its companion
// ".mods.sav" (kestrin_session_save_companion). 0 when it does not fit (out then empty).
int kestrin_session_save_path(const kestrin_session_options *options, char *out, size_t size);
// A file kept beside the battery save, named by suffix (".state", ".store"; ".sav" the save with mods itself):
// beside "--save" when given; else beside the patch's or the ROM's own save, with ".mods" before the suffix when
// mods play. Named by kestrin_file_beside_save, as the launcher names them: 0 with the path in out, or
// ENAMETOOLONG when no such name can exist, EINVAL without a ROM (out then empty).
int kestrin_session_save_companion(const kestrin_session_options *options, const char *suffix, char *out, size_t size);
struct kestrin_compat;
struct kestrin_rom_identity;
// The language pack a start reads and writes when "--language-pack" is not given: beside the settings file, the
// game's own ("language-ages.pack", "language-seasons.pack") or the fan game's whose settings key begins its
// profile's id ("language-moonrise.pack", ...). Empty with "--no-window", without a settings folder and for a
// game without a profile.
void kestrin_session_language_pack(const kestrin_session_options *options, const kestrin_settings *settings,
                                   const kestrin_compat *profile, const kestrin_rom_identity *identity, char *out,
                                   size_t size);
// Fills the options' mod folders for a launcher start from the settings' mods folder and the game's active
// mods (game 0 Ages, 1 Seasons); paths is 8 buffers of 4096 bytes. Answers the count kept.
uint32_t kestrin_session_home_mods(kestrin_session_options *options, const kestrin_settings *settings, uint32_t game,
                                   char (*paths)[4096]);
