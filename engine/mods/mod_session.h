// The mods of one game session, as the game session drives them: the folders loaded into one set, the houses
// built into the ROM image, the storage file kept beside the battery save, the set attached to the guest and
// linked into the host frame loop, the route's records and checks, the savestate's part, every save file
// started in front of a house, and the summary at the end.
//
// Contract in short:
// - In the game session's order: start, compose (before the core is made from the image), storage open (at the
//   path the session names beside the save, game/file_names.h), start at house (when asked), identity with the
//   route's checks or records, attach (once the guest exists), configure (last in the host configuration). Then
//   each frame: the key hold and the overlay inside the host loop, frame end (trace) and storage sync at the
//   frame's end. A savestate is refused while busy; stop ends it all.
// - Files the program reads are read whole through a bounded reader (at most 16 MiB): only a file that is not
//   there counts as missing; one that is there and cannot be read refuses with "%s: %s" (the path, the reason)
//   and is left as it is.
// - The storage file is written whole through the program's writer (game/whole_file.h: a ".tmp" beside it,
//   synced, renamed over the target): the target holds its old bytes or the new ones, never none. A failed
//   write is logged once per change and tried again at the next change and at the stop.
// - Paths are never cut: a storage path that does not fit is refused.
// - Operations marked so accept none for the session. Main thread only; hold and present run inside the host
//   loop and allocate nothing once running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/backend.h"
#include "engine/mods/mod_set.h"

struct kestrin_file_stream;

struct kestrin_core;
struct kestrin_guest;
struct kestrin_host_config;
struct kestrin_file_ops;

inline constexpr size_t kestrin_mod_session_path_size = 4200;
inline constexpr size_t kestrin_mod_session_read_limit = 16777216;  // 16 MiB: the largest file read
inline constexpr size_t kestrin_mod_session_sha1_size = 41;

// Allocated zeroed by kestrin_mod_session_start, owned by the game session, freed by kestrin_mod_session_stop.
struct kestrin_mod_session {
  kestrin_mod_set *set;  // owned
  kestrin_core *core;    // the host configuration's: its picture when there is no earlier frame source
  // The host configuration's frame source and sub-pixel description before configure wrapped them.
  const uint32_t *(*source)(void *user);
  void *source_user;
  int (*subpixel)(void *user, kestrin_subpixel_frame *out);
  void *subpixel_user;
  uint32_t width;  // the picture's size: the host configuration's, 160 x 144 where it gives 0
  uint32_t height;
  int32_t drawn;  // this frame's picture holds a mod's overlay
  FILE *trace;    // the route trace being recorded (its recording's), or none
  char storage_path[kestrin_mod_session_path_size];  // written at frame ends; "" never
  uint32_t count_written;  // the set's storage change count when the storage was last read or written
  int32_t write_failed;    // the last write failed: tried again at the next change and at the stop
  char write_failure[256];  // why the last write failed ("" after a write that succeeded)
};

// Loads each folder (at most 8) for game 1 (Ages) or 2 (Seasons), with the ROM for the game's font, logging
// "kestrin: mod %s loaded from %s" (and "kestrin: mod %s declares no NPC for %s" when it has none), and makes
// the set. The session, or none with the message: "at most %u mods at once", the first failing folder's load
// message (the mods loaded before it freed), the set's refusal, "out of memory".
kestrin_mod_session *kestrin_mod_session_start(const char *const *folders, uint32_t count, int32_t game,
                                               const uint8_t *rom, size_t rom_size, char *msg, size_t msg_size);

// As kestrin_mod_session_start, but a folder whose load is refused plays as off: it is left out, logged as
// "kestrin: mod %s is refused and plays off: %s" (the folder, the message), and its sentence "Mod %s is off: %s"
// (the folder's last component, the message) is written into refused (several joined by "; ", cut to its size;
// "" when none). Only the set's refusals and memory refuse the start.
kestrin_mod_session *kestrin_mod_session_start_refused_off(const char *const *folders, uint32_t count, int32_t game,
                                                           const uint8_t *rom, size_t rom_size, char *refused,
                                                           size_t refused_size, char *msg, size_t msg_size);

// Builds the mods' houses into the image when it is the unpatched US ROM of the game (`released`) or no mod
// declares a house: a new image replaces *rom (the old one freed with free()) and *rom_size. 0, or -1 with the
// composition's message or "mods %s add a house, which needs the US ROM of the game as the port recognises it;
// this ROM is not one" (the set's identity); the image is unchanged on refusal.
int kestrin_mod_session_compose(kestrin_mod_session *session, int released, uint8_t **rom, size_t *rom_size,
                                char *msg, size_t msg_size);

// Reads the storage file at path when it is there (missing: every mod starts with empty slots) and installs it
// without live values, logging "kestrin: mods' storage read from %s". With `keep`, later syncs write to path;
// without, nothing is ever written. 0, or -1 with "%s: %s" (path, why it cannot be read), the set's refusal of
// the bytes, or "the path of the mods' storage is too long: %s"; the file is never touched.
int kestrin_mod_session_storage_open(kestrin_mod_session *session, const char *path, int keep, char *msg,
                                     size_t msg_size);

// Every valid copy of the core's battery save (either game's) made to start in front of the named house's door
// ("HOUSE" or "MOD/HOUSE"), resealed and loaded back, logging "kestrin: every file of the save starts in front of
// %s's door (0/%02x)". 0, or -1 with the door's refusal, "the save cannot be read", "the save has no file to start
// in front of %s: start a game first" or "the save cannot be written back" (the core's save unchanged).
int kestrin_mod_session_start_at_house(kestrin_mod_session *session, const char *name, kestrin_core *core, char *msg,
                                       size_t msg_size);

// The set's identity: each mod's "name@sha1" in name order joined by ","; "" for none.
const char *kestrin_mod_session_identity(const kestrin_mod_session *session);

// kestrin_mod_set_attach: 0, or -1 with its message.
int kestrin_mod_session_attach(kestrin_mod_session *session, kestrin_guest *guest, char *msg, size_t msg_size);

// Links the mods into the host loop, last of the configuration: the key transform becomes the mods' hold (the
// keys a game gets; none while a conversation runs), the frame source becomes the mods' overlay laid centred over
// the earlier source's picture (or the core's), and, when the configuration describes a sub-pixel frame, on a
// frame a mod drew the overlay's centred 160x144 block joins its screen-fixed rectangles (merged into the last
// one when all are taken), so that the box stays still while the camera's fraction shifts the band.
void kestrin_mod_session_configure(kestrin_mod_session *session, kestrin_host_config *config);

// A replayed route's checks (none allowed for the session). 1 when the identity equals the route's "mods",
// else 0 with "the route was recorded without mods; replay it without --mods", "the route was recorded with the
// mods %s; replay it with --mods and those mods" or "the route was recorded with the mods %s, not %s: the set of
// mods or a mod's files changed since".
int kestrin_mod_session_matches_route(const kestrin_mod_session *session, const char *recorded, char *msg,
                                      size_t msg_size);
// 1 when the recorded "store_sha1" is empty or the SHA-1 of the file at store_path, the route's ".store" companion
// (as kestrin_mod_session_file_sha1); else 0 with "the route starts from the mods' storage %s, and %s is %s:
// missing or changed since" (recorded, the file's path, its digest now or "none").
int kestrin_mod_session_matches_store(const char *store_path, const char *recorded, char *msg, size_t msg_size);

// Writes the storage (slots and kept slots, no live values) into an open stream (a recording's companion, put in
// place by its commit) and hands it to the system; its SHA-1 in 40 lower-case hexadecimal digits into sha1
// (kestrin_mod_session_sha1_size bytes). 1, or 0 when it cannot be made or written, errno then why (EFBIG: over
// 16 MiB; ENOMEM: it cannot be made; else the stream's failure).
int kestrin_mod_session_storage_copy(kestrin_mod_session *session, kestrin_file_stream *stream, char *sha1);
// The SHA-1 of a file's bytes in 40 lower-case hexadecimal digits, or "none" when it is missing, unreadable or
// over 16 MiB. out holds kestrin_mod_session_sha1_size bytes.
void kestrin_mod_session_file_sha1(const char *path, char *out);
// The route trace goes into file (the caller's, never closed here; none ends the trace): each frame end adds
// "%u\t%016llx\n" (the frame, the set's fingerprint). Session none allowed.
void kestrin_mod_session_trace(kestrin_mod_session *session, FILE *file);

// At each frame's end (session none allowed): the trace line when a trace is open.
void kestrin_mod_session_frame_end(kestrin_mod_session *session, uint32_t frame);
// At each frame's end unless a route is replayed (none allowed): writes the storage when it changed since it was
// last read or written, logging "kestrin: mods' storage written to %s" or, once until a write succeeds again,
// "kestrin: cannot write the mods' storage to %s: %s" (the path and why: the system's reason, or why the storage
// cannot be made).
void kestrin_mod_session_storage_sync(kestrin_mod_session *session);

// The picture with the mods' overlays over it, width x height (none allowed: the picture itself). The session
// owns the returned pixels until its next present.
const uint32_t *kestrin_mod_session_screen(kestrin_mod_session *session, const uint32_t *picture, int width,
                                           int height);
// 1 while a mod runs a conversation (none allowed: 0).
int kestrin_mod_session_busy(const kestrin_mod_session *session);

// A savestate's mods part: the storage with live values, a new buffer the caller frees with free(), or none with
// the set's message.
uint8_t *kestrin_mod_session_storage_state(kestrin_mod_session *session, size_t *length, char *msg, size_t msg_size);
// After a savestate load, before its storage is restored: every mod reset (none allowed).
void kestrin_mod_session_reset(kestrin_mod_session *session);
// The checks of kestrin_mod_session_storage_restore, nothing changed (engine/mods/mod_set.h): 0 when it would
// install the storage, else -1 with the set's message. A load checks a savestate's part with it before the game
// is touched.
int kestrin_mod_session_storage_check(const kestrin_mod_session *session, const uint8_t *bytes, size_t length, int live,
                                      char *msg, size_t msg_size);
// Installs a storage (live: a savestate's part). 0, or -1 with the set's message.
int kestrin_mod_session_storage_restore(kestrin_mod_session *session, const uint8_t *bytes, size_t length, int live,
                                        char *msg, size_t msg_size);

// Ends the session (none allowed): the storage synced (a failed write tried once more, and said whenever this
// last write fails, as it is the last chance to keep the storage), the set's summary lines
// to the report file when given and always to standard error, the trace forgotten, the set and session freed.
// 0 when the storage is kept (or there was none to keep); -1 when its last write failed, with "the mods' storage
// could not be stored in %s: %s" (the path, why) in the message.
int kestrin_mod_session_stop(kestrin_mod_session *session, FILE *report, char *msg, size_t msg_size);

#if KESTRIN_TEST_SEAMS
// Test builds only: storage files are written through these file operations (null: the system's again).
void kestrin_mod_session_seam_file_ops(const kestrin_file_ops *ops);
#endif
