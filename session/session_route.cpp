#include "session/session_route.h"
#include "core/log.h"

#include "core/core.h"
#include "core/message.h"
#include "engine/language/language_session.h"
#include "engine/mods/mod_session.h"
#include "game/file_names.h"
#include "game/whole_file.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_transaction.h"
#include "guest/profile.h"
#include "guest/profile_features.h"
#include "session/item_hotkeys.h"
#include "session/own_files.h"
#include "session/route_end.h"
#include "session/session_view.h"
#include "session/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Formats the sentence into the buffer; answers 0 (refused).
[[gnu::format(printf, 3, 4)]] int refuse(char *message, size_t size, const char *format, ...) {
  if (message && size) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
  }
  return 0;
}

// The continuous options in the check's order, with the profile's flag for each.
struct continuous_option {
  const char *word;
  uint32_t (*flag)(const kestrin_compat *);
};
constexpr std::array<continuous_option, 5> continuous_options = {{
    {"continuous-transitions", kestrin_compat_continuous_transitions},
    {"continuous-swim", kestrin_compat_continuous_swim},
    {"continuous-diagonal", kestrin_compat_continuous_diagonal},
    {"continuous-steps", kestrin_compat_continuous_steps},
    {"continuous-line", kestrin_compat_continuous_line},
}};

// A replay whose end nobody can follow: no window, and no frame limit to run to.
bool ends_with_route(const kestrin_session *session) {
  return session->replaying && !session->windowed && session->options->frames == 0;
}

// Who plays once a replay ends: the player at the window's keys, or, windowless, nobody until the frame limit.
const char *who_plays_on(const kestrin_session *session) {
  return session->windowed ? ", the player has the controls" : "; without a window the game runs on without input";
}

// The end of the route's buttons at the frame: the player has the controls, or, without one, the run ends.
void route_finished(kestrin_session *session, uint32_t frame) {
  if (ends_with_route(session)) {
    kestrin_log(
        "kestrin: route finished at frame %u; without a window nobody takes the controls: the run "
        "ends\n",
        frame);
  } else {
    kestrin_log("kestrin: route finished at frame %u%s\n", frame, who_plays_on(session));
  }
  kestrin_session_replay_over(session);
}

// Step 2: the same ROM and the same starting battery RAM. A replay reads the battery RAM from beside the route:
// "none" there means that file is missing, the cause named.
int check_digests(const kestrin_session *session, const kestrin_route *route, char *message, size_t size) {
  const bool same_rom = std::strcmp(route->rom_sha1, session->identity.sha1) == 0;
  if (same_rom && std::strcmp(route->sram_sha1, session->sram_sha1) == 0) return 1;
  if (same_rom && std::strcmp(session->sram_sha1, "none") == 0) {
    return refuse(message, size, "the route's starting save %s is missing (the route started from sram %s)",
                  session->sram_path, route->sram_sha1);
  }
  const std::string now = std::strcmp(session->sram_sha1, "none") == 0
                              ? std::string("none: there is no ") + session->sram_path
                              : std::string(session->sram_sha1) + " from " + session->sram_path;
  return refuse(message, size,
                "the route was recorded with another ROM or another starting SRAM (route: rom %s, sram %s; now: rom "
                "%s, sram %s)",
                route->rom_sha1, route->sram_sha1, session->identity.sha1, now.c_str());
}

// Step 3: the same mods, and the mods' storage the route started from beside it.
int check_mods(const kestrin_session *session, const kestrin_session_options *options, char *message, size_t size) {
  const kestrin_route *route = &session->route;
  return kestrin_mod_session_matches_route(session->mods, route->mods, message, size) &&
         kestrin_mod_session_matches_store(kestrin_session_route_file(options->play, ".store").c_str(),
                                           route->store_sha1, message, size);
}

// Step 5: joypad bouncing as the route was recorded, where the core has it.
void match_joypad_bouncing(kestrin_session *session) {
  if (!kestrin_route_joypad_bouncing(&session->route)) return;
  if (kestrin_core_set_joypad_bouncing(session->core, 1) != 0) {
    kestrin_log(
        "kestrin: the route was recorded with SameBoy's joypad bouncing, which %s does not emulate: replayed "
        "without it\n",
        kestrin_core_version(session->core));
  } else {
    kestrin_log(
        "kestrin: the route was recorded with joypad bouncing: it is on for the replay, which may still differ "
        "from the session it was\n");
  }
}

// Step 6: a continuous option the route holds needs the profile's flag, and the continuous transitions the
// fields of the game's tables they read (a session without a profile is not refused here).
int check_continuous(const kestrin_session *session, char *message, size_t size) {
  if (!session->profile) return 1;
  for (const continuous_option &option : continuous_options) {
    if (kestrin_route_has_option(&session->route, option.word) && !option.flag(session->profile)) {
      return refuse(message, size, "the route was recorded with --%s, which %s does not support", option.word,
                    kestrin_session_game_name(session));
    }
  }
  for (const continuous_option &option : continuous_options) {
    if (!kestrin_route_has_option(&session->route, option.word)) continue;
    const char *absent = kestrin_session_absent_field(session, kestrin_feature_continuous_transitions);
    if (!absent) break;
    return refuse(message, size, "the route was recorded with --%s, which %s cannot run: %s is not in the tables",
                  option.word, kestrin_session_game_name(session), absent);
  }
  return 1;
}

// Step 6's adjustments: a continuous option the route holds is turned on with what it needs; one it lacks
// stays on with the divergence said (the transitions, the swim) or is turned off (the others). The Enhanced
// view the route was recorded in is on for the replay.
void match_continuous(kestrin_session *session) {
  const kestrin_route *route = &session->route;
  struct Row {
    const char *word;
    uint32_t *flag;
    const char *diverges;  // where a replay with the option on diverges; none: the option is turned off
  };
  const Row rows[] = {
      {"continuous-transitions", &session->continuous, "after its first transition"},
      {"continuous-swim", &session->continuous_swim, "after its first transition swum"},
      {"continuous-diagonal", &session->continuous_diagonal, nullptr},
      {"continuous-steps", &session->continuous_steps, nullptr},
      {"continuous-line", &session->continuous_line, nullptr},
  };
  for (const Row &row : rows) {
    const bool recorded = kestrin_route_has_option(route, row.word) != 0;
    if (recorded && !*row.flag) {
      *row.flag = 1;
      session->continuous = 1;
      session->enhanced = 1;
      if (row.flag == &session->continuous_line) session->continuous_steps = 1;
      kestrin_log("kestrin: the route was recorded with --%s: the option is on for the replay\n", row.word);
    } else if (!recorded && *row.flag && row.diverges) {
      kestrin_log("kestrin: the route was recorded without --%s: the replay diverges %s\n", row.word, row.diverges);
    } else if (!recorded && *row.flag) {
      *row.flag = 0;
      kestrin_log("kestrin: the route was recorded without --%s: the option is off for the replay\n", row.word);
    }
  }
  if (kestrin_route_has_option(route, "enhanced") && !session->enhanced) {
    session->enhanced = 1;
    kestrin_log("kestrin: the route was recorded in the Enhanced view: it is on for the replay\n");
  }
}

// The Enhanced view's distance and camera as the route was recorded; the view is on for the replay. The camera
// holds for the whole run, whatever the settings say.
void match_view(kestrin_session *session) {
  const kestrin_route *route = &session->route;
  const int distance = kestrin_route_view_distance(route);
  if (distance >= 0 && (!session->enhanced || session->view_index != static_cast<uint32_t>(distance))) {
    kestrin_log("kestrin: the route was recorded with --view %s: the replay plays with it\n",
                kestrin_settings_view_names[distance]);
    session->enhanced = 1;
    session->view_index = static_cast<uint32_t>(distance);
    session->far = distance != 0 ? 1 : 0;
  }
  const int camera = kestrin_route_subpixel_camera(route);
  if (camera < 0) return;
  if (camera != kestrin_session_subpixel_camera(session, 0)) {
    kestrin_log("kestrin: the route was recorded with the %s camera: the replay plays with it\n",
                camera ? "smooth" : "pixel");
  }
  session->route_subpixel = camera;
}

// Step 7: the swim's hold as the route was recorded, and whether the route changes it later.
int match_swim_hold(kestrin_session *session, char *message, size_t size) {
  const kestrin_route *route = &session->route;
  const uint32_t recorded = kestrin_route_has_option(route, "swim-hold") ? 1 : 0;
  const bool allowed = kestrin_compat_swim_hold(session->profile) != 0;
  if (recorded && !allowed) {
    return refuse(message, size, "the route was recorded with --swim-hold, which %s does not support",
                  kestrin_session_game_name(session));
  }
  if (recorded != session->swim_hold) {
    const char *with = recorded ? "with" : "without";
    kestrin_log("kestrin: the route was recorded %s --swim-hold: the replay plays %s it\n", with, with);
  }
  session->swim_hold = recorded;
  if (kestrin_route_sets(route, kestrin_route_setting_swim_hold)) {
    if (!allowed) {
      return refuse(message, size, "the route changes the swim's hold, which %s does not support",
                    kestrin_session_game_name(session));
    }
    session->route_swim_hold = 1;
  }
  return 1;
}

// Step 8: the text speed as the route was recorded (the instant text, at the start or later, needs the
// profile's flag), and whether the route changes it later.
int match_text_speed(kestrin_session *session, char *message, size_t size) {
  const kestrin_route *route = &session->route;
  const uint32_t instant = kestrin_route_has_option(route, "text-instant") ? 1 : 0;
  const bool later = kestrin_route_sets(route, kestrin_route_setting_text_speed) != 0;
  if ((instant || later) && !kestrin_compat_text_instant(session->profile)) {
    return refuse(message, size, "the route was recorded with the instant text, which %s does not support",
                  kestrin_session_game_name(session));
  }
  if (instant != session->text_instant) {
    kestrin_log("kestrin: the route was recorded with the %s text speed: the replay plays with it\n",
                instant ? "instant" : "classic");
  }
  session->text_instant = instant;
  session->route_text_speed = later ? 1 : 0;
  return 1;
}

// Step 9: the text layout as the route was recorded; the profile and the view are checked with the options.
void match_text_layout(kestrin_session *session) {
  const kestrin_route *route = &session->route;
  const uint32_t compact = kestrin_route_has_option(route, "text-compact") ? 1 : 0;
  const uint32_t wide = kestrin_route_has_option(route, "text-box-wide") ? 1 : 0;
  if (compact != session->compact_text) {
    kestrin_log("kestrin: the route was recorded with the %s text: the replay plays with it\n",
                compact ? "compact" : "classic");
  }
  if (wide != session->wide_text_box) {
    kestrin_log("kestrin: the route was recorded with the %s text box: the replay plays with it\n",
                wide ? "wide" : "game's");
  }
  session->compact_text = compact;
  session->wide_text_box = wide;
}

// Steps 10 and 11: the cheats at the start, and the cheats the route changes later.
int match_cheats(kestrin_session *session, char *message, size_t size) {
  const kestrin_route *route = &session->route;
  uint32_t mask = 0;
  if (kestrin_cheats_parse(route->options, "cheat-", &mask) != 0) {
    return refuse(message, size, "the route was recorded with a cheat this version does not know (%s)", route->options);
  }
  const bool allowed = kestrin_compat_cheats(session->profile) != 0;
  if (mask && !allowed) {
    return refuse(message, size, "the route was recorded with --cheats, which %s does not support",
                  kestrin_session_game_name(session));
  }
  if (mask != session->cheats) {
    char names[64];
    if (mask) {
      kestrin_log("kestrin: the route was recorded with --cheats %s: the replay plays with them\n",
                  kestrin_cheats_format(mask, "", names, sizeof names));
    } else {
      kestrin_log("kestrin: the route was recorded without cheats: the replay plays without them\n");
    }
  }
  session->cheats = mask;
  uint32_t changed = 0;
  for (size_t i = 0; i < route->cheat_count; ++i) {
    uint32_t bit = 0;
    if (kestrin_cheats_parse(route->cheats[i].name, "", &bit) != 0 || bit == 0) {
      return refuse(message, size, "the route changes a cheat this version does not know (%s)", route->cheats[i].name);
    }
    changed |= bit;
  }
  if (changed && !allowed) {
    return refuse(message, size, "the route changes a cheat, which %s does not support",
                  kestrin_session_game_name(session));
  }
  session->route_cheats = changed;
  return 1;
}

// Step 12: a route played in a language replays only in it. The code is read whole, whatever its length: a
// code too long to be a language matches none.
int match_language(const kestrin_session *session, const char *language, char *message, size_t size) {
  const kestrin_route *route = &session->route;
  char code[sizeof route->options];
  kestrin_route_language(route, code, sizeof code);
  if (code[0] && (std::strlen(code) > 7 || !kestrin_route_language_matches(route, language))) {
    return refuse(message, size,
                  "the route was played in a language (%s): replay it with --language %s and its European ROM", code,
                  code);
  }
  if (!code[0] && language && std::strcmp(language, "en") != 0) {
    kestrin_log(
        "kestrin: the route names no language: a route played in English may diverge in another, its texts' "
        "lengths pacing the dialogues\n");
  }
  return 1;
}

// Appends an option word behind a "," to the header's options, within their 191 characters.
void add_option(kestrin_route *header, const char *word) {
  if (!word[0]) return;
  const size_t used = std::strlen(header->options);
  std::snprintf(header->options + used, sizeof header->options - used, "%s%s", used ? "," : "", word);
}

// Record step 3: the route's header from the session's choices; with mods their identity and the digest of
// the storage copied beside the route.
void fill_header(const kestrin_session *session, const kestrin_session_options *options, const char *store_sha1,
                 kestrin_route *header) {
  std::snprintf(header->game, sizeof header->game, "%s", session->game ? session->game : "unknown");
  std::snprintf(header->rom_sha1, sizeof header->rom_sha1, "%s", session->identity.sha1);
  std::snprintf(header->sram_sha1, sizeof header->sram_sha1, "%s", session->sram_sha1);
  if (session->continuous) add_option(header, "continuous-transitions");
  if (session->continuous && session->continuous_swim) add_option(header, "continuous-swim");
  if (session->continuous && session->continuous_diagonal) add_option(header, "continuous-diagonal");
  if (session->continuous && session->continuous_steps) add_option(header, "continuous-steps");
  if (session->continuous && session->continuous_line) add_option(header, "continuous-line");
  if (kestrin_language_session_translated(session->language)) {
    add_option(header, (std::string("language-") + options->language).c_str());
  }
  if (session->enhanced) add_option(header, "enhanced");
  if (session->swim_hold) add_option(header, "swim-hold");
  if (session->compact_text) add_option(header, "text-compact");
  if (session->wide_text_box) add_option(header, "text-box-wide");
  if (session->text_instant) add_option(header, "text-instant");
  char cheats[64];
  add_option(header, kestrin_cheats_format(session->cheats, "cheat-", cheats, sizeof cheats));
  const bool mgba = kestrin_core_kind(session->core) == kestrin_core_kind_mgba;
  const bool bouncing = options->play && kestrin_route_joypad_bouncing(&session->route);
  const char *core = mgba ? "joypad-bouncing-off,mgba" : bouncing ? "" : "joypad-bouncing-off";
  std::snprintf(header->core, sizeof header->core, "%s", core);
  std::snprintf(header->mods, sizeof header->mods, "%s", kestrin_mod_session_identity(session->mods));
  std::snprintf(header->store_sha1, sizeof header->store_sha1, "%s", store_sha1);
  if (session->enhanced) {
    std::snprintf(header->view, sizeof header->view, "%s,%s",
                  kestrin_settings_view_names[std::min(session->view_index, 2u)],
                  kestrin_session_subpixel_camera(session, 0) ? "smooth" : "pixel");
  }
}

// Record step 2: the battery RAM the run starts from, beside the route; none when it started without.
#if KESTRIN_TEST_SEAMS
const kestrin_file_ops *seam_ops = nullptr;
#endif

// Record step 2: the starting battery RAM, kept until the recording is put in place (none without one).
int keep_starting_sram(kestrin_session *session, const std::string &path, char *message, size_t size) {
  if (std::strcmp(session->sram_sha1, "none") == 0) return 1;
  const size_t length = kestrin_core_sram_size(session->core);
  auto *bytes = static_cast<uint8_t *>(length ? std::malloc(length) : nullptr);
  if (length == 0 || !bytes || kestrin_core_save_sram(session->core, bytes, length) != 0) {
    std::free(bytes);
    return refuse(message, size, "cannot write the starting SRAM to %s", path.c_str());
  }
  session->record_sram = bytes;
  session->record_sram_size = length;
  return 1;
}

// The failure's line; the run ends with status 1. The reason is what the launcher says of a route not written.
void cannot_finish(kestrin_session *session, const char *path, const char *why) {
  kestrin_log("kestrin: cannot finish writing %s: %s\n", path, why);
  session->end_failed = 1;
  kestrin_message_set(session->result->route_failure, sizeof session->result->route_failure, "%s", why);
}
void cannot_finish(kestrin_session *session, const char *path, int error) {
  cannot_finish(session, path, kestrin_file_write_reason(error));
}

// One companion of a recording at its end: the new file, ready to be renamed in (none: the new set has no such
// file), and the earlier file at its name, kept under a second name until the route is in place.
struct companion_file {
  int index = 0;                                  // its suffix in kestrin_session_route_companions
  std::string path;                               // its name beside the route (the new file's target)
  kestrin_file_stream *stream = nullptr;          // the new file, ready; none: the set has none
  bool earlier = false;                           // a file (or a link) was at path
  char kept[kestrin_file_stream_path_size] = "";  // the earlier file's second name; "" none
  int linked = 0;                                 // the earlier file is still at path too
  bool placed = false;                            // the new file is at path, or, without one, the earlier moved away
};

// The new file of a companion made whole on the disk before anything is renamed: 1, or its failure's line (0).
bool ready_companion(kestrin_session *session, kestrin_file_stream *stream) {
  if (kestrin_file_stream_ready(stream)) return true;
  cannot_finish(session, stream->path, stream->error);
  return false;
}

// The starting battery RAM written beside the route under its temporary, whole on the disk: 1, or the line (0).
bool ready_starting_sram(kestrin_session *session, kestrin_file_stream *stream) {
  const std::string path = kestrin_session_route_file(session->options->record, ".sram");
  if (kestrin_file_stream_open(stream, kestrin_session_route_file_ops(), path.c_str(), ".tmp")) {
    kestrin_file_stream_write(stream, session->record_sram, session->record_sram_size);
    if (kestrin_file_stream_ready(stream)) return true;
  }
  cannot_finish(session, path.c_str(), stream->error);
  return false;
}

// Every new file of the recording made whole on the disk, nothing renamed yet: the route, the starting battery RAM
// and the mods' storage, which the route names by their digests (any of them failing fails the end), then the
// fingerprints and the mods' trace, which nothing replayed reads: one of them that fails is left out of the set,
// with its line, and the run fails.
bool ready_recording(kestrin_session *session, kestrin_file_stream *sram) {
  if (kestrin_route_writer_ready(&session->writer) != 0) {
    cannot_finish(session, session->options->record, session->writer.stream.error);
    return false;
  }
  if (session->record_sram && !ready_starting_sram(session, sram)) return false;
  if (session->mods_store.file && !ready_companion(session, &session->mods_store)) return false;
  if (session->fingerprints.file) ready_companion(session, &session->fingerprints);
  // The trace is ended, then made whole with every line on the disk.
  kestrin_mod_session_trace(session->mods, nullptr);
  if (session->mods_trace.file) ready_companion(session, &session->mods_trace);
  return true;
}

// The route's set of names, made once for a settle or an end: the route's own, then each companion's.
kestrin_route_set set_of(const char *route) {
  kestrin_route_set set;
  for (int i = 0; i < kestrin_route_end_files; ++i)
    set.names[i] = kestrin_session_route_file(route, kestrin_session_route_companions[i]);
  return set;
}

// The new files of the recording not yet in place: the route first, then its companions as they are put in place.
std::array<kestrin_file_stream *, 5> new_files(kestrin_session *session, kestrin_file_stream *sram) {
  return {&session->writer.stream, sram, &session->mods_store, &session->fingerprints, &session->mods_trace};
}

// The end fails without a change, every new file of the recording not yet in place kept under its temporary's name
// and said, with what to do: when the route's lock cannot be taken in the wait (another run's end, stopped with it
// held), or a name of the set was taken by what no store replaces (a FIFO moved there, a link swapped in) since the
// recording began. Nothing recorded is thrown away.
void keep_recording(kestrin_session *session, kestrin_file_stream *sram, const char *path, const char *reason) {
  std::string route, companions;
  for (kestrin_file_stream *stream : new_files(session, sram)) {
    if (!stream->ready) continue;
    std::string &names = stream == &session->writer.stream ? route : companions;
    names += (names.empty() ? "" : ", ") + std::string(stream->temporary);
    kestrin_file_stream_keep(stream);
  }
  const bool several = !companions.empty();
  const std::string why = std::string(reason) + "; the recorded route is left as " + route +
                          (several ? " with its companions as " + companions : std::string()) + " (copy " +
                          (several ? "them" : "it") + " away: the next run to " + session->options->record +
                          " removes " + (several ? "them" : "it") + ")";
  cannot_finish(session, path, why.c_str());
}

// The names the new set takes are still what they were when the recording began: nothing or a plain file (the
// store's own check again, before anything changes). False with the failure's line, the new route kept.
bool names_still_files(kestrin_session *session, kestrin_file_stream *sram, const companion_file (&files)[4]) {
  std::vector<const char *> names = {session->writer.stream.path};
  for (const companion_file &file : files) {
    if (file.stream) names.push_back(file.path.c_str());
  }
  for (const char *name : names) {
    struct stat info {};
    if (::lstat(name, &info) != 0 || S_ISREG(info.st_mode)) continue;
    keep_recording(session, sram, name,
                   kestrin_file_write_reason(S_ISDIR(info.st_mode) ? EISDIR : kestrin_file_not_plain));
    return false;
  }
  return true;
}

// Whether a route is at the recording's name (through its links): the files at its companions' names are its.
bool earlier_route_at(const kestrin_session *session) {
  struct stat info {};
  return ::stat(session->options->record, &info) == 0 && S_ISREG(info.st_mode);
}

// The companions of the route in the order they are put in place: those a replay checks first, so that an end
// cut short by a power loss leaves an earlier route whose replay is refused rather than played from another start.
// A file at a companion's name is the earlier set's when the new set replaces it, or when an earlier route is
// there; without one, a file at a name the new set does not write is none of the recording's and stays.
void list_companions(kestrin_session *session, const kestrin_route_set &set, kestrin_file_stream *sram,
                     bool earlier_route, companion_file (&files)[4]) {
  kestrin_file_stream *streams[] = {sram, &session->mods_store, &session->fingerprints, &session->mods_trace};
  const int indexes[] = {1, 3, 2, 4};  // ".sram", ".store", ".session.tsv", ".mod.tsv"
  for (size_t i = 0; i < 4; ++i) {
    companion_file &file = files[i];
    file.index = indexes[i];
    file.stream = streams[i]->ready ? streams[i] : nullptr;
    file.path = file.stream ? file.stream->path : set.names[file.index];
    // A folder or another kind of file at the name is none of the recording's: it stays, and a new file's rename
    // onto it fails.
    struct stat info {};
    file.earlier = (file.stream || earlier_route) && ::lstat(file.path.c_str(), &info) == 0 &&
                   (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
  }
}

// Puts every companion back as it was before the end began, last first: an earlier file from its second name, a
// new one where none was removed. An earlier file that cannot be put back is named where it is kept (false).
bool undo_companions(kestrin_session *session, companion_file (&files)[4]) {
  const kestrin_file_ops *ops = kestrin_session_route_file_ops();
  bool whole = true;
  for (size_t i = 4; i-- > 0;) {
    companion_file &file = files[i];
    if (file.kept[0] != '\0' && file.linked && !file.placed) {
      ops->remove(file.kept);
    } else if (file.kept[0] != '\0') {
      errno = 0;
      if (ops->rename(file.kept, file.path.c_str()) != 0) {
        kestrin_log("kestrin: the earlier %s cannot be put back (%s): it is kept as %s\n", file.path.c_str(),
                    std::strerror(errno != 0 ? errno : EIO), file.kept);
        whole = false;
      }
    } else if (file.placed) {
      ops->remove(file.path.c_str());
    }
  }
  ops->sync_folder(session->options->record);
  return whole;
}

// The earlier file at a companion's name given its second name: linked when a new file is to replace it, moved
// away when the new set has none. 1, or the line (0).
bool set_earlier_aside(kestrin_session *session, kestrin_route_end *end, companion_file &file, bool move) {
  errno = 0;
  if (kestrin_route_end_set_aside(end, file.path.c_str(), move ? 1 : 0, file.kept, sizeof file.kept, &file.linked))
    return true;
  file.kept[0] = '\0';
  cannot_finish(session, file.path.c_str(), errno);
  return false;
}

// The end's record of the set before anything of it changes: the route and each companion, new and earlier. 1, or
// the line (0).
bool record_end(kestrin_session *session, kestrin_route_end *end, bool earlier_route,
                const companion_file (&files)[4]) {
  kestrin_route_end_file set[kestrin_route_end_files] = {};
  set[0] = {session->writer.stream.temporary, session->writer.stream.path, earlier_route ? 1 : 0};
  for (const companion_file &file : files) {
    set[file.index] = {file.stream ? file.stream->temporary : nullptr, file.path.c_str(), file.earlier ? 1 : 0};
  }
  if (kestrin_route_end_record(end, set)) return true;
  cannot_finish(session, session->options->record, errno);
  return false;
}

// A recording's new set put in place, the earlier one kept until the route is (see kestrin_session_stop_recording):
// 1, or the line of the step that failed (0) with every companion as it was; *keep when an earlier one could not be
// put back, its record then kept for the next settle.
bool place_recording(kestrin_session *session, const kestrin_route_set &set, kestrin_file_stream *sram,
                     kestrin_route_end *end, bool *keep) {
  companion_file files[4];
  const bool earlier_route = earlier_route_at(session);
  list_companions(session, set, sram, earlier_route, files);
  if (!names_still_files(session, sram, files) || !record_end(session, end, earlier_route, files)) return false;
  bool done = true;
  for (companion_file &file : files) {
    if (done && file.stream && file.earlier) done = set_earlier_aside(session, end, file, false);
  }
  // The second names last through a power loss from here on, and so does the record naming them.
  if (done) kestrin_session_route_file_ops()->sync_folder(session->options->record);
  for (companion_file &file : files) {
    if (!done) break;
    if (file.stream) {
      done = file.placed = kestrin_file_stream_place(file.stream) != 0;
      if (!done && file.stream->ready)
        keep_recording(session, sram, file.path.c_str(), kestrin_file_write_reason(file.stream->error));
      else if (!done) cannot_finish(session, file.path.c_str(), file.stream->error);
    } else if (file.earlier) {
      done = file.placed = set_earlier_aside(session, end, file, true);
    }
  }
  kestrin_file_stream *route = &session->writer.stream;
  if (done && !kestrin_file_stream_place(route)) {
    if (route->ready)
      keep_recording(session, sram, session->options->record, kestrin_file_write_reason(route->error));
    else cannot_finish(session, session->options->record, route->error);
    done = false;
  }
  if (!done) {
    *keep = !undo_companions(session, files);
    return false;
  }
  // The new route is in place: the earlier companions go. One that cannot be removed is left to the next settle.
  for (const companion_file &file : files) {
    if (file.kept[0] != '\0') kestrin_session_route_file_ops()->remove(file.kept);
  }
  return true;
}

// The recording's set put in place while its end holds the route's lock, an end that another run stopped midway
// settled first: 1, or 0 with the line (nothing changed when the lock or the settle fails: the recorded files are
// kept beside the route, said).
bool end_recording(kestrin_session *session, kestrin_file_stream *sram) {
  char why[kestrin_session_message_size];
  const kestrin_route_set set = set_of(session->options->record);
  std::vector<std::string> own;
  for (const kestrin_file_stream *stream : new_files(session, sram)) {
    if (stream->ready) own.emplace_back(stream->temporary);
  }
  kestrin_route_end *end = kestrin_route_end_begin(kestrin_session_route_file_ops(), set, own, why, sizeof why);
  if (end == nullptr) {
    keep_recording(session, sram, session->options->record, why);
    return false;
  }
  bool keep = false;
  const bool placed = place_recording(session, set, sram, end, &keep);
  kestrin_route_end_finish(end, keep ? 1 : 0);
  return placed;
}

// A recording that ends before its first frame (a signal during the start, a state load at once) has nothing to
// write: the route named is left as it is, and the log says so as it says every other end.
void say_nothing_recorded(const kestrin_session *session, const char *reason) {
  const char *route = session->options->record;
  if (earlier_route_at(session))
    kestrin_log("kestrin: route recording %s, no frame played: nothing was recorded; the earlier route at %s stays\n",
                reason, route);
  else
    kestrin_log("kestrin: route recording %s, no frame played: nothing was recorded; no route was written to %s\n",
                reason, route);
}

// The mods' companions of a recording that is dropped (or what of them is not in place): their partial files
// removed, the trace ended.
void abandon_mods_companions(kestrin_session *session) {
  kestrin_mod_session_trace(session->mods, nullptr);
  kestrin_file_stream_abandon(&session->mods_store);
  kestrin_file_stream_abandon(&session->mods_trace);
}

// A mods' companion that cannot be written refuses the recording: every companion's partial file removed.
int refuse_mods_companion(kestrin_session *session, const kestrin_file_stream *stream, const std::string &path,
                          char *message, size_t size) {
  const int error = stream->error != 0 ? stream->error : errno != 0 ? errno : EIO;  // before the clean-up
  abandon_mods_companions(session);
  return refuse(message, size, "cannot write %s: %s", path.c_str(), kestrin_file_write_reason(error));
}

// Record steps 3 and 5 with mods: their storage as it is now beside the route, with its digest, and their
// trace opened.
int start_mods_companions(kestrin_session *session, char *store_sha1, char *message, size_t size) {
  std::snprintf(store_sha1, kestrin_mod_session_sha1_size, "%s", "");
  if (!session->mods) return 1;
  const std::string store = kestrin_session_route_file(session->options->record, ".store");
  const std::string trace = kestrin_session_route_file(session->options->record, ".mod.tsv");
  const kestrin_file_ops *ops = kestrin_session_route_file_ops();
  errno = 0;
  if (!kestrin_file_stream_open(&session->mods_store, ops, store.c_str(), ".partial") ||
      !kestrin_mod_session_storage_copy(session->mods, &session->mods_store, store_sha1))
    return refuse_mods_companion(session, &session->mods_store, store, message, size);
  if (!kestrin_file_stream_open(&session->mods_trace, ops, trace.c_str(), ".partial"))
    return refuse_mods_companion(session, &session->mods_trace, trace, message, size);
  kestrin_mod_session_trace(session->mods, session->mods_trace.file);
  return 1;
}

// Record step 1: the played route may be extended only when its replay carries everything it holds.
int check_extension(const kestrin_session *session, const kestrin_session_options *options, char *message,
                    size_t size) {
  if (!options->play) return 1;
  if (kestrin_file_same(options->play, options->record)) {
    return refuse(message, size, "--play and --record name the same route");
  }
  const kestrin_route *route = &session->route;
  if (route->action_count) {
    return refuse(message, size,
                  "%s has inventory exchanges, which an extension would not carry: it cannot be extended",
                  options->play);
  }
  if (kestrin_route_scene_walks_taken(route)) {
    return refuse(message, size,
                  "%s was written before scene walks were left to the game (format %u): it cannot be extended",
                  options->play, route->format);
  }
  return 1;
}

// The recording replaces the file it names and its companions: none of them may be one of the game's own files.
int check_record_paths(const kestrin_session *session, const kestrin_session_options *options, char *message,
                       size_t size) {
  for (const char *suffix : kestrin_session_route_companions) {
    const std::string written = kestrin_session_route_file(options->record, suffix);
    const std::string own = kestrin_session_own_file(options, session->settings, written.c_str(), kestrin_own_record);
    if (!own.empty())
      return refuse(message, size, "--record names a file of this game or of its settings (%s)", own.c_str());
  }
  // What the recording puts in place at its end must be a file that can be made there, known before anything
  // plays; the fingerprints, which the recording can go without, are judged when they are opened.
  struct placed {
    const char *suffix;
    bool with_mods_only;
  };
  for (const placed &file :
       {placed{"", false}, placed{".sram", false}, placed{".store", true}, placed{".mod.tsv", true}}) {
    if (file.with_mods_only && !session->mods) continue;
    const std::string written = kestrin_session_route_file(options->record, file.suffix);
    if (const int error = kestrin_file_target_error(written.c_str(), ".partial"); error != 0)
      return refuse(message, size, "cannot write %s: %s", written.c_str(), kestrin_file_write_reason(error));
  }
  return 1;
}

}  // namespace

std::string kestrin_session_route_file(const char *route, const char *suffix) {
  char path[kestrin_file_stream_path_size];
  if (kestrin_file_name_beside(route, suffix, path, sizeof path) == 0) return path;
  return std::string(route) + suffix;
}

int32_t kestrin_session_route_core(const char *play, int32_t kind) {
  kestrin_route route{};
  if (kestrin_route_read(play, &route, nullptr, 0) != 0) return kind;
  const int32_t recorded = kestrin_route_core_mgba(&route) ? kestrin_core_kind_mgba : kestrin_core_kind_sameboy;
  kestrin_route_free(&route);
  if (recorded != kind) {
    kestrin_log("kestrin: the route was recorded on %s: it replays on it\n",
                recorded == kestrin_core_kind_mgba ? "mGBA" : "SameBoy");
  }
  return recorded;
}

int kestrin_session_settle_routes(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  const kestrin_file_ops *ops = kestrin_session_route_file_ops();
  char unsettled[kestrin_session_message_size];
  // A replay goes on: its check judges the set that stays, and the lines said why it stays.
  if (options->play) kestrin_route_end_settle(ops, set_of(options->play), unsettled, sizeof unsettled);
  if (options->record && !kestrin_route_end_settle(ops, set_of(options->record), unsettled, sizeof unsettled))
    return kestrin_session_refuse_path(session, "cannot write ", options->record, ": %s", unsettled);
  return 0;
}

int kestrin_session_replay_route(kestrin_session *session, const kestrin_session_options *options, char *message,
                                 size_t size) {
  kestrin_route *route = &session->route;
  char reader[1024];
  if (kestrin_route_read(options->play, route, reader, sizeof reader) != 0) {
    return refuse(message, size, "%s", reader);
  }
  if (!check_digests(session, route, message, size) || !check_mods(session, options, message, size)) return 0;
  session->replaying = 1;
  match_joypad_bouncing(session);
  if (!check_continuous(session, message, size)) return 0;
  match_continuous(session);
  match_view(session);
  if (!match_swim_hold(session, message, size) || !match_text_speed(session, message, size)) {
    return 0;
  }
  match_text_layout(session);
  return match_cheats(session, message, size) && match_language(session, options->language, message, size);
}

void kestrin_session_say_replay(const kestrin_session *session) {
  if (!session->replaying) return;
  kestrin_log("kestrin: replaying %zu input change%s from %s; the session's save file is not touched\n",
              session->route.key_count, kestrin_message_plural(session->route.key_count), session->options->play);
}

int kestrin_session_route_hotkeys(const kestrin_session *session) {
  const kestrin_route *route = &session->route;
  return session->replaying && (route->action_count || kestrin_route_sets(route, kestrin_route_setting_item_hotkeys));
}

int kestrin_session_record_route(kestrin_session *session, const kestrin_session_options *options, char *message,
                                 size_t size) {
  if (!check_extension(session, options, message, size) || !check_record_paths(session, options, message, size)) {
    return 0;
  }
  if (!keep_starting_sram(session, kestrin_session_route_file(options->record, ".sram"), message, size)) return 0;
  char store_sha1[41];
  if (!start_mods_companions(session, store_sha1, message, size)) return 0;
  kestrin_route header{};
  fill_header(session, options, store_sha1, &header);
  const kestrin_route *played = options->play ? &session->route : nullptr;
  const bool sixteen = options->pause != nullptr || (played && (played->cheat_count || played->setting_count)) ||
                       kestrin_route_has_option(&header, "continuous-transitions") || session->hotkeys_mode != 0;
  if (kestrin_route_writer_open_with(&session->writer, kestrin_session_route_file_ops(), options->record, &header,
                                     sixteen ? 16 : 0) != 0) {
    abandon_mods_companions(session);
    return refuse(message, size, "cannot write %s: %s", options->record,
                  kestrin_file_write_reason(session->writer.stream.error));
  }
  session->recording = 1;
  return 1;
}

int kestrin_session_input_source(void *user, uint32_t frame, uint8_t *joypad) {
  auto *session = static_cast<kestrin_session *>(user);
  if (!session->replaying) return 0;
  uint32_t mask = 0;
  if (kestrin_route_mask_at(&session->route, frame, &mask)) {
    *joypad = kestrin_hotkeys_session_filter(session->hotkeys, frame, static_cast<uint8_t>(mask));
    return 1;
  }
  route_finished(session, frame);
  return 0;
}

uint32_t kestrin_session_route_frame_limit(const kestrin_session *session) {
  if (!ends_with_route(session)) return 0;
  const kestrin_route *route = &session->route;
  if (route->key_count == 0) return 1;
  return std::min(kestrin_route_last_frame(route), UINT32_MAX - 1) + 1;
}

void kestrin_session_route_ran_out(kestrin_session *session, uint32_t frames) {
  const uint32_t limit = kestrin_session_route_frame_limit(session);
  if (limit != 0 && frames == limit) route_finished(session, frames);
}

void kestrin_session_input_sink(void *user, uint32_t frame, uint32_t joypad) {
  auto *session = static_cast<kestrin_session *>(user);
  if (!session->recording) return;
  kestrin_route_writer_record(&session->writer, frame, joypad);
  kestrin_route_writer_flush(&session->writer);  // a failure is kept and reported at the end
  kestrin_file_stream_flush(&session->fingerprints);
  session->recorded_frames++;
  if (kestrin_route_writer_full(&session->writer)) {
    // A route longer than the reader takes would never replay: the recording ends with what it holds.
    char reason[160];
    std::snprintf(reason, sizeof reason, "stopped at frame %u: a route holds at most %zu changes of one kind", frame,
                  kestrin_route_list_max);
    kestrin_session_stop_recording(session, reason);
  }
}

void kestrin_session_replay_changes(kestrin_session *session, uint32_t frame) {
  if (!session->replaying) return;
  const kestrin_route *route = &session->route;
  size_t first = 0;
  const size_t cheats = kestrin_route_cheats_at(route, frame, &first);
  for (size_t i = first; i < first + cheats; ++i) {
    uint32_t bit = 0;
    kestrin_cheats_parse(route->cheats[i].name, "", &bit);
    const uint32_t bits = route->cheats[i].on ? session->cheats | bit : session->cheats & ~bit;
    if (bits != session->cheats) kestrin_session_change_cheats(session, frame, bits);
  }
  const size_t settings = kestrin_route_settings_at(route, frame, &first);
  for (size_t i = first; i < first + settings; ++i) {
    const kestrin_route_setting &change = route->settings[i];
    switch (change.setting) {
      case kestrin_route_setting_swim_hold:
        if (change.value != session->swim_hold) kestrin_session_change_swim_hold(session, frame, change.value);
        break;
      case kestrin_route_setting_text_speed:
        if (change.value != session->text_instant) kestrin_session_change_text_speed(session, frame, change.value);
        break;
      case kestrin_route_setting_item_hotkeys:
        if (session->hotkeys) kestrin_hotkeys_session_set_mode(session->hotkeys, change.value);
        session->hotkeys_mode = change.value;
        kestrin_session_record_setting(session, frame, change.setting, change.value);
        break;
      case kestrin_route_setting_window:
        kestrin_session_apply_window(session, static_cast<int32_t>(change.value));
        kestrin_session_record_setting(session, frame, change.setting, change.value);
        break;
      default:
        break;
    }
  }
}

void kestrin_session_replay_stopped_by(kestrin_session *session, uint32_t frame, const char *change) {
  if (!session->replaying) return;
  kestrin_log("kestrin: route replay stopped by %s at frame %u%s\n", change, frame, who_plays_on(session));
  kestrin_session_replay_over(session);
}

void kestrin_session_replay_over(kestrin_session *session) {
  session->replaying = 0;
  kestrin_guest_set_scene_walks_taken(session->guest, 0);
  if (!kestrin_hotkeys_session_replaying(session->hotkeys)) return;
  kestrin_hotkeys_session_route_over(session->hotkeys, stderr);
  session->hotkeys_mode = kestrin_hotkeys_session_mode(session->hotkeys);
}

void kestrin_session_stop_recording(kestrin_session *session, const char *reason) {
  if (!session->recording) return;
  session->recording = 0;
  kestrin_hotkeys_session_record(session->hotkeys, nullptr);
  kestrin_file_stream sram{};
  if (session->recorded_frames == 0 && session->host_ran) say_nothing_recorded(session, reason);
  if (session->recorded_frames != 0 && ready_recording(session, &sram) && end_recording(session, &sram)) {
    kestrin_log("kestrin: route recording %s, written to %s\n", reason, session->options->record);
    session->route_written = 1;
    session->result->route_failure[0] = '\0';
  }
  kestrin_file_stream_abandon(&sram);
  abandon_mods_companions(session);
  kestrin_route_writer_abandon(&session->writer);
  kestrin_file_stream_abandon(&session->fingerprints);
  std::free(session->record_sram);
  session->record_sram = nullptr;
}

const kestrin_file_ops *kestrin_session_route_file_ops() {
#if KESTRIN_TEST_SEAMS
  if (seam_ops) return seam_ops;
#endif
  return &kestrin_file_ops_system;
}

void kestrin_session_record_cheats(kestrin_session *session, uint32_t frame, uint32_t before, uint32_t after) {
  if (!session->recording) return;
  for (uint32_t index = 0; index < kestrin_cheat_count; ++index) {
    const uint32_t bit = 1u << index;
    if ((before ^ after) & bit) {
      kestrin_route_writer_cheat(&session->writer, frame, kestrin_cheat_name(index), (after & bit) ? 1 : 0);
    }
  }
}

void kestrin_session_record_setting(kestrin_session *session, uint32_t frame, uint32_t setting, uint32_t value) {
  if (session->recording) kestrin_route_writer_set(&session->writer, frame, setting, value);
}

#if KESTRIN_TEST_SEAMS
void kestrin_session_seam_route_file_ops(const kestrin_file_ops *ops) { seam_ops = ops; }
#endif
