// The pictures the scroll patches with its animation: the live screen, the live screen's lines at the view's
// horizontal scroll, and the captures of the rooms being scrolled. A patch renders the background twice from the
// same video state, once with the game's frozen tiles and once with the animation's, and moves a pixel of the
// picture to the second rendering only where the picture showed exactly the first: a sprite or anything else
// drawn over the background keeps its pixel.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_capture.h"
#include "view/view_handoff.h"
#include "view/view_hidden.h"
#include "view/view_map.h"
#include "view/view_render.h"
#include "view/view_scroll.h"
#include "view/view_tiles.h"

namespace {

constexpr uint32_t width = kestrin_scroll_picture_width;
constexpr uint32_t bar_rows = 16;  // the status bar above the world lines
constexpr uint32_t screen_lines = 144;
constexpr uint8_t no_objects = static_cast<uint8_t>(~kestrin_lcdc_objects);

constexpr uint32_t tile_data_size = 6144;  // a bank's tiles, below its maps
constexpr uint32_t tile_bytes = 16, bank_tiles = 384;
constexpr uint32_t map_offset = 0x1800;
constexpr uint8_t dungeon_group_bit = 4;

const uint8_t no_sprites[160] = {};  // every entry at y 0: off the screen

bool bit(const uint8_t *bitmap, uint32_t n) { return (bitmap[n / 8] >> (n % 8)) & 1u; }

// The game's copy of its LCD registers (LCDC, SCY, SCX, WY, WX), or none.
const uint8_t *register_copy(const kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  return t ? kestrin_guest_ptr(view->guest, t->lcdc_copy, 5) : nullptr;
}

// The screen's registers for the camera: the band's first line shows the game's camera plus its screen offset.
kestrin_ppu_line camera_line(const kestrin_enhanced_view *view, const uint8_t *registers, uint8_t lcdc) {
  const kestrin_enhanced_observation &o = view->observation;
  return {lcdc, static_cast<uint8_t>(o.camera_y + o.screen_offset_y - int32_t{bar_rows}),
          static_cast<uint8_t>(o.camera_x + o.screen_offset_x), registers[3], registers[4]};
}

// A background-only snapshot of one video state.
kestrin_ppu_snapshot background_snapshot(const uint8_t *vram, const uint8_t *bg_palettes, const uint32_t *colours) {
  kestrin_ppu_snapshot snapshot{};
  snapshot.vram = vram;
  snapshot.oam = no_sprites;
  snapshot.bg_palettes = bg_palettes;
  snapshot.obj_palettes = bg_palettes;
  snapshot.colour_table = colours;
  return snapshot;
}

// What a patch renders from: both banks (16 KiB, maps included), the background palettes, one set of registers
// for every line, and the colour table.
struct patch_source {
  const uint8_t *vram;
  const uint8_t *bg_palettes;
  kestrin_ppu_line line;
  const uint32_t *colours;
};

// Patches the 128 world rows of `picture` (rows at stride 160; row k shows screen line 16 + k) into
// `destination`: A is the background as the source shows it, B the same with the animation's tiles (`write_tiles`
// writes them into both banks of a copy of the source's VRAM, bank 1 at 8192); a pixel takes B where A and B differ
// and the picture equals A. Answers the pixels taken from B.
template <typename TileWriter>
uint32_t redraw(kestrin_enhanced_view_scroll &s, const uint32_t *picture, uint32_t *destination,
                const patch_source &source, const TileWriter &write_tiles) {
  kestrin_enhanced_scroll_pictures &p = s.pictures;
  kestrin_ppu_snapshot snapshot = background_snapshot(source.vram, source.bg_palettes, source.colours);
  std::fill(std::begin(snapshot.lines), std::end(snapshot.lines), source.line);
  kestrin_ppu_render_wide_lines(&snapshot, p.render_a, width, bar_rows, screen_lines);
  std::memcpy(p.vram, source.vram, sizeof p.vram);
  write_tiles(p.vram);
  snapshot.vram = p.vram;
  kestrin_ppu_render_wide_lines(&snapshot, p.render_b, width, bar_rows, screen_lines);
  uint32_t taken = 0;
  const uint32_t *a = p.render_a + bar_rows * width, *b = p.render_b + bar_rows * width;
  for (uint32_t i = 0; i < kestrin_scroll_world_lines * width; ++i) {
    const bool take = a[i] != b[i] && picture[i] == a[i];
    destination[i] = take ? b[i] : picture[i];
    taken += take ? 1u : 0u;
  }
  return taken;
}

// The horizontal scroll of band line k as the view shows it: the camera's, the view subtracting no median of its
// own (the compositor's line base is 0), plus the sway table's entry while the sway is on, else the game's
// recorded offset.
uint8_t view_scx(const kestrin_enhanced_view *view, uint8_t camera_scx, uint32_t k) {
  const kestrin_enhanced_view_frame &f = view->composed;
  const int16_t *offsets = f.sway && f.line_dx_used ? f.line_dx_used : view->mode.dx;
  return static_cast<uint8_t>(camera_scx + static_cast<uint8_t>(offsets[k]));
}

// The game's lines (the camera's registers with its recorded offsets on the band's lines) and the view's (the
// same with the view's horizontal scroll).
void sway_lines(const kestrin_enhanced_view *view, kestrin_ppu_line base, kestrin_ppu_line *game,
                kestrin_ppu_line *shown) {
  const kestrin_enhanced_view_mode &mode = view->mode;
  for (uint32_t line = 0; line < screen_lines; ++line) {
    game[line] = shown[line] = base;
    if (line < bar_rows) continue;
    const uint32_t k = line - bar_rows;
    game[line].scx = static_cast<uint8_t>(base.scx + static_cast<uint8_t>(mode.dx[k]));
    game[line].scy = shown[line].scy = static_cast<uint8_t>(base.scy + static_cast<uint8_t>(mode.dy[k]));
    shown[line].scx = view_scx(view, base.scx, k);
  }
}

// A captured picture and the video state it was rendered from; current: the scroll's patch was made from it.
struct capture_source {
  kestrin_rgb555_rows picture;
  const uint8_t *vram;
  const uint8_t *bg_palettes;
  kestrin_ppu_line line;
  bool current;
};

// Which 0: the live capture's source area with the video state the scroll kept for it; which 1: the kept left
// image with its own copies. Its patch is current while no keep or forget has marked it out of date.
bool capture_of(kestrin_enhanced_view *view, uint32_t which, capture_source *c) {
  const bool current = which < kestrin_scroll_captures && view->scroll.pictures.capture_made[which] != 0;
  if (which == 0) {
    const kestrin_scroll_kept_capture &k = view->scroll.kept;
    if (!k.kept) return false;
    *c = {ev_source_area(view), k.vram, k.palettes, k.registers, current};
  } else if (which == 1) {
    const kestrin_kept_left_image &k = view->handoff.kept;
    if (!k.valid) return false;
    *c = {{k.rgb555, width, kestrin_scroll_world_lines}, k.vram, k.bg_palettes, k.registers, current};
  } else {
    return false;
  }
  return c->picture.words && c->picture.width == width && c->picture.height == kestrin_scroll_world_lines;
}

// Appends a captured room's picture as an area at its world position, its edge-sprite source the video state it
// was drawn from (tile data copied into the areas' layout: bank 0's 6144 bytes, then bank 1's). False when there
// is no picture or the area list is full.
bool append_capture(kestrin_enhanced_view *view, uint32_t which, kestrin_rgb555_rows picture, int32_t x, int32_t y,
                    const uint8_t *vram, kestrin_ppu_line line) {
  kestrin_enhanced_view_frame &f = view->composed;
  if (!picture.words || f.area_count >= std::size(f.areas)) return false;
  if (f.area_count < kestrin_enhanced_max_areas) {
    uint8_t *tiles = view->scroll.pictures.edge_tiles[which];
    std::memcpy(tiles, vram, tile_data_size);
    std::memcpy(tiles + tile_data_size, vram + kestrin_scroll_bank_size, tile_data_size);
    kestrin_enhanced_edge_area &edge = f.edge_areas[f.area_count + 1];
    edge.tiles = tiles;
    edge.maps = vram + map_offset;
    edge.attributes = vram + kestrin_scroll_bank_size + map_offset;
    edge.lcdc = static_cast<uint8_t>(line.lcdc | kestrin_lcdc_display);
    edge.scy = line.scy;
    edge.scx = line.scx;
    edge.wy = line.wy;
    edge.wx = line.wx;
  }
  f.areas[f.area_count++] = kestrin_enhanced_area{x, y, picture.words, width, kestrin_scroll_world_lines, 0, 0, 0};
  return true;
}

// The frames an entry gave way to the held left image: all of them, and the run of them at rest. A busy frame,
// a frame without one, or no image restarts the run.
void count_left_yields(kestrin_enhanced_view *view, bool held, bool yielded) {
  kestrin_enhanced_view_counters &c = view->counters;
  if (held && yielded) ++c.left_image_frames;
  if (!held || !yielded || view->observation.not_at_rest) {
    c.left_image_run = 0;
    return;
  }
  c.left_image_longest = std::max(c.left_image_longest, ++c.left_image_run);
}

}  // namespace

void ev_place_scroll_captures(kestrin_enhanced_view *view, int left_yielded) {
  const kestrin_enhanced_view_capture &c = view->capture;
  const uint8_t group = view->observer.group;
  if (ev_source_is_scroll_source(view) && !ev_entry_drawable(view, ev_find_entry(view, c.group, c.room)) &&
      append_capture(view, 0, ev_scroll_capture(view, 0), c.x, c.y, view->scroll.kept.vram,
                     view->scroll.kept.registers) &&
      c.group == group && !(group & dungeon_group_bit)) {
    ev_mark_room_drawn(view, c.room);
  }
  const kestrin_kept_left_image &k = view->handoff.kept;
  count_left_yields(view, k.valid != 0, left_yielded != 0);
  if (k.valid && append_capture(view, 1, ev_scroll_capture(view, 1), k.x, k.y, k.vram, k.registers) &&
      k.group == group) {
    ev_mark_room_drawn(view, k.room);
  }
}

const uint32_t *ev_scroll_window(kestrin_enhanced_view *view) {
  const uint32_t *core_picture = view->core ? kestrin_core_pixels(view->core) : nullptr;
  kestrin_enhanced_view_scroll &s = view->scroll;
  if (!s.active || !s.changed || view->mode.lines_differ || !core_picture || !view->guest) return core_picture;
  const uint8_t *registers = register_copy(view);
  const uint8_t *bg = kestrin_guest_bg_palettes(view->guest);
  const uint8_t *vram = kestrin_guest_vram(view->guest, 0);
  if (!registers || !bg || !vram) return core_picture;
  ev_refresh_colours(view);
  const uint32_t *colours = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  const auto lcdc = static_cast<uint8_t>((registers[0] & no_objects) | kestrin_lcdc_display);
  const patch_source source{vram, bg, camera_line(view, registers, lcdc), colours};
  std::memcpy(s.pictures.window, core_picture, bar_rows * width * sizeof *core_picture);
  s.counters.patched += redraw(s, core_picture + bar_rows * width, s.pictures.window + bar_rows * width, source,
                               [&s](uint8_t *tiles) { ev_scroll_write_tiles(&s, tiles); });
  return s.pictures.window;
}

const uint32_t *ev_sway_window(kestrin_enhanced_view *view, const uint32_t *window) {
  kestrin_enhanced_view_scroll &s = view->scroll;
  kestrin_enhanced_scroll_pictures &p = s.pictures;
  const uint8_t *registers = register_copy(view);
  const uint8_t *bg = view->guest ? kestrin_guest_bg_palettes(view->guest) : nullptr;
  const uint8_t *live = view->guest ? kestrin_guest_vram(view->guest, 0) : nullptr;
  if (!window || !registers || !bg || !live) return window;
  ev_refresh_colours(view);
  const uint32_t *colours = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  // The patched window shows the animation's tiles: the shown banks hold them this composition.
  const uint8_t *vram = window == p.window && s.active ? s.shown_vram[0] : live;
  kestrin_ppu_snapshot game = background_snapshot(vram, bg, colours);
  kestrin_ppu_snapshot shown = game;
  const auto lcdc = static_cast<uint8_t>(registers[0] | kestrin_lcdc_display);
  sway_lines(view, camera_line(view, registers, lcdc), game.lines, shown.lines);
  std::memcpy(p.sway, window, sizeof p.sway);
  uint32_t line = bar_rows;
  while (line < screen_lines) {
    if (game.lines[line].scx == shown.lines[line].scx) {
      ++line;
      continue;
    }
    uint32_t end = line + 1;
    while (end < screen_lines && game.lines[end].scx != shown.lines[end].scx) ++end;
    kestrin_ppu_render_wide_lines(&game, p.render_a, width, line, end);
    kestrin_ppu_render_wide_lines(&shown, p.render_b, width, line, end);
    for (uint32_t i = line * width; i < end * width; ++i)
      if (window[i] == p.render_a[i]) p.sway[i] = p.render_b[i];
    line = end;
  }
  return p.sway;
}

namespace {

// The tile animation the kept left image's room shares with the live room at rest: the key of the live tiles the
// tracker saw animated (the mask, then each such tile's 16 live bytes), with both live banks; 0 when the room
// ran another animation or none, the game is not at rest in play, or no tile is animated.
uint64_t shared_animation_key(kestrin_enhanced_view *view, const uint8_t *live[2]) {
  const kestrin_kept_left_image &k = view->handoff.kept;
  const kestrin_enhanced_observation &o = view->observation;
  if (!k.animation_known || o.not_at_rest || !o.playing) return 0;
  uint32_t known = 0;
  uint8_t group = 0, index = 0;
  ev_live_animation_identity(view, &known, &group, &index);
  live[0] = ev_shown_vram(view, 0);
  live[1] = ev_shown_vram(view, 1);
  if (!known || group != k.animation_group || index != k.animation_index || !live[0] || !live[1]) return 0;
  const uint8_t *mask = view->render.live_animated;
  uint64_t key = kestrin_guest_hash(mask, kestrin_picture_bitmap_size, kestrin_guest_hash_basis);
  bool any = false;
  for (uint32_t n = 0; n < kestrin_tiles_count; ++n) {
    if (!bit(mask, n)) continue;
    any = true;
    key = kestrin_guest_hash(live[n / bank_tiles] + (n % bank_tiles) * tile_bytes, tile_bytes, key);
  }
  return any ? key | 1 : 0;
}

// Writes the live tiles the tracker saw animated into both banks of `vram` (bank 1 at 8192).
void write_live_animated(const kestrin_enhanced_view *view, const uint8_t *const live[2], uint8_t *vram) {
  for (uint32_t n = 0; n < kestrin_tiles_count; ++n) {
    if (!bit(view->render.live_animated, n)) continue;
    const uint32_t b = n / bank_tiles, offset = (n % bank_tiles) * tile_bytes;
    std::memcpy(vram + b * kestrin_scroll_bank_size + offset, live[b] + offset, tile_bytes);
  }
}

}  // namespace

kestrin_rgb555_rows ev_scroll_capture(kestrin_enhanced_view *view, uint32_t which) {
  capture_source c{};
  if (!capture_of(view, which, &c)) return {};
  kestrin_enhanced_view_scroll &s = view->scroll;
  kestrin_enhanced_scroll_pictures &p = s.pictures;
  if (!view->identity) return c.picture;
  uint32_t *patched = p.capture[which];
  const kestrin_rgb555_rows rows{patched, width, kestrin_scroll_world_lines};
  const patch_source source{c.vram, c.bg_palettes, c.line, view->identity.get()};
  // At rest the room left keeps the live room's animation going, where it runs the same one.
  if (!s.active && which == 1) {
    const uint8_t *live[2] = {};
    const uint64_t key = shared_animation_key(view, live);
    if (key == 0) return c.picture;
    if (c.current && p.capture_rest_key[which] == key) return rows;
    redraw(s, c.picture.words, patched, source, [&](uint8_t *tiles) { write_live_animated(view, live, tiles); });
    p.capture_made[which] = 1;
    p.capture_rest_key[which] = key;
    return rows;
  }
  if (!s.active || !s.changed) return c.picture;
  if (c.current && p.capture_rest_key[which] == 0 && p.capture_generation[which] == s.generation) return rows;
  redraw(s, c.picture.words, patched, source, [&s](uint8_t *tiles) { ev_scroll_write_tiles(&s, tiles); });
  p.capture_made[which] = 1;
  p.capture_generation[which] = s.generation;
  p.capture_rest_key[which] = 0;
  return rows;
}

void ev_scroll_capture_outdated(kestrin_enhanced_view *view, uint32_t which) {
  if (which < kestrin_scroll_captures) view->scroll.pictures.capture_made[which] = 0;
}
