// The features' lists of fields: every name is a field of the tables, and a feature runs exactly when the
// fields it needs in the profile's family are present.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "guest/profile.h"
#include "guest/profile_features.h"

namespace kestrin::test {
namespace profile_features {

TEST(ProfileFeaturesTest, EveryListedNameIsAFieldOnceInItsFeature) {
  for (uint32_t feature = 0; feature < kestrin_feature_count; ++feature) {
    SCOPED_TRACE(kestrin_feature_name(feature));
    std::set<std::string> seen;
    for (const kestrin_feature_field &field : kestrin_feature_fields(feature)) {
      // Without a profile the call still tells a known field from an unknown name, which gives -1,
      // so the lists can be checked apart from any game.
      EXPECT_NE(kestrin_feature_field_present(nullptr, field.name), -1) << field.name << " is not a field";
      EXPECT_TRUE(seen.insert(field.name).second) << field.name << " listed twice";
    }
    EXPECT_FALSE(seen.empty());
  }
  // The count is one past the last feature: it gives no name and an empty list.
  EXPECT_EQ(kestrin_feature_name(kestrin_feature_count), nullptr);
  EXPECT_TRUE(kestrin_feature_fields(kestrin_feature_count).empty());
  EXPECT_EQ(kestrin_feature_field_present(nullptr, "data[40]"), -1);
  EXPECT_EQ(kestrin_feature_field_present(nullptr, "no_such_field"), -1);
}

TEST(ProfileFeaturesTest, TheFirstAbsentFieldIsTheFirstNeededInTheFamily) {
  kestrin_guest_table_set tables{};
  kestrin_data_tables data{};
  kestrin_compat profile{};
  profile.name = "Test game";
  profile.family = 1;
  profile.guest_tables = &tables;
  profile.data_tables = &data;
  // The tables start out absent, and the answer is the first needed field in list order: filling
  // room_flags moves it on to visited_mask, and filling that gives null. Having no profile gives
  // null as well, so null by itself does not prove that the feature can run.
  EXPECT_STREQ(kestrin_feature_first_absent(&profile, kestrin_feature_dark_rooms), "room_flags");
  tables.room_flags = kestrin_guest_address(0xC700, 0);
  EXPECT_STREQ(kestrin_feature_first_absent(&profile, kestrin_feature_dark_rooms), "visited_mask");
  tables.visited_mask = 0x10;
  EXPECT_EQ(kestrin_feature_first_absent(&profile, kestrin_feature_dark_rooms), nullptr);
  EXPECT_EQ(kestrin_feature_first_absent(nullptr, kestrin_feature_dark_rooms), nullptr) << "no profile: no line";

  // A field needed in one family only: the prediction's time-warp lists are Ages' own.
  const auto needs = [&](const char *name) {
    for (const kestrin_feature_field &field : kestrin_feature_fields(kestrin_feature_room_prediction)) {
      if (std::string(field.name) == name) return kestrin_feature_field_needed(&profile, field);
    }
    return false;
  };
  EXPECT_TRUE(needs("data[20]"));
  EXPECT_FALSE(needs("rom_addresses[3]"));
  // The lambda captures the profile by reference, so the same calls now answer for family 2.
  profile.family = 2;
  EXPECT_FALSE(needs("data[20]"));
  EXPECT_TRUE(needs("rom_addresses[3]"));
  EXPECT_FALSE(needs("policy_constant")) << "read where the game has it";
  // Filling an entry makes it present; entry 28 keeps its default and answers 0, a known field
  // without a value.
  data.entries[27] = {0x10, 0x4000};
  EXPECT_EQ(kestrin_feature_field_present(&profile, "data[27]"), 1);
  EXPECT_EQ(kestrin_feature_field_present(&profile, "data[28]"), 0);
}

}  // namespace profile_features
}  // namespace kestrin::test
