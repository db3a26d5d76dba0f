/*
 * Checks how the session turns start options, the player's settings and the window's measures into
 * the values it runs with: view size, save path, mods, text layout, display and language pack. The
 * tests call these functions directly, without starting a game; the mod test makes real folders in
 * the temporary directory. Options begin with kestrin_session_defaults, settings with the shared
 * helper below, and a test then changes the fields it is about. Several functions write into what
 * they are given, so tests that call one repeatedly either reset that state first or rely on what
 * the last call left in it.
 */
#include "session/session_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "game/rom.h"
#include "guest/profile.h"
#include "session/settings.h"

namespace {

// make_unique clears the record before the defaults are written, and the returned pointer owns it.
// The session functions are lent the raw pointer through get(), so the owner has to stay in scope
// during the calls.
std::unique_ptr<kestrin_settings> default_settings() {
  auto settings = std::make_unique<kestrin_settings>();
  kestrin_settings_defaults(settings.get());
  return settings;
}

TEST(SessionViewSize, FitsTheFarViewToTheScreenAndTakesTheTableOtherwise) {
  // The view here counts from 0: near, medium, far. The options' own view field counts from 1, as
  // the display options test below shows.
  struct Case {
    uint32_t screen_width, screen_height, margin, view_4_3, view, width, height;
  };
  // A fitted size is the screen divided by a whole number: 1280x960 by 3 is 426 and 320 with the
  // fraction dropped. For 1240x1080 the same division gives 413 by 360, and the width expected is
  // the even 412.
  const Case cases[] = {
      {1920, 1080, 0, 0, 2, 480, 270},  // the fixed far view fills four fifths or more
      {1280, 960, 0, 0, 2, 426, 320},   // three times 426x320
      {1240, 1080, 0, 0, 2, 412, 360},  // three times 412x360
      {1280, 960, 0, 0, 0, 213, 160},   // near and medium take the 4:3 column on a 4:3 screen
      {1280, 960, 0, 0, 1, 320, 240},  {1920, 1080, 0, 1, 1, 384, 216},  // the screen's shape wins over the flag
      {0, 0, 0, 1, 2, 480, 360},                                         // no screen: the flag's column
      {0, 0, 0, 0, 0, 256, 144},       {0, 0, 0, 0, 7, 256, 144},        // above far counts as near
      {2560, 1600, 0, 0, 2, 480, 270},                                   // 16:10 is in the 16:9 column
      {800, 600, 0, 0, 2, 480, 360},  // a candidate under 400 wide keeps the table's far view
  };
  for (const Case &c : cases) {
    kestrin_session_options options;
    kestrin_session_defaults(&options);
    options.screen_width = c.screen_width;
    options.screen_height = c.screen_height;
    options.margin_height = c.margin;
    options.view_4_3 = c.view_4_3;
    // Zeroes match no expected size, so a call that leaves its outputs alone fails the checks.
    uint32_t width = 0, height = 0;
    kestrin_session_view_size(&options, c.view, &width, &height);
    EXPECT_EQ(width, c.width) << c.screen_width << "x" << c.screen_height << " view " << c.view;
    EXPECT_EQ(height, c.height) << c.screen_width << "x" << c.screen_height << " view " << c.view;
  }
}

TEST(SessionViewSize, TheMarginBandShortensTheScreenTheFarViewFits) {
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  options.screen_width = 1920;
  options.screen_height = 1200;
  uint32_t width = 0, height = 0;
  kestrin_session_view_size(&options, 2, &width, &height);
  EXPECT_EQ(width, 480u);       // 1920x1200: k 4 fills 5 x 480 x 270 x 16 >= 4 x 1920 x 1200
  options.margin_height = 240;  // 1920x960 kept: the same fixed view
  kestrin_session_view_size(&options, 2, &width, &height);
  EXPECT_EQ(width, 480u);
  EXPECT_EQ(height, 270u);
}

// An explicit save path is taken as written, even with mods. Otherwise the patch's name comes
// before the ROM's, its extension is cut, and ".mods" goes in ahead of ".sav" when the mod count
// is not 0: "fan.bps" with 2 mods gives "fan.mods.sav". A dot in a folder's name is no extension,
// and a backslash separates folders as a slash does.
TEST(SessionSavePaths, ExtensionCutAfterTheLastSeparatorAndModsOnDerivedPathsOnly) {
  struct Case {
    const char *rom, *patch, *save;
    uint32_t mods;
    const char *expected;
  };
  const Case cases[] = {
      {"game.gbc", nullptr, nullptr, 0, "game.sav"},
      {"dir.v2/game", nullptr, nullptr, 0, "dir.v2/game.sav"},
      {"dir.v2\\game", nullptr, nullptr, 0, "dir.v2\\game.sav"},
      {"a/b.c/d.e.gbc", nullptr, nullptr, 0, "a/b.c/d.e.sav"},
      {"game.gbc", "fan.bps", nullptr, 0, "fan.sav"},
      {"game.gbc", nullptr, nullptr, 1, "game.mods.sav"},
      {"game.gbc", "fan.bps", nullptr, 2, "fan.mods.sav"},
      {"game.gbc", nullptr, "my.save", 1, "my.save"},
      {"game.gbc", nullptr, "x", 0, "x"},
  };
  for (const Case &c : cases) {
    kestrin_session_options options;
    kestrin_session_defaults(&options);
    options.rom = c.rom;
    options.patch = c.patch;
    options.save = c.save;
    // Just the count is set; the list of mods stays at its defaults, so the expected names rest on
    // the count alone.
    options.mod_count = c.mods;
    char out[64];
    ASSERT_EQ(kestrin_session_save_path(&options, out, sizeof out), 1) << c.rom;
    EXPECT_STREQ(out, c.expected);
  }
  char small[8];
  EXPECT_EQ(kestrin_session_default_save_path("game.gbc", small, 8), 0);  // "game.sav" needs 9 bytes
  // A refused path leaves an empty string, not a shortened name that could be mistaken for another
  // save. The buffer starts uninitialised, so the call itself has to write the terminator.
  EXPECT_STREQ(small, "");
  char fits[9];
  EXPECT_EQ(kestrin_session_default_save_path("game.gbc", fits, sizeof fits), 1);
  EXPECT_STREQ(fits, "game.sav");
}

TEST(SessionSettingsChanged, EveryFieldUnfollowedSetsTheAlwaysFollowedBitsAndTakesTheValues) {
  auto settings = default_settings();
  kestrin_session_settings_previous previous;
  // In a previous record, -1 marks a field that is not followed. Bytes of 0xFF make every signed
  // field -1 at once.
  std::memset(&previous, 0xFF, sizeof previous);  // every field -1
  EXPECT_EQ(kestrin_session_settings_changed(settings.get(), 0, 0, &previous), 1u | 2u | 8u | 256u);
  EXPECT_EQ(previous.colour_correction, static_cast<int32_t>(settings->colour_correction));
  EXPECT_EQ(previous.vsync, 0);  // "auto"
  // An unfollowed field stays at -1 and raises no bit, whereas the four bits above are raised even
  // from -1.
  EXPECT_EQ(previous.hud, -1);
  // The first call stored the current values in previous, so the same question asked again finds
  // no change.
  EXPECT_EQ(kestrin_session_settings_changed(settings.get(), 0, 0, &previous), 0u);

  // Any value but -1 makes a field followed. These start at 0 so that the settings assigned below
  // differ from them.
  previous.hud = previous.swim_hold = previous.text_size = previous.text_speed = 0;
  previous.large_menus = previous.unvisited_hidden = 0;
  // The game number picks the entry of item_hotkeys to compare: with 1 it is item_hotkeys[1],
  // which goes from mode 0 to 2. A change to the other entry would not serve here.
  previous.hotkeys_game = 1;
  previous.hotkeys_mode = 0;
  settings->hud = 2;
  settings->swim_hold = 1;
  settings->item_hotkeys[1] = 2;
  settings->text_speed = 1;
  settings->large_menus = 1;
  settings->unvisited_hidden = 1;
  std::strcpy(settings->vsync, "off");
  // Nine values differ, and nine bits are expected. Colour correction was stored by the first call
  // and has not moved, so it adds none. The choices 4 and 3 count from 1, which leaves 0 to mean
  // that none was made.
  EXPECT_EQ(kestrin_session_settings_changed(settings.get(), 4, 3, &previous),
            4u | 8u | 16u | 32u | 64u | 128u | 256u | 512u | 1024u);
  EXPECT_EQ(previous.margin, 3);     // the choice 4 less one
  EXPECT_EQ(previous.text_size, 2);  // the choice 3 less one
  EXPECT_EQ(previous.vsync, 2);
}

// The first argument is the remembered choice and the second its scale. A choice of -1 comes back
// unchanged; otherwise the window is measured against the surface, and -2 means that its size
// matches no choice.
TEST(SessionWindowChoice, NowFromTheWindowAndTheSurface) {
  EXPECT_EQ(kestrin_session_window_now(-1, 4, 0, 640, 576, 160, 144), -1);
  // 480 / 160 and 432 / 144 are both 3, so the measured scale replaces the remembered 0.
  EXPECT_EQ(kestrin_session_window_now(0, 4, 0, 480, 432, 160, 144), 3);
  // With the third argument set the answer is 0, although the window measures exactly 3 times the
  // surface.
  EXPECT_EQ(kestrin_session_window_now(4, 4, 1, 480, 432, 160, 144), 0);
  EXPECT_EQ(kestrin_session_window_now(4, 4, 0, 640, 576, 160, 144), 4);
  EXPECT_EQ(kestrin_session_window_now(4, 5, 0, 800, 720, 160, 144), 4);  // the remembered choice at its scale
  EXPECT_EQ(kestrin_session_window_now(0, 5, 0, 800, 720, 160, 144), -2);
  // 432 is 3 times 144, but 500 is no whole multiple of 160: both sides have to agree.
  EXPECT_EQ(kestrin_session_window_now(2, 2, 0, 500, 432, 160, 144), -2);
  EXPECT_EQ(kestrin_session_window_now(4, 4, 0, 1920, 1080, 480, 270), 4);
}

// Bit i of the result refuses scales[i], so the three scales give a mask from 0 to 7. At 256x144
// the first two are refused: 1 + 2 = 3.
TEST(SessionWindowChoice, WindowsRefusedWhereThePauseMenuWouldBeNarrow) {
  const uint32_t scales[3] = {2, 3, 4};
  // 16:9 design under 960 pixels wide is narrow: 160x144 at 2 and 3 (320, 480), and at 4 (640).
  EXPECT_EQ(kestrin_session_windows_refused(scales, 160, 144, 1), 7u);
  // 480x270 at 2 is 960 wide: not narrow.
  EXPECT_EQ(kestrin_session_windows_refused(scales, 480, 270, 1), 0u);
  EXPECT_EQ(kestrin_session_windows_refused(scales, 256, 144, 1), 3u);  // 512 and 768 wide are narrow, 1024 not
}

TEST(SessionTextLayout, NeededOnlyForAnAllowedAskedLayoutInTheEnhancedView) {
  // The starting values differ from the expected ones, lines at 9 and classic at -1, so the checks
  // after the first granted call prove that it wrote them.
  uint32_t pixels = 0, lines = 9;
  int classic = -1;
  EXPECT_EQ(kestrin_session_text_layout(1, 1, 0, 1, 1, &pixels, &lines, &classic), 0);
  EXPECT_EQ(kestrin_session_text_layout(0, 0, 1, 1, 1, &pixels, &lines, &classic), 0);
  EXPECT_EQ(kestrin_session_text_layout(1, 0, 1, 1, 1, &pixels, &lines, &classic), 1);
  EXPECT_EQ(pixels, 128u);
  EXPECT_EQ(lines, 0u);
  EXPECT_EQ(classic, 0);
  EXPECT_EQ(kestrin_session_text_layout(0, 1, 1, 1, 1, &pixels, &lines, &classic), 1);
  EXPECT_EQ(pixels, 192u);
  EXPECT_EQ(classic, 1);
}

// The function rewrites the options in place and returns whether the enhanced display is in force.
// When it is not allowed, options already asked for are cleared and the size is the 160x144
// screen, while the compact text setting still applies.
TEST(SessionDisplayOptions, FaithfulWhenNotAllowedAndTransitionsTurnOnEveryVariant) {
  auto settings = default_settings();
  settings->profile = 1;
  settings->compact_text = 1;
  settings->aspect = 1;  // 16:9, no display asked
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  options.zoom_out = 1;
  options.continuous_line = 1;
  uint32_t width = 0, height = 0;
  EXPECT_EQ(kestrin_session_display_options(&options, settings.get(), 0, nullptr, &width, &height), 0);
  EXPECT_EQ(options.text, 1u);
  EXPECT_EQ(options.text_box, 1u);
  EXPECT_EQ(options.zoom_out + options.continuous_line + options.enhanced, 0u);
  EXPECT_EQ(width, 160u);
  EXPECT_EQ(height, 144u);

  // The refused call cleared and filled fields of this record, so the next part needs fresh
  // defaults.
  kestrin_session_defaults(&options);
  settings->transitions = 1;
  settings->view = 1;
  EXPECT_EQ(kestrin_session_display_options(&options, settings.get(), 1, nullptr, &width, &height), 1);
  // With each of the five fields a 0 or 1 flag, a sum of 5 means that the one transitions setting
  // turned them all on.
  EXPECT_EQ(options.continuous + options.continuous_swim + options.continuous_diagonal + options.continuous_steps +
                options.continuous_line,
            5u);
  EXPECT_EQ(options.text, 2u);
  EXPECT_EQ(options.text_box, 1u);
  EXPECT_EQ(options.view, 2u);  // the settings' medium view; no view option given
  EXPECT_EQ(options.view_4_3, 0u);
  EXPECT_EQ(width, 384u);
  EXPECT_EQ(height, 216u);

  kestrin_session_defaults(&options);
  options.aspect = 3;
  options.zoom_out = 1;
  // An option's view 3 is the far view and outranks the settings' medium one. Aspect 3 selects the
  // 4:3 column, hence 480x360; the medium view there would be 320x240.
  options.view = 3;
  EXPECT_EQ(kestrin_session_display_options(&options, settings.get(), 1, nullptr, &width, &height), 1);
  EXPECT_EQ(options.view_4_3, 1u);
  EXPECT_EQ(width, 480u);
  EXPECT_EQ(height, 360u);
}

// A margin choice of 0 defers to the settings, and a higher one counts from 1, so 4 gives 3.
// Values past the range end as 0, no margin. For vsync, "on" and "off" hold at the tested rates,
// while "auto" depends on the display's rate: on at 60, off at 75.
TEST(SessionOptions, MarginAndVsyncInForce) {
  auto settings = default_settings();
  settings->screen_margin = 2;
  EXPECT_EQ(kestrin_session_screen_margin(0, settings.get()), 2);
  EXPECT_EQ(kestrin_session_screen_margin(1, settings.get()), 0);
  EXPECT_EQ(kestrin_session_screen_margin(4, settings.get()), 3);
  settings->screen_margin = 9;
  EXPECT_EQ(kestrin_session_screen_margin(5, settings.get()), 0);
  EXPECT_EQ(kestrin_session_vsync_on("on", 30.0f), 1);
  EXPECT_EQ(kestrin_session_vsync_on("auto", 60.0f), 1);
  EXPECT_EQ(kestrin_session_vsync_on("auto", 75.0f), 0);
  EXPECT_EQ(kestrin_session_vsync_on("off", 60.0f), 0);
}

TEST(SessionHomeMods, ActiveModsThatAreFoldersBesideTheSettings) {
  const auto folder = std::filesystem::temp_directory_path() / "kestrin_home_mods";
  // Folders left by an interrupted run would change which mods are found.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "mods" / "alpha");
  std::filesystem::create_directories(folder / "mods" / "gamma");
  auto settings = default_settings();
  std::snprintf(settings->path, sizeof settings->path, "%s/settings.txt", folder.c_str());
  // beta has no folder, so it is dropped with a log line and gamma moves up to index 1 without
  // leaving a gap.
  std::snprintf(settings->mods[1], sizeof settings->mods[1], "alpha,beta,gamma");
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  char paths[8][4096];
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_session_home_mods(&options, settings.get(), 1, paths), 2u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("kestrin: mod beta is no longer in "), std::string::npos);
  EXPECT_EQ(std::string(options.mods[0]), (folder / "mods" / "alpha").string());
  EXPECT_EQ(std::string(options.mods[1]), (folder / "mods" / "gamma").string());
  // Mods are listed by game: the names were put in mods[1], so asking for 0 finds none.
  EXPECT_EQ(kestrin_session_home_mods(&options, settings.get(), 0, paths), 0u);
  settings->path[0] = '\0';
  EXPECT_EQ(kestrin_session_home_mods(&options, settings.get(), 1, paths), 0u);
  std::filesystem::remove_all(folder);
}

// A mod whose joined path would not fit is not cut to another folder: it is left out with its line.
TEST(SessionHomeMods, AModWhosePathIsTooLongPlaysWithoutIt) {
  auto settings = default_settings();
  // The folder has 4071 characters, "/mods" adds 5, and a slash with the 22-character name adds
  // 23. That makes 4099, too many for a 4096-byte entry of paths.
  const std::string deep = "/" + std::string(4070, 'd');  // its "mods" folder fits, a mod's folder in it does not
  std::snprintf(settings->path, sizeof settings->path, "%s/settings.txt", deep.c_str());
  std::snprintf(settings->mods[0], sizeof settings->mods[0], "a_mod_with_a_long_name");
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  char paths[8][4096];
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_session_home_mods(&options, settings.get(), 0, paths), 0u);
  // No such folder is created, yet the line expected is about the length and not that the mod "is
  // no longer in" its folder.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: mod a_mod_with_a_long_name: its path is too long: it plays without it\n");
  EXPECT_EQ(options.mod_count, 0u);
}

// The pack beside the settings file: the game's own for the two games as released, the fan game's by its
// profile's id; none without a window, a settings folder or a profile.
TEST(SessionLanguagePack, BesideTheSettingsByTheGame) {
  auto settings = default_settings();
  std::snprintf(settings->path, sizeof settings->path, "/s/settings.txt");
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  kestrin_compat released{}, moonrise{}, temple{}, kinomi{}, other{};
  released.id = "ages-original";
  moonrise.id = "moonrise-1.0.6";
  temple.id = "temple-1.073";
  kinomi.id = "kinomi-1.1.2";
  // This id begins with "temple" but is a different name up to its hyphen, so comparing just the
  // first letters would wrongly give it the temple pack.
  other.id = "templex-1";
  // The ages and seasons cases share one profile, so the ROM's identity is what tells their packs
  // apart.
  const kestrin_rom_identity ages{1, 1, 1, {}, {}, 0}, seasons{2, 2, 1, {}, {}, 0}, fan{1, 3, 1, {}, {}, 0};
  struct Case {
    const kestrin_compat *profile;
    const kestrin_rom_identity *identity;
    const char *pack;
  };
  const Case cases[] = {
      {&released, &ages, "/s/language-ages.pack"},
      {&released, &seasons, "/s/language-seasons.pack"},
      {&moonrise, &fan, "/s/language-moonrise.pack"},
      {&temple, &fan, "/s/language-temple.pack"},
      {&kinomi, &fan, "/s/language-kinomi.pack"},
      {&other, &fan, ""},
      {nullptr, &ages, ""},
  };
  for (const Case &c : cases) {
    // The junk shows that a case without a pack empties the buffer instead of leaving it
    // untouched.
    char out[64] = "junk";
    kestrin_session_language_pack(&options, settings.get(), c.profile, c.identity, out, sizeof out);
    EXPECT_STREQ(out, c.pack) << (c.profile ? c.profile->id : "no profile");
  }
  char out[64] = "junk";
  options.no_window = 1;
  kestrin_session_language_pack(&options, settings.get(), &released, &ages, out, sizeof out);
  EXPECT_STREQ(out, "");
  // The window is allowed again so that the next empty result can come from the missing settings
  // path alone.
  options.no_window = 0;
  settings->path[0] = '\0';
  std::snprintf(out, sizeof out, "junk");
  kestrin_session_language_pack(&options, settings.get(), &released, &ages, out, sizeof out);
  EXPECT_STREQ(out, "");
}

}  // namespace
