/*
 * Holds the logic and the drawing of the Cartridge page, where a game's ROM, patch, save, European
 * ROM and language are chosen and play starts. Input arrives as an action, a hover or a click; it
 * changes focus, selected buttons and a few settings in the shared kestrin_home, and larger work
 * goes back to the caller as a command number, 0 meaning nothing to do. The text functions derive
 * wording and tone from the game's record. Drawing and hit testing each build texts and layout
 * afresh from kestrin_home, so pointer positions match what was drawn. While the import dialog
 * asks for confirmation, it takes all input.
 */
#include "pages/cartridge.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "pages/home_menu.h"
#include "pages/page_kit.h"
#include "pages/cartridge_layout.h"

namespace {

constexpr const char *change_from_home = "Change it from the home screen.";
constexpr const char *eu_languages = "English (EU), Français, Deutsch, Italiano, Español";

// The fan record pointer alone decides the kind of game. Code that reads g->fan tests this first,
// because the pointer is null for Ages and Seasons.
bool is_fan(const kestrin_home_game_state *g) { return g->fan != nullptr; }

// The game index the page shows: the fan-games list reads as Ages.
int32_t page_game_index(const kestrin_home *home) {
  // A negative result becomes 0, so home->games is not indexed below its start. No upper limit is
  // applied here: the code relies on kestrin_home_game staying within the array.
  const int32_t game = kestrin_home_game(home);
  return game > 0 ? game : 0;
}

// Only 1 reads as Seasons; every other value reads as Ages, so an odd base still gives a usable
// name.
const char *oracle_name(int32_t base) { return base == 1 ? "Seasons" : "Ages"; }

// Gives 0, the value of Ages, for a game without a fan record, so callers need no null test of
// their own.
int32_t record_base(const kestrin_home_game_state *g) { return g->fan != nullptr ? g->fan->base : 0; }

// The tone is an optional output: callers that want only the text pass null.
void set_tone(int32_t *tone, int32_t value) {
  if (tone != nullptr) *tone = value;
}

// A record's text field may fill its array without a terminator (a hostile or cut copy): read within it.
template <size_t n>
std::string_view field(const char (&text)[n]) {
  return std::string_view(text, strnlen(text, n));
}

// Prints through a length taken from the array, since the reason may have no terminator. The
// sentence supplies its own full stop: a reason "too short" becomes "Refused: too short."
template <size_t n>
void refused(const char (&reason)[n], char *buffer, size_t size) {
  const std::string_view r = field(reason);
  std::snprintf(buffer, size, "Refused: %.*s.", static_cast<int>(r.size()), r.data());
}

// Every writer of a status text asks this first. With a size of 0, even storing the terminator
// would write outside the buffer.
bool can_write(char *buffer, size_t size) { return buffer != nullptr && size > 0; }

bool has_save(const kestrin_home_game_state *g) { return g->save_name[0] != 0; }

bool ready(const kestrin_home_game_state *g) { return g->ready != 0; }

bool save_refused(const kestrin_home_game_state *g) { return g->save_refused[0] != 0; }

// The start refuses the save there by its size.
bool save_misfit(const kestrin_home_game_state *g) { return g->save_misfit[0] != 0; }

// The start refuses the save while another run plays it.
bool save_played(const kestrin_home_game_state *g) { return g->save_played != 0; }

// A fan game is built from a base ROM and a patch, hence "both files"; the other games need the
// ROM alone.
const char *choose_first(const kestrin_home_game_state *g) {
  return is_fan(g) ? "Choose both files first" : "Choose a ROM first";
}

// ---------------------------------------------------------------------------------------------------------
// Rows and their activation

// A button index as the row's button: the second one only by its own index.
int32_t save_button_of(int32_t choice) {
  return choice == kestrin_home_save_button_import ? kestrin_home_save_button_import : kestrin_home_save_button_folder;
}
// Any index but Remove's counts as Choose, so an unexpected value, -1 included, can never lead to
// removal.
int32_t eu_button_of(int32_t choice) {
  return choice == kestrin_home_eu_button_remove ? kestrin_home_eu_button_remove : kestrin_home_eu_button_choose;
}

// A hit on one of the import dialog's buttons.
bool dialog_hit(int32_t row, int32_t choice) {
  return row == kestrin_cartridge_row_save &&
         (choice == kestrin_cartridge_hit_confirm || choice == kestrin_cartridge_hit_cancel);
}

// Moves the language by one place, around the end in both directions, and asks for the settings to
// be stored. It does nothing unless the translations can be used: a recognized European ROM and,
// for a fan game, an original base ROM as well.
int32_t language_step(kestrin_home *home, int32_t step) {
  kestrin_home_game_state *g = kestrin_page_game(home);
  if (g->eu_state != kestrin_home_eu_recognized || (is_fan(g) && g->rom_state != kestrin_home_rom_original)) return 0;
  // C++ keeps the sign of a remainder, so 6 is added before the second one: from 0 a step of -1
  // gives -1, then 5, then 5; from 5 a step of 1 gives 6, then 0, then 0. The 64-bit sum cannot
  // overflow whatever language was stored.
  const int64_t next = ((static_cast<int64_t>(g->language) + step) % 6 + 6) % 6;
  if (next == g->language) return 0;
  g->language = static_cast<int32_t>(next);
  return kestrin_home_command_store_settings;
}

// Remove: the European ROM of Ages or Seasons goes, with it the language, and its fan games' European ROM.
int32_t remove_eu(kestrin_home *home) {
  const int32_t game = page_game_index(home);
  kestrin_home_game_state *g = kestrin_page_game(home);
  g->eu_state = kestrin_home_eu_none;
  g->eu_name[0] = g->eu_folder[0] = g->eu_message[0] = 0;
  g->language = 0;
  // Fan games have no European ROM row of their own, so the one chosen for their base game serves
  // them and must go along with it.
  for (const kestrin_home_fan_game_row &row : kestrin_home_fan_games) {
    if (row.base == game) home->games[row.game].eu_state = kestrin_home_eu_none;
  }
  // With no European ROM there is only one button left, so the selection must not stay on Remove.
  home->eu_button = kestrin_home_eu_button_choose;
  return kestrin_home_command_store_settings;
}

// Turns a row into the command the caller is to carry out. Only the language row and Remove change
// the record here. It does not test whether the row is shown; callers do that, or pass a row that
// is always shown.
int32_t activate(kestrin_home *home, int32_t row) {
  kestrin_home_game_state *g = kestrin_page_game(home);
  switch (row) {
    case kestrin_cartridge_row_rom:
      return kestrin_home_command_choose_rom;
    case kestrin_cartridge_row_patch:
      return kestrin_home_command_choose_patch;
    case kestrin_cartridge_row_save: {
      const bool import = home->save_button == kestrin_home_save_button_import;
      // A button drawn dimmed must do nothing, so the same test that picks its colour is applied
      // here. Any selection other than import is treated as the folder button.
      if (kestrin_page_save_action_live(
              home, import ? kestrin_home_save_button_import : kestrin_home_save_button_folder) == 0)
        return 0;
      if (import) return kestrin_home_command_import_save;
      return home->mobile != 0 ? kestrin_home_command_export_save : kestrin_home_command_save_folder;
    }
    case kestrin_cartridge_row_eu:
      // Without a European ROM the row means Choose whatever button index was left behind, so
      // remove_eu runs only when there is something to remove.
      return g->eu_state == kestrin_home_eu_none || home->eu_button == kestrin_home_eu_button_choose
                 ? kestrin_home_command_choose_eu
                 : remove_eu(home);
    case kestrin_cartridge_row_language:
      return language_step(home, 1);
    case kestrin_cartridge_row_play:
      // Play stays without effect until the record is marked ready, as its dimmed colour shows.
      return ready(g) ? kestrin_home_start_command(page_game_index(home)) : 0;
    default:
      return 0;
  }
}

// Walks from the row in the given direction, past the ends, to the next row shown. The sum may be
// negative, so the row count is added before the second remainder: one step up from row 0 lands on
// the last row. The final try is the starting row itself.
int32_t next_shown(const kestrin_home *home, int32_t row, int32_t step) {
  for (int32_t i = 1; i <= kestrin_page_rows; ++i) {
    const int32_t candidate = ((row + step * i) % kestrin_page_rows + kestrin_page_rows) % kestrin_page_rows;
    if (kestrin_page_row_shown(home, candidate) != 0) return candidate;
  }
  return row;
}

// Leaving also resets the dialog state, which drops the result line of an earlier import, because
// kestrin_page_save_status shows it only in the done and failed states.
int32_t back(kestrin_home *home) {
  home->dialog_state = kestrin_home_dialog_none;
  kestrin_home_back_to_menu(home, kestrin_home_item_cartridge);
  return 0;
}

// Handles actions while the import question is open. Cancel and back only close it. Confirm
// returns its command and leaves the dialog state as it is, so whoever runs the command has to
// move it on.
int32_t dialog_act(kestrin_home *home, int32_t action) {
  switch (action) {
    case kestrin_home_action_left:
    case kestrin_home_action_right:
      // Left gives 0 and right gives 1, which relies on the two action values being consecutive.
      // The same numbers index the dialog's buttons when they are drawn and hit.
      home->dialog_choice = action - kestrin_home_action_left;
      return 0;
    case kestrin_home_action_activate:
      if (home->dialog_choice == kestrin_home_dialog_choice_confirm) return kestrin_home_command_confirm_import;
      home->dialog_state = kestrin_home_dialog_none;
      return 0;
    case kestrin_home_action_back:
      home->dialog_state = kestrin_home_dialog_none;
      return 0;
    default:
      return 0;
  }
}

int32_t shown_row_act(kestrin_home *home, int32_t action) {
  const int32_t row = home->focus_row;
  switch (action) {
    case kestrin_home_action_up:
    case kestrin_home_action_down:
      // Rows that are not shown are skipped, and the focus wraps at both ends.
      home->focus_row = next_shown(home, row, action == kestrin_home_action_up ? -1 : 1);
      return 0;
    case kestrin_home_action_activate:
      return activate(home, row);
    case kestrin_home_action_back:
      return back(home);
    case kestrin_home_action_left:
    case kestrin_home_action_right:
      // Without a European ROM the row has a single button, so left and right have nothing to
      // select.
      if (row == kestrin_cartridge_row_eu && kestrin_page_game(home)->eu_state != kestrin_home_eu_none)
        home->eu_button = action - kestrin_home_action_left;
      // Left selects button 0 and right button 1 directly, without wrapping: pressing right twice
      // stays on the second button.
      if (row == kestrin_cartridge_row_save) home->save_button = action - kestrin_home_action_left;
      if (row == kestrin_cartridge_row_language)
        return language_step(home, action == kestrin_home_action_left ? -1 : 1);
      return 0;
    default:
      return 0;
  }
}

// The focus rests on a row that is no longer there (the game changed under it).
int32_t hidden_row_act(kestrin_home *home, int32_t action) {
  // Brings the focus back onto a visible row: up goes to Play, down to the first row shown after
  // the ROM row, and activating acts on the ROM row. Left and right do nothing, as they have no
  // buttons to move between.
  switch (action) {
    case kestrin_home_action_up:
      home->focus_row = kestrin_cartridge_row_play;
      return 0;
    case kestrin_home_action_down:
      home->focus_row = next_shown(home, kestrin_cartridge_row_rom, 1);
      return 0;
    case kestrin_home_action_activate:
      return activate(home, kestrin_cartridge_row_rom);
    case kestrin_home_action_back:
      return back(home);
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Texts

// Appends the text, cut at a character start when the buffer is full; false once it was cut, so that nothing
// more follows a cut piece. The buffer stays terminated.
bool append(char *buffer, size_t size, std::string_view text) {
  // An array with no terminator within size leaves no place to append, so nothing is written.
  const size_t used = strnlen(buffer, size);
  if (used >= size) return false;
  // One byte is kept for the terminator. With size 8 and 3 bytes used, 5 are free: a text of 4
  // bytes fits whole, one of 5 or more is cut to 4 at first.
  size_t keep = text.size() < size - used ? text.size() : size - used - 1;
  // UTF-8 continuation bytes have the top bits 10. The loop steps back while the first dropped
  // byte is one, so a character is dropped whole: if only two bytes of the three-byte "›" fit,
  // none of them stay.
  if (keep < text.size()) {
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::memcpy(buffer + used, text.data(), keep);
  buffer[used + keep] = 0;
  return keep == text.size();
}

// "/data/data/PKG" or "/data/user/N/PKG": the length of that prefix, 0 when the path has neither.
size_t app_prefix(std::string_view path) {
  // Gives the index of the slash that ends the component starting at from, or npos when the path
  // ends first.
  const auto component_end = [&](size_t from) { return path.find('/', from); };
  size_t at = 0;
  if (path.starts_with("/data/data/")) {
    at = std::string_view("/data/data/").size();
  } else if (path.starts_with("/data/user/")) {
    at = std::string_view("/data/user/").size();
    const size_t end = component_end(at);
    // A user number must be there, made of digits only, and be followed by a slash; otherwise the
    // path is not taken for an app's folder.
    if (end == std::string_view::npos || end == at) return 0;
    for (size_t i = at; i < end; ++i) {
      if (path[i] < '0' || path[i] > '9') return 0;
    }
    at = end + 1;
  } else {
    return 0;
  }
  const size_t end = component_end(at);
  // A slash must follow the package name, so a path that ends with the package gives 0. For
  // "/data/user/0/org.example/files" the package starts at 13 and the result is 24.
  return end == std::string_view::npos || end == at ? 0 : end;
}

// "App storage › a › b" for an app's own "files" folder and what is below it; false for other paths.
bool app_storage(std::string_view path, char *buffer, size_t size) {
  const size_t prefix = app_prefix(path);
  if (prefix == 0) return false;
  std::string_view rest = path.substr(prefix);
  if (!rest.starts_with("/files")) return false;
  rest.remove_prefix(std::string_view("/files").size());
  // "files" must be the whole component: "/files" and "/files/roms" pass, "/files2" does not.
  if (!rest.empty() && rest[0] != '/') return false;
  buffer[0] = 0;
  bool whole = append(buffer, size, "App storage");
  // At each turn rest starts with a slash, which is removed before the next name is read; empty
  // names from doubled slashes are skipped. "/files/roms/ages" gives "App storage › roms › ages".
  // A cut piece ends the loop, so nothing follows it.
  while (whole && !rest.empty()) {
    rest.remove_prefix(1);
    const size_t end = rest.find('/');
    const std::string_view name = rest.substr(0, end);
    if (!name.empty()) whole = append(buffer, size, " › ") && append(buffer, size, name);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // True means the path was recognized, even when its text was cut; the caller must not replace it
  // with the raw path.
  return true;
}

// Bit 0 stands for the save and bit 1 for its savestate. At least one must be set: with neither,
// the second line would name a savestate.
const char *old_phrase(uint32_t flags) {
  if ((flags & 3) == 3) return "the old save and its savestate";
  return (flags & 1) != 0 ? "the old save" : "the old savestate";
}

// Bits 2, 3 and 4 are the save with mods, its savestate and the mods' data. Shifted and masked
// they give an index from 0 to 7: flags 20 give 5, "the save with mods and its data". The mask
// keeps every value within the table.
const char *mods_phrase(uint32_t flags) {
  constexpr const char *phrases[8] = {"",
                                      "the save with mods",
                                      "the savestate with mods",
                                      "the save with mods and its savestate",
                                      "the mods' data",
                                      "the save with mods and its data",
                                      "the mods' savestate and data",
                                      "the save with mods, its savestate and data"};
  return phrases[(flags >> 2) & 7];
}

// Tells which older files an import put in Backups. Bits 0 and 1 cover the plain files, bits 2 to
// 4 those with mods; the branches pick the shortest sentence that names them all, and no bits give
// an empty line.
void backups_line(uint32_t flags, int32_t patch, char second[256]) {
  const bool old = (flags & 3) != 0;
  const bool mods = (flags & 28) != 0;
  if (!old && !mods) {
    second[0] = 0;
  } else if (!mods) {
    std::snprintf(second, 256, "In Backups%s: %s.", patch != 0 ? ", beside the patch" : ", beside the ROM",
                  old_phrase(flags));
  } else if (!old) {
    // Skips the phrase's leading "the " so that "old" can go in between: flags 4 give "In Backups:
    // the old save with mods."
    std::snprintf(second, 256, "In Backups: the old %s.", mods_phrase(flags) + std::string_view("the ").size());
  } else if ((flags & 1) == ((flags >> 2) & 1) && ((flags >> 1) & 1) == ((flags >> 3) & 1)) {
    // Reached when save and savestate are set alike with and without mods, so one phrase covers
    // both. Flags 5 give "the old save, with mods too"; flags 31 also add the mods' data at the
    // end.
    std::snprintf(second, 256, "In Backups: %s, with mods too%s.", old_phrase(flags),
                  (flags & 16) != 0 ? ", and the mods' data" : "");
  } else {
    const std::string_view o = old_phrase(flags);
    const std::string_view m = mods_phrase(flags);
    // A comma separates the two parts when either is a list itself. Flags 9 give "the old save and
    // the savestate with mods"; flags 7 give "the old save and its savestate, and the save with
    // mods".
    const bool comma = o.find(" and ") != std::string_view::npos || m.find(" and ") != std::string_view::npos ||
                       m.find(',') != std::string_view::npos;
    // Both views cover whole string literals, so their data is zero-terminated and may be printed
    // with %s.
    std::snprintf(second, 256, "In Backups: %s%s%s.", o.data(), comma ? ", and " : " and ", m.data());
  }
}

}  // namespace

kestrin_home_game_state *kestrin_page_game(kestrin_home *home) { return &home->games[page_game_index(home)]; }

const kestrin_home_game_state *kestrin_page_game_const(const kestrin_home *home) {
  return &home->games[page_game_index(home)];
}

// A fan game's built image is judged as an Oracle's ROM is: its states share their values.
static_assert(int32_t{kestrin_home_image_release} == int32_t{kestrin_home_rom_original} &&
              int32_t{kestrin_home_image_unrecognized} == int32_t{kestrin_home_rom_unrecognized});

// An original ROM allows every profile, an unrecognized one only profile 0, Faithful, and any
// other state none. A fan game is judged by its patched image, not by its base ROM.
int32_t kestrin_page_profile_allowed(const kestrin_home_game_state *g, int32_t profile) {
  const int32_t status = is_fan(g) ? g->image_state : g->rom_state;
  return status == kestrin_home_rom_original || (status == kestrin_home_rom_unrecognized && profile == 0) ? 1 : 0;
}

// Gives the profile the game would really play with: the requested one, 0 when the ROM is not
// recognized, or -1 when there is nothing to play. The requested value is passed on without a
// range check.
int32_t kestrin_page_profile(const kestrin_home_game_state *g, int32_t requested) {
  const int32_t status = is_fan(g) ? g->image_state : g->rom_state;
  if (status == kestrin_home_rom_original) return requested;
  return status == kestrin_home_rom_unrecognized ? 0 : -1;
}

// The one rule for which rows exist; focus, clicks and the repair of the focus all go by it. ROM,
// save and play are shown for every game, so a search through the rows always finds one. An
// unknown row counts as hidden.
int32_t kestrin_page_row_shown(const kestrin_home *home, int32_t row) {
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  switch (row) {
    case kestrin_cartridge_row_rom:
    case kestrin_cartridge_row_save:
    case kestrin_cartridge_row_play:
      return 1;
    case kestrin_cartridge_row_patch:
      return is_fan(g) ? 1 : 0;
    case kestrin_cartridge_row_eu:
      return kestrin_page_eu_shown(g);
    case kestrin_cartridge_row_language:
      return kestrin_page_language_shown(home, g);
    default:
      return 0;
  }
}

// Only Ages and Seasons with an original ROM have this row. A fan game uses the European ROM
// chosen for its base game.
int32_t kestrin_page_eu_shown(const kestrin_home_game_state *g) {
  return !is_fan(g) && g->rom_state == kestrin_home_rom_original ? 1 : 0;
}

// For a fan game the row depends on a setting of the whole program, not on its files, so it may be
// shown with English alone to offer.
int32_t kestrin_page_language_shown(const kestrin_home *home, const kestrin_home_game_state *g) {
  if (is_fan(g)) return home->fan_languages != 0 ? 1 : 0;
  return g->rom_state == kestrin_home_rom_original ? 1 : 0;
}

// Language 0, the game's own text, is always there. Languages 1 to 5 need a recognized European
// ROM, and for a fan game an original base ROM too.
int32_t kestrin_page_language_available(const kestrin_home_game_state *g, int32_t n) {
  if (n == 0) return 1;
  return n > 0 && n < 6 && g->eu_state == kestrin_home_eu_recognized &&
                 (!is_fan(g) || g->rom_state == kestrin_home_rom_original)
             ? 1
             : 0;
}

// Gives the language in force, which may differ from the stored one: with 3 stored and the
// European ROM gone the answer is 0. The stored choice is not touched, so it takes effect again
// once its conditions hold.
int32_t kestrin_page_language(const kestrin_home *home, const kestrin_home_game_state *g) {
  if (g->language < 1 || g->language > 5 || g->rom_state != kestrin_home_rom_original ||
      g->eu_state != kestrin_home_eu_recognized)
    return 0;
  if (is_fan(g) && home->fan_languages == 0) return 0;
  return g->language;
}

const char *kestrin_page_rom_file(const kestrin_home_game_state *g) {
  return g->rom_name[0] != 0 ? g->rom_name : "None";
}

void kestrin_page_rom_status(const kestrin_home_game_state *g, char *buffer, size_t size, int32_t *tone) {
  if (!can_write(buffer, size)) return;
  switch (g->rom_state) {
    case kestrin_home_rom_unrecognized:
      if (is_fan(g))
        std::snprintf(buffer, size, "Unrecognized ROM, not %s", g->fan->base_rom);
      else
        std::snprintf(buffer, size, "Unrecognized ROM, Faithful only");
      set_tone(tone, kestrin_ui_tone_warning);
      return;
    case kestrin_home_rom_refused:
      refused(g->rom_message, buffer, size);
      set_tone(tone, kestrin_ui_tone_refused);
      return;
    case kestrin_home_rom_original:
      if (is_fan(g))
        std::snprintf(buffer, size, "Original ROM, %s", g->fan->base_rom);
      else
        std::snprintf(buffer, size, "Original ROM, all profiles");
      set_tone(tone, kestrin_ui_tone_ok);
      return;
    default:
      std::snprintf(buffer, size, "%s", is_fan(g) ? "No base ROM chosen" : "No ROM chosen");
      set_tone(tone, kestrin_ui_tone_none);
      return;
  }
}

const char *kestrin_page_patch_file(const kestrin_home_game_state *g) {
  return g->patch_name[0] != 0 ? g->patch_name : "None";
}

// Every state other than none and refused counts as a file that was read; whether the patch fits
// shows only in the image status.
void kestrin_page_patch_status(const kestrin_home_game_state *g, char *buffer, size_t size, int32_t *tone) {
  if (!can_write(buffer, size)) return;
  if (g->patch_state == kestrin_home_patch_refused) {
    refused(g->patch_message, buffer, size);
    set_tone(tone, kestrin_ui_tone_refused);
  } else if (g->patch_state != kestrin_home_patch_none) {
    std::snprintf(buffer, size, "Patch file read");
    set_tone(tone, kestrin_ui_tone_ok);
  } else {
    std::snprintf(buffer, size, "No patch: the BPS patch of %s is expected", is_fan(g) ? g->fan->patch : "the game");
    set_tone(tone, kestrin_ui_tone_none);
  }
}

// Judges what the base ROM and the patch give together. Any state without an image of its own
// falls to the request for both files.
void kestrin_page_image_status(const kestrin_home_game_state *g, char *buffer, size_t size, int32_t *tone) {
  if (!can_write(buffer, size)) return;
  switch (g->image_state) {
    case kestrin_home_image_unrecognized:
      std::snprintf(buffer, size, "Patched image not recognized, Faithful only");
      set_tone(tone, kestrin_ui_tone_warning);
      return;
    case kestrin_home_image_refused:
      refused(g->image_message, buffer, size);
      set_tone(tone, kestrin_ui_tone_refused);
      return;
    case kestrin_home_image_release:
      std::snprintf(buffer, size, "Patched image recognized: %s", is_fan(g) ? g->fan->patch : "?");
      set_tone(tone, kestrin_ui_tone_ok);
      return;
    default:
      std::snprintf(buffer, size, "The game needs both files.");
      set_tone(tone, kestrin_ui_tone_none);
      return;
  }
}

// Explains why the Enhanced setting has no effect here. It stays empty until the game is ready,
// and for fan games, whose image status already says when only Faithful is possible.
const char *kestrin_page_rom_note(const kestrin_home *home) {
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  if (ready(g) && !is_fan(g) && home->display.profile == 1 && g->rom_state != kestrin_home_rom_original)
    return "Enhanced needs an original ROM: this one plays in Faithful";
  return "";
}

const char *kestrin_page_rom_hotkeys_note(const kestrin_home_game_state *g) {
  if (ready(g) && g->item_hotkeys != 0 && g->item_hotkeys_failed != 0)
    return "Item hotkeys need an original ROM: this one plays without them";
  return "";
}

const char *kestrin_page_save_file(const kestrin_home_game_state *g) {
  return has_save(g) ? g->save_name : "No save yet";
}

// Shows one line, the most pressing matter first: a folder refusal, a save in use, a size refusal,
// then the date, then where a save will appear. Refusals count only once the game is ready.
// kestrin_page_save_note tests them in the same order, so line and advice speak of the same
// trouble.
void kestrin_page_save_line(const kestrin_home_game_state *g, char *buffer, size_t size) {
  if (!can_write(buffer, size)) return;
  if (ready(g) && save_refused(g)) {
    const std::string_view reason = field(g->save_refused);
    std::snprintf(buffer, size, "The save cannot be %s beside the %s: %.*s", has_save(g) ? "stored" : "created",
                  is_fan(g) ? "patch" : "ROM", static_cast<int>(reason.size()), reason.data());
  } else if (ready(g) && save_played(g)) {
    std::snprintf(buffer, size, "%s", "Refused: another run of the program plays this save");
  } else if (ready(g) && save_misfit(g)) {
    const std::string_view reason = field(g->save_misfit);
    std::snprintf(buffer, size, "Refused by its size: %.*s",
                  static_cast<int>(reason.size()), reason.data());
  } else if (has_save(g)) {
    const std::string_view date = field(g->save_date);
    std::snprintf(buffer, size, "Last written %.*s · savestates (.state) sit next to it", static_cast<int>(date.size()),
                  date.data());
  } else if (ready(g)) {
    std::snprintf(buffer, size, "Created next to the %s on first save · savestates (.state) too",
                  is_fan(g) ? "patch" : "ROM");
  } else {
    std::snprintf(buffer, size, "%s", choose_first(g));
  }
}

const char *kestrin_page_save_action(const kestrin_home *home, int32_t button) {
  if (button == kestrin_home_save_button_import) return "Import save…";
  return home->mobile != 0 ? "Export save…" : "Open folder";
}

// Import needs a ready game and no paused one. Opening the folder on a desktop works before any
// save exists, since the game's folder is already known; exporting on a mobile device needs an
// actual save.
int32_t kestrin_page_save_action_live(const kestrin_home *home, int32_t button) {
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  if (button == kestrin_home_save_button_import) return ready(g) && home->paused == 0 ? 1 : 0;
  return (ready(g) && home->mobile == 0) || has_save(g) ? 1 : 0;
}

// Chooses the advice under the save row, in a long or a short form for the layout. It depends on
// the focus: the import hints appear only while the import button is selected on the focused save
// row.
const char *kestrin_page_save_note(const kestrin_home *home, int32_t short_form) {
  // The result of an import is shown in this place, so the note gives way to it.
  if (home->dialog_state == kestrin_home_dialog_done || home->dialog_state == kestrin_home_dialog_failed) return "";
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  const bool import =
      home->focus_row == kestrin_cartridge_row_save && home->save_button == kestrin_home_save_button_import;
  if (import && home->paused != 0) return change_from_home;
  if (ready(g) && save_refused(g)) {
    if (is_fan(g))
      return short_form != 0 ? "Copy the patch to a folder you can write."
                             : "Copy the patch to a folder you can write and choose it again; on the command line, "
                               "--save names a save elsewhere.";
    return short_form != 0 ? "Copy the ROM to a folder you can write."
                           : "Copy the ROM to a folder you can write and choose it again; on the command line, "
                             "--save names a save elsewhere.";
  }
  if (ready(g) && save_played(g))
    return short_form != 0 ? "End that game first." : "The game does not start on it meanwhile: end that game first.";
  if (ready(g) && save_misfit(g))
    return short_form != 0 ? "Move it away to start without it."
                           : "The game does not start with it: move it away to start without it.";
  // The advice below is about the European ROM of Ages and Seasons, so a fan game gets none.
  if (is_fan(g)) return "";
  if (home->mobile != 0) {
    if (import)
      return short_form != 0 ? "Import a save from elsewhere, the European ROM's too."
                             : "Import a save from another emulator or another device, also one made with the "
                               "European ROM: its language is then set to English for this game.";
    return short_form != 0 ? "Export a copy to play it elsewhere, also with the European ROM."
                           : "Export a copy to play it elsewhere: this save also works with the European ROM in "
                             "other emulators, beside that ROM under the same name.";
  }
  return short_form != 0 ? "Also works with the European ROM in other emulators, named like it."
                         : "This save also works with the European ROM in other emulators: put it beside that ROM, "
                           "under the same name.";
}

// Returns null when no import has ended, and then leaves the tone untouched. The texts point into
// home, so they hold only as long as home and its result lines stay unchanged.
const char *kestrin_page_save_status(const kestrin_home *home, int32_t *tone, const char **second) {
  if (second != nullptr) *second = nullptr;
  if (home->dialog_state != kestrin_home_dialog_done && home->dialog_state != kestrin_home_dialog_failed)
    return nullptr;
  set_tone(tone, home->dialog_state == kestrin_home_dialog_done ? kestrin_ui_tone_ok : kestrin_ui_tone_refused);
  if (second != nullptr && home->result_second[0] != 0) *second = home->result_second;
  return home->result_line;
}

// The reason Play does nothing appears only while the focus is on Play.
const char *kestrin_page_play_note(const kestrin_home *home) {
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  return home->focus_row == kestrin_cartridge_row_play && !ready(g) ? choose_first(g) : "";
}

const char *kestrin_page_eu_file(const kestrin_home_game_state *g) {
  return g->eu_state != kestrin_home_eu_none && g->eu_name[0] != 0 ? g->eu_name : "None";
}

void kestrin_page_eu_status(const kestrin_home *home, char *buffer, size_t size, int32_t *tone) {
  if (!can_write(buffer, size)) return;
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  switch (g->eu_state) {
    case kestrin_home_eu_other:
      std::snprintf(buffer, size, "Not the European ROM of Oracle of %s",
                    oracle_name(page_game_index(home) == 1 ? 1 : 0));
      set_tone(tone, kestrin_ui_tone_refused);
      return;
    case kestrin_home_eu_unreadable:
      refused(g->eu_message, buffer, size);
      set_tone(tone, kestrin_ui_tone_refused);
      return;
    case kestrin_home_eu_recognized:
      std::snprintf(buffer, size, "Recognized: %s", eu_languages);
      set_tone(tone, kestrin_ui_tone_ok);
      return;
    default:
      std::snprintf(buffer, size, "Optional: %s", eu_languages);
      set_tone(tone, kestrin_ui_tone_none);
      return;
  }
}

// Returns how many labels were set. With one, out[1] is left as it was, so callers must not read
// past the count.
int32_t kestrin_page_eu_buttons(const kestrin_home_game_state *g, const char *out[2]) {
  if (g->eu_state == kestrin_home_eu_none) {
    out[0] = "Choose…";
    return 1;
  }
  out[0] = "Change…";
  out[1] = "Remove";
  return 2;
}

const char *kestrin_page_language_explanation(const kestrin_home_game_state *g) {
  const bool chosen = g->language >= 1 && g->language <= 5;
  if (is_fan(g)) {
    const bool seasons = record_base(g) == 1;
    // A fan game's page has no European ROM row, so the text sends the player to the base game's
    // own page.
    if (g->eu_state != kestrin_home_eu_recognized || g->rom_state != kestrin_home_rom_original)
      return seasons ? "Choose the European ROM of Oracle of Seasons in its Cartridge to play it in another language."
                     : "Choose the European ROM of Oracle of Ages in its Cartridge to play it in another language.";
    if (!chosen) return "The original text of your fan game.";
    return seasons ? "Texts the fan game shares with Oracle of Seasons, from its European edition."
                   : "Texts the fan game shares with Oracle of Ages, from its European edition.";
  }
  if (g->eu_state != kestrin_home_eu_recognized || !chosen) return "The original text of your US ROM.";
  return "The European edition's text, from your European ROM.";
}

void kestrin_page_language_note(const kestrin_home_game_state *g, char *buffer, size_t size) {
  if (!can_write(buffer, size)) return;
  // The note starts out empty, so each early return below leaves a valid empty text.
  buffer[0] = 0;
  const bool chosen = g->language >= 1 && g->language <= 5;
  if (g->eu_state != kestrin_home_eu_recognized || !chosen) return;
  if (is_fan(g)) {
    if (g->rom_state == kestrin_home_rom_original)
      std::snprintf(buffer, size,
                    "Only the texts it shares with Oracle of %s are translated; its own dialogues stay in English.",
                    oracle_name(record_base(g)));
    return;
  }
  std::snprintf(buffer, size, "Where the official translation was wrong, the port corrects it.");
}

// Shortens a folder for display on mobile devices, where full paths are long and mostly fixed.
// Other paths, and all paths on a desktop, are passed on unshortened; a null path reads as empty.
void kestrin_page_folder(int32_t mobile, const char *path, char *buffer, size_t size) {
  if (!can_write(buffer, size)) return;
  const std::string_view p = path != nullptr ? std::string_view(path) : std::string_view();
  if (mobile != 0) {
    // Drops the storage root and keeps the rest from "Android" on:
    // "/storage/emulated/0/Android/data/org.example/files" becomes
    // "Android/data/org.example/files". The added 1 skips the leading slash.
    if (const size_t at = p.find("/Android/data/"); at != std::string_view::npos) {
      kestrin_ui_copy_whole(buffer, size, path + at + 1);
      return;
    }
    if (app_storage(p, buffer, size)) return;
  }
  kestrin_ui_copy_whole(buffer, size, path != nullptr ? path : "");
}

void kestrin_page_import_done(uint32_t flags, int32_t patch, int32_t language_set, char line[256], char second[256]) {
  std::snprintf(line, 256, "Save imported.%s",
                language_set != 0 ? " Its language was set to English for this game." : "");
  // Only the five bits that backups_line knows are passed on. Both output arrays must hold 256
  // bytes.
  backups_line(flags & 31, patch, second);
}

// The entry for keys and pads. The import question comes first, so nothing behind it reacts; after
// that the rules depend on whether the focused row is still shown. A finished or failed import
// does not hold input back.
int32_t kestrin_page_act(kestrin_home *home, int32_t action) {
  if (home == nullptr) return 0;
  if (home->dialog_state == kestrin_home_dialog_confirm) return dialog_act(home, action);
  if (kestrin_page_row_shown(home, home->focus_row) != 0) return shown_row_act(home, action);
  return hidden_row_act(home, action);
}

// Moves the focus and the selected button to follow the pointer. It starts nothing and returns 0
// on every path; clicks do the work.
int32_t kestrin_page_hover(kestrin_home *home, int32_t row, int32_t choice) {
  if (home == nullptr) return 0;
  if (home->dialog_state == kestrin_home_dialog_confirm) {
    if (dialog_hit(row, choice)) home->dialog_choice = choice - kestrin_cartridge_hit_confirm;
    return 0;
  }
  switch (row) {
    case kestrin_cartridge_row_eu:
      if (kestrin_page_row_shown(home, kestrin_cartridge_row_eu) == 0) return 0;
      home->focus_row = kestrin_cartridge_row_eu;
      // A negative choice means the pointer is on the row but on none of its buttons, so the
      // selected button stays.
      if (choice >= 0 && kestrin_page_game(home)->eu_state != kestrin_home_eu_none)
        home->eu_button = eu_button_of(choice);
      return 0;
    case kestrin_cartridge_row_language:
      if (kestrin_page_row_shown(home, kestrin_cartridge_row_language) != 0)
        home->focus_row = kestrin_cartridge_row_language;
      return 0;
    case kestrin_cartridge_row_rom:
    case kestrin_cartridge_row_save:
    case kestrin_cartridge_row_play:
      home->focus_row = row;
      if (row == kestrin_cartridge_row_save && choice >= 0) home->save_button = save_button_of(choice);
      return 0;
    case kestrin_cartridge_row_patch:
      if (is_fan(kestrin_page_game(home))) home->focus_row = kestrin_cartridge_row_patch;
      return 0;
    default:
      return 0;
  }
}

// Focuses what was clicked and then does the same as activating it from the keyboard. While the
// import question is open, only its two buttons react.
int32_t kestrin_page_click(kestrin_home *home, int32_t row, int32_t choice) {
  if (home == nullptr) return 0;
  if (home->dialog_state == kestrin_home_dialog_confirm) {
    if (!dialog_hit(row, choice)) return 0;
    home->dialog_choice = choice - kestrin_cartridge_hit_confirm;
    if (choice == kestrin_cartridge_hit_confirm) return kestrin_home_command_confirm_import;
    home->dialog_state = kestrin_home_dialog_none;
    return 0;
  }
  kestrin_home_game_state *g = kestrin_page_game(home);
  switch (row) {
    case kestrin_cartridge_row_eu:
      if (kestrin_page_row_shown(home, kestrin_cartridge_row_eu) == 0) return 0;
      home->focus_row = kestrin_cartridge_row_eu;
      // A click beside the buttons brings -1, which counts as Choose, so only a direct hit on
      // Remove removes the ROM.
      home->eu_button = g->eu_state != kestrin_home_eu_none ? eu_button_of(choice) : kestrin_home_eu_button_choose;
      return activate(home, kestrin_cartridge_row_eu);
    case kestrin_cartridge_row_language:
      if (kestrin_page_row_shown(home, kestrin_cartridge_row_language) == 0) return 0;
      home->focus_row = kestrin_cartridge_row_language;
      // The language is set directly, unlike the keyboard, which steps through the list. A click
      // beside the names, on an unavailable language or on the current one moves only the focus,
      // so nothing is stored without a change.
      if (choice < 0 || kestrin_page_language_available(g, choice) == 0 || choice == g->language) return 0;
      g->language = choice;
      return kestrin_home_command_store_settings;
    case kestrin_cartridge_row_patch:
      if (!is_fan(g)) return 0;
      home->focus_row = kestrin_cartridge_row_patch;
      return kestrin_home_command_choose_patch;
    case kestrin_cartridge_row_rom:
    case kestrin_cartridge_row_save:
    case kestrin_cartridge_row_play:
      home->focus_row = row;
      // Outside both buttons the earlier selection stays and is the one activated next.
      if (row == kestrin_cartridge_row_save && choice >= 0) home->save_button = save_button_of(choice);
      return activate(home, row);
    default:
      return 0;
  }
}

// Repairs the focus when a change of game or ROM hides its row: the nearest shown row takes it,
// the one above winning a tie. From row 3 the order is 2, 4, 1, 5 and so on.
void kestrin_page_keep_row(kestrin_home *home) {
  if (home == nullptr || home->state != kestrin_home_page_cartridge) return;
  const int32_t focus = home->focus_row;
  if (kestrin_page_row_shown(home, focus) != 0) return;
  for (int32_t d = 1; d < kestrin_page_rows; ++d) {
    // Computed in 64 bits, so that an extreme focus value cannot overflow before the range test.
    const int64_t above = static_cast<int64_t>(focus) - d;
    if (above >= 0 && above < kestrin_page_rows && kestrin_page_row_shown(home, static_cast<int32_t>(above)) != 0) {
      home->focus_row = static_cast<int32_t>(above);
      return;
    }
    const int64_t below = static_cast<int64_t>(focus) + d;
    if (below >= 0 && below < kestrin_page_rows && kestrin_page_row_shown(home, static_cast<int32_t>(below)) != 0) {
      home->focus_row = static_cast<int32_t>(below);
      return;
    }
  }
  // Reached when the focus lay too far outside the rows for any distance to meet one. The ROM row
  // is always shown.
  home->focus_row = kestrin_cartridge_row_rom;
}

namespace {

// Colours of the Cartridge page, 0xRRGGBB.
constexpr uint32_t label_grey = 0xA19EAA, path_grey = 0x8F8C98, set_white = 0xEFEDF2, unset_grey = 0x8A8793,
                   button_white = 0xDCD9E1, dim_focused = 0x77747F, dim = 0x58555F;
// Indices into the style table that kestrin_ui_page_styles returns; they must follow the order of
// that table.
constexpr int slot_page_note = 4, slot_label = 5, slot_file = 6, slot_path = 7, slot_status = 8, slot_text = 9,
              slot_note = 10, slot_button = 11, slot_play = 12, slot_language = 23;

// What one draw or one hit test works with, filled by lay_out_cartridge and gone after the call.
// It owns none of its pointers. A hit test leaves draw null, so it must not call the drawing
// helpers.
struct cartridge {
  kestrin_ui_draw *draw;
  const kestrin_home *home;
  const kestrin_home_game_state *game;
  const kestrin_ui_style *const *styles;
  const kestrin_ui_page_look *look;
  int design;
  uint32_t accent;
  kestrin_ui_game_texts texts;
  kestrin_ui_game_layout layout;
};

bool focused(const cartridge &c, int32_t row) { return c.home->focus_row == row; }

// A tone outside the table falls back to entry 3 instead of reading past the end.
uint32_t tone_text(int32_t tone) { return kestrin_ui_rgb(tone_texts[tone >= 0 && tone < kestrin_ui_tone_count ? tone : 3]); }
uint32_t tone_dot(int32_t tone) { return kestrin_ui_rgb(tone_dots[tone >= 0 && tone < kestrin_ui_tone_count ? tone : 3]); }

// A button's colour: accent (or the dimmed focus colour) when focused, else button white (or dimmed).
uint32_t button_colour(uint32_t accent, bool focused, bool live) {
  if (focused) return live ? accent : kestrin_ui_rgb(dim_focused);
  return kestrin_ui_rgb(live ? button_white : dim);
}

void text(const cartridge &c, int slot, const kestrin_ui_line &line, const char *value, uint32_t colour) {
  kestrin_ui_page_text(c.draw, c.styles[slot], line, value, colour);
}

void button(const cartridge &c, const kestrin_ui_line &label, const kestrin_ui_line &dot, const char *value,
            uint32_t colour) {
  text(c, slot_button, label, value, colour);
  text(c, slot_button, dot, kestrin_ui_item_dot, colour);
}

void status(const cartridge &c, const kestrin_ui_box &dot, const kestrin_ui_line &line, const char *value,
            int32_t tone) {
  kestrin_ui_page_dot(c.draw, dot, tone_dot(tone));
  text(c, slot_status, line, value, tone_text(tone));
}

uint32_t file_colour(bool set) { return kestrin_ui_rgb(set ? set_white : unset_grey); }

// Starts at 1 because language 0 is always available. True means there is nothing to choose, and
// the row is then drawn faded.
bool only_english(const kestrin_home_game_state *g) {
  for (int32_t n = 1; n < kestrin_page_language_count; ++n)
    if (kestrin_page_language_available(g, n) != 0) return false;
  return true;
}

void draw_rom(const cartridge &c) {
  const kestrin_ui_game_texts &t = c.texts;
  const kestrin_ui_game_layout &l = c.layout;
  text(c, slot_label, l.labels[kestrin_cartridge_row_rom], t.fan ? "Base ROM" : "ROM", kestrin_ui_rgb(label_grey));
  // The colour goes by the record's name, not by the text shown, so a placeholder such as "None"
  // is drawn grey.
  text(c, slot_file, l.rom_file, t.rom_file, file_colour(c.game->rom_name[0] != '\0'));
  text(c, slot_path, l.rom_folder, t.rom_folder, kestrin_ui_rgb(path_grey));
  kestrin_ui_page_dot(c.draw, l.rom_dot, tone_dot(t.tones[kestrin_ui_game_tone_rom]));
  kestrin_ui_page_lines(c.draw, c.styles[slot_status], l.rom_status, tone_text(t.tones[kestrin_ui_game_tone_rom]));
  kestrin_ui_page_lines(c.draw, c.styles[slot_text], l.rom_note, kestrin_ui_rgb(label_grey));
  kestrin_ui_page_lines(c.draw, c.styles[slot_text], l.hotkeys_note, kestrin_ui_rgb(label_grey));
  button(c, l.rom_button, l.rom_marker, "Choose ROM\xE2\x80\xA6",
         button_colour(c.accent, focused(c, kestrin_cartridge_row_rom), true));
}

void draw_patch(const cartridge &c) {
  const kestrin_ui_game_texts &t = c.texts;
  const kestrin_ui_game_layout &l = c.layout;
  if (!t.fan) return;
  text(c, slot_label, l.labels[kestrin_cartridge_row_patch], "Patch", kestrin_ui_rgb(label_grey));
  text(c, slot_file, l.patch_file, t.patch_file, file_colour(c.game->patch_name[0] != '\0'));
  status(c, l.patch_dot, l.patch_status, t.patch_status, t.tones[kestrin_ui_game_tone_patch]);
  button(c, l.patch_button, l.patch_marker, "Choose patch\xE2\x80\xA6",
         button_colour(c.accent, focused(c, kestrin_cartridge_row_patch), true));
  text(c, slot_path, l.patch_folder, t.patch_folder, kestrin_ui_rgb(path_grey));
  status(c, l.image_dot, l.image_status, t.image_status, t.tones[kestrin_ui_game_tone_image]);
}

void draw_save(const cartridge &c) {
  const kestrin_ui_game_texts &t = c.texts;
  const kestrin_ui_save_row_layout &s = c.layout.save;
  text(c, slot_label, c.layout.labels[kestrin_cartridge_row_save], "Save", kestrin_ui_rgb(label_grey));
  text(c, slot_file, s.file, t.save_file, file_colour(c.game->save_name[0] != '\0'));
  for (int32_t i = 0; i < kestrin_page_save_buttons; ++i) {
    // A button takes the focus colour only while its row has the focus; the selection itself is
    // remembered when the focus moves away.
    const bool chosen = focused(c, kestrin_cartridge_row_save) && c.home->save_button == i;
    button(c, s.labels[i], s.dots[i], t.save_buttons[i],
           button_colour(c.accent, chosen, kestrin_page_save_action_live(c.home, i) != 0));
  }
  // The same three cases in which kestrin_page_save_line writes a refusal, so the line turns to
  // the refusal colour exactly when its text is one.
  const bool refused = ready(c.game) && (save_refused(c.game) || save_played(c.game) || save_misfit(c.game));
  text(c, slot_text, s.save_line, t.save_line,
       refused ? tone_text(kestrin_ui_tone_refused) : kestrin_ui_rgb(label_grey));
  kestrin_ui_page_lines(c.draw, c.styles[c.design == 1 ? slot_page_note : slot_note], s.note, kestrin_ui_rgb(path_grey));
  // A null result means no import has ended, so the result's dot and lines are left out.
  if (t.save_result == nullptr) return;
  kestrin_ui_page_dot(c.draw, s.result_dot, tone_dot(t.tones[kestrin_ui_game_tone_save]));
  kestrin_ui_page_lines(c.draw, c.styles[slot_status], s.result, tone_text(t.tones[kestrin_ui_game_tone_save]));
  kestrin_ui_page_lines(c.draw, c.styles[slot_status], s.second, kestrin_ui_rgb(label_grey));
}

void draw_eu(const cartridge &c) {
  const kestrin_ui_game_texts &t = c.texts;
  const kestrin_ui_game_layout &l = c.layout;
  if (!t.eu_shown) return;
  text(c, slot_label, l.labels[kestrin_cartridge_row_eu], "European ROM", kestrin_ui_rgb(label_grey));
  text(c, slot_file, l.eu_file, t.eu_file, file_colour(c.game->eu_state != kestrin_home_eu_none));
  text(c, slot_path, l.eu_folder, t.eu_folder, kestrin_ui_rgb(path_grey));
  status(c, l.eu_dot, l.eu_status, t.eu_status, t.tones[kestrin_ui_game_tone_eu]);
  // Any count other than 2 is taken as 1, as kestrin_ui_page_hit does, so the buttons drawn are
  // the ones that can be hit.
  const int32_t count = t.eu_count == 2 ? 2 : 1;
  const int32_t chosen = count == 1 ? kestrin_home_eu_button_choose : eu_button_of(c.home->eu_button);
  for (int32_t i = 0; i < count; ++i)
    button(c, l.eu_labels[i], l.eu_dots[i], t.eu_buttons[i],
           button_colour(c.accent, focused(c, kestrin_cartridge_row_eu) && i == chosen, true));
}

void draw_languages(const cartridge &c) {
  const kestrin_ui_game_texts &t = c.texts;
  const kestrin_ui_game_layout &l = c.layout;
  if (!t.language_shown) return;
  const float alpha = only_english(c.game) ? 0.4f : 1.0f;
  text(c, slot_label, l.labels[kestrin_cartridge_row_language], "Language", kestrin_ui_rgba(label_grey, alpha));
  const bool on_row = focused(c, kestrin_cartridge_row_language);
  const int32_t in_force = kestrin_page_language(c.home, c.game);
  for (int32_t n = 0; n < kestrin_page_language_count; ++n) {
    if (kestrin_page_language_available(c.game, n) == 0) continue;
    // English is marked whenever no other language is in force. With 3 stored but the European ROM
    // gone, language 3 is not drawn at all and English carries the mark.
    const bool chosen = n == 0 ? in_force == 0 : c.game->language == n;
    uint32_t outline = kestrin_ui_rgba(0xFFFFFF, 0.1f), name = kestrin_ui_rgb(unset_grey);
    if (chosen) {
      outline = on_row ? c.accent : kestrin_ui_rgba(0xFFFFFF, 0.4f);
      name = on_row ? c.accent : kestrin_ui_rgb(set_white);
    }
    const kestrin_ui_box &box = l.languages[n].box;
    kestrin_ui_stroke_round_rect(c.draw, box.x, box.y, box.width, box.height, c.look->chip_radius,
                                 c.look->outline_width, kestrin_ui_fade(outline, alpha));
    text(c, slot_language, l.languages[n].name, kestrin_page_language_names[n], kestrin_ui_fade(name, alpha));
  }
  text(c, slot_text, l.explanation, t.language_explanation, kestrin_ui_rgba(label_grey, alpha));
  text(c, slot_note, l.note, t.language_note, kestrin_ui_rgba(path_grey, alpha));
}

void draw_play(const cartridge &c) {
  const kestrin_ui_game_layout &l = c.layout;
  text(c, slot_text, l.play_note, c.texts.play_note, kestrin_ui_rgb(label_grey));
  const uint32_t colour = button_colour(c.accent, focused(c, kestrin_cartridge_row_play), c.game->ready != 0);
  text(c, slot_play, l.play, "Play", colour);
  text(c, slot_play, l.play_marker, kestrin_ui_item_dot, colour);
}

void draw_highlight(const cartridge &c) {
  const int32_t row = c.home->focus_row;
  // The focus may be out of range or on a row without a box; neither gets a highlight. The negated
  // test also turns away a width that is not a number.
  if (row < 0 || row >= kestrin_page_rows || !(c.layout.rows[row].width > 0.0f)) return;
  const float opacity = row == kestrin_cartridge_row_language && only_english(c.game) ? 0.022f : 0.055f;
  kestrin_ui_page_highlight(c.draw, c.look, c.layout.rows[row], opacity);
}

// Builds everything drawing and hit testing share. The order matters: the design picks the styles
// and the look, and the layout is computed from the finished texts. Any design but 1 is treated as
// 0.
void lay_out_cartridge(const kestrin_home *home, cartridge *c) {
  c->home = home;
  c->game = kestrin_page_game_const(home);
  c->design = home->design == 1 ? 1 : 0;
  c->styles = kestrin_ui_page_styles(c->design);
  c->look = kestrin_ui_page_look_of(c->design);
  kestrin_ui_game_texts_of(home, &c->texts);
  kestrin_ui_layout_game(c->design, &c->texts, &c->layout);
}

// Besides the dialog state this also asks for the Cartridge page, so the dialog is neither drawn
// nor hit on another page.
bool dialog_open(const kestrin_home *home) {
  return home->state == kestrin_home_page_cartridge && home->dialog_state == kestrin_home_dialog_confirm;
}

void import_of(const kestrin_home *home, kestrin_ui_import_layout *out) {
  kestrin_ui_layout_import(home->design, home->dialog_name, home->dialog_folder, home->dialog_case, out);
}

}  // namespace

// Paints from back to front: the panel, then the highlight of the focused row, then the rows, so
// that no text is covered.
void kestrin_ui_page_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  cartridge c{};
  c.draw = draw;
  c.accent = accent;
  lay_out_cartridge(home, &c);
  head(draw, c.styles, &c.layout.head, "Cartridge", c.texts.over, c.texts.state, accent);
  kestrin_ui_page_panel(draw, c.layout.panel);
  draw_highlight(c);
  draw_rom(c);
  draw_patch(c);
  draw_save(c);
  draw_eu(c);
  draw_languages(c);
  draw_play(c);
}

// Returns the row under the point, or -1, and puts the button or language into choice, -1 for
// none. These are the row and choice that kestrin_page_hover and kestrin_page_click take.
int32_t kestrin_ui_page_hit(const kestrin_home *home, float x, float y, int32_t *choice) {
  int32_t ignored = -1;
  if (choice == nullptr) choice = &ignored;
  *choice = -1;
  if (dialog_open(home)) {
    kestrin_ui_import_layout dialog;
    import_of(home, &dialog);
    // Buttons 0 and 1 are reported as the confirm and cancel hits of the save row, the pair
    // dialog_hit accepts. Any other point gives -1, so the page behind the dialog cannot be
    // reached.
    for (int32_t i = 0; i < 2; ++i)
      if (kestrin_ui_box_holds(dialog.buttons[i], x, y)) {
        *choice = kestrin_cartridge_hit_confirm + i;
        return kestrin_cartridge_row_save;
      }
    return -1;
  }
  cartridge c{};
  lay_out_cartridge(home, &c);
  const kestrin_ui_game_layout &l = c.layout;
  // Buttons and languages are tried before whole rows: a row box that covers them would otherwise
  // answer first, with no choice.
  for (int32_t i = 0; i < kestrin_page_save_buttons; ++i)
    if (kestrin_ui_box_holds(l.save.buttons[i], x, y)) {
      *choice = i;
      return kestrin_cartridge_row_save;
    }
  if (c.texts.eu_shown)
    for (int32_t i = 0; i < (c.texts.eu_count == 2 ? 2 : 1); ++i)
      if (kestrin_ui_box_holds(l.eu_buttons[i], x, y)) {
        *choice = i;
        return kestrin_cartridge_row_eu;
      }
  if (c.texts.language_shown)
    for (int32_t n = 0; n < kestrin_page_language_count; ++n)
      if (kestrin_page_language_available(c.game, n) != 0 && kestrin_ui_box_holds(l.languages[n].box, x, y)) {
        *choice = n;
        return kestrin_cartridge_row_language;
      }
  // Last comes the plain row, with choice still at -1.
  for (int32_t row = 0; row < kestrin_page_rows; ++row)
    if (kestrin_ui_box_holds(l.rows[row], x, y)) return row;
  return -1;
}

// Call this after kestrin_ui_page_draw: the translucent backdrop darkens what is already there,
// and the dialog is painted on top.
void kestrin_ui_page_dialog_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  if (!dialog_open(home)) return;
  const int design = home->design == 1 ? 1 : 0;
  const kestrin_ui_style *const *styles = kestrin_ui_page_styles(design);
  const kestrin_ui_page_look *look = kestrin_ui_page_look_of(design);
  kestrin_ui_import_layout d;
  import_of(home, &d);
  const kestrin_ui_box &b = d.backdrop, &box = d.dialog;
  kestrin_ui_fill_rect(draw, b.x, b.y, b.width, b.height, kestrin_ui_rgba(0x050408, 0.62f));
  kestrin_ui_fill_round_rect(draw, box.x, box.y, box.width, box.height, 10.0f, kestrin_ui_rgba(0x0A090D, 0.97f));
  kestrin_ui_stroke_round_rect(draw, box.x, box.y, box.width, box.height, 10.0f, 1.0f,
                               kestrin_ui_rgba(0xFFFFFF, 0.12f));
  kestrin_ui_page_text(draw, kestrin_ui_import_style(design, 0), d.title, "Import save", accent);
  kestrin_ui_page_text(draw, styles[slot_file], d.description, d.description_text, kestrin_ui_rgb(set_white));
  kestrin_ui_page_text(draw, styles[slot_path], d.folder, d.folder_text, kestrin_ui_rgb(path_grey));
  kestrin_ui_page_lines(draw, kestrin_ui_import_style(design, 1), d.question, kestrin_ui_rgb(0xC9C6CF));
  for (int32_t i = 0; i < 2; ++i) {
    // Uses the same 0 and 1 that dialog_act, hover and click store in dialog_choice.
    const bool chosen = home->dialog_choice == i;
    const kestrin_ui_box &button_box = d.buttons[i];
    kestrin_ui_stroke_round_rect(draw, button_box.x, button_box.y, button_box.width, button_box.height,
                                 look->chip_radius, look->outline_width,
                                 chosen ? accent : kestrin_ui_rgba(0xFFFFFF, 0.25f));
    kestrin_ui_page_text(draw, kestrin_ui_import_style(design, 2), d.label_lines[i], d.labels[i],
                         chosen ? accent : kestrin_ui_rgb(button_white));
  }
}
