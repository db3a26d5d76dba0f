// The session: one game played from its start to its end. kestrin_session_run reads the ROM, creates the
// core, loads the battery save, checks the options against the game's profile, attaches the guest and the
// aids that need it, runs the host frame loop against a backend with the session's callbacks, then writes
// the end-of-run report and frees everything it made. A session lives inside one call of kestrin_session_run;
// the options and the settings are borrowed and outlive it. Main thread only.
//
// Everything the session prints goes to the standard error stream, one line a fact, each "kestrin: ...".
// A failure of the start writes "kestrin: " and its sentence, leaves the sentence in the result and ends the
// session through kestrin_session_finish. Options that need a part this build does not hold fail the start
// with a sentence that names the option.
//
// Started from the launcher in its window with its pause menu, the pause is available (session_pause.h): the
// menu's mirrors are set at the start, its reminder and notices are drawn over the game, and its window choices
// resize the game's window.
//
// With mods the houses are composed into the image before the core starts, their storage is read from the
// ".store" beside the battery save (a replay: beside the route, never written) and written when it changes,
// they hold the game's keys while a conversation runs and their overlay lies over whatever picture is shown.
#pragma once

#include "core/backend.h"
#include "core/host.h"
#include "game/rom.h"
#include "game/whole_file.h"
#include "session/route.h"
#include "session/session_options.h"
#include "session/session_state.h"
#include "view/view_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct kestrin_settings;
struct kestrin_compat;
struct kestrin_core;
struct kestrin_guest;
struct kestrin_diagnostics;
struct kestrin_frame_check;
struct kestrin_room_transition_counters;
struct kestrin_pause;
struct kestrin_session_menu;
struct kestrin_hotkeys_session;
struct kestrin_enhanced_view;
struct kestrin_room_transition;
struct kestrin_state_writer;
struct kestrin_language_session;
struct kestrin_mod_session;
struct kestrin_save_hold;

inline constexpr size_t kestrin_session_identity_size = 1101;  // the options identity, at most 1100 bytes
inline constexpr size_t kestrin_session_text_box_state_size = 4873;

inline constexpr size_t kestrin_session_message_size = 256;
inline constexpr size_t kestrin_session_path_size = 4096;

// What the starter gets back; zeroed by kestrin_session_run first.
struct kestrin_session_result {
  uint32_t window_closed;                      // the player closed the game's window (SDL backend only)
  char message[kestrin_session_message_size];  // the failure's sentence; "" on success
  uint32_t started;                            // the start held: the game ran (a refused start leaves it 0)
  uint32_t route_written;
  uint32_t route_ended_at_load;  // the route was written when a savestate load ended the recording
  char route_failure[kestrin_session_message_size];  // why a recording's route was not written at its end; "" none
  uint32_t item_hotkeys_dropped;
  uint32_t enhanced;  // the game played in the Enhanced view
  uint32_t frames;    // frames run
  uint32_t late;      // late frames (kestrin_session_late_frames)
  char note[256];     // the language session's note
  uint32_t silent;    // the game was to be heard but no sound device opened: it played without sound
  uint32_t restart;   // the pause menu asked to start the game again
  char restart_notice[192];
  uint8_t display_before_restart[32];
  uint32_t load_pending;
};

// A change of who paces the frames the pause made: the display (vsync on) or the host, from that frame on.
struct kestrin_session_pacing_change {
  uint32_t frame;
  uint32_t display;
};
inline constexpr uint32_t kestrin_session_pacing_changes = 16;  // listed in the end's line; later ones counted

// A change asked between frames (by the pause menu): applied at the next frame_begin when `pending` is set
// and the value differs from the live one.
struct kestrin_session_pending {
  uint32_t pending;
  uint32_t value;
};

// One running game. Allocated zeroed by kestrin_session_run and freed by it; the host loop sees it only as
// its callbacks' user data. Fields of parts that were never made stay zero.
struct kestrin_session {
  const kestrin_session_options *options;  // borrowed
  kestrin_settings *settings;              // borrowed
  kestrin_session_result *result;

  uint8_t *rom;  // owned until the start no longer needs it
  size_t rom_size;
  kestrin_rom_identity identity;
  const kestrin_compat *profile;  // none for an image accepted by its header

  kestrin_core *core;
  kestrin_guest *guest;
  kestrin_diagnostics *diagnostics;
  kestrin_hotkeys_session *hotkeys;      // the item hotkeys, or none
  kestrin_frame_check *frame_check;      // with --native-renderer: its picture is shown; it clears the journal
  kestrin_enhanced_view *view;           // with Enhanced: the frame source; the session clears the journal
  kestrin_room_transition *transitions;  // continuous transitions: they hold on to the ROM image
  kestrin_language_session *language;    // a language or the compact text's layout composed into the image
  kestrin_mod_session *mods;             // with --mods: the mods, their houses, storage and overlay

  char save_path[kestrin_session_path_size];
  kestrin_save_hold *save_hold;  // the save held while the run may store into it (none for a replay)
  char state_path[kestrin_session_path_size];
  char sram_path[kestrin_session_path_size];          // the file the battery RAM is read from (a replay: the route's)
  char sram_sha1[41];                                 // "none" until a battery save was read
  char store_path[kestrin_session_path_size];         // the mods' storage read at the start ("" without mods)
  const char *game;                                   // "ages", "seasons" or "unknown"
  char identity_text[kestrin_session_identity_size];  // the options identity a savestate carries

  // Live choices.
  uint32_t colour_correction;
  const char *vsync;  // "auto", "on" or "off"
  uint32_t swim_hold;
  uint32_t cheats;        // cheat bits in force
  uint32_t cheats_ever;   // every bit that was on at some time
  uint32_t text_instant;  // the text speed is instant
  uint32_t compact_text;
  uint32_t wide_text_box;
  uint32_t refresh_hz;
  uint32_t display_paces;
  uint32_t windowed;  // the SDL backend runs (else the windowless one)
  uint32_t under_launcher;
  uint32_t enhanced;    // the game plays in the Enhanced view
  uint32_t continuous;  // continuous room transitions run
  uint32_t continuous_swim, continuous_diagonal, continuous_steps, continuous_line;
  uint32_t far;           // a view drawn back (medium or far)
  uint32_t view_index;    // 0 near, 1 medium, 2 far
  uint32_t ghosts_index;  // 0 auto, 1 or 2
  uint32_t large_menus;   // the game's menus at their own largest scale: the host crops the framed screen
  uint32_t hotkeys_mode;  // the item hotkeys: 0 off, 1 use, 2 equip

  // Changes the pause may ask for, applied at the next frame_begin.
  kestrin_session_pending pending_cheats;
  kestrin_session_pending pending_swim_hold;
  kestrin_session_pending pending_text_speed;  // value 1: instant
  kestrin_session_pending pending_hotkeys;
  int32_t window_to_record;  // a window choice made in the pause, recorded at the next frame_begin; -1 none

  // The pause menu's mirrors of what it may change, set at the start (-1: the game does not offer it).
  uint32_t cheats_may_change;          // the profile has cheats (only with the launcher's pause menu)
  int32_t swim_hold_mirror;            // the settings' swim_hold, 0 or 1
  int32_t text_speed_mirror;           // the settings' text_speed: 0 classic, 1 instant
  int32_t hotkeys_game;                // whose item_hotkeys setting the pause follows: 0 Ages, 1 Seasons
  int32_t hotkeys_mirror;              // that game's item_hotkeys setting: 0 off, 1 use, 2 equip
  int32_t window_choice;               // 0 fullscreen, 2 to 4 a scale (the settings' window_scale)
  int32_t vsync_choice;                // the settings' vsync: 0 auto, 1 on, 2 off
  uint32_t colour_correction_setting;  // colour correction's copy for the settings comparison
  uint32_t display_pacing_changed;     // the pause changed who paces the frames; reported once after it
  uint32_t reminder_frames;            // frames in a row ready for the pause menu's reminder
  kestrin_guest *reader;               // a passive guest reader serving the reminder (none with a guest)

  // Routes (session_route.h): the replayed route and the recording.
  kestrin_route route;  // read for a replay, freed at the end
  uint32_t replaying;
  kestrin_route_writer writer;
  uint32_t recording;
  uint32_t route_written;
  uint32_t recorded_frames;          // frames whose buttons went into the recording
  uint8_t *record_sram;              // the battery RAM the recording started from (malloc'd), put beside it at its end
  size_t record_sram_size;           // 0 when it started without one
  kestrin_file_stream fingerprints;  // the record path followed by ".session.tsv", written as a partial file
  kestrin_file_stream mods_store;    // with mods: the record path followed by ".store", written as a partial file
  kestrin_file_stream mods_trace;    // and ".mod.tsv", the mods' trace written into it as the game runs
  // What the replayed route changes later: the cheat bits it turns on or off, the swim's hold, the text speed.
  uint32_t route_cheats;
  uint32_t route_swim_hold;
  uint32_t route_text_speed;
  int32_t route_subpixel;  // the replayed route's sub-pixel camera, held for the run: 1 smooth, 0 pixel, -1 none

  kestrin_backend backend;
  uint32_t backend_started;
  kestrin_sdl_config sdl;  // the copy the backend was built from

  kestrin_pause *pause;  // the launcher's pause menu: set when the launcher started the game with its operations
  const kestrin_session_menu *menu;  // the launcher's operations (session_pause.h); none: no pause, no fitting

  // Savestates. The text box's block buffer lives as long as the session.
  uint8_t text_box_state[kestrin_session_text_box_state_size];
  uint32_t load_at_first_frame;  // a restart's savestate waits for the first frame_begin
  uint32_t loading_first_frame;  // that load runs now: it offers no restart
  uint32_t restart_asked;
  char restart_notice[192];
  kestrin_state_display display_before_restart;  // the settings' choices the restart replaced
  uint8_t view_block[1024];                      // the view's block of the savestate being written
  kestrin_enhanced_far_facts far_facts;          // kept at the view's start for the player's refusal sentence

  uint32_t host_ran;
  uint32_t measured;         // the host loop timed its frames
  uint32_t host_paced_from;  // the frame from which the host took over the pacing; 0 never
  uint32_t frames_ended;     // frames the host loop has finished: the frame a change of the pause starts at
  kestrin_session_pacing_change pacing_changes[kestrin_session_pacing_changes];  // from display_paces at frame 0
  uint32_t pacing_change_count;                                                  // all made, listed or not

  uint32_t subpixel_follows;    // with a window the sub-pixel camera follows the setting at the display's scale
  uint32_t subpixel_announced;  // the camera line was written

  uint32_t end_failed;                 // something the end had to write was not written (the screenshot, the recording)
  int save_store_error;                // the system's number of the last battery store when it failed; 0 stored
  uint32_t made_mods_save;             // this start made the mods' save (removed again when the start is refused)
  int32_t mods_store_failed;           // the mods' storage's last write failed, as the player was last told
  kestrin_state_writer *state_writer;  // writes F5's savestates off the frame; started at the first F5
};

// Runs one game to its end. 0 when the host loop ended in order and the end wrote what it had to (the
// screenshot, the recording), 1 on any failure with the sentence in the result's message or its own line. `settings` is
// read and, for the F2 key, changed and stored.
int kestrin_session_run(const kestrin_session_options *options, kestrin_settings *settings,
                        kestrin_session_result *result);

// A refusal of the start: the sentence into the result's message and onto the standard error stream as
// "kestrin: SENTENCE"; answers -1.
[[gnu::format(printf, 2, 3)]] int kestrin_session_refuse(kestrin_session *session, const char *format, ...);
// The same for a sentence naming a path (kestrin_message_path): `before`, the path, then `after` formatted; a long
// path gives up its middle so that the reason after it is kept.
[[gnu::format(printf, 4, 5)]] int kestrin_session_refuse_path(kestrin_session *session, const char *before,
                                                              const char *path, const char *after, ...);
// A launcher game has no terminal: what its log says of a file not kept is also said in a toast over the game
// (the pause menu's notice). A game from the command line has the log line alone: nothing is done.
[[gnu::format(printf, 2, 3)]] void kestrin_session_tell(kestrin_session *session, const char *format, ...);
// The same for a sentence naming a path, fitted as kestrin_message_path fits it: the path gives up its middle
// before anything after it is cut.
[[gnu::format(printf, 4, 5)]] void kestrin_session_tell_path(kestrin_session *session, const char *before,
                                                             const char *path, const char *after, ...);
// The game's profile name for the session's lines, or "this image" without a profile.
const char *kestrin_session_game_name(const kestrin_session *session);
// The first field a feature (kestrin_feature) needs that the game's tables lack; none when it can run. The
// continuous transitions are drawn in the Enhanced world and need its fields too.
const char *kestrin_session_absent_field(const kestrin_session *session, uint32_t feature);
// The start line of a feature asked for that cannot run: "kestrin: GAME: FEATURE cannot run: FIELD is not in
// the tables".
void kestrin_session_cannot_run(const kestrin_session *session, uint32_t feature, const char *field);

// The end of a session at any stage of its start: screenshot, the rest of the report, every part stopped
// in order and freed. The session record itself stays for the caller to free.
void kestrin_session_finish(kestrin_session *session, const kestrin_session_options *options);
// The frame report right after the host loop.
void kestrin_session_report_frames(const kestrin_session *session, const kestrin_host_stats *stats);
// The continuous transitions' line of the report, from their counters; nothing for a null record or file.
void kestrin_session_report_transitions(const kestrin_room_transition_counters *stats, FILE *file);
// The late frames of a run: the larger of the late frames and the frames over budget.
uint32_t kestrin_session_late_frames(const kestrin_host_stats *stats);
// Writes a 0xAARRGGBB picture of any size, its rows `pitch` pixels apart, as a binary PPM (P6) through the
// whole-file steps of ops: a temporary beside the path, renamed over it once every byte is written. 1 written;
// 0 with an old file at the path untouched, no temporary left and errno the system's reason. Prints nothing.
int kestrin_session_write_ppm(const kestrin_file_ops *ops, const char *path, const uint32_t *pixels, uint32_t width,
                              uint32_t height, uint32_t pitch);
// After the picture an option names was written: "OPTION PATH: written as a PPM picture, whatever its name says"
// when its name does not end in ".ppm" (in any case); nothing for a name that says it.
void kestrin_session_say_picture(const char *option, const char *path);

// The host loop's callbacks (the session as user data). A failed battery store says once, until a store succeeds
// again, which file could not be written and the system's reason (a launcher game also in a toast, and another
// when a store succeeds again); the game goes on and the old save stays whole.
int kestrin_session_store_save(void *session, const uint8_t *bytes, size_t length);
// F5, F7 and the other keys' commands; a launcher game toasts why F5 or F7 did nothing.
void kestrin_session_on_command(void *session, uint32_t code);
void kestrin_session_frame_begin(void *session, uint32_t frame);
void kestrin_session_frame_end(void *session, uint32_t frame);

// Live changes, applied between frames: each writes its line and leaves the game as it was when it cannot
// be armed.
void kestrin_session_change_cheats(kestrin_session *session, uint32_t frame, uint32_t bits);
void kestrin_session_change_swim_hold(kestrin_session *session, uint32_t frame, uint32_t on);
void kestrin_session_change_text_speed(kestrin_session *session, uint32_t frame, uint32_t instant);
// Asks the item hotkeys for a mode (started when none run), and reports a mode change they settled.
void kestrin_session_change_hotkeys(kestrin_session *session, uint32_t frame, uint32_t mode);
void kestrin_session_hotkeys_settled(kestrin_session *session, uint32_t frame, int result);
// Points the backend config's item-hotkey key, pad and bind names at the settings' texts (on), or clears them.
void kestrin_session_hotkey_keys(kestrin_session *session, int on);
// The host loop's input filter: the player's buttons through the item hotkeys.
uint32_t kestrin_session_input_filter(void *session, uint32_t frame, uint32_t joypad);
// Attaches the guest when none is attached (and sets its frame); 1 when a guest is there, 0 when it cannot.
int kestrin_session_ensure_guest(kestrin_session *session, uint32_t frame);
// The picture the game's window shows at a whole scale: the view's size, else the core's 160x144.
void kestrin_session_window_surface(const kestrin_session *session, uint32_t *width, uint32_t *height);
// Puts the game's window at a window choice (0 fullscreen, 2 to 4 a scale), the scale lowered to what the display
// holds, and writes its line. Nothing when the session offers no window choice or runs without a window.
void kestrin_session_apply_window(kestrin_session *session, int32_t choice);

#if KESTRIN_TEST_SEAMS
// Test builds only. The session runs on this backend table in place of its own (null: its own again); the
// session neither initialises nor releases it.
void kestrin_session_seam_backend(const kestrin_backend *backend);
// The start fails at this step (its number in the start's order; 0: none) with "injected failure at step N".
void kestrin_session_seam_fail_at(int step);
// Called first in every frame_begin with the session and the frame (null: none).
void kestrin_session_seam_frame(void (*function)(void *user, kestrin_session *session, uint32_t frame), void *user);
// The battery save is stored through these file operations (null: the system's again).
void kestrin_session_seam_save_file_ops(const kestrin_file_ops *ops);
#endif
