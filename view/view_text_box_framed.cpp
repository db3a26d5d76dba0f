/*
 * Places the dialogue box when the game's 160x144 picture stands centred in a larger surface. Each
 * frame takes one of two paths: with a wide box width set, a box drawn by the host is laid over
 * the game's; otherwise the game's own box is located through its variables and VRAM cells. Both
 * match a place in the background map against the per-line registers to find the box on screen,
 * then either draw it doubled or record an offer to enlarge it. The one-frame records must be
 * cleared before the overlay runs, since it sets them only when a box is found.
 */
#include "view/view_text_box_framed.h"

#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "view/line_registers.h"
#include "view/view.h"
#include "view/view_text_box.h"

namespace {

constexpr int32_t game_box_width = 144, game_box_height = 40;  // 18 x 5 cells
constexpr int32_t box_rows = 5;
constexpr int32_t lower_half = 51;  // a box whose first row lies below this screen line grows upwards
constexpr uint8_t blank_tile = 2, blank_attributes = 0x80;

// Offset of the game's picture in the surface; a width of 480 gives (480 - 160) / 2 = 160. Screen
// coordinates need it added before they address the surface.
int32_t framed_x(const kestrin_text_box_framed_frame &f) { return (f.width - kestrin_ppu_width) / 2; }
int32_t framed_y(const kestrin_text_box_framed_frame &f) { return (f.height - kestrin_ppu_height) / 2; }

bool inside(const kestrin_text_box_framed_frame &f, int32_t x, int32_t y, int32_t w, int32_t h) {
  return x >= 0 && y >= 0 && x + w <= f.width && y + h <= f.height;
}

void offer(kestrin_enhanced_view_text_framed *state, int32_t anchor, int32_t box_width, int32_t x, int32_t y, int32_t w,
           int32_t h, int32_t source_x, int32_t source_y, int32_t source_flag) {
  state->offer = {1, anchor, 1, box_width, x, y, w, h, source_x, source_y, source_flag};
}

// The window covers line i from screen x WX - 7 on.
bool window_on(const kestrin_ppu_line &line, int32_t i) {
  // WX 166 puts the window's left edge at 159, the last visible column; anything larger leaves the
  // line uncovered.
  return (line.lcdc & 0x20) != 0 && i >= line.wy && line.wx <= 166;
}

// The host box at its size, following the game's scrolling of its box line by line; 1 when a line showed it.
int host_by_lines(const kestrin_text_box_framed_frame &f, const kestrin_host_text_box &box,
                  kestrin_text_box_map_place place, int32_t x, int32_t *left, int32_t *upper) {
  const int32_t fx = framed_x(f), fy = framed_y(f);
  // The extra width is split evenly around the game's box: a 272-pixel box starts 64 pixels
  // further left.
  const int32_t x0 = x - (box.width - game_box_width) / 2;
  int shown = 0;
  for (int32_t i = 0; i < kestrin_ppu_height; ++i) {
    const kestrin_ppu_line &line = f.lines[i];
    const int32_t p = kestrin_text_box_row_on_line(line, i, place);
    if (p < 0 || p >= box.height) continue;
    // The first line that shows the box fixes the reported corner. Subtracting p gives the box's
    // top even when its upper rows are scrolled off.
    if (!shown) {
      *left = fx + x0;
      *upper = fy + i - p;
      shown = 1;
    }
    const bool hides = window_on(line, i);
    uint32_t *row = f.surface + static_cast<size_t>(fy + i) * static_cast<size_t>(f.width);
    const uint32_t *from = box.pixels + static_cast<size_t>(p) * static_cast<size_t>(box.width);
    for (int32_t c = 0; c < box.width; ++c) {
      const int32_t s = x0 + c, vx = fx + s;
      if (vx < 0 || vx >= f.width) continue;
      // The window hides the box only within the game's 160 columns; the parts reaching beyond the
      // picture on either side are still drawn.
      if (hides && s >= 0 && s < kestrin_ppu_width && line.wx <= s + 7) continue;
      row[vx] = from[c];
    }
  }
  return shown;
}

// The five rows' side cells of the box in VRAM are the blank cell (rows 0-3 at both sides, row 4 at the left).
bool frame_cells_blank(const uint8_t *vram, kestrin_text_box_map_place place) {
  const auto blank = [&](uint32_t row, uint32_t column) {
    // Rows and columns wrap at 32 as the map does, and the attributes sit 0x2000 further on, in
    // the second VRAM bank.
    const uint32_t at = place.map + ((place.row + row) & 31) * 32 + (column & 31);
    return vram[at] == blank_tile && vram[0x2000 + at] == blank_attributes;
  };
  for (uint32_t r = 0; r < 4; ++r) {
    if (!blank(r, place.column) || !blank(r, place.column + 17)) return false;
  }
  return blank(4, place.column);
}

}  // namespace

// Gives the box's pixel row, 0 to 39, that the background shows on line i, or -1 when the LCD is
// off, the other map is selected or the line lies outside the five rows.
int32_t kestrin_text_box_row_on_line(const kestrin_ppu_line &line, int32_t i, kestrin_text_box_map_place place) {
  if (!(line.lcdc & 0x80)) return -1;
  const uint32_t map = (line.lcdc & 0x08) ? 0x1C00u : 0x1800u;
  if (map != place.map) return -1;
  const uint32_t y = static_cast<uint32_t>(line.scy) + static_cast<uint32_t>(i);
  const uint32_t d = (y / 8 - place.row) & 31;
  if (d >= static_cast<uint32_t>(box_rows)) return -1;
  return static_cast<int32_t>((y & 7) + 8 * d);
}

// Reports the first line showing the box, its x, and the y of its top, which is negative when the
// top is scrolled off. Later lines may scroll differently and are not looked at.
int kestrin_text_box_on_screen(const kestrin_ppu_line *lines, kestrin_text_box_map_place place,
                               kestrin_text_box_screen_place *out) {
  for (int32_t i = 0; i < kestrin_ppu_height; ++i) {
    const int32_t p = kestrin_text_box_row_on_line(lines[i], i, place);
    if (p < 0) continue;
    int32_t x = static_cast<int32_t>((8 * place.column - lines[i].scx) & 255);
    // Values above 192 stand for a box starting left of the screen: column 1 with SCX 16 gives
    // 248, which becomes -8.
    if (x > 192) x -= 256;
    *out = {i, x, i - p};
    return 1;
  }
  return 0;
}

// Draws the source enlarged by a whole factor, clipped to columns 0 to x_limit and rows first_row
// to row_limit, both ends exclusive.
void kestrin_enhanced_put_scaled(uint32_t *surface, int32_t surface_width, const uint32_t *source, int32_t stride,
                                 int32_t width, int32_t height, int32_t scale, int32_t x, int32_t y, int32_t x_limit,
                                 int32_t first_row, int32_t row_limit) {
  if (scale < 1 || width <= 0 || height <= 0) return;
  const int32_t c0 = std::max(0, -x), c1 = std::min(x_limit - x, width * scale);
  if (c0 >= c1) return;
  const size_t run = static_cast<size_t>(c1 - c0);
  bool above_drawn = false;
  for (int32_t r = 0; r < height * scale; ++r) {
    const int32_t sy = y + r;
    if (sy < first_row || sy >= row_limit) {
      above_drawn = false;
      continue;
    }
    uint32_t *out = surface + static_cast<size_t>(sy) * static_cast<size_t>(surface_width) + (x + c0);
    // A repeated row is copied from the one above only if that one was drawn. With y = -1 at scale
    // 2, row 0 is clipped, so row 1 must be sampled from the source.
    if (r % scale != 0 && above_drawn) {
      std::memcpy(out, out - surface_width, run * sizeof *out);
    } else {
      const uint32_t *in = source + static_cast<size_t>(r / scale) * static_cast<size_t>(stride);
      for (int32_t c = c0; c < c1; ++c) out[c - c0] = in[c / scale];
    }
    above_drawn = true;
  }
}

// Doubles the game's box when text size 2 is set, large menus are off and the view has at least
// 288 pixels; otherwise leaves the surface alone and offers the rectangle, provided it lies wholly
// inside.
void kestrin_text_box_framed_own(const kestrin_text_box_framed_frame &f, kestrin_text_box_screen_place at,
                                 kestrin_enhanced_view_text_framed *state) {
  const int32_t fx = framed_x(f), fy = framed_y(f);
  int32_t upper = fy + at.y;
  if (f.large_menus || f.text_size != 2 || f.width < 2 * game_box_width) {
    const int32_t left = fx + at.x;
    if (inside(f, left, upper, game_box_width, game_box_height)) {
      offer(state, at.y > lower_half ? 1 : 0, game_box_width, left, upper, game_box_width, game_box_height, at.x, at.y,
            1);
    }
    return;
  }
  // Moving up by one box height keeps the lower edge: a box at 96 ends at 136, and doubled it runs
  // from 56 to 136.
  if (at.y > lower_half) upper -= game_box_height;
  // The pixels are read straight from the game's picture, so the whole 144x40 box must lie within
  // it or the copy would read outside the rows.
  if (at.y >= 0 && at.y <= kestrin_ppu_height - game_box_height && at.x >= 0 &&
      at.x <= kestrin_ppu_width - game_box_width) {
    const int32_t left = fx + at.x - game_box_width / 2;
    const uint32_t *from = f.picture + static_cast<size_t>(at.y) * kestrin_ppu_width + static_cast<size_t>(at.x);
    kestrin_enhanced_put_scaled(f.surface, f.width, from, kestrin_ppu_width, game_box_width, game_box_height, 2, left,
                                upper, f.width, 0, f.height);
    state->scaled = {1, left, upper, at.x, at.y, game_box_width, game_box_height};
  }
  ++state->doubled;
}

void kestrin_text_box_framed_host(const kestrin_text_box_framed_frame &f, const kestrin_host_text_box &box,
                                  kestrin_enhanced_view_text_framed *state) {
  const kestrin_text_box_map_place place{box.map, box.map_row, box.first_column};
  kestrin_text_box_screen_place at{};
  if (!kestrin_text_box_on_screen(f.lines, place, &at)) return;
  const int32_t fx = framed_x(f), fy = framed_y(f);
  if (!f.large_menus && f.text_size == 2 && f.width >= 2 * box.width) {
    const int32_t upper = fy + at.y - (at.y > lower_half ? box.height : 0);
    // Keeps the centre of the game's box: with x 8 and a 240-pixel box the left edge is -160 and
    // the doubled right edge 320, centred on 80.
    const int32_t left = fx + at.x + game_box_width / 2 - box.width;
    // The doubled box is put down whole from its first visible line; per-line scrolling and the
    // window are followed only at size 1.
    kestrin_enhanced_put_scaled(f.surface, f.width, box.pixels, box.width, box.width, box.height, 2, left, upper,
                                f.width, 0, f.height);
    ++state->drawn;
    state->shown = {1, left, upper, box, 2};
    ++state->doubled;
    return;
  }
  int32_t left = 0, upper = 0;
  if (!host_by_lines(f, box, place, at.x, &left, &upper)) return;
  state->shown = {1, left, upper, box, 1};
  if (inside(f, left, upper, box.width, box.height)) {
    offer(state, upper - fy > lower_half ? 1 : 0, box.width, left, upper, box.width, box.height, 0, 0, 0);
  }
  ++state->drawn;
}

// Only the flags are reset; the hold and the counters must carry over from frame to frame.
void ev_text_box_framed_clear(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_text_framed &t = view->text_framed;
  t.offer.flag = 0;
  t.scaled.flag = 0;
  t.shown.flag = 0;
}

kestrin_enhanced_text_offer ev_text_box_framed_offer(const kestrin_enhanced_view *view) {
  return view ? view->text_framed.offer : kestrin_enhanced_text_offer{};
}

void ev_overlay_text_box_framed(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_text_framed &t = view->text_framed;
  const kestrin_guest_table_set *tables = kestrin_guest_tables(view->guest);
  const uint32_t *picture = kestrin_core_pixels(view->core);
  if (!tables || !picture) return;
  // Not filled yet: the frame just keeps the pointer, and both paths go on to place a box only
  // after kestrin_line_registers_now has succeeded.
  kestrin_ppu_line lines[kestrin_ppu_height];
  kestrin_text_box_framed_frame frame{view->surface.get(),
                                      static_cast<int32_t>(view->width),
                                      static_cast<int32_t>(view->height),
                                      picture,
                                      lines,
                                      view->text_size,
                                      view->large_menus};
  if (view->wide_box_width) {
    // The host box over the game's box: drawn from the game's cells, then placed where the game shows its box.
    kestrin_host_text_box box{};
    const int drawn = kestrin_enhanced_view_host_text_box(view, view->wide_box_width, view->wide_box_lines, &box);
    // A negative result means inconsistent or unprepared cells and is counted; 0 is simply no box.
    if (drawn < 0) ++t.not_drawn;
    if (drawn == 1 && kestrin_line_registers_now(view->guest, lines)) kestrin_text_box_framed_host(frame, box, &t);
    return;
  }
  const uint8_t text_flag = kestrin_guest_read8_or(view->guest, tables->text_state, 0);
  const uint8_t box_state = kestrin_guest_read8_or(view->guest, tables->text_box_state, 0xFF);
  // An open box renews the hold. Once it closes, the hold goes 2, 1, 0 and the box is still looked
  // for in two more frames.
  if (text_flag != 0 && box_state <= 1) {
    t.hold = 2;
  } else if (t.hold == 0) {
    return;
  } else {
    --t.hold;
  }
  const uint16_t position = kestrin_guest_read16(view->guest, tables->text_box_position);
  const uint8_t *vram = kestrin_guest_vram(view->guest, 0);
  if (position < 0x9800 || position > 0x9FFF || !vram) return;
  // Position 0x9981 gives map 0x1800 and row 12. The column comes from its own variable, plus one
  // and wrapped at 32, not from the position's low bits.
  const kestrin_text_box_map_place place{
      position & 0x1C00u, (position >> 5) & 31u,
      (kestrin_guest_read8_or(view->guest, tables->text_box_column, 0xFF) + 1u) & 31u};
  kestrin_text_box_screen_place at{};
  // The cells are checked first because the variables can outlast the box during the hold; without
  // its blank side cells nothing is placed.
  if (!frame_cells_blank(vram, place) || !kestrin_line_registers_now(view->guest, lines) ||
      !kestrin_text_box_on_screen(lines, place, &at)) {
    return;
  }
  kestrin_text_box_framed_own(frame, at, &t);
}
