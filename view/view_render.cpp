/*
 * Turns cached room entries into 32-bit pixel pictures with a software PPU and places them as
 * areas of the composed frame. ev_place_neighbours walks the cache and asks for pixels, which
 * leads through ev_entry_picture to picture_pixels. There three hashes, from broad to exact,
 * decide whether the entry's stored picture still holds, and a per-frame budget may put a redraw
 * off. Only then are tiles, maps and palettes assembled in the view's render state, which all
 * entries share, and the whole picture or just its changed lines drawn. ev_render_frame_start has
 * to run each frame before the first picture, because it clears the budget count and the cached
 * hash of the live tiles.
 */
#include "view/view_render.h"

#include <algorithm>
#include <cstring>

#include "game/bytes.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_handoff.h"
#include "view/view_map.h"
#include "view/view_poses.h"
#include "view/view_tint.h"

namespace {

// 8 by 8 pixels at 2 bits each.
constexpr uint32_t tile_bytes = 16;
// 384 tiles of 16 bytes fill the 6144 bytes of tile data at the start of each VRAM bank.
constexpr uint32_t bank_tiles = 384;
constexpr uint32_t map_side = 32;
constexpr uint32_t map_columns_shown = 21;  // 160 pixels and a part column
constexpr uint32_t band_map_rows = 2;       // picture line 0 is screen line 16
constexpr int32_t sprite_top = 32;          // OAM y of a sprite on picture line 0 (screen line 16)

void set_bit(uint8_t *bitmap, uint32_t n) { bitmap[n / 8] = static_cast<uint8_t>(bitmap[n / 8] | (1u << (n % 8))); }
bool bit(const uint8_t *bitmap, uint32_t n) { return (bitmap[n / 8] >> (n % 8)) & 1u; }

// The tile a background map cell draws, 0-767.
uint32_t map_tile(uint8_t byte, uint8_t attribute, uint8_t lcdc) {
  // With LCDC bit 4 clear the map byte is signed around tile 256: 0x00 gives 256, 0x7F gives 383
  // and 0x80 gives 128.
  const uint32_t tile = (lcdc & 0x10) ? byte : static_cast<uint32_t>(static_cast<int8_t>(byte) + 256);
  // Attribute bit 3 picks VRAM bank 1, whose tiles are numbered 384 to 767 here and in each
  // bitmap.
  return tile + ((attribute & 0x08) ? bank_tiles : 0);
}

// Tests only the cells in view, not the whole map row. With scx 20 and origin_x 4 the first column
// is 16 >> 3 = 2, so columns 2 to 22 are checked, wrapping from 31 to 0.
bool row_dirty(const kestrin_picture_lines_input &in, uint32_t row) {
  const uint32_t first = ((static_cast<uint32_t>(in.scx - in.origin_x) & 0xFFu) >> 3);
  for (uint32_t c = 0; c < map_columns_shown; ++c) {
    const uint32_t cell = row * map_side + (first + c) % map_side;
    if (bit(in.changed, map_tile(in.maps[cell], in.attributes[cell], in.lcdc))) return true;
  }
  return false;
}

uint32_t mark(uint8_t *lines, int32_t top, int32_t height) {
  uint32_t marked = 0;
  for (int32_t y = top < 0 ? 0 : top; y < top + height && y < static_cast<int32_t>(kestrin_picture_lines); ++y) {
    marked += lines[y] ? 0u : 1u;
    lines[y] = 1;
  }
  return marked;
}

// A sprite's tiles (one, or two for 16-line sprites) include a changed one. Sprites address their bank's 256
// tiles from 0x8000.
bool sprite_tile_changed(const uint8_t *changed, const uint8_t *sprite, bool tall) {
  const uint32_t bank = (sprite[3] & 0x08) ? bank_tiles : 0;
  // For 16-line sprites bit 0 of the tile number is ignored: 5 means tiles 4 and 5.
  const uint32_t tile = tall ? (sprite[2] & 0xFEu) : sprite[2];
  return bit(changed, bank + tile) || (tall && bit(changed, bank + tile + 1));
}

// Works by whole lines and ignores x, so a sprite beside the picture still marks its lines. That
// costs a redraw but misses nothing.
uint32_t mark_sprites(const kestrin_picture_lines_input &in, uint8_t *lines) {
  const bool tall = (in.lcdc & 0x04) != 0;
  const int32_t height = tall ? 16 : 8;
  uint32_t marked = 0;
  for (uint32_t s = 0; s < 40; ++s) {
    const uint8_t *now = in.oam + 4 * s;
    const uint8_t *before = in.last_oam + 4 * s;
    // Comparing all four bytes catches a new tile or attribute as well as a move. The old lines
    // are marked too, since the sprite has to be erased there.
    if (std::memcmp(now, before, 4) != 0) {
      marked += mark(lines, before[0] - sprite_top, height);
      marked += mark(lines, now[0] - sprite_top, height);
    } else if (sprite_tile_changed(in.changed, now, tall)) {
      marked += mark(lines, now[0] - sprite_top, height);
    }
  }
  return marked;
}

int channel_distance(uint16_t a, uint16_t b, uint32_t shift) {
  const int x = (a >> shift) & 31, y = (b >> shift) & 31;
  return x > y ? x - y : y - x;
}

}  // namespace

// Shares a fixed number of redraws a frame among the pictures. Past that number a picture that may
// wait keeps its old pixels, for at most kestrin_picture_longest_wait frames in a row, and is then
// drawn regardless. A caller that may not wait is told to render and uses up none of the budget.
kestrin_picture_budget ev_render_budget(kestrin_enhanced_picture_wait *wait, uint32_t *rerenders,
                                        kestrin_enhanced_render_counters *counters, uint32_t frame, int may_wait) {
  kestrin_picture_budget answer = kestrin_picture_render;
  if (may_wait && *rerenders >= kestrin_picture_rerenders_a_frame) {
    // A gap ends the run of waits: after waiting in frames 10 and 11, a wait in frame 13 counts
    // from 1 again.
    if (!wait->waiting || wait->last_waited != frame - 1u) wait->start_frame = frame;
    // Counts the current frame too: a wait begun in frame 10 is 3 long in frame 12.
    const uint32_t waited = frame - wait->start_frame + 1u;
    if (waited <= kestrin_picture_longest_wait) {
      wait->waiting = 1;
      wait->last_waited = frame;
      if (waited > counters->longest_wait) counters->longest_wait = waited;
      return kestrin_picture_wait;
    }
    answer = kestrin_picture_forced;
    ++counters->forced;
  }
  // Forced redraws are counted as well, so the count can pass the limit.
  if (may_wait) ++*rerenders;
  wait->waiting = 0;
  return answer;
}

// Covers all 1024 map cells, not just those in view, so the result does not depend on the scroll
// registers.
void ev_used_tiles(const uint8_t *maps, const uint8_t *attributes, uint8_t lcdc, uint8_t *used_out) {
  std::memset(used_out, 0, kestrin_picture_bitmap_size);
  for (uint32_t cell = 0; cell < map_side * map_side; ++cell)
    set_bit(used_out, map_tile(maps[cell], attributes[cell], lcdc));
}

uint32_t ev_changed_tiles(const uint8_t *tiles, const uint8_t *last_tiles, uint8_t *changed_out) {
  std::memset(changed_out, 0, kestrin_picture_bitmap_size);
  uint32_t count = 0;
  for (uint32_t t = 0; t < kestrin_picture_tile_count; ++t) {
    if (std::memcmp(tiles + t * tile_bytes, last_tiles + t * tile_bytes, tile_bytes) != 0) {
      set_bit(changed_out, t);
      ++count;
    }
  }
  return count;
}

// Judges each map row once, then gives every picture line the verdict of the row it shows, and
// last adds the sprites' lines. Returns the number of distinct lines marked.
uint32_t ev_changed_lines(const kestrin_picture_lines_input *input, uint8_t *lines_out) {
  const kestrin_picture_lines_input &in = *input;
  std::memset(lines_out, 0, kestrin_picture_lines);
  bool dirty[map_side];
  for (uint32_t row = 0; row < map_side; ++row) dirty[row] = row_dirty(in, row);
  uint32_t marked = 0;
  for (uint32_t y = 0; y < kestrin_picture_lines; ++y) {
    // The line in background coordinates, wrapping at 256. With scy 10, origin_y 2 and y 5 it is
    // 13, which lies in row 1, or map row 3 once the two band rows are added.
    const uint32_t shown = (static_cast<uint32_t>(in.scy - in.origin_y) + y) & 0xFFu;
    if (dirty[((shown >> 3) + band_map_rows) % map_side]) marked += mark(lines_out, static_cast<int32_t>(y), 1);
  }
  // Without both sprite tables there is nothing to compare, and only background changes count.
  if (in.oam && in.last_oam) marked += mark_sprites(in, lines_out);
  return marked;
}

// Answers 1 only for palettes that are near but not equal: some channel differs and none by more
// than 2 steps of 31. Channels of 31 and 29 pass, 31 and 28 fail. Equal palettes answer 0, so
// ev_live_palettes_chosen then keeps the room's own.
int ev_palettes_close(const uint8_t *live, const uint8_t *own) {
  bool differs = false;
  for (uint32_t c = 0; c < 32; ++c) {
    const uint16_t a = kestrin::game::le16(live + 2 * c), b = kestrin::game::le16(own + 2 * c);
    for (uint32_t shift : {0u, 5u, 10u}) {
      const int d = channel_distance(a, b, shift);
      if (d > 2) return 0;
      differs = differs || d > 0;
    }
  }
  return differs ? 1 : 0;
}

// During a scroll the view's own copies stand in for the guest's banks 0 and 1. A null view gives
// null.
const uint8_t *ev_shown_vram(kestrin_enhanced_view *view, uint32_t bank) {
  if (view && view->scroll.active && bank < 2) return view->scroll.shown_vram[bank];
  return view ? kestrin_guest_vram(view->guest, bank) : nullptr;
}

// Follows the same scroll flag as ev_shown_vram, so that the bitmap and the tiles come from the
// same source. Unlike that function it needs a view.
const uint8_t *ev_shown_animated(kestrin_enhanced_view *view) {
  return view->scroll.active ? view->scroll.shown_animated : view->render.live_animated;
}

// On 0 the caller must not read tiles from banks_out, as one or both banks are null. The fallback
// is then the entry's terrain, or null for a large room.
int ev_picture_banks(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const uint8_t **banks_out,
                     const uint32_t **fallback) {
  banks_out[0] = ev_shown_vram(view, 0);
  banks_out[1] = ev_shown_vram(view, 1);
  *fallback = nullptr;
  if (banks_out[0] && banks_out[1]) return 1;
  if (!entry->large) *fallback = entry->terrain;
  return 0;
}

namespace {

constexpr uint32_t small_width = 160, large_width = 240;
constexpr uint32_t large_height = 176;
constexpr uint32_t first_picture_line = 16;  // renderer line of picture row 0
constexpr uint32_t oam_size = 160;
constexpr uint32_t palette_size = 64;

// Each result is passed as the start of the next call, which chains the parts of a key in a fixed
// order.
uint64_t hash(const void *bytes, size_t length, uint64_t start) { return kestrin_guest_hash(bytes, length, start); }
uint64_t hash_byte(uint8_t byte, uint64_t start) { return hash(&byte, 1, start); }

// Reads the game variable whose address the given table field holds, and answers 0 without a guest
// or its tables.
uint8_t game_byte(kestrin_enhanced_view *view, uint32_t kestrin_guest_table_set::*entry) {
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  return t ? kestrin_guest_read8_or(view->guest, t->*entry, 0) : 0;
}

// The room's animation is the live room's: its animation group and the first byte of its record are the game's.
bool same_animation(kestrin_enhanced_view *view, const kestrin_enhanced_entry &e) {
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  if (!t) return false;
  return kestrin_guest_read8_or(view->guest, t->captured_variables[1], 0) == e.animation_group &&
         kestrin_guest_read8_or(view->guest, t->animation_index, 0) == e.animation.index;
}

const uint8_t *tile_at(const uint8_t *const banks[2], uint32_t tile) {
  // Tile 400 is tile 16 of bank 1, at byte 256.
  return banks[tile / bank_tiles] + (tile % bank_tiles) * tile_bytes;
}

// The listed animation image i is a tile of the room's map (0 for an image outside the 768 tiles).
bool used_image(const kestrin_enhanced_entry &e, uint32_t i) {
  const int32_t tile = e.animation_tiles[i];
  return tile >= 0 && tile < static_cast<int32_t>(kestrin_picture_tile_count) && bit(e.used_tiles, tile);
}

// What one call works from: the flags and inputs that the keys and the render share.
struct Picture {
  kestrin_enhanced_view *view;
  kestrin_enhanced_entry *entry;
  // The shown VRAM banks, both set once ev_picture_banks has answered 1.
  const uint8_t *banks[2];
  // Bitmap of the shown tiles that are animated, one bit for each of the 768 tiles.
  const uint8_t *animated;
  const uint8_t *live_bg;
  const uint8_t *live_obj;
  const uint8_t *plain;     // none without sprites
  const uint8_t *composed;  // none without sprites
  uint64_t live_hash;
  // In order: the room shares the live animation, both sprite tables were given, those two tables
  // differ, and the live background palettes are used.
  bool same, sprites, composed_differs, live;
  // Low byte of the view's signed fade; choose_palettes turns it back into a signed number.
  uint8_t fade;
  // Low byte of the view's colours_built_for, hashed so that a rebuilt colour table makes old
  // pictures stale.
  uint8_t generation;
};

bool tint_active(const Picture &p) { return p.view->tint.active != 0; }

uint64_t hash_tint(const Picture &p, uint64_t h) {
  return tint_active(p) ? hash(&p.view->tint.key, sizeof p.view->tint.key, h) : h;
}

// Steps 4 and 5: the inputs that change all at once.
uint64_t outer_key(const Picture &p) {
  uint64_t h = kestrin_guest_hash_basis;
  // The live tiles count here only for a room that shares the live animation. For other rooms they
  // enter through inner_key.
  if (p.same) h = hash(p.animated, kestrin_picture_bitmap_size, p.live_hash);
  // The plain table goes in, not the composed one, so a change in the composed sprites alone
  // leaves this key equal and the redraw may wait.
  if (p.sprites) h = hash(p.plain, oam_size, h);
  h = hash_byte(p.fade, h);
  h = hash_byte(p.generation, h);
  // The byte 1 or 0 keeps a picture in live colours apart from one in the room's own, tinted
  // colours.
  if (p.live) return hash(p.live_bg, palette_size, hash_byte(1, h));
  return hash_tint(p, hash_byte(0, h));
}

// Step 6: the outer key and the room's own animation progress.
uint64_t inner_key(const Picture &p, uint64_t outer) {
  const kestrin_enhanced_entry &e = *p.entry;
  uint64_t h = outer;
  // A room with its own animation is keyed by its change count. If it lists images, the live tiles
  // count too, because assemble_snapshot can copy from them.
  if (!p.same) {
    uint8_t changes[4];
    kestrin::game::put_le32(changes, e.animation_changes);
    h = hash(changes, sizeof changes, h);
    if (e.animation_image_count) h = hash(&p.live_hash, sizeof p.live_hash, h);
  }
  if (p.composed_differs) h = hash(p.composed, oam_size, h);
  return h;
}

// Step 8: the tiles and palettes the picture depends on.
uint64_t detail_key(const Picture &p) {
  // Slower than the other keys but narrower: it hashes the contents of tiles the picture can show,
  // so a change to a live tile the room does not use leaves it equal and saves a redraw.
  const kestrin_enhanced_entry &e = *p.entry;
  const uint8_t seed[4] = {p.same, p.sprites, p.live, p.fade};
  uint64_t h = hash(seed, sizeof seed, kestrin_guest_hash_basis);
  for (uint32_t k = 0; k < kestrin_picture_bitmap_size; ++k) {
    const uint8_t live = p.same ? static_cast<uint8_t>(p.animated[k] & e.used_tiles[k]) : 0;
    // With sprites a changed tile counts even if the background map does not use it, since a
    // sprite may draw it.
    const uint8_t own = p.sprites ? e.changed_tiles[k] : static_cast<uint8_t>(e.changed_tiles[k] & e.used_tiles[k]);
    if (!live && !own) continue;
    // The position and both masks are hashed before the data, so equal bytes in another tile give
    // a different input.
    const uint8_t head[3] = {static_cast<uint8_t>(k), live, own};
    h = hash(head, sizeof head, h);
    for (uint32_t b = 0; b < 8; ++b) {
      // Bit 3 of bitmap byte 5 is tile 43.
      const uint32_t tile = 8 * k + b;
      if ((live >> b) & 1u) h = hash(tile_at(p.banks, tile), tile_bytes, h);
      if ((own >> b) & 1u) h = hash(&e.tile_data[0][0] + tile * tile_bytes, tile_bytes, h);
    }
  }
  if (!p.same) {
    for (uint32_t i = 0; i < std::min(e.animation_image_count, kestrin_enhanced_max_animation_images); ++i)
      if (used_image(e, i)) h = hash(tile_at(p.banks, static_cast<uint32_t>(e.animation_tiles[i])), tile_bytes, h);
  }
  if (p.sprites) h = hash(p.composed, oam_size, h);
  if (p.live) {
    h = hash(p.live_bg, palette_size, h);
    if (p.sprites && p.live_obj) h = hash(p.live_obj, palette_size, h);
  } else {
    h = hash_tint(p, h);
  }
  return hash_byte(p.generation, h);
}

// Step 12: the entry's tiles and maps as VRAM, with the live frames of its animation images where the shown
// tile is that image as the ROM holds it.
void assemble_snapshot(const Picture &p) {
  kestrin_enhanced_view_render &r = p.view->render;
  const kestrin_enhanced_entry &e = *p.entry;
  std::memcpy(r.tiles, e.tile_data, sizeof r.tiles);
  const uint8_t *rom = p.view->rom.get();
  // Without a ROM the size is 0, the range check below fails for every image, and the entry's own
  // tiles stay.
  const size_t rom_size = rom ? p.view->rom_size : 0;
  for (uint32_t i = 0; i < std::min(e.animation_image_count, kestrin_enhanced_max_animation_images); ++i) {
    if (!used_image(e, i)) continue;
    const uint32_t tile = static_cast<uint32_t>(e.animation_tiles[i]);
    // Where the animation is shared, only tiles marked as animated are taken from the live banks.
    if (p.same && !bit(p.animated, tile)) continue;
    const int32_t position = e.animation_positions[i];
    if (position < 0 || static_cast<size_t>(position) + tile_bytes > rom_size) continue;
    const uint8_t *live = tile_at(p.banks, tile);
    // A live tile that does not match the ROM image may hold other graphics at the moment, so the
    // entry's own tile is kept.
    if (std::memcmp(live, rom + position, tile_bytes) == 0) std::memcpy(r.tiles + tile * tile_bytes, live, tile_bytes);
  }
  // Each 8 KiB bank holds 6144 bytes of tiles and then the map at 0x1800: tile numbers in bank 0,
  // attributes in bank 1.
  constexpr uint32_t bank_size = 0x2000, maps_at = 0x1800;
  for (uint32_t bank = 0; bank < 2; ++bank) {
    std::memcpy(r.vram + bank * bank_size, r.tiles + bank * 6144, 6144);
    std::memcpy(r.vram + bank * bank_size + maps_at, e.maps[bank], sizeof e.maps[bank]);
  }
}

// Step 13: the live palettes, or the room's own tinted to the live scene and faded.
void choose_palettes(const Picture &p) {
  kestrin_enhanced_view_render &r = p.view->render;
  const kestrin_enhanced_entry &e = *p.entry;
  std::memcpy(r.obj_palettes, p.live && p.live_obj ? p.live_obj : e.object_palettes, palette_size);
  if (p.live) {
    std::memcpy(r.bg_palettes, p.live_bg, palette_size);
    // Live colours are used as they are, with neither tint nor fade added.
    return;
  }
  std::memcpy(r.bg_palettes, e.background_palettes, palette_size);
  const kestrin_enhanced_tint_state &tint = p.view->tint;
  // The tint is applied in place, reading and writing the same palette buffer, and must come
  // before the fade.
  if (tint_active(p))
    kestrin_enhanced_scene_tinted(r.bg_palettes, tint.reference, tint.live, tint.differing, &tint.map, r.bg_palettes);
  // A byte of 0xFE is a fade of -2. A nonzero fade gets this far only when there are no live
  // background palettes, because ev_live_palettes_chosen otherwise picks them.
  const int32_t fade = static_cast<int8_t>(p.fade);
  if (fade == 0) return;
  for (uint32_t c = 0; c < palette_size / 2; ++c) {
    const uint16_t colour = kestrin::game::le16(r.bg_palettes + 2 * c);
    uint16_t faded = 0;
    for (uint32_t shift : {0u, 5u, 10u}) {
      // Channels stop at the ends of their range: 30 with a fade of 4 becomes 31, not 34, which
      // would spill into the next channel.
      const int32_t channel = std::clamp(static_cast<int32_t>((colour >> shift) & 31) + fade, 0, 31);
      faded = static_cast<uint16_t>(faded | channel << shift);
    }
    kestrin::game::put_le16(r.bg_palettes + 2 * c, faded);
  }
}

// The display bit 7 is forced on, and the sprite bit 1 follows whether sprites are drawn, whatever
// the captured register says.
uint8_t render_lcdc(const Picture &p) {
  const uint8_t lcdc = p.entry->registers[0];
  return p.sprites ? static_cast<uint8_t>(lcdc | 0x82) : static_cast<uint8_t>((lcdc & ~0x02) | 0x80);
}

// Step 14: the LCDC byte seeded with the background palettes used (and the sprites and their palettes).
uint64_t render_key(const Picture &p) {
  // Decides whether a redraw by lines is possible at all. Tiles and composed sprites are left out
  // because render_changed_lines compares those itself. Must run after choose_palettes, whose
  // output it hashes.
  const kestrin_enhanced_view_render &r = p.view->render;
  uint64_t h = hash(r.bg_palettes, palette_size, kestrin_guest_hash_basis);
  h = hash_byte(render_lcdc(p), h);
  if (p.sprites) h = hash(r.obj_palettes, palette_size, hash(p.plain, oam_size, h));
  return h;
}

// The renderer's snapshot of the room with every line's registers; `second` moves SCY down 128 lines.
kestrin_ppu_snapshot snapshot_of(const Picture &p, bool second) {
  // The snapshot only points into the shared render buffers and the sprite table, so it must be
  // used before the next picture is assembled.
  kestrin_enhanced_view_render &r = p.view->render;
  const kestrin_enhanced_entry &e = *p.entry;
  static constexpr uint8_t no_sprites[oam_size] = {};
  const uint32_t *table = p.view->colours_built_for >= 0 ? p.view->colours.get() : nullptr;
  kestrin_ppu_snapshot s{r.vram, p.sprites ? p.composed : no_sprites, r.bg_palettes, r.obj_palettes, table, {}};
  // Taking off the capture's scroll undoes the camera offset, and the byte wraps as the register
  // does: 4 less 8 gives 252.
  const uint8_t scy = static_cast<uint8_t>(e.registers[1] - e.capture_scroll_y + (second ? 128 : 0));
  const kestrin_ppu_line line{render_lcdc(p), scy, static_cast<uint8_t>(e.registers[2] - e.capture_scroll_x),
                              e.registers[3], e.registers[4]};
  std::fill(std::begin(s.lines), std::end(s.lines), line);
  return s;
}

// Picture rows [row, row + count) from renderer lines 16 + line on.
void render_rows(const Picture &p, const kestrin_ppu_snapshot &s, uint32_t row, uint32_t line, uint32_t count) {
  const uint32_t width = p.entry->large ? large_width : small_width;
  // The renderer fills a shared line buffer indexed by renderer line, from which the rows are
  // copied into the entry. Row and line differ only for the second pass of a large room.
  uint32_t *lines = p.view->render.lines;
  kestrin_ppu_render_wide_lines(&s, lines, width, first_picture_line + line, first_picture_line + line + count);
  std::memcpy(p.entry->rendered_picture + row * width, lines + (first_picture_line + line) * width,
              sizeof(uint32_t) * width * count);
}

// Step 17: the whole picture; a large room's last 48 rows in a second pass.
void render_whole(const Picture &p) {
  render_rows(p, snapshot_of(p, false), 0, 0, kestrin_picture_lines);
  if (p.entry->large)
    render_rows(p, snapshot_of(p, true), kestrin_picture_lines, 0, large_height - kestrin_picture_lines);
}

// Step 16: only the lines that can show a changed tile or a moved sprite. Answers false when every line must be
// drawn.
bool render_changed_lines(const Picture &p) {
  kestrin_enhanced_view_render &r = p.view->render;
  kestrin_enhanced_entry &e = *p.entry;
  uint8_t changed[kestrin_picture_bitmap_size];
  // Compares with the tiles the stored picture was last drawn from, not with those of the previous
  // frame.
  ev_changed_tiles(r.tiles, &e.rendered_tiles[0][0], changed);
  kestrin_picture_lines_input in{e.maps[0],
                                 e.maps[1],
                                 changed,
                                 render_lcdc(p),
                                 e.registers[1],
                                 e.registers[2],
                                 static_cast<uint8_t>(e.capture_scroll_x),
                                 static_cast<uint8_t>(e.capture_scroll_y),
                                 p.sprites ? p.composed : nullptr,
                                 p.sprites ? e.rendered_oam : nullptr};
  uint8_t lines[kestrin_picture_lines];
  // Must run before the copies below, since the input points at rendered_oam, which they
  // overwrite.
  const uint32_t marked = ev_changed_lines(&in, lines);
  const bool posed = p.sprites && std::memcmp(e.rendered_oam, p.composed, oam_size) != 0;
  if (p.sprites) std::memcpy(e.rendered_oam, p.composed, oam_size);
  // Both records are updated even when the answer is false, because the caller then draws the
  // whole picture from this same state.
  std::memcpy(e.rendered_tiles, r.tiles, sizeof e.rendered_tiles);
  if (marked >= kestrin_picture_lines) return false;
  const kestrin_ppu_snapshot s = snapshot_of(p, false);
  // Draws each run of marked lines in one call: marks on 3, 4, 5 and 9 give rows 3 to 5 and then
  // row 9.
  for (uint32_t a = 0; a < kestrin_picture_lines;) {
    if (!lines[a]) {
      ++a;
      continue;
    }
    uint32_t b = a;
    while (b < kestrin_picture_lines && lines[b]) ++b;
    render_rows(p, s, a, a, b - a);
    a = b;
  }
  r.counters.lines_spared += kestrin_picture_lines - marked;
  r.counters.most_changed = std::max(r.counters.most_changed, marked);
  // The small width is right here because render_picture draws large rooms whole.
  if (posed) ev_poses_check_lines(p.view, &e, &s, e.rendered_picture, small_width);
  return true;
}

// Steps 14 to 18 once the picture is to be drawn.
void render_picture(const Picture &p, uint64_t inner) {
  kestrin_enhanced_entry &e = *p.entry;
  // Tiles and palettes are built first, because the key and both ways of drawing read them from
  // the shared buffers.
  assemble_snapshot(p);
  choose_palettes(p);
  const uint64_t key = render_key(p);
  // The window is on (LCDC bit 5) and starts left of the screen's right edge, which WX 167
  // corresponds to. The line comparison follows the background scroll only, so a visible window
  // forces a whole redraw.
  const bool window = (render_lcdc(p) & 0x20) && e.registers[4] < 167;
  // Drawing with sprites after drawing without them, or the reverse, changes the LCDC byte and so
  // the key. The line path therefore compares sprites only with a table that was really drawn.
  if (!e.picture_present || e.large || key != e.render_key || window) {
    e.render_key = key;
    if (p.sprites) std::memcpy(e.rendered_oam, p.composed, oam_size);
    std::memcpy(e.rendered_tiles, p.view->render.tiles, sizeof e.rendered_tiles);
    render_whole(p);
  } else if (!render_changed_lines(p)) {
    render_whole(p);
  }
  e.picture_present = 1;
  e.inner_key = inner;
  ++p.view->render.counters.rendered;
}

}  // namespace

int ev_entry_drawable(const kestrin_enhanced_view *, const kestrin_enhanced_entry *entry) {
  return entry && entry->in_use && entry->has_picture ? 1 : 0;
}

void ev_entry_used_tiles(kestrin_enhanced_entry *entry) {
  // detail_key and used_image rely on this bitmap, so it has to be filled again whenever the maps
  // or the LCDC register of the entry change.
  ev_used_tiles(entry->maps[0], entry->maps[1], entry->registers[0], entry->used_tiles);
}

int ev_live_palettes_chosen(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const uint8_t *live) {
  if (!live) return 0;
  // During a fade the live palettes win before any comparison, as they already carry the faded
  // colours.
  if (view->fade != 0) return 1;
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  // Otherwise the game must be using this room's palette set with no palette effect running, and
  // the colours must be close but not equal.
  if (!t || game_byte(view, &kestrin_guest_table_set::palette_set) != entry->palette_set) return 0;
  if (game_byte(view, &kestrin_guest_table_set::palette_effect) != 0) return 0;
  return ev_palettes_close(live, entry->background_palettes);
}

uint64_t ev_live_tile_hash(kestrin_enhanced_view *view, const uint8_t *const banks[2]) {
  kestrin_enhanced_view_render &r = view->render;
  // The first call in a frame fixes the hash; later calls return it whatever banks they pass,
  // until ev_render_frame_start clears the flag.
  if (!r.live_hash_known) {
    r.live_hash = hash(banks[1], 6144, hash(banks[0], 6144, kestrin_guest_hash_basis));
    r.live_hash_known = 1;
  }
  return r.live_hash;
}

void ev_render_frame_start(kestrin_enhanced_view *view) {
  view->render.rerenders = 0;
  view->render.live_hash_known = 0;
}

const uint32_t *ev_neighbour_pixels(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  kestrin_enhanced_view_render &r = view->render;
  // Both sprite tables live in the shared render state and are filled anew for each entry, which
  // is why a drawn picture keeps its own copy in rendered_oam.
  const kestrin_picture_sprites sprites{r.plain_oam, r.composed_oam};
  const bool drawn = ev_neighbour_oam(view, entry, r.plain_oam, r.composed_oam) != 0;
  return ev_entry_picture(view, entry, drawn ? &sprites : nullptr);
}

namespace {

// Steps 1 to 18 of a picture; the ghost terrain (or none) when the shown video memory cannot be had.
const uint32_t *picture_pixels(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                               const kestrin_picture_sprites *sprites) {
  Picture p{};
  p.view = view;
  p.entry = entry;
  p.same = same_animation(view, *entry);
  const uint32_t *fallback = nullptr;
  // No key or counter has changed yet, so the stored picture can be used again once the banks are
  // back.
  if (!ev_picture_banks(view, entry, p.banks, &fallback)) return fallback;
  p.animated = ev_shown_animated(view);
  p.live_hash = ev_live_tile_hash(view, p.banks);
  p.sprites = sprites && sprites->plain && sprites->composed;
  if (p.sprites) {
    p.plain = sprites->plain;
    p.composed = sprites->composed;
    p.composed_differs = std::memcmp(p.plain, p.composed, oam_size) != 0;
  }
  p.fade = static_cast<uint8_t>(view->fade);
  p.generation = static_cast<uint8_t>(view->colours_built_for);
  p.live_bg = kestrin_guest_bg_palettes(view->guest);
  p.live_obj = kestrin_guest_obj_palettes(view->guest);
  p.live = ev_live_palettes_chosen(view, entry, p.live_bg) != 0;

  kestrin_enhanced_entry &e = *entry;
  const uint64_t outer = outer_key(p), inner = inner_key(p, outer);
  // The cheapest way out: nothing that could alter the picture has changed since the keys were
  // stored.
  if (e.picture_present && inner == e.inner_key) return e.rendered_picture;
  // Only a change confined to the inner key may wait, and only with an older picture to show
  // meanwhile and no pose reset pending.
  const bool may_wait = e.picture_present && outer == e.outer_key && !e.poses.reset;
  const uint64_t detail = detail_key(p);
  kestrin_enhanced_view_render &r = view->render;
  // Something changed, but nothing this picture shows. Storing the new keys lets the next call
  // stop at the inner key.
  if (e.picture_present && detail == e.detail_key) {
    e.outer_key = outer;
    e.inner_key = inner;
    ++r.counters.reused;
    if (p.sprites) ev_poses_drawn(view, entry, p.composed, 0);
    return e.rendered_picture;
  }
  // Waiting stores no keys, so the next call finds the same difference and asks the budget again.
  if (ev_render_budget(&e.wait, &r.rerenders, &r.counters, view->frame, may_wait ? 1 : 0) == kestrin_picture_wait)
    return e.rendered_picture;
  e.detail_key = detail;
  e.outer_key = outer;
  render_picture(p, inner);
  if (p.sprites) ev_poses_drawn(view, entry, p.composed, 1);
  return e.rendered_picture;
}

}  // namespace

const uint32_t *ev_entry_picture(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                                 const kestrin_picture_sprites *sprites) {
  const uint32_t *pixels = picture_pixels(view, entry, sprites);
  // The pointer tells whether the stored picture or the fallback terrain is being shown.
  ev_poses_shown(view, entry, pixels == entry->rendered_picture ? 1 : 0);
  return pixels;
}

// This getter and those after it read the running counters, and answer 0 for a null view.
uint32_t kestrin_enhanced_view_live_renders(const kestrin_enhanced_view *view) {
  return view ? view->render.counters.rendered : 0;
}
uint32_t kestrin_enhanced_view_live_renders_kept(const kestrin_enhanced_view *view) {
  // Counts matches of the detail key only; returns at the inner key are not included.
  return view ? view->render.counters.reused : 0;
}
uint32_t kestrin_enhanced_view_render_wait_max(const kestrin_enhanced_view *view) {
  return view ? view->render.counters.longest_wait : 0;
}
uint32_t kestrin_enhanced_view_renders_forced(const kestrin_enhanced_view *view) {
  return view ? view->render.counters.forced : 0;
}
uint32_t kestrin_enhanced_view_live_lines_kept(const kestrin_enhanced_view *view) {
  // Sum of the lines left untouched by partial redraws; whole redraws add nothing.
  return view ? view->render.counters.lines_spared : 0;
}
// The most lines marked in one partial redraw; whole redraws are not included.
uint32_t kestrin_enhanced_view_live_diff_max(const kestrin_enhanced_view *view) {
  return view ? view->render.counters.most_changed : 0;
}

namespace {

constexpr uint32_t area_capacity = kestrin_enhanced_large_cache + 8;  // the frame's areas

// The world place of an entry's picture.
void entry_place(const kestrin_enhanced_view *view, const kestrin_enhanced_entry &e, uint32_t side, int32_t *x,
                 int32_t *y) {
  // Three ways to a place: routed entries ask the map, groups with bit 2 set lie beside the
  // current room by side, and the rest take their column and row from the room byte. A small room
  // 0x23 is at x 3 * 160 = 480 and two picture heights down.
  const int32_t w = e.large ? large_width : small_width, h = e.large ? large_height : kestrin_picture_lines;
  if (e.routed) {
    ev_routed_place(view->observer.room, e.direction, x, y);
  } else if (view->observer.group & 4) {
    // Sides run 0 up, 1 right, 2 down, 3 left.
    static constexpr int32_t dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    *x = view->observation.room_x + dx[side & 3] * w;
    *y = view->observation.room_y + dy[side & 3] * h;
  } else {
    *x = (e.room & 15) * w;
    *y = (e.room >> 4) * h;
  }
}

bool entry_visible(const kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, int32_t margin, int32_t x,
                   int32_t y, int32_t w, int32_t h) {
  // The shown area is centred in the view: a width of 320 showing 300 starts 10 pixels in. It then
  // grows by the margin on every side, and rooms that merely touch its edge do not count.
  const int32_t left = camera_x + (static_cast<int32_t>(view->width) - view->shown_width) / 2 - margin;
  const int32_t top = camera_y + (static_cast<int32_t>(view->band_height) - view->shown_height) / 2 - margin;
  return x < left + view->shown_width + 2 * margin && left < x + w && y < top + view->shown_height + 2 * margin &&
         top < y + h;
}

// The area's source for the sprites drawn beyond the screen: the room's tiles, maps and registers.
void fill_edge_source(kestrin_enhanced_edge_area &edge, const kestrin_enhanced_entry &e, const uint32_t *pixels) {
  // The tiles must belong to the picture that was handed out, or sprites beyond the screen would
  // be drawn from other graphics than the room.
  edge.tiles = pixels == e.animated_picture ? &e.animated_tile_data[0][0] : &e.tile_data[0][0];
  edge.maps = e.maps[0];
  edge.attributes = e.maps[1];
  edge.lcdc = static_cast<uint8_t>(e.registers[0] | 0x80);
  edge.scy = static_cast<uint8_t>(e.registers[1] - e.capture_scroll_y);
  edge.scx = static_cast<uint8_t>(e.registers[2] - e.capture_scroll_x);
  edge.wy = e.registers[3];
  edge.wx = e.registers[4];
}

// While a left image is held, whether the entry of its room gives way to it: an unrouted entry with its terrain
// refresh due, or one whose objects the image shows better (kestrin_enhanced_left_entry_yields).
bool yields_to_left_image(const kestrin_enhanced_view *view, const kestrin_enhanced_entry &e) {
  const kestrin_kept_left_image &k = view->handoff.kept;
  if (!k.valid || e.routed || e.group != k.group || e.room != k.room) return false;
  return e.terrain_refresh_due ||
         kestrin_enhanced_left_entry_yields(static_cast<int>(e.shows_objects), e.side_entered,
                                            int32_t{view->composed.left_side} - 1, view->observation.not_at_rest != 0,
                                            ev_entered_by_other_side(view, &e));
}

// A routed entry of the left image's room drawn while its terrain refresh is due.
bool left_stale(const kestrin_enhanced_view *view, const kestrin_enhanced_entry &e) {
  // Covers the routed entries that yields_to_left_image turns down, so no entry meets both tests.
  const kestrin_kept_left_image &k = view->handoff.kept;
  return k.valid && e.routed && e.group == k.group && e.room == k.room && e.terrain_refresh_due;
}

}  // namespace

// Appends an area for each connected, visible room of the current group and answers 1 if any entry
// gave way to the left image. Does nothing without a cache or off the map.
int ev_place_neighbours(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, int32_t margin) {
  if (!view->cache.entries || !ev_on_map(view)) return 0;
  kestrin_enhanced_view_frame &f = view->composed;
  bool plain = false, side_stale = false, yielded = false, stale_left = false;
  for (uint32_t i = 0; i < view->cache_capacity && f.area_count < area_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    uint32_t side = 0;
    if (!e.in_use || !ev_entry_drawable(view, &e) || e.group != view->observer.group) continue;
    if (!ev_entry_connected(view, &e, &side)) continue;
    // Tested before visibility, so the answer is 1 even when that room lies outside the shown
    // area.
    if (yields_to_left_image(view, e)) {
      yielded = true;
      continue;
    }
    stale_left = stale_left || left_stale(view, e);
    const int32_t w = e.large ? large_width : small_width, h = e.large ? large_height : kestrin_picture_lines;
    int32_t x = 0, y = 0;
    entry_place(view, e, side, &x, &y);
    // Skipping hidden rooms before asking for pixels keeps them from using up the redraw budget.
    if (!entry_visible(view, camera_x, camera_y, margin, x, y, w, h)) continue;
    const uint32_t *pixels = ev_neighbour_pixels(view, &e);
    if (!pixels) continue;
    // The source sits one place above the area's own index, so this has to happen before
    // area_count goes up. Areas past the limit are still drawn but get no source.
    if (f.area_count < kestrin_enhanced_max_areas) fill_edge_source(f.edge_areas[f.area_count + 1], e, pixels);
    const uint32_t veil = ev_room_veil(view, e.room);
    // Only a veil above 255 asks for a separate edge veil; otherwise it is 0.
    const uint32_t edge_veil = veil > 255 ? ev_room_edge_veil(view, e.room) : 0;
    f.areas[f.area_count++] =
        kestrin_enhanced_area{x, y, pixels, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, veil, edge_veil};
    // Only here does the room byte stand for a place on the map grid, so routed rooms and groups
    // with bit 2 set are not recorded.
    if (!e.routed && !(view->observer.group & 4)) set_bit(f.rooms_drawn, e.room);
    plain = plain || (veil <= 255 && kestrin_enhanced_capture_blank(e.background_palettes, e.second_palettes,
                                                                    static_cast<int8_t>(e.palette_flag), nullptr, 0));
    side_stale = side_stale || (e.shows_objects && ev_entered_by_other_side(view, &e));
  }
  // Each counter goes up at most once per call, however many rooms were affected.
  if (plain) ++view->counters.plain_shown_frames;
  if (side_stale) ++view->counters.side_stale_frames;
  if (stale_left) ++view->counters.left_stale_frames;
  return yielded ? 1 : 0;
}
