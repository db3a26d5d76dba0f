#include "support/synthetic_profile.h"

#include "game/rom.h"
#include "game/sha1.h"

namespace kestrin::test {

namespace {

constexpr uint32_t wram(uint16_t address) { return kestrin_guest_address(address, 0); }

// Every input of the transition policy, each at an address of its own: bytes from synthetic_policy_inputs on,
// the tables and ranges in WRAM bank 0 above them, Link's swim and animation variables on his page of bank 1,
// the camera and the palette flags in HRAM.
void place_transition_inputs(kestrin_guest_table_set &t) {
  uint16_t next = synthetic_policy_inputs;
  const auto byte = [&next](uint32_t &entry, uint16_t size = 1) {
    entry = wram(next);
    next = static_cast<uint16_t>(next + size);
  };
  for (uint32_t *entry : {&t.large_room,
                          &t.game_state,
                          &t.play_submode,
                          &t.text_state,
                          &t.link_flags,
                          &t.transition_substate,
                          &t.policy_input_6,
                          &t.speed,
                          &t.policy_input_7,
                          &t.policy_input_8,
                          &t.link_slot_page,
                          &t.policy_input_10,
                          &t.policy_input_11,
                          &t.link_mode,
                          &t.policy_input_13,
                          &t.swim_mode,
                          &t.policy_input_15,
                          &t.policy_input_16,
                          &t.policy_input_17,
                          &t.policy_input_18,
                          &t.policy_input_19,
                          &t.policy_input_20,
                          &t.policy_input_21,
                          &t.policy_input_22,
                          &t.policy_input_25,
                          &t.policy_input_26,
                          &t.policy_input_27,
                          &t.policy_input_28,
                          &t.policy_input_29,
                          &t.policy_input_30,
                          &t.policy_input_31,
                          &t.steering,
                          &t.held_keys,
                          &t.pressed_keys,
                          &t.policy_input_35,
                          &t.policy_input_36,
                          &t.policy_input_37,
                          &t.policy_input_38,
                          &t.bound_x,
                          &t.bound_y,
                          &t.policy_input_41,
                          &t.policy_input_42,
                          &t.policy_input_43,
                          &t.policy_input_44,
                          &t.policy_input_45,
                          &t.policy_input_47,
                          &t.policy_input_48,
                          &t.policy_input_49,
                          &t.palette_thread_mode,
                          &t.tileset_palette,
                          &t.loaded_tileset_palette,
                          &t.state_modifier,
                          &t.simulated_input,
                          &t.swim_speed_variable,
                          &t.active_group,
                          &t.active_room,
                          &t.scroll_request}) {
    byte(*entry);
  }
  byte(t.policy_input_23, 2);
  byte(t.policy_input_24, 5);
  byte(t.policy_input_46, 3);
  byte(t.respawn_point, 2);
  for (uint32_t &entry : t.six_bytes) {
    byte(entry);
  }
  t.sprite_buffer = wram(synthetic_sprite_buffer);
  t.room_tiles = wram(synthetic_room_tiles);
  t.room_tiles_b = wram(synthetic_room_tiles_b);
  t.flags_c = {wram(synthetic_flags_c), 16};
  t.flags_d = {wram(synthetic_flags_d), 16};
  for (uint32_t i = 0; i < 4; ++i) {
    t.swim_variables[i] = kestrin_guest_address(static_cast<uint16_t>(synthetic_swim_variables + i), 1);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    t.scroll_variables[i] = kestrin_guest_address(static_cast<uint16_t>(synthetic_animation + i), 1);
  }
  t.scroll_pointer = kestrin_guest_address(static_cast<uint16_t>(synthetic_animation + 3), 1);
  t.hram_flags = wram(synthetic_hram_flags);
  t.view_x = wram(synthetic_view_x);
  t.view_y = wram(synthetic_view_y);
  t.tile_type_table = kestrin_guest_address(0x5000, 3);
  t.rom_addresses[0] = kestrin_guest_address(0x4800, 2);
  t.rom_addresses[1] = kestrin_guest_address(0x4900, 2);
  t.rom_addresses[2] = kestrin_guest_address(0x4A00, 2);
  t.rom_addresses[3] = kestrin_guest_address(0x4B00, 2);
  t.policy_constant = 0x01020304;
  t.policy_constants_16[0] = 0x0506;
  t.policy_constants_16[1] = 0x0708;
}

kestrin_guest_table_set synthetic_tables() {
  kestrin_guest_table_set t;
  uint32_t *points[synthetic_routine_count] = {&t.transition_routine, &t.room_load_routine, &t.interaction_slot_routine,
                                               &t.enemy_slot_routine, &t.part_slot_routine, &t.warp_routine,
                                               &t.text_routine,       &t.treasure_routine,  &t.menu_routine,
                                               &t.save_routine,       &t.joypad_routine};
  for (uint32_t i = 0; i < synthetic_routine_count; ++i) {
    *points[i] = kestrin_guest_address(synthetic_routine(static_cast<Routine>(i)), 0);
  }
  t.transition_state = wram(synthetic_transition_state);
  t.scroll_mode = wram(synthetic_scroll_mode);
  t.transition_direction = wram(synthetic_transition_direction);
  t.text_choice = wram(synthetic_text_choice);
  t.keys = wram(synthetic_keys);
  t.link_position_gate = wram(synthetic_link_gate);
  t.room_flags = wram(synthetic_room_flags);
  t.thread_table = wram(synthetic_thread_table);
  t.dump_buffer = wram(synthetic_dump_buffer);
  t.dump_buffer_fill = wram(synthetic_dump_fill);
  t.flag_ranges[0] = {wram(synthetic_flags_a), 16};
  t.flag_ranges[1] = {wram(synthetic_flags_b), 8};
  for (int i = 0; i < kestrin_guest_stack_count; ++i) {
    t.stacks[i] = {wram(synthetic_stacks[i][0]), wram(synthetic_stacks[i][1])};
  }
  t.dump_hram_ignored = {wram(synthetic_hram_ignored_start), wram(synthetic_hram_ignored_end)};
  t.dump_wram_ignored = {wram(synthetic_wram_ignored_start), wram(synthetic_wram_ignored_end)};
  t.dump_buffer_length = 32;
  t.lcd_byte = wram(synthetic_lcd_byte);
  t.bar_tiles = kestrin_guest_address(synthetic_bar_tiles, synthetic_bar_bank);
  t.bar_attributes = kestrin_guest_address(synthetic_bar_attributes, synthetic_bar_bank);
  t.lcdc_copy = wram(synthetic_lcdc_copy);
  place_transition_inputs(t);
  return t;
}

}  // namespace

void place_synthetic_routines(TestRom &rom) {
  for (uint32_t i = 0; i < synthetic_routine_count; ++i) {
    const auto routine = static_cast<Routine>(i);
    Asm code(synthetic_routine(routine));
    if (routine == Routine::interaction_slot || routine == Routine::enemy_slot || routine == Routine::part_slot) {
      code.ld_a_a16(synthetic_slot_result).or_(R8::A);
    }
    code.ret();
    rom.place(0, code);
  }
}

SyntheticGame::SyntheticGame() : tables(synthetic_tables()) {
  compat.id = "synthetic";
  compat.name = "Synthetic game";
  compat.kind = 1;
  compat.family = 1;
  compat.continuous_transitions = compat.item_hotkeys = compat.continuous_swim = compat.zoom_out = 1;
  compat.swim_hold = compat.continuous_diagonal = compat.predict_collisions = compat.room_code_replay = 1;
  compat.continuous_steps = compat.continuous_line = compat.cheats = compat.compact_text = 1;
  compat.host_text_box = compat.text_size = compat.text_instant = 1;
  compat.guest_tables = &tables;
  compat.data_tables = &data;
  compat.room_flag_pages = room_flag_pages;
  compat.map_width = compat.map_height = 14;
  compat.language_bank = 0x70;
}

int SyntheticGame::enroll(std::span<const uint8_t> image) {
  char sha1[41];
  kestrin_sha1_hex(image.data(), image.size(), sha1);
  digest = sha1;
  if (kestrin_rom_seam_add_known(sha1, compat.family, compat.kind) != 0) {
    return -1;
  }
  return kestrin_compat_seam_add(sha1, &compat);
}

void synthetic_clear() {
  kestrin_rom_seam_clear_known();
  kestrin_compat_seam_clear();
}

}  // namespace kestrin::test
