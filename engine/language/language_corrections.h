// Corrections of the official European translations: a word or phrase and its replacement, for named texts
// and languages of one game, applied to a European text after the extraction chose it.
//
// Matching steps over the text element by element (a command 0x02 to 0x0F with its parameter is one element)
// and starts only at an element that is not a command. A phrase that starts with a letter does not match right
// after a one-byte letter, and one that ends with a letter does not match right before a letter (ASCII letters
// and every byte from 0x80), so whole words are replaced where a phrase begins or ends with one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/language/language_table.h"

constexpr size_t language_correction_phrase_max = 128;  // an encoded phrase with its 0x00

struct kestrin_language_correction_row {
  uint32_t range_count;  // 1 to 16
  uint32_t first[language_text_ranges_max];
  uint32_t last[language_text_ranges_max];
  uint32_t languages;  // bit n for language n
  uint8_t from[language_correction_phrase_max];
  uint8_t to[language_correction_phrase_max];
  uint64_t from_length;  // without the 0x00
  uint64_t to_length;
};

// The corrections of one game; made by language_corrections_load, freed by language_corrections_free.
struct kestrin_language_correction_set {
  kestrin_language_correction_row *rows;  // the kept rows in table order
  uint32_t row_count;
  uint32_t *applied;  // per row: the texts it changed
  uint32_t refused;   // corrected texts the extraction refused
};

// The corrections of game 1 (Ages) or 2 (Seasons) from the compiled table (none kept for another game). None
// with "the corrections' row %u is not one" (the line's number) when any row of the table is malformed, whatever
// game it names, or "out of memory".
kestrin_language_correction_set *language_corrections_load(uint32_t game, char *message, size_t size);

// The load's step on a table text of one's own (terminated).
kestrin_language_correction_set *language_corrections_parse(const char *table, uint32_t game, char *message,
                                                            size_t size);

// Applies every row naming the identifier and language to the text in place, rows in table order, each on the
// result of the rows before. 1 when a row changed it, 0 when none did, -1 when a replacement would pass the
// capacity (the text is then partly corrected and must not be used).
int language_correct(kestrin_language_correction_set *corrections, uint32_t language, uint32_t identifier,
                     uint8_t *text, size_t *length, size_t capacity);

// Counts one corrected text the extraction refused.
void language_corrections_refuse(kestrin_language_correction_set *corrections);

// The rows kept; the text and language pairs a row names; the texts it changed; the refused texts.
uint32_t language_corrections_count(const kestrin_language_correction_set *corrections);
uint32_t language_corrections_named(const kestrin_language_correction_set *corrections, uint32_t row);
uint32_t language_corrections_applied(const kestrin_language_correction_set *corrections, uint32_t row);
uint32_t language_corrections_refused(const kestrin_language_correction_set *corrections);

// Accepts null.
void language_corrections_free(kestrin_language_correction_set *corrections);
