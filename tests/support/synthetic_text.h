// The text work area of a synthetic game: where the game's text routines keep a line being drawn, in WRAM
// bank 7 as the released games keep it, and the two text bytes of WRAM bank 0, named in a guest table set.
// Tests and fuzz targets that run the text aids (compact text, the host text box) place their routines and
// font themselves and name them; synthetic_name_text_work_area names the rest.
#pragma once

#include <cstdint>

#include "guest/profile.h"

namespace kestrin::test {

// The font (4096 bytes, ROM bank 0).
inline constexpr uint16_t synthetic_text_font = 0x3000;
// WRAM bank 7: the line's 16 composed tile columns, the five per-position arrays (16 bytes apart), the
// reveal position, first tile, tile map base and routine state, the box's tile map (tiles, attributes), the
// tile list, the kept-characters buffer, each position's code, the delay counter, and the text's bank and
// 16-bit address.
inline constexpr uint16_t synthetic_text_tiles = 0xD000, synthetic_text_positions = 0xD200,
                          synthetic_text_reveal_position = 0xD260, synthetic_text_first_tile = 0xD261,
                          synthetic_text_map_base = 0xD262, synthetic_text_routine_state = 0xD263,
                          synthetic_text_map_tiles = 0xD300, synthetic_text_map_attributes = 0xD380,
                          synthetic_text_tile_list = 0xD400, synthetic_text_kept = 0xD410,
                          synthetic_text_codes = 0xD430, synthetic_text_delay_counter = 0xD440,
                          synthetic_text_bank = 0xD441, synthetic_text_address = 0xD442;
// WRAM bank 0: the text state and the box flag.
inline constexpr uint16_t synthetic_text_state = 0xC0B0, synthetic_text_box_flag = 0xC0B1;

// Names the font, the work area and the two bank-0 bytes above in `tables`.
void synthetic_name_text_work_area(kestrin_guest_table_set &tables);

}  // namespace kestrin::test
