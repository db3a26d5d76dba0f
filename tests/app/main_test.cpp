/*
 * Drives the command-line handling as a user's shell would, with tables of argument lists and the
 * status, message or option values each must give. Most tests go through the parse helper, which
 * puts the program's name in front and returns the status together with the two structures filled
 * in. Accepted results are then checked field by field, or handed on to kestrin_main_notes. The
 * usage tests also run kestrin_main itself with both output streams captured, so a capture has to
 * start before the call and be fetched after it. The last test ties the usage text to the option
 * table and to the launcher's input words, so these have to change together.
 */
#include "app/main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/home_screenshot.h"

namespace {

// Keeps one call's status and both output structures together, so a test can look at the message
// of a refused line as easily as at the values of an accepted one.
struct Parsed {
  int result;
  kestrin_session_options options;
  kestrin_main_values values;
};

// Takes the vector by value, so the name inserted in front never shows up in the caller's table
// row. The strings themselves still belong to the caller; only the array of pointers ends with
// this call.
Parsed parse(std::vector<const char *> args) {
  args.insert(args.begin(), "the-kestrin-project");
  // Both structures start zeroed, so a field that the parse leaves alone reads as 0 and an unset
  // message as empty.
  Parsed parsed{};
  // No null pointer closes this array, unlike the argv a program gets from the system, so the
  // count alone tells the parse where to stop.
  parsed.result = kestrin_main_parse(static_cast<int>(args.size()), args.data(), &parsed.options, &parsed.values);
  return parsed;
}

TEST(MainParse, RefusedCommandLines) {
  // Where an option needs a game, the row gives --rom as well, so that the bad value is what gets
  // it refused: 4294967296 is one more than the largest frame count, 4294967295. Numeric limits
  // are tried from just outside, as with scale 0 and 17 or launcher size 4097x100, and nine --mods
  // stand one over the limit of eight.
  const std::vector<std::vector<const char *>> refused = {
      {"--rom"},
      {"--rom", "g.gbc", "--scale"},
      {"--scale", "0"},
      {"--scale", "17"},
      {"--scale", "abc"},
      {"--scale", "4x"},
      {"--scale", "-1"},
      {"--camera", "3"},
      {"--camera", "01"},
      {"--colour-correction", "yes"},
      {"--vsync", "sometimes"},
      {"--neighbours", "dynamic"},
      {"--text", "fancy"},
      {"--text-speed", "fast"},
      {"--text-size", "huge"},
      {"--unvisited-rooms", "maybe"},
      {"--text-box", "narrow"},
      {"--view", "wide"},
      {"--core", "SameBoy"},
      {"--ghosts", "3"},
      {"--aspect", "21:9"},
      {"--screen-margin", "medium"},
      {"--cheats", "no-damage,flying"},
      {"--cheats", ","},
      {"--mods", "1", "--mods", "2", "--mods", "3", "--mods", "4", "--mods", "5", "--mods", "6", "--mods", "7",
       "--mods", "8", "--mods", "9"},
      {"--start-at-house", "home"},
      {"--rom", "g.gbc", "--mods", "m", "--play", "r", "--start-at-house", "home"},
      {"--item-hotkeys=on"},
      {"--item-hotkeys=", "--rom", "g.gbc"},
      {"--item-hotkeys", "equip"},
      {"--launcher-size", "0x100"},
      {"--launcher-size", "16385x100"},
      {"--launcher-size", "4097x100"},
      {"--launcher-size", "100x4097"},
      {"--launcher-size", "16384x16384"},
      {"--launcher-size", "800"},
      {"--launcher-size", "800x600junk"},
      {"--play", "r.route"},
      {"--save", "s.sav"},
      {"--patch", "p.bps"},
      {"--screenshot", "s.ppm"},
      {"--no-window"},
      {"--frames", "10"},
      {"--frames", "10x", "--rom", "g.gbc"},
      {"--frames", "4294967296", "--rom", "g.gbc"},
      {"--rom", "g.gbc", "--update-check-url", "https://example.invalid"},
      {"game.gbc"},
      {"--ROM", "g.gbc"},
      {"--fullscreen=1"},
      {"--language", "xx"},
      {"--language", "EN"},
      {"--language"},
      // A path option's empty value names no file.
      {"--rom", ""},
      {"--rom", "g.gbc", "--patch", ""},
      {"--rom", "g.gbc", "--save", ""},
      {"--rom", "g.gbc", "--screenshot", ""},
      {"--record", ""},
      {"--rom", "g.gbc", "--play", ""},
      {"--mods", ""},
      {"--language", "fr", "--eu-rom", ""},
      {"--language", "fr", "--language-pack", ""},
      {"--launcher-screenshot", ""},
      {"--launcher-screenshot", "l.ppm", "--launcher-frame", ""},
      {"--update-check-url", ""},
      {"--launcher-screenshot", "h.ppm", "--rom", "g.gbc"},
      {"--launcher-screenshot", "h.ppm", "--cheats", "ammo", "--mute"},
      {"--launcher-screenshot", "h.ppm", "--pretend-slow"},
  };
  for (const auto &line : refused) {
    // The joined arguments serve only as the failure message, since the rows have no names.
    std::string text;
    for (const char *arg : line) text += std::string(arg) + " ";
    const Parsed parsed = parse(line);
    // EXPECT lets the loop go on, so one run reports every row that is wrongly accepted.
    EXPECT_EQ(parsed.result, -1) << text;
    EXPECT_NE(parsed.values.error[0], '\0') << text;  // a line naming what is wrong
  }
}

TEST(MainParse, AWrongLineNamesTheArgumentAndItsRule) {
  // The texts are compared whole, so rewording a message means changing its row here. When several
  // arguments are wrong, the first one is reported: --rom=g.gbc followed by --frames=300 names
  // only --rom. The launcher-screenshot rows show that the dropped options are listed in a fixed
  // order and not in that of the line: --scale is given first, yet --rom leads the message, and
  // --mods, given twice, is named once.
  const std::vector<std::pair<std::vector<const char *>, std::string>> cases = {
      {{"--scale", "0"}, "--scale 0: a whole number from 1 to 16"},
      {{"--scale", "abc"}, "--scale abc: a whole number from 1 to 16"},
      {{"--rom", "g.gbc", "--frames", "10x"}, "--frames 10x: a whole number from 0 (no limit) to 4294967295"},
      {{"--rom", "g.gbc", "--save", ""}, "--save '': a path, never empty"},
      {{"--mods", ""}, "--mods '': a mod's name, at most 8 mods"},
      {{"--launcher-size", "16384x16384"}, "--launcher-size 16384x16384: WxH, each a whole number from 1 to 4096"},
      {{"--view", "wide"}, "--view wide: near, medium or far"},
      {{"--core", "SameBoy"}, "--core SameBoy: sameboy or mgba"},
      {{"--vsync", "sometimes"}, "--vsync sometimes: on, off or auto"},
      {{"--item-hotkeys=on"}, "--item-hotkeys=on: off, use or equip"},
      {{"--rom", "g.gbc", "--scale"}, "--scale: a value is missing (a whole number from 1 to 16)"},
      {{"--rom"}, "--rom: its value is missing"},
      {{"--ROM", "g.gbc"}, "--ROM: not an option of this program"},
      {{"game.gbc"}, "game.gbc: not an option of this program"},
      {{"--item-hotkeys", "equip"}, "--item-hotkeys: its value follows an '=' (--item-hotkeys=off, use or equip)"},
      // Another option's value joined by an "=" is told it follows a space; a flag, that it takes none.
      {{"--scale=3"}, "--scale=3: its value follows a space (--scale 3)"},
      {{"--rom=g.gbc", "--frames=300"}, "--rom=g.gbc: its value follows a space (--rom g.gbc)"},
      {{"--rom", "g.gbc", "--frames=300"}, "--frames=300: its value follows a space (--frames 300)"},
      {{"--scale="}, "--scale=: its value follows a space (--scale a whole number from 1 to 16)"},
      {{"--save="}, "--save=: its value follows a space (--save PATH)"},
      {{"--fullscreen=yes"}, "--fullscreen=yes: --fullscreen takes no value"},
      {{"--Scale=3"}, "--Scale=3: not an option of this program"},
      {{"--language", "xx"}, "--language xx: en, en-eu, fr, de, it or es"},
      {{"--rom", "g.gbc", "--language"}, "--language: a value is missing (en, en-eu, fr, de, it or es)"},
      {{"--no-window"},
       "--frames, --no-window, --save, --play, --screenshot and --patch need a game: give it with --rom"},
      {{"--colour-correction", ""}, "--colour-correction '': on or off"},
      {{"--vsync", ""}, "--vsync '': on, off or auto"},
      {{"--start-at-house", ""}, "--start-at-house '': a house, with --mods and without --play"},
      // The launcher drawn offscreen plays no game: each option it would drop is named once.
      {{"--launcher-screenshot", "h.ppm", "--rom", "g.gbc", "--record", "r.route"},
       "--rom and --record: not used by --launcher-screenshot, which draws the launcher alone"},
      {{"--scale", "2", "--launcher-screenshot", "h.ppm", "--mods", "a", "--mods", "b", "--enhanced", "--core", "mgba",
        "--language", "fr", "--frames", "9", "--screenshot", "s.ppm", "--rom", "g.gbc"},
       "--rom, --scale, --frames, --screenshot, --enhanced, --core, --mods and --language: not used by "
       "--launcher-screenshot, which draws the launcher alone"},
      {{"--launcher-screenshot", "h.ppm", "--no-window"},
       "--no-window: not used by --launcher-screenshot, which draws the launcher alone"},
  };
  for (const auto &[line, error] : cases) {
    const Parsed parsed = parse(line);
    EXPECT_EQ(parsed.result, -1) << error;
    EXPECT_EQ(std::string(parsed.values.error), error);
  }
}

TEST(MainParse, AcceptedCommandLinesAndWhatTheySet) {
  EXPECT_EQ(parse({}).result, 0);  // no argument: the launcher
  // Scale 16 is the top of its range and frames 0 the bottom of its own, so both limits are shown
  // to be inclusive.
  auto p = parse({"--rom", "g.gbc", "--scale", "16", "--camera", "1", "--frames", "0", "--no-window"});
  // A refused line leaves nothing worth comparing, so the test stops here and does not report
  // every field after it.
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.options.sdl.window_scale, 16);
  EXPECT_EQ(p.values.window_given, 1u);
  EXPECT_EQ(p.options.camera, 1u);
  EXPECT_EQ(p.options.frames, 0u);

  // This pair shows that the value decides: off leaves enhanced at 0, while static below turns it
  // on.
  p = parse({"--neighbours", "off"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.options.neighbours, 0u);
  EXPECT_EQ(p.options.enhanced, 0u);
  // The option given twice is accepted and the later value wins, for the enhanced flag it brings
  // along too.
  p = parse({"--neighbours", "off", "--neighbours", "static"});
  EXPECT_EQ(p.options.neighbours, 1u);
  EXPECT_EQ(p.options.enhanced, 1u);

  p = parse({"--continuous-line"});
  ASSERT_EQ(p.result, 0);
  // The sum reaches 4 when all four flags are 1, so the single option has to switch on the other
  // three as well. The swim and diagonal flags below must stay 0.
  EXPECT_EQ(p.options.continuous + p.options.continuous_steps + p.options.continuous_line + p.options.enhanced, 4u);
  EXPECT_EQ(p.options.continuous_swim + p.options.continuous_diagonal, 0u);

  p = parse({"--zoom-out", "--core", "mgba", "--ghosts", "auto", "--aspect", "4:3", "--screen-margin", "large"});
  ASSERT_EQ(p.result, 0);
  // The line has no --view, so this 3 comes from --zoom-out, which sets its own flag too.
  EXPECT_EQ(p.options.view, 3u);
  EXPECT_EQ(p.options.zoom_out, 1u);
  EXPECT_EQ(p.options.core, 2u);
  EXPECT_EQ(p.options.ghosts, 1u);
  EXPECT_EQ(p.options.aspect, 3u);
  EXPECT_EQ(p.options.screen_margin, 4u);

  std::vector<const char *> eight;
  // Each round appends an option and its value, sixteen pointers in the end. Eight mods are the
  // most allowed; the ninth is refused in the first table.
  for (int i = 0; i < 8; ++i) eight.insert(eight.end(), {"--mods", "m"});
  EXPECT_EQ(parse(eight).options.mod_count, 8u);
  // A starting house is accepted here because a mod is given and --play is not. The refused table
  // holds the two opposite cases, no mod at all and a mod together with --play.
  EXPECT_EQ(parse({"--record", "r", "--mods", "m", "--start-at-house", "m/h"}).result, 0);

  p = parse({"--item-hotkeys=equip", "--cheats", "ammo,rupees", "--launcher-size", "4096x1"});
  ASSERT_EQ(p.result, 0);
  EXPECT_STREQ(p.options.item_hotkeys, "equip");
  // 6 is binary 110: two cheat names, two bits set.
  EXPECT_EQ(p.options.cheats, 6u);
  EXPECT_EQ(p.options.cheats_given, 1u);
  // 4096x1 tries both ends of the size range in one argument.
  EXPECT_EQ(p.values.launcher_width, 4096);
  EXPECT_EQ(p.values.launcher_height, 1);
  // An empty cheat list is accepted and still counts as given, unlike a lone comma or the empty
  // value of a path option, which are refused.
  EXPECT_EQ(parse({"--cheats", ""}).options.cheats_given, 1u);

  p = parse({"--rom", "g.gbc", "--text", "compact", "--text-box", "wide",
             "--text-size", "xlarge", "--text-speed", "instant", "--unvisited-rooms", "hidden", "--view", "medium"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.options.text, 2u);
  EXPECT_EQ(p.options.text_box, 2u);
  EXPECT_EQ(p.options.text_size, 3u);
  EXPECT_EQ(p.options.text_speed, 2u);
  EXPECT_EQ(p.options.unvisited_rooms, 2u);
  EXPECT_EQ(p.options.view, 2u);
  // Nothing on this line is --enhanced itself, so the flag has to follow from the other options.
  EXPECT_EQ(p.options.enhanced, 1u);
  // The address is accepted alone; the same option next to --rom is refused above.
  EXPECT_EQ(parse({"--update-check-url", "https://example.invalid"}).result, 0);
  for (const char *code : {"en", "en-eu", "fr", "de", "it", "es"}) {
    p = parse({"--language", code});
    EXPECT_EQ(p.result, 0) << code;
    // The code is kept exactly as typed, and capitals are not folded: EN is refused above.
    EXPECT_STREQ(p.options.language, code);
  }
}

TEST(MainUsage, PrintedOnTheErrorStreamWithStatusTwoBeforeAnythingIsRead) {
  const std::string usage = kestrin_main_usage;
  // Counts line ends, so adding or removing a line of the usage means changing this number.
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 43);
  EXPECT_NE(usage.find("--frames N: the run ends after N frames; 0, as without it, runs until"), std::string::npos);
  EXPECT_NE(usage.find("--record to the first that starts,"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
  // With 0 as its start, rfind can match only at the very beginning, so this tests a prefix
  // without searching the whole text.
  EXPECT_EQ(usage.rfind("usage: the-kestrin-project [--rom PATH [--patch PATCH.bps]] [--save PATH]", 0), 0u);
  EXPECT_NE(usage.find("\n                           [--launcher-frame GAME.ppm]\n"), std::string::npos);
  EXPECT_NE(usage.find("[--text classic|compact]   (Enhanced, Ages, Seasons and their fan games: "), std::string::npos);

  const char *argv[] = {"the-kestrin-project", "--rom"};
  // Both streams are captured, so that text sent to the wrong one is noticed as well.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_main(2, const_cast<char **>(argv)), 2);
  // One line naming the argument and what is wrong with it, then the usage; nothing on the standard output.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrin: --rom: its value is missing\n" + usage);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// "--help" and "-h" print the usage on the standard output and end with 0, whatever stands after them; a wrong
// argument before them is still a wrong command line.
TEST(MainUsage, HelpPrintsTheUsageOnTheStandardOutputWithStatusZero) {
  // The last two rows put a bad value and an unknown option after the help request; both must go
  // unjudged.
  const std::vector<std::vector<const char *>> asked = {
      {"--help"}, {"-h"}, {"--rom", "g.gbc", "-h", "--scale", "0"}, {"--help", "--no-such-option"}};
  for (const auto &line : asked) {
    // kestrin_main needs the program's name in front as well, and parse adds it only to its own
    // copy, so the full array is built here.
    std::vector<const char *> argv = {"the-kestrin-project"};
    argv.insert(argv.end(), line.begin(), line.end());
    // Adds the row's first argument to each failure within this round of the loop.
    SCOPED_TRACE(argv[1]);
    const Parsed parsed = parse(line);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.values.help, 1u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(kestrin_main(static_cast<int>(argv.size()), const_cast<char **>(argv.data())), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kestrin_main_usage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no settings read, no first opening, no road
  }
  // The bad scale stands before --help, so the parse stops at it and its message wins over the
  // help.
  const Parsed wrong = parse({"--scale", "0x", "--help"});
  EXPECT_EQ(wrong.result, -1);
  EXPECT_EQ(std::string(wrong.values.error), "--scale 0x: a whole number from 1 to 16");
  // The help names match exactly: neither capitals nor a single dash before the long name will do.
  EXPECT_EQ(parse({"--HELP"}).result, -1);
  EXPECT_EQ(parse({"-help"}).result, -1);
}

// A usage that cannot be written is a failure (status 1) with its reason, as GNU tools have it: "--help >
// /dev/full" reports nothing written.
TEST(MainUsage, AFailedWriteEndsWithStatusOneAndItsReason) {
  // On Linux this device opens normally and fails every write with "no space left". Standard
  // streams buffer their output, so such an error may come only with the flush, and the returned
  // status has to account for that.
  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  testing::internal::CaptureStderr();
  // The second argument is the status to return when the writing succeeds. A failure replaces it,
  // be it 0 or 2, with 1.
  EXPECT_EQ(kestrin_main_print_usage(full, 0), 1);
  EXPECT_EQ(kestrin_main_print_usage(full, 2), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrin: the usage could not be written: No space left on device\n"
            "kestrin: the usage could not be written: No space left on device\n");
  std::fclose(full);
  std::FILE *sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  // With a file that can be written, the status passed in comes back unchanged.
  EXPECT_EQ(kestrin_main_print_usage(sink, 2), 2);
  // The position in the fresh file equals the length of the usage, so all of it was written and
  // nothing besides.
  EXPECT_EQ(std::ftell(sink), static_cast<long>(std::string(kestrin_main_usage).size()));
  std::fclose(sink);
}

// A right command line still says, in one line each, an option its run does not use; nothing for a line that uses
// all it gives. A picture's name is not judged before the picture is written.
TEST(MainNotes, NameWhatTheRunDoesNotUse) {
  // Each note ends with a line break, and several notes follow one another in one string. Options
  // dropped for the same reason share a line, in a fixed order: --fullscreen, --screen-margin,
  // --scale and --vsync on the command line are named as --scale, --fullscreen, --vsync and
  // --screen-margin.
  const std::vector<std::pair<std::vector<const char *>, std::string>> cases = {
      {{"--rom", "g.gbc", "--eu-rom", "eu.gbc"},
       "kestrin: --eu-rom eu.gbc is not used: without --language the game plays in English\n"},
      {{"--rom", "g.gbc", "--language", "en", "--language-pack", "p.pack"},
       "kestrin: --language-pack p.pack is not used: --language en plays the US English texts\n"},
      {{"--language", "en", "--eu-rom", "eu", "--language-pack", "p"},
       "kestrin: --eu-rom eu is not used: --language en plays the US English texts\n"
       "kestrin: --language-pack p is not used: --language en plays the US English texts\n"},
      {{"--rom", "g.gbc", "--screenshot", "shot.png"}, ""},
      {{"--launcher-screenshot", "home"}, ""},
      {{"--launcher-size", "800x600", "--launcher-input", "down", "--launcher-frame", "g.ppm"},
       "kestrin: --launcher-size is not used: it sizes the picture of --launcher-screenshot\n"
       "kestrin: --launcher-input is not used: it moves the picture of --launcher-screenshot\n"
       "kestrin: --launcher-frame is not used: it is drawn under the picture of --launcher-screenshot\n"},
      {{"--launcher-screenshot", "l.ppm", "--launcher-size", "800x600", "--launcher-input", "down"}, ""},
      // Used: a language that reads them, the launcher's games (the settings may name a language).
      {{"--rom", "g.gbc", "--language", "fr", "--eu-rom", "eu.gbc", "--language-pack", "p"}, ""},
      {{"--eu-rom", "eu.gbc", "--language-pack", "p"}, ""},
      {{}, ""},
      // Given with its default, the launcher's picture size is still an option the run does not use.
      {{"--launcher-size", "1920x1080"},
       "kestrin: --launcher-size is not used: it sizes the picture of --launcher-screenshot\n"},
      // A windowless game opens no window and plays no sound.
      {{"--rom", "g.gbc", "--no-window", "--scale", "2", "--vsync", "on", "--mute"},
       "kestrin: --scale and --vsync are not used: --no-window opens no window\n"
       "kestrin: --mute is not used: --no-window plays no sound\n"},
      {{"--rom", "g.gbc", "--no-window", "--fullscreen", "--screen-margin", "off", "--scale", "3", "--vsync", "off"},
       "kestrin: --scale, --fullscreen, --vsync and --screen-margin are not used: --no-window opens no window\n"},
      {{"--rom", "g.gbc", "--scale", "2", "--vsync", "on", "--mute", "--screen-margin", "off"}, ""},
      // The slow run it pretends is the home screen's to see.
      {{"--rom", "g.gbc", "--pretend-slow"},
       "kestrin: --pretend-slow is not used: it serves the home screen's suggestion, and --rom opens none\n"},
      {{"--pretend-slow"}, ""},
      // The launcher's picture shows the choices its pages lock.
      {{"--launcher-screenshot", "l.ppm", "--text", "compact", "--text-box", "wide", "--text-size", "large",
        "--unvisited-rooms", "hidden", "--screen-margin", "small", "--cheats", "ammo"},
       ""},
  };
  for (const auto &[line, said] : cases) {
    const Parsed parsed = parse(line);
    // Notes are about accepted lines only, so a refused row ends the test before they are asked
    // for.
    ASSERT_EQ(parsed.result, 0) << said;
    char notes[1024];
    kestrin_main_notes(&parsed.options, &parsed.values, notes, sizeof notes);
    EXPECT_EQ(std::string(notes), said);
  }
}

// Whether the usage names the option: its name standing as a word of its own ("--text" is not "--text-box"); a
// name that takes its value joined to it is followed by that value.
bool names_option(const std::string &usage, const std::string &name) {
  // The '=' counts as part of a name, so a plain name does not match where the text has it with a
  // joined value. Spaces, brackets, capitals and digits end a name.
  const auto part_of_name = [](char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == '='; };
  // The search resumes one character after a rejected hit, so an earlier "--text-box" does not
  // hide a later "--text".
  for (size_t at = usage.find(name); at != std::string::npos; at = usage.find(name, at + 1)) {
    const bool starts = at == 0 || !part_of_name(usage[at - 1]);
    // For "--text", the '-' after it in "--text-box" rejects the hit, while the space in "--text
    // classic" accepts it. A name ending in '=' skips this test, because its value follows
    // directly.
    const bool ends = name.back() == '=' || at + name.size() == usage.size() || !part_of_name(usage[at + name.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// Every option the command line takes is in the usage, and every input the launcher's screenshot knows is in its
// list there: an option or an input added without its usage fails here.
TEST(MainUsage, NamesEveryOptionOfTheTableAndEveryLauncherInput) {
  const std::string usage = kestrin_main_usage;
  // Without a lower bound, an empty table would let the loop below pass without checking anything.
  ASSERT_GE(kestrin_main_option_count(), 50u);
  // The index just past the last option gives null, the end mark for anyone walking the table.
  EXPECT_EQ(kestrin_main_option_name(kestrin_main_option_count()), nullptr);
  for (size_t i = 0; i < kestrin_main_option_count(); ++i) {
    const std::string name = kestrin_main_option_name(i);
    EXPECT_TRUE(names_option(usage, name)) << name;
    // Each option of the table is one the parse takes (with a value where it needs one).
    const Parsed parsed = parse({name.c_str(), "x"});
    // Other errors are fine here, since "x" is no good value for many options. After a flag, "x"
    // is refused under its own name, which does not begin with the flag's.
    EXPECT_NE(std::string(parsed.values.error).rfind(name + ": not an option", 0), 0u) << name;
  }
  // These two check the helper itself: it must reject an absent name, and also one that is only
  // the beginning of a longer option.
  EXPECT_FALSE(names_option(usage, "--no-such-option"));
  EXPECT_FALSE(names_option(usage, "--text-b"));

  const std::string list_start = "--launcher-input ";
  const size_t list_at = usage.find(list_start);
  ASSERT_NE(list_at, std::string::npos);
  // The list runs from just after the option and its space up to the next closing bracket. The
  // searched text has 17 characters, so a hit at 100 with the bracket at 140 gives the 23
  // characters from 117.
  const std::string list =
      usage.substr(list_at + list_start.size(), usage.find(']', list_at) - list_at - list_start.size());
  std::string words = kestrin_home_screenshot_words;
  // The usage writes its list without spaces, so they are removed from the words before comparing.
  // Separators and order must still agree.
  std::erase(words, ' ');
  EXPECT_EQ(list, words);
}

}  // namespace
