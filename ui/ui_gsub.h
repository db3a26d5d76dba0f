// Glyph substitution: the subset of an OpenType 'GSUB' table the UI needs. The lookups of one feature (the UI
// asks for "liga") of the Latin script ("latn", else "DFLT") are read from the font bytes in place and applied to
// a run of glyph indices before it is positioned. Every offset is checked against the table's length: a damaged
// or unusual table only loses substitutions; nothing fails and nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_ui_gsub {
  const uint8_t *table;  // the GSUB table within the font bytes, or null
  uint32_t table_length;
  uint16_t lookups[16];  // lookup-list indices, ascending
  int lookup_count;
  // The face's glyph count, set by the face's loader after init: a substitution whose result is not below it is
  // not applied, so every glyph of a run indexes the face's per-glyph records. 0 applies nothing.
  int glyph_count;
};

// Finds the table with the 4-byte tag in a font's table directory, reading directory records only while they lie
// within the bytes. 1 with its offset and length when found (the table itself is not checked), else 0.
int kestrin_ui_font_table(const uint8_t *font, size_t length, const char *tag, uint32_t *offset,
                          uint32_t *table_length);

// Fills the record with the lookups of the feature (e.g. "liga"); it is left empty (no lookups) whenever the
// table, the script or the feature is missing or out of bounds. Clears glyph_count too.
void kestrin_ui_gsub_init(kestrin_ui_gsub *gsub, const uint8_t *font, size_t length, const char *feature);
// Applies the lookups to the glyphs in place; returns the new count (never larger). A damaged table costs bounded
// time: the nested lookups that chained substitutions apply within one call are at most 4096.
int kestrin_ui_gsub_apply(const kestrin_ui_gsub *gsub, int *glyphs, int count);
