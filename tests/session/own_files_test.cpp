// The one rule every output a player names goes through, in-process: the game's files, the settings' and what
// both name, told by the file whatever the spelling, as the folder compares names.
#include "session/own_files.h"

#include "session_fixture.h"

#include "game/file_names.h"
#include "session/session_options.h"
#include "session/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::test {
namespace {

std::unique_ptr<kestrin_settings> settings_at(const std::string &path) {
  auto settings = std::make_unique<kestrin_settings>();
  kestrin_settings_defaults(settings.get());
  std::snprintf(settings->path, sizeof settings->path, "%s", path.c_str());
  return settings;
}

// A table of the game's files and the settings' (each in three spellings: as named, through a link to its folder,
// through ".." out of a folder beside it) against the files an output may name: the files of the game, of its
// European ROM folder and of its mods; the files beside settings.txt and those it names; the same of the settings
// file a windowless run reads for its names alone. The save "--save" names has the companions the save beside the
// ROM has.
TEST(OwnFiles, EveryFileOfTheGameAndOfTheSettingsIsToldByTheFileNotTheSpelling) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  for (const char *folder : {"other", "set", "eu", "mymod", "win"}) fs::create_directory(dir.file(folder));
  fs::create_directory_symlink(dir.path, dir.file("link"));
  for (const char *there : {"g.gbc", "g.sav", "s.gbc", "other/x.sav", "set/settings.txt", "eu/eu.gbc", "eu/Other.GB",
                            "eu/readme.txt", "mymod/main.lua", "mymod/notes.txt", "win/settings.txt"})
    ASSERT_TRUE(write_bytes(dir.file(there), std::vector<uint8_t>(16)));
  const std::string rom = dir.file("g.gbc"), save = dir.file("other/x.sav"), play = dir.file("p.route"),
                    record = dir.file("r.route"), european = dir.file("eu"), mod = dir.file("mymod");
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  options.rom = rom.c_str();
  options.save = save.c_str();
  options.play = play.c_str();
  options.record = record.c_str();
  options.eu_rom = european.c_str();
  options.mods[0] = mod.c_str();
  options.mod_count = 1;
  const auto settings = settings_at(dir.file("set/settings.txt"));
  std::snprintf(settings->rom[1], sizeof settings->rom[1], "%s", dir.file("s.gbc").c_str());
  std::snprintf(settings->patch[0], sizeof settings->patch[0], "%s", dir.file("f.bps").c_str());
  std::snprintf(settings->eu_rom[0], sizeof settings->eu_rom[0], "%s", dir.file("eu.gbc").c_str());
  // A windowless run's: the file's names only, under another folder.
  const auto file = settings_at(dir.file("win/settings.txt"));
  std::snprintf(file->rom[0], sizeof file->rom[0], "%s", dir.file("w.gbc").c_str());
  options.settings_file = file.get();

  const std::vector<std::string> own = {"g.gbc",
                                        "g.sav",
                                        "g.state",
                                        "g.store",
                                        "g.mods.sav",
                                        "g.mods.state",
                                        "g.mods.store",  // the ROM's save
                                        "g.sav.playing.lock",
                                        "g.sav.importing.lock",  // its hold's and an import's lock files
                                        "g.mods.sav.playing.lock",
                                        "g.mods.sav.importing.lock",  // its save with mods' lock files
                                        "other/x.sav",
                                        "other/x.state",
                                        "other/x.store",
                                        "other/x.mods.sav",
                                        "other/x.mods.state",
                                        "other/x.mods.store",  // "--save"'s
                                        "eu",
                                        "eu/eu.gbc",
                                        "eu/Other.GB",  // the European ROM's folder
                                        "mymod/main.lua",
                                        "mymod/notes.txt",  // the mod's
                                        "set/settings.txt",
                                        "set/settings.txt.lock",
                                        "set/settings.txt.unreadable",
                                        "set/settings.txt.unreadable-2",
                                        "set/settings.txt.unreadable-9",
                                        "set/language-ages.pack",
                                        "set/language-seasons.pack",
                                        "set/language-temple.pack",  // beside the settings
                                        "s.gbc",
                                        "s.sav",
                                        "s.state",
                                        "s.mods.store",
                                        "f.bps",
                                        "f.sav",
                                        "f.mods.sav",
                                        "eu.gbc",  // the settings'
                                        "win/settings.txt",
                                        "win/language-ages.pack",
                                        "w.gbc",
                                        "w.sav",
                                        "w.state",  // the windowless run's file
                                        "p.route",
                                        "p.route.sram",
                                        "p.route.store",
                                        "p.route.session.tsv",
                                        "p.route.mod.tsv"};  // the played route
  const std::vector<std::string> recorded = {"r.route", "r.route.sram", "r.route.store", "r.route.mod.tsv"};
  const std::vector<std::string> others = {"shot.ppm",
                                           "other/y.sav",
                                           "g.ppm",
                                           "other/x.sav.ppm",
                                           "set/other.txt",
                                           "eu/readme.txt",
                                           "eu/other.gbc",
                                           "set/language-xx.pack",
                                           "set/settings.txt.unreadable-10",
                                           "win/settings.txt.ppm"};
  const auto spellings = [&](const std::string &name) {
    const size_t slash = name.find('/');
    const std::string beside = slash == std::string::npos ? "other/../" + name : "set/../" + name;
    return std::vector<std::string>{dir.file(name), dir.file("link/" + name), dir.file(beside)};
  };
  for (const int recording : {kestrin_own_record, kestrin_own_picture}) {
    for (const std::string &name : own) {
      for (const std::string &spelled : spellings(name)) {
        EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), spelled.c_str(), recording), dir.file(name))
            << spelled;
      }
    }
    for (const std::string &name : recorded) {
      for (const std::string &spelled : spellings(name)) {
        EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), spelled.c_str(), recording),
                  recording ? dir.file(name) : "")
            << spelled;
      }
    }
  }
  for (const std::string &name : others) {
    for (const std::string &spelled : spellings(name))
      EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), spelled.c_str(), 1), "") << spelled;
  }
  // The save the run plays is none of the game's other files nor the settings' (asked about without any save's
  // files): "--save" naming the ROM is refused, naming the save beside it is not.
  for (const char *name : {"g.gbc", "f.bps", "eu/Other.GB", "mymod/main.lua", "set/settings.txt", "p.route.sram"}) {
    for (const std::string &spelled : spellings(name))
      EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), spelled.c_str(), kestrin_own_save), dir.file(name))
          << spelled;
  }
  for (const char *name : {"g.sav", "other/x.sav", "s.sav", "g.mods.sav", "g.sav.playing.lock", "r.route.sram"})
    EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), dir.file(name).c_str(), kestrin_own_save), "") << name;
  // The language packs beside settings.txt are a pack's places, and the run's own pack is the other outputs' file.
  const std::string pack = dir.file("set/language-seasons.pack"), given = dir.file("given.pack");
  options.language_pack = given.c_str();
  for (const int output : {kestrin_own_record, kestrin_own_picture}) {
    EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), pack.c_str(), output), pack);
    EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), given.c_str(), output), given);
  }
  EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), pack.c_str(), kestrin_own_pack), "");
  EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), given.c_str(), kestrin_own_pack), "");
  EXPECT_EQ(kestrin_session_own_file(&options, settings.get(), dir.file("eu/eu.gbc").c_str(), kestrin_own_pack),
            dir.file("eu/eu.gbc"));
  options.language_pack = nullptr;
  // Without a settings record nor a windowless run's file, the game's files alone.
  options.settings_file = nullptr;
  EXPECT_EQ(kestrin_session_own_file(&options, nullptr, dir.file("s.gbc").c_str(), 1), "");
  EXPECT_EQ(kestrin_session_own_file(&options, nullptr, dir.file("w.gbc").c_str(), 1), "");
  EXPECT_EQ(kestrin_session_own_file(&options, nullptr, dir.file("other/x.mods.store").c_str(), 1),
            dir.file("other/x.mods.store"));
}

// In a folder that folds case (FAT, exFAT, a casefold folder) every spelling of a file in another case is that
// file, there or not yet; where it does not fold, another case is another file.
TEST(OwnFiles, AFoldingFolderTakesEveryCaseOfTheGamesFiles) {
  ScratchDir dir;
  const std::string rom = dir.file("g.gbc");
  ASSERT_TRUE(write_bytes(rom, std::vector<uint8_t>(16)));
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  options.rom = rom.c_str();
  for (const int folds : {0, 1}) {
    kestrin_file_seam_folding_folder(folds ? dir.path.c_str() : nullptr);
    for (const bool there : {false, true}) {
      if (there) {
        ASSERT_TRUE(write_bytes(dir.file("g.sav"), std::vector<uint8_t>(8192)));
      }
      for (const char *spelled : {"G.SAV", "g.Sav", "G.State", "G.GBC"}) {
        const std::string own = kestrin_session_own_file(&options, nullptr, dir.file(spelled).c_str(), 1);
        EXPECT_EQ(!own.empty(), folds == 1) << spelled << (there ? "" : " (the save not there yet)");
      }
      // "--save" naming the ROM in another case.
      EXPECT_EQ(kestrin_session_own_file(&options, nullptr, dir.file("G.GBC").c_str(), kestrin_own_save).empty(),
                folds == 0);
    }
    std::filesystem::remove(dir.file("g.sav"));
  }
  kestrin_file_seam_folding_folder(nullptr);
}

}  // namespace
}  // namespace kestrin::test
