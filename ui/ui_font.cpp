/*
 * Keeps one process-wide table of parsed faces and turns styled UTF-8 text into glyph positions,
 * widths, line boxes and coverage bitmaps. kestrin_ui_fonts_load has to run first: the other calls
 * look a face up in the table and give empty results when it is not loaded. Text passes through
 * the decoder, the face's character map, ligature substitution and then the pen loop, which adds
 * kerning, advances and tracking. Boxes and bitmaps take glyph indices, not characters, so they
 * work on what the pen loop returned.
 */
#include "ui/ui_font.h"

#include <array>
#include <cmath>
#include <cstring>

#include "ui/ui_assets.h"
#include "ui/ui_gsub.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

namespace {

struct face_record {
  stbtt_fontinfo info;
  kestrin_ui_gsub ligatures;
  kestrin_ui_face_metrics metrics;
  bool loaded;
};

constexpr std::array<const char *, kestrin_ui_face_count> kFaceAssets = {
    "Marcellus-Regular.ttf", "AlegreyaSans-Regular.ttf", "AlegreyaSans-Medium.ttf", "AlegreyaSans-Italic.ttf",
    "JetBrainsMono-Regular.ttf"};

// The process-wide face table: filled by kestrin_ui_fonts_load, pointing into the compiled-in asset bytes.
std::array<face_record, kestrin_ui_face_count> faces;

int be16(const uint8_t *p) { return p[0] << 8 | p[1]; }
int be16_signed(const uint8_t *p) { return static_cast<int16_t>(be16(p)); }

// Sets `loaded` last, so a face that fails at an earlier step stays invisible to loaded_face and
// is tried again by the next load.
bool load_face(face_record &face, const char *asset_name) {
  const kestrin_ui_asset_row *asset = kestrin_ui_asset(asset_name);
  if (asset == nullptr) return false;
  kestrin_ui_face_metrics metrics;
  if (!kestrin_ui_face_metrics_read(asset->bytes, asset->size, &metrics)) return false;
  if (!stbtt_InitFont(&face.info, asset->bytes, stbtt_GetFontOffsetForIndex(asset->bytes, 0))) return false;
  // stb_truetype gives the descent as a negative number below the baseline; negating it (-250
  // becomes 250) matches the sign kestrin_ui_face_metrics_read uses, which kestrin_ui_line_box
  // relies on.
  if (!metrics.typo) {
    stbtt_GetFontVMetrics(&face.info, &metrics.ascent, &metrics.descent, &metrics.line_gap);
    metrics.descent = -metrics.descent;
  }
  face.metrics = metrics;
  kestrin_ui_gsub_init(&face.ligatures, asset->bytes, asset->size, "liga");
  // Has to follow kestrin_ui_gsub_init, which clears the whole struct. Substitutions yielding a
  // glyph at or above this count are not written.
  face.ligatures.glyph_count = face.info.numGlyphs;
  face.loaded = true;
  return true;
}

// The range test comes before the table access, so a style may carry any face number.
const face_record *loaded_face(int face) {
  if (face < 0 || face >= kestrin_ui_face_count || !faces[face].loaded) return nullptr;
  return &faces[face];
}

const face_record *glyph_face(int face, int glyph) {
  const face_record *f = loaded_face(face);
  return f != nullptr && glyph >= 0 && glyph < f->info.numGlyphs ? f : nullptr;
}

// The continuation byte's six bits, or -1 when the byte is not one.
int continuation(unsigned char byte) { return (byte & 0xC0) == 0x80 ? byte & 0x3F : -1; }

// Up to kestrin_ui_run_limit code points as glyph indices; returns their number.
int text_glyph_indices(const face_record &face, const char *text, int caps, int *glyphs) {
  int count = 0;
  const char *cursor = text;
  while (count < kestrin_ui_run_limit) {
    uint32_t code = kestrin_ui_utf8_next(&cursor);
    if (code == 0) break;
    // Done before the glyph lookup, so ligatures and kerning see the capitals: 0x61 becomes 0x41.
    // Letters outside ASCII keep their case.
    if (caps && code >= 0x61 && code <= 0x7A) code -= 0x20;
    glyphs[count++] = stbtt_FindGlyphIndex(&face.info, static_cast<int>(code));
  }
  return count;
}

}  // namespace

int kestrin_ui_face_metrics_read(const uint8_t *font, size_t length, kestrin_ui_face_metrics *out) {
  *out = {};
  uint32_t offset = 0, size = 0;
  if (font == nullptr || length < 12 || be16(font + 4) == 0) return 0;
  if (!kestrin_ui_font_table(font, length, "head", &offset, &size)) return 0;
  // The sum is made in 64 bits because a damaged 32-bit offset could wrap. Twenty bytes reach just
  // past the units-per-em field at 18.
  if (uint64_t{offset} + 20 > length) return 0;
  out->units_per_em = static_cast<float>(be16(font + offset + 18));
  if (out->units_per_em <= 0.0f) return 0;
  // A missing or short 'OS/2' is no failure: `typo` stays 0 and load_face takes the other metrics.
  // 74 bytes cover the last field read, two bytes at 72.
  if (kestrin_ui_font_table(font, length, "OS/2", &offset, &size) && uint64_t{offset} + 74 <= length &&
      (be16(font + offset + 62) & 0x80) != 0) {
    out->typo = 1;
    out->ascent = be16_signed(font + offset + 68);
    out->descent = -be16_signed(font + offset + 70);
    out->line_gap = be16_signed(font + offset + 72);
  }
  return 1;
}

int kestrin_ui_fonts_load() {
  for (int i = 0; i < kestrin_ui_face_count; ++i)
    if (!faces[i].loaded && !load_face(faces[i], kFaceAssets[i])) return 0;
  return 1;
}

void kestrin_ui_line_box(const kestrin_ui_style *style, float line_height, float *out_height, float *out_baseline) {
  const face_record *face = loaded_face(style->face);
  float a = 0.0f, d = 0.0f, gap = 0.0f;
  if (face != nullptr) {
    const float s = style->size / face->metrics.units_per_em;
    a = std::round(static_cast<float>(face->metrics.ascent) * s);
    d = std::round(static_cast<float>(face->metrics.descent) * s);
    gap = std::round(static_cast<float>(face->metrics.line_gap) * s);
  }
  // With ascent 14, descent 5 and a line height of 24, the spare 5 units put floor(2.5) = 2 above
  // the block, so the baseline is 16 and 3 units remain below. A line lower than the block gives a
  // negative half: height 18 gives floor(-0.5) = -1 and baseline 13.
  const float h = line_height > 0.0f ? std::floor(line_height * 64.0f) / 64.0f : a + d + gap;
  *out_height = h;
  *out_baseline = std::floor((h - (a + d)) / 2.0f) + a;
}

uint32_t kestrin_ui_utf8_next(const char **cursor) {
  const auto *s = reinterpret_cast<const unsigned char *>(*cursor);
  const unsigned char lead = s[0];
  if (lead == 0) return 0;
  int extra = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    *cursor += 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07;
  } else {
    *cursor += 1;
    // A stray continuation byte or an impossible lead consumes one byte, so a loop over the text
    // always moves on.
    return 0xFFFD;
  }
  // A missing continuation byte: U+FFFD past the lead byte and the valid continuation bytes before it. The
  // terminating zero is never a continuation byte, so nothing past it is read.
  for (int i = 1; i <= extra; ++i) {
    const int bits = continuation(s[i]);
    if (bits < 0) {
      *cursor += i;
      return 0xFFFD;
    }
    // Each continuation byte appends six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
    // 0x20AC.
    value = value << 6 | static_cast<uint32_t>(bits);
  }
  *cursor += extra + 1;
  return value;
}

int kestrin_ui_text_glyphs(const kestrin_ui_style *style, const char *text, kestrin_ui_placed_glyph *run, int capacity,
                           float *width) {
  if (width != nullptr) *width = 0.0f;
  const face_record *face = loaded_face(style->face);
  if (face == nullptr || text == nullptr) return 0;
  int glyphs[kestrin_ui_run_limit];
  int count = text_glyph_indices(*face, text, style->caps, glyphs);
  const float t = style->tracking * style->size;
  // Substitution works in place and never lengthens the run, so the fixed buffer suffices.
  if (t == 0.0f) count = kestrin_ui_gsub_apply(&face->ligatures, glyphs, count);
  if (count == 0) return 0;
  const float k = style->size / face->metrics.units_per_em;
  float pen = 0.0f;
  for (int i = 0; i < count; ++i) {
    // The kern is added before the glyph is placed, so it shifts this glyph and everything after
    // it. It comes in font units, hence the scaling by k.
    if (i > 0) pen += static_cast<float>(stbtt_GetGlyphKernAdvance(&face->info, glyphs[i - 1], glyphs[i])) * k;
    // Capacity limits only the writing. The loop goes on to the end, so the returned count can
    // exceed what `run` holds and callers must clamp it before reading.
    if (run != nullptr && i < capacity) run[i] = {glyphs[i], pen};
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face->info, glyphs[i], &advance, &bearing);
    pen += static_cast<float>(advance) * k + t;
  }
  if (width != nullptr) *width = pen;
  return count;
}

float kestrin_ui_text_width(const kestrin_ui_style *style, const char *text) {
  float width = 0.0f;
  kestrin_ui_text_glyphs(style, text, nullptr, 0, &width);
  return width;
}

void kestrin_ui_glyph_box(int face, int glyph, float pixel_size, int *x0, int *y0, int *x1, int *y1) {
  *x0 = *y0 = *x1 = *y1 = 0;
  const face_record *f = glyph_face(face, glyph);
  if (f == nullptr) return;
  // kestrin_ui_glyph_render derives its scale the same way; the two must stay equal or the bitmap
  // no longer fits the box measured here.
  const float scale = stbtt_ScaleForMappingEmToPixels(&f->info, pixel_size);
  stbtt_GetGlyphBitmapBox(&f->info, glyph, scale, scale, x0, y0, x1, y1);
}

void kestrin_ui_glyph_render(int face, int glyph, float pixel_size, uint8_t *destination, int width, int height,
                             int stride) {
  const face_record *f = glyph_face(face, glyph);
  if (f == nullptr || destination == nullptr || width <= 0 || height <= 0) return;
  const float scale = stbtt_ScaleForMappingEmToPixels(&f->info, pixel_size);
  // `stride` is the distance in bytes between row starts, so a glyph can be drawn straight into a
  // larger image.
  stbtt_MakeGlyphBitmap(&f->info, destination, width, height, stride, scale, scale, glyph);
}

int kestrin_ui_font_glyph_count(int face) {
  const face_record *f = loaded_face(face);
  return f != nullptr ? f->info.numGlyphs : 0;
}
