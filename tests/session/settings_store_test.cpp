// settings.txt on the disk: the settings' lock between two stores, the lines of values a run does not take kept
// through its stores, and the files kept beside settings.txt.
#include "session/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/file_lock.h"
#include "game/whole_file.h"
#include "session/settings.h"
#include "support/temp_dir.h"

namespace settings_store_test {
namespace {

using kestrin::test::read_bytes;
using kestrin::test::temp_dir;

struct settings_free {
  void operator()(kestrin_settings *s) const { std::free(s); }
};
using settings_ptr = std::unique_ptr<kestrin_settings, settings_free>;

settings_ptr read_from(const std::string &path) {
  settings_ptr s(static_cast<kestrin_settings *>(std::calloc(1, sizeof(kestrin_settings))));
  kestrin_settings_defaults(s.get());
  std::snprintf(s->path, sizeof s->path, "%s", path.c_str());
  kestrin_settings_load(s.get());
  return s;
}

std::string text_at(const std::string &path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

void write_text(temp_dir &dir, const std::string &name, const std::string &text) {
  ASSERT_FALSE(dir.write(name, {text.begin(), text.end()}).empty());
}

// The system's operations, but for the first rename onto settings.txt, which says it has come and waits a while
// before it renames: the store is held just before its rename.
std::promise<void> *at_rename = nullptr;
std::atomic<bool> rename_held{false};

int held_rename(const char *from, const char *to) {
  const std::string_view target(to);
  if (target.ends_with("/settings.txt") && !rename_held.exchange(true)) {
    at_rename->set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  return std::rename(from, to);
}

// Two stores of one file, the first held just before its rename while the second stores: the second waits for
// the first's lock, reads what the first put in place and merges into it: both changes are in the file.
TEST(SettingsStore, TwoStoresHeldAtTheirRenameKeepBothChanges) {
  temp_dir dir("kestrin-settings-store");
  const std::string path = dir.file("settings.txt");
  write_text(dir, "settings.txt", "view=far\nhud=full\n");
  settings_ptr first = read_from(path), second = read_from(path);
  first->view = 0;  // the launcher's change
  second->hud = 2;  // another run's
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.rename = held_rename;
  std::promise<void> reached;
  at_rename = &reached;
  rename_held = false;
  kestrin_settings_seam_file_ops(&ops);
  std::future<int> stored_first = std::async(std::launch::async, [&] { return kestrin_settings_store(first.get()); });
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kestrin_settings_store(second.get()), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));  // it waited for the lock
  EXPECT_EQ(stored_first.get(), 1);
  kestrin_settings_seam_file_ops(nullptr);
  settings_ptr both = read_from(path);
  EXPECT_EQ(both->view, 0u);
  EXPECT_EQ(both->hud, 2u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"});  // the lock file goes with its holder
}

// A store that cannot take the lock in its wait changes nothing and says why.
TEST(SettingsStore, AStoreThatCannotTakeTheLockChangesNothing) {
  temp_dir dir("kestrin-settings-store");
  const std::string path = dir.file("settings.txt");
  write_text(dir, "settings.txt", "view=far\n");
  settings_ptr s = read_from(path);
  s->view = 1;
  const kestrin::game::file_lock other(&kestrin_file_ops_system, dir.file("settings.txt.lock").c_str(),
                                       std::chrono::milliseconds(0));
  ASSERT_TRUE(other.held());
  EXPECT_EQ(kestrin_settings_store(s.get()), 0);
  const int error = errno;
  EXPECT_EQ(error, kestrin_settings_lock_busy);
  EXPECT_EQ(text_at(path), "view=far\n");
  char message[kestrin_settings_unwritten_size];
  kestrin_settings_unwritten(s.get(), error, message, sizeof message);
  EXPECT_EQ(std::string(message), path + " could not be written: another store held its lock " + path +
                                      ".lock all the while; it is left as it was");
}

// A folder the settings cannot be written in: every file made there fails as on a read-only file system.
std::atomic<int> files_made{0};
FILE *read_only_open(const char *) {
  files_made++;
  errno = EROFS;
  return nullptr;
}

// A read-only settings folder: a store with nothing of its own to keep over the file there makes nothing and
// succeeds (nothing to tell the player); one with a change, or with no file there yet (a first opening's choices),
// fails with the system's reason.
TEST(SettingsStore, AReadOnlyFolderFailsOnlyAStoreWithSomethingToKeep) {
  struct Case {
    const char *name;
    bool file_there, changed;
    int stored;
  };
  const Case cases[] = {
      {"nothing changed", true, false, 1}, {"a change", true, true, 0}, {"no file there", false, false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir("kestrin-settings-store");
    const std::string path = dir.file("settings.txt");
    if (c.file_there) write_text(dir, "settings.txt", "view=far\n");
    settings_ptr s = read_from(path);
    if (c.changed) s->view = 1;
    kestrin_file_ops ops = kestrin_file_ops_system;
    ops.open = read_only_open;
    files_made = 0;
    kestrin_settings_seam_file_ops(&ops);
    EXPECT_EQ(kestrin_settings_store(s.get()), c.stored);
    const int error = errno;
    kestrin_settings_seam_file_ops(nullptr);
    if (c.stored == 0) {
      EXPECT_EQ(error, EROFS);
    }
    EXPECT_EQ(files_made > 0, c.stored == 0);
    EXPECT_EQ(dir.names(), c.file_there ? std::vector<std::string>{"settings.txt"} : std::vector<std::string>{});
    if (c.file_there) {
      EXPECT_EQ(text_at(path), "view=far\n");
    }
  }
}

// A line the player wrote whose value this version does not take stays as written through a store that changes
// another setting (the run played its default and said so once); a store that changes that setting replaces it.
TEST(SettingsStore, AValueTheRunDoesNotTakeIsKeptUntilTheRunChangesIt) {
  temp_dir dir("kestrin-settings-store");
  const std::string path = dir.file("settings.txt");
  write_text(dir, "settings.txt", "vsync=banana\ncamera=7\n  Hud = sideways\nview=far\ncore=turbo\n");
  testing::internal::CaptureStderr();
  settings_ptr s = read_from(path);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(s->vsync, "auto");
  EXPECT_EQ(s->camera, 2u);
  EXPECT_EQ(s->hud, 1u);
  const char *const kept = "is not a value this version takes; the default plays and the line is kept as written\n";
  EXPECT_EQ(said, "kestrin: settings.txt line 1: vsync=banana " + std::string(kept) +
                      "kestrin: settings.txt line 2: camera=7 " + kept +
                      "kestrin: settings.txt line 3: Hud = sideways " + kept +
                      "kestrin: settings.txt line 5: core=turbo " + kept);
  s->view = 0;
  testing::internal::CaptureStderr();
  ASSERT_EQ(kestrin_settings_store(s.get()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // said once, at the start
  std::string text = text_at(path);
  // A key the record writes no line of (no core set) keeps its line all the same.
  for (const char *line :
       {"\nvsync=banana\n", "\ncamera=7\n", "\n  Hud = sideways\n", "\nview=near\n", "\ncore=turbo\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(text.find("\nvsync=auto\n"), std::string::npos) << text;
  s->camera = 1;
  ASSERT_EQ(kestrin_settings_store(s.get()), 1);
  text = text_at(path);
  EXPECT_NE(text.find("\ncamera=1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("camera=7"), std::string::npos) << text;
  EXPECT_NE(text.find("\nvsync=banana\n"), std::string::npos) << text;
}

// The files the store keeps beside settings.txt.
TEST(SettingsStore, TheFilesKeptBesideTheSettings) {
  temp_dir dir("kestrin-settings-store");
  const std::string folder = dir.path.string() + "/";
  std::vector<std::string> expected = {folder + "settings.txt", folder + "settings.txt.lock",
                                       folder + "settings.txt.unreadable"};
  for (int n = 2; n <= 9; ++n) expected.push_back(folder + "settings.txt.unreadable-" + std::to_string(n));
  EXPECT_EQ(kestrin_settings_own_files((folder + "settings.txt").c_str()), expected);
  EXPECT_TRUE(kestrin_settings_own_files("").empty());
  EXPECT_TRUE(kestrin_settings_own_files(nullptr).empty());
}

// A windowless run reads the file for what it names alone: nothing said, nothing set aside, nothing marked.
TEST(SettingsStore, ReadingTheNamesAloneSaysAndChangesNothing) {
  temp_dir dir("kestrin-settings-store");
  const std::string path = dir.file("settings.txt");
  write_text(dir, "settings.txt", "rom_ages=/g/ages.gbc\nvsync=banana\ncheats_ages=bogus\n");
  settings_ptr names(static_cast<kestrin_settings *>(std::calloc(1, sizeof(kestrin_settings))));
  kestrin_settings_defaults(names.get());
  std::snprintf(names->path, sizeof names->path, "%s", path.c_str());
  testing::internal::CaptureStderr();
  kestrin_settings_read_names(names.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(names->rom[0], "/g/ages.gbc");
  EXPECT_EQ(names->mark_count, 0u);
  const std::string bad("view=near\n\0\n", 12);
  write_text(dir, "settings.txt", bad);
  kestrin_settings_defaults(names.get());
  std::snprintf(names->path, sizeof names->path, "%s", path.c_str());
  kestrin_settings_read_names(names.get());
  EXPECT_EQ(names->view, 2u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"});
}

}  // namespace
}  // namespace settings_store_test
