// A writer killed at a chosen moment: the kill trials of the durable writes.
#pragma once

#include <sys/types.h>

#include <functional>

namespace kestrin::test {

// Forks a child that runs `first` (a first write made whole), tells this process so, then runs `again` without
// end; kills it with SIGKILL `moment_us` microseconds after it told, and reaps it. True when the child was
// killed by the signal (not ended on its own nor failed to start).
bool kill_during(const std::function<void()> &first, const std::function<void()> &again, long moment_us);

// Runs `work` in a forked child, a process of its own (nothing this process did once counts there), and waits for
// its end: true when the child ended by itself with work's answer true.
bool run_in_child(const std::function<bool()> &work);

// The pid of a child forked and reaped at once: a process that is gone. -1 when none could be forked.
pid_t ended_process();

// A forked child that runs `hold` (a lock taken, say), tells this process and then waits without end: while the
// record lives, what hold took is held by another process. The destructor kills and reaps it.
class child_holding {
 public:
  explicit child_holding(const std::function<bool()> &hold);
  ~child_holding();
  child_holding(const child_holding &) = delete;
  child_holding &operator=(const child_holding &) = delete;
  // Whether the child runs and told that hold succeeded.
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace kestrin::test
