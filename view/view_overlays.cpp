// Edge overlays: edge sprites with Link's column, the large room's objects, the area blurb and the warp curtain.
#include "view/view_overlays.h"

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/view.h"
#include "view/view_hud.h"
#include "view/view_subpixel.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t playfield_width = 160;
constexpr int32_t playfield_height = 128;
constexpr uint16_t link_record = 0xD000;  // class 0, slot 0
// The array bound in edge_list rests on this: collect adds at most one entry per OAM place and
// make_up_half at most one more.
constexpr uint32_t max_list = 41;         // 40 entries and a made-up half
constexpr uint32_t max_pose = kestrin_object_sprites_max;
constexpr uint32_t max_spans = 64;

struct oam_entry {
  uint8_t y, x, tile, attributes;
};

// Relies on i being below 40. The four OAM bytes are taken in hardware order, the same order as
// the struct's fields.
oam_entry entry_at(const uint8_t *oam, uint32_t i) {
  return {oam[4 * i], oam[4 * i + 1], oam[4 * i + 2], oam[4 * i + 3]};
}

// Null without a guest, and null too when the guest has no table set, so callers test the result
// before naming an address through it.
const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

uint8_t read_or(const kestrin_enhanced_view *view, uint32_t address, uint8_t absent) {
  return view->guest ? kestrin_guest_read8_or(view->guest, address, absent) : absent;
}

// The game's camera word, signed; 0 when the table set does not name it.
int32_t game_camera(const kestrin_enhanced_view *view, uint32_t address) {
  // Both checks come before the read: without a guest there is nothing to read, and an address the
  // table set leaves out gives a camera of 0.
  if (!view->guest || !kestrin_guest_present(address)) return 0;
  return static_cast<int16_t>(kestrin_guest_read16(view->guest, address));
}

// Link's object record when the game has one in use.
const uint8_t *link_object(const kestrin_enhanced_view *view) {
  const uint8_t *object = view->guest ? kestrin_guest_object(view->guest, 0, 0) : nullptr;
  // Byte 0 of an object record is zero while the slot is free, so a free slot counts as no Link.
  return object && object[0] != 0 ? object : nullptr;
}

// Tiles 0x70 to 0x73 with attribute bit 3 set, which selects VRAM bank 1. The bank test matters
// because the same tile numbers in bank 0 are other graphics.
bool is_link_tile(const oam_entry &e) { return (e.tile & 0xFC) == 0x70 && (e.attributes & 0x08) != 0; }
// OAM places are offset by 8 across and 16 down, so x 168 and y 160 are the first ones past the
// screen. Places of 0 pass this test; collect handles those itself.
bool hardware_visible(const oam_entry &e) { return is_link_tile(e) && e.x < 168 && e.y < 160; }

uint32_t object_height(uint8_t lcdc) { return lcdc & kestrin_lcdc_tall ? 16 : 8; }

// An OAM place as a playfield place: values past the right and lower ends count as negative.
int32_t playfield_x(uint8_t oam_x) { return oam_x > 207 ? oam_x - 264 : oam_x - 8; }
// The offset is 16 for OAM and 16 for the bar: OAM y 32 is playfield row 0, 16 is row -16, and 224
// wraps to -64.
int32_t playfield_y(uint8_t oam_y) { return oam_y >= 224 ? oam_y - 288 : oam_y - 32; }

// A palette is four little-endian 15-bit colours, 8 bytes in all. Palette 3, colour 2 is read at 3
// * 8 + 2 * 2 = 28.
uint32_t colour_of(const kestrin_enhanced_view *view, const uint8_t *palettes, uint8_t attributes, uint8_t index) {
  const uint32_t at = (attributes & 7u) * 8u + index * 2u;
  const auto word = static_cast<uint16_t>((palettes[at] | palettes[at + 1] << 8) & 0x7FFF);
  // The prepared colour table is usable only once it has been built, which a non-negative
  // colours_built_for shows; until then the word is converted directly.
  return view->colours_built_for >= 0 ? view->colours[word] : kestrin_ppu_rgb555(word);
}

// The 16 bytes of an object tile's row source: 8x16 objects take the even tile for the upper half.
const uint8_t *object_tile(const uint8_t *vram, uint8_t tile, uint8_t attributes, uint32_t height, uint32_t row) {
  // With 8x16 objects the low tile bit is ignored: tile 0x73 at row 9 gives 0x72 + 1 = 0x73, and
  // at row 3 gives 0x72.
  const uint32_t number = height == 16 ? (tile & 0xFEu) + row / 8 : tile;
  return vram + (attributes & 0x08 ? 0x2000u : 0u) + number * 16u;
}

// The colour number of sprite pixel (i, r) with the flips.
uint8_t sprite_colour(const uint8_t *vram, const oam_entry &e, uint32_t height, uint32_t i, uint32_t r) {
  // The vertical flip runs over the full height, so an 8x16 object swaps its two tiles as well:
  // row 0 is read from row 15, the last row of the lower tile.
  const uint32_t t = e.attributes & 0x40 ? height - 1 - r : r;
  const uint8_t *tile = object_tile(vram, e.tile, e.attributes, height, t);
  return kestrin_ppu_tile_colour(tile, static_cast<uint8_t>(e.attributes & 0x20), i, t & 7);
}

// The background code under world point (wx, wy) and the LCDC it was read with, from the live screen or the
// first composed area with a picture that holds the point; false when no such background is on.
bool background_under(const kestrin_enhanced_view *view, int32_t wx, int32_t wy, uint8_t *code, uint8_t *lcdc) {
  const kestrin_enhanced_view_frame &f = view->composed;
  for (uint32_t i = 0; i < f.edge_area_count; ++i) {
    const kestrin_enhanced_edge_area &a = f.edge_areas[i];
    if (wx < a.x || wy < a.y || wx >= a.x + a.width || wy >= a.y + a.height) continue;
    // A dark or pictureless area is passed over so that a later area covering the same point can
    // answer. Area 0, the live screen, is exempt: where it covers the point it decides alone.
    if (i > 0 && (a.dark || !a.tiles)) continue;
    if (!a.tiles || !a.maps || !a.attributes) return false;
    // The live screen's record points into the game's VRAM (bank 1 at 0x2000); an area's tile data holds
    // the two banks' 6144 bytes one after the other.
    const kestrin_ppu_vram_parts parts{a.tiles, a.tiles + (i == 0 ? 0x2000 : 6144), a.maps, a.attributes};
    // Bit 7 is the display and bit 0 the background's priority over objects. With either clear the
    // background cannot cover a sprite, so the caller draws it.
    if ((a.lcdc & 0x81) != 0x81) return false;
    *code = kestrin_ppu_background_at(&parts, {a.lcdc, a.scy, a.scx, a.wy, a.wx}, wx - a.x, wy - a.y + 16);
    *lcdc = a.lcdc;
    return true;
  }
  return false;
}

// The pixel at view column c and band row r, or none outside the view.
uint32_t *band_pixel(const kestrin_enhanced_view *view, int32_t c, int32_t r) {
  // The bounds are tested while the values are still signed; a negative column cast to size_t
  // would point far outside the surface.
  if (c < 0 || r < 0 || c >= static_cast<int32_t>(view->width) || r >= static_cast<int32_t>(view->band_height)) {
    return nullptr;
  }
  // The surface starts with the status bar's rows, so band row 0 lies kestrin_enhanced_bar_rows
  // further down.
  return view->surface.get() + (size_t(r) + kestrin_enhanced_bar_rows) * view->width + size_t(c);
}

// Keeps the least x and y of Link's sprites in a frame. Mode 0 means nothing noted yet, so the
// first call seeds both minima; otherwise the zeros set at the frame's start would win over
// positive places. Callers must pass a nonzero mode.
void note_link_drawn(kestrin_enhanced_view_overlays &v, uint32_t mode, int32_t x, int32_t y) {
  if (v.link_mode == 0) {
    v.link_least_x = x;
    v.link_least_y = y;
  }
  v.link_mode = mode;
  v.link_least_x = std::min(v.link_least_x, x);
  v.link_least_y = std::min(v.link_least_y, y);
}

// Either sign is enough: a nonzero swim mode or bit 0x40 of Link's flags. Without a table set the
// answer is false.
bool in_water(const kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = tables_of(view);
  return t && (read_or(view, t->swim_mode, 0) != 0 || (read_or(view, t->link_flags, 0) & 0x40) != 0);
}

// One sprite waiting to be drawn, with the place it has in Link's two-column figure and the layer
// handed to draw_sprite_outside.
struct listed {
  oam_entry e;
  int column;  // ev_link_column
  // 0 for an entry taken from OAM, 1 for the half that make_up_half adds.
  uint32_t layer;
};

// Filled by collect, extended by make_up_half, then drawn from the end. The entries keep OAM
// order, and the flags describe what was seen in OAM, including entries that were not put on the
// list.
struct edge_list {
  listed entries[max_list];
  uint32_t count = 0;
  bool visible = false;      // a Link sprite is hardware-visible
  bool column_seen = false;  // Link's column was seen in OAM
  int32_t zero_at = -1;      // the list position of the last entry taken at OAM x 0
  uint32_t zero_e = 0;       // 1: it was taken as Link's left half at the left edge
};

// While the game moves between rooms a neighbour picture already draws the live room's objects with their
// sprites; the live entries of those objects would show them twice. The OAM shown is a frame behind the game (its
// DMA runs in the next vertical blank): in the first frame at rest it still holds the last busy frame's sprites,
// among them the room left's objects that the game has cleared since.
bool shown_by_neighbour(kestrin_enhanced_view *view, uint32_t entry) {
  // The previous frame's state counts too, because OAM still shows that frame's sprites in the
  // first frame at rest.
  const bool busy = view->observation.not_at_rest || view->composed.busy_before;
  return view->neighbour_objects && busy && ev_live_entry_is_room_object(view, entry);
}

// Step 2 of the edge sprites: the OAM entries to draw, in OAM order.
void collect(kestrin_enhanced_view *view, const uint8_t *oam, edge_list &list) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  const uint8_t *link = link_object(view);
  // Link's x is within 0 to 2 pixels of the screen's left edge. His left half then stands near OAM
  // x 0, where the hardware shows nothing of it. The mask keeps the difference right when the
  // bytes wrap.
  const bool at_left_edge = link && ((link[13] - view->observation.camera_x) & 255) <= 2;
  for (uint32_t i = 0; i < 40; ++i) {
    const oam_entry e = entry_at(oam, i);
    // An entry with y 0 is off the screen at either sprite height and is treated as unused.
    if (e.y == 0) continue;
    const int column = ev_link_column(view, oam + 4 * i);
    const bool seen = hardware_visible(e);
    bool take = false;
    uint32_t left_edge = 0;
    if (e.x != 0) {
      list.visible |= seen;
      if (column != -1) list.column_seen = true;
      // Link's halves are taken wherever they stand; other sprites only above OAM y 160, since
      // places from there on are below the screen.
      take = column != -1 || e.y < 160;
    } else if (column == 0 && at_left_edge) {
      // OAM x 0 normally hides a sprite, but here it is Link's left half just past the edge, and
      // the wide view has room for it.
      take = true;
      left_edge = 1;
      list.visible |= seen;
      list.column_seen = true;
    } else if (is_link_tile(e) && in_water(view)) {
      // In water an entry at x 0 is believed only if another Link tile stands in the same row at x
      // 8, directly to its right. Without such a partner it may just be a hidden entry.
      bool partner = false;
      for (uint32_t j = 0; j < 40 && !partner; ++j) {
        const oam_entry o = entry_at(oam, j);
        partner = j != i && o.y == e.y && o.x == 8 && is_link_tile(o);
      }
      if (!partner) continue;
      list.visible |= seen;
      // A pair that does not match Link's recorded place is still drawn if it is on the screen
      // vertically, but it does not count as his column being seen.
      if (column == -1) {
        take = e.y < 160;
      } else {
        list.column_seen = true;
        take = true;
      }
    }
    const uint64_t bit = uint64_t{1} << i;
    // Entries that the banner, the large room or a neighbour's picture draws are dropped here,
    // after the flags were set, so build_link still knows Link was in OAM. Both masks must already
    // describe the current OAM when this runs.
    if (!take || (v.blurb_mask & bit) || (v.large_mask & bit) || shown_by_neighbour(view, i)) continue;
    if (e.x == 0) {
      // The position in the list, not the OAM index, since skipped entries make the two differ. A
      // later entry at x 0 replaces an earlier one.
      list.zero_at = static_cast<int32_t>(list.count);
      list.zero_e = left_edge;
    }
    // Taken entries start on layer 0; ev_overlay_edge_sprites raises the one at zero_at to layer
    // 1.
    list.entries[list.count++] = {e, column, 0};
  }
}

// Link's own sprites (kind 0) built from his pose; -1 without his object, the ROM copy or on a failed build.
int link_pose(kestrin_enhanced_view *view, kestrin_object_sprite_pose *out, uint32_t *own) {
  if (!link_object(view) || !view->rom) return -1;
  const int n = kestrin_object_sprites_build(view->guest, link_record, view->rom.get(), view->rom_size, out, max_pose);
  if (n < 0) return -1;
  uint32_t m = 0;
  for (int i = 0; i < n; ++i) {
    // Compacts in place. The write position never passes the read position, so no unread sprite is
    // lost and the order stays.
    if (out[i].kind == 0) out[m++] = out[i];
  }
  *own = m;
  return static_cast<int>(m);
}

// Step 3: during a transition or as a screen step ends, Link's half the game left out of a 16-pixel column.
void make_up_half(kestrin_enhanced_view *view, uint32_t height, edge_list &list) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  const kestrin_enhanced_observation &o = view->observation;
  v.link_made = 0;
  // The two-tile step used below holds only for 8x16 objects, where one sprite uses a pair of
  // tiles.
  if (height != 16 || !(o.in_transition || o.screen_step_end)) return;
  const listed *half = nullptr;
  uint32_t halves = 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.entries[i].column != -1) {
      half = &list.entries[i];
      ++halves;
    }
  }
  // With no half there is nothing to complete, and with two or more the figure needs no addition.
  if (halves != 1) return;
  const oam_entry e = half->e;
  const bool left = half->column == 0;
  // Unflipped, the right half is the next tile pair: left tile 0x70 gives right tile 0x72. With
  // the horizontal flip the pairs change sides, so left tile 0x72 gives right tile 0x70.
  const int step = (left ? 2 : -2) * (e.attributes & 0x20 ? -1 : 1);
  oam_entry made{e.y, static_cast<uint8_t>(e.x + (left ? 8 : -8)), static_cast<uint8_t>(e.tile + step), e.attributes};
  kestrin_object_sprite_pose pose[max_pose];
  uint32_t own = 0;
  // When the first two sprites of Link's pose share one tile, the figure is a tile and its mirror
  // image, so the missing half is the same tile with the horizontal flip toggled.
  if (link_pose(view, pose, &own) >= 2 && pose[0].tile == pose[1].tile) {
    made.tile = e.tile;
    made.attributes = static_cast<uint8_t>(e.attributes ^ 0x20);
  }
  // The address of y is passed as a four-byte OAM entry, so oam_entry must stay four adjacent
  // bytes in OAM order. The result may be -1 if the made half falls outside the matching window.
  list.entries[list.count++] = {made, ev_link_column(view, &made.y), 1};
  v.link_made = 1;
}

// Step 6: Link built from his pose when the game shows none of him.
void build_link(kestrin_enhanced_view *view, uint32_t height, const edge_list &list, int32_t camera_x,
                int32_t camera_y) {
  // Runs after the OAM sprites are drawn. It needs a fitting moment, play in progress with no
  // sub-state, 8x16 objects and a usable pose, and it gives way as soon as the list shows a Link
  // sprite.
  kestrin_enhanced_view_overlays &v = view->overlays;
  const kestrin_enhanced_observation &o = view->observation;
  // The same link_dx and link_dy are taken off the sprite places below, so the off-screen test and
  // the drawing agree.
  const int32_t lx = o.link_x - o.link_dx, ly = o.link_y - o.link_dy;
  const bool off_screen =
      lx < o.scroll_x || ly < o.scroll_y || lx >= o.scroll_x + playfield_width || ly >= o.scroll_y + playfield_height;
  // Outside transitions and screen steps, Link is built only if he stands off the live screen
  // while the game is at rest.
  const bool moment = o.in_transition || o.screen_step_end || (off_screen && !o.not_at_rest);
  if (!moment || !o.playing || o.sub_state || height != 16) return;
  kestrin_object_sprite_pose pose[max_pose];
  uint32_t m = 0;
  if (link_pose(view, pose, &m) < 0) return;
  // If his column was in OAM the game did place him, so nothing is built; the frame is counted
  // when none of his sprites was visible.
  if (list.column_seen || m == 0) {
    if (m > 0 && !list.visible) ++v.link_unshown_frames;
    return;
  }
  if (list.visible) return;
  const kestrin_guest_table_set *t = tables_of(view);
  const int32_t cx = t ? game_camera(view, t->view_x) : 0, cy = t ? game_camera(view, t->view_y) : 0;
  // Layer 2 also draws inside the live playfield, which is needed as a screen step ends because
  // the live picture lacks him there too.
  const uint32_t layer = o.screen_step_end ? 2 : 1;
  // Back to front, so the pose's first sprite ends on top.
  for (uint32_t k = m; k-- > 0;) {
    const kestrin_object_sprite_pose &p = pose[k];
    // Adding 64, masking and taking 64 off again reads the place as -64 to 191: a screen_x of 250
    // becomes -6, a sprite partly past the left edge.
    const int32_t x = o.room_x + cx + ((p.screen_x + 64) & 255) - o.scroll_x - o.link_dx - 64;
    // 80 is the same 64 plus the bar's 16 lines, so a screen_y of 16 stands for playfield row 0
    // before the other offsets.
    const int32_t y = o.room_y + cy + ((p.screen_y + 64) & 255) - o.scroll_y - o.link_dy - 80;
    draw_sprite_outside(view, x, y, p.tile, p.attributes, 16, 1, camera_x, camera_y, layer);
    note_link_drawn(v, 2, x, y);
  }
  ++v.link_built_frames;
  // Both flags are set; the caller tests link_built first, so a built Link is not reported as a
  // completed one.
  v.link_made = 1;
  v.link_built = 1;
  if (o.screen_step_end) {
    ++v.link_chained_frames;
    // built_pixels counts layer 2 pixels of this frame, so zero means that every pixel was
    // clipped, transparent or behind the background.
    if (v.built_pixels == 0) ++v.link_chained_empty_frames;
  }
}

// The newest capture of a ring (next is where the following one goes) that answers `fits`.
template <typename Capture, uint32_t N, typename Fits>
const Capture *newest(const Capture (&ring)[N], uint32_t next, Fits fits) {
  // Starts at the slot before next and ends at next itself, the oldest. With N = 4 and next = 1
  // the order is 0, 3, 2, 1; adding N first keeps the unsigned difference from wrapping.
  for (uint32_t k = 1; k <= N; ++k) {
    const Capture &c = ring[(next + N - k) % N];
    if (fits(c)) return &c;
  }
  return nullptr;
}

// The first class-1 object in use that is the area-name banner.
const uint8_t *blurb_object(const kestrin_enhanced_view *view) {
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const uint8_t *object = view->guest ? kestrin_guest_object(view->guest, slot, 1) : nullptr;
    if (object && object[0] != 0 && object[1] == kestrin_overlay_blurb_id) return object;
  }
  return nullptr;
}

// The column (0, 8, 16 or 24) of an OAM entry in the banner's four, from 16 px left of the banner's x; -1 for an
// entry that is not one of them. Taken modulo 256 like the OAM x itself: while the screen scrolls away from the
// banner's place its entries' x wrap (an entry 8 px left of the screen's edge stands at OAM x 0, one further
// left at 248), and the banner keeps its columns: an entry at OAM x 0 is one of them as much as any other (left
// out, the banner would lose a column every other frame of a scroll).
int32_t banner_column(const kestrin_enhanced_view_overlays &v, const oam_entry &e, int32_t camera_x) {
  // With the banner's x at 80 and the camera at 0, OAM x 72, 80, 88 and 96 give columns 0, 8, 16
  // and 24. An entry at 75 gives 3 and is refused.
  const int32_t d = (e.x + camera_x - v.blurb_x + 8) & 255;
  return d < 32 && d % 8 == 0 ? d : -1;
}

// The 160 bytes the game prepares before they are copied into OAM; null without a table set. A
// non-null result therefore also proves that the table set exists.
const uint8_t *shadow_oam(const kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = tables_of(view);
  return t ? kestrin_guest_ptr(view->guest, t->sprite_buffer, 160) : nullptr;
}

// The most frequent of up to 8 distinct colours among the samples; a tie goes to the colour seen first.
uint32_t most_frequent(const uint32_t *samples, uint32_t count) {
  uint32_t colours[8] = {}, counts[8] = {}, distinct = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t k = 0;
    while (k < distinct && colours[k] != samples[i]) ++k;
    if (k == distinct) {
      // A ninth distinct colour is not counted, while further samples of the first eight still
      // are.
      if (distinct == 8) continue;
      colours[distinct++] = samples[i];
    }
    ++counts[k];
  }
  uint32_t best = 0;
  for (uint32_t k = 1; k < distinct; ++k) {
    // The strict comparison leaves a tie with the colour seen earlier.
    if (counts[k] > counts[best]) best = k;
  }
  return colours[best];
}

}  // namespace

// Tells whether a raw OAM entry is Link's left half (0), right half (1) or neither (-1), by
// comparing it with where his sprites should stand. Tile and bank are tested first, then the place
// within a few pixels, as OAM and the position can be slightly apart.
int ev_link_column(kestrin_enhanced_view *view, const uint8_t *entry) {
  const oam_entry e{entry[0], entry[1], entry[2], entry[3]};
  if (!is_link_tile(e)) return -1;
  const kestrin_enhanced_observation &o = view->observation;
  int32_t ex = 0, ey = 0;
  // As a screen step ends the observation's place and scroll are used; otherwise the live object
  // record's x and y bytes less the camera.
  if (o.screen_step_end) {
    ex = o.link_x - o.scroll_x;
    ey = o.link_y - o.scroll_y;
  } else {
    const uint8_t *link = view->guest ? kestrin_guest_object(view->guest, 0, 0) : nullptr;
    if (!link) return -1;
    ex = link[13] - o.camera_x;
    ey = link[11] - o.camera_y;
  }
  // The cast to int8_t compares modulo 256, so wrapped places still match. For an ey of 40 the
  // expected OAM y is 64, and 62 to 72 are accepted.
  const auto dy = static_cast<int8_t>(e.y - (ey + 24));
  if (dy < -2 || dy > 8) return -1;
  const auto dx = static_cast<int8_t>(e.x - ex);
  // For an ex of 80, OAM x 76 to 83 is the left half and 84 to 91 the right one; the two windows
  // meet without a gap.
  if (dx >= -4 && dx <= 3) return 0;
  return dx >= 4 && dx <= 11 ? 1 : -1;
}

// Draws one sprite, given in playfield coordinates, into the view around the live playfield. Layer
// 0 only draws, layer 1 also reports each pixel to the subpixel code, and layer 2 in addition
// draws inside the playfield and counts its pixels. camera_x and camera_y are the world place of
// the band's top left pixel.
void draw_sprite_outside(kestrin_enhanced_view *view, int32_t x, int32_t y, uint8_t tile, uint8_t attributes,
                         uint32_t height, int allow_above, int32_t camera_x, int32_t camera_y, uint32_t layer) {
  if (!view->guest) return;
  const uint8_t *palettes = kestrin_guest_obj_palettes(view->guest);
  const uint8_t *vram = kestrin_guest_vram(view->guest, 0);
  if (!palettes || !vram) return;
  kestrin_enhanced_view_overlays &v = view->overlays;
  const kestrin_enhanced_observation &o = view->observation;
  const oam_entry e{0, 0, tile, attributes};
  for (uint32_t r = 0; r < height; ++r) {
    const int32_t py = y + static_cast<int32_t>(r);
    // Rows above the playfield lie level with the bar; they are drawn only when the caller vouches
    // for them.
    if (py < 0 && !allow_above) continue;
    for (uint32_t i = 0; i < 8; ++i) {
      const int32_t px = x + static_cast<int32_t>(i);
      const bool inside = px >= 0 && px < playfield_width && py >= 0 && py < playfield_height;
      // The live picture already has the sprite's pixels here, so drawing them again is left to
      // layer 2.
      if (inside && layer != 2) continue;
      const uint8_t index = sprite_colour(vram, e, height, i, r);
      if (index == 0) continue;
      // Adding the scroll turns a playfield place into a world place, the form that
      // background_under expects; less the camera, it is a place in the band.
      const int32_t wx = px + o.scroll_x, wy = py + o.scroll_y;
      uint32_t *pixel = band_pixel(view, wx - camera_x, wy - camera_y);
      if (!pixel) continue;
      uint8_t code = 0, lcdc = 0;
      // Outside the live screen no hardware settles priority, so the background's code at this
      // point decides whether it covers the sprite.
      if (background_under(view, wx, wy, &code, &lcdc) && kestrin_ppu_hides_object(lcdc, code, attributes)) {
        ++v.hidden_pixels;
        continue;
      }
      // Kept before the overwrite because ev_subpixel_made needs both the old and the new colour.
      const uint32_t before = *pixel;
      *pixel = colour_of(view, palettes, attributes, index);
      if (layer != 0) ev_subpixel_made(view, wx - camera_x, wy - camera_y, before, *pixel);
      if (layer == 2) ++v.built_pixels;
    }
  }
}

// Draws the parts of OAM sprites that reach past the live playfield, then completes or builds
// Link. The masks of the large room and the banner must be set before this call, or their sprites
// would be drawn twice.
void ev_overlay_edge_sprites(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  // The per-frame results are cleared ahead of the early return, so a frame without objects does
  // not keep the last frame's Link. The running counters are left alone.
  v.link_mode = 0;
  v.link_least_x = v.link_least_y = 0;
  v.link_made = v.link_built = 0;
  v.built_pixels = 0;
  ev_subpixel_made_clear(view);
  const uint32_t hidden_before = v.hidden_pixels;
  const uint8_t *oam = view->guest ? kestrin_guest_oam(view->guest) : nullptr;
  const uint8_t *io = view->guest ? kestrin_guest_io(view->guest) : nullptr;
  if (!oam || !io || !(io[0x40] & kestrin_lcdc_objects)) return;
  const uint32_t height = object_height(io[0x40]);
  edge_list list;
  collect(view, oam, list);
  make_up_half(view, height, list);
  // Last to first, so the entry earlier in OAM ends on top, as colour hardware orders overlapping
  // sprites.
  for (uint32_t k = list.count; k-- > 0;) {
    const listed &l = list.entries[k];
    const int32_t x = playfield_x(l.e.x), y = playfield_y(l.e.y);
    if (l.column != -1) {
      note_link_drawn(v, 1, x, y);
      // Keeps build_link from adding a second Link, even if the sprite just noted lies outside the
      // live screen.
      list.visible = true;
    }
    // A sprite wholly inside the playfield is complete in the live picture. One that crosses an
    // edge goes on, and its inside pixels are skipped one by one.
    const bool inside = x >= 0 && x <= playfield_width - 8 && y >= 0 && y + int32_t(height) <= playfield_height;
    if (inside) continue;
    const uint32_t layer = l.layer || static_cast<int32_t>(k) == list.zero_at ? 1 : 0;
    // Only Link's sprites may rise above the playfield; for others the rows level with the bar are
    // cut off.
    draw_sprite_outside(view, x, y, l.e.tile, l.e.attributes, height, l.column != -1 && y < 0, camera_x, camera_y,
                        layer);
  }
  if (list.zero_at >= 0) {
    if (list.zero_e) ++v.link_left_line_frames;
    // An entry at OAM x 0 is not shown by the hardware, so in water drawing it counts as
    // completing Link.
    if (in_water(view)) v.link_made = 1;
  }
  build_link(view, height, list, camera_x, camera_y);
  // Compares with the count taken at the start, so a frame adds one however many pixels were
  // hidden.
  if (v.hidden_pixels != hidden_before) ++v.hidden_frames;
  view->subpixel.made_link = v.link_built  ? kestrin_subpixel_made_built
                             : v.link_made ? kestrin_subpixel_made_completed
                                           : kestrin_subpixel_made_none;
}

// Follows one run of the game's object drawing: the transition event starts it, type 9 events
// count entries, and the return event stores the finished sprites with their shadow OAM. The
// capture is matched with real OAM later by ev_overlay_large_objects.
void ev_large_objects_event(kestrin_enhanced_view *view, const kestrin_guest_event *event) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  const kestrin_guest_table_set *t = tables_of(view);
  if (!t) return;
  if (event->type == kestrin_guest_event_transition) {
    v.draw_entries = 0;
    // oam_fill is a byte offset and an entry has four bytes, so 0x14 gives entry 5.
    v.first_index = (read_or(view, t->oam_fill, 0) >> 2) & 63u;
  } else if (event->type == 9) {
    ++v.draw_entries;
  } else if (event->type == kestrin_guest_event_transition_return) {
    const uint8_t *shadow = shadow_oam(view);
    // Nothing is stored if no entry was counted, outside a large room, or in scroll mode 8.
    if (v.draw_entries == 0 || !shadow || read_or(view, t->large_room, 0) == 0 || read_or(view, t->scroll_mode, 0) == 8)
      return;
    // The slot is taken before the build is known to work; a failed build leaves it invalid, and
    // newest passes over it.
    kestrin_overlay_large_capture &c = v.large[v.large_next];
    v.large_next = (v.large_next + 1) % kestrin_overlay_large_slots;
    kestrin_object_pose_span spans[max_spans];
    uint32_t count = 0;
    const int made =
        view->rom ? kestrin_object_sprites_all(view->guest, view->rom.get(), view->rom_size, v.first_index, spans,
                                               max_spans, c.sprites, kestrin_overlay_large_sprites, &count)
                  : -1;
    c.valid = made >= 0 ? 1 : 0;
    v.large_captures += c.valid;
    c.count = made >= 0 ? std::min(count, kestrin_overlay_large_sprites) : 0;
    c.mask = 0;
    for (uint32_t i = 0; i < c.count; ++i) {
      // The index is checked against 64 because a larger shift of a 64-bit value is undefined.
      if (c.sprites[i].has_index && c.sprites[i].index < 64) c.mask |= uint64_t{1} << c.sprites[i].index;
    }
    c.group = read_or(view, t->active_group, 0);
    c.room = read_or(view, t->active_room, 0);
    // This copy is the key for matching: once the same 160 bytes appear in OAM, the capture
    // describes the sprites on the screen.
    std::memcpy(c.oam, shadow, sizeof c.oam);
  }
}

// Replaces a large room's OAM sprites with the captured ones, whose places are not limited to the
// OAM byte range. Its mask tells the edge sprites which entries to leave out, so it has to run
// before them.
void ev_overlay_large_objects(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  const kestrin_enhanced_observation &o = view->observation;
  // Cleared before the returns below, so an old mask cannot hide entries of a frame that draws no
  // large objects.
  v.large_mask = 0;
  if (!o.large_rooms || o.in_transition || !view->guest || !view->rom) return;
  const uint8_t *oam = kestrin_guest_oam(view->guest);
  const uint8_t *io = kestrin_guest_io(view->guest);
  if (!oam || !io || !(io[0x40] & kestrin_lcdc_objects)) return;
  // Group and room are compared along with OAM, since two rooms could hold identical sprite bytes,
  // for example both empty.
  const kestrin_overlay_large_capture *c = newest(v.large, v.large_next, [&](const kestrin_overlay_large_capture &k) {
    return k.valid && k.group == o.group && k.room == o.room && std::memcmp(k.oam, oam, sizeof k.oam) == 0;
  });
  if (!c) {
    // The mask stays 0 here, so the edge sprites fall back to the plain OAM entries.
    ++v.large_uncaptured_frames;
    return;
  }
  v.large_mask = c->mask;
  const uint32_t height = object_height(io[0x40]);
  for (uint32_t k = c->count; k-- > 0;) {
    const kestrin_object_sprite_pose &p = c->sprites[k];
    // The pose counts from the top of the screen; 16 lines off makes it a playfield row.
    draw_sprite_outside(view, p.screen_x, p.screen_y - 16, p.tile, p.attributes, height, 1, camera_x, camera_y, 0);
    if (!p.has_index) ++v.large_unindexed_sprites;
  }
}

// Stores, for each finished run of object drawing, the shadow OAM with the banner's state and
// camera at that moment. It depends on draw_entries, which ev_large_objects_event counts.
void ev_blurb_event(kestrin_enhanced_view *view, const kestrin_guest_event *event) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  const kestrin_guest_table_set *t = tables_of(view);
  const uint8_t *shadow = shadow_oam(view);
  // A non-null shadow implies a table set, which is why t is used without a test further down.
  if (event->type != kestrin_guest_event_transition_return || v.draw_entries == 0 || !shadow) return;
  kestrin_overlay_blurb_capture &c = v.blurbs[v.blurb_next];
  v.blurb_next = (v.blurb_next + 1) % kestrin_overlay_blurb_slots;
  std::memcpy(c.oam, shadow, sizeof c.oam);
  c.valid = 1;
  const uint8_t *blurb = blurb_object(view);
  // Frames without a banner are kept as well: a match with one tells ev_find_area_blurb that the
  // OAM shown has no banner.
  c.present = blurb ? 1 : 0;
  c.x = blurb ? blurb[13] : 0;
  c.y = blurb ? blurb[11] : 0;
  c.state = blurb ? blurb[4] : 0;
  c.camera_x = game_camera(view, t->view_x);
  c.camera_y = game_camera(view, t->view_y);
}

// Finds the banner's place and its OAM entries for the current OAM. ev_overlay_area_blurb, the
// edge sprites and the bar all read the result, so it comes before them in a frame.
void ev_find_area_blurb(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  v.blurb_found = 0;
  v.blurb_mask = 0;
  const uint8_t *oam = view->guest ? kestrin_guest_oam(view->guest) : nullptr;
  if (!oam) return;
  const kestrin_overlay_blurb_capture *c = newest(v.blurbs, v.blurb_next, [&](const kestrin_overlay_blurb_capture &k) {
    return k.valid && std::memcmp(k.oam, oam, sizeof k.oam) == 0;
  });
  uint8_t x = 0, y = 0, state = 0;
  int32_t camera_x = 0, camera_y = 0;
  if (c) {
    // The capture is trusted over the live objects, which may already be a frame further and hold
    // a banner not yet in OAM.
    if (!c->present) return;
    x = c->x;
    y = c->y;
    state = c->state;
    camera_x = c->camera_x;
    camera_y = c->camera_y;
  } else {
    // Without a matching capture the live object and the observed camera are the best description
    // left.
    const uint8_t *blurb = blurb_object(view);
    if (!blurb) return;
    x = blurb[13];
    y = blurb[11];
    state = blurb[4];
    camera_x = view->observation.camera_x;
    camera_y = view->observation.camera_y;
  }
  v.blurb_found = 1;
  // In state 3 a large x byte means a place left of the screen: 240 becomes -16. In other states
  // the same byte stays positive.
  v.blurb_x = x >= 128 && state == 3 ? x - 256 : x;
  v.blurb_y = y;
  v.blurb_camera_x = camera_x;
  // With y 40 and the camera at 0 the entries stand at OAM y 64. The cast wraps the row like the
  // OAM byte itself.
  const auto row = static_cast<uint8_t>(y - camera_y + 24);
  for (uint32_t i = 0; i < 40; ++i) {
    const oam_entry e = entry_at(oam, i);
    // banner_column reads blurb_x, so that field must be set before this loop.
    if (e.y == row && banner_column(v, e, camera_x) >= 0) v.blurb_mask |= uint64_t{1} << i;
  }
}

// Takes the banner out of the live picture by rendering the screen without its entries, then draws
// it again at a place scaled to the view's width.
void ev_overlay_area_blurb(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  if (!v.blurb_found || v.blurb_mask == 0 || !view->guest) return;
  kestrin_guest *g = view->guest;
  const kestrin_guest_table_set *t = tables_of(view);
  const uint8_t *oam = kestrin_guest_oam(g);
  const uint8_t *io = kestrin_guest_io(g);
  const uint8_t *bg = kestrin_guest_bg_palettes(g);
  const uint8_t *obj = kestrin_guest_obj_palettes(g);
  const uint8_t *vram = kestrin_guest_vram(g, 0);
  const uint8_t *registers = t ? kestrin_guest_ptr(g, t->lcdc_copy, 6) : nullptr;
  if (!oam || !io || !(io[0x40] & kestrin_lcdc_objects) || !bg || !obj || !vram || !registers) return;
  const kestrin_enhanced_observation &o = view->observation;
  const uint32_t height = object_height(io[0x40]);

  uint8_t without[160];
  std::memcpy(without, oam, sizeof without);
  for (uint32_t i = 0; i < 40; ++i) {
    // A y of 0 puts the entry off the screen, so the renderer shows what lies behind the banner.
    if (v.blurb_mask >> i & 1) without[4 * i] = 0;
  }
  kestrin_ppu_snapshot snapshot{vram, without, bg, obj, view->colours_built_for >= 0 ? view->colours.get() : nullptr,
                                {}};
  const kestrin_ppu_line line{static_cast<uint8_t>(registers[0] | kestrin_lcdc_display),
                              static_cast<uint8_t>(o.screen_offset_y + o.camera_y - 16),
                              static_cast<uint8_t>(o.screen_offset_x + o.camera_x), registers[3], registers[4]};
  std::fill(std::begin(snapshot.lines), std::end(snapshot.lines), line);
  kestrin_ppu_render(&snapshot, v.blurb_render);

  const int32_t b = v.blurb_x;
  // The banner's left edge is 16 pixels left of b, so that edge is what gets scaled: b = 80 in a
  // 320-wide view gives 64 * 320 / 160 + 16 = 144. Up to 16 it is kept, so a banner sliding in at
  // the left is not stretched.
  const int32_t stretched = b > 16 ? (b - 16) * static_cast<int32_t>(view->width) / 160 + 16 : b;
  // The background is put back for the whole banner before any of it is redrawn; in a single loop
  // a later entry's restore could wipe an earlier entry's new pixels.
  for (uint32_t i = 0; i < 40; ++i) {
    if (!(v.blurb_mask >> i & 1)) continue;
    const oam_entry e = entry_at(oam, i);
    for (uint32_t r = 0; r < height; ++r) {
      for (uint32_t k = 0; k < 8; ++k) {
        const int32_t px = e.x - 8 + int32_t(k), py = e.y - 32 + int32_t(r);
        if (px < 0 || py < 0 || px >= playfield_width || py >= playfield_height) continue;
        uint32_t *pixel = band_pixel(view, px + o.scroll_x - camera_x, py + o.scroll_y - camera_y);
        // The render includes the bar's lines, hence 16 rows more than the playfield row.
        if (pixel) *pixel = v.blurb_render[size_t(py + 16) * 160 + size_t(px)];
      }
    }
  }
  for (uint32_t i = 0; i < 40; ++i) {
    if (!(v.blurb_mask >> i & 1)) continue;
    const oam_entry e = entry_at(oam, i);
    // This is a place in the band itself, with no world camera taken off, so the banner stays put
    // while the view's camera moves.
    const int32_t column = stretched - 16 + banner_column(v, e, v.blurb_camera_x), row = v.blurb_y - 8;
    ev_subpixel_fixed(view, column, row, 8, static_cast<int32_t>(height));
    for (uint32_t r = 0; r < height; ++r) {
      for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t index = sprite_colour(vram, e, height, k, r);
        uint32_t *pixel = index ? band_pixel(view, column + int32_t(k), row + int32_t(r)) : nullptr;
        if (pixel) *pixel = colour_of(view, obj, e.attributes, index);
      }
    }
  }
  ++v.blurb_frames;
}

// Returns the given picture unchanged, or a copy in bar_picture in which sprites not belonging to
// the status bar are replaced by the bar's own pixels. The copy lives in the view and is
// overwritten by a later call that needs one.
const uint32_t *ev_bar_without_foreign_sprites(kestrin_enhanced_view *view, const uint32_t *picture) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  kestrin_guest *g = view->guest;
  const uint8_t *oam = g ? kestrin_guest_oam(g) : nullptr;
  const uint8_t *io = g ? kestrin_guest_io(g) : nullptr;
  const uint8_t *vram = g ? kestrin_guest_vram(g, 0) : nullptr;
  kestrin_enhanced_bar_source bar{};
  if (!picture || !oam || !io || !(io[0x40] & kestrin_lcdc_objects) || !vram || !ev_status_bar(view, &bar))
    return picture;
  const auto height = static_cast<int32_t>(object_height(io[0x40]));
  constexpr auto rows = static_cast<int32_t>(kestrin_enhanced_bar_rows);
  // The objects' sprites come through the shadow OAM; the bar's own are written into OAM by the game itself and
  // their entries stay empty there. The OAM shown is a frame behind the shadow OAM, so the entries the recent
  // frames' shadows used count too (an object drawn every other frame). Without a shadow OAM a sprite wholly
  // inside the bar's lines is taken as its own.
  const uint8_t *shadow = shadow_oam(view);
  // Reads shadow without a test, so it may be called only when there is a shadow OAM;
  // drawn_by_objects below sees to that.
  const auto in_shadows = [&](uint32_t i) {
    bool used = shadow[4 * i] != 0;
    for (const kestrin_overlay_blurb_capture &c : v.blurbs) used = used || (c.valid && c.oam[4 * i] != 0);
    return used;
  };
  bool copied = false;
  for (uint32_t i = 0; i < 40; ++i) {
    const oam_entry e = entry_at(oam, i);
    const int32_t top = e.y - 16;  // the screen line of its first row
    const bool drawn_by_objects = shadow ? in_shadows(i) : top < 0 || top + height > rows;
    // Banner entries go in either case, since the banner is drawn elsewhere in the view.
    if (top >= rows || top + height <= 0 || !(drawn_by_objects || (v.blurb_mask >> i & 1))) continue;
    // Copied at the first sprite to remove, so an untouched bar costs no copy.
    if (!copied) std::memcpy(v.bar_picture, picture, sizeof v.bar_picture);
    copied = true;
    // Clips to the bar's lines: a sprite with its top at -8 starts at its row 8.
    for (int32_t r = std::max(0, -top); r < height && top + r < rows; ++r) {
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t x = e.x - 8 + k;
        if (x < 0 || x >= playfield_width ||
            sprite_colour(vram, e, static_cast<uint32_t>(height), static_cast<uint32_t>(k), static_cast<uint32_t>(r)) ==
                0)
          continue;
        // Only the sprite's opaque pixels are replaced; where it is transparent the picture
        // already shows the bar.
        v.bar_picture[(top + r) * playfield_width + x] =
            core_colour(view, kestrin_enhanced_bar_pixel(&bar, x, top + r, nullptr));
      }
    }
  }
  return copied ? v.bar_picture : picture;
}

// Continues the curtain of the live screen over the rest of the view. The opening is worked out in
// playfield coordinates, and columns outside it are filled wherever the live playfield does not
// reach.
void ev_overlay_warp_curtain(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_enhanced_view_overlays &v = view->overlays;
  const kestrin_guest_table_set *t = tables_of(view);
  if (!t || read_or(view, t->scroll_mode, 0) != 2 || read_or(view, t->screen_states[0], 0) != 1 ||
      read_or(view, t->screen_states[1], 0) != 2) {
    return;
  }
  const kestrin_enhanced_observation &o = view->observation;
  const int32_t left = read_or(view, t->curtain_columns[0], 0), right = read_or(view, t->curtain_columns[1], 0);
  const int32_t s = (o.camera_x + o.screen_offset_x) & 255;
  // The background map column at the middle of the screen, 10 columns from the left, modulo the
  // map's 32. Scroll 20 gives 2 + 10 = 12.
  const int32_t m = (s / 8 + 10) & 31;
  // The playfield x where that column starts: 8 * 12 - 20 = 76.
  const int32_t middle = (8 * m - s) & 255;
  // Distances are measured from the middle modulo 32, so an opening across the map's seam still
  // works. With the middle at 76, m 12, left 10 and right 15, xl is 68 and xr is 100: both named
  // columns belong to the curtain.
  const int32_t xl = middle - ((m - left - 1) & 31) * 8, xr = middle + ((right - m) & 31) * 8;
  const auto outside = [&](int32_t u) { return u < xl || u >= xr; };

  const uint32_t *picture = view->core ? kestrin_core_pixels(view->core) : nullptr;
  bool sampled = false;
  // Samples at the middle of 8-pixel steps and stops at the first column under the curtain.
  for (int32_t column = 4; column < playfield_width && picture && !sampled; column += 8) {
    if (!outside(column)) continue;
    uint32_t samples[8];
    // Eight lines from 16 to 128, below the bar. The most frequent colour wins, so a few sprite
    // pixels do not spoil the result.
    for (uint32_t k = 0; k < 8; ++k) samples[k] = picture[(16 + 16 * k) * 160 + uint32_t(column)];
    v.curtain_colour = most_frequent(samples, 8);
    v.curtain_known = 1;
    sampled = true;
  }
  // If the curtain covers no sampled column, the colour of an earlier sample is used, and opaque
  // black before there is one.
  const uint32_t colour = v.curtain_known ? v.curtain_colour : 0xFF000000u;
  for (int32_t column = 0; column < static_cast<int32_t>(view->width); ++column) {
    const int32_t u = camera_x + column - o.scroll_x;
    if (!outside(u)) continue;
    const bool beside = u < 0 || u >= playfield_width;
    for (int32_t row = 0; row < static_cast<int32_t>(view->band_height); ++row) {
      const int32_t p = camera_y + row - o.scroll_y;
      // The live playfield keeps its own picture. band_pixel is not null here because both loops
      // stay within the view.
      if (beside || p < 0 || p >= playfield_height) *band_pixel(view, column, row) = colour;
    }
  }
}

// Frames in which Link's column was in OAM but none of his sprites was visible; a running count, 0
// for a null view.
uint32_t kestrin_enhanced_view_link_unshown_frames(const kestrin_enhanced_view *view) {
  return view ? view->overlays.link_unshown_frames : 0;
}
uint32_t kestrin_enhanced_view_link_built_frames(const kestrin_enhanced_view *view) {
  return view ? view->overlays.link_built_frames : 0;
}
// empty_frames may be null; it receives how many of the returned frames drew no pixel of Link.
uint32_t kestrin_enhanced_view_link_chained_frames(const kestrin_enhanced_view *view, uint32_t *empty_frames) {
  if (empty_frames) *empty_frames = view ? view->overlays.link_chained_empty_frames : 0;
  return view ? view->overlays.link_chained_frames : 0;
}
uint32_t kestrin_enhanced_view_link_left_line_frames(const kestrin_enhanced_view *view) {
  return view ? view->overlays.link_left_line_frames : 0;
}
uint32_t kestrin_enhanced_view_sprite_hidden(const kestrin_enhanced_view *view, uint32_t *frames) {
  if (frames) *frames = view ? view->overlays.hidden_frames : 0;
  return view ? view->overlays.hidden_pixels : 0;
}
// Returns 0 if no Link sprite was noted this frame, 1 if he came from OAM, 2 if he was built from
// his pose. The least places are in playfield coordinates and mean something only for a nonzero
// result.
uint32_t kestrin_enhanced_view_link_drawn(const kestrin_enhanced_view *view, int32_t *least_x, int32_t *least_y) {
  if (least_x) *least_x = view ? view->overlays.link_least_x : 0;
  if (least_y) *least_y = view ? view->overlays.link_least_y : 0;
  return view ? view->overlays.link_mode : 0;
}

// The three outputs are optional, and those given are set to 0 for a null view.
void kestrin_enhanced_view_large_object_counts(const kestrin_enhanced_view *view, uint32_t *captures,
                                               uint32_t *unindexed_sprites, uint32_t *uncaptured_frames) {
  const kestrin_enhanced_view_overlays *v = view ? &view->overlays : nullptr;
  if (captures) *captures = v ? v->large_captures : 0;
  if (unindexed_sprites) *unindexed_sprites = v ? v->large_unindexed_sprites : 0;
  if (uncaptured_frames) *uncaptured_frames = v ? v->large_uncaptured_frames : 0;
}

uint32_t kestrin_enhanced_view_blurb_drawn(const kestrin_enhanced_view *view) {
  return view ? view->overlays.blurb_frames : 0;
}
