#include "view/view_hud.h"

#include <algorithm>

#include "view/hotbar.h"
#include "view/ppu.h"

namespace {

constexpr uint32_t gap = 24;  // between the hearts and money on the left and the hotbar and items on the right
constexpr uint32_t max_margin = 8;
constexpr int32_t normal_hearts = 56;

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
  const uint32_t one_row_base = v.items + v.one_row + gap;
  const bool one_row = view_width >= one_row_base + hotbar;
  const bool fits = view_width >= kestrin_ppu_width + hotbar;
  const uint32_t base = one_row ? one_row_base : kestrin_ppu_width;
  const uint32_t needed = fits ? base + hotbar : base;
  const uint32_t margin = needed < view_width ? std::min((view_width - needed) / 2, max_margin) : 0;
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
      return hearts_width < 0 ? -1 : hearts_width > normal_hearts ? 1 : 0;
    default:
      return -1;
  }
}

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
    memory->large = static_cast<uint32_t>(told);
  } else if (!memory->large_known) {
    return 0;
  }
  *large = static_cast<int>(memory->large);
  return 1;
}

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

int kestrin_enhanced_bar_picture_varied(const uint32_t *picture) {
  constexpr uint32_t bar_end = kestrin_ppu_width * kestrin_enhanced_bar_rows;
  constexpr uint32_t end = kestrin_ppu_width * kestrin_ppu_height;
  const bool bar_one = std::all_of(picture, picture + bar_end, [&](uint32_t p) { return p == picture[0]; });
  const bool field_one =
      std::all_of(picture + bar_end, picture + end, [&](uint32_t p) { return p == picture[bar_end]; });
  return !bar_one && !field_one;
}
