/*
 * Builds what the mod tests run on: a synthetic game with house tables and a file routine, mod
 * folders on disk, and save data. ModsGame hands mods_extras the address of its pointer; the
 * routines step stores the game there, and each_frame reads it while emitting the call, so the
 * routines must be placed first. The constructor then enters the finished addresses in the game's
 * tables.
 */
#include "session_mods.h"

#include "engine/mods/mod.h"
#include "engine/mods/mod_folder.h"
#include "game/save.h"
#include "support/house_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kestrin::test {
namespace {

// The houses' synthetic tables laid into the game's image: every byte the house image sets past bank 0. A byte the
// game's own code or tables already hold refuses the image.
bool with_house_tables(std::vector<uint8_t> &image) {
  const HouseImage houses(Game::ages);
  if (houses.bytes.size() != image.size()) return false;
  for (size_t at = 0x4000; at < image.size(); ++at) {
    // A zero house byte counts as unset. A house byte 12 goes over 00, is passed over where 12
    // already stands, and refuses the image over 34. Bytes copied before a clash stay in the
    // image.
    if (houses.bytes[at] == 0 || image[at] == houses.bytes[at]) continue;
    if (image[at] != 0) {
      ADD_FAILURE() << "the game and the house tables both use the image at " << std::hex << at;
      return false;
    }
    image[at] = houses.bytes[at];
  }
  return true;
}

SessionGameExtras mods_extras(SyntheticGame **game) {
  SessionGameExtras extras;
  extras.routines = [game](SyntheticGame &g) {
    *game = &g;
    g.routine("file_routine", 0, [](Asm &a) { a.ret(); });
  };
  // When the test asks: C = the operation, the request cleared, the file routine called.
  extras.each_frame = [game](Asm &a) {
    a.ld_a_a16(mods_file_request).or_(R8::A).jr(Cond::Z, "file_none");
    // The request is the operation plus one, so that 0 can mean none: a request of 3 gives C = 2.
    // It is cleared before the call, so each request is served once.
    a.dec(R8::A).ld(R8::C, R8::A).xor_(R8::A).ld_a16_a(mods_file_request);
    a.call((*game)->address("file_routine"));
    a.label("file_none");
  };
  extras.shape = with_house_tables;
  return extras;
}

}  // namespace

std::string mods_keeper_main() {
  return "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
         "mod.npc('keeper', { house = 'shop' }, function(talk)\n"
         "  mod.storage.visits = (mod.storage.visits or 0) + 1\n"
         "  print('visit ' .. mod.storage.visits)\n"
         "  talk:say('Welcome to my shop')\n"
         "end)\n";
}

std::string write_mod(const std::string &folder, const std::string &name, const std::string &main) {
  const std::string path = folder + "/" + name;
  std::filesystem::create_directories(path);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the path is returned.
  std::ofstream(path + "/main.lua", std::ios::binary) << main;
  return path;
}

std::string mod_identity(const std::string &path) {
  char message[256] = "";
  // GoogleTest allows one stderr capture at a time, so this must not be called inside another. A
  // mod that fails to load gives an empty identity.
  testing::internal::CaptureStderr();
  kestrin_mod *mod = kestrin_mod_folder_load(path.c_str(), 1, nullptr, 0, message, sizeof message);
  testing::internal::GetCapturedStderr();
  const std::string identity = mod ? kestrin_mod_identity(mod) : "";
  kestrin_mod_free(mod);
  return identity;
}

std::vector<uint8_t> mods_save(uint32_t files) {
  std::vector<uint8_t> save(kestrin_save_size, 0);
  for (size_t copy = 0; copy < kestrin_save_copy_count; ++copy) {
    // Bit n of files selects the copies whose index leaves n when divided by 3: files = 5 fills
    // those leaving 0 or 2. The others stay zero.
    if (!(files & (1u << (copy % 3)))) continue;
    const size_t at = kestrin_save_copy_offset(copy);
    std::memcpy(save.data() + at + 2, "Z21216-0", 8);
    kestrin_save_seal(save.data(), at);
  }
  return save;
}

ModsGame::ModsGame() : game(true, true, mods_extras(&placing)) {
  SyntheticGame &g = game.game;
  g.tables.file_routine = g.guest_address("file_routine");
  g.tables.active_file = kestrin_guest_address(mods_active_file, 0);
}

}  // namespace kestrin::test
