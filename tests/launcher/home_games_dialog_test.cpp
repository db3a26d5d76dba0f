// The games host's file dialogs (the folder each opens in, the answers it takes), the mods folder and the save
// paths.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/file_dialog.h"
#include "launcher/home_games.h"
#include "pages/home_layout.h"
#include "ui/ui_font.h"
#include "support/games_world.h"

namespace home_games_dialog_test {
namespace {

using bytes = std::vector<uint8_t>;
using world = kestrin::test::games_world;

// What the last dialog was shown with, and the one file it answers with (none: cancelled).
std::string shown_location, shown_title;
// Borrowed from the test: the string behind it has to live until the dialog has answered.
// fake_show reads it when a dialog is shown, so one setting serves several dialogs in a row.
const char *answer_file = nullptr;

// Runs the callback before returning, where a real dialog may answer much later. The answer is
// therefore already waiting in the event queue when a choose operation returns, and a test can
// collect it at once with answer().
void fake_show(SDL_DialogFileCallback callback, void *user, SDL_PropertiesID props) {
  shown_title = SDL_GetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, "");
  // A dialog given no folder leaves the property unset, and the default makes that read as an
  // empty location rather than a null pointer.
  shown_location = SDL_GetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, "");
  const char *list[2] = {answer_file, nullptr};
  // SDL tells two outcomes apart here: a null list is an error, while a list whose first entry is
  // null is a cancelled dialog. Cancelling therefore needs this empty list, not a null pointer.
  static const char *const none[1] = {nullptr};
  callback(user, answer_file != nullptr ? list : none, -1);
}

// Puts the fake dialog in place and starts SDL's event queue, through which the answers travel
// from the callback to the host.
class HomeGamesDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    kestrin_dialog_test_show(fake_show);
    answer_file = nullptr;
    shown_location.clear();
  }
  void TearDown() override {
    // The hook is process-wide and outlives the fixture, so it is taken out here; otherwise
    // fake_show would stay in place for tests that follow.
    kestrin_dialog_test_show(nullptr);
    SDL_Quit();
  }
  // The one answer waiting, handed to the host as the launcher loop hands it.
  static void answer(world &w) {
    SDL_Event event;
    int32_t state = -1, kind = -1, game = -1, copied = -1;
    char path[4096] = "";
    bool found = false;
    // Drains the whole queue, since SDL may have queued events of its own; kestrin_dialog_answer
    // tells which one is the answer and fills the fields.
    while (SDL_PollEvent(&event))
      if (kestrin_dialog_answer(&event, &state, &kind, &game, path, sizeof path, &copied)) found = true;
    // A fatal assertion in a helper returns from the helper alone. file_chosen is then skipped,
    // but the calling test goes on to its next line.
    ASSERT_TRUE(found);
    w.file_chosen(game, kind, state, path, copied);
  }
};

// The folder comes from the file being replaced, or failing that from the US ROM the game is built
// on. With only Ages' ROM set, Ages, Moonrise Regalia's base, Kinomi's patch and Ages' European
// ROM all open in roms, and Seasons opens with no folder.
TEST_F(HomeGamesDialogTest, EachDialogOpensInTheFolderOfTheFileItReplaces) {
  world w;
  std::filesystem::create_directories(w.dir.file("roms"));
  std::filesystem::create_directories(w.dir.file("eu"));
  std::filesystem::create_directories(w.dir.file("fan"));
  const std::string ages = w.put("roms/Ages.gbc", w.ages);
  w.set(w.settings->rom[0], ages);
  struct road {
    // A pointer to a member that is itself a function pointer: it names a slot of the host table,
    // so the loop can call different operations through one expression.
    int (*kestrin_home_host::*choose)(void *, int32_t, SDL_Window *);
    int32_t game;
    const char *title;
    std::string location;
  };
  const std::vector<road> roads = {
      {&kestrin_home_host::choose_rom, 0, "Choose ROM", w.dir.file("roms") + "/"},
      {&kestrin_home_host::choose_rom, 3, "Choose ROM", w.dir.file("roms") + "/"},  // Moonrise Regalia's base
      {&kestrin_home_host::choose_rom, 1, "Choose ROM", ""},                        // no Seasons ROM yet
      {&kestrin_home_host::choose_patch, 2, "Choose patch", w.dir.file("roms") + "/"},
      {&kestrin_home_host::choose_eu_rom, 0, "Choose European ROM", w.dir.file("roms") + "/"},
  };
  for (const road &r : roads) {
    SCOPED_TRACE(r.title + std::to_string(r.game));
    // Makes the empty location expected for Seasons mean something: the dialog has to overwrite
    // this text, so a dialog that was not shown cannot pass.
    shown_location = "untouched";
    EXPECT_EQ((w.host.*r.choose)(w.host.context, r.game, nullptr), 1);
    EXPECT_EQ(shown_title, r.title);
    EXPECT_EQ(shown_location, r.location);
    answer(w);
    EXPECT_EQ(w.toast, "");  // cancelled: nothing
  }
  // Once a patch and a European ROM are set, their own folders win over the ROM's. The patch array
  // starts at the first fan game, so patch[0] belongs to game 2.
  w.set(w.settings->patch[0], w.put("fan/kinomi.bps", kestrin::test::bps_patch(w.ages, w.kinomi)));
  w.set(w.settings->eu_rom[0], w.put("eu/Ages (Europe).gbc", w.ages_eu));
  EXPECT_EQ(w.host.choose_patch(w.host.context, 2, nullptr), 1);
  EXPECT_EQ(shown_location, w.dir.file("fan") + "/");
  answer(w);
  EXPECT_EQ(w.host.choose_eu_rom(w.host.context, 0, nullptr), 1);
  EXPECT_EQ(shown_location, w.dir.file("eu") + "/");
  answer(w);
  // Operations a game does not have open nothing.
  EXPECT_EQ(w.host.choose_patch(w.host.context, 0, nullptr), 0);
  EXPECT_EQ(w.host.choose_eu_rom(w.host.context, 2, nullptr), 0);
  // Games run from 0 to 4 in these tests; an index beyond them is turned down with 0 and no
  // dialog.
  EXPECT_EQ(w.host.choose_rom(w.host.context, 7, nullptr), 0);
}

TEST_F(HomeGamesDialogTest, AChosenFileIsOfferedToItsGame) {
  world w;
  const std::string seasons = w.put_seasons();
  // seasons is declared in the test's own scope, so this pointer stays valid for both dialogs
  // below.
  answer_file = seasons.c_str();
  ASSERT_EQ(w.host.choose_rom(w.host.context, 1, nullptr), 1);
  answer(w);
  EXPECT_EQ(w.toast, "");
  EXPECT_EQ(w.settings->rom[1], seasons);
  EXPECT_NE(w.log.find("kestrin: Oracle of Seasons ROM set to " + seasons + " (original US)"), std::string::npos);
  // Offered to Ages, the same file is refused on Ages' page and never stored.
  ASSERT_EQ(w.host.choose_rom(w.host.context, 0, nullptr), 1);
  answer(w);
  EXPECT_EQ(w.toast, "");
  EXPECT_STREQ(w.settings->rom[0], "");
  // The reason for the refusal is read from the game's record after a refresh. The settings hold
  // no ROM for Ages at this point, so the message cannot come from a stored path.
  w.refresh();
  EXPECT_STREQ(w.game(0).rom_message, "the header says Oracle of Seasons, not Oracle of Ages");
}

// Calls file_chosen directly, with no dialog or SDL event. States are 0 for a path, 1 for
// cancelled, 2 for no dialog and 3 for a failed copy; kinds are 0 for the ROM, 1 for the patch and
// 2 for the European ROM.
TEST(HomeGamesAnswerTest, EveryAnswerStateOfTheFileDialogs) {
  world w;
  struct answer_case {
    int32_t kind, state;
    std::string toast;
  };
  // Without a dialog, the toast says how else to give the file: dropped, or its line in settings.txt.
  const std::string settings = w.settings->path;
  const std::string read = ", read when the launcher opens again";
  const std::string rom_line = "No file dialog: drop it here, or add rom_ages=PATH to ";
  const std::string patch_line = "No file dialog: drop it here, or add patch_kinomi=PATH to ";
  const std::string eu_line = "No file dialog: drop it here, or add eu_rom_ages=PATH to ";
  const answer_case cases[] = {
      {0, 1, ""},
      {1, 1, ""},
      {0, 2, rom_line + settings + read},
      {1, 2, patch_line + settings + read},
      {2, 2, eu_line + settings + read},
      {0, 3, "The ROM cannot be copied into the application's folder"},
      {1, 3, "The patch cannot be copied into the application's folder"},
      {2, 3, "The European ROM cannot be copied into the application's folder"},
  };
  // With an empty path the expected toasts would still match while naming no file to edit.
  ASSERT_FALSE(settings.empty());
  for (const answer_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.state));
    // A patch needs a fan game, so kind 1 goes to game 2 and the other kinds to Ages.
    w.file_chosen(c.kind == 1 ? 2 : 0, c.kind, c.state, "", 0);
    EXPECT_EQ(w.toast, c.toast);
    EXPECT_EQ(w.log, "");
  }
  // Each game's line is drawn whole in the toast of either design, up to when the launcher reads it: only its
  // settings' path gives up its middle.
  ASSERT_EQ(kestrin_ui_fonts_load(), 1);
  for (const auto &[game, kind] : {std::pair{1, 2}, std::pair{3, 1}, std::pair{4, 1}, std::pair{1, 0}}) {
    w.file_chosen(game, kind, 2, "", 0);
    for (int design : {0, 1}) {
      char shown[kestrin_home_message_size];
      kestrin_ui_toast_text(design, w.toast.c_str(), shown, sizeof shown);
      EXPECT_TRUE(std::string(shown).ends_with("/settings.txt" + read)) << shown;
    }
  }
  // Seasons' ROM has its own line.
  w.file_chosen(1, 0, 2, "", 0);
  EXPECT_EQ(w.toast, "No file dialog: drop it here, or add rom_seasons=PATH to " + settings + read);
  // Writes the settings first, so that there is a stored text to compare with after each refusal.
  EXPECT_EQ(kestrin_settings_store(w.settings.get()), 1);
  const std::string before = w.stored();
  // A path with a line break or DEL is refused with the byte, and kept nowhere.
  w.file_chosen(0, 0, 0, w.put("two\nlines.gbc", w.ages), 0);
  EXPECT_EQ(w.toast, "Refused: its path holds the control character 0x0A, which the settings cannot keep.");
  EXPECT_STREQ(w.settings->rom[0], "");
  EXPECT_EQ(w.stored(), before);
  // The full stop ends the hex escape; a letter from a to f or a digit there would be read as part
  // of it.
  w.file_chosen(0, 0, 0, w.put("del\x7f.gbc", w.ages), 0);
  EXPECT_EQ(w.toast, "Refused: its path holds the control character 0x7F, which the settings cannot keep.");
  EXPECT_STREQ(w.settings->rom[0], "");
  EXPECT_EQ(w.stored(), before);
}

TEST(HomeGamesAnswerTest, ARefusedCopyTheApplicationMadeIsRemoved) {
  world w;
  w.set(w.settings->rom[0], w.put_ages());
  const std::string copy = w.put("copy-of-moonrise.bps", kestrin::test::bps_patch(w.ages, w.moonrise));
  // The last argument says the file is a copy the application made, which gives the host the right
  // to delete it on refusal. The patch itself is sound but builds Moonrise Regalia, while game 2
  // is Gifts of Kinomi.
  w.file_chosen(2, 1, 0, copy, 1);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_NE(w.log.find("kestrin: " + copy + " removed, refused"), std::string::npos);
  w.refresh();
  EXPECT_STREQ(w.game(2).patch_message, "the patch of Moonrise Regalia, not of Gifts of Kinomi");
  // The player's own file, not a copy, stays where it is.
  const std::string own = w.put("moonrise.bps", kestrin::test::bps_patch(w.ages, w.moonrise));
  w.file_chosen(2, 1, 0, own, 0);
  EXPECT_TRUE(std::filesystem::exists(own));
  // An accepted copy stays too.
  const std::string good = w.put("copy-of-kinomi.bps", kestrin::test::bps_patch(w.ages, w.kinomi));
  w.file_chosen(2, 1, 0, good, 1);
  EXPECT_TRUE(std::filesystem::exists(good));
  EXPECT_EQ(w.settings->patch[0], good);
}

// ---- The mods folder

bool refuse_to_open(const char *) {
  // open_mods takes its reason from SDL's error text: the test finds this wording on stderr, while
  // the page's message names the folder instead.
  SDL_SetError("no file manager here");
  return false;
}
std::string opened;
bool open_it(const char *address) {
  opened = address;
  return true;
}

// The order of the cases matters: the first call makes the folder, the second finds it there, and
// it is then removed so that a file can take its name. Clearing the settings path comes last
// because nothing restores it.
TEST(HomeGamesModsTest, OpeningTheModsFolderMakesItOrSaysWhyNot) {
  world w;
  char message[256];
  const auto open_mods = [&] {
    // Success has to be reported by an empty message, so the buffer starts with text that must be
    // overwritten.
    std::snprintf(message, sizeof message, "%s", "untouched");
    w.host.open_mods(w.host.context, message, sizeof message);
    return std::string(message);
  };
  kestrin_dialog_test_url_opener(open_it);
  EXPECT_EQ(open_mods(), "");
  EXPECT_TRUE(std::filesystem::is_directory(w.dir.file("mods")));
  EXPECT_EQ(opened.rfind("file://", 0), 0u);
  kestrin_dialog_test_url_opener(refuse_to_open);
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_mods(), "The folder does not open here: find it at " + w.dir.file("mods"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(": no file manager here\n"), std::string::npos);
  kestrin_dialog_test_url_opener(nullptr);
  // This overload throws on a folder that still has entries, so the step relies on open_mods
  // leaving the new folder empty.
  std::filesystem::remove(w.dir.file("mods"));
  w.put("mods", {});  // a file where the folder would be
  EXPECT_EQ(open_mods().rfind("The mods folder cannot be made: ", 0), 0u);
  w.settings->path[0] = 0;
  EXPECT_EQ(open_mods(), "No settings folder: the launcher has no mods folder");
}

TEST(HomeGamesTableTest, EveryOperationIsFilled) {
  world w;
  const kestrin_home_host &t = w.host;
  EXPECT_EQ(t.context, w.games.get());
  EXPECT_TRUE(t.refresh && t.drop && t.store && t.choose_rom && t.choose_patch && t.choose_eu_rom && t.file_chosen &&
              t.open_folder && t.choose_save && t.save_chosen && t.replace_save && t.read_mods && t.open_mods &&
              t.start);
}

// The save's path is the image's path with its ending replaced by .sav: the ROM's for an Oracle,
// the patch's for a fan game. None of these files exist, so the answer comes from the settings'
// text alone.
TEST(HomeGamesSavePathTest, EachGamesSaveLiesBesideItsImage) {
  world w;
  w.set(w.settings->rom[0], "/games/Ages.gbc");
  w.set(w.settings->patch[1], "/fan/Moonrise.bps");
  const auto save = [&](int32_t game) {
    char out[4096] = "untouched";
    kestrin_home_games_save_path(w.games.get(), game, out, sizeof out);
    return std::string(out);
  };
  EXPECT_EQ(save(0), "/games/Ages.sav");
  EXPECT_EQ(save(1), "");  // no Seasons ROM
  EXPECT_EQ(save(2), "");  // Gifts of Kinomi has no patch: never Ages' save
  EXPECT_EQ(save(3), "/fan/Moonrise.sav");
  EXPECT_EQ(save(4), "");
  EXPECT_EQ(save(-1), "");
  // The path needs 16 bytes with its terminator and the buffer has 8. The result is empty rather
  // than cut short, because a shortened path would name a different file.
  char small[8] = "xx";
  kestrin_home_games_save_path(w.games.get(), 0, small, sizeof small);
  EXPECT_STREQ(small, "");
}

}  // namespace
}  // namespace home_games_dialog_test
