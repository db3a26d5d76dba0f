// The launcher's home model: the one record that the home screen, its pages and the pause menu share. It holds
// no drawing and no SDL state: which page is open, which game's hero is shown, which menu item has the focus,
// which input device is in use, and mirrors of the settings and of each game's files that the pages edit.
// Inputs go in as actions (keys, buttons) or pointer positions and a home command code comes out for the
// launcher or the pause menu to carry out (launcher/home_nav.h); nothing here fails, and every index out of
// range is answered with none, -1, 0 or the default start command 1. Main thread only.
//
// Game indices (game/fan_games.h), hero indices and kinds, page states, actions, input devices, command codes and
// the files' states are the named constants below; the records keep them as int32_t.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/fan_games.h"

// Page states (kestrin_home::state).
enum kestrin_home_page : int32_t {
  kestrin_home_page_home = 0,
  kestrin_home_page_cartridge = 1,
  kestrin_home_page_display = 2,
  kestrin_home_page_controls = 3,
  kestrin_home_page_mods = 4,
  kestrin_home_page_cheats = 5,
  kestrin_home_page_paused = 6,  // the pause menu's own menu
  kestrin_home_page_about = 7,
};
inline constexpr int32_t kestrin_home_page_count = 8;

// Actions: the keys and buttons as the home reads them.
enum kestrin_home_action : int32_t {
  kestrin_home_action_up = 0,
  kestrin_home_action_down = 1,
  kestrin_home_action_left = 2,
  kestrin_home_action_right = 3,
  kestrin_home_action_activate = 4,
  kestrin_home_action_back = 5,
};

// Input devices; none where no input opened the pause menu.
enum kestrin_home_device : int32_t {
  kestrin_home_device_none = -1,
  kestrin_home_device_pointer = 0,  // pointer or touch
  kestrin_home_device_keyboard = 1,
  kestrin_home_device_gamepad = 2,
};

// Hero indices (what the home shows) and hero kinds (the three tabs).
enum kestrin_home_hero_index : int32_t {
  kestrin_home_hero_ages = 0,
  kestrin_home_hero_seasons = 1,
  kestrin_home_hero_list = 2,  // the fan-games list
  kestrin_home_hero_kinomi = 3,
  kestrin_home_hero_moonrise = 4,
  kestrin_home_hero_temple = 5,
};
inline constexpr int32_t kestrin_home_hero_count = 6;
enum kestrin_home_hero_kind : int32_t {
  kestrin_home_kind_ages = 0,
  kestrin_home_kind_seasons = 1,
  kestrin_home_kind_fan = 2,
};

// Home command codes: what the launcher or the pause menu carries out.
enum kestrin_home_command : int32_t {
  kestrin_home_command_none = 0,  // nothing to carry out, though the model may have changed
  kestrin_home_command_start_ages = 1,  // 1 to 5 start the games in game order
  kestrin_home_command_start_seasons = 2,
  kestrin_home_command_start_kinomi = 3,
  kestrin_home_command_start_moonrise = 4,
  kestrin_home_command_start_temple = 5,
  kestrin_home_command_exit = 6,
  kestrin_home_command_choose_rom = 7,
  kestrin_home_command_choose_patch = 8,
  kestrin_home_command_choose_eu = 9,
  kestrin_home_command_save_folder = 10,
  kestrin_home_command_mods_folder = 11,
  kestrin_home_command_mods_start_ages = 12,
  kestrin_home_command_mods_start_seasons = 13,
  kestrin_home_command_mods_limit = 14,  // show "Eight mods at most play together"
  kestrin_home_command_store_settings = 15,
  kestrin_home_command_release_page = 16,  // the newer version's release page
  kestrin_home_command_import_save = 17,
  kestrin_home_command_confirm_import = 18,
  kestrin_home_command_export_save = 19,
  kestrin_home_command_export_save_mods = 20,  // the save with the mods' data
  kestrin_home_command_resume = 21,
  kestrin_home_command_save_state = 22,
  kestrin_home_command_load_state = 23,
  kestrin_home_command_quit = 24,  // quit to the launcher
};

inline constexpr int kestrin_home_game_count = 5;
inline constexpr size_t kestrin_home_name_size = 256;
inline constexpr size_t kestrin_home_folder_size = 1024;
inline constexpr size_t kestrin_home_message_size = 256;
inline constexpr int kestrin_home_font_glyphs = 95;  // character codes 0x20 to 0x7E

// A game's ROM as the games host found it (kestrin_home_game_state::rom_state).
enum kestrin_home_rom : int32_t {
  kestrin_home_rom_none = 0,
  kestrin_home_rom_original = 1,
  kestrin_home_rom_unrecognized = 2,  // header accepted; Faithful only
  kestrin_home_rom_refused = 3,
};
// A fan game's patch (patch_state); 2 is not used.
enum kestrin_home_patch : int32_t {
  kestrin_home_patch_none = 0,
  kestrin_home_patch_accepted = 1,
  kestrin_home_patch_refused = 3,
};
// The fan game's built image (image_state).
enum kestrin_home_image : int32_t {
  kestrin_home_image_none = 0,
  kestrin_home_image_release = 1,  // the fan game's own release
  kestrin_home_image_unrecognized = 2,
  kestrin_home_image_refused = 3,
};
// The European ROM (eu_state).
enum kestrin_home_eu : int32_t {
  kestrin_home_eu_none = 0,
  kestrin_home_eu_recognized = 1,
  kestrin_home_eu_other = 2,  // not its European ROM
  kestrin_home_eu_unreadable = 3,
};
// The Cartridge page's save import dialog (kestrin_home::dialog_state).
enum kestrin_home_dialog : int32_t {
  kestrin_home_dialog_none = 0,
  kestrin_home_dialog_confirm = 1,  // asking to confirm an import
  kestrin_home_dialog_done = 2,     // a result shown
  kestrin_home_dialog_failed = 3,
};
// The import dialog's kind (dialog_case): what the import would do to the game's save.
enum kestrin_home_import : int32_t {
  kestrin_home_import_new = 0,           // the game has no save yet
  kestrin_home_import_replace = 1,       // it replaces the game's save
  kestrin_home_import_replace_mods = 2,  // and the save has data of mods
};
inline constexpr int32_t kestrin_home_import_kind_count = 3;
// The import dialog's buttons (dialog_choice).
enum kestrin_home_dialog_choice : int32_t {
  kestrin_home_dialog_choice_confirm = 0,
  kestrin_home_dialog_choice_cancel = 1,
};
// The Cartridge page's Save row buttons (save_button) and European ROM row buttons (eu_button).
enum kestrin_home_save_button : int32_t {
  kestrin_home_save_button_folder = 0,  // "Open folder", or "Export save…" on mobile
  kestrin_home_save_button_import = 1,  // "Import save…"
};
inline constexpr int32_t kestrin_page_save_buttons = 2;
enum kestrin_home_eu_button : int32_t {
  kestrin_home_eu_button_choose = 0,  // "Choose…" or "Change…"
  kestrin_home_eu_button_remove = 1,
};

// One game's files as the games host found them; one per game index. Names and folders are cut in their middle
// to fit.
struct kestrin_home_game_state {
  int32_t ready;          // nonzero when the game can start
  char last_session[16];  // the save's date, "%d %s %d" (day, "Jan".."Dec", year), "?" when unknown
  int32_t rom_state;      // 0 none, 1 original, 2 unrecognized (header accepted; Faithful only), 3 refused
  char rom_name[kestrin_home_name_size];
  char rom_folder[kestrin_home_folder_size];
  char rom_message[kestrin_home_message_size];  // the refusal
  const kestrin_home_fan_game_row *fan;         // the fan game's row; none for Ages and Seasons
  int32_t patch_state;                          // 0 none, 1 accepted, 3 refused
  int32_t image_state;  // the built image: 0 none, 1 the fan game's own release, 2 unrecognized, 3 refused
  char patch_name[kestrin_home_name_size];
  char patch_folder[kestrin_home_folder_size];
  char patch_message[kestrin_home_message_size];
  char image_message[kestrin_home_message_size];
  char save_name[kestrin_home_name_size];  // empty: no save yet
  char save_date[32];                      // "%s, %02d:%02d": the date of last_session, hours, minutes
  char save_refused[kestrin_home_message_size];  // why no save can be stored beside its file ("Permission
                                                 // denied"); empty when one can
  // The start refuses the save there by its size (kestrin_session_save_misfit): its sizes ("32768 bytes, where a
  // save has 8192 bytes"); empty when it takes it.
  char save_misfit[kestrin_home_message_size];
  int32_t save_played;  // another run of the program plays the save (or its save with mods): the start refuses it
  int32_t has_mods_save;                   // a ".mods.sav" lies beside the save
  int32_t item_hotkeys;                    // 0 off, 1 use, 2 equip
  int32_t item_hotkeys_failed;             // they failed to attach to this very ROM
  int32_t cheats;                          // 1 no damage, 2 ammo, 4 rupees
  int32_t eu_state;  // the European ROM: 0 none, 1 recognized, 2 not its European ROM, 3 unreadable
  char eu_name[kestrin_home_name_size];
  char eu_folder[kestrin_home_folder_size];
  char eu_message[kestrin_home_message_size];
  int32_t language;  // 0 English (US), 1 English (EU), 2 French, 3 German, 4 Italian, 5 Spanish
  // The game's font from an original ROM: 16 bytes a glyph, copied unconverted, which the Display page's text
  // preview reads as 16 rows of 8 pixels (the leftmost pixel in the highest bit, a set bit ink), and each
  // character's left ink column (0..7), ink width and advance.
  int32_t font_present;
  uint8_t glyphs[kestrin_home_font_glyphs][16];
  uint8_t ink_left[kestrin_home_font_glyphs];
  uint8_t ink_width[kestrin_home_font_glyphs];
  uint8_t advance[kestrin_home_font_glyphs];
  int32_t refusals;  // what its compatibility refuses: 1 host text box, 2 text size, 4 swim hold, 8 item
                     // hotkeys, 16 cheats
};

// The home's mirror of the display settings, which the Display page edits; the games host fills it from the
// settings and copies it back.
struct kestrin_home_display {
  int32_t profile;                                         // 0 Faithful, 1 Enhanced
  int32_t transitions;                                     // 0 off, 1 on
  int32_t hud;                                             // 0 original, 1 full width, 2 wide layout
  int32_t text;                                            // 0 classic, 1 compact
  int32_t text_box;                                        // 0 standard, 1 wide
  int32_t text_size;                                       // 0 normal, 1 large, 2 xlarge
  int32_t text_speed;                                      // 0 classic, 1 instant
  int32_t text_locked, text_box_locked, text_size_locked;  // the command line fixed them
  int32_t view;                                            // 0 Near, 1 Medium, 2 Far
  int32_t window;  // 0, 1, 2 for 2x, 3x, 4x; 3 fullscreen; negative: the game window as it is (pause only)
  int32_t game_window_width, game_window_height;  // the running game's window in pixels (pause only)
  int32_t window_chosen;                          // the window was changed in the pause
  int32_t colour_correction;                      // 0 off, 1 on
  int32_t vsync;                                  // 0 auto, 1 on, 2 off
  int32_t core;                                   // 0 Accurate (SameBoy), 1 Fast (mGBA)
  int32_t ghosts;                                 // neighbour workers: 0 auto, 1, 2
  int32_t scaling;                                // 0 sharp, 1 fill
  int32_t subpixel_camera;                        // -1 automatic, 0 pixel, 1 smooth
  int32_t subpixel_default;                       // the whole scale from which the automatic camera is smooth
  int32_t screen_margin;                          // 0 off, 1 auto, 2 small, 3 large
  int32_t margin_locked;                          // "--screen-margin" was given
  int32_t band_losses[4];                         // per margin choice: the screen height in pixels less the band's
  int32_t running_margin;                         // the running game's margin + 1; 0 when no game runs (pause only)
  int32_t processor_threads;                      // logical processor cores
  int32_t screen_width, screen_height;            // the display's desktop mode in pixels
  int32_t aspect;                                 // 0 auto, 1 16:9, 2 4:3
  int32_t far;                                    // 0 fitted to the screen, 1 fixed
  int32_t menus;                                  // 0 view, 1 large
  int32_t unvisited_rooms;                        // 0 shown, 1 hidden
  int32_t unvisited_locked;                       // "--unvisited-rooms" was given
  int32_t usable_width, usable_height;            // the display's usable area in pixels, the height less 64 points
  int32_t fullscreen_only;                        // the platform has no windows
  int32_t refused_windows;                        // bit n: window choice n is refused (pause only)
  int32_t accurate_offered;                       // the Accurate core is part of this build
};

inline constexpr size_t kestrin_controls_name_size = 32;  // names hold at most 31 characters

// The bindings of the Controls page. Names are SDL's key and gamepad button names, empty when unbound,
// compared without regard to ASCII case.
struct kestrin_controls {
  char keys[8][kestrin_controls_name_size];           // Right, Left, Up, Down, A, B, Select, Start
  char pads[4][kestrin_controls_name_size];           // A, B, Select, Start
  char hotkey_keys[6][kestrin_controls_name_size];    // Slot 1 to 4, Bind to B, Bind to A
  char hotkey_pads[4][kestrin_controls_name_size];    // Slot 1 to 4
  char menu_pad[kestrin_controls_name_size];          // empty: Guide alone opens the menu
  char item_names[2][4][kestrin_controls_name_size];  // [Ages, Seasons][slot]: the item each slot holds
  int32_t swim_hold;                                  // 0 tap, 1 hold
  int32_t menu_tip;                                   // times the menu reminder was shown, 0..9; -1 done
  int32_t hotkeys_tip;                                // times the item hotkeys tip was counted, 0..2; -1 done
  int32_t cursor_column;                              // kestrin_controls_column (pages/controls.h)
  int32_t cursor_row;  // a grid row, or a kestrin_controls_row around the grid (pages/controls.h)
  int32_t capture;     // waiting for a key or button for the cursor's cell
  int32_t tab;         // kestrin_controls_tab_index (4:3 design)
  char taken[96];      // after a capture took its key or button from another: what was taken, until the next action
};

inline constexpr int kestrin_home_mod_rows = 16;

// One mod as the Mods page shows it.
struct kestrin_home_mod {
  char name[64];    // its folder name
  char text[256];   // the refusal ("Refused: ...") of a refused mod, else its description for this game
  int32_t refused;  // it failed to load and cannot be switched on
  int32_t houses_ages, houses_seasons;  // houses it adds to each game
  int32_t on;                           // switched on for this game (0 when refused)
};

// The mods of one game, in folder-name order.
struct kestrin_home_mods {
  uint32_t count;  // 0..16; a larger value counts as 16
  kestrin_home_mod rows[kestrin_home_mod_rows];
};

struct kestrin_home {
  int32_t state;       // page state
  int32_t design;      // 0 the 16:9 design, 1 the 4:3 design
  int32_t hero;        // hero kind
  int32_t fan_game;    // with hero 2: 2 the fan-games list, 3..5 one fan game (a hero index)
  int32_t menu_focus;  // home or pause menu position: the items, then the update line (when shown), the version
  int32_t focus_row;   // the open page's focused row
  // The Cartridge page's row buttons and its save import dialog.
  int32_t eu_button;         // kestrin_home_eu_button
  int32_t save_button;       // kestrin_home_save_button
  int32_t dialog_state;      // 0 none, 1 asking to confirm an import, 2 a result shown (done), 3 (failed)
  int32_t dialog_choice;     // kestrin_home_dialog_choice
  int32_t dialog_case;       // kestrin_home_import: the game has no save, has one, its save has data of mods
  char dialog_name[256];     // the chosen file's name
  char dialog_folder[1024];  // and its folder
  char result_line[256];     // the save result line of dialog states 2 and 3
  char result_second[256];   // what an import kept in Backups, shown under it
  // The Display page's sections; at most one is open, none is its main section.
  int32_t advanced_open, text_open, picture_open;
  kestrin_home_game_state games[kestrin_home_game_count];  // by game index
  kestrin_home_display display;
  kestrin_controls controls;
  kestrin_home_mods mods[2];  // Ages', then Seasons'
  char mods_folder[1024];     // the mods folder as the settings name it
  // Locks and marks of the games host and the pause menu.
  int32_t cheats_locked;        // "--cheats" was given
  int32_t cheats_changed;       // bit g: game g's cheat bits changed on the Cheats page
  int32_t cheats_unavailable;   // cheats cannot change in this session
  int32_t swim_hold_locked;     // the running session cannot change swim hold
  int32_t item_hotkeys_locked;  // nor the item hotkeys
  int32_t text_speed_locked;    // nor the text speed
  int32_t fan_languages;        // fan games offer languages (clear in this version)
  int32_t paused;               // the model serves the pause menu of a running game
  int32_t hotkeys_tip_line;     // the pause menu shows the item hotkeys tip line
  int32_t narrow;               // the pause menu runs in the 16:9 design on an output under 960 pixels wide
  int32_t paused_profile;       // the paused game's profile: 0 Faithful, 1 Enhanced
  char savestate_text[32];      // "from %s" with the session savestate's time; empty without one
  int32_t slow_notice;          // the last game ran slowly
  int32_t device;               // input device
  int32_t key_used;             // a key has driven the menu
  int32_t mobile;               // a touch-first platform (0 on the desktop)
  char newer_version[32];       // the version a newer release carries; empty while none is known
  int32_t update_check;         // 1 on, 0 off
};

// Zeroes the record and gives it its defaults: the fan-games list, profile Enhanced, transitions on, the HUD
// full width, the Far view, a 4x window, the automatic camera, a 1920 x 1080 screen with 1920 x 1016 usable,
// the update check on, the default bindings; the home page with the Ages hero and the first item focused.
void kestrin_home_init(kestrin_home *home);
// The pause menu's model over game index game (any other value: the fan-games list): state 6, paused, the
// game's profile and the narrow flag, the first item focused.
void kestrin_home_pause(kestrin_home *home, int32_t game, int32_t profile, int32_t narrow);

// The hero index shown: the fan game (2..5) with hero kind 2, else 0 or 1.
int32_t kestrin_home_hero(const kestrin_home *home);
// The game index of the hero; -1 on the fan-games list.
int32_t kestrin_home_game(const kestrin_home *home);
// The hero index a hero kind enters with: 0 -> 0, 1 -> 1, else 2 (the list).
int32_t kestrin_home_entry_hero(int32_t kind);
// The hero's over line and title ("" out of range); the profile texts by profile (1 Enhanced, else Faithful).
const char *kestrin_home_over(int32_t hero);
const char *kestrin_home_title(int32_t hero);
const char *kestrin_home_profile_text(int32_t profile);
// Game index -> start command: 1 -> 2, 2 -> 3, 3 -> 4, 4 -> 5, anything else 1.
int32_t kestrin_home_start_command(int32_t game);
// Whether the current game's refusals have a bit of the mask; 0 on the fan-games list.
int32_t kestrin_home_refuses(const kestrin_home *home, int32_t mask);
// The two hero kinds not selected, in ascending order.
void kestrin_home_others(const kestrin_home *home, int32_t out[2]);
// 1 once a key was used; else 0 on a mobile platform; else 1 unless the device is the gamepad.
int32_t kestrin_home_keys_shown(const kestrin_home *home);
// The state line under the hero's title, in 64 bytes: "Paused · Profile: …" while paused, "3 games" on the list,
// "Ready · last session %s", "Ready", "ROM not found", "Patch refused" or "Patch not found". Empty out of range.
void kestrin_home_state(const kestrin_home *home, int32_t hero, char out[64]);
