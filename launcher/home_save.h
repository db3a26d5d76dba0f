// The home host's save operations: open the folder of a game's save, choose a save to import or a file to export
// to, take the file dialog's answer, and replace the save once the player confirms (launcher/save_transfer.h does
// the file work). They fill the home's save dialog (dialog_state 1 asking, 2 done, 3 failed; dialog_case,
// dialog_name and dialog_folder; result_line and result_second) and log one "kestrin: " line a fact.
//
// Games are home game indices; a fan game's save is checked for its base game's family, and is never set to
// English. Kinds: 3 import, 4 export the save, 5 export its save with mods. Dialog states: 0 a file was chosen,
// 1 cancelled, 2 no dialog on this system, 3 the file could not be copied. Main thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "game/save.h"
#include "pages/home.h"

struct kestrin_home_host;

// The save chosen for an import, kept from the dialog's answer until the player confirms it. The games host's
// context holds one, zeroed with it (nothing kept).
struct kestrin_home_save_import {
  int32_t held;          // a checked save is kept
  int32_t game;          // the game it was chosen for
  int32_t language_set;  // its language was set to English
  uint8_t save[kestrin_save_size];
};

struct kestrin_home_games;
// At the start: every game's save settles what an import stopped midway left set aside
// (kestrin_save_transfer_recover), saying each on stderr.
void kestrin_home_save_recover(const kestrin_home_games *games);

// Installs open folder, choose save, save chosen and replace save into the table. Their context is the games
// host's (kestrin_home_games, launcher/home_games.h): the game's save is kestrin_home_games_save_path, the kept
// import its `save_import`.
void kestrin_home_save_host(kestrin_home_host *table);

// The operations on one game's save, given its path (empty: the game has no ROM or patch set).
//
// Opens the save's folder ("." when the path has none) in the file manager (kestrin_home_open_folder); no save
// path: "The folder does not open: no ROM".
void kestrin_home_save_open_folder(const char *save_path, char *message, size_t message_size);
// Opens a folder in the file manager: 0, or -1 with "The folder does not open here: find it at %s" (its whole
// path, cut in the middle to fit), the reason logged as "kestrin: the folder %s does not open: %s".
int kestrin_home_open_folder(const char *folder, char *message, size_t message_size);
// Kind 3: a dialog in the save's folder; 4 and 5: the export's document picker, when the file to export is
// there ("kestrin: the save %s is no longer there: nothing to export" otherwise). 1 when an answer will come.
int kestrin_home_save_choose(const char *save_path, int32_t game, int32_t kind, SDL_Window *window);
// The dialog's answer: exports at once; for an import, checks the file and asks the player (dialog state 1),
// keeping the save in `import`.
void kestrin_home_save_chosen(kestrin_home_save_import *import, const char *save_path, int32_t game, int32_t kind,
                              int32_t state, const char *path, kestrin_home *home);
// The player confirmed: only while the dialog asks and for the game kept, imports the kept save dated `now`.
void kestrin_home_save_replace(kestrin_home_save_import *import, const char *save_path, int32_t game, time_t now,
                               kestrin_home *home);
