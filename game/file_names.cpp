#include "game/file_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "game/whole_file.h"

namespace {

constexpr std::string_view save_ending = ".sav";
// The mods' storage beside a save "--save" names (beside a save of the ROM's, ".mods.store" is its companion).
constexpr const char *mods_storage = ".store";

// Where a file sits: the folder its links lead to, known by its device and number, and its name there. `known`
// is false when that folder cannot be looked at (then only the spelling of the file's path is left).
struct file_place {
  std::string path;  // the file a store would replace: through its links
  bool known = false;
  dev_t folder_device = 0;
  ino_t folder_number = 0;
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
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    place.known = true;
    place.folder_device = info.st_dev;
    place.folder_number = info.st_ino;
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
  if (first.exists && second.exists) return first.device == second.device && first.number == second.number ? 1 : 0;
  if (first.known && second.known) {
    return first.folder_device == second.folder_device && first.folder_number == second.folder_number &&
                   first.name == second.name
               ? 1
               : 0;
  }
  return first.path == second.path ? 1 : 0;
}
