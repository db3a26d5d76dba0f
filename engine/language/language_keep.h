// The texts the compact text keeps as the game lays them out, one table per known ROM kind, and the digest that
// names a text layout.
//
// A keep table is text (see language_table.h for the lines' reading): rows of three tab-separated fields, none
// empty: the texts (one to 16 identifiers TX_GGII as four hexadecimal digits or ranges first-last, separated by
// spaces, at most 255 characters), the languages ("all", or codes separated by commas, each 1 to 7 characters;
// a comma may end the field but not begin it, nor stand beside another), and why, for people (further tabs and
// text after it are allowed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/language/language_table.h"

// One row: a text is named when first <= identifier <= last for one of its ranges.
struct kestrin_language_keep_row {
  uint32_t range_count;  // 1 to 16
  uint32_t first[language_text_ranges_max];
  uint32_t last[language_text_ranges_max];
  uint32_t languages;  // bit n for language code n
};

// One game's kept texts; made by language_keep_parse or language_keep_load, freed by language_keep_free.
struct kestrin_language_keep {
  uint32_t count;
  kestrin_language_keep_row *rows;
};

struct kestrin_laid_pages;

// A session's text layout: the three fields the digest reads, and where a composition puts the pages it lays out
// again (language_compose.h; none drops them, and the digest never reads it).
struct kestrin_text_layout {
  uint32_t pixels;   // pixels a line; 0 when there is no layout
  uint32_t classic;  // nonzero for the fixed-width font
  uint32_t lines;    // lines a box, 0 meaning 2
  kestrin_laid_pages *pages = nullptr;
};

// Parses a table's text (terminated; none is an empty text): a new table, or none with "the compact text's kept
// texts: row %u is not one" (the line's number, comments and empty lines counted) or "out of memory".
kestrin_language_keep *language_keep_parse(const char *text, char *message, size_t size);

// The table of ROM kind 1 (Ages) to 5 (Gifts of Kinomi) parsed; any other kind has an empty table.
kestrin_language_keep *language_keep_load(uint32_t kind, char *message, size_t size);

// The kind's table text; "" for another kind.
const char *language_keep_table(uint32_t kind);

// 1 when a row whose languages hold the code names the identifier; 0 otherwise and for none.
int language_keep_has(const kestrin_language_keep *keep, uint32_t language, uint32_t identifier);

// Accepts none.
void language_keep_free(kestrin_language_keep *keep);

// Writes into out (41 bytes) the SHA-1, as 40 lowercase hexadecimal digits, of "layout 3 width %u%s\n" (the
// layout's pixels, 0 without one; " fixed" for a classic layout and " lines %u" for lines a box other than 0 and
// 2) followed by the whole text of the kind's keep table. Forty "0" when memory is short.
void kestrin_language_layout_digest(const kestrin_text_layout *layout, uint32_t kind, char *out);
