#include "game/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/whole_file.h"
#include "support/temp_dir.h"

namespace {

using kestrin::test::temp_dir;

// A save's files are the same set whichever way the save is named: a save beside its ROM and one "--save" names.
TEST(FileNames, ASavesFilesAreItsCompanionsAndItsModsStorage) {
  const std::vector<std::string> beside_rom = {"g.sav",      "g.state",       "g.mods.sav",
                                               "g.mods.state", "g.mods.store", "g.store"};
  EXPECT_EQ(kestrin_save_files("g.sav"), beside_rom);
  const std::vector<std::string> given = {"other/x.sav",        "other/x.state",       "other/x.mods.sav",
                                          "other/x.mods.state", "other/x.mods.store", "other/x.store"};
  EXPECT_EQ(kestrin_save_files("other/x.sav"), given);
  const std::vector<std::string> no_ending = {"x",         "x.state",      "x.mods.sav",
                                              "x.mods.state", "x.mods.store", "x.store"};
  EXPECT_EQ(kestrin_save_files("x"), no_ending);
  EXPECT_TRUE(kestrin_save_files("").empty());
  EXPECT_TRUE(kestrin_save_files(nullptr).empty());
}

// The companion's name in a folder of its own (an empty one: its name limit is the file system's).
std::string save_companion(const std::string &save, const char *suffix) {
  char out[kestrin_file_stream_path_size] = "?";
  return kestrin_file_beside_save(save.c_str(), suffix, out, sizeof out) == 0 ? out : "(none)";
}

TEST(FileNames, ACompanionIsTheSaveLessItsEndingThenTheSuffix) {
  struct Case {
    const char *save;
    const char *companion;
  };
  const Case cases[] = {
      {"game.sav", "game.store"},       {"game.SAV", "game.SAV.store"}, {"x", "x.store"},
      {"a/b.sav", "a/b.store"},         {".sav", ".sav.store"},         {"x.sav.sav", "x.sav.store"},
      {"game.save", "game.save.store"}, {"a/.sav", "a/.sav.store"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(save_companion(c.save, ".store"), c.companion) << c.save;
  }
  char out[8];
  EXPECT_EQ(kestrin_file_beside_save("game.sav", ".state", out, sizeof out), ENAMETOOLONG);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(kestrin_file_beside_save(nullptr, ".state", out, sizeof out), EINVAL);
}

// A save whose name leaves no room for the suffix still has its companions, fitted to the folder's limit, each
// the same every time and told apart from another save's.
TEST(FileNames, ALongSavesCompanionsAreFittedToTheFolder) {
  temp_dir dir("kestrin-file-names");
  const size_t limit = static_cast<size_t>(::pathconf(dir.path.c_str(), _PC_NAME_MAX));
  const std::string save = dir.file(std::string(limit - 4, 's') + ".sav");
  const std::string other = dir.file(std::string(limit - 5, 's') + "t.sav");
  for (const char *suffix : kestrin_save_companions) {
    SCOPED_TRACE(suffix);
    const std::string companion = save_companion(save, suffix);
    const std::string name = std::filesystem::path(companion).filename().string();
    EXPECT_LE(name.size(), limit);
    EXPECT_TRUE(name.ends_with(suffix)) << name;
    EXPECT_EQ(name.rfind("sss", 0), 0u) << name;
    EXPECT_EQ(save_companion(save, suffix), companion);
    EXPECT_NE(save_companion(other, suffix), companion);
    ASSERT_FALSE(dir.write(name, {1}).empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(companion));
  }
  // A save's stem past the limit has no companion: no such name can exist.
  char out[kestrin_file_stream_path_size];
  EXPECT_EQ(kestrin_file_beside_save(dir.file(std::string(limit + 1, 's')).c_str(), ".state", out, sizeof out),
            ENAMETOOLONG);
}

// The folder's current spelling restored when the test ends.
struct working_folder {
  std::filesystem::path before = std::filesystem::current_path();
  explicit working_folder(const std::filesystem::path &folder) { std::filesystem::current_path(folder); }
  ~working_folder() { std::filesystem::current_path(before); }
};

// One file under every spelling, whether it exists yet or not; other files never.
TEST(FileNames, TwoNamesOfOneFileAreToldByTheFileNotTheSpelling) {
  temp_dir dir("kestrin-file-names");
  std::filesystem::create_directories(dir.file("sub"));
  std::filesystem::create_directory_symlink(dir.path, dir.file("folder-link"));
  std::filesystem::create_symlink(dir.file("g.sav"), dir.file("file-link"));
  std::filesystem::create_symlink("g.sav", dir.file("relative-link"));
  const working_folder here(dir.path);
  const std::string save = dir.file("g.sav");
  struct Case {
    std::string other;
    int same;
  };
  const Case cases[] = {
      {save, 1},
      {"g.sav", 1},
      {"./g.sav", 1},
      {dir.file("./g.sav"), 1},
      {dir.file("sub/../g.sav"), 1},
      {dir.file("folder-link/g.sav"), 1},
      {dir.file("file-link"), 1},
      {"relative-link", 1},
      {dir.file("folder-link/relative-link"), 1},
      {dir.file("h.sav"), 0},
      {dir.file("g.sav.state"), 0},
      {dir.file("sub/g.sav"), 0},
      {dir.file("no-folder/g.sav"), 0},
      {"", 0},
  };
  for (const bool exists : {false, true}) {
    if (exists) {
      ASSERT_FALSE(dir.write("g.sav", {1}).empty());
    }
    for (const Case &c : cases) {
      EXPECT_EQ(kestrin_file_same(save.c_str(), c.other.c_str()), c.same) << c.other << (exists ? "" : " (not yet)");
      EXPECT_EQ(kestrin_file_same(c.other.c_str(), save.c_str()), c.same) << c.other << " (the other way round)";
    }
  }
  // A second hard link of an existing file is that file.
  ASSERT_EQ(::link(save.c_str(), dir.file("hard.sav").c_str()), 0);
  EXPECT_EQ(kestrin_file_same(save.c_str(), dir.file("hard.sav").c_str()), 1);
  EXPECT_EQ(kestrin_file_same(save.c_str(), nullptr), 0);
}

// A folder that folds case compares names by their fold: ASCII, Latin, Greek and Cyrillic letters; bytes that
// begin no character stay as they are. A folder that does not fold keeps the exact bytes.
TEST(FileNames, ANamesKeyIsItsFoldWhereTheFolderFoldsCase) {
  struct Case {
    std::string_view name;
    std::string_view key;
  };
  const Case cases[] = {
      {"G.SAV", "g.sav"},
      {"g.State", "g.state"},
      {"\xc3\x84RGER.gbc", "\xc3\xa4rger.gbc"},  // Ä
      {"\xc5\xb8", "\xc3\xbf"},                  // Ÿ to ÿ
      {"\xce\xa3\xcf\x82", "\xcf\x83\xcf\x83"},  // Σ and final ς
      {"\xd0\x81\xd0\xaf", "\xd1\x91\xd1\x8f"},  // Ё Я
      {"\xef\xbc\xa1", "\xef\xbd\x81"},          // full-width A
      {"STRA\u00dfE", "stra\u00dfe"},            // ß has no simple fold
      {"A\xff\xc3", "a\xff\xc3"},                // bytes of no character
      {"\xc0\x81\x42", "\xc0\x81\x62"},          // an overlong form is no character
      {"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_name_key(1, c.name), c.key) << c.name;
    EXPECT_EQ(kestrin_name_key(0, c.name), c.name);
  }
}

// A folder of this machine's own file systems keeps exact names, unless the test marks it as folding.
TEST(FileNames, AFolderFoldsCaseOnlyWhereItsFileSystemDoes) {
  temp_dir dir("kestrin-file-names");
  EXPECT_EQ(kestrin_folder_folds_case(dir.path.c_str()), 0);
  EXPECT_EQ(kestrin_folder_folds_case(dir.file("missing").c_str()), 0);
  EXPECT_EQ(kestrin_folder_folds_case(nullptr), 0);
  EXPECT_EQ(kestrin_folder_folds_case(""), 0);
  const std::string save = dir.file("g.sav");
  ASSERT_FALSE(dir.write("g.sav", {1}).empty());
  EXPECT_EQ(kestrin_file_same(save.c_str(), dir.file("G.SAV").c_str()), 0);
}

// Where the folder folds case, every spelling in another case is the file, whether it is there yet or not.
TEST(FileNames, AFoldingFolderTakesEverySpellingInAnotherCaseForTheFile) {
  temp_dir dir("kestrin-file-names");
  std::filesystem::create_directories(dir.file("sub"));
  kestrin_file_seam_folding_folder(dir.path.c_str());
  const std::string save = dir.file("g.sav");
  struct Case {
    std::string other;
    int same;
  };
  const Case cases[] = {
      {dir.file("G.SAV"), 1}, {dir.file("g.SAV"), 1},       {dir.file("G.sav"), 1},     {dir.file("sub/../G.Sav"), 1},
      {dir.file("h.sav"), 0}, {dir.file("G.SAV.state"), 0}, {dir.file("sub/G.SAV"), 0},
  };
  for (const bool exists : {false, true}) {
    if (exists) {
      ASSERT_FALSE(dir.write("g.sav", {1}).empty());
    }
    EXPECT_EQ(kestrin_folder_folds_case(dir.path.c_str()), 1);
    for (const Case &c : cases) {
      EXPECT_EQ(kestrin_file_same(save.c_str(), c.other.c_str()), c.same) << c.other << (exists ? "" : " (not yet)");
      EXPECT_EQ(kestrin_file_same(c.other.c_str(), save.c_str()), c.same) << c.other << " (the other way round)";
    }
  }
  kestrin_file_seam_folding_folder(nullptr);
  EXPECT_EQ(kestrin_folder_folds_case(dir.path.c_str()), 0);
  EXPECT_EQ(kestrin_file_same(save.c_str(), dir.file("G.SAV").c_str()), 0);
}

// A real folding folder where the machine has one (KESTRIN_TEST_FOLDING_DIR: an empty folder on exFAT or FAT,
// through FUSE too, where each spelling of a name may have a number of its own): the fold is found by the file
// system itself, for files and for folders in any spelling.
TEST(FileNames, ARealFoldingFolderIsFoundAndComparedByItsFold) {
  const char *given = std::getenv("KESTRIN_TEST_FOLDING_DIR");
  if (given == nullptr || given[0] == '\0') GTEST_SKIP() << "no folding folder given (KESTRIN_TEST_FOLDING_DIR)";
  temp_dir dir("kestrin-file-names", given);
  std::filesystem::create_directories(dir.file("Sub"));
  ASSERT_FALSE(dir.write("Sub/g.gbc", {1}).empty());
  EXPECT_EQ(kestrin_folder_folds_case(dir.file("Sub").c_str()), 1);
  const std::string save = dir.file("Sub/g.sav");
  for (const bool exists : {false, true}) {
    if (exists) {
      ASSERT_FALSE(dir.write("Sub/g.sav", {1}).empty());
    }
    for (const std::string &other : {dir.file("Sub/G.SAV"), dir.file("SUB/g.Sav"), dir.file("sub/G.sav")}) {
      EXPECT_EQ(kestrin_file_same(save.c_str(), other.c_str()), 1) << other << (exists ? "" : " (not yet)");
    }
    EXPECT_EQ(kestrin_file_same(save.c_str(), dir.file("SUB/h.sav").c_str()), 0);
  }
}

}  // namespace
