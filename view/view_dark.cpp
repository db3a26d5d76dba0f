/*
 * Checks a composed world frame by reading single pixels of its picture back and comparing them
 * with the dark colour. Both counts go through count_dark, which walks the area list, lets a
 * Probes object gather the earlier areas that can cover each dark one, and then runs the interior
 * or the border test on it. The gathering has to come before the test, because light() consults
 * the list it leaves behind. ev_check_dark runs both counts and stores them in view->black, where
 * the getters read them.
 */
#include "view/view_dark.h"

#include "view/compositor.h"
#include "view/view.h"

#include <algorithm>

namespace {

constexpr int32_t inset = kestrin_enhanced_dark_inset;
constexpr int32_t screen_width = 160, screen_height = 128;

// A stored width of 0 stands for a full room, so an area at x 320 with width 0 covers columns 320
// to 479. The height works the same way with 128.
int32_t width_of(const kestrin_enhanced_area &a) { return a.width ? static_cast<int32_t>(a.width) : 160; }
int32_t height_of(const kestrin_enhanced_area &a) { return a.height ? static_cast<int32_t>(a.height) : 128; }
bool takes_part(const kestrin_enhanced_area &a) { return a.pixels || a.veil > 255; }
bool dark(const kestrin_enhanced_area &a) { return a.veil >= 256; }

// Half-open on both axes, and summed in 64 bits so that an area near the end of the 32-bit range
// cannot wrap.
bool contains(const kestrin_enhanced_area &a, int64_t x, int64_t y) {
  return x >= a.x && x < int64_t{a.x} + width_of(a) && y >= a.y && y < int64_t{a.y} + height_of(a);
}

// The probes of one dark area: the picture, and the earlier areas that may lie over it.
class Probes {
 public:
  Probes(const kestrin_enhanced_composition &c, const uint32_t *picture)
      : c_(c), b_(kestrin_enhanced_band_of(&c)), picture_(picture), dark_(kestrin_enhanced_dark_colour(&c)) {
    // A negative shown size becomes 0, and light() then rejects every point; a size larger than
    // the band is cut to it.
    b_.shown_w = std::clamp(b_.shown_w, 0, b_.width);
    b_.shown_h = std::clamp(b_.shown_h, 0, b_.band);
  }

  // The areas before `index` that take part and meet the rectangle, at most 64 in list order.
  void gather(uint32_t index, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    count_ = 0;
    for (uint32_t j = 0; j < index && count_ < kestrin_enhanced_dark_earlier; ++j) {
      const kestrin_enhanced_area &a = c_.areas[j];
      // Strict comparisons: an area that only touches the rectangle does not meet it. One covering
      // 0 to 159 is left out for x0 = 160, since 160 > 160 fails.
      if (takes_part(a) && a.x < x1 && int64_t{a.x} + width_of(a) > x0 && a.y < y1 && int64_t{a.y} + height_of(a) > y0)
        earlier_[count_++] = &a;
    }
  }

  bool light(int64_t x, int64_t y) const {
    const int64_t column = x - c_.camera_x, row = y - c_.camera_y;
    if (column < b_.x0 || column >= int64_t{b_.x0} + b_.shown_w || row < b_.y0 || row >= int64_t{b_.y0} + b_.shown_h)
      return false;
    if (x >= c_.screen_x && x < int64_t{c_.screen_x} + screen_width && y >= c_.screen_y &&
        y < int64_t{c_.screen_y} + screen_height)
      return false;
    for (uint32_t j = 0; j < count_; ++j)
      if (contains(*earlier_[j], x, y)) return false;
    // The picture holds the bar rows above the band, so band row 0 is read
    // kestrin_enhanced_bar_rows rows down.
    const int64_t at = (row + kestrin_enhanced_bar_rows) * b_.width + column;
    return picture_[at] != dark_;
  }

  // Light beside darkness: the probe only where the point outside it is dark to the compositor.
  bool stray(int64_t x, int64_t y, int64_t outside_x, int64_t outside_y) const {
    // The pixel test comes first, so the clearness is worked out only for probes that already show
    // light.
    return light(x, y) && kestrin_enhanced_clearness(&c_, outside_x, outside_y) == 0;
  }

 private:
  const kestrin_enhanced_composition &c_;
  kestrin_enhanced_band b_;
  const uint32_t *picture_;
  uint32_t dark_;
  const kestrin_enhanced_area *earlier_[kestrin_enhanced_dark_earlier] = {};
  uint32_t count_ = 0;
};

// A full room of 160 by 128 is probed in rows 11 to 116: rows 11, 64 and 116 at columns 11 to 148,
// the rest at columns 11, 80 and 148. An area less than 23 pixels wide or high has no probe and
// never counts.
bool interior_lit(const Probes &probes, const kestrin_enhanced_area &a) {
  const int64_t x = a.x, y = a.y, w = width_of(a), h = height_of(a);
  for (int64_t row = inset; row <= h - 1 - inset; ++row) {
    if (row == inset || row == h - 1 - inset || row == h / 2) {
      for (int64_t column = inset; column <= w - 1 - inset; ++column)
        if (probes.light(x + column, y + row)) return true;
    } else {
      for (int64_t column : {int64_t{inset}, w / 2, w - 1 - inset})
        if (probes.light(x + column, y + row)) return true;
    }
  }
  return false;
}

// Each pass tests two opposite edges at once, and the 11 pixels next to each corner are left out
// on both axes.
bool border_stray(const Probes &probes, const kestrin_enhanced_area &a) {
  const int64_t x = a.x, y = a.y, w = width_of(a), h = height_of(a);
  for (int64_t column = inset; column <= w - 1 - inset; ++column) {
    if (probes.stray(x + column, y, x + column, y - 1)) return true;
    if (probes.stray(x + column, y + h - 1, x + column, y + h)) return true;
  }
  for (int64_t row = inset; row <= h - 1 - inset; ++row) {
    if (probes.stray(x, y + row, x - 1, y + row)) return true;
    if (probes.stray(x + w - 1, y + row, x + w, y + row)) return true;
  }
  return false;
}

// The dark areas of a world composition that `shows_light` finds light in; the earlier areas looked at for each
// are those meeting its rectangle shrunk by `shrink`.
template <typename Test>
uint32_t count_dark(const kestrin_enhanced_composition *composition, const uint32_t *picture, int64_t shrink,
                    Test shows_light) {
  const kestrin_enhanced_composition &c = *composition;
  if (c.mode == 1 || !picture) return 0;
  Probes probes(c, picture);
  uint32_t count = 0;
  for (uint32_t i = 0; i < c.area_count; ++i) {
    const kestrin_enhanced_area &a = c.areas[i];
    if (!dark(a)) continue;
    const int64_t x = a.x, y = a.y;
    // The shrink matches where the test probes: the interior test starts 11 pixels in, so areas
    // covering only the rim cannot matter to it, while the border test needs the whole rectangle.
    probes.gather(i, x + shrink, y + shrink, x + width_of(a) - shrink, y + height_of(a) - shrink);
    if (shows_light(probes, a)) ++count;
  }
  return count;
}

}  // namespace

uint32_t kestrin_enhanced_dark_lit(const kestrin_enhanced_composition *composition, const uint32_t *picture) {
  return count_dark(composition, picture, inset, interior_lit);
}

uint32_t kestrin_enhanced_dark_stray(const kestrin_enhanced_composition *composition, const uint32_t *picture) {
  return count_dark(composition, picture, 0, border_stray);
}

int kestrin_enhanced_view_check_dark(kestrin_enhanced_view *view, int on) {
  if (!view) return 0;
  view->black.dark_check = on ? 1 : 0;
  return static_cast<int>(view->black.dark_check);
}

uint32_t kestrin_enhanced_view_dark_lit(const kestrin_enhanced_view *view) { return view ? view->black.dark_lit : 0; }

uint32_t kestrin_enhanced_view_dark_stray(const kestrin_enhanced_view *view) {
  return view ? view->black.dark_stray : 0;
}

void ev_check_dark(kestrin_enhanced_view *view, const kestrin_enhanced_composition *composition, int mode, int loaded) {
  kestrin_enhanced_black_state &b = view->black;
  // Leaving here keeps the counts of the last frame that was checked; they are not cleared.
  if (!b.dark_check || mode != 0 || view->hidden.hidden_count == 0) return;
  b.dark_lit = loaded ? 0 : kestrin_enhanced_dark_lit(composition, view->surface.get());
  b.dark_stray = loaded ? 0 : kestrin_enhanced_dark_stray(composition, view->surface.get());
}
