// The launcher's home model: what the home screen, its pages and the pause menu share.
//
// Game indices: 0 Ages, 1 Seasons, 2 Gifts of Kinomi, 3 Moonrise Regalia, 4 Temple of Seasons. Hero indices
// (what the home shows): 0 Ages, 1 Seasons, 2 the fan-games list, 3 to 5 the fan games. Start commands 1 to 5
// start the games in game order.
#pragma once

#include <cstdint>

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
