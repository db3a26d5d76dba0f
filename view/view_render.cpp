#include "view/view_render.h"

#include <cstring>

#include "game/bytes.h"
#include "guest/guest.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace {

constexpr uint32_t tile_bytes = 16;
constexpr uint32_t bank_tiles = 384;
constexpr uint32_t map_side = 32;
constexpr uint32_t map_columns_shown = 21;  // 160 pixels and a part column
constexpr uint32_t band_map_rows = 2;       // picture line 0 is screen line 16
constexpr int32_t sprite_top = 32;          // OAM y of a sprite on picture line 0 (screen line 16)

void set_bit(uint8_t *bitmap, uint32_t n) { bitmap[n / 8] = static_cast<uint8_t>(bitmap[n / 8] | (1u << (n % 8))); }
bool bit(const uint8_t *bitmap, uint32_t n) { return (bitmap[n / 8] >> (n % 8)) & 1u; }

// The tile a background map cell draws, 0-767.
uint32_t map_tile(uint8_t byte, uint8_t attribute, uint8_t lcdc) {
  const uint32_t tile = (lcdc & 0x10) ? byte : static_cast<uint32_t>(static_cast<int8_t>(byte) + 256);
  return tile + ((attribute & 0x08) ? bank_tiles : 0);
}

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
  const uint32_t tile = tall ? (sprite[2] & 0xFEu) : sprite[2];
  return bit(changed, bank + tile) || (tall && bit(changed, bank + tile + 1));
}

uint32_t mark_sprites(const kestrin_picture_lines_input &in, uint8_t *lines) {
  const bool tall = (in.lcdc & 0x04) != 0;
  const int32_t height = tall ? 16 : 8;
  uint32_t marked = 0;
  for (uint32_t s = 0; s < 40; ++s) {
    const uint8_t *now = in.oam + 4 * s;
    const uint8_t *before = in.last_oam + 4 * s;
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

kestrin_picture_budget ev_render_budget(kestrin_enhanced_picture_wait *wait, uint32_t *rerenders,
                                        kestrin_enhanced_render_counters *counters, uint32_t frame, int may_wait) {
  kestrin_picture_budget answer = kestrin_picture_render;
  if (may_wait && *rerenders >= kestrin_picture_rerenders_a_frame) {
    if (!wait->waiting || wait->last_waited != frame - 1u) wait->start_frame = frame;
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
  if (may_wait) ++*rerenders;
  wait->waiting = 0;
  return answer;
}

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

uint32_t ev_changed_lines(const kestrin_picture_lines_input *input, uint8_t *lines_out) {
  const kestrin_picture_lines_input &in = *input;
  std::memset(lines_out, 0, kestrin_picture_lines);
  bool dirty[map_side];
  for (uint32_t row = 0; row < map_side; ++row) dirty[row] = row_dirty(in, row);
  uint32_t marked = 0;
  for (uint32_t y = 0; y < kestrin_picture_lines; ++y) {
    const uint32_t shown = (static_cast<uint32_t>(in.scy - in.origin_y) + y) & 0xFFu;
    if (dirty[((shown >> 3) + band_map_rows) % map_side]) marked += mark(lines_out, static_cast<int32_t>(y), 1);
  }
  if (in.oam && in.last_oam) marked += mark_sprites(in, lines_out);
  return marked;
}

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

const uint8_t *ev_shown_vram(kestrin_enhanced_view *view, uint32_t bank) {
  return view ? kestrin_guest_vram(view->guest, bank) : nullptr;
}

const uint8_t *ev_shown_animated(kestrin_enhanced_view *view) { return view->render.live_animated; }

int ev_picture_banks(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const uint8_t **banks_out,
                     const uint32_t **fallback) {
  banks_out[0] = ev_shown_vram(view, 0);
  banks_out[1] = ev_shown_vram(view, 1);
  *fallback = nullptr;
  if (banks_out[0] && banks_out[1]) return 1;
  if (!entry->large) *fallback = entry->terrain;
  return 0;
}
