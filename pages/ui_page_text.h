// The Display page's Text section (rows 15 Text, 16 Text box, 17 Text size, 18 Text speed) and the summaries
// of its Text and Picture links: each row's choices, when it can change, its note and explanation, and the
// numbers of the preview (the box, its text width and the size the view has room for). Pure logic over the
// home model (launcher/home.h); the row values and actions are the Display page's (pages/ui_page_display.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/home.h"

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
// Whether row 15..18 can change now (other ids: 0).
int32_t kestrin_display_text_row_live(const kestrin_home *home, int32_t row);
// The Text link is live: Enhanced chosen, or Text size or Text speed live.
int32_t kestrin_display_text_link_applies(const kestrin_home *home);
// The Text link's value: "As the game" in Faithful, else the chips of the rows the game takes, plus
// " · Instant".
void kestrin_display_text_summary(const kestrin_home *home, char *buffer, size_t size);
// The long (short_form 0) or short explanation of the Text link (5) or a text row (15..18); "" otherwise.
const char *kestrin_display_text_explanation(int32_t row, int32_t short_form);
// The note of a text row, "" for none.
const char *kestrin_display_text_note(const kestrin_home *home, int32_t row);
// The preview's numbers (profile, surface, box, text width, compact, size shown, scale); caption and note
// empty, sample untouched.
void preview_of(const kestrin_home *home, kestrin_text_preview *preview);
