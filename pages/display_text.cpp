/*
 * Decides what the text settings offer, when each can change and what is said about it, then
 * builds a preview in numbers and pixels. The chosen profile governs rows, notes and the summary,
 * while the preview follows the played profile, so the two can differ. A preview is filled in
 * order: preview_of sets profile, surface, box and scale, and the caption, size note and sample
 * are then derived from those numbers. The picture function turns the sample into colours, and the
 * pixel function places that picture on whole output pixels. Nothing is kept between calls;
 * results go into the caller's records.
 */
#include "pages/display_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/message.h"
#include "pages/cartridge.h"
#include "pages/display.h"

// The summary indexes this list and the next two with the stored setting, so an entry's position
// is its meaning: text 1 is Compact, text_size 2 is Very large. Reordering entries would relabel
// existing choices.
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

// Both wordings of one row; kestrin_display_text_explanation picks between them by its short_form
// argument.
struct explanation {
  const char *long_form, *short_form;
};

// The Text link's, then the Text section's rows'.
constexpr explanation explanations[1 + kestrin_display_text_row_count] = {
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

// Brings a stored setting into 0..most so that it can index a list with most + 1 entries; most
// must not be negative.
int32_t clamped(int32_t value, int32_t most) { return std::clamp(value, 0, most); }

bool enhanced_chosen(const kestrin_home *home) { return home->display.profile == 1; }

// While paused only the lock counts and the game's state is not looked at. Otherwise the state
// comes from the fan game's image when there is one, else from the ROM, and the value 2 closes the
// row.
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
  // Output pixels per game pixel, as the band scale gives them. Below 1 the ratio stays at 2/1.
  const double s = kestrin_display_band_scale(home);
  int32_t m = 1, r = 2;
  if (s >= 1) {
    // The small addition keeps a scale such as 2.9999999 from being cut to 2, and the upper bound
    // keeps the cast within int32_t.
    m = static_cast<int32_t>(std::min(s + 0.000001, 1e6));
    // Half as much again, rounded up to whole pixels: scale 2 gives 3/2, scale 3 gives 5/3, scale
    // 1 gives 2/1.
    r = m + (m + 1) / 2;
  }
  const double box = p.box_width, sw = p.surface_width, sh = p.surface_height;
  const double o = box * r, l = 40.0 * r;
  // Left edge of the enlarged box when centred on the normal one. On a 256x144 surface at scale 3
  // a 144 box becomes 720 wide and starts at (72 + 56) * 3 - 360 = 24, so it fits; on a 160 wide
  // surface it would start at -120 and is refused.
  const double x = round_away((box / 2 + (p.surface_width - p.box_width) / 2) * s - o / 2);
  // The bottom edge stays 8 game pixels above the surface's bottom, so the box grows upwards only.
  const double y = round_away((sh - 8) * s - l);
  // The half pixel of slack on the right and bottom absorbs the rounding of x and y. On failure
  // the outputs are left untouched.
  if (x < 0 || sw * s + 0.5 < o + x || y < 0 || sh * s + 0.5 < l + y) return false;
  *r_out = r;
  *m_out = m;
  return true;
}

// Starts from Normal at 1/1 and raises the size only if there is room. It reads profile, surface
// and box width from the record, so these must be set first.
void show_size(const kestrin_home *home, kestrin_text_preview *p) {
  p->size_shown = 0;
  p->scale_numerator = p->scale_denominator = 1;
  const int32_t chosen = home->display.text_size;
  if (p->profile != 1 || kestrin_home_refuses(home, refuses_text_size) != 0 || chosen <= 0) return;
  // Only the width decides here: 288 game pixels for the Standard box, 416 for the Wide one. A
  // narrower view falls through and tries Large instead.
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

// The note of a size the played view has no room for; "" when it shows the chosen one (or Faithful plays, or
// the game refuses the size).
const char *size_note(const kestrin_home *home, const kestrin_text_preview &p) {
  const int32_t chosen = clamped(home->display.text_size, 2);
  // Compares the size shown with the clamped choice, so show_size must have run on p before this.
  if (p.profile != 1 || kestrin_home_refuses(home, refuses_text_size) != 0 || p.size_shown >= chosen) return "";
  if (p.size_shown == 1) return "Large in this view: no room for Very large.";
  return chosen == 2 ? "Normal in this view: no room for Very large." : "Normal in this view: no room for Large.";
}

}  // namespace

const char *const *kestrin_display_text_row_choices(int32_t row, int32_t *count) {
  // The speed list with two entries is the fallback, so an unknown row still gets a valid list and
  // count.
  int32_t n = 2;
  const char *const *list = kestrin_display_text_speed_choices;
  if (row == kestrin_display_row_text) {
    list = kestrin_display_text_choices;
  } else if (row == kestrin_display_row_text_box) {
    list = kestrin_display_text_box_choices;
  } else if (row == kestrin_display_row_text_size) {
    list = kestrin_display_text_size_choices;
    n = 3;
  }
  if (count != nullptr) *count = n;
  return list;
}

int32_t kestrin_display_text_applies(const kestrin_home *home) {
  return home != nullptr && enhanced_chosen(home) ? 1 : 0;
}

// Each row has its own conditions: Text and Text box need the chosen profile to be Enhanced and
// the row not fixed, while Text speed is independent of the profile.
int32_t kestrin_display_text_row_live(const kestrin_home *home, int32_t row) {
  if (home == nullptr) return 0;
  switch (row) {
    case kestrin_display_row_text:
      return enhanced_chosen(home) && kestrin_display_row_fixed(home, kestrin_display_row_text) == 0 ? 1 : 0;
    case kestrin_display_row_text_box:
      return enhanced_chosen(home) && kestrin_home_refuses(home, refuses_wide_box) == 0 &&
                     kestrin_display_row_fixed(home, kestrin_display_row_text_box) == 0
                 ? 1
                 : 0;
    // This row asks kestrin_display_hud_applies instead of the chosen profile, and has a lock of
    // its own.
    case kestrin_display_row_text_size:
      return kestrin_display_hud_applies(home) != 0 && kestrin_home_refuses(home, refuses_text_size) == 0 &&
                     home->display.text_size_locked == 0
                 ? 1
                 : 0;
    case kestrin_display_row_text_speed:
      return text_speed_live(home) ? 1 : 0;
    default:
      return 0;
  }
}

// The link stays open outside Enhanced as long as size or speed can still be changed behind it.
int32_t kestrin_display_text_link_applies(const kestrin_home *home) {
  if (home == nullptr) return 0;
  return enhanced_chosen(home) || kestrin_display_text_row_live(home, kestrin_display_row_text_size) != 0 ||
                 kestrin_display_text_row_live(home, kestrin_display_row_text_speed) != 0
             ? 1
             : 0;
}

void kestrin_display_text_summary(const kestrin_home *home, char *buffer, size_t size) {
  // Emptied before the null test, so the caller gets a terminated string in that case too.
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr) return;
  const kestrin_home_display &d = home->display;
  // A stored Instant is mentioned only while the speed row is live. The text carries its own
  // separator, so it can be appended to either form of the summary.
  const char *instant = d.text_speed == 1 && text_speed_live(home) ? " · Instant" : "";
  if (!enhanced_chosen(home)) {
    kestrin_message_set(buffer, size, "As the game%s", instant);
    return;
  }
  // A refused row drops out together with its separator. Compact, Wide, Very large and Instant
  // read "Compact · Wide · Very large · Instant"; if the box is refused, "Wide" and the dot before
  // it go.
  const bool box = kestrin_home_refuses(home, refuses_wide_box) == 0;
  const bool text_size = kestrin_home_refuses(home, refuses_text_size) == 0;
  kestrin_message_set(buffer, size, "%s%s%s%s%s%s", kestrin_display_text_choices[clamped(d.text, 1)], box ? " · " : "",
                      box ? kestrin_display_text_box_choices[clamped(d.text_box, 1)] : "", text_size ? " · " : "",
                      text_size ? kestrin_display_text_size_choices[clamped(d.text_size, 2)] : "", instant);
}

const char *kestrin_display_text_explanation(int32_t row, int32_t short_form) {
  int32_t index = -1;
  if (row == kestrin_display_row_text_link) index = 0;
  // The table follows the row ids counted from kestrin_display_row_text, after the link's entry at
  // 0. A new or moved row id needs the same change in the table.
  if (kestrin_display_text_row(row)) index = 1 + row - kestrin_display_row_text;
  if (index < 0) return "";
  return short_form != 0 ? explanations[index].short_form : explanations[index].long_form;
}

// The first reason that applies wins: the profile before the game's refusal, and that before the
// remarks on pause, savestates or room in the view.
const char *kestrin_display_text_note(const kestrin_home *home, int32_t row) {
  if (home == nullptr) return "";
  if (row == kestrin_display_row_text_speed) return text_speed_live(home) ? "" : original_reason;
  if (row == kestrin_display_row_text_size) {
    if (kestrin_display_hud_applies(home) == 0) return enhanced_reason;
    if (kestrin_home_refuses(home, refuses_text_size) != 0) return kestrin_display_fan_reason;
    kestrin_text_preview p;
    // Computed afresh, as the note depends on the played view. The sample in p stays unset, which
    // is fine because size_note reads only the profile and the size shown.
    preview_of(home, &p);
    return size_note(home, p);
  }
  if (row != kestrin_display_row_text && row != kestrin_display_row_text_box) return "";
  if (!enhanced_chosen(home)) return enhanced_reason;
  if (row == kestrin_display_row_text_box) {
    if (kestrin_home_refuses(home, refuses_wide_box) != 0) return kestrin_display_fan_reason;
    return home->paused != 0 ? kestrin_display_pause_note(home, row) : "Savestates taken with Wide need Wide.";
  }
  return home->paused != 0 ? kestrin_display_pause_note(home, row) : "Savestates taken with Compact need Compact.";
}

// Writes the Faithful numbers first and changes them only when Enhanced is played. The sample is
// not touched, so a caller that wants it has to draw it afterwards.
void preview_of(const kestrin_home *home, kestrin_text_preview *p) {
  if (p == nullptr) return;
  p->caption[0] = 0;
  p->note = "";
  p->profile = kestrin_display_played_profile(home) == 1 ? 1 : 0;
  kestrin_display_surface(home, &p->surface_width, &p->surface_height);
  // The Standard box holds 16 letters of 8 pixels with a margin of 8 on both sides: 128 + 16 =
  // 144. Wide keeps the margins: 192 + 16 = 208.
  p->box_width = 144;
  p->box_height = 40;
  p->text_width = 128;
  p->compact = 0;
  p->size_shown = 0;
  p->scale_numerator = p->scale_denominator = 1;
  if (home == nullptr || p->profile != 1) return;
  if (home->display.text_box == 1 && kestrin_home_refuses(home, refuses_wide_box) == 0) {
    p->box_width = 208;
    p->text_width = 192;
  }
  p->compact = clamped(home->display.text, 1);
  // Comes last because the room for a size depends on the box width settled above.
  show_size(home, p);
}

// ---- The preview's caption, sample and pictures ----

namespace {

constexpr const char *sample_sentence =
    "Link, the Maku Tree has been waiting for you. Nayru was taken, and time itself is coming undone.";
// These must match the [32][192] bitmaps: the clearing of the sample and the bounds in ink both
// rest on them.
constexpr int32_t sample_width = 192, line_height = 16, sample_height = 2 * line_height;
// Without a font a word is a bar over these pixel rows of its line.
constexpr int32_t bar_top = 6, bar_bottom = 11;
// The font tables are indexed by character code minus first_code, so the space has index 0 and the
// last entry is 94.
constexpr int32_t first_code = 32, last_code = 126;

// The scale r/m written with two decimals, trailing zeros and then a trailing point stripped (2, 1.5, 1.67).
void scale_text(int32_t numerator, int32_t denominator, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%.2f", static_cast<double>(numerator) / std::max(denominator, 1));
  // The point ends the run of zeros, so digits before it survive: "10.00" becomes "10." and then
  // "10".
  size_t n = std::strlen(buffer);
  while (n > 0 && buffer[n - 1] == '0') buffer[--n] = 0;
  if (n > 0 && buffer[n - 1] == '.') buffer[--n] = 0;
}

// Expects the numbers from preview_of; the enlargement is added only when a size above Normal is
// shown.
void caption_of(const kestrin_home *home, kestrin_text_preview *p) {
  if (p->profile != 1) {
    kestrin_message_set(p->caption, sizeof p->caption, "Faithful: the game's box, %d×%d", p->box_width, 40);
    return;
  }
  char enlarged[48] = "";
  if (p->size_shown != 0) {
    char scale[16];
    scale_text(p->scale_numerator, p->scale_denominator, scale, sizeof scale);
    kestrin_message_set(enlarged, sizeof enlarged, ", %s (×%s)", p->size_shown == 2 ? "very large" : "large", scale);
  }
  kestrin_message_set(p->caption, sizeof p->caption, "%s view, %d×%d · box %d×%d%s",
                      kestrin_display_view_names[clamped(home->display.view, 2)], p->surface_width, p->surface_height,
                      p->box_width, 40, enlarged);
}

// The sample's letters: the font (or none), the compact flag and the pixel limit.
struct letters {
  // Null means that words are drawn as bars.
  const kestrin_home_game_state *font;
  bool compact;
  // Serves both as the wrap width and as the right bound for ink.
  int32_t limit;
};

bool in_font(unsigned char c) { return c >= first_code && c <= last_code; }

// Used for measuring as well as drawing, so the wrapping agrees with what is drawn.
int32_t advance_of(const letters &l, unsigned char c) {
  if (!l.compact) return 8;
  if (l.font == nullptr) return 6;
  return in_font(c) ? l.font->advance[c - first_code] : 6;
}

int32_t word_width(const letters &l, std::string_view word) {
  int32_t width = 0;
  // The cast keeps bytes above 127 from turning negative before they are compared or used as an
  // index.
  for (const char c : word) width += advance_of(l, static_cast<unsigned char>(c));
  return width;
}

// Ink outside the limit or the two lines is dropped, so callers may pass positions that run over
// the edge.
void ink(uint8_t bitmap[32][192], const letters &l, int32_t x, int32_t y) {
  if (x >= 0 && x < l.limit && y >= 0 && y < sample_height) bitmap[y][x] = 1;
}

// One glyph's columns [first, first + count) of 0..7 placed from pen x on the line.
void glyph(uint8_t bitmap[32][192], const letters &l, unsigned char c, int32_t x, int32_t line) {
  // The caller has to make sure that the font is present and the character lies in it, since the
  // index is not checked here.
  const int index = c - first_code;
  // Compact starts at the first inked column, so the ink begins at the pen: ink_left 2 and
  // ink_width 4 copy columns 2..5 to x..x + 3.
  const int32_t first = l.compact ? l.font->ink_left[index] : 0;
  const int32_t count = l.compact ? l.font->ink_width[index] : 8;
  for (int32_t row = 0; row < line_height; ++row) {
    const uint8_t bits = l.font->glyphs[index][row];
    for (int32_t k = 0; k < count && first + k < 8; ++k)
      if ((bits & (0x80u >> (first + k))) != 0) ink(bitmap, l, x + k, line * line_height + row);
  }
}

void draw_word(uint8_t bitmap[32][192], const letters &l, std::string_view word, int32_t x, int32_t line) {
  if (l.font == nullptr) {
    // The bar stops one pixel short of the word's width: "Link," in Compact is 5 * 6 = 30 wide and
    // its bar covers 29.
    const int32_t width = word_width(l, word);
    for (int32_t row = bar_top; row <= bar_bottom; ++row)
      for (int32_t i = 0; i + 1 < width; ++i) ink(bitmap, l, x + i, line * line_height + row);
    return;
  }
  for (const char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    // A character outside the font leaves a gap but still moves the pen, as word_width counted it.
    if (in_font(c)) glyph(bitmap, l, c, x, line);
    x += advance_of(l, c);
  }
}

}  // namespace

// Greedy word wrap over two lines. In Classic at width 128 the first line takes "Link, the Maku",
// because "Tree" would end at 152; the second takes "Tree has been", because "waiting" would end
// at 168, and the rest is dropped.
void kestrin_display_text_sample(const kestrin_home_game_state *font, int32_t compact, int32_t width,
                                 uint8_t bitmap[32][192]) {
  std::memset(bitmap, 0, sample_height * sample_width);
  letters l{font != nullptr && font->font_present != 0 ? font : nullptr, compact != 0,
            std::clamp(width, 0, sample_width)};
  // Index 0 of the advances is the space character.
  const int32_t space = !l.compact ? 8 : l.font != nullptr ? l.font->advance[0] : 5;
  std::string_view rest(sample_sentence);
  int32_t line = 0, pen = 0;
  bool first = true;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::string_view word = rest.substr(0, rest.find(' '));
    rest.remove_prefix(word.size());
    const int32_t w = word_width(l, word);
    int32_t x = first ? 0 : pen + space;
    // A word that ends exactly at the limit still fits. The very first word is not tested; ink
    // cuts it at the limit.
    if (!first && x + w > l.limit) {
      if (line == 1) break;
      line = 1;
      x = 0;
      if (w > l.limit) break;
    }
    draw_word(bitmap, l, word, x, line);
    // The pen stays at the word's end, and the space is added only when another word follows.
    pen = x + w;
    first = false;
  }
}

// The numbers must come first: caption, note and sample all read the profile, size or text width
// set by preview_of.
void kestrin_display_text_preview(const kestrin_home *home, kestrin_text_preview *preview) {
  if (preview == nullptr) return;
  preview_of(home, preview);
  if (home == nullptr) {
    kestrin_display_text_sample(nullptr, 0, preview->text_width, preview->sample);
    return;
  }
  caption_of(home, preview);
  preview->note = size_note(home, *preview);
  kestrin_display_text_sample(kestrin_page_game_const(home), preview->compact, preview->text_width, preview->sample);
}

// Rows are packed at the returned width, not at 208, so the caller must use the result as the row
// length. The arrow's rows are 6, 4 and 2 pixels wide; in a 144 box the top one covers columns
// 135..140.
int32_t kestrin_ui_text_preview_picture(const kestrin_text_preview *preview, const uint32_t colours[3],
                                        uint32_t *pixels) {
  const int32_t w = preview->box_width >= 1 && preview->box_width < kestrin_text_picture_width
                        ? preview->box_width
                        : kestrin_text_picture_width;
  std::fill(pixels, pixels + w * kestrin_text_picture_height, colours[0]);
  // The last bound accounts for the text starting at column 8, so a row never spills into the
  // next: a 144 box allows 136 columns and uses 128.
  const int32_t text = std::min({std::max(preview->text_width, 0), sample_width, w - 8});
  for (int32_t row = 0; row < sample_height; ++row)
    for (int32_t x = 0; x < text; ++x)
      if (preview->sample[row][x] != 0) pixels[(row + 4) * w + x + 8] = colours[1];
  // The page-turn arrow: three rows narrowing downwards.
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t x = w - 9 + i; x <= w - 4 - i; ++x)
      if (x >= 0) pixels[(35 + i) * w + x] = colours[2];
  return w;
}

namespace {

int32_t round_px(double v) { return static_cast<int32_t>(std::lround(v)); }

// Sizes come from rounded edges, so neighbouring shapes meet. A span from 10.4 to 30.8 becomes
// 10..31, 21 wide, where rounding its length of 20.4 would give 20.
kestrin_ui_pixel_rect edges(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {left, top, right - left, bottom - top};
}

}  // namespace

void kestrin_ui_text_preview_pixels(const kestrin_text_preview *p, const float frame[4], float box_scale,
                                    kestrin_text_preview_pixels *out) {
  *out = {};
  const int32_t left = round_px(frame[0]), top = round_px(frame[1]);
  const int32_t right = round_px(frame[0] + frame[2]), bottom = round_px(frame[1] + frame[3]);
  out->frame = edges(left, top, right, bottom);
  // Inverse of the box's enlargement, turning box pixels into game pixels. At 3/2 and box scale 3
  // a game pixel is 2 output pixels, so the band is 32 high and the box ends 16 above the bottom.
  const double k = static_cast<double>(std::max(p->scale_denominator, 1)) / std::max(p->scale_numerator, 1);
  const int32_t w = p->box_width >= 1 && p->box_width < kestrin_text_picture_width ? p->box_width
                                                                                    : kestrin_text_picture_width;
  const double b = box_scale;
  if (b >= 1) {
    out->surface = out->frame;
    out->band = {left, top, out->frame.width, round_px(16 * k * b)};
    const double middle = (left + right) / 2.0, half = w * b / 2;
    const double box_bottom = bottom - 8 * k * b;
    out->box = edges(round_px(middle - half), round_px(box_bottom - 40 * b), round_px(middle + half),
                     round_px(box_bottom));
    return;
  }
  // The picture keeps its own size here, so the surface shrinks by the enlargement instead: 256
  // wide at 3/2 becomes 171.
  const int32_t a = round_px(p->surface_width * k), h = round_px(p->surface_height * k);
  const int32_t frame_w = out->frame.width, frame_h = out->frame.height;
  const int32_t inset = round_px((a - w) / 2.0);
  // Moving the surface left by the inset puts the box exactly on the frame's left edge, so the
  // start of the text stays in view.
  const int32_t x = frame_w < p->text_width ? left - inset : left + static_cast<int32_t>(std::floor((frame_w - a) / 2.0));
  const int32_t y = frame_h >= h ? top + static_cast<int32_t>(std::floor((frame_h - h) / 2.0)) : bottom - h;
  out->surface = {x, y, a, h};
  out->band = {x, y, a, round_px(16 * k)};
  out->box = {x + inset, y + h - round_px(8 * k) - 40, w, 40};
  // Set when a gap remains on at least one side; a surface reaching past the frame does not count
  // as a gap.
  out->uncovered = x > left || y > top || x + a < right || y + h < bottom ? 1 : 0;
}
