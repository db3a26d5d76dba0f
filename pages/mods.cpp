/*
 * Turns input on the Mods page into changes of the home model and into command codes, and supplies
 * the page's short texts. Actions and clicks are resolved to a focus row, and activate or
 * switch_mod then either edits the list or returns a command for the caller to carry out; 0 means
 * there is nothing to carry out. Row numbers are computed from the current mod count and the
 * mobile flag each time, so they shift when the list changes. The notes and the live test repeat
 * the conditions of activate and must change together with them.
 */
#include "pages/mods.h"

#include <cstdio>

#include "pages/home_menu.h"
#include "pages/cartridge.h"

const char *const kestrin_mods_save_action = "Export save with mods…";
const char *const kestrin_mods_limit = "Eight mods at most play together";
const char *const kestrin_mods_note =
    "A game with mods plays on its own save, NAME.mods.sav beside the ROM, copied from the game's save the first "
    "time; the save without mods is never written by a game with mods.";
// The list of a folder's characters is held on one line by its no-break spaces.
const char *const kestrin_mods_empty =
    "No mods found. Put each mod in its own folder inside the mods folder, named with "
    "a–z,\u00A00–9,\u00A0-\u00A0and\u00A0_, with a main.lua in it.";

namespace {

// Seasons for game 1, else Ages: the list and the record the page works on.
int32_t mods_game(const kestrin_home *home) { return kestrin_home_game(home) == 1 ? 1 : 0; }

const kestrin_home_game_state &mods_record(const kestrin_home *home) { return home->games[mods_game(home)]; }

// A refused mod may keep its on flag, yet it does not count as active and takes no place under the
// limit.
bool active(const kestrin_home_mod &mod) { return mod.on != 0 && mod.refused == 0; }

uint32_t active_in(const kestrin_home_mods &list) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kestrin_mods_count_of(&list); ++i) n += active(list.rows[i]) ? 1 : 0;
  return n;
}

// Turns the result of snprintf, which is the length the full text would have had, into the length
// really stored. A text of 70 characters in a 64-byte buffer gives 63, and a negative error result
// gives 0.
size_t written(int length, size_t size) {
  if (length < 0 || size == 0) return 0;
  return static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
}

int32_t switch_mod(kestrin_home *home, uint32_t index, int32_t on) {
  kestrin_home_mods *list = kestrin_mods_list(home);
  if (index >= kestrin_mods_count_of(list)) return 0;
  kestrin_home_mod &mod = list->rows[index];
  // Both sides are compared as true or false, so any nonzero on value counts as on. Switching a
  // mod to the state it already has returns 0 and causes no settings write.
  if (mod.refused != 0 || (mod.on != 0) == (on != 0)) return 0;
  // The count is taken before this mod is added, so with 8 active the ninth is turned away and the
  // list stays as it was. Switching off skips the test.
  if (on != 0 && active_in(*list) >= kestrin_mods_most) return kestrin_home_command_mods_limit;
  mod.on = on != 0 ? 1 : 0;
  return kestrin_home_command_store_settings;
}

bool mod_row(const kestrin_home *home, int32_t row) {
  // The lower bound is tested first; otherwise a row below the first mod would become a huge
  // unsigned number in the cast.
  return row >= kestrin_mods_row_first_mod &&
         static_cast<uint32_t>(row - kestrin_mods_row_first_mod) < kestrin_mods_count_of(kestrin_mods_list_const(home));
}

int32_t activate(kestrin_home *home, int32_t row) {
  const kestrin_home_game_state &g = mods_record(home);
  if (row == kestrin_mods_row_folder) return kestrin_home_command_mods_folder;
  // Off mobile the save row is -1, which matches no row here, since kestrin_mods_act clamps the
  // row and kestrin_mods_click rejects negative ones.
  if (row == kestrin_mods_row_save(home)) return home->paused == 0 && g.has_mods_save != 0 ? kestrin_home_command_export_save_mods : 0;
  // The command for Seasons is the one for Ages plus 1, so the two codes must stay next to each
  // other in that order.
  if (row == kestrin_mods_row_play(home))
    return g.ready != 0 && g.rom_state == kestrin_home_rom_original ? kestrin_home_command_mods_start_ages + mods_game(home) : 0;
  if (!mod_row(home, row)) return 0;
  const kestrin_home_mods *list = kestrin_mods_list(home);
  const auto index = static_cast<uint32_t>(row - kestrin_mods_row_first_mod);
  return switch_mod(home, index, list->rows[index].on != 0 ? 0 : 1);
}

}  // namespace

kestrin_home_mods *kestrin_mods_list(kestrin_home *home) { return &home->mods[mods_game(home)]; }

const kestrin_home_mods *kestrin_mods_list_const(const kestrin_home *home) { return &home->mods[mods_game(home)]; }

// Loops and row numbers go through this bound rather than the raw count, so a count larger than
// the array cannot lead past its end.
uint32_t kestrin_mods_count_of(const kestrin_home_mods *list) {
  return list->count < kestrin_home_mod_rows ? list->count : kestrin_home_mod_rows;
}

int32_t kestrin_mods_rows(const kestrin_home *home) {
  // The mods, then Save (mobile only) and Play.
  return kestrin_mods_row_first_mod + static_cast<int32_t>(kestrin_mods_count_of(kestrin_mods_list_const(home))) +
         (home->mobile != 0 ? 2 : 1);
}

// Play is the last row in both layouts. With 3 mods it is row 4, or row 5 on mobile, where Save
// takes row 4.
int32_t kestrin_mods_row_play(const kestrin_home *home) { return kestrin_mods_rows(home) - 1; }

int32_t kestrin_mods_row_save(const kestrin_home *home) {
  if (home->mobile == 0) return -1;
  return kestrin_mods_row_first_mod + static_cast<int32_t>(kestrin_mods_count_of(kestrin_mods_list_const(home)));
}

uint32_t kestrin_mods_active(const kestrin_home *home, int32_t game) {
  if (home == nullptr || (game != kestrin_game_ages && game != kestrin_game_seasons)) return 0;
  return active_in(home->mods[game]);
}

size_t kestrin_mods_count(const kestrin_home *home, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const kestrin_home_mods *list = kestrin_mods_list_const(home);
  const auto most = static_cast<unsigned>(kestrin_mods_most);
  if (kestrin_mods_count_of(list) == 0) return written(std::snprintf(buffer, size, "0 of %u active", most), size);
  return written(std::snprintf(buffer, size, "%u of %u active · they play in the order of their names",
                               static_cast<unsigned>(active_in(*list)), most),
                 size);
}

size_t kestrin_mods_games(const kestrin_home_mod *mod, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // The buffer is emptied before the early returns, so a caller can use it as text even when the
  // result is 0.
  buffer[0] = 0;
  if (mod == nullptr || mod->refused != 0) return 0;
  const bool ages = mod->houses_ages > 0;
  const bool seasons = mod->houses_seasons > 0;
  if (!ages && !seasons) return 0;
  return written(std::snprintf(buffer, size, "Houses in %s%s%s", ages ? "Ages" : "", ages && seasons ? " and " : "",
                               seasons ? "Seasons" : ""),
                 size);
}

size_t kestrin_mods_folder(const kestrin_home *home, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // One byte larger than the source array and zeroed, so a folder name that fills mods_folder
  // completely still ends in a zero byte.
  char folder[sizeof home->mods_folder + 1] = {};
  std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(sizeof home->mods_folder), home->mods_folder);
  kestrin_page_folder(home->mobile, folder, buffer, size);
  size_t n = 0;
  while (n < size && buffer[n] != 0) ++n;
  return n;
}

const char *kestrin_mods_folder_line(const kestrin_home *home) {
  return home->mobile != 0 ? "Reachable over USB · one folder per mod"
                           : "Beside the launcher’s settings · one folder per mod";
}

int32_t kestrin_mods_save_live(const kestrin_home *home) {
  return home->mobile != 0 && home->paused == 0 && mods_record(home).has_mods_save != 0 ? 1 : 0;
}

const char *kestrin_mods_save_note(const kestrin_home *home, int32_t short_form) {
  // A finished or failed dialog takes precedence over the other notes and leaves this one empty.
  if (home->dialog_state == kestrin_home_dialog_done || home->dialog_state == kestrin_home_dialog_failed) return "";
  if (home->paused != 0) return "Change it from the home screen.";
  if (mods_record(home).has_mods_save != 0)
    return short_form != 0 ? "Export a copy of the game played with mods."
                           : "Export a copy of the game you played with mods, to play it elsewhere. The mods' own "
                             "data stays here.";
  return "No save with mods yet: Play with a mod on makes one.";
}

// Returns an empty text exactly when activate would start the game. The page's drawing relies on
// this and shows Play as live when the note is empty.
const char *kestrin_mods_play_note(const kestrin_home *home) {
  const kestrin_home_game_state &g = mods_record(home);
  if (g.ready == 0) return "Choose a ROM in Cartridge first";
  return g.rom_state == kestrin_home_rom_original ? "" : "Mods play on the original ROMs";
}

int32_t kestrin_mods_act(kestrin_home *home, int32_t action) {
  if (home == nullptr) return 0;
  const int32_t rows = kestrin_mods_rows(home);
  // A focus outside the rows, for example after the list became shorter, lands on Play: focus 9
  // with 5 rows becomes 4.
  if (home->focus_row < 0 || home->focus_row >= rows) home->focus_row = rows - 1;
  const int32_t row = home->focus_row;
  switch (action) {
    case kestrin_home_action_up:
      // Adding rows before subtracting keeps the dividend from going negative, so up from row 0 of
      // 5 gives 4. There are at least two rows, the folder and Play, so the modulo cannot divide
      // by zero.
      home->focus_row = (row + rows - 1) % rows;
      return 0;
    case kestrin_home_action_down:
      home->focus_row = (row + 1) % rows;
      return 0;
    case kestrin_home_action_left:
    case kestrin_home_action_right:
      return mod_row(home, row) ? switch_mod(home, static_cast<uint32_t>(row - kestrin_mods_row_first_mod),
                                             action == kestrin_home_action_right ? 1 : 0)
                                : 0;
    case kestrin_home_action_activate:
      return activate(home, row);
    case kestrin_home_action_back:
      // Clearing the dialog state drops the outcome of the last dialog, so it no longer suppresses
      // the save note when the page is opened again.
      home->dialog_state = kestrin_home_dialog_none;
      kestrin_home_back_to_menu(home, kestrin_home_item_mods);
      return 0;
    default:
      return 0;
  }
}

int32_t kestrin_mods_hover(kestrin_home *home, int32_t row) {
  if (home == nullptr) return 0;
  const int32_t rows = kestrin_mods_rows(home);
  if (row >= 0 && row < rows) home->focus_row = row;
  return rows;
}

// A row outside the page is ignored here, not clamped as in kestrin_mods_act, so a click that hit
// nothing cannot set off Play.
int32_t kestrin_mods_click(kestrin_home *home, int32_t row) {
  if (home == nullptr || row < 0 || row >= kestrin_mods_rows(home)) return 0;
  home->focus_row = row;
  return activate(home, row);
}
