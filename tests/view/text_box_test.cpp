/*
 * Tests the path from the game's 5 x 18 text box cells to a redrawn box of another size.
 * kestrin_text_box_read turns tiles and attributes into a model of text rows and picture cells,
 * kestrin_text_box_reveal then sets how many pixels of each row are shown, and
 * kestrin_text_box_draw paints the model from prepared lines, VRAM and palettes. Reveal changes
 * the model in place, so it has to run after the read and before the drawing. The drawing tests
 * compare output tiles with an independent decoder in Scene, whose bytes come from a fixed seed so
 * that results repeat.
 */
#include "view/text_box.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace text_box_test {
namespace {

// A cell is blank only with both values: tile 2 without the priority bit 0x80 is read as a picture
// cell.
constexpr uint8_t kBlankTile = 2;
constexpr uint8_t kBlankAttributes = 0x80;

// The game's 5 x 18 cells, all blank to begin with.
struct Cells {
  std::array<uint8_t, kestrin_text_box_cells> tiles, attributes;
  Cells() {
    tiles.fill(kBlankTile);
    attributes.fill(kBlankAttributes);
  }
  // The default attribute 0 also clears the blank's priority bit, so setting a cell always
  // replaces both of its bytes.
  void set(uint32_t row, uint32_t column, uint8_t tile, uint8_t attribute = 0) {
    tiles[row * 18 + column] = tile;
    attributes[row * 18 + column] = attribute;
  }
  // The glyph tiles of `line` (1 or 2) and `half` in columns first..last.
  void glyphs(uint32_t row, uint32_t line, uint32_t half, uint32_t first, uint32_t last) {
    for (uint32_t k = first; k <= last; ++k) {
      set(row, k, static_cast<uint8_t>((line == 1 ? 0x40 : 0x60) + 2 * (k - 1) + half));
    }
  }
  int read(kestrin_text_box_model &model, std::array<uint8_t, 3> present = {0, 1, 1}) const {
    return kestrin_text_box_read(tiles.data(), attributes.data(), present.data(), &model);
  }
};

// Rows that show a line ("r0=L1u5/40": row 0, line 1, upper halves, last column 5, revealed 40), then the
// picture cells ("R0@4:10/81": a right-side cell of row 4, tile 0x10, attributes 0x81; I for inner, L for left).
std::string describe(const kestrin_text_box_model &m) {
  std::string out;
  char part[32];
  for (uint32_t r = 0; r < kestrin_text_box_rows; ++r) {
    const kestrin_text_box_row &row = m.rows[r];
    // Testing each field, not just the line number, makes a leftover value in an otherwise empty
    // row appear in the text and fail the comparison.
    if (row.line != 0 || row.half != 0 || row.last_column != 0 || row.revealed != 0) {
      std::snprintf(part, sizeof part, "r%u=L%u%c%u/%u ", r, row.line, row.half ? 'l' : 'u', row.last_column,
                    row.revealed);
      out += part;
    }
  }
  out += "|";
  for (uint32_t i = 0; i < m.cell_count; ++i) {
    const kestrin_text_box_cell &c = m.cells[i];
    // The place picks the letter: 0 is left, 1 inner, 2 right. Inner columns count from the first
    // text column, so game column 16 prints as I15, and a right-side cell prints column 0.
    std::snprintf(part, sizeof part, " %c%u@%u:%02x/%02x", "LIR"[c.place], c.column, c.row, c.tile, c.attributes);
    out += part;
  }
  return out;
}

TEST(TextBoxModel, ReadEdgeCases) {
  struct Case {
    const char *name;
    void (*make)(Cells &);
    std::array<uint8_t, 3> present;
    int result;
    const char *model;
  };
  const Case cases[] = {
      {"two whole lines",
       [](Cells &c) {
         // Sixteen glyph columns reveal 16 x 8 = 128 pixels, and four reveal 32.
         c.glyphs(0, 1, 0, 1, 16), c.glyphs(1, 1, 1, 1, 16), c.glyphs(2, 2, 0, 1, 4), c.glyphs(3, 2, 1, 1, 4);
       },
       {0, 1, 1},
       0,
       "r0=L1u16/128 r1=L1l16/128 r2=L2u4/32 r3=L2l4/32 |"},
      {"closing row ending in a picture cell at column 17",
       [](Cells &c) { c.set(4, 17, 0x10, 0x81); },
       {0, 1, 1},
       0,
       "| R0@4:10/81"},
      {"glyphs in columns 1-5, blanks after", [](Cells &c) { c.glyphs(0, 1, 0, 1, 5); }, {0, 1, 1}, 0, "r0=L1u5/40 |"},
      {"a glyph in column 7 after a blank in column 6",
       [](Cells &c) { c.glyphs(0, 1, 0, 1, 5), c.set(0, 7, 0x4C); },
       {0, 1, 1},
       3,
       "r0=L1u5/40 |"},
      {"line 1 in row 0, line 2 in row 1",
       [](Cells &c) { c.glyphs(0, 1, 0, 1, 3), c.glyphs(1, 2, 0, 1, 3); },
       {0, 1, 1},
       0,
       "r0=L1u3/24 r1=L2u3/24 |"},
      {"a glyph in a column its number does not name", [](Cells &c) { c.set(0, 1, 0x42); }, {0, 1, 1}, 3, "|"},
      {"the other half after the row's first glyph",
       [](Cells &c) { c.set(0, 1, 0x40), c.set(0, 2, 0x43); },
       {0, 1, 1},
       3,
       "r0=L1u1/8 |"},
      {"the other line after the row's first glyph",
       [](Cells &c) { c.set(2, 1, 0x61), c.set(2, 2, 0x43); },
       {0, 1, 1},
       3,
       "r2=L2l1/8 |"},
      {"a glyph in the closing row", [](Cells &c) { c.set(4, 3, 0x44); }, {0, 1, 1}, 3, "|"},
      {"a glyph at column 17 of the closing row", [](Cells &c) { c.set(4, 17, 0x5E); }, {0, 1, 1}, 3, "|"},
      {"picture cells: bank-1 glyph numbers, inner cells, the closing row",
       [](Cells &c) {
         // A picture cell may stand before a glyph: row 0 has one in column 1 and a glyph in
         // column 2, and its width still follows the last glyph column, 2 x 8 = 16. Number 0x48
         // lies in the glyph range, but attribute bit 3 puts it in bank 1, which makes it a
         // picture.
         c.set(0, 1, 0x05), c.set(0, 2, 0x42), c.set(1, 5, 0x48, 0x08), c.set(2, 16, 0x10, 0x01),
             c.set(4, 0 + 1, 0x11, 0x02), c.set(4, 17, 0x12);
       },
       {0, 1, 1},
       0,
       "r0=L1u2/16 | I0@0:05/00 I4@1:48/08 I15@2:10/01 I0@4:11/02 R0@4:12/00"},
      {"tile 2 without the priority bit is a picture cell",
       [](Cells &c) { c.set(1, 3, kBlankTile, 0x00); },
       {0, 1, 1},
       0,
       "| I2@1:02/00"},
      {"left side not blank", [](Cells &c) { c.set(2, 0, 0x10, 0x80); }, {0, 1, 1}, 1, "|"},
      {"right side of a text row not blank", [](Cells &c) { c.set(3, 17, kBlankTile, 0x00); }, {0, 1, 1}, 1, "|"},
      {"closing row's left end not blank",
       [](Cells &c) { c.glyphs(0, 1, 0, 1, 2), c.set(4, 0, 0x13); },
       {0, 1, 1},
       1,
       "|"},
      {"a row showing line 2 when only line 1 is present",
       [](Cells &c) { c.glyphs(0, 1, 0, 1, 3), c.glyphs(2, 2, 0, 1, 3), c.glyphs(3, 2, 1, 1, 3); },
       {0, 1, 0},
       2,
       "r0=L1u3/24 r2=L2u3/24 |"},
      {"a row showing line 1 when only line 2 is present",
       [](Cells &c) { c.glyphs(1, 1, 1, 1, 1); },
       {1, 0, 1},
       2,
       "r1=L1l1/8 |"},
  };
  for (const Case &c : cases) {
    Cells cells;
    c.make(cells);
    kestrin_text_box_model model;
    std::memset(&model, 0xA5, sizeof model);  // the read clears what it does not fill
    EXPECT_EQ(cells.read(model, c.present), c.result) << c.name;
    EXPECT_EQ(describe(model), c.model) << c.name;
  }
}

// A prepared line whose reveal pixels are `boundary` at position 1 (one group of one character) and everything
// from position 2 on.
kestrin_text_box_line prepared_line(uint8_t columns, uint16_t boundary) {
  kestrin_text_box_line line{};
  line.present = 1;
  line.columns = columns;
  line.placed = 1;
  line.groups = 2;
  // The order table maps each position to the number of groups complete there, and the boundary of
  // group 1 is stored at index 0. Position 2 repeats group 1, so the line has nothing further to
  // stop at.
  line.order[0] = 0, line.order[1] = 1, line.order[2] = 1;
  line.boundaries[0] = boundary;
  return line;
}

TEST(TextBoxModel, RevealFollowsTheLineBeingTyped) {
  Cells cells;
  cells.glyphs(0, 1, 0, 1, 6), cells.glyphs(1, 1, 1, 1, 6), cells.glyphs(2, 2, 0, 1, 2), cells.glyphs(3, 2, 1, 1, 2);
  kestrin_text_box_model read;
  ASSERT_EQ(cells.read(read), 0);
  // Fully shown, the lines are 24 x 8 = 192 and 20 x 8 = 160 pixels wide. The second boundary,
  // 200, is wider than its line on purpose, to test the limit.
  const kestrin_text_box_line one = prepared_line(24, 21), two = prepared_line(20, 200);
  struct Case {
    std::optional<kestrin_text_box_reveal_state> state;
    bool second_line;  // lines[2] given
    uint16_t line1, line2;
  };
  const Case cases[] = {
      {kestrin_text_box_reveal_state{1, 1, 0}, true, 21, 160},   // line 1 typed to its boundary
      {kestrin_text_box_reveal_state{2, 1, 0}, true, 192, 160},  // line 2's 200 is past its 160
      {kestrin_text_box_reveal_state{1, 0, 0}, true, 0, 160},    // nothing shown yet
      {kestrin_text_box_reveal_state{1, 2, 0}, true, 192, 160},  // past the last group: whole
      {kestrin_text_box_reveal_state{0, 0, 0}, true, 192, 160},  // nothing typed
      {std::nullopt, true, 192, 160},                            // no reveal state
      {kestrin_text_box_reveal_state{2, 0, 0}, false, 192, 16},  // no line 2: its rows keep the read's width
  };
  for (const Case &c : cases) {
    // Reveal writes into the model, so each case starts from a fresh copy of the one read.
    kestrin_text_box_model model = read;
    const kestrin_text_box_line *lines[3] = {nullptr, &one, c.second_line ? &two : nullptr};
    kestrin_text_box_reveal(&model, c.state ? &*c.state : nullptr, lines);
    const int typed = c.state ? c.state->line : -1;
    EXPECT_EQ(model.rows[0].revealed, c.line1) << typed;
    EXPECT_EQ(model.rows[1].revealed, c.line1) << typed;
    EXPECT_EQ(model.rows[2].revealed, c.line2) << typed;
    EXPECT_EQ(model.rows[3].revealed, c.line2) << typed;
    // The closing row shows no line, so its width stays 0 whatever is being typed.
    EXPECT_EQ(model.rows[4].revealed, 0) << typed;
  }
}

// Colours from the table and widened ones both have 0xFF in the top byte, so a drawn pixel can
// never equal this value.
constexpr uint32_t kUntouched = 0x12345678;

// Game memory for the drawing: VRAM and line tiles of pseudo-random bytes, so that every tile differs, and 32
// distinct colours (bit 15 set on some, which must not matter).
struct Scene {
  std::vector<uint8_t> vram = std::vector<uint8_t>(16384);
  std::array<uint8_t, 64> palettes{};
  std::vector<uint32_t> table = std::vector<uint32_t>(32768);
  std::array<kestrin_text_box_line, 3> lines{};
  uint32_t seed = 12345;
  uint8_t next() {
    // The unsigned arithmetic wraps by definition, and the fixed seed gives the same bytes on
    // every run.
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  }
  Scene() {
    for (uint8_t &b : vram) b = next();
    for (uint32_t i = 0; i < 32; ++i) {
      // The largest value is 31 x 1021 + 7 = 31658, below 0x8000, so the 32 colours stay distinct
      // once bit 15 is masked off. Each is stored low byte first.
      const uint16_t colour = static_cast<uint16_t>(i * 1021 + 7 + (i % 3 == 0 ? 0x8000 : 0));
      palettes[2 * i] = static_cast<uint8_t>(colour);
      palettes[2 * i + 1] = static_cast<uint8_t>(colour >> 8);
    }
    // The entries differ from the widened five-bit colours, so a drawing that ignored the table
    // would not match.
    for (uint32_t c = 0; c < table.size(); ++c) table[c] = 0xFF000000u | c << 4;
    for (kestrin_text_box_line &line : lines) {
      for (uint8_t &b : line.tiles) b = next();
    }
  }
  // Line n of `columns` tile columns, shifted by `shift` pixels, with the given attributes from column 0.
  void line(uint32_t n, uint8_t columns, uint8_t shift, std::vector<uint8_t> attributes = {}) {
    lines[n].present = 1;
    lines[n].columns = columns;
    lines[n].shift = shift;
    // Only the given attributes are overwritten; with an empty list the line keeps those it had.
    // The list must fit the line's attribute array, as the copy does not check.
    std::copy(attributes.begin(), attributes.end(), lines[n].attributes);
  }
  kestrin_text_box_sources sources(uint32_t addressing, bool with_table) const {
    // The result holds pointers into this scene, so the scene must outlive it, and later changes
    // to lines or VRAM show through.
    return {vram.data(),
            addressing,
            palettes.data(),
            with_table ? table.data() : nullptr,
            {&lines[0], &lines[1], &lines[2]}};
  }
  uint32_t colour(uint32_t index, bool with_table) const {
    const uint16_t c = static_cast<uint16_t>((palettes[2 * index] | palettes[2 * index + 1] << 8) & 0x7FFF);
    if (with_table) return table[c];
    // Repeating the top bits in the low ones maps the whole range: 0 stays 0, 16 becomes 128 + 4 =
    // 132 and 31 becomes 255.
    auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return 0xFF000000u | widen(c & 31) << 16 | widen(c >> 5 & 31) << 8 | widen(c >> 10 & 31);
  }
  // The 64 pixels of a 2-bit planar tile under its attributes (palette 0-2, x flip 5, y flip 6).
  std::array<uint32_t, 64> decode(const uint8_t *tile, uint8_t attributes, bool with_table = true) const {
    std::array<uint32_t, 64> out;
    for (uint32_t y = 0; y < 8; ++y) {
      // Bit 7 is a tile's leftmost pixel, so the unflipped column x reads bit 7 - x, and a
      // horizontal flip reads bit x. A vertical flip takes row 7 for y = 0. The low plane gives
      // bit 0 of the colour number, the high plane bit 1.
      const uint32_t row = attributes & 0x40 ? 7 - y : y;
      for (uint32_t x = 0; x < 8; ++x) {
        const uint32_t bit = attributes & 0x20 ? x : 7 - x;
        const uint32_t number = (tile[2 * row] >> bit & 1) | (tile[2 * row + 1] >> bit & 1) << 1;
        out[8 * y + x] = colour((attributes & 7) * 4 + number, with_table);
      }
    }
    return out;
  }
  const uint8_t *vram_at(uint32_t offset) const { return vram.data() + offset; }
};

struct Picture {
  uint32_t width, height;
  std::vector<uint32_t> pixels;
  Picture(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t{w} * h, kUntouched) {}
  std::array<uint32_t, 64> tile(uint32_t column, uint32_t row) const {
    std::array<uint32_t, 64> out;
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) out[8 * y + x] = pixels[(8 * row + y) * width + 8 * column + x];
    }
    return out;
  }
  // The extent of the written pixels.
  std::pair<uint32_t, uint32_t> written() const {
    uint32_t w = 0, h = 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Keeping the largest x and y plus one gives the size of the area, but it does not show
        // holes inside it.
        if (pixels[y * width + x] != kUntouched) w = std::max(w, x + 1), h = std::max(h, y + 1);
      }
    }
    return {w, h};
  }
};

Picture draw(const kestrin_text_box_model &model, const kestrin_text_box_sources &sources, uint32_t text_width,
             uint32_t lines, uint32_t out_width, uint32_t out_height) {
  Picture p(out_width, out_height);
  // The width is passed twice because the rows of the test picture follow each other without a
  // gap.
  kestrin_text_box_draw(&model, &sources, text_width, lines, p.pixels.data(), p.width, p.width, p.height);
  return p;
}

// One tile's 32 bytes with the pixels from `from` on in colour 3.
std::array<uint8_t, 32> masked_column(const uint8_t *column, uint32_t from) {
  std::array<uint8_t, 32> out;
  // The 32 bytes are the upper and the lower tile of one column. Setting the same bits in both
  // planes makes colour 3: from = 3 gives 0x1F, the five rightmost pixels of every row.
  for (uint32_t i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(column[i] | (0xFF >> from));
  return out;
}

TEST(TextBoxModel, SmallBoxDrawnFromCellsLinesAndVram) {
  Scene scene;
  scene.line(1, 3, 0, {0x01, 0x22, 0x44});
  scene.line(2, 3, 0, {0x06, 0x07, 0x00});
  Cells cells;
  cells.glyphs(0, 1, 0, 1, 2), cells.set(0, 3, 0x30, 0x2B);  // bank 1, x flip, palette 3
  cells.glyphs(1, 1, 1, 1, 3);
  cells.glyphs(2, 2, 0, 1, 2), cells.glyphs(3, 2, 1, 1, 2);
  cells.set(4, 1, 0x90, 0x45);  // above 127: 0x8900 even with tiles 0-127 at 0x9000; y flip, palette 5
  cells.set(4, 17, 0x05, 0x01);
  kestrin_text_box_model model;
  ASSERT_EQ(cells.read(model), 0);
  const kestrin_text_box_line *lines[3] = {&scene.lines[0], &scene.lines[1], &scene.lines[2]};
  const kestrin_text_box_reveal_state typing{2, 1, 0};
  scene.lines[2].groups = 2, scene.lines[2].order[1] = 1, scene.lines[2].order[2] = 1;
  // Of 11 pixels, 8 fill the first column and 3 reach into the second. The rest of that column is
  // drawn in colour 3, and the third column stays blank although the line has one.
  scene.lines[2].boundaries[0] = 11;
  kestrin_text_box_reveal(&model, &typing, lines);

  // A text width of 24 is three tiles plus one on each side, and two lines take four rows plus the
  // closing one, which makes 5 x 5 tiles or 40 x 40 pixels.
  const Picture p = draw(model, scene.sources(1, true), 24, 2, 40, 40);
  const auto *l1 = scene.lines[1].tiles, *l2 = scene.lines[2].tiles;
  const auto l2_masked = masked_column(l2 + 32, 3);
  // Blank cells are drawn from tile 2, at 0x1000 + 2 x 16 in this addressing, with attributes 0
  // and not the game's 0x80.
  const uint8_t *blank = scene.vram_at(0x1020);
  struct Expected {
    const uint8_t *tile;
    uint8_t attributes;
  };
  // Each line column takes 32 bytes, upper tile first, so the lower half of the third column is at
  // 64 + 16 = 80. In row 0 the picture cell in column 3 replaces that line tile. The cell from
  // game column 17 lands in column 4, the right side of this narrower box.
  const Expected expected[5][5] = {
      {{blank, 0}, {l1, 0x01}, {l1 + 32, 0x22}, {scene.vram_at(0x2000 + 0x1300), 0x2B}, {blank, 0}},
      {{blank, 0}, {l1 + 16, 0x01}, {l1 + 48, 0x22}, {l1 + 80, 0x44}, {blank, 0}},
      {{blank, 0}, {l2, 0x06}, {l2_masked.data(), 0x07}, {blank, 0}, {blank, 0}},
      {{blank, 0}, {l2 + 16, 0x06}, {l2_masked.data() + 16, 0x07}, {blank, 0}, {blank, 0}},
      {{blank, 0}, {scene.vram_at(0x0900), 0x45}, {blank, 0}, {blank, 0}, {scene.vram_at(0x1050), 0x01}},
  };
  for (uint32_t row = 0; row < 5; ++row) {
    for (uint32_t column = 0; column < 5; ++column) {
      const Expected &e = expected[row][column];
      EXPECT_EQ(p.tile(column, row), scene.decode(e.tile, e.attributes)) << row << "," << column;
    }
  }

  // With all tiles at 0x8000 the blank and the low-numbered cell come from there; without a colour table
  // the colours are widened from five bits.
  const Picture q = draw(model, scene.sources(0, false), 24, 2, 40, 40);
  // Tiles 2 and 5 now come from 2 x 16 = 0x20 and 5 x 16 = 0x50. The line's own tiles do not
  // depend on the addressing.
  EXPECT_EQ(q.tile(0, 0), scene.decode(scene.vram_at(0x0020), 0, false));
  EXPECT_EQ(q.tile(4, 4), scene.decode(scene.vram_at(0x0050), 0x01, false));
  EXPECT_EQ(q.tile(1, 0), scene.decode(l1, 0x01, false));
}

TEST(TextBoxModel, SizeByTextWidthAndLinesInsideTheOutput) {
  Scene scene;
  Cells cells;
  kestrin_text_box_model model;
  ASSERT_EQ(cells.read(model), 0);
  struct Case {
    uint32_t text_width, lines, out_width, out_height, drawn_width, drawn_height;
  };
  // The width is the text width, at most 256, plus 16 for the sides. The height is 40 for two
  // lines and 56 for three, and counts outside that range are limited to it: 9 draws as 3 and 0 as
  // 2. An output of 203 x 37 cuts through tiles and must still be filled to its edge.
  const Case cases[] = {
      {300, 2, 300, 64, 272, 40},  // drawn as 256: 34 tiles wide
      {256, 3, 300, 64, 272, 56}, {192, 9, 300, 64, 208, 56}, {136, 0, 300, 64, 152, 40},
      {0, 2, 300, 64, 16, 40},    {256, 3, 100, 20, 100, 20},  // the output's own size bounds the drawing
      {192, 2, 203, 37, 203, 37},
  };
  for (const Case &c : cases) {
    const Picture p = draw(model, scene.sources(1, true), c.text_width, c.lines, c.out_width, c.out_height);
    EXPECT_EQ(p.written(), std::make_pair(c.drawn_width, c.drawn_height)) << c.text_width << " " << c.lines;
  }
}

TEST(TextBoxModel, PictureCellsMoveWithTheirLinesShift) {
  Scene scene;
  struct Case {
    uint8_t shift;
    uint32_t cell_row;  // the picture cell's row; row 0 shows line 1, row 1 shows nothing
    bool line_given;    // lines[1] present in the sources
    int32_t column;     // where the cell lands in a box of 26 tiles, -1 dropped
  };
  // The shift moves a cell by whole tiles: from column 16, 64 pixels lead to column 24, the last
  // inside the sides. With 72 it would land on the right side, column 25, and is dropped.
  const Case cases[] = {
      {64, 0, true, 24},  {72, 0, true, -1}, {64, 1, true, 24},  // row 1 takes its partner's line
      {64, 0, false, 16},                                        // no line: no shift
      {8, 2, true, 16},                                          // rows 2 and 3 show no line
  };
  for (const Case &c : cases) {
    scene.line(1, 24, c.shift);
    Cells cells;
    cells.glyphs(0, 1, 0, 1, 1);
    cells.set(c.cell_row, 16, 0x20, 0x03);
    kestrin_text_box_model model;
    ASSERT_EQ(cells.read(model), 0);
    kestrin_text_box_sources sources = scene.sources(1, true);
    // The pointer is cleared in a local copy of the sources, so the scene's line is still there
    // for the next case.
    if (!c.line_given) sources.lines[1] = nullptr;
    const Picture p = draw(model, sources, 192, 2, 208, 40);
    const auto cell = scene.decode(scene.vram_at(0x1200), 0x03);
    const auto blank = scene.decode(scene.vram_at(0x1020), 0);
    for (uint32_t column = 1; column < 26; ++column) {
      const bool here = static_cast<int32_t>(column) == c.column;
      // The glyph in column 1 is drawn only when its line is given; without the line the column is
      // expected to be blank and is compared like the others.
      if (column == 1 && c.cell_row == 0 && c.line_given) continue;  // the glyph
      EXPECT_EQ(p.tile(column, c.cell_row), here ? cell : blank)
          << "shift " << int{c.shift} << " row " << c.cell_row << " column " << column;
    }
  }
}

TEST(TextBoxModel, ThreeLinesLeaveTheMiddleRowsBlank) {
  Scene scene;
  scene.line(1, 18, 0, std::vector<uint8_t>(18, 0x01));
  Cells cells;
  cells.glyphs(0, 1, 0, 1, 16), cells.glyphs(1, 1, 1, 1, 16);
  cells.set(4, 9, 0x22, 0x02), cells.set(4, 17, 0x23, 0x02);
  kestrin_text_box_model model;
  ASSERT_EQ(cells.read(model, {0, 1, 0}), 0);
  // The read reveals only the 16 columns the game can show, 128 pixels. Without a typing state,
  // reveal widens this to the line's full 18 x 8 = 144, which the last check relies on.
  kestrin_text_box_reveal(&model, nullptr, scene.sources(1, true).lines);
  const Picture p = draw(model, scene.sources(1, true), 144, 3, 160, 56);
  const auto blank = scene.decode(scene.vram_at(0x1020), 0);
  for (uint32_t column = 0; column < 20; ++column) {
    EXPECT_EQ(p.tile(column, 4), blank) << column;
    EXPECT_EQ(p.tile(column, 5), blank) << column;
    // The closing row moves from row 4 to row 6. Its inner cell keeps column 9, while the
    // right-side cell goes from column 17 to 19, the last of 20.
    const uint8_t *tile = column == 9 ? scene.vram_at(0x1220) : column == 19 ? scene.vram_at(0x1230) : nullptr;
    EXPECT_EQ(p.tile(column, 6), tile ? scene.decode(tile, 0x02) : blank) << column;
  }
  EXPECT_EQ(p.tile(18, 0), scene.decode(scene.lines[1].tiles + 17 * 32, 0x01));  // the line's own 18 columns
}

TEST(TextBoxModel, ALineRevealedTo21Pixels) {
  Scene scene;
  scene.line(1, 6, 0, {0x03, 0x03, 0x03, 0x03, 0x03, 0x03});
  Cells cells;
  cells.glyphs(0, 1, 0, 1, 6), cells.glyphs(1, 1, 1, 1, 6);
  kestrin_text_box_model model;
  ASSERT_EQ(cells.read(model), 0);
  // The width is set by hand to test the drawing without reveal. It splits as 2 x 8 + 5, so the
  // third column is the one cut.
  model.rows[0].revealed = model.rows[1].revealed = 21;
  const Picture p = draw(model, scene.sources(1, true), 48, 2, 64, 40);
  const uint8_t *l1 = scene.lines[1].tiles;
  // Palette 3 starts at colour 12, so its colour 3 is entry 15 of the 32.
  const uint32_t ink3 = scene.colour(3 * 4 + 3, true);
  const auto blank = scene.decode(scene.vram_at(0x1020), 0);
  for (uint32_t half = 0; half < 2; ++half) {
    EXPECT_EQ(p.tile(1, half), scene.decode(l1 + 16 * half, 0x03));
    EXPECT_EQ(p.tile(2, half), scene.decode(l1 + 32 + 16 * half, 0x03));
    const auto whole = scene.decode(l1 + 64 + 16 * half, 0x03), third = p.tile(3, half);
    for (uint32_t i = 0; i < 64; ++i) {
      // Within the cut column, pixels 0 to 4 of each row show the line and 5 to 7 the palette's
      // colour 3. Columns past it use the blank tile instead.
      EXPECT_EQ(third[i], i % 8 < 5 ? whole[i] : ink3) << half << " " << i;
    }
    for (uint32_t column = 4; column < 8; ++column) EXPECT_EQ(p.tile(column, half), blank) << column;
  }
}

}  // namespace
}  // namespace text_box_test
