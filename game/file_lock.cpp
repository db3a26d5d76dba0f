#include "game/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "game/file_names.h"

namespace kestrin::game {
namespace {

// How often a taker tries again while another holds the lock (or its try was interrupted).
constexpr std::chrono::milliseconds lock_retry{50};
// How many times a lock is taken again when the file locked was removed from its name meanwhile.
constexpr int lock_attempts = 8;

// Takes the lock without blocking, trying again until the deadline while another holds it or the try is
// interrupted: 0, or -1 with errno (EWOULDBLOCK once the wait is over).
int lock_until(const kestrin_file_ops *ops, int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (ops->lock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return -1;
    }
    std::this_thread::sleep_for(lock_retry);
  }
}

// Why what is at the lock's name is no lock file of ours: 0 for a plain file or nothing there.
int not_a_lock_file(const struct stat &info) {
  if (S_ISREG(info.st_mode)) return 0;
  return S_ISDIR(info.st_mode) ? EISDIR : kestrin_file_not_plain;
}

// The lock file opened (made when it is not there): its descriptor, or -1 with why in error. Anything but a plain
// file at the name is never opened (a device's open may act) and never made into one. A lock file this account may
// not write (one another account's run left in a shared folder) is opened for reading, its write's refusal kept in
// denied: a lock taken through it meets every other taker's all the same.
int open_lock_file(const std::string &path, int &error, int &denied) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && (error = not_a_lock_file(info)) != 0) return -1;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  denied = fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS) ? errno : 0;
  if (denied != 0) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ELOOP && errno != ENXIO) errno = denied;
  }
  if (fd < 0) {
    error = errno == ELOOP || errno == ENXIO ? kestrin_file_not_plain : errno;
    return -1;
  }
  if (::fstat(fd, &info) != 0 || (error = not_a_lock_file(info)) != 0) {
    if (error == 0) error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

file_lock::file_lock(const kestrin_file_ops *ops, const char *path, std::chrono::milliseconds wait) : path_(path) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; attempt < lock_attempts && fd_ < 0; ++attempt) {
    int denied = 0;
    const int held = open_lock_file(path_, error_, denied);
    if (held < 0) return;
    if (lock_until(ops, held, deadline) != 0) {
      busy_ = errno == EWOULDBLOCK;
      // A file system that locks only what is open for writing (NFS) takes no lock through a file this account
      // may not write: the file is another's, kept, and the lock not taken for its refusal.
      if (!busy_ && denied != 0) error_ = denied;
      if (!busy_ && denied == 0) ::unlink(path_.c_str());
      ::close(held);
      return;
    }
    struct stat mine {
    }, named{};
    if (::fstat(held, &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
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

struct kestrin_save_hold {
  std::unique_ptr<kestrin::game::file_lock> lock;
};

namespace {

// Room for a lock file's path: a save's path with its suffix.
constexpr size_t lock_path_size = 4352;

std::unique_ptr<kestrin::game::file_lock> try_lock(const char *path) {
  return std::make_unique<kestrin::game::file_lock>(&kestrin_file_ops_system, path, std::chrono::milliseconds{0});
}

}  // namespace

int kestrin_save_lock_path(const char *save_path, const char *suffix, char *out, size_t size) {
  if (save_path == nullptr || save_path[0] == '\0' || size == 0) return EINVAL;
  char resolved[lock_path_size];
  if (const int error = kestrin_file_resolve(save_path, resolved, sizeof resolved); error != 0) return error;
  const std::string file(resolved);
  const size_t slash = file.rfind('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  // The folder as its file system holds it: a user-space file system may give each spelling of it a file of its
  // own, whose locks would never meet.
  const std::string given = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const std::string folder = kestrin_folder_on_disk(given);
  const int folds = kestrin_folder_folds_case(folder.c_str());
  const std::string beside = slash == std::string::npos && folder == given ? "" : folder == "/" ? "/" : folder + "/";
  return kestrin_file_name_beside((beside + kestrin_name_key(folds, name)).c_str(), suffix, out, size);
}

int kestrin_save_hold_take(const char *save_path, const char *import_save, kestrin_save_hold **hold, int *error) {
  *hold = nullptr;
  *error = 0;
  char path[lock_path_size];
  if (const int named = kestrin_save_lock_path(save_path, kestrin_save_hold_suffix, path, sizeof path); named != 0) {
    *error = named;
    return kestrin_save_hold_failed;
  }
  std::unique_ptr<kestrin::game::file_lock> lock = try_lock(path);
  char import_lock[lock_path_size];
  if (lock->busy() && import_save != nullptr &&
      kestrin_save_lock_path(import_save, kestrin_save_import_lock_suffix, import_lock, sizeof import_lock) == 0) {
    // An import holds the save while it holds its own lock: once that lock is free, so is the save unless a run
    // plays it.
    lock.reset();
    const kestrin::game::file_lock import(&kestrin_file_ops_system, import_lock, kestrin::game::save_import_wait);
    lock = try_lock(path);
  }
  if (lock->busy()) return kestrin_save_hold_busy;
  if (lock->error() != 0) {
    *error = lock->error();
    return kestrin_save_hold_failed;
  }
  if (!lock->held()) return kestrin_save_hold_taken;
  *hold = new (std::nothrow) kestrin_save_hold{std::move(lock)};
  if (*hold != nullptr) return kestrin_save_hold_taken;
  *error = ENOMEM;
  return kestrin_save_hold_failed;
}

void kestrin_save_hold_release(kestrin_save_hold *hold) { delete hold; }
