#include "launcher/save_transfer.h"
#include "game/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/state.h"
#include "game/whole_file.h"
#include "support/failing_file_ops.h"
#include "support/game_save.h"
#include "support/kill_trial.h"
#include "support/sanitized_share.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::bytes_of;
using kestrin::test::import_time;
using kestrin::test::make_save;
using kestrin::test::read_bytes;
using kestrin::test::temp_dir;
namespace fs = std::filesystem;

// The files an import set the companion at path aside as, in name order.
std::vector<std::string> set_asides(const std::string &path) {
  std::vector<std::string> found;
  for (const auto &entry : fs::directory_iterator(fs::path(path).parent_path())) {
    if (kestrin_file_leftover_writer(entry.path().filename().c_str(), path.c_str(), ".replaced") != 0)
      found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class SaveTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { kestrin::test::use_utc(); }
  void TearDown() override { kestrin::test::failing_step = kestrin::test::file_step::none; }

  temp_dir dir{"kestrin-save-transfer", temp_dir::in_memory()};
  const bytes old_save = make_save(1, 63, 0, 1);
  const bytes new_save = make_save(1, 63, 0, 2);

  std::string save() const { return dir.file("Ages.sav"); }
  // The save and every companion, each with its own content.
  void write_all() const {
    dir.write("Ages.sav", old_save);
    for (const char *suffix : kestrin_save_companions) dir.write(std::string("Ages") + suffix, bytes_of(suffix));
  }
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    if (!fs::exists(dir.path / "Backups")) return out;
    for (const auto &entry : fs::directory_iterator(dir.path / "Backups")) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  int import(const bytes &data, kestrin_save_kept *kept, char *message, time_t now = import_time) const {
    return kestrin_save_transfer_import(save().c_str(), data.data(), data.size(), now, kept, message, 256);
  }
  // The folder's names, each an import set aside shown as "<companion>.replaced-*".
  std::vector<std::string> names_shown() const {
    std::vector<std::string> names = dir.names();
    for (std::string &name : names) {
      const size_t at = name.find(".replaced-");
      if (at != std::string::npos && kestrin_file_leftover_writer(name.c_str(), name.substr(0, at).c_str(), ".replaced"))
        name = name.substr(0, at) + ".replaced-*";
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::pair<int, std::string> recovered(const std::string &save_path);

// A pid no process has: a child's that has ended.
pid_t gone_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// What an import killed midway left of the companion at path: its set-aside name, of a process that is gone.
std::string left_aside(const std::string &path, pid_t pid) {
  return path + ".replaced-" + std::to_string(pid) + "-0123456789abcdef";
}

TEST_F(SaveTransferTest, ReadTakesAtMostASave) {
  struct read_case {
    const char *what;
    size_t size;  // SIZE_MAX: not written
    int result;
    const char *message;
  };
  const read_case cases[] = {
      {"empty", 0, 1, ""},
      {"short", 100, 1, ""},
      {"a save", 8192, 1, ""},
      {"one byte more", 8193, 0, "larger than a save"},
      {"far larger", 1 << 20, 0, "larger than a save"},
      {"missing", SIZE_MAX, 0, "No such file or directory"},
  };
  for (const read_case &c : cases) {
    const std::string path = dir.file(c.what);
    if (c.size != SIZE_MAX) dir.write(c.what, bytes(c.size, 0x42));
    uint8_t buffer[kestrin_save_size + 1];
    size_t length = 99;
    char message[256] = "";
    EXPECT_EQ(kestrin_save_transfer_read(path.c_str(), buffer, &length, message, sizeof message), c.result) << c.what;
    EXPECT_STREQ(message, c.message) << c.what;
    EXPECT_EQ(length, c.size != SIZE_MAX ? c.size : 0u) << c.what << ": the length read, or a longer file's size";
  }
}

TEST_F(SaveTransferTest, ReadRefusesAFolderAndAFifoWithoutWaiting) {
  uint8_t buffer[kestrin_save_size + 1];
  size_t length = 0;
  char message[256] = "";
  EXPECT_EQ(kestrin_save_transfer_read(dir.path.c_str(), buffer, &length, message, sizeof message), 0);
  EXPECT_STREQ(message, "it is a folder");
  const std::string fifo = dir.file("pipe.sav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(kestrin_save_transfer_read(fifo.c_str(), buffer, &length, message, sizeof message), 0);
  EXPECT_STREQ(message, "it is not a plain file");
}

TEST_F(SaveTransferTest, CheckWantsAWholeSaveOfTheFamily) {
  const bytes french_ages = make_save(1, 0b100100, 2);
  bytes ages_8193 = make_save(1, 63), ages_8191 = make_save(1, 63);
  ages_8193.push_back(0);
  ages_8191.pop_back();
  struct check_case {
    const char *what;
    bytes data;
    uint32_t family;
    int32_t english;
    int result;
    int32_t language_set;
  };
  const check_case cases[] = {
      {"Ages save for Ages", make_save(1, 63), 1, 1, 1, 0},
      {"one valid copy", make_save(1, 0b010000), 1, 1, 1, 0},
      {"Seasons save for Ages", make_save(2, 63), 1, 1, 0, -1},
      {"Ages save for Seasons", make_save(1, 63), 2, 0, 0, -1},
      {"no valid copy", make_save(1, 0), 1, 1, 0, -1},
      {"8193 bytes", ages_8193, 1, 1, 0, -1},
      {"8191 bytes", ages_8191, 1, 1, 0, -1},
      {"French save set to English", french_ages, 1, 1, 1, 1},
      {"French save kept French", french_ages, 1, 0, 1, 0},
      {"family 0", make_save(1, 63), 0, 1, 0, -1},
  };
  for (const check_case &c : cases) {
    uint8_t out[kestrin_save_size];
    std::memset(out, 0xEE, sizeof out);
    int32_t language_set = -1;
    EXPECT_EQ(kestrin_save_transfer_check(c.data.data(), c.data.size(), c.family, c.english, out, &language_set),
              c.result)
        << c.what;
    EXPECT_EQ(language_set, c.language_set) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(bytes(out, out + sizeof out), bytes(sizeof out, 0xEE)) << c.what;
    } else if (c.language_set == 0) {
      EXPECT_EQ(bytes(out, out + sizeof out), c.data) << c.what;
    } else {
      EXPECT_EQ(bytes(out, out + sizeof out), make_save(1, 0b100100, 0)) << c.what;
    }
  }
}

TEST_F(SaveTransferTest, ExportedFileAndModsCompanions) {
  char out[4352];
  kestrin_save_transfer_exported("/games/Ages.sav", 0, out, sizeof out);
  EXPECT_STREQ(out, "/games/Ages.sav");
  kestrin_save_transfer_exported("/games/Ages.sav", 1, out, sizeof out);
  EXPECT_STREQ(out, "/games/Ages.mods.sav");
  kestrin_save_transfer_exported("/games/Ages.srm", 1, out, sizeof out);
  EXPECT_STREQ(out, "/games/Ages.srm.mods.sav");
  char small[8];
  kestrin_save_transfer_exported("/games/Ages.sav", 1, small, sizeof small);
  EXPECT_STREQ(small, "");

  EXPECT_EQ(kestrin_save_transfer_has_mods_save(save().c_str()), 0);
  EXPECT_EQ(kestrin_save_transfer_has_mods(save().c_str()), 0);
  dir.write("Ages.state", {});
  EXPECT_EQ(kestrin_save_transfer_has_mods(save().c_str()), 0);
  for (const char *suffix : {".mods.store", ".mods.state"}) {
    dir.write(std::string("Ages") + suffix, {});
    EXPECT_EQ(kestrin_save_transfer_has_mods(save().c_str()), 1) << suffix;
    EXPECT_EQ(kestrin_save_transfer_has_mods_save(save().c_str()), 0) << suffix;
    fs::remove(dir.file(std::string("Ages") + suffix));
  }
  dir.write("Ages.mods.sav", {});
  EXPECT_EQ(kestrin_save_transfer_has_mods(save().c_str()), 1);
  EXPECT_EQ(kestrin_save_transfer_has_mods_save(save().c_str()), 1);
}

TEST_F(SaveTransferTest, BackupNames) {
  const std::pair<const char *, const char *> cases[] = {
      {"Ages.sav", "Ages 2026-12-13 20-40.sav"},
      {"Ages.state", "Ages 2026-12-13 20-40.state"},
      {"Ages.mods.store", "Ages.mods 2026-12-13 20-40.store"},
      {"Ages", "Ages 2026-12-13 20-40.sav"},
      {".hidden", ".hidden 2026-12-13 20-40.sav"},
  };
  for (const auto &[name, expected] : cases) {
    char out[256];
    kestrin_save_backup_name(name, import_time, 255, 255, out, sizeof out);
    EXPECT_STREQ(out, expected) << name;
  }
  char small[10];
  kestrin_save_backup_name("Ages.sav", import_time, 255, 255, small, sizeof small);
  EXPECT_STREQ(small, "");
}

// A name too long for the folder with the date and a copy's number " (99)" keeps its date and extension, and as
// much of its stem, cut at a character start, as the limit leaves room for; a name that fits is kept whole.
TEST_F(SaveTransferTest, BackupNamesFitTheFoldersNameLimit) {
  const std::string two_byte = "\xc3\xa9";  // é
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += two_byte;
  struct Case {
    std::string name;
    size_t limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::string(224, 'a') + ".sav", 255, std::string(224, 'a') + " 2026-12-13 20-40.sav"},
      {std::string(246, 'b') + ".sav", 255, std::string(229, 'b') + " 2026-12-13 20-40.sav"},
      {std::string(240, 'c') + ".mods.store", 255, std::string(222, 'c') + ".mods 2026-12-13 20-40.store"},
      {accented + ".sav", 255, accented.substr(0, 228) + " 2026-12-13 20-40.sav"},
      {"Ages.sav", 143, "Ages 2026-12-13 20-40.sav"},
      {std::string(140, 'd') + ".sav", 143, std::string(117, 'd') + " 2026-12-13 20-40.sav"},
      {"Ages.sav", 26, ""},
      {std::string(230, 'e') + ".much-longer.sav", 255, std::string(229, 'e') + " 2026-12-13 20-40.sav"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.size());
    char out[1024];
    kestrin_save_backup_name(c.name.c_str(), import_time, c.limit, SIZE_MAX, out, sizeof out);
    EXPECT_EQ(std::string(out), c.expected);
    EXPECT_LE(std::strlen(out) + 5, std::max<size_t>(c.limit, 5));
  }
}

// The name fitted to a file's own name, as an import fits it when the folder refuses the whole dated name: no
// longer in bytes and in characters, whichever binds (three-byte characters bind by characters).
TEST_F(SaveTransferTest, BackupNamesFitTheFilesOwnNameInBytesAndCharacters) {
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "\xe2\x82\xac";  // the euro sign
  const std::string narrow = std::string(250, 'n') + ".sav";
  const std::string three_byte = wide + ".sav";
  struct Case {
    std::string name, expected;
  };
  const std::vector<Case> cases = {
      {narrow, std::string(228, 'n') + " 2026-12-13 20-40.sav"},
      {three_byte, wide.substr(0, 228 * 3) + " 2026-12-13 20-40.sav"},
      {"Ages.sav", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.size());
    char out[1024];
    kestrin_save_backup_name(c.name.c_str(), import_time, c.name.size(), kestrin_file_name_characters(c.name), out,
                             sizeof out);
    EXPECT_EQ(std::string(out), c.expected);
  }
}

TEST_F(SaveTransferTest, ImportWithoutAPreviousSaveKeepsNothing) {
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 1) << message;
  EXPECT_EQ(kestrin_save_kept_flags(&kept), 0u);
  EXPECT_EQ(read_bytes(save()), new_save);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Ages.sav"});  // no Backups folder made
}

TEST_F(SaveTransferTest, ImportKeepsEverythingItReplacesInBackups) {
  write_all();
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 1) << message;
  EXPECT_EQ(kestrin_save_kept_flags(&kept), 31u);
  EXPECT_EQ(read_bytes(save()), new_save);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ages.sav", "Backups"}));  // companions and .replaced gone
  EXPECT_EQ(backups(), (std::vector<std::string>{"Ages 2026-12-13 20-40.sav", "Ages 2026-12-13 20-40.state",
                                                 "Ages.mods 2026-12-13 20-40.sav", "Ages.mods 2026-12-13 20-40.state",
                                                 "Ages.mods 2026-12-13 20-40.store"}));
  EXPECT_EQ(kept.paths[0], dir.file("Backups/Ages 2026-12-13 20-40.sav"));
  EXPECT_EQ(read_bytes(kept.paths[0]), old_save);
  for (int i = 0; i < kestrin_save_companion_count; ++i) {
    EXPECT_EQ(read_bytes(kept.paths[1 + i]), bytes_of(kestrin_save_companions[i])) << i;
  }
}

// A save named with 228 characters, which the game stores, is imported with all its companions kept in Backups:
// every Backups name fits the folder with room for a copy's number, the longest shortened before ".mods", and a
// second import in the same minute keeps its numbered copy.
TEST_F(SaveTransferTest, ImportOfASaveWithALongNameKeepsItsBackups) {
  const std::string stem(224, 'L');
  const std::string long_save = dir.file(stem + ".sav");
  dir.write(stem + ".sav", old_save);
  for (const char *suffix : kestrin_save_companions) dir.write(stem + suffix, bytes_of(suffix));
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(kestrin_save_transfer_import(long_save.c_str(), new_save.data(), new_save.size(), import_time, &kept,
                                         message, sizeof message),
            1)
      << message;
  EXPECT_EQ(kestrin_save_kept_flags(&kept), 31u);
  EXPECT_EQ(read_bytes(long_save), new_save);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Backups", stem + ".sav"}));
  const std::string date = " 2026-12-13 20-40";
  std::vector<std::string> expected = {stem + date + ".sav", stem + date + ".state", stem + ".mods" + date + ".sav",
                                       stem + ".mods" + date + ".state", stem + ".mods" + date + ".store"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(backups(), expected);
  EXPECT_EQ(read_bytes(kept.paths[0]), old_save);
  for (int i = 0; i < kestrin_save_companion_count; ++i) {
    EXPECT_EQ(read_bytes(kept.paths[1 + i]), bytes_of(kestrin_save_companions[i])) << i;
  }
  // The same minute, another previous save: its copy takes the next number. The next number of the savestate
  // with mods is a name the folder refuses (256 bytes): its copy takes the name fitted to its own.
  dir.write(stem + ".mods.state", bytes_of("a later .mods.state"));
  kestrin_save_kept again;
  ASSERT_EQ(kestrin_save_transfer_import(long_save.c_str(), old_save.data(), old_save.size(), import_time + 20, &again,
                                         message, sizeof message),
            1)
      << message;
  EXPECT_EQ(again.paths[0], dir.file("Backups/" + stem + date + " (2).sav"));
  EXPECT_EQ(read_bytes(again.paths[0]), new_save);
  EXPECT_EQ(again.paths[3], dir.file("Backups/" + stem.substr(0, 202) + ".mods" + date + ".state"));
  EXPECT_EQ(read_bytes(again.paths[3]), bytes_of("a later .mods.state"));
  EXPECT_EQ(read_bytes(long_save), old_save);
}

// A save whose companions' names leave no room for their set-aside names: each is set aside under a name fitted to
// the folder's limit, removed once the new save is in place, or put back whole when a later step fails (the last
// companion a FIFO, which no import reads).
TEST_F(SaveTransferTest, CompanionsWhoseNamesLeaveNoRoomAreSetAsideUnderFittedNames) {
  const std::string stem(243, 'L');
  const std::string long_save = dir.file(stem + ".sav");
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the last companion cannot be set aside" : "the import succeeds");
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    dir.write(stem + ".sav", old_save);
    for (const char *suffix : kestrin_save_companions) dir.write(stem + suffix, bytes_of(suffix));
    const std::string last = dir.file(stem + kestrin_save_companions[kestrin_save_companion_count - 1]);
    if (fails) {
      ASSERT_TRUE(fs::remove(last) && ::mkfifo(last.c_str(), 0600) == 0);
    }
    kestrin_save_kept kept;
    char message[256] = "";
    ASSERT_EQ(kestrin_save_transfer_import(long_save.c_str(), new_save.data(), new_save.size(), import_time, &kept,
                                           message, sizeof message),
              fails ? 0 : 1)
        << message;
    if (fails) {
      EXPECT_EQ(read_bytes(long_save), old_save);
      for (int i = 0; i + 1 < kestrin_save_companion_count; ++i) {
        EXPECT_EQ(read_bytes(dir.file(stem + kestrin_save_companions[i])), bytes_of(kestrin_save_companions[i]));
      }
      EXPECT_EQ(dir.names().size(), 2u + kestrin_save_companion_count);  // the save, its companions, Backups
    } else {
      EXPECT_EQ(read_bytes(long_save), new_save);
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"Backups", stem + ".sav"}));
      for (int i = 0; i < kestrin_save_companion_count; ++i) {
        EXPECT_EQ(read_bytes(kept.paths[1 + i]), bytes_of(kestrin_save_companions[i])) << i;
      }
    }
  }
}

// A save named with 250 bytes and one with 255 (the most a name holds), whose companions' names would pass the
// folder's limit: the import finds each companion under its fitted name, the session's, and keeps it in Backups;
// with none there it is imported all the same.
TEST_F(SaveTransferTest, ASaveWhoseCompanionsNamesAreFittedIsImportedWhole) {
  struct Case {
    size_t stem;
    bool companions;
  };
  for (const Case c : {Case{246, false}, Case{246, true}, Case{251, true}}) {
    SCOPED_TRACE(std::to_string(c.stem + 4) + (c.companions ? " with its companions" : " alone"));
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    const std::string long_save = dir.write(std::string(c.stem, 'L') + ".sav", old_save);
    std::vector<std::string> companions;
    for (const char *suffix : kestrin_save_companions) {
      char path[kestrin_save_transfer_path_size];
      ASSERT_EQ(kestrin_file_beside_save(long_save.c_str(), suffix, path, sizeof path), 0) << suffix;
      ASSERT_LE(fs::path(path).filename().string().size(), 255u) << suffix;
      companions.emplace_back(path);
      if (c.companions) {
        ASSERT_FALSE(dir.write(fs::path(path).filename(), bytes_of(suffix)).empty());
      }
    }
    kestrin_save_kept kept;
    char message[256] = "";
    ASSERT_EQ(kestrin_save_transfer_import(long_save.c_str(), new_save.data(), new_save.size(), import_time, &kept,
                                           message, sizeof message),
              1)
        << message;
    EXPECT_EQ(read_bytes(long_save), new_save);
    EXPECT_EQ(read_bytes(kept.paths[0]), old_save);
    EXPECT_EQ(kestrin_save_kept_flags(&kept), c.companions ? 31u : 1u);
    for (int i = 0; i < kestrin_save_companion_count; ++i) {
      EXPECT_FALSE(fs::exists(companions[i])) << i;
      if (c.companions) {
        EXPECT_EQ(read_bytes(kept.paths[1 + i]), bytes_of(kestrin_save_companions[i])) << i;
      }
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Backups", fs::path(long_save).filename().string()}));
  }
}

// A save kept in another folder behind a link is imported into the file the link names: the link stays, its
// previous bytes are kept in Backups beside the link.
TEST_F(SaveTransferTest, ImportIntoASaveThatIsALinkWritesTheFileItNames) {
  temp_dir synced{"kestrin-synced", temp_dir::in_memory()};
  const std::string named = synced.write("g.sav", old_save);
  fs::create_symlink(named, save());
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 1) << message;
  EXPECT_TRUE(fs::is_symlink(save()));
  EXPECT_EQ(fs::read_symlink(save()).string(), named);
  EXPECT_EQ(read_bytes(named), new_save);
  EXPECT_EQ(synced.names(), std::vector<std::string>{"g.sav"});
  EXPECT_EQ(backups(), std::vector<std::string>{"Ages 2026-12-13 20-40.sav"});
  EXPECT_EQ(read_bytes(kept.paths[0]), old_save);
}

// A companion kept in another folder behind a link is set aside and removed there, its copy in Backups under the
// companion's own name: the player's link stays (the next savestate is written through it). When the import
// fails it is put back there, the link untouched.
TEST_F(SaveTransferTest, ACompanionThatIsALinkIsSetAsideWhereItLies) {
  temp_dir synced{"kestrin-synced", temp_dir::in_memory()};
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the import fails at a later companion" : "the import succeeds");
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    dir.write("Ages.sav", old_save);
    const std::string named = synced.write("g.state", bytes_of(".state"));
    fs::create_symlink(named, dir.file("Ages.state"));
    if (fails) {
      ASSERT_EQ(::mkfifo(dir.file("Ages.mods.sav").c_str(), 0600), 0);
    } else {
      dir.write("Ages.mods.sav", bytes_of(".mods.sav"));
    }
    kestrin_save_kept kept;
    char message[256] = "";
    ASSERT_EQ(import(new_save, &kept, message), fails ? 0 : 1) << message;
    EXPECT_TRUE(fs::is_symlink(dir.file("Ages.state")));
    EXPECT_EQ(fs::read_symlink(dir.file("Ages.state")).string(), named);
    EXPECT_EQ(read_bytes(kept.paths[1]), bytes_of(".state"));
    EXPECT_EQ(fs::path(kept.paths[1]).filename(), "Ages 2026-12-13 20-40.state");
    if (fails) {
      EXPECT_EQ(std::string(message), "the save with mods cannot be moved to Backups: " + dir.file("Ages.mods.sav") +
                                           ": it is not a plain file");
      EXPECT_EQ(read_bytes(save()), old_save);
      EXPECT_EQ(read_bytes(named), bytes_of(".state"));
      EXPECT_EQ(synced.names(), std::vector<std::string>{"g.state"});
    } else {
      EXPECT_EQ(read_bytes(save()), new_save);
      EXPECT_TRUE(synced.names().empty());
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ages.sav", "Ages.state", "Backups"}));
    }
  }
}

TEST_F(SaveTransferTest, TheSamePreviousSaveTwiceInAMinuteKeepsOneCopy) {
  dir.write("Ages.sav", old_save);
  kestrin_save_kept first, second;
  char message[256] = "";
  ASSERT_EQ(import(old_save, &first, message), 1) << message;
  ASSERT_EQ(import(new_save, &second, message, import_time + 30), 1) << message;
  EXPECT_STREQ(first.paths[0], second.paths[0]);
  EXPECT_EQ(backups(), std::vector<std::string>{"Ages 2026-12-13 20-40.sav"});
  // Another previous save in the same minute gets the next free name.
  kestrin_save_kept third;
  ASSERT_EQ(import(old_save, &third, message, import_time + 59), 1) << message;
  EXPECT_EQ(third.paths[0], dir.file("Backups/Ages 2026-12-13 20-40 (2).sav"));
  EXPECT_EQ(read_bytes(third.paths[0]), new_save);
  EXPECT_EQ(read_bytes(save()), old_save);
}

// A companion that cannot be set aside (the savestate with mods is a FIFO, which is never read) stops the import:
// the save is untouched, the earlier companions are back, and their Backups copies stay.
TEST_F(SaveTransferTest, ACompanionThatCannotBeMovedPutsTheEarlierOnesBack) {
  write_all();
  const std::string fifo = dir.file("Ages.mods.state");
  ASSERT_TRUE(fs::remove(fifo) && ::mkfifo(fifo.c_str(), 0600) == 0);
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 0);
  EXPECT_EQ(std::string(message), "the savestate with mods cannot be moved to Backups: " + fifo + ": it is not a plain file");
  EXPECT_EQ(read_bytes(save()), old_save);
  for (const char *suffix : {".state", ".mods.sav", ".mods.store"}) {
    EXPECT_EQ(read_bytes(dir.file(std::string("Ages") + suffix)), bytes_of(suffix)) << suffix;
  }
  EXPECT_TRUE(set_asides(dir.file("Ages.state")).empty());
  EXPECT_EQ(kestrin_save_kept_flags(&kept), 7u);
  EXPECT_EQ(backups(), (std::vector<std::string>{"Ages 2026-12-13 20-40.sav", "Ages 2026-12-13 20-40.state",
                                                 "Ages.mods 2026-12-13 20-40.sav"}));
}

TEST_F(SaveTransferTest, ACompanionThatCannotBeReadOrKeptStopsTheImport) {
  struct stop_case {
    const char *what;
    void (*arrange)(const temp_dir &);
    const char *message;
  };
  const stop_case cases[] = {
      {"a folder as the mods' storage", [](const temp_dir &d) { fs::create_directories(d.path / "Ages.mods.store"); },
       "the mods' storage cannot be moved to Backups: MODS_STORE: it is a folder"},
      {"a file where Backups goes", [](const temp_dir &d) { d.write("Backups", {1}); }, nullptr},
  };
  for (const stop_case &c : cases) {
    temp_dir case_dir("kestrin-save-stop");
    case_dir.write("Ages.sav", old_save);
    case_dir.write("Ages.state", bytes_of("state"));
    c.arrange(case_dir);
    const std::vector<std::string> before = case_dir.names();
    kestrin_save_kept kept;
    char message[256] = "";
    const std::string path = case_dir.file("Ages.sav");
    ASSERT_EQ(kestrin_save_transfer_import(path.c_str(), new_save.data(), new_save.size(), import_time, &kept, message,
                                           sizeof message),
              0)
        << c.what;
    if (c.message != nullptr) {
      std::string expected = c.message;
      expected.replace(expected.find("MODS_STORE"), 10, case_dir.file("Ages.mods.store"));
      EXPECT_EQ(message, expected) << c.what;
    } else {
      EXPECT_EQ(std::string(message).rfind("the save cannot be kept in Backups: ", 0), 0u) << message;
    }
    EXPECT_EQ(read_bytes(path), old_save) << c.what;
    EXPECT_EQ(read_bytes(case_dir.file("Ages.state")), bytes_of("state")) << c.what;
    std::vector<std::string> after = case_dir.names();
    std::erase(after, "Backups");
    std::vector<std::string> expected = before;
    std::erase(expected, "Backups");
    EXPECT_EQ(after, expected) << c.what;
  }
}

TEST_F(SaveTransferTest, APreviousSaveThatCannotBeReadChangesNothing) {
  fs::create_directories(dir.path / "Ages.sav");
  dir.write("Ages.state", bytes_of("state"));
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 0);
  EXPECT_EQ(message, "the save cannot be kept in Backups: " + save() + ": it is a folder");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ages.sav", "Ages.state"}));
}

// Another program's save (its whole cartridge RAM window, 32 KiB) is only copied into Backups, never judged: the
// import over it is done, the old file whole in Backups and the new save in place.
TEST_F(SaveTransferTest, ImportOverA32KiBSaveKeepsItWholeInBackups) {
  bytes whole_window(32768);
  for (size_t i = 0; i < whole_window.size(); ++i) whole_window[i] = static_cast<uint8_t>(i * 7 + 3);
  dir.write("Ages.sav", whole_window);
  dir.write("Ages.state", bytes_of("state"));
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 1) << message;
  EXPECT_EQ(kestrin_save_kept_flags(&kept), 3u);
  EXPECT_EQ(read_bytes(kept.paths[0]), whole_window);
  EXPECT_EQ(read_bytes(save()), new_save);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ages.sav", "Backups"}));
}

// Every file an import reads against what it must not read whole or wait on: a FIFO with no writer, a device, a
// sparse file of 1 GiB and one a byte past what it may hold (the save replaced 16 MiB, the save with mods 8192
// bytes, a savestate the savestate's limit, the mods' storage 16 MiB). Each refuses the import at once with the
// file's path and why: the save and every companion stay under their names, nothing is left aside, and nothing of
// the refused file is in Backups.
TEST_F(SaveTransferTest, AnImportRefusesSpecialAndOversizedFilesAtOnceNamingThem) {
  enum class kind { fifo, device, sparse_gib, past_limit };
  struct file_case {
    const char *suffix;  // the save itself, then each companion
    const char *stop;    // the import's words before the path
    uint64_t limit;
    const char *too_long;
  };
  const uint64_t state_limit = kestrin_state_file_limit;
  const std::string state_too_long =
      "it is longer than a savestate can be (at most " + std::to_string(kestrin_state_file_limit) + " bytes)";
  const file_case files[] = {
      {".sav", "the save cannot be kept in Backups", 16777216, "it holds more than 16 MiB; move it away by hand"},
      {".state", "the savestate cannot be moved to Backups", state_limit, state_too_long.c_str()},
      {".mods.sav", "the save with mods cannot be moved to Backups", 8192, "it holds more than 8192 bytes"},
      {".mods.state", "the savestate with mods cannot be moved to Backups", state_limit, state_too_long.c_str()},
      {".mods.store", "the mods' storage cannot be moved to Backups", 16777216, "it holds more than 16 MiB"},
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    const file_case &f = files[i];
    for (kind k : {kind::fifo, kind::device, kind::sparse_gib, kind::past_limit}) {
      SCOPED_TRACE(std::string(f.suffix) + " as kind " + std::to_string(static_cast<int>(k)));
      temp_dir case_dir("kestrin-save-bounds", temp_dir::in_memory());
      case_dir.write("Ages.sav", old_save);
      for (const char *suffix : kestrin_save_companions) case_dir.write(std::string("Ages") + suffix, bytes_of(suffix));
      const std::string path = case_dir.file(std::string("Ages") + f.suffix);
      fs::remove(path);
      if (k == kind::fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      }
      if (k == kind::device) fs::create_symlink("/dev/zero", path);
      if (k == kind::sparse_gib) case_dir.sized(fs::path(path).filename(), {}, size_t{1} << 30);
      if (k == kind::past_limit) case_dir.sized(fs::path(path).filename(), {}, f.limit + 1);
      const std::vector<std::string> before = case_dir.names();

      kestrin_save_kept kept;
      char message[512] = "";
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(kestrin_save_transfer_import(case_dir.file("Ages.sav").c_str(), new_save.data(), new_save.size(),
                                             import_time, &kept, message, sizeof message),
                0);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
      const bool special = k == kind::fifo || k == kind::device;
      EXPECT_EQ(message, std::string(f.stop) + ": " + path + ": " + (special ? "it is not a plain file" : f.too_long));
      std::vector<std::string> after = case_dir.names();
      std::erase(after, "Backups");
      std::vector<std::string> expected = before;
      std::erase(expected, "Backups");
      EXPECT_EQ(after, expected);
      if (std::string(f.suffix) != ".sav") {
        EXPECT_EQ(read_bytes(case_dir.file("Ages.sav")), old_save);
      }
      EXPECT_EQ(kept.left_aside, 0u);
      EXPECT_EQ(kestrin_save_kept_flags(&kept) & 1u << i, 0u) << "the refused file has no copy in Backups";
    }
  }
  // The savestates and the mods' storage at their limits are taken whole: the bound is what their readers take.
  write_all();
  dir.sized("Ages.state", {}, kestrin_state_file_limit);
  dir.sized("Ages.mods.state", {}, kestrin_state_file_limit);
  dir.sized("Ages.mods.store", {}, 16777216);
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 1) << message;
  EXPECT_EQ(fs::file_size(kept.paths[1]), kestrin_state_file_limit);
  EXPECT_EQ(fs::file_size(kept.paths[3]), kestrin_state_file_limit);
  EXPECT_EQ(fs::file_size(kept.paths[4]), 16777216u);
}

// Export reads its source within a save's size, without blocking on a FIFO or reading a device.
TEST_F(SaveTransferTest, ExportRefusesASpecialOrOversizedSourceNamingIt) {
  const std::string fifo = dir.file("pipe.sav"), device = dir.file("zero.sav"), long_save = dir.file("long.sav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", device);
  dir.sized("long.sav", {}, 8193);
  const std::pair<std::string, const char *> cases[] = {{fifo, "it is not a plain file"},
                                                        {device, "it is not a plain file"},
                                                        {long_save, "it holds more than 8192 bytes"}};
  for (const auto &[source, reason] : cases) {
    char message[512] = "";
    EXPECT_EQ(kestrin_save_transfer_export(source.c_str(), dir.file("out.sav").c_str(), message, sizeof message), 0);
    EXPECT_EQ(message, "the save cannot be read: " + source + ": " + reason);
  }
  EXPECT_FALSE(fs::exists(dir.file("out.sav")));
}

// Each step of the new save's write failing in turn: the save stays as it was, every companion is back under its
// name, no ".partial" is left and the Backups copies stay. A folder sync failing after the rename leaves the new
// save in place whole: the import is done.
TEST_F(SaveTransferTest, AFailedWriteOfTheNewSavePutsEverythingBack) {
  using kestrin::test::file_step;
  for (file_step step : {file_step::open, file_step::write, file_step::flush, file_step::sync, file_step::close,
                         file_step::rename, file_step::sync_folder}) {
    temp_dir case_dir("kestrin-save-write");
    case_dir.write("Ages.sav", old_save);
    for (const char *suffix : kestrin_save_companions) case_dir.write(std::string("Ages") + suffix, bytes_of(suffix));
    kestrin::test::failing_step = step;
    kestrin::test::failing_error = ENOSPC;  // a full disk: the reason the player reads
    kestrin::test::file_steps_run.clear();
    kestrin_save_kept kept;
    char message[256] = "";
    const std::string path = case_dir.file("Ages.sav");
    const int result =
        kestrin_save_transfer_import_with(&kestrin::test::failing_file_ops, path.c_str(), new_save.data(),
                                          new_save.size(), import_time, &kept, message, sizeof message);
    kestrin::test::failing_step = file_step::none;
    kestrin::test::failing_error = 0;
    EXPECT_EQ(kestrin::test::file_steps_run, kestrin::test::file_steps_until(step)) << static_cast<int>(step);
    EXPECT_EQ(kestrin_save_kept_flags(&kept), 31u);
    EXPECT_EQ(case_dir.names().size(), step == file_step::sync_folder ? 2u : 6u) << static_cast<int>(step);
    if (step == file_step::sync_folder) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(read_bytes(path), new_save);
      continue;
    }
    EXPECT_EQ(result, 0) << static_cast<int>(step);
    EXPECT_EQ(std::string(message), "the save cannot be written to " + path + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(read_bytes(path), old_save) << static_cast<int>(step);
    for (const char *suffix : kestrin_save_companions) {
      EXPECT_EQ(read_bytes(case_dir.file(std::string("Ages") + suffix)), bytes_of(suffix)) << suffix;
    }
    EXPECT_EQ(kestrin::test::temporaries_of(path, ".partial"), 0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(kept.paths[i])) << i;
  }
}

// A player's files at the names an import once set companions aside under ("Ages.state.replaced": a file, a folder,
// a link, a FIFO), its companion there or not, are not the import's: an import beside them and the next start's
// recovery leave each as it is.
TEST_F(SaveTransferTest, APlayersReplacedFilesStayThroughAnImport) {
  write_all();
  dir.write("Ages.state.replaced", bytes_of("the player's own"));
  fs::create_directories(dir.path / "Ages.mods.sav.replaced" / "keep");
  fs::create_symlink("Ages.state.replaced", dir.path / "Ages.mods.state.replaced");
  ASSERT_EQ(::mkfifo(dir.file("Ages.mods.store.replaced").c_str(), 0600), 0);
  dir.write("Ages.sav.replaced", bytes_of("another of the player's"));
  const std::vector<std::string> players = {"Ages.mods.sav.replaced", "Ages.mods.state.replaced",
                                            "Ages.mods.store.replaced", "Ages.sav.replaced", "Ages.state.replaced"};
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(import(new_save, &kept, message), 1) << message;
  EXPECT_EQ(kestrin_save_kept_flags(&kept), 31u);
  std::vector<std::string> left = players;
  left.insert(left.end(), {"Ages.sav", "Backups"});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(dir.names(), left);
  EXPECT_EQ(read_bytes(dir.file("Ages.state.replaced")), bytes_of("the player's own"));
  EXPECT_EQ(read_bytes(dir.file("Ages.sav.replaced")), bytes_of("another of the player's"));
  EXPECT_TRUE(fs::exists(dir.path / "Ages.mods.sav.replaced" / "keep"));
  EXPECT_TRUE(fs::is_symlink(dir.path / "Ages.mods.state.replaced"));
  EXPECT_TRUE(fs::is_fifo(dir.path / "Ages.mods.store.replaced"));
  EXPECT_EQ(read_bytes(save()), new_save);
  EXPECT_EQ(recovered(save()), std::make_pair(0, std::string()));
  EXPECT_EQ(dir.names(), left);
}

// A companion that cannot be put back after a failed write (a folder has taken its name meanwhile) is named,
// with where it stays: the failure says so rather than that nothing was replaced.
TEST_F(SaveTransferTest, ACompanionThatCannotBePutBackIsNamedWithWhereItStays) {
  static std::string blocker;
  blocker = dir.file("Ages.state");
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.open = [](const char *) -> FILE * {
    fs::create_directories(blocker + "/taken");
    errno = EACCES;
    return nullptr;
  };
  dir.write("Ages.sav", old_save);
  dir.write("Ages.state", bytes_of("state"));
  dir.write("Ages.mods.sav", bytes_of("mods"));
  kestrin_save_kept kept;
  char message[512] = "";
  ASSERT_EQ(kestrin_save_transfer_import_with(&ops, save().c_str(), new_save.data(), new_save.size(), import_time,
                                              &kept, message, sizeof message),
            0);
  EXPECT_EQ(kept.left_aside, 1u);
  const std::string said = message;
  EXPECT_EQ(said.rfind("the save cannot be written to " + save() +
                           ": Permission denied; the savestate cannot be put "
                           "back (",
                       0),
            0u)
      << said;
  const std::vector<std::string> aside = set_asides(dir.file("Ages.state"));
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(said.ends_with("): it stays as " + aside[0])) << said;
  EXPECT_EQ(read_bytes(aside[0]), bytes_of("state"));
  EXPECT_EQ(read_bytes(dir.file("Ages.mods.sav")), bytes_of("mods"));  // the other one is back
  EXPECT_EQ(read_bytes(save()), old_save);
}

TEST_F(SaveTransferTest, ExportCopiesWholeOrLeavesTheTargetAsItWas) {
  dir.write("Ages.sav", old_save);
  const std::string target = dir.file("exported.sav");
  char message[256] = "";
  ASSERT_EQ(kestrin_save_transfer_export(save().c_str(), target.c_str(), message, sizeof message), 1) << message;
  EXPECT_EQ(read_bytes(target), old_save);

  EXPECT_EQ(kestrin_save_transfer_export(dir.file("none.sav").c_str(), target.c_str(), message, sizeof message), 0);
  EXPECT_EQ(message, "the save cannot be read: " + dir.file("none.sav") + ": No such file or directory");

  using kestrin::test::file_step;
  dir.write("Ages.sav", new_save);
  for (file_step step :
       {file_step::open, file_step::write, file_step::flush, file_step::sync, file_step::close, file_step::rename}) {
    kestrin::test::failing_step = step;
    message[0] = '\0';
    EXPECT_EQ(kestrin_save_transfer_export_with(&kestrin::test::failing_file_ops, save().c_str(), target.c_str(),
                                                message, sizeof message),
              0)
        << static_cast<int>(step);
    EXPECT_EQ(std::string(message).rfind("the copy cannot be written: ", 0), 0u) << message;
    EXPECT_EQ(read_bytes(target), old_save) << static_cast<int>(step);
    EXPECT_EQ(kestrin::test::temporaries_of(target, ".partial"), 0);
  }
}

// The operations an import is killed in: the new save's open (every companion already set aside), its folder sync
// (the new save has just taken the save's place, the import's record not yet saying so), or the removal of the
// first companion set aside (the record says the new save is in place).
FILE *killed_at_open(const char *) {
  ::raise(SIGKILL);
  return nullptr;
}
int killed_at(const char *) { return ::raise(SIGKILL); }

// What the next start says settling the save's companions, and how many it found.
std::pair<int, std::string> recovered(const std::string &save_path) {
  char *text = nullptr;
  size_t size = 0;
  FILE *log = ::open_memstream(&text, &size);
  const int found = kestrin_save_transfer_recover(save_path.c_str(), log);
  std::fclose(log);
  std::string said(text, size);
  std::free(text);
  return {found, said};
}

// An import killed midway leaves its companions set aside; then something renews the save's inode before the
// launcher starts again (a "--rom" game storing its battery, a backup tool, a chmod). The next start puts the
// companions back beside the save they fit when the import stopped before its new save, and removes them (their
// copies are in Backups) when it stopped after, whatever the save's times say. Each is said; a second start finds
// nothing.
TEST_F(SaveTransferTest, AnImportKilledMidwayIsSettledAtTheNextStart) {
  struct kill_case {
    const char *what;
    kestrin_file_ops ops;
    bool after_the_save;
    bytes renewed;  // what the save holds once renewed
  };
  kestrin_file_ops at_open = kestrin_file_ops_system, at_folder_sync = kestrin_file_ops_system,
                   at_remove = kestrin_file_ops_system;
  at_open.open = killed_at_open;
  at_folder_sync.sync_folder = killed_at;
  at_remove.remove = killed_at;
  const kill_case cases[] = {
      {"before the new save, the old one stored again by a game", at_open, false, make_save(1, 63, 0, 3)},
      {"right after the new save's rename, the save renewed as it is", at_folder_sync, true, new_save},
      {"once the record says so, the new save stored again by a game", at_remove, true, make_save(1, 63, 0, 4)},
  };
  for (const kill_case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    write_all();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      kestrin_save_kept kept;
      char message[256];
      kestrin_save_transfer_import_with(&c.ops, save().c_str(), new_save.data(), new_save.size(), import_time, &kept,
                                        message, sizeof message);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(read_bytes(save()), c.after_the_save ? new_save : old_save);
    for (const char *suffix : kestrin_save_companions) {
      ASSERT_EQ(set_asides(dir.file(std::string("Ages") + suffix)).size(), 1u) << suffix;
    }
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(save().c_str(), &before), 0);
    ASSERT_EQ(kestrin_session_write_file(save().c_str(), c.renewed.data(), c.renewed.size()), 1);
    ASSERT_EQ(::chmod(save().c_str(), 0640), 0);
    ASSERT_EQ(::stat(save().c_str(), &after), 0);
    ASSERT_NE(after.st_ino, before.st_ino);

    const auto [found, said] = recovered(save());
    EXPECT_EQ(found, kestrin_save_companion_count);
    const char *name[] = {"savestate", "save with mods", "savestate with mods", "mods' storage"};
    std::string expected;
    for (int i = 0; i < kestrin_save_companion_count; ++i) {
      expected +=
          "kestrin: an import into " + save() +
          (c.after_the_save ? std::string(" stopped after its save was written: the ") + name[i] +
                                  " it set aside is removed, its copy is in Backups\n"
                            : std::string(" stopped before its save was written: the ") + name[i] + " is back at " +
                                  dir.file(std::string("Ages") + kestrin_save_companions[i]) + "\n");
    }
    EXPECT_EQ(said, expected);
    for (int i = 0; i < kestrin_save_companion_count; ++i) {
      const std::string path = dir.file(std::string("Ages") + kestrin_save_companions[i]);
      EXPECT_TRUE(set_asides(path).empty()) << i;
      if (c.after_the_save) {
        EXPECT_FALSE(fs::exists(path)) << i;
      } else {
        EXPECT_EQ(read_bytes(path), bytes_of(kestrin_save_companions[i])) << i;
      }
    }
    EXPECT_EQ(read_bytes(save()), c.renewed);
    EXPECT_EQ(backups().size(), 1u + kestrin_save_companion_count);
    EXPECT_EQ(recovered(save()), std::make_pair(0, std::string()));
    const std::vector<std::string> left =
        c.after_the_save ? std::vector<std::string>{"Ages.sav", "Backups"}
                         : std::vector<std::string>{"Ages.mods.sav", "Ages.mods.state", "Ages.mods.store",
                                                    "Ages.sav",      "Ages.state",      "Backups"};
    EXPECT_EQ(dir.names(), left);
  }
}

// The pipes between a test and an import held at its new save's open (every companion set aside, its record
// written): the import says it is there on `held_ready`, and goes on once a byte comes on `held_go`.
int held_ready = -1, held_go = -1;
FILE *open_when_let(const char *path) {
  char byte = 1;
  if (::write(held_ready, &byte, 1) != 1 || ::read(held_go, &byte, 1) != 1) return nullptr;
  return kestrin_file_ops_system.open(path);
}

// A start of the launcher while an import of the same save is under way in another process: the recovery finds
// the import's record and its companions set aside, and leaves them to it (one line says so); the import then
// ends as it would alone.
TEST_F(SaveTransferTest, TheRecoveryLeavesAnImportUnderWayInAnotherProcessAlone) {
  write_all();
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  held_ready = ready[1];
  held_go = go[0];
  kestrin_file_ops held = kestrin_file_ops_system;
  held.open = open_when_let;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    kestrin_save_kept kept;
    char message[256];
    ::_exit(kestrin_save_transfer_import_with(&held, save().c_str(), new_save.data(), new_save.size(), import_time,
                                              &kept, message, sizeof message) == 1
                ? 0
                : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // The import holds the save and its save with mods as a run does.
  const std::vector<std::string> under_way = {
      "Ages.mods.sav.playing.lock", "Ages.mods.sav.replaced-*", "Ages.mods.state.replaced-*",
      "Ages.mods.store.replaced-*", "Ages.sav",                 "Ages.sav.importing",
      "Ages.sav.importing.lock",    "Ages.sav.playing.lock",    "Ages.state.replaced-*",
      "Backups"};
  EXPECT_EQ(names_shown(), under_way);
  EXPECT_EQ(recovered(save()),
            std::make_pair(0, "kestrin: an import into " + save() +
                                  " is under way in another process: what it set aside is left to it\n"));
  EXPECT_EQ(names_shown(), under_way);
  EXPECT_EQ(read_bytes(save()), old_save);
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(read_bytes(save()), new_save);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ages.sav", "Backups"}));
  EXPECT_EQ(backups().size(), 1u + kestrin_save_companion_count);
  EXPECT_EQ(recovered(save()), std::make_pair(0, std::string()));
}

// Another start of the program holds the import's lock (its import or recovery hangs, or was stopped midway and
// is held by a process that never ends): the import does not wait without end on the launcher's thread. It answers
// within a few seconds that another start is importing into this save, and touches nothing.
TEST_F(SaveTransferTest, AnImportBesideALockHeldElsewhereAnswersWithinSeconds) {
  write_all();
  const std::string lock = save() + ".importing.lock";
  const kestrin::test::child_holding other([&] {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  });
  ASSERT_TRUE(other.holding());
  const std::vector<std::string> before = dir.names();
  kestrin_save_kept kept;
  char message[256] = "";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(import(new_save, &kept, message), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_GE(waited, std::chrono::seconds(1));  // a short import or recovery of the other start is waited for
  EXPECT_STREQ(message, "another start of the program is importing into this save");
  EXPECT_EQ(kestrin_save_kept_flags(&kept), 0u);
  EXPECT_EQ(dir.names(), before);
  EXPECT_EQ(read_bytes(save()), old_save);
  for (const char *suffix : kestrin_save_companions)
    EXPECT_EQ(read_bytes(dir.file(std::string("Ages") + suffix)), bytes_of(suffix)) << suffix;
}

// A run of the program plays the save, or its save with mods: the import answers at once that the save is played,
// naming it, and replaces nothing.
TEST_F(SaveTransferTest, AnImportIntoASaveARunPlaysReplacesNothing) {
  for (const char *played : {"Ages.sav", "Ages.mods.sav"}) {
    SCOPED_TRACE(played);
    write_all();
    kestrin_save_hold *hold = nullptr;
    int error = 0;
    ASSERT_EQ(kestrin_save_hold_take(dir.file(played).c_str(), save().c_str(), &hold, &error), kestrin_save_hold_taken);
    ASSERT_NE(hold, nullptr);
    const std::vector<std::string> before = dir.names();
    kestrin_save_kept kept;
    char message[256] = "";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(import(new_save, &kept, message), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(std::string(message),
              "the save " + dir.file(played) + " is being played by another run of the program; end that game first");
    EXPECT_EQ(kestrin_save_kept_flags(&kept), 0u);
    EXPECT_EQ(dir.names(), before);
    EXPECT_EQ(read_bytes(save()), old_save);
    for (const char *suffix : kestrin_save_companions)
      EXPECT_EQ(read_bytes(dir.file(std::string("Ages") + suffix)), bytes_of(suffix)) << suffix;
    kestrin_save_hold_release(hold);
  }
  kestrin_save_kept kept;
  char message[256] = "";
  EXPECT_EQ(import(new_save, &kept, message), 1) << message;
}

// A file system that cannot lock the import's ".lock" at all (NFS without its lock service): the import goes on
// without the lock and leaves no ".lock" behind, so that no later start finds one to probe.
TEST_F(SaveTransferTest, AnImportWhoseLockCannotBeTakenLeavesNoLockFile) {
  write_all();
  kestrin_file_ops lockless = kestrin_file_ops_system;
  lockless.lock = kestrin::test::no_locks;
  kestrin_save_kept kept;
  char message[256] = "";
  ASSERT_EQ(kestrin_save_transfer_import_with(&lockless, save().c_str(), new_save.data(), new_save.size(), import_time,
                                              &kept, message, sizeof message),
            1)
      << message;
  EXPECT_EQ(read_bytes(save()), new_save);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ages.sav", "Backups"}));
  EXPECT_EQ(recovered(save()), std::make_pair(0, std::string()));
}

// What a start that does not honour the import's lock might do while the import writes its new save: settle the
// record from another process as stopped before the save (every companion put back, the record removed).
FILE *open_after_settled_elsewhere(const char *path) {
  const pid_t settler = ::fork();
  if (settler == 0) {
    const std::string save = std::string(path).substr(0, std::string(path).find(".partial-"));
    const std::string stem = save.substr(0, save.size() - 4);
    for (const char *suffix : kestrin_save_companions) {
      const std::string companion = stem + suffix;
      const std::vector<std::string> aside = set_asides(companion);
      if (aside.size() != 1 || std::rename(aside[0].c_str(), companion.c_str()) != 0) ::_exit(1);
    }
    ::_exit(std::remove((save + ".importing").c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  if (settler < 0 || ::waitpid(settler, &status, 0) != settler || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return nullptr;
  return kestrin_file_ops_system.open(path);
}

// An import whose record another process settled while it ran does not say it succeeded: its record is no longer
// its own at the end. It says what happened, and leaves what the other process did as it is.
TEST_F(SaveTransferTest, AnImportWhoseRecordWasSettledElsewhereDoesNotReportSuccess) {
  write_all();
  kestrin_file_ops settled = kestrin_file_ops_system;
  settled.open = open_after_settled_elsewhere;
  kestrin_save_kept kept;
  char message[512] = "";
  EXPECT_EQ(kestrin_save_transfer_import_with(&settled, save().c_str(), new_save.data(), new_save.size(), import_time,
                                              &kept, message, sizeof message),
            0);
  EXPECT_EQ(kept.settled_elsewhere, 1u);
  EXPECT_EQ(kept.left_aside, 0u);
  EXPECT_EQ(std::string(message),
            "another start of the program settled this import midway (its record " + save() +
                ".importing): the new save is in place, the files beside it may be the old save's, their copies are "
                "in Backups");
  EXPECT_EQ(read_bytes(save()), new_save);
  for (const char *suffix : kestrin_save_companions)
    EXPECT_EQ(read_bytes(dir.file(std::string("Ages") + suffix)), bytes_of(suffix)) << suffix;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ages.mods.sav", "Ages.mods.state", "Ages.mods.store", "Ages.sav",
                                                   "Ages.state", "Backups"}));
}

// A companion set aside while another file holds its name, or without a record of how far its import went, is
// left where it is and named.
TEST_F(SaveTransferTest, ACompanionThatCannotBeSettledIsNamed) {
  write_all();
  const std::string state = dir.file("Ages.state"), mods_save = dir.file("Ages.mods.sav");
  const pid_t gone = gone_pid();
  const std::string state_aside = left_aside(state, gone), mods_save_aside = left_aside(mods_save, gone);
  ASSERT_EQ(std::rename(state.c_str(), state_aside.c_str()), 0);
  ASSERT_EQ(std::rename(mods_save.c_str(), mods_save_aside.c_str()), 0);
  dir.write("Ages.state", bytes_of("a newer savestate"));
  const std::string start = "kestrin: an import into " + save();
  const std::string lines = start + " stopped midway: the savestate it set aside is at " + state_aside +
                            ", another under its name\n" + start +
                            " left no record of how far it went: the save with mods it set aside stays at " +
                            mods_save_aside + ", its copy in Backups\n";
  EXPECT_EQ(recovered(save()), std::make_pair(2, lines));
  EXPECT_EQ(read_bytes(state), bytes_of("a newer savestate"));
  EXPECT_EQ(read_bytes(state_aside), bytes_of(".state"));
  EXPECT_EQ(read_bytes(mods_save_aside), bytes_of(".mods.sav"));
  EXPECT_FALSE(fs::exists(mods_save));
  EXPECT_EQ(recovered(save()), std::make_pair(2, lines));  // said at each start until the player settles them
  EXPECT_EQ(recovered(""), std::make_pair(0, std::string()));
}

// The kill trials: a child imports without end, each time the other of two saves, after writing companions that
// fit the save in place; it is killed at 1000 random moments. After each kill the save is one of the two whole,
// every companion under its own name fits that save, every companion moved aside has its copy in Backups, and
// every file in Backups (but a temporary) is whole. The next child goes on from whatever the killed one left.
class SaveTransferKillTest : public SaveTransferTest {
 protected:
  const bytes saves[2] = {old_save, new_save};
  // The save's and the companions' paths and each save's companions, made once before the children are forked: a
  // child's round allocates nothing of its own, so a freshly forked child spends its time importing rather than
  // copying the pages its allocations would touch.
  const std::string save_path = save();
  std::string companion_paths[kestrin_save_companion_count];
  bytes companions[2][kestrin_save_companion_count];

  void SetUp() override {
    SaveTransferTest::SetUp();
    for (int i = 0; i < kestrin_save_companion_count; ++i) {
      companion_paths[i] = dir.file(std::string("Ages") + kestrin_save_companions[i]);
      for (int s = 0; s < 2; ++s) companions[s][i] = companion_of(saves[s], i);
    }
  }
  bytes companion_of(const bytes &save, int i) const {
    return bytes_of(std::string(kestrin_save_companions[i]) + (save == saves[0] ? " of the first" : " of the second"));
  }
  // Which of the two saves the file holds (0 or 1), -1 for anything else; read without allocating.
  int held_save() const {
    uint8_t buffer[kestrin_save_size + 1];
    const int fd = ::open(save_path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    size_t length = 0;
    ssize_t n = 0;
    while (length < sizeof buffer && (n = ::read(fd, buffer + length, sizeof buffer - length)) > 0)
      length += static_cast<size_t>(n);
    ::close(fd);
    for (int s = 0; s < 2; ++s)
      if (length == saves[s].size() && std::memcmp(buffer, saves[s].data(), length) == 0) return s;
    return -1;
  }
  // One round of the child: companions that fit the save in place, then the other save imported.
  void round() const {
    const int now = held_save();
    if (now < 0) ::_exit(3);
    for (int i = 0; i < kestrin_save_companion_count; ++i) {
      const bytes &content = companions[now][i];
      if (!kestrin_session_write_file(companion_paths[i].c_str(), content.data(), content.size())) ::_exit(4);
    }
    const bytes &other = saves[1 - now];
    kestrin_save_kept kept;
    char message[256];
    if (!kestrin_save_transfer_import(save_path.c_str(), other.data(), other.size(), import_time, &kept, message,
                                      sizeof message))
      ::_exit(5);
  }
  std::vector<bytes> backup_contents() const {
    std::vector<bytes> out;
    for (const std::string &name : backups()) {
      if (!name.ends_with(".partial")) out.push_back(read_bytes(dir.file("Backups/" + name)));
    }
    return out;
  }
};

TEST_F(SaveTransferKillTest, AKilledImportLeavesTheOldOrTheNewSaveAndEveryCompanion) {
  dir.write("Ages.sav", saves[0]);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) round();
  const auto cycle_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 10;
  std::mt19937 random(65);
  std::uniform_int_distribution<long> moment(0, std::max<long>(2 * cycle_us, 200));

  std::vector<bytes> known(saves, saves + 2);
  for (const bytes &save : saves) {
    for (int i = 0; i < kestrin_save_companion_count; ++i) known.push_back(companion_of(save, i));
  }
  constexpr int trials = kestrin::test::sanitized_share(1000, 200);
  int ended_new = 0, aside_seen = 0, partial_seen = 0, companions_missing = 0, settled = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const bytes before = read_bytes(save());
    ASSERT_TRUE(kestrin::test::kill_during([&] { round(); }, [&] { round(); }, moment(random))) << trial;
    const bytes now = read_bytes(save());
    ASSERT_TRUE(now == saves[0] || now == saves[1]) << "trial " << trial << ": " << now.size() << " bytes";
    ended_new += now != before ? 1 : 0;
    partial_seen += kestrin::test::temporaries_of(save(), ".partial");
    const std::vector<bytes> kept = backup_contents();
    for (const bytes &content : kept) {
      ASSERT_NE(std::find(known.begin(), known.end(), content), known.end()) << "trial " << trial << ": a torn copy";
    }
    ASSERT_NE(std::find(kept.begin(), kept.end(), saves[0]), kept.end()) << "trial " << trial;
    for (int i = 0; i < kestrin_save_companion_count; ++i) {
      const std::string path = dir.file(std::string("Ages") + kestrin_save_companions[i]);
      const std::vector<std::string> asides = set_asides(path);
      const bool own = fs::exists(path), aside = !asides.empty();
      if (own) {
        ASSERT_EQ(read_bytes(path), companion_of(now, i)) << "trial " << trial << ": companion " << i;
      }
      for (const std::string &moved_to : asides) {
        const bytes moved = read_bytes(moved_to);
        ASSERT_NE(std::find(kept.begin(), kept.end(), moved), kept.end()) << "trial " << trial << ": " << i;
        aside_seen++;
      }
      companions_missing += !own && !aside ? 1 : 0;
    }
    // The next start settles what was set aside: every companion under its name still fits the save, and one
    // left aside (another under its name, or no record of how far the import went) is named.
    const auto [found, said] = recovered(save());
    settled += found;
    for (int i = 0; i < kestrin_save_companion_count; ++i) {
      const std::string path = dir.file(std::string("Ages") + kestrin_save_companions[i]);
      if (fs::exists(path)) {
        ASSERT_EQ(read_bytes(path), companion_of(now, i)) << "trial " << trial << ": settled companion " << i;
      }
      for (const std::string &moved_to : set_asides(path)) {
        ASSERT_NE(said.find(moved_to), std::string::npos) << "trial " << trial << ": " << said;
      }
    }
  }
  std::printf("save import kill trials: %d companions set aside settled at the next start\n", settled);
  std::printf(
      "save import kill trials: %d, %d ended on the other save, %d with a companion moved aside, %d with "
      "the save's .partial left, %d companions gone after a finished import, cycle %lld us\n",
      trials, ended_new, aside_seen, partial_seen, companions_missing, static_cast<long long>(cycle_us));
  EXPECT_GT(ended_new, 0);
  EXPECT_GT(aside_seen, 0);
}

}  // namespace
