// Compact text and the host text box: the game's lines laid out in the font's widths, and the box the view
// draws from them (guest/guest_text_box.h).
#include "guest/guest_text_box.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <vector>

#include "core/core.h"
#include "game/bytes.h"
#include "guest/guest_call.h"
#include "guest/guest_text_kit.h"

namespace {

using kestrin::game::le16;
using namespace kestrin::guest_text;

constexpr uint32_t line_positions = 16;  // cells of a line
constexpr uint32_t game_width = 128;
constexpr uint32_t column_bytes = 32;
constexpr uint32_t line_bytes = line_positions * column_bytes;
// Position 15 is the cell that character() steers the game's drawing into, and keep_pending()
// collects the finished glyph and its bytes from there.
constexpr uint32_t last_position = line_positions - 1;
constexpr uint32_t map_bytes = 128;  // two lines of two rows of 32
constexpr uint32_t kept_buffer_size = 24;
constexpr uint32_t tile_list_size = 8;
// A line has 16 columns of two tiles, so it takes 32 tile numbers: 0x40 to 0x5F for the first line
// and 0x60 to 0x7F for the second.
constexpr uint8_t first_line_tile = 0x40, second_line_tile = 0x60;
// Version, flags and character count take one byte apiece, then the return address and the return
// stack pointer take two bytes apiece. The records follow.
constexpr size_t compact_header_size = 7;
constexpr uint8_t compact_version = 1;
constexpr uint8_t compact_pending = 1, compact_cursor_placed = 2;  // the block's flag bits

}  // namespace

// ---- Compact text: pure layout and composition

namespace {

constexpr uint8_t paper = 3;  // the colour of pixels without ink

// A column is 16 rows of two bytes, the low bit plane first. Pixel x counts from the left, so x =
// 0 is bit 7 of both bytes, and the two bits join into a colour from 0 to 3.
uint8_t pixel(const uint8_t *column, uint32_t row, uint32_t x) {
  const uint32_t shift = 7 - x;
  return static_cast<uint8_t>((column[2 * row] >> shift & 1) | (column[2 * row + 1] >> shift & 1) << 1);
}

// Changes one pixel in both planes and leaves the other seven of the row as they were, so glyphs
// can share a column. x must be below 8, or the bit falls out of the byte.
void set_pixel(uint8_t *column, uint32_t row, uint32_t x, uint8_t value) {
  const uint8_t bit = static_cast<uint8_t>(0x80u >> x);
  for (uint32_t plane = 0; plane < 2; ++plane) {
    uint8_t &byte = column[2 * row + plane];
    byte = static_cast<uint8_t>(value >> plane & 1 ? byte | bit : byte & ~bit);
  }
}

bool is_control(uint8_t code) { return code <= 15; }

// The group starts of a line of more than 16 characters, merged down to 16.
uint32_t merge_groups(const kestrin_compact_record *records, const kestrin_compact_layout &l, uint8_t *starts) {
  // Zero-width characters that are not kept join the group before them while more than 16 remain.
  uint32_t n = 0;
  // i - n is the number of characters joined so far, so l.placed - (i - n) is the group count if
  // the rest all start groups. Joining stops once that reaches the limit: with 18 characters, the
  // first two that qualify are joined and a third is not. Character 0 starts a group in any case.
  for (uint32_t i = 0; i < l.placed; ++i) {
    if (i > 0 && l.placed - (i - n) > kestrin_compact_max_groups && l.width[i] == 0 && !records[i].kept) {
      continue;
    }
    starts[n++] = static_cast<uint8_t>(i);
  }
  // Still too many groups: one pass of this loop removes one start, by merging the neighbouring
  // pair that covers the fewest pixels.
  while (n > kestrin_compact_max_groups) {
    // best == n means that no pair has been found. The second pass over the pairs runs just in
    // that case, and then takes control codes too, so the loop has a pair to merge and comes to an
    // end.
    uint32_t best = n;
    uint32_t best_span = 0;
    for (int pass = 0; pass < 2 && best == n; ++pass) {
      for (uint32_t g = 0; g + 1 < n; ++g) {
        if (pass == 0 && is_control(records[starts[g + 1]].code)) {
          continue;  // a control code starts its own group while another pair can merge
        }
        // The span runs from the start of group g to the end of group g + 1, which is the pen for
        // the last pair. The comparison is strict, so the leftmost of equally narrow pairs wins.
        const uint32_t end = g + 2 < n ? l.x[starts[g + 2]] : l.pen;
        const uint32_t span = end - l.x[starts[g]];
        if (best == n || span < best_span) {
          best = g;
          best_span = span;
        }
      }
    }
    // Dropping the start of group best + 1 is the whole merge, since a group reaches to the next
    // start.
    std::copy(starts + best + 2, starts + n, starts + best + 1);
    --n;
  }
  return n;
}

}  // namespace

// Places characters from left to right until one does not fit, then derives columns, attributes
// and groups from the result. Records beyond the maximum are cut off first and do not show up in
// left_over. The layout is cleared at the start, so the caller need not prepare it.
void kestrin_guest_compact_layout_at(const kestrin_compact_record *records, uint32_t count,
                                     const kestrin_game_font *font, uint32_t width, kestrin_compact_layout *layout) {
  kestrin_compact_layout &l = *layout;
  l = {};
  width = std::min(width, kestrin_compact_max_width);
  count = std::min(count, kestrin_compact_max_characters);
  kestrin_text_pen pen{};
  uint32_t end = 0;
  std::array<bool, kestrin_compact_max_width / 8> starts_here{};
  for (uint32_t i = 0; i < count; ++i) {
    const kestrin_text_pen before = pen;
    uint32_t x = 0, column = 0, ink = 0;
    kestrin_text_place(&pen, font, records[i].code, records[i].attribute, records[i].kept, &x, &column, &ink);
    // Placing may already have moved the pen, so it goes back to its state before this character.
    // The line ends here even if a later, narrower character would fit, and l.pen stays the end of
    // what was placed.
    if (x >= width || x + ink > width) {
      pen = before;
      break;
    }
    l.x[i] = static_cast<uint16_t>(x);
    l.glyph_column[i] = static_cast<uint8_t>(column);
    l.width[i] = static_cast<uint8_t>(ink);
    // Characters without ink do not move the end, so trailing ones add no columns. An end at pixel
    // 17 gives (17 + 7) / 8 = 3 columns.
    end = ink ? x + ink : end;
    starts_here[x / 8] = true;
    ++l.placed;
  }
  l.left_over = count - l.placed;
  l.pen = pen.x;
  l.columns = (end + 7) / 8;
  // A column in which no character starts takes the attribute of the column to its left, so a
  // glyph reaching over a column edge keeps its colours and the columns after the text carry on
  // the last ones. Column 0 has no left neighbour and reads the pen.
  for (uint32_t c = 0; c < width / 8; ++c) {
    l.attributes[c] = c == 0 || starts_here[c] ? pen.attribute[c] : l.attributes[c - 1];
  }
  // With few enough characters, character i is group i. Otherwise order holds the merged starts.
  if (l.placed <= kestrin_compact_max_groups) {
    l.groups = l.placed;
    for (uint32_t i = 0; i < l.placed; ++i) {
      l.order[i] = static_cast<uint8_t>(i);
    }
  } else {
    uint8_t starts[kestrin_compact_max_characters];
    l.groups = merge_groups(records, l, starts);
    std::copy(starts, starts + l.groups, l.order);
  }
  // A closing entry after the last group, so that group g is the characters from order[g] up to,
  // but without, order[g + 1], for the last group too.
  l.order[l.groups] = static_cast<uint8_t>(l.placed);
}

void kestrin_guest_compact_layout(const kestrin_compact_record *records, uint32_t count, const kestrin_game_font *font,
                                  kestrin_compact_layout *layout) {
  kestrin_guest_compact_layout_at(records, count, font, game_width, layout);
}

// Draws the placed characters into columns of 32 bytes. The tiles buffer must hold width / 8
// columns, where width is first limited to the maximum and rounded down to whole columns.
void kestrin_guest_compact_compose_at(const kestrin_compact_layout *layout, const kestrin_compact_record *records,
                                      uint32_t width, uint8_t *tiles) {
  width = std::min(width, kestrin_compact_max_width) & ~7u;
  // 0xFF sets both planes, which is colour 3, the paper.
  std::memset(tiles, 0xFF, width / 8 * column_bytes);
  for (uint32_t i = 0; i < layout->placed; ++i) {
    for (uint32_t p = 0; p < layout->width[i]; ++p) {
      // A glyph is one column of 8 pixels. Its ink begins at glyph_column and is moved to x, so to
      // can cross into the next column partway through a character.
      const uint32_t from = layout->glyph_column[i] + p;
      const uint32_t to = layout->x[i] + p;
      if (from >= 8 || to >= width) {
        continue;
      }
      uint8_t *column = tiles + to / 8 * column_bytes;
      for (uint32_t row = 0; row < 16; ++row) {
        set_pixel(column, row, to % 8, pixel(records[i].glyph, row, from));
      }
    }
  }
}

void kestrin_guest_compact_compose(const kestrin_compact_layout *layout, const kestrin_compact_record *records,
                                   uint8_t *tiles) {
  kestrin_guest_compact_compose_at(layout, records, game_width, tiles);
}

// The pixel at which the group's part of the line ends: the start of the next group, or the end of
// the last inked column for the last group. The minimum matters when the next group has no ink and
// starts past that end.
uint32_t kestrin_guest_compact_boundary(const kestrin_compact_layout *layout, uint32_t group) {
  const uint32_t end = layout->columns * 8;
  if (group + 1 >= layout->groups) {
    return end;
  }
  return std::min<uint32_t>(end, layout->x[layout->order[group + 1]]);
}

// Columns the group's boundary leaves complete; a boundary at pixel 13 gives 1, as column 1 is
// still cut.
uint32_t kestrin_guest_compact_shown(const kestrin_compact_layout *layout, uint32_t group) {
  return kestrin_guest_compact_boundary(layout, group) / 8;
}

// Takes a boundary byte as write_group() stores it, with the mark in bit 7 and the pixel below it.
// 0x8D is pixel 13: two columns are touched, and with whole unset columns becomes 1. 0xFF reads as
// 127 and rounds up to the full 16 columns. Either output may be null.
void kestrin_guest_compact_step_columns(uint8_t boundary, int whole, uint32_t *columns, uint32_t *shown) {
  const uint32_t revealed = ((boundary & 0x7Fu) + 7) / 8;
  if (shown) {
    *shown = revealed;
  }
  if (columns) {
    *columns = whole ? revealed : (boundary >> 3) & 0xFu;
  }
}

// Copies a column with the pixels from shift on turned to paper, by setting their bits in both
// planes. Shift 5 gives 0x07 and keeps the five left pixels, shift 0 blanks the column, and 8 or
// more copies it unchanged.
void kestrin_guest_compact_mask(const uint8_t *tile, uint32_t shift, uint8_t *out) {
  const uint8_t right = static_cast<uint8_t>(shift < 8 ? 0xFFu >> shift : 0u);
  for (uint32_t i = 0; i < column_bytes; ++i) {
    out[i] = static_cast<uint8_t>(tile[i] | right);
  }
}

// Returns the address for the reveal hook, or 0 when there is none. The address of the reveal
// position is built into the pattern, so the search depends on the table set and not on the code
// bytes alone.
uint16_t kestrin_guest_find_reveal_point(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length) {
  if (!tables || !kestrin_guest_present(tables->text_reveal_position)) {
    return 0;
  }
  const uint16_t position = kestrin_guest_address_of(tables->text_reveal_position);
  const uint8_t pattern[] = {0x7B, 0xD6,
                             0x20, 0x5F,
                             0x7E, 0x12,
                             0x16, static_cast<uint8_t>(position >> 8),
                             0x1E, static_cast<uint8_t>(position)};
  return point_in(rom, length, tables->text_reveal_routine, pattern, skip_test_positions, 6);
}

uint16_t kestrin_guest_find_cursor_place_point(const kestrin_guest_table_set *tables, const uint8_t *rom,
                                               size_t length) {
  if (!tables) {
    return 0;
  }
  const uint8_t pattern[] = {0x7B, 0x87, 0xF6, 0x60, 0x47, 0x04, 0x70};
  return point_in(rom, length, tables->text_cursor_routine, pattern, skip_test_positions, 6);
}

// ---- Compact text in the running game

namespace {

// Marks the host text box's slot 0 as holding no line (below, with the box).
void forget_box_line(kestrin_guest *g);

// Compact text gathers a line while the game draws it. line_start() opens the line, character()
// opens a record and redirects the drawing, keep_pending() completes the record at the next event,
// and line_end() composes the whole. characters counts finished records. While pending is set,
// records[characters] is one more, with its code known and its glyph still to come. active means
// that a line is open; armed means that the hooks are in place.
struct compact_state {
  bool armed;
  bool active;
  bool pending;
  bool cursor_placed;
  uint32_t characters;
  uint16_t return_address;
  uint16_t return_sp;
  std::array<kestrin_compact_record, kestrin_compact_max_characters> records;
  kestrin_game_font font;
  bool fixed_font;  // every character in a cell of its own (the wide box's choice)
  kestrin_compact_counts counts;
  // One line's working copies, kept here so that nothing allocates while the game runs.
  kestrin_compact_layout layout;
  std::array<uint8_t, kestrin_compact_max_width / 8 * column_bytes> tiles;
};

// The text work area in WRAM bank 7 and the bytes of bank 0 the aids read; views are none when absent.
struct work_area {
  uint8_t *tiles;      // 512
  uint8_t *positions;  // 80
  uint8_t *map_tiles;  // 128
  uint8_t *map_attributes;
  const uint8_t *tile_list;  // 8
};

// Resolves the views anew for one event. Callers pass the result through work_area_whole() before
// they use a pointer.
work_area work_area_of(kestrin_guest *g) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  return {kestrin_guest_ptr(g, t.text_tiles, line_bytes), kestrin_guest_ptr(g, t.text_positions, position_bytes),
          kestrin_guest_ptr(g, t.text_map_tiles, map_bytes), kestrin_guest_ptr(g, t.text_map_attributes, map_bytes),
          kestrin_guest_ptr(g, t.text_tile_list, tile_list_size)};
}

bool work_area_whole(const work_area &w) {
  return w.tiles && w.positions && w.map_tiles && w.map_attributes && w.tile_list;
}

compact_state *compact_of(const kestrin_guest *g) {
  return static_cast<compact_state *>(kestrin_guest_feature_state(g, kestrin_guest_slot_compact_text));
}

// The state of an armed compact text while WRAM bank 7 can be written; none otherwise.
compact_state *compact_at_work(kestrin_guest *g) {
  compact_state *c = compact_of(g);
  return c && c->armed && kestrin_guest_wram_writable(g, 7) ? c : nullptr;
}

int compact_event(void *, kestrin_guest *g, const kestrin_guest_site *site) {
  kestrin_guest_compact_text_point(g, site->type);
  return 1;
}

void compact_vblank(void *, kestrin_guest *g, uint32_t) { kestrin_guest_compact_vblank(g); }

// Closes the line without composing it, so the events that follow are ignored until the next line
// start, which also clears pending and characters. Font, hooks and counts outlive a reset.
void compact_reset(void *state, kestrin_guest *) {
  auto *c = static_cast<compact_state *>(state);
  c->active = false;
  c->cursor_placed = false;
}

compact_state *take_compact(kestrin_guest *g) {
  return kestrin_guest_take_feature<compact_state>(
      g, kestrin_guest_slot_compact_text, {compact_event, nullptr, compact_vblank, compact_reset, nullptr, nullptr},
      {kestrin_guest_event_line_start, kestrin_guest_event_character, kestrin_guest_event_line_end,
       kestrin_guest_event_cursor_place, kestrin_guest_event_reveal});
}

// On entry to a called routine, the word at the stack pointer is its return address.
uint16_t stack_word(kestrin_guest *g, uint16_t sp) { return kestrin_guest_read16(g, kestrin_guest_address(sp, 0)); }

// The range is half open: the first 24 addresses are inside and start + 24 is not. The lower bound
// is tested first so that the difference cannot be negative.
bool in_kept_buffer(const kestrin_guest_table_set &t, uint16_t address) {
  const uint16_t start = kestrin_guest_address_of(t.text_kept);
  return kestrin_guest_present(t.text_kept) && address >= start && address - start < static_cast<int>(kept_buffer_size);
}

// The character drawn at position 15 becomes the pending record's.
void keep_pending(compact_state &c, const work_area &w) {
  if (!c.pending) {
    return;
  }
  kestrin_compact_record &r = c.records[c.characters];
  r.attribute = w.positions[attribute_array + last_position];
  r.delay = w.positions[delay_array + last_position];
  r.style = w.positions[style_array + last_position];
  r.voice = w.positions[voice_array + last_position];
  std::memcpy(r.glyph, w.tiles + last_position * column_bytes, sizeof r.glyph);
  ++c.characters;
  c.pending = false;
}

// Lines are laid out on the host text box's width while it is armed.
uint32_t layout_width(const kestrin_guest *g) {
  const uint32_t box = kestrin_guest_text_box_pixels(g);
  return box ? box : game_width;
}

// The host text box armed at the game's own width hears of every reveal.
bool box_follows_reveals(const kestrin_guest *g) { return kestrin_guest_text_box_pixels(g) == game_width; }

// Runs at the entry of the line routine, before anything is pushed. The return address and the
// stack pointer after the return, two bytes higher, are kept for a saved state, so that a load can
// wait for the same return.
void line_start(kestrin_guest *g, compact_state &c) {
  const uint16_t sp = registers_of(g).sp;
  c.active = true;
  c.pending = false;
  c.cursor_placed = false;
  c.characters = 0;
  c.return_address = stack_word(g, sp);
  c.return_sp = static_cast<uint16_t>(sp + 2);
}

// Runs before the game draws a character. It finishes the previous record, opens one for the code
// in register A, and points BC and DE at position 15 of the tile and per-position buffers. Without
// an open line the registers stay as the game set them.
void character(kestrin_guest *g, compact_state &c, const work_area &w) {
  if (!c.active) {
    return;
  }
  keep_pending(c, w);
  kestrin_core_register_set r = registers_of(g);
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  if (c.characters < kestrin_compact_max_characters) {
    kestrin_compact_record &record = c.records[c.characters];
    record = {};
    record.code = register_a(r);
    // Kept characters are spared from the first round of joining in merge_groups(). They are
    // control codes, the first character after a cursor placement, and those whose address, HL -
    // 1, lies in the kept buffer.
    record.kept = c.cursor_placed || is_control(record.code) || in_kept_buffer(t, static_cast<uint16_t>(r.hl - 1));
    c.pending = true;
  } else {
    // A character beyond the maximum is counted but not recorded. It is still steered to position
    // 15 below, as the game goes on drawing it.
    ++c.counts.not_placed;
  }
  // Both registers are full 16-bit addresses: the tile buffer plus 15 * 32 = 480 bytes, and the
  // position buffer plus 15.
  r.bc = static_cast<uint16_t>(kestrin_guest_address_of(t.text_tiles) + last_position * column_bytes);
  r.de = static_cast<uint16_t>(kestrin_guest_address_of(t.text_positions) + last_position);
  kestrin_core_set_registers(kestrin_guest_core(g), &r);
  c.cursor_placed = false;
}

// The per-position bytes of group `group` of the composed line.
void write_group(const compact_state &c, uint32_t group, uint8_t *positions_out) {
  const kestrin_compact_layout &l = c.layout;
  const uint32_t boundary = kestrin_guest_compact_boundary(&l, group);
  // Bit 7 marks the position as used, which leaves seven bits for the pixel. Pixel 128 would read
  // back as 0, so it and the greater values of a wider box become 0xFF, which step_columns takes
  // as 16 columns.
  positions_out[boundary_array + group] = boundary < game_width ? static_cast<uint8_t>(boundary | 0x80) : 0xFF;
  uint32_t delay = 0;
  uint8_t style = 0, voice = 0;
  for (uint32_t i = l.order[group]; i < l.order[group + 1]; ++i) {
    const kestrin_compact_record &r = c.records[i];
    delay += r.delay;
    style = style || r.code == ' ' ? style : r.style;
    voice = voice ? voice : r.voice;
  }
  // The byte holds at most 255, so delays of 200 and 100 give 255 and not the 44 that would be
  // left of the sum.
  positions_out[delay_array + group] = static_cast<uint8_t>(std::min<uint32_t>(delay, 255));
  positions_out[style_array + group] = style;
  positions_out[voice_array + group] = voice;
}

// Turns the recorded line into what the game reads: its tile buffer, attributes and per-position
// bytes. The layout is made at the box's width, and the box gets the full line before the left 128
// pixels go to the game.
void compose_line(kestrin_guest *g, compact_state &c, const work_area &w) {
  keep_pending(c, w);
  const uint32_t width = layout_width(g);
  kestrin_guest_compact_layout_at(c.records.data(), c.characters, &c.font, width, &c.layout);
  kestrin_guest_compact_compose_at(&c.layout, c.records.data(), width, c.tiles.data());
  kestrin_guest_text_box_compose(g, &c.layout, c.records.data(), c.tiles.data());
  const kestrin_compact_layout &l = c.layout;
  // A line without characters leaves the game's buffers alone, though the box has already been
  // given an empty line.
  if (c.characters > 0) {
    std::memcpy(w.tiles, c.tiles.data(), line_bytes);
    for (uint32_t i = 0; i < line_positions; ++i) {
      w.positions[attribute_array + i] = l.attributes[i];
      if (i < l.groups) {
        write_group(c, i, w.positions);
      } else {
        // A zero has no mark in bit 7. reveal() and the vblank code take that as the end of the
        // line, so bytes of a longer earlier line must not stay here.
        w.positions[boundary_array + i] = 0;
      }
    }
  }
  ++c.counts.lines;
  c.counts.characters += l.placed;
  c.counts.columns += l.columns;
  c.counts.not_placed += l.left_over;
  c.counts.long_lines += l.placed > line_positions;
}

// Runs when the line routine returns. Without an open line, for instance after a reset in the
// middle of it, there are no records to compose, and the box must not go on showing slot 0 as the
// current line.
void line_end(kestrin_guest *g, compact_state &c, const work_area &w) {
  if (c.active) {
    compose_line(g, c, w);
  } else {
    forget_box_line(g);
  }
  c.active = false;
  c.pending = false;
  c.cursor_placed = false;
  c.characters = 0;
}

// The game counts the cursor in whole cells, while compact characters before it may be narrower.
// The records so far are laid out to find where the pen stands; c.layout is scratch here and is
// made anew at the line end.
void cursor_place(kestrin_guest *g, compact_state &c, const work_area &w) {
  if (!c.active) {
    return;
  }
  keep_pending(c, w);
  kestrin_guest_compact_layout_at(c.records.data(), c.characters, &c.font, layout_width(g), &c.layout);
  // The cursor goes to the first column at or after the pen. If that would be column 16 or more,
  // the register keeps the game's value.
  if (c.layout.pen + 7 < game_width) {
    kestrin_core_register_set r = registers_of(g);
    // Bits 1 to 4 of B take the column times two, as a column has two tiles; mask 0xE1 keeps the
    // other bits. A pen at 37 gives 44 / 8 = 5, so 10. The largest column, 15, gives 30 and still
    // fits.
    const uint32_t b = (c.layout.pen + 7) / 8 * 2 | (r.bc >> 8 & 0xE1);
    r.bc = static_cast<uint16_t>(b << 8 | (r.bc & 0xFF));
    kestrin_core_set_registers(kestrin_guest_core(g), &r);
    ++c.counts.cursors;
  }
  // Set even when the register was left alone: the next character is kept as the one at the cursor
  // and does not join the group before it.
  c.cursor_placed = true;
}

// Row `row` (0 upper, 1 lower) of the line whose first tile is `first_tile`, in a 128-byte map.
uint8_t *map_row(uint8_t *map, uint8_t first_tile, uint32_t row) {
  return map + (first_tile == second_line_tile ? 64 : 0) + 32 * row;
}

// Copies tile numbers and attributes together, in both rows, so that a column does not end up with
// the tiles of one place and the colours of another.
void copy_map_column(const work_area &w, uint8_t first_tile, uint32_t to, uint32_t from) {
  for (uint8_t *map : {w.map_tiles, w.map_attributes}) {
    for (uint32_t row = 0; row < 2; ++row) {
      map_row(map, first_tile, row)[to] = map_row(map, first_tile, row)[from];
    }
  }
}

// The game reveals one cell per position, while a group may end in a column further left or right.
// This rewrites the line's map so that it shows the columns the group reaches, with the composed
// attributes.
void reveal(kestrin_guest *g, const work_area &w) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  const uint8_t shown = kestrin_guest_read8(g, t.text_reveal_position);
  // Beyond position 15, or at one without the mark, there is no group to show and the map stays as
  // it is.
  if (shown > last_position || !(w.positions[boundary_array + shown] & 0x80)) {
    return;
  }
  uint32_t columns = 0;
  // Columns are rounded up, so one that the group fills partly is in the map as well; the vblank
  // code masks its tiles.
  kestrin_guest_compact_step_columns(w.positions[boundary_array + shown], 1, &columns, nullptr);
  const uint8_t first = kestrin_guest_read8(g, t.text_first_tile);
  const uint8_t base = kestrin_guest_read8(g, t.text_map_base);
  for (uint32_t j = 0; j < columns; ++j) {
    // The text starts two columns right of the map base, and the mask wraps it round the 32
    // columns: with base 30, column 0 of the text is column 0 of the map.
    const uint32_t column = (j + base + 2) & 31;
    for (uint32_t row = 0; row < 2; ++row) {
      // Tiles run down each column first: column j has first + 2j above and first + 2j + 1 below.
      map_row(w.map_tiles, first, row)[column] = static_cast<uint8_t>(first + 2 * j + row);
      map_row(w.map_attributes, first, row)[column] = w.positions[attribute_array + j];
    }
  }
  // Positions can outnumber columns. If position 5 ends at pixel 30, four columns are in use, and
  // columns 4 and 5 get the entries of the map column just left of the text.
  for (uint32_t j = columns; j <= shown; ++j) {
    copy_map_column(w, first, (j + base + 2) & 31, (base + 1u) & 31);
  }
}

// The box line (1 or 2) of a line's first tile.
uint32_t line_of(uint8_t first_tile) { return first_tile == second_line_tile ? 2 : 1; }

bool one_of(uint8_t value, std::initializer_list<uint8_t> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Columns a box with a tile list leaves to the game: bit j for column j.
uint32_t listed_columns(const uint8_t *list, uint8_t first_tile) {
  const uint32_t last = first_tile == first_line_tile ? 0x5F : 0x7F;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < tile_list_size && list[i] != 0; ++i) {
    const uint32_t tile = list[i] - 1u;
    if (tile >= first_tile && tile <= last) {
      mask |= 1u << ((tile - first_tile) / 2);
    }
  }
  return mask;
}

// Writes columns 0..count-1 of the composed line but those of `skip` to the line's tiles in video memory, in
// runs of consecutive columns.
void write_columns(kestrin_guest *g, const uint8_t *tiles, size_t vram_offset, uint32_t count, uint32_t skip) {
  // With a count of 5 and bit 2 set in skip, this makes two writes: columns 0 to 1, then columns 3
  // to 4.
  for (uint32_t j = 0; j < count;) {
    if (skip >> j & 1) {
      ++j;
      continue;
    }
    uint32_t end = j;
    while (end < count && !(skip >> end & 1)) {
      ++end;
    }
    kestrin_core_write_vram(kestrin_guest_core(g), vram_offset + j * column_bytes, tiles + j * column_bytes,
                            (end - j) * column_bytes);
    j = end;
  }
}

// Compares video memory with the composed line where the map shows the line's tiles: ink left of `boundary`
// must be there, and nothing but paper right of it.
void check_line(kestrin_guest *g, compact_state &c, const work_area &w, uint8_t first, size_t vram_offset,
                uint32_t boundary) {
  const uint8_t *vram = kestrin_guest_vram(g, 0);
  if (!vram) {
    return;
  }
  const uint8_t base = kestrin_guest_read8(g, kestrin_guest_tables(g)->text_map_base);
  bool missing = false, early = false;
  for (uint32_t j = 0; j < line_positions; ++j) {
    // A column whose map entry is not this line's tile is not on screen as text, so its tiles say
    // nothing about the line.
    if (map_row(w.map_tiles, first, 0)[(j + base + 2) & 31] != first + 2 * j) {
      continue;
    }
    const uint8_t *shown = vram + vram_offset + j * column_bytes;
    const uint8_t *composed = w.tiles + j * column_bytes;
    for (uint32_t row = 0; row < 16; ++row) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t want = pixel(composed, row, x);
        const uint8_t have = pixel(shown, row, x);
        if (8 * j + x < boundary) {
          missing = missing || (want != paper && have != want);
        } else {
          early = early || have != paper;
        }
      }
    }
  }
  ++c.counts.checks;
  c.counts.missing_ink += missing;
  c.counts.early_ink += early;
}

}  // namespace

// Returns 0 when armed, also if it already was, and -1 when the profile, a table entry, a hook
// point or the font is not to be had. The lookups come before the state is taken.
int kestrin_guest_arm_compact_text(kestrin_guest *guest) {
  if (!guest || !kestrin_compat_compact_text(kestrin_guest_profile(guest))) {
    return -1;
  }
  if (kestrin_guest_compact_text_armed(guest)) {
    return 0;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  for (uint32_t entry :
       {t.text_line_routine, t.text_character_routine, t.font, t.text_tile_list, t.text_tiles, t.text_positions,
        t.text_reveal_position, t.text_first_tile, t.text_map_base, t.text_routine_state, t.text_map_tiles,
        t.text_map_attributes, t.text_box_flag, t.text_state}) {
    if (!kestrin_guest_present(entry)) {
      return -1;
    }
  }
  const std::span<const uint8_t> rom = kestrin_guest_rom(guest);
  const uint16_t reveal_point = kestrin_guest_find_reveal_point(&t, rom.data(), rom.size());
  const uint16_t cursor_point = kestrin_guest_find_cursor_place_point(&t, rom.data(), rom.size());
  kestrin_game_font font;
  const kestrin_rom_image image{rom.data(), rom.size()};
  // Address 0 from either search means that the hook has no place to go.
  if (reveal_point == 0 || cursor_point == 0 ||
      kestrin_text_font(&image, kestrin_rom_location(kestrin_guest_bank_of(t.font), kestrin_guest_address_of(t.font)),
                        &font) != 0) {
    return -1;
  }
  compact_state *c = take_compact(guest);
  if (!c ||
      kestrin_guest_add_hook(guest, t.text_line_routine, kestrin_guest_event_line_start,
                             kestrin_guest_event_line_end) != 0 ||
      kestrin_guest_add_hook(guest, t.text_character_routine, kestrin_guest_event_character, 0) != 0 ||
      kestrin_guest_add_hook(guest, kestrin_guest_address(cursor_point, kestrin_guest_bank_of(t.text_cursor_routine)),
                             kestrin_guest_event_cursor_place, 0) != 0 ||
      kestrin_guest_add_hook(guest, kestrin_guest_address(reveal_point, kestrin_guest_bank_of(t.text_reveal_routine)),
                             kestrin_guest_event_reveal, 0) != 0) {
    return -1;
  }
  c->font = font;
  // Set after the last hook is in place, because compact_at_work() turns events away until then.
  c->armed = true;
  return 0;
}

int kestrin_guest_compact_text_armed(const kestrin_guest *guest) {
  const compact_state *c = compact_of(guest);
  return c && c->armed;
}

// Entry for the five hook events. They are dropped unless compact text is armed, WRAM bank 7 can
// be written and the work area is complete, so the handlers below use its pointers without checks.
void kestrin_guest_compact_text_point(kestrin_guest *guest, uint32_t event) {
  compact_state *c = compact_at_work(guest);
  const work_area w = guest ? work_area_of(guest) : work_area{};
  if (!c || !work_area_whole(w)) {
    return;
  }
  switch (event) {
    case kestrin_guest_event_line_start:
      line_start(guest, *c);
      break;
    case kestrin_guest_event_character:
      character(guest, *c, w);
      break;
    case kestrin_guest_event_line_end:
      line_end(guest, *c, w);
      break;
    case kestrin_guest_event_cursor_place:
      cursor_place(guest, *c, w);
      break;
    case kestrin_guest_event_reveal:
      reveal(guest, w);
      break;
    default:
      break;
  }
}

// Brings the current line's tiles in video memory up to the revealed group. While a group is still
// to come, the column at the boundary is cut at the pixel; after the last group, whole columns are
// written. The box at the game's width gets the same columns.
void kestrin_guest_compact_vblank(kestrin_guest *guest) {
  compact_state *c = compact_at_work(guest);
  const work_area w = guest ? work_area_of(guest) : work_area{};
  if (!c || !work_area_whole(w)) {
    return;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  if ((kestrin_guest_read8(guest, t.text_state) & 0x7F) == 0) {
    return;
  }
  const uint8_t box = kestrin_guest_read8(guest, t.text_box_flag);
  const uint8_t state = kestrin_guest_read8(guest, t.text_routine_state);
  const uint8_t shown = kestrin_guest_read8(guest, t.text_reveal_position);
  const uint8_t first = kestrin_guest_read8(guest, t.text_first_tile);
  // The first position must carry the mark of a composed line. shown counts the positions
  // revealed, so 1 to 16 are in range, and shown - 1 is the latest.
  if (shown < 1 || shown > line_positions || box > 1 || !(w.positions[boundary_array] & 0x80) ||
      (first != first_line_tile && first != second_line_tile)) {
    return;
  }
  // A tile is 16 bytes, so tile 0x40 is at offset 0x1400 of video memory and tile 0x60 at 0x1600.
  const size_t vram_offset = 0x1000 + size_t{first} * 16;
  const uint32_t boundary = w.positions[boundary_array + shown - 1] & 0x7Fu;
  const bool plain = box == 0 && one_of(state, {2, 4, 10});
  // The bound comes first because position 16 would read past this array into the next. A mark at
  // position shown means that another group follows.
  if (shown < line_positions && (w.positions[boundary_array + shown] & 0x80)) {
    if (!plain) {
      return;
    }
    // A boundary at 13 writes column 0 whole, then column 1 with paper from its pixel 5 on. At 16
    // the extra column is all paper. A boundary here is at most 127, so that column is 15 at most.
    write_columns(guest, w.tiles, vram_offset, boundary / 8, 0);
    uint8_t partial[column_bytes];
    kestrin_guest_compact_mask(w.tiles + boundary / 8 * column_bytes, boundary & 7, partial);
    kestrin_core_write_vram(kestrin_guest_core(guest), vram_offset + boundary / 8 * column_bytes, partial,
                            column_bytes);
    ++c->counts.partial_columns;
    if (box_follows_reveals(guest)) {
      kestrin_guest_text_box_reveal(guest, line_of(first), boundary / 8, boundary & 7, 0);
    }
  } else {
    if (box == 0 && !one_of(state, {2, 3, 4, 5, 10, 11, 15})) {
      return;
    }
    // Rounding up also turns the stored 127 of a full line into 16 columns.
    const uint32_t columns = (boundary + 7) / 8;
    const uint32_t left_out = box == 1 ? listed_columns(w.tile_list, first) : 0;
    write_columns(guest, w.tiles, vram_offset, columns, left_out);
    if (box_follows_reveals(guest)) {
      // Shift 8 tells the box that no cut column follows the whole ones.
      kestrin_guest_text_box_reveal(guest, line_of(first), columns, 8, left_out);
    }
  }
  if (plain) {
    // Runs after the writes above, so it compares what they left in video memory.
    check_line(guest, *c, w, first, vram_offset, boundary);
  }
}

void kestrin_guest_compact_counts(const kestrin_guest *guest, kestrin_compact_counts *counts) {
  if (counts) {
    const compact_state *c = compact_of(guest);
    *counts = c ? c->counts : kestrin_compact_counts{};
  }
}

// Returns the bytes written, or 0 when no line is open or the buffer is missing or too small.
// Words are stored low byte first, and the records as they lie in memory.
size_t kestrin_guest_compact_save_state(kestrin_guest *guest, uint8_t *buffer, size_t size) {
  const compact_state *c = compact_of(guest);
  if (!c || !c->armed || !c->active || !buffer) {
    return 0;
  }
  // A pending record is saved too, though its glyph is not drawn yet; the count in the header
  // leaves it out and the pending flag tells the load of it.
  const uint32_t n = c->characters + c->pending;
  const size_t need = compact_header_size + sizeof(kestrin_compact_record) * n;
  if (n > kestrin_compact_max_characters || size < need) {
    return 0;
  }
  buffer[0] = compact_version;
  buffer[1] = static_cast<uint8_t>((c->pending ? compact_pending : 0) | (c->cursor_placed ? compact_cursor_placed : 0));
  buffer[2] = static_cast<uint8_t>(c->characters);
  buffer[3] = static_cast<uint8_t>(c->return_address);
  buffer[4] = static_cast<uint8_t>(c->return_address >> 8);
  buffer[5] = static_cast<uint8_t>(c->return_sp);
  buffer[6] = static_cast<uint8_t>(c->return_sp >> 8);
  std::memcpy(buffer + compact_header_size, c->records.data(), sizeof(kestrin_compact_record) * n);
  return need;
}

namespace {

// A compact text block as the load takes it.
struct compact_block {
  bool pending, cursor_placed;
  uint32_t characters;
  uint16_t return_address, return_sp;
  std::array<kestrin_compact_record, kestrin_compact_max_characters> records;
};

// The whole block into out; false for another version, more records than a line holds or another size.
bool read_compact_block(const uint8_t *block, size_t size, compact_block &out) {
  if (!block || size < compact_header_size || block[0] != compact_version) {
    return false;
  }
  out.pending = block[1] & compact_pending;
  out.cursor_placed = block[1] & compact_cursor_placed;
  out.characters = block[2];
  // The pending record is not part of the count: 3 characters with the flag set must be followed
  // by exactly 4 records.
  const uint32_t n = out.characters + out.pending;
  if (n > kestrin_compact_max_characters || size != compact_header_size + sizeof(kestrin_compact_record) * n) {
    return false;
  }
  out.return_address = le16(block + 3);
  out.return_sp = le16(block + 5);
  std::memcpy(out.records.data(), block + compact_header_size, sizeof(kestrin_compact_record) * n);
  return true;
}

}  // namespace

// Parses into a local block and drops it, so it needs no guest and changes nothing.
int kestrin_guest_compact_state_valid(const uint8_t *block, size_t size) {
  compact_block read{};
  return read_compact_block(block, size, read) ? 1 : 0;
}

// Restores a line that was being drawn. Its routine has already been entered, so the entry hook
// will not run for it; instead, the line end is awaited at the saved return address and stack
// pointer. That request is the last thing that can fail and comes before the first change to the
// state, so a refused block leaves the state as it was.
int kestrin_guest_compact_load_state(kestrin_guest *guest, const uint8_t *block, size_t size) {
  compact_state *c = compact_of(guest);
  compact_block read{};
  if (!c || !c->armed || !read_compact_block(block, size, read) ||
      kestrin_guest_await_return(guest, read.return_address, read.return_sp, kestrin_guest_event_line_end) != 0) {
    return -1;
  }
  c->records = read.records;
  c->pending = read.pending;
  c->cursor_placed = read.cursor_placed;
  c->characters = read.characters;
  c->return_address = read.return_address;
  c->return_sp = read.return_sp;
  c->active = true;
  ++c->counts.states_loaded;
  return 0;
}

// ---- Host text box

namespace {

constexpr uint32_t box_min_width = 128;
constexpr uint32_t box_slot_bytes_fixed = 566;  // a slot in the block: 566 + 33 x columns
constexpr size_t box_header_size = 7;
constexpr uint8_t box_version = 2;
constexpr uint8_t whole_line_blocks = 31;  // 32 blocks of 16 bytes, less 1
constexpr uint8_t column_blocks = 1;
constexpr size_t request_size = 7;

// Slot 0 is the line composed last, slots 1 and 2 are the two lines of the box as copies and
// reveals build them, and slots 4 and 5 are 1 and 2 as published at a vblank. changed says that
// there is something to publish. now is the reveal state read at the latest vblank and last the
// one before it. The state can exist unarmed, as pages may be set first.
struct box_state {
  bool armed;
  uint32_t width;
  bool changed;
  bool centre;
  std::vector<uint32_t> pages;  // pairs (start, end), sorted
  kestrin_game_font font;
  std::array<kestrin_text_box_line, kestrin_text_box_slots> slots;
  kestrin_text_box_reveal_state now, last;
  kestrin_text_box_counts counts;
  // The game's own line, composed without compact text; kept here so that nothing allocates per line.
  std::array<kestrin_compact_record, line_positions> records;
  kestrin_compact_layout layout;
  std::array<uint8_t, kestrin_compact_max_width / 8 * column_bytes> tiles;
};

box_state *box_of(const kestrin_guest *g) {
  return static_cast<box_state *>(kestrin_guest_feature_state(g, kestrin_guest_slot_text_box));
}

// Null for a box that exists but is not armed; most entry points go through this, while pages and
// counts use box_of().
box_state *armed_box(const kestrin_guest *g) {
  box_state *b = box_of(g);
  return b && b->armed ? b : nullptr;
}

// Clears just the presence. A later copy of slot 0 passes it on, so the box line it lands in
// becomes absent too.
void forget_box_line(kestrin_guest *g) {
  if (box_state *b = armed_box(g)) {
    b->slots[0].present = 0;
  }
}

int box_event(void *, kestrin_guest *g, const kestrin_guest_site *site) {
  kestrin_guest_text_box_point(g, site->type);
  return 1;
}

void box_vblank(void *, kestrin_guest *g, uint32_t) { kestrin_guest_text_box_vblank(g); }

void box_reset(void *, kestrin_guest *g) { kestrin_guest_text_box_reset(g); }

box_state *take_box(kestrin_guest *g) {
  return kestrin_guest_take_feature<box_state>(g, kestrin_guest_slot_text_box,
                                               {box_event, nullptr, box_vblank, box_reset, nullptr, nullptr},
                                               {kestrin_guest_event_line_start, kestrin_guest_event_line_end,
                                                kestrin_guest_event_line_copy, kestrin_guest_event_copy_request});
}

// columns is set even in an empty slot, since the load demands that it match the width. The width
// must therefore be known before this runs.
void empty_slots(box_state &b) {
  for (kestrin_text_box_line &slot : b.slots) {
    slot = {};
    slot.columns = static_cast<uint8_t>(b.width / 8);
  }
  b.now = b.last = {};
}

kestrin_text_box_character character_of(const kestrin_compact_layout &l, const kestrin_compact_record &r, uint32_t i) {
  return {r.code, r.kept, r.attribute, r.delay, l.glyph_column[i], l.width[i], l.x[i]};
}

// Moves a composed slot right by n columns: paper and the first column's attribute come in from the left.
void centre_slot(kestrin_text_box_line &slot, uint32_t n) {
  const uint32_t columns = slot.columns;
  std::memmove(slot.tiles + n * column_bytes, slot.tiles, (columns - n) * column_bytes);
  std::memset(slot.tiles, 0xFF, n * column_bytes);
  const uint8_t first = slot.attributes[0];
  std::memmove(slot.attributes + n, slot.attributes, columns - n);
  std::memset(slot.attributes, first, n);
  slot.shift = static_cast<uint8_t>(n * 8);
  for (uint32_t g = 0; g < slot.groups; ++g) {
    slot.boundaries[g] = static_cast<uint16_t>(slot.boundaries[g] + slot.shift);
  }
  for (uint32_t i = 0; i < slot.placed; ++i) {
    slot.characters[i].x = static_cast<uint16_t>(slot.characters[i].x + slot.shift);
  }
}

// Slot 0 into slot i, compared with the game's composed tiles.
void copy_slot0(kestrin_guest *g, box_state &b, uint32_t i) {
  const kestrin_text_box_line &line = b.slots[0];
  ++b.counts.copied;
  b.changed = true;
  if (line.present) {
    const uint8_t *game = kestrin_guest_ptr(g, kestrin_guest_tables(g)->text_tiles, line_bytes);
    const uint32_t from = line.shift / 8u;
    if (line.columns < from + line_positions || !game ||
        std::memcmp(line.tiles + from * column_bytes, game, line_bytes) != 0) {
      ++b.counts.differing;
    }
  }
  b.slots[i] = line;
}

// Bit 7 of the LCD control register at 0xFF40 is set while the display is on. Without a view of
// the registers the answer is false.
bool lcd_off(kestrin_guest *g) {
  const uint8_t *io = kestrin_guest_io(g);
  return io && !(io[0x40] & 0x80);
}

// The game's own line without compact text: its 16 cells, up to the first empty one.
void compose_game_line(kestrin_guest *g, box_state &b) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  const uint8_t *codes = kestrin_guest_ptr(g, t.text_characters, line_positions);
  const uint8_t *positions = kestrin_guest_ptr(g, t.text_positions, position_bytes);
  const uint8_t *tiles = kestrin_guest_ptr(g, t.text_tiles, line_bytes);
  if (!codes || !positions || !tiles) {
    return;
  }
  uint32_t count = 0;
  for (; count < line_positions && codes[count] != 0; ++count) {
    kestrin_compact_record &r = b.records[count];
    r = {};
    r.code = codes[count];
    r.kept = is_control(r.code);
    r.attribute = positions[attribute_array + count];
    r.delay = positions[delay_array + count];
    std::memcpy(r.glyph, tiles + count * column_bytes, sizeof r.glyph);
  }
  kestrin_guest_compact_layout_at(b.records.data(), count, &b.font, b.width, &b.layout);
  kestrin_guest_compact_compose_at(&b.layout, b.records.data(), b.width, b.tiles.data());
  kestrin_guest_text_box_compose(g, &b.layout, b.records.data(), b.tiles.data());
}

// Decides whether the coming line will be centred and leaves the answer for the compose at its
// end. That takes a box wider than the game's, and text in ROM outside the listed pages.
void line_starts(kestrin_guest *g, box_state &b) {
  b.centre = false;
  if (b.width <= box_min_width || !kestrin_guest_wram_writable(g, 7)) {
    return;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  const uint32_t bank = kestrin_guest_read8(g, t.text_bank);
  const uint32_t address = kestrin_guest_read16(g, t.text_address);
  // Addresses from 0x8000 up are not ROM and have no offset to look up, so such text is not
  // centred.
  if (address > 0x3FFF && (address & 0x8000)) {
    return;
  }
  // Below 0x4000 the address is the offset. Above, the bank counts: with banks of 0x4000 bytes,
  // bank 5 at 0x4123 is 0x14000 + 0x123 = 0x14123.
  const uint32_t offset = address > 0x3FFF ? bank * bank_size + address - bank_size : address;
  b.centre = !kestrin_guest_text_box_in_pages(b.pages.data(), b.pages.size() / 2, offset);
}

// A video memory copy the game asks for, mirrored into slot 1 or 2.
void copy_request(kestrin_guest *g, box_state &b) {
  const uint16_t at = kestrin_guest_read16(g, kestrin_guest_address(registers_of(g).sp, 0));
  const uint8_t *request = kestrin_guest_ptr(g, kestrin_guest_address(at, 0), request_size);
  if (!request || (request[3] & 1)) {
    return;
  }
  const uint8_t source_bank = request[0];
  // The source is stored high byte first, and so is the target in bytes 4 and 5.
  const uint16_t source = static_cast<uint16_t>(request[1] << 8 | request[2]);
  const uint8_t high = request[4], low = request[5], blocks = request[6];
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  if (source == kestrin_guest_address_of(t.text_tiles) && low == 0 && blocks == whole_line_blocks) {
    if (high == 0x94 || high == 0x96) {
      copy_slot0(g, b, high == 0x94 ? 1 : 2);
    }
    return;
  }
  // The low five bits must be 0 because a column starts at a multiple of 32 bytes.
  if (blocks != column_blocks || high < 0x94 || high > 0x97 || (low & 0x1F) != 0) {
    return;
  }
  kestrin_text_box_line &slot = b.slots[high < 0x96 ? 1 : 2];
  // Bit 0 of the high byte becomes bit 3 of the column and the top three bits of the low byte the
  // rest: 0x9560 gives 8 + 3 = 11. In a centred slot the game's column 0 lies shift / 8 columns
  // further right.
  const uint32_t column = ((high << 3 & 0xFu) | low >> 5) + slot.shift / 8u;
  const uint8_t *bytes = kestrin_guest_ptr(g, kestrin_guest_address(source, source_bank), column_bytes);
  if (!slot.present || column >= slot.columns || !bytes) {
    return;
  }
  std::memcpy(slot.tiles + column * column_bytes, bytes, column_bytes);
  ++b.counts.columns_copied;
}

// ---- The block

void put16(uint8_t *&out, uint16_t value) {
  *out++ = static_cast<uint8_t>(value);
  *out++ = static_cast<uint8_t>(value >> 8);
}

// Writes the arrays in full, whatever the slot's counts say, so a slot's size depends on the width
// alone. read_slot() takes the fields in the same order; a change here needs one there and a new
// box_version.
void write_slot(const kestrin_text_box_line &s, uint32_t columns, uint8_t *&out) {
  *out++ = s.present;
  *out++ = s.columns;
  out = std::copy_n(s.attributes, columns, out);
  out = std::copy_n(s.tiles, columns * column_bytes, out);
  *out++ = s.placed;
  *out++ = s.groups;
  *out++ = s.shift;
  out = std::copy_n(s.order, sizeof s.order, out);
  for (uint16_t boundary : s.boundaries) {
    put16(out, boundary);
  }
  for (const kestrin_text_box_character &c : s.characters) {
    out = std::copy_n(&c.code, 6, out);  // code, kept, attribute, delay, glyph column, width
    put16(out, c.x);
  }
}

// Reads one slot; false when it does not fit the armed box.
bool read_slot(const uint8_t *&in, uint32_t width, kestrin_text_box_line &s) {
  const uint32_t columns = width / 8;
  s = {};
  s.present = *in++;
  s.columns = *in++;
  std::copy_n(in, columns, s.attributes);
  in += columns;
  std::copy_n(in, columns * column_bytes, s.tiles);
  in += columns * column_bytes;
  s.placed = *in++;
  s.groups = *in++;
  s.shift = *in++;
  std::copy_n(in, sizeof s.order, s.order);
  in += sizeof s.order;
  for (uint16_t &boundary : s.boundaries) {
    boundary = le16(in);
    in += 2;
  }
  for (kestrin_text_box_character &c : s.characters) {
    std::copy_n(in, 6, &c.code);
    c.x = le16(in + 6);
    in += 8;
  }
  // The group count is tested before it serves as an index into order. The shift must be whole
  // columns and no more than the spare width: 0 to 32 in a box of 160 pixels.
  if (s.columns != columns || s.placed > kestrin_compact_max_characters || s.groups > kestrin_compact_max_groups ||
      s.shift % 8 != 0 || s.shift > width - box_min_width || s.order[s.groups] > s.placed) {
    return false;
  }
  for (uint32_t g = 0; g < s.groups; ++g) {
    // Starts that do not fall, with the closing entry at most placed, keep the characters of every
    // group within the placed ones.
    if (s.order[g] > s.order[g + 1] || s.boundaries[g] > width) {
      return false;
    }
  }
  for (uint32_t i = 0; i < s.placed; ++i) {
    if (s.characters[i].x > width) {
      return false;
    }
  }
  return true;
}

// A text box block as the load takes it: the three slots it carries and the reveal state as of the last vblank.
struct box_block {
  std::array<kestrin_text_box_line, 3> slots;
  kestrin_text_box_reveal_state reveal;
};

// The whole block for a box of `width` into out; false when it is not well formed for that width.
bool read_box_block(const uint8_t *block, size_t size, uint32_t width, box_block &out) {
  if (!block || size != kestrin_guest_text_box_state_size(width) || block[0] != box_version || block[1] != width / 8 ||
      block[4] > 2 || block[5] > line_positions) {
    return false;
  }
  const uint8_t *in = block + box_header_size;
  for (kestrin_text_box_line &slot : out.slots) {
    if (!read_slot(in, width, slot)) {
      return false;
    }
  }
  out.reveal = {block[4], block[5], block[6]};
  return true;
}

}  // namespace

// Arms the box at 128 pixels for any guest with the needed table entries; a greater width must be
// whole columns and allowed by the profile. Arming again at the same width succeeds, and at
// another width fails, as the slots are laid out for the first.
int kestrin_guest_arm_text_box(kestrin_guest *guest, uint32_t width) {
  if (!guest || width < box_min_width || width > kestrin_compact_max_width ||
      (width > box_min_width && (width % 8 != 0 || !kestrin_compat_host_text_box(kestrin_guest_profile(guest))))) {
    return -1;
  }
  if (const box_state *b = armed_box(guest)) {
    return b->width == width ? 0 : -1;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  for (uint32_t entry : {t.text_line_routine, t.text_copy_routine, t.text_request_routine, t.text_delay_counter}) {
    if (!kestrin_guest_present(entry)) {
      return -1;
    }
  }
  box_state *b = take_box(guest);
  if (!b ||
      kestrin_guest_add_hook(guest, t.text_line_routine, kestrin_guest_event_line_start,
                             kestrin_guest_event_line_end) != 0 ||
      kestrin_guest_add_hook(guest, t.text_copy_routine, kestrin_guest_event_line_copy, 0) != 0 ||
      kestrin_guest_add_hook(guest, t.text_request_routine, kestrin_guest_event_copy_request, 0) != 0) {
    return -1;
  }
  // The width comes before empty_slots(), which derives the columns from it, and armed comes last,
  // so that events are not handled on a half-made state.
  b->width = width;
  kestrin_guest_text_box_fixed_font(&b->font);
  empty_slots(*b);
  b->armed = true;
  return 0;
}

// Arms the wide box and compact text together. The font choice belongs to the first arming: if
// compact text is armed already, a call that asks for the other kind of font is refused.
int kestrin_guest_arm_wide_text_box(kestrin_guest *guest, uint32_t width, int fixed_font) {
  if (!guest || width <= box_min_width) {
    return -1;
  }
  const compact_state *before = compact_of(guest);
  // Noted before arming, because kestrin_guest_arm_compact_text() returns 0 for new and old alike
  // and the font may be replaced just the first time.
  const bool was_armed = before && before->armed;
  if (was_armed && before->fixed_font != (fixed_font != 0)) {
    return -1;
  }
  if (kestrin_guest_arm_text_box(guest, width) != 0 || kestrin_guest_arm_compact_text(guest) != 0) {
    return -1;
  }
  if (!was_armed && fixed_font) {
    compact_state *c = compact_of(guest);
    kestrin_text_font_fixed(&c->font, &c->font);
    c->fixed_font = true;
  }
  return 0;
}

int kestrin_guest_text_box_armed(const kestrin_guest *guest) { return armed_box(guest) != nullptr; }

uint32_t kestrin_guest_text_box_pixels(const kestrin_guest *guest) {
  const box_state *b = armed_box(guest);
  return b ? b->width : 0;
}

// Codes below 16 keep width and advance 0, as they are the control codes of is_control(); the
// others fill a cell of 8 pixels.
void kestrin_guest_text_box_fixed_font(kestrin_game_font *font) {
  *font = {};
  for (uint32_t code = 16; code < 256; ++code) {
    font->width[code] = 8;
    font->advance[code] = 8;
  }
}

// count is in pairs, so 2 * count values are copied. The old list goes first, which means that a
// call that fails after this leaves no pages at all. A count of 0 is the way to clear the list.
int kestrin_guest_set_text_box_pages(kestrin_guest *guest, const uint32_t *pairs, size_t count) {
  box_state *b = guest ? take_box(guest) : nullptr;
  if (!b) {
    return -1;
  }
  // The swap gives the old memory back, which clear() would not do.
  std::vector<uint32_t>().swap(b->pages);
  if (count == 0 || !pairs) {
    return count == 0 ? 0 : -1;
  }
  try {
    b->pages.assign(pairs, pairs + 2 * count);
  } catch (const std::bad_alloc &) {
    std::vector<uint32_t>().swap(b->pages);
    return -1;
  }
  return 0;
}

// count must point to storage, as it is written in all cases. The pointer returned is into the
// state's own list and does not outlive the next set.
const uint32_t *kestrin_guest_text_box_pages(const kestrin_guest *guest, size_t *count) {
  const box_state *b = guest ? box_of(guest) : nullptr;
  *count = b ? b->pages.size() / 2 : 0;
  return *count ? b->pages.data() : nullptr;
}

// Starts are inside a page and ends are not, and the pairs must be sorted without overlap. With
// pages 100 to 200 and 300 to 400, offset 200 skips the first page, lands on the second, and fails
// as 300 lies past it.
int kestrin_guest_text_box_in_pages(const uint32_t *pairs, size_t count, uint32_t offset) {
  if (!pairs) {
    return 0;
  }
  // The first page whose end lies past the offset is the only one that can hold it.
  size_t low = 0, high = count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (pairs[2 * middle + 1] <= offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < count && pairs[2 * low] <= offset;
}

const kestrin_text_box_line *kestrin_guest_text_box_line(const kestrin_guest *guest, uint32_t i) {
  const box_state *b = armed_box(guest);
  if (!b || i > 2) {
    return nullptr;
  }
  return &b->slots[i == 0 ? 0 : i + 3];
}

const kestrin_text_box_line *kestrin_guest_text_box_next(const kestrin_guest *guest, uint32_t i) {
  const box_state *b = armed_box(guest);
  return b && i <= 2 ? &b->slots[i] : nullptr;
}

void kestrin_guest_text_box_reveal_state(const kestrin_guest *guest, kestrin_text_box_reveal_state *out) {
  if (out) {
    const box_state *b = armed_box(guest);
    *out = b ? b->last : kestrin_text_box_reveal_state{};
  }
}

// Shows the characters of a merged group one after another, though the game reveals them at once.
// With delays 2, 3 and 1, progress 0 to 1 ends at the second character, 2 to 4 at the third, and
// from 5 on at the group's boundary. Position 0 shows nothing; a position at or past the group
// count gives 0xFFFF, no limit.
uint32_t kestrin_guest_text_box_reveal_pixels(const kestrin_text_box_line *line, uint32_t position, uint32_t progress) {
  if (!line || position >= std::min<uint32_t>(line->groups, kestrin_compact_max_groups)) {
    return 0xFFFF;
  }
  if (position == 0) {
    return 0;
  }
  const uint32_t group = position - 1;
  const uint32_t first = line->order[group];
  const uint32_t end = std::min<uint32_t>(line->order[group + 1], kestrin_compact_max_characters);
  uint32_t waited = 0;
  for (uint32_t i = first + 1; i < end; ++i) {
    waited += line->characters[i - 1].delay;
    if (progress < waited) {
      return line->characters[i].x;
    }
  }
  return line->boundaries[group];
}

void kestrin_guest_text_box_counts(const kestrin_guest *guest, kestrin_text_box_counts *counts) {
  if (counts) {
    const box_state *b = box_of(guest);
    *counts = b ? b->counts : kestrin_text_box_counts{};
  }
}

void kestrin_guest_text_box_compose(kestrin_guest *guest, const kestrin_compact_layout *layout,
                                    const kestrin_compact_record *records, const uint8_t *tiles) {
  box_state *b = armed_box(guest);
  if (!b || !layout || !records || !tiles) {
    return;
  }
  const kestrin_compact_layout &l = *layout;
  kestrin_text_box_line &slot = b->slots[0];
  slot = {};
  slot.columns = static_cast<uint8_t>(b->width / 8);
  std::memcpy(slot.tiles, tiles, slot.columns * column_bytes);
  std::memcpy(slot.attributes, l.attributes, slot.columns);
  slot.placed = static_cast<uint8_t>(l.placed);
  slot.groups = static_cast<uint8_t>(l.groups);
  // One entry more than the groups, to take the closing one along.
  std::copy_n(l.order, l.groups + 1, slot.order);
  for (uint32_t g = 0; g < l.groups; ++g) {
    slot.boundaries[g] = static_cast<uint16_t>(kestrin_guest_compact_boundary(&l, g));
  }
  uint32_t control = 0;
  for (uint32_t i = 0; i < l.placed; ++i) {
    slot.characters[i] = character_of(l, records[i], i);
    control += is_control(records[i].code);
  }
  const uint32_t spare = b->width - box_min_width;
  // Half of the spare width in whole columns: 160 pixels leave 32 spare, so n is 2, and a line of
  // up to 18 columns is moved. A box of 136 pixels has 8 spare, too few to move by a column.
  const uint32_t n = spare / 16;
  if (b->centre && spare >= 16 && b->width >= (l.columns + n) * 8) {
    centre_slot(slot, n);
    ++b->counts.centred;
  }
  slot.present = 1;
  ++b->counts.lines;
  b->counts.not_placed += l.left_over;
  b->counts.long_lines += l.columns > line_positions;
  b->counts.control_characters += control;
}

void kestrin_guest_text_box_point(kestrin_guest *guest, uint32_t event) {
  box_state *b = armed_box(guest);
  if (!b) {
    return;
  }
  switch (event) {
    case kestrin_guest_event_line_start:
      line_starts(guest, *b);
      break;
    case kestrin_guest_event_line_end:
      // With compact text armed, its own line end hands the box the line, or forgets it, so
      // composing here as well would replace that result.
      if (!kestrin_guest_compact_text_armed(guest)) {
        compose_game_line(guest, *b);
      }
      break;
    case kestrin_guest_event_line_copy: {
      const uint8_t a = register_a(registers_of(guest));
      // This copy event is mirrored just while the display is off. A tells the line: 0 is the
      // first and 2 the second.
      if (lcd_off(guest) && (a == 0 || a == 2)) {
        copy_slot0(guest, *b, a == 0 ? 1 : 2);
      }
      break;
    }
    case kestrin_guest_event_copy_request:
      copy_request(guest, *b);
      break;
    default:
      break;
  }
}

// Copies the revealed part of slot 0 into a box line: whole columns without those in mask, then
// one column cut at shift if that is 7 or less. The other fields of the line keep what the last
// copy of slot 0 gave them.
void kestrin_guest_text_box_reveal(kestrin_guest *guest, uint32_t line, uint32_t columns, uint32_t shift,
                                   uint32_t mask) {
  box_state *b = armed_box(guest);
  if (!b || line < 1 || line > 2) {
    return;
  }
  const kestrin_text_box_line &from = b->slots[0];
  kestrin_text_box_line &to = b->slots[line];
  const uint32_t count = std::min<uint32_t>(columns, to.columns);
  for (uint32_t j = 0; j < count; ++j) {
    if (!(j < 32 && (mask >> j & 1))) {
      std::memcpy(to.tiles + j * column_bytes, from.tiles + j * column_bytes, column_bytes);
    }
  }
  if (shift <= 7 && columns < to.columns) {
    kestrin_guest_compact_mask(from.tiles + columns * column_bytes, shift, to.tiles + columns * column_bytes);
  }
  // A line that was absent stays so, and one built from an absent slot 0 becomes absent.
  to.present = to.present && from.present;
  ++b->counts.reveals;
  b->changed = true;
}

// Reads how far the game's reveal has come and publishes the lines built since the last vblank.
// now starts out empty, so whenever a condition below fails, the next vblank reports no reveal.
void kestrin_guest_text_box_vblank(kestrin_guest *guest) {
  box_state *b = armed_box(guest);
  if (!b) {
    return;
  }
  b->last = b->now;
  b->now = {};
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  const uint8_t *positions = kestrin_guest_ptr(guest, t.text_positions, position_bytes);
  const uint8_t first = kestrin_guest_read8(guest, t.text_first_tile);
  const uint8_t p = kestrin_guest_read8(guest, t.text_reveal_position);
  if (kestrin_guest_wram_writable(guest, 7) && positions && (kestrin_guest_read8(guest, t.text_state) & 0x7F) &&
      kestrin_guest_read8(guest, t.text_box_flag) == 0 &&
      one_of(kestrin_guest_read8(guest, t.text_routine_state), {2, 4, 10}) &&
      (first == first_line_tile || first == second_line_tile) && p <= last_position &&
      positions[boundary_array + p] != 0) {
    b->now.line = first == second_line_tile ? 2 : 1;
    b->now.position = p;
    if (p != 0) {
      const uint8_t delay = positions[delay_array + p - 1];
      const uint8_t counter = kestrin_guest_read8(guest, t.text_delay_counter);
      // The counter runs down from the delay of the group shown last: delay 6 with counter 2 means
      // that 4 have passed. A counter above the delay counts as no progress.
      b->now.progress = counter > delay ? 0 : static_cast<uint8_t>(delay - counter);
    }
  }
  if (b->changed) {
    b->slots[4] = b->slots[1];
    b->slots[5] = b->slots[2];
    b->changed = false;
  }
}

void kestrin_guest_text_box_reset(kestrin_guest *guest) {
  if (box_state *b = armed_box(guest)) {
    empty_slots(*b);
  }
}

// An invalid width gives 0. At 128 pixels a slot is 566 + 33 * 16 = 1094 bytes and the block 7 + 3
// * 1094 = 3289. The 33 are a column's 32 tile bytes and its attribute.
size_t kestrin_guest_text_box_state_size(uint32_t width) {
  if (width < box_min_width || width > kestrin_compact_max_width || width % 8 != 0) {
    return 0;
  }
  const uint32_t columns = width / 8;
  return box_header_size + 3 * (box_slot_bytes_fixed + 33 * columns);
}

// Saves slots 0 to 2 and not the published ones, which the load makes from them. Returns 0 without
// writing when the box is not armed or the buffer is missing or too small.
size_t kestrin_guest_text_box_save_state(kestrin_guest *guest, uint8_t *buffer, size_t size) {
  const box_state *b = armed_box(guest);
  const size_t need = b ? kestrin_guest_text_box_state_size(b->width) : 0;
  if (!b || !buffer || size < need) {
    return 0;
  }
  uint8_t *out = buffer;
  *out++ = box_version;
  *out++ = static_cast<uint8_t>(b->width / 8);
  *out++ = 0;
  *out++ = 0;
  *out++ = b->last.line;
  *out++ = b->last.position;
  *out++ = b->last.progress;
  for (uint32_t i = 0; i < 3; ++i) {
    write_slot(b->slots[i], b->width / 8, out);
  }
  return need;
}

// Needs the guest because a block fits one width, that of the armed box.
int kestrin_guest_text_box_state_valid(const kestrin_guest *guest, const uint8_t *block, size_t size) {
  const box_state *b = armed_box(guest);
  box_block read{};
  return b && read_box_block(block, size, b->width, read) ? 1 : 0;
}

int kestrin_guest_text_box_load_state(kestrin_guest *guest, const uint8_t *block, size_t size) {
  box_state *b = armed_box(guest);
  if (!b) {
    return -1;
  }
  // Emptied before the block is read, so a refused block leaves an empty box and not the lines
  // from before the load.
  empty_slots(*b);
  box_block read{};
  if (!read_box_block(block, size, b->width, read)) {
    return -1;
  }
  for (uint32_t i = 0; i < read.slots.size(); ++i) {
    b->slots[i] = b->slots[i + read.slots.size()] = read.slots[i];
  }
  b->now = b->last = read.reveal;
  return 0;
}
