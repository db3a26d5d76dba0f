// Houses and a language in one game, in process on the windowless backend: the language kit's US image of Ages
// with the houses' synthetic tables and the aids' routines (the calls the mods arm) laid into it, enrolled as the
// released game, played in French with a mod whose house composes first.
#include "session_mods.h"

#include "engine/language/language_table.h"
#include "engine/mods/mod_session.h"
#include "engine/mods/mod_warps.h"
#include "guest/guest.h"
#include "guest/guest_text_box.h"
#include "support/house_image.h"
#include "support/language_roms.h"
#include "support/synthetic_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace kestrin::test {
namespace {

// The bytes an image maker set past the header (those not zero), placed into the pair's US image.
void lay_into(LanguagePair &pair, const std::vector<uint8_t> &image) {
  for (size_t at = 0x150; at < image.size();) {
    if (image[at] == 0) {
      ++at;
      continue;
    }
    const size_t bank = at / 0x4000, bank_end = (bank + 1) * 0x4000;
    size_t end = at;
    while (end < bank_end && end < image.size() && image[end] != 0) ++end;
    const auto address = static_cast<uint16_t>(bank == 0 ? at : 0x4000 + at % 0x4000);
    pair.us_data(static_cast<uint8_t>(bank), address,
                 std::vector<uint8_t>(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(end)));
    at = end;
  }
}

class SessionModsLanguageTest : public testing::Test {
 protected:
  void SetUp() override {
    pair.us_texts.texts[0x0300] = {'H', 'e', 'l', 'l', 'o', 0};
    for (uint32_t n = 1; n <= 5; ++n) pair.eu_texts[n].texts[0x0300] = {'S', 'a', 'l', 'u', 't', 0};
    SyntheticGame &game = pair.us_game;
    game.tables.text_bank = kestrin_guest_address(synthetic_text_bank, 7);
    game.tables.text_group = kestrin_guest_address(synthetic_text_group, 7);
    game.tables.text_index = kestrin_guest_address(synthetic_text_index, 7);
    synthetic_add_aids(game);
    TestRom routines;
    ASSERT_TRUE(game.place_routines(routines) && synthetic_place_aid_tables(routines)) << game.error << routines.error;
    lay_into(pair, routines.image);
    lay_into(pair, houses.bytes);
    game.tables.file_routine = game.guest_address(synthetic_routine_name(Routine::save));
    game.tables.active_file = kestrin_guest_address(mods_active_file, 0);
    pair.us_data(0, 0x0100, {0x18, 0xFE});  // JR to itself
    pair.us_data(0, 0x0143, {0x80});
    pair.us_data(0, 0x0147, {0x1B, 0x05, 0x02});
    ASSERT_TRUE(pair.build()) << pair.error;
    kestrin_language_seam_table_rom(pair.european_digest.c_str());
    std::filesystem::create_directories(dir.path + "/eu");
    ASSERT_TRUE(write_bytes(dir.file("eu/europe.gbc"), pair.european));
    rom = dir.file("ages.gbc");
    ASSERT_TRUE(write_bytes(rom, pair.us));
    shop = write_mod(dir.file("mods"), "shop", mods_keeper_main());
  }
  void TearDown() override {
    kestrin_language_seam_table_rom(nullptr);
    kestrin_session_seam_frame(nullptr, nullptr);
  }

  HouseImage houses{Game::ages};
  LanguagePair pair{1};
  ScratchDir dir;
  std::string rom, shop;
  FrameScript script;
};

// The warp model's lookups of the houses' original image with bank 4 as an image has it.
std::unique_ptr<uint64_t, void (*)(uint64_t *)> warps_with_bank4(const std::vector<uint8_t> &original,
                                                                 const uint8_t *image) {
  std::vector<uint8_t> copy = original;
  kestrin_mod_warps *warps = nullptr;
  char message[256] = "";
  EXPECT_EQ(mod_warps_open(&warps, copy.data(), copy.size(), &kestrin_tables_ages, 1, message, sizeof message), 0)
      << message;
  std::memcpy(copy.data() + 4 * 0x4000, image + 4 * 0x4000, 0x4000);
  std::unique_ptr<uint64_t, void (*)(uint64_t *)> lookups(warps ? mod_warps_lookups(warps) : nullptr,
                                                          mod_warps_lookups_free);
  mod_warps_close(warps);
  return lookups;
}

TEST_F(SessionModsLanguageTest, TheHousesComposeFirstAndTheLanguageAfterThemInItsBank) {
  // The houses alone leave every byte from the language's bank on as the composition made it: empty.
  char message[256] = "";
  const char *folders[] = {shop.c_str()};
  testing::internal::CaptureStderr();
  kestrin_mod_session *mods =
      kestrin_mod_session_start(folders, 1, 1, pair.us.data(), pair.us.size(), message, sizeof message);
  auto *image = static_cast<uint8_t *>(std::malloc(pair.us.size()));
  ASSERT_NE(image, nullptr);
  std::memcpy(image, pair.us.data(), pair.us.size());
  size_t size = pair.us.size();
  const int composed = mods ? kestrin_mod_session_compose(mods, 1, &image, &size, message, sizeof message) : -1;
  const std::string identity = kestrin_mod_session_identity(mods);
  kestrin_mod_session_stop(mods, nullptr, nullptr, 0);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(composed, 0) << message;
  ASSERT_EQ(size, size_t{2} << 20);
  size_t used_past = 0;
  for (size_t at = 0x1C0000; at < size; ++at) used_past += image[at] != 0 ? 1 : 0;
  std::free(image);
  EXPECT_EQ(used_past, 0u);

  // In the session the French pack composes into bank 0x70 of the houses' image, the door leads in, the guest
  // serves French, and the options identity holds the mods' identity, then the language's.
  std::string served, options_identity;
  std::vector<uint8_t> played;
  script.at[2] = [&](kestrin_session *s) {
    served = kestrin_guest_language(s->guest);
    options_identity = s->identity_text;
    uint64_t rom_size = 0;
    uint16_t bank = 0;
    const uint8_t *bytes = kestrin_core_memory(s->core, kestrin_core_region_rom, &rom_size, &bank);
    if (bytes) played.assign(bytes, bytes + rom_size);
  };
  kestrin_session_seam_frame(FrameScript::call, &script);
  SessionRun run(rom);
  const std::string eu = dir.file("eu");
  run.options.language = "fr";
  run.options.eu_rom = eu.c_str();
  run.options.mods[0] = shop.c_str();
  run.options.mod_count = 1;
  run.options.frames = 4;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(served, "fr");
  ASSERT_EQ(options_identity.rfind(identity + ",language-fr@", 0), 0u) << options_identity;
  ASSERT_EQ(played.size(), size_t{2} << 20);
  size_t language_bytes = 0;
  for (size_t at = 0x1C0000; at < 0x1C4000; ++at) language_bytes += played[at] != 0 ? 1 : 0;
  EXPECT_GT(language_bytes, 0u);
  const auto lookups = warps_with_bank4(houses.bytes, played.data());
  ASSERT_TRUE(lookups);
  // Room 0/48 had no warp of its own: every tile of it leads into the interior 2/48.
  const uint64_t into = kestrin_mod_warps_found + (uint64_t{mods_interior_group * 16 + 4} << 24) +
                        (uint64_t{mods_interior_room} << 16) + 0xFF93;
  for (uint32_t position : {0u, 0x33u, 0xFFu}) {
    EXPECT_EQ(lookups.get()[(0 * 256 + mods_house_room) * kestrin_mod_warps_room_values + position], into) << position;
  }
}

}  // namespace
}  // namespace kestrin::test
