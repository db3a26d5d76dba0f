#include "game/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "game/whole_file.h"

#if KESTRIN_TEST_SEAMS
#include <mutex>
#endif

namespace {

constexpr std::string_view save_ending = ".sav";
// The mods' storage beside a save "--save" names (beside a save of the ROM's, ".mods.store" is its companion).
constexpr const char *mods_storage = ".store";

// File system types (statfs's f_type) by what they say of names.
constexpr int64_t msdos_magic = 0x4d44;      // FAT: vfat and msdos, folding case always
constexpr int64_t exfat_magic = 0x2011bab0;  // exFAT in the kernel, folding case always
constexpr int64_t ext4_magic = 0xef53;       // ext2/3/4: a folder may carry the casefold flag
constexpr int64_t f2fs_magic = 0xf2f52010;   // likewise
constexpr int64_t tmpfs_magic = 0x01021994;  // likewise
constexpr int64_t fuse_magic = 0x65735546;   // a user-space file system: its type says nothing of its names
constexpr int64_t cifs_magic = 0xff534d42;   // SMB shares: the server decides
constexpr int64_t smb2_magic = 0xfe534d42;
constexpr int64_t v9fs_magic = 0x01021997;

// How a file system compares names, by its type alone.
enum class name_rule { exact, folds, flag, probe };

name_rule rule_of(int64_t type) {
  switch (type) {
    case msdos_magic:
    case exfat_magic:
      return name_rule::folds;
    case ext4_magic:
    case f2fs_magic:
    case tmpfs_magic:
      return name_rule::flag;
    case fuse_magic:
    case cifs_magic:
    case smb2_magic:
    case v9fs_magic:
      return name_rule::probe;
    default:
      return name_rule::exact;
  }
}

#if KESTRIN_TEST_SEAMS
std::mutex seam_lock;
bool seam_set = false;
dev_t seam_device = 0;
ino_t seam_number = 0;

bool seam_folds(const char *folder) {
  std::lock_guard<std::mutex> hold(seam_lock);
  struct stat info {};
  return seam_set && ::stat(folder, &info) == 0 && info.st_dev == seam_device && info.st_ino == seam_number;
}
#endif

// The casefold flag of a folder (ext4, f2fs, tmpfs): set only on an empty folder, inherited by the folders made in it.
bool casefold_flag(const char *folder) {
  const int descriptor = ::open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  unsigned long flags = 0;  // FS_IOC_GETFLAGS fills an int-sized field; the wider one is safe
  const bool set = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(descriptor);
  return set;
}

struct folder_closer {
  void operator()(DIR *folder) const { ::closedir(folder); }
};

// The names a folder lists (none when it cannot be read).
std::set<std::string> listing(const std::string &folder) {
  std::set<std::string> names;
  const std::unique_ptr<DIR, folder_closer> open(::opendir(folder.c_str()));
  if (!open) return names;
  while (const dirent *entry = ::readdir(open.get())) names.emplace(entry->d_name);
  return names;
}

// The name with its ASCII letters in the other case, or "" when it has none.
std::string swapped_case(const std::string &name) {
  std::string swapped = name;
  bool letter = false;
  for (char &c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      letter = true;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      letter = true;
    }
  }
  return letter ? swapped : std::string();
}

// Answers of a probe of one folder's entries.
enum class probe_answer { folds, exact, untold };

probe_answer probe_entries(const std::string &folder) {
  // A few entries answer: the first whose other spelling is not listed decides.
  constexpr int tries = 16;
  const std::set<std::string> names = listing(folder);
  int tried = 0;
  for (const std::string &name : names) {
    const std::string other = swapped_case(name);
    if (other.empty() || names.count(other) != 0) continue;
    struct stat info {};
    if (::lstat((folder + "/" + other).c_str(), &info) == 0) return probe_answer::folds;
    if (errno == ENOENT || errno == ENOTDIR) return probe_answer::exact;
    if (++tried == tries) break;
  }
  return probe_answer::untold;
}

// The folder, then each folder above it on the same file system, probed until one answers.
bool probe_folds(const char *folder) {
  char real[PATH_MAX];
  if (::realpath(folder, real) == nullptr) return false;
  struct stat start {};
  if (::stat(real, &start) != 0) return false;
  std::string path = real;
  for (;;) {
    const probe_answer answer = probe_entries(path);
    if (answer != probe_answer::untold) return answer == probe_answer::folds;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return false;
    const std::string above = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (::stat(above.c_str(), &info) != 0 || info.st_dev != start.st_dev) return false;
    path = above;
  }
}

// Appends the character c as UTF-8.
void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// The character starting text at *at, *at moved past it; -1 (with *at moved one byte) for a byte that begins no
// valid, shortest-form character.
int32_t next_utf8(std::string_view text, size_t *at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*at);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return -1;
  }
  int32_t c = length == 1 ? lead : lead & (0x7f >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(*at + i) & 0xc0) != 0x80) {
      ++*at;
      return -1;
    }
    c = (c << 6) | (byte(*at + i) & 0x3f);
  }
  constexpr int32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    ++*at;
    return -1;
  }
  *at += length;
  return c;
}

// Unicode's simple case folding of the Latin, Greek and Cyrillic letters (and the full-width Latin ones).
char32_t fold(char32_t c) {
  const auto pair_even = [](char32_t x) { return (x & 1) == 0 ? x + 1 : x; };  // upper case on the even point
  const auto pair_odd = [](char32_t x) { return (x & 1) == 1 ? x + 1 : x; };
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c == 0xb5) return 0x3bc;                               // micro sign: Greek mu
  if (c >= 0xc0 && c <= 0xde && c != 0xd7) return c + 0x20;  // Latin-1
  if (c >= 0x100 && c <= 0x12f) return pair_even(c);         // Latin Extended-A
  if (c == 0x130) return c;                                  // dotted capital I folds to two characters
  if (c >= 0x132 && c <= 0x137) return pair_even(c);
  if (c >= 0x139 && c <= 0x148) return pair_odd(c);
  if (c >= 0x14a && c <= 0x177) return pair_even(c);
  if (c == 0x178) return 0xff;
  if (c >= 0x179 && c <= 0x17e) return pair_odd(c);
  if (c == 0x17f) return 's';    // long s
  if (c == 0x386) return 0x3ac;  // Greek with tonos
  if (c >= 0x388 && c <= 0x38a) return c + 0x25;
  if (c == 0x38c) return 0x3cc;
  if (c == 0x38e || c == 0x38f) return c + 0x3f;
  if (c >= 0x391 && c <= 0x3ab && c != 0x3a2) return c + 0x20;  // Greek
  if (c == 0x3c2) return 0x3c3;                                 // final sigma
  if (c >= 0x400 && c <= 0x40f) return c + 0x50;                // Cyrillic
  if (c >= 0x410 && c <= 0x42f) return c + 0x20;
  if (c >= 0x460 && c <= 0x481) return pair_even(c);
  if (c >= 0x48a && c <= 0x4bf) return pair_even(c);
  if (c == 0x4c0) return 0x4cf;
  if (c >= 0x4c1 && c <= 0x4ce) return pair_odd(c);
  if (c >= 0x4d0 && c <= 0x52f) return pair_even(c);
  if (c >= 0x1e00 && c <= 0x1e95) return pair_even(c);  // Latin Extended Additional
  if (c >= 0x1ea0 && c <= 0x1eff) return pair_even(c);
  if (c >= 0xff21 && c <= 0xff3a) return c + 0x20;  // full-width Latin
  return c;
}

}  // namespace

std::string kestrin_folder_on_disk(const std::string &folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0 || rule_of(static_cast<int64_t>(fs.f_type)) != name_rule::probe) {
    return folder;
  }
  char real[PATH_MAX];
  if (::realpath(folder.c_str(), real) == nullptr) return folder;
  std::string spelled;
  std::string_view rest = real;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the slash
    const size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    const std::string above = spelled.empty() ? "/" : spelled;
    std::string name = part;
    if (::statfs(above.c_str(), &fs) == 0 && rule_of(static_cast<int64_t>(fs.f_type)) == name_rule::probe &&
        kestrin_folder_folds_case(above.c_str())) {
      const std::string key = kestrin_name_key(1, part);
      for (const std::string &entry : listing(above)) {
        if (kestrin_name_key(1, entry) == key) {
          name = entry;
          break;
        }
      }
    }
    spelled += "/" + name;
  }
  return spelled.empty() ? "/" : spelled;
}

namespace {

// Where a file sits: the folder its links lead to, known by its device and number, and its name there. `known`
// is false when that folder cannot be looked at (then only the spelling of the file's path is left).
struct file_place {
  std::string path;  // the file a store would replace: through its links
  bool known = false;
  dev_t folder_device = 0;
  ino_t folder_number = 0;
  bool folds = false;  // the folder compares names without regard to case
  std::string name;
  bool exists = false;
  dev_t device = 0;
  ino_t number = 0;
};

file_place place_of(const char *path) {
  file_place place;
  char resolved[kestrin_file_stream_path_size];
  place.path = kestrin_file_resolve(path, resolved, sizeof resolved) == 0 ? resolved : path;
  const size_t slash = place.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : place.path.substr(0, slash);
  place.name = slash == std::string::npos ? place.path : place.path.substr(slash + 1);
  const std::string spelled = kestrin_folder_on_disk(folder);
  struct stat info {};
  if (::stat(spelled.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    place.known = true;
    place.folder_device = info.st_dev;
    place.folder_number = info.st_ino;
    place.folds = kestrin_folder_folds_case(spelled.c_str()) != 0;
  }
  if (::stat(place.path.c_str(), &info) == 0 && info.st_ino != 0) {
    place.exists = true;
    place.device = info.st_dev;
    place.number = info.st_ino;
  }
  return place;
}

}  // namespace

int kestrin_file_beside_save(const char *save_path, const char *suffix, char *out, size_t size) {
  if (out == nullptr || size == 0) return EINVAL;
  if (save_path == nullptr || suffix == nullptr) {
    out[0] = '\0';
    return EINVAL;
  }
  const std::string_view path = save_path;
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const bool ending = name.size() > save_ending.size() && name.ends_with(save_ending);
  const std::string stem(ending ? path.substr(0, path.size() - save_ending.size()) : path);
  return kestrin_file_name_beside(stem.c_str(), suffix, out, size);
}

std::vector<std::string> kestrin_save_files(const char *save_path) {
  std::vector<std::string> files;
  if (save_path == nullptr || save_path[0] == '\0') return files;
  files.emplace_back(save_path);
  char beside[kestrin_file_stream_path_size];
  for (const char *suffix : kestrin_save_companions) {
    if (kestrin_file_beside_save(save_path, suffix, beside, sizeof beside) == 0) files.emplace_back(beside);
  }
  if (kestrin_file_beside_save(save_path, mods_storage, beside, sizeof beside) == 0) files.emplace_back(beside);
  return files;
}

int kestrin_file_same(const char *a, const char *b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return 0;
  const file_place first = place_of(a), second = place_of(b);
  if (first.exists && second.exists && first.device == second.device && first.number == second.number) return 1;
  if (first.known && second.known) {
    return first.folder_device == second.folder_device && first.folder_number == second.folder_number &&
                   kestrin_name_key(first.folds, first.name) == kestrin_name_key(first.folds, second.name)
               ? 1
               : 0;
  }
  return first.path == second.path ? 1 : 0;
}

int kestrin_folder_folds_case(const char *folder) {
  if (folder == nullptr || folder[0] == '\0') return 0;
#if KESTRIN_TEST_SEAMS
  if (seam_folds(folder)) return 1;
#endif
  struct statfs fs {};
  if (::statfs(folder, &fs) != 0) return 0;
  switch (rule_of(static_cast<int64_t>(fs.f_type))) {
    case name_rule::folds:
      return 1;
    case name_rule::flag:
      return casefold_flag(folder) ? 1 : 0;
    case name_rule::probe:
      return probe_folds(folder) ? 1 : 0;
    case name_rule::exact:
      break;
  }
  return 0;
}

std::string kestrin_name_key(int folds, std::string_view name) {
  if (folds == 0) return std::string(name);
  std::string key;
  key.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const size_t start = at;
    const int32_t c = next_utf8(name, &at);
    if (c < 0) {
      key += name[start];
    } else {
      append_utf8(key, fold(static_cast<char32_t>(c)));
    }
  }
  return key;
}

#if KESTRIN_TEST_SEAMS
void kestrin_file_seam_folding_folder(const char *folder) {
  std::lock_guard<std::mutex> hold(seam_lock);
  struct stat info {};
  seam_set = folder != nullptr && ::stat(folder, &info) == 0;
  seam_device = info.st_dev;
  seam_number = info.st_ino;
}
#endif
