/*
 * Paints a bar of slots into a 16-row pixel strip as wide as the view, either split around the
 * game screen or in one run from a given column. Slots come in two looks, 24 pixels wide with a
 * square frame or 38 wide with brackets. Both entry points send each slot through place, which
 * wraps it in a Canvas; the Canvas clips to slot and strip, so the drawing functions use slot
 * coordinates without bounds checks of their own.
 */
#include "view/hotbar.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <initializer_list>

#include "view/compositor.h"

namespace {

constexpr uint32_t compact_width = 24;
constexpr uint32_t game_width = 38;
constexpr int32_t rows = kestrin_hotbar_rows;

uint16_t glyph_of(char c) {
  const int u = std::toupper(static_cast<unsigned char>(c));
  if (u >= '0' && u <= '9') {
    return kestrin_hotbar_small_glyphs[u - '0'];
  }
  if (u >= 'A' && u <= 'Z') {
    // The glyph table holds the ten digits and then the letters, so A is entry 10 and Z entry 35.
    return kestrin_hotbar_small_glyphs[10 + u - 'A'];
  }
  return c == '-' ? kestrin_hotbar_small_minus : c == ' ' ? 0 : kestrin_hotbar_small_question;
}

// The 5x7 entry of a character; a space takes the question mark's width and draws nothing.
const kestrin_hotbar_letter &letter_of(char c) {
  const int u = std::toupper(static_cast<unsigned char>(c));
  for (const kestrin_hotbar_letter &l : kestrin_hotbar_letters) {
    if (l.c == u) {
      return l;
    }
  }
  return kestrin_hotbar_letters[kestrin_hotbar_question_letter];
}

// One slot's pixels: written only inside the slot's width, its 16 rows and the strip.
struct Canvas {
  uint32_t *strip;
  int32_t stride;  // the view width
  int32_t x;       // the slot's x in the strip
  int32_t width;   // the slot's width

  void put(int32_t px, int32_t py, uint32_t colour) const {
    // Added in 64 bits, so a slot far off the strip is clipped and does not overflow. A slot
    // partly outside is cut at the edge and cannot spill into the neighbouring slot or row.
    const int64_t sx = int64_t{x} + px;
    if (px < 0 || px >= width || py < 0 || py >= rows || sx < 0 || sx >= stride) {
      return;
    }
    strip[static_cast<size_t>(py) * static_cast<size_t>(stride) + static_cast<size_t>(sx)] = colour;
  }
  void rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) const {  // inclusive
    for (int32_t py = y0; py <= y1; ++py) {
      for (int32_t px = x0; px <= x1; ++px) {
        put(px, py, colour);
      }
    }
  }
};

void small_char(const Canvas &c, int32_t x, int32_t y, char ch, uint32_t colour) {
  const uint16_t glyph = glyph_of(ch);
  for (int32_t i = 0; i < 15; ++i) {
    // Bit 14 is the upper-left pixel, three bits to a row: i = 4 tests bit 10 and lands on column
    // 1, row 1.
    if (glyph >> (14 - i) & 1) {
      c.put(x + i % 3, y + i / 3, colour);
    }
  }
}

void large_char(const Canvas &c, int32_t x, int32_t y, char ch, uint32_t colour) {
  if (ch == ' ') {
    return;
  }
  const kestrin_hotbar_letter &l = letter_of(ch);
  for (int32_t row = 0; row < 7; ++row) {
    for (int32_t column = 0; column < l.width; ++column) {
      if (l.rows[row] & (0x10 >> column)) {
        c.put(x + column, y + row, colour);
      }
    }
  }
}

uint32_t colour_of(const kestrin_hotbar_style &s, uint16_t word) {
  const auto rgb = static_cast<uint16_t>(word & 0x7FFF);
  return s.colour ? s.colour(s.user, rgb) : kestrin_enhanced_faded_pixel(nullptr, rgb, 0);
}

// Two thirds background, one third colour, per channel; alpha 0xFF.
uint32_t dimmed(uint32_t background, uint32_t colour) {
  uint32_t out = 0xFF000000;
  for (int shift : {16, 8, 0}) {
    // A background of 30 and a colour of 90 give (2 x 30 + 90) / 3 = 50; two values of 255 give
    // 255, so no channel runs into the next.
    out |= ((2 * (background >> shift & 0xFF) + (colour >> shift & 0xFF)) / 3) << shift;
  }
  return out;
}

void draw_words(const Canvas &c, int32_t x, const uint16_t *words, int32_t width, const kestrin_hotbar_slot &slot,
                const kestrin_hotbar_style &s) {
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const uint16_t word = words[row * width + column];
      if (word & 0x8000) {
        const uint32_t p = colour_of(s, word);
        c.put(x + column, row, slot.dimmed ? dimmed(s.background, p) : p);
      }
    }
  }
}

void draw_icon(const Canvas &c, int32_t x, const kestrin_hotbar_slot &slot, const kestrin_hotbar_style &s) {
  if (slot.icon) {
    draw_words(c, x, slot.icon, 16, slot, s);
    return;
  }
  if (slot.text) {
    for (int32_t k = 0; k < 4 && slot.text[k]; ++k) {
      small_char(c, x + 1 + 4 * k, 5, slot.text[k], slot.dimmed ? s.dim : s.ink);
    }
  }
}

void frame(const Canvas &c, bool dotted, uint32_t colour) {
  for (int32_t i = 0; i < 16; i += dotted ? 2 : 1) {
    c.put(i, 0, colour);
    c.put(i, 15, colour);
    c.put(0, i, colour);
    c.put(15, i, colour);
  }
}

bool has(const char *text, int index) {
  // Walks from the start, so a short label is not read past its terminator.
  for (int i = 0; i <= index; ++i) {
    if (!text || !text[i]) {
      return false;
    }
  }
  return true;
}

void draw_slot(const Canvas &c, const kestrin_hotbar_slot &slot, const kestrin_hotbar_style &s) {
  // Painted first, since icons leave holes; the frame comes after the icon and covers its
  // outermost pixels.
  c.rect(0, 0, c.width - 1, rows - 1, s.background);
  draw_icon(c, 0, slot, s);
  if (slot.state == 1) {
    frame(c, true, s.dim);
  } else if (slot.state == 2 || slot.state == 3) {
    frame(c, false, slot.state == 2 ? s.ink : s.flash);
  }
  for (int k = 0; k < 2 && has(slot.label, k); ++k) {
    small_char(c, 17 + 4 * k, 1, slot.label[k], s.ink);
  }
  if (slot.letter) {
    c.rect(17, 8, 23, 14, s.badge);
    small_char(c, 19, 9, static_cast<char>(slot.letter), s.badge_letter);
  }
}

void bracket(const Canvas &c, int32_t x, int32_t inward, bool dotted, uint32_t colour) {
  for (int32_t row = 1; row <= 14; row += dotted ? 2 : 1) {
    c.put(x, row, colour);
  }
  c.put(x + inward, 1, colour);
  c.put(x + inward, 14, colour);
}

void draw_slot_game(const Canvas &c, const kestrin_hotbar_slot &slot, const kestrin_hotbar_style &s) {
  c.rect(0, 0, c.width - 1, rows - 1, s.background);
  const bool labelled = has(slot.label, 0);
  int32_t f = 1;
  if (labelled) {
    large_char(c, 1, 1, slot.label[0], s.ink);
    // Centres the 3-pixel character under the large one: a width of 5 gives f = 2, columns 2 to 4
    // under 1 to 5.
    f = (letter_of(slot.label[0]).width - 1) / 2;
  }
  if (slot.letter) {
    c.rect(f - 1, 9, f + 2, 15, s.badge);
    small_char(c, f, 10, static_cast<char>(slot.letter), s.badge_letter);
  } else if (has(slot.label, 1)) {
    small_char(c, f, 10, slot.label[1], s.ink);
  }
  const auto e = static_cast<int32_t>(kestrin_hotbar_game_bracket(slot.label));
  const uint32_t colour = slot.state == 1 ? s.dim : slot.state == 3 ? s.flash : s.ink;
  // The brackets stand at e and e + 27, which leaves columns e + 2 to e + 25 for a 24-pixel
  // picture between their tips.
  bracket(c, e, 1, slot.state == 1, colour);
  bracket(c, e + 27, -1, slot.state == 1, colour);
  if (slot.picture) {
    draw_words(c, e + 2, slot.picture, 24, slot, s);
  } else {
    draw_icon(c, e + 2, slot, s);
  }
  if (slot.pending) {
    c.rect(e + 2, 15, e + 17, 15, s.ink);
  }
}

void place(uint32_t *strip, uint32_t view_width, int64_t x, int look, const kestrin_hotbar_slot &slot,
           const kestrin_hotbar_style &s) {
  // Tested before the narrowing to 32 bits, which could turn a far position into one on the strip.
  if (x < INT32_MIN / 2 || x > INT32_MAX / 2) {
    return;  // wholly outside any strip
  }
  const Canvas c{strip, static_cast<int32_t>(view_width), static_cast<int32_t>(x),
                 static_cast<int32_t>(kestrin_hotbar_slot_width(look))};
  if (look == 1) {
    draw_slot_game(c, slot, s);
  } else {
    draw_slot(c, slot, s);
  }
}

// The background over four columns from x.
void gap(uint32_t *strip, uint32_t view_width, int64_t x, const kestrin_hotbar_style &s) {
  if (x < INT32_MIN / 2 || x > INT32_MAX / 2) {
    return;
  }
  const Canvas c{strip, static_cast<int32_t>(view_width), static_cast<int32_t>(x), 4};
  c.rect(0, 0, 3, rows - 1, s.background);
}

}  // namespace

uint32_t kestrin_hotbar_slot_width(int look) { return look == 1 ? game_width : compact_width; }
uint32_t kestrin_hotbar_width(int look) { return look == 1 ? 156 : 96; }

int kestrin_hotbar_fits(uint32_t view_width, uint32_t screen_width) {
  // Two compact slots on each side take 48 columns, so a 160-pixel screen needs a view of 256. The
  // 64-bit sum cannot wrap.
  return uint64_t{view_width} >= uint64_t{screen_width} + 96 ? 1 : 0;
}

int kestrin_hotbar_gutter_look(uint32_t view_width, uint32_t screen_width) {
  // 80 columns a side hold two 38-pixel slots and the four-column gap, so the wide look starts at
  // a view of 320 for a 160-pixel screen.
  return uint64_t{view_width} >= uint64_t{screen_width} + 160 ? 1 : 0;
}

int32_t kestrin_hotbar_slot_x(uint32_t slot, uint32_t view_width, uint32_t screen_width) {
  const int look = kestrin_hotbar_gutter_look(view_width, screen_width);
  const int64_t s = kestrin_hotbar_slot_width(look);
  const int64_t b = (int64_t{view_width} - screen_width) / 2;
  // Slots 0 and 1 end at the screen's left edge, later ones follow its right edge. For a view of
  // 256 and a screen of 160, b is 48 and slots 0 to 3 land at 0, 24, 208 and 232; at 320 the wide
  // ones land at 4, 42, 244 and 282.
  int64_t x = (int64_t{slot} - 2) * s + b;
  if (slot >= 2) {
    x += int64_t{screen_width} + (look == 1 ? 4 : 0);
  }
  return static_cast<int32_t>(x);
}

uint32_t kestrin_hotbar_game_bracket(const char *label) {
  if (!has(label, 0)) {
    return 6;
  }
  const uint32_t width = letter_of(label[0]).width;
  // One blank column stays between letter and bracket: width 5 gives 7. Letters of width 4 or less
  // share column 6, so their brackets line up.
  return width >= 4 ? width + 2 : 6;
}

uint32_t kestrin_hotbar_game_letter_middle(const char *label) {
  // Must follow f in draw_slot_game: the middle is f + 1, thus 3 for a width of 5 and 2 without a
  // label.
  return has(label, 0) ? (letter_of(label[0]).width - 1u) / 2 + 1 : 2;
}

void kestrin_hotbar_draw(uint32_t *strip, uint32_t view_width, uint32_t screen_width, int unchanged_bar,
                         const kestrin_hotbar_slot *slots, const kestrin_hotbar_style *style) {
  if (!kestrin_hotbar_fits(view_width, screen_width)) {
    return;
  }
  const int look = kestrin_hotbar_gutter_look(view_width, screen_width);
  if (look == 1 && unchanged_bar) {
    // Covers the four columns between the screen and slot 2, which no slot paints: 240 to 243 for
    // a view of 320 and a screen of 160.
    gap(strip, view_width, (int64_t{view_width} - screen_width) / 2 + screen_width, *style);
  }
  for (uint32_t i = 0; i < kestrin_hotbar_slots; ++i) {
    place(strip, view_width, kestrin_hotbar_slot_x(i, view_width, screen_width), look, slots[i], *style);
  }
}

void kestrin_hotbar_draw_at(uint32_t *strip, uint32_t view_width, int32_t x, int look, const kestrin_hotbar_slot *slots,
                            const kestrin_hotbar_style *style) {
  int64_t at = x;
  if (look == 1) {
    gap(strip, view_width, at, *style);
    // The slots follow the gap without a break; nothing here checks that they fit, and the Canvas
    // cuts what passes the strip's end.
    at += 4;
  }
  for (uint32_t i = 0; i < kestrin_hotbar_slots; ++i) {
    place(strip, view_width, at + int64_t{i} * kestrin_hotbar_slot_width(look), look == 1 ? 1 : 0, slots[i], *style);
  }
}
