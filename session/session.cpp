// The session's start in its fixed order, its per-frame callbacks, its live changes and, for a game started from
// the launcher, the pause menu's toasts drawn over the game and the window choices applied to its window.
#include "session/session.h"
#include "core/log.h"

#include "core/core.h"
#include "core/message.h"
#include "engine/language/language_session.h"
#include "engine/mods/mod_session.h"
#include "game/bps.h"
#include "game/file_lock.h"
#include "game/file_names.h"
#include "game/sha1.h"
#include "game/whole_file.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_text_box.h"
#include "guest/guest_transaction.h"
#include "guest/profile.h"
#include "guest/profile_features.h"
#include "platform/null_backend.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_present.h"
#include "session/diagnostics.h"
#include "session/item_hotkeys.h"
#include "session/session_pause.h"
#include "session/own_files.h"
#include "session/session_route.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/settings.h"
#include "view/frame_check.h"
#include "view/view.h"
#include "view/view_hud.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

void kestrin_session_defaults(kestrin_session_options *options) {
  std::memset(options, 0, sizeof *options);
  options->neighbours = 1;
  options->sdl.window_scale = 4;
}

namespace {

constexpr uint32_t audio_rate = 48000;
// Frames in a row of ordinary play before the pause menu's reminder may show.
constexpr uint32_t reminder_ready_frames = 120;

#if KESTRIN_TEST_SEAMS
const kestrin_backend *seam_backend = nullptr;
int seam_fail_step = 0;
void (*seam_frame_function)(void *, kestrin_session *, uint32_t) = nullptr;
void *seam_frame_user = nullptr;
const kestrin_file_ops *seam_save_ops = nullptr;
#endif

const kestrin_file_ops *save_file_ops() {
#if KESTRIN_TEST_SEAMS
  if (seam_save_ops) return seam_save_ops;
#endif
  return &kestrin_file_ops_system;
}

// A failure injected by the tests at a numbered step; never in the program.
bool injected(kestrin_session *session, int step) {
#if KESTRIN_TEST_SEAMS
  if (seam_fail_step == step) {
    kestrin_session_refuse(session, "injected failure at step %d", step);
    return true;
  }
#else
  (void)session;
  (void)step;
#endif
  return false;
}

// Step 3: the live choices from the options, the settings filling what the options leave open.
void settle_choices(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  const kestrin_settings *settings = session->settings;
  session->colour_correction = options->colour_correction ? std::strcmp(options->colour_correction, "on") == 0
                                                          : (settings->colour_correction != 0);
  session->vsync = options->vsync ? options->vsync : settings->vsync;
  const uint32_t continuous = options->continuous || options->continuous_swim || options->continuous_diagonal ||
                              options->continuous_steps || options->continuous_line;
  session->enhanced = options->enhanced || options->view || options->zoom_out || continuous;
  session->continuous = continuous;
  session->continuous_swim = options->continuous_swim;
  session->continuous_diagonal = options->continuous_diagonal;
  session->continuous_steps = options->continuous_steps || options->continuous_line;
  session->continuous_line = options->continuous_line;
  session->far = options->view ? options->view != 1 : options->zoom_out;
  session->view_index = options->view ? options->view - 1 : options->zoom_out ? 2 : 0;
  session->ghosts_index = options->ghosts ? options->ghosts - 1 : session->settings->ghosts;
  session->swim_hold = options->swim_hold;
  session->cheats = options->cheats;
  session->text_instant = options->text_speed == 2;
  session->compact_text = options->text == 2;
  session->wide_text_box = options->text_box == 2;
  session->hotkeys_mode = kestrin_settings_hotkeys_mode(options->item_hotkeys);
  session->under_launcher = options->sdl.window != nullptr;
  session->window_to_record = -1;
  session->route_subpixel = -1;
  session->swim_hold_mirror = session->text_speed_mirror = -1;
  session->hotkeys_game = session->hotkeys_mirror = -1;
  session->window_choice = -1;
  session->vsync_choice = static_cast<int32_t>(kestrin_session_vsync_choice(settings->vsync));
  session->colour_correction_setting = session->colour_correction;
}

// Step 4: the ROM read (patched in memory with a patch), identified, its profile found.
int read_rom(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  char *message = session->result->message;
  const size_t size = sizeof session->result->message;
  session->rom = options->patch
                     ? kestrin_bps_apply_files(options->rom, options->patch, &session->rom_size, message, size)
                     : kestrin_rom_read_file(options->rom, &session->rom_size, message, size);
  // A refusal of the image names it: the ROM's file, or the patch it was made with.
  char name[2 * kestrin_session_path_size];
  if (options->patch)
    std::snprintf(name, sizeof name, "%s patched by %s", options->rom, options->patch);
  else
    std::snprintf(name, sizeof name, "%s", options->rom);
  if (!session->rom ||
      kestrin_rom_identify_named(session->rom, session->rom_size, name, &session->identity, message, size) != 0) {
    kestrin_log("kestrin: %s\n", message);
    return -1;
  }
  session->profile = kestrin_compat_find(&session->identity);
  const char *profile = session->profile          ? kestrin_compat_name(session->profile)
                        : session->identity.known ? "authenticated image"
                                                  : "unknown, header accepted";
  kestrin_log("kestrin: %s, %s ROM (%s)\n", kestrin_game_name(session->identity.family), profile,
              session->identity.sha1);
  return 0;
}

// Step 5: the language session of "--language", its pack from "--language-pack" or beside the settings file;
// its note to the user.
int start_language(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  if (!options->language) return 0;
  char pack_path[kestrin_session_path_size];
  kestrin_session_language_pack(options, session->settings, session->profile, &session->identity, pack_path,
                                sizeof pack_path);
  const char *pack = options->language_pack ? options->language_pack : pack_path[0] ? pack_path : nullptr;
  char message[kestrin_session_message_size];
  if (kestrin_language_session_start(&session->language, options->language, options->eu_rom, pack,
                                     options->patch ? options->rom : nullptr, &session->identity, session->rom,
                                     session->rom_size, message, sizeof message) != 0) {
    return kestrin_session_refuse(session, "%s", message);
  }
  const char *note = kestrin_language_session_note(session->language);
  if (note[0]) {
    kestrin_log("kestrin: %s\n", note);
    kestrin_message_set(session->result->note, sizeof session->result->note, "%s", note);
  }
  return 0;
}

// Step 6: the mods loaded for the game and their houses composed into the image (which may replace it).
int start_mods(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  if (options->mod_count == 0) return 0;
  char message[kestrin_session_message_size];
  const auto game = static_cast<int32_t>(session->identity.family);
  if (options->mods_refused_off) {
    // A launcher start: a mod refused plays as off, said in the toast over the game (its log line written).
    char refused[kestrin_session_message_size];
    session->mods = kestrin_mod_session_start_refused_off(options->mods, options->mod_count, game, session->rom,
                                                          session->rom_size, refused, sizeof refused, message,
                                                          sizeof message);
    if (refused[0] && session->pause != nullptr) session->menu->notice(session->pause, refused);
  } else {
    session->mods = kestrin_mod_session_start(options->mods, options->mod_count, game, session->rom,
                                              session->rom_size, message, sizeof message);
  }
  if (!session->mods) return kestrin_session_refuse(session, "%s", message);
  if (kestrin_mod_session_compose(session->mods, kestrin_rom_is_original(&session->identity), &session->rom,
                                  &session->rom_size, message, sizeof message) != 0) {
    return kestrin_session_refuse(session, "%s", message);
  }
  return 0;
}

// Step 7: the compact text's or the wide box's layout of the texts, as the replayed route will play them: its
// text choices replace the options' and its continuous transitions (which play in the Enhanced view) add the
// view. The Enhanced view counts only where the game's tables let it run.
int lay_out_text(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  int compact = static_cast<int>(session->compact_text), wide = static_cast<int>(session->wide_text_box);
  int enhanced = static_cast<int>(session->enhanced);
  if (options->play) {
    kestrin_route route{};
    char unread[kestrin_session_message_size];  // the replay check reports it
    if (kestrin_route_read(options->play, &route, unread, sizeof unread) == 0) {
      compact = kestrin_route_has_option(&route, "text-compact");
      wide = kestrin_route_has_option(&route, "text-box-wide");
      for (const char *word : {"continuous-transitions", "continuous-swim", "continuous-diagonal", "continuous-steps"}) {
        enhanced = enhanced || kestrin_route_has_option(&route, word);
      }
    }
    kestrin_route_free(&route);
  }
  enhanced = enhanced && !kestrin_session_absent_field(session, kestrin_feature_enhanced_world);
  uint32_t pixels = 0, lines = 0;
  int classic = 0;
  if (!kestrin_session_text_layout(kestrin_compat_compact_text(session->profile),
                                   kestrin_compat_host_text_box(session->profile), enhanced, compact, wide, &pixels,
                                   &lines, &classic)) {
    return 0;
  }
  const kestrin_text_layout layout{pixels, classic ? 1u : 0u, lines, nullptr};
  char message[kestrin_session_message_size];
  if (kestrin_language_session_lay_out(&session->language, &session->identity, &layout, message, sizeof message) != 0) {
    return kestrin_session_refuse(session, "%s", message);
  }
  return 0;
}

// Step 8: the language, or the English laid out again, composed into the image before the core starts.
int compose_language(kestrin_session *session) {
  if (!session->language) return 0;
  char message[kestrin_session_message_size];
  if (kestrin_language_session_compose(session->language, &session->rom, &session->rom_size, message,
                                       sizeof message) != 0) {
    return kestrin_session_refuse(session, "%s", message);
  }
  return 0;
}

// Step 9: the core of the option's choice, else the replayed route's, else the settings'.
int create_core(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  int32_t kind = options->core ? static_cast<int32_t>(options->core) - 1 : kestrin_settings_core(session->settings);
  if (options->play && !options->core) kind = kestrin_session_route_core(options->play, kind);
  if (!kestrin_core_kind_available(kind)) return kestrin_session_refuse(session, "%s", kestrin_core_sameboy_absent);
  kestrin_core_options core_options{};
  core_options.sample_rate = options->mute || options->no_window ? 0 : audio_rate;
  core_options.colour_correction = static_cast<int32_t>(session->colour_correction);
  core_options.kind = kind;
  session->core = kestrin_core_create(session->rom, session->rom_size, &core_options);
  if (!session->core) return kestrin_session_refuse(session, "the core could not start");
  kestrin_log("kestrin: core %s\n", kestrin_core_version(session->core));
  return 0;
}

// The battery save at path (or a route's starting save) is longer or shorter than the cartridge's RAM: its size,
// the size a save has, and for a save (not a route's) the way on, which is to start without it.
int refuse_sram(kestrin_session *session, const char *path) {
  struct stat info {};
  const size_t ram = kestrin_core_sram_size(session->core);
  char reason[96];
  if (stat(path, &info) == 0)
    kestrin_session_save_misfit(static_cast<uint64_t>(info.st_size), ram, reason, sizeof reason);
  else
    std::snprintf(reason, sizeof reason, "its size unknown, where a save has %zu bytes", ram);
  const bool route = session->options->play != nullptr && std::strcmp(path, session->sram_path) == 0;
  return kestrin_session_refuse_path(session, "", path, " is not a raw SRAM image of the right size: %s%s%s", reason,
                                     route ? "" : "; ", route ? "" : kestrin_session_save_misfit_way);
}

// Step 11: the first game with mods starts from the plain battery save, copied once to the mods' own save,
// which the game writes from then on; the plain save is never written by a game with mods. Only a mods' save
// that is not there at all is made: one that cannot be read is left to step 12, which refuses it.
int copy_first_mods_save(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  if (options->mod_count == 0 || options->save || options->play) return 0;
  struct stat info {};
  if (stat(session->save_path, &info) == 0 || errno != ENOENT) return 0;
  char plain[kestrin_session_path_size];
  if (!kestrin_session_default_save_path(options->patch ? options->patch : options->rom, plain, sizeof plain) ||
      std::strcmp(plain, session->save_path) == 0) {
    return 0;
  }
  uint8_t *bytes = nullptr;
  size_t length = 0;
  int error = 0;
  if (!kestrin_file_read_bounded(plain, kestrin_core_sram_size(session->core), &bytes, &length, &error)) {
    if (error == EFBIG) return refuse_sram(session, plain);
    return 0;
  }
  const int written = kestrin_session_write_file(session->save_path, bytes, length);
  const int reason = errno;
  std::free(bytes);
  if (!written)
    return kestrin_session_refuse_path(session, "cannot write ", session->save_path, ": %s",
                                       kestrin_file_write_reason(reason));
  session->made_mods_save = 1;
  return 0;
}

// The mods' save made at step 11, told once the start holds: a refused start removes it again.
void announce_mods_save(const kestrin_session *session) {
  if (!session->made_mods_save) return;
  const kestrin_session_options *options = session->options;
  char plain[kestrin_session_path_size];
  if (!kestrin_session_default_save_path(options->patch ? options->patch : options->rom, plain, sizeof plain)) return;
  kestrin_log("kestrin: first game with mods: %s starts as a copy of %s, which the mods never write\n",
              session->save_path, plain);
}

// A refused start leaves no file it made: the mods' save copied at step 11 goes (the plain save it copies is
// there still, and the next start copies it again). Made through a link, the file the link names goes: the
// player's link stays.
void remove_made_files(kestrin_session *session) {
  if (!session->made_mods_save) return;
  char made[kestrin_session_path_size];
  const int error = kestrin_file_resolve(session->save_path, made, sizeof made);
  if (error != 0 || std::remove(made) != 0) {
    if (error != 0) errno = error;
    kestrin_log("kestrin: cannot remove %s, which the refused start made: %s\n", session->save_path,
                std::strerror(errno));
  }
  session->made_mods_save = 0;
}

// The battery save cannot be stored at path, for the reason error gives, and what the player may do: name
// another place with --save, or, under the launcher (where the save lies beside the game's file), copy that file
// to a folder the player can write.
int refuse_save_target(kestrin_session *session, const char *path, int error) {
  const kestrin_session_options *options = session->options;
  const char *reason = error == ENAMETOOLONG ? "its name is too long for its folder" : kestrin_file_write_reason(error);
  char way[96];
  if (!session->under_launcher)
    std::snprintf(way, sizeof way, "--save names %s", error == ENAMETOOLONG ? "another" : "a save elsewhere");
  else
    std::snprintf(way, sizeof way, "copy the %s to a folder you can write", options->patch ? "patch" : "ROM");
  return kestrin_session_refuse_path(session, "the battery save cannot be stored in ", path, ": %s; %s", reason, way);
}

// The battery save's path does not fit: the file it is, or the one it is named after and the way out.
int refuse_save_path(kestrin_session *session) {
  const kestrin_session_options *o = session->options;
  if (o->save) return kestrin_session_refuse_path(session, "the battery save's path is too long: ", o->save, "%s", "");
  return kestrin_session_refuse_path(session, "the battery save's path is too long: the save of ",
                                     o->patch ? o->patch : o->rom, "%s",
                                     session->under_launcher ? "" : "; --save names one elsewhere");
}

// Before the battery save or its companions are read or written: the save this run stores held for the run, so that
// no other run of the program plays it meanwhile (a replay stores nothing and holds nothing). Something at the lock's
// name that no lock can be taken on (no plain file, a file this account may neither write nor read) refuses the
// start, which would play the save unguarded; a lock file that cannot be named or made (a loop of links, a folder no
// file can be made in) is left to the save's own read and store checks, which refuse it with their reason.
int hold_save(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  if (options->play) return 0;
  char plain[kestrin_session_path_size];
  const char *image = options->patch ? options->patch : options->rom;
  const bool with_mods = options->mod_count != 0 && !options->save && image != nullptr &&
                         kestrin_session_default_save_path(image, plain, sizeof plain);
  int error = 0;
  const int answer =
      kestrin_save_hold_take(session->save_path, with_mods ? plain : session->save_path, &session->save_hold, &error);
  if (answer == kestrin_save_hold_busy) {
    return kestrin_session_refuse_path(session, "the battery save ", session->save_path,
                                       " is being played by another run of the program; %s",
                                       session->under_launcher ? "end that game first"
                                                               : "end that run first, or --save names another save");
  }
  char lock[kestrin_session_path_size];
  if (answer == kestrin_save_hold_taken ||
      kestrin_save_lock_path(session->save_path, kestrin_save_hold_suffix, lock, sizeof lock) != 0) {
    return 0;
  }
  struct stat there {};
  if (error != EISDIR && error != kestrin_file_not_plain && ::lstat(lock, &there) != 0) return 0;
  return kestrin_session_refuse_path(session, "the battery save's lock ", lock, " cannot be taken: %s; move it away",
                                     kestrin_file_write_reason(error));
}

// Step 12: the battery save read whole into the core. Only a file that is not there means no save: one that
// is there but cannot be read (its rights, a folder in its place, a disk error) ends the start, so that the
// game never starts empty and stores its new save over it. A file longer than the battery RAM is refused by
// its size, before any of it is read. A replay starts from the battery RAM beside the route, never from the
// save file.
int load_battery(kestrin_session *session) {
  std::snprintf(session->sram_sha1, sizeof session->sram_sha1, "none");
  const char *play = session->options->play;
  const std::string from = play ? kestrin_session_route_file(play, ".sram") : session->save_path;
  if (from.size() >= sizeof session->sram_path) return kestrin_session_refuse(session, "the route's path is too long");
  std::memcpy(session->sram_path, from.c_str(), from.size() + 1);
  uint8_t *bytes = nullptr;
  size_t length = 0;
  int error = 0;
  if (!kestrin_file_read_bounded(session->sram_path, kestrin_core_sram_size(session->core), &bytes, &length, &error)) {
    if (error == ENOENT) return 0;
    if (error == EFBIG) return refuse_sram(session, session->sram_path);
    if (error == ENAMETOOLONG && !play) return refuse_save_target(session, session->sram_path, error);
    return kestrin_session_refuse_path(session, "cannot read the battery save ", session->sram_path,
                                       ": %s; it is kept as it is", kestrin_file_read_reason(error));
  }
  const bool fits = !kestrin_session_save_misfit(length, kestrin_core_sram_size(session->core), nullptr, 0) &&
                    kestrin_core_load_sram(session->core, bytes, length) == 0;
  if (fits) kestrin_sha1_hex(bytes, length, session->sram_sha1);
  std::free(bytes);
  return fits ? 0 : refuse_sram(session, session->sram_path);
}

// Step 13's refusal: the storage's path and why; the mods' sentence for a file that cannot be read names the
// path already.
int refuse_storage(kestrin_session *session, const char *message) {
  const size_t length = std::strlen(session->store_path);
  if (std::strncmp(message, session->store_path, length) == 0 && std::strncmp(message + length, ": ", 2) == 0) {
    return kestrin_session_refuse(session, "%s", message);
  }
  return kestrin_session_refuse_path(session, "", session->store_path, ": %s", message);
}

// Step 13: the mods' storage, from beside the battery save (kept in step from then on) or, for a replay, from
// beside the route (never written); then, asked for, every started file of the save moved in front of a house,
// the starting SRAM's digest becoming the moved save's.
int open_mods_storage(kestrin_session *session) {
  if (!session->mods) return 0;
  const kestrin_session_options *options = session->options;
  char *path = session->store_path;
  const size_t size = sizeof session->store_path;
  char message[kestrin_session_message_size];
  if (options->play) {
    const std::string store = kestrin_session_route_file(options->play, ".store");
    if (store.size() >= size) return kestrin_session_refuse(session, "the route's path is too long");
    std::memcpy(path, store.c_str(), store.size() + 1);
  } else if (const int error = kestrin_session_save_companion(options, ".store", path, size); error != 0) {
    return kestrin_session_refuse_path(session, "the mods' storage beside ", session->save_path, " cannot be named: %s",
                                       std::strerror(error));
  }
  if (kestrin_mod_session_storage_open(session->mods, path, options->play ? 0 : 1, message, sizeof message) != 0) {
    return refuse_storage(session, message);
  }
  if (!options->start_at_house) return 0;
  if (kestrin_mod_session_start_at_house(session->mods, options->start_at_house, session->core, message,
                                         sizeof message) != 0) {
    return kestrin_session_refuse(session, "--start-at-house: %s", message);
  }
  std::vector<uint8_t> sram(kestrin_core_sram_size(session->core));
  if (sram.empty() || kestrin_core_save_sram(session->core, sram.data(), sram.size()) != 0) {
    return kestrin_session_refuse(session, "--start-at-house: the save cannot be read back");
  }
  kestrin_sha1_hex(sram.data(), sram.size(), session->sram_sha1);
  return 0;
}

// Steps 15 and 17, and the parts a replayed route needs: the route's own checks, their sentence as the
// start's. A sentence longer than the result's is shortened in its middle, where its path is: its reason stays.
int check_route(kestrin_session *session,
                int (*check)(kestrin_session *, const kestrin_session_options *, char *, size_t)) {
  char message[1024];
  if (check(session, session->options, message, sizeof message)) return 0;
  return kestrin_session_refuse_path(session, "", message, "%s", "");
}

// Step 14: the identities a savestate carries, and its path beside the save: empty only when no such name can
// exist, which is never so for a save whose own name can.
void name_identities(kestrin_session *session) {
  const uint32_t family = session->identity.family;
  session->game = family == 1 ? "ages" : family == 2 ? "seasons" : "unknown";
  kestrin_session_save_companion(session->options, ".state", session->state_path, sizeof session->state_path);
}

// The screenshot, written at the end, must be a file that can be made (checked before anything plays).
int check_screenshot(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  if (!options->screenshot) return 0;
  if (const int error = kestrin_file_output_error(options->screenshot, ".tmp"); error != 0) {
    return kestrin_session_refuse_path(session, "cannot write ", options->screenshot, ": %s",
                                       kestrin_file_write_reason(error));
  }
  return 0;
}

// The option's path names own, one of the game's files or the settings'.
int refuse_own_file(kestrin_session *session, const char *option, const std::string &own) {
  return kestrin_session_refuse_path(
      session, (std::string(option) + " names a file of this game or of its settings (").c_str(), own.c_str(), ")");
}

// The battery save, stored over at every change, is none of the game's other files nor the settings': not the ROM
// "--save" names, nor a ROM or patch named as its own save would be ("g.sav"); and the patch is not the ROM.
int check_own_save(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  if (options->rom == nullptr) return 0;
  if (options->patch && kestrin_file_same(options->patch, options->rom)) {
    return refuse_own_file(session, "--patch", options->rom);
  }
  char save[kestrin_session_path_size];
  if (!kestrin_session_save_path(options, save, sizeof save)) return 0;
  const std::string own = kestrin_session_own_file(options, session->settings, save, kestrin_own_save);
  if (own.empty()) return 0;
  return refuse_own_file(session, options->save ? "--save" : options->patch ? "--patch" : "--rom", own);
}

// Before anything is read or written: the screenshot and the language pack (written once extracted) name none of
// the game's files nor the settings', the recording's included (a recording judges its own paths as it starts), nor
// the battery save.
int check_own_outputs(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  struct output {
    const char *option, *path;
    int kind;
  };
  const output outputs[] = {{"--screenshot", options->screenshot, kestrin_own_picture},
                            {"--language-pack", options->language_pack, kestrin_own_pack}};
  for (const auto &[option, path, kind] : outputs) {
    if (!path) continue;
    const std::string own = kestrin_session_own_file(options, session->settings, path, kind);
    if (!own.empty()) return refuse_own_file(session, option, own);
  }
  return check_own_save(session);
}

// Before play, after the save was read: the battery save, stored at every change and at the end, must be a file
// its folder lets the run store, as every output is (a replay never stores it).
int check_battery_target(kestrin_session *session) {
  if (session->options->play) return 0;
  const int error = kestrin_file_target_error(session->save_path, ".tmp");
  return error == 0 ? 0 : refuse_save_target(session, session->save_path, error);
}

// Step 21: the options identity a savestate carries: the transitions, the mods' identity and the language's
// identity, which ends in the text layout's word; the parts present joined by ",".
void name_options_identity(kestrin_session *session) {
  const char *parts[] = {session->continuous ? "continuous-transitions" : "",
                         kestrin_mod_session_identity(session->mods),
                         kestrin_language_session_identity(session->language)};
  std::string identity;
  for (const char *part : parts) {
    if (!part[0]) continue;
    if (!identity.empty()) identity += ',';
    identity += part;
  }
  std::snprintf(session->identity_text, sizeof session->identity_text, "%s", identity.c_str());
}

// Step 22: the mods on the game's calls, file routine and events, and the language served from the composed
// bank.
int attach_mods_and_language(kestrin_session *session) {
  char message[kestrin_session_message_size];
  if (session->mods && kestrin_mod_session_attach(session->mods, session->guest, message, sizeof message) != 0) {
    return kestrin_session_refuse(session, "%s", message);
  }
  if (session->language &&
      kestrin_language_session_attach(session->language, session->guest, message, sizeof message) != 0) {
    return kestrin_session_refuse(session, "%s", message);
  }
  return 0;
}

// Under the launcher: the item hotkeys dropped with the reason; the game plays without them.
void drop_hotkeys(kestrin_session *session, const char *reason) {
  kestrin_log("kestrin: %s; this game plays without the item hotkeys\n", reason);
  session->hotkeys_mode = 0;
  session->result->item_hotkeys_dropped = 1;
}

// Step 16's rows on a ROM with a profile: the continuous transitions (refused under the launcher too), their
// variants and the view drawn back.
int check_continuous(kestrin_session *session) {
  const kestrin_compat *profile = session->profile;
  if (!profile) return 0;
  const char *name = kestrin_compat_name(profile);
  if (session->continuous && !kestrin_compat_continuous_transitions(profile)) {
    return kestrin_session_refuse(session, "%s does not support --continuous-transitions", name);
  }
  struct Variant {
    uint32_t *asked;
    uint32_t allowed;
    const char *option;
    const char *warning;
  };
  const Variant variants[] = {
      {&session->continuous_swim, kestrin_compat_continuous_swim(profile), "--continuous-swim",
       "kestrin: %s does not support the continuous transitions when swimming; they stay on foot\n"},
      {&session->continuous_diagonal, kestrin_compat_continuous_diagonal(profile), "--continuous-diagonal",
       "kestrin: %s does not support the continuous transitions' diagonal; they stay along their axis\n"},
      {&session->continuous_steps, kestrin_compat_continuous_steps(profile), "--continuous-steps",
       "kestrin: %s does not support the continuous transitions' steps; Link walks through them a pixel a frame\n"},
      {&session->continuous_line, kestrin_compat_continuous_line(profile) && session->continuous_steps,
       "--continuous-line",
       "kestrin: %s does not support the transitions at the line; they start where the game "
       "starts them\n"},
  };
  for (const Variant &variant : variants) {
    if (!*variant.asked || variant.allowed) continue;
    if (!session->under_launcher)
      return kestrin_session_refuse(session, "%s does not support %s", name, variant.option);
    kestrin_log(variant.warning, name);
    *variant.asked = 0;
  }
  if (session->far && !kestrin_compat_zoom_out(profile)) {
    if (!session->under_launcher) {
      return kestrin_session_refuse(
          session, "%s does not support a view drawn back (--view medium or far, --zoom-out) yet", name);
    }
    kestrin_log("kestrin: %s does not support the drawn-back view yet; the near view plays instead\n", name);
    session->far = 0;
    session->view_index = 0;
  }
  return 0;
}

// Step 16's tables: a feature asked for whose fields the game's tables lack is not started; its one line
// names the first absent field, and the rest of the game plays.
void check_tables(kestrin_session *session) {
  if (session->continuous && kestrin_compat_continuous_transitions(session->profile)) {
    if (const char *absent = kestrin_session_absent_field(session, kestrin_feature_continuous_transitions)) {
      kestrin_session_cannot_run(session, kestrin_feature_continuous_transitions, absent);
      session->continuous = session->continuous_swim = session->continuous_diagonal = 0;
      session->continuous_steps = session->continuous_line = 0;
    }
  }
  // The world asked for itself has its line; asked only for the transitions drawn in it, theirs says enough.
  const kestrin_session_options *options = session->options;
  const char *world = kestrin_session_absent_field(session, kestrin_feature_enhanced_world);
  if (session->enhanced && world) {
    if (options->enhanced || options->view || options->zoom_out) {
      kestrin_session_cannot_run(session, kestrin_feature_enhanced_world, world);
    }
    session->enhanced = session->far = session->view_index = 0;
  }
}

// Step 16: the options against the profile. Under the launcher an option the game cannot honour is dropped
// with its warning; from the command line it fails the start.
int check_profile(kestrin_session *session) {
  check_tables(session);
  if (session->swim_hold && !kestrin_compat_swim_hold(session->profile)) {
    if (!session->under_launcher)
      return kestrin_session_refuse(session, "%s does not support --swim-hold", kestrin_session_game_name(session));
    kestrin_log("kestrin: the swim's hold is not qualified for %s; this game plays without it\n",
                kestrin_session_game_name(session));
    session->swim_hold = 0;
  }
  if (session->text_instant && !kestrin_compat_text_instant(session->profile)) {
    if (!session->under_launcher) {
      return kestrin_session_refuse(session, "%s does not support --text-speed instant",
                                    kestrin_session_game_name(session));
    }
    kestrin_log("kestrin: the instant text is not qualified for %s; this game plays with the classic text\n",
                kestrin_session_game_name(session));
    session->text_instant = 0;
  }
  if (session->cheats && !kestrin_compat_cheats(session->profile)) {
    if (!session->under_launcher)
      return kestrin_session_refuse(session, "%s does not support --cheats", kestrin_session_game_name(session));
    kestrin_log("kestrin: the cheats are not qualified for %s; this game plays without them\n",
                kestrin_session_game_name(session));
    session->cheats = 0;
  }
  if (session->compact_text && !(kestrin_compat_compact_text(session->profile) && session->enhanced)) {
    if (!session->under_launcher) {
      return kestrin_session_refuse(
          session, "--text compact plays in Enhanced alone, on Ages, Seasons and the fan games made on them");
    }
    kestrin_log("kestrin: the compact text is not qualified for %s; this game plays with the classic text\n",
                kestrin_session_game_name(session));
    session->compact_text = 0;
  }
  if (session->wide_text_box && !(kestrin_compat_host_text_box(session->profile) && session->enhanced)) {
    if (!session->under_launcher) {
      return kestrin_session_refuse(
          session, "--text-box wide plays in Enhanced alone, on Ages, Seasons and the fan games made on them");
    }
    kestrin_log("kestrin: the wide text box is not qualified for %s; this game plays with the game's box\n",
                kestrin_session_game_name(session));
    session->wide_text_box = 0;
  }
  if (check_continuous(session) != 0) return -1;
  // Checked only on a ROM with a profile.
  if (session->profile && kestrin_session_route_hotkeys(session) && !kestrin_compat_item_hotkeys(session->profile)) {
    return kestrin_session_refuse(session, "%s does not support the item hotkeys yet",
                                  kestrin_compat_name(session->profile));
  }
  if (session->profile && session->hotkeys_mode != 0 && !kestrin_compat_item_hotkeys(session->profile)) {
    if (!session->under_launcher) {
      return kestrin_session_refuse(session, "%s does not support the item hotkeys yet",
                                    kestrin_session_game_name(session));
    }
    drop_hotkeys(session, "the item hotkeys are not qualified for this game");
  }
  return 0;
}

// Step 18: with the launcher's pause menu, what it may change in this game, mirrored from the settings; the rest
// stays -1 (not offered).
void mirror_pause(kestrin_session *session) {
  if (!session->pause) return;
  const kestrin_compat *profile = session->profile;
  const kestrin_settings *settings = session->settings;
  session->cheats_may_change = kestrin_compat_cheats(profile) ? 1 : 0;
  if (kestrin_compat_swim_hold(profile)) session->swim_hold_mirror = settings->swim_hold ? 1 : 0;
  if (kestrin_compat_text_instant(profile)) session->text_speed_mirror = settings->text_speed ? 1 : 0;
  const uint32_t family = session->identity.family;  // 1 Ages, 2 Seasons
  if (kestrin_compat_item_hotkeys(profile) && (family == 1 || family == 2)) {
    session->hotkeys_game = static_cast<int32_t>(family) - 1;
    session->hotkeys_mirror = static_cast<int32_t>(settings->item_hotkeys[family - 1]);
  }
}

int reminder_overlay(void *session, SDL_Renderer *renderer);

// Step 19: the backend's config and the backend itself. With a window the session follows the settings' window
// scale, and a game started from the launcher has its pause menu and the menu's toasts over the game.
int start_backend(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  const kestrin_settings *settings = session->settings;
  session->sdl = options->sdl;
  kestrin_sdl_config &sdl = session->sdl;
  session->windowed = !options->no_window;
  if (session->windowed) {
    const int hz = kestrin_sdl_display_refresh_hz();
    session->refresh_hz = hz > 0 ? static_cast<uint32_t>(hz) : 0;
    session->display_paces = static_cast<uint32_t>(kestrin_session_vsync_on(session->vsync, static_cast<float>(hz)));
    sdl.vsync = static_cast<int32_t>(session->display_paces);
    if (!kestrin_sdl_fullscreen_only()) session->window_choice = static_cast<int32_t>(settings->window_scale);
  }
  const bool pause = session->windowed && session->pause;
  sdl.pause_available = pause ? 1 : 0;
  sdl.overlay = pause ? reminder_overlay : nullptr;
  sdl.overlay_user = session;
  sdl.fill = static_cast<int32_t>(settings->fill);
  sdl.screen_margin = kestrin_session_screen_margin(options->screen_margin, settings);
  for (int key = 0; key < 8; ++key) sdl.key_names[key] = settings->keys[key];
  for (int pad = 0; pad < 4; ++pad) sdl.pad_names[pad] = settings->pads[pad];
  sdl.menu_pad_name = settings->menu_pad;
  kestrin_session_hotkey_keys(session, session->hotkeys_mode != 0);
#if KESTRIN_TEST_SEAMS
  if (seam_backend) {
    session->backend = *seam_backend;
    return 0;
  }
#endif
  const int made = session->windowed ? kestrin_sdl_backend_init(&session->backend, &sdl)
                                     : kestrin_null_backend_init(&session->backend);
  if (!made) return kestrin_session_refuse(session, "out of memory");
  session->backend_started = 1;
  return 0;
}

// The first option given that needs the guest's hooks, for the line of a game without them.
const char *hooked_option(const kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  // clang-format off
  const std::pair<bool, const char *> asked[] = {
      {options->diagnostics != 0, "--diagnostics"}, {options->native_renderer != 0, "--native-renderer"},
      {session->enhanced != 0, "the Enhanced view"}, {session->swim_hold != 0, "--swim-hold"},
      {session->cheats != 0, "--cheats"}, {session->text_instant != 0, "--text-speed instant"},
      {session->compact_text != 0, "--text compact"}, {session->wide_text_box != 0, "--text-box wide"},
      {session->mods != nullptr, "--mods"}, {session->language != nullptr, "--language"},
      {session->replaying != 0, "the replayed route"},
  };
  // clang-format on
  for (const auto &[given, option] : asked) {
    if (given) return option;
  }
  return "--item-hotkeys";
}

// Step 20: the guest, attached only when something needs it; the event log and the frame check on it.
int attach_guest(kestrin_session *session) {
  const bool others = session->options->diagnostics || session->options->native_renderer || session->enhanced ||
                      session->swim_hold || session->route_swim_hold || session->cheats || session->route_cheats ||
                      session->text_instant || session->route_text_speed || session->compact_text ||
                      session->wide_text_box || session->mods || session->language ||
                      kestrin_session_route_hotkeys(session);
  if (!others && session->hotkeys_mode == 0) return 0;
  session->guest = kestrin_guest_attach(session->core, session->profile);
  if (!session->guest) {
    if (others || !session->under_launcher) {
      kestrin_session_refuse(session, "cannot arm the hooks for this game");
      kestrin_log(
          "kestrin: %s plays only on a game this program knows: Oracle of Ages, Oracle of Seasons (US) and "
          "the fan games made on them\n",
          hooked_option(session));
      return -1;
    }
    drop_hotkeys(session, "the hooks cannot be armed in this ROM");
    return 0;
  }
  if (session->options->diagnostics) {
    session->diagnostics = kestrin_diagnostics_start(session->guest, stderr);
    kestrin_diagnostics_features(session->profile, stderr);
  }
  if (session->options->native_renderer) {
    session->frame_check = kestrin_frame_check_start(session->guest, session->core, nullptr, 0);
    if (!session->frame_check) return kestrin_session_refuse(session, "out of memory");
    // With the view the journal must live until the composition reads it: the frame's end clears it.
    kestrin_frame_check_leave_journal(session->frame_check, session->enhanced);
    kestrin_log("kestrin: native renderer on screen; the core's frame is compared with it every vblank\n");
  }
  return 0;
}

// Step 23's text layout: the wide box (with compact text in the font's widths or the classic cells), else
// compact text alone. Both need the Enhanced view, which the profile check makes sure of.
int arm_text_layout(kestrin_session *session) {
  constexpr uint32_t wide_box_pixels = 192;
  const char *font = session->compact_text ? "compact" : "classic";
  if (session->wide_text_box) {
    if (kestrin_guest_arm_wide_text_box(session->guest, wide_box_pixels, !session->compact_text) != 0) {
      return kestrin_session_refuse(session, "the wide text box cannot find its points in this ROM");
    }
    uint32_t pages = 0;
    const uint32_t *pairs = kestrin_language_session_laid_pages(session->language, &pages);
    if (kestrin_guest_set_text_box_pages(session->guest, pairs, pages) != 0) {
      return kestrin_session_refuse(session, "out of memory");
    }
    kestrin_log("kestrin: wide text box on: %u pixels of text a line, the %s text\n", wide_box_pixels, font);
  } else if (session->compact_text) {
    if (kestrin_guest_arm_compact_text(session->guest) != 0) {
      return kestrin_session_refuse(session, "the compact text cannot find its points in this ROM");
    }
    kestrin_log("kestrin: compact text on: the text box's lines in the font's own widths\n");
  }
  return 0;
}

// Step 23: the aids on the guest, each armed first and then set to its live value, so that a later change
// finds its hooks installed.
int arm_aids(kestrin_session *session) {
  kestrin_guest *guest = session->guest;
  const int swim_hold = static_cast<int>(session->swim_hold);
  if (swim_hold || session->route_swim_hold) {
    if (kestrin_guest_set_swim_hold(guest, 1) != 0 || kestrin_guest_set_swim_hold(guest, swim_hold) != 0) {
      return kestrin_session_refuse(session, "the swim's hold cannot find its strokes in this ROM");
    }
    if (swim_hold) kestrin_log("kestrin: swim's hold on: a direction held swims as the best tapping does\n");
  }
  const int instant = static_cast<int>(session->text_instant);
  if (instant || session->route_text_speed) {
    if (kestrin_guest_set_text_instant(guest, 1) != 0 || kestrin_guest_set_text_instant(guest, instant) != 0) {
      return kestrin_session_refuse(session, "the instant text cannot find its points in this ROM");
    }
    if (instant) kestrin_log("kestrin: text speed instant: each line of the text box whole\n");
  }
  if (session->cheats || session->route_cheats) {
    if (kestrin_guest_set_cheats(guest, session->cheats | session->route_cheats) != 0 ||
        kestrin_guest_set_cheats(guest, session->cheats) != 0) {
      return kestrin_session_refuse(session, "the cheats cannot find their points in this ROM");
    }
    char names[64];
    if (session->cheats) {
      kestrin_log("kestrin: cheats on: %s\n", kestrin_cheats_format(session->cheats, "", names, sizeof names));
    }
    session->cheats_ever = session->cheats;
  }
  return arm_text_layout(session);
}

// Step 26: the item hotkeys in the player's mode, or the replay of a route's item-hotkey events (the live
// hotkeys then start at the route's end).
int start_hotkeys(kestrin_session *session) {
  const bool replay = kestrin_session_route_hotkeys(session) != 0;
  if (!session->guest || (session->hotkeys_mode == 0 && !replay)) return 0;
  const uint32_t refused_before = kestrin_guest_hooks_refused(session->guest);
  session->hotkeys = kestrin_hotkeys_session_start(session->guest, session->identity.family, session->hotkeys_mode,
                                                   session->settings, replay ? &session->route : nullptr);
  if (!session->hotkeys) {
    const char *reason = kestrin_guest_hooks_refused(session->guest) != refused_before
                             ? "the item hotkeys could not be hooked: the guest's table of hooks is full"
                             : "the item hotkeys cannot find the inventory's write point in this ROM";
    if (!session->under_launcher || replay) {
      return kestrin_session_refuse(session, "%s; --item-hotkeys=off to play without them", reason);
    }
    drop_hotkeys(session, reason);
    return 0;
  }
  if (session->recording) kestrin_hotkeys_session_record(session->hotkeys, &session->writer);
  if (session->hotkeys_mode == 0) return 0;
  const kestrin_settings *settings = session->settings;
  kestrin_log(
      "kestrin: item hotkeys on, mode %s: keys %s %s %s %s; held with %s or %s a key takes the item of B "
      "or of A, in the inventory the item under the cursor\n",
      kestrin_settings_hotkeys_mode_names[session->hotkeys_mode], settings->hotkey_keys[0], settings->hotkey_keys[1],
      settings->hotkey_keys[2], settings->hotkey_keys[3], settings->bind_b_key, settings->bind_a_key);
  return 0;
}

// Step 20's passive reader: without a guest, the pause menu's reminder still waits for the game's ordinary play.
void attach_reader(kestrin_session *session) {
  if (session->guest || !session->sdl.pause_available || !session->menu->reminder_pending(session->pause)) return;
  session->reader = kestrin_guest_reader(session->core, session->profile);
}

// Step 27: what the guest could not install; the recording's fingerprint file (none when it cannot open).
void warn_hooks(kestrin_session *session) {
  const uint32_t refused = kestrin_guest_hooks_refused(session->guest);
  if (refused != 0) {
    kestrin_log(
        "kestrin: WARNING: the guest's table of hooks is full: %u hook%s not installed (%u installed); a "
        "feature asked for may be missing its points\n",
        refused, kestrin_message_plural(refused), kestrin_guest_hook_count(session->guest));
  }
  if (session->guest && session->recording) {
    // Something else than a plain file in its place (a folder) would refuse the rename at the end: the route is
    // then recorded without fingerprints, and says so with the file and why.
    const std::string path = kestrin_session_route_file(session->options->record, ".session.tsv");
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      kestrin_log("kestrin: the route is recorded without its fingerprints: %s is not a plain file\n", path.c_str());
    } else if (!kestrin_file_stream_open(&session->fingerprints, kestrin_session_route_file_ops(), path.c_str(),
                                         ".partial")) {
      kestrin_log("kestrin: the route is recorded without its fingerprints: cannot write %s: %s\n", path.c_str(),
                  kestrin_file_write_reason(session->fingerprints.error));
    }
  }
}

// The frame source of the native renderer: the frame check's own picture.
const uint32_t *native_frame(void *check) {
  return kestrin_frame_check_native(static_cast<const kestrin_frame_check *>(check));
}

// Step 28: the host loop's configuration.
kestrin_host_config host_config(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  kestrin_host_config config{};
  config.core = session->core;
  config.sample_rate = options->mute || options->no_window ? 0 : audio_rate;
  config.frame_limit = options->frames != 0 ? options->frames : kestrin_session_route_frame_limit(session);
  if (session->windowed) {
    config.host_paces = !session->display_paces;
    config.display_paces = session->display_paces;
    config.measure = 1;
    session->measured = 1;
  }
  if (session->replaying) {
    config.input_source = kestrin_session_input_source;
    config.input_source_user = session;
  } else {
    config.save_interval = kestrin_host_save_interval;
    config.store_save = kestrin_session_store_save;
    config.store_save_user = session;
  }
  config.command = kestrin_session_on_command;
  config.command_user = session;
  if (session->recording) {
    config.input_sink = kestrin_session_input_sink;
    config.input_sink_user = session;
  }
  const bool pause = session->sdl.pause_available != 0;
  if (session->hotkeys || (pause && session->hotkeys_game >= 0)) {
    config.input_filter = kestrin_session_input_filter;
    config.input_filter_user = session;
  }
  if (pause) {
    config.start = kestrin_session_started;
    config.pause = kestrin_session_pause;
    config.vsync_query = kestrin_session_display_paces_now;
    config.control_user = session;
  }
  // Every session: F5's writes are reported at a frame's begin.
  config.frame_begin = kestrin_session_frame_begin;
  config.frame_end = kestrin_session_frame_end;
  config.frame_user = session;
  if (session->frame_check) {
    config.frame_source = native_frame;
    config.frame_source_user = session->frame_check;
  }
  kestrin_session_configure_view(session, &config);
  // Last: the mods hold the keys after every other change and lay their overlay over whichever picture is set.
  if (session->mods) kestrin_mod_session_configure(session->mods, &config);
  return config;
}

// The settings file the run reads: a windowless run's is the one read for the files it names alone.
const char *settings_file_read(const kestrin_session *session) {
  if (session->settings->path[0]) return session->settings->path;
  const kestrin_settings *names = session->options->settings_file;
  return names != nullptr && names->path[0] ? names->path : "(no settings directory)";
}

// Step 29: what the player can change and where things are kept. A run without a window has no keys.
void write_start_lines(const kestrin_session *session) {
  const char *colour = session->colour_correction ? "on" : "off";
  const char *settings_path = settings_file_read(session);
  if (!session->windowed) {
    kestrin_log("kestrin: colour correction %s; settings in %s; no window: no keys\n", colour, settings_path);
    return;
  }
  kestrin_log("kestrin: colour correction %s (F2 to change); settings in %s; F5/F7 save and load %s\n", colour,
              settings_path, session->state_path);
  kestrin_log("kestrin: vsync %s (setting %s, display %u Hz): %s\n", session->display_paces ? "on" : "off",
              session->vsync, session->refresh_hz,
              session->display_paces ? "the display paces the frames" : "the host paces the frames at 59.7275 Hz");
}

// Steps 2 to 29; -1 at the first refusal (the sentence already written).
int start(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  session->menu = options->menu;
  session->pause = options->menu != nullptr ? options->pause : nullptr;
  if (options->load_at_start) {
    if (session->pause != nullptr) session->menu->notice(session->pause, options->notice);
    session->load_at_first_frame = 1;
  }
  settle_choices(session);
  if (injected(session, 3) || check_own_outputs(session) != 0) return -1;
  if (injected(session, 4) || read_rom(session) != 0) return -1;
  if (injected(session, 5) || start_language(session) != 0) return -1;
  if (injected(session, 6) || start_mods(session) != 0) return -1;
  if (injected(session, 7) || lay_out_text(session) != 0) return -1;
  if (injected(session, 8) || compose_language(session) != 0) return -1;
  if (injected(session, 9) || create_core(session) != 0) return -1;
  if (injected(session, 10) || kestrin_session_settle_routes(session) != 0) return -1;
  if (!kestrin_session_save_path(session->options, session->save_path, sizeof session->save_path)) {
    return refuse_save_path(session);
  }
  if (hold_save(session) != 0) return -1;
  if (injected(session, 11) || copy_first_mods_save(session) != 0) return -1;
  if (injected(session, 12) || load_battery(session) != 0 || check_battery_target(session) != 0) return -1;
  if (injected(session, 13) || open_mods_storage(session) != 0) return -1;
  name_identities(session);
  if (check_screenshot(session) != 0) return -1;
  if (session->options->play && (injected(session, 15) || check_route(session, kestrin_session_replay_route) != 0)) {
    return -1;
  }
  if (injected(session, 16) || check_profile(session) != 0) return -1;
  if (session->options->record && (injected(session, 17) || check_route(session, kestrin_session_record_route) != 0)) {
    return -1;
  }
  mirror_pause(session);
  if (injected(session, 19) || start_backend(session) != 0) return -1;
  if (injected(session, 20) || attach_guest(session) != 0) return -1;
  attach_reader(session);
  name_options_identity(session);
  if (injected(session, 22) || attach_mods_and_language(session) != 0) return -1;
  if (injected(session, 23) || arm_aids(session) != 0) return -1;
  if (session->enhanced && (injected(session, 24) || kestrin_session_start_view(session) != 0)) return -1;
  if (injected(session, 25) || kestrin_session_start_transitions(session) != 0) return -1;
  if (!session->transitions) {  // only the continuous transitions hold on to the image after the start
    std::free(session->rom);
    session->rom = nullptr;
  }
  if (injected(session, 26) || start_hotkeys(session) != 0) return -1;
  warn_hooks(session);
  kestrin_session_warn_view(session);
  if (injected(session, 28)) return -1;
  announce_mods_save(session);
  kestrin_session_say_replay(session);  // said once nothing can refuse the start
  write_start_lines(session);
  return 0;
}

// "--pretend-slow": a game in Enhanced hands its starter the counts of one that ran slowly (a minute of frames,
// all late), so that the home screen's suggestion can be tried. Only the launcher reads them.
void pretend_slow(const kestrin_session *session) {
  constexpr uint32_t slow_frames = 3584;
  if (!session->options->pretend_slow || !session->enhanced || !session->under_launcher) return;
  kestrin_session_result *result = session->result;
  result->frames = std::max(result->frames, slow_frames);
  result->late = result->frames;
  kestrin_log("kestrin: --pretend-slow: the game counts as one that ran slowly\n");
}

// Step 30: the host loop, the frame report and the result's counts; 0 when the loop ended in order.
int run_host(kestrin_session *session) {
  kestrin_host_config config = host_config(session);
  kestrin_host_stats stats{};
  char message[kestrin_session_message_size];
  const int ran = kestrin_host_run(&config, &session->backend, &stats, message, sizeof message);
  session->host_ran = 1;
  session->host_paced_from = stats.vsync_gave_way;
  if (ran == kestrin_host_save_failed && session->save_store_error != 0) {
    kestrin_session_refuse_path(session, "the battery save could not be stored in ", session->save_path, ": %s",
                                kestrin_file_write_reason(session->save_store_error));
  } else if (ran != kestrin_host_ended) {
    kestrin_session_refuse(session, "%s", message);
  } else {
    kestrin_session_route_ran_out(session, stats.frames);
  }
  kestrin_session_report_frames(session, &stats);
  kestrin_session_result *result = session->result;
  result->enhanced = session->enhanced;
  result->frames = stats.frames;
  result->late = kestrin_session_late_frames(&stats);
  pretend_slow(session);
  if (session->windowed && session->backend_started) {
    result->window_closed = static_cast<uint32_t>(kestrin_sdl_backend_window_closed(&session->backend));
    result->silent = static_cast<uint32_t>(kestrin_sdl_backend_silent(&session->backend));
  }
  return ran == kestrin_host_ended ? 0 : -1;
}

// Step 31: what a restart needs, on every return.
void hand_over_restart(const kestrin_session *session, bool ended_in_order) {
  kestrin_session_result *result = session->result;
  result->restart = ended_in_order && session->restart_asked && !result->window_closed ? 1 : 0;
  std::memcpy(result->restart_notice, session->restart_notice, sizeof result->restart_notice);
  std::memcpy(result->display_before_restart, &session->display_before_restart, sizeof result->display_before_restart);
  result->load_pending = session->load_at_first_frame;
}

// A change's refusal when the guest refused hooks during it: the warning line and the reason to give.
const char *refusal_reason(const kestrin_session *session, uint32_t refused_before, const char *own_reason) {
  const uint32_t refused = kestrin_guest_hooks_refused(session->guest);
  if (refused == refused_before) return own_reason;
  kestrin_log("kestrin: WARNING: the guest's table of hooks is full: %u hook%s not installed (%u installed)\n", refused,
              kestrin_message_plural(refused), kestrin_guest_hook_count(session->guest));
  return "the guest's table of hooks is full";
}

// The SDL backend runs: its window and the pause hand-off are there.
bool has_window(const kestrin_session *session) { return session->windowed && session->backend_started; }

// Whether this frame counts towards the reminder: the game's status bar in ordinary play, read through the guest
// (else the passive reader), with neither the framed core nor a framed menu shown. Every frame counts for a game
// without a profile; none for a game with a profile that no guest reads.
bool reminder_frame(const kestrin_session *session) {
  if (!session->profile) return true;
  kestrin_guest *guest = session->guest ? session->guest : session->reader;
  if (!guest || !kestrin_enhanced_bar_in_play(guest, session->core)) return false;
  uint32_t crop[4];
  return !session->view ||
         (!kestrin_enhanced_view_framed_only(session->view) && !kestrin_enhanced_view_framed_crop(session->view, crop));
}

// The backend's overlay with the launcher's pause menu: its notice, else its reminder once the game has been in
// ordinary play for a while, over each presented frame. It stays installed for the notices still to come.
int reminder_overlay(void *user, SDL_Renderer *renderer) {
  auto *session = static_cast<kestrin_session *>(user);
  if (!session->menu->overlay_pending(session->pause)) return 1;
  session->reminder_frames =
      reminder_frame(session) ? std::min(session->reminder_frames + 1, reminder_ready_frames) : 0;
  kestrin_pause_game_frame frame{};
  frame.go_ahead = session->reminder_frames >= reminder_ready_frames ? 1 : 0;
  frame.input_device = session->menu->menu_device(kestrin_sdl_backend_last_input(&session->backend));
  int width = 0, height = 0;
  kestrin_sdl_backend_pause_size(&session->backend, &width, &height);
  frame.width = width;
  frame.height = height;
  SDL_Window *window = SDL_GetRenderWindow(renderer);
  const bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  frame.fill = session->sdl.fill && fullscreen ? 1 : 0;
  session->menu->overlay(session->pause, renderer, &frame);
  return 1;
}

}  // namespace

void kestrin_session_window_surface(const kestrin_session *session, uint32_t *width, uint32_t *height) {
  *width = session->view ? kestrin_enhanced_view_width(session->view) : kestrin_core_width;
  *height = session->view ? kestrin_enhanced_view_height(session->view) : kestrin_core_height;
}

void kestrin_session_apply_window(kestrin_session *session, int32_t choice) {
  if (session->window_choice == -1 || session->menu == nullptr || !has_window(session)) return;
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  int game_width = 0, game_height = 0;
  if (!kestrin_sdl_backend_pause_view(&session->backend, &window, &renderer, &texture, &game_width, &game_height)) {
    return;
  }
  uint32_t width = 0, height = 0;
  kestrin_session_window_surface(session, &width, &height);
  int32_t fullscreen = 0;
  uint32_t scale = 0;
  session->menu->game_window(session->settings, choice, window, uint64_t{height} << 32 | width, &fullscreen, &scale);
  kestrin_sdl_backend_set_window(&session->backend, fullscreen, static_cast<int>(scale));
  if (fullscreen) {
    kestrin_log("kestrin: window: fullscreen\n");
    return;
  }
  const bool lowered = choice > 0 && scale < static_cast<uint32_t>(choice);
  kestrin_log("kestrin: window: scale %u%s\n", scale, lowered ? ", lowered to what the display holds" : "");
}

const char *kestrin_session_absent_field(const kestrin_session *session, uint32_t feature) {
  const char *absent = kestrin_feature_first_absent(session->profile, feature);
  if (absent || feature != kestrin_feature_continuous_transitions) return absent;
  return kestrin_feature_first_absent(session->profile, kestrin_feature_enhanced_world);
}

void kestrin_session_cannot_run(const kestrin_session *session, uint32_t feature, const char *field) {
  kestrin_log("kestrin: %s: %s cannot run: %s is not in the tables\n", kestrin_session_game_name(session),
              kestrin_feature_name(feature), field);
}

const char *kestrin_session_game_name(const kestrin_session *session) {
  return session->profile ? kestrin_compat_name(session->profile) : "this image";
}

int kestrin_session_refuse(kestrin_session *session, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(session->result->message, sizeof session->result->message, format, args);
  va_end(args);
  kestrin_log("kestrin: %s\n", session->result->message);
  return -1;
}

int kestrin_session_refuse_path(kestrin_session *session, const char *before, const char *path, const char *after,
                                ...) {
  std::va_list args;
  va_start(args, after);
  kestrin_message_vpath(session->result->message, sizeof session->result->message, before, path, after, args);
  va_end(args);
  kestrin_log("kestrin: %s\n", session->result->message);
  return -1;
}

int kestrin_session_run(const kestrin_session_options *options, kestrin_settings *settings,
                        kestrin_session_result *result) {
  std::memset(result, 0, sizeof *result);
  auto *session = static_cast<kestrin_session *>(std::calloc(1, sizeof(kestrin_session)));
  if (!session) {
    kestrin_message_set(result->message, sizeof result->message, "out of memory");
    return 1;
  }
  session->options = options;
  session->settings = settings;
  session->result = result;
  const bool started = start(session) == 0;
  if (!started) remove_made_files(session);
  result->started = started ? 1 : 0;
  int status = started && run_host(session) == 0 ? 0 : 1;
  kestrin_session_finish(session, options);
  kestrin_save_hold_release(session->save_hold);
  if (session->end_failed) status = 1;
  // A game whose display was lost in play ended in order without it, but not as the player chose; one lost while it
  // ended as asked ends as asked.
  if (!options->no_window && kestrin_sdl_display_lost() && !kestrin_sdl_display_lost_in_end()) {
    kestrin_message_set(result->message, sizeof result->message, "%s", kestrin_sdl_display_loss());
    status = 1;
  }
  result->route_written = session->route_written;
  hand_over_restart(session, status == 0);
  std::free(session);
  return status;
}

void kestrin_session_tell(kestrin_session *session, const char *format, ...) {
  if (session->pause == nullptr) return;
  char text[kestrin_session_message_size];
  std::va_list args;
  va_start(args, format);
  kestrin_message_vset(text, sizeof text, format, args);
  va_end(args);
  session->menu->notice(session->pause, text);
}

void kestrin_session_tell_path(kestrin_session *session, const char *before, const char *path, const char *after, ...) {
  if (session->pause == nullptr) return;
  char text[kestrin_session_message_size];
  std::va_list args;
  va_start(args, after);
  kestrin_message_vpath(text, sizeof text, before, path, after, args);
  va_end(args);
  session->menu->notice(session->pause, text);
}

namespace {

// The mods' storage after its write at a frame's end: a change between failing and written told.
void tell_mods_storage(kestrin_session *session) {
  const kestrin_mod_session *mods = session->mods;
  if (mods == nullptr || mods->write_failed == session->mods_store_failed) return;
  session->mods_store_failed = mods->write_failed;
  if (mods->write_failed)
    kestrin_session_tell(session, "The mods' storage could not be stored: %s", mods->write_failure);
  else
    kestrin_session_tell(session, "The mods' storage is stored again");
}

}  // namespace

int kestrin_session_store_save(void *user, const uint8_t *bytes, size_t length) {
  auto *session = static_cast<kestrin_session *>(user);
  const int written = kestrin_file_write_whole(save_file_ops(), session->save_path, ".tmp", bytes, length);
  const int error = written ? 0 : errno;
  if (error != 0 && session->save_store_error == 0) {
    kestrin_log(
        "kestrin: the battery save could not be stored in %s: %s; the game goes on, the save there stays "
        "as it was, and the next store tries again\n",
        session->save_path, kestrin_file_write_reason(error));
    kestrin_session_tell(session, "The battery save could not be stored: %s", kestrin_file_write_reason(error));
  } else if (error == 0 && session->save_store_error != 0) {
    kestrin_log("kestrin: the battery save is stored in %s again\n", session->save_path);
    kestrin_session_tell(session, "The battery save is stored again");
  }
  session->save_store_error = error;
  return written;
}

void kestrin_session_on_command(void *user, uint32_t code) {
  auto *session = static_cast<kestrin_session *>(user);
  if (code == kestrin_command_colour_correction) {
    session->colour_correction = !session->colour_correction;
    session->settings->colour_correction = session->colour_correction;
    kestrin_core_set_colour_correction(session->core, static_cast<int>(session->colour_correction));
    if (kestrin_settings_keep_change(session->settings)) {
      kestrin_log("kestrin: colour correction %s\n", session->colour_correction ? "on" : "off");
    } else {
      const int error = errno;
      char unwritten[kestrin_settings_unwritten_size];
      kestrin_settings_unwritten(session->settings, error, unwritten, sizeof unwritten);
      kestrin_log("kestrin: colour correction %s for this run only: %s\n", session->colour_correction ? "on" : "off",
                  unwritten);
    }
  } else if (code == kestrin_command_save_state) {
    char message[kestrin_session_message_size];
    if (!kestrin_session_save_state(session, message, sizeof message)) kestrin_session_tell(session, "%s", message);
  } else if (code == kestrin_command_load_state) {
    kestrin_session_state_outcomes(session);  // a newer savestate that was not kept is told before the older loads
    char message[kestrin_session_message_size];
    if (!kestrin_session_load_state(session, message, sizeof message)) kestrin_session_tell(session, "%s", message);
  } else if (code == kestrin_command_enhanced_toggle) {
    kestrin_session_toggle_view(session);
  } else if (code >= kestrin_command_hotkey_first && code <= kestrin_command_hotkey_last) {
    kestrin_hotkeys_session_command(session->hotkeys, code);
  }
}

void kestrin_session_frame_begin(void *user, uint32_t frame) {
  auto *session = static_cast<kestrin_session *>(user);
#if KESTRIN_TEST_SEAMS
  if (seam_frame_function) seam_frame_function(seam_frame_user, session, frame);
#endif
  kestrin_session_state_outcomes(session);
  if (session->load_at_first_frame) {
    char notice[320];
    kestrin_session_load_at_first_frame(session, notice, sizeof notice);
    if (notice[0] && session->pause != nullptr) session->menu->notice(session->pause, notice);
  }
  kestrin_session_follow_subpixel(session);
  if (session->pending_cheats.pending) {
    session->pending_cheats.pending = 0;
    if (session->pending_cheats.value != session->cheats) {
      kestrin_session_replay_stopped_by(session, frame, "the cheats changed");
      kestrin_session_change_cheats(session, frame, session->pending_cheats.value);
    }
  }
  if (session->pending_swim_hold.pending) {
    session->pending_swim_hold.pending = 0;
    if (session->pending_swim_hold.value != session->swim_hold) {
      kestrin_session_replay_stopped_by(session, frame, "the swim's hold changed");
      kestrin_session_change_swim_hold(session, frame, session->pending_swim_hold.value);
    }
  }
  if (session->pending_text_speed.pending) {
    session->pending_text_speed.pending = 0;
    if (session->pending_text_speed.value != session->text_instant) {
      kestrin_session_replay_stopped_by(session, frame, "the text speed changed");
      kestrin_session_change_text_speed(session, frame, session->pending_text_speed.value);
    }
  }
  if (session->pending_hotkeys.pending) {
    session->pending_hotkeys.pending = 0;
    const uint32_t next =
        session->hotkeys ? kestrin_hotkeys_session_next_mode(session->hotkeys) : session->hotkeys_mode;
    if (session->pending_hotkeys.value != next) {
      kestrin_session_replay_stopped_by(session, frame, "the item hotkeys changed");
      kestrin_session_change_hotkeys(session, frame, session->pending_hotkeys.value);
    }
  }
  if (session->window_to_record >= 0) {
    kestrin_session_record_setting(session, frame, kestrin_route_setting_window,
                                   static_cast<uint32_t>(session->window_to_record));
    session->window_to_record = -1;
  }
  kestrin_session_replay_changes(session, frame);
  kestrin_guest_set_frame(session->guest, frame);
  kestrin_diagnostics_frame_begin(session->diagnostics, frame);
  if (session->hotkeys) {
    kestrin_session_hotkeys_settled(session, frame, kestrin_hotkeys_session_settle(session->hotkeys, stderr));
    if (session->view) kestrin_hotkeys_session_frame(session->hotkeys, session->view);
  }
  kestrin_frame_check_frame_begin(session->frame_check, frame);
}

uint32_t kestrin_session_input_filter(void *user, uint32_t frame, uint32_t joypad) {
  auto *session = static_cast<kestrin_session *>(user);
  return kestrin_hotkeys_session_filter(session->hotkeys, frame, static_cast<uint8_t>(joypad));
}

void kestrin_session_hotkey_keys(kestrin_session *session, int on) {
  const kestrin_settings *settings = session->settings;
  kestrin_sdl_config &sdl = session->sdl;
  for (int i = 0; i < 4; ++i) {
    sdl.hotkey_key_names[i] = on ? settings->hotkey_keys[i] : nullptr;
    sdl.hotkey_pad_names[i] = on ? settings->hotkey_pads[i] : nullptr;
  }
  sdl.bind_b_key_name = on ? settings->bind_b_key : nullptr;
  sdl.bind_a_key_name = on ? settings->bind_a_key : nullptr;
}

void kestrin_session_change_hotkeys(kestrin_session *session, uint32_t frame, uint32_t mode) {
  if (session->hotkeys) {
    kestrin_hotkeys_session_set_mode(session->hotkeys, mode);
    return;
  }
  if (mode == 0) return;
  if (!kestrin_session_ensure_guest(session, frame)) {
    kestrin_log("kestrin: the hooks cannot be armed in this ROM: the item hotkeys stay off\n");
    return;
  }
  const uint32_t refused_before = kestrin_guest_hooks_refused(session->guest);
  session->hotkeys =
      kestrin_hotkeys_session_start(session->guest, session->identity.family, mode, session->settings, nullptr);
  if (!session->hotkeys) {
    kestrin_log("kestrin: the item hotkeys cannot be armed (%s): they stay off\n",
                refusal_reason(session, refused_before, "the inventory's write point is not in this ROM"));
    return;
  }
  if (session->recording) kestrin_hotkeys_session_record(session->hotkeys, &session->writer);
  if (mode != session->hotkeys_mode)
    kestrin_session_record_setting(session, frame, kestrin_route_setting_item_hotkeys, mode);
  kestrin_log("kestrin: item hotkeys %s from frame %u\n", kestrin_settings_hotkeys_mode_names[mode], frame);
  session->hotkeys_mode = mode;
}

void kestrin_session_hotkeys_settled(kestrin_session *session, uint32_t frame, int result) {
  if (result == 0) return;
  if (result < 0) kestrin_log("kestrin: item hotkeys: the policy could not start again; they stay off\n");
  const uint32_t mode = kestrin_hotkeys_session_mode(session->hotkeys);
  if (mode != session->hotkeys_mode)
    kestrin_session_record_setting(session, frame, kestrin_route_setting_item_hotkeys, mode);
  kestrin_log("kestrin: item hotkeys %s from frame %u\n", kestrin_settings_hotkeys_mode_names[mode], frame);
  session->hotkeys_mode = mode;
}

void kestrin_session_frame_end(void *user, uint32_t frame) {
  auto *session = static_cast<kestrin_session *>(user);
  session->frames_ended = frame + 1;
  if (session->recording && session->fingerprints.file) {
    kestrin_guest_write_fingerprint(session->guest, session->core, frame, session->fingerprints.file);
  }
  if (session->recording) kestrin_mod_session_frame_end(session->mods, frame);
  if (!session->replaying) {
    kestrin_mod_session_storage_sync(session->mods);
    tell_mods_storage(session);
  }
  if (session->diagnostics) {
    kestrin_diagnostics_frame_end(session->diagnostics, frame);
  } else if (session->guest && (!session->frame_check || session->view)) {
    kestrin_guest_journal_clear(session->guest);
  }
}

int kestrin_session_ensure_guest(kestrin_session *session, uint32_t frame) {
  if (!session->guest) {
    session->guest = kestrin_guest_attach(session->core, session->profile);
    if (!session->guest) return 0;
  }
  kestrin_guest_set_frame(session->guest, frame);
  return 1;
}

void kestrin_session_change_cheats(kestrin_session *session, uint32_t frame, uint32_t bits) {
  if (bits != 0 && !kestrin_session_ensure_guest(session, frame)) {
    kestrin_log("kestrin: the hooks cannot be armed in this ROM: the cheats stay off\n");
    return;
  }
  if (!session->guest) return;
  const uint32_t refused_before = kestrin_guest_hooks_refused(session->guest);
  if (kestrin_guest_set_cheats(session->guest, bits) != 0) {
    if (bits == 0) return;
    kestrin_log("kestrin: the cheats cannot be armed (%s): they stay as they were\n",
                refusal_reason(session, refused_before, "their points are not in this ROM"));
    return;
  }
  kestrin_session_record_cheats(session, frame, session->cheats, bits);
  char names[64];
  kestrin_cheats_format(bits, "", names, sizeof names);
  kestrin_log("kestrin: cheats from frame %u: %s\n", frame, bits ? names : "none");
  session->cheats = bits;
  session->cheats_ever |= bits;
}

void kestrin_session_change_swim_hold(kestrin_session *session, uint32_t frame, uint32_t on) {
  if (on && !kestrin_session_ensure_guest(session, frame)) {
    kestrin_log("kestrin: the hooks cannot be armed in this ROM: the swim's hold stays off\n");
    return;
  }
  if (!session->guest) return;
  const uint32_t refused_before = kestrin_guest_hooks_refused(session->guest);
  if (kestrin_guest_set_swim_hold(session->guest, static_cast<int>(on)) != 0) {
    if (!on) return;
    kestrin_log("kestrin: the swim's hold cannot be armed (%s): it stays off\n",
                refusal_reason(session, refused_before, "its strokes are not in this ROM"));
    return;
  }
  if (on != session->swim_hold) kestrin_session_record_setting(session, frame, kestrin_route_setting_swim_hold, on);
  kestrin_log("kestrin: swim's hold %s from frame %u\n", on ? "on" : "off", frame);
  session->swim_hold = on;
}

void kestrin_session_change_text_speed(kestrin_session *session, uint32_t frame, uint32_t instant) {
  if (instant && !kestrin_session_ensure_guest(session, frame)) {
    kestrin_log("kestrin: the hooks cannot be armed in this ROM: the text stays classic\n");
    return;
  }
  if (!session->guest) return;
  const uint32_t refused_before = kestrin_guest_hooks_refused(session->guest);
  if (kestrin_guest_set_text_instant(session->guest, static_cast<int>(instant)) != 0) {
    if (!instant) return;
    kestrin_log("kestrin: the instant text cannot be armed (%s): the text stays classic\n",
                refusal_reason(session, refused_before, "its points are not in this ROM"));
    return;
  }
  if (instant != session->text_instant) {
    kestrin_session_record_setting(session, frame, kestrin_route_setting_text_speed, instant);
  }
  kestrin_log("kestrin: text speed %s from frame %u\n", instant ? "instant" : "classic", frame);
  session->text_instant = instant;
}

#if KESTRIN_TEST_SEAMS
void kestrin_session_seam_backend(const kestrin_backend *backend) { seam_backend = backend; }
void kestrin_session_seam_fail_at(int step) { seam_fail_step = step; }
void kestrin_session_seam_frame(void (*function)(void *, kestrin_session *, uint32_t), void *user) {
  seam_frame_function = function;
  seam_frame_user = user;
}
void kestrin_session_seam_save_file_ops(const kestrin_file_ops *ops) { seam_save_ops = ops; }
#endif
