// The game's dialogue box in the wide frame: find, restore, place, draw above, the host box, the presenter's
// callback and the pause redraw.
#include "view/view_text_box.h"

#include "core/backend.h"
#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_text_box.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/view.h"
#include "view/view_subpixel.h"

#include <algorithm>
#include <cstring>

namespace {

// The playfield is the 144-row Game Boy picture without its 16 status-bar rows, so playfield row y
// is row y + 16 of that picture. The same 16 rows are added to turn a band row into a row of the
// wide picture.
constexpr int32_t screen_width = 160;
constexpr int32_t playfield_height = 128;
constexpr int32_t bar_rows = 16;
constexpr int32_t game_box_width = 144;  // the game's 18 cells
constexpr uint32_t room_cells = 704;     // 22 rows of 32

// Null when the view has no guest, so callers test the result before they read an address from it.
const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

bool text_flag(const kestrin_enhanced_view *view) {
  // Without a table set, or when the read has to fall back to its default 0, the flag counts as
  // clear and no box is looked for.
  const kestrin_guest_table_set *t = tables_of(view);
  return t && kestrin_guest_read8_or(view->guest, t->text_state, 0) != 0;
}

// The game has closed its box (its box state past 1) while the text flag is clear: what is left of the box in the
// map is the game erasing it, which the view draws the room over and places nowhere.
bool box_closed(const kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = tables_of(view);
  return t && !text_flag(view) && kestrin_guest_present(t->text_box_state) &&
         kestrin_guest_read8_or(view->guest, t->text_box_state, 0) > 1;
}

// The frame's records: the world's when set, else the framed picture's (a frame makes only one of them).
const kestrin_enhanced_text_offer &offer_of(const kestrin_enhanced_view *view) {
  // When neither record is set this answers the framed one with its flag clear, so callers still
  // have to test the flag. The result is a reference into the view and changes with the next
  // frame's records.
  return view->text_box.enlarged.flag ? view->text_box.enlarged : view->text_framed.offer;
}
const kestrin_enhanced_text_scaled &scaled_of(const kestrin_enhanced_view *view) {
  return view->text_box.scaled.flag ? view->text_box.scaled : view->text_framed.scaled;
}
const kestrin_enhanced_text_shown &shown_of(const kestrin_enhanced_view *view) {
  return view->text_box.shown.flag ? view->text_box.shown : view->text_framed.shown;
}

// The sizes are made signed here because the placement subtracts them and compares them with
// coordinates that can be negative; in unsigned arithmetic a negative column would pass for a huge
// one.
int32_t view_width(const kestrin_enhanced_view *view) { return static_cast<int32_t>(view->width); }
int32_t view_height(const kestrin_enhanced_view *view) { return static_cast<int32_t>(view->height); }
int32_t band_height(const kestrin_enhanced_view *view) { return static_cast<int32_t>(view->band_height); }

// Game memory the find reads; any of them missing leaves the frame alone.
struct find_sources {
  // vram points at bank 0 and is read past its 0x2000 bytes to reach the attributes in bank 1.
  // registers holds five bytes from the LCDC copy on, of which restore_room uses bytes 0, 3 and 4.
  const uint8_t *io, *vram, *tiles, *attributes, *registers, *oam, *bg_palettes, *obj_palettes;
};

bool take_find_sources(kestrin_enhanced_view *view, find_sources *s) {
  const kestrin_guest_table_set *t = tables_of(view);
  if (!t) return false;
  kestrin_guest *guest = view->guest;
  s->io = kestrin_guest_io(guest);
  s->vram = kestrin_guest_vram(guest, 0);
  // The room maps keep 32 cells per row whatever the room's visible width, so cell (r, c) is at 32
  // * r + c and 22 rows need all 704 bytes.
  s->tiles = kestrin_guest_ptr(guest, t->room_map_tiles, room_cells);
  s->attributes = kestrin_guest_ptr(guest, t->room_map_attributes, room_cells);
  s->registers = kestrin_guest_ptr(guest, t->lcdc_copy, 5);
  s->oam = kestrin_guest_oam(guest);
  s->bg_palettes = kestrin_guest_bg_palettes(guest);
  s->obj_palettes = kestrin_guest_obj_palettes(guest);
  return s->io && s->vram && s->tiles && s->attributes && s->registers && s->oam && s->bg_palettes && s->obj_palettes;
}

// The background map cell of room cell (r, c): its offset in VRAM bank 0.
uint32_t map_cell(const kestrin_enhanced_view *view, uint8_t lcdc, int32_t r, int32_t c) {
  const kestrin_enhanced_observation &o = view->observation;
  // LCDC bit 3 picks the background map at 0x9C00 or 0x9800, which is 0x1C00 or 0x1800 from the
  // start of VRAM.
  const uint32_t base = lcdc & 0x08 ? 0x1C00u : 0x1800u;
  // The hardware map is a 32 by 32 torus, so row and column wrap separately. With screen_offset_y
  // 240, room row 3 is 30 + 3 = 33, which wraps to map row 1; with no x offset, column 5 is then
  // at 0x1800 + 32 + 5 = 0x1825.
  const uint32_t row = static_cast<uint32_t>(o.screen_offset_y / 8 + r) & 31;
  const uint32_t column = static_cast<uint32_t>(o.screen_offset_x / 8 + c) & 31;
  return base + row * 32 + column;
}

// Step 3 of the find: marks the cells whose tile or attributes differ from the room; answers their count.
uint32_t mark_cells(kestrin_enhanced_view *view, const find_sources &s) {
  kestrin_view_text_box &tb = view->text_box;
  uint32_t count = 0;
  // The whole array is cleared, not just the rows in use, because the map size changes between
  // small and large rooms and old marks must not outlive that.
  std::memset(tb.cells, 0, sizeof tb.cells);
  for (int32_t r = 0; r < tb.map_rows; ++r) {
    for (int32_t c = 0; c < tb.map_columns; ++c) {
      const uint32_t cell = map_cell(view, s.io[0x40], r, c);
      const uint32_t room = static_cast<uint32_t>(32 * r + c);
      // Both the tile number and the attribute byte are compared: a cell that keeps its tile but
      // changes palette or flip is still not the room's.
      const bool differs = s.vram[cell] != s.tiles[room] || s.vram[0x2000 + cell] != s.attributes[room];
      tb.cells[r][c] = differs ? 1 : 0;
      count += differs ? 1 : 0;
    }
  }
  return count;
}

// Step 5: the bounds of the differing cells that lie from screen x -7 on; false when there is none.
bool find_bounds(kestrin_enhanced_view *view) {
  kestrin_view_text_box &tb = view->text_box;
  const kestrin_enhanced_observation &o = view->observation;
  bool any = false;
  for (int32_t r = 0; r < tb.map_rows; ++r) {
    for (int32_t c = 0; c < tb.map_columns; ++c) {
      const int32_t x = 8 * c - o.camera_x, y = 8 * r - o.camera_y;
      // A cell at x -7 still shows its last pixel column and one at -8 shows none. Rows are not
      // tested against the screen here; place_cells and restore_room clip them later.
      if (!tb.cells[r][c] || x < -7 || x > screen_width - 1) continue;
      if (!any) {
        tb.left = x;
        // right and bottom are exclusive, so right - left is the width: cells at x 8 to 144 give
        // left 8, right 152 and a box 144 wide.
        tb.right = x + 8;
        tb.upper = y;
        tb.bottom = y + 8;
        any = true;
      }
      tb.left = std::min(tb.left, x);
      tb.right = std::max(tb.right, x + 8);
      tb.upper = std::min(tb.upper, y);
      tb.bottom = std::max(tb.bottom, y + 8);
    }
  }
  return any;
}

// Step 8: the room drawn back into the differing cells from a render of the screen with the room's cells in the
// background map again, at their place in the world.
void restore_room(kestrin_enhanced_view *view, const find_sources &s, int32_t camera_x, int32_t camera_y) {
  kestrin_view_text_box &tb = view->text_box;
  const kestrin_enhanced_observation &o = view->observation;
  // The room's cells are written into a copy, so the running game's own VRAM stays as it is. The
  // copy takes in both banks because the attributes are replaced as well.
  std::memcpy(tb.scratch_vram, s.vram, sizeof tb.scratch_vram);
  for (int32_t r = 0; r < tb.map_rows; ++r) {
    for (int32_t c = 0; c < tb.map_columns; ++c) {
      if (!tb.cells[r][c]) continue;
      const uint32_t cell = map_cell(view, s.io[0x40], r, c), room = static_cast<uint32_t>(32 * r + c);
      tb.scratch_vram[cell] = s.tiles[room];
      tb.scratch_vram[0x2000 + cell] = s.attributes[room];
    }
  }
  kestrin_ppu_snapshot snapshot{};
  snapshot.vram = tb.scratch_vram;
  snapshot.oam = s.oam;
  snapshot.bg_palettes = s.bg_palettes;
  snapshot.obj_palettes = s.obj_palettes;
  // A negative colours_built_for means the view has no colour table ready, and the renderer is
  // given null instead.
  snapshot.colour_table = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  // Bit 7 is forced on so that the LCD counts as enabled. The vertical scroll is 16 less because
  // the playfield starts at picture row 16: row sy + 16 then fetches map line screen_offset_y +
  // camera_y + sy. The casts wrap at 256 as the scroll registers do.
  const kestrin_ppu_line line{static_cast<uint8_t>(s.registers[0] | 0x80),
                              static_cast<uint8_t>(o.screen_offset_y + o.camera_y - bar_rows),
                              static_cast<uint8_t>(o.screen_offset_x + o.camera_x), s.registers[3], s.registers[4]};
  // Each screen line gets the same registers, so the rendered picture is one unbroken view of the
  // room.
  std::fill(std::begin(snapshot.lines), std::end(snapshot.lines), line);
  kestrin_ppu_render(&snapshot, tb.scratch_picture);
  uint32_t *surface = view->surface.get();
  const int32_t w = view_width(view), b = band_height(view);
  for (int32_t r = 0; r < tb.map_rows; ++r) {
    for (int32_t c = 0; c < tb.map_columns; ++c) {
      // Pixels are copied for the marked cells alone, so the rest of the composed world keeps what
      // was drawn there before.
      if (!tb.cells[r][c]) continue;
      for (int32_t j = 0; j < 8; ++j) {
        const int32_t sy = 8 * r + j - o.camera_y;
        // The screen position is turned into a world position with the game's scroll, then into a
        // band position with the wide camera. With scroll_x 240 and camera_x 200, screen column 10
        // lands in band column 50.
        const int32_t row = o.scroll_y + sy - camera_y;
        if (sy < 0 || sy >= playfield_height || row < 0 || row >= b) continue;
        for (int32_t i = 0; i < 8; ++i) {
          const int32_t sx = 8 * c + i - o.camera_x;
          const int32_t x = o.scroll_x + sx - camera_x;
          if (sx < 0 || sx >= screen_width || x < 0 || x >= w) continue;
          surface[(row + bar_rows) * w + x] = tb.scratch_picture[(sy + bar_rows) * screen_width + sx];
        }
      }
    }
  }
}

// The game closing its box (box_closed) in the frames the box is still followed: the room drawn back over the
// box's last place as well as over the cells that still differ (the game's picture is of the map the frame
// before, which held more of the box), and no box placed.
void erase_closed_box(kestrin_enhanced_view *view, const find_sources &s, int32_t camera_x, int32_t camera_y) {
  kestrin_view_text_box &tb = view->text_box;
  // A followed box leaves the hold at 2, so a box that then closes is drawn over with the room for
  // two frames. After that ev_overlay_text_box returns before it gets here.
  if (tb.world_hold == 0) return;
  --tb.world_hold;
  const kestrin_enhanced_observation &o = view->observation;
  for (int32_t y = tb.upper; y < tb.bottom; y += 8) {
    for (int32_t x = tb.left; x < tb.right; x += 8) {
      // The old bounds are in screen pixels and go back to room cells through this frame's camera:
      // upper 80 with camera_y 16 is room row 12. Cells outside the map are passed over, as the
      // marks have no place for them.
      const int32_t r = (y + o.camera_y) / 8, c = (x + o.camera_x) / 8;
      if (r >= 0 && c >= 0 && r < tb.map_rows && c < tb.map_columns) tb.cells[r][c] = 1;
    }
  }
  restore_room(view, s, camera_x, camera_y);
}

// Step 10: the rows under the largest box this find may be drawn at, for the pause.
void keep_rows(kestrin_enhanced_view *view) {
  kestrin_view_text_box &tb = view->text_box;
  const int32_t w = view_width(view), b = band_height(view);
  const bool host = tb.host_available != 0;
  const bool sized = kestrin_compat_text_size(view->profile) != 0;
  const int32_t host_width = tb.host.width;
  // This asks whether the profile allows sizes at all, not which size is set now, because the size
  // may be changed before the redraw. With no host box, a 320-pixel view reserves 288 columns, 16
  // to 304, which also cover the centred box at single size.
  const int32_t scale = sized && ((host && w >= 2 * host_width) || (!host && w > 287)) ? 2 : 1;
  const int32_t box_width = (host ? host_width : tb.right - tb.left) * scale;
  const int32_t box_height = host ? tb.host.height : tb.bottom - tb.upper;
  const int32_t x0 = std::max(0, (w - box_width) / 2);
  const int32_t x1 = std::min(w, (w - box_width) / 2 + box_width);
  // A doubled box in the lower half grows upward by its own height, so its bottom edge stays where
  // the single-size box has it. A doubled upper box grows downward from the same top.
  const int32_t y = tb.y_base + tb.upper - (tb.upper >= 64 && scale == 2 ? box_height : 0);
  const int32_t y0 = std::max(0, y), y1 = std::min(b, y + box_height * scale);
  // Returning here leaves saved at 0, and the pause redraw then refuses instead of copying back a
  // stale or partial area.
  if (x0 >= x1 || y0 >= y1 || y1 - y0 > static_cast<int32_t>(kestrin_text_box_saved_max_rows)) return;
  const uint32_t *surface = view->surface.get();
  for (int32_t row = y0; row < y1; ++row) {
    // The rows are packed without gaps, so their stride is the clipped width. The redraw has to
    // read them back with saved_width.
    std::memcpy(tb.saved_pixels + (row - y0) * (x1 - x0), surface + (row + bar_rows) * w + x0,
                sizeof(uint32_t) * static_cast<size_t>(x1 - x0));
  }
  tb.saved_x = x0;
  tb.saved_row = y0;
  tb.saved_width = x1 - x0;
  tb.saved_rows = y1 - y0;
  tb.saved = 1;
  const kestrin_subpixel_state &sub = view->subpixel;
  // The length of the fixed list before the box is placed, with a copy of its last entry: adding
  // the box can widen that entry by merging as well as append new ones, and the length alone would
  // not undo a merge.
  tb.fixed_mark = sub.fixed_count;
  tb.fixed_last = sub.fixed_count ? sub.fixed[sub.fixed_count - 1] : kestrin_frame_rect{};
}

bool inside_view(const kestrin_enhanced_view *view, int32_t x, int32_t y, int32_t width, int32_t height) {
  return y >= 0 && x + width <= view_width(view) && y + height <= view_height(view);
}

// Step 3 of the placement: the game's box at its size, cell by cell.
void place_cells(kestrin_enhanced_view *view, const uint32_t *picture) {
  kestrin_view_text_box &tb = view->text_box;
  const kestrin_enhanced_observation &o = view->observation;
  uint32_t *surface = view->surface.get();
  const int32_t w = view_width(view), b = band_height(view);
  // Put together with x_offset, the camera and scroll terms cancel and (w - box width) / 2 - left
  // remains. In a 320-pixel view a box from 8 to 152 gets shift 80, so its left edge lands at 88,
  // centred, wherever the camera is.
  const int32_t shift = o.scroll_x - tb.camera_x + tb.x_offset;
  for (int32_t r = 0; r < tb.map_rows; ++r) {
    for (int32_t c = 0; c < tb.map_columns; ++c) {
      if (!tb.cells[r][c]) continue;
      const int32_t cx = 8 * c - o.camera_x, cy = 8 * r - o.camera_y;
      // Each cell is cut to the screen, since pixels outside it do not exist in the game's
      // picture. A cell at x -4 gives columns 0 to 4, one at 156 gives 156 to 160, and one at -8
      // comes out empty and is skipped.
      const int32_t x0 = std::max(0, cx), x1 = std::min(cx, screen_width - 8) + 8;
      const int32_t y0 = std::max(0, cy), y1 = std::min(cy, playfield_height - 8) + 8;
      if (x0 >= x1 || y0 >= y1) continue;
      // Reported cell by cell because the marked cells need not fill a rectangle. The list joins
      // neighbours where it can, and does its own clipping to the view and band.
      ev_subpixel_fixed(view, x0 + shift, tb.y_base + y0, x1 - x0, y1 - y0);
      for (int32_t sy = y0; sy < y1; ++sy) {
        const int32_t row = tb.y_base + sy;
        if (row < 0 || row >= b) continue;
        for (int32_t sx = x0; sx < x1; ++sx) {
          const int32_t x = sx + shift;
          if (x >= 0 && x < w) surface[(row + bar_rows) * w + x] = picture[(sy + bar_rows) * screen_width + sx];
        }
      }
    }
  }
  const int32_t box_width = tb.right - tb.left, box_height = tb.bottom - tb.upper;
  const int32_t x = (w - box_width) / 2, y = tb.y_base + tb.upper + bar_rows;
  if (inside_view(view, x, y, box_width, box_height)) {
    // The offer tells the presenter where the box sits in the wide picture and where the same
    // pixels are in the game's picture. Its box width is the game's 144, not the measured width,
    // and the presenter's callback compares twice that with the view.
    tb.enlarged = kestrin_enhanced_text_offer{
        1, tb.upper > 63 ? 1 : 0, 0, game_box_width, x, y, box_width, box_height, tb.left, tb.upper + bar_rows, 1};
  }
}

// Places the box found: the host box, the game's box doubled, or the game's box at its size.
void place_box(kestrin_enhanced_view *view) {
  // The host box and the doubled box are only noted as pending here and drawn by
  // ev_overlay_text_box_above, over what is composed in between. The single-size game box is
  // written to the surface at once. The pause redraw calls this again, so it works from the stored
  // find alone.
  kestrin_view_text_box &tb = view->text_box;
  const uint32_t *picture = kestrin_core_pixels(view->core);
  if (!picture) return;
  const int32_t w = view_width(view);
  const int32_t upper16 = tb.upper + bar_rows;
  const bool lower = tb.upper > 63;
  kestrin_text_box_pending &p = tb.pending;
  if (tb.host_available) {
    const int32_t width = tb.host.width, height = tb.host.height;
    // A host box is doubled where twice its own width fits: one of 176 pixels needs a view of at
    // least 352, and in a narrower view it stays at single size.
    const int32_t scale = view->text_size == 2 && w >= 2 * width ? 2 : 1;
    tb.pending_mode = 2;
    // The last value keeps the bottom edge of a doubled lower box in place. With upper 80 and
    // height 40, upper16 is 96; the doubled box starts at y_base + 56 and ends 80 rows later at
    // y_base + 136, as the single one does.
    p = kestrin_text_box_pending{tb.host,
                                 scale,
                                 width,
                                 height,
                                 lower ? 1 : 0,
                                 tb.left,
                                 upper16,
                                 (w - width * scale) / 2,
                                 tb.y_base + upper16 - (lower && scale == 2 ? height : 0)};
  } else if (view->text_size == 2 && w >= 2 * game_box_width) {
    // The size comes from the cells found this frame, while the test for doubling uses the full
    // 144, so a box that is partly drawn does not switch size as it fills.
    const int32_t width = tb.right - tb.left, height = tb.bottom - tb.upper;
    tb.pending_mode = 1;
    p = kestrin_text_box_pending{{},
                                 2,
                                 width,
                                 height,
                                 lower ? 1 : 0,
                                 tb.left,
                                 upper16,
                                 (w - 2 * width) / 2,
                                 tb.y_base + upper16 - (lower ? height : 0)};
  } else {
    place_cells(view, picture);
  }
}

}  // namespace

// The flag sets the hold to 2; once it clears, the box is followed for up to two more frames while
// cells still differ. Clear frames with differing cells go 2 to 1 and 1 to 0, both followed, and
// the third is not. A frame without differing cells drops the hold to 0 at once. hold is passed by
// value, so hold_out may point at the same variable.
int kestrin_enhanced_text_box_holds(int text_flag, int cells_differ, int32_t hold, int32_t *hold_out) {
  int32_t next = 0;
  int follow = 0;
  if (text_flag) {
    next = 2;
    follow = 1;
  } else if (hold > 0 && cells_differ) {
    next = hold - 1;
    follow = 1;
  }
  if (hold_out) *hold_out = next;
  return follow;
}

void kestrin_enhanced_view_set_text_box(kestrin_enhanced_view *view, uint32_t width, uint32_t lines) {
  if (!view) return;
  // The width must be the one the guest module lays its text out for, in whole 8-pixel cells and
  // wider than the game's own 128. Anything else stores 0, which turns the host box off and leaves
  // the game's own box to be placed.
  const bool taken = width > 128 && width <= kestrin_text_box_max_text_width && width % 8 == 0 && view->guest &&
                     width == kestrin_guest_text_box_pixels(view->guest);
  view->wide_box_width = taken ? width : 0;
  view->wide_box_lines = std::clamp(lines, 2u, 3u);
}

void kestrin_enhanced_view_set_text_size(kestrin_enhanced_view *view, uint32_t size) {
  if (!view) return;
  // Sizes above 2, and any size under a profile without text sizes, become 0.
  view->text_size = kestrin_compat_text_size(view->profile) && size <= 2 ? size : 0;
}

uint32_t kestrin_enhanced_view_text_size(const kestrin_enhanced_view *view) { return view ? view->text_size : 0; }

void kestrin_enhanced_view_set_large_menus(kestrin_enhanced_view *view, int on) {
  if (view) view->large_menus = on ? 1 : 0;
}

// Clears the records that the presenter's callback and the accessors read, and any box still
// pending. The saved rows are left alone because the pause redraw calls this and may run several
// times on the same rows.
void ev_text_box_frame_start(kestrin_enhanced_view *view) {
  kestrin_view_text_box &tb = view->text_box;
  tb.enlarged.flag = 0;
  tb.scaled.flag = 0;
  tb.shown.flag = 0;
  tb.pending_mode = 0;
}

void ev_overlay_text_box(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_view_text_box &tb = view->text_box;
  // Cleared before the early returns below, so a frame without a box leaves nothing for the pause
  // redraw to put back.
  tb.saved = 0;
  const bool large = view->observation.large_rooms != 0;
  tb.map_rows = large ? static_cast<int32_t>(kestrin_text_box_map_rows) : 16;
  tb.map_columns = large ? static_cast<int32_t>(kestrin_text_box_map_columns) : 20;
  const bool flag = text_flag(view);
  // With the flag clear and no hold left, the map is not compared at all, and other differences
  // between map and room are not taken for a box.
  if (!flag && tb.world_hold == 0) return;
  find_sources sources{};
  if (!take_find_sources(view, &sources)) return;
  const uint32_t differing = mark_cells(view, sources);
  // Tested after the marking, which the erasing adds to, and before the hold is updated below:
  // erase_closed_box counts the hold down itself, and doing both would end it a frame early.
  if (box_closed(view)) {
    erase_closed_box(view, sources, camera_x, camera_y);
    return;
  }
  if (!kestrin_enhanced_text_box_holds(flag ? 1 : 0, differing ? 1 : 0, tb.world_hold, &tb.world_hold)) return;
  if (!find_bounds(view)) return;
  const kestrin_enhanced_observation &o = view->observation;
  const int32_t w = view_width(view), b = band_height(view), shown = view->shown_height;
  // The band row of the game's playfield row 0, measured so that a lower box keeps its distance
  // from the bottom of the shown rows. With a band of 240 and 200 shown, an upper box gets 20 and
  // a lower one 92: a box at row 80 goes to 172, which is 48 above the end at 220, as 80 is above
  // 128.
  tb.y_base = (b - shown) / 2 + (tb.upper >= 64 ? shown - playfield_height : 0);
  tb.host_available = 0;
  tb.host = kestrin_host_text_box{};
  if (view->wide_box_width) {
    // Only the answer 1 counts as a host box. Both 0 and -1 fall back to the game's own box and
    // are counted as not drawn.
    tb.host_available =
        kestrin_enhanced_view_host_text_box(view, view->wide_box_width, view->wide_box_lines, &tb.host) == 1;
    if (!tb.host_available) ++tb.not_drawn;
  }
  // The order matters: the room must cover the box in the world before keep_rows copies the pixels
  // under its new place, and both must come before place_box draws there. Otherwise the redraw
  // would put back parts of a box.
  restore_room(view, sources, camera_x, camera_y);
  // Kept in the view because place_box also runs from the pause redraw, which is given no camera.
  tb.camera_x = camera_x;
  tb.x_offset = (w - (tb.right - tb.left)) / 2 - tb.left + camera_x - o.scroll_x;
  keep_rows(view);
  place_box(view);
}

namespace {

// A picture at an integer scale into the band's rows.
void put_scaled(kestrin_enhanced_view *view, const uint32_t *source, int32_t stride, int32_t width, int32_t height,
                int32_t scale, int32_t x, int32_t y) {
  if (!source) return;
  kestrin_enhanced_put_scaled(view->surface.get(), view_width(view), source, stride, width, height, scale, x, y,
                              view_width(view), bar_rows, band_height(view) + bar_rows);
}

}  // namespace

void ev_overlay_text_box_above(kestrin_enhanced_view *view) {
  kestrin_view_text_box &tb = view->text_box;
  const int32_t mode = tb.pending_mode;
  // Taken and cleared at once, so a second call in the same frame draws nothing.
  tb.pending_mode = 0;
  const kestrin_text_box_pending &p = tb.pending;
  if (mode == 1) {
    const uint32_t *picture = kestrin_core_pixels(view->core);
    if (!picture) return;
    if (p.source_x >= 0 && p.source_y >= 0 && p.source_x + p.width <= screen_width && p.source_y + p.height <= 144) {
      // The source starts at the box's corner inside the game's picture while the stride stays the
      // full 160 pixels of that picture.
      put_scaled(view, picture + p.source_y * screen_width + p.source_x, screen_width, p.width, p.height, 2, p.x, p.y);
      tb.scaled = kestrin_enhanced_text_scaled{1, p.x, p.y, p.source_x, p.source_y, p.width, p.height};
    }
    ev_subpixel_fixed(view, p.x, p.y - bar_rows, 2 * p.width, 2 * p.height);
    ++tb.scaled_frames;
  } else if (mode == 2) {
    put_scaled(view, p.box.pixels, p.box.width, p.width, p.height, p.scale, p.x, p.y);
    tb.shown = kestrin_enhanced_text_shown{1, p.x, p.y, p.box, p.scale};
    ev_subpixel_fixed(view, p.x, p.y - bar_rows, p.scale * p.width, p.scale * p.height);
    ++tb.drawn;
    if (p.scale == 2) ++tb.scaled_frames;
    // Only a host box at single size is offered for enlarging; a doubled one already has its final
    // size. The offer names no source in the game's picture, since these pixels come from the
    // host's own drawing.
    if (p.scale == 1 && p.x >= 0 && p.y >= 0 && inside_view(view, p.x, p.y, p.width, p.height)) {
      tb.enlarged = kestrin_enhanced_text_offer{1, p.lower, 0, p.box.width, p.x, p.y, p.width, p.height, 0, 0, 0};
    }
  }
}

namespace {

// Steps 2-6 of the host box: the game's 5 x 18 cells read into the model, revealed for a wide box; the result of
// the read, or -2 when there is nothing to read.
int read_host_box(kestrin_enhanced_view *view, uint32_t text_width, kestrin_host_text_box *record) {
  kestrin_view_text_box &tb = view->text_box;
  const kestrin_guest_table_set *t = tables_of(view);
  kestrin_guest *guest = view->guest;
  // The host box has its own hold, apart from world_hold: the cells can still be read for two
  // frames after the flag clears. It counts down even if a later check gives up.
  if (text_flag(view)) {
    tb.host_hold = 2;
  } else {
    if (tb.host_hold == 0) return -2;
    --tb.host_hold;
  }
  // Without the three addresses the box cannot be located, and a box state above 1 means the game
  // is taking the box down, so its cells are no longer a whole box.
  if (!t || !kestrin_guest_present(t->text_box_state) || !kestrin_guest_present(t->text_box_position) ||
      !kestrin_guest_present(t->text_box_column) || kestrin_guest_read8(guest, t->text_box_state) > 1) {
    return -2;
  }
  const uint32_t position = kestrin_guest_read16(guest, t->text_box_position);
  const uint8_t *io = kestrin_guest_io(guest);
  const uint8_t *vram = kestrin_guest_vram(guest, 0);
  const uint8_t *palettes = kestrin_guest_bg_palettes(guest);
  // The position is a CPU address and has to lie in the two background maps; the masks below would
  // turn any other value into a plausible but wrong cell.
  if (position < 0x9800 || position > 0x9FFF || !io || !vram || !palettes) return -2;
  // The address splits into map, row and column. 0x9C40 gives map offset 0x1C00 and row 2; its
  // column bits are not used, as the column comes from its own variable, one cell further right
  // and wrapped at 32.
  record->map = position & 0x1C00;
  record->map_row = (position >> 5) & 31;
  record->first_column = (kestrin_guest_read8(guest, t->text_box_column) + 1u) & 31;
  uint8_t tiles[kestrin_text_box_cells], attributes[kestrin_text_box_cells];
  for (uint32_t row = 0; row < kestrin_text_box_rows; ++row) {
    for (uint32_t column = 0; column < kestrin_text_box_columns; ++column) {
      // Row and column wrap separately, so a box that starts at map row 30 continues in rows 0, 1
      // and 2 without slipping into the next map.
      const uint32_t cell = record->map + ((record->map_row + row) & 31) * 32 + ((record->first_column + column) & 31);
      tiles[row * kestrin_text_box_columns + column] = vram[cell];
      attributes[row * kestrin_text_box_columns + column] = vram[0x2000 + cell];
    }
  }
  tb.sources = kestrin_text_box_sources{};
  // Marked invalid before the read, so a read that fails leaves no model for the box to be drawn
  // from again. The earlier returns of -2 come before this and leave the last good model usable.
  tb.model_valid = 0;
  uint8_t present[3] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    tb.sources.lines[i] = kestrin_guest_text_box_line(guest, i);
    present[i] = tb.sources.lines[i] && tb.sources.lines[i]->present ? 1 : 0;
  }
  const int result = kestrin_text_box_read(tiles, attributes, present, &tb.model);
  record->read_result = result;
  if (result != kestrin_text_box_read_box) return result;
  // At 128, the game's own text width, the cells are used as they were read. A wider box also
  // needs the guest's reveal state and the stored lines to settle what is visible.
  if (text_width > 128) {
    kestrin_text_box_reveal_state state{};
    kestrin_guest_text_box_reveal_state(guest, &state);
    kestrin_text_box_reveal(&tb.model, &state, tb.sources.lines);
  }
  tb.sources.vram = vram;
  // LCDC bit 4 clear selects the signed tile numbering, marked here by 1.
  tb.sources.tile_addressing = io[0x40] & 0x10 ? 0 : 1;
  tb.sources.bg_palettes = palettes;
  tb.sources.colour_table = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  tb.model_valid = 1;
  return result;
}

// Steps 10-11: the box drawn from the model into the host picture; false when its size is refused.
bool draw_host_box(kestrin_enhanced_view *view, uint32_t text_width, uint32_t lines, kestrin_host_text_box *record) {
  kestrin_view_text_box &tb = view->text_box;
  // The text is surrounded by one 8-pixel cell on each side, and every line takes 16 rows. A text
  // width of 160 with three lines gives 176 by 56; two lines give 40 rows, the height of the
  // game's five cell rows. The size is recorded even when it is then refused.
  record->width = static_cast<int32_t>(text_width / 8 * 8 + 16);
  record->height = static_cast<int32_t>(16 * lines + 8);
  if (text_width % 8 != 0 || text_width / 8 * 8 + 16 > kestrin_host_box_max_width ||
      16 * lines + 8 > kestrin_host_box_max_height) {
    return false;
  }
  const uint32_t width = text_width / 8 * 8 + 16;
  kestrin_text_box_draw(&tb.model, &tb.sources, text_width, lines, tb.host_picture, width, width, 16 * lines + 8);
  // The record points into the view's one host picture and owns nothing; the next drawing
  // overwrites those pixels for each record that still points there.
  record->pixels = tb.host_picture;
  return true;
}

}  // namespace

int kestrin_enhanced_view_host_text_box(kestrin_enhanced_view *view, uint32_t text_width, uint32_t lines,
                                        kestrin_host_text_box *record) {
  *record = kestrin_host_text_box{};
  // Answers 1 for a box drawn, 0 for nothing to draw and -1 when the cells could not be read as a
  // box. On -1 the record keeps the map place and the read result.
  if (!view->guest || !kestrin_guest_text_box_armed(view->guest)) return 0;
  const int result = read_host_box(view, text_width, record);
  if (result == -2 || result == kestrin_text_box_not_box) return 0;
  if (result != kestrin_text_box_read_box) return -1;
  // The record is emptied before the drawing so that a refused size hands back no map place. The
  // place is set aside here and put back once the box is drawn.
  const kestrin_host_text_box place = *record;
  *record = kestrin_host_text_box{};
  if (!draw_host_box(view, text_width, std::clamp(lines, 2u, 3u), record)) return 0;
  record->map = place.map;
  record->map_row = place.map_row;
  record->first_column = place.first_column;
  return 1;
}

int kestrin_enhanced_view_host_text_box_again(kestrin_enhanced_view *view, uint32_t text_width, uint32_t lines,
                                              kestrin_host_text_box *record) {
  *record = kestrin_host_text_box{};
  // Draws from the last model without reading the map again, so another width or line count can be
  // tried on the same text. Unlike the first drawing, more than three lines are refused, not
  // clamped.
  if (lines > 3 || !view->text_box.model_valid) {
    record->width = static_cast<int32_t>(text_width / 8 * 8 + 16);
    record->height = static_cast<int32_t>(16 * lines + 8);
    return 0;
  }
  return draw_host_box(view, text_width, lines, record) ? 1 : 0;
}

int kestrin_enhanced_view_text_box_enlarged(void *user, kestrin_frame_rect *rect, uint32_t *anchor, uint32_t *width,
                                            uint32_t *factor) {
  const auto *view = static_cast<const kestrin_enhanced_view *>(user);
  const uint32_t w = view->width;
  const uint32_t n = view->wide_box_width ? view->wide_box_width + 16 : game_box_width;
  const uint32_t s = view->text_size;
  const bool m = view->large_menus != 0;
  const kestrin_enhanced_text_offer &e = offer_of(view);
  // In a 256-pixel view twice 144 does not fit, so this is 144; in a 320-pixel view it is 0.
  const uint32_t room = w < 2 * n ? n : 0;  // the room the box needs in a crop when twice its width does not fit
  if (s == 0) {
    *width = 0;
    *factor = m ? 0 : 1;
    return 0;
  }
  // For one size and menu setting, the width answered without a box equals the width answered with
  // one in the branches below, so opening a box does not change the room asked for.
  if (!e.flag) {
    *width = m || s == 1 ? n : room;
    *factor = m ? s : 1;
    return 0;
  }
  // The box is already doubled in the view, or has the room for it, so no rectangle is offered.
  // The 64-bit products keep the comparison from overflowing.
  if (s == 2 && int64_t{w} >= 2 * int64_t{e.box_width} && (!e.framed || !m)) {
    *width = m ? n : room;
    *factor = m ? s : 1;
    return 0;
  }
  *rect = kestrin_frame_rect{static_cast<uint32_t>(e.x), static_cast<uint32_t>(e.y), static_cast<uint32_t>(e.width),
                             static_cast<uint32_t>(e.height)};
  *anchor = static_cast<uint32_t>(e.anchor);
  *width = s == 2 && !m ? room : n;
  *factor = e.framed && m ? s : 1;
  return 1;
}

int kestrin_enhanced_view_redraw_text_box(kestrin_enhanced_view *view) {
  kestrin_view_text_box &tb = view->text_box;
  // Needs a composed world as the last picture and rows saved by its find; otherwise the surface
  // is left as it is and the caller gets 0.
  if (!view->composed.last_world || !tb.saved) return 0;
  const int32_t w = view_width(view);
  uint32_t *surface = view->surface.get();
  for (int32_t row = 0; row < tb.saved_rows; ++row) {
    std::memcpy(surface + (tb.saved_row + row + bar_rows) * w + tb.saved_x, tb.saved_pixels + row * tb.saved_width,
                sizeof(uint32_t) * static_cast<size_t>(tb.saved_width));
  }
  kestrin_subpixel_state &sub = view->subpixel;
  // A count below the mark means the list was started afresh since the find, and cutting it back
  // to the mark would bring old entries to life again.
  if (tb.fixed_mark <= sub.fixed_count) {
    sub.fixed_count = tb.fixed_mark;
    if (tb.fixed_mark) sub.fixed[tb.fixed_mark - 1] = tb.fixed_last;
  }
  ev_text_box_frame_start(view);
  // The redraw shows the same frame once more, so the counts are noted here and restored at the
  // end; otherwise each pause redraw would add to them.
  const uint32_t drawn = tb.drawn, scaled = tb.scaled_frames;
  // Same order as in a composed frame: the game's cells go down first and a pending box is drawn
  // last, above the blacked rows. A text size changed during the pause takes effect here, as
  // place_box reads it again.
  place_box(view);
  ev_black_outside_shown(view);
  ev_overlay_text_box_above(view);
  tb.drawn = drawn;
  tb.scaled_frames = scaled;
  return 1;
}

void kestrin_enhanced_view_text_box_counts(const kestrin_enhanced_view *view, uint32_t *drawn, uint32_t *drawn_framed,
                                           uint32_t *not_drawn) {
  if (drawn) *drawn = view ? view->text_box.drawn : 0;
  if (drawn_framed) *drawn_framed = view ? view->text_framed.drawn : 0;
  if (not_drawn) *not_drawn = view ? view->text_box.not_drawn + view->text_framed.not_drawn : 0;
}

void kestrin_enhanced_view_text_scale_counts(const kestrin_enhanced_view *view, uint32_t *scaled,
                                             uint32_t *framed_doubled) {
  if (scaled) *scaled = view ? view->text_box.scaled_frames : 0;
  if (framed_doubled) *framed_doubled = view ? view->text_framed.doubled : 0;
}

int kestrin_enhanced_view_text_box_enlarged_source(const kestrin_enhanced_view *view, int32_t source[2],
                                                   uint32_t *source_flag) {
  kestrin_frame_rect rect{};
  uint32_t anchor = 0, width = 0, factor = 0;
  // The callback takes an untyped, non-const pointer, but it casts back to const and does not
  // change the view.
  auto *user = const_cast<kestrin_enhanced_view *>(view);
  if (!kestrin_enhanced_view_text_box_enlarged(user, &rect, &anchor, &width, &factor)) return 0;
  const kestrin_enhanced_text_offer &e = offer_of(view);
  source[0] = e.source_x;
  source[1] = e.source_y;
  *source_flag = static_cast<uint32_t>(e.source_flag);
  return 1;
}

int kestrin_enhanced_view_text_box_scaled(const kestrin_enhanced_view *view, int32_t destination[2], int32_t source[2],
                                          int32_t size[2]) {
  const kestrin_enhanced_text_scaled &s = scaled_of(view);
  if (!s.flag) return 0;
  destination[0] = s.x;
  destination[1] = s.y;
  source[0] = s.source_x;
  source[1] = s.source_y;
  // In the world's record this is the size in the game's picture; the box covers twice as much at
  // the destination.
  size[0] = s.width;
  size[1] = s.height;
  return 1;
}

int kestrin_enhanced_view_text_box_shown(const kestrin_enhanced_view *view, kestrin_host_text_box *record, int32_t *x,
                                         int32_t *y) {
  const kestrin_enhanced_text_shown &s = shown_of(view);
  if (!s.flag) return 0;
  // The copied record still points at shared pixels, so they have to be used before the next box
  // is drawn.
  if (record) *record = s.box;
  if (x) *x = s.x;
  if (y) *y = s.y;
  return 1;
}

int32_t kestrin_enhanced_view_text_box_shown_scale(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_text_shown &s = shown_of(view);
  // 0 means no host box was shown this frame; a shown one in the world answers 1 or 2.
  return s.flag ? s.scale : 0;
}

const kestrin_text_box_model *kestrin_enhanced_view_text_box_model(const kestrin_enhanced_view *view,
                                                                   kestrin_text_box_sources *sources) {
  if (sources) *sources = view->text_box.sources;
  // The model is answered whether or not the last read succeeded. After a failed read the copied
  // sources have null VRAM and palette pointers.
  return &view->text_box.model;
}
