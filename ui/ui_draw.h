// The UI draw context: the immediate-mode drawing layer under the launcher, its pages and the pause menu, on one
// SDL renderer. Callers work in scene units, a canvas 1080 units high and 1920 (16:9) or 1440 (4:3) wide that
// each frame fits by one scale and origin into the output (or its safe-area band). Shapes are triangle geometry
// with a one-pixel soft edge, one SDL_RenderGeometry call each; text comes from per-(face, size) glyph atlases
// rasterised at the frame's scale and re-rasterised 150 ms after the scale settles; the three background motifs
// and one picture are cached textures. Nothing here allocates on a frame whose glyphs and motifs are already
// rasterised. Main thread only; one context per renderer, destroyed before it.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

#include "ui/ui_font.h"

// Colours are 32-bit words: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31. Alpha 0 draws nothing.
uint32_t kestrin_ui_rgb(uint32_t rrggbb);
// Alpha = round(clamp(opacity, 0, 1) x 255).
uint32_t kestrin_ui_rgba(uint32_t rrggbb, float opacity);
// Alpha = round(alpha x clamp(factor, 0, 1)), RGB kept.
uint32_t kestrin_ui_fade(uint32_t colour, float factor);
// Each byte round(a + (b - a) x t) with t unclamped (an extrapolated byte stops at 0 or 255).
uint32_t kestrin_ui_mix(uint32_t a, uint32_t b, float t);

inline constexpr float kestrin_ui_scene_height = 1080.0f;
inline constexpr int kestrin_ui_atlas_limit = 48;
inline constexpr int kestrin_ui_motif_count = 3;
// A text draws at most this many glyphs of its run.
inline constexpr int kestrin_ui_draw_run_limit = 128;
// Milliseconds the frame scale must stay still before the atlases are rebuilt at it.
inline constexpr double kestrin_ui_raster_delay_ms = 150.0;

// A glyph's place in its atlas: its rectangle in the bitmap and the bitmap's upper-left corner relative to the
// pen point on the baseline, in pixels at the atlas's pixel size. A done glyph without width or height has no ink
// or found no room, and is never drawn.
struct kestrin_ui_glyph {
  uint16_t x, y, width, height;
  int16_t x_offset, y_offset;
  uint8_t done;
};

// The glyphs of one (face, size) at the context's raster scale, shelf-packed into a coverage bitmap that grows
// 512x256, 512x512, 1024x512, ... up to min(texture limit, 4096) on a side.
struct kestrin_ui_atlas {
  int face;
  float size;        // the text style's size in scene units (the key)
  float pixel_size;  // size x raster scale: the em size the glyphs are rasterised at
  uint8_t *bitmap;   // width x height coverage bytes
  int width, height;
  int shelf_x, shelf_y, shelf_height;
  kestrin_ui_glyph *glyphs;  // one per glyph index of the face
  int glyph_records;         // the face's glyph count: a glyph index at or above it is drawn as glyph 0
  SDL_Texture *texture;      // white, coverage as alpha; made again at the next upload when null
  int dirty;                 // the bitmap changed since the texture was sent
  int glyph_count;           // glyphs rasterised into this atlas
};

// One motif's texture with its width and the raster scale it was made at, and the raster scale and motif x of its
// left edge last asked for (recorded even when that raster failed and the older texture stays, so that a failing
// raster is not tried again until either changes).
struct kestrin_ui_motif_texture {
  SDL_Texture *texture;
  int width;
  float texture_scale;
  float scale;
  float x0;
};

inline constexpr int kestrin_ui_backdrop_key_bytes = 64;
inline constexpr int kestrin_ui_backdrop_record_bytes = 128;  // a key with the frame's placement

// What lies on the scene's fill under everything else (motifs, panels), kept in an output-sized render target:
// the caller's key with the frame's placement and the motif textures' state it was drawn at, the key asked for on
// the frame before, and whether the texture is being drawn into.
struct kestrin_ui_backdrop {
  SDL_Texture *texture;
  int width, height;
  uint8_t held[kestrin_ui_backdrop_record_bytes];
  int held_size;  // 0: the texture holds nothing
  uint8_t asked[kestrin_ui_backdrop_record_bytes];
  int asked_size;
  int key_size;         // the caller's part of the asked key
  int drawing;          // 1 drawing into the texture, 2 straight onto the output, 0 neither
  SDL_Texture *target;  // the render target to go back to
};

// What the context has sent to the renderer, for those who measure it.
struct kestrin_ui_draw_counts {
  uint64_t geometry_calls;  // SDL_RenderGeometry calls
  int last_vertices, last_indices;
  uint64_t picture_uploads;  // SDL_UpdateTexture calls of the picture cache
  uint64_t atlas_uploads;    // SDL_UpdateTexture calls of the glyph atlases
  uint64_t motif_rasters;    // motif rasterisations tried
  uint64_t backdrop_copies;  // backdrops copied from their texture
};

struct kestrin_ui_draw {
  SDL_Renderer *renderer;  // not owned
  float scene_width;       // 1920 or 1440
  float motif_x;           // 0 or -800: the motifs are rasterised from motif x = -motif_x
  float scale;             // output pixels per scene unit this frame
  float origin_x, origin_y;
  float raster_scale;  // the atlases' scale; 0 until the first frame
  float last_scale;    // the previous frame's scale
  double scale_changed_at;
  kestrin_ui_atlas atlases[kestrin_ui_atlas_limit];
  int atlas_count;
  kestrin_ui_motif_texture motifs[kestrin_ui_motif_count];
  int texture_limit;  // the renderer's maximum texture side, 16384 when it names none
  int freeze;
  int output_width;
  int band_in_use;  // the pixel height the scene is fitted into this frame
  int band_y, band_height;
  int overflows;
  int64_t dropped_glyphs;
  SDL_Rect scene_rect;  // the scene in output pixels this frame
  SDL_Texture *picture;
  uint32_t *picture_copy;
  int picture_width, picture_height;
  uint32_t *upload;  // the atlases' 32-bit staging pixels, grown to the largest atlas
  int64_t upload_capacity;
  int filled;  // this frame began with kestrin_ui_draw_begin (the scene filled), not over a picture
  kestrin_ui_backdrop backdrop;
  kestrin_ui_draw_counts counts;
};

// Life and frame. Create loads the faces (none without them) and reads the renderer's texture limit.
kestrin_ui_draw *kestrin_ui_draw_create(SDL_Renderer *renderer);
void kestrin_ui_draw_destroy(kestrin_ui_draw *draw);
// Design 1: the 4:3 scene (1440 wide, motif x -800); anything else 16:9 (1920, 0).
void kestrin_ui_draw_layout(kestrin_ui_draw *draw, int design);
// The safe-area band (band y its upper edge); a height of 0 or less uses the whole output.
void kestrin_ui_draw_band(kestrin_ui_draw *draw, int band_y, int band_height);
// 0 and the output height without a band, else the band.
void kestrin_ui_draw_band_of(const kestrin_ui_draw *draw, int output_height, int *band_y, int *band_height);
// Fits the scene into the output (or band), clears the output to (5, 5, 7), fills the scene with (12, 11, 15)
// and clips to it. An output the scene cannot be fitted into draws nothing. Always 1.
int kestrin_ui_draw_begin(kestrin_ui_draw *draw, int output_width, int output_height, double now_ms);
// Over a game picture: the scale is at least `minimum_scale`, nothing is cleared; a scale above the fitting one
// overflows and clips to the whole band instead of the scene. Always 1.
int kestrin_ui_draw_begin_over(kestrin_ui_draw *draw, int output_width, int output_height, float minimum_scale,
                               double now_ms);
int kestrin_ui_draw_overflows(const kestrin_ui_draw *draw);
// While overflowing, places the origin so that the oversized scene is anchored at (ax, ay) of the band (0 left or
// top, 1 right or bottom); otherwise the centred origin stays.
void kestrin_ui_draw_anchor(kestrin_ui_draw *draw, float ax, float ay);
// While overflowing: the horizontal distance in scene units between anchoring at a and at b; else 0.
float kestrin_ui_draw_anchor_shift(const kestrin_ui_draw *draw, float a, float b);
// The same vertically: between anchoring at a and at b (0 top, 1 bottom) of the band.
float kestrin_ui_draw_anchor_shift_y(const kestrin_ui_draw *draw, float a, float b);
// Output pixels to scene units (0, 0 while no scale is placed).
void kestrin_ui_draw_to_scene(const kestrin_ui_draw *draw, float px, float py, float *x, float *y);
// The same with the origin of kestrin_ui_draw_anchor(ax, ay) (the centred origin when not overflowing).
void kestrin_ui_draw_to_scene_anchored(const kestrin_ui_draw *draw, float px, float py, float ax, float ay, float *x,
                                       float *y);
// Removes the clip rectangle; the caller presents.
void kestrin_ui_draw_end(kestrin_ui_draw *draw);
// While set, a change of frame scale never drops the atlases (text is scaled from them).
void kestrin_ui_draw_freeze(kestrin_ui_draw *draw, int freeze);
// The moment (the caller's clock) the atlases will be rebuilt at a changed scale, or -1 when none is due.
double kestrin_ui_draw_due_ms(const kestrin_ui_draw *draw);
// Glyphs rasterised so far, dropped atlases included.
int64_t kestrin_ui_draw_glyphs_rasterised(const kestrin_ui_draw *draw);
// Rasterises, for each style, every glyph of the text at the scale the next frame of that output will use; the
// glyphs this call rasterised, 0 for a scale of 0 or less or no styles, -1 when an atlas or texture cannot be had.
int kestrin_ui_draw_prepare(kestrin_ui_draw *draw, int output_width, int output_height, float minimum_scale,
                            const kestrin_ui_style *styles, int style_count, const char *text);
// One step of idle work: brings the first out-of-date motif to the raster scale. 1 while more is pending, 0 when
// done or before the first frame.
int kestrin_ui_draw_idle(kestrin_ui_draw *draw);

// The backdrop: what is drawn between these two calls, made right after kestrin_ui_draw_begin and before anything
// else, onto the scene's fill. `key` (at most 64 bytes) stands for all of it: while the caller asks with the same
// key on the same output at the same placement, and no motif has been rasterised since, the backdrop is copied
// from the texture it was kept in and begin answers 0 (the caller draws nothing of it). Otherwise begin answers 1
// and the caller draws it: into the texture when the key is the one asked for on the frame before (kept from then
// on), else straight onto the output (a backdrop that moves every frame is never copied twice). Over a picture
// (kestrin_ui_draw_begin_over), with a longer key or without a render target, it is always drawn straight. The
// texture is made once for an output size; nothing else allocates.
int kestrin_ui_draw_backdrop(kestrin_ui_draw *draw, const void *key, int size);
void kestrin_ui_draw_backdrop_end(kestrin_ui_draw *draw);

// Primitives, in scene units.
void kestrin_ui_fill_round_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, float radius,
                                uint32_t colour);
void kestrin_ui_fill_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, uint32_t colour);
// The stroke lies inside the box's edge.
void kestrin_ui_stroke_round_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, float radius,
                                  float line_width, uint32_t colour);
// Dashes and gaps 3 x line width long along each edge, from `inset` after the corner to `inset` before the next;
// nothing for a line width of 0 or less.
void kestrin_ui_stroke_dashed_rect(kestrin_ui_draw *draw, float x, float y, float width, float height, float inset,
                                   float line_width, uint32_t colour);
// Hard-edged rectangles {x, y, width, height}, 128 to a geometry call.
void kestrin_ui_fill_rects(kestrin_ui_draw *draw, const float (*rects)[4], int count, uint32_t colour);
// 3 to 16 points {x, y}, convex or visible from the first; other counts draw nothing.
void kestrin_ui_fill_polygon(kestrin_ui_draw *draw, const float (*points)[2], int count, uint32_t colour);
// Draws the part of the picture (0xAARRGGBB words, rows of width) inside `clip` into `box` ({x, y, w, h}), sampled
// nearest; the texture is kept and sent again only when the pixels change.
void kestrin_ui_draw_picture(kestrin_ui_draw *draw, const uint32_t *pixels, int width, int height, const float box[4],
                             const float clip[4]);
// The text's glyph run (its first 128 glyphs) with its pen at x on the baseline.
void kestrin_ui_draw_text(kestrin_ui_draw *draw, const kestrin_ui_style *style, float x, float baseline,
                          const char *text, uint32_t colour);
// Motif 0 Ages, 1 Seasons, 2 fan games, its left edge `x_offset` units right of the scene's, at the opacity;
// rasterised on the spot when it has no texture for this design or the scale has settled elsewhere.
void kestrin_ui_draw_motif(kestrin_ui_draw *draw, int motif, float x_offset, float opacity);

// What a primitive drew (kept only by test builds, kestrin_ui_draw_seam_record): its kind and extent in output
// pixels; a text's extent is its glyph boxes together (its ink), a polygon's its bounding box.
enum kestrin_ui_drawn_kind {
  kestrin_ui_drawn_text = 0,
  kestrin_ui_drawn_fill = 1,     // a filled rectangle or rounded rectangle
  kestrin_ui_drawn_stroke = 2,   // an outline (plain or dashed)
  kestrin_ui_drawn_polygon = 3,  // a filled polygon's bounding box
  kestrin_ui_drawn_picture = 4,
};
struct kestrin_ui_drawn {
  int kind;
  float left, top, right, bottom;
  char text[48];  // the text's first bytes, for messages
};
#if KESTRIN_TEST_SEAMS
// Test builds only: every primitive drawn from now on is recorded into list in drawing order (a fill of several
// rectangles gives one entry each) and counted in *count (entries past the capacity counted, not kept); a null
// list stops recording.
void kestrin_ui_draw_seam_record(kestrin_ui_drawn *list, int capacity, int *count);
#endif

// The geometry the primitives are built from (output pixels).
inline constexpr int kestrin_ui_loop_points = 80;
// The rounded outline of a box at a signed offset `d` pixels (positive outward): 80 points clockwise on screen,
// 8 on each corner's arc and 12 along each side. The radius is limited to half the smaller side; a box of
// negative width or height collapses to its middle.
void kestrin_ui_round_rect_loop(const kestrin_ui_draw *draw, float x, float y, float width, float height,
                                float radius, float d, SDL_FPoint out[kestrin_ui_loop_points]);
// A fan from vertex `first` over `count` vertices: 3 x (count - 2) indices written, their number returned.
int kestrin_ui_fan(int first, int count, int *indices);
// The inside of a loop of `count` points (3..80, clockwise on screen; 0 indices for other counts), vertex i of the
// loop being vertex first + i: 3 x (count - 2) indices written, their number returned. It is the fan from point 0
// with its longest run of triangles that turn the loop's way, at the points' whole pixels (cut toward zero, as
// SDL's software renderer takes them), cut instead into a strip from that part's highest point down, each
// triangle joining the next point of whichever side reaches less far down. The strip covers the pixels the run
// covered, once each, and spans a few rows a triangle where the fan's span the whole shape (a software renderer's
// work follows the triangles' bounding boxes). The fan's other triangles, which turn back where a rounded corner's
// points cut to pixels step back and may cover a pixel twice, stay, so no picture changes; so does the whole fan
// when the run is shorter than 5 triangles or its strip would turn back. Fan triangles come first, then the
// strip's even triangles, then its odd ones, so that no two strip triangles in a row share an edge (SDL's
// software renderer merges such a pair into a rectangle, blended otherwise).
int kestrin_ui_cut(const SDL_FPoint *points, int first, int count, int *indices);
// A soft band between two rings of n points: 2n vertices alternating inner (colour a) and outer (colour b) from
// vertex `first`, and 6n indices closing the ring; returns the number of indices.
int kestrin_ui_band(const SDL_FPoint *inner, SDL_FColor a, const SDL_FPoint *outer, SDL_FColor b, int n,
                    SDL_Vertex *vertices, int first, int *indices);
// The rings half a pixel inside and outside a polygon of n points (3..16) along the mitred normals.
void kestrin_ui_polygon_rings(const SDL_FPoint *points, int n, SDL_FPoint *inner, SDL_FPoint *outer);
