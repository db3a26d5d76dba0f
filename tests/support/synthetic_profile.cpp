#include "support/synthetic_profile.h"

#include "game/rom.h"
#include "game/sha1.h"

namespace kestrin::test {

namespace {

constexpr uint32_t wram(uint16_t address) { return kestrin_guest_address(address, 0); }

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
