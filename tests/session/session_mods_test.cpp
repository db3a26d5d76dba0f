// Mods through the game session, in process on mGBA: the mods' game (the synthetic game enrolled as the released
// Ages, its image carrying the houses' tables) with a mod whose house composes into it and whose keeper talks at
// the counter; the start at the house, the storage beside the battery save, the savestates, the route's
// companions, the screenshot and the summary.
#include "session_mods.h"

#include "core/core.h"
#include "engine/mods/mod_session.h"
#include "game/file_lock.h"
#include "game/file_names.h"
#include "game/save.h"
#include "game/state.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "session/route.h"
#include "session/session_route.h"
#include "session/session_state.h"
#include "support/fake_backend.h"
#include "support/failing_file_ops.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace kestrin::test {
namespace {

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> trace_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The game has made its start (its work RAM set) by this frame: the test's writes come after it.
constexpr uint32_t ready = 30;

struct StateSaid {
  int result = -1;
  std::string message;
};

class SessionModsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mods_game.game.ok);
    ASSERT_FALSE(dir.path.empty());
    rom = dir.file("game.gbc");
    ASSERT_TRUE(write_bytes(rom, mods_game.game.image));
    shop = write_mod(dir.file("mods"), "shop", mods_keeper_main());
    identity = mod_identity(shop);
    ASSERT_FALSE(identity.empty());
    kestrin_session_seam_frame(FrameScript::call, &script);
  }
  void TearDown() override {
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
  }

  // A run of the game with the shop's mod, to a frame limit, on the fake backend.
  std::unique_ptr<SessionRun> with_shop(uint32_t frames) {
    auto run = std::make_unique<SessionRun>(rom);
    run->options.mods[0] = shop.c_str();
    run->options.mod_count = 1;
    run->options.frames = frames;
    backend = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&backend);
    return run;
  }
  // A pressed at a frame and let go two frames later.
  void press_a(uint32_t frame) {
    fake.events.push_back({frame, {kestrin_event_button, mods_key_a, 1, 0}});
    fake.events.push_back({frame + 2, {kestrin_event_button, mods_key_a, 0, 0}});
  }
  // Link at the keeper's counter, facing up, in the house's interior; the game's text closed; the file in play.
  static void at_counter(kestrin_session *s) {
    kestrin_guest *guest = s->guest;
    const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
    *kestrin_guest_ptr(guest, t.active_group, 1) = mods_interior_group;
    *kestrin_guest_ptr(guest, t.active_room, 1) = mods_interior_room;
    *kestrin_guest_ptr(guest, t.text_state, 1) = 0;
    *kestrin_guest_ptr(guest, t.active_file, 1) = 2;
    uint8_t *link = kestrin_guest_object(guest, 0, 0);
    link[0] = 1;
    link[8] = 0;
    link[11] = 70;
    link[13] = 60;
  }
  // The game saves its file in play (operation 1) during the next frame.
  static void game_saves(kestrin_session *s) {
    *kestrin_guest_ptr(s->guest, kestrin_guest_address(mods_file_request, 0), 1) = 2;
  }
  static StateSaid save(kestrin_session *s) {
    char message[256] = "stale";
    const int result = kestrin_session_save_state(s, message, sizeof message);
    kestrin_state_writer_settle(s->state_writer);
    return {result, message};
  }
  static StateSaid load(kestrin_session *s) {
    char message[256] = "stale";
    const int result = kestrin_session_load_state(s, message, sizeof message);
    return {result, message};
  }

  ModsGame mods_game;
  ScratchDir dir;
  std::string rom, shop, identity;
  FrameScript script;
  kestrin_fake_backend fake;
  kestrin_backend backend{};
};

// The house composes into the image, every started file of the save begins at its door, A at the counter starts
// the keeper's conversation, and the game's save writes the storage once, with the keeper's slot.
TEST_F(SessionModsTest, AHouseComposesTheSaveStartsAtItsDoorAndTheKeeperTalks) {
  ASSERT_TRUE(write_bytes(dir.file("game.sav"), mods_save(4)));  // only file 2 started
  auto run = with_shop(ready + 110);
  run->options.start_at_house = "shop";
  uint32_t image_size = 0;
  int busy_during = -1, busy_after = -1;
  script.at[ready] = [&](kestrin_session *s) {
    image_size = static_cast<uint32_t>(s->rom_size);
    at_counter(s);
  };
  press_a(ready + 10);
  script.at[ready + 20] = [&](kestrin_session *s) { busy_during = kestrin_mod_session_busy(s->mods); };
  press_a(ready + 30);
  script.at[ready + 40] = [&](kestrin_session *s) {
    busy_after = kestrin_mod_session_busy(s->mods);
    game_saves(s);
  };
  ASSERT_EQ(run->run(), 0) << run->err;

  EXPECT_TRUE(run->has_line("kestrin: mod " + identity + " loaded from " + shop)) << run->err;
  EXPECT_EQ(image_size, 2u << 20);  // the 1 MiB image became the composed 2 MiB one
  EXPECT_TRUE(run->has_line("kestrin: first game with mods: " + dir.file("game.mods.sav") + " starts as a copy of " +
                            dir.file("game.sav") + ", which the mods never write"))
      << run->err;
  EXPECT_TRUE(run->has_line("kestrin: every file of the save starts in front of shop's door (0/48)")) << run->err;
  EXPECT_EQ(run->lines_starting("kestrin: mod shop: frame ").size(), 1u) << run->err;
  EXPECT_TRUE(run->has_line("mod shop: visit 1")) << run->err;
  EXPECT_EQ(busy_during, 1);
  EXPECT_EQ(busy_after, 0);

  // The game's save put the keeper's storage into file 2's slot: written once, beside the mods' battery save.
  const std::string store = dir.file("game.mods.store");
  EXPECT_EQ(run->lines_starting("kestrin: mods' storage written to " + store).size(), 1u) << run->err;
  EXPECT_NE(file_text(store).find("slot shop 2 "), std::string::npos) << file_text(store);
  EXPECT_FALSE(file_exists(dir.file("game.store")));

  // The plain save is untouched; the mods' save has file 2's two copies at the door, sealed, file 0's and 1's none.
  EXPECT_EQ(read_bytes(dir.file("game.sav")), mods_save(4));
  const std::vector<uint8_t> played = read_bytes(dir.file("game.mods.sav"));
  ASSERT_EQ(played.size(), kestrin_save_size);
  for (size_t copy : {size_t{2}, size_t{5}}) {
    SCOPED_TRACE(copy);
    const size_t at = kestrin_save_copy_offset(copy);
    EXPECT_EQ(kestrin_save_copy_valid(played.data(), at, 1), 1);
    EXPECT_EQ(played[at + 124], mods_house_room);
    EXPECT_EQ(played[at + 127], mods_door_y);
    EXPECT_EQ(played[at + 128], mods_door_x);
    EXPECT_EQ(played[at + 139], mods_house_room);
  }
  EXPECT_EQ(kestrin_save_copy_valid(played.data(), kestrin_save_copy_offset(1), 1), 0);

  // The stop's summary.
  EXPECT_TRUE(run->has_line("mod.identity=" + identity)) << run->err;
  EXPECT_TRUE(run->has_line("mod.shop.conversations=1")) << run->err;
}

// A ROM named with 251 bytes, its save 255 (the most a name holds), plays with mods from start to end: its save
// with mods, their savestate and their storage are kept beside the save under names fitted to the folder, the
// plain save untouched.
TEST_F(SessionModsTest, ALongNamedGamePlaysWithModsUnderFittedNames) {
  rom = dir.file(std::string(251, 'g'));
  ASSERT_TRUE(write_bytes(rom, mods_game.game.image));
  const std::string plain = rom + ".sav";
  ASSERT_TRUE(write_bytes(plain, mods_save(4)));
  auto run = with_shop(ready + 50);
  StateSaid saved;
  script.at[ready] = at_counter;
  press_a(ready + 10);
  press_a(ready + 30);
  script.at[ready + 40] = game_saves;
  script.at[ready + 45] = [&](kestrin_session *s) { saved = save(s); };
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_EQ(saved.result, 1) << saved.message << run->err;
  for (const char *suffix : {".mods.sav", ".mods.state", ".mods.store"}) {
    SCOPED_TRACE(suffix);
    char path[kestrin_session_path_size];
    ASSERT_EQ(kestrin_file_beside_save(plain.c_str(), suffix, path, sizeof path), 0);
    const std::string name = std::filesystem::path(path).filename();
    EXPECT_TRUE(name.starts_with("ggg") && name.ends_with(suffix)) << name;
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(file_exists(path));
  }
  EXPECT_EQ(read_bytes(plain), mods_save(4));
}

// A launcher game whose mods' storage cannot be written (a full disk): the toast says it once, with the reason,
// and once more when a later write succeeds; the log says the same.
TEST_F(SessionModsTest, AStorageThatCannotBeStoredIsToastedOnceAndOnceMoreWhenStoredAgain) {
  ASSERT_TRUE(write_bytes(dir.file("game.sav"), mods_save(4)));
  LauncherToasts launcher;
  auto run = with_shop(ready + 60);
  launcher.give(*run);
  script.at[ready] = at_counter;
  press_a(ready + 10);
  press_a(ready + 30);
  script.at[ready + 40] = game_saves;  // the storage's first write: the disk is full
  script.at[ready + 50] = [](kestrin_session *s) {
    *kestrin_guest_ptr(s->guest, kestrin_guest_tables(s->guest)->active_file, 1) = 1;
    game_saves(s);  // file 1 saved too: written, the disk free again
  };
  int status = 0;
  {
    const FailingSteps full_disk(file_step::write, ENOSPC, 1);
    kestrin_mod_session_seam_file_ops(&failing_file_ops);
    status = run->run();
    kestrin_mod_session_seam_file_ops(nullptr);
  }
  ASSERT_EQ(status, 0) << run->err;
  const std::string store = dir.file("game.mods.store");
  EXPECT_EQ(
      run->lines_starting("kestrin: cannot write the mods' storage to " + store + ": " + std::strerror(ENOSPC)).size(),
      1u)
      << run->err;
  const std::vector<std::string> expected = {
      std::string("The mods' storage could not be stored: ") + std::strerror(ENOSPC),
      "The mods' storage is stored again"};
  EXPECT_EQ(LauncherToasts::toasts, expected) << run->err;
  EXPECT_NE(file_text(store).find("slot shop 1 "), std::string::npos) << file_text(store);
}

// A mods' storage that cannot be stored to the end (the disk stays full) fails the run as a battery save would:
// status 1, and a sentence naming the file and the reason for the launcher's home; from the command line too.
TEST_F(SessionModsTest, AStorageThatCannotBeStoredAtTheEndFailsTheRun) {
  const std::string store = dir.file("game.mods.store");
  const std::string reason = std::strerror(ENOSPC);
  for (const bool launcher : {true, false}) {
    SCOPED_TRACE(launcher ? "launcher game" : "command-line game");
    ASSERT_TRUE(write_bytes(dir.file("game.sav"), mods_save(4)));
    std::filesystem::remove(dir.file("game.mods.sav"));
    LauncherToasts launcher_menu;
    auto run = with_shop(ready + 60);
    if (launcher) launcher_menu.give(*run);
    script.at[ready] = at_counter;
    press_a(ready + 10);
    press_a(ready + 30);
    script.at[ready + 40] = game_saves;
    int status = 0;
    {
      const FailingSteps full_disk(file_step::write, ENOSPC, -1);
      kestrin_mod_session_seam_file_ops(&failing_file_ops);
      status = run->run();
      kestrin_mod_session_seam_file_ops(nullptr);
    }
    fake = kestrin_fake_backend{};
    EXPECT_EQ(status, 1) << run->err;
    EXPECT_EQ(std::string(run->result.message), "the mods' storage could not be stored in " + store + ": " + reason);
    // Said at the first failure and at the end's last try.
    EXPECT_EQ(run->lines_starting("kestrin: cannot write the mods' storage to " + store + ": " + reason).size(), 2u)
        << run->err;
    EXPECT_FALSE(file_exists(store));
    EXPECT_EQ(run->result.frames, ready + 60);
  }
}

// F5 is refused while the keeper talks; after it a savestate carries the mods' storage, and F7 drops a running
// conversation and brings that storage back. A savestate whose mods' part is damaged is refused whole: the game and
// the mods go on as they were.
TEST_F(SessionModsTest, SavestatesCarryTheStorageAndAreRefusedWhileAModTalks) {
  auto run = with_shop(ready + 150);
  StateSaid during, after, loaded, damaged;
  int busy_before_load = -1, busy_after_load = -1;
  std::string mods_part;
  std::vector<uint8_t> broken;
  script.at[ready] = at_counter;
  press_a(ready + 10);  // visit 1
  script.at[ready + 20] = [&](kestrin_session *s) { during = save(s); };
  press_a(ready + 30);  // its line said
  script.at[ready + 40] = [&](kestrin_session *s) {
    after = save(s);
    std::vector<uint8_t> state = read_bytes(s->state_path);
    const uint8_t *part = nullptr;
    size_t length = 0;
    if (kestrin_state_mods_storage(state.data(), state.size(), &part, &length) == 0 && part) {
      mods_part.assign(reinterpret_cast<const char *>(part), length);
    }
    // The same savestate with its mods' part cut short.
    kestrin_state_parts parts{};
    parts.game = s->game;
    parts.rom = s->identity.sha1;
    parts.mods = s->identity_text;
    const std::string cut = "kestrin-mod-storage 1\nlive shop";
    parts.mods_storage = reinterpret_cast<const uint8_t *>(cut.data());
    parts.mods_storage_size = cut.size();
    uint8_t *bytes = nullptr;
    size_t size = 0;
    char message[256];
    if (kestrin_state_serialize(s->core, &parts, &bytes, &size, message, sizeof message) == 0) {
      broken.assign(bytes, bytes + size);
      std::free(bytes);
    }
  };
  press_a(ready + 50);  // visit 2, talking
  script.at[ready + 60] = [&](kestrin_session *s) {
    busy_before_load = kestrin_mod_session_busy(s->mods);
    loaded = load(s);
    busy_after_load = kestrin_mod_session_busy(s->mods);
  };
  press_a(ready + 70);  // visit 2 again: the storage of the savestate
  press_a(ready + 80);  // its line said
  script.at[ready + 90] = [&](kestrin_session *s) {
    std::ofstream(s->state_path, std::ios::binary)
        .write(reinterpret_cast<const char *>(broken.data()), static_cast<std::streamsize>(broken.size()));
    damaged = load(s);
  };
  press_a(ready + 100);  // visit 3: nothing of the damaged savestate was loaded
  press_a(ready + 110);
  ASSERT_EQ(run->run(), 0) << run->err;

  EXPECT_EQ(during.result, 0);
  EXPECT_EQ(during.message, "Refused: the mod's conversation is running");
  EXPECT_TRUE(run->has_line("kestrin: no savestate while the mod's conversation runs (its Lua cannot be saved)"));
  EXPECT_EQ(after.result, 1) << after.message;
  EXPECT_EQ(mods_part.rfind("kestrin-mod-storage 1\n", 0), 0u) << mods_part;
  EXPECT_NE(mods_part.find("live shop "), std::string::npos) << mods_part;
  EXPECT_EQ(busy_before_load, 1);
  EXPECT_EQ(loaded.result, 1) << loaded.message;
  EXPECT_EQ(busy_after_load, 0);
  ASSERT_FALSE(broken.empty());
  EXPECT_EQ(damaged.result, 0);
  EXPECT_EQ(damaged.message, "Refused: the savestate is truncated");
  EXPECT_TRUE(
      run->has_line("kestrin: the savestate's mods' storage is damaged (a line of the storage is cut short): nothing "
                    "is loaded"))
      << run->err;
  EXPECT_EQ(run->lines_starting("kestrin: state loaded from ").size(), 1u) << run->err;
  const std::vector<std::string> visits = run->lines_starting("mod shop: visit ");
  EXPECT_EQ(visits, (std::vector<std::string>{"mod shop: visit 1", "mod shop: visit 2", "mod shop: visit 2",
                                              "mod shop: visit 3"}))
      << run->err;
}

// A recording with mods writes the storage and the mods' trace beside the route; replaying it while recording a
// copy gives the same trace over the replayed frames and writes no storage beside the save.
TEST_F(SessionModsTest, ARouteRecordsTheModsAndItsReplayTracesTheSame) {
  const std::string first = dir.file("first.route"), second = dir.file("second.route");
  {
    auto run = with_shop(ready + 70);
    run->options.record = first.c_str();
    script.at[ready] = at_counter;
    press_a(ready + 10);
    press_a(ready + 30);
    ASSERT_EQ(run->run(), 0) << run->err;
    EXPECT_TRUE(run->has_line("kestrin: route recording finished, written to " + first)) << run->err;
  }
  ASSERT_TRUE(file_exists(first + ".store"));
  ASSERT_TRUE(file_exists(first + ".mod.tsv"));
  EXPECT_EQ(file_text(first + ".store"), "kestrin-mod-storage 1\n");
  kestrin_route route{};
  char message[256];
  ASSERT_EQ(kestrin_route_read(first.c_str(), &route, message, sizeof message), 0) << message;
  EXPECT_EQ(std::string(route.mods), identity);
  char digest[41];
  kestrin_mod_session_file_sha1((first + ".store").c_str(), digest);
  EXPECT_EQ(std::string(route.store_sha1), digest);
  kestrin_route_free(&route);
  const std::vector<std::string> recorded = trace_lines(file_text(first + ".mod.tsv"));
  ASSERT_EQ(recorded.size(), ready + 70);
  EXPECT_TRUE(std::regex_match(recorded[0], std::regex("[0-9]+\t[0-9a-f]{16}"))) << recorded[0];
  // The conversation shows in the trace: its frames' fingerprints are not the idle ones.
  EXPECT_GT(std::set<std::string>(recorded.begin(), recorded.end()).size(), 2u);

  fake = kestrin_fake_backend{};
  auto replay = with_shop(ready + 90);
  replay->options.play = first.c_str();
  replay->options.record = second.c_str();
  ASSERT_EQ(replay->run(), 0) << replay->err;
  const std::vector<std::string> copied = trace_lines(file_text(second + ".mod.tsv"));
  ASSERT_GE(copied.size(), recorded.size());
  EXPECT_EQ(std::vector<std::string>(copied.begin(), copied.begin() + static_cast<long>(recorded.size())), recorded);
  EXPECT_FALSE(file_exists(dir.file("game.mods.store")));
  EXPECT_TRUE(replay->lines_starting("kestrin: mods' storage written").empty()) << replay->err;
}

// A route named with 240 characters records with every companion (its starting save, the mods' storage and trace,
// the fingerprints), each of them a name the folder takes; one of 250, whose companions' names would pass the
// folder's limit, has them under fitted names, where its replay reads them; one whose own name passes the limit is
// refused before anything plays, with the file and the reason.
TEST_F(SessionModsTest, ARouteWithALongNameRecordsWithItsCompanions) {
  ASSERT_TRUE(write_bytes(dir.file("game.sav"), std::vector<uint8_t>(8192, 0x31)));
  const std::string route = dir.file(std::string(234, 'r') + ".route");
  auto run = with_shop(40);
  run->options.record = route.c_str();
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: route recording finished, written to " + route)) << run->err;
  kestrin_route read{};
  char message[256];
  ASSERT_EQ(kestrin_route_read(route.c_str(), &read, message, sizeof message), 0) << message;
  EXPECT_EQ(std::string(read.mods), identity);
  kestrin_route_free(&read);
  EXPECT_EQ(read_bytes(route + ".sram"), std::vector<uint8_t>(8192, 0x31));
  EXPECT_EQ(file_text(route + ".store"), "kestrin-mod-storage 1\n");
  EXPECT_EQ(trace_lines(file_text(route + ".mod.tsv")).size(), 40u);
  EXPECT_TRUE(file_exists(route + ".session.tsv"));
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("rrr")) names.push_back(name.substr(234));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".route", ".route.mod.tsv", ".route.session.tsv", ".route.sram",
                                             ".route.store"}));

  const std::string longer = dir.file(std::string(244, 'l') + ".route");
  fake = kestrin_fake_backend{};
  auto fitted = with_shop(40);
  fitted->options.record = longer.c_str();
  ASSERT_EQ(fitted->run(), 0) << fitted->err;
  for (const char *suffix : {".sram", ".store", ".mod.tsv", ".session.tsv"}) {
    SCOPED_TRACE(suffix);
    const std::string companion = kestrin_session_route_file(longer.c_str(), suffix);
    const std::string name = std::filesystem::path(companion).filename().string();
    EXPECT_TRUE(name.starts_with("lll") && name.ends_with(suffix)) << name;
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(file_exists(companion));
  }
  fake = kestrin_fake_backend{};
  auto replay = with_shop(40);
  replay->options.play = longer.c_str();
  ASSERT_EQ(replay->run(), 0) << replay->err;
  EXPECT_TRUE(
      replay->has_line("kestrin: mods' storage read from " + kestrin_session_route_file(longer.c_str(), ".store")))
      << replay->err;

  const std::string too_long = dir.file(std::string(250, 'l') + ".route");
  fake = kestrin_fake_backend{};
  auto refused = with_shop(40);
  refused->options.record = too_long.c_str();
  EXPECT_EQ(refused->run(), 1) << refused->err;
  // The path is shortened in its middle so that the reason stays whole.
  const std::string said = refused->result.message;
  EXPECT_TRUE(said.starts_with("cannot write " + dir.path + "/lll")) << said;
  EXPECT_TRUE(said.ends_with("lll.route: " + std::string(std::strerror(ENAMETOOLONG)))) << said;
  EXPECT_NE(said.find("\xe2\x80\xa6"), std::string::npos) << said;
  EXPECT_EQ(refused->result.frames, 0u);
}

// A mods' companion whose partial file cannot be made refuses the recording at once with the companion's name and
// the system's reason, and leaves no partial file of either behind. The companions go through the writer of every
// other file, each through a partial file of its own: a FIFO or a folder at the fixed name an older build wrote
// them to is no business of theirs and stays.
const char *refused_companion = "";
FILE *refuse_companion(const char *path) {
  if (std::strstr(path, refused_companion) == nullptr) return kestrin_file_ops_system.open(path);
  errno = std::strstr(refused_companion, ".store") != nullptr ? EACCES : ENXIO;
  return nullptr;
}

TEST_F(SessionModsTest, ACompanionThatCannotBeWrittenNamesItsFileAndReason) {
  struct refusal {
    const char *temporary;  // what the partial file's name holds
    const char *companion;
    int error;
  };
  for (const refusal &c :
       {refusal{".store.partial-", ".store", EACCES}, refusal{".mod.tsv.partial-", ".mod.tsv", ENXIO}}) {
    SCOPED_TRACE(c.companion);
    const std::string record = dir.file(std::string("refused") + c.companion + ".route");
    refused_companion = c.temporary;
    kestrin_file_ops refused = kestrin_file_ops_system;
    refused.open = refuse_companion;
    kestrin_session_seam_route_file_ops(&refused);
    auto run = with_shop(ready + 10);
    run->options.record = record.c_str();
    const int status = run->run();
    kestrin_session_seam_route_file_ops(nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::string(run->result.message), "cannot write " + record + c.companion + ": " + std::strerror(c.error));
    for (const char *suffix : {".store", ".mod.tsv"}) {
      EXPECT_FALSE(file_exists(record + suffix)) << suffix;
      EXPECT_EQ(temporaries_of(record + suffix, ".partial"), 0) << suffix;
    }
  }
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
    const std::string record = dir.file(fifo ? "fifo.route" : "folder.route");
    for (const char *suffix : {".store.partial", ".mod.tsv.partial"}) {
      if (fifo) {
        ASSERT_EQ(::mkfifo((record + suffix).c_str(), 0600), 0);
      } else {
        std::filesystem::create_directories(record + suffix);
      }
    }
    auto run = with_shop(ready + 10);
    run->options.record = record.c_str();
    ASSERT_EQ(run->run(), 0) << run->err;
    EXPECT_EQ(file_text(record + ".store"), "kestrin-mod-storage 1\n");
    EXPECT_EQ(trace_lines(file_text(record + ".mod.tsv")).size(), ready + 10);
    for (const char *suffix : {".store.partial", ".mod.tsv.partial"}) {
      EXPECT_EQ(std::filesystem::status(record + suffix).type(),
                fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
    }
  }
}

// A recording's companions may not replace the mods' storage beside the save, nor the screenshot any of them.
TEST_F(SessionModsTest, ARecordingOrScreenshotNamingTheModsStorageIsRefused) {
  const std::string store = dir.file("game.mods.store"), record = dir.file("game.mods");
  const std::string kept = "kestrin-mod-storage 1\n";
  {
    auto run = with_shop(ready);
    ASSERT_TRUE(write_bytes(store, std::vector<uint8_t>(kept.begin(), kept.end())));
    run->options.record = record.c_str();
    EXPECT_EQ(run->run(), 1);
    EXPECT_EQ(std::string(run->result.message),
              "--record names a file of this game or of its settings (" + store + ")");
  }
  {
    auto run = with_shop(ready);
    run->options.screenshot = store.c_str();
    EXPECT_EQ(run->run(), 1);
    EXPECT_EQ(std::string(run->result.message),
              "--screenshot names a file of this game or of its settings (" + store + ")");
  }
  EXPECT_EQ(file_text(store), kept);
  EXPECT_FALSE(file_exists(record + ".mod.tsv"));
}

// A game with mods stores its own save and the storage beside it: it holds that save, and another run that plays
// it refuses the start; one that plays the plain save beside it does not.
TEST_F(SessionModsTest, AGameWithModsHoldsTheSaveItStores) {
  struct Case {
    const char *held;
    int status;
  };
  for (const Case &c : {Case{"game.sav", 0}, Case{"game.mods.sav", 1}}) {
    SCOPED_TRACE(c.held);
    kestrin_save_hold *other = nullptr;
    int error = 0;
    ASSERT_EQ(kestrin_save_hold_take(dir.file(c.held).c_str(), dir.file("game.sav").c_str(), &other, &error),
              kestrin_save_hold_taken);
    auto run = with_shop(ready);
    EXPECT_EQ(run->run(), c.status) << run->result.message;
    kestrin_save_hold_release(other);
    if (c.status == 0) continue;
    EXPECT_EQ(std::string(run->result.message), "the battery save " + dir.file(c.held) +
                                                    " is being played by another run of the program; end that run "
                                                    "first, or --save names another save");
    EXPECT_EQ(run->result.frames, 0u);
  }
}

// The end's screenshot shows the keeper's box over the game's picture, and the mods lay their overlay over a
// picture of a wider view at its middle.
TEST_F(SessionModsTest, TheScreenshotShowsTheOverlay) {
  auto run = with_shop(ready + 30);
  const std::string screenshot = dir.file("end.ppm");
  run->options.screenshot = screenshot.c_str();
  script.at[ready] = at_counter;
  press_a(ready + 10);
  std::vector<uint32_t> wide(256 * 144, 0xFF102030), shown;
  script.at[ready + 25] = [&](kestrin_session *s) {
    const uint32_t *out = kestrin_mod_session_screen(s->mods, wide.data(), 256, 144);
    shown.assign(out, out + wide.size());
  };
  ASSERT_EQ(run->run(), 0) << run->err;
  ASSERT_EQ(shown.size(), wide.size());
  uint32_t left = 256, right = 0;
  for (uint32_t y = 0; y < 144; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      if (shown[y * 256 + x] == wide[y * 256 + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  EXPECT_GE(left, 48u);
  EXPECT_LE(right, 207u);
  EXPECT_LT(left, right);

  // The game draws four colours; the box brings others.
  const std::vector<uint8_t> ppm = read_bytes(screenshot);
  ASSERT_GT(ppm.size(), 160u * 144u * 3u);
  std::set<uint32_t> colours;
  for (size_t at = ppm.size() - 160 * 144 * 3; at + 2 < ppm.size(); at += 3) {
    colours.insert(uint32_t{ppm[at]} << 16 | uint32_t{ppm[at + 1]} << 8 | ppm[at + 2]);
  }
  EXPECT_GT(colours.size(), 4u);
}

// The renames at a recording's end, by the file they go onto: for each, in turn, whether it fails (with EACCES);
// any rename past its plan, or onto another file, succeeds.
std::map<std::string, std::deque<bool>> rename_plan;
int rename_as_planned(const char *from, const char *to) {
  const auto plan = rename_plan.find(to);
  if (plan != rename_plan.end() && !plan->second.empty()) {
    const bool fails = plan->second.front();
    plan->second.pop_front();
    if (fails) {
      errno = EACCES;
      return -1;
    }
  }
  return kestrin_file_ops_system.rename(from, to);
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each file of a route's set by its suffix, with its bytes.
using route_set = std::map<std::string, std::vector<uint8_t>>;
route_set set_of(const std::string &route) {
  route_set files;
  for (const char *suffix : kestrin_session_route_companions) {
    if (file_exists(route + suffix)) files[suffix] = read_bytes(route + suffix);
  }
  return files;
}

// The suffixes of the files that are not as `expected` holds them (there or not, and their bytes).
std::vector<std::string> changed_files(const route_set &now, const route_set &expected) {
  std::vector<std::string> changed;
  for (const char *suffix : kestrin_session_route_companions) {
    const auto a = now.find(suffix), b = expected.find(suffix);
    const bool same = a == now.end() ? b == expected.end() : b != expected.end() && a->second == b->second;
    if (!same) changed.push_back(std::string("r.route") + suffix);
  }
  return changed;
}

// An earlier route with all four companions at routes/r.route, recorded from a save with the shop's mod, and
// recordings to its name from another save and another storage.
class RouteEndTest : public SessionModsTest {
 protected:
  static constexpr uint32_t recorded_frames = ready + 40;
  void SetUp() override {
    SessionModsTest::SetUp();
    routes = dir.file("routes");
    route = routes + "/r.route";
    ASSERT_TRUE(std::filesystem::create_directory(routes));
    ASSERT_TRUE(write_bytes(dir.file("game.sav"), mods_save(4)));
    auto run = with_shop(recorded_frames);
    run->options.record = route.c_str();
    press_a(ready + 10);
    ASSERT_EQ(run->run(), 0) << run->err;
    earlier = set_of(route);
    ASSERT_EQ(earlier.size(), 5u);
    ASSERT_EQ(names_in(routes), earlier_names);
    // A slot of a mod not loaded, kept as it is.
    const std::string other_store = "kestrin-mod-storage 1\nslot other 0 1\nx\n";
    ASSERT_TRUE(write_bytes(dir.file("game.mods.store"), std::vector<uint8_t>(other_store.begin(), other_store.end())));
  }
  void TearDown() override {
    kestrin_session_seam_route_file_ops(nullptr);
    rename_plan.clear();
    SessionModsTest::TearDown();
  }
  // A recording to the route's name from another save, its renames as planned.
  std::unique_ptr<SessionRun> record_again(const kestrin_file_ops *ops) {
    EXPECT_TRUE(write_bytes(dir.file("game.mods.sav"), mods_save(6)));
    fake = kestrin_fake_backend{};
    kestrin_session_seam_route_file_ops(ops);
    auto run = with_shop(recorded_frames + 10);
    run->options.record = route.c_str();
    return run;
  }
  // The route replayed after an end that stopped before its rename: the settle puts the earlier set back whole,
  // says so, and the earlier route plays.
  void replay_finds_the_earlier_set_back() {
    kestrin_session_seam_route_file_ops(nullptr);
    fake = kestrin_fake_backend{};
    auto replay = with_shop(recorded_frames + 20);
    replay->options.play = route.c_str();
    EXPECT_EQ(replay->run(), 0) << replay->err;
    EXPECT_TRUE(replay->has_line("kestrin: a recording's end to " + route +
                                 " stopped before the route's rename: the earlier route and its companions are back"))
        << replay->err;
    EXPECT_EQ(changed_files(set_of(route), earlier), std::vector<std::string>{});
    EXPECT_EQ(names_in(routes), earlier_names);
  }
  static kestrin_file_ops planned_renames() {
    kestrin_file_ops ops = kestrin_file_ops_system;
    ops.rename = rename_as_planned;
    return ops;
  }
  const std::vector<std::string> earlier_names = {"r.route", "r.route.mod.tsv", "r.route.session.tsv", "r.route.sram",
                                                  "r.route.store"};
  std::string routes, route;
  route_set earlier;
};

// A second recording whose route, or any one of its companions, cannot be renamed into place at its end fails the
// run with that file's line, and leaves the earlier route and every companion byte for byte, with nothing else
// beside them, on a file system with links and on one without (where the earlier files are moved to their second
// names); the earlier route then replays to its end with the fingerprints and the trace it was recorded with.
TEST_F(RouteEndTest, ARefusedRenameLeavesTheEarlierRouteWholeAndPlaying) {
  kestrin_file_ops linkless = planned_renames();
  linkless.link = [](const char *, const char *) {
    errno = EPERM;
    return -1;
  };
  const kestrin_file_ops refusing[] = {planned_renames(), linkless};
  for (const kestrin_file_ops &ops : refusing) {
    for (const char *suffix : kestrin_session_route_companions) {
      SCOPED_TRACE(std::string(&ops == &refusing[0] ? "" : "without links, ") + "refused: r.route" + suffix);
      rename_plan = {{route + suffix, {true}}};
      auto run = record_again(&ops);
      EXPECT_EQ(run->run(), 1) << run->err;
      kestrin_session_seam_route_file_ops(nullptr);
      EXPECT_TRUE(rename_plan.begin()->second.empty());
      EXPECT_TRUE(run->has_line("kestrin: cannot finish writing " + route + suffix + ": " + std::strerror(EACCES)))
          << run->err;
      EXPECT_TRUE(run->lines_starting("kestrin: route recording").empty()) << run->err;
      EXPECT_EQ(run->result.route_written, 0u);
      EXPECT_EQ(changed_files(set_of(route), earlier), std::vector<std::string>{});
      EXPECT_EQ(names_in(routes), earlier_names);
    }
  }

  // The earlier route still plays: replayed while a copy records, to its end.
  fake = kestrin_fake_backend{};
  const std::string copy = dir.file("copy.route");
  auto replay = with_shop(recorded_frames + 5);
  replay->options.play = route.c_str();
  replay->options.record = copy.c_str();
  ASSERT_EQ(replay->run(), 0) << replay->err;
  EXPECT_EQ(replay->lines_starting("kestrin: route finished at frame ").size(), 1u) << replay->err;
  for (const char *trace : {".session.tsv", ".mod.tsv"}) {
    SCOPED_TRACE(trace);
    const std::vector<std::string> recorded = trace_lines(file_text(route + trace));
    const std::vector<std::string> replayed = trace_lines(file_text(copy + trace));
    ASSERT_EQ(recorded.size(), recorded_frames);
    ASSERT_GE(replayed.size(), recorded.size());
    EXPECT_EQ(std::vector<std::string>(replayed.begin(), replayed.begin() + static_cast<long>(recorded.size())),
              recorded);
  }
}

// An earlier companion that cannot be put back after the route's rename failed is named where it is kept, whole,
// and the next run puts it back.
TEST_F(RouteEndTest, AnEarlierCompanionThatCannotBePutBackIsNamedWhereItIsKept) {
  const kestrin_file_ops refusing = planned_renames();
  rename_plan = {{route, {true}}, {route + ".sram", {false, true}}};  // the new one in, the earlier one not back
  auto run = record_again(&refusing);
  EXPECT_EQ(run->run(), 1) << run->err;
  const std::vector<std::string> said = run->lines_starting("kestrin: the earlier " + route +
                                                            ".sram cannot be put "
                                                            "back (" +
                                                            std::strerror(EACCES) + "): it is kept as ");
  ASSERT_EQ(said.size(), 1u) << run->err;
  const std::string kept = said[0].substr(said[0].rfind(' ') + 1);
  EXPECT_EQ(kept.rfind(route + ".sram.kept-", 0), 0u) << kept;
  EXPECT_EQ(read_bytes(kept), earlier.at(".sram"));
  EXPECT_EQ(read_bytes(route + ".sram"), mods_save(6));
  route_set expected = earlier;
  expected[".sram"] = mods_save(6);
  EXPECT_EQ(changed_files(set_of(route), expected), std::vector<std::string>{});

  // The end's record stays for the next run, whose settle puts the earlier one back: the earlier route plays.
  replay_finds_the_earlier_set_back();
}

// An end that succeeds replaces every companion; a fingerprint file that cannot be written is left out of the new
// set with its line (the earlier one, of another run, gone too) and fails the run; a recording without a save and
// without mods leaves the route alone, the earlier companions gone.
TEST_F(RouteEndTest, AnEndThatSucceedsReplacesTheWholeSet) {
  {
    auto run = record_again(&kestrin_file_ops_system);
    ASSERT_EQ(run->run(), 0) << run->err;
  }
  const route_set replaced = set_of(route);
  ASSERT_EQ(replaced.size(), 5u);
  for (const auto &[suffix, bytes] : replaced) EXPECT_NE(bytes, earlier.at(suffix)) << "r.route" << suffix;
  EXPECT_EQ(replaced.at(".sram"), mods_save(6));
  EXPECT_EQ(names_in(routes), earlier_names);

  kestrin_file_ops unsynced = kestrin_file_ops_system;
  unsynced.sync = [](FILE *file) {
    char name[4096] = "";
    const std::string link = "/proc/self/fd/" + std::to_string(::fileno(file));
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name - 1);
    if (length > 0 && std::strstr(name, ".session.tsv.partial-") != nullptr) {
      errno = EIO;
      return -1;
    }
    return kestrin_file_ops_system.sync(file);
  };
  {
    auto run = record_again(&unsynced);
    EXPECT_EQ(run->run(), 1) << run->err;
    EXPECT_TRUE(run->has_line("kestrin: cannot finish writing " + route + ".session.tsv: " + std::strerror(EIO)))
        << run->err;
    EXPECT_TRUE(run->has_line("kestrin: route recording finished, written to " + route)) << run->err;
  }
  EXPECT_EQ(names_in(routes),
            (std::vector<std::string>{"r.route", "r.route.mod.tsv", "r.route.sram", "r.route.store"}));

  std::filesystem::remove(dir.file("game.sav"));
  auto plain = std::make_unique<SessionRun>(rom);
  plain->options.frames = 20;
  plain->options.record = route.c_str();
  ASSERT_EQ(plain->run(), 0) << plain->err;
  EXPECT_TRUE(plain->has_line("kestrin: route recording finished, written to " + route)) << plain->err;
  EXPECT_EQ(names_in(routes), std::vector<std::string>{"r.route"});
}

// A process stopped at once after the end's `stop_after`-th change of a name (a rename, a removal or a link): from
// then on every file operation of the route refuses, so that nothing after it reaches the disk, no undo either, as
// after a kill. `name_steps` counts the changes made.
int stop_after = -1, name_steps = 0;
bool stopped_yet = false;
bool stopped() {
  stopped_yet = stopped_yet || (stop_after >= 0 && name_steps >= stop_after);
  if (stopped_yet) errno = EIO;
  return stopped_yet;
}
kestrin_file_ops stopping_ops(bool links) {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.open = [](const char *path) { return stopped_yet ? nullptr : kestrin_file_ops_system.open(path); };
  ops.rename = [](const char *from, const char *to) {
    return stopped() ? -1 : (++name_steps, kestrin_file_ops_system.rename(from, to));
  };
  ops.remove = [](const char *path) { return stopped() ? -1 : (++name_steps, kestrin_file_ops_system.remove(path)); };
  if (links) {
    ops.link = [](const char *from, const char *to) {
      return stopped() ? -1 : (++name_steps, kestrin_file_ops_system.link(from, to));
    };
  } else {
    ops.link = [](const char *, const char *) {
      errno = EPERM;
      return -1;
    };
  }
  return ops;
}

// A recording's end stopped after `step` changes of names, as a kill there leaves the folder; the file operations
// are the system's again afterwards.
void record_stopped_after(int step, const std::function<void()> &record) {
  stop_after = step;
  name_steps = 0;
  stopped_yet = false;
  record();
  kestrin_session_seam_route_file_ops(nullptr);
  stop_after = -1;
}

// What happens to the route's folder between an end stopped midway and the next run.
enum class meanwhile {
  nothing,
  copied,          // the folder copied elsewhere (other inodes, as on another disk or after a remount), played there
  record_removed,  // the end's record removed by hand
  record_damaged,  // garbage in its place
};

// The earlier files whose bytes are in the folder, at their names or under second names.
std::set<std::string> earlier_bytes_in(const std::string &folder, const route_set &earlier) {
  std::set<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const std::vector<uint8_t> bytes = read_bytes(entry.path().string());
    for (const auto &[suffix, earlier_bytes] : earlier) {
      if (bytes == earlier_bytes) found.insert(suffix);
    }
  }
  return found;
}

// An end stopped after each of its steps, with links and without: the next run's replay of the route settles what
// it left and plays the earlier set or the new one, whole, to its end, with a line of which, leaving no second
// name, temporary or record beside the route; so does a recording after. Another route's leftover and other names
// stay. The same holds in a copy of the folder. Without the record (removed or damaged) the names settle it: the
// set plays whole, and no earlier file is removed (one kept under its second name after the route's rename stays).
TEST_F(RouteEndTest, AnEndStoppedAfterEachStepIsSettledByTheNextRun) {
  const std::vector<std::string> others = {"other.route.sram.kept-1-0123456789abcdef", "r.route.notes"};
  for (const std::string &name : others) ASSERT_TRUE(write_bytes(routes + "/" + name, {1, 2, 3}));
  std::vector<std::string> names = earlier_names;
  names.insert(names.end(), others.begin(), others.end());
  std::sort(names.begin(), names.end());
  const std::string copied = dir.file("copied");
  for (const bool links : {true, false}) {
    const kestrin_file_ops ops = stopping_ops(links);
    // The set an end that is not stopped writes, and how many names it changes.
    stop_after = -1;
    name_steps = 0;
    stopped_yet = false;
    ASSERT_EQ(record_again(&ops)->run(), 0);
    const route_set recorded = set_of(route);
    const int steps = name_steps;
    ASSERT_EQ(steps, 15);  // the record, 4 second names, 5 renames, 4 second names removed, the record removed
    const std::vector<meanwhile> ways =
        links ? std::vector<meanwhile>{meanwhile::nothing, meanwhile::copied, meanwhile::record_removed,
                                       meanwhile::record_damaged}
              : std::vector<meanwhile>{meanwhile::nothing, meanwhile::copied};
    for (const meanwhile way : ways) {
      int outcomes[2] = {};
      for (int stop = 0; stop <= steps; ++stop) {
        SCOPED_TRACE((links ? "" : "without links, ") + std::string("way ") + std::to_string(static_cast<int>(way)) +
                     ", stopped after step " + std::to_string(stop));
        std::filesystem::remove_all(copied);
        for (const auto &[suffix, bytes] : earlier) ASSERT_TRUE(write_bytes(route + suffix, bytes));
        record_stopped_after(stop, [&] { record_again(&ops)->run(); });
        std::string folder = routes;
        if (way == meanwhile::copied) {
          std::filesystem::copy(routes, copied, std::filesystem::copy_options::recursive);
          folder = copied;
        } else if (way == meanwhile::record_removed) {
          std::filesystem::remove(route + ".ending");
        } else if (way == meanwhile::record_damaged && file_exists(route + ".ending")) {
          ASSERT_TRUE(write_bytes(route + ".ending", {'x', '\n', 0, 7}));
        }
        const std::string played = folder + "/r.route";
        const std::set<std::string> earlier_there = earlier_bytes_in(folder, earlier);

        fake = kestrin_fake_backend{};
        auto replay = with_shop(recorded_frames + 20);
        replay->options.play = played.c_str();
        EXPECT_EQ(replay->run(), 0) << replay->err;
        EXPECT_EQ(replay->lines_starting("kestrin: route finished at frame ").size(), 1u) << replay->err;
        const route_set now = set_of(played);
        EXPECT_TRUE(changed_files(now, earlier).empty() || changed_files(now, recorded).empty());
        const bool completed = changed_files(now, recorded).empty();
        for (const std::string &line : replay->lines_starting("kestrin: a recording's end to " + played + " stopped "))
          EXPECT_NE(line.find(completed ? " after the route's rename" : " before the route's rename"),
                    std::string::npos);
        std::vector<std::string> left = names_in(folder);
        if (way == meanwhile::record_removed || way == meanwhile::record_damaged) {
          EXPECT_EQ(earlier_bytes_in(folder, earlier), earlier_there);  // the replay removed none
          // The earlier files kept under their second names after the route's rename are the player's.
          std::erase_if(left, [](const std::string &name) {
            return name.rfind("r.route", 0) == 0 && name.find(".kept-" + std::to_string(::getpid()) + "-") !=
                                                         std::string::npos;
          });
          for (const std::string &name : names_in(folder)) {
            if (name.find(".kept-" + std::to_string(::getpid()) + "-") != std::string::npos)
              std::filesystem::remove(folder + "/" + name);
          }
        }
        EXPECT_EQ(left, names);
        ++outcomes[completed ? 1 : 0];
        // What the stop left in the folder that was copied goes before the next stop.
        for (const std::string &name : names_in(routes)) {
          if (way == meanwhile::copied && !std::binary_search(names.begin(), names.end(), name))
            std::filesystem::remove(routes + "/" + name);
        }
      }
      // Stopped before the route's rename, the earlier set; after it, the new one.
      EXPECT_GT(outcomes[0], 6);
      EXPECT_GT(outcomes[1], 4);
    }
    auto again = record_again(&kestrin_file_ops_system);
    EXPECT_EQ(again->run(), 0) << again->err;
    EXPECT_EQ(names_in(routes), names);
  }
}

// An earlier file lost after the end stopped (its second name gone, as from a copy that missed it) is missing to the
// settle, though the new file at its name has the earlier one's size: nothing is changed, the record and the other
// second names stay, and a recording to the route is refused with what to do.
TEST_F(RouteEndTest, AnEarlierFileLostAfterTheStopChangesNothing) {
  const kestrin_file_ops ops = stopping_ops(true);
  // the record, four second names, the new .sram and .store renamed in
  record_stopped_after(7, [&] { record_again(&ops)->run(); });
  ASSERT_EQ(read_bytes(route + ".sram").size(), earlier.at(".sram").size());
  for (const std::string &name : names_in(routes)) {
    if (name.rfind("r.route.sram.kept-", 0) == 0) std::filesystem::remove(routes + "/" + name);
  }
  const std::vector<std::string> left = names_in(routes);
  fake = kestrin_fake_backend{};
  auto replay = with_shop(recorded_frames + 20);
  replay->options.play = route.c_str();
  replay->run();
  EXPECT_TRUE(replay->has_line("kestrin: the end of a recording to " + route + " left no file to put at " + route +
                               ".sram: nothing beside the route is changed"))
      << replay->err;
  EXPECT_EQ(names_in(routes), left);
  auto refused = record_again(&kestrin_file_ops_system);
  EXPECT_EQ(refused->run(), 1);
  const std::vector<std::string> said = refused->lines_starting("kestrin: cannot write ");
  ASSERT_EQ(said.size(), 1u) << refused->err;
  EXPECT_NE(said[0].find(route + ": an earlier end to it that stopped midway misses a file: r.route.ending; removing "
                                 "it lets the recording go on"),
            std::string::npos)
      << said[0];
  EXPECT_EQ(names_in(routes), left);
}

// A recording that makes the earlier route's bytes again (the same start, the same inputs), stopped before its
// route's rename: the file at the route's name reads as the new route, yet is the earlier one while the new one's
// temporary is there, and the next run puts the earlier set back whole.
TEST_F(RouteEndTest, TheSameBytesRecordedAgainAndStoppedBeforeTheRenameAreTheEarlierRoute) {
  std::filesystem::remove(dir.file("game.mods.sav"));
  std::filesystem::remove(dir.file("game.mods.store"));
  const kestrin_file_ops ops = stopping_ops(true);
  stop_after = 5;  // the record and four second names
  name_steps = 0;
  stopped_yet = false;
  fake = kestrin_fake_backend{};
  kestrin_session_seam_route_file_ops(&ops);
  auto again = with_shop(recorded_frames);
  again->options.record = route.c_str();
  press_a(ready + 10);
  again->run();
  kestrin_session_seam_route_file_ops(nullptr);
  stop_after = -1;
  int alike = 0;
  for (const std::string &name : names_in(routes)) {
    if (name.rfind("r.route.partial-", 0) == 0 && read_bytes(routes + "/" + name) == earlier.at("")) ++alike;
  }
  ASSERT_EQ(alike, 1);
  replay_finds_the_earlier_set_back();
}

// A record that names another file of the folder as a new file's temporary (damaged, or written by hand) is not
// believed: the settle never renames the player's file over one of the set, and the route plays.
TEST_F(RouteEndTest, ARecordNamingAnotherFileAsATemporaryLeavesThatFileAlone) {
  const std::vector<uint8_t> notes = {'n', 'o', 't', 'e', 's'};
  ASSERT_TRUE(write_bytes(route + ".notes", notes));
  const kestrin_file_ops ops = stopping_ops(true);
  // the record, four second names and five renames: the route is in place
  record_stopped_after(10, [&] { record_again(&ops)->run(); });
  // The .sram's line: its temporary's name (its length first) becomes the notes' name.
  const std::vector<uint8_t> bytes = read_bytes(route + ".ending");
  const std::string record(bytes.begin(), bytes.end());
  const std::regex sram_line("\n1 (.*) [0-9]+ r\\.route\\.sram\\.(?:partial|tmp)-[^\n]*\n");
  const std::string named = std::regex_replace(record, sram_line, "\n1 $1 13 r.route.notes\n");
  ASSERT_NE(named, record);
  ASSERT_TRUE(write_bytes(route + ".ending", std::vector<uint8_t>(named.begin(), named.end())));
  fake = kestrin_fake_backend{};
  auto replay = with_shop(recorded_frames + 20);
  replay->options.play = route.c_str();
  EXPECT_EQ(replay->run(), 0) << replay->err;
  EXPECT_EQ(read_bytes(route + ".notes"), notes);
  EXPECT_NE(read_bytes(route + ".sram"), notes);
}

// The folder as the earlier recording left it: the earlier set at its names, and nothing else.
void restore_earlier(const std::string &routes, const std::string &route, const route_set &earlier) {
  for (const std::string &name : names_in(routes)) std::filesystem::remove(routes + "/" + name);
  for (const auto &[suffix, bytes] : earlier) ASSERT_TRUE(write_bytes(route + suffix, bytes));
}

// Every run has the same pid here, as in a pid namespace that starts the program as the same number each time. An
// end stopped after each of its steps, its record removed, then a recording to the route: it tells its own live
// temporaries from the stopped end's by their locks, never by the number; the earlier files the log calls kept are
// there after it, byte for byte, and the new route plays.
TEST_F(RouteEndTest, ARunOfTheSamePidKeepsWhatTheLogCallsKept) {
  const kestrin_file_ops ops = stopping_ops(true);
  for (int stop = 0; stop <= 15; ++stop) {
    SCOPED_TRACE("stopped after step " + std::to_string(stop));
    restore_earlier(routes, route, earlier);
    record_stopped_after(stop, [&] { record_again(&ops)->run(); });
    std::filesystem::remove(route + ".ending");
    std::map<std::string, std::vector<uint8_t>> kept;
    for (const std::string &name : names_in(routes)) {
      if (name.find(".kept-") != std::string::npos) kept[name] = read_bytes(routes + "/" + name);
    }
    auto run = record_again(&kestrin_file_ops_system);
    EXPECT_EQ(run->run(), 0) << run->err;
    EXPECT_TRUE(run->has_line("kestrin: route recording finished, written to " + route)) << run->err;
    const bool called_kept = !run->lines_starting("kestrin: " + routes).empty() &&
                             run->err.find("are the earlier route's files") != std::string::npos;
    EXPECT_EQ(called_kept, stop >= 10 && stop < 14) << run->err;
    if (called_kept) {
      for (const auto &[name, bytes] : kept) EXPECT_EQ(read_bytes(routes + "/" + name), bytes) << name;
    }
    fake = kestrin_fake_backend{};
    auto replay = with_shop(recorded_frames + 20);
    replay->options.play = route.c_str();
    EXPECT_EQ(replay->run(), 0) << replay->err;
    EXPECT_EQ(replay->lines_starting("kestrin: route finished at frame ").size(), 1u) << replay->err;
    EXPECT_EQ(read_bytes(route + ".sram"), mods_save(6));
  }
}

// Recording again from the same save, the common case: both sets hold the same starting battery RAM. The end
// stopped at the route's rename, then the settle of the next run stopped after each of its own steps: the run after
// settles whole (the earlier .sram at its name is the earlier file, whatever the new one holds) and plays, and a
// recording to the route finishes.
TEST_F(RouteEndTest, TwoSetsFromOneSaveSettleWhenTheSettleItselfStops) {
  const kestrin_file_ops ops = stopping_ops(true);
  for (int settle_stop = 1; settle_stop <= 4; ++settle_stop) {
    SCOPED_TRACE("the settle stopped after step " + std::to_string(settle_stop));
    restore_earlier(routes, route, earlier);
    auto again = record_again(&ops);
    ASSERT_TRUE(write_bytes(dir.file("game.mods.sav"), earlier.at(".sram")));
    stop_after = 9;  // the record, four second names, four companions renamed in: the route's rename is next
    name_steps = 0;
    stopped_yet = false;
    again->run();
    ASSERT_EQ(read_bytes(route + ".sram"), earlier.at(".sram"));
    ASSERT_TRUE(file_exists(route + ".ending"));
    stop_after = settle_stop;
    name_steps = 0;
    stopped_yet = false;
    fake = kestrin_fake_backend{};
    auto stopped_settle = with_shop(recorded_frames + 20);
    stopped_settle->options.play = route.c_str();
    stopped_settle->run();
    kestrin_session_seam_route_file_ops(nullptr);
    stop_after = -1;
    replay_finds_the_earlier_set_back();
    auto run = record_again(&kestrin_file_ops_system);
    EXPECT_EQ(run->run(), 0) << run->err;
    EXPECT_EQ(names_in(routes), earlier_names);
  }
}

// A file planted at a companion's temporary's name, as the record names it, after the end went past the route's
// rename: it is not the new file the record holds, so the settle moves nothing and removes nothing; the new set
// stays at its names and plays.
TEST_F(RouteEndTest, AFilePlantedAtATemporarysNameIsNotMoved) {
  const kestrin_file_ops ops = stopping_ops(true);
  // the record, four second names and five renames: the route is in place
  record_stopped_after(10, [&] { record_again(&ops)->run(); });
  const std::vector<uint8_t> bytes = read_bytes(route + ".ending");
  const std::string record(bytes.begin(), bytes.end());
  std::smatch sram_line;
  const std::regex named("\n1 1 [0-9]+ [0-9a-f]{40} [01] [0-9]+ [-0-9a-f]+ [0-9]+ (r\\.route\\.sram\\.tmp-[^\n]*)\n");
  ASSERT_TRUE(std::regex_search(record, sram_line, named)) << record;
  const std::string planted = routes + "/" + sram_line[1].str();
  const std::vector<uint8_t> other = {9, 9, 9};
  ASSERT_TRUE(write_bytes(planted, other));
  const std::vector<std::string> left = names_in(routes);
  fake = kestrin_fake_backend{};
  auto replay = with_shop(recorded_frames + 20);
  replay->options.play = route.c_str();
  EXPECT_EQ(replay->run(), 0) << replay->err;
  EXPECT_TRUE(replay->has_line("kestrin: " + planted + " is not the file the record of the end names for " + route +
                               ".sram (its size or digest differ): it is not moved"))
      << replay->err;
  EXPECT_EQ(read_bytes(route + ".sram"), mods_save(6));
  EXPECT_EQ(read_bytes(planted), other);
  EXPECT_EQ(names_in(routes), left);
}

// A record the version before wrote ("kestrin-route-end 2": no earlier file's digest, second names told by the pid)
// is still read: an end stopped before its route's rename puts the earlier set back, one stopped after it completes
// the new set.
TEST_F(RouteEndTest, TheRecordOfTheVersionBeforeIsStillSettled) {
  const kestrin_file_ops ops = stopping_ops(true);
  for (const int stop : {9, 10}) {
    SCOPED_TRACE("stopped after step " + std::to_string(stop));
    restore_earlier(routes, route, earlier);
    record_stopped_after(stop, [&] { record_again(&ops)->run(); });
    const std::vector<uint8_t> bytes = read_bytes(route + ".ending");
    std::string record(bytes.begin(), bytes.end());
    ASSERT_EQ(record.rfind("kestrin-route-end 3\n", 0), 0u);
    record.replace(0, 20, "kestrin-route-end 2\n");
    record = std::regex_replace(record, std::regex("(\n[0-4] [01] [0-9]+ [-0-9a-f]+ [01] [0-9]+) [-0-9a-f]+ "), "$1 ");
    ASSERT_TRUE(write_bytes(route + ".ending", std::vector<uint8_t>(record.begin(), record.end())));
    if (stop == 9) {
      replay_finds_the_earlier_set_back();
      continue;
    }
    fake = kestrin_fake_backend{};
    auto replay = with_shop(recorded_frames + 20);
    replay->options.play = route.c_str();
    EXPECT_EQ(replay->run(), 0) << replay->err;
    EXPECT_TRUE(replay->has_line("kestrin: a recording's end to " + route +
                                 " stopped after the route's rename: its new set is in place, the earlier files' "
                                 "copies removed"))
        << replay->err;
    EXPECT_EQ(read_bytes(route + ".sram"), mods_save(6));
    EXPECT_EQ(names_in(routes), earlier_names);
  }
}

// On a folder that folds case (KESTRIN_TEST_FOLDING_DIR: an empty folder on exFAT or FAT, through FUSE too), a route
// named in another case is the same route, its record and leftovers its own: an end to Walk.route stopped around
// its route's rename, then a recording to walk.route settles it whole, leaving no record and no second name that a
// later run to Walk.route would take for a stopped end's (and put the earlier .sram back over the recording's); the
// recording's set plays.
TEST_F(RouteEndTest, ARouteNamedInAnotherCaseOnAFoldingFolderIsTheSameRoute) {
  const char *given = std::getenv("KESTRIN_TEST_FOLDING_DIR");
  if (given == nullptr || given[0] == '\0') GTEST_SKIP() << "no folding folder given (KESTRIN_TEST_FOLDING_DIR)";
  const kestrin_file_ops ops = stopping_ops(false);  // FAT and exFAT have no links
  for (const int stop : {9, 10, 12}) {
    SCOPED_TRACE("stopped after step " + std::to_string(stop));
    temp_dir folding("kestrin-route-fold", given);
    const std::string upper = folding.file("Walk.route"), lower = folding.file("walk.route");
    fake = kestrin_fake_backend{};
    auto first = with_shop(recorded_frames);
    first->options.record = upper.c_str();
    ASSERT_EQ(first->run(), 0) << first->err;
    auto stopped_end = record_again(&ops);
    stopped_end->options.record = upper.c_str();
    stop_after = stop;
    name_steps = 0;
    stopped_yet = false;
    stopped_end->run();
    kestrin_session_seam_route_file_ops(nullptr);
    stop_after = -1;
    auto respelled = record_again(&kestrin_file_ops_system);
    respelled->options.record = lower.c_str();
    EXPECT_EQ(respelled->run(), 0) << respelled->err;
    std::vector<std::string> names = names_in(folding.path);
    for (std::string &name : names) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_EQ(names, (std::vector<std::string>{"walk.route", "walk.route.mod.tsv", "walk.route.session.tsv",
                                               "walk.route.sram", "walk.route.store"}))
        << respelled->err;
    // Read as the recording spelled it: a user-space file system may cache each spelling's bytes apart.
    const std::vector<uint8_t> sram = read_bytes(lower + ".sram");
    fake = kestrin_fake_backend{};
    auto replay = with_shop(recorded_frames + 20);
    replay->options.play = lower.c_str();
    EXPECT_EQ(replay->run(), 0) << replay->err;
    EXPECT_EQ(replay->lines_starting("kestrin: route finished at frame ").size(), 1u) << replay->err;
    EXPECT_EQ(read_bytes(lower + ".sram"), sram);
  }
}

// A name of the set taken during the recording by what no store replaces (a FIFO moved to the route's name, a link
// swapped in at the mods' storage's) stays as it is: the end fails with its reason, changing nothing, and says where the
// recorded route is left.
TEST_F(RouteEndTest, ANameTakenByWhatIsNoPlainFileIsLeftAsItIs) {
  for (const char *suffix : {"", ".store"}) {
    SCOPED_TRACE(std::string("r.route") + suffix);
    const std::string taken = route + suffix;
    script.at[ready] = [&](kestrin_session *) {
      std::filesystem::remove(taken);
      if (suffix[0] == '\0') {
        ASSERT_EQ(::mkfifo(taken.c_str(), 0600), 0);
      } else {
        ASSERT_EQ(::symlink("elsewhere", taken.c_str()), 0);
      }
    };
    auto run = record_again(&kestrin_file_ops_system);
    EXPECT_EQ(run->run(), 1);
    script.at.clear();
    const std::vector<std::string> said =
        run->lines_starting("kestrin: cannot finish writing " + taken + ": it is not a plain file; the recorded "
                            "route is left as " + route + ".partial-");
    ASSERT_EQ(said.size(), 1u) << run->err;
    struct stat info {};
    ASSERT_EQ(::lstat(taken.c_str(), &info), 0);
    EXPECT_TRUE(suffix[0] == '\0' ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
    const std::string left = said[0].substr(said[0].find(route + ".partial-"));
    EXPECT_TRUE(file_exists(left.substr(0, left.find(' '))));
    for (const auto &[other, bytes] : earlier) {
      if (other != suffix) {
        EXPECT_EQ(read_bytes(route + other), bytes) << "r.route" << other;
      }
    }
    std::filesystem::remove(taken);
    ASSERT_TRUE(write_bytes(taken, earlier.at(suffix)));
  }
}

// A record that cannot be read, beside the second names of two ends, cannot be settled by the names: a recording
// to the route is refused with the record's name and what removing it does; once it is removed, the recording goes
// on and the second names stay.
TEST_F(RouteEndTest, ARecordThatCannotBeSettledSaysWhatToDo) {
  const std::vector<std::string> kept = {route + ".sram.kept-11-0123456789abcdef",
                                         route + ".store.kept-12-0123456789abcdef"};
  for (const std::string &name : kept) ASSERT_TRUE(write_bytes(name, {1, 2, 3}));
  ASSERT_TRUE(write_bytes(route + ".ending", {'x'}));
  auto refused = record_again(&kestrin_file_ops_system);
  EXPECT_EQ(refused->run(), 1);
  const std::vector<std::string> said = refused->lines_starting("kestrin: cannot write ");
  ASSERT_EQ(said.size(), 1u) << refused->err;
  EXPECT_NE(said[0].find(route + ": the record of an earlier end to it cannot be read: r.route.ending; removing it "
                                 "lets the recording go on and keeps the earlier route's files beside it "
                                 "(named .kept-11-...)"),
            std::string::npos)
      << said[0];
  std::filesystem::remove(route + ".ending");
  auto run = record_again(&kestrin_file_ops_system);
  EXPECT_EQ(run->run(), 0) << run->err;
  for (const std::string &name : kept) EXPECT_TRUE(file_exists(name)) << name;
}

// A second end to the route waits for the first's lock, which another run takes while this one plays: it writes its
// set once the first is over, and fails with its reason, changing nothing, when the first holds the lock past the
// wait (stopped inside its end): the recorded route and its companions are kept beside it, named, and play copied
// away; the next run to the route removes them, and the set left plays.
TEST_F(RouteEndTest, TwoEndsAtOnceTakeTurnsThroughTheLock) {
  struct holding {
    const char *name;
    int release_ms;  // when the first end lets its lock go; -1: after the second gave up
  };
  const std::string lock_path = route + ".ending.lock";
  for (const holding &c : {holding{"let go meanwhile", 300}, holding{"held past the wait", -1}}) {
    SCOPED_TRACE(c.name);
    int held = -1;
    pid_t stopped_end = 0;  // a process stopped by SIGSTOP with the lock held
    const auto release = [&] {
      if (stopped_end > 0) {
        ::kill(stopped_end, SIGKILL);
        ::waitpid(stopped_end, nullptr, 0);
      }
      ::unlink(lock_path.c_str());
      ::close(held);
    };
    std::thread first;
    script.at[ready] = [&](kestrin_session *) {
      if (c.release_ms < 0) {
        stopped_end = ::fork();
        if (stopped_end == 0) {
          const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
          if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ::raise(SIGSTOP);
          ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(stopped_end, &status, WUNTRACED), stopped_end);
        ASSERT_TRUE(WIFSTOPPED(status));
        held = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
        return;
      }
      held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
      first = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.release_ms));
        release();
      });
    };
    const route_set before = set_of(route);
    auto run = record_again(&kestrin_file_ops_system);
    const auto started = std::chrono::steady_clock::now();
    const int status = run->run();
    const auto took = std::chrono::steady_clock::now() - started;
    script.at.clear();
    ASSERT_GE(held, 0);
    if (first.joinable()) {
      first.join();
      EXPECT_EQ(status, 0) << run->err;
      EXPECT_TRUE(run->has_line("kestrin: route recording finished, written to " + route)) << run->err;
      EXPECT_EQ(set_of(route).at(".sram"), mods_save(6));
    } else {
      release();
      EXPECT_EQ(status, 1);
      EXPECT_GE(took, std::chrono::milliseconds(2900));
      const std::string said = "kestrin: cannot finish writing " + route +
                               ": another run is ending a recording to it; the recorded route is left as ";
      const std::vector<std::string> lines = run->lines_starting(said);
      ASSERT_EQ(lines.size(), 1u) << run->err;
      EXPECT_EQ(std::string(run->result.route_failure).rfind(said.substr(said.find("another")), 0), 0u);
      EXPECT_TRUE(run->lines_starting("kestrin: route recording").empty()) << run->err;
      EXPECT_EQ(changed_files(set_of(route), before), std::vector<std::string>{});
      // Nothing recorded is thrown away: the route and its four companions, each named, copied away play.
      const std::regex kept(" (" + routes + "/r\\.route[a-z.]*\\.(?:partial|tmp)-[0-9]+-[0-9a-f]{16})");
      std::map<std::string, std::string> named;
      const std::string &line = lines[0];
      for (auto at = std::sregex_iterator(line.begin(), line.end(), kept); at != std::sregex_iterator(); ++at) {
        const std::string path = (*at)[1];
        const std::string suffix = path.substr(route.size(), path.rfind('.') - route.size());
        named[suffix] = path;
      }
      ASSERT_EQ(named.size(), 5u) << line;
      EXPECT_NE(line.find("(copy them away: the next run to " + route + " removes them)"), std::string::npos) << line;
      const std::string copy = dir.file("kept.route");
      for (const auto &[suffix, path] : named) std::filesystem::copy_file(path, copy + suffix);
      EXPECT_EQ(read_bytes(copy + ".sram"), mods_save(6));
      fake = kestrin_fake_backend{};
      auto kept_replay = with_shop(recorded_frames + 20);
      kept_replay->options.play = copy.c_str();
      EXPECT_EQ(kept_replay->run(), 0) << kept_replay->err;
      EXPECT_EQ(kept_replay->lines_starting("kestrin: route finished at frame ").size(), 1u) << kept_replay->err;
    }
    fake = kestrin_fake_backend{};
    auto replay = with_shop(recorded_frames + 20);
    replay->options.play = route.c_str();
    EXPECT_EQ(replay->run(), 0) << replay->err;
    EXPECT_EQ(replay->lines_starting("kestrin: route finished at frame ").size(), 1u) << replay->err;
    EXPECT_EQ(names_in(routes), earlier_names);
  }
}

}  // namespace
}  // namespace kestrin::test
