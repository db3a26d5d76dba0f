// The games host: the application side of the launcher, behind the home host table (launcher/home_host.h). It
// inspects the chosen ROMs, patches and European ROMs into the home's five game records, takes dropped and chosen
// files (the accepted ones go into the settings and are stored; a refused one is remembered and shown refused on
// its page until another is accepted), copies the home's mirrors back into the settings, and lists the mods
// folder, and starts a game: the session runs in the launcher's window with options from the command line's and
// the settings, under a pause menu drawn with the launcher's draw context. Verdicts are kept per file while its
// path, size and modification time (to the nanosecond) stay the same, so an unchanged file is not read again; a
// file that cannot be examined is read each time.
//
// One context a run, on the entry's stack: zeroed, then the settings, the command line's options and whether
// the command line gave the window filled in; kestrin_home_games_end frees what it holds. A path holding a byte
// that may not stand in a setting's value (kestrin_settings_foreign) is refused with that byte ("Refused: its path
// holds the control character 0x7F, which the settings cannot keep"), the file chosen before staying. Main thread
// only; messages and diagnostics as the table's header says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"
#include "launcher/home_files.h"
#include "launcher/home_host.h"
#include "launcher/home_save.h"
#include "session/session_options.h"
#include "session/session_pause.h"
#include "session/session_state.h"

struct kestrin_mod_folder_cache;

struct kestrin_settings;
struct kestrin_session_result;
struct kestrin_pause;
struct kestrin_ui_draw;

// A file offered and refused: shown refused on its page until another file is accepted for that game.
struct kestrin_home_refused {
  char path[kestrin_home_path_size];  // empty: none
  char message[kestrin_home_message_size];
};

// One file's verdict, standing while the file keeps its path and stamp.
struct kestrin_home_verdict {
  char path[kestrin_home_path_size];  // empty: nothing kept
  kestrin_home_stamp stamp;
  int32_t verdict;  // the record state the file earns
  char message[kestrin_home_message_size];
};

// An original game's font as the home records carry it (pages/home.h).
struct kestrin_home_font {
  int32_t present;
  uint8_t glyphs[kestrin_home_font_glyphs][16];
  uint8_t ink_left[kestrin_home_font_glyphs];
  uint8_t ink_width[kestrin_home_font_glyphs];
  uint8_t advance[kestrin_home_font_glyphs];
};

struct kestrin_home_games {
  kestrin_settings *settings;
  const kestrin_session_options *options;  // the command line's, copied by every start
  uint32_t window_given;                   // "--scale" or "--fullscreen": starts keep the command line's window
  uint32_t route_recorded;                 // a start has written the "--record" route
  uint32_t silence_told;                   // a game's toast has said that it played without sound
  int32_t fan_languages;                   // fan games offer languages: never set in this version
  char hotkeys_failed[2][kestrin_home_path_size];  // per Oracle: the ROM on which the item hotkeys failed
  kestrin_home_refused refused_rom[2];             // per Oracle
  kestrin_home_refused refused_patch[3];           // per fan game
  // What the last offer has to tell the player beside its page: a refusal that kept the file chosen before, or
  // settings that could not be written. The drop and the dialog's answer put it in their toast.
  char offer_note[kestrin_home_message_size];
  kestrin_home_verdict rom_verdict[2];             // per Oracle: its ROM
  kestrin_home_verdict patch_verdict[3];           // per fan game: its patch
  kestrin_home_verdict image_verdict[3];           // per fan game: its built image, kept on the base ROM's file
  kestrin_home_verdict eu_verdict[2];              // per Oracle: its European ROM
  kestrin_home_font fonts[2];                      // per Oracle: the font of its ROM's last fresh verdict
  kestrin_home_files files;                        // emptied at the end of every operation that reads
  kestrin_mod_folder_cache *mod_listing;           // the mods folder's rows while its mods' files are unchanged
  // A restart the pause menu asked for: the savestate to load and the display choices to put back.
  int32_t restart_pending;
  char restart_savestate[192];
  uint8_t restart_display[2][16];
  kestrin_home_save_import save_import;  // the save chosen for import, until the player confirms it
};

// Fills the table with the context and the games host's operations, the save operations among them
// (launcher/home_save.h) and the start: a game run in the launcher's window (none: the session's
// own window, or none with "--no-window"), without a pause menu when no draw context is given.
void kestrin_home_games_host(kestrin_home_games *context, kestrin_home_host *table);
// Frees the context's file cache (the context itself is the caller's).
void kestrin_home_games_end(kestrin_home_games *context);

// The game's battery save beside its image: a fan game's beside its patch, an Oracle's beside its ROM; empty
// when that path is not set (or the save path does not fit).
void kestrin_home_games_save_path(const kestrin_home_games *context, int32_t game, char *out, size_t size);

// ---- Starting a game
//
// The table's start runs these in order: the options, the pause menu (with a draw context), the hand-over,
// kestrin_session_run, then the after-game bookkeeping. Start commands: 1 Ages, 2 Seasons, 3 to 5 the fan
// games, 12 Ages and 13 Seasons with the mods the settings keep active. Lines on the standard error stream:
// "kestrin: starting ...", "kestrin: an unrecognized ROM plays in the Faithful profile, not %s", a language
// message, and the line of a restart whose savestate the game stopped before loading.

// One game start: the session's options and everything they borrow, which lives until the session ends. About
// 60 KiB: allocate it.
struct kestrin_home_games_start {
  kestrin_session_options options;   // what the session runs with
  kestrin_session_options launcher;  // the command line's options carrying this game's profile allowed
  kestrin_home_game_state record;    // the game as inspected afresh for this start
  int32_t game;                      // home game index
  int32_t profile;                   // the profile played: 0 Faithful, 1 Enhanced
  uint32_t width, height;            // the picture in pixels
  const char *name;                  // the game's name, or the fan game's title
  char rom[kestrin_home_path_size];
  char patch[kestrin_home_path_size];
  char eu_rom[kestrin_home_path_size];
  char language_pack[kestrin_home_path_size];
  char mods[kestrin_session_mods_max][kestrin_home_path_size];
  char notice[192];                                  // a handed-over restart's notice
  kestrin_state_display display;                     // a handed-over restart's display choices to put back
  char language_message[kestrin_home_message_size];  // why the game plays in English; empty: it does not
};

// The options of a start command from the command line's and the settings (the game inspected afresh, the
// European ROM and the language, the profile the image allows, the aids' defaults, the window in the
// launcher's window and renderer; fullscreen_only forces fullscreen), and the starting line. 0, or -1 with
// nothing done for a command that starts no game.
int kestrin_home_games_options(kestrin_home_games *context, int32_t command, SDL_Window *window, SDL_Renderer *renderer,
                               int fullscreen_only, kestrin_home_games_start *start);
// The launcher's part of the options: the pause menu (none: the game runs without one), the command line's
// options as the template with the profile allowed, and with a pause menu a restart the last game asked for
// (load at the start, its notice, the display choices) handed over and cleared in the context. Without one the
// request waits: only a game under its pause menu loads a savestate at its first frame.
// The pause menu's operations as the session reaches them (launcher/pause.h, the home's input and choices).
extern const kestrin_session_menu kestrin_home_games_menu;

void kestrin_home_games_hand_over(kestrin_home_games *context, kestrin_home_games_start *start, kestrin_pause *pause);
// The start's pause menu over the draw context, with a table of this host; its reminder armed while the menu
// tip is due. None when memory runs out (the game then runs without one).
kestrin_pause *kestrin_home_games_pause(kestrin_home_games *context, const kestrin_home_games_start *start,
                                        kestrin_ui_draw *draw, const kestrin_home *home);
// After the session: the menu tip counted when the reminder was drawn, the route and a failed item hotkeys
// ROM remembered, the toast's message (the failure first, then what else the game left to say), the slow-game
// notice, and a restart remembered. 0 back to the home, 1 the window was closed, 2 start the game again (the
// message then empty).
int kestrin_home_games_after(kestrin_home_games *context, const kestrin_home_games_start *start,
                             const kestrin_session_result *result, int reminder_drawn, char *message, size_t size,
                             int32_t *slow_notice);
