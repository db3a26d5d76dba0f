// An advisory lock (flock) on a file of its own beside what it guards, held by one process at a time for a change
// of several files that must not meet another such change (an import into a save, a recording's end). The file is
// made when it is not there (never through a link), and the holder removes it before letting the lock go: whoever
// locked a file that was removed from its name meanwhile takes the new one (8 times at most, then it is busy). A taker
// that finds it held waits at most `wait`, trying again every 50 ms (0: one try), then gives up with busy() set:
// nothing hangs on a process that hangs or was stopped. Where the file system cannot lock the file at all, it is
// removed again and held() stays false without busy(): the change goes on without the lock, and nothing is left that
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

 private:
  std::string path_;
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace kestrin::game
