// What runs on the released games: per game and feature, whether its tables hold every field it needs. The
// README's list says the same, line for line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/rom.h"
#include "guest/profile.h"
#include "guest/profile_features.h"
#include "world/room_transition.h"

namespace kestrin::test {
namespace released_features {

const kestrin_compat *released(uint32_t family) {
  kestrin_rom_identity identity{};
  identity.family = family;
  identity.kind = family;
  identity.known = 1;
  return kestrin_compat_find(&identity);
}

// The README's line for a game and a feature.
std::string state_line(const kestrin_compat *profile, uint32_t feature) {
  const std::string head = std::string("- ") + kestrin_compat_name(profile) + ", " + kestrin_feature_name(feature);
  const char *absent = kestrin_feature_first_absent(profile, feature);
  return absent ? head + ": cannot run, `" + absent + "` is not in the tables." : head + ": runs.";
}

TEST(ReleasedFeaturesTest, TheReadmeSaysPerGameAndFeatureWhetherItRuns) {
  std::set<std::string> expected;
  for (uint32_t family = 1; family <= 2; ++family) {
    const kestrin_compat *profile = released(family);
    ASSERT_NE(profile, nullptr);
    for (uint32_t feature = 0; feature < kestrin_feature_count; ++feature) {
      expected.insert(state_line(profile, feature));
    }
  }
  std::ifstream readme(KESTRIN_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "cannot read the README";
  std::set<std::string> written;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("- Oracle of Ages, ", 0) == 0 || line.rfind("- Oracle of Seasons, ", 0) == 0) {
      written.insert(line);
    }
  }
  std::string missing;
  for (const std::string &line : expected) {
    if (!written.count(line)) missing += line + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "the README lacks:\n" << missing;
  for (const std::string &line : written) {
    EXPECT_TRUE(expected.count(line)) << "the README says what the tables do not: " << line;
  }
}

// Every field a feature reads that a released game lacks is named in the README's list of absent entries; a
// missing line is shown as it would read, with the features the field turns off (those that need it).
TEST(ReleasedFeaturesTest, EveryAbsentFieldOfAFeatureIsNamedInTheReadme) {
  std::ifstream readme(KESTRIN_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "cannot read the README";
  std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  for (uint32_t family = 1; family <= 2; ++family) {
    const kestrin_compat *profile = released(family);
    ASSERT_NE(profile, nullptr);
    // Per absent field: the features that need it, and those that read it only where the game has it.
    std::map<std::string, std::pair<std::string, std::string>> readers;
    for (uint32_t feature = 0; feature < kestrin_feature_count; ++feature) {
      for (const kestrin_feature_field &field : kestrin_feature_fields(feature)) {
        if (kestrin_feature_field_present(profile, field.name) == 1) continue;
        auto &[need, read] = readers[field.name];
        std::string &list = kestrin_feature_field_needed(profile, field) ? need : read;
        list += (list.empty() ? "" : ", ") + std::string(kestrin_feature_name(feature));
      }
    }
    for (const auto &[field, lists] : readers) {
      const std::string line = std::string("- ") + kestrin_compat_name(profile) + ": `" + field + "`";
      std::string effect = lists.first.empty() ? "" : lists.first + " cannot run";
      if (!lists.second.empty()) effect += (effect.empty() ? "" : "; ") + std::string("optional for ") + lists.second;
      EXPECT_NE(text.find("\n" + line + " "), std::string::npos)
          << "the README lacks:\n"
          << line << " is not established from public sources: " << effect << ".";
    }
  }
}

// Where the features' fields lie in each released game: code in bank 0 or a switchable bank's window, variables in
// work RAM or high RAM, the bank-2 blocks and Link's bank-1 variables where the game keeps them, ROM tables in a
// switchable bank; fields that mean one game byte are equal; what one game lacks by design is absent there.
TEST(ReleasedFeaturesTest, TheFieldsLieWhereTheirKindMust) {
  const std::set<std::string> rom_tables = {"font",
                                            "treasure_table",
                                            "rupee_value_table",
                                            "treasure_parameter_table",
                                            "treasure_parameter_lists_end",
                                            "item_icon_table",
                                            "item_graphics_table",
                                            "item_tiles",
                                            "rom_addresses[0]",
                                            "rom_addresses[1]",
                                            "rom_addresses[2]",
                                            "rom_addresses[3]",
                                            "tile_type_table",
                                            "effect_sprites",
                                            "grass_sprites",
                                            "animation_scripts",
                                            "animation_images",
                                            "season_areas",
                                            "self_routed_rooms",
                                            "object_animations[0]",
                                            "object_animations[1]",
                                            "object_animations[2]",
                                            "object_animations[3]",
                                            "object_animations[4]",
                                            "object_animations[5]"};
  const std::set<std::string> bank2 = {"palette_buffer", "animation_queue", "dungeon_layout", "wave_table"};
  const std::set<std::string> link_page = {"scroll_variables[0]", "scroll_variables[1]", "scroll_variables[2]",
                                           "scroll_pointer",      "swim_variables[0]",   "swim_variables[1]",
                                           "swim_variables[2]",   "swim_variables[3]"};
  for (uint32_t family = 1; family <= 2; ++family) {
    const kestrin_compat *profile = released(family);
    ASSERT_NE(profile, nullptr);
    const kestrin_guest_table_set *t = kestrin_compat_guest_tables(profile);
    SCOPED_TRACE(kestrin_compat_name(profile));
    for (uint32_t feature = 0; feature < kestrin_feature_count; ++feature) {
      for (const kestrin_feature_field &field : kestrin_feature_fields(feature)) {
        uint32_t value = 0;
        if (kestrin_feature_field_address(t, field.name, &value) != 0 || !kestrin_guest_present(value)) continue;
        SCOPED_TRACE(field.name);
        const std::string name = field.name;
        const uint16_t address = kestrin_guest_address_of(value);
        const uint8_t bank = kestrin_guest_bank_of(value);
        const bool code = name.ends_with("_routine") || name.find("_routines[") != std::string::npos;
        if (code || rom_tables.count(name)) {
          EXPECT_TRUE((address < 0x4000 && bank == 0) ||
                      (address >= 0x4000 && address < 0x8000 && bank >= 1 && bank < 0x40));
        } else if (bank2.count(name)) {
          EXPECT_TRUE(address >= 0xD000 && address < 0xE000 && bank == 2);
        } else if (link_page.count(name)) {
          EXPECT_TRUE(address >= 0xD000 && address < 0xD100 && bank == 1);
        } else {
          EXPECT_TRUE((address >= 0xC000 && address < 0xD000 && bank == 0) ||
                      (address >= 0xD000 && address < 0xE000 && bank >= 1 && bank <= 7) ||
                      (address >= 0xFF80 && address <= 0xFFFE && bank == 0));
        }
      }
    }
    // One game byte under two names.
    EXPECT_EQ(t->room_tiles_b, t->room_collisions);
    if (kestrin_guest_present(t->play_state)) {
      EXPECT_EQ(t->play_submode, t->play_state);
    }
    for (int index : {34, 35, 36}) {
      EXPECT_EQ(kestrin_feature_field_present(profile, ("data[" + std::to_string(index) + "]").c_str()), 0);
    }
  }
  // What one game lacks by design.
  const kestrin_compat *ages = released(1);
  const kestrin_compat *seasons = released(2);
  for (const char *field : {"season_routine", "season_reload", "season_areas", "next_area", "rom_addresses[3]"}) {
    EXPECT_EQ(kestrin_feature_field_present(ages, field), 0) << field;
  }
  for (const char *field :
       {"player_y_offset", "isolation", "sea_level", "data[20]", "data[21]", "data[22]", "data[23]"}) {
    EXPECT_EQ(kestrin_feature_field_present(seasons, field), 0) << field;
  }
  EXPECT_EQ(kestrin_feature_field_present(ages, "player_y_offset"), 1);
}

// The speed table: for every speed and angle the continuous transitions' swim velocity is the pair of words the
// game's own routine reads (HL = the table - 0x50 + 2 x angle + 16 x speed: the y word there, the x word 16 bytes
// on), in an image whose bytes all differ from their neighbours.
TEST(ReleasedFeaturesTest, TheSwimVelocitiesAreTheWordsTheGamesRoutineReads) {
  for (uint32_t family = 1; family <= 2; ++family) {
    const kestrin_compat *profile = released(family);
    ASSERT_NE(profile, nullptr);
    SCOPED_TRACE(kestrin_compat_name(profile));
    const kestrin_data_tables *tables = kestrin_compat_data_tables(profile);
    const kestrin_data_table_entry table = tables->entries[kestrin_data_swim_velocities];
    ASSERT_TRUE(table.bank >= 1 && table.bank < 0x40 && table.address >= 0x4000 && table.address < 0x8000);
    std::vector<uint8_t> image((table.bank + 1) * 0x4000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    const auto word = [&](uint32_t address) {
      const size_t at = table.bank * 0x4000 + (address - 0x4000);
      return static_cast<int16_t>(image[at] | image[at + 1] << 8);
    };
    int checked = 0;
    for (uint32_t speed = 1; speed < 256; ++speed) {
      for (uint32_t angle = 0; angle < 32; ++angle) {
        const uint32_t routine = table.address - 0x50 + 2 * angle + 16 * speed;
        if (routine < 0x4000 || routine + 18 > 0x8000) continue;
        int16_t vy = 0, vx = 0;
        ASSERT_EQ(kestrin_room_transition_swim_velocity(image.data(), image.size(), tables, static_cast<uint8_t>(speed),
                                                        static_cast<uint8_t>(angle), &vy, &vx),
                  1)
            << speed << " " << angle;
        EXPECT_EQ(vy, word(routine));
        EXPECT_EQ(vx, word(routine + 16));
        ++checked;
      }
    }
    EXPECT_GT(checked, 32 * 100);
  }
}

}  // namespace released_features
}  // namespace kestrin::test
