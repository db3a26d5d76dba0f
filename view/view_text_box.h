// The game's dialogue box in the wide frame.
//
// The game writes its box into the background map over the room. Each world frame the view finds the cells the
// game overwrote (the background map against the game's own copy of the room's tiles), draws the room back into
// them from a render of the screen with the room's tiles put back, and places the box again centred across the
// view, at the same distance from the upper or lower edge of the shown area as on the game's screen: the game's
// box at its size, the game's box doubled (text size 2 in a view of at least 288 pixels), or the host-drawn wide
// box (view/text_box.h) of up to 256 pixels of text. The presenter is told through the host loop's text box
// callback whether to enlarge the box and where it is. The rows under the placed box are kept so that a text
// size change in the pause can draw it again.
//
// The state lives in the view (kestrin_enhanced_view::text_box); everything runs on the main thread inside the
// view's frame. Game variables come from the guest table set: text_state (the text flag), text_box_state,
// text_box_position, text_box_column, room_map_tiles, room_map_attributes and lcdc_copy (the game's copy of
// LCDC, SCY, SCX, WY, WX).
#pragma once

#include <cstdint>

#include "core/backend.h"
#include "view/text_box.h"
#include "view/view_text_box_framed.h"

struct kestrin_enhanced_view;

inline constexpr uint32_t kestrin_host_box_max_width = 272;  // 256 pixels of text and the two sides
inline constexpr uint32_t kestrin_host_box_max_height = 56;  // three lines and the closing row
inline constexpr uint32_t kestrin_text_box_saved_max_rows = 128;
inline constexpr uint32_t kestrin_text_box_saved_max_width = 480;  // the widest view
inline constexpr uint32_t kestrin_text_box_map_rows = 22;          // the room's cells in a large room
inline constexpr uint32_t kestrin_text_box_map_columns = 30;

// What the placement leaves for the drawing above the black outside the shown area.
struct kestrin_text_box_pending {
  kestrin_host_text_box box;
  int32_t scale;          // 1 or 2
  int32_t width, height;  // at size 1
  int32_t lower;
  int32_t source_x, source_y;  // in the game's picture, y counting the 16 status lines
  int32_t x, y;                // destination, surface pixels
};

struct kestrin_view_text_box {
  int32_t world_hold;  // frames (2..0) a box is still followed after the text flag cleared
  int32_t host_hold;   // the same for the host-drawn box
  uint32_t host_picture[kestrin_host_box_max_width * kestrin_host_box_max_height];
  kestrin_text_box_model model;
  kestrin_text_box_sources sources;
  uint32_t model_valid;  // the last host box read gave a box
  // The wide width and lines, the text size and the large menus are the view's (wide_box_width, wide_box_lines,
  // text_size, large_menus); the framed picture's records and counters are view/view_text_box_framed.h's.
  kestrin_enhanced_text_shown shown;
  uint32_t drawn, not_drawn;  // host box frames drawn in the world; world frames a wide box could not be drawn
  kestrin_enhanced_text_offer enlarged;
  kestrin_enhanced_text_scaled scaled;
  uint32_t scaled_frames;  // world frames a box was drawn at twice its size
  int32_t pending_mode;    // 0 nothing, 1 the game's box doubled, 2 the host box
  kestrin_text_box_pending pending;
  // The last find: the cells that differ from the room, the placement data and the rows kept under the box.
  uint32_t saved;
  uint8_t cells[kestrin_text_box_map_rows][kestrin_text_box_map_columns];
  int32_t map_rows, map_columns;
  int32_t camera_x, x_offset, y_base;
  int32_t left, upper, right, bottom;  // screen coordinates
  uint32_t host_available;
  kestrin_host_text_box host;
  int32_t saved_x, saved_row, saved_width, saved_rows;  // the kept area: view x, band row, size
  uint32_t saved_pixels[kestrin_text_box_saved_max_rows * kestrin_text_box_saved_max_width];
  // The sub-pixel camera's screen-fixed rectangles when the rows were kept: their number and the last of them,
  // so that the pause redraw registers the box again over what the world frame had before it.
  uint32_t fixed_mark;
  kestrin_frame_rect fixed_last;
  uint8_t scratch_vram[16384];          // the game's VRAM with the room's cells put back
  uint32_t scratch_picture[160 * 144];  // its render
};

// Settings, from the session at the start and in the pause.
// The wide width: 129..256, a multiple of 8 and the guest's armed box width, else 0; lines held to 2..3.
void kestrin_enhanced_view_set_text_box(kestrin_enhanced_view *view, uint32_t width, uint32_t lines);
// 0..2, taken only when the game's profile offers a text size; anything else is 0.
void kestrin_enhanced_view_set_text_size(kestrin_enhanced_view *view, uint32_t size);
uint32_t kestrin_enhanced_view_text_size(const kestrin_enhanced_view *view);
void kestrin_enhanced_view_set_large_menus(kestrin_enhanced_view *view, int on);

// Per frame: the frame order clears the one-frame records before its overlays; in world frames it calls
// ev_overlay_text_box, then the black outside the shown area, then ev_overlay_text_box_above.
void ev_text_box_frame_start(kestrin_enhanced_view *view);
void ev_overlay_text_box(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y);
void ev_overlay_text_box_above(kestrin_enhanced_view *view);

// The host loop's text box callback, the view as user: non-zero with the rectangle (surface pixels) when the
// presenter is to enlarge the box; anchor 1 keeps the box's lower edge; width is the room the box needs in a
// widened crop (0: none); factor 1 three halves, 2 twice.
int kestrin_enhanced_view_text_box_enlarged(void *view, kestrin_frame_rect *rect, uint32_t *anchor, uint32_t *width,
                                            uint32_t *factor);

// The host box read from the game's cells and drawn at a text width: 1 drawn (the record filled), 0 no box to
// draw, -1 cells that are inconsistent or show a line the guest has not prepared.
int kestrin_enhanced_view_host_text_box(kestrin_enhanced_view *view, uint32_t text_width, uint32_t lines,
                                        kestrin_host_text_box *record);
// Draws the last model again without reading the game: 1 drawn; 0 without a valid model, with a text width not
// a multiple of 8, wider than 272 pixels in all or more than 3 lines. Width and height are filled either way.
int kestrin_enhanced_view_host_text_box_again(kestrin_enhanced_view *view, uint32_t text_width, uint32_t lines,
                                              kestrin_host_text_box *record);

// After a text size change in the pause: 1 when the box was drawn again into the paused wide frame.
int kestrin_enhanced_view_redraw_text_box(kestrin_enhanced_view *view);

// Counters: host box frames in the world, over the framed picture, frames it could not be drawn; frames the game's
// box was doubled in the world, over the framed picture. Out pointers may be NULL.
void kestrin_enhanced_view_text_box_counts(const kestrin_enhanced_view *view, uint32_t *drawn, uint32_t *drawn_framed,
                                           uint32_t *not_drawn);
void kestrin_enhanced_view_text_scale_counts(const kestrin_enhanced_view *view, uint32_t *scaled,
                                             uint32_t *framed_doubled);

// Read-only views of the frame's records.
int kestrin_enhanced_view_text_box_enlarged_source(const kestrin_enhanced_view *view, int32_t source[2],
                                                   uint32_t *source_flag);
int kestrin_enhanced_view_text_box_scaled(const kestrin_enhanced_view *view, int32_t destination[2], int32_t source[2],
                                          int32_t size[2]);
int kestrin_enhanced_view_text_box_shown(const kestrin_enhanced_view *view, kestrin_host_text_box *record, int32_t *x,
                                         int32_t *y);
int32_t kestrin_enhanced_view_text_box_shown_scale(const kestrin_enhanced_view *view);
const kestrin_text_box_model *kestrin_enhanced_view_text_box_model(const kestrin_enhanced_view *view,
                                                                   kestrin_text_box_sources *sources);

// The hold rule: a set text flag gives hold 2 and 1; else a hold above 0 with differing cells gives hold - 1 and
// 1; else hold 0 and 0 (the box is dropped).
int kestrin_enhanced_text_box_holds(int text_flag, int cells_differ, int32_t hold, int32_t *hold_out);
