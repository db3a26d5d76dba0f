#include "game/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/bytes.h"

namespace {

FILE *open_for_writing(const char *path) { return std::fopen(path, "wb"); }

size_t write_bytes(const void *data, size_t length, FILE *file) { return std::fwrite(data, 1, length, file); }

int sync_file(FILE *file) { return ::fsync(::fileno(file)) == 0 ? 0 : -1; }

// The folder is the path up to its last "/" ("/" itself for a file at the root, "." without one). A file
// system that cannot sync folders (EINVAL) has nothing more to do.
int sync_folder_of(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = ::fsync(fd) == 0 || errno == EINVAL ? 0 : -1;
  ::close(fd);
  return synced;
}

bool write_and_close(const kestrin_file_ops *ops, FILE *file, const uint8_t *data, size_t length) {
  const bool written = length == 0 || ops->write(data, length, file) == length;
  if (!written || ops->flush(file) != 0 || ops->sync(file) != 0) {
    ops->close(file);
    return false;
  }
  return ops->close(file) == 0;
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

}  // namespace

const kestrin_file_ops kestrin_file_ops_system = {
    open_for_writing, write_bytes, std::fflush, sync_file, std::fclose, std::rename, std::remove, sync_folder_of,
};

int kestrin_file_write_whole(const kestrin_file_ops *ops, const char *path, const char *suffix, const uint8_t *data,
                             size_t length) {
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr || suffix[0] == '\0') return 0;
  if (data == nullptr && length != 0) return 0;
  const std::string temporary = std::string(path) + suffix;
  FILE *file = ops->open(temporary.c_str());
  if (file == nullptr) return 0;
  // The target is never removed: until the rename succeeds it keeps its old bytes.
  if (!write_and_close(ops, file, data, length) || ops->rename(temporary.c_str(), path) != 0) {
    ops->remove(temporary.c_str());
    return 0;
  }
  if (ops->sync_folder(path) != 0) {
    std::fprintf(stderr, "kestrin: %s was written but its folder could not be synced to the disk\n", path);
    return 0;
  }
  return 1;
}

int kestrin_session_write_file(const char *path, const uint8_t *data, size_t length) {
  return kestrin_file_write_whole(&kestrin_file_ops_system, path, ".tmp", data, length);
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
  if (data != nullptr) *data = nullptr;
  if (length != nullptr) *length = 0;
  *error = EINVAL;
  if (path == nullptr || data == nullptr || length == nullptr) return 0;
  FILE *file = kestrin_file_open_plain(path, error);
  if (file == nullptr) return 0;
  // Read to the end rather than trusting a size asked beforehand: the file may change while it is read.
  size_t capacity = 65536, used = 0;
  kestrin::game::buffer bytes(static_cast<uint8_t *>(std::malloc(capacity + 1)));
  *error = bytes == nullptr ? ENOMEM : 0;
  while (*error == 0) {
    if (used == capacity && !grow(bytes, capacity)) {
      *error = ENOMEM;
      break;
    }
    errno = 0;
    used += std::fread(bytes.get() + used, 1, capacity - used, file);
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
