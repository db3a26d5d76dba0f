// A game's battery save moved in and out of the launcher whole. A save is exactly 8192 bytes beside its ROM or
// patch; its companions fit only that save: its savestate ".state" and, for games played with mods, ".mods.sav",
// ".mods.state" and ".mods.store" (each the save's path less a final ".sav", plus the suffix, fitted to the folder
// as the session names them: kestrin_file_beside_save). A companion whose name cannot exist is not there.
//
// An import never loses data: the save it replaces and each companion are first copied into the "Backups" folder
// beside the save under a dated name, the companions are moved aside (under a name of the import's own beside each,
// "<file>.replaced-<pid>-<16 hex digits>", which never takes a name that is there: kestrin_file_set_aside), and the new
// save is written through a ".partial" temporary of its own and renamed over the save; any failure puts every
// companion back and leaves the save as it was. The Backups copies stay in every case. Whatever moment the process
// stops at, the save is the old or the new one whole, and a companion under its own name always fits the save
// beside it. How far an import went is in its record beside the save ("%s.importing", the save's path), from
// before the first companion is set aside until the last step: the next start settles what it left by that record
// alone. An import holds an advisory lock on "%s.importing.lock" for its whole life (waiting a few seconds at most
// for another import or recovery of the same save to end); the recovery settles nothing while another process holds
// it. Right after it, the import takes the holds of the save and of its ".mods.sav" (game/file_lock.h), without
// waiting: a save a run of the program plays is not imported into. Where the file system cannot lock those files,
// they are removed again and the import goes on without the locks. An ".importing" name that would pass its
// folder's name limit is fitted to it as a temporary's name is (kestrin_file_name_beside), the same for the import
// and the recovery; so is a set-aside name; the lock files are named by kestrin_save_lock_path.
//
// Each companion is read within what its format can hold (a save 8192 bytes, a savestate the savestate's limit,
// the mods' storage 16 MiB); the save replaced, only copied, within 16 MiB whatever its format. Each is opened
// without blocking: a longer one, a folder, a FIFO or a device refuses the import with its path and why; none is
// skipped, since its Backups copy would be missing.
//
// Messages are one lower-case sentence without a final stop. Main thread only (or one thread per save).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "game/file_names.h"
#include "game/save.h"
#include "game/whole_file.h"

inline constexpr size_t kestrin_save_transfer_path_size = 4352;

// What an import kept in Backups: the copy of the previous save, then of its ".state", ".mods.sav", ".mods.state"
// and ".mods.store"; an empty path means that file was not there.
struct kestrin_save_kept {
  char paths[1 + kestrin_save_companion_count][kestrin_save_transfer_path_size];
  uint32_t left_aside;  // after a failed import: bit i for companion i that could not be put back from its set-aside
  // After a failed import: 1 when another process settled its record while it ran (its new save is in place).
  uint32_t settled_elsewhere;
};
// Bit i set for each kept path i: 1 the previous save, 2 its savestate, 4 the save with mods, 8 its savestate,
// 16 the mods' storage.
uint32_t kestrin_save_kept_flags(const kestrin_save_kept *kept);

// Reads at most 8193 bytes of the file into buffer (one more than a save, so that a longer file is seen): 1 with
// the length, or 0 with "larger than a save" (the length then the file's size, none of it read) or why it cannot be
// read (the length 0). A folder, a FIFO or a device is refused without blocking.
int kestrin_save_transfer_read(const char *path, uint8_t buffer[kestrin_save_size + 1], size_t *length, char *message,
                               size_t message_size);
// 1 when the data is a save of the family (1 Ages, 2 Seasons): exactly 8192 bytes with at least one valid copy.
// It is then copied to out, with every valid copy's language set to English when asked (*language_set: some copy
// changed). 0 otherwise, out and *language_set untouched.
int kestrin_save_transfer_check(const uint8_t *data, size_t length, uint32_t family, int32_t set_english,
                                uint8_t out[kestrin_save_size], int32_t *language_set);

// 1 when the file may be a save dropped for an import: a regular file of at most 8192 bytes that is neither a zip
// archive nor a BPS patch (no ROM is that small). Its content is judged by the import's read and check.
int kestrin_save_transfer_save_sized(const char *path);

// 1 when a run of the program plays the save or its save with mods (their holds are taken), with "the save %s is
// being played by another run of the program; end that game first" (that file's path) in the message: an import
// into it is refused before it is offered. 0 otherwise, also when the holds cannot be probed (the import itself
// then tells why).
int kestrin_save_transfer_played(const char *save_path, char *message, size_t message_size);

// The file an export copies: the save path itself, or with mods the ".mods.sav" beside it (empty when it does not
// fit).
void kestrin_save_transfer_exported(const char *save_path, int32_t with_mods, char *out, size_t size);
// Whether the ".mods.sav" beside the save exists; whether any of ".mods.sav", ".mods.state", ".mods.store" does.
int kestrin_save_transfer_has_mods_save(const char *save_path);
int kestrin_save_transfer_has_mods(const char *save_path);

// Copies source (a save of at most 8192 bytes) to target whole, through "%s.partial" and a rename: 1, or 0 with
// "the save cannot be read: %s: %s" (its path, why) or "the copy cannot be written: %s" (target then as it was).
int kestrin_save_transfer_export(const char *source, const char *target, char *message, size_t message_size);
int kestrin_save_transfer_export_with(const kestrin_file_ops *ops, const char *source, const char *target,
                                      char *message, size_t message_size);

// Puts length bytes (a checked save) in place of the save at save_path, as the header says; `now` dates the
// Backups copies in local time ("Ages 2026-12-13 20-40.sav"). 1 when done, with what was kept; 0 with one of
// "the save cannot be kept in Backups: %s" (a save over 16 MiB: "PATH: it holds more than 16 MiB; move it away by
// hand"), "the import's record cannot be written to %s: %s", "the %s cannot be moved to Backups: %s" (savestate,
// save with mods, savestate with mods, mods' storage; a file that cannot be read gives its path and why: "PATH: it
// is not a plain file") or "the save cannot be written to %s: %s" (the path, the system's reason), followed, for
// each companion that could not be put back, by "; the %s cannot be put back (%s): it stays as %s"
// (kept->left_aside names them; the record then stays for the next start). While another start of the program
// holds the import's lock still after a few seconds, nothing is touched and the answer is 0 with "another start of
// the program is importing into this save"; while a run of the program plays the save or its save with mods, 0 with
// "the save %s is being played by another run of the program; end that game first" (that file's path). An import
// whose record another process
// settled while it ran (one that does not honour the lock) answers 0 with "another start of the program settled
// this import midway (its record %s): ..." and kept->settled_elsewhere 1. Only the files this import set aside
// are ever removed. The _with form takes the lock, writes the new save and removes those files through the
// given operations.
int kestrin_save_transfer_import(const char *save_path, const uint8_t *save, size_t length, time_t now,
                                 kestrin_save_kept *kept, char *message, size_t message_size);
int kestrin_save_transfer_import_with(const kestrin_file_ops *ops, const char *save_path, const uint8_t *save,
                                      size_t length, time_t now, kestrin_save_kept *kept, char *message,
                                      size_t message_size);

// At the start: the companions an import stopped midway (the process killed) left set aside (their ".replaced-<pid>-"
// names, of a process that is gone; a player's file of any other name is not the import's). The
// import's record tells how far it went, whatever touched the save since: stopped before its new save was in place
// (the save there, however renewed, is the one they fit), each is put back under its name; after, each is removed
// (its copy is in Backups). One "kestrin: " line a companion to the log; where it could not be moved, another file
// holds its name, or no record says how far the import went, it is left and the line says where it is. The record
// is removed with the last companion it speaks for. While an import of the save is under way in another process
// (its lock held), or while a run of the program plays the save or its save with mods (their holds, which the
// recovery takes, removing what a killed import left of them), nothing is touched: one line says so and the answer
// is 0. Answers the number of companions found.
int kestrin_save_transfer_recover(const char *save_path, FILE *log);

// The Backups name of a file: its name less its extension (from the last "." unless that is its first character),
// " %Y-%m-%d %H-%M" of the time in local time (nothing when it cannot be converted), then the extension, ".sav"
// when it had none. When that name with a copy's number (" (99)") would pass either limit (bytes, characters), the
// stem gives up characters from its end to fit, before its own short ending (".mods" of "NAME.mods.state"); the
// date and the extension stay. Empty when it does not fit out, or when not even a character of the stem fits.
void kestrin_save_backup_name(const char *file_name, time_t now, size_t byte_limit, size_t character_limit, char *out,
                              size_t size);
