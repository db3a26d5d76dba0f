// Every reader of the player's files against files it must not read whole or wait on: a FIFO with no writer, a
// device (a link to /dev/zero), a sparse file of 1 GiB and one just past the reader's limit. Each is refused at
// once with its sentence, naming the file and why; nothing blocks and nothing is read whole.
#include "session_fixture.h"

#include "engine/language/language_pack.h"
#include "engine/mods/mod_folder.h"
#include "session/session_state.h"
#include "game/rom.h"
#include "game/state.h"
#include "game/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrin::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t one_gib = uint64_t{1} << 30;

enum class kind { fifo, device, sparse_gib, past_limit };

const char *kind_name(kind k) {
  switch (k) {
    case kind::fifo:
      return "a FIFO";
    case kind::device:
      return "a device";
    case kind::sparse_gib:
      return "a sparse 1 GiB file";
    case kind::past_limit:
      return "one byte past the limit";
  }
  return "";
}

// Puts the special file at path; `limit` is the reader's own bound (past_limit makes a sparse file one byte longer).
void make(kind k, const std::string &path, uint64_t limit) {
  fs::create_directories(fs::path(path).parent_path());
  switch (k) {
    case kind::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case kind::device:
      fs::create_symlink("/dev/zero", path);
      break;
    case kind::sparse_gib:
    case kind::past_limit:
      ASSERT_TRUE(write_bytes(path, {}));
      fs::resize_file(path, k == kind::sparse_gib ? one_gib : limit + 1);
      break;
  }
}

// One reader: its limit, where its file goes in the scratch folder, and the sentence it gives (the file's path
// in place of %s).
struct reader {
  const char *name;
  uint64_t limit;
  const char *file;
  std::function<std::string(const std::string &folder)> read;
  std::function<std::string(kind, const std::string &path)> sentence;
};

std::string not_plain_or(kind k, const std::string &plain, const std::string &large) {
  return k == kind::fifo || k == kind::device ? plain : large;
}

std::string rom_reader(const std::string &path, int role) {
  size_t size = 0;
  char message[512] = "";
  uint8_t *bytes = kestrin_zip_read_file(path.c_str(), role,
                                         role == kestrin_zip_kind_rom ? kestrin_zip_rom_limit : kestrin_zip_patch_limit,
                                         &size, message, sizeof message);
  std::free(bytes);
  return message;
}

// The session's readers run in a game of the header road: its battery save at the start, its savestate at F7.
struct game_reader {
  std::vector<uint8_t> image = session_plain_rom();
  std::string run_battery(const std::string &folder) const {
    const std::string rom = folder + "/fixture.gbc";
    write_bytes(rom, image);
    SessionRun run(rom);
    run.options.frames = 10;
    run.run();
    return run.result.message;
  }
  std::string run_state(const std::string &folder) const {
    const std::string rom = folder + "/fixture.gbc";
    write_bytes(rom, image);
    std::string said;
    FrameScript frames;
    frames.at[2] = [&said](kestrin_session *session) {
      char message[kestrin_session_message_size] = "";
      kestrin_session_load_state(session, message, sizeof message);
      said = message;
    };
    kestrin_session_seam_frame(FrameScript::call, &frames);
    SessionRun run(rom);
    run.options.frames = 4;
    run.run();
    kestrin_session_seam_frame(nullptr, nullptr);
    return said;
  }
};

TEST(FileBounds, EveryReaderRefusesSpecialAndOversizedFilesAtOnceWithItsSentence) {
  const game_reader game;
  ASSERT_FALSE(game.image.empty());
  const std::vector<reader> readers = {
      {"battery save", 8192, "fixture.sav", [&game](const std::string &folder) { return game.run_battery(folder); },
       [](kind k, const std::string &path) {
         return not_plain_or(k,
                             "cannot read the battery save " + path + ": it is not a plain file; it is kept as it is",
                             path + " is not a raw SRAM image of the right size: " +
                                 (k == kind::sparse_gib ? "1073741824" : "8193") +
                                 " bytes, where a save has 8192 bytes; move it away to start without it");
       }},
      {"savestate", kestrin_state_file_limit, "fixture.state",
       [&game](const std::string &folder) { return game.run_state(folder); },
       [](kind k, const std::string &) {
         return not_plain_or(k, "Refused: the savestate cannot be read: it is not a plain file",
                             std::string("Refused: the savestate cannot be read: ") + kestrin_state_too_long.text);
       }},
      {"language pack", kestrin_language_pack_file_limit, "language-ages.pack",
       [](const std::string &folder) {
         char message[512] = "";
         kestrin_language_pack *pack =
             kestrin_language_pack_read((folder + "/language-ages.pack").c_str(), message, sizeof message);
         kestrin_language_pack_free(pack);
         return std::string(message);
       },
       [](kind k, const std::string &path) {
         return "cannot read the language pack " + path + ": " +
                not_plain_or(k, "it is not a plain file", "it holds more than 8 MiB");
       }},
      {"mod's Lua file", kestrin_mod_file_size_limit, "mods/big/main.lua",
       [](const std::string &folder) {
         char message[512] = "";
         kestrin_mod *mod =
             kestrin_mod_folder_load((folder + "/mods/big").c_str(), 1, nullptr, 0, message, sizeof message);
         kestrin_mod_free(mod);
         return std::string(message);
       },
       [](kind k, const std::string &path) {
         return "cannot read " + path + ": " + not_plain_or(k, "it is not a plain file", "it holds more than 1 MiB");
       }},
      {"ROM (or its zip, or a European ROM)", kestrin_zip_rom_limit, "game.gbc",
       [](const std::string &folder) { return rom_reader(folder + "/game.gbc", kestrin_zip_kind_rom); },
       [](kind k, const std::string &path) {
         return not_plain_or(k, "cannot open the ROM file " + path + ": it is not a plain file",
                             "the ROM file " + path + " has an impossible size: it holds more than 8 MiB");
       }},
      {"patch", kestrin_zip_patch_limit, "game.bps",
       [](const std::string &folder) { return rom_reader(folder + "/game.bps", kestrin_zip_kind_patch); },
       [](kind k, const std::string &path) {
         return not_plain_or(k, "cannot open the patch file " + path + ": it is not a plain file",
                             "the patch file " + path + " has an impossible size: it holds more than 16 MiB");
       }},
  };
  std::string table = "reader | file | ms | sentence\n";
  for (const reader &r : readers) {
    for (kind k : {kind::fifo, kind::device, kind::sparse_gib, kind::past_limit}) {
      SCOPED_TRACE(std::string(r.name) + ", " + kind_name(k));
      ScratchDir scratch;
      const std::string path = scratch.file(r.file);
      make(k, path, r.limit);
      const auto before = std::chrono::steady_clock::now();
      const std::string said = r.read(scratch.path);
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
      EXPECT_EQ(said, r.sentence(k, path));
      // The game's readers start a game (a few ms); none reads a GiB (seconds) or waits on the FIFO (for ever).
      EXPECT_LT(took.count(), 2000);
      table += std::string(r.name) + " | " + kind_name(k) + " | " + std::to_string(took.count()) + " | " + said + "\n";
    }
  }
  std::fprintf(stderr, "%s", table.c_str());
}

// F7 reads a savestate of exactly the bound and refuses one a byte longer, naming the bound: the game's own
// savestate, padded with zeros (which no reader of its fields reaches), loads at the limit.
TEST(FileBounds, F7LoadsASavestateAtTheLimitAndRefusesOneAByteLonger) {
  ScratchDir scratch;
  const std::string rom = scratch.file("fixture.gbc");
  ASSERT_TRUE(write_bytes(rom, session_plain_rom()));
  struct loaded {
    uint64_t size;
    int result;
    std::string said;
  };
  std::vector<loaded> loads;
  FrameScript frames;
  frames.at[2] = [&loads](kestrin_session *session) {
    char message[kestrin_session_message_size] = "";
    ASSERT_EQ(kestrin_session_save_state(session, message, sizeof message), 1) << message;
    ASSERT_EQ(kestrin_state_writer_settle(session->state_writer), 1);
    ASSERT_LT(fs::file_size(session->state_path), kestrin_state_file_limit);
    for (const uint64_t size : {kestrin_state_file_limit, kestrin_state_file_limit + 1}) {
      fs::resize_file(session->state_path, size);
      std::strcpy(message, "stale");
      const int result = kestrin_session_load_state(session, message, sizeof message);
      loads.push_back({size, result, message});
    }
  };
  kestrin_session_seam_frame(FrameScript::call, &frames);
  SessionRun run(rom);
  run.options.frames = 4;
  run.run();
  kestrin_session_seam_frame(nullptr, nullptr);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].result, 1) << loads[0].said;
  EXPECT_EQ(loads[0].said, "");
  EXPECT_EQ(loads[1].result, 0);
  EXPECT_EQ(loads[1].said, "Refused: the savestate cannot be read: it is longer than a savestate can be (at most " +
                               std::to_string(kestrin_state_file_limit) + " bytes)");
  EXPECT_TRUE(run.has_line("kestrin: cannot read the savestate " + scratch.file("fixture.state") +
                           ": it is longer than a savestate can be (at most " +
                           std::to_string(kestrin_state_file_limit) + " bytes)"))
      << run.err;
}

}  // namespace
}  // namespace kestrin::test
