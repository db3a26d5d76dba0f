#include "game/whole_file.h"
#include "core/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/bytes.h"

namespace {

bool plain_kind(mode_t mode) { return S_ISREG(mode); }

// What an output the player names may be written straight into: a character device (/dev/null, a terminal) or a
// FIFO (a pipe, /dev/stdout into one). A block device or a socket is no such output.
bool straight_kind(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

// A descriptor opened for writing without waiting, as a stdio stream once it is known to be of the kind wanted
// (`refused` in errno otherwise), O_NONBLOCK cleared; none, the descriptor closed, on failure.
FILE *writing_stream(int fd, bool (*wanted)(mode_t), int refused) {
  if (fd < 0) return nullptr;
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  if (!stated || !wanted(info.st_mode)) {
    const int error = !stated ? errno : refused;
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

// A temporary: created exclusively, never opening what is already at the name (EEXIST: a FIFO, a link or another
// write's temporary), and never waiting; anything but a plain file is refused (EINVAL) rather than written into.
// Made with 0666 less the umask, the mode of a new file.
FILE *open_for_writing(const char *path) {
  return writing_stream(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666), plain_kind, EINVAL);
}

// An output's device or FIFO: opened without waiting (a FIFO with no reader answers ENXIO at once), never made
// and never emptied. What has become a plain file or a folder since it was looked at is refused (EAGAIN).
FILE *open_straight(const char *path) {
  return writing_stream(::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), straight_kind, EAGAIN);
}

int status_of(const char *path, struct stat *info) { return ::stat(path, info); }

// Judged for the effective ids, those the process writes with.
int access_for_writing(const char *path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); }

size_t write_bytes(const void *data, size_t length, FILE *file) { return std::fwrite(data, 1, length, file); }

// Whether the process may act for any file's owner (CAP_FOWNER among its effective capabilities); root is taken as
// such where the capabilities cannot be read.
bool acts_for_any_owner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

int acts_as_owner(uid_t owner) { return owner == ::geteuid() || acts_for_any_owner() ? 1 : 0; }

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
// or the system's number when a link cannot be read. A name the folder cannot look up for its length is no link:
// making the file there answers for it.
int resolve_links(const char *path, std::string &file) {
  file = path;
  if (file.size() >= PATH_MAX) return ENAMETOOLONG;
  for (int hops = 0; hops <= link_hops; ++hops) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return errno == ENOENT || errno == ENAMETOOLONG ? 0 : errno;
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
    open_for_writing, write_bytes,        std::fflush,   sync_file, std::fclose, std::rename,
    std::remove,      sync_folder_of,     ::flock,       ::opendir, ::getpid,    ::link,
    status_of,        access_for_writing, open_straight, acts_as_owner, ::fchown,
};

namespace {

// How old a temporary must be to be removed on a file system that cannot lock files, where only its process's
// absence tells that its write is over: a write takes far less.
constexpr time_t stale_seconds = 60;
// How many names a write tries when each is taken (EEXIST) or was removed as another's leftover meanwhile.
constexpr int name_attempts = 8;
// The most entries a process_memory holds before it starts again (a listing, a line or a probe more, nothing lost).
constexpr size_t once_bound = 4096;
// The longest name most file systems take, in bytes (ext4, XFS, Btrfs, tmpfs) or in characters (FAT, exFAT, NTFS).
constexpr size_t common_name_limit = 255;

// What this process has learnt, used under its lock: a child forked from it starts afresh, and so does a store
// grown to once_bound entries. Made once and never destroyed: a thread may still store a file while the process
// exits.
template <class Store>
class process_memory {
 public:
  template <class Use>
  auto use(Use &&use) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (owner_ != ::getpid() || store_.size() >= once_bound) {
      store_.clear();
      owner_ = ::getpid();
    }
    return use(store_);
  }

 private:
  std::mutex mutex_;
  pid_t owner_ = 0;
  Store store_;
};

using met_keys = process_memory<std::unordered_set<std::string>>;

// Whether this process meets the key for the first time.
bool first_time(met_keys &keys, const std::string &key) {
  return keys.use([&](std::unordered_set<std::string> &met) { return met.insert(key).second; });
}

// The targets whose folders this process listed for leftovers, and the folders it said it cannot sync.
met_keys &listed_targets() {
  static auto *const targets = new met_keys;
  return *targets;
}
met_keys &unsynced_folders() {
  static auto *const folders = new met_keys;
  return *folders;
}

// A temporary's name is "<head><suffix>-<pid>-<16 random hex digits>", and a name kept beside the target
// "<head><suffix>". Its head is tried as the target's own name first; the folder refusing that (ENAMETOOLONG), it
// is "<stem>~<16 hex digits of the name's hash>", the stem a beginning of the name cut at a character's start:
// first, when the whole would pass PATH_MAX, the longest stem the path leaves room for; then (or else) the
// longest that keeps the name no longer than the target's own, in bytes and in characters, which a folder that
// holds the target takes whatever limit it counts in.
constexpr size_t random_digits = 16;
constexpr size_t hash_digits = 16;
constexpr char short_mark = '~';
constexpr int name_forms = 3;  // whole, fitted to the path's room, fitted to the target's own name

std::string_view name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The UTF-8 characters of a text (a byte that is no character's start counted with the one before).
size_t characters_of(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !continues_character(c); }));
}

// FNV-1a 64 of the target's name, in the shortened head: a stem shared by two long names still tells them apart.
std::string name_hash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[hash_digits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

uint64_t random_bits() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random();
}

// "<stem>~<hash>" for a name followed by `tail`: the longest stem of whole characters that keeps head and tail
// within `bytes` and `characters`; ENAMETOOLONG when not even an empty stem does.
int fitted_head(std::string_view name, std::string_view tail, size_t bytes, size_t characters, std::string &head) {
  const size_t fixed = 1 + hash_digits + tail.size(), fixed_characters = 1 + hash_digits + characters_of(tail);
  if (bytes < fixed || characters < fixed_characters) return ENAMETOOLONG;
  size_t stem = 0;
  for (size_t counted = 0; stem < name.size() && counted < characters - fixed_characters; ++counted) {
    size_t end = stem + 1;
    while (end < name.size() && continues_character(name[end])) ++end;
    if (end > bytes - fixed) break;
    stem = end;
  }
  head = std::string(name.substr(0, stem)) + short_mark + name_hash(name);
  return 0;
}

// The name beside the target with `tail` after its head, in one of the name_forms forms (0 whole), into out:
// 0, or ENAMETOOLONG when that form does not apply (the whole path would pass PATH_MAX; the path's room already
// holds the whole) or leaves no room.
int name_in_form(const std::string &target, std::string_view tail, int form, std::string &out) {
  const std::string_view name = name_of(target);
  const size_t folder_part = target.size() - name.size();
  const bool past_path = target.size() + tail.size() >= PATH_MAX;
  std::string head;
  if (form == 0) {
    if (past_path) return ENAMETOOLONG;
    head = name;
  } else if (form == 1) {
    if (!past_path || folder_part >= PATH_MAX - 1) return ENAMETOOLONG;
    if (const int error = fitted_head(name, tail, PATH_MAX - 1 - folder_part, SIZE_MAX, head); error != 0) return error;
  } else if (const int error = fitted_head(name, tail, name.size(), characters_of(name), head); error != 0) {
    return error;
  }
  out.assign(target, 0, folder_part).append(head).append(tail);
  return 0;
}

// The file a temporary or a second name is made at, in the form given: "<head><suffix>-<pid>-<16 hex digits>"
// beside the target, the digits the tag's. 0, or ENAMETOOLONG when that form does not apply.
int leftover_name(const kestrin_file_ops *ops, const std::string &target, const char *suffix, uint64_t tag, int form,
                  std::string &out) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "-%ld-%016llx", static_cast<long>(ops->process_id()),
                static_cast<unsigned long long>(tag));
  return name_in_form(target, std::string(suffix) + tail, form, out);
}

// A temporary's name, of this write alone: its digits random.
int temporary_name(const kestrin_file_ops *ops, const std::string &target, const char *suffix, int form,
                   std::string &out) {
  return leftover_name(ops, target, suffix, random_bits(), form, out);
}

// The stream's temporary named so: 0, or ENAMETOOLONG (that form does not apply or does not fit the stream's room).
int name_temporary(kestrin_file_stream *stream, const char *suffix, int form) {
  std::string temporary;
  if (const int error = temporary_name(stream->ops, stream->path, suffix, form, temporary); error != 0) return error;
  if (temporary.size() >= sizeof stream->temporary) return ENAMETOOLONG;
  std::memcpy(stream->temporary, temporary.c_str(), temporary.size() + 1);
  return 0;
}

// What asking the folder about a name came to.
enum class name_fit {
  taken,     // it is there, or a file of its length could be made
  too_long,  // the folder refuses a name that long (ENAMETOOLONG)
  unknown,   // nothing could be made to ask (a read-only folder, one missing)
};

// What probes found of the lengths of names a folder takes, in this process (keyed by the folder and the operations
// that asked): a folder that takes a name of so many bytes and characters takes every name no longer in either, and
// refuses every name no shorter in both than one it refused.
struct name_length {
  size_t bytes, characters;
  bool taken;
};
using folder_lengths = process_memory<std::unordered_map<std::string, std::vector<name_length>>>;

folder_lengths &lengths_asked() {
  static auto *const lengths = new folder_lengths;
  return *lengths;
}

name_fit known_fit(const std::string &key, const name_length &asked) {
  return lengths_asked().use([&](auto &answers) {
    const auto found = answers.find(key);
    if (found == answers.end()) return name_fit::unknown;
    for (const name_length &seen : found->second) {
      if (seen.taken && asked.bytes <= seen.bytes && asked.characters <= seen.characters) return name_fit::taken;
      if (!seen.taken && asked.bytes >= seen.bytes && asked.characters >= seen.characters) return name_fit::too_long;
    }
    return name_fit::unknown;
  });
}

name_fit learn_fit(const std::string &key, name_length asked, name_fit fit) {
  if (fit == name_fit::unknown) return fit;
  asked.taken = fit == name_fit::taken;
  lengths_asked().use([&](auto &answers) { answers[key].push_back(asked); });
  return fit;
}

// A probe's name, "<fill>.kestrin-probe-<pid>-<16 random hex digits>": of a process, as a temporary's name is, so
// that what a run killed between its making and its removal left is known and swept (remove_abandoned_probes);
// never the name of anything stored. It has as many bytes and characters as the name it stands for: the fill is
// that name less as many of its ASCII characters (from its end) as the rest takes, its other characters its own;
// for a name of fewer ASCII characters, characters of as many bytes as its own take up. Empty when no name of the
// rest's form is that short (nothing is made: the answer is unknown).
constexpr std::string_view probe_suffix = ".kestrin-probe";

// `characters` characters in `bytes` bytes: "x" and characters of two and three bytes, of four only where these
// cannot make up the bytes. Empty when no characters make them up.
std::string fill_of(size_t bytes, size_t characters) {
  static constexpr const char *sized[] = {"x", "\xc3\xa9", "\xe3\x81\x82", "\xf0\x9f\x98\x80"};
  if (bytes < characters) return {};
  size_t extra = bytes - characters;  // the bytes beyond one a character
  const size_t most = extra > 2 * characters ? 3 : 2;
  std::string fill;
  for (size_t i = 0; i < characters; ++i) {
    const size_t more = std::min(extra, most);
    fill += sized[more];
    extra -= more;
  }
  return extra == 0 ? fill : std::string();
}

std::string probe_name(const kestrin_file_ops *ops, std::string_view name) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%.*s-%ld-%016llx", static_cast<int>(probe_suffix.size()), probe_suffix.data(),
                static_cast<long>(ops->process_id()), static_cast<unsigned long long>(random_bits()));
  const size_t rest = std::strlen(tail);
  std::string fill(name);
  size_t owed = rest;
  for (size_t at = fill.size(); at-- > 0 && owed > 0;) {
    if (static_cast<unsigned char>(fill[at]) < 0x80) {
      fill.erase(at, 1);
      --owed;
    }
  }
  const size_t characters = characters_of(name);
  if (owed > 0) fill = characters < rest ? std::string() : fill_of(name.size() - rest, characters - rest);
  return fill.empty() && name.size() != rest ? std::string() : fill + tail;
}

void remove_abandoned_probes(const kestrin_file_ops *ops, const std::string &folder);

// A probe's answer made once for a length in a folder, through the operations that asked it. It holds its lock
// (as a temporary does) until it is removed.
name_fit probe_folder(const kestrin_file_ops *ops, const std::string &path) {
  const std::string folder = folder_of(path.c_str());
  const std::string name = probe_name(ops, name_of(path));
  if (name.empty()) return name_fit::unknown;
  remove_abandoned_probes(ops, folder);
  const std::string probe = folder + "/" + name;
  errno = 0;
  if (FILE *file = ops->open(probe.c_str())) {
    if (const int fd = ::fileno(file); fd >= 0) ops->lock(fd, LOCK_EX | LOCK_NB);
    ops->remove(probe.c_str());
    ops->close(file);
    return name_fit::taken;
  }
  // EEXIST: a file of the probe's name, as long, is there.
  return errno == EEXIST ? name_fit::taken : errno == ENAMETOOLONG ? name_fit::too_long : name_fit::unknown;
}

// Whether the folder takes the name at path, asked rather than reckoned from the limit it reports: a name there
// is taken; one stat says is too long is not; else what an earlier probe of this process found answers, or a probe
// is made exclusively beside it and removed at once: first one of the longest name most file systems take (255
// ASCII characters), which answers for every shorter name, then, when the folder refuses that, one of the name's
// own length.
name_fit ask_folder(const kestrin_file_ops *ops, const std::string &path) {
  struct stat info {};
  errno = 0;
  if (ops->status(path.c_str(), &info) == 0 || errno == ELOOP) return name_fit::taken;
  if (errno == ENAMETOOLONG) return name_fit::too_long;
  if (errno != ENOENT) return name_fit::unknown;
  const std::string_view name = name_of(path);
  const name_length asked{name.size(), characters_of(name), false};
  const std::string folder = folder_of(path.c_str());
  const std::string key = folder + '\0' + std::to_string(reinterpret_cast<uintptr_t>(ops));
  if (const name_fit fit = known_fit(key, asked); fit != name_fit::unknown) return fit;
  if (asked.bytes <= common_name_limit) {
    const name_fit fit = learn_fit(key, {common_name_limit, common_name_limit, false},
                                   probe_folder(ops, folder + "/" + std::string(common_name_limit, 'x')));
    if (fit != name_fit::too_long) return fit;
  }
  return learn_fit(key, asked, probe_folder(ops, path));
}

// The digits the program writes in its names ("%016llx"): lower-case only, so that a name of the player's
// that only looks like one in capitals is never taken for the program's.
bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether a temporary's head names the target: its name, or a beginning of it with the name's hash.
bool head_of(std::string_view head, std::string_view name) {
  if (head == name) return true;
  if (head.size() < 1 + hash_digits || head.size() - 1 - hash_digits >= name.size()) return false;
  const size_t stem = head.size() - 1 - hash_digits;
  return head[stem] == short_mark && head.substr(stem + 1) == name_hash(name) &&
         name.substr(0, stem) == head.substr(0, stem);
}

// The process that made a name "<head><suffix>-<pid>-<16 hex digits>", its head into `head`; 0 for another name.
pid_t tail_writer(std::string_view entry, std::string_view suffix, std::string_view &head) {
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
  head = entry;
  return static_cast<pid_t>(pid);
}

// The process that made a temporary of the target's name with the suffix, in either form of its head, 0 for
// another file.
pid_t writer_of(std::string_view entry, std::string_view name, std::string_view suffix) {
  std::string_view head;
  const pid_t pid = tail_writer(entry, suffix, head);
  return pid != 0 && head_of(head, name) ? pid : 0;
}

// The process that made a probe of that name (whatever name it stood for), 0 for another file.
pid_t probe_writer(std::string_view entry) {
  std::string_view head;
  return tail_writer(entry, probe_suffix, head);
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
// `empty_only`: a file that holds anything stays (a probe is never written).
bool remove_if_abandoned(const kestrin_file_ops *ops, const std::string &path, pid_t pid, time_t now,
                         bool empty_only = false) {
  if (kestrin_file_writer_gone(ops, pid) == 0) return false;
  const int fd = open_to_test(path);
  if (fd < 0) return false;
  struct stat info {};
  bool removed = false;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (!empty_only || info.st_size == 0)) {
    const bool locked = ops->lock(fd, LOCK_EX | LOCK_NB) == 0;
    if (locked || (errno != EWOULDBLOCK && errno != EINTR && now - info.st_mtime >= stale_seconds)) {
      removed = ::unlink(path.c_str()) == 0;
    }
  }
  ::close(fd);
  return removed;
}

// Removes, once in this process for each key, the files of the folder that `writer` names a process of (0 for every
// other name) whose writes or probes are over.
template <class Writer>
void sweep_folder(const kestrin_file_ops *ops, const std::string &folder, const std::string &key, Writer &&writer,
                  bool empty_only) {
  if (!first_time(listed_targets(), key)) return;
  DIR *dir = ops->open_folder(folder.c_str());
  if (dir == nullptr) return;
  const time_t now = std::time(nullptr);
  while (const dirent *entry = ::readdir(dir)) {
    if (const pid_t pid = writer(entry->d_name); pid != 0)
      remove_if_abandoned(ops, folder + "/" + entry->d_name, pid, now, empty_only);
  }
  ::closedir(dir);
}

// Removes the temporaries of the target's writes with this suffix that runs stopped mid-write left behind, in
// either form of their name; every other file stays, another target's temporaries too. Only a run that ended
// mid-write leaves one, so a process lists the target's folder at its first write of that target alone: a folder
// of many thousand files is read once, not at every store.
void remove_abandoned_temporaries(const kestrin_file_ops *ops, const char *target, const char *suffix) {
  std::string key = target;
  key.push_back('\0');
  key += suffix;
  const std::string_view name = name_of(target);
  sweep_folder(
      ops, folder_of(target), key, [&](const char *entry) { return writer_of(entry, name, suffix); }, false);
}

// Removes the empty probes that runs killed while probing the folder left, at this process's first probe there.
void remove_abandoned_probes(const kestrin_file_ops *ops, const std::string &folder) {
  sweep_folder(ops, folder, folder + '\0' + std::string(probe_suffix), probe_writer, true);
}

// How often a new temporary's lock is tried when every try is interrupted.
constexpr int lock_interrupted_tries = 64;

// What taking the new temporary's lock came to.
enum class lock_taken {
  held,        // this write's own (or the file system has no such locks): go on
  taken_away,  // it is being removed, or was, as another write's leftover: take another name
  failed,      // the lock could not be kept until the rename (no descriptor left, every try interrupted): fail
};

// The lock that marks the new temporary as a live write's own until it is renamed or removed, taken on the
// descriptor that writes it: on a file system that enforces locks (an SMB share, where a lock held through one
// descriptor fails the writes of every other), the write's own I/O never meets it. A duplicate of that descriptor,
// the same open file, keeps it from the stream's close to the rename. stream->lock stays -1 where the file system
// has no such locks or the operations' file has no descriptor.
// A try interrupted (EINTR) is tried again, a bounded number of times: the file is this write's own, just made, and
// a lock that only ever answers EINTR fails the write rather than leaving a temporary at each name tried.
lock_taken lock_temporary(kestrin_file_stream *stream) {
  const int fd = ::fileno(stream->file);
  if (fd < 0) return lock_taken::held;
  int tries = 0;
  while (stream->ops->lock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR && ++tries < lock_interrupted_tries) continue;
    if (errno == EINTR) return lock_taken::failed;
    return errno == EWOULDBLOCK ? lock_taken::taken_away : lock_taken::held;
  }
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
  if (!first_time(unsynced_folders(), folder)) return;
  kestrin_log(
      "kestrin: files are stored in %s, but the folder cannot be synced to the disk (%s): a power loss may "
      "undo their latest stores; said once for this folder\n",
      folder.c_str(), std::strerror(error));
}

// Why a store may not replace the existing file at path, whose status is given: 0 when it may; EISDIR for a
// folder, kestrin_file_not_plain for a device, a FIFO or a socket; EACCES, EPERM or EROFS when the running user
// could not write it in place (its owner made it read-only, say): a store never replaces what it could not write.
int refusal(const kestrin_file_ops *ops, const char *path, const struct stat &info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return kestrin_file_not_plain;
  errno = 0;
  if (ops->access(path, W_OK) == 0) return 0;
  const int error = failure();
  return error == EACCES || error == EPERM || error == EROFS ? error : 0;
}

// Why the folder holding the existing file (its links followed; its status given) would not let a store rename
// over it: 0 when it would; EACCES (or EROFS) without write and search on the folder; EPERM in a sticky folder (a
// shared one, 1777 as /tmp is) when neither the file nor the folder is the running user's, where the rename would
// fail only once everything was written.
int folder_refusal(const kestrin_file_ops *ops, const std::string &file, const struct stat &info) {
  const std::string folder = folder_of(file.c_str());
  errno = 0;
  if (ops->access(folder.c_str(), W_OK | X_OK) != 0) {
    const int error = failure();
    return error == EACCES || error == EPERM || error == EROFS ? error : 0;
  }
  struct stat place {};
  if (ops->status(folder.c_str(), &place) != 0 || (place.st_mode & S_ISVTX) == 0) return 0;
  return ops->acts_as(info.st_uid) || ops->acts_as(place.st_uid) ? 0 : EPERM;
}

// The temporary given the replaced file's owner and group, where the process may (a failure leaves them the
// process's own): together, else each apart, so that a member of the file's group who may not give it another
// user's owner still keeps its group; then its permission bits (after the owner: a change of owner clears the
// set-id bits), before any byte is written to it. A mode that cannot be set fails the store unless the temporary
// is no more open than the file it replaces (a file system of one mode for every file). False with the stream's
// error on failure.
bool keep_permissions(kestrin_file_stream *stream) {
  const kestrin_file_ops *ops = stream->ops;
  const int fd = ::fileno(stream->file);
  struct stat info {};
  if (!stream->keeps || fd < 0 || ::fstat(fd, &info) != 0) return true;
  const bool owner = info.st_uid != stream->owner, group = info.st_gid != stream->group;
  if ((owner || group) && ops->change_owner(fd, stream->owner, stream->group) != 0) {
    if (owner) std::ignore = ops->change_owner(fd, stream->owner, static_cast<gid_t>(-1));
    if (group) std::ignore = ops->change_owner(fd, static_cast<uid_t>(-1), stream->group);
  }
  if (::fchmod(fd, stream->mode) == 0) return true;
  const int error = failure();
  if (::fstat(fd, &info) == 0 && (info.st_mode & 0777 & ~stream->mode) == 0) return true;
  stream->error = error;
  return false;
}

// While it lives for a stream straight into a FIFO or a device, a write into a pipe whose reader has gone fails
// with EPIPE instead of ending the process: SIGPIPE is blocked in this thread, and one the writes raised is taken
// before it is let through again. errno is kept across its end.
class quiet_pipe {
 public:
  explicit quiet_pipe(bool straight) : held_(straight) {
    if (!held_) return;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~quiet_pipe() {
    if (!held_) return;
    const int error = errno;
    sigset_t pending;
    if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = error;
  }
  quiet_pipe(const quiet_pipe &) = delete;
  quiet_pipe &operator=(const quiet_pipe &) = delete;

 private:
  bool held_;
  bool was_pending_ = false;
  sigset_t pipe_{};
  sigset_t before_{};
};

// The temporary made, under its whole name or, the folder refusing that, a fitted one; another random name when
// one is taken. 1, locked and with the replaced file's permissions; or 0 with the stream's error.
int create_temporary(kestrin_file_stream *stream, const char *suffix) {
  const kestrin_file_ops *ops = stream->ops;
  for (int form = 0, attempts = 0; attempts < name_attempts;) {
    stream->error = name_temporary(stream, suffix, form);
    if (stream->error == 0) {
      errno = 0;
      stream->file = ops->open(stream->temporary);
      if (stream->file == nullptr) stream->error = failure();
    }
    if (stream->error == ENAMETOOLONG && form + 1 < name_forms) {
      ++form;
      continue;
    }
    if (stream->error != 0 && stream->error != EEXIST) return 0;
    ++attempts;
    if (stream->error != 0) continue;
    const lock_taken lock = lock_temporary(stream);
    if (lock == lock_taken::failed) {
      stream->error = failure();
      return give_up(stream);
    }
    if (lock == lock_taken::held) return keep_permissions(stream) ? 1 : give_up(stream);
    ops->close(stream->file);
    stream->file = nullptr;
    stream->error = EEXIST;
  }
  return 0;
}

// An output's device or FIFO opened straight: no temporary, nothing listed or renamed.
int open_straight_stream(kestrin_file_stream *stream, const char *path) {
  const int written = std::snprintf(stream->path, sizeof stream->path, "%s", path);
  if (written < 0 || static_cast<size_t>(written) >= sizeof stream->path) {
    stream->error = ENAMETOOLONG;
    return 0;
  }
  stream->straight = 1;
  errno = 0;
  stream->file = stream->ops->open_straight(path);
  stream->error = stream->file == nullptr ? failure() : 0;
  return stream->file != nullptr;
}

// kestrin_file_stream_open, and with `output` its form for an output the player names. The named path is looked
// at before its links are followed by name: the kernel's own links (/dev/stdout, /proc/self/fd/1 to "pipe:[…]")
// name no file a folder holds.
int open_stream(kestrin_file_stream *stream, const kestrin_file_ops *ops, const char *path, const char *suffix,
                bool output) {
  *stream = kestrin_file_stream{};
  stream->ops = ops;
  stream->lock = -1;
  stream->error = EINVAL;
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr || suffix[0] == '\0') return 0;
  struct stat info {};
  errno = 0;
  const bool exists = ops->status(path, &info) == 0;
  if (!exists && errno != ENOENT) {
    stream->error = failure();
    return 0;
  }
  if (exists && output && straight_kind(info.st_mode)) return open_straight_stream(stream, path);
  if (exists && (stream->error = refusal(ops, path, info)) != 0) return 0;
  // A link is written through: the temporary and the rename are beside the file it names, the link stays.
  std::string file;
  stream->error = resolve_links(path, file);
  if (stream->error != 0) return 0;
  const int written = std::snprintf(stream->path, sizeof stream->path, "%s", file.c_str());
  if (written < 0 || static_cast<size_t>(written) >= sizeof stream->path) {
    stream->error = ENAMETOOLONG;
    return 0;
  }
  if (exists && (stream->error = folder_refusal(ops, file, info)) != 0) return 0;
  stream->keeps = exists ? 1 : 0;
  stream->mode = info.st_mode & 07777;
  stream->owner = info.st_uid;
  stream->group = info.st_gid;
  remove_abandoned_temporaries(ops, stream->path, suffix);
  return create_temporary(stream, suffix);
}

// The file at path given its second name `kept`: 1, or 0 with errno (ENAMETOOLONG: the folder refuses that name).
int put_aside(const kestrin_file_ops *ops, const char *path, const char *kept, int move, int *linked) {
  // A link never replaces a file at the new name; a rename would, so a name taken is passed over first.
  errno = 0;
  if (!move && ops->link(path, kept) == 0) {
    *linked = 1;
    return 1;
  }
  if (!move && (errno == EEXIST || errno == ENAMETOOLONG)) return 0;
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

}  // namespace

int kestrin_file_stream_open(kestrin_file_stream *stream, const kestrin_file_ops *ops, const char *path,
                             const char *suffix) {
  return open_stream(stream, ops, path, suffix, false);
}

int kestrin_file_stream_open_output(kestrin_file_stream *stream, const kestrin_file_ops *ops, const char *path,
                                    const char *suffix) {
  return open_stream(stream, ops, path, suffix, true);
}

int kestrin_file_stream_write(kestrin_file_stream *stream, const void *data, size_t length) {
  if (stream->file == nullptr || stream->error != 0) return 0;
  if (length == 0) return 1;
  const quiet_pipe quiet(stream->straight != 0);
  errno = 0;
  if (stream->ops->write(data, length, stream->file) != length) stream->error = failure();
  return stream->error == 0;
}

int kestrin_file_stream_flush(kestrin_file_stream *stream) {
  if (stream->file == nullptr || stream->error != 0) return 0;
  const quiet_pipe quiet(stream->straight != 0);
  errno = 0;
  if (stream->ops->flush(stream->file) != 0 || std::ferror(stream->file)) stream->error = failure();
  return stream->error == 0;
}

void kestrin_file_stream_abandon(kestrin_file_stream *stream) {
  if (stream->file == nullptr && !stream->ready) return;
  const quiet_pipe quiet(stream->straight != 0);
  // Removed while its lock is held: no other write's clean-up finds it free meanwhile. A device or a FIFO
  // written straight is never removed.
  if (!stream->straight) stream->ops->remove(stream->temporary);
  if (stream->file != nullptr) stream->ops->close(stream->file);
  stream->file = nullptr;
  stream->ready = 0;
  unlock_temporary(stream);
}

void kestrin_file_stream_keep(kestrin_file_stream *stream) {
  if (!stream->ready) return;
  stream->ready = 0;
  unlock_temporary(stream);
}

int kestrin_file_stream_ready(kestrin_file_stream *stream) {
  if (stream->file == nullptr) {
    errno = stream->error != 0 ? stream->error : EBADF;
    return 0;
  }
  const kestrin_file_ops *ops = stream->ops;
  const quiet_pipe quiet(stream->straight != 0);
  errno = 0;
  // A device or a FIFO has no disk to sync to.
  if (stream->error == 0 && (ops->flush(stream->file) != 0 || std::ferror(stream->file) ||
                             (!stream->straight && ops->sync(stream->file) != 0)))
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
  if (stream->straight) {
    stream->ready = 0;
    return 1;
  }
  // What took the target's name since the open is the player's: it is never replaced, and the new bytes stay.
  struct stat info {};
  if (::lstat(stream->path, &info) == 0 && !S_ISREG(info.st_mode)) {
    stream->error = S_ISDIR(info.st_mode) ? EISDIR : kestrin_file_not_plain;
    errno = stream->error;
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
  if (!kestrin_file_stream_ready(stream)) return 0;
  if (kestrin_file_stream_place(stream)) return 1;
  return stream->ready ? give_up(stream) : 0;
}

int kestrin_file_set_aside(const kestrin_file_ops *ops, const char *path, const char *suffix, int move, char *kept,
                           size_t size, int *linked) {
  return kestrin_file_set_aside_tagged(ops, path, suffix, random_bits(), move, kept, size, linked);
}

int kestrin_file_set_aside_tagged(const kestrin_file_ops *ops, const char *path, const char *suffix, uint64_t tag,
                                  int move, char *kept, size_t size, int *linked) {
  *linked = 0;
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr || suffix[0] == '\0') {
    errno = EINVAL;
    return 0;
  }
  struct stat info {};
  if (ops->status(path, &info) == 0) {
    int refused = refusal(ops, path, info);
    if (refused == 0) refused = folder_refusal(ops, path, info);
    if (refused != 0) {
      errno = refused;
      return 0;
    }
  }
  for (int form = 0; form < name_forms; ++form) {
    std::string name;
    if (leftover_name(ops, path, suffix, tag, form, name) != 0 || name.size() >= size) continue;
    std::memcpy(kept, name.c_str(), name.size() + 1);
    if (put_aside(ops, path, kept, move, linked)) return 1;
    if (errno != ENAMETOOLONG) return 0;
  }
  kept[0] = '\0';
  errno = ENAMETOOLONG;
  return 0;
}

int kestrin_file_target_error_with(const kestrin_file_ops *ops, const char *path, const char *suffix, int output) {
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr) return EINVAL;
  struct stat info {};
  if (output && ops->status(path, &info) == 0 && straight_kind(info.st_mode)) {
    errno = 0;
    return ops->access(path, W_OK) == 0 ? 0 : failure();
  }
  // The store's own first steps, its temporary made and removed; a target not there yet has its name tried.
  kestrin_file_stream stream;
  if (!kestrin_file_stream_open(&stream, ops, path, suffix)) return stream.error;
  const std::string target = stream.path;
  const bool there = stream.keeps != 0;
  kestrin_file_stream_abandon(&stream);
  return there || ask_folder(ops, target) != name_fit::too_long ? 0 : ENAMETOOLONG;
}

int kestrin_file_target_error(const char *path, const char *suffix) {
  return kestrin_file_target_error_with(&kestrin_file_ops_system, path, suffix, 0);
}

int kestrin_file_output_error(const char *path, const char *suffix) {
  return kestrin_file_target_error_with(&kestrin_file_ops_system, path, suffix, 1);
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

int kestrin_file_name_beside_with(const kestrin_file_ops *ops, const char *path, const char *suffix, char *out,
                                  size_t size) {
  if (ops == nullptr || path == nullptr || path[0] == '\0' || suffix == nullptr || out == nullptr || size == 0)
    return EINVAL;
  out[0] = '\0';
  std::string names[name_forms];
  bool named[name_forms];
  for (int form = 0; form < name_forms; ++form) named[form] = name_in_form(path, suffix, form, names[form]) == 0;
  const std::string *chosen = nullptr;
  for (int form = 0; form < name_forms && chosen == nullptr; ++form) {
    if (!named[form]) continue;
    const name_fit fit = ask_folder(ops, names[form]);
    if (fit == name_fit::too_long) continue;
    chosen = &names[form];
    // Nothing could be made to ask: a later form that is there is the one a store made.
    struct stat info {};
    for (int later = form + 1; fit == name_fit::unknown && later < name_forms; ++later) {
      if (named[later] && ops->status(names[later].c_str(), &info) == 0) chosen = &names[later];
    }
  }
  if (chosen == nullptr || chosen->size() >= size) return ENAMETOOLONG;
  std::memcpy(out, chosen->c_str(), chosen->size() + 1);
  return 0;
}

size_t kestrin_file_name_characters(std::string_view name) { return characters_of(name); }

pid_t kestrin_file_leftover_writer(const char *entry, const char *target, const char *suffix) {
  if (entry == nullptr || target == nullptr || suffix == nullptr) return 0;
  return writer_of(entry, name_of(target), suffix);
}

int kestrin_file_writer_gone(const kestrin_file_ops *ops, pid_t pid) {
  return pid > 0 && (pid == ops->process_id() || (::kill(pid, 0) != 0 && errno == ESRCH)) ? 1 : 0;
}

int kestrin_file_leftover_held(const kestrin_file_ops *ops, const char *path) {
  const int fd = open_to_test(path);
  if (fd < 0) return -1;
  int held = -1;
  if (ops->lock(fd, LOCK_EX | LOCK_NB) == 0) {
    held = 0;
  } else if (errno == EWOULDBLOCK) {
    held = 1;
  }
  ::close(fd);  // lets go of the lock this test took
  return held;
}

int kestrin_file_remove_abandoned(const kestrin_file_ops *ops, const char *path, pid_t pid) {
  if (ops == nullptr || path == nullptr || pid <= 0) return 0;
  return remove_if_abandoned(ops, path, pid, std::time(nullptr)) ? 1 : 0;
}

int kestrin_file_name_beside(const char *path, const char *suffix, char *out, size_t size) {
  return kestrin_file_name_beside_with(&kestrin_file_ops_system, path, suffix, out, size);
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
    // A socket is never opened (ENXIO): it is no plain file, as a FIFO or a device is.
    const int failed = errno;
    struct stat info {};
    *error = failed == ENXIO && ::stat(path, &info) == 0 && S_ISSOCK(info.st_mode) ? kestrin_file_not_plain : failed;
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
  return error == EISDIR ? "it is a folder" : kestrin_file_write_reason(error);
}

const char *kestrin_file_write_reason(int error) {
  if (error == kestrin_file_not_plain) return "it is not a plain file";
  return std::strerror(error != 0 ? error : EIO);  // a step that set no error still failed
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
