/*
 * Judges the chosen ROMs and patches, fills the home's records from the verdicts, takes dropped or
 * picked files into the settings, and builds the options a session runs with. Judging goes through
 * verdict_on, which keeps one verdict per slot by path and stamp; the bytes come from the file
 * cache and are freed when an operation ends. refresh fills the home from the settings and store
 * writes it back. A start settles files, language, play and window in that order, then hands over,
 * runs the session and lets kestrin_home_games_after keep a restart for the next start.
 */
#include "launcher/home_games.h"
#include "core/log.h"

#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/language/language_rom.h"
#include "engine/mods/mod_folder.h"
#include "game/bps.h"
#include "game/rom.h"
#include "game/text.h"
#include "game/whole_file.h"
#include "game/zip.h"
#include "guest/profile.h"
#include "core/message.h"
#include "launcher/file_dialog.h"
#include "launcher/home_choices.h"
#include "launcher/home_input.h"
#include "launcher/home_save.h"
#include "launcher/home_scene.h"
#include "launcher/pause.h"
#include "launcher/save_transfer.h"
#include "pages/controls.h"
#include "pages/cartridge.h"
#include "pages/page_kit.h"
#include "platform/sdl_backend.h"
#include "session/session.h"
#include "session/session_options.h"
#include "session/settings.h"

namespace {

// The release kind kestrin_rom_identify gives each fan game's built image, by fan row.
constexpr uint32_t kFanKinds[kestrin_home_fan_game_count] = {5, 3, 4};
constexpr char kNoSound[] = "No sound device could be opened: the game played without sound.";
constexpr char kNoFanGame[] = "No fan game is made of this patch and the ROMs chosen: drop it on its page";
// Fixed English names, whatever the locale; find_save checks that the month is 0 to 11 before it
// indexes them.
constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The judges and build take their message as a bare pointer and write up to this many bytes, so a
// buffer handed to them must be no shorter.
constexpr size_t kMessage = kestrin_home_message_size;

// The context is the record kestrin_home_games_host put in the table; each table operation gets it
// back as a bare pointer.
kestrin_home_games *games_of(void *context) { return static_cast<kestrin_home_games *>(context); }

// The size comes from the array's type, so this takes arrays and not pointers. Text that is too
// long is cut and still ends in a zero byte; the text must not overlap the field.
template <size_t N>
void put(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

// The row is not checked here: fan must be 0 to kestrin_home_fan_game_count - 1, so a -1 from
// fan_of has to be sorted out by the caller.
const char *fan_title(int32_t fan) { return kestrin_home_title(kestrin_home_fan_games[fan].hero); }

// The Oracle a game is played on: itself for Ages and Seasons, the base of a fan game; -1 for another index.
int32_t base_of(int32_t game) {
  if (game == kestrin_game_ages || game == kestrin_game_seasons) return game;
  const kestrin_home_fan_game_row *row = kestrin_home_fan_game(game);
  return row != nullptr ? row->base : -1;
}

// The fan row of game index 2..4, else -1.
int32_t fan_of(int32_t game) {
  const kestrin_home_fan_game_row *row = kestrin_home_fan_game(game);
  // The row number is the distance from the table's start, so the lookup has to return a pointer
  // into kestrin_home_fan_games itself and not a copy of a row.
  return row != nullptr ? static_cast<int32_t>(row - kestrin_home_fan_games) : -1;
}

// A path settings.txt cannot keep (one holding a control byte) is refused with the byte, before anything of it
// is read: the file chosen before stays.
bool refuse_foreign(const char *path, char *message, size_t size) {
  const char *foreign = kestrin_settings_foreign(path);
  if (foreign == nullptr) return false;
  // The byte goes through unsigned char before it is widened: where char is signed, a byte such as
  // 0x85 would otherwise print as 0xFFFFFF85.
  std::snprintf(message, size, "Refused: its path holds the control character 0x%02X, which the settings cannot keep.",
                static_cast<unsigned>(static_cast<unsigned char>(*foreign)));
  return true;
}

// The file name and its folder (empty without a separator), each cut in the middle to fit.
void name_and_folder(const char *path, char *name, size_t name_size, char *folder, size_t folder_size) {
  // The path is split at its full length first and each part is shortened on its own afterwards,
  // so that a long folder does not cost the file name its characters.
  char whole_name[kestrin_home_path_size], whole_folder[kestrin_home_path_size];
  kestrin_dialog_describe(path, whole_name, sizeof whole_name, whole_folder, sizeof whole_folder);
  kestrin_ui_copy_middle(name, name_size, whole_name, std::strlen(whole_name));
  kestrin_ui_copy_middle(folder, folder_size, whole_folder, std::strlen(whole_folder));
}

// The prefix and the line end are added here, so callers pass neither. The attribute lets the
// compiler check each call's arguments against its format.
[[gnu::format(printf, 1, 2)]] void say(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  kestrin_log("kestrin: ");
  kestrin_log_v(stderr, format, arguments);
  kestrin_log("\n");
  va_end(arguments);
}

// ---- Verdicts

bool stands(const kestrin_home_verdict &verdict, const char *path, const kestrin_home_stamp &stamp) {
  // An empty path marks a slot that holds no verdict yet. The stamps are compared last, and two
  // stamps of an unexamined file do not count as the same.
  return verdict.path[0] != 0 && std::strcmp(verdict.path, path) == 0 &&
         kestrin_home_stamp_same(&verdict.stamp, &stamp);
}

// The slot's verdict on the file at key: the kept one while the file is unchanged, else a fresh one from judge
// (which writes its reason, empty for none), kept. One on a file that could not be examined never stands: its
// stamp is all -1.
template <typename Judge>
const kestrin_home_verdict &verdict_on(kestrin_home_verdict *slot, const char *key, Judge judge) {
  // The stamp is taken before judge reads the file. If the file changes between the two, the kept
  // stamp is the older one, so the next call sees a difference and judges again.
  kestrin_home_stamp stamp;
  kestrin_home_stamp_of(key, &stamp);
  if (stands(*slot, key, stamp)) return *slot;
  char message[kMessage] = "";
  const int32_t verdict = judge(message);
  // The returned reference is the slot itself: the next fresh verdict on this slot writes over it,
  // so a caller that goes on to judge another file there must copy what it needs first.
  put(slot->path, key);
  slot->stamp = stamp;
  slot->verdict = verdict;
  put(slot->message, message);
  return *slot;
}

// The font of an original ROM at the place its table set names: the glyphs of codes 0x20..0x7E inverted, their
// ink columns, widths and advances. Nothing present for any other ROM or a ROM that ends before its font.
void read_font(const kestrin_rom_identity &identity, const uint8_t *rom, size_t size, kestrin_home_font *font) {
  *font = {};
  if (!kestrin_rom_is_original(&identity)) return;
  // Fonts are looked up by the release's table set, so an original whose profile has no tables, or
  // whose tables name no font, ends here with nothing present.
  const kestrin_guest_table_set *tables = kestrin_compat_guest_tables(kestrin_compat_find(&identity));
  if (tables == nullptr || !kestrin_guest_present(tables->font)) return;
  const uint64_t offset =
      kestrin_rom_location(kestrin_guest_bank_of(tables->font), kestrin_guest_address_of(tables->font));
  const kestrin_rom_image image{rom, size};
  kestrin_game_font metrics;
  if (kestrin_text_font(&image, offset, &metrics) != 0) return;
  // Each glyph takes 16 bytes and the place of a code counts from code 0, while the kept array
  // starts at 0x20. The letter A, code 0x41, is read from offset + 0x410 into glyph 33.
  for (int i = 0; i < kestrin_home_font_glyphs; ++i) {
    const int code = 0x20 + i;
    // One short read empties the whole font, so the pages see either every glyph or none.
    if (kestrin_rom_read_bytes(&image, offset + static_cast<uint64_t>(code) * 16, font->glyphs[i], 16) != 0) {
      *font = {};
      return;
    }
    for (uint8_t &row : font->glyphs[i]) row = static_cast<uint8_t>(~row);
    font->ink_left[i] = metrics.left[code];
    font->ink_width[i] = metrics.width[code];
    font->advance[i] = metrics.advance[code];
  }
  // Set last, after every glyph has been read, so that a font marked present is complete.
  font->present = 1;
}

// An Oracle's ROM: 1 original, 2 accepted by its header, 3 refused with the reason.
int32_t judge_rom(kestrin_home_games *games, int32_t oracle, const char *path, char *message) {
  size_t size = 0;
  const uint8_t *bytes = kestrin_home_file(&games->files, path, kestrin_home_file_rom, &size, message, kMessage);
  kestrin_rom_identity identity;
  // Either step leaves its own reason in the message: the cache the read failure, the
  // identification what is wrong with the image.
  if (bytes == nullptr || kestrin_rom_identify(bytes, size, &identity, message, kMessage) != 0) return kestrin_home_rom_refused;
  // Oracles count from 0 and families from 1: Ages is oracle 0 and family 1, Seasons oracle 1 and
  // family 2.
  const uint32_t family = static_cast<uint32_t>(oracle) + 1;
  if (identity.family != family) {
    std::snprintf(message, kMessage, "the header says %s, not %s", kestrin_game_name(identity.family),
                  kestrin_game_name(family));
    return kestrin_home_rom_refused;
  }
  // The font is filled as a side effect of a fresh verdict. A kept verdict skips this, so
  // fonts[oracle] must stay in step with the slot: when another ROM displaces the verdict, going
  // back to the first one judges it again and reads its font again.
  read_font(identity, bytes, size, &games->fonts[oracle]);
  message[0] = 0;
  return kestrin_rom_is_original(&identity) ? kestrin_home_rom_original : kestrin_home_rom_unrecognized;
}

// Each Oracle has one slot, shared by the chosen ROM and a ROM being offered. An offer that is
// refused therefore displaces the verdict on the chosen ROM, which the next refresh judges afresh.
const kestrin_home_verdict &rom_verdict(kestrin_home_games *games, int32_t oracle, const char *path) {
  return verdict_on(&games->rom_verdict[oracle], path,
                    [&](char *message) { return judge_rom(games, oracle, path, message); });
}

// A European ROM: 1 recognized as this Oracle's, 2 not its European ROM, 3 unreadable.
int32_t judge_eu(kestrin_home_games *games, int32_t oracle, const char *path, char *message) {
  size_t size = 0;
  const uint8_t *bytes = kestrin_home_file(&games->files, path, kestrin_home_file_rom, &size, message, kMessage);
  if (bytes == nullptr) return kestrin_home_eu_unreadable;
  kestrin_rom_identity identity;
  // The reason of a failed identification is dropped: a readable file that is no cartridge image
  // gets the same fixed sentence as the ROM of another game.
  char ignored[kMessage];
  if (kestrin_rom_identify(bytes, size, &identity, ignored, sizeof ignored) == 0 &&
      kestrin_language_source_game(&identity) == static_cast<uint32_t>(oracle) + 1) {
    message[0] = 0;
    return kestrin_home_eu_recognized;
  }
  std::snprintf(message, kMessage, "%s", "not its European ROM");
  return kestrin_home_eu_other;
}

// Works as rom_verdict does, with a slot of its own, so that judging a European ROM leaves the
// verdict on the Oracle's main ROM alone.
const kestrin_home_verdict &eu_verdict(kestrin_home_games *games, int32_t oracle, const char *path) {
  return verdict_on(&games->eu_verdict[oracle], path,
                    [&](char *message) { return judge_eu(games, oracle, path, message); });
}

// A patch: 1 accepted, 3 refused.
int32_t judge_patch(kestrin_home_games *games, const char *path, char *message) {
  size_t size = 0;
  const uint8_t *bytes = kestrin_home_file(&games->files, path, kestrin_home_file_patch, &size, message, kMessage);
  // A patch is checked by itself here, without a ROM. Whether it builds the right game is found
  // later, by judge_image or fan_of_patch.
  if (bytes == nullptr || kestrin_bps_check(bytes, size, message, kMessage) != 0) return kestrin_home_patch_refused;
  message[0] = 0;
  return kestrin_home_patch_accepted;
}

// A fresh patch verdict forgets the fan game's built image.
const kestrin_home_verdict &patch_verdict(kestrin_home_games *games, int32_t fan, const char *path) {
  return verdict_on(&games->patch_verdict[fan], path, [&](char *message) {
    // The image verdict is keyed on the ROM's path alone. Without this reset a new patch over the
    // same ROM would still be shown the verdict on the image the old patch built.
    games->image_verdict[fan] = {};
    return judge_patch(games, path, message);
  });
}

// The identity of the patch applied to the ROM; 0 when it built, else -1 with the reason.
int build(kestrin_home_games *games, const char *rom_path, const uint8_t *patch, size_t patch_size,
          kestrin_rom_identity *identity, char *message) {
  size_t rom_size = 0;
  // The patch's bytes are the caller's and usually lie in the same cache, so they must outlast
  // this read. They do because the patch was used last and the cache gives up its least recently
  // used entry first.
  const uint8_t *rom = kestrin_home_file(&games->files, rom_path, kestrin_home_file_rom, &rom_size, message, kMessage);
  if (rom == nullptr) return -1;
  size_t image_size = 0;
  // The built image lives just long enough to be identified and is released with free on every way
  // out; what the caller gets is its identity.
  std::unique_ptr<uint8_t, decltype(&std::free)> image(
      kestrin_bps_apply(rom, rom_size, patch, patch_size, &image_size, message, kMessage), &std::free);
  if (image == nullptr) return -1;
  return kestrin_rom_identify(image.get(), image_size, identity, message, kMessage) == 0 ? 0 : -1;
}

// The fan row whose release the identity is, else -1.
int32_t fan_release(const kestrin_rom_identity &identity) {
  // A kind counts only on a known identity. The kinds are not in row order: a known kind 3 gives
  // row 1, kind 4 gives row 2 and kind 5 gives row 0.
  for (int32_t fan = 0; fan < kestrin_home_fan_game_count; ++fan)
    if (identity.known && identity.kind == kFanKinds[fan]) return fan;
  return -1;
}

// The built image: 1 the fan game's own release, 2 another image, 3 refused with the reason.
int32_t judge_image(kestrin_home_games *games, int32_t fan, const char *rom_path, const char *patch_path,
                    char *message) {
  size_t patch_size = 0;
  const uint8_t *patch =
      kestrin_home_file(&games->files, patch_path, kestrin_home_file_patch, &patch_size, message, kMessage);
  kestrin_rom_identity identity;
  // The patch is tested first because build needs its bytes. On a failure the message already
  // holds the reason of the step that failed.
  if (patch == nullptr || build(games, rom_path, patch, patch_size, &identity, message) != 0)
    return kestrin_home_image_refused;
  const int32_t release = fan_release(identity);
  message[0] = 0;
  // An image that is no known fan release still passes, as unrecognized; a known release of
  // another row is refused. On the page of row 0, a patch that builds kind 4 (row 2) is refused
  // under both titles.
  if (release == fan) return kestrin_home_image_release;
  if (release < 0) return kestrin_home_image_unrecognized;
  std::snprintf(message, kMessage, "the patch of %s, not of %s", fan_title(release), fan_title(fan));
  return kestrin_home_image_refused;
}

// Kept on the base ROM's file: the patch's own changes are forgotten with its fresh verdict.
const kestrin_home_verdict &image_verdict(kestrin_home_games *games, int32_t fan, const char *rom_path,
                                          const char *patch_path) {
  // The key is the ROM's path, so patch_verdict must have run for the same patch beforehand: that
  // call is what clears this slot when the patch has changed.
  return verdict_on(&games->image_verdict[fan], rom_path,
                    [&](char *message) { return judge_image(games, fan, rom_path, patch_path, message); });
}

// The first fan game, in table order, whose base ROM is chosen and which the patch builds from it; -1 for none.
int32_t fan_of_patch(kestrin_home_games *games, const uint8_t *patch, size_t size) {
  // Each row whose base ROM is chosen costs one full build, and nothing of it is kept. Two rows
  // with the same base read that ROM once, from the file cache.
  for (int32_t fan = 0; fan < kestrin_home_fan_game_count; ++fan) {
    const char *rom = games->settings->rom[kestrin_home_fan_games[fan].base];
    kestrin_rom_identity identity;
    char ignored[kMessage];
    // The empty path is tested first, so a row without its base ROM is passed over and not
    // reported as a failure.
    if (rom[0] != 0 && build(games, rom, patch, size, &identity, ignored) == 0 && fan_release(identity) == fan)
      return fan;
  }
  return -1;
}

// ---- Inspection

void copy_font(const kestrin_home_font &font, kestrin_home_game_state *record) {
  // Copied whole into the record, so the pages keep their glyphs when a later verdict rewrites the
  // host's font.
  record->font_present = font.present;
  std::memcpy(record->glyphs, font.glyphs, sizeof record->glyphs);
  std::memcpy(record->ink_left, font.ink_left, sizeof record->ink_left);
  std::memcpy(record->ink_width, font.ink_width, sizeof record->ink_width);
  std::memcpy(record->advance, font.advance, sizeof record->advance);
}

// The save beside the image: its name, and its modification date as the last session's.
void find_save(const char *image, kestrin_home_game_state *record) {
  char save[kestrin_home_path_size];
  // The save's path is derived from the image's: the ROM for an Oracle, the patch for a fan game.
  // Without one the save fields stay as the caller cleared them.
  if (!kestrin_session_default_save_path(image, save, sizeof save)) return;
  // The session's own test of the save's place, so that the page tells before Play what the start would refuse.
  if (const int error = kestrin_file_target_error(save, ".tmp"); error != 0)
    put(record->save_refused, kestrin_file_write_reason(error));
  // No save yet is an ordinary case: the name and the dates stay empty, while a place that cannot
  // be written has already left its reason in save_refused.
  struct stat facts {};
  if (stat(save, &facts) != 0) return;
  // The start's own check of the save's size (every game here has 8192 bytes of cartridge RAM).
  if (S_ISREG(facts.st_mode) && kestrin_session_save_misfit(static_cast<uint64_t>(facts.st_size), kestrin_save_size,
                                                            record->save_misfit, sizeof record->save_misfit) == 0)
    record->save_misfit[0] = 0;
  // A place for the folder has to be given, but its text is not used: the save lies in the image's
  // own folder, which the record already names.
  char folder[8];
  name_and_folder(save, record->save_name, sizeof record->save_name, folder, sizeof folder);
  const time_t seconds = facts.st_mtim.tv_sec;
  // The conversion can fail for a time out of range. The month is checked because it indexes
  // kMonths, and the year is held to 0 to 9999 so that it prints in at most four digits; otherwise
  // both dates become a question mark.
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr || local.tm_mon < 0 || local.tm_mon > 11 ||
      local.tm_year < -1900 || local.tm_year > 9999 - 1900) {
    put(record->last_session, "?");
    put(record->save_date, "?");
    return;
  }
  // The fields of tm count from 0 and from 1900: day 7, month 2 and year 124 give "7 Mar 2024".
  // The save date adds the time to the same text, as in "7 Mar 2024, 09:05".
  std::snprintf(record->last_session, sizeof record->last_session, "%d %s %d", local.tm_mday, kMonths[local.tm_mon],
                local.tm_year + 1900);
  std::snprintf(record->save_date, sizeof record->save_date, "%s, %02d:%02d", record->last_session, local.tm_hour,
                local.tm_min);
}

// Modes are 0 to 2 and anything else counts as 0, which keeps the value inside the table of mode
// names. A record's -1, cast to unsigned by the caller, is far above 2 and so becomes 0 too.
uint32_t hotkeys_mode(uint32_t mode) { return mode <= 2 ? mode : 0; }

void inspect_oracle(kestrin_home_games *games, int32_t oracle, kestrin_home_game_state *record) {
  const kestrin_settings *settings = games->settings;
  // Everything starts from zero, so each early return below leaves the rest of the record empty.
  // It also wipes what others add, so inspect_eu and the mods come after this.
  std::memset(record, 0, sizeof *record);
  record->refusals = kestrin_home_refusals(oracle + 1, oracle + 1);
  record->item_hotkeys = static_cast<int32_t>(hotkeys_mode(settings->item_hotkeys[oracle]));
  record->cheats = kestrin_home_cheats(settings, oracle);
  const kestrin_home_refused &refused = games->refused_rom[oracle];
  // A remembered refusal goes before the settings and is shown from its kept text, without
  // touching the file, which may be gone by then.
  if (refused.path[0] != 0) {
    name_and_folder(refused.path, record->rom_name, sizeof record->rom_name, record->rom_folder,
                    sizeof record->rom_folder);
    put(record->rom_message, refused.message);
    record->rom_state = kestrin_home_rom_refused;
    return;
  }
  const char *path = settings->rom[oracle];
  if (path[0] == 0) return;
  // The failure is remembered by path, so choosing another ROM clears the mark without any reset.
  // The list is written by kestrin_home_games_after.
  record->item_hotkeys_failed = std::strcmp(path, games->hotkeys_failed[oracle]) == 0;
  name_and_folder(path, record->rom_name, sizeof record->rom_name, record->rom_folder, sizeof record->rom_folder);
  const kestrin_home_verdict &verdict = rom_verdict(games, oracle, path);
  record->rom_state = verdict.verdict;
  put(record->rom_message, verdict.message);
  // A ROM accepted by its header alone can be played as well; a refusal is the one verdict that
  // holds the game back.
  record->ready = verdict.verdict != kestrin_home_rom_refused;
  // The kept font belongs to the last original judged for this Oracle, so it is copied for an
  // original alone; another ROM would otherwise be shown with that one's letters.
  if (verdict.verdict == kestrin_home_rom_original) copy_font(games->fonts[oracle], record);
  find_save(path, record);
}

// Adds to a record that inspect_oracle has already filled, and must run after it because that one
// clears the whole record. The language stays 0 unless the European ROM is recognized, and a
// stored number above 5 is taken as 5.
void inspect_eu(kestrin_home_games *games, int32_t oracle, kestrin_home_game_state *record) {
  const char *path = games->settings->eu_rom[oracle];
  if (path[0] == 0) return;
  name_and_folder(path, record->eu_name, sizeof record->eu_name, record->eu_folder, sizeof record->eu_folder);
  const kestrin_home_verdict &verdict = eu_verdict(games, oracle, path);
  record->eu_state = verdict.verdict;
  put(record->eu_message, verdict.message);
  if (verdict.verdict == kestrin_home_eu_recognized)
    record->language = static_cast<int32_t>(std::min(games->settings->language[oracle], 5u));
}

void inspect_fan(kestrin_home_games *games, int32_t fan, kestrin_home_game_state *record) {
  const kestrin_home_fan_game_row &row = kestrin_home_fan_games[fan];
  // The record starts as that of the base Oracle, whose ROM facts and font the page shows. What
  // belongs to the Oracle as a game of its own is then replaced or cleared below.
  inspect_oracle(games, row.base, record);
  const bool base_present =
      record->rom_state == kestrin_home_rom_original || record->rom_state == kestrin_home_rom_unrecognized;
  record->fan = &row;
  // The base's ROM being playable does not make the fan game playable: ready is set again at the
  // end, once the image has been judged.
  record->ready = 0;
  record->refusals = kestrin_home_refusals(row.base + 1, static_cast<int32_t>(kFanKinds[fan]));
  record->cheats = kestrin_home_cheats(games->settings, row.game);
  // The save lies beside the patch: what the base ROM's folder said of its own save does not hold.
  record->last_session[0] = record->save_name[0] = record->save_date[0] = 0;
  record->save_refused[0] = record->save_misfit[0] = 0;
  record->has_mods_save = 0;
  // Bit 8 of the refusals stands for the item hotkeys, so the mode and the failure taken over from
  // the base are dropped for a release that refuses them.
  if (record->refusals & 8) record->item_hotkeys = record->item_hotkeys_failed = 0;
  const kestrin_home_refused &refused = games->refused_patch[fan];
  // A remembered refusal is shown in place of the settings' patch. refuse keeps one just when no
  // patch was chosen, so it does not hide a patch in use.
  const char *path = refused.path[0] != 0 ? refused.path : games->settings->patch[fan];
  if (path[0] == 0) return;
  name_and_folder(path, record->patch_name, sizeof record->patch_name, record->patch_folder,
                  sizeof record->patch_folder);
  if (refused.path[0] != 0) {
    record->patch_state = kestrin_home_patch_refused;
    put(record->patch_message, refused.message);
    return;
  }
  // Must come before image_verdict, since a fresh patch verdict is what clears the image verdict
  // kept for the old patch.
  const kestrin_home_verdict &patch = patch_verdict(games, fan, path);
  record->patch_state = patch.verdict;
  put(record->patch_message, patch.message);
  if (patch.verdict == kestrin_home_patch_refused) return;
  // Looked up even without a base ROM: the save's place depends on the patch's path alone.
  find_save(path, record);
  if (!base_present) return;
  const kestrin_home_verdict &image = image_verdict(games, fan, games->settings->rom[row.base], path);
  record->image_state = image.verdict;
  put(record->image_message, image.message);
  record->ready = image.verdict != kestrin_home_image_refused;
}

// The command line's locks on the home's choices, and the choices they fix.
void lock_choices(const kestrin_session_options *options, kestrin_home *home) {
  kestrin_home_display &display = home->display;
  // In these options 0 means not given and any other value is the choice plus one: a text option
  // of 2 locks the choice and shows 1. The margin has no value set here, because refresh has
  // already worked it out.
  display.margin_locked = options->screen_margin != 0;
  display.text_locked = options->text != 0;
  if (display.text_locked) display.text = static_cast<int32_t>(options->text) - 1;
  display.text_box_locked = options->text_box != 0;
  if (display.text_box_locked) display.text_box = static_cast<int32_t>(options->text_box) - 1;
  display.text_size_locked = options->text_size != 0;
  if (display.text_size_locked) display.text_size = static_cast<int32_t>(options->text_size) - 1;
  display.unvisited_locked = options->unvisited_rooms != 0;
  if (display.unvisited_locked) display.unvisited_rooms = static_cast<int32_t>(options->unvisited_rooms) - 1;
  home->cheats_locked = options->cheats_given != 0;
}

// ---- Offers: an accepted file goes into the settings, which are stored; a refused one is remembered.

// The toast of settings that could not be written (error: the writer's errno): that the change lasts this run
// only, which file and why, kept as the toast draws it.
void tell_unwritten(const kestrin_settings *settings, int error, char *message, size_t size) {
  char unwritten[kestrin_settings_unwritten_size];
  kestrin_settings_unwritten(settings, error, unwritten, sizeof unwritten);
  // The fixed words and the full stop take 34 characters, so 40 more than the reason's own buffer
  // always holds the sentence whole; shortening it is left to the toast.
  char toast[sizeof unwritten + 40];
  std::snprintf(toast, sizeof toast, "This choice lasts this run only: %s.", unwritten);
  kestrin_ui_home_toast_keep(message, size, toast);
}

// The settings stored after an offer took its file: 0, or (with the toast's note) why they cannot be written,
// the writer's errno.
int keep_offer(kestrin_home_games *games) {
  // Cleared first because the writer may fail without setting errno: a stale value would name the
  // wrong reason, and a 0 returned here would read as success. EIO stands for a failure without a
  // number.
  errno = 0;
  if (kestrin_settings_keep_change(games->settings)) return 0;
  const int error = errno != 0 ? errno : EIO;
  tell_unwritten(games->settings, error, games->offer_note, sizeof games->offer_note);
  return error;
}

// " for this run only: PATH could not be written: REASON" after an offer's line when its settings were not
// written (error: why, 0 when they were).
void say_kept(kestrin_home_games *games, int error, const char *line) {
  // The error is what keep_offer returned for the same offer, so the log line and the toast's note
  // tell the same outcome.
  if (error == 0) {
    say("%s", line);
    return;
  }
  char unwritten[kestrin_settings_unwritten_size];
  kestrin_settings_unwritten(games->settings, error, unwritten, sizeof unwritten);
  say("%s for this run only: %s", line, unwritten);
}

// A refused file: with no file of its kind chosen before, it is remembered and its page shows it refused;
// otherwise the file chosen before stays as it was, and the refusal goes into the toast.
void refuse(kestrin_home_games *games, kestrin_home_refused &refused, const char *chosen_before, const char *path,
            const char *why, const char *kind) {
  // What was chosen before decides where the refusal shows. With nothing chosen the page has room
  // to show the refused file; with a file chosen the page goes on showing that one, so the toast
  // is the only place left.
  if (chosen_before[0] == 0) {
    put(refused.path, path);
    put(refused.message, why);
    return;
  }
  // An older refusal is dropped as well, because the inspection shows a remembered refusal ahead
  // of the settings and would hide the file that stays.
  refused = {};
  kestrin_message_set(games->offer_note, sizeof games->offer_note, "Refused: %s. The %s chosen before stays.", why,
                      kind);
}

int offer_rom(kestrin_home_games *games, int32_t oracle, const char *path) {
  kestrin_settings *settings = games->settings;
  const char *name = kestrin_game_name(static_cast<uint32_t>(oracle) + 1);
  const kestrin_home_verdict &verdict = rom_verdict(games, oracle, path);
  kestrin_home_refused &refused = games->refused_rom[oracle];
  // The settings are untouched on this path: neither the path nor the stored file changes for a
  // refused ROM.
  if (verdict.verdict == kestrin_home_rom_refused) {
    refuse(games, refused, settings->rom[oracle], path, verdict.message, "ROM");
    say("%s ROM %s refused, not kept: %s", name, path, verdict.message);
    return 0;
  }
  // The remembered refusal must go when a ROM is accepted, or the page would keep showing the
  // refused file instead of the new one.
  refused = {};
  put(settings->rom[oracle], path);
  char line[kestrin_home_path_size + 128];
  std::snprintf(line, sizeof line, "%s ROM set to %s (%s)", name, path,
                verdict.verdict == kestrin_home_rom_original ? "original US" : "not an original, header accepted");
  // The offer counts as taken even when the settings cannot be written: the path is already in the
  // settings in memory and holds for this run, and the line says so.
  say_kept(games, keep_offer(games), line);
  return 1;
}

// settled: the patch is known to build this fan game (or none); otherwise one that builds another is refused.
int offer_patch(kestrin_home_games *games, int32_t fan, const char *path, bool settled) {
  kestrin_settings *settings = games->settings;
  const kestrin_home_verdict &verdict = patch_verdict(games, fan, path);
  char message[kMessage];
  // Worked on as a copy: the checks below may replace the text with a reason of their own, while
  // the kept verdict has to go on saying what the patch itself was judged to be.
  put(message, verdict.message);
  bool accepted = verdict.verdict == kestrin_home_patch_accepted;
  if (accepted && !settled) {
    size_t size = 0;
    const uint8_t *patch = kestrin_home_file(&games->files, path, kestrin_home_file_patch, &size, message, kMessage);
    const int32_t builds = patch != nullptr ? fan_of_patch(games, patch, size) : -1;
    // A patch that builds no known fan game is taken as well, since its base ROM may not be chosen
    // yet or its image may be unrecognized. Offered to row 0, a result of -1 or 0 is accepted, and
    // 1 or 2 is refused.
    accepted = patch != nullptr && (builds < 0 || builds == fan);
    if (patch != nullptr && !accepted)
      std::snprintf(message, kMessage, "the patch of %s, not of %s", fan_title(builds), fan_title(fan));
  }
  kestrin_home_refused &refused = games->refused_patch[fan];
  if (!accepted) {
    refuse(games, refused, settings->patch[fan], path, message, "patch");
    say("%s patch %s refused, not kept: %s", fan_title(fan), path, message);
    return 0;
  }
  // As for a ROM, the remembered refusal is cleared before the path goes in, so that the page
  // shows the new patch.
  refused = {};
  put(settings->patch[fan], path);
  char line[kestrin_home_path_size + 64];
  std::snprintf(line, sizeof line, "%s patch set to %s", fan_title(fan), path);
  say_kept(games, keep_offer(games), line);
  return 1;
}

// Kept whatever its verdict, so that the page shows it; a language it cannot give goes back to English.
void offer_eu(kestrin_home_games *games, int32_t oracle, const char *path) {
  kestrin_settings *settings = games->settings;
  const kestrin_home_verdict &verdict = eu_verdict(games, oracle, path);
  put(settings->eu_rom[oracle], path);
  // Language 0 is English. A language number left over from an earlier European ROM would
  // otherwise stay in the settings beside a file that cannot supply it.
  if (verdict.verdict != kestrin_home_eu_recognized) settings->language[oracle] = 0;
  char line[kestrin_home_path_size + 384];
  std::snprintf(line, sizeof line, "%s European ROM set to %s (%s)",
                kestrin_game_name(static_cast<uint32_t>(oracle) + 1), path,
                verdict.verdict == kestrin_home_eu_recognized ? "recognized"
                : verdict.verdict == kestrin_home_eu_other    ? "not its European ROM"
                                                              : verdict.message);
  say_kept(games, keep_offer(games), line);
}

// The offer's note after the message of a drop or a dialog's answer (the message alone when it already says it).
void tell_offer_note(kestrin_home_games *games, char *message, size_t size) {
  // The note is skipped when the message already contains it, so that the toast does not say the
  // same thing twice.
  if (games->offer_note[0] != 0 && std::strstr(message, games->offer_note) == nullptr) {
    const size_t length = strnlen(message, size);
    // A full stop is added between the two texts when the message lacks one and there is room for
    // it and the closing zero byte: the 2 is the size of just those two characters.
    if (length > 0 && length + 1 < size && message[length - 1] != '.') std::snprintf(message + length, 2, ".");
    kestrin_ui_append_middle(message, size, games->offer_note);
  }
  // Cleared whether it was used or not, so that a note is told once and does not turn up after a
  // later operation.
  games->offer_note[0] = 0;
}

// ---- Drops

// A patch dropped: a fan game's page takes it for its fan game; elsewhere it goes to the fan game it builds.
int32_t drop_patch(kestrin_home_games *games, const char *path, int32_t game, char *message, size_t size) {
  const int32_t page_fan = fan_of(game);
  if (page_fan >= 0) {
    // The answer is not needed: the page shows the patch's new state, and a refusal that the page
    // does not show has been left in the offer's note.
    offer_patch(games, page_fan, path, false);
    return -1;
  }
  const int32_t hero = game < 0 ? 2 : -1;  // off the pages: the fan games' hero
  char why[kMessage] = "";
  size_t patch_size = 0;
  const uint8_t *patch =
      kestrin_home_file(&games->files, path, kestrin_home_file_patch, &patch_size, why, sizeof why);
  // Checked before any build, so that a damaged patch gets its own reason and not the sentence
  // that no fan game is made of it.
  if (patch == nullptr || kestrin_bps_check(patch, patch_size, why, sizeof why) != 0) {
    std::snprintf(message, size, "Refused: %s.", why);
    return -1;
  }
  const int32_t fan = fan_of_patch(games, patch, patch_size);
  if (fan < 0) {
    std::snprintf(message, size, "%s", kNoFanGame);
    return hero;
  }
  // Passed as settled, because fan_of_patch has just built this row's release from the patch;
  // asking again would repeat the builds.
  if (offer_patch(games, fan, path, true))
    std::snprintf(message, size, "%s patch set", fan_title(fan));
  else if (games->offer_note[0] == 0)  // else the note says it
    std::snprintf(message, size, "Refused: %s.", games->refused_patch[fan].message);
  return hero;
}

// A ROM dropped: a European ROM goes to its Oracle (the page's on an Oracle's page); any other file is the page
// game's ROM, or off the pages the ROM of the game its header names.
int32_t drop_rom(kestrin_home_games *games, const char *path, int32_t game, char *message, size_t size) {
  char why[kMessage] = "";
  size_t rom_size = 0;
  const uint8_t *rom = kestrin_home_file(&games->files, path, kestrin_home_file_rom, &rom_size, why, sizeof why);
  kestrin_rom_identity identity{};
  const bool identified = rom != nullptr && kestrin_rom_identify(rom, rom_size, &identity, why, sizeof why) == 0;
  // A nonzero source is the Oracle's family number, 1 or 2, so it also tells which game a European
  // ROM belongs to when no page does.
  const uint32_t source = identified ? kestrin_language_source_game(&identity) : 0;
  if (source != 0) {
    // On an Oracle's page the file goes to that Oracle even when it is the other one's European
    // ROM: offer_eu keeps it, and the page then shows that it does not match.
    if (game == kestrin_game_ages || game == kestrin_game_seasons) {
      offer_eu(games, game, path);
      return -1;
    }
    offer_eu(games, static_cast<int32_t>(source) - 1, path);
    std::snprintf(message, size, "%s European ROM set", kestrin_game_name(source));
    return game < 0 ? static_cast<int32_t>(source) - 1 : -1;
  }
  // On a page the verdict shows on the page itself, so no message is written here. A fan game's
  // page passes the file on to its base Oracle.
  if (game >= 0) {
    if (base_of(game) >= 0) offer_rom(games, base_of(game), path);
    return -1;
  }
  // Off the pages the header alone says where the ROM goes, so a file that cannot be identified,
  // or a family other than 1 or 2, has no place to go.
  if (!identified || identity.family < 1 || identity.family > 2) {
    say("%s refused: %s", path, why);
    std::snprintf(message, size, "Refused: %s.", why);
    return -1;
  }
  const int32_t oracle = static_cast<int32_t>(identity.family) - 1;
  if (!offer_rom(games, oracle, path)) {
    if (games->offer_note[0] == 0)  // else the note says it
      std::snprintf(message, size, "Refused: %s.", games->refused_rom[oracle].message);
    return -1;
  }
  std::snprintf(message, size, "%s ROM set%s", kestrin_game_name(identity.family),
                kestrin_rom_is_original(&identity) ? "" : ": unrecognized, Faithful only");
  return oracle;
}

// ---- Table operations

void read_mods(void *context, kestrin_home *home) {
  kestrin_home_games *games = games_of(context);
  const kestrin_settings *settings = games->settings;
  char folder[kestrin_home_path_size];
  kestrin_settings_mods_folder(settings, folder, sizeof folder);
  kestrin_ui_copy_middle(home->mods_folder, sizeof home->mods_folder, folder, std::strlen(folder));
  auto rows = std::make_unique<kestrin_mod_folder_row[]>(kestrin_home_mod_rows);
  // Made at the first listing and kept between refreshes, which is how an unchanged mod escapes
  // being loaded again. kestrin_home_games_end frees it.
  if (games->mod_listing == nullptr) games->mod_listing = kestrin_mod_folder_cache_create();
  // A mod is loaded when it is new or its files changed, once for each game; a paused game's menu runs none.
  const int load = home->paused == 0;
  for (int32_t oracle = 0; oracle < 2; ++oracle) {
    char save[kestrin_home_path_size];
    // Asked through the same function as the saves shown as played, so both speak of the same
    // file. It gives an empty path when no ROM is chosen, and then there is no save to look for.
    kestrin_home_games_save_path(games, oracle, save, sizeof save);
    home->games[oracle].has_mods_save =
        games->refused_rom[oracle].path[0] == 0 && save[0] != 0 && kestrin_save_transfer_has_mods_save(save);
    kestrin_home_mods &mods = home->mods[oracle];
    mods.count = folder[0] != 0 ? kestrin_mod_folder_list_kept(games->mod_listing, folder, oracle + 1, rows.get(),
                                                               kestrin_home_mod_rows, load)
                                : 0;
    for (uint32_t i = 0; i < mods.count; ++i) {
      const kestrin_mod_folder_row &row = rows[i];
      kestrin_home_mod &mod = mods.rows[i];
      // The home's rows are used again at each listing, so a row is emptied before it is filled;
      // otherwise a mod could keep marks of the one that stood there before.
      mod = {};
      put(mod.name, row.name);
      mod.refused = row.refusal[0] != 0;
      // A refusal longer than the row holds gives up its middle, never its reason's last words.
      if (mod.refused)
        kestrin_ui_copy_middle(mod.text, sizeof mod.text, row.refusal, std::strlen(row.refusal));
      else
        kestrin_ui_copy_whole(mod.text, sizeof mod.text, row.description);
      mod.houses_ages = row.houses_ages;
      mod.houses_seasons = row.houses_seasons;
      // A refused mod shows as off whatever the settings say. store_mods passes over refused rows,
      // so this display does not switch the mod off in the settings.
      mod.on = !mod.refused && kestrin_settings_mod_active(settings->mods[oracle], row.name);
    }
  }
}


// The saves another run of the program plays, which the start would refuse (the holds an import probes). Under the
// pause menu the game of this run holds its own save: nothing is probed then.
void find_played(const kestrin_home_games *games, kestrin_home *home) {
  for (int32_t game = 0; game < kestrin_home_game_count; ++game) {
    kestrin_home_game_state &record = home->games[game];
    record.save_played = 0;
    // Only a game that could start is probed. The mark is reset before the test, so a game that is
    // no longer ready loses an old one.
    if (home->paused != 0 || record.ready == 0 || record.save_refused[0] != 0) continue;
    char save[kestrin_save_transfer_path_size], why[kestrin_save_transfer_path_size + 256];
    kestrin_home_games_save_path(games, game, save, sizeof save);
    record.save_played = kestrin_save_transfer_played(save, why, sizeof why);
  }
}

// Fills the whole home from the settings, in an order that matters: general values first, then the
// command line's locks over them, then the game records, and last what is added to finished
// records. The paused flag is read and not set here.
void refresh(void *context, kestrin_home *home, SDL_Window *window) {
  kestrin_home_games *games = games_of(context);
  const kestrin_settings *settings = games->settings;
  kestrin_session_options none;
  kestrin_session_defaults(&none);
  const kestrin_session_options *options = games->options != nullptr ? games->options : &none;
  home->fan_languages = games->fan_languages;
  kestrin_home_inspect_display(settings, &home->display, window);
  // The margin is settled from the command line and the settings together and replaces the
  // mirror's value, so lock_choices needs to set nothing but the lock.
  home->display.screen_margin = kestrin_session_screen_margin(options->screen_margin, settings);
  // Runs after the mirror has been filled: inspecting the display clears the locks and writes the
  // settings' own choices, which would undo it.
  lock_choices(options, home);
  home->cheats_changed = 0;
  home->update_check = settings->update_check != 0;
  kestrin_home_inspect_controls(settings, &home->controls);
  for (int32_t oracle = 0; oracle < 2; ++oracle) {
    kestrin_home_game_state *record = &home->games[oracle];
    inspect_oracle(games, oracle, record);
    inspect_eu(games, oracle, record);
    // A remembered refusal has had its log line when the file was offered, so just a refusal of
    // the settings' own file is logged here.
    if (record->rom_state == kestrin_home_rom_refused && games->refused_rom[oracle].path[0] == 0)
      say("%s ROM %s refused: %s", kestrin_game_name(static_cast<uint32_t>(oracle) + 1), settings->rom[oracle],
          record->rom_message);
  }
  for (int32_t fan = 0; fan < kestrin_home_fan_game_count; ++fan) {
    kestrin_home_game_state *record = &home->games[kestrin_home_fan_games[fan].game];
    // Inspects the base Oracle a second time for its record, which normally costs no read: the
    // verdict reached in the loop above still stands.
    inspect_fan(games, fan, record);
    if (record->patch_state == kestrin_home_patch_refused && games->refused_patch[fan].path[0] == 0)
      say("%s patch %s refused: %s", fan_title(fan), settings->patch[fan], record->patch_message);
    if (record->image_state == kestrin_home_image_refused)
      say("%s does not build: %s", fan_title(fan), record->image_message);
  }
  find_played(games, home);
  // After the inspections, because each of them writes the cheats of the settings into its record;
  // the command line's value then replaces them in every game.
  if (home->cheats_locked)
    for (kestrin_home_game_state &record : home->games) record.cheats = static_cast<int32_t>(options->cheats);
  // Comes after the records are complete, since it adds has_mods_save to them and the inspection
  // clears a record before filling it.
  read_mods(context, home);
  // The verdicts and fonts outlive the bytes, so the next refresh reads no file that is unchanged.
  // One refresh reads at most two ROMs, two European ROMs and three patches, seven files for eight
  // entries.
  kestrin_home_files_forget(&games->files);
}

int32_t drop(void *context, const char *path, int32_t game, char *message, size_t size) {
  kestrin_home_games *games = games_of(context);
  if (size > 0) message[0] = 0;
  if (path == nullptr || path[0] == 0) return -1;
  if (refuse_foreign(path, message, size)) return -1;
  // A note left by an earlier operation must not be told with this file.
  games->offer_note[0] = 0;
  // Above 0 is a patch and below 0 is undecided. An undecided file counts as a patch on a fan
  // game's page and as a ROM elsewhere, so that the reader belonging to the page gives the reason.
  const int patch = kestrin_zip_is_patch_file(path);
  const int32_t hero = patch > 0 || (patch < 0 && fan_of(game) >= 0) ? drop_patch(games, path, game, message, size)
                                                                      : drop_rom(games, path, game, message, size);
  tell_offer_note(games, message, size);
  kestrin_home_files_forget(&games->files);
  return hero;
}

// Only the mods the listing shows and does not refuse change: a mod switched on that is missing for a while,
// past the sixteenth or failing to load while its author edits it stays on.
void store_mods(const kestrin_home_mods &mods, char (&list)[kestrin_settings_mods_size]) {
  const uint32_t count = std::min<uint32_t>(mods.count, kestrin_home_mod_rows);
  // Mods switched off leave the list before others are added: the list is a text of fixed size,
  // and a name coming in may need the room of one going out.
  for (uint32_t i = 0; i < count; ++i)
    if (!mods.rows[i].refused && !mods.rows[i].on) kestrin_settings_mod_set(list, mods.rows[i].name, 0);
  for (uint32_t i = 0; i < count; ++i)
    if (!mods.rows[i].refused && mods.rows[i].on) kestrin_settings_mod_set(list, mods.rows[i].name, 1);
}

int store(void *context, kestrin_home *home, char *message, size_t size) {
  kestrin_settings *settings = games_of(context)->settings;
  for (int32_t oracle = 0; oracle < 2; ++oracle) {
    const kestrin_home_game_state &record = home->games[oracle];
    // Brought back to 0 to 2 on the way in as well, so the settings do not take a mode from the
    // home that has no name.
    settings->item_hotkeys[oracle] = hotkeys_mode(static_cast<uint32_t>(record.item_hotkeys));
  }
  kestrin_home_store_cheats(home, settings);
  kestrin_home_store_controls(&home->controls, settings);
  // The paused flag goes along because fewer of the display choices may be changed from a running
  // game's pause menu.
  kestrin_home_store_display(&home->display, home->paused, settings);
  settings->update_check = home->update_check != 0;
  for (int32_t oracle = 0; oracle < 2; ++oracle) {
    const kestrin_home_game_state &record = home->games[oracle];
    store_mods(home->mods[oracle], settings->mods[oracle]);
    // State none takes the file and its language out of the settings, and a recognized file stores
    // the language chosen, held to 0 to 5. In the other two states both stay as they are, since
    // the page has no valid language to give.
    if (record.eu_state == kestrin_home_eu_none) {
      settings->eu_rom[oracle][0] = 0;
      settings->language[oracle] = 0;
    } else if (record.eu_state == kestrin_home_eu_recognized) {
      settings->language[oracle] = static_cast<uint32_t>(std::clamp(record.language, 0, 5));
    }
  }
  if (home->fan_languages) {
    for (const kestrin_home_fan_game_row &row : kestrin_home_fan_games) {
      const kestrin_home_game_state &record = home->games[row.game];
      // A language that the record cannot offer is passed over, and the number stored before
      // stays.
      if (kestrin_page_language_available(&record, record.language))
        settings->language[row.game] = static_cast<uint32_t>(record.language);
    }
  }
  if (kestrin_settings_keep_change(settings)) return 1;
  // Read at once, before the calls below, logging among them, can change errno.
  const int error = errno;
  char unwritten[kestrin_settings_unwritten_size];
  kestrin_settings_unwritten(settings, error, unwritten, sizeof unwritten);
  say("the change lasts this run only: %s", unwritten);
  tell_unwritten(settings, error, message, size);
  return 0;
}

const char *kind_word(int32_t kind) {
  return kind == kestrin_dialog_rom ? "ROM" : kind == kestrin_dialog_patch ? "patch" : "European ROM";
}

// Without a file dialog the file can still be dropped, or named by hand: the settings line that names it for the
// game ("rom_ages=PATH"), the settings file it goes in, and when the launcher reads it (a file edited while it is
// open is read at its next opening).
void no_dialog(const kestrin_home_games *games, int32_t game, int32_t kind, char *message, size_t size) {
  static constexpr const char *oracles[] = {"ages", "seasons"};
  // A fan game's page can ask for either kind: its patch goes under the fan game's own key, while
  // a ROM goes under the key of its base Oracle, which is the one the game is built from.
  const int32_t fan = fan_of(game), oracle = base_of(game);
  char before[160];
  int used = std::snprintf(before, sizeof before, "No file dialog: drop it here");
  if (kind == kestrin_dialog_patch && fan >= 0)
    std::snprintf(before + used, sizeof before - used, ", or add patch_%s=PATH to ", kestrin_home_fan_games[fan].key);
  else if (oracle >= 0)
    std::snprintf(before + used, sizeof before - used, ", or add %s%s=PATH to ",
                  kind == kestrin_dialog_eu ? "eu_rom_" : "rom_", oracles[oracle]);
  else
    return kestrin_message_set(message, size, "%s", before);
  // Without a known settings path the bare file name still tells the player which file is meant.
  const char *file = games->settings->path[0] != 0 ? games->settings->path : "settings.txt";
  kestrin_message_path(message, size, before, file, "%s", ", read when the launcher opens again");
}

void file_chosen(void *context, int32_t game, int32_t kind, int32_t state, const char *path, int copied,
                 char *message, size_t size) {
  kestrin_home_games *games = games_of(context);
  if (size > 0) message[0] = 0;
  // A cancelled dialog, like an unknown kind, ends with an empty message and nothing changed.
  if (kind < kestrin_dialog_rom || kind > kestrin_dialog_eu || state == kestrin_dialog_cancelled) return;
  if (state == kestrin_dialog_unavailable) return no_dialog(games, game, kind, message, size);
  if (state == kestrin_dialog_copy_failed) {
    std::snprintf(message, size, "The %s cannot be copied into the application's folder", kind_word(kind));
    return;
  }
  if (state != kestrin_dialog_chosen || path == nullptr || path[0] == 0) return;
  games->offer_note[0] = 0;
  int accepted = 0;
  if (refuse_foreign(path, message, size)) {
    accepted = 0;
  } else if (kind == kestrin_dialog_eu) {
    if (game == kestrin_game_ages || game == kestrin_game_seasons) offer_eu(games, game, path);
    // Counted as accepted whatever the verdict, because offer_eu keeps the path in the settings: a
    // copy made for it must not be removed below.
    accepted = 1;
  } else if (kind == kestrin_dialog_patch) {
    // A game that takes no patch counts as accepted, which here means that nothing was judged and
    // so nothing is removed.
    accepted = fan_of(game) < 0 || offer_patch(games, fan_of(game), path, false);
  } else {
    accepted = base_of(game) < 0 || offer_rom(games, base_of(game), path);
  }
  // Removes a refused file only when it is the copy made for the launcher, so the player's own
  // file is left where it is. The page can still show the refusal afterwards, since that is kept
  // as text.
  if (!accepted && copied && std::remove(path) == 0) say("%s removed, refused", path);
  tell_offer_note(games, message, size);
  kestrin_home_files_forget(&games->files);
}

// A dialog in the folder of the current file (none when there is none).
int choose(int32_t game, int32_t kind, const char *current, SDL_Window *window) {
  char name[kestrin_home_path_size], folder[kestrin_home_path_size];
  kestrin_dialog_describe(current, name, sizeof name, folder, sizeof folder);
  return kestrin_choose_file(window, kind, folder, game);
}

int choose_rom(void *context, int32_t game, SDL_Window *window) {
  kestrin_home_games *games = games_of(context);
  const int32_t oracle = base_of(game);
  // 0 tells the caller that no dialog was opened, as for a game index without a base Oracle.
  if (oracle < 0) return 0;
  return choose(game, 0, games->settings->rom[oracle], window);
}

int choose_patch(void *context, int32_t game, SDL_Window *window) {
  kestrin_home_games *games = games_of(context);
  const int32_t fan = fan_of(game);
  if (fan < 0) return 0;
  const char *patch = games->settings->patch[fan];
  // Without a patch the dialog opens in the folder of the base ROM, where the patch may well lie
  // beside it.
  return choose(game, 1, patch[0] != 0 ? patch : games->settings->rom[kestrin_home_fan_games[fan].base],
                window);
}

int choose_eu_rom(void *context, int32_t game, SDL_Window *window) {
  kestrin_home_games *games = games_of(context);
  if (game != kestrin_game_ages && game != kestrin_game_seasons) return 0;
  const char *eu = games->settings->eu_rom[game];
  // Falls back on the folder of the Oracle's own ROM while no European ROM is chosen.
  return choose(game, 2, eu[0] != 0 ? eu : games->settings->rom[game], window);
}

void open_mods(void *context, char *message, size_t size) {
  if (size > 0) message[0] = 0;
  char folder[kestrin_home_path_size];
  kestrin_settings_mods_folder(games_of(context)->settings, folder, sizeof folder);
  // Three outcomes: no folder is known, the folder cannot be made, or it is opened.
  // SDL_CreateDirectory also succeeds for a folder that already exists, so this works the first
  // time and every time after.
  if (folder[0] == 0)
    std::snprintf(message, size, "%s", "No settings folder: the launcher has no mods folder");
  else if (!SDL_CreateDirectory(folder))
    std::snprintf(message, size, "The mods folder cannot be made: %s", SDL_GetError());
  else
    kestrin_home_open_folder(folder, message, size);
}

// ---- Start

// The home game a start command plays; -1 for another command.
int32_t started_game(int32_t command) {
  // A start with mods plays the same game as a plain one; settle_files looks at the command again
  // to tell the two apart.
  if (command == kestrin_home_command_start_ages || command == kestrin_home_command_mods_start_ages) return 0;
  if (command == kestrin_home_command_start_seasons || command == kestrin_home_command_mods_start_seasons) return 1;
  const kestrin_home_fan_game_row *row = kestrin_home_fan_game_started(command);
  return row != nullptr ? row->game : -1;
}

const kestrin_session_options &command_line(const kestrin_home_games *games, kestrin_session_options *none) {
  // The result may refer to none itself, so the caller's variable must live as long as the
  // reference is used. It is filled in either case.
  kestrin_session_defaults(none);
  return games->options != nullptr ? *games->options : *none;
}

bool asks_enhanced(const kestrin_session_options &options) {
  // The broad switch and each single feature of the Enhanced profile count alike: naming one of
  // them on the command line asks for the profile.
  return options.enhanced || options.view || options.zoom_out || options.continuous || options.continuous_swim ||
         options.continuous_diagonal || options.continuous_steps || options.continuous_line;
}

// The files the game is made of (copied: the settings may change while it runs), the route recorded once a
// run, the active mods of a start with mods; then the game inspected afresh.
void settle_files(kestrin_home_games *games, int32_t command, kestrin_home_games_start *start) {
  const kestrin_settings *settings = games->settings;
  kestrin_session_options &options = start->options;
  const int32_t oracle = base_of(start->game), fan = fan_of(start->game);
  put(start->rom, settings->rom[oracle]);
  // The options point into start itself, here and in the steps that follow, so the record must
  // stay where it is and outlive the session; copying it would leave the copy pointing at the
  // first one.
  options.rom = start->rom;
  // The patch is cleared before the fan game sets its own, so that a patch from the command line
  // is not applied to the Oracle started from the home.
  options.patch = nullptr;
  start->name = kestrin_game_name(static_cast<uint32_t>(oracle) + 1);
  if (fan >= 0) {
    put(start->patch, settings->patch[fan]);
    options.patch = start->patch;
    start->name = fan_title(fan);
  }
  // Once a route has been written, later games of the run get no record path, as they would
  // otherwise write over it.
  if (games->route_recorded) options.record = nullptr;
  // Mods named on the command line win: the home's own list is used just when the options hold
  // none. Mods that were refused are then left off and need not stop the start.
  if ((command == kestrin_home_command_mods_start_ages || command == kestrin_home_command_mods_start_seasons) &&
      options.mod_count == 0) {
    kestrin_session_home_mods(&options, settings, static_cast<uint32_t>(oracle), start->mods);
    options.mods_refused_off = 1;
  }
  // Inspected again because the files may have changed since the home was last refreshed; the
  // steps that follow decide by this record and not by the home's.
  if (fan >= 0) {
    inspect_fan(games, fan, &start->record);
  } else {
    inspect_oracle(games, oracle, &start->record);
    inspect_eu(games, oracle, &start->record);
  }
  kestrin_home_files_forget(&games->files);
}

// The language pack beside the settings and the European ROM of the settings, each unless the command line
// gave one; the language of an original ROM when its European ROM is there, else why it plays in English.
void settle_language(kestrin_home_games *games, const kestrin_session_options &given, kestrin_home_games_start *start) {
  const kestrin_settings *settings = games->settings;
  kestrin_session_options &options = start->options;
  const int32_t oracle = base_of(start->game), fan = fan_of(start->game);
  if (given.language_pack == nullptr) {
    if (fan >= 0)
      kestrin_settings_fan_language_pack(settings->path, static_cast<uint32_t>(fan), start->language_pack,
                                         sizeof start->language_pack);
    else
      kestrin_settings_language_pack(settings->path, static_cast<uint32_t>(oracle), start->language_pack,
                                     sizeof start->language_pack);
    // An empty path means that no pack has a place beside the settings, and the option then stays
    // unset.
    if (start->language_pack[0] != 0) options.language_pack = start->language_pack;
  }
  if (given.eu_rom == nullptr && settings->eu_rom[oracle][0] != 0) {
    put(start->eu_rom, settings->eu_rom[oracle]);
    options.eu_rom = start->eu_rom;
  }
  const uint32_t language = fan >= 0 ? 0 : std::min(settings->language[oracle], 5u);
  const kestrin_home_game_state &record = start->record;
  // Three cases need no choice here: the command line has named a language, the settings ask for
  // English, or the ROM is not an original.
  if (given.language != nullptr || language == 0 || record.rom_state != kestrin_home_rom_original) return;
  // A European ROM the command line names is the session's to judge.
  if (given.eu_rom != nullptr || record.eu_state == kestrin_home_eu_recognized) {
    options.language = kestrin_settings_language_names[language];
    return;
  }
  // The text is kept for the end of the game, when compose_message puts it in the toast; until
  // then it is seen in the log alone.
  char *text = start->language_message;
  const size_t size = sizeof start->language_message;
  const char *name = start->name;
  if (record.eu_state == kestrin_home_eu_other)
    kestrin_message_set(text, size, "%s is not the European ROM of %s: the game played in English.", record.eu_name,
                        name);
  else if (record.eu_state == kestrin_home_eu_unreadable)
    kestrin_message_set(text, size, "The European ROM of %s cannot be read (%s): the game played in English.", name,
                        record.eu_message);
  else
    kestrin_message_set(
        text, size, "No European ROM of %s: the game played in English. Choose it in the Cartridge of %s.", name, name);
  say("%s", text);
}

// The profile the image allows, the display choices settled for it, and what the aids start with.
void settle_play(kestrin_home_games *games, SDL_Window *window, kestrin_home_games_start *start) {
  kestrin_settings *settings = games->settings;
  kestrin_session_options &options = start->options;
  const kestrin_home_game_state &record = start->record;
  // A request by the command line counts as much as the profile in the settings, and either one is
  // enough to ask for Enhanced.
  const uint32_t asked = asks_enhanced(options) ? 1u : settings->profile == 1 ? 1u : 0u;
  const int allowed = kestrin_page_profile_allowed(&record, 1);
  start->profile = kestrin_session_display_options(&options, settings, allowed, window, &start->width, &start->height);
  // A difference means that the image does not allow what was asked, so the log says why the game
  // plays otherwise.
  if (static_cast<uint32_t>(start->profile) != asked)
    say("an unrecognized ROM plays in the Faithful profile, not %s", kestrin_settings_profile_name(asked));
  options.swim_hold = options.swim_hold != 0 || settings->swim_hold != 0 ? 1 : 0;
  // The option counts from 1 because 0 means not given: the setting 1 becomes 2, and any other
  // setting becomes 1.
  if (options.text_speed == 0) options.text_speed = settings->text_speed == 1 ? 2 : 1;
  // The refusal is tested first and overrides the command line as well. Where cheats are allowed,
  // a value given there, even 0, goes before the game's own setting.
  if (record.refusals & 16)
    options.cheats = 0;
  else if (!options.cheats_given)
    options.cheats = static_cast<uint32_t>(kestrin_home_cheats(settings, start->game));
  // Same order as for the cheats: what the release refuses is off, then the command line's word,
  // then the mode in the record.
  if (record.refusals & 8)
    options.item_hotkeys = "off";
  else if (options.item_hotkeys == nullptr)
    options.item_hotkeys =
        kestrin_settings_hotkeys_mode_names[hotkeys_mode(static_cast<uint32_t>(record.item_hotkeys))];
  if (options.camera == 0) options.camera = 2;
}

// The launcher's window and renderer; the window the settings choose unless the command line gave one (whose
// scale is kept, only lowered until the picture fits the display).
void settle_window(const kestrin_home_games *games, SDL_Window *window, SDL_Renderer *renderer, int fullscreen_only,
                   kestrin_home_games_start *start) {
  kestrin_sdl_config &sdl = start->options.sdl;
  sdl.window = window;
  sdl.renderer = renderer;
  uint32_t scale = 0;
  if (games->window_given) {
    // Raised to at least 1 before the cast, since a negative scale would turn into a huge unsigned
    // number.
    scale = kestrin_home_fitting_scale(window, static_cast<uint32_t>(std::max(sdl.window_scale, 1)), start->width,
                                       start->height);
  } else {
    int32_t fullscreen = 0;
    // The height goes into the upper 32 bits and the width into the lower. It is widened to 64
    // bits before the shift, because shifting a 32-bit value by 32 is undefined.
    const uint64_t picture = uint64_t{start->height} << 32 | start->width;
    kestrin_home_game_window(games->settings, static_cast<int32_t>(games->settings->window_scale), window, picture,
                             &fullscreen, &scale);
    sdl.fullscreen = fullscreen;
  }
  // The session takes a scale from 1 to 16, and a scale of 0 becomes 1 here.
  sdl.window_scale = static_cast<int32_t>(std::clamp(scale, 1u, 16u));
  // Last, so that a platform without windows overrides both the command line and the settings.
  if (fullscreen_only) sdl.fullscreen = 1;
}

void say_starting(const kestrin_home_games_start *start) {
  const kestrin_session_options &options = start->options;
  char window[32];
  // In fullscreen the scale says nothing about what is seen, so the line leaves it out.
  if (options.sdl.fullscreen)
    put(window, "fullscreen");
  else
    std::snprintf(window, sizeof window, "windowed at scale %d", options.sdl.window_scale);
  const char *continuous = !options.continuous ? "off" : options.continuous_swim ? "on, swimming too" : "on";
  say("starting %s in the %s profile (%ux%u), %s, continuous transitions %s, item hotkeys %s, %u mod%s, language %s",
      start->name, kestrin_settings_profile_name(static_cast<uint32_t>(start->profile)), start->width, start->height,
      window, continuous, options.item_hotkeys, options.mod_count, options.mod_count == 1 ? "" : "s",
      options.language != nullptr ? options.language : "en");
}

// The toast's message after a game: why it stopped first, then what else it left to say.
void compose_message(kestrin_home_games *games, const kestrin_home_games_start *start,
                     const kestrin_session_result *result, char (&text)[kMessage]) {
  text[0] = 0;
  if (result->message[0] != 0) {
    // A sentence longer than the toast keeps gives up its paths' middles, never its end (the reason) unmarked.
    // A start refused before the game ran says so: nothing stopped.
    char stopped[kestrin_session_message_size + 32];
    // The buffer is 32 longer than the session's message, which leaves room for the longer
    // opening, the colon, the full stop and the closing zero byte.
    std::snprintf(stopped, sizeof stopped, "%s: %s.", result->started ? "The game stopped" : "The game did not start",
                  result->message);
    kestrin_ui_home_toast_keep(text, sizeof text, stopped);
  }
  // The game was started again to load a savestate and ended before doing so. The display choices
  // changed for that state are put back, and the notes on hotkeys and route are left out.
  if (start->options.load_at_start && result->load_pending) {
    kestrin_state_display_restore(games->settings, &start->display);
    kestrin_ui_append_middle(text, sizeof text, "Display is back as it was.");
    say("the game started again for its savestate stopped before loading it: Display's choices put back as they were");
  } else {
    if (result->item_hotkeys_dropped)
      kestrin_ui_append_middle(text, sizeof text,
                               "Item hotkeys could not attach to this ROM: the game played without them.");
    // Written and failed exclude each other in the toast, and both need a record path: without one
    // no route was asked for.
    if (result->route_written && start->options.record != nullptr) {
      char route[kestrin_home_path_size + 64];
      kestrin_message_set(route, sizeof route, "Route written to %s%s.", start->options.record,
                          result->route_ended_at_load ? ": it ends at the state load" : "");
      kestrin_ui_append_middle(text, sizeof text, route);
    } else if (result->route_failure[0] != 0 && start->options.record != nullptr) {
      char route[kestrin_session_message_size + 40];
      kestrin_message_set(route, sizeof route, "The route could not be written: %s.", result->route_failure);
      kestrin_ui_append_middle(text, sizeof text, route);
    }
  }
  if (result->silent && !games->silence_told) {  // said once a run: every later game is silent too
    kestrin_ui_append_middle(text, sizeof text, kNoSound);
    games->silence_told = 1;
  }
  // After a failure the toast holds no more than what concerns it; the language and the session's
  // note are told after a game that ended normally.
  if (result->message[0] != 0) return;
  if (start->language_message[0] != 0) kestrin_ui_append_middle(text, sizeof text, start->language_message);
  if (result->note[0] != 0) kestrin_ui_append_middle(text, sizeof text, result->note);
}

int start_game(void *context, int32_t command, kestrin_home *home, SDL_Window *window, SDL_Renderer *renderer,
               kestrin_ui_draw *draw, char *message, size_t size, int32_t *slow_notice) {
  kestrin_home_games *games = games_of(context);
  if (size > 0) message[0] = 0;
  if (slow_notice != nullptr) *slow_notice = 0;
  // A failed allocation gives null here and not an exception, so it can be told as a message. The
  // record is on the heap and stays at one address, as the pointers settle_files sets into it
  // require.
  std::unique_ptr<kestrin_home_games_start> start(new (std::nothrow) kestrin_home_games_start{});
  if (start == nullptr) {
    std::snprintf(message, size, "%s", "The game did not start: out of memory.");
    return kestrin_home_start_back;
  }
  if (kestrin_home_games_options(games, command, window, renderer, kestrin_sdl_fullscreen_only(), start.get()) != 0)
    return kestrin_home_start_back;
  // Without a drawing context the game runs with no pause menu, and the pointer stays null through
  // the hand-over.
  std::unique_ptr<kestrin_pause, decltype(&kestrin_pause_destroy)> pause(
      draw != nullptr ? kestrin_home_games_pause(games, start.get(), draw, home) : nullptr, &kestrin_pause_destroy);
  kestrin_home_games_hand_over(games, start.get(), pause.get());
  kestrin_session_result result{};
  // Returns when the game is over, so everything below deals with a finished session.
  kestrin_session_run(&start->options, games->settings, &result);
  // What the pause menu knows is taken out before it is destroyed: whether the reminder was drawn,
  // and its input state for the home.
  const int drawn = kestrin_pause_reminder_drawn(pause.get());
  kestrin_pause_input(pause.get(), home);
  pause.reset();
  return kestrin_home_games_after(games, start.get(), &result, drawn, message, size, slow_notice);
}

}  // namespace

void kestrin_home_games_host(kestrin_home_games *context, kestrin_home_host *table) {
  *table = {};
  // The same pointer comes back as the first argument of each operation, so the record must
  // outlive every use of the table.
  table->context = context;
  table->refresh = refresh;
  table->drop = drop;
  table->store = store;
  table->choose_rom = choose_rom;
  table->choose_patch = choose_patch;
  table->choose_eu_rom = choose_eu_rom;
  table->file_chosen = file_chosen;
  table->read_mods = read_mods;
  table->open_mods = open_mods;
  table->start = start_game;
  // Called after the table was cleared at the top, so that the entries it adds are not wiped.
  kestrin_home_save_host(table);
}

void kestrin_home_games_end(kestrin_home_games *context) {
  kestrin_home_files_forget(&context->files);
  kestrin_mod_folder_cache_free(context->mod_listing);
  // Set to none so that a later read_mods makes a new listing instead of using the freed one.
  context->mod_listing = nullptr;
}

void kestrin_home_games_save_path(const kestrin_home_games *context, int32_t game, char *out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  const int32_t fan = fan_of(game);
  // Uses the same image as find_save does for each game: the patch for a fan game, the ROM for an
  // Oracle, and nothing for an index that is neither.
  const char *image = fan >= 0                ? context->settings->patch[fan]
                      : game == kestrin_game_ages || game == kestrin_game_seasons ? context->settings->rom[game]
                                               : "";
  // A path that could not be built may have left part of itself in out, so it is emptied: callers
  // take an empty text as no save.
  if (image[0] == 0 || !kestrin_session_default_save_path(image, out, size)) out[0] = 0;
}

int kestrin_home_games_options(kestrin_home_games *context, int32_t command, SDL_Window *window, SDL_Renderer *renderer,
                               int fullscreen_only, kestrin_home_games_start *start) {
  const int32_t game = started_game(command);
  // Tested before start is touched, so for a command that starts no game the caller's record is
  // left as it was.
  if (game < 0) return -1;
  kestrin_session_options none;
  const kestrin_session_options &given = command_line(context, &none);
  start->options = given;
  start->game = game;
  // The order is fixed: the files step fills start->record, which the language and play steps
  // read, and the play step sets the picture's width and height, which the window step needs.
  settle_files(context, command, start);
  settle_language(context, given, start);
  settle_play(context, window, start);
  settle_window(context, window, renderer, fullscreen_only, start);
  say_starting(start);
  return 0;
}

// Filled by position, so the order here must follow the order of the fields in
// kestrin_session_menu.
const kestrin_session_menu kestrin_home_games_menu = {
    kestrin_pause_prepare,          kestrin_pause_run,
    kestrin_pause_overlay,          kestrin_pause_overlay_pending,
    kestrin_pause_reminder_pending, kestrin_pause_notice,
    kestrin_home_menu_device,       kestrin_home_menu_by_key,
    kestrin_home_fitting_scale,     kestrin_home_game_window,
};

void kestrin_home_games_hand_over(kestrin_home_games *context, kestrin_home_games_start *start, kestrin_pause *pause) {
  kestrin_session_options none;
  // A second copy of the command line's options, without the home's choices for this game, goes
  // along with the session beside the settled ones.
  start->launcher = command_line(context, &none);
  start->launcher.profile_allowed = static_cast<uint32_t>(kestrin_page_profile_allowed(&start->record, 1));
  kestrin_session_options &options = start->options;
  options.launcher_options = &start->launcher;
  options.profile_allowed = start->launcher.profile_allowed;
  options.pause = pause;
  options.menu = &kestrin_home_games_menu;
  // A pending restart is taken up only with a pause menu. Without one it stays pending and the
  // game starts in the ordinary way.
  if (pause == nullptr || !context->restart_pending) return;
  static_assert(sizeof context->restart_display == sizeof start->display);
  options.load_at_start = 1;
  // The length is bounded by the array, so a text that fills it without a closing zero byte is not
  // read past its end.
  std::snprintf(start->notice, sizeof start->notice, "%.*s",
                static_cast<int>(strnlen(context->restart_savestate, sizeof context->restart_savestate)),
                context->restart_savestate);
  options.notice = start->notice;
  std::memcpy(&start->display, context->restart_display, sizeof start->display);
  options.display = &start->display;
  // The restart is used up here. If it stayed, the next game started from the home would try to
  // load the same savestate.
  context->restart_pending = 0;
  context->restart_savestate[0] = 0;
  std::memset(context->restart_display, 0, sizeof context->restart_display);
}

kestrin_pause *kestrin_home_games_pause(kestrin_home_games *context, const kestrin_home_games_start *start,
                                        kestrin_ui_draw *draw, const kestrin_home *home) {
  const kestrin_settings *settings = context->settings;
  kestrin_home_host table;
  kestrin_home_games_host(context, &table);
  const int margin = kestrin_session_screen_margin(start->options.screen_margin, settings);
  kestrin_pause *pause =
      kestrin_pause_create(draw, &table, start->game, start->profile, settings->aspect, margin, home);
  // The reminder is set up while its count still asks for it; the count goes on in
  // kestrin_home_games_after, and only when the reminder was really drawn.
  if (pause != nullptr && kestrin_controls_menu_tip_due(settings->menu_tip))
    kestrin_pause_reminder(pause, settings->menu_pad);
  return pause;
}

int kestrin_home_games_after(kestrin_home_games *context, const kestrin_home_games_start *start,
                             const kestrin_session_result *result, int reminder_drawn, char *message, size_t size,
                             int32_t *slow_notice) {
  kestrin_settings *settings = context->settings;
  // The value -1 is left alone and not counted on. Any other count is stored at once, so that it
  // holds even if nothing else is saved in this run.
  if (reminder_drawn && settings->menu_tip != -1) {
    settings->menu_tip = kestrin_controls_tip_shown(settings->menu_tip, kestrin_controls_menu_tip_limit);
    kestrin_settings_store(settings);
  }
  if (result->route_written) context->route_recorded = 1;
  if (result->item_hotkeys_dropped && (start->game == kestrin_game_ages || start->game == kestrin_game_seasons))
    put(context->hotkeys_failed[start->game], start->rom);
  char text[kMessage];
  compose_message(context, start, result, text);
  int32_t slow = 0;
  // The late frames are weighed only for a game that ended without a failure, and the settings are
  // written only when the hint is due.
  if (result->message[0] == 0) {
    slow = kestrin_settings_slow_hint(settings, result->enhanced != 0, result->frames, result->late);
    if (slow) kestrin_settings_store(settings);
  }
  if (slow_notice != nullptr) *slow_notice = slow;
  // Closing the window wins over a restart: the player is leaving, so nothing is kept for another
  // start.
  if (result->restart && !result->window_closed) {
    // Both sizes are checked at compile time because the copies below go by the size of the target
    // alone.
    static_assert(sizeof context->restart_savestate == sizeof result->restart_notice);
    static_assert(sizeof context->restart_display == sizeof result->display_before_restart);
    // Kept in the context because start and result end with this game;
    // kestrin_home_games_hand_over picks it up at the next start.
    context->restart_pending = 1;
    std::snprintf(context->restart_savestate, sizeof context->restart_savestate, "%.*s",
                  static_cast<int>(strnlen(result->restart_notice, sizeof result->restart_notice)),
                  result->restart_notice);
    std::memcpy(context->restart_display, result->display_before_restart, sizeof context->restart_display);
    // A restart shows no toast: the home is not seen between the two games.
    if (size > 0) message[0] = 0;
    return kestrin_home_start_again;
  }
  if (size > 0) std::snprintf(message, size, "%s", text);
  return result->window_closed ? kestrin_home_start_closed : kestrin_home_start_back;
}
