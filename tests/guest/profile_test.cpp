/*
 * Checks how a ROM identity leads to a compatibility profile and what that profile then answers.
 * The lookup takes family, kind, the known mark and the digest; the tests go through it to reach
 * the five built-in profiles, then compare flags, rules, map sizes and table pointers with
 * expected values. Further tests read the guest and data tables directly, including how an absent
 * entry looks. The last test registers a profile of its own under a digest, which is shared state,
 * and clears it again before it ends.
 */
#include "guest/profile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/rom.h"

namespace {

// Builds an identity with a filler digest of 40 letters. The zeroed structure leaves the byte
// after them as terminator. As the filler is not a digest registered in these tests, the result
// depends on the three arguments.
kestrin_rom_identity identity_of(uint32_t family, uint32_t kind, uint32_t known) {
  kestrin_rom_identity identity{};
  identity.family = family;
  identity.kind = kind;
  identity.known = known;
  std::memset(identity.sha1, 'a', 40);
  return identity;
}

struct find_case {
  uint32_t family, kind, known;
  const char *id;  // null: no profile
};

// A kind has to come with its own family: kind 3 finds its profile in family 1 and nothing in
// family 2. The last two rows pair valid kinds and families with a known mark of 0, which is
// enough to find nothing.
TEST(CompatFindTest, KnownKindsWithTheirFamilyFindTheirProfile) {
  const find_case cases[] = {
      {1, 1, 1, "ages-original"},  {2, 2, 1, "seasons-original"},
      {1, 3, 1, "moonrise-1.0.6"}, {2, 4, 1, "temple-1.073"},
      {1, 5, 1, "kinomi-1.1.2"},   {2, 3, 1, nullptr},
      {1, 2, 1, nullptr},          {1, 6, 1, nullptr},
      {2, 7, 1, nullptr},          {1, 0, 1, nullptr},
      {1, 1, 0, nullptr},          {2, 4, 0, nullptr},
  };
  for (const find_case &c : cases) {
    const kestrin_rom_identity identity = identity_of(c.family, c.kind, c.known);
    const kestrin_compat *profile = kestrin_compat_find(&identity);
    SCOPED_TRACE(testing::Message() << "family " << c.family << " kind " << c.kind << " known " << c.known);
    if (!c.id) {
      EXPECT_EQ(profile, nullptr);
    } else {
      // Fatal, because the lines below read through the profile.
      ASSERT_NE(profile, nullptr);
      EXPECT_STREQ(kestrin_compat_id(profile), c.id);
      EXPECT_EQ(kestrin_compat_family(profile), c.family);
    }
  }
  EXPECT_EQ(kestrin_compat_find(nullptr), nullptr);
}

// Supplies the family that goes with the kind, 2 for kinds 2 and 4 and 1 for the others, since a
// wrong pair finds nothing. The identity is a local, yet the result is used after it is gone, so
// the profile must not live inside it. Callers here pass kinds 1 to 5.
const kestrin_compat *profile_of_kind(uint32_t kind) {
  const uint32_t family = kind == 2 || kind == 4 ? 2 : 1;
  const kestrin_rom_identity identity = identity_of(family, kind, 1);
  return kestrin_compat_find(&identity);
}

TEST(CompatProfileTest, RowsHoldTheirFlagsRulesAndBanks) {
  struct row {
    const char *name;
    // Matched by position with the array of calls further down, so a new flag has to go in at the
    // same place in both. A failure prints the index: flag 7 is the room code.
    uint32_t flags[15];  // transitions, hotkeys, swim, zoom, swim hold, diagonal, predict, room code,
                         // steps, line, cheats, compact, host box, text size, instant
    int32_t rules[12];   // open water .. interior areas
    uint32_t language_bank;
  };
  // Ordered by kind. As kinds start at 1, kind 3 reads rows[2].
  const row rows[5] = {
      {"Oracle of Ages", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}, 0x70},
      {"Oracle of Seasons", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0}, 0x70},
      {"Moonrise Regalia 1.0.6",
       {1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
       0x71},
      {"Temple of Seasons 1.073",
       {1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
       {0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0},
       0x70},
      {"Gifts of Kinomi 1.1.2",
       {1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
       {1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 2, 1},
       0x72},
  };
  for (uint32_t kind = 1; kind <= 5; ++kind) {
    const kestrin_compat *p = profile_of_kind(kind);
    const row &r = rows[kind - 1];
    SCOPED_TRACE(r.name);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(kestrin_compat_name(p), r.name);
    const uint32_t flags[15] = {kestrin_compat_continuous_transitions(p),
                                kestrin_compat_item_hotkeys(p),
                                kestrin_compat_continuous_swim(p),
                                kestrin_compat_zoom_out(p),
                                kestrin_compat_swim_hold(p),
                                kestrin_compat_continuous_diagonal(p),
                                kestrin_compat_predict_collisions(p),
                                kestrin_compat_room_code_replay(p),
                                kestrin_compat_continuous_steps(p),
                                kestrin_compat_continuous_line(p),
                                kestrin_compat_cheats(p),
                                kestrin_compat_compact_text(p),
                                kestrin_compat_host_text_box(p),
                                kestrin_compat_text_size(p),
                                kestrin_compat_text_instant(p)};
    const int32_t rules[12] = {kestrin_compat_open_water_rules(p),       kestrin_compat_maku_tree_rules(p),
                               kestrin_compat_maku_isolation_rules(p),   kestrin_compat_seasons_rules(p),
                               kestrin_compat_ages_water_rules(p),       kestrin_compat_sea_level_rules(p),
                               kestrin_compat_forest_scrambler_rules(p), kestrin_compat_lost_woods_rules(p),
                               kestrin_compat_own_routing_rules(p),      kestrin_compat_tileset_map_rules(p),
                               kestrin_compat_tileset_override_rules(p), kestrin_compat_interior_area_rules(p)};
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(flags[i], r.flags[i]) << "flag " << i;
    }
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(rules[i], r.rules[i]) << "rule " << i;
    }
    EXPECT_EQ(kestrin_compat_language_bank(p), r.language_bank);
  }
}

TEST(CompatProfileTest, EachProfileHasItsOwnTables) {
  // Compared by address, not by content, so two profiles sharing one table set would fail even if
  // the values were equal.
  const kestrin_guest_table_set *sets[5] = {&kestrin_guest_tables_ages, &kestrin_guest_tables_seasons,
                                            &kestrin_guest_tables_moonrise, &kestrin_guest_tables_temple,
                                            &kestrin_guest_tables_kinomi};
  const kestrin_data_tables *data[5] = {&kestrin_tables_ages, &kestrin_tables_seasons, &kestrin_tables_moonrise,
                                        &kestrin_tables_temple, &kestrin_tables_kinomi};
  for (uint32_t kind = 1; kind <= 5; ++kind) {
    EXPECT_EQ(kestrin_compat_guest_tables(profile_of_kind(kind)), sets[kind - 1]);
    EXPECT_EQ(kestrin_compat_data_tables(profile_of_kind(kind)), data[kind - 1]);
  }
}

TEST(CompatProfileTest, PictureBookkeepingOfEveryGame) {
  // The LCD byte lies where the released game a profile is built on keeps it; the bar buffers and LCDC copy
  // are the same in all five.
  const uint16_t lcd_bytes[5] = {0xFF9B, 0xFF99, 0xFF9B, 0xFF99, 0xFF9B};
  for (uint32_t kind = 1; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    const kestrin_guest_table_set *t = kestrin_compat_guest_tables(profile_of_kind(kind));
    ASSERT_NE(t, nullptr);
    // Kinds 2 and 4, the family 2 games, expect FF99 and the others FF9B.
    EXPECT_EQ(t->lcd_byte, kestrin_guest_address(lcd_bytes[kind - 1], 0));
    EXPECT_EQ(t->bar_tiles, kestrin_guest_address(0xD240, 4));
    EXPECT_EQ(t->bar_attributes, kestrin_guest_address(0xD640, 4));
    EXPECT_EQ(t->lcdc_copy, kestrin_guest_address(0xC485, 0));
  }
}

TEST(CompatProfileTest, RoomFlagPagesMaskTheGroup) {
  // Index is the group and value the page. The two families differ at group 2, which is page 0 in
  // the first list and page 1 in the second.
  const uint8_t ages[8] = {0, 1, 0, 1, 2, 3, 2, 3};
  const uint8_t seasons[8] = {0, 1, 1, 1, 2, 3, 2, 3};
  for (uint32_t kind = 1; kind <= 5; ++kind) {
    const uint8_t *pages = kind == 2 || kind == 4 ? seasons : ages;
    // Runs past 7 on purpose: the upper eight groups must repeat the lower ones, so group 9 gives
    // the same page as group 1.
    for (uint32_t group = 0; group < 16; ++group) {
      EXPECT_EQ(kestrin_compat_room_flag_page(profile_of_kind(kind), group), pages[group & 7]);
    }
  }
}

TEST(CompatProfileTest, GroupMapsAnswerGroupOneOwnMapOrTheOverworld) {
  struct map_case {
    uint32_t kind, group;
    uint32_t width, height, left, top;
  };
  // Kind 4 shows the cases best: group 0 gets the overworld, 16 by 12 starting at column 13 and
  // row 3; group 1 gets its own 11 by 8 map at column 4; group 2 falls back to the overworld; and
  // group 9 answers as group 1. In kind 1 both groups tested have the same size.
  const map_case cases[] = {
      {1, 0, 14, 14, 0, 0}, {1, 1, 14, 14, 0, 0},  {2, 0, 16, 16, 0, 0},  {2, 1, 11, 8, 0, 0},
      {2, 9, 11, 8, 0, 0},  {3, 1, 8, 8, 0, 0},    {4, 0, 16, 12, 13, 3}, {4, 1, 11, 8, 4, 0},
      {4, 9, 11, 8, 4, 0},  {4, 2, 16, 12, 13, 3}, {5, 1, 8, 8, 0, 0},
  };
  for (const map_case &c : cases) {
    const kestrin_compat *p = profile_of_kind(c.kind);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " group " << c.group);
    EXPECT_EQ(kestrin_compat_group_map_width(p, c.group), c.width);
    EXPECT_EQ(kestrin_compat_group_map_height(p, c.group), c.height);
    EXPECT_EQ(kestrin_compat_group_map_left(p, c.group), c.left);
    EXPECT_EQ(kestrin_compat_group_map_top(p, c.group), c.top);
  }
  // Asked without a group, the size is that of the overworld, the same 16 by 12 as group 0 above.
  EXPECT_EQ(kestrin_compat_map_width(profile_of_kind(4)), 16u);
  EXPECT_EQ(kestrin_compat_map_height(profile_of_kind(4)), 12u);
}

// Callers may ask without holding a profile: pointers come back null and numbers zero, so a
// feature reads as switched off.
TEST(CompatProfileTest, NoProfileAnswersZeroEverywhere) {
  const kestrin_compat *none = nullptr;
  EXPECT_EQ(kestrin_compat_id(none), nullptr);
  EXPECT_EQ(kestrin_compat_name(none), nullptr);
  EXPECT_EQ(kestrin_compat_guest_tables(none), nullptr);
  EXPECT_EQ(kestrin_compat_data_tables(none), nullptr);
  // Group 1 is passed where a group is needed because a real profile gives page 1 and a non-zero
  // map size for it; a zero here therefore comes from the missing profile.
  const uint32_t values[] = {kestrin_compat_family(none),
                             kestrin_compat_continuous_transitions(none),
                             kestrin_compat_item_hotkeys(none),
                             kestrin_compat_continuous_swim(none),
                             kestrin_compat_zoom_out(none),
                             kestrin_compat_swim_hold(none),
                             kestrin_compat_continuous_diagonal(none),
                             kestrin_compat_continuous_steps(none),
                             kestrin_compat_continuous_line(none),
                             kestrin_compat_predict_collisions(none),
                             kestrin_compat_room_code_replay(none),
                             kestrin_compat_cheats(none),
                             kestrin_compat_compact_text(none),
                             kestrin_compat_host_text_box(none),
                             kestrin_compat_text_size(none),
                             kestrin_compat_text_instant(none),
                             kestrin_compat_map_width(none),
                             kestrin_compat_map_height(none),
                             kestrin_compat_language_bank(none),
                             kestrin_compat_room_flag_page(none, 1),
                             kestrin_compat_group_map_width(none, 1),
                             kestrin_compat_group_map_height(none, 1),
                             kestrin_compat_group_map_left(none, 1),
                             kestrin_compat_group_map_top(none, 1)};
  for (uint32_t value : values) {
    EXPECT_EQ(value, 0u);
  }
  // Kept apart from the list above because the rules are signed.
  const int32_t rules[] = {kestrin_compat_open_water_rules(none),       kestrin_compat_maku_tree_rules(none),
                           kestrin_compat_maku_isolation_rules(none),   kestrin_compat_seasons_rules(none),
                           kestrin_compat_ages_water_rules(none),       kestrin_compat_sea_level_rules(none),
                           kestrin_compat_forest_scrambler_rules(none), kestrin_compat_lost_woods_rules(none),
                           kestrin_compat_own_routing_rules(none),      kestrin_compat_tileset_map_rules(none),
                           kestrin_compat_tileset_override_rules(none), kestrin_compat_interior_area_rules(none)};
  for (int32_t value : rules) {
    EXPECT_EQ(value, 0);
  }
}

TEST(GuestTablesTest, ReleasedGamesHoldTheirKnownValuesAndLackTheRest) {
  const kestrin_guest_table_set &ages = kestrin_guest_tables_ages;
  const kestrin_guest_table_set &seasons = kestrin_guest_tables_seasons;
  // A guest address is compared as one packed word, with the 16-bit address in the upper half and
  // the bank at the bottom: CC2D in bank 0.
  EXPECT_EQ(ages.active_group, 0xCC2D0000u);
  EXPECT_EQ(ages.active_room, 0xCC300000u);
  EXPECT_EQ(seasons.active_group, 0xCC490000u);
  EXPECT_EQ(seasons.active_room, 0xCC4C0000u);
  EXPECT_EQ(ages.global_flags, 0xC6D00000u);
  EXPECT_EQ(seasons.global_flags, 0xC6CA0000u);
  EXPECT_EQ(ages.global_flags_size, 16);
  EXPECT_EQ(ages.rupees, 0xC6AD0000u);
  EXPECT_EQ(seasons.rupees, 0xC6A50000u);
  // Address 4000 in bank 7. The bank matters here, as addresses from 4000 to 7FFF show whichever
  // ROM bank is switched in.
  EXPECT_EQ(ages.file_routine, 0x40000007u);
  EXPECT_EQ(seasons.file_routine, 0x40000007u);
  EXPECT_EQ(ages.font, 0x4720001Cu);
  EXPECT_EQ(seasons.font, 0x4720001Cu);
  // Not established: absent in the exact form, ranges included.
  EXPECT_EQ(ages.dump_wram_ignored.start, kestrin_guest_absent);
  EXPECT_EQ(seasons.dump_hram_ignored.end, kestrin_guest_absent);
  // A game may lack an entry the released ones have, so presence has to be tested before the value
  // is used.
  EXPECT_FALSE(kestrin_guest_present(kestrin_guest_tables_kinomi.active_group));
  // Address 0 in bank 0 is a real place, so zero cannot stand for a missing entry; absence has a
  // value of its own.
  EXPECT_TRUE(kestrin_guest_present(kestrin_guest_address(0, 0)));
}

TEST(GuestTablesTest, CallInventoryAndCheatEntriesAndNamesAreAbsentByDefault) {
  const kestrin_guest_table_set set{};
  // Later array elements are sampled as well as single fields, since a default given to the first
  // element alone would leave the others at zero, which counts as present.
  for (uint32_t entry : {set.call_site_routine, set.call_hook_routine, set.unset_flag_routine, set.subtract_routine,
                         set.item_use_routines[1], set.ammo_exception_routine, set.damage, set.item_storage,
                         set.item_variants[2], set.item_objects[4], set.item_button_gates[13], set.inventory_pages[2],
                         set.item_extra_second, set.treasure_parameter_lists_end, set.item_tiles}) {
    EXPECT_EQ(entry, kestrin_guest_absent);
  }
  // Fields that are not guest addresses have other empty values: all bits set for the button bit
  // and the intro flag, zero for the limit, null for names.
  EXPECT_EQ(set.button_bit_2, 0xFF);
  EXPECT_EQ(set.intro_flag, 0xFFFF);
  EXPECT_EQ(set.item_limit, 0);
  EXPECT_EQ(set.item_codes[18], nullptr);
  EXPECT_EQ(set.sound_names, nullptr);
  for (const kestrin_guest_table_set *fan :
       {&kestrin_guest_tables_moonrise, &kestrin_guest_tables_temple, &kestrin_guest_tables_kinomi}) {
    EXPECT_EQ(fan->item_codes[0], nullptr);
    EXPECT_EQ(fan->item_names, nullptr);
    EXPECT_EQ(fan->treasure_names, nullptr);
    EXPECT_EQ(fan->flag_names, nullptr);
  }
}

TEST(GuestTablesTest, NamesAnswerNoneWhenAbsentOrPastTheEnd) {
  // The array has its full length but two initialisers, so from index 2 on the elements are null.
  static constexpr std::array<const char *, kestrin_treasure_name_count> names{"", "TREASURE_SHIELD"};
  // The size is spelled out because it cannot be deduced from a null pointer.
  EXPECT_EQ(kestrin_guest_name<kestrin_treasure_name_count>(nullptr, 1), nullptr);
  EXPECT_STREQ(kestrin_guest_name(&names, 1), "TREASURE_SHIELD");
  EXPECT_EQ(kestrin_guest_name(&names, kestrin_treasure_name_count), nullptr);
  // A lookup can succeed and still give no usable name: index 0 holds an empty string and index 2
  // a null, and both count as unnamed.
  EXPECT_FALSE(kestrin_guest_named(kestrin_guest_name(&names, 0)));  // an unused index
  EXPECT_FALSE(kestrin_guest_named(kestrin_guest_name(&names, 2)));  // not listed: none
  EXPECT_TRUE(kestrin_guest_named(kestrin_guest_name(&names, 1)));
}

TEST(DataTablesTest, ReleasedGamesHoldTheLayoutAndTilesetEntries) {
  const kestrin_data_table_entry *ages = kestrin_tables_ages.entries;
  const kestrin_data_table_entry *seasons = kestrin_tables_seasons.entries;
  EXPECT_EQ(ages[0].bank, 4u);
  EXPECT_EQ(ages[0].address, 0x4F6Cu);
  EXPECT_EQ(ages[1].address, 0x4F9Cu);
  EXPECT_EQ(ages[9].address, 0x52D4u);
  EXPECT_EQ(seasons[0].address, 0x4C4Cu);
  EXPECT_EQ(seasons[1].address, 0x4C84u);
  EXPECT_EQ(seasons[9].bank, 4u);
  EXPECT_EQ(seasons[9].address, 0x533Cu);
  // In the data tables a zero address marks an entry the game does not have, unlike the guest
  // tables, where absence has its own value.
  EXPECT_EQ(ages[32].address, 0u);  // no expanded tilesets
  EXPECT_EQ(kestrin_tables_temple.entries[0].address, 0u);
}

TEST(CompatSeamTest, SyntheticDigestFindsItsProfileOnlyWhenKnown) {
  // Both objects are static so that they outlive the registration, which hands back this very
  // pointer.
  static const kestrin_guest_table_set tables{};
  static kestrin_compat synthetic{};
  synthetic.id = "synthetic";
  synthetic.guest_tables = &tables;
  const char digest[] = "0123456789abcdef0123456789abcdef01234567";
  ASSERT_EQ(kestrin_compat_seam_add(digest, &synthetic), 0);
  // Bad input is refused with -1: a digest of the wrong length, then a missing profile.
  EXPECT_EQ(kestrin_compat_seam_add("short", &synthetic), -1);
  EXPECT_EQ(kestrin_compat_seam_add(digest, nullptr), -1);
  // Family 1 and kind 1 would normally find the built-in profile, so the next lookup shows that a
  // registered digest goes first.
  kestrin_rom_identity identity = identity_of(1, 1, 1);
  // Copies the 40 digits and the terminator.
  std::memcpy(identity.sha1, digest, 41);
  EXPECT_EQ(kestrin_compat_find(&identity), &synthetic);
  // The known mark is still required: without it even a registered digest finds nothing.
  identity.known = 0;
  EXPECT_EQ(kestrin_compat_find(&identity), nullptr);
  // Clearing takes the registration away, and the same identity falls back to the built-in
  // profile. It also keeps the entry from reaching later tests in this process.
  kestrin_compat_seam_clear();
  identity.known = 1;
  EXPECT_STREQ(kestrin_compat_id(kestrin_compat_find(&identity)), "ages-original");
}

}  // namespace
