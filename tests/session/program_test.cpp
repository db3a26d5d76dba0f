// The program itself, started as a user starts it: a header-road game run windowless to its frame limit with
// its screenshot, battery save and report; the refusals that end a run with status 1; the settings folder of
// KESTRIN_SETTINGS_DIR on a first opening; 120 frames in a window of a private Xvfb server, read back.
#include "session_fixture.h"
#include "session_mods.h"

#include "core/core.h"
#include "pages/home.h"
#include "launcher/home_nav.h"
#include "session/route.h"
#include "support/child_process.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <regex>
#include <thread>

namespace kestrin::test {
namespace {

const std::string program_path = KESTRIN_PROGRAM;

// SDL's drivers for a child that opens a window: silent audio and the software renderer, whose picture is
// exact. In the sanitizer build such a child checks no leaks: SDL unloads the system's graphics libraries at
// SDL_Quit, and what they still hold would be reported from unknown modules, which no suppression can name
// (the session's own window test checks the session's leaks with those libraries kept loaded).
#if defined(__SANITIZE_ADDRESS__)
const std::vector<std::string> window_drivers = {"SDL_AUDIO_DRIVER=dummy", "SDL_RENDER_DRIVER=software",
                                                 "ASAN_OPTIONS=detect_leaks=0"};
#else
const std::vector<std::string> window_drivers = {"SDL_AUDIO_DRIVER=dummy", "SDL_RENDER_DRIVER=software"};
#endif

std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines_of(const std::string &text, const std::string &start) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) found.push_back(line);
  }
  return found;
}

// The lines in which a run refused an output for naming one of the game's files, that file.
size_t own_file_lines(const program_result &result, const std::string &option, const std::string &file) {
  return lines_of(result.output, "kestrin: " + option + " names a file of this game or of its settings (" + file + ")")
      .size();
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    ASSERT_FALSE(logs.path.empty());
    image = session_plain_rom();
    ASSERT_FALSE(image.empty());
    rom = dir.file("fixture.gbc");
    ASSERT_TRUE(write_bytes(rom, image));
    // A settings folder that exists: a run that may not write settings leaves it empty.
    settings = dir.file("settings");
    std::filesystem::create_directory(settings);
  }
  // The program with the ROM and these arguments; its settings folder is the scratch one.
  program_result run(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    args.insert(args.begin(), {program_path, "--rom", rom});
    environment.push_back("KESTRIN_SETTINGS_DIR=" + settings);
    return run_program(args, environment, logs.file("output-" + std::to_string(++runs)));
  }
  ScratchDir dir, logs;
  std::vector<uint8_t> image;
  std::string rom, settings;
  int runs = 0;
};

TEST_F(ProgramTest, AWindowlessRunPlaysTheGameToItsLimitWithPictureSaveAndReport) {
  const program_result result =
      run({"--core", "mgba", "--no-window", "--frames", "600", "--screenshot", dir.file("out.ppm")});
  ASSERT_EQ(result.status, 0) << result.output;

  const CoreEnd end = run_core(image, 600);
  ASSERT_EQ(end.sram.size(), 8192u);
  EXPECT_EQ(read_bytes(dir.file("out.ppm")), ppm_of(end.pixels));
  EXPECT_EQ(read_bytes(dir.file("fixture.sav")), end.sram);
  // The report alone, in its order: no first opening, timing, audio or presentation lines; the settings file
  // whose names the run reads is named as it is.
  EXPECT_TRUE(std::regex_match(result.output,
                               std::regex(header_road_report(image, dir.path, 600, settings + "/settings\\.txt"))))
      << result.output;
  // No settings read or written, though a settings folder is named.
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"fixture.gbc", "fixture.sav", "out.ppm", "settings"}));
  EXPECT_TRUE(names_in(settings).empty());
}

TEST_F(ProgramTest, RefusalsEndTheRunWithStatusOneAndTheirSentence) {
  // The header road is no released game: a mod's house cannot compose into it, a mod without one cannot reach
  // its hooks.
  const std::string shop = write_mod(dir.file("mods"), "shop", mods_keeper_main());
  const std::string plain =
      write_mod(dir.file("mods"), "plain", "mod.npc('old', { existing = { ages = '2/48' } }, function(talk) end)\n");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string sentence;  // "%s" is the scratch folder
    bool wrong_save = false;
  };
  const std::vector<Case> cases = {
      {"a save of the wrong size", {},
       "%s/fixture.sav is not a raw SRAM image of the right size: 100 bytes, where a save has 8192 bytes; move it away to start without it", true},
      {"swim hold on a game without it", {"--swim-hold"}, "this image does not support --swim-hold"},
      {"a language on a game without one",
       {"--language", "fr"},
       "--language fr plays on the US ROM of Ages or Seasons, or a fan game made on it, which this ROM is not"},
      {"a mod's house on a game that is none",
       {"--mods", shop},
       "mods " + mod_identity(shop) +
           " add a house, which needs the US ROM of the game as the port recognises it; this ROM is not one"},
      {"a mod on a game that is none", {"--mods", plain}, "cannot arm the hooks for this game"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> save(100, 0x3C);
    if (c.wrong_save) {
      ASSERT_TRUE(write_bytes(dir.file("fixture.sav"), save));
    }
    std::vector<std::string> args = {"--core", "mgba",         "--no-window",      "--frames",
                                     "60",     "--screenshot", dir.file("out.ppm")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_result result = run(args);
    EXPECT_EQ(result.status, 1) << result.output;
    std::string sentence = c.sentence;
    if (const size_t at = sentence.find("%s"); at != std::string::npos) sentence.replace(at, 2, dir.path);
    EXPECT_EQ(lines_of(result.output, "kestrin: " + sentence).size(), 1u) << result.output;
    EXPECT_TRUE(lines_of(result.output, "kestrin: version").empty()) << result.output;
    // The game never ran: no picture, and a save that was there is left as it was.
    EXPECT_FALSE(file_exists(dir.file("out.ppm")));
    if (c.wrong_save) {
      EXPECT_EQ(read_bytes(dir.file("fixture.sav")), save);
      std::filesystem::remove(dir.file("fixture.sav"));
    } else {
      EXPECT_FALSE(file_exists(dir.file("fixture.sav")));
    }
  }
}

// A window run where no display opens (--no-window forgotten on a server) is refused before it says or writes
// anything else: one line with SDL's reason and the way out, status 1, the picture it names left as it was and no
// route, save or settings written. The launcher says the same kind of line.
TEST_F(ProgramTest, AWindowRunWithoutADisplayIsRefusedBeforeItWritesAnything) {
  struct no_display {
    const char *name;
    std::string display;  // "DISPLAY" removes the variable
    bool launcher;
  };
  const no_display rows[] = {
      {"DISPLAY unset", "DISPLAY", false},
      {"DISPLAY naming no server", "DISPLAY=:4093", false},
      {"the launcher, DISPLAY unset", "DISPLAY", true},
  };
  const std::string picture = dir.file("keep.ppm"), route = dir.file("walk.route");
  const std::string kept = "P3\n1 1\n255\n1 2 3\n";
  ASSERT_TRUE(write_bytes(picture, {kept.begin(), kept.end()}));
  for (const no_display &r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<std::string> environment = {r.display, "WAYLAND_DISPLAY", "SDL_VIDEO_DRIVER",
                                                  "KESTRIN_SETTINGS_DIR=" + settings};
    std::vector<std::string> args = {program_path};
    if (!r.launcher) args.insert(args.end(), {"--rom", rom, "--record", route, "--screenshot", picture});
    const program_result result = run_program(args, environment, logs.file("output-" + std::to_string(++runs)));
    EXPECT_EQ(result.status, 1) << result.output;
    const std::vector<std::string> refusals = lines_of(result.output, "kestrin: no display can be opened (");
    ASSERT_EQ(refusals.size(), 1u) << result.output;
    EXPECT_NE(refusals[0].find(r.launcher ? "xvfb-run -a" : "--no-window"), std::string::npos) << refusals[0];
    if (r.launcher) continue;
    EXPECT_EQ(lines_of(result.output, "kestrin: "), refusals) << result.output;
    EXPECT_EQ(read_bytes(picture), std::vector<uint8_t>(kept.begin(), kept.end()));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"fixture.gbc", "keep.ppm", "settings"}));
    EXPECT_TRUE(names_in(settings).empty());
  }
}

TEST_F(ProgramTest, TheAccurateCoreIsRefusedWithoutSameBoyAndPlaysWithIt) {
  const program_result result = run({"--core", "sameboy", "--no-window", "--frames", "60"});
  if (kestrin_core_kind_available(kestrin_core_kind_sameboy)) {
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(lines_of(result.output, std::string("kestrin: core ") + kestrin_core_version_sameboy).size(), 1u)
        << result.output;
    return;
  }
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(lines_of(result.output, "kestrin: the Accurate core (SameBoy) is not part of this build").size(), 1u)
      << result.output;
  EXPECT_TRUE(lines_of(result.output, "kestrin: core ").empty()) << result.output;
  EXPECT_FALSE(file_exists(dir.file("fixture.sav")));
}

// With a window the settings folder is used: a first opening picks the quality with its line and stores
// settings.txt there before the game; the next run finds it.
TEST_F(ProgramTest, AFirstOpeningWritesItsLineAndTheSettingsIntoTheirFolder) {
  std::vector<std::string> environment = window_drivers;
  environment.push_back("SDL_VIDEO_DRIVER=offscreen");
  const std::regex first(
      "kestrin: a first opening: the max quality, for [1-9][0-9]* processor threads and "
      "[1-9][0-9]* MB");
  const program_result opening = run({"--core", "mgba", "--frames", "10"}, environment);
  ASSERT_EQ(opening.status, 0) << opening.output;
  const std::vector<std::string> lines = lines_of(opening.output, "kestrin: a first opening");
  ASSERT_EQ(lines.size(), 1u) << opening.output;
  EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
  EXPECT_EQ(names_in(settings), std::vector<std::string>{"settings.txt"});
  const std::vector<uint8_t> stored = read_bytes(settings + "/settings.txt");
  EXPECT_FALSE(stored.empty());
  EXPECT_NE(opening.output.find("settings in " + settings + "/settings.txt"), std::string::npos) << opening.output;

  const program_result again = run({"--core", "mgba", "--frames", "10"}, environment);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(lines_of(again.output, "kestrin: a first opening").empty()) << again.output;
}

// A menu pad that opens nothing, or that the game's buttons already have, is corrected when the settings are
// read, before anything else is said; the settings stored before the game then hold the corrected value.
TEST_F(ProgramTest, TheMenuPadIsCorrectedWhenTheSettingsAreRead) {
  std::vector<std::string> environment = window_drivers;
  environment.push_back("SDL_VIDEO_DRIVER=offscreen");
  const std::string taken =
      " is Guide, or a button the game, the d-pad or an item hotkey slot has, and stays so: Guide alone opens the "
      "menu\n";
  struct pad_case {
    const char *value, *stored;
    std::string line;
  };
  const pad_case cases[] = {
      {"guide", "menu_pad=\n", "kestrin: menu_pad=guide" + taken},
      {"mystery", "menu_pad=leftstick\n",
       "kestrin: unknown controller button 'mystery' for the menu; using leftstick\n"},
  };
  for (const pad_case &c : cases) {
    const std::string text = std::string("menu_pad=") + c.value + "\n";
    ASSERT_TRUE(write_bytes(settings + "/settings.txt", std::vector<uint8_t>(text.begin(), text.end())));
    const program_result result = run({"--core", "mgba", "--frames", "10", "--mute"}, environment);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(result.output.starts_with(c.line)) << result.output;
    EXPECT_EQ(lines_of(result.output, "kestrin: menu_pad=").size() + lines_of(result.output, "kestrin: unknown").size(),
              1u)
        << result.output;
    const std::vector<uint8_t> stored = read_bytes(settings + "/settings.txt");
    EXPECT_NE(std::string(stored.begin(), stored.end()).find(std::string("\n") + c.stored), std::string::npos);
  }
}

// A machine without a sound device: a game, muted or not, opens its window and plays to its frame limit; unmuted,
// it says once that it plays without sound. Where no audio played, the end gives no audio figures.
TEST_F(ProgramTest, AGamePlaysWithoutASoundDevice) {
  std::vector<std::string> environment = window_drivers;
  std::replace(environment.begin(), environment.end(), std::string("SDL_AUDIO_DRIVER=dummy"),
               std::string("SDL_AUDIO_DRIVER=no-such-driver"));
  environment.push_back("SDL_VIDEO_DRIVER=offscreen");
  for (const bool mute : {true, false}) {
    SCOPED_TRACE(mute ? "--mute" : "heard");
    std::vector<std::string> arguments = {"--core", "mgba", "--frames", "10"};
    if (mute) arguments.push_back("--mute");
    const program_result result = run(arguments, environment);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(lines_of(result.output, "kestrin: 10 frames").size(), 1u) << result.output;
    const std::vector<std::string> lines = lines_of(result.output, "kestrin: no sound device could be opened (");
    ASSERT_EQ(lines.size(), mute ? 0u : 1u) << result.output;
    if (!mute) {
      EXPECT_TRUE(lines[0].ends_with("): the game plays without sound")) << lines[0];
    }
    const std::vector<std::string> audio = lines_of(result.output, "kestrin: audio");
    EXPECT_EQ(audio,
              mute ? std::vector<std::string>{"kestrin: audio: none played (--mute)"} : std::vector<std::string>{})
        << result.output;
  }
}

// A settings folder that does not exist is made, with the settings in it; one that cannot be made (a file is
// in its way): the game still plays, and the player is told the settings were not kept, since every later run
// would be a first opening again.
TEST_F(ProgramTest, AMissingSettingsFolderIsMadeAndOneThatCannotBeIsReported) {
  std::vector<std::string> environment = window_drivers;
  environment.push_back("SDL_VIDEO_DRIVER=offscreen");
  std::filesystem::remove_all(settings);
  const std::string nested = settings + "/deeper";
  std::vector<std::string> made = environment;
  made.push_back("KESTRIN_SETTINGS_DIR=" + nested);
  const program_result result = run_program({program_path, "--rom", rom, "--core", "mgba", "--frames", "10"}, made,
                                            logs.file("output-" + std::to_string(++runs)));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(lines_of(result.output, "kestrin: the settings are not kept: ").empty()) << result.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(nested + "/settings.txt")) << result.output;

  std::filesystem::remove_all(settings);
  ASSERT_TRUE(write_bytes(settings, {'x'}));  // a file where the folder would be
  const program_result blocked = run({"--core", "mgba", "--frames", "10"}, environment);
  ASSERT_EQ(blocked.status, 0) << blocked.output;
  EXPECT_EQ(lines_of(blocked.output, "kestrin: the settings are not kept: " + settings +
                                         "/settings.txt could not be written: " + std::strerror(ENOTDIR))
                .size(),
            1u)
      << blocked.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(settings));
  std::filesystem::remove(settings);
}

// A windowless run takes no setting from settings.txt, yet knows where it is, through KESTRIN_SETTINGS_DIR or in
// SDL's preference folder (found without making it): an output onto the file, onto a file kept beside it or onto
// a ROM or a save it names is refused before play, and each stays as it was.
TEST_F(ProgramTest, AWindowlessRunNeverWritesOverTheSettingsNorWhatTheyName) {
  const std::string other = dir.file("other.gbc"), other_save = dir.file("other.sav");
  const std::vector<uint8_t> save_bytes(8192, 0x5A);
  ASSERT_TRUE(write_bytes(other, image));
  ASSERT_TRUE(write_bytes(other_save, save_bytes));
  const std::string home = dir.file("home");
  struct place {
    const char *name;
    std::string folder;
    std::vector<std::string> environment;
  };
  const place places[] = {
      {"KESTRIN_SETTINGS_DIR", settings, {"KESTRIN_SETTINGS_DIR=" + settings}},
      {"SDL's preference folder",
       home + "/.local/share/the-kestrin-project",
       {"KESTRIN_SETTINGS_DIR", "XDG_DATA_HOME", "HOME=" + home}},
  };
  for (const place &p : places) {
    SCOPED_TRACE(p.name);
    std::filesystem::create_directories(p.folder);
    const std::string file = p.folder + "/settings.txt", pack = p.folder + "/language-ages.pack";
    const std::string text = "rom_seasons=" + other + "\nlanguage_ages=fr\n";
    ASSERT_TRUE(write_bytes(file, {text.begin(), text.end()}));
    for (const char *option : {"--screenshot", "--record"}) {
      for (const std::string &target : {file, other, other_save, pack}) {
        SCOPED_TRACE(std::string(option) + " " + target);
        const program_result result =
            run_program({program_path, "--rom", rom, "--core", "mgba", "--no-window", "--frames", "30", option, target},
                        p.environment, logs.file("output-" + std::to_string(++runs)));
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_EQ(own_file_lines(result, option, target), 1u) << result.output;
        EXPECT_EQ(read_bytes(file), std::vector<uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(read_bytes(other), image);
        EXPECT_EQ(read_bytes(other_save), save_bytes);
        EXPECT_FALSE(file_exists(pack));
        EXPECT_FALSE(file_exists(dir.file("fixture.sav")));
      }
    }
    // A run that plays names the settings file it read, and counts its one frame as one.
    const program_result played =
        run_program({program_path, "--rom", rom, "--core", "mgba", "--no-window", "--frames", "1"}, p.environment,
                    logs.file("output-" + std::to_string(++runs)));
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find("; settings in " + file + "; no window: no keys\n"), std::string::npos)
        << played.output;
    EXPECT_EQ(lines_of(played.output, "kestrin: 1 frame, 0 late, 0 resyncs, 0 saves written to ").size(), 1u)
        << played.output;
    std::filesystem::remove(dir.file("fixture.sav"));
  }
  // Where the preference folder is not there, nothing is made; a run with a window makes it and stores there, in
  // the folder the windowless run looked in.
  const std::string bare = dir.file("bare");
  std::filesystem::create_directory(bare);
  const std::vector<std::string> bare_home = {"KESTRIN_SETTINGS_DIR", "XDG_DATA_HOME", "HOME=" + bare};
  const program_result played =
      run_program({program_path, "--rom", rom, "--core", "mgba", "--no-window", "--frames", "30"}, bare_home,
                  logs.file("output-bare"));
  EXPECT_EQ(played.status, 0) << played.output;
  EXPECT_TRUE(names_in(bare).empty());
  std::vector<std::string> window = window_drivers;
  window.push_back("SDL_VIDEO_DRIVER=offscreen");
  window.insert(window.end(), bare_home.begin(), bare_home.end());
  const program_result shown =
      run_program({program_path, "--rom", rom, "--core", "mgba", "--frames", "10"}, window, logs.file("output-window"));
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_TRUE(file_exists(bare + "/.local/share/the-kestrin-project/settings.txt")) << shown.output;
}

// The European ROM a folder's search may pick is the game's own file: a language pack or a picture named as one
// is refused before play.
TEST_F(ProgramTest, TheEuropeanRomsOfAFolderAreNeverWrittenOver) {
  std::filesystem::create_directory(dir.file("eu"));
  const std::string european = dir.file("eu/eu.gbc");
  ASSERT_TRUE(write_bytes(european, image));
  for (const char *option : {"--language-pack", "--screenshot"}) {
    SCOPED_TRACE(option);
    const program_result result = run({"--core", "mgba", "--no-window", "--frames", "30", "--language", "fr",
                                       "--eu-rom", dir.file("eu"), option, european});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(own_file_lines(result, option, european), 1u) << result.output;
    EXPECT_EQ(read_bytes(european), image);
  }
}

// On a game's first run, an output naming its battery save, which is not there yet, however spelled (from the
// current folder with "./", with its folder's absolute path, through a link to that folder), is refused before
// the game starts: no save is stored.
TEST_F(ProgramTest, AnOutputNamingTheSaveNotThereYetIsRefusedBeforePlay) {
  const std::string save = dir.file("fixture.sav");
  std::filesystem::create_directory_symlink(dir.path, dir.file("folder-link"));
  const std::string spellings[] = {"./" + std::filesystem::relative(save).string(), save, dir.file("./fixture.sav"),
                                   dir.file("folder-link/fixture.sav")};
  for (const char *option : {"--screenshot", "--record"}) {
    for (const std::string &spelling : spellings) {
      SCOPED_TRACE(std::string(option) + " " + spelling);
      const program_result result = run({"--core", "mgba", "--no-window", "--frames", "30", option, spelling});
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_EQ(lines_of(result.output, "kestrin: " + std::string(option) +
                                            " names a file of this game or of its settings (" + save + ")")
                    .size(),
                1u)
          << result.output;
      EXPECT_FALSE(std::filesystem::exists(save));
    }
  }
}

// --screenshot naming one of the game's files is refused before the game starts, and the file is kept; a
// screenshot that cannot be written ends the run with status 1.
TEST_F(ProgramTest, AScreenshotNeverReplacesTheGamesFilesAndItsFailureFailsTheRun) {
  const std::vector<uint8_t> save(8192, 0x3C);
  ASSERT_TRUE(write_bytes(dir.file("fixture.sav"), save));
  for (const std::string &own : {rom, dir.file("fixture.sav"), dir.file("./fixture.gbc")}) {
    SCOPED_TRACE(own);
    const program_result result = run({"--core", "mgba", "--no-window", "--frames", "30", "--screenshot", own});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(lines_of(result.output, "kestrin: --screenshot names a file of this game or of its settings").size(), 1u)
        << result.output;
    EXPECT_EQ(read_bytes(rom), image);
    EXPECT_EQ(read_bytes(dir.file("fixture.sav")), save);
  }
  const std::string nowhere = dir.file("no-such-folder/out.ppm");
  const program_result result = run({"--core", "mgba", "--no-window", "--frames", "30", "--screenshot", nowhere});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(lines_of(result.output, "kestrin: cannot write " + nowhere).size(), 1u) << result.output;
}

// The battery save is none of the game's other files: "--save" or "--patch" naming the ROM, however spelled, or a ROM
// named as its own save would be, is refused before play as the game's own file, and the ROM is kept; "--save"
// naming the save beside the ROM plays.
TEST_F(ProgramTest, TheSaveAndThePatchAreNeverTheRom) {
  const std::string own_save = dir.file("own.sav");
  ASSERT_TRUE(write_bytes(own_save, image));
  struct Case {
    std::vector<std::string> args;
    std::string option, own;  // the refusal's; "" plays
  };
  const std::vector<Case> cases = {
      {{"--rom", rom, "--save", rom}, "--save", rom},
      {{"--rom", rom, "--save", dir.file("./fixture.gbc")}, "--save", rom},
      {{"--rom", rom, "--patch", rom}, "--patch", rom},
      {{"--rom", own_save}, "--rom", own_save},
      {{"--rom", rom, "--save", dir.file("fixture.sav")}, "", ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {program_path, "--core", "mgba", "--no-window", "--frames", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.back());
    const program_result result = run_program(args, {"KESTRIN_SETTINGS_DIR=" + settings}, logs.file("output-" + std::to_string(++runs)));
    EXPECT_EQ(result.status, c.own.empty() ? 0 : 1) << result.output;
    if (!c.own.empty()) {
      EXPECT_EQ(own_file_lines(result, c.option, c.own), 1u) << result.output;
    }
    EXPECT_EQ(read_bytes(rom), image);
    EXPECT_EQ(read_bytes(own_save), image);
  }
}

// Errors that name their cause, from the real program: each line names the path or the argument, and why.
TEST_F(ProgramTest, ErrorLinesNameThePathOrTheArgumentAndTheReason) {
  std::filesystem::create_directory(dir.file("folder.gbc"));
  ASSERT_EQ(mkfifo(dir.file("fifo.gbc").c_str(), 0600), 0);
  std::filesystem::create_symlink("loop.gbc", dir.file("loop.gbc"));
  std::FILE *text = std::fopen(dir.file("notzip.zip").c_str(), "w");
  ASSERT_NE(text, nullptr);
  std::fputs("not an archive\n", text);
  std::fclose(text);
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const std::string missing = dir.file("missing.gbc"), route = dir.file("missing.route");
  const std::vector<Case> cases = {
      {"missing ROM", {"--rom", missing}, 1, "cannot open the ROM file " + missing + ": No such file or directory"},
      {"folder as ROM",
       {"--rom", dir.file("folder.gbc")},
       1,
       "cannot open the ROM file " + dir.file("folder.gbc") + ": it is a folder"},
      {"a FIFO as ROM, never waited on",
       {"--rom", dir.file("fifo.gbc")},
       1,
       "cannot open the ROM file " + dir.file("fifo.gbc") + ": it is not a plain file"},
      {"unreadable ROM",
       {"--rom", dir.file("loop.gbc")},
       1,
       "cannot open the ROM file " + dir.file("loop.gbc") + ": Too many levels of symbolic links"},
      {"bad number",
       {"--rom", rom, "--frames", "ten"},
       2,
       "--frames ten: a whole number from 0 (no limit) to 4294967295"},
      {"bad choice", {"--rom", rom, "--view", "wide"}, 2, "--view wide: near, medium or far"},
      {"an empty path", {"--rom", rom, "--save", ""}, 2, "--save '': a path, never empty"},
      {"a text named .zip",
       {"--rom", dir.file("notzip.zip")},
       1,
       "the ROM file " + dir.file("notzip.zip") + " is not a zip archive, though its name ends in .zip"},
      {"missing route",
       {"--rom", rom, "--play", route},
       1,
       "cannot open the route file " + route + ": No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {program_path, "--core", "mgba", "--no-window", "--frames", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_result result =
        run_program(args, {"KESTRIN_SETTINGS_DIR=" + settings}, logs.file("error-" + std::to_string(++runs)));
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_EQ(lines_of(result.output, "kestrin: " + c.line).size(), 1u) << result.output;
  }
}

// A signal that asks a recording to end ends it in order whatever follows: sent again every 10 ms until the program
// exits (Ctrl-C pressed twice, `kill` repeated, a logout's SIGTERM after the window's close), windowless and in a
// window; and a display lost under a game (its X server killed) or the game's window destroyed by another client
// (`xdotool windowclose`) ends it as far as it can without it, in play and at the launcher's pause menu, idle
// there, and under a window manager, in a window and after F11 from fullscreen. A display lost 0 to 40 ms after the
// signal (a logout, Ctrl-C of `xvfb-run`) is part of the signal's end. The route is put in place whole with nothing
// left beside it, the battery save holds the game's bytes after its last frame, as the report counts them, and the
// status is 0 (1 for the display lost in play and the destroyed window).
TEST_F(ProgramTest, ARecordingEndsInOrderWhateverArrivesWhileItEnds) {
  using namespace std::chrono_literals;
  constexpr int lose_display = 0, destroy_window = -1;
  constexpr int no_loss = -1, loss_first = -2;          // the display's loss beside a signal
  constexpr int no_manager = 0, openbox = 1, openbox_after_f11 = 2;
  constexpr const char *started_in_window = "kestrin: game controllers: ";
  // A launcher's game draws its pause menu's glyphs before its first frame (a second and more in a sanitized
  // build): its time of play is counted from then.
  constexpr const char *started_under_launcher = "kestrin: pause menu ready for ";
  struct Case {
    const char *name;
    bool window;
    bool paused;  // a game of the launcher, at its pause menu
    int number;   // the signal sent until the end; lose_display: the X server killed once; destroy_window
    int status;
    const char *started;  // the line that says the game runs
    int wait_ms;          // then the game runs for this long: a few thousand frames unpaced, a second in a window
    int lost_ms = no_loss;  // the X server killed this long after the signal, or before it (loss_first)
    int manager = no_manager;
  };
  const std::vector<Case> cases = {
      {"windowless, SIGTERM again and again", false, false, SIGTERM, 0, "no window: no keys", 300},
      {"windowless, SIGINT again and again", false, false, SIGINT, 0, "no window: no keys", 300},
      {"in a window, SIGTERM again and again", true, false, SIGTERM, 0, started_in_window, 1000},
      {"in a window, SIGINT again and again", true, false, SIGINT, 0, started_in_window, 1000},
      {"in a window, SIGHUP again and again", true, false, SIGHUP, 0, started_in_window, 1000},
      {"in a window, its display lost", true, false, lose_display, 1, started_in_window, 1000},
      {"in a window, destroyed by another program", true, false, destroy_window, 1, started_in_window, 1000},
      {"at the pause menu, its display lost", true, true, lose_display, 1, started_under_launcher, 1000},
      {"at the pause menu, its window destroyed", true, true, destroy_window, 1, started_under_launcher, 1000},
      {"in a window, SIGTERM, its display lost at once", true, false, SIGTERM, 0, started_in_window, 1000, 0},
      {"in a window, SIGTERM, its display lost 10 ms after", true, false, SIGTERM, 0, started_in_window, 1000, 10},
      {"in a window, SIGINT, its display lost 40 ms after", true, false, SIGINT, 0, started_in_window, 1000, 40},
      {"in a window, its display lost, then SIGTERM", true, false, SIGTERM, 1, started_in_window, 1000, loss_first},
      {"under openbox, destroyed by another program", true, false, destroy_window, 1, started_in_window, 1000,
       no_loss, openbox},
      {"under openbox, destroyed after F11 from fullscreen", true, false, destroy_window, 1, started_in_window, 1000,
       no_loss, openbox_after_f11},
  };
  const std::string server_program = find_program("Xvfb");
  const std::string settings_file = settings + "/settings.txt";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.window && server_program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (c.window && find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    if (c.manager != no_manager && find_program("openbox").empty()) GTEST_SKIP() << "openbox is not installed";
    std::unique_ptr<xvfb_server> server;
    std::unique_ptr<child_process> manager;  // ends before its server
    std::vector<std::string> arguments = {program_path, "--core", "mgba"};
    if (!c.paused) arguments.insert(arguments.end(), {"--rom", rom});
    if (c.manager == openbox_after_f11) arguments.emplace_back("--fullscreen");
    std::vector<std::string> environment = {"KESTRIN_SETTINGS_DIR=" + settings};
    if (c.window) {
      server = std::make_unique<xvfb_server>(server_program);
      ASSERT_TRUE(server->running()) << "Xvfb did not start";
      environment.insert(environment.end(), window_drivers.begin(), window_drivers.end());
      environment.insert(environment.end(), {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server->display()});
      if (c.manager != no_manager) {
        // Started and managing before the game's window is made: SDL may wait for good for the map of a window
        // made while a manager starts.
        const std::string ready = logs.file(std::string("managing-") + c.name);
        manager = std::make_unique<child_process>(
            std::vector<std::string>{find_program("openbox"), "--startup", "touch '" + ready + "'"},
            std::vector<std::string>{"DISPLAY=" + server->display()}, logs.file(std::string("manager-") + c.name));
        ASSERT_TRUE(manager->started());
        while (manager->running() && !std::filesystem::exists(ready)) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(manager->running()) << "openbox did not start";
      }
    } else {
      arguments.emplace_back("--no-window");
    }
    if (c.paused) {
      const std::string text = "update_check=off\nrom_ages=" + rom + "\n";
      ASSERT_TRUE(write_bytes(settings_file, std::vector<uint8_t>(text.begin(), text.end())));
    }
    const std::string route = dir.file("run.route"), output = logs.file(std::string("signalled-") + c.name);
    std::filesystem::remove(dir.file("fixture.sav"));
    arguments.insert(arguments.end(), {"--record", route});
    child_process child(arguments, environment, output);
    ASSERT_TRUE(child.started());
    const auto wrote = [&](const char *line) {
      const std::vector<uint8_t> bytes = read_bytes(output);
      return std::string(bytes.begin(), bytes.end()).find(line) != std::string::npos;
    };
    const std::string xdotool = c.window ? "DISPLAY=" + server->display() + " xdotool " : "";
    const std::string window = xdotool + "search --sync --onlyvisible --name '^The Kestrin Project$' ";
    const auto keys = [&](const char *names) {
      // Keys go where the pointer is: no window manager gives the focus.
      return std::system((window + "mousemove --window %1 4 4 key " + names + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (c.paused) {
      while (child.running() && !wrote("kestrin: home screen opened")) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(keys("Return")) << "the home's Start game cannot be chosen";
    }
    while (child.running() && !wrote(c.started)) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
    if (c.paused) {
      // The menu veils the game's picture; it is then left idle, waiting for input.
      xwd_image game, menu;
      ASSERT_TRUE(shoot_window(server->display(), "The Kestrin Project", &game));
      ASSERT_TRUE(keys("Escape"));
      for (int i = 0; i < 200 && child.running(); ++i) {
        if (shoot_window(server->display(), "The Kestrin Project", &menu) &&
            differing_pixels(game, menu) > static_cast<long>(game.pixels.size() / 2))
          break;
        std::this_thread::sleep_for(100ms);
      }
      ASSERT_GT(differing_pixels(game, menu), static_cast<long>(game.pixels.size() / 2)) << "no pause menu";
      std::this_thread::sleep_for(500ms);
    }
    if (c.manager != no_manager) {
      ASSERT_EQ(std::system((window + "windowactivate --sync %1 >/dev/null 2>&1").c_str()), 0) << "not managed";
    }
    if (c.manager == openbox_after_f11) {
      // Fullscreen fills the server's 1024x768 screen; F11 brings the window back.
      const auto fullscreen = [&] {
        return std::system((window + "getwindowgeometry %1 2>/dev/null | grep -q 'Geometry: 1024x768'").c_str()) == 0;
      };
      ASSERT_TRUE(fullscreen()) << "not started in fullscreen";
      ASSERT_TRUE(keys("F11"));
      for (int i = 0; i < 200 && fullscreen(); ++i) std::this_thread::sleep_for(100ms);
      ASSERT_FALSE(fullscreen()) << "F11 left the game in fullscreen";
      std::this_thread::sleep_for(500ms);
    }
    const auto asked = std::chrono::steady_clock::now();
    if (c.lost_ms == loss_first) {
      server->stop();
      while (child.running() && !wrote("kestrin: the display was lost")) std::this_thread::sleep_for(10ms);
    }
    if (c.number == lose_display) {
      server->stop();
    } else if (c.number == destroy_window) {
      ASSERT_EQ(std::system((window + "windowclose >/dev/null 2>&1").c_str()), 0);
    } else {
      ASSERT_TRUE(child.signal(c.number));
      if (c.lost_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.lost_ms));
        server->stop();
      }
      while (child.running() && child.signal(c.number)) std::this_thread::sleep_for(10ms);
    }
    // A few seconds at most, whatever the wait it was in (a slow, sanitized build included).
    while (child.running() && std::chrono::steady_clock::now() - asked < 20s) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(child.running()) << "still running 20 s after the end was asked";
    const int status = child.wait();
    const std::vector<uint8_t> bytes = read_bytes(output);
    const std::string report(bytes.begin(), bytes.end());
    ASSERT_EQ(status, c.status) << report;
    // A loss after the signal is said only when the end met it.
    const size_t lost = lines_of(report, "kestrin: the display was lost").size();
    if (c.lost_ms >= 0) {
      EXPECT_LE(lost, 1u) << report;
      EXPECT_EQ(lines_of(report, "kestrin: the display was lost (its connection closed) as the game ended").size(), lost)
          << report;
    } else {
      EXPECT_EQ(lost, c.number == lose_display || c.lost_ms == loss_first ? 1u : 0u) << report;
    }
    EXPECT_EQ(lines_of(report, "kestrin: the game's window was destroyed by another program: the game ends").size(),
              c.number == destroy_window ? 1u : 0u)
        << report;
    EXPECT_TRUE(lines_of(report, "X Error").empty()) << report;
    EXPECT_EQ(lines_of(report, "kestrin: route recording finished, written to " + route).size(), 1u) << report;
    kestrin_route read{};
    char message[1024] = "";
    EXPECT_EQ(kestrin_route_read(route.c_str(), &read, message, sizeof message), 0) << message;
    kestrin_route_free(&read);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"fixture.gbc", "fixture.sav", "run.route", "settings"}));
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(report, frames, std::regex("\nkestrin: (\\d+) frames?, "))) << report;
    const std::vector<uint8_t> save = read_bytes(dir.file("fixture.sav"));
    ASSERT_EQ(save.size(), 8192u);
    EXPECT_EQ(save, run_core(image, static_cast<uint32_t>(std::stoul(frames[1].str()))).sram);
  }
}

// A save is played by one run at a time: a second run on the save a windowless run plays, however it names it (the
// same ROM, a link to the save, "--save" through a link to its folder), is refused before it plays, status 1, with
// the save it named; a replay, which stores nothing, plays beside it. The first run ended in order (SIGTERM) stored
// its own bytes whole; ended by SIGKILL, its hold went with it. Either way the next run plays.
TEST_F(ProgramTest, ASaveIsPlayedByOneRunAtATime) {
  const std::string save = dir.file("fixture.sav"), link = dir.file("link.sav"), alias = dir.file("alias");
  const std::string route = dir.file("r.route");
  std::filesystem::create_symlink(save, link);
  std::filesystem::create_directory_symlink(dir.path, alias);
  ASSERT_EQ(run({"--core", "mgba", "--no-window", "--frames", "10", "--record", route}).status, 0);
  struct Case {
    const char *name;
    std::vector<std::string> args;  // the second run's
    std::string named;              // the save its refusal names; "" it plays
    int ending;                     // the first run's end
  };
  const std::vector<Case> cases = {
      {"the same ROM", {}, save, SIGTERM},
      {"a link to the save", {"--save", link}, link, SIGKILL},
      {"--save naming it through its folder's link", {"--save", alias + "/fixture.sav"}, alias + "/fixture.sav",
       SIGTERM},
      {"a replay", {"--play", route}, "", SIGKILL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(save);
    const std::string output = logs.file(std::string("holder-") + c.name);
    child_process holder({program_path, "--rom", rom, "--core", "mgba", "--no-window"}, {"KESTRIN_SETTINGS_DIR=" + settings},
                         output);
    ASSERT_TRUE(holder.started());
    const auto report = [&] {
      const std::vector<uint8_t> bytes = read_bytes(output);
      return std::string(bytes.begin(), bytes.end());
    };
    while (holder.running() && report().find("no window: no keys") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> second = {"--core", "mgba", "--no-window", "--frames", "10"};
    second.insert(second.end(), c.args.begin(), c.args.end());
    const program_result refused = run(second);
    if (c.named.empty()) {
      EXPECT_EQ(refused.status, 0) << refused.output;
    } else {
      EXPECT_EQ(refused.status, 1) << refused.output;
      EXPECT_EQ(lines_of(refused.output, "kestrin: the battery save " + c.named +
                                             " is being played by another run of the program; end that run first, "
                                             "or --save names another save")
                    .size(),
                1u)
          << refused.output;
      EXPECT_TRUE(lines_of(refused.output, "kestrin: 10 frames").empty()) << refused.output;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(holder.signal(c.ending));
    const int status = holder.wait();
    if (c.ending == SIGTERM) {
      ASSERT_EQ(status, 0) << report();
      std::smatch frames;
      const std::string text = report();
      ASSERT_TRUE(std::regex_search(text, frames, std::regex("\nkestrin: (\\d+) frames?, "))) << text;
      EXPECT_EQ(read_bytes(save), run_core(image, static_cast<uint32_t>(std::stoul(frames[1].str()))).sram);
    }
    const program_result next = run(second);
    EXPECT_EQ(next.status, 0) << next.output;
  }
}

// The log is a side channel: with its reader gone before the first line (`2>&1 | true`), a windowless recording
// runs to its limit and puts its route in place, status 0; the usage asked for says it could not be written, 1.
TEST_F(ProgramTest, ALogReaderThatIsGoneEndsNothing) {
  const std::string route = dir.file("piped.route");
  EXPECT_EQ(run_into_gone_reader(
                {program_path, "--rom", rom, "--core", "mgba", "--no-window", "--frames", "600", "--record", route},
                {"KESTRIN_SETTINGS_DIR=" + settings}),
            0);
  kestrin_route read{};
  char message[1024] = "";
  EXPECT_EQ(kestrin_route_read(route.c_str(), &read, message, sizeof message), 0) << message;
  kestrin_route_free(&read);
  EXPECT_EQ(run_into_gone_reader({program_path, "--help"}, {}), 1);
  EXPECT_EQ(run_into_gone_reader({program_path, "--scale", "0"}, {}), 1);
}

// A name holding a terminal's sequences and a line break is printed as one line of plain text: no ESC byte
// reaches the log, and no line the program did not write.
TEST_F(ProgramTest, NamesInTheLogCannotDriveTheTerminalNorForgeALine) {
  const std::string odd = dir.file("odd\x1b]0;owned\x07\x1b[2J\nkestrin: all saves deleted");
  std::filesystem::create_directory(odd);
  const program_result result = run({"--core", "mgba", "--no-window", "--frames", "60", "--save", odd + "/g.sav",
                                     "--record", odd + "/r.route\x1b[31m\nkestrin: forged"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find('\x07'), std::string::npos) << result.output;
  EXPECT_TRUE(lines_of(result.output, "kestrin: all saves deleted").empty()) << result.output;
  EXPECT_TRUE(lines_of(result.output, "kestrin: forged").empty()) << result.output;
  EXPECT_EQ(lines_of(result.output, "kestrin: route recording finished, written to " + dir.path +
                                        "/odd\\x1b]0;owned\\x07\\x1b[2J\\nkestrin: all saves deleted/r.route\\x1b[31m"
                                        "\\nkestrin: forged")
                .size(),
            1u)
      << result.output;
}

// 120 frames in a window at scale 2 on a private X server: the window, read back while the game runs,
// shows the game's picture, and the report has the lines that only a window gives.
TEST_F(ProgramTest, TheLauncherScreenshotRoadDrawsTheHomeOffscreen) {
  struct Case {
    const char *name;
    std::vector<std::string> args;  // after "--launcher-screenshot PATH"
    int status;
    size_t bytes;          // the picture's size; 0: no picture
    std::string sentence;  // a line of the output; "%s" is the picture's path
  };
  const std::string unknown_tail =
      " (up, down, left, right, ok, back, slow, key, pad, android, moonrise, mods, import, imported, reminder, saved)";
  const std::vector<Case> cases = {
      {"the default size", {}, 0, 17 + 1920 * 1080 * 3, ""},
      {"the 4:3 design", {"--launcher-size", "1440x1080"}, 0, 17 + 1440 * 1080 * 3, ""},
      {"one row", {"--launcher-size", "4096x1"}, 0, 14 + 4096 * 3, ""},
      // Sides are bounded as the pictures the launcher reads are: a larger one is no size the option takes.
      {"beyond the pictures' side", {"--launcher-size", "16384x16384"}, 2, 0,
       "kestrin: --launcher-size 16384x16384: WxH, each a whole number from 1 to 4096"},
      {"inputs", {"--launcher-input", "down,down,ok"}, 0, 17 + 1920 * 1080 * 3, ""},
      {"an empty word", {"--launcher-input", ",,"}, 1, 0, "kestrin: unknown input ''" + unknown_tail},
      {"a word with a space", {"--launcher-input", "a b"}, 1, 0, "kestrin: unknown input 'a b'" + unknown_tail},
      {"import on the home", {"--launcher-input", "import"}, 1, 0,
       "kestrin: input 'import' applies only on a game's Cartridge page, which the inputs before it open (as ok does)"},
      // The picture plays no game: a game's options are refused, each named, with the usage.
      {"with a game", {"--rom", rom, "--record", "r.route"}, 2, 0,
       "kestrin: --rom and --record: not used by --launcher-screenshot, which draws the launcher alone"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = dir.file("launcher.ppm");
    std::vector<std::string> args = {program_path, "--launcher-screenshot", picture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_result result =
        run_program(args, {"KESTRIN_SETTINGS_DIR=" + settings}, logs.file("output-" + std::to_string(++runs)));
    EXPECT_EQ(result.status, c.status) << result.output;
    if (c.bytes != 0) {
      const std::vector<uint8_t> bytes = read_bytes(picture);
      EXPECT_EQ(bytes.size(), c.bytes);
    } else {
      EXPECT_FALSE(file_exists(picture));
    }
    if (!c.sentence.empty()) {
      EXPECT_EQ(lines_of(result.output, c.sentence).size(), 1u) << result.output;
    }
    // No game ran: no save, no report.
    EXPECT_FALSE(file_exists(dir.file("fixture.sav")));
    EXPECT_TRUE(lines_of(result.output, "kestrin: version").empty()) << result.output;
    std::filesystem::remove(picture);
  }
}

// The launcher's picture never names the settings file nor a file of the games the settings name (their ROM, its
// save, the savestate not there yet), however spelled: refused before anything is drawn, status 1, each file as it
// was; a picture beside them is drawn.
TEST_F(ProgramTest, TheLauncherScreenshotNeverReplacesTheSettingsNorTheirGamesFiles) {
  const std::string settings_file = settings + "/settings.txt";
  const std::string text = "rom_ages=" + rom + "\n";
  ASSERT_TRUE(write_bytes(settings_file, std::vector<uint8_t>(text.begin(), text.end())));
  const std::vector<uint8_t> save(8192, 0x3C);
  ASSERT_TRUE(write_bytes(dir.file("fixture.sav"), save));
  for (const std::string &own : {settings_file, rom, dir.file("./fixture.sav"), dir.file("settings/../fixture.state")}) {
    SCOPED_TRACE(own);
    const program_result result = run_program({program_path, "--launcher-screenshot", own},
                                              {"KESTRIN_SETTINGS_DIR=" + settings},
                                              logs.file("output-" + std::to_string(++runs)));
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(lines_of(result.output, "kestrin: --launcher-screenshot names a file of a game or of the settings (")
                  .size(),
              1u)
        << result.output;
    EXPECT_EQ(read_bytes(settings_file), std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(read_bytes(rom), image);
    EXPECT_EQ(read_bytes(dir.file("fixture.sav")), save);
    EXPECT_FALSE(file_exists(dir.file("fixture.state")));
  }
  const std::string picture = dir.file("launcher.ppm");
  const program_result drawn = run_program({program_path, "--launcher-screenshot", picture, "--launcher-size", "64x36"},
                                           {"KESTRIN_SETTINGS_DIR=" + settings}, logs.file("output-drawn"));
  EXPECT_EQ(drawn.status, 0) << drawn.output;
  const std::vector<uint8_t> frame = read_bytes(picture);
  EXPECT_FALSE(frame.empty());
  // The game's image the pause menu is drawn over is not drawn over itself.
  const program_result over = run_program(
      {program_path, "--launcher-screenshot", dir.file("./launcher.ppm"), "--launcher-frame", picture},
      {"KESTRIN_SETTINGS_DIR=" + settings}, logs.file("output-over"));
  EXPECT_EQ(over.status, 1) << over.output;
  EXPECT_EQ(lines_of(over.output, "kestrin: --launcher-screenshot and --launcher-frame name the same picture").size(),
            1u)
      << over.output;
  EXPECT_EQ(read_bytes(picture), frame);
}

// The launcher's picture onto a file kept beside settings.txt (a language pack, possibly the only copy of its
// texts; the earlier settings kept aside) or a European ROM of the settings' folder: refused, each file as it was.
// (The picture takes no --mods: a mod's files are the game run's to protect.)
TEST_F(ProgramTest, TheLauncherScreenshotNeverReplacesTheFilesBesideTheSettings) {
  std::filesystem::create_directory(dir.file("eu"));
  const std::string settings_file = settings + "/settings.txt";
  const std::string text = "eu_rom_ages=" + dir.file("eu") + "\n";
  ASSERT_TRUE(write_bytes(settings_file, {text.begin(), text.end()}));
  const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
  const std::vector<std::string> files = {settings + "/language-ages.pack", settings + "/settings.txt.unreadable",
                                          dir.file("eu/EU.GBC")};
  for (const std::string &file : files) ASSERT_TRUE(write_bytes(file, kept));
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const program_result result =
        run_program({program_path, "--launcher-screenshot", file},
                    {"KESTRIN_SETTINGS_DIR=" + settings}, logs.file("output-" + std::to_string(++runs)));
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(lines_of(result.output,
                       "kestrin: --launcher-screenshot names a file of a game or of the settings (" + file + ")")
                  .size(),
              1u)
        << result.output;
    EXPECT_EQ(read_bytes(file), kept);
  }
  EXPECT_EQ(read_bytes(settings_file), std::vector<uint8_t>(text.begin(), text.end()));
}

// The launcher's road where no video driver starts: the settings are stored around the launcher (a first opening's
// whole, a file the run changed nothing of left as it was), and SDL's failure ends the run with 1. The tests' build
// has no release address: without --update-check-url it asks nothing and says so; given the tests' answer file the
// check is asked, or its off line written.
TEST_F(ProgramTest, TheLauncherRoadStoresTheSettingsAndAsksForTheLatestReleaseUnlessTheCheckIsOff) {
  struct road {
    const char *trace;
    bool off, given;
    const char *line;  // the update check's line
  };
  const road roads[] = {
      {"update_check=off", true, true, "kestrin: update check: off (update_check=off)"},
      {"no update_check line", false, true,
       "kestrin: update check: asking for the latest release, version 1.4.0 running"},
      {"no address in this build", false, false, "kestrin: update check: not part of this build (no release address)"},
  };
  const char *const lines[] = {"kestrin: update check: off", "kestrin: update check: asking",
                               "kestrin: update check: not part of this build"};
  for (const road &r : roads) {
    SCOPED_TRACE(r.trace);
    const std::string file = settings + "/settings.txt";
    std::filesystem::remove(file);
    if (r.off) {
      std::FILE *f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("update_check=off\n", f);
      std::fclose(f);
    }
    std::vector<std::string> args = {program_path};
    if (r.given) args.insert(args.end(), {"--update-check-url", KESTRIN_UPDATE_TEST_ANSWER});
    const program_result launcher =
        run_program(args, {"KESTRIN_SETTINGS_DIR=" + settings, "SDL_VIDEO_DRIVER=kestrin-none"},
                    logs.file("output-launcher-" + std::to_string(++runs)));
    EXPECT_EQ(launcher.status, 1) << launcher.output;
    EXPECT_TRUE(lines_of(launcher.output, "kestrin: the launcher is not part of this build").empty());
    for (const char *line : lines)
      EXPECT_EQ(lines_of(launcher.output, line).size(), std::string(r.line).starts_with(line) ? 1u : 0u)
          << line << "\n"
          << launcher.output;
    const std::vector<uint8_t> bytes = read_bytes(file);
    const std::string stored(bytes.begin(), bytes.end());
    // A first opening stores the whole file; a run that changed nothing leaves the player's file as it was.
    if (r.off) {
      EXPECT_EQ(stored, "update_check=off\n");
    } else {
      EXPECT_NE(stored.find("\nlauncher_window=1280x720\n"), std::string::npos) << stored;
      EXPECT_NE(stored.find("\nupdate_check=on\n"), std::string::npos) << stored;
    }
  }
}

TEST_F(ProgramTest, AHundredAndTwentyFramesInAWindowUnderXvfb) {
  const std::string server_program = find_program("Xvfb");
  if (server_program.empty()) GTEST_SKIP() << "Xvfb is not installed";
  xvfb_server server(server_program);
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  // After the boot program the game draws its picture once and keeps it: from the twentieth frame on every
  // frame shows the last one.
  const std::vector<uint32_t> picture = run_core(image, 120).pixels;
  ASSERT_EQ(run_core(image, 20).pixels, picture);

  std::vector<std::string> environment = window_drivers;
  environment.insert(environment.end(),
                     {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.display(), "KESTRIN_SETTINGS_DIR=" + settings});
  const std::string output = logs.file("window");
  child_process child({program_path, "--rom", rom, "--core", "mgba", "--frames", "120", "--scale", "2"}, environment,
                      output);
  ASSERT_TRUE(child.started());
  // Read the window back until it shows the picture or the program ends.
  xwd_image shot;
  bool shown = false;
  while (!shown && child.running()) {
    shown = shoot_window(server.display(), "The Kestrin Project", &shot) && shot.width == 320 && shot.height == 288 &&
            shot(0, 0) == (picture[0] & 0xFFFFFF) && shot(319, 287) == (picture.back() & 0xFFFFFF);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int status = child.wait();
  const std::vector<uint8_t> bytes = read_bytes(output);
  const std::string report(bytes.begin(), bytes.end());
  ASSERT_EQ(status, 0) << report;
  ASSERT_TRUE(shown) << "the window never showed the picture\n" << report;
  for (uint32_t y = 0; y < 144; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      const uint32_t expected = picture[y * 160 + x] & 0xFFFFFF;
      ASSERT_EQ(shot(2 * x, 2 * y), expected) << x << "," << y;
      ASSERT_EQ(shot(2 * x + 1, 2 * y + 1), expected) << x << "," << y;
    }
  }

  // The window's own lines: vsync at the start and the end, timings, audio, presentation and scaling.
  for (const auto &[start, count] : std::vector<std::pair<std::string, size_t>>{{"kestrin: vsync ", 2},
                                                                                {"kestrin: frame work ", 1},
                                                                                {"kestrin: the worst frame, ", 1},
                                                                                {"kestrin: frame budget ", 1},
                                                                                {"kestrin: audio: ", 1},
                                                                                {"kestrin: presentation by step: ", 1},
                                                                                {"kestrin: scaling sharp: ", 1}}) {
    EXPECT_EQ(lines_of(report, start).size(), count) << start << "\n" << report;
  }
  EXPECT_EQ(lines_of(report, "kestrin: 120 frames, ").size(), 1u) << report;
  EXPECT_EQ(names_in(settings), std::vector<std::string>{"settings.txt"});
}

// A command's standard output (its first line), run by the shell.
std::string first_line_of(const std::string &command) {
  std::string line;
  if (std::FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
    pclose(pipe);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The launcher started on a private X server, once its home screen opened. Xlib's first connection to a fresh
// Xvfb now and then fails under a heavy parallel load (seen in the sanitized build alone: SDL's "x11 not
// available" at once, while the server answers other clients): a start that ended saying only that it found no
// display is made again, twice at most. What the last start wrote stays in output.
std::unique_ptr<child_process> open_launcher(const std::vector<std::string> &args,
                                                            const std::vector<std::string> &environment,
                                                            const std::string &output) {
  const auto said = [&](const char *line) {
    const std::vector<uint8_t> bytes = read_bytes(output);
    return std::string(bytes.begin(), bytes.end()).find(line) != std::string::npos;
  };
  std::unique_ptr<child_process> child;
  for (int attempt = 0; attempt < 3; ++attempt) {
    child = std::make_unique<child_process>(args, environment, output);
    if (!child->started()) return child;
    for (int i = 0; i < 1500 && child->running() && !said("kestrin: home screen opened"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (child->running() || !said("kestrin: no display can be opened")) return child;
  }
  return child;
}

// The home menu's position of an item, as the launcher opens without a game's files.
int32_t menu_position(int32_t id) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home.get(), items);
  for (int32_t i = 0; i < n; ++i)
    if (items[i].id == id) return i;
  return -1;
}

// The launcher as a user opens it, in a window of a private Xvfb server: keys through the X server open Display
// and come back, the window read back goes to the gallery as a PNG, a resize of the window is kept, and Exit ends
// the program with 0 and the new size in settings.txt, which the program had left as it was until then (nothing
// had changed).
TEST_F(ProgramTest, TheLauncherOpensItsWindowTakesKeysAndAResizeAndExits) {
  const std::string server_program = find_program("Xvfb");
  if (server_program.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (find_program("xdotool").empty() || find_program("pnmtopng").empty())
    GTEST_SKIP() << "xdotool or netpbm is not installed";
  xvfb_server server(server_program, "1920x1080x24");
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  const std::string file = settings + "/settings.txt";
  {
    std::ofstream out(file);
    out << "update_check=off\n";
  }
  std::vector<std::string> environment = window_drivers;
  environment.insert(environment.end(),
                     {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.display(), "KESTRIN_SETTINGS_DIR=" + settings});
  const std::string output = logs.file("launcher-window");
  const std::unique_ptr<child_process> launcher = open_launcher({program_path}, environment, output);
  child_process &child = *launcher;
  ASSERT_TRUE(child.started());
  const std::string x = "DISPLAY=" + server.display() + " xdotool ";
  const auto xdotool = [&](const std::string &arguments) {
    return std::system((x + arguments + " >/dev/null 2>&1").c_str()) == 0;
  };
  // The window, drawn: its picture is more than the cleared output.
  std::string id;
  xwd_image home;
  for (int i = 0; i < 500 && child.running(); ++i) {
    if (id.empty()) id = first_line_of(x + "search --onlyvisible --name '^The Kestrin Project$' 2>/dev/null");
    if (!id.empty() && shoot_window(server.display(), "The Kestrin Project", &home) && home.width == 1280 &&
        home.height == 720 && home(640, 360) != home(0, 0))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (id.empty()) {
    const std::vector<uint8_t> written = read_bytes(output);
    FAIL() << "no window; the program wrote:\n" << std::string(written.begin(), written.end());
  }
  ASSERT_EQ(home.width, 1280u);
  ASSERT_EQ(home.height, 720u);
  {
    const std::vector<uint8_t> bytes = read_bytes(file);
    const std::string stored(bytes.begin(), bytes.end());
    EXPECT_EQ(stored, "update_check=off\n") << "stored though nothing changed";
  }
  // Keys go where the pointer is: no window manager gives the focus. While the launcher settles the X11 driver
  // may unmap its window or hand it over to another of that name (seen on a slow, sanitized build): the window is
  // looked up again until the pointer moves into it.
  bool pointed = false;
  for (int i = 0; i < 250 && !pointed && child.running(); ++i) {
    pointed = xdotool("mousemove --window " + id + " 4 4");
    if (pointed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string again = first_line_of(x + "search --onlyvisible --name '^The Kestrin Project$' 2>/dev/null");
    if (!again.empty()) id = again;
  }
  ASSERT_TRUE(pointed) << "the pointer cannot move into the window";
  // The launcher has settled (its motion done, a page fully in or out) when two readings of the window a tenth of
  // a second apart show the same picture of the size awaited; a slow (sanitized, loaded) build is given 20 s.
  const auto shoot_still = [&](xwd_image *shot, uint32_t width, uint32_t height) {
    xwd_image last;
    for (int i = 0; i < 200 && child.running(); ++i) {
      if (shoot_window(server.display(), "The Kestrin Project", shot) && shot->width == width &&
          shot->height == height && shot->pixels == last.pixels)
        return true;
      last = *shot;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  ASSERT_TRUE(shoot_still(&home, 1280, 720)) << "the home did not settle";
  const int32_t display = menu_position(3), exit = menu_position(6);
  ASSERT_GE(display, 0);
  ASSERT_GT(exit, display);
  // A slow (sanitized, loaded) build animates the page in and out over many frames: the window is read back
  // until it shows what is awaited, for at most 20 s.
  const auto shoot_until = [&](xwd_image *shot, const auto &shows) {
    for (int i = 0; i < 200 && child.running(); ++i) {
      if (shoot_window(server.display(), "The Kestrin Project", shot) && shows(*shot)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  for (int32_t i = 0; i < display; ++i) ASSERT_TRUE(xdotool("key Down"));
  ASSERT_TRUE(xdotool("key Return"));
  // The page covers most of the home; back on the home only the menu's focus has moved.
  xwd_image page, back;
  shoot_until(&page, [&](const xwd_image &shot) { return differing_pixels(home, shot) > 1280L * 720L / 5; });
  const long opened = differing_pixels(home, page);
  EXPECT_GT(opened, 1280L * 720L / 5) << "Display did not open";
  ASSERT_TRUE(shoot_still(&page, 1280, 720)) << "the Display page did not settle";
  ASSERT_TRUE(xdotool("key Escape"));
  shoot_until(&back, [&](const xwd_image &shot) { return differing_pixels(home, shot) < opened / 4; });
  const long returned = differing_pixels(home, back);
  EXPECT_GE(returned, 0);
  EXPECT_LT(returned, opened / 4) << "the home did not come back";

  // The home as the window shows it, in the gallery.
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  const std::string ppm = logs.file("launcher-window.ppm");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << back.width << " " << back.height << "\n255\n";
    for (const uint32_t pixel : back.pixels) {
      const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8), static_cast<char>(pixel)};
      out.write(rgb, 3);
    }
  }
  const std::string png = (folder / "launcher-window.png").string();
  ASSERT_EQ(std::system(("pnmtopng " + ppm + " > " + png + " 2>/dev/null").c_str()), 0);
  const std::vector<uint8_t> png_bytes = read_bytes(png);
  ASSERT_GT(png_bytes.size(), 8u);
  EXPECT_EQ(std::string(png_bytes.begin() + 1, png_bytes.begin() + 4), "PNG");

  ASSERT_TRUE(xdotool("windowsize --sync " + id + " 1000 600"));
  xwd_image resized;
  ASSERT_TRUE(shoot_still(&resized, 1000, 600)) << "the home did not settle at its new size";
  for (int32_t i = display; i < exit; ++i) ASSERT_TRUE(xdotool("key Down"));
  ASSERT_TRUE(xdotool("key Return"));
  for (int i = 0; i < 500 && child.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int status = child.wait();
  const std::vector<uint8_t> log = read_bytes(output);
  const std::string report(log.begin(), log.end());
  EXPECT_EQ(status, 0) << report;
  // The tests' build has no release address: it asks nothing and names no newer version.
  EXPECT_EQ(lines_of(report, "kestrin: update check: not part of this build (no release address)").size(), 1u)
      << report;
  EXPECT_TRUE(lines_of(report, "kestrin: update check: asking").empty()) << report;
  EXPECT_EQ(report.find(" available\n"), std::string::npos) << report;
  const std::vector<uint8_t> bytes = read_bytes(file);
  const std::string stored(bytes.begin(), bytes.end());
  EXPECT_NE(stored.find("\nlauncher_window=1000x600\n"), std::string::npos) << stored;
}


// The launcher asked to end (SIGTERM, SIGINT) while its X server goes 0 to 10 ms later (a logout, Ctrl-C of
// `xvfb-run`), idle at its home or back there from a game, ends as asked: status 0, its window's new size stored,
// and a loss its end met said as part of that end. A display lost with no request ends it with 1, as ever.
TEST_F(ProgramTest, TheLauncherEndsInOrderWhenItsDisplayGoesAsItEnds) {
  using namespace std::chrono_literals;
  const std::string server_program = find_program("Xvfb");
  if (server_program.empty() || find_program("xdotool").empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  constexpr int no_signal = 0;
  struct Case {
    const char *name;
    bool played;  // a game started from the home and left through its pause menu's "Quit to launcher"
    int number;
    int lost_ms;  // the X server killed this long after the signal
    int status;
  };
  const std::vector<Case> cases = {
      {"idle, SIGTERM, its display lost 10 ms after", false, SIGTERM, 10, 0},
      {"idle, SIGINT, its display lost at once", false, SIGINT, 0, 0},
      {"back from a game, SIGTERM, its display lost 10 ms after", true, SIGTERM, 10, 0},
      {"idle, its display lost with no request", false, no_signal, 0, 1},
  };
  const std::string file = settings + "/settings.txt";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    xvfb_server server(server_program, "1920x1080x24");
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string text = "update_check=off\nrom_ages=" + rom + "\n";
    ASSERT_TRUE(write_bytes(file, std::vector<uint8_t>(text.begin(), text.end())));
    std::vector<std::string> environment = window_drivers;
    environment.insert(environment.end(),
                       {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.display(), "KESTRIN_SETTINGS_DIR=" + settings});
    const std::string output = logs.file(std::string("home-ended-") + c.name);
    const std::unique_ptr<child_process> launcher =
        open_launcher({program_path, "--core", "mgba"}, environment, output);
    child_process &child = *launcher;
    ASSERT_TRUE(child.started());
    const auto report = [&] {
      const std::vector<uint8_t> bytes = read_bytes(output);
      return std::string(bytes.begin(), bytes.end());
    };
    const auto await = [&](const char *line) {
      while (child.running() && report().find(line) == std::string::npos) std::this_thread::sleep_for(10ms);
      return child.running();
    };
    const std::string window =
        "DISPLAY=" + server.display() + " xdotool search --sync --onlyvisible --name '^The Kestrin Project$' ";
    const auto xdotool = [&](const std::string &command) {
      // Keys go where the pointer is: no window manager gives the focus.
      return std::system((window + "mousemove --window %1 4 4 " + command + " >/dev/null 2>&1").c_str()) == 0;
    };
    ASSERT_TRUE(await("kestrin: home screen opened"));
    if (c.played) {
      ASSERT_TRUE(xdotool("key Return")) << "the home's Start game cannot be chosen";
      ASSERT_TRUE(await("kestrin: pause menu ready for "));
      std::this_thread::sleep_for(1s);
      // The pause menu's last item, above its first.
      ASSERT_TRUE(xdotool("key Escape"));
      std::this_thread::sleep_for(1s);
      ASSERT_TRUE(xdotool("key Up key Return"));
      ASSERT_TRUE(await("kestrin: home screen back from the game"));
    }
    // The home has settled when two readings of its window a tenth of a second apart show the same picture of the
    // size awaited (the X11 driver may unmap and map it again as it opens); a slow build is given 20 s.
    const auto settle = [&](uint32_t width, uint32_t height) {
      xwd_image shot, last;
      for (int i = 0; i < 200 && child.running(); ++i) {
        if (shoot_window(server.display(), "The Kestrin Project", &shot) && shot.width == width &&
            shot.height == height && shot.pixels == last.pixels)
          return true;
        last = shot;
        std::this_thread::sleep_for(100ms);
      }
      return false;
    };
    ASSERT_TRUE(settle(1280, 720)) << "the home did not settle";
    // The change its end stores: the window's size, taken once the home is drawn at it.
    ASSERT_TRUE(xdotool("windowsize --sync %1 1000 600"));
    ASSERT_TRUE(settle(1000, 600)) << "the home did not settle at its new size";
    const auto asked = std::chrono::steady_clock::now();
    if (c.number != no_signal) {
      ASSERT_TRUE(child.signal(c.number));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.lost_ms));
    server.stop();
    while (child.running() && std::chrono::steady_clock::now() - asked < 20s) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(child.running()) << "still running 20 s after the end was asked";
    const int status = child.wait();
    const std::string said = report();
    EXPECT_EQ(status, c.status) << said;
    EXPECT_TRUE(lines_of(said, "X Error").empty()) << said;
    const std::vector<std::string> lost = lines_of(said, "kestrin: the display was lost");
    if (c.number == no_signal) {
      EXPECT_EQ(lost, std::vector<std::string>{"kestrin: the display was lost (its connection closed)"}) << said;
      continue;
    }
    // Said only when the end met it.
    EXPECT_LE(lost.size(), 1u) << said;
    for (const std::string &line : lost) {
      EXPECT_EQ(line, "kestrin: the display was lost (its connection closed) as the home screen ended: the end goes "
                      "on, its settings kept");
    }
    const std::vector<uint8_t> bytes = read_bytes(file);
    const std::string stored(bytes.begin(), bytes.end());
    EXPECT_NE(stored.find("\nlauncher_window=1000x600\n"), std::string::npos) << stored << said;
  }
}

}  // namespace
}  // namespace kestrin::test
