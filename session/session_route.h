// The session's side of input routes. Before the game starts, the replay check accepts a route only for the
// same ROM and starting battery RAM, refuses what the game's profile cannot do and brings the session's
// play-changing choices in line with the route's; the start of a recording writes the starting battery RAM
// beside the route (".sram"), builds its header and opens the writer. While the game runs, the route gives
// the buttons and its cheat and setting changes at their frames, and a recording writes every change of the
// buttons and every change the session applies. A replay stores no battery save.
//
// Companion files, named by the route's path and a suffix: ".sram" the battery RAM the run started from (raw;
// absent when it started without one), ".session.tsv" one fingerprint line a frame while recording, and with
// mods ".store" the mods' storage at the start (its digest in the route's header; a replay reads the mods'
// storage from it and never writes it) and ".mod.tsv" one line a frame of the mods' fingerprint. Each is written
// by the whole-file writer: the route, its fingerprints and the mods' companions through partial files of their
// own (".partial-..."), the ".sram" through its ".tmp-..."; they take their places only when the recording ends, so
// a failed start or a failed end leaves an earlier route at the path, and its companions, as they were, and an end
// stopped midway (a kill, a power loss) is settled whole by the next run that touches the route.
#pragma once

#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Before anything beside the routes the run names is read (the replay's starting battery RAM and mods' storage):
// settles what an end of a recording to "--play"'s or "--record"'s route that stopped midway left (route_end.h).
// 0, or -1 refused ("cannot write PATH: ...") when the recording's route keeps a record that cannot be settled.
int kestrin_session_settle_routes(kestrin_session *session);
// Reads and checks the route that "--play" names and adjusts the session's choices: 1 when the replay may
// start, 0 with one sentence in message when it is refused (the route read stays in the session).
int kestrin_session_replay_route(kestrin_session *session, const kestrin_session_options *options, char *message,
                                 size_t size);
// The replay's line ("replaying N input changes from PATH"), once the start refused nothing; none without one.
void kestrin_session_say_replay(const kestrin_session *session);
// Starts recording into the path "--record" names: 1, or 0 with one sentence in message.
int kestrin_session_record_route(kestrin_session *session, const kestrin_session_options *options, char *message,
                                 size_t size);
// The core kind a replay runs on when "--core" is not given: the route's, with a line when it differs from
// `kind` (the settings'); `kind` when the route cannot be read (the replay check reports that).
int32_t kestrin_session_route_core(const char *play, int32_t kind);
// 1 when a route is replayed and it holds item-hotkey events (actions, or changes of the hotkeys' mode).
int kestrin_session_route_hotkeys(const kestrin_session *session);
// The suffixes of a route's path that name the route itself and each of its companions.
inline constexpr const char *kestrin_session_route_companions[] = {"", ".sram", ".session.tsv", ".store", ".mod.tsv"};
// The route's file or a companion's (a suffix above): the route's path and the suffix, the name fitted to its
// folder as every name kept beside another is (kestrin_file_name_beside), the same at every store and read; as
// spelled when no such name can exist (every use of it then fails with the system's reason).
std::string kestrin_session_route_file(const char *route, const char *suffix);

// The host loop's callbacks (the session as user data): the route's buttons while it replays (1), and at its
// end the line and the end of the replay (0); every frame's buttons into the recording. The route's buttons
// pass the item hotkeys' filter, which plays the route's sounds at their frames: the host loop filters only
// the player's buttons.
int kestrin_session_input_source(void *session, uint32_t frame, uint8_t *joypad);
void kestrin_session_input_sink(void *session, uint32_t frame, uint32_t joypad);

// A replay without a window and without "--frames" ends with its route, nobody being there to take the
// controls: the host loop's frame limit, the frame after the route's last (1 for a route without key changes,
// which is over at its first frame). 0 for any other run.
uint32_t kestrin_session_route_frame_limit(const kestrin_session *session);
// After the host loop ended in order after `frames` frames: a replay the route's frame limit ended is over,
// with its line.
void kestrin_session_route_ran_out(kestrin_session *session, uint32_t frames);

// At a frame's begin while replaying: the route's cheat changes, then its setting changes, in file order.
void kestrin_session_replay_changes(kestrin_session *session, uint32_t frame);
// A change from the pause that differs from the current choice ends a replay first, naming the change
// ("the cheats changed", ...). Nothing when no replay runs.
void kestrin_session_replay_stopped_by(kestrin_session *session, uint32_t frame, const char *change);
// Ends a replay: the player has the controls from then on, the item hotkeys leave the route.
void kestrin_session_replay_over(kestrin_session *session);
// Ends a recording ("finished", "stopped by the state load"). A recording that recorded frames is put in place
// as one set: every new file is first written whole and synced under its temporary; then, holding the route's lock
// (waiting a few seconds for another run's end to the route, which is settled first), the end writes its record
// (route_end.h); each earlier companion that a new one replaces gets a second name beside it
// ("<companion>.kept-<pid>-<16 hex digits>", a hard link); then the companions are renamed in (".sram", ".store",
// ".session.tsv", ".mod.tsv"; an earlier one the new set lacks is moved to its second name), the route last; only
// then are the second names and the record removed. The files at the companions' names are the earlier set's only
// when an earlier route is at the name (or a new file replaces them); without one, the others stay. A step that
// fails says "cannot finish writing PATH: REASON", puts every companion back from its second name (a new one where
// none was removed) and fails the run: the earlier route and its companions stay as they were (one that cannot be
// put back keeps the record, for the next run's settle). The lock still held by another run after the wait (its end
// stopped by a signal), an earlier end that cannot be settled, or a name of the set taken by what is no plain file
// fails the end with that reason, nothing of the set changed and nothing recorded thrown away: the new files not
// in place stay under their temporaries' names, which the line gives ("the recorded route is left as ... with its
// companions as ... (copy them away: ...)"). The reason goes into the result's
// route_failure. A fingerprints or mods' trace file that cannot be written is left out with that line (nothing
// replayed reads them), the run failing. Then the line "route recording ..., written to ..." and the route is
// marked written. A recording without a frame (a failed start) is dropped, the route at its path untouched.
// Nothing when not recording.
void kestrin_session_stop_recording(kestrin_session *session, const char *reason);
// The file operations the recording writes through: the system's (a test build may replace them).
const kestrin_file_ops *kestrin_session_route_file_ops();
// The recording's lines for changes the session applied (nothing when not recording): one "cheat" line for
// each cheat whose bit changed, in cheat order; one "set" line.
void kestrin_session_record_cheats(kestrin_session *session, uint32_t frame, uint32_t before, uint32_t after);
void kestrin_session_record_setting(kestrin_session *session, uint32_t frame, uint32_t setting, uint32_t value);

#if KESTRIN_TEST_SEAMS
// Test builds only: the recording writes through these operations (null: the system's again).
void kestrin_session_seam_route_file_ops(const kestrin_file_ops *ops);
#endif
