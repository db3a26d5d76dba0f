// The compact text's line breaker: lays a decoded game text out again for a line width in pixels and a font's
// metrics (the game font's own widths, or their fixed-width variant for the classic layout), moving its line
// breaks so that its lines fill the width with the least ragged right edge and no more boxes than before, while
// nothing else of the text changes. It knows boxes of two lines.
//
// Text bytes: 0x00 ends a text, 0x01 breaks a line, 0x02 to 0x0F are commands followed by one parameter byte
// (never split), 0x10 to 0xFF characters of the font. A page ends after an end of box (0x0C with parameter >> 3
// of 3 or 5); a text's own content ends at 0x00, 0x07 or 0x08. Pages the breaker must not touch (a dictionary
// reference, an inline text, a choice, a kept end of box, an unknown name or colour, lines beginning with a
// space, two spaces in a row) are copied as they stand.
//
// A wrap is made once per composition, learns every text of its language (language_words.h), and is then only
// read: laying a text out changes nothing in it. The breaker never fails loudly: a text it cannot take up is
// answered 0 and a layout that fails its own checks 2, and the caller keeps the text as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/language/language_words.h"
#include "game/text.h"

struct kestrin_language_wrap {
  kestrin_game_font font;  // a copy of the metrics the lines are measured with
  uint32_t pixels;         // the line width, 1 to 256
  uint8_t widest_letter;   // stands for each letter of a name the game fills in
  uint8_t widest_digit;    // stands for each digit of a number the game fills in
  uint32_t compound;       // 1 for German and Italian: a hyphen before a lower-case letter is dropped unless learned
  language_words words;
};

// Answers of language_wrap_text_pages and language_wrap_text.
enum : int {
  language_wrap_unchanged = 0,  // the text is used as it stands; the output means nothing
  language_wrap_laid_out = 1,   // the output holds the text laid out again
  language_wrap_not_held = 2,   // a layout was made but failed a check; the text is used as it stands
};

constexpr size_t language_wrap_text_max = 4096;

// A wrap for the font, a line width of 1 to 256 pixels and a language code 0 to 5; none for another width or
// code, or when memory is short. German and Italian (3, 4) take the compound rule; English (0, 1) knows
// "afterlife", "headstone" and "underwater" as written whole.
kestrin_language_wrap *language_wrap_new(const kestrin_game_font *font, uint32_t pixels, uint32_t language);

// Accepts none.
void language_wrap_free(kestrin_language_wrap *wrap);

// Lays one text (1 to 4096 bytes) out again into output. Answers language_wrap_unchanged, _laid_out (the new
// text's length in *out_length) or _not_held; *out_length and *page_count are 0 unless the answer is 1. Each
// page it broke is recorded in text order as its start and end offsets in the output while fewer than
// page_capacity are; *page_count counts every broken page, also those past the capacity.
int language_wrap_text_pages(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length, uint8_t *output,
                             size_t capacity, size_t *out_length, uint32_t *page_starts, uint32_t *page_ends,
                             uint32_t page_capacity, uint32_t *page_count);

// The same without recording pages.
int language_wrap_text(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length, uint8_t *output,
                       size_t capacity, size_t *out_length);

// 1 when every line of the text (up to 0x00, 0x07, 0x08 or the end) fits the line width with at most 64 glyphs,
// else 0.
int language_wrap_fits(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length);

// The boxes of two lines the text fills: each non-empty page of m lines fills (m + 1) / 2.
uint32_t language_text_boxes(const uint8_t *text, size_t length);

// The indices of the texts of the same group that this text continues with (0x07) or shows inline (0x0F), in
// order, at most capacity of them (indices above 0xFB are not recorded); returns their number.
uint32_t language_text_inline_targets(const uint8_t *text, size_t length, uint8_t *output, uint32_t capacity);
