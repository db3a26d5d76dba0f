/*
 * Reads the game's text box from its tile and attribute buffers into a model, and redraws it from
 * that model with a wider text area and two or three lines. kestrin_text_box_read comes first and
 * finds which line and half each row shows, keeping other tiles as separate cells.
 * kestrin_text_box_reveal can then replace the whole-tile reveal widths with pixel widths, and
 * kestrin_text_box_draw combines the cells with the text lines. The text itself is drawn from the
 * caller's line data, not from the glyph tiles in VRAM.
 */
#include "view/text_box.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "render/ppu.h"

namespace {

constexpr uint8_t blank_tile = 2;
constexpr uint8_t blank_attributes = 0x80;
constexpr uint8_t attribute_bank = 0x08;
constexpr uint32_t bank_size = 0x2000;
// Lines are numbered 1 and 2; slot 0 stands for no line.
constexpr uint32_t line_slots = 3;
constexpr uint32_t max_line_columns = 32;  // kestrin_text_box_line holds 32 tile columns
constexpr uint32_t column_bytes = 32;      // the upper tile, then the lower one
constexpr uint32_t tile_bytes = 16;
constexpr uint32_t max_box_columns = kestrin_text_box_max_text_width / 8 + 2;
constexpr uint32_t max_box_rows = 7;  // three lines and the closing row

bool is_blank(uint8_t tile, uint8_t attributes) { return tile == blank_tile && attributes == blank_attributes; }

bool is_glyph(uint8_t tile, uint8_t attributes) {
  return tile >= 0x40 && tile <= 0x7F && (attributes & attribute_bank) == 0;
}

// A cheap first test that rejects tile maps that are not this box before any row is interpreted.
bool frame_is_blank(const uint8_t *tiles, const uint8_t *attributes) {
  for (uint32_t r = 0; r < kestrin_text_box_rows; ++r) {
    const uint32_t left = r * kestrin_text_box_columns;
    const uint32_t right = left + kestrin_text_box_columns - 1;
    if (!is_blank(tiles[left], attributes[left])) {
      return false;
    }
    // The closing row's right end is the game's to draw (an arrow, for one).
    if (r + 1 < kestrin_text_box_rows && !is_blank(tiles[right], attributes[right])) {
      return false;
    }
  }
  return true;
}

void append_cell(kestrin_text_box_model *model, uint8_t place, uint32_t column, uint32_t row, uint8_t tile,
                 uint8_t attributes) {
  model->cells[model->cell_count++] = {place, static_cast<uint8_t>(column), static_cast<uint8_t>(row), tile,
                                       attributes};
}

// A glyph tile in inner column k of a text row: its column and the row's line and half must agree.
int read_glyph(kestrin_text_box_row &row, uint32_t k, uint8_t tile, bool blank_seen) {
  if (((tile >> 1) & 15u) != k - 1 || blank_seen) {
    return kestrin_text_box_inconsistent;
  }
  const uint8_t line = tile < 0x60 ? 1 : 2;
  const uint8_t half = tile & 1;
  if (row.line == 0) {
    row.line = line;
    row.half = half;
  } else if (row.line != line || row.half != half) {
    return kestrin_text_box_inconsistent;
  }
  row.last_column = static_cast<uint8_t>(k);
  // Whole tiles only: a last glyph at k = 4 gives 32 pixels.
  row.revealed = static_cast<uint16_t>(8 * k);
  return kestrin_text_box_read_box;
}

int read_row(const uint8_t *tiles, const uint8_t *attributes, uint32_t r, kestrin_text_box_model *model) {
  kestrin_text_box_row &row = model->rows[r];
  bool blank_seen = false;
  for (uint32_t k = 0; k < kestrin_text_box_columns; ++k) {
    const uint8_t tile = tiles[r * kestrin_text_box_columns + k];
    const uint8_t attribute = attributes[r * kestrin_text_box_columns + k];
    const bool inner = k >= 1 && k <= 16;
    if (inner && r + 1 < kestrin_text_box_rows) {
      if (is_glyph(tile, attribute)) {
        if (const int result = read_glyph(row, k, tile, blank_seen); result != kestrin_text_box_read_box) {
          return result;
        }
      } else if (is_blank(tile, attribute)) {
        blank_seen = true;
      } else {
        // Anything that is neither text nor blank is kept as a cell, so it can be drawn over the
        // text later. It does not count as a gap.
        append_cell(model, kestrin_text_box_inner, k - 1, r, tile, attribute);
      }
    } else if (is_blank(tile, attribute)) {
      blank_seen = false;
    } else if (is_glyph(tile, attribute)) {
      // Glyph tiles belong only in the inner columns of the text rows, so one in the closing row
      // means the buffers do not hold a plain text box.
      return kestrin_text_box_inconsistent;
    } else if (inner) {
      append_cell(model, kestrin_text_box_inner, k - 1, r, tile, attribute);
    } else {
      append_cell(model, k == 0 ? kestrin_text_box_left_side : kestrin_text_box_right_side, 0, r, tile, attribute);
    }
  }
  return kestrin_text_box_read_box;
}

// Gives null for number 0 and for numbers past the last slot, so callers need only one test.
const kestrin_text_box_line *line_of(const kestrin_text_box_line *const *lines, uint32_t number) {
  return number >= 1 && number < line_slots ? lines[number] : nullptr;
}

// The cap keeps column indexes inside the line's arrays whatever its count says.
uint32_t line_columns(const kestrin_text_box_line *line) { return std::min<uint32_t>(line->columns, max_line_columns); }

// The shift of the line a text row shows, or of its partner row's line when it shows none.
uint32_t row_shift(const kestrin_text_box_model *model, const kestrin_text_box_line *const *lines, uint32_t r) {
  uint32_t number = model->rows[r].line;
  if (number == 0) {
    // Rows pair up as 0 with 1 and 2 with 3, the two halves of a text line, which r ^ 1 swaps. r
    // has to be a text row: the closing row has no partner.
    number = model->rows[r ^ 1].line;
  }
  const kestrin_text_box_line *line = line_of(lines, number);
  return line ? line->shift : 0;
}

struct box_geometry {
  uint32_t columns;  // the text columns and the two sides
  uint32_t rows;     // 2 x lines + 1
};

// Index of the picture cell at each place of the drawn box, or -1.
using cell_map = std::array<int16_t, max_box_rows * max_box_columns>;

void place_cells(const kestrin_text_box_model *model, const kestrin_text_box_line *const *lines,
                 const box_geometry &box, cell_map &map) {
  map.fill(-1);
  // A count larger than the array is cut, so a model filled by other code cannot lead past its
  // end.
  const uint32_t count = std::min(model->cell_count, kestrin_text_box_cells);
  for (uint32_t i = 0; i < count; ++i) {
    const kestrin_text_box_cell &cell = model->cells[i];
    if (cell.row >= kestrin_text_box_rows || cell.place > kestrin_text_box_right_side) {
      continue;
    }
    const bool closing = cell.row + 1u == kestrin_text_box_rows;
    // The closing row moves to the bottom of the drawn box: row 4 with two lines, row 6 with
    // three.
    const uint32_t row = closing ? box.rows - 1 : cell.row;
    const uint32_t right = box.columns - 1;
    uint32_t column = 0;
    if (cell.place == kestrin_text_box_right_side) {
      column = right;
    } else if (cell.place == kestrin_text_box_inner) {
      // Cells follow their line's shift in whole tiles: inner column 5 with a shift of 16 pixels
      // goes to box column 8. One that would reach the right side is dropped.
      column = cell.column + 1u + (closing ? 0 : row_shift(model, lines, cell.row) / 8);
      if (column >= right) {
        continue;
      }
    }
    // The row step is the box's actual width, not max_box_columns, and the lookup in
    // kestrin_text_box_draw has to use the same. When two cells land on one place, the later one
    // wins.
    map[row * box.columns + column] = static_cast<int16_t>(i);
  }
}

void make_palette(const kestrin_text_box_sources *sources, std::array<uint32_t, 32> &palette) {
  for (uint32_t i = 0; i < palette.size(); ++i) {
    const auto colour =
        static_cast<uint16_t>((sources->bg_palettes[2 * i] | sources->bg_palettes[2 * i + 1] << 8) & 0x7FFF);
    // The colour has 15 bits, so a colour_table needs 32768 entries.
    palette[i] = sources->colour_table ? sources->colour_table[colour] : kestrin_ppu_rgb555(colour);
  }
}

// One tile, its `width` x `height` upper-left pixels (at most 8 each).
void draw_tile(const std::array<uint32_t, 32> &palette, const uint8_t *tile, uint8_t attributes, uint32_t *out,
               uint32_t stride, uint32_t width, uint32_t height) {
  const uint32_t base = (attributes & 7u) * 4;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      out[size_t{y} * stride + x] = palette[base + kestrin_ppu_tile_colour(tile, attributes, x, y)];
    }
  }
}

const uint8_t *vram_tile(const kestrin_text_box_sources *sources, uint8_t number, uint8_t attributes) {
  // A nonzero tile_addressing selects signed tile numbers, zero unsigned ones.
  const uint8_t lcdc = sources->tile_addressing ? 0 : kestrin_lcdc_unsigned;
  const uint32_t bank = attributes & attribute_bank ? bank_size : 0;
  return sources->vram + bank + kestrin_ppu_tile_offset(number, lcdc);
}

}  // namespace

int kestrin_text_box_read(const uint8_t *tiles, const uint8_t *attributes, const uint8_t *present,
                          kestrin_text_box_model *model) {
  *model = {};
  // The model is already cleared here, so it holds no old data on failure, but after a failure in
  // a later row it is only partly filled.
  if (!frame_is_blank(tiles, attributes)) {
    return kestrin_text_box_not_box;
  }
  for (uint32_t r = 0; r < kestrin_text_box_rows; ++r) {
    if (const int result = read_row(tiles, attributes, r, model); result != kestrin_text_box_read_box) {
      return result;
    }
    const uint8_t line = model->rows[r].line;
    // Rows are checked top to bottom and the first problem is returned, so an absent line in row 0
    // hides an inconsistency in row 2.
    if (line != 0 && present[line] == 0) {
      return kestrin_text_box_line_absent;
    }
  }
  return kestrin_text_box_read_box;
}

void kestrin_text_box_reveal(kestrin_text_box_model *model, const kestrin_text_box_reveal_state *state,
                             const kestrin_text_box_line *const *lines) {
  for (kestrin_text_box_row &row : model->rows) {
    const kestrin_text_box_line *line = line_of(lines, row.line);
    if (!line) {
      continue;
    }
    const uint32_t full = line_columns(line) * 8;
    // A line that is not being revealed counts as fully shown over its own width, which can exceed
    // the 16 columns the game's box has.
    uint32_t revealed = full;
    if (state && state->line == row.line) {
      revealed = std::min(full, kestrin_guest_text_box_reveal_pixels(line, state->position, state->progress));
    }
    row.revealed = static_cast<uint16_t>(revealed);
  }
}

void kestrin_text_box_draw(const kestrin_text_box_model *model, const kestrin_text_box_sources *sources,
                           uint32_t text_width, uint32_t lines, uint32_t *out, uint32_t stride, uint32_t width,
                           uint32_t height) {
  // Only whole tile columns are used; a remainder below 8 pixels is dropped.
  const uint32_t text_columns = std::min(text_width, kestrin_text_box_max_text_width) / 8;
  const uint32_t line_count = std::clamp<uint32_t>(lines, 2, 3);
  const box_geometry box{text_columns + 2, 2 * line_count + 1};
  std::array<uint32_t, 32> palette;
  make_palette(sources, palette);
  cell_map map;
  place_cells(model, sources->lines, box, map);
  const uint8_t *blank = vram_tile(sources, blank_tile, 0);
  std::array<uint8_t, column_bytes> masked;

  // Clipping to the output happens per tile: with a width of 100, column 12 starts at 96 and is
  // drawn 4 pixels wide.
  for (uint32_t row = 0; row < box.rows && 8 * row < height; ++row) {
    // Rows 0-3 are the game's text rows, the last one its closing row; the rows between show nothing.
    const kestrin_text_box_row *shown = row + 1 < kestrin_text_box_rows ? &model->rows[row]
                                        : row + 1 == box.rows           ? &model->rows[4]
                                                                        : nullptr;
    // The closing row has no line number, so this gives null there and no text is drawn in it.
    const kestrin_text_box_line *line = shown ? line_of(sources->lines, shown->line) : nullptr;
    for (uint32_t k = 0; k < box.columns && 8 * k < width; ++k) {
      uint32_t *at = out + size_t{8 * row} * stride + 8 * k;
      const uint32_t w = std::min(8u, width - 8 * k);
      const uint32_t h = std::min(8u, height - 8 * row);
      // Wraps to a huge value at k = 0, so the k >= 1 test below has to come before any use of it.
      const uint32_t l = k - 1;  // the line's tile column
      // Cells go before text, so an extra tile replaces the text under it.
      if (const int16_t index = map[row * box.columns + k]; index >= 0) {
        const kestrin_text_box_cell &cell = model->cells[index];
        draw_tile(palette, vram_tile(sources, cell.tile, cell.attributes), cell.attributes, at, stride, w, h);
      } else if (line && k >= 1 && k + 1 < box.columns && 8 * l < shown->revealed && l < line_columns(line)) {
        const uint8_t *column = line->tiles + l * column_bytes;
        // Only the column at the reveal edge is masked: with 29 pixels revealed, column 3 covers
        // 24 to 31 and is given a count of 5. The mask works on a copy, leaving the caller's line
        // unchanged.
        if (shown->revealed < 8 * l + 8) {
          kestrin_guest_compact_mask(column, shown->revealed - 8 * l, masked.data());
          column = masked.data();
        }
        // Both halves of a column lie together, so half 1 skips the 16 bytes of the upper tile.
        draw_tile(palette, column + (shown->half & 1u) * tile_bytes, line->attributes[l], at, stride, w, h);
      } else {
        // Sides, unrevealed text and rows without content are painted too, so each tile of the box
        // within the output is overwritten.
        draw_tile(palette, blank, 0, at, stride, w, h);
      }
    }
  }
}
