/*
 * Turns an output size and the aspect setting into a design number with whole-number comparisons,
 * then maps that number to the scene's measures; nothing here keeps state.
 */
#include "ui/ui_layout.h"

int kestrin_ui_layout_choose(int32_t width, int32_t height, uint32_t aspect) {
  if (aspect == 2) return 1;
  if (aspect == 1 || width <= 0 || height <= 0) return 0;
  // 128 bits: 27 x width^2 exceeds 64 bits for widths above about 584 million.
  const __int128 w = width, h = height;
  return 27 * w * w < 64 * h * h ? 1 : 0;
}

int kestrin_ui_layout_pause(int32_t width, int32_t height, uint32_t aspect) {
  if (kestrin_ui_layout_choose(width, height, aspect) == 0) return 0;
  // min(width / 1440, height / 1080) >= 0.44 in whole numbers: 0.44 x 1440 = 633.6, 0.44 x 1080 = 475.2.
  const int64_t w = width, h = height;
  // Sides are tested separately, so both must pass: 634 x 476 does, while 633 gives 63300, below
  // 63360.
  return w * 100 >= 44 * 1440 && h * 100 >= 44 * 1080 ? 1 : 0;
}

int kestrin_ui_layout_narrow(int design, int32_t width) { return design == 0 && width < 960 ? 1 : 0; }

int kestrin_ui_scene_width(int design) { return design == 1 ? 1440 : 1920; }

int kestrin_ui_motif_x(int design) { return design == 1 ? -800 : 0; }
