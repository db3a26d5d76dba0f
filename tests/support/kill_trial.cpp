/*
 * Forks children to test what happens when a process dies or holds something. Where the parent
 * must wait for the child to reach a point, the child sends one byte through a pipe.
 */
#include "support/kill_trial.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrin::test {

bool kill_during(const std::function<void()> &first, const std::function<void()> &again, long moment_us) {
  // The child says when its first write is whole, so that the moment is counted from a running writer even
  // when the machine is too busy to schedule the child at once.
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(ready[0]);
    first();
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::close(ready[1]);
    // Never returns, so that only a signal ends the child here.
    for (;;) again();
  }
  ::close(ready[1]);
  char byte = 0;
  // With the parent's write end closed, a child that dies early makes this read return 0 instead
  // of waiting for ever.
  const bool told = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (told) ::usleep(static_cast<useconds_t>(moment_us));
  ::kill(child, SIGKILL);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && told && WIFSIGNALED(status);
}

bool run_in_child(const std::function<bool()> &work) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  // _exit skips the exit handlers and stream buffers copied from the parent.
  if (child == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waiting for the child removes its process entry too, so it is not left as a zombie.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  return child > 0 && ::waitpid(child, nullptr, 0) == child ? child : -1;
}

child_holding::child_holding(const std::function<bool()> &hold) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    const char byte = hold() ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // A failed hold sends 0: the child still waits, and the destructor still ends it.
  holding_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
  ::close(ready[0]);
}

child_holding::~child_holding() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Waiting makes sure the child has ended before the destructor returns.
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace kestrin::test
