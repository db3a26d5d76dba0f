/*
 * Compares the tile buffers of the game's status bar with known layouts and with the pixels really
 * on screen. Tile, attribute and palette bytes are turned into an RGB555 colour in
 * kestrin_enhanced_bar_tile_pixel, and both the layout check against the picture and the side
 * fills build on that, converting the colour with pixel_of before comparing. A layout found in the
 * buffers says nothing about the picture, so the two are separate questions with separate
 * functions.
 */
#include "view/status_bar.h"

#include <algorithm>
#include <iterator>

#include "render/ppu.h"
#include "view/compositor.h"

namespace {

constexpr int32_t bar_columns = 32;
constexpr int32_t bar_lines = 16;
constexpr uint32_t picture_width = 160;

// A cell only one layout of the bar has: tile row, tile column, tile number, attributes.
struct Signature {
  uint8_t row, column, tile, attributes;
};

// clang-format off
constexpr Signature bar_signatures[3][4] = {
    {{0, 4, 0x06, 0xE0}, {1, 4, 0x06, 0xA0}, {0, 9, 0x06, 0xE0}, {1, 9, 0x06, 0xA0}},
    {{0, 4, 0x07, 0xC0}, {1, 4, 0x07, 0x80}, {0, 8, 0x08, 0xA0}, {1, 8, 0x06, 0xA0}},
    {{0, 1, 0x05, 0x80}, {1, 1, 0x06, 0x80}, {0, 7, 0x08, 0xA0}, {1, 7, 0x06, 0xA0}},
};
// clang-format on

uint32_t pixel_of(kestrin_enhanced_colour_fn colour, void *context, uint16_t rgb) {
  // Picture comparisons go through this and test whole 32-bit words, so colour has to be the same
  // conversion the picture was made with, alpha included, or nothing matches.
  return colour ? colour(context, rgb) : kestrin_enhanced_faded_pixel(nullptr, rgb, 0);
}

size_t cell(int32_t row, int32_t column) { return static_cast<size_t>(row * bar_columns + column); }

}  // namespace

int kestrin_enhanced_bar_layout(const kestrin_enhanced_bar_source *source) {
  // A layout needs all four cells to match in both tile and attributes; the first one that does
  // wins.
  for (int layout = 1; layout <= 3; ++layout) {
    const bool all = std::all_of(std::begin(bar_signatures[layout - 1]), std::end(bar_signatures[layout - 1]),
                                 [&](const Signature &s) {
                                   const size_t i = cell(s.row, s.column);
                                   return source->tiles[i] == s.tile && source->attributes[i] == s.attributes;
                                 });
    if (all) {
      return layout;
    }
  }
  return 0;
}

uint16_t kestrin_enhanced_bar_tile_pixel(const kestrin_enhanced_bar_source *source, uint8_t tile, uint8_t attributes,
                                         uint32_t x, uint32_t y, int *colour_number) {
  const uint8_t *bank = attributes & 0x08 ? source->bank1 : source->bank0;
  const uint8_t number =
      kestrin_ppu_tile_colour(bank + kestrin_ppu_tile_offset(tile, source->lcdc), attributes, x & 7, y & 7);
  if (colour_number) {
    *colour_number = number;
  }
  // Four colours per palette and two bytes per colour, low byte first: palette 3 with number 2 is
  // colour 14, at bytes 28 and 29.
  const uint32_t index = (attributes & 7u) * 4 + number;
  return static_cast<uint16_t>((source->bg_palettes[2 * index] | source->bg_palettes[2 * index + 1] << 8) & 0x7FFF);
}

uint16_t kestrin_enhanced_bar_pixel(const kestrin_enhanced_bar_source *source, int32_t x, int32_t y, int *hides) {
  if (hides) {
    *hides = 0;
  }
  // Has to come before the divisions: they round toward zero, so x or y of -1 would otherwise land
  // in cell 0.
  if (x < 0 || x >= bar_columns * 8 || y < 0 || y >= bar_lines) {
    return 0;
  }
  const size_t i = cell(y / 8, x / 8);
  const uint8_t attributes = source->attributes[i];
  int number = 0;
  const uint16_t rgb = kestrin_enhanced_bar_tile_pixel(source, source->tiles[i], attributes, static_cast<uint32_t>(x),
                                                       static_cast<uint32_t>(y), &number);
  if (hides) {
    *hides = (source->lcdc & kestrin_lcdc_priority) && (attributes & 0x80) && number != 0 ? 1 : 0;
  }
  return rgb;
}

int kestrin_enhanced_bar_layout_shown(const kestrin_enhanced_bar_source *source, int layout,
                                      kestrin_enhanced_colour_fn colour, void *context, const uint32_t *picture) {
  if (layout < 1 || layout > 3 || !picture) {
    return 0;
  }
  // Draws the signature's own tile and attributes, not what the buffers hold now, so the answer
  // depends on the picture, tile data and palettes alone. Cell row 1, column 9 starts at 8 * 160 +
  // 72 = 1352.
  for (const Signature &s : bar_signatures[layout - 1]) {
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint16_t rgb = kestrin_enhanced_bar_tile_pixel(source, s.tile, s.attributes, x, y, nullptr);
        const size_t at = (s.row * 8u + y) * picture_width + s.column * 8u + x;
        if (picture[at] != pixel_of(colour, context, rgb)) {
          return 0;
        }
      }
    }
  }
  return 1;
}

uint32_t kestrin_enhanced_hud_fill(const kestrin_enhanced_bar_source *source, kestrin_enhanced_colour_fn colour,
                                   void *context, const uint32_t *picture, uint32_t *fills) {
  uint32_t count = 0;
  for (int32_t k = 0; k < bar_lines; ++k) {
    const uint32_t *line = picture + static_cast<size_t>(k) * picture_width;
    // A line of one colour can be extended even where the bar's buffers disagree with it.
    const bool one_colour = std::all_of(line, line + picture_width, [&](uint32_t p) { return p == line[0]; });
    // The bar's own edge pixels: the leftmost of map column 0 and the rightmost of map column 19.
    const struct {
      // Map column 19 ends at bar pixel 159, the picture's last column, so both edges compare like
      // with like. fills needs room for 32 values.
      int32_t bar_x;
      uint32_t picture_x;
      uint32_t *fill;
    } sides[] = {{0, 0, &fills[k]}, {19 * 8 + 7, picture_width - 1, &fills[bar_lines + k]}};
    for (const auto &side : sides) {
      const uint32_t own = pixel_of(colour, context, kestrin_enhanced_bar_pixel(source, side.bar_x, k, nullptr));
      const uint32_t shown = line[side.picture_x];
      *side.fill = shown == own || one_colour ? shown : 0;
      // An edge pixel whose word is 0 cannot be told from no fill and is not counted.
      count += *side.fill != 0;
    }
  }
  return count;
}
