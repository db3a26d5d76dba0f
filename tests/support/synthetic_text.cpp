/*
 * Builds the small Game Boy text engine that tests run: its routines, the font and per-character
 * bytes they read, and the text tables in a ROM bank of their own. A text_line call walks a text
 * up to its zero, has text_character compose each glyph with its four bytes, and ends with
 * text_cursor. The line's work area is in WRAM bank 7, which the drawing routines do not select,
 * so it has to be mapped before they run. Adding the routines also names their addresses in the
 * game's table set, and placing the texts puts the data they read into the ROM.
 */
#include "support/synthetic_text.h"

#include "support/text_rom.h"

#include <bit>
#include <cstring>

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

uint8_t synthetic_text_ink(uint8_t code, uint32_t row) {
  const uint8_t mask = code == 'a' ? 0xF0 : code == 'i' ? 0x80 : code == 'w' ? 0xFF : code == 'm' ? 0x7E : 0;
  if (mask == 0 || row % 3 != 2) {
    return mask;
  }
  // The leading zeros give the first inked column: 'm' (0x7E) has one, so rows 2, 5, 8, 11 and 14
  // are 0x40.
  return static_cast<uint8_t>(0x80 >> std::countl_zero(mask));
}

uint8_t synthetic_text_font_row(uint8_t code, uint32_t row) {
  // Row 2 of 'm' is 0x40 in ink and 0xBF here; a code without ink gives 0xFF in every row.
  return static_cast<uint8_t>(~synthetic_text_ink(code, row));
}

SyntheticTextInfo synthetic_text_info(uint8_t code) {
  switch (code) {
    case 'a':
      return {3, 1, 0, 0};
    case 'i':
      return {3, 2, 1, 0};
    case 'w':
      return {3, 3, 2, 0};
    case 'm':
      return {4, 1, 0, 1};
    case ' ':
      return {3, 0, 7, 0};
    default:
      return {3, 0, 0, 0};
  }
}

void synthetic_add_text_routines(SyntheticGame &game) {
  constexpr uint16_t positions = synthetic_text_positions, tiles = synthetic_text_tiles;
  constexpr uint16_t line_position = synthetic_text_line_position, line_index = synthetic_text_line_index;
  constexpr uint16_t gate = synthetic_text_gate, gate_at = synthetic_text_gate_at;
  game.routine("text_character", 0, [](Asm &a) {
    a.push(R16::HL).push(R16::AF);
    // HL = 16 * code, then the font's high byte is added; this works because the font's low byte
    // is 0. Code 0x61 gives 0x0610, then 0x3610.
    a.ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).add_hl(R16::HL).add_hl(R16::HL).add_hl(R16::HL);
    a.ld(R8::A, R8::H).add(synthetic_text_font >> 8).ld(R8::H, R8::A);
    for (int row = 0; row < 16; ++row) {
      // Each row is written to both bit planes, so a pixel is colour 0 or 3, and a glyph takes 32
      // bytes at BC.
      a.ld_a_hli().ld_at_a(R16::BC).inc(R16::BC).ld_at_a(R16::BC).inc(R16::BC);
    }
    // The row copy overwrote A, so the code comes back from the stack to index the four-byte
    // entries: 0x61 * 4 + 0x3A00 = 0x3B84.
    a.pop(R16::AF);
    a.ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).add_hl(R16::HL);
    a.ld(R8::A, R8::H).add(synthetic_text_info_at >> 8).ld(R8::H, R8::A);
    for (int array = 0; array < 4; ++array) {  // attribute, delay, style, voice: 16 bytes apart
      // E moves on before each write, so the boundary byte DE came in with is left alone. Only E
      // is added to: from position 15 it ends at 0x4F, so no carry into D is needed.
      a.ld(R8::A, R8::E).add(16).ld(R8::E, R8::A).ld_a_hli().ld_at_a(R16::DE);
    }
    a.pop(R16::HL).ret();
  });
  // LD A,E; ADD A,A; OR 0x60; LD B,A; INC B; LD (HL),B.
  game.routine("text_cursor", 0, [](Asm &a) { a.db({0x7B, 0x87, 0xF6, 0x60, 0x47, 0x04, 0x70}).ret(); });
  game.routine("text_line", 0, [](Asm &a) {
    a.xor_(R8::A).ld_a16_a(line_position).ld_a16_a(line_index);
    // The zero test comes before the push, so the path to text_line_done leaves nothing on the
    // stack. The code is saved because the gate check uses A and B.
    a.label("text_line_next").ld_a_hli().or_(R8::A).jr(Cond::Z, "text_line_done").push(R16::AF);
    a.ld_a_a16(gate_at).ld(R8::B, R8::A).ld_a_a16(line_index).cp(R8::B).jr(Cond::NZ, "text_line_draw");
    // Spins until something outside this routine makes the gate nonzero; the routine does not
    // close it again.
    a.label("text_line_wait").ld_a_a16(gate).or_(R8::A).jr(Cond::Z, "text_line_wait");
    a.label("text_line_draw").ld_a_a16(line_position).ld(R8::E, R8::A).ld(R8::D, positions >> 8);
    a.ld(R8::C, R8::A).ld(R8::B, 0);
    // BC = position * 32, one composed column per position. Position 9 gives 0x0120, and with the
    // high byte of the tiles added 0xD120.
    for (int shift = 0; shift < 5; ++shift) {
      a.sla(R8::C).rl(R8::B);
    }
    a.ld(R8::A, R8::B).add(tiles >> 8).ld(R8::B, R8::A);
    a.pop(R16::AF).call("text_character");
    a.ld_a_a16(line_index).inc(R8::A).ld_a16_a(line_index);
    // The position stops at 15 while the index goes on counting, so a 17th character is drawn over
    // the 16th. After a full line the cursor therefore gets 15, not 16; an empty text gives it 0.
    a.ld_a_a16(line_position).cp(15).jr(Cond::Z, "text_line_next").inc(R8::A).ld_a16_a(line_position);
    a.jr("text_line_next");
    a.label("text_line_done")
        .ld_a_a16(line_position)
        .ld(R8::E, R8::A)
        .ld(R16::HL, synthetic_text_cursor)
        .call("text_cursor")
        .ret();
  });
  game.routine("text_reveal", 0, [](Asm &a) {
    constexpr uint16_t scratch = synthetic_text_scratch, reveal_position = synthetic_text_reveal_position;
    a.ld(R16::HL, scratch).ld(R16::DE, scratch + 0x20);
    a.db({0x7B, 0xD6, 0x20, 0x5F, 0x7E, 0x12, 0x16, reveal_position >> 8, 0x1E, static_cast<uint8_t>(reveal_position)});
    // DE now holds the reveal position's address, whose two bytes are spliced into the code above.
    // Each call adds one, with no upper limit here.
    a.ld_a_at(R16::DE).inc(R8::A).ld_at_a(R16::DE).ret();
  });
  game.routine("text_copy", 0, [](Asm &a) { a.ret(); });
  // The popped return address points at the request, so adding 7 resumes just after it: a CALL at
  // 0xC0A0 returns to 0xC0AA instead of 0xC0A3. HL and DE are lost.
  game.routine("text_request", 0, [](Asm &a) { a.pop(R16::HL).ld(R16::DE, 7).add_hl(R16::DE).jp_hl(); });
  game.routine("request_caller", 0, [](Asm &a) { a.jp(synthetic_text_request_stub); });
  game.routine("select_bank7", 0, [](Asm &a) { a.select_wram_bank(7).ret(); });
  game.routine("text_looked_up", 0, [](Asm &a) { a.ret(); });
  game.routine("text_lookup", 0, [](Asm &a) {
    // A and HL are loaded before the call, so whatever they hold when text_looked_up returns is
    // the answer the caller gets.
    a.ld(R8::A, synthetic_text_table_bank).ld(R16::HL, synthetic_text_table).call("text_looked_up").ret();
  });
  kestrin_guest_table_set &t = game.tables;
  t.text_lookup_routine = game.guest_address("text_looked_up");
  t.text_table_point = kestrin_guest_address(synthetic_text_points, synthetic_text_table_bank);
  t.text_second_point = kestrin_guest_address(synthetic_text_points + 3, synthetic_text_table_bank);
  t.text_third_point = kestrin_guest_address(synthetic_text_points + 6, synthetic_text_table_bank);
  t.text_split_group = 0;
  t.text_group = kestrin_guest_address(synthetic_text_group, 7);
  t.text_index = kestrin_guest_address(synthetic_text_index, 7);
  t.text_line_routine = game.guest_address("text_line");
  t.text_character_routine = game.guest_address("text_character");
  t.text_cursor_routine = game.guest_address("text_cursor");
  t.text_reveal_routine = game.guest_address("text_reveal");
  t.text_copy_routine = game.guest_address("text_copy");
  t.text_request_routine = game.guest_address("text_request");
  synthetic_name_text_work_area(t);
}

namespace {

// The text points and the table of groups 0 to 4 (group 4 the texts) in the table bank.
void place_text_tables(TestRom &rom, const std::vector<std::string> &texts) {
  constexpr uint8_t bank = synthetic_text_table_bank;
  constexpr uint64_t table_at = synthetic_text_table - 0x4000;  // in the bank
  std::vector<uint8_t> bytes(0x4000, 0);
  // The buffer stands for the whole bank, so the table's offsets are offsets in the bank; adding
  // 0x4000 turns one into a guest address.
  TextTable table(bytes, table_at, {1, 1, 1, 1, static_cast<uint32_t>(texts.size())});
  for (uint32_t i = 0; i < texts.size(); ++i) {
    std::vector<uint8_t> text(texts[i].begin(), texts[i].end());
    text.push_back(0);
    table.text(4, i, text);
  }
  const uint16_t base0 = static_cast<uint16_t>(0x4000 + table.base0());
  const uint16_t at = synthetic_text_table;
  // Three bytes per point, matching the +0, +3 and +6 named in the table set. The first has its
  // bank last, the other two have it first.
  const std::vector<uint8_t> points = {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), bank,
                                       bank, static_cast<uint8_t>(base0), static_cast<uint8_t>(base0 >> 8),
                                       bank, static_cast<uint8_t>(base0), static_cast<uint8_t>(base0 >> 8)};
  rom.place(bank, synthetic_text_points, points);
  // Only the table's own part is placed, as the buffer's zeros before it cover the points just
  // written.
  rom.place(bank, synthetic_text_table, std::span(bytes).subspan(table_at, table.end() - table_at));
}

}  // namespace

std::vector<uint16_t> synthetic_place_texts(TestRom &rom, const std::vector<std::string> &texts) {
  std::vector<uint16_t> offsets;
  std::vector<uint8_t> bytes;
  for (const std::string &text : texts) {
    // The address is taken before the text is added: "ai" and "w" start at 0x3800 and 0x3803.
    // Texts and their zeros have 0x200 bytes before the per-character bytes begin.
    offsets.push_back(static_cast<uint16_t>(synthetic_texts_at + bytes.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  rom.place(0, synthetic_texts_at, bytes);
  std::vector<uint8_t> info(1024), glyphs(16 * synthetic_text_font_codes);
  for (uint32_t code = 0; code < 256; ++code) {
    const SyntheticTextInfo i = synthetic_text_info(static_cast<uint8_t>(code));
    // The struct's member order is the order in ROM, and so the order in which text_character
    // fills the arrays.
    std::memcpy(info.data() + 4 * code, &i, 4);
    // All 256 codes get their four bytes, but glyphs stop at 128 codes, which fill 0x3000 to
    // 0x37FF right up to the texts.
    for (uint32_t row = 0; row < 16 && code < synthetic_text_font_codes; ++row) {
      glyphs[16 * code + row] = synthetic_text_font_row(static_cast<uint8_t>(code), row);
    }
  }
  rom.place(0, synthetic_text_info_at, info);
  rom.place(0, synthetic_text_font, glyphs);
  place_text_tables(rom, texts);
  return offsets;
}

}  // namespace kestrin::test
