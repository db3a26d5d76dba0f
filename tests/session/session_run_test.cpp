// kestrin_session_run in-process on the windowless backend: a header-road game to its frame limit with its
// screenshot, battery save and report; the refusals of the start.
#include "session_fixture.h"
#include "session_mods.h"
#include "support/failing_file_ops.h"

#include "core/core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::test {
namespace {

// A text the options point to, kept until the test program ends.
const char *strdup_kept(const std::string &text) {
  static std::deque<std::string> kept;
  return kept.emplace_back(text).c_str();
}

std::vector<std::string> scratch_names(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SessionRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    image = session_plain_rom();
    ASSERT_FALSE(image.empty());
    rom = dir.file("fixture.gbc");
    ASSERT_TRUE(write_bytes(rom, image));
  }
  ScratchDir dir;
  std::vector<uint8_t> image;
  std::string rom;
};

TEST_F(SessionRunTest, HeaderRoadGameRunsToItsLimitWithPictureSaveAndReport) {
  SessionRun run(rom);
  const std::string screenshot = dir.file("out.ppm");
  run.options.frames = 600;
  run.options.screenshot = screenshot.c_str();
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_STREQ(run.result.message, "");
  EXPECT_EQ(run.result.frames, 600u);
  EXPECT_EQ(run.result.late, 0u);

  const CoreEnd end = run_core(image, 600);
  ASSERT_EQ(end.sram.size(), 8192u);
  EXPECT_EQ(read_bytes(screenshot), ppm_of(end.pixels));
  EXPECT_EQ(read_bytes(dir.file("fixture.sav")), end.sram);
  // The picture is the game's: the stripes of palette 0 (blue, blue, red, red, green, green, white, white).
  EXPECT_NE(end.pixels[0], end.pixels[2]);
  EXPECT_EQ(end.pixels[0], end.pixels[8]);

  const std::regex report(header_road_report(image, dir.path, 600));
  EXPECT_TRUE(std::regex_match(run.err, report)) << run.err;

  // Nothing but the game's own files: no settings file beside them.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fixture.gbc", "fixture.sav", "out.ppm"}));
}

TEST_F(SessionRunTest, TheSaveGivenIsLoadedAndStoredBackWhole) {
  const std::string given = dir.file("given.sav");
  ASSERT_TRUE(write_bytes(given, std::vector<uint8_t>(8192, 0x5A)));
  SessionRun run(rom);
  run.options.frames = 600;
  run.options.save = given.c_str();
  ASSERT_EQ(run.run(), 0) << run.err;
  const std::vector<uint8_t> stored = read_bytes(given);
  ASSERT_EQ(stored.size(), 8192u);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(stored[i], i) << i;                   // the game's own writes
  for (size_t i = 0x200; i < stored.size(); ++i) ASSERT_EQ(stored[i], 0x5A) << i;  // the rest as loaded
  EXPECT_FALSE(file_exists(dir.file("fixture.sav")));
  EXPECT_NE(run.err.find("saves written to " + given + "\n"), std::string::npos) << run.err;
}

TEST_F(SessionRunTest, RefusalsOfTheStartEndTheRunWithTheirSentence) {
  struct Case {
    const char *name;
    std::function<void(SessionRun &, const std::string &dir)> set;
    std::string sentence;  // "%s" is the scratch folder
  };
  // "--save other/x.sav" and a screenshot named from that folder.
  const auto shot_beside_given_save = [](const std::string &shot) {
    return [shot](SessionRun &r, const std::string &d) {
      std::filesystem::create_directory(d + "/other");
      r.options.save = strdup_kept(d + "/other/x.sav");
      r.options.screenshot = strdup_kept(d + "/other/" + shot);
    };
  };
  const std::vector<Case> cases = {
      {"save of the wrong size",
       [](SessionRun &, const std::string &d) { write_bytes(d + "/fixture.sav", std::vector<uint8_t>(100)); },
       "%s/fixture.sav is not a raw SRAM image of the right size: 100 bytes, where a save has 8192 bytes; move it away "
       "to start without it"},
      // An empty save beside the ROM: its size, the size a save has, and the way to start without it.
      {"empty save", [](SessionRun &, const std::string &d) { write_bytes(d + "/fixture.sav", {}); },
       "%s/fixture.sav is not a raw SRAM image of the right size: 0 bytes, where a save has 8192 bytes; move it away "
       "to start without it"},
      // A save path too long to hold is named (cut in its middle), its reason kept.
      {"save path too long",
       [](SessionRun &r, const std::string &d) { r.options.save = strdup_kept(d + "/" + std::string(4200, 's')); }, ""},
      {"swim hold without a profile", [](SessionRun &r, const std::string &) { r.options.swim_hold = 1; },
       "this image does not support --swim-hold"},
      {"cheats without a profile", [](SessionRun &r, const std::string &) { r.options.cheats = 1; },
       "this image does not support --cheats"},
      {"instant text without a profile", [](SessionRun &r, const std::string &) { r.options.text_speed = 2; },
       "this image does not support --text-speed instant"},
      {"compact text without Enhanced", [](SessionRun &r, const std::string &) { r.options.text = 2; },
       "--text compact plays in Enhanced alone, on Ages, Seasons and the fan games made on them"},
      {"the wide box without Enhanced", [](SessionRun &r, const std::string &) { r.options.text_box = 2; },
       "--text-box wide plays in Enhanced alone, on Ages, Seasons and the fan games made on them"},
      {"missing ROM", [](SessionRun &r, const std::string &) { r.options.rom = "/nonexistent/fixture.gbc"; }, ""},
      // What the run writes at its end is checked before anything plays.
      {"recording onto a folder",
       [](SessionRun &r, const std::string &d) {
         std::filesystem::create_directory(d + "/route");
         r.options.record = strdup_kept(d + "/route");
       },
       "cannot write %s/route: " + std::string(std::strerror(EISDIR))},
      {"screenshot into a missing folder",
       [](SessionRun &r, const std::string &d) { r.options.screenshot = strdup_kept(d + "/none/shot.ppm"); },
       "cannot write %s/none/shot.ppm: " + std::string(std::strerror(ENOENT))},
      {"screenshot onto a folder", [](SessionRun &r, const std::string &d) { r.options.screenshot = strdup_kept(d); },
       "cannot write %s: " + std::string(std::strerror(EISDIR))},
      // The game's files are told by the file, however named, before they exist.
      {"screenshot naming the save not there yet, another way",
       [](SessionRun &r, const std::string &d) { r.options.screenshot = strdup_kept(d + "/./fixture.sav"); },
       "--screenshot names a file of this game or of its settings (%s/fixture.sav)"},
      {"screenshot through a link to the folder, naming the savestate",
       [](SessionRun &r, const std::string &d) {
         std::filesystem::create_directory_symlink(d, d + "/folder-link");
         r.options.screenshot = strdup_kept(d + "/folder-link/fixture.state");
       },
       "--screenshot names a file of this game or of its settings (%s/fixture.state)"},
      {"screenshot onto a link naming the save not there yet",
       [](SessionRun &r, const std::string &d) {
         std::filesystem::create_symlink("fixture.sav", d + "/shot.ppm");
         r.options.screenshot = strdup_kept(d + "/shot.ppm");
       },
       "--screenshot names a file of this game or of its settings (%s/fixture.sav)"},
      {"screenshot naming the save with mods",
       [](SessionRun &r, const std::string &d) { r.options.screenshot = strdup_kept(d + "/fixture.mods.sav"); },
       "--screenshot names a file of this game or of its settings (%s/fixture.mods.sav)"},
      // The save "--save" names has the same companions as the one beside the ROM.
      {"screenshot naming the mods' storage of the save --save names", shot_beside_given_save("x.store"),
       "--screenshot names a file of this game or of its settings (%s/other/x.store)"},
      {"screenshot naming the save with mods beside the save --save names",
       shot_beside_given_save("../other/x.mods.sav"),
       "--screenshot names a file of this game or of its settings (%s/other/x.mods.sav)"},
      {"language pack naming the save",
       [](SessionRun &r, const std::string &d) { r.options.language_pack = strdup_kept(d + "/fixture.sav"); },
       "--language-pack names a file of this game or of its settings (%s/fixture.sav)"},
      // The battery save is an output too: where it cannot be stored is known before anything plays.
      {"battery save in a missing folder",
       [](SessionRun &r, const std::string &d) { r.options.save = strdup_kept(d + "/none/x.sav"); },
       "the battery save cannot be stored in %s/none/x.sav: " + std::string(std::strerror(ENOENT)) +
           "; --save names a save elsewhere"},

  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string path = scratch.file("fixture.gbc");
    ASSERT_TRUE(write_bytes(path, image));
    SessionRun run(path);
    c.set(run, scratch.path);
    EXPECT_EQ(run.run(), 1);
    ASSERT_STRNE(run.result.message, "");
    std::string sentence = c.sentence;
    if (const size_t at = sentence.find("%s"); at != std::string::npos) sentence.replace(at, 2, scratch.path);
    if (!sentence.empty()) {
      EXPECT_EQ(run.result.message, sentence);
    }
    if (std::string(c.name) == "save path too long") {
      EXPECT_EQ(std::string(run.result.message).rfind("the battery save's path is too long: " + scratch.path, 0), 0u)
          << run.result.message;
    }
    EXPECT_TRUE(run.has_line(std::string("kestrin: ") + run.result.message)) << run.err;
    EXPECT_TRUE(run.lines_starting("kestrin: version").empty()) << run.err;
    EXPECT_EQ(run.result.frames, 0u);
    EXPECT_EQ(temporaries_of(scratch.path + "/route", ".partial"), 0);
  }
}

// The command line's options that only the Enhanced view reads are named in one line when the game plays
// without it; nothing is said of them with the view, nor when none was given.
TEST_F(SessionRunTest, OptionsOnlyTheEnhancedViewReadsAreNamedWhenItDoesNotPlay) {
  const std::string line = "kestrin: --text-size, --camera and --aspect are not used: this game plays without the "
                           "Enhanced view (--enhanced)";
  SessionRun run(rom);
  run.options.frames = 10;
  run.options.text_size = 2;
  run.options.camera = 1;
  run.options.aspect = 3;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_TRUE(run.has_line(line)) << run.err;
  SessionRun plain(rom);
  plain.options.frames = 10;
  ASSERT_EQ(plain.run(), 0) << plain.err;
  EXPECT_TRUE(plain.lines_starting("kestrin: --").empty()) << plain.err;
}

// A ROM of a 255-byte name ending ".gb" has a save of 256 bytes, which no folder takes: refused before anything
// plays, saying so and that --save names another, and nothing is made.
TEST_F(SessionRunTest, ASaveWhoseNameNoFolderTakesIsRefusedBeforePlay) {
  const std::string stem(252, 'r');
  const std::string path = dir.file(stem + ".gb");
  ASSERT_TRUE(write_bytes(path, image));
  SessionRun run(path);
  run.options.frames = 60;
  EXPECT_EQ(run.run(), 1);
  const std::string reason = ": its name is too long for its folder; --save names another";
  EXPECT_TRUE(std::string(run.result.message).ends_with(reason)) << run.result.message;
  EXPECT_EQ(run.result.frames, 0u);
  EXPECT_EQ(scratch_names(dir.path), (std::vector<std::string>{"fixture.gbc", stem + ".gb"}));
}

// A battery save kept in a synced folder and linked beside the ROM (a chain of two links, a link naming a file not
// there yet): the game starts from the file the link names, stores its saves there, and the link stays.
TEST_F(SessionRunTest, ABatterySaveThatIsALinkIsStoredInTheFileItNames) {
  namespace fs = std::filesystem;
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links;  // a link under the game's or the synced folder
    std::string named;                                       // the file stored, in the synced folder
    bool there;                                              // a save there before the run
  };
  const std::vector<Case> cases = {
      {"a link into another folder", {{"fixture.sav", "@g.sav"}}, "g.sav", true},
      {"a chain of two", {{"fixture.sav", "@mid.sav"}, {"@mid.sav", "g.sav"}}, "g.sav", true},
      {"a link naming a save not there yet", {{"fixture.sav", "@g.sav"}}, "g.sav", false},
  };
  const std::vector<uint8_t> old_save(8192, 0x5A);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch, synced;
    const std::string path = scratch.file("fixture.gbc"), save = scratch.file("fixture.sav");
    ASSERT_TRUE(write_bytes(path, image));
    const auto placed = [&](const std::string &name) {
      return name[0] == '@' ? synced.file(name.substr(1)) : scratch.file(name);
    };
    for (const auto &[link, to] : c.links) fs::create_symlink(to[0] == '@' ? placed(to) : to, placed(link));
    if (c.there) {
      ASSERT_TRUE(write_bytes(synced.file(c.named), old_save));
    }
    SessionRun run(path);
    run.options.frames = 600;
    ASSERT_EQ(run.run(), 0) << run.err;
    for (const auto &[link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(placed(link))) << link;
      EXPECT_EQ(fs::read_symlink(placed(link)).string(), to[0] == '@' ? placed(to) : to) << link;
    }
    const std::vector<uint8_t> stored = read_bytes(synced.file(c.named));
    ASSERT_EQ(stored.size(), 8192u);
    if (!c.there) {
      EXPECT_EQ(stored, run_core(image, 600).sram);
    } else {
      for (size_t i = 0; i < 256; ++i) ASSERT_EQ(stored[i], i) << i;                   // the game's own writes
      for (size_t i = 0x200; i < stored.size(); ++i) ASSERT_EQ(stored[i], 0x5A) << i;  // the rest as loaded
    }
    EXPECT_EQ(scratch_names(scratch.path), (std::vector<std::string>{"fixture.gbc", "fixture.sav"}));
    EXPECT_NE(run.err.find("saves written to " + save + "\n"), std::string::npos) << run.err;
  }
}

// A ROM named with any name the folder takes has its battery save stored beside it, the save's name as long:
// the temporary of each store never makes the name too long.
TEST_F(SessionRunTest, ARomWithTheLongestNameTheFolderTakesStoresItsSave) {
  for (const size_t length : {226u, 250u, 255u}) {
    SCOPED_TRACE(length);
    ScratchDir scratch;
    const std::string stem(length - 4, 'r');
    const std::string path = scratch.file(stem + ".gbc"), save = scratch.file(stem + ".sav");
    ASSERT_TRUE(write_bytes(path, image));
    SessionRun run(path);
    run.options.frames = 600;
    ASSERT_EQ(run.run(), 0) << run.err;
    const std::vector<uint8_t> stored = read_bytes(save);
    ASSERT_EQ(stored.size(), 8192u);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(stored[i], i) << i;
    EXPECT_EQ(scratch_names(scratch.path), (std::vector<std::string>{stem + ".gbc", stem + ".sav"}));
  }
}

// A full disk at the battery store (every write stops half-way with ENOSPC): the game goes on to its limit, the
// player is told once which file and why, the old save stays whole, and every later store tries again. When
// the disk frees up before the end the end's store keeps the game; when it never does, the run's failure
// names the file and the reason.
TEST_F(SessionRunTest, AFullDiskAtTheBatteryStoreKeepsTheGameAndTheOldSave) {
  const std::vector<uint8_t> old_save(8192, 0x5A);
  for (const int failures : {2, -1}) {
    SCOPED_TRACE(failures < 0 ? "the disk stays full" : "the disk frees up after two stores");
    ScratchDir scratch;
    const std::string path = scratch.file("fixture.gbc"), save = scratch.file("fixture.sav");
    ASSERT_TRUE(write_bytes(path, image));
    ASSERT_TRUE(write_bytes(save, old_save));
    SessionRun run(path);
    run.options.frames = 700;
    const int status = run_on_full_disk(run, failures);

    EXPECT_EQ(run.result.frames, 700u) << run.err;
    const std::string reason = std::strerror(ENOSPC);
    EXPECT_EQ(run.lines_starting("kestrin: the battery save could not be stored in " + save + ": " + reason +
                                 "; the game goes on")
                  .size(),
              1u)
        << run.err;
    EXPECT_EQ(scratch_names(scratch.path), (std::vector<std::string>{"fixture.gbc", "fixture.sav"}));
    if (failures < 0) {
      EXPECT_EQ(status, 1) << run.err;
      EXPECT_EQ(std::string(run.result.message), "the battery save could not be stored in " + save + ": " + reason);
      EXPECT_EQ(read_bytes(save), old_save);
      EXPECT_TRUE(run.lines_starting("kestrin: the battery save is stored").empty()) << run.err;
    } else {
      EXPECT_EQ(status, 0) << run.err;
      EXPECT_TRUE(run.has_line("kestrin: the battery save is stored in " + save + " again")) << run.err;
      std::vector<uint8_t> end = run_core(image, 700).sram;
      const std::vector<uint8_t> stored = read_bytes(save);
      ASSERT_EQ(stored.size(), 8192u);
      for (size_t i = 0; i < 256; ++i) ASSERT_EQ(stored[i], end[i]) << i;              // the game's own writes
      for (size_t i = 0x200; i < stored.size(); ++i) ASSERT_EQ(stored[i], 0x5A) << i;  // the rest as loaded
    }
  }
}

// A battery save that is there but cannot be read ends the start with its path and the reason, and stays as
// it was: the game never starts empty to store its new save over it at the 300th frame. Only a file that is
// not there means no save.
TEST_F(SessionRunTest, ASaveThatCannotBeReadIsRefusedAndKept) {
  namespace fs = std::filesystem;
  struct Case {
    const char *name;
    std::function<void(const std::string &save)> make;
    const char *reason;
    bool needs_rights = false;  // root reads whatever its rights say
  };
  const std::vector<Case> cases = {
      {"a link to itself", [](const std::string &save) { fs::create_symlink("fixture.sav", save); },
       "Too many levels of symbolic links"},
      {"a folder in its place",
       [](const std::string &save) {
         fs::create_directory(save);
         write_bytes(save + "/inside", {1, 2, 3});
       },
       "it is a folder"},
      {"a FIFO in its place", [](const std::string &save) { ASSERT_EQ(mkfifo(save.c_str(), 0600), 0); },
       "it is not a plain file"},
      {"no right to read it",
       [](const std::string &save) {
         write_bytes(save, std::vector<uint8_t>(8192, 0x77));
         fs::permissions(save, fs::perms::none);
       },
       "Permission denied", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_rights && geteuid() == 0) continue;
    ScratchDir scratch;
    const std::string path = scratch.file("fixture.gbc"), save = scratch.file("fixture.sav");
    ASSERT_TRUE(write_bytes(path, image));
    c.make(save);
    const fs::file_status before = fs::symlink_status(save);
    SessionRun run(path);
    run.options.frames = 600;
    EXPECT_EQ(run.run(), 1) << run.err;
    EXPECT_EQ(std::string(run.result.message),
              "cannot read the battery save " + save + ": " + c.reason + "; it is kept as it is");
    EXPECT_TRUE(run.has_line(std::string("kestrin: ") + run.result.message)) << run.err;
    EXPECT_EQ(fs::symlink_status(save).type(), before.type());
    if (before.type() == fs::file_type::symlink) {
      EXPECT_EQ(fs::read_symlink(save), "fixture.sav");
    }
    if (before.type() == fs::file_type::directory) {
      EXPECT_EQ(read_bytes(save + "/inside"), (std::vector<uint8_t>{1, 2, 3}));
    }
    if (before.type() == fs::file_type::regular) {
      fs::permissions(save, fs::perms::owner_read);
      EXPECT_EQ(read_bytes(save), std::vector<uint8_t>(8192, 0x77));
    }
  }
}

// Under the launcher (its window in the options) what the game cannot honour is dropped with a warning.
TEST_F(SessionRunTest, UnderTheLauncherWhatTheGameCannotHonourIsDropped) {
  SessionRun run(rom);
  int launcher_window = 0;  // only its presence counts here; the windowless backend never touches it
  run.options.sdl.window = reinterpret_cast<SDL_Window *>(&launcher_window);
  run.options.swim_hold = 1;
  run.options.cheats = 3;
  run.options.text_speed = 2;
  run.options.text = 2;
  run.options.text_box = 2;
  run.options.frames = 1;
  ASSERT_EQ(run.run(), 0) << run.err;
  const std::vector<std::string> warnings = {
      "kestrin: the swim's hold is not qualified for this image; this game plays without it",
      "kestrin: the instant text is not qualified for this image; this game plays with the classic text",
      "kestrin: the cheats are not qualified for this image; this game plays without them",
      "kestrin: the compact text is not qualified for this image; this game plays with the classic text",
      "kestrin: the wide text box is not qualified for this image; this game plays with the game's box",
  };
  EXPECT_EQ(run.lines_starting("kestrin: the "), warnings) << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: cheats").empty()) << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: instant text").empty()) << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: classic text").empty()) << run.err;
}

// The classic text, its speed and the game's own box ask for nothing: no guest, no text lines.
TEST_F(SessionRunTest, TheClassicTextChoicesPlayTheGameAsItIs) {
  SessionRun run(rom);
  run.options.text = 1;
  run.options.text_speed = 1;
  run.options.text_box = 1;
  run.options.frames = 10;
  ASSERT_EQ(run.run(), 0) << run.err;
  for (const char *line : {"kestrin: text", "kestrin: instant text", "kestrin: classic text", "kestrin: compact text",
                           "kestrin: wide text box"}) {
    EXPECT_TRUE(run.lines_starting(line).empty()) << run.err;
  }
  EXPECT_EQ(run.result.frames, 10u);
}

TEST_F(SessionRunTest, TheAccurateCoreIsRefusedWhenItIsNotBuiltIn) {
  if (kestrin_core_kind_available(kestrin_core_kind_sameboy)) GTEST_SKIP() << "SameBoy is part of this build";
  SessionRun run(rom);
  run.options.core = 1;
  EXPECT_EQ(run.run(), 1);
  EXPECT_STREQ(run.result.message, "the Accurate core (SameBoy) is not part of this build");
  EXPECT_TRUE(run.lines_starting("kestrin: core ").empty());
}

TEST_F(SessionRunTest, AnImageThatIsNoGameFailsBeforeAnyCore) {
  const std::string junk = dir.file("junk.gbc");
  ASSERT_TRUE(write_bytes(junk, std::vector<uint8_t>(65536, 0x11)));
  SessionRun run(junk);
  EXPECT_EQ(run.run(), 1);
  EXPECT_STRNE(run.result.message, "");
  EXPECT_TRUE(run.lines_starting("kestrin: core ").empty()) << run.err;
  EXPECT_FALSE(file_exists(dir.file("junk.sav")));
}

// A language plays on a game with a language bank: the header-road image is refused once it is read, before any
// core; a code that is no language is refused too.
TEST_F(SessionRunTest, ALanguageOnAnImageThatHasNoneFailsBeforeAnyCore) {
  const std::pair<const char *, const char *> cases[] = {
      {"fr", "--language fr plays on the US ROM of Ages or Seasons, or a fan game made on it, which this ROM is not"},
      {"xx", "--language xx: not a language (en, en-eu, fr, de, it, es)"},
  };
  for (const auto &[code, sentence] : cases) {
    SCOPED_TRACE(code);
    SessionRun run(rom);
    run.options.language = code;
    EXPECT_EQ(run.run(), 1);
    EXPECT_STREQ(run.result.message, sentence);
    EXPECT_EQ(run.lines_starting("kestrin: --language"), std::vector<std::string>{std::string("kestrin: ") + sentence});
    EXPECT_TRUE(run.lines_starting("kestrin: core ").empty()) << run.err;
  }
}

// The header road is no released game: a mod with a house cannot compose into it (before any core is made), a
// mod without one cannot reach the game's hooks, and the house to start at must be a loaded mod's.
TEST_F(SessionRunTest, ModsOnAnImageThatIsNoReleasedGameFailTheStart) {
  const std::string shop = write_mod(dir.file("mods"), "shop", mods_keeper_main());
  const std::string plain =
      write_mod(dir.file("mods"), "plain", "mod.npc('old', { existing = { ages = '2/48' } }, function(talk) end)\n");
  struct Case {
    std::string folder;
    const char *house;
    std::string sentence;
    bool core_made;
  };
  const std::vector<Case> cases = {
      {shop, nullptr,
       "mods " + mod_identity(shop) +
           " add a house, which needs the US ROM of the game as the port recognises it; this ROM is not one",
       false},
      {plain, nullptr, "cannot arm the hooks for this game", true},
      {plain, "shop", "--start-at-house: no mod loaded has a house named shop", true},
  };
  // A plain save there: a start that gets as far as copying it to the mods' save removes the copy it made.
  const std::vector<uint8_t> plain_save(8192, 0x3C);
  ASSERT_TRUE(write_bytes(dir.file("fixture.sav"), plain_save));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sentence);
    SessionRun run(rom);
    run.options.mods[0] = c.folder.c_str();
    run.options.mod_count = 1;
    run.options.start_at_house = c.house;
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.result.message, c.sentence);
    EXPECT_TRUE(run.has_line("kestrin: " + c.sentence)) << run.err;
    EXPECT_EQ(run.lines_starting("kestrin: core ").size(), c.core_made ? 1u : 0u) << run.err;
    // The mods' save made for the start is removed with it: nothing announces it.
    EXPECT_TRUE(run.lines_starting("kestrin: first game with mods: ").empty()) << run.err;
    EXPECT_FALSE(file_exists(dir.file("fixture.mods.sav")));
    EXPECT_FALSE(file_exists(dir.file("fixture.mods.store")));
    EXPECT_EQ(read_bytes(dir.file("fixture.sav")), plain_save);
  }
  // The mods' save a link naming a file not there yet: the copy is made through it and removed there, the player's
  // link stays.
  ScratchDir synced;
  std::filesystem::create_symlink(synced.file("m.sav"), dir.file("fixture.mods.sav"));
  SessionRun run(rom);
  run.options.mods[0] = plain.c_str();
  run.options.mod_count = 1;
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(std::string(run.result.message), "cannot arm the hooks for this game");
  EXPECT_TRUE(run.lines_starting("kestrin: first game with mods: ").empty()) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("fixture.mods.sav")));
  EXPECT_EQ(std::filesystem::read_symlink(dir.file("fixture.mods.sav")).string(), synced.file("m.sav"));
  EXPECT_FALSE(file_exists(synced.file("m.sav")));
}

// "--item-hotkeys=off" and an empty cheat list ask for nothing.
TEST_F(SessionRunTest, OptionsThatAskForNothingStartTheGame) {
  SessionRun off(rom);
  off.options.item_hotkeys = "off";
  off.options.cheats_given = 1;
  off.options.frames = 1;
  EXPECT_EQ(off.run(), 0) << off.err;
}

}  // namespace
}  // namespace kestrin::test
