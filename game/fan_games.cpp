/*
 * Holds the constant table of fan games and finds a row by game index or by start command with a
 * linear scan, giving null when none matches.
 */
#include "game/fan_games.h"

// clang-format off
const kestrin_home_fan_game_row kestrin_home_fan_games[kestrin_home_fan_game_count] = {
    {"kinomi",   2, 3, 7, 3, 0, "Oracle of Ages (USA)",    "Gifts of Kinomi 1.1.2",   "In Gifts of Kinomi"},
    {"moonrise", 3, 4, 8, 4, 0, "Oracle of Ages (USA)",    "Moonrise Regalia 1.0.6",  "In Moonrise Regalia"},
    {"temple",   4, 5, 9, 5, 1, "Oracle of Seasons (USA)", "Temple of Seasons 1.073", "In Temple of Seasons"},
};
// clang-format on

const kestrin_home_fan_game_row *kestrin_home_fan_game(int32_t game) {
  // Iterates by reference, so the pointer returned is into the static table and never dangles.
  for (const auto &row : kestrin_home_fan_games) {
    if (row.game == game) return &row;
  }
  return nullptr;
}

const kestrin_home_fan_game_row *kestrin_home_fan_game_started(int32_t start) {
  for (const auto &row : kestrin_home_fan_games) {
    if (row.start == start) return &row;
  }
  return nullptr;
}
