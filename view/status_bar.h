// Status bar recognition: whether the game's own status bar (its first 16 screen lines, drawn from two rows of
// 32 tiles the game keeps in buffers of its own) is really on screen, which known layout it has, the colour of
// its pixels, and the colour that extends each of its lines to the sides of a wide picture.
//
// Pure functions over a kestrin_enhanced_bar_source that the caller fills from the running game (in all five
// games the buffers lie at D240 and D640 of WRAM bank 4, the LCDC copy at C485; the guest table set names them).
// Colours come back as RGB555 (15 bits); pictures are the core's 160x144 pixels.
#pragma once

#include <cstdint>

struct kestrin_enhanced_bar_source {
  const uint8_t *tiles;        // 64: the bar's tile numbers, two rows of 32
  const uint8_t *attributes;   // 64: their attributes (7 priority, 6 and 5 flips, 3 VRAM bank, 0-2 palette)
  const uint8_t *bank0;        // VRAM bank 0 from 0x8000 (tile data)
  const uint8_t *bank1;        // VRAM bank 1
  const uint8_t *bg_palettes;  // 64: 32 little-endian RGB555 colours
  uint8_t lcdc;                // bit 4: unsigned tile numbers from 0x0000, else signed from 0x1000; bit 0: priority
};

// An RGB555 colour as the core's 32-bit pixel; none: each channel c x 255 / 31, alpha 0xFF.
using kestrin_enhanced_colour_fn = uint32_t (*)(void *context, uint16_t colour);

// 1, 2 or 3 when all four signature cells of that layout match the buffers (tested in that order), else 0.
int kestrin_enhanced_bar_layout(const kestrin_enhanced_bar_source *source);
// 1 when the picture shows the layout's four signature tiles (drawn with the signature's numbers and attributes
// through the game's tile data and palettes) at their places, else 0 (also for a layout outside 1..3 or no
// picture).
int kestrin_enhanced_bar_layout_shown(const kestrin_enhanced_bar_source *source, int layout,
                                      kestrin_enhanced_colour_fn colour, void *context, const uint32_t *picture);
// Pixel (x, y) of the bar as the buffers describe it; `hides` (when given) gets 1 when that pixel hides objects
// (LCDC bit 0, the tile's priority bit and a colour number not 0). Outside x 0..255, y 0..15: colour 0, hides 0.
uint16_t kestrin_enhanced_bar_pixel(const kestrin_enhanced_bar_source *source, int32_t x, int32_t y, int *hides);
// Pixel (x, y), both taken mod 8, of one tile drawn with the given attributes; `colour_number` (when given) gets
// its colour number 0..3.
uint16_t kestrin_enhanced_bar_tile_pixel(const kestrin_enhanced_bar_source *source, uint8_t tile, uint8_t attributes,
                                         uint32_t x, uint32_t y, int *colour_number);
// The side colours of the 16 bar lines: fills[k] left, fills[16 + k] right, each the picture's own edge pixel
// when it is the bar's own (or the line is one colour), else 0. Returns how many are not 0.
uint32_t kestrin_enhanced_hud_fill(const kestrin_enhanced_bar_source *source, kestrin_enhanced_colour_fn colour,
                                   void *context, const uint32_t *picture, uint32_t *fills);
