// The games host's start: the options a start command builds from the command line's and the settings, the
// launcher's hand-over (the template, a restart asked by the last game), the pause menu's reminder, and what a
// session's result leaves (message, route, restart, menu tip, slow notice), over fake results; then one real
// start of a header-road game through the host table, windowless and limited in frames.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_choices.h"
#include "launcher/home_games.h"
#include "launcher/pause.h"
#include "platform/sdl_test_kit.h"
#include "session/session.h"
#include "session/session_route.h"
#include "session/settings.h"
#include "support/game_files.h"
#include "support/failing_file_ops.h"
#include "support/games_world.h"
#include "support/test_rom.h"

namespace home_games_start_test {
namespace {

using kestrin::test::Game;

// A games host over a world whose settings play Faithful in a window at scale 2 (no display to fit without a
// window), with the Ages ROM chosen.
struct start_world : kestrin::test::games_world {
  // The options built into this record point into the record itself: `launcher_options` is the
  // address of its own `launcher` member. The record must therefore stay at one address, and must
  // outlive the use of its options. A start goes through it in order: `begin` fills it,
  // `hand_over` completes it, `after` reads it back with the result.
  std::unique_ptr<kestrin_home_games_start> start = std::make_unique<kestrin_home_games_start>();
  // Null until `hand_over` makes one. After that the options' `pause` points at it, so a menu
  // replaced by a later `hand_over` must no longer be used through older options.
  std::unique_ptr<kestrin_pause, decltype(&kestrin_pause_destroy)> pause{nullptr, &kestrin_pause_destroy};
  // Its size is part of what is tested: a toast longer than 255 bytes has to be shortened to fit.
  char message[256] = "";
  // `after` writes 0 or 1, so -1 shows that nothing was written yet. It is not reset between
  // calls.
  int32_t slow = -1;

  // Index 0 is Ages and index 1 is Seasons in the settings' arrays by game. A `window_scale` of 0
  // would mean fullscreen, so the 2 is what makes the default start windowed.
  start_world() {
    settings->profile = 0;
    settings->window_scale = 2;
    set(settings->rom[0], put_ages());
  }
  // A fresh start of the command; the log keeps what it wrote.
  int begin(int32_t command, SDL_Window *window = nullptr, int fullscreen_only = 0) {
    *start = {};
    // googletest allows one stderr capture at a time, so each helper opens and closes its own
    // around a single call. The log is replaced, not appended to: anything a test wants from
    // `begin`'s log must be read before it calls `after`.
    testing::internal::CaptureStderr();
    const int answer = kestrin_home_games_options(games.get(), command, window, nullptr, fullscreen_only, start.get());
    log = testing::internal::GetCapturedStderr();
    return answer;
  }
  // The launcher's part, with a pause menu (a record without a draw context) or without one.
  void hand_over(bool with_pause = true) {
    // Needs a `begin` first, as the menu is built from the filled start. The new menu is made
    // before `reset` destroys the old one.
    pause.reset(with_pause ? kestrin_home_games_pause(games.get(), start.get(), nullptr, home.get()) : nullptr);
    kestrin_home_games_hand_over(games.get(), start.get(), pause.get());
  }
  // Passes a fake result to the code that follows a game. The answer is 0 for back home, 1 for a
  // closed window and 2 for a start to be made again at once. The message is prefilled with a word
  // so that a test expecting an empty one shows that the call cleared it.
  int after(const kestrin_session_result &result, int reminder_drawn = 0) {
    std::snprintf(message, sizeof message, "%s", "untouched");
    testing::internal::CaptureStderr();
    const int answer =
        kestrin_home_games_after(games.get(), start.get(), &result, reminder_drawn, message, sizeof message, &slow);
    log = testing::internal::GetCapturedStderr();
    return answer;
  }
  // Gives the starting line without its newline, or an empty string when none was logged. The
  // newline is searched for from the line's own start, as other lines may come before it. If the
  // newline is missing, `substr` stops at the log's end.
  std::string starting_line() const {
    const size_t at = log.find("kestrin: starting ");
    return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
  }
};

// The result of a game that started (a fill may clear `started`: a start refused before the game ran).
kestrin_session_result result_of(std::function<void(kestrin_session_result &)> fill) {
  // Everything not filled stays zero or an empty string, so a case names just the fields that
  // differ from a game that ended well. An empty `fill` is allowed.
  kestrin_session_result result{};
  result.started = 1;
  if (fill) fill(result);
  return result;
}

// Copies with an end mark and cuts a text too long for the field. The "%s" keeps a percent sign in
// the text from being read as a format.
void put(char *field, size_t size, const char *text) { std::snprintf(field, size, "%s", text); }

// ---- The starting line and the options of each command

struct line_case {
  const char *name;
  int32_t command;
  // Runs on the fresh world before `begin`. Null leaves the world's defaults.
  std::function<void(start_world &)> before;
  std::string line;
};

// Each case has a world of its own, so the settings and files of one cannot reach the next. The
// line is compared whole, which makes any change to its wording fail here.
TEST(HomeGamesStartTest, EachCommandStartsItsGameAndSaysHow) {
  // Commands 1 to 5 start Ages, Seasons, Kinomi, Moonrise Regalia and Temple of Seasons; 12 and 13
  // are Ages and Seasons with mods. The start's `game` is one less than the plain command, and a
  // fan game's patch is at the command less 3: Moonrise is command 4, so `patch[1]`.
  const std::vector<line_case> cases = {
      {"Ages from the settings", 1, nullptr,
       "kestrin: starting Oracle of Ages in the faithful profile (160x144), windowed at scale 2, continuous "
       "transitions off, item hotkeys off, 0 mods, language en"},
      {"Seasons in Enhanced with its transitions, hotkeys and language", 2,
       [](start_world &w) {
         w.set(w.settings->rom[1], w.put_seasons());
         // Language 3 gives "de" only with a European ROM to take it from; without this file the
         // line would end in "language en".
         w.set(w.settings->eu_rom[1], w.put("Seasons (Europe).gbc", w.seasons_eu));
         w.settings->language[1] = 3;
         w.settings->profile = 1;
         w.settings->transitions = 1;
         // Aspect 1 at view 0 widens the picture from 160 to 256 and keeps its height of 144, but
         // only in Enhanced.
         w.settings->aspect = 1;
         w.settings->view = 0;
         w.settings->item_hotkeys[1] = 1;
         // 0 is the settings' way to say fullscreen, so the line names no scale.
         w.settings->window_scale = 0;
       },
       "kestrin: starting Oracle of Seasons in the enhanced profile (256x144), fullscreen, continuous transitions "
       "on, swimming too, item hotkeys use, 0 mods, language de"},
      {"Ages with the two mods the settings keep active", 12,
       [](start_world &w) {
         std::filesystem::create_directories(w.dir.file("mods/alpha"));
         std::filesystem::create_directories(w.dir.file("mods/beta"));
         // One comma-separated list a game, in the slot of the base game. Two names give the "2
         // mods" of the line.
         put(w.settings->mods[0], sizeof w.settings->mods[0], "alpha,beta");
       },
       "kestrin: starting Oracle of Ages in the faithful profile (160x144), windowed at scale 2, continuous "
       "transitions off, item hotkeys off, 2 mods, language en"},
      {"Ages with mods and one on the command line", 12,
       [](start_world &w) {
         std::filesystem::create_directories(w.dir.file("mods/alpha"));
         put(w.settings->mods[0], sizeof w.settings->mods[0], "alpha");
         // The command line's mods replace the settings' list. If they were added to it, the line
         // would say 2 mods, not 1.
         w.options.mods[0] = "given";
         w.options.mod_count = 1;
       },
       "kestrin: starting Oracle of Ages in the faithful profile (160x144), windowed at scale 2, continuous "
       "transitions off, item hotkeys off, 1 mod, language en"},
      {"Moonrise Regalia on its Ages ROM and patch", 4,
       [](start_world &w) { w.set(w.settings->patch[1], w.put_patch("moonrise.bps", w.ages, w.moonrise)); },
       "kestrin: starting Moonrise Regalia in the faithful profile (160x144), windowed at scale 2, continuous "
       "transitions off, item hotkeys off, 0 mods, language en"},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.name);
    start_world w;
    // Calling an empty `std::function` throws, hence the test before the call.
    if (c.before) c.before(w);
    ASSERT_EQ(w.begin(c.command), 0);
    EXPECT_EQ(w.starting_line(), c.line) << w.log;
    // Checked for each case, the patched one included: a known fan game made from a known ROM must
    // not count as unrecognized.
    EXPECT_EQ(w.log.find("an unrecognized ROM"), std::string::npos) << w.log;
  }
}

TEST(HomeGamesStartTest, TheFilesComeFromTheSettingsAndTheModsOnlyWithTheModsCommands) {
  start_world w;
  // Temple of Seasons is built on Seasons, so it needs both the patch at index 2 and the ROM at
  // index 1.
  w.set(w.settings->patch[2], w.put_patch("temple.bps", w.seasons, w.temple));
  w.set(w.settings->rom[1], w.put_seasons());
  std::filesystem::create_directories(w.dir.file("mods/alpha"));
  // Kept active through all the starts below, so that the counts of 0 come from the command and
  // not from an empty list.
  put(w.settings->mods[1], sizeof w.settings->mods[1], "alpha");
  ASSERT_EQ(w.begin(5), 0);
  EXPECT_STREQ(w.start->options.rom, w.settings->rom[1]);
  EXPECT_STREQ(w.start->options.patch, w.settings->patch[2]);
  EXPECT_EQ(w.start->game, 4);
  EXPECT_STREQ(w.start->name, "Temple of Seasons");
  EXPECT_EQ(w.start->options.mod_count, 0u);
  // The patch setting is still there. The plain Seasons command must leave it out, and nothing of
  // the start before may remain in the options.
  ASSERT_EQ(w.begin(2), 0);
  EXPECT_EQ(w.start->options.patch, nullptr);
  EXPECT_EQ(w.start->options.mod_count, 0u);
  ASSERT_EQ(w.begin(13), 0);
  ASSERT_EQ(w.start->options.mod_count, 1u);
  // The settings hold only the mod's name; the start joins it to the world's mods folder to get a
  // path.
  EXPECT_EQ(std::string(w.start->options.mods[0]), w.dir.file("mods") + "/alpha");
  // The options point at the start's own copies: the settings may change while the game runs.
  EXPECT_NE(w.start->options.rom, w.settings->rom[1]);
  // A command that starts no game does nothing.
  EXPECT_EQ(w.begin(6), -1);
  EXPECT_EQ(w.log, "");
}

TEST(HomeGamesStartTest, AnUnrecognizedRomSaysItPlaysFaithful) {
  start_world w;
  // An Ages image the program does not know. The settings name it as the Ages ROM all the same, so
  // the command still starts.
  w.set(w.settings->rom[0], w.put("hack.gbc", kestrin::test::oracle_rom(Game::ages, 9)));
  w.settings->profile = 1;
  ASSERT_EQ(w.begin(1), 0);
  // The start settles on Faithful in its own `profile`; the note below tells the player that the
  // choice was overruled.
  EXPECT_EQ(w.start->profile, 0);
  EXPECT_NE(w.log.find("kestrin: an unrecognized ROM plays in the Faithful profile, not enhanced\n"), std::string::npos)
      << w.log;
  EXPECT_NE(w.starting_line().find("in the faithful profile (160x144)"), std::string::npos) << w.log;
  // "--enhanced" asks for it too.
  w.settings->profile = 0;
  w.options.enhanced = 1;
  ASSERT_EQ(w.begin(1), 0);
  EXPECT_NE(w.log.find("not enhanced"), std::string::npos) << w.log;
  // With Enhanced asked by neither the settings nor the command line, nothing is overruled, and
  // the note must not appear although the ROM is just as unknown.
  w.options.enhanced = 0;
  ASSERT_EQ(w.begin(1), 0);
  EXPECT_EQ(w.log.find("an unrecognized ROM"), std::string::npos) << w.log;
}

// The numbers are what the session's options should hold, which are not always the settings' own
// values: see the text speed in the cases.
struct aids_case {
  const char *name;
  std::function<void(start_world &)> before;
  uint32_t swim_hold, text_speed, cheats;
  const char *hotkeys;
  uint32_t camera;
  // Left out by the cases that play Ages.
  int32_t command = 1;
};

TEST(HomeGamesStartTest, TheAidsTakeTheSettingsWhereTheCommandLineIsSilent) {
  // The cases rest on these two answers. In the mask, 8 stands for refused item hotkeys and 16 for
  // refused cheats. Should the table of refusals change, this stops the test before the cases fail
  // for a less clear reason.
  ASSERT_EQ(kestrin_home_refusals(1, 1) & (8 | 16), 0);  // Ages as released takes cheats and item hotkeys
  ASSERT_EQ(kestrin_home_refusals(1, 3) & (8 | 16), 8);  // Moonrise Regalia takes its cheats, no item hotkeys
  // The options' text speed is one more than the setting: setting 0 gives 1 and setting 1 gives 2.
  // The command line's value is taken as it is, so its 1 wins over the setting's 2 in the third
  // case. The item hotkeys' settings 0, 1 and 2 become "off", "use" and "equip".
  const std::vector<aids_case> cases = {
      {"defaults", nullptr, 0, 1, 0, "off", 2},
      {"from the settings",
       [](start_world &w) {
         w.settings->swim_hold = 1;
         w.settings->text_speed = 1;
         w.settings->cheats[0] = 5;
         w.settings->item_hotkeys[0] = 2;
       },
       1, 2, 5, "equip", 2},
      {"from the command line",
       [](start_world &w) {
         w.settings->text_speed = 1;
         w.settings->cheats[0] = 5;
         w.settings->item_hotkeys[0] = 2;
         w.options.swim_hold = 1;
         w.options.text_speed = 1;
         // The flag marks these cheats as given on the command line. They replace the settings' 5
         // and are not merged with it: both together would give 7, and the case expects 2.
         w.options.cheats = 2;
         w.options.cheats_given = 1;
         w.options.item_hotkeys = "use";
         w.options.camera = 1;
       },
       1, 1, 2, "use", 1},
      {"refused by Moonrise Regalia, the cheats its own",
       [](start_world &w) {
         w.set(w.settings->patch[1], w.put_patch("moonrise.bps", w.ages, w.moonrise));
         // A fan game's cheats have their own array, indexed like the patches, so Moonrise reads
         // slot 1. The Ages cheats at `cheats[0]` are another setting.
         w.settings->fan_cheats[1] = 4;
         w.settings->item_hotkeys[0] = 2;
         // Asked by the settings and by the command line, the hotkeys are still "off": a refusal
         // by the game is stronger than both.
         w.options.item_hotkeys = "use";
       },
       0, 1, 4, "off", 2, 4},
  };
  for (const aids_case &c : cases) {
    SCOPED_TRACE(c.name);
    start_world w;
    if (c.before) c.before(w);
    ASSERT_EQ(w.begin(c.command), 0);
    const kestrin_session_options &o = w.start->options;
    EXPECT_EQ(o.swim_hold, c.swim_hold);
    EXPECT_EQ(o.text_speed, c.text_speed);
    EXPECT_EQ(o.cheats, c.cheats);
    EXPECT_STREQ(o.item_hotkeys, c.hotkeys);
    EXPECT_EQ(o.camera, c.camera);
  }
}

// ---- Languages

struct language_case {
  const char *name;
  std::function<void(start_world &)> before;
  const char *code;     // the options' language; none: not set
  // Compared as a beginning only, since the sentence for an unreadable file goes on with a reason
  // in brackets.
  std::string message;  // the toast's sentence; empty: none
};

TEST(HomeGamesStartTest, ALanguageWithoutItsEuropeanRomPlaysInEnglishAndSaysWhy) {
  // Only a language chosen in the settings is checked against the European ROM here. A language or
  // a European ROM from the command line is passed on without a sentence, even with no such file,
  // as the "es" and "somewhere" cases show. An unrecognized ROM loses the language silently.
  const std::vector<language_case> cases = {
      {"its European ROM", [](start_world &w) { w.set(w.settings->eu_rom[0], w.put("Ages (Europe).gbc", w.ages_eu)); },
       "fr", ""},
      {"no European ROM", nullptr, nullptr,
       "No European ROM of Oracle of Ages: the game played in English. Choose it in the Cartridge of Oracle of "
       "Ages."},
      {"the US ROM as the European one",
       [](start_world &w) { w.set(w.settings->eu_rom[0], w.put("US again.gbc", w.ages)); }, nullptr,
       "US again.gbc is not the European ROM of Oracle of Ages: the game played in English."},
      {"a European ROM gone", [](start_world &w) { w.set(w.settings->eu_rom[0], w.dir.file("gone.gbc")); }, nullptr,
       "The European ROM of Oracle of Ages cannot be read ("},
      {"English", [](start_world &w) { w.settings->language[0] = 0; }, nullptr, ""},
      {"the command line's language", [](start_world &w) { w.options.language = "es"; }, "es", ""},
      {"the command line's European ROM, judged by the session", [](start_world &w) { w.options.eu_rom = "somewhere"; },
       "fr", ""},
      {"an unrecognized ROM",
       [](start_world &w) { w.set(w.settings->rom[0], w.put("hack.gbc", kestrin::test::oracle_rom(Game::ages, 9))); },
       nullptr, ""},
  };
  for (const language_case &c : cases) {
    SCOPED_TRACE(c.name);
    start_world w;
    // Set before the case's own step, so that the English case can put it back to 0. Index 2 is
    // "fr".
    w.settings->language[0] = 2;
    if (c.before) c.before(w);
    ASSERT_EQ(w.begin(1), 0);
    if (c.code == nullptr) {
      EXPECT_EQ(w.start->options.language, nullptr);
    } else {
      EXPECT_STREQ(w.start->options.language, c.code);
    }
    const std::string sentence = w.start->language_message;
    // For a case without a sentence this compares two empty strings and proves nothing; the next
    // check is the one that tells whether a sentence was written.
    EXPECT_EQ(sentence.substr(0, c.message.size()), c.message);
    EXPECT_EQ(sentence.empty(), c.message.empty()) << sentence;
    if (!c.message.empty()) {
      // Must come before the calls of `after` below, which replace the log.
      EXPECT_NE(w.log.find("kestrin: " + sentence + "\n"), std::string::npos) << w.log;
      // After a game that ended well, the toast carries it, then the session's note.
      EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) { put(r.note, sizeof r.note, "Pack written."); })), 0);
      EXPECT_EQ(std::string(w.message), sentence + " Pack written.");
      // Not after a failure: the failure is the toast.
      EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) { put(r.message, sizeof r.message, "broken"); })), 0);
      EXPECT_STREQ(w.message, "The game stopped: broken.");
    }
  }
  // The European ROM the settings name for a fan game's base is handed over; fan games play in English.
  start_world fan;
  // The language choice belongs to the base game, so the player's French for Ages is still set
  // when Kinomi starts. The checks below show that it is neither used nor complained about.
  fan.settings->language[0] = 2;
  fan.set(fan.settings->eu_rom[0], fan.put("Ages (Europe).gbc", fan.ages_eu));
  fan.set(fan.settings->patch[0], fan.put_patch("kinomi.bps", fan.ages, fan.kinomi));
  ASSERT_EQ(fan.begin(3), 0);
  EXPECT_STREQ(fan.start->options.eu_rom, fan.settings->eu_rom[0]);
  EXPECT_EQ(fan.start->options.language, nullptr);
  EXPECT_STREQ(fan.start->language_message, "");
  // The pack's name carries the game's, so a fan game does not share a language pack file with its
  // base.
  EXPECT_EQ(std::string(fan.start->options.language_pack), fan.dir.file("language-kinomi.pack"));
}

// ---- The window

struct window_case {
  const char *name;
  // Decides which side is used. When it is 0 the cases still fill the command line's scale, to
  // show that the settings' scale replaces it.
  uint32_t given;         // the command line gave the window
  int32_t scale, full;    // the command line's "--scale" and "--fullscreen"
  uint32_t window_scale;  // the settings'
  int fullscreen_only;
  // The scale is expected in fullscreen too: it is kept in the options although the starting line
  // does not mention it.
  int32_t expected_scale, expected_full;
  const char *words;
};

// The offscreen driver's display is 1024x768, all usable: a 160x144 picture fits up to 4 times (704 pixels high).
TEST(HomeGamesStartTest, TheWindowKeepsTheCommandLinesScaleLoweredToFitOrTakesTheSettings) {
  // SDL picks its video driver during `SDL_Init`, so the choice has to be made before it.
  sdl_test::headless_drivers();
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("launcher", 960, 540, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // Checks the display the cases assume. Four times is 640x576; five times would be 720 pixels
  // high, more than the 704 named above. With another display the second case's 6 would not come
  // down to 4.
  ASSERT_EQ(kestrin_home_fitting_scale(window, 16, 160, 144), 4u);
  // When the settings say fullscreen their scale is 0, which is no scale to use, so the options
  // keep the 4 they had. "Fullscreen only" changes just the fullscreen flag: the scale still comes
  // from the side that gave the window.
  const std::vector<window_case> cases = {
      {"--scale 3 over the settings' 2", 1, 3, 0, 2, 0, 3, 0, "windowed at scale 3"},
      {"--scale 6 lowered to fit", 1, 6, 0, 2, 0, 4, 0, "windowed at scale 4"},
      {"--fullscreen", 1, 4, 1, 2, 0, 4, 1, "fullscreen"},
      {"the settings' scale 3", 0, 4, 0, 3, 0, 3, 0, "windowed at scale 3"},
      {"the settings' fullscreen", 0, 4, 0, 0, 0, 4, 1, "fullscreen"},
      {"fullscreen only, from the settings", 0, 4, 0, 3, 1, 3, 1, "fullscreen"},
      {"fullscreen only, from the command line", 1, 2, 0, 3, 1, 2, 1, "fullscreen"},
  };
  for (const window_case &c : cases) {
    SCOPED_TRACE(c.name);
    start_world w;
    w.games->window_given = c.given;
    w.options.sdl.window_scale = c.scale;
    w.options.sdl.fullscreen = c.full;
    w.settings->window_scale = c.window_scale;
    ASSERT_EQ(w.begin(1, window, c.fullscreen_only), 0);
    const kestrin_sdl_config &sdl = w.start->options.sdl;
    // The game plays in the launcher's window and does not open a second one.
    EXPECT_EQ(sdl.window, window);
    EXPECT_EQ(sdl.window_scale, c.expected_scale);
    EXPECT_EQ(sdl.fullscreen, c.expected_full);
    // The commas on both sides make the words a whole item of the line, so "fullscreen" cannot
    // match as part of a longer phrase.
    EXPECT_NE(w.starting_line().find(std::string(", ") + c.words + ", continuous"), std::string::npos) << w.log;
  }
  // One window serves all the cases, so it is destroyed only after the last world is gone, and
  // before SDL shuts down.
  SDL_DestroyWindow(window);
  SDL_Quit();
}

// ---- The hand-over

TEST(HomeGamesStartTest, TheTemplateIsTheCommandLinesOptionsCarryingTheProfileAllowed) {
  // The profile is allowed only for a ROM the program knows. The flag has to reach both the
  // session's options and the template, which the two checks below compare.
  for (const bool recognized : {true, false}) {
    SCOPED_TRACE(recognized ? "original" : "unrecognized");
    start_world w;
    if (!recognized) w.set(w.settings->rom[0], w.put("hack.gbc", kestrin::test::oracle_rom(Game::ages, 9)));
    w.options.core = 2;
    w.options.text = 2;
    ASSERT_EQ(w.begin(1), 0);
    w.hand_over();
    const kestrin_session_options &o = w.start->options;
    // The template lives inside the start, so the pointer is valid only as long as the start is.
    ASSERT_EQ(o.launcher_options, &w.start->launcher);
    EXPECT_EQ(w.start->launcher.profile_allowed, recognized ? 1u : 0u);
    EXPECT_EQ(o.profile_allowed, w.start->launcher.profile_allowed);
    // The command line's, not the start's own: no ROM, the text as given, no display settled.
    EXPECT_EQ(w.start->launcher.rom, nullptr);
    EXPECT_EQ(w.start->launcher.core, 2u);
    EXPECT_EQ(w.start->launcher.text, 2u);
    // The start's own options settle an unset camera to 2. The 0 here shows that the template was
    // taken from the command line's options, before any default was filled in.
    EXPECT_EQ(w.start->launcher.camera, 0u);
    EXPECT_EQ(w.start->launcher.launcher_options, nullptr);
    EXPECT_EQ(o.load_at_start, 0u);
    EXPECT_EQ(o.notice, nullptr);
    EXPECT_EQ(o.display, nullptr);
  }
}

// The fixed fields matter as much as the two arguments: the tests compare the whole record byte by
// byte, also with one read back from the settings, so each value must be one that the settings can
// hold and return.
kestrin_state_display display_of(int32_t profile, int32_t view) {
  kestrin_state_display display{};
  display.profile = profile;
  display.core = -1;
  display.transitions = 1;
  display.view = view;
  display.screen_margin = 2;
  return display;
}

// Unlike `result_of`, this leaves `started` at 0; a restart is answered with 2 all the same. The
// display travels as raw bytes in the result, hence the `memcpy`.
kestrin_session_result restart_result(const char *notice, const kestrin_state_display &display) {
  kestrin_session_result result{};
  result.restart = 1;
  put(result.restart_notice, sizeof result.restart_notice, notice);
  std::memcpy(result.display_before_restart, &display, sizeof display);
  return result;
}

// Follows one request through the host: `after` stores it, a start that cannot use it leaves it
// alone, the next start takes it, and the one after finds nothing.
TEST(HomeGamesStartTest, ARestartReturnsTwoAndTheNextStartHandsItOverOnce) {
  start_world w;
  ASSERT_EQ(w.begin(1), 0);
  w.hand_over();
  const kestrin_state_display before = display_of(0, 1);
  const char *notice = "Display set to Enhanced to load this savestate";
  EXPECT_EQ(w.after(restart_result(notice, before)), 2);
  // A restart is no return to the home, so no toast may be left for it.
  EXPECT_STREQ(w.message, "");
  EXPECT_EQ(w.slow, 0);
  // The request is kept in the games host and not in the start, because `begin` wipes the start.
  EXPECT_EQ(w.games->restart_pending, 1);

  // A start without a pause menu cannot load it: the request waits.
  ASSERT_EQ(w.begin(1), 0);
  // Only the loading depends on the menu. The template is handed over either way.
  w.hand_over(false);
  EXPECT_EQ(w.start->options.pause, nullptr);
  EXPECT_EQ(w.start->options.load_at_start, 0u);
  EXPECT_EQ(w.start->options.launcher_options, &w.start->launcher);
  EXPECT_EQ(w.games->restart_pending, 1);

  // The next start (the launcher calls it again at once) hands the request over and clears it.
  ASSERT_EQ(w.begin(1), 0);
  w.hand_over();
  const kestrin_session_options &o = w.start->options;
  EXPECT_EQ(o.pause, w.pause.get());
  EXPECT_EQ(o.load_at_start, 1u);
  EXPECT_STREQ(o.notice, notice);
  ASSERT_NE(o.display, nullptr);
  EXPECT_EQ(std::memcmp(o.display, &before, sizeof before), 0);
  // Cleared at the hand-over and not after the game. A game that stops before its load therefore
  // cannot make each later start try the same savestate again.
  EXPECT_EQ(w.games->restart_pending, 0);
  EXPECT_STREQ(w.games->restart_savestate, "");
  // The notice is the start's own copy.
  EXPECT_NE(o.notice, w.games->restart_savestate);

  // It loaded: back home; the start after that loads nothing.
  EXPECT_EQ(w.after(result_of(nullptr)), 0);
  EXPECT_STREQ(w.message, "");
  ASSERT_EQ(w.begin(1), 0);
  w.hand_over();
  EXPECT_EQ(w.start->options.load_at_start, 0u);
  EXPECT_EQ(w.start->options.notice, nullptr);
  EXPECT_EQ(w.start->options.display, nullptr);

  // A restart asked as the window closed is not one.
  EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) { r.window_closed = 1; })), 1);
  kestrin_session_result closing = restart_result(notice, before);
  // Closing the window wins over the restart: the answer is 1, and the request is not stored for a
  // later start.
  closing.window_closed = 1;
  EXPECT_EQ(w.after(closing), 1);
  EXPECT_EQ(w.games->restart_pending, 0);
}

// For a restart the display settings are changed before the savestate is loaded. If the load never
// happens, that change has served nothing, and the player's own choices must return.
TEST(HomeGamesStartTest, ARestartStoppedBeforeItsLoadPutsDisplayBack) {
  start_world w;
  const kestrin_state_display before = display_of(0, 1);
  // Puts the host in the state that a result asking for a restart would leave, without playing
  // that first game.
  w.games->restart_pending = 1;
  put(w.games->restart_savestate, sizeof w.games->restart_savestate, "Display set to Enhanced");
  std::memcpy(w.games->restart_display, &before, sizeof before);
  ASSERT_EQ(w.begin(1), 0);
  w.hand_over();
  // Meanwhile Display says what the savestate needed.
  w.settings->profile = 1;
  w.settings->view = 2;
  w.settings->screen_margin = 0;
  // `load_pending` says that the game ended with its savestate still not loaded. This, together
  // with a start that took over a restart, is what brings the old display back.
  EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) { r.load_pending = 1; })), 0);
  EXPECT_STREQ(w.message, "Display is back as it was.");
  EXPECT_NE(w.log.find("kestrin: the game started again for its savestate stopped before loading it: Display's "
                       "choices put back as they were\n"),
            std::string::npos)
      << w.log;
  // Reads the settings in the same form as the saved record, so that one comparison covers all the
  // choices it holds.
  kestrin_state_display now{};
  kestrin_state_display_read(w.settings.get(), &now);
  EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
  // The choices must also reach the settings file. Otherwise the next run of the program would
  // come up with the savestate's display.
  EXPECT_TRUE(w.stored_line("profile=faithful"));
  EXPECT_TRUE(w.stored_line("view=medium"));

  // A failure is told first; a start that was no restart has nothing to put back.
  w.settings->profile = 1;
  // Same start, second result: what has to be put back is still known to the start, so it works
  // again after the profile was changed.
  EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) {
    r.load_pending = 1;
    put(r.message, sizeof r.message, "the core stopped");
  })),
            0);
  EXPECT_STREQ(w.message, "The game stopped: the core stopped. Display is back as it was.");
  // The request was used up by the first hand-over, so this is a plain start. The same
  // `load_pending` now changes nothing, and the profile set by the test stays at 1.
  ASSERT_EQ(w.begin(1), 0);
  w.hand_over();
  w.settings->profile = 1;
  EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) { r.load_pending = 1; })), 0);
  EXPECT_STREQ(w.message, "");
  EXPECT_EQ(w.settings->profile, 1u);
}

// ---- The message

struct message_case {
  const char *name;
  std::function<void(kestrin_session_result &)> fill;
  // The answer follows from the window and the restart alone; a failure still returns 0 and goes
  // back to the home.
  int answer;
  std::string message;
};

// The order is the failure, the dropped hotkeys, the route, then the missing sound. The session's
// note is left out after a failure. The session's texts come without a full stop and get one,
// while the note brings its own.
TEST(HomeGamesStartTest, TheFailureComesFirstAndTheRestIsAppended) {
  const std::vector<message_case> cases = {
      {"a game that ended well", nullptr, 0, ""},
      {"a failure", [](kestrin_session_result &r) { put(r.message, sizeof r.message, "the core stopped"); }, 0,
       "The game stopped: the core stopped."},
      {"the mods' storage not kept at the end",
       [](kestrin_session_result &r) {
         put(r.message, sizeof r.message,
             "the mods' storage could not be stored in /g/ages.mods.store: Read-only file system");
       },
       0, "The game stopped: the mods' storage could not be stored in /g/ages.mods.store: Read-only file system."},
      {"the route", [](kestrin_session_result &r) { r.route_written = 1; }, 0, "Route written to game.route."},
      {"the route ended at a state load",
       [](kestrin_session_result &r) {
         r.route_written = 1;
         r.route_ended_at_load = 1;
       },
       0, "Route written to game.route: it ends at the state load."},
      {"the route not written",
       [](kestrin_session_result &r) { put(r.route_failure, sizeof r.route_failure, "No space left on device"); }, 0,
       "The route could not be written: No space left on device."},
      {"the item hotkeys dropped", [](kestrin_session_result &r) { r.item_hotkeys_dropped = 1; }, 0,
       "Item hotkeys could not attach to this ROM: the game played without them."},
      {"the item hotkeys dropped and the route",
       [](kestrin_session_result &r) {
         r.item_hotkeys_dropped = 1;
         r.route_written = 1;
       },
       0, "Item hotkeys could not attach to this ROM: the game played without them. Route written to game.route."},
      {"a failure that wrote its route",
       [](kestrin_session_result &r) {
         // Sets a note as well, to show that it is dropped while the other sentences still follow
         // the failure.
         put(r.message, sizeof r.message, "the host loop stopped");
         r.item_hotkeys_dropped = 1;
         r.route_written = 1;
         put(r.note, sizeof r.note, "A note.");
       },
       0,
       "The game stopped: the host loop stopped. Item hotkeys could not attach to this ROM: the game played "
       "without them. Route written to game.route."},
      // Each sentence ends before the next begins.
      {"the route of a game without sound",
       [](kestrin_session_result &r) {
         r.route_written = 1;
         r.silent = 1;
       },
       0, "Route written to game.route. No sound device could be opened: the game played without sound."},
      {"the session's note", [](kestrin_session_result &r) { put(r.note, sizeof r.note, "Pack written."); }, 0,
       "Pack written."},
      {"the window closed", [](kestrin_session_result &r) { r.window_closed = 1; }, 1, ""},
      // A start refused before the game ran says that it did not start: nothing stopped.
      {"a refused start",
       [](kestrin_session_result &r) {
         // This flag alone changes the opening from "The game stopped" to "The game did not
         // start".
         r.started = 0;
         put(r.message, sizeof r.message,
             "the battery save /g/ages.sav is being played by another run of the program; end that game first");
       },
       0,
       "The game did not start: the battery save /g/ages.sav is being played by another run of the program; end "
       "that game first."},
      // A failure near the message's size keeps its reason and the file's name whole: its path gives up its middle.
      {"a long failure",
       [](kestrin_session_result &r) {
         // The path has 13 + 180 + 12 = 205 characters. With "cannot write " and the reason the
         // failure has 245, and with the opening's 18 and the full stop the toast would have 264,
         // which is 9 more than the buffer's 255.
         const std::string path = "/home/player/" + std::string(180, 'f') + "/bad/r.route";
         put(r.message, sizeof r.message, ("cannot write " + path + ": the record cannot be read").c_str());
       },
       0, ""},
  };
  for (const message_case &c : cases) {
    SCOPED_TRACE(c.name);
    start_world w;
    // The sentences name the route by this path as given. It is set before `begin`, since the
    // start takes its options there.
    w.options.record = "game.route";
    ASSERT_EQ(w.begin(1), 0);
    EXPECT_EQ(w.after(result_of(c.fill)), c.answer);
    // The shortened text is checked by its two ends only, so that the exact place of the cut is
    // not fixed here. The case's empty message is not used.
    if (std::string(c.name) != "a long failure") {
      EXPECT_EQ(std::string(w.message), c.message);
      continue;
    }
    const std::string said = w.message;
    // `rfind` from position 0 can match only at the beginning, so 0 means that the text starts
    // with these words.
    EXPECT_EQ(said.rfind("The game stopped: cannot write /home/player/f", 0), 0u) << said;
    // The three bytes are an ellipsis in UTF-8. It stands right before the file's name: the folder
    // "/bad" went with the middle of the path.
    EXPECT_TRUE(said.ends_with("\xE2\x80\xA6/r.route: the record cannot be read.")) << said;
  }
}

TEST(HomeGamesStartTest, ARouteIsRecordedOnceARunAndFailedHotkeysAreRemembered) {
  start_world w;
  w.options.record = "game.route";
  ASSERT_EQ(w.begin(1), 0);
  EXPECT_STREQ(w.start->options.record, "game.route");
  // A game that wrote no route leaves the next one to record.
  EXPECT_EQ(w.after(result_of(nullptr)), 0);
  // The same command line, started again: only a route really written uses up the recording.
  ASSERT_EQ(w.begin(1), 0);
  EXPECT_STREQ(w.start->options.record, "game.route");
  EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) {
    r.route_written = 1;
    r.item_hotkeys_dropped = 1;
  })),
            0);
  // Kept in the games host, so it holds for all later starts of the run, whichever game they play.
  EXPECT_EQ(w.games->route_recorded, 1u);
  // The ROM's path is remembered, in the slot of the base game.
  EXPECT_STREQ(w.games->hotkeys_failed[0], w.settings->rom[0]);
  ASSERT_EQ(w.begin(1), 0);
  // Without this the second game would write over the first one's route, since both have the same
  // path.
  EXPECT_EQ(w.start->options.record, nullptr);
  // The start learns of the earlier failure from the host, as `begin` has wiped the start that
  // suffered it.
  EXPECT_EQ(w.start->record.item_hotkeys_failed, 1);
  // A fan game's dropped hotkeys remember nothing.
  w.set(w.settings->rom[1], w.put_seasons());
  w.set(w.settings->patch[2], w.put_patch("temple.bps", w.seasons, w.temple));
  ASSERT_EQ(w.begin(5), 0);
  EXPECT_EQ(w.after(result_of([](kestrin_session_result &r) { r.item_hotkeys_dropped = 1; })), 0);
  // The patched game failed, not Seasons itself. Remembering it here would mark the hotkeys of
  // plain Seasons as failed too.
  EXPECT_STREQ(w.games->hotkeys_failed[1], "");
}

TEST(HomeGamesStartTest, ASlowEnhancedGameSetsTheNoticeOnce) {
  start_world w;
  w.settings->view = 2;
  ASSERT_EQ(w.begin(1), 0);
  // 400 late frames of 4000 are one in ten. The result's own `enhanced` counts here: the settings
  // of this world still say Faithful.
  const auto slow = [](kestrin_session_result &r) {
    r.enhanced = 1;
    r.frames = 4000;
    r.late = 400;
  };
  EXPECT_EQ(w.after(result_of(slow)), 0);
  EXPECT_EQ(w.slow, 1);
  // -1 means that no quality has been hinted at yet; otherwise the value is an index into the
  // quality names, which the next check uses.
  EXPECT_NE(w.settings->quality_hint, -1);
  EXPECT_TRUE(w.stored_line("quality_hint=" + std::string(kestrin_settings_quality_names[w.settings->quality_hint])))
      << w.stored();
  EXPECT_EQ(w.after(result_of(slow)), 0);
  // The hint left by the first result is what silences the second one, though both are equally
  // slow.
  EXPECT_EQ(w.slow, 0);  // told once a quality
  start_world failed;
  failed.settings->view = 2;
  ASSERT_EQ(failed.begin(1), 0);
  EXPECT_EQ(failed.after(result_of([&](kestrin_session_result &r) {
    // The same slow figures, so the failure is the only difference from the first world. A broken
    // game must neither show the notice nor use it up.
    slow(r);
    put(r.message, sizeof r.message, "broken");
  })),
            0);
  EXPECT_EQ(failed.slow, 0);
  EXPECT_EQ(failed.settings->quality_hint, -1);
}

// ---- The pause menu's reminder

struct tip_case {
  // Counts the games that have drawn the reminder, or -1 when it is off.
  int32_t menu_tip;
  bool armed;
  int32_t after_drawn;  // the count after a game that drew the reminder
};

TEST(HomeGamesStartTest, TheReminderIsArmedWhileDueAndCountedOnceDrawn) {
  // The count runs from 0 to 9, so the tenth game that draws the reminder turns it off: 9 becomes
  // -1, not 10. Once at -1 it stays there.
  const std::vector<tip_case> cases = {{0, true, 1}, {3, true, 4}, {9, true, -1}, {-1, false, -1}};
  for (const tip_case &c : cases) {
    SCOPED_TRACE(c.menu_tip);
    start_world w;
    w.settings->menu_tip = c.menu_tip;
    put(w.settings->menu_pad, sizeof w.settings->menu_pad, "rightstick");
    w.settings->aspect = 2;
    w.options.screen_margin = 3;
    w.home->device = 2;
    ASSERT_EQ(w.begin(1), 0);
    // Made directly and not through `hand_over`, since only the menu's contents are tested.
    // `after` does not receive the menu: whether the reminder was drawn is told to it by an
    // argument.
    std::unique_ptr<kestrin_pause, decltype(&kestrin_pause_destroy)> pause(
        kestrin_home_games_pause(w.games.get(), w.start.get(), nullptr, w.home.get()), &kestrin_pause_destroy);
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(kestrin_pause_reminder_pending(pause.get()), c.armed ? 1 : 0);
    if (c.armed) {
      // The reminder names the pad button that the settings give to the menu.
      EXPECT_STREQ(pause->reminder_text, "rightstick");
    }
    EXPECT_EQ(pause->game, 0);
    EXPECT_EQ(pause->profile, 0);
    // The menu carries the settings' aspect even though this start plays Faithful, where the
    // picture stays at 160x144.
    EXPECT_EQ(pause->aspect, 2u);
    EXPECT_EQ(pause->margin, 2);
    EXPECT_EQ(pause->device, 2);
    // With the host's start function and its context the menu has what it needs to call back into
    // the same games host.
    EXPECT_EQ(pause->host.start, w.host.start);
    EXPECT_EQ(pause->host.context, w.games.get());
    // A game that did not draw it leaves the count; one that did steps it and stores the settings.
    EXPECT_EQ(w.after(result_of(nullptr), 0), 0);
    EXPECT_EQ(w.settings->menu_tip, c.menu_tip);
    // The second result on the same start differs only in the last argument, so the step in the
    // count can come from nothing else.
    EXPECT_EQ(w.after(result_of(nullptr), 1), 0);
    EXPECT_EQ(w.settings->menu_tip, c.after_drawn);
    if (c.menu_tip != -1) {
      // The file writes the reminder's end as a word, not as -1.
      EXPECT_TRUE(w.stored_line(c.after_drawn < 0 ? "menu_tip=off" : "menu_tip=" + std::to_string(c.after_drawn)))
          << w.stored();
    }
  }
}

// ---- Real starts through the table

// A games host whose Ages ROM is a header-road game (unrecognized: Faithful), started windowless on mGBA for 30
// frames.
struct header_road_world : start_world {
  // These two hide the base's members of the same names. `run` fills these; `after` would fill the
  // base's.
  std::string message;
  int32_t slow = -1;
  header_road_world() {
    kestrin::test::TestRom rom;
    // The image is complete only after `finish`, so it is taken afterwards.
    EXPECT_TRUE(rom.finish()) << rom.error;
    set(settings->rom[0], put("fixture.gbc", rom.image));
    options.no_window = 1;
    options.mute = 1;
    // Ends the game by itself; no window or player is there to stop it.
    options.frames = 30;
    options.core = 2;
  }
  // Goes through the host table as the launcher does. One call does the whole round that the tests
  // above take in steps: options, hand-over, the session and what its result leaves.
  int run(int32_t command) {
    char text[256] = "untouched";
    // Covers the whole game, so the log holds the session's lines as well as the start's.
    testing::internal::CaptureStderr();
    const int answer =
        host.start(host.context, command, home.get(), nullptr, nullptr, nullptr, text, sizeof text, &slow);
    log = testing::internal::GetCapturedStderr();
    message = text;
    return answer;
  }
};

TEST(HomeGamesStartTest, AHeaderRoadGameRunsThroughTheTableToItsFrameLimit) {
  header_road_world w;
  ASSERT_NE(w.host.start, nullptr);
  EXPECT_EQ(w.run(1), 0) << w.log;
  EXPECT_EQ(w.message, "") << w.log;
  EXPECT_EQ(w.slow, 0);
  EXPECT_NE(w.log.find("kestrin: starting Oracle of Ages in the faithful profile (160x144), windowed at scale 2, "
                       "continuous transitions off, item hotkeys off, 0 mods, language en\n"),
            std::string::npos)
      << w.log;
  // The line is printed before the session opens its core, so a core that fails still leaves the
  // log saying what was being started.
  EXPECT_LT(w.log.find("kestrin: starting"), w.log.find("kestrin: core "));
  EXPECT_NE(w.log.find("kestrin: 30 frames, 0 late"), std::string::npos) << w.log;
  // A command that starts no game: nothing run, nothing said.
  EXPECT_EQ(w.run(6), 0);
  // The table answers 0 for such a command, where `kestrin_home_games_options` answers -1: for the
  // launcher it is simply a return to the home.
  EXPECT_EQ(w.log, "");
  EXPECT_EQ(w.message, "");
}

TEST(HomeGamesStartTest, TwoStartsWithRecordWriteTheRouteOnce) {
  header_road_world w;
  const std::string route = w.dir.file("game.route");
  // The options keep a bare pointer, so `route` has to live until the last run.
  w.options.record = route.c_str();
  EXPECT_EQ(w.run(1), 0) << w.log;
  EXPECT_EQ(w.message, "Route written to " + route + ".") << w.log;
  ASSERT_TRUE(std::filesystem::exists(route));
  // Removed so that a second route would be seen: if the file stayed, its existence after the next
  // run would tell nothing.
  std::filesystem::remove(route);
  EXPECT_EQ(w.run(1), 0) << w.log;
  EXPECT_EQ(w.message, "") << w.log;
  EXPECT_FALSE(std::filesystem::exists(route)) << w.log;
}

// A route that cannot be written at the game's end (its folder full) is said on the home after the game.
TEST(HomeGamesStartTest, ARouteNotWrittenIsSaidOnTheHome) {
  header_road_world w;
  const std::string route = w.dir.file("game.route");
  w.options.record = route.c_str();
  // Makes the write step fail with "no space left" for as long as this object lives. It has no
  // effect until the failing file operations are installed below.
  const kestrin::test::FailingSteps full(kestrin::test::file_step::write, ENOSPC, -1);
  kestrin_session_seam_route_file_ops(&kestrin::test::failing_file_ops);
  const int answer = w.run(1);
  // The hook outlives the test, so the usual operations go back right after the run, before any
  // check, and later tests write their routes normally.
  kestrin_session_seam_route_file_ops(nullptr);
  // The game itself ended well: a lost route changes the message, not the answer.
  EXPECT_EQ(answer, 0) << w.log;
  EXPECT_EQ(w.message, "The route could not be written: No space left on device.") << w.log;
  // The log names the path, which the sentence on the home leaves out.
  EXPECT_NE(w.log.find("kestrin: cannot finish writing " + route + ": No space left on device"), std::string::npos)
      << w.log;
  // No half-written route may remain, as it could be taken for a complete one.
  EXPECT_FALSE(std::filesystem::exists(route));
}

}  // namespace
}  // namespace home_games_start_test
