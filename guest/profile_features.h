// What each feature reads of a game's tables, and whether a profile's tables hold it.
//
// Each feature lists the table-set fields and data-table entries it reads, by the names the facts file
// (docs/released-games-facts.md) gives them, each marked needed (the feature does nothing useful without it)
// or read where the game has it. A feature runs on a profile when every field it needs there is present; the
// session names the first absent one instead of starting the feature, --diagnostics lists each feature's
// state, and the README's list of what runs on the released games is checked against these lists.
#pragma once

#include <cstdint>
#include <span>

struct kestrin_compat;
struct kestrin_guest_table_set;

enum kestrin_feature : uint32_t {
  kestrin_feature_continuous_transitions,
  kestrin_feature_room_prediction,
  kestrin_feature_camera,
  kestrin_feature_trackers,
  kestrin_feature_ghosts,
  kestrin_feature_enhanced_world,
  kestrin_feature_dark_rooms,
  kestrin_feature_status_bar,
  kestrin_feature_hotbar,
  kestrin_feature_calls,
  kestrin_feature_cheat_no_damage,
  kestrin_feature_cheat_ammo,
  kestrin_feature_cheat_rupees,
  kestrin_feature_item_hotkeys,
  kestrin_feature_swim_hold,
  kestrin_feature_continuous_line,
  kestrin_feature_instant_text,
  kestrin_feature_compact_text,
  kestrin_feature_wide_text_box,
  kestrin_feature_language_serving,
  kestrin_feature_mods,
  kestrin_feature_count
};

// Where a field is needed: bit 0 in a game of the Ages family, bit 1 in one of the Seasons family; 0 when the
// feature reads it only where the game has it.
inline constexpr uint8_t kestrin_needed_ages = 1, kestrin_needed_seasons = 2,
                         kestrin_needed = kestrin_needed_ages | kestrin_needed_seasons, kestrin_read_if_present = 0;

struct kestrin_feature_field {
  const char *name;  // a table-set field ("game_state", "warp_variables[0]") or a data-table entry ("data[27]")
  uint8_t needed;
};

// The feature's name as a sentence uses it ("the continuous transitions"); none past the last feature.
const char *kestrin_feature_name(uint32_t feature);
// The fields the feature reads, in the order their absence is reported; empty past the last feature.
std::span<const kestrin_feature_field> kestrin_feature_fields(uint32_t feature);
// 1 when the profile's tables hold the field, 0 when it is absent there (or there is no profile), -1 for a
// name that is not a field.
int kestrin_feature_field_present(const kestrin_compat *profile, const char *field);
// A guest-address field's value in a table set (absent ones too): 0, or -1 without tables, for a name that is
// not a field, or for a field of another kind (a range, a constant, names, a data-table entry).
int kestrin_feature_field_address(const kestrin_guest_table_set *tables, const char *field, uint32_t *address);
// Whether the field is needed in the profile's family.
bool kestrin_feature_field_needed(const kestrin_compat *profile, const kestrin_feature_field &field);
// The first field the feature needs that the profile lacks; none when the feature can run (or for no profile,
// whose features are all off by their flags).
const char *kestrin_feature_first_absent(const kestrin_compat *profile, uint32_t feature);
