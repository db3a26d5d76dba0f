// Session savestates: one savestate file beside the battery save, written by F5 and read by F7 (and the pause
// menu). A savestate is the container of game/state.h filled with the core's state and the session's parts;
// it loads only into a session that plays the same game and ROM with the same choices that change how the
// game runs or is drawn. A savestate loads whole or not at all: before the core is touched every check runs, in
// this order so that a refusal names the real cause: the container whole (a file cut inside a field is damaged),
// the game and the ROM, the mods and options but for Display's items, the mods' part whole (a damaged one refuses
// the savestate as damaged), each other block by its owner's check, then Display's choices (core, continuous
// transitions, text layout, the view's surface) and the container's own comparisons. A load that Display's
// choices stop before it reaches the running core has its core state loaded by a core of its kind made for the
// check (on the image a restart would run), so that a core state that would be refused is refused as damaged on
// every road (F7, the pause menu's Load, a restart's first frame), never sent to a restart. A refused load leaves
// the game as it was; the player gets a sentence ("Refused: " and the reason, at most the caller's buffer) and the
// log a longer one. A damaged block other than the mods' part takes its fallback once the game is loaded, with
// its line (the camera restarts, a transition is left to the game's scroll, the text waits for the game's next
// line), and is never read as a choice of the player's: no Display choice is asked for because of it.
//
// When the only obstacle is a choice of the launcher's Display page and the load comes from the pause menu of
// a launcher-started game, the Display choices the savestate needs are found, written into the settings and
// the session ends with a restart request; the restarted game loads the savestate at its first frame and puts
// the choices back when that load is refused after all.
//
// Identity texts: the session's identity is "continuous-transitions", the mods' identity and the language's
// identity, joined by ","; the language's identity ends in the text layout's word ("text-compact@DIGEST",
// "text-compact-192x2@DIGEST" or "text-classic-192x2@DIGEST"); the classic text in the game's box has none.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>

struct kestrin_session;
struct kestrin_settings;
struct kestrin_file_ops;

// The Display choices a savestate may need, in this order: profile (0 Faithful, 1 Enhanced), core (0 SameBoy,
// 1 mGBA; -1 unset, as the settings hold it), continuous transitions (0/1), text (0 classic, 1 compact), text
// box (0 standard, 1 wide), view (0 near, 1 medium, 2 far), far size (0 fitted, 1 fixed), screen margin (0 off,
// 1 auto, 2 small, 3 large).
struct kestrin_state_display {
  int32_t profile;
  int32_t core;
  int32_t transitions;
  int32_t text;
  int32_t text_box;
  int32_t view;
  int32_t far_size;
  int32_t screen_margin;
};
static_assert(sizeof(kestrin_state_display) == 32);

// What a session would play, or what a savestate needs: core (0 SameBoy, 1 mGBA), Enhanced, continuous
// transitions, compact text, wide box, and the view's size in pixels (0 when not Enhanced, or when a savestate
// records none). A savestate's needs leave `enhanced` 0.
struct kestrin_state_play {
  uint32_t core;
  uint32_t enhanced;
  uint32_t transitions;
  uint32_t compact;
  uint32_t wide;
  uint32_t width;
  uint32_t height;
};

// What settings would play in this session (the launcher's options template settled with these settings).
using kestrin_state_play_fn = void (*)(const kestrin_session *session, const kestrin_settings *settings,
                                       kestrin_state_play *play);

// The savestate writer: one thread that puts the containers F5 builds on the disk through the durable writer
// (the old file survives any failure), so that the frame never waits for the disk. A container handed while
// another still waits replaces it; each write's outcome ("kestrin: state saved to PATH", or "kestrin: cannot
// write PATH: REASON") is kept when it completes, and reported by the session's thread at its next frame (so that
// it never cuts another line, and the player is told there). Handing, asking, reporting and stopping are for one
// thread (the session's).
struct kestrin_state_writer;
// The writer for the savestate at path; none when it cannot start (memory, a thread).
kestrin_state_writer *kestrin_state_writer_start(const kestrin_file_ops *ops, const char *path);
// Hands a container (malloc'd): 1 and the writer owns it from then on, or 0 (memory) and it stays the caller's.
int kestrin_state_writer_hand(kestrin_state_writer *writer, uint8_t *bytes, size_t length);
// The newest container handed that is not known to be on the disk yet, copied into a new buffer (malloc'd,
// with one zero byte after it): 1, or 0 with none when nothing is pending (or memory runs out).
int kestrin_state_writer_newest(kestrin_state_writer *writer, uint8_t **bytes, size_t *length);
// Waits until nothing is pending: 1 when the last write completed reached the disk (or none was made), 0 when it
// did not. Accepts none.
int kestrin_state_writer_settle(kestrin_state_writer *writer);
// Writes the outcomes completed since the last report into the file, one line each; nothing allocated when
// there is none. Answers the system's number of the newest of them when it did not reach the disk, else 0 (it
// did, or there was none). Accepts none.
int kestrin_state_writer_report(kestrin_state_writer *writer, FILE *file);
// Writes what is pending, ends the thread, reports its outcomes into the file and frees the writer. Accepts none.
void kestrin_state_writer_stop(kestrin_state_writer *writer, FILE *file);

// The session's savestate operations; each answers 1 when done, else 0 with a sentence for the player. F5
// builds the container and hands it to the session's writer (started at the first F5): 1 once it is handed,
// the outcome of the write told when it completes (kestrin_session_state_outcomes). F7 loads the newest container
// handed while its write is pending, else the file.
int kestrin_session_save_state(kestrin_session *session, char *message, size_t size);
// The pause menu's save: as F5, then waits for the write; 1 once the savestate is on the disk, else 0 with
// "The savestate could not be written: REASON" (or F5's refusal).
int kestrin_session_save_state_settled(kestrin_session *session, char *message, size_t size);
// The outcomes of F5's writes completed since the last look, logged; when the newest did not reach the disk, a
// launcher game also toasts "The savestate could not be stored: REASON". Called at each frame's begin and before
// a load, so that no load of an older savestate comes before the player was told the newer one is not kept.
void kestrin_session_state_outcomes(kestrin_session *session);
// F7: loads without offering a restart.
int kestrin_session_load_state(kestrin_session *session, char *message, size_t size);
// The pause menu's load: a Display obstacle in a launcher-started game sets up the restart and answers 1.
int kestrin_session_load_state_or_restart(kestrin_session *session, char *message, size_t size);

// The refusal builders: each clears both buffers, answers 1 with a sentence for the player and one for the
// log when it refuses, else 0.
int kestrin_state_core_refusal(const char *saved_version, const char *running_version, char *player, size_t player_size,
                               char *log, size_t log_size);
int kestrin_state_transitions_refusal(int taken, int enhanced, int transitions_on, char *player, size_t player_size,
                                      char *log, size_t log_size);
// compact_chosen and wide_chosen are the settings' choices (the wide box only when the profile allows it).
int kestrin_state_text_refusal(const char *saved_identity, const char *session_identity, int enhanced,
                               int compact_chosen, int wide_chosen, char *player, size_t player_size, char *log,
                               size_t log_size);

// The flags of an identity text's layout word; 1 when it has one (else both flags 0).
int kestrin_state_text_taken(const char *identity, int *compact, int *wide);
// 1 when the two identity texts are equal once their display items ("continuous-transitions" and every item
// beginning "text-") are removed, and the saved text's layout word equals `word` ("" when either has none).
int kestrin_state_display_only(const char *saved_identity, const char *session_identity, const char *word);
// 1 when the identity text holds the item "continuous-transitions".
int kestrin_state_transitions_taken(const char *identity);

// The eight choices out of and into the settings record (the core as the settings hold it).
void kestrin_state_display_read(const kestrin_settings *settings, kestrin_state_display *choices);
void kestrin_state_display_write(kestrin_settings *settings, const kestrin_state_display *choices);
// Writes the choices back, forgets a stale quality hint and stores the settings; the store's result.
int kestrin_state_display_restore(kestrin_settings *settings, const kestrin_state_display *choices);

// The cheapest Display choices under which the needs are met: -1 when none (settings unchanged), else the
// number of rows changed with the settings rewritten to them and the sentence in the message ("" for 0 rows).
int kestrin_state_display_settings(const kestrin_state_play *needs, kestrin_settings *settings,
                                   kestrin_state_play_fn play, const kestrin_session *session, char *message,
                                   size_t size);
// The session's play operation: the options' launcher template settled with these settings.
void kestrin_state_play_of(const kestrin_session *session, const kestrin_settings *settings, kestrin_state_play *play);

// The session's first frame of a restart: the savestate loaded, and when refused the Display choices put back
// with the sentence for the pause menu's notice in the message.
void kestrin_session_load_at_first_frame(kestrin_session *session, char *message, size_t size);

#if KESTRIN_TEST_SEAMS
// Test builds only: savestates are written through these file operations (null: the system's again).
void kestrin_session_seam_state_file_ops(const kestrin_file_ops *ops);
#endif
