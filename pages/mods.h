// The Mods page's logic (home state 4): the mods of Ages (or of Seasons for game 1) switched on and off within
// the limit of eight, the mods folder, the export of the save with mods (mobile) and the start with mods. Rows,
// as the focus row counts them with N mods: the folder, the N mods, Save (mobile only), then Play. It
// works on the home's mirror only (pages/home.h); actions, hovers and clicks answer with home command codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"

inline constexpr uint32_t kestrin_mods_most = 8;  // mods on at once for a game
// The folder's row, then the mods' rows from the first (mod i on row kestrin_mods_row_first_mod + i).
inline constexpr int32_t kestrin_mods_row_folder = 0;
inline constexpr int32_t kestrin_mods_row_first_mod = 1;

extern const char *const kestrin_mods_save_action;  // "Export save with mods…"
extern const char *const kestrin_mods_limit;        // the toast of command 14
extern const char *const kestrin_mods_note;
extern const char *const kestrin_mods_empty;

// The current game's list: Seasons' for game 1, else Ages'.
kestrin_home_mods *kestrin_mods_list(kestrin_home *home);
const kestrin_home_mods *kestrin_mods_list_const(const kestrin_home *home);
// N, the list's count bounded by its 16 rows.
uint32_t kestrin_mods_count_of(const kestrin_home_mods *list);
// R: N + 2, or N + 3 on mobile.
int32_t kestrin_mods_rows(const kestrin_home *home);
int32_t kestrin_mods_row_play(const kestrin_home *home);
int32_t kestrin_mods_row_save(const kestrin_home *home);  // N + 1 on mobile, else -1
// Mods on and not refused in game 0's or 1's list; 0 for any other game.
uint32_t kestrin_mods_active(const kestrin_home *home, int32_t game);
// The texts below write into the buffer and return the length written.
size_t kestrin_mods_count(const kestrin_home *home, char *buffer, size_t size);
size_t kestrin_mods_games(const kestrin_home_mod *mod, char *buffer, size_t size);
size_t kestrin_mods_folder(const kestrin_home *home, char *buffer, size_t size);
const char *kestrin_mods_folder_line(const kestrin_home *home);
int32_t kestrin_mods_save_live(const kestrin_home *home);
const char *kestrin_mods_save_note(const kestrin_home *home, int32_t short_form);
const char *kestrin_mods_play_note(const kestrin_home *home);

// Actions 0 up, 1 down, 2 left (off), 3 right (on), 4 activate, 5 back.
int32_t kestrin_mods_act(kestrin_home *home, int32_t action);
// Focuses a row below R; returns R.
int32_t kestrin_mods_hover(kestrin_home *home, int32_t row);
int32_t kestrin_mods_click(kestrin_home *home, int32_t row);
