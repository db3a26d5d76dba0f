// An advisory lock (flock) on a file of its own beside what it guards, held by one process at a time for a change of
// several files that must not meet another such change (an import into a save, a recording's end), or by the run that
// plays a battery save (below). The file is made when it is not there, and only ever a plain file: anything else at its
// name (a folder, a link, a FIFO, a device, a socket) is left as it is, never opened, and the lock is not taken, with
// error() saying why (the change fails with it rather than going on unguarded). A lock file this account may not write
// (another account's) is locked through a descriptor for reading, which meets every other taker's lock; where it cannot
// be opened at all, or the file system locks only files open for writing, the lock is not taken, with error() the
// refusal (EACCES). The holder removes the file (where its folder lets it) before letting the lock go: whoever locked a
// file that was removed from its name meanwhile takes the new one (8 times at most, then it is busy). A taker that
// finds it held waits at most `wait`, trying again every 50 ms (0: one try), then gives up with busy() set; an
// interrupted try (EINTR) counts against the same wait: nothing hangs on a process that hangs or was stopped, or on
// calls that never answer. Where the file system cannot lock the file at all, it is removed again and held() stays
// false without busy() or error(): the change goes on without the lock, and nothing is left that every later start
// would probe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "game/whole_file.h"

namespace kestrin::game {

class file_lock {
 public:
  // Takes the lock through ops->lock (a test's operations may refuse it).
  file_lock(const kestrin_file_ops *ops, const char *path, std::chrono::milliseconds wait);
  ~file_lock();
  file_lock(const file_lock &) = delete;
  file_lock &operator=(const file_lock &) = delete;

  bool held() const { return fd_ >= 0; }
  bool busy() const { return busy_; }  // another process held it still after the wait
  // Why no lock could be taken: the system's number, EISDIR or kestrin_file_not_plain for what is at its name
  // (kestrin_file_write_reason words it); 0 when held, busy, or the file system has no such locks.
  int error() const { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool busy_ = false;
  int error_ = 0;
};

// How long an import into a save waits for another import of it to end, and a run starting on a save for an
// import under way (each import is a few small files).
inline constexpr std::chrono::milliseconds save_import_wait{3000};

}  // namespace kestrin::game

// ---- A battery save held by the run that plays it
//
// A run that may store into a battery save holds it for as long as it may: the lock of "<save>.playing.lock"
// (file_lock) beside the file the save's path names through its links, its name as the folder compares names (in
// its folded form where the folder folds case), fitted to the folder's limit as a temporary's name is
// (kestrin_file_name_beside): every link and spelling of one save meets the one lock. An import into a save holds
// "<save>.importing.lock", named by the same rule, for its whole life, and takes the holds of the save and of its
// save with mods without waiting right after it: a save a run plays is never imported into. A run that finds the
// hold taken waits for an import under way (at most save_import_wait), then tries once more.
inline constexpr const char *kestrin_save_hold_suffix = ".playing.lock";
inline constexpr const char *kestrin_save_import_lock_suffix = ".importing.lock";

// The lock file of a save with suffix, as above: 0 with it in out, or the system's number (ENAMETOOLONG, ELOOP).
int kestrin_save_lock_path(const char *save_path, const char *suffix, char *out, size_t size);

enum kestrin_save_hold_answer {
  kestrin_save_hold_taken = 0,   // held (a file system that takes no locks: the run goes on without, no record)
  kestrin_save_hold_busy = 1,    // another process plays the save
  kestrin_save_hold_failed = 2,  // no lock file can be there: *error the system's number or kestrin_file_not_plain
};
struct kestrin_save_hold;
// Takes the hold of the save at save_path for this process, waiting for an import into import_save under way (the
// save an import replaces this one with: the plain save of a game with mods, else the save itself). The record
// into *hold (null when none is held); kestrin_save_hold_release lets it go, removing its file.
int kestrin_save_hold_take(const char *save_path, const char *import_save, kestrin_save_hold **hold, int *error);
void kestrin_save_hold_release(kestrin_save_hold *hold);
