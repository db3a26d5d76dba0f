// The mods' fixtures of the session's tests: mod folders written into a scratch folder, and the mods' game, the
// synthetic game with the aids (its calls armed) whose image carries the houses' synthetic Ages tables, enrolled
// as the released Ages: a mod's house composes into it and its keeper talks at the counter. The game calls its
// file routine (register C the operation) when a test writes 1 + the operation into mods_file_request; the
// active file lies at mods_active_file.
#pragma once

#include "session_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::test {

inline constexpr uint16_t mods_file_request = 0xC070;  // 1 + the file operation (0 new, 1 save, 2 load, 3 erase)
inline constexpr uint16_t mods_active_file = 0xFFB8;   // HRAM: the save file in play
// The keeper's house of mods_keeper_main: the town room 0/48 with its door at column 2, row 1; the interior the
// composition gives it, 2/48; where Link stands in front of the door (y, x in room pixels).
inline constexpr uint8_t mods_house_room = 0x48, mods_interior_group = 2, mods_interior_room = 0x48;
inline constexpr uint8_t mods_door_y = 72, mods_door_x = 56;
// The host's key of A.
inline constexpr uint32_t mods_key_a = 16;

// main.lua of a mod with the house "shop" in 0/48 and its keeper, whose conversation counts the visits in the
// mod's storage, prints "visit N" and says a line.
std::string mods_keeper_main();

// Writes main.lua into folder/name (made when missing); answers the mod's folder.
std::string write_mod(const std::string &folder, const std::string &name, const std::string &main);
// The identity a mod folder loads with for Ages ("" when it does not load).
std::string mod_identity(const std::string &path);

// An 8192-byte battery save of Ages with the files of `files` (a bit each: 1 file 0, 2 file 1, 4 file 2) started:
// both copies of each signed and sealed, the rest zero.
std::vector<uint8_t> mods_save(uint32_t files);

struct ModsGame {
  ModsGame();
  ModsGame(const ModsGame &) = delete;
  ModsGame &operator=(const ModsGame &) = delete;
  SyntheticGame *placing = nullptr;  // the game while its image is made
  SessionGame game;
};

}  // namespace kestrin::test
