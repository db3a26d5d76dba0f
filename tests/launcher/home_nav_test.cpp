/*
 * Drives the launcher's home model through its C functions and checks the record, the returned
 * code, the menu texts and the key hints after each step. A test builds a kestrin_home with a
 * helper, sets fields directly to reach a situation, then sends an action, a click, a hover or a
 * page hit. Code 0 means the caller has nothing to do; other codes ask it for something, such as 1
 * to 5 to start a game. Menu positions, item ids, hero numbers and indexes into games are four
 * separate numberings, and many checks depend on keeping them apart.
 */
#include "launcher/home_nav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pages/home.h"
#include "pages/cheats.h"
#include "pages/display.h"

namespace home_nav_test {
namespace {

// The caller owns the record. make_unique zeroes it before the init call fills it, so two homes
// built this way start out equal.
std::unique_ptr<kestrin_home> fresh_home() {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  // Games 2 to 4 are the fan games. Their fan pointers must be set before ready_home runs its
  // loop, because it tells fan games from original ones by a pointer that is not null.
  for (int g = 2; g < 5; ++g) home->games[g].fan = kestrin_home_fan_game(g);
  return home;
}

// Every game ready, its ROM original, its fan games' images their own.
std::unique_ptr<kestrin_home> ready_home() {
  // The tests set ready, rom_state, patch_state and image_state by hand, so a test that changes
  // one of them must also set the others it needs to agree.
  auto home = fresh_home();
  for (auto &g : home->games) {
    g.ready = 1;
    g.rom_state = 1;
    if (g.fan != nullptr) g.patch_state = g.image_state = 1;
  }
  return home;
}

// Returns the ids in menu order. An id stays with its item while the position shifts when an
// earlier item is left out, so comparing ids shows which items are present. Only the first n
// entries of the array are read, since the rest are never filled.
std::vector<int32_t> item_ids(const kestrin_home *home) {
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < n; ++i) ids.push_back(items[i].id);
  return ids;
}

// Copies the labels into strings so that a comparison of two lists goes by content and not by
// pointer.
std::vector<std::string> item_labels(const kestrin_home *home) {
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  std::vector<std::string> labels;
  for (int32_t i = 0; i < n; ++i) labels.emplace_back(items[i].label);
  return labels;
}

// Takes a hero number, not an index into games: 2 is the fan-games list and 3 to 5 are the fan
// games, which sit at games[2] to games[4].
std::string state_line(const kestrin_home *home, int32_t hero) {
  char out[64];
  kestrin_home_state(home, hero, out);
  return out;
}

// Action 3 goes to the next hero and action 2 to the previous one, over the three heroes 0 to 2.
// From 2, next gives 0, and from 0, previous gives 2 again.
TEST(HomeNavTest, HeroesWrapBothWaysWithTheFirstItemFocused) {
  auto home = ready_home();
  home->hero = 2;
  home->fan_game = 5;  // Temple of Seasons
  home->menu_focus = 3;
  EXPECT_EQ(kestrin_home_act(home.get(), 3), 0);
  EXPECT_EQ(home->hero, 0);
  EXPECT_EQ(kestrin_home_hero(home.get()), 0);
  EXPECT_EQ(home->menu_focus, 0);
  home->menu_focus = 2;
  EXPECT_EQ(kestrin_home_act(home.get(), 2), 0);
  // The hero is 2 and not 5: coming back to the fan games shows the list, though Temple of Seasons
  // was open when they were left. The list is no game, so its game index is -1.
  EXPECT_EQ(kestrin_home_hero(home.get()), 2);
  EXPECT_EQ(kestrin_home_game(home.get()), -1);
  EXPECT_EQ(home->menu_focus, 0);
  EXPECT_EQ(kestrin_home_act(home.get(), 2), 0);
  EXPECT_EQ(kestrin_home_hero(home.get()), 1);
}

// Selecting position 1 of the list opens hero 4, as the fan games at positions 0 to 2 are heroes 3
// to 5. Back then returns to the list with its first item focused, not the game that was open.
TEST(HomeNavTest, BackLeavesASingleFanGameForTheListOnly) {
  auto home = ready_home();
  home->hero = 2;
  home->menu_focus = 1;  // Moonrise Regalia on the list
  EXPECT_EQ(kestrin_home_act(home.get(), 4), 0);
  EXPECT_EQ(kestrin_home_hero(home.get()), 4);
  EXPECT_EQ(home->menu_focus, 0);
  home->menu_focus = 2;
  EXPECT_EQ(kestrin_home_act(home.get(), 5), 0);
  EXPECT_EQ(kestrin_home_hero(home.get()), 2);
  EXPECT_EQ(home->menu_focus, 0);
  EXPECT_EQ(std::string(item_labels(home.get())[0]), "Gifts of Kinomi");
  // On the list, back has nowhere to go. Comparing the whole record byte by byte catches a write
  // to any field, not just to those the test names.
  const kestrin_home before = *home;
  EXPECT_EQ(kestrin_home_act(home.get(), 5), 0);
  EXPECT_EQ(std::memcmp(&before, home.get(), sizeof before), 0);
}

// The lines under the menu take positions after the last item. With 7 items the version line is
// position 7; once a newer version is known, the update line takes 7 and the version line moves to
// 8. Down from the last position wraps to 0, and up from 0 goes to the last.
TEST(HomeNavTest, DownFromExitReachesTheVersionLineAndTheUpdateLineWhenKnown) {
  auto home = ready_home();
  const std::vector<int32_t> ids = item_ids(home.get());
  // The positions used below count from these seven items, so the test stops here if the menu
  // differs.
  ASSERT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  home->menu_focus = 6;  // Exit
  kestrin_home_act(home.get(), 1);
  EXPECT_EQ(home->menu_focus, 7);
  EXPECT_EQ(kestrin_home_version_focused(home.get()), 1);
  EXPECT_EQ(kestrin_home_update_focused(home.get()), 0);
  kestrin_home_act(home.get(), 1);
  EXPECT_EQ(home->menu_focus, 0);
  kestrin_home_act(home.get(), 0);
  EXPECT_EQ(home->menu_focus, 7);

  // A version text that is not empty makes the update line appear, as long as update_check is on.
  std::strcpy(home->newer_version, "1.5.0");
  home->menu_focus = 6;
  kestrin_home_act(home.get(), 1);
  EXPECT_EQ(home->menu_focus, 7);
  EXPECT_EQ(kestrin_home_update_focused(home.get()), 1);
  // Selecting the update line hands code 16 to the caller, while selecting the version line is
  // handled inside the model: it returns 0 and opens the page of state 7 on its update check row.
  EXPECT_EQ(kestrin_home_act(home.get(), 4), 16);
  kestrin_home_act(home.get(), 1);
  EXPECT_EQ(home->menu_focus, 8);
  EXPECT_EQ(kestrin_home_version_focused(home.get()), 1);
  EXPECT_EQ(kestrin_home_act(home.get(), 4), 0);
  EXPECT_EQ(home->state, 7);
  EXPECT_EQ(home->focus_row, kestrin_about_row_update_check);
  // Back to the home by hand, so the next action moves the menu and not the open page. The menu
  // focus is still 8, and down wraps it to 0.
  home->state = 0;
  kestrin_home_act(home.get(), 1);
  EXPECT_EQ(home->menu_focus, 0);

  home->update_check = 0;  // the line goes with the check
  EXPECT_EQ(kestrin_home_update_shown(home.get()), 0);
  // Seven items and the version line make 8, though newer_version still holds its text.
  EXPECT_EQ(kestrin_home_positions(home.get()), 8);
}

TEST(HomeNavTest, ADisabledStartChangesNothing) {
  auto home = fresh_home();
  // Each action or click clears the slow notice. It has to be 0 beforehand, or the byte comparison
  // below would see that change.
  home->slow_notice = 0;
  kestrin_home_item items[kestrin_home_items_max];
  kestrin_home_items(home.get(), items);
  EXPECT_EQ(items[0].disabled, 1);
  EXPECT_STREQ(items[0].note, "Choose a ROM in Cartridge first");
  const kestrin_home before = *home;
  EXPECT_EQ(kestrin_home_act(home.get(), 4), 0);
  EXPECT_EQ(kestrin_home_click(home.get(), 0), 0);
  EXPECT_EQ(std::memcmp(&before, home.get(), sizeof before), 0);
  // A fan game needs a ROM and a patch, so its note speaks of both files.
  home->hero = 2;
  home->fan_game = 3;
  kestrin_home_items(home.get(), items);
  EXPECT_STREQ(items[0].note, "Choose both files in Cartridge first");
}

TEST(HomeNavTest, PauseMenus) {
  // One pause menu: the inputs that decide which items appear, the savestate text, and the labels
  // expected in order. An empty savestate text means there is none to load.
  struct pause_case {
    int32_t narrow, unavailable, refusals;
    const char *savestate;
    std::vector<std::string> labels;
  };
  // A narrow pause drops Controls, Display and Cheats. The wide one drops Cheats alone, either
  // when cheats are unavailable or when the refusals of the paused game contain 16.
  const pause_case cases[] = {
      {1, 0, 0, "", {"Resume", "Save state", "Load state", "Quit to launcher"}},
      {0, 0, 0, "", {"Resume", "Save state", "Load state", "Controls", "Display", "Cheats", "Quit to launcher"}},
      {0, 1, 0, "from 20:40", {"Resume", "Save state", "Load state", "Controls", "Display", "Quit to launcher"}},
      {0, 0, 16, "", {"Resume", "Save state", "Load state", "Controls", "Display", "Quit to launcher"}},
  };
  for (const pause_case &c : cases) {
    auto home = ready_home();
    // The first number is an index into games, so the refusals set below must go to games[1] to
    // affect this menu.
    kestrin_home_pause(home.get(), 1, 1, c.narrow);
    home->cheats_unavailable = c.unavailable;
    home->games[1].refusals = c.refusals;
    std::strcpy(home->savestate_text, c.savestate);
    EXPECT_EQ(item_labels(home.get()), c.labels) << c.narrow << c.unavailable << c.refusals;
    kestrin_home_item items[kestrin_home_items_max];
    kestrin_home_items(home.get(), items);
    // Without a savestate, Load state stays in the menu but is disabled and carries a note in
    // place of a value. The positions of the items after it therefore don't depend on a savestate.
    if (c.savestate[0] == 0) {
      EXPECT_EQ(items[2].disabled, 1);
      EXPECT_STREQ(items[2].note, "No savestate yet");
      EXPECT_EQ(items[2].value, nullptr);
    } else {
      EXPECT_EQ(items[2].disabled, 0);
      EXPECT_STREQ(items[2].value, "from 20:40");
    }
    EXPECT_EQ(kestrin_home_positions(home.get()), static_cast<int32_t>(c.labels.size()));
    home->menu_focus = 1;
    // Previous and next do nothing during a pause, since the hero must stay the game that is
    // paused.
    EXPECT_EQ(kestrin_home_act(home.get(), 2), 0);
    EXPECT_EQ(kestrin_home_act(home.get(), 3), 0);
    EXPECT_EQ(home->hero, 1);
    EXPECT_EQ(home->menu_focus, 1);
    // Back resumes whatever item is focused: the focus is on Save state here, and the code is
    // still 21, the same as a click on Resume.
    EXPECT_EQ(kestrin_home_act(home.get(), 5), 21);
    EXPECT_EQ(kestrin_home_act(home.get(), 4), 22);
    // The last item is Quit to launcher in all four menus, at position 3, 6 or 5, so its position
    // comes from the number of labels.
    EXPECT_EQ(kestrin_home_click(home.get(), static_cast<int32_t>(c.labels.size()) - 1), 24);
    EXPECT_EQ(kestrin_home_click(home.get(), 0), 21);
    EXPECT_EQ(kestrin_home_click(home.get(), 2), c.savestate[0] != 0 ? 23 : 0);
    EXPECT_EQ(kestrin_home_click(home.get(), static_cast<int32_t>(c.labels.size())), 0);  // no version line
    home->menu_focus = static_cast<int32_t>(c.labels.size()) - 1;
    kestrin_home_act(home.get(), 1);
    EXPECT_EQ(home->menu_focus, 0);
  }
}

TEST(HomeNavTest, MenusOfTheGames) {
  auto home = ready_home();
  // Refusals with 16 take out the item with id 5. Exit keeps its id 6 but moves up to position 5,
  // which is why the focus and the click below use 5 and still get code 6.
  home->games[0].refusals = 16;
  EXPECT_EQ(item_ids(home.get()), (std::vector<int32_t>{0, 1, 2, 3, 4, 6}));
  kestrin_home_item items[kestrin_home_items_max];
  EXPECT_EQ(kestrin_home_items(home.get(), items), 6);
  EXPECT_EQ(items[5].id, 6);
  EXPECT_STREQ(items[5].label, "Exit");
  home->menu_focus = 5;
  EXPECT_EQ(kestrin_home_act(home.get(), 4), 6);
  EXPECT_EQ(kestrin_home_click(home.get(), 5), 6);

  // An unrecognized ROM has no Cheats item either; its Display value is Faithful whatever the mirror says.
  home->games[0].refusals = 0;
  home->games[0].rom_state = 2;
  kestrin_home_items(home.get(), items);
  EXPECT_EQ(item_ids(home.get()), (std::vector<int32_t>{0, 1, 2, 3, 4, 6}));
  EXPECT_STREQ(items[3].value, "Profile: Faithful");
  home->games[0].rom_state = 1;
  kestrin_home_items(home.get(), items);
  EXPECT_STREQ(items[3].value, "Profile: Enhanced");
  home->games[0].rom_state = 0;  // nothing to play: the mirror's profile
  kestrin_home_items(home.get(), items);
  EXPECT_STREQ(items[3].value, "Profile: Enhanced");
  home->display.profile = 0;
  kestrin_home_items(home.get(), items);
  EXPECT_STREQ(items[3].value, "Profile: Faithful");
  home->games[0].rom_state = 1;

  // Cartridge carries the language played; Mods the count of active mods.
  EXPECT_EQ(items[1].value, nullptr);
  // The language is shown while eu_state is 1, and it disappears when the state becomes 2 further
  // down, though language keeps its value.
  home->games[0].eu_state = 1;
  home->games[0].language = 2;
  home->mods[0].count = 3;
  home->mods[0].rows[0].on = 1;
  home->mods[0].rows[1].on = 1;
  // A refused mod doesn't count as active even when it is switched on: three are on, one of them
  // is refused, and the menu says 2.
  home->mods[0].rows[1].refused = 1;
  home->mods[0].rows[2].on = 1;
  kestrin_home_items(home.get(), items);
  EXPECT_STREQ(items[1].value, "Français");
  EXPECT_STREQ(items[4].value, "2 active");
  EXPECT_EQ(items[4].disabled, 0);
  home->games[0].eu_state = 2;
  kestrin_home_items(home.get(), items);
  EXPECT_EQ(items[1].value, nullptr);

  // A fan game: Mods disabled with its note.
  home->hero = 2;
  home->fan_game = 3;
  kestrin_home_items(home.get(), items);
  EXPECT_EQ(items[4].disabled, 1);
  EXPECT_STREQ(items[4].note, "Mods play on the original ROMs");
  EXPECT_EQ(items[4].value, nullptr);
  EXPECT_EQ(kestrin_home_click(home.get(), 4), 0);
  EXPECT_EQ(home->state, 0);
  // Code 3 starts the first fan game. For the five games the start code runs 1, 2, 3, 4, 5, so an
  // original game gives its hero number plus one and a fan game its own hero number.
  EXPECT_EQ(kestrin_home_click(home.get(), 0), 3);

  // The fan-games list: its three games with their state lines, then Exit.
  home->fan_game = 2;
  // games[3] is hero 4, the second fan game, so the refused patch shows at position 1 of the list.
  home->games[3].ready = 0;
  home->games[3].patch_state = 3;
  EXPECT_EQ(kestrin_home_items(home.get(), items), 4);
  EXPECT_EQ(item_ids(home.get()), (std::vector<int32_t>{7, 8, 9, 6}));
  EXPECT_EQ(item_labels(home.get()),
            (std::vector<std::string>{"Gifts of Kinomi", "Moonrise Regalia", "Temple of Seasons", "Exit"}));
  EXPECT_STREQ(items[0].value, "Ready");
  EXPECT_STREQ(items[1].value, "Patch refused");
  EXPECT_EQ(kestrin_home_click(home.get(), 2), 0);
  EXPECT_EQ(kestrin_home_hero(home.get()), 5);
  EXPECT_EQ(home->menu_focus, 0);
}

TEST(HomeNavTest, ItemEffects) {
  // What selecting one position of the full menu must do: the code returned and the state
  // afterwards. An item either returns a code and stays on the home or returns 0 and opens a page.
  struct effect_case {
    int32_t position, code, state;
  };
  const effect_case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 3}, {3, 0, 2}, {4, 0, 4}, {5, 0, 5}, {6, 6, 0}};
  for (const effect_case &c : cases) {
    for (int by_click = 0; by_click < 2; ++by_click) {
      auto home = ready_home();
      // Values left over from an earlier visit to the pages. They differ from what a freshly
      // opened page shows, so a missing reset can be seen.
      home->focus_row = 9;
      home->eu_button = kestrin_home_eu_button_remove;
      home->advanced_open = 1;
      home->controls.cursor_row = 5;
      home->menu_focus = c.position;
      const int32_t code = by_click != 0 ? kestrin_home_click(home.get(), c.position) : kestrin_home_act(home.get(), 4);
      EXPECT_EQ(code, c.code) << c.position;
      EXPECT_EQ(home->state, c.state) << c.position;
      if (c.state != 0) {
        // The Controls page, state 3, keeps its place in controls.cursor_row and leaves focus_row
        // alone. The other pages opened here start at row 0.
        EXPECT_EQ(home->focus_row, c.state == 3 ? 9 : 0) << c.position;
      }
      if (c.state == 1) {
        EXPECT_EQ(home->eu_button, kestrin_home_eu_button_choose);
      }
      if (c.state == 2) {
        EXPECT_EQ(home->advanced_open, 0);
      }
      if (c.state == 3) {
        EXPECT_EQ(home->controls.cursor_row, 0);
      }
    }
  }
  auto home = ready_home();
  for (int32_t hero = 0; hero < 2; ++hero) {
    home->hero = hero;
    EXPECT_EQ(kestrin_home_click(home.get(), 0), hero + 1);
  }
  home->hero = 2;
  for (int32_t fan = 3; fan <= 5; ++fan) {
    home->fan_game = fan;
    EXPECT_EQ(kestrin_home_click(home.get(), 0), fan);
  }
}

// Runs once without and once with the update line, which moves the version line from position 7 to
// 8. The same clicks must then hit different lines.
TEST(HomeNavTest, ClicksOnTheUpdateAndVersionLines) {
  for (int update = 0; update < 2; ++update) {
    auto home = ready_home();
    if (update != 0) std::strcpy(home->newer_version, "1.5.0");
    const int32_t n = 7;
    EXPECT_EQ(kestrin_home_positions(home.get()), n + 1 + update);
    // Hover returns the number of positions, 8 or 9, whether or not the hovered one exists, and
    // moves the focus only to one that does.
    EXPECT_EQ(kestrin_home_hover(home.get(), n), n + 1 + update);
    EXPECT_EQ(home->menu_focus, n);
    EXPECT_EQ(kestrin_home_hover(home.get(), n + 1 + update), n + 1 + update);
    EXPECT_EQ(home->menu_focus, n);  // beyond the positions: unchanged
    home->slow_notice = 1;
    EXPECT_EQ(kestrin_home_click(home.get(), n), update != 0 ? 16 : 0);
    EXPECT_EQ(home->slow_notice, 0);
    EXPECT_EQ(home->state, update != 0 ? 0 : 7);
    home->state = 0;
    // With the update line this is the version line, which opens its page. Without it the click
    // falls outside the 8 positions and changes neither the state nor the focus.
    EXPECT_EQ(kestrin_home_click(home.get(), n + 1), 0);
    EXPECT_EQ(home->state, update != 0 ? 7 : 0);
    EXPECT_EQ(home->menu_focus, update != 0 ? n + 1 : n);
    home->state = 0;
    // Position 9 is outside the menu in both runs.
    EXPECT_EQ(kestrin_home_click(home.get(), n + 2), 0);
    EXPECT_EQ(home->state, 0);
    EXPECT_EQ(kestrin_home_click(home.get(), -1), 0);
  }
}

TEST(HomeNavTest, FocusIsClampedToTheLastItem) {
  auto home = ready_home();
  struct focus_case {
    int32_t focus, expected;
  };
  // With 8 positions, 7 is the version line and still valid. Anything outside, below as well as
  // above, falls back to 6, the last item, and not to the line under it.
  for (const focus_case &c : {focus_case{0, 0}, {6, 6}, {7, 7}, {8, 6}, {100, 6}, {-1, 6}}) {
    home->menu_focus = c.focus;
    EXPECT_EQ(kestrin_home_focus(home.get()), c.expected) << c.focus;
  }
  kestrin_home_pause(home.get(), 0, 1, 1);
  home->menu_focus = 4;  // the narrow pause has 4 items and no version line
  EXPECT_EQ(kestrin_home_focus(home.get()), 3);
  home->menu_focus = 9;
  // Clamping comes before the move: 9 becomes 3, the last of four items, and down wraps from there
  // to 0.
  kestrin_home_act(home.get(), 1);  // from the clamped focus
  EXPECT_EQ(home->menu_focus, 0);
  // Focuses by id and returns the number of positions. Id 13 is the last item here, at position 3;
  // an id the menu doesn't hold puts the focus on 0.
  EXPECT_EQ(kestrin_home_focus_item(home.get(), 13), 4);
  EXPECT_EQ(home->menu_focus, 3);
  EXPECT_EQ(kestrin_home_focus_item(home.get(), 3), 4);  // Display is not in the narrow pause
  EXPECT_EQ(home->menu_focus, 0);
}

TEST(HomeNavTest, StateLines) {
  auto home = fresh_home();
  // One hero with the file states behind its line. The home is shared by all cases, so each case
  // writes all five fields and nothing carries over from the one before.
  struct line_case {
    int32_t hero, ready, rom, patch, image;
    const char *last_session, *line;
  };
  // The order of the checks shows where several states apply. Ready comes first, then a ROM state
  // of 0 or 3 gives "ROM not found" even if the patch is refused, as in the last case. After that
  // a 3 for the patch or the image gives "Patch refused", and what remains is "Patch not found".
  const line_case cases[] = {
      {0, 1, 1, 0, 0, "13 Dec 2026", "Ready · last session 13 Dec 2026"},
      {1, 1, 2, 0, 0, "", "Ready"},
      {0, 0, 0, 0, 0, "", "ROM not found"},
      {1, 0, 3, 0, 0, "", "ROM not found"},
      {3, 1, 1, 1, 1, "1 Jan 2027", "Ready · last session 1 Jan 2027"},
      {3, 0, 1, 3, 0, "", "Patch refused"},
      {4, 0, 2, 1, 3, "", "Patch refused"},
      {5, 0, 1, 0, 0, "", "Patch not found"},
      {5, 0, 1, 1, 0, "", "Patch not found"},
      {4, 0, 0, 1, 0, "", "ROM not found"},
      {5, 0, 3, 3, 0, "", "ROM not found"},
  };
  for (const line_case &c : cases) {
    // Hero 2 is the list and has no entry in games, so the heroes after it are shifted by one:
    // hero 3 is games[2].
    kestrin_home_game_state &g = home->games[c.hero < 2 ? c.hero : c.hero - 1];
    g.ready = c.ready;
    g.rom_state = c.rom;
    g.patch_state = c.patch;
    g.image_state = c.image;
    std::strcpy(g.last_session, c.last_session);
    EXPECT_EQ(state_line(home.get(), c.hero), c.line) << c.hero << " " << c.line;
  }
  EXPECT_EQ(state_line(home.get(), 2), "3 games");
  EXPECT_EQ(state_line(home.get(), 6), "");
  EXPECT_EQ(state_line(home.get(), -1), "");
  // Pausing takes the games index 3, and the line is then asked for hero 4, the same game.
  kestrin_home_pause(home.get(), 3, 0, 0);
  EXPECT_EQ(state_line(home.get(), 4), "Paused · Profile: Faithful");
  home->paused_profile = 1;
  EXPECT_EQ(state_line(home.get(), 4), "Paused · Profile: Enhanced");
}

// One expected hint. back is 1 for the hint of the back or cancel key, and width is the space kept
// for the key text, in characters.
struct hint_want {
  const char *key;
  const char *label;
  int32_t back, width;
};

// The counts are compared first, since the loop indexes want by the number returned. A failed
// assertion ends this helper but not the calling test, so what has to tell which situation failed.
void expect_hints(const kestrin_home *home, const std::vector<hint_want> &want, const char *what) {
  kestrin_home_hint hints[kestrin_home_hints_max];
  const int32_t n = kestrin_home_hints(home, hints);
  ASSERT_EQ(n, static_cast<int32_t>(want.size())) << what;
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_STREQ(hints[i].key, want[i].key) << what << " " << i;
    EXPECT_STREQ(hints[i].label, want[i].label) << what << " " << i;
    EXPECT_EQ(hints[i].back, want[i].back) << what << " " << i;
    EXPECT_EQ(hints[i].width, want[i].width) << what << " " << i;
  }
}

// The widths don't depend on the device: each is that of the longest key form, so the row of hints
// doesn't shift when the device changes. "D-pad ↑↓" has 8 characters, "Enter / A" 9 and "Esc / B"
// 7, and these numbers are expected even where a shorter form is shown.
TEST(HomeNavTest, HintsOfEverySituationAndDevice) {
  // Key forms by device (pointer, keyboard, gamepad), with their widths.
  const char *up_down[3] = {"↑↓", "↑↓", "D-pad ↑↓"};
  const char *left_right[3] = {"←→", "←→", "D-pad ←→"};
  const char *all[3] = {"↑↓←→", "↑↓←→", "D-pad"};
  const char *enter[3] = {"Enter / A", "Enter", "A"};
  const char *escape[3] = {"Esc / B", "Esc", "B"};
  for (int32_t device = 0; device < 3; ++device) {
    auto home = ready_home();
    home->device = device;
    expect_hints(home.get(),
                 {{left_right[device], "Game", 0, 8}, {up_down[device], "Menu", 0, 8}, {enter[device], "Select", 0, 9}},
                 "home");
    home->menu_focus = 7;
    expect_hints(home.get(),
                 {{left_right[device], "Game", 0, 8}, {up_down[device], "Menu", 0, 8}, {enter[device], "Open", 0, 9}},
                 "version");
    home->hero = 2;
    home->fan_game = 4;
    home->menu_focus = 0;
    expect_hints(home.get(),
                 {{left_right[device], "Game", 0, 8},
                  {up_down[device], "Menu", 0, 8},
                  {enter[device], "Select", 0, 9},
                  {escape[device], "Fan games", 1, 7}},
                 "fan game");
    const std::vector<hint_want> page = {{up_down[device], "Move", 0, 8},
                                         {left_right[device], "Change", 0, 8},
                                         {enter[device], "Select", 0, 9},
                                         {escape[device], "Back", 1, 7}};
    for (int32_t state : {1, 4, 5, 7}) {
      home->state = state;
      expect_hints(home.get(), page, "page");
    }
    home->state = 2;
    for (int32_t row = 0; row < 23; ++row) {
      home->focus_row = row;
      // These rows open a section and have no value to change, so the Change hint goes and Select
      // becomes Open. With a section open, the same row numbers get the usual page hints again.
      if (row == 5 || row == 7 || row == 19) {
        expect_hints(home.get(),
                     {{up_down[device], "Move", 0, 8}, {enter[device], "Open", 0, 9}, {escape[device], "Back", 1, 7}},
                     "display link");
        home->text_open = 1;
        expect_hints(home.get(), page, "display section");
        home->text_open = 0;
      } else {
        expect_hints(home.get(), page, "display");
      }
    }
    home->state = 3;
    expect_hints(home.get(),
                 {{all[device], "Move", 0, 5}, {enter[device], "Rebind", 0, 9}, {escape[device], "Back", 1, 7}},
                 "controls");
    home->controls.capture = 1;
    expect_hints(home.get(), {{device == 2 ? "L3" : "Esc", "Cancel", 1, 3}}, "capture");
    // The gamepad key that cancels a capture depends on menu_pad[0]. With 0 it reads "Guide", and
    // the width grows from 3 to 5 for the keyboard too.
    home->controls.menu_pad[0] = 0;
    expect_hints(home.get(), {{device == 2 ? "Guide" : "Esc", "Cancel", 1, 5}}, "capture, guide");
    // Pausing overrides the Controls page and its running capture, so the pause hints appear
    // without either being closed first.
    kestrin_home_pause(home.get(), 0, 1, 0);
    expect_hints(home.get(),
                 {{up_down[device], "Menu", 0, 8}, {enter[device], "Select", 0, 9}, {escape[device], "Resume", 1, 7}},
                 "pause");
  }
}

TEST(HomeNavTest, SwitchingGamepadToKeyboardKeepsTheWidth) {
  auto home = ready_home();
  // Returns 1 when the device changes and 0 when the same one reports again, so the caller can
  // tell whether the hints have changed.
  EXPECT_EQ(kestrin_home_input(home.get(), 2), 1);
  kestrin_home_hint hints[kestrin_home_hints_max];
  kestrin_home_hints(home.get(), hints);
  EXPECT_STREQ(hints[1].key, "D-pad ↑↓");
  EXPECT_EQ(hints[1].width, 8);
  EXPECT_EQ(kestrin_home_keys_shown(home.get()), 0);
  EXPECT_EQ(kestrin_home_input(home.get(), 2), 0);
  EXPECT_EQ(kestrin_home_input(home.get(), 1), 1);
  kestrin_home_hints(home.get(), hints);
  EXPECT_STREQ(hints[1].key, "↑↓");
  EXPECT_EQ(hints[1].width, 8);
  // Keyboard input leaves this mark, and it outlasts the return to the gamepad. That is why the
  // last check expects keys to be shown where the same device gave 0 at the start.
  EXPECT_EQ(home->key_used, 1);
  EXPECT_EQ(kestrin_home_input(home.get(), 1), 0);
  EXPECT_EQ(kestrin_home_input(home.get(), 2), 1);
  EXPECT_EQ(kestrin_home_keys_shown(home.get()), 1);  // a key was used
}

TEST(HomeNavTest, KeysShown) {
  struct keys_case {
    int32_t key_used, mobile, device, shown;
  };
  // Keys are shown once a key was used, whatever the rest says. Otherwise they are shown off
  // mobile, unless the device is the gamepad, 2.
  const keys_case cases[] = {{1, 1, 2, 1}, {0, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}};
  for (const keys_case &c : cases) {
    auto home = fresh_home();
    home->key_used = c.key_used;
    home->mobile = c.mobile;
    home->device = c.device;
    EXPECT_EQ(kestrin_home_keys_shown(home.get()), c.shown) << c.key_used << c.mobile << c.device;
  }
}

TEST(HomeNavTest, SlowNotice) {
  // A set of display options and the advice expected for it. With core 1 and ghosts 0, the views
  // 0, 1 and 2 are Low, Medium and High; view 2 with core 0 and ghosts 2 is Max; the other mixes
  // here count as Custom.
  struct slow_case {
    int32_t view, core, ghosts, shown;
    const char *text, *link;
  };
  // A named quality is advised to go down one step, and Custom to take the next nearer view. Low
  // and the Near view have nothing below them, so no notice is shown.
  const slow_case cases[] = {
      {0, 1, 1, 0, "", ""},  // Custom with the Near view
      {0, 1, 0, 0, "", ""},  // Low
      {1, 1, 0, 1, "The game ran slowly at Medium: Low may play smoother.", "Display › Quality"},
      {2, 1, 0, 1, "The game ran slowly at High: Medium may play smoother.", "Display › Quality"},
      {2, 0, 2, 1, "The game ran slowly at Max: High may play smoother.", "Display › Quality"},
      {1, 0, 0, 1, "The game ran slowly in the Medium view: the Near view may play smoother.", "Display › View"},
      {2, 1, 1, 1, "The game ran slowly in the Far view: the Medium view may play smoother.", "Display › View"},
  };
  for (const slow_case &c : cases) {
    auto home = fresh_home();
    home->display.accurate_offered = 1;
    home->display.view = c.view;
    home->display.core = c.core;
    home->display.ghosts = c.ghosts;
    // The text and the link start with values that must be replaced: even when nothing is shown,
    // both have to come back as empty strings.
    char text[160] = "x";
    const char *link = nullptr;
    EXPECT_EQ(kestrin_home_slow_text(home.get(), text, sizeof text, &link), c.shown) << c.text;
    EXPECT_STREQ(text, c.text);
    EXPECT_STREQ(link, c.link);
  }
}

TEST(HomeNavTest, SlowOpenFocusesViewOnCustomElseQuality) {
  for (int custom = 0; custom < 2; ++custom) {
    auto home = fresh_home();
    home->display.accurate_offered = 1;
    home->display.core = 1;
    home->display.ghosts = custom;  // Far, Fast: High, or Custom with one worker
    home->slow_notice = 1;
    // An open section would hide the row the notice links to, so opening from the notice has to
    // close it.
    home->picture_open = 1;
    EXPECT_EQ(kestrin_home_slow_open(home.get()), custom != 0 ? 3 : 1);
    EXPECT_EQ(home->state, 2);
    EXPECT_EQ(home->focus_row, custom != 0 ? kestrin_display_row_view : kestrin_display_row_quality);
    EXPECT_EQ(home->picture_open, 0);
    EXPECT_EQ(home->slow_notice, 0);
  }
}

TEST(HomeNavTest, ActionsAndSelectionClearTheSlowNotice) {
  auto home = ready_home();
  home->slow_notice = 1;
  // Action 9 is none of the six the menu knows, and it still clears the notice.
  kestrin_home_act(home.get(), 9);
  EXPECT_EQ(home->slow_notice, 0);
  home->slow_notice = 1;
  home->menu_focus = 3;
  kestrin_home_select(home.get(), 0);  // the same hero: only the notice goes
  EXPECT_EQ(home->slow_notice, 0);
  EXPECT_EQ(home->menu_focus, 3);
  kestrin_home_select(home.get(), 2);
  EXPECT_EQ(home->hero, 2);
  EXPECT_EQ(home->fan_game, 2);
  EXPECT_EQ(home->menu_focus, 0);
  // Selection takes the three top-level heroes 0 to 2. A fan game's hero number is refused here
  // and the hero stays as it was.
  kestrin_home_select(home.get(), 3);
  EXPECT_EQ(home->hero, 2);
}

TEST(HomeNavTest, PagesWithoutTheirLogicAnswerNothing) {
  auto home = ready_home();
  const kestrin_home_page_hit hit{0, 1, 0};
  for (int32_t state : {3}) {
    home->state = state;
    for (int32_t action = 0; action < 6; ++action) EXPECT_EQ(kestrin_home_act(home.get(), action), 0);
    EXPECT_EQ(kestrin_home_page_hover(home.get(), &hit), 0);
    EXPECT_EQ(kestrin_home_page_click(home.get(), &hit), 0);
    EXPECT_EQ(home->state, state);
  }
  home->state = 1;  // the Cartridge page: a click on its ROM row chooses a ROM
  // The second number is the row and the third the option within it, with -1 for the row itself.
  // The same hit gives 7 on one page and 11 on the other because the open page decides what row 0
  // means.
  const kestrin_home_page_hit rom{0, 0, -1};
  EXPECT_EQ(kestrin_home_page_click(home.get(), &rom), 7);
  home->state = 4;  // the Mods page: a click on its Folder row opens the mods folder
  EXPECT_EQ(kestrin_home_page_click(home.get(), &rom), 11);
  EXPECT_EQ(kestrin_home_act(home.get(), 5), 0);
  EXPECT_EQ(home->state, 0);
  // Leaving a page puts the menu focus on the item that opens it: position 4 is Mods, though this
  // test set the state directly and never focused that item.
  EXPECT_EQ(home->menu_focus, 4);
  EXPECT_EQ(kestrin_home_page_click(home.get(), &rom), 0);  // the home page has no page hits
}

TEST(HomeNavTest, TheDisplayPageAnswersThroughTheTable) {
  auto home = ready_home();
  home->display.accurate_offered = 1;
  home->display.core = 1;  // High: Far, Fast, workers auto
  EXPECT_EQ(kestrin_home_click(home.get(), 3), 0);  // the Display item opens the page on Profile
  ASSERT_EQ(home->state, 2);
  EXPECT_EQ(home->focus_row, kestrin_display_row_profile);
  EXPECT_EQ(kestrin_home_act(home.get(), 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_quality);
  // Previous changes the value of the focused row here, not the hero. The step from High to Medium
  // shows in the view, which goes from 2 to 1, and code 15 reports a changed display option.
  EXPECT_EQ(kestrin_home_act(home.get(), 2), 15);  // Quality High -> Medium
  EXPECT_EQ(home->display.view, 1);
  const kestrin_home_page_hit view{0, kestrin_display_row_view, 0};
  // Hovering moves the row focus but leaves the value alone; the click on the same option then
  // sets the view to 0.
  EXPECT_EQ(kestrin_home_page_hover(home.get(), &view), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_view);
  EXPECT_EQ(kestrin_home_page_click(home.get(), &view), 15);
  EXPECT_EQ(home->display.view, 0);
  const kestrin_home_page_hit hidden{0, kestrin_display_row_scaling, 1};  // Scaling is not in the main section
  EXPECT_EQ(kestrin_home_page_hover(home.get(), &hidden), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_view);
  EXPECT_EQ(kestrin_home_page_click(home.get(), &hidden), 0);
  EXPECT_EQ(home->display.scaling, 0);
  const kestrin_home_page_hit advanced{0, kestrin_display_row_advanced, -1};
  EXPECT_EQ(kestrin_home_page_click(home.get(), &advanced), 0);
  EXPECT_EQ(home->advanced_open, 1);
  // With the Advanced section open there are two levels to leave, so back is sent twice. The menu
  // then has the focus on position 3, the Display item that opened the page.
  EXPECT_EQ(kestrin_home_act(home.get(), 5), 0);
  EXPECT_EQ(kestrin_home_act(home.get(), 5), 0);
  EXPECT_EQ(home->state, 0);
  EXPECT_EQ(home->menu_focus, 3);
}

// Long runs of actions, hovers and clicks from any position, over records with values out of their ranges: the
// model stays in its page states, the menu focus in its positions once the menu moved it, and every code is one
// of the home's.
TEST(HomeNavTest, RandomInputKeepsTheModelInRange) {
  // The seed is fixed and the standard defines this generator's sequence, so a failure comes back
  // the same on each run. Adding or removing a random() call changes everything drawn after it.
  std::mt19937 random(59);
  for (int run = 0; run < 200; ++run) {
    auto home = ready_home();
    home->mods[0].count = static_cast<uint32_t>(random() % 40);
    home->mods[1].count = static_cast<uint32_t>(random() % 40);
    for (auto &g : home->games) {
      // The remainder is taken unsigned and cast before the subtraction, which gives -1 to 4.
      // Subtracting first would wrap a 0 to a huge number in place of -1.
      g.rom_state = static_cast<int32_t>(random() % 6) - 1;
      g.eu_state = static_cast<int32_t>(random() % 6) - 1;
      g.language = static_cast<int32_t>(random() % 12) - 3;
      g.ready = static_cast<int32_t>(random() % 2);
      g.refusals = static_cast<int32_t>(random() % 32);
    }
    home->mobile = static_cast<int32_t>(random() % 2);
    for (int step = 0; step < 300; ++step) {
      // Runs from -4 to 19, so it falls on both sides of the menu's positions and serves as a
      // position, a row and a part of a page hit.
      const int32_t value = static_cast<int32_t>(random() % 24) - 4;
      int32_t code = 0;
      switch (random() % 6) {
        case 0:
        case 1:
          code = kestrin_home_act(home.get(), static_cast<int32_t>(random() % 8) - 1);
          break;
        case 2:
          code = kestrin_home_click(home.get(), value);
          break;
        case 3:
          kestrin_home_hover(home.get(), value);
          break;
        case 4: {
          const kestrin_home_page_hit hit{value % 4, value, static_cast<int32_t>(random() % 8) - 2};
          code =
              random() % 2 != 0 ? kestrin_home_page_click(home.get(), &hit) : kestrin_home_page_hover(home.get(), &hit);
          break;
        }
        default:
          if (random() % 4 == 0) home->state = 0;  // a page the test cannot leave yet
          // Puts the row focus anywhere from -20 to 95, so the next action on a page has to cope
          // with a row that doesn't exist.
          if (random() % 8 == 0) home->focus_row = value * 5;
          break;
      }
      EXPECT_GE(code, 0);
      EXPECT_LE(code, 24);
      // Stops the test at the first bad state, as the checks that follow would run on a page that
      // doesn't exist.
      ASSERT_GE(home->state, 0);
      ASSERT_LE(home->state, 7);
      // Reads the focus through the function, which clamps it. The raw field may lie past the end
      // for a while, since a page or another hero can change the number of positions.
      const int32_t focus = kestrin_home_focus(home.get());
      EXPECT_GE(focus, 0);
      EXPECT_LT(focus, kestrin_home_positions(home.get()));
      kestrin_home_hint hints[kestrin_home_hints_max];
      const int32_t hints_count = kestrin_home_hints(home.get(), hints);
      EXPECT_GE(hints_count, 1);
      EXPECT_LE(hints_count, kestrin_home_hints_max);
    }
  }
}

}  // namespace
}  // namespace home_nav_test
