/*
 * Makes the table-set record readable by field name and by kind. Macros turn its members and array
 * elements into constant entries that give a name, a byte offset, a size, a kind and the value
 * that means absent. A compile-time walk compares the entries with the record's layout, so the
 * build stops when the two drift apart. At run time a caller finds an entry by name, or walks the
 * whole list, and passes it with a table set to the value and presence functions. These copy the
 * bytes at the entry's offset and read them by kind. No table set is modified.
 */
#include "guest/profile_fields.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "guest/profile.h"

namespace {

using T = kestrin_guest_table_set;

// V is whatever decltype gives for the member expression: the declared type for a plain member,
// but an lvalue reference for an array element such as stacks[0]. sizeof applied to a reference
// gives the size of the type referred to, so both forms yield the size of the object itself and no
// reference has to be stripped.
template <typename V>
constexpr uint8_t field_size() {
  // The size is kept in one byte, so a member of 256 bytes would be recorded as 0. Such a wrap
  // does not pass silently: the walk in covers_the_record() would find the next offset, or the end
  // of the record, out of step and the build would fail.
  return static_cast<uint8_t>(sizeof(V));
}

// clang-format off
#define KESTRIN_ENTRY(name, member, kind, none) \
  {name, static_cast<uint16_t>(offsetof(T, member)), field_size<decltype(std::declval<T &>().member)>(), kind, none}
// The kind is pasted onto kestrin_field_, so it has to be the tail of an existing enumerator:
// code, variable or data in the list below. #f takes the member's spelling as the entry's name, so
// renaming a member also changes the string that kestrin_table_field_find() accepts, and callers
// that hold the old string get no entry. The closing 0 is only a filler, since the presence test
// does not consult the absent value for an address.
#define KESTRIN_ADDRESS(f, kind) KESTRIN_ENTRY(#f, f, kestrin_field_##kind, 0)
// Adjacent string literals join, so warp_variables with index 2 becomes "warp_variables[2]",
// without spaces, and the offset is that of the element and not of the array. Write the index as a
// plain decimal number: its spelling becomes part of the name, and 0x2 would produce
// "warp_variables[0x2]", which a lookup of the usual form misses.
#define KESTRIN_ADDRESS_AT(f, i, kind) KESTRIN_ENTRY(#f "[" #i "]", f[i], kestrin_field_##kind, 0)
// A range is one entry that covers both of its addresses. The offset is that of the whole struct,
// and the presence test adds the offsets of start and end to it.
#define KESTRIN_RANGE(f) KESTRIN_ENTRY(#f, f, kestrin_field_range, 0)
#define KESTRIN_RANGE_AT(f, i) KESTRIN_ENTRY(#f "[" #i "]", f[i], kestrin_field_range, 0)
// A span differs from a range in how its absence is told: only its start is examined, so a span
// with an absent start is absent whatever else it holds.
#define KESTRIN_SPAN(f) KESTRIN_ENTRY(#f, f, kestrin_field_span, 0)
#define KESTRIN_SPAN_AT(f, i) KESTRIN_ENTRY(#f "[" #i "]", f[i], kestrin_field_span, 0)
// The second argument is the value that counts as absent. It is compared with the member's value
// widened by zeros, so it must fit the member's width: 0xFF can match a one-byte member, while
// 0xFFFF never could, and the field would then be present in every table set. Where 0 is a real
// value, as for button_bit, a different absent value is needed, or a true 0 would read as absent.
#define KESTRIN_NUMBER(f, none) KESTRIN_ENTRY(#f, f, kestrin_field_number, none)
// Each element brings its own absent value, and these may differ inside one array: grass_tiles[0]
// is absent at 1, but grass_tiles[1] and grass_tiles[2] at 0.
#define KESTRIN_NUMBER_AT(f, i, none) KESTRIN_ENTRY(#f "[" #i "]", f[i], kestrin_field_number, none)
// The member is a pointer, and a null pointer is what marks it absent, so the 0 here is not
// compared with anything. KESTRIN_CODES works the same way under its own kind.
#define KESTRIN_NAMES(f) KESTRIN_ENTRY(#f, f, kestrin_field_names, 0)
#define KESTRIN_CODES(f) KESTRIN_ENTRY(#f, f, kestrin_field_codes, 0)

// The entries stand in the order of the record's declarations, and arrays are written out element
// by element. To add a member, put its entry at the matching place here; at the end of the list,
// or between the wrong neighbours, its offset would not follow from the entry before and the build
// would stop. An array that grows needs one more entry for each new element. The order is also the
// one in which callers of kestrin_table_fields() meet the fields.
constexpr kestrin_table_field table_fields[] = {
    KESTRIN_ADDRESS(transition_routine, code),
    KESTRIN_ADDRESS(room_load_routine, code),
    KESTRIN_ADDRESS(interaction_slot_routine, code),
    KESTRIN_ADDRESS(enemy_slot_routine, code),
    KESTRIN_ADDRESS(part_slot_routine, code),
    KESTRIN_ADDRESS(warp_routine, code),
    KESTRIN_ADDRESS(text_routine, code),
    KESTRIN_ADDRESS(treasure_routine, code),
    KESTRIN_ADDRESS(menu_routine, code),
    KESTRIN_ADDRESS(save_routine, code),
    KESTRIN_ADDRESS(joypad_routine, code),
    KESTRIN_ADDRESS(file_routine, code),
    KESTRIN_ADDRESS(active_group, variable),
    KESTRIN_ADDRESS(active_room, variable),
    KESTRIN_ADDRESS(transition_state, variable),
    KESTRIN_ADDRESS(scroll_mode, variable),
    KESTRIN_ADDRESS(transition_direction, variable),
    KESTRIN_ADDRESS(text_choice, variable),
    KESTRIN_ADDRESS(keys, variable),
    KESTRIN_ADDRESS(link_position_gate, variable),
    KESTRIN_ADDRESS(room_flags, variable),
    KESTRIN_ADDRESS(global_flags, variable),
    KESTRIN_ADDRESS(rupees, variable),
    KESTRIN_ADDRESS(thread_table, variable),
    KESTRIN_ADDRESS(dump_buffer, variable),
    KESTRIN_ADDRESS(dump_buffer_fill, variable),
    KESTRIN_SPAN_AT(flag_ranges, 0), KESTRIN_SPAN_AT(flag_ranges, 1),
    KESTRIN_RANGE_AT(stacks, 0), KESTRIN_RANGE_AT(stacks, 1), KESTRIN_RANGE_AT(stacks, 2),
    KESTRIN_RANGE_AT(stacks, 3), KESTRIN_RANGE_AT(stacks, 4),
    KESTRIN_RANGE(dump_hram_ignored),
    KESTRIN_RANGE(dump_wram_ignored),
    KESTRIN_NUMBER(global_flags_size, 0),
    KESTRIN_NUMBER(dump_buffer_length, 0),
    KESTRIN_ADDRESS(font, data),
    KESTRIN_ADDRESS(call_site_routine, code),
    KESTRIN_ADDRESS(call_hook_routine, code),
    KESTRIN_ADDRESS(give_treasure_routine, code),
    KESTRIN_ADDRESS(lose_treasure_routine, code),
    KESTRIN_ADDRESS(pay_routine, code),
    KESTRIN_ADDRESS(play_sound_routine, code),
    KESTRIN_ADDRESS(set_flag_routine, code),
    KESTRIN_ADDRESS(unset_flag_routine, code),
    KESTRIN_ADDRESS(subtract_routine, code),
    KESTRIN_ADDRESS(inventory_change_routine, code),
    KESTRIN_ADDRESS_AT(item_use_routines, 0, code), KESTRIN_ADDRESS_AT(item_use_routines, 1, code),
    KESTRIN_ADDRESS(damage_routine, code),
    KESTRIN_ADDRESS(ammo_routine, code),
    KESTRIN_ADDRESS(ammo_exception_routine, code),
    KESTRIN_ADDRESS(damage, variable),
    KESTRIN_ADDRESS(item_b, variable),
    KESTRIN_ADDRESS(item_a, variable),
    KESTRIN_ADDRESS(item_storage, variable),
    KESTRIN_ADDRESS_AT(item_variants, 0, variable), KESTRIN_ADDRESS_AT(item_variants, 1, variable),
    KESTRIN_ADDRESS_AT(item_variants, 2, variable),
    KESTRIN_ADDRESS(obtained_treasures, variable),
    KESTRIN_ADDRESS(game_state, variable),
    KESTRIN_ADDRESS(play_state, variable),
    KESTRIN_ADDRESS(menu_state, variable),
    KESTRIN_ADDRESS(text_state, variable),
    KESTRIN_ADDRESS(death_state, variable),
    KESTRIN_ADDRESS(simulated_input, variable),
    KESTRIN_ADDRESS(boxing, variable),
    KESTRIN_ADDRESS(scroll_state, variable),
    KESTRIN_ADDRESS(menu_disabled, variable),
    KESTRIN_ADDRESS(collisions_disabled, variable),
    KESTRIN_ADDRESS(instrument, variable),
    KESTRIN_ADDRESS(status_bar_hidden, variable),
    KESTRIN_ADDRESS(inventory_refresh, variable),
    KESTRIN_ADDRESS_AT(item_objects, 0, variable), KESTRIN_ADDRESS_AT(item_objects, 1, variable),
    KESTRIN_ADDRESS_AT(item_objects, 2, variable), KESTRIN_ADDRESS_AT(item_objects, 3, variable),
    KESTRIN_ADDRESS_AT(item_objects, 4, variable),
    KESTRIN_ADDRESS_AT(item_button_gates, 0, variable), KESTRIN_ADDRESS_AT(item_button_gates, 1, variable),
    KESTRIN_ADDRESS_AT(item_button_gates, 2, variable), KESTRIN_ADDRESS_AT(item_button_gates, 3, variable),
    KESTRIN_ADDRESS_AT(item_button_gates, 4, variable), KESTRIN_ADDRESS_AT(item_button_gates, 5, variable),
    KESTRIN_ADDRESS_AT(item_button_gates, 6, variable), KESTRIN_ADDRESS_AT(item_button_gates, 7, variable),
    KESTRIN_ADDRESS_AT(item_button_gates, 8, variable), KESTRIN_ADDRESS_AT(item_button_gates, 9, variable),
    KESTRIN_ADDRESS_AT(item_button_gates, 10, variable), KESTRIN_ADDRESS_AT(item_button_gates, 11, variable),
    KESTRIN_ADDRESS_AT(item_button_gates, 12, variable), KESTRIN_ADDRESS_AT(item_button_gates, 13, variable),
    KESTRIN_ADDRESS_AT(inventory_pages, 0, variable), KESTRIN_ADDRESS_AT(inventory_pages, 1, variable),
    KESTRIN_ADDRESS_AT(inventory_pages, 2, variable),
    KESTRIN_ADDRESS(inventory_cursor, variable),
    KESTRIN_ADDRESS(item_level_page, variable),
    KESTRIN_ADDRESS(item_icon_alternative, variable),
    KESTRIN_ADDRESS(item_extra_seeds, variable),
    KESTRIN_ADDRESS(item_extra_second, variable),
    KESTRIN_NUMBER(item_object_kind_offset, 0),
    KESTRIN_NUMBER(item_object_buttons_offset, 0),
    KESTRIN_NUMBER(item_object_state_offset, 0),
    KESTRIN_NUMBER(item_limit, 0),
    KESTRIN_NUMBER(biggoron_item, 0),
    KESTRIN_NUMBER_AT(variant_items, 0, 0), KESTRIN_NUMBER_AT(variant_items, 1, 0),
    KESTRIN_NUMBER_AT(variant_items, 2, 0),
    KESTRIN_NUMBER_AT(throwable_items, 0, 0), KESTRIN_NUMBER_AT(throwable_items, 1, 0),
    KESTRIN_NUMBER(play_value, 0),
    KESTRIN_NUMBER(play_value_seasons, 0),
    KESTRIN_NUMBER(scroll_play_value, 0),
    KESTRIN_NUMBER(button_bit, 0xFF),
    KESTRIN_NUMBER(button_bit_2, 0xFF),
    KESTRIN_NUMBER(inventory_menu, 0),
    KESTRIN_NUMBER(object_kind, 0),
    KESTRIN_NUMBER(object_kind_ages, 0),
    KESTRIN_NUMBER(minigame_kind_ages, 0),
    KESTRIN_NUMBER(minigame_kind_seasons, 0),
    KESTRIN_NUMBER(first_seed_treasure, 0),
    KESTRIN_NUMBER(second_variant_treasure, 0),
    KESTRIN_NUMBER(intro_flag, 0xFFFF),
    KESTRIN_NUMBER(treasure_count, 0),
    KESTRIN_NUMBER(treasure_limit, 0),
    KESTRIN_NUMBER(treasure_parameter_count, 0),
    KESTRIN_NUMBER(rupee_value_count, 0),
    KESTRIN_NUMBER(mode9_limit, 0),
    KESTRIN_ADDRESS(treasure_table, data),
    KESTRIN_ADDRESS(treasure_parameter_table, data),
    KESTRIN_ADDRESS(treasure_parameter_lists_end, data),
    KESTRIN_ADDRESS(rupee_value_table, data),
    KESTRIN_ADDRESS(item_icon_table, data),
    KESTRIN_ADDRESS(item_graphics_table, data),
    KESTRIN_ADDRESS(item_tiles, data),
    KESTRIN_CODES(item_codes),
    KESTRIN_NAMES(item_names),
    KESTRIN_NAMES(treasure_names),
    KESTRIN_NAMES(sound_names),
    KESTRIN_NAMES(flag_names),
    KESTRIN_ADDRESS(lcd_byte, variable),
    KESTRIN_ADDRESS(bar_tiles, variable),
    KESTRIN_ADDRESS(bar_attributes, variable),
    KESTRIN_ADDRESS(lcdc_copy, variable),
    KESTRIN_ADDRESS(mermaid_stroke_routine, code),
    KESTRIN_ADDRESS(flippers_stroke_routine, code),
    KESTRIN_ADDRESS(edge_routine, code),
    KESTRIN_ADDRESS(large_room, variable),
    KESTRIN_ADDRESS(play_submode, variable),
    KESTRIN_ADDRESS(link_flags, variable),
    KESTRIN_ADDRESS(transition_substate, variable),
    KESTRIN_ADDRESS(policy_input_6, variable),
    KESTRIN_ADDRESS(speed, variable),
    KESTRIN_ADDRESS(policy_input_7, variable),
    KESTRIN_ADDRESS(policy_input_8, variable),
    KESTRIN_ADDRESS(link_slot_page, variable),
    KESTRIN_ADDRESS(policy_input_10, variable),
    KESTRIN_ADDRESS(policy_input_11, variable),
    KESTRIN_ADDRESS(link_mode, variable),
    KESTRIN_ADDRESS(policy_input_13, variable),
    KESTRIN_ADDRESS(swim_mode, variable),
    KESTRIN_ADDRESS(policy_input_15, variable),
    KESTRIN_ADDRESS(policy_input_16, variable),
    KESTRIN_ADDRESS(policy_input_17, variable),
    KESTRIN_ADDRESS(policy_input_18, variable),
    KESTRIN_ADDRESS(policy_input_19, variable),
    KESTRIN_ADDRESS(policy_input_20, variable),
    KESTRIN_ADDRESS(policy_input_21, variable),
    KESTRIN_ADDRESS(policy_input_22, variable),
    KESTRIN_ADDRESS(policy_input_23, variable),
    KESTRIN_ADDRESS(policy_input_24, variable),
    KESTRIN_ADDRESS(policy_input_25, variable),
    KESTRIN_ADDRESS(policy_input_26, variable),
    KESTRIN_ADDRESS(policy_input_27, variable),
    KESTRIN_ADDRESS(view_x, variable),
    KESTRIN_ADDRESS(view_y, variable),
    KESTRIN_ADDRESS(policy_input_28, variable),
    KESTRIN_ADDRESS(policy_input_29, variable),
    KESTRIN_ADDRESS(room_tiles, variable),
    KESTRIN_ADDRESS(room_tiles_b, variable),
    KESTRIN_ADDRESS(policy_input_30, variable),
    KESTRIN_ADDRESS(policy_input_31, variable),
    KESTRIN_ADDRESS(steering, variable),
    KESTRIN_ADDRESS_AT(swim_variables, 0, variable), KESTRIN_ADDRESS_AT(swim_variables, 1, variable),
    KESTRIN_ADDRESS_AT(swim_variables, 2, variable), KESTRIN_ADDRESS_AT(swim_variables, 3, variable),
    KESTRIN_ADDRESS(held_keys, variable),
    KESTRIN_ADDRESS(pressed_keys, variable),
    KESTRIN_ADDRESS(policy_input_35, variable),
    KESTRIN_ADDRESS(policy_input_36, variable),
    KESTRIN_ADDRESS(policy_input_37, variable),
    KESTRIN_ADDRESS(policy_input_38, variable),
    KESTRIN_ADDRESS(bound_x, variable),
    KESTRIN_ADDRESS(bound_y, variable),
    KESTRIN_ADDRESS(policy_input_41, variable),
    KESTRIN_ADDRESS(policy_input_42, variable),
    KESTRIN_ADDRESS(policy_input_43, variable),
    KESTRIN_ADDRESS(policy_input_44, variable),
    KESTRIN_ADDRESS(policy_input_45, variable),
    KESTRIN_ADDRESS(policy_input_46, variable),
    KESTRIN_ADDRESS(policy_input_47, variable),
    KESTRIN_ADDRESS(policy_input_48, variable),
    KESTRIN_ADDRESS(policy_input_49, variable),
    KESTRIN_ADDRESS_AT(six_bytes, 0, variable), KESTRIN_ADDRESS_AT(six_bytes, 1, variable),
    KESTRIN_ADDRESS_AT(six_bytes, 2, variable), KESTRIN_ADDRESS_AT(six_bytes, 3, variable),
    KESTRIN_ADDRESS_AT(six_bytes, 4, variable), KESTRIN_ADDRESS_AT(six_bytes, 5, variable),
    KESTRIN_ADDRESS_AT(scroll_variables, 0, variable), KESTRIN_ADDRESS_AT(scroll_variables, 1, variable),
    KESTRIN_ADDRESS_AT(scroll_variables, 2, variable),
    KESTRIN_ADDRESS(scroll_pointer, variable),
    KESTRIN_ADDRESS(scroll_request, variable),
    KESTRIN_ADDRESS(sprite_buffer, variable),
    KESTRIN_ADDRESS(respawn_point, variable),
    KESTRIN_ADDRESS(hram_flags, variable),
    KESTRIN_ADDRESS(palette_thread_mode, variable),
    KESTRIN_ADDRESS(tileset_palette, variable),
    KESTRIN_ADDRESS(loaded_tileset_palette, variable),
    KESTRIN_ADDRESS(state_modifier, variable),
    KESTRIN_ADDRESS(swim_speed_variable, variable),
    KESTRIN_SPAN(flags_c),
    KESTRIN_SPAN(flags_d),
    KESTRIN_NUMBER(swim_speed_value, 0),
    KESTRIN_NUMBER(swim_speed_bit, 0xFF),
    KESTRIN_NUMBER(policy_constant, 0xFFFFFFFF),
    KESTRIN_NUMBER_AT(policy_constants_16, 0, 0xFFFF), KESTRIN_NUMBER_AT(policy_constants_16, 1, 0xFFFF),
    KESTRIN_ADDRESS(tile_type_table, data),
    KESTRIN_ADDRESS_AT(rom_addresses, 0, data), KESTRIN_ADDRESS_AT(rom_addresses, 1, data),
    KESTRIN_ADDRESS_AT(rom_addresses, 2, data), KESTRIN_ADDRESS_AT(rom_addresses, 3, data),
    KESTRIN_ADDRESS(text_lookup_routine, code),
    KESTRIN_ADDRESS(text_wait_routine, code),
    KESTRIN_ADDRESS(text_loop_routine, code),
    KESTRIN_ADDRESS(text_line_routine, code),
    KESTRIN_ADDRESS(text_character_routine, code),
    KESTRIN_ADDRESS(text_cursor_routine, code),
    KESTRIN_ADDRESS(text_reveal_routine, code),
    KESTRIN_ADDRESS(text_copy_routine, code),
    KESTRIN_ADDRESS(text_request_routine, code),
    KESTRIN_ADDRESS(text_group, variable),
    KESTRIN_ADDRESS(text_index, variable),
    KESTRIN_ADDRESS(text_bank, variable),
    KESTRIN_ADDRESS(text_address, variable),
    KESTRIN_ADDRESS(text_joypad, variable),
    KESTRIN_ADDRESS(text_loop_variable, variable),
    KESTRIN_ADDRESS(text_box_flag, variable),
    KESTRIN_ADDRESS(text_delay_counter, variable),
    KESTRIN_ADDRESS(text_tiles, variable),
    KESTRIN_ADDRESS(text_positions, variable),
    KESTRIN_ADDRESS(text_characters, variable),
    KESTRIN_ADDRESS(text_reveal_position, variable),
    KESTRIN_ADDRESS(text_first_tile, variable),
    KESTRIN_ADDRESS(text_map_base, variable),
    KESTRIN_ADDRESS(text_routine_state, variable),
    KESTRIN_ADDRESS(text_map_tiles, variable),
    KESTRIN_ADDRESS(text_map_attributes, variable),
    KESTRIN_ADDRESS(text_tile_list, variable),
    KESTRIN_ADDRESS(text_kept, variable),
    KESTRIN_ADDRESS(text_table_point, data),
    KESTRIN_ADDRESS(text_second_point, data),
    KESTRIN_ADDRESS(text_third_point, data),
    KESTRIN_ADDRESS(graphics_header_point, data),
    KESTRIN_NUMBER(text_split_group, 0),
    KESTRIN_ADDRESS(dungeon_index, variable),
    KESTRIN_ADDRESS(dungeon_floor, variable),
    KESTRIN_ADDRESS(dungeon_position, variable),
    KESTRIN_ADDRESS(dungeon_layout, variable),
    KESTRIN_ADDRESS(screen_offset_x, variable),
    KESTRIN_ADDRESS(screen_offset_y, variable),
    KESTRIN_ADDRESS(late_capture_routine, code),
    KESTRIN_ADDRESS(placing_begin_routine, code),
    KESTRIN_ADDRESS(placing_end_routine, code),
    KESTRIN_ADDRESS(object_draw_routine, code),
    KESTRIN_ADDRESS(shadow_draw_routine, code),
    KESTRIN_ADDRESS(oam_fill, variable),
    KESTRIN_ADDRESS(shadow_queue, variable),
    KESTRIN_ADDRESS(player_y_offset, variable),
    KESTRIN_ADDRESS(draw_flags, variable),
    KESTRIN_ADDRESS(killed_enemies, variable),
    KESTRIN_ADDRESS(water_effect, variable),
    KESTRIN_ADDRESS(grass_frame, variable),
    KESTRIN_ADDRESS(animation_index, variable),
    KESTRIN_ADDRESS(animation_flags, variable),
    KESTRIN_ADDRESS(animation_streams, variable),
    KESTRIN_ADDRESS(animation_queue, variable),
    KESTRIN_ADDRESS(animation_head, variable),
    KESTRIN_ADDRESS(animation_tail, variable),
    KESTRIN_NUMBER_AT(grass_tiles, 0, 1), KESTRIN_NUMBER_AT(grass_tiles, 1, 0), KESTRIN_NUMBER_AT(grass_tiles, 2, 0),
    KESTRIN_NUMBER_AT(water_tiles, 0, 1), KESTRIN_NUMBER_AT(water_tiles, 1, 0),
    KESTRIN_NUMBER(pose_bank_base, 0),
    KESTRIN_ADDRESS(effect_sprites, data),
    KESTRIN_ADDRESS(grass_sprites, data),
    KESTRIN_ADDRESS(animation_scripts, data),
    KESTRIN_ADDRESS(animation_images, data),
    KESTRIN_ADDRESS_AT(object_animations, 0, data), KESTRIN_ADDRESS_AT(object_animations, 1, data),
    KESTRIN_ADDRESS_AT(object_animations, 2, data), KESTRIN_ADDRESS_AT(object_animations, 3, data),
    KESTRIN_ADDRESS_AT(object_animations, 4, data), KESTRIN_ADDRESS_AT(object_animations, 5, data),
    KESTRIN_ADDRESS(traced_routine, code),
    KESTRIN_ADDRESS(untraced_routine, code),
    KESTRIN_ADDRESS_AT(watch_routines, 0, code), KESTRIN_ADDRESS_AT(watch_routines, 1, code),
    KESTRIN_ADDRESS_AT(watch_routines, 2, code), KESTRIN_ADDRESS_AT(watch_routines, 3, code),
    KESTRIN_ADDRESS_AT(watch_routines, 4, code),
    KESTRIN_ADDRESS_AT(key_variables, 0, variable), KESTRIN_ADDRESS_AT(key_variables, 1, variable),
    KESTRIN_ADDRESS_AT(key_variables, 2, variable), KESTRIN_ADDRESS_AT(key_variables, 3, variable),
    KESTRIN_ADDRESS_AT(key_variables, 4, variable), KESTRIN_ADDRESS_AT(key_variables, 5, variable),
    KESTRIN_ADDRESS_AT(key_variables, 6, variable),
    KESTRIN_ADDRESS_AT(exempt_variables, 0, variable), KESTRIN_ADDRESS_AT(exempt_variables, 1, variable),
    KESTRIN_ADDRESS_AT(exempt_variables, 2, variable), KESTRIN_ADDRESS_AT(exempt_variables, 3, variable),
    KESTRIN_ADDRESS_AT(exempt_variables, 4, variable), KESTRIN_ADDRESS_AT(exempt_variables, 5, variable),
    KESTRIN_ADDRESS(exempt_area, variable),
    KESTRIN_RANGE(exempt_range),
    KESTRIN_ADDRESS_AT(coarse_variables, 0, variable), KESTRIN_ADDRESS_AT(coarse_variables, 1, variable),
    KESTRIN_ADDRESS_AT(routing_variables, 0, variable), KESTRIN_ADDRESS_AT(routing_variables, 1, variable),
    KESTRIN_ADDRESS(cutscene_trigger, variable),
    KESTRIN_ADDRESS(link_state_forced, variable),
    KESTRIN_ADDRESS(season_reload, variable),
    KESTRIN_NUMBER_AT(coarse_flags, 0, 0xFF), KESTRIN_NUMBER_AT(coarse_flags, 1, 0xFF),
    KESTRIN_NUMBER_AT(coarse_flags, 2, 0xFF), KESTRIN_NUMBER_AT(coarse_flags, 3, 0xFF),
    KESTRIN_NUMBER_AT(coarse_flags, 4, 0xFF),
    KESTRIN_NUMBER(coarse_special_room, 0xFF),
    KESTRIN_NUMBER(coarse_room_flag_mask, 0),
    KESTRIN_NUMBER(interaction_page, 0),
    KESTRIN_NUMBER_AT(entry_tiles, 0, 1), KESTRIN_NUMBER_AT(entry_tiles, 1, 0),
    KESTRIN_ADDRESS(season_areas, data),
    KESTRIN_ADDRESS(self_routed_rooms, data),
    KESTRIN_ADDRESS(season_routine, code),
    KESTRIN_ADDRESS(objects_disable, variable),
    KESTRIN_ADDRESS(prime_lock, variable),
    KESTRIN_ADDRESS_AT(edge_gates, 0, variable), KESTRIN_ADDRESS_AT(edge_gates, 1, variable),
    KESTRIN_ADDRESS_AT(edge_gates, 2, variable),
    KESTRIN_ADDRESS_AT(warp_variables, 0, variable), KESTRIN_ADDRESS_AT(warp_variables, 1, variable),
    KESTRIN_ADDRESS_AT(warp_variables, 2, variable), KESTRIN_ADDRESS_AT(warp_variables, 3, variable),
    KESTRIN_ADDRESS_AT(captured_variables, 0, variable), KESTRIN_ADDRESS_AT(captured_variables, 1, variable),
    KESTRIN_ADDRESS_AT(captured_variables, 2, variable), KESTRIN_ADDRESS_AT(captured_variables, 3, variable),
    KESTRIN_ADDRESS(area, variable),
    KESTRIN_ADDRESS(next_area, variable),
    KESTRIN_ADDRESS(palette_buffer, variable),
    KESTRIN_ADDRESS(palette_set, variable),
    KESTRIN_ADDRESS(palette_effect, variable),
    KESTRIN_ADDRESS(effect_start, variable),
    KESTRIN_ADDRESS(tile_animation_routine, code),
    KESTRIN_ADDRESS(view_menu, variable),
    KESTRIN_NUMBER_AT(full_menus, 0, 0xFF), KESTRIN_NUMBER_AT(full_menus, 1, 0xFF),
    KESTRIN_NUMBER_AT(full_menus, 2, 0xFF), KESTRIN_NUMBER_AT(full_menus, 3, 0xFF),
    KESTRIN_NUMBER_AT(overlay_menus, 0, 0xFF), KESTRIN_NUMBER_AT(overlay_menus, 1, 0xFF),
    KESTRIN_NUMBER_AT(overlay_menus, 2, 0xFF), KESTRIN_NUMBER_AT(overlay_menus, 3, 0xFF),
    KESTRIN_NUMBER_AT(overlay_menus, 4, 0xFF), KESTRIN_NUMBER_AT(overlay_menus, 5, 0xFF),
    KESTRIN_NUMBER_AT(overlay_menus, 6, 0xFF), KESTRIN_NUMBER_AT(overlay_menus, 7, 0xFF),
    KESTRIN_NUMBER_AT(overlay_menus, 8, 0xFF), KESTRIN_NUMBER_AT(overlay_menus, 9, 0xFF),
    KESTRIN_NUMBER_AT(overlay_menus, 10, 0xFF), KESTRIN_NUMBER_AT(overlay_menus, 11, 0xFF),
    KESTRIN_NUMBER_AT(overlay_menus, 12, 0xFF), KESTRIN_NUMBER_AT(overlay_menus, 13, 0xFF),
    KESTRIN_ADDRESS(screen_mode, variable),
    KESTRIN_ADDRESS(fade_variable, variable),
    KESTRIN_ADDRESS(window_record, variable),
    KESTRIN_ADDRESS_AT(shake_counters, 0, variable), KESTRIN_ADDRESS_AT(shake_counters, 1, variable),
    KESTRIN_ADDRESS(effect_flags, variable),
    KESTRIN_ADDRESS(wave_table, variable),
    KESTRIN_ADDRESS(wave_phase, variable),
    KESTRIN_ADDRESS(isolation, variable),
    KESTRIN_ADDRESS(sea_level, variable),
    KESTRIN_ADDRESS(room_collisions, variable),
    KESTRIN_ADDRESS(text_box_state, variable),
    KESTRIN_ADDRESS(text_box_position, variable),
    KESTRIN_ADDRESS(text_box_column, variable),
    KESTRIN_ADDRESS(room_map_tiles, variable),
    KESTRIN_ADDRESS(room_map_attributes, variable),
    KESTRIN_ADDRESS(paired_group, variable),
    KESTRIN_ADDRESS(paired_room, variable),
    KESTRIN_ADDRESS(zero_gated, variable),
    KESTRIN_NUMBER(room_flag_ignored, 0),
    KESTRIN_ADDRESS_AT(screen_states, 0, variable), KESTRIN_ADDRESS_AT(screen_states, 1, variable),
    KESTRIN_ADDRESS_AT(curtain_columns, 0, variable), KESTRIN_ADDRESS_AT(curtain_columns, 1, variable),
    KESTRIN_ADDRESS(hearts_width, variable),
    KESTRIN_NAMES(item_short_names),
    KESTRIN_ADDRESS(item_busy_bits, variable),
    KESTRIN_NUMBER(visited_mask, 0),
    KESTRIN_ADDRESS_AT(fade_states, 0, variable), KESTRIN_ADDRESS_AT(fade_states, 1, variable),
    KESTRIN_ADDRESS(seed_byte, variable),
    KESTRIN_ADDRESS(active_file, variable),
    KESTRIN_NUMBER(obtained_treasures_size, 0),
    KESTRIN_NUMBER(rupees_treasure, 0),
    KESTRIN_NUMBER(heart_refill_treasure, 0),
    KESTRIN_NUMBER(ring_treasure, 0),
    KESTRIN_NUMBER(ring_box_treasure, 0),
    KESTRIN_NUMBER(gasha_seed_treasure, 0),
    KESTRIN_NUMBER(seed_satchel_treasure, 0),
    KESTRIN_NUMBER(ember_seeds_treasure, 0),
    KESTRIN_NAMES(ring_names),
};
// clang-format on
#undef KESTRIN_ENTRY
#undef KESTRIN_ADDRESS
#undef KESTRIN_ADDRESS_AT
#undef KESTRIN_RANGE
#undef KESTRIN_RANGE_AT
#undef KESTRIN_SPAN
#undef KESTRIN_SPAN_AT
#undef KESTRIN_NUMBER
#undef KESTRIN_NUMBER_AT
#undef KESTRIN_NAMES
#undef KESTRIN_CODES

// Works out the alignment from the kind and size alone, because an entry no longer carries its
// member's type. The answer must agree with the compiler's own layout, or the expected offsets in
// covers_the_record() go wrong. A new kind with another alignment therefore needs its own case.
constexpr size_t field_alignment(const kestrin_table_field &field) {
  switch (field.kind) {
    case kestrin_field_number:
      // Numbers are plain integers of one, two or four bytes, whose alignment is taken to equal
      // their size. A struct or an array listed as a number would break that assumption.
      return field.size;
    case kestrin_field_names:
    case kestrin_field_codes:
      return alignof(const char *);
    // Addresses, ranges and spans come here. The last two are structs of 32-bit parts, so they
    // align like a single address and not by their full size.
    default:
      return alignof(uint32_t);
  }
}

// Gives the smallest multiple of the alignment that is not below the offset. With alignment 4,
// offset 13 gives (13 + 3) / 4 * 4 = 16, and offset 12 gives 15 / 4 * 4 = 12, unchanged. The
// division drops the remainder, and the alignment must not be 0.
constexpr size_t field_round_up(size_t offset, size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// Each field starts where the one before it ends, past the padding its own alignment asks for, and the last ends
// where the record does: a field left out of the list leaves a hole this finds, unless it fits in padding (the
// test that reads the record's declarations finds that one).
constexpr bool covers_the_record() {
  // Starting from 0 makes the first entry answer for the record's first byte: a member left out
  // ahead of it would push its offset above 0.
  size_t end = 0;
  for (const kestrin_table_field &field : table_fields) {
    // Suppose a one-byte number sits at offset 10, so end is 11. An address after it must then be
    // at 12. If a four-byte member between them had no entry, the address would be at 16 and the
    // walk fails; if the missing member were one byte at 11, the address would still be at 12 and
    // the walk goes on. Swapped or repeated entries fail here too, since one of them lies below
    // the end already reached.
    if (field.offset != field_round_up(end, field_alignment(field))) return false;
    end = field.offset + field.size;
  }
  // The compiler pads the record to a multiple of its own alignment, so the end is rounded the
  // same way before the comparison. With an alignment of 8, a last field that ends at 1001 fits a
  // record of 1008 bytes. This is the check that notices missing members after the last entry,
  // which the loop cannot see.
  return field_round_up(end, alignof(T)) == sizeof(T);
}
// The walk runs during compilation and costs nothing at run time. The message names the usual
// cause, but entries in the wrong order, a repeated entry or a kind with the wrong alignment can
// fail the same check.
static_assert(covers_the_record(), "a field of kestrin_guest_table_set is missing from the list of its fields");

// Reads an unsigned integer out of the record by position and widens it with zeros, so a two-byte
// 0xFFFF comes back as 0x0000FFFF and can be compared directly with an entry's absent value. The
// offset is not checked against the record's size; it has to come from an entry, or from an entry
// plus a member offset inside a range or span.
uint32_t field_unsigned(const T &tables, size_t offset, size_t size) {
  // Viewing the record as unsigned char is allowed by the language's aliasing rules, and it makes
  // the offset count bytes.
  const auto *bytes = reinterpret_cast<const unsigned char *>(&tables) + offset;
  if (size == 1) return bytes[0];
  if (size == 2) {
    uint16_t value;
    // memcpy reads the member without casting to a pointer of another type, and keeps the host's
    // byte order, the order in which the member was stored.
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // Sizes other than 1 and 2 end up here and read four bytes. An entry of another size would yield
  // only its first four bytes, or read past a shorter member.
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Fetches a pointer member without knowing its exact type, by copying its bytes into a const void
// pointer. That serves the names and codes kinds alike, and relies on their pointers having the
// representation of a void pointer. The result is good for a null test; the entry does not record
// what type it points to.
const void *field_pointer(const T &tables, size_t offset) {
  const void *pointer;
  std::memcpy(&pointer, reinterpret_cast<const unsigned char *>(&tables) + offset, sizeof pointer);
  return pointer;
}

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it,
// and pointers to its entries, without copying.
std::span<const kestrin_table_field> kestrin_table_fields() { return table_fields; }

// Compares the whole string, case included, against one entry after another. An array is reachable
// only through its elements: "warp_variables[0]" is found, while "warp_variables" alone gives
// null. Data-table names such as "data[27]" are not in this list either, so a caller that accepts
// them must deal with them apart from this lookup. The cost grows with the length of the list.
const kestrin_table_field *kestrin_table_field_find(const char *name) {
  // strcmp must not be given a null pointer, so a null name is answered as one that matches no
  // field.
  if (!name) return nullptr;
  for (const kestrin_table_field &field : table_fields) {
    // The first match is the only one: two entries with the same name would have the same offset,
    // and covers_the_record() refuses that. The returned pointer stays valid for the whole run.
    if (std::strcmp(field.name, name) == 0) return &field;
  }
  return nullptr;
}

// Gives an address or a number as 32 bits, whether or not the field is present: an absent number
// comes back as its absent value, for instance 0xFF for button_bit. Call
// kestrin_table_field_present() to tell a real value from a missing one.
uint32_t kestrin_table_field_value(const kestrin_guest_table_set &tables, const kestrin_table_field &field) {
  // An address is read as four bytes whatever size the entry states, whereas a number is read at
  // the entry's own width.
  if (kestrin_table_field_is_address(field)) return field_unsigned(tables, field.offset, sizeof(uint32_t));
  if (field.kind == kestrin_field_number) return field_unsigned(tables, field.offset, field.size);
  // Ranges, spans, names and codes have no single 32-bit value. The 0 returned for them says
  // nothing about their presence, which the presence function decides from the raw bytes.
  return 0;
}

// Decides presence by kind, as each kind marks absence in its own way. It looks only at the
// field's own bytes in this table set, and does not follow an address or a pointer to see what is
// there.
bool kestrin_table_field_present(const kestrin_guest_table_set &tables, const kestrin_table_field &field) {
  switch (field.kind) {
    case kestrin_field_range:
      // Both ends must be present, so a range with only one of them filled in counts as absent.
      // The entry's offset locates the struct, and offsetof adds the place of each end within it.
      return kestrin_guest_present(field_unsigned(tables, field.offset + offsetof(kestrin_guest_range, start), 4)) &&
             kestrin_guest_present(field_unsigned(tables, field.offset + offsetof(kestrin_guest_range, end), 4));
    case kestrin_field_span:
      return kestrin_guest_present(field_unsigned(tables, field.offset + offsetof(kestrin_guest_span, start), 4));
    case kestrin_field_number:
      // With an absent value of 0, a number that is 0 is absent, as for play_value. With 0xFF, as
      // for button_bit, 0 is present and only 0xFF is absent.
      return kestrin_table_field_value(tables, field) != field.none;
    case kestrin_field_names:
    case kestrin_field_codes:
      // Only the pointer is tested. A list that exists but has nothing useful in it still counts
      // as present.
      return field_pointer(tables, field.offset) != nullptr;
    default:
      // The remaining kinds are single addresses. They go through kestrin_guest_present(), the
      // same test that the ends of a range and the start of a span get, and not through the
      // entry's absent value.
      return kestrin_guest_present(kestrin_table_field_value(tables, field));
  }
}
