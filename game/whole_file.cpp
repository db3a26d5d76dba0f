#include "game/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>

#include "game/bytes.h"

namespace {

// A temporary: created exclusively, never opening what is already at the name (EEXIST: a FIFO, a link or another
// write's temporary), and never waiting; anything but a plain file is refused (EINVAL) rather than written into.
FILE *open_for_writing(const char *path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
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

// How many links a chain may hold before the store gives up on it (ELOOP): the system's own bound for a path.
constexpr int link_hops = 40;

// The file a store at path writes: path itself, or, when path is a symbolic link, the file it names, through
// every link of a chain, whether that file exists yet or not (a relative link is read from the link's folder).
// 0, or why not: ELOOP for a chain longer than link_hops (a loop), ENAMETOOLONG for a named path past PATH_MAX,
// or the system's number when a link cannot be read.
int resolve_links(const char *path, std::string &file) {
  file = path;
  for (int hops = 0; hops <= link_hops; ++hops) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    if (hops == link_hops) return ELOOP;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(file.c_str(), target, sizeof target);
    if (length < 0) return errno;
    if (length == 0) return ENOENT;
    if (static_cast<size_t>(length) >= sizeof target) return ENAMETOOLONG;
    const size_t slash = file.rfind('/');
    std::string named(target, static_cast<size_t>(length));
    if (named[0] != '/' && slash != std::string::npos) named.insert(0, file, 0, slash + 1);
    if (named.size() >= PATH_MAX) return ENAMETOOLONG;
    file = std::move(named);
  }
  return ELOOP;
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
    open_for_writing, write_bytes,    std::fflush, sync_file, std::fclose, std::rename,
    std::remove,      sync_folder_of, ::flock,     ::opendir, ::getpid,    ::link,
};

namespace {

// How old a temporary must be to be removed on a file system that cannot lock files, where only its process's
// absence tells that its write is over: a write takes far less.
constexpr time_t stale_seconds = 60;
// How many names a write tries when each is taken (EEXIST) or was removed as another's leftover meanwhile.
constexpr int name_attempts = 8;
// The most keys a once_per_process set holds before it starts again (a listing or a line more, nothing lost).
constexpr size_t once_bound = 4096;

// Keys this process has met, each answered "first" once: the targets whose folders it listed for leftovers and
// the folders it said it cannot sync. The set is the process's own: a child forked from it starts afresh.
class once_per_process {
 public:
  bool first(const std::string &key) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (owner_ != ::getpid() || keys_.size() >= once_bound) {
      keys_.clear();
      owner_ = ::getpid();
    }
    return keys_.insert(key).second;
  }

 private:
  std::mutex mutex_;
  pid_t owner_ = 0;
  std::unordered_set<std::string> keys_;
};

// Made once and never destroyed: a thread may still store a file while the process exits.
once_per_process &listed_targets() {
  static auto *const targets = new once_per_process;
  return *targets;
}
once_per_process &unsynced_folders() {
  static auto *const folders = new once_per_process;
  return *folders;
}

// A temporary's name is "<head><suffix>-<pid>-<16 random hex digits>". Its head is the target's name when the
// whole fits the folder's name limit and the path limit; else "<stem>~<16 hex digits of the name's hash>", the
// stem being the name's beginning cut at a character start so that the temporary takes no more than the room
// the target leaves: a name the file system takes is never refused for what its temporary adds.
constexpr size_t random_digits = 16;
constexpr size_t hash_digits = 16;
constexpr char short_mark = '~';
constexpr long name_limit_fallback = 255;

std::string_view name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a 64 of the target's name, in the shortened head: a stem shared by two long names still tells them apart.
std::string name_hash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[hash_digits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

size_t digits_of(long number) {
  size_t digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

// The head of a name kept beside the target with `tail` more bytes after it, or why there is none: the target's
// own name when the whole fits the folder's name limit and PATH_MAX, else the beginning of the name (cut at a
// character's start), short_mark and the whole name's hash. ENAMETOOLONG when the target's own name or path
// passes its limit, or when not even a stem of nothing leaves room for the rest.
int fitted_head(const std::string &target, size_t tail, std::string &head) {
  const std::string_view name = name_of(target);
  const size_t folder_part = target.size() - name.size();
  const long limit = kestrin_file_name_limit(folder_of(target.c_str()).c_str());
  if (name.size() > static_cast<size_t>(limit) || target.size() >= PATH_MAX) return ENAMETOOLONG;
  const size_t room = std::min(static_cast<size_t>(limit), PATH_MAX - 1 - folder_part);
  if (name.size() + tail <= room) {
    head = name;
    return 0;
  }
  if (room < tail + 1 + hash_digits) return ENAMETOOLONG;
  size_t stem = room - tail - 1 - hash_digits;
  while (stem > 0 && (static_cast<unsigned char>(name[stem]) & 0xC0) == 0x80) --stem;
  head = std::string(name.substr(0, stem)) + short_mark + name_hash(name);
  return 0;
}

// The head of the target's temporaries ("<head><suffix>-<pid>-<16 hex digits>") for a pid of so many digits.
int temporary_head(const std::string &target, const char *suffix, size_t pid_digits, std::string &head) {
  return fitted_head(target, std::strlen(suffix) + 1 + pid_digits + 1 + random_digits, head);
}

// The file a temporary is made at: beside the target, "<head><suffix>-<pid>-<16 hex digits>" of this write.
int name_temporary(kestrin_file_stream *stream, const char *suffix) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const long pid = static_cast<long>(stream->ops->process_id());
  const std::string target = stream->path;
  std::string head;
  if (const int error = temporary_head(target, suffix, digits_of(pid), head); error != 0) return error;
  const size_t folder_part = target.size() - name_of(target).size();
  const int written =
      std::snprintf(stream->temporary, sizeof stream->temporary, "%.*s%s%s-%ld-%016llx", static_cast<int>(folder_part),
                    target.c_str(), head.c_str(), suffix, pid, static_cast<unsigned long long>(random()));
  return written >= 0 && static_cast<size_t>(written) < sizeof stream->temporary ? 0 : ENAMETOOLONG;
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Whether a temporary's head names the target: its name, or a beginning of it with the name's hash.
bool head_of(std::string_view head, std::string_view name) {
  if (head == name) return true;
  if (head.size() < 1 + hash_digits || head.size() - 1 - hash_digits >= name.size()) return false;
  const size_t stem = head.size() - 1 - hash_digits;
  return head[stem] == short_mark && head.substr(stem + 1) == name_hash(name) &&
         name.substr(0, stem) == head.substr(0, stem);
}

// The process that made a temporary of the target's name with the suffix, in either form of its head, 0 for
// another file.
pid_t writer_of(std::string_view entry, std::string_view name, std::string_view suffix) {
  if (entry.size() < random_digits + 1 || !all_hex(entry.substr(entry.size() - random_digits))) return 0;
  entry.remove_suffix(random_digits);
  if (entry.back() != '-') return 0;
  entry.remove_suffix(1);
  size_t digits = 0;
  while (digits < entry.size() && std::isdigit(static_cast<unsigned char>(entry[entry.size() - 1 - digits]))) ++digits;
  if (digits == 0 || digits > 10 || digits == entry.size()) return 0;
  const std::string pid_text(entry.substr(entry.size() - digits));
  const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
  if (pid_text[0] == '0' || pid > INT_MAX) return 0;
  entry.remove_suffix(digits);
  if (entry.back() != '-') return 0;
  entry.remove_suffix(1);
  if (entry.size() < suffix.size() || entry.substr(entry.size() - suffix.size()) != suffix) return 0;
  entry.remove_suffix(suffix.size());
  return head_of(entry, name) ? static_cast<pid_t>(pid) : 0;
}

// A temporary opened to test its lock: for writing (never emptied), since NFS takes an exclusive lock only on a
// file open for writing; one this user may only read (another user's, in a shared folder) read-only, which a
// local file system locks as well.
int open_to_test(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Removes one temporary whose write is over: no process holds its lock, and it is this process's own (its pid
// names this run, or an earlier one that had the same pid) or its process is gone as this process sees. A live
// write, of this process too, is known by its lock, which also keeps the file of a writer this process cannot see
// (another pid namespace sharing the folder); the temporary of another process still running stays. It is
// unlinked while locked, so that its writer, should it be alive after all, sees it gone when it takes the lock and
// makes another. A file system without locks leaves the minute's age to judge.
void remove_if_abandoned(const kestrin_file_ops *ops, const std::string &path, pid_t pid, time_t now) {
  if (pid != ops->process_id() && (::kill(pid, 0) == 0 || errno != ESRCH)) return;
  const int fd = open_to_test(path);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const bool locked = ops->lock(fd, LOCK_EX | LOCK_NB) == 0;
    if (locked || (errno != EWOULDBLOCK && errno != EINTR && now - info.st_mtime >= stale_seconds)) {
      ::unlink(path.c_str());
    }
  }
  ::close(fd);
}

// Removes the temporaries of the target's writes with this suffix that runs stopped mid-write left behind, in
// either form of their name; every other file stays, another target's temporaries too. Only a run that ended
// mid-write leaves one, so a process lists the target's folder at its first write of that target alone: a folder
// of many thousand files is read once, not at every store.
void remove_abandoned_temporaries(const kestrin_file_ops *ops, const char *target, const char *suffix) {
  std::string key = target;
  key.push_back('\0');
  key += suffix;
  if (!listed_targets().first(key)) return;
  const std::string folder = folder_of(target);
  const std::string_view name = name_of(target);
  DIR *dir = ops->open_folder(folder.c_str());
  if (dir == nullptr) return;
  const time_t now = std::time(nullptr);
  while (const dirent *entry = ::readdir(dir)) {
    if (const pid_t pid = writer_of(entry->d_name, name, suffix); pid != 0)
      remove_if_abandoned(ops, folder + "/" + entry->d_name, pid, now);
  }
  ::closedir(dir);
}

// What taking the new temporary's lock came to.
enum class lock_taken {
  held,        // this write's own (or the file system has no such locks): go on
  taken_away,  // it is being removed, or was, as another write's leftover: take another name
  failed,      // the lock could not be kept until the rename (no descriptor left): the write fails
};

// The lock that marks the new temporary as a live write's own until it is renamed or removed, taken on the
// descriptor that writes it: on a file system that enforces locks (an SMB share, where a lock held through one
// descriptor fails the writes of every other), the write's own I/O never meets it. A duplicate of that descriptor,
// the same open file, keeps it from the stream's close to the rename. stream->lock stays -1 where the file system
// has no such locks or the operations' file has no descriptor.
lock_taken lock_temporary(kestrin_file_stream *stream) {
  const int fd = ::fileno(stream->file);
  if (fd < 0) return lock_taken::held;
  if (stream->ops->lock(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK || errno == EINTR ? lock_taken::taken_away : lock_taken::held;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_nlink == 0) return lock_taken::taken_away;
  stream->lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return stream->lock >= 0 ? lock_taken::held : lock_taken::failed;
}

void unlock_temporary(kestrin_file_stream *stream) {
  if (stream->lock >= 0) ::close(stream->lock);
  stream->lock = -1;
}

// The folder of a stored file synced so that its rename lasts. The file is in place whatever the sync answers: a
// folder that cannot be synced (one this user may write but not read, a file system that refuses it) is said once
// in the log for that folder, as what a power loss might undo, never as a store that failed.
void sync_folder_or_say(const kestrin_file_ops *ops, const char *path) {
  errno = 0;
  if (ops->sync_folder(path) == 0) return;
  const int error = failure();
  const std::string folder = folder_of(path);
  if (!unsynced_folders().first(folder)) return;
  std::fprintf(stderr,
               "kestrin: files are stored in %s, but the folder cannot be synced to the disk (%s): a power loss may "
               "undo their latest stores; said once for this folder\n",
               folder.c_str(), std::strerror(error));
}

}  // namespace

int kestrin_file_stream_open(kestrin_file_stream *stream, const kestrin_file_ops *ops, const char *path,
                             const char *suffix) {
  *stream = kestrin_file_stream{};
  stream->ops = ops;
  stream->lock = -1;
  stream->error = EINVAL;
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr || suffix[0] == '\0') return 0;
  // A link is written through: the temporary and the rename are beside the file it names, the link stays.
  std::string file;
  stream->error = resolve_links(path, file);
  if (stream->error != 0) return 0;
  const int written = std::snprintf(stream->path, sizeof stream->path, "%s", file.c_str());
  stream->error = written < 0 || static_cast<size_t>(written) >= sizeof stream->path ? ENAMETOOLONG
                                                                                     : name_temporary(stream, suffix);
  if (stream->error != 0) return 0;
  remove_abandoned_temporaries(ops, stream->path, suffix);
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    if (attempt > 0) name_temporary(stream, suffix);
    errno = 0;
    stream->file = ops->open(stream->temporary);
    if (stream->file == nullptr) {
      stream->error = failure();
      if (stream->error != EEXIST) return 0;
      continue;
    }
    stream->error = 0;
    const lock_taken lock = lock_temporary(stream);
    if (lock == lock_taken::held) return 1;
    if (lock == lock_taken::failed) {
      stream->error = failure();
      return give_up(stream);
    }
    ops->close(stream->file);
    stream->file = nullptr;
    stream->error = EEXIST;
  }
  return 0;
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
  if (stream->file == nullptr && !stream->ready) return;
  // Removed while its lock is held: no other write's clean-up finds it free meanwhile.
  stream->ops->remove(stream->temporary);
  if (stream->file != nullptr) stream->ops->close(stream->file);
  stream->file = nullptr;
  stream->ready = 0;
  unlock_temporary(stream);
}

int kestrin_file_stream_ready(kestrin_file_stream *stream) {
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
  // The lock is held until the temporary's name is gone.
  errno = 0;
  const bool closed = ops->close(stream->file) == 0;
  stream->file = nullptr;
  stream->ready = 1;
  if (closed) return 1;
  stream->error = failure();
  return give_up(stream);
}

int kestrin_file_stream_place(kestrin_file_stream *stream) {
  if (!stream->ready) {
    errno = stream->error != 0 ? stream->error : EBADF;
    return 0;
  }
  // The target is never removed: until the rename succeeds it keeps its old bytes.
  errno = 0;
  if (stream->ops->rename(stream->temporary, stream->path) != 0) {
    stream->error = failure();
    return give_up(stream);
  }
  stream->ready = 0;
  unlock_temporary(stream);
  sync_folder_or_say(stream->ops, stream->path);
  return 1;
}

int kestrin_file_stream_commit(kestrin_file_stream *stream) {
  return kestrin_file_stream_ready(stream) && kestrin_file_stream_place(stream);
}

int kestrin_file_set_aside(const kestrin_file_ops *ops, const char *path, const char *suffix, int move, char *kept,
                           size_t size, int *linked) {
  *linked = 0;
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr || suffix[0] == '\0') {
    errno = EINVAL;
    return 0;
  }
  remove_abandoned_temporaries(ops, path, suffix);
  kestrin_file_stream names{};
  names.ops = ops;
  const int written = std::snprintf(names.path, sizeof names.path, "%s", path);
  if (written < 0 || static_cast<size_t>(written) >= sizeof names.path || name_temporary(&names, suffix) != 0 ||
      std::strlen(names.temporary) >= size) {
    errno = ENAMETOOLONG;
    return 0;
  }
  std::memcpy(kept, names.temporary, std::strlen(names.temporary) + 1);
  // A link never replaces a file at the new name; a rename would, so a name taken is passed over first.
  if (!move && ops->link(path, kept) == 0) {
    *linked = 1;
    return 1;
  }
  if (!move && errno == EEXIST) return 0;
  struct stat info {};
  if (::lstat(kept, &info) == 0) {
    errno = EEXIST;
    return 0;
  }
  errno = 0;
  if (ops->rename(path, kept) == 0) return 1;
  errno = failure();
  return 0;
}

int kestrin_file_target_error(const char *path, const char *suffix) {
  if (path == nullptr || path[0] == '\0' || suffix == nullptr) return EINVAL;
  std::string file;
  if (const int error = resolve_links(path, file); error != 0) return error;
  // Judged for the widest pid: a target accepted here is stored whatever pid the write runs under.
  std::string head;
  if (const int error = temporary_head(file, suffix, digits_of(INT_MAX), head); error != 0) return error;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
  } else if (errno != ENOENT) {
    return errno;
  }
  const std::string folder = folder_of(file.c_str());
  if (::stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

int kestrin_file_resolve(const char *path, char *out, size_t size) {
  if (path == nullptr || out == nullptr || size == 0) return EINVAL;
  out[0] = '\0';
  std::string file;
  if (const int error = resolve_links(path, file); error != 0) return error;
  if (file.size() >= size) return ENAMETOOLONG;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return 0;
}

int kestrin_file_name_beside(const char *path, const char *suffix, char *out, size_t size) {
  if (path == nullptr || path[0] == '\0' || suffix == nullptr || out == nullptr || size == 0) return EINVAL;
  out[0] = '\0';
  const std::string target = path;
  std::string head;
  if (const int error = fitted_head(target, std::strlen(suffix), head); error != 0) return error;
  const size_t folder_part = target.size() - name_of(target).size();
  const int written = std::snprintf(out, size, "%.*s%s%s", static_cast<int>(folder_part), path, head.c_str(), suffix);
  if (written >= 0 && static_cast<size_t>(written) < size) return 0;
  out[0] = '\0';
  return ENAMETOOLONG;
}

long kestrin_file_name_limit(const char *folder) {
  const long limit = folder != nullptr ? ::pathconf(folder, _PC_NAME_MAX) : -1;
  return limit > 0 ? limit : name_limit_fallback;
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
