#include "game/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace kestrin::game {
namespace {

// How often a taker tries again while another holds the lock.
constexpr std::chrono::milliseconds lock_retry{50};
// How many times a lock is taken again when the file locked was removed from its name meanwhile.
constexpr int lock_attempts = 8;

// Takes the lock without blocking, trying again until the deadline while another holds it: 0, or -1 with errno.
int lock_until(const kestrin_file_ops *ops, int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (ops->lock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(lock_retry);
  }
}

}  // namespace

file_lock::file_lock(const kestrin_file_ops *ops, const char *path, std::chrono::milliseconds wait) : path_(path) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; attempt < lock_attempts && fd_ < 0; ++attempt) {
    const int held = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (held < 0) return;
    if (lock_until(ops, held, deadline) != 0) {
      busy_ = errno == EWOULDBLOCK;
      if (!busy_) ::unlink(path_.c_str());
      ::close(held);
      return;
    }
    struct stat mine {
    }, named{};
    if (::fstat(held, &mine) == 0 && ::stat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      fd_ = held;
    } else {
      ::close(held);
    }
  }
  // Every file locked was taken from its name by another taker: the lock is theirs still.
  if (fd_ < 0) busy_ = true;
}

file_lock::~file_lock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace kestrin::game
