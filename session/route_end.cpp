#include "session/route_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"
#include "game/file_lock.h"
#include "session/session_route.h"

namespace {

// How long an end or a settle waits for another run's end of the same route: an end takes milliseconds.
constexpr std::chrono::milliseconds end_lock_wait{3000};
constexpr std::string_view record_head = "kestrin-route-end 1\n";
// The most a record holds: its head and five lines of five numbers.
constexpr size_t record_limit = 1024;
// The kinds of leftover the writer names "<name><kind>-<pid>-<16 hex digits>".
constexpr const char *leftover_kinds[] = {".kept", ".partial", ".tmp"};

using path_text = char[kestrin_file_stream_path_size];

// A file told apart by its identity, which a rename keeps; inode 0: none.
struct file_id {
  uint64_t device = 0, inode = 0;
  bool none() const { return inode == 0; }
  bool operator==(const file_id &) const = default;
};

// The file at the name (through its links when `follow`), none when nothing is there.
file_id id_of(const char *path, bool follow) {
  struct stat info {};
  if ((follow ? ::stat(path, &info) : ::lstat(path, &info)) != 0) return {};
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The record's and the lock's names beside the route; false when they do not fit.
struct end_names {
  path_text record, lock;
};
bool end_paths(const char *route, end_names &names) {
  return kestrin_file_name_beside(route, ".ending", names.record, sizeof names.record) == 0 &&
         kestrin_file_name_beside(route, ".ending.lock", names.lock, sizeof names.lock) == 0;
}

// File i of the set: the route itself, or a companion under the name every store and read of it takes.
std::string name_in_set(const char *route, int i) {
  return i == 0 ? std::string(route) : kestrin_session_route_file(route, kestrin_session_route_companions[i]);
}

// The name file i of the set takes: through its links when the set has a new file there, as the writer stores it.
std::string target_of(const char *route, int i, bool fresh) {
  const std::string name = name_in_set(route, i);
  path_text file;
  return fresh && kestrin_file_resolve(name.c_str(), file, sizeof file) == 0 ? std::string(file) : name;
}

// ---- Leftovers: the second names and temporaries of the set's names

struct leftover {
  std::string path;
  file_id id;
  bool kept;  // a second name (".kept-"), else a temporary
  pid_t pid;  // the process its name carries
};

// The leftovers of one name found in its folder: each entry the writer names as a second name or a temporary of
// `target`, so that another file's leftovers and every other name stay out.
void collect(const kestrin_file_ops *ops, const std::string &target, std::vector<leftover> &found) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  DIR *dir = ops->open_folder(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent *entry = ::readdir(dir)) {
    for (const char *kind : leftover_kinds) {
      const pid_t pid = kestrin_file_leftover_writer(entry->d_name, target.c_str(), kind);
      if (pid == 0) continue;
      const std::string path = folder + entry->d_name;
      const bool known = std::any_of(found.begin(), found.end(), [&](const leftover &l) { return l.path == path; });
      if (!known) found.push_back({path, id_of(path.c_str(), false), std::strcmp(kind, ".kept") == 0, pid});
    }
  }
  ::closedir(dir);
}

// Every leftover of the set's names, of the files their links name and of the record.
std::vector<leftover> leftovers_of(const kestrin_file_ops *ops, const char *route, const end_names &names) {
  std::vector<leftover> found;
  collect(ops, names.record, found);
  for (int i = 0; i < kestrin_route_end_files; ++i) {
    const std::string name = name_in_set(route, i), file = target_of(route, i, true);
    collect(ops, name, found);
    if (file != name) collect(ops, file, found);
  }
  return found;
}

// Removes a leftover no write still holds: a second name (only an end makes them, and it holds the route's lock,
// as the caller does), or a temporary whose write is over as every store judges its own. A folder or another kind
// of file under such a name is not the set's and stays. 1 removed, 0 left.
int remove_leftover(const kestrin_file_ops *ops, const leftover &left) {
  if (!left.kept) return kestrin_file_remove_abandoned(ops, left.path.c_str(), left.pid);
  struct stat info {};
  if (::lstat(left.path.c_str(), &info) != 0) return 0;
  return (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) && ops->remove(left.path.c_str()) == 0;
}

// ---- The record

struct set_file {
  std::string target;
  file_id fresh, earlier;
};

// The numbers of one line "N N N N N\n" at the text's start, the line taken off: false for anything else.
bool read_numbers(std::string_view &text, uint64_t (&numbers)[5]) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  const char *at = text.data(), *const stop = text.data() + end;
  for (uint64_t &number : numbers) {
    if (&number != &numbers[0] && (at == stop || *at++ != ' ')) return false;
    const auto [next, error] = std::from_chars(at, stop, number);
    if (error != std::errc{} || next == at) return false;
    at = next;
  }
  text.remove_prefix(end + 1);
  return at == stop;
}

// Reads "<i> <device> <inode> <device> <inode>" a file of the set, in order, after the head: false for anything
// else.
bool read_record(const char *path, const char *route, set_file (&files)[kestrin_route_end_files]) {
  const kestrin_file_held held = kestrin_file_hold(path, record_limit);
  if (!held.bytes) return false;
  std::string_view text(reinterpret_cast<const char *>(held.bytes.get()), held.length);
  if (!text.starts_with(record_head)) return false;
  text.remove_prefix(record_head.size());
  for (int i = 0; i < kestrin_route_end_files; ++i) {
    uint64_t numbers[5] = {};
    if (!read_numbers(text, numbers) || numbers[0] != static_cast<uint64_t>(i)) return false;
    files[i].fresh = {numbers[1], numbers[2]};
    files[i].earlier = {numbers[3], numbers[4]};
    files[i].target = target_of(route, i, !files[i].fresh.none());
  }
  return text.empty();
}

// How a settle went for one file: put in place, removed, or what stays.
enum class settled { done, missing, failed };

// The file `wanted` at the set's name: there already, or renamed there from its leftover.
settled bring(const kestrin_file_ops *ops, const set_file &file, file_id wanted, std::vector<leftover> &left,
              const char *route) {
  if (id_of(file.target.c_str(), false) == wanted) return settled::done;
  const auto from = std::find_if(left.begin(), left.end(), [&](const leftover &l) { return l.id == wanted; });
  if (from == left.end()) {
    std::fprintf(stderr, "kestrin: the end of a recording to %s left no file to put at %s: it stays as it is\n", route,
                 file.target.c_str());
    return settled::missing;
  }
  errno = 0;
  if (ops->rename(from->path.c_str(), file.target.c_str()) != 0) {
    std::fprintf(stderr, "kestrin: %s cannot be renamed to %s (%s)\n", from->path.c_str(), file.target.c_str(),
                 kestrin_file_write_reason(errno));
    return settled::failed;
  }
  left.erase(from);
  return settled::done;
}

// The file `unwanted` removed from the set's name when it is there.
settled clear(const kestrin_file_ops *ops, const set_file &file, file_id unwanted) {
  if (unwanted.none() || id_of(file.target.c_str(), false) != unwanted) return settled::done;
  errno = 0;
  if (ops->remove(file.target.c_str()) == 0) return settled::done;
  std::fprintf(stderr, "kestrin: %s cannot be removed (%s)\n", file.target.c_str(), kestrin_file_write_reason(errno));
  return settled::failed;
}

// Settles a record: after the route's rename (the new route at its name) each new file is put at its name and each
// earlier file the new set lacks removed; before it, each earlier file is put back and each new one removed. Every
// step looks first at what is there, so that a settle stopped midway is settled again the same way. False when a
// file could not be renamed or removed (the record stays).
bool settle_record(const kestrin_file_ops *ops, const char *route, set_file (&files)[kestrin_route_end_files],
                   std::vector<leftover> &left) {
  const bool completed = id_of(route, true) == files[0].fresh;
  bool failed = false;
  for (const set_file &file : files) {
    const file_id keep = completed ? file.fresh : file.earlier, drop = completed ? file.earlier : file.fresh;
    const settled done = keep.none() ? clear(ops, file, drop) : bring(ops, file, keep, left, route);
    failed = failed || done == settled::failed;
  }
  for (const set_file &file : files) ops->sync_folder(file.target.c_str());
  if (failed) return false;
  std::fprintf(stderr,
               completed ? "kestrin: a recording's end to %s stopped after the route's rename: its new set is "
                           "completed, the earlier files removed\n"
                         : "kestrin: a recording's end to %s stopped before the route's rename: the earlier route "
                           "and its companions are back\n",
               route);
  return true;
}

// Settles what is there while holding the route's lock: the record first, then the leftovers.
int settle_locked(const kestrin_file_ops *ops, const char *route, const end_names &names, char *message, size_t size) {
  std::vector<leftover> left = leftovers_of(ops, route, names);
  struct stat info {};
  const bool recorded = ::lstat(names.record, &info) == 0;
  if (recorded) {
    set_file files[kestrin_route_end_files];
    if (!read_record(names.record, route, files)) {
      std::fprintf(stderr,
                   "kestrin: the record of a recording's end to %s cannot be read (%s): the files beside the route "
                   "stay as they are\n",
                   route, names.record);
      // The record lies beside the route, which the sentence around this one names with its folder: its own name
      // is enough, and leaves the sentence room for the reason.
      const char *slash = std::strrchr(names.record, '/');
      kestrin_message_set(message, size, "the record of an earlier end to it cannot be read: %s",
                          slash != nullptr ? slash + 1 : names.record);
      return 0;
    }
    if (!settle_record(ops, route, files, left)) {
      std::fprintf(stderr,
                   "kestrin: the recording's end to %s that stopped midway is not settled: its record stays at %s\n",
                   route, names.record);
      kestrin_message_set(message, size, "an earlier end to it that stopped midway cannot be settled");
      return 0;
    }
  }
  int removed = 0;
  for (const leftover &l : left) removed += remove_leftover(ops, l);
  if (recorded) {
    ops->remove(names.record);
    ops->sync_folder(names.record);
  } else if (removed > 0) {
    std::fprintf(stderr, "kestrin: %d second names and temporaries a recording to %s left are removed\n", removed,
                 route);
  }
  return 1;
}

}  // namespace

struct kestrin_route_end {
  const kestrin_file_ops *ops;
  end_names names;
  std::unique_ptr<kestrin::game::file_lock> lock;
  bool recorded;
};

int kestrin_route_end_settle(const kestrin_file_ops *ops, const char *route, char *message, size_t size) {
  end_names names;
  if (route == nullptr || !end_paths(route, names)) return 1;
  struct stat info {};
  if (::lstat(names.record, &info) != 0 && ::lstat(names.lock, &info) != 0 && leftovers_of(ops, route, names).empty())
    return 1;
  const kestrin::game::file_lock lock(ops, names.lock, end_lock_wait);
  if (lock.busy()) {
    std::fprintf(stderr, "kestrin: another run is ending a recording to %s: what is beside it is left to that run\n",
                 route);
    return 1;
  }
  return settle_locked(ops, route, names, message, size);
}

kestrin_route_end *kestrin_route_end_begin(const kestrin_file_ops *ops, const char *route, char *message, size_t size) {
  std::unique_ptr<kestrin_route_end> end(new (std::nothrow) kestrin_route_end{});
  if (end == nullptr) {
    kestrin_message_set(message, size, "%s", std::strerror(ENOMEM));
    return nullptr;
  }
  end->ops = ops;
  if (!end_paths(route, end->names)) {
    kestrin_message_set(message, size, "%s", std::strerror(ENAMETOOLONG));
    return nullptr;
  }
  end->lock = std::make_unique<kestrin::game::file_lock>(ops, end->names.lock, end_lock_wait);
  if (end->lock->busy()) {
    kestrin_message_set(message, size, "another run is ending a recording to it");
    return nullptr;
  }
  if (!settle_locked(ops, route, end->names, message, size)) return nullptr;
  return end.release();
}

int kestrin_route_end_record(kestrin_route_end *end, const kestrin_route_end_file (&files)[kestrin_route_end_files]) {
  std::string text(record_head);
  for (int i = 0; i < kestrin_route_end_files; ++i) {
    const file_id fresh = files[i].temporary != nullptr ? id_of(files[i].temporary, false) : file_id{};
    const file_id earlier = files[i].earlier ? id_of(files[i].target, false) : file_id{};
    if ((files[i].temporary != nullptr && fresh.none()) || (files[i].earlier && earlier.none())) {
      if (errno == 0) errno = ENOENT;
      return 0;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%d %llu %llu %llu %llu\n", i, static_cast<unsigned long long>(fresh.device),
                  static_cast<unsigned long long>(fresh.inode), static_cast<unsigned long long>(earlier.device),
                  static_cast<unsigned long long>(earlier.inode));
    text += line;
  }
  errno = 0;
  end->recorded = kestrin_file_write_whole(end->ops, end->names.record, ".partial",
                                           reinterpret_cast<const uint8_t *>(text.data()), text.size()) != 0;
  return end->recorded ? 1 : 0;
}

void kestrin_route_end_finish(kestrin_route_end *end, int keep) {
  if (end == nullptr) return;
  if (end->recorded && !keep) {
    end->ops->remove(end->names.record);
    end->ops->sync_folder(end->names.record);
  }
  delete end;
}
