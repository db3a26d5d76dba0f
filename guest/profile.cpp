/*
 * Picks the compatibility profile for an identified ROM from a constant table of five, and answers
 * questions about that profile. Callers first look a profile up by ROM identity, then pass the
 * pointer to the getters, which accept none and answer zero or a null pointer for it. The map
 * getters also take a group, since group 1 may have a map of its own. Builds with test seams add a
 * mutex-guarded list of extra profiles keyed by digest, which the lookup consults before the
 * table.
 */
#include "guest/profile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "game/rom.h"

#if KESTRIN_TEST_SEAMS
#include <mutex>
#endif

namespace {

// Indexed by group & 7, giving the page that holds the group's room flags. Groups may share a
// page: here 0 and 2 both use page 0, and 4 and 6 both use page 2.
constexpr uint8_t ages_room_flag_pages[8] = {0, 1, 0, 1, 2, 3, 2, 3};
// Differs from the Ages row at group 2, which shares page 1 with groups 1 and 3 instead of page 0
// with group 0.
constexpr uint8_t seasons_room_flag_pages[8] = {0, 1, 1, 1, 2, 3, 2, 3};
constexpr uint8_t moonrise_room_flag_pages[8] = {0, 1, 0, 1, 2, 3, 2, 3};
constexpr uint8_t temple_room_flag_pages[8] = {0, 1, 1, 1, 2, 3, 2, 3};
constexpr uint8_t kinomi_room_flag_pages[8] = {0, 1, 0, 1, 2, 3, 2, 3};

// The five games, by kind: ages-original, seasons-original, moonrise-1.0.6, temple-1.073, kinomi-1.1.2.
// clang-format off
constexpr std::array<kestrin_compat, 5> profiles{{
    {
        .id = "ages-original", .name = "Oracle of Ages", .kind = 1, .family = 1,
        .continuous_transitions = 1, .item_hotkeys = 1, .continuous_swim = 1, .zoom_out = 1, .swim_hold = 1,
        .continuous_diagonal = 1, .predict_collisions = 1, .room_code_replay = 1, .continuous_steps = 1,
        .continuous_line = 1, .cheats = 1, .compact_text = 1, .host_text_box = 1, .text_size = 1,
        .text_instant = 1,
        .guest_tables = &kestrin_guest_tables_ages, .data_tables = &kestrin_tables_ages,
        .room_flag_pages = ages_room_flag_pages,
        .map_width = 14, .map_height = 14, .map_x = 0, .map_y = 0,
        .group1_map_width = 0, .group1_map_height = 0, .group1_map_x = 0, .group1_map_y = 0,
        .open_water_rules = 1, .maku_tree_rules = 1, .maku_isolation_rules = 1, .seasons_rules = 0,
        .ages_water_rules = 1, .sea_level_rules = 1, .forest_scrambler_rules = 1, .lost_woods_rules = 0,
        .own_routing_rules = 0, .tileset_map_rules = 0, .tileset_override_rules = 0, .interior_area_rules = 0,
        .language_bank = 0x70,
    },
    {
        .id = "seasons-original", .name = "Oracle of Seasons", .kind = 2, .family = 2,
        .continuous_transitions = 1, .item_hotkeys = 1, .continuous_swim = 1, .zoom_out = 1, .swim_hold = 1,
        .continuous_diagonal = 1, .predict_collisions = 1, .room_code_replay = 1, .continuous_steps = 1,
        .continuous_line = 1, .cheats = 1, .compact_text = 1, .host_text_box = 1, .text_size = 1,
        .text_instant = 1,
        .guest_tables = &kestrin_guest_tables_seasons, .data_tables = &kestrin_tables_seasons,
        .room_flag_pages = seasons_room_flag_pages,
        .map_width = 16, .map_height = 16, .map_x = 0, .map_y = 0,
        .group1_map_width = 11, .group1_map_height = 8, .group1_map_x = 0, .group1_map_y = 0,
        .open_water_rules = 0, .maku_tree_rules = 1, .maku_isolation_rules = 0, .seasons_rules = 1,
        .ages_water_rules = 0, .sea_level_rules = 0, .forest_scrambler_rules = 0, .lost_woods_rules = 1,
        .own_routing_rules = 0, .tileset_map_rules = 1, .tileset_override_rules = 0, .interior_area_rules = 0,
        .language_bank = 0x70,
    },
    {
        .id = "moonrise-1.0.6", .name = "Moonrise Regalia 1.0.6", .kind = 3, .family = 1,
        .continuous_transitions = 1, .item_hotkeys = 0, .continuous_swim = 0, .zoom_out = 1, .swim_hold = 0,
        .continuous_diagonal = 1, .predict_collisions = 1, .room_code_replay = 0, .continuous_steps = 1,
        .continuous_line = 1, .cheats = 1, .compact_text = 1, .host_text_box = 1, .text_size = 1,
        .text_instant = 1,
        .guest_tables = &kestrin_guest_tables_moonrise, .data_tables = &kestrin_tables_moonrise,
        .room_flag_pages = moonrise_room_flag_pages,
        .map_width = 8, .map_height = 8, .map_x = 0, .map_y = 0,
        .group1_map_width = 0, .group1_map_height = 0, .group1_map_x = 0, .group1_map_y = 0,
        .open_water_rules = 1, .maku_tree_rules = 0, .maku_isolation_rules = 0, .seasons_rules = 0,
        .ages_water_rules = 0, .sea_level_rules = 0, .forest_scrambler_rules = 0, .lost_woods_rules = 0,
        .own_routing_rules = 0, .tileset_map_rules = 1, .tileset_override_rules = 1, .interior_area_rules = 0,
        .language_bank = 0x71,
    },
    {
        .id = "temple-1.073", .name = "Temple of Seasons 1.073", .kind = 4, .family = 2,
        .continuous_transitions = 1, .item_hotkeys = 0, .continuous_swim = 1, .zoom_out = 1, .swim_hold = 1,
        .continuous_diagonal = 1, .predict_collisions = 1, .room_code_replay = 0, .continuous_steps = 1,
        .continuous_line = 1, .cheats = 1, .compact_text = 1, .host_text_box = 1, .text_size = 1,
        .text_instant = 1,
        .guest_tables = &kestrin_guest_tables_temple, .data_tables = &kestrin_tables_temple,
        .room_flag_pages = temple_room_flag_pages,
        .map_width = 16, .map_height = 12, .map_x = 13, .map_y = 3,
        .group1_map_width = 11, .group1_map_height = 8, .group1_map_x = 4, .group1_map_y = 0,
        .open_water_rules = 0, .maku_tree_rules = 1, .maku_isolation_rules = 0, .seasons_rules = 1,
        .ages_water_rules = 0, .sea_level_rules = 0, .forest_scrambler_rules = 0, .lost_woods_rules = 1,
        .own_routing_rules = 0, .tileset_map_rules = 1, .tileset_override_rules = 0, .interior_area_rules = 0,
        .language_bank = 0x70,
    },
    {
        .id = "kinomi-1.1.2", .name = "Gifts of Kinomi 1.1.2", .kind = 5, .family = 1,
        .continuous_transitions = 1, .item_hotkeys = 0, .continuous_swim = 1, .zoom_out = 1, .swim_hold = 1,
        .continuous_diagonal = 1, .predict_collisions = 1, .room_code_replay = 0, .continuous_steps = 1,
        .continuous_line = 1, .cheats = 1, .compact_text = 1, .host_text_box = 1, .text_size = 1,
        .text_instant = 1,
        .guest_tables = &kestrin_guest_tables_kinomi, .data_tables = &kestrin_tables_kinomi,
        .room_flag_pages = kinomi_room_flag_pages,
        .map_width = 8, .map_height = 8, .map_x = 0, .map_y = 0,
        .group1_map_width = 0, .group1_map_height = 0, .group1_map_x = 0, .group1_map_y = 0,
        .open_water_rules = 1, .maku_tree_rules = 1, .maku_isolation_rules = 0, .seasons_rules = 0,
        .ages_water_rules = 1, .sea_level_rules = 0, .forest_scrambler_rules = 0, .lost_woods_rules = 0,
        .own_routing_rules = 1, .tileset_map_rules = 1, .tileset_override_rules = 2, .interior_area_rules = 1,
        .language_bank = 0x72,
    },
}};
// clang-format on

#if KESTRIN_TEST_SEAMS
struct synthetic_profile {
  // Forty characters and the terminator, so a row can be compared as a whole string.
  char digest[41];
  // Borrowed, not copied: the profile has to outlive its row and any pointer a lookup has handed
  // out.
  const kestrin_compat *profile;
};
// Guards the rows and their count together. It isn't recursive, so nothing that holds it may call
// find_synthetic.
std::mutex synthetic_lock;
std::array<synthetic_profile, 16> synthetic_profiles;
// Rows in use, packed from the front. Rows at or past this index may still hold old digests and
// must not be read.
size_t synthetic_count = 0;

// Scans in the order of adding, so when a digest was added twice the earlier row answers. The lock
// covers the scan only, not later use of the returned profile.
const kestrin_compat *find_synthetic(const char *digest) {
  std::lock_guard<std::mutex> hold(synthetic_lock);
  for (size_t i = 0; i < synthetic_count; ++i) {
    // Comparing 41 characters takes in the terminator, so a longer string that merely starts with
    // the stored digest doesn't match. Letter case counts.
    if (std::strncmp(digest, synthetic_profiles[i].digest, 41) == 0) {
      return synthetic_profiles[i].profile;
    }
  }
  return nullptr;
}
#endif

// Group 1 with a map of its own (width for x, height for y).
bool group1_own_width(const kestrin_compat *profile, uint32_t group) {
  // A width of zero marks a profile without a separate group 1 map. The group is masked first, so
  // group 9 counts as group 1 too.
  return (group & 7) == 1 && profile->group1_map_width != 0;
}
bool group1_own_height(const kestrin_compat *profile, uint32_t group) {
  return (group & 7) == 1 && profile->group1_map_height != 0;
}

}  // namespace

// The answer is either a row of the constant table, valid for the whole run, or a profile owned by
// whoever added it through the seam. None means the ROM has no profile.
const kestrin_compat *kestrin_compat_find(const kestrin_rom_identity *identity) {
  if (!identity || !identity->known) {
    return nullptr;
  }
#if KESTRIN_TEST_SEAMS
  // Comes before the table, so a digest added by a test can replace a built-in profile. An
  // identity not marked known has already been turned away and never gets here.
  if (const kestrin_compat *synthetic = find_synthetic(identity->sha1)) {
    return synthetic;
  }
#endif
  for (const kestrin_compat &profile : profiles) {
    // Both must agree: kind 3 with family 1 finds Moonrise, while kind 3 with family 2 finds
    // nothing.
    if (profile.kind == identity->kind && profile.family == identity->family) {
      return &profile;
    }
  }
  return nullptr;
}

#if KESTRIN_TEST_SEAMS
// Answers 0 when added, or -1 with the list unchanged for a missing argument, a digest that isn't
// 40 characters long or a full list.
int kestrin_compat_seam_add(const char *digest, const kestrin_compat *profile) {
  if (!digest || !profile || std::strlen(digest) != 40) {
    return -1;
  }
  std::lock_guard<std::mutex> hold(synthetic_lock);
  // All 16 rows are taken. Rows are freed only by the remove and clear calls below.
  if (synthetic_count == synthetic_profiles.size()) {
    return -1;
  }
  synthetic_profile &row = synthetic_profiles[synthetic_count++];
  // The length check above makes this exact: 40 characters plus the terminator fill the row's
  // array.
  std::memcpy(row.digest, digest, 41);
  row.profile = profile;
  return 0;
}

// Drops every row pointing at this profile, whatever its digest; a profile that was never added
// changes nothing.
void kestrin_compat_seam_remove(const kestrin_compat *profile) {
  std::lock_guard<std::mutex> hold(synthetic_lock);
  // Stops at the rows in use, because leftovers past the count would otherwise be kept and come
  // back to life. The remaining rows close up in their old order: with A, B, A, removing A leaves
  // B in row 0 and a count of 1.
  const auto kept = std::remove_if(synthetic_profiles.begin(),
                                   synthetic_profiles.begin() + static_cast<std::ptrdiff_t>(synthetic_count),
                                   [&](const synthetic_profile &row) { return row.profile == profile; });
  synthetic_count = static_cast<size_t>(kept - synthetic_profiles.begin());
}

void kestrin_compat_seam_clear() {
  std::lock_guard<std::mutex> hold(synthetic_lock);
  // Resetting the count is enough, as lookups stop there and later adds overwrite the old rows.
  synthetic_count = 0;
}
#endif

// Generates one getter per field, named after it, with the value to answer when there is no
// profile. For the feature fields that value is 0, so a ROM without a profile reads as having the
// feature off.
#define KESTRIN_COMPAT_FIELD(type, field, none) \
  type kestrin_compat_##field(const kestrin_compat *profile) { return profile ? profile->field : none; }

// Values go out as stored and aren't all switches: tileset_override_rules is 1 for Moonrise and 2
// for Kinomi. The plain map_width and map_height getters ignore group 1's own map; use the group
// versions below when a group is known.
KESTRIN_COMPAT_FIELD(const char *, id, nullptr)
KESTRIN_COMPAT_FIELD(const char *, name, nullptr)
KESTRIN_COMPAT_FIELD(uint32_t, family, 0)
KESTRIN_COMPAT_FIELD(uint32_t, continuous_transitions, 0)
KESTRIN_COMPAT_FIELD(uint32_t, item_hotkeys, 0)
KESTRIN_COMPAT_FIELD(uint32_t, continuous_swim, 0)
KESTRIN_COMPAT_FIELD(uint32_t, zoom_out, 0)
KESTRIN_COMPAT_FIELD(uint32_t, swim_hold, 0)
KESTRIN_COMPAT_FIELD(uint32_t, continuous_diagonal, 0)
KESTRIN_COMPAT_FIELD(uint32_t, continuous_steps, 0)
KESTRIN_COMPAT_FIELD(uint32_t, continuous_line, 0)
KESTRIN_COMPAT_FIELD(uint32_t, predict_collisions, 0)
KESTRIN_COMPAT_FIELD(uint32_t, room_code_replay, 0)
KESTRIN_COMPAT_FIELD(uint32_t, cheats, 0)
KESTRIN_COMPAT_FIELD(uint32_t, compact_text, 0)
KESTRIN_COMPAT_FIELD(uint32_t, host_text_box, 0)
KESTRIN_COMPAT_FIELD(uint32_t, text_size, 0)
KESTRIN_COMPAT_FIELD(uint32_t, text_instant, 0)
KESTRIN_COMPAT_FIELD(const kestrin_guest_table_set *, guest_tables, nullptr)
KESTRIN_COMPAT_FIELD(const kestrin_data_tables *, data_tables, nullptr)
KESTRIN_COMPAT_FIELD(uint32_t, map_width, 0)
KESTRIN_COMPAT_FIELD(uint32_t, map_height, 0)
KESTRIN_COMPAT_FIELD(int32_t, open_water_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, maku_tree_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, maku_isolation_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, seasons_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, ages_water_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, sea_level_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, forest_scrambler_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, lost_woods_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, own_routing_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, tileset_map_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, tileset_override_rules, 0)
KESTRIN_COMPAT_FIELD(int32_t, interior_area_rules, 0)
KESTRIN_COMPAT_FIELD(uint32_t, language_bank, 0)

#undef KESTRIN_COMPAT_FIELD

uint32_t kestrin_compat_room_flag_page(const kestrin_compat *profile, uint32_t group) {
  // Page 0 is also the answer without a profile or page table, so callers can't tell that case
  // from a real page 0.
  return profile && profile->room_flag_pages ? profile->room_flag_pages[group & 7] : 0;
}

// In rooms. For Seasons, group 1 gives 11 and the other groups 16; for Ages, group 1 has no width
// of its own and gives 14 like the rest.
uint32_t kestrin_compat_group_map_width(const kestrin_compat *profile, uint32_t group) {
  if (!profile) {
    return 0;
  }
  return group1_own_width(profile, group) ? profile->group1_map_width : profile->map_width;
}

uint32_t kestrin_compat_group_map_height(const kestrin_compat *profile, uint32_t group) {
  if (!profile) {
    return 0;
  }
  // Tests the height on its own, independently of the width, so a profile giving group 1 a map
  // should set both.
  return group1_own_height(profile, group) ? profile->group1_map_height : profile->map_height;
}

uint32_t kestrin_compat_group_map_left(const kestrin_compat *profile, uint32_t group) {
  if (!profile) {
    return 0;
  }
  // The choice rests on the width, not on the column, because 0 is a valid first column: Seasons
  // has its group 1 map start there. Temple answers 4 for group 1 and 13 for the others.
  return group1_own_width(profile, group) ? profile->group1_map_x : profile->map_x;
}

uint32_t kestrin_compat_group_map_top(const kestrin_compat *profile, uint32_t group) {
  if (!profile) {
    return 0;
  }
  // Paired with the height in the same way: Temple's group 1 starts at row 0, which must not fall
  // back to the row 3 of its other groups.
  return group1_own_height(profile, group) ? profile->group1_map_y : profile->map_y;
}
