// The compositor: one frame's description (a kestrin_enhanced_composition) into the view's wide picture.
//
// World mode: 16 status-bar rows, then the world band, in which room pictures placed in world coordinates
// surround the live screen. Rooms that must not be seen are veiled in the dark colour; a dark room with a
// picture beside lit rooms gets a soft, ragged edge (0 to 5 pixels of picture along a smooth pseudo-random
// wave, then 6 pixels fading into the dark). The world pixels nothing covered are counted. Framed mode only
// centres the 160x144 screen on a border.
//
// Pure: no state between calls, nothing allocated (the covered mask, edge records and their 23040 bytes of
// depth profiles live on the stack); calls on distinct outputs may run in parallel. The caller guarantees the
// sizes: width at least 160 (at most kestrin_enhanced_max_width), shown sizes within the band, every picture as
// large as its area.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kestrin_enhanced_max_width = 1024;
inline constexpr uint32_t kestrin_enhanced_bar_rows = 16;
inline constexpr uint32_t kestrin_enhanced_band_lines = 128;  // per-line offset tables of the band

// One room of the band.
struct kestrin_enhanced_area {
  int32_t x, y;            // world position of the upper-left pixel
  const uint32_t *pixels;  // width x height, row by row; none: no picture
  uint32_t width, height;  // 0 means 160 and 128
  uint32_t ready;          // 1: finished pixels; 0: RGB555 in bits 0-14, faded and converted when drawn
  uint32_t veil;           // 0 clear .. 256; above 255 the area is dark
  uint32_t edge_veil;      // 0..256: how much of its neighbours' light a dark area's ragged edge loses
};

// Where the status bar's parts go in the wide status-bar mode (filled by the view's status bar).
struct kestrin_enhanced_bar_placement {
  uint32_t left_width;   // the bar's left part (item boxes): core columns 0..left_width-1
  uint32_t right_width;  // its right part (hearts): the last right_width core columns
  uint32_t fold;         // the right part's two tile rows side by side on rows 4..11
  uint32_t margin;       // not read by the compositor
  uint32_t right_x;      // destination of the right part
  uint32_t middle_x;     // destination of the 24 columns after the left part (money)
  uint32_t left_x;       // destination of the left part
  uint32_t hotbar_fits;  // not read by the compositor
  uint32_t hotbar_x;     // not read by the compositor
};

struct kestrin_enhanced_composition {
  int32_t mode;                        // 1 framed; any other value world
  int32_t camera_x, camera_y;          // world position of the band's upper-left pixel
  int32_t screen_x, screen_y;          // world position of the live screen's 160x128 play area
  uint32_t border;                     // frame and status-bar side colour
  int32_t fade;                        // added to each 5-bit channel of RGB555 pictures; not 0: sets the dark colour
  const uint32_t *colour_table;        // 32768 pixels per 15-bit colour; none: c x 255 / 31 per channel
  const int16_t *line_dx;              // 128 horizontal offsets, one per band line, or none
  const int16_t *line_dy;              // 128 vertical offsets, or none
  int32_t line_dx_base;                // subtracted from every line_dx value
  const kestrin_enhanced_area *areas;  // the first in front
  uint32_t area_count;
  uint32_t width, height;                      // width 0 means 256 x 144
  uint32_t shown_width, shown_height;          // the centred part of the band shown; 0: all
  int32_t large_x, large_y, large_w, large_h;  // uncovered pixels outside are not counted; large_w 0: none
  const uint32_t *bar_fills;  // 32: left (0..15) and right (16..31) side of each bar row; 0: the side colour
  const kestrin_enhanced_bar_placement *bar_placement;  // or none
  int32_t edge;                                         // ragged edges on
  int32_t group;                                        // seeds the edge wave
  uint32_t *uncovered_sides;  // or none: bits 1 first column, 2 last column, 4 first row, 8 last row
};

// The band's geometry in picture pixels: the picture's size (width 0 taken as 256 x 144), the band's height
// below the status-bar rows, and the shown part centred in it (band rows y0 .. y0 + shown_h - 1).
struct kestrin_enhanced_band {
  int32_t width, height;
  int32_t band;
  int32_t x0, shown_w;
  int32_t y0, shown_h;
};
kestrin_enhanced_band kestrin_enhanced_band_of(const kestrin_enhanced_composition *composition);

// How clear a world point is, 0..256: 256 on the live screen, else as the first area of the list that takes part
// (a picture, or dark) and holds the point: 0 dark, else 256 - its veil; 0 where no area is.
uint32_t kestrin_enhanced_clearness(const kestrin_enhanced_composition *composition, int64_t x, int64_t y);
// The colour of the dark: opaque black, or while a fade is in force the fade's grey.
uint32_t kestrin_enhanced_dark_colour(const kestrin_enhanced_composition *composition);

// Composes one frame into out (width x height). core_picture is the live 160x144 picture. Returns the uncovered
// pixels counted in the shown band (world mode), 0 in framed mode.
uint32_t kestrin_enhanced_compose(const uint32_t *core_picture, const kestrin_enhanced_composition *composition,
                                  uint32_t *out);
// Only the 16 status-bar rows (width 0 taken as 256).
void kestrin_enhanced_compose_hud(const uint32_t *core_picture, const kestrin_enhanced_composition *composition,
                                  uint32_t *out);
// An RGB555 colour with `fade` added to each channel (clamped to 0..31), through the table or c x 255 / 31.
uint32_t kestrin_enhanced_faded_pixel(const uint32_t *colour_table, uint16_t colour, int32_t fade);
// The ragged depth 0..5 at `position` along an edge on world line `line` (vertical: 1 for left and right sides).
uint32_t kestrin_enhanced_edge_wave(int32_t group, int32_t line, uint32_t vertical, int32_t position);
// The far view of far_width x far_height fitted to a screen (its long and short sides): the same size when it
// covers at least four fifths of the screen at a whole scale, else the screen divided by the first r = 2, 3, ...
// (each side rounded down to even) within 480x360, taken only when that is 426x320 or 412x360. scale (none
// allowed) receives that r when a fitted size was taken, else 0.
void kestrin_enhanced_far_fit(uint32_t far_width, uint32_t far_height, uint64_t long_side, uint64_t short_side,
                              uint32_t *width, uint32_t *height, uint32_t *scale = nullptr);
// One line of words on how the far view fits a screen of the given size with the given margin, cut to `size`.
void kestrin_enhanced_far_fitting_words(uint32_t screen_width, uint32_t screen_height, uint32_t margin, char *buffer,
                                        size_t size);
