/*
 * Composes one output picture from the 160 x 144 core picture and a list of world areas. Mode 1
 * centres the core picture in a plain frame; otherwise the bar rows are laid out first and the
 * world band below them is built row by row. In each shown row the areas are drawn from last to
 * first, the core's room goes over them, and what is still uncovered is darkened and counted.
 * Ragged edges are prepared once a frame, before the rows, and soften veiled areas where they meet
 * clearer ground. The far-view helpers at the end only choose sizes and word the choice.
 */
#include "view/compositor.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t core_width = 160;
constexpr uint32_t core_height = 144;
constexpr uint32_t room_width = 160;
constexpr uint32_t room_height = 128;
constexpr uint32_t black = 0xFF000000;
constexpr uint32_t edged_areas = 64;     // only the first 64 areas of the list get ragged edges
// An area takes 2 x (width + height) bytes, so a 160 x 128 room uses 576 and 40 such rooms fill
// the store.
constexpr size_t profile_bytes = 23040;  // depth profiles of one frame
// A profile is at most 5 deep and the light ends 6 pixels past it, so the last lit row is 5 + 5 =
// 10, counted from 0.
constexpr int32_t edge_band = 11;        // rows and columns of an area's border that its edges reach
// Twice the edge band: a smaller area would have rows that belong to its upper and lower bands at
// once.
constexpr int32_t min_edged_size = 22;

// ---- Colours.

uint32_t widen(uint32_t c) { return c * 255 / 31; }

uint32_t convert(const uint32_t *table, uint32_t colour) {
  // Drops bit 15, so the index stays within a table of 32768 colours.
  colour &= 0x7FFF;
  if (table) {
    return table[colour];
  }
  // The lowest five bits are red and land in bits 16 to 23: 0x001F becomes 0xFFFF0000.
  return black | widen(colour & 31) << 16 | widen(colour >> 5 & 31) << 8 | widen(colour >> 10 & 31);
}

// A fade outside 0..31 is clamped, so a negative one gives the table's entry 0, or black without a
// table.
uint32_t fade_grey(const uint32_t *table, int32_t fade) {
  const auto g = static_cast<uint32_t>(std::clamp(fade, 0, 31));
  return convert(table, g | g << 5 | g << 10);
}

// Without a fade the dark is plain black and does not pass through the colour table; with one it
// is the faded grey, which does.
uint32_t dark_colour(const kestrin_enhanced_composition &c) {
  return c.fade == 0 ? black : fade_grey(c.colour_table, c.fade);
}

uint32_t side_colour(const kestrin_enhanced_composition &c) {
  return c.fade == 0 ? c.border : fade_grey(c.colour_table, c.fade);
}

// The pixel towards the dark colour d by v/256; the alpha is the pixel's.
uint32_t veil_blend(uint32_t p, uint32_t d, uint32_t v) {
  // Red and blue are blended in one word. The weights add up to 256, so each product sum is at
  // most 255 x 256 and cannot carry into the next channel. This holds only for v up to 256; above
  // that 256 - v wraps.
  const uint32_t rb = ((d & 0xFF00FF) * v + (p & 0xFF00FF) * (256 - v)) >> 8 & 0xFF00FF;
  const uint32_t g = ((d & 0xFF00) * v + (p & 0xFF00) * (256 - v)) >> 8 & 0xFF00;
  return (p & 0xFF000000) | rb | g;
}

// Division in C++ rounds towards zero, so a negative inexact quotient is lowered by one: -1 / 6
// gives 0, corrected to -1. The divisor must be positive.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// ---- The edge wave.

uint32_t wave_hash(uint32_t x) {
  // The arithmetic wraps modulo 2^32 by design. The same input gives the same value, 0..65535, so
  // the wave stays still from frame to frame.
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x >> 16;
}

// 4096 x (3t^2 - 2t^3) at t = r / 6.
constexpr std::array<uint32_t, 6> edge_smooth{0, 303, 1062, 2048, 3034, 3793};

// ---- Areas.

uint32_t area_width(const kestrin_enhanced_area &a) { return a.width ? a.width : room_width; }
// A height of 0 stands for a room's 128 rows, as a width of 0 does for its 160 columns; use these
// helpers rather than the raw fields.
uint32_t area_height(const kestrin_enhanced_area &a) { return a.height ? a.height : room_height; }
// An area without pixels can still take part when its veil is full, since it is then drawn as
// plain dark. Any other area that takes part has pixels, which the drawing code relies on.
bool takes_part(const kestrin_enhanced_area &a) { return a.pixels || a.veil > 255; }
// Capped at 256 so that 256 - v in the blend cannot wrap.
uint32_t veil_of(const kestrin_enhanced_area &a) { return std::min<uint32_t>(a.veil, 256); }

// The right and lower bounds are exclusive, so a point on the line between two adjoining areas
// belongs to one of them. The sums are 64-bit to keep areas near the coordinate limits from
// overflowing.
bool contains(const kestrin_enhanced_area &a, int64_t x, int64_t y) {
  return x >= a.x && x < int64_t{a.x} + area_width(a) && y >= a.y && y < int64_t{a.y} + area_height(a);
}

// ---- Ragged edges.

enum Side { upper, right, lower, left };
enum Corner { upper_left, upper_right, lower_right, lower_left };

struct EdgeRecord {
  std::array<uint32_t, 4> side;    // clearness 0..256 of each side, by Side
  std::array<uint32_t, 4> corner;  // by Corner
  // These point into the store of the Edges that holds the record, so a copied Edges would still
  // refer to the first one's bytes.
  const uint8_t *profile[4];       // depth per pixel along each side: upper/lower width bytes, left/right height
};

// Its arrays start out undefined; build_edges must run before a row is drawn with it.
struct Edges {
  std::array<EdgeRecord, edged_areas> records;
  std::array<int8_t, edged_areas> of_area;  // record index of area i, -1 for none
  std::array<uint8_t, profile_bytes> profiles;
  size_t used = 0;
};

using Band = kestrin_enhanced_band;

// Clearness at a world point: 256 inside the core's room, otherwise 256 less the veil of the first
// area in the list that holds the point, and 0 outside them all. This is the same precedence as
// the drawing, where the room lies on top and lower indices cover higher ones.
uint32_t clear_at(const kestrin_enhanced_composition &c, int64_t x, int64_t y) {
  if (x >= c.screen_x && x < int64_t{c.screen_x} + room_width && y >= c.screen_y &&
      y < int64_t{c.screen_y} + room_height) {
    return 256;
  }
  for (uint32_t i = 0; i < c.area_count; ++i) {
    const kestrin_enhanced_area &a = c.areas[i];
    if (takes_part(a) && contains(a, x, y)) {
      return a.veil > 255 ? 0 : 256 - a.veil;
    }
  }
  return 0;
}

// The least clearness of three points one pixel outside a side, at 11, half and length - 12 along it.
uint32_t side_clearness(const kestrin_enhanced_composition &c, int64_t x, int64_t y, bool vertical, int64_t length) {
  uint32_t least = 256;
  // For a side of 160 the points are 11, 80 and 148, the outer two equally far from their ends.
  // Taking the least means that one dark neighbour along the side leaves the whole side unlit.
  for (int64_t along : {int64_t{11}, length / 2, length - 12}) {
    least = std::min(least, vertical ? clear_at(c, x, y + along) : clear_at(c, x + along, y));
    if (least == 0) {
      break;
    }
  }
  return least;
}

// The farthest that a line table moves a row or column, 0 without tables. build_edges widens its
// view by this much, so an area that is moved into sight still gets its edges.
int32_t max_line_offset(const kestrin_enhanced_composition &c) {
  int32_t m = 0;
  for (uint32_t i = 0; i < kestrin_enhanced_band_lines; ++i) {
    if (c.line_dx) {
      m = std::max(m, std::abs(c.line_dx[i] - c.line_dx_base));
    }
    if (c.line_dy) {
      m = std::max(m, std::abs(int32_t{c.line_dy[i]}));
    }
  }
  return m;
}

// Fills the record from what lies just outside the area and appends four profiles to the store.
// False means that no side or corner receives light; the area is then drawn without an edge and no
// profile bytes are taken.
bool make_record(const kestrin_enhanced_composition &c, const kestrin_enhanced_area &a, Edges &edges, EdgeRecord &r) {
  const int64_t x = a.x, y = a.y, w = area_width(a), h = area_height(a);
  r.side[upper] = side_clearness(c, x, y - 1, false, w);
  r.side[lower] = side_clearness(c, x, y + h, false, w);
  r.side[left] = side_clearness(c, x - 1, y, true, h);
  r.side[right] = side_clearness(c, x + w, y, true, h);
  r.corner[upper_left] = clear_at(c, x - 1, y - 1);
  r.corner[upper_right] = clear_at(c, x + w, y - 1);
  r.corner[lower_right] = clear_at(c, x + w, y + h);
  r.corner[lower_left] = clear_at(c, x - 1, y + h);
  bool any = false;
  for (uint32_t &v : r.side) {
    // The caller has already left out an edge_veil above 255, so the factor is 1..256: clearness
    // 256 with an edge_veil of 128 gives 128.
    v = v * (256 - a.edge_veil) >> 8;
    any = any || v;
  }
  for (uint32_t &v : r.corner) {
    v = v * (256 - a.edge_veil) >> 8;
    any = any || v;
  }
  if (!any) {
    return false;
  }
  // Each side lies on a world line; two rooms meeting along it get the same profile.
  struct SideLine {
    Side side;
    Corner a, b;
    int64_t line, start, length;
    uint32_t vertical;
  };
  const SideLine lines[] = {{upper, upper_left, upper_right, y, x, w, 0},
                            {right, upper_right, lower_right, x + w, y, h, 1},
                            {lower, lower_right, lower_left, y + h, x, w, 0},
                            {left, upper_left, lower_left, x, y, h, 1}};
  for (const SideLine &s : lines) {
    uint8_t *profile = edges.profiles.data() + edges.used;
    edges.used += static_cast<size_t>(s.length);
    r.profile[s.side] = profile;
    // A side with no light of its own still needs its profile when a corner at either end is lit.
    // Other sides get zeros rather than no profile, because edge_span reads the left and right
    // depths without asking whether those sides are lit.
    const bool wanted = r.side[s.side] || r.corner[s.a] || r.corner[s.b];
    for (int64_t i = 0; i < s.length; ++i) {
      profile[i] = wanted ? static_cast<uint8_t>(kestrin_enhanced_edge_wave(
                                c.group, static_cast<int32_t>(s.line), s.vertical, static_cast<int32_t>(s.start + i)))
                          : 0;
    }
  }
  return true;
}

void build_edges(const kestrin_enhanced_composition &c, const Band &b, Edges &edges) {
  edges.of_area.fill(-1);
  edges.used = 0;
  const int32_t m = max_line_offset(c);
  // The shown part of the band in world coordinates, widened by the largest line offset; the upper
  // bounds are exclusive.
  const int64_t wx0 = int64_t{c.camera_x} + b.x0 - m, wx1 = int64_t{c.camera_x} + b.x0 + b.shown_w + m;
  const int64_t wy0 = int64_t{c.camera_y} + b.y0 - m, wy1 = int64_t{c.camera_y} + b.y0 + b.shown_h + m;
  uint32_t count = 0;
  for (uint32_t i = 0; i < std::min(c.area_count, edged_areas); ++i) {
    const kestrin_enhanced_area &a = c.areas[i];
    const int64_t w = area_width(a), h = area_height(a);
    const bool overlaps = a.x < wx1 && a.x + w > wx0 && a.y < wy1 && a.y + h > wy0;
    // An area that fails a test keeps index -1 and is drawn plainly: without a veil there is
    // nothing to lessen, and without pixels nothing to reveal. Running out of profile space does
    // not end the loop, so a smaller area later on may still fit.
    if (a.veil == 0 || !a.pixels || a.edge_veil > 255 || w < min_edged_size || h < min_edged_size || !overlaps ||
        edges.used + static_cast<size_t>(2 * (w + h)) > profile_bytes) {
      continue;
    }
    const size_t before = edges.used;
    // The count grows only on success, so the next area reuses the record slot of one that got no
    // light.
    if (make_record(c, a, edges, edges.records[count])) {
      edges.of_area[i] = static_cast<int8_t>(count++);
    } else {
      edges.used = before;
    }
  }
}

// The light of a side with clearness q at distance d past its ragged line.
uint32_t ramp(uint32_t q, int32_t d) {
  if (d < 0) {
    return q;
  }
  // With q = 256 the light is 256 before the line, 169 at distances 0 to 2, 102 at 3 to 5 and 0
  // from 6 on.
  if (d <= 2) {
    return q * 169 / 256;
  }
  return d <= 5 ? q * 102 >> 8 : 0;
}

// Here ds and dl are the distances past the ragged lines of the two sides that meet. Before both
// lines the corner gives its full light; before just one, the other distance decides.
uint32_t corner_term(uint32_t k, int32_t ds, int32_t dl) {
  if (ds < 0 && dl < 0) {
    return k;
  }
  if (ds < 0) {
    return ramp(k, dl);
  }
  if (dl < 0) {
    return ramp(k, ds);
  }
  // Past both lines the same steps follow the squared distance, which rounds the corner: (2, 2)
  // gives 8 and the brighter step, (3, 3) gives 18 and the dimmer one, (5, 5) gives 50 and no
  // light.
  const int32_t s = ds * ds + dl * dl;
  return s <= 8 ? k * 169 >> 8 : s < 36 ? k * 102 >> 8 : 0;
}

// The light at column i of row a (area coordinates) of an edged area; -1 when the pixel takes the area's own veil.
int32_t edge_span(const EdgeRecord &r, int32_t a, int32_t i, int32_t wd, int32_t ht) {
  // The bands are rows 0 to 10 and the last 11. An edged area has at least 22 rows, so a row is
  // never in both.
  const bool top = a <= edge_band - 1;
  const bool bottom = ht - 1 - a <= edge_band - 1;
  const Side side = top ? upper : lower;
  const Corner near_left = top ? upper_left : lower_left;
  const Corner near_right = top ? upper_right : lower_right;
  if ((top || bottom) && (r.side[side] || r.corner[near_left] || r.corner[near_right])) {
    const int32_t f = top ? a : ht - 1 - a;
    // Negative while the pixel is still outside the ragged line: with depth 3, row 1 gives -2 and
    // full light, row 3 gives 0 and the first step down.
    const int32_t ds = f - r.profile[side][i];
    uint32_t light = ramp(r.side[side], ds);
    if (i < edge_band) {
      const int32_t dl = i - r.profile[left][a];
      // The strongest of the three lights counts, not their sum, so the result stays within 0..256
      // where sides and corner overlap.
      light = std::max({light, ramp(r.side[left], dl), corner_term(r.corner[near_left], ds, dl)});
    } else if (i >= wd - edge_band) {
      const int32_t dl = (wd - 1 - i) - r.profile[right][a];
      light = std::max({light, ramp(r.side[right], dl), corner_term(r.corner[near_right], ds, dl)});
    }
    return static_cast<int32_t>(light);
  }
  int32_t light = -1;
  // The strip ends 6 pixels past the profile, where the ramp reaches 0. Columns farther in keep
  // -1, which tells the caller to use the area's own veil.
  if (r.side[left] && i < r.profile[left][a] + 6) {
    light = static_cast<int32_t>(ramp(r.side[left], i - r.profile[left][a]));
  }
  if (r.side[right] && i >= wd - r.profile[right][a] - 6) {
    light = std::max(light, static_cast<int32_t>(ramp(r.side[right], (wd - 1 - i) - r.profile[right][a])));
  }
  return light;
}

// ---- Rows.

void fill(uint32_t *p, int32_t n, uint32_t colour) { std::fill(p, p + std::max(n, 0), colour); }

// Copies n core pixels to out at destination x of a row of `width`, keeping inside the row.
void copy_part(uint32_t *row, int32_t width, int64_t x, const uint32_t *from, int64_t n) {
  // Clipping on the left also skips source pixels: x = -5 begins with from[5] at column 0.
  const int64_t start = std::max<int64_t>(x, 0);
  const int64_t end = std::min<int64_t>(x + n, width);
  for (int64_t d = start; d < end; ++d) {
    row[d] = from[d - x];
  }
}

void compose_hud(const uint32_t *core, const kestrin_enhanced_composition &c, int32_t width, uint32_t *out) {
  const uint32_t side = side_colour(c);
  const kestrin_enhanced_bar_placement *p = c.bar_placement;
  for (uint32_t k = 0; k < kestrin_enhanced_bar_rows; ++k) {
    uint32_t *row = out + size_t{k} * static_cast<uint32_t>(width);
    const uint32_t *bar = core + size_t{k} * core_width;
    // A fill of 0 means none is given and the side colour is used. Left fills start at index 0,
    // right ones at 16.
    const uint32_t lf = c.bar_fills && c.bar_fills[k] ? c.bar_fills[k] : side;
    const uint32_t rf = c.bar_fills && c.bar_fills[16 + k] ? c.bar_fills[16 + k] : side;
    if (!p) {
      // Without a placement the bar is centred: a width of 256 leaves 48 columns on either side.
      const int32_t l = (width - static_cast<int32_t>(core_width)) / 2;
      fill(row, l, lf);
      copy_part(row, width, l, bar, core_width);
      fill(row + l + core_width, width - l - static_cast<int32_t>(core_width), rf);
      continue;
    }
    // The whole row is filled before the parts are copied, so gaps between them show the fills;
    // where parts overlap, the later one wins.
    fill(row, width / 2, lf);
    fill(row + width / 2, width - width / 2, rf);
    const int64_t t = std::min<uint32_t>(p->left_width, core_width);
    const int64_t h = std::min<uint32_t>(p->right_width, core_width);
    copy_part(row, width, p->left_x, bar, t);
    // The middle part is the 24 core columns that follow the left part, cut at the core's edge: a
    // left width of 150 leaves 10.
    copy_part(row, width, p->middle_x, bar + t, std::min<int64_t>(24, core_width - t));
    if (!p->fold) {
      copy_part(row, width, p->right_x, bar + core_width - h, h);
    } else if (k >= 4 && k <= 11) {
      // Folded, the right part's rows 0 to 7 and 8 to 15 stand side by side in output rows 4 to
      // 11: row 4 shows core rows 0 and 8, row 11 shows 7 and 15. The other rows keep only the
      // fill.
      copy_part(row, width, p->right_x, core + (k - 4) * core_width + core_width - h, h);
      copy_part(row, width, int64_t{p->right_x} + h, core + (k + 4) * core_width + core_width - h, h);
    }
  }
}

void compose_framed(const uint32_t *core, const kestrin_enhanced_composition &c, int32_t width, int32_t height,
                    uint32_t *out) {
  const uint32_t frame = side_colour(c);
  const int32_t l = (width - static_cast<int32_t>(core_width)) / 2;
  // Negative when the output is lower than the core picture, which then loses rows at top and
  // bottom: a height of 100 gives -22, so output row 0 shows core row 22.
  const int32_t t = (height - static_cast<int32_t>(core_height)) / 2;
  for (int32_t y = 0; y < height; ++y) {
    uint32_t *row = out + static_cast<size_t>(y) * static_cast<size_t>(width);
    fill(row, width, frame);
    if (y >= t && y < t + static_cast<int32_t>(core_height)) {
      copy_part(row, width, l, core + static_cast<size_t>(y - t) * core_width, core_width);
    }
  }
}

// The row's place in the world and, for the areas, the same row after its line offsets. The core's
// room uses world_y and no shift, so the line tables do not move it.
struct RowState {
  int64_t world_y;
  int64_t area_y;
  int32_t shift;
};

// The area's own pixel (faded when it is RGB555), veiled by v (0..256).
uint32_t own_pixel(const kestrin_enhanced_composition &c, const kestrin_enhanced_area &a, const uint32_t *row,
                   uint32_t column, uint32_t dark, uint32_t v) {
  // Pixels of a ready area are final colours that neither fade nor colour table touches; the
  // others hold RGB555 in their low 15 bits.
  const uint32_t p =
      a.ready ? row[column]
              : kestrin_enhanced_faded_pixel(c.colour_table, static_cast<uint16_t>(row[column] & 0x7FFF), c.fade);
  return v ? veil_blend(p, dark, v) : p;
}

// One pixel of a veiled area drawn through its edge: the light (0..256, or -1 for none) lessens the veil.
uint32_t edge_blend(const kestrin_enhanced_composition &c, const kestrin_enhanced_area &a, const uint32_t *pixels,
                    uint32_t dark, int32_t light, uint32_t column, uint32_t v) {
  if (light < 0) {
    return v > 255 ? dark : own_pixel(c, a, pixels, column, dark, v);
  }
  // Light takes away its share of the veil: light 169 on a full veil of 256 leaves 87, and light
  // 256 leaves none.
  return own_pixel(c, a, pixels, column, dark, (256 - static_cast<uint32_t>(light)) * v >> 8);
}

// Columns [first, end) of a band row from an area without a ragged edge; area x = origin + column.
void draw_plain(const kestrin_enhanced_composition &c, const kestrin_enhanced_area &a, const uint32_t *pixels,
                int64_t origin, int64_t first, int64_t end, uint32_t dark, uint32_t *out) {
  // The full veil must be tested first, because only then may the pixel pointer be null.
  const uint32_t v = veil_of(a);
  if (v > 255) {
    std::fill(out + first, out + end, dark);
  } else if (a.ready && v == 0) {
    std::copy(pixels + origin + first, pixels + origin + end, out + first);
  } else {
    for (int64_t col = first; col < end; ++col) {
      out[col] = own_pixel(c, a, pixels, static_cast<uint32_t>(origin + col), dark, v);
    }
  }
}

// The same through the area's ragged edge: rows near a lit side or corner are lit pixel by pixel, other rows
// only in the strips along their lit left and right sides.
void draw_edged(const kestrin_enhanced_composition &c, const kestrin_enhanced_area &a, const EdgeRecord &r,
                uint32_t area_row, const uint32_t *pixels, int64_t origin, int64_t first, int64_t end, uint32_t dark,
                uint32_t *out) {
  const auto wd = static_cast<int32_t>(area_width(a)), ht = static_cast<int32_t>(area_height(a));
  const auto ar = static_cast<int32_t>(area_row);
  const uint32_t v = veil_of(a);
  const bool top = ar <= edge_band - 1;
  const bool bottom = ht - 1 - ar <= edge_band - 1;
  const bool lit_band = (top && (r.side[upper] || r.corner[upper_left] || r.corner[upper_right])) ||
                        (bottom && (r.side[lower] || r.corner[lower_left] || r.corner[lower_right]));
  // Both strip limits are output columns, hence the subtraction of origin. An unlit side gets an
  // empty strip.
  int64_t strip_left = r.side[left] ? int64_t{r.profile[left][ar]} + 6 - origin : first;
  int64_t strip_right = r.side[right] ? int64_t{wd} - r.profile[right][ar] - 6 - origin : end;
  if (lit_band) {
    // In a lit band the first loop takes the whole row, leaving nothing for the plain middle or
    // the right strip.
    strip_left = end;
    strip_right = end;
  }
  // The right limit is clamped against the left one already clamped, so the three parts cover
  // first to end with no gap or overlap, even when the view cuts through a strip.
  strip_left = std::clamp(strip_left, first, end);
  strip_right = std::clamp(strip_right, strip_left, end);
  for (int64_t col = first; col < strip_left; ++col) {
    const auto ax = static_cast<int32_t>(origin + col);
    out[col] = edge_blend(c, a, pixels, dark, edge_span(r, ar, ax, wd, ht), static_cast<uint32_t>(ax), v);
  }
  draw_plain(c, a, pixels, origin, strip_left, strip_right, dark, out);
  for (int64_t col = strip_right; col < end; ++col) {
    const auto ax = static_cast<int32_t>(origin + col);
    out[col] = edge_blend(c, a, pixels, dark, edge_span(r, ar, ax, wd, ht), static_cast<uint32_t>(ax), v);
  }
}

// Draws one area over the shown columns of a band row.
void draw_area(const kestrin_enhanced_composition &c, const Band &b, const Edges *edges, uint32_t index,
               const RowState &s, uint32_t dark, uint32_t *row, uint8_t *covered) {
  const kestrin_enhanced_area &a = c.areas[index];
  const int64_t w = area_width(a), h = area_height(a);
  if (!takes_part(a) || s.area_y < a.y || s.area_y >= a.y + h) {
    return;
  }
  // Column col shows area x = origin + col.
  const int64_t origin = int64_t{c.camera_x} + s.shift - a.x;
  // With the camera at 100 and an area at 160, origin is -60, so a 160-wide area spans columns 60
  // to 219 before the shown window cuts it.
  const int64_t first = std::max<int64_t>(b.x0, -origin);
  const int64_t end = std::min<int64_t>(int64_t{b.x0} + b.shown_w, w - origin);
  if (first >= end) {
    return;
  }
  const auto area_row = static_cast<uint32_t>(s.area_y - a.y);
  const uint32_t *pixels = a.pixels ? a.pixels + size_t{area_row} * static_cast<size_t>(w) : nullptr;
  // The index is checked against 64 first, since of_area has no entry for later areas.
  const int8_t record = edges && index < edged_areas ? edges->of_area[index] : -1;
  if (record >= 0) {
    draw_edged(c, a, edges->records[static_cast<size_t>(record)], area_row, pixels, origin, first, end, dark, row);
  } else {
    draw_plain(c, a, pixels, origin, first, end, dark, row);
  }
  // A fully veiled area marks its columns too, so its darkness does not count as uncovered.
  std::memset(covered + first, 1, static_cast<size_t>(end - first));
}

// Darkens the uncovered runs of a shown band row's columns. Answers how many of them count (all in a counted row,
// else none; with a large room only those whose world x lies in its rectangle) and adds the sides they touch.
uint32_t fill_uncovered(const kestrin_enhanced_composition &c, const Band &b, int32_t r, const RowState &s,
                        bool row_counted, const uint8_t *covered, uint32_t dark, uint32_t *row, uint32_t &sides) {
  const int32_t end = b.x0 + b.shown_w;
  int64_t counted_from = b.x0, counted_to = end;
  if (c.large_w != 0) {
    const int64_t column_x = int64_t{c.camera_x} + s.shift;  // world x of column 0
    // The large room's rectangle limits the count, not the filling: with large_x 0 and column 0 at
    // world x -20, columns 0 to 19 are darkened but not counted.
    counted_from = std::max<int64_t>(counted_from, int64_t{c.large_x} - column_x);
    counted_to = std::min<int64_t>(counted_to, int64_t{c.large_x} + c.large_w - column_x);
  }
  // The side bits are 1 left, 2 right, 4 top and 8 bottom of the shown window.
  const uint32_t row_sides = (r == b.y0 ? 4u : 0u) | (r == b.y0 + b.shown_h - 1 ? 8u : 0u);
  uint32_t count = 0;
  for (int32_t col = b.x0; col < end;) {
    if (covered[col]) {
      ++col;
      continue;
    }
    int32_t stop = col + 1;
    while (stop < end && !covered[stop]) ++stop;
    std::fill(row + col, row + stop, dark);
    const int64_t first = std::max<int64_t>(col, counted_from), last = std::min<int64_t>(stop, counted_to);
    if (row_counted && first < last) {
      count += static_cast<uint32_t>(last - first);
      // Left and right are judged on the run after it is cut to the counted range, so darkness
      // outside the large room reports no side.
      sides |= (first == b.x0 ? 1u : 0u) | (last == end ? 2u : 0u) | row_sides;
    }
    col = stop;
  }
  return count;
}

uint32_t compose_world(const uint32_t *core, const kestrin_enhanced_composition &c, const Band &b, uint32_t *out) {
  const uint32_t dark = dark_colour(c);
  bool veiled = false;
  // One veil above 0 is enough to need the edges; otherwise the search for neighbours and the
  // profiles are skipped.
  for (uint32_t i = 0; i < c.area_count && !veiled; ++i) {
    veiled = c.areas[i].veil > 0;
  }
  Edges edges;
  const bool edged = c.edge && veiled;
  if (edged) {
    build_edges(c, b, edges);
  }
  std::array<uint8_t, kestrin_enhanced_max_width> covered;
  uint32_t count = 0;
  uint32_t sides = 0;
  const bool large = c.large_w != 0;
  for (int32_t r = 0; r < b.band; ++r) {
    uint32_t *row =
        out + static_cast<size_t>(kestrin_enhanced_bar_rows + static_cast<uint32_t>(r)) * static_cast<size_t>(b.width);
    // Rows outside the shown window are plain dark and never counted.
    if (r < b.y0 || r >= b.y0 + b.shown_h) {
      fill(row, b.width, dark);
      continue;
    }
    fill(row, b.x0, dark);
    fill(row + b.x0 + b.shown_w, b.width - b.x0 - b.shown_w, dark);
    RowState s;
    s.world_y = int64_t{c.camera_y} + r;
    // The line tables repeat every 128 lines from the screen's top. The unsigned mask also wraps
    // rows above it: -1 becomes 127, 130 becomes 2.
    const auto line = static_cast<uint32_t>(static_cast<uint64_t>(s.world_y - c.screen_y) & 127u);
    s.shift = c.line_dx ? c.line_dx[line] - c.line_dx_base : 0;
    s.area_y = s.world_y + (c.line_dy ? c.line_dy[line] : 0);
    // The marks are cleared per row and only for the shown columns, the only ones read later.
    std::memset(covered.data() + b.x0, 0, static_cast<size_t>(b.shown_w));
    // Drawn from last to first, so where areas overlap the one earlier in the list stays on top.
    for (uint32_t i = c.area_count; i-- > 0;) {
      draw_area(c, b, edged ? &edges : nullptr, i, s, dark, row, covered.data());
    }
    const int64_t screen_row = s.world_y - c.screen_y;
    if (screen_row >= 0 && screen_row < room_height) {
      const int64_t left_col = int64_t{c.screen_x} - c.camera_x;
      const int64_t first = std::max<int64_t>(left_col, b.x0);
      const int64_t end = std::min<int64_t>(left_col + room_width, int64_t{b.x0} + b.shown_w);
      // The core picture begins with its bar rows, so the room's row 0 lies below them.
      const uint32_t *from = core + static_cast<size_t>(screen_row + kestrin_enhanced_bar_rows) * core_width;
      for (int64_t col = first; col < end; ++col) {
        row[col] = from[col - left_col];
        covered[static_cast<size_t>(col)] = 1;
      }
    }
    // The row is judged after its vertical line offset, to match the shifted columns in
    // fill_uncovered.
    const bool row_counted = !large || (s.area_y >= c.large_y && s.area_y < int64_t{c.large_y} + c.large_h);
    count += fill_uncovered(c, b, r, s, row_counted, covered.data(), dark, row, sides);
  }
  if (c.uncovered_sides) {
    *c.uncovered_sides = sides;
  }
  return count;
}

}  // namespace

// Writes width x height pixels to out and returns how many shown pixels no area or room covered.
// Mode 1 returns 0, as it draws no world.
uint32_t kestrin_enhanced_compose(const uint32_t *core_picture, const kestrin_enhanced_composition *composition,
                                  uint32_t *out) {
  const kestrin_enhanced_composition &c = *composition;
  const uint32_t width = c.width ? c.width : 256;
  // A width of 0 selects 256 x 144 as a pair; the height field is then ignored.
  const uint32_t height = c.width ? c.height : 144;
  assert(width >= core_width && width <= kestrin_enhanced_max_width);
  assert(height >= kestrin_enhanced_bar_rows);
  if (c.mode == 1) {
    compose_framed(core_picture, c, static_cast<int32_t>(width), static_cast<int32_t>(height), out);
    if (c.uncovered_sides) {
      *c.uncovered_sides = 0;
    }
    return 0;
  }
  compose_hud(core_picture, c, static_cast<int32_t>(width), out);
  const Band b = kestrin_enhanced_band_of(composition);
  // A shown window larger than the band would give negative margins, and the rows would be written
  // outside their bounds.
  assert(b.shown_w <= b.width && b.shown_h <= b.band);
  return compose_world(core_picture, c, b, out);
}

// Draws the bar rows alone, so out needs room only for those, at the composition's width.
void kestrin_enhanced_compose_hud(const uint32_t *core_picture, const kestrin_enhanced_composition *composition,
                                  uint32_t *out) {
  const uint32_t width = composition->width ? composition->width : 256;
  assert(width >= core_width && width <= kestrin_enhanced_max_width);
  compose_hud(core_picture, *composition, static_cast<int32_t>(width), out);
}

// Zero fields fall back to the full band, and the shown window is centred in it: 200 shown columns
// of 256 start at 28. An odd remainder leaves the extra column or row at the right or bottom.
kestrin_enhanced_band kestrin_enhanced_band_of(const kestrin_enhanced_composition *composition) {
  const kestrin_enhanced_composition &c = *composition;
  kestrin_enhanced_band b{};
  b.width = static_cast<int32_t>(c.width ? c.width : 256);
  b.height = static_cast<int32_t>(c.width ? c.height : 144);
  b.band = b.height - static_cast<int32_t>(kestrin_enhanced_bar_rows);
  b.shown_w = static_cast<int32_t>(c.shown_width ? c.shown_width : static_cast<uint32_t>(b.width));
  b.shown_h = static_cast<int32_t>(c.shown_height ? c.shown_height : static_cast<uint32_t>(b.band));
  b.x0 = (b.width - b.shown_w) / 2;
  b.y0 = (b.band - b.shown_h) / 2;
  return b;
}

uint32_t kestrin_enhanced_clearness(const kestrin_enhanced_composition *composition, int64_t x, int64_t y) {
  return clear_at(*composition, x, y);
}

uint32_t kestrin_enhanced_dark_colour(const kestrin_enhanced_composition *composition) {
  return dark_colour(*composition);
}

uint32_t kestrin_enhanced_faded_pixel(const uint32_t *colour_table, uint16_t colour, int32_t fade) {
  uint32_t result = 0;
  for (uint32_t shift : {0u, 5u, 10u}) {
    // The fade is added to each channel and clamped on its own: with fade -8, 31 becomes 23 and 5
    // becomes 0.
    const int32_t channel = static_cast<int32_t>(colour >> shift & 31u) + fade;
    result |= static_cast<uint32_t>(std::clamp(channel, 0, 31)) << shift;
  }
  return convert(colour_table, result);
}

// Depth 0..5 of the ragged line at a position, fixed by its arguments alone. Doubling the line and
// adding the direction keeps a horizontal and a vertical line of the same number apart.
uint32_t kestrin_enhanced_edge_wave(int32_t group, int32_t line, uint32_t vertical, int32_t position) {
  const uint32_t key =
      (2u * static_cast<uint32_t>(line) + vertical) * 0x85EBCA6Bu + static_cast<uint32_t>(group) * 0x9E3779B9u;
  // Hashed points stand 6 pixels apart. Rounding down keeps the remainder in 0..5 for negative
  // positions: -1 lies in span -1 with remainder 5.
  const int64_t q = floor_div(position, 6);
  const auto r = static_cast<uint32_t>(position - 6 * q);
  const auto q32 = static_cast<uint32_t>(q);
  const uint32_t a = wave_hash(key + q32 * 0xC2B2AE35u);
  // This point is the next span's first one, so the wave runs on without a jump.
  const uint32_t b = wave_hash(key + (q32 + 1u) * 0xC2B2AE35u);
  const uint32_t w = edge_smooth[r];
  // Rounds up to a whole depth: two points at 65535 give 5, and only a blend of exactly 0 gives 0.
  // The largest sum stays below 2^32.
  return (5u * (a * (4096u - w) + b * w) + 0x0FFFFFFFu) >> 28;
}

// Keeps the requested far size when its largest whole scale covers at least four fifths of the
// screen. Otherwise it takes one of two fitted sizes if a whole division of the screen gives it;
// scale stays 0 unless that happens.
void kestrin_enhanced_far_fit(uint32_t far_width, uint32_t far_height, uint64_t long_side, uint64_t short_side,
                              uint32_t *width, uint32_t *height, uint32_t *scale) {
  *width = far_width;
  *height = far_height;
  if (scale != nullptr) *scale = 0;
  if (far_width == 0 || far_height == 0) return;
  const uint64_t k = std::min(long_side / far_width, short_side / far_height);
  if (5 * uint64_t{far_width} * far_height * k * k >= 4 * long_side * short_side) return;
  for (uint64_t r = 2;; ++r) {
    // Sides are rounded down to even numbers. On 1280 x 960, 480 x 360 covers only 56% at scale 2,
    // so the search runs: 2 gives 640 x 480, too large, and 3 gives 426 x 320, which is taken.
    const uint64_t w = (long_side / r) & ~uint64_t{1}, h = (short_side / r) & ~uint64_t{1};
    if (w > 480 || h > 360) continue;
    if (w >= 400 && h >= 224 && ((w == 426 && h == 320) || (w == 412 && h == 360))) {
      *width = static_cast<uint32_t>(w);
      *height = static_cast<uint32_t>(h);
      if (scale != nullptr) *scale = static_cast<uint32_t>(r);
    }
    // The first division within 480 x 360 decides, accepted or not, because later ones only get
    // smaller.
    return;
  }
}

void kestrin_enhanced_far_fitting_words(uint32_t screen_width, uint32_t screen_height, uint32_t margin, char *buffer,
                                        size_t size) {
  if (!buffer || size == 0) {
    return;
  }
  char band[64];
  uint64_t band_w = screen_width, band_h = screen_height;
  // A margin of 0, or one as high as the screen, is ignored and the whole screen is described.
  if (margin < screen_height && margin > 0) {
    band_h = screen_height - margin;
    std::snprintf(band, sizeof band, "%ux%u band the margin leaves on the %ux%u screen", screen_width,
                  static_cast<uint32_t>(band_h), screen_width, screen_height);
  } else {
    std::snprintf(band, sizeof band, "%ux%u screen", screen_width, screen_height);
  }
  // The default far size: 4:3-like screens take 480x360, wider ones 480x270.
  const uint64_t longer = std::max(screen_width, screen_height), shorter = std::min(screen_width, screen_height);
  // The shape is judged on the whole screen, not on the band. The test for 0 comes first to avoid
  // dividing by it.
  const bool tall = shorter > 0 && static_cast<float>(longer) / static_cast<float>(shorter) < 1.5555556f;
  const uint64_t w = 480, h = tall ? 360 : 270;
  const uint64_t lg = std::max(band_w, band_h), sh = std::min(band_w, band_h);
  const uint64_t k = sh ? std::min(lg / w, sh / h) : 0;
  const uint64_t cover = sh ? w * h * k * k * 100 / (lg * sh) : 0;
  // The same four-fifths test as in kestrin_enhanced_far_fit. With an empty band both sides are 0,
  // so it passes and reports 0%.
  if (w * h * k * k * 5 >= lg * sh * 4) {
    std::snprintf(buffer, size, "the far view at %ux%u: it covers %u%% of the %s at %ux", static_cast<uint32_t>(w),
                  static_cast<uint32_t>(h), static_cast<uint32_t>(cover), band, static_cast<uint32_t>(k));
    return;
  }
  // Repeats the search of kestrin_enhanced_far_fit, so a change to its limits or accepted sizes
  // must be made in both for the words to match the view.
  for (uint64_t n = 2;; ++n) {
    const uint64_t u = lg / n & ~uint64_t{1}, v = sh / n & ~uint64_t{1};
    if (u > 480 || v > 360) {
      continue;
    }
    const bool fitted = (u == 426 && v == 320) || (u == 412 && v == 360);
    if (u >= 400 && v >= 224 && fitted) {
      std::snprintf(buffer, size, "the far view fitted to the %s: %ux%u at %ux, where %ux%u covers %u%% of it at %ux",
                    band, static_cast<uint32_t>(u), static_cast<uint32_t>(v), static_cast<uint32_t>(n), 480u,
                    static_cast<uint32_t>(h), static_cast<uint32_t>(cover), static_cast<uint32_t>(k));
    } else {
      std::snprintf(buffer, size, "the far view at %ux%u: the %s at %ux gives %ux%u, %s", static_cast<uint32_t>(w),
                    static_cast<uint32_t>(h), band, static_cast<uint32_t>(n), static_cast<uint32_t>(u),
                    static_cast<uint32_t>(v),
                    u < 400 || v < 224 ? "under 400x224 or taller than wide" : "not a size the view takes");
    }
    return;
  }
}
