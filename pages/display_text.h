// The Display page's Text section (its rows Text, Text box, Text size, Text speed) and the summaries
// of its Text and Picture links: each row's choices, when it can change, its note and explanation, and the
// numbers of the preview (the box, its text width and the size the view has room for). Pure logic over the
// home model (pages/home.h); the row values and actions are the Display page's (pages/display.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"

extern const char *const kestrin_display_text_choices[2];        // "Classic", "Compact"
extern const char *const kestrin_display_text_box_choices[2];    // "Standard", "Wide"
extern const char *const kestrin_display_text_size_choices[3];   // "Normal", "Large", "Very large"
extern const char *const kestrin_display_text_speed_choices[2];  // "Classic", "Instant"
extern const char *const kestrin_display_fan_reason;             // "Ages and Seasons only for now."

// The preview of the Text section. The numbers come from preview_of; the caption, note and sample are drawn
// with the page.
struct kestrin_text_preview {
  int32_t profile;                             // the played profile: 0 Faithful, 1 Enhanced
  int32_t surface_width, surface_height;       // the played surface
  int32_t box_width, box_height;               // 144 (Standard) or 208 (Wide) by 40
  int32_t text_width;                          // 128 or 192
  int32_t compact;                             // the text choice when Enhanced, 0 in Faithful
  int32_t size_shown;                          // 0 Normal, 1 Large, 2 Very large
  int32_t scale_numerator, scale_denominator;  // the box's scale relative to the surface
  char caption[112];
  const char *note;
  uint8_t sample[32][192];  // 1 for ink
};

// The chip texts of a text row and their count; any other row gets the text speed list.
const char *const *kestrin_display_text_row_choices(int32_t row, int32_t *count);
// The chosen profile is Enhanced.
int32_t kestrin_display_text_applies(const kestrin_home *home);
// Whether a Text section row can change now (other ids: 0).
int32_t kestrin_display_text_row_live(const kestrin_home *home, int32_t row);
// The Text link is live: Enhanced chosen, or Text size or Text speed live.
int32_t kestrin_display_text_link_applies(const kestrin_home *home);
// The Text link's value: "As the game" in Faithful, else the chips of the rows the game takes, plus
// " · Instant".
void kestrin_display_text_summary(const kestrin_home *home, char *buffer, size_t size);
// The long (short_form 0) or short explanation of the Text link or a Text section row; "" otherwise.
const char *kestrin_display_text_explanation(int32_t row, int32_t short_form);
// The note of a text row, "" for none.
const char *kestrin_display_text_note(const kestrin_home *home, int32_t row);
// The preview's numbers (profile, surface, box, text width, compact, size shown, scale); caption and note
// empty, sample untouched.
void preview_of(const kestrin_home *home, kestrin_text_preview *preview);
// The whole preview: the numbers, the caption ("Faithful: the game's box, 144×40" or "%s view, %d×%d · box
// %d×%d" with ", large (×1.5)" or ", very large (×2)" when the box is enlarged), the note of a size the view has
// no room for, and the sample in the current game's font (the Ages record while the fan-games list shows).
void kestrin_display_text_preview(const kestrin_home *home, kestrin_text_preview *preview);

// The sample sentence laid out for a text width (at most 192 pixels) on two lines of 16 pixels and drawn into
// the 32x192 bitmap (1 ink), words that do not fit the second line dropped. The font is the game record's
// (record null or its font_present 0: none): a glyph is read as 16 rows of one byte, the leftmost pixel in the
// highest bit, a set bit ink, only its columns 0..7; Classic letters are 8 pixels apart, Compact ones take
// their ink columns and advance. Without a font each word is a bar on rows 6..11 of its line. Nothing is
// written outside the bitmap, whatever the record holds.
void kestrin_display_text_sample(const kestrin_home_game_state *font, int32_t compact, int32_t width,
                                 uint8_t bitmap[32][192]);

// The largest box picture: 208x40 pixels.
inline constexpr int32_t kestrin_text_picture_width = 208;
inline constexpr int32_t kestrin_text_picture_height = 40;

// The text box picture of the preview: W x 40 pixels (W the box width when 1..207, else 208; rows of W words)
// of colours[0], the sample's ink in colours[1] from column 8, row 4 (at most 192 and W - 8 columns), the
// page-turn arrow in colours[2] on rows 35..37 at the right. pixels holds 208 x 40 words. Returns W.
int32_t kestrin_ui_text_preview_picture(const kestrin_text_preview *preview, const uint32_t colours[3],
                                        uint32_t *pixels);

// A rectangle in whole output pixels.
struct kestrin_ui_pixel_rect {
  int32_t x, y, width, height;
};

// The preview on whole output pixels: the frame, the played surface, its status band (16 game pixels), the box
// the picture is drawn into, and whether the surface leaves part of the frame uncovered.
struct kestrin_text_preview_pixels {
  kestrin_ui_pixel_rect frame, surface, band, box;
  int32_t uncovered;
};

// From a frame {x, y, width, height} in output pixels and the box scale b (output pixels per box pixel): for
// b >= 1 the surface fills the frame and the box is the picture at b; below 1 the picture is drawn 1:1 and the
// surface, shrunk around it, is centred in the frame (its box kept at the frame's left edge when the frame is
// narrower than the text, its bottom at the frame's bottom when the frame is lower than it).
void kestrin_ui_text_preview_pixels(const kestrin_text_preview *preview, const float frame[4], float box_scale,
                                    kestrin_text_preview_pixels *out);
