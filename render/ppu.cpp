/*
 * Draws a captured video state into 32-bit pixels, one screen line at a time. The 64 palette
 * entries become colours once per call; each line is then built as a row of one-byte codes,
 * background first and window to its right, and the codes are looked up as colours while objects
 * are merged in. The window's latch and counter carry over from line to line, so lines must be
 * stepped in order from 0, including those not drawn. The point queries at the end work from
 * separate VRAM parts and one line's registers and share no state with the line renderer.
 */
#include "render/ppu.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t bank_size = 0x2000;
constexpr uint32_t map_low = 0x1800;
constexpr uint32_t map_high = 0x1C00;
constexpr uint32_t oam_entries = 40;
constexpr uint32_t objects_per_line = 10;
constexpr uint32_t white = 0xFFFFFFFF;

// The 32 background and 32 object colours of one call, read once from the palette memories.
struct Colours {
  std::array<uint32_t, 32> bg;
  std::array<uint32_t, 32> obj;
};

// One column of the object line; colour 0 means no object pixel.
struct ObjectPixel {
  uint8_t colour;
  uint8_t palette;
  uint8_t priority;
};

// The mask drops bit 15, which keeps the index inside the 32768-entry table. Bytes 0x1F, 0x80 give
// 0x801F, masked to 0x001F, which without a table becomes 0xFFFF0000.
uint32_t palette_colour(const uint8_t *palettes, uint32_t index, const uint32_t *table) {
  const auto colour = static_cast<uint16_t>((palettes[2 * index] | palettes[2 * index + 1] << 8) & 0x7FFF);
  return table ? table[colour] : kestrin_ppu_rgb555(colour);
}

void prepare_colours(const kestrin_ppu_snapshot &s, Colours &colours) {
  for (uint32_t i = 0; i < 32; ++i) {
    colours.bg[i] = palette_colour(s.bg_palettes, i, s.colour_table);
    colours.obj[i] = palette_colour(s.obj_palettes, i, s.colour_table);
  }
}

// Bytes with their bit order reversed: a horizontally flipped tile row read as an unflipped one.
constexpr std::array<uint8_t, 256> reversed_bytes = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      r |= (b >> k & 1) << (7 - k);
    }
    table[b] = static_cast<uint8_t>(r);
  }
  return table;
}();

// A byte's bits spread over the bytes of a word in memory order: byte k holds bit 7 - k (the leftmost pixel
// first). The word is stored as it lies in memory, so the order holds on little-endian machines only.
static_assert(std::endian::native == std::endian::little);
// For example, entry 0x80 is 1 (byte 0, the leftmost pixel) and entry 0x01 is 1 shifted left by 56
// (byte 7).
constexpr std::array<uint64_t, 256> spread_bits = [] {
  std::array<uint64_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t k = 0; k < 8; ++k) {
      table[b] |= uint64_t{b >> (7 - k) & 1} << (8 * k);
    }
  }
  return table;
}();

// The eight codes of row `row` (0..7, before flips) of the tile a map entry names, leftmost first.
void tile_row_codes(const uint8_t *vram, uint8_t lcdc, uint8_t number, uint8_t attributes, uint32_t row,
                    uint8_t *codes) {
  const uint8_t *tile = vram + (attributes & 0x08 ? bank_size : 0) + kestrin_ppu_tile_offset(number, lcdc);
  const uint32_t r = attributes & 0x40 ? 7 - row : row;
  uint32_t low = tile[2 * r];
  uint32_t high = tile[2 * r + 1];
  if (attributes & 0x20) {
    low = reversed_bytes[low];
    high = reversed_bytes[high];
  }
  // The multiplication copies one byte into all eight: priority with palette 3 is 0x80 | 0x0C, so
  // every byte becomes 0x8C. Bits 0 and 1 stay clear there, and each spread byte is at most 1, so
  // the two bit planes can be merged in without a carry into the neighbouring pixel.
  const uint64_t base = ((attributes & 0x80u) | (attributes & 7u) << 2) * 0x0101010101010101ull;
  const uint64_t row_codes = base | spread_bits[low] | spread_bits[high] << 1;
  std::memcpy(codes, &row_codes, 8);
}

// `count` codes of map row my (0..255) from map x mx on; map x wraps around the 32-column row.
void map_span(const uint8_t *vram, uint32_t map, uint8_t lcdc, uint32_t mx, uint32_t my, uint32_t count, uint8_t *out) {
  // Each map row holds 32 one-byte entries, and the attributes lie at the same offset in bank 1.
  const uint32_t row_start = map + (my / 8) * 32;
  while (count > 0) {
    const uint32_t offset = row_start + (mx / 8 & 31);
    const uint32_t skip = mx & 7;
    // tile_row_codes stores 8 bytes whatever is asked for, so it may write straight into out only
    // when 8 are still wanted; partial tiles go through a local array. With mx 250 and count 20
    // the steps are 6 codes from column 31, 8 from column 0, then 6 from column 1.
    if (skip == 0 && count >= 8) {
      tile_row_codes(vram, lcdc, vram[offset], vram[bank_size + offset], my & 7, out);
      out += 8;
      count -= 8;
      mx = (mx + 8) & 255;
      continue;
    }
    uint8_t codes[8];
    tile_row_codes(vram, lcdc, vram[offset], vram[bank_size + offset], my & 7, codes);
    const uint32_t n = std::min(8 - skip, count);
    for (uint32_t k = 0; k < n; ++k) {
      out[k] = codes[skip + k];
    }
    out += n;
    count -= n;
    mx = (mx + n) & 255;
  }
}

// The object line of screen line y; false when no object is selected.
bool render_objects(const kestrin_ppu_snapshot &s, uint32_t y, uint8_t lcdc, ObjectPixel *line) {
  const uint32_t height = lcdc & kestrin_lcdc_tall ? 16 : 8;
  // Colour 0 marks a column as free in the test below, so the whole line must be cleared first.
  std::memset(line, 0, sizeof(ObjectPixel) * kestrin_ppu_width);
  uint32_t selected = 0;
  for (uint32_t i = 0; i < oam_entries && selected < objects_per_line; ++i) {
    const uint8_t *entry = s.oam + 4 * i;
    const int32_t top = entry[0] - 16;
    const int32_t row0 = static_cast<int32_t>(y) - top;
    if (row0 < 0 || row0 >= static_cast<int32_t>(height)) {
      continue;
    }
    // Counted before the columns are looked at: an object wholly off the left or right edge still
    // uses up one of the line's ten places.
    ++selected;
    const uint8_t attributes = entry[3];
    // The flip runs over the full height, so in a 16-line object row 0 becomes row 15 and the two
    // tiles also change places.
    const auto row = static_cast<uint32_t>(attributes & 0x40 ? static_cast<int32_t>(height) - 1 - row0 : row0);
    // Tall objects ignore bit 0 of the tile number; rows 8 to 15 then run on into the odd tile, 16
    // bytes further. Object tiles count from the start of the bank whatever LCDC bit 4 says.
    const uint32_t tile = height == 16 ? entry[2] & 0xFEu : entry[2];
    const uint8_t *bytes = s.vram + (attributes & 0x08 ? bank_size : 0) + tile * 16 + row * 2;
    for (uint32_t k = 0; k < 8; ++k) {
      const int32_t column = entry[1] - 8 + static_cast<int32_t>(k);
      // A column that already has a colour is kept, so among overlapping objects the earlier OAM
      // entry wins, whatever its X. Transparent pixels leave the column open to later entries.
      if (column < 0 || column >= kestrin_ppu_width || line[column].colour) {
        continue;
      }
      const uint32_t bit = attributes & 0x20 ? k : 7 - k;
      const auto colour = static_cast<uint8_t>((bytes[0] >> bit & 1) | (bytes[1] >> bit & 1) << 1);
      if (colour) {
        line[column] = {colour, static_cast<uint8_t>(attributes & 7), static_cast<uint8_t>(attributes >> 7)};
      }
    }
  }
  return selected > 0;
}

// The window latch and line counter of one call.
struct WindowState {
  bool latched = false;
  // Starts at -1 because step raises it before the line is drawn: the first window line is row 0.
  int32_t counter = -1;

  // Steps the state over line y; true when the window is drawn on it.
  bool step(const kestrin_ppu_line &line, uint32_t y) {
    if (!(line.lcdc & kestrin_lcdc_display) || !(line.lcdc & kestrin_lcdc_window)) {
      return false;
    }
    if (y != line.wy && !latched) {
      return false;
    }
    // Once latched, later changes of WY have no effect for the rest of the call. The latch comes
    // before the WX test, so a line with WX above 166 can still latch, though its counter stands
    // still.
    latched = true;
    if (line.wx > 166) {
      return false;
    }
    ++counter;
    return true;
  }
};

// Fills codes for the whole width first, then turns them into colours. counter is used just when
// window is true, and is then at least 0.
void render_line(const kestrin_ppu_snapshot &s, const Colours &colours, uint32_t y, bool window, int32_t counter,
                 uint32_t *row, uint32_t width) {
  const kestrin_ppu_line &line = s.lines[y];
  std::array<uint8_t, kestrin_ppu_max_width> codes;
  // b is the column where the window takes over from the background; equal to width it means no
  // window on this line.
  uint32_t b = width;
  if (window) {
    b = static_cast<uint32_t>(std::clamp<int32_t>(line.wx - 7, 0, static_cast<int32_t>(width)));
  }
  const uint32_t bg_map = line.lcdc & kestrin_lcdc_bg_map ? map_high : map_low;
  map_span(s.vram, bg_map, line.lcdc, line.scx, (y + line.scy) & 255, b, codes.data());
  if (b < width) {
    const uint32_t window_map = line.lcdc & kestrin_lcdc_window_map ? map_high : map_low;
    // With WX below 7 the window begins left of the screen: WX 3 starts drawing at window column
    // 4.
    const uint32_t first_x = line.wx < 7 ? 7u - line.wx : 0u;
    map_span(s.vram, window_map, line.lcdc, first_x, static_cast<uint32_t>(counter) & 255, width - b, codes.data() + b);
  }
  // Both loops share x: the first covers the columns objects can reach, the second whatever is
  // left, or the whole line when there are no objects.
  uint32_t x = 0;
  std::array<ObjectPixel, kestrin_ppu_width> objects;
  if ((line.lcdc & kestrin_lcdc_objects) && render_objects(s, y, line.lcdc, objects.data())) {
    const uint32_t end = std::min<uint32_t>(width, kestrin_ppu_width);
    const bool priority = line.lcdc & kestrin_lcdc_priority;
    for (; x < end; ++x) {
      const ObjectPixel &o = objects[x];
      const uint8_t code = codes[x];
      // The object loses only when LCDC bit 0 is set, the background colour number is not 0 and
      // either side asks for priority. Keep this in step with kestrin_ppu_hides_object.
      if (o.colour && !(priority && (code & 3) && ((code & 0x80) || o.priority))) {
        row[x] = colours.obj[o.palette * 4u + o.colour];
      } else {
        row[x] = colours.bg[code & 0x1F];
      }
    }
  }
  for (; x < width; ++x) {
    row[x] = colours.bg[codes[x] & 0x1F];
  }
}

void render_lines(const kestrin_ppu_snapshot &s, uint32_t *out, uint32_t width, uint32_t first, uint32_t end) {
  // Clamped before it serves as the stride, so a caller asking for 300 gets rows 256 pixels apart.
  // The codes array in render_line relies on this limit.
  width = std::min<uint32_t>(width, kestrin_ppu_max_width);
  end = std::min<uint32_t>(end, kestrin_ppu_height);
  if (first >= end) {
    return;
  }
  Colours colours;
  prepare_colours(s, colours);
  WindowState window;
  // Replays the window state over the skipped lines; without it the latch and row counter would be
  // wrong at first.
  for (uint32_t y = 0; y < first; ++y) {
    window.step(s.lines[y], y);
  }
  for (uint32_t y = first; y < end; ++y) {
    uint32_t *row = out + static_cast<size_t>(y) * width;
    // Skipping step here is harmless, since it leaves the state alone when the display bit is
    // clear.
    if (!(s.lines[y].lcdc & kestrin_lcdc_display)) {
      std::fill(row, row + width, white);
      continue;
    }
    const bool drawn = window.step(s.lines[y], y);
    render_line(s, colours, y, drawn, window.counter, row, width);
  }
}

// v mod 256 taken towards minus infinity (the maps repeat in both directions).
uint32_t euclid_256(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) & 255u); }

}  // namespace

void kestrin_ppu_render(const kestrin_ppu_snapshot *snapshot, uint32_t *out) {
  render_lines(*snapshot, out, kestrin_ppu_width, 0, kestrin_ppu_height);
}

void kestrin_ppu_render_wide(const kestrin_ppu_snapshot *snapshot, uint32_t *out, uint32_t width) {
  render_lines(*snapshot, out, width, 0, kestrin_ppu_height);
}

void kestrin_ppu_render_wide_lines(const kestrin_ppu_snapshot *snapshot, uint32_t *out, uint32_t width, uint32_t first,
                                   uint32_t end) {
  render_lines(*snapshot, out, width, first, end);
}

// Repeating the top three bits at the bottom makes 31 become 255 instead of 248, while 0 stays 0;
// 16 becomes 132.
uint32_t kestrin_ppu_rgb555(uint16_t colour) {
  const uint32_t r = colour & 31u;
  const uint32_t g = colour >> 5 & 31u;
  const uint32_t b = colour >> 10 & 31u;
  return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

namespace {

// The map cell under screen pixel (x, y) as kestrin_ppu_background_at finds it: its offset within the two maps
// (0..2047) and the pixel's place in the 256x256 map (*mx, *my).
uint32_t background_cell(kestrin_ppu_line line, int32_t x, int32_t y, uint32_t *mx, uint32_t *my) {
  uint32_t map;
  // Widened so that adding a scroll value to an x or y near the int32_t limits cannot overflow.
  const int64_t x64 = x;
  const int64_t y64 = y;
  // Decided from this line's registers alone, without WindowState's latch or counter, so the
  // window row is simply y - WY.
  if ((line.lcdc & kestrin_lcdc_window) && line.wx <= 166 && y >= line.wy && x >= line.wx - 7) {
    map = line.lcdc & kestrin_lcdc_window_map ? 0x400 : 0;
    *mx = euclid_256(x64 - (line.wx - 7));
    *my = euclid_256(y64 - line.wy);
  } else {
    map = line.lcdc & kestrin_lcdc_bg_map ? 0x400 : 0;
    *mx = euclid_256(x64 + line.scx);
    *my = euclid_256(y64 + line.scy);
  }
  // For x -1 and y 10 with no scroll and the first map, mx is 255 and my is 10, giving 32 + 31 =
  // 63.
  return map + (*my / 8) * 32 + *mx / 8;
}

}  // namespace

uint8_t kestrin_ppu_background_at(const kestrin_ppu_vram_parts *parts, kestrin_ppu_line line, int32_t x, int32_t y) {
  if (!(line.lcdc & kestrin_lcdc_display)) {
    return 0;
  }
  uint32_t mx;
  uint32_t my;
  const uint32_t offset = background_cell(line, x, y, &mx, &my);
  const uint8_t attributes = parts->attributes[offset];
  const uint8_t *tiles = attributes & 0x08 ? parts->tiles1 : parts->tiles0;
  const uint8_t *tile = tiles + kestrin_ppu_tile_offset(parts->maps[offset], line.lcdc);
  const uint8_t colour = kestrin_ppu_tile_colour(tile, attributes, mx & 7, my & 7);
  return static_cast<uint8_t>((attributes & 0x80) | (attributes & 7) << 2 | colour);
}

int32_t kestrin_ppu_background_tile_at(const kestrin_ppu_vram_parts *parts, kestrin_ppu_line line, int32_t x,
                                       int32_t y) {
  if (!(line.lcdc & kestrin_lcdc_display)) return -1;
  uint32_t mx;
  uint32_t my;
  const uint32_t offset = background_cell(line, x, y, &mx, &my);
  const uint32_t bank = parts->attributes[offset] & 0x08 ? kestrin_ppu_bank_tiles : 0;
  // Signed tile number 0x80 gives 256 - 128 = 128, or 512 in bank 1. Results stay below 768.
  return static_cast<int32_t>(bank + kestrin_ppu_tile_offset(parts->maps[offset], line.lcdc) / 16);
}

// Does not look at the object's own colour: the caller must already have ruled out transparent
// object pixels.
int kestrin_ppu_hides_object(uint8_t lcdc, uint8_t code, uint8_t attributes) {
  return (lcdc & kestrin_lcdc_priority) && (code & 3) && ((code & 0x80) || (attributes & 0x80)) ? 1 : 0;
}
