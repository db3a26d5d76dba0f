/*
 * Holds, for each numbered feature, a table of the named guest fields it reads, and answers which
 * of them a game profile lacks. A feature number selects a row in one constant array, the row
 * gives a display name and a view of a field table, and each field name is then looked up as text
 * in the profile's guest tables or data tables. Whether a field is needed depends on the profile's
 * family, so the same table serves more than one game. All the tables are constants and the
 * functions keep no state, so calls can come in any order.
 */
#include "guest/profile_features.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "guest/profile.h"
#include "guest/profile_fields.h"

namespace {

using T = kestrin_guest_table_set;

// One-letter aliases keep the rows below short. The value lands in the row's needed mask, which
// kestrin_feature_field_needed reads with one bit per family. Need belongs to the row and not to
// the field: policy_input_37 is N for the continuous transitions but O for the ghosts, so its
// absence counts against the first feature only.
constexpr uint8_t N = kestrin_needed, A = kestrin_needed_ages, S = kestrin_needed_seasons, O = kestrin_read_if_present;

// ---- What each feature reads. The needed fields come first, in the order the feature's own first tests read
// them; then what it reads only where the game has it (a fan game or one release may lack it by design).

// clang-format off
constexpr kestrin_feature_field continuous_fields[] = {
    {"game_state", N}, {"play_submode", N}, {"text_state", N}, {"link_flags", N}, {"scroll_mode", N},
    {"transition_state", N}, {"transition_direction", N}, {"transition_substate", N}, {"policy_input_6", N},
    {"speed", N}, {"policy_input_7", N}, {"link_slot_page", N}, {"policy_input_10", N}, {"policy_input_11", N},
    {"link_mode", N}, {"swim_mode", N}, {"view_x", N}, {"view_y", N}, {"bound_x", N}, {"bound_y", N},
    {"active_group", N}, {"active_room", N}, {"large_room", N}, {"room_tiles", N}, {"room_tiles_b", N},
    {"scroll_variables[0]", N}, {"scroll_variables[1]", N}, {"scroll_variables[2]", N}, {"scroll_pointer", N},
    {"palette_thread_mode", N}, {"tileset_palette", N}, {"loaded_tileset_palette", N}, {"policy_input_35", N},
    {"policy_input_37", N},
    {"policy_input_8", O}, {"policy_input_13", O}, {"policy_input_15", O}, {"policy_input_16", O},
    {"policy_input_17", O}, {"policy_input_18", O}, {"policy_input_19", O}, {"policy_input_20", O},
    {"policy_input_21", O}, {"policy_input_22", O}, {"policy_input_23", O}, {"policy_input_24", O},
    {"policy_input_25", O}, {"policy_input_26", O}, {"policy_input_27", O}, {"policy_input_28", O},
    {"policy_input_29", O}, {"policy_input_30", O}, {"policy_input_31", O}, {"steering", O},
    {"swim_variables[0]", O}, {"swim_variables[1]", O}, {"swim_variables[2]", O}, {"swim_variables[3]", O},
    {"held_keys", O}, {"pressed_keys", O}, {"policy_input_36", O}, {"policy_input_38", O}, {"policy_input_41", O},
    {"respawn_point", O}, {"hram_flags", O}, {"scroll_request", O}, {"sprite_buffer", O}, {"tile_type_table", O},
    {"rom_addresses[0]", O}, {"rom_addresses[1]", O}, {"swim_speed_variable", O}, {"swim_speed_bit", O},
    {"flags_d", O}, {"data[27]", O},
};

// Mixes needs that hold for one family with needs that hold generally. A missing rom_addresses[3]
// or state_modifier counts only in a family whose bit S carries, and data[20] to data[23] only in
// one whose bit A carries; elsewhere the search for an absent field passes over them. The data[N]
// names are resolved by number through the data tables, while the other names, bracketed ones such
// as six_bytes[0] included, go through the named field lookup.
constexpr kestrin_feature_field prediction_fields[] = {
    {"room_flags", N}, {"flag_ranges[0]", N}, {"flag_ranges[1]", N}, {"policy_input_42", N},
    {"policy_input_43", N}, {"policy_input_44", N}, {"rom_addresses[2]", N}, {"rom_addresses[3]", S},
    {"state_modifier", S}, {"data[0]", N}, {"data[1]", N}, {"data[2]", N}, {"data[9]", N}, {"data[14]", N},
    {"data[15]", N}, {"data[16]", N}, {"data[17]", N}, {"data[18]", N}, {"data[19]", N}, {"data[20]", A},
    {"data[21]", A}, {"data[22]", A}, {"data[23]", A},
    {"policy_constant", O}, {"six_bytes[0]", O}, {"six_bytes[1]", O}, {"six_bytes[2]", O}, {"six_bytes[3]", O},
    {"six_bytes[4]", O}, {"six_bytes[5]", O}, {"policy_input_45", O}, {"policy_input_46", O},
    {"policy_input_47", O}, {"policy_input_48", O}, {"policy_input_49", O}, {"flags_c", O}, {"flags_d", O},
    {"data[24]", O}, {"data[25]", O}, {"data[26]", O},
};

// The camera's observation; the Enhanced world reads it and the game's register copy.
#define KESTRIN_OBSERVED                                                                                           \
  {"game_state", N}, {"active_group", N}, {"active_room", N}, {"scroll_mode", N}, {"transition_state", N},          \
      {"transition_direction", N}, {"view_x", N}, {"view_y", N}
// The shared macro rows are all N, so a field added to KESTRIN_OBSERVED becomes needed by both
// this feature and the Enhanced world. The macro has no trailing comma; the place that uses it
// supplies one.
constexpr kestrin_feature_field camera_fields[] = {
    KESTRIN_OBSERVED,
    {"play_state", O}, {"held_keys", O}, {"dungeon_index", O}, {"dungeon_floor", O}, {"dungeon_position", O},
    {"dungeon_layout", O}, {"screen_offset_x", O}, {"screen_offset_y", O},
};

// Only sprite_buffer can make this feature incomplete. The other rows record what is read where
// present, and a profile without them still gets a null result from kestrin_feature_first_absent.
constexpr kestrin_feature_field trackers_fields[] = {
    {"sprite_buffer", N},
    {"oam_fill", O}, {"object_draw_routine", O}, {"shadow_draw_routine", O}, {"shadow_queue", O},
    {"late_capture_routine", O}, {"placing_begin_routine", O}, {"placing_end_routine", O}, {"killed_enemies", O},
    {"player_y_offset", O}, {"draw_flags", O}, {"water_effect", O}, {"grass_frame", O}, {"effect_sprites", O},
    {"grass_sprites", O}, {"animation_index", O}, {"animation_flags", O}, {"animation_streams", O},
    {"animation_queue", O}, {"animation_head", O}, {"animation_tail", O}, {"animation_scripts", O},
    {"animation_images", O}, {"object_animations[0]", O}, {"object_animations[1]", O},
    {"object_animations[2]", O}, {"object_animations[3]", O}, {"object_animations[4]", O},
    {"object_animations[5]", O},
};

// What tells a change of the world from a change of one room: the ghosts' keys and the view's neighbour cache read it.
#define KESTRIN_COARSE                                                                                             \
  {"coarse_flags[0]", O}, {"coarse_flags[1]", O}, {"coarse_flags[2]", O}, {"coarse_flags[3]", O},                  \
      {"coarse_flags[4]", O}, {"coarse_special_room", O}, {"coarse_room_flag_mask", O}

// Several rows here are O although other features need the same fields, for example bound_x,
// active_group and large_room, which the continuous transitions mark N. Copying a row between
// tables therefore means choosing its need again. The KESTRIN_COARSE rows are all O, so extending
// that macro cannot make the ghosts or the Enhanced world incomplete.
constexpr kestrin_feature_field ghosts_fields[] = {
    {"game_state", N}, {"play_submode", N}, {"scroll_mode", N}, {"transition_state", N}, {"text_state", N},
    {"transition_direction", N}, {"prime_lock", N}, {"link_slot_page", N}, {"room_tiles", N},
    {"room_tiles_b", N},
    {"cutscene_trigger", O}, {"menu_state", O}, {"policy_input_37", O}, {"link_state_forced", O},
    {"season_reload", O}, {"season_routine", O}, {"objects_disable", O}, {"edge_gates[0]", O},
    {"edge_gates[1]", O}, {"edge_gates[2]", O}, {"warp_variables[0]", O}, {"warp_variables[1]", O},
    {"warp_variables[2]", O}, {"warp_variables[3]", O}, {"captured_variables[0]", O},
    {"captured_variables[1]", O}, {"captured_variables[2]", O}, {"captured_variables[3]", O}, {"area", O},
    {"next_area", O}, {"palette_buffer", O}, {"palette_set", O}, {"traced_routine", O}, {"untraced_routine", O},
    {"watch_routines[0]", O}, {"watch_routines[1]", O}, {"watch_routines[2]", O}, {"watch_routines[3]", O},
    {"watch_routines[4]", O}, {"key_variables[0]", O}, {"key_variables[1]", O}, {"key_variables[2]", O},
    {"key_variables[3]", O}, {"key_variables[4]", O}, {"key_variables[5]", O}, {"key_variables[6]", O},
    {"coarse_variables[0]", O}, {"coarse_variables[1]", O}, {"routing_variables[0]", O},
    {"routing_variables[1]", O}, {"season_areas", O}, {"self_routed_rooms", O}, {"killed_enemies", O},
    {"policy_input_47", O}, {"policy_input_48", O}, {"policy_input_49", O}, {"bound_x", O}, {"bound_y", O},
    {"large_room", O}, {"active_group", O}, {"active_room", O}, {"state_modifier", O},
    {"exempt_variables[0]", O}, {"exempt_variables[1]", O}, {"exempt_variables[2]", O}, {"exempt_variables[3]", O},
    {"exempt_variables[4]", O}, {"exempt_variables[5]", O}, {"exempt_area", O}, {"exempt_range", O},
    {"interaction_page", O}, {"entry_tiles[0]", O}, {"entry_tiles[1]", O}, KESTRIN_COARSE,
};

// Needs everything the camera's observation needs plus lcdc_copy, so a profile that lacks one of
// the shared observed fields is reported with the same field name for both features.
constexpr kestrin_feature_field world_fields[] = {
    KESTRIN_OBSERVED, {"lcdc_copy", N},
    {"view_menu", O}, {"screen_mode", O}, {"fade_variable", O}, {"window_record", O}, {"shake_counters[0]", O},
    {"shake_counters[1]", O}, {"effect_flags", O}, {"wave_table", O}, {"wave_phase", O}, {"isolation", O},
    {"sea_level", O}, {"room_collisions", O}, {"palette_buffer", O}, {"palette_set", O}, {"palette_effect", O},
    {"effect_start", O}, {"paired_group", O}, {"paired_room", O}, {"zero_gated", O},
    {"tile_animation_routine", O}, {"fade_states[0]", O}, {"fade_states[1]", O}, {"screen_states[0]", O},
    {"screen_states[1]", O}, {"curtain_columns[0]", O}, {"curtain_columns[1]", O}, {"dungeon_index", O},
    {"dungeon_floor", O}, {"dungeon_layout", O}, {"screen_offset_x", O}, {"screen_offset_y", O},
    {"full_menus[0]", O}, {"full_menus[1]", O}, {"full_menus[2]", O}, {"full_menus[3]", O}, {"overlay_menus[0]", O},
    {"overlay_menus[1]", O}, {"overlay_menus[2]", O}, {"overlay_menus[3]", O}, {"overlay_menus[4]", O},
    {"overlay_menus[5]", O}, {"overlay_menus[6]", O}, {"overlay_menus[7]", O}, {"overlay_menus[8]", O},
    {"overlay_menus[9]", O}, {"overlay_menus[10]", O}, {"overlay_menus[11]", O}, {"overlay_menus[12]", O},
    {"overlay_menus[13]", O}, {"room_flag_ignored", O}, KESTRIN_COARSE,
};
#undef KESTRIN_OBSERVED
#undef KESTRIN_COARSE

// Both rows are needed, and room_flags comes first, so a profile lacking both is reported as
// lacking room_flags.
constexpr kestrin_feature_field dark_rooms_fields[] = {{"room_flags", N}, {"visited_mask", N}};

constexpr kestrin_feature_field status_bar_fields[] = {
    {"bar_tiles", N}, {"bar_attributes", N}, {"lcdc_copy", N},
    {"play_state", O}, {"text_state", O}, {"fade_variable", O}, {"hearts_width", O},
};

constexpr kestrin_feature_field hotbar_fields[] = {
    {"inventory_change_routine", N}, {"game_state", N}, {"play_state", N},
    {"item_short_names", O}, {"item_busy_bits", O}, {"item_icon_table", O}, {"item_graphics_table", O},
    {"item_level_page", O}, {"item_tiles", O}, {"item_icon_alternative", O}, {"item_extra_seeds", O},
    {"item_extra_second", O}, {"treasure_table", O}, {"treasure_limit", O},
};

// The eight routines marked N are also the first eight rows of mods_fields, in the same order. The
// treasure and rupee tables are O here but N there, so a profile without treasure_table can be
// complete for these calls and still incomplete for the mods. Keep the two lists in step when a
// routine is added or removed.
constexpr kestrin_feature_field calls_fields[] = {
    {"call_site_routine", N}, {"call_hook_routine", N}, {"give_treasure_routine", N}, {"lose_treasure_routine", N}, {"pay_routine", N}, {"play_sound_routine", N}, {"set_flag_routine", N}, {"unset_flag_routine", N}, {"treasure_table", O}, {"treasure_count", O}, {"treasure_parameter_table", O}, {"treasure_parameter_count", O}, {"treasure_parameter_lists_end", O}, {"rupee_value_table", O}, {"rupee_value_count", O}, {"mode9_limit", O},
};

constexpr kestrin_feature_field cheat_no_damage_fields[] = {
    {"damage_routine", N}, {"damage", N},
};

constexpr kestrin_feature_field cheat_ammo_fields[] = {
    {"ammo_routine", N}, {"ammo_exception_routine", O},
};

// The routines alone do not complete this feature: the value table and its count are needed as
// well, whereas the game-routine calls take both as O.
constexpr kestrin_feature_field cheat_rupees_fields[] = {
    {"rupees", N}, {"pay_routine", N}, {"subtract_routine", N}, {"rupee_value_table", N}, {"rupee_value_count", N},
};

// Nine needed rows lead the list, from call_site_routine to inventory_refresh, and everything
// after them is O. An indexed name such as item_objects[3] is one field with its own row, so a
// profile may have some members of a group and lack others.
constexpr kestrin_feature_field item_hotkeys_fields[] = {
    {"call_site_routine", N}, {"call_hook_routine", N}, {"inventory_change_routine", N}, {"item_use_routines[0]", N}, {"item_use_routines[1]", N}, {"item_b", N}, {"item_a", N}, {"item_storage", N}, {"inventory_refresh", N}, {"item_variants[0]", O}, {"item_variants[1]", O}, {"item_variants[2]", O}, {"obtained_treasures", O}, {"game_state", O}, {"play_state", O}, {"menu_state", O}, {"text_state", O}, {"death_state", O}, {"global_flags", O}, {"intro_flag", O}, {"simulated_input", O}, {"boxing", O}, {"scroll_state", O}, {"menu_disabled", O}, {"collisions_disabled", O}, {"instrument", O}, {"status_bar_hidden", O}, {"item_objects[0]", O}, {"item_objects[1]", O}, {"item_objects[2]", O}, {"item_objects[3]", O}, {"item_objects[4]", O}, {"item_object_kind_offset", O}, {"item_object_buttons_offset", O}, {"item_object_state_offset", O}, {"item_limit", O}, {"biggoron_item", O}, {"variant_items[0]", O}, {"variant_items[1]", O}, {"variant_items[2]", O}, {"throwable_items[0]", O}, {"throwable_items[1]", O}, {"play_value", O}, {"play_value_seasons", O}, {"scroll_play_value", O}, {"item_button_gates[0]", O}, {"item_button_gates[1]", O}, {"item_button_gates[2]", O}, {"item_button_gates[3]", O}, {"item_button_gates[4]", O}, {"item_button_gates[5]", O}, {"item_button_gates[6]", O}, {"item_button_gates[7]", O}, {"item_button_gates[8]", O}, {"item_button_gates[10]", O}, {"item_button_gates[11]", O}, {"item_button_gates[13]", O}, {"button_bit", O}, {"button_bit_2", O}, {"inventory_menu", O}, {"object_kind", O}, {"object_kind_ages", O}, {"minigame_kind_ages", O}, {"minigame_kind_seasons", O}, {"first_seed_treasure", O}, {"second_variant_treasure", O}, {"inventory_pages[0]", O}, {"inventory_pages[1]", O}, {"inventory_pages[2]", O}, {"inventory_cursor", O},
};

// The mermaid routine is O while the flippers routine is N, so a profile with only the flippers
// stroke still counts as complete.
constexpr kestrin_feature_field swim_hold_fields[] = {
    {"flippers_stroke_routine", N}, {"pressed_keys", N}, {"mermaid_stroke_routine", O}, {"held_keys", O}, {"steering", O}, {"swim_variables[0]", O}, {"swim_variables[1]", O}, {"swim_variables[2]", O}, {"swim_variables[3]", O},
};

constexpr kestrin_feature_field continuous_line_fields[] = {
    {"edge_routine", N},
};

constexpr kestrin_feature_field instant_text_fields[] = {
    {"text_wait_routine", N}, {"text_loop_routine", N}, {"text_positions", N}, {"text_reveal_position", N}, {"text_joypad", N}, {"text_loop_variable", N},
};

// Sixteen of the rows are needed, so this feature asks much more of a profile than instant text,
// with which it shares text_positions and text_reveal_position.
constexpr kestrin_feature_field compact_text_fields[] = {
    {"text_line_routine", N}, {"text_character_routine", N}, {"text_cursor_routine", N}, {"text_reveal_routine", N}, {"font", N}, {"text_tile_list", N}, {"text_tiles", N}, {"text_positions", N}, {"text_reveal_position", N}, {"text_first_tile", N}, {"text_map_base", N}, {"text_routine_state", N}, {"text_map_tiles", N}, {"text_map_attributes", N}, {"text_box_flag", N}, {"text_state", N}, {"text_characters", O}, {"text_kept", O},
};

constexpr kestrin_feature_field wide_text_box_fields[] = {
    {"text_copy_routine", N}, {"text_request_routine", N}, {"text_delay_counter", N}, {"text_line_routine", N}, {"text_address", O},
};

constexpr kestrin_feature_field language_serving_fields[] = {
    {"text_lookup_routine", N}, {"text_bank", N}, {"text_group", O}, {"text_index", O},
};

// Every field that the game-routine calls need is needed here too, so a profile complete for the
// mods is complete for those calls.
constexpr kestrin_feature_field mods_fields[] = {
    {"call_site_routine", N}, {"call_hook_routine", N}, {"give_treasure_routine", N}, {"lose_treasure_routine", N}, {"pay_routine", N}, {"play_sound_routine", N}, {"set_flag_routine", N}, {"unset_flag_routine", N}, {"treasure_table", N}, {"treasure_count", N}, {"rupee_value_table", N}, {"rupee_value_count", N}, {"active_group", N}, {"active_room", N}, {"text_state", N}, {"game_state", N}, {"play_state", N}, {"menu_state", N}, {"rupees", N}, {"obtained_treasures", N}, {"obtained_treasures_size", N}, {"global_flags", N}, {"global_flags_size", N}, {"rupees_treasure", N}, {"heart_refill_treasure", N}, {"ring_treasure", N}, {"ring_box_treasure", N}, {"gasha_seed_treasure", N}, {"seed_satchel_treasure", N}, {"ember_seeds_treasure", N}, {"treasure_names", N}, {"sound_names", N}, {"flag_names", N}, {"ring_names", N}, {"file_routine", N}, {"seed_byte", O}, {"active_file", O}, {"font", O},
};

// clang-format on

struct feature {
  // Points at a string literal, so callers may keep the pointer for as long as the program runs.
  const char *name;
  // A non-owning view of one of the constant tables above. Its length comes from the array itself,
  // so adding a row to a table needs no count changed here.
  std::span<const kestrin_feature_field> fields;
};

// Indexed directly by feature number, so the rows must stand in the same order as the numbers
// callers use: 0 gives the continuous transitions and 5 the Enhanced world. Swapping two rows
// would still compile but pair a number with the wrong name and fields. Too many rows fail to
// compile, but too few do not: the rows left over would have a null name and an empty field list.
constexpr std::array<feature, kestrin_feature_count> features = {{
    {"the continuous transitions", continuous_fields},
    {"the next-room prediction", prediction_fields},
    {"the camera's observation", camera_fields},
    {"the object and sprite trackers", trackers_fields},
    {"the ghosts", ghosts_fields},
    {"the Enhanced world", world_fields},
    {"the dark rooms", dark_rooms_fields},
    {"the status bar in the view", status_bar_fields},
    {"the hotbar in the view", hotbar_fields},
    {"the game-routine calls", calls_fields},
    {"the cheat \"no-damage\"", cheat_no_damage_fields},
    {"the cheat \"ammo\"", cheat_ammo_fields},
    {"the cheat \"rupees\"", cheat_rupees_fields},
    {"the item hotkeys", item_hotkeys_fields},
    {"swim hold", swim_hold_fields},
    {"the continuous line", continuous_line_fields},
    {"instant text", instant_text_fields},
    {"compact text", compact_text_fields},
    {"the wide text box", wide_text_box_fields},
    {"language serving", language_serving_fields},
    {"the mods", mods_fields},
}};

// A data-table entry's index from "data[N]", else -1.
int data_index(const char *field) {
  // A name shorter than the prefix fails here, since the comparison stops at the terminating null.
  // Past this test, field + 5 is known to lie within the string or at its end.
  if (std::strncmp(field, "data[", 5) != 0) return -1;
  char *end = nullptr;
  // strtol reports where it stopped through end, which lets the next line tell a real number from
  // none. A number too large for long comes back as the largest long.
  const long index = std::strtol(field + 5, &end, 10);
  // The whole rest of the name must be a number and one closing bracket. "data[27]" leaves end at
  // "]" and gives 27 if the table has that many entries; "data[]" has no digits, so end stays at
  // field + 5 and gives -1; "data[2]x" fails the comparison. The range test makes the result
  // usable as an array index without another check.
  if (end == field + 5 || std::strcmp(end, "]") != 0 || index < 0 || index >= kestrin_data_table_count) return -1;
  return static_cast<int>(index);
}

}  // namespace

// A number past the last feature gives null, so a caller can walk upward from 0 until the name
// runs out.
const char *kestrin_feature_name(uint32_t feature) {
  return feature < kestrin_feature_count ? features[feature].name : nullptr;
}

// An unknown number gives an empty span, which lets callers loop over the result without testing
// the number first. The rows live in static storage, so the span stays valid.
std::span<const kestrin_feature_field> kestrin_feature_fields(uint32_t feature) {
  return feature < kestrin_feature_count ? features[feature].fields : std::span<const kestrin_feature_field>{};
}

// Has three results: 1 for present, 0 for a known field the profile does not have, and -1 for a
// null or unknown name. Compare with 1 to test for presence, since -1 is also true in a condition.
int kestrin_feature_field_present(const kestrin_compat *profile, const char *field) {
  if (!field) return -1;
  const kestrin_guest_table_set *tables = kestrin_compat_guest_tables(profile);
  const kestrin_data_tables *data = kestrin_compat_data_tables(profile);
  // Data entries are tried first because they are found by index and not by the named lookup. A
  // name such as "data[x]" gives -1 here and goes on to that lookup like any other name.
  if (const int index = data_index(field); index >= 0) {
    // An address of 0 marks an entry the profile leaves unset, and a profile without data tables
    // counts as having none of them.
    return data && data->entries[index].address != 0 ? 1 : 0;
  }
  const kestrin_table_field *named = kestrin_table_field_find(field);
  // The name is judged before the tables, so an unknown name gives -1 even for a profile that has
  // no guest tables, and a caller can tell a misspelling from an absence.
  if (!named) return -1;
  if (!tables) return 0;
  return kestrin_table_field_present(*tables, *named) ? 1 : 0;
}

// Returns 0 on success and -1 on failure, the reverse sense of kestrin_feature_field_present. On
// failure *address is left untouched; on success it is written without a null test, so the caller
// must pass a valid pointer. It does not ask whether the field is present, so that has to be
// checked separately.
int kestrin_feature_field_address(const kestrin_guest_table_set *tables, const char *field, uint32_t *address) {
  const kestrin_table_field *named = kestrin_table_field_find(field);
  if (!tables || !named || !kestrin_table_field_is_address(*named)) return -1;
  *address = kestrin_table_field_value(*tables, *named);
  return 0;
}

// Turns the row's mask into an answer for this profile's family. With a mask of binary 10, family
// 2 shifts by one and finds the bit set, while family 1 shifts by zero and finds it clear.
bool kestrin_feature_field_needed(const kestrin_compat *profile, const kestrin_feature_field &field) {
  const uint32_t family = kestrin_compat_family(profile);
  // The range test has to come first: for family 0 the unsigned family - 1 would wrap to a huge
  // shift count, which is undefined. A family outside 1 and 2 needs no field at all.
  return family >= 1 && family <= 2 && (field.needed >> (family - 1) & 1) != 0;
}

// Walks the feature's table in order and returns the first needed field that is not present, so
// the order of the rows decides which of several missing fields is reported. Null means that
// nothing was found absent, which also covers a null profile, an unknown feature number and a
// family outside 1 and 2; callers who must tell these apart have to check them beforehand.
const char *kestrin_feature_first_absent(const kestrin_compat *profile, uint32_t feature) {
  if (!profile) return nullptr;
  for (const kestrin_feature_field &field : kestrin_feature_fields(feature)) {
    // Comparing with 1 makes a needed row whose name cannot be resolved (-1) count as absent, so a
    // misspelt name in a table shows up as a missing field and is not passed over.
    if (kestrin_feature_field_needed(profile, field) && kestrin_feature_field_present(profile, field.name) != 1) {
      // The name comes from the constant table, so the caller neither frees it nor needs to copy
      // it.
      return field.name;
    }
  }
  return nullptr;
}
