/*
 * Gathers item icons and draws the hotbar over the finished surface. ev_draw_hotbar takes an
 * inventory snapshot and lets the button watch fill the icon cache. It then decides whether the
 * bar shows, describes the slots and writes them into the strip. Icons come from the game's item
 * data through find_icon or, failing that, from the status bar's two sprites per button; both pass
 * through keep_icon. The cache keeps palette indices rather than colours, so an icon follows the
 * live object palettes. Events only restart the watches and raise reset_requested, which the next
 * watch applies before it looks at the cache.
 */
#include "view/view_hotbar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_inventory.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/compositor.h"
#include "view/view.h"
#include "view/view_hud.h"

namespace {

constexpr uint32_t icon_side = 16;
constexpr uint32_t capture_rows = 16;
constexpr uint32_t stable_frames_needed = 12;  // the watch takes the bar's sprites on the 13th frame
constexpr uint32_t flash_frames = 12;
// With bit 3 tested, the underline shows for eight frames and is off for the next eight: frames 8
// to 15, 24 to 31 and so on.
constexpr uint32_t pending_blink_bit = 8;  // the pending underline shows while this bit of the frame is set
constexpr uint32_t busy_mask = 0x1FF;
constexpr uint32_t verify_after = 15;  // the verification mode compares a watched icon past this many frames
constexpr uint8_t no_extra = 0xFF;
// Bit 15 lies outside RGB555 and outside the palette index, so a drawn black pixel (0x8000) stays
// distinct from a pixel that was not drawn (0).
constexpr uint32_t drawn_bit = 0x8000;
constexpr uint32_t inventory_slots = 18;  // B, A, then the 16 stored items

kestrin_enhanced_view_hotbar &hotbar_of(kestrin_enhanced_view *view) { return view->hotbar; }

// Indexes one flat array by item, then by variant slot. The caller must have checked that the
// array is allocated and that the item is below kestrin_enhanced_hotbar_items; nothing is checked
// here.
uint16_t *icon_at(kestrin_enhanced_view_hotbar &h, uint32_t item, uint32_t slot) {
  return h.icons.get() + (size_t{item} * kestrin_enhanced_hotbar_variants + slot) * kestrin_enhanced_icon_words;
}

// A word of a capture or an icon in the live object palettes: bit 15 | RGB555, or 0 when not drawn.
uint16_t live_word(uint16_t word, const uint8_t *palettes) {
  // The low five bits are palette * 4 + colour. Palette 2, colour 3 gives index 11, whose colour
  // is read low byte first from palette bytes 22 and 23.
  if (!(word & drawn_bit)) return 0;
  const uint32_t index = word & 31u;
  return static_cast<uint16_t>(drawn_bit | ((palettes[2 * index] | palettes[2 * index + 1] << 8) & 0x7FFF));
}

// Colour 0 is transparent and returns without writing, so what was plotted earlier at that place
// stays visible. Pixels outside the 24 x 16 capture are dropped, which lets callers pass objects
// that lie partly outside it. Palette 2, colour 3 is stored as 0x800B.
void plot(uint16_t *capture, int32_t column, int32_t row, uint32_t colour, uint8_t attributes) {
  if (colour == 0 || column < 0 || column >= static_cast<int32_t>(kestrin_enhanced_capture_width) || row < 0 ||
      row >= static_cast<int32_t>(capture_rows)) {
    return;
  }
  capture[row * static_cast<int32_t>(kestrin_enhanced_capture_width) + column] =
      static_cast<uint16_t>(drawn_bit | ((attributes & 7u) * 4 + colour));
}

// Eight pixels of one tile row (two bit planes) at (x, row) of a capture.
void plot_row(uint16_t *capture, const uint8_t *planes, uint8_t attributes, int32_t x, int32_t row) {
  // Bit 7 is the leftmost pixel of a tile row; a horizontal flip reads from bit 0 upward instead.
  // The first plane gives the low bit of the colour, the second the high bit.
  const bool x_flip = (attributes & 0x20) != 0;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t bit = x_flip ? i : 7 - i;
    const uint32_t colour = (planes[0] >> bit & 1u) | (planes[1] >> bit & 1u) << 1;
    plot(capture, x + static_cast<int32_t>(i), row, colour, attributes);
  }
}

// Both watches start counting again.
void restart_watches(kestrin_enhanced_view_hotbar &h) {
  // The item, variant and verified marks stay, so an unchanged button counts on from 0 and is not
  // compared again merely because of this restart.
  for (kestrin_enhanced_hotbar_watch &w : h.watches) w.stable = 0;
}

// Button b's two OAM entries (2b, then 2b + 1) when both lie on the bar's rows, with the screen x of a capture's
// column 0 (the lesser OAM x less 8); none otherwise.
const uint8_t *bar_sprites(kestrin_guest *guest, uint32_t button, int32_t *origin) {
  const uint8_t *oam = kestrin_guest_oam(guest);
  if (!oam) return nullptr;
  const uint8_t *first = oam + 8 * button, *second = first + 4;
  // OAM holds y plus 16, so 16 to 31 means a top edge on screen rows 0 to 15. A sprite parked at y
  // 0 fails the test.
  const auto on_bar = [](const uint8_t *entry) { return entry[0] >= 16 && entry[0] < 32; };
  if (!on_bar(first) || !on_bar(second)) return nullptr;
  *origin = std::min(first[1], second[1]) - 8;
  return first;
}

// The icon of the item on button b taken from the two sprites the status bar shows for it.
bool take_from_bar(kestrin_enhanced_view *view, uint32_t button, uint8_t item, uint8_t variant) {
  // Redraws the button's two objects from OAM and video memory into a capture. On failure nothing
  // is marked present, so watch_buttons tries again on the next frame the item stays put.
  kestrin_guest *guest = view->guest;
  const uint8_t *io = kestrin_guest_io(guest);
  const uint8_t *bank0 = kestrin_guest_vram(guest, 0);
  const uint8_t *bank1 = kestrin_guest_vram(guest, 1);
  int32_t origin = 0;
  const uint8_t *first = bar_sprites(guest, button, &origin);
  // Bit 1 of LCDC enables objects; with it clear the OAM entries are not on screen and are not
  // taken.
  if (!first || !io || !bank0 || !bank1 || !(io[0x40] & 0x02)) return false;
  const uint8_t *second = first + 4;
  const uint32_t height = io[0x40] & 0x04 ? 16 : 8;
  uint16_t capture[kestrin_enhanced_capture_words] = {};
  // The first entry is drawn last so that it covers the second where they overlap, as the lower
  // OAM index does on the Color hardware.
  draw_object(capture, second, origin, height, bank0, bank1);
  draw_object(capture, first, origin, height, bank0, bank1);
  if (!keep_icon(view, capture, item, variant)) return false;
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  const uint32_t slot = kestrin_enhanced_variant_slot(variant);
  // The sprites were captured where the bar shows them, so no shift applies, and no_extra makes
  // item_picture stop after the icon.
  h.extras[item][slot][0] = 0;
  h.extras[item][slot][1] = no_extra;
  h.extras[item][slot][2] = 0;
  ++h.from_bar;
  return true;
}

// The game's item buttons in use: the low 9 bits of the table set's busy bits (a game without them is never busy).
bool buttons_busy(kestrin_guest *guest) {
  const kestrin_guest_table_set *t = kestrin_guest_tables(guest);
  return t && kestrin_guest_present(t->item_busy_bits) && (kestrin_guest_read16(guest, t->item_busy_bits) & busy_mask);
}

// Watching the item buttons: an item that stays equipped on B or A gets its icon.
void watch_buttons(kestrin_enhanced_view *view, const kestrin_inventory_state &snapshot) {
  // Counts the frames for which each button has kept the same item and variant, and acts once the
  // count is high enough. It runs before the slots are described, so an icon gained here can be
  // used in the same frame.
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  if (h.reset_requested) {
    // present and tried are cleared together: with tried left set, find_icon would refuse to
    // decode the dropped icons again. The recorded marks are kept, so a second decode counts as
    // refound.
    std::memset(h.present, 0, sizeof h.present);
    std::memset(h.tried, 0, sizeof h.tried);
    restart_watches(h);
    h.reset_requested = 0;
  }
  const bool allowed = kestrin_guest_inventory_refusal(&snapshot) == 0 && !buttons_busy(view->guest);
  for (uint32_t button = 0; button < 2; ++button) {
    kestrin_enhanced_hotbar_watch &w = h.watches[button];
    const uint8_t item = snapshot.slots[button];
    const int told = kestrin_guest_item_variant(&snapshot, item);
    // A negative answer becomes 0xFF, which kestrin_enhanced_variant_slot maps to slot 0.
    const uint8_t variant = told < 0 ? 0xFF : static_cast<uint8_t>(told);
    // While the inventory is refused or a button is in use this branch runs each frame and holds
    // the count at 0, so sprites are not taken in the middle of an action.
    if (!allowed || item != w.item || variant != w.variant) {
      w = {item, variant, 0, 0};
      continue;
    }
    ++w.stable;
    if (item == 0 || item >= kestrin_enhanced_hotbar_items || w.stable < stable_frames_needed) continue;
    // present must be tested first, because find_icon answers 0 for anything it has already tried,
    // even when that try succeeded. Only when the game's data gives no icon does control reach the
    // bar's sprites.
    if (h.present[item][kestrin_enhanced_variant_slot(variant)] || find_icon(view, item, variant)) {
      // One comparison per watch is enough in steady light, but during a fade it is repeated each
      // frame, since the palettes may then change. A check that could not run leaves verified at 0
      // and is tried again.
      if (h.verify && w.stable > verify_after && (!w.verified || view->fade != 0)) {
        verify_icon(view, button, item, variant);
      }
      continue;
    }
    take_from_bar(view, button, item, variant);
  }
}

// The background of the hotbar's style: the most frequent of 20 pixels of a row, the first to reach it winning.
uint32_t most_frequent(const uint32_t *row) {
  // The samples are pixels 0, 8, ... 152 of a 160-pixel row, one per tile column. The strict
  // comparison keeps the earlier colour on a tie.
  uint32_t best = row[0], best_count = 0;
  for (uint32_t i = 0; i < 20; ++i) {
    uint32_t count = 0;
    for (uint32_t j = 0; j < 20; ++j) count += row[8 * j] == row[8 * i] ? 1 : 0;
    if (count > best_count) {
      best = row[8 * i];
      best_count = count;
    }
  }
  return best;
}

// Moves a fixed colour by the view's fade so that it brightens or darkens with the scene. With
// fade 10 the ink (3, 3, 3) becomes (13, 13, 13), which is 0x35AD; the clamp keeps each channel
// within five bits. The ready table serves when it has been built, else the colour is converted
// singly.
uint32_t style_colour(kestrin_enhanced_view *view, int32_t r, int32_t g, int32_t b) {
  const auto channel = [&](int32_t c) { return static_cast<uint16_t>(std::clamp(view->fade + c, 0, 31)); };
  const auto rgb = static_cast<uint16_t>(channel(r) | channel(g) << 5 | channel(b) << 10);
  return view->colours_built_for >= 0 ? view->colours[rgb] : core_colour(view, rgb);
}

}  // namespace

// The background is sampled from the bar itself so that the hotbar blends with it. With the wide
// placement that is the first row of the core's picture, which must then not be null; otherwise it
// is the centred 160 columns of the surface, starting at column 48 for a width of 256.
kestrin_hotbar_style ev_hotbar_style(kestrin_enhanced_view *view, const uint32_t *picture) {
  const uint32_t *row = view->bar.placement_active
                            ? picture
                            : view->surface.get() + size_t{view->hotbar.row} * view->width + (view->width - 160) / 2;
  kestrin_hotbar_style s{};
  s.background = most_frequent(row);
  s.ink = style_colour(view, 3, 3, 3);
  s.dim = style_colour(view, 19, 16, 11);
  s.badge = style_colour(view, 25, 5, 5);
  s.badge_letter = style_colour(view, 31, 30, 27);
  s.flash = style_colour(view, 29, 5, 5);
  s.colour = core_colour;
  s.user = view;
  return s;
}

namespace {

// The slot's picture in the game style: the icon at its place in the bar's capture, shifted as the game shifts
// it, with the bar's own tiles the game draws beside it (a level or a count).
bool item_picture(kestrin_enhanced_view *view, const uint8_t *palettes, uint8_t item, uint32_t slot,
                  uint16_t *picture) {
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  if (!h.icons || !h.present[item][slot]) return false;
  std::fill(picture, picture + kestrin_enhanced_picture_words, uint16_t{0});
  const uint16_t *icon = icon_at(h, item, slot);
  // The place can be negative because the stored icon is centred in its 16 x 16 cell. Art in
  // capture columns 0 to 7 sits at cell columns 4 to 11 with place -4, so cell column 4 returns to
  // capture column 0. The clip below drops the cell's empty margin.
  const int32_t px = h.place[item][slot][0] + h.extras[item][slot][0], py = h.place[item][slot][1];
  for (int32_t r = 0; r < static_cast<int32_t>(icon_side); ++r) {
    for (int32_t c = 0; c < static_cast<int32_t>(icon_side); ++c) {
      const int32_t x = px + c, y = py + r;
      if (x < 0 || x >= static_cast<int32_t>(kestrin_enhanced_capture_width) || y < 0 || y >= 16) continue;
      const uint16_t word = live_word(icon[r * 16 + c], palettes);
      if (word) picture[y * 24 + x] = word;
    }
  }
  kestrin_enhanced_bar_source record;
  // The icon alone already makes a valid picture, so a missing extra or an unreadable status bar
  // still answers true.
  if (h.extras[item][slot][1] == no_extra || !ev_status_bar(view, &record)) return true;
  kestrin_item_icon asked{};
  asked.count = 1;
  asked.extra_type = h.extras[item][slot][1];
  asked.counted_treasure = h.extras[item][slot][2];
  kestrin_item_extra_tile tiles[4];
  // The clamp makes a negative answer mean no tiles and keeps the loop within the four entries.
  const int count = std::clamp(kestrin_guest_item_extra_tiles(view->guest, &asked, tiles), 0, 4);
  for (int i = 0; i < count; ++i) {
    const kestrin_item_extra_tile &t = tiles[i];
    // Columns 1 to 3 land at capture x 0, 8 and 16, and rows 0 and 1 at y 0 and 8; anything else
    // would fall outside the 24 x 16 picture.
    if (t.column < 1 || t.column > 3 || t.row > 1) continue;
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        int colour_number = 0;
        const uint16_t rgb = kestrin_enhanced_bar_tile_pixel(&record, t.tile, t.attribute, x, y, &colour_number);
        // Colour number 0 is skipped so that the icon shows through the empty parts of a level or
        // count tile.
        if (colour_number != 0) picture[(t.row * 8 + y) * 24 + (t.column - 1u) * 8 + x] = drawn_bit | rgb;
      }
    }
  }
  return true;
}

// The icon words of one slot for this frame, as RGB555; false when the item has none.
bool slot_icon(kestrin_enhanced_view *view, const kestrin_hotbar_entry &entry, const uint8_t *palettes, uint16_t *icon,
               uint32_t *slot_out) {
  // Prefers the variant's own icon, decoding it on first need, and falls back to slot 0. Slot 0 is
  // not decoded for the fallback; it must already be kept. slot_out is written only on success,
  // and item_picture needs it to draw the same icon that was chosen here.
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  const uint8_t item = entry.item;
  if (item >= kestrin_enhanced_hotbar_items) return false;
  uint32_t slot = kestrin_enhanced_variant_slot(entry.variant);
  if (!h.present[item][slot]) {
    find_icon(view, item, entry.variant);
    if (!h.present[item][slot]) slot = 0;
  }
  if (!h.icons || !h.present[item][slot]) return false;
  const uint16_t *kept = icon_at(h, item, slot);
  for (uint32_t i = 0; i < kestrin_enhanced_icon_words; ++i) icon[i] = live_word(kept[i], palettes);
  *slot_out = slot;
  return true;
}

// The short name of an item, else its number in two hexadecimal digits.
void slot_text(const kestrin_enhanced_view *view, uint8_t item, char text[5]) {
  const kestrin_guest_table_set *t = kestrin_guest_tables(view->guest);
  if (t && t->item_short_names && item < kestrin_enhanced_hotbar_items && (*t->item_short_names)[item][0] != 0) {
    // The name is copied as exactly four bytes and ended here, so it need not carry its own
    // terminator.
    std::memcpy(text, (*t->item_short_names)[item].data(), 4);
    text[4] = 0;
    return;
  }
  std::snprintf(text, 5, "%02X", item);
}

// Words (bit 15 | RGB555 where drawn, `columns` x 16) laid at screen (x, y) against the game's picture over the
// bar: a drawn word shows its colour unless the bar's pixel hides objects there, every other place the bar's own
// pixel; a drawn word off the bar differs. Answers the number of pixels that differ.
uint32_t differing(kestrin_enhanced_view *view, const kestrin_enhanced_bar_source &bar, const uint32_t *picture,
                   const uint16_t *words, int32_t columns, int32_t x, int32_t y) {
  uint32_t count = 0;
  for (int32_t r = 0; r < static_cast<int32_t>(capture_rows); ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const uint16_t word = words[r * columns + c];
      const int32_t sx = x + c, sy = y + r;
      if (sx < 0 || sx >= static_cast<int32_t>(kestrin_ppu_width) || sy < 0 ||
          sy >= static_cast<int32_t>(kestrin_enhanced_bar_rows)) {
        count += word & drawn_bit ? 1 : 0;
        continue;
      }
      int hides = 0;
      const uint16_t behind = kestrin_enhanced_bar_pixel(&bar, sx, sy, &hides);
      const uint16_t shown = (word & drawn_bit) && !hides ? static_cast<uint16_t>(word & 0x7FFF) : behind;
      // Undrawn words are compared too, against the bar's own pixel, so an object the words do not
      // account for counts as a difference.
      count += core_colour(view, shown) != picture[sy * static_cast<int32_t>(kestrin_ppu_width) + sx] ? 1 : 0;
    }
  }
  return count;
}

// The hotbar's look this frame: the wide placement's, else the gutters'.
int current_look(const kestrin_enhanced_view *view) {
  return view->bar.placement_active ? static_cast<int>(view->hotbar.look)
                                    : kestrin_hotbar_gutter_look(view->width, kestrin_ppu_width);
}

// The columns [begin, end) of the strip that this frame's drawing writes, left to right; answers their count.
uint32_t slot_spans(const kestrin_enhanced_view *view, int32_t spans[2][2]) {
  // These spans must cover all that the drawing in ev_draw_hotbar may write, because
  // hash_outside_slots treats the remaining columns as untouched. When the hotbar does not fit,
  // the count is 0 and the whole strip is outside.
  const int look = current_look(view);
  if (view->bar.placement_active) {
    spans[0][0] = static_cast<int32_t>(view->bar.placement.hotbar_x);
    spans[0][1] = spans[0][0] + static_cast<int32_t>(kestrin_hotbar_width(look));
    return 1;
  }
  const uint32_t w = view->width;
  if (!kestrin_hotbar_fits(w, kestrin_ppu_width)) return 0;
  // Two slots each side of the centred bar; the game-style split first fills the 4 columns right of the bar
  // when the bar is the game's own.
  const auto pair = static_cast<int32_t>(2 * kestrin_hotbar_slot_width(look));
  const int32_t gap = look == 1 && view->bar.mode == 0 ? 4 : 0;
  spans[0][0] = kestrin_hotbar_slot_x(0, w, kestrin_ppu_width);
  spans[0][1] = spans[0][0] + pair;
  spans[1][0] = kestrin_hotbar_slot_x(2, w, kestrin_ppu_width) - gap;
  spans[1][1] = kestrin_hotbar_slot_x(2, w, kestrin_ppu_width) + pair;
  return 2;
}

}  // namespace

// Compares the kept icon with what the core really drew on the bar: 1 when it matches, 0 when it
// does not, -1 when the comparison cannot be made. In that last case neither the counters nor the
// watch change.
int verify_icon(kestrin_enhanced_view *view, uint32_t button, uint8_t item, uint8_t variant) {
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  if (button > 1 || item >= kestrin_enhanced_hotbar_items) return -1;
  const uint32_t slot = kestrin_enhanced_variant_slot(variant);
  const uint8_t *palettes = kestrin_guest_obj_palettes(view->guest);
  const uint32_t *picture = view->core ? kestrin_core_pixels(view->core) : nullptr;
  kestrin_enhanced_bar_source bar;
  int32_t origin = 0;
  if (!h.icons || !h.present[item][slot] || !palettes || !picture || !ev_status_bar(view, &bar) ||
      !bar_sprites(view->guest, button, &origin)) {
    return -1;
  }
  uint16_t icon[kestrin_enhanced_icon_words];
  const uint16_t *kept = icon_at(h, item, slot);
  for (uint32_t i = 0; i < kestrin_enhanced_icon_words; ++i) icon[i] = live_word(kept[i], palettes);
  // The origin turns capture columns into screen columns. Sprites at OAM x 16 and 24 give origin
  // 8, so an icon with place 0 and shift 0 is compared from screen column 8.
  const int32_t x = origin + h.place[item][slot][0] + h.extras[item][slot][0], y = h.place[item][slot][1];
  const bool same = differing(view, bar, picture, icon, icon_side, x, y) == 0;
  ++h.icons_verified;
  h.icons_mismatched += same ? 0 : 1;
  h.fade_checked += view->fade != 0 ? 1 : 0;
  kestrin_enhanced_hotbar_watch &w = h.watches[button];
  uint16_t words[kestrin_enhanced_picture_words];
  // The full picture is compared only once per watch, while the icon alone is compared again
  // during fades. The verified mark must therefore be set after this test.
  if (!w.verified && item_picture(view, palettes, item, slot, words)) {
    ++h.pictures_checked;
    h.pictures_mismatched +=
        differing(view, bar, picture, words, kestrin_enhanced_capture_width, origin, 0) == 0 ? 0 : 1;
  }
  w.verified = 1;
  return same ? 1 : 0;
}

// Hashes the surface except the columns the hotbar may write. Taken before and after the drawing,
// equal values show that it stayed within its slots.
uint64_t hash_outside_slots(const kestrin_enhanced_view *view) {
  int32_t spans[2][2];
  const uint32_t count = slot_spans(view, spans);
  const auto w = static_cast<int32_t>(view->width);
  const uint32_t *surface = view->surface.get();
  uint64_t hash = kestrin_guest_hash_basis;
  const auto add = [&](const uint32_t *row, int32_t begin, int32_t end) {
    begin = std::clamp(begin, 0, w);
    end = std::clamp(end, begin, w);
    hash = kestrin_guest_hash(row + begin, sizeof(uint32_t) * static_cast<size_t>(end - begin), hash);
  };
  for (uint32_t y = 0; y < view->height; ++y) {
    const uint32_t *row = surface + size_t{y} * view->width;
    // The subtraction is unsigned, so rows above the strip wrap to huge values and one test covers
    // both sides. With the strip at row 4, y 3 gives 4294967295.
    if (y - view->hotbar.row >= kestrin_hotbar_rows) {
      add(row, 0, w);
      continue;
    }
    int32_t from = 0;
    for (uint32_t i = 0; i < count; ++i) {
      add(row, from, spans[i][0]);
      // Relies on spans ordered left to right; the maximum keeps the position from moving back
      // should two spans overlap.
      from = std::max(from, spans[i][1]);
    }
    add(row, from, w);
  }
  return hash;
}

// Fills one slot's description. Later states override earlier ones: equipped, then the pending
// blink, then the flash. The result holds pointers into the view's slot buffers and the caller's
// text, so both must last until the hotbar is drawn.
void ev_hotbar_slot(kestrin_enhanced_view *view, uint32_t i, const kestrin_inventory_state &snapshot, int look,
                    kestrin_hotbar_slot &out, char *text) {
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  const kestrin_hotbar_entry &entry = h.description.slots[i];
  out = kestrin_hotbar_slot{};
  out.label = entry.label[0] ? entry.label : nullptr;
  // Any change of the drops counter starts a flash. This stands before the unassigned return, so a
  // change is noted even for an empty slot.
  if (entry.drops != h.last_use[i]) {
    h.last_use[i] = entry.drops;
    h.flash_until[i] = view->frame + flash_frames;
  }
  if (!entry.assigned) {
    out.state = 1;
    return;
  }
  // Empty cells (0) and an unreadable inventory (0xFF) never match.
  const uint8_t *end = snapshot.slots + inventory_slots;
  const uint8_t *found = entry.item == 0 || entry.item == 0xFF ? end : std::find(snapshot.slots, end, entry.item);
  if (found == end) {
    // An item Link does not hold is only dimmed; its icon or name is still looked up below.
    out.dimmed = 1;
  } else {
    const int variant = kestrin_guest_item_variant(&snapshot, entry.item);
    const auto position = found - snapshot.slots;
    // The buttons come first in the snapshot, so positions 0 and 1 are B and A, and an entry
    // variant of 0xFF accepts whichever variant is equipped.
    if ((entry.variant == 0xFF || entry.variant == variant) && position < 2) {
      out.state = 2;
      out.letter = position == 0 ? 'B' : 'A';
    }
  }
  if (entry.pending && (view->frame & pending_blink_bit)) {
    out.state = 2;
    out.pending = 1;
  }
  // For a flash begun in frame F the difference runs from 11 down to 0 over frames F to F + 11. In
  // frame F + 12 it wraps to the largest value and the flash ends, with no separate clearing.
  if (h.flash_until[i] - view->frame - 1u < flash_frames) out.state = 3;
  const uint8_t *palettes = kestrin_guest_obj_palettes(view->guest);
  uint32_t slot = 0;
  if (palettes && slot_icon(view, entry, palettes, h.slot_icons[i], &slot)) {
    out.icon = h.slot_icons[i];
    if (look == 1 && item_picture(view, palettes, entry.item, slot, h.slot_pictures[i])) {
      out.picture = h.slot_pictures[i];
    }
    ++h.with_icon;
    return;
  }
  slot_text(view, entry.item, text);
  out.text = text;
}

namespace {

// Step 2 of the drawing: the hotbar is shown in this frame.
bool shown_now(kestrin_enhanced_view *view, const kestrin_inventory_state &snapshot, const uint32_t *picture) {
  if (view->framed_only) return false;
  const bool ordinary = snapshot.game_state == 2 && snapshot.play_state == snapshot.play_value;
  const bool in_world = !view->hotbar.frame_centred && !view->observation.sub_state;
  // Any one of the three conditions is enough: a loaded band, ordinary play, or a world frame that
  // is not centred and has no sub state.
  if (!view->mode.band_loaded && !ordinary && !in_world) return false;
  if (!ev_status_bar_shown(view) || !picture) return false;
  const uint32_t bar_end = kestrin_ppu_width * kestrin_enhanced_bar_rows;
  // A bar area of one single colour, such as a blank or fully faded screen, means there is no bar
  // to sit beside, so the hotbar stays away too.
  return std::any_of(picture, picture + bar_end, [&](uint32_t p) { return p != picture[0]; });
}

}  // namespace

// Variants 0 to 6 take slots 1 to 7; anything higher, including 0xFF for no variant, shares slot
// 0.
uint32_t kestrin_enhanced_variant_slot(uint8_t variant) { return variant < 7 ? variant + 1u : 0; }

// Draws one 8 x 16 sprite from 32 bytes of tile data, two per row. With the vertical flip, row 0
// reads the pair at byte 30.
void draw_sprite(uint16_t *capture, const uint8_t *tile_data, uint8_t attributes, int32_t x) {
  for (int32_t r = 0; r < 16; ++r) {
    const int32_t t = attributes & 0x40 ? 15 - r : r;
    plot_row(capture, tile_data + 2 * t, attributes, x, r);
  }
}

void draw_object(uint16_t *capture, const uint8_t *entry, int32_t x_origin, uint32_t height, const uint8_t *bank0,
                 const uint8_t *bank1) {
  const uint8_t attributes = entry[3];
  const uint8_t *bank = attributes & 0x08 ? bank1 : bank0;
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t t = attributes & 0x40 ? height - 1 - r : r;
    // Tall objects ignore the low bit of their tile number and take rows 8 to 15 from the
    // following tile. Tile 0x25 at unflipped row 9 reads row 1 of tile 0x25; row 0 reads tile
    // 0x24.
    const uint32_t tile = height == 16 ? (entry[2] & 0xFEu) + t / 8 : entry[2];
    // OAM x is the screen x plus 8. With origin 8, an entry at x 16 lands in capture column 0.
    plot_row(capture, bank + tile * 16 + (t & 7) * 2, attributes, entry[1] - x_origin - 8,
             entry[0] - 16 + static_cast<int32_t>(r));
  }
}

// Finds the bounds of the drawn pixels, centres them in a 16 x 16 cell and remembers where the
// cell lay in the capture. The extras are not touched, so a caller must set them after success or
// those of an earlier icon would remain.
int keep_icon(kestrin_enhanced_view *view, const uint16_t *capture, uint8_t item, uint8_t variant) {
  if (item >= kestrin_enhanced_hotbar_items) return 0;
  int32_t x0 = 24, x1 = -1, y0 = 16, y1 = -1;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      if (!(capture[y * 24 + x] & drawn_bit)) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  // An empty capture leaves x1 at -1. Art wider than 16 columns cannot fit the cell; the height
  // needs no test, as the capture has only 16 rows.
  if (x1 < 0 || x1 - x0 > 15) return 0;
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  if (!h.icons) {
    const size_t words =
        size_t{kestrin_enhanced_hotbar_items} * kestrin_enhanced_hotbar_variants * kestrin_enhanced_icon_words;
    h.icons.reset(new (std::nothrow) uint16_t[words]());
    // The array is allocated on the first icon kept. A failed allocation answers 0 with nothing
    // marked, so a later call may try again.
    if (!h.icons) return 0;
  }
  const uint32_t slot = kestrin_enhanced_variant_slot(variant);
  uint16_t *icon = icon_at(h, item, slot);
  std::fill(icon, icon + kestrin_enhanced_icon_words, uint16_t{0});
  // Halving rounds down, so an odd space leaves the extra column on the right: art 13 columns wide
  // gets one empty column on its left and two on its right.
  const int32_t left = (15 - (x1 - x0)) / 2, upper = (15 - (y1 - y0)) / 2;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) icon[(y - y0 + upper) * 16 + x - x0 + left] = capture[y * 24 + x];
  }
  h.place[item][slot][0] = static_cast<int8_t>(x0 - left);
  h.place[item][slot][1] = static_cast<int8_t>(y0 - upper);
  h.present[item][slot] = 1;
  return 1;
}

int find_icon(kestrin_enhanced_view *view, uint8_t item, uint8_t variant) {
  kestrin_enhanced_view_hotbar &h = hotbar_of(view);
  if (item >= kestrin_enhanced_hotbar_items) return 0;
  const uint32_t slot = kestrin_enhanced_variant_slot(variant);
  if (h.tried[item][slot]) return 0;
  // Set before decoding, so an item without sprites costs one attempt until the next reset rather
  // than one per frame.
  h.tried[item][slot] = 1;
  kestrin_item_icon icon{};
  if (!kestrin_guest_item_sprites(view->guest, item, variant, &icon) || icon.count == 0) return 0;
  uint16_t capture[kestrin_enhanced_capture_words] = {};
  if (icon.count > 1) draw_sprite(capture, icon.tiles[1], icon.attributes[1], 8);
  draw_sprite(capture, icon.tiles[0], icon.attributes[0], 0);
  if (!keep_icon(view, capture, item, variant)) return 0;
  h.extras[item][slot][0] = icon.shift;
  h.extras[item][slot][1] = icon.extra_type;
  h.extras[item][slot][2] = icon.counted_treasure;
  // recorded outlives resets, so decoded counts distinct icons and refound counts those decoded
  // again after a reset.
  if (h.recorded[item][slot]) {
    ++h.refound;
  } else {
    h.recorded[item][slot] = 1;
    ++h.decoded;
  }
  return 1;
}

// A null description turns the hotbar off but keeps the cached icons. Otherwise the answer is 1
// when the inventory hook is armed or there is no guest yet, and 0 when the hook could not be set;
// the hotbar is on in both cases.
int kestrin_enhanced_view_set_hotbar(kestrin_enhanced_view *view, const kestrin_hotbar_description *description) {
  if (!view) return 0;
  kestrin_enhanced_view_hotbar &h = view->hotbar;
  if (!description) {
    h.on = 0;
    return 0;
  }
  h.description = *description;
  h.on = 1;
  if (!view->guest) return 1;
  // The hook is attempted once per view and its result reused, so repeated calls do not add it
  // twice. Without a guest this point is not reached, and a later call can still try.
  if (!h.hook_tried) {
    h.hook_tried = 1;
    const kestrin_guest_table_set *t = kestrin_guest_tables(view->guest);
    h.hook_armed = t && kestrin_guest_present(t->inventory_change_routine) &&
                           kestrin_guest_add_hook(view->guest, t->inventory_change_routine,
                                                  kestrin_enhanced_event_inventory_change, 0) == 0
                       ? 1
                       : 0;
  }
  return h.hook_armed ? 1 : 0;
}

// Nothing in the cache is cleared here; the request waits for the next watch_buttons, however long
// the hotbar is off. An inventory change asks for a reset only after something was decoded from
// the game's data, while a treasure event always asks.
void ev_hotbar_event(kestrin_enhanced_view *view, const kestrin_guest_event *event) {
  kestrin_enhanced_view_hotbar &h = view->hotbar;
  if (event->type == kestrin_guest_event_treasure) {
    h.reset_requested = 1;
  } else if (event->type == kestrin_enhanced_event_inventory_change) {
    restart_watches(h);
    if (h.decoded != 0) h.reset_requested = 1;
  }
}

void ev_draw_hotbar(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_hotbar &h = view->hotbar;
  // Cleared before the early returns, so a frame that draws nothing reports 0.
  h.drawn = 0;
  const kestrin_enhanced_view_bar &bar = view->bar;
  const bool fits = bar.placement_active ? bar.placement.hotbar_fits != 0 : kestrin_hotbar_fits(view->width, 160);
  if (!h.on || !fits || !view->guest) return;
  kestrin_inventory_state snapshot;
  kestrin_guest_inventory_state(view->guest, &snapshot);
  // Runs before shown_now, so icons are still gathered in frames where the hotbar is not shown.
  watch_buttons(view, snapshot);
  const uint32_t *picture = view->core ? kestrin_core_pixels(view->core) : nullptr;
  h.with_icon = 0;
  if (!shown_now(view, snapshot, picture)) return;
  const kestrin_hotbar_style style = ev_hotbar_style(view, picture);
  const int look = current_look(view);
  kestrin_hotbar_slot slots[kestrin_hotbar_slots];
  // The slots keep pointers into this array, so it must live until the draw call below.
  char texts[kestrin_hotbar_slots][5] = {};
  for (uint32_t i = 0; i < kestrin_hotbar_slots; ++i) ev_hotbar_slot(view, i, snapshot, look, slots[i], texts[i]);
  const uint64_t before = h.verify ? hash_outside_slots(view) : 0;
  uint32_t *strip = view->surface.get() + size_t{h.row} * view->width;
  if (bar.placement_active) {
    kestrin_hotbar_draw_at(strip, view->width, static_cast<int32_t>(bar.placement.hotbar_x), look, slots, &style);
  } else {
    // The same mode test gives slot_spans its 4-column gap; the two must agree or the verification
    // would count the fill as a change outside the slots.
    kestrin_hotbar_draw(strip, view->width, kestrin_ppu_width, bar.mode == 0 ? 1 : 0, slots, &style);
  }
  if (h.verify && hash_outside_slots(view) != before) ++h.outside_changed;
  h.drawn = 1;
}

// In this and the following counter readers a null view reads as zeros, and a null output pointer
// is skipped.
void kestrin_enhanced_view_hotbar_counts(const kestrin_enhanced_view *view, uint32_t *from_bar, uint32_t *with_icon) {
  if (from_bar) *from_bar = view ? view->hotbar.from_bar : 0;
  if (with_icon) *with_icon = view ? view->hotbar.with_icon : 0;
}
uint32_t kestrin_enhanced_view_hotbar_decoded(const kestrin_enhanced_view *view) {
  return view ? view->hotbar.decoded : 0;
}
uint32_t kestrin_enhanced_view_hotbar_refound(const kestrin_enhanced_view *view) {
  return view ? view->hotbar.refound : 0;
}
uint32_t kestrin_enhanced_view_hotbar_drawn(const kestrin_enhanced_view *view) { return view ? view->hotbar.drawn : 0; }

// Answers the mode now in force, with any nonzero flag stored as 1. The counters are not reset, so
// totals run on across switches.
int kestrin_enhanced_view_hotbar_verify(kestrin_enhanced_view *view, int flag) {
  if (!view) return 0;
  view->hotbar.verify = flag ? 1 : 0;
  return static_cast<int>(view->hotbar.verify);
}
void kestrin_enhanced_view_hotbar_proof(const kestrin_enhanced_view *view, uint32_t *verified, uint32_t *mismatched,
                                        uint32_t *changed) {
  if (verified) *verified = view ? view->hotbar.icons_verified : 0;
  if (mismatched) *mismatched = view ? view->hotbar.icons_mismatched : 0;
  if (changed) *changed = view ? view->hotbar.outside_changed : 0;
}
void kestrin_enhanced_view_hotbar_pictures(const kestrin_enhanced_view *view, uint32_t *checked, uint32_t *mismatched) {
  if (checked) *checked = view ? view->hotbar.pictures_checked : 0;
  if (mismatched) *mismatched = view ? view->hotbar.pictures_mismatched : 0;
}
uint32_t kestrin_enhanced_view_hotbar_fade_checked(const kestrin_enhanced_view *view) {
  return view ? view->hotbar.fade_checked : 0;
}

// Answers 0 and leaves the outputs untouched unless a band is loaded, so the caller must test the
// result before using x and y.
int kestrin_enhanced_view_load_band(const kestrin_enhanced_view *view, int32_t *x, int32_t *y) {
  if (!view || !view->mode.band_loaded) return 0;
  if (x) *x = view->mode.band_x;
  if (y) *y = view->mode.band_y;
  return 1;
}

void kestrin_enhanced_view_load_counts(const kestrin_enhanced_view *view, uint32_t *shown, uint32_t *empty) {
  if (shown) *shown = view ? view->counters.band_loads : 0;
  if (empty) *empty = view ? view->counters.band_waits : 0;
}
