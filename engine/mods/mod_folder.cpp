// Mod folders on disk: the thin step from files to kestrin_mod_load, and the mods directory's listing.
#include "engine/mods/mod_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/message.h"
#include "game/whole_file.h"

namespace {

constexpr size_t folder_file_limit = 64;  // files read from one folder; the load refuses more than 32 of them
constexpr size_t list_message_size = 512;

struct directory_closer {
  void operator()(DIR *directory) const { closedir(directory); }
};
using directory_handle = std::unique_ptr<DIR, directory_closer>;

bool lua_file_name(const char *name) {
  const size_t length = std::strlen(name);
  return length >= 4 && name[0] != '.' && std::strcmp(name + length - 4, ".lua") == 0;
}

// Why a Lua file could not be read, in words.
const char *lua_read_reason(int error) {
  return error == EFBIG ? "it holds more than 1 MiB" : kestrin_file_read_reason(error);
}

// The path's last component, trailing "/" and "\" ignored, at most 127 bytes.
std::string last_component(const char *path) {
  std::string name(path);
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 127) name.resize(127);
  return name;
}

kestrin_mod *load_folder(const char *path, int32_t game, const uint8_t *rom, size_t rom_size, char *msg,
                         size_t msg_size) {
  const directory_handle directory(opendir(path));
  if (!directory) {
    kestrin_message_set(msg, msg_size, "cannot open the mod directory %s: %s", path, std::strerror(errno));
    return nullptr;
  }
  std::vector<std::pair<std::string, kestrin_file_held>> files;
  while (const dirent *entry = readdir(directory.get())) {
    if (!lua_file_name(entry->d_name)) continue;
    const std::string file_path = std::string(path) + "/" + entry->d_name;
    if (files.size() == folder_file_limit) {
      kestrin_message_set(msg, msg_size, "%s: too many files", path);
      return nullptr;
    }
    // Opened without blocking (a FIFO), checked on the opened file, its size before its bytes.
    kestrin_file_held text = kestrin_file_hold(file_path.c_str(), kestrin_mod_file_size_limit);
    if (!text.bytes) {
      kestrin_message_set(msg, msg_size, "cannot read %s: %s", file_path.c_str(), lua_read_reason(text.error));
      return nullptr;
    }
    files.emplace_back(entry->d_name, std::move(text));
  }
  std::vector<kestrin_mod_source> sources;
  sources.reserve(files.size());
  for (const auto &[name, text] : files)
    sources.push_back({name.c_str(), reinterpret_cast<const char *>(text.bytes.get()), text.length});
  const std::string name = last_component(path);
  return kestrin_mod_load(name.c_str(), sources.data(), static_cast<uint32_t>(sources.size()), game, rom, rom_size,
                          msg, msg_size);
}

// The directory's folder names in bytewise order (not beginning with ".", under 64 characters).
std::vector<std::string> folder_names(const char *directory) {
  std::vector<std::string> names;
  const directory_handle handle(opendir(directory));
  if (!handle) return names;
  while (const dirent *entry = readdir(handle.get())) {
    if (entry->d_name[0] == '.' || std::strlen(entry->d_name) >= kestrin_mod_name_size) continue;
    const std::string path = std::string(directory) + "/" + entry->d_name;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The stamp of a folder's files: FNV-1a over the name, size, modification time and inode of every entry that
// could be one of its Lua files (the directory's order does not matter: each entry's hash is summed). Equal
// stamps: the same files, unchanged. 0 when the folder cannot be read.
uint64_t folder_stamp(const std::string &path) {
  const directory_handle handle(opendir(path.c_str()));
  if (!handle) return 0;
  uint64_t stamp = 1;
  while (const dirent *entry = readdir(handle.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat status {};
    const std::string file = path + "/" + entry->d_name;
    if (stat(file.c_str(), &status) != 0) continue;
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const void *bytes, size_t size) {
      for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const uint8_t *>(bytes)[i]) * 1099511628211ull;
    };
    mix(entry->d_name, std::strlen(entry->d_name) + 1);
    mix(&status.st_size, sizeof status.st_size);
    mix(&status.st_mtim, sizeof status.st_mtim);
    mix(&status.st_ino, sizeof status.st_ino);
    stamp += hash;
  }
  return stamp;
}

// Loads the folder for each game and keeps what a row shows of it.
void list_entry(const std::string &path, kestrin_mod_folder_entry &entry) {
  for (int32_t game = 1; game <= 2; ++game) {
    kestrin_mod_folder_result &result = entry.games[game - 1];
    result = kestrin_mod_folder_result{};
    char message[list_message_size] = "";
    kestrin_mod *mod = kestrin_mod_folder_load(path.c_str(), game, nullptr, 0, message, sizeof message);
    if (mod) {
      result.houses = static_cast<int32_t>(mod->house_count);
      std::snprintf(result.description, sizeof result.description, "%s", mod->description);
    } else {
      std::snprintf(result.refusal, sizeof result.refusal, "Refused: %s", message);
    }
    kestrin_mod_free(mod);
  }
}

void fill_row(const kestrin_mod_folder_entry &entry, int32_t game, kestrin_mod_folder_row &row) {
  row = kestrin_mod_folder_row{};
  std::snprintf(row.name, sizeof row.name, "%s", entry.name.c_str());
  if (!entry.listed) return;
  row.houses_ages = entry.games[0].houses;
  row.houses_seasons = entry.games[1].houses;
  const kestrin_mod_folder_result &asked = entry.games[game == 1 ? 0 : 1];
  std::snprintf(row.description, sizeof row.description, "%s", asked.description);
  std::snprintf(row.refusal, sizeof row.refusal, "%s", asked.refusal);
}

// The entry of a folder in the cache, its rows loaded afresh when its files changed (with load) or made
// without them (unlisted) when it is new and load is 0.
const kestrin_mod_folder_entry &entry_of(kestrin_mod_folder_cache &cache, const std::string &directory,
                                         const std::string &name, bool load) {
  const std::string path = directory + "/" + name;
  const uint64_t stamp = folder_stamp(path);
  auto found = std::find_if(cache.entries.begin(), cache.entries.end(),
                            [&](const kestrin_mod_folder_entry &e) { return e.path == path; });
  if (found == cache.entries.end()) {
    cache.entries.push_back(kestrin_mod_folder_entry{});
    found = cache.entries.end() - 1;
    found->path = path;
    found->name = name;
  }
  if (load && (!found->listed || found->stamp != stamp)) {
    list_entry(path, *found);
    found->stamp = stamp;
    found->listed = true;
  }
  return *found;
}

uint32_t list(kestrin_mod_folder_cache &cache, const char *directory, int32_t game, kestrin_mod_folder_row *rows,
              uint32_t capacity, bool load) {
  const std::vector<std::string> names = folder_names(directory);
  const auto count = static_cast<uint32_t>(std::min<size_t>(names.size(), capacity));
  for (uint32_t i = 0; i < count; ++i) fill_row(entry_of(cache, directory, names[i], load), game, rows[i]);
  return count;
}

}  // namespace

kestrin_mod *kestrin_mod_folder_load(const char *path, int32_t game, const uint8_t *rom, size_t rom_size, char *msg,
                                     size_t msg_size) {
  if (!path) {
    kestrin_message_set(msg, msg_size, "cannot open the mod directory %s: %s", "", std::strerror(ENOENT));
    return nullptr;
  }
  try {
    return load_folder(path, game, rom, rom_size, msg, msg_size);
  } catch (const std::bad_alloc &) {
    kestrin_message_set(msg, msg_size, "out of memory");
    return nullptr;
  }
}

uint32_t kestrin_mod_folder_list(const char *directory, int32_t game, kestrin_mod_folder_row *rows,
                                 uint32_t capacity) {
  if (!directory || !rows) return 0;
  try {
    kestrin_mod_folder_cache cache;
    return list(cache, directory, game, rows, capacity, true);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

kestrin_mod_folder_cache *kestrin_mod_folder_cache_create() {
  return new (std::nothrow) kestrin_mod_folder_cache{};
}

void kestrin_mod_folder_cache_free(kestrin_mod_folder_cache *cache) { delete cache; }

uint32_t kestrin_mod_folder_list_kept(kestrin_mod_folder_cache *cache, const char *directory, int32_t game,
                                      kestrin_mod_folder_row *rows, uint32_t capacity, int load) {
  if (!cache) return load ? kestrin_mod_folder_list(directory, game, rows, capacity) : 0;
  if (!directory || !rows) return 0;
  try {
    return list(*cache, directory, game, rows, capacity, load != 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}
