// The Cartridge page's logic (home state 1): one game's ROM, patch, save, European ROM and language, and its
// start. Rows (kestrin_cartridge_row below): ROM ("Base ROM" for a fan game), Patch (fan games), Save, European
// ROM (Ages and Seasons with an original ROM), Language (the same, and fan games while the home offers
// languages), Play. Every text and status is a pure function of the home model and the current game's record
// (pages/home.h); keys, hovers and clicks answer with home command codes. Nothing here touches files. Tones are
// kestrin_ui_tone's. Formatted texts are cut to their buffer (always terminated when size > 0).
//
// Beside it, the drawing every page shares: a page's head and one option (below). Drawing is main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"
#include "ui/ui_draw.h"
#include "pages/page_kit.h"

// The page's rows (kestrin_home::focus_row while it is open).
enum kestrin_cartridge_row : int32_t {
  kestrin_cartridge_row_rom = 0,
  kestrin_cartridge_row_patch = 1,
  kestrin_cartridge_row_save = 2,
  kestrin_cartridge_row_eu = 3,
  kestrin_cartridge_row_language = 4,
  kestrin_cartridge_row_play = 5,
};
inline constexpr int kestrin_page_rows = 6;
// The choices the hit test gives on the Save row while the import dialog is open: its two buttons.
enum kestrin_cartridge_dialog_hit : int32_t {
  kestrin_cartridge_hit_confirm = 2,
  kestrin_cartridge_hit_cancel = 3,
};

// The current game's record, at index max(game, 0).
kestrin_home_game_state *kestrin_page_game(kestrin_home *home);
const kestrin_home_game_state *kestrin_page_game_const(const kestrin_home *home);

// With the patched image's status for a fan game and the ROM's otherwise: status 1, or status 2 with profile 0.
int32_t kestrin_page_profile_allowed(const kestrin_home_game_state *record, int32_t profile);
// The profile the game will play: the requested one on status 1, Faithful (0) on status 2, -1 with nothing to
// play.
int32_t kestrin_page_profile(const kestrin_home_game_state *record, int32_t requested);
int32_t kestrin_page_row_shown(const kestrin_home *home, int32_t row);
int32_t kestrin_page_eu_shown(const kestrin_home_game_state *record);
int32_t kestrin_page_language_shown(const kestrin_home *home, const kestrin_home_game_state *record);
// Language n (0..5) can be chosen: all six with a recognized European ROM (and, for a fan game, an original
// base ROM), else only English (US).
int32_t kestrin_page_language_available(const kestrin_home_game_state *record, int32_t n);
// The language the game plays in, 0 English (US) unless a chosen one applies.
int32_t kestrin_page_language(const kestrin_home *home, const kestrin_home_game_state *record);

const char *kestrin_page_rom_file(const kestrin_home_game_state *record);
void kestrin_page_rom_status(const kestrin_home_game_state *record, char *buffer, size_t size, int32_t *tone);
const char *kestrin_page_patch_file(const kestrin_home_game_state *record);
void kestrin_page_patch_status(const kestrin_home_game_state *record, char *buffer, size_t size, int32_t *tone);
void kestrin_page_image_status(const kestrin_home_game_state *record, char *buffer, size_t size, int32_t *tone);
const char *kestrin_page_rom_note(const kestrin_home *home);
const char *kestrin_page_rom_hotkeys_note(const kestrin_home_game_state *record);
const char *kestrin_page_save_file(const kestrin_home_game_state *record);
void kestrin_page_save_line(const kestrin_home_game_state *record, char *buffer, size_t size);
// The Save row's buttons: "Import save…"; the other "Export save…" on mobile, else "Open folder".
const char *kestrin_page_save_action(const kestrin_home *home, int32_t button);
int32_t kestrin_page_save_action_live(const kestrin_home *home, int32_t button);
// The note under the save; short is the 4:3 design's form.
const char *kestrin_page_save_note(const kestrin_home *home, int32_t short_form);
// While a save result shows (dialog state 2 or 3): the result line with its tone and the second line (none when
// empty); otherwise none.
const char *kestrin_page_save_status(const kestrin_home *home, int32_t *tone, const char **second);
const char *kestrin_page_play_note(const kestrin_home *home);
const char *kestrin_page_eu_file(const kestrin_home_game_state *record);
void kestrin_page_eu_status(const kestrin_home *home, char *buffer, size_t size, int32_t *tone);
// The European ROM row's buttons; returns their count (2 with a European ROM set, else 1).
int32_t kestrin_page_eu_buttons(const kestrin_home_game_state *record, const char *out[2]);
const char *kestrin_page_language_explanation(const kestrin_home_game_state *record);
void kestrin_page_language_note(const kestrin_home_game_state *record, char *buffer, size_t size);
// A folder as shown: on mobile an app's own storage reads "App storage › a › b" and a shared app folder from
// "Android/data/" on; anything else as it is.
void kestrin_page_folder(int32_t mobile, const char *path, char *buffer, size_t size);
// The two result lines (256 bytes each) after an import: flags 1 the old save, 2 its savestate, 4 the save with
// mods, 8 its savestate, 16 the mods' data were kept in Backups.
void kestrin_page_import_done(uint32_t flags, int32_t patch, int32_t language_set, char line[256], char second[256]);

// Actions 0 up, 1 down, 2 left, 3 right, 4 activate, 5 back.
int32_t kestrin_page_act(kestrin_home *home, int32_t action);
// The pointer over a row, and a choice inside it or -1.
int32_t kestrin_page_hover(kestrin_home *home, int32_t row, int32_t choice);
int32_t kestrin_page_click(kestrin_home *home, int32_t row, int32_t choice);
// After the games host changed a record: a focus on a hidden row moves to the nearest shown one, the upper one
// at equal distance (the ROM row when none).
void kestrin_page_keep_row(kestrin_home *home);

// ---- The Cartridge page drawn and hit-tested (its layouts: pages/cartridge_layout.h) ----

// Draws the page of the current game for the home's design with the accent colour word.
void kestrin_ui_page_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
// The row under a scene point or -1, and the choice inside it (-1 none): a Save button (kestrin_home_save_button),
// a European ROM button (kestrin_home_eu_button), a language chip its language. While the import dialog is open
// only its buttons count, as the Save row with the choices kestrin_cartridge_hit_confirm and _cancel.
int32_t kestrin_ui_page_hit(const kestrin_home *home, float x, float y, int32_t *choice);
// The import dialog over the page, drawn only in state 1 while the dialog is open.
void kestrin_ui_page_dialog_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
