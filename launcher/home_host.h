// The home host table: what the launcher, the pause menu and the screenshot mode ask of the application side
// (the games host), each operation through the table's context. Every operation may be absent; callers skip an
// absent one, and a null table skips them all.
//
// Games are home game indices (0 Ages, 1 Seasons, 2 Gifts of Kinomi, 3 Moonrise Regalia, 4 Temple of Seasons).
// File kinds: 0 ROM, 1 patch, 2 European ROM, 3 save to import, 4 save to export, 5 save with mods to export.
// Dialog answer states: 0 a file was chosen, 1 cancelled, 2 no dialog on this system, 3 the file could not be
// copied into the application's folder. Messages are toasts: empty when there is nothing to show.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "pages/home.h"

struct kestrin_ui_draw;

// What a game started from the home ended in.
enum kestrin_home_start_result : int {
  kestrin_home_start_back = 0,    // back to the home
  kestrin_home_start_closed = 1,  // the window was closed in the game
  kestrin_home_start_again = 2,   // start it again
};

struct kestrin_home_host {
  void *context;
  // Fills the home's game records, its mirrors of the settings and its mods lists; window is none offscreen. A
  // home marked paused before the call (a running game's menu) gets the mods lists without any mod run.
  void (*refresh)(void *context, kestrin_home *home, SDL_Window *window);
  // A file dropped on the launcher, on the Cartridge page of game (-1: elsewhere). Answers the hero index to
  // select, or -1.
  int32_t (*drop)(void *context, const char *path, int32_t game, char *message, size_t size);
  // Copies the home's mirrors into the settings and stores them: 1 when settings.txt was written whole (or the
  // run has no settings file), 0 when it could not be, with the toast the caller shows at once in message (size
  // bytes): the file, the reason, and that the change lasts this run only.
  int (*store)(void *context, kestrin_home *home, char *message, size_t size);
  // Open a file dialog for the game's ROM, patch or European ROM: 1 when an answer will come (through
  // file_chosen), 0 when none will.
  int (*choose_rom)(void *context, int32_t game, SDL_Window *window);
  int (*choose_patch)(void *context, int32_t game, SDL_Window *window);
  int (*choose_eu_rom)(void *context, int32_t game, SDL_Window *window);
  // A dialog's answer for kinds 0 to 2; copied: the path is a copy the application made of the chosen file.
  void (*file_chosen)(void *context, int32_t game, int32_t kind, int32_t state, const char *path, int copied,
                      char *message, size_t size);
  // Opens the folder of the game's save in the system's file manager.
  void (*open_folder)(void *context, int32_t game, char *message, size_t size);
  // Opens a dialog for kinds 3 to 5: 1 when an answer will come (through save_chosen), 0 when none will.
  int (*choose_save)(void *context, int32_t game, int32_t kind, SDL_Window *window);
  // A dialog's answer for kinds 3 to 5; fills the home's save import dialog.
  void (*save_chosen)(void *context, int32_t game, int32_t kind, int32_t state, const char *path,
                      kestrin_home *home);
  // The confirmed import of the save the last save_chosen kept.
  void (*replace_save)(void *context, int32_t game, kestrin_home *home);
  // Lists the mods folder into the home's mods rows.
  void (*read_mods)(void *context, kestrin_home *home);
  // Opens the mods folder (made when missing) in the system's file manager.
  void (*open_mods)(void *context, char *message, size_t size);
  // Runs the game of a start command in the launcher's window; returns a kestrin_home_start_result. slow_notice
  // is set when the game ran slowly.
  int (*start)(void *context, int32_t command, kestrin_home *home, SDL_Window *window, SDL_Renderer *renderer,
               kestrin_ui_draw *draw, char *message, size_t size, int32_t *slow_notice);
};
