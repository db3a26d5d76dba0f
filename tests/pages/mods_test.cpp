/*
 * Drives the Mods page through its row, key, pointer and text functions and compares the returned
 * codes with the fields they change. The helper mods_home hands a test its own home state, which
 * the test then bends: mobile or desktop, dialog, ROM state, mods on or refused. Rows run Folder,
 * the mods, Save on mobile, then Play, so the number of mods and the Save row decide where Play
 * stands. The focus_row field carries the selection from one kestrin_mods_act call to the next, so
 * the order of the calls within a test matters.
 */
#include "pages/mods.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pages/home.h"

namespace mods_test {
namespace {

// The Mods page open on Ages (or Seasons), its ROM original and ready, with `count` mods all off.
std::unique_ptr<kestrin_home> mods_home(int32_t game, uint32_t count) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->hero = game;
  home->state = 4;
  for (auto &g : home->games) {
    g.ready = 1;
    g.rom_state = 1;
  }
  home->mods[game].count = count;
  for (uint32_t i = 0; i < count; ++i) std::snprintf(home->mods[game].rows[i].name, 64, "mod%02u", i);
  return home;
}

// Checks on every use that the returned length is that of the text written, so each test that asks
// for the line also tests the length.
std::string count_line(const kestrin_home *home) {
  char text[256];
  const size_t n = kestrin_mods_count(home, text, sizeof text);
  EXPECT_EQ(n, std::strlen(text));
  return text;
}

// With no mods the desktop rows are Folder 0 and Play 1. Mobile puts Save at 1 and moves Play to
// 2, and the desktop reports the missing Save row as -1.
TEST(ModsPageTest, AnEmptyList) {
  for (int32_t mobile = 0; mobile < 2; ++mobile) {
    auto home = mods_home(0, 0);
    home->mobile = mobile;
    EXPECT_EQ(kestrin_mods_rows(home.get()), 2 + mobile);
    EXPECT_EQ(kestrin_mods_row_play(home.get()), 1 + mobile);
    EXPECT_EQ(kestrin_mods_row_save(home.get()), mobile != 0 ? 1 : -1);
    EXPECT_EQ(count_line(home.get()), "0 of 8 active");
    EXPECT_EQ(kestrin_mods_act(home.get(), 0), 0);
    EXPECT_EQ(home->focus_row, 1 + mobile);  // up from Folder wraps to Play
    EXPECT_EQ(kestrin_mods_act(home.get(), 1), 0);
    EXPECT_EQ(home->focus_row, kestrin_mods_row_folder);
    EXPECT_EQ(kestrin_mods_act(home.get(), 4), 11);
    // Focus is back on Folder here, and the key that turns a mod on does nothing there.
    EXPECT_EQ(kestrin_mods_act(home.get(), 3), 0);
    home->focus_row = 1 + mobile;
    EXPECT_EQ(kestrin_mods_act(home.get(), 4), 12);
  }
}

TEST(ModsPageTest, EightModsAtMost) {
  auto home = mods_home(0, 10);
  kestrin_home_mods &list = home->mods[0];
  for (int i = 0; i < 8; ++i) list.rows[i].on = 1;
  EXPECT_EQ(kestrin_mods_active(home.get(), 0), 8u);
  EXPECT_EQ(count_line(home.get()), "8 of 8 active · they play in the order of their names");
  home->focus_row = kestrin_mods_row_first_mod + 8;  // the ninth mod
  // The whole state is copied after the focus is set on the ninth mod, so the comparison below
  // proves that three refused attempts, two by key and one by click, change nothing at all.
  const kestrin_home before = *home;
  EXPECT_EQ(kestrin_mods_act(home.get(), 3), 14);
  EXPECT_EQ(kestrin_mods_act(home.get(), 4), 14);
  EXPECT_EQ(kestrin_mods_click(home.get(), kestrin_mods_row_first_mod + 8), 14);
  EXPECT_EQ(std::memcmp(&before, home.get(), sizeof before), 0);
  EXPECT_EQ(kestrin_mods_act(home.get(), 2), 0);     // already off
  EXPECT_EQ(kestrin_mods_click(home.get(), kestrin_mods_row_first_mod + 2), 15);  // the third goes off
  EXPECT_EQ(list.rows[2].on, 0);
  // Turning the third mod off left seven active, so the ninth now fits and brings the count back
  // to eight. The tenth is then refused again with 14.
  EXPECT_EQ(kestrin_mods_click(home.get(), kestrin_mods_row_first_mod + 8), 15);
  EXPECT_EQ(list.rows[8].on, 1);
  EXPECT_EQ(kestrin_mods_active(home.get(), 0), 8u);
  home->focus_row = kestrin_mods_row_first_mod + 9;
  EXPECT_EQ(kestrin_mods_act(home.get(), 3), 14);
  home->focus_row = kestrin_mods_row_first_mod;
  EXPECT_EQ(kestrin_mods_act(home.get(), 3), 0);  // already on
  EXPECT_EQ(kestrin_mods_act(home.get(), 2), 15);
  // Key 4 toggles: the first mod went off one line earlier, seven are active, and so it may go on
  // again.
  EXPECT_EQ(kestrin_mods_act(home.get(), 4), 15);
  EXPECT_EQ(list.rows[0].on, 1);
}

TEST(ModsPageTest, RefusedModsNeverGoOn) {
  auto home = mods_home(0, 3);
  kestrin_home_mod &mod = home->mods[0].rows[1];
  mod.refused = 1;
  std::strcpy(mod.text, "Refused: main.lua: syntax error");
  home->focus_row = kestrin_mods_row_first_mod + 1;
  EXPECT_EQ(kestrin_mods_act(home.get(), 3), 0);
  EXPECT_EQ(kestrin_mods_act(home.get(), 4), 0);
  EXPECT_EQ(kestrin_mods_click(home.get(), kestrin_mods_row_first_mod + 1), 0);
  EXPECT_EQ(mod.on, 0);
  mod.on = 1;  // a refused row counts as off
  EXPECT_EQ(kestrin_mods_active(home.get(), 0), 0u);
  // The on field is 1 here, yet the key that turns a mod off answers 0, because a refused row is
  // already taken as off.
  EXPECT_EQ(kestrin_mods_act(home.get(), 2), 0);
}

TEST(ModsPageTest, PlayNeedsAnOriginalRom) {
  struct play_case {
    int32_t game, ready, rom, code;
    const char *note;
  };
  // Play answers 12 for Ages and 13 for Seasons. The missing ROM is reported before the kind of
  // ROM: the last row has rom_state 3 and still gets the note about choosing one.
  const play_case cases[] = {
      {0, 1, 1, 12, ""},
      {1, 1, 1, 13, ""},
      {0, 1, 2, 0, "Mods play on the original ROMs"},
      {1, 0, 0, 0, "Choose a ROM in Cartridge first"},
      {0, 0, 3, 0, "Choose a ROM in Cartridge first"},
  };
  for (const play_case &c : cases) {
    auto home = mods_home(c.game, 2);
    // Only the shown game's record is changed. The other stays ready with its original ROM, so a
    // note taken from the wrong game would fail.
    home->games[c.game].ready = c.ready;
    home->games[c.game].rom_state = c.rom;
    EXPECT_STREQ(kestrin_mods_play_note(home.get()), c.note);
    // Row 3 is Play: Folder is 0 and the two mods are 1 and 2. The click moves the focus there
    // even when Play is refused.
    EXPECT_EQ(kestrin_mods_click(home.get(), 3), c.code) << c.game << c.rom;
    EXPECT_EQ(home->focus_row, 3);
  }
}

TEST(ModsPageTest, ExportingTheSaveWithMods) {
  struct save_case {
    int32_t mobile, paused, has_mods_save, dialog, live, code;
    const char *long_note, *short_note;
  };
  const char *long_form =
      "Export a copy of the game you played with mods, to play it elsewhere. The mods' own data stays here.";
  const char *short_form = "Export a copy of the game played with mods.";
  const char *none = "No save with mods yet: Play with a mod on makes one.";
  // Exporting is live only on mobile, not paused and with a save made. An open dialog (2 or 3)
  // empties both notes but leaves the row live, and the desktop keeps the notes though the row is
  // not live.
  const save_case cases[] = {
      {1, 0, 1, 0, 1, 20, long_form, short_form},
      {1, 0, 0, 0, 0, 0, none, none},
      {1, 1, 1, 0, 0, 0, "Change it from the home screen.", "Change it from the home screen."},
      {1, 0, 1, 2, 1, 20, "", ""},
      {1, 0, 1, 3, 1, 20, "", ""},
      {0, 0, 1, 0, 0, 0, long_form, short_form},
  };
  for (const save_case &c : cases) {
    auto home = mods_home(1, 1);
    home->mobile = c.mobile;
    home->paused = c.paused;
    home->games[1].has_mods_save = c.has_mods_save;
    home->games[0].has_mods_save = 1 - c.has_mods_save;  // Seasons' record decides
    home->dialog_state = c.dialog;
    EXPECT_EQ(kestrin_mods_save_live(home.get()), c.live);
    EXPECT_STREQ(kestrin_mods_save_note(home.get(), 0), c.long_note);
    EXPECT_STREQ(kestrin_mods_save_note(home.get(), 1), c.short_note);
    home->focus_row = 2;  // the Save row on mobile, else Play
    EXPECT_EQ(kestrin_mods_act(home.get(), 4), c.mobile != 0 ? c.code : 13);
  }
}

TEST(ModsPageTest, GamesOfAMod) {
  struct games_case {
    int32_t ages, seasons, refused;
    const char *text;
  };
  // A game is named when its count of houses is above 0, so -1 reads like 0. A refused mod names
  // no game whatever its counts.
  const games_case cases[] = {
      {1, 2, 0, "Houses in Ages and Seasons"},
      {3, 0, 0, "Houses in Ages"},
      {0, 1, 0, "Houses in Seasons"},
      {0, 0, 0, ""},
      {-1, 0, 0, ""},
      {1, 1, 1, ""},
  };
  for (const games_case &c : cases) {
    kestrin_home_mod mod{};
    mod.houses_ages = c.ages;
    mod.houses_seasons = c.seasons;
    mod.refused = c.refused;
    char text[64] = "x";
    EXPECT_EQ(kestrin_mods_games(&mod, text, sizeof text), std::strlen(c.text));
    EXPECT_STREQ(text, c.text);
  }
  kestrin_home_mod mod{};
  mod.houses_ages = mod.houses_seasons = 1;
  // Ten bytes hold nine characters and the terminator. The result is the length written, 9, not
  // the length of the full text.
  char small[10];
  EXPECT_EQ(kestrin_mods_games(&mod, small, sizeof small), 9u);
  EXPECT_STREQ(small, "Houses in");
}

TEST(ModsPageTest, TheListOfTheGame) {
  for (int32_t game = 0; game < 5; ++game) {
    auto home = mods_home(0, 0);
    if (game < 2) {
      home->hero = game;
    } else {
      // Games 2 to 4 are reached through hero 2 with fan_game 3 to 5, and they show the first
      // list. Two mods plus Folder and Play give 4 rows, while the five of Seasons give 7.
      home->hero = 2;
      home->fan_game = game + 1;
    }
    home->mods[0].count = 2;
    home->mods[1].count = 5;
    home->mods[1].rows[0].on = 1;
    EXPECT_EQ(kestrin_mods_list(home.get()), &home->mods[game == 1 ? 1 : 0]) << game;
    EXPECT_EQ(kestrin_mods_rows(home.get()), game == 1 ? 7 : 4) << game;
    EXPECT_EQ(kestrin_mods_active(home.get(), game), game == 1 ? 1u : 0u);
  }
  auto home = mods_home(0, 0);
  home->mods[0].count = 1000;  // a count beyond the rows counts as all of them
  EXPECT_EQ(kestrin_mods_rows(home.get()), 18);
  // The 18 rows are Folder, 16 mods and Play, so 17 is the last valid row. Hovering 18 leaves the
  // focus where it was.
  EXPECT_EQ(kestrin_mods_hover(home.get(), 17), 18);
  EXPECT_EQ(home->focus_row, 17);
  EXPECT_EQ(kestrin_mods_hover(home.get(), 18), 18);
  EXPECT_EQ(home->focus_row, 17);
  EXPECT_EQ(kestrin_mods_click(home.get(), 18), 0);
  EXPECT_EQ(kestrin_mods_click(home.get(), -1), 0);
  home->focus_row = 40;  // beyond the rows: Play first
  EXPECT_EQ(kestrin_mods_act(home.get(), 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_mods_row_folder);
  // A negative focus is also taken as Play, hence the code 12.
  home->focus_row = -3;
  EXPECT_EQ(kestrin_mods_act(home.get(), 4), 12);
}

TEST(ModsPageTest, FolderTextsAndBack) {
  auto home = mods_home(0, 0);
  std::strcpy(home->mods_folder, "/data/data/org.kestrin/files/mods");
  char folder[256];
  const size_t length = kestrin_mods_folder(home.get(), folder, sizeof folder);
  EXPECT_EQ(length, std::strlen(folder));
  EXPECT_STREQ(folder, "/data/data/org.kestrin/files/mods");
  EXPECT_STREQ(kestrin_mods_folder_line(home.get()), "Beside the launcher’s settings · one folder per mod");
  home->mobile = 1;
  kestrin_mods_folder(home.get(), folder, sizeof folder);
  EXPECT_STREQ(folder, "App storage › mods");
  EXPECT_STREQ(kestrin_mods_folder_line(home.get()), "Reachable over USB · one folder per mod");
  // mobile is still 1, yet the 255 bytes are not the short storage text, so that text depends on
  // the stored path too. Reading stops at the end of the field.
  std::memset(home->mods_folder, 'a', sizeof home->mods_folder);  // no terminator
  EXPECT_EQ(kestrin_mods_folder(home.get(), folder, sizeof folder), 255u);

  // Back closes the dialog and leaves the page in a single step.
  home->dialog_state = 2;
  home->focus_row = 1;
  EXPECT_EQ(kestrin_mods_act(home.get(), 5), 0);
  EXPECT_EQ(home->dialog_state, 0);
  EXPECT_EQ(home->state, 0);
  EXPECT_EQ(home->menu_focus, 4);
  EXPECT_STREQ(kestrin_mods_limit, "Eight mods at most play together");
  EXPECT_STREQ(kestrin_mods_save_action, "Export save with mods…");
}

}  // namespace
}  // namespace mods_test
