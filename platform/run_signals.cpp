#include "platform/run_signals.h"

#include "platform/sdl_backend.h"


#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr std::array<int, 3> end_signals = {SIGINT, SIGTERM, SIGHUP};

// Process-wide, as the signals are. The count and the pipe's ends are written before the handler is installed
// and read by it; the pipe is made once and kept for the process.
std::atomic<int> asked{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler writes the note");
int wake_read = -1, wake_write = -1;
std::atomic<uint32_t> continued{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the handler counts the continues");

void note_end(int) {
  const int saved = errno;
  asked = 1;
  if (wake_write >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake_write, &byte, 1);  // a full pipe already wakes
  }
  errno = saved;
}

void note_continue(int) { continued.fetch_add(1, std::memory_order_relaxed); }

// The continue's note, taken whatever was there: a continue resumes the process with or without a handler.
void catch_continue() {
  struct sigaction current {};
  if (sigaction(SIGCONT, nullptr, &current) != 0 || current.sa_handler == note_continue) return;
  struct sigaction action {};
  action.sa_handler = note_continue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &action, nullptr);
}

void open_wake_pipe() {
  if (wake_read >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  fcntl(ends[1], F_SETFL, O_NONBLOCK);  // the handler never blocks
  wake_read = ends[0];
  wake_write = ends[1];
}

void catch_one(int number) {
  struct sigaction current {};
  if (sigaction(number, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN || current.sa_handler == note_end) return;
  struct sigaction action {};
  action.sa_handler = note_end;
  sigemptyset(&action.sa_mask);
  for (const int other : end_signals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;  // the run's reads and writes go on; its waits wake through the pipe
  sigaction(number, &action, nullptr);
}

// The wake-up thread: one byte a signal; a byte with `stopping` set ends it.
struct waker {
  std::mutex lock;  // over depth and thread
  int depth = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
};
// Never destroyed: a process that exits with the thread running (a library's exit) must not end in terminate().
waker &wake = *new waker;

void wake_loop() {
  sigset_t mask;
  sigemptyset(&mask);
  for (const int number : end_signals) sigaddset(&mask, number);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);  // the handler runs on the threads that wait
  for (;;) {
    char byte = 0;
    const ssize_t got = read(wake_read, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || wake.stopping.load()) return;
    if (asked.load() == 0) continue;
    // No SDL event is pushed from here: SDL wakes a waiting thread through an X connection of its own, and on a
    // server that went meanwhile Xlib exits the process from this thread, holding SDL's event lock (the main
    // thread then waits on it for good). Every loop's wait ends within kestrin_sdl_wait_most_ms and takes the note.
    kestrin_sdl_unblock_waits();  // the main thread may wait inside SDL for a window's map, which no loop bounds
  }
}

}  // namespace

void kestrin_run_signals_catch() {
  open_wake_pipe();
  for (const int number : end_signals) catch_one(number);
  catch_continue();
  kestrin_run_signals_ignore_pipe();
}

void kestrin_run_signals_ignore_pipe() { std::signal(SIGPIPE, SIG_IGN); }

int kestrin_run_signals_take() { return asked.exchange(0) != 0 ? 1 : 0; }

int kestrin_run_signals_pending() { return asked.load() != 0 ? 1 : 0; }

uint32_t kestrin_run_signals_continues() { return continued.load(std::memory_order_relaxed); }

void kestrin_run_signals_wake_start() {
  const std::lock_guard<std::mutex> hold(wake.lock);
  if (wake.depth++ != 0 || wake_read < 0) return;
  wake.stopping = false;
  try {
    wake.thread = std::thread(wake_loop);
  } catch (const std::system_error &) {
    // Without the thread a waiting loop still sees the note at its next wake.
  }
}

void kestrin_run_signals_wake_stop() {
  const std::lock_guard<std::mutex> hold(wake.lock);
  if (wake.depth == 0 || --wake.depth != 0 || !wake.thread.joinable()) return;
  wake.stopping = true;
  const char byte = 0;
  while (write(wake_write, &byte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  wake.thread.join();
}
