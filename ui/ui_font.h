// The UI's five faces (compiled in, see ui_assets.h), the text style every layout and drawing call passes, the
// line box that places baselines, the UTF-8 decoder and the glyph run that measuring and drawing share, so that a
// measured width is the drawn width. Ligatures come from the face's GSUB "liga" lookups (ui_gsub.h), kerning from
// stb_truetype. Main thread only; the face table is written only while loading and never freed.
#pragma once

#include <cstddef>
#include <cstdint>

// Faces: 0 Marcellus, 1 Alegreya Sans Regular, 2 Alegreya Sans Medium, 3 Alegreya Sans Italic, 4 JetBrains Mono.
inline constexpr int kestrin_ui_face_count = 5;
// At most this many code points of a text are laid out; the rest is ignored.
inline constexpr int kestrin_ui_run_limit = 256;

struct kestrin_ui_style {
  int face;        // 0..4
  float size;      // em size in scene units
  float tracking;  // extra advance after every glyph, in em (tracking x size scene units)
  int caps;        // 1: ASCII a..z shown as A..Z
};

struct kestrin_ui_placed_glyph {
  int glyph;  // glyph index in the face
  float x;    // pen x in scene units from the start of the text
};

// Loads every face not yet loaded: 1 when all five are, 0 at the first that fails (those loaded stay loaded; a
// later call tries the rest again).
int kestrin_ui_fonts_load();
// The line's height (the given one truncated to a multiple of 1/64 when above 0, else the face's ascent + descent
// + line gap, each rounded at the size) and its baseline from the line's upper edge, a whole number of units: the
// ascent-plus-descent block centred in the line, an odd spare unit below it.
void kestrin_ui_line_box(const kestrin_ui_style *style, float line_height, float *out_height, float *out_baseline);
// Decodes the code point at the cursor and advances it; 0 at the terminating zero byte (the cursor stays).
// Malformed UTF-8 gives U+FFFD (overlong forms and surrogates are not rejected).
uint32_t kestrin_ui_utf8_next(const char **cursor);
// Lays out the text's first 256 code points: returns the number of glyphs after ligatures (ligatures only when
// tracking x size is 0), writing at most `capacity` of them to `run` (may be null); the width, one tracking after
// the last glyph included, goes to `width` (may be null). A face not loaded gives 0 glyphs and width 0.
int kestrin_ui_text_glyphs(const kestrin_ui_style *style, const char *text, kestrin_ui_placed_glyph *run, int capacity,
                           float *width);
// The width of the text's glyph run in scene units (the same pass drawing uses).
float kestrin_ui_text_width(const kestrin_ui_style *style, const char *text);
// The glyph's bitmap box at the em size in pixels, relative to the pen point on the baseline, y down. A face not
// loaded or a glyph out of range gives an empty box.
void kestrin_ui_glyph_box(int face, int glyph, float pixel_size, int *x0, int *y0, int *x1, int *y1);
// Renders the glyph's coverage (a byte a pixel) into the destination at the same scale as its box.
void kestrin_ui_glyph_render(int face, int glyph, float pixel_size, uint8_t *destination, int width, int height,
                             int stride);
// The number of glyphs in a loaded face (0 otherwise).
int kestrin_ui_font_glyph_count(int face);

// What the loader reads of a face's bytes before handing them to stb_truetype, checked against the length for
// damaged copies: units per em from 'head', and, when 'OS/2' holds 74 bytes with USE_TYPO_METRICS set, its typo
// ascent, descent (made positive) and line gap (typo = 1); otherwise the loader takes 'hhea' through stb_truetype.
struct kestrin_ui_face_metrics {
  float units_per_em;
  int typo;
  int ascent, descent, line_gap;
};
// 0 for a file under 12 bytes or without tables, no 'head' record within the file, a 'head' whose first 20 bytes
// are not within it, or units per em of 0; else 1.
int kestrin_ui_face_metrics_read(const uint8_t *font, size_t length, kestrin_ui_face_metrics *out);
