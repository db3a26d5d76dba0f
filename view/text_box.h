// The game's dialogue box as a model the view can draw again at another width.
//
// The game draws its box into the background map as 5 rows of 18 cells: rows 0-3 hold two lines of 8x16
// glyphs (an upper and a lower tile each), row 4 closes the box; columns 0 and 17 are its sides, and inner
// column c (0-15) is column c + 1. Glyph tiles are numbered after their place: line 1's glyph in inner column c
// is tiles 0x40 + 2c (upper) and 0x41 + 2c (lower), line 2's 0x60 + 2c and 0x61 + 2c, all in VRAM bank 0. The
// blank cell is tile 2 with attributes 0x80. Every other cell (sides, arrows, icons) is a picture cell, drawn
// from VRAM as the game wrote it.
//
// The model keeps which prepared line each text row shows and how far it is revealed, and every picture cell
// with its place. Drawing stretches the box to a text width of up to 256 pixels: its glyphs come from the
// guest's prepared lines laid out for that width, its picture cells keep their inner column (moved right by the
// shift of the line their row shows), the closing row goes to the last row.
//
// Pure: reads and writes only what it is given, allocates nothing.
#pragma once

#include <cstdint>

#include "guest/guest_text_box.h"

inline constexpr uint32_t kestrin_text_box_rows = 5;
inline constexpr uint32_t kestrin_text_box_columns = 18;
inline constexpr uint32_t kestrin_text_box_cells = kestrin_text_box_rows * kestrin_text_box_columns;
inline constexpr uint32_t kestrin_text_box_max_text_width = 256;

// Results of kestrin_text_box_read.
enum : int {
  kestrin_text_box_read_box = 0,
  kestrin_text_box_not_box = 1,       // a side cell (column 0, or column 17 of rows 0-3) is not blank
  kestrin_text_box_line_absent = 2,   // a row shows a line the guest has not prepared
  kestrin_text_box_inconsistent = 3,  // a glyph in the wrong column, after a blank, of another line or half
                                      // than the row's first, or in a side or the closing row
};

// Where a picture cell sits in the game's box.
enum : uint8_t {
  kestrin_text_box_left_side = 0,
  kestrin_text_box_inner = 1,
  kestrin_text_box_right_side = 2,
};

struct kestrin_text_box_row {
  uint8_t line;         // 0 no text, else 1 or 2: the prepared line whose glyphs the row shows
  uint8_t half;         // 0 the glyphs' upper tiles, 1 their lower ones
  uint8_t last_column;  // the column (1-16) of the row's last glyph tile
  uint16_t revealed;    // pixels of the line drawn, counted from its first column
};

struct kestrin_text_box_cell {
  uint8_t place;   // kestrin_text_box_left_side, _inner or _right_side
  uint8_t column;  // the inner column c for an inner cell, else 0
  uint8_t row;     // 0-4
  uint8_t tile, attributes;
};

struct kestrin_text_box_model {
  kestrin_text_box_row rows[kestrin_text_box_rows];     // row 4 never shows a line
  uint32_t cell_count;                                  // at most 90
  kestrin_text_box_cell cells[kestrin_text_box_cells];  // in reading order
};

// What drawing reads besides the model.
struct kestrin_text_box_sources {
  const uint8_t *vram;                    // 16384 bytes: bank 0 then bank 1
  uint32_t tile_addressing;               // not 0: tiles 0-127 at 0x9000 (LCDC bit 4 clear); 0: all at 0x8000
  const uint8_t *bg_palettes;             // 64 bytes: 8 palettes x 4 little-endian RGB555 colours
  const uint32_t *colour_table;           // 32768 pixels, one per 15-bit colour, or none (kestrin_ppu_rgb555)
  const kestrin_text_box_line *lines[3];  // the guest's prepared lines 0-2, each or none; line 0 is never shown
};

// Reads the 90 cells (tile numbers and attributes, 18 to a row). present[n] is not 0 when prepared line n exists
// and has text. The model is cleared first and holds what was read up to a fault. Answers one of the results
// above.
int kestrin_text_box_read(const uint8_t *tiles, const uint8_t *attributes, const uint8_t *present,
                          kestrin_text_box_model *model);

// Sets the revealed width of every row that shows a line given in lines[0..2]: the line's whole width, or for
// the line being typed the pixel the guest's reveal state has reached, when that is less.
void kestrin_text_box_reveal(kestrin_text_box_model *model, const kestrin_text_box_reveal_state *state,
                             const kestrin_text_box_line *const *lines);

// Draws the whole box: (min(text width, 256) / 8 + 2) tiles wide, (2 x lines + 1) tiles high, lines taken as 2
// or 3. out is row by row, `stride` pixels apart; pixels at or past `width` columns or `height` rows of out are
// not written.
void kestrin_text_box_draw(const kestrin_text_box_model *model, const kestrin_text_box_sources *sources,
                           uint32_t text_width, uint32_t lines, uint32_t *out, uint32_t stride, uint32_t width,
                           uint32_t height);
