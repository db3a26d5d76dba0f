#include "game/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "game/bytes.h"

namespace {

// Created or emptied, as fopen's "wb", but never waiting: a FIFO left at the temporary's name fails the open
// (ENXIO without a reader) rather than holding the write until one comes, and anything but a plain file is
// refused (EINVAL) rather than written into.
FILE *open_for_writing(const char *path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    const int error = !stated ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

size_t write_bytes(const void *data, size_t length, FILE *file) { return std::fwrite(data, 1, length, file); }

int sync_file(FILE *file) { return ::fsync(::fileno(file)) == 0 ? 0 : -1; }

// The folder holding path: the path up to its last "/" ("/" itself for a file at the root, "." without one).
std::string folder_of(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
}

// A file system that cannot sync folders (EINVAL) has nothing more to do.
int sync_folder_of(const char *path) {
  const std::string folder = folder_of(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = ::fsync(fd) == 0 || errno == EINVAL ? 0 : -1;
  ::close(fd);
  return synced;
}

// The failure's number: errno when the operation set one, else EIO.
int failure() { return errno != 0 ? errno : EIO; }

FILE *open_exclusive(const char *path) { return std::fopen(path, "wbx"); }

// The system's operations with a temporary created exclusively: it never names another write's file.
const kestrin_file_ops exclusive_ops = {
    open_exclusive, write_bytes, std::fflush, sync_file, std::fclose, std::rename, std::remove, sync_folder_of,
};

// The file a symbolic link names (through every link of a chain, whether it exists yet or not), or path itself.
std::string written_through(const char *path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char target[4096];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length <= 0) return current;
    target[length] = '\0';
    const size_t slash = current.rfind('/');
    current =
        target[0] == '/' || slash == std::string::npos ? std::string(target) : current.substr(0, slash + 1) + target;
  }
  return current;
}

// Doubles the buffer's capacity (one spare byte beyond it); false when that cannot be had.
bool grow(kestrin::game::buffer &bytes, size_t &capacity) {
  if (capacity > (SIZE_MAX - 1) / 2) return false;
  auto *grown = static_cast<uint8_t *>(std::realloc(bytes.get(), capacity * 2 + 1));
  if (grown == nullptr) return false;
  (void)bytes.release();
  bytes.reset(grown);
  capacity *= 2;
  return true;
}

// Abandons the stream after a failure, errno left at the failure's number (the clean-up may have changed it).
int give_up(kestrin_file_stream *stream) {
  kestrin_file_stream_abandon(stream);
  errno = stream->error;
  return 0;
}

}  // namespace

const kestrin_file_ops kestrin_file_ops_system = {
    open_for_writing, write_bytes, std::fflush, sync_file, std::fclose, std::rename, std::remove, sync_folder_of,
};

int kestrin_file_stream_open(kestrin_file_stream *stream, const kestrin_file_ops *ops, const char *path,
                             const char *suffix) {
  *stream = kestrin_file_stream{};
  stream->ops = ops;
  stream->error = EINVAL;
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr || suffix[0] == '\0') return 0;
  const int written = std::snprintf(stream->path, sizeof stream->path, "%s", path);
  const int temporary = std::snprintf(stream->temporary, sizeof stream->temporary, "%s%s", path, suffix);
  if (written < 0 || temporary < 0 || static_cast<size_t>(temporary) >= sizeof stream->temporary) {
    stream->error = ENAMETOOLONG;
    return 0;
  }
  errno = 0;
  stream->file = ops->open(stream->temporary);
  stream->error = stream->file == nullptr ? failure() : 0;
  return stream->file != nullptr;
}

int kestrin_file_stream_write(kestrin_file_stream *stream, const void *data, size_t length) {
  if (stream->file == nullptr || stream->error != 0) return 0;
  if (length == 0) return 1;
  errno = 0;
  if (stream->ops->write(data, length, stream->file) != length) stream->error = failure();
  return stream->error == 0;
}

int kestrin_file_stream_flush(kestrin_file_stream *stream) {
  if (stream->file == nullptr || stream->error != 0) return 0;
  errno = 0;
  if (stream->ops->flush(stream->file) != 0 || std::ferror(stream->file)) stream->error = failure();
  return stream->error == 0;
}

void kestrin_file_stream_abandon(kestrin_file_stream *stream) {
  if (stream->file == nullptr) return;
  stream->ops->close(stream->file);
  stream->file = nullptr;
  stream->ops->remove(stream->temporary);
}

int kestrin_file_stream_commit(kestrin_file_stream *stream) {
  if (stream->file == nullptr) {
    errno = stream->error != 0 ? stream->error : EBADF;
    return 0;
  }
  const kestrin_file_ops *ops = stream->ops;
  errno = 0;
  if (stream->error == 0 &&
      (ops->flush(stream->file) != 0 || std::ferror(stream->file) || ops->sync(stream->file) != 0))
    stream->error = failure();
  if (stream->error != 0) return give_up(stream);
  // The target is never removed: until the rename succeeds it keeps its old bytes.
  errno = 0;
  const bool closed = ops->close(stream->file) == 0;
  stream->file = nullptr;
  if (!closed || ops->rename(stream->temporary, stream->path) != 0) {
    stream->error = failure();
    ops->remove(stream->temporary);
    errno = stream->error;
    return 0;
  }
  errno = 0;
  if (ops->sync_folder(stream->path) != 0) {
    stream->error = failure();
    std::fprintf(stderr, "kestrin: %s was written but its folder could not be synced to the disk: %s\n", stream->path,
                 std::strerror(stream->error));
    errno = stream->error;
    return 0;
  }
  return 1;
}

int kestrin_file_target_error(const char *path, const char *suffix) {
  if (path == nullptr || path[0] == '\0' || suffix == nullptr) return EINVAL;
  if (std::strlen(path) + std::strlen(suffix) >= kestrin_file_stream_path_size) return ENAMETOOLONG;
  struct stat info {};
  if (::stat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
  } else if (errno != ENOENT) {
    return errno;
  }
  const std::string folder = folder_of(path);
  if (::stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

int kestrin_file_write_whole(const kestrin_file_ops *ops, const char *path, const char *suffix, const uint8_t *data,
                             size_t length) {
  if (data == nullptr && length != 0) {
    errno = EINVAL;
    return 0;
  }
  kestrin_file_stream stream;
  if (!kestrin_file_stream_open(&stream, ops, path, suffix)) {
    errno = stream.error;
    return 0;
  }
  kestrin_file_stream_write(&stream, data, length);
  return kestrin_file_stream_commit(&stream);
}

int kestrin_session_write_file(const char *path, const uint8_t *data, size_t length) {
  return kestrin_file_write_whole(&kestrin_file_ops_system, path, ".tmp", data, length);
}

namespace {

// How old a shared temporary of a process that is gone must be to be removed: a write takes far less, and a
// writer this process cannot see (another pid namespace sharing the folder) keeps its file meanwhile.
constexpr time_t stale_seconds = 60;

// The process named by a shared temporary of the target ("<name>.tmp-<pid>-<16 hex digits>"), 0 for another file.
pid_t writer_of(const char *entry, const std::string &name) {
  const std::string prefix = name + ".tmp-";
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return 0;
  const char *at = entry + prefix.size();
  char *end = nullptr;
  errno = 0;
  const long pid = std::strtol(at, &end, 10);
  if (errno != 0 || end == at || *at < '1' || *at > '9' || pid <= 0 || *end != '-' || std::strlen(end + 1) != 16)
    return 0;
  for (const char *hex = end + 1; *hex != '\0'; ++hex) {
    if (!std::isxdigit(static_cast<unsigned char>(*hex))) return 0;
  }
  return static_cast<pid_t>(pid);
}

// Removes the temporaries of the target's shared writes left by processes killed mid-write: their process is gone
// and they are old. A live process's temporary and every other file stay.
void remove_stale_temporaries(const std::string &target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const time_t now = std::time(nullptr);
  while (const dirent *entry = ::readdir(dir)) {
    const pid_t pid = writer_of(entry->d_name, name);
    if (pid == 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    const std::string path = folder + "/" + entry->d_name;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime >= stale_seconds) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace

int kestrin_file_write_shared(const char *path, const uint8_t *data, size_t length) {
  if (path == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const std::string target = written_through(path);
  remove_stale_temporaries(target);
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random()));
    errno = 0;
    if (kestrin_file_write_whole(&exclusive_ops, target.c_str(), suffix, data, length)) return 1;
    if (errno != EEXIST) return 0;
  }
  return 0;
}

int kestrin_session_read_file(const char *path, uint8_t **data, size_t *length) {
  int error = 0;
  return kestrin_file_read_whole(path, data, length, &error);
}

FILE *kestrin_file_open_plain(const char *path, int *error) {
  *error = 0;
  if (path == nullptr) {
    *error = ENOENT;
    return nullptr;
  }
  // O_NONBLOCK: a FIFO without a writer would hold the open until one came.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    *error = !stated ? errno : S_ISDIR(info.st_mode) ? EISDIR : kestrin_file_not_plain;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    *error = errno;
    ::close(fd);
  }
  return file;
}

const char *kestrin_file_read_reason(int error) {
  if (error == EISDIR) return "it is a folder";
  if (error == kestrin_file_not_plain) return "it is not a plain file";
  return std::strerror(error);
}

int kestrin_file_read_whole(const char *path, uint8_t **data, size_t *length, int *error) {
  return kestrin_file_read_bounded(path, SIZE_MAX, data, length, error);
}

int kestrin_file_read_bounded(const char *path, size_t limit, uint8_t **data, size_t *length, int *error) {
  if (data != nullptr) *data = nullptr;
  if (length != nullptr) *length = 0;
  *error = EINVAL;
  if (path == nullptr || data == nullptr || length == nullptr) return 0;
  FILE *file = kestrin_file_open_plain(path, error);
  if (file == nullptr) return 0;
  // The size first: a longer file (a sparse one of a GiB) is refused before any of it is read. Then read to
  // the end rather than trusting that size: the file may change while it is read.
  struct stat info {};
  if (limit != SIZE_MAX && ::fstat(::fileno(file), &info) == 0 && static_cast<uint64_t>(info.st_size) > limit) {
    std::fclose(file);
    *error = EFBIG;
    return 0;
  }
  size_t capacity = 65536, used = 0;
  kestrin::game::buffer bytes(static_cast<uint8_t *>(std::malloc(capacity + 1)));
  *error = bytes == nullptr ? ENOMEM : 0;
  while (*error == 0) {
    if (used > limit) {
      *error = EFBIG;
      break;
    }
    if (used == capacity && !grow(bytes, capacity)) {
      *error = ENOMEM;
      break;
    }
    // One byte past the limit at most: enough to see a longer file.
    const size_t room = limit - used < capacity - used ? limit - used + 1 : capacity - used;
    errno = 0;
    used += std::fread(bytes.get() + used, 1, room, file);
    if (std::ferror(file) != 0) *error = errno != 0 ? errno : EIO;
    if (std::feof(file)) break;
  }
  std::fclose(file);
  if (*error != 0) return 0;
  bytes.get()[used] = 0;
  *data = bytes.release();
  *length = used;
  return 1;
}

kestrin_file_held kestrin_file_hold(const char *path, size_t limit) {
  kestrin_file_held held;
  uint8_t *data = nullptr;
  if (kestrin_file_read_bounded(path, limit, &data, &held.length, &held.error)) held.bytes.reset(data);
  return held;
}
