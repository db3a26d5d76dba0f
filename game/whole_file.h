// Files read and written whole. Every file the program stores whole (settings, battery saves, savestates, a
// route and its companions, the mods' storage, language packs, the launcher's copies) goes through one writer:
// the bytes go to a temporary file of this write's own beside the target (the target's name, a suffix: ".tmp",
// or the launcher's ".partial", then "-<pid>-<16 random hex digits>", created exclusively), which is flushed,
// synced to the disk, closed and renamed over the target; then the folder is synced so that the rename itself
// lasts. Until the rename the target is untouched, and a step that fails before it removes the temporary: the
// target always holds either its old bytes or the new ones, whole, whenever the program stops. A write whose
// rename succeeded is stored, whatever the folder's sync answers (a folder that cannot be synced is said once in
// the log). Two processes storing one file at once never touch each other's temporary: each store is whole, the
// last rename wins. Nothing reads a temporary.
//
// A target that is a symbolic link is written through: the file it names (through a chain of links, made when it
// is not there yet) is the one replaced, its temporary and its leftovers sit beside that file, and the link
// stays. A chain of more than 40 links (a loop) fails with ELOOP.
//
// Any name the folder takes is stored, whatever limit the folder reports (FAT and exFAT take 255 characters of up
// to three bytes each, and say otherwise): a temporary's name is tried whole and, when the folder refuses it
// (ENAMETOOLONG), in its fitted form, where the target's name in it becomes a beginning of that name, "~" and 16
// hex digits of the whole name's hash, so that the temporary's name is no longer than the target's own in bytes
// or in characters: a name the folder holds is never refused for what its temporary adds. (A temporary whose whole
// path would pass PATH_MAX is first tried with the longest beginning the path leaves room for.)
//
// What a store replaces is the player's own file, as the player left it: an existing target (named, or the file
// its links name) that is not a plain file (a device, a FIFO, a socket: kestrin_file_not_plain) or is a folder
// (EISDIR) is never replaced, removed or set aside, and one the running user could not write in place (no write
// permission for them: EACCES, or EROFS), nor one its folder would not let it replace (no write and search on the
// folder: EACCES; in a sticky folder, a shared one as /tmp is, a file neither the running user's nor in that
// user's folder: EPERM). A store keeps the permission bits of the file it replaces, and its owner and group where
// the process may set them, each apart (a member of the file's group keeps the group of another user's file); a
// new file gets the usual mode (0666 less the umask). An output the player names (a screenshot) may be a character device or a FIFO: it is written
// straight into, never waited on to open (a FIFO with no reader fails with ENXIO).
//
// The writer holds an advisory lock (flock) on its temporary until it is renamed or removed, taken on the
// descriptor that writes it (one open file a temporary). A temporary of the same target and suffix that a run
// stopped mid-write left (in either form of its name) is removed by the first write of that target in each
// process: one whose lock nobody holds, made by this process's pid or by a process that is gone (on a file system
// without locks: such a process's file at least a minute old). A live write's temporary, of this process too, is
// known by its lock and stays, and so does the temporary of another process still running.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "game/bytes.h"

// The file operations the writer goes through, in stdio's forms; kestrin_file_ops_system is the real one,
// tests hand the writer a table that fails where they choose (or stands for a device, a folder of other limits).
struct kestrin_file_ops {
  FILE *(*open)(const char *path);                               // created exclusively for writing; none on failure
  size_t (*write)(const void *data, size_t length, FILE *file);  // the bytes written
  int (*flush)(FILE *file);                                      // 0, or EOF on failure
  int (*sync)(FILE *file);                                       // the file's bytes to the disk: 0, or -1
  int (*close)(FILE *file);                                      // 0, or EOF; the stream is gone either way
  int (*rename)(const char *from, const char *to);               // replaces `to` at once: 0, or -1
  int (*remove)(const char *path);                               // 0, or -1
  int (*sync_folder)(const char *path);                          // the folder holding path: 0, or -1
  int (*lock)(int descriptor, int operation);                    // flock's: 0, or -1
  DIR *(*open_folder)(const char *path);                         // a folder's listing for readdir; none on failure
  pid_t (*process_id)();                                         // the pid this process's temporaries carry
  int (*link)(const char *from, const char *to);                 // a second name for a file (link(2)): 0, or -1
  int (*status)(const char *path, struct stat *info);            // stat(2), through links: 0, or -1
  int (*access)(const char *path, int mode);                     // access(2) for the effective ids: 0, or -1
  FILE *(*open_straight)(const char *path);  // an existing device or FIFO for writing, never waiting; none on failure
  // 1 when the process may act as the owner of a file of that user: it is that user, or it may act for any owner
  // (a sticky folder lets only a file's owner, the folder's or such a process rename over the file); else 0.
  int (*acts_as)(uid_t owner);
  int (*change_owner)(int descriptor, uid_t owner, gid_t group);  // fchown(2), -1 keeping one: 0, or -1
};

extern const kestrin_file_ops kestrin_file_ops_system;

// Writes length bytes (data may be null when length is 0) to its temporary and renames that over path. 1 when
// the new bytes are in place (the rename succeeded; a folder that then cannot be synced is said once in the log
// for that folder). 0 otherwise: the target is as it was and the temporary is gone. A missing or empty path or
// suffix answers 0 and touches nothing. On 0, errno holds the system's number for the step that failed (EIO when
// that step set none), or kestrin_file_not_plain, whatever the clean-up after it did (kestrin_file_write_reason
// words it).
int kestrin_file_write_whole(const kestrin_file_ops *ops, const char *path, const char *suffix, const uint8_t *data,
                             size_t length);

// kestrin_file_write_whole with the system's operations and the suffix ".tmp".
int kestrin_session_write_file(const char *path, const uint8_t *data, size_t length);

// A file written in pieces and put in place whole by the same steps as kestrin_file_write_whole: open creates
// its temporary (the target untouched); write appends; flush hands what was written to the system; commit
// flushes, syncs, closes and renames it over the target, then syncs the folder; abandon removes and closes it.
// Commit is ready (flush, sync, close: the temporary whole on the disk, its lock kept) then place (the rename and
// the folder's sync): a change of several files readies them all before it renames the first.
// Writes may also go to `file` directly: commit checks its error flag. The first failure is kept in `error`
// (the system's number, or kestrin_file_not_plain) and makes every later write do nothing; commit then abandons.
// A stream opened straight into a device or a FIFO (kestrin_file_stream_open_output) has no temporary: its bytes
// go to the file itself, ready flushes and closes it, place has nothing more to do, abandon only closes it; a
// reader that has gone fails its writes with EPIPE rather than ending the process.
inline constexpr size_t kestrin_file_stream_path_size = 4096 + 64;
struct kestrin_file_stream {
  const kestrin_file_ops *ops;
  FILE *file;    // none when closed
  int error;     // the first failure; 0 none
  int ready;     // the temporary is whole on the disk and closed, waiting for its place (or abandon)
  int lock;      // while the file is open and until its rename: a duplicate of the file's descriptor (the same open
                 // file) that keeps the temporary's lock past the close, or -1
  int straight;  // written straight into a device or a FIFO at path: no temporary
  int keeps;     // the target was a plain file: the temporary takes its mode, owner and group below
  mode_t mode;
  uid_t owner;
  gid_t group;
  char path[kestrin_file_stream_path_size];  // the file replaced: the target, or the file its links name
  char temporary[kestrin_file_stream_path_size];
};
// 1, or 0 with error set, the target untouched: ELOOP for a loop of links, ENAMETOOLONG for a name the folder
// refuses even fitted, kestrin_file_not_plain or EISDIR for a target that is no plain file, EACCES or EROFS for
// one the running user could not write in place, EACCES or EPERM for one its folder would not let it replace. At
// the process's first write of the target with the suffix,
// removes the temporaries that writes stopped midway left.
int kestrin_file_stream_open(kestrin_file_stream *stream, const kestrin_file_ops *ops, const char *path,
                             const char *suffix);
// kestrin_file_stream_open for an output the player names: a character device or a FIFO at path (named, or
// through its links) is opened straight for writing, without waiting (ENXIO: a FIFO with no reader).
int kestrin_file_stream_open_output(kestrin_file_stream *stream, const kestrin_file_ops *ops, const char *path,
                                    const char *suffix);
int kestrin_file_stream_write(kestrin_file_stream *stream, const void *data, size_t length);  // 1, or 0
int kestrin_file_stream_flush(kestrin_file_stream *stream);                                   // 1, or 0
// 1 when the new bytes are in place; 0 otherwise, errno then the first failure's number (as
// kestrin_file_write_whole). Closed after.
int kestrin_file_stream_commit(kestrin_file_stream *stream);
// 1 when the temporary is flushed, synced and closed, still at its own name; 0 otherwise (abandoned, errno the
// failure's number).
int kestrin_file_stream_ready(kestrin_file_stream *stream);
// Renames a ready temporary over the target and syncs the folder: 1 when the new bytes are in place; 0 otherwise,
// the target as it was, the temporary removed and errno the failure's number. The target is checked again first:
// what took its name since the open and is no plain file (a folder: EISDIR; a link, a FIFO, a device, a socket:
// kestrin_file_not_plain) is left as it is, and so is the temporary, still ready (the caller abandons or keeps it).
int kestrin_file_stream_place(kestrin_file_stream *stream);
void kestrin_file_stream_abandon(kestrin_file_stream *stream);  // nothing on a closed stream
// Lets a ready stream go with its temporary kept at its own name (new bytes that could not take the target's name,
// for the player to take): its lock let go, so a later store's sweep may remove it as a stopped write's.
void kestrin_file_stream_keep(kestrin_file_stream *stream);
// Gives the file at path a second name beside it, for a change of several files that may have to be undone:
// "<path><suffix>-<pid>-<16 hex digits>", named as a temporary is (tried whole, then fitted). `move` renames it
// there (path is then free); otherwise a hard link keeps it at path too, or, on a file system without links, it
// is renamed. 1 with the name in kept and *linked (1: the file is still at path); 0 with errno, nothing changed
// (kestrin_file_not_plain, EISDIR, EACCES or EROFS for a file a store may not replace). It is put back by
// renaming kept over path. A second name that a run which stopped midway left is never removed here: it may be the
// only copy of the player's earlier file (the change's own record says when it may go).
int kestrin_file_set_aside(const kestrin_file_ops *ops, const char *path, const char *suffix, int move, char *kept,
                           size_t size, int *linked);
// The same with the name's 16 hex digits given: the second names of one change of several files share them, so
// that they are told from another change's of the same pid (a pid namespace gives every run one number). A name
// that is there fails with EEXIST.
int kestrin_file_set_aside_tagged(const kestrin_file_ops *ops, const char *path, const char *suffix, uint64_t tag,
                                  int move, char *kept, size_t size, int *linked);

// Whether a whole-file write with the suffix could put a file at path (through its links), checked before a run
// that writes it at its end, by the writer's own rules: 0, or the number why not, as the store would fail:
// kestrin_file_not_plain or EISDIR for what is no plain file, EACCES or EROFS for a file the running user could
// not write in place or a folder no file can be made in, EPERM for a file a sticky folder keeps for its owner,
// ELOOP for a loop of links, ENAMETOOLONG for a name the folder refuses, ENOENT or ENOTDIR when the folder is
// missing or no folder. It tries rather than reasons where it can: the store's own temporary is made (tried whole,
// then fitted) and removed at once, and a target not there yet has its name tried as kestrin_file_name_beside
// tries one; whether the file that is there may be renamed over is judged from its folder's rights.
int kestrin_file_target_error(const char *path, const char *suffix);
// The same for an output the player names (kestrin_file_stream_open_output): a character device or a FIFO at
// path is taken when the running user may write it (nothing is opened: a FIFO's reader would see its end).
int kestrin_file_output_error(const char *path, const char *suffix);
// Either check through the given operations; `output` 1 for kestrin_file_output_error's.
int kestrin_file_target_error_with(const kestrin_file_ops *ops, const char *path, const char *suffix, int output);
// The file a store at path replaces: path, or through its links the file they name, into out. 0, or why not:
// ELOOP, ENAMETOOLONG (also when out is too small), or why a link cannot be read.
int kestrin_file_resolve(const char *path, char *out, size_t size);
// The name of a file kept beside path (a savestate, the mods' save, ".unreadable", an import's names), the same
// answer at every store and every read: "<path><suffix>" unless its folder refuses that name, else the fitted
// form, "<beginning of path's name>~<16 hex digits of its hash><suffix>", no longer than path's own name in bytes
// or in characters (as a temporary's name is fitted). The folder is asked, not its reported limit: a name that
// is there is taken; one the folder says is too long (ENAMETOOLONG from stat) is not; otherwise a probe is made
// exclusively beside it and removed at once, ENAMETOOLONG refusing the name: first one of 255 ASCII characters,
// which answers for every name no longer, then one of the name's own bytes' and characters' count (the name less
// some of its ASCII characters, then the probe's own ending; a name of too few ASCII characters is not probed). A
// probe is named "<fill>.kestrin-probe-<pid>-<16 hex digits>", of its process as a temporary is: the empty probes
// that runs killed while probing a folder left are removed at this process's first probe there, by the rule that
// removes temporaries (kestrin_file_remove_abandoned). What probes found is kept for the folder in this process.
// Where nothing can be made there (a read-only folder), the fitted form is taken when it is there, else the whole
// name. 0 with it in out, or ENAMETOOLONG when neither
// form can exist there (the companion is simply not there) or out is too small, EINVAL.
int kestrin_file_name_beside(const char *path, const char *suffix, char *out, size_t size);
int kestrin_file_name_beside_with(const kestrin_file_ops *ops, const char *path, const char *suffix, char *out,
                                  size_t size);
// The UTF-8 characters of a name (its bytes that start one), as names are fitted to folders counting them.
size_t kestrin_file_name_characters(std::string_view name);
// The process whose temporary or second name of target with the suffix (".tmp", ".kept", ...) a folder entry is:
// "<head><suffix>-<pid>-<16 hex digits>", the head target's name in either form; 0 for every other name.
pid_t kestrin_file_leftover_writer(const char *entry, const char *target, const char *suffix);
// Removes such a temporary (named by its writer's pid) when its write is over, as every store sweeps its own: no
// process holds its lock, and its process is this one or gone (on a file system without locks: the file at least
// a minute old besides). 1 removed, 0 left.
int kestrin_file_remove_abandoned(const kestrin_file_ops *ops, const char *path, pid_t pid);
// Whether a process holds the lock of a temporary at path (its write is live, whatever its pid names): 1 held, 0
// free, -1 unknown (it cannot be opened, or the file system has no such locks).
int kestrin_file_leftover_held(const kestrin_file_ops *ops, const char *path);
// Whether a leftover's writer is over as that rule judges it: its pid is this process's (an earlier run's of the
// same pid) or names no process this one sees. 1 or 0.
int kestrin_file_writer_gone(const kestrin_file_ops *ops, pid_t pid);

// Reads the whole file into a new buffer (malloc'd, freed by the caller) with one zero byte after the data:
// 1 with the buffer and its length (an empty file gives a buffer of just that byte), or 0 with none and length
// 0 when the file cannot be opened or read, or memory runs out.
int kestrin_session_read_file(const char *path, uint8_t **data, size_t *length);
// The same, with why it failed in *error: the system's error number (ENOENT alone means the file is not
// there; EISDIR a folder), or kestrin_file_not_plain for a FIFO, a device or a socket, which is never opened
// in a way that could block.
int kestrin_file_read_whole(const char *path, uint8_t **data, size_t *length, int *error);
// kestrin_file_read_whole for a file of at most `limit` bytes: one that holds more fails with EFBIG, refused by
// its size before anything is read (or, grown while read, having read no more than one byte past the limit).
int kestrin_file_read_bounded(const char *path, size_t limit, uint8_t **data, size_t *length, int *error);

// A file read whole by kestrin_file_read_bounded (SIZE_MAX: no limit): its bytes, owned, or none with the reader's
// error number in `error` (ENOENT alone means the file is not there).
struct kestrin_file_held {
  kestrin::game::buffer bytes;
  size_t length = 0;
  int error = 0;
};
kestrin_file_held kestrin_file_hold(const char *path, size_t limit);

inline constexpr int kestrin_file_not_plain = -1;
// Opens a plain file for reading: a FIFO with no writer does not block the open, a folder is refused with
// EISDIR and anything else but a plain file with kestrin_file_not_plain. None with *error on failure.
FILE *kestrin_file_open_plain(const char *path, int *error);
// Why a read failed, in words: "it is a folder", "it is not a plain file", or the system's text.
const char *kestrin_file_read_reason(int error);
// Why a store failed, in words: "it is not a plain file" for kestrin_file_not_plain, or the system's text (EIO's
// for 0: a step that set no error).
const char *kestrin_file_write_reason(int error);
