/*
 * Drives the import and export of battery saves against real files in a temporary folder, and
 * checks the home's dialog state and result lines, the log on stderr and the bytes left on disk.
 * An import takes two steps that share one kestrin_home_save_import: kestrin_home_save_chosen
 * checks the picked file and holds its bytes, then kestrin_home_save_replace writes them once the
 * player confirms. An export is finished in the first step. The fixture wraps both calls in a
 * capture of stderr, so a test can require an exact log or none. The later tests cover the step
 * before, where kestrin_home_save_choose opens the dialog, and at the end the same work through
 * the table of kestrin_home_host.
 */
#include "launcher/home_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/file_lock.h"
#include "launcher/file_dialog.h"
#include "launcher/home_games.h"
#include "launcher/home_host.h"
#include "launcher/save_transfer.h"
#include "pages/cartridge.h"
#include "session/settings.h"
#include "support/game_save.h"
#include "support/temp_dir.h"
#include "pages/home.h"

namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::bytes_of;
using kestrin::test::import_time;
using kestrin::test::make_save;
using kestrin::test::read_bytes;
using kestrin::test::temp_dir;
namespace fs = std::filesystem;

// Game indexes as the save operations take them; -1 and 5 serve below as indexes that name no
// game. The first argument of make_save is not this index but the family of the save, 1 for Ages
// and 2 for Seasons, so a file for kinomi is made with 1 and one for temple with 2.
constexpr int32_t ages = 0, seasons = 1, kinomi = 2, temple = 4;

// The answer a dialog handed over, through its event or the slot no event could carry.
struct answer {
  // The state is 0 for a chosen path, 1 for a cancelled dialog, and 2 or 3 when no path could be
  // had; the kind is 3 for an import, 4 for an export of the save and 5 for one of the save with
  // mods. Starting at -1 keeps a field nobody filled from passing for state 0.
  int32_t state = -1, kind = -1, game = -1, copied = -1;
  char path[4096] = "";
};

// Looks in the undelivered slot first, then drains the SDL queue until an event turns out to be a
// dialog's answer; other events met on the way are dropped. False means that neither place held
// one, which is how a test shows that no answer came.
bool take_answer(answer *out) {
  if (kestrin_dialog_answer_undelivered(&out->state, &out->kind, &out->game, out->path, sizeof out->path,
                                        &out->copied) != 0) {
    return true;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (kestrin_dialog_answer(&event, &out->state, &out->kind, &out->game, out->path, sizeof out->path, &out->copied) !=
        0) {
      return true;
    }
  }
  return false;
}

// gtest builds a new fixture for each TEST_F, so no folder, home or held import passes from one
// test to another. A test that loops over cases shares them between its rounds and has to reset
// them itself.
class HomeSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names in Backups carry the time of the import, and the tests spell them out, as in
    // "2026-12-13 20-40"; with another time zone the same import_time would give another name.
    kestrin::test::use_utc();
    // Neither home nor import has an initializer, so both are filled here before a test reads or
    // compares them. A zeroed import has held at 0 and so offers nothing to confirm.
    kestrin_home_init(&home);
    std::memset(&import, 0, sizeof import);
  }

  temp_dir dir{"kestrin-home-save", temp_dir::in_memory()};
  kestrin_home home;
  kestrin_home_save_import import;

  // Gives the path only. The file is absent until a test writes it, which is how the cases without
  // a previous save come about.
  std::string save() const { return dir.file("Ages.sav"); }
  // The file chosen in the dialog, as the player's: under "picked/".
  std::string picked(const std::string &name, const bytes &data) const {
    // create_directories accepts a folder that is already there, so a test may pick several files
    // in turn.
    fs::create_directories(dir.path / "picked");
    return dir.write("picked/" + name, data);
  }
  // The dialog's answer handed to the save operations, with what they logged.
  std::string chosen(int32_t game, int32_t kind, int32_t state, const std::string &path, const std::string &save_path) {
    // gtest allows one capture of stderr at a time, so a test that has started its own must end it
    // before it calls this or replace.
    testing::internal::CaptureStderr();
    kestrin_home_save_chosen(&import, save_path.c_str(), game, kind, state, path.c_str(), &home);
    return testing::internal::GetCapturedStderr();
  }
  // Confirms the import at the fixed import_time, so that the log, with the names of the backups
  // in it, can be compared whole.
  std::string replace(int32_t game, const std::string &save_path) {
    testing::internal::CaptureStderr();
    kestrin_home_save_replace(&import, save_path.c_str(), game, import_time, &home);
    return testing::internal::GetCapturedStderr();
  }
};

// The result line holds "kept" beforehand, so an answer that merely cleared it would be noticed
// too.
TEST_F(HomeSaveTest, ACancelledDialogOrAnotherKindOrGameDoesNothing) {
  std::strcpy(home.result_line, "kept");
  const std::string file = picked("mine.sav", make_save(1, 63));
  struct nothing_case {
    int32_t game, kind, state;
  };
  // First the three kinds of a save's dialog, each cancelled with state 1; then the kinds 2 and 6,
  // which belong to other dialogs; then the two indexes that name no game.
  const nothing_case cases[] = {{ages, 3, 1}, {ages, 4, 1}, {ages, 5, 1}, {ages, 2, 0},
                                {ages, 6, 0}, {-1, 3, 0},   {5, 3, 0}};
  for (const nothing_case &c : cases) {
    const kestrin_home before = home;
    EXPECT_EQ(chosen(c.game, c.kind, c.state, file, save()), "");
    // Comparing the bytes of the whole struct also catches a write to a field that no expectation
    // names.
    EXPECT_EQ(std::memcmp(&before, &home, sizeof home), 0) << c.game << " " << c.kind << " " << c.state;
  }
  EXPECT_EQ(import.held, 0);
  // The bad index is turned down one step earlier as well: 0 says that no dialog was started and
  // no answer will follow.
  EXPECT_EQ(kestrin_home_save_choose(save().c_str(), 5, 3, nullptr), 0);
}

TEST_F(HomeSaveTest, NoDialogOrAFailedCopyShowsWhy) {
  struct no_dialog_case {
    int32_t kind, state;
    const char *line;
  };
  // Without a dialog the import says what to do instead: drop the file, or put it by hand at the save's path.
  const char *const by_hand = "No file dialog on this system: drop the save file on this page, or put it by hand at";
  const no_dialog_case cases[] = {
      {3, 2, by_hand},
      {3, 3, by_hand},
      {4, 2, "No document picker on this system."},
      {5, 2, "No document picker on this system."},
      {5, 3, "No document picker on this system."},
  };
  for (const no_dialog_case &c : cases) {
    // A fresh home for each case, so that a dialog state of 3 left by the case before cannot pass
    // for this one's.
    kestrin_home_init(&home);
    std::strcpy(home.result_second, "an earlier import's line");
    EXPECT_EQ(chosen(ages, c.kind, c.state, "", save()), "");
    EXPECT_EQ(home.dialog_state, 3) << c.kind << " " << c.state;
    EXPECT_STREQ(home.result_line, c.line);
    // An import's first line ends in "put it by hand at", so the second has to carry the path. An
    // export has no use for a second line and must clear the one planted above.
    EXPECT_EQ(std::string(home.result_second), c.kind == 3 ? save() : "");
  }
}

// The file is checked for the game's family (a fan game's base game) before the player is asked, and set to
// English except for a fan game; the question's case follows what the game's save has beside it.
TEST_F(HomeSaveTest, AChosenSaveIsCheckedThenAsked) {
  // The third argument is the language, 2 for French and 0 for English. An import that sets the
  // language must come out equal to the English save byte for byte, so any other bytes that depend
  // on the language have to be brought in line with it.
  const bytes french = make_save(1, 63, 2);
  const bytes english = make_save(1, 63, 0);
  struct ask_case {
    const char *what;
    int32_t game;
    bytes file;
    std::vector<const char *> beside;  // files beside the save
    // The case is 0 when nothing would be replaced, 1 when a save would, and 2 when files of the
    // mods go with it, even if there is no save.
    int32_t dialog_case, language_set;
    bytes kept;
  };
  const ask_case cases[] = {
      {"no save yet", ages, english, {}, 0, 0, english},
      {"a save", ages, english, {"Ages.sav"}, 1, 0, english},
      {"a savestate of mods", ages, english, {"Ages.sav", "Ages.mods.state"}, 2, 0, english},
      {"a storage of mods without a save", ages, english, {"Ages.mods.store"}, 2, 0, english},
      {"a French save set to English", ages, french, {}, 0, 1, english},
      {"a fan game keeps its language", kinomi, french, {}, 0, 0, french},
      {"a Seasons save for Temple of Seasons", temple, make_save(2, 1), {}, 0, 0, make_save(2, 1)},
  };
  for (const ask_case &c : cases) {
    temp_dir case_dir("kestrin-home-save-ask", temp_dir::in_memory());
    // A single byte is no valid save, and it is enough: the question's case depends on which files
    // exist, not on what they hold.
    for (const char *name : c.beside) case_dir.write(name, {1});
    fs::create_directories(case_dir.path / "picked");
    const std::string path = case_dir.write("picked/chosen.srm", c.file);
    kestrin_home_init(&home);
    // Set to cancel first, so that finding confirm afterwards shows that asking put the choice
    // there.
    home.dialog_choice = kestrin_home_dialog_choice_cancel;
    EXPECT_EQ(chosen(c.game, 3, 0, path, case_dir.file("Ages.sav")), "") << c.what;
    EXPECT_EQ(home.dialog_state, 1) << c.what;
    EXPECT_EQ(home.dialog_choice, kestrin_home_dialog_choice_confirm) << c.what;
    EXPECT_EQ(home.dialog_case, c.dialog_case) << c.what;
    // The .srm ending is taken as readily as .sav in other tests: the check goes by the content of
    // the file.
    EXPECT_STREQ(home.dialog_name, "chosen.srm") << c.what;
    EXPECT_EQ(home.dialog_folder, case_dir.file("picked")) << c.what;
    EXPECT_EQ(import.held, 1) << c.what;
    EXPECT_EQ(import.game, c.game) << c.what;
    EXPECT_EQ(import.language_set, c.language_set) << c.what;
    // The held copy is a whole save of 8192 bytes with its language already set, so the
    // confirmation later writes it out as it stands.
    EXPECT_EQ(bytes(import.save, import.save + sizeof import.save), c.kept) << c.what;
  }
}

// A save (or its save with mods) that another run plays is refused when the file is picked: no confirmation offers
// to replace it, nothing is kept for an import and nothing is touched. Once that run let it go, the pick asks.
TEST_F(HomeSaveTest, APickOntoASaveInPlayIsRefusedBeforeItsConfirmation) {
  const bytes english = make_save(1, 63, 0);
  // The second round holds a file other than the one the import writes. An import moves
  // Ages.mods.sav to Backups too, so a run that plays it has to block the pick just as one playing
  // Ages.sav does.
  for (const char *played : {"Ages.sav", "Ages.mods.sav"}) {
    SCOPED_TRACE(played);
    temp_dir case_dir("kestrin-home-save-played", temp_dir::in_memory());
    const std::string save_path = case_dir.write("Ages.sav", make_save(1, 7));
    fs::create_directories(case_dir.path / "picked");
    const std::string path = case_dir.write("picked/chosen.srm", english);
    kestrin_save_hold *other = nullptr;
    int error = 0;
    const std::string held = case_dir.file(played);
    // The test's own process takes the hold, and the refusal must still come. A lock that lets a
    // second try from the same process through would not do.
    ASSERT_EQ(kestrin_save_hold_take(held.c_str(), held.c_str(), &other, &error), kestrin_save_hold_taken);
    kestrin_home_init(&home);
    // One reason serves both places: the log puts it after the file and the game's title, the page
    // sets it between "Nothing replaced: " and a full stop.
    const std::string why = "the save " + held + " is being played by another run of the program; end that game first";
    EXPECT_EQ(chosen(ages, 3, 0, path, save_path), "kestrin: " + path + " refused for Oracle of Ages: " + why + "\n");
    EXPECT_EQ(home.dialog_state, kestrin_home_dialog_failed);
    EXPECT_EQ(std::string(home.result_line), "Nothing replaced: " + why + ".");
    EXPECT_EQ(import.held, 0);
    EXPECT_EQ(read_bytes(save_path), make_save(1, 7));
    // The same file is picked again after the release. Only home is reset, not import, so the
    // refusal must have left nothing in it that stands in the way of a later pick.
    kestrin_save_hold_release(other);
    kestrin_home_init(&home);
    EXPECT_EQ(chosen(ages, 3, 0, path, save_path), "");
    EXPECT_EQ(home.dialog_state, kestrin_home_dialog_confirm);
    EXPECT_EQ(import.held, 1);
  }
}

// A file that is no save of the game is refused before anything is touched; one of another size for its size.
TEST_F(HomeSaveTest, AFileThatIsNoSaveOfTheGameIsRefused) {
  dir.write("Ages.sav", make_save(1, 63));
  bytes long_file = make_save(1, 63);
  long_file.push_back(0);
  // Another program's save of Ages: the game's 8192 bytes, then the rest of the cartridge RAM window.
  bytes window = make_save(1, 63);
  window.resize(32768, 0xFF);
  struct refuse_case {
    int32_t game;
    const char *name;
    bytes file;
    // The two texts may differ: for a missing file the log gives the system's error, while the
    // page says that the file is not a save of the game.
    const char *reason, *line;
  };
  const refuse_case cases[] = {
      {ages, "seasons.sav", make_save(2, 63), "Oracle of Ages: not a save of its game",
       "This file is not a save of Oracle of Ages."},
      // A file of another size is refused for its size, named beside a save's.
      {seasons, "long.sav", long_file, "Oracle of Seasons: it holds 8193 bytes, a save 8192",
       "This file holds 8193 bytes; a save of Oracle of Seasons holds 8192."},
      {ages, "window.sav", window, "Oracle of Ages: it holds 32768 bytes, a save 8192",
       "This file holds 32768 bytes; a save of Oracle of Ages holds 8192."},
      {kinomi, "short.sav", bytes(100, 0), "Gifts of Kinomi: it holds 100 bytes, a save 8192",
       "This file holds 100 bytes; a save of Gifts of Kinomi holds 8192."},
      {ages,
       "missing.sav",
       {},
       "Oracle of Ages: No such file or directory",
       "This file is not a save of Oracle of Ages."},
  };
  for (const refuse_case &c : cases) {
    // An empty vector means that no file is written at all, so the path leads nowhere and reading
    // it fails.
    const std::string path = c.file.empty() ? dir.file(c.name) : picked(c.name, c.file);
    // Listed after the picked file is in place, so the comparison below sees just what the refusal
    // itself changes.
    const std::vector<std::string> before = dir.names();
    kestrin_home_init(&home);
    import.held = 1;
    // An earlier import and its second line are both planted before the call. The refusal must let
    // go of the first, or the earlier file would stay held under a question that was never asked,
    // and clear the second.
    std::strcpy(home.result_second, "an earlier import's line");
    EXPECT_EQ(chosen(c.game, 3, 0, path, save()), "kestrin: " + path + " refused for " + c.reason + "\n");
    EXPECT_EQ(home.dialog_state, 3);
    EXPECT_STREQ(home.result_line, c.line);
    EXPECT_STREQ(home.result_second, "");
    EXPECT_EQ(import.held, 0);
    EXPECT_EQ(dir.names(), before);
    EXPECT_EQ(read_bytes(save()), make_save(1, 63));
  }
}

TEST_F(HomeSaveTest, ReplacingLogsWhatItKeptAndShowsTheResult) {
  // A kept file goes into a folder beside the save, with the time put between its stem and its
  // ending: Ages.mods.store becomes "Ages.mods 2026-12-13 20-40.store".
  const std::string backups = dir.file("Backups/");
  struct replace_case {
    const char *what;
    std::vector<const char *> files;  // beside the new save, before
    int32_t language_set, game;
    std::string log;
    // One bit for each file that was moved or kept: 1 is the previous save and 16 the storage of
    // the mods. With all five files the bits add up to 1 + 2 + 4 + 8 + 16 = 31.
    uint32_t flags;
  };
  // The log's first line tells of the save, its savestate and the save with mods. The savestate
  // and the storage of the mods come on a second line, which appears even when one of them is the
  // only file moved.
  const replace_case cases[] = {
      {"no previous save", {}, 0, ages, "kestrin: save imported as " + save() + "\n", 0},
      {"a previous save in English",
       {"Ages.sav"},
       1,
       ages,
       "kestrin: save imported as " + save() + ", the previous one kept as " + backups +
           "Ages 2026-12-13 20-40.sav, its language set to English\n",
       1},
      {"everything",
       {"Ages.sav", "Ages.state", "Ages.mods.sav", "Ages.mods.state", "Ages.mods.store"},
       0,
       ages,
       "kestrin: save imported as " + save() + ", the previous one kept as " + backups +
           "Ages 2026-12-13 20-40.sav, its savestate moved to " + backups +
           "Ages 2026-12-13 20-40.state, the save with mods moved to " + backups +
           "Ages.mods 2026-12-13 20-40.sav\nkestrin: with it, " + backups + "Ages.mods 2026-12-13 20-40.state and " +
           backups + "Ages.mods 2026-12-13 20-40.store\n",
       31},
      {"the mods' storage alone for a fan game",
       {"Ages.mods.store"},
       0,
       kinomi,
       "kestrin: save imported as " + save() + "\nkestrin: with it, " + backups + "Ages.mods 2026-12-13 20-40.store\n",
       16},
  };
  for (const replace_case &c : cases) {
    // Each case imports at the same import_time, so backups left from one would meet the next
    // one's under the same names.
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    // Each file holds the characters of its own name. The previous save is therefore no valid one,
    // and it has to be kept all the same.
    for (const char *name : c.files) dir.write(name, bytes_of(name));
    kestrin_home_init(&home);
    // Sets by hand what a successful pick leaves behind, the open question and the held import
    // with its game, since replace does nothing without them.
    home.dialog_state = 1;
    import.held = 1;
    import.game = c.game;
    import.language_set = c.language_set;
    const bytes data = make_save(1, 63, 0, 9);
    std::memcpy(import.save, data.data(), data.size());
    EXPECT_EQ(replace(c.game, save()), c.log) << c.what;
    EXPECT_EQ(home.dialog_state, 2) << c.what;
    char line[256], second[256];
    // The expected lines come from the page's own function, so this checks that the right flags,
    // fan game and language reach it, not how the lines are worded.
    kestrin_page_import_done(c.flags, c.game == kinomi ? 1 : 0, c.language_set, line, second);
    EXPECT_STREQ(home.result_line, line) << c.what;
    EXPECT_STREQ(home.result_second, second) << c.what;
    EXPECT_EQ(read_bytes(save()), data) << c.what;
    EXPECT_EQ(import.held, 0) << c.what;
  }
}

// Three conditions guard the write: the question is open, the game is the one the file was picked
// for, and an import is held. Each call breaks one of them while the other two are met.
TEST_F(HomeSaveTest, ReplacingOnlyWhileAskingAndForTheGameKept) {
  dir.write("Ages.sav", make_save(1, 63));
  import.held = 1;
  import.game = ages;
  home.dialog_state = 0;
  EXPECT_EQ(replace(ages, save()), "");  // the dialog was closed
  home.dialog_state = 1;
  EXPECT_EQ(replace(seasons, save()), "");  // another game's
  import.held = 0;
  EXPECT_EQ(replace(ages, save()), "");  // nothing kept
  // A confirmation that is turned down leaves the question open, and the folder with the save
  // alone in it shows that nothing went to Backups.
  EXPECT_EQ(home.dialog_state, 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Ages.sav"});
}

TEST_F(HomeSaveTest, AFailedReplaceReplacesNothing) {
  dir.write("Ages.sav", make_save(1, 63));
  // A folder in the savestate's place cannot be moved as a savestate, so the import fails among
  // its moves. The save must then still be at its path with its old bytes, not left behind in
  // Backups.
  fs::create_directories(dir.path / "Ages.state");
  dir.write("Ages.state/keep", bytes_of("state"));
  struct fail_case {
    std::string save_path, reason;
  };
  const fail_case cases[] = {
      {save(), "the savestate cannot be moved to Backups: " + dir.file("Ages.state") + ": it is a folder"},
      {"", "no ROM"},
  };
  for (const fail_case &c : cases) {
    // Set anew in each round, because the failure before has taken the dialog state to 3, and from
    // there replace would do nothing.
    home.dialog_state = 1;
    import.held = 1;
    import.game = ages;
    std::strcpy(home.result_second, "an earlier import's line");
    EXPECT_EQ(replace(ages, c.save_path), "kestrin: the save " + c.save_path + " is not imported: " + c.reason + "\n");
    EXPECT_EQ(home.dialog_state, 3);
    EXPECT_EQ(std::string(home.result_line), "Nothing replaced: " + c.reason + ".");
    EXPECT_STREQ(home.result_second, "");
    EXPECT_EQ(read_bytes(save()), make_save(1, 63));
    EXPECT_EQ(read_bytes(dir.file("Ages.state/keep")), bytes_of("state"));
  }
}

// A failure whose reason names a long path: the line shown shortens the path in its middle and ends with the
// reason and its stop.
TEST_F(HomeSaveTest, ALongFailureShowsItsReasonToTheEnd) {
  // Two folders, because common file systems allow at most 255 bytes in one name; together their
  // 320 characters make the path too long for the line shown.
  const fs::path folder = dir.path / std::string(200, 'f') / std::string(120, 'g');
  fs::create_directories(folder);
  const std::string long_save = (folder / "Ages.sav").string();
  // A FIFO exists but is no plain file. Opening one to read can block until something writes to
  // it, so its type has to be known before such an open, or the test would hang.
  ASSERT_EQ(::mkfifo(long_save.c_str(), 0600), 0);  // no save to keep in Backups
  home.dialog_state = 1;
  import.held = 1;
  import.game = ages;
  const std::string reason = "the save cannot be kept in Backups: " + long_save + ": it is not a plain file";
  // The log keeps the whole path; only the page's line is shortened.
  EXPECT_EQ(replace(ages, long_save), "kestrin: the save " + long_save + " is not imported: " + reason + "\n");
  EXPECT_EQ(home.dialog_state, 3);
  const std::string line = home.result_line;
  EXPECT_LT(line.size(), sizeof home.result_line);
  EXPECT_TRUE(line.starts_with("Nothing replaced: the save cannot be kept in Backups: " + dir.path.string())) << line;
  EXPECT_TRUE(line.ends_with("gg/Ages.sav: it is not a plain file.")) << line;
  // These three bytes are the ellipsis character in UTF-8, the mark of the cut.
  EXPECT_NE(line.find("\xe2\x80\xa6"), std::string::npos) << line;
}

TEST_F(HomeSaveTest, BothExports) {
  // Neither text is a valid save: an export copies the bytes as they are, without the check an
  // import makes.
  dir.write("Ages.sav", bytes_of("the save"));
  dir.write("Ages.mods.sav", bytes_of("the save with mods"));
  struct export_case {
    int32_t kind;
    const char *source, *target, *line;
    int32_t state;
  };
  // Each case hands over the path of Ages.sav, and kind 5 finds Ages.mods.sav from it. The last
  // target lies in a folder that does not exist, so the copy cannot be created there.
  const export_case cases[] = {
      {4, "Ages.sav", "out.sav", "Save exported.", 2},
      {5, "Ages.mods.sav", "out-mods.sav", "Save with mods exported.", 2},
      {4, "Ages.sav", "no-folder/out.sav", "The copy cannot be written.", 3},
  };
  for (const export_case &c : cases) {
    const std::string source = dir.file(c.source), target = dir.file(c.target);
    std::strcpy(home.result_second, "an earlier import's line");
    const std::string log = chosen(ages, c.kind, 0, target, save());
    EXPECT_EQ(home.dialog_state, c.state) << c.target;
    EXPECT_STREQ(home.result_line, c.line);
    EXPECT_STREQ(home.result_second, "");
    if (c.state == 2) {
      EXPECT_EQ(log, "kestrin: the save " + source + " exported to " + target + "\n");
      EXPECT_EQ(read_bytes(target), read_bytes(source));
    } else {
      EXPECT_EQ(log, "kestrin: the save " + source +
                         " is not exported: the copy cannot be written: No such file or "
                         "directory\n");
    }
  }
}

// This platform has no document picker for saving: an export answers at once that there is none; with nothing to
// export no answer comes.
TEST_F(HomeSaveTest, ChoosingAnExportAnswersNoDocumentPicker) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_home_save_choose(save().c_str(), ages, 4, nullptr), 0);
  EXPECT_EQ(kestrin_home_save_choose(save().c_str(), ages, 5, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: the save " + save() + " is no longer there: nothing to export\nkestrin: the save " +
                dir.file("Ages.mods.sav") + " is no longer there: nothing to export\n");
  // After a 0 from kestrin_home_save_choose neither the slot nor the queue may hold an answer, or
  // the page would react to a dialog that never opened.
  answer none;
  EXPECT_FALSE(take_answer(&none));

  dir.write("Ages.mods.sav", {1});
  // Ages.sav is still missing, but kind 5 needs only the save with mods. Passing seasons together
  // with a path of Ages shows that the answer carries the index of the call and nothing worked out
  // from the path.
  ASSERT_EQ(kestrin_home_save_choose(save().c_str(), seasons, 5, nullptr), 1);
  answer got;
  ASSERT_TRUE(take_answer(&got));
  EXPECT_EQ(got.state, 2);
  EXPECT_EQ(got.kind, 5);
  EXPECT_EQ(got.game, seasons);
  EXPECT_EQ(chosen(got.game, got.kind, got.state, got.path, save()), "");
  EXPECT_EQ(home.dialog_state, 3);
  EXPECT_STREQ(home.result_line, "No document picker on this system.");
}

// The import's dialog opens in the save's folder; its answer goes through the check to the question.
std::string dialog_location;
// The path the hook below hands back as the player's choice. It stands outside the test, like the
// location, because a lambda without captures cannot reach a test's locals.
std::string dialog_answer;

TEST_F(HomeSaveTest, ChoosingAnImportOpensTheSavesFolder) {
  // Takes the place of the system's dialog and answers before it returns, through the same
  // callback SDL would call. SDL ends the list of files with a null pointer, hence the second
  // element.
  kestrin_dialog_test_show([](SDL_DialogFileCallback callback, void *user, SDL_PropertiesID props) {
    const char *location = SDL_GetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, "");
    dialog_location = location != nullptr ? location : "";
    const char *files[] = {dialog_answer.c_str(), nullptr};
    callback(user, files, 0);
  });
  dialog_answer = picked("mine.sav", make_save(1, 63));
  ASSERT_EQ(kestrin_home_save_choose(save().c_str(), ages, 3, nullptr), 1);
  // The hook outlives the call, so it is taken off here, or a later dialog would be answered with
  // this file.
  kestrin_dialog_test_show(nullptr);
  EXPECT_EQ(dialog_location, dir.path.string() + "/");
  answer got;
  // Although the callback ran inside the call, its answer still has to be fetched from the queue
  // or the slot like that of a slower dialog.
  ASSERT_TRUE(take_answer(&got));
  EXPECT_EQ(got.state, 0);
  EXPECT_EQ(got.kind, 3);
  EXPECT_EQ(chosen(got.game, got.kind, got.state, got.path, save()), "");
  EXPECT_EQ(home.dialog_state, 1);
  EXPECT_STREQ(home.dialog_name, "mine.sav");
  EXPECT_EQ(kestrin_home_save_choose(save().c_str(), ages, 2, nullptr), 0);  // not a save's dialog
}

std::string opened_address;

TEST_F(HomeSaveTest, OpenFolderOpensTheSavesFolder) {
  // Keeps the address and fails for one that contains "refuse", so each call below picks success
  // or failure by the name of its folder.
  kestrin_dialog_test_url_opener([](const char *address) {
    opened_address = address;
    return opened_address.find("refuse") == std::string::npos;
  });
  char message[256] = "";
  kestrin_home_save_open_folder("/games/Oracle/Ages.sav", message, sizeof message);
  EXPECT_EQ(opened_address, "file:///games/Oracle");
  EXPECT_STREQ(message, "");
  kestrin_home_save_open_folder("Ages.sav", message, sizeof message);
  EXPECT_EQ(opened_address, "file://" + fs::current_path().string() + "/");  // "." is the current folder
  testing::internal::CaptureStderr();
  kestrin_home_save_open_folder("/refuse/Ages.sav", message, sizeof message);
  EXPECT_STREQ(message, "The folder does not open here: find it at /refuse");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the log begins with this text; the reason after it is left open.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("kestrin: the folder /refuse does not open: ", 0), 0u);
  // A folder named from where the program runs is named whole; a long one is cut in its middle, its end kept.
  testing::internal::CaptureStderr();
  kestrin_home_save_open_folder("refuse/Ages.sav", message, sizeof message);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(message),
            "The folder does not open here: find it at " + fs::current_path().string() + "/refuse");
  // With 300 letters in one folder the path cannot fit into the 256 bytes of message.
  const std::string deep = "/refuse/" + std::string(300, 'd') + "/Saves";
  testing::internal::CaptureStderr();
  kestrin_home_save_open_folder((deep + "/Ages.sav").c_str(), message, sizeof message);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(message).rfind("The folder does not open here: find it at /refuse/", 0), 0u) << message;
  EXPECT_TRUE(std::string(message).ends_with("d/Saves")) << message;
  // Cleared so that an empty address at the end proves that the opener was not called.
  opened_address.clear();
  kestrin_home_save_open_folder("", message, sizeof message);
  EXPECT_STREQ(message, "The folder does not open: no ROM");
  EXPECT_EQ(opened_address, "");
  kestrin_dialog_test_url_opener(nullptr);
}

// The table's operations reach the save beside the game's image in the games host's settings, and keep the chosen
// file in its context until the player confirms it.
TEST_F(HomeSaveTest, TheTableWorksOnTheSaveOfTheGamesImage) {
  // The braces set each pointer to null, so those found below were put there by
  // kestrin_home_save_host.
  kestrin_home_host table{};
  kestrin_home_save_host(&table);
  ASSERT_NE(table.open_folder, nullptr);
  ASSERT_NE(table.choose_save, nullptr);
  ASSERT_NE(table.save_chosen, nullptr);
  ASSERT_NE(table.replace_save, nullptr);
  auto settings = std::make_unique<kestrin_settings>();
  kestrin_settings_defaults(settings.get());
  // Only the path of the image is set and no such file is written: the operations work out
  // Ages.sav from Ages.gbc in the same folder.
  std::snprintf(settings->rom[0], sizeof settings->rom[0], "%s", dir.file("Ages.gbc").c_str());
  auto games = std::make_unique<kestrin_home_games>();
  games->settings = settings.get();
  // Each operation gets this context as its first argument. It carries the settings and its own
  // save_import, which does here what the fixture's import does in the other tests.
  table.context = games.get();

  // The previous save and the chosen one are made with different last arguments, so that the bytes
  // at the end tell which of them is in place.
  dir.write("Ages.sav", make_save(1, 63, 0, 1));
  const bytes chosen_save = make_save(1, 63, 0, 2);
  const std::string path = picked("new.sav", chosen_save);
  testing::internal::CaptureStderr();
  table.save_chosen(table.context, ages, 3, 0, path.c_str(), &home);
  EXPECT_EQ(home.dialog_state, 1);
  EXPECT_EQ(home.dialog_case, kestrin_home_import_replace);
  EXPECT_EQ(games->save_import.held, 1);
  table.replace_save(table.context, seasons, &home);  // not the game it was chosen for
  EXPECT_EQ(home.dialog_state, 1);
  table.replace_save(table.context, ages, &home);
  const std::string log = testing::internal::GetCapturedStderr();
  // Just the start is compared: replace_save takes no time, so the name of the backup follows a
  // clock that the test does not set.
  EXPECT_EQ(log.rfind("kestrin: save imported as " + save() + ", the previous one kept as " + dir.file("Backups/"), 0),
            0u)
      << log;
  EXPECT_EQ(home.dialog_state, 2);
  EXPECT_EQ(read_bytes(save()), chosen_save);
  EXPECT_EQ(games->save_import.held, 0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(table.choose_save(table.context, seasons, 4, nullptr), 0);  // Seasons has no ROM: nothing to export
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrin: the save  is no longer there: nothing to export\n");
  char message[256] = "";
  table.open_folder(table.context, seasons, message, sizeof message);
  EXPECT_STREQ(message, "The folder does not open: no ROM");
}

}  // namespace
