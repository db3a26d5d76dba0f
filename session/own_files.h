// The one rule for every output a path the player gives names (the screenshot, a route recorded, the language
// pack, the launcher's picture) and for the battery save: it may name none of the game's own files nor the settings'.
#pragma once

#include <string>

struct kestrin_session_options;
struct kestrin_settings;

// The game's own file or the settings' that path names (kestrin_file_same: through links, however spelled, as
// its folder compares names, whether it exists yet or not), "" for none. They are the ROM, the patch, the
// European ROM (a folder: every ROM its search may pick, kestrin_language_rom_files), the battery save this run
// plays on and the one beside the ROM or patch, each with its companions (kestrin_save_files) and the lock files of
// its hold and of an import into it and of its save with mods (kestrin_save_lock_path), every file of each
// "--mods" folder, a played route and its companions, and with `recording` the recorded route and its
// companions; and for the settings record and the settings file a windowless run reads for its names
// (options->settings_file): the files kept beside settings.txt (kestrin_settings_own_files) and the ROMs, patches
// and European ROMs the settings name, with their saves' files. By the output asked about (kestrin_own_output):
// a recording's own route is not its own file, nor the save's (the recording judges its files against the save);
// the save is asked about with every save's files left out; the run's language pack is the others' (a picture over
// it would lose it) but not its own, and the language packs beside settings.txt are packs' places (the session
// writes its pack there only when the pack there is not this game's). settings may be null.
enum kestrin_own_output {
  kestrin_own_record = 0,   // "--record": the recorded route is its own
  kestrin_own_picture = 1,  // "--screenshot", "--launcher-screenshot"
  kestrin_own_pack = 2,     // "--language-pack"
  kestrin_own_save = 3,     // the battery save the run plays ("--save"'s, or the one beside the ROM or patch)
};
std::string kestrin_session_own_file(const kestrin_session_options *options, const kestrin_settings *settings,
                                     const char *path, int output);
