/*
 * Checks the Cartridge page twice over: its logic without a screen, then the shared drawing of
 * heads and option chips pixel by pixel. The logic tests fill a home record by hand, send it a
 * numbered action, a click or a hover, and compare the returned code, the moved focus and the
 * texts the page derives from the record. Setting the states directly means no ROM, patch or save
 * file is opened. The drawing tests lay out a head or a chip, draw it on a software canvas at
 * double scale, and read colours back at the places the layout gave. Those colours are compared
 * with a small tolerance, after blending over the scene fill.
 */
#include "pages/cartridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pages/home.h"
#include "support/ui_canvas.h"

namespace cartridge_test {
namespace {

// The Cartridge page open on game `game` (0 Ages, 1 Seasons, 2..4 the fan games).
std::unique_ptr<kestrin_home> page_home(int32_t game) {
  // The init call comes first; the fields set after it are what distinguishes one test page from
  // another.
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  // All three fan records get their game, not just the open one, because a test may look at the
  // others too: removing one European ROM reaches several records. A non-null fan pointer is also
  // how make_ready tells a fan game apart.
  for (int g = 2; g < 5; ++g) home->games[g].fan = kestrin_home_fan_game(g);
  if (game < 2) {
    home->hero = game;
  } else {
    // The three fan games share hero 2, and fan_game picks among them with a number one above the
    // index into games. So page_home(4) sets fan_game to 5, while the tests go on to read
    // games[4].
    home->hero = 2;
    home->fan_game = game + 1;
  }
  // State 1 is the open page and 0 is off it; at 0 kestrin_page_keep_row leaves the focus alone,
  // and going back sets it to 0.
  home->state = 1;
  return home;
}

// Puts a record into the playable state by its flags alone. An original game needs its ROM; a fan
// game also needs the patch and the patched image. Setting rom_state to 1 has a side effect the
// tests use: on an original game it brings up the European ROM and language rows.
void make_ready(kestrin_home_game_state &g) {
  g.ready = 1;
  g.rom_state = 1;
  if (g.fan != nullptr) g.patch_state = g.image_state = 1;
}

// Walks the focus one step at a time through the shown rows, which form a ring: hidden rows are
// skipped and both ends wrap. Action 0 is up and 1 is down.
TEST(CartridgePageTest, RowsAndNavigation) {
  struct nav_case {
    // The first four values decide which rows are shown; from and to are the focus before and
    // after one action.
    int32_t game, rom, eu, fan_languages, from, action, to;
  };
  // For Ages with rom 1 the ring is ROM, Save, European ROM, Language, Play, even when eu is 0.
  // With rom 2 it shrinks to ROM, Save, Play, so down from Save lands on Play.
  const nav_case cases[] = {
      {2, 1, 0, 0, kestrin_cartridge_row_rom, 1, kestrin_cartridge_row_patch},  // a fan game: down from ROM to Patch
      {2, 1, 0, 0, kestrin_cartridge_row_patch, 1, kestrin_cartridge_row_save},
      {2, 1, 0, 0, kestrin_cartridge_row_save, 1, kestrin_cartridge_row_play},
      {2, 1, 1, 1, kestrin_cartridge_row_save, 1, kestrin_cartridge_row_language},  // its languages when offered
      {0, 2, 0, 0, kestrin_cartridge_row_save, 1,
       kestrin_cartridge_row_play},  // an unrecognized ROM: no European ROM, no language
      {0, 2, 0, 0, kestrin_cartridge_row_rom, 1, kestrin_cartridge_row_save},
      {0, 1, 0, 0, kestrin_cartridge_row_save, 1, kestrin_cartridge_row_eu},
      {0, 1, 0, 0, kestrin_cartridge_row_eu, 1, kestrin_cartridge_row_language},
      {0, 1, 0, 0, kestrin_cartridge_row_language, 1, kestrin_cartridge_row_play},
      {0, 1, 0, 0, kestrin_cartridge_row_rom, 0, kestrin_cartridge_row_play},  // up from ROM wraps to Play
      {0, 1, 0, 0, kestrin_cartridge_row_play, 1, kestrin_cartridge_row_rom},  // down from Play wraps to ROM
      {0, 2, 0, 0, kestrin_cartridge_row_play, 0, kestrin_cartridge_row_save},
      {3, 0, 0, 0, kestrin_cartridge_row_rom, 0, kestrin_cartridge_row_play},
      {3, 0, 0, 0, kestrin_cartridge_row_play, 0, kestrin_cartridge_row_save},
  };
  for (const nav_case &c : cases) {
    // A fresh record per case, so that no focus or state carries over from the previous one.
    auto home = page_home(c.game);
    kestrin_home_game_state &g = home->games[c.game];
    g.rom_state = c.rom;
    g.eu_state = c.eu;
    home->fan_languages = c.fan_languages;
    home->focus_row = c.from;
    // Code 0 means the action was handled within the record and asks nothing of the caller;
    // confirming a row can give a non-zero code.
    EXPECT_EQ(kestrin_page_act(home.get(), c.action), 0);
    EXPECT_EQ(home->focus_row, c.to) << c.game << " " << c.from << " " << c.action;
  }
  auto home = page_home(0);
  // Indexed by row number: ROM 0, Patch 1, Save 2, European ROM 3, Language 4, Play 5. Ages has no
  // patch, and with no ROM chosen rows 3 and 4 are hidden as well.
  const int32_t shown_ages[6] = {1, 0, 1, 0, 0, 1};
  for (int32_t row = 0; row < kestrin_page_rows; ++row)
    EXPECT_EQ(kestrin_page_row_shown(home.get(), row), shown_ages[row]);
  // A row number just past either end counts as not shown, so callers can probe neighbours without
  // checking the range first.
  EXPECT_EQ(kestrin_page_row_shown(home.get(), kestrin_page_rows), 0);
  EXPECT_EQ(kestrin_page_row_shown(home.get(), -1), 0);
}

// A row can vanish while it holds the focus, since the rows depend on the ROM states. Until
// kestrin_page_keep_row repairs the focus, actions treat a hidden row as if the focus stood on
// ROM, the first shown row: confirm gives ROM's code 7, up wraps to Play and down goes to Save.
TEST(CartridgePageTest, AFocusOnAHiddenRow) {
  auto home = page_home(0);
  home->games[0].rom_state = 1;
  home->focus_row = kestrin_cartridge_row_eu;
  home->games[0].rom_state = 0;  // the ROM went: rows 3 and 4 with it
  // Code 7 is the one a click on the ROM row gives. The action itself leaves the focus on the
  // hidden row.
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 7);
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_eu);
  // The repair moves to the nearest shown row, and the upper one wins a tie.
  kestrin_page_keep_row(home.get());
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_save);  // rows 2 and 5 shown: the upper at distance 1
  home->focus_row = kestrin_cartridge_row_language;
  kestrin_page_keep_row(home.get());
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_play);  // 3 hidden; at distance 1 only 5
  home->focus_row = kestrin_cartridge_row_language;
  EXPECT_EQ(kestrin_page_act(home.get(), 0), 0);
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_play);
  home->focus_row = kestrin_cartridge_row_language;
  EXPECT_EQ(kestrin_page_act(home.get(), 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_save);  // the first shown row after ROM
  home->focus_row = kestrin_cartridge_row_patch;           // Patch on Ages
  // Patch is row 1, so ROM at 0 and Save at 2 are equally near and the upper one, ROM, is taken.
  kestrin_page_keep_row(home.get());
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_rom);
  // A number past the last row is repaired by the same rule: the nearest shown row to 9 is Play,
  // at 5.
  home->focus_row = 9;
  kestrin_page_keep_row(home.get());
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_play);
  // A focus on a shown row must stay where it is, so calling the repair again does no harm.
  home->focus_row = kestrin_cartridge_row_save;
  kestrin_page_keep_row(home.get());
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_save);
  home->state = 0;  // off the page nothing moves
  home->focus_row = kestrin_cartridge_row_eu;
  kestrin_page_keep_row(home.get());
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_eu);
  home->state = 1;
  home->focus_row = kestrin_cartridge_row_eu;
  EXPECT_EQ(kestrin_page_act(home.get(), 5), 0);  // back from a hidden row
  // Leaving the page also places the home menu's focus, on entry 1.
  EXPECT_EQ(home->state, 0);
  EXPECT_EQ(home->menu_focus, 1);
}

// Steps through six languages, 0 to 5, as a ring: action 2 goes back, 3 goes forward and 4 steps
// forward too. Code 15 reports that the choice changed; 0 means it did not.
TEST(CartridgePageTest, LanguageSteps) {
  auto home = page_home(0);
  kestrin_home_game_state &g = home->games[0];
  g.rom_state = 1;
  g.eu_state = 1;
  home->focus_row = kestrin_cartridge_row_language;
  // Back from 0 wraps to 5, the last language; the next step forward wraps to 0 again.
  EXPECT_EQ(kestrin_page_act(home.get(), 2), 15);
  EXPECT_EQ(g.language, 5);  // Español
  EXPECT_EQ(kestrin_page_act(home.get(), 3), 15);
  EXPECT_EQ(g.language, 0);
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 15);
  EXPECT_EQ(g.language, 1);
  // With the European ROM absent, unrecognized or refused, language 0 is the one choice left, so a
  // step ends where it began and reports 0 instead of 15.
  for (int32_t eu : {0, 2, 3}) {
    g.eu_state = eu;
    g.language = 0;
    EXPECT_EQ(kestrin_page_act(home.get(), 2), 0);
    EXPECT_EQ(kestrin_page_act(home.get(), 4), 0);
    EXPECT_EQ(g.language, 0);
  }
  // A fan game steps only on an original base ROM, its row shown only while languages are offered.
  auto fan = page_home(4);
  // This reference stays bound to the open page's record, so the state changes below take effect
  // at once on the same page.
  kestrin_home_game_state &f = fan->games[4];
  f.eu_state = 1;
  f.rom_state = 2;
  fan->fan_languages = 1;
  fan->focus_row = kestrin_cartridge_row_language;
  // The row has the focus, languages are offered and the European ROM is recognized, yet the base
  // ROM in state 2 alone blocks the step.
  EXPECT_EQ(kestrin_page_act(fan.get(), 3), 0);
  f.rom_state = 1;
  EXPECT_EQ(kestrin_page_act(fan.get(), 3), 15);
  EXPECT_EQ(f.language, 1);
  EXPECT_EQ(kestrin_page_language(fan.get(), &f), 1);
  // kestrin_page_language gives the language in effect, not the stored one: once languages are no
  // longer offered it answers 0, although nothing here sets f.language back.
  fan->fan_languages = 0;
  EXPECT_EQ(kestrin_page_language(fan.get(), &f), 0);
}

// Clicks on a chip, where the third argument is the language number itself. A click chooses
// directly instead of stepping, but obeys the same availability.
TEST(CartridgePageTest, LanguageChips) {
  auto home = page_home(1);
  kestrin_home_game_state &g = home->games[1];
  g.rom_state = 1;
  // A stored language the game cannot offer right now; the clicks below start from this leftover
  // choice.
  g.language = 3;
  // The refused chip still moves the focus to its row: focus and choice are handled separately.
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_language, 2),
            0);  // no European ROM: only English (US)
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_language);
  // Language 0 is available without a European ROM, and it differs from the stored 3, so this
  // counts as a change.
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_language, 0), 15);
  EXPECT_EQ(g.language, 0);
  g.eu_state = 1;
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_language, 0), 0);  // already chosen
  // Valid chips end at 5. Both 6 and -1 must be turned away before they can be stored as a
  // language.
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_language, 6), 0);
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_language, -1), 0);
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_language, 4), 15);
  EXPECT_EQ(g.language, 4);
  EXPECT_EQ(kestrin_page_language(home.get(), &g), 4);
  g.rom_state = 2;  // the row goes
  // A click on a hidden row changes nothing. The stored 4 survives while the language in effect
  // falls to 0, so the choice can return together with the ROM.
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_language, 2), 0);
  EXPECT_EQ(g.language, 4);
  EXPECT_EQ(kestrin_page_language(home.get(), &g), 0);
  // Runs one past each end of the range 0 to 5, so the bounds are checked along with the
  // availability.
  for (int32_t n = -1; n < 7; ++n) {
    g.eu_state = 1;
    g.rom_state = 2;  // an original's choice needs no original ROM to be available, only its European ROM
    EXPECT_EQ(kestrin_page_language_available(&g, n), n >= 0 && n < 6 ? 1 : 0) << n;
    g.eu_state = 2;
    EXPECT_EQ(kestrin_page_language_available(&g, n), n == 0 ? 1 : 0) << n;
  }
}

// Checks the two buttons of the Save row: their label, whether they are live, and the code they
// give through the keys and through a click.
TEST(CartridgePageTest, SaveActions) {
  struct save_case {
    // The code serves twice: it is the expected return value, and being non-zero is the expected
    // answer to whether the button is live.
    int32_t ready, paused, mobile, has_save, button, code;
    const char *label;
  };
  // Import needs a ready game that is not paused. Open folder needs a ready game or an existing
  // save, so {0, 0, 0, 1} still gives 10. On mobile the same button exports instead and needs a
  // save to copy: {1, 0, 1, 0} gives 0, while {0, 1, 1, 1} gives 19 even when paused and not
  // ready.
  const save_case cases[] = {
      {1, 0, 0, 0, kestrin_home_save_button_import, 17, "Import save…"},
      {1, 1, 0, 1, kestrin_home_save_button_import, 0, "Import save…"},
      {0, 0, 0, 1, kestrin_home_save_button_import, 0, "Import save…"},
      {1, 0, 0, 0, kestrin_home_save_button_folder, 10, "Open folder"},
      {0, 0, 0, 0, kestrin_home_save_button_folder, 0, "Open folder"},
      {0, 0, 0, 1, kestrin_home_save_button_folder, 10, "Open folder"},
      {1, 0, 1, 0, kestrin_home_save_button_folder, 0, "Export save…"},
      {1, 0, 1, 1, kestrin_home_save_button_folder, 19, "Export save…"},
      {0, 1, 1, 1, kestrin_home_save_button_folder, 19, "Export save…"},
  };
  for (const save_case &c : cases) {
    auto home = page_home(0);
    kestrin_home_game_state &g = home->games[0];
    g.ready = c.ready;
    home->paused = c.paused;
    home->mobile = c.mobile;
    // A non-empty save_name is what marks a save as existing; there is no separate flag to set.
    if (c.has_save != 0) std::strcpy(g.save_name, "Ages.sav");
    home->focus_row = kestrin_cartridge_row_save;
    EXPECT_STREQ(kestrin_page_save_action(home.get(), c.button), c.label);
    EXPECT_EQ(kestrin_page_save_action_live(home.get(), c.button), c.code != 0 ? 1 : 0);
    // Action 3 moves to the import button and 2 to the folder button. The move works for a button
    // that is not live too, as the next check shows for the cases with code 0.
    kestrin_page_act(home.get(), c.button == kestrin_home_save_button_import ? 3 : 2);
    EXPECT_EQ(home->save_button, c.button);
    EXPECT_EQ(kestrin_page_act(home.get(), 4), c.code) << c.label << c.ready << c.paused << c.has_save;
    // Asking again by click gives the same code, so confirming has not altered the states the
    // answer depends on.
    EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_save, c.button), c.code);
    // Puts the selection on the other button first, so that the hover has something to change. The
    // subtraction relies on the two button constants being 0 and 1.
    home->save_button = 1 - c.button;
    kestrin_page_hover(home.get(), kestrin_cartridge_row_save, c.button);
    EXPECT_EQ(home->save_button, c.button);
  }
  auto home = page_home(0);
  home->games[0].ready = 1;
  home->paused = 1;
  home->focus_row = kestrin_cartridge_row_save;
  home->save_button = kestrin_home_save_button_import;
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 0);
  // The paused note explains why import gives nothing. The second argument asks for the long form
  // with 0 and the short form with 1; this text is the same in both.
  EXPECT_STREQ(kestrin_page_save_note(home.get(), 0), "Change it from the home screen.");
  EXPECT_STREQ(kestrin_page_save_note(home.get(), 1), "Change it from the home screen.");
}

// Checks which note stands by the Save row and that its long and short forms are chosen together.
// The note depends on the platform, the focus, the pause, the kind of game and the import dialog.
TEST(CartridgePageTest, SaveNotes) {
  const char *eu_long =
      "This save also works with the European ROM in other emulators: put it beside that ROM, under the same name.";
  const char *eu_short = "Also works with the European ROM in other emulators, named like it.";
  const char *import_long =
      "Import a save from another emulator or another device, also one made with the European ROM: its language is "
      "then set to English for this game.";
  const char *import_short = "Import a save from elsewhere, the European ROM's too.";
  const char *export_long =
      "Export a copy to play it elsewhere: this save also works with the European ROM in other emulators, beside "
      "that ROM under the same name.";
  const char *export_short = "Export a copy to play it elsewhere, also with the European ROM.";
  // On mobile, focus and button decide between the import and the export note; on the desktop both
  // leave it unchanged.
  struct note_case {
    int32_t game, focus, button, mobile, paused, dialog;
    const char *long_form, *short_form;
  };
  // The import note needs the focus on Save as well as the import button: with the focus on Play,
  // the same button gives the export note. A paused game's text comes before the fan games' empty
  // note, as the case with game 2 on the desktop shows. Dialog states 2 and 3 empty the note,
  // while state 1 leaves it in place on the desktop.
  const note_case cases[] = {
      {0, kestrin_cartridge_row_save, kestrin_home_save_button_import, 0, 0, 0, eu_long, eu_short},
      {0, kestrin_cartridge_row_rom, kestrin_home_save_button_folder, 0, 0, 0, eu_long, eu_short},
      {0, kestrin_cartridge_row_save, kestrin_home_save_button_import, 1, 0, 0, import_long, import_short},
      {0, kestrin_cartridge_row_save, kestrin_home_save_button_folder, 1, 0, 0, export_long, export_short},
      {1, kestrin_cartridge_row_play, kestrin_home_save_button_import, 1, 0, 0, export_long, export_short},
      {0, kestrin_cartridge_row_save, kestrin_home_save_button_import, 1, 1, 0, "Change it from the home screen.",
       "Change it from the home screen."},
      {2, kestrin_cartridge_row_save, kestrin_home_save_button_import, 0, 1, 0, "Change it from the home screen.",
       "Change it from the home screen."},
      {2, kestrin_cartridge_row_save, kestrin_home_save_button_import, 1, 0, 0, "", ""},
      {4, kestrin_cartridge_row_rom, kestrin_home_save_button_folder, 0, 0, 0, "", ""},
      {0, kestrin_cartridge_row_save, kestrin_home_save_button_import, 1, 0, 2, "", ""},
      {0, kestrin_cartridge_row_rom, kestrin_home_save_button_folder, 0, 0, 3, "", ""},
      {0, kestrin_cartridge_row_rom, kestrin_home_save_button_folder, 0, 0, 1, eu_long, eu_short},
  };
  for (const note_case &c : cases) {
    auto home = page_home(c.game);
    home->focus_row = c.focus;
    home->save_button = c.button;
    home->mobile = c.mobile;
    home->paused = c.paused;
    home->dialog_state = c.dialog;
    EXPECT_STREQ(kestrin_page_save_note(home.get(), 0), c.long_form) << c.game << c.focus << c.mobile;
    EXPECT_STREQ(kestrin_page_save_note(home.get(), 1), c.short_form) << c.game << c.focus << c.mobile;
  }
}

// A ROM (or a fan game's patch) whose folder cannot take the save: the Save row says so with the reason and the
// way out before Play, and the head's state no longer reads Ready; without a game ready the row asks for it.
TEST(CartridgePageTest, AFolderThatCannotTakeTheSaveIsToldBeforePlay) {
  // The flag saved decides between two wordings: without a save the line says it cannot be
  // created, with one that it cannot be stored.
  struct refusal_case {
    int32_t game;
    bool ready, saved;
    const char *line, *long_note, *short_note;
  };
  const char *rom_long = "Copy the ROM to a folder you can write and choose it again; on the command line, --save "
                         "names a save elsewhere.";
  const char *patch_long = "Copy the patch to a folder you can write and choose it again; on the command line, --save "
                           "names a save elsewhere.";
  const refusal_case cases[] = {
      {0, true, false, "The save cannot be created beside the ROM: Permission denied", rom_long,
       "Copy the ROM to a folder you can write."},
      {1, true, true, "The save cannot be stored beside the ROM: Permission denied", rom_long,
       "Copy the ROM to a folder you can write."},
      {3, true, false, "The save cannot be created beside the patch: Permission denied", patch_long,
       "Copy the patch to a folder you can write."},
      {0, false, false, "Choose a ROM first",
       "This save also works with the European ROM in other emulators: put it beside that ROM, under the same name.",
       "Also works with the European ROM in other emulators, named like it."},
  };
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.line);
    auto home = page_home(c.game);
    kestrin_home_game_state &g = home->games[c.game];
    if (c.ready) make_ready(g);
    if (c.saved) std::strcpy(g.save_name, "ages.sav");
    // Set in every case, also in the one that is not ready. There the refusal has no effect: the
    // line asks for a ROM and the ordinary note stays.
    std::strcpy(g.save_refused, "Permission denied");
    char line[256];
    kestrin_page_save_line(&g, line, sizeof line);
    EXPECT_STREQ(line, c.line);
    EXPECT_STREQ(kestrin_page_save_note(home.get(), 0), c.long_note);
    EXPECT_STREQ(kestrin_page_save_note(home.get(), 1), c.short_note);
    // No size is passed along with this buffer, so it has to be large enough for whichever state
    // text is written.
    char state[64];
    kestrin_home_state(home.get(), kestrin_home_hero(home.get()), state);
    // Only a ready game shows the refusal as its state, so the case that is not ready leaves this
    // text unchecked.
    if (c.ready) {
      EXPECT_STREQ(state, "No save can be stored");
    }
  }
}

// A European ROM serves an original game and the fan games built on it, so removing it on one page
// reaches other records. The name, folder, message and language are cleared on the open game,
// while the related fan games lose just the state.
TEST(CartridgePageTest, RemovingAgesEuropeanRom) {
  auto home = page_home(0);
  // Fills all five records alike, so any difference afterwards comes from the removal. The ROM
  // state is needed as well: without it the European ROM row is hidden.
  for (auto &g : home->games) {
    g.rom_state = 1;
    g.eu_state = 1;
    g.language = 3;
    std::strcpy(g.eu_name, "Ages (Europe).gbc");
    std::strcpy(g.eu_folder, "/roms");
    std::strcpy(g.eu_message, "why");
  }
  home->focus_row = kestrin_cartridge_row_eu;
  EXPECT_EQ(kestrin_page_act(home.get(), 3), 0);
  EXPECT_EQ(home->eu_button, kestrin_home_eu_button_remove);
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 15);
  // With nothing left to remove, the selection falls back to the choose button.
  EXPECT_EQ(home->eu_button, kestrin_home_eu_button_choose);
  const kestrin_home_game_state &ages = home->games[0];
  EXPECT_EQ(ages.eu_state, 0);
  EXPECT_STREQ(ages.eu_name, "");
  EXPECT_STREQ(ages.eu_folder, "");
  EXPECT_STREQ(ages.eu_message, "");
  EXPECT_EQ(ages.language, 0);
  // Indexed by game. Fan games 2 and 3 rest on Ages and lose the state with it; Seasons and its
  // fan game 4 keep theirs.
  const int32_t eu_after[5] = {0, 1, 0, 0, 1};
  for (int g = 1; g < 5; ++g) {
    EXPECT_EQ(home->games[g].eu_state, eu_after[g]) << g;
    // The names and languages stay in the fan records too, where only the state went. A maintainer
    // must therefore read the state, not the name, to know whether a European ROM is set.
    EXPECT_STREQ(home->games[g].eu_name, "Ages (Europe).gbc") << g;
    EXPECT_EQ(home->games[g].language, 3) << g;
  }
  // Without a European ROM the row chooses one, whatever its button says.
  home->eu_button = kestrin_home_eu_button_remove;
  // Code 9 asks for a file to be chosen. The remove button gives it as well while the state is 0.
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 9);
  // A file that is not the right European ROM is still held in the record, so it can be replaced
  // with code 9 or removed with 15.
  home->games[0].eu_state = 2;
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_eu, kestrin_home_eu_button_choose), 9);
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_eu, kestrin_home_eu_button_remove), 15);
  EXPECT_EQ(home->games[2].eu_state, 0);
  auto seasons = page_home(1);
  for (auto &g : seasons->games) g.eu_state = 1;
  // Needed for the click below: the European ROM row of an original game appears only with a
  // recognized ROM.
  seasons->games[1].rom_state = 1;
  EXPECT_EQ(kestrin_page_click(seasons.get(), kestrin_cartridge_row_eu, kestrin_home_eu_button_remove), 15);
  // The mirror image of the Ages case: games 1 and 4 lose the state, and 0, 2 and 3 keep it.
  const int32_t seasons_after[5] = {1, 0, 1, 1, 0};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(seasons->games[g].eu_state, seasons_after[g]) << g;
}

// Dialog state 1 is the open question and holds the input until it is answered; 2 and 3 show a
// result and hold nothing back. The state is set by hand here, without going through the import
// button.
TEST(CartridgePageTest, ImportDialog) {
  auto home = page_home(0);
  home->dialog_state = 1;
  home->focus_row = kestrin_cartridge_row_save;
  // Code 18 is the confirmed import. The dialog stays open after it, as the next actions show by
  // still moving its choice.
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 18);
  EXPECT_EQ(kestrin_page_act(home.get(), 3), 0);
  EXPECT_EQ(home->dialog_choice, kestrin_home_dialog_choice_cancel);
  // Up is swallowed by the dialog: the focus stays on Save instead of moving to another row.
  EXPECT_EQ(kestrin_page_act(home.get(), 0), 0);
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_save);
  // Confirming on Cancel closes the dialog and returns 0, so the caller has nothing to import.
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 0);
  EXPECT_EQ(home->dialog_state, 0);
  home->dialog_state = 1;
  // The choice was left on Cancel above, so this hover has to move it back to Confirm.
  kestrin_page_hover(home.get(), kestrin_cartridge_row_save, kestrin_cartridge_hit_confirm);
  EXPECT_EQ(home->dialog_choice, kestrin_home_dialog_choice_confirm);
  kestrin_page_hover(home.get(), kestrin_cartridge_row_play, -1);  // other rows do not take the focus under the dialog
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_save);
  // Without a dialog this click would give 7; under it the click is ignored.
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_rom, -1), 0);
  // As with the keys, a confirming click leaves the dialog open, which is why the cancelling click
  // that follows still finds one to close.
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_save, kestrin_cartridge_hit_confirm), 18);
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_save, kestrin_cartridge_hit_cancel), 0);
  EXPECT_EQ(home->dialog_state, 0);
  home->dialog_state = 1;
  // Back answers the question only: the dialog closes and the page stays open. It takes a second
  // back to leave.
  EXPECT_EQ(kestrin_page_act(home.get(), 5), 0);
  EXPECT_EQ(home->dialog_state, 0);
  EXPECT_EQ(home->state, 1);
  home->dialog_state = 2;
  EXPECT_EQ(kestrin_page_act(home.get(), 5), 0);  // back leaves the page and the result line
  EXPECT_EQ(home->dialog_state, 0);
  EXPECT_EQ(home->state, 0);
}

// Follows the result of an import from the record to the status shown, with its tone and optional
// second line.
TEST(CartridgePageTest, SaveStatus) {
  auto home = page_home(0);
  std::strcpy(home->result_line, "Save imported.");
  // Neither starting value is one the function is expected to leave, so an output it forgot to
  // write would show.
  int32_t tone = -1;
  const char *second = "x";
  // A result line alone is not shown: the dialog state decides. The second line is set to null
  // here too, so a caller never reads an old pointer.
  EXPECT_EQ(kestrin_page_save_status(home.get(), &tone, &second), nullptr);
  EXPECT_EQ(second, nullptr);
  home->dialog_state = 2;
  EXPECT_STREQ(kestrin_page_save_status(home.get(), &tone, &second), "Save imported.");
  EXPECT_EQ(tone, 0);
  // An empty result_second is handed out as null, not as an empty string, so callers test the
  // pointer.
  EXPECT_EQ(second, nullptr);
  std::strcpy(home->result_second, "In Backups, beside the ROM: the old save.");
  // States 2 and 3 show the same texts and differ in tone: 0 for the first, 2 for the second.
  home->dialog_state = 3;
  EXPECT_STREQ(kestrin_page_save_status(home.get(), &tone, &second), "Save imported.");
  EXPECT_EQ(tone, 2);
  EXPECT_STREQ(second, "In Backups, beside the ROM: the old save.");
}

// The tones used in the tables below: 0 for accepted, 1 for unrecognized, 2 for refused or the
// wrong file, 3 for nothing there yet.
struct status_want {
  const char *text;
  int32_t tone;
};

// Every status text of the page with its tone, by the states of the record.
TEST(CartridgePageTest, StatusTextsAndTones) {
  struct rom_case {
    int32_t fan, state;
    status_want want;
  };
  // Each state appears once for an original game and once for a fan game, whose text names the
  // base ROM it needs. Fan game 3 rests on Oracle of Ages, hence that name.
  const rom_case roms[] = {
      {0, 0, {"No ROM chosen", 3}},
      {1, 0, {"No base ROM chosen", 3}},
      {0, 1, {"Original ROM, all profiles", 0}},
      {1, 1, {"Original ROM, Oracle of Ages (USA)", 0}},
      {0, 2, {"Unrecognized ROM, Faithful only", 1}},
      {1, 2, {"Unrecognized ROM, not Oracle of Ages (USA)", 1}},
      {0, 3, {"Refused: not a ROM.", 2}},
      {1, 3, {"Refused: not a ROM.", 2}},
  };
  for (const rom_case &c : roms) {
    kestrin_home_game_state g{};
    g.fan = c.fan != 0 ? kestrin_home_fan_game(3) : nullptr;
    g.rom_state = c.state;
    // The stored message has no full stop: the status puts "Refused: " before it and closes the
    // sentence. In the other states it is filled but must not appear.
    std::strcpy(g.rom_message, "not a ROM");
    char text[256];
    int32_t tone = -1;
    kestrin_page_rom_status(&g, text, sizeof text, &tone);
    EXPECT_STREQ(text, c.want.text);
    EXPECT_EQ(tone, c.want.tone) << c.want.text;
  }
  struct patch_case {
    int32_t fan, state;
    status_want want;
  };
  // The name and version in the text come from the fan game. With a null pointer the text falls
  // back to "the game" instead of failing.
  const patch_case patches[] = {
      {1, 0, {"No patch: the BPS patch of Temple of Seasons 1.073 is expected", 3}},
      {0, 0, {"No patch: the BPS patch of the game is expected", 3}},
      {1, 1, {"Patch file read", 0}},
      {1, 3, {"Refused: the patch of Moonrise Regalia, not of Temple of Seasons.", 2}},
  };
  for (const patch_case &c : patches) {
    kestrin_home_game_state g{};
    g.fan = c.fan != 0 ? kestrin_home_fan_game(4) : nullptr;
    g.patch_state = c.state;
    std::strcpy(g.patch_message, "the patch of Moonrise Regalia, not of Temple of Seasons");
    char text[256];
    int32_t tone = -1;
    kestrin_page_patch_status(&g, text, sizeof text, &tone);
    EXPECT_STREQ(text, c.want.text);
    EXPECT_EQ(tone, c.want.tone) << c.want.text;
  }
  // Reuses the patch cases' shape for the patched image. With no fan game, a recognized image has
  // no name to show and gets a question mark.
  const patch_case images[] = {
      {1, 0, {"The game needs both files.", 3}},         {1, 1, {"Patched image recognized: Gifts of Kinomi 1.1.2", 0}},
      {0, 1, {"Patched image recognized: ?", 0}},        {1, 2, {"Patched image not recognized, Faithful only", 1}},
      {1, 3, {"Refused: the patch does not apply.", 2}},
  };
  for (const patch_case &c : images) {
    kestrin_home_game_state g{};
    g.fan = c.fan != 0 ? kestrin_home_fan_game(2) : nullptr;
    g.image_state = c.state;
    std::strcpy(g.image_message, "the patch does not apply");
    char text[256];
    int32_t tone = -1;
    kestrin_page_image_status(&g, text, sizeof text, &tone);
    EXPECT_STREQ(text, c.want.text);
    EXPECT_EQ(tone, c.want.tone) << c.want.text;
  }
  struct eu_case {
    int32_t game, state;
    status_want want;
  };
  // States 0 and 1 list the same languages and differ in their first word and tone. State 2 names
  // the original game whose page is open.
  const eu_case eus[] = {
      {0, 0, {"Optional: English (EU), Français, Deutsch, Italiano, Español", 3}},
      {0, 1, {"Recognized: English (EU), Français, Deutsch, Italiano, Español", 0}},
      {0, 2, {"Not the European ROM of Oracle of Ages", 2}},
      {1, 2, {"Not the European ROM of Oracle of Seasons", 2}},
      {1, 3, {"Refused: cannot open it.", 2}},
  };
  for (const eu_case &c : eus) {
    auto home = page_home(c.game);
    home->games[c.game].eu_state = c.state;
    std::strcpy(home->games[c.game].eu_message, "cannot open it");
    char text[256];
    int32_t tone = -1;
    kestrin_page_eu_status(home.get(), text, sizeof text, &tone);
    EXPECT_STREQ(text, c.want.text);
    EXPECT_EQ(tone, c.want.tone) << c.want.text;
    // Starts with null labels because the function fills only as many as it returns: a single
    // button while no European ROM is set, otherwise two.
    const char *buttons[2] = {};
    EXPECT_EQ(kestrin_page_eu_buttons(&home->games[c.game], buttons), c.state != 0 ? 2 : 1);
    EXPECT_STREQ(buttons[0], c.state != 0 ? "Change…" : "Choose…");
    if (c.state != 0) {
      EXPECT_STREQ(buttons[1], "Remove");
    }
  }
  // A refusal too long for the buffer is cut, the buffer terminated.
  kestrin_home_game_state g{};
  g.rom_state = 3;
  std::memset(g.rom_message, 'x', sizeof g.rom_message);  // no terminator at all
  char text[32];
  // Of the 32 bytes, 31 hold text: the 9 of "Refused: " and then 22 of the message. A null tone is
  // accepted for callers that need the text alone.
  kestrin_page_rom_status(&g, text, sizeof text, nullptr);
  EXPECT_EQ(std::strlen(text), 31u);
}

// Changes one record step by step and follows its file names and save line, then checks the notes
// and the codes of clicks. The order matters in the first half, since each check builds on the
// fields set before it.
TEST(CartridgePageTest, FilesLinesAndNotes) {
  kestrin_home_game_state g{};
  EXPECT_STREQ(kestrin_page_rom_file(&g), "None");
  EXPECT_STREQ(kestrin_page_patch_file(&g), "None");
  EXPECT_STREQ(kestrin_page_save_file(&g), "No save yet");
  EXPECT_STREQ(kestrin_page_eu_file(&g), "None");
  std::strcpy(g.eu_name, "Ages (Europe).gbc");
  // For the European ROM a name is not enough: with state 0 a leftover name still reads as none.
  // In state 2 the name is shown, although the file is not the right one.
  EXPECT_STREQ(kestrin_page_eu_file(&g), "None");
  g.eu_state = 2;
  EXPECT_STREQ(kestrin_page_eu_file(&g), "Ages (Europe).gbc");
  std::strcpy(g.rom_name, "Ages.gbc");
  std::strcpy(g.patch_name, "kinomi.bps");
  // The ROM and patch names go by the name alone; both states are still 0 here.
  EXPECT_STREQ(kestrin_page_rom_file(&g), "Ages.gbc");
  EXPECT_STREQ(kestrin_page_patch_file(&g), "kinomi.bps");
  char line[256];
  kestrin_page_save_line(&g, line, sizeof line);
  EXPECT_STREQ(line, "Choose a ROM first");
  // Setting the fan game changes what is asked for, from one ROM to both files. Once the game is
  // ready, it also decides whether the save is said to lie next to the patch or the ROM.
  g.fan = kestrin_home_fan_game(2);
  kestrin_page_save_line(&g, line, sizeof line);
  EXPECT_STREQ(line, "Choose both files first");
  g.ready = 1;
  kestrin_page_save_line(&g, line, sizeof line);
  EXPECT_STREQ(line, "Created next to the patch on first save · savestates (.state) too");
  g.fan = nullptr;
  kestrin_page_save_line(&g, line, sizeof line);
  EXPECT_STREQ(line, "Created next to the ROM on first save · savestates (.state) too");
  // Once a save has a name, the line turns from where it will be created to when it was last
  // written.
  std::strcpy(g.save_name, "Ages.sav");
  std::strcpy(g.save_date, "13 Dec 2026, 20:40");
  kestrin_page_save_line(&g, line, sizeof line);
  EXPECT_STREQ(line, "Last written 13 Dec 2026, 20:40 · savestates (.state) sit next to it");
  EXPECT_STREQ(kestrin_page_save_file(&g), "Ages.sav");

  EXPECT_STREQ(kestrin_page_rom_hotkeys_note(&g), "");
  // The note needs the failure and a ready game together; taking ready away below silences it
  // again with the other two fields unchanged.
  g.item_hotkeys = 2;
  g.item_hotkeys_failed = 1;
  EXPECT_STREQ(kestrin_page_rom_hotkeys_note(&g), "Item hotkeys need an original ROM: this one plays without them");
  g.ready = 0;
  EXPECT_STREQ(kestrin_page_rom_hotkeys_note(&g), "");

  struct rom_note_case {
    int32_t game, ready, rom, profile;
    const char *note;
  };
  // The first case is the one with a note: an original game, ready, with an unrecognized ROM and
  // Enhanced chosen. Each later case changes one of these and gets an empty text.
  const rom_note_case notes[] = {
      {0, 1, 2, 1, "Enhanced needs an original ROM: this one plays in Faithful"},
      {0, 1, 2, 0, ""},
      {0, 1, 1, 1, ""},
      {0, 0, 2, 1, ""},
      {2, 1, 2, 1, ""},
  };
  for (const rom_note_case &c : notes) {
    auto home = page_home(c.game);
    home->games[c.game].ready = c.ready;
    home->games[c.game].rom_state = c.rom;
    home->display.profile = c.profile;
    EXPECT_STREQ(kestrin_page_rom_note(home.get()), c.note);
  }
  auto home = page_home(3);
  home->focus_row = kestrin_cartridge_row_play;
  EXPECT_STREQ(kestrin_page_play_note(home.get()), "Choose both files first");
  // While the game is not ready, confirming Play gives 0, and the note tells the player what is
  // lacking.
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 0);
  make_ready(home->games[3]);
  EXPECT_STREQ(kestrin_page_play_note(home.get()), "");
  // A fan game starts with code 4, whereas the ready Ages page further down starts with 1.
  EXPECT_EQ(kestrin_page_act(home.get(), 4), 4);
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_play, -1), 4);
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_patch, -1), 8);
  EXPECT_EQ(home->focus_row, kestrin_cartridge_row_patch);
  EXPECT_EQ(kestrin_page_click(home.get(), kestrin_cartridge_row_rom, -1), 7);
  // Row 6 is one past Play and must be ignored.
  EXPECT_EQ(kestrin_page_click(home.get(), 6, -1), 0);
  auto ages = page_home(0);
  ages->focus_row = kestrin_cartridge_row_play;
  EXPECT_STREQ(kestrin_page_play_note(ages.get()), "Choose a ROM first");
  ages->focus_row = kestrin_cartridge_row_save;
  // The Play note depends on the focus: the game is still not ready, but away from Play the text
  // is empty.
  EXPECT_STREQ(kestrin_page_play_note(ages.get()), "");
  // Ages has no Patch row, so neither a click nor a hover there may take the focus.
  EXPECT_EQ(kestrin_page_click(ages.get(), kestrin_cartridge_row_patch, -1), 0);
  EXPECT_EQ(ages->focus_row, kestrin_cartridge_row_save);
  kestrin_page_hover(ages.get(), kestrin_cartridge_row_patch, -1);
  EXPECT_EQ(ages->focus_row, kestrin_cartridge_row_save);
  kestrin_page_hover(ages.get(), kestrin_cartridge_row_eu, kestrin_home_eu_button_choose);  // hidden
  EXPECT_EQ(ages->focus_row, kestrin_cartridge_row_save);
  // This also brings up the European ROM row, so the same kind of hover that was ignored above now
  // takes the focus.
  make_ready(ages->games[0]);
  EXPECT_EQ(kestrin_page_click(ages.get(), kestrin_cartridge_row_play, -1), 1);
  kestrin_page_hover(ages.get(), kestrin_cartridge_row_eu, kestrin_home_eu_button_remove);
  EXPECT_EQ(ages->focus_row, kestrin_cartridge_row_eu);
  // The row takes the focus but the remove button does not take the selection, as there is nothing
  // to remove. With the state at 1, the same hover selects it.
  EXPECT_EQ(ages->eu_button, kestrin_home_eu_button_choose);  // no European ROM set
  ages->games[0].eu_state = 1;
  kestrin_page_hover(ages.get(), kestrin_cartridge_row_eu, kestrin_home_eu_button_remove);
  EXPECT_EQ(ages->eu_button, kestrin_home_eu_button_remove);
  kestrin_page_hover(ages.get(), kestrin_cartridge_row_language, -1);
  EXPECT_EQ(ages->focus_row, kestrin_cartridge_row_language);
}

// Checks the explanation and the note for the language in effect, by game, ROM states and stored
// choice.
TEST(CartridgePageTest, LanguageTexts) {
  struct language_case {
    int32_t game, rom, eu, language;
    const char *explanation, *note;
  };
  // A stored language counts only when it can be used: {0, 1, 0, 3} has no European ROM and gets
  // the text for the US ROM. Language 9 is out of range and is treated as 0. The fan games' texts
  // name the original game they share dialogue with.
  const language_case cases[] = {
      {0, 1, 0, 3, "The original text of your US ROM.", ""},
      {0, 1, 1, 0, "The original text of your US ROM.", ""},
      {1, 1, 1, 2, "The European edition's text, from your European ROM.",
       "Where the official translation was wrong, the port corrects it."},
      {2, 1, 2, 2, "Choose the European ROM of Oracle of Ages in its Cartridge to play it in another language.", ""},
      {4, 2, 1, 2, "Choose the European ROM of Oracle of Seasons in its Cartridge to play it in another language.", ""},
      {3, 1, 1, 0, "The original text of your fan game.", ""},
      {3, 1, 1, 9, "The original text of your fan game.", ""},
      {3, 1, 1, 5, "Texts the fan game shares with Oracle of Ages, from its European edition.",
       "Only the texts it shares with Oracle of Ages are translated; its own dialogues stay in English."},
      {4, 1, 1, 1, "Texts the fan game shares with Oracle of Seasons, from its European edition.",
       "Only the texts it shares with Oracle of Seasons are translated; its own dialogues stay in English."},
  };
  for (const language_case &c : cases) {
    kestrin_home_game_state g{};
    // Called with the original games' numbers 0 and 1 as well; those cases expect the texts of a
    // game that is not a fan game.
    g.fan = kestrin_home_fan_game(c.game);
    g.rom_state = c.rom;
    g.eu_state = c.eu;
    g.language = c.language;
    EXPECT_STREQ(kestrin_page_language_explanation(&g), c.explanation) << c.game << c.language;
    // Starts filled, so an empty expected note proves that the function wrote an empty string
    // rather than leaving the buffer alone.
    char note[256] = "x";
    kestrin_page_language_note(&g, note, sizeof note);
    EXPECT_STREQ(note, c.note) << c.game << c.language;
  }
}

// Checks which profiles a game may play in and which one it really gets for a wanted one: 0 is
// Faithful, 1 is Enhanced, and -1 means it cannot be played.
TEST(CartridgePageTest, ProfilesPerStatus) {
  struct profile_case {
    int32_t fan, rom, image;
    int32_t allowed_faithful, allowed_enhanced, faithful, enhanced;
  };
  // The ROM state decides for an original game and the image state for a fan game; the other one
  // is ignored. So {0, 0, 1} allows nothing despite its image, and {1, 0, 1} allows both without a
  // ROM state. State 2 turns a wish for Enhanced into Faithful, and states 0 and 3 give -1.
  const profile_case cases[] = {
      {0, 0, 1, 0, 0, -1, -1}, {0, 1, 0, 1, 1, 0, 1}, {0, 2, 1, 1, 0, 0, 0}, {0, 3, 1, 0, 0, -1, -1},
      {1, 1, 0, 0, 0, -1, -1}, {1, 0, 1, 1, 1, 0, 1}, {1, 1, 2, 1, 0, 0, 0}, {1, 1, 3, 0, 0, -1, -1},
  };
  for (const profile_case &c : cases) {
    kestrin_home_game_state g{};
    g.fan = c.fan != 0 ? kestrin_home_fan_game(4) : nullptr;
    g.rom_state = c.rom;
    g.image_state = c.image;
    EXPECT_EQ(kestrin_page_profile_allowed(&g, 0), c.allowed_faithful) << c.fan << c.rom << c.image;
    EXPECT_EQ(kestrin_page_profile_allowed(&g, 1), c.allowed_enhanced) << c.fan << c.rom << c.image;
    EXPECT_EQ(kestrin_page_profile(&g, 0), c.faithful) << c.fan << c.rom << c.image;
    EXPECT_EQ(kestrin_page_profile(&g, 1), c.enhanced) << c.fan << c.rom << c.image;
  }
}

// Checks how an app's private folders are shortened on mobile, and that other paths come through
// unchanged.
TEST(CartridgePageTest, FoldersAsShownOnMobile) {
  struct folder_case {
    int32_t mobile;
    const char *path, *shown;
  };
  // The shortened part is /data/data or /data/user with a number, then a package name and a whole
  // "files" component. So "filesx", the user "x" and an empty package name stay as they are. A
  // path holding Android/data is cut to start there instead. With mobile 0 neither rule applies.
  const folder_case cases[] = {
      {1, "/data/data/pkg/files/a/b", "App storage › a › b"},
      {1, "/data/user/0/pkg/files", "App storage"},
      {1, "/data/user/10/org.kestrin/files/Roms/", "App storage › Roms"},
      {1, "/storage/emulated/0/Android/data/org.kestrin/files/mods", "Android/data/org.kestrin/files/mods"},
      {1, "/data/data/pkg/filesx/a", "/data/data/pkg/filesx/a"},
      {1, "/data/data/pkg/cache/a", "/data/data/pkg/cache/a"},
      {1, "/data/user/x/pkg/files/a", "/data/user/x/pkg/files/a"},
      {1, "/data/data//files/a", "/data/data//files/a"},
      {1, "/data/data/pkg", "/data/data/pkg"},
      {1, "/home/me/roms", "/home/me/roms"},
      {1, "", ""},
      {0, "/data/data/pkg/files/a/b", "/data/data/pkg/files/a/b"},
      {0, "/x/Android/data/y", "/x/Android/data/y"},
  };
  for (const folder_case &c : cases) {
    char shown[1024] = "x";
    kestrin_page_folder(c.mobile, c.path, shown, sizeof shown);
    EXPECT_STREQ(shown, c.shown) << c.path;
  }
  // "App storage " takes 12 bytes and the arrow 3 in UTF-8, so with the terminator they fill the
  // 16 bytes exactly.
  char small[16];
  kestrin_page_folder(1, "/data/data/pkg/files/abc/def", small, sizeof small);
  EXPECT_STREQ(small, "App storage ›");  // cut at a character start
  // One byte of the arrow would still fit in the 13 available, but half a character is invalid
  // UTF-8, so the text ends after the space.
  char tiny[14];
  kestrin_page_folder(1, "/data/data/pkg/files/abc/def", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "App storage ");
  // A null path gives an empty string, replacing the text left in the buffer by the earlier call.
  kestrin_page_folder(1, nullptr, small, sizeof small);
  EXPECT_STREQ(small, "");
}

TEST(CartridgePageTest, ImportResultLines) {
  // Indexed by five flags: 1 the old save, 2 its savestate, 4 the save with mods, 8 the savestate
  // with mods, 16 the mods' data. For example 13 is 1 + 4 + 8: the old save, and the save with
  // mods and its savestate. The sentences are written out whole because their wording changes with
  // the combination; with flags 0 nothing was kept and the line is empty.
  const char *table[32] = {
      "",
      "In Backups, beside the ROM: the old save.",
      "In Backups, beside the ROM: the old savestate.",
      "In Backups, beside the ROM: the old save and its savestate.",
      "In Backups: the old save with mods.",
      "In Backups: the old save, with mods too.",
      "In Backups: the old savestate and the save with mods.",
      "In Backups: the old save and its savestate, and the save with mods.",
      "In Backups: the old savestate with mods.",
      "In Backups: the old save and the savestate with mods.",
      "In Backups: the old savestate, with mods too.",
      "In Backups: the old save and its savestate, and the savestate with mods.",
      "In Backups: the old save with mods and its savestate.",
      "In Backups: the old save, and the save with mods and its savestate.",
      "In Backups: the old savestate, and the save with mods and its savestate.",
      "In Backups: the old save and its savestate, with mods too.",
      "In Backups: the old mods' data.",
      "In Backups: the old save and the mods' data.",
      "In Backups: the old savestate and the mods' data.",
      "In Backups: the old save and its savestate, and the mods' data.",
      "In Backups: the old save with mods and its data.",
      "In Backups: the old save, with mods too, and the mods' data.",
      "In Backups: the old savestate, and the save with mods and its data.",
      "In Backups: the old save and its savestate, and the save with mods and its data.",
      "In Backups: the old mods' savestate and data.",
      "In Backups: the old save, and the mods' savestate and data.",
      "In Backups: the old savestate, with mods too, and the mods' data.",
      "In Backups: the old save and its savestate, and the mods' savestate and data.",
      "In Backups: the old save with mods, its savestate and data.",
      "In Backups: the old save, and the save with mods, its savestate and data.",
      "In Backups: the old savestate, and the save with mods, its savestate and data.",
      "In Backups: the old save and its savestate, with mods too, and the mods' data.",
  };
  for (uint32_t flags = 0; flags < 32; ++flags) {
    char line[256], second[256];
    kestrin_page_import_done(flags, 0, 0, line, second);
    EXPECT_STREQ(line, "Save imported.");
    EXPECT_STREQ(second, table[flags]) << flags;
  }
  char line[256], second[256];
  // The second argument puts the backups beside the patch instead of the ROM, and the third adds
  // the sentence about the language.
  kestrin_page_import_done(1, 1, 1, line, second);
  EXPECT_STREQ(line, "Save imported. Its language was set to English for this game.");
  EXPECT_STREQ(second, "In Backups, beside the patch: the old save.");
  // Here 3 | 32 is 35, and the line must be the one for 3: without masking, the flags would point
  // past the 32 combinations.
  kestrin_page_import_done(3 | 32, 1, 0, line, second);  // bits above the five are not flags
  EXPECT_STREQ(second, "In Backups, beside the patch: the old save and its savestate.");
}

}  // namespace
}  // namespace cartridge_test

// ---- Drawing shared by the pages, on the software renderer ----

namespace cartridge_test {
namespace {

using ui_test::canvas;
using ui_test::kSceneFill;

// The scene at twice its size, so that one scene unit is two pixels.
constexpr int kScale = 2;
constexpr uint32_t kAccent = 0xFFF7CB6Bu;  // 0x6BCBF7 as an opaque colour word (red in the low byte)

// What a colour word drawn at full coverage over the scene fill leaves on the ARGB surface.
uint32_t over_fill(uint32_t colour) {
  const float alpha = static_cast<float>(colour >> 24) / 255.0f;
  uint32_t out = 0xFF000000u;
  // Colour words hold red in the low byte and the surface holds it at bit 16, so the shifts run in
  // the opposite order. kAccent splits into 0x6B, 0xCB and 0xF7 and comes out as 0xFF6BCBF7.
  const int sources[3] = {static_cast<int>(colour & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                          static_cast<int>(colour >> 16 & 0xFF)};
  const int shifts[3] = {16, 8, 0};
  for (int i = 0; i < 3; ++i) {
    const float fill = static_cast<float>(kSceneFill >> shifts[i] & 0xFF);
    // A plain blend: at alpha 1 the fill drops out, at 0 it stays untouched. The half added in the
    // next line rounds to the nearest byte.
    const float byte = fill + (static_cast<float>(sources[i]) - fill) * alpha;
    out |= static_cast<uint32_t>(byte + 0.5f) << shifts[i];
  }
  return out;
}

// The largest difference in one colour channel, with alpha left out. For 0xFF102030 and 0xFF122530
// the channels differ by 2, 5 and 0, so the distance is 5.
int distance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
  return most;
}

// The pixel of the scene rectangle that differs most from the scene fill: where a glyph or stroke covers a whole
// pixel, the colour it was drawn in.
uint32_t strongest(canvas &c, float x, float y, float width, float height) {
  const int px = static_cast<int>(x) * kScale, py = static_cast<int>(y) * kScale;
  // The added unit makes up for cutting off fractions. With x 10.4 and width 20.5, px is 20 and pw
  // 42, so the region ends at scene position 31 and still covers the right edge at 30.9.
  const int pw = static_cast<int>(width + 1.0f) * kScale, ph = static_cast<int>(height + 1.0f) * kScale;
  // Starting from the fill means that a region with nothing drawn in it returns the fill itself.
  uint32_t best = kSceneFill;
  for (uint32_t p : c.region(px, py, pw, ph))
    if (distance(p, kSceneFill) > distance(best, kSceneFill)) best = p;
  return best;
}

uint32_t strongest(canvas &c, const kestrin_ui_line &line) {
  return strongest(c, line.x, line.y, line.width, line.height);
}

// Counts what is drawn inside a line's box. The height gets no extra unit, unlike in strongest(),
// and a line of height 0 covers no rows; a test that wants to look there has to keep a copy with a
// height.
int ink(canvas &c, const kestrin_ui_line &line) {
  return c.ink(static_cast<int>(line.x) * kScale, static_cast<int>(line.y) * kScale,
               static_cast<int>(line.width + 1.0f) * kScale, static_cast<int>(line.height) * kScale);
}

// Allows 3 steps per channel for rounding in the renderer. The first argument is expanded twice,
// the second time in the failure message, so it should be an expression without side effects.
#define EXPECT_COLOUR(actual, colour_word)                 \
  EXPECT_LE(distance((actual), over_fill(colour_word)), 3) \
      << std::hex << "pixel 0x" << (actual) << ", expected 0x" << over_fill(colour_word)

// Gives each drawing test its own canvas with the page layout set and a drawing begun, so a test
// can draw at once.
class UiPageDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_CANVAS(c);
    kestrin_ui_draw_layout(c.draw, 0);
    c.begin();
  }
  // The scene measures 1920 by 1080 units. Anything read from the canvas must be scaled by kScale
  // as well, or the probe lands in the wrong place.
  canvas c{1920 * kScale, 1080 * kScale};
  const kestrin_ui_style *const *styles = kestrin_ui_page_styles(0);
};

TEST_F(UiPageDrawTest, AHeadDrawsEachTextInItsSlotAndColour) {
  kestrin_ui_page_head layout;
  kestrin_ui_layout_page_head(0, "Cartridge", "Oracle of", "Seasons", "Ready to play", &layout);
  // The title is not among the texts passed: it is drawn from the layout, which received "Seasons"
  // in the call before.
  head(c.draw, styles, &layout, "Cartridge", "Oracle of", "Ready to play", kAccent);
  EXPECT_COLOUR(strongest(c, layout.section), kAccent);
  EXPECT_COLOUR(strongest(c, layout.over), kestrin_ui_rgb(0xD6D3DC));
  // Stops the test here if the title was split or is missing, since its first box is read next.
  ASSERT_EQ(layout.title.count, 1u);
  EXPECT_COLOUR(strongest(c, layout.title.boxes[0]), kestrin_ui_rgb(0xF3F1F5));
  EXPECT_COLOUR(strongest(c, layout.state), kestrin_ui_rgb(0xA19EAA));
  // Confirms that ink() finds a drawn section, which gives meaning to the zeros expected in the
  // next test.
  EXPECT_GT(ink(c, layout.section), 0);
}

TEST_F(UiPageDrawTest, AHeadSkipsEmptyTextsAndLinesOfNoHeight) {
  kestrin_ui_page_head layout;
  kestrin_ui_layout_page_head(0, "Cartridge", "Oracle of", "Seasons", "Ready to play", &layout);
  // Copied before the height is cleared: the copy keeps the position, so the test can look where
  // the state text would have been.
  kestrin_ui_line unplaced_state = layout.state;
  layout.state.height = 0.0f;
  unplaced_state.height = 60.0f;  // where the state would have drawn
  // One text is empty and one is null, since both must be skipped; the state has a text but no
  // height.
  head(c.draw, styles, &layout, "", nullptr, "Ready to play", kAccent);
  EXPECT_EQ(ink(c, layout.section), 0);
  EXPECT_EQ(ink(c, layout.over), 0);
  EXPECT_EQ(ink(c, unplaced_state), 0);
  // The title must still be there, which shows that the head was drawn and that just the three
  // other texts were left out.
  EXPECT_GT(ink(c, layout.title.boxes[0]), 0);
}

// A chip with an outline wide enough to hold whole pixels of its colour; the corner radii differ so that the form
// drawn shows in the corner pixel.
constexpr kestrin_ui_page_look kWideLook = {6.0f, 40.0f, 0.0f, 6.0f};

// The outline and name hold colour words as given to the drawing, fade included; EXPECT_COLOUR
// blends them over the fill before comparing.
struct option_case {
  const char *what;
  int selected, focused;
  float fade;
  uint32_t outline, name;
};

// Adds one chip to the drawing fixture. The probes read the chip's box, so lay() has to run before
// them.
class UiPageOptionTest : public UiPageDrawTest {
 protected:
  // Lays out a single chip named "Smooth"; a null detail stands for a chip without a second line.
  void lay(const char *detail) {
    const char *names[] = {"Smooth"};
    const char *details[] = {detail};
    pl_choices(names, details, 1, 1200.0f, 400.0f, &chip);
  }
  // The middle of the box's left edge, inside the stroke.
  uint32_t outline_pixel() {
    // Half the height keeps the probe away from the rounded corners, so it hits the outline
    // whatever the radius.
    return c.at(static_cast<int>((chip.box.x + 3.0f) * kScale),
                static_cast<int>((chip.box.y + chip.box.height / 2.0f) * kScale));
  }
  uint32_t corner_pixel() {
    // One pixel in from the corner: a square form paints it, while a wide radius leaves the scene
    // fill showing.
    return c.at(static_cast<int>(chip.box.x * kScale) + 1, static_cast<int>(chip.box.y * kScale) + 1);
  }
  kestrin_ui_chip chip{};
};

// The accent needs both selection and focus. Focus on an unselected chip changes nothing, so those
// two rows expect the same colours, and a fade applies to the outline and the name alike.
TEST_F(UiPageOptionTest, AnOptionsOutlineAndNameFollowItsStateAndFade) {
  const uint32_t idle = kestrin_ui_rgb(0x8A8793);
  const uint32_t white_01 = kestrin_ui_rgba(0xFFFFFF, 0.1f), white_04 = kestrin_ui_rgba(0xFFFFFF, 0.4f);
  const option_case cases[] = {
      {"selected, focused", 1, 1, 1.0f, kAccent, kAccent},
      {"selected", 1, 0, 1.0f, white_04, kestrin_ui_rgb(0xEFEDF2)},
      {"unselected, focused", 0, 1, 1.0f, white_01, idle},
      {"unselected", 0, 0, 1.0f, white_01, idle},
      {"selected, focused, half faded", 1, 1, 0.5f, kestrin_ui_fade(kAccent, 0.5f), kestrin_ui_fade(kAccent, 0.5f)},
      {"selected, faded to a quarter", 1, 0, 0.25f, kestrin_ui_fade(white_04, 0.25f),
       kestrin_ui_fade(kestrin_ui_rgb(0xEFEDF2), 0.25f)},
      {"unselected, half faded", 0, 0, 0.5f, kestrin_ui_fade(white_01, 0.5f), kestrin_ui_fade(idle, 0.5f)},
  };
  // One layout serves all cases, because state and fade change the colours and not the boxes.
  lay(nullptr);
  for (const option_case &k : cases) {
    SCOPED_TRACE(k.what);
    // Starts from a bare scene: strongest() would otherwise pick up a stronger colour left by the
    // case before.
    c.begin();
    option(c.draw, styles, &kWideLook, &chip, "Smooth", nullptr, k.selected, k.focused, kAccent, k.fade);
    EXPECT_COLOUR(outline_pixel(), k.outline);
    EXPECT_COLOUR(strongest(c, chip.name), k.name);
  }
  // The accent and white at 0.1 are far apart, so the probes tell them apart.
  ASSERT_GT(distance(over_fill(kAccent), over_fill(white_01)), 40);
}

TEST_F(UiPageOptionTest, TheDetailIsGreyUnderTheNameAndFadesToo) {
  lay("480x270");  // the real look's thin outline stays clear of the detail line
  // The second pass shows that the detail's grey fades by the same factor as the name.
  for (float fade : {1.0f, 0.5f}) {
    SCOPED_TRACE(fade);
    c.begin();
    option(c.draw, styles, &look_16_9, &chip, "Smooth", "480x270", 1, 1, kAccent, fade);
    EXPECT_COLOUR(strongest(c, chip.detail), kestrin_ui_fade(kestrin_ui_rgb(0x8F8C98), fade));
    EXPECT_COLOUR(strongest(c, chip.name), kestrin_ui_fade(kAccent, fade));
  }
  // A detail line of no height is not drawn, whatever the text.
  c.begin();
  // Keeps the detail's real box before its height is cleared, so the ink is counted where the text
  // would have stood.
  kestrin_ui_line detail = chip.detail;
  chip.detail.height = 0.0f;
  option(c.draw, styles, &look_16_9, &chip, "Smooth", "480x270", 1, 1, kAccent, 1.0f);
  EXPECT_EQ(ink(c, detail), 0);
}

TEST_F(UiPageOptionTest, FramedOptionsTakeTheFramedRadiusAndTheirOwnIdleColour) {
  lay(nullptr);
  const uint32_t idle = kestrin_ui_rgb(0xA19EAA);
  // Chip radius 0: the box's corner pixel is stroked; framed radius 40: the corner is cut away.
  c.begin();
  // This longer form also takes whether the chip is framed, here 0, and the idle colour to use.
  option(c.draw, styles, &kWideLook, &chip, 0, "Smooth", nullptr, 1, 1, kAccent, idle, 1.0f);
  EXPECT_COLOUR(corner_pixel(), kAccent);
  c.begin();
  option(c.draw, styles, &kWideLook, &chip, 1, "Smooth", nullptr, 1, 1, kAccent, idle, 1.0f);
  // Compared exactly and without tolerance: nothing at all may be drawn here. It also shows that
  // begin() cleared the stroke from the drawing before.
  EXPECT_EQ(corner_pixel(), kSceneFill);
  EXPECT_COLOUR(outline_pixel(), kAccent);
  // Not selected, a framed option's name is in the idle colour given.
  c.begin();
  // The idle colour passed in differs from the 0x8A8793 that the shorter form gives an unselected
  // name, so a fixed colour would be noticed.
  option(c.draw, styles, &kWideLook, &chip, 1, "Smooth", nullptr, 0, 0, kAccent, idle, 1.0f);
  EXPECT_COLOUR(strongest(c, chip.name), idle);
}

}  // namespace
}  // namespace cartridge_test
