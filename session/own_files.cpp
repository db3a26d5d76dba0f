#include "session/own_files.h"

#include <dirent.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/language_session.h"
#include "game/fan_games.h"
#include "game/file_lock.h"
#include "game/file_names.h"
#include "session/session.h"
#include "session/session_options.h"
#include "session/session_route.h"
#include "session/settings.h"

namespace {

struct folder_closer {
  void operator()(DIR *folder) const { ::closedir(folder); }
};

// The files a game and its settings keep, gathered for one question.
class own_list {
 public:
  // with_saves false: the list asked about the save this run plays leaves every save's files out.
  explicit own_list(bool with_saves) : with_saves_(with_saves) {}
  void add(std::string file) {
    if (!file.empty()) files_.push_back(std::move(file));
  }
  void add(const char *file) {
    if (file != nullptr) add(std::string(file));
  }
  // A save, its companions and the lock files of its hold and of an import into it, and of its save with mods.
  void add_save(const char *save) {
    if (!with_saves_) return;
    for (std::string &file : kestrin_save_files(save)) add(std::move(file));
    add_locks(save);
    char with_mods[kestrin_session_path_size];
    if (kestrin_file_beside_save(save, kestrin_save_companions[1], with_mods, sizeof with_mods) == 0)
      add_locks(with_mods);
  }
  // The lock files of a save's hold and of an import into it.
  void add_locks(const char *save) {
    char lock[kestrin_session_path_size];
    for (const char *suffix : {kestrin_save_hold_suffix, kestrin_save_import_lock_suffix}) {
      if (kestrin_save_lock_path(save, suffix, lock, sizeof lock) == 0) add(lock);
    }
  }
  // An image with the save beside it, and that save's companions.
  void add_image(const char *image) {
    if (image == nullptr || image[0] == '\0') return;
    add(image);
    if (char save[kestrin_session_path_size]; kestrin_session_default_save_path(image, save, sizeof save))
      add_save(save);
  }
  // The European ROM path and every ROM a search there may pick.
  void add_european(const char *path) {
    if (path == nullptr || path[0] == '\0') return;
    add(path);
    for (std::string &file : kestrin_language_rom_files(path)) add(std::move(file));
  }
  // Every entry of a mod's folder.
  void add_folder(const char *folder) {
    const std::unique_ptr<DIR, folder_closer> open(::opendir(folder));
    if (!open) return;
    while (const dirent *entry = ::readdir(open.get())) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        add(std::string(folder) + "/" + entry->d_name);
    }
  }
  // The files kept beside the settings file, its language packs unless a pack is asked about, and the files its
  // settings name.
  void add_settings(const kestrin_settings *settings, bool packs) {
    if (settings == nullptr) return;
    for (std::string &file : kestrin_settings_own_files(settings->path)) add(std::move(file));
    char pack[kestrin_settings_path_size];
    for (uint32_t game = 0; packs && game < 2; ++game) {
      kestrin_settings_language_pack(settings->path, game, pack, sizeof pack);
      add(pack);
    }
    for (uint32_t fan = 0; packs && fan < static_cast<uint32_t>(kestrin_home_fan_game_count); ++fan) {
      kestrin_settings_fan_language_pack(settings->path, fan, pack, sizeof pack);
      add(pack);
    }
    for (const char *image : settings->rom) add_image(image);
    for (const char *image : settings->patch) add_image(image);
    for (const char *european : settings->eu_rom) add_european(european);
  }
  // A route and each of its companions.
  void add_route(const char *route) {
    if (route == nullptr) return;
    for (const char *suffix : kestrin_session_route_companions) add(kestrin_session_route_file(route, suffix));
  }

  std::string named_by(const char *path) const {
    for (const std::string &file : files_) {
      if (kestrin_file_same(path, file.c_str())) return file;
    }
    return {};
  }

 private:
  bool with_saves_;
  std::vector<std::string> files_;
};

}  // namespace

std::string kestrin_session_own_file(const kestrin_session_options *options, const kestrin_settings *settings,
                                     const char *path, int output) {
  own_list own(output != kestrin_own_save);
  own.add_image(options->rom);
  own.add_image(options->patch);
  own.add_european(options->eu_rom);
  // The save this run plays on, "--save"'s or the one with mods, with its companions by the same rule.
  if (char save[kestrin_session_path_size]; options->rom && kestrin_session_save_path(options, save, sizeof save))
    own.add_save(save);
  for (uint32_t m = 0; m < options->mod_count && m < kestrin_session_mods_max; ++m) own.add_folder(options->mods[m]);
  const bool pack = output == kestrin_own_pack;
  if (!pack) own.add(options->language_pack);
  own.add_settings(settings, !pack);
  own.add_settings(options->settings_file, !pack);
  own.add_route(options->play);
  // A recording judges its own files against the save as it starts.
  if (output != kestrin_own_record && output != kestrin_own_save) own.add_route(options->record);
  return own.named_by(path);
}
