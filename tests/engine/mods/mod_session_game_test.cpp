// The mod session beside a running fixture game on mGBA: attached to the guest and linked into a host
// configuration, a keeper's conversation holds the game's keys and draws over the core's picture, and the game's
// save writes the storage file once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/host.h"
#include "engine/mods/mod_session.h"
#include "support/temp_dir.h"
#include "tests/engine/mods/mod_game_fixture.h"
#include "tests/engine/mods/mod_store_fixture.h"

namespace mod_session_game_test {

using namespace mod_game_fixture;
using kestrin::test::temp_dir;

constexpr uint16_t active_file = 0xFF9A;

// The fixture game with a file routine in bank 0 and the active file in HRAM, and a mod session of one folder.
class SessionRun : public ModRun {
 public:
  SessionRun() : dir("mod-session-game") {
    game.routine("file", 0, [](Asm &a) { a.ret(); });
    game.tables.file_routine = game.guest_address("file");
    game.tables.active_file = kestrin_guest_address(active_file, 0);
  }
  // The set takes its listener out of the guest, which must still be there.
  ~SessionRun() { stop(); }

  std::string stop() {
    testing::internal::CaptureStderr();
    kestrin_mod_session_stop(session, nullptr, nullptr, 0);
    session = nullptr;
    return testing::internal::GetCapturedStderr();
  }

  // Starts a session of the mod "alpha" (main.lua given) and attaches it; the message of a refusal, else "".
  std::string start_session(const std::string &main) {
    const std::string folder = dir.file("alpha");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/main.lua", std::ios::binary) << main;
    const char *folders[] = {folder.c_str()};
    char message[512] = "";
    testing::internal::CaptureStderr();
    session = kestrin_mod_session_start(folders, 1, 1, font_rom.data(), font_rom.size(), message, sizeof message);
    const int attached = session ? kestrin_mod_session_attach(session, guest, message, sizeof message) : -1;
    testing::internal::GetCapturedStderr();
    return attached == 0 ? "" : message;
  }

  // The game's file routine run with the operation in C and the file number at the active file.
  bool file_operation(uint8_t operation, uint8_t file) {
    poke(active_file, file);
    SyntheticRegisters registers;
    registers.c = operation;
    return call("file", registers);
  }

  std::string sync() {
    testing::internal::CaptureStderr();
    kestrin_mod_session_storage_sync(session);
    return testing::internal::GetCapturedStderr();
  }

  temp_dir dir;
  kestrin_mod_session *session = nullptr;
};

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ModSessionGame, AConversationHoldsTheKeysAndDrawsAndTheGamesSaveWritesTheStorageOnce) {
  SessionRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_EQ(run.start_session(keeper_main("talk:say('Hello')")), "");
  const std::string storage = run.dir.file("game.store");
  char message[512] = "";
  ASSERT_EQ(kestrin_mod_session_storage_open(run.session, storage.c_str(), 1, message, sizeof message), 0) << message;
  kestrin_host_config config{};
  config.core = run.core;
  kestrin_mod_session_configure(run.session, &config);
  const auto hold = [&](uint32_t keys) { return config.key_transform(config.key_transform_user, ++run.host_frame, keys); };
  const uint32_t *core_picture = kestrin_core_pixels(run.core);

  // Nothing runs: the keys pass and the picture is the core's.
  EXPECT_EQ(hold(key_right), key_right);
  EXPECT_EQ(config.frame_source(config.frame_source_user), core_picture);

  // A pressed at the counter: the keeper talks, the game gets no key, its box lies over the picture.
  run.place_link(64, 70);
  EXPECT_EQ(hold(0), 0u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hold(key_a), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("keeper's conversation"), std::string::npos);
  EXPECT_EQ(kestrin_mod_session_busy(run.session), 1);
  EXPECT_EQ(hold(key_right), 0u);
  EXPECT_NE(config.frame_source(config.frame_source_user), core_picture);
  EXPECT_EQ(run.sync(), "");  // talking changes no storage

  // A savestate's load drops the conversation.
  kestrin_mod_session_reset(run.session);
  EXPECT_EQ(kestrin_mod_session_busy(run.session), 0);
  EXPECT_EQ(hold(key_right), key_right);

  // The game saves file 0: the mod's table goes into its slot, and the storage file is written once.
  kestrin_mod *alpha = kestrin_mod_set_mod(run.session->set, 0);
  ASSERT_TRUE(run.file_operation(0, 0));  // a new file 0 starts with an empty table
  ASSERT_EQ(mod_store_fixture::lua(alpha, "s.visits = 1"), "");
  ASSERT_TRUE(run.file_operation(1, 0));
  EXPECT_EQ(run.sync(), "kestrin: mods' storage written to " + storage + "\n");
  for (int frame = 0; frame < 10; ++frame) EXPECT_EQ(run.sync(), "");
  EXPECT_EQ(read_text(storage), "kestrin-mod-storage 1\nslot alpha 0 14\n{s6:visitsi1;}\n");
  const std::string summary = run.stop();
  EXPECT_EQ(summary.rfind("mod.identity=alpha@", 0), 0u) << summary;
}

}  // namespace mod_session_game_test
