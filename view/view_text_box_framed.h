// The game's text box over the framed picture: the game's own 160x144 screen centred in the view (F3, the
// game's menus, map and cutscenes), its screen pixel (x, y) at surface (fx + x, fy + y) with fx = (W - 160) / 2
// and fy = (H - 144) / 2.
//
// The box is part of that picture, so nothing of the room is restored. The game may scroll its box in and out
// line by line, so the box is found through the registers each line was drawn with (line_registers.h): a line
// shows the box when the display is on, the line's background map is the box's and the box's map row under the
// line is one of its five rows. Then, once a frame:
// - the game's own box (no wide width set) is offered to the presenter for enlargement, or, with text size 2 in
//   a view of at least 288 pixels and large menus off, drawn at twice its size centred on itself;
// - the host-drawn wide box is drawn over the game's box: doubled when text size 2 leaves room for twice its
//   width, else at its size line by line where the game shows its box (hidden where the game's window covers
//   the screen), and then offered to the presenter.
// Main thread only, inside the view's framed frames.
#pragma once

#include <cstdint>

#include "render/ppu.h"

struct kestrin_enhanced_view;

// The box offered to the presenter for enlargement (read by the session's text_box callback).
struct kestrin_enhanced_text_offer {
  int32_t flag;
  int32_t anchor;               // 1: the box lies in the screen's lower half and grows upwards from its bottom edge
  int32_t framed;               // 1: placed over the framed picture
  int32_t box_width;            // 144 for the game's box, else the host box's width
  int32_t x, y, width, height;  // surface pixels
  int32_t source_x, source_y;   // in the game's 160x144 picture
  int32_t source_flag;          // 1: the source is the game's picture, 0: the host box picture
};

// The game's box drawn at twice its size into this frame.
struct kestrin_enhanced_text_scaled {
  int32_t flag;
  int32_t x, y;                // surface pixels
  int32_t source_x, source_y;  // in the game's picture
  int32_t width, height;       // at size 1
};

// A host-drawn box: its picture (width pixels a row) and where the game's box lies in the background maps.
struct kestrin_host_text_box {
  const uint32_t *pixels;
  int32_t width;          // text width + 16
  int32_t height;         // 16 x lines + 8
  uint32_t map;           // VRAM offset of the box's background map: 0x1800 or 0x1C00
  uint32_t map_row;       // 0..31: the box's first row in that map
  uint32_t first_column;  // 0..31
  int32_t read_result;    // the box model's read result; 0 after a drawn box
};

// The host box drawn into this frame.
struct kestrin_enhanced_text_shown {
  int32_t flag;
  int32_t x, y;  // surface pixels
  kestrin_host_text_box box;
  int32_t scale;  // 1 or 2
};

// The view's state for the framed box. The offer, scaled and shown records live for one frame (cleared at the
// start of each composition); the hold carries the game's box over up to two frames after its text flag clears.
struct kestrin_enhanced_view_text_framed {
  int32_t hold;
  kestrin_enhanced_text_offer offer;
  kestrin_enhanced_text_scaled scaled;
  kestrin_enhanced_text_shown shown;
  uint32_t drawn;      // frames the host box was drawn over the framed picture
  uint32_t doubled;    // frames the box was doubled (or would have been, off the screen)
  uint32_t not_drawn;  // frames a wide box was due over the framed picture and could not be drawn
};

// Where the game's box lies in its background map.
struct kestrin_text_box_map_place {
  uint32_t map;     // 0x1800 or 0x1C00
  uint32_t row;     // 0..31
  uint32_t column;  // 0..31
};

// The box's place on the screen, found on its first line.
struct kestrin_text_box_screen_place {
  int32_t line;  // the first line that shows the box
  int32_t x, y;  // screen position of the box's upper-left pixel (x from -64 to 192, y may be negative)
};

// Everything the placement of the game's own box reads and writes.
struct kestrin_text_box_framed_frame {
  uint32_t *surface;              // width x height
  int32_t width, height;          // the view's; at least 160 x 144
  const uint32_t *picture;        // the game's 160x144 picture
  const kestrin_ppu_line *lines;  // the 144 lines' registers
  uint32_t text_size;             // 0 normal, 1 large, 2 extra large
  uint32_t large_menus;
};

// The box's pixel row (0..39) that line i (0..143) shows with its registers, or -1 when it shows none.
int32_t kestrin_text_box_row_on_line(const kestrin_ppu_line &line, int32_t i, kestrin_text_box_map_place place);
// The first line that shows the box and the box's screen place; 0 when no line shows it.
int kestrin_text_box_on_screen(const kestrin_ppu_line *lines, kestrin_text_box_map_place place,
                               kestrin_text_box_screen_place *out);

// Draws a picture (width x height, stride pixels a row) into a surface at an integer scale with its upper-left
// corner at (x, y): output rows 0 .. height x scale - 1 at surface rows y + r inside [first_row, row_limit),
// columns max(0, -x) .. min(x_limit - x, width x scale) - 1. A row that repeats a source row is copied from the
// surface row drawn just above it, or from the source when that row was not drawn by this call.
void kestrin_enhanced_put_scaled(uint32_t *surface, int32_t surface_width, const uint32_t *source, int32_t stride,
                                 int32_t width, int32_t height, int32_t scale, int32_t x, int32_t y, int32_t x_limit,
                                 int32_t first_row, int32_t row_limit);

// The game's own box at screen place `at`: the offer (large menus on, text size below 2 or a view narrower than
// 288) or the doubling, into state's records and counters.
void kestrin_text_box_framed_own(const kestrin_text_box_framed_frame &frame, kestrin_text_box_screen_place at,
                                 kestrin_enhanced_view_text_framed *state);
// The host box over the game's box in place `box` (its map place): doubled or line by line at its size, then
// offered; into state's records and counters. Nothing when no line shows the box.
void kestrin_text_box_framed_host(const kestrin_text_box_framed_frame &frame, const kestrin_host_text_box &box,
                                  kestrin_enhanced_view_text_framed *state);

// ---- Within the view.

// Once per framed frame, after the framed picture is composed.
void ev_overlay_text_box_framed(kestrin_enhanced_view *view);
// At the start of each composition: the offer, scaled and shown records of the last frame are cleared.
void ev_text_box_framed_clear(kestrin_enhanced_view *view);
// The framed box's offer of the last composition; its flag is 0 when there is none (also for a NULL view).
kestrin_enhanced_text_offer ev_text_box_framed_offer(const kestrin_enhanced_view *view);
