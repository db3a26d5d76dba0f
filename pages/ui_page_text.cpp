/*
 * Works out what the text rows offer, whether they can change, which note they carry and what the
 * preview shows. Row state follows the chosen profile, while preview_of follows the played one, so
 * the two can differ. preview_of sets the box first and then show_size picks the largest size that
 * fits, using large_fits for Large. The Text size note reads that same result, which keeps its
 * wording in step with the preview.
 */
#include "pages/ui_page_text.h"

#include <algorithm>
#include <cmath>

#include "core/message.h"
#include "pages/ui_page.h"
#include "pages/ui_page_display.h"

// The setting's value is the index into each of these lists, so reordering one changes what a
// stored value means.
const char *const kestrin_display_text_choices[2] = {"Classic", "Compact"};
const char *const kestrin_display_text_box_choices[2] = {"Standard", "Wide"};
const char *const kestrin_display_text_size_choices[3] = {"Normal", "Large", "Very large"};
const char *const kestrin_display_text_speed_choices[2] = {"Classic", "Instant"};
const char *const kestrin_display_fan_reason = "Ages and Seasons only for now.";

namespace {

constexpr const char *enhanced_reason = "Enhanced only.";
constexpr const char *original_reason = "Needs an original ROM.";

// Host-drawn box and text size refusals of the current game.
constexpr int32_t refuses_wide_box = 1;
constexpr int32_t refuses_text_size = 2;

struct explanation {
  const char *long_form, *short_form;
};

// Entry 0 is the Text link; entries 1 to 4 are rows 15 to 18 in order.
constexpr explanation explanations[5] = {
    {"Letters, box, size and speed, with a preview.", "Letters, box, size and speed, with a preview."},
    {"Classic: the game's fixed-width letters. With the Standard box, the text is exactly the game's. Compact: "
     "letters take their own width, so more words fit on a line.",
     "Classic: the game's letters. Compact: more words per line."},
    {"Wide: a longer box with longer lines, about a third fewer boxes with Compact. Standard: the game's box.",
     "Wide: longer lines, fewer boxes."},
    {"Large and Very large draw the text box bigger where the view has room for it, for reading from a distance or "
     "on small screens.",
     "Large: a bigger box. Very large: twice as big."},
    {"Classic: letter by letter, at the speed chosen on the file screen. Instant: each line appears whole; A still "
     "turns the page.",
     "Instant: each line appears whole."},
};

// Brings a stored value into 0..most before it indexes a table: with most 2, 7 becomes 2 and -1
// becomes 0.
int32_t clamped(int32_t value, int32_t most) { return std::clamp(value, 0, most); }

bool enhanced_chosen(const kestrin_home *home) { return home->display.profile == 1; }

// While paused, just the lock decides. Otherwise the page's game does: a fan game is judged by its
// image state, another by its ROM state, and state 2 makes the row dead.
bool text_speed_live(const kestrin_home *home) {
  if (home->paused != 0) return home->text_speed_locked == 0;
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  const int32_t status = g->fan != nullptr ? g->image_state : g->rom_state;
  return status != 2;
}

// Rounds halves away from zero.
double round_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Large at the band scale: its scale r/m when the enlarged box fits the surface, else none (false).
bool large_fits(const kestrin_home *home, const kestrin_text_preview &p, int32_t *r_out, int32_t *m_out) {
  // With a band scale of at least 1, m is its whole part and r is m plus half of m rounded up: 1
  // gives 2/1, 2 gives 3/2, 3 gives 5/3. Below 1 the scale stays 2/1.
  const double s = kestrin_display_band_scale(home);
  int32_t m = 1, r = 2;
  if (s >= 1) {
    // The small addition lets a scale a hair under a whole number count as that number; the cap
    // keeps the conversion within int32_t.
    m = static_cast<int32_t>(std::min(s + 0.000001, 1e6));
    r = m + (m + 1) / 2;
  }
  const double box = p.box_width, sw = p.surface_width, sh = p.surface_height;
  const double o = box * r, l = 40.0 * r;
  // The enlarged box keeps the centre of the normal one and a bottom edge 8 units above the
  // surface's. With scale 3, a 256x144 surface and a 144 box, r is 5, the box is 720x200 at x 24,
  // y 208, and it fits in 768x432.
  const double x = round_away((box / 2 + (p.surface_width - p.box_width) / 2) * s - o / 2);
  const double y = round_away((sh - 8) * s - l);
  // Half a pixel of slack absorbs rounding at the right and bottom. The outputs are written just
  // on success.
  if (x < 0 || sw * s + 0.5 < o + x || y < 0 || sh * s + 0.5 < l + y) return false;
  *r_out = r;
  *m_out = m;
  return true;
}

// Reads the profile, surface and box width, so preview_of must set those first.
void show_size(const kestrin_home *home, kestrin_text_preview *p) {
  p->size_shown = 0;
  p->scale_numerator = p->scale_denominator = 1;
  const int32_t chosen = home->display.text_size;
  if (p->profile != 1 || kestrin_home_refuses(home, refuses_text_size) != 0 || chosen <= 0) return;
  // Very large needs a surface twice the box's width: 288 for Standard, 416 for Wide. If that
  // fails, Large is tried next, and if that fails too the size stays Normal.
  if (chosen >= 2 && p->surface_width >= 2 * p->box_width) {
    p->size_shown = 2;
    p->scale_numerator = 2;
    return;
  }
  int32_t r = 0, m = 0;
  if (!large_fits(home, *p, &r, &m)) return;
  p->size_shown = 1;
  p->scale_numerator = r;
  p->scale_denominator = m;
}

}  // namespace

const char *const *kestrin_display_text_row_choices(int32_t row, int32_t *count) {
  int32_t n = 2;
  const char *const *list = kestrin_display_text_speed_choices;
  if (row == 15) {
    list = kestrin_display_text_choices;
  } else if (row == 16) {
    list = kestrin_display_text_box_choices;
  } else if (row == 17) {
    list = kestrin_display_text_size_choices;
    n = 3;
  }
  if (count != nullptr) *count = n;
  return list;
}

int32_t kestrin_display_text_applies(const kestrin_home *home) {
  return home != nullptr && enhanced_chosen(home) ? 1 : 0;
}

int32_t kestrin_display_text_row_live(const kestrin_home *home, int32_t row) {
  if (home == nullptr) return 0;
  switch (row) {
    case 15:
      return enhanced_chosen(home) && kestrin_display_row_fixed(home, 15) == 0 ? 1 : 0;
    case 16:
      return enhanced_chosen(home) && kestrin_home_refuses(home, refuses_wide_box) == 0 &&
                     kestrin_display_row_fixed(home, 16) == 0
                 ? 1
                 : 0;
    case 17:
      // Text size hangs on the HUD condition and its own lock, not on the chosen profile directly
      // as rows 15 and 16 do.
      return kestrin_display_hud_applies(home) != 0 && kestrin_home_refuses(home, refuses_text_size) == 0 &&
                     home->display.text_size_locked == 0
                 ? 1
                 : 0;
    case 18:
      return text_speed_live(home) ? 1 : 0;
    default:
      return 0;
  }
}

int32_t kestrin_display_text_link_applies(const kestrin_home *home) {
  if (home == nullptr) return 0;
  return enhanced_chosen(home) || kestrin_display_text_row_live(home, 17) != 0 ||
                 kestrin_display_text_row_live(home, 18) != 0
             ? 1
             : 0;
}

void kestrin_display_text_summary(const kestrin_home *home, char *buffer, size_t size) {
  // Leaves an empty string in the buffer for a null home.
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr) return;
  const kestrin_home_display &d = home->display;
  // Instant is named just while the speed can change, so a stored choice that is dead now is not
  // advertised.
  const char *instant = d.text_speed == 1 && text_speed_live(home) ? " · Instant" : "";
  if (!enhanced_chosen(home)) {
    kestrin_message_set(buffer, size, "As the game%s", instant);
    return;
  }
  const bool box = kestrin_home_refuses(home, refuses_wide_box) == 0;
  const bool text_size = kestrin_home_refuses(home, refuses_text_size) == 0;
  // A refused part drops out together with its separator: Compact, Wide, Very large and Instant
  // give "Compact · Wide · Very large · Instant", and without text size "Compact · Wide ·
  // Instant".
  kestrin_message_set(buffer, size, "%s%s%s%s%s%s", kestrin_display_text_choices[clamped(d.text, 1)], box ? " · " : "",
                      box ? kestrin_display_text_box_choices[clamped(d.text_box, 1)] : "", text_size ? " · " : "",
                      text_size ? kestrin_display_text_size_choices[clamped(d.text_size, 2)] : "", instant);
}

const char *kestrin_display_text_explanation(int32_t row, int32_t short_form) {
  int32_t index = -1;
  if (row == 5) index = 0;
  if (row >= 15 && row <= 18) index = row - 14;
  if (index < 0) return "";
  return short_form != 0 ? explanations[index].short_form : explanations[index].long_form;
}

// The first reason that applies wins: the profile, then the game's refusal, then the room in the
// view or the pause and savestate texts.
const char *kestrin_display_text_note(const kestrin_home *home, int32_t row) {
  if (home == nullptr) return "";
  if (row == 18) return text_speed_live(home) ? "" : original_reason;
  if (row == 17) {
    if (kestrin_display_hud_applies(home) == 0) return enhanced_reason;
    if (kestrin_home_refuses(home, refuses_text_size) != 0) return kestrin_display_fan_reason;
    kestrin_text_preview p;
    preview_of(home, &p);
    const int32_t chosen = clamped(home->display.text_size, 2);
    // Outside the played Enhanced profile size_shown stays 0, which would read as lack of room, so
    // no note is given. Chosen 2 with 1 shown continues to the Large text; chosen 2 with 0 shown
    // reports Normal.
    if (p.profile != 1 || p.size_shown >= chosen) return "";
    if (p.size_shown == 1) return "Large in this view: no room for Very large.";
    return chosen == 2 ? "Normal in this view: no room for Very large." : "Normal in this view: no room for Large.";
  }
  if (row != 15 && row != 16) return "";
  if (!enhanced_chosen(home)) return enhanced_reason;
  if (row == 16) {
    if (kestrin_home_refuses(home, refuses_wide_box) != 0) return kestrin_display_fan_reason;
    return home->paused != 0 ? kestrin_display_pause_reason : "Savestates taken with Wide need Wide.";
  }
  return home->paused != 0 ? kestrin_display_pause_reason : "Savestates taken with Compact need Compact.";
}

void preview_of(const kestrin_home *home, kestrin_text_preview *p) {
  if (p == nullptr) return;
  p->caption[0] = 0;
  p->note = "";
  p->profile = kestrin_display_played_profile(home) == 1 ? 1 : 0;
  kestrin_display_surface(home, &p->surface_width, &p->surface_height);
  p->box_width = 144;
  p->box_height = 40;
  p->text_width = 128;
  p->compact = 0;
  p->size_shown = 0;
  p->scale_numerator = p->scale_denominator = 1;
  // Faithful keeps the Standard box, plain letters and Normal size set above, whatever the
  // settings hold.
  if (home == nullptr || p->profile != 1) return;
  // A stored Wide that the game refuses previews as Standard. Both boxes leave 16 units beside the
  // text: 144 - 128 and 208 - 192.
  if (home->display.text_box == 1 && kestrin_home_refuses(home, refuses_wide_box) == 0) {
    p->box_width = 208;
    p->text_width = 192;
  }
  p->compact = clamped(home->display.text, 1);
  // Comes last because the room for a bigger size depends on the box width chosen above.
  show_size(home, p);
}
