/*
 * Drops ROMs and patches on the launcher's home and checks what comes of each: the value the drop
 * returns, the toast, the log, the settings in memory and on disk, and the state a game shows
 * after a refresh. A table drives the first test, which runs each case in a fresh world; the later
 * tests follow one world through several drops or refreshes. The world holds the shared state:
 * settings, log, toast and games. A drop changes the settings, and a later refresh judges the
 * files they name, so checks on a game come after a refresh. The last tests count file reads to
 * pin down when a kept verdict may be used again.
 */
#include "launcher/home_games.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/bps.h"
#include "game/rom.h"
#include "pages/home_layout.h"
#include "session/settings.h"
#include "support/game_files.h"
#include "support/games_world.h"
#include "ui/ui_font.h"

namespace home_games_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::Game;

using world = kestrin::test::games_world;
using kestrin::test::set_file_time;

// Makes a target image one byte away from a known one. A patch built towards it fits its base ROM,
// yet its result is no fan game.
bytes changed(const bytes &image, size_t at, uint8_t value) { return kestrin::test::with_byte(image, at, value); }

// ---- Drops

struct drop_case {
  // Goes into the scoped trace, so a failure in the shared loop names its case.
  const char *name;
  // May be null, which leaves the world's settings as they start; the other three functions are
  // called without a check and must be set.
  std::function<void(world &)> before;  // the settings as the drop finds them
  // Writes the file into the world and returns its path. It runs after the settings were stored,
  // so the file on disk does not know the path yet.
  std::function<std::string(world &)> file;
  // The page dropped on, by game: 0 Ages, 1 Seasons, 2 Gifts of Kinomi, 4 Temple of Seasons. -1
  // means off the pages, where the file itself decides its slot.
  int32_t where;
  // What the drop must return. Off the pages it is 0 or 1 for an accepted ROM of Ages or Seasons
  // and 2 for a readable patch, whichever fan game it makes: the Temple of Seasons patch gives 2
  // although its game is 4. Drops on a page and refused files give -1.
  int32_t hero;
  // A function because some expected texts are worked out from the world's images. An empty string
  // means the drop raises no toast and the page tells the story.
  std::function<std::string(world &)> toast;
  std::function<void(world &, const std::string &file)> check;  // settings and what the page shows after a refresh
};

// Asks the identifier itself for its reason, so the case that expects it does not break when the
// wording changes. The identity is needed for the call and thrown away; the buffer starts empty,
// so it is a valid string even if nothing is written.
std::string identify_message(const bytes &data) {
  kestrin_rom_identity identity;
  char message[256] = "";
  kestrin_rom_identify(data.data(), data.size(), &identity, message, sizeof message);
  return message;
}

// Built on the first call and kept for the run. The lambdas capture nothing and get their world as
// an argument, so one case cannot leak state into another.
const std::vector<drop_case> &drop_cases() {
  static const std::vector<drop_case> cases = {
      {"a Seasons ROM on the home", nullptr, [](world &w) { return w.put_seasons(); }, -1, 1,
       [](world &) { return "Oracle of Seasons ROM set"; },
       [](world &w, const std::string &file) {
         EXPECT_EQ(w.settings->rom[1], file);
         // The states used through the table are 0 for no file, 1 for a recognized one, 2 for an
         // unrecognized ROM and 3 for a refused file.
         EXPECT_EQ(w.game(1).rom_state, 1);
         EXPECT_EQ(w.game(1).ready, 1);
         EXPECT_NE(w.log.find("kestrin: Oracle of Seasons ROM set to " + file + " (original US)"), std::string::npos);
       }},
      {"an unrecognized Seasons ROM on the home", nullptr,
       [](world &w) { return w.put("seasons-hack.gbc", kestrin::test::oracle_rom(Game::seasons, 9)); }, -1, 1,
       [](world &) { return "Oracle of Seasons ROM set: unrecognized, Faithful only"; },
       [](world &w, const std::string &file) {
         // Being unrecognized is no refusal: the path is kept like that of a recognized ROM, but
         // the state is 2 and no font comes with it.
         EXPECT_EQ(w.settings->rom[1], file);
         EXPECT_EQ(w.game(1).rom_state, 2);
         EXPECT_EQ(w.game(1).font_present, 0);
       }},
      {"a Seasons ROM on the Ages page", nullptr, [](world &w) { return w.put_seasons(); }, 0, -1,
       [](world &) { return ""; },
       [](world &w, const std::string &) {
         // The page fixes the slot. The ROM is not passed on to the Seasons slot, though the same
         // file off the pages would land there; the refusal stays on the Ages page as state 3 with
         // its reason and file name.
         EXPECT_STREQ(w.settings->rom[0], "");
         EXPECT_STREQ(w.settings->rom[1], "");
         EXPECT_EQ(w.game(0).rom_state, 3);
         EXPECT_STREQ(w.game(0).rom_message, "the header says Oracle of Seasons, not Oracle of Ages");
         EXPECT_STREQ(w.game(0).rom_name, "Oracle of Seasons (USA).gbc");
       }},
      {"a Moonrise Regalia patch on the Gifts of Kinomi page",
       [](world &w) { w.set(w.settings->rom[0], w.put_ages()); },
       [](world &w) { return w.put_patch("moonrise.bps", w.ages, w.moonrise); }, 2, -1, [](world &) { return ""; },
       [](world &w, const std::string &) {
         // Both fan games are patched from the same Ages image, so the patch does fit the chosen
         // ROM. What it builds is what tells the two apart.
         EXPECT_STREQ(w.settings->patch[0], "");
         EXPECT_EQ(w.game(2).patch_state, 3);
         EXPECT_STREQ(w.game(2).patch_message, "the patch of Moonrise Regalia, not of Gifts of Kinomi");
         EXPECT_EQ(w.game(2).ready, 0);
       }},
      {"a Gifts of Kinomi patch on its page", [](world &w) { w.set(w.settings->rom[0], w.put_ages()); },
       [](world &w) { return w.put_patch("kinomi.bps", w.ages, w.kinomi); }, 2, -1, [](world &) { return ""; },
       [](world &w, const std::string &file) {
         // Patch slots start at the first fan game, so a slot is the game less two: game 2 uses
         // patch[0] and game 4 uses patch[2].
         EXPECT_EQ(w.settings->patch[0], file);
         EXPECT_EQ(w.game(2).patch_state, 1);
         EXPECT_EQ(w.game(2).image_state, 1);
         EXPECT_EQ(w.game(2).ready, 1);
       }},
      {"a patch building nothing off the pages",
       [](world &w) {
         // With both ROMs chosen, a missing base cannot be the reason that no fan game comes out.
         w.set(w.settings->rom[0], w.put_ages());
         w.set(w.settings->rom[1], w.put_seasons());
       },
       [](world &w) { return w.put_patch("nothing.bps", w.ages, changed(w.ages, 0x9000, 77)); }, -1, 2,
       [](world &) { return "No fan game is made of this patch and the ROMs chosen: drop it on its page"; },
       [](world &w, const std::string &) {
         // The return value is still 2 here, so the empty slots are what show that nothing was
         // kept.
         for (const auto &patch : w.settings->patch) EXPECT_STREQ(patch, "");
       }},
      {"a patch building nothing on the Ages page", [](world &w) { w.set(w.settings->rom[0], w.put_ages()); },
       [](world &w) { return w.put_patch("nothing.bps", w.ages, changed(w.ages, 0x9000, 77)); }, 0, -1,
       [](world &) { return "No fan game is made of this patch and the ROMs chosen: drop it on its page"; },
       [](world &w, const std::string &) { EXPECT_EQ(w.game(0).rom_state, 1); }},
      {"a Temple of Seasons patch off the pages", [](world &w) { w.set(w.settings->rom[1], w.put_seasons()); },
       [](world &w) { return w.put_patch("temple.bps", w.seasons, w.temple); }, -1, 2,
       [](world &) { return "Temple of Seasons patch set"; },
       [](world &w, const std::string &file) {
         // The patch found its slot without a page: it is built from the Seasons ROM, and its
         // result is game 4, hence slot 2.
         EXPECT_EQ(w.settings->patch[2], file);
         EXPECT_EQ(w.game(4).ready, 1);
       }},
      {"a damaged patch off the pages", nullptr,
       [](world &w) {
         // One bit is flipped after the patch is complete, past its four-byte magic, so it still
         // looks like a patch but no longer matches the checksum at its end.
         bytes patch = kestrin::test::bps_patch(w.ages, w.kinomi);
         patch[6] ^= 1;
         return w.put("damaged.bps", patch);
       },
       -1, -1,
       [](world &w) {
         // Repeats the same damage to get the checker's own reason, which the toast must carry
         // between "Refused: " and the full stop.
         bytes patch = kestrin::test::bps_patch(w.ages, w.kinomi);
         patch[6] ^= 1;
         char message[256];
         kestrin_bps_check(patch.data(), patch.size(), message, sizeof message);
         return "Refused: " + std::string(message) + ".";
       },
       [](world &w, const std::string &) { EXPECT_STREQ(w.settings->patch[0], ""); }},
      {"garbage off the pages", nullptr, [](world &w) { return w.put("notes.gbc", bytes(100, 'x')); }, -1, -1,
       [](world &) { return "Refused: " + identify_message(bytes(100, 'x')) + "."; },
       [](world &w, const std::string &file) {
         // Off the pages no game owns the refusal, so Ages stays at state 0 instead of showing
         // state 3, and the reason goes to the toast and the log.
         EXPECT_STREQ(w.settings->rom[0], "");
         EXPECT_STREQ(w.settings->rom[1], "");
         EXPECT_NE(w.log.find("kestrin: " + file + " refused: "), std::string::npos);
         EXPECT_EQ(w.game(0).rom_state, 0);
       }},
      {"a European ROM off the pages", nullptr, [](world &w) { return w.put("Ages (Europe).gbc", w.ages_eu); }, -1, 0,
       [](world &) { return "Oracle of Ages European ROM set"; },
       [](world &w, const std::string &file) {
         // European ROMs have slots of their own, next to those for the US ROMs, so this one does
         // not make a choice for rom[0].
         EXPECT_EQ(w.settings->eu_rom[0], file);
         EXPECT_EQ(w.game(0).eu_state, 1);
         EXPECT_NE(w.log.find("kestrin: Oracle of Ages European ROM set to " + file + " (recognized)"),
                   std::string::npos);
       }},
      {"a European ROM on a fan game's page", nullptr,
       [](world &w) { return w.put("Seasons (Europe).gbc", w.seasons_eu); }, 4, -1,
       [](world &) { return "Oracle of Seasons European ROM set"; },
       [](world &w, const std::string &file) { EXPECT_EQ(w.settings->eu_rom[1], file); }},
      {"the other European ROM on the Ages page",
       [](world &w) {
         // The language is set to 2 beforehand so that the check can see the drop put it back to
         // 0.
         w.set(w.settings->rom[0], w.put_ages());
         w.settings->language[0] = 2;
       },
       [](world &w) { return w.put("Seasons (Europe).gbc", w.seasons_eu); }, 0, -1, [](world &) { return ""; },
       [](world &w, const std::string &file) {
         // Unlike a US ROM of the wrong game, this file is kept in the slot although it is judged
         // wrong: state 2 and the message come from the refresh.
         EXPECT_EQ(w.settings->eu_rom[0], file);
         EXPECT_EQ(w.settings->language[0], 0u);
         EXPECT_EQ(w.game(0).eu_state, 2);
         EXPECT_STREQ(w.game(0).eu_message, "not its European ROM");
       }},
      {"a zipped ROM off the pages", nullptr,
       [](world &w) { return w.put("ages.zip", kestrin::test::zip_of("Ages.gbc", w.ages)); }, -1, 0,
       [](world &) { return "Oracle of Ages ROM set"; },
       [](world &w, const std::string &file) {
         // The setting keeps the path of the archive, not the name of the ROM inside it.
         EXPECT_EQ(w.settings->rom[0], file);
         EXPECT_EQ(w.game(0).rom_state, 1);
         EXPECT_EQ(w.game(0).font_present, 1);
       }},
      {"a zipped patch off the pages", [](world &w) { w.set(w.settings->rom[0], w.put_ages()); },
       [](world &w) {
         return w.put("kinomi.zip", kestrin::test::zip_of("kinomi.bps", kestrin::test::bps_patch(w.ages, w.kinomi)));
       },
       -1, 2, [](world &) { return "Gifts of Kinomi patch set"; },
       [](world &w, const std::string &file) {
         EXPECT_EQ(w.settings->patch[0], file);
         EXPECT_EQ(w.game(2).image_state, 1);
       }},
      {"a path with a line break", nullptr, [](world &w) { return w.put("two\nlines.gbc", w.ages); }, -1, -1,
       [](world &) { return "Refused: its path holds the control character 0x0A, which the settings cannot keep."; },
       [](world &w, const std::string &) {
         // The content is a good Ages ROM, so the path alone causes the refusal. The log stays
         // empty, unlike for a file refused for its content.
         EXPECT_STREQ(w.settings->rom[0], "");
         EXPECT_EQ(w.game(0).rom_state, 0);
         EXPECT_EQ(w.log, "");
       }},
      // DEL would make settings.txt drop the line it stands in: the ROM chosen before stays.
      {"a path with DEL over a ROM chosen before", [](world &w) { w.set(w.settings->rom[0], w.put_ages()); },
       [](world &w) { return w.put("del\x7f.gbc", w.ages); }, 0, -1,
       [](world &) { return "Refused: its path holds the control character 0x7F, which the settings cannot keep."; },
       [](world &w, const std::string &) {
         EXPECT_EQ(w.settings->rom[0], w.dir.file("Oracle of Ages (USA).gbc"));
         EXPECT_EQ(w.game(0).rom_state, 1);
         EXPECT_EQ(w.log, "");
       }},
  };
  return cases;
}

// Runs each case in a fixed order: prepare, store, write the file, drop, reread the settings,
// refresh, check.
TEST(HomeGamesTest, DropsGoWhereTheirFileBelongs) {
  for (const drop_case &c : drop_cases()) {
    SCOPED_TRACE(c.name);
    world w;
    if (c.before) c.before(w);
    // The prepared settings must reach the disk before the file is read as the baseline, or the
    // comparison below would start from stale text.
    ASSERT_EQ(kestrin_settings_store(w.settings.get()), 1);
    const std::string before = w.stored();
    const std::string file = c.file(w);
    EXPECT_EQ(w.drop(file, c.where), c.hero);
    EXPECT_EQ(w.toast, c.toast(w));
    // The refresh may log lines of its own. The drop's log is saved here and put back after it, so
    // a check sees what the drop wrote and nothing else.
    const std::string drop_log = w.log;
    // A drop keeps a file in settings.txt only by the settings it accepted.
    kestrin_settings reread{};
    kestrin_settings_defaults(&reread);
    // The second settings object gets the same path, so what it loads comes from the file and not
    // from the world's memory.
    std::snprintf(reread.path, sizeof reread.path, "%s", w.settings->path);
    kestrin_settings_load(&reread);
    EXPECT_STREQ(reread.rom[0], w.settings->rom[0]);
    EXPECT_STREQ(reread.rom[1], w.settings->rom[1]);
    EXPECT_STREQ(reread.patch[0], w.settings->patch[0]);
    EXPECT_STREQ(reread.eu_rom[0], w.settings->eu_rom[0]);
    // Such a path cannot be held by the settings, so the file must be exactly what it was before
    // the drop.
    if (kestrin_settings_foreign(file.c_str()) != nullptr) {
      EXPECT_EQ(w.stored(), before);
    }
    w.refresh();
    w.log = drop_log;
    c.check(w, file);
  }
}

TEST(HomeGamesTest, ARefusedFileShowsUntilAnotherIsAccepted) {
  world w;
  const std::string seasons = w.put_seasons(), ages = w.put_ages();
  EXPECT_EQ(w.drop(seasons, 0), -1);
  EXPECT_NE(w.log.find("kestrin: Oracle of Ages ROM " + seasons +
                       " refused, not kept: the header says Oracle of Seasons, not Oracle of Ages"),
            std::string::npos);
  w.refresh();
  EXPECT_EQ(w.game(0).rom_state, 3);
  // The colon matters: the drop logged "refused, not kept:", which this search does not match,
  // while a refusal logged by the refresh would read "refused:".
  EXPECT_EQ(w.log.find("refused:"), std::string::npos);  // shown on the page, not logged again
  EXPECT_EQ(w.drop(ages, 0), -1);
  w.refresh();
  EXPECT_EQ(w.game(0).rom_state, 1);
  EXPECT_EQ(w.game(0).ready, 1);
  EXPECT_STREQ(w.game(0).rom_message, "");
  EXPECT_EQ(w.settings->rom[0], ages);
}

// A file refused where a ROM was chosen before: the page keeps that ROM and its state, and the toast says why
// the new one was not taken, on a page and off the pages, dropped or chosen in the dialog.
TEST(HomeGamesTest, ARefusedFileKeepsTheRomChosenBeforeAndSaysWhy) {
  world w;
  const std::string seasons = w.put_seasons(), ages = w.put_ages();
  w.set(w.settings->rom[0], ages);
  w.refresh();
  ASSERT_EQ(w.game(0).rom_state, 1);
  const std::string why =
      "Refused: the header says Oracle of Seasons, not Oracle of Ages. The ROM chosen before stays.";
  EXPECT_EQ(w.drop(seasons, 0), -1);
  EXPECT_EQ(w.toast, why);
  // The same file through the dialog must end in the same toast as the drop.
  w.file_chosen(0, 0, 0, seasons, 0);
  EXPECT_EQ(w.toast, why);
  w.refresh();
  EXPECT_EQ(w.game(0).rom_state, 1);
  EXPECT_EQ(w.game(0).ready, 1);
  EXPECT_EQ(std::string(w.game(0).rom_name), "Oracle of Ages (USA).gbc");
  EXPECT_EQ(w.settings->rom[0], ages);
  // A hundred zero bytes are no ROM. The exact reason is left open; only the start and the end of
  // the toast are fixed.
  const std::string tiny = w.put("tiny.gbc", bytes(100, 0));
  w.set(w.settings->rom[1], seasons);
  EXPECT_EQ(w.drop(tiny, 1), -1);
  EXPECT_EQ(w.toast.rfind("Refused: ", 0), 0u) << w.toast;
  EXPECT_TRUE(w.toast.ends_with(". The ROM chosen before stays.")) << w.toast;
  w.refresh();
  EXPECT_EQ(w.game(1).rom_state, 1);
}

// A choice whose settings cannot be written says so at once, in the toast and the log, and lasts the run.
TEST(HomeGamesTest, AChoiceWhoseSettingsCannotBeWrittenSaysItLastsThisRunOnly) {
  world w;
  const std::string ages = w.put_ages();
  // The folder does not exist, so opening the file fails with ENOENT. The expected text uses
  // strerror because its wording depends on the platform.
  std::snprintf(w.settings->path, sizeof w.settings->path, "%s", w.dir.file("no-such-folder/settings.txt").c_str());
  EXPECT_EQ(w.drop(ages, -1), 0);
  // The toast names the file and the reason, as the log does.
  const std::string unwritten = w.settings->path + std::string(" could not be written: ") + std::strerror(ENOENT);
  EXPECT_EQ(w.toast, "Oracle of Ages ROM set. This choice lasts this run only: " + unwritten + ".");
  EXPECT_NE(w.log.find("kestrin: Oracle of Ages ROM set to " + ages + " (original US) for this run only: " + unwritten +
                       "\n"),
            std::string::npos)
      << w.log;
  EXPECT_EQ(w.settings->rom[0], ages);
  // Storing without a new choice gives the shorter toast, with no word about a ROM.
  EXPECT_EQ(w.store(), 0);
  EXPECT_EQ(w.toast, "This choice lasts this run only: " + unwritten + ".");
  // A path longer than the toast gives up its middle, never the reason, kept and drawn in either design.
  std::string deep = w.dir.path.string();
  // Each turn adds a slash and 90 letters, so four add 364 characters. Names of 90 stay under the
  // usual limit of 255 per folder, which keeps the error at ENOENT rather than a name that is too
  // long.
  for (int i = 0; i < 4; ++i) deep += "/" + std::string(90, static_cast<char>('a' + i));
  std::snprintf(w.settings->path, sizeof w.settings->path, "%s", (deep + "/settings.txt").c_str());
  ASSERT_EQ(kestrin_ui_fonts_load(), 1);
  const std::string reason = "/settings.txt could not be written: " + std::string(std::strerror(ENOENT)) + ".";
  for (const bool offer : {false, true}) {
    if (offer) {
      // Emptying the slot makes the drop a fresh choice, so its longer toast is tried too.
      w.set(w.settings->rom[0], "");
      EXPECT_EQ(w.drop(ages, -1), 0);
    } else {
      EXPECT_EQ(w.store(), 0);
    }
    // Strictly less, since the terminating zero needs a place in the buffer.
    EXPECT_LT(w.toast.size(), kestrin_home_message_size);
    EXPECT_TRUE(w.toast.ends_with(reason)) << w.toast;
    for (int design : {0, 1}) {
      char shown[kestrin_home_message_size];
      kestrin_ui_toast_text(design, w.toast.c_str(), shown, sizeof shown);
      EXPECT_TRUE(std::string(shown).ends_with(reason)) << shown;
    }
  }
}

// ---- Caches

TEST(HomeGamesTest, AnUnchangedRomIsNotReadAgainAndATouchedOneIs) {
  world w;
  const std::string ages = w.put_ages();
  w.set(w.settings->rom[0], ages);
  // Pins the file's time, given as seconds and nanoseconds, so that later steps change it by a
  // known amount.
  set_file_time(ages, 1772000000, 1);
  w.refresh();
  ASSERT_EQ(w.game(0).rom_state, 1);
  const uint64_t first = w.games->files.reads;
  EXPECT_EQ(first, 1u);
  w.refresh();
  EXPECT_EQ(w.games->files.reads, first);
  EXPECT_EQ(w.game(0).font_present, 1);  // the kept font comes with the kept verdict
  set_file_time(ages, 1772000000, 2);         // the same second, another nanosecond
  w.refresh();
  EXPECT_EQ(w.games->files.reads, first + 1);
  // Replaced by a Seasons ROM of the same size at the same time but one nanosecond: judged again.
  w.put("Oracle of Ages (USA).gbc", w.seasons);
  // The new content has the old path and size, so this one nanosecond is all that can give the
  // change away.
  set_file_time(ages, 1772000000, 3);
  w.refresh();
  EXPECT_EQ(w.game(0).rom_state, 3);
  EXPECT_STREQ(w.game(0).rom_message, "the header says Oracle of Seasons, not Oracle of Ages");
  EXPECT_NE(w.log.find("kestrin: Oracle of Ages ROM " + ages + " refused: the header says"), std::string::npos);
}

TEST(HomeGamesTest, AFreshPatchVerdictForgetsTheBuiltImages) {
  world w;
  const std::string ages = w.put_ages();
  w.set(w.settings->rom[0], ages);
  const std::string patch = w.put_patch("kinomi.bps", w.ages, w.kinomi);
  w.set(w.settings->patch[0], patch);
  // Fixed before the first refresh, for the same reason as with the ROM: the later change of one
  // nanosecond must be the sign of a new patch.
  set_file_time(patch, 1772000000, 1);
  w.refresh();
  ASSERT_EQ(w.game(2).image_state, 1);
  ASSERT_EQ(w.game(2).ready, 1);
  const uint64_t reads = w.games->files.reads;
  w.refresh();
  EXPECT_EQ(w.games->files.reads, reads);
  // The same path now holds Moonrise Regalia's patch: the base ROM is unchanged, the image is not.
  w.put_patch("kinomi.bps", w.ages, w.moonrise);
  set_file_time(patch, 1772000000, 2);
  w.refresh();
  EXPECT_EQ(w.game(2).patch_state, 1);
  // Two verdicts stand side by side: the patch itself is readable and fits the ROM, state 1, but
  // the image it builds is the wrong game, state 3.
  EXPECT_EQ(w.game(2).image_state, 3);
  EXPECT_STREQ(w.game(2).image_message, "the patch of Moonrise Regalia, not of Gifts of Kinomi");
  EXPECT_EQ(w.game(2).ready, 0);
  EXPECT_NE(w.log.find("kestrin: Gifts of Kinomi does not build: the patch of Moonrise Regalia"), std::string::npos);
}

TEST(HomeGamesTest, APathThatCannotBeExaminedIsReadEachTime) {
  world w;
  // The file is never written, so there is no time or size to compare a kept verdict with.
  w.set(w.settings->rom[0], w.dir.file("gone.gbc"));
  // Read for Ages and again for each of its two fan games: no cache can hold it.
  for (uint64_t i = 1; i <= 3; ++i) {
    w.refresh();
    // Failed attempts count as reads too: 3, 6 and 9 after the three refreshes.
    EXPECT_EQ(w.games->files.reads, 3 * i);
    EXPECT_EQ(w.game(0).rom_state, 3);
  }
}

}  // namespace
}  // namespace home_games_test
