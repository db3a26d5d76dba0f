// An advisory lock (flock) on a file of its own beside what it guards, held by one process at a time for a change
// of several files that must not meet another such change (an import into a save, a recording's end). The file is
// made when it is not there, and only ever a plain file: anything else at its name (a folder, a link, a FIFO, a
// device, a socket) is left as it is, never opened, and the lock is not taken, with error() saying why (the change
// fails with it rather than going on unguarded). The holder removes the file before letting the lock go: whoever
// locked a file that was removed from its name meanwhile takes the new one (8 times at most, then it is busy). A
// taker that finds it held waits at most `wait`, trying again every 50 ms (0: one try), then gives up with busy()
// set; an interrupted try (EINTR) counts against the same wait: nothing hangs on a process that hangs or was
// stopped, or on calls that never answer. Where the file system cannot lock the file at all, it is removed again
// and held() stays false without busy() or error(): the change goes on without the lock, and nothing is left that
// every later start would probe.
#pragma once

#include <chrono>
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

}  // namespace kestrin::game
