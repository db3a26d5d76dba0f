// Languages: the vocabulary every language module shares.
//
// Six languages, numbered 0 to 5 everywhere (packs, the composed bank, settings, options): 0 "en" is the English
// of the US ROM, 1 to 5 ("en-eu", "fr", "de", "it", "es") the five languages of a European ROM. A game text is
// named by a 16-bit identifier, written TX_GGII in the tables: its ROM text group less 4 in the high byte, its
// index in the group in the low byte. Every text of a language pack carries the source of its translation, 0 to 7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t kestrin_language_count = 6;
// "all" in a table's languages field: the five languages of a European ROM, bits 1 to 5.
constexpr uint32_t kestrin_language_european_mask = 0x3E;

// The code of language 0 to 5; "?" above.
const char *kestrin_language_code(uint32_t language);

// 0 with the number of exactly one of the six codes (compared whole, case-sensitive); -1 for anything else,
// also for a null text.
int kestrin_language_parse(const char *text, uint32_t *out);

// The same for a code that is a piece of a longer text.
int language_code_parse(std::string_view text, uint32_t *out);

// Index of a European language (1 to 5) in the European ROM's tables: language - 1 (0 for 0).
uint32_t language_european_index(uint32_t language);

// The name of a text source 0 to 7 ("same", "moved", "adapted", "own", "kept", "refused", "missing", "fan");
// "?" above 7.
const char *kestrin_language_source_name(uint32_t source);

// The identifier TX_GGII of text `index` of ROM text group `group` (4 and above).
constexpr uint32_t language_text_identifier(uint32_t group, uint32_t index) { return (group - 4) << 8 | index; }

// What one composition of a language into an image did; the session reports it.
struct kestrin_language_counts {
  uint32_t texts_composed;  // entries pointing into the language bank
  uint32_t texts_kept;      // entries of bank 0 and address 1: kept in English
  uint32_t texts_lacking;   // entries of bank 0 and address 0
  uint32_t text_bytes;      // bytes of texts newly stored, a shared text once
  uint32_t graphics_composed;
  uint32_t graphic_bytes;
  uint32_t texts_laid_out;     // laid out again by the compact text
  uint32_t texts_layout_kept;  // kept by their table or a call, never laid out again
  uint32_t texts_not_held;     // the new layout did not hold them
  uint32_t boxes_before;       // boxes of the texts offered to the layout, as the game lays them out
  uint32_t boxes_after;
};
