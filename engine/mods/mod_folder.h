// Mod folders on disk: reading one folder's Lua files into a mod, and listing a mods directory for the
// launcher's Mods page.
//
// Contract in short:
// - Only regular files are read, each checked on the opened file (so a FIFO or a device named "x.lua", or a link
//   to one, is refused at once and never blocks), each at most 1 MiB.
// - The listing loads every folder for both games without a ROM (a blank font), under the same sandbox and
//   budgets as in a game, and keeps nothing loaded. It may run on any one thread at a time.
// - A listing cache keeps each folder's rows for both games while its files are unchanged (their names, sizes,
//   modification times and inodes): listings through it load a mod once per game when it is new or changed,
//   and not at all otherwise; a listing without loads gives the rows it holds (a folder it does not know: its
//   name only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/mods/mod.h"

// One row of a mods directory's listing.
struct kestrin_mod_folder_row {
  char name[kestrin_mod_name_size];
  char description[kestrin_mod_description_limit + 1];  // for the game asked; "" when none or refused
  int32_t houses_ages;                                  // houses the mod builds in each game
  int32_t houses_seasons;
  char refusal[600];  // "Refused: %s" with the load's message for the game asked; "" when it loaded
};

// What a folder's listing keeps of it for one game.
struct kestrin_mod_folder_result {
  int32_t houses;
  char description[kestrin_mod_description_limit + 1];
  char refusal[600];
};

struct kestrin_mod_folder_entry {
  std::string path, name;
  uint64_t stamp;  // of its files when listed
  bool listed;     // games hold the results of that stamp
  kestrin_mod_folder_result games[2];
};

struct kestrin_mod_folder_cache {
  std::vector<kestrin_mod_folder_entry> entries;
};

// Reads the folder's ".lua" files (names of at least 4 characters not beginning with ".") and loads the mod,
// named after the folder's last component, for game 1 (Ages) or 2 (Seasons); rom may be none (size 0). The mod,
// or none with the message: "cannot open the mod directory %s: %s" or "cannot read %s: %s" (the path and the
// system's reason, or "it holds more than 1 MiB", "it is a folder", "it is not a plain file"), "%s: too many
// files" or a refusal of kestrin_mod_load.
kestrin_mod *kestrin_mod_folder_load(const char *path, int32_t game, const uint8_t *rom, size_t rom_size, char *msg,
                                     size_t msg_size);

// Fills at most `capacity` rows for the directory's mods (its folders whose names are under 64 characters and
// do not begin with "."), in bytewise name order; answers the rows filled, 0 when the directory cannot be opened.
uint32_t kestrin_mod_folder_list(const char *directory, int32_t game, kestrin_mod_folder_row *rows,
                                 uint32_t capacity);

// A listing cache (none when memory runs out), and its end (none allowed).
kestrin_mod_folder_cache *kestrin_mod_folder_cache_create();
void kestrin_mod_folder_cache_free(kestrin_mod_folder_cache *cache);

// kestrin_mod_folder_list through the cache: with load, a folder new to it or whose files changed is loaded
// (once for each game), the others' rows come from it; without load nothing is loaded. A null cache lists as
// kestrin_mod_folder_list (without load: nothing).
uint32_t kestrin_mod_folder_list_kept(kestrin_mod_folder_cache *cache, const char *directory, int32_t game,
                                      kestrin_mod_folder_row *rows, uint32_t capacity, int load);
