// The program's own Game Boy Color renderer: a pure function of a captured video state.
//
// A snapshot holds VRAM (both banks), OAM and the two palette memories of one moment, an optional colour table,
// and the registers LCDC, SCY, SCX, WY, WX in force on each of the 144 screen lines. The renderer draws the
// background, the window (with its own line counter, latched on the line where LY equals WY) and up to ten
// objects a line with the colour attributes and priorities. It keeps no state between calls, allocates nothing
// and writes only the caller's output; any number of calls may run at once on distinct outputs.
//
// Pixels are 0xAARRGGBB, row y of a picture at y x stride. A background code is one byte per background or
// window pixel: bit 7 the tile's priority attribute, bits 2-4 its palette, bits 0-1 the colour number; its low
// five bits index the 32 background colours.
#pragma once

#include <cstdint>

inline constexpr int kestrin_ppu_width = 160;
inline constexpr int kestrin_ppu_height = 144;
inline constexpr int kestrin_ppu_max_width = 256;
inline constexpr int kestrin_ppu_vram_size = 16384;  // bank 0 (0x0000-0x1FFF) then bank 1

// LCDC bits the renderer reads.
enum : uint8_t {
  kestrin_lcdc_priority = 0x01,    // clear: objects are always over the background
  kestrin_lcdc_objects = 0x02,     // objects on
  kestrin_lcdc_tall = 0x04,        // 8x16 objects
  kestrin_lcdc_bg_map = 0x08,      // background map at 0x1C00, else 0x1800
  kestrin_lcdc_unsigned = 0x10,    // tile numbers unsigned from 0x0000, else signed from 0x1000
  kestrin_lcdc_window = 0x20,      // window on
  kestrin_lcdc_window_map = 0x40,  // window map at 0x1C00, else 0x1800
  kestrin_lcdc_display = 0x80,     // display on
};

// The registers in force while one screen line was drawn, in this order.
struct kestrin_ppu_line {
  uint8_t lcdc;
  uint8_t scy;
  uint8_t scx;
  uint8_t wy;
  uint8_t wx;
};

// Filled by the caller; only read by the renderer.
struct kestrin_ppu_snapshot {
  const uint8_t *vram;           // 16384 bytes
  const uint8_t *oam;            // 160 bytes: 40 entries of Y, X, tile, attributes
  const uint8_t *bg_palettes;    // 64 bytes: 8 palettes x 4 little-endian RGB555 colours
  const uint8_t *obj_palettes;   // 64 bytes
  const uint32_t *colour_table;  // 32768 pixels, one per 15-bit colour, or none (kestrin_ppu_rgb555)
  kestrin_ppu_line lines[kestrin_ppu_height];
};

// Captured VRAM in four parts, for kestrin_ppu_background_at.
struct kestrin_ppu_vram_parts {
  const uint8_t *tiles0;      // 6144 bytes of tile data, bank 0
  const uint8_t *tiles1;      // 6144 bytes of tile data, bank 1
  const uint8_t *maps;        // 2048 bytes of bank 0 from 0x1800: the 0x1800 map, then the 0x1C00 map
  const uint8_t *attributes;  // 2048 bytes of bank 1 from 0x1800, same layout
};

inline constexpr uint32_t kestrin_ppu_bank_tiles = 384;  // tiles of data in each VRAM bank

// Offset of tile `number` within a bank: unsigned from 0x0000 with LCDC bit 4 set, else signed from 0x1000.
constexpr uint32_t kestrin_ppu_tile_offset(uint8_t number, uint8_t lcdc) {
  return lcdc & kestrin_lcdc_unsigned ? uint32_t{number} * 16u
                                      : static_cast<uint32_t>(256 + static_cast<int8_t>(number)) * 16u;
}

// Colour number 0..3 of pixel (x, y), both 0..7, of the 16-byte tile at `tile` drawn with the attributes' flips
// (bit 5 horizontal, bit 6 vertical).
inline uint8_t kestrin_ppu_tile_colour(const uint8_t *tile, uint8_t attributes, uint32_t x, uint32_t y) {
  const uint32_t row = attributes & 0x40 ? 7 - y : y;
  const uint32_t bit = attributes & 0x20 ? x : 7 - x;
  return static_cast<uint8_t>((tile[2 * row] >> bit & 1) | (tile[2 * row + 1] >> bit & 1) << 1);
}

// The whole 160x144 screen, stride 160.
void kestrin_ppu_render(const kestrin_ppu_snapshot *snapshot, uint32_t *out);
// All 144 lines `width` pixels wide (above 256 taken as 256), stride width.
void kestrin_ppu_render_wide(const kestrin_ppu_snapshot *snapshot, uint32_t *out, uint32_t width);
// Lines first..end-1 (end above 144 taken as 144, width above 256 as 256) into out at stride width, row y at
// out + y x width; other rows are not touched. The window state runs through the lines before first as in a
// whole render, so the rows equal those of the whole picture. Objects never appear beyond column 159.
void kestrin_ppu_render_wide_lines(const kestrin_ppu_snapshot *snapshot, uint32_t *out, uint32_t width, uint32_t first,
                                   uint32_t end);

// One RGB555 colour (bit 15 ignored) as 0xFFRRGGBB, each channel c widened to (c << 3) | (c >> 2).
uint32_t kestrin_ppu_rgb555(uint16_t colour);

// The background code at screen pixel (x, y), which may lie outside the screen in any direction, under one
// line's registers: from the window when it is on with WX at most 166 and the pixel at or past (WX - 7, WY)
// (window line y - WY), else from the background; map coordinates wrap around the 256x256 maps. 0 when the
// line's display bit is clear.
uint8_t kestrin_ppu_background_at(const kestrin_ppu_vram_parts *parts, kestrin_ppu_line line, int32_t x, int32_t y);

// The tile under screen pixel (x, y), found as kestrin_ppu_background_at finds it, counted over both banks
// (bank 1's tiles from kestrin_ppu_bank_tiles on); -1 when the line's display bit is clear.
int32_t kestrin_ppu_background_tile_at(const kestrin_ppu_vram_parts *parts, kestrin_ppu_line line, int32_t x,
                                       int32_t y);

// 1 when a background pixel of code `code` hides an object pixel with OAM attributes `attributes` under LCDC
// `lcdc`: priority bit on, the code's colour not 0, and bit 7 set in the code or the attributes.
int kestrin_ppu_hides_object(uint8_t lcdc, uint8_t code, uint8_t attributes);
