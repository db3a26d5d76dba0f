// The games the program plays and the three fan games built on them: each fan game is a BPS patch applied to
// its Oracle's US ROM. The table is constant data; the settings name the fan games by its keys and the home
// shows them by its rows.
#pragma once

#include <cstdint>

// Game indices: the two Oracles, then the fan games in the table's order; none is the fan-games list.
enum kestrin_game_index : int32_t {
  kestrin_game_none = -1,
  kestrin_game_ages = 0,
  kestrin_game_seasons = 1,
  kestrin_game_kinomi = 2,
  kestrin_game_moonrise = 3,
  kestrin_game_temple = 4,
};

// One fan game: a BPS patch applied to its Oracle's US ROM.
struct kestrin_home_fan_game_row {
  const char *key;       // short name, as the settings' patch_, language_ and cheats_ keys carry it
  int32_t game;          // game index
  int32_t hero;          // hero index
  int32_t item;          // the id of its item in the fan-games menu
  int32_t start;         // its start command
  int32_t base;          // its Oracle: 0 Ages, 1 Seasons
  const char *base_rom;  // the Oracle's ROM it is made from
  const char *patch;     // its own title with the patch's version
  const char *in_line;   // the Cartridge page's "In" line
};

inline constexpr int kestrin_home_fan_game_count = 3;
// In this order: Gifts of Kinomi, Moonrise Regalia, Temple of Seasons; the settings' fan game index is the row.
extern const kestrin_home_fan_game_row kestrin_home_fan_games[kestrin_home_fan_game_count];

// The row of game index 2, 3 or 4, else none.
const kestrin_home_fan_game_row *kestrin_home_fan_game(int32_t game);
// The row of start command 3, 4 or 5, else none.
const kestrin_home_fan_game_row *kestrin_home_fan_game_started(int32_t start);
