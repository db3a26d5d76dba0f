// What runs on the released games: per game and feature, whether its tables hold every field it needs. The
// README's list says the same, line for line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "game/rom.h"
#include "guest/profile.h"
#include "guest/profile_features.h"

namespace kestrin::test {
namespace {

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

}  // namespace
}  // namespace kestrin::test
