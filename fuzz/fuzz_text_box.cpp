// Fuzz target: the text box model. 90 arbitrary cells are read (or, now and then, the model itself is taken
// from the input), revealed by an arbitrary reveal state over three arbitrary prepared lines, and drawn from
// arbitrary VRAM and palettes at an arbitrary text width and line count into an output of arbitrary size whose
// stride leaves room to its right: nothing may be written outside the output's width and height.
//
// Input, in order: flags (bit 0 a colour table, bit 1 tiles 0-127 at 0x9000, bit 2 the model from the input,
// bit 3 no reveal state); 90 tile numbers, 90 attributes, 3 line-present bytes; the reveal state (3 bytes);
// with bit 2 the model's bytes; text width (word), lines, output width (word), height, extra stride; 64
// palette bytes; three lines (columns, shift, groups, placed, 17 order bytes, 16 boundary words, 32
// attributes, 8 characters' x word and delay, then their 1024 tile bytes); VRAM. Past the input's end every
// byte reads 0.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/input_reader.h"
#include "view/text_box.h"

namespace {

constexpr uint32_t kUntouched = 0x5A5A5A5A;
constexpr uint32_t kMaxWidth = 320, kMaxHeight = 72, kMaxExtra = 15;

void check(bool ok) {
  if (!ok) std::abort();
}

void read_line(kestrin::fuzz::input_reader &in, kestrin_text_box_line &line) {
  line = {};
  line.present = 1;
  line.columns = in.byte();
  line.shift = in.byte();
  line.groups = in.byte();
  line.placed = in.byte();
  in.fill(line.order, sizeof line.order);
  for (uint16_t &b : line.boundaries) b = in.word();
  in.fill(line.attributes, sizeof line.attributes);
  for (uint32_t i = 0; i < 8; ++i) {
    line.characters[i].x = in.word();
    line.characters[i].delay = in.byte();
  }
  in.fill(line.tiles, sizeof line.tiles);
}

// What a successful read promises.
void check_read(const kestrin_text_box_model &m, int result, const uint8_t *present) {
  check(result >= 0 && result <= 3);
  check(m.cell_count <= kestrin_text_box_cells);
  for (uint32_t i = 0; i < m.cell_count; ++i) {
    const kestrin_text_box_cell &c = m.cells[i];
    check(c.place <= kestrin_text_box_right_side && c.row < kestrin_text_box_rows && c.column < 16);
    check(c.place == kestrin_text_box_inner || c.column == 0);
  }
  check(m.rows[4].line == 0);
  for (const kestrin_text_box_row &row : m.rows) {
    check(row.line <= 2 && row.half <= 1 && row.last_column <= 16 && row.revealed == 8 * row.last_column);
    check(result != 0 || row.line == 0 || present[row.line] != 0);
  }
}

std::vector<uint32_t> &colour_table() {
  static std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(32768);
    for (uint32_t c = 0; c < t.size(); ++c) t[c] = 0xFF000000u | c;
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin::fuzz::input_reader in{data, size};
  const uint8_t flags = in.byte();
  std::array<uint8_t, kestrin_text_box_cells> tiles, attributes;
  std::array<uint8_t, 3> present;
  in.fill(tiles.data(), tiles.size());
  in.fill(attributes.data(), attributes.size());
  in.fill(present.data(), present.size());
  kestrin_text_box_reveal_state state{in.byte(), in.byte(), in.byte()};

  kestrin_text_box_model model;
  const int result = kestrin_text_box_read(tiles.data(), attributes.data(), present.data(), &model);
  check_read(model, result, present.data());
  if (flags & 4) in.fill(&model, sizeof model);

  const uint32_t text_width = in.word();
  const uint32_t lines = in.byte();
  const uint32_t width = in.word() % (kMaxWidth + 1);
  const uint32_t height = in.byte() % (kMaxHeight + 1);
  const uint32_t stride = width + in.byte() % (kMaxExtra + 1);
  static std::array<uint8_t, 64> palettes;
  in.fill(palettes.data(), palettes.size());
  static std::array<kestrin_text_box_line, 3> prepared;
  for (kestrin_text_box_line &line : prepared) read_line(in, line);
  static std::vector<uint8_t> vram(16384);
  in.fill(vram.data(), vram.size());

  const kestrin_text_box_line *line_pointers[3] = {&prepared[0], present[1] ? &prepared[1] : nullptr,
                                                   present[2] ? &prepared[2] : nullptr};
  kestrin_text_box_reveal(&model, flags & 8 ? nullptr : &state, line_pointers);
  for (const kestrin_text_box_row &row : model.rows) {
    if (row.line >= 1 && row.line <= 2 && line_pointers[row.line]) {
      check(row.revealed <= 8 * std::min<uint32_t>(line_pointers[row.line]->columns, 32));
    }
  }

  const kestrin_text_box_sources sources{vram.data(),
                                         flags & 2u,
                                         palettes.data(),
                                         flags & 1 ? colour_table().data() : nullptr,
                                         {line_pointers[0], line_pointers[1], line_pointers[2]}};
  static std::vector<uint32_t> out;
  out.assign(size_t{stride} * (height + 1), kUntouched);
  kestrin_text_box_draw(&model, &sources, text_width, lines, out.data(), stride, width, height);
  // Every pixel of the box inside the output is written (opaque, so never the untouched mark), nothing else.
  const uint32_t box_width = std::min(width, (std::min(text_width, 256u) / 8 + 2) * 8);
  const uint32_t box_height = std::min(height, (2 * std::clamp(lines, 2u, 3u) + 1) * 8);
  for (uint32_t y = 0; y <= height; ++y) {
    for (uint32_t x = 0; x < stride; ++x) {
      check((out[size_t{y} * stride + x] != kUntouched) == (x < box_width && y < box_height));
    }
  }
  return 0;
}
