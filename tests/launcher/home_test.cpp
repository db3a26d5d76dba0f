/*
 * Pins the fan game table to literal values, then checks that lookups by game and by start lead
 * back to the same rows and give null for other numbers.
 */
#include "launcher/home.h"

#include <gtest/gtest.h>

namespace {

TEST(HomeTest, FanGamesTable) {
  struct row {
    const char *key;
    int32_t game, hero, item, start, base;
    const char *base_rom, *patch, *in_line;
  };
  const row expected[3] = {
      {"kinomi", 2, 3, 7, 3, 0, "Oracle of Ages (USA)", "Gifts of Kinomi 1.1.2", "In Gifts of Kinomi"},
      {"moonrise", 3, 4, 8, 4, 0, "Oracle of Ages (USA)", "Moonrise Regalia 1.0.6", "In Moonrise Regalia"},
      {"temple", 4, 5, 9, 5, 1, "Oracle of Seasons (USA)", "Temple of Seasons 1.073", "In Temple of Seasons"},
  };
  // Fatal, since the loop reads three rows and would run past the end of a shorter table.
  ASSERT_EQ(kestrin_home_fan_game_count, 3);
  for (int i = 0; i < 3; ++i) {
    const kestrin_home_fan_game_row &r = kestrin_home_fan_games[i];
    EXPECT_STREQ(r.key, expected[i].key);
    EXPECT_EQ(r.game, expected[i].game);
    EXPECT_EQ(r.hero, expected[i].hero);
    EXPECT_EQ(r.item, expected[i].item);
    EXPECT_EQ(r.start, expected[i].start);
    EXPECT_EQ(r.base, expected[i].base);
    EXPECT_STREQ(r.base_rom, expected[i].base_rom);
    EXPECT_STREQ(r.patch, expected[i].patch);
    EXPECT_STREQ(r.in_line, expected[i].in_line);
    // Compares addresses, so an equal copy of the row would fail.
    EXPECT_EQ(kestrin_home_fan_game(r.game), &r);
    EXPECT_EQ(kestrin_home_fan_game_started(r.start), &r);
  }
  for (int32_t other : {-1, 0, 1, 5, 6, 100}) {
    EXPECT_EQ(kestrin_home_fan_game(other), nullptr) << other;
  }
  // 2 is kinomi's game but no row's start, so a lookup searching the wrong column fails here.
  for (int32_t other : {-1, 0, 1, 2, 6}) {
    EXPECT_EQ(kestrin_home_fan_game_started(other), nullptr) << other;
  }
}

}  // namespace
