#include "support/synthetic_text.h"

namespace kestrin::test {

void synthetic_name_text_work_area(kestrin_guest_table_set &t) {
  auto bank7 = [](uint16_t address) { return kestrin_guest_address(address, 7); };
  t.font = kestrin_guest_address(synthetic_text_font, 0);
  t.text_tiles = bank7(synthetic_text_tiles);
  t.text_positions = bank7(synthetic_text_positions);
  t.text_reveal_position = bank7(synthetic_text_reveal_position);
  t.text_first_tile = bank7(synthetic_text_first_tile);
  t.text_map_base = bank7(synthetic_text_map_base);
  t.text_routine_state = bank7(synthetic_text_routine_state);
  t.text_map_tiles = bank7(synthetic_text_map_tiles);
  t.text_map_attributes = bank7(synthetic_text_map_attributes);
  t.text_tile_list = bank7(synthetic_text_tile_list);
  t.text_kept = bank7(synthetic_text_kept);
  t.text_characters = bank7(synthetic_text_codes);
  t.text_delay_counter = bank7(synthetic_text_delay_counter);
  t.text_bank = bank7(synthetic_text_bank);
  t.text_address = bank7(synthetic_text_address);
  t.text_state = kestrin_guest_address(synthetic_text_state, 0);
  t.text_box_flag = kestrin_guest_address(synthetic_text_box_flag, 0);
}

}  // namespace kestrin::test
