// The text work area of a synthetic game: where the game's text routines keep a line being drawn, in WRAM
// bank 7 as the released games keep it, and the two text bytes of WRAM bank 0, named in a guest table set.
// Tests and fuzz targets that run the text aids (compact text, the host text box) place their routines and
// font themselves and name them; synthetic_name_text_work_area names the rest.
//
// The text game (last section): routines that draw a line through the work area the way the released games
// do, with their texts, per-character bytes and font in ROM bank 0, for the running fixture game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guest/profile.h"
#include "support/synthetic_profile.h"
#include "support/test_rom.h"

namespace kestrin::test {

// The font (ROM bank 0): the glyphs of codes 0-127, which the kit's texts keep to; a glyph read for a higher
// code reads the texts and per-character bytes placed after them.
inline constexpr uint16_t synthetic_text_font = 0x3000;
inline constexpr uint32_t synthetic_text_font_codes = 128;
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

// ---- The text game

// ROM bank 0: the lines' texts and each character's four per-position bytes, after the font's glyphs (the
// routines below them have 0x2000-0x2FFF).
inline constexpr uint16_t synthetic_texts_at = 0x3800, synthetic_text_info_at = 0x3A00;
// WRAM bank 0: the copy request's caller (code a test writes), the cursor's tile, a gate the line routine waits
// at before one character, the line routine's counters, and the reveal routine's scratch bytes.
inline constexpr uint16_t synthetic_text_request_stub = 0xC0A0, synthetic_text_cursor = 0xC0B2,
                          synthetic_text_gate = 0xC0B3, synthetic_text_gate_at = 0xC0B4,
                          synthetic_text_line_position = 0xC0B5, synthetic_text_line_index = 0xC0B6,
                          synthetic_text_scratch = 0xC0B8;

// A glyph's ink columns by code ('a' 0-3, 'i' 0, 'w' 0-7, 'm' 1-6, nothing else inked); every third row inks
// only the glyph's first column, so that compositions are compared pixel by pixel.
uint8_t synthetic_text_ink(uint8_t code, uint32_t row);
// The font's 16 rows of one code: paper bits set.
uint8_t synthetic_text_font_row(uint8_t code, uint32_t row);
// Each code's attribute, delay, style and voice bytes, as the character routine writes them.
struct SyntheticTextInfo {
  uint8_t attribute, delay, style, voice;
};
SyntheticTextInfo synthetic_text_info(uint8_t code);

// The text tables (ROM bank synthetic_text_table_bank), in the layout the text readers take: the three text
// points at the bank's start (the table's address and bank, then twice the texts' bank and address), the table
// after them with groups 0 to 4, the dictionaries 0 to 3 one text each (the first text) and group 4 holding the
// placed texts in their order. WRAM bank 7: the text the lookup routine is asked for (group, index).
inline constexpr uint32_t synthetic_text_table_bank = 0x3E;
inline constexpr uint16_t synthetic_text_points = 0x4000, synthetic_text_table = 0x4010;
inline constexpr uint16_t synthetic_text_group = 0xD444, synthetic_text_index = 0xD445;

// Adds the game's text routines (bank 0) and names them and the work area in the game's tables:
// - "text_character": A = code, BC = where its glyph goes, DE = its position's boundary byte; HL is kept;
// - "text_cursor": E = positions drawn, HL = the cursor's tile;
// - "text_line": HL = a text ending in 0, each character drawn at the next of 16 positions (the last one again
//   past them), waiting for the gate before the character numbered at gate_at; then the cursor after them;
// - "text_reveal": shows the next position; "text_copy" returns at once; "text_request" takes the 7-byte
//   request after its CALL; "request_caller" jumps to the request stub; "select_bank7" selects WRAM bank 7;
// - "text_lookup": the game's text lookup, answering its own text as A = the table bank and HL = the table's
//   address (it reads nothing), then calling "text_looked_up" (a RET, the lookup point), where the guest serves
//   a language's text; the text points, the group and index variables and the text's bank are named too.
void synthetic_add_text_routines(SyntheticGame &game);
// Places the texts (each ending in 0), the per-character bytes and the font, and the text tables holding the
// texts in group 4; the texts' addresses in bank 0.
std::vector<uint16_t> synthetic_place_texts(TestRom &rom, const std::vector<std::string> &texts);

}  // namespace kestrin::test
