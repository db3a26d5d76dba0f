/*
 * Checks the home model through its plain functions, with no fonts or drawing: the fan game table
 * and its lookups, the defaults, what a pause leaves behind, and the texts and index conversions.
 * Tests that need a home make their own on the heap and run kestrin_home_init on it before setting
 * fields, so no state passes between them. The stored pair hero and fan_game is what
 * kestrin_home_hero and kestrin_home_game turn into a single hero index and game index, and much
 * of the checking is about keeping these numberings apart.
 */
#include "pages/home.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace home_test {
namespace {

TEST(HomeTest, FanGamesTable) {
  struct row {
    const char *key;
    int32_t game, hero, item, start, base;
    const char *base_rom, *patch, *in_line;
  };
  // The numberings differ by fixed steps: game 2 has hero 3, item 7 and start 3, and each later
  // row adds one to all four.
  const row expected[3] = {
      {"kinomi", 2, 3, 7, 3, 0, "Oracle of Ages (USA)", "Gifts of Kinomi 1.1.2", "In Gifts of Kinomi"},
      {"moonrise", 3, 4, 8, 4, 0, "Oracle of Ages (USA)", "Moonrise Regalia 1.0.6", "In Moonrise Regalia"},
      {"temple", 4, 5, 9, 5, 1, "Oracle of Seasons (USA)", "Temple of Seasons 1.073", "In Temple of Seasons"},
  };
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
    // Compares addresses, so a lookup must return the table's own row and not a copy.
    EXPECT_EQ(kestrin_home_fan_game(r.game), &r);
    EXPECT_EQ(kestrin_home_fan_game_started(r.start), &r);
  }
  for (int32_t other : {-1, 0, 1, 5, 6, 100}) {
    EXPECT_EQ(kestrin_home_fan_game(other), nullptr) << other;
  }
  // Starts 1 and 2 belong to games 0 and 1, which have no row here; 6 is one past the last start.
  for (int32_t other : {-1, 0, 1, 2, 6}) {
    EXPECT_EQ(kestrin_home_fan_game_started(other), nullptr) << other;
  }
}

TEST(HomeTest, InitGivesTheDefaults) {
  auto home = std::make_unique<kestrin_home>();
  // make_unique value-initialises the struct, so without this fill a default of 0 could pass even
  // if init never wrote it.
  std::memset(home.get(), 0x5A, sizeof *home);
  kestrin_home_init(home.get());
  EXPECT_EQ(home->state, 0);
  EXPECT_EQ(home->hero, 0);
  // fan_game holds a hero index, not a game number: 2 is the list itself, and 3 to 5 are the fan
  // games.
  EXPECT_EQ(home->fan_game, 2);
  EXPECT_EQ(home->menu_focus, 0);
  EXPECT_EQ(home->update_check, 1);
  const kestrin_home_display &d = home->display;
  EXPECT_EQ(d.profile, 1);
  EXPECT_EQ(d.transitions, 1);
  EXPECT_EQ(d.hud, 1);
  EXPECT_EQ(d.view, 2);
  EXPECT_EQ(d.window, 2);
  EXPECT_EQ(d.subpixel_camera, -1);
  EXPECT_EQ(d.screen_width, 1920);
  EXPECT_EQ(d.screen_height, 1080);
  EXPECT_EQ(d.usable_width, 1920);
  EXPECT_EQ(d.usable_height, 1016);
  EXPECT_EQ(d.core, 0);
  EXPECT_EQ(d.ghosts, 0);
  EXPECT_EQ(home->paused, 0);
  EXPECT_EQ(home->games[4].ready, 0);
  EXPECT_EQ(home->games[4].fan, nullptr);
  EXPECT_STREQ(home->controls.keys[4], "X");
  EXPECT_STREQ(home->controls.menu_pad, "leftstick");
  EXPECT_EQ(kestrin_home_hero(home.get()), 0);
  EXPECT_EQ(kestrin_home_game(home.get()), 0);
}

TEST(HomeTest, PauseModelByGame) {
  struct pause_case {
    int32_t game, hero, fan_game, hero_index, game_index;
  };
  // Game 3 gives hero 2 and fan_game 4, hence hero index 4. Games 5, -1 and 100 fall back to the
  // list, where the game index is -1.
  const pause_case cases[] = {{0, 0, 2, 0, 0}, {1, 1, 2, 1, 1},  {2, 2, 3, 3, 2},   {3, 2, 4, 4, 3},
                              {4, 2, 5, 5, 4}, {5, 2, 2, 2, -1}, {-1, 2, 2, 2, -1}, {100, 2, 2, 2, -1}};
  for (const pause_case &c : cases) {
    auto home = std::make_unique<kestrin_home>();
    kestrin_home_init(home.get());
    // Init leaves 0 here, so another value is needed to show that the pause resets it.
    home->menu_focus = 3;
    kestrin_home_pause(home.get(), c.game, 1, 1);
    EXPECT_EQ(home->hero, c.hero) << c.game;
    EXPECT_EQ(home->fan_game, c.fan_game) << c.game;
    EXPECT_EQ(kestrin_home_hero(home.get()), c.hero_index) << c.game;
    EXPECT_EQ(kestrin_home_game(home.get()), c.game_index) << c.game;
    EXPECT_EQ(home->state, 6);
    EXPECT_EQ(home->paused, 1);
    EXPECT_EQ(home->paused_profile, 1);
    EXPECT_EQ(home->narrow, 1);
    EXPECT_EQ(home->menu_focus, 0);
  }
}

TEST(HomeTest, HeroTextsAndIndices) {
  const char *overs[6] = {"Oracle of", "Oracle of", "Community", "Fan games", "Fan games", "Fan games"};
  const char *titles[6] = {"Ages", "Seasons", "Fan games", "Gifts of Kinomi", "Moonrise Regalia", "Temple of Seasons"};
  for (int32_t hero = 0; hero < 6; ++hero) {
    EXPECT_STREQ(kestrin_home_over(hero), overs[hero]);
    EXPECT_STREQ(kestrin_home_title(hero), titles[hero]);
  }
  EXPECT_STREQ(kestrin_home_over(6), "");
  EXPECT_STREQ(kestrin_home_title(-1), "");
  EXPECT_STREQ(kestrin_home_profile_text(0), "Profile: Faithful");
  EXPECT_STREQ(kestrin_home_profile_text(1), "Profile: Enhanced");
  const int32_t entries[4][2] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}};
  for (const auto &e : entries) EXPECT_EQ(kestrin_home_entry_hero(e[0]), e[1]);
  // A game's command is its number plus one; -1 and 5 are out of range and give 1, as game 0 does.
  const int32_t starts[7][2] = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}};
  for (const auto &s : starts) EXPECT_EQ(kestrin_home_start_command(s[0]), s[1]) << s[0];

  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  int32_t others[2];
  const int32_t expected[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int32_t kind = 0; kind < 3; ++kind) {
    home->hero = kind;
    kestrin_home_others(home.get(), others);
    EXPECT_EQ(others[0], expected[kind][0]);
    EXPECT_EQ(others[1], expected[kind][1]);
  }
  // The refusals are bits: 16 | 4 is 20, which shares a bit with 16 but none with 8. The answer is
  // 1 or 0, not the masked value.
  home->games[1].refusals = 16 | 4;
  home->hero = 1;
  EXPECT_EQ(kestrin_home_refuses(home.get(), 16), 1);
  EXPECT_EQ(kestrin_home_refuses(home.get(), 8), 0);
  home->hero = 2;
  home->games[3].refusals = 31;
  EXPECT_EQ(kestrin_home_refuses(home.get(), 31), 0);  // the list
  // Hero index 4 is game 3, so the bits set in games[3] now count.
  home->fan_game = 4;
  EXPECT_EQ(kestrin_home_refuses(home.get(), 1), 1);
  home->fan_game = 9;  // out of range: the list
  EXPECT_EQ(kestrin_home_hero(home.get()), 2);
  EXPECT_EQ(kestrin_home_game(home.get()), -1);
}

}  // namespace
}  // namespace home_test
