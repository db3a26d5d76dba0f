/*
 * Connects the launcher's save dialogs to the work on the save files: opening a save's folder,
 * exporting a copy, and importing a file over the save. The host table's entries take the games
 * context, work out the save path afresh on each call and pass it on to functions that need no
 * context. An import takes two steps. The chosen file is checked and held in the import record
 * while the page asks for confirmation, then the replace step consumes the held bytes. Outcomes
 * reach the page through the dialog state and result lines of kestrin_home, and details go to the
 * log.
 */
#include "launcher/home_save.h"
#include "core/log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/message.h"
#include "game/rom.h"
#include "launcher/file_dialog.h"
#include "launcher/home_games.h"
#include "launcher/home_host.h"
#include "launcher/save_transfer.h"
#include "pages/cartridge.h"
#include "pages/page_kit.h"

namespace {

// The three kinds must stay consecutive, with import lowest and the export with mods highest,
// because kestrin_home_save_chosen accepts a kind by testing that range.
constexpr int32_t kind_import = 3;
constexpr int32_t kind_export = 4;
constexpr int32_t kind_export_mods = 5;

// N is deduced from the destination, so this takes only true arrays, not pointers. Text longer
// than the field is cut to N - 1 characters and still terminated.
template <size_t N>
void copy_text(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

bool valid_game(int32_t game) { return game >= 0 && game < kestrin_home_game_count; }

// The game's save family (a fan game's is its base game's) and its name as the player knows it.
uint32_t family_of(int32_t game) {
  // Families count from 1 while games count from 0: game 0 without a fan row gives family 1, and
  // so does a fan game whose base is 0.
  const kestrin_home_fan_game_row *fan = kestrin_home_fan_game(game);
  return fan != nullptr ? static_cast<uint32_t>(fan->base) + 1 : static_cast<uint32_t>(game) + 1;
}

// A fan game shows the title of its hero, not its base game's name. The other lookup expects the
// family number, which counts from 1, so the bare game index would name the wrong game.
const char *name_of(int32_t game) {
  const kestrin_home_fan_game_row *fan = kestrin_home_fan_game(game);
  return fan != nullptr ? kestrin_home_title(fan->hero) : kestrin_game_name(family_of(game));
}

// True for whatever stat can reach, a folder included. A path that stat fails on for another
// reason, such as a folder that may not be searched, counts as absent.
bool exists(const char *path) {
  struct stat info {};
  return path[0] != '\0' && ::stat(path, &info) == 0;
}

// The folder part of the save path (before its last slash or backslash), or `none` when it has no folder.
void folder_of(const char *save_path, const char *none, char *out, size_t size) {
  const char *name = save_path;
  for (const char *at = save_path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') name = at + 1;
  }
  // No separator was met, so name never moved from the start of the path.
  if (name == save_path) {
    std::snprintf(out, size, "%s", none);
  } else {
    // The length leaves out the separator itself: "/a/b.sav" has its name at offset 3, so 2
    // characters are copied and the folder is "/a". For "/b.sav" that length is 0, which is why
    // the empty result is turned into "/" next.
    std::snprintf(out, size, "%.*s", static_cast<int>(name - save_path - 1), save_path);
    if (out[0] == '\0') std::snprintf(out, size, "/");  // a save at the root
  }
}

// The dialog closes on a result: state 2 done or 3 failed, with its line and nothing kept under it.
void show_result(kestrin_home *home, int32_t state, const char *line) {
  home->dialog_state = state;
  copy_text(home->result_line, line);
  home->result_second[0] = '\0';
}

// Without a file dialog the import is not a dead end: the save file can be dropped on the page, or put in place
// by hand; the second line names the save's path (its folder and name).
void no_dialog_for_import(const char *save_path, kestrin_home *home) {
  show_result(home, kestrin_home_dialog_failed,
              "No file dialog on this system: drop the save file on this page, or put it by hand at");
  // This has to follow show_result, which empties the second line.
  kestrin_ui_copy_middle(home->result_second, sizeof home->result_second, save_path, std::strlen(save_path));
}

// The file to copy comes from the save path and the kind: the plain save, or the one played with
// mods. Both outcomes end the dialog with a result line, while the paths and the reason for a
// failure go only to the log.
void export_chosen(const char *save_path, int32_t kind, const char *target, kestrin_home *home) {
  char source[kestrin_save_transfer_path_size];
  char message[512];
  kestrin_save_transfer_exported(save_path, kind == kind_export_mods ? 1 : 0, source, sizeof source);
  if (kestrin_save_transfer_export(source, target, message, sizeof message) == 0) {
    kestrin_log("kestrin: the save %s is not exported: %s\n", source, message);
    show_result(home, kestrin_home_dialog_failed, "The copy cannot be written.");
    return;
  }
  kestrin_log("kestrin: the save %s exported to %s\n", source, target);
  show_result(home, kestrin_home_dialog_done, kind == kind_export_mods ? "Save with mods exported." : "Save exported.");
}

// First half of an import: tests the picked file and, if it passes, keeps its bytes for
// kestrin_home_save_replace. Clearing held before anything else means that every refusal below
// also drops an earlier pick, so a later confirmation finds nothing to write. The save on disk is
// not replaced here.
void import_chosen(kestrin_home_save_import *import, const char *save_path, int32_t game, const char *path,
                   kestrin_home *home) {
  import->held = 0;
  // A save another run plays is refused at the pick, before a confirmation offers to replace it.
  char played[kestrin_save_transfer_path_size + 256];
  if (kestrin_save_transfer_played(save_path, played, sizeof played) != 0) {
    kestrin_log("kestrin: %s refused for %s: %s\n", path, name_of(game), played);
    char line[256];
    kestrin_message_path(line, sizeof line, "Nothing replaced: ", played, "%s", ".");
    show_result(home, kestrin_home_dialog_failed, line);
    return;
  }
  const char *name = name_of(game);
  // One byte more than a save, so the buffer has room beyond the one length that is accepted.
  uint8_t data[kestrin_save_size + 1];
  size_t length = 0;
  char why[256];
  int32_t language_set = 0;
  const bool read = kestrin_save_transfer_read(path, data, &length, why, sizeof why) != 0;
  char line[256];
  // A failed read counts as a size problem only when the length is already past a save's. One that
  // fails with length 0 goes on to the next test, where its own reason is logged.
  if (length != kestrin_save_size && (read || length > kestrin_save_size)) {
    // Another size (another program's whole cartridge RAM window, a file cut short): its size is what is wrong.
    kestrin_log("kestrin: %s refused for %s: it holds %zu bytes, a save %zu\n", path, name, length, kestrin_save_size);
    std::snprintf(line, sizeof line, "This file holds %zu bytes; a save of %s holds %zu.", length, name,
                  kestrin_save_size);
    show_result(home, kestrin_home_dialog_failed, line);
    return;
  }
  // The order matters: the check runs only on data that was read in full. It fills import->save
  // directly, but held is still 0 on a refusal, so nothing left there is used. A fan game is
  // checked against its base game's family, with the third argument 0.
  if (!read || kestrin_save_transfer_check(data, length, family_of(game), kestrin_home_fan_game(game) == nullptr,
                                           import->save, &language_set) == 0) {
    kestrin_log("kestrin: %s refused for %s: %s\n", path, name, read ? "not a save of its game" : why);
    std::snprintf(line, sizeof line, "This file is not a save of %s.", name);
    show_result(home, kestrin_home_dialog_failed, line);
    return;
  }
  import->held = 1;
  import->game = game;
  import->language_set = language_set;
  home->dialog_state = kestrin_home_dialog_confirm;
  home->dialog_choice = kestrin_home_dialog_choice_confirm;
  // The first match wins: a save that has both a plain file and mods data asks the question about
  // mods, and the plain file is looked for only when there is no mods data.
  home->dialog_case = kestrin_save_transfer_has_mods(save_path) != 0 ? kestrin_home_import_replace_mods
                      : exists(save_path)                            ? kestrin_home_import_replace
                                                                     : kestrin_home_import_new;
  kestrin_dialog_describe(path, home->dialog_name, sizeof home->dialog_name, home->dialog_folder,
                          sizeof home->dialog_folder);
}

// "kestrin: save imported as ..." and, when the mods' savestate or storage was kept, "kestrin: with it, ...".
void log_import(const char *save_path, const kestrin_save_kept &kept, int32_t language_set) {
  // Each lead-in is printed only if its path is set, so a missing part leaves no stray words in
  // the sentence.
  const char *const parts[3] = {", the previous one kept as ", ", its savestate moved to ",
                                ", the save with mods moved to "};
  kestrin_log("kestrin: save imported as %s%s%s%s%s%s%s%s\n", save_path, kept.paths[0][0] != '\0' ? parts[0] : "",
              kept.paths[0], kept.paths[1][0] != '\0' ? parts[1] : "", kept.paths[1],
              kept.paths[2][0] != '\0' ? parts[2] : "", kept.paths[2],
              language_set != 0 ? ", its language set to English" : "");
  // The two companion paths are moved up so that a lone one always comes first. With only paths[4]
  // set the line reads "with it, X"; with both set it reads "with it, X and Y".
  const char *first = kept.paths[3][0] != '\0' ? kept.paths[3] : kept.paths[4];
  const char *second = kept.paths[3][0] != '\0' ? kept.paths[4] : "";
  if (first[0] == '\0') return;
  kestrin_log("kestrin: with it, %s%s%s\n", first, second[0] != '\0' ? " and " : "", second);
}

// The table's operations: the games host's context gives the game's save and the kept import.
void open_folder(void *context, int32_t game, char *message, size_t size) {
  char save_path[kestrin_save_transfer_path_size];
  kestrin_home_games_save_path(static_cast<kestrin_home_games *>(context), game, save_path, sizeof save_path);
  kestrin_home_save_open_folder(save_path, message, size);
}

int choose_save(void *context, int32_t game, int32_t kind, SDL_Window *window) {
  char save_path[kestrin_save_transfer_path_size];
  kestrin_home_games_save_path(static_cast<kestrin_home_games *>(context), game, save_path, sizeof save_path);
  return kestrin_home_save_choose(save_path, game, kind, window);
}

void save_chosen(void *context, int32_t game, int32_t kind, int32_t state, const char *path, kestrin_home *home) {
  auto *games = static_cast<kestrin_home_games *>(context);
  char save_path[kestrin_save_transfer_path_size];
  kestrin_home_games_save_path(games, game, save_path, sizeof save_path);
  kestrin_home_save_chosen(&games->save_import, save_path, game, kind, state, path, home);
}

void replace_save(void *context, int32_t game, kestrin_home *home) {
  auto *games = static_cast<kestrin_home_games *>(context);
  char save_path[kestrin_save_transfer_path_size];
  kestrin_home_games_save_path(games, game, save_path, sizeof save_path);
  kestrin_home_save_replace(&games->save_import, save_path, game, std::time(nullptr), home);
}

}  // namespace

// Goes through every game, fan games included, and sends the reports to the standard error stream.
void kestrin_home_save_recover(const kestrin_home_games *games) {
  for (int32_t game = 0; game < kestrin_home_game_count; ++game) {
    char save_path[kestrin_save_transfer_path_size];
    kestrin_home_games_save_path(games, game, save_path, sizeof save_path);
    kestrin_save_transfer_recover(save_path, stderr);
  }
}

// Sets just these four entries and leaves the rest of the table as it was.
void kestrin_home_save_host(kestrin_home_host *table) {
  if (table == nullptr) return;
  table->open_folder = open_folder;
  table->choose_save = choose_save;
  table->save_chosen = save_chosen;
  table->replace_save = replace_save;
}

void kestrin_home_save_open_folder(const char *save_path, char *message, size_t message_size) {
  if (save_path == nullptr || save_path[0] == '\0') {
    kestrin_message_set(message, message_size, "The folder does not open: %s", "no ROM");
    return;
  }
  char folder[kestrin_save_transfer_path_size];
  // A save path without a folder is relative to the working directory, so "." is opened. The
  // import dialog below passes an empty folder in the same case.
  folder_of(save_path, ".", folder, sizeof folder);
  kestrin_home_open_folder(folder, message, message_size);
}

// Returns 0 when the folder opened, leaving message untouched, and -1 with a sentence in message
// otherwise.
int kestrin_home_open_folder(const char *folder, char *message, size_t message_size) {
  char why[512];
  if (kestrin_open_folder(folder, why, sizeof why) == 0) return 0;
  // Without a file manager (or one that fails) the player can still go there: the sentence names the folder.
  char whole[kestrin_save_transfer_path_size];
  kestrin_dialog_whole_folder(folder, whole, sizeof whole);
  kestrin_log("kestrin: the folder %s does not open: %s\n", whole, why);
  kestrin_message_set(message, message_size, "%s", "The folder does not open here: find it at");
  kestrin_ui_append_middle(message, message_size, whole);
  return -1;
}

// Returns 0 when no dialog was asked for: no save path, an unknown game or kind, or an export
// whose source file is gone. Otherwise the result is that of the dialog call. The answer comes
// later, through kestrin_home_save_chosen.
int kestrin_home_save_choose(const char *save_path, int32_t game, int32_t kind, SDL_Window *window) {
  if (save_path == nullptr || !valid_game(game)) return 0;
  if (kind == kind_import) {
    char folder[kestrin_save_transfer_path_size];
    folder_of(save_path, "", folder, sizeof folder);
    return kestrin_choose_file(window, kind, folder, game);
  }
  if (kind != kind_export && kind != kind_export_mods) return 0;
  char exported[kestrin_save_transfer_path_size];
  kestrin_save_transfer_exported(save_path, kind == kind_export_mods ? 1 : 0, exported, sizeof exported);
  if (!exists(exported)) {
    kestrin_log("kestrin: the save %s is no longer there: nothing to export\n", exported);
    return 0;
  }
  char name[256], folder[1024];
  // Only the name is used, as the suggestion for the copy; the folder is filled because the call
  // takes both.
  kestrin_dialog_describe(exported, name, sizeof name, folder, sizeof folder);
  return kestrin_choose_export(name, kind, game);
}

// A cancelled dialog returns before home is touched, so the page stays as it was. An answer marked
// as chosen but without a path is handled like a dialog that could not be shown. save_path must be
// a real string here, since the import's fallback measures it.
void kestrin_home_save_chosen(kestrin_home_save_import *import, const char *save_path, int32_t game, int32_t kind,
                              int32_t state, const char *path, kestrin_home *home) {
  if (home == nullptr || import == nullptr || !valid_game(game) || state == kestrin_dialog_cancelled ||
      kind < kind_import || kind > kind_export_mods) {
    return;
  }
  if (state != kestrin_dialog_chosen || path == nullptr) {
    if (kind == kind_import) {
      no_dialog_for_import(save_path, home);
    } else {
      show_result(home, kestrin_home_dialog_failed, "No document picker on this system.");
    }
    return;
  }
  if (kind == kind_import) {
    import_chosen(import, save_path, game, path, home);
  } else {
    export_chosen(save_path, kind, path, home);
  }
}

// Second half of an import. It acts only while the page is still at the confirmation and the held
// bytes belong to this same game. held is cleared before the attempt, so one pick is written at
// most once, and after a failure the player has to choose the file again. The bytes and
// language_set stay readable after that.
void kestrin_home_save_replace(kestrin_home_save_import *import, const char *save_path, int32_t game, time_t now,
                               kestrin_home *home) {
  if (home == nullptr || import == nullptr || home->dialog_state != kestrin_home_dialog_confirm || import->held == 0 ||
      import->game != game) {
    return;
  }
  import->held = 0;
  kestrin_save_kept kept;
  // Both flags are read when the failure line is built, also on the path where no import was
  // tried, so they need a value first.
  kept.left_aside = 0;
  kept.settled_elsewhere = 0;
  char why[512];
  if (save_path == nullptr || save_path[0] == '\0') {
    copy_text(why, "no ROM");
  } else if (kestrin_save_transfer_import(save_path, import->save, kestrin_save_size, now, &kept, why, sizeof why) !=
             0) {
    log_import(save_path, kept, import->language_set);
    // This call fills both result lines itself; show_result would empty the second one.
    kestrin_page_import_done(kestrin_save_kept_flags(&kept), kestrin_home_fan_game(game) != nullptr ? 1 : 0,
                             import->language_set, home->result_line, home->result_second);
    home->dialog_state = kestrin_home_dialog_done;
    return;
  }
  kestrin_log("kestrin: the save %s is not imported: %s\n", save_path != nullptr ? save_path : "", why);
  // Something did change: a companion is left under its set-aside name, or the new save is in place. A reason
  // too long for the line is shortened in its middle, where its paths are: how it ends (why) and its stop stay.
  char line[256];
  kestrin_message_path(
      line, sizeof line,
      kept.left_aside != 0 || kept.settled_elsewhere != 0 ? "Not imported: " : "Nothing replaced: ", why, "%s", ".");
  show_result(home, kestrin_home_dialog_failed, line);
}
