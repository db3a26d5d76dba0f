/*
 * Draws the launcher's scene through an SDL renderer, turning scene units into output pixels with
 * a scale and origin set when a frame begins. Begin or begin_over places the scene and sets the
 * clip, the primitives then build soft-edged triangles or copy glyphs, motifs and pictures from
 * cached textures, and end lifts the clip. Glyphs and motifs are rasterised at raster_scale, which
 * may lag behind the frame's scale while the output is being resized. The backdrop calls bracket
 * the still part of a frame, so that it can be kept in a texture and copied.
 */
#include "ui/ui_draw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ui/ui_layout.h"
#include "ui/ui_motif.h"

namespace {

constexpr int kAtlasSideLimit = 4096;
constexpr int kRectsPerCall = 128;
constexpr int kPolygonMax = 16;
constexpr int kPieceBytes = 123;  // a prepared text is cut into pieces of at most this many bytes
constexpr float kMotifExtra = 860.0f;  // scene units right of the scene that a sliding background shows
// A fill uses the loop's points once for the body and twice for the soft edge around it. With the
// 80 points that kestrin_ui_round_rect_loop writes, that is 240 vertices and 3 * 78 + 6 * 80 = 714
// indices.
constexpr int kFillVertices = 3 * kestrin_ui_loop_points;
constexpr int kFillIndices = 3 * (kestrin_ui_loop_points - 2) + 6 * kestrin_ui_loop_points;
// A stroke is three bands, each with two vertices and six indices a point.
constexpr int kStrokeVertices = 6 * kestrin_ui_loop_points;
constexpr int kStrokeIndices = 18 * kestrin_ui_loop_points;

// A factor in 0..1; NaN counts as 0.
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Colours are packed with red in the low byte and alpha in the high one, as kestrin_ui_rgb makes
// them.
uint32_t alpha_of(uint32_t colour) { return colour >> 24; }

// The alpha is in 0..255, not 0..1, and the caller must keep it there: 256 would shift out of the
// word and leave 0.
uint32_t with_alpha(uint32_t colour, float alpha) {
  return (colour & 0xFFFFFFu) | static_cast<uint32_t>(std::lround(alpha)) << 24;
}

// The alpha is passed apart from the colour so that the outer rim of a soft edge can have the same
// red, green and blue at alpha 0. The edge then only fades and does not darken.
SDL_FColor fcolor(uint32_t colour, uint32_t alpha) {
  return {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 8 & 0xFF) / 255.0f,
          static_cast<float>(colour >> 16 & 0xFF) / 255.0f, static_cast<float>(alpha) / 255.0f};
}

// Without a positive scale there is no mapping to pixels, and the way back to scene units would
// divide by 0.
bool placed(const kestrin_ui_draw *draw) { return draw != nullptr && draw->scale > 0.0f; }

#if KESTRIN_TEST_SEAMS
// The list and the count belong to the caller of kestrin_ui_draw_seam_record and must stay valid
// while recording goes on.
struct seam_record {
  kestrin_ui_drawn *list;
  int capacity;
  int *count;
};
seam_record seam;

// The count goes on rising past the capacity, so a reader can tell how much was left out: a
// capacity of 10 and a count of 12 mean two lost entries. Boxes without area are not counted.
void note(int kind, float left, float top, float right, float bottom, const char *text = nullptr) {
  if (seam.list == nullptr || !(left < right) || !(top < bottom)) return;
  const int at = (*seam.count)++;
  if (at >= seam.capacity) return;
  kestrin_ui_drawn &d = seam.list[at];
  d = {kind, left, top, right, bottom, {}};
  if (text != nullptr) std::snprintf(d.text, sizeof d.text, "%s", text);
}

// A box in scene units, noted in output pixels.
void note_box(const kestrin_ui_draw *draw, int kind, float x, float y, float width, float height) {
  const float s = draw->scale;
  note(kind, x * s + draw->origin_x, y * s + draw->origin_y, (x + width) * s + draw->origin_x,
       (y + height) * s + draw->origin_y);
}
#else
// Without the seams both calls do nothing, so the primitives need no conditional of their own.
void note(int, float, float, float, float, const char * = nullptr) {}
void note_box(const kestrin_ui_draw *, int, float, float, float, float) {}
#endif

// Triangles reach SDL through here, without a texture, so that geometry_calls covers them;
// last_vertices and last_indices describe the newest call alone.
void render_geometry(kestrin_ui_draw *draw, const SDL_Vertex *vertices, int vertex_count, const int *indices,
                     int index_count) {
  SDL_RenderGeometry(draw->renderer, nullptr, vertices, vertex_count, indices, index_count);
  draw->counts.geometry_calls++;
  draw->counts.last_vertices = vertex_count;
  draw->counts.last_indices = index_count;
}

void put_vertices(const SDL_FPoint *points, int n, SDL_FColor colour, SDL_Vertex *vertices) {
  for (int i = 0; i < n; ++i) vertices[i] = {points[i], colour, {0.0f, 0.0f}};
}

// The fitting scale of the scene in the output or its band.
float fitting_scale(const kestrin_ui_draw *draw, int output_width, int output_height) {
  int band_y = 0, band_height = 0;
  kestrin_ui_draw_band_of(draw, output_height, &band_y, &band_height);
  // The smaller ratio wins, so the whole scene fits. A scene of 1600 by 900, say, in an output of
  // 1920 by 1200 gets min(1200 / 900, 1920 / 1600) = 1.2.
  return std::min(static_cast<float>(band_height) / kestrin_ui_scene_height,
                  static_cast<float>(output_width) / draw->scene_width);
}

// --- Glyph atlases --------------------------------------------------------------------------------------------

void free_atlas(kestrin_ui_draw *draw, kestrin_ui_atlas &atlas) {
  // Carried over so that the total of kestrin_ui_draw_glyphs_rasterised does not fall when an
  // atlas is freed.
  draw->dropped_glyphs += atlas.glyph_count;
  if (atlas.texture != nullptr) SDL_DestroyTexture(atlas.texture);
  delete[] atlas.bitmap;
  delete[] atlas.glyphs;
  atlas = {};
}

void drop_atlases(kestrin_ui_draw *draw) {
  for (int i = 0; i < draw->atlas_count; ++i) free_atlas(draw, draw->atlases[i]);
  draw->atlas_count = 0;
}

// Drops the atlases when they were made at another scale (or none exists yet) and the caller allows it.
void rescale_atlases(kestrin_ui_draw *draw, float scale) {
  if (draw->raster_scale == scale) return;
  // Glyph bitmaps fit one pixel size only, so a new scale empties the table, and glyphs are
  // rasterised again as texts ask for them.
  drop_atlases(draw);
  draw->raster_scale = scale;
}

// An atlas is keyed by face and size alone, so styles that differ in anything else share it. The
// pixel size comes from raster_scale, which must be set before the first call. A full table gives
// null, and the text is then not drawn.
kestrin_ui_atlas *atlas_for(kestrin_ui_draw *draw, const kestrin_ui_style *style) {
  for (int i = 0; i < draw->atlas_count; ++i)
    if (draw->atlases[i].face == style->face && draw->atlases[i].size == style->size) return &draw->atlases[i];
  const int records = kestrin_ui_font_glyph_count(style->face);
  if (draw->atlas_count >= kestrin_ui_atlas_limit || records <= 0) return nullptr;
  // Built in a local and entered in the table only when both allocations have succeeded, so
  // atlas_count does not cover a half-made atlas.
  kestrin_ui_atlas atlas{};
  atlas.face = style->face;
  atlas.size = style->size;
  atlas.pixel_size = style->size * draw->raster_scale;
  atlas.width = 512;
  atlas.height = 256;
  atlas.glyph_records = records;
  // The trailing () zeroes both arrays: the gaps between glyphs have no coverage, and the glyph
  // records start as not done.
  atlas.bitmap = new (std::nothrow) uint8_t[512 * 256]();
  atlas.glyphs = new (std::nothrow) kestrin_ui_glyph[static_cast<size_t>(records)]();
  if (atlas.bitmap == nullptr || atlas.glyphs == nullptr) {
    delete[] atlas.bitmap;
    delete[] atlas.glyphs;
    return nullptr;
  }
  draw->atlases[draw->atlas_count] = atlas;
  return &draw->atlases[draw->atlas_count++];
}

// Doubles the shorter side (the width when square); false when the larger side would pass the limit or memory
// runs out, the atlas unchanged.
bool grow_atlas(const kestrin_ui_draw *draw, kestrin_ui_atlas &atlas) {
  const int limit = std::min(draw->texture_limit, kAtlasSideLimit);
  // The width is never less than the height: 512 by 256 becomes 512 by 512, then 1024 by 512, then
  // 1024 by 1024.
  const int width = atlas.height < atlas.width ? atlas.width : atlas.width * 2;
  const int height = atlas.height < atlas.width ? atlas.height * 2 : atlas.height;
  if (std::max(width, height) > limit) return false;
  auto *bitmap = new (std::nothrow) uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]();
  if (bitmap == nullptr) return false;
  // Copied row by row because the row length may have changed. Glyphs keep their x and y, so the
  // records and the shelf position stay valid.
  for (int y = 0; y < atlas.height; ++y)
    std::memcpy(bitmap + static_cast<size_t>(y) * width, atlas.bitmap + static_cast<size_t>(y) * atlas.width,
                static_cast<size_t>(atlas.width));
  delete[] atlas.bitmap;
  atlas.bitmap = bitmap;
  atlas.width = width;
  atlas.height = height;
  // A texture cannot change its size, so it is let go here and upload_atlas makes another.
  if (atlas.texture != nullptr) SDL_DestroyTexture(atlas.texture);
  atlas.texture = nullptr;
  atlas.dirty = 1;
  return true;
}

// Numbers outside the face share record 0, by TrueType convention the missing-glyph shape. Drawing
// must use the same mapping as rasterising, or it would read past the records.
int record_index(const kestrin_ui_atlas &atlas, int glyph) {
  return glyph >= 0 && glyph < atlas.glyph_records ? glyph : 0;
}

// Rasterises the glyph into the atlas unless it has been looked at; a glyph that finds no room even at the
// atlas's largest size keeps an empty rectangle until the atlases are dropped.
void rasterise_glyph(const kestrin_ui_draw *draw, kestrin_ui_atlas &atlas, int glyph) {
  glyph = record_index(atlas, glyph);
  kestrin_ui_glyph &record = atlas.glyphs[glyph];
  if (record.done) return;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  kestrin_ui_glyph_box(atlas.face, glyph, atlas.pixel_size, &x0, &y0, &x1, &y1);
  // Set before the size is looked at, so a blank glyph such as a space is not measured again for
  // later texts.
  record.done = 1;
  record.x_offset = static_cast<int16_t>(std::clamp(x0, INT16_MIN, INT16_MAX));
  record.y_offset = static_cast<int16_t>(std::clamp(y0, INT16_MIN, INT16_MAX));
  const int width = std::max(x1 - x0, 0), height = std::max(y1 - y0, 0);
  if (width == 0 || height == 0) return;
  // Glyphs are packed on shelves, left to right, each shelf as high as its tallest glyph. In an
  // atlas 512 wide with shelf_x at 500, a glyph 20 wide gives 520 >= 512, so a new shelf starts at
  // x 0, one row below the old one. When the height runs out the atlas grows and the place is
  // tested again.
  for (;;) {
    if (atlas.shelf_x + width >= atlas.width) {
      atlas.shelf_y += atlas.shelf_height + 1;
      atlas.shelf_x = 0;
      atlas.shelf_height = 0;
    }
    if (atlas.shelf_y + height < atlas.height && width < atlas.width) break;
    if (!grow_atlas(draw, atlas)) return;
  }
  // Worked out only after the loop, since growing replaces the bitmap and may change its row
  // length.
  uint8_t *at = atlas.bitmap + static_cast<size_t>(atlas.shelf_y) * atlas.width + atlas.shelf_x;
  kestrin_ui_glyph_render(atlas.face, glyph, atlas.pixel_size, at, width, height, atlas.width);
  record.x = static_cast<uint16_t>(atlas.shelf_x);
  record.y = static_cast<uint16_t>(atlas.shelf_y);
  record.width = static_cast<uint16_t>(width);
  record.height = static_cast<uint16_t>(height);
  atlas.glyph_count++;
  // One empty column between glyphs, like the empty row between shelves, keeps linear sampling
  // from picking up a neighbour's ink.
  atlas.shelf_x += width + 1;
  atlas.shelf_height = std::max(atlas.shelf_height, height);
  atlas.dirty = 1;
}

// Sends the whole atlas, white with its coverage as alpha, when it changed. False when it cannot be drawn.
bool upload_atlas(kestrin_ui_draw *draw, kestrin_ui_atlas &atlas) {
  if (atlas.texture != nullptr && !atlas.dirty) return true;
  if (atlas.texture == nullptr) {
    atlas.texture = SDL_CreateTexture(draw->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, atlas.width,
                                      atlas.height);
    if (atlas.texture == nullptr) return false;
    SDL_SetTextureBlendMode(atlas.texture, SDL_BLENDMODE_BLEND);
    atlas.dirty = 1;
  }
  const int64_t pixels = int64_t{atlas.width} * atlas.height;
  // One staging buffer serves all atlases and only grows. When the allocation fails, the old
  // buffer and its capacity stay as they were.
  if (pixels > draw->upload_capacity) {
    auto *upload = new (std::nothrow) uint32_t[static_cast<size_t>(pixels)];
    if (upload == nullptr) return false;
    delete[] draw->upload;
    draw->upload = upload;
    draw->upload_capacity = pixels;
  }
  // White texels let the colour modulation in kestrin_ui_draw_text give the text its colour, so
  // one atlas serves texts of different colours.
  for (int64_t i = 0; i < pixels; ++i) draw->upload[i] = uint32_t{atlas.bitmap[i]} << 24 | 0xFFFFFFu;
  draw->counts.atlas_uploads++;
  // On failure dirty stays set, so the next text sends the atlas again.
  if (!SDL_UpdateTexture(atlas.texture, nullptr, draw->upload, atlas.width * 4)) return false;
  atlas.dirty = 0;
  return true;
}

// The atlas of the style with every glyph of the run rasterised and uploaded, or null.
kestrin_ui_atlas *atlas_with_run(kestrin_ui_draw *draw, const kestrin_ui_style *style,
                                 const kestrin_ui_placed_glyph *run, int count) {
  kestrin_ui_atlas *atlas = atlas_for(draw, style);
  if (atlas == nullptr) return nullptr;
  // The whole run is rasterised before the upload, because a growing atlas drops its texture; it
  // also means one upload a run at most.
  for (int i = 0; i < count; ++i) rasterise_glyph(draw, *atlas, run[i].glyph);
  return upload_atlas(draw, *atlas) ? atlas : nullptr;
}

// --- Frames ---------------------------------------------------------------------------------------------------

void set_clip(kestrin_ui_draw *draw, const SDL_Rect &rect) { SDL_SetRenderClipRect(draw->renderer, &rect); }

// The common part of both begin calls: it centres the scene in the band, records a change of scale
// and decides whether the glyphs follow it. It clears overflows, so kestrin_ui_draw_begin_over
// must set that afterwards.
void place(kestrin_ui_draw *draw, int output_width, int output_height, float scale, double now_ms) {
  draw->output_width = output_width;
  draw->scale = scale;
  draw->origin_x = (static_cast<float>(output_width) - draw->scene_width * scale) / 2.0f;
  int band_y = 0, band_height = 0;
  kestrin_ui_draw_band_of(draw, output_height, &band_y, &band_height);
  draw->band_in_use = band_height;
  draw->origin_y =
      (static_cast<float>(band_height) - kestrin_ui_scene_height * scale) / 2.0f + static_cast<float>(band_y);
  draw->overflows = 0;
  // Each change restarts the delay. While the output is being dragged to a new size, the old
  // rasters are stretched, and they are remade once the scale has held still for
  // kestrin_ui_raster_delay_ms.
  if (scale != draw->last_scale) {
    draw->last_scale = scale;
    draw->scale_changed_at = now_ms;
  }
  // A raster scale of 0 means that there is nothing yet to stretch, hence no reason to wait. A
  // freeze holds back even that first change.
  if (!draw->freeze && draw->raster_scale != scale &&
      (draw->raster_scale == 0.0f || now_ms - draw->scale_changed_at >= kestrin_ui_raster_delay_ms))
    rescale_atlases(draw, scale);
  // A clip left from an earlier frame would otherwise cut the fill in kestrin_ui_draw_begin.
  SDL_SetRenderClipRect(draw->renderer, nullptr);
  SDL_SetRenderDrawBlendMode(draw->renderer, SDL_BLENDMODE_BLEND);
  // The scene in whole pixels, for the clip, the fill and the backdrop; shapes are placed by the
  // unrounded origin.
  draw->scene_rect = {static_cast<int>(std::lround(draw->origin_x)), static_cast<int>(std::lround(draw->origin_y)),
                      static_cast<int>(std::lround(draw->scene_width * scale)),
                      static_cast<int>(std::lround(kestrin_ui_scene_height * scale))};
}

// The origin of an oversized scene anchored at (ax, ay) of the band.
void anchored_origin(const kestrin_ui_draw *draw, float ax, float ay, float *ox, float *oy) {
  *ox = (static_cast<float>(draw->output_width) - draw->scene_width * draw->scale) * ax;
  *oy = (static_cast<float>(draw->band_in_use) - kestrin_ui_scene_height * draw->scale) * ay +
        static_cast<float>(draw->band_height > 0 ? draw->band_y : 0);
}

// --- Motifs ---------------------------------------------------------------------------------------------------

// Rasterises the motif at the raster scale for the present design; on failure the old texture stays. The scale
// and x0 are recorded either way, so a failing raster is not tried again until one of them changes.
int raster_motif(kestrin_ui_draw *draw, int motif) {
  kestrin_ui_motif_texture &m = draw->motifs[motif];
  // Motif coordinate 0 belongs at scene x motif_x, so the raster starts at minus that: with a
  // motif_x of 120 the first column, drawn at the scene's left edge, shows coordinate -120.
  const float x0 = -draw->motif_x;
  m.scale = draw->raster_scale;
  m.x0 = x0;
  draw->counts.motif_rasters++;
  // Held to what one texture can take: a limit of 4096 pixels at a raster scale of 2 allows 2048
  // scene units.
  const float span =
      std::min(draw->scene_width + kMotifExtra, static_cast<float>(draw->texture_limit) / draw->raster_scale);
  uint8_t *pixels = nullptr;
  int width = 0, height = 0;
  if (!kestrin_ui_motif_raster(motif, draw->raster_scale, x0, x0 + span, &pixels, &width, &height)) return 0;
  SDL_Texture *texture =
      SDL_CreateTexture(draw->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
  const bool made = texture != nullptr && SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
  // The pixels come from the C heap and are this function's to free once the raster has succeeded.
  std::free(pixels);
  if (!made) {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    return 0;
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
  // The old texture goes only when the new one is filled, so the failures above leave something to
  // draw.
  if (m.texture != nullptr) SDL_DestroyTexture(m.texture);
  m.texture = texture;
  m.width = width;
  // texture_scale belongs to the texture held, while scale is only the last one tried. They differ
  // after a failed raster, and drawing has to stretch by texture_scale.
  m.texture_scale = draw->raster_scale;
  return 1;
}

// Compares with the last attempt, not with the texture held. A failed raster thus counts as up to
// date, and the work in kestrin_ui_draw_idle comes to an end.
bool motif_out_of_date(const kestrin_ui_draw *draw, int motif) {
  const kestrin_ui_motif_texture &m = draw->motifs[motif];
  return m.scale != draw->raster_scale || m.x0 != -draw->motif_x;
}

// --- Shapes ---------------------------------------------------------------------------------------------------

void fill_loop_shape(kestrin_ui_draw *draw, float x, float y, float width, float height, float radius,
                     uint32_t colour) {
  SDL_FPoint inner[kestrin_ui_loop_points], outer[kestrin_ui_loop_points];
  // The soft edge is one pixel wide and centred on the true outline: full colour up to half a
  // pixel inside, then a fade to alpha 0 half a pixel outside.
  kestrin_ui_round_rect_loop(draw, x, y, width, height, radius, -0.5f, inner);
  kestrin_ui_round_rect_loop(draw, x, y, width, height, radius, 0.5f, outer);
  SDL_Vertex vertices[kFillVertices];
  int indices[kFillIndices];
  const SDL_FColor full = fcolor(colour, alpha_of(colour));
  put_vertices(inner, kestrin_ui_loop_points, full, vertices);
  int n = kestrin_ui_cut(inner, 0, kestrin_ui_loop_points, indices);
  n += kestrin_ui_band(inner, full, outer, fcolor(colour, 0), kestrin_ui_loop_points, vertices,
                       kestrin_ui_loop_points, indices + n);
  render_geometry(draw, vertices, kFillVertices, indices, n);
}

// An empty last batch makes no call, as happens when the number of rectangles is a multiple of
// kRectsPerCall.
void flush_rects(kestrin_ui_draw *draw, SDL_Vertex *vertices, int *indices, int rects) {
  if (rects > 0) render_geometry(draw, vertices, rects * 4, indices, rects * 6);
}

}  // namespace

// --- Colours --------------------------------------------------------------------------------------------------

uint32_t kestrin_ui_rgb(uint32_t rrggbb) {
  // Swaps red and blue and sets full alpha: 0x112233 becomes 0xFF332211.
  return (rrggbb >> 16 & 0xFF) | (rrggbb & 0xFF00) | (rrggbb & 0xFF) << 16 | 0xFF000000u;
}

// An opacity of 0.5 gives 127.5, which rounds to an alpha of 128.
uint32_t kestrin_ui_rgba(uint32_t rrggbb, float opacity) {
  return with_alpha(kestrin_ui_rgb(rrggbb), unit(opacity) * 255.0f);
}

uint32_t kestrin_ui_fade(uint32_t colour, float factor) {
  return with_alpha(colour, static_cast<float>(alpha_of(colour)) * unit(factor));
}

// Blends all four bytes, alpha included. t may lie outside 0..1, where the line is extended and
// each byte clamped: from 100 to 200, a t of 1.2 gives 220 and a t of 2 gives 255 rather than 300.
uint32_t kestrin_ui_mix(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float from = static_cast<float>(a >> shift & 0xFF), to = static_cast<float>(b >> shift & 0xFF);
    const float byte = std::round(from + (to - from) * t);
    out |= static_cast<uint32_t>(byte > 0.0f ? std::min(byte, 255.0f) : 0.0f) << shift;
  }
  return out;
}

// --- Life and frame -------------------------------------------------------------------------------------------

kestrin_ui_draw *kestrin_ui_draw_create(SDL_Renderer *renderer) {
  if (renderer == nullptr || !kestrin_ui_fonts_load()) return nullptr;
  auto *draw = new (std::nothrow) kestrin_ui_draw{};
  if (draw == nullptr) return nullptr;
  draw->renderer = renderer;
  // Gives the scene a width before the first frame, since fitting_scale divides by it.
  kestrin_ui_draw_layout(draw, 0);
  const Sint64 limit =
      SDL_GetNumberProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
  // A renderer that reports no usable limit is taken to allow 16384.
  draw->texture_limit = limit >= 1 && limit <= INT_MAX ? static_cast<int>(limit) : 16384;
  return draw;
}

// The renderer is borrowed and stays with its owner. This has to run while the renderer still
// exists, because SDL frees a renderer's textures along with it.
void kestrin_ui_draw_destroy(kestrin_ui_draw *draw) {
  if (draw == nullptr) return;
  drop_atlases(draw);
  for (kestrin_ui_motif_texture &m : draw->motifs)
    if (m.texture != nullptr) SDL_DestroyTexture(m.texture);
  if (draw->picture != nullptr) SDL_DestroyTexture(draw->picture);
  if (draw->backdrop.texture != nullptr) SDL_DestroyTexture(draw->backdrop.texture);
  delete[] draw->picture_copy;
  delete[] draw->upload;
  delete draw;
}

// Call it between frames: the origin is worked out from scene_width when a frame begins. A changed
// motif_x puts the motifs out of date, and they are rasterised again when next drawn or in idle
// time.
void kestrin_ui_draw_layout(kestrin_ui_draw *draw, int design) {
  draw->scene_width = static_cast<float>(kestrin_ui_scene_width(design));
  draw->motif_x = static_cast<float>(kestrin_ui_motif_x(design));
}

// A height of 0 or less turns the band off and gives the scene the whole output.
void kestrin_ui_draw_band(kestrin_ui_draw *draw, int band_y, int band_height) {
  draw->band_y = band_y;
  draw->band_height = band_height;
}

void kestrin_ui_draw_band_of(const kestrin_ui_draw *draw, int output_height, int *band_y, int *band_height) {
  const bool band = draw->band_height > 0;
  *band_y = band ? draw->band_y : 0;
  *band_height = band ? draw->band_height : output_height;
}

int kestrin_ui_draw_begin(kestrin_ui_draw *draw, int output_width, int output_height, double now_ms) {
  const float scale = fitting_scale(draw, output_width, output_height);
  // An output without area gives a scale of 0. The frame then leaves the last placement as it was.
  if (!(scale > 0.0f)) return 1;
  place(draw, output_width, output_height, scale, now_ms);
  // Both colours are opaque: written without blending (a blended fill costs a multiply a channel a pixel), and the
  // output cleared only when the scene leaves some of it uncovered.
  const SDL_Rect &s = draw->scene_rect;
  SDL_SetRenderDrawBlendMode(draw->renderer, SDL_BLENDMODE_NONE);
  if (s.x > 0 || s.y > 0 || s.x + s.w < output_width || s.y + s.h < output_height) {
    SDL_SetRenderDrawColor(draw->renderer, 5, 5, 7, 255);
    SDL_RenderClear(draw->renderer);
  }
  const SDL_FRect scene = {static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.w),
                           static_cast<float>(s.h)};
  SDL_SetRenderDrawColor(draw->renderer, 12, 11, 15, 255);
  SDL_RenderFillRect(draw->renderer, &scene);
  SDL_SetRenderDrawBlendMode(draw->renderer, SDL_BLENDMODE_BLEND);
  // Keeps shapes that reach past the scene off the margins.
  set_clip(draw, draw->scene_rect);
  // Tells kestrin_ui_draw_backdrop that the scene stands on an opaque ground, so a kept copy can
  // replace it without blending.
  draw->filled = 1;
  return 1;
}

int kestrin_ui_draw_begin_over(kestrin_ui_draw *draw, int output_width, int output_height, float minimum_scale,
                               double now_ms) {
  const float fit = fitting_scale(draw, output_width, output_height);
  // With a fit of 0.8 and a minimum of 1 the scene is drawn at 1 and is larger than the band; with
  // a fit of 1.5 it is drawn at 1.5 and fits.
  const float scale = std::max(minimum_scale, fit);
  if (!(scale > 0.0f)) return 1;
  place(draw, output_width, output_height, scale, now_ms);
  // No ground is laid, so what was drawn before shows through, and such a frame's backdrop is not
  // kept.
  draw->filled = 0;
  draw->overflows = scale > fit ? 1 : 0;
  if (draw->overflows) {
    int band_y = 0, band_height = 0;
    kestrin_ui_draw_band_of(draw, output_height, &band_y, &band_height);
    // The clip is the band and not the scene, so it stays right when kestrin_ui_draw_anchor moves
    // the origin later in the frame.
    set_clip(draw, {0, band_y, output_width, draw->band_in_use});
  } else {
    set_clip(draw, draw->scene_rect);
  }
  return 1;
}

int kestrin_ui_draw_overflows(const kestrin_ui_draw *draw) { return draw->overflows; }

// An anchor of 0 puts the scene's left or upper edge on the band's, 1 the right or lower edge, and
// 0.5 centres it. For a scene 1400 pixels wide in an output of 1000, ax 1 gives the origin -400.
// Each call sets the origin afresh, so anchors do not add up; a scene that fits stays centred.
void kestrin_ui_draw_anchor(kestrin_ui_draw *draw, float ax, float ay) {
  if (!draw->overflows) return;
  anchored_origin(draw, ax, ay, &draw->origin_x, &draw->origin_y);
}

// How far the scene moves, in scene units, when its anchor goes from a to b. An output of 1000
// pixels at scale 2 and a scene of 700 units give (500 - 700) * (1 - 0) = -200 for a move from 0
// to 1.
float kestrin_ui_draw_anchor_shift(const kestrin_ui_draw *draw, float a, float b) {
  if (!draw->overflows || !(draw->scale > 0.0f)) return 0.0f;
  return (static_cast<float>(draw->output_width) / draw->scale - draw->scene_width) * (b - a);
}

// The band's own offset is the same for both anchors, so it drops out of the difference.
float kestrin_ui_draw_anchor_shift_y(const kestrin_ui_draw *draw, float a, float b) {
  if (!draw->overflows || !(draw->scale > 0.0f)) return 0.0f;
  return (static_cast<float>(draw->band_in_use) / draw->scale - kestrin_ui_scene_height) * (b - a);
}

void kestrin_ui_draw_to_scene(const kestrin_ui_draw *draw, float px, float py, float *x, float *y) {
  *x = *y = 0.0f;
  // Both results are 0 by now, so a caller gets a defined point even without a placement.
  if (!placed(draw)) return;
  *x = (px - draw->origin_x) / draw->scale;
  *y = (py - draw->origin_y) / draw->scale;
}

void kestrin_ui_draw_to_scene_anchored(const kestrin_ui_draw *draw, float px, float py, float ax, float ay, float *x,
                                       float *y) {
  *x = *y = 0.0f;
  if (!placed(draw)) return;
  // The origin is worked out anew instead of read from draw, so a point can be tested against one
  // anchor although the last drawing used another. A scene that fits is taken as centred, whatever
  // anchor is asked for.
  float ox = 0.0f, oy = 0.0f;
  if (draw->overflows)
    anchored_origin(draw, ax, ay, &ox, &oy);
  else
    anchored_origin(draw, 0.5f, 0.5f, &ox, &oy);
  *x = (px - ox) / draw->scale;
  *y = (py - oy) / draw->scale;
}

// Otherwise the scene's clip would also cut what the caller draws after it. Presenting the frame
// is left to the caller.
void kestrin_ui_draw_end(kestrin_ui_draw *draw) { SDL_SetRenderClipRect(draw->renderer, nullptr); }

// Only the next begin looks at this. After a long freeze the rasters may catch up in the first
// frame, since the delay has been running all the while.
void kestrin_ui_draw_freeze(kestrin_ui_draw *draw, int freeze) { draw->freeze = freeze ? 1 : 0; }

// The time from which a new frame can sharpen stretched rasters, or -1 when they match already.
// The caller has to begin that frame, as nothing here runs by itself.
double kestrin_ui_draw_due_ms(const kestrin_ui_draw *draw) {
  return draw->raster_scale != draw->last_scale ? draw->scale_changed_at + kestrin_ui_raster_delay_ms : -1.0;
}

int64_t kestrin_ui_draw_glyphs_rasterised(const kestrin_ui_draw *draw) {
  int64_t total = draw->dropped_glyphs;
  for (int i = 0; i < draw->atlas_count; ++i) total += draw->atlases[i].glyph_count;
  return total;
}

// Fills the atlases ahead of the first frame that needs them. The result is the number of glyphs
// newly rasterised, 0 when there is nothing to do, or -1 when an atlas cannot be had or sent; the
// styles before that one stay prepared.
int kestrin_ui_draw_prepare(kestrin_ui_draw *draw, int output_width, int output_height, float minimum_scale,
                            const kestrin_ui_style *styles, int style_count, const char *text) {
  const float scale = std::max(minimum_scale, fitting_scale(draw, output_width, output_height));
  if (!(scale > 0.0f) || styles == nullptr || style_count <= 0 || text == nullptr) return 0;
  // Unlike a frame, this takes the new scale at once, without delay or regard to a freeze.
  // last_scale is set with it, so a frame that begins at the same scale sees no change and starts
  // no delay.
  rescale_atlases(draw, scale);
  draw->last_scale = scale;
  draw->scale = scale;
  const int64_t before = kestrin_ui_draw_glyphs_rasterised(draw);
  const size_t length = std::strlen(text);
  for (int s = 0; s < style_count; ++s) {
    kestrin_ui_atlas *atlas = atlas_for(draw, &styles[s]);
    if (atlas == nullptr) return -1;
    for (size_t at = 0; at < length;) {
      // A cut must not split a UTF-8 character, so the end moves back over continuation bytes. If
      // byte 123 is the second byte of a two-byte letter, the piece stops before byte 122 and the
      // letter opens the next one. The bound at + 1 keeps the loop advancing even when the text is
      // malformed.
      size_t end = std::min(length, at + kPieceBytes);
      while (end > at + 1 && end < length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      char piece[kPieceBytes + 1];
      std::memcpy(piece, text + at, end - at);
      piece[end - at] = '\0';
      kestrin_ui_placed_glyph run[kestrin_ui_draw_run_limit];
      const int count = std::min(
          kestrin_ui_text_glyphs(&styles[s], piece, run, kestrin_ui_draw_run_limit, nullptr), kestrin_ui_draw_run_limit);
      // Only the glyph numbers are used, so it does not matter that positions start again with
      // each piece.
      for (int i = 0; i < count; ++i) rasterise_glyph(draw, *atlas, run[i].glyph);
      at = end;
    }
    if (!upload_atlas(draw, *atlas)) return -1;
  }
  return static_cast<int>(kestrin_ui_draw_glyphs_rasterised(draw) - before);
}

int kestrin_ui_draw_idle(kestrin_ui_draw *draw) {
  if (!(draw->raster_scale > 0.0f)) return 0;
  // At most one raster a call, so the caller can spread the work over several idle moments. The
  // second loop returns 1 while another call is needed.
  for (int m = 0; m < kestrin_ui_motif_count; ++m)
    if (motif_out_of_date(draw, m)) {
      raster_motif(draw, m);
      break;
    }
  for (int m = 0; m < kestrin_ui_motif_count; ++m)
    if (motif_out_of_date(draw, m)) return 1;
  return 0;
}

// --- Backdrop --------------------------------------------------------------------------------------------------

namespace {

// The caller's key followed by what else the backdrop's pixels depend on.
struct backdrop_placement {
  int output_width, output_height;
  SDL_Rect scene;
  float scale, origin_x, origin_y, raster_scale;
  // Counts the attempts at rasterising, so a motif remade with the same placement still changes
  // the key.
  uint64_t motif_rasters;
};
// place_key writes without a check, so the record must hold the longest key and the placement
// together.
static_assert(kestrin_ui_backdrop_key_bytes + sizeof(backdrop_placement) <= kestrin_ui_backdrop_record_bytes);

// Writes the frame's placement after the caller's `size` bytes of key in the record; the record's size.
int place_key(const kestrin_ui_draw *draw, uint8_t *record, int size) {
  backdrop_placement placement;
  // Records are compared byte by byte, so any padding must hold known bytes, or equal placements
  // could differ.
  std::memset(&placement, 0, sizeof placement);
  placement.output_width = draw->output_width;
  placement.output_height = draw->band_in_use;
  placement.scene = draw->scene_rect;
  placement.scale = draw->scale;
  placement.origin_x = draw->origin_x;
  placement.origin_y = draw->origin_y;
  placement.raster_scale = draw->raster_scale;
  placement.motif_rasters = draw->counts.motif_rasters;
  // The caller's key may have any length, which can leave this place unaligned for a struct;
  // memcpy does not mind.
  std::memcpy(record + size, &placement, sizeof placement);
  return size + static_cast<int>(sizeof placement);
}

bool same_key(const uint8_t *a, int a_size, const uint8_t *b, int b_size) {
  // A size of 0 marks a record that holds nothing, and it must not match, not even another empty
  // one.
  return a_size > 0 && a_size == b_size && std::memcmp(a, b, static_cast<size_t>(a_size)) == 0;
}

// The texture for this output, made when there is none of its size; false when it cannot be had.
bool backdrop_texture(kestrin_ui_draw *draw, int width, int height) {
  kestrin_ui_backdrop &b = draw->backdrop;
  if (b.texture != nullptr && b.width == width && b.height == height) return true;
  if (b.texture != nullptr) SDL_DestroyTexture(b.texture);
  // The kept pixels are gone with the texture, so no key may match until a new drawing is
  // complete.
  b.held_size = 0;
  b.texture = SDL_CreateTexture(draw->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
  b.width = b.texture != nullptr ? width : 0;
  b.height = b.texture != nullptr ? height : 0;
  if (b.texture == nullptr) return false;
  // The kept scene has an opaque ground, so the copy can overwrite instead of blend.
  SDL_SetTextureBlendMode(b.texture, SDL_BLENDMODE_NONE);
  return true;
}

// Copies the kept scene from the texture onto the output, pixel for pixel.
void copy_backdrop(kestrin_ui_draw *draw) {
  const SDL_Rect &s = draw->scene_rect;
  // One rectangle serves as source and target, because the texture has the size of the output.
  const SDL_FRect rect = {static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.w),
                          static_cast<float>(s.h)};
  SDL_RenderTexture(draw->renderer, draw->backdrop.texture, &rect, &rect);
  draw->counts.backdrop_copies++;
}

}  // namespace

// Returns 0 when the kept pixels have been copied and the caller must skip its drawing, else 1.
// The first frame with a key is drawn straight to the output, the second in a row into the
// texture, and from the third on the texture is copied. A backdrop that changes with each frame
// therefore costs no texture pass. After a 1 the caller draws and then calls
// kestrin_ui_draw_backdrop_end, which also puts the render target back.
int kestrin_ui_draw_backdrop(kestrin_ui_draw *draw, const void *key, int size) {
  kestrin_ui_backdrop &b = draw->backdrop;
  b.drawing = 0;
  int output_width = 0, output_height = 0;
  if (!placed(draw) || !draw->filled || key == nullptr || size < 1 || size > kestrin_ui_backdrop_key_bytes ||
      !SDL_GetCurrentRenderOutputSize(draw->renderer, &output_width, &output_height)) {
    // Forgets the last key, so a frame that cannot be kept breaks the run of equal ones.
    b.asked_size = 0;
    return 1;
  }
  uint8_t record[kestrin_ui_backdrop_record_bytes];
  std::memcpy(record, key, static_cast<size_t>(size));
  const int record_size = place_key(draw, record, size);
  const bool again = same_key(record, record_size, b.asked, b.asked_size);
  std::memcpy(b.asked, record, static_cast<size_t>(record_size));
  b.asked_size = record_size;
  // The key has the band's height, not the output's, so the texture's size is compared as well.
  if (same_key(record, record_size, b.held, b.held_size) && b.width == output_width && b.height == output_height) {
    copy_backdrop(draw);
    return 0;
  }
  // Kept so that the end call can write the placement again after the caller's bytes.
  b.key_size = size;
  // 2 means drawn straight to the output, 1 into the texture, and 0 that the end call has nothing
  // to finish.
  b.drawing = 2;
  // A failure from here on leaves drawing at 2: the scene appears as usual and is merely not kept.
  if (!again || !backdrop_texture(draw, output_width, output_height)) return 1;
  // The caller may be drawing into a texture of its own, so its target is put back later rather
  // than the window.
  b.target = SDL_GetRenderTarget(draw->renderer);
  if (!SDL_SetRenderTarget(draw->renderer, b.texture)) return 1;
  // The texture is about to be overwritten, so its old key must stop matching before the first new
  // pixel.
  b.held_size = 0;
  const SDL_Rect &s = draw->scene_rect;
  const SDL_FRect scene = {static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.w),
                           static_cast<float>(s.h)};
  // The ground laid when the frame began went to the former target, so the texture needs its own.
  SDL_SetRenderDrawBlendMode(draw->renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(draw->renderer, 12, 11, 15, 255);
  SDL_RenderFillRect(draw->renderer, &scene);
  SDL_SetRenderDrawBlendMode(draw->renderer, SDL_BLENDMODE_BLEND);
  // SDL keeps a clip for each render target, so the scene's clip is set here and again after the
  // switch back.
  set_clip(draw, draw->scene_rect);
  b.drawing = 1;
  return 1;
}

void kestrin_ui_draw_backdrop_end(kestrin_ui_draw *draw) {
  kestrin_ui_backdrop &b = draw->backdrop;
  const int drawing = b.drawing;
  b.drawing = 0;
  // Nothing is open after a copy or a refused key, so this call may follow every
  // kestrin_ui_draw_backdrop.
  if (drawing == 0) return;
  // The key as it stands after the drawing (which may have rasterised a motif), for the next frame to match.
  b.asked_size = place_key(draw, b.asked, b.key_size);
  if (drawing != 1) return;
  SDL_SetRenderTarget(draw->renderer, b.target);
  set_clip(draw, draw->scene_rect);
  // Only a finished drawing makes the key count as held.
  std::memcpy(b.held, b.asked, static_cast<size_t>(b.asked_size));
  b.held_size = b.asked_size;
  // So far the scene is in the texture alone; this puts it on the output for the present frame.
  copy_backdrop(draw);
}

// --- Geometry builders ----------------------------------------------------------------------------------------

void kestrin_ui_round_rect_loop(const kestrin_ui_draw *draw, float x, float y, float width, float height,
                                float radius, float d, SDL_FPoint out[kestrin_ui_loop_points]) {
  // Works in output pixels and moves each side outward by d: a box from 10 to 30 with d -0.5 runs
  // from 10.5 to 29.5. Loops of one box with different d have the same number of points in the
  // same order, which kestrin_ui_band needs to pair them.
  const float s = draw->scale;
  float left = x * s + draw->origin_x - d, right = (x + width) * s + draw->origin_x + d;
  float upper = y * s + draw->origin_y - d, lower = (y + height) * s + draw->origin_y + d;
  // A box thinner than the inset would turn inside out, so it collapses to its middle: 10 to 10.6
  // with d -0.5 gives 10.5 and 10.1, and both become 10.3.
  if (left > right) left = right = (left + right) / 2.0f;
  if (upper > lower) upper = lower = (upper + lower) / 2.0f;
  // Half the shorter side is the most a corner can take before two arcs cross. At 0 the eight
  // points of an arc fall on the corner, which keeps the number of points the same.
  const float r = std::min({std::max(radius * s + d, 0.0f), (right - left) / 2.0f, (lower - upper) / 2.0f});
  const SDL_FPoint centres[4] = {
      {right - r, upper + r}, {right - r, lower - r}, {left + r, lower - r}, {left + r, upper + r}};
  constexpr float kDegree = static_cast<float>(M_PI) / 180.0f;
  int n = 0;
  // Runs clockwise on screen from the top of the upper right corner. Each corner gives an arc of
  // eight points 90 / 7 degrees apart, then twelve points along the side that follows: 20 a
  // corner, 80 in all.
  for (int k = 0; k < 4; ++k) {
    const int first = n;
    for (int j = 0; j < 8; ++j) {
      const float angle = (-90.0f + static_cast<float>(k) * 90.0f + static_cast<float>(j) * 90.0f / 7.0f) * kDegree;
      out[n++] = {centres[k].x + r * std::cos(angle), centres[k].y + r * std::sin(angle)};
    }
    // The side from this arc's last point to the next arc's first (the angle of corner k + 1 at j = 0).
    const SDL_FPoint from = out[first + 7];
    // Corner k + 1 starts at -90 + (k + 1) * 90, which is k * 90 degrees.
    const float next_angle = (static_cast<float>(k) * 90.0f) * kDegree;
    const SDL_FPoint &c = centres[(k + 1) % 4];
    const SDL_FPoint to = {c.x + r * std::cos(next_angle), c.y + r * std::sin(next_angle)};
    // Thirteenths leave out both ends of the side, which the arcs already hold.
    for (int i = 1; i <= 12; ++i) {
      const float f = static_cast<float>(i) / 13.0f;
      out[n++] = {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
    }
  }
}

// All triangles share the point first, so the outline should be convex. Four points from 10 on
// give 10 11 12 and 10 12 13; fewer than three give none.
int kestrin_ui_fan(int first, int count, int *indices) {
  int n = 0;
  for (int k = 2; k < count; ++k) {
    indices[n++] = first;
    indices[n++] = first + k - 1;
    indices[n++] = first + k;
  }
  return n;
}

namespace {

constexpr int kShortestStrip = 7;  // points of the part cut into a strip; fewer gain nothing

// A point as SDL's software renderer takes it: cut toward zero to whole pixels.
struct pixel_point {
  // 64 bits, because coordinates may come near 1e9: turn_of then multiplies differences of up to
  // 2e9, and two products of 4e18 still fit.
  int64_t x, y;
};

// Twice the signed area of the triangle: positive when it turns clockwise on screen.
int64_t turn_of(const pixel_point &a, const pixel_point &b, const pixel_point &c) {
  // For (0, 0), (4, 0), (4, 3) this is 4 * 3 - 0 * 4 = 12, twice the area of 6, and positive
  // because y grows downward.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// True when the polygon of points `ids` goes straight back on itself at one of its (distinct) points.
bool doubles_back(const pixel_point *p, const int *ids, int m) {
  int distinct[kestrin_ui_loop_points];
  // Cutting to whole pixels can make neighbours equal, and a side without length has no direction
  // to compare, so repeated points are dropped first.
  int n = 0;
  for (int i = 0; i < m; ++i)
    if (n == 0 || p[ids[i]].x != p[distinct[n - 1]].x || p[ids[i]].y != p[distinct[n - 1]].y) distinct[n++] = ids[i];
  while (n > 1 && p[distinct[n - 1]].x == p[distinct[0]].x && p[distinct[n - 1]].y == p[distinct[0]].y) --n;
  for (int i = 0; i < n && n > 2; ++i) {
    // Three points in line whose two sides run in opposite directions: (0, 0), (5, 0), (2, 0) have
    // a turn of 0 and a product of 5 * -3 = -15.
    const pixel_point &a = p[distinct[i]], &b = p[distinct[(i + 1) % n]], &c = p[distinct[(i + 2) % n]];
    if (turn_of(a, b, c) == 0 && (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) < 0) return true;
  }
  return false;
}

// The strip over the polygon of points `ids` (m of them, in the loop's order): from its highest point down, each
// triangle joining the next point of whichever side reaches less far down. m - 2 triangles of three point
// numbers into `strip`; false when one of them turns against the loop.
bool strip_of(const pixel_point *p, const int *ids, int m, int *strip) {
  int top = 0;
  for (int i = 1; i < m; ++i)
    if (p[ids[i]].y < p[ids[top]].y) top = i;
  // Two fronts leave the top point, one with the loop's order and one against it, and the strip
  // fills the space between them until they meet.
  int forward = top, backward = top, triangles = 0;
  // The first step only opens the strip; each later one adds a triangle, ordered the loop's way round.
  for (int joined = 1; joined < m; ++joined) {
    // For the square (0, 0), (4, 0), (4, 4), (0, 4) the forward front first moves to point 1, then
    // the steps to 2 and 3 add the triangles 0 1 2 and 0 2 3.
    const int ahead = (forward + 1) % m, behind = (backward + m - 1) % m;
    const bool step_forward = p[ids[ahead]].y <= p[ids[behind]].y;
    const int triangle[3] = {ids[step_forward ? backward : behind], ids[step_forward ? forward : backward],
                             ids[step_forward ? ahead : forward]};
    if (joined > 1) {
      // A turn of 0 passes, because points along a straight side give triangles without area.
      if (turn_of(p[triangle[0]], p[triangle[1]], p[triangle[2]]) < 0) return false;
      std::copy(triangle, triangle + 3, strip + 3 * triangles++);
    }
    (step_forward ? forward : backward) = step_forward ? ahead : behind;
  }
  return true;
}

}  // namespace

// Cuts the outline into a strip where that works and into a fan where not. Both give count - 2
// triangles, so the caller can size its indices beforehand. The points are read from 0 on; first
// is added only to the numbers written.
int kestrin_ui_cut(const SDL_FPoint *points, int first, int count, int *indices) {
  if (count < 3 || count > kestrin_ui_loop_points) return 0;
  pixel_point p[kestrin_ui_loop_points];
  for (int i = 0; i < count; ++i) {
    // Larger values or NaN could not be turned into int, and the fan needs no whole pixels.
    if (!(std::fabs(points[i].x) < 1e9f && std::fabs(points[i].y) < 1e9f)) return kestrin_ui_fan(first, count, indices);
    p[i] = {static_cast<int>(points[i].x), static_cast<int>(points[i].y)};
  }
  // The longest run lo..hi of the fan's triangles (0, k - 1, k) none of which turns back.
  int lo = 2, hi = 1;
  for (int k = 2, start = 2; k < count; ++k) {
    // A triangle that turns back ends the run. If only k = 5 does so among 2..20, the runs are
    // 2..4 and 6..20, and the longer one becomes the strip while 2..5 stay fan triangles.
    if (turn_of(p[0], p[k - 1], p[k]) < 0) {
      start = k + 1;
    } else if (k - start > hi - lo) {
      lo = start;
      hi = k;
    }
  }
  int part[kestrin_ui_loop_points];  // the run's polygon: point 0, then lo - 1 to hi
  int m = 0;
  part[m++] = 0;
  for (int k = lo - 1; k <= hi; ++k) part[m++] = k;
  int strip[3 * (kestrin_ui_loop_points - 2)];
  // The fan is still open as a way out because nothing has been written to indices up to here.
  if (m < kShortestStrip || doubles_back(p, part, m) || !strip_of(p, part, m, strip))
    return kestrin_ui_fan(first, count, indices);
  int n = 0;
  const auto put = [&](int a, int b, int c) {
    indices[n++] = first + a;
    indices[n++] = first + b;
    indices[n++] = first + c;
  };
  for (int k = 2; k < count; ++k)
    if (k < lo || k > hi) put(0, k - 1, k);
  // The even triangles of the strip go first, then the odd ones: with seven points the order is 0,
  // 2, 4, 1, 3. Two that follow each other in the strip share an edge, and this order does not
  // send them one right after the other.
  for (int parity = 0; parity < 2; ++parity)
    for (int t = parity; t < m - 2; t += 2) put(strip[3 * t], strip[3 * t + 1], strip[3 * t + 2]);
  return n;
}

int kestrin_ui_band(const SDL_FPoint *inner, SDL_FColor a, const SDL_FPoint *outer, SDL_FColor b, int n,
                    SDL_Vertex *vertices, int first, int *indices) {
  // Inner and outer points alternate, so point i has the vertices first + 2 * i and the one after
  // it. The ring takes 2 * n vertices and 6 * n indices, and the renderer blends from colour a to
  // colour b across it.
  for (int i = 0; i < n; ++i) {
    vertices[first + 2 * i] = {inner[i], a, {0.0f, 0.0f}};
    vertices[first + 2 * i + 1] = {outer[i], b, {0.0f, 0.0f}};
  }
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const int in0 = first + 2 * i, out0 = in0 + 1;
    // The modulo closes the ring by joining the last point to the first.
    const int in1 = first + 2 * ((i + 1) % n), out1 = in1 + 1;
    const int triangles[6] = {in0, out0, in1, in1, out0, out1};
    for (int t : triangles) indices[k++] = t;
  }
  return k;
}

void kestrin_ui_polygon_rings(const SDL_FPoint *points, int n, SDL_FPoint *inner, SDL_FPoint *outer) {
  // The shoelace sum is twice the signed area. Only its sign is used, so the points may come
  // either way round.
  float area = 0.0f;
  for (int i = 0; i < n; ++i) {
    const SDL_FPoint &p = points[i], &q = points[(i + 1) % n];
    area += p.x * q.y - q.x * p.y;
  }
  // (dy, -dx) points out of a polygon that is clockwise on screen (positive area with y down).
  const float outward = area >= 0.0f ? 1.0f : -1.0f;
  auto normal = [](const SDL_FPoint &from, const SDL_FPoint &to) {
    const float dx = to.x - from.x, dy = to.y - from.y, length = std::sqrt(dx * dx + dy * dy);
    // Two equal points have no direction. Their zero normal drops out below, and the other side
    // alone decides.
    return length > 0.0f ? SDL_FPoint{dy / length, -dx / length} : SDL_FPoint{0.0f, 0.0f};
  };
  for (int i = 0; i < n; ++i) {
    const SDL_FPoint &p = points[i];
    const SDL_FPoint u = normal(points[(i + n - 1) % n], p), v = normal(p, points[(i + 1) % n]);
    const float dot = 1.0f + u.x * v.x + u.y * v.y;
    // (u + v) / (1 + u.v) moves both sides by the same distance: the normals (0, -1) and (1, 0)
    // give (1, -1). At a sharp point the divisor nears 0 and the tip would shoot far out, so twice
    // the first normal stands in for it.
    const SDL_FPoint m = dot > 0.25f ? SDL_FPoint{(u.x + v.x) / dot, (u.y + v.y) / dot} : SDL_FPoint{2 * u.x, 2 * u.y};
    // Half a pixel to each side, the same soft edge as that of the rounded shapes.
    const float hx = m.x * outward / 2.0f, hy = m.y * outward / 2.0f;
    inner[i] = {p.x - hx, p.y - hy};
    outer[i] = {p.x + hx, p.y + hy};
  }
}

// --- Primitives -----------------------------------------------------------------------------------------------

void kestrin_ui_fill_round_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, float radius,
                                uint32_t colour) {
  if (!placed(draw) || alpha_of(colour) == 0) return;
  note_box(draw, kestrin_ui_drawn_fill, x, y, width, height);
  fill_loop_shape(draw, x, y, width, height, radius, colour);
}

void kestrin_ui_fill_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, uint32_t colour) {
  // Even with radius 0 the shape gets the one-pixel soft edge, unlike the rectangles of
  // kestrin_ui_fill_rects.
  kestrin_ui_fill_round_rect(draw, x, y, width, height, 0.0f, colour);
}

void kestrin_ui_stroke_round_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, float radius,
                                  float line_width, uint32_t colour) {
  if (!placed(draw) || alpha_of(colour) == 0) return;
  const float w = line_width * draw->scale;
  // Distances of the four loops from the box, positive outward; the line lies inside it. A line of
  // 3 pixels gives 0.5, -0.5, -2.5, -3.5: a fade, two pixels of full colour and a fade.
  float d[4] = {0.5f, -0.5f, 0.5f - w, -w - 0.5f};
  // A line under one pixel has no room for a full core. It becomes two one-pixel fades that meet
  // at its middle, with the alpha lowered to match: 0.4 pixels give 0.8, -0.2, -0.2, -1.2 and 0.4
  // of the alpha.
  if (!(w >= 1.0f)) {
    const float faint = std::max(w, 0.0f);
    colour = with_alpha(colour, static_cast<float>(alpha_of(colour)) * faint);
    if (alpha_of(colour) == 0) return;
    const float half = faint / 2.0f;
    d[0] = 1.0f - half, d[1] = -half, d[2] = -half, d[3] = -half - 1.0f;
  }
  note_box(draw, kestrin_ui_drawn_stroke, x, y, width, height);
  SDL_FPoint loops[4][kestrin_ui_loop_points];
  for (int i = 0; i < 4; ++i) kestrin_ui_round_rect_loop(draw, x, y, width, height, radius, d[i], loops[i]);
  const SDL_FColor full = fcolor(colour, alpha_of(colour)), clear = fcolor(colour, 0);
  SDL_Vertex vertices[kStrokeVertices];
  int indices[kStrokeIndices];
  constexpr int kRing = 2 * kestrin_ui_loop_points;
  // Outer fade, core and inner fade. Each ring has its own vertices, kRing apart, and for a thin
  // line the core has no area.
  int n = kestrin_ui_band(loops[1], full, loops[0], clear, kestrin_ui_loop_points, vertices, 0, indices);
  n += kestrin_ui_band(loops[1], full, loops[2], full, kestrin_ui_loop_points, vertices, kRing, indices + n);
  n += kestrin_ui_band(loops[2], full, loops[3], clear, kestrin_ui_loop_points, vertices, 2 * kRing, indices + n);
  render_geometry(draw, vertices, kStrokeVertices, indices, n);
}

void kestrin_ui_stroke_dashed_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, float inset,
                                   float line_width, uint32_t colour) {
  // A line width of 0 would make the step 0, and the loops below would not end.
  if (!placed(draw) || alpha_of(colour) == 0 || !(line_width > 0.0f)) return;
  note_box(draw, kestrin_ui_drawn_stroke, x, y, width, height);
  // Dashes and gaps are both three line widths long: a width of 2 gives dashes of 6 units every
  // 12. The last dash of a side is cut short at the inset.
  const float dash = 3.0f * line_width, step = 2.0f * dash;
  const float x_end = x + width - inset, y_end = y + height - inset;
  for (float at = x + inset; at < x_end; at += step) {
    const float length = std::min(dash, x_end - at);
    fill_loop_shape(draw, at, y, length, line_width, 0.0f, colour);
    fill_loop_shape(draw, at, y + height - line_width, length, line_width, 0.0f, colour);
  }
  for (float at = y + inset; at < y_end; at += step) {
    const float length = std::min(dash, y_end - at);
    fill_loop_shape(draw, x, at, line_width, length, 0.0f, colour);
    fill_loop_shape(draw, x + width - line_width, at, line_width, length, 0.0f, colour);
  }
}

void kestrin_ui_fill_rects(kestrin_ui_draw *draw, const float (*rects)[4], int count, uint32_t colour) {
  if (!placed(draw) || alpha_of(colour) == 0 || rects == nullptr || count < 1) return;
  const SDL_FColor c = fcolor(colour, alpha_of(colour));
  // The rectangles have hard edges and share calls to spare the renderer: 300 of them go out as
  // 128, 128 and 44.
  SDL_Vertex vertices[4 * kRectsPerCall];
  int indices[6 * kRectsPerCall];
  int batch = 0;
  for (int i = 0; i < count; ++i) {
    const float s = draw->scale;
    const float left = rects[i][0] * s + draw->origin_x, right = (rects[i][0] + rects[i][2]) * s + draw->origin_x;
    const float upper = rects[i][1] * s + draw->origin_y, lower = (rects[i][1] + rects[i][3]) * s + draw->origin_y;
    note(kestrin_ui_drawn_fill, left, upper, right, lower);
    const SDL_FPoint corners[4] = {{left, upper}, {right, upper}, {right, lower}, {left, lower}};
    put_vertices(corners, 4, c, vertices + 4 * batch);
    const int v = 4 * batch;
    const int quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
    std::copy(quad, quad + 6, indices + 6 * batch);
    if (++batch == kRectsPerCall) {
      flush_rects(draw, vertices, indices, batch);
      batch = 0;
    }
  }
  flush_rects(draw, vertices, indices, batch);
}

void kestrin_ui_fill_polygon(kestrin_ui_draw *draw, const float (*points)[2], int count, uint32_t colour) {
  // More than kPolygonMax points would not fit the arrays below, so such a polygon is left out
  // whole.
  if (!placed(draw) || alpha_of(colour) == 0 || points == nullptr || count < 3 || count > kPolygonMax) return;
  SDL_FPoint pixels[kPolygonMax], inner[kPolygonMax], outer[kPolygonMax];
  for (int i = 0; i < count; ++i)
    pixels[i] = {points[i][0] * draw->scale + draw->origin_x, points[i][1] * draw->scale + draw->origin_y};
  float left = pixels[0].x, top = pixels[0].y, right = left, bottom = top;
  for (int i = 1; i < count; ++i) {
    left = std::min(left, pixels[i].x);
    top = std::min(top, pixels[i].y);
    right = std::max(right, pixels[i].x);
    bottom = std::max(bottom, pixels[i].y);
  }
  note(kestrin_ui_drawn_polygon, left, top, right, bottom);
  kestrin_ui_polygon_rings(pixels, count, inner, outer);
  SDL_Vertex vertices[3 * kPolygonMax];
  int indices[3 * (kPolygonMax - 2) + 6 * kPolygonMax];
  const SDL_FColor full = fcolor(colour, alpha_of(colour));
  put_vertices(inner, count, full, vertices);
  // The fan spreads from point 0, so the outline must be convex or at least visible as a whole
  // from there.
  int n = kestrin_ui_fan(0, count, indices);
  n += kestrin_ui_band(inner, full, outer, fcolor(colour, 0), count, vertices, count, indices + n);
  render_geometry(draw, vertices, 3 * count, indices, n);
}

namespace {

// Keeps the picture's texture and copy for its size and pixels; false when it cannot be drawn this time.
bool cache_picture(kestrin_ui_draw *draw, const uint32_t *pixels, int width, int height) {
  const size_t words = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The pixels themselves are compared, so the caller may reuse one buffer for changing pictures,
  // and an unchanged one is not sent again.
  if (draw->picture != nullptr && draw->picture_width == width && draw->picture_height == height &&
      std::memcmp(draw->picture_copy, pixels, words * 4) == 0)
    return true;
  if (draw->picture == nullptr || draw->picture_width != width || draw->picture_height != height) {
    if (draw->picture != nullptr) SDL_DestroyTexture(draw->picture);
    delete[] draw->picture_copy;
    // Cleared before the new allocations, so that a failure leaves no stale pointer for the next
    // call or for kestrin_ui_draw_destroy.
    draw->picture = nullptr;
    draw->picture_copy = nullptr;
    draw->picture_width = draw->picture_height = 0;
    SDL_Texture *texture =
        SDL_CreateTexture(draw->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    auto *copy = new (std::nothrow) uint32_t[words];
    if (texture == nullptr || copy == nullptr) {
      if (texture != nullptr) SDL_DestroyTexture(texture);
      delete[] copy;
      return false;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Keeps the picture's pixels as sharp squares when it is enlarged.
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
    draw->picture = texture;
    draw->picture_copy = copy;
  }
  draw->counts.picture_uploads++;
  if (!SDL_UpdateTexture(draw->picture, nullptr, pixels, width * 4)) {
    draw->picture_width = draw->picture_height = 0;  // the next call sends it again
    return false;
  }
  // Copied only after the upload has succeeded, so the copy matches what the texture holds.
  std::memcpy(draw->picture_copy, pixels, words * 4);
  draw->picture_width = width;
  draw->picture_height = height;
  return true;
}

// A scene box as whole output pixels {left, upper, right, lower}.
void pixel_box(const kestrin_ui_draw *draw, const float box[4], float out[4]) {
  const float s = draw->scale;
  // The edges are rounded, not the width and height, so boxes that share an edge in the scene also
  // meet on the output.
  out[0] = std::round(box[0] * s + draw->origin_x);
  out[1] = std::round(box[1] * s + draw->origin_y);
  out[2] = std::round((box[0] + box[2]) * s + draw->origin_x);
  out[3] = std::round((box[1] + box[3]) * s + draw->origin_y);
}

}  // namespace

void kestrin_ui_draw_picture(kestrin_ui_draw *draw, const uint32_t *pixels, int width, int height, const float box[4],
                             const float clip[4]) {
  if (!placed(draw) || pixels == nullptr || width <= 0 || height <= 0 || box == nullptr || clip == nullptr) return;
  float dest[4], visible[4];
  pixel_box(draw, box, dest);
  if (!(dest[0] < dest[2]) || !(dest[1] < dest[3])) return;
  pixel_box(draw, clip, visible);
  // The picture is cut by arithmetic, which leaves the frame's clip rectangle in place.
  const float left = std::max(dest[0], visible[0]), upper = std::max(dest[1], visible[1]);
  const float right = std::min(dest[2], visible[2]), lower = std::min(dest[3], visible[3]);
  // A picture wholly outside the clip returns before it is compared or uploaded.
  if (!(left < right) || !(upper < lower)) return;
  if (!cache_picture(draw, pixels, width, height)) return;
  // Picture pixels for each output pixel. A picture 100 wide shown 200 wide gives 0.5, so cutting
  // 40 output pixels at the left skips 20 of its own.
  const float sx = static_cast<float>(width) / (dest[2] - dest[0]), sy = static_cast<float>(height) / (dest[3] - dest[1]);
  const SDL_FRect source = {sx * (left - dest[0]), sy * (upper - dest[1]), sx * (right - left), sy * (lower - upper)};
  const SDL_FRect target = {left, upper, right - left, lower - upper};
  note(kestrin_ui_drawn_picture, left, upper, right, lower);
  SDL_RenderTexture(draw->renderer, draw->picture, &source, &target);
}

void kestrin_ui_draw_text(kestrin_ui_draw *draw, const kestrin_ui_style *style, float x, float baseline,
                          const char *text, uint32_t colour) {
  if (!placed(draw) || style == nullptr || text == nullptr || alpha_of(colour) == 0 || !(draw->raster_scale > 0.0f))
    return;
  // Glyphs past the limit are not drawn. Their positions are in scene units from x and are scaled
  // below.
  kestrin_ui_placed_glyph run[kestrin_ui_draw_run_limit];
  const int count =
      std::min(kestrin_ui_text_glyphs(style, text, run, kestrin_ui_draw_run_limit, nullptr), kestrin_ui_draw_run_limit);
  if (count <= 0) return;
  kestrin_ui_atlas *atlas = atlas_with_run(draw, style, run, count);
  if (atlas == nullptr) return;
  SDL_Texture *texture = atlas->texture;
  // Set for each text, because texts of other colours share the atlas.
  SDL_SetTextureColorMod(texture, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
  SDL_SetTextureAlphaMod(texture, static_cast<Uint8>(alpha_of(colour)));
  // r stretches glyphs made at an older scale: 1.5 over a raster scale of 1.2 gives 1.25.
  const float s = draw->scale, r = s / draw->raster_scale;
  const bool exact = r == 1.0f;
  SDL_SetTextureScaleMode(texture, exact ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
  const float pen_x = draw->origin_x + x * s, pen_y = draw->origin_y + baseline * s;
  // Starts inside out, so a text without ink, such as spaces alone, leaves left above right and
  // note drops it.
  float ink[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < count; ++i) {
    const kestrin_ui_glyph &g = atlas->glyphs[record_index(*atlas, run[i].glyph)];
    // Blank glyphs and those that found no room in the atlas have an empty rectangle.
    if (g.width == 0 || g.height == 0) continue;
    const SDL_FRect source = {static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.width),
                              static_cast<float>(g.height)};
    SDL_FRect target;
    // At the raster's own scale the pen is rounded to whole pixels, so nearest sampling copies the
    // glyph unblurred. A stretched glyph keeps its fractions, which lets it move smoothly during a
    // resize.
    if (exact)
      target = {static_cast<float>(g.x_offset) + std::round(run[i].x * s + pen_x),
                std::round(pen_y) + static_cast<float>(g.y_offset), source.w, source.h};
    else
      target = {static_cast<float>(g.x_offset) * r + run[i].x * s + pen_x, static_cast<float>(g.y_offset) * r + pen_y,
                source.w * r, source.h * r};
    ink[0] = std::min(ink[0], target.x);
    ink[1] = std::min(ink[1], target.y);
    ink[2] = std::max(ink[2], target.x + target.w);
    ink[3] = std::max(ink[3], target.y + target.h);
    SDL_RenderTexture(draw->renderer, texture, &source, &target);
  }
  note(kestrin_ui_drawn_text, ink[0], ink[1], ink[2], ink[3], text);
}

void kestrin_ui_draw_motif(kestrin_ui_draw *draw, int motif, float x_offset, float opacity) {
  if (!placed(draw) || motif < 0 || motif >= kestrin_ui_motif_count || !(opacity > 0.0f) ||
      !(draw->raster_scale > 0.0f))
    return;
  kestrin_ui_motif_texture &m = draw->motifs[motif];
  // True once the raster scale has caught up with the frame while this motif was last tried at
  // another. During a resize the two scales differ, and the old texture is stretched instead.
  const bool settled_elsewhere = m.scale != draw->raster_scale && draw->raster_scale == draw->last_scale;
  // A changed x0 cannot wait, since the old texture shows the wrong part, and neither can a motif
  // without a texture. The tests on m.scale keep a failed raster from being repeated in each
  // frame.
  if (m.x0 != -draw->motif_x || (m.texture == nullptr && m.scale != draw->raster_scale) || settled_elsewhere)
    raster_motif(draw, motif);
  if (m.texture == nullptr) return;
  const float r = draw->scale / m.texture_scale;
  SDL_SetTextureAlphaMod(m.texture, static_cast<Uint8>(std::lround(std::min(opacity, 1.0f) * 255.0f)));
  // The texture is stretched from the scale it was made at, so one made at 1.2 and drawn at 1.8
  // grows by 1.5. Its height is the scene's at that first scale, rounded up to whole rows.
  const SDL_FRect target = {draw->origin_x + x_offset * draw->scale, draw->origin_y, static_cast<float>(m.width) * r,
                            std::ceil(m.texture_scale * kestrin_ui_scene_height) * r};
  SDL_RenderTexture(draw->renderer, m.texture, nullptr, &target);
}

#if KESTRIN_TEST_SEAMS
// Starts a recording from 0, or stops it when the list is null. There is one record for all draws,
// and a list needs a count with it because note writes through both.
void kestrin_ui_draw_seam_record(kestrin_ui_drawn *list, int capacity, int *count) {
  seam = {list, capacity, count};
  if (count != nullptr) *count = 0;
}
#endif
