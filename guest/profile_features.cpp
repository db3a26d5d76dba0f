#include "guest/profile_features.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "guest/profile.h"

namespace {

using T = kestrin_guest_table_set;

constexpr uint8_t N = kestrin_needed, A = kestrin_needed_ages, S = kestrin_needed_seasons, O = kestrin_read_if_present;

// ---- The fields by name, each with its absent test.

// A field is a guest address (its value answers both questions) or another kind with its own absent mark.
struct named_field {
  const char *name;
  uint32_t (*address)(const T &);  // none for a field that is not one guest address
  bool (*present)(const T &);
};

// clang-format off
#define KESTRIN_FIELD(f) {#f, [](const T &t) { return t.f; }, nullptr}
#define KESTRIN_FIELD_AT(f, i) {#f "[" #i "]", [](const T &t) { return t.f[i]; }, nullptr}
#define KESTRIN_SPAN(f) {#f, nullptr, [](const T &t) { return kestrin_guest_present(t.f.start); }}
#define KESTRIN_SPAN_AT(f, i) {#f "[" #i "]", nullptr, [](const T &t) { return kestrin_guest_present(t.f[i].start); }}

constexpr named_field named_fields[] = {
    KESTRIN_FIELD(transition_routine), KESTRIN_FIELD(room_load_routine), KESTRIN_FIELD(active_group),
    KESTRIN_FIELD(active_room), KESTRIN_FIELD(transition_state), KESTRIN_FIELD(scroll_mode),
    KESTRIN_FIELD(transition_direction), KESTRIN_FIELD(room_flags), KESTRIN_SPAN_AT(flag_ranges, 0),
    KESTRIN_SPAN_AT(flag_ranges, 1), KESTRIN_FIELD(inventory_change_routine), KESTRIN_FIELD(game_state),
    KESTRIN_FIELD(play_state), KESTRIN_FIELD(menu_state), KESTRIN_FIELD(text_state),
    KESTRIN_FIELD(lcdc_copy), KESTRIN_FIELD(bar_tiles), KESTRIN_FIELD(bar_attributes),
    KESTRIN_FIELD(large_room), KESTRIN_FIELD(play_submode), KESTRIN_FIELD(link_flags),
    KESTRIN_FIELD(transition_substate), KESTRIN_FIELD(policy_input_6), KESTRIN_FIELD(speed),
    KESTRIN_FIELD(policy_input_7), KESTRIN_FIELD(policy_input_8), KESTRIN_FIELD(link_slot_page),
    KESTRIN_FIELD(policy_input_10), KESTRIN_FIELD(policy_input_11), KESTRIN_FIELD(link_mode),
    KESTRIN_FIELD(policy_input_13), KESTRIN_FIELD(swim_mode), KESTRIN_FIELD(policy_input_15),
    KESTRIN_FIELD(policy_input_16), KESTRIN_FIELD(policy_input_17), KESTRIN_FIELD(policy_input_18),
    KESTRIN_FIELD(policy_input_19), KESTRIN_FIELD(policy_input_20), KESTRIN_FIELD(policy_input_21),
    KESTRIN_FIELD(policy_input_22), KESTRIN_FIELD(policy_input_23), KESTRIN_FIELD(policy_input_24),
    KESTRIN_FIELD(policy_input_25), KESTRIN_FIELD(policy_input_26), KESTRIN_FIELD(policy_input_27),
    KESTRIN_FIELD(view_x), KESTRIN_FIELD(view_y), KESTRIN_FIELD(policy_input_28),
    KESTRIN_FIELD(policy_input_29), KESTRIN_FIELD(room_tiles), KESTRIN_FIELD(room_tiles_b),
    KESTRIN_FIELD(policy_input_30), KESTRIN_FIELD(policy_input_31), KESTRIN_FIELD(steering),
    KESTRIN_FIELD_AT(swim_variables, 0), KESTRIN_FIELD_AT(swim_variables, 1),
    KESTRIN_FIELD_AT(swim_variables, 2), KESTRIN_FIELD_AT(swim_variables, 3), KESTRIN_FIELD(held_keys),
    KESTRIN_FIELD(pressed_keys), KESTRIN_FIELD(policy_input_35), KESTRIN_FIELD(policy_input_36),
    KESTRIN_FIELD(policy_input_37), KESTRIN_FIELD(policy_input_38), KESTRIN_FIELD(bound_x),
    KESTRIN_FIELD(bound_y), KESTRIN_FIELD(policy_input_41), KESTRIN_FIELD(policy_input_42),
    KESTRIN_FIELD(policy_input_43), KESTRIN_FIELD(policy_input_44), KESTRIN_FIELD(policy_input_45),
    KESTRIN_FIELD(policy_input_46), KESTRIN_FIELD(policy_input_47), KESTRIN_FIELD(policy_input_48),
    KESTRIN_FIELD(policy_input_49), KESTRIN_FIELD_AT(six_bytes, 0), KESTRIN_FIELD_AT(six_bytes, 1),
    KESTRIN_FIELD_AT(six_bytes, 2), KESTRIN_FIELD_AT(six_bytes, 3), KESTRIN_FIELD_AT(six_bytes, 4),
    KESTRIN_FIELD_AT(six_bytes, 5), KESTRIN_FIELD_AT(scroll_variables, 0), KESTRIN_FIELD_AT(scroll_variables, 1),
    KESTRIN_FIELD_AT(scroll_variables, 2), KESTRIN_FIELD(scroll_pointer), KESTRIN_FIELD(scroll_request),
    KESTRIN_FIELD(sprite_buffer), KESTRIN_FIELD(respawn_point), KESTRIN_FIELD(hram_flags),
    KESTRIN_FIELD(palette_thread_mode), KESTRIN_FIELD(tileset_palette), KESTRIN_FIELD(loaded_tileset_palette),
    KESTRIN_FIELD(state_modifier), KESTRIN_FIELD(swim_speed_variable), KESTRIN_SPAN(flags_c),
    KESTRIN_SPAN(flags_d), KESTRIN_FIELD(tile_type_table), KESTRIN_FIELD_AT(rom_addresses, 0),
    KESTRIN_FIELD_AT(rom_addresses, 1), KESTRIN_FIELD_AT(rom_addresses, 2), KESTRIN_FIELD_AT(rom_addresses, 3),
    {"policy_constant", nullptr, [](const T &t) { return t.policy_constant != 0xFFFFFFFFu; }},
    KESTRIN_FIELD(dungeon_index), KESTRIN_FIELD(dungeon_floor), KESTRIN_FIELD(dungeon_position),
    KESTRIN_FIELD(dungeon_layout), KESTRIN_FIELD(screen_offset_x), KESTRIN_FIELD(screen_offset_y),
    KESTRIN_FIELD(late_capture_routine), KESTRIN_FIELD(placing_begin_routine), KESTRIN_FIELD(placing_end_routine),
    KESTRIN_FIELD(object_draw_routine), KESTRIN_FIELD(shadow_draw_routine), KESTRIN_FIELD(oam_fill),
    KESTRIN_FIELD(shadow_queue), KESTRIN_FIELD(player_y_offset), KESTRIN_FIELD(draw_flags),
    KESTRIN_FIELD(killed_enemies), KESTRIN_FIELD(water_effect), KESTRIN_FIELD(grass_frame),
    KESTRIN_FIELD(animation_index), KESTRIN_FIELD(animation_flags), KESTRIN_FIELD(animation_streams),
    KESTRIN_FIELD(animation_queue), KESTRIN_FIELD(animation_head), KESTRIN_FIELD(animation_tail),
    KESTRIN_FIELD(effect_sprites), KESTRIN_FIELD(grass_sprites), KESTRIN_FIELD(animation_scripts),
    KESTRIN_FIELD(animation_images), KESTRIN_FIELD_AT(object_animations, 0), KESTRIN_FIELD_AT(object_animations, 1),
    KESTRIN_FIELD_AT(object_animations, 2), KESTRIN_FIELD_AT(object_animations, 3),
    KESTRIN_FIELD_AT(object_animations, 4), KESTRIN_FIELD_AT(object_animations, 5), KESTRIN_FIELD(traced_routine),
    KESTRIN_FIELD(untraced_routine), KESTRIN_FIELD_AT(watch_routines, 0), KESTRIN_FIELD_AT(watch_routines, 1),
    KESTRIN_FIELD_AT(watch_routines, 2), KESTRIN_FIELD_AT(watch_routines, 3), KESTRIN_FIELD_AT(watch_routines, 4),
    KESTRIN_FIELD_AT(key_variables, 0), KESTRIN_FIELD_AT(key_variables, 1), KESTRIN_FIELD_AT(key_variables, 2),
    KESTRIN_FIELD_AT(key_variables, 3), KESTRIN_FIELD_AT(key_variables, 4), KESTRIN_FIELD_AT(key_variables, 5),
    KESTRIN_FIELD_AT(key_variables, 6), KESTRIN_FIELD_AT(coarse_variables, 0), KESTRIN_FIELD_AT(coarse_variables, 1),
    KESTRIN_FIELD_AT(routing_variables, 0), KESTRIN_FIELD_AT(routing_variables, 1), KESTRIN_FIELD(cutscene_trigger),
    KESTRIN_FIELD(link_state_forced), KESTRIN_FIELD(season_reload), KESTRIN_FIELD(season_areas),
    KESTRIN_FIELD(self_routed_rooms), KESTRIN_FIELD(season_routine), KESTRIN_FIELD(objects_disable),
    KESTRIN_FIELD(prime_lock), KESTRIN_FIELD_AT(edge_gates, 0), KESTRIN_FIELD_AT(edge_gates, 1),
    KESTRIN_FIELD_AT(edge_gates, 2), KESTRIN_FIELD_AT(warp_variables, 0), KESTRIN_FIELD_AT(warp_variables, 1),
    KESTRIN_FIELD_AT(warp_variables, 2), KESTRIN_FIELD_AT(warp_variables, 3),
    KESTRIN_FIELD_AT(captured_variables, 0), KESTRIN_FIELD_AT(captured_variables, 1),
    KESTRIN_FIELD_AT(captured_variables, 2), KESTRIN_FIELD_AT(captured_variables, 3), KESTRIN_FIELD(area),
    KESTRIN_FIELD(next_area), KESTRIN_FIELD(palette_buffer), KESTRIN_FIELD(palette_set),
    KESTRIN_FIELD(palette_effect), KESTRIN_FIELD(effect_start), KESTRIN_FIELD(tile_animation_routine),
    KESTRIN_FIELD(view_menu), KESTRIN_FIELD(screen_mode), KESTRIN_FIELD(fade_variable),
    KESTRIN_FIELD(window_record), KESTRIN_FIELD_AT(shake_counters, 0), KESTRIN_FIELD_AT(shake_counters, 1),
    KESTRIN_FIELD(effect_flags), KESTRIN_FIELD(wave_table), KESTRIN_FIELD(wave_phase), KESTRIN_FIELD(isolation),
    KESTRIN_FIELD(sea_level), KESTRIN_FIELD(room_collisions), KESTRIN_FIELD(paired_group),
    KESTRIN_FIELD(paired_room), KESTRIN_FIELD(zero_gated), KESTRIN_FIELD_AT(screen_states, 0),
    KESTRIN_FIELD_AT(screen_states, 1), KESTRIN_FIELD_AT(curtain_columns, 0), KESTRIN_FIELD_AT(curtain_columns, 1),
    KESTRIN_FIELD(hearts_width), {"item_short_names", nullptr, [](const T &t) { return t.item_short_names != nullptr; }},
    KESTRIN_FIELD(item_busy_bits), {"visited_mask", nullptr, [](const T &t) { return t.visited_mask != 0; }},
    KESTRIN_FIELD_AT(fade_states, 0), KESTRIN_FIELD_AT(fade_states, 1),
    // The game-routine calls, the inventory, its item buttons and the hotbar's icons, the cheats, swim hold, the
    // continuous line and the text aids.
    KESTRIN_FIELD(call_site_routine),
    KESTRIN_FIELD(call_hook_routine),
    KESTRIN_FIELD(give_treasure_routine),
    KESTRIN_FIELD(lose_treasure_routine),
    KESTRIN_FIELD(pay_routine),
    KESTRIN_FIELD(play_sound_routine),
    KESTRIN_FIELD(set_flag_routine),
    KESTRIN_FIELD(unset_flag_routine),
    KESTRIN_FIELD(treasure_table),
    {"treasure_count", nullptr, [](const T &t) { return t.treasure_count != 0; }},
    KESTRIN_FIELD(treasure_parameter_table),
    {"treasure_parameter_count", nullptr, [](const T &t) { return t.treasure_parameter_count != 0; }},
    KESTRIN_FIELD(treasure_parameter_lists_end),
    KESTRIN_FIELD(rupee_value_table),
    {"rupee_value_count", nullptr, [](const T &t) { return t.rupee_value_count != 0; }},
    {"mode9_limit", nullptr, [](const T &t) { return t.mode9_limit != 0; }},
    KESTRIN_FIELD(damage_routine),
    KESTRIN_FIELD(damage),
    KESTRIN_FIELD(ammo_routine),
    KESTRIN_FIELD(ammo_exception_routine),
    KESTRIN_FIELD(rupees),
    KESTRIN_FIELD(subtract_routine),
    KESTRIN_FIELD_AT(item_use_routines, 0),
    KESTRIN_FIELD_AT(item_use_routines, 1),
    KESTRIN_FIELD(item_b),
    KESTRIN_FIELD(item_a),
    KESTRIN_FIELD(item_storage),
    KESTRIN_FIELD_AT(item_variants, 0),
    KESTRIN_FIELD_AT(item_variants, 1),
    KESTRIN_FIELD_AT(item_variants, 2),
    KESTRIN_FIELD(obtained_treasures),
    KESTRIN_FIELD(death_state),
    KESTRIN_FIELD(global_flags),
    {"intro_flag", nullptr, [](const T &t) { return t.intro_flag != 0xFFFF; }},
    KESTRIN_FIELD(simulated_input),
    KESTRIN_FIELD(boxing),
    KESTRIN_FIELD(scroll_state),
    KESTRIN_FIELD(menu_disabled),
    KESTRIN_FIELD(collisions_disabled),
    KESTRIN_FIELD(instrument),
    KESTRIN_FIELD(status_bar_hidden),
    KESTRIN_FIELD(inventory_refresh),
    KESTRIN_FIELD_AT(item_objects, 0),
    KESTRIN_FIELD_AT(item_objects, 1),
    KESTRIN_FIELD_AT(item_objects, 2),
    KESTRIN_FIELD_AT(item_objects, 3),
    KESTRIN_FIELD_AT(item_objects, 4),
    {"item_object_kind_offset", nullptr, [](const T &t) { return t.item_object_kind_offset != 0; }},
    {"item_object_buttons_offset", nullptr, [](const T &t) { return t.item_object_buttons_offset != 0; }},
    {"item_object_state_offset", nullptr, [](const T &t) { return t.item_object_state_offset != 0; }},
    {"item_limit", nullptr, [](const T &t) { return t.item_limit != 0; }},
    {"biggoron_item", nullptr, [](const T &t) { return t.biggoron_item != 0; }},
    {"variant_items[0]", nullptr, [](const T &t) { return t.variant_items[0] != 0; }},
    {"variant_items[1]", nullptr, [](const T &t) { return t.variant_items[1] != 0; }},
    {"variant_items[2]", nullptr, [](const T &t) { return t.variant_items[2] != 0; }},
    {"throwable_items[0]", nullptr, [](const T &t) { return t.throwable_items[0] != 0; }},
    {"throwable_items[1]", nullptr, [](const T &t) { return t.throwable_items[1] != 0; }},
    {"play_value", nullptr, [](const T &t) { return t.play_value != 0; }},
    {"play_value_seasons", nullptr, [](const T &t) { return t.play_value_seasons != 0; }},
    {"scroll_play_value", nullptr, [](const T &t) { return t.scroll_play_value != 0; }},
    KESTRIN_FIELD_AT(item_button_gates, 0),
    KESTRIN_FIELD_AT(item_button_gates, 1),
    KESTRIN_FIELD_AT(item_button_gates, 2),
    KESTRIN_FIELD_AT(item_button_gates, 3),
    KESTRIN_FIELD_AT(item_button_gates, 4),
    KESTRIN_FIELD_AT(item_button_gates, 5),
    KESTRIN_FIELD_AT(item_button_gates, 6),
    KESTRIN_FIELD_AT(item_button_gates, 7),
    KESTRIN_FIELD_AT(item_button_gates, 8),
    KESTRIN_FIELD_AT(item_button_gates, 10),
    KESTRIN_FIELD_AT(item_button_gates, 11),
    KESTRIN_FIELD_AT(item_button_gates, 13),
    {"button_bit", nullptr, [](const T &t) { return t.button_bit != 0xFF; }},
    {"button_bit_2", nullptr, [](const T &t) { return t.button_bit_2 != 0xFF; }},
    {"inventory_menu", nullptr, [](const T &t) { return t.inventory_menu != 0; }},
    {"object_kind", nullptr, [](const T &t) { return t.object_kind != 0; }},
    {"object_kind_ages", nullptr, [](const T &t) { return t.object_kind_ages != 0; }},
    {"minigame_kind_ages", nullptr, [](const T &t) { return t.minigame_kind_ages != 0; }},
    {"minigame_kind_seasons", nullptr, [](const T &t) { return t.minigame_kind_seasons != 0; }},
    {"first_seed_treasure", nullptr, [](const T &t) { return t.first_seed_treasure != 0; }},
    {"second_variant_treasure", nullptr, [](const T &t) { return t.second_variant_treasure != 0; }},
    KESTRIN_FIELD_AT(inventory_pages, 0),
    KESTRIN_FIELD_AT(inventory_pages, 1),
    KESTRIN_FIELD_AT(inventory_pages, 2),
    KESTRIN_FIELD(inventory_cursor),
    KESTRIN_FIELD(item_icon_table),
    KESTRIN_FIELD(item_graphics_table),
    KESTRIN_FIELD(item_level_page),
    KESTRIN_FIELD(item_tiles),
    KESTRIN_FIELD(item_icon_alternative),
    KESTRIN_FIELD(item_extra_seeds),
    KESTRIN_FIELD(item_extra_second),
    {"treasure_limit", nullptr, [](const T &t) { return t.treasure_limit != 0; }},
    KESTRIN_FIELD(flippers_stroke_routine),
    KESTRIN_FIELD(mermaid_stroke_routine),
    KESTRIN_FIELD(edge_routine),
    KESTRIN_FIELD(text_wait_routine),
    KESTRIN_FIELD(text_loop_routine),
    KESTRIN_FIELD(text_positions),
    KESTRIN_FIELD(text_reveal_position),
    KESTRIN_FIELD(text_joypad),
    KESTRIN_FIELD(text_loop_variable),
    KESTRIN_FIELD(text_line_routine),
    KESTRIN_FIELD(text_character_routine),
    KESTRIN_FIELD(text_cursor_routine),
    KESTRIN_FIELD(text_reveal_routine),
    KESTRIN_FIELD(font),
    KESTRIN_FIELD(text_tile_list),
    KESTRIN_FIELD(text_tiles),
    KESTRIN_FIELD(text_first_tile),
    KESTRIN_FIELD(text_map_base),
    KESTRIN_FIELD(text_routine_state),
    KESTRIN_FIELD(text_map_tiles),
    KESTRIN_FIELD(text_map_attributes),
    KESTRIN_FIELD(text_box_flag),
    KESTRIN_FIELD(text_characters),
    KESTRIN_FIELD(text_kept),
    KESTRIN_FIELD(text_copy_routine),
    KESTRIN_FIELD(text_request_routine),
    KESTRIN_FIELD(text_delay_counter),
    KESTRIN_FIELD(text_address),
    KESTRIN_FIELD(text_lookup_routine),
    KESTRIN_FIELD(text_bank),
    KESTRIN_FIELD(text_group),
    KESTRIN_FIELD(text_index),
    // The mods.
    KESTRIN_FIELD(file_routine),
    KESTRIN_FIELD(seed_byte),
    KESTRIN_FIELD(active_file),
    {"obtained_treasures_size", nullptr, [](const T &t) { return t.obtained_treasures_size != 0; }},
    {"global_flags_size", nullptr, [](const T &t) { return t.global_flags_size != 0; }},
    {"rupees_treasure", nullptr, [](const T &t) { return t.rupees_treasure != 0; }},
    {"heart_refill_treasure", nullptr, [](const T &t) { return t.heart_refill_treasure != 0; }},
    {"ring_treasure", nullptr, [](const T &t) { return t.ring_treasure != 0; }},
    {"ring_box_treasure", nullptr, [](const T &t) { return t.ring_box_treasure != 0; }},
    {"gasha_seed_treasure", nullptr, [](const T &t) { return t.gasha_seed_treasure != 0; }},
    {"seed_satchel_treasure", nullptr, [](const T &t) { return t.seed_satchel_treasure != 0; }},
    {"ember_seeds_treasure", nullptr, [](const T &t) { return t.ember_seeds_treasure != 0; }},
    {"treasure_names", nullptr, [](const T &t) { return t.treasure_names != nullptr; }},
    {"sound_names", nullptr, [](const T &t) { return t.sound_names != nullptr; }},
    {"flag_names", nullptr, [](const T &t) { return t.flag_names != nullptr; }},
    {"ring_names", nullptr, [](const T &t) { return t.ring_names != nullptr; }},
};
// clang-format on
#undef KESTRIN_FIELD
#undef KESTRIN_FIELD_AT
#undef KESTRIN_SPAN
#undef KESTRIN_SPAN_AT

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
    {"rom_addresses[0]", O}, {"swim_speed_variable", O}, {"flags_d", O}, {"data[27]", O},
};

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
constexpr kestrin_feature_field camera_fields[] = {
    KESTRIN_OBSERVED,
    {"play_state", O}, {"held_keys", O}, {"dungeon_index", O}, {"dungeon_floor", O}, {"dungeon_position", O},
    {"dungeon_layout", O}, {"screen_offset_x", O}, {"screen_offset_y", O},
};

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
};

constexpr kestrin_feature_field world_fields[] = {
    KESTRIN_OBSERVED, {"lcdc_copy", N},
    {"view_menu", O}, {"screen_mode", O}, {"fade_variable", O}, {"window_record", O}, {"shake_counters[0]", O},
    {"shake_counters[1]", O}, {"effect_flags", O}, {"wave_table", O}, {"wave_phase", O}, {"isolation", O},
    {"sea_level", O}, {"room_collisions", O}, {"palette_buffer", O}, {"palette_set", O}, {"palette_effect", O},
    {"effect_start", O}, {"paired_group", O}, {"paired_room", O}, {"zero_gated", O},
    {"tile_animation_routine", O}, {"fade_states[0]", O}, {"fade_states[1]", O}, {"screen_states[0]", O},
    {"screen_states[1]", O}, {"curtain_columns[0]", O}, {"curtain_columns[1]", O}, {"dungeon_index", O},
    {"dungeon_floor", O}, {"dungeon_layout", O}, {"screen_offset_x", O}, {"screen_offset_y", O},
};
#undef KESTRIN_OBSERVED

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

constexpr kestrin_feature_field calls_fields[] = {
    {"call_site_routine", N}, {"call_hook_routine", N}, {"give_treasure_routine", N}, {"lose_treasure_routine", N}, {"pay_routine", N}, {"play_sound_routine", N}, {"set_flag_routine", N}, {"unset_flag_routine", N}, {"treasure_table", O}, {"treasure_count", O}, {"treasure_parameter_table", O}, {"treasure_parameter_count", O}, {"treasure_parameter_lists_end", O}, {"rupee_value_table", O}, {"rupee_value_count", O}, {"mode9_limit", O},
};

constexpr kestrin_feature_field cheat_no_damage_fields[] = {
    {"damage_routine", N}, {"damage", N},
};

constexpr kestrin_feature_field cheat_ammo_fields[] = {
    {"ammo_routine", N}, {"ammo_exception_routine", O},
};

constexpr kestrin_feature_field cheat_rupees_fields[] = {
    {"rupees", N}, {"pay_routine", N}, {"subtract_routine", N}, {"rupee_value_table", N}, {"rupee_value_count", N},
};

constexpr kestrin_feature_field item_hotkeys_fields[] = {
    {"call_site_routine", N}, {"call_hook_routine", N}, {"inventory_change_routine", N}, {"item_use_routines[0]", N}, {"item_use_routines[1]", N}, {"item_b", N}, {"item_a", N}, {"item_storage", N}, {"inventory_refresh", N}, {"item_variants[0]", O}, {"item_variants[1]", O}, {"item_variants[2]", O}, {"obtained_treasures", O}, {"game_state", O}, {"play_state", O}, {"menu_state", O}, {"text_state", O}, {"death_state", O}, {"global_flags", O}, {"intro_flag", O}, {"simulated_input", O}, {"boxing", O}, {"scroll_state", O}, {"menu_disabled", O}, {"collisions_disabled", O}, {"instrument", O}, {"status_bar_hidden", O}, {"item_objects[0]", O}, {"item_objects[1]", O}, {"item_objects[2]", O}, {"item_objects[3]", O}, {"item_objects[4]", O}, {"item_object_kind_offset", O}, {"item_object_buttons_offset", O}, {"item_object_state_offset", O}, {"item_limit", O}, {"biggoron_item", O}, {"variant_items[0]", O}, {"variant_items[1]", O}, {"variant_items[2]", O}, {"throwable_items[0]", O}, {"throwable_items[1]", O}, {"play_value", O}, {"play_value_seasons", O}, {"scroll_play_value", O}, {"item_button_gates[0]", O}, {"item_button_gates[1]", O}, {"item_button_gates[2]", O}, {"item_button_gates[3]", O}, {"item_button_gates[4]", O}, {"item_button_gates[5]", O}, {"item_button_gates[6]", O}, {"item_button_gates[7]", O}, {"item_button_gates[8]", O}, {"item_button_gates[10]", O}, {"item_button_gates[11]", O}, {"item_button_gates[13]", O}, {"button_bit", O}, {"button_bit_2", O}, {"inventory_menu", O}, {"object_kind", O}, {"object_kind_ages", O}, {"minigame_kind_ages", O}, {"minigame_kind_seasons", O}, {"first_seed_treasure", O}, {"second_variant_treasure", O}, {"inventory_pages[0]", O}, {"inventory_pages[1]", O}, {"inventory_pages[2]", O}, {"inventory_cursor", O},
};

constexpr kestrin_feature_field swim_hold_fields[] = {
    {"flippers_stroke_routine", N}, {"pressed_keys", N}, {"mermaid_stroke_routine", O}, {"held_keys", O}, {"steering", O}, {"swim_variables[0]", O}, {"swim_variables[1]", O}, {"swim_variables[2]", O}, {"swim_variables[3]", O},
};

constexpr kestrin_feature_field continuous_line_fields[] = {
    {"edge_routine", N},
};

constexpr kestrin_feature_field instant_text_fields[] = {
    {"text_wait_routine", N}, {"text_loop_routine", N}, {"text_positions", N}, {"text_reveal_position", N}, {"text_joypad", N}, {"text_loop_variable", N},
};

constexpr kestrin_feature_field compact_text_fields[] = {
    {"text_line_routine", N}, {"text_character_routine", N}, {"text_cursor_routine", N}, {"text_reveal_routine", N}, {"font", N}, {"text_tile_list", N}, {"text_tiles", N}, {"text_positions", N}, {"text_reveal_position", N}, {"text_first_tile", N}, {"text_map_base", N}, {"text_routine_state", N}, {"text_map_tiles", N}, {"text_map_attributes", N}, {"text_box_flag", N}, {"text_state", N}, {"text_characters", O}, {"text_kept", O},
};

constexpr kestrin_feature_field wide_text_box_fields[] = {
    {"text_copy_routine", N}, {"text_request_routine", N}, {"text_delay_counter", N}, {"text_line_routine", N}, {"text_address", O},
};

constexpr kestrin_feature_field language_serving_fields[] = {
    {"text_lookup_routine", N}, {"text_bank", N}, {"text_group", O}, {"text_index", O},
};

constexpr kestrin_feature_field mods_fields[] = {
    {"call_site_routine", N}, {"call_hook_routine", N}, {"give_treasure_routine", N}, {"lose_treasure_routine", N}, {"pay_routine", N}, {"play_sound_routine", N}, {"set_flag_routine", N}, {"unset_flag_routine", N}, {"treasure_table", N}, {"treasure_count", N}, {"rupee_value_table", N}, {"rupee_value_count", N}, {"active_group", N}, {"active_room", N}, {"text_state", N}, {"game_state", N}, {"play_state", N}, {"menu_state", N}, {"rupees", N}, {"obtained_treasures", N}, {"obtained_treasures_size", N}, {"global_flags", N}, {"global_flags_size", N}, {"rupees_treasure", N}, {"heart_refill_treasure", N}, {"ring_treasure", N}, {"ring_box_treasure", N}, {"gasha_seed_treasure", N}, {"seed_satchel_treasure", N}, {"ember_seeds_treasure", N}, {"treasure_names", N}, {"sound_names", N}, {"flag_names", N}, {"ring_names", N}, {"file_routine", N}, {"seed_byte", O}, {"active_file", O}, {"font", O},
};

// clang-format on

struct feature {
  const char *name;
  std::span<const kestrin_feature_field> fields;
};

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

const named_field *find(const char *field) {
  for (const named_field &named : named_fields) {
    if (std::strcmp(named.name, field) == 0) return &named;
  }
  return nullptr;
}

// A data-table entry's index from "data[N]", else -1.
int data_index(const char *field) {
  if (std::strncmp(field, "data[", 5) != 0) return -1;
  char *end = nullptr;
  const long index = std::strtol(field + 5, &end, 10);
  if (end == field + 5 || std::strcmp(end, "]") != 0 || index < 0 || index >= kestrin_data_table_count) return -1;
  return static_cast<int>(index);
}

}  // namespace

const char *kestrin_feature_name(uint32_t feature) {
  return feature < kestrin_feature_count ? features[feature].name : nullptr;
}

std::span<const kestrin_feature_field> kestrin_feature_fields(uint32_t feature) {
  return feature < kestrin_feature_count ? features[feature].fields : std::span<const kestrin_feature_field>{};
}

int kestrin_feature_field_present(const kestrin_compat *profile, const char *field) {
  if (!field) return -1;
  const kestrin_guest_table_set *tables = kestrin_compat_guest_tables(profile);
  const kestrin_data_tables *data = kestrin_compat_data_tables(profile);
  if (const int index = data_index(field); index >= 0) {
    return data && data->entries[index].address != 0 ? 1 : 0;
  }
  const named_field *named = find(field);
  if (!named) return -1;
  if (!tables) return 0;
  return (named->address ? kestrin_guest_present(named->address(*tables)) : named->present(*tables)) ? 1 : 0;
}

int kestrin_feature_field_address(const kestrin_guest_table_set *tables, const char *field, uint32_t *address) {
  const named_field *named = field ? find(field) : nullptr;
  if (!tables || !named || !named->address) return -1;
  *address = named->address(*tables);
  return 0;
}

bool kestrin_feature_field_needed(const kestrin_compat *profile, const kestrin_feature_field &field) {
  const uint32_t family = kestrin_compat_family(profile);
  return family >= 1 && family <= 2 && (field.needed >> (family - 1) & 1) != 0;
}

const char *kestrin_feature_first_absent(const kestrin_compat *profile, uint32_t feature) {
  if (!profile) return nullptr;
  for (const kestrin_feature_field &field : kestrin_feature_fields(feature)) {
    if (kestrin_feature_field_needed(profile, field) && kestrin_feature_field_present(profile, field.name) != 1) {
      return field.name;
    }
  }
  return nullptr;
}
