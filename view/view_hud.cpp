/*
 * Recognises the game's status bar from its registers, tile maps and picture, then works out where
 * its hearts, items and the hotbar go in a view wider than the game's screen. A frame reads a
 * fresh record from the guest, settles layout and variant with a memory that bridges doubtful
 * frames, and turns the view width into a placement. The placement and look are left in the view,
 * where the hotbar's drawing picks them up, so placing has to come before drawing the hotbar.
 * Separate queries answer from guest and core alone, without the view's memory or cache.
 */
#include "view/view_hud.h"

#include <algorithm>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/hotbar.h"
#include "view/view.h"
#include "view/view_hotbar.h"

namespace {

constexpr uint32_t gap = 24;  // between the hearts and money on the left and the hotbar and items on the right
// Spare width goes to the outer margins only up to this many pixels a side; the rest widens the
// middle.
constexpr uint32_t max_margin = 8;
constexpr int32_t normal_hearts = 56;

// Pixel widths of a bar's parts: one_row is the hearts laid side by side, twice the two-row width
// in both variants (2 x 56 = 112, 2 x 64 = 128).
struct variant_widths {
  uint32_t items, hearts, one_row;
};

constexpr variant_widths normal_widths{80, 56, 112};
constexpr variant_widths large_widths{72, 64, 128};

// The bar's own width: its item boxes and two-row hearts with the gap between them are 160 pixels wide in
// both variants, the game's own bar.
static_assert(normal_widths.items + normal_widths.hearts + gap == kestrin_ppu_width);
static_assert(large_widths.items + large_widths.hearts + gap == kestrin_ppu_width);

// One placement for a hotbar `hotbar` pixels wide: the bar needs its parts (the hearts in one row when the view
// allows it with the hotbar, else in two) and the hotbar when it fits.
void place(uint32_t view_width, const variant_widths &v, uint32_t hotbar, kestrin_enhanced_bar_placement *out) {
  // For the normal variant this is 80 + 112 + 24 = 216, more than the 160 of the two-row bar, so
  // hearts in one row imply that the hotbar fits as well.
  const uint32_t one_row_base = v.items + v.one_row + gap;
  const bool one_row = view_width >= one_row_base + hotbar;
  const bool fits = view_width >= kestrin_ppu_width + hotbar;
  const uint32_t base = one_row ? one_row_base : kestrin_ppu_width;
  const uint32_t needed = fits ? base + hotbar : base;
  // The comparison keeps the unsigned subtraction from wrapping when the view is narrower than
  // needed. With a 256 view, normal widths and a 64-pixel hotbar, one row would need 280, so two
  // rows are used: needed is 224, the margin min(16, 8) = 8, items start at 168 and the hotbar at
  // 104.
  const uint32_t margin = needed < view_width ? std::min((view_width - needed) / 2, max_margin) : 0;
  // The items hang from the right edge, so the view must be at least as wide as items and margin
  // together. The hotbar ends where they start.
  const uint32_t items_x = view_width - v.items - margin;
  *out = {v.items, v.hearts, one_row,
          margin,  margin,   (one_row ? v.one_row : v.hearts) + margin,
          items_x, fits,     items_x >= hotbar ? items_x - hotbar : 0};
}

}  // namespace

int kestrin_enhanced_hud_large_variant(int layout, int32_t hearts_width) {
  switch (layout) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
      // Layout 3 occurs with both variants, so the hearts' width decides: 56 gives 0, 57 gives 1,
      // and an unreadable width gives -1, which leaves the choice to the caller's memory.
      return hearts_width < 0 ? -1 : hearts_width > normal_hearts ? 1 : 0;
    default:
      return -1;
  }
}

// Settles layout and variant for a frame, returning 1 with *large written, or 0 with it untouched.
// The memory must persist between calls, since it carries the bar over frames where registers and
// picture disagree.
int kestrin_enhanced_hud_choose(kestrin_enhanced_hud_memory *memory, const kestrin_enhanced_bar_source *source,
                                kestrin_enhanced_colour_fn colour, void *context, const uint32_t *picture,
                                int32_t hearts_width, int *large) {
  const auto shown = [&](int layout) {
    return kestrin_enhanced_bar_layout_shown(source, layout, colour, context, picture) == 1;
  };
  const int recognised = kestrin_enhanced_bar_layout(source);
  int chosen = 0;
  if (recognised != 0 && shown(recognised)) {
    chosen = recognised;
  } else if (memory->layout != 0 && (memory->layout == recognised || shown(memory->layout))) {
    chosen = memory->layout;
  }
  memory->layout = chosen;
  if (chosen == 0) {
    return 0;
  }
  if (const int told = kestrin_enhanced_hud_large_variant(chosen, hearts_width); told >= 0) {
    memory->large_known = 1;
    // The last known variant outlives a lost layout, so layout 3 with an unreadable hearts width
    // can still be answered later. Until a variant has been known once, nothing is placed.
    memory->large = static_cast<uint32_t>(told);
  } else if (!memory->large_known) {
    return 0;
  }
  *large = static_cast<int>(memory->large);
  return 1;
}

// Returns the look to draw the hotbar in, 1 only when it is on and the bar plus that look's width
// fits. Otherwise the width of look 0 is reserved, even with the hotbar off, and place() tells
// whether it fits.
int kestrin_enhanced_hud_place(uint32_t view_width, int large, int hotbar_on, kestrin_enhanced_bar_placement *out) {
  const variant_widths &v = large ? large_widths : normal_widths;
  const uint32_t game_style = kestrin_hotbar_width(1);
  if (hotbar_on && view_width >= kestrin_ppu_width + game_style) {
    place(view_width, v, game_style, out);
    return 1;
  }
  place(view_width, v, kestrin_hotbar_width(0), out);
  return 0;
}

// Bar rows and playfield are tested apart, each against its own first pixel: a lively playfield
// under a blank bar still gives 0.
int kestrin_enhanced_bar_picture_varied(const uint32_t *picture) {
  constexpr uint32_t bar_end = kestrin_ppu_width * kestrin_enhanced_bar_rows;
  constexpr uint32_t end = kestrin_ppu_width * kestrin_ppu_height;
  const bool bar_one = std::all_of(picture, picture + bar_end, [&](uint32_t p) { return p == picture[0]; });
  const bool field_one =
      std::all_of(picture + bar_end, picture + end, [&](uint32_t p) { return p == picture[bar_end]; });
  return !bar_one && !field_one;
}

namespace {

constexpr uint32_t bar_sides = 2 * kestrin_enhanced_bar_rows;

// The status bar record from a running game; 1 when all its parts are there.
int status_bar(kestrin_guest *guest, kestrin_enhanced_bar_source *record) {
  *record = kestrin_enhanced_bar_source{};
  // The record holds pointers into the guest's memory rather than copies, apart from lcdc, so it
  // is built anew for each use.
  const kestrin_guest_table_set *t = guest ? kestrin_guest_tables(guest) : nullptr;
  if (!t) return 0;
  const uint8_t *lcdc = kestrin_guest_ptr(guest, t->lcdc_copy, 1);
  record->lcdc = lcdc ? *lcdc : 0;
  record->tiles = kestrin_guest_ptr(guest, t->bar_tiles, 64);
  record->attributes = kestrin_guest_ptr(guest, t->bar_attributes, 64);
  record->bank0 = kestrin_guest_vram(guest, 0);
  record->bank1 = kestrin_guest_vram(guest, 1);
  record->bg_palettes = kestrin_guest_bg_palettes(guest);
  return lcdc && record->tiles && record->attributes && record->bank0 && record->bank1 && record->bg_palettes ? 1 : 0;
}

// The context has to be the core itself here, while core_colour takes the view; passing one with
// the other's function would cast to the wrong type.
uint32_t core_colour_of(void *core, uint16_t colour) {
  return kestrin_core_convert_rgb555(static_cast<kestrin_core *>(core), colour);
}

// The bar is recognised and shown, and the picture is not one colour in the bar or the playfield.
bool bar_drawn(kestrin_guest *guest, kestrin_core *core) {
  kestrin_enhanced_bar_source record;
  if (!guest || !core || !status_bar(guest, &record)) return false;
  const uint32_t *picture = kestrin_core_pixels(core);
  const int layout = kestrin_enhanced_bar_layout(&record);
  return layout != 0 && kestrin_enhanced_bar_layout_shown(&record, layout, core_colour_of, core, picture) == 1 &&
         kestrin_enhanced_bar_picture_varied(picture) == 1;
}

const uint32_t *game_picture(const kestrin_enhanced_view *view) {
  return view->core ? kestrin_core_pixels(view->core) : nullptr;
}

// The hearts-width byte, -1 when it cannot be read.
int32_t hearts_width(const kestrin_enhanced_view *view) {
  // Called only after ev_status_bar has succeeded, which rules out a view without a guest.
  const kestrin_guest_table_set *t = kestrin_guest_tables(view->guest);
  const uint8_t *byte = t ? kestrin_guest_ptr(view->guest, t->hearts_width, 1) : nullptr;
  return byte ? *byte : -1;
}

}  // namespace

int ev_status_bar(const kestrin_enhanced_view *view, kestrin_enhanced_bar_source *record) {
  return status_bar(view->guest, record);
}

uint32_t core_colour(void *view, uint16_t colour) {
  return core_colour_of(static_cast<kestrin_enhanced_view *>(view)->core, colour);
}

int ev_status_bar_shown(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_bar &bar = view->bar;
  const uint32_t *picture = game_picture(view);
  kestrin_enhanced_bar_source record;
  const int layout = picture && ev_status_bar(view, &record) ? kestrin_enhanced_bar_layout(&record) : 0;
  if (layout == 0) {
    bar.cached_layout = 0;
    return 0;
  }
  // The costly picture comparison runs only when the layout differs from the one last confirmed. A
  // failed comparison stores 0, so the next call tries again, and a frame without a recognised bar
  // also forces a new comparison.
  if (layout == bar.cached_layout) return 1;
  bar.cached_layout = kestrin_enhanced_bar_layout_shown(&record, layout, core_colour, view, picture) == 1 ? layout : 0;
  return bar.cached_layout != 0 ? 1 : 0;
}

int kestrin_enhanced_bar_drawn(kestrin_guest *guest, kestrin_core *core) { return bar_drawn(guest, core) ? 1 : 0; }

int kestrin_enhanced_bar_in_play(kestrin_guest *guest, kestrin_core *core) {
  if (!bar_drawn(guest, core)) return 0;
  // Not checked for null, because bar_drawn has already failed for a guest without tables. The
  // fallbacks below differ on purpose: an unreadable play state rules play out, while an
  // unreadable fade or text state does not.
  const kestrin_guest_table_set *t = kestrin_guest_tables(guest);
  // A game that does not name its sub-state is never taken to be in ordinary play.
  const bool ordinary = kestrin_guest_read8_or(guest, t->play_state, 0xFF) < 2 &&
                        kestrin_guest_read8_or(guest, t->fade_variable, 0) == 0 &&
                        kestrin_guest_read8_or(guest, t->text_state, 0) == 0;
  return ordinary ? 1 : 0;
}

const uint32_t *ev_hud_fill(kestrin_enhanced_view *view, int framed, int counting) {
  kestrin_enhanced_view_bar &bar = view->bar;
  const uint32_t *picture = game_picture(view);
  kestrin_enhanced_bar_source record;
  if (bar.mode == 0 || framed || !picture || !ev_status_bar(view, &record)) return nullptr;
  // The fills live in the view and are overwritten by the next call, so the returned pointer is
  // good only until then.
  const uint32_t found = kestrin_enhanced_hud_fill(&record, core_colour, view, picture, bar.fills);
  if (counting && !view->mode.band_loaded) {
    bar.fills_missing += bar_sides - found;
    if (found != 0) ++bar.filled_frames;
  }
  return found != 0 ? bar.fills : nullptr;
}

const kestrin_enhanced_bar_placement *ev_hud_place(kestrin_enhanced_view *view, int framed, int counting) {
  kestrin_enhanced_view_bar &bar = view->bar;
  // Cleared before the early returns, so a frame that places nothing cannot leave the previous
  // placement active.
  bar.placement_active = 0;
  const uint32_t *picture = game_picture(view);
  kestrin_enhanced_bar_source record;
  if (bar.mode != 2 || framed || !picture || !ev_status_bar(view, &record)) return nullptr;
  const bool counted = counting && !view->mode.band_loaded;
  int large = 0;
  // The memory is updated even when counting is off; only the counters depend on it.
  if (!kestrin_enhanced_hud_choose(&bar.memory, &record, core_colour, view, picture, hearts_width(view), &large)) {
    if (counted) ++bar.not_placed;
    return nullptr;
  }
  view->hotbar.look =
      static_cast<uint32_t>(kestrin_enhanced_hud_place(view->width, large, view->hotbar.on ? 1 : 0, &bar.placement));
  if (counted) {
    ++bar.placed;
    if (bar.placement.fold) ++bar.one_row_frames;
  }
  bar.placement_active = 1;
  return &bar.placement;
}

// Repaints the bar and hotbar over the surface already composed, without counting the frame again.
// Returns 0 when there is no picture, or neither a world frame nor a loaded band to paint over.
int kestrin_enhanced_view_redraw_hud(kestrin_enhanced_view *view) {
  const uint32_t *picture = view ? game_picture(view) : nullptr;
  if (!picture || !(view->composed.last_world || view->mode.band_loaded)) return 0;
  kestrin_enhanced_composition composition{};
  composition.width = view->width;
  composition.height = view->height;
  composition.border = kestrin_enhanced_border;
  composition.fade = view->fade;
  composition.colour_table = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  composition.bar_fills = ev_hud_fill(view, 0, 0);
  composition.bar_placement = ev_hud_place(view, 0, 0);
  kestrin_enhanced_compose_hud(picture, &composition, view->surface.get());
  // Has to follow the composition, which repaints the bar under the hotbar, and ev_hud_place,
  // which sets the look and placement.
  ev_draw_hotbar(view);
  return 1;
}

// Null outputs are skipped and a null view reports zeros. Missing counts single row ends, up to
// two per bar row in a frame, not frames.
void kestrin_enhanced_view_hud_counts(const kestrin_enhanced_view *view, uint32_t *filled, uint32_t *missing) {
  if (filled) *filled = view ? view->bar.filled_frames : 0;
  if (missing) *missing = view ? view->bar.fills_missing : 0;
}

void kestrin_enhanced_view_hud_wide_counts(const kestrin_enhanced_view *view, uint32_t *placed, uint32_t *not_placed,
                                           uint32_t *one_row) {
  if (placed) *placed = view ? view->bar.placed : 0;
  if (not_placed) *not_placed = view ? view->bar.not_placed : 0;
  if (one_row) *one_row = view ? view->bar.one_row_frames : 0;
}
