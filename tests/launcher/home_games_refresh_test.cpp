// The games host's refresh (every game record as the files make it, the dates, the command line's locks) and its
// store (the home's mirrors back into settings.txt, from the home and from the pause).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/file_lock.h"
#include "launcher/home_games.h"
#include "pages/cartridge.h"
#include "session/settings.h"
#include "support/game_files.h"
#include "support/games_world.h"

namespace home_games_refresh_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::Game;

using world = kestrin::test::games_world;

// Gives back an altered copy; the image passed in is const and stays as it was.
bytes changed(const bytes &image, size_t at, uint8_t value) { return kestrin::test::with_byte(image, at, value); }

// 21:40 on 3 March 2026, UTC.
constexpr time_t kPlayed = 1772574000;

// An empty save beside the image of this stem, last written when the game was played.
std::string save_beside(world &w, const std::string &stem) {
  const std::string path = w.put(stem + ".sav", bytes(8192, 0));
  // Has to follow the write, which would otherwise leave the present time on the file and defeat
  // the date checks.
  kestrin::test::set_file_time(path, kPlayed);
  return path;
}

// ---- Every state a record can show

struct state_case {
  const char *name;
  // Lays out files and settings before the refresh. It may be empty, as for the case where nothing
  // is chosen.
  std::function<void(world &)> files;
  // Reads the records after the refresh. The loop calls it without a test, so each case must
  // supply one.
  std::function<void(world &)> check;
};

// The table is built on the first call and kept. Its functions hold no world of their own but are
// handed one, so cases cannot affect one another through it.
const std::vector<state_case> &state_cases() {
  static const std::vector<state_case> cases = {
      {"nothing chosen", nullptr,
       [](world &w) {
         for (const kestrin_home_game_state &g : w.home->games) {
           EXPECT_EQ(g.ready, 0);
           EXPECT_EQ(g.rom_state, 0);
           EXPECT_EQ(g.patch_state, 0);
         }
         // Fan games follow the two Oracles, so game 2 takes the first fan entry. The pointer is
         // set even with no file chosen, and is null for an Oracle.
         EXPECT_EQ(w.game(2).fan, &kestrin_home_fan_games[0]);
         EXPECT_EQ(w.game(0).fan, nullptr);
         EXPECT_EQ(w.log, "");
       }},
      {"an original Ages with its save and font",
       [](world &w) {
         w.set(w.settings->rom[0], w.put("Oracle of Ages.gbc", w.ages));
         // The stem must equal the ROM's name without its ending, as that is how the save is
         // found.
         save_beside(w, "Oracle of Ages");
         w.settings->item_hotkeys[0] = 2;
         w.settings->cheats[0] = 5;
       },
       [](world &w) {
         const kestrin_home_game_state &g = w.game(0);
         EXPECT_EQ(g.ready, 1);
         EXPECT_EQ(g.rom_state, 1);
         EXPECT_STREQ(g.rom_name, "Oracle of Ages.gbc");
         EXPECT_EQ(std::string(g.rom_folder), w.dir.path.string());
         EXPECT_STREQ(g.save_name, "Oracle of Ages.sav");
         EXPECT_STREQ(g.last_session, "3 Mar 2026");
         // Both texts come from the save's modification time, which save_beside set to kPlayed;
         // the session shows the day alone and the save line adds the hour.
         EXPECT_STREQ(g.save_date, "3 Mar 2026, 21:40");
         EXPECT_EQ(g.item_hotkeys, 2);
         EXPECT_EQ(g.cheats, 5);
         EXPECT_EQ(g.refusals, 0);
         ASSERT_EQ(g.font_present, 1);
         // 'A' (0x41): its rows inverted from the ROM's tile, its ink from column 65 % 3 = 2, 65 % 5 + 1 = 1 wide.
         for (uint32_t row = 0; row < 16; ++row)
           EXPECT_EQ(g.glyphs[0x41 - 0x20][row], static_cast<uint8_t>(~kestrin::test::oracle_font_byte(0x41, row)));
         EXPECT_EQ(g.ink_left[0x41 - 0x20], 2);
         EXPECT_EQ(g.ink_width[0x41 - 0x20], 1);
         EXPECT_EQ(g.advance[0x41 - 0x20], 2);
         EXPECT_EQ(g.ink_width[0], 0);  // the space
       }},
      {"an unrecognized Seasons",
       [](world &w) { w.set(w.settings->rom[1], w.put("hack.gbc", kestrin::test::oracle_rom(Game::seasons, 9))); },
       [](world &w) {
         // State 2 is a ROM that names the right game but is not a known image. It can still be
         // played, so ready is 1, though here there is neither a font nor a save to show.
         EXPECT_EQ(w.game(1).rom_state, 2);
         EXPECT_EQ(w.game(1).ready, 1);
         EXPECT_EQ(w.game(1).font_present, 0);
         EXPECT_STREQ(w.game(1).save_name, "");
         EXPECT_STREQ(w.game(1).last_session, "");
       }},
      {"an Ages ROM that is gone",
       [](world &w) { w.set(w.settings->rom[0], w.dir.file("gone.gbc")); },
       [](world &w) {
         EXPECT_EQ(w.game(0).rom_state, 3);
         EXPECT_EQ(w.game(0).ready, 0);
         // The wording is left open and taken from the record below, so the log is checked for
         // giving the same reason as the page.
         EXPECT_NE(std::string(w.game(0).rom_message), "");
         EXPECT_NE(w.log.find("kestrin: Oracle of Ages ROM " + w.dir.file("gone.gbc") + " refused: " +
                              w.game(0).rom_message + "\n"),
                   std::string::npos);
       }},
      {"the item hotkeys failed on this very ROM",
       [](world &w) {
         const std::string rom = w.put("Oracle of Ages.gbc", w.ages);
         w.set(w.settings->rom[0], rom);
         // The failure is remembered as the path of the ROM it happened on, not as a plain flag,
         // so the refresh has something to compare with the ROM now chosen.
         std::snprintf(w.games->hotkeys_failed[0], sizeof w.games->hotkeys_failed[0], "%s", rom.c_str());
       },
       [](world &w) {
         EXPECT_EQ(w.game(0).item_hotkeys_failed, 1);
         EXPECT_EQ(w.game(1).item_hotkeys_failed, 0);
       }},
      {"a recognized European ROM in French",
       [](world &w) {
         w.set(w.settings->rom[0], w.put("Oracle of Ages.gbc", w.ages));
         w.set(w.settings->eu_rom[0], w.put("Ages (Europe).gbc", w.ages_eu));
         w.settings->language[0] = 2;
       },
       [](world &w) {
         EXPECT_EQ(w.game(0).eu_state, 1);
         EXPECT_STREQ(w.game(0).eu_name, "Ages (Europe).gbc");
         EXPECT_EQ(w.game(0).language, 2);
       }},
      {"the US ROM given as the European one",
       [](world &w) {
         // A sound Oracle of Ages image, but the US one. It gets state 2, and the language shown
         // falls back to 0 although the settings still say 2: a language counts only with a
         // recognized European ROM.
         w.set(w.settings->eu_rom[0], w.put("Oracle of Ages.gbc", w.ages));
         w.settings->language[0] = 2;
       },
       [](world &w) {
         EXPECT_EQ(w.game(0).eu_state, 2);
         EXPECT_STREQ(w.game(0).eu_message, "not its European ROM");
         EXPECT_EQ(w.game(0).language, 0);
       }},
      {"an unreadable European ROM",
       [](world &w) { w.set(w.settings->eu_rom[1], w.dir.file("missing.gbc")); },
       [](world &w) {
         EXPECT_EQ(w.game(1).eu_state, 3);
         EXPECT_NE(std::string(w.game(1).eu_message), "");
       }},
      {"a fan game ready, its save beside its patch",
       [](world &w) {
         w.set(w.settings->rom[0], w.put("Oracle of Ages.gbc", w.ages));
         save_beside(w, "Oracle of Ages");
         w.set(w.settings->patch[0], w.put("Kinomi.bps", kestrin::test::bps_patch(w.ages, w.kinomi)));
         // Both saves exist, so the check below proves which one is picked: the one beside the
         // patch, not the one beside the ROM it is built on.
         save_beside(w, "Kinomi");
         // Fan games keep their cheats in an array of their own, whose entry 0 is game 2.
         w.settings->fan_cheats[0] = 2;
       },
       [](world &w) {
         const kestrin_home_game_state &g = w.game(2);
         EXPECT_EQ(g.ready, 1);
         EXPECT_EQ(g.rom_state, 1);
         EXPECT_EQ(g.patch_state, 1);
         EXPECT_EQ(g.image_state, 1);
         EXPECT_STREQ(g.patch_name, "Kinomi.bps");
         EXPECT_STREQ(g.save_name, "Kinomi.sav");
         EXPECT_EQ(g.cheats, 2);
         EXPECT_EQ(g.font_present, 1);  // its Oracle's
       }},
      {"a fan game without its Oracle",
       [](world &w) { w.set(w.settings->patch[2], w.put("Temple.bps", kestrin::test::bps_patch(w.seasons, w.temple))); },
       [](world &w) {
         const kestrin_home_game_state &g = w.game(4);
         // The patch is readable by itself, so its state is 1. The image needs the Seasons ROM as
         // well, so it stays at 0, not tried, and the game is not ready.
         EXPECT_EQ(g.patch_state, 1);
         EXPECT_EQ(g.image_state, 0);
         EXPECT_EQ(g.ready, 0);
       }},
      {"a fan game building an image nobody knows",
       [](world &w) {
         w.set(w.settings->rom[1], w.put("Seasons.gbc", w.seasons));
         // The patch is sound and fits this ROM, but its target differs from Seasons in one byte
         // and is no known game. The build succeeds with image state 2, and like an unrecognized
         // ROM it may be played.
         w.set(w.settings->patch[2], w.put("Temple.bps", kestrin::test::bps_patch(w.seasons, changed(w.seasons, 0x9000, 99))));
       },
       [](world &w) {
         EXPECT_EQ(w.game(4).image_state, 2);
         EXPECT_EQ(w.game(4).ready, 1);
       }},
      {"a fan game whose patch is for another ROM",
       [](world &w) {
         w.set(w.settings->rom[1], w.put("Seasons.gbc", w.seasons));
         // A BPS patch carries the checksum of the ROM it was made from. This one was made from
         // Ages, so it reads well, giving patch state 1, yet cannot be applied to Seasons, giving
         // image state 3.
         w.set(w.settings->patch[2], w.put("Temple.bps", kestrin::test::bps_patch(w.ages, w.kinomi)));
       },
       [](world &w) {
         EXPECT_EQ(w.game(4).patch_state, 1);
         EXPECT_EQ(w.game(4).image_state, 3);
         EXPECT_EQ(w.game(4).ready, 0);
         EXPECT_NE(w.log.find("kestrin: Temple of Seasons does not build: " + std::string(w.game(4).image_message)),
                   std::string::npos);
       }},
      // The session's test of the save's place, made before Play: a folder where the save's name is taken by a
      // folder (any user), and a folder its user cannot write (a read-only medium's case; root writes anywhere).
      {"a save whose name a folder takes",
       [](world &w) {
         w.set(w.settings->rom[0], w.put_ages());
         // A folder of this name can be neither read nor written as a save. The name has to match
         // the stem of the ROM that put_ages writes.
         std::filesystem::create_directory(w.dir.file("Oracle of Ages (USA).sav"));
       },
       [](world &w) {
         EXPECT_EQ(w.game(0).ready, 1);
         // The exact text is the system's and is not compared; what counts is that Ages gives a
         // reason while Seasons, with no ROM, gives none.
         EXPECT_STRNE(w.game(0).save_refused, "");
         EXPECT_STREQ(w.game(1).save_refused, "");
       }},
      // A save the start refuses by its size (another program's whole cartridge RAM window, a file cut short) is
      // told before Play with the start's reason and way out, and the game is not shown ready to play.
      {"saves of 100 bytes and of 32 KiB",
       [](world &w) {
         w.set(w.settings->rom[0], w.put("Ages.gbc", w.ages));
         // One save too short and one four times too long (32768 = 4 × 8192), so that the size
         // must match exactly and not merely be large enough.
         w.put("Ages.sav", bytes(100, 0));
         w.set(w.settings->rom[1], w.put("Seasons.gbc", w.seasons));
         w.put("Seasons.sav", bytes(32768, 0));
       },
       [](world &w) {
         const char *const sizes[2] = {"100 bytes, where a save has 8192 bytes",
                                       "32768 bytes, where a save has 8192 bytes"};
         for (int32_t game : {0, 1}) {
           SCOPED_TRACE(game);
           const kestrin_home_game_state &g = w.game(game);
           // ready speaks of the image alone and stays 1. The refusal is carried by save_misfit,
           // from which the save line, the state and the note are made, so ready by itself does
           // not mean that Play will start.
           EXPECT_EQ(g.ready, 1);
           EXPECT_STREQ(g.save_misfit, sizes[game]);
           char line[256];
           kestrin_page_save_line(&g, line, sizeof line);
           EXPECT_EQ(std::string(line), std::string("Refused by its size: ") + sizes[game]);
           char state[64];
           kestrin_home_state(w.home.get(), game, state);
           EXPECT_STREQ(state, "Save of the wrong size");
           // The note takes no game number: it follows the game and the row the home has in focus,
           // so both are set before asking for it.
           w.home->hero = game == 0 ? kestrin_home_kind_ages : kestrin_home_kind_seasons;
           w.home->focus_row = 0;
           // The ending is matched without its first letter, so either a capital or a small m will
           // do in the long and the short form.
           for (int32_t short_form : {0, 1})
             EXPECT_TRUE(std::string(kestrin_page_save_note(w.home.get(), short_form))
                             .ends_with("ove it away to start without it."))
                 << kestrin_page_save_note(w.home.get(), short_form);
         }
       }},
      {"a ROM in a folder that cannot take its save",
       [](world &w) {
         std::filesystem::create_directory(w.dir.file("shared"));
         w.set(w.settings->rom[1], w.put("shared/Seasons.gbc", w.seasons));
         // Taken away after the ROM is written, as the test itself could not put a file there
         // afterwards.
         std::filesystem::permissions(w.dir.file("shared"), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
       },
       [](world &w) {
         // Given back before the checks, so that the folder can be listed and cleaned up whatever
         // they find.
         std::filesystem::permissions(w.dir.file("shared"), std::filesystem::perms::owner_all);
         EXPECT_EQ(w.game(1).ready, 1);
         if (geteuid() != 0) {
           EXPECT_STREQ(w.game(1).save_refused, "Permission denied");
         }
         // The test leaves nothing behind in the folder: the ROM alone.
         const auto entries = std::filesystem::directory_iterator(w.dir.file("shared"));
         // The refresh tries whether a save could be made here. For a user who may write there,
         // such as root, the trial could leave a file behind, and a second entry would show it.
         EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
       }},
      {"a damaged patch",
       [](world &w) {
         bytes patch = kestrin::test::bps_patch(w.ages, w.kinomi);
         // Flips one bit just past the four-byte BPS1 mark, so the file still looks like a patch
         // but no longer agrees with the checksum it carries. The refusal comes before any build,
         // so the image state stays 0.
         patch[5] ^= 1;
         w.set(w.settings->rom[0], w.put("Oracle of Ages.gbc", w.ages));
         w.set(w.settings->patch[1], w.put("Moonrise.bps", patch));
       },
       [](world &w) {
         EXPECT_EQ(w.game(3).patch_state, 3);
         EXPECT_EQ(w.game(3).image_state, 0);
         EXPECT_NE(w.log.find("kestrin: Moonrise Regalia patch " + w.dir.file("Moonrise.bps") + " refused: " +
                              w.game(3).patch_message),
                   std::string::npos);
       }},
  };
  return cases;
}

TEST(HomeGamesRefreshTest, EveryStateAGameRecordShows) {
  for (const state_case &c : state_cases()) {
    SCOPED_TRACE(c.name);
    // A new world for each case keeps the files, settings and log of one from reaching the next.
    world w;
    if (c.files) c.files(w);
    w.refresh();
    c.check(w);
  }
}

// A save another run of the program plays is told before Play, as the start refuses it, until that run lets it go;
// under the pause menu this run's own game holds its save, and nothing is said.
TEST(HomeGamesRefreshTest, ASaveAnotherRunPlaysIsToldBeforePlay) {
  world w;
  w.set(w.settings->rom[0], w.put("Ages.gbc", w.ages));
  const std::string save = save_beside(w, "Ages");
  kestrin_save_hold *other = nullptr;
  int error = 0;
  // The test takes the hold itself and so plays the part of the other run; the refresh must see it
  // as taken even within one process.
  ASSERT_EQ(kestrin_save_hold_take(save.c_str(), save.c_str(), &other, &error), kestrin_save_hold_taken);
  w.refresh();
  EXPECT_EQ(w.game(0).save_played, 1);
  EXPECT_EQ(w.game(1).save_played, 0);
  char line[256], state[64];
  kestrin_page_save_line(&w.game(0), line, sizeof line);
  EXPECT_STREQ(line, "Refused: another run of the program plays this save");
  kestrin_home_state(w.home.get(), 0, state);
  EXPECT_STREQ(state, "Save in play elsewhere");
  EXPECT_TRUE(std::string(kestrin_page_save_note(w.home.get(), 0)).ends_with("end that game first."));
  // The hold is still taken here. Only the pause flag has changed, and it is enough to silence the
  // warning, since under a pause the holder is taken to be this run's own game.
  w.home->paused = 1;
  w.refresh();
  EXPECT_EQ(w.game(0).save_played, 0);
  w.home->paused = 0;
  // Released after the flag is cleared, so the last refresh proves that the warning ends with the
  // hold and not with the pause.
  kestrin_save_hold_release(other);
  w.refresh();
  EXPECT_EQ(w.game(0).save_played, 0);
  kestrin_home_state(w.home.get(), 0, state);
  // The two escaped bytes are the middle dot in UTF-8; the space after them ends the second
  // escape.
  EXPECT_STREQ(state, "Ready \xC2\xB7 last session 3 Mar 2026");
}

TEST(HomeGamesRefreshTest, TheCommandLineLocksItsChoices) {
  world w;
  w.refresh();
  // Adding the flags checks them together: with each being 0 or 1, a sum of 0 means that none is
  // set.
  EXPECT_EQ(w.home->display.text_locked + w.home->display.text_box_locked + w.home->display.text_size_locked +
                w.home->display.unvisited_locked + w.home->display.margin_locked + w.home->cheats_locked,
            0);
  w.settings->screen_margin = 1;
  // These options are stored one higher than their value, which leaves 0 for "not given". A text
  // size of 3 therefore shows as 2, and a margin of 4 as 3, in place of the 1 from the settings.
  w.options.text = 2;
  w.options.text_box = 2;
  w.options.text_size = 3;
  w.options.unvisited_rooms = 2;
  w.options.screen_margin = 4;
  // Cheats have a flag of their own beside the bits, so the bits pass unshifted: 5 shows as 5 for
  // every game, even for Seasons, whose settings say 2.
  w.options.cheats_given = 1;
  w.options.cheats = 5;
  w.settings->cheats[1] = 2;
  w.home->cheats_changed = 3;
  w.refresh();
  const kestrin_home_display &d = w.home->display;
  EXPECT_EQ(d.text_locked, 1);
  EXPECT_EQ(d.text, 1);
  EXPECT_EQ(d.text_box_locked, 1);
  EXPECT_EQ(d.text_box, 1);
  EXPECT_EQ(d.text_size_locked, 1);
  EXPECT_EQ(d.text_size, 2);
  EXPECT_EQ(d.unvisited_locked, 1);
  EXPECT_EQ(d.unvisited_rooms, 1);
  EXPECT_EQ(d.margin_locked, 1);
  EXPECT_EQ(d.screen_margin, 3);
  EXPECT_EQ(w.home->cheats_locked, 1);
  // The marks for games 0 and 1 are dropped by the refresh. They tell the store which games'
  // cheats to write, so the command line's bits do not end up in settings.txt.
  EXPECT_EQ(w.home->cheats_changed, 0);
  for (const kestrin_home_game_state &g : w.home->games) EXPECT_EQ(g.cheats, 5);
}

TEST(HomeGamesRefreshTest, ModsAreListedWithTheirStateForEachGame) {
  world w;
  const std::string mods = w.dir.file("mods");
  std::filesystem::create_directories(mods + "/alpha");
  std::filesystem::create_directories(mods + "/broken");
  w.put("mods/alpha/main.lua", {});
  const std::string lua = "mod.description('Alpha for both')\n";
  w.put("mods/alpha/main.lua", bytes(lua.begin(), lua.end()));
  const std::string bad = "this is not lua(\n";
  // An unfinished call, so the script fails to load. The mod must still get a row, marked refused
  // and with its reason, instead of vanishing from the page.
  w.put("mods/broken/main.lua", bytes(bad.begin(), bad.end()));
  std::snprintf(w.settings->mods[0], sizeof w.settings->mods[0], "%s", "alpha,broken");
  // Ages' save has a save with mods beside it; Seasons' too, and a ROM offered and refused keeps Seasons' own.
  w.set(w.settings->rom[0], w.put("Oracle of Ages.gbc", w.ages));
  w.put("Oracle of Ages.mods.sav", bytes(8192, 0));
  w.set(w.settings->rom[1], w.put("Oracle of Seasons.gbc", w.seasons));
  w.put("Oracle of Seasons.mods.sav", bytes(8192, 0));
  // The file holds an Ages image and is dropped on Seasons, so it is refused. The records must
  // then still be made from the Seasons ROM already set, or its save with mods would be lost from
  // view.
  w.drop(w.put("not-seasons.gbc", w.ages), 1);
  w.refresh();
  EXPECT_EQ(std::string(w.home->mods_folder), mods);
  ASSERT_EQ(w.home->mods[0].count, 2u);
  EXPECT_STREQ(w.home->mods[0].rows[0].name, "alpha");
  EXPECT_STREQ(w.home->mods[0].rows[0].text, "Alpha for both");
  EXPECT_EQ(w.home->mods[0].rows[0].on, 1);
  EXPECT_EQ(w.home->mods[0].rows[1].refused, 1);
  // The settings switch this mod on, yet the row shows it off because it did not load. The row of
  // a refused mod thus does not mirror the settings.
  EXPECT_EQ(w.home->mods[0].rows[1].on, 0);
  EXPECT_EQ(std::string(w.home->mods[0].rows[1].text).rfind("Refused: ", 0), 0u);
  ASSERT_EQ(w.home->mods[1].count, 2u);
  // Each game has its own list of mods: the same folder is listed for Seasons, but the settings
  // switch nothing on there.
  EXPECT_EQ(w.home->mods[1].rows[0].on, 0);
  EXPECT_EQ(w.game(0).has_mods_save, 1);
  EXPECT_EQ(w.game(1).has_mods_save, 1);  // the refused drop kept Seasons' ROM and its state
}

// The mods guide's example, as docs/mods.md shows it (the Lua block after its marker), loads for both games and
// is listed on the Mods page with its description: the guide's example is one a player can copy.
TEST(HomeGamesRefreshTest, TheModsGuidesExampleLoadsAndIsListed) {
  // If the guide cannot be opened the text is empty, the marker is not found and the assertion
  // below stops the test.
  std::ifstream guide(KESTRIN_SOURCE_DIR "/docs/mods.md");
  const std::string text((std::istreambuf_iterator<char>(guide)), std::istreambuf_iterator<char>());
  const std::string marker = "<!-- the example: well-keeper/main.lua -->\n```lua\n";
  const size_t start = text.find(marker);
  ASSERT_NE(start, std::string::npos);
  const size_t from = start + marker.size();
  const size_t end = text.find("\n```\n", from);
  ASSERT_NE(end, std::string::npos);
  // The match begins at the newline that closes the last Lua line, and the added 1 keeps it. With
  // from at 10 and end at 11, two characters are taken: the code's one and its newline.
  const std::string lua = text.substr(from, end + 1 - from);
  world w;
  std::filesystem::create_directories(w.dir.file("mods/well-keeper"));
  w.put("mods/well-keeper/main.lua", bytes(lua.begin(), lua.end()));
  w.refresh();
  for (const kestrin_home_mods &mods : w.home->mods) {
    ASSERT_EQ(mods.count, 1u);
    EXPECT_STREQ(mods.rows[0].name, "well-keeper");
    EXPECT_EQ(mods.rows[0].refused, 0) << mods.rows[0].text;
    EXPECT_STREQ(mods.rows[0].text, "A well keeper who counts your visits and sells a heart refill");
  }
  // A mod can load and still leave messages, so the log must not mention it at all.
  EXPECT_EQ(w.log.find("mod well-keeper"), std::string::npos) << w.log;
}

// A refresh loads a mod once for each game, the next refresh none while its files stay the same, and a paused
// game's refresh (the pause menu's opening) none at all: its rows come from what was listed.
TEST(HomeGamesRefreshTest, ModsRunOncePerGameUntilChangedAndNeverForAPausedGame) {
  world w;
  for (const char *name : {"alpha", "bravo"}) std::filesystem::create_directories(w.dir.file("mods/") + name);
  // The print reaches the world's log whenever the script runs, which makes every load countable.
  const std::string lua = "print('loading') mod.description('Alpha')\n";
  w.put("mods/alpha/main.lua", bytes(lua.begin(), lua.end()));
  auto loads = [&w] {
    size_t count = 0;
    for (size_t at = w.log.find("loading"); at != std::string::npos; at = w.log.find("loading", at + 1)) ++count;
    return count;
  };
  w.refresh();
  // One load for each of the two Oracles. bravo has a folder but no main.lua yet, so it adds
  // nothing.
  EXPECT_EQ(loads(), 2u);
  w.refresh();
  // The count can drop to 0 only if the log holds the latest refresh alone; the numbers here are
  // loads per refresh, not running totals.
  EXPECT_EQ(loads(), 0u);
  // The added line changes the length of the file too, so the change does not rest on its
  // modification time alone.
  const std::string changed = lua + "-- edited\n";
  w.put("mods/alpha/main.lua", bytes(changed.begin(), changed.end()));
  w.put("mods/bravo/main.lua", bytes(lua.begin(), lua.end()));
  w.home->paused = 1;
  w.refresh();
  EXPECT_EQ(loads(), 0u);
  ASSERT_EQ(w.home->mods[0].count, 2u);
  EXPECT_STREQ(w.home->mods[0].rows[0].text, "Alpha");
  EXPECT_STREQ(w.home->mods[0].rows[1].name, "bravo");
  w.home->paused = 0;
  w.refresh();
  // The edits made during the pause were put off, not missed: two scripts, each loaded for two
  // games, give 4.
  EXPECT_EQ(loads(), 4u);
}

// ---- Store

constexpr char kHandKept[] =
    "# my own note\n"
    "ROM_Ages=/games/ages.gbc\n"
    "Mystery_Key = kept as read\n"
    "view=medium\n"
    "window_scale=3\n"
    "far=fixed\n"
    "ghosts=2\n";

TEST(HomeGamesStoreTest, TheUsersLinesStayAndAnUnsetCoreStaysUnset) {
  world w;
  w.settings_file(kHandKept);
  w.refresh();
  // refresh copies the settings into the home's mirrors and store copies them back, so the tests
  // change a mirror between the two calls.
  w.home->update_check = 0;  // a change of this run's: the store writes the file again
  ASSERT_EQ(w.store(), 1);
  const std::string first = w.stored();
  EXPECT_NE(first.find("# my own note\n"), std::string::npos);
  EXPECT_NE(first.find("Mystery_Key = kept as read\n"), std::string::npos);
  // The key was typed as ROM_Ages: known keys are read in any such mix of capitals and written in
  // small letters, while the unknown key above keeps its spelling.
  EXPECT_TRUE(w.stored_line("rom_ages=/games/ages.gbc"));
  // The leading newline ties the match to the start of a line. A core that was not set must stay
  // out of the file, even though the home shows one.
  EXPECT_EQ(first.find("\ncore="), std::string::npos);
  EXPECT_TRUE(w.stored_line("view=medium"));
  // The Display page changes the core: it is written from then on.
  w.home->display.core = w.home->display.core == 1 ? 0 : 1;
  ASSERT_EQ(w.store(), 1);
  EXPECT_NE(w.stored().find("\ncore="), std::string::npos);
}

TEST(HomeGamesStoreTest, TheHomesChoicesGoBackIntoTheSettings) {
  world w;
  w.settings_file(kHandKept);
  w.refresh();
  w.home->games[0].item_hotkeys = 1;
  w.home->games[1].item_hotkeys = 2;
  w.home->update_check = 0;
  w.home->display.view = 0;
  w.home->display.far = 0;
  w.home->display.window = 3;
  w.home->games[1].cheats = 4;
  w.home->games[3].cheats = 1;
  w.home->games[0].cheats = 7;
  // The shifts are done before the or, giving bits 1 and 3. Ages' cheats are set to 7 above
  // without its bit, so the store must pass them over and leave the settings at 0.
  w.home->cheats_changed = 1 << 1 | 1 << 3;  // Seasons and Moonrise Regalia changed on the Cheats page
  ASSERT_EQ(w.store(), 1);
  EXPECT_TRUE(w.stored_line("item_hotkeys_ages=use"));
  EXPECT_TRUE(w.stored_line("item_hotkeys_seasons=equip"));
  EXPECT_TRUE(w.stored_line("update_check=off"));
  EXPECT_TRUE(w.stored_line("view=near"));
  EXPECT_TRUE(w.stored_line("far=screen"));
  // The window mirror is a choice, not the scale itself: 3 stands for full here, while 0 is
  // written as 2 in the pause test below.
  EXPECT_TRUE(w.stored_line("window_scale=full"));
  EXPECT_TRUE(w.stored_line("cheats_seasons=rupees"));
  EXPECT_TRUE(w.stored_line("cheats_moonrise=no-damage"));
  EXPECT_EQ(w.settings->cheats[0], 0u);  // Ages' bits were not changed there
}

// Under a pause the store takes back only part of the Display page. The view is written, whereas
// far, ghosts and core keep what the file had even when their mirrors differ.
TEST(HomeGamesStoreTest, AStoreFromThePauseLeavesFarCoreAndGhosts) {
  world w;
  w.settings_file(kHandKept);
  w.refresh();
  w.home->paused = 1;
  w.home->display.far = 0;
  w.home->display.ghosts = 1;
  w.home->display.core = w.home->display.core == 1 ? 0 : 1;
  // Would be written as scale 2, so finding 3 in the file proves that the mirror was passed over.
  // Only window_chosen, set further down, lets it through during a pause.
  w.home->display.window = 0;
  w.home->display.view = 0;
  ASSERT_EQ(w.store(), 1);
  EXPECT_TRUE(w.stored_line("far=fixed"));
  EXPECT_TRUE(w.stored_line("ghosts=2"));
  EXPECT_EQ(w.stored().find("\ncore="), std::string::npos);
  EXPECT_TRUE(w.stored_line("window_scale=3"));
  EXPECT_TRUE(w.stored_line("view=near"));
  w.home->display.window_chosen = 1;
  ASSERT_EQ(w.store(), 1);
  EXPECT_TRUE(w.stored_line("window_scale=2"));
}

TEST(HomeGamesStoreTest, AEuropeanRomRemovedOnThePageClearsItsKeys) {
  world w;
  w.set(w.settings->eu_rom[0], w.put("Ages (Europe).gbc", w.ages_eu));
  w.settings->language[0] = 3;
  w.set(w.settings->eu_rom[1], w.put("Seasons (Europe).gbc", w.ages_eu));
  w.settings->language[1] = 4;
  w.refresh();
  // The language is kept only along with a recognized European ROM, so the test stops here if that
  // does not hold.
  ASSERT_EQ(w.game(0).eu_state, 1);
  w.home->games[0].language = 5;
  // The page removes the ROM by setting this state to 0 and leaves the path alone; the store then
  // clears both the path and the language. The key stays in the file with an empty value.
  w.home->games[1].eu_state = 0;  // "Remove"
  ASSERT_EQ(w.store(), 1);
  EXPECT_TRUE(w.stored_line("language_ages=es"));
  EXPECT_STREQ(w.settings->eu_rom[1], "");
  EXPECT_EQ(w.settings->language[1], 0u);
  EXPECT_TRUE(w.stored_line("eu_rom_seasons="));
}

TEST(HomeGamesStoreTest, OnlyTheModsTheListingShowsAndDoesNotRefuseChange) {
  world w;
  for (const char *name : {"alpha", "beta", "gamma"}) std::filesystem::create_directories(w.dir.file("mods/") + name);
  const std::string good = "mod.description('fine')\n", bad = "error('being edited')\n";
  w.put("mods/alpha/main.lua", bytes(good.begin(), good.end()));
  w.put("mods/beta/main.lua", bytes(bad.begin(), bad.end()));
  w.put("mods/gamma/main.lua", bytes(good.begin(), good.end()));
  // "ghost" is switched on but its folder is away for a while; beta fails to load while its author edits it.
  std::snprintf(w.settings->mods[0], sizeof w.settings->mods[0], "%s", "alpha,beta,ghost");
  w.refresh();
  // The rows come from the folders on disk: three of them, with no row for ghost although it is
  // switched on.
  ASSERT_EQ(w.home->mods[0].count, 3u);
  ASSERT_EQ(w.home->mods[0].rows[1].refused, 1);
  w.home->mods[0].rows[0].on = 0;  // alpha off
  w.home->mods[0].rows[2].on = 1;  // gamma on
  ASSERT_EQ(w.store(), 1);
  // Only alpha and gamma follow their rows. beta's row shows off because it was refused, and ghost
  // has no row, so both keep their place in the settings. Reading the rows alone would leave just
  // gamma and lose the player's choice of the other two.
  EXPECT_STREQ(w.settings->mods[0], "beta,gamma,ghost");
  EXPECT_TRUE(w.stored_line("mods_ages=beta,gamma,ghost"));
  EXPECT_STREQ(w.settings->mods[1], "");
}

}  // namespace
}  // namespace home_games_refresh_test
